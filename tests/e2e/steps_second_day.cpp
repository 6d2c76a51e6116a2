// The second day at the front desk walks what receptionists ran into in their first weeks: a
// blocked room over a change of year and a restart, the reservation dialog's Cancel after its
// invoice page, a discount and a room move on the invoice's totals and print, a guest whose stay
// is invoiced, a user without a password, the guests' CSV file with Greek names, and a stay split
// into a second room, then checked out with the rooms' status.

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include "engine/components/query.h"
#include "journey_actions.h"
#include "journey_steps.h"
#include "platform/formats/formats.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"
#include "platform/ui/resources.h"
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
// The group: its head in the second room (a double), its members in the fourth (a triple)
// and the first (a single), over three nights two weeks on, each room type at its own rate.
const QString kGroupHeadCode = QStringLiteral("D2-003");
const QString kGroupHeadLastName = QStringLiteral("Μαρκόπουλος");
const QString kGroupMemberCode = QStringLiteral("D2-004");
const QString kGroupMemberLastName = QStringLiteral("Schmidt");
const QString kGroupSecondMemberCode = QStringLiteral("D2-005");
const QString kGroupSecondMemberLastName = QStringLiteral("Ξανθόπουλος");
const QDate kGroupArrival{2026, 6, 15};
constexpr int kGroupNights = 3;
constexpr int kHeadPlace = 1, kMemberPlace = 3, kSecondMemberPlace = 0;
constexpr double kHeadTypeRate = 120, kMemberTypeRate = 150, kSecondMemberTypeRate = 100;
// A guest without stays whose card goes out to a CSV file and comes back from it.
const QString kCsvGuestCode = QStringLiteral("D2-006");
const QString kCsvFirstName = QStringLiteral("Δέσποινα");
const QString kCsvLastName = QStringLiteral("Χατζηδάκη");
// A guest checked in two nights ago in the eighth room, who leaves today: the stay is split into
// the ninth room from its second night, then checked out.
const QString kSplitGuestCode = QStringLiteral("D2-007");
const QString kSplitLastName = QStringLiteral("Κωνσταντίνου");
const QDate kSplitArrival = kJourneyDay.addDays(-2);
constexpr int kSplitFirstPlace = 7, kSplitSecondPlace = 8;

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

