// A table of the "MEMORY" database without an index for the group columns whose records take at
// least SKNGroupsInMemoryCopyBytes is grouped from a sorted copy of the rows the WHERE kept, and
// shows the groups of the same rows read through an index on the group columns: whole numbers,
// texts and wide texts differing in case and length, fractions (a zero of either sign), dates, one
// column and two, nulls beside zeros and empty texts, repeats, HAVING, a WHERE, one row and none,
// and copies that spill into runs merged back; the table itself is left without an index for the
// groups. A smaller table is indexed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/table.h"
#include "engine/sql/groupby_operator.h"
#include "engine/storage/tables/temporary_engine.h"
#include "platform/db/string_list.h"
#include "sql_test_support.h"

namespace {

const char* const InMemoryGroups[] = {"N", "S",      "TXT",    "WTXT", "F",
                                      "D", "N, TXT", "TXT, F", "D, S"};

// Keeps the records of the temporary tables made in its scope in memory up to Bytes, so that
// their sorts spill into runs; the default comes back at its end.
using TSortMemory = TSettingScope<int64_t, SKNTemporarySortMemory, SKNSetTemporarySortMemory>;

// Sets the bytes from which a table in memory is grouped from a sorted copy for a scope (0:
// every table, -1: none); the default comes back at its end.
class TCopyBytes {
public:
    explicit TCopyBytes(int64_t Bytes) { SKNGroupsInMemoryCopyBytes = Bytes; }
    ~TCopyBytes() { SKNGroupsInMemoryCopyBytes = SKNGroupsInMemoryCopyBytesDefault; }
    TCopyBytes(const TCopyBytes&) = delete;
    TCopyBytes& operator=(const TCopyBytes&) = delete;
};

class GroupsInMemory : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        // GRPPLAIN has no index for the groups; GRPIDX holds the same rows with an index on each
        // group list. Both are tables of the "MEMORY" database, dropped again by TearDown.
        for (const char* Table : {"GRPPLAIN", "GRPIDX"}) {
            Memory.Exec(std::string("create table ") + Table +
                        " (ID integer, N integer, S smallint, TXT varchar(20), "
                        "WTXT widestring(20), F float, D date, primary key (ID))");
            for (int ID = 1; ID <= 200; ++ID)
                Memory.Exec(std::string("insert into ") + Table + " values " +
                            GroupsRow(ID, false));
        }
        int IndexNo = 0;
        for (const char* Group : InMemoryGroups)
            Memory.Exec("create index GRPIDX_" + std::to_string(++IndexNo) + " on GRPIDX (" +
                        Group + ")");
        Memory.Exec("create table GRPNONE (ID integer, N integer, TXT varchar(20))");
    }
    void TearDown() override {
        for (const char* Table : {"GRPPLAIN", "GRPIDX", "GRPNONE"})
            Memory.ExecCode(std::string("drop table ") + Table);
        TSQLFileTest::TearDown();
    }

    // The rows of Text over GRPPLAIN (grouped from a sorted copy) against the same text over
    // GRPIDX (read through its index); answers how many rows there are.
    size_t ExpectSameGroups(std::string Text) {
        Rows Copied;
        {
            const TCopyBytes Always(0);
            Copied = Memory.Select(Text, "NULL");
        }
        Text.replace(Text.find("GRPPLAIN"), 8, "GRPIDX");
        const Rows Indexed = Memory.Select(Text, "NULL");
        EXPECT_EQ(Copied, Indexed) << Text;
        return Indexed.size();
    }

    // Whether Name holds an index that orders its rows by the group list Group.
    bool IndexedFor(const std::string& Group, const char* Name = "GRPPLAIN") {
        TSKNTable Table(nullptr);
        Table.SetDatabaseName("MEMORY");
        Table.SetTableName(Name);
        Table.Open();
        TStringList Names, AscDesc, CaseIns;
        for (size_t Start = 0; Start <= Group.size();) {
            size_t End = Group.find(',', Start);
            if (End == std::string::npos) End = Group.size();
            const size_t First = Group.find_first_not_of(' ', Start);
            Names.Add(Group.substr(First, End - First));
            AscDesc.Add("ASC");
            CaseIns.Add("CASE");
            Start = End + 1;
        }
        const bool Found = Table.IndexExists(Names, AscDesc, CaseIns);
        Table.Close();
        return Found;
    }

    TSQLRunner Memory{"MEMORY"};
};

