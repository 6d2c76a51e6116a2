// ZIP archives through libzip.

#include "platform/services/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <utility>

#include "platform/os/os_env.h"

namespace {

[[noreturn]] void Fail(const std::string& ArchiveName, const std::string& Reason) {
    throw EZipArchiveError("The archive " + ArchiveName + " cannot be written: " + Reason);
}

// An archive being written; one never closed is discarded, so it leaves no file behind.
struct TZipDiscard {
    void operator()(zip_t* Archive) const { zip_discard(Archive); }
};
using TZipHandle = std::unique_ptr<zip_t, TZipDiscard>;

struct TZipSourceFree {
    void operator()(zip_source_t* Source) const { zip_source_free(Source); }
};

struct TFileClose {
    void operator()(FILE* File) const { std::fclose(File); }
};

// The file opened for reading, refused unless it is a regular file.
std::unique_ptr<FILE, TFileClose> OpenSource(const std::string& ArchiveName,
                                             const std::string& FileName) {
    int Handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Handle < 0) Fail(ArchiveName, FileName + ": " + OSErrorMessage(errno));
    struct stat Status;
    if (::fstat(Handle, &Status) != 0) {
        int Error = errno;
        ::close(Handle);
        Fail(ArchiveName, FileName + ": " + OSErrorMessage(Error));
    }
    if (!S_ISREG(Status.st_mode)) {
        ::close(Handle);
        Fail(ArchiveName, FileName + " is not a file");
    }
    FILE* File = ::fdopen(Handle, "rb");
    if (File == nullptr) {
        int Error = errno;
        ::close(Handle);
        Fail(ArchiveName, FileName + ": " + OSErrorMessage(Error));
    }
    return std::unique_ptr<FILE, TFileClose>(File);
}

// Names: each entry's name and, for the message, what it holds.
void CheckEntryNames(const std::string& ArchiveName,
                     const std::vector<std::pair<std::string, std::string>>& Names) {
    // An archive without entries would not be written at all (libzip removes the file).
    if (Names.empty()) Fail(ArchiveName, "it would hold no file");
    std::set<std::string> Seen;
    for (const auto& [Name, Holds] : Names) {
        if (Name.empty()) Fail(ArchiveName, Holds + " has no entry name");
        if (!Seen.insert(Name).second)
            Fail(ArchiveName, "the entry name " + Name + " is given twice");
    }
}

TZipHandle CreateArchive(const std::string& ArchiveName) {
    int OpenError = 0;
    TZipHandle Archive(zip_open(ArchiveName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &OpenError));
    if (!Archive) {
        zip_error_t Error;
        zip_error_init_with_code(&Error, OpenError);
        std::string Reason = zip_error_strerror(&Error);
        zip_error_fini(&Error);
        Fail(ArchiveName, Reason);
    }
    return Archive;
}

// Adds the source (which the archive then owns) as an entry deflated at Level (0: the
// library's own).
void AddEntry(const std::string& ArchiveName, zip_t* Archive, const std::string& EntryName,
              std::unique_ptr<zip_source_t, TZipSourceFree> Source, int Level = 0) {
    zip_int64_t Index = zip_file_add(Archive, EntryName.c_str(), Source.get(), ZIP_FL_ENC_UTF_8);
    if (Index < 0) Fail(ArchiveName, zip_strerror(Archive));
    Source.release();  // the archive owns it now
    if (zip_set_file_compression(Archive, static_cast<zip_uint64_t>(Index), ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(Level)) != 0)
        Fail(ArchiveName, zip_strerror(Archive));
}

void TellProgress(zip_t*, double Done, void* Options) {
    static_cast<const TZipWriteOptions*>(Options)->OnProgress(Done);
}

// The sources are read and the archive written here; libzip writes a temporary file beside the
// archive and renames it, removing it when anything fails.
void CloseArchive(const std::string& ArchiveName, TZipHandle Archive) {
    if (zip_close(Archive.get()) != 0) Fail(ArchiveName, zip_strerror(Archive.get()));
    Archive.release();
}

[[noreturn]] void FailRead(const std::string& ArchiveName, const std::string& Reason) {
    throw EZipArchiveError("The archive " + ArchiveName + " cannot be read: " + Reason);
}

// An archive open for reading; closed when it goes.
struct TZipClose {
    void operator()(zip_t* Archive) const { zip_discard(Archive); }
};
struct TZipFileClose {
    void operator()(zip_file_t* File) const { zip_fclose(File); }
};

}  // namespace

void WriteZipArchive(const std::string& ArchiveName, const std::vector<TZipEntrySource>& Entries,
                     const TZipWriteOptions& Options) {
    if (Options.Level < 0 || Options.Level > 9)
        Fail(ArchiveName,
             "the compression level " + std::to_string(Options.Level) + " is not one of 0 to 9");
    std::vector<std::pair<std::string, std::string>> Names;
    for (const TZipEntrySource& Entry : Entries)
        Names.emplace_back(Entry.EntryName, Entry.FileName);
    CheckEntryNames(ArchiveName, Names);
    TZipHandle Archive = CreateArchive(ArchiveName);
    for (const TZipEntrySource& Entry : Entries) {
        std::unique_ptr<FILE, TFileClose> File = OpenSource(ArchiveName, Entry.FileName);
        zip_error_t Error;
        zip_error_init(&Error);
        std::unique_ptr<zip_source_t, TZipSourceFree> Source(
            zip_source_filep_create(File.get(), 0, -1, &Error));
        if (!Source) {
            std::string Reason = zip_error_strerror(&Error);
            zip_error_fini(&Error);
            Fail(ArchiveName, Entry.FileName + ": " + Reason);
        }
        zip_error_fini(&Error);
        File.release();  // the source closes it now
        AddEntry(ArchiveName, Archive.get(), Entry.EntryName, std::move(Source), Options.Level);
    }
    if (Options.OnProgress &&
        zip_register_progress_callback_with_state(Archive.get(), 0.01, TellProgress, nullptr,
                                                  const_cast<TZipWriteOptions*>(&Options)) != 0)
        Fail(ArchiveName, zip_strerror(Archive.get()));
    CloseArchive(ArchiveName, std::move(Archive));
}

