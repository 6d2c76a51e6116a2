// The table component's data transfers: import from and export into another dataset, copying
// into another database, merging another dataset by key (BatchMove) and the export as SQL
// text; and the relays of their events.

#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/components/copy_engine.h"
#include "engine/components/definitions.h"
#include "engine/components/engine_dialogs.h"
#include "engine/components/table.h"
#include "engine/storage/codecs/codec.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/reserved_words.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"
#include "platform/os/format.h"
#include "platform/os/os_file.h"
#include "platform/os/stream.h"
#include "platform/os/text.h"

namespace {

// Moves a table's records into or out of other datasets, copies the table into another database,
// merges a source dataset into it by key, and writes it out as SQL script text. Each transfer
// brackets its records with the Before, Progress and After relays. These call the table's own
// event handlers when they are set, and otherwise show a wait dialog held in FTransferWait from
// Before until After. RunThenFinish sets the cleanup order: every operation restores bookmarks and
// indexes, unlocks data or closes tables in a finishing step that runs whether or not the body
// raised. SQL export builds the whole script as one string from AdvFieldDefs, AdvIndexDefs and the
// records, and the stream and file overloads write that string; CRLF ends each of its lines.
const char* const CRLF = "\r\n";

// ---- Event relays -------------------------------------------------------------------------------

struct TTransferEvents {
    // Pointers to members of TSKNTable, so one row names which of a table's own event properties
    // the relays read; WaitText is the caption of the wait dialog shown when no Before handler is
    // set.
    TSKNDataSetNotifyEvent TSKNTable::*Before;
    TSKNProgressEvent TSKNTable::*Progress;
    TSKNDataSetNotifyEvent TSKNTable::*After;
    const char* WaitText;
};

// The relays index this array by static_cast<int> of TTransferOperation, so the rows must stay in
// the order of that enumeration's numeric values; a row out of place would fire another
// operation's events.
const TTransferEvents TransferEvents[] = {
    {&TSKNTable::BeforeCopy, &TSKNTable::OnCopyProgress, &TSKNTable::AfterCopy, "Copy Table..."},
    {&TSKNTable::BeforeImport, &TSKNTable::OnImportProgress, &TSKNTable::AfterImport,
     "Import Table..."},
    {&TSKNTable::BeforeExport, &TSKNTable::OnExportProgress, &TSKNTable::AfterExport,
     "Export Table..."},
    {&TSKNTable::BeforeRestructure, &TSKNTable::OnRestructureProgress, &TSKNTable::AfterRestructure,
     "Restructure Table..."},
    {&TSKNTable::BeforeBatchMove, &TSKNTable::OnBatchMoveProgress, &TSKNTable::AfterBatchMove,
     "Batch Moving..."},
};

// ---- SQL text -----------------------------------------------------------------------------------

std::string Quoted(const std::string& Text) {
    // Each single quote inside is doubled, so it's becomes 'it''s'; an empty text gives ''.
    std::string Result = "'";
    for (char C : Text) {
        if (C == '\'') Result += '\'';
        Result += C;
    }
    return Result + "'";
}

// Only ASCII letters, digits and underscores count, and the first character may not be a digit:
// _a1 passes, 1a and a-b fail, and an empty text fails.
bool IsPlainIdentifier(const std::string& Text) {
    if (Text.empty()) return false;
    auto IsLetter = [](char C) {
        return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
    };
    if (!IsLetter(Text[0])) return false;
    for (char C : Text)
        if (!IsLetter(C) && !(C >= '0' && C <= '9')) return false;
    return true;
}

// Each part is zero-padded to a fixed width (four digits for the year, two for month and day),
// giving the year-month-day form used in the SQL literals.
std::string DateText(TDateTime Value) {
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Value, Year, Month, Day);
    return Format("%.4d-%.2d-%.2d", {Year, Month, Day});
}

// Milliseconds are decoded but dropped, not rounded: 9:05:03.750 gives 09:05:03.
std::string TimeText(TDateTime Value) {
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
    DecodeTime(Value, Hour, Minute, Second, MilliSecond);
    return Format("%.2d:%.2d:%.2d", {Hour, Minute, Second});
}

// Wide string values and wide CLOBs are converted from their wide form and all others from their
// ANSI form, so the result is always UTF-8.
std::string ValueText(const TSKNVariant& Value) {
    if (Value.IsWideStringDataType() || Value.DataType() == bftWideClob)
        return WideToUtf8(Value.AsWideString());
    return AnsiToUtf8(Value.AsAnsiString());
}

// The text inside a double-quoted literal ("it""s" reads it"s), the form in which DEFAULT 'text'
// keeps a text default; any other text as it is.
std::string DoubleQuotedLiteralText(const std::string& Text) {
    // Texts shorter than two characters or not both starting and ending with a double quote come
    // back unchanged.
    if (Text.size() < 2 || Text.front() != '"' || Text.back() != '"') return Text;
    std::string Inner;
    for (size_t i = 1; i + 1 < Text.size(); ++i) {
        // A quote that is the last inner character has only the closing quote after it, so "ab""
        // (five characters) returns unchanged rather than as ab".
        if (Text[i] == '"') {
            // A lone quote inside: more than one literal, so no plain text.
            if (i + 2 >= Text.size() || Text[i + 1] != '"') return Text;
            // Skips the second quote of a doubled pair, so "a""b" yields a"b with one quote kept.
            ++i;
        }
        Inner += Text[i];
    }
    return Inner;
}