TEST_F(GroupsInMemory, GroupsOfASortedCopyAreTheGroupsReadThroughAnIndex) {
    const char* const Tails[] = {"", " where ID > 80", " where ID = 42", " where ID < 0",
                                 " having count(*) > 8"};
    // The default memory, then copies spilled into runs of one record, of several records and
    // of a few hundred bytes (a last run shorter).
    for (const int64_t Bytes : {int64_t{0}, int64_t{1}, int64_t{300}, int64_t{2000}}) {
        const TSortMemory Kept(Bytes > 0 ? Bytes : SKNTemporarySortMemory());
        size_t Shown = 0;
        for (const char* Group : InMemoryGroups)
            for (const char* Tail : Tails) {
                const bool Having = std::string(Tail).find("having") != std::string::npos;
                Shown += ExpectSameGroups(std::string("select ") + Group +
                                          ", count(*), min(ID), max(ID), sum(N), min(TXT) "
                                          "from GRPPLAIN" +
                                          (Having ? "" : Tail) + " group by " + Group +
                                          (Having ? Tail : ""));
            }
        EXPECT_GT(Shown, 200u) << Bytes << " bytes: the groups hold rows";
        // A null key and a zero are groups of their own.
        EXPECT_EQ(ExpectSameGroups(
                      "select N, count(*) from GRPPLAIN where N = 0 or N is null group by N"),
                  2u);
    }
    // The copy was never the table's own index.
    for (const char* Group : InMemoryGroups) EXPECT_FALSE(IndexedFor(Group)) << Group;
    EXPECT_TRUE(IndexedFor("ID"));
}

TEST_F(GroupsInMemory, AnEmptyTableAndFewRowsGroupAsThroughAnIndex) {
    const std::vector<std::string> Statements = {
        "select N, count(*) from GRPNONE group by N",
        "select N, TXT, count(*), sum(ID) from GRPNONE group by N, TXT",
    };
    // Every copy first: the index the other way makes stays with the table.
    std::vector<Rows> Copied;
    {
        const TCopyBytes Always(0);
        for (const std::string& Text : Statements) Copied.push_back(Memory.Select(Text, "NULL"));
        Memory.Exec("insert into GRPNONE values (1, NULL, NULL)");
        Memory.Exec("insert into GRPNONE values (2, 0, 'a')");
        Memory.Exec("insert into GRPNONE values (3, NULL, NULL)");
        for (const std::string& Text : Statements) Copied.push_back(Memory.Select(Text, "NULL"));
    }
    EXPECT_EQ(Copied[0], Rows{});
    EXPECT_EQ(Copied[2], (Rows{"NULL,2", "0,1"}));
    EXPECT_EQ(Copied[3], (Rows{"NULL,NULL,2,4", "0,a,1,2"}));
    EXPECT_FALSE(IndexedFor("N", "GRPNONE"));
    const TCopyBytes Never(-1);
    Memory.Exec("delete from GRPNONE");
    for (size_t i = 0; i < Statements.size(); ++i)
        EXPECT_EQ(Memory.Select(Statements[i], "NULL"), Copied[i]) << Statements[i];
    Memory.Exec("insert into GRPNONE values (1, NULL, NULL)");
    Memory.Exec("insert into GRPNONE values (2, 0, 'a')");
    Memory.Exec("insert into GRPNONE values (3, NULL, NULL)");
    for (size_t i = 0; i < Statements.size(); ++i)
        EXPECT_EQ(Memory.Select(Statements[i], "NULL"), Copied[Statements.size() + i])
            << Statements[i];
    EXPECT_TRUE(IndexedFor("N", "GRPNONE"));
}

// The table's records exactly at the bound are copied; one byte short of it they are indexed.
TEST_F(GroupsInMemory, ATableIsCopiedFromTheBoundOnAndIndexedBelowIt) {
    int64_t Bytes = 0;
    {
        TSKNTable Table(nullptr);
        Table.SetDatabaseName("MEMORY");
        Table.SetTableName("GRPPLAIN");
        Table.Open();
        Bytes = Table.RecordCount() * Table.Handle()->RecordBufferSize();
        Table.Close();
    }
    ASSERT_GT(Bytes, 0);
    {
        const TCopyBytes AtTheBound(Bytes);
        const Rows Copied = Memory.Select("select S, count(*) from GRPPLAIN group by S", "NULL");
        EXPECT_EQ(Copied.size(), 4u);
        EXPECT_FALSE(IndexedFor("S"));
    }
    {
        const TCopyBytes PastTheTable(Bytes + 1);
        Memory.Select("select S, count(*) from GRPPLAIN group by S", "NULL");
        EXPECT_TRUE(IndexedFor("S"));
    }
    // The default leaves a table of a few rows to an index.
    EXPECT_GT(SKNGroupsInMemoryCopyBytesDefault, Bytes);
}

}  // namespace
