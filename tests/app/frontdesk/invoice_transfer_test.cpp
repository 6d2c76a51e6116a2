// The invoice transfer: the sheet menu's commands and their right, the target search (its
// columns, letter case, bound text, no cancelled stays), the transfer and its undo of every
// line (also after the stay moved), what a transfer refuses (no target, the stay itself, an
// invoice transferred already), the state judged by the first line, and a failure half-way
// that leaves every line as it was.

#include "app/frontdesk/invoice_transfer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "app/hotel/guest_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/database.h"
#include "engine/sql/join_operator.h"
#include "front_desk_commands_test_support.h"
#include "platform/db/db_errors.h"
#include "platform/ui/db_controls.h"

namespace {

const QString NoRights = "You have no rights to access this page!";
const QString NoTarget = "Please select the reservation to transfer the invoice to!";
const QString OwnStay = "An invoice cannot be transferred to its own reservation!";
const QString Already = "Invoice already transferred to Room: ";

// Sets for a scope how far a join goes on the rows its last run kept: 0 makes the rows whose
// kept bytes pass from those bytes, 1 reads their records, 2 reads every row kept, 3 reads both
// tables whole; all on at its end.
struct TNarrowingSwitch {
    explicit TNarrowingSwitch(int Way) {
        SKNJoinRowsFromKeptBytes = Way < 1;
        SKNJoinNarrowsFromKeptBytes = Way < 2;
        SKNJoinNarrowsToKeptRows = Way < 3;
    }
    ~TNarrowingSwitch() {
        SKNJoinRowsFromKeptBytes = true;
        SKNJoinNarrowsFromKeptBytes = true;
        SKNJoinNarrowsToKeptRows = true;
    }
    TNarrowingSwitch(const TNarrowingSwitch&) = delete;
    TNarrowingSwitch& operator=(const TNarrowingSwitch&) = delete;
};

class TInvoiceTransferTest : public TFrontDeskCommandsTest {
protected:
    void SetUp() override {
        TFrontDeskCommandsTest::SetUp();
        Window = &TranferInvoiceForm.Create();
        Sql("INSERT INTO GuestDetails (GuestCode, LastName, FirstName, CompName, Phone, Mobile, "
            "email, City) VALUES ('G2', 'Smith', 'Anna', 'Acme Ltd', '210-555', '69-777', "
            "'anna@example.org', 'Αθήνα')");
        Source = AddStay(Room12, "12", March(2), 3);
        Target = AddStay(Room20, "20", March(1), 4, {{"GuestCode", "G2"}});
        AddSourceLines();
    }
    ~TInvoiceTransferTest() override { TranferInvoiceForm.Free(); }

