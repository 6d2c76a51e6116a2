// The booking sources, the special requirements and the guest documents window, and their
// places on the reservation dialog.

#include "app/frontdesk/reservation_lists.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/backoffice/program_resources.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/documents_folder.h"
#include "app/hotel/stay_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/data_link.h"
#include "platform/db/fields.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"

namespace {

// The button is a child of Parent, so it is deleted with the window.
QPushButton* NamedButton(QWidget* Parent, const char* Name, const char* Caption) {
    auto* Button = new QPushButton(QString::fromUtf8(Caption), Parent);
    Button->setObjectName(QString::fromLatin1(Name));
    return Button;
}

QToolButton* NamedToolButton(QWidget* Parent, const char* Name, const char* Caption) {
    auto* Button = new QToolButton(Parent);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setText(QString::fromUtf8(Caption));
    return Button;
}

// True while the list holds an unposted row, new or changed.
bool Editing(const TDataSet& List) {
    return List.State() == TDataSetState::dsInsert || List.State() == TDataSetState::dsEdit;
}

}  // namespace

// ---- What both lists share ---------------------------------------------------------------------

TReservationListForm::TReservationListForm(const char* ClassName, const QString& Name,
                                           const char* Column, const QString& Title)
    : TForm(ProgramWindowClass(ClassName), Name), FColumn(Column) {
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    resize(420, 380);
    AdvToolBarButton10 = NamedToolButton(this, "AdvToolBarButton10", "Insert");
    AdvToolBarButton9 = NamedToolButton(this, "AdvToolBarButton9", "Delete");
    DBGrid1 = new TDBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    // One column over the list's field (for the sources, "Source"), editable and with new rows
    // allowed, so the user types rows straight into the grid.
    DBGrid1->SetColumns({{Column, Title, 360}});
    DBGrid1->SetEditable(true);
    DBGrid1->SetAllowNewRows(true);
    connect(AdvToolBarButton10, &QToolButton::clicked, this, [this] { AdvToolBarButton10Click(); });
    connect(AdvToolBarButton9, &QToolButton::clicked, this, [this] { AdvToolBarButton9Click(); });
}

// The grid is a child widget that outlives this body, so it is detached from its source first and
// reads no data during teardown.
TReservationListForm::~TReservationListForm() { DBGrid1->SetDataSource(nullptr); }

// Each derived constructor calls this once, after making its own buttons: tool buttons across the
// top, the grid taking all spare height, Buttons at the bottom.
void TReservationListForm::LayOut(QWidget* Buttons) {
    auto* Tools = new QHBoxLayout;
    Tools->addWidget(AdvToolBarButton10);
    Tools->addWidget(AdvToolBarButton9);
    Tools->addStretch();
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Tools);
    Layout->addWidget(DBGrid1, 1);
    Layout->addWidget(Buttons);
}

// Nothing to do without an active list or an open row; otherwise the grid's cell editor is
// committed first so its typed text reaches the record.
void TReservationListForm::FinishRow() {
    TDataSet* Rows = List();
    if (!Rows || !Rows->Active() || !Editing(*Rows)) return;
    DBGrid1->CommitEdit();
    // Committing may itself have posted or cancelled the row, so the state is checked again before
    // posting.
    if (!Editing(*Rows)) return;
    // A new row whose column is blank is dropped rather than stored; a changed existing row is
    // posted even when its text was cleared.
    if (Rows->State() == TDataSetState::dsInsert && FieldText(*Rows, FColumn).isEmpty())
        Rows->Cancel();
    else
        Rows->Post();
}

void TReservationListForm::AdvToolBarButton10Click() {
    TDataSet* Rows = List();
    if (!Rows || !Rows->Active()) return;
    // The row being typed is settled before appending, so an empty new row is dropped and a typed
    // one stored rather than left pending.
    FinishRow();
    Rows->Append();
    DBGrid1->setFocus();
    const int Row = DBGrid1->RowOfCurrentRecord();
    if (Row >= 0) DBGrid1->SetCurrentCell(0, Row);
}

void TReservationListForm::AdvToolBarButton9Click() {
    TDataSet* Rows = List();
    if (!Rows || !Rows->Active()) return;
    // Settling first means the question names a stored row; if that dropped the only empty row,
    // the list may now be empty and nothing is asked.
    FinishRow();
    if (Rows->IsEmpty()) return;
    const QString Question = Message(0) + " " + FieldText(*Rows, FColumn) + " ?";
    // No is the default answer, so anything but an explicit Yes keeps the row; for a row reading
    // Phone the question ends " Phone ?".
    if (MessageDlg(Question, TMsgDlgType::mtConfirmation, mbYesNo, mrNo) != mrYes) return;
    Rows->Delete();
}

// ---- Booking sources ---------------------------------------------------------------------------

