// The group page: loading a head's member rooms, the duplicate-room check, writing the member
// rows, and removing one room from the group.

#include <QPushButton>

#include "app/shell/main_window.h"
#include "platform/ui/pagers.h"
#include "reservation_test_support.h"

namespace {

// Fixture for the group page: the reservation dialog from the base fixture, with its group loader
// hooked up and three guests added. The helpers write member rows and invoice lines straight into
// the database. They read the grid and the stored rows back as "|"-joined texts, so each test can
// compare them with one list.
class TGroupTest : public TReservationTest {
protected:
    void SetUp() override {
        TReservationTest::SetUp();
        // Routes the dialog's group-load hook to LoadGroupRooms. The tests expect the group grid
        // to be filled once OpenReservation has opened a head.
        Dialog->Hooks.LoadGroup = [this] { Dialog->LoadGroupRooms(); };
        // The Greek names and the code and surname with a double quote let the tests check that
        // such text is stored and shown back unchanged.
        AddGuest("G2", "Παπαδόπουλος", "Γιώργος");
        AddGuest("O\"B", "O\"Brien", "Seán");
        AddGuest("G4", "Smith", "Ann");
    }

    // A member row of guest Code in a room, in the group of Head, for the head's dates.
    int AddMember(int Head, const char* Code, int RoomID, const char* RoomNo,
                  const char* Cancelled = "False") {
        // A member row stores its head's ID as text in GroupID and runs from Arrival to Arrival +
        // 3. It has 2 adults, 1 child, a rate of '80,00' with a decimal comma, and 'Sea view'.
        // Pass "True" as Cancelled to store a cancelled member.
        Sql("INSERT INTO GuestReservations (GuestCode, GroupID, RoomID, RoomNumber, "
            "RoomDescription, ArrivalDate, DepartureDate, NoNights, NoAdults, NoChildren, Rate, "
            "Requirements, Cancelled) VALUES (:c, :g, :r, :rn, :rd, :a, :d, 3, 2, 1, '80,00', "
            "'Sea view', :x)",
            {{"c", Code},
             {"g", std::to_string(Head)},
             {"r", RoomID},
             {"rn", RoomNo},
             {"rd", std::string("Room ") + RoomNo},
             {"a", TSQLValue::Date(Arrival)},
             {"d", TSQLValue::Date(Arrival + 3)},
             {"x", Cancelled}});
        // The ID of the row just inserted, used by tests that touch that member alone.
        return LastID("GuestReservations");
    }
    // A head in room 20 (3 nights from Arrival) opened in the dialog.
    int OpenHead(bool IsGroup = true) {
        // Every shared value given here (guarantee, agent, booking number, colour, taxes, source,
        // arrival time) is one that ANewGroupsMembersTakeTheHeadsSharedValues expects copied to
        // each new member. The rate of 100,00 is one the members do not take.
        const int Head = AddStay(Room20, "20", Arrival, 3,
                                 {{"IsGroup", IsGroup ? "True" : "False"},
                                  {"Gurantee", "Credit Card"},
                                  {"GuranteeID", "2"},
                                  {"TravelAgent", "Sun Tours"},
                                  {"TravelAgentID", "7"},
                                  {"BookingNo", "B-9"},
                                  {"CustomColor", "clRed"},
                                  {"RoomTax", "13"},
                                  {"RoomTaxCode", "A"},
                                  {"RoomExtraTax", "0,5"},
                                  {"RoomExtraTaxCode", "C"},
                                  {"SourceID", "3"},
                                  {"EstimatedArrivaltime", "15:00:00"},
                                  {"Rate", "100,00"}});
        // EXPECT rather than ASSERT, so a failed open still returns the head's ID to the caller.
        EXPECT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head)),
                  TNewReservation::TOpenResult::Opened);
        return Head;
    }
    // A row as the guest search and the free-room search make it.
    void AddRow(const QString& Code, const QString& First, const QString& Last, const QString& Room,
                int RoomID, const QString& Adults = "", const QString& Requirements = "") {
        // The dialog's grid keeps one empty data row when it has no member. A row with an empty
        // code cell is therefore reused rather than followed by another.
        TStringGrid& Grid = *Dialog->AdvStringGrid1;
        int Row = Grid.RowCount() - 1;
        // Example: an empty grid has RowCount 2, and row 1 is empty, so the first call writes row
        // 1. On the next call row 1 holds a code, so RowCount becomes 3 and row 2 is written.
        if (!Grid.Cell(0, Row).isEmpty()) Grid.SetRowCount(++Row + 1);
        // Columns 0 to 12 in the grid's order: code, first and last name, room, the arrival and
        // departure texts of the two date pickers, adults, children (left empty), rate,
        // requirements, group ID, room description and room ID. Columns 13 and 14 are left as they
        // are.
        const QStringList Cells{Code,
                                First,
                                Last,
                                Room,
                                Dialog->DBPlannerDatePicker1->text(),
                                Dialog->DBPlannerDatePicker2->text(),
                                Adults,
                                "",
                                "90,00",
                                Requirements,
                                ReservationID,
                                "Room " + Room,
                                QString::number(RoomID)};
        // The loop only writes cells. Columns are not checked against the grid's column count.
        for (int Col = 0; Col < Cells.size(); ++Col) Grid.SetCell(Col, Row, Cells[Col]);
    }
    // The texts of one column from row 1 down; row 0 holds the headers.
    QStringList GridColumn(int Col) const {
        QStringList Texts;
        const TStringGrid& Grid = *Dialog->AdvStringGrid1;
        for (int Row = 1; Row < Grid.RowCount(); ++Row) Texts << Grid.Cell(Col, Row);
        return Texts;
    }
    // "GuestCode|RoomNumber|Cancelled" of the group's member rows by ID.
    QStringList MemberRows(int Head) {
        QStringList Rows;
        TSKNQuery& Query = *Data->SKNUniversal4;
        OpenSQL(Query,
                "SELECT GuestCode, RoomNumber, Cancelled FROM GuestReservations WHERE GroupID = "
                ":g ORDER BY ID",
                {{"g", std::to_string(Head)}});
        for (Query.First(); !Query.Eof(); Query.Next())
            Rows << Q(Query.Fields()[0]->AsString() + "|" + Query.Fields()[1]->AsString() + "|" +
                      Query.Fields()[2]->AsString());
        Query.Close();
        return Rows;
    }
    // One column of the member in the given room. It is meant for rooms with a single member row.
    std::string MemberValue(int Head, const char* Room, const char* Column) {
        return Value(std::string("SELECT ") + Column +
                         " FROM GuestReservations WHERE GroupID = :g AND RoomNumber = :r",
                     {{"g", std::to_string(Head)}, {"r", Room}});
    }
    // An invoice line on the head's invoice in the "GROUP Room: <room>" form that the dialog
    // writes for members, as RoomLines shows after an insert.
    void AddRoomLine(int Head, const char* Code, const char* Room) {
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, Description, IsRoom) "
            "VALUES (:h, :c, :r, :d, 'True')",
            {{"h", Head}, {"c", Code}, {"r", Room}, {"d", std::string("GROUP Room: ") + Room}});
    }
    // "GuestCode|RoomNo|Qty|NetPrice_Item|NetPrice_Items_Total|Basic_TaxA|Tax|ExtraTaxes|
    // Net_SumTotal|AllTotal|IsRoom" of the line of a member room.
    std::string LineValues(int Head, const char* Room) {
        TSKNQuery& Query = *Data->SKNUniversal4;
        OpenSQL(Query,
                "SELECT GuestCode, RoomNo, Qty, NetPrice_Item, NetPrice_Items_Total, Basic_TaxA, "
                "Tax, ExtraTaxes, Net_SumTotal, AllTotal, IsRoom FROM RoomInvoice WHERE "
                "ReservationID = :h AND RoomNo = :r",
                {{"h", Head}, {"r", Room}});
        // "none" marks a missing line, so a test can tell it apart from a line with empty fields.
        std::string Result = Query.IsEmpty() ? "none" : "";
        if (!Query.IsEmpty())
            for (int i = 0; i < Query.FieldCount(); ++i)
                Result += (i ? "|" : "") + Query.Fields()[i]->AsString();
        Query.Close();
        return Result;
    }
    // The descriptions of all lines on the head's invoice in insertion order: "Room: <room>" for
    // the head's own room, "GROUP Room: <room>" for members.
    QStringList RoomLines(int Head) {
        QStringList Lines;
        TSKNQuery& Query = *Data->SKNUniversal4;
        OpenSQL(Query, "SELECT Description FROM RoomInvoice WHERE ReservationID = :h ORDER BY ID",
                {{"h", Head}});
        for (Query.First(); !Query.Eof(); Query.Next()) Lines << Q(Query.Fields()[0]->AsString());
        Query.Close();
        return Lines;
    }

    // 3 May 2015 is day 123 of the year (31 + 28 + 31 + 30 + 3). The sheet columns used below rest
    // on this.
    const TDateTime Arrival = Day(2015, 5, 3);
    const QString Twice12 = "Room 12 is assigned twice or more!";
};

