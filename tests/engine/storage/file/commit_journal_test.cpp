// The commit journal and the commits it protects: the journal's bytes, a journal counting only
// when whole, and commits that fail or are killed at every one of their writes and flushes, at
// random points, while they are undone, and beside other connections: every time, the file
// opens as after the last commit or as after the new one, never in between.

#include "engine/storage/file/commit_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <set>

#include "child_process.h"
#include "commit_workload.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/crc32.h"
#include "engine/storage/file/taken_pages.h"
#include "hex.h"
#include "page_store_fixture.h"
#include "platform/os/os_file.h"

namespace {

TSKNJournalHeader SampleHeader(uint16_t PageSize, int32_t ImageCount) {
    TSKNJournalHeader Header;
    Header.PageSize = PageSize;
    Header.TotalPageCount = 12;
    Header.State = 0x01020304;
    Header.ImageCount = ImageCount;
    Header.Salt = 0x0A0B0C0D;
    for (size_t i = 0; i < Header.DBHeader.size(); ++i)
        Header.DBHeader[i] = static_cast<uint8_t>(0xA0 + i);
    return Header;
}

std::vector<uint8_t> SampleImage(uint16_t PageSize, uint8_t Seed) {
    std::vector<uint8_t> Image(PageSize);
    for (size_t i = 0; i < Image.size(); ++i) Image[i] = static_cast<uint8_t>(Seed + i * 3);
    return Image;
}

// The version a page of 4096 bytes carries in a file image whose first page starts at Base.
int32_t VersionInImage(const std::string& Bytes, int32_t PageNo, size_t Base = SKNFirstPageOffset) {
    return DecodeInt32(reinterpret_cast<const uint8_t*>(Bytes.data()) + Base +
                       size_t{4096} * static_cast<size_t>(PageNo) + PageHeaderStateOffset);
}

// Whether an undone file holds every byte of the committed one, except the versions of the
// pages put back, which must have moved on past the committed ones.
::testing::AssertionResult UndoneToCommitted(const std::string& Undone,
                                             const std::string& Committed,
                                             size_t Base = SKNFirstPageOffset) {
    if (Undone.size() != Committed.size())
        return ::testing::AssertionFailure()
               << Undone.size() << " bytes, " << Committed.size() << " committed";
    std::string A = Undone, B = Committed;
    for (int32_t PageNo = 0; Base + size_t{4096} * static_cast<size_t>(PageNo + 1) <= A.size();
         ++PageNo) {
        const int32_t Now = VersionInImage(A, PageNo, Base);
        const int32_t Then = VersionInImage(B, PageNo, Base);
        if (Now != Then && Now <= Then)
            return ::testing::AssertionFailure()
                   << "page " << PageNo << " went back to version " << Now << " from " << Then;
        const size_t At = Base + size_t{4096} * static_cast<size_t>(PageNo) + PageHeaderStateOffset;
        A.replace(At, 4, 4, '\0');
        B.replace(At, 4, 4, '\0');
    }
    if (A != B) return ::testing::AssertionFailure() << "bytes other than versions differ";
    return ::testing::AssertionSuccess();
}

class CommitJournalTest : public PageStoreTest {
protected:
    void SetUp() override {
        PageStoreTest::SetUp();
        Name = Dir.File("hotel.skn");
        Journal = Name + "-journal";
    }

    // A journal of 2 taken pages and the images of pages 3, 4 and 9 of 64-byte pages.
    void WriteSample(uint8_t Seed = 0) {
        TSKNCommitJournal Writer(Name);
        Writer.Create(SampleHeader(64, 3), {7, 11});
        for (int32_t PageNo : {3, 4, 9})
            Writer.AddImage(PageNo, SampleImage(64, static_cast<uint8_t>(PageNo + Seed)).data());
        Writer.Complete(true);
    }

    // A file whose catalogue names Base committed transactions of the workload.
    void PrepareFile(uint32_t Transactions = 6) {
        TCommitWorkload::CreateFile(Name);
        auto Manager = Open(Name);
        TCommitWorkload Workload(*Manager, 7);
        for (uint32_t i = 0; i < Transactions; ++i) {
            Workload.Prepare(3, 2, i % 2);
            Workload.Commit(false);
        }
        Base = Workload.Transaction();
        Template = ReadWholeFile(Name);
    }

    // Whether what the last writer left lets nothing leak: whenever the writer dies or fails,
    // the pages its transaction took come back (from the journal once the file is marked
    // mid-commit, from its record of taken pages before that).
    bool NothingCanLeak() { return true; }

    // A writer of another process dies in its commit of four changed pages once the journal
    // (head, images and the flush), the mark and the catalogue, first of the pages, are
    // written; the kill comes with the next page.
    void KillWriterAfterTheCatalogue() {
        TChildProcess Writer([&] {
            auto Manager = Open(Name, true);
            TCommitWorkload Workload(*Manager, 3);
            Workload.Prepare(0, 4, 0);
            OSInjectKill(TOSFileOperation::Write, 4, 1000);
            Workload.Commit(false);
        });
        ASSERT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
        ASSERT_EQ(FileHeader(Name).WriteChangesState, 1);
    }

    void RestoreTemplate() {
        WriteWholeFile(Name, Template);
        OSDeleteFile(Journal);
    }

    // Opens the file in a new process and checks it whole; answers its transaction. With
    // NothingLeaks, the maps must also hold exactly the pages the catalogue names.
    uint32_t TransactionInNewProcess(bool NothingLeaks = false) {
        uint32_t Found = 0;
        TChildProcess Checker([&](TChildProcess& Parent) {
            uint32_t Transaction = 0;
            EXPECT_TRUE(OpenedFileIsWhole(Name, Transaction));
            if (NothingLeaks) {
                auto Manager = Open(Name);
                TCommitCatalogue Catalogue = ReadCommitCatalogue(*Manager);
                std::set<int32_t> InUse{TCommitWorkload::CataloguePageNo};
                for (const auto& Item : Catalogue.Pages) InUse.insert(Item.first);
                // Nothing leaks: the pages an undone transaction took are free again.
                EXPECT_TRUE(MapsAreConsistent(Name, InUse));
            }
            Parent.Send(static_cast<char>(Transaction - Base));
        });
        const char Offset = Checker.Receive();
        EXPECT_EQ(Checker.Wait(), 0);
        Found = Base + static_cast<uint8_t>(Offset);
        return Found;
    }

    std::string Name;
    std::string Journal;
    std::string Template;
    uint32_t Base = 0;
};

}  // namespace

// The format -----------------------------------------------------------------------------------

