// The stay's invoice: its room line built from the rate, the nights, the guests and the taxes;
// the deletion of room lines; the totals of every line of the stay; the invoice number.
// Numbers are written as the general float text (up to 15 significant digits, the decimal
// comma) with no rounding of their own; the money columns SQL sums read them back alike.

#include <QLineEdit>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/user_rights.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/tax_retrieval.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_logs.h"
#include "app/hotel/invoice_numbers.h"
#include "app/hotel/invoice_statements.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_account.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/exception.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"

namespace {

// The stay record of the dialog; every read and write of the stay's columns in this file goes
// through this query.
TSKNQuery& Reservations() { return *DATAForm->SKNQueryReservations; }

std::string Number(double Value) { return FloatToStr(Value); }

// The lines' description of a group member's room; the single stay's builder leaves them.
bool IsGroupRoomLine(TSKNQuery& Line) {
    return IsGroupRoomLineDescription(Line.FieldByName("Description")->AsString());
}

}  // namespace

// Fills ReservationID from the record's ID only when it is still empty. If both are empty it shows
// message 1470 and returns false, and the caller stops.
bool TNewReservation::ResolveReservationID() {
    if (ReservationID.isEmpty()) ReservationID = ReservationText("ID");
    if (!ReservationID.isEmpty()) return true;
    ShowMessage(MainWindowMessage(1470));
    return false;
}

// The nights box goes through safeFloat and trim and must then read as a whole number, so "3"
// gives 3. Any other text throws EConvertError quoting the raw box text.
int TNewReservation::StayNights() const {
    int32_t Nights = 0;
    if (!TryStrToInt(S(safeFloat(Edit1->text()).trimmed()), Nights))
        throw EConvertError("'" + S(Edit1->text()) + "' is not a valid integer value");
    return Nights;
}

// The tax base is the rate times the nights, and the guests are adults plus children. For a rate
// of 80, 3 nights, 2 adults and 1 child, RetrieveTax gets 240, 3, 3 and 2. It also sets
// IsTravelAgentBooking from a non-empty TravelAgent column.
void TNewReservation::RetrieveStayTax(const TRoomLineStay& Stay, TTaxRateQuestion Question) {
    const int Nights = Stay.Nights;
    const double Rate = MoneyToFloat(Stay.Rate);
    const double TaxRate = MoneyToFloat(Stay.TaxRate);
    int32_t Adults = 0;
    int32_t Children = 0;
    if (!TryStrToInt(S(ReservationText("NoAdults")), Adults) ||
        !TryStrToInt(S(ReservationText("NoChildren")), Children))
        throw EConvertError("The stay's adults and children are not numbers");
    IsTravelAgentBooking = !ReservationText("TravelAgent").isEmpty();
    RetrieveTax(Stay.TaxCode, TaxRate, Rate * Nights, Nights, Adults + Children, Adults,
                IsTravelAgentBooking, Question);
}

// Empty guest counts become 0 children and 2 adults, which puts the record in edit state. This
// must run before RetrieveStayTax, which throws on counts that are not numbers. Nothing happens
// when the query is closed.
void TNewReservation::FillGuestCounts() {
    if (!Reservations().Active()) return;
    EditReservation();
    if (ReservationText("NoChildren").isEmpty())
        Reservations().FieldByName("NoChildren")->SetAsString("0");
    if (ReservationText("NoAdults").isEmpty())
        Reservations().FieldByName("NoAdults")->SetAsString("2");
}

// Reads the dialog's controls in TRoomLineStay's order: ID, guest code, room, arrival, departure,
// nights, rate, tax rate, tax code. This is the same order RecordLineStay reads from the stored
// columns.
TNewReservation::TRoomLineStay TNewReservation::DialogLineStay(int Nights) const {
    return {ReservationID,
            DBEdit1->text(),
            DBEdit15->text(),
            DBPlannerDatePicker1->text(),
            DBPlannerDatePicker2->text(),
            Nights,
            DBEdit31->text(),
            DBEdit10->text(),
            DBEdit12->text()};
}

