// Shared pieces of the page store tests: a fixture with a temporary folder, a virtual clock
// (lock waits take no time), short lock waits, and helpers to create, open and inspect files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/free_space_maps.h"
#include "error_codes.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"
#include "temp_dir.h"

// Sleeping advances a virtual clock; the random source answers Range - 1, so values that
// depend on it are known.
class TFixedEnvironment : public TOSVirtualClockEnvironment {
public:
    // A Range of 0 answers 0 instead of wrapping round to the largest uint32_t.
    uint32_t Random(uint32_t Range) override { return Range == 0 ? 0 : Range - 1; }
};

class PageStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // HeaderLockTryCount is static, so its value is kept here and put back in TearDown;
        // without that, every later test in the process would run with three header lock tries.
        SavedTries = TSKNDiskPageManager::HeaderLockTryCount;
        TSKNDiskPageManager::HeaderLockTryCount = 3;
    }
    void TearDown() override { TSKNDiskPageManager::HeaderLockTryCount = SavedTries; }

    // Returns a manager left open on the new file, made with an empty password, 4096-byte pages
    // and 8 pages to an extent unless told otherwise; PageOffset in the tests relies on the
    // 4096-byte default.
    std::unique_ptr<TSKNDiskPageManager> Create(const std::string& Name, uint16_t PageSize = 4096,
                                                uint16_t Extent = 8) {
        auto Manager = std::make_unique<TSKNDiskPageManager>();
        Manager->CreateAndOpenDatabase(Name, TSKNPassword{}, PageSize, Extent);
        return Manager;
    }

    struct TOpenResult {
        bool ReadOnly = false;
        bool RepairNeeded = false;
        bool MultiUser = false;
    };

    std::unique_ptr<TSKNDiskPageManager> Open(const std::string& Name, bool MultiUser = false,
                                              TOpenResult* Result = nullptr,
                                              const TSKNPassword& Password = TSKNPassword{}) {
        auto Manager = std::make_unique<TSKNDiskPageManager>();
        // Local starts with ReadOnly and RepairNeeded false and MultiUser as asked; it is handed
        // to OpenDatabase and only then copied to Result, which may be null. The fifth argument is
        // the negation of MultiUser.
        TOpenResult Local;
        Local.MultiUser = MultiUser;
        Manager->OpenDatabase(Name, Password, Local.ReadOnly, Local.RepairNeeded, !MultiUser,
                              Local.MultiUser);
        if (Result) *Result = Local;
        return Manager;
    }

    // Adds a page of the given type whose data is filled from Seed, and commits it.
    static int32_t AddFilledPage(TSKNDiskPageManager& Manager, int32_t SessionID, uint8_t Seed,
                                 uint16_t PageType = ptTableRecord) {
        TSKNPage* Page = Manager.AddPage(SessionID, PageType);
        Fill(*Page, Seed);
        // The page number is read before PutPage hands the page back to the manager.
        const int32_t PageNo = Page->PageNo();
        Manager.PutPage(Page);
        return PageNo;
    }

    static void Fill(TSKNPage& Page, uint8_t Seed) {
        // Byte i gets Seed + 7i, cut to 8 bits: for Seed 1, bytes 0, 1 and 2 hold 1, 8 and 15, and
        // byte 37 holds 260 - 256 = 4. The dirty flag is set so the change counts as one to write.
        for (int i = 0; i < Page.PageDataSize(); ++i)
            Page.PageData()[i] = static_cast<uint8_t>(Seed + i * 7);
        Page.SetIsDirty(true);
    }

    static bool HasFill(const TSKNPage& Page, uint8_t Seed) {
        for (int i = 0; i < Page.PageDataSize(); ++i)
            if (Page.PageData()[i] != static_cast<uint8_t>(Seed + i * 7)) return false;
        return true;
    }

    // Whether a committed page reads back with the data filled from Seed.
    static bool PageHasFill(TSKNDiskPageManager& Manager, int32_t PageNo, uint8_t Seed) {
        // Reads through session 0, asking for a table record page.
        TSKNPageHolder Page(Manager, Manager.GetPage(0, PageNo, ptTableRecord, false));
        return HasFill(*Page.Page(), Seed);
    }

    static TSKNDBHeader FileHeader(const std::string& Name, size_t Base = 0) {
        // Reads the whole file on each call and decodes the header found Base bytes into it.
        std::string Bytes = ReadWholeFile(Name);
        return DecodeDBHeader(reinterpret_cast<const uint8_t*>(Bytes.data()) + Base);
    }

    static void ChangeFileHeader(const std::string& Name,
                                 const std::function<void(TSKNDBHeader&)>& Edit, size_t Base = 0) {
        // Read, edit and write back the whole file: Edit sees the decoded header, and its result
        // is encoded over the same bytes at Base.
        std::string Bytes = ReadWholeFile(Name);
        auto* Data = reinterpret_cast<uint8_t*>(Bytes.data()) + Base;
        TSKNDBHeader Header = DecodeDBHeader(Data);
        Edit(Header);
        EncodeDBHeader(Header, Data);
        WriteWholeFile(Name, Bytes);
    }

    TTempDir Dir;
    TOSFaultScope Faults;
    TFixedEnvironment Clock;
    // Built after Clock and destroyed before it, since members are built in declaration order; the
    // sleep counts the tests check are read from Clock.
    TOSEnvironmentScope ClockScope{Clock};
    int32_t SavedTries = 0;
};

