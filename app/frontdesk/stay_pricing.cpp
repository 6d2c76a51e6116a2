// Stay pricing in the reservation dialog: the room's type and the nights the dialog shows, priced
// by the hotel's one pricing rule; a package prices the stay by its own rate when saved; money
// texts lose their currency symbol and thousands points before they are read.

#include "app/hotel/stay_pricing.h"

#include <QLineEdit>

#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_statements.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/exception.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"

namespace {

// The message of a stay without daily rates (an unknown room, a type without a rate column,
// no rate rows) or without nights.
constexpr int NoDailyRatesMessage = 9001;
// The message of dates in the wrong order.
constexpr int DepartureBeforeArrivalMessage = 9104;

}  // namespace

QString TNewReservation::safeFloat(const QString& sStringFloat) {
    QString Text = sStringFloat;
    if (DATAForm.Assigned() && DATAForm->SKNQueryConfig->Active() &&
        !DATAForm->SKNQueryConfig->IsEmpty())
        if (TField* Symbol = DATAForm->SKNQueryConfig->FindField("General.CurencySymbol")) {
            const QString Currency = Q(Symbol->AsString());
            if (!Currency.isEmpty()) Text.remove(Currency, Qt::CaseInsensitive);
        }
    Text.remove('.');
    return Text;
}

double TNewReservation::MoneyToFloat(const QString& Text) {
    long double Value = 0;
    if (!TryStrToFloat(S(safeFloat(Text).trimmed()), Value))
        throw EConvertError("'" + S(Text) + "' is not a valid floating point value");
    return static_cast<double>(Value);
}

std::optional<double> TNewReservation::RoomTypeRate(TDateTime arr, TDateTime Dep,
                                                    const QString& Room, std::string* Adults,
                                                    std::string* Children) const {
    int32_t Nights = 0;
    if (!TryStrToInt(S(safeFloat(Edit1->text()).trimmed()), Nights)) Nights = 0;
    const TRoomTypePrice Priced = RoomTypePrice(*DATAForm->SKNDailyRates, Room, arr, Dep, Nights);
    if (!Priced.Guests) return std::nullopt;
    if (Adults) *Adults = Priced.Guests->Adults;
    if (Children) *Children = Priced.Guests->Children;
    if (!Priced.Price) return std::nullopt;
    return Priced.Price->Average;
}

void TNewReservation::CalculateRoomPrice(TDateTime arr, TDateTime Dep, const QString& Room) {
    // Dates in the wrong order have no nights to price: that is what the user is told.
    if (Dep <= arr) {
        ShowMessage(Message(DepartureBeforeArrivalMessage));
        return;
    }
    std::string Adults;
    std::string Children;
    const std::optional<double> Rate = RoomTypeRate(arr, Dep, Room, &Adults, &Children);
    if (!Rate) {
        ShowMessage(Message(NoDailyRatesMessage));
        return;
    }
    EditReservation();
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    Stay.FieldByName("Rate")->SetAsString(FormatFixed(*Rate, 2, false));
    Stay.FieldByName("NoAdults")->SetAsString(Adults);
    Stay.FieldByName("NoChildren")->SetAsString(Children);
}

void TNewReservation::ApplyPackageRate() {
    TSKNQuery& Packages = *DATAForm->SKNPackage;
    const std::string Name = DATAForm->SKNQueryReservations->FieldByName("Package")->AsString();
    OpenSQL(Packages, PackageByNameStatement(), {{"Package", Name}});
    if (Packages.IsEmpty()) return;
    PriceByPackage(Packages);
}

std::optional<long double> TNewReservation::PriceByPackage(TDataSet& Package) {
    auto Number = [&Package](const char* Column) {
        return static_cast<long double>(MoneyToFloat(Q(Package.FieldByName(Column)->AsString())));
    };
    const long double PackageNights = Number("TotalNoNights");
    const long double PackageRate = Number("Rate");
    const long double ExtraNight = Number("PriceExtraNight");
    int32_t Nights = 0;
    TryStrToInt(S(safeFloat(Edit1->text()).trimmed()), Nights);
    EditReservation();
    TField* Rate = DATAForm->SKNQueryReservations->FieldByName("Rate");
    const TPackagePrice Price = PriceOfPackage(PackageNights, PackageRate, ExtraNight, Nights);
    if (Price.PackageNights) {
        Edit1->setText(QString::number(static_cast<int64_t>(PackageNights)));
        Rate->SetAsString(Package.FieldByName("Rate")->AsString());
    } else {
        Rate->SetAsString(FloatToStr(*Price.Averaged));
    }
    SetRateLocked(true);
    return Price.Averaged;
}
