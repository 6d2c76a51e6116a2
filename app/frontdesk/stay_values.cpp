// Readers and writers of the open stay.

#include "app/frontdesk/stay_values.h"

#include "app/shell/data_module.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"

QString ReservationText(const char* Name) {
    TSKNQuery& Query = *DATAForm->SKNQueryReservations;
    if (!Query.Active()) return QString();
    TField* Field = Query.FindField(Name);
    return Field ? Q(Field->AsString()) : QString();
}

TSQLValue StayNumber(const QString& ID) {
    int32_t Number = 0;
    return TryStrToInt(S(ID.trimmed()), Number) ? TSQLValue(Number) : TSQLValue::Null();
}

void SetFieldText(TField& Field, const std::string& Text) {
    if (Text.empty())
        Field.Clear();
    else
        Field.SetAsString(Text);
}
