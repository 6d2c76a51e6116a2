// The dataset component's filters, searches and projections with the query engine's parses
// installed, over a table of the memory database: filters by text and by handler, searches
// with the filter while unfiltered, Locate and Lookup, a query's WHERE condition and the
// projection of fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset_tables.h"
#include "engine/components/components_startup.h"
#include "engine/components/table.h"
#include "engine/sql/expression.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/db/string_list.h"
#include "sql_test_support.h"
#include "test_fields.h"

namespace {

using IDs = std::vector<int32_t>;

// GUESTS (ID, NAME) with six rows, a dataset over it and the query engine's parses.
class DataSetFilters : public ::testing::Test {
protected:
    DataSetFilters() {
        InstallExpressionServices();
        Memory = OpenMemoryDatabase();
        CreateMemoryTable(Memory->Handle(), "GUESTS",
                          {{"ID", aftInteger}, {"NAME", aftString, 20}});
        DataSet = std::make_unique<TTableDataSet>("GUESTS");
        DataSet->Open();
        const char* Names[] = {"Ann", "Bob", "ann", "Cid", "Bob", "Dan"};
        for (int32_t ID = 1; ID <= 6; ++ID) {
            DataSet->Append();
            DataSet->FieldByName("ID")->SetAsInteger(ID);
            DataSet->FieldByName("NAME")->SetAsString(Names[ID - 1]);
            DataSet->Post();
        }
        DataSet->First();
    }
    ~DataSetFilters() override {
        SetApplicationExceptionHandler(nullptr);
        DataSet.reset();
        Memory.reset();
        RemoveExpressionServices();
    }

    // The IDs the dataset shows, in order; the current record moves to the last.
    IDs Shown() {
        IDs Out;
        for (DataSet->First(); !DataSet->Eof() && Out.size() < 20; DataSet->Next())
            Out.push_back(ID());
        return Out;
    }
    int32_t ID() { return DataSet->FieldByName("ID")->AsInteger(); }
    // Accepts the records with an even ID, reading the field of the record being filtered.
    static void EvenIDs(TDataSet* D, bool& Accept) {
        Accept = D->FieldByName("ID")->AsInteger() % 2 == 0;
    }

    TSKNComponentsScope Components;
    std::unique_ptr<TSKNDatabase> Memory;
    std::unique_ptr<TTableDataSet> DataSet;
};

TEST_F(DataSetFilters, AFilterTextShowsTheMatchingRecordsAndFollowsEachChange) {
    DataSet->SetFilterText("ID > 3");
    EXPECT_EQ(Shown(), IDs({1, 2, 3, 4, 5, 6}));  // not filtered yet
    DataSet->SetFiltered(true);
    EXPECT_EQ(ID(), 4);
    EXPECT_EQ(Shown(), IDs({4, 5, 6}));

    // A new text on an open, filtered dataset applies at once from the first record.
    DataSet->SetFilterText("NAME = 'Bob'");
    EXPECT_EQ(ID(), 2);
    EXPECT_EQ(Shown(), IDs({2, 5}));
    DataSet->SetFilterText("NAME = 'ANN'");
    EXPECT_EQ(Shown(), IDs({}));
    DataSet->SetFilterOptions({TFilterOption::foCaseInsensitive});
    EXPECT_EQ(Shown(), IDs({1, 3}));

    DataSet->SetFiltered(false);
    EXPECT_EQ(DataSet->RecordCount(), 6);
    EXPECT_EQ(Shown(), IDs({1, 2, 3, 4, 5, 6}));
    DataSet->Last();
    DataSet->SetFiltered(true);
    EXPECT_EQ(ID(), 1);

    // Opened filtered, the dataset starts with the filter; an empty text shows everything.
    DataSet->Close();
    DataSet->SetFilterText("ID < 3");
    DataSet->Open();
    EXPECT_EQ(Shown(), IDs({1, 2}));
    DataSet->SetFilterText("");
    EXPECT_EQ(Shown(), IDs({1, 2, 3, 4, 5, 6}));
}

TEST_F(DataSetFilters, AFilterTextThatDoesNotParseIsRefusedAndTheFormerFilterStays) {
    DataSet->SetFilterText("ID > 4");
    DataSet->SetFiltered(true);
    EXPECT_NE(CodeOf([&] { DataSet->SetFilterText("ID >"); }), 0);
    EXPECT_EQ(DataSet->Filter(), "ID > 4");
    EXPECT_EQ(Shown(), IDs({5, 6}));
    EXPECT_EQ(DataSet->RecordCount(), 2);
}

TEST_F(DataSetFilters, AHandlerFiltersAtOnceAloneOrWithTheTextAndCanBeReplacedOrRemoved) {
    // A handler that never touches the acceptance shows every record.
    DataSet->SetFiltered(true);
    DataSet->SetOnFilterRecord([](TDataSet*, bool&) {});
    EXPECT_EQ(Shown(), IDs({1, 2, 3, 4, 5, 6}));

    DataSet->Last();
    DataSet->SetOnFilterRecord(EvenIDs);
    EXPECT_EQ(ID(), 2);
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Shown(), IDs({2, 4, 6}));
    DataSet->SetFilterText("ID > 2");
    EXPECT_EQ(Shown(), IDs({4, 6}));
    EXPECT_EQ(DataSet->RecordCount(), 2);

