// ZIP archives: of whole files, for the database backup, and of entries held in memory, for
// documents made of several parts (an Office Open XML document). Each entry is deflated under
// its name (flagged as UTF-8). An archive is written beside its name and put in its place only
// when complete, so a failure leaves no file of its own and an older archive of the same name
// as it was; a complete one replaces it. An archive read is outside input: its entry count and
// unpacked size are bounded before anything is unpacked, and each entry must hold the bytes
// its directory promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// How an archive of files is written: the deflate level (1 the fastest to 9 the smallest; 0
// zlib's default) and what is told of the progress (the share of the archive written, 0 to 1,
// called on the calling thread after each block and once more with 1 when the archive is in
// its place; none when every file is empty).
struct TZipWriteOptions {
    int Level = 0;
    std::function<void(double Done)> OnProgress;
};

// Each file's entry is one deflate stream made of blocks of ZipDeflateBlockSize bytes, deflated
// side by side on the processors the process may use while the next blocks are read; each block
// takes the 32 KiB before it as its dictionary and ends with a sync flush, so the stream is the
// one any unzip tool reads. At most a few blocks per thread are held in memory.
inline constexpr size_t ZipDeflateBlockSize = size_t{1} << 20;

// Writes a new archive holding the files, in order, with 64-bit sizes where a file needs them.
// Each file is opened before anything is written and read once, as it is then. The archive is
// written beside its name, brought to the disk and then renamed into its place. Raises
// EZipArchiveError naming the archive and the reason: no entries, an empty or repeated entry
// name, a file that cannot be opened or read or that changes size while it is read, a folder
// that cannot be written, a write that fails (a full disk), a level out of range.
void WriteZipArchive(const std::string& ArchiveName, const std::vector<TZipEntrySource>& Entries,
                     const TZipWriteOptions& Options = {});

// An entry held in memory: its name in the archive (UTF-8) and its unpacked bytes.
struct TZipEntry {
    std::string Name;
    std::string Bytes;
};

// Writes a new archive holding the entries, in order, as WriteZipArchive does. Raises
// EZipArchiveError naming the archive and the reason: no entries, an empty or repeated entry
// name, a folder that cannot be written.
void WriteZipEntries(const std::string& ArchiveName, const std::vector<TZipEntry>& Entries);

// What reading an archive may unpack at most.
struct TZipReadLimits {
    uint64_t MaxEntries = 4096;
    uint64_t MaxUnpackedSize = 64ull << 20;  // all entries together, in bytes
};

// Every entry of an archive, in the archive's order, unpacked. Raises EZipArchiveError naming
// the archive and the reason, with nothing unpacked, for a file that is not a readable archive,
// more entries than the limit or a promised unpacked size over it; and for an entry whose bytes
// do not match its size or checksum.
std::vector<TZipEntry> ReadZipEntries(const std::string& ArchiveName,
                                      const TZipReadLimits& Limits = {});

// The file name of a backup taken at DateTime: "Backup ", the date and time text (short date,
// a blank and the long time, no time at midnight) with "/" made "." and ":" left out, ".zip";
// so "Backup 11.12.2026 101530.zip" with the program's formats.
std::string BackupArchiveName(TDateTime DateTime,
                              const TFormatSettings& Settings = FormatSettings());
