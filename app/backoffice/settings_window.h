// The settings window: where the hotel configures the program. Eleven pages, one shown at a
// time (the main window's settings menu picks it), each bound to the data module's shared
// queries over the settings tables; list rows are inserted and edited in the settings record
// editor. "Save and Close" posts the shown page's dataset and applies its side effects;
// "Close", Esc and the title bar's close drop the edits still pending (values a page action
// posted itself stay). Closing after a sheet-related change carries the settings into the
// stored stays and rebuilds the booking sheet in one transaction.
// Invariants: no transaction is left open after closing, whatever failed; the main window and
// this window are enabled again before any error of the closing is shown; the users' list never
// shows a password.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <string>

#include "platform/ui/window.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;
class TDataSet;
class TDBCheckBox;
class TDBComboBox;
class TDBEdit;
class TDBGrid;
class TPager;
class TSKNQuery;
class TTimePicker;

// Set by saving the Rooms page, by a colour of the sheet chosen and by the sheet's display
// boxes; cleared when the window is shown. Closing rebuilds the sheet while it is set.
inline bool SheetSettingsChanged = false;

class TSettings : public TForm {
    Q_OBJECT
public:
    // The pages, by index.
    enum TPageIndex : int {
        pgGeneral = 0,
        pgUsers = 1,
        pgTaxCodes = 2,
        pgRooms = 3,
        pgTravelAgents = 4,
        pgPaymentTypes = 5,
        pgGuaranteeTypes = 6,
        pgBrowser = 7,
        pgHouseKeeping = 8,
        pgPackages = 9,
        pgLetters = 10
    };

    TSettings();
    ~TSettings() override;

    // The settings menu's entry: the page selected, the caption gaining CaptionTail, shown
    // over the main window.
    void ShowPage(int Page, const QString& CaptionTail);

    // "Save and Close" and "Close".
    void Button19Click();
    void Button12Click();
    // "Test Email Settings...": a test mail from the hotel's address to itself.
    void Button4Click();
    // Opens the record editor on one of its pages over the row already put into insert or
    // edit mode.
    void OpenSettingsEditor(int Page);

    // ---- List pages ----
    // The dataset a page edits.
    TSKNQuery* PageQuery(int Page) const;
    void ListInsert(int Page);
    void ListEdit(int Page);
    void ListDelete(int Page);
    // The rooms' order: renumbered by a column, or one room moved by one place.
    void SortRoomsBy(const std::string& Column);
    void MoveRoomUp();
    void MoveRoomDown();

    // ---- General page ----
    void LoadLogoClick();
    void ClearLogoClick();
    // The "..." of colour edit Index (CheckIn, CheckOut, PendingPayment, BlockedRoom, Weekend).
    void ColorButtonClick(int Index);
    void BackupDaysKeyUp();
    void MarkersPathClick();
    void ResetButtonsClick();

    // ---- Tax Codes page ----
    void LoadFromTemplateClick();
    void CloseTemplateClick();
    void ApplyTemplateClick();

    // ---- Letters page ----
    void TemplateDownClick();
    void TemplateUpClick();
    void UseCustomInvoiceClick();

    // ---- The window's parts ----
    TPager* AdvOfficePager1 = nullptr;
    QPushButton* Button19 = nullptr;
    QPushButton* Button12 = nullptr;
    // The rooms' own query of the renumbering.
    std::unique_ptr<TSKNQuery> SKNRoomsSort;

    // General.
    QLabel* Image1 = nullptr;
    QPushButton* LoadLogoButton = nullptr;
    QPushButton* ClearLogoButton = nullptr;
    TDBCheckBox* CheckBackupEnabled = nullptr;
    TDBEdit* EditBackupDays = nullptr;
    TDBEdit* EditBackupDate = nullptr;
    TDBEdit* EditBackupFolder = nullptr;
    QPushButton* BackupFolderButton = nullptr;
    static constexpr int ColorCount = 5;
    std::array<QLineEdit*, ColorCount> ColorEdits{};
    std::array<QPushButton*, ColorCount> ColorButtons{};
    TDBCheckBox* CheckRequirements = nullptr;
    TDBCheckBox* CheckPhoneNumber = nullptr;
    TDBCheckBox* CheckTravelAgent = nullptr;
    TDBComboBox* ComboCurrency = nullptr;
    TDBComboBox* ComboCurrencySymbol = nullptr;
    TTimePicker* TimeCheckIn = nullptr;
    TTimePicker* TimeCheckOut = nullptr;
    TDBComboBox* ComboLanguage = nullptr;
    QComboBox* ComboMouseWheel = nullptr;
    TDBCheckBox* CheckCornerButton = nullptr;
    TDBEdit* EditMarkersRadius = nullptr;
    TDBEdit* EditMarkersPath = nullptr;
    QPushButton* MarkersPathButton = nullptr;
    QPushButton* ResetButtons = nullptr;

