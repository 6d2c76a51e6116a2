// The backup of a hotel's database file, timed: what the backup does between the closing of the
// database and the archive in its place (the file compacted, then archived as the backup
// archives it), on a copy of the file in a temporary folder, each part's time printed.
//
//   backup_time --database DIR|FILE   the hotel's database (its Quorvane.skn), copied first
//   --check       the archive tested by `unzip -t` and unpacked again; its entry must hold the
//                 compacted file's bytes (the exit status says so)
//   --runs N      the whole backup N times on fresh copies (default 1)
//   --archive-only  no compaction: the copy archived as it is
//   --libzip      the archive written by libzip on one thread, as the backup wrote it before
//                 (deflate level 1), for the times beside the program's writer
//   --page-runs N the compaction takes the new file's pages N at a time (1: one by one and
//                 written page by page, the general way; default the copy engine's)
//
// The times are printed, never checked.

#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/components/copy_engine.h"
#include "engine/components/database.h"
#include "engine/sql/query_engine_startup.h"
#include "platform/formats/formats.h"
#include "platform/os/format.h"
#include "platform/services/zip_archive.h"

namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point Start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

std::string DatabaseFileOf(const std::string& Given) {
    if (std::filesystem::is_directory(Given)) {
        for (const char* Inside : {"/Quorvane/Database/Quorvane.skn", "/Quorvane.skn"})
            if (std::filesystem::exists(Given + Inside)) return Given + Inside;
    }
    return Given;
}