// A default, minimum or maximum of a field of type DataType as an SQL literal: text in quotes
// for the string types (a double-quoted literal by its text, which DEFAULT quotes again); dates
// and times as typed literals; a text given to a field of another type is an expression and is
// written as it is.
std::string ValueLiteral(const TSKNVariant& Value, TSKNAdvancedFieldType DataType) {
    if (IsStringAdvancedFieldType(DataType))
        return Quoted(DoubleQuotedLiteralText(ValueText(Value)));
    // Past the string types, the choice goes by the variant's own data type, not the field's, so a
    // date value is written as a typed literal whatever the field type.
    switch (Value.DataType()) {
        case bftDate:
            return "DATE '" + DateText(Value.AsTDate()) + "'";
        case bftTime:
            return "TIME '" + TimeText(Value.AsTTime()) + "'";
        case bftDateTime: {
            const TDateTime Stamp = Value.AsTDateTime();
            // Date and time are joined by one space inside one TIMESTAMP literal; as in TimeText,
            // milliseconds are dropped.
            return "TIMESTAMP '" + DateText(Stamp) + " " + TimeText(Stamp) + "'";
        }
        case bftLogical:
            return Value.AsBoolean() ? "TRUE" : "FALSE";
        case bftBlob:
        case bftClob:
        case bftWideClob:
        case bftBytes:
        case bftVarBytes:
            // Binary and large-text values are written as quoted text, with any single quotes
            // doubled.
            return Quoted(ValueText(Value));
        default:
            // Numbers, and text given to non-string fields, are written unquoted as their text.
            return ValueText(Value);
    }
}

// Whether the field list (names separated by ";" or ",") holds Name, ignoring case.
bool ListHasField(const std::string& List, const std::string& Name) {
    TStringList Names;
    SplitFieldList(Names, List);
    for (int i = 0; i < Names.Count(); ++i)
        if (SameText(Names.Strings(i), Name)) return true;
    return false;
}

// Any algorithm other than the three named ones is written as NONE.
const char* CompressionName(TCompressionAlgorithm Algorithm) {
    switch (Algorithm) {
        case caZLIB:
            return "ZLIB";
        case caBZIP:
            return "BZIP";
        case caPPM:
            return "PPM";
        default:
            return "NONE";
    }
}

// The bytes as MIME64 (base64) text, which the INSERT wraps in MimeToBin('...') for the reader of
// the script.
std::string MimeText(const std::vector<uint8_t>& Bytes) {
    return StringFormatClass<TStringFormat_MIME64>().StrTo(
        reinterpret_cast<const char*>(Bytes.data()), static_cast<int32_t>(Bytes.size()));
}

// The value of one field in an insert.
std::string FieldLiteral(TField& Field, TSKNAdvancedFieldType DataType) {
    // A null field is written as bare NULL whatever its type; strings and memos are quoted with
    // their single quotes doubled.
    if (Field.IsNull()) return "NULL";
    if (IsStringAdvancedFieldType(DataType) || DataType == aftMemo) return Quoted(Field.AsString());
    switch (DataType) {
        case aftDate:
            return "'" + DateText(Field.AsDateTime()) + "'";
        case aftTime:
            // A time is written as text with an explicit HH24:NN:SS pattern passed to ToDate,
            // while dates and timestamps are plain quoted text.
            return "ToDate('" + TimeText(Field.AsDateTime()) + "','HH24:NN:SS')";
        case aftDateTime:
        case aftTimeStamp: {
            const TDateTime Stamp = Field.AsDateTime();
            return "'" + DateText(Stamp) + " " + TimeText(Stamp) + "'";
        }
        case aftBoolean:
            // Booleans are written as True or False here, unlike the TRUE or FALSE that
            // ValueLiteral writes for defaults and limits.
            return Field.AsBoolean() ? "True" : "False";
        default:
            break;
    }
    if (IsBlobAdvancedFieldType(DataType) || IsBytesAdvancedFieldType(DataType))
        return "MimeToBin('" + MimeText(Field.AsBytes()) + "')";
    // Numbers and other types use AsString; BuildSQLText sets the decimal separator to '.' before
    // the rows are written.
    return Field.AsString();
}

// Writes Text into Stream in pieces the stream can take.
void WriteSQLText(TStream& Stream, const std::string& Text) {
    // Pieces of 2^30 bytes, so each count fits the int32_t that WriteBuffer takes: a 2.5 GiB text
    // goes as 1 GiB, 1 GiB and 0.5 GiB; an empty text writes nothing.
    constexpr size_t Piece = size_t{1} << 30;
    for (size_t Offset = 0; Offset < Text.size(); Offset += Piece) {
        const size_t Count = std::min(Piece, Text.size() - Offset);
        Stream.WriteBuffer(Text.data() + Offset, static_cast<int32_t>(Count));
    }
}

// Runs Body and answers its result; Finish runs afterwards, also when Body raises (Body's
// error is the one that goes on).
template <class TBody, class TFinish>
auto RunThenFinish(const TBody& Body, const TFinish& Finish) -> decltype(Body()) {
    // When Body raises, Finish runs and any error of its own is swallowed, so the rethrow passes
    // on Body's error; when Body succeeds, Finish runs outside this try and its error does
    // propagate.
    auto Guarded = [&] {
        try {
            return Body();
        } catch (...) {
            try {
                Finish();
            } catch (...) {
            }
            throw;
        }
    };
    // A void result cannot be held in a variable, so the void case runs Body and Finish without
    // storing anything.
    if constexpr (std::is_void_v<decltype(Body())>) {
        Guarded();
        Finish();
    } else {
        auto Result = Guarded();
        Finish();
        return Result;
    }
}

}  // namespace

// ---- Event relays -------------------------------------------------------------------------------

void TSKNTable::TransferBeforeRelay(TTransferOperation Operation) {
    // A Before handler, when set, replaces the wait dialog completely. Without one, no dialog is
    // made for temporary tables or when the database is in silent mode, so FTransferWait stays
    // empty and the later relays find no dialog.
    const TTransferEvents& Events = TransferEvents[static_cast<int>(Operation)];
    if (const TSKNDataSetNotifyEvent& Handler = this->*Events.Before) {
        Handler(this);
        return;
    }
    if (FTemporary || (Database() != nullptr && Database()->SilentMode())) return;
    FTransferWait = std::make_unique<TSKNWaitDialog>(Events.WaitText);
    // Only the copy lets the new dialog process pending messages at once; the other operations
    // show it without that call.
    if (Operation == TTransferOperation::Copy) FTransferWait->ProcessMessages();
}