// Opening a head lists only its uncancelled members, ordered by room number. G2 in 12 comes before
// G4 in 14 although G4 was stored first. The names come from the guest cards and the rest from the
// member rows.
TEST_F(TGroupTest, OpeningAHeadListsItsMembersByRoomNumber) {
    const int Head = AddStay(Room20, "20", Arrival, 3, {{"IsGroup", "True"}});
    AddMember(Head, "G4", Room14, "14");
    AddMember(Head, "G2", Room12, "12");
    // This cancelled member shares room 12 with G2 but gets no grid row; the grid holds two rows
    // only.
    AddMember(Head, "G1", Room12, "12", "True");  // cancelled
    // Another group's member and single stays (no GroupID) are not this group's.
    const int Other = AddStay(Room12, "12", Day(2015, 6, 1), 2, {{"IsGroup", "True"}});
    AddMember(Other, "G1", Room14, "14");
    // The split target and split date of the member in 14 show up in grid columns 13 and 14. Room
    // 12's row has both empty.
    Sql("UPDATE GuestReservations SET SplittedTo = :to, SplittedFrom = :from WHERE GroupID = :g "
        "AND RoomNumber = '14'",
        {{"to", std::to_string(Room12)},
         {"from", TSQLValue::Date(Day(2015, 5, 4))},
         {"g", std::to_string(Head)}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head)),
              TNewReservation::TOpenResult::Opened);
    // IsGroupReservation is false for a head whose members are stored and true for a stay with
    // none. The insert tests run with it true, the update tests with it false.
    EXPECT_FALSE(IsGroupReservation);
    EXPECT_TRUE(Dialog->AdvStringGrid1->isEnabled());
    EXPECT_EQ(GridColumn(0), (QStringList{"G2", "G4"}));
    EXPECT_EQ(GridColumn(1), (QStringList{"Γιώργος", "Ann"}));
    EXPECT_EQ(GridColumn(2), (QStringList{"Παπαδόπουλος", "Smith"}));
    EXPECT_EQ(GridColumn(3), (QStringList{"12", "14"}));
    // Dates in the grid use the dd/mm/yyyy form of the date pickers.
    EXPECT_EQ(GridColumn(4), (QStringList{"03/05/2015", "03/05/2015"}));
    EXPECT_EQ(GridColumn(5), (QStringList{"06/05/2015", "06/05/2015"}));
    EXPECT_EQ(GridColumn(6), (QStringList{"2", "2"}));
    EXPECT_EQ(GridColumn(7), (QStringList{"1", "1"}));
    EXPECT_EQ(GridColumn(8), (QStringList{"80,00", "80,00"}));
    EXPECT_EQ(GridColumn(9), (QStringList{"Sea view", "Sea view"}));
    EXPECT_EQ(GridColumn(10), (QStringList{QString::number(Head), QString::number(Head)}));
    EXPECT_EQ(GridColumn(11), (QStringList{"Room 12", "Room 14"}));
    EXPECT_EQ(GridColumn(12), (QStringList{QString::number(Room12), QString::number(Room14)}));
    EXPECT_EQ(GridColumn(13), (QStringList{"", QString::number(Room12)}));
    EXPECT_EQ(GridColumn(14), (QStringList{"", "04/05/2015"}));
    EXPECT_EQ(Dialog->AdvStringGrid1->Cell(3, 0), "Room");
    EXPECT_EQ(Dialog->AdvStringGrid1->Cell(8, 0), "Rate");
    // The open left the head's record in edit; cancelling it before Close keeps the next open from
    // meeting an unfinished edit.
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
    // A stay that has no member yet: an empty grid, a group still to be made, disabled while
    // the stay is no group.
    const int Single = AddStay(Room12, "12", Day(2015, 7, 1), 2);
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Single)),
              TNewReservation::TOpenResult::Opened);
    EXPECT_TRUE(IsGroupReservation);
    // Two rows: the header and the single empty data row.
    EXPECT_EQ(Dialog->AdvStringGrid1->RowCount(), 2);
    EXPECT_EQ(GridColumn(0), QStringList{""});
    EXPECT_FALSE(Dialog->AdvStringGrid1->isEnabled());
    // GroupDataRows gives no row for a grid whose only data row is empty.
    EXPECT_TRUE(Dialog->GroupDataRows().empty());
}