TEST_F(CommitJournalTest, TheHeadIsWrittenFieldByField) {
    uint8_t Head[SKNJournalHeadSize];
    EncodeJournalHead(SampleHeader(4096, 5), 2, Head);
    EXPECT_EQ(Hex(Head, 36),
              "534b4e4a524e4c31"               // signature
              "01000000"                       // format version
              "0010"                           // page size
              "0000"                           // reserved
              "0c000000"                       // page count
              "04030201"                       // State
              "05000000"                       // images
              "02000000"                       // taken pages
              "0d0c0b0a");                     // salt
    EXPECT_EQ(Hex(Head + 36, 4), "a0a1a2a3");  // the database header follows as it was
    EXPECT_EQ(DecodeFixed32(Head + 112), ComputeCRC32(0, Head, 112));
    TSKNJournalHeader Decoded;
    int32_t Allocated = 0;
    ASSERT_TRUE(DecodeJournalHead(Head, Decoded, Allocated));
    EXPECT_EQ(Decoded.PageSize, 4096);
    EXPECT_EQ(Decoded.TotalPageCount, 12);
    EXPECT_EQ(Decoded.State, 0x01020304);
    EXPECT_EQ(Decoded.ImageCount, 5);
    EXPECT_EQ(Allocated, 2);
    EXPECT_EQ(Decoded.Salt, 0x0A0B0C0Du);
    EXPECT_EQ(Decoded.DBHeader, SampleHeader(4096, 5).DBHeader);
    EXPECT_EQ(JournalSize(4096, 5, 2), 116 + 8 + 4 + 5 * (4096 + 8));
}

TEST_F(CommitJournalTest, AJournalReadsBackAsWritten) {
    WriteSample();
    EXPECT_EQ(static_cast<int64_t>(ReadWholeFile(Journal).size()), JournalSize(64, 3, 2));
    TSKNCommitJournal Reader(Name);
    ASSERT_TRUE(Reader.Load(64));
    EXPECT_EQ(Reader.Header().State, 0x01020304);
    EXPECT_EQ(Reader.AllocatedPages(), (std::vector<int32_t>{7, 11}));
    std::vector<int32_t> Pages;
    Reader.ForEachImage([&](int32_t PageNo, const uint8_t* Image) {
        Pages.push_back(PageNo);
        EXPECT_EQ(std::vector<uint8_t>(Image, Image + 64),
                  SampleImage(64, static_cast<uint8_t>(PageNo)));
    });
    EXPECT_EQ(Pages, (std::vector<int32_t>{3, 4, 9}));
    EXPECT_FALSE(Reader.Load(128)) << "a journal of another page size is not this file's";
    EXPECT_TRUE(Reader.Remove());
    EXPECT_FALSE(OSFileExists(Journal));
    EXPECT_FALSE(Reader.Load(64));
    EXPECT_TRUE(Reader.Remove()) << "no journal is left either way";
}

TEST_F(CommitJournalTest, AJournalDamagedAnywhereOrCutShortIsNoJournal) {
    WriteSample();
    const std::string Whole = ReadWholeFile(Journal);
    TSKNCommitJournal Reader(Name);
    for (size_t i = 0; i < Whole.size(); ++i) {
        std::string Damaged = Whole;
        Damaged[i] = static_cast<char>(Damaged[i] ^ 0x10);
        WriteWholeFile(Journal, Damaged);
        ASSERT_FALSE(Reader.Load(64)) << "byte " << i;
    }
    const size_t RecordsAt = SKNJournalHeadSize + 2 * 4 + 4;
    for (const size_t Size :
         {size_t{0}, size_t{1}, size_t{SKNJournalHeadSize} - 1, size_t{SKNJournalHeadSize},
          RecordsAt, RecordsAt + 64, Whole.size() - 1}) {
        WriteWholeFile(Journal, Whole.substr(0, Size));
        ASSERT_FALSE(Reader.Load(64)) << "cut at " << Size;
    }
    // What an earlier, longer journal left behind this one does not count.
    WriteWholeFile(Journal, Whole + std::string(500, 'x'));
    EXPECT_TRUE(Reader.Load(64));
    // Nor do its records where this one's should be: each journal salts its checksums anew.
    WriteSample(1);
    const std::string Other = ReadWholeFile(Journal);
    WriteWholeFile(Journal, Other.substr(0, RecordsAt) + Whole.substr(RecordsAt));
    EXPECT_FALSE(Reader.Load(64));
    WriteWholeFile(Journal, Other);
    EXPECT_TRUE(Reader.Load(64));
    EXPECT_TRUE(Reader.Clear());
    EXPECT_EQ(ReadWholeFile(Journal).size(), Other.size()) << "cleared, not cut";
    EXPECT_TRUE(Reader.IsCleared());
    EXPECT_FALSE(Reader.Load(64)) << "a cleared journal is none";
}

TEST_F(CommitJournalTest, WritingRefusesWhatWouldNotReadBack) {
    TSKNCommitJournal Writer(Name);
    Writer.Create(SampleHeader(64, 2), {});
    const std::vector<uint8_t> Image = SampleImage(64, 1);
    Writer.AddImage(5, Image.data());
    EXPECT_EQ(CodeOf([&] { Writer.AddImage(5, Image.data()); }), ecJournalNotWritten)
        << "images go in ascending page order";
    EXPECT_EQ(CodeOf([&] { Writer.Complete(false); }), ecJournalNotWritten) << "one is missing";
    Writer.AddImage(6, Image.data());
    EXPECT_EQ(CodeOf([&] { Writer.AddImage(7, Image.data()); }), ecJournalNotWritten)
        << "one too many";
    Writer.Complete(false);
    EXPECT_TRUE(TSKNCommitJournal(Name).Load(64));

    // Each step is made once more after a failure: one that fails again is refused.
    OSInjectFault(TOSFileOperation::Open, EACCES, 2);
    EXPECT_EQ(CodeOf([&] { Writer.Create(SampleHeader(64, 0), {}); }), ecJournalNotWritten);
    Writer.Create(SampleHeader(64, 0), {});
    OSInjectFault(TOSFileOperation::Flush, EIO, 2);
    EXPECT_EQ(CodeOf([&] { Writer.Complete(true); }), ecJournalNotWritten);
    OSInjectFault(TOSFileOperation::Read, EIO, 2);
    EXPECT_EQ(CodeOf([&] { TSKNCommitJournal(Name).Load(64); }), ecJournalNotRead)
        << "a journal that is there but cannot be read is not taken for none";
}

// Commits that fail or die -----------------------------------------------------------------------

