// The day's stay: the guest is checked in, the stay's invoice page gets its room line, an extra
// and the payment of the whole balance, and the invoice is printed to a PDF file and the stay
// saved.

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include "app/hotel/hotel_state.h"
#include "journey_actions.h"
#include "journey_steps.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/format.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "platform/ui/window.h"
#include "tests/support/pdf_tools.h"

namespace quorvane::e2e {

namespace {

const QString kDialog = QStringLiteral("NewReservation");
const QString kCheckInWindow = QStringLiteral("Guest_Checkin_out");

// The stay's row and its first night's column on the sheet.
int StayRow(TJourney& J) { return J.FirstRoomRow(); }
int StayColumn(TJourney& J) { return J.SheetColumn(kJourneyDay); }

// The stored stay, and its invoice lines by description ("Description" -> the columns asked).
QString StayValue(TJourney& J, const char* Column) {
    return J.Value(std::string("select ") + Column + " from GuestReservations where ID = :id",
                   {{"id", J.ReservationID.toInt()}});
}
std::string LineOf(TJourney& J, const QString& Description, const std::string& Columns) {
    const TRows Rows = J.Select("select " + Columns +
                                    " from RoomInvoice where ReservationID = :id and "
                                    "Description = :d",
                                {{"id", J.ReservationID.toInt()}, {"d", Description}});
    if (Rows.size() != 1) return "<" + std::to_string(Rows.size()) + " lines>";
    return Rows.front().join(QLatin1Char('|')).toStdString();
}

// The settings colour of a key as the screen shows it.
QColor SettingColor(TJourney& J, const char* Key) {
    return ToQColor(StringToColor(
        J.Value(std::string("select [") + Key + "] from Settings_General").toStdString()));
}

bool SameColor(const QColor& A, const QColor& B) {
    return std::abs(A.red() - B.red()) <= 2 && std::abs(A.green() - B.green()) <= 2 &&
           std::abs(A.blue() - B.blue()) <= 2;
}

// Whether the screen shows a cell's fill: as it is, or under the sheet's selection, which lays
// a translucent blue (0, 120, 215 at 70 of 255) over the selected cells.
bool ShowsFill(const QColor& Seen, const QColor& Fill) {
    constexpr double Alpha = 70.0 / 255.0;
    auto Mix = [](int Under, int Over) { return int(Under * (1 - Alpha) + Over * Alpha + 0.5); };
    const QColor Selected(Mix(Fill.red(), 0), Mix(Fill.green(), 120), Mix(Fill.blue(), 215));
    return SameColor(Seen, Fill) || SameColor(Seen, Selected);
}

// The colour the stay's cell shows on its last night, below its texts and pictures.
QColor StayCellColor(TJourney& J) {
    return J.SheetPixel(StayColumn(J) + kStayNights - 1, StayRow(J), 0.85);
}

}  // namespace

// 4. "Check In" in the "Guest Check In" window that the booking left open: the stay is checked
// in, its cell turns the check-in colour, and a drag over its nights creates nothing.
void Step4_CheckIn(TJourney& J) {
    J.Require(!J.ReservationID.isEmpty(), QStringLiteral("No stay was booked before check-in"));
    QWidget* Window = J.Window(kCheckInWindow);
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Guest Check In"));
    auto* CheckIn = J.Find<QPushButton>(kCheckInWindow, QStringLiteral("BitBtn2"));
    EXPECT_EQ(CheckIn->text(), QStringLiteral("Check In"));
    EXPECT_EQ(StayValue(J, "CheckedIn"), QStringLiteral("False"));
    // Booked, the cell shows its guarantee's colour, which is not the check-in colour.
    const QColor CheckedIn = SettingColor(J, "Colors.CheckIn");
    EXPECT_FALSE(ShowsFill(StayCellColor(J), CheckedIn))
        << "the stay shows the check-in colour before it is checked in";
    J.Click(CheckIn);
    J.WaitClosed(kCheckInWindow);
    EXPECT_EQ(StayValue(J, "CheckedIn"), QStringLiteral("True"));
    EXPECT_EQ(StayValue(J, "CheckInDate"), kJourneyDay.toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(StayValue(J, "CheckInUser"), CurrentUser);
    J.WaitUntil(
        [&] { return ShowsFill(StayCellColor(J), CheckedIn); },
        QStringLiteral("the stay's cell to turn the check-in colour %1").arg(CheckedIn.name()));

    // A drag over the stay's own nights makes no stay and opens nothing.
    const QString Stays = J.Value("select count(*) from GuestReservations");
    QWidget* Viewport = J.Sheet()->viewport();
    J.Drag(Viewport, J.SheetCellPoint(StayColumn(J), StayRow(J)),
           J.SheetCellPoint(StayColumn(J) + kStayNights - 1, StayRow(J)));
    J.Settle(300);
    EXPECT_FALSE(J.IsShown(kDialog)) << "a drag over taken nights opened the reservation dialog";
    EXPECT_EQ(J.Value("select count(*) from GuestReservations"), Stays);
    EXPECT_TRUE(ShowsFill(StayCellColor(J), CheckedIn)) << StayCellColor(J).name().toStdString();
    J.Shot(QStringLiteral("Step 4: checked in, the cell in the check-in colour"));
}

// 5. A double click on the stay opens the dialog: the invoice page's room line, an extra from
// "Rooms Extra" and the payment of the whole balance.
void Step5_InvoiceAndPayment(TJourney& J) {
    J.DoubleClick(J.Sheet()->viewport(), J.SheetCellPoint(StayColumn(J) + 1, StayRow(J)));
    J.Window(kDialog);
    ClickDialogTab(J, QStringLiteral("Invoice"));
    auto* Lines = J.Find<TDBGrid>(kDialog, QStringLiteral("DBAdvGrid1"));
    const QString RoomLine = QStringLiteral("Room: ") + J.FirstRoomNumber();
    EXPECT_EQ(LineOf(J, RoomLine,
                     "Qty, NetPrice_Item, NetPrice_Items_Total, Basic_TaxA, TAX, "
                     "ExtraTaxes, Net_SumTotal, AllTotal"),
              "3|100|300|39|39|0|300|339");
    J.WaitUntil([&] { return !InvoiceGridRow(*Lines, RoomLine).empty(); },
                QStringLiteral("the room line in the invoice grid"));
    // Qty, Unit Price, Subtotal, Discount, Tax, Extra Taxes, Total Price, Payment.
    EXPECT_EQ(InvoiceGridRow(*Lines, RoomLine), "3|100,00|300,00||39,00|0,00|300,00|");
    auto Box = [&J](const char* Name) {
        return J.Find<QLineEdit>(kDialog, QString::fromLatin1(Name))->text();
    };
    EXPECT_EQ(Box("Edit4"), QStringLiteral("339,00"));
    EXPECT_EQ(Box("Edit6"), QStringLiteral("339,00"));

    // "Rooms Extra" on the details page: the extra sold once, taxed A 13 %.
    ClickDialogTab(J, QStringLiteral("Reservation Details"));
    J.Click(kDialog, QStringLiteral("AdvGlowButton1"));
    const QString Extras = QStringLiteral("AddExtraRoom");
    auto* ExtrasList = J.Find<TDBGrid>(Extras, QStringLiteral("DBAdvGrid1"));
    ClickGridRow(J, *ExtrasList, 0, kRoomExtraName);
    J.Shot(QStringLiteral("Step 5: the room extras"));
    J.Click(Extras, QStringLiteral("BitBtn1"));
    J.WaitClosed(Extras);
    EXPECT_EQ(LineOf(J, kRoomExtraName, "Qty, NetPrice_Item, Basic_TaxA, AllTotal, isProduct"),
              "1|10|1,3|11,3|True");
    ClickDialogTab(J, QStringLiteral("Invoice"));
    J.WaitUntil([&] { return !InvoiceGridRow(*Lines, kRoomExtraName).empty(); },
                QStringLiteral("the extra's line in the invoice grid"));
    EXPECT_EQ(Box("Edit6"), QStringLiteral("350,30"));

    // "Payment": a checked-in stay pays its whole balance, here in cash.
    J.Click(kDialog, QStringLiteral("AdvGlowButton2"));
    const QString PaymentWindow = QStringLiteral("Payment");
    J.Window(PaymentWindow);
    EXPECT_EQ(J.Find<TSpinEdit>(PaymentWindow, QStringLiteral("AdvSpinEdit1"))->Value(), 100);
    EXPECT_DOUBLE_EQ(J.Find<TFloatSpinEdit>(PaymentWindow, QStringLiteral("AdvEdit1"))->Value(),
                     350.3);
    ClickGridRow(J, *J.Find<TStringGrid>(PaymentWindow, QStringLiteral("AdvStringGrid1")), 0,
                 kPaymentType);
    J.Shot(QStringLiteral("Step 5: the payment of the whole balance"));
    J.Click(PaymentWindow, QStringLiteral("BitBtn1"));
    J.WaitClosed(PaymentWindow);
    const QString PaymentLine = QStringLiteral("Payment:  ") + kPaymentType;
    EXPECT_EQ(LineOf(J, PaymentLine, "PaymentType, Payment, IsPayment, Cashier"),
              (kPaymentType + "|350,3|True|" + CurrentUser).toStdString());
    J.WaitUntil([&] { return !InvoiceGridRow(*Lines, PaymentLine).empty(); },
                QStringLiteral("the payment's line in the invoice grid"));
    EXPECT_EQ(Box("Edit4"), QStringLiteral("350,30"));
    EXPECT_EQ(Box("Edit5"), QStringLiteral("350,30"));
    EXPECT_EQ(Box("Edit6"), QStringLiteral("0,00"));
    J.Shot(QStringLiteral("Step 5: the invoice page paid, balance 0"));
}

// 6. "Print Invoice" gives the stay invoice number 0001 and prints the invoice into a PDF file;
// "Save" closes the dialog with the balance 0 stored.
void Step6_PrintInvoice(TJourney& J) {
    const QString Pdf = J.Root() + QStringLiteral("/invoice-0001.pdf");
    J.Dialogs().SetPrintToPdf(Pdf);
    auto* Print = J.Find<QPushButton>(kDialog, QStringLiteral("AdvGlowButton4"));
    EXPECT_EQ(Print->text(), QStringLiteral("Print Invoice"));
    const QString Question = J.Answer(
        QStringLiteral("Create Invoice now?"), QStringLiteral("Yes"), [&] { J.Click(Print); },
        QStringLiteral("Step 6: Create Invoice now?"));
    EXPECT_EQ(Question, QStringLiteral("Create Invoice now?\nLast Invoice Number: 0000"));
    J.WaitUntil([&] { return QFile::exists(Pdf); }, QStringLiteral("the invoice's PDF file"));
    EXPECT_EQ(StayValue(J, "InvNo"), QStringLiteral("0001"));
    EXPECT_EQ(J.Find<QLineEdit>(kDialog, QStringLiteral("DBEdit11"))->text(),
              QStringLiteral("0001"));
    const QString Text = PdfText(Pdf);
    for (const QString& Part :
         {J.Value("select [Company.Name] from Settings_General"), kGuestFirstName, kGuestLastName,
          QStringLiteral("Invoice No: 0001"), QStringLiteral("339,00"), QStringLiteral("11,30"),
          QStringLiteral("350,30"), QStringLiteral("0,00")})
        EXPECT_TRUE(!Part.isEmpty() && Text.contains(Part))
            << "the invoice lacks \"" << Part.toStdString() << "\":\n"
            << Text.toStdString();
    const TRows Log = J.Select(
        "select Username from User_Log where Type = 'Invoice Created' and [Action] = "
        "'Invoice No: 0001'");
    ASSERT_EQ(Log.size(), 1) << "one \"Invoice Created\" row for invoice 0001";
    EXPECT_EQ(Log.front().value(0), CurrentUser);

    J.Click(kDialog, QStringLiteral("BitBtn1"));
    J.WaitClosed(kDialog);
    const TRows Stored = J.Select(
        "select RoomTotal, Payments, Balance, InvNo, CheckedIn from GuestReservations where ID = "
        ":id",
        {{"id", J.ReservationID.toInt()}});
    ASSERT_EQ(Stored.size(), 1);
    EXPECT_EQ(Stored.front().join(QLatin1Char('|')).toStdString(), "350,3|350,3|0|0001|True");
    J.Shot(QStringLiteral("Step 6: the invoice printed and the stay saved"));
}

}  // namespace quorvane::e2e
