// PFS and EAM maps: handing out, taking back, growing and shrinking.

#include "engine/storage/file/free_space_maps.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "engine/storage/core/errors.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_cache.h"

namespace {

constexpr const char* NotAddressableMessage = "Page: %d cannot be addressed. TotalPageCount=%d";
constexpr uint8_t AllPairsFull = 255;
constexpr uint8_t ExtentFull = 3;
constexpr uint8_t ExtentHasFree = 1;
// Map pages kept between updates: each maps 32448 pages of 4096 bytes (the PFS pages) or
// 129792 (the EAM pages), so this covers files of over a million pages.
constexpr size_t MapPageCacheLimit = 64;

// The first byte from From on that is not 255, Size when there is none. The maps of a full
// file are mostly such bytes, so they are passed over eight at a time.
int32_t FirstByteNotFull(const uint8_t* Bytes, int32_t From, int32_t Size) {
    int32_t At = From;
    for (; At + 8 <= Size; At += 8) {
        uint64_t Word;
        std::memcpy(&Word, Bytes + At, sizeof Word);
        if (Word != ~uint64_t{0}) break;
    }
    while (At < Size && Bytes[At] == AllPairsFull) ++At;
    return At;
}

// Writes the working copies back to the header even when the work in between failed, but
// never lets that second failure hide the first.
template <typename TWork>
auto WithHeaderSaved(TWork Work, const std::function<void()>& Save) {
    try {
        auto Result = Work();
        Save();
        return Result;
    } catch (...) {
        try {
            Save();
        } catch (...) {
        }
        throw;
    }
}

}  // namespace

TSKNDatabaseFreeSpaceManager::TSKNDatabaseFreeSpaceManager(TSKNDiskPageManager* PageManager)
    : LPageManager(PageManager) {
    const TSKNDBHeader& Header = LPageManager->DBHeader();
    const int64_t DataSize = int64_t{Header.PageSize} - SKNPageHeaderSize;
    const int64_t EAMPages = DataSize * 4 * Header.PageCountInExtent;
    if (DataSize < 1 || Header.PageCountInExtent == 0 ||
        EAMPages > std::numeric_limits<int32_t>::max())
        throw ESKNException(ecDatabaseFormatInvalid, "Invalid database format");
    FPageCountInExtent = Header.PageCountInExtent;
    FPFSPage_PagesAddressed = static_cast<int32_t>(DataSize * 8);
    FEAMPage_ExtentsAddressed = static_cast<int32_t>(DataSize * 4);
    FEAMPage_PagesAddressed = static_cast<int32_t>(EAMPages);
    FLastUsedPageNo = Header.LastUsedPageNo;
    FTotalPageCount = Header.TotalPageCount;
}

// Where the maps are -------------------------------------------------------------------------

bool TSKNDatabaseFreeSpaceManager::IsMapPageBeyondFirst(int32_t PageNo) const {
    if (PageNo < 0) return false;
    if (PageNo % FPFSPage_PagesAddressed == 0 || PageNo % FEAMPage_PagesAddressed == 0) return true;
    const int32_t Before = PageNo - 1;
    return Before % FPFSPage_PagesAddressed == 0 && Before % FEAMPage_PagesAddressed == 0;
}

int32_t TSKNDatabaseFreeSpaceManager::PFSPageNo(int32_t PFSIndex) const {
    return static_cast<int32_t>(int64_t{PFSIndex} * FPFSPage_PagesAddressed);
}

int32_t TSKNDatabaseFreeSpaceManager::EAMPageNo(int32_t EAMIndex) const {
    const int64_t GroupStart = int64_t{EAMIndex} * FEAMPage_PagesAddressed;
    return static_cast<int32_t>(GroupStart % FPFSPage_PagesAddressed == 0 ? GroupStart + 1
                                                                          : GroupStart);
}

void TSKNDatabaseFreeSpaceManager::MapPagesOf(int32_t PageNo, int32_t& PFSNo,
                                              int32_t& EAMNo) const {
    PFSNo = PFSPageNo(PageNo / FPFSPage_PagesAddressed);
    EAMNo = EAMPageNo(PageNo / FPageCountInExtent / FEAMPage_ExtentsAddressed);
}

