// The settings window at work: showing a page, saving it with its side effects, closing with
// the sheet rebuilt, and the actions of the pages.

#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <exception>
#include <vector>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_language.h"
#include "app/backoffice/room_types.h"
#include "app/backoffice/settings_edit_form.h"
#include "app/backoffice/settings_window.h"
#include "app/backoffice/user_rights.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/settings_statements.h"
#include "app/hotel/yes_no.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/format.h"
#include "platform/services/mail.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pagers.h"
#include "platform/ui/progress_windows.h"

namespace {

// The stored keys of the five colour edits, in the same order as ColorEdits and ColorButtons, so
// an Index from ColorButtonClick or ShowStoredColors picks the matching key.
const char* const ColorKeys[TSettings::ColorCount] = {"Colors.CheckIn", "Colors.CheckOut",
                                                      "Colors.PendingPayment", "Colors.BlockedRoom",
                                                      "Colors.Weekend"};

// A list page's editor page, its row's name column and its delete question's key.
struct TListPageInfo {
    // The record editor page that opens for a row, or -1 where ListInfo names none (the browser
    // page and any page not listed).
    int EditorPage;
    // The column whose text ListDelete puts into its question. With "RoomNo", for example, the
    // question ends with the room's number and " ?".
    const char* NameField;
    const char* DeleteKey;
};
// Only the list pages have entries. General, Tax Codes and Letters fall to the default, which
// gives -1 and empty keys.
TListPageInfo ListInfo(int Page) {
    switch (Page) {
        case TSettings::pgUsers:
            return {sepUsers, "UserName", "IDS_14"};
        case TSettings::pgRooms:
            return {sepRooms, "RoomNo", "IDS_18"};
        case TSettings::pgTravelAgents:
            return {sepTravelAgents, "TravelAgentName", "IDS_10"};
        case TSettings::pgPaymentTypes:
            return {sepPaymentTypes, "PaymentType", "IDS_12"};
        case TSettings::pgGuaranteeTypes:
            return {sepGuaranteeTypes, "GuaranteeType", "IDS_4"};
        case TSettings::pgBrowser:
            return {-1, "BookMarkName", "IDS_6"};
        case TSettings::pgHouseKeeping:
            return {sepHouseKeeping, "HouseKeepingTypes", "IDS_8"};
        case TSettings::pgPackages:
            return {sepPackages, "PackageName", "IDS_8"};
        default:
            return {-1, "", ""};
    }
}

// Reads a column through the field's string form and converts it with Q for the Qt side.
QString Text(TDataSet& Data, const char* Field) { return Q(Data.FieldByName(Field)->AsString()); }

// Only a browsing dataset is put into edit mode. A row already being inserted or edited is left
// alone, so callers can set fields whatever state they found.
void EditIfBrowsing(TDataSet& Data) {
    if (Data.State() == TDataSetState::dsBrowse) Data.Edit();
}

// Only a pending edit or insert is posted. In browse mode nothing happens, so saving a page nobody
// touched stores nothing.
void PostIfEditing(TDataSet& Data) {
    if (Data.State() == TDataSetState::dsEdit || Data.State() == TDataSetState::dsInsert)
        Data.Post();
}

// Falls back to Default when TryStringToColor rejects the text. Color is reset after a failed
// parse in case it was written. For example, an empty Color column gives clWhite at the callers.
TColor ColorOr(const QString& Text, TColor Default) {
    TColor Color = Default;
    if (!TryStringToColor(S(Text), Color)) Color = Default;
    return Color;
}

// The settings queries the window edits, in the order Save refreshes them.
std::vector<TSKNQuery*> SettingsQueries() {
    // Both RefreshOrCancelSettingsQueries and CancelPendingEdits use this list, so a query added
    // here is refreshed on save and cancelled on close.
    TDATAForm& Data = *DATAForm;
    return {Data.SKNQueryConfig,   Data.SKNEMAIL,        Data.SKNUsers,  Data.SKN_PaymentTypes,
            Data.SKN_TravelAgents, Data.SKNTaxProfile,   Data.SKNRooms,  Data.SKNGuarantee,
            Data.SKNBrowser,       Data.SKNHouseKeeping, Data.SKNPackage};
}

}  // namespace

// ---- Creating, showing and closing ---------------------------------------------------------

void TSettings::FormCreate() {
    // Key preview makes FormKeyPress see each key before the focused control does, which is what
    // lets Esc close the window from any box.
    SetKeyPreview(true);
    TDATAForm& Data = *DATAForm;
    TSKNQuery& Config = *Data.SKNQueryConfig;
    Config.Open();
    // The backup date is filled only when the row exists and has no date. It becomes today plus
    // the stored day count, with negative or unreadable counts taken as 0. For example,
    // BackUp.Days "7" gives today + 7.
    if (!Config.IsEmpty() && Config.FieldByName("BackUp.Date")->IsNull()) {
        Config.Edit();
        const int Days = std::max(0, Text(Config, "BackUp.Days").toInt());
        Config.FieldByName("BackUp.Date")->SetAsDateTime(Date() + Days);
        Config.Post();
    }
    // Index 0 is a placeholder entry, and ApplyTemplateClick acts only on an index above 0.
    ComboTemplateCountry->clear();
    ComboTemplateCountry->addItem(QStringLiteral("Select Country"));
    ComboTemplateCountry->addItems(TaxTemplateCountries(*Data.SKNUniversal));
    ComboTemplateCountry->setCurrentIndex(0);
    // The pages are chosen by the settings menu, never by tabs.
    AdvOfficePager1->SetTabHeight(-2);
}