void TSKNTable::TransferProgressRelay(TTransferOperation Operation, TObject* Sender,
                                      int32_t PercentDone, bool& Continue) {
    const TTransferEvents& Events = TransferEvents[static_cast<int>(Operation)];
    // A set Progress handler alone decides Continue; the dialog is consulted only when no handler
    // exists.
    if (const TSKNProgressEvent& Handler = this->*Events.Progress) {
        Handler(Sender, PercentDone, Continue);
        return;
    }
    // The dialog's answer becomes Continue, so cancelling in the dialog stops the transfer; with
    // neither a handler nor a dialog, Continue keeps the caller's value.
    if (FTransferWait) Continue = FTransferWait->Progress(PercentDone);
}

void TSKNTable::TransferAfterRelay(TTransferOperation Operation) {
    const TTransferEvents& Events = TransferEvents[static_cast<int>(Operation)];
    // Ownership leaves FTransferWait before Close, so the field is already empty if Close or the
    // After handler raises; the dialog is destroyed when this function returns.
    std::unique_ptr<TSKNWaitDialog> Window = std::move(FTransferWait);
    if (Window) Window->Close();
    // The After handler runs whether or not a dialog was shown.
    if (const TSKNDataSetNotifyEvent& Handler = this->*Events.After) Handler(this);
}

TSKNProgressEvent TSKNTable::TransferProgressEvent(TTransferOperation Operation) {
    // The closure captures this, so the table must outlive every use of the returned event; it
    // lets TransferRecords report progress without knowing which operation runs.
    return [this, Operation](TObject* Sender, int32_t PercentDone, bool& Continue) {
        TransferProgressRelay(Operation, Sender, PercentDone, Continue);
    };
}

// ---- Import and export
// ---------------------------------------------------------------------------

void TSKNTable::TransferUnderDataLock(TTransferOperation Operation, TDataSet* Source,
                                      TDataSet* Dest, const char* LineFormat, std::string& Log,
                                      const std::function<void()>& Done) {
    // Callers must have an open cursor, as Handle() is used unchecked here. The lock is taken
    // before the Before relay, and Finish runs in the order After relay, unlock (only while a
    // cursor still exists), then the caller's Done step.
    Handle()->LockTableData();
    auto Finish = [&] {
        TransferAfterRelay(Operation);
        if (Handle() != nullptr) Handle()->UnlockTableData();
        Done();
    };
    RunThenFinish(
        [&] {
            TransferBeforeRelay(Operation);
            std::string Errors;
            bool Continue = true;
            TransferRecords(this, Source, Dest, 100, 0, TransferProgressEvent(Operation), false,
                            true, Continue, Errors);
            // Errors that TransferRecords collected are added to Log as one formatted line; an
            // exception from the transfer instead goes on after Finish.
            if (!Errors.empty()) Log += Format(LineFormat, {Errors});
        },
        Finish);
}

// ---- Import from another dataset ----------------------------------------------------------------

bool TSKNTable::ImportTable(TDataSet* SourceTable, std::string& Log, TIndexDefs* aIndexDefs) {
    // Filtering is turned off and all four definition lists are emptied, so the new structure
    // comes only from the source; CheckInactive requires the table to be closed.
    SetFiltered(false);
    // The import succeeds only if no line was added to Log; earlier content of Log does not count.
    const size_t LogBefore = Log.size();
    CheckInactive();
    IndexDefs().Clear();
    AdvIndexDefs().Clear();
    FieldDefs().Clear();
    AdvFieldDefs().Clear();
    // The source's definitions are read while it is open.
    SourceTable->Open();
    // An engine dataset gives its advanced field and index definitions; any other dataset gives
    // only its plain FieldDefs, and its indexes come solely from aIndexDefs, so with a null
    // aIndexDefs no index is imported.
    if (auto* Engine = dynamic_cast<TSKNDataSet*>(SourceTable)) {
        AdvFieldDefs().Assign(Engine->AdvFieldDefs());
        AdvIndexDefs().Assign(Engine->AdvIndexDefs(), true);
    } else {
        FieldDefs().Assign(&SourceTable->FieldDefs());
        if (aIndexDefs != nullptr) {
            for (int i = 0; i < aIndexDefs->Count(); ++i) {
                const TIndexDef& Index = *aIndexDefs->Items(i);
                // An index with no field list cannot be rebuilt from fields, so it is logged and
                // skipped while the rest go on.
                if (Index.Fields().empty()) {
                    Log += Format(
                        "Cannot import index '%s'. Index type is not supported, index "
                        "skipped",
                        {Index.Name()});
                    Log += SKNLogLineEnd;
                    continue;
                }
                TIndexDef* Copy = IndexDefs().Add(Index.Name(), Index.Fields(), Index.Options());
                Copy->SetDescFields(Index.DescFields());
                Copy->SetCaseInsFields(Index.CaseInsFields());
            }
            // Only the first unnamed index is renamed idxPrimaryKey; any later unnamed ones keep
            // an empty name.
            for (int i = 0; i < IndexDefs().Count(); ++i)
                if (IndexDefs().Items(i)->Name().empty()) {
                    IndexDefs().Items(i)->SetName("idxPrimaryKey");
                    break;
                }
        }
    }
    // A create failure is logged and answered with false rather than raised, leaving the table
    // closed and without data.
    try {
        CreateTable();
    } catch (...) {
        Log += Format("Error importing table. Cannot create table due to error: %s\r\n",
                      {SKNCurrentExceptionMessage()});
        return false;
    }
    Open();
    // A missing cursor after Open would make the data lock fail, so it is raised here as an error
    // of its own.
    if (Handle() == nullptr) throw ESKNException(ecTableImportCursorMissing, SKNNilPointerMessage);
    // The Done step closes this table after the lock is released, so the import always ends with
    // the table inactive.
    TransferUnderDataLock(TTransferOperation::Import, SourceTable, this,
                          "Error importing table. Cannot copy data due to error: %s\r\n", Log,
                          [this] { Close(); });
    return Log.size() == LogBefore;
}

bool TSKNTable::ImportTable(TDataSet* SourceTable) {
    // The log is thrown away, yet the result still reports whether any line was written to it.
    std::string Log;
    return ImportTable(SourceTable, Log, nullptr);
}

// ---- Copy into another database -----------------------------------------------------------------