void TSKNDatabaseFreeSpaceManager::RaiseMapPageNo(int32_t PageNo) {
    throw ESKNException(ecMapPageNotRemovable, "Cannot delete PFS or EAM page. PageNo=%d",
                        {PageNo});
}

int32_t TSKNDatabaseFreeSpaceManager::AddPagesStep() const {
    if (FTotalPageCount == 0) return 6;
    return std::max(FTotalPageCount / 10, FPageCountInExtent);
}

// Map pages ----------------------------------------------------------------------------------

TSKNPage* TSKNDatabaseFreeSpaceManager::ReadMapPage(int32_t PageNo, uint16_t PageType,
                                                    int32_t NativeErrorCode) {
    if (PageNo < 0 || PageNo >= FTotalPageCount)
        throw ESKNException(NativeErrorCode,
                            "Error reading database file page. Page No: %d, type %d",
                            {PageNo, static_cast<int>(PageType)});
    auto Kept = FMapPages.find(PageNo);
    if (Kept == FMapPages.end()) {
        auto Page = std::make_unique<TSKNPage>(LPageManager);
        Page->SetPageNo(PageNo);
        if (!LPageManager->InternalReadPage(*Page))
            throw ESKNException(NativeErrorCode,
                                "Error reading database file page. Page No: %d, type %d",
                                {PageNo, static_cast<int>(PageType)});
        Kept = FMapPages.emplace(PageNo, std::move(Page)).first;
    }
    TSKNPage* Page = Kept->second.get();
    if (Page->HeaderPageType() != PageType) {
        const uint16_t Found = Page->HeaderPageType();
        FMapPages.erase(Kept);
        CheckPageType(Found, PageType, NativeErrorCode);
    }
    return Page;
}

void TSKNDatabaseFreeSpaceManager::WriteMapPage(TSKNPage& Page) {
    try {
        LPageManager->InternalWritePage(Page);
    } catch (...) {
        // The kept image is ahead of the file now: the next use reads the file again.
        FMapPages.erase(Page.PageNo());
        throw;
    }
}

void TSKNDatabaseFreeSpaceManager::WriteNewMapPage(int32_t PageNo, uint16_t PageType) {
    auto Page = std::make_unique<TSKNPage>(LPageManager);
    Page->SetPageNo(PageNo);
    Page->AllocPageBuffer();
    Page->SetHeaderPageType(PageType);
    Page->PageData()[0] = 1;  // the map page itself, or its own extent, is in use
    WriteMapPage(*Page);
    FMapPages[PageNo] = std::move(Page);
}

void TSKNDatabaseFreeSpaceManager::ForgetMapPages() { FMapPages.clear(); }

// Kept map pages stay only while this object is the one that changes the maps: in multi-user
// mode another process may have changed them since the header lock was last let go, and a
// header that another writer changed (a page count or a last used page this object did not
// save) or another handle (the file opened again) say so too.
void TSKNDatabaseFreeSpaceManager::BeginUpdate() {
    const int32_t KeptLastUsedPageNo = FStoredLastUsedPageNo;
    const int32_t KeptTotalPageCount = FStoredTotalPageCount;
    LoadFromHeader();
    const uint64_t Handle = LPageManager->DatabaseFile().HandleGeneration();
    if (LPageManager->MultiUser() || Handle != FMapPagesHandle ||
        KeptLastUsedPageNo != FStoredLastUsedPageNo ||
        KeptTotalPageCount != FStoredTotalPageCount || FMapPages.size() > MapPageCacheLimit)
        ForgetMapPages();
    FMapPagesHandle = Handle;
}

template <typename TWork>
auto TSKNDatabaseFreeSpaceManager::Update(TWork Work) {
    struct TInUpdate {
        bool& Flag;
        ~TInUpdate() { Flag = false; }
    } InUpdate{FInUpdate};
    FInUpdate = true;
    try {
        BeginUpdate();
        return Work();
    } catch (...) {
        ForgetMapPages();
        throw;
    }
}

// Header values ------------------------------------------------------------------------------

