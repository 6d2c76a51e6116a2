// The merge of a spilled sort's runs that orders their heads by the rank of a leading whole
// number, date or time before it compares their keys shows the rows of the merge that compares
// every key, and of the same sort done in memory: nulls, repeats across runs (equal keys in the
// order the rows were added), DESC, a lead alone and followed by other columns, a lead of
// another kind (no rank), runs of one record and of several, and no rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/tables/sort_run_file.h"
#include "engine/storage/tables/temporary_engine.h"
#include "sql_test_support.h"

namespace {

// Keeps the records of the temporary tables made in its scope in memory up to Bytes, so that
// their sorts spill into runs; the default comes back at its end.
class TSortMemory {
public:
    explicit TSortMemory(int64_t Bytes) : FWas(SKNTemporarySortMemory()) {
        SKNSetTemporarySortMemory(Bytes);
    }
    ~TSortMemory() { SKNSetTemporarySortMemory(FWas); }
    TSortMemory(const TSortMemory&) = delete;
    TSortMemory& operator=(const TSortMemory&) = delete;

private:
    int64_t FWas;
};

class SortMergeRank : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table MERGED (ID integer, N integer, B largeint, D date, T time, "
            "TXT varchar(10), primary key (ID))");
        Run("start transaction");
        for (int ID = 1; ID <= 150; ++ID) {
            // Few values, so that equal keys lie in every run; the extremes of a whole number.
            const std::string N = ID % 7 == 0    ? "NULL"
                                  : ID % 11 == 0 ? "-2147483648"
                                  : ID % 13 == 0 ? "2147483647"
                                                 : std::to_string(ID * 5 % 9 - 4);
            const std::string D =
                ID % 10 == 0 ? "NULL" : "'2026-0" + std::to_string(ID % 3 + 1) + "-15'";
            const std::string T = ID % 6 == 0 ? "NULL" : "'1" + std::to_string(ID % 4) + ":30:00'";
            const std::string TXT = ID % 5 == 0 ? "NULL" : "'t" + std::to_string(ID % 4) + "'";
            Run("insert into MERGED values (" + std::to_string(ID) + ", " + N + ", " +
                std::to_string(ID % 3 * 4294967296LL) + ", " + D + ", " + T + ", " + TXT + ")");
        }
        Run("commit");
        Run("create table NOROWS (ID integer, N integer)");
    }

    // Each statement anew, so that its result table takes the sort memory set now.
    Rows Select(const std::string& Text) {
        TSQLRunner Fresh("Hotel");
        return Fresh.Select(Text, "NULL");
    }
};

TEST_F(SortMergeRank, RankedMergesShowTheRowsOfMergesThatCompareEveryKey) {
    const std::vector<std::string> Statements = {
        "select N, ID from MERGED order by N",
        "select N, ID from MERGED order by N DESC",
        "select N, ID from MERGED order by N, ID DESC",
        "select N, TXT, ID from MERGED order by N DESC, TXT",
        "select D, N, ID from MERGED order by D DESC, N",
        "select D, ID from MERGED order by D",
        "select T, ID from MERGED order by T DESC",
        "select T, TXT, ID from MERGED order by T, TXT DESC",
        "select B, ID from MERGED order by B DESC",
        "select TXT, N, ID from MERGED order by TXT, N",
        "select N, ID from MERGED where ID > 140 order by N",
        "select N, ID from NOROWS order by N",
    };
    size_t Shown = 0;
    for (const std::string& Text : Statements) {
        const Rows InMemory = Select(Text);
        Shown += InMemory.size();
        for (const int64_t Bytes : {1, 300, 2000}) {
            const TSortMemory Small(Bytes);
            Rows EveryKey;
            {
                const TSwitchedOff Compared(SKNSortMergeByLeadRank);
                EveryKey = Select(Text);
            }
            EXPECT_EQ(EveryKey, InMemory) << Bytes << " bytes: " << Text;
            EXPECT_EQ(Select(Text), InMemory) << Bytes << " bytes: " << Text;
        }
    }
    EXPECT_GT(Shown, 1400u) << "the statements have rows";
}

}  // namespace
