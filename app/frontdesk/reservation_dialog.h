// The reservation dialog: the window in which one room stay is made or changed. It holds no
// copy of what it edits: its data-aware controls show and write the current records of the
// data module's reservation and guest queries and the stay's invoice lines. It is created
// once, after the data module, and shown for every stay, through OpenNewReservation or
// OpenReservation; the windows it
// leads to (guest card and search, free rooms, pickers, extras, payments, invoices, the group
// page, saving and cancelling) are reached through the hooks the program fills.
// Invariants: the card number is never shown whole; the card's CVV is never stored (every
// post of the guest record writes it empty, and the dialog forgets it when it closes); a
// group member's row never opens (its room line lives on the head's invoice).
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/frontdesk/tax_retrieval.h"
#include "platform/os/format.h"
#include "platform/ui/window.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TColorListBox;
class TDataSet;
class TDBCardNumberEdit;
class TDBCheckBox;
class TDBComboBox;
class TDBDatePicker;
class TDBEdit;
class TDBGrid;
class TDBLookupComboBox;
class TDBMemo;
class TPager;
class TSKNQuery;
class TStatusBar;
class TStringGrid;
class TTimePicker;
class TWordDocument;

// What the dialog asks of the windows around it. An empty hook does nothing.
struct TNewReservationHooks {
    // The page the main window shows (1 booking sheet, 2 calendar, 3 layout, 4 arrivals,
    // 5 departures); -1 without the main window.
    std::function<int()> MainPageIndex;
    // Refreshes the arrivals (4) or departures (5) page for the date of its picker.
    std::function<void(int Page)> RefreshMainPage;
    // Closes the requirements picker and the free-room search when they are shown.
    std::function<void()> CloseHelperWindows;
    // The guest card: handed the stay's guest code; shown (on its history page, or not); its
    // card-number check run on a whole number.
    std::function<void(const QString& GuestCode)> HandGuestCode;
    std::function<void(const QString& GuestCode, bool History)> ShowGuestCard;
    std::function<void(const QString& CardNumber)> CheckCardNumber;
    // The guest search (also the group page's "add a guest row").
    std::function<void()> ShowGuestSearch;
    // The free-room search for the nights from From up to To.
    std::function<void(TDateTime From, TDateTime To)> ShowFreeRooms;
    std::function<void()> ShowPackages;
    std::function<void()> ShowRequirements;
    std::function<void()> ShowSources;
    std::function<void()> ShowExtras;
    std::function<void()> ShowPayment;
    // The discount window; PercentAllowed enables its per-cent choice.
    std::function<void(bool PercentAllowed)> ShowDiscount;
    // The group page: loading the member rooms, removing the selected one.
    std::function<void()> LoadGroup;
    std::function<void()> RemoveGroupRoom;
    // Invoice lines: building the stay's room lines (and the group's), the totals, the number.
    std::function<void()> CreateUpdateInv;
    std::function<void()> RefreshMoney;
    std::function<void()> AssignInvoiceNo;
    std::function<void()> PreviewInvoice;
    std::function<void()> PrintInvoice;
    std::function<void()> SendInvoice;
    // Saving and discarding the stay: the dialog's own SaveReservation and
    // CancelReservationEdits unless replaced.
    std::function<void()> Save;
    std::function<void()> Cancel;
    // The group steps of Save, run for a stay whose IsGroup is "True". CheckGroupRooms runs
    // before anything is written: false stops Save with nothing written and the dialog open
    // (it has told the user why). SaveGroupRooms runs inside Save's one transaction, after the
    // stay's own room line and before the stay is posted: it creates (IsGroupReservation) or
    // updates the member rooms and their room lines, starts no transaction of its own, and
    // raises to roll the whole Save back.
    std::function<bool()> CheckGroupRooms;
    std::function<void()> SaveGroupRooms;
    // The main window's check-in and check-out commands, run after a save when the stay has
    // begun or ended.
    std::function<void()> GuestCheckIn;
    std::function<void()> GuestCheckOut;
    // The main window's commands on the stay: cancel, split, undo the split.
    std::function<void()> CancelReservation;
    std::function<void()> SplitReservation;
    std::function<void()> UndoSplit;
    std::function<void(const QString& GuestCode)> ShowDocuments;
};

class TNewReservation : public TForm {
    Q_OBJECT
public:
    TNewReservation();
    ~TNewReservation() override;

    TNewReservationHooks Hooks;