void TSKNDatabaseFreeSpaceManager::LoadFromHeader() {
    LPageManager->ReadDBHeaderForChange();
    LPageManager->MarkChangesUnderWay();
    const TSKNDBHeader& Header = LPageManager->DBHeader();
    if (Header.TotalPageCount < 0 || Header.LastUsedPageNo < -1 ||
        Header.LastUsedPageNo >= Header.TotalPageCount)
        throw ESKNException(ecDatabaseFormatInvalid, "Invalid database format");
    FLastUsedPageNo = FStoredLastUsedPageNo = Header.LastUsedPageNo;
    FTotalPageCount = FStoredTotalPageCount = Header.TotalPageCount;
}

// Growing the file changes the in-memory header before this runs, so the values are also
// compared with what the file held.
void TSKNDatabaseFreeSpaceManager::SaveToHeader() {
    TSKNDBHeader& Header = LPageManager->DBHeader();
    if (Header.LastUsedPageNo == FLastUsedPageNo && Header.TotalPageCount == FTotalPageCount &&
        FStoredLastUsedPageNo == FLastUsedPageNo && FStoredTotalPageCount == FTotalPageCount)
        return;
    Header.LastUsedPageNo = FLastUsedPageNo;
    Header.TotalPageCount = FTotalPageCount;
    LPageManager->WriteDBHeader(true);
    FStoredLastUsedPageNo = FLastUsedPageNo;
    FStoredTotalPageCount = FTotalPageCount;
}

// Handing out --------------------------------------------------------------------------------

int32_t TSKNDatabaseFreeSpaceManager::GetPage(int32_t,
                                              const std::function<void(int32_t)>& BeforeTaking) {
    TSKNDesignTimeAccess Access(*LPageManager);
    TSKNDBHeaderLock Lock(*LPageManager, ecDatabaseLockedForPageAllocation);
    return Update([&] {
        return WithHeaderSaved(
            [&] {
                int32_t Result = FindFreePage();
                if (Result == -1) Result = GrowFile();
                if (BeforeTaking) BeforeTaking(Result);
                if (Result > FLastUsedPageNo) FLastUsedPageNo = Result;
                // The header before the page's bit: a crash of the process in between leaves the
                // page free and the last used page counted too high, which the next release puts
                // right. After a power loss the system may have kept the bit and lost the header
                // (nothing is flushed between them): growth passes such bits by (GrowFile).
                SaveToHeader();
                SetPageUse(Result, true);
                return Result;
            },
            [&] { SaveToHeader(); });
    });
}

std::vector<int32_t> TSKNDatabaseFreeSpaceManager::GetPages(
    int32_t Count, const std::function<void(const std::vector<int32_t>&)>& BeforeTaking) {
    TSKNDesignTimeAccess Access(*LPageManager);
    TSKNDBHeaderLock Lock(*LPageManager, ecDatabaseLockedForPageAllocation);
    return Update([&] {
        return WithHeaderSaved(
            [&] {
                const int32_t LastUsed = FLastUsedPageNo;
                int32_t First = FindFreePage();
                if (First == -1) First = GrowFile();
                std::vector<int32_t> Pages{First};
                // Past the last used page every page up to the end is free but for the maps
                // (and a bit a lost header left set, where the run stops): GetPage would hand
                // them out in this order.
                if (First > LastUsed) {
                    for (int32_t PageNo = First + 1;
                         PageNo < FTotalPageCount && static_cast<int32_t>(Pages.size()) < Count;
                         ++PageNo) {
                        if (IsMapPage(PageNo)) continue;
                        if (PFSBit(PageNo)) break;
                        Pages.push_back(PageNo);
                    }
                }
                if (BeforeTaking) BeforeTaking(Pages);
                if (Pages.back() > FLastUsedPageNo) FLastUsedPageNo = Pages.back();
                // The header first, then each map page once, as GetPage orders them.
                SaveToHeader();
                TSKNPage* Changed = nullptr;
                for (const int32_t PageNo : Pages) {
                    TSKNPage* PFS = ChangedPFSPage(PageNo, true, true);
                    if (Changed != nullptr && Changed != PFS) WriteMapPage(*Changed);
                    Changed = PFS;
                }
                WriteMapPage(*Changed);
                int64_t LastExtent = -1;
                for (const int32_t PageNo : Pages) {
                    const int64_t Extent = PageNo / FPageCountInExtent;
                    if (Extent == LastExtent) continue;
                    UpdateEAMPair(PageNo);
                    LastExtent = Extent;
                }
                return Pages;
            },
            [&] { SaveToHeader(); });
    });
}

