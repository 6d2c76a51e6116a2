// The guest searches and the main window's guest commands: what a typed text finds (any part of
// eleven columns, any letter case, Greek letters, quotes that change no statement), the main
// search's "Select" by the main window's page (the year's stay, the arrivals and departures
// day through the split stays too, never a cancelled stay; the guest card), the dialog's own
// search (never the room blocks' pseudo-guest; a guest, a group row and its room, new guests),
// and "Guest History" and the letters on the sheet's selected cell.

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <functional>
#include <set>

#include "app/backoffice/letter_form.h"
#include "app/frontdesk/available_rooms.h"
#include "app/frontdesk/find_guest_form.h"
#include "app/frontdesk/find_guest_on_reservation.h"
#include "app/frontdesk/group_guest_card.h"
#include "app/frontdesk/reservation_dialog_windows.h"
#include "app/frontdesk/single_guest_card.h"
#include "app/hotel/guest_search_state.h"
#include "engine/sql/expression_nodes.h"
#include "engine/sql/expression_or_chain.h"
#include "engine/storage/tables/table_data.h"
#include "front_desk_commands_test_support.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "switch_scope.h"

namespace {

// The message the main window gives when the user lacks the right a command needs;
// GuestHistoryNeedsRight16AndACellWithAStay expects it.
const QString NoRights = "You have no rights to access this page!";

class TGuestSearchTest : public TFrontDeskCommandsTest {
protected:
    // Creates each form before the Connect call that follows it. Clears every guest except
    // BLOCKED, which stays as part of the base data, and adds G1, so each test starts with exactly
    // two guests.
    void SetUp() override {
        TFrontDeskCommandsTest::SetUp();
        Card = &NewGuestForm.Create();
        GroupCard = &NewGroupGuestForm.Create();
        ConnectDialogWindows(*Dialog);
        Search = &FindGuestForm.Create();
        DialogSearch = &FindGuestOnReservation.Create();
        ConnectGuestSearch(*Dialog);
        // The tests' own guests only.
        Sql("DELETE FROM GuestDetails WHERE GuestCode <> 'BLOCKED'");
        AddGuest("G1", "Doe", "John");
    }
    // Frees every form the tests may create, including LetterForm and AvailableRooms, which only
    // some tests create. Also clears PrevGuestCode and NewGroupGuestCode, which the new-guest
    // commands set, so no test sees codes left over from another.
    ~TGuestSearchTest() override {
        LetterForm.Free();
        AvailableRooms.Free();
        FindGuestOnReservation.Free();
        FindGuestForm.Free();
        NewGroupGuestForm.Free();
        NewGuestForm.Free();
        PrevGuestCode.clear();
        NewGroupGuestCode.clear();
    }

    // Column is spliced into the statement text, while Code and Text are bound as parameters, and
    // every other column is left out. For example, ("S1", "LastName", "Smith") inserts a guest
    // whose code is S1 and whose last name is Smith.
    void AddGuestWith(const char* Code, const char* Column, const std::string& Text) {
        Sql("INSERT INTO GuestDetails (GuestCode, " + std::string(Column) + ") VALUES (:c, :t)",
            {{"c", Code}, {"t", Text}});
    }
    // The guest codes the search lists, in its order.
    static QStringList Listed() {
        // Walks DATAForm->FindGuest, the query behind the grids of both searches, from its first
        // row to its end, so the cursor is left at Eof.
        QStringList Codes;
        TSKNQuery& Found = *DATAForm->FindGuest;
        for (Found.First(); !Found.Eof(); Found.Next())
            Codes << Q(Found.FieldByName("GuestCode")->AsString());
        return Codes;
    }
    // Shows Window's search, types Text into its box and puts the search on Code's row.
    static void Choose(TGuestSearchForm& Window, const QString& Code) {
        // Setting the text is what runs the search. The loop then stops with FindGuest's cursor on
        // Code's row, which is the row that Select and the double-click act on; if no row matches,
        // the cursor ends at Eof and the test fails.
        Window.AdvEdit1->setText(Code);
        TSKNQuery& Found = *DATAForm->FindGuest;
        for (Found.First(); !Found.Eof(); Found.Next())
            if (Q(Found.FieldByName("GuestCode")->AsString()) == Code) return;
        ADD_FAILURE() << "not listed: " << Code.toStdString();
    }
    // The search from a page of the main window; coming to a page shows today, so a day the
    // user picks there (PageDay) is set on the arrivals and departures pickers afterwards.
    void ShowMainSearch(int Page, TDateTime PageDay = 0) {
        // The page is switched first, because coming to it resets the pickers; the test's day is
        // only set after that.
        Main->AdvOfficePager1->SetActivePageIndex(Page);
        if (PageDay > 0) {
            Main->PlannerDatePicker1->SetDate(PageDay);
            Main->PlannerDatePicker2->SetDate(PageDay);
        }
        // The search is expected to be modal, so the main window is disabled while it is open.
        Main->FindGuest1->click();
        ASSERT_TRUE(Search->isVisible());
        EXPECT_FALSE(Main->isEnabled());
    }
    int AddStayOf(const char* Guest, TDateTime Arrival, int Nights,
                  std::vector<std::pair<std::string, std::string>> More = {}) {
        // Books room 12 through AddStay, then gives the stay to Guest with an update, and returns
        // the stay's ID so tests can compare it with ReservationID.
        const int ID = AddStay(Room12, "12", Arrival, Nights, More);
        Sql("UPDATE GuestReservations SET GuestCode = :g WHERE ID = :id",
            {{"g", Guest}, {"id", ID}});
        return ID;
    }

