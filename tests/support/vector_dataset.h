// A small dataset over rows kept in memory, written the way the engine's dataset component
// is: it answers the dataset layer's virtual operations with a cursor over its rows. The
// tests use it to drive the layer on its own: states, the buffer ring, bookmarks, editing,
// filters, searches, master-detail and calculated fields.
// Record buffer: per column a null byte (1 = null) and the native value, then a 4-byte row
// id (the bookmark), the bookmark flag, and the calculated-field area.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/data_link.h"
#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"
#include "platform/os/stream.h"

// One column of the dataset. BuildFieldDefs turns it into a field def, and DataType with Size sets
// how many bytes the column takes in a record buffer (see VectorNativeSize), plus one null byte in
// front.
struct TVectorColumn {
    std::string Name;
    TFieldType DataType;
    int32_t Size = 0;
    bool Required = false;
};

// The native size of a column's value in a record buffer (BLOBs keep nothing there).
inline int32_t VectorNativeSize(TFieldType DataType, int32_t Size) {
    // Example: ftString with Size 10 takes 11 bytes and ftWideString with Size 10 takes 22, both
    // with room for a terminator. Add the null byte that OpenRecords puts in front, and the string
    // column takes 12 bytes of the record buffer.
    switch (DataType) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftGuid:
            return Size + 1;
        case TFieldType::ftWideString:
        case TFieldType::ftFixedWideChar:
            return (Size + 1) * 2;
        case TFieldType::ftSmallint:
        case TFieldType::ftWord:
        case TFieldType::ftBoolean:
            return 2;
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc:
        case TFieldType::ftDate:
        case TFieldType::ftTime:
            return 4;
        case TFieldType::ftLargeint:
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftDateTime:
            return 8;
        case TFieldType::ftTimeStamp:
            return static_cast<int32_t>(sizeof(TSQLTimeStamp));
        case TFieldType::ftBytes:
            return Size;
        case TFieldType::ftVarBytes:
            return Size + 2;
        // BLOB columns and any type not listed keep only their null byte in the buffer. Their
        // bytes live in TRow::Values or in the dataset's pending BLOB map.
        default:
            return 0;
    }
}

// Declared ahead because the stream's destructor calls TVectorDataSet::BlobWritten. That
// destructor is therefore defined after the dataset class is complete.
class TVectorDataSet;

// A stream over one BLOB value of a record buffer; a written value is kept with the
// buffer until the record is posted.
class TVectorBlobStream : public TStream {
public:
    // Content is the value the stream starts with: empty for bmWrite, the current value for other
    // modes. A null Buffer gives a stream that never hands anything back to the dataset.
    TVectorBlobStream(TVectorDataSet* DataSet, TField* Field, TRecordBuffer Buffer,
                      std::string Content, bool Writing)
        : FDataSet(DataSet),
          FField(Field),
          FBuffer(Buffer),
          FData(std::move(Content)),
          FWriting(Writing) {}
    // A value reaches the dataset only here, when the stream is destroyed. It does so only if the
    // stream was opened for writing, something changed, and it belongs to a record buffer.
    ~TVectorBlobStream() override;

    // Copies from the current position and advances by what was copied. Available is clamped at 0,
    // so a position past the end reads nothing. Example: size 10, position 8, Count 5 gives n = 2,
    // and the position becomes 10.
    int32_t Read(void* Buffer, int32_t Count) override {
        int64_t Available = std::max<int64_t>(0, static_cast<int64_t>(FData.size()) - FPosition);
        int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, Available));
        if (n > 0) std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
        FPosition += n;
        return n;
    }
    // A stream opened for reading takes no bytes and returns 0. Writing past the end grows FData,
    // and resize fills any gap with zeros. Example: size 4, position 6, Count 2 resizes to 8, and
    // bytes 4 and 5 become zero.
    int32_t Write(const void* Buffer, int32_t Count) override {
        if (!FWriting) return 0;
        if (FPosition + Count > static_cast<int64_t>(FData.size()))
            FData.resize(static_cast<size_t>(FPosition + Count));
        std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
        FPosition += Count;
        // Only a write of at least one byte marks the value changed. A read-write stream that was
        // only read hands nothing back on destruction.
        FModified = FModified || Count > 0;
        return Count;
    }
    // Positions are not clamped, so seeking beyond the end is allowed. The soEnd case is measured
    // from the current size of FData.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
        if (Origin == soBeginning)
            FPosition = Offset;
        else if (Origin == soCurrent)
            FPosition += Offset;
        else
            FPosition = static_cast<int64_t>(FData.size()) + Offset;
        return FPosition;
    }
    // Marks the value changed even when the size stays the same. Setting the size to 0 hands back
    // empty content, which BlobWritten turns into null.
    void SetSize(int64_t NewSize) override {
        if (!FWriting) return;
        FData.resize(static_cast<size_t>(NewSize));
        FModified = true;
    }

private:
    TVectorDataSet* FDataSet;
    TField* FField;
    // The record buffer the value belongs to. Together with the column, it keys the dataset's
    // pending BLOB map.
    TRecordBuffer FBuffer;
    std::string FData;
    bool FWriting;
    bool FModified = false;
    int64_t FPosition = 0;
};

// Keeps its rows in FRows in physical order. The cursor FCursorId holds a row id or one of the
// sentinels BofId and EofId. The visible rows (filter, search, master range) are worked out afresh
// by VisibleIds on every call that needs them, never cached.
class TVectorDataSet : public TDataSet {
public:
    // Id comes from FNextId and is never reused. Values holds one entry per column, in column
    // order.
    struct TRow {
        int32_t Id = 0;
        // Per column: the native value, or nothing for null. BLOB columns hold their bytes.
        std::vector<std::optional<std::string>> Values;
    };

