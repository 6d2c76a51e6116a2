// ZIP archives for the backup, read back with libzip: names, sizes, checksums and the method;
// failures that leave no file and keep an older archive; the backup's file name.

#include "platform/services/zip_archive.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "error_text.h"
#include "file_permissions.h"
#include "sample_text.h"
#include "temp_dir.h"

namespace {

// Checks the backup's ZIP writer and reader against an independent reader. WriteZipArchive packs
// files from disk under entry names and WriteZipEntries packs entries held in memory; ReadArchive
// then reopens each result with libzip, and zlib's CRC-32 is compared with the stored checksum.
// FolderEntries lists a folder, sorted, so the tests can prove that a write leaves no temporary
// file and that a refused or failed write leaves an older archive byte for byte as it was. One
// test inflates the raw deflate stream with zlib alone, and a file-size limit makes a write fail
// part way. ReadZipEntries is checked for its entry and size limits and for damaged input, and
// BackupArchiveName for its date and time formatting.
std::vector<std::string> FolderEntries(const std::string& Folder) {
    std::vector<std::string> Names;
    DIR* Dir = opendir(Folder.c_str());
    // A folder that cannot be opened yields an empty list rather than a failure.
    if (Dir == nullptr) return Names;
    while (dirent* Entry = readdir(Dir)) {
        std::string Name = Entry->d_name;
        // The . and .. entries are left out, so a listing holds only real files and folders.
        if (Name != "." && Name != "..") Names.push_back(Name);
    }
    closedir(Dir);
    // readdir gives no order, so names are sorted to compare with fixed lists. Byte order puts
    // upper case first, e.g. Backup before empty.
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::string RandomBytes(size_t Size) {
    // With the fixed seed 7 every call returns the same bytes, so compressed sizes and limits
    // behave the same on each run, and a shorter call gives a prefix of a longer one.
    std::mt19937 Random(7);
    std::string Bytes(Size, '\0');
    // & 0xFF keeps the low byte of each 32-bit output.
    for (char& Byte : Bytes) Byte = static_cast<char>(Random() & 0xFF);
    return Bytes;
}

uint32_t Crc32(const std::string& Bytes) {
    // crc32 started from 0 is the CRC-32 that ZIP stores, so it compares directly with libzip's
    // crc field.
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(Bytes.data()), static_cast<uInt>(Bytes.size())));
}

// One entry as libzip reports it: the stat fields and the unpacked Bytes.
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
    // ZIP_CHECKCONS asks libzip for extra consistency checks of the archive's structure on
    // opening, so a malformed directory from the writer fails here.
    zip_t* Archive = zip_open(ArchiveName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &Error);
    if (Archive == nullptr) {
        // ADD_FAILURE records the failure without leaving the helper; the empty result then fails
        // the caller's size assertion.
        ADD_FAILURE() << "libzip cannot open " << ArchiveName << ": error " << Error;
        return {};
    }
    std::vector<TReadEntry> Entries;
    // Entries come in directory order, which the tests compare with the order in which they were
    // given.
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
        // The buffer is sized from the stated size, and the read must return exactly that many
        // bytes.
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

}  // namespace

