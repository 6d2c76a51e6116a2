// The layout action picker: the Layout View tool bar's commands show the stays in house on the
// view's date; its action button cancels the chosen stay (with its charge lines, a group head
// with its group), opens it for edit or on its invoice page, or offers to unblock a block.

#include "app/shell/layout_action_picker.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <climits>
#include <functional>

#include "app/hotel/stay_values.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "tests/app/frontdesk/front_desk_commands_test_support.h"

namespace {

// The three messages the tests read back through TakeMessages: the refusal when the user lacks the
// command's right, the plain cancel question, and the refusal for a stay already checked in or
// out.
const QString NoRights = "You have no rights to access this page!";
const QString AskCancel = "Cancel Reservation?";
const QString Refused = "Cannot cancel Reservation which state is Checked In/Checked Out";

// Each test gets the layout action picker form created fresh and a count of Layout View refreshes;
// the form is freed in the destructor, so every test starts with a new picker.
class TLayoutActionPickerTest : public TFrontDeskCommandsTest {
protected:
    void SetUp() override {
        TFrontDeskCommandsTest::SetUp();
        Picker = &LayoutFindEditForm.Create();
        // The main window's refresh hook is replaced with a counter, so a test can tell how many
        // times a cancel asked for the Layout View to be redrawn.
        MainWindowHooks.RefreshLayoutView = [this] { ++LayoutRefreshes; };
    }
    ~TLayoutActionPickerTest() override { LayoutFindEditForm.Free(); }

    // The Layout View on Day, then its tool-bar button.
    void Press(QToolButton* Button, TDateTime Day) {
        // The date is set before the click because the picker lists the stays in house on the
        // view's date, and that date is read when the command runs.
        Main->PlannerDatePicker11->SetDate(Day);
        Button->click();
    }
    // The rooms the picker lists, top down.
    QStringList ListedRooms() {
        TDBGrid& Grid = *Picker->DBGrid1;
        // Rows 0 to INT_MAX are asked for, so no row of the listing is left unloaded before its
        // cells are read.
        Grid.LoadRows(0, INT_MAX);
        QStringList Rooms;
        // Header rows are skipped, and so is any row whose room cell is empty.
        for (int Row = Grid.FixedRows(); Row < Grid.RowCount(); ++Row)
            if (!Grid.Cell(0, Row).isEmpty()) Rooms << Grid.Cell(0, Row);
        return Rooms;
    }
    // Clicks the picker's row of RoomNo, then the action button.
    void Choose(const QString& RoomNo) {
        ASSERT_TRUE(Picker->isVisible());
        TDBGrid& Grid = *Picker->DBGrid1;
        // indexOf gives -1 for a room not listed, which puts Row below FixedRows, so the next
        // assert stops the test and names the missing room.
        const int Row = ListedRooms().indexOf(RoomNo) + Grid.FixedRows();
        ASSERT_GE(Row, Grid.FixedRows()) << RoomNo.toStdString();
        QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(0, Row).center());
        // The click must make the stay of RoomNo the current record of SKNLayout; checking this
        // before the action button means a missed click fails here instead of acting on another
        // stay.
        ASSERT_EQ(FieldText(*Data->SKNLayout, "RoomNumber"), RoomNo);
        Picker->button2->click();
    }
    // Cancel on the Layout View of Day for the stay in RoomNo, answering Answer (mrNone: no
    // question expected).
    void CancelFromPicker(const QString& RoomNo, TDateTime Day, TModalResult Answer) {
        // The answer is queued before the command runs because the question comes up during
        // Choose; mrNone queues nothing, for the cases where the cancel is refused before any
        // question is asked.
        if (Answer != mrNone) Dialogs->AnswerMessage(Answer);
        Press(Main->AdvToolBarButton49, Day);
        Choose(RoomNo);
    }
    void AddLine(int ID, const char* Description, const char* IsRoom, const char* IsPayment,
                 const char* RoomNo = "12") {
        // Every line belongs to guest 'G1'; RoomNo defaults to "12", and IsRoom and IsPayment take
        // the strings "True" or "False".
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, Description, IsRoom, "
            "IsPayment) VALUES (:id, 'G1', :room, :d, :r, :p)",
            {{"id", ID}, {"room", RoomNo}, {"d", Description}, {"r", IsRoom}, {"p", IsPayment}});
    }
    // The lines of a stay: "Description|Cancelled" by ID.
    QStringList Lines(int ID) {
        // Ordering by ID gives the lines in the order AddLine inserted them; the shared query is
        // closed afterwards so it is free for the next call.
        OpenSQL(*Data->SKNUniversal4,
                "SELECT Description, Cancelled FROM RoomInvoice WHERE ReservationID = :id "
                "ORDER BY ID",
                {{"id", ID}});
        QStringList Rows;
        TSKNQuery& Q = *Data->SKNUniversal4;
        for (Q.First(); !Q.Eof(); Q.Next())
            Rows << QString::fromStdString(Q.FieldByName("Description")->AsString() + "|" +
                                           Q.FieldByName("Cancelled")->AsString());
        Q.Close();
        return Rows;
    }
    int RoomIDOf(const char* RoomNo) {
        // The room's ID from Settings_Rooms, as a number for AddStay's first argument.
        return std::stoi(Value("SELECT ID FROM Settings_Rooms WHERE RoomNo = :n", {{"n", RoomNo}}));
    }

    TLayoutFindEditForm* Picker = nullptr;
    int LayoutRefreshes = 0;
};

