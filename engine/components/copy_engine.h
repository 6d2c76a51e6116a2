// The copy engine behind the database component's compact, repair, password and settings
// changes: it makes a new database file with the settings it is given and copies every table of
// the old file into it, table by table, through table components. Installed into the database
// component at components start-up.
// Invariants: the old file is only read; whatever happens, the temporary component of the new
// file is gone and the old database is closed when the copy returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/components/database.h"

// Copies every table of Database (closed) into a new file NewDatabaseFileName made with the
// settings of Options. Each table owns a band of the progress as wide as its share of the work
// (its records times the bytes of a record, of the sum over every table; equal shares for a
// repair), the bands following one another from 0 to 100, and 100 comes once at the end. Problems
// go to Log as lines. Raises 20303 when the folder of the new file has less room than the old file
// takes; without IgnoreErrors, 30449 when the new file cannot be made and 20199 when a table cannot
// be copied. Answers false when the user aborted, when the table list of the old file could not be
// read, or (with IgnoreErrors) when the new file could not be made; else IgnoreErrors or an empty
// Log.
bool SKNCopyDatabase(TSKNDatabase& Database, const std::string& NewDatabaseFileName,
                     std::string& Log, const TSKNCopyDatabaseOptions& Options);

// Bytes free to the caller in Folder, or -1 when that cannot be told.
using TSKNFreeSpaceQuery = std::function<int64_t(const std::string& Folder)>;
// Replaces the file system's answer (tests); an empty function restores it.
void SKNSetFreeSpaceQuery(TSKNFreeSpaceQuery Query);

// Whether a copy that is no repair takes the records as the old file stores them (true, the
// default): each value copied as stored where the new field is alike (BLOBs byte for byte),
// and each new table's indexes built after its records, from the stored records at once. False
// is the general way, value by value through the fields and every index kept record by record,
// which tests compare with.
void SKNSetCopyAsStored(bool AsStored);
bool SKNCopyAsStored();
// How many tables were copied so (engine/sql/fast_paths.h).
int64_t SKNCopyAsStoredRuns();

// How many pages at a time a copy as stored takes for the new file while it fills a table
// (SKNCopyPageRunLengthDefault unless set; 1 takes them one by one, the general way, which tests
// compare with). The pages come in the order single takings give them.
inline constexpr int32_t SKNCopyPageRunLengthDefault = 128;
void SKNSetCopyPageRunLength(int32_t Pages);
int32_t SKNCopyPageRunLength();

// Puts the copy engine into the database component, or takes it out again.
void SKNInstallCopyEngine();
void SKNRemoveCopyEngine();
