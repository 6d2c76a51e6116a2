// The free-room search and the room commands of the booking sheet: which rooms a period finds
// (one fixture, a table of periods), the hand-over of a pick, moves of single stays, group
// members and heads with their invoice lines (whole or not at all), splits and their undo,
// blocks, and the rights of each command.

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <functional>

#include "app/frontdesk/available_rooms.h"
#include "app/frontdesk/room_move_windows.h"
#include "engine/components/database.h"
#include "front_desk_commands_test_support.h"
#include "platform/db/db_errors.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/grid.h"

namespace {

// The exact message every refused command is expected to show.
const QString NoRights = "You have no rights to access this page!";

// Creates the free-room search and the move, split and block windows in SetUp, after the base
// fixture. The destructor frees them in the reverse order.
class TRoomMovesTest : public TFrontDeskCommandsTest {
protected:
    void SetUp() override {
        TFrontDeskCommandsTest::SetUp();
        // Create returns a reference; the fixture keeps only the address and frees the window
        // through the same global.
        Rooms = &AvailableRooms.Create();
        Move = &ChangeRoom.Create();
        Split = &SplittRoom.Create();
        Block = &BlockedRoom.Create();
    }
    ~TRoomMovesTest() override {
        BlockedRoom.Free();
        SplittRoom.Free();
        ChangeRoom.Free();
        AvailableRooms.Free();
    }

    // Every date of these tests lies in March 2026, except where a test encodes its own.
    static TDateTime March(int D) { return EncodeDate(2026, 3, D); }
    // Recomputes the search for the period From to To, then returns the room numbers the grid
    // lists.
    QStringList FreeRooms(TDateTime From, TDateTime To) {
        Rooms->CalculateEmtyRooms(From, To);
        return Rooms->ListedRooms();
    }
    // Picks the listed room RoomNo as a double click does.
    void Pick(const QString& RoomNo) {
        // Scans the rows below the fixed header in column 0 and calls the double-click handler on
        // the first row whose room number matches. If none matches, the test is marked failed.
        const TStringGrid& Grid = *Rooms->AdvStringGrid6;
        for (int Row = Grid.FixedRows(); Row < Grid.RowCount(); ++Row)
            if (Grid.Cell(0, Row) == RoomNo) {
                Rooms->AdvStringGrid6DblClickCell(0, Row);
                return;
            }
        ADD_FAILURE() << "room " << S(RoomNo) << " is not listed";
    }
    // Selects the sheet cell of a day of 2026 in the row of the room with SortNo.
    void SelectCell(int SortNo, int M, int D) { Grid().SetCurrentCell(ColOf(M, D), RowOf(SortNo)); }
    // Moves the stay arriving on 2 March in the room with SortNo into the room RoomNo.
    void MoveTo(int SortNo, const char* RoomNo) {
        // MoveTo relies on the stay arriving on 2 March, the day whose cell the move command
        // reads.
        SelectCell(SortNo, 3, 2);
        Main->ChangeRoom1Click();
        ASSERT_TRUE(Move->isVisible());
        // Types the target room and its description directly instead of picking. setText works
        // even though Edit1 is read-only to the user.
        Move->Edit1->setText(RoomNo);
        Move->Edit2->setText(QString("Room ") + RoomNo);
        Move->BitBtn1Click();
    }
    // A room line (or another line) on the invoice of the stay Owner.
    int AddLine(int Owner, const char* GuestCode, const char* RoomNo, const char* Description,
                bool IsRoom) {
        // Each line gets Qty 1 and is neither a payment nor cancelled. An empty RoomNo gives a
        // line without a room, as the Minibar extra shows.
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, Description, IsRoom, "
            "Qty, IsPayment, Cancelled) VALUES (:o, :g, :r, :d, :i, '1', 'False', 'False')",
            {{"o", Owner},
             {"g", GuestCode},
             {"r", RoomNo},
             {"d", Description},
             {"i", IsRoom ? "True" : "False"}});
        // The new line's ID, as LastID reports it for RoomInvoice.
        return LastID("RoomInvoice");
    }
    // Column is spliced into the SQL as given; the ID is bound.
    std::string LineField(int ID, const char* Column) {
        return Value(std::string("SELECT ") + Column + " FROM RoomInvoice WHERE ID = :id",
                     {{"id", ID}});
    }
    // "RoomNo|Description" of a line.
    std::string Line(int ID) {
        return LineField(ID, "RoomNo") + "|" + LineField(ID, "Description");
    }

