// The invoice transfer window and the sheet menu's transfer commands.

#include "app/frontdesk/invoice_transfer.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_resources.h"
#include "app/backoffice/user_rights.h"
#include "app/hotel/data_module.h"
#include "app/hotel/guest_statements.h"
#include "app/hotel/invoice_statements.h"
#include "app/hotel/stay_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"

namespace {

// The window's messages: no target chosen; the source stay as its own target; an invoice
// already transferred (as the main window says it).
constexpr int NoTargetMessage = 1;
constexpr int OwnStayMessage = 2;
constexpr int AlreadyTransferredMessage = 118;

// Put in front of each line's description by a transfer, followed by the source room and a blank.
// For room "101", "Minibar" becomes "TRANSFER FROM: 101 Minibar"; the prefix is 15 characters
// long.
const QString TransferPrefix = QStringLiteral("TRANSFER FROM: ");

// Drops a line's unposted change, if any.
void DropEdits(TSKNQuery& Lines) {
    // Used after a failed Post, when the line may still be in edit or insert state; a closed or
    // browsing query is left alone.
    if (Lines.Active() && Lines.State() != TDataSetState::dsBrowse) Lines.Cancel();
}

// Whether Text holds Room and a blank at From, in any letter case.
bool RoomAt(const QString& Text, qsizetype From, const QString& Room) {
    // The blank after Room keeps a shorter room from matching a longer one. With "TRANSFER FROM:
    // 101 X" and Room "10", the text at From is "101 X", which does not start with "10 ".
    return QStringView(Text).mid(From).startsWith(Room + ' ', Qt::CaseInsensitive);
}

}  // namespace

// ---- The window ------------------------------------------------------------------------------

TTranferInvoiceForm::TTranferInvoiceForm()
    : TForm(ProgramWindowClass("TTranferInvoiceForm"), "TranferInvoiceForm") {
    SetCaption("Tranfer Invoice");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    resize(720, 480);
    // Each helper names its widget after the member it is stored in. The edits are read-only
    // because they only show the source stay.
    auto Edit = [this](const char* Name) {
        auto* Box = new QLineEdit(this);
        Box->setObjectName(QString::fromLatin1(Name));
        Box->setReadOnly(true);
        return Box;
    };
    auto Label = [this](const char* Name, const char* Caption) {
        auto* Text = new QLabel(QString::fromUtf8(Caption), this);
        Text->setObjectName(QString::fromLatin1(Name));
        return Text;
    };
    auto Button = [this](const char* Name, const char* Caption) {
        auto* Push = new QPushButton(QString::fromUtf8(Caption), this);
        Push->setObjectName(QString::fromLatin1(Name));
        return Push;
    };

    auto* Source = new QGroupBox("Guest Invoice to Transfer", this);
    Source->setObjectName("GroupBox1");
    Edit1 = Edit("Edit1");
    Edit2 = Edit("Edit2");
    Edit3 = Edit("Edit3");
    Edit4 = Edit("Edit4");
    auto* SourceLayout = new QGridLayout(Source);
    SourceLayout->addWidget(Label("Label1", "Room"), 0, 0);
    SourceLayout->addWidget(Edit1, 0, 1);
    SourceLayout->addWidget(Label("Label2", "Total"), 0, 2);
    SourceLayout->addWidget(Edit2, 0, 3);
    SourceLayout->addWidget(Label("Label3", "Arrival"), 1, 0);
    SourceLayout->addWidget(Edit3, 1, 1);
    SourceLayout->addWidget(Label("Label4", "Departure"), 1, 2);
    SourceLayout->addWidget(Edit4, 1, 3);

    auto* Target = new QGroupBox("Tranfer to:", this);
    Target->setObjectName("GroupBox2");
    // Each change of its text runs Search through the textChanged connection below.
    AdvEdit1 = new QLineEdit(Target);
    AdvEdit1->setObjectName("AdvEdit1");
    AdvEdit1->setPlaceholderText("Search for GuestCode, Name, Phone, Room etc.");
    DBAdvGrid1 = new TDBGrid(Target);
    DBAdvGrid1->setObjectName("DBAdvGrid1");
    DBAdvGrid1->SetColumns({{"RoomNumber", "Room", 70},
                            {"ArrivalDate", "Arrival", 90},
                            {"DepartureDate", "Departure", 90},
                            {"CompName", "Company", 140},
                            {"FirstName", "First Name", 120},
                            {"LastName", "Last Name", 120}});
    // Rows are selected whole and are not edited. AdvGlowButton1Click takes its target from the ID
    // of the row SKNQuery1 stands on.
    DBAdvGrid1->SetEditable(false);
    DBAdvGrid1->SetRowSelect(true);
    auto* TargetLayout = new QVBoxLayout(Target);
    TargetLayout->addWidget(AdvEdit1);
    TargetLayout->addWidget(DBAdvGrid1, 1);

    AdvGlowButton1 = Button("AdvGlowButton1", "Transfer Invoice");
    AdvGlowButton2 = Button("AdvGlowButton2", "Undo Transfer");
    AdvGlowButton3 = Button("AdvGlowButton3", "Cancel");
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(AdvGlowButton1);
    Buttons->addWidget(AdvGlowButton2);
    Buttons->addWidget(AdvGlowButton3);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Source);
    Layout->addWidget(Target, 1);
    Layout->addLayout(Buttons);

    // Without the data module no query is made: SKNQuery1 stays null, Search returns at once and
    // the transfer button finds no target.
    if (DATAForm.Assigned()) {
        // FComponents is handed to CreateWindowQuery as the owner of the window's query and
        // source.
        FComponents = std::make_unique<TComponent>(nullptr);
        const TDATAForm::TWindowQuery Made =
            DATAForm->CreateWindowQuery(*FComponents, "SKNQuery1", "DataSource1", false);
        SKNQuery1 = Made.Query;
        DataSource1 = Made.Source;
        DBAdvGrid1->SetDataSource(DataSource1);
    }
    connect(AdvEdit1, &QLineEdit::textChanged, this, [this](const QString& Text) { Search(Text); });
    connect(AdvGlowButton1, &QPushButton::clicked, this, [this] { AdvGlowButton1Click(); });
    connect(AdvGlowButton2, &QPushButton::clicked, this, [this] { AdvGlowButton2Click(); });
    connect(AdvGlowButton3, &QPushButton::clicked, this, [this] { Close(); });
}