    // Both master-link notifications go to MasterChanged, which moves back to the first visible
    // row under the new master values.
    TVectorDataSet(TComponent* AOwner, std::vector<TVectorColumn> Columns)
        : TDataSet(AOwner), FColumns(std::move(Columns)), FMasterLink(this) {
        FMasterLink.OnMasterChange = [this](TObject*) { MasterChanged(); };
        FMasterLink.OnMasterDisable = [this](TObject*) { MasterChanged(); };
    }
    // Destroying comes first so that MasterChanged ignores any master notification during Close.
    // The edit snapshot is freed last because CloseRecords may already have freed it.
    ~TVectorDataSet() override {
        Destroying();
        Close();
        FreeEditBuffer();
    }

    // ---- Test controls ----
    std::vector<TRow> FRows;
    // The next row id handed out by AddRow, by an inserting post and by AddRecordFromBuffer. It
    // starts at 1, so row ids never collide with the negative sentinels or with the -1 of a new
    // record.
    int32_t FNextId = 1;
    bool ReadOnly = false;
    // Posting a second row with the same value of this column fails ("Key violation").
    std::string UniqueColumn;
    // The order of the layer's calls, for tests of the call order.
    std::vector<std::string> Calls;

    // Appends a row from texts (empty optional: null), in column order, without the layer.
    void AddRow(const std::vector<std::optional<std::string>>& Texts);
    // Compares names case-insensitively through SameText and returns -1 when no column has the
    // name.
    int ColumnIndex(const std::string& Name) const {
        for (size_t i = 0; i < FColumns.size(); ++i)
            if (SameText(FColumns[i].Name, Name)) return static_cast<int>(i);
        return -1;
    }

    // Master-detail: the rows whose DetailFields equal the master's MasterFields.
    void SetMasterSource(TDataSource* Value) {
        // Refuses a master source that is already linked to this dataset, since that would make a
        // loop. A nullptr value detaches the master.
        if (Value != nullptr && IsLinkedTo(Value))
            DatabaseError(DBMessages::SCircularDataLink, this);
        FMasterLink.SetDataSource(Value);
    }
    void SetMasterFields(const std::string& Value) { FMasterLink.SetFieldNames(Value); }
    // Detail fields are paired by position with the master link's fields. Extra fields on either
    // side are ignored, both when filtering the range and when a new record takes the master's
    // values.
    std::string DetailFields;
    TMasterDataLink& MasterLink() { return FMasterLink; }

    // The buffer that state dsFilter reads from. It is only set while CheckRow runs; otherwise it
    // is whatever value was saved before that.
    TRecordBuffer FilterBuffer() const { return FFilterBuffer; }

    // ---- The layer's operations ----
    TDataSource* GetDataSource() override { return FMasterLink.DataSource(); }

    // Rebuilds the definitions from FColumns on every call and records the call in Calls.
    void BuildFieldDefs() override {
        Calls.push_back("BuildFieldDefs");
        FieldDefs().Clear();
        for (const TVectorColumn& Column : FColumns)
            FieldDefs().Add(Column.Name, Column.DataType, Column.Size, Column.Required);
    }

    // FOpen is set before the base call, so IsEngineCursorOpen already answers true while the base
    // class opens.
    void OpenEngineCursor(bool InfoQuery) override {
        Calls.push_back(InfoQuery ? "OpenEngineCursor(info)" : "OpenEngineCursor");
        FOpen = true;  // the cursor exists from here on, as an engine cursor would
        TDataSet::OpenEngineCursor(InfoQuery);
    }

    // FOpen is cleared only after the base class has finished closing.
    void CloseEngineCursor() override {
        TDataSet::CloseEngineCursor();
        FOpen = false;
    }

    // The bookmark is the 4-byte row id. Each column's offset points at its null byte. Example: an
    // ftInteger column and an ftString column of Size 10 get offsets 0 and 5, and FDataSize
    // becomes 17. The id then sits at 17 to 20, the flag at 21, and calculated fields start at 22.
    void OpenRecords() override {
        Calls.push_back("OpenRecords");
        FBookmarkSize = 4;
        FieldDefs().SetUpdated(false);
        FieldDefs().Update();
        if (DefaultFields()) CreateFields();
        BindFields(true);
        FOffsets.clear();
        FDataSize = 0;
        for (const TVectorColumn& Column : FColumns) {
            FOffsets.push_back(FDataSize);
            FDataSize += 1 + VectorNativeSize(Column.DataType, Column.Size);
        }
        FCursorId = BofId;
    }

    // The edit snapshot and pending BLOB values are dropped before the fields are unbound.
    void CloseRecords() override {
        Calls.push_back("CloseRecords");
        FreeEditBuffer();
        FPendingBlobs.clear();
        BindFields(false);
        if (DefaultFields()) DestroyFields();
    }

    bool IsEngineCursorOpen() override { return FOpen; }

    // The trailing () zero-fills the new buffer. FBuffersMade and FBuffersFreed let tests check
    // that every buffer made was also freed.
    TRecordBuffer NewRecordBuffer() override {
        ++FBuffersMade;
        return new uint8_t[static_cast<size_t>(RecordBufferSize())]();
    }
    // Pending BLOB values are dropped first. Otherwise a later buffer allocated at the same
    // address would inherit them.
    void DisposeRecordBuffer(TRecordBuffer& Buffer) override {
        ++FBuffersFreed;
        ForgetPendingBlobs(Buffer);
        delete[] Buffer;
        Buffer = nullptr;
    }
    int32_t GetRecordSize() override { return FDataSize; }

