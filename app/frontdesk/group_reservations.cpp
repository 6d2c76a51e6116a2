// The group page of the reservation dialog: the member rooms of a group head, loaded from their
// rows, checked for rooms given twice, written by Save (inside its transaction) and removed one
// room at a time. A member row is a GuestReservations row whose GroupID is the head's ID; it
// shares the head's dates, guarantee, agent, booking number, colour, taxes and source.

#include <QDate>
#include <QLineEdit>
#include <algorithm>

#include "app/backoffice/main_window_host.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/tax_retrieval.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/invoice_statements.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/exception.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"

namespace {

// The messages of the duplicate-room check and of a stay without identifier (the main
// window's).
constexpr int RoomMessage = 279;
constexpr int AssignedTwiceMessage = 280;
constexpr int NoIdentifierMessage = 1470;

TSKNQuery& Head() { return *DATAForm->SKNQueryReservations; }

// A field of the head record as text.
std::string HeadText(const char* Name) { return S(ReservationText(Name)); }

// A date of the head record for a DATE column (null when it has none).
TSQLValue HeadDate(const char* Name) {
    TField* Field = Head().FieldByName(Name);
    return Field->IsNull() ? TSQLValue::Null() : TSQLValue::Date(Field->AsDateTime());
}

// A whole number of a grid cell for an INTEGER column; an empty cell stores null, anything
// but a whole number raises EConvertError.
TSQLValue WholeNumber(const QString& Text) {
    const QString Trimmed = Text.trimmed();
    if (Trimmed.isEmpty()) return TSQLValue::Null();
    int32_t Number = 0;
    if (!TryStrToInt(S(Trimmed), Number))
        throw EConvertError("'" + S(Trimmed) + "' is not a valid integer value");
    return TSQLValue(Number);
}

// "1" adults and "0" children where the cells are empty.
void DefaultGuests(TStringGrid& Grid, int Row) {
    if (Grid.Cell(TNewReservation::gcAdults, Row).trimmed().isEmpty())
        Grid.SetCell(TNewReservation::gcAdults, Row, "1");
    if (Grid.Cell(TNewReservation::gcChildren, Row).trimmed().isEmpty())
        Grid.SetCell(TNewReservation::gcChildren, Row, "0");
}

}  // namespace

std::vector<int> TNewReservation::GroupDataRows() const {
    std::vector<int> Rows;
    const TStringGrid& Grid = *AdvStringGrid1;
    for (int Row = Grid.FixedRows(); Row < Grid.RowCount(); ++Row)
        if (!Grid.Cell(gcGuestCode, Row).trimmed().isEmpty()) Rows.push_back(Row);
    return Rows;
}

// ---- Loading -----------------------------------------------------------------------------------

void TNewReservation::LoadGroupRooms() {
    TStringGrid& Grid = *AdvStringGrid1;
    Grid.CancelEdit();
    Grid.SetRowCount(Grid.FixedRows() + 1);
    Grid.ClearTexts(TGridRect{0, Grid.FixedRows(), Grid.ColCount() - 1, Grid.RowCount() - 1});
    Grid.setEnabled(ReservationText("IsGroup") == "True");
    if (ReservationID.isEmpty()) ReservationID = ReservationText("ID");
    if (ReservationID.isEmpty()) {
        // Without the head's ID every stay without a group would be listed as a member.
        IsGroupReservation = true;
        ShowMessage(MainWindowMessage(NoIdentifierMessage));
        return;
    }
    TSKNQuery& Members = *DATAForm->SKNUniversal5;
    OpenSQL(Members, GroupMembersStatement(), {{"GroupID", ReservationID}});
    IsGroupReservation = Members.IsEmpty();
    int Row = Grid.FixedRows();
    for (Members.First(); !Members.Eof(); Members.Next(), ++Row) {
        if (Row >= Grid.RowCount()) Grid.SetRowCount(Row + 1);
        for (int Col = gcGuestCode; Col <= gcSplittedFrom; ++Col)
            Grid.SetCell(Col, Row, Q(Members.Fields()[Col]->AsString()));
    }
    Members.Close();
}

// ---- Checking ----------------------------------------------------------------------------------