TEST_F(CommitJournalTest, ACommitLeavesNoJournalAndTheFileAsAWhole) {
    PrepareFile();
    auto Manager = Open(Name);
    TCommitWorkload Workload(*Manager, 3);
    Workload.Prepare(2, 3, 2);
    Workload.Commit(true);
    // Cleared while the file is open (a cleared journal is none), deleted when it closes.
    EXPECT_TRUE(TSKNCommitJournal(Name).IsCleared());
    EXPECT_FALSE(TSKNCommitJournal(Name).Load(4096));
    Manager.reset();
    EXPECT_FALSE(OSFileExists(Journal));
    EXPECT_EQ(TransactionInNewProcess(true), Base + 1);
}

// The Nth write of a commit fails, for every N: once (the file's own retry gets the same
// error), or from then on, so that the commit cannot even be undone in the process.
TEST_F(CommitJournalTest, ACommitFailingAtAnyWriteLeavesTheLastCommitOrTheNew) {
    PrepareFile();
    const struct {
        const char* Name;
        int Times;
        bool Durable;
    } Cases[] = {{"once", 2, false}, {"from then on, durably", 1 << 30, true}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        bool Failed = true;
        for (int Skip = 0; Failed; ++Skip) {
            SCOPED_TRACE(Skip);
            RestoreTemplate();
            bool Marked = false;
            {
                auto Manager = Open(Name);
                TCommitWorkload Workload(*Manager, 3);
                Workload.Prepare(2, 3, 2);
                OSInjectFault(TOSFileOperation::Write, EIO, Case.Times, Skip);
                Failed = CodeOf([&] { Workload.Commit(Case.Durable); }) != 0;
                OSClearFaults();
                Marked = Manager->RepairMarked();
                if (Failed && !Marked) {
                    // Failed before the file changed: the commit can be made again.
                    Workload.Commit(Case.Durable);
                } else if (Failed) {
                    EXPECT_EQ(CodeOf([&] { Manager->ApplyChanges(0); }), ecDatabaseNeedsReopen);
                    Manager->CancelChanges(0);
                }
            }
            const uint32_t Found = TransactionInNewProcess(NothingCanLeak());
            EXPECT_EQ(Found, Failed && Marked ? Base : Base + 1);
            ASSERT_FALSE(HasFailure());
            ASSERT_LT(Skip, 200);
        }
    }
}

// A fault that passes, at any file step of a durable commit that makes a new journal, costs no
// commit: each step of the journal is made once more after it, as each step of the database
// file is.
TEST_F(CommitJournalTest, AFaultThatPassesAtAnyStepOfACommitCostsNoCommit) {
    PrepareFile();
    const struct {
        TOSFileOperation Operation;
        const char* Name;
    } Steps[] = {{TOSFileOperation::Open, "open"},
                 {TOSFileOperation::Read, "read"},
                 {TOSFileOperation::Write, "write"},
                 {TOSFileOperation::Flush, "flush"},
                 {TOSFileOperation::FlushFolder, "flush the folder"}};
    for (const auto& [Operation, StepName] : Steps) {
        SCOPED_TRACE(StepName);
        // How many calls of the operation the commit makes.
        uint64_t Calls = 0;
        RestoreTemplate();
        {
            auto Manager = Open(Name);
            TCommitWorkload Workload(*Manager, 3);
            Workload.Prepare(2, 3, 2);
            const uint64_t Before = OSFileCallCount(Operation);
            Workload.Commit(true);
            Calls = OSFileCallCount(Operation) - Before;
        }
        EXPECT_GT(Calls, 0u);
        for (uint64_t Skip = 0; Skip < Calls; ++Skip) {
            SCOPED_TRACE(Skip);
            RestoreTemplate();
            {
                auto Manager = Open(Name);
                TCommitWorkload Workload(*Manager, 3);
                Workload.Prepare(2, 3, 2);
                OSInjectFault(Operation, EIO, 1, static_cast<int>(Skip));
                EXPECT_EQ(CodeOf([&] { Workload.Commit(true); }), 0);
                OSClearFaults();
            }
            EXPECT_EQ(TransactionInNewProcess(true), Base + 1);
            ASSERT_FALSE(HasFailure());
        }
    }
}

// A writer killed at its Nth write, for every N: before the write, or with half of it done.
// Every kill before the committed header is written whole leaves the last commit, every one
// after it the new one.
TEST_F(CommitJournalTest, ACommitKilledAtAnyWriteLeavesTheLastCommitOrTheNew) {
    PrepareFile();
    for (const int64_t Partial : {int64_t{0}, int64_t{2048}}) {
        SCOPED_TRACE(Partial);
        int FirstNew = -1;
        bool Completed = false;
        int Skip = 0;
        for (; !Completed; ++Skip) {
            SCOPED_TRACE(Skip);
            RestoreTemplate();
            TChildProcess Writer([&](TChildProcess& Parent) {
                auto Manager = Open(Name);
                TCommitWorkload Workload(*Manager, 3);
                Workload.Prepare(2, 3, 2);
                OSInjectKill(TOSFileOperation::Write, Skip, Partial);
                Workload.Commit(true);
                Parent.Send('c');
            });
            Completed = Writer.Receive() == 'c';
            Writer.Wait();
            const uint32_t Found = TransactionInNewProcess(NothingCanLeak());
            if (Found != Base) {
                EXPECT_EQ(Found, Base + 1);
                if (FirstNew < 0) FirstNew = Skip;
            } else {
                EXPECT_LT(FirstNew, 0) << "the last commit again after the new one";
            }
            ASSERT_FALSE(HasFailure());
            ASSERT_LT(Skip, 200);
        }
        // The kills after the committed header: at the journal's clearing, and with a partial
        // write, at the committed header itself.
        EXPECT_EQ(Skip - 1 - FirstNew, Partial == 0 ? 1 : 2);
        EXPECT_GT(Skip, 10) << "the journal, the mark, the releases, the pages, the header";
    }
}