// The load is keyed on ReservationID. When that is empty it stops with message E45, so the
// memberless stay added below is not picked up as a member.
TEST_F(TGroupTest, WithoutAnIdentifierTheLoadStopsWithE45AndAnEmptyGrid) {
    // Single stays, whose GroupID is empty, must not be listed as members.
    AddStay(Room12, "12", Arrival, 2);
    OpenNew(Arrival, 2);
    // Clears the identifier that opening the new stay set.
    ReservationID.clear();
    // Drops earlier messages, so Messages() holds only those of the load.
    Dialogs->ClearRequests();
    Dialog->LoadGroupRooms();
    EXPECT_EQ(Messages(), QStringList{"An error is occurred. Please restart software. (code#E45)"});
    EXPECT_TRUE(Dialog->GroupDataRows().empty());
    EXPECT_EQ(Dialog->AdvStringGrid1->RowCount(), 2);
    // Opening a new stay put both the reservation and the customer query into insert; both are
    // cancelled.
    Data->SKNQueryReservations->Cancel();
    Data->SKNQueryEDITCustomer->Cancel();
}

// Duplicates are told once for each adjacent equal pair in room order. Three 12s give two
// messages, and 12, 14, 12, 14 give 12's before 14's. The head's room takes part in the check as
// well.
TEST_F(TGroupTest, ARoomGivenTwiceIsToldPerPairAndCountsTheHeadsRoom) {
    struct TCase {
        const char* Name;
        QStringList Rooms;  // the members'; the head is in room 20
        QStringList Told;
    };
    const QString Twice20 = "Room 20 is assigned twice or more!";
    const QString Twice14 = "Room 14 is assigned twice or more!";
    const TCase Cases[] = {
        {"no member", {}, {}},
        {"two rooms", {"14", "12"}, {}},
        {"rooms 12 and 12", {"12", "14", "12"}, {Twice12}},
        {"a member in the head's room", {"20"}, {Twice20}},
        {"two pairs", {"14", "12", "14", "12"}, {Twice12, Twice14}},
        {"three times", {"12", "12", "12"}, {Twice12, Twice12}},
    };
    // The head of OpenHead has no stored member, so each LoadGroupRooms below starts its case from
    // an empty grid.
    OpenHead();
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Dialog->LoadGroupRooms();
        // Every row carries Room12's ID; only the room number cell differs. The "Room 20" message
        // therefore shows the check goes by room number.
        for (const QString& Room : Case.Rooms) AddRow("G4", "Ann", "Smith", Room, Room12);
        // The Details page is set first, so the switch to the Group page on a duplicate can be
        // seen.
        Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::DetailsPage);
        Dialogs->ClearRequests();
        EXPECT_EQ(Dialog->CheckGroupRoomsUnique(), !Case.Told.isEmpty());
        EXPECT_EQ(Messages(), Case.Told);
        // On a duplicate the check returns true and shows the Group page; without one the page
        // stays as it was.
        EXPECT_EQ(Dialog->AdvOfficePager1->ActivePageIndex(),
                  Case.Told.isEmpty() ? TNewReservation::DetailsPage : TNewReservation::GroupPage);
        // The grid is ordered by room.
        QStringList Sorted = Case.Rooms;
        // The check leaves the grid sorted by room although AddRow wrote the rows in case order.
        // The "no member" case is skipped, as its grid holds one empty row.
        Sorted.sort();
        if (!Sorted.isEmpty()) {
            EXPECT_EQ(GridColumn(3), Sorted);
        }
    }
    Data->SKNQueryReservations->Cancel();
}

