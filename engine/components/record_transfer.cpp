// The record transfer and the SQL export options of the table component, and the dataset
// component's answers to a data provider.

#include "engine/components/record_transfer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "engine/components/dataset.h"
#include "engine/components/definitions.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/file/storage_options.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"

void TSKNExportToSqlOptions::Assign(const TPersistent* Source) {
    const auto* Options = dynamic_cast<const TSKNExportToSqlOptions*>(Source);
    if (Options == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    Structure = Options->Structure;
    AddDropTable = Options->AddDropTable;
    BlobSettings = Options->BlobSettings;
    Data = Options->Data;
    FieldNamesInInserts = Options->FieldNamesInInserts;
}

std::string SKNCurrentExceptionMessage() {
    try {
        throw;
    } catch (const Exception& E) {
        return E.Message();
    } catch (const std::exception& E) {
        return E.what();
    } catch (...) {
        return "Unknown error";
    }
}

namespace {

std::string TableNameOf(TObject* Object) {
    const auto* Table = dynamic_cast<const TSKNTable*>(Object);
    return Table != nullptr ? Table->TableName() : std::string("unknown");
}

// The source field of field definition Index, nullptr when the dataset has no field object
// for it.
TField* SourceFieldOf(TDataSet& Source, int Index) {
    if (Source.FieldCount() == Source.FieldDefs().Count()) return Source.Fields()[Index];
    return Source.FindField(Source.FieldDefs().Items(Index)->Name());
}

// The destination field of SourceField: by the object ID of its extended definition among the
// source's restructure definitions when asked for and both are tables, else by name.
TField* DestFieldOf(TDataSet& Source, TDataSet& Dest, TField& SourceField, bool ByObjectID) {
    auto* SourceTable = dynamic_cast<TSKNTable*>(&Source);
    if (ByObjectID && SourceTable != nullptr && dynamic_cast<TSKNTable*>(&Dest) != nullptr) {
        const TSKNAdvFieldDef* Def = SourceTable->AdvFieldDefs().Find(SourceField.FieldName());
        if (Def != nullptr) {
            TSKNAdvFieldDefs& Target = SourceTable->RestructureFieldDefs();
            for (int32_t i = 0; i < Target.Count(); ++i)
                if (Target.GetDef(i)->ObjectID == Def->ObjectID)
                    return i < Dest.FieldCount() ? Dest.Fields()[i] : nullptr;
        }
    }
    return Dest.FindField(SourceField.FieldName());
}

// The records a transfer posts, grouped into transactions of a bounded size on the destination's
// database (none without one): one commit, journal and checksum for many records, and no more
// changed pages held than a group makes. What is not committed when the transfer fails is
// rolled back.
class TPostGroups {
public:
    TPostGroups(TSKNDatabase* Database, int32_t PerTransaction)
        : FDatabase(Database), FPerTransaction(PerTransaction) {
        if (FDatabase != nullptr) FDatabase->StartTransaction();
    }
    ~TPostGroups() {
        if (FDatabase == nullptr) return;
        try {
            if (FDatabase->InTransaction()) FDatabase->Rollback();
        } catch (...) {
        }
    }
    TPostGroups(const TPostGroups&) = delete;
    TPostGroups& operator=(const TPostGroups&) = delete;

    void Posted() {
        if (FDatabase == nullptr || ++FPosted < FPerTransaction) return;
        FDatabase->Commit(false);
        FPosted = 0;
        FDatabase->StartTransaction();
    }
    void Finish(bool Durable) {
        if (FDatabase == nullptr) return;
        FDatabase->Commit(Durable);
        FDatabase = nullptr;
    }

private:
    TSKNDatabase* FDatabase;
    int32_t FPerTransaction;
    int32_t FPosted = 0;
};

// The records Dest takes in one transaction of a grouped transfer (see the header).
int32_t RecordsPerTransactionOf(TDataSet& Dest) {
    try {
        return SKNTransferRecordsPerTransactionFor(Dest.GetRecordSize());
    } catch (...) {
        // A destination that cannot tell its record size takes whole groups.
        return SKNTransferRecordsPerTransaction;
    }
}

// The fields of a transfer that take their values as the source stores them: those of an engine
// dataset whose destination field, of an engine dataset too, has the same type and size. Both
// fields are found once, for the whole transfer.
class TStoredValueCopy {
public:
    TStoredValueCopy(TDataSet& Source, TDataSet& Dest, bool AsStored, bool ByObjectID)
        : FSource(dynamic_cast<TSKNDataSet*>(&Source)), FDest(dynamic_cast<TSKNDataSet*>(&Dest)) {
        if (!AsStored || FSource == nullptr || FDest == nullptr) return;
        const int Count = Source.FieldDefs().Count();
        FPairs.assign(static_cast<size_t>(Count), {});
        for (int i = 0; i < Count; ++i) {
            TField* From = SourceFieldOf(Source, i);
            TField* To = From != nullptr ? DestFieldOf(Source, Dest, *From, ByObjectID) : nullptr;
            if (To != nullptr && From->FieldKind() == TFieldKind::fkData &&
                To->FieldKind() == TFieldKind::fkData && From->DataType() == To->DataType() &&
                From->Size() == To->Size() && From->FieldNo() > 0 && To->FieldNo() > 0 &&
                !To->ReadOnly())
                FPairs[static_cast<size_t>(i)] = {From, To};
        }
    }

    // Whether field definition Index of the source is copied as stored.
    bool Alike(int Index) const {
        return static_cast<size_t>(Index) < FPairs.size() &&
               FPairs[static_cast<size_t>(Index)].From != nullptr;
    }
    TField* From(int Index) const { return FPairs[static_cast<size_t>(Index)].From; }
    TField* To(int Index) const { return FPairs[static_cast<size_t>(Index)].To; }
    // REQUIRES: Alike(Index).
    void Copy(int Index) const {
        FSource->CopyFieldValue(From(Index)->FieldNo() - 1, false, To(Index)->FieldNo() - 1, FDest);
    }

private:
    struct TPair {
        TField* From = nullptr;
        TField* To = nullptr;
    };
    TSKNDataSet* FSource;
    TSKNDataSet* FDest;
    std::vector<TPair> FPairs;
};

}  // namespace

int32_t SKNTransferRecordsPerTransactionFor(int64_t RecordBytes) {
    const int64_t Room = SKNDefaultStorageOptions.TransactionPageMemory / 2;
    if (RecordBytes <= 0) return SKNTransferRecordsPerTransaction;
    return static_cast<int32_t>(std::clamp<int64_t>(Room / RecordBytes,
                                                    SKNFewestTransferRecordsPerTransaction,
                                                    SKNTransferRecordsPerTransaction));
}

bool TransferRecords(TObject* Table, TDataSet* Source, TDataSet* Dest, int32_t MaxProgress,
                     int32_t MinProgress, const TSKNProgressEvent& OnProgress, bool ByObjectID,
                     bool IgnoreErrors, bool& Continue, std::string& Log,
                     TSKNDatabase* GroupDatabase, bool AsStored) {
    bool Result = true;
    const std::string LogTableName = TableNameOf(Table);
    Source->CheckBrowseMode();
    int64_t RecordNumber = 1;

    int64_t ProgressStep = 1;
    if (MaxProgress != MinProgress)
        ProgressStep = Source->RecordCount() / (int64_t{MaxProgress} - MinProgress) + 1;
    // A band given upside down must not make the step 0 or negative.
    const int64_t ReportEvery = std::clamp<int64_t>(ProgressStep, 1, 30);

    try {
        Source->Refresh();
    } catch (...) {
    }
    TBookmark Kept = Source->GetBookmark();
    const TStoredValueCopy StoredCopy(*Source, *Dest, AsStored, ByObjectID);
    TPostGroups Groups(GroupDatabase, GroupDatabase != nullptr ? RecordsPerTransactionOf(*Dest)
                                                               : SKNTransferRecordsPerTransaction);
    try {
        // A damaged record: jump to the next one that can be read (by its number), naming each
        // one passed over. False when none can be read; going on would copy the record in
        // place again and again.
        const auto StepToReadable = [&] {
            while (Source->RecordCount() >= RecordNumber) {
                try {
                    Source->SetRecNo(static_cast<int32_t>(RecordNumber));
                    return true;
                } catch (...) {
                    Log += "Record #" + std::to_string(RecordNumber) + " corrupted and skipped." +
                           SKNLogLineEnd;
                    ++RecordNumber;
                    Result = false;
                }
            }
            Result = false;
            return false;
        };
        bool Readable = true;
        try {
            Source->First();
        } catch (...) {
            if (!IgnoreErrors) throw;
            Readable = StepToReadable();
        }
        // An open that passed over unreadable first records shows none: they are looked for
        // by number too.
        if (Readable && IgnoreErrors && Source->Eof() && Source->RecordCount() > 0)
            Readable = StepToReadable();
        while (Readable && !Source->Eof()) {
            Dest->Insert();
            for (int i = 0; i < Source->FieldDefs().Count(); ++i) {
                const bool Alike = StoredCopy.Alike(i);
                TField* SourceField = Alike ? StoredCopy.From(i) : SourceFieldOf(*Source, i);
                if (SourceField == nullptr) {
                    const std::string Text = Format(
                        "Cannot copy field '%s' of table \"%s\": its data type is not "
                        "supported",
                        {Source->FieldDefs().Items(i)->Name(), TableNameOf(Source)});
                    Log += Text + SKNLogLineEnd;
                    if (!IgnoreErrors) throw ESKNException(ecTransferFieldTypeUnsupported, Text);
                    Result = false;
                    continue;
                }
                TField* DestField = Alike ? StoredCopy.To(i)
                                          : DestFieldOf(*Source, *Dest, *SourceField, ByObjectID);
                if (DestField == nullptr) continue;
                try {
                    if (Alike)
                        StoredCopy.Copy(i);
                    else
                        AssignFieldValue(SourceField, DestField);
                } catch (...) {
                    Log += Format(
                        "Error copying table \"%s\". Record #%d, field '%s' was copied with Null "
                        "value due to error: %s\r\n",
                        {LogTableName, RecordNumber, SourceField->FieldName(),
                         SKNCurrentExceptionMessage()});
                    try {
                        DestField->Clear();
                    } catch (...) {
                    }
                    Result = false;
                    if (!IgnoreErrors) throw;
                }
            }
            bool Posted = false;
            try {
                Dest->Post();
                Posted = true;
            } catch (...) {
                Log += Format(
                    "Error copying table \"%s\". Record #%d was not imported due to error: %s\r\n",
                    {LogTableName, RecordNumber, SKNCurrentExceptionMessage()});
                Log += SKNLogLineEnd;
                try {
                    Dest->Cancel();
                } catch (...) {
                }
                Result = false;
                if (!IgnoreErrors) throw;
            }
            if (Posted) Groups.Posted();
            ++RecordNumber;

            try {
                Source->Next();
            } catch (...) {
                if (!StepToReadable()) break;
            }

            if ((RecordNumber - 2) % ReportEvery == 0) {
                int32_t PercentDone = MinProgress;
                const int64_t Count = Source->RecordCount();
                if (Count > 0)
                    PercentDone =
                        MinProgress +
                        static_cast<int32_t>(std::nearbyint(static_cast<double>(RecordNumber - 1) *
                                                            (int64_t{MaxProgress} - MinProgress) /
                                                            static_cast<double>(Count)));
                if (OnProgress) OnProgress(Source, PercentDone, Continue);
                if (!Continue) {
                    Log += std::string("Terminated by User.") + SKNLogLineEnd;
                    Result = false;
                    break;
                }
            }
        }
        // A transfer as stored leaves the wait for the disk to its caller.
        Groups.Finish(!AsStored);
    } catch (...) {
        try {
            if (Dest->State() == TDataSetState::dsInsert) Dest->Cancel();
        } catch (...) {
        }
        if (!Kept.empty()) {
            try {
                Source->GotoBookmark(Kept);
            } catch (...) {
            }
        }
        throw;
    }
    if (!Kept.empty()) {
        try {
            Source->GotoBookmark(Kept);
        } catch (...) {
        }
    }
    return Result;
}

// ---- Provider support ---------------------------------------------------------------------------

int32_t TSKNDataSet::ProviderExecuteStatement(const std::string& SQL, TParams* Params) {
    TDataSet* ResultSet = nullptr;
    return ProviderExecuteStatementWithResult(SQL, Params, ResultSet);
}

int32_t TSKNDataSet::ProviderExecuteStatementWithResult(const std::string& SQL, TParams* Params,
                                                        TDataSet*& ResultSet) {
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName(DatabaseName());
    Query.SetSessionName(SessionName());
    Query.SetInMemory(InMemory());
    TStringList Lines;
    Lines.SetText(SQL);
    Query.SetSQL(Lines);
    // Named parameters take their values by name; a text whose parameters are all "?" names
    // none, and takes the given ones in their order.
    if (Params != nullptr && Query.ParamCount() > 0)
        Query.SetParams(*Params);
    else if (Params != nullptr)
        Query.Params().Assign(Params);
    // The query is the result set only while it runs.
    ResultSet = &Query;
    try {
        Query.ExecSQL();
    } catch (...) {
        ResultSet = nullptr;
        throw;
    }
    ResultSet = nullptr;
    return Query.RowsAffected();
}

void TSKNDataSet::ProviderEndTransaction(bool Commit) {
    SetDBFlag(SKNDBFlagProviderTransaction, true);
    try {
        if (Commit)
            Database()->Commit(true);
        else
            Database()->Rollback();
    } catch (...) {
        SetDBFlag(SKNDBFlagProviderTransaction, false);
        throw;
    }
    SetDBFlag(SKNDBFlagProviderTransaction, false);
}

bool TSKNDataSet::ProviderInTransaction() {
    return Handle() != nullptr && Handle()->Session() != nullptr &&
           Handle()->Session()->InTransaction();
}

void TSKNDataSet::ProviderStartTransaction() {
    SetDBFlag(SKNDBFlagProviderTransaction, true);
    try {
        Database()->StartTransaction();
    } catch (...) {
        SetDBFlag(SKNDBFlagProviderTransaction, false);
        throw;
    }
}

bool TSKNDataSet::ProviderUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
    if (!OnUpdateRecord) return false;
    TUpdateAction Action = TUpdateAction::uaFail;
    OnUpdateRecord(Delta, UpdateKind, Action);
    return Action == TUpdateAction::uaApplied;
}
