// Small readers and writers the front desk's units share over the stay open in the reservation
// dialog (the current record of the data module's SKNQueryReservations) and its invoice lines.
#pragma once

#include <QString>
#include <string>

#include "app/hotel/data_module_sql.h"
#include "platform/os/format.h"

class TDataSet;
class TField;

// A field of Data's current row as text: "" when Data is closed or empty or has no such field.
QString FieldText(TDataSet& Data, const char* Name);
// A date field of Data's current row as a whole day: 0 when it is null.
// REQUIRES: Data is open and has the field.
TDateTime FieldDay(TDataSet& Data, const char* Name);
// Whether that text is "True" (in any case).
bool FieldIsTrue(TDataSet& Data, const char* Name);
// A field of the current reservation as text ("" when the query is closed or lacks it).
QString ReservationText(const char* Name);
// Puts Code into the reservation dialog's guest code (the stay's GuestCode), putting the stay
// into edit when it differs; nothing while the reservation query is closed.
void GiveDialogGuestCode(const QString& Code);
// A stay's identifier bound as a number; null (which matches no row) when it is not one.
TSQLValue StayNumber(const QString& ID);
// Gives Field a stored text back: an empty text stores null, as every empty value does.
void SetFieldText(TField& Field, const std::string& Text);
// The day the drawing of a stay's nights From to Until (its departure, or its split day for the
// first room) begins on the sheet of the shown year: From, or 1 January when the stay came the
// year before and is still there on the shown year's first night.
TDateTime FirstSheetDay(TDateTime From, TDateTime Until);