TEST(ZipArchiveTest, EachFileIsDeflatedUnderItsUtf8Name) {
    TTempDir Dir;
    // A database file: text that compresses, then bytes that do not.
    std::string Database = CompressibleText(200000) + RandomBytes(5000);
    WriteWholeFile(Dir.File("hotel.qdb"), Database);
    std::string Notes = "Σημειώσεις της ρεσεψιόν";
    WriteWholeFile(Dir.File("notes.txt"), Notes);
    WriteWholeFile(Dir.File("empty"), "");
    // A name like those BackupArchiveName makes, with blanks and dots.
    std::string ArchiveName = Dir.File("Backup 11.12.2026 101530.zip");

    // Each source pairs a file path with its entry name; a name may hold a folder path and Greek
    // letters.
    WriteZipArchive(ArchiveName, {{Dir.File("hotel.qdb"), "Quorvane"},
                                  {Dir.File("notes.txt"), "Σημειώσεις/Ρεσεψιόν.txt"},
                                  {Dir.File("empty"), "empty"}});

    std::vector<TReadEntry> Entries = ReadArchive(ArchiveName);
    ASSERT_EQ(Entries.size(), 3u);
    // Expected contents and names by position, since entries must appear in the order given.
    const std::vector<std::string> Contents = {Database, Notes, ""};
    const std::vector<std::string> Names = {"Quorvane", "Σημειώσεις/Ρεσεψιόν.txt", "empty"};
    for (size_t i = 0; i < Entries.size(); ++i) {
        EXPECT_EQ(Entries[i].Name, Names[i]);
        EXPECT_EQ(Entries[i].Size, Contents[i].size()) << Names[i];
        // Checked against zlib's CRC-32 rather than against the archive's own value.
        EXPECT_EQ(Entries[i].Crc, Crc32(Contents[i])) << Names[i];
        EXPECT_EQ(Entries[i].Bytes, Contents[i]) << Names[i];
        // Deflate is used for every entry, even the empty one and the short Greek text.
        EXPECT_EQ(Entries[i].Method, ZIP_CM_DEFLATE) << Names[i];
    }
    // The 200000 bytes of text must shrink enough to bring the whole entry below a quarter of its
    // size, the 5000 random bytes included.
    EXPECT_LT(Entries[0].CompressedSize, Database.size() / 4) << "the text is deflated";
    // The listing shows the archive and its three sources, and nothing else.
    EXPECT_EQ(FolderEntries(Dir.Path()),
              (std::vector<std::string>{"Backup 11.12.2026 101530.zip", "empty", "hotel.qdb",
                                        "notes.txt"}))
        << "no temporary file is left beside the archive";
}

// Every level reads back as the same bytes; the fastest is larger than the smallest, the
// progress climbs to the whole, and a level out of range is refused before any file is made.
TEST(ZipArchiveTest, TheLevelAndTheProgressAreTheCallersChoice) {
    TTempDir Dir;
    const std::string Database = CompressibleText(400000) + RandomBytes(5000);
    WriteWholeFile(Dir.File("hotel.qdb"), Database);
    std::vector<uint64_t> Sizes;
    // Level 1 is the fastest and level 9 the smallest.
    for (int Level : {1, 9}) {
        std::vector<double> Told;
        const std::string ArchiveName = Dir.File("level" + std::to_string(Level) + ".zip");
        WriteZipArchive(ArchiveName, {{Dir.File("hotel.qdb"), "Quorvane"}},
                        {Level, [&Told](double Done) { Told.push_back(Done); }});
        const std::vector<TReadEntry> Entries = ReadArchive(ArchiveName);
        ASSERT_EQ(Entries.size(), 1u);
        EXPECT_EQ(Entries[0].Bytes, Database) << Level;
        EXPECT_EQ(Entries[0].Method, ZIP_CM_DEFLATE) << Level;
        Sizes.push_back(Entries[0].CompressedSize);
        ASSERT_FALSE(Told.empty()) << Level;
        // Progress may repeat a value but never goes back.
        EXPECT_TRUE(std::is_sorted(Told.begin(), Told.end())) << Level;
        // The last report is exactly 1.0.
        EXPECT_DOUBLE_EQ(Told.back(), 1.0) << Level;
    }
    // Sizes[0] is level 1's compressed size and Sizes[1] level 9's.
    EXPECT_GT(Sizes[0], Sizes[1]);
    for (int Level : {-1, 10}) {
        const std::string ArchiveName = Dir.File("refused.zip");
        EXPECT_THROW(
            WriteZipArchive(ArchiveName, {{Dir.File("hotel.qdb"), "Quorvane"}}, {Level, nullptr}),
            EZipArchiveError)
            << Level;
        // After each refusal the folder holds only what the loop above made: no refused.zip and no
        // temporary file.
        EXPECT_EQ(FolderEntries(Dir.Path()),
                  (std::vector<std::string>{"hotel.qdb", "level1.zip", "level9.zip"}));
    }
}