// The archive as libzip writes it: the file read and deflated on the calling thread.
void WriteWithLibzip(const std::string& ArchiveName, const std::string& FileName, int& Reports) {
    int Error = 0;
    zip_t* Archive = zip_open(ArchiveName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
    if (Archive == nullptr) throw std::runtime_error("libzip cannot make the archive");
    zip_source_t* Source = zip_source_file(Archive, FileName.c_str(), 0, -1);
    const zip_int64_t Index =
        Source ? zip_file_add(Archive, "Quorvane.skn", Source, ZIP_FL_ENC_UTF_8) : -1;
    if (Index < 0 || zip_set_file_compression(Archive, static_cast<zip_uint64_t>(Index),
                                              ZIP_CM_DEFLATE, 1) != 0) {
        zip_discard(Archive);
        throw std::runtime_error("libzip cannot add the file");
    }
    zip_register_progress_callback_with_state(
        Archive, 0.01, [](zip_t*, double, void* Count) { ++*static_cast<int*>(Count); }, nullptr,
        &Reports);
    if (zip_close(Archive) != 0) {
        zip_discard(Archive);
        throw std::runtime_error("libzip cannot write the archive");
    }
}

bool SameBytes(const std::string& First, const std::string& Second) {
    std::ifstream A(First, std::ios::binary), B(Second, std::ios::binary);
    std::string BufferA(1 << 20, '\0'), BufferB(1 << 20, '\0');
    for (;;) {
        A.read(BufferA.data(), static_cast<std::streamsize>(BufferA.size()));
        B.read(BufferB.data(), static_cast<std::streamsize>(BufferB.size()));
        if (A.gcount() != B.gcount()) return false;
        if (A.gcount() == 0) return true;
        if (std::memcmp(BufferA.data(), BufferB.data(), static_cast<size_t>(A.gcount())) != 0)
            return false;
    }
}

// One backup of a fresh copy of Source in Folder; false when --check found the archive wrong.
bool RunOnce(const std::string& Source, const std::filesystem::path& Folder, bool Check,
             bool Compact, bool Libzip) {
    const std::string FileName = (Folder / "Quorvane.skn").string();
    const std::string ArchiveName = (Folder / "Backup.zip").string();
    std::filesystem::remove(ArchiveName);
    std::filesystem::copy_file(Source, FileName, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(
        FileName, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName("BackupTime");
    Database.SetDatabaseFileName(FileName);
    Database.SetSessionName("Default");
    Database.SetSilentMode(true);
    int LastPercent = -1;
    int Reports = 0;
    Database.OnCompactProgress = [&](TObject*, int32_t Percent, bool&) {
        if (Percent != LastPercent) ++Reports;
        LastPercent = Percent;
    };
    const TClock::time_point Start = TClock::now();
    if (Compact) Database.CompactDatabase();
    const double Compaction = MillisecondsSince(Start);
    const TClock::time_point ArchiveStart = TClock::now();
    int ArchiveReports = 0;
    if (Libzip)
        WriteWithLibzip(ArchiveName, FileName, ArchiveReports);
    else
        WriteZipArchive(ArchiveName, {{FileName, "Quorvane.skn"}},
                        {1, [&](double) { ++ArchiveReports; }});
    const double Archive = MillisecondsSince(ArchiveStart);
    const double Whole = MillisecondsSince(Start);
    std::printf("  compaction %9.1f ms (%d progress steps)\n", Compaction, Reports);
    std::printf("  archive    %9.1f ms (%d progress reports)\n", Archive, ArchiveReports);
    std::printf("  backup     %9.1f ms; file %.1f MiB, archive %.1f MiB\n", Whole,
                static_cast<double>(std::filesystem::file_size(FileName)) / (1 << 20),
                static_cast<double>(std::filesystem::file_size(ArchiveName)) / (1 << 20));
    std::fflush(stdout);
    if (!Check) return true;
    const std::string Unpacked = (Folder / "unpacked").string();
    std::filesystem::remove_all(Unpacked);
    const std::string Test =
        "unzip -tq '" + ArchiveName + "' && unzip -q '" + ArchiveName + "' -d '" + Unpacked + "'";
    if (std::system(Test.c_str()) != 0) {
        std::printf("  unzip refused the archive\n");
        return false;
    }
    const bool Same = SameBytes(FileName, Unpacked + "/Quorvane.skn");
    std::printf("  unzip -t: ok; unpacked entry %s the file\n", Same ? "equals" : "DIFFERS FROM");
    std::filesystem::remove_all(Unpacked);
    return Same;
}

}  // namespace

int main(int argc, char** argv) {
    std::string Given;
    bool Check = false;
    int Runs = 1;
    bool Compact = true;
    bool Libzip = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--database") == 0 && i + 1 < argc)
            Given = argv[++i];
        else if (std::strcmp(argv[i], "--check") == 0)
            Check = true;
        else if (std::strcmp(argv[i], "--libzip") == 0)
            Libzip = true;
        else if (std::strcmp(argv[i], "--archive-only") == 0)
            Compact = false;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            Runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--page-runs") == 0 && i + 1 < argc)
            SKNSetCopyPageRunLength(std::max(1, std::atoi(argv[++i])));
        else {
            std::fprintf(stderr,
                         "usage: backup_time --database DIR|FILE [--check] [--runs N] "
                         "[--archive-only] [--libzip] [--page-runs N]\n");
            return 2;
        }
    }
    if (Given.empty()) {
        std::fprintf(stderr,
                     "usage: backup_time --database DIR|FILE [--check] [--runs N] [--archive-only] "
                     "[--libzip] [--page-runs N]\n");
        return 2;
    }
    const std::string Source = DatabaseFileOf(Given);
    char Pattern[] = "/tmp/backup_time.XXXXXX";
    if (::mkdtemp(Pattern) == nullptr) return 2;
    const std::filesystem::path Folder(Pattern);
    bool Good = true;
    try {
        // Number and date texts as the program reads them (column defaults hold dates), set
        // before the engine starts, as the program sets them.
        TFormatSettingsScope Formats;
        ApplyProgramFormats();
        TSKNQueryEngineScope Engine;
        for (int Run = 1; Run <= Runs; ++Run) {
            std::printf("run %d: %s\n", Run, Source.c_str());
            Good = RunOnce(Source, Folder, Check, Compact, Libzip) && Good;
        }
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "backup_time: %s\n", Error.what());
        Good = false;
    }
    std::filesystem::remove_all(Folder);
    return Good ? 0 : 1;
}