// Which of the steps of a durable commit is on the disk when each flush begins.
TEST_F(CommitJournalTest, ADurableCommitFlushesAfterTheMidCommitMarkAndBeforeTheCommittedOne) {
    PrepareFile();
    // The journal is whole at every flush: it goes only after the last one.
    struct TSeen {
        uint8_t WriteChangesState;
        bool PagesWritten;
        bool Committed;
    };
    const TSeen Expected[] = {
        {2, false, false},  // the journal flushed before the file is marked
        {1, false, false},  // the mark flushed before any page is written
        {1, true, false},   // the pages flushed before the committed mark is written
        {2, true, true},    // the committed mark flushed before the journal goes
    };
    const TSKNDBHeader Before = FileHeader(Name);
    for (int Flush = 0; Flush < 4; ++Flush) {
        SCOPED_TRACE(Flush);
        RestoreTemplate();
        TChildProcess Writer([&] {
            auto Manager = Open(Name);
            TCommitWorkload Workload(*Manager, 3);
            Workload.Prepare(0, 3, 0);
            OSInjectKill(TOSFileOperation::Flush, Flush);
            Workload.Commit(true);
        });
        EXPECT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
        const TSKNDBHeader After = FileHeader(Name);
        EXPECT_EQ(After.WriteChangesState, Expected[Flush].WriteChangesState);
        EXPECT_EQ(After.State, Before.State + (Expected[Flush].Committed ? 1 : 0));
        TSKNCommitJournal Left(Name);
        EXPECT_TRUE(Left.Load(4096));
        EXPECT_EQ(Left.Header().State, Before.State);
        const bool PagesWritten = Expected[Flush].PagesWritten;
        auto Peek = std::make_unique<TSKNDiskPageManager>(&Options);
        bool ReadOnly = true, Repair = false, MultiUser = false;
        // Read-only: a peek that undoes nothing.
        Peek->OpenDatabase(Name, {}, ReadOnly, Repair, false, MultiUser);
        const TCommitCatalogue Catalogue = ReadCommitCatalogue(*Peek);
        EXPECT_EQ(Catalogue.Transaction, PagesWritten ? Base + 1 : Base);
        Peek.reset();
        EXPECT_EQ(TransactionInNewProcess(), Expected[Flush].Committed ? Base + 1 : Base);
    }
    // Without durability nothing is flushed.
    RestoreTemplate();
    OSInjectFault(TOSFileOperation::Flush, EIO, 1 << 30);
    OSInjectFault(TOSFileOperation::FlushFolder, EIO, 1 << 30);
    auto Manager = Open(Name);
    TCommitWorkload Workload(*Manager, 3);
    Workload.Prepare(1, 1, 1);
    Workload.Commit(false);
}

TEST_F(CommitJournalTest, UndoingIsKilledAtAnyWriteAndStartsOverAtTheNextOpen) {
    PrepareFile();
    // A commit that died after its mid-commit mark and two of its pages.
    {
        TChildProcess Writer([&] {
            auto Manager = Open(Name);
            TCommitWorkload Workload(*Manager, 3);
            Workload.Prepare(2, 3, 2);
            OSInjectKill(TOSFileOperation::Write, 4, 1000);
            Workload.Commit(false);
        });
        ASSERT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
    }
    ASSERT_EQ(FileHeader(Name).WriteChangesState, 1);
    const std::string Dead = ReadWholeFile(Name);
    const std::string DeadJournal = ReadWholeFile(Journal);
    bool Completed = false;
    for (int Skip = 0; !Completed; ++Skip) {
        SCOPED_TRACE(Skip);
        WriteWholeFile(Name, Dead);
        WriteWholeFile(Journal, DeadJournal);
        TChildProcess Opener([&](TChildProcess& Parent) {
            OSInjectKill(TOSFileOperation::Write, Skip, 1000);
            Open(Name);
            Parent.Send('o');
        });
        Completed = Opener.Receive() == 'o';
        Opener.Wait();
        EXPECT_EQ(TransactionInNewProcess(true), Base);
        ASSERT_FALSE(HasFailure());
        ASSERT_LT(Skip, 200);
    }
}

TEST_F(CommitJournalTest, KilledAtRandomPoints) { RunCommitKillRounds(Name, 30, 19); }

// A power loss at any point of durable commits, with the disk keeping any choice of what was
// not flushed: the file opens with every durable commit, nothing beside it, and goes on.
TEST_F(CommitJournalTest, APowerLossAtAnyPointKeepsEveryDurableCommit) {
    EXPECT_EQ(RunCommitPowerLossImages(Dir.Path(), 12, 90, 29).Failed(), 0);
}

// What is not a journal of the interrupted commit --------------------------------------------

TEST_F(CommitJournalTest, WithoutItsOwnJournalAnInterruptedCommitNeedsRepairAsBefore) {
    PrepareFile();
    const std::string Stale = [&] {
        WriteSample();  // of another page size
        return ReadWholeFile(Journal);
    }();
    ChangeFileHeader(Name, [](TSKNDBHeader& H) { H.WriteChangesState = 1; });
    const std::string Marked = ReadWholeFile(Name);
    for (const bool WithJournal : {false, true}) {
        SCOPED_TRACE(WithJournal);
        WriteWholeFile(Name, Marked);
        OSDeleteFile(Journal);
        if (WithJournal) WriteWholeFile(Journal, Stale);
        TOpenResult Result;
        Open(Name, false, &Result);
        EXPECT_TRUE(Result.RepairNeeded);
        EXPECT_EQ(FileHeader(Name).WriteChangesState, 1);
        EXPECT_EQ(OSFileExists(Journal), WithJournal) << "a journal it cannot use is kept";
    }
    // A journal of an earlier commit of this very file names another State.
    auto Manager = Open(Name);
    TCommitWorkload Workload(*Manager, 3);
    Workload.Prepare(0, 2, 0);
    OSInjectFault(TOSFileOperation::Delete, EIO, 2);  // the journal stays behind
    Workload.Commit(false);
    Manager.reset();
    ASSERT_TRUE(OSFileExists(Journal));
    ChangeFileHeader(Name, [](TSKNDBHeader& H) { H.WriteChangesState = 1; });
    TOpenResult Result;
    Open(Name, false, &Result);
    EXPECT_TRUE(Result.RepairNeeded);
    EXPECT_EQ(FileHeader(Name).WriteChangesState, 1);
}

TEST_F(CommitJournalTest, AStaleJournalBesideACommittedFileIsDeletedAtOpen) {
    PrepareFile();
    WriteSample();
    TOpenResult Result;
    Open(Name, false, &Result);
    EXPECT_FALSE(Result.RepairNeeded);
    EXPECT_FALSE(OSFileExists(Journal));
}