    // A stay's price, taxes, guests and colour, as the dialog stores them.
    const std::vector<std::pair<std::string, std::string>> Priced = {
        {"UpdInvoice", "True"},     {"Rate", "100"},   {"RoomTax", "13"},
        {"RoomTaxCode", "B"},       {"NoAdults", "2"}, {"NoChildren", "0"},
        {"CustomColor", "clYellow"}};

    // Not owned by the fixture; the pointed windows are freed through their globals in the
    // destructor.
    TAvailableRooms* Rooms = nullptr;
    TChangeRoom* Move = nullptr;
    TSplittRoom* Split = nullptr;
    TBlockedRoom* Block = nullptr;
};

// ---- The free-room search ---------------------------------------------------------------------

TEST_F(TRoomMovesTest, FreeRoomsOfAPeriodCountStaysBlocksAndSplitPartsOnTheirNights) {
    // Room 20 sorts before 12, but its ID is larger: the split's second room is found by ID.
    AddStay(Room12, "12", March(1), 4);                           // leaves on 5 March
    // Room 20 is taken only on the night of 9 March.
    AddStay(Room20, "20", March(9), 1);                           // the night of 9 March
    // A cancelled stay, which the cases expect to leave room 14 free.
    AddStay(Room14, "14", March(5), 3, {{"Cancelled", "True"}});  // cancelled
    // An active block of room 14 on the nights of 10 and 11 March.
    AddStay(Room14, "14", March(10), 2, {{"GuestCode", "BLOCKED"}, {"Blocked", "True"}});
    // A block that is also cancelled, which the cases expect to leave room 12 free.
    AddStay(Room12, "12", March(12), 2,
            {{"GuestCode", "BLOCKED"}, {"Blocked", "True"}, {"Cancelled", "True"}});
    // A split stay from 20 to 25 March. Room 12 holds its nights before 22 March, and the room
    // whose ID is in SplittedTo (room 20) holds 22 March on.
    AddStay(Room12, "12", March(20), 5,
            {{"Splitted", "True"},
             {"SplittedFrom", "22/03/2026"},
             {"SplittedTo", std::to_string(Room20)}});
    // A single night in room 20 on 15 March.
    AddStay(Room20, "20", March(15), 1);  // one night of a long period
    const int NoFlag = AddStay(Room14, "14", March(28), 1);
    // A NULL split flag, which the last case expects to count like an unsplit stay.
    Sql("UPDATE GuestReservations SET Splitted = NULL WHERE ID = :id", {{"id", NoFlag}});

    struct TCase {
        int From, To;
        bool Free12, Free20, Free14;
    } Cases[] = {
        {5, 7, true, true, true},     // a departure on the arrival day; a cancelled stay
        {8, 10, true, false, true},   // arriving the night before departure
        {10, 11, true, true, false},  // an active block
        {12, 14, true, true, true},   // a cancelled block
        {20, 22, false, true, true},  // the split's first part, before its date
        {22, 24, true, false, true},  // its second part, from its date on
        {21, 23, false, false, true}, {14, 20, true, false, true},  // taken on one night of six
        {28, 29, true, true, false},  // a stay without a split flag holds its room
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.From << " to " << Case.To << " March");
        const QStringList Free = FreeRooms(March(Case.From), March(Case.To));
        EXPECT_EQ(Free.contains("12"), Case.Free12);
        EXPECT_EQ(Free.contains("20"), Case.Free20);
        EXPECT_EQ(Free.contains("14"), Case.Free14);
    }
    // Booking-sheet order, the first row selected.
    const QStringList Free = FreeRooms(March(5), March(7));
    // Room 20 is listed before room 12.
    EXPECT_LT(Free.indexOf("20"), Free.indexOf("12"));
    // After a search, row 1, the first row under the header, is selected.
    EXPECT_EQ(Rooms->AdvStringGrid6->Row(), 1);
    EXPECT_EQ(Rooms->AdvStringGrid6->Cell(0, 0), "Rooms");
    EXPECT_EQ(Rooms->AdvStringGrid6->Cell(1, 0), "Description");
    // A period of no nights finds nothing.
    EXPECT_TRUE(FreeRooms(March(7), March(7)).isEmpty());
    EXPECT_TRUE(FreeRooms(March(8), March(7)).isEmpty());
}

