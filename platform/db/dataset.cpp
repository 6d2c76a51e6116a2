// The dataset layer's record-buffer machine.

#include "platform/db/dataset.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/db/data_link.h"
#include "platform/db/db_dates.h"
#include "platform/db/db_errors.h"
#include "platform/db/string_list.h"
#include "platform/os/stream.h"

namespace {

using namespace DBMessages;
using enum TDataSetState;

// Only dsEdit and dsInsert count here; dsSetKey does not, so Edit, Post and Cancel treat a key
// being set as not editing.
bool IsEditMode(TDataSetState State) { return State == dsEdit || State == dsInsert; }

// The states in which field values may be written. UpdateRecord raises SNotEditing outside them,
// so Post raises in any other state before it looks at the state itself.
bool IsWriteMode(TDataSetState State) {
    return State == dsEdit || State == dsInsert || State == dsSetKey || State == dsCalcFields ||
           State == dsFilter || State == dsNewValue || State == dsInternalCalc;
}

// Longest master chain followed before a chain counts as endless.
constexpr int MaxLinkDepth = 1000;

// Field types whose fields may stand for each other's definitions.
int TypeGroup(TFieldType DataType) {
    // Types in one group pass BindFields' type check against each other's definitions: a
    // ftFixedChar field binds to a ftString column (both 1), a ftAutoInc field to a ftInteger
    // column (both 3). Every other type gets 100 plus its own enumerator, so it matches only
    // itself.
    switch (DataType) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
            return 1;
        case TFieldType::ftWideString:
        case TFieldType::ftFixedWideChar:
            return 2;
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc:
            return 3;
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo:
        case TFieldType::ftOraClob:
            return 4;
        case TFieldType::ftBlob:
        case TFieldType::ftGraphic:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftOraBlob:
            return 5;
        default:
            return 100 + static_cast<int>(DataType);
    }
}

// The types whose field takes the column's size from its definition in BindFields, as long as the
// definition gives a size above zero.
bool IsSizedFieldType(TFieldType DataType) {
    switch (DataType) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString:
        case TFieldType::ftFixedWideChar:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
            return true;
        default:
            return false;
    }
}

// Size of a value in the accessors' form: a TDateTime for dates and times, else the native.
size_t ConvertedSize(const TField* Field) {
    // Gives the size of the non-native side for the vector overload of ConvertFieldData. Dates and
    // times take the 8 bytes of a double; every other type is its DataSize, and at least 1 so that
    // a buffer is never empty.
    switch (Field->DataType()) {
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime:
            return sizeof(double);
        default:
            return static_cast<size_t>(std::max(Field->DataSize(), 1));
    }
}

}  // namespace

// Reads one name from Pos up to the next ";", trims the spaces at both ends and moves Pos past the
// separator. For "A; B" from Pos 0 it returns "A" with Pos 2, then "B" with Pos 4. An empty
// segment gives "".
std::string ExtractFieldName(const std::string& Fields, size_t& Pos) {
    size_t End = Fields.find(';', Pos);
    if (End == std::string::npos) End = Fields.size();
    // Both starts are clamped, so a Pos past the end gives an empty name rather than an
    // out-of-range substr or an unsigned underflow.
    std::string Name = Fields.substr(std::min(Pos, Fields.size()), End - std::min(Pos, End));
    size_t First = Name.find_first_not_of(' ');
    Name = First == std::string::npos ? std::string()
                                      : Name.substr(First, Name.find_last_not_of(' ') - First + 1);
    // A trailing ";" leaves Pos equal to the size, so a caller that loops while Pos < size stops
    // there.
    Pos = End < Fields.size() ? End + 1 : Fields.size();
    return Name;
}

// The field list is given this dataset; the definitions are owned through a unique_ptr and go with
// the dataset.
TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), FFields(this), FFieldDefs(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
    // Called first so that IsDestroying holds from here on: RemoveDataSource then skips
    // UpdateBufferCount while the sources let go.
    Destroying();
    // The descendant's destructor has closed the dataset: its buffers are gone.
    assert(!Active() && FBuffers.empty() && "a dataset is closed by its descendant's destructor");
    // Each source is expected to take itself off FDataSources in SetDataSet(nullptr). A source
    // that throws is reported through ApplicationHandleException and is then taken off by hand, so
    // the loop always ends.
    while (!FDataSources.empty()) {
        TDataSource* Source = FDataSources.back();
        try {
            Source->SetDataSet(nullptr);
        } catch (...) {
            ApplicationHandleException(this);
        }
        // A source that failed to let go is let go here.
        if (!FDataSources.empty() && FDataSources.back() == Source) {
            FDataSources.pop_back();
            Source->FDataSet = nullptr;
        }
    }
    // Spare fields are freed before the owned fields. They are no longer in FFields, so
    // DestroyFields would not reach them.
    FreeSpareFields();
    DestroyFields();
    // Fields owned by something else outlive the dataset. Their back pointer is cleared so that
    // they do not point at a freed dataset.
    for (int i = 0; i < FFields.Count(); ++i) FFields[i]->FDataSet = nullptr;
    FFields.Clear();
}

// ---- Opening and closing ----

void TDataSet::SetActive(bool Value) {
    // While the component is being streamed in, the value is only recorded. Loaded applies it once
    // loading is finished.
    if (IsReading()) {
        FStreamedActive = Value;
        return;
    }
    if (Active() == Value) return;
    if (Value) {
        RunEvent(BeforeOpen);
        // If controls are disabled during the open, EnableControls sends a layout change and not
        // only a dataset change.
        FEnableEvent = TDataEvent::deLayoutChange;
        // Cleared before the attempt. OpenCursorComplete reads this flag to choose between
        // finishing the open and closing again.
        FInternalOpenComplete = false;
        try {
            // On failure, OpenCursorComplete still runs so that the dataset ends in a consistent
            // state. Its own exception is swallowed and the open's exception is rethrown.
            OpenEngineCursor(false);
        } catch (...) {
            try {
                OpenCursorComplete();
            } catch (...) {
            }
            throw;
        }
        OpenCursorComplete();
    } else {
        // BeforeClose and AfterClose are not run from the destructor's close.
        if (!IsDestroying()) RunEvent(BeforeClose);
        // The cursor closes even when a linked control fails to take the news.
        try {
            // SetState sends deUpdateState, so every link hears that the dataset went inactive
            // before the cursor closes.
            SetState(dsInactive);
        } catch (...) {
            CloseEngineCursor();
            throw;
        }
        CloseEngineCursor();
        if (!IsDestroying()) RunEvent(AfterClose);
    }
}

// SetState clears FRingAsOpened, so the flag must be set after SetState. AfterOpen runs next, and
// AfterScroll follows only when there are records.
void TDataSet::OpenCursorComplete() {
    if (FInternalOpenComplete) {
        SetState(dsBrowse);
        FRingAsOpened = RecordsStayWhileOpen();
        RunEvent(AfterOpen);
        if (!IsEmpty()) DoAfterScroll();
    } else {
        SetState(dsInactive);
        CloseEngineCursor();
    }
}

