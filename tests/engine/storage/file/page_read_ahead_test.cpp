// Pages read ahead in one read of the file (TSKNPageManager::ReadAhead) against pages read one
// at a time: the same images, the same errors, and nothing read where the cache could not
// vouch for what it read. Each test runs both ways: pages read straight into their buffers
// (SKNReadAheadIntoPages) and through one block of the whole span.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/file/disk_page_manager.h"
#include "page_store_fixture.h"

namespace {

constexpr int64_t Page4K = 4096;
constexpr int32_t FirstPage = 2;
constexpr int32_t PageCount = 10;

class PageReadAheadTest : public PageStoreTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        PageStoreTest::SetUp();
        SKNReadAheadIntoPages.store(GetParam());
    }
    void TearDown() override {
        SKNReadAheadIntoPages.store(true);
        PageStoreTest::TearDown();
    }
    // A file of PageCount committed pages from FirstPage on, page i filled from seed i, under
    // Password (none: plain).
    void MakeFile(const std::string& Name, const TSKNPassword& Password = TSKNPassword{}) {
        TSKNDiskPageManager Manager(&Options);
        Manager.CreateAndOpenDatabase(Name, Password, 4096, 8);
        for (int32_t i = 0; i < PageCount; ++i)
            ASSERT_EQ(AddFilledPage(Manager, 0, static_cast<uint8_t>(FirstPage + i)),
                      FirstPage + i);
        Manager.ApplyChanges(0);
    }
    static std::vector<int32_t> AllPages() {
        std::vector<int32_t> Pages;
        for (int32_t i = 0; i < PageCount; ++i) Pages.push_back(FirstPage + i);
        return Pages;
    }
    static uint64_t Reads() { return OSFileCallCount(TOSFileOperation::Read); }
    static void ReadAhead(TSKNDiskPageManager& Manager, const std::vector<int32_t>& Pages,
                          int32_t SessionID = 0) {
        Manager.ReadAhead(SessionID, Pages.data(), static_cast<int32_t>(Pages.size()));
    }
};

}  // namespace

// Plain and encrypted, the pages asked for come from one read and show what a read of their
// own shows, and taking them reads nothing more. Read into their buffers, pages between those
// asked for are not read where a read of their own costs less: one page between two rides
// along into a scratch block, more start another read. Only the pages asked for enter the
// cache; the span is read whole in one read.
TEST_P(PageReadAheadTest, PagesReadAheadAreThoseSingleReadsGive) {
    TAddingEncryption Encryption;
    TEncryptionScope Scope(&Encryption);
    struct TCase {
        const char* Name;
        std::vector<int32_t> Asked;
        uint64_t ReadsIntoPages;
    };
    const std::vector<TCase> Cases = {
        {"every page", AllPages(), 1},
        {"pages between those asked for",
         {FirstPage, FirstPage + 1, FirstPage + 3, FirstPage + 6, FirstPage + 7, FirstPage + 9},
         2},
    };
    for (const TCase& Case : Cases)
        for (const TSKNPassword& Password :
             {TSKNPassword{}, TSKNPassword("open sesame", craDES_Triple)}) {
            SCOPED_TRACE(std::string(Case.Name) +
                         (Password.Password.empty() ? ", plain" : ", encrypted"));
            const std::string Name =
                Dir.File(Password.Password.empty() ? "plain.skn" : "secret.skn");
            MakeFile(Name, Password);
            auto Manager = Open(Name, false, nullptr, Password);
            const int64_t RunsBefore = SKNReadAheadIntoPagesRuns;
            const uint64_t Before = Reads();
            ReadAhead(*Manager, Case.Asked);
            const uint64_t Expected = GetParam() ? Case.ReadsIntoPages : 1u;
            EXPECT_EQ(Reads() - Before, Expected);
            EXPECT_EQ(SKNReadAheadIntoPagesRuns - RunsBefore,
                      GetParam() ? static_cast<int64_t>(Case.Asked.size()) : 0);
            for (int32_t PageNo : AllPages()) {
                const bool Asked =
                    std::find(Case.Asked.begin(), Case.Asked.end(), PageNo) != Case.Asked.end();
                EXPECT_EQ(Manager->SharedPages().Find(PageNo) != nullptr, Asked) << PageNo;
            }
            for (int32_t PageNo : Case.Asked)
                EXPECT_TRUE(PageHasFill(*Manager, PageNo, static_cast<uint8_t>(PageNo))) << PageNo;
            EXPECT_EQ(Reads() - Before, Expected);
            for (int32_t PageNo : AllPages())
                EXPECT_TRUE(PageHasFill(*Manager, PageNo, static_cast<uint8_t>(PageNo))) << PageNo;
        }
}

