// A workload for the tests of interrupted commits: transactions of 1 to 20 pages over one file
// (pages added, changed and removed), each of which also rewrites a catalogue page naming the
// transaction and every live page with the transaction that last wrote it. Every page's data
// follows from its number and that transaction, so a reader can tell from the file alone which
// transaction committed last, whether any page is of another transaction (a transaction half
// there) and whether any page is torn.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>

#include "engine/storage/file/disk_page_manager.h"

// The transaction that wrote the catalogue, and each live page with the transaction that
// wrote it last.
struct TCommitCatalogue {
    uint32_t Transaction = 0;
    std::map<int32_t, uint32_t> Pages;
};

class TCommitWorkload {
public:
    static constexpr int32_t CataloguePageNo = 2;
    static constexpr int MaxLivePages = 200;

    // Creates a file whose catalogue names transaction 0 and no pages.
    static void CreateFile(const std::string& Name, uint16_t PageSize = 4096);

    // Works on an open manager, as session 0; the catalogue is read from the file.
    TCommitWorkload(TSKNDiskPageManager& Manager, uint32_t Seed);

    // Leaves the next transaction pending: the catalogue and 0 to 19 other pages added,
    // changed or removed.
    void Prepare();
    // The same with as many pages of each kind as asked (as far as there are live pages).
    void Prepare(int Adds, int Changes, int Removes);
    // Commits what Prepare left pending and takes it as committed.
    void Commit(bool Durable);
    // The transaction most recently committed through this object (or found in the file).
    uint32_t Transaction() const { return FCommitted.Transaction; }
    const TCommitCatalogue& Committed() const { return FCommitted; }

private:
    void Add(std::set<int32_t>& Touched);
    // A live page not touched yet in this transaction, or -1.
    int32_t PickUntouched(const std::set<int32_t>& Touched);
    void Change(int32_t PageNo, std::set<int32_t>& Touched);
    void Remove(int32_t PageNo, std::set<int32_t>& Touched);
    void Begin();
    void End();

    TSKNDiskPageManager& FManager;
    std::mt19937 FRandom;
    TCommitCatalogue FCommitted;
    TCommitCatalogue FPending;
};

// Fills a page's data as transaction Transaction writes page PageNo.
void FillWorkloadPage(TSKNPage& Page, int32_t PageNo, uint32_t Transaction);
// Reads the catalogue as the file holds it now.
TCommitCatalogue ReadCommitCatalogue(TSKNDiskPageManager& Manager);
// Checks an open file against its catalogue: every page it names whole and of the transaction
// it names, and in use in the maps. Catalogue receives what the file holds.
::testing::AssertionResult CommittedPagesAreWhole(TSKNDiskPageManager& Manager,
                                                  TCommitCatalogue& Catalogue);
// Opens the file as a new process would (header lock, an interrupted commit undone), checks it
// as CommittedPagesAreWhole does and that it needs no repair, and answers the transaction the
// file holds through Transaction.
::testing::AssertionResult OpenedFileIsWhole(const std::string& Name, uint32_t& Transaction);

// Opens the file as a new process would and counts the pages the maps have in use that are
// neither a map page nor the catalogue nor named by it.
uint32_t LeakedPageCount(const std::string& Name);
// The same on an open manager, for the catalogue given.
uint32_t LeakedPageCount(TSKNDiskPageManager& Manager, const TCommitCatalogue& Catalogue);
// Opens any database file for reading alone (nothing is undone or given back) and counts the
// pages the maps have in use whose place in the file holds no page in use: pages that belong to
// nothing, as every page of a table, index, BLOB chain or internal file reaches the file with
// the commit that links it.
uint32_t PagesInUseHoldingNoPage(const std::string& Name);

// The kill test: Rounds times, a child process opens the file (undoing what the last one left
// half done) and commits workload transactions in a loop, reporting each commit to the test
// only after it returned, until the test kills it with SIGKILL after a random pause; then a
// new process opens the file and checks it (OpenedFileIsWhole): it must hold every reported
// transaction and at most the one more whose report the kill cut off, and no page may be in use
// that the catalogue does not name. Every other round commits durably. Creates the file first.
void RunCommitKillRounds(const std::string& Name, int Rounds, uint32_t Seed);

// What the power-loss run found: of its images, those after which the file did not open or
// needed repair, lost a transaction whose durable commit had returned, held a page that was not
// whole or was free in the maps, kept a record of taken pages beside it, refused the next
// transaction, or still had pages in use that nothing names once the next transaction had
// committed (Leaking; LeakedPages in all of them).
struct TPowerLossResult {
    int Images = 0;
    int NotOpened = 0;
    int LostTransactions = 0;
    int NotWhole = 0;
    int RecordsLeft = 0;
    int NextCommitRefused = 0;
    int Leaking = 0;
    int LeakedPages = 0;
    int Failed() const {
        return NotOpened + LostTransactions + NotWhole + RecordsLeft + NextCommitRefused + Leaking;
    }
    TPowerLossResult& operator+=(const TPowerLossResult& Other);
};

// The power-loss test: a file is made in Folder, Transactions workload transactions are
// committed durably on it (the last one left open when the file closes) with every change to
// the folder's files recorded; then Images times the folder is written as a power loss at a
// random point of that leaves it, each way of keeping unsynced writes in turn, and the file is
// opened as a new process would open it and checked (TPowerLossResult). The first failures
// are reported as test failures; the figures of each way of keeping writes are printed.
TPowerLossResult RunCommitPowerLossImages(const std::string& Folder, int Transactions, int Images,
                                          uint32_t Seed);