// Whether a night of a room shows other than the same weekday a week on (or Weeks weeks on,
// back when negative), which is free.
bool NightTaken(TJourney& J, const QDate& Night, int Row, int Weeks = 1) {
    const QColor Free = J.SheetPixel(J.SheetColumn(Night.addDays(7 * Weeks)), Row);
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

// Chooses Room in the list of free rooms shown by a double click; the list closes.
void PickFreeRoom(TJourney& J, const QString& Room) {
    auto* Free =
        J.Find<TStringGrid>(QStringLiteral("AvailableRooms"), QStringLiteral("AdvStringGrid6"));
    int Row = -1;
    for (int R = Free->FixedRows(); R < Free->RowCount() && Row < 0; ++R)
        if (Free->Cell(0, R) == Room) Row = R;
    J.Require(Row >= 0, QStringLiteral("The room %1 is not offered as free").arg(Room));
    J.DoubleClick(Free->viewport(), Free->CellRect(0, Row).center());
    J.WaitClosed(QStringLiteral("AvailableRooms"));
}

// Opens the list of free rooms from a window's "▼" button and chooses Room there.
void ChooseFreeRoom(TJourney& J, const QString& FormName, const QString& Room) {
    J.Click(FormName, QStringLiteral("SpeedButton1"));
    PickFreeRoom(J, Room);
}

// In the reservation dialog's guest search: types the guest's last name, waits until the
// guest alone is listed and chooses it with "Select"; the search closes.
void ChooseGuestInSearch(TJourney& J, const QString& LastName) {
    const QString Search = QStringLiteral("FindGuestOnReservation");
    J.Type(J.Find(Search, QStringLiteral("AdvEdit1")), LastName);
    auto* Found = J.Find<TDBGrid>(Search, QStringLiteral("DBAdvGrid1"));
    J.WaitUntil(
        [&] {
            if (Found->RowCount() != Found->FixedRows() + 1) return false;
            for (int C = 0; C < Found->ColCount(); ++C)
                if (Found->Cell(C, Found->FixedRows()) == LastName) return true;
            return false;
        },
        QStringLiteral("the guest search to list %1 alone").arg(LastName));
    J.Click(Search, QStringLiteral("ButtonSelect"));
    J.WaitClosed(Search);
}

// A rate as the program stores or shows it ("150,00", "150") as a number.
double RateNumber(QString Text) {
    Text.remove(QStringLiteral("€"));
    return Text.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

// The row of the customers list that shows Text in one of its cells (-1 when none does).
int CustomersRow(TDBGrid& Customers, const QString& Text) {
    for (int R = Customers.FixedRows(); R < Customers.RowCount(); ++R)
        for (int C = 0; C < Customers.ColCount(); ++C)
            if (Customers.Cell(C, R) == Text) return R;
    return -1;
}

}  // namespace

// Writes the second day's guests and the booked and invoiced stays into the fixture.
void SecondDayFixture(TSKNQuery& Query) {
    const auto Day = [](const QDate& Date) {
        return TSQLValue::Date(EncodeDate(Date.year(), Date.month(), Date.day()));
    };
    for (const auto& [Code, First, Last] :
         {std::tuple{kBookedGuestCode, kBookedFirstName, kBookedLastName},
          std::tuple{kInvoicedGuestCode, kInvoicedFirstName, kInvoicedLastName},
          std::tuple{kGroupHeadCode, QStringLiteral("Γιώργος"), kGroupHeadLastName},
          std::tuple{kGroupMemberCode, QStringLiteral("Anna"), kGroupMemberLastName},
          std::tuple{kGroupSecondMemberCode, QStringLiteral("Σταύρος"), kGroupSecondMemberLastName},
          std::tuple{kCsvGuestCode, kCsvFirstName, kCsvLastName},
          std::tuple{kSplitGuestCode, QStringLiteral("Μαρία"), kSplitLastName}})
        ExecuteSQL(Query,
                   "insert into GuestDetails (GuestCode, FirstName, LastName, Country) values "
                   "(:code, :first, :last, 'GREECE')",
                   {{"code", Code}, {"first", First}, {"last", Last}});
    // The group's nights: each room type of the group at a rate of its own.
    OpenSQL(Query, "select [TYPE] from Settings_Rooms order by SortNo");
    std::vector<std::string> Types;
    for (Query.First(); !Query.Eof(); Query.Next()) Types.push_back(Query.Fields()[0]->AsString());
    Query.Close();
    for (const auto& [Place, Rate] :
         {std::pair{kHeadPlace, kHeadTypeRate}, std::pair{kMemberPlace, kMemberTypeRate},
          std::pair{kSecondMemberPlace, kSecondMemberTypeRate}})
        ExecuteSQL(Query,
                   "update Settings_DailyRoomRates set [" + Types.at(Place) +
                       "] = :rate where Date1 >= :first and Date1 < :last",
                   {{"rate", QString::number(Rate)},
                    {"first", Day(kGroupArrival)},
                    {"last", Day(kGroupArrival.addDays(kGroupNights))}});
    OpenSQL(Query, "select ID, RoomNo, Description from Settings_Rooms order by SortNo");
    const std::string RoomID = Query.Fields()[0]->AsString();
    const std::string RoomNo = Query.Fields()[1]->AsString();
    const std::string Description = Query.Fields()[2]->AsString();
    Query.Close();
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
    // The stay to split, checked in and paid up, both its rooms clean.
    OpenSQL(Query, "select ID, RoomNo, Description from Settings_Rooms order by SortNo");
    Query.MoveBy(kSplitFirstPlace);
    const std::string SplitRoomID = Query.Fields()[0]->AsString();
    const std::string SplitRoomNo = Query.Fields()[1]->AsString();
    const std::string SplitDescription = Query.Fields()[2]->AsString();
    Query.Close();
    ExecuteSQL(Query,
               "insert into GuestReservations (GuestCode, ArrivalDate, DepartureDate, RoomID, "
               "RoomNumber, RoomDescription, Rate, NoNights, NoAdults, Gurantee, CustomColor, "
               "RoomTax, RoomTaxCode, CheckedIn, Balance) values (:code, :arrival, :departure, "
               ":roomid, :roomno, :description, '100', 2, 1, 'Guaranteed', 'clLime', '13', 'A', "
               "'True', 0)",
               {{"code", kSplitGuestCode},
                {"arrival", Day(kSplitArrival)},
                {"departure", Day(kJourneyDay)},
                {"roomid", SplitRoomID},
                {"roomno", SplitRoomNo},
                {"description", SplitDescription}});
    ExecuteSQL(Query,
               "update Settings_Rooms set RoomStatus = 'clean' where SortNo = :first or SortNo = "
               ":second",
               {{"first", kSplitFirstPlace + 1}, {"second", kSplitSecondPlace + 1}});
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
    // The guest is kept, and said so before any warning would ask to delete it.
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

// A group over three room types, made as a receptionist makes it: a drag over the head's double
// room, its guest found by name, saved; the stay opened again and, on its Group page, each
// member guest found by name and given a free room. Each member room is priced at its own type's
// rate, not the head's, and the sheet shows the three rooms.
void Day2_Step7_GroupOfRoomTypes(TJourney& J) {
    const int HeadRow = RoomRow(J, kHeadPlace);
    const int First = J.SheetColumn(kGroupArrival);
    J.Drag(J.Sheet()->viewport(), J.SheetCellPoint(First, HeadRow),
           J.SheetCellPoint(First + kGroupNights - 1, HeadRow));
    J.Window(kDialog);
    J.Click(kDialog, QStringLiteral("SpeedButton6"));
    ChooseGuestInSearch(J, kGroupHeadLastName);
    EXPECT_EQ(J.Find<QLineEdit>(kDialog, QStringLiteral("DBEdit1"))->text(), kGroupHeadCode);
    auto* Guarantees = J.Find<TColorListBox>(kDialog, QStringLiteral("ColorListBox1"));
    J.Click(Guarantees->viewport(), Guarantees->visualItemRect(Guarantees->item(0)).center());
    // A new stay has no Group page: the head is saved, then opened again from the sheet.
    J.Click(kDialog, QStringLiteral("BitBtn1"));
    J.WaitClosed(kDialog);
    J.WaitUntil([&] { return NightTaken(J, kGroupArrival, HeadRow, -1); },
                QStringLiteral("the group's head on the sheet"));
    J.DoubleClick(J.Sheet()->viewport(), J.SheetCellPoint(First, HeadRow));
    J.Window(kDialog);
    ClickDialogTab(J, QStringLiteral("Group"));
    const struct {
        QString Code, LastName;
        int Place;
        double Rate;
    } Members[] = {{kGroupMemberCode, kGroupMemberLastName, kMemberPlace, kMemberTypeRate},
                   {kGroupSecondMemberCode, kGroupSecondMemberLastName, kSecondMemberPlace,
                    kSecondMemberTypeRate}};
    for (const auto& Member : Members) {
        J.Click(kDialog, QStringLiteral("AdvGlowButton7"));
        ChooseGuestInSearch(J, Member.LastName);
        PickFreeRoom(J, RoomNumber(J, Member.Place));
    }
    // The grid shows each member in its room, at its room type's rate.
    auto* Grid = J.Find<TStringGrid>(kDialog, QStringLiteral("AdvStringGrid1"));
    for (const auto& Member : Members) {
        int Row = -1;
        for (int R = Grid->FixedRows(); R < Grid->RowCount(); ++R)
            if (Grid->Cell(0, R) == Member.Code) Row = R;
        J.Require(Row >= 0, QStringLiteral("The group grid lacks %1").arg(Member.LastName));
        EXPECT_EQ(Grid->Cell(3, Row), RoomNumber(J, Member.Place));
        EXPECT_DOUBLE_EQ(RateNumber(Grid->Cell(8, Row)), Member.Rate)
            << Grid->Cell(8, Row).toStdString();
    }
    J.Shot(QStringLiteral("Day 2, step 7: a group over three room types"));
    J.Click(kDialog, QStringLiteral("BitBtn1"));
    J.WaitClosed(kDialog);

    // The head and its members are stored, each room at its own rate, with its own room line.
    const QString HeadID = J.Value("select ID from GuestReservations where GuestCode = :code",
                                   {{"code", kGroupHeadCode}});
    J.Require(!HeadID.isEmpty(), QStringLiteral("The group's head was not stored"));
    const TRows Head =
        J.Select("select RoomNumber, Rate, IsGroup from GuestReservations where ID = :id",
                 {{"id", HeadID.toInt()}});
    ASSERT_EQ(Head.size(), 1u);
    EXPECT_EQ(Head[0][0], RoomNumber(J, kHeadPlace));
    EXPECT_DOUBLE_EQ(RateNumber(Head[0][1]), kHeadTypeRate) << Head[0][1].toStdString();
    EXPECT_EQ(Head[0][2], QStringLiteral("True"));
    for (const auto& Member : Members) {
        const QString Room = RoomNumber(J, Member.Place);
        const TRows Stay = J.Select(
            "select RoomNumber, Rate, ArrivalDate, DepartureDate from GuestReservations where "
            "GroupID = :id and GuestCode = :code and Cancelled = 'False'",
            {{"id", HeadID.toInt()}, {"code", Member.Code}});
        ASSERT_EQ(Stay.size(), 1u) << Member.LastName.toStdString();
        EXPECT_EQ(Stay[0][0], Room);
        EXPECT_DOUBLE_EQ(RateNumber(Stay[0][1]), Member.Rate) << Stay[0][1].toStdString();
        EXPECT_EQ(Stay[0][2], QStringLiteral("15/06/2026"));
        EXPECT_EQ(Stay[0][3], QStringLiteral("18/06/2026"));
        const TRows Line = J.Select(
            "select NetPrice_Item, Qty from RoomInvoice where RoomNo = :room and Description = "
            ":description",
            {{"room", Room}, {"description", QStringLiteral("GROUP Room: ") + Room}});
        ASSERT_EQ(Line.size(), 1u) << Room.toStdString();
        EXPECT_DOUBLE_EQ(RateNumber(Line[0][0]), Member.Rate) << Line[0][0].toStdString();
        EXPECT_EQ(Line[0][1].toInt(), kGroupNights);
    }
    for (const int Place : {kHeadPlace, kMemberPlace, kSecondMemberPlace})
        J.WaitUntil([&] { return NightTaken(J, kGroupArrival, RoomRow(J, Place), -1); },
                    QStringLiteral("the group's room %1 on the sheet").arg(RoomNumber(J, Place)));
    J.Shot(QStringLiteral("Day 2, step 7: the group on the sheet"));
}

// The guests go out to a CSV file from the database manager and come back from it with their
// Greek names: a guest deleted after the export is stored again by the import, and the guests
// still stored are skipped and counted.
void Day2_Step8_GreekNamesThroughCsv(TJourney& J) {
    const QString Manager = QStringLiteral("DatabaseManager");
    const QString FileName = J.WorkFolder() + QStringLiteral("/Customers.csv");
    const auto OpenImportExport = [&] {
        J.ChooseMenuItem(J.Find(kMain, QStringLiteral("ActionButton")),
                         QStringLiteral("DatabaseManager1"));
        J.Window(Manager);
        J.Click(Manager, QStringLiteral("ImportExportButton"));
    };
    OpenImportExport();
    J.Dialogs().AnswerFile(FileName);
    J.Click(Manager, QStringLiteral("ExportCustomersButton"));
    J.WaitUntil([&] { return QFile::exists(FileName); }, QStringLiteral("the CSV file"));
    QFile File(FileName);
    J.Require(File.open(QIODevice::ReadOnly), QStringLiteral("The CSV file cannot be read"));
    const QByteArray Bytes = File.readAll();
    File.close();
    // Greek letters are beyond the ANSI code page: the file is UTF-8 with its signature.
    EXPECT_TRUE(Bytes.startsWith("\xEF\xBB\xBF"));
    const QString Text = QString::fromUtf8(Bytes.mid(3));
    for (const QString& Name :
         {kCsvFirstName, kCsvLastName, kGroupHeadLastName, kBookedLastName, kGroupMemberLastName})
        EXPECT_TRUE(Text.contains(QLatin1Char('"') + Name + QLatin1Char('"')))
            << Name.toStdString();
    const int Guests = J.Value("select count(*) from GuestDetails").toInt();
    EXPECT_EQ(Text.count(QStringLiteral("\r\n")), Guests);
    J.Shot(QStringLiteral("Day 2, step 8: the guests exported"));
    J.Window(Manager)->close();
    J.WaitClosed(Manager);

    // The guest without stays is deleted from the customers list.
    ClickPagerTab(J, kMain, QStringLiteral("Customers"));
    auto* Customers = J.Find<TDBGrid>(kMain, QStringLiteral("DBAdvGridCustomers"));
    J.WaitUntil([&] { return CustomersRow(*Customers, kCsvLastName) > 0; },
                QStringLiteral("the guest in the customers list"));
    J.Click(Customers->viewport(),
            Customers->CellRect(1, CustomersRow(*Customers, kCsvLastName)).center());
    J.ExpectMessage(kCsvLastName, QStringLiteral("Yes"),
                    QStringLiteral("Day 2, step 8: deleting the guest"));
    J.Click(kMain, QStringLiteral("CustomersDeleteButton"));
    J.WaitMessagesAnswered();
    EXPECT_EQ(J.Value("select count(*) from GuestDetails where GuestCode = :code",
                      {{"code", kCsvGuestCode}}),
              QStringLiteral("0"));

    // The import stores the deleted guest again, with its Greek names, and skips the others.
    OpenImportExport();
    J.Dialogs().AnswerFile(FileName);
    J.ExpectMessage(QStringLiteral("1 rows were imported; %1 rows that were already stored "
                                   "were skipped.")
                        .arg(Guests - 1),
                    QStringLiteral("OK"), QStringLiteral("Day 2, step 8: the guests imported"));
    J.Click(Manager, QStringLiteral("ImportCustomersButton"));
    J.WaitMessagesAnswered();
    J.Window(Manager)->close();
    J.WaitClosed(Manager);
    EXPECT_EQ(J.Select("select FirstName, LastName from GuestDetails where GuestCode = :code",
                       {{"code", kCsvGuestCode}}),
              (TRows{{kCsvFirstName, kCsvLastName}}));
    EXPECT_EQ(J.Value("select count(*) from GuestDetails").toInt(), Guests);
    ClickPagerTab(J, kMain, QStringLiteral("Booking Sheet"));
    ClickPagerTab(J, kMain, QStringLiteral("Customers"));
    J.WaitUntil([&] { return CustomersRow(*Customers, kCsvLastName) > 0; },
                QStringLiteral("the imported guest in the customers list"));
    J.Shot(QStringLiteral("Day 2, step 8: the guest back in the customers list"));
    ClickPagerTab(J, kMain, QStringLiteral("Booking Sheet"));
}

// A guest checked in two nights ago moves to another room for the second night (Split Room
// from the sheet, the ninth room picked from the free rooms), then leaves today: the check-out
// marks the room left, the second one, dirty; the first room, left yesterday, stays clean.
void Day2_Step9_SplitThenCheckOut(TJourney& J) {
    const int FirstRow = RoomRow(J, kSplitFirstPlace);
    const int SecondRow = RoomRow(J, kSplitSecondPlace);
    const QString SecondRoom = RoomNumber(J, kSplitSecondPlace);
    const int Arrival = J.SheetColumn(kSplitArrival);
    J.Sheet()->ScrollInView(Arrival, FirstRow);
    J.Settle();
    ChooseSheetMenuItem(J, J.Sheet(), J.SheetCellPoint(Arrival, FirstRow),
                        QStringLiteral("SplitRoom1"));
    const QString Split = QStringLiteral("SplittRoom");
    J.Window(Split);
    // The split date offered is the stay's second night.
    ChooseFreeRoom(J, Split, SecondRoom);
    J.Shot(QStringLiteral("Day 2, step 9: the stay split into another room"));
    J.Click(Split, QStringLiteral("BitBtn1"));
    J.WaitClosed(Split);
    const QString ID = J.Value("select ID from GuestReservations where GuestCode = :code",
                               {{"code", kSplitGuestCode}});
    J.Require(!ID.isEmpty(), QStringLiteral("The stay to split is not stored"));
    EXPECT_EQ(J.Select("select Splitted, SplittedFrom, RoomNumber from GuestReservations where "
                       "ID = :id",
                       {{"id", ID.toInt()}}),
              (TRows{{QStringLiteral("True"), kSplitArrival.addDays(1).toString("dd/MM/yyyy"),
                      RoomNumber(J, kSplitFirstPlace)}}));
    J.WaitUntil([&] { return NightTaken(J, kSplitArrival.addDays(1), SecondRow); },
                QStringLiteral("the second night in the second room on the sheet"));

    // The check-out, from the second room's night.
    ChooseSheetMenuItem(J, J.Sheet(), J.SheetCellPoint(Arrival + 1, SecondRow),
                        QStringLiteral("GuestCheckOut1"));
    const QString CheckOut = QStringLiteral("Guest_Checkin_out");
    J.Window(CheckOut);
    // The balance is 0: the check-out asks nothing (any message box fails the day).
    J.Click(CheckOut, QStringLiteral("BitBtn2"));
    J.WaitClosed(CheckOut);
    EXPECT_EQ(
        J.Value("select CheckedOut from GuestReservations where ID = :id", {{"id", ID.toInt()}}),
        QStringLiteral("True"));
    const auto Status = [&J](int Place) {
        return J.Value("select RoomStatus from Settings_Rooms where RoomNo = :room",
                       {{"room", RoomNumber(J, Place)}});
    };
    EXPECT_EQ(Status(kSplitSecondPlace), QStringLiteral("dirty")) << "the room the guest left";
    EXPECT_EQ(Status(kSplitFirstPlace), QStringLiteral("clean")) << "the room left yesterday";
    const auto Shows = [&J](int Row, const char* Picture) {
        return J.Sheet()->Picture(2, Row).toImage() ==
               NamedPicture(QString::fromLatin1(Picture)).toImage();
    };
    EXPECT_TRUE(Shows(SecondRow, "dirty"));
    EXPECT_TRUE(Shows(FirstRow, "clean"));
    J.Shot(QStringLiteral("Day 2, step 9: checked out, the room left dirty"));
}

// The group's whole bill paid on its head: the head's invoice page shows it paid, and on the
// Arrivals page of the group's day, chosen in the picker's calendar, the head's row shows the
// whole bill with nothing owed and its members, whose rooms are on that bill, owe nothing.
void Day2_Step10_GroupPaidOnItsHead(TJourney& J) {
    const int HeadRow = RoomRow(J, kHeadPlace);
    J.DoubleClick(J.Sheet()->viewport(), J.SheetCellPoint(J.SheetColumn(kGroupArrival), HeadRow));
    J.Window(kDialog);
    ClickDialogTab(J, QStringLiteral("Invoice"));
    auto Box = [&J](const char* Name) {
        return J.Find<QLineEdit>(kDialog, QString::fromLatin1(Name))->text();
    };
    const QString Bill = Box("Edit4");
    // The head's room and both members' rooms, each at its own type's rate.
    EXPECT_GE(RateNumber(Bill),
              (kHeadTypeRate + kMemberTypeRate + kSecondMemberTypeRate) * kGroupNights)
        << Bill.toStdString();
    EXPECT_EQ(Box("Edit6"), Bill);
    J.Click(kDialog, QStringLiteral("AdvGlowButton2"));
    const QString PaymentWindow = QStringLiteral("Payment");
    J.Window(PaymentWindow);
    auto* Percent = J.Find<TSpinEdit>(PaymentWindow, QStringLiteral("AdvSpinEdit1"));
    if (Percent->Value() != 100) J.Type(Percent, QStringLiteral("100"), true);
    EXPECT_DOUBLE_EQ(J.Find<TFloatSpinEdit>(PaymentWindow, QStringLiteral("AdvEdit1"))->Value(),
                     RateNumber(Bill));
    ClickGridRow(J, *J.Find<TStringGrid>(PaymentWindow, QStringLiteral("AdvStringGrid1")), 0,
                 kPaymentType);
    J.Click(PaymentWindow, QStringLiteral("BitBtn1"));
    J.WaitClosed(PaymentWindow);
    J.WaitUntil([&] { return Box("Edit6") == QStringLiteral("0,00"); },
                QStringLiteral("the group's bill paid on the invoice page"));
    EXPECT_EQ(Box("Edit5"), Bill);
    J.Shot(QStringLiteral("Day 2, step 10: the group's bill paid on its head"));
    J.Click(kDialog, QStringLiteral("BitBtn1"));
    J.WaitClosed(kDialog);

    ClickPagerTab(J, kMain, QStringLiteral("Arrivals"));
    auto* Picker = J.Find<TDatePicker>(kMain, QStringLiteral("PlannerDatePicker1"));
    J.Click(Picker, Picker->DropDownButtonRect().center());
    QCalendarWidget* Calendar = Picker->calendarWidget();
    J.WaitUntil([&] { return Calendar->isVisible(); },
                QStringLiteral("the Arrivals picker's calendar"));
    J.Require(Calendar->yearShown() == kGroupArrival.year() &&
                  Calendar->monthShown() == kGroupArrival.month(),
              QStringLiteral("The calendar does not show the group's month"));
    auto* Days = Calendar->findChild<QTableView*>();
    J.Require(Days != nullptr, QStringLiteral("The calendar has no days"));
    // The day's cell: past the week numbers and the days' names, when the calendar shows them.
    // (A month's 15th is the only 15 its six weeks show.)
    const int FirstRow =
        Calendar->horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader ? 0 : 1;
    const int FirstCol =
        Calendar->verticalHeaderFormat() == QCalendarWidget::NoVerticalHeader ? 0 : 1;
    QModelIndex Day;
    for (int Row = FirstRow; Row < Days->model()->rowCount(); ++Row)
        for (int Col = FirstCol; Col < Days->model()->columnCount(); ++Col) {
            const QModelIndex Cell = Days->model()->index(Row, Col);
            if (Cell.data().toInt() == kGroupArrival.day()) Day = Cell;
        }
    J.Require(Day.isValid(), QStringLiteral("The calendar lacks the group's day"));
    J.Click(Days->viewport(), Days->visualRect(Day).center());
    auto* Arrivals = J.Find<TStringGrid>(kMain, QStringLiteral("AdvStringGridArrivals"));
    auto RowOf = [&](const QString& Code) {
        for (int Row = Arrivals->FixedRows(); Row < Arrivals->RowCount(); ++Row)
            if (Arrivals->Cell(1, Row) == Code) return Row;
        return -1;
    };
    J.WaitUntil([&] { return RowOf(kGroupHeadCode) > 0; },
                QStringLiteral("the group's head on the Arrivals page"));
    const int Head = RowOf(kGroupHeadCode);
    EXPECT_EQ(Arrivals->Cell(9, Head), Bill);
    EXPECT_EQ(Arrivals->Cell(10, Head), QStringLiteral("0,00"));
    for (const QString& Member : {kGroupMemberCode, kGroupSecondMemberCode}) {
        const int Row = RowOf(Member);
        ASSERT_GT(Row, 0) << Member.toStdString();
        EXPECT_EQ(Arrivals->Cell(10, Row), QStringLiteral("0,00")) << Member.toStdString();
    }
    J.Shot(QStringLiteral("Day 2, step 10: the group's day on the Arrivals page"));
    ClickPagerTab(J, kMain, QStringLiteral("Booking Sheet"));
}

}  // namespace quorvane::e2e