    // Steps from the cursor's place in the freshly computed visible rows. Modes other than next
    // and prior stay on the current row. Example: visible [3, 5, 8] with the cursor on 5 gives
    // position 1, and gmNext loads row 8. gmNext from 8 gives position 3, so the cursor becomes
    // EofId and a later gmPrior returns row 8 again.
    TGetResult LoadRecordBuffer(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
        (void)DoCheck;
        std::vector<int32_t> Visible = VisibleIds();
        int Position = CursorPosition(Visible);
        if (GetMode == TGetMode::gmNext)
            ++Position;
        else if (GetMode == TGetMode::gmPrior)
            --Position;
        if (Position < 0) {
            FCursorId = BofId;
            return TGetResult::grBOF;
        }
        if (Position >= static_cast<int>(Visible.size())) {
            FCursorId = EofId;
            return TGetResult::grEOF;
        }
        FCursorId = Visible[static_cast<size_t>(Position)];
        FillBuffer(Buffer, *FindRow(FCursorId));
        // Calculated fields are cleared and then recomputed for every record loaded, so no stale
        // calculated value stays in a reused buffer.
        ClearCalculatedFields(Buffer);
        GetCalcFields(Buffer);
        return TGetResult::grOK;
    }

    // Every null byte is set to 1, so a cleared record reads as all null. The id, the flag and the
    // calculated area are left as they were.
    void ClearRecordBuffer(TRecordBuffer Buffer) override {
        std::memset(Buffer, 0, static_cast<size_t>(FDataSize));
        for (int32_t Offset : FOffsets) Buffer[Offset] = 1;
        ForgetPendingBlobs(Buffer);
    }
    // A zero first byte in a calculated slot means null to GetFieldData, so clearing the area
    // makes every calculated field null.
    void ClearCalculatedFields(TRecordBuffer Buffer) override {
        if (FCalcFieldsSize > 0)
            std::memset(Buffer + CalcFieldsOffset(), 0, static_cast<size_t>(FCalcFieldsSize));
    }
    // Id -1 matches no stored row, so BlobContent and PostCurrentRecord in edit mode find no
    // existing row for a new record.
    void InitializeNewRecord(TRecordBuffer Buffer) override {
        Calls.push_back("InitializeNewRecord");
        TDataSet::InitializeNewRecord(Buffer);
        WriteId(Buffer, -1);
    }

    // Only the sentinel is set. The next gmNext or gmPrior load gives the first or last visible
    // row.
    void MoveToFirst() override { FCursorId = BofId; }
    void MoveToLast() override { FCursorId = EofId; }
    // The id is taken unchecked. If that row is not visible, CursorPosition places the cursor just
    // before the next visible row that follows it.
    void MoveToBookmark(const TBookmark& Bookmark) override {
        int32_t Id;
        std::memcpy(&Id, Bookmark.data(), 4);
        FCursorId = Id;
    }
    void MoveToRecord(TRecordBuffer Buffer) override { FCursorId = ReadId(Buffer); }
    // The bookmark data is the 4-byte row id stored right after the data area.
    void ReadBookmarkData(TRecordBuffer Buffer, void* Data) override {
        std::memcpy(Data, Buffer + FDataSize, 4);
    }
    // A null Data leaves the stored id as it was.
    void WriteBookmarkData(TRecordBuffer Buffer, const void* Data) override {
        if (Data != nullptr) std::memcpy(Buffer + FDataSize, Data, 4);
    }
    // The flag byte sits right after the 4-byte id.
    TBookmarkFlag ReadBookmarkFlag(TRecordBuffer Buffer) override {
        return static_cast<TBookmarkFlag>(Buffer[FDataSize + 4]);
    }
    void WriteBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override {
        Buffer[FDataSize + 4] = static_cast<uint8_t>(Value);
    }
    // A bookmark is valid only while its row is among the visible rows. A row hidden by the filter
    // or by the master range counts as invalid.
    bool BookmarkValid(const TBookmark& Bookmark) override {
        if (Bookmark.size() < 4) return false;
        int32_t Id;
        std::memcpy(&Id, Bookmark.data(), 4);
        std::vector<int32_t> Visible = VisibleIds();
        return std::find(Visible.begin(), Visible.end(), Id) != Visible.end();
    }
    // An empty bookmark sorts after any other. Otherwise bookmarks are ordered by position in
    // FRows (physical order), and an id no longer stored gets position -1 and sorts first.
    int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override {
        if (Bookmark1.empty() && Bookmark2.empty()) return 0;
        if (Bookmark1.empty()) return 1;
        if (Bookmark2.empty()) return -1;
        int32_t Id1, Id2;
        std::memcpy(&Id1, Bookmark1.data(), 4);
        std::memcpy(&Id2, Bookmark2.data(), 4);
        int P1 = RowPosition(Id1), P2 = RowPosition(Id2);
        return P1 < P2 ? -1 : (P1 > P2 ? 1 : 0);
    }

    // Counts the visible rows, which runs the filter over every row on each call. Answers 0 while
    // inactive.
    int32_t GetRecordCount() override {
        return Active() ? static_cast<int32_t>(VisibleIds().size()) : 0;
    }
    // A 1-based position among the visible rows. It is -1 while inserting, when the dataset is
    // empty, or when the active record's row is no longer visible.
    int32_t GetRecNo() override {
        if (State() == TDataSetState::dsInsert || IsEmpty()) return -1;
        std::vector<int32_t> Visible = VisibleIds();
        auto Found = std::find(Visible.begin(), Visible.end(), ReadId(ActiveBuffer()));
        return Found == Visible.end() ? -1 : static_cast<int32_t>(Found - Visible.begin()) + 1;
    }
    // An out-of-range value is ignored with no scroll events. Example: with 3 visible rows,
    // SetRecNo(4) does nothing, while SetRecNo(2) moves to the second row and centres it.
    void SetRecNo(int32_t Value) override {
        CheckBrowseMode();
        std::vector<int32_t> Visible = VisibleIds();
        if (Value < 1 || Value > static_cast<int32_t>(Visible.size())) return;
        DoBeforeScroll();
        FCursorId = Visible[static_cast<size_t>(Value - 1)];
        Resync({TResyncModeItem::rmCenter});
        DoAfterScroll();
    }
    bool GetCanModify() override { return !ReadOnly; }