// A head opened while IsGroup is False is a group still to be made, so InsertGroupReservations
// stores its members and their invoice lines. It also sets the head's IsGroup to True.
TEST_F(TGroupTest, ANewGroupsMembersTakeTheHeadsSharedValues) {
    const int Head = OpenHead(false);
    ASSERT_TRUE(IsGroupReservation);
    AddRow("G2", "Γιώργος", "Παπαδόπουλος", "12", Room12, "", "Θέα στη θάλασσα");
    AddRow("O\"B", "Seán", "O\"Brien", "14", Room14, "3", "O\"Brien's cot; DROP TABLE x");
    // The second row's group ID cell is emptied, yet its member is stored under the head below.
    // The group ID therefore comes from the head, not from the grid.
    Dialog->AdvStringGrid1->SetCell(TNewReservation::gcGroupID, 2, "");
    // Run inside Data->Transaction, so everything the insert writes is committed or rolled back
    // together.
    Data->Transaction([this] { Dialog->InsertGroupReservations(); });
    EXPECT_EQ(Field("IsGroup"), "True");
    EXPECT_EQ(MemberRows(Head), (QStringList{"G2|12|False", "O\"B|14|False"}));
    for (const char* Room : {"12", "14"}) {
        SCOPED_TRACE(Room);
        EXPECT_EQ(MemberValue(Head, Room, "IsGroup"), "False");
        EXPECT_EQ(MemberValue(Head, Room, "ArrivalDate"), "03/05/2015");
        EXPECT_EQ(MemberValue(Head, Room, "DepartureDate"), "06/05/2015");
        EXPECT_EQ(MemberValue(Head, Room, "NoNights"), "3");
        EXPECT_EQ(MemberValue(Head, Room, "Gurantee"), "Credit Card");
        EXPECT_EQ(MemberValue(Head, Room, "GuranteeID"), "2");
        EXPECT_EQ(MemberValue(Head, Room, "TravelAgent"), "Sun Tours");
        EXPECT_EQ(MemberValue(Head, Room, "TravelAgentID"), "7");
        EXPECT_EQ(MemberValue(Head, Room, "BookingNo"), "B-9");
        EXPECT_EQ(MemberValue(Head, Room, "CustomColor"), "clRed");
        EXPECT_EQ(MemberValue(Head, Room, "RoomTax"), "13");
        EXPECT_EQ(MemberValue(Head, Room, "RoomTaxCode"), "A");
        EXPECT_EQ(MemberValue(Head, Room, "RoomExtraTax"), "0,5");
        EXPECT_EQ(MemberValue(Head, Room, "RoomExtraTaxCode"), "C");
        EXPECT_EQ(MemberValue(Head, Room, "SourceID"), "3");
        EXPECT_EQ(MemberValue(Head, Room, "EstimatedArrivaltime"), "15:00:00");
        EXPECT_EQ(MemberValue(Head, Room, "BookedInUser"), "admin");
        EXPECT_FALSE(MemberValue(Head, Room, "BookedInDate").empty());
        EXPECT_FALSE(MemberValue(Head, Room, "BookedInTime").empty());
        // The rate comes from the grid's 90,00, not from the head's 100,00.
        EXPECT_EQ(MemberValue(Head, Room, "Rate"), "90,00");
        EXPECT_EQ(MemberValue(Head, Room, "RoomDescription"), std::string("Room ") + Room);
    }
    EXPECT_EQ(MemberValue(Head, "12", "RoomID"), std::to_string(Room12));
    EXPECT_EQ(MemberValue(Head, "14", "RoomID"), std::to_string(Room14));
    // Empty guest cells get 1 adult and 0 children.
    EXPECT_EQ(MemberValue(Head, "12", "NoAdults"), "1");
    EXPECT_EQ(MemberValue(Head, "12", "NoChildren"), "0");
    EXPECT_EQ(MemberValue(Head, "14", "NoAdults"), "3");
    // Typed texts are stored as typed.
    EXPECT_EQ(MemberValue(Head, "12", "Requirements"), "Θέα στη θάλασσα");
    EXPECT_EQ(MemberValue(Head, "14", "Requirements"), "O\"Brien's cot; DROP TABLE x");
    EXPECT_EQ(MemberValue(Head, "14", "GuestCode"), "O\"B");
    // Their lines on the head's invoice: 3 nights at 90,00 under the demo's prices, which
    // include basic tax A at 13 %.
    EXPECT_EQ(RoomLines(Head), (QStringList{"GROUP Room: 12", "GROUP Room: 14"}));
    // The 90,00 rate includes 13 % tax. Net per night is 90 / 1.13 = 79.646..., times 3 nights
    // gives 238.938..., the tax is 238.938 × 0.13 = 31.062, and the total is 3 × 90 = 270.
    const std::string Priced =
        "|3|79,646017699115|238,938053097345|31,0619469026549|31,0619469026549|0|"
        "238,938053097345|270|True";
    EXPECT_EQ(LineValues(Head, "12"), "G2|12" + Priced);
    EXPECT_EQ(LineValues(Head, "14"), "O\"B|14" + Priced);
    // Reopened: both members, the names from their guest cards.
    Data->SKNQueryReservations->Post();
    Dialog->Close();
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head)),
              TNewReservation::TOpenResult::Opened);
    EXPECT_FALSE(IsGroupReservation);
    EXPECT_EQ(GridColumn(2), (QStringList{"Παπαδόπουλος", "O\"Brien"}));
    Data->SKNQueryReservations->Cancel();
}