void TSettings::ShowPage(int Page, const QString& CaptionTail) {
    AdvOfficePager1->SetActivePageIndex(Page);
    // The window's own caption and this item's tail: never the tails of earlier showings.
    SetCaption(Message("IDS_2522") + CaptionTail);
    // Without a main window host, the window is shown with no owner.
    ShowFor(MainWindowHost ? MainWindowWidget() : nullptr);
}

void TSettings::FormShow() {
    // Cleared on each showing, so only the changes of this showing make FormClose run
    // ApplySheetChanges.
    SheetSettingsChanged = false;
    TDATAForm& Data = *DATAForm;
    Data.OpenQueries();
    ShowGeneralPage();
    ShowTaxPage();
    ShowLettersPage();
    // The lists show what is stored now, never rows read before another window or a
    // correction changed them.
    for (TSKNQuery* Query :
         {Data.SKNUsers, Data.SKNGuarantee, Data.SKNHouseKeeping, Data.SKNPackage,
          Data.SKNTaxProfile, Data.SKN_TravelAgents, Data.SKNRooms, Data.SKN_PaymentTypes}) {
        if (!Query->Active()) {
            Query->Open();
        } else {
            // An edit left pending is no stored value: dropped, never posted by the reading.
            if (Query->State() != TDataSetState::dsBrowse) Query->Cancel();
            Query->Refresh();
        }
        // Every list starts on its first row.
        Query->First();
    }
    // The main window stays disabled until FormClose enables it, or until a failed
    // ApplySheetChanges does.
    if (MainWindowHost) MainWindowHost->Window()->setEnabled(false);
}

void TSettings::ShowGeneralPage() {
    ShowLogo();
    // Any stored value other than "0", an empty one included, selects the second entry.
    ComboMouseWheel->setCurrentIndex(Config("Screen.MouseWheel") == QStringLiteral("0") ? 0 : 1);
    ShowStoredColors();
    // Signals are blocked while the stored times are loaded, so no change handler of the pickers
    // runs for them.
    TimeCheckIn->blockSignals(true);
    TimeCheckOut->blockSignals(true);
    // Times are stored as "HH:mm:ss", for example "14:00:00". A text in any other form gives an
    // invalid time, and that picker keeps what it showed before.
    const QTime In = QTime::fromString(Config("General.CheckInTime"), "HH:mm:ss");
    const QTime Out = QTime::fromString(Config("General.CheckOutTime"), "HH:mm:ss");
    if (In.isValid()) TimeCheckIn->setTime(In);
    if (Out.isValid()) TimeCheckOut->setTime(Out);
    TimeCheckIn->blockSignals(false);
    TimeCheckOut->blockSignals(false);
    UpdateBackupControls();
    UpdateCornerControls();
}

void TSettings::ShowTaxPage() {
    LoadFromTemplateButton->show();
    // Each showing starts with the template chooser closed and "Load from template" visible.
    CloseTemplateClick();
    TSKNQuery& Profile = *DATAForm->SKNTaxProfile;
    if (!Profile.Active()) Profile.Open();
    // Hands the main window the three basic rates as stored now, before any edit of this showing;
    // an empty profile hands nothing.
    if (MainWindowHost && !Profile.IsEmpty()) {
        MainWindowHost->SetPrevBasicRates(Text(Profile, "BasicARate"), Text(Profile, "BasicBRate"),
                                          Text(Profile, "BasicCRate"));
    }
    for (int i = 0; i < 2; ++i) {
        ExtraEnableClick(i);
        TFixedTaxControls& C = FixedTax[i];
        // All three ways are unchecked first, so a profile with none set shows none. With more
        // than one "True", the first in the order per night, per stay, per person wins.
        for (QRadioButton* Radio : {C.PerNight, C.PerStay, C.PerPerson}) Radio->setChecked(false);
        if (!Profile.IsEmpty()) {
            const std::string Prefix = i == 0 ? "FixedA_" : "FixedB_";
            auto IsTrue = [&](const char* Way) {
                return Text(Profile, (Prefix + Way).c_str()) == QStringLiteral("True");
            };
            if (IsTrue("perNight"))
                C.PerNight->setChecked(true);
            else if (IsTrue("perStay"))
                C.PerStay->setChecked(true);
            else if (IsTrue("perPerson"))
                C.PerPerson->setChecked(true);
        }
        // Runs after the radio buttons are set, because FixedEnableClick disables "%" and
        // adults-only when per night is checked.
        FixedEnableClick(i);
    }
}

void TSettings::ShowLettersPage() {
    TSKNQuery& Mail = *DATAForm->SKNEMAIL;
    if (!Mail.Active()) Mail.Open();
    UseCustomInvoiceClick();
    // An empty mail table counts as not the first template. With template 1 only ▲ is enabled,
    // otherwise only ▼. With a custom invoice, UseCustomInvoiceClick has already disabled both.
    const bool First = !Mail.IsEmpty() && Text(Mail, "TemplateInvID") == QStringLiteral("1");
    if (!CheckUseCustomInvoice->isChecked()) {
        TemplateUpButton->setEnabled(First);
        TemplateDownButton->setEnabled(!First);
    }
}

