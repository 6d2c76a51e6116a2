// A transaction's changed pages beyond the memory allowed them: they wait in the private side
// file, read back as the transaction left them, commit and roll back exactly as pages kept in
// memory do, stay invisible to everybody else, and a side file that cannot be made, written or
// read back fails clearly without losing anything.

#include "engine/storage/file/page_spill_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/codecs/spill_seal.h"
#include "engine/storage/file/page_encryption.h"
#include "page_store_fixture.h"

namespace {

constexpr int32_t CommittedPages = 30;
constexpr int32_t AddedPages = 40;
constexpr int32_t SmallLimit = 4;

// The side file's checksums taken one way (by quarters with the processor's CRC-32C, or by
// one CRC-32) for a scope.
struct TLanes {
    explicit TLanes(bool On) : Saved(SKNSpillSealLanes.load()) { SKNSpillSealLanes = On; }
    ~TLanes() { SKNSpillSealLanes = Saved; }
    TLanes(const TLanes&) = delete;
    TLanes& operator=(const TLanes&) = delete;
    bool Saved;
};

uint8_t ChangedSeed(int32_t PageNo) { return static_cast<uint8_t>(PageNo * 3 + 101); }
uint8_t SecondSeed(int32_t PageNo) { return static_cast<uint8_t>(PageNo * 5 + 17); }

class PageSpillTest : public PageStoreTest {
protected:
    TSKNPassword PasswordFor(bool Encrypted) const {
        return Encrypted ? TSKNPassword("side file", craDES_Triple) : TSKNPassword{};
    }

    // A file of CommittedPages committed pages, each filled from its own number.
    std::vector<int32_t> MakeFile(const std::string& Name, bool Encrypted) {
        TSKNDiskPageManager Manager(&Options);
        Manager.CreateAndOpenDatabase(Name, PasswordFor(Encrypted), 4096, 8);
        std::vector<int32_t> Pages;
        for (int32_t i = 0; i < CommittedPages; ++i) {
            TSKNPage* Page = Manager.AddPage(0, ptTableRecord);
            Fill(*Page, static_cast<uint8_t>(Page->PageNo()));
            Pages.push_back(Page->PageNo());
            Manager.PutPage(Page);
        }
        Manager.ApplyChanges(0);
        return Pages;
    }

    std::unique_ptr<TSKNDiskPageManager> OpenFile(const std::string& Name, bool Encrypted,
                                                  bool MultiUser = false) {
        return Open(Name, MultiUser, nullptr, PasswordFor(Encrypted));
    }

    static void Change(TSKNDiskPageManager& Manager, int32_t PageNo, uint8_t Seed,
                       int32_t SessionID = 0) {
        TSKNPageHolder Page(Manager, Manager.GetPage(SessionID, PageNo, ptTableRecord, false));
        Fill(*Page.Page(), Seed);
    }

    static bool Holds(TSKNDiskPageManager& Manager, int32_t PageNo, uint8_t Seed,
                      int32_t SessionID = 0) {
        TSKNPageHolder Page(Manager, Manager.GetPage(SessionID, PageNo, ptTableRecord, false));
        return HasFill(*Page.Page(), Seed);
    }

