// Result tables whose rows are kept compact (runs of zero bytes left out, so a text takes what
// it holds rather than its declared width) show exactly what full-width rows show: the same
// field names, types and declared sizes, the same rows forward with their record numbers and
// backward, over texts filled to their declared width, empty, null, ending in spaces and Greek
// under its own code page; joins, sorts, sets and DISTINCT, live and not live, kept statements
// run again, and results past the memory the compact rows may take, which widen and spill.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "code_page_scope.h"
#include "engine/components/query.h"
#include "engine/storage/tables/temporary_engine.h"
#include "sql_test_support.h"

namespace {

using TFullWidthRows = TSetOff<SKNSetTemporaryCompactRecords>;
using TCompactRowsMemory =
    TSettingScope<int64_t, SKNTemporaryCompactMemory, SKNSetTemporaryCompactMemory>;
using TCompactRowsSortMemory =
    TSettingScope<int64_t, SKNTemporarySortMemory, SKNSetTemporarySortMemory>;

// Wide text values (UTF-8): filled to a declared width of 40, empty, ending in spaces, Greek
// with a tonos and a final sigma, Greek capitals, a long one with spaces inside.
const std::vector<std::string> CompactRowTexts = {
    std::string(40, 'W'),
    "",
    "ends in spaces   ",
    "\xce\xa3\xcf\x80\xcf\x8d\xcf\x81\xce\xbf\xcf\x82",
    "\xce\x91\xce\x92 \xce\x93",
    "plain",
    " leading space",
    "0000",
};

// Everything a reader sees of Data: field names, types and declared sizes, the count, each
// row with its record number forward, the rows backward.
Rows CompactRowsPortrait(TDataSet& Data) {
    Rows Shown;
    std::string Fields;
    for (int i = 0; i < Data.FieldCount(); ++i)
        Fields += Data.Fields()[i]->FieldName() + ":" +
                  std::to_string(static_cast<int>(Data.Fields()[i]->DataType())) + ":" +
                  std::to_string(Data.Fields()[i]->Size()) + " ";
    Shown.push_back(Fields);
    Shown.push_back("count " + std::to_string(Data.RecordCount()));
    AddRowsBothWays(Data, Shown);
    return Shown;
}

class CompactResultRows : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        // Two wide tables joined on a text key; GUESTLIST's texts are declared far wider than
        // they are, STAYLIST's REMARK is filled to its width in some rows.
        Run("create table GUESTLIST (GC varchar(20), LASTNAME varchar(400), FIRSTNAME char(60), "
            "NOTE widestring(300), CITY varchar(2000), N integer, primary key (GC))");
        Run("create table STAYLIST (ID integer, GC varchar(20), ROOM integer, REMARK char(40), "
            "WIDE varchar(3000), primary key (ID))");
        Run("start transaction");
        for (int No = 1; No <= 70; ++No) {
            const std::string GC = "'G" + std::to_string(No % 50) + "'";
            if (No <= 50)
                Run("insert into GUESTLIST values (" + GC + ", " + Text(No) + ", " + Text(No + 1) +
                    ", " + Text(No + 2) + ", " + Text(No * 3) + ", " +
                    (No % 9 == 0 ? std::string("null") : std::to_string(No % 4)) + ")");
            for (int Stay = 0; Stay < 3; ++Stay) {
                const int ID = No * 3 + Stay;
                const std::string Wide =
                    ID % 5 == 0 ? "null"
                                : "'" + std::string(static_cast<size_t>(ID * 13), 'x') + "'";
                Run("insert into STAYLIST values (" + std::to_string(ID) + ", " + GC + ", " +
                    std::to_string(ID % 11) + ", " + Text(ID) + ", " + Wide + ")");
            }
        }
        Run("commit");
    }

    // Every seventh value null, the others taken from CompactRowTexts in turn.
    static std::string Text(int No) {
        if (No % 7 == 0) return "null";
        return "'" + CompactRowTexts[static_cast<size_t>(No) % CompactRowTexts.size()] + "'";
    }

    Rows Shown(const std::string& Text, bool Live) {
        auto Query = PreparedQuery("Hotel", Text, Live);
        Query->Open();
        Rows Portrait = CompactRowsPortrait(*Query);
        Query->Close();
        return Portrait;
    }
};