void TSettings::FormKeyPress(int& Key) {
    // 27 is the Esc key. Key is set to 0 so the key goes no further, and Close runs FormClose,
    // which drops pending edits just as "Close" does.
    if (Key == 27) {
        Key = 0;
        Close();
    }
}

void TSettings::FormClose(TCloseAction& Action) {
    (void)Action;
    // What was not saved is dropped here, so that no later post of another window stores it.
    CancelPendingEdits();
    TDATAForm& Data = *DATAForm;
    if (MainWindowHost) {
        // The rooms query is opened so the check sees stored rows. The sheet is enabled only when
        // at least one room exists.
        Data.SKNRooms->Open();
        if (!Data.SKNRooms->IsEmpty()) MainWindowHost->EnableSheet();
    }
    if (UserRights.Assigned() && UserRights->isVisible()) UserRights->Close();
    if (RoomTypes.Assigned() && RoomTypes->isVisible()) RoomTypes->Close();
    // Enabled before ApplySheetChanges runs, so an error that the rebuild reports finds the main
    // window usable.
    if (MainWindowHost) MainWindowHost->Window()->setEnabled(true);
    if (SheetSettingsChanged) ApplySheetChanges();
    // The caption loses the tail that ShowPage added.
    SetCaption(Message("IDS_2522"));
}

void TSettings::ApplySheetChanges() {
    // This window is disabled during the rebuild, so no page action can touch the queries while
    // the transaction runs.
    setEnabled(false);
    try {
        // The progress total is 100, advanced in quarters: 25 before the correction, 50 before
        // CreateSheet, 75 before the reservations, 100 before the occupancy levels.
        TProgressShown Progress(Message("IDS_1560"), 100);
        // All four steps run in one transaction. The correction carries the settings into the
        // stored stays before the sheet is built and filled from them.
        DATAForm->Transaction([&Progress] {
            TMainWindowHost& Main = *MainWindowHost;
            Progress.SetPosition(25);
            Main.DatabaseCorrection();
            Progress.SetPosition(50);
            Main.CreateSheet();
            Progress.SetPosition(75);
            Main.InsertReservations_GDI_Plus();
            Progress.SetPosition(100);
            Main.CalculateSheetOccLevels();
        });
    } catch (const std::exception& Error) {
        // Rolled back by now; the windows come back before the error is told.
        setEnabled(true);
        if (MainWindowHost) MainWindowHost->Window()->setEnabled(true);
        // The error goes to the application's handler with both windows already enabled.
        // SheetSettingsChanged is not cleared here; the next FormShow clears it.
        HandleApplicationException(Error);
        return;
    }
    setEnabled(true);
}

void TSettings::CancelPendingEdits() {
    // Only active queries in edit or insert mode are cancelled. Closed queries and browsing
    // queries are left as they are.
    for (TSKNQuery* Query : SettingsQueries())
        if (Query->Active() &&
            (Query->State() == TDataSetState::dsEdit || Query->State() == TDataSetState::dsInsert))
            Query->Cancel();
}

void TSettings::Button12Click() { Close(); }

// ---- Save and Close -----------------------------------------------------------------------

void TSettings::Button19Click() {
    TDATAForm& Data = *DATAForm;
    // Only the shown page is posted here. Edits left pending on the other pages are cancelled by
    // FormClose.
    switch (AdvOfficePager1->ActivePageIndex()) {
        case pgGeneral:
            SaveGeneralPage();
            break;
        case pgUsers:
            // A refused users page returns before Close, so the window stays open with its edits
            // for the user to correct.
            if (!SaveUsersPage()) return;
            break;
        case pgTaxCodes:
            PostIfEditing(*Data.SKNTaxProfile);
            break;
        case pgRooms:
            SaveRoomsPage();
            break;
        case pgGuaranteeTypes:
            SaveGuaranteePage();
            break;
        case pgLetters:
            SaveLettersPage();
            break;
        default:
            // Travel agents, payment types, browser, housekeeping and packages get a plain post of
            // their page's query.
            if (TSKNQuery* Query = PageQuery(AdvOfficePager1->ActivePageIndex()))
                PostIfEditing(*Query);
            break;
    }
    // Runs before Close so the lists show the stored values. If any refresh throws, every pending
    // edit is cancelled and the error is not passed on.
    RefreshOrCancelSettingsQueries();
    Close();
}

void TSettings::SaveGeneralPage() {
    // Posted first, so the symbol, language, company name and markers path applied below are the
    // stored ones.
    PostIfEditing(*DATAForm->SKNQueryConfig);
    const QString Symbol = Config("General.CurencySymbol");
    // The symbol goes both to the format settings used for currency text and to CurrencySymbol,
    // which the fixed tax suffixes show.
    FormatSettings().CurrencyString = S(Symbol);
    CurrencySymbol = Symbol;
    // Taking the format settings again from the system when they change there does nothing
    // here: the program keeps its own formats.
    SetProgramLanguage(ComboLanguage->currentIndex() == 1 ? lnGreek : lnEnglish);
    UpdateSignOutItem();
    if (MainWindowHost)
        MainWindowHost->ApplySheetSettings(Config("Company.Name"), Config("Markers.Path"));
}