TEST_F(CommitJournalTest, AReadOnlyOpenLeavesAnInterruptedCommitToAWriter) {
    PrepareFile();
    {
        TChildProcess Writer([&] {
            auto Manager = Open(Name);
            TCommitWorkload Workload(*Manager, 3);
            Workload.Prepare(2, 3, 2);
            OSInjectKill(TOSFileOperation::Write, 4);
            Workload.Commit(false);
        });
        ASSERT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
    }
    const std::string Dead = ReadWholeFile(Name);
    {
        auto Reader = std::make_unique<TSKNDiskPageManager>(&Options);
        bool ReadOnly = true, Repair = false, MultiUser = false;
        Reader->OpenDatabase(Name, {}, ReadOnly, Repair, false, MultiUser);
        EXPECT_TRUE(Repair);
    }
    EXPECT_EQ(ReadWholeFile(Name), Dead);
    EXPECT_TRUE(OSFileExists(Journal));
    EXPECT_EQ(TransactionInNewProcess(true), Base);
}

// Other connections ------------------------------------------------------------------------------

TEST_F(CommitJournalTest, ACommitInProgressIsNeverUndoneByAnotherOpener) {
    PrepareFile();
    // A commit that died with its mark set, then a process that holds the header lock as a
    // committing one does.
    {
        TChildProcess Writer([&] {
            auto Manager = Open(Name);
            TCommitWorkload Workload(*Manager, 3);
            Workload.Prepare(2, 3, 2);
            OSInjectKill(TOSFileOperation::Write, 5);
            Workload.Commit(false);
        });
        ASSERT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
    }
    const std::string Dead = ReadWholeFile(Name);
    TChildProcess Holder([&](TChildProcess& Parent) {
        TSKNDatabaseFile File;
        File.OpenFile(Name, amReadWrite, smShareDenyNone);
        Parent.Send(File.LockByte(356 + 4, 1) ? 'L' : 'F');
        Parent.Receive();
    });
    ASSERT_EQ(Holder.Receive(), 'L');
    EXPECT_EQ(CodeOf([&] { Open(Name, true); }), ecDatabaseLockedForOpen);
    EXPECT_EQ(ReadWholeFile(Name), Dead);
    EXPECT_TRUE(OSFileExists(Journal));
    Holder.Send('q');
    EXPECT_EQ(Holder.Wait(), 0);
    TOpenResult Result;
    auto Manager = Open(Name, true, &Result);
    EXPECT_FALSE(Result.RepairNeeded);
    EXPECT_FALSE(OSFileExists(Journal));
    TCommitCatalogue Catalogue;
    EXPECT_TRUE(CommittedPagesAreWhole(*Manager, Catalogue));
    EXPECT_EQ(Catalogue.Transaction, Base);
}

// A connection open before another process died in its commit finds the commit at its own
// next commit or allocation, under the header lock: it undoes it and goes on committing (it
// read nothing of the dead commit: a reader settles the commit before it reads, below).
TEST_F(CommitJournalTest, AConnectionFindingACommitThatDiedUndoesItAndGoesOn) {
    PrepareFile();
    for (const bool ByCommit : {true, false}) {
        SCOPED_TRACE(ByCommit ? "at its commit" : "at its allocation");
        RestoreTemplate();
        auto Survivor = Open(Name, true);
        {
            TSKNPage* Page =
                Survivor->GetPage(0, TCommitWorkload::CataloguePageNo, ptTableRecord, true);
            Survivor->PutPage(Page);
        }
        TChildProcess Writer([&] {
            auto Manager = Open(Name, true);
            TCommitWorkload Workload(*Manager, 3);
            Workload.Prepare(2, 3, 2);
            OSInjectKill(TOSFileOperation::Write, 5, 1000);
            Workload.Commit(false);
        });
        ASSERT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
        ASSERT_EQ(FileHeader(Name).WriteChangesState, 1);
        if (ByCommit) {
            TSKNPage* Page =
                Survivor->GetPage(0, TCommitWorkload::CataloguePageNo, ptTableRecord, true);
            Page->SetIsDirty(true);
            Survivor->PutPage(Page);
        } else {
            AddFilledPage(*Survivor, 0, 5);
        }
        EXPECT_EQ(CodeOf([&] { Survivor->ApplyChanges(0); }), 0);
        EXPECT_FALSE(Survivor->RepairMarked());
        EXPECT_EQ(FileHeader(Name).WriteChangesState, 2);
        // Its own commit's journal is kept cleared while the file is open.
        EXPECT_TRUE(TSKNCommitJournal(Name).IsCleared());
        // And the next commit too.
        TCommitWorkload Workload(*Survivor, 11);
        Workload.Prepare(1, 1, 0);
        EXPECT_EQ(CodeOf([&] { Workload.Commit(false); }), 0);
        Survivor.reset();
        EXPECT_EQ(TransactionInNewProcess(), Base + 1);
    }
}

// A reader of another process settles a commit that died before it reads anything: a live
// commit is waited out, a dead one undone. Each page comes back with a version past the one the
// dead commit wrote, so a copy of the dead commit's image is never taken for the page, and the
// next write of the page issues a version no image of it had.
TEST_F(CommitJournalTest, AReaderUndoesACommitThatDiedAndNoVersionRepeats) {
    PrepareFile();
    const int32_t Catalogue = TCommitWorkload::CataloguePageNo;
    const int32_t Committed = VersionInImage(Template, Catalogue);
    auto Survivor = Open(Name, true);
    KillWriterAfterTheCatalogue();
    ASSERT_FALSE(HasFatalFailure());
    const int32_t Dead = VersionInImage(ReadWholeFile(Name), Catalogue);
    ASSERT_NE(Dead, Committed) << "the dead commit wrote the catalogue";

    Survivor->SettleInterruptedCommit();
    EXPECT_EQ(FileHeader(Name).WriteChangesState, 2);
    EXPECT_FALSE(OSFileExists(Journal));
    EXPECT_FALSE(Survivor->RepairMarked());
    const int32_t Restored = VersionInImage(ReadWholeFile(Name), Catalogue);
    EXPECT_GT(Restored, Dead);
    TCommitCatalogue Found;
    EXPECT_TRUE(CommittedPagesAreWhole(*Survivor, Found));
    EXPECT_EQ(Found.Transaction, Base);

    // The survivor's next commit writes the catalogue with a version never seen before.
    TCommitWorkload Workload(*Survivor, 5);
    Workload.Prepare(1, 1, 0);
    Workload.Commit(false);
    const int32_t Next = VersionInImage(ReadWholeFile(Name), Catalogue);
    EXPECT_NE(Next, Dead);
    EXPECT_NE(Next, Committed);
    EXPECT_GT(Next, Restored);
    Survivor.reset();
    EXPECT_EQ(TransactionInNewProcess(), Base + 1);

    // Without a mark, settling reads the header and nothing else.
    auto Reader = Open(Name, true);
    const uint64_t Writes = OSFileCallCount(TOSFileOperation::Write);
    const uint64_t Reads = OSFileCallCount(TOSFileOperation::Read);
    Reader->SettleInterruptedCommit();
    EXPECT_EQ(OSFileCallCount(TOSFileOperation::Write), Writes);
    EXPECT_EQ(OSFileCallCount(TOSFileOperation::Read), Reads + 1);
}

