// A database file of bank accounts for the kill, multi-process and damaged-file tests: money
// moves between the accounts of ACCOUNTS in transactions that also write a LEDGER row naming
// the transfer (with a note, long enough on some rows to take BLOB pages), so the accounts
// always add up to the same total and each balance follows from the ledger. A reader can tell
// from the file alone whether a transfer is half there, one was lost, or an index went wrong.
// Everything runs through the database and query components and the SQL engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/query.h"

// One connection of this process to a database file.
class TBankConnection {
public:
    // DatabaseName must be unique among the connections of one process.
    TBankConnection(const std::string& FileName, const std::string& DatabaseName, bool MultiUser,
                    const std::string& Password = "");
    ~TBankConnection();
    TBankConnection(const TBankConnection&) = delete;
    TBankConnection& operator=(const TBankConnection&) = delete;

    // Opens the file; a file that needs repair is repaired first (Repairs counts them).
    void Open();
    void Close();
    // Runs a script of commands; a transaction it leaves open after an error is rolled back
    // before the error goes on.
    void Exec(const std::string& Script);
    // The rows of a query, each field as text.
    std::vector<std::vector<std::string>> Select(const std::string& Text);
    TSKNDatabase& Database() { return FDatabase; }
    int Repairs() const { return FRepairs; }

private:
    std::string FDatabaseName;
    TSKNDatabase FDatabase{nullptr};
    TSKNQuery FQuery{nullptr};
    int FRepairs = 0;
};

class TSKNTable;

// Opens the table of the connection's database in physical order (index name "") and then
// along each of its indexes, and runs Visit on it each time.
void ForEachTableOrder(TBankConnection& Connection, const std::string& TableName,
                       const std::function<void(const std::string&, TSKNTable&)>& Visit);

struct TBank {
    static constexpr int Accounts = 12;
    static constexpr int64_t OpeningBalance = 1000;

    // Creates the file with ACCOUNTS (each at the opening balance) and an empty LEDGER.
    static void Create(const std::string& FileName, const std::string& Password = "");
    // The note of ledger row N: its number repeated, from a few bytes to several pages.
    static std::string Note(int64_t N);
    // The transaction of ledger row N: Amount from Source to Target and the ledger row.
    // Durable commits flush the file's buffers.
    static void Transfer(TBankConnection& Connection, int64_t N, int Source, int Target,
                         int64_t Amount, bool Durable);
    // A transfer of its own choice for ledger row N, from a generator's two numbers.
    static void RandomTransfer(TBankConnection& Connection, int64_t N, uint32_t A, uint32_t B,
                               bool Durable);
    // The highest ledger row (0 when none).
    static int64_t LastLedgerRow(TBankConnection& Connection);
};

// Checks a bank file through an open connection: the accounts add up to the total, each
// balance is the opening one moved by the ledger rows, each note is whole, every index of both
// tables passes its integrity check and reaches every row once. With Contiguous the ledger
// rows are 1 to the highest. LastRow receives the highest ledger row.
::testing::AssertionResult BankIsWhole(TBankConnection& Connection, bool Contiguous,
                                       int64_t& LastRow);

// The kill test of the bank: Rounds times a child process opens the file (repaired when it
// must be) and commits random transfers in a loop, in multi-user mode every third round and
// durably every other one, reporting each transfer to the test only after its commit
// returned, until the test kills it with SIGKILL after a random pause; then a new process
// opens the file and checks it (BankIsWhole): it must hold every reported transfer, at most
// the one more whose report the kill cut off, and nothing half applied. Every fourth round the
// child compacts and repairs the file in turn instead, and the file must hold what it held. Creates
// the file first; answers how many opens needed a repair.
int RunBankKillRounds(const std::string& FileName, int Rounds, uint32_t Seed);

// What the bank's power-loss run found: of its images, those after which the file did not open
// or needed repair, lost a transfer whose durable commit had returned, was not whole (or
// refused the next transfer), or, once the next transfer had committed and the file was closed,
// still had pages in use that belong to nothing (Leaking; LeakedPages in all of them).
struct TBankPowerLossResult {
    int Images = 0;
    int NotOpened = 0;
    int Repairs = 0;
    int LostTransfers = 0;
    int NotWhole = 0;
    int Leaking = 0;
    int LeakedPages = 0;
    int Failed() const { return NotOpened + Repairs + LostTransfers + NotWhole + Leaking; }
};

// The power-loss test of the bank: Transfers random transfers are committed durably on a new
// file in Folder with every change to the folder's files recorded; then Images times the folder
// is written as a power loss at a random point of that leaves it, each way of keeping unsynced
// writes in turn, and the file is opened and checked (BankIsWhole): it must open without a
// repair and hold every transfer whose commit had returned, take the next transfer and be left
// with no page in use that belongs to nothing. The first failures are reported; the figures of
// each way of keeping writes are printed.
TBankPowerLossResult RunBankPowerLossImages(const std::string& Folder, int Transfers, int Images,
                                            uint32_t Seed);

// What a stress run saw.
struct TBankStressResult {
    int64_t Committed = 0;   // transfers that committed
    int64_t Refused = 0;     // transfers that gave up on a lock or failed, and rolled back
    int64_t LongestMs = 0;   // the longest single transfer, failed or not
    int64_t LedgerRows = 0;  // the ledger rows found afterwards
};

// The multi-process test of the bank: Processes child processes, each through its own
// multi-user connection, make random transfers for Seconds seconds (a transfer that meets a
// lock too long is rolled back and the process goes on); the query lock wait is LockTries
// tries 20 ms apart. Kills times, at even steps through the run, one of them is killed with
// SIGKILL wherever it is and a new one takes its place. Afterwards the file is checked
// (BankIsWhole) and must hold exactly the committed transfers (and at most one more per
// killed process), some must have committed, and no transfer may have taken longer than its
// lock waits allow, also after a kill; the counts go into the test's record. Creates the file
// first. Each process must end in its time plus a minute.
TBankStressResult RunBankStress(const std::string& FileName, int Processes, int Seconds,
                                int LockTries, uint32_t Seed, int Kills);

// Where a writer among other processes dies: at the write that lies Fraction of the way through
// the writes of one of its transfers (0 the first, near 1 the last: most of them are its
// commit's), that write cut after PartialBytes bytes (0: none written). Durable: the writer's
// commits flush. Held: the survivor waits between two transfers until the writer is dead, so
// the test sees what the dead writer left; otherwise both run at once.
struct TPeerKillPoint {
    double Fraction = 0.5;
    int64_t PartialBytes = 0;
    bool Durable = false;
    bool Held = false;
};

// What the survivor of a peer kill run did.
struct TPeerKillResult {
    int64_t Committed = 0;       // its transfers that committed
    int64_t Refused = 0;         // that failed and were rolled back
    int64_t NeedsReopen = 0;     // of those, refused because a commit "must be opened again"
    int KilledInsideCommit = 0;  // held kills after which the file was marked mid-commit
};

// The test of a writer killed inside its commit while another process works on the same file:
// one survivor process keeps moving money between the accounts through its own multi-user
// connection, never opening the file again, while for each point a new writer process opens
// the file, makes transfers and is killed at that point of one of them. After each kill the
// survivor must commit again; afterwards the file is checked (BankIsWhole): the accounts add up
// to the total and each balance follows from the ledger. Creates the file first.
TPeerKillResult RunBankPeerKills(const std::string& FileName,
                                 const std::vector<TPeerKillPoint>& Points, uint32_t Seed);
