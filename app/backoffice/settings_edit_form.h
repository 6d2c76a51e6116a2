// The settings record editor: edits one row of one settings table (a user with its password
// and rights, a room, a travel agent, a payment type, a guarantee type, a package, a
// housekeeping type, a room extra or a room type) on one page of a tab-less pager. The window
// that opens it has already put the page's shared query into insert or edit mode; the page's
// controls are bound to that query, "Save" posts it and "Cancel" drops the pending edit; a
// user row is stored only through Save's checks (Esc and the close box drop it too).
// Invariants: a user's password is compared and written only at "Save" (the key releases of the
// password boxes only show or hide the mismatch labels), always scrambled with the key of
// settings.ini; a refused save stores nothing and leaves the row in edit mode to be corrected.
#pragma once

#include <QString>
#include <array>

#include "platform/formats/formats.h"
#include "platform/ui/window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDBCheckBox;
class TDBComboBox;
class TDBDatePicker;
class TDBEdit;
class TDBLookupComboBox;
class TDBMemo;
class TPager;
class TSKNQuery;

// The editor's pages, one per settings table.
enum TSettingsEditPage : int {
    sepUsers = 0,
    sepRooms = 1,
    sepTravelAgents = 2,
    sepPaymentTypes = 3,
    sepGuaranteeTypes = 4,
    sepPackages = 5,
    sepHouseKeeping = 6,
    sepRoomExtras = 7,
    sepRoomTypes = 8
};

// The password sub-pages of the users page.
enum TPasswordPage : int { ppNew = 0, ppChange = 1 };

class TSettings_EditForm : public TForm {
    Q_OBJECT
public:
    static constexpr int PageCount = 9;

    TSettings_EditForm();
    ~TSettings_EditForm() override;

    // Shows the editor over Caller (the settings, room types or room extras window, disabled
    // until the editor closes), captioned Caption, on Page. The editor frees itself when it
    // closes. REQUIRES: the page's query is in insert or edit mode.
    void ShowEditor(QWidget* Caller, const QString& Caption, int Page);
    // Selects the page; its query is the one Save posts and Cancel cancels.
    void SelectPage(int Page);
    int ActivePage() const;
    // The shared query a page edits (SKNUsers for page 0 ... SKNRoomTypes for page 8).
    static TSKNQuery* PageQuery(int Page);

    // The colour box of the rooms page (Rooms) or the guarantee page shows Text on Color.
    void SetRoomColor(TColor Color, const QString& Text);
    void SetGuaranteeColor(TColor Color, const QString& Text);

    // The users page for a new user: the two "new" password boxes shown, the password buttons
    // hidden. For an existing user: the password boxes hidden until "Set Password" or
    // "Change Password" is clicked.
    void ShowNewUserLayout();
    void ShowExistingUserLayout();

    // ---- Buttons ----
    void SaveClick();
    void CancelClick();
    // "Set Password", "Change Password" and the button that hides the password boxes.
    void SetPasswordClick();
    void ChangePasswordClick();
    void HidePasswordClick();
    // "▶ User Rights ": the rights window for the current user.
    void UserRightsClick();
    // "..." of the rooms page and of the guarantee page, and the rooms page's "Clear Color".
    void RoomColorClick();
    void ClearColorClick();
    void GuaranteeColorClick();

    // ---- Controls (object names as the members) ----
    TPager* AdvOfficePager1 = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* CancelButton = nullptr;

    // Users.
    TDBEdit* DBEditUserName = nullptr;
    QPushButton* SetPasswordButton = nullptr;
    QPushButton* ChangePasswordButton = nullptr;
    QPushButton* HidePasswordButton = nullptr;
    TPager* PasswordPager = nullptr;
    QLineEdit* EditNewPassword = nullptr;          // "new": the password
    QLineEdit* EditNewPasswordAgain = nullptr;     // "new": repeated
    QLabel* LabelNewMismatch = nullptr;            // "Password not match"
    QLineEdit* EditCurrentPassword = nullptr;      // "change": the current password
    QLineEdit* EditChangePassword = nullptr;       // "change": the new password
    QLineEdit* EditChangePasswordAgain = nullptr;  // "change": repeated
    QLabel* LabelChangeMismatch = nullptr;         // "Password not match or wrong current password"
    QPushButton* UserRightsButton = nullptr;

    // Rooms.
    TDBEdit* DBEditRoomNo = nullptr;
    TDBComboBox* DBComboRoomDescription = nullptr;
    TDBLookupComboBox* DBLookupRoomType = nullptr;
    TDBComboBox* DBComboDefaultTax = nullptr;
    TDBComboBox* DBComboDefaultTaxCode = nullptr;  // hidden
    TDBEdit* DBEditRoomColor = nullptr;
    QPushButton* RoomColorButton = nullptr;
    QPushButton* ClearColorButton = nullptr;
    TDBEdit* DBEditFloor = nullptr;
    TDBMemo* DBMemoRoomNotes = nullptr;

