// The disk record manager.

#include "engine/storage/tables/disk_record_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/record_pretest.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/free_space_maps.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/record_pages.h"
#include "platform/os/stream.h"

namespace {

// The engine's own session, under which table structures are created.
constexpr int32_t EngineSessionID = -2;
// The highest version counter a page in use carries; released pages carry a higher one.
constexpr int32_t HighestLivePageState = 0x7FFFFFFD;

// Switch read by StepRecord: while it is false no page copy is offered, so every next or prior
// step goes through Navigate and reads the page itself.
std::atomic<bool> RecordPageCopySteps{true};
// Counts the steps answered from a page copy. Being thread_local, SKNRecordPageCopyStepsRuns
// reports only the calling thread's count.
thread_local int64_t RecordPageCopyStepRuns = 0;
// Longest page list one read-ahead asks for. Any value below 2 turns read-ahead off in both
// ReadAheadFrom and ReadAheadOfRecordAt.
std::atomic<int32_t> RecordPageReadAhead{SKNRecordPageReadAheadDefault};
// When true, ReadAheadFrom lists the pages ahead with one ListRecordPagesAfter call, and
// RecordPageAfter may take the next page from that list instead of searching the index.
std::atomic<bool> NextPagesFromReadAheadList{true};
// Per-thread count of the times RecordPageAfter answered from the read-ahead list rather than from
// the index.
thread_local int64_t NextPagesFromReadAheadListRuns = 0;

}  // namespace

// Readers load the flag with relaxed order, so a change reaches later calls without ordering any
// other data.
void SKNSetNextPagesFromReadAheadList(bool Value) { NextPagesFromReadAheadList.store(Value); }
// Returns only the calling thread's counter, not a total over all threads.
int64_t SKNNextPagesFromReadAheadListRuns() { return NextPagesFromReadAheadListRuns; }

void SKNSetRecordPageCopySteps(bool Value) { RecordPageCopySteps.store(Value); }
int64_t SKNRecordPageCopyStepsRuns() { return RecordPageCopyStepRuns; }
void SKNSetRecordPageReadAhead(int32_t Pages) {
    // A negative count is stored as 0 and a count above MaxReadAheadPages as that maximum. This
    // keeps the fixed arrays of MaxReadAheadPages entries in ReadAheadFrom from being overrun.
    RecordPageReadAhead.store(std::clamp(Pages, 0, TSKNPageManager::MaxReadAheadPages));
}

// ---- TSKNDiskRecordPageIndex -----------------------------------------------------------------

bool TSKNDiskRecordPageIndex::FindNeighbour(int32_t SessionID, int32_t PageNo, bool After,
                                            int32_t& FoundPageNo) {
    // A root of -1 means no index pages exist, so no page can have a neighbour.
    if (FRootPageNo == -1) return false;
    uint8_t Key[4];
    // The page number is encoded as four fixed bytes and searched for as the key.
    EncodeFixed32(Key, static_cast<uint32_t>(PageNo));
    TSKNKeyPath Path;
    {
        // The block ends the root page object's life before GetPageNoAt reads the entry the path
        // points to.
        TSKNBTreePage Root(LPageManager, &FKeyRef);
        Root.GetIndexPage(SessionID, FRootPageNo);
        // The first entry above the key, or the last one below it.
        if (!Root.FindByCondition(SessionID, After, Key, After ? scGreater : scLower, Path))
            return false;
    }
    // Only a successful search reaches this line, so FoundPageNo is left untouched whenever false
    // is returned.
    FoundPageNo = GetPageNoAt(SessionID, Path);
    return true;
}

bool TSKNDiskRecordPageIndex::GetRecordPageAfter(int32_t SessionID, int32_t PageNo,
                                                 int32_t& NextPageNo) {
    // Searches with scGreater, so the answer is the listed page with the lowest number above
    // PageNo, whether or not PageNo itself is listed.
    return FindNeighbour(SessionID, PageNo, true, NextPageNo);
}

bool TSKNDiskRecordPageIndex::GetRecordPageBefore(int32_t SessionID, int32_t PageNo,
                                                  int32_t& PriorPageNo) {
    // Searches with scLower, giving the listed page with the highest number below PageNo.
    return FindNeighbour(SessionID, PageNo, false, PriorPageNo);
}

// ---- TSKNDiskRecordManager -------------------------------------------------------------------

TSKNDiskRecordManager::TSKNDiskRecordManager(TSKNDiskPageManager* PageManager,
                                             TSKNBaseFieldManager* FieldManager,
                                             TSKNInternalDBTransactedAccessFile* MostUpdatedFile,
                                             TSKNTableData* TableData, int32_t TableID)
    : TSKNBaseRecordManager(0),
      FRecordPageIndex(std::make_unique<TSKNDiskRecordPageIndex>(PageManager)),
      LPageManager(PageManager),
      LFieldManager(FieldManager),
      LMostUpdatedFile(MostUpdatedFile),
      LTableData(TableData),
      FTableID(TableID) {}

TSKNDiskRecordManager::~TSKNDiskRecordManager() = default;

void TSKNDiskRecordManager::Init(int32_t RecordBufferSize, int32_t DiskRecordBufferSize,
                                 int32_t FieldCount) {
    // Both sizes must be at least one byte. The message reports the smaller of the two.
    if (RecordBufferSize < 1 || DiskRecordBufferSize < 1)
        throw ESKNException(ecRecordSizeInvalid, "Invalid record size: %d",
                            {std::min(RecordBufferSize, DiskRecordBufferSize)});
    // However small the record, the slot count is capped at the uint16_t maximum of 65535.
    const int32_t MaxRecords = std::min<int32_t>(
        MaxRecordsOnRecordPage(LPageManager->PageDataSize(), DiskRecordBufferSize),
        std::numeric_limits<uint16_t>::max());
    // Zero means not even one disk record fits in the page's data area.
    if (MaxRecords == 0)
        throw ESKNException(ecRecordTooLargeForPage,
                            "Cannot create table. Record is too large to fit in current database "
                            "page. Please increase page size of database file or decrease "
                            "record size");
    // Fields are set only after both checks pass, so an Init that throws leaves the earlier
    // settings in place.
    FRecordBufferSize = RecordBufferSize;
    FDiskRecordBufferSize = DiskRecordBufferSize;
    // Scratch buffer of one disk record. AddRecord and UpdateRecord convert into it before writing
    // to a page.
    FTempDiskRecordBuffer.assign(static_cast<size_t>(DiskRecordBufferSize), 0);
    FMaxRecordsOnPage = MaxRecords;
    FRecordPageIndex->SetMaxRecordsOnPage(MaxRecords);
    FRecordCount = 0;
    FTableState = 0;
    // One auto-increment slot per field. A negative field count gives an empty list.
    FLastAutoIncValues.assign(static_cast<size_t>(std::max(FieldCount, 0)), 0);
}

