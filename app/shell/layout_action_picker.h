// The layout action picker: the Layout View's Cancel, Edit and Invoice act on a stay chosen from
// the stays in house on the view's date (the data module's SKNLayout, by room number). Cancel
// marks the stay cancelled together with its open charge lines (payments stay as they are) and
// deletes its room lines, a group head with its whole group; Edit and Invoice open the stay in
// the reservation dialog, which refuses a group member; a room block is offered for unblocking.
// Invariants: the picker is closed before its action runs, so the main window is left as the
// action leaves it; a cancellation is stored whole or not at all; every value is bound.
#pragma once

#include <QString>

#include "platform/os/format.h"
#include "platform/ui/window.h"

class QPushButton;
class TDBGrid;
class TFormMain;

class TLayoutFindEditForm : public TForm {
    Q_OBJECT
public:
    TLayoutFindEditForm();
    ~TLayoutFindEditForm() override;

    // Reloads SKNLayout with the stays not cancelled that are in house on the night of Day
    // (arrived on or before it, leaving after it), by room number.
    void LoadStays(TDateTime Day);
    // Shows the picker for Main (disabled until it closes) with the caption of Main's
    // LayoutAction, which the action button takes too, over the stays of Day.
    void ShowForAction(TFormMain& Main, TDateTime Day);
    // The action button: LayoutAction on the stay of the selected row (its room and arrival),
    // the picker closed first; the Layout View is redrawn after an action on a stay found.
    void button2Click();

    TDBGrid* DBGrid1 = nullptr;
    QPushButton* button2 = nullptr;
    QPushButton* Button1 = nullptr;
};

// Sets Cancelled "True" on the open charge lines of the stay ID of guest GuestCode: its lines
// that are neither cancelled nor payments. Starts no transaction.
void CancelChargeLines(const QString& ID, const QString& GuestCode);

inline TFormHolder<TLayoutFindEditForm> LayoutFindEditForm;