    // One handler in place of another decides afresh on every record.
    DataSet->SetOnFilterRecord(
        [](TDataSet* D, bool& Accept) { Accept = D->FieldByName("NAME")->AsString() != "Cid"; });
    EXPECT_EQ(Shown(), IDs({3, 5, 6}));
    EXPECT_EQ(DataSet->RecordCount(), 3);
    DataSet->SetOnFilterRecord(nullptr);
    EXPECT_EQ(Shown(), IDs({3, 4, 5, 6}));

    // Unfiltered, the handler is not asked; filtered again, it is.
    DataSet->SetFilterText("");
    DataSet->SetOnFilterRecord(EvenIDs);
    DataSet->SetFiltered(false);
    EXPECT_EQ(Shown(), IDs({1, 2, 3, 4, 5, 6}));
    DataSet->SetFiltered(true);
    EXPECT_EQ(Shown(), IDs({2, 4, 6}));

    // A handler set while closed takes effect when the dataset opens filtered.
    DataSet->Close();
    DataSet->SetOnFilterRecord(
        [](TDataSet* D, bool& Accept) { Accept = D->FieldByName("ID")->AsInteger() == 5; });
    DataSet->Open();
    EXPECT_EQ(Shown(), IDs({5}));
}

TEST_F(DataSetFilters, AHandlersErrorGoesToTheApplicationAndTheScanGoesOn) {
    std::vector<std::string> Reported;
    SetApplicationExceptionHandler(
        [&](TObject*, const std::exception& E) { Reported.push_back(E.what()); });
    DataSet->SetOnFilterRecord([](TDataSet* D, bool& Accept) {
        const int32_t ID = D->FieldByName("ID")->AsInteger();
        if (ID == 4) Accept = false;
        if (ID == 3 || ID == 4) throw std::runtime_error("bad guest " + std::to_string(ID));
    });
    DataSet->SetFiltered(true);
    // Record 3 keeps the acceptance it started with, record 4 the one set before the error.
    EXPECT_EQ(Shown(), IDs({1, 2, 3, 5, 6}));
    ASSERT_GE(Reported.size(), 2u);
    EXPECT_EQ(Reported[0], "bad guest 3");
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
}