// On 05/12, room 101 has left that morning and 102 is cancelled, so only 103, 12 and 20 are in
// house; the rooms are listed in the text order shown at the check below.
TEST_F(TLayoutActionPickerTest, TheToolBarShowsTheStaysInHouseUnderTheActionsCaption) {
    AddStay(Room20, "20", Day(2026, 12, 3), 3);
    AddStay(Room12, "12", Day(2026, 12, 5), 2);
    AddStay(RoomIDOf("101"), "101", Day(2026, 12, 4), 1);  // leaves that day
    AddStay(RoomIDOf("102"), "102", Day(2026, 12, 5), 1, {{"Cancelled", "True"}});
    AddStay(RoomIDOf("103"), "103", Day(2026, 12, 1), 9);
    struct TCase {
        QToolButton* Button;
        const char* Action;
        const char* Caption;
        int Right;
    };
    // Each case gives the button, the value expected in Main->LayoutAction, the caption shared by
    // the picker and its action button, and the right that is taken away for the refusal check.
    const TCase Cases[] = {
        {Main->AdvToolBarButton49, "cancel", "Cancel Reservation", 3},
        {Main->AdvToolBarButton51, "edit", "Edit Reservation", 2},
        {Main->AdvToolBarButton52, "invoice", "Room Invoice", 4},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Caption);
        Press(Case.Button, Day(2026, 12, 5));
        ASSERT_TRUE(Picker->isVisible());
        // While the picker is open the main window is disabled; Button1 closes the picker and
        // enables the main window again.
        EXPECT_FALSE(Main->isEnabled());
        EXPECT_EQ(Main->LayoutAction, Case.Action);
        EXPECT_EQ(Picker->Caption(), Case.Caption);
        EXPECT_EQ(Picker->button2->text(), Case.Caption);
        EXPECT_EQ(ListedRooms(), (QStringList{"103", "12", "20"}));
        Picker->Button1->click();
        EXPECT_FALSE(Picker->isVisible());
        EXPECT_TRUE(Main->isEnabled());

        // Without the command's right nothing is shown.
        UserPermissions = WithoutRight(Case.Right);
        TakeMessages();
        Press(Case.Button, Day(2026, 12, 5));
        EXPECT_EQ(TakeMessages(), QStringList{NoRights});
        EXPECT_FALSE(Picker->isVisible());
        UserPermissions = QString(27, '1');
    }
    // New is the main window's New Reservation.
    Main->AdvToolBarButton50->click();
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_TRUE(IsNewReservation);
    DropNewStay();
}

