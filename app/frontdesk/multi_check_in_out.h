// The multiple check-in and check-out window: the stays arriving (or leaving) on a day, one
// row each with a check box, the room and the guest; the ticked ones are checked in (or out)
// at once, stamped with the time now, today and the signed-in user. The window reads the
// stays with its own query (SKNCustom) and stamps each through the data module's
// SKNQueryReservations, which keeps the last stay handled as its current record.
// Invariants: the list holds only stays not cancelled, and for check-out only stays checked
// in and not out; a multiple check-out never changes a room's status.
#pragma once

#include <memory>

#include "app/frontdesk/guest_check_in_out.h"
#include "platform/os/format.h"
#include "platform/ui/window.h"

class QPushButton;
class TDatePicker;
class TSKNQuery;
class TStringGrid;

class TMultiCheckInOut : public TForm {
    Q_OBJECT
public:
    TMultiCheckInOut();
    ~TMultiCheckInOut() override;

    // Check in the arrivals or check out the departures.
    TCheckInOutMode Mode = TCheckInOutMode::CheckIn;
    // Captions the window for Mode, lists today's stays, sets the picker to today and shows
    // the window for Caller (disabled meanwhile).
    void Open(QWidget* Caller, TCheckInOutMode NewMode);
    // Lists the stays of Day in the window's mode, every row unticked.
    void LoadStays(TDateTime Day);
    // Stamps every ticked row, first to last, redraws each stay and closes the window.
    void Button3Click();

    TDatePicker* PlannerDatePicker1 = nullptr;
    // Columns: the check box (also in the header, for the whole column), "Room", "Guest".
    TStringGrid* AdvStringGrid1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button2 = nullptr;
    std::unique_ptr<TSKNQuery> SKNCustom;

private:
    // Stamps the stay of the grid row FCurrentRow (after the question when payments are due
    // at a check-out); false when the row's stay was not stamped.
    bool ApplyMultiCheckInOut();

    int FCurrentRow = 0;
    bool FLoading = false;
};

inline TFormHolder<TMultiCheckInOut> MultiCheckInOut;
