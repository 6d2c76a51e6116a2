// Randomized runs of the page store against a model: sessions add, change, read, remove,
// commit and cancel pages; the file is reopened at intervals and every committed page must
// come back intact with maps that match the pages in use. A second run does the same from
// several processes sharing one file.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "child_process.h"
#include "page_store_fixture.h"

namespace {

// Page contents derived from a 32-bit seed, so a page can be checked without keeping it.
void FillSeed(TSKNPage& Page, uint32_t Seed) {
    // Each byte comes from bits 16 to 23 of a linear congruential state that starts at Seed, so
    // one seed always gives the same bytes. HasSeed replays the same sequence to check a page
    // without storing its image.
    uint32_t Value = Seed;
    for (int i = 0; i < Page.PageDataSize(); ++i) {
        Value = Value * 1103515245u + 12345u;
        Page.PageData()[i] = static_cast<uint8_t>(Value >> 16);
    }
    Page.SetIsDirty(true);
}

// Stops at the first byte that differs from the sequence Seed gives.
bool HasSeed(const TSKNPage& Page, uint32_t Seed) {
    uint32_t Value = Seed;
    for (int i = 0; i < Page.PageDataSize(); ++i) {
        Value = Value * 1103515245u + 12345u;
        if (Page.PageData()[i] != static_cast<uint8_t>(Value >> 16)) return false;
    }
    return true;
}

// One session's work that is not yet committed. Changed holds the seed of each page's current
// image as that session sees it, and Removed holds the pages it has removed. Commit and Cancel
// clear both.
struct TSessionModel {
    std::map<int32_t, uint32_t> Changed;  // added or changed pages and their contents
    std::set<int32_t> Added;
    std::set<int32_t> Removed;
};

// Models the store with three maps. FCommitted maps each committed page to its seed, FSessions
// holds each session's pending work, and FOwner gives the one session allowed pending work on a
// page. Each step checks what the manager returns against this model.
class TRandomRun {
public:
    TRandomRun(const std::string& Name, uint16_t PageSize, uint16_t Extent, uint32_t Seed)
        : FName(Name), FRandom(Seed) {
        FManager = std::make_unique<TSKNDiskPageManager>();
        FManager->CreateAndOpenDatabase(Name, TSKNPassword{}, PageSize, Extent);
        FManager->SetCacheCapacity(64);
    }

    // An ASSERT inside OneStep only leaves OneStep, so HasFatalFailure is what ends the run. For
    // example, Run(80000, 8000) reopens after steps 8000, 16000 and so on to 80000, ten times, and
    // once more at the end.
    void Run(int Steps, int ReopenEvery) {
        for (int Step = 1; Step <= Steps; ++Step) {
            OneStep();
            if (::testing::Test::HasFatalFailure()) return;
            if (Step % ReopenEvery == 0) ReopenAndVerify();
        }
        ReopenAndVerify();
    }

    size_t CommittedCount() const { return FCommitted.size(); }
    // FCommitted is ordered, so rbegin gives the largest committed page number. The result is -1
    // when nothing is committed.
    int32_t HighestPage() const { return FCommitted.empty() ? -1 : FCommitted.rbegin()->first; }

private:
    int32_t PickSession() { return FSessionIDs[FRandom() % FSessionIDs.size()]; }

    // A committed page that no other session has pending work on.
    int32_t PickFreeToChange(int32_t SessionID) {
        if (FCommitted.empty()) return -1;
        for (int Try = 0; Try < 8; ++Try) {
            auto It = FCommitted.lower_bound(static_cast<int32_t>(FRandom() % (HighestPage() + 1)));
            if (It == FCommitted.end()) It = FCommitted.begin();
            auto Owner = FOwner.find(It->first);
            if (Owner == FOwner.end() || Owner->second == SessionID) {
                if (!FSessions[SessionID].Removed.count(It->first)) return It->first;
            }
        }
        return -1;
    }

