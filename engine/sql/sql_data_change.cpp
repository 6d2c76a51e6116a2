// INSERT, UPDATE and DELETE, and the writing of engine values into dataset fields.

#include "engine/sql/sql_data_change.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "engine/components/database.h"
#include "engine/components/dataset.h"
#include "engine/components/engine_error.h"
#include "engine/components/kept_tables.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/table.h"
#include "engine/sql/expression.h"
#include "engine/sql/expression_nodes.h"
#include "engine/sql/expression_subqueries.h"
#include "engine/sql/relational_operator.h"
#include "engine/sql/sql_select.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/lock_types.h"
#include "engine/storage/core/record_buffer.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/typed_value.h"
#include "engine/storage/tables/disk_table_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/memory_engine.h"
#include "engine/storage/tables/record_bitmap.h"
#include "engine/storage/tables/table_data.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"
#include "platform/os/os_env.h"

namespace {

constexpr const char* ValueCountMsg =
    "Number of field names does not equal the number of field values: %d <> %d. Found at line "
    "%d, column %d";

bool IsSymbol(const TToken& Token, const char* Symbol) {
    return Token.TokenType == tktString && Token.Text == Symbol;
}

bool SameName(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(A[i])) !=
            std::toupper(static_cast<unsigned char>(B[i])))
            return false;
    return true;
}

// The SQL name of the type of a table component's field.
std::string FieldTypeName(TSKNTable& Table, const TField& Field) {
    const TSKNFieldDefs* Defs = Table.Handle() ? Table.Handle()->VisibleFieldDefs() : nullptr;
    const int32_t Index = Field.FieldNo() - 1;
    if (Defs && Index >= 0 && Index < Defs->GetCount())
        return AdvancedFieldTypeName(Defs->GetFieldDef(Index)->AdvancedFieldType());
    return AdvancedFieldTypeName(aftUnknown);
}

// The value's data as it is held.
std::vector<uint8_t> RawBytes(const TSKNVariant& Value) {
    std::vector<uint8_t> Bytes(static_cast<size_t>(std::max(Value.DataSize(), 0)));
    if (!Bytes.empty()) Value.CopyDataToAddress(Bytes.data(), Value.DataSize());
    return Bytes;
}

// The bytes a value stands for in a bytes column: a single-byte text's characters, a wide
// text's UTF-8, the bytes of a bytes value without the terminator a row keeps after them, the
// counted bytes of a var bytes value, any other value's data.
std::vector<uint8_t> BytesOf(const TSKNVariant& Value) {
    if (Value.IsStringDataType()) {
        const std::string Text =
            Value.IsWideStringDataType() ? Value.AsVariant().AsUTF8String() : Value.AsAnsiString();
        return std::vector<uint8_t>(Text.begin(), Text.end());
    }
    std::vector<uint8_t> Bytes = RawBytes(Value);
    if (Value.DataType() == bftBytes && !Bytes.empty()) Bytes.pop_back();
    if (Value.DataType() == bftVarBytes) {
        std::vector<uint8_t> Counted(Bytes.size() + 2);
        VarBytesRecordToCounted(Bytes.data(), static_cast<int32_t>(Bytes.size()), Counted.data());
        const size_t Count = static_cast<size_t>(VarBytesCountedLength(Counted.data()));
        return std::vector<uint8_t>(Counted.begin() + 2, Counted.begin() + 2 + Count);
    }
    return Bytes;
}

std::atomic<bool> DirectRowChanges{true};
std::atomic<int64_t> DirectlyUpdatedRows{0};
std::atomic<bool> UnchangedRowsLeft{true};
std::atomic<int64_t> UnchangedRowsLeftRuns{0};
std::atomic<bool> UnchangedRowsSeenBySearch{true};
std::atomic<int64_t> UnchangedRowsSeenBySearchRuns{0};

bool DirectValueWrites() { return DirectRowChanges.load(std::memory_order_relaxed); }

}  // namespace

// ---- Writing a value into a field ----

void AssignVariantToField(TSKNVariant* Value, TField* Field) {
    if (!Value) throw ESKNException(ecSQLAssignNilValue, "Value is Null");
    if (Value->IsNull()) {
        Field->Clear();
        return;
    }
    switch (Field->DataType()) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc: {
            // A whole number that fits goes in as it is read; any other value (or one out of
            // range, which the conversion refuses) takes the conversion.
            int64_t Whole = 0;
            if (DirectValueWrites() && Value->WholeNumberInPlace(Whole) &&
                Whole >= std::numeric_limits<int32_t>::min() &&
                Whole <= std::numeric_limits<int32_t>::max()) {
                Field->SetAsInteger(static_cast<int32_t>(Whole));
                break;
            }
            Field->SetAsInteger(Value->AsInteger());
            break;
        }
        case TFieldType::ftDate:
            Field->SetAsDateTime(Value->AsTDate());
            break;
        case TFieldType::ftTime:
            Field->SetAsDateTime(Value->AsTTime());
            break;
        case TFieldType::ftDateTime:
        case TFieldType::ftTimeStamp:
            Field->SetAsDateTime(Value->AsTDateTime());
            break;
        case TFieldType::ftLargeint: {
            int64_t Whole = 0;
            Field->SetAsLargeInt(
                DirectValueWrites() && Value->WholeNumberInPlace(Whole) ? Whole : Value->AsInt64());
            break;
        }
        case TFieldType::ftBlob:
        case TFieldType::ftGraphic:
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo:
            if (IsStringBaseFieldType(Value->DataType())) {
                // A wide text stays wide, a single-byte one single-byte.
                Field->SetAsVariant(Value->AsVariant());
            } else {
                Field->SetAsBytes(RawBytes(*Value));
            }
            break;
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
            Field->SetAsBytes(BytesOf(*Value));
            break;
        default: {
            // A single-byte text of plain ASCII into a plain text field: its characters are the
            // same in the code page and in UTF-8, so they go in as they are, without the round
            // trip through a Variant and a wide text.
            std::string_view Text;
            if (typeid(*Field) == typeid(TStringField) && Value->AnsiTextInPlace(Text) &&
                std::all_of(Text.begin(), Text.end(),
                            [](char C) { return static_cast<unsigned char>(C) < 0x80; })) {
                Field->SetAsString(std::string(Text));
                break;
            }
            Field->SetAsVariant(Value->AsVariant());
            break;
        }
    }
}

// ---- Shared by the three statements ----

namespace {

// The statement's table component, opened, and freed with its database component however the
// statement ends.
class TStatementTable {
public:
    TStatementTable(TSKNSQLCommand& Command, TSKNDataSet* Query,
                    const std::string& DatabaseFileName, bool InMemory, const std::string& Password,
                    const std::string& TableName) {
        Command.OpenStatementTable(Query, DatabaseFileName, FDatabase, FTable, InMemory, Password,
                                   TableName);
        FTable->Open();
    }
    ~TStatementTable() {
        try {
            if (FTable) FTable->Close();
        } catch (...) {
        }
        TSKNSQLCommand::CloseStatementTable(FTable, FDatabase);
    }
    TStatementTable(const TStatementTable&) = delete;
    TStatementTable& operator=(const TStatementTable&) = delete;