bool TNewReservation::CheckGroupRoomsUnique() {
    TStringGrid& Grid = *AdvStringGrid1;
    Grid.CommitEdit();
    const std::vector<int> Rows = GroupDataRows();
    if (Rows.empty()) return false;
    Grid.SortByColumn(gcRoom, true);
    // The head's room counts with the members': it is a room of the group too.
    std::vector<QString> Rooms{DBEdit15->text().trimmed()};
    for (int Row : GroupDataRows()) Rooms.push_back(Grid.Cell(gcRoom, Row).trimmed());
    std::stable_sort(Rooms.begin(), Rooms.end());
    bool Found = false;
    for (size_t i = 1; i < Rooms.size(); ++i) {
        if (Rooms[i].isEmpty() || Rooms[i] != Rooms[i - 1]) continue;
        AdvOfficePager1->SetActivePageIndex(GroupPage);
        ShowMessage(Message(RoomMessage) + Rooms[i] + Message(AssignedTwiceMessage));
        Found = true;
    }
    return Found;
}

// ---- Writing (inside Save's transaction)
// ---------------------------------------------------------

namespace {

// Inserts the member row of grid row Row: the row's guest, room, rate, requirements and
// guests, the head's dates and shared values; BookedInUser only when WithUser.
void InsertMember(TNewReservation& Dialog, int Row, bool WithUser) {
    const TStringGrid& Grid = *Dialog.AdvStringGrid1;
    auto CellText = [&Grid, Row](int Col) { return Grid.Cell(Col, Row); };
    const TSQLBindings All = {{"GuestCode", CellText(TNewReservation::gcGuestCode)},
                              {"GroupID", ReservationID},
                              {"ArrivalDate", HeadDate("ArrivalDate")},
                              {"Departuredate", HeadDate("DepartureDate")},
                              {"Gurantee", HeadText("Gurantee")},
                              {"GuranteeID", HeadText("GuranteeID")},
                              {"TravelAgent", HeadText("TravelAgent")},
                              {"TravelAgentID", HeadText("TravelAgentID")},
                              {"RoomID", WholeNumber(CellText(TNewReservation::gcRoomID))},
                              {"RoomNumber", CellText(TNewReservation::gcRoom)},
                              {"Rate", Dialog.safeFloat(CellText(TNewReservation::gcRate))},
                              {"RoomDescription", CellText(TNewReservation::gcRoomDescription)},
                              {"NoNights", WholeNumber(Dialog.Edit1->text())},
                              {"BookedInUser", CurrentUser},
                              {"BookedInDate", TSQLValue::Date(Date())},
                              {"BookedInTime", TimeToStr(Time())},
                              {"EstimatedArrivalTime", HeadText("EstimatedArrivaltime")},
                              {"BookingNo", HeadText("BookingNo")},
                              {"Requirements", CellText(TNewReservation::gcRequirements)},
                              {"CustomColor", HeadText("CustomColor")},
                              {"RoomTax", HeadText("RoomTax")},
                              {"RoomTaxCode", HeadText("RoomTaxCode")},
                              {"RoomExtraTax", HeadText("RoomExtraTax")},
                              {"RoomExtraTaxCode", HeadText("RoomExtraTaxCode")},
                              {"SourceID", HeadText("SourceID")},
                              {"NoAdults", WholeNumber(CellText(TNewReservation::gcAdults))},
                              {"NoChildren", WholeNumber(CellText(TNewReservation::gcChildren))}};
    TSQLBindings Bindings;
    for (const TSQLBinding& Binding : All)
        if (WithUser || Binding.Name != "BookedInUser") Bindings.push_back(Binding);
    InsertStayRow(*DATAForm->SKNUniversal5, Bindings);
}

}  // namespace

void TNewReservation::InsertGroupReservations() {
    TStringGrid& Grid = *AdvStringGrid1;
    Grid.CommitEdit();
    const std::vector<int> Rows = GroupDataRows();
    // Members without the head's ID would be stays of no group.
    if (Rows.empty() || !ResolveReservationID()) return;
    EditReservation();
    Head().FieldByName("IsGroup")->SetAsString("True");
    for (int Row : Rows) {
        DefaultGuests(Grid, Row);
        Grid.SetCell(gcGroupID, Row, ReservationID);
        InsertMember(*this, Row, true);
    }
    CreateGroupRoomInv();
}

