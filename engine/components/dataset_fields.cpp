// The dataset component's field side: reading and writing field values in record buffers,
// dates and times between the dataset layer's native forms and the engine's, BLOB streams,
// engine values for the query engine, and the field-value copy between two fields.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/components/dataset.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/record_buffer.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/typed_value.h"
#include "platform/db/db_dates.h"
#include "platform/db/db_errors.h"
#include "platform/db/fields.h"

namespace {

bool IsNativeDateTimeType(TFieldType DataType) {
    return DataType == TFieldType::ftDate || DataType == TFieldType::ftTime ||
           DataType == TFieldType::ftDateTime;
}

bool IsCalculatedKind(const TField* Field) {
    return Field->FieldKind() == TFieldKind::fkCalculated ||
           Field->FieldKind() == TFieldKind::fkLookup;
}

template <class T>
T Load(const void* Source) {
    T Value;
    std::memcpy(&Value, Source, sizeof Value);
    return Value;
}

template <class T>
void Store(void* Dest, T Value) {
    std::memcpy(Dest, &Value, sizeof Value);
}

// The largest native or engine date-time image: the engine's date-time record.
constexpr size_t DateTimeImageSize = 8;

}  // namespace

// ---- Field data ----------------------------------------------------------------------------

namespace {

// The dataset layer keeps a bytes field in Size (bytes) or Size + 2 (var bytes) bytes, the
// engine in its own memory size: the copy between them goes through a buffer of the larger
// size, so neither side is read or written past its end.
class TFieldDataStage {
public:
    // The stage is active only for a bytes or var bytes field whose 1-based FieldNo maps into the
    // cursor's visible definitions; otherwise it stays inactive and callers pass their buffer
    // straight to the cursor. For example, a field DataSize of 10 and an engine memory size of 12
    // give a 12-byte staging buffer.
    TFieldDataStage(TSKNCursor& Cursor, TField* Field) {
        if (Field->DataType() != TFieldType::ftBytes && Field->DataType() != TFieldType::ftVarBytes)
            return;
        const TSKNFieldDefs* Visible = Cursor.VisibleFieldDefs();
        const int32_t FieldNo = Field->FieldNo() - 1;
        // TField numbers are 1-based and the cursor's are 0-based, so the index is FieldNo() - 1;
        // an out-of-range index leaves the stage inactive.
        if (Visible == nullptr || FieldNo < 0 || FieldNo >= Visible->GetCount()) return;
        // Negative sizes from either side are clamped to 0 before the larger of the two is taken.
        FFieldSize = static_cast<size_t>(std::max(Field->DataSize(), 0));
        const size_t EngineSize =
            static_cast<size_t>(std::max(Visible->GetFieldDef(FieldNo)->MemoryDataSize(), 0));
        // The buffer is zero-filled, so the engine bytes past the FFieldSize that Take copies in
        // are defined when the cursor stores them.
        FBytes.assign(std::max(FFieldSize, EngineSize), 0);
        FActive = true;
    }
    bool Active() const { return FActive; }
    uint8_t* Bytes() { return FBytes.data(); }
    // Take and Give copy exactly FFieldSize bytes, so the caller's buffer is only ever read or
    // written up to the dataset field's own size.
    void Take(const void* Buffer) { std::memcpy(FBytes.data(), Buffer, FFieldSize); }
    void Give(void* Buffer) const { std::memcpy(Buffer, FBytes.data(), FFieldSize); }

private:
    bool FActive = false;
    size_t FFieldSize = 0;
    std::vector<uint8_t> FBytes;
};

}  // namespace

