// Readers and writers of the open stay.

#include "app/frontdesk/stay_values.h"

#include <cmath>

#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/grid.h"

// Reads a field as text; a closed or empty dataset, or a field the dataset lacks, gives an empty
// string rather than an error.
QString FieldText(TDataSet& Data, const char* Name) {
    if (!Data.Active() || Data.IsEmpty()) return QString();
    TField* Field = Data.FindField(Name);
    return Field ? Q(Field->AsString()) : QString();
}

// A null date gives 0; any other value is floored, so its time of day is dropped and only the day
// is kept.
TDateTime FieldDay(TDataSet& Data, const char* Name) {
    TField* Field = Data.FieldByName(Name);
    return Field->IsNull() ? 0 : std::floor(Field->AsDateTime());
}

bool FieldIsTrue(TDataSet& Data, const char* Name) {
    return FieldText(Data, Name).compare("True", Qt::CaseInsensitive) == 0;
}

QString ReservationText(const char* Name) {
    return FieldText(*DATAForm->SKNQueryReservations, Name);
}

// An empty or non-numeric ID gives an SQL null instead of a number.
TSQLValue StayNumber(const QString& ID) {
    int32_t Number = 0;
    return TryStrToInt(S(ID.trimmed()), Number) ? TSQLValue(Number) : TSQLValue::Null();
}

// An empty text clears the field to null rather than storing an empty string.
void SetFieldText(TField& Field, const std::string& Text) {
    if (Text.empty())
        Field.Clear();
    else
        Field.SetAsString(Text);
}

// A stay that starts before the sheet's year and ends after the year starts gives January 1 of
// that year. For example, a stay from December 30 to January 4 gives January 1. A zero From is
// returned as it is.
TDateTime FirstSheetDay(TDateTime From, TDateTime Until) {
    const TDateTime YearStart = EncodeDate(SheetYear, 1, 1);
    return From != 0 && From < YearStart && Until > YearStart ? YearStart : From;
}

void ClearSheetStayCell(const QString& RoomID, TDateTime From, TDateTime Until) {
    if (!FormMain.Assigned()) return;
    const TDateTime Day = FirstSheetDay(From, Until);
    TFormMain& Main = *FormMain;
    int32_t SortNo = 0;
    // A room without a sort number has no row in the sheet, so there is nothing to clear.
    if (!TryStrToInt(S(Main.RetrieveSortNo_RoomID(RoomID)), SortNo)) return;
    int Year = 0, Month = 0, DayOfMonth = 0;
    DecodeDate(Day, Year, Month, DayOfMonth);
    if (Year != SheetYear) return;
    TStringGrid& Sheet = *Main.AdvStringGrid1;
    // The column counts days from January 1, so January 3 is FirstDayCol + 2. The row of sort
    // number 1 is the first row below the fixed rows.
    const int Col = FirstDayCol + static_cast<int>(Day - EncodeDate(Year, 1, 1));
    const int Row = Sheet.FixedRows() + SortNo - 1;
    if (Col >= Sheet.ColCount() || Row < Sheet.FixedRows() || Row >= Sheet.RowCount()) return;
    Sheet.SplitCells(Col, Row);
    Sheet.SetCell(Col, Row, QString());
    Sheet.RemoveCellGraphic(Col, Row);
}

void GiveDialogGuestCode(const QString& Code) {
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    // Does nothing when the code is unchanged, so the record is not put into edit mode needlessly.
    // It enters edit mode only from browse, so an insert already in progress keeps its state.
    if (!Stay.Active() || Stay.FieldByName("GuestCode")->AsString() == S(Code)) return;
    if (Stay.State() == TDataSetState::dsBrowse) Stay.Edit();
    Stay.FieldByName("GuestCode")->SetAsString(S(Code));
}
