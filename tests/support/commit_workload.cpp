// The workload of the interrupted-commit tests.

#include "commit_workload.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "child_process.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/file/free_space_maps.h"
#include "platform/os/os_file.h"
#include "power_loss.h"

namespace {

// Mixes the page number and the transaction that writes the page into the starting value of its
// fill.
uint32_t PageSeed(int32_t PageNo, uint32_t Transaction) {
    return static_cast<uint32_t>(PageNo) * 2654435761u ^ (Transaction * 40503u + 17u);
}

// Recomputes the byte sequence FillWorkloadPage writes and stops at the first byte that differs,
// so a page written only in part fails.
bool HasWorkloadFill(const TSKNPage& Page, int32_t PageNo, uint32_t Transaction) {
    uint32_t Value = PageSeed(PageNo, Transaction);
    for (int i = 0; i < Page.PageDataSize(); ++i) {
        Value = Value * 1103515245u + 12345u;
        if (Page.PageData()[i] != static_cast<uint8_t>(Value >> 16)) return false;
    }
    return true;
}

// Layout: transaction at byte 0, entry count at 4, then one 8-byte pair of page number and
// transaction per entry from byte 8, in map order; the rest is zeroed, so entries of a longer
// earlier catalogue vanish. Three pages fill bytes 8 to 31.
void WriteCatalogue(TSKNPage& Page, const TCommitCatalogue& Catalogue) {
    uint8_t* Data = Page.PageData();
    std::fill(Data, Data + Page.PageDataSize(), 0);
    EncodeFixed32(Data, Catalogue.Transaction);
    EncodeFixed32(Data + 4, static_cast<uint32_t>(Catalogue.Pages.size()));
    int At = 8;
    for (const auto& [PageNo, Transaction] : Catalogue.Pages) {
        EncodeFixed32(Data + At, static_cast<uint32_t>(PageNo));
        EncodeFixed32(Data + At + 4, Transaction);
        At += 8;
    }
    Page.SetIsDirty(true);
}

}  // namespace

void FillWorkloadPage(TSKNPage& Page, int32_t PageNo, uint32_t Transaction) {
    uint32_t Value = PageSeed(PageNo, Transaction);
    for (int i = 0; i < Page.PageDataSize(); ++i) {
        Value = Value * 1103515245u + 12345u;
        // Each byte is bits 16 to 23 of the next value of the recurrence started at PageSeed.
        Page.PageData()[i] = static_cast<uint8_t>(Value >> 16);
    }
    Page.SetIsDirty(true);
}

// The count is clamped to the pairs that fit after the 8-byte head: a data area of 1000 bytes
// allows at most 124, so a torn count cannot read past the page.
TCommitCatalogue ReadCommitCatalogue(TSKNDiskPageManager& Manager) {
    TSKNPageHolder Page(Manager,
                        Manager.GetPage(0, TCommitWorkload::CataloguePageNo, ptTableRecord, false));
    const uint8_t* Data = Page->PageData();
    TCommitCatalogue Catalogue;
    Catalogue.Transaction = DecodeFixed32(Data);
    const uint32_t Count =
        std::min<uint32_t>(DecodeFixed32(Data + 4), (Page->PageDataSize() - 8) / 8);
    for (uint32_t i = 0; i < Count; ++i)
        Catalogue.Pages[DecodeInt32(Data + 8 + i * 8)] = DecodeFixed32(Data + 12 + i * 8);
    return Catalogue;
}

// The first page added must be CataloguePageNo, checked by the EXPECT_EQ; it starts as an empty
// catalogue (transaction 0, no pages) and is applied with durable true.
void TCommitWorkload::CreateFile(const std::string& Name, uint16_t PageSize) {
    TSKNDiskPageManager Manager;
    Manager.CreateAndOpenDatabase(Name, TSKNPassword{}, PageSize, 8);
    TSKNPage* Page = Manager.AddPage(0, ptTableRecord);
    EXPECT_EQ(Page->PageNo(), CataloguePageNo);
    WriteCatalogue(*Page, TCommitCatalogue{});
    Manager.PutPage(Page);
    Manager.ApplyChanges(0, true);
}