// Pages the killed transaction took go back to the free space with the undo, and so do pages
// it gave back in the same commit.
TEST_F(CommitJournalTest, PagesOfAKilledTransactionAreFreeAgainAfterTheUndo) {
    PrepareFile();
    const TSKNDBHeader Before = FileHeader(Name);
    TChildProcess Writer([&] {
        auto Manager = Open(Name);
        TCommitWorkload Workload(*Manager, 3);
        // Enough new pages to grow the file.
        Workload.Prepare(40, 0, 3);
        OSInjectKill(TOSFileOperation::Write, 12, 1000);
        Workload.Commit(false);
    });
    ASSERT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
    ASSERT_GT(FileHeader(Name).TotalPageCount, Before.TotalPageCount);
    EXPECT_EQ(TransactionInNewProcess(true), Base);
}

// A process killed with a transaction open, before its commit, leaks none of the pages the
// transaction took: the next opener gives them back. So does a connection killed with nothing
// taken, and one whose transaction gave back or committed what it took.
TEST_F(CommitJournalTest, PagesOfATransactionKilledBeforeItsCommitAreFreeAgain) {
    PrepareFile();
    const struct {
        const char* Name;
        int Adds;
        bool Cancelled;
        bool Committed;
    } Cases[] = {{"open", 40, false, false},
                 {"nothing taken", 0, false, false},
                 {"rolled back", 25, true, false},
                 {"committed, then another open", 30, false, true}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        RestoreTemplate();
        const int32_t TotalBefore = FileHeader(Name).TotalPageCount;
        TChildProcess Writer([&] {
            auto Manager = Open(Name, true);
            TCommitWorkload Workload(*Manager, 3);
            Workload.Prepare(Case.Adds, 2, 1);
            if (Case.Cancelled) Manager->CancelChanges(0);
            if (Case.Committed) {
                Workload.Commit(false);
                Workload.Prepare(Case.Adds, 1, 0);
            }
            raise(SIGKILL);
        });
        ASSERT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
        if (Case.Adds >= 40) {
            ASSERT_GT(FileHeader(Name).TotalPageCount, TotalBefore);
        }
        EXPECT_EQ(TransactionInNewProcess(true), Base + (Case.Committed ? 1 : 0));
        EXPECT_TRUE(OSOwnFilesStartingWith(Name + "-taken-").empty()) << "nothing left beside";
        ASSERT_FALSE(HasFailure());
    }
}

// A kill at any write while a transaction takes pages (the file growing too) leaks none of
// them: the record names each page before the maps hand it out.
TEST_F(CommitJournalTest, AKillAtAnyWriteWhileTakingPagesLeaksNone) {
    PrepareFile();
    uint64_t Writes = 0;
    {
        auto Manager = Open(Name, true);
        TCommitWorkload Workload(*Manager, 3);
        const uint64_t Before = OSFileCallCount(TOSFileOperation::Write);
        Workload.Prepare(24, 0, 0);
        Writes = OSFileCallCount(TOSFileOperation::Write) - Before;
    }
    ASSERT_GT(Writes, 48u);
    for (int Skip = 0; Skip < static_cast<int>(Writes); ++Skip) {
        SCOPED_TRACE(::testing::Message() << "killed at write " << Skip << " of " << Writes);
        RestoreTemplate();
        TChildProcess Writer([&] {
            auto Manager = Open(Name, true);
            TCommitWorkload Workload(*Manager, 3);
            OSInjectKill(TOSFileOperation::Write, Skip);
            Workload.Prepare(24, 0, 0);
        });
        ASSERT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
        TChildProcess Checker([&] {
            auto Manager = Open(Name);
            std::set<int32_t> InUse{TCommitWorkload::CataloguePageNo};
            for (const auto& Item : ReadCommitCatalogue(*Manager).Pages) InUse.insert(Item.first);
            TSKNDatabaseFreeSpaceManager& Maps = *Manager->FreeSpaceManager();
            for (int32_t PageNo = 0; PageNo < Maps.TotalPageCount(); ++PageNo)
                EXPECT_TRUE(Maps.IsMapPage(PageNo) || !Maps.GetPageUsageFromPFS(PageNo) ||
                            InUse.count(PageNo) != 0)
                    << "page " << PageNo << " is in use and nothing names it";
        });
        EXPECT_EQ(Checker.Wait(), 0);
        ASSERT_FALSE(HasFailure());
    }
}

// A dead connection's record may name a page it never got (it died between its record and the
// maps): a live connection that has taken that page since keeps it when the record goes.
TEST_F(CommitJournalTest, ADeadRecordGivesBackNoPageALiveConnectionHasTaken) {
    PrepareFile();
    auto Live = Open(Name, true);
    TCommitWorkload Workload(*Live, 3);
    Workload.Prepare(10, 0, 0);
    const std::vector<std::string> Records = OSOwnFilesStartingWith(Name + "-taken-");
    ASSERT_EQ(Records.size(), 1u);
    // The same entries in a record nobody holds.
    WriteWholeFile(Name + "-taken-00DEAD", ReadWholeFile(Records[0]));
    TChildProcess Opener([&] { Open(Name, true); });
    EXPECT_EQ(Opener.Wait(), 0);
    EXPECT_FALSE(OSFileExists(Name + "-taken-00DEAD"));
    Workload.Commit(false);
    Live.reset();
    EXPECT_EQ(TransactionInNewProcess(true), Base + 1);
}