bool TSKNTable::CopyTable(const std::string& NewTableName, std::string& Log, bool& Continue,
                          const std::string& DestDatabaseFileName,
                          const std::string& DestDatabasePassword, bool IgnoreErrors,
                          bool OverwriteExistingTable, bool CopyIndexes, int32_t MinProgress,
                          int32_t MaxProgress, bool CopyAsStored) {
    // The table is closed and reopened so the copy reads from a fresh open; Finish returns to the
    // kept bookmark if it was active and closes it otherwise.
    const bool WasActive = Active();
    TBookmark Kept;
    if (WasActive) {
        Kept = GetBookmark();
        Close();
    }
    Open();
    // A destination named MEMORY, in any case, means the in-memory database; any other non-empty
    // name is a database file.
    const bool ToMemory = SameText(DestDatabaseFileName, "MEMORY");
    const std::string DestLabel = ToMemory ? std::string("MEMORY") : DestDatabaseFileName;
    std::unique_ptr<TSKNDatabase> MadeDatabase;
    std::unique_ptr<TSKNTable> NewTable;
    bool BeforeDone = false;

    // The new table is destroyed before the After relay and before the database made here, since
    // that table may belong to that database.
    auto Finish = [&] {
        NewTable.reset();
        if (BeforeDone) TransferAfterRelay(TTransferOperation::Copy);
        if (WasActive)
            GotoBookmark(Kept);
        else
            Close();
        MadeDatabase.reset();
    };
    // A failure of the copy: raised as Code, or with IgnoreErrors a log line.
    auto Problem = [&](int32_t Code, const std::string& Text) {
        if (!IgnoreErrors) throw ESKNException(Code, Text);
        Log += Text + SKNLogLineEnd;
    };

    return RunThenFinish(
        [&]() -> bool {
            // A copy onto the table itself would delete the table before reading it.
            bool SameDatabase = DestDatabaseFileName.empty();
            // For MEMORY the destination matches only if this table is itself in memory; for a
            // file name, OSSameFile catches the same file reached by another spelling.
            if (ToMemory) SameDatabase = InMemory();
            if (!SameDatabase && !ToMemory && !InMemory() && Database() != nullptr)
                SameDatabase = OSSameFile(DestDatabaseFileName, Database()->DatabaseFileName());
            // Only the same name in the same database is refused, compared without case; the same
            // name in another database is a normal copy.
            if (SameDatabase && SameText(NewTableName, FTableName)) {
                Problem(ecTableCopyIntoItself,
                        Format("Cannot copy table '%s.%s' into it self", {DestLabel, FTableName}));
                return false;
            }

            TSKNDatabase* DestDatabase = nullptr;
            // An empty file name reuses this table's own database; MEMORY leaves DestDatabase
            // null, and the new table then gets the name MEMORY as its database name.
            if (DestDatabaseFileName.empty()) {
                DestDatabase = Database();
            } else if (!ToMemory) {
                MadeDatabase = std::make_unique<TSKNDatabase>(nullptr);
                MadeDatabase->SetDatabaseName(MakeUniqueName("TempDb"));
                MadeDatabase->SetDatabaseFileName(DestDatabaseFileName);
                MadeDatabase->SetPassword(DestDatabasePassword);
                try {
                    MadeDatabase->Open();
                } catch (...) {
                    // The failed database is dropped before logging, so Finish has nothing of it
                    // left to close.
                    MadeDatabase.reset();
                    if (!IgnoreErrors) throw;
                    Log += Format("Cannot open database '%s': %s",
                                  {DestDatabaseFileName, SKNCurrentExceptionMessage()}) +
                           SKNLogLineEnd;
                    return false;
                }
                DestDatabase = MadeDatabase.get();
            }

            // Each field definition needs a field object, because records are read through those
            // objects; this check raises even when IgnoreErrors is on.
            for (int i = 0; i < FieldDefs().Count(); ++i)
                if (FindField(FieldDefs().Items(i)->Name()) == nullptr)
                    throw ESKNException(
                        ecTableCopyFieldObjectMissing,
                        "Cannot copy table \"%s\". Field object for field \"%s\" is not created.",
                        {FTableName, FieldDefs().Items(i)->Name()});

            // BeforeDone is set before the relay, so Finish still sends After if the Before
            // handler raises.
            BeforeDone = true;
            TransferBeforeRelay(TTransferOperation::Copy);

            NewTable = std::make_unique<TSKNTable>(nullptr);
            // Only a copy within the same database takes over the in-memory, temporary and session
            // settings.
            if (DestDatabaseFileName.empty()) {
                NewTable->SetInMemory(InMemory());
                NewTable->SetTemporary(Temporary());
                NewTable->SetSessionName(SessionName());
            }
            NewTable->SetDatabaseName(DestDatabase != nullptr ? DestDatabase->DatabaseName()
                                                              : DestDatabaseFileName);
            NewTable->SetTableName(NewTableName);
            NewTable->AdvFieldDefs().Assign(RestructureFieldDefs());
            if (CopyIndexes) NewTable->AdvIndexDefs().Assign(RestructureIndexDefs(), true);

            // An existing target is deleted first when OverwriteExistingTable is set, and
            // otherwise is a Problem that stops the copy.
            if (NewTable->Exists()) {
                if (OverwriteExistingTable) {
                    NewTable->DeleteTable();
                } else {
                    Problem(ToMemory ? ecTableCopyMemoryTargetExists : ecTableCopyTargetExists,
                            Format("Table '%s.%s' already exists", {DestLabel, FTableName}));
                    return false;
                }
            }
            try {
                NewTable->CreateTable();
            } catch (...) {
                const std::string Text =
                    Format("Create table '%s.%s' error: '%s'",
                           {DestLabel, FTableName, SKNCurrentExceptionMessage()});
                Problem(ecTableCopyCreateFailed, Text);
                return false;
            }
            NewTable->Open();
            // A copy holds the records as the table holds them.
            CarryRecordsOverInto(*NewTable);
            // Pages taken one by one again when the table's copy ends: a failure to give back
            // the pages left over fails the copy, which has failed already on the way out.
            TSKNCursor* InRuns = nullptr;
            try {
                // Into a file of its own, the records go in transactions of many records
                // each. A repair leaves single records out and so posts them one by one.
                TSKNDatabase* GroupDatabase = MadeDatabase != nullptr && !SameDatabase &&
                                                      !IgnoreErrors &&
                                                      !MadeDatabase->InTransaction()
                                                  ? MadeDatabase.get()
                                                  : nullptr;
                TSKNCursor* NewHandle = NewTable->Handle();
                // Index building is deferred only when copying as stored into such a grouped
                // database and the new cursor accepts the deferral.
                const bool Deferred = CopyAsStored && GroupDatabase != nullptr &&
                                      NewHandle != nullptr && NewHandle->DeferIndexBuilds();
                // Nobody else reads or writes the new file while this fills it: its pages are
                // taken in runs, and the pages of the last run left over go back at the end.
                if (CopyAsStored && GroupDatabase != nullptr && NewHandle != nullptr &&
                    NewHandle->TakePagesInRuns(SKNCopyPageRunLength()))
                    InRuns = NewHandle;
                // MinProgress and MaxProgress let a caller map this copy onto part of a larger
                // progress range.
                TransferRecords(this, this, NewTable.get(), MaxProgress, MinProgress,
                                TransferProgressEvent(TTransferOperation::Copy), false,
                                IgnoreErrors, Continue, Log, GroupDatabase,
                                CopyAsStored && GroupDatabase != nullptr);
                if (CopyAsStored && GroupDatabase != nullptr) {
                    // The indexes' pages go in one more transaction. Like the records' ones, it
                    // does not wait for the disk: the caller flushes the whole file once.
                    GroupDatabase->StartTransaction();
                    try {
                        if (Deferred) NewHandle->BuildDeferredIndexes();
                        GroupDatabase->Commit(false);
                    } catch (...) {
                        // The rollback runs only if the transaction is still open, so a failed
                        // Commit that already ended it is not rolled back again.
                        if (GroupDatabase->InTransaction()) GroupDatabase->Rollback();
                        throw;
                    }
                }
                // Leaving run mode gives back the pages left over; on this success path a failure
                // here fails the copy.
                if (InRuns != nullptr) InRuns->TakePagesInRuns(1);
            } catch (...) {
                try {
                    // On the failure path an error from giving pages back is swallowed, so the
                    // copy's original error is the one passed on.
                    if (InRuns != nullptr) InRuns->TakePagesInRuns(1);
                } catch (...) {
                }
                // The new table is closed before the rethrow; Finish then destroys it.
                NewTable->Close();
                throw;
            }
            NewTable->Close();
            return true;
        },
        Finish);
}