    // ---- Entry points ----
    // Opens the dialog for a new stay: the reservation and guest queries reopened, the
    // dialog shown (for Caller, when given), a new reservation record with GuestCode and a new
    // guest record, arriving on Arrival at the settings' check-in time for Nights nights, no
    // guarantee chosen, ReservationID the next free ID.
    void OpenNewReservation(QWidget* Caller, const QString& GuestCode, TDateTime Arrival,
                            int Nights);
    // The booking sheet's drag: the room at SortNo becomes the stay's room (number,
    // description, tax, tax code, ID), and the stay is priced unless the rate is locked or
    // the stay has a package.
    void TakeSheetRoom(int32_t SortNo);

    enum class TOpenResult { Opened, NotFound, GroupMember, RoomBlock };
    // The one entry for an existing stay: positions the reservation query on the stay with
    // this ID and the guest query on its guest. A group member is refused with the main
    // window's message and nothing opens; a room block is left positioned for the caller to
    // ask about; any other stay is shown (for Caller, when given) on page Page, in edit mode.
    TOpenResult OpenReservation(QWidget* Caller, const QString& ID, int Page = 0);

    // ---- Pricing ----
    // Rate := the average daily rate of the room's type over the nights from arr up to Dep
    // (their sum divided by the nights box), NoAdults and NoChildren := the type's. Without
    // rates (unknown room, type without a rate column, no rate rows) or without nights the
    // stay keeps its rate and the user is told.
    void CalculateRoomPrice(TDateTime arr, TDateTime Dep, const QString& Room);
    // The nightly rate of Room for the dialog's nights from arr to Dep: the average of its
    // room type's daily rates; none for an unknown room, a type without rates or no nights.
    // Adults and Children, when given, get the room type's guests.
    std::optional<double> RoomTypeRate(TDateTime arr, TDateTime Dep, const QString& Room,
                                       std::string* Adults = nullptr,
                                       std::string* Children = nullptr) const;
    // The text with the settings' currency symbol (any case) and every "." taken out, ready
    // to be read with the decimal comma.
    static QString safeFloat(const QString& sStringFloat);
    // A money text read strictly: safeFloat, blanks around taken off, then the whole text as a
    // number with the decimal comma. Anything else (an empty text too) raises EConvertError.
    static double MoneyToFloat(const QString& Text);
    // The stay's package priced on save: its nights and rate when the stay is not longer,
    // otherwise its nights at its rate and the rest at its extra-night price; the rate is
    // then locked. A package name with no row changes nothing.
    void ApplyPackageRate();
    // The same pricing by the package that is the current row of Package (a row of
    // Settings_Packages): the nights box and the stay's Rate are set and the rate locked.
    // Answers the averaged rate of a stay longer than the package, nothing otherwise. A package
    // whose nights or prices are no numbers raises EConvertError before anything is set.
    std::optional<long double> PriceByPackage(TDataSet& Package);
    // Reprices the stay from the dialog's room and dates, unless the rate is locked, the room
    // is empty or the stay has a package.
    void RepriceUnlessFixed();

    // ---- Invoice lines, totals and the invoice number ----
    // Builds the stay's own room line (never a group member's "GROUP Room: " line): edited
    // when it exists and "Auto Update Invoice" is ticked, inserted when it does not exist;
    // then shows the stay's lines, latest first, and the totals. Asks the rate question when
    // the stay's rate is stale. Answers whether a line was written: none for a stay without an
    // identifier (told with E45) or of no nights. A money text that is not a number raises
    // EConvertError with nothing written.
    bool CreateUpdateInv();
    // The same room line for the stay that is the current reservation record, all of it (ID,
    // guest, room, dates, nights, rate and taxes) read from that record: the room moves use it
    // for a stay that need not be the one open in the dialog, whose lines and totals are left
    // as they are. Starts no transaction; raises as CreateUpdateInv does.
    bool CreateUpdateInvOfRecord();
    // Deletes the room lines of the stay ResID (a group head's also removes its members');
    // extras and payments stay.
    static void CancelInv(const QString& ResID);
    // The totals of every line of the stay ReservationID into InvoiceNetTotal,
    // InvoiceTaxTotal, InvoicePaymentTotal and the five boxes Edit2 to Edit6.
    void RefreshMoney();
    // Gives the stay the next invoice number, when it has none and the user agrees (right 5).
    void SpeedButton12Click();

    // ---- Invoice documents (invoice_documents.cpp) ----
    // "Preview": the invoice document filled from the custom template and opened, or the
    // invoice report in the reports window. "Print Invoice" (checked-in stays only) and
    // " Send Invoice to Email": the stay's invoice number, given and stored at once when it has
    // none and the user agrees, then the document printed, or mailed through the letter window,
    // or the invoice report printed.
    void AdvGlowButton3Click();
    void AdvGlowButton4Click();
    void AdvGlowButton6Click();