int32_t TSKNDatabaseFreeSpaceManager::FindFreePage() {
    if (FLastUsedPageNo == -1) return -1;
    const int32_t LastGroup = std::max(FTotalPageCount - 1, 0) / FEAMPage_PagesAddressed;
    int32_t Found = SearchEAMGroup(LastGroup);
    for (int32_t Group = 0; Found == -1 && Group < LastGroup; ++Group)
        Found = SearchEAMGroup(Group);
    if (Found == -1) return -1;
    // A map page whose bit reads free means the maps are damaged: never hand it out.
    if (IsMapPage(Found)) throw ESKNException(ecDatabaseFormatInvalid, "Invalid database format");
    // So does a page in use whose bit reads free: handed out, it would be written over. Only a
    // page at or below the last used one can be such a page (one above it was cut off or never
    // written, or is marked in use by growth's rule), so handing out pages in order reads
    // nothing more.
    if (Found <= FLastUsedPageNo && LPageManager->HoldsPageInUse(Found))
        throw ESKNException(ecPageAlreadyUsed,
                            "Page: %d already used. The free-space map calls it free: the "
                            "database file is damaged and must be repaired",
                            {Found});
    return Found;
}

int32_t TSKNDatabaseFreeSpaceManager::SearchEAMGroup(int32_t EAMIndex) {
    TSKNPage* EAM = ReadMapPage(EAMPageNo(EAMIndex), ptEAM, ecFreePageSearchMapNotRead);
    const uint8_t* Pairs = EAM->PageData();
    const int32_t PairBytes = EAM->PageDataSize();
    int64_t Extent = -1;
    for (int32_t Byte = FirstByteNotFull(Pairs, 0, PairBytes); Byte < PairBytes && Extent < 0;
         Byte = FirstByteNotFull(Pairs, Byte + 1, PairBytes)) {
        for (int Pair = 0; Pair < 4; ++Pair) {
            if ((Pairs[Byte] & (2 << (2 * Pair))) == 0) {
                Extent = int64_t{EAMIndex} * FEAMPage_ExtentsAddressed + Byte * 4 + Pair;
                break;
            }
        }
    }
    if (Extent < 0) return -1;

    const int64_t FirstPFS = Extent * FPageCountInExtent / FPFSPage_PagesAddressed;
    const int64_t LastPFS = ((Extent + 1) * FPageCountInExtent - 1) / FPFSPage_PagesAddressed;
    int64_t Candidate = -1;
    for (int64_t Index = FirstPFS; Index <= LastPFS; ++Index) {
        const int64_t PFSNo = Index * FPFSPage_PagesAddressed;
        if (PFSNo >= FTotalPageCount) continue;
        TSKNPage* PFS = ReadMapPage(static_cast<int32_t>(PFSNo), ptPFS, ecFreePageSearchMapNotRead);
        const uint8_t* Bits = PFS->PageData();
        const int32_t BitBytes = PFS->PageDataSize();
        const int32_t Byte = FirstByteNotFull(Bits, 0, BitBytes);
        if (Byte < BitBytes) {
            int Bit = 0;
            while (Bits[Byte] & (1 << Bit)) ++Bit;
            Candidate = PFSNo + int64_t{Byte} * 8 + Bit;
        }
    }
    return Candidate >= 0 && Candidate < FTotalPageCount ? static_cast<int32_t>(Candidate) : -1;
}