void TSKNDiskRecordManager::LoadMetadata(TStream& Stream) {
    uint8_t Bytes[4];
    // The first four bytes of the table metadata hold the record page index's root page number.
    Stream.ReadBuffer(Bytes, sizeof Bytes);
    const int32_t RootPageNo = DecodeInt32(Bytes);
    TSKNDatabaseFreeSpaceManager* Maps = LPageManager->FreeSpaceManager();
    // A root below 1, at or past both page-number limits, or on a free space map page is rejected
    // before the index is opened. A number below either limit counts as in range.
    if (RootPageNo < 1 ||
        (RootPageNo >= LPageManager->PageNoLimit() &&
         RootPageNo >= LPageManager->CurrentPageNoLimit()) ||
        (Maps != nullptr && Maps->IsMapPage(RootPageNo)))
        throw ESKNException(ecRecordPageIndexRootInvalid,
                            "Invalid table metadata: record page index root page %d", {RootPageNo});
    FRecordPageIndex->OpenIndex(RootPageNo);
}

void TSKNDiskRecordManager::SaveMetadata(TStream& Stream) const {
    uint8_t Bytes[4];
    // Written with EncodeFixed32 in the same four bytes that LoadMetadata decodes with
    // DecodeInt32.
    EncodeFixed32(Bytes, static_cast<uint32_t>(FRecordPageIndex->RootPageNo()));
    Stream.WriteBuffer(Bytes, sizeof Bytes);
}

void TSKNDiskRecordManager::CreateRecordPageIndex() {
    // The index is created under EngineSessionID, not under any caller's session.
    FRecordPageIndex->CreateIndex(EngineSessionID);
}

namespace {

void CheckMostUpdatedRoom(int32_t BufferSize, int32_t Offset) {
    // The sum is taken in 64 bits, so an Offset near the int32_t maximum fails the check instead
    // of wrapping.
    if (Offset < 0 || int64_t{Offset} + SKNRecordManagerMostUpdatedSize > BufferSize)
        throw ESKNException(ecRecordMostUpdatedInvalid, "Invalid table header data");
}

}  // namespace

void TSKNDiskRecordManager::LoadMostUpdated(const uint8_t* Buffer, int32_t BufferSize,
                                            int32_t& Offset) {
    // The table state sits at Offset and the record count at Offset + 4. Offset then moves past
    // the whole block so the next reader starts after it.
    CheckMostUpdatedRoom(BufferSize, Offset);
    FTableState = DecodeInt32(Buffer + Offset);
    // The count is decoded as unsigned 32 bits, so a loaded FRecordCount is never negative and
    // never exceeds 4294967295.
    FRecordCount = static_cast<int64_t>(DecodeFixed32(Buffer + Offset + 4));
    Offset += SKNRecordManagerMostUpdatedSize;
}

void TSKNDiskRecordManager::SaveMostUpdated(uint8_t* Buffer, int32_t BufferSize,
                                            int32_t& Offset) const {
    CheckMostUpdatedRoom(BufferSize, Offset);
    EncodeFixed32(Buffer + Offset, static_cast<uint32_t>(FTableState));
    // Only the low 32 bits of FRecordCount are stored.
    EncodeFixed32(Buffer + Offset + 4, static_cast<uint32_t>(FRecordCount));
    Offset += SKNRecordManagerMostUpdatedSize;
}

// Decides whether a page belongs to this table's records, checking the page header fields listed
// below.
bool TSKNDiskRecordManager::IsTableRecordPage(const TSKNPage& Page) const {
    const TSKNDatabaseFreeSpaceManager* Maps = LPageManager->FreeSpaceManager();
    // When the free space manager suppresses header errors, or the file's version is older than
    // SKNOldestSoundVersion, every page is accepted without looking at its header.
    if ((Maps != nullptr && Maps->SuppressDBHeaderErrors()) ||
        LPageManager->DBHeader().Version < SKNOldestSoundVersion)
        return true;
    // A state above HighestLivePageState marks a released page. The page must also be a table
    // record page whose object ID is this table's.
    return Page.HeaderState() <= HighestLivePageState && Page.HeaderPageType() == ptTableRecord &&
           Page.ObjectID() == FTableID;
}

TSKNSmallRecordPage TSKNDiskRecordManager::RecordPage(TSKNPage* Page) const {
    // Builds a view with this table's disk record size and slot count over the given page.
    return TSKNSmallRecordPage(Page, FDiskRecordBufferSize, FMaxRecordsOnPage);
}

// Returns a held page only when it is this table's record page. Otherwise it returns nullptr
// without throwing for a bad number.
TSKNPage* TSKNDiskRecordManager::GetTablePage(int32_t SessionID, int32_t PageNo) {
    // Numbers below 1, beyond both limits, or on map pages are refused before any page is read.
    if (PageNo < 1) return nullptr;
    if (PageNo >= LPageManager->PageNoLimit() && PageNo >= LPageManager->CurrentPageNoLimit())
        return nullptr;
    const TSKNDatabaseFreeSpaceManager* Maps = LPageManager->FreeSpaceManager();
    if (Maps != nullptr && Maps->IsMapPage(PageNo)) return nullptr;
    // The page is fetched with any page type, so a wrong type is caught by IsTableRecordPage
    // instead of inside GetPage.
    TSKNPage* Page = LPageManager->GetPage(SessionID, PageNo, SKNAnyPageType, true);
    if (IsTableRecordPage(*Page)) return Page;
    // A page that fails the check is put back before nullptr is returned, so the caller holds
    // nothing.
    LPageManager->PutPage(Page);
    return nullptr;
}