// A file's entry is deflated in blocks side by side: whatever its size against the block's,
// it unpacks to the same bytes and checksum, by libzip and by zlib's own inflate of the raw
// stream (so the blocks join into one stream, each taking the end of the one before it as its
// dictionary: a wrong dictionary unpacks to other bytes).
TEST(ZipArchiveTest, FilesAcrossTheBlockEdgesUnpackToTheSameBytes) {
    TTempDir Dir;
    // ZipDeflateBlockSize is the writer's block size, so file sizes can be placed around its
    // edges.
    constexpr size_t Block = ZipDeflateBlockSize;
    // Runs of text that repeat across each block edge, and random bytes that do not deflate.
    auto Bytes = [](size_t Size) {
        std::string Text = CompressibleText(Size);
        // resize makes the text exactly Size bytes, padding with dots if it is shorter.
        Text.resize(Size, '.');
        const std::string Noise = RandomBytes(3000);
        // 3000 random bytes are placed every 9000, only where they fit whole. For Size 20000 they
        // go at 0 and 9000, and 18000 is skipped because 21000 would pass the end.
        for (size_t At = 0; At + Noise.size() <= Size; At += 9000)
            std::copy(Noise.begin(), Noise.end(), Text.begin() + static_cast<ptrdiff_t>(At));
        return Text;
    };
    // 0 and 1, one short of, at and one past the block size, and several blocks with a remainder.
    const std::vector<size_t> Sizes = {0, 1, Block - 1, Block, Block + 1, 5 * Block + 12345};
    for (size_t Size : Sizes) {
        const std::string Content = Bytes(Size);
        WriteWholeFile(Dir.File("hotel.qdb"), Content);
        const std::string ArchiveName = Dir.File("Backup.zip");
        std::vector<double> Told;
        WriteZipArchive(ArchiveName, {{Dir.File("hotel.qdb"), "Quorvane"}},
                        {1, [&Told](double Done) { Told.push_back(Done); }});
        const std::vector<TReadEntry> Entries = ReadArchive(ArchiveName);
        ASSERT_EQ(Entries.size(), 1u) << Size;
        EXPECT_EQ(Entries[0].Size, Size);
        EXPECT_EQ(Entries[0].Crc, Crc32(Content)) << Size;
        EXPECT_TRUE(Entries[0].Bytes == Content) << Size;
        // Limits of one entry and Size bytes are exactly what the archive holds, so the reader
        // must accept them, Size 0 included.
        EXPECT_EQ(ReadZipEntries(ArchiveName, {1, Size})[0].Bytes.size(), Size);
        // The raw stream after the local header, inflated alone, ends where the entry ends.
        const std::string Archive = ReadWholeFile(ArchiveName);
        // The stream begins after the 30-byte fixed local header and the 8-byte name. This offset
        // presumes the writer puts no extra field in the local header.
        const size_t Start = 30 + std::string("Quorvane").size();
        z_stream Stream{};
        // Negative window bits make zlib read raw deflate, with no zlib header or trailer.
        ASSERT_EQ(inflateInit2(&Stream, -MAX_WBITS), Z_OK);
        // One byte more than Size, so an entry that unpacked to too much would show in total_out
        // instead of stopping at a full buffer.
        std::string Unpacked(Size + 1, '\0');
        Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Archive.data() + Start));
        // Input is limited to the stored compressed size, so the stream must end within exactly
        // those bytes.
        Stream.avail_in = static_cast<uInt>(Entries[0].CompressedSize);
        Stream.next_out = reinterpret_cast<Bytef*>(Unpacked.data());
        Stream.avail_out = static_cast<uInt>(Unpacked.size());
        // Z_STREAM_END means a final block was reached, so the separately deflated blocks form one
        // stream.
        EXPECT_EQ(inflate(&Stream, Z_FINISH), Z_STREAM_END) << Size;
        // No bytes are left over after the final block.
        EXPECT_EQ(Stream.avail_in, 0u) << Size;
        EXPECT_EQ(Stream.total_out, Size);
        inflateEnd(&Stream);
        if (Size == 0) {
            // An empty file reports no progress at all.
            EXPECT_TRUE(Told.empty());
        } else {
            EXPECT_TRUE(std::is_sorted(Told.begin(), Told.end())) << Size;
            // There is one report per block plus one: Size = Block+1 needs two blocks and gives 3
            // reports, and Size = 1 gives 2.
            EXPECT_EQ(Told.size(), (Size + Block - 1) / Block + 1) << "a step per block";
            EXPECT_DOUBLE_EQ(Told.back(), 1.0) << Size;
        }
    }
    // Each round overwrote Backup.zip, and no temporary file remains.
    EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"Backup.zip", "hotel.qdb"}));
}

