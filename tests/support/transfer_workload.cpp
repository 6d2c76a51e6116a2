// The bank file of the kill, multi-process and damaged-file tests.

#include "transfer_workload.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "commit_workload.h"
#include "engine/components/engine_error.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/table.h"
#include "engine/sql/sql_cursor_command.h"
#include "engine/storage/btree/record_index.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/file/file_layout.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/table_data.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"
#include "platform/os/os_file.h"
#include "power_loss.h"

// The query reaches this connection's database only through DatabaseName, which is set on both the
// database and the query below.
TBankConnection::TBankConnection(const std::string& FileName, const std::string& DatabaseName,
                                 bool MultiUser, const std::string& Password)
    : FDatabaseName(DatabaseName) {
    FDatabase.SetDatabaseName(DatabaseName);
    FDatabase.SetDatabaseFileName(FileName);
    FDatabase.SetMultiUser(MultiUser);
    FDatabase.SetSilentMode(true);
    if (!Password.empty()) FDatabase.SetPassword(Password);
    // The repair prompt is always answered yes and counted, so a test can read through Repairs()
    // whether opening the file needed a repair.
    FDatabase.OnNeedRepair = [this](TObject*, bool& DoRepair) {
        DoRepair = true;
        ++FRepairs;
    };
    FQuery.SetDatabaseName(DatabaseName);
    FQuery.SetRequestLive(false);
    FQuery.SetParamCheck(false);
}

// Close can throw from the engine. An exception leaving a destructor would end the process, so it
// is swallowed here.
TBankConnection::~TBankConnection() {
    try {
        Close();
    } catch (...) {
        // A connection that cannot close cleanly is left to the engine's shut-down.
    }
}

void TBankConnection::Open() { FDatabase.Open(); }

// The query is closed and any open transaction rolled back first, so the database closes with no
// pending changes from this connection.
void TBankConnection::Close() {
    FQuery.Close();
    if (FDatabase.Connected() && FDatabase.InTransaction()) FDatabase.Rollback();
    FDatabase.Close();
}

// The whole script goes in as one line, so a script of several statements separated by semicolons
// runs in one ExecSQL call.
void TBankConnection::Exec(const std::string& Script) {
    TStringList Lines;
    Lines.Add(Script);
    FQuery.SetSQL(Lines);
    try {
        FQuery.ExecSQL();
    } catch (...) {
        // A script that fails between start transaction and commit would leave its transaction
        // open. Rolling it back before rethrowing lets the connection run its next script, which
        // the loops that catch errors and go on rely on.
        if (FDatabase.Connected() && FDatabase.InTransaction()) FDatabase.Rollback();
        throw;
    }
}

// Each value is read as a string, one inner vector per row in the order the query gives them.
// Callers convert the values with stoi or stoll.
std::vector<std::vector<std::string>> TBankConnection::Select(const std::string& Text) {
    TStringList Lines;
    Lines.Add(Text);
    FQuery.SetSQL(Lines);
    FQuery.Open();
    std::vector<std::vector<std::string>> Rows;
    for (FQuery.First(); !FQuery.Eof(); FQuery.Next()) {
        std::vector<std::string>& Row = Rows.emplace_back();
        for (int i = 0; i < FQuery.FieldCount(); ++i) Row.push_back(FQuery.Fields()[i]->AsString());
    }
    FQuery.Close();
    return Rows;
}

// Builds both tables and every account in one script run over a connection of its own. The
// database is created before it is opened.
void TBank::Create(const std::string& FileName, const std::string& Password) {
    TBankConnection Connection(FileName, "BANK_CREATE", false, Password);
    Connection.Database().CreateDatabase();
    Connection.Open();
    std::string Script =
        "create table ACCOUNTS (ID integer not null, BALANCE integer not null, "
        "NAME varchar(30), primary key (ID), index ByBalance (BALANCE, ID));"
        "create table LEDGER (N integer not null, SOURCE integer not null, "
        "TARGET integer not null, AMOUNT integer not null, NOTE memo, primary key (N), "
        "index ByTarget (TARGET, N desc));"
        "insert into ACCOUNTS values ";
    // With Accounts at 3 and OpeningBalance at 1000, this appends "(1, 1000, 'account 1'), (2,
    // 1000, 'account 2'), (3, 1000, 'account 3')" to the insert.
    for (int ID = 1; ID <= Accounts; ++ID)
        Script += (ID > 1 ? ", (" : "(") + std::to_string(ID) + ", " +
                  std::to_string(OpeningBalance) + ", 'account " + std::to_string(ID) + "')";
    Connection.Exec(Script);
    Connection.Close();
}

// Builds the memo text of ledger row N from N alone, so any reader can rebuild and compare it.
// "N;" is repeated until Length is reached, so the text can run past Length by less than one unit.
std::string TBank::Note(int64_t N) {
    const std::string Unit = std::to_string(N) + ";";
    // Every seventh row gets 9000, 11000 or 13000 bytes; the others get N % 40 * 3. For N = 7, 7 %
    // 3 is 1, so Length is 11000, which "7;" fills exactly 5500 times. For N = 13, Length is 39,
    // or "13;" 13 times. For N = 40, Length is 0 and the note stays empty.
    const size_t Length =
        N % 7 == 0 ? 9000 + static_cast<size_t>(N % 3) * 2000 : static_cast<size_t>(N % 40) * 3;
    std::string Text;
    while (Text.size() < Length) Text += Unit;
    return Text;
}