TEST_F(TRoomMovesTest, NoFreeRoomGivesTheCaptionWithZero) {
    // Reads the ID and number of every room in Settings_Rooms, closing the query before the stays
    // are added.
    OpenSQL(*Data->SKNUniversal4, "SELECT ID, RoomNo FROM Settings_Rooms");
    std::vector<std::pair<int, std::string>> All;
    for (Data->SKNUniversal4->First(); !Data->SKNUniversal4->Eof(); Data->SKNUniversal4->Next())
        All.push_back({Data->SKNUniversal4->FieldByName("ID")->AsInteger(),
                       Data->SKNUniversal4->FieldByName("RoomNo")->AsString()});
    Data->SKNUniversal4->Close();
    // Books every room for the night of 1 June, so that night has no free room.
    for (const auto& [ID, RoomNo] : All) AddStay(ID, RoomNo.c_str(), EncodeDate(2026, 6, 1), 1);
    Rooms->ShowAvailableRooms(Main, EncodeDate(2026, 6, 1), EncodeDate(2026, 6, 2));
    // The caption counts the listed rooms after two spaces, here 0.
    EXPECT_EQ(Rooms->Caption(), "Available Rooms:  0");
    EXPECT_TRUE(Rooms->ListedRooms().isEmpty());
    EXPECT_TRUE(Rooms->RadioButton1->isChecked());
    // "Show All Rooms" lists the booking sheet's rooms.
    Rooms->RadioButton2Click();
    EXPECT_EQ(Rooms->ListedRooms().size(), static_cast<qsizetype>(All.size()));
    EXPECT_EQ(Rooms->Caption(), "Available Rooms:  " + QString::number(All.size()));
    Rooms->Close();
}

TEST_F(TRoomMovesTest, APickForTheDialogSetsRoomAndTaxesAndRepricesOnlyAFreeRate) {
    // Daily rates of 90 for 1 to 3 March, which a repriced stay picks up.
    for (int D = 1; D <= 3; ++D) SetRate(March(D), "90");
    struct TCase {
        bool Locked, Package;
        std::string Rate;
    } Cases[] = {{true, false, "77"}, {false, true, "77"}, {false, false, "90"}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << "locked " << Case.Locked << " package " << Case.Package);
        OpenNew(March(1), 2, false);
        SetField("Rate", "77");
        SetField("RoomTax", "0");
        // Set before the search is shown, so the pick reads them.
        RateLocked = Case.Locked;
        HasPackage = Case.Package;
        Rooms->ShowAvailableRooms(Dialog, March(1), March(3));
        Pick("20");
        EXPECT_FALSE(Rooms->isVisible());
        EXPECT_EQ(Field("RoomNumber"), "20");
        EXPECT_EQ(Field("RoomDescription"), "Room 20");
        // The picked room brings tax 13 and code B, replacing the 0 typed above, in every case.
        EXPECT_EQ(Field("RoomTax"), "13");
        EXPECT_EQ(Field("RoomTaxCode"), "B");
        // Only the first two characters are compared, so the rate is checked by its value (77 or
        // 90), whatever decimals follow.
        EXPECT_EQ(Field("Rate").substr(0, 2), Case.Rate);
        Data->SKNQueryReservations->Cancel();
        Data->SKNQueryEDITCustomer->Cancel();
        Dialog->hide();
        // Reset after each case, so the next case and later tests start with neither flag.
        RateLocked = HasPackage = false;
    }
}

TEST_F(TRoomMovesTest, APickForTheGroupPageFillsTheLastGroupRowAndAnEmptyRowGoesOnClose) {
    // The head's Priced columns give 2 adults and 0 children and the rate 100.
    const int Head = AddStay(Room12, "12", March(1), 2, Priced);
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head), TNewReservation::GroupPage),
              TNewReservation::TOpenResult::Opened);
    TStringGrid& Group = *Dialog->AdvStringGrid1;
    const int Row = Group.FixedRows();
    // A single row after the fixed rows, which the pick fills as the group's last row.
    Group.SetRowCount(Row + 1);
    Group.SetCell(TNewReservation::gcGuestCode, Row, "G1");
    Rooms->ShowAvailableRooms(Dialog, March(1), March(3));
    // "Show All Rooms" is disabled for a group pick, so only free rooms can be chosen.
    EXPECT_FALSE(Rooms->RadioButton2->isEnabled());
    Pick("14");
    EXPECT_EQ(Group.Cell(TNewReservation::gcRoom, Row), "14");
    EXPECT_EQ(Group.Cell(TNewReservation::gcRoomDescription, Row), "Room 14");
    // The row is tied to the head's reservation through its ID.
    EXPECT_EQ(Group.Cell(TNewReservation::gcGroupID, Row), QString::number(Head));
    EXPECT_EQ(Group.Cell(TNewReservation::gcAdults, Row), "4");
    EXPECT_EQ(Group.Cell(TNewReservation::gcChildren, Row), "2");
    EXPECT_EQ(Group.Cell(TNewReservation::gcRoomID, Row), QString::number(Room14));
    // Filling a group row turns the head's stay into a group.
    EXPECT_EQ(Field("IsGroup"), "True");
    // A row added for a search closed without a pick goes again.
    Group.SetRowCount(Row + 2);
    Group.SetCell(TNewReservation::gcGuestCode, Row + 1, "G1");
    Rooms->ShowAvailableRooms(Dialog, March(1), March(3));
    // Closing without a pick removes that empty row; the row filled before keeps room 14.
    Rooms->Close();
    EXPECT_EQ(Group.RowCount(), Row + 1);
    EXPECT_EQ(Group.Cell(TNewReservation::gcRoom, Row), "14");
    Data->SKNQueryReservations->Cancel();
    Dialog->hide();
}