// Builds a table indexed by visible field number; an entry stays default-constructed when its
// physical number is out of range or the definition does not fit the record.
void TSKNDataSet::MakeDirectFieldReads(const TSKNCursor& Cursor, uint64_t Stamp) {
    // Each visible field whose physical field lies inside the record as its type wants is
    // read straight from the record; the others go the general way, which raises.
    FDirectReads.clear();
    // The stamp is cleared before the rebuild and written only after every entry is filled, so a
    // partly built table never carries a nonzero stamp.
    FDirectReadsStamp = 0;
    const TSKNFieldDefs* Visible = Cursor.VisibleFieldDefs();
    const TSKNFieldDefs* Physical = Cursor.FieldDefs();
    // A zero stamp, or a cursor with no definitions, leaves the table empty and the stamp at 0.
    if (Stamp == 0 || Visible == nullptr || Physical == nullptr) return;
    FDirectReads.resize(static_cast<size_t>(Visible->GetCount()));
    for (int32_t i = 0; i < Visible->GetCount(); ++i) {
        // FieldNoReference maps the visible definition to its physical field number.
        const int32_t PhysicalNo = Visible->GetFieldDef(i)->FieldNoReference();
        if (PhysicalNo < 0 || PhysicalNo >= Physical->GetCount()) continue;
        const TSKNFieldDef* Def = Physical->GetFieldDef(PhysicalNo);
        if (!FieldDefFitsRecord(*Def, *Physical)) continue;
        FDirectReads[static_cast<size_t>(i)] = {PhysicalNo, Def};
    }
    FDirectReadsStamp = Stamp;
}

// Returns false when the dataset is inactive, there is no active record, or the value is null. A
// null Buffer asks only whether a value is present. Calculated and lookup fields are answered from
// the calculated area before the cursor is needed.
bool TSKNDataSet::GetFieldData(TField* Field, void* Buffer) {
    if (!Active()) return false;
    TRecordBuffer Record = GetActiveRecordBuffer();
    if (Record == nullptr) return false;
    if (IsCalculatedKind(Field)) return GetCalculatedFieldData(Field, Buffer);
    TSKNCursor& Cursor = RequireHandle(ecDataSetGetFieldDataCursorMissing);
    // A field read in the form the cursor holds it (not bytes, nor a date or time to turn
    // into the native form) comes straight from the record, as the cursor would give it.
    const TFieldType DataType = Field->DataType();
    // The shortcut is refused for bytes fields, which need the staging buffer, and for native
    // date-time fields when a Buffer is given, since those must be converted. With a null Buffer a
    // date field may still take it, as only nullness is asked.
    if (DataType != TFieldType::ftBytes && DataType != TFieldType::ftVarBytes &&
        (Buffer == nullptr || !IsNativeDateTimeType(DataType)) &&
        KeptOpenShortcuts.load(std::memory_order_relaxed))
        if (const TDirectFieldRead* Read =
                DirectFieldRead(Cursor, Cursor.DefinitionsStamp(), Field->FieldNo() - 1)) {
            // Nullness is tested on the physical field number the table recorded, not on the
            // visible one.
            if (IsFieldNull(Read->PhysicalNo, Record)) return false;
            if (Buffer != nullptr) CopyFieldValueOut(*Read->Def, Buffer, Record);
            return true;
        }
    TFieldDataStage Stage(Cursor, Field);
    // With a null Buffer the stage is skipped and the cursor is asked directly, as no bytes need
    // copying.
    if (Buffer != nullptr && Stage.Active()) {
        if (!Cursor.GetFieldData(Field->FieldNo() - 1, Stage.Bytes(), Record)) return false;
        Stage.Give(Buffer);
        return true;
    }
    // For date-time types the cursor writes the engine image into Buffer, and the conversion below
    // then overwrites it in place with the native form.
    if (!Cursor.GetFieldData(Field->FieldNo() - 1, Buffer, Record)) return false;
    if (Buffer != nullptr && IsNativeDateTimeType(Field->DataType()))
        EngineToNativeDateTime(Field, Buffer);
    return true;
}