// One script moves Amount from Source to Target and records it as ledger row N inside one
// transaction, so the balances and the ledger change together or, through Exec's rollback, not at
// all. Durable commits with commit flush instead of a plain commit. A repeated N fails on LEDGER's
// primary key.
void TBank::Transfer(TBankConnection& Connection, int64_t N, int Source, int Target, int64_t Amount,
                     bool Durable) {
    // An empty note goes in as null. The note holds only digits and semicolons, so it is quoted
    // without escaping.
    const std::string Note = TBank::Note(N);
    // The amount goes in parentheses: it may be negative.
    Connection.Exec(
        "start transaction;"
        "update ACCOUNTS set BALANCE = BALANCE - (" +
        std::to_string(Amount) + ") where ID = " + std::to_string(Source) +
        ";"
        "update ACCOUNTS set BALANCE = BALANCE + (" +
        std::to_string(Amount) + ")" + " where ID = " + std::to_string(Target) +
        ";"
        "insert into LEDGER values (" +
        std::to_string(N) + ", " + std::to_string(Source) + ", " + std::to_string(Target) + ", " +
        std::to_string(Amount) + ", " + (Note.empty() ? std::string("null") : "'" + Note + "'") +
        ");" + (Durable ? "commit flush" : "commit"));
}

// Turns two random words into a transfer between two different accounts. A picks the source, A /
// Accounts together with B picks the target, and B picks an amount from -100 to 199.
void TBank::RandomTransfer(TBankConnection& Connection, int64_t N, uint32_t A, uint32_t B,
                           bool Durable) {
    const int Source = static_cast<int>(A % Accounts) + 1;
    // With 10 accounts, A = 23 and B = 5, Source is 23 % 10 + 1 = 4 and Target is (2 + 1 + 5 % 9)
    // % 10 + 1 = 9. The amount is then 5 - 100 = -95. Accounts must be at least 2, as B is taken
    // modulo Accounts - 1.
    const int Target = static_cast<int>((A / Accounts + 1 + B % (Accounts - 1)) % Accounts) + 1;
    const int64_t Amount = static_cast<int64_t>(B % 300) - 100;  // some go negative
    // A target that still equals the source moves on to the next account, wrapping from the last
    // account to 1, so no transfer goes from an account to itself.
    Transfer(Connection, N, Source, Target == Source ? Source % Accounts + 1 : Target, Amount,
             Durable);
}

// Yields the highest ledger number, or 0 when the query gives no row or an empty value. A writer
// that continues at this plus one then starts at row 1.
int64_t TBank::LastLedgerRow(TBankConnection& Connection) {
    const auto Rows = Connection.Select("select max(N) from LEDGER");
    return Rows.empty() || Rows[0][0].empty() ? 0 : std::stoll(Rows[0][0]);
}

// Visits the table once in its plain order, under the empty index name, and once for each defined
// index. The table is reopened each time, so Visit sees the rows in that order.
void ForEachTableOrder(TBankConnection& Connection, const std::string& TableName,
                       const std::function<void(const std::string&, TSKNTable&)>& Visit) {
    TSKNTable Table(nullptr);
    Table.SetDatabaseName(Connection.Database().DatabaseName());
    Table.SetTableName(TableName);
    // This first open only reads the index definitions. All their names are collected before the
    // table is closed and its index name changed.
    Table.Open();
    Table.IndexDefs().Update();
    std::vector<std::string> Names{""};
    for (int i = 0; i < Table.IndexDefs().Count(); ++i)
        Names.push_back(Table.IndexDefs()[i]->Name());
    Table.Close();
    for (const std::string& Name : Names) {
        // The index name is set while the table is closed, and each order gets its own open and
        // close around Visit.
        Table.SetIndexName(Name);
        Table.Open();
        Visit(Name, Table);
        Table.Close();
    }
}

