// Field nodes: binding to cursors, record buffers and relational operators, and reading.

#include "engine/sql/expression_field.h"

#include <cstring>
#include <utility>

#include "engine/components/definitions.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/streams.h"

// Field nodes read one column's value for the current row, either straight from a record buffer of
// the cursor they are bound to or, without a buffer, through the relational-operator callbacks in
// AOFieldServices. Binding comes first: CanBeAssigned picks the source (this query's operator, the
// parent query's operator or the parent cursor) and records in FGetFromParent whether it is outer.
// AssignAO or AssignCursor then fill in the field number, type, size and buffer offset.
// AssignCursorBuffer may then redirect the buffer, and GetDataValue reads each row. Any callback
// left null makes lookups fail and AO reads throw.
TSKNAOFieldServices AOFieldServices;

namespace {

// Points a cursor's current record buffer elsewhere for a while.
class TCurrentBufferSwap {
public:
    // The saved buffer is restored by the destructor, so the cursor gets its own buffer back even
    // when the BLOB read throws.
    TCurrentBufferSwap(TSKNCursor& Cursor, uint8_t* Buffer)
        : FCursor(Cursor), FSaved(Cursor.CurrentRecordBuffer()) {
        FCursor.SetCurrentRecordBuffer(Buffer);
    }
    ~TCurrentBufferSwap() { FCursor.SetCurrentRecordBuffer(FSaved); }
    TCurrentBufferSwap(const TCurrentBufferSwap&) = delete;
    TCurrentBufferSwap& operator=(const TCurrentBufferSwap&) = delete;

private:
    TSKNCursor& FCursor;
    uint8_t* FSaved;
};

// Closes a field's BLOB stream (by its physical number) when the read is over.
class TBlobCloser {
public:
    TBlobCloser(TSKNCursor& Cursor, int32_t FieldNo) : FCursor(Cursor), FFieldNo(FieldNo) {}
    // A destructor that let an exception out while another one unwinds the stack would terminate
    // the program, hence the catch-all.
    ~TBlobCloser() {
        try {
            FCursor.InternalClosePhysicalBLOB(FFieldNo);
        } catch (...) {
            // Closing a stream that was only read loses nothing.
        }
    }
    TBlobCloser(const TBlobCloser&) = delete;
    TBlobCloser& operator=(const TBlobCloser&) = delete;

private:
    TSKNCursor& FCursor;
    int32_t FFieldNo;
};

}  // namespace

// With a null Cursor the node stays unbound until AssignCursor or AssignAO; Clone relies on this
// and copies the bindings itself.
TSKNExprNodeField::TSKNExprNodeField(TSKNCursor* Cursor, std::string FieldName,
                                     std::string TableName)
    : TSKNExprNode(true, false),
      FTableName(std::move(TableName)),
      FFieldName(std::move(FieldName)) {
    if (Cursor) AssignCursor(Cursor, nullptr, nullptr);
}

// The copy reads from the same cursor, operator and buffer; only the cached record place is not
// carried over.
std::unique_ptr<TSKNExprNode> TSKNExprNodeField::Clone() const {
    auto Copy = std::make_unique<TSKNExprNodeField>(nullptr, FFieldName, FTableName);
    CloneBaseInto(*Copy);
    Copy->LCursor = LCursor;
    Copy->LAO = LAO;
    Copy->LRecordBuffer = LRecordBuffer;
    Copy->FFieldNameInAO = FFieldNameInAO;
    Copy->FFieldNo = FFieldNo;
    Copy->FFieldOffsetInBuffer = FFieldOffsetInBuffer;
    Copy->FFieldType = FFieldType;
    Copy->FBaseFieldType = FBaseFieldType;
    Copy->FFieldSize = FFieldSize;
    Copy->FFieldPrecision = FFieldPrecision;
    Copy->FGetFromParent = FGetFromParent;
    Copy->FScanOnlyVisibleFieldsInAO = FScanOnlyVisibleFieldsInAO;
    return Copy;
}