// An information query only builds the field definitions and reads no records; a real open goes
// through DoInternalOpen.
void TDataSet::OpenEngineCursor(bool InfoQuery) {
    if (InfoQuery)
        BuildFieldDefs();
    else
        DoInternalOpen();
}

// FDefaultFields notes that no fields existed before the open, so the fields that exist now came
// from the definitions. UpdateBufferCount then grows the ring from zero, which fills it from the
// start, and FBOF is set afterwards.
void TDataSet::DoInternalOpen() {
    FDefaultFields = FFields.Count() == 0;
    OpenRecords();
    FInternalOpenComplete = true;
    UpdateBufferCount();
    FBOF = true;
}

// The order matters: the ring is emptied, every buffer is handed to DisposeRecordBuffer, and only
// then does the descendant close. FBufferCount goes back to 0 so that the next open's
// SetBufferCount counts as growth and refills the ring. FCalcBuffer is cleared because it may
// point into a freed buffer.
void TDataSet::CloseEngineCursor() {
    FInternalOpenComplete = false;
    ClearBuffers();
    SetBufferListSize(0);
    CloseRecords();
    FBufferCount = 0;
    FDefaultFields = false;
    FCalcBuffer = nullptr;
}

// With the cursor open the definitions are built directly. Otherwise the cursor is opened for
// information only and closed again, whether or not the build succeeds.
void TDataSet::LoadFieldDefs() {
    if (IsEngineCursorOpen()) {
        BuildFieldDefs();
        return;
    }
    try {
        OpenEngineCursor(true);
    } catch (...) {
        CloseEngineCursor();
        throw;
    }
    CloseEngineCursor();
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    // Applies the Active value recorded by SetActive while streaming.
    if (FStreamedActive) SetActive(true);
}

void TDataSet::CheckActive() const {
    if (!Active()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError(SDataSetOpen, this);
}

// Setting the same state does nothing. Any real change resets FModified and clears FRingAsOpened,
// then tells every source through deUpdateState.
void TDataSet::SetState(TDataSetState Value) {
    if (FState == Value) return;
    FRingAsOpened = false;
    FState = Value;
    FModified = false;
    DataEvent(TDataEvent::deUpdateState, 0);
}

// The state is changed without any event. FDisableCount is raised so that DataEvent withholds what
// happens during the temporary state from the sources. FModified goes on a stack, so nested
// temporary states must be undone in reverse order by RestoreState, passing it the state returned
// here.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
    TDataSetState Result = FState;
    FRingAsOpened = false;
    FSavedModified.push_back(FModified);
    FState = Value;
    ++FDisableCount;
    FModified = false;
    return Result;
}

// Undoes one SetTempState: the count comes down and FModified is taken back from the top of the
// stack. Nothing is told to the links.
void TDataSet::RestoreState(TDataSetState Value) {
    FState = Value;
    --FDisableCount;
    assert(!FSavedModified.empty());
    FModified = FSavedModified.back();
    FSavedModified.pop_back();
}

// ---- The buffer ring ----

void TDataSet::ClearBuffers() {
    // Empties the ring but keeps its buffers. FCurrentRecord becomes -1 so that the next
    // SetCurrentRecord always moves the engine cursor.
    FRingAsOpened = false;
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = true;
}

// Makes a ring of one record at buffer 0, which is both the active record and the one under the
// cursor.
void TDataSet::ActivateBuffers() {
    FRingAsOpened = false;
    FRecordCount = 1;
    FActiveRecord = 0;
    FCurrentRecord = 0;
    FBOF = false;
    FEOF = false;
}

// Moves the engine cursor to the record held in buffer Index, unless it is there already. A bfBOF
// or bfEOF buffer is the placeholder of an insert into an empty dataset or of an append, so the
// cursor goes to the first or last record instead.
void TDataSet::SetCurrentRecord(int Index) {
    if (FCurrentRecord == Index) return;
    FRingAsOpened = false;
    TRecordBuffer Buffer = FBuffers[static_cast<size_t>(Index)];
    switch (ReadBookmarkFlag(Buffer)) {
        case TBookmarkFlag::bfCurrent:
        case TBookmarkFlag::bfInserted:
            MoveToRecord(Buffer);
            break;
        case TBookmarkFlag::bfBOF:
            MoveToFirst();
            break;
        case TBookmarkFlag::bfEOF:
            MoveToLast();
            break;
    }
    FCurrentRecord = Index;
}