void TSettings::UpdateSignOutItem() {
    if (MainWindowHost)
        MainWindowHost->ShowSignOutItem(Config("Screen.UseSecurity") == QStringLiteral("True"));
}

bool TSettings::SaveUsersPage() {
    TDATAForm& Data = *DATAForm;
    // Posted before the password check, because UsersWithoutPassword reads through SKNUni1 and
    // sees only stored users, so a user just added or edited counts in it.
    PostIfEditing(*Data.SKNUsers);
    // Security on while a user has no password would let that user in with an empty one.
    if (Config("Screen.UseSecurity") == QStringLiteral("True")) {
        // For example, users "A" and "B" without a password give the message with "A, B".
        const QStringList Missing = UsersWithoutPassword();
        if (!Missing.isEmpty()) {
            ShowMessage(Message("IDS_9102").arg(Missing.join(QStringLiteral(", "))));
            return false;
        }
    }
    // The config row, which holds the security box, is posted only after the check passed, so a
    // refused save stores neither the users nor the config.
    PostIfEditing(*Data.SKNQueryConfig);
    UpdateSignOutItem();
    // Refreshed so that the emptiness check sees the stored users.
    Data.SKNUsers->Refresh();
    if (Data.SKNUsers->IsEmpty()) {
        // Security without a user would lock everybody out.
        StoreConfig("Screen.UseSecurity", QStringLiteral("False"));
        UpdateSignOutItem();
    }
    return true;
}

QStringList TSettings::UsersWithoutPassword() const {
    return ::UsersWithoutPassword(*DATAForm->SKNUni1);
}

void TSettings::SaveRoomsPage() {
    TDATAForm& Data = *DATAForm;
    PostIfEditing(*Data.SKNRooms);
    // All rooms are renumbered by room number only when some stored room has no sort number.
    if (HasUnnumberedRooms(*Data.SKNUni1)) SortRoomsBy("RoomNo");
    // Set on every save of this page, whether or not a room changed, so closing rebuilds the
    // sheet.
    SheetSettingsChanged = true;
}

void TSettings::SaveGuaranteePage() {
    TSKNQuery& Guarantees = *DATAForm->SKNGuarantee;
    PostIfEditing(Guarantees);
    if (!MainWindowHost) return;
    // The legend is rebuilt from the stored guarantee types. Each type gets its colour, or white
    // when its Color text is no colour.
    TColorListBox& Legend = *MainWindowHost->Legend();
    Legend.Clear();
    for (Guarantees.First(); !Guarantees.Eof(); Guarantees.Next())
        Legend.AddItem(Text(Guarantees, "GuaranteeType"),
                       ColorOr(Text(Guarantees, "Color"), clWhite));
    // Returns the cursor to the first row after the walk.
    Guarantees.First();
}

void TSettings::SaveLettersPage() {
    TSKNQuery& Mail = *DATAForm->SKNEMAIL;
    // The boxes' texts into the row first, so the password box is judged with the rest.
    if (Mail.State() == TDataSetState::dsEdit || Mail.State() == TDataSetState::dsInsert)
        Mail.UpdateRecord();
    // A password is kept only when the hotel asked for it to be remembered.
    if (!Mail.IsEmpty() && Text(Mail, "RememberPass") != QStringLiteral("True") &&
        !Text(Mail, "Password").isEmpty()) {
        // The row enters edit mode only if it is browsing, and the emptied password is stored by
        // the post below. For example, RememberPass "False" with a password set leaves an empty
        // stored password.
        EditIfBrowsing(Mail);
        Mail.FieldByName("Password")->SetAsString("");
    }
    PostIfEditing(Mail);
}

void TSettings::RefreshOrCancelSettingsQueries() {
    try {
        for (TSKNQuery* Query : SettingsQueries()) {
            // In the order of SettingsQueries, active queries are refreshed and closed ones
            // opened.
            if (Query->Active())
                Query->Refresh();
            else
                Query->Open();
        }
    } catch (const std::exception&) {
        CancelPendingEdits();
    }
}

// ---- The record editor and the list pages --------------------------------------------------

TSKNQuery* TSettings::PageQuery(int Page) const {
    // Every page maps to a query, General and Letters included. Any other index gives nullptr,
    // which Button19Click's default branch checks before posting.
    TDATAForm& Data = *DATAForm;
    switch (Page) {
        case pgGeneral:
            return Data.SKNQueryConfig;
        case pgUsers:
            return Data.SKNUsers;
        case pgTaxCodes:
            return Data.SKNTaxProfile;
        case pgRooms:
            return Data.SKNRooms;
        case pgTravelAgents:
            return Data.SKN_TravelAgents;
        case pgPaymentTypes:
            return Data.SKN_PaymentTypes;
        case pgGuaranteeTypes:
            return Data.SKNGuarantee;
        case pgBrowser:
            return Data.SKNBrowser;
        case pgHouseKeeping:
            return Data.SKNHouseKeeping;
        case pgPackages:
            return Data.SKNPackage;
        case pgLetters:
            return Data.SKNEMAIL;
        default:
            return nullptr;
    }
}

void TSettings::OpenSettingsEditor(int Page) {
    // Page here is an editor page (sep...), not a TPageIndex. The editor's caption is this
    // window's caption, an arrow and a message.
    TSettings_EditForm& Editor = Settings_EditForm.Create();
    Editor.ShowEditor(this, Caption() + QStringLiteral(" \u279F ") + Message("IDS_169"), Page);
}