// Checks a database file's maps against the set of pages that should be in use, with map
// arithmetic of its own: file size, the map pages of every group present and typed, every
// PFS bit, the last used page, and that no EAM pair calls a partly free extent full.
inline ::testing::AssertionResult MapsAreConsistent(const std::string& Name,
                                                    const std::set<int32_t>& InUse) {
    // The file is a 380-byte header followed by TotalPageCount pages of PageSize bytes; map pages
    // keep their type at byte 8 and their bits from byte 40.
    const std::string Bytes = ReadWholeFile(Name);
    const auto* Data = reinterpret_cast<const uint8_t*>(Bytes.data());
    const TSKNDBHeader Header = DecodeDBHeader(Data);
    const int64_t PageSize = Header.PageSize;
    const int64_t DataSize = PageSize - 40;
    const int64_t Extent = Header.PageCountInExtent;
    // A PFS page has one bit per page and an EAM page two bits per extent. With 4096-byte pages
    // and 8-page extents, DataSize is 4056, so one PFS page covers 32448 pages and one EAM page
    // covers 4056 * 4 * 8 = 129792 pages.
    const int64_t PFSSpan = DataSize * 8;
    const int64_t EAMSpan = DataSize * 4 * Extent;
    const int64_t Total = Header.TotalPageCount;
    // A page is a map page when it starts a PFS or an EAM span. Where both spans start on the same
    // page, as at 0 and 129792 with the sizes above, the PFS page stays there and the EAM page
    // moves to the next page.
    auto IsMap = [&](int64_t n) {
        return n % PFSSpan == 0 || n % EAMSpan == 0 ||
               (n >= 1 && (n - 1) % PFSSpan == 0 && (n - 1) % EAMSpan == 0);
    };
    auto PageAt = [&](int64_t n) { return Data + 380 + n * PageSize; };
    // Number of the k-th EAM page: k = 0 gives 1, since page 0 is the PFS page.
    auto EAMNo = [&](int64_t k) {
        return k * EAMSpan % PFSSpan == 0 ? k * EAMSpan + 1 : k * EAMSpan;
    };
    // The file must hold exactly the header and TotalPageCount pages, no more and no less.
    if (static_cast<int64_t>(Bytes.size()) != 380 + Total * PageSize)
        return ::testing::AssertionFailure()
               << "file size " << Bytes.size() << " for " << Total << " pages";
    if (Total == 0) return ::testing::AssertionSuccess();
    if (IsMap(Total - 1))
        return ::testing::AssertionFailure() << "the file ends in map page " << Total - 1;
    // Every span that reaches into the file must start with its map page, typed PFS or EAM; an EAM
    // page past the end counts as missing.
    for (int64_t k = 0; k <= (Total - 1) / PFSSpan; ++k)
        if (DecodeFixed16(PageAt(k * PFSSpan) + 8) != ptPFS)
            return ::testing::AssertionFailure() << "PFS page " << k * PFSSpan << " missing";
    for (int64_t k = 0; k <= (Total - 1) / EAMSpan; ++k)
        if (EAMNo(k) >= Total || DecodeFixed16(PageAt(EAMNo(k)) + 8) != ptEAM)
            return ::testing::AssertionFailure() << "EAM page " << EAMNo(k) << " missing";
    int64_t LastUsed = -1;
    for (int64_t n = 0; n < Total; ++n) {
        const int64_t Bit = n % PFSSpan;
        // Bit n of a span lies in data byte Bit / 8 of its PFS page, low bit first, so page 10 is
        // bit 2 of byte 41.
        const bool Set = (PageAt(n - Bit)[40 + Bit / 8] >> (Bit % 8)) & 1;
        const bool Expected = IsMap(n) || InUse.count(static_cast<int32_t>(n));
        if (Set != Expected)
            return ::testing::AssertionFailure() << "PFS bit of page " << n << " is " << Set;
        // LastUsed stays -1 when only map pages are set.
        if (Set && !IsMap(n)) LastUsed = n;
    }
    if (Header.LastUsedPageNo != LastUsed)
        return ::testing::AssertionFailure()
               << "LastUsedPageNo " << Header.LastUsedPageNo << ", expected " << LastUsed;
    for (int64_t e = 0; e * Extent < Total; ++e) {
        // x is the extent's place on its EAM page, and its pair is bits 2*(x%4) and up of data
        // byte x/4, so extent 5 is bits 2-3 of byte 41. An EAM page beyond the file gives a pair
        // of 0, and only a pair of 3 is taken as full.
        const int64_t x = e % (DataSize * 4);
        const int Pair = (EAMNo(e / (DataSize * 4)) < Total)
                             ? (PageAt(EAMNo(e / (DataSize * 4)))[40 + x / 4] >> (2 * (x % 4))) & 3
                             : 0;
        if (Pair != 3) continue;
        for (int64_t n = e * Extent; n < (e + 1) * Extent && n < Total; ++n)
            if (!IsMap(n) && !InUse.count(static_cast<int32_t>(n)))
                return ::testing::AssertionFailure()
                       << "extent " << e << " marked full, page " << n << " free";
    }
    return ::testing::AssertionSuccess();
}