// What cannot be read whole and checked stays out of the cache, so that its own read meets the
// error it meets without reading ahead; the pages around it are read ahead all the same. A
// page read ahead is checked for the type its first reader asks for.
TEST_P(PageReadAheadTest, WhatCannotBeReadWholeIsLeftToItsOwnRead) {
    TAddingEncryption Encryption;
    TEncryptionScope Scope(&Encryption);
    const TSKNPassword Password("open sesame", craDES_Triple);
    const int32_t LastPage = FirstPage + PageCount - 1;
    struct TCase {
        const char* Name;
        bool Encrypted;
        // Changes the file's bytes; answers the page left out and the code its read gives.
        std::function<int32_t(std::string&)> Damage;
        int32_t Code;
    };
    const std::vector<TCase> Cases = {
        {"a file its end cuts short", false,
         [](std::string& Bytes) {
             Bytes.resize(static_cast<size_t>(380 + LastPage * Page4K + Page4K - 100));
             return LastPage;
         },
         ecPageNotRead},
        {"an encrypted page damaged", true,
         [](std::string& Bytes) {
             Bytes[static_cast<size_t>(380 + 5 * Page4K + 100)] ^= 1;
             return 5;
         },
         ecPageDecryptionFailed},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string Name = Dir.File(std::string(Case.Encrypted ? "e" : "p") + ".skn");
        MakeFile(Name, Case.Encrypted ? Password : TSKNPassword{});
        std::string Bytes = ReadWholeFile(Name);
        const int32_t Left = Case.Damage(Bytes);
        WriteWholeFile(Name, Bytes);
        auto Manager = Open(Name, false, nullptr, Case.Encrypted ? Password : TSKNPassword{});
        ReadAhead(*Manager, AllPages());
        for (int32_t PageNo : AllPages()) {
            EXPECT_EQ(Manager->SharedPages().Find(PageNo) != nullptr, PageNo != Left) << PageNo;
            if (PageNo != Left) {
                EXPECT_TRUE(PageHasFill(*Manager, PageNo, static_cast<uint8_t>(PageNo)));
            }
        }
        EXPECT_EQ(CodeOf([&] { Manager->GetPage(0, Left, ptTableRecord, false); }), Case.Code);
        EXPECT_EQ(Manager->SharedPages().Find(Left), nullptr);
    }

    // Past the pages the header counts nothing is read, though the file holds bytes there.
    const std::string Name = Dir.File("typed.skn");
    MakeFile(Name);
    WriteWholeFile(Name, ReadWholeFile(Name) + std::string(2 * Page4K, '\x11'));
    auto Manager = Open(Name);
    const int32_t Limit = Manager->PageNoLimit();
    ReadAhead(*Manager, {Limit - 2, Limit - 1, Limit, Limit + 1});
    EXPECT_NE(Manager->SharedPages().Find(Limit - 1), nullptr);
    EXPECT_EQ(Manager->SharedPages().Find(Limit), nullptr);
    EXPECT_EQ(Manager->SharedPages().Find(Limit + 1), nullptr);
    ReadAhead(*Manager, {FirstPage, FirstPage + 1});
    EXPECT_EQ(CodeOf([&] { Manager->GetPage(0, FirstPage, ptTableIndex, false); }),
              ecPageTypeMismatch);
    EXPECT_TRUE(PageHasFill(*Manager, FirstPage + 1, FirstPage + 1));
}