// The engine image in Buffer is first read into a double date-time, and Buffer is then
// overwritten. A date keeps the whole days offset by SKNDateDelta, a time keeps the fraction of
// the day as rounded milliseconds, and a date-time keeps a double of milliseconds. For example,
// 10.5 gives a date of 10 + SKNDateDelta.
void TSKNDataSet::EngineToNativeDateTime(TField* Field, void* Buffer) {
    double Value = 0;
    // Value must be taken out of Buffer here, before any Store below writes over the same bytes.
    ConvertDateTimeValue(Field, Buffer, false, &Value);
    switch (Field->DataType()) {
        case TFieldType::ftDate:
            // std::trunc rounds toward zero, so -1.5 becomes -1, not -2.
            Store(Buffer, static_cast<int32_t>(std::trunc(Value)) + SKNDateDelta);
            break;
        case TFieldType::ftTime:
            Store(Buffer, static_cast<int32_t>(
                              std::nearbyint((Value - std::trunc(Value)) * SKNMSecsPerDay)));
            break;
        default:
            // GetFieldData reaches this branch only for ftDateTime.
            Store(Buffer, (Value + SKNDateDelta) * SKNMSecsPerDay);
            break;
    }
}

// This is the inverse of EngineToNativeDateTime. The native integer or double is turned back into
// a double date-time, which ConvertDateTimeValue then encodes as the engine image in Dest. For
// example, a stored date of 10 + SKNDateDelta gives 10.0.
void TSKNDataSet::NativeToEngineDateTime(TField* Field, const void* Buffer, void* Dest) {
    double Value = 0;
    switch (Field->DataType()) {
        case TFieldType::ftDate:
            Value = static_cast<double>(Load<int32_t>(Buffer)) - SKNDateDelta;
            break;
        case TFieldType::ftTime:
            Value = Load<int32_t>(Buffer) / static_cast<double>(SKNMSecsPerDay);
            break;
        default:
            Value = Load<double>(Buffer) / SKNMSecsPerDay - SKNDateDelta;
            break;
    }
    ConvertDateTimeValue(Field, &Value, true, Dest);
}

void TSKNDataSet::WriteFieldData(TField* Field, const void* Buffer) {
    // Writes are accepted only in the editing, key, calculation, filter and new-value states
    // listed; any other state raises the not-editing error.
    const TDataSetState Current = State();
    switch (Current) {
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsSetKey:
        case TDataSetState::dsCalcFields:
        case TDataSetState::dsFilter:
        case TDataSetState::dsNewValue:
        case TDataSetState::dsInternalCalc:
            break;
        default:
            throw ESKNException(ecDataSetFieldWriteNotEditing, DBMessages::SNotEditing);
    }
    // In the set-key state, a field with a negative FieldNo is refused. When the current index has
    // fields, any field outside that index is refused too. With FIndexFieldCount at 0, every data
    // field is accepted.
    if (Current == TDataSetState::dsSetKey &&
        (Field->FieldNo() < 0 || (FIndexFieldCount > 0 && !IsIndexField(Field))))
        throw ESKNException(ecDataSetKeyFieldNotInIndex, "Field %s is not in the current index",
                            {Field->DisplayName()});
    if (IsCalculatedKind(Field)) {
        WriteCalculatedFieldData(Field, Buffer);
    } else {
        TSKNCursor& Cursor = RequireHandle(ecDataSetWriteFieldDataCursorMissing);
        // Validation sees the caller's native value, before any conversion to the engine form.
        Field->Validate(Buffer);
        // A zeroed stack buffer receives the engine date-time image; unused trailing bytes stay
        // zero.
        uint8_t Engine[DateTimeImageSize] = {};
        const void* Data = Buffer;
        TFieldDataStage Stage(Cursor, Field);
        // The date-time conversion is tested first. The stage is built for every field but is
        // active only for bytes types, so the two branches never both apply.
        if (Buffer != nullptr && IsNativeDateTimeType(Field->DataType())) {
            NativeToEngineDateTime(Field, Buffer, Engine);
            Data = Engine;
        } else if (Buffer != nullptr && Stage.Active()) {
            Stage.Take(Buffer);
            Data = Stage.Bytes();
        }
        // A null Buffer reaches the cursor as null, unchanged.
        Cursor.SetFieldData(Field->FieldNo() - 1, Data, GetActiveRecordBuffer());
    }
    // No deFieldChange event is raised in the calc-fields, filter or new-value states.
    if (Current != TDataSetState::dsCalcFields && Current != TDataSetState::dsFilter &&
        Current != TDataSetState::dsNewValue)
        DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
}