    // Calculated fields (FieldNo below 0) are read at their Offset in the calculated area: one
    // flag byte, then the value. Data columns answer false when their null byte is set. A null
    // Buffer only asks whether the field has a value.
    bool GetFieldData(TField* Field, void* Buffer) override {
        TRecordBuffer Record = StateBuffer();
        if (Record == nullptr) return false;
        if (Field->FieldNo() < 0) {
            uint8_t* Area = Record + CalcFieldsOffset() + Field->Offset();
            if (Area[0] == 0) return false;
            if (Buffer != nullptr)
                std::memcpy(Buffer, Area + 1, static_cast<size_t>(Field->DataSize()));
            return true;
        }
        // FieldNo is 1-based, so column 0 is field number 1.
        size_t Column = static_cast<size_t>(Field->FieldNo() - 1);
        uint8_t* Data = Record + FOffsets[Column];
        if (Data[0] != 0) return false;
        if (Buffer != nullptr)
            std::memcpy(Buffer, Data + 1,
                        static_cast<size_t>(
                            VectorNativeSize(FColumns[Column].DataType, FColumns[Column].Size)));
        return true;
    }
    using TDataSet::GetFieldData;

    // Writes only in editing or internal states. A calculated write sets its flag byte. A data
    // write stores the native bytes, or zeroes them and sets the null byte for nullptr, which also
    // drops any pending BLOB value of that column.
    void WriteFieldData(TField* Field, const void* Buffer) override {
        TDataSetState Now = State();
        if (Now != TDataSetState::dsEdit && Now != TDataSetState::dsInsert &&
            Now != TDataSetState::dsCalcFields && Now != TDataSetState::dsFilter &&
            Now != TDataSetState::dsNewValue)
            DatabaseError(DBMessages::SNotEditing, this);
        TRecordBuffer Record = StateBuffer();
        if (Field->FieldNo() < 0) {
            uint8_t* Area = Record + CalcFieldsOffset() + Field->Offset();
            Area[0] = Buffer != nullptr ? 1 : 0;
            if (Buffer != nullptr)
                std::memcpy(Area + 1, Buffer, static_cast<size_t>(Field->DataSize()));
        } else {
            // The field's validation runs before any byte of the record changes.
            Field->Validate(Buffer);
            size_t Column = static_cast<size_t>(Field->FieldNo() - 1);
            uint8_t* Data = Record + FOffsets[Column];
            Data[0] = Buffer != nullptr ? 0 : 1;
            int32_t Size = VectorNativeSize(FColumns[Column].DataType, FColumns[Column].Size);
            if (Buffer != nullptr)
                std::memcpy(Data + 1, Buffer, static_cast<size_t>(Size));
            else
                std::memset(Data + 1, 0, static_cast<size_t>(Size));
            if (Buffer == nullptr) FPendingBlobs.erase({Record, static_cast<int>(Column)});
        }
        // Only real edits (dsEdit and dsInsert) notify the data links. Writes made while
        // calculating, filtering or setting new values stay silent.
        if (Now != TDataSetState::dsCalcFields && Now != TDataSetState::dsFilter &&
            Now != TDataSetState::dsNewValue)
            DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
    }
    using TDataSet::WriteFieldData;

    // Writing is allowed only in dsEdit or dsInsert. Without a record, the result is an empty
    // read-only stream tied to no buffer. bmWrite starts empty and replaces the value; other modes
    // start from the pending or stored value.
    std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override {
        TRecordBuffer Record = StateBuffer();
        bool Writing = Mode != TBlobStreamMode::bmRead;
        if (Writing && State() != TDataSetState::dsEdit && State() != TDataSetState::dsInsert)
            DatabaseError(DBMessages::SNotEditing, this);
        if (Record == nullptr)
            return std::make_unique<TVectorBlobStream>(this, Field, nullptr, "", false);
        std::string Content =
            Mode == TBlobStreamMode::bmWrite ? std::string() : BlobContent(Record, Field);
        return std::make_unique<TVectorBlobStream>(this, Field, Record, std::move(Content),
                                                   Writing);
    }