    // ---- Saving and cancelling ----
    // Save: checks everything first (the package rule, the overlap check, the group's rooms,
    // the rate question, the nights), then writes the guest, the room lines, the member rooms,
    // the stay and the user-log row in one transaction; then redraws the stay, closes and goes
    // on to check-in or check-out when due. Answers whether the stay was saved. A failed check
    // writes nothing; an error rolls everything back, leaves both records in insert or edit
    // mode with the user's values and the dialog open, and is raised again.
    bool SaveReservation();
    // A stay resized on the booking sheet: the dialog opens the stay with this ID for Caller,
    // takes the new departure (the nights follow) and saves, while the sheet's
    // SelectionResizeMode is set. Answers whether it was saved; a stay that does not open (a
    // group member, a room block, one gone meanwhile) saves nothing, and a failed check leaves
    // the dialog as its Save leaves it.
    bool SaveResizedStay(QWidget* Caller, const QString& ID, TDateTime Departure);
    // Cancel: drops the dialog's edits. A new stay's room lines go; an existing stay's room
    // lines are put back as they were when the dialog opened.
    void CancelReservationEdits();

    // ---- Buttons ----
    void BitBtn1Click();
    void BitBtn2Click();
    // Locks or unlocks the rate.
    void SetRateLocked(bool Locked);

