// The overlap check.

#include "app/frontdesk/overlap_check.h"

#include <QLineEdit>
#include <algorithm>
#include <cmath>

#include "app/backoffice/program_resources.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/stay_statements.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"

namespace {

// The member rooms of a group as the dialog's group grid holds them.
constexpr int MemberRoomIDCol = TNewReservation::gcRoomID;
// Column indices of the dialog's group grid: the member's room ID, its second room and its split
// date.
constexpr int MemberSplittedToCol = TNewReservation::gcSplittedTo;
constexpr int MemberSplittedFromCol = TNewReservation::gcSplittedFrom;

// Joins the two parts of each failure message.
const QString LineBreak = QStringLiteral("\r\n");

// Drops the time of day, keeping the whole date.
TDateTime WholeDay(TDateTime Value) { return std::floor(Value); }

// Counts whole days. An arrival on the 10th at 14:00 and a departure on the 13th at 11:00 give 3;
// lround absorbs floating-point error in the difference.
int DaysBetween(TDateTime From, TDateTime To) {
    return static_cast<int>(std::lround(WholeDay(To) - WholeDay(From)));
}

// Trimmed text to an integer. Empty or non-numeric text fails, so such a room is never found
// taken.
bool ToRoomID(const QString& Text, int32_t& ID) { return TryStrToInt(S(Text.trimmed()), ID); }

QString DateText(TDateTime Value) { return Q(DateToStr(Value)); }

QString Msg(int Number) { return NewReservation->Message(Number); }

}  // namespace

TReservationValidChecker::TReservationValidChecker()
    : TForm(ProgramWindowClass("TReservationValidChecker"), "ReservationValidChecker") {}

// The table is rebuilt from OverlapNights for this stay's ID, group flag and IsNewReservation.
// Nights held by nobody and rooms without a numeric ID are left out; a later entry for the same
// night and room overwrites an earlier one.
void TReservationValidChecker::BuildOccupancy(TDateTime Arrival, int Nights) {
    FOccupancy.clear();
    TSKNQuery& Current = *DATAForm->SKNQueryReservations;
    const QString ID = Q(Current.FieldByName("ID")->AsString());
    const bool Group = Q(Current.FieldByName("IsGroup")->AsString()) == "True";
    for (const TNightHeld& Found :
         OverlapNights(*DATAForm->SKNUniversal5, Arrival, Nights, ID, Group, IsNewReservation)) {
        const TRoomNight& Held = Found.Held;
        int32_t Room = 0;
        if (Held.Hold == TNightHold::None || !ToRoomID(Q(Held.RoomID), Room)) continue;
        FOccupancy[{Found.Night, Room}] = Held.Hold == TNightHold::FirstPart ? TOccupancy::FirstPart
                                          : Held.Hold == TNightHold::SecondPart
                                              ? TOccupancy::SecondPart
                                              : TOccupancy::Stay;
    }
}

bool TReservationValidChecker::Taken(int Night, const QString& RoomID) const {
    int32_t Room = 0;
    return ToRoomID(RoomID, Room) && FOccupancy.count({Night, Room}) != 0;
}

int TReservationValidChecker::FirstTaken(int From, int To, const QString& RoomID) const {
    // Starts at night 0 at the earliest. An empty range, such as a split on the first night,
    // answers -1.
    for (int Night = std::max(From, 0); Night < To; ++Night)
        if (Taken(Night, RoomID)) return Night;
    return -1;
}

QString TReservationValidChecker::RoomNumberOf(const QString& RoomID) {
    int32_t Room = 0;
    if (!ToRoomID(RoomID, Room)) return QString();
    return Q(WorkRoomNumberOfID(*DATAForm->SKNUniversal5, Room));
}

bool TReservationValidChecker::Fail(const QString& Text) {
    ShowMessage(Text);
    // Returns the dialog to its details page so the user can correct the stay.
    NewReservation->AdvOfficePager1->SetActivePageIndex(TNewReservation::DetailsPage);
    // Without a link, or with the flag clear, no resize is ended and the dialog's edits stay.
    if (LSelectionResizeMode && *LSelectionResizeMode) {
        *LSelectionResizeMode = false;
        NewReservation->BitBtn2Click();
    }
    return false;
}