    // Only records the call; the row itself is added when the record is posted.
    void InsertNewRecord() override { Calls.push_back("InsertNewRecord"); }
    // Keeps a full copy of the active buffer, calculated area included. StateBuffer reads old
    // values from this copy in dsOldValue.
    void EditCurrentRecord() override {
        FreeEditBuffer();
        FEditBuffer = NewRecordBuffer();
        std::memcpy(FEditBuffer, ActiveBuffer(), static_cast<size_t>(RecordBufferSize()));
    }
    // After the base post, edit mode replaces the stored row in place, keeping untouched BLOB
    // values. Insert mode places the new row before the row whose id the buffer holds
    // (bfInserted), at the front (bfBOF) or at the end. An id that is not found also appends.
    void PostCurrentRecord() override {
        Calls.push_back("PostCurrentRecord");
        TDataSet::PostCurrentRecord();
        TRecordBuffer Buffer = ActiveBuffer();
        if (State() == TDataSetState::dsEdit) {
            TRow* Row = FindRow(ReadId(Buffer));
            if (Row == nullptr) DatabaseError("Record was deleted by another user", this);
            TRow Updated = RowFromBuffer(Buffer, Row);
            // The uniqueness check comes before the assignment, so a key violation leaves the
            // stored row unchanged.
            CheckUnique(Updated);
            *Row = Updated;
            FCursorId = Row->Id;
            FreeEditBuffer();
        } else {
            TRow Added = RowFromBuffer(Buffer, nullptr);
            CheckUnique(Added);
            // The id is taken only after the uniqueness check passed, so a refused post does not
            // use up an id.
            Added.Id = FNextId++;
            auto Before = FRows.end();
            if (ReadBookmarkFlag(Buffer) == TBookmarkFlag::bfInserted) {
                int32_t Next = ReadId(Buffer);
                Before = std::find_if(FRows.begin(), FRows.end(),
                                      [Next](const TRow& R) { return R.Id == Next; });
            } else if (ReadBookmarkFlag(Buffer) == TBookmarkFlag::bfBOF) {
                Before = FRows.begin();
            }
            FRows.insert(Before, Added);
            FCursorId = Added.Id;
        }
        // The written BLOB values have been copied into the row by now, so the buffer's pending
        // entries can go.
        ForgetPendingBlobs(Buffer);
    }
    // Discards BLOB writes not yet posted and the old-value snapshot.
    void CancelCurrentRecord() override {
        ForgetPendingBlobs(ActiveBuffer());
        FreeEditBuffer();
    }
    // The cursor moves to the next visible row, or to EofId when the deleted row was the last
    // visible one or not visible at all. Example: with visible [3, 5, 8], deleting 5 leaves the
    // cursor on 8; deleting 8 leaves it at EofId.
    void DeleteCurrentRecord() override {
        int32_t Id = ReadId(ActiveBuffer());
        std::vector<int32_t> Visible = VisibleIds();
        auto Here = std::find(Visible.begin(), Visible.end(), Id);
        FCursorId = (Here != Visible.end() && Here + 1 != Visible.end()) ? *(Here + 1) : EofId;
        FRows.erase(
            std::remove_if(FRows.begin(), FRows.end(), [Id](const TRow& R) { return R.Id == Id; }),
            FRows.end());
    }
    // Adds the row with no uniqueness check and no events: at the end when Append is set,
    // otherwise at the front. The cursor goes to the new row.
    void AddRecordFromBuffer(TRecordBuffer Buffer, bool Append) override {
        TRow Added = RowFromBuffer(Buffer, nullptr);
        Added.Id = FNextId++;
        if (Append)
            FRows.push_back(Added);
        else
            FRows.insert(FRows.begin(), Added);
        FCursorId = Added.Id;
    }

    // The master's key values are copied into the detail fields before the base class runs the
    // event, so a new-record handler already sees them.
    void RunNewRecordEvent() override {
        Calls.push_back("RunNewRecordEvent");
        // A new detail record takes the master's key values.
        if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
            std::vector<TField*> Details = GetFieldList(DetailFields);
            for (size_t i = 0; i < Details.size() && i < FMasterLink.Fields().size(); ++i)
                Details[i]->Assign(FMasterLink.Fields()[i]);
        }
        TDataSet::RunNewRecordEvent();
    }

    // While inactive only the flag is stored. Once active, browse mode is required. Turning the
    // filter on restarts from the first row; turning it off refreshes in place.
    void SetFiltered(bool Value) override {
        if (!Active()) {
            FFiltered = Value;
            return;
        }
        CheckBrowseMode();
        FFiltered = Value;
        if (Value)
            First();
        else
            Refresh();
    }
    // Filtering restarts from the first row only when a new handler can change what is visible,
    // that is while active and filtered.
    void SetOnFilterRecord(TFilterRecordEvent Value) override {
        FOnFilterRecord = std::move(Value);
        if (Active() && FFiltered) First();
    }

    // The filter text understood here: "<field>=<text>" (the field's text equal to text).
    bool FindRecord(bool Restart, bool GoForward) override {
        // With the dataset not filtered, FSearching makes Accepts check the filter text for the
        // search, but the filter event is not called. With the dataset filtered, the visible rows
        // already pass, so no extra check is made.
        CheckBrowseMode();
        DoBeforeScroll();
        SetFound(false);
        UpdateCursorPos();
        CursorPosChanged();
        bool Saved = FSearching;
        FSearching = !FFiltered;
        TRecordBuffer Buffer = NewRecordBuffer();
        TGetResult Result = TGetResult::grError;
        try {
            if (GoForward) {
                // Restart moves to a sentinel, so the next or prior load returns the first or last
                // accepted row.
                if (Restart) MoveToFirst();
                Result = LoadRecordBuffer(Buffer, TGetMode::gmNext, false);
            } else {
                if (Restart) MoveToLast();
                Result = LoadRecordBuffer(Buffer, TGetMode::gmPrior, false);
            }
        } catch (...) {
            DisposeRecordBuffer(Buffer);
            FSearching = Saved;
            throw;
        }
        DisposeRecordBuffer(Buffer);
        FSearching = Saved;
        // Only a found row is resynced and reported with an after-scroll event; a failed search
        // fires just the before-scroll event.
        if (Result == TGetResult::grOK) {
            Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
            SetFound(true);
            DoAfterScroll();
        }
        return Found();
    }

    // Goes to the first visible row in physical order whose key fields match. Nothing found
    // returns false without setting the cursor, although the before-scroll event has already
    // fired.
    bool Locate(const std::string& KeyFields, const Variant& KeyValues,
                TLocateOptions Options) override {
        DoBeforeScroll();
        int32_t Id = FindMatch(KeyFields, KeyValues, Options);
        if (Id == NoId) return false;
        FCursorId = Id;
        Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
        DoAfterScroll();
        return true;
    }

    // Leaves the cursor where it is. The matching row is filled into TempBuffer with calculated
    // fields computed, and the result fields are read in state dsCalcFields, whose state buffer is
    // CalcBuffer(). No match gives Variant::Null().
    Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                   const std::string& ResultFields) override {
        int32_t Id = FindMatch(KeyFields, KeyValues, {});
        if (Id == NoId) return Variant::Null();
        TRecordBuffer Buffer = TempBuffer();
        FillBuffer(Buffer, *FindRow(Id));
        ClearCalculatedFields(Buffer);
        CalculateFields(Buffer);
        TDataSetState Saved = SetTempState(TDataSetState::dsCalcFields);
        try {
            Variant Result = FieldValues(ResultFields);
            RestoreState(Saved);
            return Result;
        } catch (...) {
            RestoreState(Saved);
            throw;
        }
    }

    // The data area, 4 bytes of id, 1 flag byte, then the calculated area. Example: FDataSize 17
    // with 9 calculated bytes gives 31.
    int32_t RecordBufferSize() const { return FDataSize + 5 + FCalcFieldsSize; }
    int32_t CalcFieldsOffset() const { return FDataSize + 5; }
    int BuffersMade() const { return FBuffersMade; }
    int BuffersFreed() const { return FBuffersFreed; }

    // A BLOB stream of this dataset was closed after writing.
    void BlobWritten(TRecordBuffer Buffer, TField* Field, const std::string& Content) {
        int Column = Field->FieldNo() - 1;
        FPendingBlobs[{Buffer, Column}] = Content;
        Buffer[FOffsets[static_cast<size_t>(Column)]] = Content.empty() ? 1 : 0;
        DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
    }

