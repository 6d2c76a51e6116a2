// The invoice lines' operations over the demo database: which lines each delete takes and
// leaves, a room move renaming a single stay's and a group member's lines, and the reads the
// save, the invoice and the transfer take their answers from.

#include "app/hotel/invoice_statements.h"

#include "tests/app/shell/hotel_test_support.h"

namespace {

// Tests the invoice-line statements against the demo database, starting each check from the
// RoomInvoice rows that AddBills writes and reading them back through Lines. The delete and move
// tests empty the table and rebuild the bills before every case, so no case sees another's
// changes. The restore and read tests build the bills once and address lines by ID, counting on
// IDs running from 1 in insertion order. Every test also checks that the statement under test
// leaves the shared Query closed, because the helpers and the next statement reuse it.
class TInvoiceStatementsTest : public TDemoDatabaseTest {
protected:
    // A line of the stay Stay: guest, room, description, whether a room line, and its amounts.
    void AddLine(int32_t Stay, const char* Guest, const char* Room, const char* Description,
                 bool IsRoom, const char* Net = "", const char* Discount = "") {
        // The tax and extra-tax columns are filled only when a net amount is given: an empty Net
        // leaves all three empty, otherwise tax is 13 and extra 1,5. Cancelled is always 'False',
        // so every line counts as live.
        ExecuteSQL(Query,
                   "INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, Description, "
                   "IsRoom, Cancelled, Net_SumTotal, Tax, ExtraTaxes, Discount) VALUES (:id, :g, "
                   ":r, :d, :room, 'False', :n, :t, :x, :disc)",
                   {{"id", Stay},
                    {"g", Guest},
                    {"r", Room},
                    {"d", Description},
                    {"room", IsRoom ? "True" : "False"},
                    {"n", Net},
                    {"t", *Net ? "13" : ""},
                    {"x", *Net ? "1,5" : ""},
                    {"disc", Discount}});
    }
    // The lines left, each as stay, guest, room and description, in the order they were made.
    TShownRows Lines() {
        // Ordering by ID lists the lines in the order AddLine inserted them, which is the order
        // the expected rows are written in.
        return Select(
            "SELECT ReservationID, GuestCode, RoomNo, Description FROM RoomInvoice ORDER BY ID");
    }
    // A single stay 10 (guest S, room 101) with its room line and an extra; a group head 20
    // (guest H, room 201) with its own room line, two members' room lines (M1 in 202, M2 in
    // 203) and a member's extra (M1 in 202); a stay 30 the deletes never touch.
    void AddBills() {
        // On an empty table these seven lines get IDs 1 to 7: stay 10 holds 1 and 2, the head's
        // own line is 3, the members' room lines are 4 and 5, the Phone extra is 6 and stay 30's
        // line is 7.
        AddLine(10, "S", "101", "Room: 101", true, "100", "10");
        AddLine(10, "S", "101", "Minibar", false, "5");
        AddLine(20, "H", "201", "Room: 201", true, "80");
        AddLine(20, "M1", "202", "GROUP Room: 202", true, "60", "5");
        AddLine(20, "M2", "203", "GROUP Room: 203", true, "60");
        AddLine(20, "M1", "202", "Phone", false, "2");
        AddLine(30, "T", "301", "Room: 301", true, "90");
    }
};

TEST_F(TInvoiceStatementsTest, EachDeleteTakesItsOwnLinesAndLeavesTheRest) {
    const TShownRows Stay30 = {"30,T,301,Room: 301"};
    // Each case pairs a delete with the rows it must leave, written as stay, guest, room and
    // description.
    const struct {
        const char* Name;
        std::function<void()> Delete;
        TShownRows Left;
    } Cases[] = {
        {"a stay's room lines (a head's members' too)",
         [&] { DeleteRoomLines(Query, "20"); },
         {"10,S,101,Room: 101", "10,S,101,Minibar", "20,M1,202,Phone", "30,T,301,Room: 301"}},
        {"every line of a stay",
         [&] { DeleteStayLines(Query, "10"); },
         {"20,H,201,Room: 201", "20,M1,202,GROUP Room: 202", "20,M2,203,GROUP Room: 203",
          "20,M1,202,Phone", "30,T,301,Room: 301"}},
        {"one member's room line on its head's bill",
         [&] { DeleteMemberRoomLine(Query, "20", "M1", "202"); },
         {"10,S,101,Room: 101", "10,S,101,Minibar", "20,H,201,Room: 201",
          "20,M2,203,GROUP Room: 203", "20,M1,202,Phone", "30,T,301,Room: 301"}},
        {"a member in another room deletes nothing",
         [&] { DeleteMemberRoomLine(Query, "20", "M1", "203"); },
         {"10,S,101,Room: 101", "10,S,101,Minibar", "20,H,201,Room: 201",
          "20,M1,202,GROUP Room: 202", "20,M2,203,GROUP Room: 203", "20,M1,202,Phone",
          "30,T,301,Room: 301"}},
        {"a stay ID that is no number deletes nothing",
         [&] { DeleteStayLines(Query, "20 OR 1=1"); },
         {"10,S,101,Room: 101", "10,S,101,Minibar", "20,H,201,Room: 201",
          "20,M1,202,GROUP Room: 202", "20,M2,203,GROUP Room: 203", "20,M1,202,Phone",
          "30,T,301,Room: 301"}},
    };
    // The table is emptied and refilled before each case, so a delete runs on all seven lines,
    // never on what an earlier case left.
    for (const auto& Case : Cases) {
        ExecuteSQL(Query, "DELETE FROM RoomInvoice");
        AddBills();
        Case.Delete();
        // The delete statements must close Query once they have run.
        EXPECT_FALSE(Query.Active()) << Case.Name;
        EXPECT_EQ(Lines(), Case.Left) << Case.Name;
    }
}

TEST_F(TInvoiceStatementsTest, AMovedStaysLinesNameTheNewRoomAndItsRoomLineIsDescribedByIt) {
    // For the member case, StayID 21 has no lines of its own: M1's lines sit on the head's bill
    // 20, which is passed as GroupID. The head case renames only H's line and leaves the members'
    // lines in 202 and 203.
    const struct {
        const char* Name;
        QString StayID, GroupID, Guest, OldRoom, NewRoom;
        TShownRows Lines;
    } Cases[] = {
        {"a single stay: its room line and its extra",
         "10",
         "",
         "S",
         "101",
         "104",
         {"10,S,104,Room: 104", "10,S,104,Minibar", "20,H,201,Room: 201",
          "20,M1,202,GROUP Room: 202", "20,M2,203,GROUP Room: 203", "20,M1,202,Phone",
          "30,T,301,Room: 301"}},
        {"a group member: its lines on the head's bill",
         "21",
         "20",
         "M1",
         "202",
         "302",
         {"10,S,101,Room: 101", "10,S,101,Minibar", "20,H,201,Room: 201",
          "20,M1,302,GROUP Room: 302", "20,M2,203,GROUP Room: 203", "20,M1,302,Phone",
          "30,T,301,Room: 301"}},
        {"a group head: its own line alone",
         "20",
         "",
         "H",
         "201",
         "204",
         {"10,S,101,Room: 101", "10,S,101,Minibar", "20,H,204,Room: 204",
          "20,M1,202,GROUP Room: 202", "20,M2,203,GROUP Room: 203", "20,M1,202,Phone",
          "30,T,301,Room: 301"}},
    };
    for (const auto& Case : Cases) {
        ExecuteSQL(Query, "DELETE FROM RoomInvoice");
        AddBills();
        // Between the two writes the lines name the new room under their old description.
        TShownRows Between;
        // MoveRoomLines runs this callback between its two writes. The callback reads through its
        // own query, Other, so the Query the move is using is left alone.
        MoveRoomLines(Query, Case.StayID, Case.GroupID, Case.Guest, Case.OldRoom, Case.NewRoom,
                      [&] {
                          TSKNQuery Other(nullptr);
                          Other.SetDatabaseName("Hotel");
                          OpenSQL(Other,
                                  "SELECT Description FROM RoomInvoice WHERE RoomNo = :r AND "
                                  "IsRoom = 'True'",
                                  {{"r", Case.NewRoom}});
                          Between = ShownRows(Other);
                      });
        // At that point exactly one room line is at the new room, and it still carries the old
        // description. In the single case that is "Room: 101" at room 104. In the member case it
        // is "GROUP Room: 202" at room 302.
        EXPECT_EQ(Between, TShownRows{(Case.GroupID.isEmpty() ? "Room: " : "GROUP Room: ") +
                                      Case.OldRoom.toStdString()})
            << Case.Name;
        // Once the move finishes, Query must be closed and Lines must show the new room both in
        // the room column and in the room line's description.
        EXPECT_FALSE(Query.Active()) << Case.Name;
        EXPECT_EQ(Lines(), Case.Lines) << Case.Name;
    }
}

TEST_F(TInvoiceStatementsTest, RoomLinesPutBackAreAsKeptWithTheDiscountsGivenMeanwhile) {
    AddBills();
    // Only stay 20's three room lines (IDs 3, 4 and 5) are kept. The Phone extra is not among
    // them.
    const std::vector<TKeptLine> Kept = ReadRoomLines(Query, "20");
    ASSERT_EQ(Kept.size(), 3u);
    // While the dialog was open: the own line repriced and discounted, a member's line
    // discounted, the other member's line deleted, an extra added.
    ExecuteSQL(Query, "UPDATE RoomInvoice SET Net_SumTotal = '999', Discount = '20' WHERE ID = 3");
    ExecuteSQL(Query, "UPDATE RoomInvoice SET Discount = '50' WHERE ID = 4");
    ExecuteSQL(Query, "DELETE FROM RoomInvoice WHERE ID = 5");
    AddLine(20, "H", "201", "Bar", false, "7");

    // Lines is a live query and Scratch a plain one, both on the same database, and
    // RestoreRoomLines must close both.
    TSKNQuery Lines(nullptr), Scratch(nullptr);
    Lines.SetDatabaseName("Hotel");
    Lines.SetRequestLive(true);
    Scratch.SetDatabaseName("Hotel");
    RestoreRoomLines(Database, Lines, Scratch, "20", Kept);
    EXPECT_FALSE(Lines.Active());
    EXPECT_FALSE(Scratch.Active());
    // The repriced line is back at 80 but keeps the discount of 20, and the member's line keeps
    // the 50. The deleted member line is back ahead of the extras, with no discount. The extras
    // Phone and Bar are untouched.
    EXPECT_EQ(
        Select("SELECT ReservationID, GuestCode, RoomNo, Description, Net_SumTotal, "
               "Discount FROM RoomInvoice WHERE ReservationID = 20 ORDER BY ID"),
        (TShownRows{"20,H,201,Room: 201,80,20", "20,M1,202,GROUP Room: 202,60,50",
                    "20,M2,203,GROUP Room: 203,60,", "20,M1,202,Phone,2,", "20,H,201,Bar,7,"}));
    // Another stay's lines are not touched.
    EXPECT_EQ(Select("SELECT COUNT(*) FROM RoomInvoice WHERE ReservationID <> 20"),
              TShownRows{"3"});
}

TEST_F(TInvoiceStatementsTest, TheReadsAnswerFromTheStaysOwnLines) {
    AddBills();
    // Stay 40 holds only a member's line (a head whose own line is gone); 50 has no line.
    AddLine(40, "M3", "204", "GROUP Room: 204", true, "60");
    // Total adds net, tax and extra tax over every line of the stay, and discounts are not taken
    // off. For example, stay 10 is 100+13+1,5 for the room plus 5+13+1,5 for the Minibar.
    // Discounts maps each room line's ID to its discount text, an empty string when none. Extras
    // such as IDs 2 and 6 are left out of it.
    const struct {
        const char* Stay;
        bool RoomLine, OwnRoomLine;
        std::map<std::string, std::string> Discounts;
        double Total;
    } Cases[] = {
        {"10", true, true, {{"1", "10"}}, 100 + 13 + 1.5 + 5 + 13 + 1.5},
        {"20", true, true, {{"3", ""}, {"4", "5"}, {"5", ""}}, 80 + 60 + 60 + 2 + 4 * 14.5},
        {"40", true, false, {{"8", ""}}, 60 + 14.5},
        {"50", false, false, {}, 0},
        {"", false, false, {}, 0},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(HasRoomLine(Query, Case.Stay), Case.RoomLine) << Case.Stay;
        EXPECT_EQ(HasOwnRoomLine(Query, Case.Stay), Case.OwnRoomLine) << Case.Stay;
        EXPECT_EQ(RoomLineDiscounts(Query, Case.Stay), Case.Discounts) << Case.Stay;
        EXPECT_DOUBLE_EQ(LinesTotal(Query, Case.Stay), Case.Total) << Case.Stay;
        EXPECT_FALSE(Query.Active()) << Case.Stay;
    }
    // The demo database's payment types are expected in exactly this order.
    EXPECT_EQ(PaymentTypeNames(Query), (QStringList{"Cash", "Master Card", "Visa"}));
}

TEST_F(TInvoiceStatementsTest, AStoredInvoiceAndAGroupsMemberNamesAreReadByTheStaysID) {
    // Stays are given InvDate Today only when an invoice number is given, and NULL otherwise. The
    // lambda returns the new stay's ID as text, taken as the largest ID.
    auto AddStay = [this](const char* Guest, const char* Room, const char* GroupID,
                          const char* Cancelled, const char* InvNo) {
        ExecuteSQL(Query,
                   "INSERT INTO GuestReservations (GuestCode, RoomNumber, GroupID, Cancelled, "
                   "InvNo, InvDate) VALUES (:g, :r, :grp, :c, :n, :d)",
                   {{"g", Guest},
                    {"r", Room},
                    {"grp", GroupID},
                    {"c", Cancelled},
                    {"n", InvNo},
                    {"d", *InvNo ? TSQLValue::Date(Today) : TSQLValue::Null()}});
        return QString::fromStdString(Select("SELECT MAX(ID) FROM GuestReservations").front());
    };
    // Only M1 and M2 get guest cards, and M2's title is empty. NOCARD has no card at all.
    for (const auto& [Code, Title, First, Last] :
         {std::array<const char*, 4>{"M1", "Mrs", "Anna", "Pappa"}, {"M2", "", "Jo", "Li"}})
        ExecuteSQL(Query,
                   "INSERT INTO GuestDetails (GuestCode, Title, FirstName, LastName) VALUES (:c, "
                   ":t, :f, :l)",
                   {{"c", Code}, {"t", Title}, {"f", First}, {"l", Last}});
    const QString Head = AddStay("H", "201", "", "False", "0042");
    AddStay("M2", "203", Head.toStdString().c_str(), "False", "");
    AddStay("M1", "202", Head.toStdString().c_str(), "False", "");
    // M1 also has a cancelled stay in 204 under the same head. Names must leave it out.
    AddStay("M1", "204", Head.toStdString().c_str(), "True", "");
    AddStay("NOCARD", "205", Head.toStdString().c_str(), "False", "");
    const QString Single = AddStay("S", "101", "", "False", "");

    const TStoredInvoice Numbered = ReadStoredInvoice(Query, Head);
    EXPECT_TRUE(Numbered.Found);
    EXPECT_EQ(Numbered.InvNo, "0042");
    EXPECT_EQ(Numbered.InvDate, "13/12/2026");
    const TStoredInvoice Unnumbered = ReadStoredInvoice(Query, Single);
    EXPECT_TRUE(Unnumbered.Found);
    EXPECT_EQ(Unnumbered.InvNo, "");
    // Both an ID with no stay and an ID that is not a number read as not found.
    EXPECT_FALSE(ReadStoredInvoice(Query, "999").Found);
    EXPECT_FALSE(ReadStoredInvoice(Query, "x").Found);

    auto Names = [this](const QString& ID) {
        QStringList Shown;
        for (const TGroupMemberName& M : GroupMemberNames(Query, ID))
            Shown << M.Room + "|" + M.Title + "|" + M.FirstName + "|" + M.LastName;
        return Shown;
    };
    // The live members by room; the cancelled one left out, a guest not on file without names.
    EXPECT_EQ(Names(Head), (QStringList{"202|Mrs|Anna|Pappa", "203||Jo|Li", "205|||"}));
    // A stay that heads no group has no members.
    EXPECT_EQ(Names(Single), QStringList());
    EXPECT_FALSE(Query.Active());
}

}  // namespace
