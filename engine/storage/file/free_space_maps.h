// The free-space maps of a database file. PFS pages hold one bit per page (1 = in use); EAM
// pages hold two bits per extent of PageCountInExtent pages (3 = every page in use, anything
// with the higher bit clear = may hold a free page). The maps live at fixed page numbers,
// are read and written straight through the page store (never cached, never encrypted) and
// are only touched under the database header lock. A map page is never handed out, and the
// last page of the file is never a map page. Their writes are ordered so that a crash between
// any two leaves no page in use that the maps call free, no page in use above the header's
// last used page, and no EAM pair calling an extent full that has a free page.
// The map pages read are kept: within one update under the header lock each is read once, and
// while no other process can change the file (single-user mode) they stay for the next update,
// until the header shows a change this object did not make or the file gets another handle.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TSKNDiskPageManager;
class TSKNPage;

class TSKNDatabaseFreeSpaceManager {
public:
    // Takes the extent size and the page counts from the page store's in-memory header.
    // 20237 when the page size or the extent size cannot address any map.
    explicit TSKNDatabaseFreeSpaceManager(TSKNDiskPageManager* PageManager);
    TSKNDatabaseFreeSpaceManager(const TSKNDatabaseFreeSpaceManager&) = delete;
    TSKNDatabaseFreeSpaceManager& operator=(const TSKNDatabaseFreeSpaceManager&) = delete;

    // A page number now set in use; the file grows when no page is free. The argument is
    // accepted and not used. BeforeTaking, when given, is told the number under the header
    // lock before the maps say it is in use; what it raises leaves the page free.
    int32_t GetPage(int32_t DesiredStartPageNo = -1,
                    const std::function<void(int32_t)>& BeforeTaking = {});
    // Up to Count page numbers now set in use, in one update: the pages GetPage would hand out
    // one after the other. A free page below the last used one comes alone; from the first
    // free page past it on, the pages after it up to the file's end come with it (map pages
    // passed by). BeforeTaking is told them all under the header lock before the maps say
    // they are in use; what it raises leaves them free.
    std::vector<int32_t> GetPages(
        int32_t Count, const std::function<void(const std::vector<int32_t>&)>& BeforeTaking = {});
    // Sets a page free (30427 when it already is), recomputes the last used page and cuts
    // free pages off the end of the file.
    void FreePage(int32_t PageNo);
    // Frees those of the pages that are in use (each marked released in the file first) and
    // skips the others, then as FreePage: undoing a commit gives back what its transaction
    // took, and may have to start over after a crash half-way. A page past the file's page count
    // only has its bit cleared, where a PFS page the file holds has it set.
    void GiveBackPages(const std::vector<int32_t>& Pages);
    // Every page the maps have in use, map pages aside, in ascending order: each PFS page the
    // file holds read once, under the header lock. Bits past the file's page count count too.
    std::vector<int32_t> PagesInUse();
    // The page's bit in its PFS page; False without reading when that PFS page lies above
    // the last used page.
    bool GetPageUsageFromPFS(int32_t PageNo);
    // 30434 for a map page number.
    void CheckPageNoForSystemPages(int32_t PageNo) const {
        if (IsMapPage(PageNo)) RaiseMapPageNo(PageNo);
    }
    // The PFS page that holds the page's bit and the EAM page that holds its extent's pair.
    void MapPagesOf(int32_t PageNo, int32_t& PFSNo, int32_t& EAMNo) const;

    // Read on every page fetched: below the first map page after the start (and past the two
    // at the start) no page is one, and that common case answers here without a division.
    bool IsMapPage(int32_t PageNo) const {
        if (PageNo > 1 && PageNo < FPFSPage_PagesAddressed && PageNo < FEAMPage_PagesAddressed)
            return false;
        return IsMapPageBeyondFirst(PageNo);
    }
    int32_t PFSPageNo(int32_t PFSIndex) const;
    int32_t EAMPageNo(int32_t EAMIndex) const;