// Tries FFieldName, then FFieldNameInAO. For each, it looks in the physical definitions first,
// then in the visible ones, whose match is mapped to a physical number through FieldNoReference
// and kept only if that number is in range. Returns -1 for a null cursor or no match.
int32_t TSKNExprNodeField::FindFieldInCursor(TSKNCursor* Cursor) const {
    if (!Cursor || !Cursor->FieldDefs()) return -1;
    // The names are in UTF-8, the cursor's in the code page: one beyond ASCII is looked up
    // as the engine keeps it.
    std::string Kept;
    for (const std::string* Name : {&FFieldName, &FFieldNameInAO}) {
        if (Name->empty()) continue;
        // Kept owns the converted name so the pointer stays valid for the lookups below; only the
        // local pointer is rebound, not the member.
        if (!IsAsciiName(*Name)) Name = &(Kept = EngineName(*Name));
        int32_t FieldNo = Cursor->FieldDefs()->GetDefNumberByName(*Name);
        if (FieldNo >= 0) return FieldNo;
        if (TSKNFieldDefs* Visible = Cursor->VisibleFieldDefs()) {
            int32_t VisibleNo = Visible->GetDefNumberByName(*Name);
            if (VisibleNo >= 0) {
                int32_t Reference = Visible->GetFieldDef(VisibleNo)->FieldNoReference();
                if (Reference >= 0 && Reference < Cursor->FieldDefs()->GetCount()) return Reference;
            }
        }
    }
    return -1;
}

// FieldNo must be a valid physical number of Cursor. The buffer taken is whichever is current at
// binding time.
void TSKNExprNodeField::TakeCursorField(TSKNCursor* Cursor, int32_t FieldNo) {
    const TSKNFieldDef& Def = *Cursor->FieldDefs()->GetFieldDef(FieldNo);
    LCursor = Cursor;
    FFieldNo = FieldNo;
    FFieldOffsetInBuffer = Def.MemoryOffset();
    FFieldType = Def.AdvancedFieldType();
    FBaseFieldType = Def.BaseFieldType();
    FFieldSize = Def.MemoryDataSize();
    FFieldPrecision = 0;
    LRecordBuffer = Cursor->CurrentRecordBuffer();
}

// Of several matching columns the first is taken. Hidden columns are searched too only when the
// node is not limited to visible ones and the operator is not an outer query's.
bool TSKNExprNodeField::TryAssignAO(TSKNAO* AO, bool OuterQuery) {
    if (!AO || !AOFieldServices.FieldExists) return false;
    std::vector<TSKNAOColumnInfo> Columns =
        AOFieldServices.FieldExists(*AO, FTableName, FFieldName, FScanOnlyVisibleFieldsInAO,
                                    !FScanOnlyVisibleFieldsInAO && !OuterQuery);
    if (Columns.empty()) return false;
    const TSKNAOColumnInfo& Column = Columns.front();
    FRecordPlace.reset();
    FRecordPlaceSought = false;
    LAO = AO;
    FFieldNo = Column.FieldNo;
    FFieldNameInAO = Column.FieldNameInAO;
    FFieldOffsetInBuffer = 0;
    FFieldType = Column.FieldType;
    FBaseFieldType = AdvancedToBaseFieldType(Column.FieldType);
    FFieldSize = Column.FieldSize;
    FFieldPrecision = Column.FieldPrecision;
    return true;
}

void TSKNExprNodeField::AssignCursor(TSKNCursor* Cursor, TSKNAO* ParentQueryAO,
                                     TSKNCursor* ParentCursor) {
    // A null cursor is an error even when the field would come from the parent.
    if (!Cursor) throw ESKNException(ecFieldNodeCursorMissing, "Value is Null");
    FRecordPlace.reset();
    FRecordPlaceSought = false;
    // Earlier bindings are dropped only for the parents actually passed in.
    if (ParentQueryAO) LAO = nullptr;
    if (ParentCursor) LCursor = nullptr;
    if (FGetFromParent) {
        int32_t FieldNo = FindFieldInCursor(ParentCursor);
        if (FieldNo >= 0) {
            TakeCursorField(ParentCursor, FieldNo);
            return;
        }
        if (!TryAssignAO(ParentQueryAO, true)) return;
    } else {
        LAO = nullptr;
        LCursor = nullptr;
        // The query's own cursor wins over the parent's; a null ParentCursor simply finds nothing.
        for (TSKNCursor* Candidate : {Cursor, ParentCursor}) {
            int32_t FieldNo = FindFieldInCursor(Candidate);
            if (FieldNo >= 0) {
                TakeCursorField(Candidate, FieldNo);
                break;
            }
        }
    }
    if (!LCursor && !LAO)
        throw ESKNException(ecFieldNodeFieldNotFound, "Field '%s' not found", {FFieldName});
}