// A write that fails part way (here the process's file size limit, as a full disk would) raises,
// leaves no part of the new archive behind and the older archive of the name as it was.
TEST(ZipArchiveTest, AWriteThatFailsPartWayLeavesNoArchiveOfItsOwn) {
    TTempDir Dir;
    // Three blocks of random bytes barely compress, so the new archive must pass the one-block
    // limit set below.
    WriteWholeFile(Dir.File("hotel.qdb"), RandomBytes(3 * ZipDeflateBlockSize));
    WriteWholeFile(Dir.File("small.qdb"), "the database");
    const std::string ArchiveName = Dir.File("Backup.zip");
    // The older archive, written with default options before the limit is set.
    WriteZipArchive(ArchiveName, {{Dir.File("small.qdb"), "Quorvane"}});
    const std::string Older = ReadWholeFile(ArchiveName);

    struct rlimit Before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Before), 0);
    // Ignoring SIGXFSZ makes a write over the limit fail with EFBIG instead of ending the process;
    // the old handler is kept so it can be put back.
    const sighandler_t Signal = signal(SIGXFSZ, SIG_IGN);
    struct rlimit Limited = Before;
    // Only the soft limit drops, to one block; the hard limit stays, so the soft limit can be
    // raised again.
    Limited.rlim_cur = ZipDeflateBlockSize;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limited), 0);
    std::string Message;
    bool Raised = false;
    try {
        // Level 1 with no progress callback.
        WriteZipArchive(ArchiveName, {{Dir.File("hotel.qdb"), "Quorvane"}}, {1, nullptr});
    } catch (const EZipArchiveError& Error) {
        Raised = true;
        Message = Error.what();
    }
    // The limit and the handler are restored before any check, since both hold for the whole
    // process and later tests write files.
    setrlimit(RLIMIT_FSIZE, &Before);
    signal(SIGXFSZ, Signal);
    EXPECT_TRUE(Raised);
    // File too large is the system's text for EFBIG, appended after the archive's name.
    EXPECT_EQ(Message, "The archive " + ArchiveName + " cannot be written: File too large");
    // The older archive keeps its exact bytes.
    EXPECT_EQ(ReadWholeFile(ArchiveName), Older);
    EXPECT_EQ(FolderEntries(Dir.Path()),
              (std::vector<std::string>{"Backup.zip", "hotel.qdb", "small.qdb"}));
}

TEST(ZipArchiveTest, ASecondArchiveOfTheSameNameReplacesTheFirst) {
    TTempDir Dir;
    WriteWholeFile(Dir.File("first.qdb"), "first state");
    WriteWholeFile(Dir.File("second.qdb"), "second state, later");
    std::string ArchiveName = Dir.File("Backup.zip");
    // The first archive holds two entries from the same file, so a result with one entry proves
    // that the second write replaced the archive instead of adding to it.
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
    // Taken after the folder is made, so each refused case must leave exactly this listing.
    Before = FolderEntries(Dir.Path());

    std::string Prefix = "The archive " + ArchiveName + " cannot be written: ";
    struct TCase {
        std::vector<TZipEntrySource> Entries;
        std::string Reason;
    };
    // An empty list; a valid first file with a missing second, which refuses the whole archive; a
    // folder; an empty entry name; and a name given twice.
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
        // Each refusal leaves the older archive's bytes and the folder listing as they were, with
        // no temporary file.
        EXPECT_EQ(ReadWholeFile(ArchiveName), Older) << Case.Reason;
        EXPECT_EQ(FolderEntries(Dir.Path()), Before) << Case.Reason;
    }
}

TEST(ZipArchiveTest, AnUnwritableFolderGivesAClearErrorAndNoFile) {
    TTempDir Dir;
    WriteWholeFile(Dir.File("hotel.qdb"), CompressibleText(10000));
    std::string Folder = Dir.File("BACKUP");
    // 0555 lets the folder be read and entered but not written.
    ASSERT_EQ(mkdir(Folder.c_str(), 0555), 0);
    std::string ArchiveName = Folder + "/Backup 11.12.2026.zip";
    {
        // The error is checked while a TFilePermissionsEnforced object exists.
        TFilePermissionsEnforced Enforced;
        // The message shows that the writer first creates a temporary file in the target folder,
        // and that the refusal comes at that step.
        EXPECT_EQ(MessageOf<EZipArchiveError>([&] {
                      WriteZipArchive(ArchiveName, {{Dir.File("hotel.qdb"), "Quorvane"}});
                  }),
                  "The archive " + ArchiveName +
                      " cannot be written: Failure to create temporary file: Permission denied");
    }
    // Nothing, not even a partial file, was left in the folder.
    EXPECT_EQ(FolderEntries(Folder), std::vector<std::string>{});
    // Write permission is given back, so the folder is writable again after the test.
    chmod(Folder.c_str(), 0755);
}