// Puts the engine cursor on the active record before an edit, post, cancel or delete works on it.
// An empty ring is left alone.
void TDataSet::UpdateCursorPos() {
    if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Moves one buffer pointer to NewIndex and shifts those in between by one place. With [A,B,C,D,S],
// MoveBuffer(0,4) gives [B,C,D,S,A] and MoveBuffer(4,0) gives [S,A,B,C,D].
void TDataSet::MoveBuffer(int CurrentIndex, int NewIndex) {
    if (CurrentIndex == NewIndex) return;
    FRingAsOpened = false;
    // Neighbours (a ring of one record and its spare) change places.
    if (CurrentIndex == NewIndex + 1 || NewIndex == CurrentIndex + 1) {
        std::swap(FBuffers[static_cast<size_t>(CurrentIndex)],
                  FBuffers[static_cast<size_t>(NewIndex)]);
        return;
    }
    TRecordBuffer Buffer = FBuffers[static_cast<size_t>(CurrentIndex)];
    if (CurrentIndex < NewIndex)
        std::copy(FBuffers.begin() + CurrentIndex + 1, FBuffers.begin() + NewIndex + 1,
                  FBuffers.begin() + CurrentIndex);
    else
        std::copy_backward(FBuffers.begin() + NewIndex, FBuffers.begin() + CurrentIndex,
                           FBuffers.begin() + CurrentIndex + 1);
    FBuffers[static_cast<size_t>(NewIndex)] = Buffer;
}

// Moves the cursor onto the ring's last record, then reads the next record into the spare buffer
// at index FRecordCount. The list holds FBufferCount+1 buffers. When the ring is full, for example
// with BufferCount 3 and [A,B,C] plus D just read, MoveBuffer(0,3) gives [B,C,D,A] and A becomes
// the spare. FActiveRecord is left to the caller.
bool TDataSet::GetNextRecord() {
    FRingAsOpened = false;
    if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
    bool Result = LoadRecordBuffer(FBuffers[static_cast<size_t>(FRecordCount)], TGetMode::gmNext,
                                   true) == TGetResult::grOK;
    if (Result) {
        if (FRecordCount == 0)
            ActivateBuffers();
        else if (FRecordCount < FBufferCount)
            ++FRecordCount;
        else
            MoveBuffer(0, FRecordCount);  // the ring is full: the oldest record drops out
        FCurrentRecord = FRecordCount - 1;
    } else {
        // The failed read may have left the engine cursor off the ring's last record, so
        // CursorPosChanged runs.
        CursorPosChanged();
    }
    return Result;
}

// Reads the record before the ring's first one into the spare buffer and moves it to the front.
// While there is room, the count grows and FActiveRecord moves up by one so that it still names
// the same record. When the ring is full, the last record drops into the spare slot.
bool TDataSet::GetPriorRecord() {
    FRingAsOpened = false;
    if (FRecordCount > 0) SetCurrentRecord(0);
    bool Result = LoadRecordBuffer(FBuffers[static_cast<size_t>(FRecordCount)], TGetMode::gmPrior,
                                   true) == TGetResult::grOK;
    if (Result) {
        if (FRecordCount == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(FRecordCount, 0);
            if (FRecordCount < FBufferCount) {
                ++FRecordCount;
                ++FActiveRecord;
            }
        }
        FCurrentRecord = 0;
    } else {
        CursorPosChanged();
    }
    return Result;
}

// Reads forward until the ring is full or a read fails, and returns how many records were read.
// GetPriorRecords does the same backward.
int TDataSet::GetNextRecords() {
    int Result = 0;
    while (FRecordCount < FBufferCount && GetNextRecord()) ++Result;
    return Result;
}

int TDataSet::GetPriorRecords() {
    int Result = 0;
    while (FRecordCount < FBufferCount && GetPriorRecord()) ++Result;
    return Result;
}

// Buffers come from NewRecordBuffer and go back through DisposeRecordBuffer, always added or
// removed at the end of the list.
void TDataSet::SetBufferListSize(int Value) {
    while (static_cast<int>(FBuffers.size()) < Value) FBuffers.push_back(NewRecordBuffer());
    while (static_cast<int>(FBuffers.size()) > Value) {
        TRecordBuffer Buffer = FBuffers.back();
        FBuffers.pop_back();
        DisposeRecordBuffer(Buffer);
    }
}

// Example: shrinking from 5 to 2 with active 3 of 5 records. Drop is 2, so the two oldest rotate
// to the end, and the active record becomes 1 of 3 records. The count is then cut to 2 and FEOF
// cleared, because records after the window were dropped.
void TDataSet::SetBufferCount(int Value) {
    if (Value == FBufferCount) return;
    FRingAsOpened = false;
    if (Value < FBufferCount && FRecordCount > 0) {
        // Keep the window around the active record: drop records before it, then after it.
        int Drop = std::max(0, FActiveRecord - (Value - 1));
        for (int i = 0; i < Drop; ++i) MoveBuffer(0, static_cast<int>(FBuffers.size()) - 1);
        // Records before the window were dropped, so the window no longer starts at the dataset's
        // beginning.
        if (Drop > 0) FBOF = false;
        FActiveRecord -= Drop;
        FRecordCount -= Drop;
        if (FRecordCount > Value) {
            FRecordCount = Value;
            FEOF = false;
        }
        CursorPosChanged();
    }
    // The one extra buffer is the spare that GetNextRecord and GetPriorRecord read into. The
    // resize disposes of the records rotated to the end.
    SetBufferListSize(Value + 1);
    bool Grown = Value > FBufferCount;
    FBufferCount = Value;
    // More buffers are filled at once while opening or browsing; an edit keeps its ring.
    if (Grown && (FState == dsInactive || FState == dsBrowse)) {
        // Filling forward first lets the window extend after the active record; reading backward
        // then uses any room that is left.
        GetNextRecords();
        GetPriorRecords();
    }
}

// The ring is as large as the largest BufferCount among the links of all sources, and at least 1.
// Nothing happens while destroying or with the cursor closed.
void TDataSet::UpdateBufferCount() {
    if (IsDestroying() || !IsEngineCursorOpen()) return;
    int Largest = 1;
    for (TDataSource* Source : FDataSources)
        for (TDataLink* Link : Source->FDataLinks) Largest = std::max(Largest, Link->BufferCount());
    SetBufferCount(Largest);
}

// ---- Navigation ----

void TDataSet::DoBeforeScroll() { RunEvent(BeforeScroll); }
void TDataSet::DoAfterScroll() { RunEvent(AfterScroll); }

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    // FRingAsOpened is set only by OpenCursorComplete and is cleared by every ring change and
    // every SetState, so here it means nothing has moved since the open.
    if (FRingAsOpened && FActiveRecord == 0 && RecordsStayWhileOpen()) {
        // The ring holds what the open read from the first record on, and reading it again
        // would give the same records: only what First tells is told.
        FBOF = true;
        DataEvent(TDataEvent::deDataSetChange, 0);
        DoAfterScroll();
        return;
    }
    // The ring is rebuilt from scratch: the cursor goes before the first record, GetNextRecord
    // puts that record into buffer 0 through ActivateBuffers, and GetNextRecords fills the rest.
    ClearBuffers();
    // Runs on both success and failure, so the links hear a deDataSetChange and AfterScroll runs
    // even when a read throws.
    auto Finish = [this]() {
        FBOF = true;
        DataEvent(TDataEvent::deDataSetChange, 0);
        DoAfterScroll();
    };
    try {
        MoveToFirst();
        GetNextRecord();
        GetNextRecords();
    } catch (...) {
        Finish();
        throw;
    }
    Finish();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    // Example: BufferCount 3 over records X, Y, Z. GetPriorRecord gives [Z] with active 0; each
    // further prior read shifts it, giving [Y,Z] with active 1 and then [X,Y,Z] with active 2. The
    // active record stays on Z at the ring's end.
    ClearBuffers();
    auto Finish = [this]() {
        FEOF = true;
        DataEvent(TDataEvent::deDataSetChange, 0);
        DoAfterScroll();
    };
    try {
        MoveToLast();
        GetPriorRecord();
        GetPriorRecords();
    } catch (...) {
        Finish();
        throw;
    }
    Finish();
}