    // Users.
    TDBGrid* DBGridUsers = nullptr;
    TDBCheckBox* CheckUseSecurity = nullptr;

    // Tax Codes.
    QPushButton* LoadFromTemplateButton = nullptr;
    QFrame* TemplatePanel = nullptr;
    QComboBox* ComboTemplateCountry = nullptr;
    QPushButton* ApplyTemplateButton = nullptr;
    QToolButton* CloseTemplateButton = nullptr;
    // Fixed VAT A and B: "Enable", "%", the rate's suffix and the three ways to count.
    struct TFixedTaxControls {
        TDBCheckBox* Enable = nullptr;
        TDBCheckBox* IsPercent = nullptr;
        TDBCheckBox* AdultsOnly = nullptr;
        TDBCheckBox* TravelAgents = nullptr;
        std::array<TDBEdit*, 4> Edits{};  // code, description, rate, label
        QLabel* Suffix = nullptr;
        QRadioButton* PerNight = nullptr;
        QRadioButton* PerStay = nullptr;
        QRadioButton* PerPerson = nullptr;
    };
    std::array<TFixedTaxControls, 2> FixedTax;
    // Extra VAT A and B: "Enable" and code, description, rate, label.
    struct TExtraTaxControls {
        TDBCheckBox* Enable = nullptr;
        std::array<TDBEdit*, 4> Edits{};
    };
    std::array<TExtraTaxControls, 2> ExtraTax;

    // Rooms.
    TDBGrid* DBAdvGrid5 = nullptr;
    QToolButton* SortRoomsButton = nullptr;
    QMenu* SortRoomsMenu = nullptr;
    QPushButton* MoveUpButton = nullptr;
    QPushButton* MoveDownButton = nullptr;

    // The list pages' grids and buttons, by page (none for the pages without a list).
    std::array<TDBGrid*, 11> ListGrids{};
    std::array<QPushButton*, 11> InsertButtons{};
    std::array<QPushButton*, 11> EditButtons{};
    std::array<QPushButton*, 11> DeleteButtons{};

    // Letters.
    TDBEdit* EditMailPassword = nullptr;
    TDBCheckBox* CheckRememberPass = nullptr;
    TDBCheckBox* CheckUseCustomInvoice = nullptr;
    TDBCheckBox* CheckDetailedInvoice = nullptr;
    TDBEdit* EditCustomInvoice = nullptr;
    QPushButton* CustomInvoiceButton = nullptr;
    QLabel* InvoicePicture = nullptr;
    QPushButton* TemplateDownButton = nullptr;
    QPushButton* TemplateUpButton = nullptr;
    QPushButton* Button4 = nullptr;

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormClose(TCloseAction& Action) override;
    void FormKeyPress(int& Key) override;

private:
    void CreatePages();
    void CreateGeneralPage();
    void CreateUsersPage();
    void CreateTaxPage();
    // A rate edit of the tax page takes only a number from 0 to Max, with 3 decimals at most.
    void RefuseBadRate(QLineEdit* Edit, double Max);
    void CreateRoomsPage();
    void CreateListPages();
    void CreateLettersPage();

    // FormShow's pages.
    void ShowGeneralPage();
    void ShowTaxPage();
    void ShowLettersPage();
    // The enabling rules of the tax page.
    void ExtraEnableClick(int Which);
    void FixedEnableClick(int Which);
    void FixedPercentClick(int Which);
    void FixedWayClick(int Which, int Way);
    void UpdateFixedSuffix(int Which);
    void UpdateBackupControls();
    void UpdateCornerControls();

    // Save's page steps.
    void SaveGeneralPage();
    // False when security is on while a user has no password: nothing of the page is stored.
    bool SaveUsersPage();
    // The users whose password is empty.
    QStringList UsersWithoutPassword() const;
    void SaveRoomsPage();
    void SaveGuaranteePage();
    void SaveLettersPage();
    void UpdateSignOutItem();
    void RefreshOrCancelSettingsQueries();
    // Every edit the settings queries hold, dropped.
    void CancelPendingEdits();
    // The correction and the sheet rebuild after a sheet-related change.
    void ApplySheetChanges();
    // Reads the stored colours into the five colour edits.
    void ShowStoredColors();
    void ShowColor(int Index, const QString& Text);
    void ShowInvoicePicture(int Number);
    // "▼" (1) and "▲" (2): the built-in invoice template.
    void ChooseInvoiceTemplate(int Number);
    void ShowLogo();
    void MoveRoom(int Step);
    // Stores a settings key's text and posts it.
    void StoreConfig(const char* Key, const QString& Value);
    QString Config(const char* Key) const;
    void TurnSecurityOffForNoUser();
};

inline TFormHolder<TSettings> Settings;