// Nothing is read ahead for a file other connections share, nor while a session holds changes;
// a page read ahead that another session then changes shows the change.
TEST_P(PageReadAheadTest, NothingIsReadAheadThatChangesCouldMakeStale) {
    const std::string Name = Dir.File("shared.skn");
    MakeFile(Name);
    {
        auto Shared = Open(Name, true);
        ASSERT_TRUE(Shared->MultiUser());
        const uint64_t Before = Reads();
        ReadAhead(*Shared, AllPages());
        EXPECT_EQ(Reads() - Before, 0u);
        EXPECT_EQ(Shared->SharedPages().Count(), 0);
    }
    auto Manager = Open(Name);
    {
        TSKNPageHolder Page(*Manager, Manager->GetPage(1, FirstPage, ptTableRecord, false));
        Fill(*Page.Page(), 50);
    }
    const uint64_t Before = Reads();
    ReadAhead(*Manager, AllPages());
    EXPECT_EQ(Reads() - Before, 0u);
    Manager->ApplyChanges(1);

    ReadAhead(*Manager, AllPages());
    {
        TSKNPageHolder Page(*Manager, Manager->GetPage(1, FirstPage + 3, ptTableRecord, false));
        Fill(*Page.Page(), 60);
    }
    Manager->ApplyChanges(1);
    EXPECT_TRUE(PageHasFill(*Manager, FirstPage, 50));
    EXPECT_TRUE(PageHasFill(*Manager, FirstPage + 3, 60));
    EXPECT_TRUE(PageHasFill(*Manager, FirstPage + 4, FirstPage + 4));
}

// A session walking pages while it holds changes of its own (an index built after the records
// it reads) reads ahead the pages it did not change; the pages it changed, in memory or in the
// side file, and the page it added stay its own, before and after its commit.
TEST_P(PageReadAheadTest, ASessionsOwnChangesKeepOnlyThosePagesFromBeingReadAhead) {
    const std::string Name = Dir.File("own.skn");
    MakeFile(Name);
    auto Manager = Open(Name);
    Manager->SetDirtyPageLimit(1);
    for (int32_t i = 0; i < 3; ++i) {
        TSKNPageHolder Page(*Manager, Manager->GetPage(0, FirstPage + i, ptTableRecord, false));
        Fill(*Page.Page(), static_cast<uint8_t>(50 + i));
    }
    const int32_t Added = AddFilledPage(*Manager, 0, 70);
    ASSERT_GT(Manager->SpilledPageCount(0), 0) << "a changed page went to the side file";
    std::vector<int32_t> Pages = AllPages();
    Pages.push_back(Added);
    ASSERT_LT(Added - FirstPage, TSKNPageManager::MaxReadAheadSpan);

    const uint64_t Before = Reads();
    ReadAhead(*Manager, Pages);
    EXPECT_EQ(Reads() - Before, 1u);
    for (int32_t PageNo : Pages)
        EXPECT_EQ(Manager->SharedPages().Find(PageNo) != nullptr,
                  PageNo >= FirstPage + 3 && PageNo != Added)
            << PageNo;
    for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE(Round == 0 ? "before the commit" : "after the commit");
        for (int32_t i = 0; i < PageCount; ++i)
            EXPECT_TRUE(PageHasFill(*Manager, FirstPage + i,
                                    static_cast<uint8_t>(i < 3 ? 50 + i : FirstPage + i)))
                << FirstPage + i;
        EXPECT_TRUE(PageHasFill(*Manager, Added, 70));
        Manager->ApplyChanges(0);
    }
}

// The store's own read of several pages, given numbers out of order or repeated between the
// first and the last, gives each page the image of its own number.
TEST_P(PageReadAheadTest, PagesOutOfOrderEachGetTheirOwnImage) {
    const std::string Name = Dir.File("order.skn");
    MakeFile(Name);
    auto Manager = Open(Name);
    const std::vector<int32_t> Numbers = {FirstPage,     FirstPage + 5, FirstPage + 2,
                                          FirstPage + 3, FirstPage + 3, FirstPage + 9};
    std::vector<std::unique_ptr<TSKNPage>> Owned;
    std::vector<TSKNPage*> Pages;
    for (int32_t PageNo : Numbers) {
        Owned.push_back(std::make_unique<TSKNPage>(Manager.get()));
        Owned.back()->SetPageNo(PageNo);
        Pages.push_back(Owned.back().get());
    }
    bool Read[6] = {};
    Manager->InternalReadPages(Pages.data(), static_cast<int32_t>(Pages.size()), Read);
    for (size_t i = 0; i < Pages.size(); ++i) {
        SCOPED_TRACE(Numbers[i]);
        ASSERT_TRUE(Read[i]);
        EXPECT_TRUE(HasFill(*Pages[i], static_cast<uint8_t>(Numbers[i])));
    }
}

INSTANTIATE_TEST_SUITE_P(BothWays, PageReadAheadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "IntoPages" : "ThroughSpan";
                         });