bool TSKNDataSet::GetCalculatedFieldData(TField* Field, void* Buffer) {
    // Each calculated slot starts at the cursor's calculated-fields offset plus the field's
    // offset. It holds one flag byte (0 meaning null) followed by DataSize bytes of value.
    const uint8_t* Slot =
        GetActiveRecordBuffer() +
        RequireHandle(ecDataSetGetFieldDataCursorMissing).CalculatedFieldsOffset() +
        Field->Offset();
    if (Slot[0] == 0) return false;
    if (Buffer != nullptr)
        std::memcpy(Buffer, Slot + 1, static_cast<size_t>(std::max(Field->DataSize(), 0)));
    return true;
}

void TSKNDataSet::WriteCalculatedFieldData(TField* Field, const void* Buffer) {
    TRecordBuffer Record = GetActiveRecordBuffer();
    if (Record == nullptr)
        throw ESKNException(ecDataSetClearCalculatedBufferMissing, SKNNilPointerMessage);
    uint8_t* Slot = Record +
                    RequireHandle(ecDataSetWriteFieldDataCursorMissing).CalculatedFieldsOffset() +
                    Field->Offset();
    // Writing null only clears the flag; the old value bytes stay but are no longer read back.
    Slot[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr)
        std::memcpy(Slot + 1, Buffer, static_cast<size_t>(std::max(Field->DataSize(), 0)));
}

// ---- Conversions ---------------------------------------------------------------------------

void TSKNDataSet::ConvertDateTimeValue(TField* Field, const void* Source, bool ToEngine,
                                       void* Dest) {
    // ToEngine true turns a double date-time (a TSQLTimeStamp for timestamps) into the engine
    // form. False does the reverse. Dates and times use 32-bit integers, while date-times and
    // timestamps use the encoded engine date-time record. Any other type leaves Dest unwritten.
    switch (Field->DataType()) {
        case TFieldType::ftDate:
            if (ToEngine)
                Store(Dest, DateTimeToSKNDate(Load<double>(Source)));
            else
                Store(Dest, SKNDateToDateTime(Load<int32_t>(Source)));
            break;
        case TFieldType::ftTime:
            if (ToEngine)
                Store(Dest, DateTimeToSKNTime(Load<double>(Source)));
            else
                Store(Dest, SKNTimeToDateTime(Load<int32_t>(Source)));
            break;
        case TFieldType::ftDateTime:
            if (ToEngine)
                EncodeSKNDateTime(Dest, DateTimeToSKNDateTime(Load<double>(Source)));
            else
                Store(Dest, SKNDateTimeToDateTime(DecodeSKNDateTime(Source)));
            break;
        case TFieldType::ftTimeStamp:
            if (ToEngine) {
                // A timestamp passes through a double date-time on its way to and from the engine
                // record.
                EncodeSKNDateTime(Dest, DateTimeToSKNDateTime(
                                            SQLTimeStampToDateTime(Load<TSQLTimeStamp>(Source))));
            } else {
                Store(Dest,
                      DateTimeToSQLTimeStamp(SKNDateTimeToDateTime(DecodeSKNDateTime(Source))));
            }
            break;
        default:
            break;
    }
}

void TSKNDataSet::ConvertFieldData(TField* Field, const void* Source, void* Dest, bool ToNative) {
    // Date, time and timestamp fields go through ConvertDateTimeValue with the flag passed
    // unchanged. Every other type, ftDateTime included, uses the base dataset conversion.
    switch (Field->DataType()) {
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftTimeStamp:
            ConvertDateTimeValue(Field, Source, ToNative, Dest);
            break;
        default:
            TDataSet::ConvertFieldData(Field, Source, Dest, ToNative);
            break;
    }
}

// ---- BLOBs ---------------------------------------------------------------------------------