void TSettings::ListInsert(int Page) {
    TSKNQuery& Query = *PageQuery(Page);
    if (!Query.Active()) Query.Open();
    // On the browser page the new row goes in at the first row and no editor opens.
    if (Page == pgBrowser) {
        // Bookmarks are written in place, in the edits under the grid.
        Query.First();
        Query.Insert();
        return;
    }
    // Counted before Append, so with 12 rooms stored the new room gets SortNo 13 and sorts last.
    const int RoomCount = Page == pgRooms ? Query.RecordCount() : 0;
    Query.Append();
    if (Page == pgUsers) Query.FieldByName("Permissions")->SetAsString(std::string(27, '1'));
    if (Page == pgRooms) Query.FieldByName("SortNo")->SetAsInteger(RoomCount + 1);
    OpenSettingsEditor(ListInfo(Page).EditorPage);
    // Colours and the user layout are set only while Settings_EditForm is still assigned after
    // ShowEditor returns.
    if (!Settings_EditForm.Assigned()) return;
    TSettings_EditForm& Editor = *Settings_EditForm;
    if (Page == pgRooms) Editor.SetRoomColor(clWhite, QStringLiteral("clWhite"));
    // New rooms start white and new guarantee types start red. The editor gets both the colour and
    // its name text.
    if (Page == pgGuaranteeTypes) Editor.SetGuaranteeColor(clRed, QStringLiteral("clred"));
    if (Page == pgUsers) Editor.ShowNewUserLayout();
}

void TSettings::ListEdit(int Page) {
    TSKNQuery& Query = *PageQuery(Page);
    if (!Query.Active()) Query.Open();
    // An empty list has nothing to edit, so no editor opens and no dataset state changes.
    if (Query.IsEmpty()) return;
    Query.Edit();
    // For users, the rights window is created and filled for the current row, captioned with the
    // user's name, before the editor opens.
    if (Page == pgUsers) {
        TUserRights& Rights = UserRights.Create();
        Rights.SetCaption(Message("IDS_32") + Text(Query, "UserName"));
        Rights.MyCode();
    }
    OpenSettingsEditor(ListInfo(Page).EditorPage);
    if (!Settings_EditForm.Assigned()) return;
    TSettings_EditForm& Editor = *Settings_EditForm;
    // A Color text that is no colour shows as white, but the text itself is passed on unchanged.
    const QString Color = Page == pgRooms || Page == pgGuaranteeTypes ? Text(Query, "Color") : "";
    if (Page == pgRooms) Editor.SetRoomColor(ColorOr(Color, clWhite), Color);
    if (Page == pgGuaranteeTypes) Editor.SetGuaranteeColor(ColorOr(Color, clWhite), Color);
    if (Page == pgUsers) Editor.ShowExistingUserLayout();
}

void TSettings::ListDelete(int Page) {
    TSKNQuery& Query = *PageQuery(Page);
    if (!Query.Active()) Query.Open();
    if (Query.IsEmpty()) return;
    // Nobody could sign in any more.
    if (Page == pgUsers && CheckUseSecurity->isChecked() && Query.RecordCount() <= 1) {
        ShowMessage(Message("IDS_9101"));
        return;
    }
    const TListPageInfo Info = ListInfo(Page);
    const QString Question =
        Message(Info.DeleteKey) + QStringLiteral(" ") + Text(Query, Info.NameField) + " ?";
    // On the rooms page with room "101", for example, the question is the IDS_18 text, a space and
    // "101 ?".
    if (MessageDlg(Question, TMsgDlgType::mtConfirmation, mbYesNo) != mrYes) return;
    Query.Delete();
    // Deleting the last user turns security off at once, whatever the check box showed.
    if (Page == pgUsers && Query.IsEmpty()) TurnSecurityOffForNoUser();
}

void TSettings::TurnSecurityOffForNoUser() {
    // The user is gone for good at once, so the stored setting follows at once too, whatever the
    // unsaved check box shows: a window closed without saving must not leave security on with
    // nobody to sign in.
    TSKNQuery& Config = *DATAForm->SKNQueryConfig;
    // StoreSecurityOff writes through SKNUni1. A pending edit of the config row then gets the same
    // "False", so a later post cannot bring back "True". A browsing config row is refreshed to
    // read the stored value.
    StoreSecurityOff(*DATAForm->SKNUni1);
    if (Config.Active() &&
        (Config.State() == TDataSetState::dsEdit || Config.State() == TDataSetState::dsInsert))
        Config.FieldByName("Screen.UseSecurity")->SetAsString("False");
    else if (Config.Active())
        Config.Refresh();
    UpdateSignOutItem();
}

// ---- The rooms' order ----------------------------------------------------------------------

void TSettings::SortRoomsBy(const std::string& Column) {
    ::SortRoomsBy(*DATAForm->SKNDatabase1, *SKNRoomsSort, Column);
    // After the renumbering through SKNRoomsSort, the rooms are reread and the grid reloaded to
    // show the new order.
    TSKNQuery& Rooms = *DATAForm->SKNRooms;
    if (Rooms.Active())
        Rooms.Refresh();
    else
        Rooms.Open();
    DBAdvGrid5->Reload();
}

void TSettings::MoveRoomUp() { MoveRoom(-1); }

void TSettings::MoveRoomDown() { MoveRoom(+1); }