TEST_F(TLayoutActionPickerTest, CancelAsksAndCancelsTheStayWithItsChargeLines) {
    // Stay in room 12 from 03/12 for three nights, with a room line, a Minibar charge and a Cash
    // payment; the stay in room 20 carries a Minibar line that must not be touched.
    const int Stay = AddStay(Room12, "12", Day(2026, 12, 3), 3);
    const int Other = AddStay(Room20, "20", Day(2026, 12, 3), 3);
    AddLine(Stay, "Room 12", "True", "False");
    AddLine(Stay, "Minibar", "False", "False");
    AddLine(Stay, "Cash", "False", "True");
    AddLine(Other, "Minibar", "False", "False", "20");
    Draw();
    // The sheet is drawn first, so the stay's cell holds a graphic that the cancel is expected to
    // clear.
    ASSERT_NE(Grid().CellGraphic(ColOf(12, 3), RowOf(14)), nullptr);
    const QStringList Untouched = {"Room 12|False", "Minibar|False", "Cash|False"};

    // No: nothing changes and nothing is logged.
    CancelFromPicker("12", Day(2026, 12, 4), mrNo);
    EXPECT_EQ(TakeMessages(), QStringList{AskCancel});
    EXPECT_FALSE(Picker->isVisible());
    EXPECT_EQ(StayField(Stay, "Cancelled"), "False");
    EXPECT_EQ(Lines(Stay), Untouched);
    EXPECT_TRUE(LogRows().isEmpty());
    // Answering No still refreshes the Layout View once.
    EXPECT_EQ(LayoutRefreshes, 1);

    // Yes: the stay is cancelled and logged, its room line goes, its other lines but the
    // payment are cancelled; the other stay keeps its lines; the cells are free.
    CancelFromPicker("12", Day(2026, 12, 4), mrYes);
    EXPECT_EQ(TakeMessages(), QStringList{AskCancel});
    EXPECT_EQ(StayField(Stay, "Cancelled"), "True");
    EXPECT_EQ(StayField(Stay, "CancelledUser"), "admin");
    EXPECT_EQ(StayField(Stay, "CancelledDate"), "13/12/2026");
    // The room line is deleted, the Minibar charge is marked cancelled, and the Cash payment keeps
    // Cancelled False.
    EXPECT_EQ(Lines(Stay), (QStringList{"Minibar|True", "Cash|False"}));
    EXPECT_EQ(Lines(Other), QStringList{"Minibar|False"});
    EXPECT_EQ(StayField(Other, "Cancelled"), "False");
    // The log joins "ID: n" and "Room: 12" with nothing between them; the departure 06/12 is the
    // arrival 03/12 plus the three nights.
    EXPECT_EQ(LogRows(), QStringList{"Reservation Canceled|ID: " + QString::number(Stay) +
                                     "Room: 12  03/12/2026  06/12/2026"});
    EXPECT_EQ(Grid().CellGraphic(ColOf(12, 3), RowOf(14)), nullptr);
    EXPECT_EQ(LayoutRefreshes, 2);
    EXPECT_TRUE(Main->isEnabled());
}

TEST_F(TLayoutActionPickerTest, AStayThatHasArrivedIsNotCancelled) {
    // Each flag is tried on its own, with both tables emptied first, so a stay from the previous
    // round cannot affect the result.
    for (const char* Flag : {"CheckedIn", "CheckedOut"}) {
        SCOPED_TRACE(Flag);
        Sql("DELETE FROM GuestReservations");
        Sql("DELETE FROM RoomInvoice");
        const int Stay = AddStay(Room12, "12", Day(2026, 12, 3), 3, {{Flag, "True"}});
        AddLine(Stay, "Room 12", "True", "False");
        AddLine(Stay, "Minibar", "False", "False");
        TakeMessages();
        CancelFromPicker("12", Day(2026, 12, 4), mrNone);
        EXPECT_EQ(TakeMessages(), QStringList{Refused});
        EXPECT_EQ(StayField(Stay, "Cancelled"), "False");
        EXPECT_EQ(Lines(Stay), (QStringList{"Room 12|False", "Minibar|False"}));
        EXPECT_TRUE(LogRows().isEmpty());
    }
}