namespace {

// Every index of the table passes its integrity check and reaches Rows rows, none twice.
::testing::AssertionResult IndexesAreWhole(TBankConnection& Connection,
                                           const std::string& TableName, size_t Rows) {
    // Counts only the named orders; the plain order is skipped below.
    int Indexes = 0;
    ::testing::AssertionResult Result = ::testing::AssertionSuccess();
    ForEachTableOrder(Connection, TableName, [&](const std::string& Name, TSKNTable& Table) {
        // After one order has failed, the rest are skipped, so the failure reported is the first
        // one.
        if (Name.empty() || !Result) return;
        ++Indexes;
        // Reaches the engine's B-tree for this order through the local cursor. A handle or an
        // index of any other kind ends the check as a failure.
        auto* Cursor = dynamic_cast<TSKNLocalCursor*>(Table.Handle());
        auto* Index = Cursor
                          ? dynamic_cast<TSKNBTreeRecordIndex*>(
                                Cursor->TableData()->IndexManager()->OpenIndex(Cursor->IndexID()))
                          : nullptr;
        if (!Index) {
            Result = ::testing::AssertionFailure() << TableName << "." << Name << " is no B-tree";
            return;
        }
        try {
            // The integrity check runs under the session of this connection's database.
            Index->CheckIntegrity(Connection.Database().Handle()->SessionID());
        } catch (const ESKNException& E) {
            Result = ::testing::AssertionFailure()
                     << TableName << "." << Name << " fails its check: " << E.Message();
            return;
        }
        // The first field is ID for ACCOUNTS and N for LEDGER, both primary keys, so a walk in any
        // order must meet each key exactly once. A row met twice raises Count but not Seen.
        std::set<std::string> Seen;
        size_t Count = 0;
        for (Table.First(); !Table.Eof(); Table.Next()) {
            ++Count;
            Seen.insert(Table.Fields()[0]->AsString());
        }
        if (Count != Rows || Seen.size() != Rows)
            Result = ::testing::AssertionFailure()
                     << TableName << "." << Name << " reaches " << Count << " rows (" << Seen.size()
                     << " distinct) of " << Rows;
    });
    // Fewer than two named orders also fails, since both bank tables are created with a primary
    // key and a second index.
    if (Result && Indexes < 2)
        return ::testing::AssertionFailure() << TableName << " has " << Indexes << " indexes";
    return Result;
}

}  // namespace

::testing::AssertionResult BankIsWhole(TBankConnection& Connection, bool Contiguous,
                                       int64_t& LastRow) {
    // Replays the ledger over the opening balances and compares the result with every account. A
    // transfer whose balance changes and ledger row did not both survive shows up as a mismatch.
    // LastRow is set once the ledger has been read, before the balance checks.
    LastRow = 0;
    std::map<int, int64_t> Expected;
    for (int ID = 1; ID <= TBank::Accounts; ++ID) Expected[ID] = TBank::OpeningBalance;
    const auto Ledger = Connection.Select("select N, SOURCE, TARGET, AMOUNT, NOTE from LEDGER");
    std::set<int64_t> Numbers;
    for (const auto& Row : Ledger) {
        const int64_t N = std::stoll(Row[0]);
        const int64_t Amount = std::stoll(Row[3]);
        Numbers.insert(N);
        Expected[std::stoi(Row[1])] -= Amount;
        Expected[std::stoi(Row[2])] += Amount;
        // Every note must read back exactly as Note(N) built it, which covers memo texts of all
        // three sizes, including those over 9000 bytes.
        if (Row[4] != TBank::Note(N))
            return ::testing::AssertionFailure()
                   << "the note of ledger row " << N << " has " << Row[4].size() << " bytes, not "
                   << TBank::Note(N).size();
    }
    // The set drops repeated numbers, so a set smaller than the row count means some N is there
    // twice.
    if (Numbers.size() != Ledger.size())
        return ::testing::AssertionFailure() << "a ledger row is there twice";
    LastRow = Numbers.empty() ? 0 : *Numbers.rbegin();
    // With distinct numbers, each at least 1, a count equal to the highest number means rows 1 to
    // LastRow are all present. Rows 1, 2 and 3 pass; rows 1 and 3 give 2 rows up to row 3 and
    // fail. Without Contiguous, gaps are allowed, as in runs whose writers number their rows in
    // separate ranges.
    if (Contiguous && static_cast<int64_t>(Ledger.size()) != LastRow)
        return ::testing::AssertionFailure()
               << "the ledger has " << Ledger.size() << " rows up to row " << LastRow;
    const auto Accounts = Connection.Select("select ID, BALANCE from ACCOUNTS");
    if (Accounts.size() != static_cast<size_t>(TBank::Accounts))
        return ::testing::AssertionFailure() << Accounts.size() << " accounts";
    int64_t Total = 0;
    for (const auto& Row : Accounts) {
        const int ID = std::stoi(Row[0]);
        const int64_t Balance = std::stoll(Row[1]);
        Total += Balance;
        if (Balance != Expected[ID])
            return ::testing::AssertionFailure()
                   << "account " << ID << " holds " << Balance << ", the ledger says "
                   << Expected[ID] << " (ledger up to row " << LastRow << ")";
    }
    // Transfers only move money between accounts, so the total must stay at what the accounts
    // opened with.
    if (Total != TBank::Accounts * TBank::OpeningBalance)
        return ::testing::AssertionFailure() << "the accounts add up to " << Total;
    // The index walks come last, once the SQL reads have fixed how many rows each order must
    // reach.
    if (auto Whole = IndexesAreWhole(Connection, "ACCOUNTS", Accounts.size()); !Whole) return Whole;
    return IndexesAreWhole(Connection, "LEDGER", Ledger.size());
}