void TNewReservation::UpdateGroupReservations() {
    TStringGrid& Grid = *AdvStringGrid1;
    Grid.CommitEdit();
    if (GroupDataRows().empty() || !ResolveReservationID()) return;
    TSKNQuery& Member = *DATAForm->SKNUniversal4;
    for (int Row : GroupDataRows()) {
        DefaultGuests(Grid, Row);
        Grid.SetCell(gcGroupID, Row, ReservationID);
        const QString GuestCode = Grid.Cell(gcGuestCode, Row);
        const QString Room = Grid.Cell(gcRoom, Row);
        OpenSQL(Member, GroupMemberRoomStatement(),
                {{"GroupID", ReservationID}, {"GuestCode", GuestCode}, {"Room", Room}});
        const int Found = Member.RecordCount();
        if (Found == 0) {
            Member.Close();
            // A room added to the group since it was made.
            InsertMember(*this, Row, false);
            continue;
        }
        if (Found == 1) {
            auto Set = [&Member](const char* Name, const std::string& Text) {
                Member.FieldByName(Name)->SetAsString(Text);
            };
            auto SetNumber = [&Member](const char* Name, const QString& Text) {
                const QString Trimmed = Text.trimmed();
                int32_t Number = 0;
                if (Trimmed.isEmpty())
                    Member.FieldByName(Name)->Clear();
                else if (TryStrToInt(S(Trimmed), Number))
                    Member.FieldByName(Name)->SetAsInteger(Number);
                else
                    throw EConvertError("'" + S(Trimmed) + "' is not a valid integer value");
            };
            Member.Edit();
            Set("GuestCode", S(GuestCode));
            for (const char* Name : {"ArrivalDate", "DepartureDate"}) {
                TField* From = Head().FieldByName(Name);
                if (From->IsNull())
                    Member.FieldByName(Name)->Clear();
                else
                    Member.FieldByName(Name)->SetAsDateTime(From->AsDateTime());
            }
            for (const char* Name : {"Gurantee", "GuranteeID", "CustomColor", "BookingNo",
                                     "TravelAgent", "TravelAgentID", "RoomTax", "RoomTaxCode",
                                     "RoomExtraTax", "RoomExtraTaxCode", "SourceID"})
                Set(Name, HeadText(Name));
            Set("RoomNumber", S(Room));
            SetNumber("NoAdults", Grid.Cell(gcAdults, Row));
            SetNumber("NoChildren", Grid.Cell(gcChildren, Row));
            Set("Rate", S(safeFloat(Grid.Cell(gcRate, Row))));
            Set("Requirements", S(Grid.Cell(gcRequirements, Row)));
            Set("RoomDescription", S(Grid.Cell(gcRoomDescription, Row)));
            SetNumber("RoomID", Grid.Cell(gcRoomID, Row));
            SetNumber("NoNights", Edit1->text());
            Member.Post();
        }
        // More than one stored row of that guest in that room: none is touched.
        Member.Close();
    }
    UpdateGroupRoomInv();
}

// ---- The member rooms' lines on the head's invoice ---------------------------------------------

namespace {

// A whole number of a cell the line builders read (the guests); EConvertError otherwise.
int CellNumber(const QString& Text) {
    int32_t Number = 0;
    if (!TryStrToInt(S(Text.trimmed()), Number))
        throw EConvertError("'" + S(Text) + "' is not a valid integer value");
    return Number;
}

}  // namespace

void TNewReservation::WriteGroupRoomLine(TSKNQuery& Line, int Row, int Nights) {
    const TStringGrid& Grid = *AdvStringGrid1;
    const int Adults = CellNumber(Grid.Cell(gcAdults, Row));
    const int Children = CellNumber(Grid.Cell(gcChildren, Row));
    // The head's tax code and rate were settled with the head's own line.
    RetrieveTax(DBEdit12->text(), MoneyToFloat(DBEdit10->text()),
                MoneyToFloat(Grid.Cell(gcRate, Row)) * Nights, Nights, Adults + Children, Adults,
                IsTravelAgentBooking, TTaxRateQuestion::LineRate);
    WriteRoomLine(Line, Nights);
    const QString Room = Grid.Cell(gcRoom, Row);
    Line.FieldByName("GuestCode")->SetAsString(S(Grid.Cell(gcGuestCode, Row)));
    Line.FieldByName("RoomNo")->SetAsString(S(Room));
    Line.FieldByName("Description")->SetAsString(RoomLineDescription(S(Room), true));
}