TEST_F(TRoomMovesTest, AGroupRoomIsPricedByItsOwnTypeAndTheNewGroupIsEditableAtOnce) {
    // Room 30 of type TYPE3, whose daily rate is set apart from the other rooms.
    Sql("INSERT INTO Settings_Rooms (RoomNo, SortNo, Description, [TYPE]) VALUES ('30', 16, "
        "'Room 30', 'TYPE3')");
    SetRate(March(1), "70");
    SetRate(March(2), "74");
    Sql("UPDATE Settings_DailyRoomRates SET TYPE3 = 90 WHERE Date1 >= :a AND Date1 < :d",
        {{"a", TSQLValue::Date(March(1))}, {"d", TSQLValue::Date(March(3))}});
    auto Columns = Priced;
    // Replaces the Rate entry by its index in Priced, so Priced must keep Rate second.
    Columns[1] = {"Rate", "71"};
    const int Head = AddStay(Room12, "12", March(1), 2, Columns);
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head), TNewReservation::GroupPage),
              TNewReservation::TOpenResult::Opened);
    TStringGrid& Group = *Dialog->AdvStringGrid1;
    // The group grid stays disabled until the first pick makes the stay a group.
    EXPECT_FALSE(Group.isEnabled()) << "not a group yet";
    // Each row starts at the head's rate; the room picked prices it, a room whose type has no
    // rates leaves it.
    const std::pair<const char*, const char*> Cases[] = {
        {"30", "90,00"}, {"20", "72,00"}, {"14", "71"}};
    int Row = Group.FixedRows();
    for (const auto& [RoomNo, Rate] : Cases) {
        SCOPED_TRACE(RoomNo);
        Group.SetRowCount(Row + 1);
        Group.SetCell(TNewReservation::gcGuestCode, Row, "G1");
        // Every row starts at 71, so any change comes from the pick.
        Group.SetCell(TNewReservation::gcRate, Row, "71");
        Rooms->ShowAvailableRooms(Dialog, March(1), March(3));
        Pick(RoomNo);
        EXPECT_EQ(Group.Cell(TNewReservation::gcRate, Row), Rate);
        EXPECT_TRUE(Group.isEnabled());
        ++Row;
    }
    Data->SKNQueryReservations->Cancel();
    Dialog->hide();
}

// ---- Commands: selection, rights ------------------------------------------------------------

TEST_F(TRoomMovesTest, MoveAndSplitFindOnlyTheStayArrivingOnTheSelectedDay) {
    // The stay arrives on 2 March in the room that row 14 of the sheet shows.
    AddStay(Room12, "12", March(2), 3);
    const std::vector<std::pair<const char*, std::function<void()>>> Commands = {
        {"move", [this] { Main->ChangeRoom1Click(); }},
        {"split", [this] { Main->SplitRoom1Click(); }},
        {"undo split", [this] { Main->UndoSplittRoom1Click(); }}};
    for (const auto& [Name, Run] : Commands) {
        SCOPED_TRACE(Name);
        // 3 to 5 March fall inside the stay but are not its arrival day, so no command finds it.
        for (int D : {3, 4, 5}) {
            SelectCell(14, 3, D);
            // Clears earlier messages, so only this command's message is compared.
            TakeMessages();
            Run();
            EXPECT_EQ(TakeMessages(), QStringList{"Please select a room first!"});
        }
        EXPECT_FALSE(Move->isVisible() || Split->isVisible());
    }
}