namespace {

// Sends the 64-bit value as 8 bytes, lowest first; 258 goes out as 2, 1 and six zeros.
void SendNumber(TChildProcess& Channel, int64_t Value) {
    for (int i = 0; i < 8; ++i) Channel.Send(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

// Rebuilds the value from 8 bytes, lowest first, through an unsigned word, so a negative number
// sent by SendNumber comes back unchanged.
int64_t ReceiveNumber(TChildProcess& Channel) {
    uint64_t Value = 0;
    for (int i = 0; i < 8; ++i)
        Value |= uint64_t{static_cast<uint8_t>(Channel.Receive())} << (8 * i);
    return static_cast<int64_t>(Value);
}

}  // namespace

// Each round kills a writer child at a random moment and then checks the file in a checker child.
// Reported holds how many ledger rows the parent knows of. Repairs sums the repairs the checkers
// saw and is returned, also when a failing round ends the run early.
int RunBankKillRounds(const std::string& FileName, int Rounds, uint32_t Seed) {
    TBank::Create(FileName);
    std::mt19937 Random(Seed);
    int64_t Reported = 0;
    int Repairs = 0;
    for (int Round = 0; Round < Rounds; ++Round) {
        // Durability alternates by round, multi-user holds on every third round from round 0, and
        // maintenance falls on rounds 3, 7, 11 and so on.
        const bool Durable = Round % 2 == 1;
        const bool MultiUser = Round % 3 == 0;
        // Every fourth round the child compacts and repairs the file in turn instead.
        const bool Maintenance = Round % 4 == 3;
        // The child's seed is drawn before the pause, so both draws per round keep Random's
        // sequence fixed by Seed.
        const uint32_t ChildSeed = Random();
        // Some kills land while the child opens the file, most while it commits (or compacts
        // and repairs, which take longer).
        const auto Pause = std::chrono::microseconds(Random() % (Maintenance ? 300000 : 40000));
        int64_t Commits = 0;
        {
            TChildProcess Writer([&](TChildProcess& Parent) {
                std::mt19937 Choices(ChildSeed);
                TBankConnection Connection(FileName, "BANK", MultiUser);
                // In a maintenance round this loop never ends. The child alternates compaction and
                // repair, sending 'm' after each, until it is killed, and never reaches the
                // transfers below.
                for (bool Compact = true; Maintenance; Compact = !Compact) {
                    if (Compact)
                        Connection.Database().CompactDatabase();
                    else
                        Connection.Database().RepairDatabase();
                    Parent.Send('m');
                }
                Connection.Open();
                // Writing continues after the last row in the file, so ledger numbers stay
                // contiguous across rounds, as the check with Contiguous requires.
                for (int64_t N = TBank::LastLedgerRow(Connection) + 1;; ++N) {
                    const uint32_t A = Choices();
                    TBank::RandomTransfer(Connection, N, A, Choices(), Durable);
                    // 'c' goes out only after the commit returns, so a kill between the two leaves
                    // one committed transfer the parent never hears of.
                    Parent.Send('c');
                }
            });
            std::this_thread::sleep_for(Pause);
            Writer.Kill();
            // Reads what the writer sent before it died, until Receive gives 0, and counts only
            // the commits.
            for (char Message = Writer.Receive(); Message != 0; Message = Writer.Receive())
                Commits += Message == 'c';
            EXPECT_EQ(Writer.Wait(), TChildProcess::NoExitStatus)
                << "round " << Round << ": the writer ended before the kill";
            // A writer that ended on its own leaves the round's counts meaningless, so the run
            // stops here.
            if (Writer.Wait() != TChildProcess::NoExitStatus) return Repairs;
        }
        Reported += Commits;
        TChildProcess Checker([&](TChildProcess& Parent) {
            alarm(60);  // a hang ends the checker instead of the test run
            TBankConnection Connection(FileName, "BANK_CHECK", false);
            Connection.Open();
            int64_t Last = 0;
            EXPECT_TRUE(BankIsWhole(Connection, true, Last)) << "round " << Round;
            // The highest ledger row goes first, then the repair count; the parent reads them in
            // that order.
            SendNumber(Parent, Last);
            SendNumber(Parent, Connection.Repairs());
        });
        const int64_t Found = ReceiveNumber(Checker);
        Repairs += static_cast<int>(ReceiveNumber(Checker));
        const int Status = Checker.Wait();
        EXPECT_EQ(Status, 0) << "round " << Round << ": the check failed or the file did not open";
        if (Status != 0) return Repairs;
        // The file may hold exactly the reported rows, or one more when the kill fell between a
        // commit and its 'c'. A maintenance round commits nothing, so there the number must not
        // move.
        const bool Expected = Found == Reported || (!Maintenance && Found == Reported + 1);
        EXPECT_TRUE(Expected) << "round " << Round << ": the file holds transfers up to " << Found
                              << ", " << Reported << " were reported committed";
        if (!Expected) return Repairs;
        // Taking the file's number as the new base absorbs an unreported commit, so the next round
        // compares against what the file holds.
        Reported = Found;
    }
    return Repairs;
}

// Records the changes of Transfers durable transfers, then writes Images images of the file, each
// cut after a random number of recorded changes. Each image is checked, and the outcomes are
// summed for each keep mode and in total.
TBankPowerLossResult RunBankPowerLossImages(const std::string& Folder, int Transfers, int Images,
                                            uint32_t Seed) {
    const std::string FileName = Folder + "/bank.skn";
    TBank::Create(FileName);
    // The change counts at which each transfer's commit had returned.
    std::vector<size_t> Returned;
    TPowerLossRecording Recording(Folder);
    {
        std::mt19937 Choices(Seed);
        TBankConnection Connection(FileName, "BANK", false);
        Connection.Open();
        for (int64_t N = 1; N <= Transfers; ++N) {
            const uint32_t A = Choices();
            TBank::RandomTransfer(Connection, N, A, Choices(), true);
            // Returned[i] holds the change count when transfer i + 1's commit returned. These
            // counts never decrease, which the upper_bound below relies on.
            Returned.push_back(Recording.ChangeCount());
        }
    }
    // The writing connection has been closed at the end of its block before the recording stops.
    Recording.Stop();
    std::mt19937 Random(Seed);
    TBankPowerLossResult ByKeep[std::size(PowerLossKeeps)];
    int Reported = 0;
    for (int Image = 0; Image < Images; ++Image) {
        // Images cycle through the keep modes in turn, and ByKeep has one entry per mode.
        const size_t KeepIndex = static_cast<size_t>(Image) % std::size(PowerLossKeeps);
        const TPowerLossKeep Keep = PowerLossKeeps[KeepIndex];
        TBankPowerLossResult& Result = ByKeep[KeepIndex];
        // Cut lies in 0..ChangeCount, both ends included, so an image may hold none or all of the
        // recorded changes.
        const size_t Cut = Random() % (Recording.ChangeCount() + 1);
        Recording.WriteImage(Cut, Keep, Random);
        // Counts the transfers whose commit had returned by Cut. With Returned {4, 9, 15} and Cut
        // 9, upper_bound stops at 15, so 2 transfers must be in the image; with Cut 3, none must
        // be.
        const auto Durable =
            std::upper_bound(Returned.begin(), Returned.end(), Cut) - Returned.begin();
        const std::string Trace =
            "image " + std::to_string(Image) + " after " + std::to_string(Cut) + " of " +
            std::to_string(Recording.ChangeCount()) + " changes, " + PowerLossKeepName(Keep) + ": ";
        // Every failure counts in its counter, but only the first five of the whole run are
        // reported, so a mode that fails every image does not flood the output.
        const auto Fail = [&](int& Counter, const std::string& Message) {
            if (Reported++ < 5) ADD_FAILURE() << Trace << Message;
            ++Counter;
        };
        ++Result.Images;
        TBankConnection Connection(FileName, "BANK_CHECK", false);
        try {
            Connection.Open();
        } catch (const Exception& E) {
            Fail(Result.NotOpened, "the file does not open: " + E.Message());
            continue;
        }
        // A repair is counted without ending the image's checks, so such an image can also count
        // under a later counter.
        if (Connection.Repairs() > 0) Fail(Result.Repairs, "the file needed a repair");
        int64_t Last = 0;
        try {
            // Contiguous holds here, because the recorded transfers were numbered from 1 without
            // gaps.
            if (::testing::AssertionResult Whole = BankIsWhole(Connection, true, Last); !Whole) {
                Fail(Result.NotWhole, Whole.message());
                continue;
            }
        } catch (const Exception& E) {
            Fail(Result.NotWhole, "the file cannot be read: " + E.Message());
            continue;
        }
        // More rows than Durable is allowed: a commit still under way at the cut may have reached
        // the file before it returned.
        if (Last < Durable) {
            Fail(Result.LostTransfers, "the ledger ends at row " + std::to_string(Last) + ", " +
                                           std::to_string(Durable) + " had committed durably");
            continue;
        }
        try {
            // Its own choice, so the images stay those of the seed.
            std::mt19937 Choice(Seed + static_cast<uint32_t>(Image));
            const uint32_t A = Choice();
            // The image must also accept one further transfer. The connection is closed before the
            // file's pages are examined.
            TBank::RandomTransfer(Connection, Last + 1, A, Choice(), false);
            Connection.Close();
        } catch (const Exception& E) {
            Fail(Result.NotWhole, "the next transfer fails: " + E.Message());
            continue;
        }
        // Pages marked in use that belong to no structure are counted per image and also summed as
        // pages.
        if (const uint32_t Leaked = PagesInUseHoldingNoPage(FileName); Leaked > 0) {
            Result.LeakedPages += static_cast<int>(Leaked);
            Fail(Result.Leaking,
                 std::to_string(Leaked) +
                     " pages in use that belong to nothing after the next transfer");
        }
    }
    // The per-mode results are printed and folded into one total, which is also recorded as test
    // properties.
    TBankPowerLossResult Result;
    for (size_t i = 0; i < std::size(PowerLossKeeps); ++i) {
        const TBankPowerLossResult& Part = ByKeep[i];
        std::printf(
            "bank power-loss images (%s): %d, not opened %d, repaired %d, transfers lost %d, "
            "not whole %d, leaking after the next transfer %d (%d pages)\n",
            PowerLossKeepName(PowerLossKeeps[i]), Part.Images, Part.NotOpened, Part.Repairs,
            Part.LostTransfers, Part.NotWhole, Part.Leaking, Part.LeakedPages);
        Result.Images += Part.Images;
        Result.NotOpened += Part.NotOpened;
        Result.Repairs += Part.Repairs;
        Result.LostTransfers += Part.LostTransfers;
        Result.NotWhole += Part.NotWhole;
        Result.Leaking += Part.Leaking;
        Result.LeakedPages += Part.LeakedPages;
    }
    ::testing::Test::RecordProperty("images", Result.Images);
    ::testing::Test::RecordProperty("not_opened", Result.NotOpened);
    ::testing::Test::RecordProperty("repaired", Result.Repairs);
    ::testing::Test::RecordProperty("transfers_lost", Result.LostTransfers);
    ::testing::Test::RecordProperty("not_whole", Result.NotWhole);
    ::testing::Test::RecordProperty("leaking_after_next_transfer", Result.Leaking);
    return Result;
}

namespace {

// What one worker of the stress run did, in memory the workers share with the test: what a
// killed worker had done up to its death stays there.
struct TWorkerCounts {
    std::atomic<int64_t> Committed{0};
    std::atomic<int64_t> Refused{0};
    // LongestMs is the longest single transfer attempt in milliseconds, committed or refused.
    std::atomic<int64_t> LongestMs{0};
};

// Places one TWorkerCounts per worker slot in an anonymous shared mapping made before the workers
// start, so a worker's counts stay readable by the test after the worker dies. Copying is deleted,
// so the mapping is unmapped once.
class TSharedWorkerCounts {
public:
    explicit TSharedWorkerCounts(size_t Count)
        : FCount(Count),
          FMemory(mmap(nullptr, sizeof(TWorkerCounts) * Count, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0)) {
        if (FMemory == MAP_FAILED) throw std::runtime_error("no shared memory for the workers");
        // mmap returns raw memory, so each slot is constructed in place.
        for (size_t i = 0; i < Count; ++i) new (&(*this)[i]) TWorkerCounts;
    }
    // The slots are not destroyed one by one; the whole mapping is released.
    ~TSharedWorkerCounts() { munmap(FMemory, sizeof(TWorkerCounts) * FCount); }
    TSharedWorkerCounts(const TSharedWorkerCounts&) = delete;
    TSharedWorkerCounts& operator=(const TSharedWorkerCounts&) = delete;
    TWorkerCounts& operator[](size_t i) { return static_cast<TWorkerCounts*>(FMemory)[i]; }

private:
    size_t FCount;
    void* FMemory;
};

}  // namespace

// Runs Processes multi-user workers that transfer until the deadline and kills Kills of them at
// even steps, starting a replacement for each. The run then sums their counts and checks the file.
// Each slot is written by one process only: the first workers use slots 0 to Processes - 1, and
// the K-th replacement uses slot Processes + K - 1.
TBankStressResult RunBankStress(const std::string& FileName, int Processes, int Seconds,
                                int LockTries, uint32_t Seed, int Kills) {
    TBank::Create(FileName);
    // The deadline is fixed before any worker starts, so a replacement runs only for what remains
    // of the run.
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    TSharedWorkerCounts Counts(static_cast<size_t>(Processes + Kills));
    auto StartWorker = [&](int P) {
        return std::make_unique<TChildProcess>([&, P] {
            alarm(static_cast<unsigned>(Seconds) + 60);  // a hang ends the worker
            // The bound checked at the end reads these settings as LockTries tries of 20 ms.
            TSKNSQLCursorCommand::SetLockWait(LockTries, 20);
            // Seeding with Seed + P gives every worker, replacements included, a sequence of its
            // own.
            std::mt19937 Choices(Seed + static_cast<uint32_t>(P));
            TWorkerCounts& Mine = Counts[static_cast<size_t>(P)];
            TBankConnection Connection(FileName, "BANK", true);
            Connection.Open();
            for (int64_t I = 1; std::chrono::steady_clock::now() < End; ++I) {
                const uint32_t A = Choices();
                const uint32_t B = Choices();
                const auto Start = std::chrono::steady_clock::now();
                try {
                    // Worker P numbers its rows from (P + 1) * 10000000 + 1, so the workers'
                    // ledger keys stay apart: worker 0 writes from 10000001, worker 2 from
                    // 30000001. Every fifth transfer is durable.
                    TBank::RandomTransfer(Connection, (P + 1) * int64_t{10000000} + I, A, B,
                                          I % 5 == 0);
                    ++Mine.Committed;
                } catch (const ESKNException&) {
                    ++Mine.Refused;
                } catch (const ESKNEngineError&) {
                    ++Mine.Refused;
                }
                // Only this worker writes its slot, so reading and then storing the maximum loses
                // no longer time.
                Mine.LongestMs = std::max<int64_t>(
                    Mine.LongestMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - Start)
                                        .count());
            }
            Connection.Close();
        });
    };
    std::vector<std::unique_ptr<TChildProcess>> Workers;
    for (int P = 0; P < Processes; ++P) Workers.push_back(StartWorker(P));
    // Kills at even steps through the run; a new worker takes the killed one's place.
    std::mt19937 Random(Seed);
    for (int K = 1; K <= Kills; ++K) {
        // With Seconds 10 and Kills 4, the parent sleeps 2000 ms before each kill, so the kills
        // fall at about 2, 4, 6 and 8 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(Seconds * 1000 / (Kills + 1)));
        // The victim may be any current worker, a replacement included.
        auto& Victim = Workers[Random() % Workers.size()];
        Victim->Kill();
        EXPECT_EQ(Victim->Wait(), TChildProcess::NoExitStatus) << "a worker ended before its end";
        // Assigning the new worker destroys the killed worker's TChildProcess after its Wait.
        Victim = StartWorker(Processes + K - 1);
    }
    for (auto& Worker : Workers) EXPECT_EQ(Worker->Wait(), 0) << "a worker failed or hung";
    TBankStressResult Result;
    for (int P = 0; P < Processes + Kills; ++P) {
        Result.Committed += Counts[static_cast<size_t>(P)].Committed;
        Result.Refused += Counts[static_cast<size_t>(P)].Refused;
        Result.LongestMs =
            std::max<int64_t>(Result.LongestMs, Counts[static_cast<size_t>(P)].LongestMs);
    }
    TBankConnection Connection(FileName, "BANK_CHECK", false);
    Connection.Open();
    int64_t Last = 0;
    EXPECT_TRUE(BankIsWhole(Connection, false, Last));
    EXPECT_EQ(Connection.Repairs(), 0);
    Result.LedgerRows = std::stoll(Connection.Select("select count(*) from LEDGER")[0][0]);
    Connection.Close();
    EXPECT_GT(Result.Committed, 0);
    // A killed worker may have committed one transfer it could not report.
    EXPECT_GE(Result.LedgerRows, Result.Committed);
    EXPECT_LE(Result.LedgerRows, Result.Committed + Kills);
    // A transfer is three commands and its commit, each waiting at most for its table locks
    // (LockTries x 20 ms) and a record lock (15 x 100 ms).
    EXPECT_LT(Result.LongestMs, 4 * (LockTries * 20 + 1500) + 2000);
    ::testing::Test::RecordProperty("committed", static_cast<int>(Result.Committed));
    ::testing::Test::RecordProperty("refused", static_cast<int>(Result.Refused));
    ::testing::Test::RecordProperty("longest_ms", static_cast<int>(Result.LongestMs));
    return Result;
}

namespace {

// What the survivor of a peer kill run and the test tell each other, in shared memory: what it
// did, and when it is to wait or stop.
struct TSurvivorState {
    std::atomic<int64_t> Committed{0};
    std::atomic<int64_t> Refused{0};
    // NeedsReopen counts the refusals whose native error asks for the file to be opened again; the
    // run expects none.
    std::atomic<int64_t> NeedsReopen{0};
    // Attempts counts every try, committed or refused.
    std::atomic<int64_t> Attempts{0};
    // Hold is the test's request to pause between transfers, Holding is the survivor's answer that
    // it has paused, and Stop ends both the loop and any pause.
    std::atomic<bool> Hold{false};
    std::atomic<bool> Holding{false};
    std::atomic<bool> Stop{false};
};

// Waits for a condition the other process brings about, for at most half a minute.
template <typename TCondition>
bool Await(TCondition Condition) {
    // Polls every 200 µs and returns false once 30 s have passed, so a caller can fail instead of
    // hanging.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > Deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Reads the file header from offset 0 through a handle of its own and tells whether it records a
// commit in progress. A file that cannot be opened, or whose header cannot be read whole, counts
// as not marked.
bool FileMarkedMidCommit(const std::string& FileName) {
    uint8_t Header[SKNDatabaseHeaderSize] = {};
    const int Handle = OSOpenFile(FileName, TOSFileAccess::Read, TOSFileShare::DenyNone,
                                  TOSFileDisposition::OpenExisting);
    if (Handle < 0) return false;
    const bool Read = OSReadAt(Handle, Header, SKNDatabaseHeaderSize, 0) == SKNDatabaseHeaderSize;
    OSCloseFile(Handle);
    return Read && DecodeDBHeader(Header).WriteChangesState == SKNCommitInProgress;
}

}  // namespace

// A survivor connection transfers throughout the run. For each kill point, a writer child is
// killed by an injected failure on one of its file writes, and after each kill the survivor must
// commit again. At the end the file must be whole with no repair, and the survivor must never have
// been told to reopen.
TPeerKillResult RunBankPeerKills(const std::string& FileName,
                                 const std::vector<TPeerKillPoint>& Points, uint32_t Seed) {
    TBank::Create(FileName);
    void* Memory = mmap(nullptr, sizeof(TSurvivorState), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (Memory == MAP_FAILED) throw std::runtime_error("no shared memory for the survivor");
    // The state is built in place in a shared mapping made before the children start, so both
    // children and the test see the same flags and counts.
    auto* State = new (Memory) TSurvivorState;
    // TUnmap releases the mapping on every way out of this function, exceptions included.
    struct TUnmap {
        void* Memory;
        ~TUnmap() { munmap(Memory, sizeof(TSurvivorState)); }
    } Unmap{Memory};

    TPeerKillResult Result;
    {
        TChildProcess Survivor([&] {
            alarm(600);  // a hang ends the survivor instead of the test run
            TSKNSQLCursorCommand::SetLockWait(50, 20);
            std::mt19937 Choices(Seed);
            TBankConnection Connection(FileName, "BANK_SURVIVOR", true);
            Connection.Open();
            // The survivor's ledger numbers start at 900000001, and every third of its transfers
            // is durable.
            for (int64_t I = 1; !State->Stop; ++I) {
                // On Hold, the survivor parks between transfers and reports it through Holding. A
                // held kill point therefore kills the writer while the survivor has no transfer
                // under way.
                if (State->Hold) {
                    State->Holding = true;
                    while (State->Hold && !State->Stop)
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                    State->Holding = false;
                }
                const uint32_t A = Choices();
                const uint32_t B = Choices();
                try {
                    TBank::RandomTransfer(Connection, 900000000 + I, A, B, I % 3 == 0);
                    ++State->Committed;
                } catch (const ESKNException& E) {
                    ++State->Refused;
                    if (E.NativeError == ecDatabaseNeedsReopen) ++State->NeedsReopen;
                } catch (const ESKNEngineError&) {
                    ++State->Refused;
                }
                ++State->Attempts;
            }
            Connection.Close();
        });
        std::mt19937 Random(Seed);
        for (size_t Round = 0; Round < Points.size(); ++Round) {
            const TPeerKillPoint& Point = Points[Round];
            SCOPED_TRACE(::testing::Message() << "kill " << Round << " at " << Point.Fraction);
            const uint32_t WriterSeed = Random();
            TChildProcess Writer([&] {
                alarm(60);
                TSKNSQLCursorCommand::SetLockWait(50, 20);
                std::mt19937 Choices(WriterSeed);
                TBankConnection Connection(FileName, "BANK_WRITER", true);
                Connection.Open();
                // Round r numbers its rows from (r + 1) * 1000000, so each writer starts a range
                // of its own.
                const int64_t First = (static_cast<int64_t>(Round) + 1) * 1000000;
                // A transfer that tells how many writes one makes, then the one that is killed
                // (or a later one, when it makes fewer writes); one that meets a lock too long
                // is given up, and the next one tried.
                int64_t Writes = 0;
                for (int64_t N = First;; ++N) {
                    // Write calls are counted around every transfer, but only the first transfer's
                    // count is kept.
                    const uint64_t Before = OSFileCallCount(TOSFileOperation::Write);
                    // The kill is armed just before the second transfer, at Fraction of the first
                    // transfer's writes. With 40 writes and Fraction 0.5, 20 is passed on;
                    // PartialBytes is passed on as well.
                    if (N == First + 1) {
                        if (Point.Held) {
                            State->Hold = true;
                            // If the survivor does not park within Await's 30 s, the writer
                            // returns 1 instead of being killed, and the Wait check of the round
                            // reports it.
                            if (!Await([&] { return State->Holding.load(); })) return 1;
                        }
                        OSInjectKill(TOSFileOperation::Write,
                                     static_cast<int>(Point.Fraction * static_cast<double>(Writes)),
                                     Point.PartialBytes);
                    }
                    const uint32_t A = Choices();
                    // Refused transfers are ignored, so the loop goes on to the armed write in a
                    // later transfer.
                    try {
                        TBank::RandomTransfer(Connection, N, A, Choices(), Point.Durable);
                    } catch (const ESKNException&) {
                    } catch (const ESKNEngineError&) {
                    }
                    if (N == First)
                        Writes =
                            static_cast<int64_t>(OSFileCallCount(TOSFileOperation::Write) - Before);
                }
            });
            EXPECT_EQ(Writer.Wait(), TChildProcess::NoExitStatus) << "the writer was not killed";
            // While the survivor is still parked, the header tells whether the kill landed inside
            // a commit; only after that is the survivor released.
            if (Point.Held) {
                Result.KilledInsideCommit += FileMarkedMidCommit(FileName);
                State->Hold = false;
            }
            // The survivor goes on: it commits again after the death, also when the death left
            // a commit half written.
            const int64_t Committed = State->Committed;
            EXPECT_TRUE(Await([&] { return State->Committed > Committed; }))
                << "the survivor commits nothing after the kill (" << State->Refused << " refused, "
                << State->NeedsReopen << " of them because the file must be opened again)";
            // After any failure, the remaining kill points are skipped.
            if (::testing::Test::HasFailure()) break;
        }
        // Stop also ends a pause, so the survivor leaves its loop and closes its connection.
        State->Stop = true;
        EXPECT_EQ(Survivor.Wait(), 0) << "the survivor failed or hung";
    }
    Result.Committed = State->Committed;
    Result.Refused = State->Refused;
    Result.NeedsReopen = State->NeedsReopen;
    // The counters are copied out before the state is destroyed in place; TUnmap releases the
    // memory afterwards.
    State->~TSurvivorState();
    EXPECT_EQ(Result.NeedsReopen, 0) << "the survivor was told to open the file again";

    // A separate single-user connection checks the whole file after every child has ended.
    TBankConnection Connection(FileName, "BANK_CHECK", false);
    Connection.Open();
    int64_t Last = 0;
    EXPECT_TRUE(BankIsWhole(Connection, false, Last));
    EXPECT_EQ(Connection.Repairs(), 0);
    Connection.Close();
    ::testing::Test::RecordProperty("survivor_committed", static_cast<int>(Result.Committed));
    ::testing::Test::RecordProperty("survivor_refused", static_cast<int>(Result.Refused));
    ::testing::Test::RecordProperty("killed_inside_commit", Result.KilledInsideCommit);
    return Result;
}