// The committed catalogue is read from the file, so a workload on a file reopened after a kill
// goes on from the transaction the file holds.
TCommitWorkload::TCommitWorkload(TSKNDiskPageManager& Manager, uint32_t Seed)
    : FManager(Manager), FRandom(Seed), FCommitted(ReadCommitCatalogue(Manager)) {}

// Only FPending changes during a Prepare; FCommitted moves only in Commit.
void TCommitWorkload::Begin() {
    FPending = FCommitted;
    FPending.Transaction = FCommitted.Transaction + 1;
}

// The catalogue page is written in the same batch of changes as the pages it names, so one
// ApplyChanges commits both together.
void TCommitWorkload::End() {
    TSKNPage* Catalogue = FManager.GetPage(0, CataloguePageNo, ptTableRecord, false);
    WriteCatalogue(*Catalogue, FPending);
    FManager.PutPage(Catalogue);
}

// Each page this transaction adds, changes or removes goes into Touched, so PickUntouched never
// picks it again in the same transaction.
void TCommitWorkload::Add(std::set<int32_t>& Touched) {
    TSKNPage* Page = FManager.AddPage(0, ptTableRecord);
    const int32_t PageNo = Page->PageNo();
    FillWorkloadPage(*Page, PageNo, FPending.Transaction);
    FManager.PutPage(Page);
    FPending.Pages[PageNo] = FPending.Transaction;
    Touched.insert(PageNo);
}

// Starts at a random entry and walks once round the map, wrapping at the end. With five pages and
// a draw of 3, it tries the fourth, fifth, first, second and third; -1 when the map is empty or
// every page is touched.
int32_t TCommitWorkload::PickUntouched(const std::set<int32_t>& Touched) {
    if (FPending.Pages.empty()) return -1;
    auto It = FPending.Pages.begin();
    std::advance(It, FRandom() % static_cast<uint32_t>(FPending.Pages.size()));
    for (size_t Tries = 0; Tries < FPending.Pages.size(); ++Tries) {
        if (!Touched.count(It->first)) return It->first;
        if (++It == FPending.Pages.end()) It = FPending.Pages.begin();
    }
    return -1;
}

// The whole page is rewritten with the pending transaction's fill, and the catalogue entry moves
// to that transaction.
void TCommitWorkload::Change(int32_t PageNo, std::set<int32_t>& Touched) {
    TSKNPage* Page = FManager.GetPage(0, PageNo, ptTableRecord, false);
    FillWorkloadPage(*Page, PageNo, FPending.Transaction);
    FManager.PutPage(Page);
    FPending.Pages[PageNo] = FPending.Transaction;
    Touched.insert(PageNo);
}

void TCommitWorkload::Remove(int32_t PageNo, std::set<int32_t>& Touched) {
    FManager.RemovePage(0, PageNo);
    FPending.Pages.erase(PageNo);
    Touched.insert(PageNo);
}

// Does 0 to 19 random operations. Under 8 live pages it always adds; otherwise Choice 0 to 3 adds
// while under MaxLivePages, then Choice under 6 removes and the rest change. With 10 live pages
// and Choice 5: remove; at MaxLivePages with Choice 2: remove.
void TCommitWorkload::Prepare() {
    Begin();
    const int Others = static_cast<int>(FRandom() % 20);
    std::set<int32_t> Touched;
    for (int i = 0; i < Others; ++i) {
        const int Live = static_cast<int>(FPending.Pages.size());
        const uint32_t Choice = FRandom() % 10;
        if (Live < 8 || (Choice < 4 && Live < MaxLivePages)) {
            Add(Touched);
            continue;
        }
        const int32_t PageNo = PickUntouched(Touched);
        // Every live page is already touched: this operation is skipped.
        if (PageNo < 0) continue;
        if (Choice < 6)
            Remove(PageNo, Touched);
        else
            Change(PageNo, Touched);
    }
    End();
}