    void OneStep() {
        const int32_t SessionID = PickSession();
        TSessionModel& Session = FSessions[SessionID];
        // Shares out the 100 values: 30 add, 20 change, 8 remove, 27 read, 10 commit and 5 cancel.
        const uint32_t Choice = FRandom() % 100;
        if (Choice < 30) {
            TSKNPage* Page = FManager->AddPage(SessionID, ptTableRecord);
            const uint32_t Seed = FRandom();
            FillSeed(*Page, Seed);
            const int32_t PageNo = Page->PageNo();
            FManager->PutPage(Page);
            // A new page must be neither committed nor pending in any session, or the store gave
            // out one page twice.
            ASSERT_FALSE(FCommitted.count(PageNo)) << "page " << PageNo << " handed out twice";
            ASSERT_FALSE(FOwner.count(PageNo)) << "page " << PageNo << " handed out twice";
            Session.Added.insert(PageNo);
            Session.Changed[PageNo] = Seed;
            FOwner[PageNo] = SessionID;
        } else if (Choice < 50) {
            const int32_t PageNo = PickFreeToChange(SessionID);
            if (PageNo < 0) return;
            TSKNPage* Page = FManager->GetPage(SessionID, PageNo, ptTableRecord, true);
            // Before the page is overwritten it must show this session's own pending image, or the
            // committed image if it has none.
            EXPECT_TRUE(HasSeed(*Page, Expected(SessionID, PageNo))) << "page " << PageNo;
            const uint32_t Seed = FRandom();
            FillSeed(*Page, Seed);
            FManager->PutPage(Page);
            Session.Changed[PageNo] = Seed;
            FOwner[PageNo] = SessionID;
        } else if (Choice < 58) {
            const int32_t PageNo = PickFreeToChange(SessionID);
            if (PageNo < 0) return;
            FManager->RemovePage(SessionID, PageNo);
            Session.Removed.insert(PageNo);
            // Owning the removed page keeps other sessions from picking it until this session
            // commits or cancels.
            FOwner[PageNo] = SessionID;
        } else if (Choice < 85) {
            // Pages owned by another session can be read here. Expected uses this session's view,
            // so the check also proves that another session's pending change is not visible.
            if (FCommitted.empty()) return;
            auto It = FCommitted.lower_bound(static_cast<int32_t>(FRandom() % (HighestPage() + 1)));
            if (It == FCommitted.end() || Session.Removed.count(It->first)) return;
            TSKNPageHolder Page(*FManager,
                                FManager->GetPage(SessionID, It->first, ptTableRecord, true));
            ASSERT_TRUE(HasSeed(*Page.Page(), Expected(SessionID, It->first)))
                << "page " << It->first;
        } else if (Choice < 95) {
            Commit(SessionID);
        } else {
            Cancel(SessionID);
        }
    }

    // The session's own pending seed wins; otherwise the committed seed is used. at() throws if
    // the page is in neither map.
    uint32_t Expected(int32_t SessionID, int32_t PageNo) {
        const TSessionModel& Session = FSessions[SessionID];
        auto Own = Session.Changed.find(PageNo);
        return Own != Session.Changed.end() ? Own->second : FCommitted.at(PageNo);
    }

    // The store commits first and the model follows. Changed seeds are applied before removals, so
    // a page that was both changed and removed ends up gone.
    void Commit(int32_t SessionID) {
        FManager->ApplyChanges(SessionID);
        TSessionModel& Session = FSessions[SessionID];
        for (const auto& [PageNo, Seed] : Session.Changed) FCommitted[PageNo] = Seed;
        for (int32_t PageNo : Session.Removed) FCommitted.erase(PageNo);
        Forget(SessionID);
    }

    void Cancel(int32_t SessionID) {
        FManager->CancelChanges(SessionID);
        Forget(SessionID);
    }