void TSettings::MoveRoom(int Step) {
    TDATAForm& Data = *DATAForm;
    TSKNQuery& Rooms = *Data.SKNRooms;
    // A pending room edit is posted first, so the move works on stored sort numbers.
    PostIfEditing(Rooms);
    if (Rooms.IsEmpty()) return;
    // RecNo counts from 1, and Target must stay within 1..RecordCount, so moving the first room up
    // or the last room down does nothing.
    const int Row = Rooms.RecNo();
    const int Target = Row + Step;
    if (Target < 1 || Target > Rooms.RecordCount()) return;
    const int SortNo = Rooms.FieldByName("SortNo")->AsInteger();
    const QString ID = Text(Rooms, "ID");
    Rooms.MoveBy(Step);
    const int OtherSortNo = Rooms.FieldByName("SortNo")->AsInteger();
    const QString OtherID = Text(Rooms, "ID");
    // The two rooms exchange their places, also when the numbers have gaps; two rooms that
    // share a number are put apart.
    const int NewSortNo = OtherSortNo != SortNo ? OtherSortNo : OtherSortNo + Step;
    // Both numbers are written through SKNUni1, and then RenumberRoomsInOrder renumbers every room
    // in the resulting order.
    SetRoomSortNumber(*Data.SKNUni1, ID, NewSortNo);
    SetRoomSortNumber(*Data.SKNUni1, OtherID, SortNo);
    RenumberRoomsInOrder(*Data.SKNDatabase1, *SKNRoomsSort);
    // Close and Open reread the order. First followed by Target - 1 steps puts the cursor on row
    // Target, where the moved room now is.
    Rooms.Close();
    Rooms.Open();
    Rooms.First();
    Rooms.MoveBy(Target - 1);
    DBAdvGrid5->Reload();
}

// ---- General page --------------------------------------------------------------------------

QString TSettings::Config(const char* Key) const {
    TSKNQuery& Query = *DATAForm->SKNQueryConfig;
    // Opens the config query on demand. An empty config table gives an empty string for every key.
    if (!Query.Active()) Query.Open();
    return Query.IsEmpty() ? QString() : Text(Query, Key);
}

void TSettings::StoreConfig(const char* Key, const QString& Value) {
    TSKNQuery& Query = *DATAForm->SKNQueryConfig;
    if (!Query.Active()) Query.Open();
    // The post follows at once, so any other pending edit of the config row, such as the page's
    // unsaved boxes, is stored with it.
    EditIfBrowsing(Query);
    Query.FieldByName(Key)->SetAsString(S(Value));
    Query.Post();
}

void TSettings::ShowLogo() {
    const QString Logo = Config("Company.Logo");
    QPixmap Picture;
    // A logo is shown only when the stored path is an existing file that loads as a picture.
    if (!Logo.isEmpty() && QFileInfo(Logo).isFile() && Picture.load(Logo)) {
        Image1->setPixmap(Picture);
        return;
    }
    Image1->clear();
    // A stored path that is missing or is no picture is emptied in the config, so it is not tried
    // again on the next showing.
    if (!Logo.isEmpty()) StoreConfig("Company.Logo", QString());
}

void TSettings::LoadLogoClick() {
    const std::optional<QString> File = DialogService().OpenFile(
        QString(), "Pictures (*.png *.jpg *.jpeg *.bmp)|*.png;*.jpg;*.jpeg;*.bmp", QString());
    if (!File) return;
    // The picture is read before anything is written, so a file that is no picture changes
    // nothing (and drops none of the page's other edits).
    QPixmap Picture;
    if (!Picture.load(*File)) return;
    StoreConfig("Company.Logo", *File);
    Image1->setPixmap(Picture);
}

void TSettings::ClearLogoClick() {
    StoreConfig("Company.Logo", QString());
    Image1->clear();
}

void TSettings::ShowColor(int Index, const QString& ColorText) {
    QLineEdit& Edit = *ColorEdits[Index];
    Edit.setText(ColorText);
    // A text that is no colour shows on white.
    const QColor Background = ToQColor(ColorOr(ColorText, clWhite));
    // Dark colours get white text, so the name stays readable.
    const QColor Foreground = Background.lightness() < 128 ? Qt::white : Qt::black;
    Edit.setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; color: %2; }")
                           .arg(Background.name(), Foreground.name()));
}

void TSettings::ShowStoredColors() {
    for (int i = 0; i < ColorCount; ++i) ShowColor(i, Config(ColorKeys[i]));
}

void TSettings::ColorButtonClick(int Index) {
    const std::optional<TColor> Chosen =
        DialogService().ColorDialog(ColorOr(ColorEdits[Index]->text(), clWhite));
    if (!Chosen) return;
    const QString ColorText = Q(ColorToString(*Chosen));
    ShowColor(Index, ColorText);
    // Stored at once rather than on "Save and Close", and the sheet is marked for rebuilding when
    // the window closes.
    StoreConfig(ColorKeys[Index], ColorText);
    SheetSettingsChanged = true;
}