// A bad value in the second row must undo the first member too, along with the invoice lines of
// both.
TEST_F(TGroupTest, AnErrorAtTheSecondMemberLeavesNoMember) {
    const int Head = OpenHead(false);
    AddRow("G2", "Γιώργος", "Παπαδόπουλος", "12", Room12);
    AddRow("G4", "Ann", "Smith", "14", Room14);
    // The second member's room ID is no number.
    Dialog->AdvStringGrid1->SetCell(TNewReservation::gcRoomID, 2, "x");
    // The conversion error leaves the transaction, which rolls back and rethrows. The checks below
    // find nothing stored and no transaction still open.
    EXPECT_THROW(Data->Transaction([this] { Dialog->InsertGroupReservations(); }), EConvertError);
    EXPECT_TRUE(MemberRows(Head).isEmpty());
    EXPECT_TRUE(RoomLines(Head).isEmpty());
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    Data->SKNQueryReservations->Cancel();
}

// With members stored, UpdateGroupReservations rewrites each member from its grid row and the
// head's current values. A grid row with no stored member is inserted.
TEST_F(TGroupTest, AnExistingGroupIsUpdatedAndARoomAddedLaterIsInserted) {
    const int Head = AddStay(Room20, "20", Arrival, 3,
                             {{"IsGroup", "True"}, {"BookingNo", "B-1"}, {"RoomTax", "13"}});
    AddMember(Head, "G2", Room12, "12");
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head)),
              TNewReservation::TOpenResult::Opened);
    ASSERT_FALSE(IsGroupReservation);
    TStringGrid& Grid = *Dialog->AdvStringGrid1;
    // An empty adults cell is stored as 1, as in the insert.
    Grid.SetCell(TNewReservation::gcAdults, 1, "");
    Grid.SetCell(TNewReservation::gcRate, 1, "95,50");
    Grid.SetCell(TNewReservation::gcRequirements, 1, "Late");
    SetField("BookingNo", "B-2");
    SetField("ArrivalDate", "04/05/2015");
    // Edit1 holds the nights; with 2 typed, the members' NoNights becomes 2.
    Dialog->Edit1->setText("2");
    AddRow("G4", "Ann", "Smith", "14", Room14, "2");
    Data->Transaction([this] { Dialog->UpdateGroupReservations(); });
    EXPECT_EQ(MemberRows(Head), (QStringList{"G2|12|False", "G4|14|False"}));
    EXPECT_EQ(MemberValue(Head, "12", "NoAdults"), "1");
    EXPECT_EQ(MemberValue(Head, "12", "Rate"), "95,50");
    EXPECT_EQ(MemberValue(Head, "12", "Requirements"), "Late");
    EXPECT_EQ(MemberValue(Head, "12", "BookingNo"), "B-2");
    EXPECT_EQ(MemberValue(Head, "12", "RoomTax"), "13");
    EXPECT_EQ(MemberValue(Head, "12", "ArrivalDate"), "04/05/2015");
    EXPECT_EQ(MemberValue(Head, "12", "NoNights"), "2");
    // The room added later: booked in today, by nobody.
    EXPECT_EQ(MemberValue(Head, "14", "BookedInUser"), "");
    EXPECT_EQ(MemberValue(Head, "14", "BookedInDate"), DateToStr(Date()));
    EXPECT_FALSE(MemberValue(Head, "14", "BookedInTime").empty());
    EXPECT_EQ(MemberValue(Head, "14", "BookingNo"), "B-2");
    EXPECT_EQ(MemberValue(Head, "14", "ArrivalDate"), "04/05/2015");
    // Two stored rows of that guest in that room: neither is touched.
    AddMember(Head, "G4", Room14, "14");
    Grid.SetCell(TNewReservation::gcRate, 2, "11,00");
    Data->Transaction([this] { Dialog->UpdateGroupReservations(); });
    EXPECT_EQ(Value("SELECT COUNT(*) FROM GuestReservations WHERE GroupID = :g AND Rate = "
                    "'11,00'",
                    {{"g", std::to_string(Head)}}),
              "0");
    Data->SKNQueryReservations->Cancel();
}