void TSKNTable::CopyTable(const std::string& NewTableName, const std::string& DestDatabaseFileName,
                          const std::string& DestDatabasePassword) {
    std::string Log;
    bool Continue = true;
    // Raises on any problem, never overwrites an existing table, copies indexes and reports
    // progress over 0 to 100; the boolean result is discarded.
    CopyTable(NewTableName, Log, Continue, DestDatabaseFileName, DestDatabasePassword, false, false,
              true, 0, 100);
}

// ---- Export into another dataset ----------------------------------------------------------------

bool TSKNTable::ExportTable(TDataSet* DestinationTable,
                            const TSKNCreateTableProc& CreateTablePointer, std::string& Log) {
    // The export succeeds only if no line was added to Log; the destination is closed and this
    // table reopened before the structure is copied.
    const size_t LogBefore = Log.size();
    const bool WasActive = Active();
    TBookmark Kept;
    if (WasActive) Kept = GetBookmark();
    DestinationTable->Close();
    Close();
    Open();
    if (Handle() == nullptr) throw ESKNException(ecTableExportCursorMissing, SKNNilPointerMessage);
    // An engine destination takes the advanced field definitions, any other dataset the plain
    // ones; indexes are not exported.
    if (auto* Engine = dynamic_cast<TSKNDataSet*>(DestinationTable))
        Engine->AdvFieldDefs().Assign(AdvFieldDefs());
    else
        DestinationTable->FieldDefs().Assign(&FieldDefs());
    try {
        // An empty CreateTablePointer skips creation and goes on to open the destination as it
        // stands.
        if (CreateTablePointer) CreateTablePointer();
    } catch (...) {
        Log += Format("Error exporting table. Cannot create table due to error: %s\r\n",
                      {SKNCurrentExceptionMessage()});
        return false;
    }
    try {
        DestinationTable->Open();
        // Required is cleared on both the definitions and the opened field objects, so the
        // destination does not demand values in fields this table may leave null.
        for (int i = 0; i < DestinationTable->FieldDefs().Count(); ++i)
            DestinationTable->FieldDefs().Items(i)->SetRequired(false);
        for (int i = 0; i < DestinationTable->FieldCount(); ++i)
            DestinationTable->Fields()[i]->SetRequired(false);
    } catch (...) {
        Log += Format("Error exporting table. Cannot open destination table due to error: %s\r\n",
                      {SKNCurrentExceptionMessage()});
        return false;
    }
    // The Done step runs after the unlock and returns this table to its bookmark, or closes it if
    // it was not active before.
    TransferUnderDataLock(TTransferOperation::Export, this, DestinationTable,
                          "Error exporting table. Cannot copy data due to error: %s\r\n", Log, [&] {
                              if (WasActive)
                                  GotoBookmark(Kept);
                              else
                                  Close();
                          });
    return Log.size() == LogBefore;
}

bool TSKNTable::ExportTable(TDataSet* DestinationTable,
                            const TSKNCreateTableProc& CreateTablePointer) {
    std::string Log;
    return ExportTable(DestinationTable, CreateTablePointer, Log);
}

// ---- BatchMove ----------------------------------------------------------------------------------

void TSKNTable::BatchMove(TDataSet* SourceTableOrQuery, TSKNBatchMoveType MoveType,
                          const std::string& DstTableIndexNameToIdentifyEqualRecords) {
    // The count of failed records is discarded, and with a null log failures are counted but not
    // described.
    RunBatchMove(SourceTableOrQuery, MoveType, DstTableIndexNameToIdentifyEqualRecords, nullptr);
}

