// A dataset of any number of guest records made up from their position, for tests and
// benchmarks of what reads records: it counts every record it reads, so a test can tell a
// screenful from the whole table. Records can be edited and posted (the change is kept beside
// the generated values); they cannot be inserted or deleted.
// With RandomAccess it knows its record count and jumps to a record number at once, as an
// engine table does; without, it only steps through its records, as a forward query does.
// Record buffer: the record's position (the 4-byte bookmark), the bookmark flag, then per
// field a null byte and the native value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"

// FCursor is the position of the record last read, ranging from -1 (before the first record) to
// FCount (after the last). The loading, moving and bookmark methods all read or set it, and the
// first four bytes of every record buffer hold the position the buffer was filled from.
class TGeneratedDataSet : public TDataSet {
public:
    TGeneratedDataSet(TComponent* AOwner, int32_t Count, bool RandomAccess)
        : TDataSet(AOwner), FCount(Count), FRandomAccess(RandomAccess) {}
    // Close runs here, while this object's overrides such as CloseRecords still dispatch. Once the
    // base destructor runs, virtual calls reach only the base versions.
    ~TGeneratedDataSet() override {
        Destroying();
        Close();
    }

    // Records read into a buffer since the last ResetReads.
    int64_t Reads() const { return FReads; }
    void ResetReads() { FReads = 0; }
    // The made-up values of a record (from 0): "Guest 000042", rate 42 * 1.5, in when even.
    static std::string NameOf(int32_t Index) {
        // "Guest " plus six digits takes 12 characters, and even a negative int stays well inside
        // 32 bytes and within the 30-character Name field.
        char Text[32];
        std::snprintf(Text, sizeof Text, "Guest %06d", Index);
        return Text;
    }

    // The order of these definitions gives field numbers 1 to 4, which Sizes and Offset index
    // directly. Each string slot holds one more byte than its declared size, so "False" (5
    // characters) still has room for its terminator.
    void BuildFieldDefs() override {
        FieldDefs().Clear();
        FieldDefs().Add("ID", ftInteger, 0, false);
        FieldDefs().Add("Name", ftString, NameSize, false);
        FieldDefs().Add("Rate", ftFloat, 0, false);
        FieldDefs().Add("CheckedIn", ftString, 5, false);
    }
    // FOpen is set before the base call and cleared only after the base close, so
    // IsEngineCursorOpen reports true for the whole time the base code is at work.
    void OpenEngineCursor(bool InfoQuery) override {
        FOpen = true;
        TDataSet::OpenEngineCursor(InfoQuery);
    }
    void CloseEngineCursor() override {
        TDataSet::CloseEngineCursor();
        FOpen = false;
    }
    // The 4-byte bookmark size matches the position stored at the start of each buffer. FCursor =
    // -1 makes the first forward read load record 0.
    void OpenRecords() override {
        FBookmarkSize = 4;
        FieldDefs().SetUpdated(false);
        FieldDefs().Update();
        if (DefaultFields()) CreateFields();
        BindFields(true);
        FCursor = -1;
    }
    void CloseRecords() override {
        BindFields(false);
        if (DefaultFields()) DestroyFields();
    }
    bool IsEngineCursorOpen() override { return FOpen; }

    TRecordBuffer NewRecordBuffer() override {
        // The trailing () zero-fills the buffer, so every field starts with null byte 0 (not
        // null).
        return new uint8_t[static_cast<size_t>(BufferSize)]();
    }
    void DisposeRecordBuffer(TRecordBuffer& Buffer) override {
        delete[] Buffer;
        Buffer = nullptr;
    }
    int32_t GetRecordSize() override { return BufferSize; }

    // Example with FCount 3: FCursor -1 and gmNext give position 0, record 0. FCursor 2 and gmNext
    // give 3, which is EOF and leaves FCursor at 3. From 3, gmPrior gives min(3,3)-1 = 2. From -1,
    // gmPrior gives -2, which is BOF. The clamps keep stepping correct from any cursor value
    // outside the range. FReads grows only when a record is actually filled.
    TGetResult LoadRecordBuffer(TRecordBuffer Buffer, TGetMode GetMode, bool) override {
        int32_t Position = FCursor;
        if (GetMode == TGetMode::gmNext)
            Position = std::max(Position, -1) + 1;
        else if (GetMode == TGetMode::gmPrior)
            Position = std::min(Position, FCount) - 1;
        if (Position < 0) {
            FCursor = -1;
            return TGetResult::grBOF;
        }
        if (Position >= FCount) {
            FCursor = FCount;
            return TGetResult::grEOF;
        }
        FCursor = Position;
        Fill(Buffer, Position);
        ++FReads;
        return TGetResult::grOK;
    }
    void ClearRecordBuffer(TRecordBuffer Buffer) override {
        // After clearing, the buffer reads as position 0 with every field present and zero-valued,
        // because null byte 0 means not null.
        std::memset(Buffer, 0, static_cast<size_t>(BufferSize));
    }