    static TDateTime March(int D) { return EncodeDate(2026, 3, D); }
    // An invoice line of the stay Owner with this description (null when none) and more
    // columns; IsTransferred 'False' unless given. Answers its ID.
    int AddLine(int Owner, const char* Description,
                const std::vector<std::pair<std::string, std::string>>& More) {
        std::string Columns = "ReservationID, GuestCode, RoomNo, Description, Qty";
        std::string Values = ":o, 'G1', '12', :d, '1'";
        TSQLBindings Bindings = {{"o", Owner},
                                 {"d", Description ? TSQLValue(Description) : TSQLValue::Null()}};
        int i = 0;
        for (const auto& [Column, Text] : More) {
            const std::string Name = "m" + std::to_string(i++);
            Columns += ", " + Column;
            Values += ", :" + Name;
            Bindings.push_back({Name, Text});
        }
        Sql("INSERT INTO RoomInvoice (" + Columns + ") VALUES (" + Values + ")", Bindings);
        return LastID("RoomInvoice");
    }
    // The source stay's room line, an extra, a payment and a line without description, none
    // transferred.
    void AddSourceLines() {
        RoomLine = AddLine(Source, "Room: 12", {{"IsRoom", "True"}});
        Extra = AddLine(Source, "Minibar", {{"isProduct", "True"}});
        Payment = AddLine(Source, "Payment:  VISA", {{"IsPayment", "True"}});
        Blank = AddLine(Source, nullptr, {});
    }
    std::string LineField(int ID, const char* Column) {
        return Value(std::string("SELECT ") + Column + " FROM RoomInvoice WHERE ID = :id",
                     {{"id", ID}});
    }
    // "IsTransferred|TranferReservID|Description" of every line of the source, by ID.
    std::vector<std::string> SourceLines() {
        std::vector<std::string> Lines;
        for (int ID : {RoomLine, Extra, Payment, Blank})
            Lines.push_back(LineField(ID, "IsTransferred") + "|" +
                            LineField(ID, "TranferReservID") + "|" + LineField(ID, "Description"));
        return Lines;
    }
    std::vector<std::string> Untransferred() {
        return {"False||Room: 12", "False||Minibar", "False||Payment:  VISA", "False||"};
    }
    std::vector<std::string> TransferredTo(int ID, const std::string& Room) {
        const std::string Head = "True|" + std::to_string(ID) + "|TRANSFER FROM: " + Room + " ";
        return {Head + "Room: 12", Head + "Minibar", Head + "Payment:  VISA", Head};
    }
    // Puts SKNQueryReservations on the stay of the room with SortNo arriving on (3, D), as a
    // right click on its sheet cell does.
    void PickStay(int SortNo, int D) {
        Grid().SetCurrentCell(ColOf(3, D), RowOf(SortNo));
        Main->OpenSelectedStay(RowOf(SortNo), false);
        ASSERT_FALSE(Data->SKNQueryReservations->IsEmpty());
    }
    // The IDs the target search lists for Text, top down.
    QStringList Found(const QString& Text) {
        Window->AdvEdit1->setText(Text);
        QStringList IDs;
        TSKNQuery& Stays = *Window->SKNQuery1;
        for (Stays.First(); !Stays.Eof(); Stays.Next()) IDs << FieldText(Stays, "ID");
        return IDs;
    }
    // Clicks the grid's row of the stay ID, as a user picks the target.
    void ClickTarget(int ID) {
        TDBGrid& Grid = *Window->DBAdvGrid1;
        TSKNQuery& Stays = *Window->SKNQuery1;
        int Row = Grid.FixedRows();
        for (Stays.First(); !Stays.Eof(); Stays.Next(), ++Row)
            if (FieldText(Stays, "ID") == QString::number(ID)) break;
        ASSERT_FALSE(Stays.Eof()) << ID;
        Stays.First();
        QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(0, Row).center());
        ASSERT_EQ(FieldText(Stays, "ID"), QString::number(ID));
    }
    // The source stay's invoice transferred to the target through the window.
    void Transfer() {
        PickStay(14, 2);
        Main->ranferInvoice1->trigger();
        ASSERT_TRUE(Window->isVisible());
        Window->AdvEdit1->setText("Smith");
        ClickTarget(Target);
        Window->AdvGlowButton1->click();
        Window->Close();
    }
    void Undo() {
        Main->UndoTranferInvoice1->trigger();
        ASSERT_TRUE(Window->isVisible());
        Window->AdvGlowButton2->click();
        Window->Close();
    }

    TTranferInvoiceForm* Window = nullptr;
    int Source = 0, Target = 0;
    int RoomLine = 0, Extra = 0, Payment = 0, Blank = 0;
};

// ---- Transfer and undo ------------------------------------------------------------------------