// Returns the signed number of records actually moved, which is fewer than Distance when an end is
// reached. Only BeforeScroll runs when the dataset is already at the end it is moving toward.
int TDataSet::MoveBy(int Distance) {
    CheckBrowseMode();
    FRingAsOpened = false;
    int Result = 0;
    DoBeforeScroll();
    if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
        FBOF = false;
        FEOF = false;
        int OldRecordCount = FRecordCount;
        // Counts ring rotations, negative when moving forward. With BufferCount 3, ring [A,B,C]
        // and active 2, MoveBy(2) reads D and then E, ending with [C,D,E], ScrollCount -2 and
        // Result 2.
        int ScrollCount = 0;
        // A ring whose record count changed cannot be described as a scroll, so the links are sent
        // a full dataset change instead.
        auto Finish = [&]() {
            if (FRecordCount != OldRecordCount)
                DataEvent(TDataEvent::deDataSetChange, 0);
            else
                DataEvent(TDataEvent::deDataSetScroll, ScrollCount);
            DoAfterScroll();
        };
        try {
            while (Distance > 0) {
                if (FActiveRecord < FRecordCount - 1) {
                    ++FActiveRecord;
                } else {
                    // A read into a ring that still has room adds a buffer and does not rotate, so
                    // it adds nothing to ScrollCount.
                    int Rotation = FRecordCount < FBufferCount ? 0 : 1;
                    if (GetNextRecord()) {
                        ScrollCount -= Rotation;
                    } else {
                        FEOF = true;
                        break;
                    }
                }
                --Distance;
                ++Result;
            }
            while (Distance < 0) {
                if (FActiveRecord > 0) {
                    --FActiveRecord;
                } else {
                    int Rotation = FRecordCount < FBufferCount ? 0 : 1;
                    if (GetPriorRecord()) {
                        ScrollCount += Rotation;
                    } else {
                        FBOF = true;
                        break;
                    }
                }
                ++Distance;
                --Result;
            }
        } catch (...) {
            Finish();
            throw;
        }
        Finish();
    }
    return Result;
}

// Quiet steps skip every event. They are allowed only when no one could notice: browsing, a ring
// of one record, no data sources and no scroll handlers.
bool TDataSet::QuietStepsPossible() const {
    return FState == dsBrowse && FBufferCount == 1 && FDataSources.empty() && !BeforeScroll &&
           !AfterScroll;
}

// Returns false when the caller must use MoveBy instead. Returns true when the step was taken
// here, or when the dataset was already at EOF and there was nothing to do.
bool TDataSet::StepNextQuietly() {
    if (!QuietStepsPossible()) return false;
    if (FEOF) return true;
    FBOF = false;
    if (FActiveRecord < FRecordCount - 1)
        ++FActiveRecord;
    else if (!GetNextRecord())
        FEOF = true;
    return true;
}

TRecordBuffer TDataSet::SpareForQuietResync() const {
    // The spare buffer past the ring, which a caller may fill directly before calling
    // EndQuietResync. It is nullptr when quiet steps are not allowed or the dataset has no
    // buffers.
    return QuietStepsPossible() && !FBuffers.empty() ? FBuffers[static_cast<size_t>(FRecordCount)]
                                                     : nullptr;
}

void TDataSet::EndQuietResync() {
    // What Resync does with a ring of one record, the change notification aside. The spare
    // buffer just filled and the record before it change places, as MoveBuffer moves
    // neighbours, without its general checks (a join shows a record this way each row).
    FRingAsOpened = false;
    // With an empty ring the spare is already buffer 0, and MoveBuffer(0,0) does nothing.
    // ActivateBuffers then makes buffer 0 the single record.
    if (FRecordCount == 1)
        std::swap(FBuffers[0], FBuffers[1]);
    else
        MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
}