int32_t TSKNDatabaseFreeSpaceManager::GrowFile() {
    const bool WasEmpty = FLastUsedPageNo == -1;
    // A file said to have no page in use gets fresh maps: a damaged header saying so over
    // pages in use must not have their bits wiped and the pages handed out again.
    if (WasEmpty && FTotalPageCount > 0 && ScanLastUsedPage() != -1)
        throw ESKNException(ecDatabaseFormatInvalid, "Invalid database format");
    const int32_t LastPFS = WasEmpty ? -1 : (FTotalPageCount - 1) / FPFSPage_PagesAddressed;
    const int32_t LastEAM = WasEmpty ? -1 : (FTotalPageCount - 1) / FEAMPage_PagesAddressed;

    // A page after the last used one may still be marked in use: by an allocation whose bit
    // reached the disk while the header write before it was lost to a power loss, or by damage.
    // Either way it is passed by and counted as used, never handed out a second time.
    // Such a bit may lie past the file's page count too, in a PFS page the file holds: the
    // header that counted the page may have been lost with the rest.
    int64_t NewPage = int64_t{FLastUsedPageNo} + 1;
    const auto MarkedInUse = [&](int64_t PageNo) {
        return PFSPageNo(static_cast<int32_t>(PageNo / FPFSPage_PagesAddressed)) <
                   FTotalPageCount &&
               PFSBit(static_cast<int32_t>(PageNo));
    };
    while (IsMapPage(static_cast<int32_t>(NewPage)) || MarkedInUse(NewPage)) ++NewPage;
    int64_t Step = AddPagesStep();
    if (NewPage >= FTotalPageCount + Step) Step = NewPage - FTotalPageCount + 1;
    // The file never ends in a map page, so a group's maps are always inside the file.
    while (IsMapPage(static_cast<int32_t>(FTotalPageCount + Step - 1))) ++Step;
    if (FTotalPageCount + Step > std::numeric_limits<int32_t>::max())
        throw ESKNException(ecPageNotAddressable, NotAddressableMessage,
                            {NewPage, FTotalPageCount});

    LPageManager->ExtendFile(static_cast<int32_t>(Step));
    FTotalPageCount = LPageManager->DBHeader().TotalPageCount;
    const int32_t NewLastPFS = (FTotalPageCount - 1) / FPFSPage_PagesAddressed;
    const int32_t NewLastEAM = (FTotalPageCount - 1) / FEAMPage_PagesAddressed;
    for (int32_t Index = LastPFS + 1; Index <= NewLastPFS; ++Index)
        WriteNewMapPage(PFSPageNo(Index), ptPFS);
    for (int32_t Index = LastEAM + 1; Index <= NewLastEAM; ++Index)
        WriteNewMapPage(EAMPageNo(Index), ptEAM);
    FLastUsedPageNo = static_cast<int32_t>(NewPage);

    // An EAM page between PFS pages may have been cut off the file earlier with its bit left
    // set in a PFS page that stayed: the bit is then already right. These bits and pairs are
    // all for pages past the old end, which nothing reads before the header counts them.
    for (int32_t Index = LastEAM + 1; Index <= NewLastEAM; ++Index)
        SetPFSBit(EAMPageNo(Index), true, false);
    for (int32_t Index = LastPFS + 1; Index <= NewLastPFS; ++Index) UpdateEAMPair(PFSPageNo(Index));
    return FLastUsedPageNo;
}

// Taking back --------------------------------------------------------------------------------

void TSKNDatabaseFreeSpaceManager::FreePage(int32_t PageNo) {
    TSKNDesignTimeAccess Access(*LPageManager);
    TSKNDBHeaderLock Lock(*LPageManager, ecDatabaseLockedForPageRelease);
    Update([&] {
        CheckPageNoForSystemPages(PageNo);
        return WithHeaderSaved(
            [&] {
                SetPageUse(PageNo, false);
                FLastUsedPageNo = FindLastUsedPage();
                ShrinkFile();
                return 0;
            },
            [&] { SaveToHeader(); });
    });
}

