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

void CheckEntryNames(const std::string& ArchiveName, const std::vector<TZipEntrySource>& Entries) {
    // An archive without entries would not be written at all (libzip removes the file).
    if (Entries.empty()) Fail(ArchiveName, "it would hold no file");
    std::set<std::string> Names;
    for (const TZipEntrySource& Entry : Entries) {
        if (Entry.EntryName.empty()) Fail(ArchiveName, Entry.FileName + " has no entry name");
        if (!Names.insert(Entry.EntryName).second)
            Fail(ArchiveName, "the entry name " + Entry.EntryName + " is given twice");
    }
}

}  // namespace

void WriteZipArchive(const std::string& ArchiveName, const std::vector<TZipEntrySource>& Entries) {
    CheckEntryNames(ArchiveName, Entries);
    int OpenError = 0;
    TZipHandle Archive(zip_open(ArchiveName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &OpenError));
    if (!Archive) {
        zip_error_t Error;
        zip_error_init_with_code(&Error, OpenError);
        std::string Reason = zip_error_strerror(&Error);
        zip_error_fini(&Error);
        Fail(ArchiveName, Reason);
    }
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
        zip_int64_t Index =
            zip_file_add(Archive.get(), Entry.EntryName.c_str(), Source.get(), ZIP_FL_ENC_UTF_8);
        if (Index < 0) Fail(ArchiveName, zip_strerror(Archive.get()));
        Source.release();  // the archive owns it now
        if (zip_set_file_compression(Archive.get(), static_cast<zip_uint64_t>(Index),
                                     ZIP_CM_DEFLATE, 0) != 0)
            Fail(ArchiveName, zip_strerror(Archive.get()));
    }
    // The files are read and the archive written here; libzip writes a temporary file beside
    // the archive and renames it, removing it when anything fails.
    if (zip_close(Archive.get()) != 0) Fail(ArchiveName, zip_strerror(Archive.get()));
    Archive.release();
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
