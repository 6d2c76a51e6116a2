// The second day at the front desk walks what receptionists ran into in their first weeks: a
// blocked room over a change of year and a restart, the reservation dialog's Cancel after its
// invoice page, a discount and a room move on the invoice's totals and print, a guest whose stay
// is invoiced, a user without a password, and the guests' CSV file with Greek names.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "engine/components/query.h"
#include "journey_actions.h"
#include "journey_steps.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/formats.h"
#include "platform/ui/grid.h"
#include "tests/support/pdf_tools.h"

namespace quorvane::e2e {

namespace {

const QString kMain = QStringLiteral("FormMain");
const QString kDialog = QStringLiteral("NewReservation");

// The fixture's guests: one with a stay booked from today, whose room line is not
// built yet, and one whose past stay was invoiced and checked out.
const QString kBookedGuestCode = QStringLiteral("D2-001");
const QString kBookedFirstName = QStringLiteral("Ελένη");
const QString kBookedLastName = QStringLiteral("Παπαδοπούλου");
const QString kInvoicedGuestCode = QStringLiteral("D2-002");
const QString kInvoicedFirstName = QStringLiteral("Νίκος");
const QString kInvoicedLastName = QStringLiteral("Αντωνίου");
const QString kInvoicedNumber = QStringLiteral("0007");
// The booked stay: three nights from today in the first room, at the first room's June rate.
const QDate kBookedArrival = kJourneyDay;
constexpr int kBookedNights = 3;
// The night the second room is blocked.
const QDate kBlockedNight{2026, 6, 10};

// The sheet's row of the room with this place in the room order (0 is the first room).
int RoomRow(TJourney& J, int Place) { return J.FirstRoomRow() + Place; }
QString RoomNumber(TJourney& J, int Place) {
    const TRows Rooms = J.Select("select RoomNo from Settings_Rooms order by SortNo");
    J.Require(Place < Rooms.size(), QStringLiteral("The hotel has no room %1").arg(Place + 1));
    return Rooms[Place].value(0);
}

QString BookedStayID(TJourney& J) {
    return J.Value("select ID from GuestReservations where GuestCode = :code",
                   {{"code", kBookedGuestCode}});
}

// Whether a night of a room shows other than the same weekday a week on, which is free.
bool NightTaken(TJourney& J, const QDate& Night, int Row) {
    const QColor Free = J.SheetPixel(J.SheetColumn(Night.addDays(7)), Row);
    const QColor Shown = J.SheetPixel(J.SheetColumn(Night), Row);
    return Shown != Free;
}

// Opens the booked stay in the first room from the sheet, on its invoice page with its room
// line shown.
void OpenBookedStayOnItsInvoice(TJourney& J) {
    J.DoubleClick(J.Sheet()->viewport(),
                  J.SheetCellPoint(J.SheetColumn(kBookedArrival), J.FirstRoomRow()));
    J.Window(kDialog);
    ClickDialogTab(J, QStringLiteral("Invoice"));
    auto* Lines = J.Find<TDBGrid>(kDialog, QStringLiteral("DBAdvGrid1"));
    const QString RoomLine = QStringLiteral("Room: ") + J.FirstRoomNumber();
    J.WaitUntil([&] { return !InvoiceGridRow(*Lines, RoomLine).empty(); },
                QStringLiteral("the room line in the invoice grid"));
}

// Opens the list of free rooms from a window's "▼" button and chooses Room there by a double
// click; the list closes.
void ChooseFreeRoom(TJourney& J, const QString& FormName, const QString& Room) {
    J.Click(FormName, QStringLiteral("SpeedButton1"));
    auto* Free =
        J.Find<TStringGrid>(QStringLiteral("AvailableRooms"), QStringLiteral("AdvStringGrid6"));
    int Row = -1;
    for (int R = Free->FixedRows(); R < Free->RowCount() && Row < 0; ++R)
        if (Free->Cell(0, R) == Room) Row = R;
    J.Require(Row >= 0, QStringLiteral("The room %1 is not offered as free").arg(Room));
    J.DoubleClick(Free->viewport(), Free->CellRect(0, Row).center());
    J.WaitClosed(QStringLiteral("AvailableRooms"));
}

}  // namespace

// Writes the second day's guests and the booked and invoiced stays into the fixture.
void SecondDayFixture(TSKNQuery& Query) {
    for (const auto& [Code, First, Last] :
         {std::tuple{kBookedGuestCode, kBookedFirstName, kBookedLastName},
          std::tuple{kInvoicedGuestCode, kInvoicedFirstName, kInvoicedLastName}})
        ExecuteSQL(Query,
                   "insert into GuestDetails (GuestCode, FirstName, LastName, Country) values "
                   "(:code, :first, :last, 'GREECE')",
                   {{"code", Code}, {"first", First}, {"last", Last}});
    OpenSQL(Query, "select ID, RoomNo, Description from Settings_Rooms order by SortNo");
    const std::string RoomID = Query.Fields()[0]->AsString();
    const std::string RoomNo = Query.Fields()[1]->AsString();
    const std::string Description = Query.Fields()[2]->AsString();
    Query.Close();
    const auto Day = [](const QDate& Date) {
        return TSQLValue::Date(EncodeDate(Date.year(), Date.month(), Date.day()));
    };
    ExecuteSQL(Query,
               "insert into GuestReservations (GuestCode, ArrivalDate, DepartureDate, RoomID, "
               "RoomNumber, RoomDescription, Rate, NoNights, NoAdults, Gurantee, CustomColor, "
               "RoomTax, RoomTaxCode) values (:code, :arrival, :departure, :roomid, :roomno, "
               ":description, '100', :nights, 1, 'Guaranteed', 'clLime', '13', 'A')",
               {{"code", kBookedGuestCode},
                {"arrival", Day(kBookedArrival)},
                {"departure", Day(kBookedArrival.addDays(kBookedNights))},
                {"roomid", RoomID},
                {"roomno", RoomNo},
                {"description", Description},
                {"nights", kBookedNights}});
    ExecuteSQL(Query,
               "insert into GuestReservations (GuestCode, ArrivalDate, DepartureDate, RoomID, "
               "RoomNumber, RoomDescription, Rate, NoNights, NoAdults, CheckedIn, CheckedOut, "
               "InvNo, InvDate, RoomTotal, Payments, Balance, CustomColor, RoomTax, RoomTaxCode) "
               "values (:code, :arrival, :departure, :roomid, :roomno, :description, '100', 2, "
               "1, 'True', 'True', :invno, :departure, 226, 226, 0, 'clLime', '13', 'A')",
               {{"code", kInvoicedGuestCode},
                {"arrival", Day(QDate(2026, 5, 20))},
                {"departure", Day(QDate(2026, 5, 22))},
                {"roomid", RoomID},
                {"roomno", RoomNo},
                {"description", Description},
                {"invno", kInvoicedNumber}});
}

// ---- The first start -----------------------------------------------------------------------

// A free night of the second room blocked from the sheet; the sheet then goes a year on and
// back to this month, and still draws the stays, the block and the occupancy row.
void Day2_Step1_BlockARoom(TJourney& J) {
    TStringGrid* Sheet = J.Sheet();
    const int Row = RoomRow(J, 1);
    const QString Room = RoomNumber(J, 1);
    ChooseSheetMenuItem(J, Sheet, J.SheetCellPoint(J.SheetColumn(kBlockedNight), Row),
                        QStringLiteral("BlockRoom1"));
    const QString Block = QStringLiteral("BlockedRoom");
    J.Window(Block);
    // The room comes from the list of the rooms free on that night.
    ChooseFreeRoom(J, Block, Room);
    EXPECT_EQ(J.Find<QLineEdit>(Block, QStringLiteral("DBEdit1"))->text(), Room);
    J.Shot(QStringLiteral("Day 2, step 1: blocking the second room"));
    J.Click(Block, QStringLiteral("BitBtn1"));
    J.WaitClosed(Block);
    EXPECT_EQ(J.Select("select RoomNumber, ArrivalDate, Blocked from GuestReservations where "
                       "GuestCode = 'BLOCKED'"),
              (TRows{{Room, kBlockedNight.toString(QStringLiteral("dd/MM/yyyy")),
                      QStringLiteral("True")}}));
    J.WaitUntil([&] { return NightTaken(J, kBlockedNight, Row); },
                QStringLiteral("the blocked night to show on the sheet"));

    // A year on and back: any message box here fails the day.
    J.Click(kMain, QStringLiteral("NextYearButton"));
    J.Settle(200);
    J.Click(kMain, QStringLiteral("ThisMonthButton"));
    J.WaitUntil([&] { return NightTaken(J, kBookedArrival, J.FirstRoomRow()); },
                QStringLiteral("the booked stay to show again after the change of year"));
    EXPECT_TRUE(NightTaken(J, kBlockedNight, Row)) << "the block is not drawn after the year";
    J.Shot(QStringLiteral("Day 2, step 1: the sheet after a year on and back"));
}

// ---- The second start ------------------------------------------------------------------------

// The program starts again over the block and shows the sheet with it.
void Day2_Step2_RestartOverTheBlock(TJourney& J) {
    J.WaitUntil([&] { return NightTaken(J, kBlockedNight, RoomRow(J, 1)); },
                QStringLiteral("the block to show after the restart"));
    EXPECT_TRUE(NightTaken(J, kBookedArrival, J.FirstRoomRow()));
    J.Shot(QStringLiteral("Day 2, step 2: started again over the block"));
}

// The booked stay opened, its invoice page shown, and Cancel: nothing is refused, and a new
// stay is booked by a drag straight after.
void Day2_Step3_CancelAfterTheInvoicePage(TJourney& J) {
    OpenBookedStayOnItsInvoice(J);
    J.Shot(QStringLiteral("Day 2, step 3: the invoice page of the booked stay"));
    J.Click(kDialog, QStringLiteral("BitBtn2"));
    J.WaitClosed(kDialog);
    // Nothing of the dialog's work is left half done: the room line Cancel took back is gone
    // from the file, as another connection reads it.
    EXPECT_EQ(J.Value("select count(*) from RoomInvoice where ReservationID = :id",
                      {{"id", BookedStayID(J).toInt()}}),
              QStringLiteral("0"));

    // A new stay by a drag over two free nights of the third room.
    const int NewRow = RoomRow(J, 2);
    const QDate From{2026, 6, 12};
    J.Drag(J.Sheet()->viewport(), J.SheetCellPoint(J.SheetColumn(From), NewRow),
           J.SheetCellPoint(J.SheetColumn(From.addDays(1)), NewRow));
    J.Window(kDialog);
    J.Click(kDialog, QStringLiteral("SpeedButton6"));
    J.Click(QStringLiteral("FindGuestOnReservation"), QStringLiteral("ButtonNewGuest"));
    J.WaitClosed(QStringLiteral("FindGuestOnReservation"));
    const QString Card = QStringLiteral("NewGuestForm");
    const QString Code = J.Find<QLineEdit>(Card, QStringLiteral("DBEditGuestCode"))->text();
    J.Type(J.Find(Card, QStringLiteral("DBEditFirstName")), QStringLiteral("Γιώργος"));
    J.Type(J.Find(Card, QStringLiteral("DBEditLastName")), QStringLiteral("Δημητρίου"));
    J.Click(Card, QStringLiteral("BitBtn1"));
    J.WaitClosed(Card);
    auto* Guarantees = J.Find<TColorListBox>(kDialog, QStringLiteral("ColorListBox1"));
    J.Click(Guarantees->viewport(), Guarantees->visualItemRect(Guarantees->item(0)).center());
    J.Shot(QStringLiteral("Day 2, step 3: a new stay booked after the Cancel"));
    J.Click(kDialog, QStringLiteral("BitBtn1"));
    J.WaitClosed(kDialog);
    EXPECT_EQ(J.Value("select count(*) from GuestReservations where GuestCode = :code and "
                      "RoomNumber = :room",
                      {{"code", Code}, {"room", RoomNumber(J, 2)}}),
              QStringLiteral("1"));
    J.WaitUntil([&] { return NightTaken(J, From, NewRow); },
                QStringLiteral("the new stay to show on the sheet"));
}

// A 10 % discount on the booked stay's room line: the totals follow the lines at once; the stay
// then moves to the fourth room, its room line with it, and the printed invoice shows the new
// room, the discount and each tax.
void Day2_Step4_DiscountMoveAndInvoice(TJourney& J) {
    const int Row = J.FirstRoomRow();
    OpenBookedStayOnItsInvoice(J);
    auto Box = [&J](const char* Name) {
        return J.Find<QLineEdit>(kDialog, QString::fromLatin1(Name))->text();
    };
    EXPECT_EQ(Box("Edit4"), QStringLiteral("339,00"));
    J.Click(kDialog, QStringLiteral("AdvToolBarButton1"));
    const QString Discount = QStringLiteral("DiscountForm");
    auto* Percent = J.Find<TSpinEdit>(Discount, QStringLiteral("AdvSmoothSpinner1"));
    Percent->SetValue(10);
    J.Shot(QStringLiteral("Day 2, step 4: a 10 % discount on the room"));
    J.Click(Discount, QStringLiteral("BitBtn1"));
    J.WaitClosed(Discount);
    // 300,00 less 10 % is 270,00, and its 13 % tax 35,10.
    J.WaitUntil([&] { return Box("Edit4") == QStringLiteral("305,10"); },
                QStringLiteral("the total to follow the discount (it reads %1)").arg(Box("Edit4")));
    EXPECT_EQ(Box("Edit6"), QStringLiteral("305,10"));
    J.Shot(QStringLiteral("Day 2, step 4: the totals after the discount"));
    J.Click(kDialog, QStringLiteral("BitBtn1"));
    J.WaitClosed(kDialog);
    // Saving a stay that begins today goes on to its check-in: the guest has come.
    const QString CheckIn = QStringLiteral("Guest_Checkin_out");
    J.Window(CheckIn);
    J.Click(CheckIn, QStringLiteral("BitBtn2"));
    J.WaitClosed(CheckIn);

    // "Change Room" to the fourth room.
    const QString NewRoom = RoomNumber(J, 3);
    ChooseSheetMenuItem(J, J.Sheet(), J.SheetCellPoint(J.SheetColumn(kBookedArrival), Row),
                        QStringLiteral("ChangeRoom1"));
    const QString Move = QStringLiteral("ChangeRoom");
    J.Window(Move);
    ChooseFreeRoom(J, Move, NewRoom);
    J.Shot(QStringLiteral("Day 2, step 4: the stay moving to another room"));
    J.Click(Move, QStringLiteral("BitBtn1"));
    J.WaitClosed(Move);
    const QString ID = BookedStayID(J);
    EXPECT_EQ(
        J.Value("select RoomNumber from GuestReservations where ID = :id", {{"id", ID.toInt()}}),
        NewRoom);
    EXPECT_EQ(J.Value("select count(*) from RoomInvoice where ReservationID = :id and "
                      "Description = :d",
                      {{"id", ID.toInt()}, {"d", QStringLiteral("Room: ") + NewRoom}}),
              QStringLiteral("1"))
        << "the room line does not follow the room";
    J.WaitUntil([&] { return NightTaken(J, kBookedArrival, RoomRow(J, 3)); },
                QStringLiteral("the moved stay to show in its new room"));
    // The sheet's selection lies over the night clicked: it goes elsewhere before the old room
    // is looked at.
    J.Click(J.Sheet()->viewport(), J.SheetCellPoint(J.SheetColumn(kBlockedNight), RoomRow(J, 6)));
    J.WaitUntil([&] { return !NightTaken(J, kBookedArrival, Row); },
                QStringLiteral("the old room to show the stay's nights free"));

    // The invoice printed into a PDF file.
    J.DoubleClick(J.Sheet()->viewport(),
                  J.SheetCellPoint(J.SheetColumn(kBookedArrival), RoomRow(J, 3)));
    J.Window(kDialog);
    ClickDialogTab(J, QStringLiteral("Invoice"));
    const QString Pdf = J.Root() + QStringLiteral("/invoice-second-day.pdf");
    J.Dialogs().SetPrintToPdf(Pdf);
    J.Answer(
        QStringLiteral("Create Invoice now?"), QStringLiteral("Yes"),
        [&] { J.Click(kDialog, QStringLiteral("AdvGlowButton4")); },
        QStringLiteral("Day 2, step 4: Create Invoice now?"));
    J.WaitUntil([&] { return QFile::exists(Pdf); }, QStringLiteral("the invoice's PDF file"));
    // The number goes on from the highest given, 0007.
    EXPECT_EQ(J.Value("select InvNo from GuestReservations where ID = :id", {{"id", ID.toInt()}}),
              QStringLiteral("0008"));
    const QString Text = PdfText(Pdf);
    for (const QString& Part :
         {QStringLiteral("Room: ") + NewRoom, QStringLiteral("270,00"), QStringLiteral("35,10"),
          QStringLiteral("305,10"), QStringLiteral("13")})
        EXPECT_TRUE(Text.contains(Part)) << "the invoice lacks \"" << Part.toStdString() << "\":\n"
                                         << Text.toStdString();
    J.Shot(QStringLiteral("Day 2, step 4: the invoice printed"));
    J.Click(kDialog, QStringLiteral("BitBtn1"));
    J.WaitClosed(kDialog);
}

// The guest of an invoiced stay cannot be deleted: the stay and its number stay.
void Day2_Step5_InvoicedGuestKept(TJourney& J) {
    ClickPagerTab(J, kMain, QStringLiteral("Customers"));
    auto* Customers = J.Find<TDBGrid>(kMain, QStringLiteral("DBAdvGridCustomers"));
    int Found = -1;
    J.WaitUntil(
        [&] {
            for (int R = 1; R < Customers->RowCount(); ++R)
                for (int C = 0; C < Customers->ColCount(); ++C)
                    if (Customers->Cell(C, R) == kInvoicedLastName) Found = R;
            return Found > 0;
        },
        QStringLiteral("the invoiced guest in the customers list"));
    J.Click(Customers->viewport(), Customers->CellRect(1, Found).center());
    J.ExpectMessage(kInvoicedLastName, QStringLiteral("Yes"),
                    QStringLiteral("Day 2, step 5: deleting the invoiced guest"));
    J.ExpectMessage(QStringLiteral("invoiced reservations"), QStringLiteral("OK"),
                    QStringLiteral("Day 2, step 5: the invoiced guest is kept"));
    J.Click(kMain, QStringLiteral("CustomersDeleteButton"));
    J.WaitMessagesAnswered();
    ClickPagerTab(J, kMain, QStringLiteral("Booking Sheet"));
    EXPECT_EQ(J.Value("select count(*) from GuestReservations where InvNo = :no",
                      {{"no", kInvoicedNumber}}),
              QStringLiteral("1"));
    EXPECT_EQ(J.Value("select count(*) from GuestDetails where GuestCode = :code",
                      {{"code", kInvoicedGuestCode}}),
              QStringLiteral("1"));
}

// A user without a password is never stored: Insert, a name, Save refused; the editor closed
// with Esc; "Save and Close" stores nobody.
void Day2_Step6_UserWithoutPassword(TJourney& J) {
    const QString Settings = QStringLiteral("Settings");
    const QString Editor = QStringLiteral("Settings_EditForm");
    J.ChooseMenuItem(J.Find(kMain, QStringLiteral("SettingsButton")),
                     QStringLiteral("UsersandSecurity1"));
    J.Window(Settings);
    J.Click(Settings, QStringLiteral("UsersInsert"));
    J.Type(J.Find(Editor, QStringLiteral("DBEditUserName")), QStringLiteral("nopassword"));
    J.Type(J.Find(Editor, QStringLiteral("EditNewPassword")), QStringLiteral("one"));
    J.Type(J.Find(Editor, QStringLiteral("EditNewPasswordAgain")), QStringLiteral("two"));
    J.ExpectMessage(QStringLiteral("assword"), QStringLiteral("OK"),
                    QStringLiteral("Day 2, step 6: two different passwords refused"));
    J.Click(Editor, QStringLiteral("SaveButton"));
    J.WaitMessagesAnswered();
    J.Key(J.Window(Editor), Qt::Key_Escape);
    J.WaitClosed(Editor);
    J.Click(Settings, QStringLiteral("Button19"));
    J.WaitClosed(Settings);
    EXPECT_EQ(J.Value("select count(*) from Settings_Users where UserName = 'nopassword'"),
              QStringLiteral("0"));
    J.Shot(QStringLiteral("Day 2, step 6: no user without a password"));
}

}  // namespace quorvane::e2e