    TSKNTable& Table() { return *FTable; }

private:
    std::unique_ptr<TSKNDatabase> FDatabase;
    std::unique_ptr<TSKNTable> FTable;
};

[[noreturn]] void RaiseUnexpectedEnd(int32_t Code, const TToken& Token) {
    throw ESKNException(Code, UnexpectedEndMsg, {Token.LineNum, Token.ColumnNum});
}

[[noreturn]] void RaiseTokenExpected(int32_t Code, const char* Expected, const TToken& Token) {
    throw ESKNException(Code, TokenExpectedMsg,
                        {Expected, Token.Text, Token.LineNum, Token.ColumnNum});
}

// The ")" that closes a parenthesised query.
void RequireClosingParenthesis(const TToken& Token) {
    if (Token.TokenType != tktRightParenthesis)
        throw ESKNException(ecSQLQueryParenthesisMissing,
                            "Missing symbol ')' at line %d, column %d",
                            {Token.LineNum, Token.ColumnNum});
}

// The field of Table named Name; 30956 when there is none.
TField& TableColumn(TSKNTable& Table, const std::string& Name, const std::string& TableName) {
    TField* Field = Table.FindField(Name);
    if (!Field)
        throw ESKNException(ecSQLColumnNotFound, "Column '%s' not found in table '%s'",
                            {Name, TableName});
    return *Field;
}

bool InTransaction(TSKNCursor& Cursor) {
    return Cursor.Session() && Cursor.Session()->InTransaction();
}

// The in-process lock of a table's shared data, held while the guard lives.
class TTableDataLock {
public:
    explicit TTableDataLock(TSKNCursor& Cursor) : FCursor(Cursor) { FCursor.LockTableData(); }
    ~TTableDataLock() {
        try {
            FCursor.UnlockTableData();
        } catch (...) {
        }
    }
    TTableDataLock(const TTableDataLock&) = delete;
    TTableDataLock& operator=(const TTableDataLock&) = delete;

private:
    TSKNCursor& FCursor;
};

// The table locks of a change outside a transaction: ltRW, waited for one try at a time with
// the table data lock left during each pause (the cursor's table data lock is held), then one
// try of the exclusive ltXIRW, without which the change goes on under ltRW alone. Both are
// released when the guard goes.
class TChangeTableLocks {
public:
    TChangeTableLocks(TSKNCursor& Cursor, const TSKNDataChangeWaits& Waits) : FCursor(Cursor) {
        for (int32_t Try = 0; Try < Waits.LockTries && !FShared; ++Try) {
            FShared = FCursor.LockTable(ltRW, 1, 0, true);
            if (FShared) break;
            FCursor.UnlockTableData();
            OSEnvironment().Sleep(Waits.LockDelayMS);
            FCursor.LockTableData();
        }
        if (!FShared) throw ESKNException(ecSQLDataChangeTableLocked, "Table is locked");
        FExclusive = FCursor.LockTable(ltXIRW, 1, 0, false);
    }
    ~TChangeTableLocks() {
        try {
            if (FExclusive) FCursor.UnlockTable(ltXIRW, true);
            if (FShared) FCursor.UnlockTable(ltRW, true);
        } catch (...) {
        }
    }
    TChangeTableLocks(const TChangeTableLocks&) = delete;
    TChangeTableLocks& operator=(const TChangeTableLocks&) = delete;

private:
    TSKNCursor& FCursor;
    bool FShared = false;
    bool FExclusive = false;
};

// The result of an UPDATE's or DELETE's inner query, which must be the stored table itself:
// the rows of a copy are not the table's, and changing them would change nothing stored.
TSKNTable& StoredTableResult(TSKNSQLSelect& Select, int32_t Code, const char* Statement) {
    TSKNAO* Root = Select.RootAO();
    auto* Result = dynamic_cast<TSKNTable*>(Select.GetResultDataset());
    if (!Root || !Root->IsAOTable() || !Result || !Result->Handle())
        throw ESKNException(Code,
                            "%s needs the rows of one stored table, but its query gives "
                            "the rows of a copy",
                            {Statement});
    return *Result;
}

// Whether an error is a conflict with another session over a table or a record, which a later
// attempt may no longer meet: a lock still refused when its wait ran out, or a row changed or
// deleted meanwhile. Any other error is the statement's own and would only come again.
bool IsLockConflict(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const ESKNEngineError& E) {
        switch (E.ErrorCode()) {
            case cecRecordLocked:
            case cecTableLocked:
            case cecUpdateModifiedByOther:
            case cecDeleteModifiedByOther:
            case cecUpdateDeletedByOther:
            case cecDeleteDeletedByOther:
                return true;
            default:
                return false;
        }
    } catch (const ESKNException& E) {
        switch (E.NativeError) {
            case ecTableOpenByAnotherUser:
            case ecTableLockedAtOpen:
            case ecDatabaseTablesLocked:
            case ecDatabaseLockedForCommit:
            case ecTableLockedForLocate:
            case ecTableLockedForFindKey:
            case ecTableLockedForSetRecNo:
            case ecTableLockedForGetRecNo:
            case ecTableLockedForRecordCount:
            case ecTableLockedForInternalSetRecNo:
            case ecTableLockedForInternalGetRecNo:
            case ecSQLDataChangeTableLocked:
            case ecSQLInsertTableLocked:
            case ecSQLTableLocked:
            case ecDatabaseLockedForOpen:
            case ecDatabaseLockedForPageAllocation:
            case ecDatabaseLockedForPageRelease:
            case ecCommitLocksFailed:
            case ecDatabaseLockedForPageCount:
                return true;
            default:
                return false;
        }
    } catch (...) {
        return false;
    }
}

// Positions Table on the row of Bookmark and makes Change (the edit or the delete). A row
// another session changed after the statement read it is read again, once the change's own
// lock wait let it go on, and the WHERE of Result asked of it again: it is changed when it still
// meets the WHERE and passed over (False) when it no longer does or is gone. The conflict is
// raised only when the row is still being changed by others after WaitMS.
template <typename TChange>
bool ChangeRowAsItStands(TSKNTable& Result, TSKNTable& Table, const TBookmark& Bookmark,
                         uint32_t WaitMS, TChange Change) {
    std::optional<uint64_t> FirstConflict;
    for (;;) {
        try {
            Table.GotoBookmark(Bookmark);
        } catch (...) {
            // Deleted since the statement read it.
            if (!Result.BookmarkValid(Bookmark)) return false;
            throw;
        }
        try {
            Change();
            return true;
        } catch (const ESKNEngineError& E) {
            const int32_t Code = E.ErrorCode();
            if (Code != cecUpdateModifiedByOther && Code != cecDeleteModifiedByOther &&
                Code != cecUpdateDeletedByOther && Code != cecDeleteDeletedByOther)
                throw;
            const uint64_t Now = OSEnvironment().TickCount();
            if (!FirstConflict) FirstConflict = Now;
            if (Now - *FirstConflict >= WaitMS) throw;
        }
        if (!Result.BookmarkValid(Bookmark)) return false;
    }
}

// The table's cursor when the rows of a DELETE or UPDATE may be changed through it directly,
// where the table component would only add reads: a table of the process's engine without
// BLOB fields (whose blocks the component's buffers look after) and without a view of its own.
// Nil otherwise, and always while the direct changes are switched off.
TSKNLocalCursor* DirectChangeCursor(TSKNTable& Table) {
    if (!DirectRowChanges.load(std::memory_order_relaxed)) return nullptr;
    auto* Cursor = dynamic_cast<TSKNLocalCursor*>(Table.Handle());
    TSKNTableData* Data = Cursor ? Cursor->TableData() : nullptr;
    if (!Data || !Data->FieldManager() || Data->FieldManager()->BlobFieldsPresent() ||
        Cursor->IsViewRestricted() || (Cursor->RecordBitmap() && Cursor->RecordBitmap()->Active()))
        return nullptr;
    return Cursor;
}

// The counters of a disk table held for one pass of a DELETE or UPDATE: the rows' changes
// write them once, when the pass ends, rather than once a row (see HoldCounters); a failure
// half-way writes what the rows before it left, as the row-by-row writes would have. Nothing
// is held while the direct changes are switched off.
class TCountersHold {
public:
    explicit TCountersHold(TSKNTable& Table) {
        if (!DirectRowChanges.load(std::memory_order_relaxed)) return;
        auto* Cursor = dynamic_cast<TSKNLocalCursor*>(Table.Handle());
        FData = Cursor ? dynamic_cast<TSKNDiskTableData*>(Cursor->TableData()) : nullptr;
        if (FData) FData->HoldCounters();
    }
    ~TCountersHold() {
        try {
            Release();
        } catch (...) {
            // The pass's own failure is the one told; the counters are written when the
            // batch or transaction applies its pages.
        }
    }
    TCountersHold(const TCountersHold&) = delete;
    TCountersHold& operator=(const TCountersHold&) = delete;

    void Release() {
        if (TSKNDiskTableData* Data = std::exchange(FData, nullptr)) Data->ReleaseCounters();
    }

private:
    TSKNDiskTableData* FData = nullptr;
};

// A row of the table read by its ID into one buffer of the cursor's, marked with its ID as a
// dataset marks a row it reads; the cursor gets its own buffer back afterwards.
class TDirectRow {
public:
    explicit TDirectRow(TSKNLocalCursor& Cursor) : FCursor(Cursor), FRecord(Cursor) {}

    // The record ID a bookmark of the table holds; nil for a bookmark of another form.
    static std::optional<TSKNPageItemID> RecordIDOf(const TBookmark& Bookmark) {
        if (Bookmark.size() < static_cast<size_t>(TSKNPageItemID::StoredSize)) return std::nullopt;
        return TSKNPageItemID::Decode(Bookmark.data());
    }