TEST_F(TRoomMovesTest, EachCommandWithoutItsRightOpensNothing) {
    AddStay(Room12, "12", March(2), 3);
    // Selects the arrival day, so a command can fail here only through the missing right.
    SelectCell(14, 3, 2);
    // Right 11 covers the tool bar's move and the menu's move, 12 split and undo split, and 13
    // block and unblock.
    const std::vector<std::pair<int, std::function<void()>>> Commands = {{11, [this] { Main->AdvGlowButton7Click(); }},
                                                                         {11, [this] { Main->ChangeRoom1Click(); }},
                                                                         {12, [this] { Main->SplitRoom1Click(); }},
                                                                         {12, [this] { Main->UndoSplittRoom1Click(); }},
                                                                         {13, [this] { Main->BlockRoom1Click(); }},
                                                                         {13, [this] { Main->UnblockRoom1Click(); }}};
    for (const auto& [Right, Run] : Commands) {
        SCOPED_TRACE(Right);
        UserPermissions = WithoutRight(Right);
        TakeMessages();
        Run();
        EXPECT_EQ(TakeMessages(), QStringList{NoRights});
        EXPECT_FALSE(Move->isVisible() || Split->isVisible() || Block->isVisible());
        // A refused command opens no window, not even the reservation dialog.
        EXPECT_FALSE(Dialog->isVisible());
    }
}

TEST_F(TRoomMovesTest, TheSheetMenuAndToolBarRunTheCommands) {
    AddStay(Room12, "12", March(2), 3);
    SelectCell(14, 3, 2);
    const std::vector<std::pair<const char*, std::function<void()>>> Ways = {
        {"menu Change Room", [this] { Main->ChangeRoom1->trigger(); }},
        {"tool bar move", [this] { Main->AdvGlowButton7->click(); }},
        {"menu Split Room", [this] { Main->SplitRoom1->trigger(); }},
        {"drop-down Split Reservation", [this] { Main->SplitReservation1->trigger(); }},
        {"menu Block Room", [this] { Main->BlockRoom1->trigger(); }}};
    for (const auto& [Name, Run] : Ways) {
        SCOPED_TRACE(Name);
        Run();
        EXPECT_TRUE(Move->isVisible() || Split->isVisible() || Block->isVisible());
        // Closes whichever window the way opened, so the next way starts with none shown.
        for (TForm* Window : std::initializer_list<TForm*>{Move, Split, Block})
            if (Window->isVisible()) Window->Close();
    }
    // Undo split on a stay that was never split answers with a message instead of acting.
    Main->UndoSplit1->trigger();
    EXPECT_EQ(TakeMessages(), QStringList{"Room is not Splitted!"});
}

// ---- Splits ---------------------------------------------------------------------------------

TEST_F(TRoomMovesTest, AStayIntoNextYearIsNotSplit) {
    // From 30 December 2026 for 3 nights, so the stay leaves in January 2027.
    AddStay(Room12, "12", EncodeDate(2026, 12, 30), 3);
    SelectCell(14, 12, 30);
    Main->SplitRoom1Click();
    EXPECT_EQ(TakeMessages(), QStringList{"Reservations to next year cannot Splitted!"});
    EXPECT_FALSE(Split->isVisible());
}

TEST_F(TRoomMovesTest, ASplitDateLiesInsideTheStay) {
    AddStay(Room12, "12", EncodeDate(2026, 1, 2), 3);
    SelectCell(14, 1, 2);
    Main->SplitRoom1Click();
    ASSERT_TRUE(Split->isVisible());
    // The picker starts on 3 January, the day after arrival.
    EXPECT_EQ(Split->DateTimePicker1->Date(), EncodeDate(2026, 1, 3));
    const QString Outside = "Date is outside the Reservation Date";
    struct TCase {
        int Day;
        bool Accepted;
    } Cases[] = {{1, false}, {2, false}, {3, true}, {4, true}, {5, false}, {6, false}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Day);
        // From another inner day, so that the picker changes.
        Split->DateTimePicker1->SetDate(EncodeDate(2026, 1, Case.Day == 3 ? 4 : 3));
        // A room typed before the change lets the test see that every date change clears it.
        Split->Edit1->setText("20");
        TakeMessages();
        Split->DateTimePicker1->SetDate(EncodeDate(2026, 1, Case.Day));
        EXPECT_TRUE(Split->Edit1->text().isEmpty());
        EXPECT_EQ(TakeMessages(), Case.Accepted ? QStringList{} : QStringList{Outside});
        EXPECT_EQ(Split->DateTimePicker1->Date(),
                  EncodeDate(2026, 1, Case.Accepted ? Case.Day : 3));
    }
    // OK without a room is refused.
    Split->BitBtn1Click();
    EXPECT_EQ(TakeMessages(), QStringList{"Please fill all field"});
    Split->Close();
}