std::unique_ptr<TStream> TSKNDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    // Read streams are always allowed; write and read-write streams are refused on a read-only
    // dataset.
    if (Mode != TBlobStreamMode::bmRead && FReadOnly)
        throw ESKNException(ecDataSetCreateBlobStreamReadOnly, "Dataset is in read only mode");
    auto* Blob = dynamic_cast<TBlobField*>(Field);
    // A field that is not a TBlobField is reported as a field access error naming the BLOB type.
    if (Blob == nullptr)
        DatabaseErrorFmt(DBMessages::SFieldAccessError, {Field->DisplayName(), "BLOB"});
    auto Stream = std::make_unique<TSKNBLOBStream>(*Blob, Mode, *this);
    // The record went away under the dataset: show what is there now, once.
    if (Stream->BLOBStream() == nullptr && !FIsRefreshing) {
        FIsRefreshing = true;
        try {
            Refresh();
        } catch (...) {
            FIsRefreshing = false;
            throw;
        }
        FIsRefreshing = false;
    }
    return Stream;
}

// Write modes need the edit or insert state. The cursor's current record buffer is saved and
// restored on every exit path, and its position as well when there is an active record. The result
// is nullptr when the stream the cursor made is not a local BLOB stream.
TSKNLocalBLOBStream* TSKNDataSet::CreateCursorBlobStream(TField* Field, TBlobStreamMode Mode) {
    TSKNCursor& Cursor = RequireHandle(ecDataSetBlobCursorMissing);
    const TDataSetState Current = State();
    const bool Editing = Current == TDataSetState::dsEdit || Current == TDataSetState::dsInsert;
    if (Mode != TBlobStreamMode::bmRead && !Editing)
        throw ESKNException(ecDataSetCursorBlobStreamNotEditing, DBMessages::SNotEditing);
    // bmRead and any mode not named below map to bomRead.
    TSKNBLOBOpenMode OpenMode = bomRead;
    if (Mode == TBlobStreamMode::bmWrite) OpenMode = bomWrite;
    if (Mode == TBlobStreamMode::bmReadWrite) OpenMode = bomReadWrite;
    const int32_t FieldNo = Field->FieldNo() - 1;
    uint8_t* SavedBuffer = Cursor.CurrentRecordBuffer();
    TRecordBuffer Record = GetActiveRecordBuffer();
    TSKNStream* Stream = nullptr;
    try {
        if (Record != nullptr) {
            void* Position = Cursor.SavePosition();
            try {
                // The cursor is moved to the record whose identifier the active buffer holds, so
                // the stream opens on that record's BLOB.
                Cursor.CurrentRecordID = TSKNPageItemID::Decode(IdentifierOf(Record));
                Cursor.SetCurrentRecordBuffer(Record);
                Stream = Cursor.InternalCreateBlobStream(
                    Current == TDataSetState::dsInsert, Current == TDataSetState::dsEdit, FieldNo,
                    OpenMode, Current == TDataSetState::dsBrowse);
            } catch (...) {
                Cursor.RestorePosition(Position);
                Cursor.FreePosition(Position);
                throw;
            }
            Cursor.RestorePosition(Position);
            Cursor.FreePosition(Position);
        } else {
            // With no active record the stream is opened as for an insert, with no edit or browse.
            Stream = Cursor.InternalCreateBlobStream(true, false, FieldNo, OpenMode, false);
        }
    } catch (...) {
        Cursor.SetCurrentRecordBuffer(SavedBuffer);
        throw;
    }
    Cursor.SetCurrentRecordBuffer(SavedBuffer);
    return dynamic_cast<TSKNLocalBLOBStream*>(Stream);
}

// The cursor is pointed at the active record only for the close, and its previous buffer is put
// back even when the close raises.
void TSKNDataSet::CloseBlob(TField* Field) {
    TSKNCursor& Cursor = RequireHandle(ecDataSetBlobCursorMissing);
    uint8_t* SavedBuffer = Cursor.CurrentRecordBuffer();
    Cursor.SetCurrentRecordBuffer(GetActiveRecordBuffer());
    try {
        Cursor.InternalCloseBLOB(Field->FieldNo() - 1);
    } catch (...) {
        Cursor.SetCurrentRecordBuffer(SavedBuffer);
        throw;
    }
    Cursor.SetCurrentRecordBuffer(SavedBuffer);
}