// Changes and removes come first and pick only pages this call has not touched; adds come last, so
// a page added here is neither changed nor removed in the same transaction. Counts above the
// untouched pages are cut short by the -1.
void TCommitWorkload::Prepare(int Adds, int Changes, int Removes) {
    Begin();
    std::set<int32_t> Touched;
    for (int i = 0; i < Changes; ++i)
        if (const int32_t PageNo = PickUntouched(Touched); PageNo >= 0) Change(PageNo, Touched);
    for (int i = 0; i < Removes; ++i)
        if (const int32_t PageNo = PickUntouched(Touched); PageNo >= 0) Remove(PageNo, Touched);
    for (int i = 0; i < Adds; ++i) Add(Touched);
    End();
}

// If ApplyChanges raises, the assignment is skipped and FCommitted keeps the last committed
// catalogue.
void TCommitWorkload::Commit(bool Durable) {
    FManager.ApplyChanges(0, Durable);
    FCommitted = FPending;
}

::testing::AssertionResult CommittedPagesAreWhole(TSKNDiskPageManager& Manager,
                                                  TCommitCatalogue& Catalogue) {
    // Catalogue is filled before any check, so a caller gets the transaction even on failure.
    Catalogue = ReadCommitCatalogue(Manager);
    TSKNDatabaseFreeSpaceManager& Maps = *Manager.FreeSpaceManager();
    if (!Maps.GetPageUsageFromPFS(TCommitWorkload::CataloguePageNo))
        return ::testing::AssertionFailure() << "the catalogue page is free in the maps";
    for (const auto& [PageNo, Transaction] : Catalogue.Pages) {
        // A page naming a transaction after the catalogue's holds the content of a transaction the
        // catalogue does not show as committed.
        if (Transaction > Catalogue.Transaction)
            return ::testing::AssertionFailure()
                   << "page " << PageNo << " names transaction " << Transaction
                   << " after the catalogue's " << Catalogue.Transaction;
        TSKNPageHolder Page(Manager, Manager.GetPage(0, PageNo, ptTableRecord, false));
        // Checks the content first, then that the free-space maps mark the page as in use.
        if (!HasWorkloadFill(*Page.Page(), PageNo, Transaction))
            return ::testing::AssertionFailure()
                   << "page " << PageNo << " is not whole transaction " << Transaction
                   << "'s (the catalogue is transaction " << Catalogue.Transaction << ")";
        if (!Maps.GetPageUsageFromPFS(PageNo))
            return ::testing::AssertionFailure() << "page " << PageNo << " is free in the maps";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult OpenedFileIsWhole(const std::string& Name, uint32_t& Transaction) {
    TSKNDiskPageManager Manager;
    bool ReadOnly = false, RepairNeeded = false, MultiUser = false;
    // Opened with the fifth argument true; the file fails if it opens read-only, needs repair or
    // leaves a journal behind.
    Manager.OpenDatabase(Name, TSKNPassword{}, ReadOnly, RepairNeeded, true, MultiUser);
    if (ReadOnly) return ::testing::AssertionFailure() << "the file opened read-only";
    if (RepairNeeded) return ::testing::AssertionFailure() << "the file needs repair";
    if (OSFileExists(Name + "-journal"))
        return ::testing::AssertionFailure() << "a journal is left after the open";
    TCommitCatalogue Catalogue;
    ::testing::AssertionResult Whole = CommittedPagesAreWhole(Manager, Catalogue);
    // Set whatever the check answered.
    Transaction = Catalogue.Transaction;
    return Whole;
}

// Counts pages the maps mark in use that are neither map pages, the catalogue page nor named in
// Catalogue; a page a commit allocated but no catalogue entry keeps counts once.
uint32_t LeakedPageCount(TSKNDiskPageManager& Manager, const TCommitCatalogue& Catalogue) {
    TSKNDatabaseFreeSpaceManager& Maps = *Manager.FreeSpaceManager();
    uint32_t Leaked = 0;
    for (int32_t PageNo = 0; PageNo < Maps.TotalPageCount(); ++PageNo)
        Leaked += !Maps.IsMapPage(PageNo) && PageNo != TCommitWorkload::CataloguePageNo &&
                  Catalogue.Pages.count(PageNo) == 0 && Maps.GetPageUsageFromPFS(PageNo);
    return Leaked;
}

// A fresh manager checks against the catalogue the file holds.
uint32_t LeakedPageCount(const std::string& Name) {
    TSKNDiskPageManager Manager;
    bool ReadOnly = false, RepairNeeded = false, MultiUser = false;
    Manager.OpenDatabase(Name, TSKNPassword{}, ReadOnly, RepairNeeded, true, MultiUser);
    return LeakedPageCount(Manager, ReadCommitCatalogue(Manager));
}

// Opened with ReadOnly true and the fifth argument false; counts non-map pages marked in use for
// which HoldsPageInUse answers false.
uint32_t PagesInUseHoldingNoPage(const std::string& Name) {
    TSKNDiskPageManager Manager;
    bool ReadOnly = true, RepairNeeded = false, MultiUser = false;
    Manager.OpenDatabase(Name, TSKNPassword{}, ReadOnly, RepairNeeded, false, MultiUser);
    TSKNDatabaseFreeSpaceManager& Maps = *Manager.FreeSpaceManager();
    uint32_t Count = 0;
    for (int32_t PageNo = 0; PageNo < Maps.TotalPageCount(); ++PageNo)
        Count += !Maps.IsMapPage(PageNo) && Maps.GetPageUsageFromPFS(PageNo) &&
                 !Manager.HoldsPageInUse(PageNo);
    return Count;
}

// Sums every count, used to total the results of the keeps.
TPowerLossResult& TPowerLossResult::operator+=(const TPowerLossResult& Other) {
    Images += Other.Images;
    NotOpened += Other.NotOpened;
    LostTransactions += Other.LostTransactions;
    NotWhole += Other.NotWhole;
    RecordsLeft += Other.RecordsLeft;
    NextCommitRefused += Other.NextCommitRefused;
    Leaking += Other.Leaking;
    LeakedPages += Other.LeakedPages;
    return *this;
}

namespace {

// Lowest byte first: 0x01020304 goes out as 4, 3, 2, 1.
void SendNumber(TChildProcess& Channel, uint32_t Value) {
    for (int i = 0; i < 4; ++i) Channel.Send(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

// Rebuilds the number in SendNumber's order; a channel that ends early gives 0 for the missing
// bytes, so the caller relies on the checker's exit status, not this answer.
bool ReceiveNumber(TChildProcess& Channel, uint32_t& Value) {
    Value = 0;
    for (int i = 0; i < 4; ++i) {
        // A byte of 0 is a byte here: the end of the channel shows as a failed status.
        const auto Byte = static_cast<uint8_t>(Channel.Receive());
        Value |= uint32_t{Byte} << (8 * i);
    }
    return true;
}

}  // namespace

// Each round a writer child commits in a loop, reporting each commit with 'c', until the test
// kills it after a random pause; a checker child then opens the file, which undoes a commit cut
// short, and reports the transaction and leaked pages. Opening in children gives every open its
// own descriptors.
void RunCommitKillRounds(const std::string& Name, int Rounds, uint32_t Seed) {
    TCommitWorkload::CreateFile(Name);
    std::mt19937 Random(Seed);
    uint32_t Reported = 0;
    for (int Round = 0; Round < Rounds; ++Round) {
        // Odd rounds commit durably, even rounds not.
        const bool Durable = Round % 2 == 1;
        const uint32_t ChildSeed = Random();
        // Some kills land while the child opens the file (and undoes a commit), most while it
        // commits.
        const auto Pause = std::chrono::microseconds(Random() % 10000);
        uint32_t Commits = 0;
        {
            // The body never returns; only Kill ends it.
            TChildProcess Writer([&](TChildProcess& Parent) {
                TSKNDiskPageManager Manager;
                bool ReadOnly = false, RepairNeeded = false, MultiUser = false;
                Manager.OpenDatabase(Name, TSKNPassword{}, ReadOnly, RepairNeeded, true, MultiUser);
                TCommitWorkload Workload(Manager, ChildSeed);
                for (;;) {
                    Workload.Prepare();
                    Workload.Commit(Durable);
                    Parent.Send('c');
                }
            });
            std::this_thread::sleep_for(Pause);
            // Kill reaps the child but keeps the channel, so every 'c' sent before the death is
            // counted, then 0 ends the loop.
            Writer.Kill();
            while (Writer.Receive() == 'c') ++Commits;
        }
        Reported += Commits;
        uint32_t Found = 0;
        uint32_t Leaked = 0;
        // A failed EXPECT_TRUE in the checker ends it with FailedAssertionStatus, which the
        // ASSERT_EQ on Wait reports.
        TChildProcess Checker([&](TChildProcess& Parent) {
            uint32_t Transaction = 0;
            EXPECT_TRUE(OpenedFileIsWhole(Name, Transaction)) << "round " << Round;
            SendNumber(Parent, Transaction);
            SendNumber(Parent, LeakedPageCount(Name));
        });
        ReceiveNumber(Checker, Found);
        ReceiveNumber(Checker, Leaked);
        ASSERT_EQ(Checker.Wait(), 0) << "round " << Round;
        ASSERT_EQ(Leaked, 0u) << "round " << Round << ": pages in use that nothing names";
        // A commit can reach the file before its 'c' is sent, so the file may be one ahead. With 5
        // reported and transaction 6 found, Reported becomes 6 for the next round.
        ASSERT_TRUE(Found == Reported || Found == Reported + 1)
            << "round " << Round << ": the file holds transaction " << Found << ", " << Reported
            << " were reported committed";
        Reported = Found;
    }
}

namespace {

// One power-loss image checked: what it found goes into Result, the first failures into the
// test's record.
void CheckPowerLossImage(const std::string& Name, uint32_t Durable, uint32_t Started,
                         const std::string& Trace, int Reported, TPowerLossResult& Result) {
    // Counted before any check, so failures of every kind are out of Images.
    ++Result.Images;
    // Counts a failure; the first few of the run go into the test's record.
    const auto Fail = [&](int& Counter, const std::string& Message) {
        // A message is added only while the failures of earlier images (Reported) plus this
        // result's Failed() stay under 5; later ones are only counted.
        if (Reported + Result.Failed() < 5) ADD_FAILURE() << Trace << ": " << Message;
        ++Counter;
    };
    TSKNDiskPageManager Manager;
    try {
        bool ReadOnly = false, RepairNeeded = false, MultiUser = false;
        Manager.OpenDatabase(Name, TSKNPassword{}, ReadOnly, RepairNeeded, true, MultiUser);
        if (ReadOnly || RepairNeeded) {
            Fail(Result.NotOpened, "the file needs repair");
            return;
        }
    } catch (const ESKNException& E) {
        Fail(Result.NotOpened, "the file does not open: " + E.Message());
        return;
    }
    // A leftover record is counted but the checks go on.
    if (!OSOwnFilesStartingWith(Name + "-taken-").empty()) {
        Fail(Result.RecordsLeft, "a record of taken pages is left beside the file");
    }
    TCommitCatalogue Catalogue;
    try {
        if (::testing::AssertionResult Whole = CommittedPagesAreWhole(Manager, Catalogue); !Whole) {
            Fail(Result.NotWhole, Whole.message());
            return;
        }
    } catch (const ESKNException& E) {
        Fail(Result.NotWhole, "a committed page cannot be read: " + E.Message());
        return;
    }
    // The file must hold at least every commit that had returned and at most every commit that had
    // begun: with Durable 3 and Started 4, transaction 3 or 4 passes.
    if (Catalogue.Transaction < Durable || Catalogue.Transaction > Started) {
        Fail(Result.LostTransactions, "the file holds transaction " +
                                          std::to_string(Catalogue.Transaction) + ", " +
                                          std::to_string(Durable) + " had committed durably and " +
                                          std::to_string(Started) + " had begun");
        return;
    }
    try {
        // The file's transaction seeds a next commit of 12 adds, 2 changes and 2 removes, after
        // which pages in use must all be named by the catalogue just committed.
        TCommitWorkload Workload(Manager, Catalogue.Transaction);
        Workload.Prepare(12, 2, 2);
        Workload.Commit(false);
        if (const uint32_t Leaked = LeakedPageCount(Manager, Workload.Committed()); Leaked > 0) {
            Result.LeakedPages += static_cast<int>(Leaked);
            Fail(Result.Leaking,
                 std::to_string(Leaked) + " pages in use that nothing names after the next commit");
        }
    } catch (const ESKNException& E) {
        Fail(Result.NextCommitRefused, "the next transaction fails: " + E.Message());
    }
}

}  // namespace

// Records every change to the files during a run of durable commits, then writes each image cut
// after a random number of those changes under a keep mode and checks it as a file reopened after
// a power loss.
TPowerLossResult RunCommitPowerLossImages(const std::string& Folder, int Transactions, int Images,
                                          uint32_t Seed) {
    const std::string Name = Folder + "/lost.skn";
    TCommitWorkload::CreateFile(Name);
    // The change counts at which each commit began and returned.
    std::vector<size_t> Began, Returned;
    TPowerLossRecording Recording(Folder);
    {
        TSKNDiskPageManager Manager;
        bool ReadOnly = false, RepairNeeded = false, MultiUser = false;
        Manager.OpenDatabase(Name, TSKNPassword{}, ReadOnly, RepairNeeded, true, MultiUser);
        TCommitWorkload Workload(Manager, Seed);
        for (int i = 0; i < Transactions; ++i) {
            Workload.Prepare();
            // The change counts before and after Commit bracket that commit's changes.
            Began.push_back(Recording.ChangeCount());
            Workload.Commit(true);
            Returned.push_back(Recording.ChangeCount());
        }
        // A transaction still open when the file closes.
        Workload.Prepare();
    }
    Recording.Stop();
    std::mt19937 Random(Seed);
    TPowerLossResult ByKeep[std::size(PowerLossKeeps)];
    for (int Image = 0; Image < Images; ++Image) {
        // Keep modes rotate with the image index, one mode per image in turn.
        const size_t KeepIndex = static_cast<size_t>(Image) % std::size(PowerLossKeeps);
        const TPowerLossKeep Keep = PowerLossKeeps[KeepIndex];
        // Cut ranges from 0 to ChangeCount, so images with no changes and with all of them can
        // both occur.
        const size_t Cut = Random() % (Recording.ChangeCount() + 1);
        Recording.WriteImage(Cut, Keep, Random);
        // A commit that had begun may be there or not; one that had returned must be.
        uint32_t Durable = 0, Started = 0;
        for (size_t i = 0; i < Began.size(); ++i) {
            // With Began {10, 40}, Returned {30, 60} and Cut 35: Started 1, Durable 1; with Cut
            // 50: Started 2, Durable 1.
            Started += Began[i] < Cut;
            Durable += Returned[i] <= Cut;
        }
        int Reported = 0;
        // Failures so far across every keep, so the limit of five messages holds for the whole
        // run.
        for (const TPowerLossResult& Part : ByKeep) Reported += Part.Failed();
        CheckPowerLossImage(Name, Durable, Started,
                            "image " + std::to_string(Image) + " after " + std::to_string(Cut) +
                                " of " + std::to_string(Recording.ChangeCount()) + " changes, " +
                                PowerLossKeepName(Keep),
                            Reported, ByKeep[KeepIndex]);
    }
    TPowerLossResult Result;
    for (size_t i = 0; i < std::size(PowerLossKeeps); ++i) {
        const TPowerLossResult& Part = ByKeep[i];
        // One line per keep mode, then the totals go into the test's properties.
        std::printf(
            "power-loss images (%s): %d, not opened %d, transactions lost %d, not whole %d, "
            "records left %d, next commit refused %d, leaking after the next commit %d (%d "
            "pages)\n",
            PowerLossKeepName(PowerLossKeeps[i]), Part.Images, Part.NotOpened,
            Part.LostTransactions, Part.NotWhole, Part.RecordsLeft, Part.NextCommitRefused,
            Part.Leaking, Part.LeakedPages);
        Result += Part;
    }
    ::testing::Test::RecordProperty("images", Result.Images);
    ::testing::Test::RecordProperty("not_opened", Result.NotOpened);
    ::testing::Test::RecordProperty("lost_transactions", Result.LostTransactions);
    ::testing::Test::RecordProperty("not_whole", Result.NotWhole);
    ::testing::Test::RecordProperty("records_left", Result.RecordsLeft);
    ::testing::Test::RecordProperty("next_commit_refused", Result.NextCommitRefused);
    ::testing::Test::RecordProperty("leaking_after_next_commit", Result.Leaking);
    // The totals of every keep mode.
    return Result;
}