TBookingSourceForm::TBookingSourceForm()
    : TReservationListForm("TBookingSourceForm", "BookingSourceForm", "Source", "Source") {
    SetCaption("Source of Reservations");
    Button12 = NamedButton(this, "Button12", "Close");
    auto* Buttons = new QWidget(this);
    auto* Row = new QHBoxLayout(Buttons);
    Row->setContentsMargins(0, 0, 0, 0);
    Row->addStretch();
    Row->addWidget(Button12);
    LayOut(Buttons);
    // Without the data module the grid gets no source and List answers null, so Insert and Delete
    // do nothing.
    if (DATAForm.Assigned()) DBGrid1->SetDataSource(DATAForm->DataSourceBookingSource);
    connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
}

TDataSet* TBookingSourceForm::List() const {
    return DATAForm.Assigned() ? DATAForm->SKNQueryBookingSource : nullptr;
}

void TBookingSourceForm::ShowForDialog(QWidget* Dialog) { ShowFor(Dialog); }

void TBookingSourceForm::FormShow() {
    if (!DATAForm.Assigned()) return;
    TSKNQuery& Sources = *DATAForm->SKNQueryBookingSource;
    BindSQL(Sources, BookingSourcesStatement());
    Sources.Open();
    DBGrid1->Reload();
}

void TBookingSourceForm::FormClose(TCloseAction& Action) {
    FinishRow();
    // Made anew at every press of the dialog's source button.
    Action = TCloseAction::caFree;
}

void TBookingSourceForm::Button12Click() { Close(); }

// ---- Requirements ------------------------------------------------------------------------------

TReservationRequirements::TReservationRequirements()
    : TReservationListForm("TReservationRequirements", "ReservationRequirements",
                           "ReservationRequirements", "Reservation Requirements") {
    SetCaption("Reservation Requirements");
    // This list owns its query, made live so grid edits can be posted; the data source has no
    // parent and is deleted by the destructor.
    SKNReservationRequirements = std::make_unique<TSKNQuery>(nullptr);
    SKNReservationRequirements->SetName("SKNReservationRequirements");
    SKNReservationRequirements->SetRequestLive(true);
    DataSourceReservationRequirements = new TDataSource(nullptr);
    DataSourceReservationRequirements->SetDataSet(SKNReservationRequirements.get());
    DBGrid1->SetDataSource(DataSourceReservationRequirements);
    Button19 = NamedButton(this, "Button19", "Select");
    Button12 = NamedButton(this, "Button12", "Cancel");
    auto* Buttons = new QWidget(this);
    auto* Row = new QHBoxLayout(Buttons);
    Row->setContentsMargins(0, 0, 0, 0);
    Row->addStretch();
    Row->addWidget(Button19);
    Row->addWidget(Button12);
    LayOut(Buttons);
    connect(Button19, &QPushButton::clicked, this, [this] { Button19Click(); });
    connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
}

TReservationRequirements::~TReservationRequirements() {
    // The grid, destroyed only later by the base class, is detached before the data source it
    // points at is deleted; the query goes after this body.
    DBGrid1->SetDataSource(nullptr);
    SKNReservationRequirements->Close();
    delete DataSourceReservationRequirements;
}

TDataSet* TReservationRequirements::List() const { return SKNReservationRequirements.get(); }

void TReservationRequirements::FormCreate() { SetKeyPreview(true); }

void TReservationRequirements::FormShow() {
    if (!DATAForm.Assigned()) return;
    TSKNQuery& Requirements = *SKNReservationRequirements;
    // The query is closed first so its database name and statement may be set again; the name is
    // copied from the data module's database at every show.
    Requirements.Close();
    Requirements.SetDatabaseName(DATAForm->SKNDatabase1->DatabaseName());
    BindSQL(Requirements, ReservationRequirementsStatement());
    Requirements.Open();
    DBGrid1->Reload();
}

void TReservationRequirements::FormClose(TCloseAction& Action) {
    (void)Action;
    FinishRow();
    SKNReservationRequirements->Close();
}

void TReservationRequirements::FormKeyPress(int& Key) {
    // Key 27 is Escape; zeroing it keeps the key from reaching the grid. Key preview, turned on in
    // FormCreate, lets the window see it first.
    if (Key != 27) return;
    Key = 0;
    Close();
}

void TReservationRequirements::Button19Click() {
    TSKNQuery& Requirements = *SKNReservationRequirements;
    FinishRow();
    if (!Requirements.Active() || Requirements.IsEmpty()) return;
    const QString Chosen = FieldText(Requirements, "ReservationRequirements");
    if (DATAForm.Assigned() && DATAForm->SKNQueryReservations->Active()) {
        TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
        // The stay is put into edit only from browse, so an insert or edit in progress keeps its
        // state; without an active stay the window just closes.
        if (Stay.State() == TDataSetState::dsBrowse) Stay.Edit();
        SetFieldText(*Stay.FieldByName("Requirements"), Chosen.toStdString());
    }
    Close();
}