TTranferInvoiceForm::~TTranferInvoiceForm() {
    // The grid lets go of the source before the window's own query goes.
    DBAdvGrid1->SetDataSource(nullptr);
}

// The source ID and room are read from the reservation the data module stands on now. FSourceRoom
// is kept as it is at this moment and goes into the prefix and the undo.
void TTranferInvoiceForm::ShowTransfer(QWidget* Caller, TMode Mode) {
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    FSourceID = FieldText(Stay, "ID");
    FSourceRoom = FieldText(Stay, "RoomNumber");
    ShowSourceStay();
    // Only the button of Mode is visible, so one window serves both commands.
    AdvGlowButton1->setVisible(Mode == TMode::Transfer);
    AdvGlowButton2->setVisible(Mode == TMode::Undo);
    // The search starts empty: no target is chosen until the user finds one.
    {
        // The blocker keeps clear() from running Search, so the query is not reopened for the
        // empty text; it is closed below instead.
        const QSignalBlocker Quiet(AdvEdit1);
        AdvEdit1->clear();
    }
    // Closing drops the previous showing's result, so no stay found earlier stands as the target.
    if (SKNQuery1) SKNQuery1->Close();
    DBAdvGrid1->Reload();
    ShowFor(Caller);
    AdvEdit1->setFocus();
}

void TTranferInvoiceForm::ShowSourceStay() {
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    Edit1->setText(FSourceRoom);
    Edit3->setText(FieldText(Stay, "ArrivalDate"));
    Edit4->setText(FieldText(Stay, "DepartureDate"));
    // The total is summed from the source stay's lines through SKNUniversal, then rounded to
    // currency and shown with two decimals.
    const double Value = LinesTotal(*DATAForm->SKNUniversal, FSourceID);
    Edit2->setText(Q(FormatFixed(RoundToCurrency(Value), 2, false)));
}

void TTranferInvoiceForm::Search(const QString& Text) {
    if (!SKNQuery1) return;
    // Typing on, only the stays the last search found are read again (unless the stays or the
    // guests were changed since: both are read whole then).
    OpenNarrowingSearch(*SKNQuery1, TransferTargetSearchStatement(), FSearchedText, Text);
    // Recorded after the open, so the next keystroke narrows from the stays this text found.
    FSearchedText = Text;
    // The first stay found becomes the current row, and with it the target.
    SKNQuery1->First();
    DBAdvGrid1->Reload();
}

bool TTranferInvoiceForm::InvoiceTransferred(const QString& ID, QString* Target) {
    TSKNQuery& Lines = *DATAForm->SKNInvoice;
    // This leaves SKNInvoice open on the stay's lines; ChangeSourceLines relies on that to walk
    // them.
    OpenSQL(Lines, TransferLinesStatement(), {{"ID", StayNumber(ID)}});
    Lines.First();
    // Only the first line decides. A stay without lines is never transferred, and Target is then
    // set empty.
    const bool Transferred = !Lines.IsEmpty() && FieldIsTrue(Lines, "IsTransferred");
    if (Target) *Target = Transferred ? FieldText(Lines, "TranferReservID") : QString();
    return Transferred;
}