TEST_F(TRoomMovesTest, ASplitTakesAFreeRoomFromItsDateAndIsUndoneWhenTheFirstRoomIsFree) {
    const int Stay = AddStay(Room12, "12", March(2), 4);
    Draw();
    SelectCell(14, 3, 2);
    Main->UndoSplittRoom1Click();
    EXPECT_EQ(TakeMessages(), QStringList{"Room is not Splitted!"});

    // Splits from 4 March. SpeedButton1 opens the free-room search, and the pick fills the room
    // number into Edit1 and the room ID into Edit2.
    Main->SplitRoom1Click();
    ASSERT_TRUE(Split->isVisible());
    Split->DateTimePicker1->SetDate(March(4));
    Split->SpeedButton1Click();
    ASSERT_TRUE(Rooms->isVisible());
    EXPECT_FALSE(Rooms->RadioButton2->isEnabled());
    Pick("20");
    EXPECT_EQ(Split->Edit1->text(), "20");
    EXPECT_EQ(Split->Edit2->text(), QString::number(Room20));
    Split->BitBtn1Click();
    EXPECT_FALSE(Split->isVisible());
    EXPECT_EQ(StayField(Stay, "Splitted"), "True");
    EXPECT_EQ(StayField(Stay, "SplittedFrom"), "04/03/2026");
    EXPECT_EQ(StayField(Stay, "SplittedTo"), std::to_string(Room20));

    // A split stay cannot be split a second time.
    Main->SplitRoom1Click();
    EXPECT_EQ(TakeMessages(), QStringList{"Room is already Splitted!"});
    EXPECT_FALSE(Split->isVisible());

    // A stay arrived in room 12 on the second part's nights: the split stays.
    const int Other = AddStay(Room12, "12", March(5), 1);
    SelectCell(14, 3, 2);
    Main->UndoSplittRoom1Click();
    EXPECT_EQ(TakeMessages(), QStringList{"Cannot perform this action!\r\nRoom 12 is not emty!"});
    EXPECT_EQ(StayField(Stay, "Splitted"), "True");

    // Cancelling that stay frees room 12, so the undo runs and clears all three split fields.
    Sql("UPDATE GuestReservations SET Cancelled = 'True' WHERE ID = :id", {{"id", Other}});
    Main->UndoSplittRoom1Click();
    EXPECT_EQ(TakeMessages(), QStringList{});
    EXPECT_EQ(StayField(Stay, "Splitted"), "False");
    EXPECT_EQ(StayField(Stay, "SplittedFrom"), "");
    EXPECT_EQ(StayField(Stay, "SplittedTo"), "");
}

// ---- Moves ----------------------------------------------------------------------------------

TEST_F(TRoomMovesTest, AMoveOfASplitStaySearchesItsFirstPartAndIntoItsSecondRoomEndsTheSplit) {
    auto Columns = Priced;
    Columns.insert(Columns.end(), {{"RoomDescription", "Room 12"},
                                   {"Splitted", "True"},
                                   {"SplittedFrom", "04/03/2026"},
                                   {"SplittedTo", std::to_string(Room20)}});
    // A split stay from 2 to 6 March: room 12 until 4 March, then room 20.
    const int Stay = AddStay(Room12, "12", March(2), 4, Columns);
    // Room 14 is taken on the second part's nights only.
    AddStay(Room14, "14", March(4), 2);
    Draw();
    SelectCell(14, 3, 2);
    Main->ChangeRoom1Click();
    ASSERT_TRUE(Move->isVisible());
    EXPECT_EQ(Move->Edit3->text(), "12");
    EXPECT_EQ(Move->Edit4->text(), "Room 12");
    // The target room can only be filled by a pick, not by typing.
    EXPECT_TRUE(Move->Edit1->isReadOnly());
    Move->BitBtn1Click();
    EXPECT_EQ(TakeMessages(), QStringList{"Please select a room!"});
    Move->SpeedButton1Click();
    // Room 14 is listed although it is taken on 4 and 5 March, so the search covers only the first
    // part (2 to 4 March).
    EXPECT_TRUE(Rooms->ListedRooms().contains("14"));
    EXPECT_TRUE(Rooms->ListedRooms().contains("20"));
    Pick("20");
    EXPECT_EQ(Move->Edit1->text(), "20");
    EXPECT_EQ(Move->Edit2->text(), "Room 20");
    // Moving into the split's second room ends the split, so all three split fields are cleared.
    Move->BitBtn1Click();
    EXPECT_FALSE(Move->isVisible());
    EXPECT_EQ(StayField(Stay, "RoomNumber"), "20");
    EXPECT_EQ(StayField(Stay, "RoomID"), std::to_string(Room20));
    EXPECT_EQ(StayField(Stay, "Splitted"), "False");
    EXPECT_EQ(StayField(Stay, "SplittedFrom"), "");
    EXPECT_EQ(StayField(Stay, "SplittedTo"), "");
}

