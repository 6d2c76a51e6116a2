// The Customers page: the database orders the guests at a header click, the pseudo-guest
// "BLOCKED" never shows, and the guest commands follow whether the list has rows.

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <vector>

#include "app/frontdesk/single_guest_card.h"
#include "engine/storage/btree/record_index.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/pagers.h"
#include "program_test_support.h"

namespace {

class TCustomersPageTest : public TStartedProgramTest {
protected:
    void SetUp() override {
        Start();
        Sql("DELETE FROM GuestDetails WHERE GuestCode <> 'BLOCKED'");
        for (const auto& [Code, First, Last, Office] :
             {std::tuple{"000101", "Maria", "Papadaki", "Chania"},
              std::tuple{"000102", "Anna", "Zervou", "Athens"},
              std::tuple{"000103", "Nikos", "Alexiou", "Volos"}})
            Sql("INSERT INTO GuestDetails (GuestCode, FirstName, LastName, [Tax Office]) VALUES "
                "(:code, :first, :last, :office)",
                {{"code", Code}, {"first", First}, {"last", Last}, {"office", Office}});
        Show();
        Main->AdvOfficePager1->SetActivePageIndex(pgCustomers);
        Grid = Main->DBAdvGridCustomers;
    }

    // A click on a header cell, as the user clicks.
    void ClickHeader(int Col) {
        QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Grid->CellRect(Col, 0).center());
    }
    // The list's guest codes, from its first row on.
    QStringList Codes() {
        QStringList Shown;
        TSKNQuery& Customers = *Data->SKNQueryCustomers;
        for (Customers.First(); !Customers.Eof(); Customers.Next())
            Shown << Q(Customers.FieldByName("GuestCode")->AsString());
        return Shown;
    }
    QStringList Enabled() {
        QStringList Names;
        for (const char* Name :
             {"CustomersEditButton", "CustomersDeleteButton", "CustomersFindButton",
              "CustomersExportButton", "CustomersPrintButton"}) {
            auto* Button = Main->findChild<QToolButton*>(Name);
            if (!Button) ADD_FAILURE() << "no button " << Name;
            if (Button && Button->isEnabled()) Names << Name;
        }
        for (const char* Name : {"EditGuest1", "DeleteGuest1", "FindGuest2", "GuestHistory2"}) {
            auto* Item = Main->PopupMenuCustomers->findChild<QAction*>(Name);
            if (!Item) ADD_FAILURE() << "no item " << Name;
            if (Item && Item->isEnabled()) Names << Name;
        }
        return Names;
    }
    void MoveMouseOverGrid() {
        QTest::mouseMove(Grid->viewport(), Grid->CellRect(2, 1).center());
        // Offscreen platforms may not turn a cursor move into an event: send one too.
        QMouseEvent Move(QEvent::MouseMove, QPointF(Grid->CellRect(3, 1).center()),
                         Grid->viewport()->mapToGlobal(QPointF(Grid->CellRect(3, 1).center())),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Grid->viewport(), &Move);
    }

    TDBGrid* Grid = nullptr;
};

TEST_F(TCustomersPageTest, TheListShowsEveryGuestButBlocked) {
    EXPECT_EQ(Codes(), (QStringList{"000101", "000102", "000103"}));
    EXPECT_EQ(Grid->Cell(1, 0), "Guest Code");
    EXPECT_EQ(Grid->Cell(4, 1), "Papadaki");
}

// The first click sorts descending, each later one (on any header) reverses; the grid shows
// the order with its triangle but never moves a row itself.
TEST_F(TCustomersPageTest, AHeaderClickOrdersTheQueryAndEachClickReverses) {
    ClickHeader(4);  // "Last Name"
    EXPECT_EQ(Codes(), (QStringList{"000102", "000101", "000103"}));
    EXPECT_EQ(Data->SKNQueryCustomers->SQL().Text(),
              "select * from GuestDetails where guestcode <> \"BLOCKED\" ORDER BY LastName\r\n"
              " DESC\r\n");
    EXPECT_EQ(Grid->SortColumn(), 4);
    EXPECT_FALSE(Grid->SortAscending());
    EXPECT_TRUE(Grid->ShowSortIndicator());
    EXPECT_EQ(Grid->Cell(4, 1), "Zervou");
    ClickHeader(3);  // "First Name", now ascending
    EXPECT_EQ(Codes(), (QStringList{"000102", "000101", "000103"}));
    EXPECT_EQ(Grid->SortColumn(), 3);
    EXPECT_TRUE(Grid->SortAscending());
    ClickHeader(3);
    EXPECT_EQ(Codes(), (QStringList{"000103", "000101", "000102"}));
    EXPECT_FALSE(Grid->SortAscending());
    EXPECT_FALSE(Codes().contains("BLOCKED"));
}

// A field whose name holds a blank is ordered in the bracketed form the dialect reads.
TEST_F(TCustomersPageTest, AFieldWithABlankSortsThroughItsBracketedName) {
    auto Columns = Grid->Columns();
    Columns.push_back({"Tax Office", "Tax Office", 100});
    Grid->SetColumns(Columns);
    const int Col = static_cast<int>(Columns.size()) - 1;
    Grid->SetLeftCol(Col);
    ClickHeader(Col);
    EXPECT_EQ(Messages(), QStringList{});
    EXPECT_EQ(Codes(), (QStringList{"000103", "000101", "000102"}));
}