private:
    // The cursor sentinels, all negative, since row ids start at 1 and -1 marks a new record.
    // FCursorId starts at -2, which is BofId.
    static constexpr int32_t BofId = -2;
    static constexpr int32_t EofId = -3;
    static constexpr int32_t NoId = -4;

    // Reads through memcpy because the id has no alignment in the buffer.
    static int32_t ReadIdAt(const uint8_t* Where) {
        int32_t Id;
        std::memcpy(&Id, Where, 4);
        return Id;
    }
    int32_t ReadId(TRecordBuffer Buffer) const { return ReadIdAt(Buffer + FDataSize); }
    void WriteId(TRecordBuffer Buffer, int32_t Id) const {
        std::memcpy(Buffer + FDataSize, &Id, 4);
    }

    // A linear search that returns nullptr when no row has the id.
    TRow* FindRow(int32_t Id) {
        for (TRow& Row : FRows)
            if (Row.Id == Id) return &Row;
        return nullptr;
    }
    // The index in FRows, that is physical order with filters ignored, or -1 when no row has the
    // id.
    int RowPosition(int32_t Id) const {
        for (size_t i = 0; i < FRows.size(); ++i)
            if (FRows[i].Id == Id) return static_cast<int>(i);
        return -1;
    }

    // The buffer the state reads and writes.
    TRecordBuffer StateBuffer() {
        // In browse mode on an empty dataset there is no buffer, so reads answer null and BLOB
        // streams are empty. dsOldValue reads the snapshot taken by EditCurrentRecord, or the
        // active buffer when none was taken.
        switch (State()) {
            case TDataSetState::dsBrowse:
                return IsEmpty() ? nullptr : ActiveBuffer();
            case TDataSetState::dsEdit:
            case TDataSetState::dsInsert:
            case TDataSetState::dsNewValue:
                return ActiveBuffer();
            case TDataSetState::dsCalcFields:
                return CalcBuffer();
            case TDataSetState::dsFilter:
                return FFilterBuffer;
            case TDataSetState::dsOldValue:
                return FEditBuffer != nullptr ? FEditBuffer : ActiveBuffer();
            default:
                return nullptr;
        }
    }

    // Pending BLOB values of the buffer are dropped first, so an earlier unposted write cannot
    // override the loaded row. BLOB columns get only their null byte. Bytes beyond a stored value
    // stay zero from the memset. The calculated area is left to the caller.
    void FillBuffer(TRecordBuffer Buffer, const TRow& Row) {
        ForgetPendingBlobs(Buffer);
        std::memset(Buffer, 0, static_cast<size_t>(FDataSize));
        for (size_t i = 0; i < FColumns.size(); ++i) {
            uint8_t* Data = Buffer + FOffsets[i];
            const std::optional<std::string>& Value = Row.Values[i];
            Data[0] = Value.has_value() ? 0 : 1;
            if (Value.has_value() && !IsBlobFieldType(FColumns[i].DataType))
                std::memcpy(Data + 1, Value->data(), Value->size());
        }
        WriteId(Buffer, Row.Id);
        WriteBookmarkFlag(Buffer, TBookmarkFlag::bfCurrent);
    }

    // A BLOB column is null if its null byte is set; otherwise it takes the pending value, else
    // the existing row's value, else null. Example: an edit that never touched a memo keeps the
    // stored memo. Other columns copy their full native size. Without Existing, the id is 0.
    TRow RowFromBuffer(TRecordBuffer Buffer, const TRow* Existing) {
        TRow Row;
        if (Existing != nullptr) Row.Id = Existing->Id;
        for (size_t i = 0; i < FColumns.size(); ++i) {
            const uint8_t* Data = Buffer + FOffsets[i];
            if (IsBlobFieldType(FColumns[i].DataType)) {
                auto Pending = FPendingBlobs.find({Buffer, static_cast<int>(i)});
                if (Data[0] != 0)
                    Row.Values.emplace_back(std::nullopt);
                else if (Pending != FPendingBlobs.end())
                    Row.Values.emplace_back(Pending->second);
                else if (Existing != nullptr)
                    Row.Values.push_back(Existing->Values[i]);
                else
                    Row.Values.emplace_back(std::nullopt);
                continue;
            }
            if (Data[0] != 0) {
                Row.Values.emplace_back(std::nullopt);
            } else {
                int32_t Size = VectorNativeSize(FColumns[i].DataType, FColumns[i].Size);
                Row.Values.emplace_back(std::string(reinterpret_cast<const char*>(Data + 1),
                                                    static_cast<size_t>(Size)));
            }
        }
        return Row;
    }

    // A set null byte gives empty content. Otherwise the pending value wins over the stored row's
    // value. A new record, with id -1, finds no row and gives empty content.
    std::string BlobContent(TRecordBuffer Buffer, TField* Field) {
        int Column = Field->FieldNo() - 1;
        if (Buffer[FOffsets[static_cast<size_t>(Column)]] != 0) return {};
        auto Pending = FPendingBlobs.find({Buffer, Column});
        if (Pending != FPendingBlobs.end()) return Pending->second;
        TRow* Row = FindRow(ReadId(Buffer));
        if (Row == nullptr || !Row->Values[static_cast<size_t>(Column)].has_value()) return {};
        return *Row->Values[static_cast<size_t>(Column)];
    }

    // Removes every column's entry for this buffer address.
    void ForgetPendingBlobs(TRecordBuffer Buffer) {
        for (auto It = FPendingBlobs.begin(); It != FPendingBlobs.end();)
            It = It->first.first == Buffer ? FPendingBlobs.erase(It) : std::next(It);
    }

    // UniqueColumn must name an existing column, because its index is used unchecked. Rows with
    // the same id are skipped, so an edited row is not compared with itself. Two nulls compare
    // equal, so a second null also violates.
    void CheckUnique(const TRow& Row) {
        if (UniqueColumn.empty()) return;
        size_t Column = static_cast<size_t>(ColumnIndex(UniqueColumn));
        for (const TRow& Other : FRows)
            if (Other.Id != Row.Id && Other.Values[Column] == Row.Values[Column])
                DatabaseError("Key violation", this);
    }

    // DisposeRecordBuffer sets the pointer to nullptr, so calling this again does nothing.
    void FreeEditBuffer() {
        if (FEditBuffer != nullptr) DisposeRecordBuffer(FEditBuffer);
    }

    // Runs a check on a row as the current record of state dsFilter.
    template <class TCheck>
    bool CheckRow(const TRow& Row, TCheck Check) {
        // Each check gets its own buffer, shown through FFilterBuffer in state dsFilter. The
        // previous state and filter buffer are restored and the buffer freed on both paths, so
        // checks may nest. Calculated fields are only cleared here, so they read as null during a
        // check.
        TRecordBuffer Buffer = NewRecordBuffer();
        FillBuffer(Buffer, Row);
        ClearCalculatedFields(Buffer);
        TRecordBuffer SavedFilter = FFilterBuffer;
        FFilterBuffer = Buffer;
        TDataSetState Saved = SetTempState(TDataSetState::dsFilter);
        bool Result = false;
        try {
            Result = Check();
        } catch (...) {
            RestoreState(Saved);
            FFilterBuffer = SavedFilter;
            DisposeRecordBuffer(Buffer);
            throw;
        }
        RestoreState(Saved);
        FFilterBuffer = SavedFilter;
        DisposeRecordBuffer(Buffer);
        return Result;
    }

    // Without '=' every row passes. The text is split at the first '='. Example: "Name=Ann"
    // compares the Name field's text with "Ann", ignoring case when foCaseInsensitive is set.
    bool FilterTextAccepts() {
        size_t Equal = FFilterText.find('=');
        if (Equal == std::string::npos) return true;
        TField* Field = FieldByName(FFilterText.substr(0, Equal));
        std::string Wanted = FFilterText.substr(Equal + 1);
        std::string Have = Field->AsString();
        if (FFilterOptions.Contains(TFilterOption::foCaseInsensitive))
            return SameText(Have, Wanted);
        return Have == Wanted;
    }

    // With no filter, search or active master range, a row passes without a buffer being built.
    // Otherwise the master range is tested first, then the filter text, then the filter event only
    // when the dataset is filtered.
    bool Accepts(const TRow& Row) {
        bool Filtering = FFiltered || FSearching;
        bool InRange = FMasterLink.Active() && !FMasterLink.Fields().empty();
        if (!Filtering && !InRange) return true;
        return CheckRow(Row, [&]() {
            if (InRange) {
                std::vector<TField*> Details = GetFieldList(DetailFields);
                for (size_t i = 0; i < Details.size() && i < FMasterLink.Fields().size(); ++i)
                    if (Details[i]->AsVariant() != FMasterLink.Fields()[i]->AsVariant())
                        return false;
            }
            if (!Filtering) return true;
            if (!FFilterText.empty() && !FilterTextAccepts()) return false;
            if (FFiltered && FOnFilterRecord) {
                bool Accept = true;
                try {
                    FOnFilterRecord(this, Accept);
                } catch (...) {
                    HandleDatasetException();
                }
                return Accept;
            }
            return true;
        });
    }

    // Visible rows in physical order, computed by running Accepts over every stored row on every
    // call.
    std::vector<int32_t> VisibleIds() {
        std::vector<int32_t> Ids;
        for (const TRow& Row : FRows)
            if (Accepts(Row)) Ids.push_back(Row.Id);
        return Ids;
    }

    // Where the cursor stands in the visible rows: -1 before the first, Count after the last.
    int CursorPosition(const std::vector<int32_t>& Visible) {
        // Example: stored ids [1, 2, 3, 4], visible [1, 3, 4], cursor on 2 gives position 0 (row
        // 1), so gmNext loads row 3. A cursor on a row that was deleted gets RowPosition -1 and
        // answers -1, the same as before the first row.
        if (FCursorId == BofId) return -1;
        if (FCursorId == EofId) return static_cast<int>(Visible.size());
        auto Found = std::find(Visible.begin(), Visible.end(), FCursorId);
        if (Found != Visible.end()) return static_cast<int>(Found - Visible.begin());
        // The row left the view: stand just before the next visible row that follows it.
        int Position = RowPosition(FCursorId);
        int Index = 0;
        for (int32_t Id : Visible) {
            if (RowPosition(Id) > Position) break;
            ++Index;
        }
        return Index - 1;
    }

    // Two clear values match and one clear value never does. Non-text values use Variant equality.
    // Text with loPartialKey cuts Have to the length of Wanted. Example: "Anderson" against "And"
    // matches.
    bool ValuesMatch(const Variant& Have, const Variant& Wanted, TLocateOptions Options) {
        if (Have.IsClear() || Wanted.IsClear()) return Have.IsClear() && Wanted.IsClear();
        bool Text = Have.VarType() == varString || Have.VarType() == varOleStr ||
                    Have.VarType() == varUString;
        if (!Text) return Have == Wanted;
        std::string A = Have.AsUTF8String(), B = Wanted.AsUTF8String();
        if (Options.Contains(TLocateOption::loPartialKey)) A = A.substr(0, B.size());
        return Options.Contains(TLocateOption::loCaseInsensitive) ? SameText(A, B) : A == B;
    }

    // Browse mode is required. A single key field compares against KeyValues itself; several take
    // item i counted from the array's low bound. The first visible row in physical order that
    // matches wins, and NoId means none matched.
    int32_t FindMatch(const std::string& KeyFields, const Variant& KeyValues,
                      TLocateOptions Options) {
        CheckBrowseMode();
        CursorPosChanged();
        std::vector<TField*> Keys = GetFieldList(KeyFields);
        std::vector<int32_t> Visible = VisibleIds();
        for (int32_t Id : Visible) {
            bool Match = CheckRow(*FindRow(Id), [&]() {
                for (size_t i = 0; i < Keys.size(); ++i) {
                    Variant Wanted =
                        Keys.size() == 1
                            ? KeyValues
                            : KeyValues.Item(KeyValues.ArrayLowBound() + static_cast<int32_t>(i));
                    if (!ValuesMatch(Keys[i]->AsVariant(), Wanted, Options)) return false;
                }
                return true;
            });
            if (Match) return Id;
        }
        return NoId;
    }

    // Ignored while inactive or destroying. Otherwise First reloads, and since VisibleIds checks
    // the range again, the view follows the new master values.
    void MasterChanged() {
        if (!Active() || IsDestroying()) return;
        First();
    }

    std::vector<TVectorColumn> FColumns;
    // The offset of each column's null byte, indexed by 0-based column.
    std::vector<int32_t> FOffsets;
    // The size of the data area, which is also the offset of the row id.
    int32_t FDataSize = 0;
    bool FOpen = false;
    // Set only during FindRecord on an unfiltered dataset, so the filter text applies to that
    // search.
    bool FSearching = false;
    int32_t FCursorId = -2;
    TRecordBuffer FFilterBuffer = nullptr;
    TRecordBuffer FEditBuffer = nullptr;
    // Written BLOB values not yet posted, keyed by record buffer address and 0-based column.
    std::map<std::pair<TRecordBuffer, int>, std::string> FPendingBlobs;
    TMasterDataLink FMasterLink;
    int FBuffersMade = 0;
    int FBuffersFreed = 0;
};

