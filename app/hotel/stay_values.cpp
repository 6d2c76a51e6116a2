// Readers and writers of the open stay.

#include "app/hotel/stay_values.h"

#include <cmath>

#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"

QString FieldText(TDataSet& Data, const char* Name) {
    // A closed or empty dataset answers "" before FindField runs.
    if (!Data.Active() || Data.IsEmpty()) return QString();
    TField* Field = Data.FindField(Name);
    return Field ? Q(Field->AsString()) : QString();
}

TDateTime FieldDay(TDataSet& Data, const char* Name) {
    TField* Field = Data.FieldByName(Name);
    // FieldByName is used with no open or empty check, unlike FieldText.
    return Field->IsNull() ? 0 : std::floor(Field->AsDateTime());
}

bool FieldIsTrue(TDataSet& Data, const char* Name) {
    // The comparison ignores case, so "TRUE" counts, unlike the exact Cancelled test in
    // StayNightsOf.
    return FieldText(Data, Name).compare("True", Qt::CaseInsensitive) == 0;
}

QString ReservationText(const char* Name) {
    return FieldText(*DATAForm->SKNQueryReservations, Name);
}

TSQLValue StayNumber(const QString& ID) {
    int32_t Number = 0;
    // " 12 " binds 12; text TryStrToInt refuses binds null.
    return TryStrToInt(S(ID.trimmed()), Number) ? TSQLValue(Number) : TSQLValue::Null();
}

void SetFieldText(TField& Field, const std::string& Text) {
    // An empty text clears the field, which stores null, never an empty string.
    if (Text.empty())
        Field.Clear();
    else
        Field.SetAsString(Text);
}

TDateTime FirstSheetDay(TDateTime From, TDateTime Until) {
    const TDateTime YearStart = EncodeDate(SheetYear, 1, 1);
    // 1 January is used only when From is set, lies before that date, and Until is after it. Until
    // equal to 1 January keeps From, since the stay has left before that night; From 0 stays 0.
    return From != 0 && From < YearStart && Until > YearStart ? YearStart : From;
}

void GiveDialogGuestCode(const QString& Code) {
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    // Nothing happens when the code is already there. Edit is called only from browse, so a stay
    // already being edited or inserted keeps that state.
    if (!Stay.Active() || Stay.FieldByName("GuestCode")->AsString() == S(Code)) return;
    if (Stay.State() == TDataSetState::dsBrowse) Stay.Edit();
    Stay.FieldByName("GuestCode")->SetAsString(S(Code));
}