// A power loss may keep a page's taking in the maps and lose the record that names who took it:
// the page then belongs to nothing. The writer's first change marked the file, so whoever opens
// it next gives back every page in use that holds no page and no live connection has taken,
// while the live connection's own taken pages stay its own and its commit is whole.
TEST_F(CommitJournalTest, AnOpenerOfAnUncleanFileGivesBackPagesOfNothingAndNoneALiveOneHolds) {
    PrepareFile();
    auto Live = Open(Name, true);
    TCommitWorkload LiveWork(*Live, 11);
    LiveWork.Prepare(5, 1, 0);
    const std::vector<std::string> LiveRecord = OSOwnFilesStartingWith(Name + "-taken-");
    ASSERT_EQ(LiveRecord.size(), 1u);
    TChildProcess Writer([&] {
        auto Manager = Open(Name, true);
        TCommitWorkload Workload(*Manager, 3);
        Workload.Prepare(6, 0, 0);
        // What the power loss lost.
        for (const std::string& Record : OSOwnFilesStartingWith(Name + "-taken-"))
            if (Record != LiveRecord[0]) OSDeleteFile(Record);
        raise(SIGKILL);
    });
    ASSERT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
    EXPECT_EQ(FileHeader(Name).Reserved[SKNChangesUnderWayByte], SKNChangesUnderWayMark);

    const int64_t GivenBack = SKNUnownedPagesGivenBack();
    auto Opener = Open(Name, true);
    EXPECT_EQ(SKNUnownedPagesGivenBack() - GivenBack, 6);
    LiveWork.Commit(false);
    TCommitCatalogue Found;
    EXPECT_TRUE(CommittedPagesAreWhole(*Opener, Found));
    EXPECT_EQ(Found.Transaction, Base + 1);
    Opener.reset();
    Live.reset();
    EXPECT_EQ(FileHeader(Name).Reserved[SKNChangesUnderWayByte], 0);
    EXPECT_EQ(TransactionInNewProcess(true), Base + 1);
}

// The mark is on the disk before the first change of a writer, stays while any writer that
// changed the file is live, and goes with the clean close of the last one; a file that was
// closed cleanly costs its next opener no search.
TEST_F(CommitJournalTest, TheLastWriterToCloseCleanlyClearsTheMarkOfChangesUnderWay) {
    PrepareFile();
    const auto Marked = [&] {
        return FileHeader(Name).Reserved[SKNChangesUnderWayByte] == SKNChangesUnderWayMark;
    };
    EXPECT_FALSE(Marked());
    auto First = Open(Name, true);
    auto Second = Open(Name, true);
    EXPECT_FALSE(Marked());
    TCommitWorkload FirstWork(*First, 3);
    FirstWork.Prepare(2, 0, 0);
    EXPECT_TRUE(Marked());
    FirstWork.Commit(true);
    TCommitWorkload SecondWork(*Second, 5);
    SecondWork.Prepare(2, 0, 0);
    SecondWork.Commit(true);
    First.reset();
    EXPECT_TRUE(Marked());
    Second.reset();
    EXPECT_FALSE(Marked());
    // The search reads each page in use; the open of a clean file reads none of them.
    const auto ReadsOfAnOpen = [&] {
        const uint64_t Reads = OSFileCallCount(TOSFileOperation::Read);
        Open(Name, true).reset();
        return OSFileCallCount(TOSFileOperation::Read) - Reads;
    };
    const uint64_t Clean = ReadsOfAnOpen();
    ChangeFileHeader(Name, [](TSKNDBHeader& Header) {
        Header.Reserved[SKNChangesUnderWayByte] = SKNChangesUnderWayMark;
    });
    const int64_t GivenBack = SKNUnownedPagesGivenBack();
    const uint64_t Searched = ReadsOfAnOpen();
    EXPECT_EQ(SKNUnownedPagesGivenBack(), GivenBack);
    const size_t InUse = ReadCommitCatalogue(*Open(Name)).Pages.size() + 1;
    EXPECT_GE(Searched, Clean + InUse) << "a page in use not read";
    EXPECT_FALSE(Marked());
    EXPECT_EQ(TransactionInNewProcess(true), Base + 2);
}

// A record whose head never reached the disk (a power loss kept its entries and not the head)
// still gives back what it names and goes.
TEST_F(CommitJournalTest, ARecordOfTakenPagesWithoutItsHeadIsGivenBackAndGoes) {
    PrepareFile();
    TChildProcess Writer([&] {
        auto Manager = Open(Name, true);
        TCommitWorkload Workload(*Manager, 3);
        Workload.Prepare(30, 0, 0);
        raise(SIGKILL);
    });
    ASSERT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
    const std::vector<std::string> Records = OSOwnFilesStartingWith(Name + "-taken-");
    ASSERT_EQ(Records.size(), 1u);
    std::string Record = ReadWholeFile(Records[0]);
    ASSERT_GT(Record.size(), size_t{SKNTakenPagesHeadSize});
    Record.replace(0, SKNTakenPagesHeadSize, SKNTakenPagesHeadSize, '\0');
    WriteWholeFile(Records[0], Record);
    EXPECT_EQ(TransactionInNewProcess(true), Base);
    EXPECT_TRUE(OSOwnFilesStartingWith(Name + "-taken-").empty());
}

// A page in use whose bit in the maps reads free is damage: the allocation that finds it says
// so, and never hands the page out to be written over.
TEST_F(CommitJournalTest, APageInUseThatTheMapsCallFreeIsNamedAsDamage) {
    PrepareFile();
    auto Manager = Open(Name);
    const int32_t Victim = ReadCommitCatalogue(*Manager).Pages.begin()->first;
    // Every page the maps call free is handed out first, so only the damaged one is left.
    std::vector<int32_t> Taken;
    Manager->FreeSpaceManager()->FreePage(Victim);
    std::string Message;
    int32_t Code = 0;
    for (int i = 0; i < 1000 && Code == 0; ++i)
        Code = CodeOf(
            [&] {
                TSKNPageHolder Page(*Manager, Manager->AddPage(0, ptTableRecord));
                Taken.push_back(Page->PageNo());
            },
            &Message);
    EXPECT_EQ(Code, ecPageAlreadyUsed);
    EXPECT_NE(Message.find("damaged"), std::string::npos) << Message;
    EXPECT_EQ(std::count(Taken.begin(), Taken.end(), Victim), 0);
}

// A survivor that reads a page at the page store alone, with no table lock that settles first,
// never reads the image of a commit that died: the read undoes the commit first, so what the
// survivor builds on it and commits is whole.
TEST_F(CommitJournalTest, APageReadAfterACommitDiedIsTheCommittedOne) {
    PrepareFile();
    auto Survivor = Open(Name, true);
    KillWriterAfterTheCatalogue();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(VersionInImage(ReadWholeFile(Name), TCommitWorkload::CataloguePageNo),
              VersionInImage(Template, TCommitWorkload::CataloguePageNo))
        << "the dead commit wrote the catalogue";
    TCommitWorkload Workload(*Survivor, 5);
    EXPECT_EQ(Workload.Transaction(), Base);
    Workload.Prepare(3, 2, 1);
    Workload.Commit(false);
    Survivor.reset();
    EXPECT_EQ(TransactionInNewProcess(true), Base + 1);
}