TEST_F(TLayoutActionPickerTest, CancellingASplitStayClearsBothPartsFromTheSheet) {
    // Four nights from 03/12, split into Room20's room on 05/12; both parts are drawn on the
    // sheet, and cancelling must clear the graphic and text of each.
    const int Stay = AddStay(Room12, "12", Day(2026, 12, 3), 4,
                             {{"Splitted", "True"},
                              {"SplittedFrom", "05/12/2026"},
                              {"SplittedTo", std::to_string(Room20)}});
    Draw();
    ASSERT_NE(Grid().CellGraphic(ColOf(12, 3), RowOf(14)), nullptr);
    ASSERT_NE(Grid().CellGraphic(ColOf(12, 5), RowOf(13)), nullptr);
    CancelFromPicker("12", Day(2026, 12, 3), mrYes);
    EXPECT_EQ(StayField(Stay, "Cancelled"), "True");
    EXPECT_EQ(Grid().CellGraphic(ColOf(12, 3), RowOf(14)), nullptr);
    EXPECT_EQ(Grid().CellGraphic(ColOf(12, 5), RowOf(13)), nullptr);
    EXPECT_TRUE(Grid().Cell(ColOf(12, 5), RowOf(13)).isEmpty());
}

TEST_F(TLayoutActionPickerTest, GroupsAreCancelledWholeAndAMemberLeavesTheHeadsInvoice) {
    const QString AskGroup =
        "This is a group Reservation! Please note all Reservations in this group will be "
        "cancelled! Continue cancel?";
    int Head = 0, Member = 0;
    // Rebuilds the group from scratch for each part of the test: a head in room 20 marked IsGroup,
    // a member in room 14 whose GroupID is the head's ID, and the member's room line "GROUP Room:
    // 14" on the head's invoice.
    auto AddGroup = [&] {
        Sql("DELETE FROM GuestReservations");
        Sql("DELETE FROM RoomInvoice");
        Sql("DELETE FROM User_Log");
        Head = AddStay(Room20, "20", Day(2026, 12, 3), 3, {{"IsGroup", "True"}});
        Member = AddStay(Room14, "14", Day(2026, 12, 3), 3, {{"GroupID", std::to_string(Head)}});
        AddLine(Head, "Room 20", "True", "False", "20");
        AddLine(Head, "GROUP Room: 14", "True", "False", "14");
        AddLine(Head, "Dinner", "False", "False", "20");
        TakeMessages();
    };
    // A member goes alone; the head's invoice loses the member's line only.
    AddGroup();
    // A member alone gets the plain question; only its line is removed from the head's invoice,
    // and the head stays booked.
    CancelFromPicker("14", Day(2026, 12, 4), mrYes);
    EXPECT_EQ(TakeMessages(), QStringList{AskCancel});
    EXPECT_EQ(StayField(Member, "Cancelled"), "True");
    EXPECT_EQ(StayField(Head, "Cancelled"), "False");
    EXPECT_EQ(Lines(Head), (QStringList{"Room 20|False", "Dinner|False"}));
    EXPECT_EQ(LogRows().size(), 1);

    // The head goes with its whole group, its charge lines cancelled in the same work.
    AddGroup();
    // Cancelling the head asks the group question and cancels the member too; both room lines are
    // removed and Dinner is marked cancelled.
    CancelFromPicker("20", Day(2026, 12, 4), mrYes);
    EXPECT_EQ(TakeMessages(), QStringList{AskGroup});
    EXPECT_EQ(StayField(Member, "Cancelled"), "True");
    EXPECT_EQ(StayField(Head, "Cancelled"), "True");
    EXPECT_EQ(Lines(Head), QStringList{"Dinner|True"});

    // No to the group question changes nothing.
    AddGroup();
    CancelFromPicker("20", Day(2026, 12, 4), mrNo);
    EXPECT_EQ(TakeMessages(), QStringList{AskGroup});
    EXPECT_EQ(StayField(Head, "Cancelled"), "False");
    EXPECT_EQ(StayField(Member, "Cancelled"), "False");
    EXPECT_EQ(Lines(Head).size(), 3);
}

