// ZIP archives for the backup, read back with libzip: names, sizes, checksums and the method;
// failures that leave no file and keep an older archive; the backup's file name.

#include "platform/services/zip_archive.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "error_text.h"
#include "sample_text.h"
#include "temp_dir.h"

namespace {

std::vector<std::string> FolderEntries(const std::string& Folder) {
    std::vector<std::string> Names;
    DIR* Dir = opendir(Folder.c_str());
    if (Dir == nullptr) return Names;
    while (dirent* Entry = readdir(Dir)) {
        std::string Name = Entry->d_name;
        if (Name != "." && Name != "..") Names.push_back(Name);
    }
    closedir(Dir);
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::string RandomBytes(size_t Size) {
    std::mt19937 Random(7);
    std::string Bytes(Size, '\0');
    for (char& Byte : Bytes) Byte = static_cast<char>(Random() & 0xFF);
    return Bytes;
}

uint32_t Crc32(const std::string& Bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(Bytes.data()), static_cast<uInt>(Bytes.size())));
}

struct TReadEntry {
    std::string Name;
    uint64_t Size = 0;
    uint64_t CompressedSize = 0;
    uint32_t Crc = 0;
    uint16_t Method = 0;
    std::string Bytes;
};

// Every entry of an archive as libzip reads it, with its consistency checked; the names taken
// by the format's rules, so a UTF-8 name reads back only when its flag is set.
std::vector<TReadEntry> ReadArchive(const std::string& ArchiveName) {
    int Error = 0;
    zip_t* Archive = zip_open(ArchiveName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &Error);
    if (Archive == nullptr) {
        ADD_FAILURE() << "libzip cannot open " << ArchiveName << ": error " << Error;
        return {};
    }
    std::vector<TReadEntry> Entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(Archive, 0); ++i) {
        zip_stat_t Stat;
        zip_stat_index(Archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT, &Stat);
        TReadEntry Entry;
        Entry.Name = Stat.name;
        Entry.Size = Stat.size;
        Entry.CompressedSize = Stat.comp_size;
        Entry.Crc = Stat.crc;
        Entry.Method = Stat.comp_method;
        zip_file_t* File = zip_fopen_index(Archive, static_cast<zip_uint64_t>(i), 0);
        Entry.Bytes.resize(Stat.size);
        // libzip checks the checksum as the whole entry is read.
        EXPECT_EQ(zip_fread(File, Entry.Bytes.data(), Stat.size),
                  static_cast<zip_int64_t>(Stat.size));
        zip_fclose(File);
        Entries.push_back(std::move(Entry));
    }
    zip_close(Archive);
    return Entries;
}

// While it lives, this thread is held to the permissions of files and folders even when it
// runs as root (the effective capabilities that override them are dropped, and given back).
class TFilePermissionsEnforced {
public:
    TFilePermissionsEnforced() {
        FHeader.version = _LINUX_CAPABILITY_VERSION_3;
        FHeader.pid = 0;
        EXPECT_EQ(syscall(SYS_capget, &FHeader, FSaved), 0);
        __user_cap_data_struct Reduced[2] = {FSaved[0], FSaved[1]};
        Reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        EXPECT_EQ(syscall(SYS_capset, &FHeader, Reduced), 0);
    }
    ~TFilePermissionsEnforced() { syscall(SYS_capset, &FHeader, FSaved); }
    TFilePermissionsEnforced(const TFilePermissionsEnforced&) = delete;
    TFilePermissionsEnforced& operator=(const TFilePermissionsEnforced&) = delete;

private:
    __user_cap_header_struct FHeader{};
    __user_cap_data_struct FSaved[2]{};
};

}  // namespace

TEST(ZipArchiveTest, EachFileIsDeflatedUnderItsUtf8Name) {
    TTempDir Dir;
    // A database file: text that compresses, then bytes that do not.
    std::string Database = CompressibleText(200000) + RandomBytes(5000);
    WriteWholeFile(Dir.File("hotel.qdb"), Database);
    std::string Notes = "Σημειώσεις της ρεσεψιόν";
    WriteWholeFile(Dir.File("notes.txt"), Notes);
    WriteWholeFile(Dir.File("empty"), "");
    std::string ArchiveName = Dir.File("Backup 11.12.2026 101530.zip");

    WriteZipArchive(ArchiveName, {{Dir.File("hotel.qdb"), "Quorvane"},
                                  {Dir.File("notes.txt"), "Σημειώσεις/Ρεσεψιόν.txt"},
                                  {Dir.File("empty"), "empty"}});

    std::vector<TReadEntry> Entries = ReadArchive(ArchiveName);
    ASSERT_EQ(Entries.size(), 3u);
    const std::vector<std::string> Contents = {Database, Notes, ""};
    const std::vector<std::string> Names = {"Quorvane", "Σημειώσεις/Ρεσεψιόν.txt", "empty"};
    for (size_t i = 0; i < Entries.size(); ++i) {
        EXPECT_EQ(Entries[i].Name, Names[i]);
        EXPECT_EQ(Entries[i].Size, Contents[i].size()) << Names[i];
        EXPECT_EQ(Entries[i].Crc, Crc32(Contents[i])) << Names[i];
        EXPECT_EQ(Entries[i].Bytes, Contents[i]) << Names[i];
        EXPECT_EQ(Entries[i].Method, ZIP_CM_DEFLATE) << Names[i];
    }
    EXPECT_LT(Entries[0].CompressedSize, Database.size() / 4) << "the text is deflated";
    EXPECT_EQ(FolderEntries(Dir.Path()),
              (std::vector<std::string>{"Backup 11.12.2026 101530.zip", "empty", "hotel.qdb",
                                        "notes.txt"}))
        << "no temporary file is left beside the archive";
}