TEST_F(DataSetFilters, FindSearchesWithTheFilterTextAndLeavesTheDataSetUnfiltered) {
    int Scrolls = 0;
    DataSet->AfterScroll = [&](TDataSet*) { ++Scrolls; };
    DataSet->SetFilterText("NAME = 'Bob'");
    EXPECT_TRUE(DataSet->FindFirst());
    EXPECT_EQ(ID(), 2);
    EXPECT_TRUE(DataSet->FindNext());
    EXPECT_EQ(ID(), 5);
    EXPECT_TRUE(DataSet->Found());
    EXPECT_EQ(Scrolls, 2);
    EXPECT_FALSE(DataSet->FindNext());
    EXPECT_FALSE(DataSet->Found());
    EXPECT_EQ(ID(), 5);
    EXPECT_EQ(Scrolls, 2);
    EXPECT_TRUE(DataSet->FindPrior());
    EXPECT_EQ(ID(), 2);
    EXPECT_TRUE(DataSet->FindLast());
    EXPECT_EQ(ID(), 5);

    // A text no record matches finds nothing and moves nowhere.
    DataSet->SetFilterText("ID > 99");
    EXPECT_FALSE(DataSet->FindFirst());
    EXPECT_FALSE(DataSet->FindLast());
    EXPECT_EQ(ID(), 5);

    EXPECT_FALSE(DataSet->Filtered());
    EXPECT_EQ(DataSet->RecordCount(), 6);
    EXPECT_EQ(Shown(), IDs({1, 2, 3, 4, 5, 6}));

    // Without a filter text the search finds the neighbours; a filtered dataset searches
    // within its filter.
    DataSet->SetFilterText("");
    DataSet->First();
    EXPECT_TRUE(DataSet->FindNext());
    EXPECT_EQ(ID(), 2);
    DataSet->SetFilterText("ID > 3");
    DataSet->SetFiltered(true);
    EXPECT_TRUE(DataSet->FindLast());
    EXPECT_EQ(ID(), 6);
    EXPECT_TRUE(DataSet->FindPrior());
    EXPECT_EQ(ID(), 5);
    EXPECT_EQ(Shown(), IDs({4, 5, 6}));
}

TEST_F(DataSetFilters, LocateMovesToTheMatchOrStaysAndRefusesAClosedDataSet) {
    EXPECT_TRUE(DataSet->Locate("NAME", Variant(std::u16string(u"Bob")), {}));
    EXPECT_EQ(ID(), 2);
    EXPECT_TRUE(DataSet->Locate("ID;NAME",
                                Variant::Array({Variant(5), Variant(std::u16string(u"Bob"))}), {}));
    EXPECT_EQ(ID(), 5);
    EXPECT_TRUE(DataSet->Locate("NAME", Variant(std::u16string(u"CI")),
                                {TLocateOption::loPartialKey, TLocateOption::loCaseInsensitive}));
    EXPECT_EQ(ID(), 4);
    EXPECT_FALSE(DataSet->Locate("NAME", Variant(std::u16string(u"CI")), {}));
    EXPECT_FALSE(DataSet->Locate("NAME", Variant(std::u16string(u"Zed")), {}));
    EXPECT_EQ(ID(), 4);
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
    // The dataset moves on from the found record.
    DataSet->Next();
    EXPECT_EQ(ID(), 5);

    // Only the records the filter accepts are found.
    DataSet->SetOnFilterRecord(EvenIDs);
    DataSet->SetFiltered(true);
    EXPECT_FALSE(DataSet->Locate("ID", Variant(3), {}));
    EXPECT_TRUE(DataSet->Locate("NAME", Variant(std::u16string(u"Dan")), {}));
    EXPECT_EQ(ID(), 6);

    DataSet->Close();
    std::string Message;
    EXPECT_EQ(CodeOf([&] { DataSet->Locate("ID", Variant(1), {}); }, &Message),
              ecDataSetLocateOnClosedDataSet);
    EXPECT_EQ(Message.rfind("Cannot perform LOCATE on a closed dataset", 0), 0u) << Message;
    EXPECT_EQ(CodeOf([&] { DataSet->Lookup("ID", Variant(1), "NAME"); }),
              ecDataSetLocateOnClosedDataSet);
}

TEST_F(DataSetFilters, LookupAnswersTheResultFieldsWithoutMovingAndNullForAMissingKey) {
    DataSet->Next();
    ASSERT_EQ(ID(), 2);
    EXPECT_EQ(DataSet->Lookup("NAME", Variant(std::u16string(u"Cid")), "ID").AsInteger(), 4);
    EXPECT_EQ(ID(), 2);
    Variant Both = DataSet->Lookup("ID", Variant(6), "ID;NAME");
    ASSERT_TRUE(Both.IsArray());
    EXPECT_EQ(Both.Item(0).AsInteger(), 6);
    EXPECT_EQ(Both.Item(1).AsUTF8String(), "Dan");
    EXPECT_TRUE(DataSet->Lookup("ID", Variant(9), "NAME").IsNull());
    EXPECT_EQ(ID(), 2);
    EXPECT_EQ(DataSet->FieldByName("NAME")->AsString(), "Bob");
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
    DataSet->Next();
    EXPECT_EQ(ID(), 3);
}