    // The stored row of the ID into the buffer, which becomes the cursor's current one; false
    // when it does not read.
    bool Read(const TSKNPageItemID& RecordID) {
        FCursor.CurrentRecordID = RecordID;
        FCursor.FirstPosition = false;
        FCursor.LastPosition = false;
        FCursor.SetCurrentRecordBuffer(FRecord.Bytes());
        if (FCursor.GetRecordBuffer(grmCurrent) != grrOK) return false;
        uint8_t* Mark = FRecord.Bytes() + FCursor.BookmarkOffset();
        FCursor.CurrentRecordID.Encode(Mark);
        Mark[TSKNPageItemID::StoredSize] = 0;
        return true;
    }

    TSKNLocalCursor& Cursor() { return FCursor; }
    uint8_t* Bytes() const { return FRecord.Bytes(); }

private:
    TSKNLocalCursor& FCursor;
    TSKNCursorScratchRecord FRecord;
};

// The rows of a DELETE removed through the table's cursor itself (see DirectChangeCursor). Each
// row is read by its ID and removed; the cursor looks for no neighbour to stand on, as the
// next row is read by its ID again. What the component's delete would raise is raised the same
// way; a row that cannot be read while its bookmark still reads goes the component's way.
class TDirectRemover {
public:
    // Nil when the table's rows are not to be removed this way.
    static std::unique_ptr<TDirectRemover> For(TSKNTable& Table) {
        TSKNLocalCursor* Cursor = DirectChangeCursor(Table);
        if (!Cursor) return nullptr;
        return std::unique_ptr<TDirectRemover>(new TDirectRemover(*Cursor));
    }
    ~TDirectRemover() { FRow.Cursor().PlaceAfterDelete = true; }
    TDirectRemover(const TDirectRemover&) = delete;
    TDirectRemover& operator=(const TDirectRemover&) = delete;

    // As ChangeRowAsItStands with the table component's delete: true when the row went, false
    // when it is gone or no longer meets the WHERE of Result.
    bool Remove(TSKNTable& Result, TSKNTable& Table, const TBookmark& Bookmark, uint32_t WaitMS) {
        const std::optional<TSKNPageItemID> RecordID = TDirectRow::RecordIDOf(Bookmark);
        if (!RecordID)
            return ChangeRowAsItStands(Result, Table, Bookmark, WaitMS, [&] { Table.Delete(); });
        TSKNLocalCursor& Cursor = FRow.Cursor();
        std::optional<uint64_t> FirstConflict;
        for (;;) {
            if (!FRow.Read(*RecordID)) {
                // Deleted since the statement read it; else the component's way tells why.
                if (!Result.BookmarkValid(Bookmark)) return false;
                return ChangeRowAsItStands(Result, Table, Bookmark, WaitMS,
                                           [&] { Table.Delete(); });
            }
            // Read just now under the table data lock the statement holds: the delete need
            // not read it again.
            Cursor.BufferJustRead = true;
            try {
                Cursor.InternalDelete();
            } catch (...) {
                Cursor.BufferJustRead = false;
                throw;
            }
            Cursor.BufferJustRead = false;
            const int32_t Code = Cursor.ErrorCode();
            if (Code == 0) return true;
            if (Code != cecDeleteModifiedByOther && Code != cecDeleteDeletedByOther)
                CheckEngineError(Code, Cursor.ErrorMessage());
            const uint64_t Now = OSEnvironment().TickCount();
            if (!FirstConflict) FirstConflict = Now;
            if (Now - *FirstConflict >= WaitMS) CheckEngineError(Code, Cursor.ErrorMessage());
            if (!Result.BookmarkValid(Bookmark)) return false;
        }
    }

private:
    explicit TDirectRemover(TSKNLocalCursor& Cursor) : FRow(Cursor) {
        Cursor.PlaceAfterDelete = false;
    }

    TDirectRow FRow;
};

// The rows of an UPDATE changed through the table's cursor itself (see DirectChangeCursor), the
// way the table component's edit and post change them, where the component's fields would only
// copy the values or clear the field: every SET column a column of the stored table that its
// field may write, without events, given a whole number of its own type (an integer or large
// integer column) or null (a column that may be null). Each row is read by its ID, its new
// values worked out from it, written into the record and posted; the cursor's edit, post and
// their checks (locks, the row as it stands, constraints, unique keys, indexes) are the same
// ones. A row whose value is of another type, or leaves a required field null, and a row whose
// edit is refused, goes the component's way, which then does and raises what it always did.
class TDirectUpdater {
public:
    // Nil when the table's rows are not to be changed this way.
    static std::unique_ptr<TDirectUpdater> For(TSKNTable& Table,
                                               const std::vector<TField*>& Columns) {
        TSKNLocalCursor* Cursor = DirectChangeCursor(Table);
        if (!Cursor || Table.ReadOnly() || !Table.CanModify()) return nullptr;
        std::vector<TColumn> Targets;
        for (TField* Field : Columns) {
            if (!Field || Field->FieldKind() != TFieldKind::fkData || Field->ReadOnly() ||
                Field->OnValidate || Field->OnChange || Field->FieldNo() < 1)
                return nullptr;
            // A column of any other type takes only null here, and only when it may be null.
            TSKNBaseFieldType Type = bftUnknown;
            if (Field->DataType() == TFieldType::ftInteger && Field->DataSize() == 4)
                Type = bftSignedInt32;
            else if (Field->DataType() == TFieldType::ftLargeint)
                Type = bftSignedInt64;
            Targets.push_back({Field->FieldNo() - 1, Type, !Field->Required()});
        }
        // The fields the component's post requires a value of, other than the SET columns,
        // whose values are never null here unless their column may be null.
        std::vector<int32_t> Required;
        for (int i = 0; i < Table.FieldCount(); ++i) {
            TField* Field = Table.Fields()[i];
            if (!Field->Required() || Field->ReadOnly() || Field->FieldKind() != TFieldKind::fkData)
                continue;
            if (Field->FieldNo() < 1) return nullptr;
            if (std::find(Columns.begin(), Columns.end(), Field) == Columns.end())
                Required.push_back(Field->FieldNo() - 1);
        }
        return std::unique_ptr<TDirectUpdater>(
            new TDirectUpdater(*Cursor, std::move(Targets), std::move(Required)));
    }
    TDirectUpdater(const TDirectUpdater&) = delete;
    TDirectUpdater& operator=(const TDirectUpdater&) = delete;