// Used for page numbers the index itself supplied. A page that is not the table's then means
// damage, so it throws instead of returning nullptr.
TSKNPage* TSKNDiskRecordManager::GetListedPage(int32_t SessionID, int32_t PageNo) {
    TSKNPage* Page = GetTablePage(SessionID, PageNo);
    if (Page == nullptr)
        throw ESKNException(ecRecordPageNotOfTable,
                            "Page %d is no record page of table %d. Possible data corruption",
                            {PageNo, FTableID});
    return Page;
}

// ---- Changes ---------------------------------------------------------------------------------

bool TSKNDiskRecordManager::AddRecord(int32_t SessionID, const uint8_t* RecordBuffer,
                                      TSKNPageItemID& RecordID) {
    // The record is converted to disk form before any page is fetched, so a failing conversion
    // touches no page.
    LFieldManager->MemRecordBufferToDiskRecordBuffer(RecordBuffer, FTempDiskRecordBuffer.data());
    int32_t PageNo = 0;
    // FindPageForNewRecord returns false when no listed page has a free slot; a fresh page is
    // added then.
    const bool NewPage = !FRecordPageIndex->FindPageForNewRecord(SessionID, PageNo);
    TSKNPage* Page = nullptr;
    if (NewPage) {
        Page = LPageManager->AddPage(SessionID, ptTableRecord);
        // A new page takes this table's object ID so that IsTableRecordPage later accepts it.
        Page->SetObjectID(FTableID);
        PageNo = Page->PageNo();
    } else {
        Page = GetListedPage(SessionID, PageNo);
    }
    TSKNPageHolder Holder(*LPageManager, Page);
    TSKNSmallRecordPage RecordPageView = RecordPage(Page);
    TSKNPageItemID NewRecordID;
    // The record goes onto the page first, and the index counts it only afterwards.
    RecordPageView.AddRecord(FTempDiskRecordBuffer.data(), NewRecordID);
    try {
        // If the index update throws, the slot is deleted again and a page added for this record
        // is removed. Page and index then still agree.
        FRecordPageIndex->AddRecord(SessionID, PageNo, 1);
    } catch (...) {
        // The index does not know the record: neither may the page.
        RecordPageView.DeleteRecord(NewRecordID);
        if (NewPage) {
            // The holder is released before RemovePage, in the same order Empty uses when it puts
            // a page back before removing it.
            Holder.Release();
            LPageManager->RemovePage(SessionID, PageNo);
        }
        throw;
    }
    Holder.Release();
    RecordID = NewRecordID;
    // The count and TableChanged follow only after both the page and the index took the record.
    ++FRecordCount;
    TableChanged();
    return true;
}

bool TSKNDiskRecordManager::UpdateRecord(int32_t SessionID, const uint8_t* RecordBuffer,
                                         const TSKNPageItemID& RecordID) {
    // Returns false, not an error, when the page is not this table's or the slot is empty.
    TSKNPage* Page = GetTablePage(SessionID, RecordID.PageNo);
    if (Page == nullptr) return false;
    TSKNPageHolder Holder(*LPageManager, Page);
    TSKNSmallRecordPage RecordPageView = RecordPage(Page);
    if (!RecordPageView.IsSlotUsed(RecordID.PageItemNo)) return false;
    // Conversion waits until the slot is known to be used. The record is rewritten in place and
    // keeps its ID.
    LFieldManager->MemRecordBufferToDiskRecordBuffer(RecordBuffer, FTempDiskRecordBuffer.data());
    RecordPageView.UpdateRecord(FTempDiskRecordBuffer.data(), RecordID);
    Holder.Release();
    TableChanged();
    return true;
}

bool TSKNDiskRecordManager::DeleteRecord(int32_t SessionID, TSKNPageItemID& RecordID) {
    TSKNPage* Page = GetTablePage(SessionID, RecordID.PageNo);
    if (Page == nullptr) return false;
    TSKNPageHolder Holder(*LPageManager, Page);
    TSKNSmallRecordPage RecordPageView = RecordPage(Page);
    // False when the page's DeleteRecord finds nothing to delete. The index and the counts are
    // then untouched.
    if (!RecordPageView.DeleteRecord(RecordID)) return false;
    // The page's remaining count is passed to the index so it can track how full the page is.
    const int64_t RecordsLeft = RecordPageView.GetRecordCount();
    try {
        FRecordPageIndex->DeleteRecord(SessionID, RecordID.PageNo,
                                       static_cast<int32_t>(RecordsLeft));
    } catch (...) {
        // If the index update throws, the record is restored on the page so the index and page
        // stay in step.
        RecordPageView.RestoreRecord(RecordID);
        throw;
    }
    Holder.Release();
    // A page left empty is removed only after the index accepted the deletion and the holder let
    // it go.
    if (RecordsLeft == 0) LPageManager->RemovePage(SessionID, RecordID.PageNo);
    --FRecordCount;
    TableChanged();
    return true;
}

// Collects the listed pages in index order. It returns an empty list when the index has no root or
// no first page.
std::vector<int32_t> TSKNDiskRecordManager::ListedPages(int32_t SessionID) {
    std::vector<int32_t> Pages;
    int32_t PageNo = 0;
    if (FRecordPageIndex->RootPageNo() != -1 &&
        FRecordPageIndex->GetFirstRecordPage(SessionID, PageNo)) {
        do Pages.push_back(PageNo);
        while (FRecordPageIndex->GetRecordPageAfter(SessionID, PageNo, PageNo));
    }
    return Pages;
}