TEST(ZipArchiveTest, BackupNamesTakeTheDateAndTimeWithoutSlashesOrColons) {
    TFormatSettings Program;  // "dd/MM/yyyy" and "HH:mm:ss", as the program forces them
    struct TCase {
        TDateTime When;
        std::string Name;
    };
    // Times are fractions of a day: 10:15:30 is 36930 seconds, or 36930/86400 of a day, and is
    // written 101530. Slashes in the date become dots, colons drop out, and day and month keep two
    // digits, as in 02.01.
    const std::vector<TCase> Cases = {
        {EncodeDate(2026, 12, 11) + (10 * 3600 + 15 * 60 + 30) / 86400.0,
         "Backup 11.12.2026 101530.zip"},
        {EncodeDate(2026, 12, 11), "Backup 11.12.2026.zip"},  // midnight has no time
        {EncodeDate(2027, 1, 2) + (23 * 3600 + 59 * 60 + 59) / 86400.0,
         "Backup 02.01.2027 235959.zip"},
    };
    // BackupArchiveName formats with the given settings, not with the system's.
    for (const TCase& Case : Cases) EXPECT_EQ(BackupArchiveName(Case.When, Program), Case.Name);
}

// ---- Archives of entries held in memory, and reading every entry back ----

TEST(ZipEntriesTest, EntriesWrittenFromMemoryReadBackWithTheSameBytes) {
    TTempDir Dir;
    // Names with brackets, folders and Greek letters, text that compresses, random bytes and an
    // empty entry, as in a document package.
    const std::vector<TZipEntry> Written = {
        {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
        {"word/document.xml", CompressibleText(50000)},
        {"word/media/image1.bin", RandomBytes(3000)},
        {"Σημειώσεις.txt", "Ρεσεψιόν"},
        {"empty", ""},
    };
    const std::string ArchiveName = Dir.File("Invoice0007.docx");
    // Unlike WriteZipArchive, the bytes come from memory, not from files.
    WriteZipEntries(ArchiveName, Written);

    // libzip's own reading agrees with the names, the bytes and the method.
    std::vector<TReadEntry> Raw = ReadArchive(ArchiveName);
    ASSERT_EQ(Raw.size(), Written.size());
    for (size_t i = 0; i < Raw.size(); ++i) {
        EXPECT_EQ(Raw[i].Name, Written[i].Name);
        EXPECT_EQ(Raw[i].Bytes, Written[i].Bytes) << Written[i].Name;
        EXPECT_EQ(Raw[i].Method, ZIP_CM_DEFLATE) << Written[i].Name;
    }
    // The service's own reader, with its default limits, gives the same entries in the same order.
    const std::vector<TZipEntry> Read = ReadZipEntries(ArchiveName);
    ASSERT_EQ(Read.size(), Written.size());
    for (size_t i = 0; i < Read.size(); ++i) {
        EXPECT_EQ(Read[i].Name, Written[i].Name);
        EXPECT_EQ(Read[i].Bytes, Written[i].Bytes) << Written[i].Name;
    }
    // Only the written document remains in the folder.
    EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"Invoice0007.docx"})
        << "no temporary file is left beside the archive";
}

TEST(ZipEntriesTest, ARefusedWriteLeavesTheOlderDocumentAsItWas) {
    TTempDir Dir;
    const std::string ArchiveName = Dir.File("Invoice0007.docx");
    // The older document that the refused writes below must leave untouched.
    WriteZipEntries(ArchiveName, {{"word/document.xml", "older"}});
    const std::string Older = ReadWholeFile(ArchiveName);
    const std::string Prefix = "The archive " + ArchiveName + " cannot be written: ";
    // An empty entry list is refused.
    EXPECT_EQ(MessageOf<EZipArchiveError>([&] { WriteZipEntries(ArchiveName, {}); }),
              Prefix + "it would hold no file");
    EXPECT_EQ(MessageOf<EZipArchiveError>([&] {
                  // Two entries named a are refused even though their bytes differ.
                  WriteZipEntries(ArchiveName, {{"a", "1"}, {"a", "2"}});
              }),
              Prefix + "the entry name a is given twice");
    // After both refusals the older document's bytes are unchanged.
    EXPECT_EQ(ReadWholeFile(ArchiveName), Older);
    EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"Invoice0007.docx"});
}