void TSettings::BackupDaysKeyUp() {
    // An empty or zero count becomes "1". For example, "0" stores 1 and a date of tomorrow. "-3"
    // or "abc" is stored as typed but sets no date, since only a positive number moves the date.
    QString Days = EditBackupDays->text().trimmed();
    bool Number = false;
    const int Count = Days.toInt(&Number);
    if (Days.isEmpty() || (Number && Count == 0)) Days = QStringLiteral("1");
    TSKNQuery& Query = *DATAForm->SKNQueryConfig;
    EditIfBrowsing(Query);
    Query.FieldByName("BackUp.Days")->SetAsString(S(Days));
    const int Value = Days.toInt(&Number);
    if (Number && Value > 0) Query.FieldByName("BackUp.Date")->SetAsDateTime(Date() + Value);
    // Posted on each key release, so days and date are stored without "Save and Close".
    Query.Post();
}

void TSettings::UpdateBackupControls() {
    const bool Enabled = CheckBackupEnabled->isChecked();
    EditBackupDays->setEnabled(Enabled);
    EditBackupFolder->setEnabled(Enabled);
    BackupFolderButton->setEnabled(Enabled);
}

void TSettings::UpdateCornerControls() {
    // The radius edit is usable only while the corner button box is checked.
    EditMarkersRadius->setEnabled(CheckCornerButton->isChecked());
}

void TSettings::MarkersPathClick() {
    const std::optional<QString> File = DialogService().OpenFile(
        QString(), "Pictures (*.png *.jpg *.jpeg *.bmp)|*.png;*.jpg;*.jpeg;*.bmp", QString());
    // Stored at once; a cancelled dialog stores nothing.
    if (File) StoreConfig("Markers.Path", *File);
}

void TSettings::ResetButtonsClick() {
    TSKNQuery& Rooms = *DATAForm->SKNRooms;
    if (!Rooms.Active()) Rooms.Open();
    // A pending room edit is posted so that each Edit in the loop starts from browse mode.
    PostIfEditing(Rooms);
    // Each room's position is reset to 0,0 with one post per room, and the cursor returns to the
    // first row afterwards.
    for (Rooms.First(); !Rooms.Eof(); Rooms.Next()) {
        Rooms.Edit();
        Rooms.FieldByName("X.Pos")->SetAsString("0");
        Rooms.FieldByName("Y.Pos")->SetAsString("0");
        Rooms.Post();
    }
    Rooms.First();
    ShowMessage(QStringLiteral("ok"));
}

// ---- Tax Codes page ------------------------------------------------------------------------

void TSettings::LoadFromTemplateClick() {
    LoadFromTemplateButton->hide();
    ComboTemplateCountry->show();
    ApplyTemplateButton->show();
    CloseTemplateButton->show();
    // The panel gets a fixed width of the pager's width less 2, at least 55. CloseTemplateClick
    // lifts that fixed width again.
    TemplatePanel->setFixedWidth(std::max(55, AdvOfficePager1->width() - 2));
}

void TSettings::CloseTemplateClick() {
    ComboTemplateCountry->hide();
    ApplyTemplateButton->hide();
    CloseTemplateButton->hide();
    LoadFromTemplateButton->show();
    TemplatePanel->setMinimumWidth(0);
    TemplatePanel->setMaximumWidth(QWIDGETSIZE_MAX);
}

void TSettings::ApplyTemplateClick() {
    // Index 0 is the placeholder, so "Select Country" applies nothing but still closes the
    // chooser.
    if (ComboTemplateCountry->currentIndex() > 0) {
        TDATAForm& Data = *DATAForm;
        const QString Country = ComboTemplateCountry->currentText();
        if (!Data.SKNTaxProfile->Active()) Data.SKNTaxProfile->Open();
        // Both or neither: a failed copy keeps the profile the hotel had. The template's
        // Country goes along where the profile has one.
        CopyTaxTemplate(*Data.SKNDatabase1, *Data.SKNPURGE, *Data.SKNUni1, Country,
                        Data.SKNTaxProfile->FindField("Country") != nullptr);
        // Close and Open reread the profile as the copy left it.
        Data.SKNTaxProfile->Close();
        Data.SKNTaxProfile->Open();
    }
    CloseTemplateClick();
}

void TSettings::ExtraEnableClick(int Which) {
    const bool On = ExtraTax[Which].Enable->isChecked();
    // The four edits follow the Enable box.
    for (TDBEdit* Edit : ExtraTax[Which].Edits) Edit->setEnabled(On);
}

void TSettings::UpdateFixedSuffix(int Which) {
    TFixedTaxControls& C = FixedTax[Which];
    C.Suffix->setText(C.IsPercent->isChecked() ? QStringLiteral("%") : CurrencySymbol);
}

void TSettings::FixedEnableClick(int Which) {
    TFixedTaxControls& C = FixedTax[Which];
    const bool On = C.Enable->isChecked();
    for (TDBEdit* Edit : C.Edits) Edit->setEnabled(On);
    // Every fixed tax control follows Enable. Per night then disables "%" and adults-only again
    // and shows the currency symbol.
    for (QWidget* Control : std::initializer_list<QWidget*>{C.IsPercent, C.TravelAgents, C.PerNight,
                                                            C.PerStay, C.PerPerson, C.AdultsOnly})
        Control->setEnabled(On);
    if (C.PerNight->isChecked()) {
        C.Suffix->setText(CurrencySymbol);
        C.IsPercent->setEnabled(false);
        C.AdultsOnly->setEnabled(false);
    }
    UpdateFixedSuffix(Which);
}

void TSettings::FixedPercentClick(int Which) { UpdateFixedSuffix(Which); }