    // The row of Bookmark changed to the values ReadValues gives (read from the cursor, whose
    // current record is the row as stored): true when it was; nil when the row is to go the
    // component's way. Raises what the component's post would raise.
    template <typename TReadValues>
    std::optional<bool> Update(const TBookmark& Bookmark, TReadValues ReadValues,
                               std::vector<std::unique_ptr<TSKNVariant>>& Values) {
        const std::optional<TSKNPageItemID> RecordID = TDirectRow::RecordIDOf(Bookmark);
        if (!RecordID || !FRow.Read(*RecordID)) return std::nullopt;
        TSKNLocalCursor& Cursor = FRow.Cursor();
        ReadValues(Cursor, Values);
        for (size_t k = 0; k < FColumns.size(); ++k) {
            const TSKNVariant& Value = *Values[k];
            if (Value.IsNull() ? !FColumns[k].Nullable
                               : FColumns[k].Type == bftUnknown ||
                                     Value.DataType() != FColumns[k].Type || !Value.pData())
                return std::nullopt;
        }
        for (int32_t FieldNo : FRequired)
            if (!Cursor.GetFieldData(FieldNo, nullptr, FRow.Bytes())) return std::nullopt;
        // The edit keeps the row as it stood, as the component's edit does.
        Cursor.CopyRecordBuffer(FRow.Bytes(), FEdited.Bytes());
        Cursor.SetCurrentRecordBuffer(FRow.Bytes());
        Cursor.InternalEdit();
        if (Cursor.ErrorCode() != 0) return std::nullopt;
        // A row that holds every value already is counted, but its edit is cancelled: a post
        // would write its pages (and their journal images) to store the same bytes again.
        if (UnchangedRowsLeft.load(std::memory_order_relaxed) && HoldsValues(Values)) {
            Cancel();
            UnchangedRowsLeftRuns.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        for (size_t k = 0; k < FColumns.size(); ++k)
            Cursor.SetFieldData(FColumns[k].FieldNo,
                                Values[k]->IsNull() ? nullptr : Values[k]->pData(), FRow.Bytes());
        Cursor.SetCurrentRecordBuffer(FRow.Bytes());
        Cursor.SetEditRecordBuffer(FEdited.Bytes());
        // Read just now under the table data lock the statement holds, and kept as it was read
        // in FEdited: the post need not read it again.
        Cursor.BufferJustRead = true;
        try {
            Cursor.InternalPost(false);
        } catch (...) {
            Cursor.BufferJustRead = false;
            Cancel();
            throw;
        }
        Cursor.BufferJustRead = false;
        Cursor.SetEditRecordBuffer(nullptr);
        const int32_t Code = Cursor.ErrorCode();
        if (Code == 0) return true;
        const std::string Message = Cursor.ErrorMessage();
        Cancel();
        CheckEngineError(Code, Message);
        return true;
    }

    // Whether every SET column may be null and the row's edit takes no lock and reads nothing
    // (a stored table of a session of one user): a row whose stored bytes hold null in every
    // SET column is then left as it is without being read again (see TUnchangedRowsSeen).
    bool LeavesNullRowsUnread() {
        TSKNLocalCursor& Cursor = FRow.Cursor();
        const TSKNTableData* Data = Cursor.TableData();
        const std::type_info& Type = typeid(*Data);
        if (Cursor.Temporary() ||
            (Type != typeid(TSKNDiskTableData) && Type != typeid(TSKNMemoryTableData)) ||
            (Cursor.Session() && Cursor.Session()->MultiUser()))
            return false;
        return std::all_of(FColumns.begin(), FColumns.end(),
                           [](const TColumn& Column) { return Column.Nullable; });
    }

    // Whether Record, a stored record of the table, holds null in every SET column and a value
    // in every field the post requires: the row a SET of nulls leaves as it is.
    bool HoldsOnlyNulls(const uint8_t* Record) {
        TSKNLocalCursor& Cursor = FRow.Cursor();
        for (const TColumn& Column : FColumns)
            if (Cursor.GetFieldData(Column.FieldNo, nullptr, Record)) return false;
        for (int32_t FieldNo : FRequired)
            if (!Cursor.GetFieldData(FieldNo, nullptr, Record)) return false;
        return true;
    }

private:
    // Type: the whole-number type a value is written as it is; bftUnknown for a column that
    // takes only null.
    struct TColumn {
        int32_t FieldNo;
        TSKNBaseFieldType Type;
        bool Nullable;
    };

    TDirectUpdater(TSKNLocalCursor& Cursor, std::vector<TColumn> Columns,
                   std::vector<int32_t> Required)
        : FRow(Cursor),
          FEdited(Cursor),
          FColumns(std::move(Columns)),
          FRequired(std::move(Required)) {}

    // Whether the row read holds each SET column's value: null where the value is null, the
    // same whole number where it is one.
    bool HoldsValues(const std::vector<std::unique_ptr<TSKNVariant>>& Values) {
        TSKNLocalCursor& Cursor = FRow.Cursor();
        for (size_t k = 0; k < FColumns.size(); ++k) {
            const TSKNVariant& Value = *Values[k];
            int64_t Stored = 0;
            const bool NotNull = Cursor.GetFieldData(
                FColumns[k].FieldNo, Value.IsNull() ? nullptr : &Stored, FRow.Bytes());
            if (Value.IsNull() != !NotNull) return false;
            if (Value.IsNull()) continue;
            const size_t Size = FColumns[k].Type == bftSignedInt32 ? 4 : 8;
            if (std::memcmp(&Stored, Value.pData(), Size) != 0) return false;
        }
        return true;
    }

    // As the component's cancel after a failed post: the edit's locks go, the row stays.
    void Cancel() noexcept {
        TSKNLocalCursor& Cursor = FRow.Cursor();
        Cursor.SetEditRecordBuffer(nullptr);
        try {
            Cursor.SetCurrentRecordBuffer(FRow.Bytes());
            Cursor.InternalCancel(false);
        } catch (...) {
            // The post's failure is the one told.
        }
    }

    TDirectRow FRow;
    // The row as it stood when its edit began.
    TSKNCursorScratchRecord FEdited;
    std::vector<TColumn> FColumns;
    std::vector<int32_t> FRequired;
};

// Whether every value of the UPDATE's SET is a null constant (a parameter's null included),
// the same for every row.
bool SetsOnlyNulls(const TSKNSQLUpdate& Statement) {
    if (Statement.IsFieldValuesSubquery || Statement.FieldValues.empty()) return false;
    for (const std::unique_ptr<TSKNExpression>& Value : Statement.FieldValues) {
        TSKNExprNode* Root = Value ? Value->RootNode() : nullptr;
        if (!Root || !Root->IsConstNode() || !Root->GetDataValue().IsNull()) return false;
    }
    return true;
}

// The rows an UPDATE that sets its columns to null would leave as they are, seen by the walk
// that counts its rows (see TSKNCursor::KeptRecordWatcher): they hold null in every SET column
// already. Each is counted without being read again, as the direct change would have left it
// after reading it; on a table larger than the page cache, the walk has let go of its pages.
class TUnchangedRowsSeen final : public TSKNKeptRecordWatcher {
public:
    // Nil when the rows are not to be passed over so.
    static std::unique_ptr<TUnchangedRowsSeen> For(const TSKNSQLUpdate& Statement,
                                                   TSKNTable& EditTable,
                                                   const std::vector<TField*>& Columns) {
        if (!UnchangedRowsSeenBySearch.load(std::memory_order_relaxed) ||
            !UnchangedRowsLeft.load(std::memory_order_relaxed) || !SetsOnlyNulls(Statement))
            return nullptr;
        std::unique_ptr<TDirectUpdater> Updater = TDirectUpdater::For(EditTable, Columns);
        if (!Updater || !Updater->LeavesNullRowsUnread()) return nullptr;
        return std::unique_ptr<TUnchangedRowsSeen>(new TUnchangedRowsSeen(std::move(Updater)));
    }

    void Kept(const TSKNPageItemID& RecordID, const uint8_t* Record) override {
        if (FUpdater->HoldsOnlyNulls(Record)) FIDs.push_back(RecordID);
    }
    // Once the walk is over.
    void Seal() {
        if (!std::is_sorted(FIDs.begin(), FIDs.end())) std::sort(FIDs.begin(), FIDs.end());
    }
    bool Holds(const TBookmark& Bookmark) const {
        if (FIDs.empty()) return false;
        const std::optional<TSKNPageItemID> RecordID = TDirectRow::RecordIDOf(Bookmark);
        return RecordID && std::binary_search(FIDs.begin(), FIDs.end(), *RecordID);
    }

private:
    explicit TUnchangedRowsSeen(std::unique_ptr<TDirectUpdater> Updater)
        : FUpdater(std::move(Updater)) {}

    std::unique_ptr<TDirectUpdater> FUpdater;
    std::vector<TSKNPageItemID> FIDs;
};

// A statement's own lexer for its inner query: one command whose tokens take the position of
// Origin.
class TInnerQueryTokens {
public:
    TInnerQueryTokens(TSKNLexer& Lexer, const TToken& Origin) : FLexer(Lexer), FOrigin(Origin) {
        FLexer.AddCommand();
    }
    void Add(TTokenType Type, const std::string& Text, TReservedWord Word = rwNone) {
        TToken Token;
        Token.TokenType = Type;
        Token.ReservedWord = Word;
        Token.Text = Text;
        Token.LineNum = FOrigin.LineNum;
        Token.ColumnNum = FOrigin.ColumnNum;
        FLexer.AddToken(Token);
    }
    void Keyword(TReservedWord Word) {
        Add(tktReservedWord, std::string(ReservedWordText(Word)), Word);
    }
    void Copy(const TToken& Token) { FLexer.AddToken(Token); }
    // Makes the query of the tokens added; tokens it leaves raise Code.
    std::unique_ptr<TSKNSQLSelect> MakeSelect(TSKNDataSet* Query, int32_t Code) {
        FLexer.SetCurrentTokenNo(0);
        auto Select = TSKNSQLCommand::Make<TSKNSQLSelect>(&FLexer, Query);
        TToken Left;
        if (FLexer.GetCurrentToken(Left))
            throw ESKNException(Code, EndOfCommandExpectedMsg,
                                {Left.Text, Left.LineNum, Left.ColumnNum});
        return Select;
    }

private:
    TSKNLexer& FLexer;
    TToken FOrigin;
};

}  // namespace

