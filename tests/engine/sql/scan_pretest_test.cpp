// The pretest a scan without an index makes on the stored records from the SQL filter: for a
// table of filter forms over columns of every type it takes (nulls, bounds, negative numbers,
// whole and fractional constants, dates and times) the rows are those the same statements give
// with the pretest turned off, on a table in a file and on one in memory, inside a transaction
// that changed rows, and for a kept statement run again after another connection changed
// rows. What the pretest takes from each filter is shown too.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/expression.h"
#include "engine/storage/core/record_pretest.h"
#include "sql_test_support.h"
#include "test_table.h"

namespace {

// Turns the pretest off for a scope.
class TPretestsOff {
public:
    TPretestsOff() { TSKNRecordPretest::SetEnabled(false); }
    ~TPretestsOff() { TSKNRecordPretest::SetEnabled(true); }
    TPretestsOff(const TPretestsOff&) = delete;
    TPretestsOff& operator=(const TPretestsOff&) = delete;
};

constexpr const char* Filters[] = {
    "I = 2",
    "I <> 2",
    "I < 0",
    "I <= -4",
    "I > 3",
    "I >= 4",
    "2 < I",
    "-1 >= I",
    "I between -1 and 1",
    "I between 1 and -1",
    "I is null",
    "I is not null",
    "I = 2.0",
    "I > 1.5",
    "I < -0.5",
    "I = null",
    "I > 1 and I < 3",
    "SI = -32768",
    "SI >= 32767",
    "SI < 0 and I > 0",
    "B > 200",
    "B = 255",
    "B > -1",
    "B < 300",
    "W between 1000 and 20000",
    "L = 9007199254740993",
    "L = 9007199254740992.0",
    "L > 9007199254740992.0",
    "L >= -5000000000000",
    "L < 0 and L is not null",
    "F = 2.5",
    "F > 2",
    "F <= -1.25",
    "F between -1 and 1",
    "F = 3",
    "F <> 3",
    "F is null",
    "F > I",
    "D = date '2024-01-15'",
    "D > date '2024-01-20'",
    "D between date '2024-01-05' and date '2024-01-09'",
    "D = '2024-01-15'",
    "D is null",
    "TM < time '10:30:00'",
    "TM >= time '12:00:00'",
    "I > 0 and N = 'x5'",
    "N = 'x5' and I > 0",
    "I > 0 and (F > 1 or F is null)",
    "I is not null and F is null",
    "I <> 0 and 12 / I > 3",
    "not (I > 0)",
    "I > 0 or F > 2",
    "upper(N) = 'X5' and I = 5",
};

// V (ID, I, SI, B, W, L, F, D, TM, N): 40 rows with nulls in every column but ID, the bounds of
// the small types, negative numbers, and a LARGEINT just past what a double holds exactly.
std::vector<std::string> TableStatements(const std::string& Name) {
    std::vector<std::string> Statements = {
        "create table " + Name +
        " (ID integer, I integer, SI smallint, B byte, W word, L largeint, F float, D date, "
        "TM time, N varchar(8))"};
    auto Or = [](bool IsNull, const std::string& Value) { return IsNull ? "null" : Value; };
    for (int i = 1; i <= 40; ++i) {
        const std::string SI =
            i == 3 ? "-32768" : (i == 4 ? "32767" : std::to_string(i * 97 - 1900));
        const std::string L =
            i == 5 ? "9007199254740993"
                   : (i == 6 ? "9007199254740992" : std::to_string((i - 20) * 1000000000000LL));
        const std::string F = std::to_string((i - 20) / 4.0);
        char Day[32], Time[32];
        std::snprintf(Day, sizeof Day, "date '2024-%02d-%02d'", i <= 28 ? 1 : 2, (i - 1) % 28 + 1);
        std::snprintf(Time, sizeof Time, "time '%02d:%02d:00'", 8 + i / 6, (i * 7) % 60);
        Statements.push_back(
            "insert into " + Name + " values (" + std::to_string(i) + ", " +
            Or(i % 7 == 0, std::to_string(i % 9 - 4)) + ", " + Or(i % 13 == 0, SI) + ", " +
            Or(i % 11 == 0, std::to_string(i * 37 % 256)) + ", " +
            Or(i % 17 == 0, std::to_string(i * 1000 % 65536)) + ", " + Or(i % 19 == 0, L) + ", " +
            Or(i % 6 == 0, F) + ", " + Or(i % 10 == 0, Day) + ", " + Or(i % 9 == 0, Time) + ", " +
            Or(i % 8 == 0, "'x" + std::to_string(i % 10) + "'") + ")");
    }
    return Statements;
}

// The IDs (sorted) and the row count the statement gives, or the error it raises.
std::string Outcome(TSQLRunner& SQL, const std::string& Table, const std::string& Filter) {
    std::string Message;
    const std::string Text = "select ID from " + Table + " where " + Filter;
    const int32_t Code = SQL.ExecCode(Text, &Message);
    if (Code != 0) return "error " + std::to_string(Code);
    TDataSet* Data = SQL.Result();
    Rows IDs = Data ? ShownRows(*Data) : Rows{};
    std::sort(IDs.begin(), IDs.end());
    std::string Joined = std::to_string(IDs.size()) + ":";
    for (const std::string& ID : IDs) Joined += " " + ID;
    return Joined;
}

// Every filter gives, with the pretest, what it gives without; at least some give rows.
void ExpectSameRowsWithoutPretest(TSQLRunner& SQL, const std::string& Table) {
    int WithRows = 0;
    for (const char* Filter : Filters) {
        SCOPED_TRACE(Filter);
        const std::string With = Outcome(SQL, Table, Filter);
        std::string Without;
        {
            TPretestsOff Off;
            Without = Outcome(SQL, Table, Filter);
        }
        EXPECT_EQ(With, Without);
        if (With.rfind("0:", 0) != 0 && With.rfind("error", 0) != 0) ++WithRows;
    }
    EXPECT_GT(WithRows, 30);
}

class ScanPretest : public TSQLFileTest {
protected:
    void SetUp() override {
        MultiUser = true;
        TSQLFileTest::SetUp();
        for (const std::string& Statement : TableStatements("V")) Run(Statement);
    }
};

TEST_F(ScanPretest, FiltersGiveTheSameRowsWithoutThePretestInAFile) {
    ExpectSameRowsWithoutPretest(*SQL, "V");
}

TEST_F(ScanPretest, FiltersGiveTheSameRowsWithoutThePretestInMemory) {
    TSQLRunner Memory("MEMORY");
    for (const std::string& Statement : TableStatements("VMEM")) Memory.Exec(Statement);
    ExpectSameRowsWithoutPretest(Memory, "VMEM");
    Memory.Exec("drop table VMEM");
}

TEST_F(ScanPretest, FiltersGiveTheSameRowsInsideATransactionThatChangedRows) {
    Database.StartTransaction();
    Run("update V set I = null, F = -F where ID <= 10");
    Run("update V set I = 4, L = 9007199254740993 where ID > 30");
    Run("delete from V where ID between 14 and 18");
    Run("insert into V (ID, I, F, D) values (41, 2, 2.5, date '2024-01-15')");
    Run("insert into V (ID) values (42)");
    ExpectSameRowsWithoutPretest(*SQL, "V");
    Database.Rollback();
    EXPECT_EQ(Outcome(*SQL, "V", "ID > 40"), "0:");
}

TEST_F(ScanPretest, KeptStatementGivesTheSameRowsAfterAnotherConnectionChangedRows) {
    auto Kept = PreparedQuery("Hotel", "select ID from V where I >= :LOW and F <= :HIGH");
    auto RowsOf = [](TSKNQuery& Query, int Low, double High) {
        Query.Params()[0]->SetAsInteger(Low);
        Query.Params()[1]->SetAsFloat(High);
        Query.Open();
        Rows IDs = ShownRows(Query);
        Query.Close();
        std::sort(IDs.begin(), IDs.end());
        return IDs;
    };
    auto Fresh = [&](int Low, double High) {
        TPretestsOff Off;
        auto Query = PreparedQuery("Hotel", "select ID from V where I >= :LOW and F <= :HIGH");
        return RowsOf(*Query, Low, High);
    };
    const Rows First = RowsOf(*Kept, 0, 2.5);
    EXPECT_EQ(First, Fresh(0, 2.5));
    EXPECT_FALSE(First.empty());
    ChangeElsewhere("update V set I = 3, F = 1 where ID <= 20");
    ChangeElsewhere("delete from V where ID = 26");
    const Rows Second = RowsOf(*Kept, 0, 2.5);
    EXPECT_EQ(Second, Fresh(0, 2.5));
    EXPECT_NE(Second, First);
    EXPECT_EQ(RowsOf(*Kept, 3, 1.0), Fresh(3, 1.0));
    EXPECT_EQ(RowsOf(*Kept, -4, -100.0), Fresh(-4, -100.0));
}

// ---- What the pretest takes from a filter ----

struct TTakenCase {
    const char* Filter;
    int32_t Tests;
    bool NullsFail;
};

constexpr TTakenCase TakenCases[] = {
    {"ID = 3", 1, true},
    {"ID >= 3 AND ID <= 7", 2, true},
    {"3 < ID", 1, true},
    {"ID BETWEEN 3 AND 7", 2, true},
    {"ID IS NULL", 1, true},
    {"ID = 2.5", 1, true},
    {"ID > 2 AND NAME = 'A' AND AGE > 1", 1, false},
    {"NAME = 'A' AND ID > 2", 0, false},
    {"ID > 2 AND (AGE > 1 AND ID < 9)", 3, true},
    {"ID > 2 OR AGE > 1", 0, false},
    {"NOT (ID > 2)", 0, false},
    {"ID = AGE", 0, false},
    {"ID + 1 = 3", 0, false},
    {"ID = NULL", 0, false},
    {"ID = '3'", 0, false},
};

TEST(ScanPretestMaking, TakesTheComparisonsAtTheHeadOfTheAndChain) {
    InstallExpressionServices();
    {
        TTestTable T;
        T.Create();
        for (const TTakenCase& C : TakenCases) {
            SCOPED_TRACE(C.Filter);
            TSKNExpression Filter;
            Filter.ParseForFilter(T.Cursor.get(), C.Filter, false, false);
            TSKNRecordPretest Pretest;
            MakeRecordPretest(Filter, *T.Cursor, Pretest);
            EXPECT_EQ(Pretest.Count(), C.Tests);
            if (C.Tests > 0) {
                EXPECT_EQ(Pretest.NullsFail(), C.NullsFail);
            }
        }
    }
    RemoveExpressionServices();
}

}  // namespace
