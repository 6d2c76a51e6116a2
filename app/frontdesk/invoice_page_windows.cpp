/*
 * These helpers are shared by the invoice page's windows. Money texts are read through the
 * dialog's safeFloat and written with FloatToStr, and lines are appended to SKNInvoice. After a
 * change, the lines are re-read, the grid is reloaded and the totals recomputed. Each step is
 * skipped when its form is not assigned.
 */
#include "app/frontdesk/invoice_page_windows.h"

#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/format.h"
#include "platform/ui/db_controls.h"

// A text that does not parse gives 0, so "abc" reads as 0. The long double is narrowed to double.
double ReadMoney(const QString& Text) {
    const QString Clean = TNewReservation::safeFloat(Text).trimmed();
    long double Value = 0;
    if (Clean.isEmpty() || !TryStrToFloat(S(Clean), Value)) return 0;
    return static_cast<double>(Value);
}

QString MoneyText(double Value) { return Q(FloatToStr(Value)); }

// The query is refreshed before the grid reloads, so the grid shows the re-read rows.
void ShowDialogInvoiceAgain() {
    if (DATAForm.Assigned() && DATAForm->SKNInvoice->Active()) DATAForm->SKNInvoice->Refresh();
    if (NewReservation.Assigned()) NewReservation->DBAdvGrid1->Reload();
    RecomputeDialogTotals();
}

TSKNQuery& AppendInvoiceLine() {
    TSKNQuery& Lines = *DATAForm->SKNInvoice;
    if (!Lines.Active()) Lines.Open();
    Lines.Append();
    return Lines;
}

void SetLineColumn(TSKNQuery& Lines, const char* Column, const QString& Text) {
    SetFieldText(*Lines.FieldByName(Column), S(Text));
}

void RecomputeDialogTotals() {
    if (NewReservation.Assigned()) NewReservation->RefreshMoney();
}