// Reads every record into RecordBuffer and calls Visit with its ID. Failures are added to Report
// instead of being thrown.
void TSKNDiskRecordManager::ForEachRecord(int32_t SessionID, uint8_t* RecordBuffer,
                                          const std::function<void(const TSKNPageItemID&)>& Visit,
                                          TSKNDamageReport& Report) {
    std::vector<int32_t> Pages;
    try {
        Pages = ListedPages(SessionID);
    } catch (...) {
        // Without a page list nothing can be visited, so the one failure is reported and the walk
        // ends.
        Report.AddCurrentException();
        return;
    }
    for (int32_t Listed : Pages) {
        // Each page has its own try block, so one damaged page is reported and the walk goes on
        // with the next.
        try {
            TSKNPage* Page = GetTablePage(SessionID, Listed);
            if (Page == nullptr)
                throw ESKNException(ecRecordPageNotOfTable,
                                    "Page %d is no record page of table %d. Possible data "
                                    "corruption",
                                    {Listed, FTableID});
            TSKNPageHolder Holder(*LPageManager, Page);
            const TSKNSmallRecordPage RecordPageView = RecordPage(Page);
            // This continue ends the holder's scope and moves on to the next listed page.
            if (RecordPageView.GetRecordCount() == 0) continue;
            TSKNPageItemID RecordID;
            RecordPageView.GetFirstRecordID(RecordID);
            do {
                const uint8_t* Stored = RecordPageView.StoredRecord(RecordID);
                // Inside do-while, continue jumps to the GetNextRecordID condition, so an empty
                // slot is skipped and the walk goes on.
                if (Stored == nullptr) continue;
                LFieldManager->DiskRecordBufferToMemRecordBuffer(Stored, RecordBuffer);
                Visit(RecordID);
            } while (RecordPageView.GetNextRecordID(RecordID));
        } catch (...) {
            Report.AddCurrentException();
        }
    }
}

void TSKNDiskRecordManager::Empty(int32_t SessionID) {
    // The full page list is taken before any removal, so removing pages cannot disturb the walk
    // over the index.
    const std::vector<int32_t> Pages = ListedPages(SessionID);
    for (int32_t Listed : Pages) {
        // Only pages that are this table's go: a damaged index must not free another's page.
        TSKNPage* Page = GetTablePage(SessionID, Listed);
        if (Page == nullptr) continue;
        // The page is put back before it is removed, so no hold is left on a freed page.
        LPageManager->PutPage(Page);
        LPageManager->RemovePage(SessionID, Listed);
    }
    // The index is emptied only after its pages are gone. The state and count are then reset to
    // their Init values.
    FRecordPageIndex->EmptyIndex(SessionID);
    FTableState = 0;
    FRecordCount = 0;
}

void TSKNDiskRecordManager::Delete(int32_t SessionID) {
    // Emptying comes first because it needs the index to find the pages; the index itself is
    // dropped last.
    Empty(SessionID);
    FRecordPageIndex->DropIndex(SessionID);
}

// ---- Reading and navigation ------------------------------------------------------------------

void TSKNDiskRecordManager::ReturnRecord(const TSKNSmallRecordPage& Page,
                                         const TSKNPageItemID& RecordID, int32_t NotReadCode,
                                         TSKNNavigationInfo& NavigationInfo) const {
    // Copies the record at RecordID into the caller's buffer as asked, and sets the navigation
    // result to grrOK.
    const uint8_t* Stored = Page.StoredRecord(RecordID);
    // A slot with no record throws the code the caller passed in, so each step reports its own
    // failure.
    if (Stored == nullptr) throw ESKNException(NotReadCode, "Record not found");
    NavigationInfo.PartsRead = false;
    uint8_t* Buffer = NavigationInfo.RecordBuffer;
    // A null buffer asks only for the position: RecordID and the flags are still set below.
    if (Buffer == nullptr) {
        // Only the position is asked for.
    } else if (NavigationInfo.ReadParts != nullptr && LFieldManager->FieldDefs().LayoutsAlike()) {
        // Both layouts are the same bytes: each part lies at its own place in either.
        std::memcpy(Buffer, Stored,
                    static_cast<size_t>(LFieldManager->FieldDefs().NullBitmapSize()));
        for (const TSKNRecordSlice& Part : *NavigationInfo.ReadParts)
            std::memcpy(Buffer + Part.Offset, Stored + Part.Offset, static_cast<size_t>(Part.Size));
        NavigationInfo.PartsRead = true;
    } else {
        // Otherwise the whole record is converted from its disk form to its memory form.
        LFieldManager->DiskRecordBufferToMemRecordBuffer(Stored, Buffer);
    }
    // A record found is neither before the first nor after the last, so both edge flags are
    // cleared.
    NavigationInfo.RecordID = RecordID;
    NavigationInfo.FirstPosition = false;
    NavigationInfo.LastPosition = false;
    NavigationInfo.GetRecordResult = grrOK;
}

// Reads the first or last record of one page. A page that is not the table's gives grrError
// instead of throwing.
void TSKNDiskRecordManager::ReadEdgeRecordOfPage(int32_t SessionID, int32_t PageNo, bool First,
                                                 int32_t NotReadCode,
                                                 TSKNNavigationInfo& NavigationInfo,
                                                 TSKNRecordPageCopy* Copy) {
    TSKNPage* Page = GetTablePage(SessionID, PageNo);
    if (Page == nullptr) {
        NavigationInfo.GetRecordResult = grrError;
        return;
    }
    TSKNPageHolder Holder(*LPageManager, Page);
    TSKNSmallRecordPage RecordPageView = RecordPage(Page);
    TSKNPageItemID RecordID;
    if (First)
        RecordPageView.GetFirstRecordID(RecordID);
    else
        RecordPageView.GetLastRecordID(RecordID);
    ReturnRecord(RecordPageView, RecordID, NotReadCode, NavigationInfo);
    // The page copy is taken after the record was returned, so a throw from ReturnRecord keeps no
    // copy.
    KeepPageCopy(SessionID, *Page, Copy);
}

void TSKNDiskRecordManager::ReadFirstRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                            TSKNRecordPageCopy* Copy) {
    int32_t PageNo = 0;
    // An index with no page answers grrEOF.
    if (!FRecordPageIndex->GetFirstRecordPage(SessionID, PageNo)) {
        NavigationInfo.GetRecordResult = grrEOF;
        return;
    }
    // With a pretest, the first passing record is looked for across pages, and no page copy is
    // kept.
    if (NavigationInfo.Pretest) {
        ReadPassingRecord(SessionID, PageNo, true, ecRecordPageFirstNotFound, NavigationInfo);
        return;
    }
    ReadEdgeRecordOfPage(SessionID, PageNo, true, ecRecordPageFirstNotFound, NavigationInfo, Copy);
}

void TSKNDiskRecordManager::ReadLastRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                           TSKNRecordPageCopy* Copy) {
    int32_t PageNo = 0;
    // No page at all answers grrBOF. This path does not apply the pretest.
    if (!FRecordPageIndex->GetLastRecordPage(SessionID, PageNo)) {
        NavigationInfo.GetRecordResult = grrBOF;
        return;
    }
    ReadEdgeRecordOfPage(SessionID, PageNo, false, ecRecordPageLastNotFound, NavigationInfo, Copy);
}

