// A transaction that changes more pages than the memory allowed them (some MiB by default), so
// that most of them wait in the side file: its statements see its changes, a commit keeps them
// all, a rollback none, in a plain and an encrypted file, with compressed BLOBs; a side file
// that cannot be made stops the statement with a clear error and loses nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/storage/core/result_codes.h"
#include "sql_test_support.h"

namespace {

// Enough rows, each with a name of over 200 characters and a long note, that one transaction
// changes more pages than memory holds. The summaries probe IDs 1, 777, 10000 and 19999.
constexpr int LongRowCount = 20000;

// The ID's digits followed by 200 copies of a letter picked by ID % 26. For example, 777 % 26 = 23
// gives "777" plus 200 'x', 203 characters. The digits keep every name distinct, so a NAME lookup
// finds at most one row.
std::string LongNameOf(int ID) {
    return std::to_string(ID) + std::string(200, char('a' + ID % 26));
}
// Thirty repeats of "note <ID>;". For ID 777 that is 9 × 30 = 270 characters.
std::string NoteOf(int ID) {
    std::string Note;
    for (int i = 0; i < 30; ++i) Note += "note " + std::to_string(ID) + ";";
    return Note;
}

// Sets TMPDIR for the scope and puts the former value back at its end.
class TTemporaryFolderScope {
public:
    explicit TTemporaryFolderScope(const std::string& Folder) {
        // An empty FOld records that TMPDIR was unset, so the destructor unsets it rather than
        // setting an empty value.
        if (const char* Old = std::getenv("TMPDIR")) FOld = Old;
        setenv("TMPDIR", Folder.c_str(), 1);
    }
    ~TTemporaryFolderScope() {
        if (FOld)
            setenv("TMPDIR", FOld->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> FOld;
};

class LongTransactionTest : public ::testing::Test {
protected:
    // Create makes a new file before opening it. The runner is built only after the open and is
    // dropped before Close in CloseHotel.
    void OpenHotel(const std::string& Password, bool Create) {
        Database.SetDatabaseName("Hotel");
        Database.SetDatabaseFileName(Dir.File("hotel.skn"));
        Database.SetPassword(Password);
        if (Create) Database.CreateDatabase();
        Database.Open();
        SQL = std::make_unique<TSQLRunner>("Hotel");
    }
    void CloseHotel() {
        SQL.reset();
        Database.Close();
    }
    void TearDown() override {
        // Tests may already have closed the database themselves, so only a live connection is
        // closed here.
        if (Database.Connected()) CloseHotel();
    }

    void Insert(int ID) {
        SQL->Exec("insert into ROWS values (" + std::to_string(ID) + ", '" + LongNameOf(ID) +
                  "', '" + NoteOf(ID) + "')");
    }

    // What the table shows: the count, sums over the ids and the names' lengths, and a few
    // rows read through the name index and through the id.
    Rows Summary() {
        // The first row is count, sum of IDs and total name length. Each probed ID then adds the
        // row found by the NAME index and the NAME found by the primary key.
        Rows Shown = SQL->Select("select count(*), sum(ID), sum(length(NAME)) from ROWS");
        for (int ID : {1, 777, LongRowCount / 2, LongRowCount - 1}) {
            for (const std::string& Row :
                 SQL->Select("select ID, NOTE from ROWS where NAME = '" + LongNameOf(ID) + "'"))
                Shown.push_back(Row);
            for (const std::string& Row :
                 SQL->Select("select NAME from ROWS where ID = " + std::to_string(ID)))
                Shown.push_back(Row);
        }
        return Shown;
    }

    // Builds rows in the shape Summary returns, for IDs From..To. Example: (1, 10) gives
    // "10,55,2011" (nine 201-character names plus one of 202), then ID 1's "1,<note>" row and its
    // name. With a Suffix, the NAME lookups in Summary miss, so no "ID,NOTE" rows are expected.
    static Rows Expected(int From, int To, const std::string& Suffix = "") {
        int64_t Sum = 0, Length = 0;
        for (int ID = From; ID <= To; ++ID) {
            Sum += ID;
            Length += static_cast<int64_t>((LongNameOf(ID) + Suffix).size());
        }
        Rows Shown{std::to_string(To - From + 1) + "," + std::to_string(Sum) + "," +
                   std::to_string(Length)};
        for (int ID : {1, 777, LongRowCount / 2, LongRowCount - 1}) {
            if (ID < From || ID > To) continue;
            if (Suffix.empty()) Shown.push_back(std::to_string(ID) + "," + NoteOf(ID));
            Shown.push_back(LongNameOf(ID) + Suffix);
        }
        return Shown;
    }

    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    TSKNDatabase Database{nullptr};
    std::unique_ptr<TSQLRunner> SQL;
};

TEST_F(LongTransactionTest, ChangesBeyondTheMemoryLimitCommitAndRollBackWhole) {
    // Each pass creates its own file and removes it at the end, so the next CreateDatabase starts
    // from nothing.
    for (const std::string Password : {"", "long transaction"}) {
        SCOPED_TRACE(Password.empty() ? "plain" : "encrypted");
        OpenHotel(Password, true);
        SQL->Exec(
            "create table ROWS (ID integer, NAME varchar(220), NOTE memo "
            "blobcompressionalgorithm zlib blobcompressionmode 5, primary key (ID))");
        SQL->Exec("create index ROWS_NAME on ROWS (NAME)");
        for (int ID = 1; ID <= 10; ++ID) Insert(ID);

        Database.StartTransaction();
        // Checked before the commit: the transaction's own statements must see all 19990
        // uncommitted inserts.
        for (int ID = 11; ID <= LongRowCount; ++ID) Insert(ID);
        EXPECT_EQ(Summary(), Expected(1, LongRowCount));
        Database.Commit(false);
        EXPECT_EQ(Summary(), Expected(1, LongRowCount));

        Database.StartTransaction();
        // After the update and delete only IDs 1..100 remain, with an 'x' appended to each name.
        // The rollback must then restore all 20000 rows unchanged.
        SQL->Exec("update ROWS set NAME = NAME || 'x'");
        SQL->Exec("delete from ROWS where ID > 100");
        EXPECT_EQ(Summary(), Expected(1, 100, "x"));
        Database.Rollback();
        EXPECT_EQ(Summary(), Expected(1, LongRowCount));

        CloseHotel();
        // Reopening without Create shows the committed rows were written to the file, not just
        // kept in memory.
        OpenHotel(Password, false);
        EXPECT_EQ(Summary(), Expected(1, LongRowCount));
        CloseHotel();
        std::filesystem::remove(Dir.File("hotel.skn"));
    }
}

TEST_F(LongTransactionTest, ASideFileThatCannotBeMadeStopsTheStatementAndLosesNothing) {
    OpenHotel("", true);
    SQL->Exec("create table ROWS (ID integer, NAME varchar(220), NOTE memo, primary key (ID))");
    SQL->Exec("create index ROWS_NAME on ROWS (NAME)");
    for (int ID = 1; ID <= 10; ++ID) Insert(ID);
    {
        // TMPDIR names a folder that does not exist, so the side file cannot be made. The loop
        // stops at the first insert that returns a nonzero code.
        TTemporaryFolderScope Missing(Dir.File("no such folder"));
        Database.StartTransaction();
        int32_t Code = 0;
        std::string Message;
        for (int ID = 11; ID <= LongRowCount && Code == 0; ++ID)
            Code = SQL->ExecCode("insert into ROWS values (" + std::to_string(ID) + ", '" +
                                     LongNameOf(ID) + "', '" + NoteOf(ID) + "')",
                                 &Message);
        EXPECT_EQ(Code, ecSpillFileNotWritten) << Message;
        EXPECT_NE(Message.find("side file"), std::string::npos) << Message;
        EXPECT_NE(Message.find("no such folder"), std::string::npos) << Message;
        // After the rollback, only the ten rows committed before the transaction remain, both now
        // and after a reopen.
        Database.Rollback();
    }
    EXPECT_EQ(Summary(), Expected(1, 10));
    CloseHotel();
    OpenHotel("", false);
    EXPECT_EQ(Summary(), Expected(1, 10));
}

}  // namespace