void TSKNDataSet::BlobFieldChanged(TField* Field) {
    DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
}

// ---- Engine values -------------------------------------------------------------------------

TField* TSKNDataSet::FieldOfCursorField(int32_t FieldNo, bool DirectAccess) const {
    // With DirectAccess, FieldNo is a physical number, and the first visible definition referring
    // to it gives the visible number. Otherwise FieldNo is already visible. For example, physical
    // 3 referenced by visible 1 yields FieldByNumber(2). If no field is found, an error naming
    // FieldNo is raised.
    int32_t VisibleNo = FieldNo;
    if (DirectAccess) {
        VisibleNo = -1;
        const TSKNFieldDefs& Visible = *FHandle->VisibleFieldDefs();
        for (int32_t i = 0; i < Visible.GetCount() && VisibleNo < 0; ++i)
            if (Visible.GetFieldDef(i)->FieldNoReference() == FieldNo) VisibleNo = i;
    }
    TField* Field = VisibleNo >= 0 ? Fields().FieldByNumber(VisibleNo + 1) : nullptr;
    if (Field == nullptr)
        throw ESKNException(ecDataSetFieldOfCursorFieldMissing, "Field #%d not found", {FieldNo});
    return Field;
}

namespace {

// The definition of a cursor field, or nullptr for a number outside the list (the cursor's
// own access raises for those).
const TSKNFieldDef* CursorFieldDef(const TSKNCursor& Cursor, int32_t FieldNo, bool DirectAccess) {
    // Under visible access the definition is resolved to its physical one, so the BLOB test reads
    // the stored field's base type. If the reference is out of range, the visible definition is
    // kept.
    const TSKNFieldDefs* Defs = DirectAccess ? Cursor.FieldDefs() : Cursor.VisibleFieldDefs();
    if (Defs == nullptr || FieldNo < 0 || FieldNo >= Defs->GetCount()) return nullptr;
    const TSKNFieldDef* Def = Defs->GetFieldDef(FieldNo);
    if (!DirectAccess && Cursor.FieldDefs() != nullptr) {
        const int32_t PhysicalNo = Def->FieldNoReference();
        if (PhysicalNo >= 0 && PhysicalNo < Cursor.FieldDefs()->GetCount())
            Def = Cursor.FieldDefs()->GetFieldDef(PhysicalNo);
    }
    return Def;
}

}  // namespace

void TSKNDataSet::GetFieldValue(TSKNVariant& Value, int32_t FieldNo, bool DirectAccess) {
    TSKNCursor& Cursor = RequireHandle(ecDataSetGetFieldValueCursorMissing);
    uint8_t* Record = GetActiveRecordBuffer();
    // The cursor reads from the dataset's active record, which may differ from the cursor's own
    // current buffer.
    Cursor.SetCurrentRecordBuffer(Record);
    // A physical field that is not a BLOB is read from the buffer at once: the number is in
    // range and there is a buffer, so the cursor's own read would raise nothing before it.
    const TSKNFieldDefs* Physical = Cursor.FieldDefs();
    // FGeneralFieldReads turns the fast path off and sends every read through the cursor's general
    // read.
    if (DirectAccess && Record != nullptr && Physical != nullptr && !FGeneralFieldReads &&
        FieldNo >= 0 && FieldNo < Physical->GetCount()) {
        const TSKNFieldDef& Field = *Physical->GetFieldDef(FieldNo);
        if (!IsBlobBaseFieldType(Field.BaseFieldType())) {
            TSKNCursor::ReadFieldValue(Value, FieldNo, Field, Record);
            return;
        }
    }
    const TSKNFieldDef* Def = CursorFieldDef(Cursor, FieldNo, DirectAccess);
    if (Def == nullptr || !IsBlobBaseFieldType(Def->BaseFieldType())) {
        Cursor.GetFieldValue(Value, FieldNo, DirectAccess);
        return;
    }
    // The value is set to null of the BLOB's type first, so a BLOB of size 0 is returned as null.
    Value.SetNull(Def->BaseFieldType());
    auto* Field = static_cast<TBlobField*>(FieldOfCursorField(FieldNo, DirectAccess));
    TSKNBLOBStream Stream(*Field, TBlobStreamMode::bmRead, *this);
    const int64_t Size = Stream.Size();
    if (Size <= 0) return;
    // The stream size must fit an int32, as ReadBuffer and SetData take 32-bit sizes; larger BLOBs
    // raise with the size in the message.
    if (Size > std::numeric_limits<int32_t>::max())
        throw ESKNException(ecDataSetBlobValueTooLarge, "BLOB value too large: %d bytes", {Size});
    std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
    Stream.SetPosition(0);
    Stream.ReadBuffer(Bytes.data(), static_cast<int32_t>(Size));
    Value.SetData(Bytes.data(), static_cast<int32_t>(Size), Def->BaseFieldType(), true);
}