// The same stay read from the stored record instead of the controls. A NoNights value that is not
// a whole number throws EConvertError.
TNewReservation::TRoomLineStay TNewReservation::RecordLineStay() {
    TSKNQuery& Stay = Reservations();
    int32_t Nights = 0;
    if (!TryStrToInt(S(FieldText(Stay, "NoNights")), Nights))
        throw EConvertError("'" + S(FieldText(Stay, "NoNights")) +
                            "' is not a valid integer value");
    return {FieldText(Stay, "ID"),
            FieldText(Stay, "GuestCode"),
            FieldText(Stay, "RoomNumber"),
            FieldText(Stay, "ArrivalDate"),
            FieldText(Stay, "DepartureDate"),
            Nights,
            FieldText(Stay, "Rate"),
            FieldText(Stay, "RoomTax"),
            FieldText(Stay, "RoomTaxCode")};
}

void TNewReservation::WriteRoomLine(TSKNQuery& Line, int Nights) {
    WriteRoomLine(Line, DialogLineStay(Nights));
}

// Uses the TaxBreakdown that RetrieveStayTax has just filled, so that call must come first. The
// line's Date is the departure, and the payment columns are cleared. The unit price is the net
// amount divided by the nights, so 240 over 3 nights gives 80. The money columns are taken after
// DiscountFactor is applied.
void TNewReservation::WriteRoomLine(TSKNQuery& Line, const TRoomLineStay& Stay) {
    const TTaxBreakdown& Tax = TaxBreakdown;
    const int Nights = Stay.Nights;
    auto Set = [&Line](const char* Column, const std::string& Text) {
        Line.FieldByName(Column)->SetAsString(Text);
    };
    Set("ReservationID", S(Stay.ID));
    Set("GuestCode", S(Stay.GuestCode));
    Set("Date", S(Stay.Departure));
    Set("RoomNo", S(Stay.RoomNo));
    Set("Arrival", S(Stay.Arrival));
    Set("Departure", S(Stay.Departure));
    Set("Description", RoomLineDescription(S(Stay.RoomNo), false));
    Line.FieldByName("PaymentType")->Clear();
    Line.FieldByName("Payment")->Clear();
    Set("Qty", std::to_string(Nights));
    Set("NetPrice_Item", Number(Tax.TaxNetAmount / Nights));
    Set("NetPrice_Items_Total", Number(Tax.TaxNetAmount));
    const TLineColumns Money = DiscountLine(LineAmountsOf(Tax), DiscountFactor);
    for (const TLineMoneyColumn& Column : LineMoneyColumns)
        Set(Column.Name, Number(Money.*Column.Member));
    Set("IsRoom", "True");
    Set("IsPayment", "False");
    Set("Cancelled", "False");
}

// The button's path: it builds from the dialog's controls and asks about the tax rate.
bool TNewReservation::CreateUpdateInv() { return BuildRoomLine(TTaxRateQuestion::Ask); }

// StayNights can throw before anything is written. Whether or not a line was built, the invoice
// lines are reopened newest first and the totals are shown again.
bool TNewReservation::BuildRoomLine(TTaxRateQuestion Question) {
    FillGuestCounts();
    // Without an identifier the line would belong to no stay.
    if (!ResolveReservationID()) return false;
    const bool Built = WriteStayRoomLine(DialogLineStay(StayNights()), Question);
    OpenSQL(*DATAForm->SKNInvoice, StayLinesNewestFirstStatement(),
            {{"ID", StayNumber(ReservationID)}});
    RefreshMoney();
    return Built;
}

// Builds from the stored record and, unlike BuildRoomLine, neither reopens SKNInvoice nor
// recomputes the totals.
bool TNewReservation::CreateUpdateInvOfRecord() {
    FillGuestCounts();
    return WriteStayRoomLine(RecordLineStay(), TTaxRateQuestion::Ask);
}