// Walks slots and then pages forward until a stored record passes the pretest. With OnFirst false
// it starts after NavigationInfo.RecordID.
void TSKNDiskRecordManager::ReadPassingRecord(int32_t SessionID, int32_t PageNo, bool OnFirst,
                                              int32_t NotReadCode,
                                              TSKNNavigationInfo& NavigationInfo) {
    TSKNPageItemID RecordID = NavigationInfo.RecordID;
    for (;;) {
        TSKNPage* Page = GetTablePage(SessionID, PageNo);
        if (Page == nullptr) {
            // As the steps without a pretest answer: no first record, or no next one.
            NavigationInfo.GetRecordResult = OnFirst ? grrError : grrEOF;
            return;
        }
        {
            TSKNPageHolder Holder(*LPageManager, Page);
            TSKNSmallRecordPage RecordPageView = RecordPage(Page);
            bool Slot = true;
            if (OnFirst)
                RecordPageView.GetFirstRecordID(RecordID);
            else
                Slot = RecordPageView.GetNextRecordID(RecordID);
            // Slot stays false when the start record has no next slot on its page. The loop is
            // then skipped and the walk moves to the next page.
            for (; Slot; Slot = RecordPageView.GetNextRecordID(RecordID)) {
                // A slot that holds no record is answered as the step without a pretest does.
                const uint8_t* Stored = RecordPageView.StoredRecord(RecordID);
                // A slot holding no record is not skipped: ReturnRecord throws NotReadCode for it.
                if (Stored != nullptr && !NavigationInfo.Pretest->Passes(Stored)) continue;
                ReturnRecord(RecordPageView, RecordID, NotReadCode, NavigationInfo);
                return;
            }
        }
        // The page is passed before the walk moves on. The next page may come from the read-ahead
        // list through RecordPageAfter.
        LPageManager->PassPage(PageNo);
        int32_t NextPageNo = 0;
        if (!RecordPageAfter(SessionID, PageNo, NextPageNo)) {
            NavigationInfo.GetRecordResult = grrEOF;
            return;
        }
        ReadAheadFrom(SessionID, PageNo, NextPageNo);
        PageNo = NextPageNo;
        // Every later page is searched from its first slot, and an unreadable slot there throws
        // ecRecordSlotNotFound.
        OnFirst = true;
        NotReadCode = ecRecordSlotNotFound;
    }
}

void TSKNDiskRecordManager::ReadNextRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                           TSKNRecordPageCopy* Copy) {
    // The step starts from the page of the current record.
    const int32_t PageNo = NavigationInfo.RecordID.PageNo;
    if (NavigationInfo.Pretest) {
        ReadPassingRecord(SessionID, PageNo, false, ecRecordNextSlotNotRead, NavigationInfo);
        return;
    }
    TSKNPage* Page = GetTablePage(SessionID, PageNo);
    if (Page == nullptr) {
        // A current page that is no longer the table's ends the walk as grrEOF.
        NavigationInfo.GetRecordResult = grrEOF;
        return;
    }
    {
        TSKNPageHolder Holder(*LPageManager, Page);
        TSKNSmallRecordPage RecordPageView = RecordPage(Page);
        TSKNPageItemID RecordID = NavigationInfo.RecordID;
        // The next slot on the same page is tried before any other page is looked at.
        if (RecordPageView.GetNextRecordID(RecordID)) {
            ReturnRecord(RecordPageView, RecordID, ecRecordNextSlotNotRead, NavigationInfo);
            // A copy of this page that no longer holds is not taken again on every step.
            if (Copy != nullptr && Copy->PageNo != PageNo) KeepPageCopy(SessionID, *Page, Copy);
            return;
        }
    }
    LPageManager->PassPage(PageNo);
    // The page may have left the index with its last record: its neighbour is looked up by
    // number, not by its own entry.
    int32_t NextPageNo = 0;
    if (!RecordPageAfter(SessionID, PageNo, NextPageNo)) {
        NavigationInfo.GetRecordResult = grrEOF;
        return;
    }
    // Read-ahead is issued before the next page is read, so the pages listed can be loading while
    // that first page is read.
    ReadAheadFrom(SessionID, PageNo, NextPageNo);
    ReadEdgeRecordOfPage(SessionID, NextPageNo, true, ecRecordSlotNotFound, NavigationInfo, Copy);
}

// Lists the record pages after NextPageNo and asks the page manager to read them ahead. The list
// is kept in FListedAhead for RecordPageAfter.
void TSKNDiskRecordManager::ReadAheadFrom(int32_t SessionID, int32_t PageNo, int32_t NextPageNo) {
    const int32_t Limit = RecordPageReadAhead.load(std::memory_order_relaxed);
    // A walk that entered the page it leaves by a step forward walks on: one step alone (a
    // seek and a next record) reads nothing ahead.
    const bool Walking = FForwardEnteredPageNo == PageNo;
    // Set on every call, even when nothing is read. For example, a walk that entered page 10
    // stores 10, and leaving 10 for 12 then finds Walking true.
    FForwardEnteredPageNo = NextPageNo;
    // Nothing is read when read-ahead is off, the step is not part of a walk, several users share
    // the file, or the next page is already cached.
    if (Limit < 2 || !Walking || LPageManager->MultiUser() ||
        LPageManager->IsPageCached(NextPageNo))
        return;
    int32_t Pages[TSKNPageManager::MaxReadAheadPages];
    int32_t Count = 0;
    // NextPageNo always heads the list, so Count is at least 1.
    Pages[Count++] = NextPageNo;
    try {
        if (NextPagesFromReadAheadList.load(std::memory_order_relaxed)) {
            // One search and a walk along the index's leaves lists them all.
            int32_t Listed[TSKNPageManager::MaxReadAheadPages];
            const int32_t Found =
                FRecordPageIndex->ListRecordPagesAfter(SessionID, NextPageNo, Listed, Limit - 1);
            // A listed page joins only while the numbers keep rising and stay under 2 * Limit from
            // NextPageNo. For example, with Limit 4, NextPageNo 20 and listed pages 21, 23 and 30,
            // page 30 stops the loop (30 - 20 = 10 is not below 8), leaving 20, 21, 23.
            for (int32_t i = 0;
                 i < Found && Listed[i] > Pages[Count - 1] && Listed[i] - NextPageNo < 2 * Limit;
                 ++i)
                Pages[Count++] = Listed[i];
        } else {
            int32_t After = 0;
            // Index-by-index variant with the same bounds, one search per page, until Limit pages
            // are listed.
            while (Count < Limit &&
                   FRecordPageIndex->GetRecordPageAfter(SessionID, Pages[Count - 1], After) &&
                   After > Pages[Count - 1] && After - NextPageNo < 2 * Limit)
                Pages[Count++] = After;
        }
    } catch (const ESKNException&) {
        // A listing that breaks off is met by the walk itself, where it comes to it.
    }
    static_assert(std::tuple_size_v<decltype(FListedAhead.Pages)> ==
                  TSKNPageManager::MaxReadAheadPages);
    // The list is stamped with session, table state, page list stamp and store serial.
    // RecordPageAfter trusts it only while all of these still match.
    std::copy(Pages, Pages + Count, FListedAhead.Pages.begin());
    FListedAhead.Count = Count;
    FListedAhead.At = 0;
    FListedAhead.SessionID = SessionID;
    FListedAhead.TableState = FTableState;
    FListedAhead.PageListStamp = LPageManager->PageListStamp();
    FListedAhead.StoreSerial = LPageManager->StoreSerial();
    // Count pages, starting with NextPageNo, are read ahead in one request.
    LPageManager->ReadAhead(SessionID, Pages, Count);
}