void TReservationRequirements::Button12Click() { Close(); }

// ---- Guest documents ---------------------------------------------------------------------------

TDocumentsForm::TDocumentsForm() : TForm(ProgramWindowClass("TDocumentsForm"), "DocumentsForm") {
    SetCaption("Add/Edit Documents");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    resize(480, 360);
    AdvStringGrid1 = new TStringGrid(this);
    AdvStringGrid1->setObjectName("AdvStringGrid1");
    AdvStringGrid1->SetColCount(1);
    AdvStringGrid1->SetRowCount(2);
    AdvStringGrid1->SetFixedRows(1);
    AdvStringGrid1->SetFixedCols(0);
    AdvStringGrid1->SetColWidth(0, 440);
    AdvStringGrid1->SetCell(0, 0, QStringLiteral("Document"));
    Button1 = NamedButton(this, "Button1", "Add");
    Button2 = NamedButton(this, "Button2", "Open");
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(Button1);
    Buttons->addWidget(Button2);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(AdvStringGrid1, 1);
    Layout->addLayout(Buttons);
}

QString TDocumentsForm::DocumentsRoot() {
    return DocumentsFolder() + QStringLiteral("/Quorvane/Documents");
}

// Keeps a guest's folder one level under the root: "A12" passes, while "../x" fails at its "/" and
// a code holding a tab fails as a control character.
bool TDocumentsForm::IsFolderName(const QString& GuestCode) {
    if (GuestCode.isEmpty() || GuestCode == QLatin1String(".") || GuestCode == QLatin1String(".."))
        return false;
    for (const QChar C : GuestCode) {
        if (C == QLatin1Char('/') || C == QLatin1Char('\\')) return false;
        if (C.unicode() < 0x20 || C.unicode() == 0x7F || C.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// The root is made at every show; mkpath also succeeds when the folder already exists.
void TDocumentsForm::FormShow() { QDir().mkpath(DocumentsRoot()); }

bool TDocumentsForm::LoadGuestDoc(const QString& guestcode) {
    if (!IsFolderName(guestcode)) {
        ShowMessage(Message(0));
        return false;
    }
    const QString Folder = DocumentsRoot() + QLatin1Char('/') + guestcode;
    // mkpath answers true for an existing folder too, so a failure means the folder could not be
    // made.
    if (!QDir().mkpath(Folder)) {
        ShowMessage(Message(1) + QDir::toNativeSeparators(Folder));
        return false;
    }
    const QStringList Files = QDir(Folder).entryList(QDir::Files, QDir::Name);
    TStringGrid& Grid = *AdvStringGrid1;
    // Only files, sorted by name, are listed, and at least one data row is kept: three files give
    // 1 + 3 = 4 rows, none gives 2 with one blank row.
    Grid.SetRowCount(Grid.FixedRows() + std::max<int>(1, static_cast<int>(Files.size())));
    // Column 0 of every data row is cleared so no name from an earlier guest remains.
    Grid.ClearTexts({0, Grid.FixedRows(), 0, Grid.RowCount() - 1});
    int Row = Grid.FixedRows();
    for (const QString& File : Files) Grid.SetCell(0, Row++, File);
    return true;
}

void TDocumentsForm::ShowGuestDocuments(QWidget* Caller, const QString& GuestCode) {
    // Checked before showing, so an unusable code never opens the window; LoadGuestDoc checks
    // again for its own callers.
    if (!IsFolderName(GuestCode)) {
        ShowMessage(Message(0));
        return;
    }
    ShowFor(Caller);
    LoadGuestDoc(GuestCode);
}

// ---- On the reservation dialog -----------------------------------------------------------------

void ConnectReservationLists(TNewReservation& Dialog) {
    Dialog.Hooks.ShowSources = [&Dialog] { BookingSourceForm.Create().ShowForDialog(&Dialog); };
    Dialog.Hooks.ShowRequirements = [&Dialog] { ReservationRequirements->ShowFor(&Dialog); };
    Dialog.Hooks.ShowDocuments = [&Dialog](const QString& GuestCode) {
        DocumentsForm->ShowGuestDocuments(&Dialog, GuestCode);
    };
    // The hook already set is copied by value and called first, so an earlier connection's closing
    // still runs; an empty hook is skipped.
    const std::function<void()> Before = Dialog.Hooks.CloseHelperWindows;
    Dialog.Hooks.CloseHelperWindows = [Before] {
        if (Before) Before();
        if (ReservationRequirements.Assigned() && ReservationRequirements->isVisible())
            ReservationRequirements->Close();
    };
}