TEST_F(TLayoutActionPickerTest, EditAndInvoiceOpenTheStayButNeverAMember) {
    const int Head =
        AddStay(Room20, "20", Day(2026, 12, 3), 3,
                {{"IsGroup", "True"}, {"Rate", "100"}, {"RoomTax", "13"}, {"RoomTaxCode", "A"}});
    AddStay(Room14, "14", Day(2026, 12, 3), 3, {{"GroupID", std::to_string(Head)}});
    struct TCase {
        QToolButton* Button;
        int Page;
    };
    // Edit opens the dialog on its details page and Invoice on its invoice page, both for the
    // head's own ID.
    for (const TCase& Case : {TCase{Main->AdvToolBarButton51, TNewReservation::DetailsPage},
                              TCase{Main->AdvToolBarButton52, TNewReservation::InvoicePage}}) {
        SCOPED_TRACE(Case.Page);
        Press(Case.Button, Day(2026, 12, 4));
        Choose("20");
        ASSERT_TRUE(Dialog->isVisible());
        EXPECT_FALSE(IsNewReservation);
        EXPECT_EQ(ReservationID, QString::number(Head));
        EXPECT_EQ(Dialog->Edit1->text(), "3");
        EXPECT_EQ(Dialog->AdvOfficePager1->ActivePageIndex(), Case.Page);
        EXPECT_FALSE(Main->isEnabled());
        Dialog->Close();

        TakeMessages();
        Press(Case.Button, Day(2026, 12, 4));
        // Choosing the member opens nothing and shows the message pointing to the main
        // reservation.
        Choose("14");
        EXPECT_EQ(TakeMessages(),
                  QStringList{"Group Reservation! To view please open the main Reservation!"});
        EXPECT_FALSE(Dialog->isVisible());
    }
}

TEST_F(TLayoutActionPickerTest, EditOrInvoiceOnABlockOffersToUnblockIt) {
    const int Block = AddSamsBlock();
    Draw();
    const QString Question = SamsBlockQuestion;
    struct TCase {
        QToolButton* Button;
        TModalResult Answer;
        const char* Cancelled;
    };
    // The Yes case comes last because it cancels the block, and the two No cases need the block
    // still in place.
    for (const TCase& Case : {TCase{Main->AdvToolBarButton51, mrNo, "False"},
                              TCase{Main->AdvToolBarButton52, mrNo, "False"},
                              TCase{Main->AdvToolBarButton51, mrYes, "True"}}) {
        SCOPED_TRACE(Case.Answer == mrYes ? "Yes" : "No");
        TakeMessages();
        Dialogs->AnswerMessage(Case.Answer);
        Press(Case.Button, Day(2026, 12, 11));
        Choose("12");
        EXPECT_EQ(TakeMessages(), QStringList{Question});
        EXPECT_FALSE(Dialog->isVisible());
        EXPECT_EQ(StayField(Block, "Cancelled"), Case.Cancelled);
        // The block's cell is cleared only when the answer was Yes.
        EXPECT_EQ(Grid().CellGraphic(ColOf(12, 10), RowOf(14)) == nullptr,
                  std::string(Case.Cancelled) == "True");
    }
    // Unblocking writes no user log row, while a Yes to a cancel logs one.
    EXPECT_TRUE(LogRows().isEmpty());
}

}  // namespace