    int32_t AddPagesStep() const;
    int32_t DelPagesStep() const { return AddPagesStep(); }
    bool SuppressDBHeaderErrors() const { return FSuppressDBHeaderErrors; }
    void SetSuppressDBHeaderErrors(bool Value) { FSuppressDBHeaderErrors = Value; }

    int32_t PageCountInExtent() const { return FPageCountInExtent; }
    int32_t PFSPagesAddressed() const { return FPFSPage_PagesAddressed; }
    int32_t EAMExtentsAddressed() const { return FEAMPage_ExtentsAddressed; }
    int32_t EAMPagesAddressed() const { return FEAMPage_PagesAddressed; }
    int32_t LastUsedPageNo() const { return FLastUsedPageNo; }
    int32_t TotalPageCount() const { return FTotalPageCount; }
    // Map pages kept from earlier reads and writes.
    size_t CachedMapPageCount() const { return FMapPages.size(); }
    // Told when the page store writes into a page past this object: a kept copy of a map page
    // there is dropped.
    void ForgetMapPage(int32_t PageNo) { FMapPages.erase(PageNo); }
    // Drops every kept map page: the page store wrote map pages past this object (undoing an
    // interrupted commit puts back their prior images).
    void ForgetMapPages();

private:
    bool IsMapPageBeyondFirst(int32_t PageNo) const;
    [[noreturn]] static void RaiseMapPageNo(int32_t PageNo);
    // The map page, from the kept ones or read from the file; valid until the next update
    // starts or a write of it fails.
    TSKNPage* ReadMapPage(int32_t PageNo, uint16_t PageType, int32_t NativeErrorCode);
    void WriteMapPage(TSKNPage& Page);
    void WriteNewMapPage(int32_t PageNo, uint16_t PageType);
    void LoadFromHeader();
    void SaveToHeader();
    // Starts an update under the header lock: reloads the header values and drops the kept map
    // pages that can no longer be trusted.
    void BeginUpdate();
    // Runs one update; a failure drops the kept map pages, whose images it may have left
    // ahead of the file.
    template <typename TWork>
    auto Update(TWork Work);

    int32_t FindFreePage();
    int32_t SearchEAMGroup(int32_t EAMIndex);
    int32_t GrowFile();
    int32_t FindLastUsedPage();
    // The highest page that is no map page and whose PFS bit is set; -1 when none is.
    int32_t ScanLastUsedPage();
    void ShrinkFile();
    void SetPageUse(int32_t PageNo, bool InUse);
    void MarkExtentMayHaveFree(int32_t PageNo);
    void ClearBitPastEnd(int32_t PageNo);
    bool PFSBit(int32_t PageNo);
    void SetPFSBit(int32_t PageNo, bool InUse, bool MustChange = true);
    // The PFS page with the page's bit changed, not yet written; nullptr when the bit is right
    // already and need not change.
    TSKNPage* ChangedPFSPage(int32_t PageNo, bool InUse, bool MustChange);
    void UpdateEAMPair(int32_t PageNo);

    TSKNDiskPageManager* LPageManager;
    int32_t FPageCountInExtent = 0;
    int32_t FPFSPage_PagesAddressed = 0;
    int32_t FEAMPage_ExtentsAddressed = 0;
    int32_t FEAMPage_PagesAddressed = 0;
    int32_t FLastUsedPageNo = -1;
    int32_t FTotalPageCount = 0;
    bool FSuppressDBHeaderErrors = false;
    // The values the file's header held when they were last loaded or saved.
    int32_t FStoredLastUsedPageNo = -1;
    int32_t FStoredTotalPageCount = 0;
    std::map<int32_t, std::unique_ptr<TSKNPage>> FMapPages;
    // The file handle the kept pages were read through.
    uint64_t FMapPagesHandle = 0;
    bool FInUpdate = false;
};