void TSKNDatabaseFreeSpaceManager::GiveBackPages(const std::vector<int32_t>& Pages) {
    TSKNDesignTimeAccess Access(*LPageManager);
    TSKNDBHeaderLock Lock(*LPageManager, ecDatabaseLockedForPageRelease);
    Update([&] {
        return WithHeaderSaved(
            [&] {
                for (const int32_t PageNo : Pages) {
                    if (PageNo < 0 || IsMapPage(PageNo)) continue;
                    if (PageNo >= FTotalPageCount) {
                        ClearBitPastEnd(PageNo);
                        continue;
                    }
                    if (!PFSBit(PageNo)) continue;
                    LPageManager->InternalWritePageState(PageNo, SKNReleasedPageState);
                    SetPageUse(PageNo, false);
                }
                FLastUsedPageNo = FindLastUsedPage();
                ShrinkFile();
                return 0;
            },
            [&] { SaveToHeader(); });
    });
}

int32_t TSKNDatabaseFreeSpaceManager::FindLastUsedPage() {
    if (FLastUsedPageNo == -1 || FTotalPageCount <= 0) return -1;
    return ScanLastUsedPage();
}

int32_t TSKNDatabaseFreeSpaceManager::ScanLastUsedPage() {
    for (int32_t Index = (FTotalPageCount - 1) / FPFSPage_PagesAddressed; Index >= 0; --Index) {
        const int32_t PFSNo = PFSPageNo(Index);
        TSKNPage* PFS = ReadMapPage(PFSNo, ptPFS, ecLastUsedPageSearchMapNotRead);
        const uint8_t* Bits = PFS->PageData();
        for (int32_t Byte = PFS->PageDataSize() - 1; Byte >= 0; --Byte) {
            if (Bits[Byte] == 0) continue;
            for (int Bit = 7; Bit >= 0; --Bit) {
                if ((Bits[Byte] & (1 << Bit)) == 0) continue;
                const int64_t PageNo = int64_t{PFSNo} + int64_t{Byte} * 8 + Bit;
                // Bits past the end of the file can only come from damage: they do not count.
                if (PageNo < FTotalPageCount && !IsMapPage(static_cast<int32_t>(PageNo)))
                    return static_cast<int32_t>(PageNo);
            }
        }
    }
    return -1;
}

void TSKNDatabaseFreeSpaceManager::ShrinkFile() {
    const int32_t FreeAtEnd = FTotalPageCount - FLastUsedPageNo - 1;
    const int32_t Step = DelPagesStep();
    if (FreeAtEnd < Step) return;
    int32_t Count = FreeAtEnd / Step * Step;
    // Never cut between a map page and the page after it: the file does not end in a map page.
    while (Count > 0 && IsMapPage(FTotalPageCount - Count - 1)) --Count;
    if (Count == 0) return;
    // The one header write of the cut carries the new last used page too, so the header never
    // names a last used page past its own end.
    LPageManager->DBHeader().LastUsedPageNo = FLastUsedPageNo;
    LPageManager->TruncateFile(Count);
    FTotalPageCount = LPageManager->DBHeader().TotalPageCount;
    FStoredLastUsedPageNo = FLastUsedPageNo;
    FStoredTotalPageCount = FTotalPageCount;
    FMapPages.erase(FMapPages.lower_bound(FTotalPageCount), FMapPages.end());
}

// Page use -----------------------------------------------------------------------------------

std::vector<int32_t> TSKNDatabaseFreeSpaceManager::PagesInUse() {
    TSKNDesignTimeAccess Access(*LPageManager);
    TSKNDBHeaderLock Lock(*LPageManager, ecDatabaseLockedForPageCount);
    return Update([&] {
        std::vector<int32_t> Pages;
        for (int32_t Index = 0; int64_t{Index} * FPFSPage_PagesAddressed < FTotalPageCount;
             ++Index) {
            const int32_t PFSNo = PFSPageNo(Index);
            const TSKNPage* PFS = ReadMapPage(PFSNo, ptPFS, ecLastUsedPageSearchMapNotRead);
            const uint8_t* Bits = PFS->PageData();
            const int32_t Bytes = std::min(PFS->PageDataSize(), (FPFSPage_PagesAddressed + 7) / 8);
            for (int32_t Byte = 0; Byte < Bytes; ++Byte) {
                if (Bits[Byte] == 0) continue;
                for (int Bit = 0; Bit < 8; ++Bit) {
                    if ((Bits[Byte] & (1 << Bit)) == 0) continue;
                    const int64_t PageNo = int64_t{PFSNo} + int64_t{Byte} * 8 + Bit;
                    if (PageNo >= int64_t{PFSNo} + FPFSPage_PagesAddressed) break;
                    if (!IsMapPage(static_cast<int32_t>(PageNo)))
                        Pages.push_back(static_cast<int32_t>(PageNo));
                }
            }
        }
        return Pages;
    });
}

