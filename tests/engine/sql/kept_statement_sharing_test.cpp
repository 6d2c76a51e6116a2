// Statements kept between their runs by one user of a shared file hold its tables no longer than
// a statement run once does: between two runs another user indexes, alters, empties and drops
// the tables they read, and the next run reads the tables as that user left them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/components/query.h"
#include "engine/storage/core/result_codes.h"
#include "platform/os/os_env.h"
#include "sql_test_support.h"

namespace {

// Statements over GUESTS (a key lookup, a range, a join, a group) with their first run's
// parameter.
struct TKept {
    const char* Text;
    int Value;
};
const std::vector<TKept> SharedKeptTexts = {
    {"select ID, NAME from GUESTS where ID = :p1", 7},
    {"select ID, NAME from GUESTS where ID >= :p1 and ID < 20 order by ID", 3},
    {"select G.ID, R.STOREY from GUESTS G join ROOMS R on R.ID = G.ROOM where G.ID > :p1", 25},
    {"select ROOM, count(*) from GUESTS where ID > :p1 group by ROOM", 0},
    {"select ID from GUESTS G where exists (select * from ROOMS R where R.ID = G.ROOM and "
     "R.STOREY = G.ID - :p1)",
     10},
    {"select ID from GUESTS where ROOM in (select ID from ROOMS where STOREY > :p1)", 0},
    {"select ID, (select STOREY from ROOMS R where R.ID = G.ROOM) from GUESTS G where ID < :p1", 9},
};

// Changes kept between their runs, each run with a new first parameter.
const std::vector<const char*> KeptChanges = {
    "insert into GUESTS (ID, NAME, ROOM) values (:p1, 'Kept', 1)",
};

class KeptStatementSharingTest : public TSQLFileTest {
protected:
    void SetUp() override {
        MultiUser = true;
        TSQLFileTest::SetUp();
        Run("create table GUESTS (ID integer, NAME varchar(20), ROOM integer, NOTE varchar(10))");
        Run("create unique index G_ID on GUESTS (ID)");
        Run("create table ROOMS (ID integer, STOREY integer)");
        Run("create unique index R_ID on ROOMS (ID)");
        for (int i = 1; i <= 30; ++i)
            Run("insert into GUESTS values (" + std::to_string(i) + ", 'Guest " +
                std::to_string(i) + "', " + std::to_string(i % 6) + ", 'n')");
        for (int i = 0; i < 6; ++i)
            Run("insert into ROOMS values (" + std::to_string(i) + ", " + std::to_string(i / 2) +
                ")");
        for (const TKept& Statement : SharedKeptTexts) {
            Statements.push_back(PreparedQuery("Hotel", Statement.Text));
            Run(Statements.back(), Statement.Value);
        }
        for (const char* Text : KeptChanges) Writers.push_back(PreparedQuery("Hotel", Text));
        RunWriters();
    }
    void TearDown() override {
        Statements.clear();
        Writers.clear();
        TSQLFileTest::TearDown();
    }

    using TSQLFileTest::Run;
    static Rows Run(const std::unique_ptr<TSKNQuery>& Statement, int Value) {
        Statement->Params()[0]->SetAsInteger(Value);
        Statement->Open();
        Rows Shown = ShownRows(*Statement, "null");
        Statement->Close();
        return Shown;
    }
    // Each kept statement's rows now, against its text prepared anew.
    void CompareKept(const std::string& Step) {
        for (size_t i = 0; i < SharedKeptTexts.size(); ++i) {
            auto Fresh = PreparedQuery("Hotel", SharedKeptTexts[i].Text);
            EXPECT_EQ(Run(Statements[i], SharedKeptTexts[i].Value),
                      Run(Fresh, SharedKeptTexts[i].Value))
                << Step << ": " << SharedKeptTexts[i].Text;
        }
    }

    // Each kept change run once, on a guest of its own.
    void RunWriters() {
        ++Guest;
        for (const std::unique_ptr<TSKNQuery>& Statement : Writers) {
            Statement->Params()[0]->SetAsInteger(100 + Guest);
            Statement->ExecSQL();
        }
    }

    // Runs Change through another connection in a thread of its own, as another user's program
    // would: nothing it does closes what this thread keeps. Answers its native code.
    int32_t ChangeElsewhere(const std::string& Change, std::string& Message) {
        int32_t Code = 0;
        std::thread Elsewhere([&] {
            TOtherConnection Other(Dir.File("hotel.skn"));
            Code = Other.SQL.ExecCode(Change, &Message);
        });
        Elsewhere.join();
        return Code;
    }

    std::vector<std::unique_ptr<TSKNQuery>> Statements;
    std::vector<std::unique_ptr<TSKNQuery>> Writers;
    int Guest = 0;
};

}  // namespace

TEST_F(KeptStatementSharingTest, AnotherUserChangesTheTablesBetweenRuns) {
    const std::vector<std::string> Changes = {
        "create index G_NAME on GUESTS (NAME)",
        "create index R_STOREY on ROOMS (STOREY)",
        "alter table GUESTS drop NOTE",
        "alter table ROOMS add (BEDS integer)",
        "drop index GUESTS.G_NAME",
        "insert into GUESTS (ID, NAME, ROOM) values (31, 'Late', 2)",
        "truncate table ROOMS",
        "insert into ROOMS (ID, STOREY) values (2, 9)",
        "drop table ROOMS",
    };
    for (const std::string& Change : Changes) {
        std::string Message;
        EXPECT_EQ(ChangeElsewhere(Change, Message), 0) << Change << ": " << Message;
        if (Change == "drop table ROOMS") break;
        CompareKept("after " + Change);
        RunWriters();
    }
}

// A live result over one table is that table itself, open for the query, and an UPDATE or a
// DELETE finds its rows through such a result. The statement that made it lives until the
// query runs again or is unprepared, as a statement does that is not kept, and holds the table
// as any open table is held: another user's new index or change of columns waits for it. An
// unprepared query lets go of it.
TEST_F(KeptStatementSharingTest, AStatementWithALiveResultHoldsItsTableUntilUnprepared) {
    // The refused changes wait out their lock tries on a clock of the test's own.
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope Scope(Clock);
    struct TCase {
        const char* Text;
        bool Live;
    };
    const std::vector<TCase> Cases = {
        {"select ID, NAME from GUESTS where ID = :p1", true},
        {"update GUESTS set NAME = 'Moved' where ID = :p1", false},
        {"delete from GUESTS where ID = :p1", false},
    };
    auto Change = [&](const std::string& Text) {
        std::string Message;
        return ChangeElsewhere(Text, Message);
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        auto Statement = PreparedQuery("Hotel", Case.Text, Case.Live);
        Statement->Params()[0]->SetAsInteger(30);
        if (Case.Live) {
            Statement->Open();
            Statement->Close();
        } else {
            Statement->ExecSQL();
        }
        EXPECT_EQ(Change("create index G_NAME on GUESTS (NAME)"), ecTableAddIndexNotExclusive);
        EXPECT_EQ(Change("alter table GUESTS drop NOTE"), ecDDLAlterTableFailed);
        Statement->UnPrepare();
        EXPECT_EQ(Change("create index G_NAME on GUESTS (NAME)"), 0);
        EXPECT_EQ(Change("drop index GUESTS.G_NAME"), 0);
    }
}