    // These set the cursor just outside the range, so the next gmNext loads record 0 and the next
    // gmPrior loads record FCount-1.
    void MoveToFirst() override { FCursor = -1; }
    void MoveToLast() override { FCursor = FCount; }
    // The cursor is set to the bookmarked position itself, so a following gmCurrent read loads
    // exactly that record.
    void MoveToBookmark(const TBookmark& Bookmark) override {
        std::memcpy(&FCursor, Bookmark.data(), 4);
    }
    void MoveToRecord(TRecordBuffer Buffer) override { std::memcpy(&FCursor, Buffer, 4); }
    void ReadBookmarkData(TRecordBuffer Buffer, void* Data) override {
        std::memcpy(Data, Buffer, 4);
    }
    using TDataSet::ReadBookmarkData;
    void WriteBookmarkData(TRecordBuffer Buffer, const void* Data) override {
        if (Data != nullptr) std::memcpy(Buffer, Data, 4);
    }
    using TDataSet::WriteBookmarkData;
    TBookmarkFlag ReadBookmarkFlag(TRecordBuffer Buffer) override {
        return static_cast<TBookmarkFlag>(Buffer[4]);
    }
    void WriteBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override {
        Buffer[4] = static_cast<uint8_t>(Value);
    }
    // A bookmark shorter than 4 bytes keeps Index at -1 and is reported invalid.
    bool BookmarkValid(const TBookmark& Bookmark) override {
        int32_t Index = -1;
        if (Bookmark.size() >= 4) std::memcpy(&Index, Bookmark.data(), 4);
        return Index >= 0 && Index < FCount;
    }
    // A bookmark shorter than 4 bytes counts as -1, so it sorts before every valid one, and two
    // short bookmarks compare equal.
    int32_t CompareBookmarks(const TBookmark& A, const TBookmark& B) override {
        int32_t X = -1, Y = -1;
        if (A.size() >= 4) std::memcpy(&X, A.data(), 4);
        if (B.size() >= 4) std::memcpy(&Y, B.data(), 4);
        return X < Y ? -1 : X > Y ? 1 : 0;
    }

    int32_t GetRecordCount() override { return FRandomAccess ? FCount : -1; }
    // The record number is the buffer's stored position plus one: the buffer filled from position
    // 41 gives RecNo 42.
    int32_t GetRecNo() override {
        if (!FRandomAccess || IsEmpty() || State() == TDataSetState::dsInsert) return -1;
        int32_t Index;
        std::memcpy(&Index, ActiveBuffer(), 4);
        return Index + 1;
    }
    // A number outside 1..FCount, or any number without RandomAccess, is ignored silently. Resync
    // then reloads the buffers around FCursor, for example SetRecNo(1) sets FCursor to 0.
    void SetRecNo(int32_t Value) override {
        if (!FRandomAccess || Value < 1 || Value > FCount) return;
        CheckBrowseMode();
        DoBeforeScroll();
        FCursor = Value - 1;
        Resync({TResyncModeItem::rmCenter});
        DoAfterScroll();
    }

