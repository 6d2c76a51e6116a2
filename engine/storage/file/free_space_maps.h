// The free-space maps of a database file. PFS pages hold one bit per page (1 = in use); EAM
// pages hold two bits per extent of PageCountInExtent pages (3 = every page in use, anything
// with the higher bit clear = may hold a free page). The maps live at fixed page numbers,
// are read and written straight through the page store (never cached, never encrypted) and
// are only touched under the database header lock. A map page is never handed out, and the
// last page of the file is never a map page.
#pragma once

#include <cstdint>
#include <memory>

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
    // accepted and not used.
    int32_t GetPage(int32_t DesiredStartPageNo = -1);
    // Sets a page free (30427 when it already is), recomputes the last used page and cuts
    // free pages off the end of the file.
    void FreePage(int32_t PageNo);
    // The page's bit in its PFS page; False without reading when that PFS page lies above
    // the last used page.
    bool GetPageUsageFromPFS(int32_t PageNo);
    // 30434 for a map page number.
    void CheckPageNoForSystemPages(int32_t PageNo) const;

    bool IsMapPage(int32_t PageNo) const;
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

private:
    std::unique_ptr<TSKNPage> ReadMapPage(int32_t PageNo, uint16_t PageType,
                                          int32_t NativeErrorCode);
    void WriteMapPage(TSKNPage& Page);
    void WriteNewMapPage(int32_t PageNo, uint16_t PageType);
    void LoadFromHeader();
    void SaveToHeader();

    int32_t FindFreePage();
    int32_t SearchEAMGroup(int32_t EAMIndex);
    int32_t GrowFile();
    int32_t FindLastUsedPage();
    // The highest page that is no map page and whose PFS bit is set; -1 when none is.
    int32_t ScanLastUsedPage();
    void ShrinkFile();
    void SetPageUse(int32_t PageNo, bool InUse);
    void SetPFSBit(int32_t PageNo, bool InUse, bool MustChange = true);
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
};