// Returns whether a room line was written. A missing line is always added. An existing line is
// rewritten only when the stay's UpdInvoice is "True"; otherwise it is left as it is.
bool TNewReservation::WriteStayRoomLine(const TRoomLineStay& Stay, TTaxRateQuestion Question) {
    // A stay of no nights has no room line: its price per night is undefined.
    if (Stay.Nights <= 0) return false;
    TSKNQuery& Lines = *DATAForm->SKNUniversal3;
    OpenSQL(Lines, RoomLinesStatement(), {{"ID", StayNumber(Stay.ID)}});
    // The stay's own line: a group head's result also holds its members' lines.
    bool Found = false;
    for (Lines.First(); !Lines.Eof(); Lines.Next())
        if (!IsGroupRoomLine(Lines)) {
            Found = true;
            break;
        }
    const bool AutoUpdate = ReservationText("UpdInvoice") == "True";
    bool Built = false;
    if (!Found || AutoUpdate) {
        // DiscountFactor is a member, so it is reset here; otherwise a new line would inherit an
        // earlier stay's discount. An existing line's stored percentage is kept, so "10" gives
        // 0.1.
        DiscountFactor = 0;
        if (Found) {
            const QString Discount = Q(Lines.FieldByName("Discount")->AsString()).trimmed();
            if (!Discount.isEmpty()) DiscountFactor = MoneyToFloat(Discount) / 100;
        }
        RetrieveStayTax(Stay, Question);
        if (Found)
            Lines.Edit();
        else
            Lines.Append();
        // On any failure the edit or append is cancelled and the query closed before rethrowing,
        // so SKNUniversal3 is not left half-written.
        try {
            WriteRoomLine(Lines, Stay);
            Lines.Post();
        } catch (...) {
            Lines.Cancel();
            Lines.Close();
            throw;
        }
        Built = true;
    }
    Lines.Close();
    return Built;
}

void TNewReservation::CancelInv(const QString& ResID) {
    DeleteRoomLines(*DATAForm->SKNUniversal2, ResID);
}

// All five boxes show "0,00" before the account is read. Edit2 holds the net, Edit3 the taxes,
// Edit4 the total, Edit5 the payments and Edit6 the balance.
void TNewReservation::RefreshMoney() {
    for (QLineEdit* Box : {Edit2, Edit3, Edit4, Edit5, Edit6}) Box->setText("0,00");
    // A stay without a number (not saved yet) has no lines.
    int32_t StayID = 0;
    const TStayAccount Account = TryStrToInt(S(ReservationID), StayID)
                                     ? ReadStayAccount(*DATAForm->SKNUniversal, StayID)
                                     : TStayAccount();
    InvoiceNetTotal = Account.Net;
    InvoicePaymentTotal = Account.Paid;
    InvoiceTaxTotal = Account.Taxes;
    auto Show = [](QLineEdit* Box, double Value) { Box->setText(Q(AccountFigureText(Value))); };
    Show(Edit2, InvoiceNetTotal);
    Show(Edit3, InvoiceTaxTotal);
    Show(Edit4, Account.Total);
    Show(Edit5, Account.Paid);
    Show(Edit6, Account.Balance);
}

// Only works out the next number from the stored ones; nothing is stored here.
void TNewReservation::GetInvoiceNo() {
    // A stored number that is not all digits is no number of this program's making: it is left
    // out, and told in the error log.
    std::vector<std::string> Skipped;
    NextInvoiceNo = Q(NextInvoiceNumber(*DATAForm->SKNUniversal2, &Skipped));
    for (const std::string& Line : Skipped) WriteLog(Q(Line));
}

// Needs the right to create invoice numbers. It returns when the stay already has a number, so a
// given number is never replaced.
void TNewReservation::SpeedButton12Click() {
    if (!TUserRights::checkuser(TRight::urCreateInvoiceNo)) return;
    GetInvoiceNo();
    if (!ReservationText("InvNo").isEmpty()) return;
    // The confirmation shows the last number handed out, which is the next one minus one.
    const QString Last = Q(InvoiceNumberText(NextInvoiceNo.toLongLong() - 1));
    if (MessageDlg(Message(10) + "\n" + Message(11) + Last, TMsgDlgType::mtConfirmation, mbYesNo,
                   mrYes) != mrYes)
        return;
    // Read again after the question is answered, so the number stored is the current next one
    // rather than the one from before the question. Today's date is stored with it.
    GetInvoiceNo();
    EditReservation();
    Reservations().FieldByName("InvNo")->SetAsString(S(NextInvoiceNo));
    Reservations().FieldByName("InvDate")->SetAsDateTime(Date());
    if (DATAForm->SKNInvoice->Active()) DATAForm->SKNInvoice->Refresh();
}