    // Closes the dialog on an opened stay without storing its edits.
    void CloseStay() {
        // Cancels pending edits on both queries the dialog edits, so closing stores nothing. A
        // query that is closed or already browsing is left alone.
        for (TSKNQuery* Query : {Data->SKNQueryReservations, Data->SKNQueryEDITCustomer})
            if (Query->Active() && Query->State() != TDataSetState::dsBrowse) Query->Cancel();
        Dialog->Close();
    }

    TNewGuestForm* Card = nullptr;
    TNewGroupGuestForm* GroupCard = nullptr;
    TFindGuestForm* Search = nullptr;
    TFindGuestOnReservation* DialogSearch = nullptr;
};

// ---- What a text finds --------------------------------------------------------------------------

TEST_F(TGuestSearchTest, APartOfAnyColumnFindsTheGuestInAnyLetterCase) {
    AddGuestWith("S1", "LastName", "Smith");
    AddGuestWith("C1", "CompName", "Mitchell Travel");
    AddGuestWith("E1", "email", "dmitri@example.gr");
    AddGuestWith("P1", "Phone", "2108889999");
    AddGuestWith("N1", "country", "Germany");
    Search->ShowFor(Main);
    struct TCase {
        const char* Typed;
        QStringList Found;
    };
    // "mit" matches the middle of three different columns (Smith, Mitchell, dmitri), and the codes
    // come back in code order. "MIT" gives the same result, showing the match ignores letter case.
    // "g1" is found through the GuestCode column itself.
    const TCase Cases[] = {
        {"mit", {"C1", "E1", "S1"}},
        {"MIT", {"C1", "E1", "S1"}},
        {"888", {"P1"}},
        {"germ", {"N1"}},
        {"g1", {"G1"}},
        {"nobody", {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Typed);
        // The box is emptied first, so each case is typed into an empty box rather than after the
        // previous one.
        Search->AdvEdit1->clear();
        TypeInto(Search->AdvEdit1, Case.Typed);
        EXPECT_EQ(Listed(), Case.Found);
    }
    Search->Close();
}

TEST_F(TGuestSearchTest, AQuoteChangesNoStatementAndGreekLettersAreKept) {
    AddGuestWith("Q1", "LastName", "O\"Brien");
    AddGuestWith("Q2", "LastName", "O'Hara");
    AddGuestWith("GR", "LastName", "Παπαδόπουλος");
    Search->ShowFor(Main);
    struct TCase {
        QString Typed;
        QStringList Found;
    };
    // The third and fourth texts would close a quoted literal and add an always-true condition;
    // they must find nothing. The Greek cases match Παπαδόπουλος from lower case and from accented
    // upper case (ό upper-cases to Ό).
    const TCase Cases[] = {
        {"O\"B", {"Q1"}},      {"O'H", {"Q2"}},   {"\") or (1=1", {}},
        {"') or ('1'='1", {}}, {"παπαδ", {"GR"}}, {"ΌΠΟΥΛ", {"GR"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Typed.toStdString());
        Search->AdvEdit1->setText(Case.Typed);
        EXPECT_EQ(Listed(), Case.Found);
    }
    // Five rows means G1, Q1, Q2, GR and the BLOCKED row SetUp keeps, so no typed text added or
    // removed a guest.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM GuestDetails"), "5");
    Search->Close();
}

TEST_F(TGuestSearchTest, AnEmptyTextListsEveryGuestButTheDialogsSearchNeverTheBlockedOne) {
    // Replaces the base BLOCKED row with one whose names are empty, so its listing depends only on
    // its code.
    Sql("DELETE FROM GuestDetails WHERE GuestCode = 'BLOCKED'");
    AddGuest("BLOCKED", "", "");
    AddGuest("A2", "Adams", "Ann");
    Search->ShowFor(Main);
    EXPECT_EQ(Search->AdvEdit1->text(), "");
    EXPECT_EQ(Search->AdvEdit1->placeholderText(), "Search for GuestCode, Name, Phone etc.");
    // The empty box lists every guest in code order, BLOCKED included; typing "block" then narrows
    // the list to it.
    EXPECT_EQ(Listed(), QStringList({"A2", "BLOCKED", "G1"}));
    Search->AdvEdit1->setText("block");
    EXPECT_EQ(Listed(), QStringList({"BLOCKED"}));
    Search->Close();

    OpenNew(Day(2026, 7, 1), 2);
    Dialog->SpeedButton6->click();
    ASSERT_TRUE(DialogSearch->isVisible());
    EXPECT_FALSE(Dialog->isEnabled());
    // The dialog's search lists the same guests as the main search minus BLOCKED, both with an
    // empty box and with "block" typed.
    EXPECT_EQ(Listed(), QStringList({"A2", "G1"}));
    DialogSearch->AdvEdit1->setText("block");
    EXPECT_EQ(Listed(), QStringList());
    // Shown again, the box is empty and every guest but the blocked one is listed.
    DialogSearch->Close();
    EXPECT_TRUE(Dialog->isEnabled());
    Dialog->SpeedButton6->click();
    EXPECT_EQ(DialogSearch->AdvEdit1->text(), "");
    EXPECT_EQ(Listed(), QStringList({"A2", "G1"}));
    // Cancel and Esc each hide the dialog's search and must give the dialog back.
    DialogSearch->ButtonCancel->click();
    EXPECT_FALSE(DialogSearch->isVisible());
    EXPECT_TRUE(Dialog->isEnabled());
    Dialog->SpeedButton6->click();
    QTest::keyClick(DialogSearch->AdvEdit1, Qt::Key_Escape);
    EXPECT_FALSE(DialogSearch->isVisible());
    EXPECT_TRUE(Dialog->isEnabled());
    DropNewStay();
}

// An empty text lists what a search of every guest's eleven columns for it lists (a guest with a
// value in one of them at least: a guest without a code too), counted from the guests' indexes
// without reading every guest.
TEST_F(TGuestSearchTest, AnEmptyTextListsTheGuestsAnyColumnHoldsFromTheIndexes) {
    // A guest without a code (one at most: the code is unique) and without a searched value.
    Sql("INSERT INTO GuestDetails (Title, Notes) VALUES ('Mr', 'no searched column')");
    // C1 holds only a Greek country and B2 only its code plus an empty email, while the coded
    // guest has no value in any searched column. With G1 and BLOCKED, the first pass therefore
    // expects four rows.
    Sql("INSERT INTO GuestDetails (GuestCode, country) VALUES ('C1', 'Ελλάδα')");
    AddGuestWith("B2", "email", "");
    // What a search of every guest for the empty text lists, by its statement of each column.
    auto WholeSearch = [this](const char* Blocked) {
        // Joins eleven `upper(col) like upper('%%')` tests with or. '%%' matches any non-NULL
        // value and NULL never satisfies like, so only a guest whose eleven columns are all NULL
        // is left out.
        std::string Where;
        for (const char* Column : {"GuestCode", "FirstName", "LastName", "Phone", "Mobile", "Fax",
                                   "CompName", "email", "City", "PostCode", "country"})
            Where +=
                std::string(Where.empty() ? "" : " or ") + "upper(" + Column + ") like upper('%%')";
        TSKNQuery& Whole = *Data->SKNUniversal4;
        // Blocked is spliced in front of the bracketed ORs: "" for the main search, and the
        // exclusion of BLOCKED for the dialog's search.
        OpenSQL(Whole, "select GuestCode, LastName from GuestDetails where " +
                           std::string(Blocked) + "(" + Where + ") order by GuestCode");
        QStringList Shown;
        for (Whole.First(); !Whole.Eof(); Whole.Next())
            Shown << Q(Whole.Fields()[0]->AsString()) + "/" + Q(Whole.Fields()[1]->AsString());
        Whole.Close();
        return Shown;
    };
    auto ListedWithNames = [] {
        QStringList Shown;
        TSKNQuery& Found = *DATAForm->FindGuest;
        for (Found.First(); !Found.Eof(); Found.Next())
            Shown << Q(Found.FieldByName("GuestCode")->AsString()) + "/" +
                         Q(Found.FieldByName("LastName")->AsString());
        return Shown;
    };
    // Then the guest without a code has a name.
    for (const int Listed : {4, 5}) {
        if (Listed == 5) Sql("UPDATE GuestDetails SET LastName = 'Nocode' WHERE Title = 'Mr'");
        // The counter is read before the search opens; it must have grown once the listing is
        // built, which is this test's check that the listing comes from the indexes.
        const int64_t Ranged = SKNViewBitmapsFromRejectedRanges();
        Search->ShowFor(Main);
        const QStringList Everyone = WholeSearch("");
        EXPECT_EQ(Everyone.size(), Listed);
        EXPECT_EQ(Everyone.contains("/Nocode"), Listed == 5);
        EXPECT_EQ(ListedWithNames(), Everyone);
        // Every listed guest must also have a grid row below the fixed rows.
        EXPECT_EQ(Search->DBAdvGrid1->RowCount() - Search->DBAdvGrid1->FixedRows(),
                  Everyone.size());
        EXPECT_GT(SKNViewBitmapsFromRejectedRanges(), Ranged);
        Search->Close();
    }

    const int64_t Ranged = SKNViewBitmapsFromRejectedRanges();
    OpenNew(Day(2026, 7, 1), 2);
    Dialog->SpeedButton6->click();
    ASSERT_TRUE(DialogSearch->isVisible());
    // After the main-search passes, the dialog's search must match the reference search that
    // excludes BLOCKED, again through the indexes.
    EXPECT_EQ(ListedWithNames(), WholeSearch("GuestCode <> 'BLOCKED' and "));
    EXPECT_GT(SKNViewBitmapsFromRejectedRanges(), Ranged);
    DialogSearch->Close();
    DropNewStay();
}

// ---- Typing on ----------------------------------------------------------------------------------

// What a step of the typing does to the box: types its text key by key, takes one character
// back, pastes its text at the cursor, types it over the selected whole text, types it before
// the text, or types it after a guest was changed elsewhere.
enum class TTyping { Keys, Backspace, Paste, Over, Before, AfterChange };

// Reference statement only: binds "%" + Text + "%". A typed % or _ therefore acts as a like
// wildcard in the reference and the real search alike, for example "100%" or "Αντ_".
TEST_F(TGuestSearchTest, TypingOnListsWhatASearchOfTheWholeTextFindsReadingOnlyTheGuestsFound) {
    struct TGuestText {
        const char* Code;
        const char* Column;
        const char* Text;
    };
    const TGuestText Guests[] = {
        {"A1", "LastName", "Αντωνίου"},     {"A2", "FirstName", "ΑΝΤΏΝΗΣ"},
        {"A3", "LastName", "Παπαδάκης"},    {"A4", "CompName", "Ταξίδια Αντ_Ω"},
        {"A5", "email", "antonis@mail.gr"}, {"A6", "LastName", "Antón"},
        {"A7", "City", "Ανάβυσσος"},        {"A8", "Phone", "210 100%"},
        {"A9", "LastName", "Σωτηρίου"},     {"B1", "PostCode", "Αντ 10"},
    };
    for (const TGuestText& Guest : Guests) AddGuestWith(Guest.Code, Guest.Column, Guest.Text);
    struct TStep {
        TTyping Typing;
        QString Text;
        // Whether the step's last search reads only the guests the one before found.
        bool Narrowed;
    };
    const TStep Steps[] = {
        {TTyping::Keys, "Αντώ", true},   {TTyping::Backspace, "", false},
        {TTyping::Keys, "ω", true},      {TTyping::Paste, "νί", true},
        {TTyping::Backspace, "", false}, {TTyping::Over, "ς", false},
        {TTyping::Before, "η", true},    {TTyping::Over, "anTó", true},
        {TTyping::Over, "10", true},     {TTyping::Keys, "0%", true},
        {TTyping::Over, "Αντ_", true},   {TTyping::Keys, "Ω", true},
        {TTyping::Over, "Αν", true},     {TTyping::AfterChange, "τ", false},
        {TTyping::Keys, "ων", true},     {TTyping::Over, "σ", false},
    };
    // Every guest one of the eleven columns of holds Text, in any letter case, by the whole
    // table, its ORs evaluated one by one and each text's units copied out.
    auto WholeSearch = [this](const QString& Text) {
        // Both switches are set off only for this lambda's body, giving the reference answer the
        // comment above describes.
        const TSwitchScope<SKNSetOrChainsAnsweredInOneLoop> OneLoop(false);
        const TSwitchScope<SKNSetWideLikeMiddleScansText> MiddleScan(false);
        std::string Where;
        for (const char* Column : {"GuestCode", "FirstName", "LastName", "Phone", "Mobile", "Fax",
                                   "CompName", "email", "City", "PostCode", "country"})
            Where +=
                std::string(Where.empty() ? "" : " or ") + "upper(" + Column + ") like upper(:t)";
        TSKNQuery& Whole = *Data->SKNUniversal4;
        OpenSQL(Whole, "select GuestCode from GuestDetails where " + Where + " order by GuestCode",
                {{"t", "%" + Text + "%"}});
        QStringList Codes;
        for (Whole.First(); !Whole.Eof(); Whole.Next()) Codes << Q(Whole.Fields()[0]->AsString());
        Whole.Close();
        return Codes;
    };
    // Both ways: the guests found tested again from the bytes of them the last search kept,
    // and read again.
    for (const bool FromKept : {true, false}) {
        SCOPED_TRACE(FromKept ? "from the kept bytes" : "read again");
        const TSwitchScope<SKNSetNarrowedViewsTestKeptValues> Switch(FromKept);
        // AfterChange writes A9's Fax, so it is reset to NULL at the start of each pass so that
        // both passes start from the same data.
        Sql("UPDATE GuestDetails SET Fax = NULL WHERE GuestCode = 'A9'");
        Search->ShowFor(Main);
        QLineEdit* Box = Search->AdvEdit1;
        for (const TStep& Step : Steps) {
            const QString Before = Box->text();
            // The three counters are read before each step, so the checks below see only that
            // step's growth.
            const int64_t Narrowings = SKNViewBitmapsFromNarrowedRecords();
            const int64_t KeptTested = SKNNarrowedViewsTestKeptValuesRuns();
            const int64_t Loops = SKNOrChainsAnsweredInOneLoopRuns();
            switch (Step.Typing) {
                case TTyping::Keys:
                    // end(false) moves the cursor to the end without selecting, so the typed text
                    // is appended.
                    Box->end(false);
                    TypeInto(Box, Step.Text);
                    break;
                case TTyping::Backspace:
                    Box->end(false);
                    QTest::keyClick(Box, Qt::Key_Backspace);
                    break;
                case TTyping::Paste:
                    Box->end(false);
                    Box->insert(Step.Text);
                    break;
                case TTyping::Over:
                    // Everything is selected first, so the typed text replaces the whole box.
                    Box->selectAll();
                    TypeInto(Box, Step.Text);
                    break;
                case TTyping::Before:
                    Box->home(false);
                    TypeInto(Box, Step.Text);
                    break;
                case TTyping::AfterChange:
                    // A guest the text typed so far does not find, that the next text does.
                    Sql("UPDATE GuestDetails SET Fax = :f WHERE GuestCode = 'A9'",
                        {{"f", Box->text() + Step.Text}});
                    Box->end(false);
                    TypeInto(Box, Step.Text);
                    break;
            }
            const QString Text = Box->text();
            SCOPED_TRACE((Before + " -> " + Text).toStdString());
            // The search tested its guests by its ORs in one loop.
            EXPECT_EQ(SKNOrChainsAnsweredInOneLoopRuns() > Loops, !Text.isEmpty());
            const QStringList Whole = WholeSearch(Text);
            EXPECT_EQ(Listed(), Whole);
            EXPECT_EQ(Search->DBAdvGrid1->RowCount() - Search->DBAdvGrid1->FixedRows(),
                      std::max<qsizetype>(1, Whole.size()));
            EXPECT_EQ(SKNViewBitmapsFromNarrowedRecords() > Narrowings, Step.Narrowed);
            // Kept values are tested only in the FromKept pass, and only on steps marked Narrowed.
            EXPECT_EQ(SKNNarrowedViewsTestKeptValuesRuns() > KeptTested, Step.Narrowed && FromKept);
        }
        Search->Close();
    }
}

// ---- The main search's "Select" -----------------------------------------------------------------

TEST_F(TGuestSearchTest, OnTheSheetTheFirstStayOfTheYearOpensAndTheSheetShowsIt) {
    // A cancelled stay comes first by ID and by date: it is passed over.
    AddStayOf("G1", Day(2026, 2, 1), 2, {{"Cancelled", "True"}});
    // First, on 10 March 2026, is expected: the February stay is cancelled, the May stay is later,
    // and the 2025 stay belongs to another year.
    const int First = AddStayOf("G1", Day(2026, 3, 10), 2, {{"Cancelled", "False"}});
    AddStayOf("G1", Day(2026, 5, 2), 3, {{"Cancelled", "False"}});
    AddStayOf("G1", Day(2025, 3, 1), 3, {{"Cancelled", "False"}});
    ShowMainSearch(pgBookingSheet);
    Choose(*Search, "G1");
    Search->ButtonSelect->click();
    EXPECT_FALSE(Search->isVisible());
    ASSERT_TRUE(Dialog->isVisible());
    EXPECT_EQ(ReservationID, QString::number(First));
    EXPECT_FALSE(IsNewReservation);
    // The stay opens for editing, not as a new one, with its guest loaded into the customer query.
    EXPECT_EQ(Data->SKNQueryReservations->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Data->SKNQueryEDITCustomer->FieldByName("GuestCode")->AsString(), "G1");
    // Room 12 has SortNo 14: its row is the 14th room row.
    EXPECT_EQ(Grid().Row(), RowOf(14));
    // The current column becomes the stay's arrival, 10 March.
    EXPECT_EQ(Grid().Col(), ColOf(3, 10));
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(TGuestSearchTest, OnTheCalendarAndLayoutPagesTheStayOpensWithoutMovingTheSheet) {
    const int Stay = AddStayOf("G1", Day(2026, 3, 10), 2, {{"Cancelled", "False"}});
    for (int Page : {pgCalendarView, pgLayoutView}) {
        SCOPED_TRACE(Page);
        // The cell is set first so the test can see that opening the stay leaves it where it was.
        Grid().SetCurrentCell(ColOf(1, 5), RowOf(13));
        ShowMainSearch(Page);
        Choose(*Search, "G1");
        Search->ButtonSelect->click();
        ASSERT_TRUE(Dialog->isVisible());
        EXPECT_EQ(ReservationID, QString::number(Stay));
        EXPECT_EQ(Grid().Col(), ColOf(1, 5));
        EXPECT_EQ(Grid().Row(), RowOf(13));
        // The stay is closed before the next page's search opens.
        CloseStay();
    }
}

TEST_F(TGuestSearchTest, AGuestWhoseStayOfTheYearIsCancelledIsToldSo) {
    AddGuest("G2", "Roe", "Jane");
    AddStayOf("G2", Day(2026, 4, 1), 2, {{"Cancelled", "True"}});
    ShowMainSearch(pgBookingSheet);
    Choose(*Search, "G2");
    Search->ButtonSelect->click();
    // The only 2026 stay is cancelled, so the year's message is given. The dialog stays closed and
    // the search stays open.
    EXPECT_EQ(Messages(), QStringList({"No Reservation found for Year: 2026"}));
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_TRUE(Search->isVisible());
    Search->ButtonCancel->click();
    EXPECT_TRUE(Main->isEnabled());
}

TEST_F(TGuestSearchTest, AGroupMemberFoundByTheSearchIsRefusedByTheDialog) {
    const int Head = AddStayOf("G1", Day(2026, 8, 1), 2, {{"Cancelled", "False"}});
    AddGuest("G2", "Roe", "Jane");
    // Giving G2's stay a GroupID equal to Head's ID, with IsGroup False, makes it a member of G1's
    // group.
    AddStayOf("G2", Day(2026, 8, 1), 2,
              {{"Cancelled", "False"}, {"GroupID", std::to_string(Head)}, {"IsGroup", "False"}});
    ShowMainSearch(pgBookingSheet);
    Choose(*Search, "G2");
    Search->ButtonSelect->click();
    EXPECT_EQ(Messages(),
              QStringList({"Group Reservation! To view please open the main Reservation!"}));
    EXPECT_FALSE(Dialog->isVisible());
}

// The arrivals and departures pages find the stay of their day, or the split stay whose second
// room begins that day; a cancelled stay never, in neither search.
TEST_F(TGuestSearchTest, TheArrivalsAndDeparturesPagesFindTheStayOfTheirDayNeverACancelledOne) {
    const TDateTime Day3 = Day(2026, 5, 3);
    using TStays =
        std::vector<std::pair<TDateTime, std::vector<std::pair<std::string, std::string>>>>;
    const std::pair<std::string, std::string> Live{"Cancelled", "False"};
    const std::pair<std::string, std::string> Gone{"Cancelled", "True"};
    // Marks a stay as split on 3 May, in the same text form the messages use.
    const std::pair<std::string, std::string> SplitOn3{"SplittedFrom", "03/05/2026"};
    struct TCase {
        const char* Name;
        int Page;
        TStays Stays;      // arrivals of two-night stays (the last is the one expected)
        const char* Told;  // the message, or nullptr when the last stay opens
    };
    // A two-night stay arriving on 1 May departs on 3 May, which is why the departure cases arrive
    // then. In the last case neither the cancelled departure nor the cancelled split from 30 April
    // may be found.
    const TCase Cases[] = {
        {"arrival", pgArrivals, {{Day3, {Live}}}, nullptr},
        {"split into a room that day", pgArrivals, {{Day(2026, 5, 1), {Live, SplitOn3}}}, nullptr},
        {"cancelled arrival",
         pgArrivals,
         {{Day3, {Gone}}},
         "No Reservation found that Arrives at 03/05/2026"},
        {"cancelled split",
         pgArrivals,
         {{Day(2026, 5, 1), {Gone, SplitOn3}}},
         "No Reservation found that Arrives at 03/05/2026"},
        {"no stay that day",
         pgArrivals,
         {{Day(2026, 5, 4), {Live}}},
         "No Reservation found that Arrives at 03/05/2026"},
        {"departure", pgDepartures, {{Day(2026, 5, 1), {Live}}}, nullptr},
        {"split out of a room that day",
         pgDepartures,
         {{Day(2026, 5, 1), {Live, SplitOn3}}},
         nullptr},
        {"cancelled departure",
         pgDepartures,
         {{Day(2026, 5, 1), {Gone}}},
         "No Reservation found that Departs at 03/05/2026"},
        {"cancelled departure beside a cancelled split",
         pgDepartures,
         {{Day(2026, 5, 1), {Gone}}, {Day(2026, 4, 30), {Gone, SplitOn3}}},
         "No Reservation found that Departs at 03/05/2026"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Clears every stay so each case sees only its own. Last keeps the ID of the last stay
        // added, which is the one expected to open.
        Sql("DELETE FROM GuestReservations");
        int Last = 0;
        for (const auto& [Arrival, More] : Case.Stays) Last = AddStayOf("G1", Arrival, 2, More);
        // Empties the messages before the click, so the check afterwards sees only this case's
        // message.
        TakeMessages();
        ShowMainSearch(Case.Page, Day3);
        Choose(*Search, "G1");
        Search->ButtonSelect->click();
        if (Case.Told) {
            EXPECT_EQ(TakeMessages(), QStringList({Case.Told}));
            EXPECT_FALSE(Dialog->isVisible());
            Search->Close();
            continue;
        }
        EXPECT_TRUE(TakeMessages().isEmpty());
        ASSERT_TRUE(Dialog->isVisible());
        EXPECT_EQ(ReservationID, QString::number(Last));
        CloseStay();
    }
}

TEST_F(TGuestSearchTest, OnTheCustomersPageTheGuestCardOpensOnTheGuest) {
    AddGuest("G2", "Roe", "Jane");
    ShowMainSearch(pgCustomers);
    Choose(*Search, "G2");
    // A double-click on the guest's row selects too.
    Search->DBAdvGrid1->OnDblClickCell(0, Search->DBAdvGrid1->RowOfCurrentRecord());
    EXPECT_FALSE(Search->isVisible());
    ASSERT_TRUE(Card->isVisible());
    EXPECT_EQ(Card->DBEditLastName->text(), "Roe");
    EXPECT_FALSE(Main->isEnabled());
    Card->CancelClick();
    EXPECT_TRUE(Main->isEnabled());
}

// The blocked rooms' pseudo-guest opens nothing on any page and says why; the search stays.
TEST_F(TGuestSearchTest, TheBlockedEntryIsToldNotOpened) {
    AddStayOf("BLOCKED", Day(2026, 3, 10), 2, {{"Cancelled", "False"}, {"Blocked", "True"}});
    for (int Page : {pgBookingSheet, pgCustomers}) {
        SCOPED_TRACE(Page);
        // Cleared on each pass so the check that follows sees only this page's single message.
        Dialogs->ClearRequests();
        ShowMainSearch(Page);
        Choose(*Search, "BLOCKED");
        Search->ButtonSelect->click();
        EXPECT_EQ(Messages(), QStringList{"BLOCKED stands for the blocked rooms, not for a guest: "
                                          "a block is opened on the booking sheet."});
        EXPECT_TRUE(Search->isVisible());
        EXPECT_FALSE(Dialog->isVisible());
        EXPECT_FALSE(Card->isVisible());
        Search->ButtonCancel->click();
    }
}

TEST_F(TGuestSearchTest, OnAnotherPageSelectDoesNothing) {
    // The housekeeping page is used as the example of a page on which Select has no effect.
    ShowMainSearch(pgHousekeeping);
    Choose(*Search, "G1");
    Search->ButtonSelect->click();
    EXPECT_TRUE(Search->isVisible());
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_FALSE(Card->isVisible());
    EXPECT_TRUE(Messages().isEmpty());
    // Esc closes the search and gives the main window back.
    QTest::keyClick(Search->AdvEdit1, Qt::Key_Escape);
    EXPECT_FALSE(Search->isVisible());
    EXPECT_TRUE(Main->isEnabled());
}

TEST_F(TGuestSearchTest, TheMainSearchsNewGuestOpensTheCardOnTheNextGuestCode) {
    ShowMainSearch(pgCustomers);
    Search->ButtonNewGuest->click();
    EXPECT_FALSE(Search->isVisible());
    ASSERT_TRUE(Card->isVisible());
    Main->GetGuestCode();
    EXPECT_EQ(Data->SKNQueryEDITCustomer->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Card->DBEditGuestCode->text(), Main->NewGuestCode);
    Card->CancelClick();
    EXPECT_TRUE(Main->isEnabled());
}

// ---- The dialog's own search --------------------------------------------------------------------

TEST_F(TGuestSearchTest, TheDialogsSearchGivesTheDialogTheChosenGuest) {
    AddGuest("G2", "Roe", "Jane");
    const int Stay = AddStayOf("G1", Day(2026, 9, 1), 2, {{"Cancelled", "False"}});
    // Opens the stay directly, without the main search, so the dialog's search is reached from an
    // opened stay.
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    Dialog->SpeedButton6->click();
    Choose(*DialogSearch, "G2");
    DialogSearch->ButtonSelect->click();
    EXPECT_FALSE(DialogSearch->isVisible());
    EXPECT_TRUE(Dialog->isEnabled());
    // The stay's GuestCode field and the dialog's box both change to G2, and the customer query
    // follows to G2's record.
    EXPECT_EQ(Field("GuestCode"), "G2");
    EXPECT_EQ(Dialog->DBEdit1->text(), "G2");
    EXPECT_EQ(Data->SKNQueryEDITCustomer->FieldByName("LastName")->AsString(), "Roe");
    CloseStay();
}

TEST_F(TGuestSearchTest, OnTheGroupPageTheChosenGuestBecomesARowThatGetsItsRoom) {
    AddGuest("G2", "Roe", "Jane");
    const int Stay = AddStayOf("G1", Day(2026, 9, 1), 3,
                               {{"Cancelled", "False"}, {"IsGroup", "True"}, {"Rate", "80,50"}});
    QStringList FreeRooms;
    // Stands in for the free-room window: records each requested range and checks that the search
    // is already hidden when the hook runs.
    Dialog->Hooks.ShowFreeRooms = [&](TDateTime From, TDateTime To) {
        FreeRooms << Q(DateToStr(From)) + "-" + Q(DateToStr(To));
        EXPECT_FALSE(DialogSearch->isVisible());
    };
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::GroupPage);
    Dialog->DBEdit31->setText("80,50 €");
    Dialog->AdvGlowButton7->click();
    ASSERT_TRUE(DialogSearch->isVisible());
    Choose(*DialogSearch, "G2");
    DialogSearch->ButtonSelect->click();
    EXPECT_FALSE(DialogSearch->isVisible());
    // One request, covering exactly the head's stay from 1 to 4 September.
    EXPECT_EQ(FreeRooms, QStringList({"01/09/2026-04/09/2026"}));
    const TStringGrid& Members = *Dialog->AdvStringGrid1;
    const int Row = Members.FixedRows();
    EXPECT_EQ(Members.Row(), Row);
    EXPECT_EQ(Members.Cell(TNewReservation::gcGuestCode, Row), "G2");
    EXPECT_EQ(Members.Cell(TNewReservation::gcFirstName, Row), "Jane");
    EXPECT_EQ(Members.Cell(TNewReservation::gcLastName, Row), "Roe");
    EXPECT_EQ(Members.Cell(TNewReservation::gcArrival, Row), "01/09/2026");
    EXPECT_EQ(Members.Cell(TNewReservation::gcDeparture, Row), "04/09/2026");
    EXPECT_EQ(Members.Cell(TNewReservation::gcRate, Row).trimmed(), "80,50");
    // A second guest takes the next row.
    Dialog->AdvGlowButton7->click();
    Choose(*DialogSearch, "G1");
    DialogSearch->ButtonSelect->click();
    EXPECT_EQ(Members.Cell(TNewReservation::gcGuestCode, Row + 1), "G1");
    EXPECT_EQ(Members.Row(), Row + 1);
    // Adding the second member asked for free rooms again, giving two requests in all.
    EXPECT_EQ(FreeRooms.size(), 2);
    CloseStay();
}

// With the free-room window itself: the room picked there goes into the new row.
TEST_F(TGuestSearchTest, TheFreeRoomPickedForTheNewGroupRowIsThatRowsRoom) {
    // The real free-room window is created, and the dialog's windows are connected again now that
    // it exists.
    AvailableRooms.Create();
    ConnectDialogWindows(*Dialog);
    AddGuest("G2", "Roe", "Jane");
    const int Stay =
        AddStayOf("G1", Day(2026, 9, 1), 3, {{"Cancelled", "False"}, {"IsGroup", "True"}});
    // Room 20 is taken on the second night: only room 12 (the head's own) and room 14 are free.
    const int Taken = AddStay(Room20, "20", Day(2026, 9, 2), 1, {{"Cancelled", "False"}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    (void)Taken;
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::GroupPage);
    Dialog->AdvGlowButton7->click();
    Choose(*DialogSearch, "G2");
    DialogSearch->ButtonSelect->click();
    ASSERT_TRUE(AvailableRooms->isVisible());
    EXPECT_FALSE(AvailableRooms->ListedRooms().contains("20"));
    ASSERT_TRUE(AvailableRooms->ListedRooms().contains("14"));
    // The grid row to click is the room's place in ListedRooms plus the grid's fixed rows.
    AvailableRooms->AdvStringGrid6DblClickCell(0, AvailableRooms->ListedRooms().indexOf("14") +
                                                      AvailableRooms->AdvStringGrid6->FixedRows());
    EXPECT_FALSE(AvailableRooms->isVisible());
    const TStringGrid& Members = *Dialog->AdvStringGrid1;
    // The new member is expected in the members grid's last row.
    const int Row = Members.RowCount() - 1;
    EXPECT_EQ(Members.Cell(TNewReservation::gcGuestCode, Row), "G2");
    EXPECT_EQ(Members.Cell(TNewReservation::gcRoom, Row), "14");
    EXPECT_EQ(Members.Cell(TNewReservation::gcRoomID, Row), QString::number(Room14));
    CloseStay();
}

TEST_F(TGuestSearchTest, TheDialogsNewGuestRemembersThePreviousGuestAndTakesTheNextCode) {
    OpenNew(Day(2026, 7, 1), 2);
    Dialog->SpeedButton6->click();
    DialogSearch->ButtonNewGuest->click();
    // G1 is the guest the new stay had before the new-guest command.
    EXPECT_EQ(PrevGuestCode, "G1");
    EXPECT_FALSE(DialogSearch->isVisible());
    ASSERT_TRUE(Card->isVisible());
    Main->GetGuestCode();
    EXPECT_EQ(Card->DBEditGuestCode->text(), Main->NewGuestCode);
    EXPECT_EQ(Dialog->DBEdit1->text(), Main->NewGuestCode);
    Card->CancelClick();
    DropNewStay();
}

TEST_F(TGuestSearchTest, AGroupMemberSavedFromTheSearchIsListedByItsCode) {
    const int Stay =
        AddStayOf("G1", Day(2026, 9, 1), 3, {{"Cancelled", "False"}, {"IsGroup", "True"}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::GroupPage);
    Dialog->AdvGlowButton7->click();
    DialogSearch->ButtonNewGuest->click();
    ASSERT_TRUE(GroupCard->isVisible());
    // The group card opens over the search, which stays visible, unlike the single-guest card.
    EXPECT_TRUE(DialogSearch->isVisible());
    EXPECT_EQ(PrevGuestCode, "G1");
    EXPECT_FALSE(NewGroupGuestCode.isEmpty());
    GroupCard->SKNQueryGroup->FieldByName("LastName")->SetAsString("Member");
    GroupCard->SaveClick();
    // After saving, the search box holds the new member's code, and the search lists only that
    // member.
    EXPECT_EQ(DialogSearch->AdvEdit1->text(), NewGroupGuestCode);
    EXPECT_EQ(Listed(), QStringList({NewGroupGuestCode}));
    DialogSearch->Close();
    CloseStay();
}

// ---- Guest History and the letters
// ---------------------------------------------------------------

// Room "20" (SortNo 13) has the larger ID of the two rooms and comes first on the sheet.
class TGuestCommandsTest : public TGuestSearchTest {
protected:
    // G1 stays in room 12 and G2 in room 20, both from 10 June 2026 for two nights. The cell on 10
    // June in row 13 (room 20) therefore selects G2's stay.
    void SetUp() override {
        TGuestSearchTest::SetUp();
        AddGuest("G2", "Roe", "Jane");
        Sql("UPDATE GuestDetails SET email = 'jane@example.com' WHERE GuestCode = 'G2'");
        AddStayOf("G1", Day(2026, 6, 10), 2, {{"Cancelled", "False"}});
        const int Other = AddStay(Room20, "20", Day(2026, 6, 10), 2, {{"Cancelled", "False"}});
        Sql("UPDATE GuestReservations SET GuestCode = 'G2' WHERE ID = :id", {{"id", Other}});
        InRoom20 = Other;
        Grid().SetCurrentCell(ColOf(6, 10), RowOf(13));
    }

    // ID of G2's stay in room 20, which the commands are expected to open.
    int InRoom20 = 0;
};

TEST_F(TGuestCommandsTest, GuestHistoryOpensTheCardOfTheSelectedRoomsGuestOnItsHistoryPage) {
    Main->GuestHistory1->trigger();
    ASSERT_TRUE(Card->isVisible());
    EXPECT_EQ(Card->AdvOfficePager1->ActivePageIndex(), TNewGuestForm::HistoryPage);
    EXPECT_EQ(Card->DBEditLastName->text(), "Roe");
    EXPECT_EQ(Data->SKNQueryEDITCustomer->State(), TDataSetState::dsEdit);
    // The stay the card was opened from is G2's stay in room 20.
    EXPECT_EQ(Field("ID"), std::to_string(InRoom20));
    Card->CancelClick();
}

TEST_F(TGuestCommandsTest, GuestHistoryNeedsRight16AndACellWithAStay) {
    // The command is called directly with right 16 removed; then all 27 rights are restored and
    // the earlier message is taken away.
    UserPermissions = WithoutRight(16);
    Main->GuestHistory1Click();
    EXPECT_EQ(Messages(), QStringList({NoRights}));
    EXPECT_FALSE(Card->isVisible());
    UserPermissions = QString(27, '1');
    TakeMessages();
    // A cancelled stay, or a day without one, opens nothing.
    Sql("UPDATE GuestReservations SET Cancelled = 'True' WHERE ID = :id", {{"id", InRoom20}});
    Main->GuestHistory1Click();
    Grid().SetCurrentCell(ColOf(6, 11), RowOf(14));
    Main->GuestHistory1Click();
    EXPECT_FALSE(Card->isVisible());
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(TGuestCommandsTest, TheLettersOpenTheirTemplateForTheSelectedRoomsStay) {
    LetterForm.Create();
    // Writes two readable template files under Root so that both letters have a template to open.
    const QString Confirmation = Root + "/confirmation.txt";
    const QString Quotation = Root + "/quotation.txt";
    for (const QString& Path : {Confirmation, Quotation}) {
        QFile File(Path);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write("Dear guest");
    }
    Sql("UPDATE settings_Email SET DefaultConfirmation = :c, DefaultQuotation = :q",
        {{"c", Confirmation}, {"q", Quotation}});
    struct TCase {
        const char* Name;
        std::function<void()> Command;
        QString Template;
        QString Caption;
    };
    const TCase Cases[] = {
        {"confirmation", [&] { Main->SendConfirmationLetter2->trigger(); }, Confirmation,
         "Booking Confirmation"},
        {"quotation", [&] { Main->SendMail2->trigger(); }, Quotation, "Quotation"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Put back on G2's stay before each command.
        Main->AdvStringGrid1->SetCurrentCell(ColOf(6, 10), RowOf(13));
        Case.Command();
        ASSERT_TRUE(LetterForm->isVisible());
        EXPECT_EQ(LetterForm->Caption(), Case.Caption);
        EXPECT_EQ(LetterForm->AdvEdit1->text(), Case.Template);
        // The letter works on G2's stay, with G2's email loaded.
        EXPECT_EQ(Field("ID"), std::to_string(InRoom20));
        EXPECT_EQ(Field("email"), "jane@example.com");
        LetterForm->Close();
    }
    // Without a stay on the cell no letter opens.
    Grid().SetCurrentCell(ColOf(6, 12), RowOf(13));
    Main->SendConfirmationLetter2Click();
    EXPECT_FALSE(LetterForm->isVisible());
}

// A letter whose template is not chosen, or cannot be read, is told in plain words.
TEST_F(TGuestCommandsTest, ALetterWithoutItsTemplateIsToldPlainly) {
    LetterForm.Create();
    const QString Missing = Root + "/missing.txt";
    Sql("UPDATE settings_Email SET DefaultConfirmation = '', DefaultQuotation = :q",
        {{"q", Missing}});
    // The confirmation template path is empty and the quotation's file does not exist. The two
    // messages are expected in the order the commands are triggered, and no letter opens.
    Main->SendConfirmationLetter2->trigger();
    Main->AdvStringGrid1->SetCurrentCell(ColOf(6, 10), RowOf(13));
    Main->SendMail2->trigger();
    EXPECT_EQ(Messages(),
              (QStringList{"No letter template is chosen. Please choose one under Settings -> "
                           "Email and Letters.",
                           "The letter template \"" + Missing +
                               "\" cannot be read. Please choose another under Settings -> "
                               "Email and Letters."}));
    EXPECT_FALSE(LetterForm->isVisible());
}

}  // namespace