void TDataSet::Resync(TResyncMode Mode) {
    // A closed dataset has no ring to rebuild, so nothing happens.
    if (FBuffers.empty()) return;  // closed: there is no ring to rebuild
    FRingAsOpened = false;
    TRecordBuffer Spare = FBuffers[static_cast<size_t>(FRecordCount)];
    // With rmExact the current record must be found again, or SRecordNotFound is raised. Otherwise
    // the next record and then the previous one are tried, and when none is found the ring is
    // emptied and the links are told.
    if (Mode.Contains(TResyncModeItem::rmExact)) {
        CursorPosChanged();
        if (LoadRecordBuffer(Spare, TGetMode::gmCurrent, true) != TGetResult::grOK)
            DatabaseError(SRecordNotFound, this);
    } else if (LoadRecordBuffer(Spare, TGetMode::gmCurrent, false) != TGetResult::grOK &&
               LoadRecordBuffer(Spare, TGetMode::gmNext, false) != TGetResult::grOK &&
               LoadRecordBuffer(Spare, TGetMode::gmPrior, false) != TGetResult::grOK) {
        ClearBuffers();
        DataEvent(TDataEvent::deDataSetChange, 0);
        return;
    }
    // Sets how many records to read before the found one. rmCenter with BufferCount 5 gives 2,
    // which puts the record in the middle row; otherwise the record keeps its old row.
    // GetPriorRecord raises FActiveRecord with each read, so the active record stays on the found
    // one.
    int Count = Mode.Contains(TResyncModeItem::rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    // The spare holding the found record moves to the front and becomes the single record of a new
    // ring.
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    try {
        while (Count > 0 && GetPriorRecord()) --Count;
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        // Even when a read fails, the links are told about the partly rebuilt ring before the
        // exception leaves.
        DataEvent(TDataEvent::deDataSetChange, 0);
        throw;
    }
    DataEvent(TDataEvent::deDataSetChange, 0);
}

void TDataSet::Refresh() {
    RunEvent(BeforeRefresh);
    CheckBrowseMode();
    // The engine is positioned on the active record before the refresh, so that Resync finds that
    // record again afterwards.
    UpdateCursorPos();
    try {
        RefreshRecords();
    } catch (...) {
        // The ring is rebuilt even when the refresh fails, so the records shown match the engine
        // again.
        Resync({});
        throw;
    }
    Resync({});
    RunEvent(AfterRefresh);
}

// ---- Bookmarks ----

bool TDataSet::BookmarkAvailable() {
    // Only a real, stored record has a bookmark: placeholders and a record being inserted
    // (bfInserted) do not.
    return (FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() &&
           ReadBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
    if (!BookmarkAvailable()) return {};
    // A bookmark is FBookmarkSize bytes. An empty one means no bookmark was available.
    TBookmark Bookmark(static_cast<size_t>(FBookmarkSize), 0);
    ReadBookmarkData(ActiveBuffer(), Bookmark.data());
    return Bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
    // An empty bookmark is ignored. Otherwise the record must exist (rmExact) and is shown
    // centered in the ring.
    if (Bookmark.empty()) return;
    CheckBrowseMode();
    DoBeforeScroll();
    MoveToBookmark(Bookmark);
    Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }
int32_t TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

void TDataSet::ReadBookmarkData(TRecordBuffer Buffer, TBookmark& Data) {
    // Sized to FBookmarkSize before the descendant's overload writes into it.
    Data.assign(static_cast<size_t>(FBookmarkSize), 0);
    ReadBookmarkData(Buffer, static_cast<void*>(Data.data()));
}

void TDataSet::WriteBookmarkData(TRecordBuffer Buffer, const TBookmark& Data) {
    // An empty bookmark is passed on as nullptr.
    WriteBookmarkData(Buffer, Data.empty() ? nullptr : static_cast<const void*>(Data.data()));
}

// ---- Editing ----

void TDataSet::Edit() {
    // Already in edit or insert mode, nothing happens. An empty dataset inserts instead.
    if (IsEditMode(FState)) return;
    if (FRecordCount == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
    RunEvent(BeforeEdit);
    UpdateCursorPos();
    EditCurrentRecord();
    // Calculated fields are filled in for the record before the state changes, and the links are
    // told after it is dsEdit.
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(TDataEvent::deRecordChange, 0);
    RunEvent(AfterEdit);
}

// The shared start of Insert and Append: a pending edit is finished first, then a read-only
// dataset raises.
void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
    RunEvent(BeforeInsert);
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    SetState(dsInsert);
    try {
        RunNewRecordEvent();
    } catch (...) {
        // The new record is given up: the descendant forgets it and the ring is rebuilt.
        try {
            UpdateCursorPos();
            CancelCurrentRecord();
        } catch (...) {
        }
        SetState(dsBrowse);
        CursorPosChanged();
        try {
            Resync({});
        } catch (...) {
        }
        throw;
    }
    // SetState already reset this flag, but values written by OnNewRecord set it again. Resetting
    // it means a record holding only its defaults is cancelled, not posted, by CheckBrowseMode.
    FModified = false;
    DataEvent(TDataEvent::deDataSetChange, 0);
    RunEvent(AfterInsert);
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // Example: ring [A,B,C] plus spare S with active 1. MoveBuffer(3,1) gives [A,S,B,C], so the
    // new buffer takes the active row. With BufferCount 3 the count stays 3 and C falls into the
    // spare slot.
    TBookmark OldCurrent = GetBookmark();
    MoveBuffer(FRecordCount, FActiveRecord);
    TRecordBuffer Buffer = ActiveBuffer();
    InitializeNewRecord(Buffer);
    // An empty dataset has no record to give a bookmark, so the new buffer is marked bfBOF instead
    // of carrying the old record's bookmark.
    if (FRecordCount == 0)
        WriteBookmarkFlag(Buffer, TBookmarkFlag::bfBOF);
    else
        WriteBookmarkData(
            Buffer, OldCurrent.empty() ? nullptr : static_cast<const void*>(OldCurrent.data()));
    if (FRecordCount < FBufferCount) ++FRecordCount;
    InsertNewRecord();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    // The new record becomes buffer 0 marked bfEOF. GetPriorRecords then moves the cursor through
    // that flag to the last record and reads backward, and each read raises FActiveRecord, so the
    // appended record stays active at the ring's end.
    ClearBuffers();
    TRecordBuffer Buffer = FBuffers[0];
    InitializeNewRecord(Buffer);
    WriteBookmarkFlag(Buffer, TBookmarkFlag::bfEOF);
    FRecordCount = 1;
    FBOF = false;
    GetPriorRecords();
    InsertNewRecord();
    EndInsertAppend();
}

void TDataSet::RunNewRecordEvent() { RunEvent(OnNewRecord); }

void TDataSet::Post() {
    // UpdateRecord raises outside the write states. In dsSetKey, Post goes no further than the
    // call to UpdateRecord.
    UpdateRecord();
    if (!IsEditMode(FState)) return;
    // The links leave editing before BeforePost. After the post, the ring is rebuilt, because the
    // posted record may have moved.
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    RunEvent(BeforePost);
    UpdateCursorPos();
    PostCurrentRecord();
    SetState(dsBrowse);
    Resync({});
    RunEvent(AfterPost);
}

void TDataSet::Cancel() {
    // Outside edit or insert mode nothing happens, not even the events.
    if (!IsEditMode(FState)) return;
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    RunEvent(BeforeCancel);
    UpdateCursorPos();
    CancelCurrentRecord();
    SetState(dsBrowse);
    Resync({});
    RunEvent(AfterCancel);
}

void TDataSet::Delete() {
    CheckActive();
    // A record being inserted is not stored yet, so deleting it only cancels the insert.
    if (FState == dsInsert || FState == dsSetKey) {
        Cancel();
        return;
    }
    if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    RunEvent(BeforeDelete);
    DoBeforeScroll();
    UpdateCursorPos();
    DeleteCurrentRecord();
    SetState(dsBrowse);
    Resync({});
    RunEvent(AfterDelete);
    DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
    // First tells the links to leave editing. A changed record is then posted and an unchanged one
    // cancelled.
    CheckActive();
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    switch (FState) {
        case dsEdit:
        case dsInsert:
            UpdateRecord();
            if (FModified)
                Post();
            else
                Cancel();
            break;
        case dsSetKey:
            Post();
            break;
        default:
            break;
    }
}

void TDataSet::UpdateRecord() {
    if (!IsWriteMode(FState)) DatabaseError(SNotEditing, this);
    // Each link writes its pending change into the fields through its UpdateData.
    DataEvent(TDataEvent::deUpdateRecord, 0);
}

void TDataSet::ClearFields() {
    // Calculated fields are worked out again except while setting a key.
    if (!IsEditMode(FState) && FState != dsSetKey) DatabaseError(SNotEditing, this);
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    ClearRecordBuffer(ActiveBuffer());
    if (FState != dsSetKey) GetCalcFields(ActiveBuffer());
    DataEvent(TDataEvent::deRecordChange, 0);
}

void TDataSet::InitializeNewRecord(TRecordBuffer Buffer) {
    ClearRecordBuffer(Buffer);
    ClearCalculatedFields(Buffer);
    WriteBookmarkFlag(Buffer, TBookmarkFlag::bfInserted);
}

void TDataSet::ClearCalculatedFields(TRecordBuffer) {}

void TDataSet::AddRecordFromBuffer(std::vector<uint8_t>& Buffer, bool Append) {
    AddRecordFromBuffer(Buffer.empty() ? nullptr : Buffer.data(), Append);
}

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

void TDataSet::PostCurrentRecord() { CheckRequiredFields(); }

void TDataSet::HandleDatasetException() { ApplicationHandleException(this); }

void TDataSet::CheckRequiredFields() {
    // Only data fields that are required, writable and null are checked. The first one found is
    // focused and SFieldRequired is raised.
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* Field = FFields[i];
        if (Field->Required() && !Field->ReadOnly() && Field->FieldKind() == TFieldKind::fkData &&
            Field->IsNull()) {
            Field->FocusControl();
            DatabaseErrorFmt(SFieldRequired, {Field->DisplayName()});
        }
    }
}

// ---- Fields ----

void TDataSet::CreateFields() {
    // A field is made for each definition of known type whose name has no field yet.
    for (int i = 0; i < FFieldDefs->Count(); ++i) {
        TFieldDef* Def = FFieldDefs->Items(i);
        if (Def->DataType() != TFieldType::ftUnknown && FindField(Def->Name()) == nullptr)
            Def->CreateField(this);
    }
}

void TDataSet::DestroyFields() {
    // The owned fields are gathered first, so that the list is not walked while fields are
    // deleted. Fields with another owner are left in place.
    std::vector<TField*> Owned;
    for (int i = 0; i < FFields.Count(); ++i)
        if (FFields[i]->Owner() == this) Owned.push_back(FFields[i]);
    for (TField* Field : Owned) delete Field;
}

void TDataSet::SetKeepsDefaultFields(bool Value) {
    FKeepsDefaultFields = Value;
    // Turning keeping off frees the fields already put aside.
    if (!Value) FreeSpareFields();
}

bool TDataSet::SpareFieldUnheard(const TField& Field) const {
    // True when freeing the field later, rather than now, is something no component could notice:
    // it is unnamed, has no children or free notifications, is neither loading nor being
    // destroyed, and matches the dataset's design mode.
    return Field.FDataSet == this && Field.Owner() == this && Field.Name().empty() &&
           Field.ComponentCount() == 0 && !Field.HasFreeNotifications() && !Field.IsLoading() &&
           !Field.IsDestroying() && Field.IsDesigning() == IsDesigning();
}

bool TDataSet::SpareFieldAsMade(const TSpareField& Spare, const TFieldDef& Def) const {
    const TField& Field = *Spare.Field;
    // The name, type, required flag and both sizes must still be as they were when the field was
    // put aside.
    if (!SpareFieldUnheard(Field) || Field.FFieldName != Def.Name() ||
        Field.FDataType != Def.DataType() || Field.FRequired != Def.Required() ||
        Field.FSize != Spare.FieldSize || Def.Size() != Spare.DefSize)
        return false;
    // A field made from a sized definition has the definition's size.
    if (Def.DataType() != TFieldType::ftGuid && Def.Size() != 0 && Field.FSize != Def.Size())
        return false;
    // A field with any setting or handler of its own is not one made plainly from its definition.
    if (!Field.FDisplayLabel.empty() || Field.FFieldKind != TFieldKind::fkData || Field.FReadOnly ||
        !Field.FVisible || Field.FValidating || !Field.FKeyFields.empty() ||
        Field.FLookupDataSet != nullptr || !Field.FLookupKeyFields.empty() ||
        !Field.FLookupResultField.empty() || Field.OnChange || Field.OnValidate)
        return false;
    return true;
}

void TDataSet::PutDefaultFieldsAside() {
    FreeSpareFields();
    // Kept only when the fields are exactly those made from the definitions, in their order,
    // and the dataset owns nothing else: then no component hears of fields made or freed.
    bool Keep = FKeepsDefaultFields && FFields.Count() == FFieldDefs->Count() &&
                ComponentCount() == FFields.Count() && !IsDestroying();
    // The rest of what makes a field as made is checked when it is taken back, which checks
    // it all (a caller may still reach a field kept aside): here only that nobody would hear
    // of it being freed now rather than then.
    const bool Defer = DefersSpareFieldChecks.load(std::memory_order_relaxed);
    for (int i = 0; Keep && i < FFields.Count(); ++i) {
        const TFieldDef& Def = *FFieldDefs->Items(i);
        const TSpareField Spare{FFields[i], Def.Size(), FFields[i]->FSize};
        // A field that fails its check ends the loop, since Keep is part of the loop's condition.
        Keep = Defer ? SpareFieldUnheard(*Spare.Field) : SpareFieldAsMade(Spare, Def);
        if (Keep) FSpareFields.push_back(Spare);
    }
    if (!Keep) {
        FSpareFields.clear();
        DestroyFields();
        return;
    }
    // The kept fields leave the list as freed ones would; they stay owned by the dataset.
    FFields.Clear();
}

bool TDataSet::TakeDefaultFieldsBack() {
    // Returns true only when the kept fields went back into the list. Otherwise they are freed and
    // the caller makes new fields.
    if (FSpareFields.empty()) return false;
    // As at the close: the dataset owns nothing but the kept fields, so that no component
    // misses the news of fields made.
    bool Same = FFields.Count() == 0 &&
                FFieldDefs->Count() == static_cast<int>(FSpareFields.size()) &&
                ComponentCount() == FFieldDefs->Count();
    for (size_t i = 0; Same && i < FSpareFields.size(); ++i)
        Same = SpareFieldAsMade(FSpareFields[i], *FFieldDefs->Items(static_cast<int>(i)));
    if (!Same) {
        FreeSpareFields();
        return false;
    }
    for (const TSpareField& Spare : FSpareFields) {
        TField* Field = Spare.Field;
        // The field number is cleared, as it is for unbound fields, and set again when BindFields
        // runs.
        Field->FFieldNo = 0;
        Field->FValueBuffer = nullptr;
        // A new BLOB field has not been written.
        if (Field->DataSize() == 0)
            if (auto* Blob = dynamic_cast<TBlobField*>(Field)) Blob->SetModified(false);
        FFields.Add(Field);
    }
    FSpareFields.clear();
    // Lets the next BindFields bind by position once.
    FFieldsMatchDefs = true;
    return true;
}

void TDataSet::FreeSpareFields() {
    while (!FSpareFields.empty()) {
        TField* Field = FSpareFields.back().Field;
        // The entry is removed before the delete, so the list never holds a freed field.
        FSpareFields.pop_back();
        delete Field;
    }
}

bool TDataSet::DefNamesUnique() {
    // The answer is cached until the definitions' change count moves.
    const uint64_t Changes = FFieldDefs->ChangeCount();
    if (FUniqueNamesKnown && FUniqueNamesChanges == Changes) return FDefNamesUnique;
    bool Unique = true;
    for (int i = 0; Unique && i < FFieldDefs->Count(); ++i)
        Unique = FFieldDefs->IndexOf(FFieldDefs->Items(i)->Name()) == i;
    FDefNamesUnique = Unique;
    FUniqueNamesChanges = Changes;
    FUniqueNamesKnown = true;
    return Unique;
}

void TDataSet::BindFields(bool Binding) {
    // std::exchange uses up the flag whatever else holds, so binding by position happens at most
    // once after TakeDefaultFieldsBack.
    const bool ByPosition = std::exchange(FFieldsMatchDefs, false) && Binding &&
                            BindsTakenFieldsByPosition.load(std::memory_order_relaxed) &&
                            FFields.Count() == FFieldDefs->Count() && DefNamesUnique();
    FCalcFieldsSize = 0;
    if (ByPosition) {
        // Each field was made from the definition at its position, with its name and type,
        // and the names are unique: the lookup by name would find that very definition.
        bool Bound = true;
        for (int i = 0; Bound && i < FFields.Count(); ++i) {
            TField* Field = FFields[i];
            const TFieldDef* Def = FFieldDefs->Items(i);
            Bound = Field->FFieldKind == TFieldKind::fkData &&
                    Field->FDataType == Def->DataType() && Field->FFieldName == Def->Name();
            if (!Bound) break;
            if (IsSizedFieldType(Field->FDataType) && Def->Size() > 0) Field->FSize = Def->Size();
            Field->FFieldNo = Def->FieldNo();
        }
        // On any mismatch the loop below binds every field again by name, overwriting what was set
        // here.
        if (Bound) return;
    }
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* Field = FFields[i];
        // Unbinding only clears the field numbers.
        if (!Binding) {
            Field->FFieldNo = 0;
            continue;
        }
        if (Field->FieldKind() == TFieldKind::fkData) {
            TFieldDef* Def = FFieldDefs->FindDef(Field->FieldName());
            // A data field with no definition of its name raises SFieldNotFound; one whose type
            // group differs raises SFieldTypeMismatch.
            if (Def == nullptr) DatabaseErrorFmt(SFieldNotFound, {Field->DisplayName()}, this);
            if (TypeGroup(Def->DataType()) != TypeGroup(Field->DataType()))
                DatabaseErrorFmt(SFieldTypeMismatch,
                                 {Field->DisplayName(), FieldTypeName(Field->DataType()),
                                  FieldTypeName(Def->DataType())},
                                 this);
            // A sized field takes the column's size, so its native value fits the column's.
            if (IsSizedFieldType(Field->DataType()) && Def->Size() > 0) Field->FSize = Def->Size();
            Field->FFieldNo = Def->FieldNo();
        } else {
            // Every non-data field gets -1 and a place in the calculated area, taking one byte
            // more than its data. Sizes 4 and 8 give offsets 0 and 5 and a total of 14.
            Field->FFieldNo = -1;
            Field->FOffset = FCalcFieldsSize;
            FCalcFieldsSize += Field->DataSize() + 1;
        }
    }
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& FieldNames) const {
    std::vector<TField*> List;
    size_t Pos = 0;
    // Empty names are skipped, so "A;;B" gives A and B. An unknown name raises through
    // FieldByName.
    while (Pos < FieldNames.size()) {
        std::string Name = ExtractFieldName(FieldNames, Pos);
        if (!Name.empty()) List.push_back(FieldByName(Name));
    }
    return List;
}