    // Drops every ownership this session held, then empties its model.
    void Forget(int32_t SessionID) {
        TSessionModel& Session = FSessions[SessionID];
        for (auto It = FOwner.begin(); It != FOwner.end();)
            It = It->second == SessionID ? FOwner.erase(It) : std::next(It);
        Session = TSessionModel{};
    }

    // Each session is committed or canceled first, so nothing is pending when the manager is
    // destroyed. The maps on disk must then match exactly the committed page numbers.
    void ReopenAndVerify() {
        for (int32_t SessionID : FSessionIDs) {
            if (FRandom() % 2)
                Commit(SessionID);
            else
                Cancel(SessionID);
        }
        FManager->CheckCommitted();
        FManager.reset();
        std::set<int32_t> InUse;
        for (const auto& Entry : FCommitted) InUse.insert(Entry.first);
        ASSERT_TRUE(MapsAreConsistent(FName, InUse));

        FManager = std::make_unique<TSKNDiskPageManager>();
        bool ReadOnly = false, Repair = false, MultiUser = false;
        FManager->OpenDatabase(FName, TSKNPassword{}, ReadOnly, Repair, true, MultiUser);
        // A file closed after every session ended must not need repair on reopening.
        ASSERT_FALSE(Repair);
        FManager->SetCacheCapacity(64);
        // Reads each committed page as session 0, through a new manager, and checks it against the
        // seed the model recorded.
        for (const auto& [PageNo, Seed] : FCommitted) {
            TSKNPageHolder Page(*FManager, FManager->GetPage(0, PageNo, ptTableRecord, false));
            ASSERT_TRUE(HasSeed(*Page.Page(), Seed)) << "page " << PageNo << " after reopening";
        }
    }

    std::string FName;
    std::mt19937 FRandom;
    std::unique_ptr<TSKNDiskPageManager> FManager;
    // Five sessions take part, and -2 is one of them.
    const std::vector<int32_t> FSessionIDs{-2, 0, 1, 2, 3};
    std::map<int32_t, TSessionModel> FSessions;
    std::map<int32_t, uint32_t> FCommitted;
    std::map<int32_t, int32_t> FOwner;  // page -> the session with pending work on it
};

using PageManagerHeavyTest = PageStoreTest;

}  // namespace

TEST_F(PageManagerHeavyTest, RandomSessionsOnSmallPagesCrossSeveralMapGroups) {
    // The smallest pages, 472 data bytes: a PFS page maps 3776 pages, an EAM page 1888
    // extents of 1 page.
    TRandomRun Run(Dir.File("small.skn"), SKNMinPageSize, 1, 20261212);
    Run.Run(80000, 8000);
    // 2 × 3776 = 7552, so pages beyond the first two PFS groups were handed out.
    EXPECT_GT(Run.HighestPage(), 2 * 3776) << "pages of at least three PFS groups";
}

TEST_F(PageManagerHeavyTest, RandomSessionsOnFullSizePages) {
    TRandomRun Run(Dir.File("full.skn"), 4096, 8, 7);
    // Reopens five times in the loop and once more at the end.
    Run.Run(30000, 6000);
    EXPECT_GT(Run.CommittedCount(), 1000u);
}