bool TSKNDiskRecordManager::RecordPageAfter(int32_t SessionID, int32_t PageNo,
                                            int32_t& NextPageNo) {
    TListedAhead& Listed = FListedAhead;
    // The list is used only when it holds more than one page, the switch is on, every stamp still
    // matches, and the file is not multi-user. Otherwise the index is searched.
    if (Listed.Count > 1 && NextPagesFromReadAheadList.load(std::memory_order_relaxed) &&
        Listed.SessionID == SessionID && Listed.TableState == FTableState &&
        Listed.PageListStamp == LPageManager->PageListStamp() &&
        Listed.StoreSerial == LPageManager->StoreSerial() && !LPageManager->MultiUser()) {
        // A walk takes the pages in their order: the one after the last taken comes next.
        int32_t At = Listed.At;
        // The usual case is PageNo at the remembered position. Otherwise it is searched for, and a
        // PageNo not in the list gives At == Count.
        if (Listed.Pages[static_cast<size_t>(At)] != PageNo) {
            const auto* Begin = Listed.Pages.data();
            const auto* Found = std::find(Begin, Begin + Listed.Count, PageNo);
            At = static_cast<int32_t>(Found - Begin);
        }
        // For example, with list 20, 21, 23 and At 0, PageNo 20 gives 21 and sets At to 1. A
        // PageNo on the last entry, or not listed at all, falls through to the index.
        if (At + 1 < Listed.Count) {
            Listed.At = At + 1;
            NextPageNo = Listed.Pages[static_cast<size_t>(At + 1)];
            ++NextPagesFromReadAheadListRuns;
            return true;
        }
    }
    // The index answers with the lowest listed page above PageNo.
    return FRecordPageIndex->GetRecordPageAfter(SessionID, PageNo, NextPageNo);
}

void TSKNDiskRecordManager::ReadPriorRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                            TSKNRecordPageCopy* Copy) {
    const int32_t PageNo = NavigationInfo.RecordID.PageNo;
    TSKNPage* Page = GetTablePage(SessionID, PageNo);
    // Unlike a next step, which answers grrEOF here, a prior step from a vanished page starts
    // again at the table's last record.
    if (Page == nullptr) {
        // The record's page is no longer the table's: start again from the end.
        ReadLastRecord(SessionID, NavigationInfo, Copy);
        return;
    }
    {
        TSKNPageHolder Holder(*LPageManager, Page);
        TSKNSmallRecordPage RecordPageView = RecordPage(Page);
        TSKNPageItemID RecordID = NavigationInfo.RecordID;
        // The prior slot on the same page is tried before any other page.
        if (RecordPageView.GetPriorRecordID(RecordID)) {
            ReturnRecord(RecordPageView, RecordID, ecRecordPriorSlotNotRead, NavigationInfo);
            if (Copy != nullptr && Copy->PageNo != PageNo) KeepPageCopy(SessionID, *Page, Copy);
            return;
        }
    }
    LPageManager->PassPage(PageNo);
    int32_t PriorPageNo = 0;
    // Backward steps search the index directly and read nothing ahead. No earlier page answers
    // grrBOF.
    if (!FRecordPageIndex->GetRecordPageBefore(SessionID, PageNo, PriorPageNo)) {
        NavigationInfo.GetRecordResult = grrBOF;
        return;
    }
    ReadEdgeRecordOfPage(SessionID, PriorPageNo, false, ecRecordPriorPageSlotNotRead,
                         NavigationInfo, Copy);
}

// Watches direct reads by record ID and reads ahead when they move forward page by page, as a walk
// would.
void TSKNDiskRecordManager::ReadAheadOfRecordAt(int32_t SessionID, int32_t PageNo) {
    const int32_t Last = FCurrentPageNo;
    // Further reads on the same page change nothing.
    if (PageNo == Last) return;
    FCurrentPageNo = PageNo;
    const bool WasStepped = FCurrentPageStepped;
    // The step flag is cleared before any early return, so any move that is not a step breaks the
    // chain.
    FCurrentPageStepped = false;
    // Only a page the cache lacks is looked at: a read of it costs more than the look-up.
    const int32_t Limit = RecordPageReadAhead.load(std::memory_order_relaxed);
    // Read-ahead applies only to a forward move onto an uncached page from a known earlier page in
    // a single-user file.
    if (Limit < 2 || Last < 0 || PageNo < Last || LPageManager->MultiUser() ||
        LPageManager->IsPageCached(PageNo))
        return;
    int32_t Listed = 0;
    try {
        // The move counts as a step only when PageNo is exactly the listed page after Last.
        if (!FRecordPageIndex->GetRecordPageAfter(SessionID, Last, Listed) || Listed != PageNo)
            return;
    } catch (const ESKNException&) {
        // A listing that breaks off is met by the read itself.
        return;
    }
    FCurrentPageStepped = true;
    // One step from page to page alone (a seek here and there) reads nothing ahead.
    if (!WasStepped) return;
    // Marking Last as entered lets ReadAheadFrom see this move as part of a walk.
    FForwardEnteredPageNo = Last;
    ReadAheadFrom(SessionID, Last, PageNo);
}