// The rows of every row Result shows, taken before any of them changes: a change may move a
// row within the order Result is read in, or out of it. The rows are counted first: one search
// over the table marks every row the WHERE keeps. The marks then give the rows' IDs in the
// order a walk would read them, without reading a row, and each row's bookmark is made from
// its ID when it is asked for; where they cannot (no WHERE, an ordered view), the walk steps
// through the rows and keeps their bookmarks.
class TSKNChangeRows {
public:
    // Seen, when given, watches the count's walk.
    explicit TSKNChangeRows(TSKNTable& Result, TUnchangedRowsSeen* Seen = nullptr) : FSeen(Seen) {
        auto* Cursor = dynamic_cast<TSKNLocalCursor*>(Result.Handle());
        const auto Count = static_cast<size_t>(std::max(CountWatched(Result), 0));
        if (Cursor && Cursor->TableData()) {
            FIDs.reserve(Count);
            if (Cursor->TableData()->RecordIDsOfBitmapView(Cursor, FIDs)) {
                FByID = true;
                FMade.assign(static_cast<size_t>(
                                 std::max(Result.BookmarkSize(), TSKNPageItemID::StoredSize)),
                             0);
                return;
            }
            FIDs.clear();
        }
        FBookmarks.reserve(Count);
        for (Result.First(); !Result.Eof(); Result.Next())
            FBookmarks.push_back(Result.GetBookmark());
    }
    TSKNChangeRows(const TSKNChangeRows&) = delete;
    TSKNChangeRows& operator=(const TSKNChangeRows&) = delete;

    size_t Count() const { return FByID ? FIDs.size() : FBookmarks.size(); }
    // Whether the row of Bookmark was seen holding every value of a SET of nulls already.
    bool SeenUnchanged(const TBookmark& Bookmark) const { return FSeen && FSeen->Holds(Bookmark); }
    // The bookmark of row i; one made from an ID stands until the next row's is asked for.
    const TBookmark& Bookmark(size_t i) {
        if (!FByID) return FBookmarks[i];
        FIDs[i].Encode(FMade.data());
        return FMade;
    }

private:
    int32_t CountWatched(TSKNTable& Result) {
        TSKNCursor* Cursor = FSeen ? Result.Handle() : nullptr;
        if (!Cursor) return Result.RecordCount();
        struct TWatch {
            TSKNCursor& Cursor;
            ~TWatch() { Cursor.KeptRecordWatcher = nullptr; }
        } Watch{*Cursor};
        Cursor->KeptRecordWatcher = FSeen;
        const int32_t Count = Result.RecordCount();
        FSeen->Seal();
        return Count;
    }

    TUnchangedRowsSeen* FSeen = nullptr;
    bool FByID = false;
    std::vector<TSKNPageItemID> FIDs;
    std::vector<TBookmark> FBookmarks;
    TBookmark FMade;
};

// ---- INSERT ----

TSKNSQLInsert::~TSKNSQLInsert() = default;

void TSKNSQLInsert::Parse() {
    if (Token.TokenType == tktNone)
        throw ESKNException(ecSQLInsertBlankCommand, "Blank SQL command");
    if (!NextToken()) RaiseUnexpectedEnd(ecSQLInsertUnexpectedEnd, Token);
    if (!IsReservedWord(Token, rwINTO)) RaiseTokenExpected(ecSQLInsertIntoExpected, "INTO", Token);
    NextToken();
    ParseTarget();
    if (Token.TokenType == tktLeftParenthesis) {
        TToken After;
        LLex->LookNextToken(After);
        if (IsReservedWord(After, rwSELECT)) {
            NextToken();
            ParseInnerQuery();
            RequireClosingParenthesis(Token);
            NextToken();
            CheckCommandEnd();
            return;
        }
        ParseColumnList();
    }
    if (IsReservedWord(Token, rwVALUES)) {
        ParseValueRows();
        return;
    }
    if (Token.TokenType == tktLeftParenthesis) NextToken();
    if (!IsReservedWord(Token, rwSELECT))
        throw ESKNException(ecSQLInsertColumnListUnexpectedEnd, UnexpectedEndMsg,
                            {Token.LineNum, Token.ColumnNum});
    ParseInnerQuery();
    if (Token.TokenType == tktRightParenthesis) NextToken();
    CheckCommandEnd();
}

void TSKNSQLInsert::ParseTarget() {
    int32_t NameCode = ecSQLInsertTableNameExpected;
    if (IsReservedWord(Token, rwMEMORY)) {
        IntoMemory = true;
        NextToken();
        NameCode = ecSQLInsertTableNameAfterMemoryExpected;
    }
    if (!NameTokens.Contains(Token.TokenType)) RaiseAtToken(NameCode, TableNameExpectedMsg);
    TableName = TokenValueText();
    if (!NextToken()) RaiseUnexpectedEnd(ecSQLInsertTableNameUnexpectedEnd, Token);
    if (Token.TokenType == tktDot) {
        DatabaseFileName = TableName;
        NextToken();
        if (!TTokenTypes{tktString, tktQuotedString, tktBracketedString, tktParameter}.Contains(
                Token.TokenType))
            RaiseAtToken(ecSQLInsertFileTableNameExpected, TableNameExpectedMsg);
        TableName = TokenValueText();
        if (!NextToken()) RaiseUnexpectedEnd(ecSQLInsertTableNameUnexpectedEnd, Token);
    }
    if (IsReservedWord(Token, rwPASSWORD)) {
        NextToken();
        if (Token.TokenType != tktQuotedString && Token.TokenType != tktParameter)
            RaiseAtToken(ecSQLInsertQuotedPasswordExpected,
                         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found "
                         "at line %d, column %d");
        Password = TokenValueText();
        if (!NextToken()) RaiseUnexpectedEnd(ecSQLInsertPasswordUnexpectedEnd, Token);
    }
}