// The remove button cancels the current row's member and records who and when. It deletes that
// member's "GROUP Room" line, drops the grid row and clears its stay from the booking sheet. The
// head and the other member are left as they were.
TEST_F(TGroupTest, RemovingARoomCancelsThatRoomOnly) {
    const int Head = AddStay(Room20, "20", Arrival, 3, {{"IsGroup", "True"}});
    const int In12 = AddMember(Head, "G2", Room12, "12");
    const int In14 = AddMember(Head, "G2", Room14, "14");
    AddRoomLine(Head, "G2", "12");
    AddRoomLine(Head, "G2", "14");
    Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, Description, IsRoom) VALUES "
        "(:h, 'G1', '20', 'Room: 20', 'True')",
        {{"h", Head}});
    // The sheet shows 2015; the member's cell in room 12 on 03/05 holds its stay.
    FormMain.Create();
    TStringGrid& Sheet = *FormMain->AdvStringGrid1;
    SheetYear = 2015;
    // Day 1 of the year is at FirstDayCol, so 3 May, day 123, is at FirstDayCol + 122.
    const int Col = FirstDayCol + 123 - 1;  // 3 May is day 123
    // The sheet row found as in Drawn, FixedRows plus a sort number minus 1, here with a sort
    // number of 14.
    const int Row = Sheet.FixedRows() + 14 - 1;
    // Grows the sheet so that the cells written below exist.
    Sheet.SetColCount(std::max(Sheet.ColCount(), Col + 5));
    Sheet.SetRowCount(std::max(Sheet.RowCount(), Row + 3));
    // Three merged cells for the three nights, as a drawn stay looks. The removal must also
    // unmerge them.
    Sheet.MergeCells(Col, Row, 3, 1);
    Sheet.SetCell(Col, Row, "Παπαδόπουλος");
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head)),
              TNewReservation::TOpenResult::Opened);
    TStringGrid& Grid = *Dialog->AdvStringGrid1;
    ASSERT_EQ(GridColumn(3), (QStringList{"12", "14"}));
    // The user named here is the one recorded as CancelledUser.
    CurrentUser = "bob";
    // Row 1 is room 12, since the grid is sorted by room.
    Grid.SetCurrentCell(3, 1);
    // Clicking the button and calling AdvGlowButton8Click below both exercise the same removal.
    Dialog->AdvGlowButton8->click();
    EXPECT_EQ(MemberRows(Head), (QStringList{"G2|12|True", "G2|14|False"}));
    EXPECT_EQ(Value("SELECT CancelledUser FROM GuestReservations WHERE ID = :id", {{"id", In12}}),
              "bob");
    EXPECT_EQ(Value("SELECT CancelledDate FROM GuestReservations WHERE ID = :id", {{"id", In12}}),
              DateToStr(Date()));
    EXPECT_FALSE(Value("SELECT CancelledTime FROM GuestReservations WHERE ID = :id", {{"id", In12}})
                     .empty());
    EXPECT_EQ(Value("SELECT CancelledUser FROM GuestReservations WHERE ID = :id", {{"id", In14}}),
              "");
    // The head's own "Room: 20" line and room 14's line are kept.
    EXPECT_EQ(RoomLines(Head), (QStringList{"GROUP Room: 14", "Room: 20"}));
    EXPECT_EQ(GridColumn(3), QStringList{"14"});
    EXPECT_EQ(Sheet.Cell(Col, Row), "");
    EXPECT_FALSE(Sheet.IsMergedCell(Col, Row));
    // The head stays a group while one member is left.
    EXPECT_EQ(Field("IsGroup"), "True");
    // The last room gone, the head is no group any more.
    Grid.SetCurrentCell(3, 1);
    Dialog->AdvGlowButton8Click();
    EXPECT_EQ(MemberRows(Head), (QStringList{"G2|12|True", "G2|14|True"}));
    EXPECT_EQ(RoomLines(Head), QStringList{"Room: 20"});
    EXPECT_TRUE(Dialog->GroupDataRows().empty());
    EXPECT_EQ(Field("IsGroup"), "False");
    // Without a data row nothing happens.
    Dialog->AdvGlowButton8Click();
    EXPECT_EQ(RoomLines(Head), QStringList{"Room: 20"});
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
    FormMain.Free();
    // SheetYear is shared state; it is reset so later tests do not build a 2015 sheet.
    SheetYear = 0;
}

// "Auto Update Invoice" (UpdInvoice) decides whether the update rebuilds the lines of stored
// members. A member with no line gets one either way.
TEST_F(TGroupTest, MemberLinesFollowAutoUpdateAndAMissingLineIsAlwaysAdded) {
    const int Head = AddStay(Room20, "20", Arrival, 3,
                             {{"IsGroup", "True"}, {"RoomTax", "13"}, {"RoomTaxCode", "A"}});
    AddMember(Head, "G2", Room12, "12");
    Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, Description, IsRoom, "
        "NetPrice_Items_Total, Discount) VALUES (:h, 'G2', '12', 'GROUP Room: 12', 'True', '1', "
        "'10')",
        {{"h", Head}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head)),
              TNewReservation::TOpenResult::Opened);
    AddRow("G4", "Ann", "Smith", "14", Room14, "2");
    // "Auto Update Invoice" off: the member's line stays; the room added gets its line.
    SetField("UpdInvoice", "False");
    Data->Transaction([this] { Dialog->UpdateGroupReservations(); });
    EXPECT_EQ(RoomLines(Head), (QStringList{"GROUP Room: 12", "GROUP Room: 14"}));
    // The stored line's net total of '1' is left as it was while UpdInvoice is False.
    EXPECT_EQ(Value("SELECT NetPrice_Items_Total FROM RoomInvoice WHERE RoomNo = '12'"), "1");
    EXPECT_EQ(LineValues(Head, "14"),
              "G4|14|3|79,646017699115|238,938053097345|31,0619469026549|31,0619469026549|0|"
              "238,938053097345|270|True");
    // On: rebuilt, its discount kept; no line is added twice.
    SetField("UpdInvoice", "True");
    // With UpdInvoice True the stored line is rebuilt in place; the room 14 line from the first
    // update is not added again.
    Data->Transaction([this] { Dialog->UpdateGroupReservations(); });
    EXPECT_EQ(RoomLines(Head), (QStringList{"GROUP Room: 12", "GROUP Room: 14"}));
    EXPECT_EQ(Value("SELECT Discount FROM RoomInvoice WHERE RoomNo = '12'"), "10");
    // 3 nights at 80,00, tax included: net 212,389...; less 10 %.
    EXPECT_EQ(Value("SELECT NetPrice_Items_Total FROM RoomInvoice WHERE RoomNo = '12'"),
              "212,389380530973");
    EXPECT_EQ(Value("SELECT Net_SumTotal FROM RoomInvoice WHERE RoomNo = '12'"),
              "191,150442477876");
    Data->SKNQueryReservations->Cancel();
}