int32_t TSKNTable::BatchMove(TDataSet* SourceTableOrQuery, TSKNBatchMoveType MoveType,
                             const std::string& DstTableIndexNameToIdentifyEqualRecords,
                             std::string& Log) {
    return RunBatchMove(SourceTableOrQuery, MoveType, DstTableIndexNameToIdentifyEqualRecords,
                        &Log);
}

namespace {

// Every field of Source whose name Dest knows, copied into Dest's current record.
void CopyMatchingFields(TDataSet& Source, TDataSet& Dest) {
    // Fields are matched by name only; source fields that Dest lacks are skipped and Dest's other
    // fields keep their values.
    for (int i = 0; i < Source.FieldCount(); ++i) {
        TField* SourceField = Source.Fields()[i];
        if (TField* DestField = Dest.FindField(SourceField->FieldName()))
            AssignFieldValue(SourceField, DestField);
    }
}

// Looks the record of Values up in Table by its active index: each index field takes the
// value of the field of its name in Values (cleared when Values has none).
bool FindByKey(TSKNTable& Table, TDataSet& Values) {
    // SetKey puts the table into key entry, so the assignments below fill the search key, not the
    // current record.
    Table.SetKey();
    for (int32_t k = 0; k < Table.IndexFieldCount(); ++k) {
        TField* KeyField = Table.GetIndexField(k);
        if (TField* Value = Values.FindField(KeyField->FieldName()))
            AssignFieldValue(Value, KeyField);
        else
            KeyField->Clear();
    }
    // GotoKey answers true only on an exact match, and then the table's cursor is on the record
    // found.
    return Table.GotoKey();
}

// Rounds to nearest with ties to even under the default mode: 1 of 8 gives 12.5 and then 12, 3 of
// 8 gives 37.5 and then 38; a zero or negative total gives 0.
int32_t Percent(int64_t Done, int64_t Total) {
    if (Total <= 0) return 0;
    return static_cast<int32_t>(
        std::nearbyint(static_cast<double>(Done) / static_cast<double>(Total) * 100.0));
}

}  // namespace

