#include "app/frontdesk/invoice_page_windows.h"

#include "app/frontdesk/reservation_dialog.h"
#include "app/shell/data_module.h"
#include "engine/components/query.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/formats.h"

double ReadMoney(const QString& Text) {
    const QString Clean =
        NewReservation.Assigned() ? NewReservation->safeFloat(Text).trimmed() : Text.trimmed();
    long double Value = 0;
    if (Clean.isEmpty() || !TryStrToFloat(S(Clean), Value)) return 0;
    return static_cast<double>(Value);
}

double StrictNumber(const QString& Text) {
    const QString Clean =
        NewReservation.Assigned() ? NewReservation->safeFloat(Text).trimmed() : Text.trimmed();
    long double Value = 0;
    if (!TryStrToFloat(S(Clean), Value))
        throw EConvertError("'" + S(Text) + "' is not a valid floating point value");
    return static_cast<double>(Value);
}

QString MoneyText(double Value) { return Q(FloatToStr(Value)); }

void ShowDialogInvoiceAgain() {
    if (DATAForm.Assigned() && DATAForm->SKNInvoice->Active()) DATAForm->SKNInvoice->Refresh();
    if (NewReservation.Assigned()) NewReservation->DBAdvGrid1->Reload();
    RecomputeDialogTotals();
}

void RecomputeDialogTotals() {
    if (NewReservation.Assigned() && NewReservation->Hooks.RefreshMoney)
        NewReservation->Hooks.RefreshMoney();
}
