// The room types and room extras windows.

#include "app/backoffice/room_types.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>
#include <vector>

#include "app/backoffice/program_resources.h"
#include "app/backoffice/settings_edit_form.h"
#include "app/hotel/data_module.h"
#include "app/hotel/settings_statements.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"

namespace {

// Creates a push button owned by Parent, so Qt deletes it together with the window; the object
// name lets the button be looked up by name, for example with findChild.
QPushButton* NamedButton(QWidget* Parent, const char* Name, const char* Caption) {
    auto* Button = new QPushButton(QString::fromUtf8(Caption), Parent);
    Button->setObjectName(QString::fromUtf8(Name));
    return Button;
}

// Reads the named field of Row's current row and converts it to QString with Q; the field is
// looked up again on every call, so Name must be a field the dataset holds.
QString FieldText(TDataSet& Row, const char* Name) { return Q(Row.FieldByName(Name)->AsString()); }

}  // namespace

// ---- What both windows share -----------------------------------------------------------------

TSettingsListWindow::TSettingsListWindow(const QString& ClassName, const QString& Name,
                                         const char* GridName)
    : TForm(ClassName, Name) {
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    resize(720, 420);
    // Each subclass passes its own grid name, so the two windows' grids keep distinct object
    // names.
    Grid = new TDBGrid(this);
    Grid->setObjectName(QString::fromUtf8(GridName));
    InsertButton = NamedButton(this, "InsertButton", "Insert");
    DeleteButton = NamedButton(this, "DeleteButton", "Delete");
    EditButton = NamedButton(this, "EditButton", "Edit");
    CloseButton = NamedButton(this, "CloseButton", "Close");
    SaveAndCloseButton = NamedButton(this, "SaveAndCloseButton", "Save and Close");
    // The trailing stretch keeps Insert, Delete and Edit at the left; the leading stretch in the
    // bottom row pushes Close and Save and Close to the right.
    auto* Tools = new QHBoxLayout;
    Tools->addWidget(InsertButton);
    Tools->addWidget(DeleteButton);
    Tools->addWidget(EditButton);
    Tools->addStretch();
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(CloseButton);
    Buttons->addWidget(SaveAndCloseButton);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Tools);
    // Stretch factor 1 gives the grid all the extra height when the window grows.
    Layout->addWidget(Grid, 1);
    Layout->addLayout(Buttons);
    // Each lambda calls a virtual handler through this, so a click reaches the subclass override;
    // with this as the context object, Qt drops the connections when the window is destroyed.
    connect(InsertButton, &QPushButton::clicked, this, [this] { InsertClick(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(EditButton, &QPushButton::clicked, this, [this] { EditClick(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseClick(); });
    connect(SaveAndCloseButton, &QPushButton::clicked, this, [this] { SaveAndCloseClick(); });
}

void TSettingsListWindow::FormCreate() { SetKeyPreview(true); }

void TSettingsListWindow::ShowWindow(QWidget* MainWindow) {
    // Query() is virtual and resolves to SKNRoomTypes or SKNRoomExtras; the query is opened only
    // when inactive, so an already open query keeps its current row.
    TSKNQuery& List = Query();
    if (!List.Active()) List.Open();
    ShowFor(MainWindow);
}

void TSettingsListWindow::CloseClick() { Close(); }

void TSettingsListWindow::SaveAndCloseClick() {
    TSKNQuery& List = Query();
    // Only edit and insert states hold something to post; in browse state the window simply
    // closes.
    if (List.State() == TDataSetState::dsEdit || List.State() == TDataSetState::dsInsert)
        List.Post();
    // Close still runs FormClose, which finds the query in browse state after a successful post
    // and cancels nothing.
    Close();
}

void TSettingsListWindow::FormClose(TCloseAction& Action) {
    (void)Action;
    // "Close" and Esc come here too: an edit left pending would be stored by the next post of
    // any window over this query.
    TSKNQuery& List = Query();
    // For an appended row, Cancel removes the row; for an edited row, it restores the stored
    // values.
    if (List.State() == TDataSetState::dsEdit || List.State() == TDataSetState::dsInsert)
        List.Cancel();
}

void TSettingsListWindow::OpenEditor(int Page) {
    // The editor is created through its holder and opened on Page, which is sepRoomTypes or
    // sepRoomExtras; the caption is, for example, "RoomTypes ➟ " followed by the IDS_1 message
    // text.
    Settings_EditForm.Create().ShowEditor(
        this, Caption() + QStringLiteral(" ➟ ") + Message("IDS_1"), Page);
}

// ---- Room types ------------------------------------------------------------------------------

TRoomTypes::TRoomTypes()
    : TSettingsListWindow(ProgramWindowClass("TRoomTypes"), "RoomTypes", "DBAdvGrid2") {
    SetCaption("RoomTypes");
    Grid->SetColumns({{"RoomType", "Room Type", 140},
                      {"Description", "Description", 260},
                      {"Adults", "Adults", 80},
                      {"Children", "Children", 80}});
    Grid->SetDataSource(DATAForm->DataSourceRoomTypes);
}

TSKNQuery& TRoomTypes::Query() const { return *DATAForm->SKNRoomTypes; }

QString TRoomTypes::FreeTypeName() {
    // Names may repeat; collecting them into a set collapses duplicates and gives a quick
    // membership test.
    const std::vector<QString> Names = StoredTypeNames(*DATAForm->SKNUniversal);
    const std::set<QString> Taken(Names.begin(), Names.end());
    // The names are tried in ascending order, so the lowest gap is reused first: with TYPE1, TYPE2
    // and TYPE4 taken, the result is TYPE3.
    for (int Number = 1; Number <= MaxRoomTypes; ++Number) {
        const QString Name = QStringLiteral("TYPE%1").arg(Number);
        if (!Taken.count(Name)) return Name;
    }
    return QString();
}

void TRoomTypes::InsertClick() {
    TSKNQuery& Types = Query();
    // Settles any pending edit first, so the count and the append below start from browse state.
    Types.CheckBrowseMode();
    // Each type owns one of the per-type columns TYPE1 .. TYPE15 of the daily tables.
    const QString Free = FreeTypeName();
    // The count check refuses once 15 or more names are stored, even if a lower name seems free;
    // the empty check covers the case where all 15 names are held.
    if (StoredTypeNames(*DATAForm->SKNUniversal).size() >= size_t(MaxRoomTypes) || Free.isEmpty()) {
        ShowMessage(Message("IDS_2"));
        return;
    }
    // The new row stays in insert state, already holding its column name, until the editor or Save
    // and Close posts it, or Close cancels it.
    Types.Append();
    Types.FieldByName("TYPE")->SetAsString(S(Free));
    OpenEditor(sepRoomTypes);
}

void TRoomTypes::EditClick() {
    TSKNQuery& Types = Query();
    // An empty query has no current row to edit, so nothing opens.
    if (Types.IsEmpty()) return;
    Types.Edit();
    OpenEditor(sepRoomTypes);
}

void TRoomTypes::DeleteClick() {
    TSKNQuery& Types = Query();
    if (Types.IsEmpty()) return;
    // A room of this type would lose its rates and its occupancy column.
    if (const std::optional<QString> RoomNo =
            FirstRoomOfType(*DATAForm->SKNUniversal, FieldText(Types, "TYPE"))) {
        ShowMessage(Message("IDS_5") + *RoomNo + QStringLiteral("!"));
        return;
    }
    // The question names the displayed type; only Yes deletes, and No leaves the row as it was.
    if (MessageDlg(Message("IDS_3") + QStringLiteral(" ") + FieldText(Types, "RoomType") +
                       QStringLiteral(" ?"),
                   TMsgDlgType::mtConfirmation, mbYesNo) == mrYes)
        Types.Delete();
}

// ---- Room extras -----------------------------------------------------------------------------

TRoomExtras::TRoomExtras()
    : TSettingsListWindow(ProgramWindowClass("TRoomExtras"), "RoomExtras", "DBAdvGrid1") {
    SetCaption("RoomExtras");
    Grid->SetColumns({{"RoomExtraName", "Room Extra Description", 240},
                      {"Price", "Price", 80},
                      {"Tax", "Tax", 60},
                      {"TotalPrice/Reservation", "Charge/Stay", 90, true},
                      {"DailyPrice/Person", "Charge/Person", 90, true},
                      {"DailyPrice/Room", "Charge/Night", 90, true}});
    Grid->SetDataSource(DATAForm->DataSourceRoomExtras);
}

TSKNQuery& TRoomExtras::Query() const { return *DATAForm->SKNRoomExtras; }

void TRoomExtras::InsertClick() {
    // Room extras have no limit and no column to assign, so a blank row is appended and the editor
    // opens at once.
    Query().Append();
    OpenEditor(sepRoomExtras);
}

void TRoomExtras::EditClick() {
    TSKNQuery& Extras = Query();
    if (Extras.IsEmpty()) return;
    Extras.Edit();
    OpenEditor(sepRoomExtras);
}

void TRoomExtras::DeleteClick() {
    TSKNQuery& Extras = Query();
    if (Extras.IsEmpty()) return;
    // The same confirmation as for room types, without a usage check; the extra's name follows the
    // IDS_4 text directly.
    if (MessageDlg(Message("IDS_4") + FieldText(Extras, "RoomExtraName") + QStringLiteral(" ?"),
                   TMsgDlgType::mtConfirmation, mbYesNo) == mrYes)
        Extras.Delete();
}