// Returns how many records failed to be written. The body changes indexes, master source and
// position on both datasets, and Restore puts all of them back, also after an error.
int32_t TSKNTable::RunBatchMove(TDataSet* Source, TSKNBatchMoveType MoveType,
                                const std::string& IndexName, std::string* Log) {
    int32_t NotWritten = 0;
    DisableControls();
    Source->DisableControls();
    // An inactive dataset keeps an empty bookmark, which Restore then skips.
    const TBookmark DestKept = Active() ? GetBookmark() : TBookmark();
    const TBookmark SourceKept = Source->Active() ? Source->GetBookmark() : TBookmark();
    const std::string SavedIndexFieldNames = IndexFieldNames();
    const std::string SavedIndexName = this->IndexName();
    TDataSource* SavedMasterSource = MasterSource();
    std::string CreatedIndex;
    auto* SourceTable = dynamic_cast<TSKNTable*>(Source);
    std::string SourceIndexFieldNames, SourceIndexName, SourceCreatedIndex;
    bool SourceIndexChanged = false;
    bool BeforeDone = false;

    // Restore undoes in reverse: After relay, source index and the index created on it, this
    // table's index, master source and created index, controls, then positions.
    auto Restore = [&] {
        if (BeforeDone) TransferAfterRelay(TTransferOperation::BatchMove);
        if (SourceIndexChanged) {
            if (!SourceIndexFieldNames.empty())
                SourceTable->SetIndexFieldNames(SourceIndexFieldNames);
            else
                SourceTable->SetIndexName(SourceIndexName);
            if (!SourceCreatedIndex.empty() && SourceTable->Handle() != nullptr) {
                SourceTable->Handle()->DeleteIndex(SourceCreatedIndex);
                SourceTable->IndexDefs().SetUpdated(false);
            }
        }
        if (!SavedIndexFieldNames.empty())
            SetIndexFieldNames(SavedIndexFieldNames);
        else
            SetIndexName(SavedIndexName);
        SetMasterSource(SavedMasterSource);
        if (!CreatedIndex.empty() && Handle() != nullptr) {
            Handle()->DeleteIndex(CreatedIndex);
            IndexDefs().SetUpdated(false);
        }
        EnableControls();
        Source->EnableControls();
        // The bookmark is checked for validity first, since the move may have deleted the record
        // it points to.
        if (!DestKept.empty() && Active() && BookmarkValid(DestKept)) GotoBookmark(DestKept);
        if (!SourceKept.empty() && Source->Active()) Source->GotoBookmark(SourceKept);
    };

    // A failed write is cancelled, counted and logged with its record number, and the loop goes on
    // with the next record.
    auto WriteRecord = [&](int64_t RecordNumber, bool Inserting) {
        try {
            if (Inserting)
                Insert();
            else
                Edit();
            CopyMatchingFields(*Source, *this);
            Post();
        } catch (...) {
            const std::string Message = SKNCurrentExceptionMessage();
            try {
                Cancel();
            } catch (...) {
            }
            ++NotWritten;
            if (Log != nullptr)
                *Log += Format(
                    "Batch move into table \"%s\". Record #%d was not written due to "
                    "error: %s\r\n",
                    {FTableName, RecordNumber, Message});
        }
    };

    RunThenFinish(
        [&] {
            // Without a master source and with no index field names, lookups run over all records
            // through the index chosen below.
            SetMasterSource(nullptr);
            SetIndexFieldNames("");
            Source->Open();
            // A copy, or a table that does not exist yet, is rebuilt from the source's field
            // definitions; index definitions are taken over only from an engine source, after
            // refreshing them.
            if (MoveType == bmtCopy || !Exists()) {
                Close();
                AdvFieldDefs().Clear();
                AdvIndexDefs().Clear();
                FieldDefs().Assign(&Source->FieldDefs());
                IndexDefs().Clear();
                if (auto* Engine = dynamic_cast<TSKNDataSet*>(Source)) {
                    Engine->IndexDefs().Update();
                    IndexDefs().Assign(&Engine->IndexDefs());
                }
                CreateTable();
            }
            Open();
            Source->First();

            // The key index is the one named by the caller, else the primary index, else an index
            // over the fields both datasets share (ascending and case-sensitive), found or created
            // and dropped again by Restore.
            if (!IndexName.empty()) SetIndexName(IndexName);
            IndexDefs().Update();
            if (this->IndexName().empty())
                for (int i = 0; i < IndexDefs().Count(); ++i)
                    if (IndexDefs().Items(i)->Options().Contains(TIndexOption::ixPrimary)) {
                        SetIndexName(IndexDefs().Items(i)->Name());
                        break;
                    }
            if (this->IndexName().empty()) {
                TStringList Names, Orders, Cases;
                for (int i = 0; i < Source->FieldCount(); ++i) {
                    const std::string& Name = Source->Fields()[i]->FieldName();
                    if (FindField(Name) == nullptr) continue;
                    Names.Add(Name);
                    Orders.Add("ASC");
                    Cases.Add("CASE");
                }
                bool IsCreated = false;
                const std::string Found = FindOrCreateIndex(Names, Orders, Cases, IsCreated);
                if (IsCreated) CreatedIndex = Found;
                SetIndexName(Found);
            }

            // For synchronize the total also counts this table's records, because the second pass
            // goes on counting with the same i: with 10 source and 5 table records the first step
            // reports Percent(1, 15) = 7.
            int64_t Total = Source->RecordCount();
            if (MoveType == bmtSynchronize) Total += RecordCount();
            int64_t i = 1;
            bool Continue = true;
            BeforeDone = true;
            // A set BeforeBatchMove handler is called directly with Source, not this table, and
            // then no wait dialog is shown.
            if (BeforeBatchMove)
                BeforeBatchMove(Source);
            else
                TransferBeforeRelay(TTransferOperation::BatchMove);

            int64_t RecordNumber = 1;
            while (!Source->Eof()) {
                TransferProgressRelay(TTransferOperation::BatchMove, Source, Percent(i, Total),
                                      Continue);
                if (!Continue) break;
                // A copy never looks a key up, so every source record is inserted. When a match is
                // found, update-type moves edit it, a delete move deletes it and a plain append
                // leaves it. When none is found, append, append-update, copy and synchronize
                // insert, while update and delete do nothing.
                const bool Found = MoveType != bmtCopy && FindByKey(*this, *Source);
                if (Found) {
                    if (MoveType == bmtAppendUpdate || MoveType == bmtUpdate ||
                        MoveType == bmtSynchronize)
                        WriteRecord(RecordNumber, false);
                    else if (MoveType == bmtDelete)
                        Delete();
                } else if (MoveType == bmtAppend || MoveType == bmtAppendUpdate ||
                           MoveType == bmtCopy || MoveType == bmtSynchronize) {
                    WriteRecord(RecordNumber, true);
                }
                Source->Next();
                ++i;
                ++RecordNumber;
            }

            if (MoveType == bmtSynchronize && Continue) {
                // The total is counted again, because the first pass may have added records to
                // this table.
                Total = Source->RecordCount() + RecordCount();
                First();
                TStringList Names, Orders, Cases;
                // The key fields with the descending and case-insensitive flags of this table's
                // active index, so the source gets an index ordering and comparing keys the same
                // way.
                const TIndexDef* Active = nullptr;
                const int Position = IndexDefs().IndexOf(this->IndexName());
                if (Position >= 0) Active = IndexDefs().Items(Position);
                std::vector<std::string> KeyNames;
                for (int32_t k = 0; k < IndexFieldCount(); ++k) {
                    const std::string Name = GetIndexField(k)->FieldName();
                    KeyNames.push_back(Name);
                    Names.Add(Name);
                    Orders.Add(Active != nullptr && ListHasField(Active->DescFields(), Name)
                                   ? "DESC"
                                   : "ASC");
                    Cases.Add(Active != nullptr && ListHasField(Active->CaseInsFields(), Name)
                                  ? "NO_CASE"
                                  : "CASE");
                }
                // An engine source table gets a matching index, found or created, and its own
                // settings are saved first so Restore can put them back.
                if (SourceTable != nullptr) {
                    SourceIndexFieldNames = SourceTable->IndexFieldNames();
                    SourceIndexName = SourceTable->IndexName();
                    SourceIndexChanged = true;
                    bool IsCreated = false;
                    const std::string Found =
                        SourceTable->FindOrCreateIndex(Names, Orders, Cases, IsCreated);
                    if (IsCreated) SourceCreatedIndex = Found;
                    SourceTable->SetIndexName(Found);
                }
                std::string KeyFields;
                // Key names joined by ";" as Locate expects, for sources that are not engine
                // tables.
                for (const std::string& Name : KeyNames)
                    KeyFields += (KeyFields.empty() ? "" : ";") + Name;
                while (!Eof()) {
                    TransferProgressRelay(TTransferOperation::BatchMove, Source, Percent(i, Total),
                                          Continue);
                    if (!Continue) break;
                    bool Found = false;
                    if (SourceTable != nullptr) {
                        Found = FindByKey(*SourceTable, *this);
                    } else {
                        std::vector<Variant> Values;
                        for (const std::string& Name : KeyNames)
                            Values.push_back(FieldByName(Name)->AsVariant());
                        // A single key value is passed alone and several as a variant array, one
                        // element for each key field.
                        Found = Source->Locate(
                            KeyFields, Values.size() == 1 ? Values[0] : Variant::Array(Values), {});
                    }
                    // Records whose key the source lacks are deleted. Delete leaves the cursor on
                    // the following record, so only a kept record needs Next.
                    if (Found)
                        Next();
                    else
                        Delete();
                    ++i;
                }
            }
        },
        Restore);
    return NotWritten;
}

// ---- Export as SQL text -------------------------------------------------------------------------