bool TSKNDatabaseFreeSpaceManager::GetPageUsageFromPFS(int32_t PageNo) {
    if (PageNo < 0) return false;
    const int32_t PFSNo = PFSPageNo(PageNo / FPFSPage_PagesAddressed);
    if (PFSNo > FLastUsedPageNo || PFSNo >= FTotalPageCount) return false;
    // Outside an update nothing vouches for kept pages that another writer may have changed.
    if (!FInUpdate && (LPageManager->MultiUser() ||
                       LPageManager->DatabaseFile().HandleGeneration() != FMapPagesHandle))
        ForgetMapPages();
    TSKNPage* PFS = ReadMapPage(PFSNo, ptPFS, ecPageNotAddressable);
    const int32_t Bit = PageNo % FPFSPage_PagesAddressed;
    return (PFS->PageData()[Bit / 8] & (1 << (Bit % 8))) != 0;
}

// The EAM pair may say a full extent has a free page, never the other way round: it changes
// after the bit when a page is taken and before it when a page is freed.
void TSKNDatabaseFreeSpaceManager::SetPageUse(int32_t PageNo, bool InUse) {
    if (InUse) {
        SetPFSBit(PageNo, true);
        UpdateEAMPair(PageNo);
    } else {
        // The bit is read and checked first, so a page already free changes nothing.
        TSKNPage* PFS = ChangedPFSPage(PageNo, false, true);
        MarkExtentMayHaveFree(PageNo);
        WriteMapPage(*PFS);
    }
}

// A bit set past the file's page count (a power loss kept it and lost the header that counted
// the page) in a PFS page the file holds. The extent's pair changes as for any page set free
// when the extent starts inside the file; an extent wholly past the end is handed out by growth,
// which goes by the bits alone, and the maps of a group past the end are written afresh.
void TSKNDatabaseFreeSpaceManager::ClearBitPastEnd(int32_t PageNo) {
    int32_t PFSNo = -1, EAMNo = -1;
    MapPagesOf(PageNo, PFSNo, EAMNo);
    if (PFSNo >= FTotalPageCount || !PFSBit(PageNo)) return;
    TSKNPage* PFS = ReadMapPage(PFSNo, ptPFS, ecPageUsageUpdateMapNotRead);
    const int32_t Bit = PageNo % FPFSPage_PagesAddressed;
    PFS->PageData()[Bit / 8] &= static_cast<uint8_t>(~(1 << (Bit % 8)));
    const int32_t ExtentStart = PageNo - PageNo % FPageCountInExtent;
    if (EAMNo < FTotalPageCount && ExtentStart < FTotalPageCount)
        MarkExtentMayHaveFree(ExtentStart);
    WriteMapPage(*PFS);
}

void TSKNDatabaseFreeSpaceManager::MarkExtentMayHaveFree(int32_t PageNo) {
    if (PageNo < 0 || PageNo >= FTotalPageCount)
        throw ESKNException(ecExtentPageNotAddressable, NotAddressableMessage,
                            {PageNo, FTotalPageCount});
    const int64_t Extent = PageNo / FPageCountInExtent;
    const int32_t Index = static_cast<int32_t>(Extent % FEAMPage_ExtentsAddressed);
    TSKNPage* EAM = ReadMapPage(EAMPageNo(static_cast<int32_t>(Extent / FEAMPage_ExtentsAddressed)),
                                ptEAM, ecExtentUsageUpdateMapNotRead);
    uint8_t& Byte = EAM->PageData()[Index / 4];
    const int Shift = 2 * (Index % 4);
    const uint8_t NewByte = static_cast<uint8_t>((Byte & ~(3 << Shift)) | (ExtentHasFree << Shift));
    if (NewByte == Byte) return;
    Byte = NewByte;
    WriteMapPage(*EAM);
}

