// Shared pieces of the page store tests: a fixture with a temporary folder, a virtual clock
// (lock waits take no time), short lock waits for the objects it makes, and helpers to create, open
// and inspect files.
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
#include "engine/storage/file/page_encryption.h"
#include "error_codes.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"
#include "temp_dir.h"

// A stand-in cipher: adds the password's bytes.
class TAddingEncryption : public TSKNPageEncryption {
public:
    bool EncryptBuffer(TSKNCryptoAlgorithm, uint8_t* Buffer, int32_t Size,
                       const std::string& Password) override {
        for (int32_t i = 0; i < Size; ++i)
            Buffer[i] = static_cast<uint8_t>(Buffer[i] + Key(Password, i));
        return true;
    }
    bool DecryptBuffer(TSKNCryptoAlgorithm, uint8_t* Buffer, int32_t Size,
                       const std::string& Password) override {
        for (int32_t i = 0; i < Size; ++i)
            Buffer[i] = static_cast<uint8_t>(Buffer[i] - Key(Password, i));
        return true;
    }

private:
    static uint8_t Key(const std::string& Password, int32_t i) {
        return static_cast<uint8_t>(Password[static_cast<size_t>(i) % Password.size()] + i);
    }
};

// Puts Encryption in place as the page cipher for a scope.
class TEncryptionScope {
public:
    explicit TEncryptionScope(TSKNPageEncryption* Encryption) { SetSKNPageEncryption(Encryption); }
    ~TEncryptionScope() { SetSKNPageEncryption(nullptr); }
};

// Sleeping advances a virtual clock; the random source answers Range - 1, so values that
// depend on it are known.
class TFixedEnvironment : public TOSVirtualClockEnvironment {
public:
    uint32_t Random(uint32_t Range) override { return Range == 0 ? 0 : Range - 1; }
};

class PageStoreTest : public ::testing::Test {
protected:
    // The waits of the objects a test makes; a header lock held elsewhere is given up after
    // three tries.
    static TSKNStorageOptions ShortWaits() {
        TSKNStorageOptions Waits;
        Waits.HeaderLockTryCount = 3;
        return Waits;
    }

    std::unique_ptr<TSKNDiskPageManager> Create(const std::string& Name, uint16_t PageSize = 4096,
                                                uint16_t Extent = 8) {
        auto Manager = std::make_unique<TSKNDiskPageManager>(&Options);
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
        auto Manager = std::make_unique<TSKNDiskPageManager>(&Options);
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
        const int32_t PageNo = Page->PageNo();
        Manager.PutPage(Page);
        return PageNo;
    }

    static void Fill(TSKNPage& Page, uint8_t Seed) {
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
        TSKNPageHolder Page(Manager, Manager.GetPage(0, PageNo, ptTableRecord, false));
        return HasFill(*Page.Page(), Seed);
    }

    // One committed page of a file that two multi-user handles have open: Reader reads it
    // through its page cache, Writer changes it.
    struct TSharedPage {
        std::unique_ptr<TSKNDiskPageManager> Reader;
        std::unique_ptr<TSKNDiskPageManager> Writer;
        int32_t PageNo = -1;
        // The seed (1 to 4) the page Reader gets is filled from; 0 for none of them.
        int Read() const {
            TSKNPageHolder Page(*Reader, Reader->GetPage(0, PageNo, ptTableRecord, true));
            for (uint8_t Seed = 1; Seed <= 4; ++Seed)
                if (HasFill(*Page.Page(), Seed)) return Seed;
            return 0;
        }
        // Writer fills the page from Seed and commits.
        void Change(uint8_t Seed) const {
            {
                TSKNPageHolder Page(*Writer, Writer->GetPage(0, PageNo, ptTableRecord, true));
                Fill(*Page.Page(), Seed);
            }
            Writer->ApplyChanges(0);
        }
    };
    // Makes the file Name with a page filled from seed 1 and opens it twice, multi-user.
    TSharedPage ShareFilledPage(const std::string& Name) {
        TSharedPage Shared;
        {
            auto Creator = Create(Name);
            Shared.PageNo = AddFilledPage(*Creator, 0, 1);
            Creator->ApplyChanges(0);
        }
        Shared.Reader = Open(Name, true);
        Shared.Writer = Open(Name, true);
        return Shared;
    }

    static TSKNDBHeader FileHeader(const std::string& Name, size_t Base = 0) {
        std::string Bytes = ReadWholeFile(Name);
        return DecodeDBHeader(reinterpret_cast<const uint8_t*>(Bytes.data()) + Base);
    }

    static void ChangeFileHeader(const std::string& Name,
                                 const std::function<void(TSKNDBHeader&)>& Edit, size_t Base = 0) {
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
    TOSEnvironmentScope ClockScope{Clock};
    TSKNStorageOptions Options = ShortWaits();
};

// Checks a database file's maps against the set of pages that should be in use, with map
// arithmetic of its own: file size, the map pages of every group present and typed, every
// PFS bit, the last used page, and that no EAM pair calls a partly free extent full.
::testing::AssertionResult MapsAreConsistent(const std::string& Name,
                                             const std::set<int32_t>& InUse);