void TSKNDiskRecordManager::ReadCurrentRecord(int32_t SessionID,
                                              TSKNNavigationInfo& NavigationInfo) {
    // Read-ahead is considered before the page is fetched, so the fetch itself may be served by
    // it.
    ReadAheadOfRecordAt(SessionID, NavigationInfo.RecordID.PageNo);
    TSKNPage* Page = GetTablePage(SessionID, NavigationInfo.RecordID.PageNo);
    if (Page == nullptr) {
        NavigationInfo.GetRecordResult = grrError;
        return;
    }
    TSKNPageHolder Holder(*LPageManager, Page);
    TSKNSmallRecordPage RecordPageView = RecordPage(Page);
    // An empty slot answers grrError rather than throwing.
    if (!RecordPageView.IsSlotUsed(NavigationInfo.RecordID.PageItemNo)) {
        NavigationInfo.GetRecordResult = grrError;
        return;
    }
    ReturnRecord(RecordPageView, NavigationInfo.RecordID, ecRecordSlotNotFound, NavigationInfo);
}

bool TSKNDiskRecordManager::ShowStoredRecord(int32_t SessionID, const TSKNPageItemID& RecordID,
                                             const std::function<void(const uint8_t*)>& Take) {
    // Only when the memory and disk records are the same size, and the field manager stores them
    // as in memory, can the stored bytes be shown as they are.
    if (FRecordBufferSize != FDiskRecordBufferSize || !LFieldManager->StoredAsInMemory())
        return false;
    // As ReadCurrentRecord reads it, without the copy.
    ReadAheadOfRecordAt(SessionID, RecordID.PageNo);
    TSKNPage* Page = GetTablePage(SessionID, RecordID.PageNo);
    if (Page == nullptr) return false;
    TSKNPageHolder Holder(*LPageManager, Page);
    const TSKNSmallRecordPage RecordPageView = RecordPage(Page);
    if (!RecordPageView.IsSlotUsed(RecordID.PageItemNo)) return false;
    const uint8_t* Stored = RecordPageView.StoredRecord(RecordID);
    if (Stored == nullptr) return false;
    // Take runs while the holder is still in scope, on bytes inside the page.
    Take(Stored);
    return true;
}

void TSKNDiskRecordManager::GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo) {
    // A plain read with no page copy to serve it or keep.
    Navigate(SessionID, NavigationInfo, nullptr);
}

void TSKNDiskRecordManager::StepRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                       TSKNIndexPositionCache* Place) {
    // A copy is used only when a place is given, no pretest applies, the file is single-user and
    // copy steps are switched on.
    TSKNRecordPageCopy* Copy = Place != nullptr && NavigationInfo.Pretest == nullptr &&
                                       !LPageManager->MultiUser() &&
                                       RecordPageCopySteps.load(std::memory_order_relaxed)
                                   ? &Place->PageCopy
                                   : nullptr;
    const TSKNGetRecordMode Mode = NavigationInfo.GetRecordMode;
    // The copy serves only next or prior steps from a real position in a table that has records.
    // If it declines, Navigate does the full step.
    if (Copy != nullptr && (Mode == grmNext || Mode == grmPrior) && FRecordCount > 0 &&
        !NavigationInfo.FirstPosition && !NavigationInfo.LastPosition &&
        StepInPageCopy(SessionID, NavigationInfo, *Copy)) {
        ++RecordPageCopyStepRuns;
        return;
    }
    Navigate(SessionID, NavigationInfo, Copy);
}

// Takes the next or prior record from a copy of the current page without fetching the page. It
// returns false whenever the copy cannot answer.
bool TSKNDiskRecordManager::StepInPageCopy(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                           const TSKNRecordPageCopy& Copy) const {
    // The page the session would read now is the one copied while no page of the store has
    // been added, removed, committed or cancelled, no record of the table changed, and the
    // session is the one that read it.
    if (Copy.PageNo < 0 || Copy.PageNo != NavigationInfo.RecordID.PageNo || Copy.Store != this ||
        Copy.TableState != FTableState || Copy.SessionID != SessionID ||
        Copy.PageListStamp != LPageManager->PageListStamp() ||
        Copy.StoreSerial != LPageManager->StoreSerial() ||
        Copy.Data.size() != static_cast<size_t>(LPageManager->PageDataSize()))
        return false;
    // The view reads the copied bytes, not the page in the cache.
    const TSKNSmallRecordPage View(Copy.Data.data(), static_cast<int32_t>(Copy.Data.size()),
                                   Copy.PageNo, FDiskRecordBufferSize, FMaxRecordsOnPage);
    TSKNPageItemID RecordID = NavigationInfo.RecordID;
    const bool Forward = NavigationInfo.GetRecordMode == grmNext;
    // At the copy's edge there is no further slot on that page, so false sends the step to
    // Navigate to cross pages.
    if (!(Forward ? View.GetNextRecordID(RecordID) : View.GetPriorRecordID(RecordID))) return false;
    ReturnRecord(View, RecordID, Forward ? ecRecordNextSlotNotRead : ecRecordPriorSlotNotRead,
                 NavigationInfo);
    return true;
}

// Keeps a copy of the page's data, stamped with what StepInPageCopy checks before using it again.
void TSKNDiskRecordManager::KeepPageCopy(int32_t SessionID, const TSKNPage& Page,
                                         TSKNRecordPageCopy* Copy) const {
    // A page of one record has no step within it for a copy to serve.
    if (Copy == nullptr || FMaxRecordsOnPage < 2) return;
    const auto Size = static_cast<size_t>(Page.PageDataSize());
    // The buffer is resized only when the page size differs, so later copies reuse it.
    if (Copy->Data.size() != Size) Copy->Data.resize(Size);
    std::memcpy(Copy->Data.data(), Page.PageData(), Size);
    Copy->Store = this;
    Copy->StoreSerial = LPageManager->StoreSerial();
    Copy->PageListStamp = LPageManager->PageListStamp();
    Copy->TableState = FTableState;
    Copy->SessionID = SessionID;
    // The page number is stamped last; StepInPageCopy refuses any copy whose PageNo is below 0.
    Copy->PageNo = Page.PageNo();
}