bool TReservationValidChecker::ReservationValidCheck(TDateTime arrivalDate, TDateTime departureDate,
                                                     const QString& RoomNo, const QString& RoomID) {
    TNewReservation& Dialog = *NewReservation;
    TSKNQuery& Current = *DATAForm->SKNQueryReservations;
    // A departure before the arrival holds no nights.
    const int Nights = std::max(DaysBetween(arrivalDate, departureDate), 0);
    const QString Arrival = DateText(arrivalDate);
    const QString Departure = DateText(departureDate);
    SetCaption(QStringLiteral("%1 - %2 | Room: %3 (ID:%4) + %5")
                   .arg(Arrival, Departure, RoomNo, RoomID)
                   .arg(Nights));
    BuildOccupancy(arrivalDate, Nights);
    const QString Period = Msg(50) + Arrival + " - " + Departure;

    // Only "True" and "False" lead to a room check; any other value checks no room of the stay
    // itself.
    const QString Split = Q(Current.FieldByName("Splitted")->AsString());
    if (Split == "True") {
        TField* FromField = Current.FieldByName("SplittedFrom");
        // A null split date counts as 0, which no arrival falls before, so the check below refuses
        // it.
        const TDateTime SplitFrom = FromField->IsNull() ? 0 : WholeDay(FromField->AsDateTime());
        // The split date must lie strictly after the stored arrival and before the stored
        // departure.
        if (WholeDay(Current.FieldByName("ArrivalDate")->AsDateTime()) >= SplitFrom ||
            WholeDay(Current.FieldByName("DepartureDate")->AsDateTime()) <= SplitFrom)
            return Fail(Msg(28) + LineBreak + Msg(29));
        // Nights before the split are in the first room, the rest in SplittedTo. Arrival on the
        // 10th, split on the 12th and 5 nights give SplitNight 2: nights 0–1 in the first room and
        // 2–4 in the second.
        const int SplitNight = std::clamp(DaysBetween(arrivalDate, SplitFrom), 0, Nights);
        // Without a room there is no row to look at: the room check below refuses the stay.
        if (!RoomID.isEmpty()) {
            if (FirstTaken(0, SplitNight, RoomID) >= 0)
                return Fail(Msg(31) + LineBreak + Msg(32) + RoomNo + Msg(208) + Arrival);
            const QString SecondRoom = Q(Current.FieldByName("SplittedTo")->AsString());
            if (FirstTaken(SplitNight, Nights, SecondRoom) >= 0)
                return Fail(Msg(38) + LineBreak + Msg(32) + RoomNumberOf(SecondRoom) + Msg(41) +
                            Departure);
        }
    } else if (Split == "False" && !RoomID.isEmpty()) {
        if (FirstTaken(0, Nights, RoomID) >= 0)
            return Fail(Msg(45) + LineBreak + Msg(32) + RoomNo + Period);
    }

    if (Q(Current.FieldByName("IsGroup")->AsString()) == "True") {
        const TStringGrid& Members = *Dialog.AdvStringGrid1;
        // Row 0 is the header; each later row is a member room. A member row with an empty or
        // non-numeric room finds no night taken.
        for (int Row = 1; Row < Members.RowCount(); ++Row) {
            const QString Room = Members.Cell(MemberRoomIDCol, Row);
            const QString SecondRoom = Members.Cell(MemberSplittedToCol, Row);
            if (SecondRoom.isEmpty()) {
                if (FirstTaken(0, Nights, Room) >= 0)
                    return Fail(Msg(445) + LineBreak + Msg(32) + RoomNumberOf(Room) + Period);
                continue;
            }
            TDateTime SplitFrom = 0;
            // The member's split date is parsed from the grid text; an unreadable date fails like
            // a split date outside the stay.
            if (!TryStrToDate(S(Members.Cell(MemberSplittedFromCol, Row)), SplitFrom) ||
                WholeDay(arrivalDate) >= SplitFrom || WholeDay(departureDate) <= SplitFrom)
                return Fail(Msg(28) + LineBreak + Msg(29));
            const int SplitNight = std::clamp(DaysBetween(arrivalDate, SplitFrom), 0, Nights);
            if (FirstTaken(0, SplitNight, Room) >= 0)
                return Fail(Msg(431) + LineBreak + Msg(32) + RoomNumberOf(Room) + Period);
            if (FirstTaken(SplitNight, Nights, SecondRoom) >= 0)
                return Fail(Msg(158) + LineBreak + Msg(32) + RoomNumberOf(SecondRoom) + Period);
        }
    }

    // The required fields are checked only after every room check has passed.
    if (Dialog.DBEdit15->text().isEmpty()) return Fail(Msg(19));
    if (Dialog.DBEdit2->text().isEmpty() || Dialog.DBEdit3->text().isEmpty() ||
        Dialog.DBEdit1->text().isEmpty())
        return Fail(Msg(56));
    const int Chosen = Dialog.ColorListBox1->ItemIndex();
    if (Chosen < 0) return Fail(Msg(258));
    // Edit is called only from browse state, so a stay already being edited keeps its pending
    // changes.
    if (Current.State() == TDataSetState::dsBrowse) Current.Edit();
    // The chosen item's text is the only value this check writes to the stay.
    Current.FieldByName("Gurantee")->SetAsString(S(Dialog.ColorListBox1->Items(Chosen)));
    return true;
}
