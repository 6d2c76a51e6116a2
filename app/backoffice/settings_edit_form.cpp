#include "app/backoffice/settings_edit_form.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/data_module.h"
#include "app/shell/program_resources.h"
#include "platform/ui/pagers.h"

TSettings_EditForm::TSettings_EditForm()
    : TForm(ProgramWindowClass("TSettings_EditForm"), "Settings_EditForm") {
    CreatePages();
}

TSettings_EditForm::~TSettings_EditForm() = default;

void TSettings_EditForm::CreatePages() {
    AdvOfficePager1 = new TPager(this);
    AdvOfficePager1->setObjectName(QStringLiteral("AdvOfficePager1"));
    for (int Page = 0; Page < PageCount; ++Page)
        AdvOfficePager1->AddPage(QStringLiteral("AdvOfficePage%1").arg(Page + 1), {});
    AdvOfficePager1->SetTabHeight(0);
    SaveButton = new QPushButton(QStringLiteral("Save"), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(SaveButton);
    Buttons->addWidget(CancelButton);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(AdvOfficePager1);
    Layout->addLayout(Buttons);
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClick(); });
}

void TSettings_EditForm::ShowEditor(QWidget* Caller, const QString& Caption, int Page) {
    SelectPage(Page);
    ShowFor(Caller);
    SetCaption(Caption);
}

void TSettings_EditForm::SelectPage(int Page) { AdvOfficePager1->SetActivePageIndex(Page); }

int TSettings_EditForm::ActivePage() const { return AdvOfficePager1->ActivePageIndex(); }

TSKNQuery* TSettings_EditForm::PageQuery(int Page) {
    switch (Page) {
        case sepUsers:
            return DATAForm->SKNUsers;
        case sepRooms:
            return DATAForm->SKNRooms;
        case sepTravelAgents:
            return DATAForm->SKN_TravelAgents;
        case sepPaymentTypes:
            return DATAForm->SKN_PaymentTypes;
        case sepGuaranteeTypes:
            return DATAForm->SKNGuarantee;
        case sepPackages:
            return DATAForm->SKNPackage;
        case sepHouseKeeping:
            return DATAForm->SKNHouseKeeping;
        case sepRoomExtras:
            return DATAForm->SKNRoomExtras;
        case sepRoomTypes:
            return DATAForm->SKNRoomTypes;
        default:
            return nullptr;
    }
}

void TSettings_EditForm::SetRoomColor(TColor Color, const QString& Text) {
    ShowColor(DBEditRoomColor, Color, Text);
}
void TSettings_EditForm::SetGuaranteeColor(TColor Color, const QString& Text) {
    ShowColor(DBEditGuaranteeColor, Color, Text);
}
void TSettings_EditForm::ShowNewUserLayout() {}
void TSettings_EditForm::ShowExistingUserLayout() {}
void TSettings_EditForm::SaveClick() {}
void TSettings_EditForm::CancelClick() { Close(); }
void TSettings_EditForm::SetPasswordClick() {}
void TSettings_EditForm::ChangePasswordClick() {}
void TSettings_EditForm::HidePasswordClick() {}
void TSettings_EditForm::UserRightsClick() {}
void TSettings_EditForm::RoomColorClick() {}
void TSettings_EditForm::ClearColorClick() {}
void TSettings_EditForm::GuaranteeColorClick() {}
void TSettings_EditForm::FormShow() {}
void TSettings_EditForm::FormClose(TCloseAction& Action) { Action = TCloseAction::caFree; }
void TSettings_EditForm::FillTaxLists() {}
void TSettings_EditForm::RoomTypeChosen() {}
void TSettings_EditForm::TaxRateChosen(TDBComboBox*, TDBComboBox*, const char*) {}
void TSettings_EditForm::BasisClicked(int) {}
void TSettings_EditForm::UpdateNewPasswordLabel() {}
void TSettings_EditForm::UpdateChangePasswordLabel() {}
bool TSettings_EditForm::NewPasswordsMatch() const { return false; }
bool TSettings_EditForm::ChangePasswordsMatch() const { return false; }
bool TSettings_EditForm::SaveUser() { return false; }
void TSettings_EditForm::ChooseColor(TDBEdit*) {}
void TSettings_EditForm::ShowColor(TDBEdit*, TColor, const QString&) {}