Variant TDataSet::FieldValues(const std::string& FieldNames) const {
    std::vector<TField*> List = GetFieldList(FieldNames);
    // A single field gives its value directly; any other count, zero included, gives an array.
    if (List.size() == 1) return List[0]->AsVariant();
    std::vector<Variant> Values;
    for (TField* Field : List) Values.push_back(Field->AsVariant());
    return Variant::Array(std::move(Values));
}

void TDataSet::SetFieldValues(const std::string& FieldNames, const Variant& Value) {
    std::vector<TField*> List = GetFieldList(FieldNames);
    if (List.size() == 1) {
        List[0]->SetAsVariant(Value);
        return;
    }
    // Value is read from its own low bound, so an array that does not start at 0 still lines up
    // with the fields.
    for (size_t i = 0; i < List.size(); ++i)
        List[i]->SetAsVariant(Value.Item(Value.ArrayLowBound() + static_cast<int32_t>(i)));
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
    // FCalcBuffer is set even when nothing is calculated.
    FCalcBuffer = Buffer;
    if (FState == dsInternalCalc || !IsEngineCursorOpen()) return;
    // The temporary state directs field writes and withholds events from the sources. It is
    // restored on both paths.
    TDataSetState Saved = SetTempState(dsCalcFields);
    try {
        CalculateLookupFields();
        RunEvent(OnCalcFields);
    } catch (...) {
        RestoreState(Saved);
        throw;
    }
    RestoreState(Saved);
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
    // Nothing runs when no calculated or lookup field has space.
    if (FCalcFieldsSize > 0) CalculateFields(Buffer);
}

