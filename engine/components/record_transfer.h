// The record transfer the table component imports, exports, copies and restructures tables
// with, and the options of its export to SQL text.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/database.h"
#include "platform/db/component.h"

class TDataSet;

// What a table's export to SQL text writes.
class TSKNExportToSqlOptions : public TPersistent {
public:
    // Copies the five settings from another options object; any other source is refused.
    void Assign(const TPersistent* Source) override;

    bool Structure = true;
    bool AddDropTable = true;
    bool BlobSettings = false;
    bool Data = false;
    bool FieldNamesInInserts = false;
};

// The log line ending of every transfer and maintenance operation.
inline constexpr const char* SKNLogLineEnd = "\r\n";

// The message of the exception being handled (inside a catch block).
std::string SKNCurrentExceptionMessage();

// Copies every record of Source into Dest, appending a line to Log for each problem; answers
// whether everything was copied. Table names the work in the log lines ("unknown" when it is no
// table component). Percentages between MinProgress and MaxProgress go to OnProgress with Source
// as sender; a handler that clears Continue stops the transfer. ByObjectID finds each
// destination field through Source's restructure definitions (both must be table components),
// else by name. With IgnoreErrors a field that cannot be copied is cleared and a record that
// cannot be posted is left out; without, the first failure goes on to the caller after its log
// line. Records that cannot be read are skipped and logged; when no readable record follows,
// the transfer ends. Source's position is restored in every case. With GroupDatabase (Dest's
// database, in no transaction), the records are posted in transactions of
// SKNTransferRecordsPerTransactionFor(Dest's record size) records each, the last committed at
// the end; a failure rolls back the records of its transaction. REQUIRES: no GroupDatabase with
// IgnoreErrors, where a record left out must not take the others of its transaction with it. With
// AsStored, a field whose destination field has the same type and size, both datasets being engine
// datasets, takes the value as the source stores it (a BLOB byte for byte, as its field stores it)
// instead of through the fields' conversions; its last transaction is then committed without
// waiting for the disk either, which the caller sees to.
inline constexpr int32_t SKNTransferRecordsPerTransaction = 4096;
inline constexpr int32_t SKNFewestTransferRecordsPerTransaction = 64;
// The records of one transaction of a grouped transfer into a table whose records take
// RecordBytes bytes: SKNTransferRecordsPerTransaction, fewer for wide records, so that the pages
// a transaction changes stay within half the memory a transaction keeps them in (past it they
// wait in a side file and are written twice), but never fewer than
// SKNFewestTransferRecordsPerTransaction; SKNTransferRecordsPerTransaction for an unknown size
// (0 or less).
int32_t SKNTransferRecordsPerTransactionFor(int64_t RecordBytes);
bool TransferRecords(TObject* Table, TDataSet* Source, TDataSet* Dest, int32_t MaxProgress,
                     int32_t MinProgress, const TSKNProgressEvent& OnProgress, bool ByObjectID,
                     bool IgnoreErrors, bool& Continue, std::string& Log,
                     TSKNDatabase* GroupDatabase = nullptr, bool AsStored = false);