std::string TSKNTable::QuoteIdentifier(const std::string& Identifier) {
    // The name is left bare only when it is a plain identifier and not a reserved word; otherwise
    // it is single-quoted with its quotes doubled, so my field becomes 'my field'.
    if (Identifier.find_first_of(" -") == std::string::npos && IsPlainIdentifier(Identifier) &&
        FindReservedWord(Identifier) == rwNone)
        return Identifier;
    return Quoted(Identifier);
}

std::string TSKNTable::BuildSQLText() {
    TFormatSettingsScope Settings;
    // The decimal separator is '.' while the script is built, so numbers in defaults and inserts
    // are written with a point.
    FormatSettings().DecimalSeparator = '.';
    const TSKNExportToSqlOptions& Options = FExportToSqlOptions;
    const std::string Name = QuoteIdentifier(FTableName);
    std::string Text;
    // The structure is one CREATE TABLE statement, with an optional DROP TABLE before it, one line
    // for each field, and ",CRLF" between the lines.
    if (Options.Structure) {
        if (Options.AddDropTable) Text += "DROP TABLE " + Name + ";" + CRLF;
        Text += "CREATE TABLE " + Name + " (" + CRLF;
        TSKNAdvFieldDefs& Fields = AdvFieldDefs();
        for (int32_t i = 0; i < Fields.Count(); ++i) {
            const TSKNAdvFieldDef& Field = *Fields.GetDef(i);
            if (i > 0) Text += std::string(",") + CRLF;
            Text += "  " + QuoteIdentifier(Field.Name);
            // A plain string field is written as VARCHAR; every other type uses its engine type
            // name.
            Text += Field.DataType == aftString ? std::string(" VARCHAR")
                                                : " " + AdvancedFieldTypeName(Field.DataType);
            if (IsSizedAdvancedFieldType(Field.DataType))
                Text += "(" + std::to_string(Field.Size) + ")";
            // BLOB storage settings are written only when that option is on and only for blob
            // fields.
            if (Options.BlobSettings && IsBlobAdvancedFieldType(Field.DataType))
                Text += " BLOBBlockSize " + std::to_string(Field.BLOBBlockSize) +
                        " BLOBCompressionAlgorithm " +
                        CompressionName(Field.BLOBCompressionAlgorithm) + " BLOBCompressionMode " +
                        std::to_string(Field.BLOBCompressionMode);
            if (!Field.DefaultValue.IsNull())
                Text += " DEFAULT " + ValueLiteral(Field.DefaultValue, Field.DataType);
            if (Field.Required) Text += " NOT NULL";
            if (!Field.MinValue.IsNull())
                Text += " MINVALUE " + ValueLiteral(Field.MinValue, Field.DataType);
            if (!Field.MaxValue.IsNull())
                Text += " MAXVALUE " + ValueLiteral(Field.MaxValue, Field.DataType);
        }
        TSKNAdvIndexDefs& Indexes = AdvIndexDefs();
        for (int32_t i = 0; i < Indexes.Count(); ++i) {
            const TSKNAdvIndexDef& Index = *Indexes.GetDef(i);
            // Indexes follow the fields inside the same parentheses, each after ", " and a line
            // break.
            Text += std::string(", ") + CRLF + "  ";
            if (Index.Options.Contains(TIndexOption::ixPrimary))
                Text += "PRIMARY KEY";
            else if (Index.Options.Contains(TIndexOption::ixUnique))
                Text += "UNIQUE INDEX";
            else
                Text += "INDEX";
            if (!Index.Name.empty()) Text += " " + QuoteIdentifier(Index.Name);
            Text += " (";
            TStringList Names;
            SplitFieldList(Names, Index.Fields);
            for (int k = 0; k < Names.Count(); ++k) {
                const std::string Field = Names.Strings(k);
                if (k > 0) Text += ", ";
                Text += QuoteIdentifier(Field);
                // Descending and case-insensitive marks come from the index's own field lists,
                // compared without case.
                if (ListHasField(Index.DescFields, Field)) Text += " DESC";
                if (ListHasField(Index.CaseInsFields, Field)) Text += " NOCASE";
            }
            Text += ")";
        }
        // The statement is closed on a line of its own.
        Text += std::string(CRLF) + ");" + CRLF;
    }
    // Each record becomes one INSERT; the statement head is built once and each column's field
    // object is looked up once by name before the walk.
    if (Options.Data) {
        TSKNAdvFieldDefs& Fields = AdvFieldDefs();
        std::string Head = "INSERT INTO " + Name + " ";
        if (Options.FieldNamesInInserts) {
            Head += "(";
            for (int32_t i = 0; i < Fields.Count(); ++i)
                Head += (i > 0 ? ", " : "") + QuoteIdentifier(Fields.GetDef(i)->Name);
            Head += ") values (";
        } else {
            Head += "values (";
        }
        std::vector<TField*> Columns;
        for (int32_t i = 0; i < Fields.Count(); ++i)
            Columns.push_back(FieldByName(Fields.GetDef(i)->Name));
        // The walk starts at the first record and leaves the cursor at Eof.
        for (First(); !Eof(); Next()) {
            Text += Head;
            for (int32_t i = 0; i < Fields.Count(); ++i) {
                if (i > 0) Text += ", ";
                Text += FieldLiteral(*Columns[static_cast<size_t>(i)], Fields.GetDef(i)->DataType);
            }
            Text += std::string(");") + CRLF;
        }
    }
    // The script ends with one more CRLF after the last statement.
    return Text + CRLF;
}

std::string TSKNTable::ExportToSQL() {
    // The table must be inactive; it is opened for the build and closed afterwards, also when the
    // build raises.
    CheckInactive();
    Open();
    std::string Text;
    try {
        Text = BuildSQLText();
    } catch (...) {
        Close();
        throw;
    }
    Close();
    return Text;
}

// The UTF-8 script is converted to ANSI before it is written.
void TSKNTable::ExportToSQL(TStream& Stream) { WriteSQLText(Stream, Utf8ToAnsi(ExportToSQL())); }

void TSKNTable::ExportToSQL(const std::string& FileName) {
    CheckInactive();
    // fmCreate creates the file, so an existing file of that name is written anew; the stream is
    // released when this function returns.
    TSKNFileStream Stream(FileName, fmCreate, false);
    ExportToSQL(Stream);
}