void TDataSet::CalculateLookupFields() {
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* Field = FFields[i];
        if (Field->FieldKind() != TFieldKind::fkLookup) continue;
        TDataSet* Source = Field->LookupDataSet();
        // A lookup without an open source dataset or without key fields is cleared, not looked up.
        if (Source == nullptr || !Source->Active() || Field->KeyFields().empty()) {
            Field->Clear();
            continue;
        }
        Variant Keys = FieldValues(Field->KeyFields());
        Field->SetAsVariant(
            Source->Lookup(Field->LookupKeyFields(), Keys, Field->LookupResultField()));
    }
}

bool TDataSet::GetConvertedFieldData(TField* Field, void* Buffer) {
    // The value is read in its native form into a buffer of at least 1 byte and converted into the
    // caller's buffer.
    std::vector<uint8_t> Native(static_cast<size_t>(std::max(Field->DataSize(), 1)), 0);
    bool Result = GetFieldData(Field, static_cast<void*>(Native.data()));
    if (Result) ConvertFieldData(Field, Native.data(), Buffer, false);
    return Result;
}

void TDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
    // Native data and a null buffer go straight to WriteFieldData. Anything else is converted to
    // the native form first.
    if (NativeFormat || Buffer == nullptr) {
        WriteFieldData(Field, Buffer);
        return;
    }
    std::vector<uint8_t> Native(static_cast<size_t>(std::max(Field->DataSize(), 1)), 0);
    ConvertFieldData(Field, Buffer, Native.data(), true);
    WriteFieldData(Field, static_cast<const void*>(Native.data()));
}

bool TDataSet::GetFieldData(TField* Field, std::vector<uint8_t>& Buffer) {
    Buffer.assign(static_cast<size_t>(std::max(Field->DataSize(), 1)), 0);
    return GetFieldData(Field, static_cast<void*>(Buffer.data()));
}

void TDataSet::WriteFieldData(TField* Field, const std::vector<uint8_t>& Buffer) {
    WriteFieldData(Field, Buffer.empty() ? nullptr : static_cast<const void*>(Buffer.data()));
}

void TDataSet::ConvertFieldData(TField* Field, const void* Source, void* Dest, bool ToNative) {
    switch (Field->DataType()) {
        case TFieldType::ftDate: {
            if (ToNative) {
                double Value;
                std::memcpy(&Value, Source, sizeof Value);
                // A date is stored natively as a 32-bit day count shifted by DateDelta.
                int32_t Days = static_cast<int32_t>(std::trunc(Value)) + DateDelta;
                std::memcpy(Dest, &Days, sizeof Days);
            } else {
                int32_t Days;
                std::memcpy(&Days, Source, sizeof Days);
                double Value = static_cast<double>(Days) - DateDelta;
                std::memcpy(Dest, &Value, sizeof Value);
            }
            return;
        }
        case TFieldType::ftTime: {
            if (ToNative) {
                double Value;
                std::memcpy(&Value, Source, sizeof Value);
                int32_t MSecs = static_cast<int32_t>(
                    std::nearbyint(std::fabs(Value - std::trunc(Value)) * MSecsPerDay));
                std::memcpy(Dest, &MSecs, sizeof MSecs);
            } else {
                int32_t MSecs;
                std::memcpy(&MSecs, Source, sizeof MSecs);
                double Value = MSecs / MSecsPerDay;
                std::memcpy(Dest, &Value, sizeof Value);
            }
            return;
        }
        case TFieldType::ftDateTime: {
            if (ToNative) {
                double Value;
                std::memcpy(&Value, Source, sizeof Value);
                // A date-time is stored natively as a double count of milliseconds: days shifted
                // by DateDelta, plus the rounded time of day.
                double Days = std::trunc(Value) + DateDelta;
                double MSecs = Days * MSecsPerDay +
                               std::nearbyint(std::fabs(Value - std::trunc(Value)) * MSecsPerDay);
                std::memcpy(Dest, &MSecs, sizeof MSecs);
            } else {
                double MSecs;
                std::memcpy(&MSecs, Source, sizeof MSecs);
                // floor, not trunc, keeps the remaining time from being negative; ComposeDateTime
                // then builds the accessor value.
                double Days = std::floor(MSecs / MSecsPerDay);
                double Time = (MSecs - Days * MSecsPerDay) / MSecsPerDay;
                double Value = ComposeDateTime(Days - DateDelta, Time);
                std::memcpy(Dest, &Value, sizeof Value);
            }
            return;
        }
        default:
            // Every other type is copied byte for byte, DataSize bytes, or none when the size is
            // negative.
            std::memcpy(Dest, Source, static_cast<size_t>(std::max(Field->DataSize(), 0)));
            return;
    }
}

