// The group member's card: its own query, the new member's code, Save and Cancel.

#include "app/frontdesk/group_guest_card.h"

#include <QGroupBox>
#include <QPushButton>

#include "app/backoffice/program_resources.h"
#include "app/backoffice/user_rights.h"
#include "app/hotel/data_module.h"
#include "app/hotel/guest_search_state.h"
#include "app/hotel/guest_statements.h"
#include "app/hotel/stay_commands.h"
#include "engine/components/query.h"
#include "platform/db/data_link.h"
#include "platform/db/fields.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/pagers.h"

TNewGroupGuestForm::TNewGroupGuestForm()
    : TGuestCard(ProgramWindowClass("TNewGroupGuestForm"), "NewGroupGuestForm") {
    SetKeyPreview(true);
    // Esc runs its own kind of Cancel.
    SetCloseOnEscape(false);
    if (DATAForm.Assigned()) {
        FComponents = std::make_unique<TComponent>(nullptr);
        const TDATAForm::TWindowQuery Made =
            DATAForm->CreateWindowQuery(*FComponents, "SKNQueryGroup", "DataSourceGroup", true);
        SKNQueryGroup = Made.Query;
        DataSourceGroup = Made.Source;
        SKNQueryGroup->SQL().SetText(AllGuestsStatement());
        BindCard(DataSourceGroup);
        ForgetCVVOnPost(*SKNQueryGroup);
    }
    connect(BitBtn1, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { CancelClick(); });
}

TNewGroupGuestForm::~TNewGroupGuestForm() {
    // The boxes let go of the card's source before it goes.
    BindCard(nullptr);
}

void TNewGroupGuestForm::ShowNewGroupGuest(QWidget* Caller) {
    TSKNQuery& Group = *SKNQueryGroup;
    // The member's code comes as every new guest's does: from the largest ID the index holds,
    // not from reading every guest.
    NewGroupGuestCode = NextFreeGuestCode(Group);
    OpenSQL(Group, AllGuestsStatement());
    ShowFor(Caller);
    AdvOfficePager1->SetActivePageIndex(DetailsPage);
    Group.Insert();
    Group.FieldByName("GuestCode")->SetAsString(S(NewGroupGuestCode));
}

void TNewGroupGuestForm::FormShow() {
    ClearCheckLabel();
    GroupBoxCard->setVisible(TUserRights::checkuserNO_MSG(TRight::urViewCreditCard));
    DBCheckBoxBlacklist->setVisible(TUserRights::checkuserNO_MSG(TRight::urAddToBlacklist));
    DisableMainWindow();
}

void TNewGroupGuestForm::SaveClick() {
    TSKNQuery& Group = *SKNQueryGroup;
    // Posted before the card closes: a refused post leaves the card open with the user's edits.
    if (Group.State() == TDataSetState::dsEdit || Group.State() == TDataSetState::dsInsert)
        Group.Post();
    const QString Code =
        Group.Active() ? Q(Group.FieldByName("GuestCode")->AsString()) : NewGroupGuestCode;
    if (DATAForm->FindGuest->Active()) DATAForm->FindGuest->Refresh();
    if (OnGuestSaved) OnGuestSaved(Code);
    EnableMainWindow();
    Close();
}

void TNewGroupGuestForm::CancelClick() { Discard(true); }

void TNewGroupGuestForm::Discard(bool RefreshShared) {
    EnableMainWindow();
    Close();
    TSKNQuery& Group = *SKNQueryGroup;
    if (Group.State() == TDataSetState::dsEdit || Group.State() == TDataSetState::dsInsert)
        Group.Cancel();
    if (RefreshShared) DATAForm->RefreshQueries();
}

void TNewGroupGuestForm::FormKeyPress(int& Key) {
    if (Key != 27) return;
    Key = 0;
    Discard(false);
}

void TNewGroupGuestForm::FormClose(TCloseAction& Action) {
    (void)Action;
    ResetOnClose();
    if (SKNQueryGroup) {
        if (SKNQueryGroup->State() == TDataSetState::dsEdit ||
            SKNQueryGroup->State() == TDataSetState::dsInsert)
            SKNQueryGroup->Cancel();
        SKNQueryGroup->Close();
    }
}