void TSKNDiskRecordManager::Navigate(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                     TSKNRecordPageCopy* Copy) {
    const TSKNGetRecordMode Mode = NavigationInfo.GetRecordMode;
    // An empty table answers grrEOF for every mode, edge flags included.
    if (FRecordCount == 0) {
        NavigationInfo.GetRecordResult = grrEOF;
    } else if (NavigationInfo.FirstPosition) {
        if (Mode == grmNext)
            ReadFirstRecord(SessionID, NavigationInfo, Copy);
        else
            NavigationInfo.GetRecordResult = Mode == grmPrior ? grrBOF : grrError;
    } else if (NavigationInfo.LastPosition) {
        if (Mode == grmPrior)
            ReadLastRecord(SessionID, NavigationInfo, Copy);
        else
            NavigationInfo.GetRecordResult = Mode == grmNext ? grrEOF : grrError;
    } else if (Mode == grmNext) {
        ReadNextRecord(SessionID, NavigationInfo, Copy);
    } else if (Mode == grmPrior) {
        ReadPriorRecord(SessionID, NavigationInfo, Copy);
    } else {
        // Any mode other than next or prior re-reads the current record.
        ReadCurrentRecord(SessionID, NavigationInfo);
    }
}

int32_t TSKNDiskRecordManager::CompareRecordID(const TSKNPageItemID& RecordID1,
                                               const TSKNPageItemID& RecordID2) {
    // The three-way comparison is mapped to -1, 0 or 1.
    const auto Order = RecordID1 <=> RecordID2;
    return Order < 0 ? -1 : (Order > 0 ? 1 : 0);
}

int64_t TSKNDiskRecordManager::GetApproximateRecNo(int32_t, const TSKNPageItemID&) {
    // Both arguments are ignored: the answer is half the record count, for example 500 for 1001
    // records.
    return FRecordCount / 2;
}

void TSKNDiskRecordManager::SetRecNo(int32_t SessionID, int64_t RecNo, TSKNPageItemID& RecordID) {
    int32_t PageNo = 0;
    int32_t RecNoOnPage = 0;
    // RecNo counts from 1 but the index counts from 0, so RecNo 1 asks for record 0.
    FRecordPageIndex->GetRecordByRecNo(SessionID, RecNo - 1, PageNo, RecNoOnPage);
    TSKNPageHolder Holder(*LPageManager, GetListedPage(SessionID, PageNo));
    // The page's slot at RecNoOnPage gives the record's ID.
    RecordPage(Holder.Page()).GetRecordID(RecNoOnPage, RecordID);
}

void TSKNDiskRecordManager::GetRecNo(int32_t SessionID, const TSKNPageItemID& RecordID,
                                     int64_t& RecNo) {
    int32_t RecNoOnPage = 0;
    {
        // The block gives the page back before the index is searched.
        TSKNPageHolder Holder(*LPageManager, GetListedPage(SessionID, RecordID.PageNo));
        RecordPage(Holder.Page()).GetRecNoOnPage(RecordID, RecNoOnPage);
    }
    // The index turns the position on the page into a position in the table. The increment makes
    // it count from 1, the inverse of SetRecNo.
    FRecordPageIndex->GetRecNoByRecord(SessionID, RecordID.PageNo, RecNoOnPage, RecNo);
    ++RecNo;
}

// ---- Repair ----------------------------------------------------------------------------------

bool TSKNDiskRecordManager::CountRecordsOfPage(int32_t SessionID, int32_t PageNo, int64_t& Count) {
    // Any exception, whether from a page that cannot be read or one of another type, turns into
    // false, so a rebuild simply skips that page.
    try {
        TSKNPageHolder Holder(*LPageManager,
                              LPageManager->GetPage(SessionID, PageNo, ptTableRecord, true));
        TSKNDatabaseFreeSpaceManager* Maps = LPageManager->FreeSpaceManager();
        // A page counts only when its object ID is this table's, its header passes
        // IsTableRecordPage, and the free space map marks it used. Without a free space manager no
        // page counts.
        if (Holder->ObjectID() != FTableID || !IsTableRecordPage(*Holder.Page()) ||
            Maps == nullptr || !Maps->GetPageUsageFromPFS(PageNo))
            return false;
        Count = RecordPage(Holder.Page()).GetRecordCount();
        return true;
    } catch (...) {
        // A page that cannot be read or is of another kind is no record page to rebuild from.
        return false;
    }
}

// Rebuilds the index by scanning every page of the file, and recounts the table's records from
// what the pages hold.
void TSKNDiskRecordManager::RebuildRecordPageIndex(int32_t SessionID) {
    // A new index object replaces the old one, and a new index is created instead of reading the
    // old one.
    FRecordPageIndex = std::make_unique<TSKNDiskRecordPageIndex>(LPageManager);
    FRecordPageIndex->SetMaxRecordsOnPage(FMaxRecordsOnPage);
    FRecordPageIndex->CreateIndex(SessionID);
    FRecordCount = 0;
    const TSKNDatabaseFreeSpaceManager* Maps = LPageManager->FreeSpaceManager();
    const int32_t PageCount = LPageManager->PageCount();
    // Every page number from 1 up to the page count is tried, skipping map pages.
    for (int32_t PageNo = 1; PageNo < PageCount; ++PageNo) {
        if (Maps != nullptr && Maps->IsMapPage(PageNo)) continue;
        int64_t Count = 0;
        // Pages that fail the checks or hold no record are left out of the new index.
        if (!CountRecordsOfPage(SessionID, PageNo, Count) || Count == 0) continue;
        try {
            FRecordPageIndex->AddRecord(SessionID, PageNo, static_cast<int32_t>(Count));
            // A page is counted only after the index accepted it, so FRecordCount matches what the
            // index lists.
            FRecordCount += Count;
        } catch (...) {
            // The page is left out; the rebuild goes on with the others.
        }
    }
}

void TSKNDiskRecordManager::ValidateRecordPageIndex(int32_t SessionID) {
    // The manager's record count is handed to the index's Validate together with the session.
    FRecordPageIndex->Validate(SessionID, FRecordCount);
}