// Example: "TRANSFER FROM: 101 Minibar" with CurrentRoom "101" gives From 15 and Length 3, and the
// result is everything from position 19: "Minibar".
QString TTranferInvoiceForm::WithoutTransferPrefix(const QString& Description,
                                                   const QString& CurrentRoom,
                                                   const QStringList& Rooms) {
    if (!Description.startsWith(TransferPrefix, Qt::CaseInsensitive)) return Description;
    const qsizetype From = TransferPrefix.size();
    qsizetype Length = -1;
    // The current room is tried first. A stay moved since its transfer carries its old room in the
    // prefix, so the known rooms are tried next.
    if (RoomAt(Description, From, CurrentRoom)) {
        Length = CurrentRoom.size();
    } else {
        // The longest room that fits wins. With rooms "A" and "A 1", "TRANSFER FROM: A 1 X" fits
        // both, and "A 1" is taken off.
        for (const QString& Room : Rooms)
            if (Room.size() > Length && RoomAt(Description, From, Room)) Length = Room.size();
    }
    // Length still -1 means no room fits, so the description stays as it is.
    if (Length < 0) return Description;
    return Description.mid(From + Length + 1);
}

void TTranferInvoiceForm::ChangeSourceLines(const std::function<void(TSKNQuery& Line)>& Change) {
    TSKNQuery& Lines = *DATAForm->SKNInvoice;
    try {
        DATAForm->Transaction([&] {
            // The lines are reopened inside the transaction, so the set edited is the lines as
            // they are stored then, in the order the invoice is judged by.
            InvoiceTransferred(FSourceID);
            for (Lines.First(); !Lines.Eof(); Lines.Next()) {
                Lines.Edit();
                Change(Lines);
                Lines.Post();
            }
        });
    } catch (...) {
        // Cancels the pending edit of the line whose Post failed, before the lines are read again.
        DropEdits(Lines);
        // The lines as they are stored again, not as the rolled-back edits left them.
        try {
            // A failure while rereading is swallowed, so that the original error is the one
            // raised.
            InvoiceTransferred(FSourceID);
        } catch (...) {
        }
        throw;
    }
}

void TTranferInvoiceForm::AdvGlowButton1Click() {
    // Empty when the window has no query; an empty ID counts as no target.
    const QString Target = SKNQuery1 ? FieldText(*SKNQuery1, "ID") : QString();
    if (Target.isEmpty()) {
        ShowMessage(Message(NoTargetMessage));
        return;
    }
    if (Target == FSourceID) {
        ShowMessage(Message(OwnStayMessage));
        return;
    }
    // A transfer not undone would put a second prefix in front of every line.
    QString Earlier;
    // Also leaves SKNInvoice open on the source lines. Earlier receives the earlier target's ID,
    // which is appended to the message.
    if (InvoiceTransferred(FSourceID, &Earlier)) {
        ShowMessage(Message(AlreadyTransferredMessage) + Earlier);
        return;
    }
    // Built once for all lines, e.g. "TRANSFER FROM: 101 " for room "101".
    const std::string Prefix = S(TransferPrefix + FSourceRoom + ' ');
    ChangeSourceLines([&](TSKNQuery& Line) {
        // The flag is stored as the text "True", the value FieldIsTrue reads back in
        // InvoiceTransferred.
        Line.FieldByName("IsTransferred")->SetAsString("True");
        SetFieldText(*Line.FieldByName("TranferReservID"), S(Target));
        TField& Description = *Line.FieldByName("Description");
        Description.SetAsString(Prefix + Description.AsString());
    });
}

void TTranferInvoiceForm::AdvGlowButton2Click() {
    // The room numbers are read once, before the transaction; they are the fallback when the
    // prefix holds a room other than FSourceRoom.
    const QStringList Rooms = RoomNumbers(*DATAForm->SKNUniversal);
    ChangeSourceLines([&](TSKNQuery& Line) {
        Line.FieldByName("IsTransferred")->SetAsString("False");
        // The target stay's ID is emptied along with the flag.
        Line.FieldByName("TranferReservID")->Clear();
        TField& Description = *Line.FieldByName("Description");
        SetFieldText(Description,
                     S(WithoutTransferPrefix(Q(Description.AsString()), FSourceRoom, Rooms)));
    });
}