// Hands the written value back only when the stream was opened for writing, changed something and
// is tied to a buffer.
inline TVectorBlobStream::~TVectorBlobStream() {
    if (FWriting && FModified && FBuffer != nullptr) FDataSet->BlobWritten(FBuffer, FField, FData);
}

// Bypasses the layer: no uniqueness check and no events. Missing trailing texts become null.
// Strings are cut to Size and zero-padded; integers and floats are parsed with std::stoi and
// std::stod, which throw on bad text. Other types store the text as it stands.
inline void TVectorDataSet::AddRow(const std::vector<std::optional<std::string>>& Texts) {
    TRow Row;
    Row.Id = FNextId++;
    for (size_t i = 0; i < FColumns.size(); ++i) {
        const TVectorColumn& Column = FColumns[i];
        const std::optional<std::string>& Text = i < Texts.size() ? Texts[i] : std::nullopt;
        if (!Text.has_value()) {
            Row.Values.emplace_back(std::nullopt);
            continue;
        }
        std::string Native(static_cast<size_t>(VectorNativeSize(Column.DataType, Column.Size)),
                           '\0');
        switch (Column.DataType) {
            case TFieldType::ftString:
                // Example: an ftString of Size 5 given "Hello world" stores "Hello" followed by
                // one zero byte, 6 bytes in all.
                std::memcpy(Native.data(), Text->data(),
                            std::min(Text->size(), static_cast<size_t>(Column.Size)));
                break;
            case TFieldType::ftInteger: {
                int32_t Value = std::stoi(*Text);
                std::memcpy(Native.data(), &Value, 4);
                break;
            }
            case TFieldType::ftFloat: {
                double Value = std::stod(*Text);
                std::memcpy(Native.data(), &Value, 8);
                break;
            }
            default:
                Native = *Text;  // BLOBs and raw native values
                break;
        }
        Row.Values.emplace_back(Native);
    }
    FRows.push_back(Row);
}