    // The caller passes a null Buffer to ask only whether the field has a value. A non-zero null
    // byte answers false. Otherwise exactly Size bytes are copied: 4 for ID, 31 for Name, 8 for
    // Rate and 6 for CheckedIn.
    bool GetFieldData(TField* Field, void* Buffer) override {
        TRecordBuffer Record =
            State() == TDataSetState::dsBrowse && IsEmpty() ? nullptr : ActiveBuffer();
        if (State() == TDataSetState::dsCalcFields) Record = CalcBuffer();
        if (Record == nullptr || Field->FieldNo() < 1) return false;
        const uint8_t* Data = Record + Offset(Field->FieldNo());
        if (Data[0] != 0) return false;
        if (Buffer != nullptr)
            std::memcpy(Buffer, Data + 1, static_cast<size_t>(Size(Field->FieldNo())));
        return true;
    }
    using TDataSet::GetFieldData;
    // Only dsEdit is accepted, because records cannot be inserted. A null Buffer sets the null
    // byte to 1 and leaves the value zeroed. The memset matters only in that case, since the copy
    // overwrites the whole slot.
    void WriteFieldData(TField* Field, const void* Buffer) override {
        if (State() != TDataSetState::dsEdit) DatabaseError(DBMessages::SNotEditing, this);
        uint8_t* Data = ActiveBuffer() + Offset(Field->FieldNo());
        Data[0] = Buffer != nullptr ? 0 : 1;
        std::memset(Data + 1, 0, static_cast<size_t>(Size(Field->FieldNo())));
        if (Buffer != nullptr)
            std::memcpy(Data + 1, Buffer, static_cast<size_t>(Size(Field->FieldNo())));
        DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
    }
    using TDataSet::WriteFieldData;

    // The whole active buffer, including its position and flag, is kept under that position. Fill
    // then returns it in place of the generated values, and a later post of the same record
    // replaces it.
    void PostCurrentRecord() override {
        TDataSet::PostCurrentRecord();
        if (State() != TDataSetState::dsEdit) DatabaseError("Records cannot be added", this);
        int32_t Index;
        std::memcpy(&Index, ActiveBuffer(), 4);
        FEdited[Index].assign(ActiveBuffer(), ActiveBuffer() + BufferSize);
    }
    void AddRecordFromBuffer(TRecordBuffer, bool) override {
        DatabaseError("Records cannot be added", this);
    }
    using TDataSet::AddRecordFromBuffer;
    void DeleteCurrentRecord() override { DatabaseError("Records cannot be deleted", this); }

private:
    static constexpr int32_t NameSize = 30;
    static constexpr int32_t Sizes[5] = {0, 4, NameSize + 1, 8, 6};
    // 5 + 5 + 32 + 9 + 7 = 58 bytes, which equals Offset(4) + 1 + Sizes[4] (51 + 1 + 6).
    static constexpr int32_t BufferSize = 5 + (1 + 4) + (1 + NameSize + 1) + (1 + 8) + (1 + 6);
    static int32_t Size(int FieldNo) { return Sizes[FieldNo]; }
    // Each earlier field adds its null byte and its size. Offset(3) = 5 + (1 + 4) + (1 + 31) = 42.
    // Sizes[0] is only a placeholder so that field numbers index directly.
    static int32_t Offset(int FieldNo) {
        int32_t At = 5;
        for (int No = 1; No < FieldNo; ++No) At += 1 + Sizes[No];
        return At;
    }

    // Example with Index 41: ID 42, "Guest 000041", rate 61.5, and "False" because 41 is odd.
    // Zeroing first leaves the shorter texts terminated inside their slots.
    void Fill(TRecordBuffer Buffer, int32_t Index) {
        auto Edited = FEdited.find(Index);
        if (Edited != FEdited.end()) {
            std::memcpy(Buffer, Edited->second.data(), static_cast<size_t>(BufferSize));
            return;
        }
        std::memset(Buffer, 0, static_cast<size_t>(BufferSize));
        std::memcpy(Buffer, &Index, 4);
        Buffer[4] = static_cast<uint8_t>(TBookmarkFlag::bfCurrent);
        const int32_t Id = Index + 1;
        std::memcpy(Buffer + Offset(1) + 1, &Id, 4);
        const std::string Name = NameOf(Index);
        std::memcpy(Buffer + Offset(2) + 1, Name.data(), Name.size());
        const double Rate = Index * 1.5;
        std::memcpy(Buffer + Offset(3) + 1, &Rate, 8);
        const char* In = Index % 2 == 0 ? "True" : "False";
        std::memcpy(Buffer + Offset(4) + 1, In, std::strlen(In));
    }

    int32_t FCount;
    bool FRandomAccess;
    bool FOpen = false;
    int32_t FCursor = -1;
    int64_t FReads = 0;
    // Holds posted buffers keyed by record position. Only Fill reads it, and only
    // PostCurrentRecord writes it.
    std::map<int32_t, std::vector<uint8_t>> FEdited;
};