// Each statement, and whether its result table is filled by appending (so kept compact) when
// not live; DISTINCT and UNION results are filled through a unique index, at full width.
const struct {
    const char* Text;
    bool Compact;
} CompactRowStatements[] = {
    {"select * from STAYLIST S inner join GUESTLIST G on S.GC = G.GC order by ROOM, ID", true},
    {"select * from STAYLIST S inner join GUESTLIST G on S.GC = G.GC where S.ID > 100", true},
    {"select * from STAYLIST S left outer join GUESTLIST G on S.GC = G.GC "
     "order by LASTNAME, ID",
     true},
    {"select * from GUESTLIST order by CITY desc, GC", true},
    {"select * from GUESTLIST where GC <> 'G3' order by GC", true},
    {"select LASTNAME, FIRSTNAME, NOTE from GUESTLIST order by NOTE, FIRSTNAME, GC", true},
    {"select REMARK, WIDE, ID from STAYLIST order by REMARK, ID", true},
    {"select distinct FIRSTNAME from GUESTLIST", false},
    {"select LASTNAME from GUESTLIST union select REMARK from STAYLIST", false},
    {"select G.CITY, count(*) as C from STAYLIST S, GUESTLIST G where S.GC = G.GC "
     "group by G.CITY",
     true},
    {"select * from STAYLIST S inner join GUESTLIST G on S.GC = G.GC where S.ID < 0", true},
};

TEST_F(CompactResultRows, ShowWhatFullWidthRowsShowWhereverTheyLie) {
    const TCodePageScope CodePage("windows-1253");
    // The default memories; compact rows that pass a small memory and widen, the full-width
    // rows then spilled; and a memory of one byte, every row but the first spilled.
    const struct {
        int64_t SortMemory;
        int64_t CompactMemory;
        bool Widens;
    } Memories[] = {
        {SKNTemporarySortMemory(), SKNTemporaryCompactMemory(), false},
        {6000, 20000, true},
        {1, 1, true},
    };
    for (const auto& Memory : Memories) {
        const TCompactRowsSortMemory Sort(Memory.SortMemory);
        const TCompactRowsMemory CompactMemory(Memory.CompactMemory);
        for (const auto& [Text, Compact] : CompactRowStatements)
            for (const bool Live : {false, true}) {
                const std::string Case =
                    std::to_string(Memory.SortMemory) + (Live ? " live: " : ": ") + Text;
                const int64_t KeptBefore = SKNTemporaryCompactRecordsKept();
                const int64_t WidenedBefore = SKNTemporaryCompactRecordsWidened();
                const Rows CompactRows = Shown(Text, Live);
                if (!Live) {
                    EXPECT_EQ(SKNTemporaryCompactRecordsKept() > KeptBefore, Compact) << Case;
                }
                if (!Memory.Widens) {
                    EXPECT_EQ(SKNTemporaryCompactRecordsWidened(), WidenedBefore) << Case;
                }
                Rows FullRows;
                {
                    const TFullWidthRows Plain;
                    const int64_t KeptPlain = SKNTemporaryCompactRecordsKept();
                    FullRows = Shown(Text, Live);
                    EXPECT_EQ(SKNTemporaryCompactRecordsKept(), KeptPlain) << Case;
                }
                EXPECT_EQ(CompactRows, FullRows) << Case;
                EXPECT_GE(CompactRows.size(), 2u) << Case;
            }
    }
    // The small memories made the largest results widen.
    const int64_t WidenedBefore = SKNTemporaryCompactRecordsWidened();
    {
        const TCompactRowsSortMemory Sort(6000);
        Shown(CompactRowStatements[0].Text, false);
    }
    EXPECT_GT(SKNTemporaryCompactRecordsWidened(), WidenedBefore);
}

// A kept statement fills its compact result again on each run, with rows found, none found and
// more than a small memory holds, as full-width rows show them.
TEST_F(CompactResultRows, KeptStatementsRunAgainShowWhatFullWidthRowsShow) {
    const TCodePageScope CodePage("windows-1253");
    const std::string Text =
        "select * from STAYLIST S inner join GUESTLIST G on S.GC = G.GC where S.ID > :N "
        "order by G.LASTNAME, S.ID";
    const TCompactRowsSortMemory Sort(6000);
    std::vector<Rows> Runs[2];
    for (const bool Compact : {true, false}) {
        std::unique_ptr<TFullWidthRows> Plain;
        if (!Compact) Plain = std::make_unique<TFullWidthRows>();
        auto Query = PreparedQuery("Hotel", Text);
        for (const int N : {200, 5, 1000, 150, 0}) {
            Query->Params()[0]->SetAsInteger(N);
            Query->Open();
            Runs[Compact ? 0 : 1].push_back(CompactRowsPortrait(*Query));
            Query->Close();
        }
    }
    EXPECT_EQ(Runs[0], Runs[1]);
}

}  // namespace