TEST_F(TRoomMovesTest, AMovedSingleStayGetsItsOwnRoomLineAndTheDialogsStayKeepsItsLine) {
    const int Moved = AddStay(Room12, "12", March(2), 3, Priced);
    const int Opened = AddStay(Room14, "14", March(10), 5, Priced);
    const int MovedLine = AddLine(Moved, "G1", "12", "Room: 12", true);
    const int OpenedLine = AddLine(Opened, "G1", "14", "Room: 14", true);
    // The stay last opened in the dialog.
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Opened)),
              TNewReservation::TOpenResult::Opened);
    // Discards the dialog's edits and hides it, so only ReservationID is left of the opened stay.
    Data->SKNQueryReservations->Cancel();
    Dialog->hide();

    MoveTo(14, "20");
    EXPECT_EQ(StayField(Moved, "RoomNumber"), "20");
    EXPECT_EQ(Line(MovedLine), "20|Room: 20");
    EXPECT_EQ(LineField(MovedLine, "ReservationID"), std::to_string(Moved));
    // The moved stay's room line gets the new room and its own figures: Qty 3 for 3 nights, 2 to 5
    // March.
    EXPECT_EQ(LineField(MovedLine, "Qty"), "3");
    EXPECT_EQ(LineField(MovedLine, "Arrival"), "02/03/2026");
    EXPECT_EQ(LineField(MovedLine, "Departure"), "05/03/2026");
    EXPECT_EQ(Line(OpenedLine), "14|Room: 14");
    // The opened stay's line keeps its room and Qty 1.
    EXPECT_EQ(LineField(OpenedLine, "Qty"), "1");
    EXPECT_EQ(ReservationID, QString::number(Opened));
}

TEST_F(TRoomMovesTest, WithoutAutoUpdateAMovedStaysRoomLineNamesTheNewRoomAtItsOldPrice) {
    auto Columns = Priced;
    // Replaces the UpdInvoice entry by its index, so Priced must keep it first.
    Columns[0] = {"UpdInvoice", "False"};
    const int Moved = AddStay(Room12, "12", March(2), 3, Columns);
    const int RoomLine = AddLine(Moved, "G1", "12", "Room: 12", true);
    const int Extra = AddLine(Moved, "G1", "", "Minibar", false);
    MoveTo(14, "20");
    EXPECT_EQ(StayField(Moved, "RoomNumber"), "20");
    EXPECT_EQ(Line(RoomLine), "20|Room: 20");
    // Without automatic update, the room line is renamed but keeps Qty 1.
    EXPECT_EQ(LineField(RoomLine, "Qty"), "1") << "not priced again";
    // A line without a room is neither renamed nor given a room.
    EXPECT_EQ(Line(Extra), "|Minibar");
}

// A group whose head (room 12) and member (room 20) both arrive on 2 March for 3 nights. All three
// invoice lines belong to the head's reservation; the member's lines are told apart by guest G2
// and room 20.
class TGroupMoveTest : public TRoomMovesTest {
protected:
    void SetUp() override {
        TRoomMovesTest::SetUp();
        AddGuest("G2", "Roe", "Jane");
        Head = AddStay(Room12, "12", March(2), 3, {{"IsGroup", "True"}});
        Member =
            AddStay(Room20, "20", March(2), 3,
                    {{"GroupID", std::to_string(Head)}, {"IsGroup", "False"}, {"GuestCode", "G2"}});
        HeadLine = AddLine(Head, "G1", "12", "Room: 12", true);
        // The member's room line carries the "GROUP" prefix, which its renamed form keeps.
        MemberLine = AddLine(Head, "G2", "20", "GROUP Room: 20", true);
        MemberExtra = AddLine(Head, "G2", "20", "Minibar", false);
        Draw();
    }
    int Head = 0, Member = 0, HeadLine = 0, MemberLine = 0, MemberExtra = 0;
};

TEST_F(TGroupMoveTest, AMovedMemberRenamesOnlyItsGuestsLinesOfTheOldRoom) {
    // Row 13 holds the member's room 20.
    MoveTo(13, "14");
    EXPECT_EQ(StayField(Member, "RoomNumber"), "14");
    EXPECT_EQ(Line(MemberLine), "14|GROUP Room: 14");
    // The member's extra follows it into room 14 and keeps its description.
    EXPECT_EQ(Line(MemberExtra), "14|Minibar");
    EXPECT_EQ(Line(HeadLine), "12|Room: 12");
}