void TDataSet::ConvertFieldData(TField* Field, const std::vector<uint8_t>& Source,
                                std::vector<uint8_t>& Dest, bool ToNative) {
    size_t Native = static_cast<size_t>(std::max(Field->DataSize(), 1));
    size_t Other = ConvertedSize(Field);
    // A source shorter than its side's size raises SFieldAccessError. The destination is then
    // sized for the other side.
    if (Source.size() < (ToNative ? Other : Native))
        DatabaseErrorFmt(SFieldAccessError, {Field->DisplayName(), "Bytes"});
    Dest.assign(ToNative ? Native : Other, 0);
    ConvertFieldData(Field, static_cast<const void*>(Source.data()),
                     static_cast<void*>(Dest.data()), ToNative);
}

// The base dataset has no BLOB streams to give.
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

// ---- Controls, links and events ----

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
    switch (Event) {
        case TDataEvent::deFieldChange: {
            // For this event Info carries the TField pointer.
            TField* Field = reinterpret_cast<TField*>(Info);
            if (Field->FieldKind() == TFieldKind::fkData ||
                Field->FieldKind() == TFieldKind::fkInternalCalc)
                FModified = true;
            // While a key is being set, neither calculated fields nor the field's Change run.
            if (FState != dsSetKey) {
                if (FCalcFieldsSize > 0 && FAutoCalcFields &&
                    Field->FieldKind() == TFieldKind::fkData)
                    CalculateFields(ActiveBuffer());
                Field->Change();
            }
            break;
        }
        case TDataEvent::dePropertyChange:
            FFieldDefs->SetUpdated(false);
            break;
        default:
            break;
    }
    // While controls are disabled the event is withheld. A close or a layout change upgrades the
    // event EnableControls will send later to deLayoutChange.
    if (FDisableCount == 0) {
        NotifyDataSources(Event, Info);
    } else if ((Event == TDataEvent::deUpdateState && FState == dsInactive) ||
               Event == TDataEvent::deLayoutChange) {
        FEnableEvent = TDataEvent::deLayoutChange;
    }
}

void TDataSet::NotifyDataSources(TDataEvent Event, intptr_t Info) {
    if (FDataSources.empty()) return;
    // A source may leave (or others come) while one is told: each is told while it stays.
    std::vector<TDataSource*> Sources = FDataSources;
    // The loop walks a copy; the find skips any source that left during an earlier call.
    for (TDataSource* Source : Sources)
        if (std::find(FDataSources.begin(), FDataSources.end(), Source) != FDataSources.end())
            Source->DataEvent(Event, Info);
}

void TDataSet::DisableControls() {
    // Only the outermost call records the state and the default event to send once controls are
    // enabled again.
    if (FDisableCount == 0) {
        FDisableState = FState;
        FEnableEvent = TDataEvent::deDataSetChange;
    }
    ++FDisableCount;
}

void TDataSet::EnableControls() {
    // An unbalanced call is ignored. The last matching call reports a state change, then the
    // pending event, but only if the dataset was open both then and now.
    if (FDisableCount == 0) return;
    --FDisableCount;
    if (FDisableCount != 0) return;
    if (FDisableState != FState) DataEvent(TDataEvent::deUpdateState, 0);
    if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

bool TDataSet::IsLinkedTo(const TDataSource* ADataSource) {
    const TDataSource* Source = ADataSource;
    // Follows the master chain from ADataSource. It is true when the chain reaches this dataset,
    // and also when it is still going after MaxLinkDepth steps, so an endless chain counts as
    // linked.
    for (int Depth = 0; Source != nullptr && Depth < MaxLinkDepth; ++Depth) {
        TDataSet* Master = Source->DataSet();
        if (Master == nullptr) return false;
        if (Master == this) return true;
        Source = Master->GetDataSource();
    }
    return Source != nullptr;
}

void TDataSet::AddDataSource(TDataSource* ADataSource) {
    FDataSources.push_back(ADataSource);
    // The new source's links may ask for more buffers.
    if (!IsDestroying()) UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* ADataSource) {
    auto Found = std::find(FDataSources.begin(), FDataSources.end(), ADataSource);
    // An unknown source is ignored; the buffer count is worked out again either way.
    if (Found != FDataSources.end()) FDataSources.erase(Found);
    if (!IsDestroying()) UpdateBufferCount();
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                   std::vector<TField*>& DetailFields) {
    // The base dataset has no detail link fields, so both lists come back empty.
    MasterFields.clear();
    DetailFields.clear();
}

// ---- Filters and searches ----

void TDataSet::SetFiltered(bool Value) { FFiltered = Value; }
void TDataSet::SetFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }
void TDataSet::SetFilterText(const std::string& Value) { FFilterText = Value; }
void TDataSet::SetOnFilterRecord(TFilterRecordEvent Value) { FOnFilterRecord = std::move(Value); }
// In the base dataset searches find nothing, and Lookup gives Null.
bool TDataSet::FindRecord(bool, bool) { return false; }
bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) { return false; }
Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
    return Variant::Null();
}

// ---- Provider operations ----

int32_t TDataSet::ProviderExecuteStatement(const std::string&, TParams*) { return 0; }

int32_t TDataSet::ProviderExecuteStatementWithResult(const std::string&, TParams*,
                                                     TDataSet*& ResultSet) {
    // No statement runs in the base dataset, so no result set is made.
    ResultSet = nullptr;
    return 0;
}

// The base dataset does nothing for the remaining provider calls and gives back empty or null
// results.
void TDataSet::ProviderEndTransaction(bool) {}
void TDataSet::ProviderAttributes(TStrings&) {}
Exception* TDataSet::ProviderUpdateException(Exception&, Exception*) { return nullptr; }
bool TDataSet::ProviderUpdateRecord(TUpdateKind, TDataSet*) { return false; }
std::string TDataSet::ProviderKeyFields() { return ""; }