TEST_F(DataSetFilters, AQuerysConditionRestrictsTheRecordsUntilTakenAway) {
    TSKNExpression* Where =
        CursorServices.CreateFilterExpression(DataSet->Handle(), "ID < 3", false, false);
    DataSet->SetSQLFilter(Where, nullptr, nullptr);
    DataSet->Refresh();
    EXPECT_EQ(Shown(), IDs({1, 2}));
    DataSet->SetSQLFilter(nullptr, nullptr, nullptr);
    CursorServices.FreeExpression(Where);
    DataSet->Refresh();
    EXPECT_EQ(Shown(), IDs({1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(DataSet->IsDistinctApplied());
}

TEST_F(DataSetFilters, AProjectionReopensOnTheSameCursorWithTheNamedFieldsRenamed) {
    TSKNCursor* Cursor = DataSet->Handle();
    TStringList Names, Aliases;
    Names.Add("NAME");
    Aliases.Add("GUEST");
    DataSet->ApplyProjection(Names, Aliases);
    EXPECT_TRUE(DataSet->Active());
    EXPECT_EQ(DataSet->Handle(), Cursor);
    EXPECT_FALSE(Cursor->SettingProjection());
    ASSERT_EQ(DataSet->FieldCount(), 1);
    std::vector<std::string> Shown;
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next())
        Shown.push_back(DataSet->FieldByName("GUEST")->AsString());
    EXPECT_EQ(Shown, (std::vector<std::string>{"Ann", "Bob", "ann", "Cid", "Bob", "Dan"}));
    // The dataset owns the cursor again: closing frees it (the leak check sees otherwise).
    DataSet->Close();
    EXPECT_EQ(DataSet->Handle(), nullptr);

    // A projection the cursor refuses changes nothing.
    DataSet->Open();
    Names.Clear();
    Aliases.Clear();
    Names.Add("NOSUCH");
    Aliases.Add("");
    EXPECT_EQ(CodeOf([&] { DataSet->ApplyProjection(Names, Aliases); }), ecProjectionFieldNotFound);
    EXPECT_EQ(DataSet->FieldCount(), 2);
    EXPECT_EQ(DataSet->RecordCount(), 6);
}

// A projection of the fields the dataset shows, in their order and under their own names (no
// alias or the name itself; another case of it is a new name), is
// not worth a reopen: the dataset is left as a reopen leaves it, on its first row, on the same
// cursor, with the same fields. Any other projection still reopens it.
TEST_F(DataSetFilters, AProjectionOfTheShownFieldsLeavesTheDataSetOnItsFirstRow) {
    struct TCase {
        std::vector<std::string> Names;
        std::vector<std::string> Aliases;
        std::vector<std::string> Fields;  // the dataset's fields afterwards
    };
    const TCase Cases[] = {
        {{"ID", "NAME"}, {"", ""}, {"ID", "NAME"}},
        {{"id", "name"}, {"", ""}, {"ID", "NAME"}},
        {{"NAME", "ID"}, {"", ""}, {"NAME", "ID"}},
        {{"ID", "NAME"}, {"ID", "NAME"}, {"ID", "NAME"}},
        {{"ID", "NAME"}, {"", "name"}, {"ID", "name"}},
        {{"ID", "NAME"}, {"", "GUEST"}, {"ID", "GUEST"}},
        {{"ID"}, {""}, {"ID"}},
    };
    for (const TCase& Case : Cases) {
        DataSet->Close();
        DataSet->Open();
        TSKNCursor* Cursor = DataSet->Handle();
        DataSet->Last();
        ASSERT_EQ(DataSet->FieldByName("ID")->AsInteger(), 6);
        TStringList Names, Aliases;
        for (size_t i = 0; i < Case.Names.size(); ++i) {
            Names.Add(Case.Names[i]);
            Aliases.Add(Case.Aliases[i]);
        }
        DataSet->ApplyProjection(Names, Aliases);
        const std::string What = Case.Names.front() + "," + Case.Names.back();
        EXPECT_TRUE(DataSet->Active()) << What;
        EXPECT_EQ(DataSet->Handle(), Cursor) << What;
        std::vector<std::string> Fields;
        for (int i = 0; i < DataSet->FieldCount(); ++i)
            Fields.push_back(DataSet->Fields()[i]->FieldName());
        EXPECT_EQ(Fields, Case.Fields) << What;
        EXPECT_TRUE(DataSet->Bof()) << What;
        EXPECT_EQ(DataSet->FieldByName("ID")->AsInteger(), 1) << What;
        EXPECT_EQ(DataSet->RecordCount(), 6) << What;
        // The same projection again changes nothing.
        DataSet->Last();
        DataSet->ApplyProjection(Names, Aliases);
        EXPECT_EQ(DataSet->FieldCount(), static_cast<int>(Case.Fields.size())) << What;
        EXPECT_EQ(DataSet->FieldByName("ID")->AsInteger(), 1) << What;
        EXPECT_EQ(Shown(), (IDs{1, 2, 3, 4, 5, 6})) << What;
    }
}

TEST_F(DataSetFilters, OperationsThatNeedACursorRefuseAClosedDataSet) {
    DataSet->Close();
    TStringList Names, Aliases;
    const std::vector<std::pair<int32_t, std::function<void()>>> Cases = {
        {ecDataSetFindRecordCursorMissing, [&] { DataSet->FindFirst(); }},
        {ecDataSetSetSQLFilterCursorMissing,
         [&] { DataSet->SetSQLFilter(nullptr, nullptr, nullptr); }},
        {ecDataSetApplyProjectionCursorMissing, [&] { DataSet->ApplyProjection(Names, Aliases); }},
        {ecDataSetIsDistinctAppliedCursorMissing, [&] { DataSet->IsDistinctApplied(); }},
        {ecDataSetActivateFiltersCursorMissing, [&] { DataSet->ActivateFilters(); }},
    };
    for (const auto& [Code, Action] : Cases) EXPECT_EQ(CodeOf(Action), Code) << Code;
    // The filter properties of a closed dataset are only stored.
    DataSet->SetFilterText("ID = 1");
    DataSet->SetFiltered(true);
    DataSet->SetOnFilterRecord(EvenIDs);
    EXPECT_EQ(DataSet->Filter(), "ID = 1");
    EXPECT_TRUE(DataSet->Filtered());
}

// A table component over a database file, with and without the index on the filtered field:
// with partial compare on (the default options) a text ending in "*" matches as a prefix, a
// text without it only as a whole; with foNoPartialCompare the "*" is a character.
class TableFilterOnFile : public TSQLFileTest {};

TEST_F(TableFilterOnFile, APartialKeyFilterFindsTheNamesThatBeginWithIt) {
    {
        TSKNTable Table(nullptr);
        Table.SetDatabaseName("Hotel");
        Table.SetTableName("PEOPLE");
        Table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        Table.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        Table.IndexDefs().Add("BYNAME", "NAME", {});
        Table.CreateTable();
        Table.Open();
        int32_t ID = 0;
        for (const char* Name : {"Bob", "Ann", "Bea", "B*", "bob"}) {
            Table.Append();
            Table.FieldByName("ID")->SetAsInteger(++ID);
            Table.FieldByName("NAME")->SetAsString(Name);
            Table.Post();
        }
    }
    struct TCase {
        const char* Filter;
        TFilterOptions Options;
        std::vector<std::string> Names;  // sorted
    } Cases[] = {
        {"NAME = 'B*'", {}, {"B*", "Bea", "Bob"}},
        {"NAME='Bo*'", {}, {"Bob"}},
        {"NAME = 'Bo*'", {TFilterOption::foCaseInsensitive}, {"Bob", "bob"}},
        {"NAME = 'B'", {}, {}},
        {"NAME = 'Bob'", {}, {"Bob"}},
        {"NAME = 'B*'", {TFilterOption::foNoPartialCompare}, {"B*"}},
    };
    for (const char* IndexName : {"", "BYNAME"}) {
        TSKNTable Table(nullptr);
        Table.SetDatabaseName("Hotel");
        Table.SetTableName("PEOPLE");
        Table.SetIndexName(IndexName);
        Table.Open();
        for (const TCase& C : Cases) {
            SCOPED_TRACE(testing::Message() << "index '" << IndexName << "', " << C.Filter);
            Table.SetFilterOptions(C.Options);
            Table.SetFilterText(C.Filter);
            Table.SetFiltered(true);
            std::vector<std::string> Names;
            for (Table.First(); !Table.Eof(); Table.Next())
                Names.push_back(Table.FieldByName("NAME")->AsString());
            std::sort(Names.begin(), Names.end());
            EXPECT_EQ(Names, C.Names);
        }
    }
}

// A condition names fields by their place in the record, whichever fields a projection shows:
// a memo, a wide memo, a BLOB or a plain field the projection leaves out, moves or repeats is
// read as itself, in a file table, a memory table and a temporary table alike.
TEST_F(TableFilterOnFile, AConditionReadsItsOwnFieldsWhateverTheProjectionShows) {
    Run("create table m (k integer, b memo, a memo, g blob, w widememo, p varchar(10))");
    Run("create table memory m (k integer, b memo, a memo, g blob, w widememo, p varchar(10))");
    for (const char* Target : {"m", "memory m"}) {
        Run(std::string("insert into ") + Target +
            " values (1, 'apple', 'pear', MimeToBin('AQI='), 'w1', 'x')");
        Run(std::string("insert into ") + Target +
            " values (2, 'plum', 'apple', null, 'apple', 'y')");
        Run(std::string("insert into ") + Target +
            " values (3, 'fig', 'fig', MimeToBin('AwQ='), 'w3', 'apple')");
    }
    auto OpenKind = [](const std::string& Kind) {
        auto Table = std::make_unique<TSKNTable>(nullptr);
        if (Kind == "file") Table->SetDatabaseName("Hotel");
        if (Kind == "memory") Table->SetInMemory(true);
        if (Kind == "temporary") Table->SetTemporary(true);
        Table->SetTableName("M");
        return Table;
    };
    {
        TSKNTable Temporary = TSKNTable(nullptr);
        Temporary.SetTemporary(true);
        Temporary.SetTableName("M");
        std::unique_ptr<TSKNTable> Source = OpenKind("file");
        Source->Open();
        std::string Log;
        ASSERT_TRUE(Temporary.ImportTable(Source.get(), Log, nullptr)) << Log;
    }
    struct TCase {
        std::vector<std::string> Shown;
        const char* Condition;
        Rows Expected;
    };
    const std::vector<TCase> Cases = {
        {{"K", "B"}, "A = 'apple'", {"2,plum"}},
        {{"K", "B", "A"}, "A = 'apple'", {"2,plum,apple"}},
        {{"A", "K"}, "B = 'plum'", {"apple,2"}},
        {{"K"}, "W = 'apple'", {"2"}},
        {{"W", "K"}, "A = 'fig'", {"w3,3"}},
        {{"B", "P", "B"}, "A = 'apple'", {"plum,y,plum"}},
        {{"P", "K"}, "G IS NULL", {"y,2"}},
        {{"K", "G"}, "G IS NOT NULL AND B = 'fig'", {"3,\x03\x04"}},
        {{"B"}, "P = 'apple'", {"fig"}},
        {{"P", "K"}, "A = 'pear' OR W = 'w3'", {"x,1", "apple,3"}},
    };
    for (const char* Kind : {"file", "memory", "temporary"}) {
        for (const TCase& C : Cases) {
            SCOPED_TRACE(testing::Message() << Kind << ": " << C.Condition);
            std::unique_ptr<TSKNTable> Table = OpenKind(Kind);
            Table->Open();
            TStringList Names, Aliases;
            for (const std::string& Name : C.Shown) {
                // A repeated field shows under an alias.
                Aliases.Add(Names.IndexOf(Name) >= 0 ? Name + "_1" : "");
                Names.Add(Name);
            }
            Table->ApplyProjection(Names, Aliases);
            TSKNExpression* Where =
                CursorServices.CreateFilterExpression(Table->Handle(), C.Condition, false, false);
            Table->SetSQLFilter(Where, nullptr, nullptr);
            Table->Refresh();
            Rows Shown = ShownRows(*Table, "NULL");
            Table->SetSQLFilter(nullptr, nullptr, nullptr);
            CursorServices.FreeExpression(Where);
            EXPECT_EQ(Shown, C.Expected);
        }
    }
}

}  // namespace