TEST_F(TGroupMoveTest, AMovedHeadNamesItsNewRoomInItsRoomLine) {
    // Row 14 holds the head's room 12.
    MoveTo(14, "14");
    EXPECT_EQ(StayField(Head, "RoomNumber"), "14");
    EXPECT_EQ(StayField(Head, "RoomID"), std::to_string(Room14));
    EXPECT_EQ(Line(HeadLine), "14|Room: 14");
    // Moving the head leaves the member's lines in room 20.
    EXPECT_EQ(Line(MemberLine), "20|GROUP Room: 20");
    EXPECT_EQ(Line(MemberExtra), "20|Minibar");
}

TEST_F(TGroupMoveTest, AMoveFailingAfterItsFirstUpdateLeavesStayAndLinesAsTheyWere) {
    // The hook throws after the invoice lines have been updated, so the move fails midway.
    Move->OnInvoiceLinesUpdated = [] { throw EDatabaseError("injected"); };
    EXPECT_THROW(MoveTo(14, "14"), EDatabaseError);
    // After the failure no transaction is left open and the reservations query is not left in
    // edit.
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_NE(Data->SKNQueryReservations->State(), TDataSetState::dsEdit);
    // The stay and its lines hold their old room, so the earlier updates were rolled back
    // together.
    EXPECT_EQ(StayField(Head, "RoomNumber"), "12");
    EXPECT_EQ(StayField(Head, "RoomID"), std::to_string(Room12));
    EXPECT_EQ(Line(HeadLine), "12|Room: 12");
    EXPECT_EQ(Line(MemberLine), "20|GROUP Room: 20");
    // Removes the hook before closing, so the window closes without it.
    Move->OnInvoiceLinesUpdated = nullptr;
    Move->Close();
}

// ---- Blocks ---------------------------------------------------------------------------------

TEST_F(TRoomMovesTest, ABlockIsWrittenWithTheTablesDefaultsAndTakesItsNights) {
    // The ID of a stay added before the block, which the block's new row must exceed.
    const int Before = AddStay(Room12, "12", March(1), 1);
    SelectCell(15, 3, 5);
    Main->BlockRoom1Click();
    ASSERT_TRUE(Block->isVisible());
    // The window starts on the selected day, 5 March, and ends the next day.
    EXPECT_EQ(Block->DBDatePicker1->Date(), March(5));
    EXPECT_EQ(Block->DBDatePicker2->Date(), March(6));
    // Extending to 8 March makes the block 3 nights (5, 6 and 7).
    Block->DBDatePicker2->SetDate(March(8));
    // OK before a room is picked is refused.
    Block->BitBtn1Click();
    EXPECT_EQ(TakeMessages(), QStringList{"Please fill out all fields"});
    Block->SpeedButton1Click();
    ASSERT_TRUE(Rooms->isVisible());
    EXPECT_FALSE(Rooms->RadioButton2->isEnabled());
    Pick("14");
    EXPECT_EQ(Block->DBEdit1->text(), "14");
    Block->BitBtn1Click();
    EXPECT_FALSE(Block->isVisible());
    const int ID = LastID("GuestReservations");
    EXPECT_GT(ID, Before);
    EXPECT_EQ(StayField(ID, "GuestCode"), "BLOCKED");
    EXPECT_EQ(StayField(ID, "Blocked"), "True");
    EXPECT_EQ(StayField(ID, "BlockedUser"), "admin");
    EXPECT_EQ(StayField(ID, "NoNights"), "3");
    EXPECT_EQ(StayField(ID, "RoomID"), std::to_string(Room14));
    // The new row gets False for each of these flags.
    for (const char* Flag : {"Cancelled", "Splitted", "CheckedIn", "CheckedOut"})
        EXPECT_EQ(StayField(ID, Flag), "False") << Flag;
    // Room 14 is taken on each blocked night; the nights before and after (4 and 8 March) stay
    // free.
    for (int D : {5, 6, 7}) EXPECT_FALSE(FreeRooms(March(D), March(D + 1)).contains("14")) << D;
    for (int D : {4, 8}) EXPECT_TRUE(FreeRooms(March(D), March(D + 1)).contains("14")) << D;
}

TEST_F(TRoomMovesTest, ABlockWindowClosedWithoutOkLeavesNoRow) {
    const std::string Before = Value("SELECT COUNT(*) FROM GuestReservations");
    SelectCell(15, 3, 5);
    Main->BlockRoom1Click();
    Block->SpeedButton1Click();
    Pick("14");
    Block->Close();
    // Closing without OK leaves the query browsing, with no pending insert, and adds no row.
    EXPECT_EQ(Data->SKNQueryReservations->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM GuestReservations"), Before);
}

}  // namespace