// Four processes each add, change, remove and commit their own pages in the shared multi-user
// file. Each writes the pages it still holds to its own list. The parent then merges the lists and
// checks the maps and every image.
TEST_F(PageManagerHeavyTest, SeveralProcessesShareOneFile) {
    const std::string Name = Dir.File("shared.skn");
    Create(Name, 512, 4).reset();
    constexpr int Children = 4;
    constexpr int Rounds = 1500;
    std::vector<std::unique_ptr<TChildProcess>> Processes;
    for (int Child = 0; Child < Children; ++Child) {
        Processes.push_back(std::make_unique<TChildProcess>([&, Child] {
            int Status = 0;
            try {
                SetOSEnvironment(nullptr);  // real sleeps while waiting for the others
                TSKNStorageOptions Waits;
                // Up to 20000 tries 1 ms apart, at least about 20 seconds, before giving up on the
                // header lock held by the others.
                Waits.HeaderLockTryCount = 20000;
                Waits.HeaderLockDelayMS = 1;
                TSKNDiskPageManager Manager(&Waits);
                bool ReadOnly = false, Repair = false, MultiUser = true;
                Manager.OpenDatabase(Name, TSKNPassword{}, ReadOnly, Repair, false, MultiUser);
                // Each child gets a different seed, from 1000 to 1003, so their work differs.
                std::mt19937 Random(1000 + Child);
                std::map<int32_t, uint32_t> Mine;
                // A mismatch, Status 3, ends the rounds early.
                for (int Round = 0; Round < Rounds && Status == 0; ++Round) {
                    for (int n = 1 + Random() % 3; n > 0; --n) {
                        TSKNPage* Page = Manager.AddPage(0, ptTableRecord);
                        const uint32_t Seed = Random();
                        FillSeed(*Page, Seed);
                        Mine[Page->PageNo()] = Seed;
                        Manager.PutPage(Page);
                    }
                    // Removes a page only while the child keeps more than 4, on about one round in
                    // three.
                    if (Mine.size() > 4 && Random() % 3 == 0) {
                        auto It =
                            std::next(Mine.begin(), static_cast<long>(Random() % Mine.size()));
                        Manager.RemovePage(0, It->first);
                        Mine.erase(It);
                    }
                    if (!Mine.empty()) {
                        auto It =
                            std::next(Mine.begin(), static_cast<long>(Random() % Mine.size()));
                        TSKNPage* Page = Manager.GetPage(0, It->first, ptTableRecord, true);
                        // The page must still hold this child's last image; anything else means
                        // another process wrote over it.
                        if (!HasSeed(*Page, It->second)) Status = 3;
                        It->second = Random();
                        FillSeed(*Page, It->second);
                        Manager.PutPage(Page);
                    }
                    // Commits every round, so the allocations are shared with the other processes.
                    Manager.ApplyChanges(0);
                }
                // The list is written only when the rounds finish without an exception.
                std::ofstream Out(Name + ".child" + std::to_string(Child));
                for (const auto& [PageNo, Seed] : Mine) Out << PageNo << ' ' << Seed << '\n';
            } catch (const ESKNException& E) {
                fprintf(stderr, "child %d: %s\n", Child, E.Message().c_str());
                Status = 2;
            } catch (...) {
                Status = 4;
            }
            return Status;
        }));
    }
    // A child that failed ends the test; the others are then stopped by their helpers.
    for (auto& Process : Processes) ASSERT_EQ(Process->Wait(), 0);

    // emplace fails when a page number is already in the merged map, which means two children each
    // held the same page.
    std::map<int32_t, uint32_t> All;
    for (int Child = 0; Child < Children; ++Child) {
        std::ifstream In(Name + ".child" + std::to_string(Child));
        int32_t PageNo = 0;
        uint32_t Seed = 0;
        while (In >> PageNo >> Seed)
            ASSERT_TRUE(All.emplace(PageNo, Seed).second) << "page " << PageNo;
    }
    EXPECT_GT(All.size(), 4000u);
    std::set<int32_t> InUse;
    for (const auto& Entry : All) InUse.insert(Entry.first);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
    TOpenResult Result;
    auto Manager = Open(Name, false, &Result);
    // Every child closed cleanly, so the file must open without needing repair.
    EXPECT_FALSE(Result.RepairNeeded);
    for (const auto& [PageNo, Seed] : All) {
        TSKNPageHolder Page(*Manager, Manager->GetPage(0, PageNo, ptTableRecord, false));
        ASSERT_TRUE(HasSeed(*Page.Page(), Seed)) << "page " << PageNo;
    }
}