    // Travel agents.
    TDBEdit* DBEditAgentName = nullptr;
    TDBEdit* DBEditAgentAdress = nullptr;
    TDBEdit* DBEditAgentPostCode = nullptr;
    TDBEdit* DBEditAgentCity = nullptr;
    TDBComboBox* DBComboAgentCountry = nullptr;
    TDBEdit* DBEditPartnerNumber = nullptr;
    TDBEdit* DBEditAgentCommision = nullptr;
    TDBEdit* DBEditAgentPhone1 = nullptr;
    TDBEdit* DBEditAgentPhone2 = nullptr;
    TDBEdit* DBEditAgentFax = nullptr;
    TDBEdit* DBEditAgentEmail = nullptr;
    TDBMemo* DBMemoAgentNotes = nullptr;

    // Payment types.
    TDBEdit* DBEditPaymentType = nullptr;
    TDBEdit* DBEditPaymentCommision = nullptr;
    TDBCheckBox* DBCheckIsCreditCard = nullptr;

    // Guarantee types.
    TDBEdit* DBEditGuaranteeType = nullptr;
    TDBEdit* DBEditGuaranteeColor = nullptr;
    QPushButton* GuaranteeColorButton = nullptr;

    // Packages.
    TDBEdit* DBEditPackageName = nullptr;
    TDBEdit* DBEditPackageRate = nullptr;
    TDBEdit* DBEditTotalNoNights = nullptr;
    TDBEdit* DBEditPriceExtraNight = nullptr;
    TDBCheckBox* DBCheckPackageActive = nullptr;
    TDBDatePicker* DBDateFrom = nullptr;
    TDBDatePicker* DBDateTo = nullptr;

    // Housekeeping types.
    TDBEdit* DBEditHouseKeepingType = nullptr;
    TDBEdit* DBEditChangeFrequency = nullptr;
    TDBCheckBox* DBCheckNoActionLastNight = nullptr;

    // Room extras.
    TDBEdit* DBEditRoomExtraName = nullptr;
    TDBComboBox* DBComboExtraTax = nullptr;
    TDBComboBox* DBComboExtraTaxCode = nullptr;  // hidden
    TDBEdit* DBEditExtraPrice = nullptr;
    // The pricing basis: TotalPrice/Reservation, DailyPrice/Person, DailyPrice/Room.
    std::array<TDBCheckBox*, 3> DBCheckBasis{};

    // Room types.
    TDBComboBox* DBComboRoomType = nullptr;
    TDBEdit* DBEditRoomTypeDescription = nullptr;
    TDBEdit* DBEditAdults = nullptr;
    TDBEdit* DBEditChildren = nullptr;
    TDBEdit* DBEditRoomTypeTYPE = nullptr;  // hidden

protected:
    void FormShow() override;
    void FormClose(TCloseAction& Action) override;

private:
    void CreatePages();
    void CreateUsersPage(QWidget* Page);
    void CreateRoomsPage(QWidget* Page);
    void CreateTravelAgentsPage(QWidget* Page);
    void CreatePaymentTypesPage(QWidget* Page);
    void CreateGuaranteeTypesPage(QWidget* Page);
    void CreatePackagesPage(QWidget* Page);
    void CreateHouseKeepingPage(QWidget* Page);
    void CreateRoomExtrasPage(QWidget* Page);
    void CreateRoomTypesPage(QWidget* Page);
    // Shows the password boxes on one sub-page (or hides them), with its label up to date.
    void ShowPasswordPage(int Page);
    void FillTaxLists();
    void FillRoomDescriptions();
    void RoomTypeChosen();
    void TaxRateChosen(TDBComboBox* Rates, TDBComboBox* Codes, const char* CodeField);
    void BasisClicked(int Index);
    void UpdateNewPasswordLabel();
    void UpdateChangePasswordLabel();
    bool NewPasswordsMatch() const;
    bool ChangePasswordsMatch() const;
    // Page 0's checks and post; true when the user row was posted.
    bool SaveUser();
    // Whether the room being edited has a room type (a row not being edited passes).
    bool RoomHasType();
    // The colour dialog on the page's colour; the chosen colour is stored as its text.
    void ChooseColor(int Page, TDBEdit* Box);
    // Box shows Color; the row's Color becomes Text when its query is being edited.
    void ShowColor(int Page, TDBEdit* Box, TColor Color, const QString& Text);
};

inline TFormHolder<TSettings_EditForm> Settings_EditForm;