    // ---- The group page: the member rooms of a group head (group_reservations.cpp) ----
    // The grid's columns: guest code, first and last name, room number, arrival, departure,
    // adults, children, rate, requirements, and hidden: the head's ID (the group's GroupID),
    // the room's description, the room's ID, SplittedTo and SplittedFrom. A data row is a row
    // under the header with a guest code.
    enum TGroupColumn : int {
        gcGuestCode,
        gcFirstName,
        gcLastName,
        gcRoom,
        gcArrival,
        gcDeparture,
        gcAdults,
        gcChildren,
        gcRate,
        gcRequirements,
        gcGroupID,
        gcRoomDescription,
        gcRoomID,
        gcSplittedTo,
        gcSplittedFrom
    };
    // Fills the grid with the head's stored members (not cancelled) by room number and sets
    // IsGroupReservation (no member stored yet); the grid is enabled for a head whose IsGroup
    // is "True". Without an identifier the user is told (E45) and the grid stays empty.
    void LoadGroupRooms();
    // Whether a room stands twice among the head's room and the member rooms; each such pair
    // is told ("Room 12 is assigned twice or more!") on the group page. Sorts the grid by room.
    bool CheckGroupRoomsUnique();
    // Save's group steps, run inside Save's transaction (they start none): the member rows of
    // a new group (the head's IsGroup then "True"), or of an existing one (rows added later are
    // inserted); every value bound. A cell that is no number where one is stored raises
    // EConvertError.
    void InsertGroupReservations();
    void UpdateGroupReservations();
    // Removes the selected member room from the group: that room of that guest is cancelled
    // and loses its room line, its sheet cell is cleared and its row goes; the last room gone,
    // the head's IsGroup becomes "False" (stored by the next Save).
    void AdvGlowButton8Click();
    // The data rows of the group grid, top down.
    std::vector<int> GroupDataRows() const;
    // The member rooms' lines on the head's invoice ("GROUP Room: " and the room), taxed with
    // the head's tax code and rate as the head's own line was settled (no question is asked):
    // CreateGroupRoomInv adds one per data row; UpdateGroupRoomInv rebuilds each member's line
    // when "Auto Update Invoice" is ticked and adds the line a member lacks whatever the box
    // says. Nothing is written without the head's identifier (E45) or for a stay of no nights.
    void CreateGroupRoomInv();
    void UpdateGroupRoomInv();

private:
    // The group lines' common steps: the head's identifier, nights and guests; false when no
    // line is to be written.
    bool PrepareGroupRoomLines(int& Nights);
    // Writes the member line of grid row Row into the current record of Line.
    void WriteGroupRoomLine(TSKNQuery& Line, int Row, int Nights);

public:
    // ---- Controls ----
    TPager* AdvOfficePager1 = nullptr;
    TStatusBar* AdvOfficeStatusBar1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    // Page 0 "Reservation Details".
    TDBEdit* DBEdit1 = nullptr;
    TDBEdit* DBEdit2 = nullptr;
    TDBEdit* DBEdit3 = nullptr;
    TDBEdit* DBEdit5 = nullptr;
    TDBEdit* DBEdit9 = nullptr;
    QPushButton* SpeedButton6 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    TDBDatePicker* DBPlannerDatePicker1 = nullptr;
    TDBDatePicker* DBPlannerDatePicker2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    TTimePicker* DateTimePicker1 = nullptr;
    TDBEdit* DBEdit15 = nullptr;
    TDBEdit* DBEdit18 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    TDBEdit* DBEdit4 = nullptr;
    TDBEdit* DBEdit10 = nullptr;
    TDBEdit* DBEdit12 = nullptr;
    TDBEdit* DBEdit7 = nullptr;
    TDBEdit* DBEdit6 = nullptr;
    TDBEdit* DBEdit31 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    TDBCheckBox* DBCheckBox1 = nullptr;
    TDBEdit* DBEdit27 = nullptr;
    QPushButton* SpeedButton5 = nullptr;
    QPushButton* SpeedButton2 = nullptr;
    TDBLookupComboBox* DBLookupComboBox2 = nullptr;
    QPushButton* SpeedButton3 = nullptr;
    TDBEdit* DBEdit29 = nullptr;
    TDBEdit* DBEdit8 = nullptr;
    QPushButton* SpeedButton10 = nullptr;
    TColorListBox* ColorListBox1 = nullptr;
    TDBComboBox* AdvDBComboBox1 = nullptr;
    QPushButton* SpeedButton4 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    TDBLookupComboBox* DBLookupComboBox1 = nullptr;
    TDBEdit* DBEdit21 = nullptr;
    TDBCardNumberEdit* DBEdit32 = nullptr;
    TDBEdit* DBEdit14 = nullptr;
    // The card's CVV: a plain edit, never bound.
    QLineEdit* DBEdit22 = nullptr;
    // The card-number check's picture beside the number ("valid", "invalid" or none).
    QLabel* Image1 = nullptr;
    QPushButton* AdvGlowButton1 = nullptr;
    QPushButton* AdvGlowButton5 = nullptr;
    QMenu* AdvPopupMenuReservations = nullptr;
    QAction* CancelReservation1 = nullptr;
    QAction* SplitReservation1 = nullptr;
    QAction* UndoSplit1 = nullptr;
    QAction* Confirmationletter1 = nullptr;
    QAction* Quotationletter1 = nullptr;
    QAction* AddEditDocuments1 = nullptr;
    // Page 1 "Group".
    TStringGrid* AdvStringGrid1 = nullptr;
    QPushButton* AdvGlowButton7 = nullptr;
    QPushButton* AdvGlowButton8 = nullptr;
    TDBCheckBox* DBCheckBox3 = nullptr;
    // Page 2 "Notes".
    TDBMemo* DBMemo1 = nullptr;
    // Page 3 "Invoice".
    TDBEdit* DBEdit11 = nullptr;
    QPushButton* SpeedButton12 = nullptr;
    TDBDatePicker* DBPlannerDatePicker3 = nullptr;
    QLabel* LabelGuestName = nullptr;
    QLabel* LabelRoomNo = nullptr;
    TDBGrid* DBAdvGrid1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit6 = nullptr;
    TDBCheckBox* DBCheckBox2 = nullptr;
    QPushButton* AdvToolBarButton1 = nullptr;
    QPushButton* AdvToolBarButton3 = nullptr;
    QPushButton* AdvGlowButton2 = nullptr;
    QPushButton* AdvGlowButton3 = nullptr;
    QPushButton* AdvGlowButton4 = nullptr;
    QPushButton* AdvGlowButton6 = nullptr;
    QPushButton* Button1 = nullptr;

    // The pages' indexes.
    static constexpr int DetailsPage = 0;
    static constexpr int GroupPage = 1;
    static constexpr int NotesPage = 2;
    static constexpr int InvoicePage = 3;

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormKeyPress(int& Key) override;
    // The dialog ends by Save or Cancel: any other close that leaves the stay's or the guest's
    // edits pending (the window's close box) is Cancel.
    void FormCloseQuery(bool& CanClose) override;
    void FormClose(TCloseAction& Action) override;
    void FormResize() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreatePageDetails();
    void CreatePageGroup();
    void CreatePageNotes();
    void CreatePageInvoice();
    void BindControls();
    void WireControls();
    void WireInvoicePage();