TEST(ZipArchiveTest, ASecondArchiveOfTheSameNameReplacesTheFirst) {
    TTempDir Dir;
    WriteWholeFile(Dir.File("first.qdb"), "first state");
    WriteWholeFile(Dir.File("second.qdb"), "second state, later");
    std::string ArchiveName = Dir.File("Backup.zip");
    WriteZipArchive(ArchiveName,
                    {{Dir.File("first.qdb"), "Quorvane"}, {Dir.File("first.qdb"), "x"}});
    WriteZipArchive(ArchiveName, {{Dir.File("second.qdb"), "Quorvane"}});
    std::vector<TReadEntry> Entries = ReadArchive(ArchiveName);
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_EQ(Entries[0].Bytes, "second state, later");
}

TEST(ZipArchiveTest, RefusedArchivesLeaveTheOlderOneAsItWas) {
    TTempDir Dir;
    WriteWholeFile(Dir.File("hotel.qdb"), "the database");
    std::string ArchiveName = Dir.File("Backup.zip");
    WriteZipArchive(ArchiveName, {{Dir.File("hotel.qdb"), "Quorvane"}});
    std::string Older = ReadWholeFile(ArchiveName);
    std::vector<std::string> Before = FolderEntries(Dir.Path());
    mkdir(Dir.File("folder").c_str(), 0755);
    Before = FolderEntries(Dir.Path());

    std::string Prefix = "The archive " + ArchiveName + " cannot be written: ";
    struct TCase {
        std::vector<TZipEntrySource> Entries;
        std::string Reason;
    };
    const std::vector<TCase> Cases = {
        {{}, "it would hold no file"},
        {{{Dir.File("hotel.qdb"), "Quorvane"}, {Dir.File("missing.qdb"), "Other"}},
         Dir.File("missing.qdb") + ": No such file or directory"},
        {{{Dir.File("folder"), "Quorvane"}}, Dir.File("folder") + " is not a file"},
        {{{Dir.File("hotel.qdb"), ""}}, Dir.File("hotel.qdb") + " has no entry name"},
        {{{Dir.File("hotel.qdb"), "Quorvane"}, {Dir.File("hotel.qdb"), "Quorvane"}},
         "the entry name Quorvane is given twice"},
    };
    for (const TCase& Case : Cases) {
        EXPECT_EQ(MessageOf<EZipArchiveError>([&] { WriteZipArchive(ArchiveName, Case.Entries); }),
                  Prefix + Case.Reason);
        EXPECT_EQ(ReadWholeFile(ArchiveName), Older) << Case.Reason;
        EXPECT_EQ(FolderEntries(Dir.Path()), Before) << Case.Reason;
    }
}

TEST(ZipArchiveTest, AnUnwritableFolderGivesAClearErrorAndNoFile) {
    TTempDir Dir;
    WriteWholeFile(Dir.File("hotel.qdb"), CompressibleText(10000));
    std::string Folder = Dir.File("BACKUP");
    ASSERT_EQ(mkdir(Folder.c_str(), 0555), 0);
    std::string ArchiveName = Folder + "/Backup 11.12.2026.zip";
    {
        TFilePermissionsEnforced Enforced;
        EXPECT_EQ(MessageOf<EZipArchiveError>([&] {
                      WriteZipArchive(ArchiveName, {{Dir.File("hotel.qdb"), "Quorvane"}});
                  }),
                  "The archive " + ArchiveName +
                      " cannot be written: Failure to create temporary file: Permission denied");
    }
    EXPECT_EQ(FolderEntries(Folder), std::vector<std::string>{});
    chmod(Folder.c_str(), 0755);
}

TEST(ZipArchiveTest, BackupNamesTakeTheDateAndTimeWithoutSlashesOrColons) {
    TFormatSettings Program;  // "dd/MM/yyyy" and "HH:mm:ss", as the program forces them
    struct TCase {
        TDateTime When;
        std::string Name;
    };
    const std::vector<TCase> Cases = {
        {EncodeDate(2026, 12, 11) + (10 * 3600 + 15 * 60 + 30) / 86400.0,
         "Backup 11.12.2026 101530.zip"},
        {EncodeDate(2026, 12, 11), "Backup 11.12.2026.zip"},  // midnight has no time
        {EncodeDate(2027, 1, 2) + (23 * 3600 + 59 * 60 + 59) / 86400.0,
         "Backup 02.01.2027 235959.zip"},
    };
    for (const TCase& Case : Cases) EXPECT_EQ(BackupArchiveName(Case.When, Program), Case.Name);
}
