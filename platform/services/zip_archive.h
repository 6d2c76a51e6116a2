// ZIP archives of whole files, for the database backup: each file deflated under its entry
// name (flagged as UTF-8). The archive is written beside its name and put in its place only
// when complete, so a failure leaves no file of its own and an older archive of the same name
// as it was; a complete one replaces it.
#pragma once

#include <string>
#include <vector>

#include "platform/os/exception.h"
#include "platform/os/format.h"

// An archive that could not be written, with the reason.
QUORVANE_EXCEPTION_KIND(EZipArchiveError, Exception);

struct TZipEntrySource {
    std::string FileName;   // the file whose bytes the entry holds
    std::string EntryName;  // the entry's name in the archive (UTF-8)
};

// Writes a new archive holding the files, in order. Each file is opened before anything is
// written and read once, as it is then. Raises EZipArchiveError naming the archive and the
// reason: no entries, an empty or repeated entry name, a file that cannot be opened, a folder
// that cannot be written.
void WriteZipArchive(const std::string& ArchiveName, const std::vector<TZipEntrySource>& Entries);

// The file name of a backup taken at DateTime: "Backup ", the date and time text (short date,
// a blank and the long time, no time at midnight) with "/" made "." and ":" left out, ".zip";
// so "Backup 11.12.2026 101530.zip" with the program's formats.
std::string BackupArchiveName(TDateTime DateTime,
                              const TFormatSettings& Settings = FormatSettings());