void WriteZipEntries(const std::string& ArchiveName, const std::vector<TZipEntry>& Entries) {
    std::vector<std::pair<std::string, std::string>> Names;
    for (const TZipEntry& Entry : Entries)
        Names.emplace_back(Entry.Name,
                           "an entry of " + std::to_string(Entry.Bytes.size()) + " bytes");
    CheckEntryNames(ArchiveName, Names);
    TZipHandle Archive = CreateArchive(ArchiveName);
    for (const TZipEntry& Entry : Entries) {
        // The bytes are read at closing, while Entries still holds them.
        zip_error_t Error;
        zip_error_init(&Error);
        std::unique_ptr<zip_source_t, TZipSourceFree> Source(
            zip_source_buffer_create(Entry.Bytes.data(), Entry.Bytes.size(), 0, &Error));
        if (!Source) {
            std::string Reason = zip_error_strerror(&Error);
            zip_error_fini(&Error);
            Fail(ArchiveName, Entry.Name + ": " + Reason);
        }
        zip_error_fini(&Error);
        AddEntry(ArchiveName, Archive.get(), Entry.Name, std::move(Source));
    }
    CloseArchive(ArchiveName, std::move(Archive));
}

std::vector<TZipEntry> ReadZipEntries(const std::string& ArchiveName,
                                      const TZipReadLimits& Limits) {
    int OpenError = 0;
    std::unique_ptr<zip_t, TZipClose> Archive(
        zip_open(ArchiveName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &OpenError));
    if (!Archive) {
        zip_error_t Error;
        zip_error_init_with_code(&Error, OpenError);
        std::string Reason = zip_error_strerror(&Error);
        zip_error_fini(&Error);
        FailRead(ArchiveName, Reason);
    }
    const zip_int64_t Count = zip_get_num_entries(Archive.get(), 0);
    if (Count < 0) FailRead(ArchiveName, zip_strerror(Archive.get()));
    if (static_cast<uint64_t>(Count) > Limits.MaxEntries)
        FailRead(ArchiveName, "it holds " + std::to_string(Count) + " entries, more than " +
                                  std::to_string(Limits.MaxEntries));
    // Every promised size is checked against the limit before any entry is unpacked.
    std::vector<zip_stat_t> Stats(static_cast<size_t>(Count));
    uint64_t Total = 0;
    for (zip_int64_t i = 0; i < Count; ++i) {
        zip_stat_t& Stat = Stats[static_cast<size_t>(i)];
        zip_stat_init(&Stat);
        if (zip_stat_index(Archive.get(), static_cast<zip_uint64_t>(i), 0, &Stat) != 0)
            FailRead(ArchiveName, zip_strerror(Archive.get()));
        if ((Stat.valid & ZIP_STAT_NAME) == 0 || (Stat.valid & ZIP_STAT_SIZE) == 0)
            FailRead(ArchiveName, "entry " + std::to_string(i) + " has no name or size");
        if (Stat.size > Limits.MaxUnpackedSize - Total)
            FailRead(ArchiveName, "its entries unpack to more than " +
                                      std::to_string(Limits.MaxUnpackedSize) + " bytes");
        Total += Stat.size;
    }
    std::vector<TZipEntry> Entries;
    Entries.reserve(Stats.size());
    for (size_t i = 0; i < Stats.size(); ++i) {
        const zip_stat_t& Stat = Stats[i];
        TZipEntry Entry;
        Entry.Name = Stat.name;
        std::unique_ptr<zip_file_t, TZipFileClose> File(
            zip_fopen_index(Archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!File) FailRead(ArchiveName, Entry.Name + ": " + zip_strerror(Archive.get()));
        // One byte more than promised is asked for, so an entry that holds more is seen.
        Entry.Bytes.resize(static_cast<size_t>(Stat.size) + 1);
        size_t Done = 0;
        while (Done < Entry.Bytes.size()) {
            const zip_int64_t Read =
                zip_fread(File.get(), Entry.Bytes.data() + Done, Entry.Bytes.size() - Done);
            if (Read < 0) FailRead(ArchiveName, Entry.Name + ": " + zip_file_strerror(File.get()));
            if (Read == 0) break;
            Done += static_cast<size_t>(Read);
        }
        if (Done != Stat.size)
            FailRead(ArchiveName, Entry.Name + " does not hold the " + std::to_string(Stat.size) +
                                      " bytes its directory gives");
        Entry.Bytes.resize(Done);
        Entries.push_back(std::move(Entry));
    }
    return Entries;
}

std::string BackupArchiveName(TDateTime DateTime, const TFormatSettings& Settings) {
    std::string Name = "Backup ";
    for (char c : DateTimeToStr(DateTime, Settings)) {
        if (c == '/')
            Name += '.';
        else if (c != ':')
            Name += c;
    }
    return Name + ".zip";
}