// Only nodes on the matching side take the buffer. For example, a call for parent-query fields
// (true) leaves a node with FGetFromParent false untouched.
void TSKNExprNodeField::AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) {
    if (ApplyToParentQueryFields == FGetFromParent) LRecordBuffer = Buffer;
}

// The lookup runs at most once per binding, and a null result is cached as well. Only AO-bound
// nodes of their own query without a buffer ask for it.
const TSKNAORecordPlace* TSKNExprNodeField::RecordPlace() const {
    if (!FRecordPlaceSought) {
        FRecordPlaceSought = true;
        if (LAO && !LRecordBuffer && !FGetFromParent && FFieldNo >= 0 &&
            AOFieldServices.FindRecordPlace)
            FRecordPlace = AOFieldServices.FindRecordPlace(*LAO, FFieldNo);
    }
    return FRecordPlace.get();
}

// All bindings are cleared first, so a failed attempt leaves the node unbound. Order: this
// operator, the parent's operator, then the parent cursor for outer fields.
void TSKNExprNodeField::AssignAO(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) {
    FRecordPlace.reset();
    FRecordPlaceSought = false;
    LCursor = nullptr;
    LRecordBuffer = nullptr;
    LAO = nullptr;
    if (TryAssignAO(AO, false) || TryAssignAO(ParentQueryAO, true)) return;
    if (FGetFromParent && ParentCursor) {
        AssignCursor(ParentCursor, ParentQueryAO, ParentCursor);
        return;
    }
    throw ESKNException(ecFieldNodeQualifiedFieldNotFound, "Field '%s' not found",
                        {FTableName + "." + FFieldName});
}

// A source counts only if exactly one column matches; an ambiguous name falls through to the next
// candidate. FGetFromParent set here is what AssignCursor and AssignAO later follow.
bool TSKNExprNodeField::CanBeAssigned(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                                      bool ForHavingClause) {
    FGetFromParent = false;
    bool Assignable = false;
    auto ExactlyOne = [&](TSKNAO* Candidate) {
        if (!Candidate || !AOFieldServices.FieldExists) return false;
        return AOFieldServices
                   .FieldExists(*Candidate, FTableName, FFieldName, false, ForHavingClause)
                   .size() == 1;
    };
    if (ExactlyOne(AO)) {
        Assignable = true;
    } else if (ExactlyOne(ParentQueryAO)) {
        Assignable = true;
        FGetFromParent = true;
    } else if (ParentCursor && FindFieldInCursor(ParentCursor) >= 0) {
        Assignable = true;
        FGetFromParent = true;
    }
    // The visible-only flag changes only on success, so a failed check keeps the earlier setting.
    if (Assignable) FScanOnlyVisibleFieldsInAO = ForHavingClause;
    return Assignable;
}

// Matches either the bare field name or, when the node has a table, the qualified name.
bool TSKNExprNodeField::CanBeUsedInGroupBy(const std::vector<std::string>& GroupByFields) {
    for (const std::string& Name : GroupByFields)
        if (SameDefName(Name, FFieldName) ||
            (!FTableName.empty() && SameDefName(Name, FTableName + "." + FFieldName)))
            return true;
    return false;
}

// The type is known only once a binding has set it.
TSKNAdvancedFieldType TSKNExprNodeField::GetDataType() {
    if (FFieldType == aftUnknown)
        throw ESKNException(ecFieldNodeTypeUnknown, "Cannot determine expression type");
    return FFieldType;
}