// Save and Cancel of the dialog with the group page, over the booking sheet of 2015.
class TGroupSaveTest : public TGroupTest {
protected:
    // A fatal failure in the base setup stops here, so the main window and the hooks are not set
    // up over a broken fixture.
    void SetUp() override {
        TGroupTest::SetUp();
        if (HasFatalFailure()) return;
        // The 2015 sheet with its stays drawn, so the save's drawing of members can be checked in
        // Drawn.
        Main = &FormMain.Create();
        SheetYear = 2015;
        Main->CreateSheet();
        Main->InsertReservations_GDI_Plus();
        // Save and Cancel are hooked to the dialog's real save and cancel, so BitBtn1Click and
        // BitBtn2Click store or drop the edits.
        Dialog->Hooks.Save = [this] { Dialog->SaveReservation(); };
        Dialog->Hooks.Cancel = [this] { Dialog->CancelReservationEdits(); };
    }
    // Frees the main window and resets the shared SheetYear.
    ~TGroupSaveTest() override {
        FormMain.Free();
        SheetYear = 0;
    }
    // The head of OpenHead, made a group with member rooms, ready to save.
    int OpenGroupHead(const QStringList& Rooms) {
        // The head is opened while IsGroup is False and then set to True, so it is a group still
        // to be made with members in the grid only.
        const int Head = OpenHead(false);
        Dialog->ColorListBox1->SetItemIndex(0);
        SetField("IsGroup", "True");
        for (const QString& Room : Rooms)
            AddRow("G2", "Γιώργος", "Παπαδόπουλος", Room, Room == "12" ? Room12 : Room14);
        return Head;
    }
    // Whether the room's sheet row has a graphic on 3 May, day 123, the first night of every stay
    // here.
    bool Drawn(int RoomID) {
        TStringGrid& Sheet = *Main->AdvStringGrid1;
        const int Row =
            Sheet.FixedRows() + Main->RetrieveSortNo_RoomID(QString::number(RoomID)).toInt() - 1;
        return Sheet.CellGraphic(FirstDayCol + 123 - 1, Row) != nullptr;
    }
    // Counts the rows of "FROM <Text>"; Text may carry a WHERE clause with its bindings.
    int Count(const std::string& Text, const TSQLBindings& Values = {}) {
        return std::stoi(Value("SELECT COUNT(*) FROM " + Text, Values));
    }

    TFormMain* Main = nullptr;
};

// Saving a new group commits the head, its members and their lines in one go. The dialog is then
// hidden and the members are drawn.
TEST_F(TGroupSaveTest, SavingANewGroupWritesItsMembersAndTheirLinesAndDrawsThem) {
    const int Head = OpenGroupHead({"12", "14"});
    ASSERT_TRUE(IsGroupReservation);
    Dialog->BitBtn1Click();
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_EQ(MemberRows(Head), (QStringList{"G2|12|False", "G2|14|False"}));
    EXPECT_EQ(Value("SELECT IsGroup FROM GuestReservations WHERE ID = :id", {{"id", Head}}),
              "True");
    EXPECT_EQ(MemberValue(Head, "14", "ArrivalDate"), "03/05/2015");
    EXPECT_EQ(MemberValue(Head, "14", "DepartureDate"), "06/05/2015");
    EXPECT_EQ(MemberValue(Head, "12", "IsGroup"), "False");
    EXPECT_EQ(Count("RoomInvoice WHERE ReservationID = :h AND Description LIKE 'GROUP Room: %'",
                    {{"h", Head}}),
              2);
    // The head's own line next to the two member lines, three lines in all.
    EXPECT_EQ(
        Count("RoomInvoice WHERE ReservationID = :h AND Description = 'Room: 20'", {{"h", Head}}),
        1);
    // The members are drawn on the sheet after the commit.
    EXPECT_TRUE(Drawn(Room12));
    EXPECT_TRUE(Drawn(Room14));
    // Saved again: updated, nothing doubled.
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head)),
              TNewReservation::TOpenResult::Opened);
    EXPECT_FALSE(IsGroupReservation);
    // The same colour choice as in OpenGroupHead before the second save.
    Dialog->ColorListBox1->SetItemIndex(0);
    Dialog->BitBtn1Click();
    EXPECT_EQ(MemberRows(Head), (QStringList{"G2|12|False", "G2|14|False"}));
    // Saving again updates the members and adds no line: still the head's line and two member
    // lines.
    EXPECT_EQ(Count("RoomInvoice WHERE ReservationID = :h", {{"h", Head}}), 3);
}