TEST_F(TInvoiceTransferTest, EveryLineIsPrefixedWithTheRoomAndTheUndoRestoresItExactly) {
    PickStay(14, 2);
    Main->ranferInvoice1->trigger();
    ASSERT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->windowTitle(), "Tranfer Invoice");
    EXPECT_FALSE(Main->isEnabled());
    EXPECT_TRUE(Window->AdvGlowButton1->isVisibleTo(Window));
    EXPECT_FALSE(Window->AdvGlowButton2->isVisibleTo(Window));
    EXPECT_EQ(Window->Edit1->text(), "12");
    EXPECT_EQ(Window->Edit3->text(), "02/03/2026");
    EXPECT_EQ(Window->Edit4->text(), "05/03/2026");
    EXPECT_EQ(Window->AdvEdit1->placeholderText(), "Search for GuestCode, Name, Phone, Room etc.");
    TypeInto(Window->AdvEdit1, "smi");
    ClickTarget(Target);
    Window->AdvGlowButton1->click();
    // The window stays for the user to close.
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(SourceLines(), TransferredTo(Target, "12"));
    EXPECT_EQ(LineField(RoomLine, "ReservationID"), std::to_string(Source));
    Window->Close();
    EXPECT_TRUE(Main->isEnabled());

    // A second transfer is refused with the stay it went to.
    TakeMessages();
    Main->ranferInvoice1->trigger();
    EXPECT_EQ(TakeMessages(), QStringList{Already + QString::number(Target)});
    EXPECT_FALSE(Window->isVisible());

    Main->UndoTranferInvoice1->trigger();
    ASSERT_TRUE(Window->isVisible());
    EXPECT_FALSE(Window->AdvGlowButton1->isVisibleTo(Window));
    EXPECT_TRUE(Window->AdvGlowButton2->isVisibleTo(Window));
    Window->AdvGlowButton2->click();
    EXPECT_EQ(SourceLines(), Untransferred());
    EXPECT_EQ(LineField(Blank, "Description"), "");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM RoomInvoice WHERE ID = :id AND Description IS NULL",
                    {{"id", Blank}}),
              "1");
    Window->Close();
    // Undone, the invoice can go again.
    Transfer();
    EXPECT_EQ(SourceLines(), TransferredTo(Target, "12"));
}

TEST_F(TInvoiceTransferTest, UndoTakesThePrefixOffAfterTheStayMoved) {
    Transfer();
    Sql("UPDATE GuestReservations SET RoomNumber = '14', RoomID = :r WHERE ID = :id",
        {{"r", Room14}, {"id", Source}});
    PickStay(15, 2);
    ASSERT_EQ(FieldText(*Data->SKNQueryReservations, "RoomNumber"), "14");
    Undo();
    EXPECT_EQ(SourceLines(), Untransferred());
}

TEST_F(TInvoiceTransferTest, ThePrefixOfAnyRoomComesOffInAnyLetterCase) {
    const QStringList Rooms = {"1", "12", "1 A", "20"};
    struct TCase {
        const char* Description;
        const char* CurrentRoom;
        const char* Result;
    } Cases[] = {
        {"TRANSFER FROM: 12 Room: 12", "12", "Room: 12"},
        {"TRANSFER FROM: 12 Room: 12", "14", "Room: 12"},  // moved: any room of the hotel
        {"transfer from: 12 Minibar", "12", "Minibar"},    // letter case
        {"TRANSFER FROM: 1 A Minibar", "14", "Minibar"},   // the longest room that fits
        {"TRANSFER FROM: 1 A Minibar", "1", "A Minibar"},  // the current room first
        {"TRANSFER FROM: 12 ", "12", ""},                  // a line without description
        {"TRANSFER FROM: 99 Minibar", "14", "TRANSFER FROM: 99 Minibar"},  // no such room
        {"TRANSFER FROM: 12Minibar", "12", "TRANSFER FROM: 12Minibar"},    // no blank
        {"Room: 12", "12", "Room: 12"},                                    // no prefix
        {"Minibar TRANSFER FROM: 12 ", "12", "Minibar TRANSFER FROM: 12 "},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Description);
        EXPECT_EQ(
            TTranferInvoiceForm::WithoutTransferPrefix(Case.Description, Case.CurrentRoom, Rooms),
            QString(Case.Result));
    }
}

// ---- What a transfer refuses ----------------------------------------------------------------

TEST_F(TInvoiceTransferTest, WithoutATargetOrToTheStayItselfNothingIsWritten) {
    PickStay(14, 2);
    Main->ranferInvoice1->trigger();
    ASSERT_TRUE(Window->isVisible());
    const std::vector<std::pair<const char*, std::function<void()>>> Cases = {
        {"no search yet", [] {}},
        {"a search that finds nothing", [this] { Window->AdvEdit1->setText("nobody"); }},
        {"the source stay itself", [this] {
             Window->AdvEdit1->setText("Doe");
             ClickTarget(Source);
         }}};
    const QStringList Told[] = {{NoTarget}, {NoTarget}, {OwnStay}};
    int i = 0;
    for (const auto& [Name, Choose] : Cases) {
        SCOPED_TRACE(Name);
        Choose();
        TakeMessages();
        Window->AdvGlowButton1->click();
        EXPECT_EQ(TakeMessages(), Told[i++]);
        EXPECT_EQ(SourceLines(), Untransferred());
        EXPECT_TRUE(Window->isVisible());
    }
    Window->Close();
}