TEST(ZipEntriesTest, ArchivesOverTheEntryOrSizeLimitAreRefusedBeforeUnpacking) {
    TTempDir Dir;
    const std::string ArchiveName = Dir.File("template.docx");
    WriteZipEntries(
        ArchiveName,
        {{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}, {"c", std::string(600, 'c')}});
    const std::string Prefix = "The archive " + ArchiveName + " cannot be read: ";
    struct TCase {
        TZipReadLimits Limits;
        std::string Reason;
    };
    // The first limit is the entry count and the second the total of unpacked bytes: 3 entries
    // pass 2, 1800 bytes pass 1799, and any bytes pass 0.
    const std::vector<TCase> Cases = {
        {{2, 1u << 20}, "it holds 3 entries, more than 2"},
        {{3, 1799}, "its entries unpack to more than 1799 bytes"},
        {{1000, 0}, "its entries unpack to more than 0 bytes"},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(MessageOf<EZipArchiveError>([&] { ReadZipEntries(ArchiveName, Case.Limits); }),
                  Prefix + Case.Reason);
    // Exactly at both limits is allowed.
    EXPECT_EQ(ReadZipEntries(ArchiveName, {3, 1800}).size(), 3u);
}

TEST(ZipEntriesTest, DamagedArchivesAreRefusedWithAClearError) {
    TTempDir Dir;
    const std::string Good = Dir.File("good.docx");
    const std::string Text = CompressibleText(4000);
    WriteZipEntries(Good, {{"word/document.xml", Text}});
    const std::string Bytes = ReadWholeFile(Good);

    // An entry that unpacks to more than its directory (and local header) promise: the size
    // fields lie, so the bytes are refused rather than read past what was counted.
    std::string Lying = Bytes;
    // Writes a 32-bit value little-endian, as ZIP stores numbers, so 100 becomes the bytes 100, 0,
    // 0, 0.
    auto Patch32 = [&Lying](size_t At, uint32_t Value) {
        for (int i = 0; i < 4; ++i) Lying[At + size_t(i)] = char((Value >> (8 * i)) & 0xFF);
    };
    // The first central directory header; the archive holds one entry.
    const size_t Central = Lying.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(Central, std::string::npos);
    // Offset 22 of the local header, which starts the file, is the unpacked size, after signature,
    // version, flags, method, time, date, CRC and compressed size.
    Patch32(22, 100);            // the local header's unpacked size
    // In the directory header the same field is at offset 24, as an extra two-byte version comes
    // before the fields it shares with the local header.
    Patch32(Central + 24, 100);  // the directory's unpacked size
    WriteWholeFile(Dir.File("lying.docx"), Lying);

    // Cut at half, the archive loses its end, where the central directory lies.
    WriteWholeFile(Dir.File("cut.docx"), Bytes.substr(0, Bytes.size() / 2));
    WriteWholeFile(Dir.File("text.docx"), "this is no archive");
    WriteWholeFile(Dir.File("empty.docx"), "");
    // none.docx is never written, so a missing file must be refused with the same prefix.
    for (const char* Name : {"lying.docx", "cut.docx", "text.docx", "empty.docx", "none.docx"}) {
        const std::string Message =
            MessageOf<EZipArchiveError>([&] { ReadZipEntries(Dir.File(Name)); });
        // rfind from position 0 returns 0 only when the message starts with the prefix; the reason
        // after it is left free.
        EXPECT_EQ(Message.rfind("The archive " + Dir.File(Name) + " cannot be read: ", 0), 0u)
            << Name << ": " << Message;
    }
    // The undamaged archive still reads, so the refusals come from the damage alone.
    EXPECT_EQ(ReadZipEntries(Good)[0].Bytes, Text);
}