// In multi-user mode a cached page is checked by its version alone, one read and no look at the
// header; once a commit that died wrote the page, the version no longer stands and the page is
// read again, which undoes that commit first: the image is the committed one.
TEST_F(CommitJournalTest, ACachedPageIsCheckedByItsVersionAloneAndNeverTakenFromACommitThatDied) {
    PrepareFile();
    auto Survivor = Open(Name, true);
    const int32_t Catalogue = TCommitWorkload::CataloguePageNo;
    const auto ReadCatalogue = [&] {
        TSKNPageHolder Page(*Survivor, Survivor->GetPage(0, Catalogue, ptTableRecord, true));
        return DecodeFixed32(Page->PageData());
    };
    EXPECT_EQ(ReadCatalogue(), Base);
    const uint64_t Reads = OSFileCallCount(TOSFileOperation::Read);
    EXPECT_EQ(ReadCatalogue(), Base);
    EXPECT_EQ(OSFileCallCount(TOSFileOperation::Read), Reads + 1);

    KillWriterAfterTheCatalogue();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(VersionInImage(ReadWholeFile(Name), Catalogue), VersionInImage(Template, Catalogue))
        << "the dead commit wrote the catalogue";
    EXPECT_EQ(ReadCatalogue(), Base);
    EXPECT_EQ(FileHeader(Name).WriteChangesState, 2);
    TCommitCatalogue Found;
    EXPECT_TRUE(CommittedPagesAreWhole(*Survivor, Found));
    EXPECT_EQ(Found.Transaction, Base);
}

// A survivor that undoes a commit that died gives back, in the same step, what every dead
// connection's transactions took: nothing leaks while the file stays open elsewhere.
TEST_F(CommitJournalTest, ASurvivorUndoingADeadCommitGivesBackWhatDeadTransactionsTook) {
    PrepareFile();
    auto Survivor = Open(Name, true);
    TChildProcess Idle([&] {
        auto Manager = Open(Name, true);
        TCommitWorkload Workload(*Manager, 5);
        Workload.Prepare(30, 0, 0);
        raise(SIGKILL);
    });
    ASSERT_EQ(Idle.Wait(), TChildProcess::NoExitStatus);
    TChildProcess Writer([&] {
        auto Manager = Open(Name, true);
        TCommitWorkload Workload(*Manager, 3);
        Workload.Prepare(20, 3, 2);
        OSInjectKill(TOSFileOperation::Write, 6, 1000);
        Workload.Commit(false);
    });
    ASSERT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
    ASSERT_EQ(FileHeader(Name).WriteChangesState, 1);
    Survivor->SettleInterruptedCommit();
    EXPECT_TRUE(OSOwnFilesStartingWith(Name + "-taken-").empty());
    std::set<int32_t> InUse{TCommitWorkload::CataloguePageNo};
    for (const auto& Item : ReadCommitCatalogue(*Survivor).Pages) InUse.insert(Item.first);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
    // A live connection's pages are its own: they stay taken.
    TCommitWorkload Workload(*Survivor, 9);
    Workload.Prepare(10, 0, 0);
    TChildProcess Opener([&] { Open(Name, true); });
    EXPECT_EQ(Opener.Wait(), 0);
    Workload.Commit(false);
    Survivor.reset();
    EXPECT_EQ(TransactionInNewProcess(true), Base + 1);
}

TEST_F(CommitJournalTest, AnEncryptedFileIsUndoneToItsEncryptedImages) {
    TSKNPassword Password;
    Password.Password = "front desk";
    {
        auto Manager = std::make_unique<TSKNDiskPageManager>(&Options);
        Manager->CreateAndOpenDatabase(Name, Password, 4096, 8);
        AddFilledPage(*Manager, 0, 1);
        AddFilledPage(*Manager, 0, 2);
        Manager->ApplyChanges(0);
    }
    const std::string Committed = ReadWholeFile(Name);
    TChildProcess Writer([&] {
        auto Manager = Open(Name, false, nullptr, Password);
        for (int32_t PageNo : {2, 3}) {
            TSKNPage* Page = Manager->GetPage(0, PageNo, ptTableRecord, false);
            Fill(*Page, 9);
            Manager->PutPage(Page);
        }
        OSInjectKill(TOSFileOperation::Write, 3, 1000);
        Manager->ApplyChanges(0);
    });
    ASSERT_EQ(Writer.Wait(), TChildProcess::NoExitStatus);
    ASSERT_NE(ReadWholeFile(Name), Committed);
    TOpenResult Result;
    auto Manager = Open(Name, false, &Result, Password);
    EXPECT_FALSE(Result.RepairNeeded);
    EXPECT_TRUE(PageHasFill(*Manager, 2, 1));
    EXPECT_TRUE(PageHasFill(*Manager, 3, 2));
    Manager.reset();
    EXPECT_TRUE(UndoneToCommitted(ReadWholeFile(Name), Committed))
        << "every byte as it was, but the versions";
}

// A file with other data in front of its header is undone where its pages are, and the data
// in front is never touched.
TEST_F(CommitJournalTest, AFileBehindOtherDataIsUndoneInPlace) {
    const std::string Plain = Dir.File("plain.skn");
    {
        auto Manager = Create(Plain);
        AddFilledPage(*Manager, 0, 1);
        AddFilledPage(*Manager, 0, 2);
        Manager->ApplyChanges(0);
    }
    const std::string Before = std::string(20000, 'x') + ReadWholeFile(Plain);
    WriteWholeFile(Name, Before);
    {
        auto Manager = Open(Name);
        for (int32_t PageNo : {2, 3}) {
            TSKNPage* Page = Manager->GetPage(0, PageNo, ptTableRecord, false);
            Fill(*Page, 9);
            Manager->PutPage(Page);
        }
        // The journal, the mark and page 2 are written; page 3's write fails, and every one
        // after it, so the undo in the process fails too.
        OSInjectFault(TOSFileOperation::Write, EIO, 1 << 30, 3);
        EXPECT_EQ(CodeOf([&] { Manager->ApplyChanges(0); }), ecPageNotWritten);
        OSClearFaults();
        Manager->CancelChanges(0);
    }
    ASSERT_EQ(FileHeader(Name, 20000).WriteChangesState, 1);
    TOpenResult Result;
    Open(Name, false, &Result);
    EXPECT_FALSE(Result.RepairNeeded);
    const std::string After = ReadWholeFile(Name);
    EXPECT_EQ(After.substr(0, 20000), Before.substr(0, 20000)) << "the data in front untouched";
    EXPECT_TRUE(UndoneToCommitted(After, Before, 20000 + SKNFirstPageOffset));
}