void TSettings::FixedWayClick(int Which, int Way) {
    TFixedTaxControls& C = FixedTax[Which];
    TSKNQuery& Profile = *DATAForm->SKNTaxProfile;
    // Without a profile row nothing is stored and the radio buttons keep their state.
    if (!Profile.Active() || Profile.IsEmpty()) return;
    EditIfBrowsing(Profile);
    const std::string Prefix = Which == 0 ? "FixedA" : "FixedB";
    // Flags are stored as the texts "True" and "False", the form that ShowTaxPage compares
    // against.
    auto Set = [&](const std::string& Field, bool Value) {
        Profile.FieldByName(Field)->SetAsString(Value ? "True" : "False");
    };
    // Exactly one way column becomes "True": Way 0 is per night, 1 per stay and 2 per person. The
    // profile is left in edit mode for the tax page's "Save and Close" to post.
    Set(Prefix + "_perNight", Way == 0);
    Set(Prefix + "_perStay", Way == 1);
    Set(Prefix + "_perPerson", Way == 2);
    C.PerNight->setChecked(Way == 0);
    C.PerStay->setChecked(Way == 1);
    C.PerPerson->setChecked(Way == 2);
    // Per night also stores no percent, disables "%" and adults-only, and shows the currency
    // symbol. Per person is the only other way that enables adults-only.
    if (Way == 0) {
        Set(Prefix + "isPercent", false);
        C.AdultsOnly->setEnabled(false);
        C.IsPercent->setEnabled(false);
        C.Suffix->setText(CurrencySymbol);
    } else {
        C.AdultsOnly->setEnabled(Way == 2);
        C.IsPercent->setEnabled(true);
    }
}

// ---- Letters page --------------------------------------------------------------------------

void TSettings::ShowInvoicePicture(int Number) {
    // Number 0 clears the label; any other number is put into the IDS_9105 message.
    InvoicePicture->setText(Number == 0 ? QString() : Message("IDS_9105").arg(Number));
}

void TSettings::TemplateDownClick() { ChooseInvoiceTemplate(1); }

void TSettings::TemplateUpClick() { ChooseInvoiceTemplate(2); }

void TSettings::ChooseInvoiceTemplate(int Number) {
    ShowInvoicePicture(Number);
    TSKNQuery& Mail = *DATAForm->SKNEMAIL;
    EditIfBrowsing(Mail);
    // Left in edit mode, to be posted by "Save and Close" on the letters page.
    Mail.FieldByName("TemplateInvID")->SetAsString(std::to_string(Number));
    // After choosing 1 only ▲ is enabled, and after choosing 2 only ▼.
    TemplateUpButton->setEnabled(Number == 1);
    TemplateDownButton->setEnabled(Number == 2);
}

void TSettings::UseCustomInvoiceClick() {
    const bool Custom = CheckUseCustomInvoice->isChecked();
    EditCustomInvoice->setEnabled(Custom);
    CustomInvoiceButton->setEnabled(Custom);
    CheckDetailedInvoice->setEnabled(Custom);
    InvoicePicture->setEnabled(!Custom);
    TemplateDownButton->setEnabled(!Custom);
    TemplateUpButton->setEnabled(!Custom);
    // A custom invoice clears the built-in picture. Otherwise the stored "2" shows template 2 and
    // anything else shows template 1.
    if (Custom) {
        ShowInvoicePicture(0);
        return;
    }
    TSKNQuery& Mail = *DATAForm->SKNEMAIL;
    const bool Second = !Mail.IsEmpty() && Text(Mail, "TemplateInvID") == QStringLiteral("2");
    ShowInvoicePicture(Second ? 2 : 1);
}

void TSettings::Button4Click() {
    // The button reads "Please wait..." while the mail goes, whichever way the sending ends.
    struct TCaptionScope {
        QPushButton* Button;
        QString Idle;
        // The destructor puts the idle caption back on every exit of Button4Click, including an
        // exception that is not caught here.
        ~TCaptionScope() { Button->setText(Idle); }
    } Caption{Button4, Message("IDS_42")};
    Button4->setText(Message("IDS_27"));
    // Repaint draws the waiting text at once, before the send begins.
    Button4->repaint();
    TSKNQuery& Mail = *DATAForm->SKNEMAIL;
    if (!Mail.Active()) Mail.Open();
    TMailMessage Test;
    const std::string Address = Mail.FieldByName("Email")->AsString();
    // The test mail goes from the stored address to the same address.
    Test.FromAddress = Address;
    Test.ToAddress = Address;
    Test.Subject = S(Message("IDS_31"));
    Test.BodyText = Test.Subject;
    TSmtpSettings Server;
    Server.Server = Mail.FieldByName("SMTP")->AsString();
    Server.UserName = Mail.FieldByName("Username")->AsString();
    // SSL is used only when the column reads exactly "True".
    Server.UseSSL = Mail.FieldByName("SSL")->AsString() == "True";
    // The password as typed in the (masked) box, remembered or not; the sender wipes it.
    Server.Password = S(EditMailPassword->text());
    try {
        TSmtpMailSender Sender(std::move(Server));
        Sender.Send(Test);
        ShowMessage(Message("IDS_40"));
    } catch (const EMailError& Error) {
        ShowMessage(Message("IDS_41") + Q(Error.what()));
    }
}