bool TSKNDatabaseFreeSpaceManager::PFSBit(int32_t PageNo) {
    TSKNPage* PFS = ReadMapPage(PFSPageNo(PageNo / FPFSPage_PagesAddressed), ptPFS,
                                ecPageUsageUpdateMapNotRead);
    const int32_t Bit = PageNo % FPFSPage_PagesAddressed;
    return (PFS->PageData()[Bit / 8] & (1 << (Bit % 8))) != 0;
}

void TSKNDatabaseFreeSpaceManager::SetPFSBit(int32_t PageNo, bool InUse, bool MustChange) {
    TSKNPage* PFS = ChangedPFSPage(PageNo, InUse, MustChange);
    if (PFS) WriteMapPage(*PFS);
}

TSKNPage* TSKNDatabaseFreeSpaceManager::ChangedPFSPage(int32_t PageNo, bool InUse,
                                                       bool MustChange) {
    if (PageNo < 0 || PageNo >= FTotalPageCount)
        throw ESKNException(ecPageNotAddressable, NotAddressableMessage, {PageNo, FTotalPageCount});
    TSKNPage* PFS = ReadMapPage(PFSPageNo(PageNo / FPFSPage_PagesAddressed), ptPFS,
                                ecPageUsageUpdateMapNotRead);
    const int32_t Bit = PageNo % FPFSPage_PagesAddressed;
    uint8_t& Byte = PFS->PageData()[Bit / 8];
    const uint8_t Mask = static_cast<uint8_t>(1 << (Bit % 8));
    const bool Used = (Byte & Mask) != 0;
    if (!MustChange && Used == InUse) return nullptr;
    if (InUse && Used) throw ESKNException(ecPageAlreadyUsed, "Page: %d already used", {PageNo});
    if (!InUse && !Used) throw ESKNException(ecPageAlreadyFree, "Page: %d already free", {PageNo});
    Byte ^= Mask;
    return PFS;
}

void TSKNDatabaseFreeSpaceManager::UpdateEAMPair(int32_t PageNo) {
    if (PageNo < 0 || PageNo >= FTotalPageCount)
        throw ESKNException(ecExtentPageNotAddressable, NotAddressableMessage,
                            {PageNo, FTotalPageCount});
    const int64_t Extent = PageNo / FPageCountInExtent;
    const int64_t First = Extent * FPageCountInExtent;
    const int64_t Last = First + FPageCountInExtent - 1;
    // The extent's pages mostly share one PFS page: read each PFS page once.
    TSKNPage* PFS = nullptr;
    int32_t PFSNo = -1;
    bool SawUsed = false;
    bool SawFree = false;
    for (int64_t Page = First; Page <= Last && !(SawUsed && SawFree); ++Page) {
        const int32_t Wanted = PFSPageNo(static_cast<int32_t>(Page / FPFSPage_PagesAddressed));
        bool Used = false;
        if (Wanted <= FLastUsedPageNo && Wanted < FTotalPageCount) {
            if (Wanted != PFSNo) {
                PFS = ReadMapPage(Wanted, ptPFS, ecPageNotAddressable);
                PFSNo = Wanted;
            }
            const int32_t Bit = static_cast<int32_t>(Page % FPFSPage_PagesAddressed);
            Used = (PFS->PageData()[Bit / 8] & (1 << (Bit % 8))) != 0;
        }
        (Used ? SawUsed : SawFree) = true;
    }
    const uint8_t Value = SawUsed && !SawFree ? ExtentFull : ExtentHasFree;

    const int32_t Index = static_cast<int32_t>(Extent % FEAMPage_ExtentsAddressed);
    TSKNPage* EAM = ReadMapPage(EAMPageNo(static_cast<int32_t>(Extent / FEAMPage_ExtentsAddressed)),
                                ptEAM, ecExtentUsageUpdateMapNotRead);
    uint8_t& Byte = EAM->PageData()[Index / 4];
    const int Shift = 2 * (Index % 4);
    const uint8_t NewByte = static_cast<uint8_t>((Byte & ~(3 << Shift)) | (Value << Shift));
    if (NewByte == Byte) return;
    Byte = NewByte;
    WriteMapPage(*EAM);
}