    // One transaction: every committed page changed, pages added, the pages read back in
    // another order (some changed again), two pages removed; then committed or rolled back.
    // Answers the pages and the fill each holds in the transaction.
    std::vector<std::pair<int32_t, uint8_t>> RunTransaction(TSKNDiskPageManager& Manager,
                                                            const std::vector<int32_t>& Committed,
                                                            int32_t Limit, bool& Spilled) {
        Manager.SetDirtyPageLimit(Limit);
        Manager.SetSpillFolder(Dir.Path());
        std::vector<std::pair<int32_t, uint8_t>> Expected;
        for (int32_t PageNo : Committed) {
            Change(Manager, PageNo, ChangedSeed(PageNo));
            Expected.emplace_back(PageNo, ChangedSeed(PageNo));
        }
        for (int32_t i = 0; i < AddedPages; ++i) {
            TSKNPage* Page = Manager.AddPage(0, ptTableRecord);
            const int32_t PageNo = Page->PageNo();
            Fill(*Page, ChangedSeed(PageNo));
            Manager.PutPage(Page);
            Expected.emplace_back(PageNo, ChangedSeed(PageNo));
        }
        Spilled = Manager.SpilledPageCount(0) > 0;
        // Read back from the last to the first; every third one changed again.
        for (size_t i = Expected.size(); i-- > 0;) {
            auto& [PageNo, Seed] = Expected[i];
            EXPECT_TRUE(Holds(Manager, PageNo, Seed)) << "page " << PageNo;
            if (i % 3 == 0) {
                Seed = SecondSeed(PageNo);
                Change(Manager, PageNo, Seed);
            }
            // Room is made before a page is taken, so one page more may be there after it.
            if (Limit != TSKNPageManager::NoDirtyPageLimit) {
                EXPECT_LE(Manager.FindSessionInfo(0)->DirtyPages->Count(), Limit + 1);
            }
        }
        for (size_t i : {size_t{4}, size_t{CommittedPages + 7}}) {
            Manager.RemovePage(0, Expected[i].first);
            Expected.erase(Expected.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return Expected;
    }

    // The file after the transaction, committed or rolled back, with Limit changed pages in
    // memory (TSKNPageManager::NoDirtyPageLimit: all of them).
    std::string FileAfter(const std::string& Name, bool Encrypted, bool Commit, int32_t Limit) {
        const std::vector<int32_t> Committed = MakeFile(Name, Encrypted);
        {
            auto Manager = OpenFile(Name, Encrypted);
            bool Spilled = false;
            auto Expected = RunTransaction(*Manager, Committed, Limit, Spilled);
            EXPECT_EQ(Spilled, Limit != TSKNPageManager::NoDirtyPageLimit);
            if (Commit) {
                Manager->ApplyChanges(0, true);
            } else {
                Manager->CancelChanges(0);
            }
            EXPECT_EQ(Manager->SpilledPageCount(0), 0);
            EXPECT_EQ(Manager->SpillFile(), nullptr) << "the side file goes with its last page";
            // Read through a fresh cache: what the file holds now.
            Manager->CloseDatabase();
            Manager = OpenFile(Name, Encrypted);
            if (Commit) {
                for (const auto& [PageNo, Seed] : Expected)
                    EXPECT_TRUE(Holds(*Manager, PageNo, Seed)) << "page " << PageNo;
            } else {
                for (int32_t PageNo : Committed)
                    EXPECT_TRUE(Holds(*Manager, PageNo, static_cast<uint8_t>(PageNo)));
            }
        }
        // Nothing is left beside the database.
        std::vector<std::string> Left;
        for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
            Left.push_back(Entry.path().filename().string());
        EXPECT_EQ(Left, std::vector<std::string>{std::filesystem::path(Name).filename().string()});
        std::string Bytes = ReadWholeFile(Name);
        std::filesystem::remove(Name);
        return Bytes;
    }
};

struct TSpillCase {
    bool Encrypted;
    bool Commit;
};

// The side file's runs switched on or off for a scope.
struct TTogether {
    explicit TTogether(bool On) : Saved(SKNSpillPagesTogether.load()) {
        SKNSpillPagesTogether = On;
    }
    ~TTogether() { SKNSpillPagesTogether = Saved; }
    TTogether(const TTogether&) = delete;
    TTogether& operator=(const TTogether&) = delete;
    bool Saved;
};

// The file a transaction leaves is the same byte for byte whether its changed pages stayed in
// memory or waited in the side file: committed, rolled back, plain and encrypted, the side
// file's checksums taken either way, its pages written and read back one by one or in runs
// (a limit of 24 makes room for 3 pages at a time).
TEST_F(PageSpillTest, ATransactionLeavesTheFileAsWithEveryPageInMemory) {
    TAddingEncryption Encryption;
    TEncryptionScope Scope(&Encryption);
    const TSpillCase Cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    for (const bool Lanes : {true, false})
        for (const TSpillCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Encrypted ? "encrypted" : "plain") +
                         (Case.Commit ? ", committed" : ", rolled back") +
                         (Lanes ? ", in lanes" : ", one CRC-32"));
            TLanes Way(Lanes);
            const std::string Name = Dir.File("spill.skn");
            const std::string InMemory =
                FileAfter(Name, Case.Encrypted, Case.Commit, TSKNPageManager::NoDirtyPageLimit);
            for (const bool Together : {true, false})
                for (const int32_t Limit : {SmallLimit, 24}) {
                    SCOPED_TRACE(std::string(Together ? "in runs" : "one by one") + ", limit " +
                                 std::to_string(Limit));
                    TTogether Runs(Together);
                    const int64_t InLanes = SKNSpillSealLanesRuns;
                    const int64_t InRuns = SKNSpillPagesTogetherRuns;
                    const std::string Spilled = FileAfter(Name, Case.Encrypted, Case.Commit, Limit);
                    EXPECT_EQ(SKNSpillSealLanesRuns > InLanes, Lanes && SKNSpillChecksumsInLanes());
                    EXPECT_EQ(SKNSpillPagesTogetherRuns > InRuns, Together);
                    EXPECT_EQ(Spilled.size(), InMemory.size());
                    EXPECT_TRUE(Spilled == InMemory);
                }
        }
}

// An encrypted file's pages wait in the side file encrypted: no plain image is written there.
TEST_F(PageSpillTest, AnEncryptedFilesPagesWaitEncrypted) {
    TAddingEncryption Encryption;
    TEncryptionScope Scope(&Encryption);
    for (bool Encrypted : {false, true}) {
        SCOPED_TRACE(Encrypted ? "encrypted" : "plain");
        const std::string Name = Dir.File(Encrypted ? "sealed.skn" : "plain.skn");
        const std::vector<int32_t> Committed = MakeFile(Name, Encrypted);
        auto Manager = OpenFile(Name, Encrypted);
        Manager->SetDirtyPageLimit(1);
        Manager->SetSpillFolder(Dir.Path());
        Change(*Manager, Committed[0], ChangedSeed(Committed[0]));
        Change(*Manager, Committed[1], ChangedSeed(Committed[1]));
        Change(*Manager, Committed[2], ChangedSeed(Committed[2]));
        ASSERT_GE(Manager->SpilledPageCount(0), 1);
        TSKNPageSpillFile* File = Manager->SpillFile();
        ASSERT_NE(File, nullptr);
        std::string Record(4096 + SKNSpillRecordOverhead, '\0');
        ASSERT_EQ(OSReadAt(File->Handle(), Record.data(), static_cast<int64_t>(Record.size()), 0),
                  static_cast<int64_t>(Record.size()));
        const int32_t PageNo = DecodeInt32(Record.data());
        EXPECT_EQ(PageNo, Committed[0]);
        bool Plain = true;
        for (int i = 0; i < 4056; ++i)
            if (static_cast<uint8_t>(Record[SKNSpillRecordOverhead + 40 + i]) !=
                static_cast<uint8_t>(ChangedSeed(PageNo) + i * 7))
                Plain = false;
        EXPECT_EQ(Plain, !Encrypted);
        EXPECT_TRUE(Holds(*Manager, Committed[0], ChangedSeed(Committed[0])));
        Manager->CancelChanges(0);
    }
}

// Pages waiting in one session's side file are that session's alone: another session of the
// same cache and another connection to the file read the committed images, and see the changes
// only once they are committed.
TEST_F(PageSpillTest, NobodyElseSeesPagesWaitingInTheSideFile) {
    const std::string Name = Dir.File("shared.skn");
    const std::vector<int32_t> Committed = MakeFile(Name, false);
    auto Writer = Open(Name, true);
    auto Reader = Open(Name, true);
    Writer->SetDirtyPageLimit(SmallLimit);
    Writer->SetSpillFolder(Dir.Path());
    for (int32_t PageNo : Committed) Change(*Writer, PageNo, ChangedSeed(PageNo));
    ASSERT_GT(Writer->SpilledPageCount(0), 0);
    EXPECT_EQ(Writer->SpilledPageCount(1), 0);
    for (int32_t PageNo : Committed) {
        EXPECT_TRUE(Holds(*Writer, PageNo, static_cast<uint8_t>(PageNo), 1)) << PageNo;
        EXPECT_TRUE(Holds(*Reader, PageNo, static_cast<uint8_t>(PageNo))) << PageNo;
        EXPECT_TRUE(Holds(*Writer, PageNo, ChangedSeed(PageNo))) << PageNo;
    }
    Writer->ApplyChanges(0);
    for (int32_t PageNo : Committed) {
        EXPECT_TRUE(Holds(*Writer, PageNo, ChangedSeed(PageNo), 1)) << PageNo;
        TSKNPageHolder Page(*Reader, Reader->GetPage(0, PageNo, ptTableRecord, true));
        EXPECT_TRUE(HasFill(*Page.Page(), ChangedSeed(PageNo))) << PageNo;
    }
}

// A side file that cannot be made or written stops the step that needed room with a clear
// error; every change stays in memory, and the transaction commits whole.
TEST_F(PageSpillTest, ASideFileThatCannotBeMadeOrWrittenLosesNothing) {
    struct TCase {
        const char* Name;
        bool MissingFolder;
    };
    for (const TCase& Case : {TCase{"missing folder", true}, TCase{"failing write", false}}) {
        SCOPED_TRACE(Case.Name);
        const std::string Name = Dir.File(std::string(Case.MissingFolder ? "m" : "w") + ".skn");
        const std::vector<int32_t> Committed = MakeFile(Name, false);
        auto Manager = OpenFile(Name, false);
        Manager->SetDirtyPageLimit(SmallLimit);
        Manager->SetSpillFolder(Case.MissingFolder ? Dir.File("no such folder") : Dir.Path());
        for (int32_t i = 0; i <= SmallLimit; ++i)
            Change(*Manager, Committed[static_cast<size_t>(i)], ChangedSeed(Committed[i]));
        if (!Case.MissingFolder) OSInjectFault(TOSFileOperation::Write, ENOSPC);
        std::string Message;
        EXPECT_EQ(CodeOf([&] { Change(*Manager, Committed[SmallLimit + 1], 0); }, &Message),
                  ecSpillFileNotWritten);
        OSClearFaults();
        EXPECT_NE(Message.find("side file"), std::string::npos) << Message;
        if (Case.MissingFolder) {
            EXPECT_NE(Message.find("no such folder"), std::string::npos);
        }
        EXPECT_EQ(Manager->SpilledPageCount(0), 0);
        EXPECT_EQ(Manager->FindSessionInfo(0)->DirtyPages->Count(), SmallLimit + 1);
        // Without a limit the transaction goes on and commits every change.
        Manager->SetDirtyPageLimit(TSKNPageManager::NoDirtyPageLimit);
        Change(*Manager, Committed[SmallLimit + 1], ChangedSeed(Committed[SmallLimit + 1]));
        Manager->ApplyChanges(0);
        Manager->CloseDatabase();
        Manager = OpenFile(Name, false);
        for (size_t i = 0; i < Committed.size(); ++i) {
            const int32_t PageNo = Committed[i];
            const uint8_t Seed =
                i <= SmallLimit + 1 ? ChangedSeed(PageNo) : static_cast<uint8_t>(PageNo);
            EXPECT_TRUE(Holds(*Manager, PageNo, Seed)) << PageNo;
        }
    }
}

// Side-file bytes that are not what was written there are refused, and the page stays where it
// was: a changed byte (in the header, in each quarter of the image), another page's record, a
// file cut short; with the checksums taken by quarters with the processor's CRC-32C and by one
// CRC-32.
TEST_F(PageSpillTest, DamagedSideFileBytesAreRefused) {
    struct TCase {
        const char* Name;
        const char* Reason;
        int64_t ChangedAt;
    };
    const TCase Cases[] = {{"changed byte", "checksum", 2000},
                           {"changed byte", "checksum", 6},
                           {"changed byte", "checksum", 16},
                           {"changed byte", "checksum", 16 + 4095},
                           {"another page's record", "another page", 0},
                           {"cut short", "ends before", 0}};
    for (const bool Lanes : {true, false})
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Name) + " at " + std::to_string(Case.ChangedAt) +
                         (Lanes ? ", in lanes" : ", plain"));
            TLanes Way(Lanes);
            const std::string Name = Dir.File("damaged.skn");
            const std::vector<int32_t> Committed = MakeFile(Name, false);
            {
                auto Manager = OpenFile(Name, false);
                Manager->SetDirtyPageLimit(1);
                Manager->SetSpillFolder(Dir.Path());
                for (int32_t i = 0; i < 4; ++i)
                    Change(*Manager, Committed[static_cast<size_t>(i)], ChangedSeed(Committed[i]));
                ASSERT_EQ(Manager->SpilledPageCount(0), 2);
                // No more room is made: the side file stays as the case leaves it.
                Manager->SetDirtyPageLimit(TSKNPageManager::NoDirtyPageLimit);
                const int Handle = Manager->SpillFile()->Handle();
                const int64_t RecordSize = 4096 + SKNSpillRecordOverhead;
                // Slot 0 holds the first page changed.
                if (std::string(Case.Name) == "changed byte") {
                    uint8_t Byte = 0;
                    ASSERT_EQ(OSReadAt(Handle, &Byte, 1, Case.ChangedAt), 1);
                    Byte ^= 0x10;
                    ASSERT_EQ(OSWriteAt(Handle, &Byte, 1, Case.ChangedAt), 1);
                } else if (std::string(Case.Name) == "another page's record") {
                    std::string Record(static_cast<size_t>(RecordSize), '\0');
                    ASSERT_EQ(OSReadAt(Handle, Record.data(), RecordSize, RecordSize), RecordSize);
                    ASSERT_EQ(OSWriteAt(Handle, Record.data(), RecordSize, 0), RecordSize);
                } else {
                    ASSERT_TRUE(OSTruncate(Handle, 100));
                }
                std::string Message;
                EXPECT_EQ(CodeOf([&] { Holds(*Manager, Committed[0], 0); }, &Message),
                          ecSpillFileNotRead);
                EXPECT_NE(Message.find(Case.Reason), std::string::npos) << Message;
                EXPECT_EQ(Manager->SpilledPageCount(0), 2);
                // A commit cannot write what it cannot read back: it fails and the file is undone.
                EXPECT_EQ(CodeOf([&] { Manager->ApplyChanges(0); }), ecSpillFileNotRead);
            }
            auto Manager = OpenFile(Name, false);
            for (int32_t PageNo : Committed)
                EXPECT_TRUE(Holds(*Manager, PageNo, static_cast<uint8_t>(PageNo))) << PageNo;
            Manager->CloseDatabase();
            Manager.reset();
            std::filesystem::remove(Name);
        }
}

}  // namespace