bool TNewReservation::PrepareGroupRoomLines(int& Nights) {
    FillGuestCounts();
    if (!ResolveReservationID()) return false;
    Nights = StayNights();
    if (Nights <= 0) return false;
    IsTravelAgentBooking = !Q(HeadText("TravelAgent")).isEmpty();
    for (int Row : GroupDataRows()) DefaultGuests(*AdvStringGrid1, Row);
    return true;
}

void TNewReservation::CreateGroupRoomInv() {
    int Nights = 0;
    if (!PrepareGroupRoomLines(Nights)) return;
    TSKNQuery& Line = *DATAForm->SKNUniversal4;
    // An empty live result over the lines, to append to.
    OpenSQL(Line, NoLinesStatement());
    try {
        for (int Row : GroupDataRows()) {
            DiscountFactor = 0;
            Line.Append();
            WriteGroupRoomLine(Line, Row, Nights);
            Line.Post();
        }
    } catch (...) {
        Line.Cancel();
        Line.Close();
        throw;
    }
    Line.Close();
}

void TNewReservation::UpdateGroupRoomInv() {
    int Nights = 0;
    if (!PrepareGroupRoomLines(Nights)) return;
    const bool AutoUpdate = HeadText("UpdInvoice") == "True";
    const TStringGrid& Grid = *AdvStringGrid1;
    TSKNQuery& Line = *DATAForm->SKNUniversal4;
    for (int Row : GroupDataRows()) {
        OpenSQL(Line, MemberRoomLineStatement(),
                {{"ID", StayNumber(ReservationID)},
                 {"GuestCode", Grid.Cell(gcGuestCode, Row)},
                 {"Room", Grid.Cell(gcRoom, Row)}});
        const bool Found = !Line.IsEmpty();
        // A member without a line gets one whatever the box says, as a single stay does.
        if (Found && !AutoUpdate) {
            Line.Close();
            continue;
        }
        DiscountFactor = 0;
        if (Found) {
            const QString Discount = Q(Line.FieldByName("Discount")->AsString()).trimmed();
            if (!Discount.isEmpty()) DiscountFactor = MoneyToFloat(Discount) / 100;
            Line.Edit();
        } else {
            Line.Append();
        }
        try {
            WriteGroupRoomLine(Line, Row, Nights);
            Line.Post();
        } catch (...) {
            Line.Cancel();
            Line.Close();
            throw;
        }
        Line.Close();
    }
}

// ---- Removing a room
// -----------------------------------------------------------------------------

void TNewReservation::AdvGlowButton8Click() {
    TStringGrid& Grid = *AdvStringGrid1;
    Grid.CancelEdit();
    const int Row = Grid.Row();
    const std::vector<int> Rows = GroupDataRows();
    if (std::find(Rows.begin(), Rows.end(), Row) == Rows.end()) return;
    const QString GuestCode = Grid.Cell(gcGuestCode, Row);
    const QString Room = Grid.Cell(gcRoom, Row);
    // Only this room of this guest leaves: a guest may hold other rooms of the group.
    CancelGroupMemberRoom(*DATAForm->SKNDatabase1, *DATAForm->SKNUniversal5, ReservationID,
                          GuestCode, Room, Date(), TimeToStr(Time()), CurrentUser);
    // The line is gone for good: a Cancel of the dialog, which puts back the lines the stay
    // had when it opened, must not bill the room again.
    std::erase_if(FOpenedRoomLines, [&](const auto& Line) {
        auto Text = [&Line](const char* Name) {
            for (const auto& [Column, Value] : Line)
                if (Column == Name) return Value;
            return std::string();
        };
        return Text("GuestCode") == S(GuestCode) && Text("RoomNo") == S(Room) &&
               IsGroupRoomLineDescription(Text("Description"));
    });
    TDateTime Arrival = 0, Departure = 0;
    if (TryStrToDate(S(Grid.Cell(gcArrival, Row)), Arrival)) {
        if (!TryStrToDate(S(Grid.Cell(gcDeparture, Row)), Departure)) Departure = Arrival;
        ClearStayCellOnSheet(Grid.Cell(gcRoomID, Row), Arrival, Departure);
    }
    Grid.RemoveRow(Row);
    if (GroupDataRows().empty()) {
        EditReservation();
        Head().FieldByName("IsGroup")->SetAsString("False");
    }
}