void TSKNDataSet::SetFieldValue(TSKNVariant& Value, int32_t FieldNo, bool DirectAccess) {
    TSKNCursor& Cursor = RequireHandle(ecDataSetSetFieldValueCursorMissing);
    Cursor.SetCurrentRecordBuffer(GetActiveRecordBuffer());
    const TSKNFieldDef* Def = CursorFieldDef(Cursor, FieldNo, DirectAccess);
    // Non-BLOB fields, unknown field numbers and null values are all left to the cursor's own
    // write.
    if (Def == nullptr || !IsBlobBaseFieldType(Def->BaseFieldType()) || Value.IsNull()) {
        Cursor.SetFieldValue(Value, FieldNo, DirectAccess);
        return;
    }
    auto* Field = static_cast<TBlobField*>(FieldOfCursorField(FieldNo, DirectAccess));
    TSKNBLOBStream Stream(*Field, TBlobStreamMode::bmWrite, *this);
    // An empty value opens the write stream but writes no bytes.
    if (Value.DataSize() > 0) Stream.WriteBuffer(Value.pData(), Value.DataSize());
}

void TSKNDataSet::CopyFieldValue(int32_t SrcFieldNo, bool UseDirectFieldAccess, int32_t DestFieldNo,
                                 TSKNDataSet* DestDataset) {
    TSKNCursor& Cursor = RequireHandle(ecDataSetCopyFieldValueCursorMissing);
    // A null destination raises before either cursor's buffer is changed.
    if (DestDataset == nullptr)
        throw ESKNException(ecDataSetCopyFieldValueDestMissing, SKNNilPointerMessage);
    TSKNCursor& DestCursor = DestDataset->RequireHandle(ecDataSetCopyFieldValueDestCursorMissing);
    // Both cursors are pointed at their datasets' active records before the cursor-level copy.
    Cursor.SetCurrentRecordBuffer(GetActiveRecordBuffer());
    DestCursor.SetCurrentRecordBuffer(DestDataset->GetActiveRecordBuffer());
    Cursor.CopyFieldValue(SrcFieldNo, UseDirectFieldAccess, DestFieldNo, &DestCursor);
}

// ---- The field-value copy ------------------------------------------------------------------