// The cursor's BLOB stream reads from its current record, so that record is swapped for this
// node's buffer for the whole read.
void TSKNExprNodeField::ReadBlobText() {
    TCurrentBufferSwap Swap(*LCursor, LRecordBuffer);
    TSKNStream* Stream =
        LCursor->InternalCreatePhysicalBlobStream(false, false, FFieldNo, bomRead, false);
    if (!Stream) return;
    // The closer is made only after a stream exists, so a null stream needs no closing.
    TBlobCloser Closer(*LCursor, FFieldNo);
    const int64_t Size = Stream->Size();
    if (Size <= 0) return;
    // The size is passed on as int32, with two bytes to spare below the limit.
    if (Size > INT32_MAX - 2)
        throw ESKNException(ecFieldNodeTypeUnknown, "Cannot determine expression type");
    std::string Bytes(static_cast<size_t>(Size), '\0');
    Stream->SetPosition(0);
    ReadStreamBuffer(Bytes.data(), static_cast<int32_t>(Size), *Stream, ecFieldNodeTypeUnknown);
    // Two bytes make one UTF-16 unit, so an odd trailing byte is dropped: 7 bytes give 3 units.
    if (FBaseFieldType == bftWideClob) {
        std::u16string Text(Bytes.size() / 2, u'\0');
        std::memcpy(Text.data(), Bytes.data(), Text.size() * 2);
        Value.SetAsWideString(Text);
    } else {
        Value.SetAsAnsiString(Bytes);
    }
}

TSKNVariant& TSKNExprNodeField::GetDataValue() {
    // Without a buffer the value comes through the operator callback.
    if (!LRecordBuffer) {
        // The value's room is kept for the next row's value of the same field.
        Value.ClearKeepingStorage(bftUnknown);
        if (!LAO || FFieldNo == -1 || !AOFieldServices.GetFieldValue)
            throw ESKNException(ecFieldNodeSourceMissing, "Dataset and AO not assigned");
        AOFieldServices.GetFieldValue(*LAO, FFieldNo, Value);
        return Value;
    }
    // Row after row the value is rewritten in the room it already owns (reserved for the
    // field's full size), so reading a field allocates only for its first value.
    if (IsFieldNull(FFieldNo, LRecordBuffer)) {
        Value.ClearKeepingStorage(bftUnknown);
        return Value;
    }
    const uint8_t* Data = LRecordBuffer + FFieldOffsetInBuffer;
    switch (FBaseFieldType) {
        case bftClob:
        case bftWideClob:
            // CLOBs start from an empty value; without a cursor there is no stream to read, so the
            // value stays null.
            Value.Clear(bftUnknown);
            if (LCursor) ReadBlobText();
            return Value;
        case bftChar:
        case bftVarchar: {
            // The text ends at its terminator (or at the end of the field).
            const size_t Length =
                strnlen(reinterpret_cast<const char*>(Data), static_cast<size_t>(FFieldSize));
            if (Length < static_cast<size_t>(FFieldSize)) {
                Value.CopyData(Data, static_cast<int32_t>(Length + 1), FBaseFieldType, FFieldSize);
            } else {
                FTerminatedText.assign(reinterpret_cast<const char*>(Data), Length);
                Value.CopyData(FTerminatedText.c_str(), static_cast<int32_t>(Length + 1),
                               FBaseFieldType, FFieldSize + 1);
            }
            return Value;
        }
        case bftWideChar:
        case bftWideVarchar: {
            // The terminator is a 16-bit zero unit. With FFieldSize 8 (4 units) holding "ab",
            // Length is 2 and 6 bytes are copied.
            const int32_t Units = FFieldSize / 2;
            int32_t Length = 0;
            while (Length < Units && DecodeFixed16(Data + 2 * Length) != 0) ++Length;
            if (Length < Units) {
                Value.CopyData(Data, (Length + 1) * 2, FBaseFieldType, FFieldSize);
            } else {
                FTerminatedText.assign(reinterpret_cast<const char*>(Data),
                                       static_cast<size_t>(Length) * 2);
                // The two zero bytes form the missing terminator unit, hence the size FFieldSize +
                // 2.
                FTerminatedText.append(2, '\0');
                Value.CopyData(FTerminatedText.data(), (Length + 1) * 2, FBaseFieldType,
                               FFieldSize + 2);
            }
            return Value;
        }
        default:
            // Fixed-size types are copied whole, FFieldSize bytes from the field's offset.
            Value.CopyData(Data, FFieldSize, FBaseFieldType, 0);
            return Value;
    }
}

std::string TSKNExprNodeField::NodeText() const {
    std::string Text = "Field ";
    if (!FTableName.empty()) Text += FTableName + ".";
    Text += FFieldName;
    // Marks fields bound to the outer query.
    if (FGetFromParent) Text += " (outer)";
    return Text;
}
