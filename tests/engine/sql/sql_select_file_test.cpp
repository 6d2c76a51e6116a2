// SELECT over a database file: the bounded wait for table locks that another connection holds,
// a table of another database file named in FROM, and a copy INTO a table of the file.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/table.h"
#include "engine/sql/sql_cursor_command.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/lock_types.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/os/os_env.h"
#include "sql_test_support.h"

namespace {

class SQLSelectOnFile : public TSQLFileTest {
protected:
    void SetUp() override {
        MultiUser = true;
        TSQLFileTest::SetUp();
        CreateGuests("Hotel", {"Ames", "Bell", "Cole"});
        CreateGuests("Hotel", {}, "ARRIVALS");
    }
    void TearDown() override {
        TSKNSQLCursorCommand::SetLockWait(900, 100);
        TSQLFileTest::TearDown();
    }

    static void CreateGuests(const std::string& DatabaseName, const std::vector<std::string>& Names,
                             const std::string& TableName = "GUESTS") {
        TSKNTable Table(nullptr);
        Table.SetDatabaseName(DatabaseName);
        Table.SetTableName(TableName);
        Table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        Table.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        Table.CreateTable();
        Table.Open();
        int ID = 0;
        for (const std::string& Name : Names) {
            Table.Append();
            Table.FieldByName("ID")->SetAsInteger(++ID);
            Table.FieldByName("NAME")->SetAsString(Name);
            Table.Post();
        }
        Table.Close();
    }

    Rows Run(const std::string& Text) { return SQL->Select(Text); }

    // Opens Second as another connection (another workstation's) to the file, named "Hotel2".
    void OpenSecond(TSKNDatabase& Second) {
        Second.SetDatabaseName("Hotel2");
        Second.SetDatabaseFileName(Dir.File("hotel.skn"));
        Second.SetMultiUser(true);
        Second.Open();
    }
};

// The query's table locks are held only while its tree executes: another connection can lock
// the table exclusively right after it, while the result is still open.
TEST_F(SQLSelectOnFile, TheQueryHoldsNoTableLockOnceItHasRun) {
    TSKNDatabase Second(nullptr);
    OpenSecond(Second);
    TSKNTable Holder(nullptr);
    Holder.SetDatabaseName("Hotel2");
    Holder.SetTableName("ARRIVALS");
    Holder.Open();
    EXPECT_EQ(Run("select name from arrivals where id = 2"), (Rows{}));
    SQL->Processor.SetRequestLive(true);
    EXPECT_EQ(Run("select * from arrivals"), (Rows{}));
    ASSERT_TRUE(SQL->Processor.Statement()->GetResultCursor() != nullptr);
    EXPECT_TRUE(Holder.Handle()->LockTable(ltRW, 1, 0, false)) << "the query holds no lock";
    Holder.Handle()->UnlockTable(ltRW, false);
    Holder.Close();
    Second.Close();
}

// A table lock of another connection that the query's shared lock cannot go with ends the
// query's bounded wait with 20225, whether it still lets the table be opened (ltRW) or not (an
// exclusive open); the failed query leaves neither a lock nor an open table behind.
TEST_F(SQLSelectOnFile, AConflictingLockOfAnotherConnectionEndsTheWaitWith20225) {
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope ClockScope(Clock);
    TSKNSQLCursorCommand::SetLockWait(3, 10);
    TSKNDatabase Second(nullptr);
    OpenSecond(Second);
    for (const bool Exclusive : {false, true}) {
        SCOPED_TRACE(Exclusive ? "exclusive open" : "ltRW");
        TSKNTable Holder(nullptr);
        Holder.SetDatabaseName("Hotel2");
        Holder.SetTableName("GUESTS");
        Holder.SetExclusive(Exclusive);
        Holder.Open();
        if (!Exclusive) {
            ASSERT_TRUE(Holder.Handle()->LockTable(ltRW, 1, 0, false));
        }
        Clock.FSleptMilliseconds = 0;
        EXPECT_EQ(RunCode("select name from guests"), ecSQLTableLocked);
        EXPECT_LE(Clock.FSleptMilliseconds, 20000u) << "the wait is the statement's own";
        if (!Exclusive) Holder.Handle()->UnlockTable(ltRW, false);
        Holder.Close();
        // Nothing of the failed query holds the table: it can be taken exclusively.
        TSKNTable Sole(nullptr);
        Sole.SetDatabaseName("Hotel2");
        Sole.SetTableName("GUESTS");
        Sole.SetExclusive(true);
        EXPECT_EQ(CodeOf([&] { Sole.Open(); }), 0);
        Sole.Close();
    }
    Second.Close();
    EXPECT_EQ(Run("select name from guests where id = 2"), (Rows{"Bell"}));
}

// A table another connection holds exclusively cannot even be opened: the query waits as
// opening a table waits for its lock, 50 pauses of 50 + Random(50) ms (so 2.5 to 4.95 s), not
// the statement's own 900 tries, and ends with 20225.
TEST_F(SQLSelectOnFile, ATableHeldExclusivelyElsewhereCostsTheWaitOfItsOpen) {
    TSKNDatabase Second(nullptr);
    OpenSecond(Second);
    TSKNTable Holder(nullptr);
    Holder.SetDatabaseName("Hotel2");
    Holder.SetTableName("GUESTS");
    Holder.SetExclusive(true);
    Holder.Open();
    // A clock whose random source answers Random(Range) = Range x Share / 100.
    struct TClock : TOSVirtualClockEnvironment {
        uint32_t Random(uint32_t Range) override { return Range * Share / 100; }
        uint32_t Share = 0;
    };
    for (const uint32_t Share : {0u, 50u, 99u}) {
        SCOPED_TRACE(Share);
        TClock Clock;
        Clock.Share = Share;
        TOSEnvironmentScope ClockScope(Clock);
        EXPECT_EQ(RunCode("select name from guests"), ecSQLTableLocked);
        EXPECT_EQ(Clock.FSleptMilliseconds, 50u * (50 + 50 * Share / 100));
    }
    Holder.Close();
    Second.Close();
}

TEST_F(SQLSelectOnFile, ATableOfAnotherFileAndACopyIntoThisFile) {
    TSKNDatabase Archive(nullptr);
    Archive.SetDatabaseName("Archive");
    Archive.SetDatabaseFileName(Dir.File("archive.skn"));
    Archive.CreateDatabase();
    Archive.Open();
    CreateGuests("Archive", {"Zorn", "Young"});
    Archive.Close();

    const std::string File = Dir.File("archive.skn");
    EXPECT_EQ(Run("select name from \"" + File + "\".guests order by name"),
              (Rows{"Young", "Zorn"}));
    EXPECT_EQ(Run("select g.name from guests g where g.id > 1 order by 1 desc"),
              (Rows{"Cole", "Bell"}));

    EXPECT_EQ(Run("select id, name into kept from guests where id <> 2"),
              (Rows{"1,Ames", "3,Cole"}));
    EXPECT_EQ(Run("select * from kept"), (Rows{"1,Ames", "3,Cole"}));
    EXPECT_EQ(Run("select top 1 name into first from guests order by name desc"), (Rows{"Cole"}));
    EXPECT_EQ(Run("select * from first"), (Rows{"Cole"}));
}

}  // namespace