// What a list of the guests shows in its order: each row's value of the sorted column, and the
// whole rows sorted (ties may come in either order).
struct TGuestsInOrder {
    std::vector<std::string> Keys;
    std::vector<std::string> Sorted;
    bool operator==(const TGuestsInOrder&) const = default;
};

void PrintTo(const TGuestsInOrder& Shown, std::ostream* Out) {
    for (const std::string& Key : Shown.Keys) *Out << "[" << Key << "] ";
}

TGuestsInOrder GuestsInOrder(TDataSet& Guests, const std::string& Field) {
    TGuestsInOrder Shown;
    for (Guests.First(); !Guests.Eof(); Guests.Next()) {
        Shown.Keys.push_back(Guests.FieldByName(Field)->AsString());
        std::string Row;
        for (int i = 0; i < Guests.FieldCount(); ++i) Row += Guests.Fields()[i]->AsString() + "|";
        Shown.Sorted.push_back(Row);
    }
    std::sort(Shown.Sorted.begin(), Shown.Sorted.end());
    return Shown;
}

// Every header orders the guests, both ways, as the same statement read into a sorted copy
// does (repeated values, missing ones, Greek and Latin in either case), through an index of
// the file rather than one made for the click, and the grid numbers and shows them in that
// order.
TEST_F(TCustomersPageTest, EveryHeaderOrdersTheGuestsAsASortedCopyDoes) {
    const char* const Values[] = {"Ζερβού", "zervou", "Alexiou", "ΑΛΕΞΊΟΥ", "",
                                  "Zervou", "ζερβού", "Élise",   "alexiou"};
    for (int Guest = 0; Guest < 30; ++Guest) {
        TSQLBindings Bound{{"code", QString::number(200000 + Guest)},
                           {"black", Guest % 4 == 0 ? "True" : "False"}};
        for (int Column = 0; Column < 10; ++Column) {
            const int Pick = (Guest * (Column + 2) + Column) % 11;
            Bound.push_back({"v" + std::to_string(Column),
                             Pick >= 9 ? TSQLValue::Null() : TSQLValue(Values[Pick])});
        }
        Sql("INSERT INTO GuestDetails (GuestCode, Title, FirstName, LastName, CompName, Address1, "
            "City, Country, Phone, Mobile, Email, Blacklist) VALUES (:code, :v0, :v1, :v2, :v3, "
            ":v4, :v5, :v6, :v7, :v8, :v9, :black)",
            Bound);
    }
    TSKNQuery& Customers = *Data->SKNQueryCustomers;
    const auto& Columns = Grid->Columns();
    for (int Col = 1; Col < static_cast<int>(Columns.size()); ++Col) {
        const std::string Field = Columns[static_cast<size_t>(Col)].FieldName;
        for (int Click = 0; Click < 2; ++Click) {
            const int64_t Built = SKNIndexBuildEntries();
            ClickHeader(Col);
            EXPECT_EQ(SKNIndexBuildEntries(), Built) << Field;
            EXPECT_EQ(Messages(), QStringList{});
            const std::string Text = Customers.SQL().Text();
            TSKNQuery Copy(nullptr);
            Copy.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
            OpenSQL(Copy, Text);
            const TGuestsInOrder Sorted = GuestsInOrder(Copy, Field);
            ASSERT_EQ(Sorted.Sorted.size(), 33u) << Text;
            EXPECT_EQ(GuestsInOrder(Customers, Field), Sorted) << Text;
            // The grid reads its rows by their numbers in the list.
            ASSERT_EQ(Grid->RowCount() - 1, 33) << Text;
            Grid->LoadRows(1, Grid->RowCount() - 1);
            if (Columns[static_cast<size_t>(Col)].CheckBox) continue;
            for (int Row = 1; Row < Grid->RowCount(); ++Row)
                EXPECT_EQ(Grid->Cell(Col, Row).toStdString(),
                          Sorted.Keys[static_cast<size_t>(Row - 1)])
                    << Text << " row " << Row;
        }
    }
}

TEST_F(TCustomersPageTest, WithoutGuestsAMouseMoveDisablesTheGuestCommands) {
    MoveMouseOverGrid();
    const QStringList All{"CustomersEditButton",  "CustomersDeleteButton",
                          "CustomersFindButton",  "CustomersExportButton",
                          "CustomersPrintButton", "EditGuest1",
                          "DeleteGuest1",         "FindGuest2",
                          "GuestHistory2"};
    EXPECT_EQ(Enabled(), All);
    Sql("DELETE FROM GuestDetails WHERE GuestCode <> 'BLOCKED'");
    Data->SKNQueryCustomers->Close();
    Data->SKNQueryCustomers->Open();
    MoveMouseOverGrid();
    EXPECT_EQ(Enabled(), QStringList{});
    // "New Guest" stays.
    EXPECT_TRUE(Main->findChild<QToolButton*>("CustomersNewGuestButton")->isEnabled());
}

TEST_F(TCustomersPageTest, ADoubleClickOnAGuestEditsIt) {
    Main->DBAdvGridCustomersDblClickCell(0, 2);
    EXPECT_FALSE(NewGuestForm->isVisible());
    const QPoint Cell = Grid->CellRect(2, 2).center();
    QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Cell);
    ASSERT_TRUE(NewGuestForm->isVisible());
    NewGuestForm->Close();
}

}  // namespace