    // The opening steps, split where they change subject.
    void RememberSheetCell();
    void ShowStatusPanels();
    void SizeStatusPanels();
    void FillGuarantees();
    void ShowRateLock();
    void ReopenInvoiceLines();
    void ShowStayKind();
    void ApplyRights();
    void FillBookingSources();

    // Control events.
    void ArrivalChanged();
    void DepartureChanged();
    void ArrivalDaySelected(TDateTime Day);
    void DepartureDaySelected(TDateTime Day);
    void NightsChanged();
    void ShowNights(int Nights);
    void RoomButtonClick();
    void TravelAgentChosen();
    void RoomsExtraClick();
    void DiscountClick();
    void DeleteInvoiceLineClick();
    // Whether the invoice grid's current line is of this stay; a line transferred in from
    // another stay is that stay's to change, and the user is told so.
    bool CurrentLineIsOwn();
    static constexpr int OtherStayLineMessage = 9031;
    void PagerChanged();
    void BuildInvoice();
    void MenuCancelReservationClick();

    // Invoice lines (invoice_lines.cpp).
    bool BuildRoomLine(TTaxRateQuestion Question);
    // ReservationID, or the current record's ID; false (E45 shown) when there is none.
    bool ResolveReservationID();
    // The nights box as a number; EConvertError when it is not one.
    int StayNights() const;
    void FillGuestCounts();
    // The stay a room line is written for: identifier, guest, room, dates as the line holds
    // them, nights, rate, tax rate and tax code.
    struct TRoomLineStay {
        QString ID;
        QString GuestCode;
        QString RoomNo;
        QString Arrival;
        QString Departure;
        int Nights = 0;
        QString Rate;
        QString TaxRate;
        QString TaxCode;
    };
    TRoomLineStay DialogLineStay(int Nights) const;
    static TRoomLineStay RecordLineStay();
    bool WriteStayRoomLine(const TRoomLineStay& Stay, TTaxRateQuestion Question);
    void RetrieveStayTax(const TRoomLineStay& Stay, TTaxRateQuestion Question);
    void WriteRoomLine(TSKNQuery& Line, int Nights);
    void WriteRoomLine(TSKNQuery& Line, const TRoomLineStay& Stay);
    // NextInvoiceNo := the largest stored invoice number plus one, at least four digits.
    void GetInvoiceNo();

    // Invoice documents (invoice_documents.cpp).
    // The stay's invoice number for Print and Send: the stored one, or the next one given in
    // one transaction (with the "Invoice Created" log row when LogRow) after the user agrees.
    // False when there is none to print: no room line, the user said no, the stay was never
    // saved, or the write failed (rolled back, told).
    bool TakeInvoiceNumber(bool LogRow);
    // Fills the custom template into the invoice document of the stay's number and saves it;
    // with Preview the document is then opened. False (told) when the template is unreadable,
    // the number is not all digits or the document cannot be written.
    bool CreateWordInvoice(const QString& TemplatePath, bool Preview);
    // Writes the filled document as FileName; false on any error (kept in FWordError).
    bool SaveWordDocumentAs(const QString& FileName);
    std::unique_ptr<TWordDocument> FWordDocument;
    QString FWordError;

    // Saving and cancelling (reservation_save.cpp).
    // A record's state and values, kept before Save writes, put back after a rollback.
    struct TKeptRecord {
        bool Inserting = false;
        std::string Key;
        std::vector<std::pair<std::string, std::string>> Values;
    };
    static TKeptRecord KeepRecord(TSKNQuery& Query);
    static void RestoreRecord(TSKNQuery& Query, const TKeptRecord& Kept);
    bool CheckBeforeSave(QString& RoomID, QString& RoomNo, TTaxRateQuestion& Question);
    bool RoomLineWillBeWritten();
    void FillSaveFields(const QString& RoomID);
    void WriteStay(TTaxRateQuestion Question, const QString& RoomNo);
    void ShowSavedStay(bool WasNew, const QString& RoomID);
    void KeepRoomLines();
    void RestoreRoomLines();
    // Closes the window as Save or Cancel ends the dialog.
    void EndDialog();
    // Save or Cancel is closing the window.
    bool FEnding = false;
    // The stay's room lines as they were when the dialog opened (column, text).
    std::vector<std::vector<std::pair<std::string, std::string>>> FOpenedRoomLines;

    int MainPageIndex() const;
    // The main window's message, in the active language.
    static QString MainWindowMessage(int Number);
    // The current reservation record, put into edit mode when it is browsing.
    static void EditReservation();

    // Pickers and the nights box are keeping each other in step.
    bool FShowingNights = false;
};

inline TFormHolder<TNewReservation> NewReservation;