void TSKNSQLInsert::ParseColumnList() {
    FieldNames = std::make_unique<TStringList>();
    for (;;) {
        NextToken();
        if (!TTokenTypes{tktString, tktQuotedString, tktBracketedString, tktReservedWord}.Contains(
                Token.TokenType))
            RaiseAtToken(ecSQLInsertColumnNameExpected, FieldNameExpectedMsg);
        FieldNames->Add(Token.Text);
        NextToken();
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType != tktComma)
            RaiseAtToken(ecSQLInsertColumnSeparatorExpected,
                         "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    }
    if (!NextToken()) RaiseUnexpectedEnd(ecSQLInsertColumnListUnexpectedEnd, Token);
}

void TSKNSQLInsert::ParseValueRows() {
    NextToken();
    if (Token.TokenType != tktLeftParenthesis)
        RaiseAtToken(ecSQLInsertValuesParenthesisExpected,
                     "'(' symbol expected, but '%s' found at line %d, column %d");
    for (;;) {
        TValueRow& Row = FieldValues.emplace_back();
        Row.LineNum = Token.LineNum;
        Row.ColumnNum = Token.ColumnNum;
        for (;;) {
            if (!NextToken()) RaiseUnexpectedEnd(ecSQLInsertValueRowUnexpectedEnd, Token);
            const TToken First = Token;
            const int32_t FirstNo = LLex->GetCurrentTokenNo();
            auto Value = std::make_unique<TSKNExpression>();
            Value->ParseForValueExpression(LQuery, LLex);
            ReadCurrentToken();
            if (!Value->RootNode())
                RaiseAtToken(ecSQLInsertValueMissing,
                             "Error parsing parameter '%s' at line %d, column %d");
            // A parameter that is the row's whole value goes into its column as it is, so a
            // kept statement serves later texts and bytes of any length too.
            if (First.TokenType == tktParameter && LLex->GetCurrentTokenNo() == FirstNo + 1)
                if (auto* Const = dynamic_cast<TSKNExprNodeConst*>(Value->RootNode()))
                    Const->BindParamOfAnySize(First.ParamValue);
            Row.Values.push_back(std::move(Value));
            if (Token.TokenType == tktRightParenthesis) break;
            if (Token.TokenType == tktNone)
                RaiseUnexpectedEnd(ecSQLInsertValueRowUnexpectedEnd, Token);
            if (Token.TokenType != tktComma)
                RaiseAtToken(ecSQLInsertValueSeparatorExpected,
                             "')' or ',' symbol expected, but '%s' found at line %d, column %d");
        }
        // Every row names each listed column once: a row of another length has no column of
        // the list to write each of its values into.
        if (FieldNames && FieldNames->Count() != static_cast<int>(Row.Values.size()))
            throw ESKNException(ecSQLInsertValueCountMismatch, ValueCountMsg,
                                {FieldNames->Count(), static_cast<int64_t>(Row.Values.size()),
                                 Row.LineNum, Row.ColumnNum});
        if (!NextToken()) return;
        if (Token.TokenType != tktComma) break;
        NextToken();
        if (Token.TokenType != tktLeftParenthesis)
            RaiseAtToken(ecSQLInsertValuesParenthesisExpected,
                         "'(' symbol expected, but '%s' found at line %d, column %d");
    }
    CheckCommandEnd();
}

void TSKNSQLInsert::ParseInnerQuery() {
    FQueryLineNum = Token.LineNum;
    FQueryColumnNum = Token.ColumnNum;
    InternalSelecter = TSKNSQLCommand::Make<TSKNSQLSelect>(LLex, LQuery);
    ReadCurrentToken();
}

void TSKNSQLInsert::CheckCommandEnd() {
    if (Token.TokenType != tktNone)
        RaiseAtToken(ecSQLInsertEndOfCommandExpected, EndOfCommandExpectedMsg);
}

namespace {

// The table of an INSERT of VALUES, kept open from one run of the statement to the next, and
// from one INSERT into it to the next the same processor runs (the statements of a script, a
// query component's texts one after another), where no other process can open its database.
// While idle it is one of the kept tables, which any change that needs the table to itself
// closes first; the next run then opens it again and reads its columns anew.
class TKeptInsertTable : public TSKNStatementCarry {
public:
    TKeptInsertTable(TSKNSQLCommand& Command, TSKNDataSet* Query, const std::string& TableName,
                     bool InMemory)
        : FSessionName(Query ? Query->SessionName() : std::string()),
          FDatabaseName(Query ? Query->DatabaseName() : std::string()),
          FTableName(TableName),
          FInMemory(InMemory) {
        Command.OpenStatementTable(Query, std::string(), FDatabase, FTable, InMemory, std::string(),
                                   TableName);
    }
    ~TKeptInsertTable() override {
        FKept.reset();
        try {
            if (FTable) FTable->Close();
        } catch (...) {
        }
        TSKNSQLCommand::CloseStatementTable(FTable, FDatabase);
    }
    TKeptInsertTable(const TKeptInsertTable&) = delete;
    TKeptInsertTable& operator=(const TKeptInsertTable&) = delete;

    // Whether this is the table a statement with these names would open.
    bool Serves(TSKNDataSet* Query, const std::string& TableName, bool InMemory) const {
        return FTableName == TableName && FInMemory == InMemory &&
               FSessionName == (Query ? Query->SessionName() : std::string()) &&
               FDatabaseName == (Query ? Query->DatabaseName() : std::string());
    }
    // The table, open; nothing closes it until Park.
    TSKNTable& BeginRun() {
        if (FKept) FKept->BeginRun();
        if (!FTable->Active()) FTable->Open();
        return *FTable;
    }
    // After a run that succeeded: false when the table may not stay open (the caller lets
    // this go, which closes it).
    bool Park() {
        if (!SKNTableMayStayOpen(*FTable)) return false;
        if (FKept)
            FKept->EndRun();
        else
            FKept = std::make_unique<TSKNKeptTable>(*FTable);
        return true;
    }

private:
    std::string FSessionName;
    std::string FDatabaseName;
    std::string FTableName;
    bool FInMemory;
    std::unique_ptr<TSKNDatabase> FDatabase;
    std::unique_ptr<TSKNTable> FTable;
    std::unique_ptr<TSKNKeptTable> FKept;
};

}  // namespace

void TSKNSQLInsert::ExecSQL(TSKNDataSet* Query, bool IsRoot, bool, bool& ReadOnly, TSKNAO*,
                            TSKNCursor*) {
    RowsAffected = 0;
    // Only VALUES into a table of the query's own database is kept open.
    if (Carry && !InternalSelecter && DatabaseFileName.empty()) {
        const bool InMemory = IntoMemory || (Query && Query->InMemory());
        auto* Kept = dynamic_cast<TKeptInsertTable*>(Carry->get());
        if (!Kept || !Kept->Serves(Query, TableName, InMemory)) {
            Carry->reset();
            auto Made = std::make_unique<TKeptInsertTable>(*this, Query, TableName, InMemory);
            Kept = Made.get();
            *Carry = std::move(Made);
        }
        try {
            InsertValueRows(Kept->BeginRun());
        } catch (...) {
            // A failed run keeps nothing open.
            Carry->reset();
            throw;
        }
        if (!Kept->Park()) Carry->reset();
        return;
    }
    if (Carry) Carry->reset();
    TStatementTable Target(*this, Query, DatabaseFileName, IntoMemory, Password, TableName);
    if (InternalSelecter)
        InsertQueryRows(Query, IsRoot, ReadOnly, Target.Table());
    else
        InsertValueRows(Target.Table());
}

void TSKNSQLInsert::InsertValueRows(TSKNTable& Table) {
    // Each row's target fields, decided before the row is inserted. The columns a list names
    // are the same for every row (each row has a value for each of them), so they are looked
    // up once, before the first row. The list keeps its room from one run to the next.
    std::vector<TField*>& Targets = FTargets;
    Targets.clear();
    if (FieldNames) {
        for (int j = 0; j < FieldNames->Count(); ++j)
            Targets.push_back(&TableColumn(Table, FieldNames->Strings(j), TableName));
    }
    for (TValueRow& Row : FieldValues) {
        const auto Count = static_cast<int>(Row.Values.size());
        if (FieldNames) {
            if (Count != static_cast<int>(Targets.size()))
                throw ESKNException(
                    ecSQLInsertValueCountMismatch, ValueCountMsg,
                    {static_cast<int64_t>(Targets.size()), Count, Row.LineNum, Row.ColumnNum});
        } else if (Count != static_cast<int>(Targets.size())) {
            if (Count > Table.FieldCount())
                throw ESKNException(ecSQLInsertValueCountMismatch, ValueCountMsg,
                                    {Table.FieldCount(), Count, Row.LineNum, Row.ColumnNum});
            Targets.clear();
            for (int j = 0; j < Count; ++j) Targets.push_back(Table.Fields()[j]);
        }
        Table.Insert();
        try {
            for (int j = 0; j < Count; ++j) {
                TSKNVariant* Value = Row.Values[static_cast<size_t>(j)]->GetValue(true);
                if (!Value)
                    throw ESKNException(ecSQLInsertValueUndefined,
                                        "Parameter Value undefined (FieldName='%s', Type='%s')",
                                        {Targets[static_cast<size_t>(j)]->FieldName(),
                                         FieldTypeName(Table, *Targets[static_cast<size_t>(j)])});
                AssignVariantToField(Value, Targets[static_cast<size_t>(j)]);
            }
            Table.Post();
        } catch (...) {
            Table.Cancel();
            throw;
        }
        ++RowsAffected;
    }
}

void TSKNSQLInsert::InsertQueryRows(TSKNDataSet* Query, bool IsRoot, bool& ReadOnly,
                                    TSKNTable& Table) {
    InternalSelecter->ExecSQL(Query, IsRoot, false, ReadOnly, nullptr, nullptr);
    TDataSet* Result = InternalSelecter->GetResultDataset();
    const int32_t Columns = Result ? Result->FieldCount() : 0;
    const int32_t Targets = FieldNames ? FieldNames->Count() : Table.FieldCount();
    if (Columns > Targets)
        throw ESKNException(ecSQLInsertValueCountMismatch, ValueCountMsg,
                            {Targets, Columns, FQueryLineNum, FQueryColumnNum});
    if (!Result) return;

    // The rows are read from a copy, so a query over the target table itself does not see
    // the rows it adds.
    TSKNTable Copy(nullptr);
    if (Query) Copy.SetSessionName(Query->SessionName());
    Copy.SetTemporary(true);
    Copy.SetDisableTempFiles((Query && Query->InMemory()) ||
                             (Query && Query->Database() && Query->Database()->DisableTempFiles()));
    Copy.SetTableName(MakeUniqueName("TmpTableForInsert"));
    std::string Log;
    if (!Copy.ImportTable(Result, Log, nullptr)) {
        try {
            Copy.DeleteTable();
        } catch (...) {
        }
        throw ESKNException(ecSQLInsertQueryCopyFailed,
                            "Error copying the rows of the query to insert: %s", {Log});
    }
    struct TCopyRemover {
        TSKNTable& Copy;
        ~TCopyRemover() {
            try {
                Copy.Close();
                Copy.DeleteTable();
            } catch (...) {
            }
        }
    } Remover{Copy};
    Copy.Open();

    TSKNCursor& Cursor = *Table.Handle();
    if (InTransaction(Cursor)) {
        CopyRows(Copy, Table);
        return;
    }
    if (!Cursor.LockTable(ltRW, Waits.LockTries, static_cast<int32_t>(Waits.LockDelayMS), true))
        throw ESKNException(ecSQLInsertTableLocked, "Table is locked");
    const bool Exclusive = Cursor.LockTable(ltXIRW, 1, 0, false);
    struct TUnlock {
        TSKNCursor& Cursor;
        bool Exclusive;
        ~TUnlock() {
            try {
                Cursor.EndBatchUpdate();
                if (Exclusive) Cursor.UnlockTable(ltXIRW, true);
                Cursor.UnlockTable(ltRW, true);
            } catch (...) {
            }
        }
    } Unlock{Cursor, Exclusive};
    Cursor.BeginBatchUpdate();
    try {
        CopyRows(Copy, Table);
    } catch (...) {
        Cursor.CancelBatchUpdate();
        throw;
    }
}

void TSKNSQLInsert::CopyRows(TSKNTable& Source, TSKNTable& Table) {
    std::vector<TField*> Targets;
    for (int i = 0; i < Source.FieldCount(); ++i)
        Targets.push_back(FieldNames ? &TableColumn(Table, FieldNames->Strings(i), TableName)
                                     : Table.Fields()[i]);
    for (Source.First(); !Source.Eof(); Source.Next()) {
        Table.Insert();
        try {
            for (int i = 0; i < Source.FieldCount(); ++i)
                AssignFieldValue(Source.Fields()[i], Targets[static_cast<size_t>(i)]);
            Table.Post();
        } catch (...) {
            Table.Cancel();
            throw;
        }
        ++RowsAffected;
    }
}

// ---- UPDATE ----

TSKNSQLUpdate::~TSKNSQLUpdate() {
    // The inner query reads the tokens of the statement's lexer.
    InternalSelecter.reset();
    FSelectLexer.reset();
}

void TSKNSQLUpdate::Parse() {
    if (Token.TokenType == tktNone)
        throw ESKNException(ecSQLUpdateBlankCommand, "Blank SQL command");
    const TToken Origin = Token;
    NextToken();
    if (!NameTokens.Contains(Token.TokenType))
        RaiseAtToken(ecSQLUpdateTableNameExpected, TableNameExpectedMsg);
    bool InMemory = false;
    ParseTableName(DatabaseFileName, TableName, InMemory, Password, FTablePseudonym);
    IntoMemory = InMemory;
    if (!IsReservedWord(Token, rwSET)) RaiseTokenExpected(ecSQLUpdateSetExpected, "SET", Token);
    NextToken();
    FieldNames = std::make_unique<TStringList>();
    if (Token.TokenType == tktLeftParenthesis)
        ParseRowForm();
    else
        ParseValueList();

    FSelectLexer = std::make_unique<TSKNLexer>("", nullptr, true);
    TInnerQueryTokens Inner(*FSelectLexer, Origin);
    Inner.Keyword(rwSELECT);
    Inner.Add(tktString, "*");
    Inner.Keyword(rwFROM);
    if (IntoMemory) Inner.Keyword(rwMEMORY);
    if (!DatabaseFileName.empty()) {
        Inner.Add(tktQuotedString, DatabaseFileName);
        Inner.Add(tktDot, ".");
    }
    Inner.Add(tktBracketedString, TableName);
    if (!FTablePseudonym.empty()) Inner.Add(tktBracketedString, FTablePseudonym);
    if (!Password.empty()) {
        Inner.Keyword(rwPASSWORD);
        Inner.Add(tktQuotedString, Password);
    }
    for (; Token.TokenType != tktNone; NextToken()) Inner.Copy(Token);
    InternalSelecter = Inner.MakeSelect(LQuery, ecSQLUpdateEndOfCommandExpected);
}

std::string TSKNSQLUpdate::ParseSetColumn() {
    std::string Column = Token.Text;
    TToken After;
    LLex->LookNextToken(After);
    if (After.TokenType == tktDot && SameName(Column, TableName)) {
        NextToken();
        NextToken();
        Column = Token.Text;
    }
    return Column;
}

void TSKNSQLUpdate::ParseValueList() {
    for (;;) {
        FieldNames->Add(ParseSetColumn());
        NextToken();
        if (!IsSymbol(Token, "=")) RaiseTokenExpected(ecSQLUpdateEqualsExpected, "=", Token);
        NextToken();
        auto Value = std::make_unique<TSKNExpression>();
        Value->ParseForValueExpression(LQuery, LLex);
        ReadCurrentToken();
        if (!Value->RootNode())
            RaiseAtToken(ecSQLUpdateValueExpected,
                         "Value expression expected, but '%s' found at line %d, column %d");
        FieldValues.push_back(std::move(Value));
        if (Token.TokenType == tktNone || IsReservedWord(Token, rwWHERE)) return;
        if (Token.TokenType != tktComma) RaiseTokenExpected(ecSQLUpdateCommaExpected, ",", Token);
        if (!NextToken()) RaiseUnexpectedEnd(ecSQLUpdateUnexpectedEnd, Token);
    }
}

void TSKNSQLUpdate::ParseRowForm() {
    IsFieldValuesSubquery = true;
    for (;;) {
        NextToken();
        FieldNames->Add(ParseSetColumn());
        NextToken();
        if (Token.TokenType != tktComma) break;
    }
    if (Token.TokenType != tktRightParenthesis)
        RaiseTokenExpected(ecSQLUpdateRowColumnsParenthesisExpected, ")", Token);
    NextToken();
    if (!IsSymbol(Token, "=")) RaiseTokenExpected(ecSQLUpdateRowEqualsExpected, "=", Token);
    NextToken();
    // A SELECT in one or more parentheses, of any number of columns and rows.
    int32_t Parentheses = 0;
    for (; Token.TokenType == tktLeftParenthesis; ++Parentheses) NextToken();
    if (Parentheses == 0 || !IsReservedWord(Token, rwSELECT))
        RaiseAtToken(ecSQLUpdateValueExpected,
                     "Value expression expected, but '%s' found at line %d, column %d");
    FieldValuesSubqueryExpr = std::make_unique<TSKNExpression>(
        std::make_unique<TSKNExprNodeSubquery>(false, false, LQuery, *LLex));
    ReadCurrentToken();
    for (; Parentheses > 0; --Parentheses) {
        RequireClosingParenthesis(Token);
        NextToken();
    }
    if (Token.TokenType != tktNone && !IsReservedWord(Token, rwWHERE))
        RaiseTokenExpected(ecSQLUpdateWhereExpected, "WHERE", Token);
}

void TSKNSQLUpdate::ExecSQL(TSKNDataSet* Query, bool IsRoot, bool, bool& ReadOnly, TSKNAO*,
                            TSKNCursor*) {
    RowsAffected = 0;
    InternalSelecter->ExecSQL(Query, IsRoot, true, ReadOnly, nullptr, nullptr);
    TSKNTable& Result = StoredTableResult(*InternalSelecter, ecSQLUpdateNotStoredTable, "UPDATE");
    TSKNCursor& ResultCursor = *Result.Handle();
    std::unique_ptr<TSKNTable> EditTable = SKNOpenTableBeside(Result);
    std::vector<TField*> Columns;
    for (int i = 0; i < FieldNames->Count(); ++i)
        Columns.push_back(&TableColumn(*EditTable, FieldNames->Strings(i), TableName));

    TTableDataLock DataLock(ResultCursor);
    if (InTransaction(ResultCursor)) {
        TCountersHold Counters(*EditTable);
        std::unique_ptr<TUnchangedRowsSeen> Seen =
            TUnchangedRowsSeen::For(*this, *EditTable, Columns);
        TSKNChangeRows Rows(Result, Seen.get());
        UpdatePass(Result, Rows, *EditTable, Columns);
        Counters.Release();
        return;
    }
    TSKNCursor& EditCursor = *EditTable->Handle();
    for (int32_t Attempt = 1;; ++Attempt) {
        RowsAffected = 0;
        bool Completed = false;
        {
            TChangeTableLocks Locks(ResultCursor, Waits);
            EditCursor.BeginBatchUpdate();
            try {
                TCountersHold Counters(*EditTable);
                std::unique_ptr<TUnchangedRowsSeen> Seen =
                    TUnchangedRowsSeen::For(*this, *EditTable, Columns);
                TSKNChangeRows Rows(Result, Seen.get());
                UpdatePass(Result, Rows, *EditTable, Columns);
                Counters.Release();
                EditCursor.EndBatchUpdate();
                Completed = true;
            } catch (...) {
                EditCursor.CancelBatchUpdate();
                if (Attempt >= Waits.UpdateAttempts || !IsLockConflict(std::current_exception()))
                    throw;
            }
        }
        if (Completed) return;
        OSEnvironment().Sleep(Waits.UpdateAttemptPauseMS);
    }
}

void TSKNSQLUpdate::UpdatePass(TSKNTable& Result, TSKNChangeRows& Rows, TSKNTable& EditTable,
                               const std::vector<TField*>& Columns) {
    TSKNCursor& Cursor = *EditTable.Handle();
    FValuesCursor = nullptr;
    std::vector<std::unique_ptr<TSKNVariant>> Values;
    for (size_t k = 0; k < Columns.size(); ++k) Values.push_back(std::make_unique<TSKNVariant>());
    std::unique_ptr<TDirectUpdater> Direct = TDirectUpdater::For(EditTable, Columns);
    auto ReadValues = [this](TSKNCursor& From, std::vector<std::unique_ptr<TSKNVariant>>& Into) {
        ReadRowValues(From, Into);
    };
    for (size_t Row = 0; Row < Rows.Count(); ++Row) {
        const TBookmark& Bookmark = Rows.Bookmark(Row);
        if (Direct && Rows.SeenUnchanged(Bookmark)) {
            ++RowsAffected;
            DirectlyUpdatedRows.fetch_add(1, std::memory_order_relaxed);
            UnchangedRowsLeftRuns.fetch_add(1, std::memory_order_relaxed);
            UnchangedRowsSeenBySearchRuns.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (Direct) {
            const std::optional<bool> Updated = Direct->Update(Bookmark, ReadValues, Values);
            if (Updated) {
                if (*Updated) {
                    ++RowsAffected;
                    DirectlyUpdatedRows.fetch_add(1, std::memory_order_relaxed);
                }
                continue;
            }
        }
        const bool Editing =
            ChangeRowAsItStands(Result, EditTable, Bookmark, Waits.ChangedRowWaitMS, [&] {
                // Every value is read from the row as it stands before the change.
                uint8_t* Saved = Cursor.CurrentRecordBuffer();
                Cursor.SetCurrentRecordBuffer(EditTable.GetActiveRecordBuffer());
                try {
                    ReadRowValues(Cursor, Values);
                } catch (...) {
                    Cursor.SetCurrentRecordBuffer(Saved);
                    throw;
                }
                Cursor.SetCurrentRecordBuffer(Saved);
                EditTable.Edit();
            });
        if (!Editing) continue;
        try {
            for (size_t k = 0; k < Columns.size(); ++k)
                AssignVariantToField(Values[k].get(), Columns[k]);
            EditTable.Post();
        } catch (...) {
            EditTable.Cancel();
            throw;
        }
        ++RowsAffected;
    }
}

void TSKNSQLUpdate::ReadRowValues(TSKNCursor& Cursor,
                                  std::vector<std::unique_ptr<TSKNVariant>>& Values) {
    // The values are bound to the cursor's fields once a pass; a later row of the same cursor
    // only points them at the record buffer it is read into.
    const bool Bound = FValuesCursor == &Cursor && DirectRowChanges.load(std::memory_order_relaxed);
    FValuesCursor = &Cursor;
    auto Bind = [&](TSKNExpression& Expression) {
        if (Bound)
            Expression.AssignCursorBuffer(Cursor.CurrentRecordBuffer(), false);
        else
            Expression.AssignCursor(&Cursor, nullptr, nullptr);
    };
    if (IsFieldValuesSubquery) {
        Bind(*FieldValuesSubqueryExpr);
        FieldValuesSubqueryExpr->ResetSubqueryFieldValues();
        for (size_t k = 0; k < Values.size(); ++k) {
            TSKNVariant* Value =
                FieldValuesSubqueryExpr->GetSubqueryFieldValue(static_cast<int32_t>(k));
            if (!Value) throw ESKNException(ecSQLAssignNilValue, "Value is Null");
            Values[k]->Assign(*Value, true);
        }
        return;
    }
    for (size_t k = 0; k < Values.size(); ++k) {
        Bind(*FieldValues[k]);
        TSKNVariant* Value = FieldValues[k]->GetValue(true);
        if (!Value) throw ESKNException(ecSQLAssignNilValue, "Value is Null");
        Values[k]->Assign(*Value, true);
    }
}

// ---- DELETE ----

TSKNSQLDelete::~TSKNSQLDelete() {
    InternalSelecter.reset();
    FSelectLexer.reset();
}

void TSKNSQLDelete::Parse() {
    const TToken Origin = Token;
    if (!NextToken()) RaiseUnexpectedEnd(ecSQLDeleteUnexpectedEnd, Origin);
    FSelectLexer = std::make_unique<TSKNLexer>("", nullptr, true);
    TInnerQueryTokens Inner(*FSelectLexer, Origin);
    Inner.Keyword(rwSELECT);
    Inner.Add(tktString, "*");
    for (; Token.TokenType != tktNone; NextToken()) Inner.Copy(Token);
    InternalSelecter = Inner.MakeSelect(LQuery, ecSQLDeleteEndOfCommandExpected);
}

void TSKNSQLDelete::ExecSQL(TSKNDataSet* Query, bool IsRoot, bool, bool& ReadOnly, TSKNAO*,
                            TSKNCursor*) {
    RowsAffected = 0;
    InternalSelecter->ExecSQL(Query, IsRoot, true, ReadOnly, nullptr, nullptr);
    TSKNTable& Result = StoredTableResult(*InternalSelecter, ecSQLDeleteNotStoredTable, "DELETE");
    TSKNCursor& ResultCursor = *Result.Handle();
    std::unique_ptr<TSKNTable> Remover = SKNOpenTableBeside(Result);
    TTableDataLock DataLock(ResultCursor);
    auto DeletePass = [&] {
        TSKNChangeRows Rows(Result);
        TCountersHold Counters(*Remover);
        std::unique_ptr<TDirectRemover> Direct = TDirectRemover::For(*Remover);
        for (size_t Row = 0; Row < Rows.Count(); ++Row) {
            const TBookmark& Bookmark = Rows.Bookmark(Row);
            const bool Removed =
                Direct ? Direct->Remove(Result, *Remover, Bookmark, Waits.ChangedRowWaitMS)
                       : ChangeRowAsItStands(Result, *Remover, Bookmark, Waits.ChangedRowWaitMS,
                                             [&] { Remover->Delete(); });
            if (Removed) ++RowsAffected;
        }
        Counters.Release();
    };
    if (InTransaction(ResultCursor)) {
        DeletePass();
        return;
    }
    TChangeTableLocks Locks(ResultCursor, Waits);
    TSKNCursor& Cursor = *Remover->Handle();
    Cursor.BeginBatchUpdate();
    try {
        DeletePass();
    } catch (...) {
        Cursor.CancelBatchUpdate();
        throw;
    }
    Cursor.EndBatchUpdate();
}

void SKNSetDirectRowChanges(bool Value) { DirectRowChanges.store(Value); }

void SKNSetUnchangedRowsLeft(bool Value) { UnchangedRowsLeft.store(Value); }

int64_t SKNUnchangedRowsLeftRuns() { return UnchangedRowsLeftRuns.load(std::memory_order_relaxed); }

void SKNSetUnchangedRowsSeenBySearch(bool Value) { UnchangedRowsSeenBySearch.store(Value); }

int64_t SKNUnchangedRowsSeenBySearchRuns() {
    return UnchangedRowsSeenBySearchRuns.load(std::memory_order_relaxed);
}

int64_t SKNDirectlyUpdatedRows() { return DirectlyUpdatedRows.load(std::memory_order_relaxed); }
