// Users' rights: the check every guarded action asks first (telling the user of a right
// missing), and the window that edits the 27 rights of one user. The rights and the test of a
// permission string are the hotel core's (user_rights_check.h).
#pragma once

#include <QString>
#include <array>

#include "app/hotel/user_rights_check.h"
#include "platform/ui/window.h"

class QCheckBox;
class QPushButton;

class TUserRights : public TForm {
    Q_OBJECT
public:
    static constexpr int RightCount = ::RightCount;

    TUserRights();

    // Whether the signed-in user has right i; tells the user when not.
    static bool checkuser(int i);
    static bool checkuser(TRight Right) { return checkuser(static_cast<int>(Right)); }
    // The same answer without telling the user (to enable or hide controls).
    static bool checkuserNO_MSG(int i) { return HasRight(i); }
    static bool checkuserNO_MSG(TRight Right) { return HasRight(Right); }

    // Ticks the boxes from the permission string of the data module's current user row.
    void MyCode();
    // Shows the window for the data module's current user row: captioned UserCaption ("User: ")
    // and the user's name, its boxes ticked from the user's rights.
    void ShowForCurrentUser(QWidget* Caller, const QString& UserCaption);

    void SelectAllClick();
    void DeselectAllClick();
    // Stores the ticks as the current user's permission string and closes the window; a row the
    // user editor holds takes the ticks unposted, for the editor's Save to store.
    void ApplyClick();

    // Check1 ... Check27: box i stands for right i.
    std::array<QCheckBox*, RightCount> Checks{};
    QPushButton* SelectAllButton = nullptr;
    QPushButton* DeselectAllButton = nullptr;
    QPushButton* ApplyButton = nullptr;

private:
    void SetAllChecks(bool Checked);
};

inline TFormHolder<TUserRights> UserRights;