TEST_F(TInvoiceTransferTest, ASecondClickOfTransferPutsNoSecondPrefix) {
    PickStay(14, 2);
    Main->ranferInvoice1->trigger();
    Window->AdvEdit1->setText("Smith");
    ClickTarget(Target);
    Window->AdvGlowButton1->click();
    TakeMessages();
    Window->AdvGlowButton1->click();
    EXPECT_EQ(TakeMessages(), QStringList{Already + QString::number(Target)});
    EXPECT_EQ(SourceLines(), TransferredTo(Target, "12"));
    Window->Close();
}

// ---- The state of an invoice is its first line's ---------------------------------------------

TEST_F(TInvoiceTransferTest, UndoOpensOnlyForAnInvoiceWhoseFirstLineIsTransferred) {
    auto FirstLineTransferred = [this] {
        Sql("UPDATE RoomInvoice SET IsTransferred = 'True', TranferReservID = :t WHERE ID = :id",
            {{"t", std::to_string(Target)}, {"id", RoomLine}});
    };
    struct TCase {
        const char* Name;
        std::function<void()> Prepare;
        bool Transferred;
    };
    const TCase Cases[] = {
        {"no line transferred", [] {}, false},
        {"no lines at all", [this] { Sql("DELETE FROM RoomInvoice"); }, false},
        {"an empty flag on the first line",
         [this] { Sql("UPDATE RoomInvoice SET IsTransferred = NULL"); }, false},
        {"a later line transferred",
         [this] {
             Sql("UPDATE RoomInvoice SET IsTransferred = 'True' WHERE ID = :id", {{"id", Extra}});
         },
         false},
        {"the first line transferred", FirstLineTransferred, true},
        // A discount line comes first, whatever its ID.
        {"a discount line before a transferred one",
         [&] {
             FirstLineTransferred();
             AddLine(Source, "Discount", {{"IsDiscount", "True"}});
         },
         false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Sql("DELETE FROM RoomInvoice");
        AddSourceLines();
        Case.Prepare();
        PickStay(14, 2);
        TakeMessages();
        Main->UndoTranferInvoice1->trigger();
        EXPECT_EQ(Window->isVisible(), Case.Transferred);
        Window->Close();
        Main->ranferInvoice1->trigger();
        EXPECT_EQ(Window->isVisible(), !Case.Transferred);
        EXPECT_EQ(TakeMessages(), Case.Transferred ? QStringList{Already + QString::number(Target)}
                                                   : QStringList{});
        Window->Close();
    }
}

// ---- The target search ----------------------------------------------------------------------

TEST_F(TInvoiceTransferTest, TheSearchFindsStaysByGuestOrRoomButNeverCancelledOnes) {
    const int Cancelled =
        AddStay(Room14, "14", March(10), 2, {{"GuestCode", "G2"}, {"Cancelled", "True"}});
    const int Later = AddStay(Room14, "14", March(20), 1, {{"GuestCode", "G2"}});
    PickStay(14, 2);
    Main->ranferInvoice1->trigger();
    const QString S = QString::number(Source), T = QString::number(Target),
                  L = QString::number(Later);
    struct TCase {
        const char* Text;
        QStringList IDs;
    } Cases[] = {
        {"g2", {T, L}},
        {"", {S, T, L}},  // every stay not cancelled, by ID  {"ANNA", {T,
                          // L}},      {"smith", {T, L}}, {"555", {T, L}},
        {"69-7", {T, L}},
        {"acme", {T, L}},
        {"EXAMPLE.ORG", {T, L}},
        {"αθή", {T, L}},
        {"ΑΘΉ", {T, L}},  // Greek, in either case
        {"14", {L}},
        {"1", {S, T, L}},
        {"Doe", {S}},
        {"x' OR '1'='1", {}},  // typed quotes are text, not SQL
        {"%", {S, T, L}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(Found(QString::fromUtf8(Case.Text)), Case.IDs);
        EXPECT_FALSE(Found(QString::fromUtf8(Case.Text)).contains(QString::number(Cancelled)));
    }
    Window->AdvEdit1->setText("Smith");
    const TDBGrid& Grid = *Window->DBAdvGrid1;
    EXPECT_EQ(Grid.Cell(0, Grid.FixedRows()), "20");
    EXPECT_EQ(Grid.Cell(1, Grid.FixedRows()), "01/03/2026");
    EXPECT_EQ(Grid.Cell(2, Grid.FixedRows()), "05/03/2026");
    EXPECT_EQ(Grid.Cell(3, Grid.FixedRows()), "Acme Ltd");
    EXPECT_EQ(Grid.Cell(4, Grid.FixedRows()), "Anna");
    EXPECT_EQ(Grid.Cell(5, Grid.FixedRows()), "Smith");
    Window->Close();
}

// Typed on key by key, a search reads only the stays the last one found, while no stay or
// guest was changed since; it lists what a search of both whole tables lists, both ways.
TEST_F(TInvoiceTransferTest, ASearchTypedOnListsWhatTheWholeTablesGive) {
    Sql("INSERT INTO GuestDetails (GuestCode, LastName, FirstName) VALUES ('G3', 'Αντωνίου', "
        "'Νίκος'), ('G4', 'ΑΝΤΩΝΊΟΥ', NULL), ('G5', 'Antoniou', 'Άννα')");
    for (const char* Guest : {"G3", "G4", "G5", "G3"})
        AddStay(Room14, "14", March(10 + static_cast<int>(Guest[1] - '0')), 1,
                {{"GuestCode", Guest}});
    struct TStep {
        const char* Typed;
        // A change made before the key (none: nullptr), and whether the search is narrowed.
        const char* Change;
        bool Narrowed;
    };
    const TStep Steps[] = {
        {"α", nullptr, false},
        {"αν", nullptr, true},
        {"αντ", "UPDATE GuestDetails SET FirstName = 'Αντώνης' WHERE GuestCode = 'G2'", false},
        {"αντω", nullptr, true},
        {"αντων", "UPDATE GuestReservations SET Cancelled = 'True' WHERE GuestCode = 'G4'", false},
        {"αντωνί", nullptr, true},
        {"ν", nullptr, false},
    };
    // The stays one of the columns of holds Text, by both whole tables.
    auto Whole = [this](const QString& Text) {
        TSKNQuery& Query = *Data->SKNUniversal4;
        OpenSQL(Query, TransferTargetSearchStatement(), {{"Text", "%" + Text + "%"}});
        QStringList IDs;
        for (Query.First(); !Query.Eof(); Query.Next()) IDs << FieldText(Query, "ID");
        Query.Close();
        return IDs;
    };
    PickStay(14, 2);
    for (const int Way : {0, 1, 2, 3}) {
        SCOPED_TRACE(Way);
        const TNarrowingSwitch Switch(Way);
        Sql("UPDATE GuestDetails SET FirstName = 'Anna' WHERE GuestCode = 'G2'");
        Sql("UPDATE GuestReservations SET Cancelled = 'False' WHERE GuestCode = 'G4'");
        Main->ranferInvoice1->trigger();
        for (const TStep& Step : Steps) {
            SCOPED_TRACE(Step.Typed);
            if (Step.Change) Sql(Step.Change);
            const QString Text = QString::fromUtf8(Step.Typed);
            const int64_t Before[3] = {SKNJoinNarrowedToKeptRowsRuns,
                                       SKNJoinNarrowedFromKeptBytesRuns,
                                       SKNJoinRowsFromKeptBytesRuns};
            Window->AdvEdit1->setText(Text);
            EXPECT_EQ(SKNJoinNarrowedToKeptRowsRuns > Before[0], Way < 3 && Step.Narrowed);
            EXPECT_EQ(SKNJoinNarrowedFromKeptBytesRuns > Before[1], Way < 2 && Step.Narrowed);
            EXPECT_EQ(SKNJoinRowsFromKeptBytesRuns > Before[2], Way < 1 && Step.Narrowed);
            QStringList IDs;
            TSKNQuery& Stays = *Window->SKNQuery1;
            for (Stays.First(); !Stays.Eof(); Stays.Next()) IDs << FieldText(Stays, "ID");
            EXPECT_EQ(IDs, Whole(Text));
            EXPECT_FALSE(IDs.isEmpty());
        }
        Window->Close();
    }
}

// ---- Whole or not at all --------------------------------------------------------------------

TEST_F(TInvoiceTransferTest, AFailureAtTheThirdLineLeavesEveryLineAsItWas) {
    Transfer();
    const std::vector<std::string> Transferred = SourceLines();
    TSKNQuery& Lines = *Data->SKNInvoice;
    int Posts = 0;
    Lines.BeforePost = [&Posts](TDataSet*) {
        if (++Posts == 3) throw EDatabaseError("injected");
    };
    // The undo first, on the transferred lines; then a transfer, on the lines undone by hand.
    Main->UndoTranferInvoice1->trigger();
    ASSERT_TRUE(Window->isVisible());
    EXPECT_THROW(Window->AdvGlowButton2->click(), EDatabaseError);
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_EQ(Lines.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(SourceLines(), Transferred);
    Window->Close();

    Lines.BeforePost = nullptr;
    Undo();
    Lines.BeforePost = [&Posts](TDataSet*) {
        if (++Posts == 3) throw EDatabaseError("injected");
    };
    Posts = 0;
    Main->ranferInvoice1->trigger();
    Window->AdvEdit1->setText("Smith");
    ClickTarget(Target);
    EXPECT_THROW(Window->AdvGlowButton1->click(), EDatabaseError);
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_EQ(Lines.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(SourceLines(), Untransferred());
    Lines.BeforePost = nullptr;
    // Nothing is left half-done: the transfer runs whole now.
    Window->AdvGlowButton1->click();
    EXPECT_EQ(SourceLines(), TransferredTo(Target, "12"));
    Window->Close();
}

// ---- The commands ---------------------------------------------------------------------------

TEST_F(TInvoiceTransferTest, BothCommandsNeedTheTransferRight) {
    Sql("UPDATE RoomInvoice SET IsTransferred = 'True', TranferReservID = :t",
        {{"t", std::to_string(Target)}});
    PickStay(14, 2);
    UserPermissions = WithoutRight(7);
    for (QAction* Command : {Main->ranferInvoice1, Main->UndoTranferInvoice1}) {
        SCOPED_TRACE(S(Command->text()));
        TakeMessages();
        Command->trigger();
        EXPECT_EQ(TakeMessages(), QStringList{NoRights});
        EXPECT_FALSE(Window->isVisible());
    }
    UserPermissions = WithoutRight(6);
    Main->UndoTranferInvoice1->trigger();
    EXPECT_TRUE(Window->isVisible());
    Window->Close();
}

TEST_F(TInvoiceTransferTest, TheSheetMenuOffersTheInvoiceSubmenuForAStayButNotForABlock) {
    AddStay(Room14, "14", March(10), 2, {{"GuestCode", "BLOCKED"}, {"Blocked", "True"}});
    const QList<QAction*> Items = Main->PopupMenuSheet->actions();
    const qsizetype At = Items.indexOf(Main->ShowInvoice1);
    ASSERT_GE(At, 0);
    ASSERT_LT(At + 1, Items.size());
    EXPECT_EQ(Items[At + 1], Main->Invoice3->menuAction());
    EXPECT_EQ(Main->Invoice3->title(), "Invoice");
    EXPECT_EQ(Main->Invoice3->actions(),
              (QList<QAction*>{Main->ranferInvoice1, Main->UndoTranferInvoice1}));
    EXPECT_EQ(Main->ranferInvoice1->text(), "Tranfer Invoice");
    EXPECT_EQ(Main->UndoTranferInvoice1->text(), "Undo Tranfer Invoice");
    Main->resize(1600, 1000);
    ShowAndWait(*Main);
    Grid().SetLeftCol(ColOf(3, 1));
    struct TCase {
        int SortNo, D;
        bool Offered;
    } Cases[] = {{14, 2, true}, {15, 10, false}, {14, 20, false}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.D);
        const QRect Cell = Grid().CellRect(ColOf(3, Case.D), RowOf(Case.SortNo));
        ASSERT_FALSE(Cell.isEmpty());
        QTest::mouseClick(Grid().viewport(), Qt::RightButton, {}, Cell.center());
        EXPECT_EQ(Main->Invoice3->menuAction()->isEnabled(), Case.Offered);
        Main->PopupMenuSheet->hide();
    }
}

}  // namespace