// A duplicate room stops the save before anything is written. The message is shown, the dialog
// stays open on the Group page and the head's record stays in edit.
TEST_F(TGroupSaveTest, ARoomGivenTwiceStopsTheSaveWithNothingPosted) {
    struct TCase {
        const char* Name;
        QStringList Rooms;
        bool HeadIn12;
    };
    const TCase Cases[] = {{"rooms 12 and 12", {"12", "12"}, false},
                           {"a head in 12 with a member in 12", {"12"}, true}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const int Head = OpenGroupHead(Case.Rooms);
        // Counted after the open, so only rows written by the save could change it.
        const int Stays = Count("GuestReservations");
        if (Case.HeadIn12) {
            // The second case moves the head to room 12 in the edited record only, so a member in
            // 12 doubles the head's room.
            SetField("RoomNumber", "12");
            SetField("RoomID", std::to_string(Room12));
        }
        Dialogs->ClearRequests();
        Dialog->BitBtn1Click();
        EXPECT_EQ(Messages(), QStringList{Twice12});
        EXPECT_TRUE(Dialog->isVisible());
        EXPECT_EQ(Dialog->AdvOfficePager1->ActivePageIndex(), TNewReservation::GroupPage);
        EXPECT_EQ(Count("GuestReservations"), Stays);
        EXPECT_EQ(Count("RoomInvoice"), 0);
        // The stored head still holds its values from before the edit, so the save posted nothing.
        EXPECT_EQ(Value("SELECT IsGroup FROM GuestReservations WHERE ID = :id", {{"id", Head}}),
                  "False");
        EXPECT_EQ(Value("SELECT RoomNumber FROM GuestReservations WHERE ID = :id", {{"id", Head}}),
                  "20");
        EXPECT_EQ(Data->SKNQueryReservations->State(), TDataSetState::dsEdit);
        EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
        // Cancels the edit so the next case opens a fresh head.
        Dialog->BitBtn2Click();
    }
}

// An error at the second member undoes all of the save: the members, the lines and the head's
// IsGroup. The dialog stays open with its edits, so the same save can be run again.
TEST_F(TGroupSaveTest, AnErrorAtTheSecondMemberRollsTheWholeSaveBack) {
    const int Head = OpenGroupHead({"12", "14"});
    // The second member's children are no whole number.
    Dialog->AdvStringGrid1->SetCell(TNewReservation::gcChildren, 2, "1,5");
    EXPECT_THROW(Dialog->SaveReservation(), EConvertError);
    EXPECT_TRUE(MemberRows(Head).isEmpty());
    EXPECT_EQ(Count("RoomInvoice"), 0);
    EXPECT_EQ(Value("SELECT IsGroup FROM GuestReservations WHERE ID = :id", {{"id", Head}}),
              "False");
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_TRUE(Dialog->isVisible());
    // The field in the dialog still reads True; only the stored row kept False.
    EXPECT_EQ(Field("IsGroup"), "True");
    // Mended, the same dialog saves the group once.
    Dialog->AdvStringGrid1->SetCell(TNewReservation::gcChildren, 2, "1");
    ASSERT_TRUE(Dialog->SaveReservation());
    EXPECT_EQ(MemberRows(Head), (QStringList{"G2|12|False", "G2|14|False"}));
    // After the mend the save writes the group once: the head's line and two member lines.
    EXPECT_EQ(Count("RoomInvoice WHERE ReservationID = :h", {{"h", Head}}), 3);
}

// A removal is stored as soon as it is made, so cancelling the dialog does not bring the member or
// its line back.
TEST_F(TGroupSaveTest, ARemovedRoomStaysRemovedWhenTheDialogIsCancelled) {
    const int Head = AddStay(Room20, "20", Arrival, 3, {{"IsGroup", "True"}});
    AddMember(Head, "G2", Room12, "12");
    AddMember(Head, "G2", Room14, "14");
    AddRoomLine(Head, "G2", "12");
    AddRoomLine(Head, "G2", "14");
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head)),
              TNewReservation::TOpenResult::Opened);
    Dialog->AdvStringGrid1->SetCurrentCell(3, 1);
    Dialog->AdvGlowButton8Click();
    Dialog->BitBtn2Click();
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(MemberRows(Head), (QStringList{"G2|12|True", "G2|14|False"}));
    // Only room 14's line is left. This head was never saved from the dialog, so it has no "Room:
    // 20" line.
    EXPECT_EQ(RoomLines(Head), QStringList{"GROUP Room: 14"});
}

// Showing the invoice page builds the head's line and the lines of stored members. Members that
// are only in the grid get no line until the group is saved.
TEST_F(TGroupTest, TheInvoicePageBuildsTheLinesOfAStoredGroupOnly) {
    const int Head = AddStay(Room20, "20", Arrival, 3,
                             {{"IsGroup", "True"},
                              {"Rate", "100,00"},
                              {"RoomTaxCode", "A"},
                              {"RoomTax", "13"},
                              {"NoAdults", "2"},
                              {"NoChildren", "0"}});
    AddMember(Head, "G2", Room12, "12");
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head)),
              TNewReservation::TOpenResult::Opened);
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::InvoicePage);
    EXPECT_EQ(RoomLines(Head), (QStringList{"Room: 20", "GROUP Room: 12"}));
    // A click on Button1 leaves the lines as they were, with none added twice.
    Dialog->Button1->click();
    EXPECT_EQ(RoomLines(Head), (QStringList{"Room: 20", "GROUP Room: 12"}));
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
    // A group still to be made: its rooms are billed when it is saved.
    const int Other = AddStay(Room20, "20", Day(2015, 8, 1), 2,
                              {{"IsGroup", "True"},
                               {"Rate", "100,00"},
                               {"RoomTaxCode", "A"},
                               {"RoomTax", "13"},
                               {"NoAdults", "2"},
                               {"NoChildren", "0"}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Other)),
              TNewReservation::TOpenResult::Opened);
    // This member exists only in the grid; the head's members are not yet stored.
    AddRow("G4", "Ann", "Smith", "14", Room14);
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::InvoicePage);
    // Only the head's own line is built; room 14 is billed when the group is saved.
    EXPECT_EQ(RoomLines(Other), QStringList{"Room: 20"});
    Data->SKNQueryReservations->Cancel();
}

}  // namespace