namespace {

// The bytes of a BLOB field's value.
std::vector<uint8_t> ReadBlob(TField* Field) { return Field->AsBytes(); }

// The stream comes from the field's own dataset. A null stream is reported as a read-only field,
// and sizes above the int32 maximum raise before anything is written.
void WriteBlob(TField* Field, const void* Data, size_t Size) {
    std::unique_ptr<TStream> Stream =
        Field->DataSet()->CreateBlobStream(Field, TBlobStreamMode::bmWrite);
    if (!Stream) DatabaseErrorFmt(DBMessages::SFieldReadOnly, {Field->DisplayName()});
    if (Size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw ESKNException(ecDataSetBlobValueTooLarge, "BLOB value too large: %d bytes",
                            {static_cast<int64_t>(Size)});
    if (Size > 0) Stream->WriteBuffer(Data, static_cast<int32_t>(Size));
}

// A picture stored with the platform's 8-byte header: count 1, type 0x0100, then the size of
// what follows.
bool HasPictureHeader(const std::vector<uint8_t>& Bytes) {
    if (Bytes.size() < 8) return false;
    // Each 16-bit word is built little-endian from single bytes, so the test does not depend on
    // the host's byte order.
    const auto Word = [&](size_t At) { return Bytes[At] | (Bytes[At + 1] << 8); };
    const uint32_t Size = static_cast<uint32_t>(Word(4)) | (static_cast<uint32_t>(Word(6)) << 16);
    // For example, 108 bytes whose size field holds 100 pass, while 107 bytes with the same header
    // fail.
    return Word(0) == 1 && Word(2) == 0x0100 && Size == Bytes.size() - 8;
}

bool IsBlobField(const TField* Field) { return IsBlobFieldType(Field->DataType()); }

}  // namespace

// The cases are tried in order, the source type first, so a source matching an earlier case never
// reaches a later one.
void AssignFieldValue(TField* Source, TField* Dest) {
    const TFieldType SourceType = Source->DataType();
    if (SourceType == TFieldType::ftVarBytes) {
        Variant Value = Source->AsVariant();
        // The destination is written only when its value differs, so an equal value causes no
        // write.
        if (!(Dest->AsVariant() == Value)) Dest->SetAsVariant(Value);
        return;
    }
    // A null large-int source clears the destination. A large-int destination gets the full 64-bit
    // value, and any other destination type gets a plain Assign.
    if (SourceType == TFieldType::ftLargeint) {
        if (Source->IsNull())
            Dest->Clear();
        else if (Dest->DataType() == TFieldType::ftLargeint)
            Dest->SetAsLargeInt(Source->AsLargeInt());
        else
            Dest->Assign(Source);
        return;
    }
    // A wide memo source is always copied as text, whatever the destination's type.
    if (SourceType == TFieldType::ftWideMemo) {
        Dest->SetAsString(Source->AsString());
        return;
    }
    if (IsBlobField(Source) && IsBlobField(Dest)) {
        // A wide memo destination takes the source as text. Other BLOB pairs copy raw bytes with
        // the picture header dropped; for example, 108 bytes with a 100-byte size field write the
        // last 100 bytes.
        if (Dest->DataType() == TFieldType::ftWideMemo) {
            Dest->SetAsString(Source->AsString());
            return;
        }
        std::vector<uint8_t> Bytes = ReadBlob(Source);
        const size_t Skip = HasPictureHeader(Bytes) ? 8 : 0;
        WriteBlob(Dest, Bytes.data() + Skip, Bytes.size() - Skip);
        return;
    }
    if (SourceType == TFieldType::ftWideString && IsBlobField(Dest)) {
        // The source's UTF-8 string is re-encoded as UTF-16, and its code units are written at two
        // bytes each.
        const std::u16string Text = Variant::FromUTF8(Source->AsString()).AsWideString();
        WriteBlob(Dest, Text.data(), Text.size() * sizeof(char16_t));
        return;
    }
    if (Dest->DataType() == TFieldType::ftWideString && IsBlobField(Source)) {
        const std::vector<uint8_t> Bytes = ReadBlob(Source);
        // The BLOB bytes are taken as UTF-16 code units, so an odd final byte is dropped. For
        // example, 5 bytes give 2 characters. An empty BLOB gives an empty string.
        std::u16string Text(Bytes.size() / 2, u'\0');
        if (!Text.empty()) std::memcpy(Text.data(), Bytes.data(), Text.size() * sizeof(char16_t));
        Dest->SetAsString(Variant(std::move(Text)).AsUTF8String());
        return;
    }
    // A non-large-int source reaches a large-int destination through AsInteger, and a null source
    // clears it.
    if (Dest->DataType() == TFieldType::ftLargeint) {
        if (Source->IsNull())
            Dest->Clear();
        else
            Dest->SetAsLargeInt(Source->AsInteger());
        return;
    }
    // Every pairing not handled above uses the field's own Assign.
    Dest->Assign(Source);
}