// A filter comparing a whole-number column of the records with a value finds the rows that
// the same comparison of the column's value as computed finds: every width of whole number,
// nulls, each operator, under NOT, against numbers, a fraction and a text.
TEST_F(SQLSelectOnFile, WholeNumberColumnFiltersFindWhatComputedValuesFind) {
    SQL->Exec("create table nums (id integer, s smallint, i integer, l largeint)");
    for (int Row = 1; Row <= 24; ++Row) {
        auto Value = [&](int Of) {
            return Row % 7 == Of ? std::string("null") : std::to_string(Row % 9 - 4);
        };
        SQL->Exec("insert into nums values (" + std::to_string(Row) + ", " + Value(1) + ", " +
                  Value(2) + ", " + Value(3) + ")");
    }
    const std::vector<std::string> Operators = {"=", "<>", "<", "<=", ">", ">="};
    const std::vector<std::string> Values = {"0", "-3", "4", "2.5", "'1'", "3000000000"};
    int Compared = 0;
    for (const char* Column : {"s", "i", "l"})
        for (const std::string& Op : Operators)
            for (const std::string& Value : Values)
                for (const bool Negated : {false, true}) {
                    auto Condition = [&](const std::string& Left) {
                        const std::string Text = Left + " " + Op + " " + Value;
                        return Negated ? "not (" + Text + ")" : Text;
                    };
                    const std::string Head = "select id from nums where ";
                    const Rows Direct = Run(Head + Condition(Column) + " order by id");
                    const Rows Computed =
                        Run(Head + Condition(std::string(Column) + " + 0") + " order by id");
                    EXPECT_EQ(Direct, Computed) << Condition(Column);
                    Compared += Direct.empty() ? 0 : 1;
                }
    EXPECT_GT(Compared, 100) << "most conditions hold for some rows";
}

// An index keeps the first 20 characters of a longer text, so the tree's separators of names
// sharing a longer start look equal to a bound: a search by such a bound must still find every
// row the bound lets through, going up or down.
TEST_F(SQLSelectOnFile, BoundsOnIndexedTextsLongerThanTheirKeyFindWhatComputedValuesFind) {
    const std::string Start(25, 'p');
    SQL->Exec("create table longnames (id integer, name varchar(40))");
    SQL->Exec("create index BYLONGNAME on longnames (name)");
    for (char Last = 'a'; Last <= 'j'; ++Last)
        SQL->Exec("insert into longnames values (" + std::to_string(Last - 'a') + ", '" + Start +
                  Last + "')");
    int64_t Count = 10;
    for (const char* Tail : {"m", "c", "x", "a", "q", "e", "t", "b", "k"}) {
        SQL->Exec("insert into longnames select id + " + std::to_string(Count) + ", name || '" +
                  Tail + "' from longnames");
        Count *= 2;
    }
    ASSERT_EQ(Run("select count(*) from longnames"), Rows{std::to_string(Count)});

    int Compared = 0;
    for (const char* Op : {"<", "<=", ">", ">=", "="})
        for (const std::string& Bound : {Start + "c", Start + "b5", Start + "emc", Start,
                                         Start + "z", Start.substr(0, 22), Start + "jmcxaqetbk"}) {
            const std::string Head = "select count(*), min(name), max(name) from longnames where ";
            const Rows Indexed = Run(Head + "name " + Op + " '" + Bound + "'");
            const Rows Computed = Run(Head + "name || '' " + Op + " '" + Bound + "'");
            EXPECT_EQ(Indexed, Computed) << "name " << Op << " '" << Bound << "'";
            Compared += Computed != Rows{"0,,"} ? 1 : 0;
        }
    EXPECT_GT(Compared, 20) << "most bounds let some rows through";
}
