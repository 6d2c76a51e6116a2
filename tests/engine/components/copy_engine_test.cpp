// The copy engine over real database files: compacting after deletes, aborts, free space,
// password and settings changes, failed replacements, repairs of damaged files and the
// conversion of an old-format file, each checked by reading every record, index and BLOB back;
// and the compaction that copies records as stored and builds indexes after them against the
// general one, through every index of a ledger of many kinds of keys.

#include "engine/components/copy_engine.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/engine_dialogs.h"
#include "engine/components/local/local_session.h"
#include "engine/components/record_transfer.h"
#include "engine/components/table.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/storage/btree/record_index.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/file_layout.h"
#include "engine/storage/file/internal_files.h"
#include "error_codes.h"
#include "platform/db/string_list.h"
#include "platform/os/exception.h"
#include "platform/os/os_file.h"
#include "switch_scope.h"
#include "temp_dir.h"

namespace {

using Names = std::vector<std::string>;

// One record as read back: name and note.
struct TGuest {
    std::string Name;
    std::string Note;
    bool operator==(const TGuest&) const = default;
};
// Table name -> ID -> record.
using TContents = std::map<std::string, std::map<int, TGuest>>;

const Names HotelTables = {"GUESTS", "ROOMS", "BILLS"};

std::string NameOf(const std::string& Table, int ID) {
    return Table.substr(0, 1) + "-" + std::to_string(1000 + ID);
}

// Short notes for most records; every seventh is long enough to need a chain of BLOB pages.
std::string NoteOf(const std::string& Table, int ID) {
    const std::string Unit = Table + " note " + std::to_string(ID) + ". ";
    std::string Note;
    const size_t Length = ID % 7 == 0 ? 9000 : 40;
    while (Note.size() < Length) Note += Unit;
    return Note;
}

class CopyEngineTest : public ::testing::Test {
protected:
    void TearDown() override {
        SKNSetCopyAsStored(true);
        SKNCopyWaitsOnceForDisk.store(true);
        OSClearFaults();
        SKNSetFreeSpaceQuery(nullptr);
        Tables.clear();
        if (Database) Database->Close();
        Database.reset();
    }

    std::string HotelFile() const { return Dir.File("hotel.db"); }

    // The component of hotel.db (created first when Create), closed.
    TSKNDatabase& OpenComponent(const std::string& Password = "", bool Create = false,
                                const std::string& FileName = "") {
        Tables.clear();
        Database = std::make_unique<TSKNDatabase>(nullptr);
        Database->SetName("DB1");
        Database->SetDatabaseName("Hotel");
        Database->SetDatabaseFileName(FileName.empty() ? HotelFile() : FileName);
        Database->SetPassword(Password);
        Database->SetMaxConnections(10);
        Database->SetSilentMode(true);
        if (Create) Database->CreateDatabase();
        return *Database;
    }

    TSKNTable& NewTable(const std::string& TableName) {
        auto& Table = Tables.emplace_back(std::make_unique<TSKNTable>(nullptr));
        Table->SetName("Table" + std::to_string(Tables.size()));
        Table->SetDatabaseName("Hotel");
        Table->SetTableName(TableName);
        return *Table;
    }

    // A new table of hotel.db (ID primary, NAME indexed, NOTE a memo), open.
    TSKNTable& CreateHotelTable(const std::string& TableName) {
        TSKNTable& Table = NewTable(TableName);
        Table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        Table.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        Table.FieldDefs().Add("NOTE", TFieldType::ftMemo);
        Table.IndexDefs().Add("PK", "ID", {TIndexOption::ixPrimary});
        Table.IndexDefs().Add("BYNAME", "NAME", {});
        Table.CreateTable();
        Table.Open();
        return Table;
    }

    static void AppendGuest(TSKNTable& Table, const std::string& TableName, int ID) {
        Table.Append();
        Table.FieldByName("ID")->SetAsInteger(ID);
        Table.FieldByName("NAME")->SetAsString(NameOf(TableName, ID));
        Table.FieldByName("NOTE")->SetAsString(NoteOf(TableName, ID));
        Table.Post();
    }

    // The three tables, Count records each; the IDs
    // Keep does not accept are deleted again afterwards.
    void MakeHotel(int Count, const std::function<bool(int)>& Keep = nullptr,
                   const std::string& Password = "") {
        OpenComponent(Password, true);
        for (const std::string& TableName : HotelTables) {
            TSKNTable& Table = CreateHotelTable(TableName);
            for (int ID = 1; ID <= Count; ++ID) {
                AppendGuest(Table, TableName, ID);
                if (Keep == nullptr || Keep(ID)) Expected[TableName][ID] = {};
            }
            if (Keep != nullptr) {
                for (Table.First(); !Table.Eof();)
                    if (Keep(Table.FieldByName("ID")->AsInteger()))
                        Table.Next();
                    else
                        Table.Delete();
            }
            Table.Close();
            for (auto& [ID, Guest] : Expected[TableName])
                Guest = {NameOf(TableName, ID), NoteOf(TableName, ID)};
        }
        Tables.clear();
        Database->Close();
    }

    // Every record of every table of hotel.db as read in the order of BYNAME, which must be the
    // order of the names; the primary key must find each record.
    TContents ReadHotel(const std::string& Password = "") {
        OpenComponent(Password);
        TStringList List;
        Database->Open();
        Database->GetTablesList(List);
        TContents Result;
        for (int Index = 0; Index < List.Count(); ++Index) {
            const std::string TableName = List.Strings(Index);
            auto& Rows = Result[TableName];
            TSKNTable& Table = NewTable(TableName);
            Table.SetIndexName("BYNAME");
            Table.Open();
            std::string Previous;
            for (Table.First(); !Table.Eof(); Table.Next()) {
                const std::string Name = Table.FieldByName("NAME")->AsString();
                EXPECT_LT(Previous, Name) << TableName << ": the name index is in order";
                Previous = Name;
                Rows[Table.FieldByName("ID")->AsInteger()] = {
                    Name, Table.FieldByName("NOTE")->AsString()};
            }
            Table.Close();
            Table.SetIndexName("PK");
            Table.Open();
            for (const auto& [ID, Row] : Rows)
                EXPECT_TRUE(Table.FindKey({Variant(ID)})) << TableName << " " << ID;
            Table.Close();
        }
        Tables.clear();
        Database->Close();
        return Result;
    }

    Names FolderFiles() const {
        Names Result;
        for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
            Result.push_back(Entry.path().filename().string());
        std::sort(Result.begin(), Result.end());
        return Result;
    }

    static int64_t FileSize(const std::string& FileName) {
        return static_cast<int64_t>(std::filesystem::file_size(FileName));
    }

    TTempDir Dir;
    TSKNComponentsScope Components;
    std::unique_ptr<TSKNDatabase> Database;
    std::vector<std::unique_ptr<TSKNTable>> Tables;
    TContents Expected;
};

}  // namespace

TEST_F(CopyEngineTest, CompactShrinksTheFileAndKeepsEveryRecordIndexBlobAndTheFileMode) {
    MakeHotel(240, [](int ID) { return ID % 10 == 0; });
    ASSERT_EQ(chmod(HotelFile().c_str(), 0640), 0);
    const int64_t Before = FileSize(HotelFile());

    OpenComponent();
    std::vector<int32_t> Progress;
    Database->OnCompactProgress = [&](TObject*, int32_t Percent, bool&) {
        Progress.push_back(Percent);
    };
    EXPECT_TRUE(Database->CompactDatabase());

    EXPECT_LT(FileSize(HotelFile()), Before / 2);
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
    struct stat Status {};
    ASSERT_EQ(stat(HotelFile().c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadHotel(), Expected);

    // Three tables of 24 records: each reports its records in its own band of 0-33, 33-66 and
    // 66-100, rising, and 100 comes once more at the end.
    EXPECT_TRUE(std::is_sorted(Progress.begin(), Progress.end()));
    const auto InBand = [&](int32_t Low, int32_t High) {
        return std::count_if(Progress.begin(), Progress.end(),
                             [&](int32_t Percent) { return Percent >= Low && Percent <= High; });
    };
    EXPECT_EQ(InBand(0, 33), 24) << ::testing::PrintToString(Progress);
    EXPECT_EQ(InBand(34, 66), 24);
    EXPECT_EQ(InBand(67, 100), 25);
    EXPECT_EQ(std::count(Progress.begin(), Progress.end(), 33), 1);
    EXPECT_EQ(std::count(Progress.begin(), Progress.end(), 66), 1);
    EXPECT_EQ(std::count(Progress.begin(), Progress.end(), 100), 2);
}

TEST_F(CopyEngineTest, TheProgressMovesWithTheWorkOverTablesOfVeryDifferentSizes) {
    // Each table's band is as wide as its share of the records: the bar rises by small steps
    // through the large table and passes the small and empty ones by, and reaches 100.
    struct TCase {
        const char* Title;
        std::map<std::string, int> Records;
    };
    const TCase Cases[] = {
        {"the large table last", {{"BILLS", 1}, {"EMPTY", 0}, {"GUESTS", 3}, {"ROOMS", 300}}},
        {"the large table first", {{"BILLS", 300}, {"GUESTS", 0}, {"ROOMS", 2}}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        OpenComponent("", true);
        for (const auto& [TableName, Count] : Case.Records) {
            TSKNTable& Table = CreateHotelTable(TableName);
            for (int ID = 1; ID <= Count; ++ID) AppendGuest(Table, TableName, ID);
            Table.Close();
        }
        Tables.clear();
        Database->Close();

        std::vector<int32_t> Progress;
        Database->OnCompactProgress = [&](TObject*, int32_t Percent, bool&) {
            Progress.push_back(Percent);
        };
        EXPECT_TRUE(Database->CompactDatabase());
        const std::string Shown = ::testing::PrintToString(Progress);
        ASSERT_FALSE(Progress.empty());
        EXPECT_TRUE(std::is_sorted(Progress.begin(), Progress.end())) << Shown;
        EXPECT_LE(Progress.front(), 2) << Shown;
        EXPECT_EQ(Progress.back(), 100) << Shown;
        for (size_t i = 1; i < Progress.size(); ++i)
            EXPECT_LE(Progress[i] - Progress[i - 1], 2) << "step " << i << " of " << Shown;
        Database.reset();
        std::filesystem::remove(HotelFile());
    }
}

TEST_F(CopyEngineTest, AnAbortedCompactRaises30456AndLeavesTheOriginalByteForByte) {
    MakeHotel(30);
    const std::string Original = ReadWholeFile(HotelFile());
    OpenComponent();
    int Calls = 0;
    Database->OnCompactProgress = [&](TObject*, int32_t Percent, bool& Continue) {
        ++Calls;
        if (Percent > 50) Continue = false;  // in the second table
    };
    bool AfterRan = false;
    Database->AfterCompact = [&](TObject*) { AfterRan = true; };
    EXPECT_EQ(CodeOf([&] { Database->CompactDatabase(); }), ecCompactFailed);
    EXPECT_TRUE(AfterRan);
    EXPECT_LT(Calls, 60) << "the copy stopped when asked";
    EXPECT_FALSE(Database->Connected());
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"}) << "no temporary file is left";
    EXPECT_EQ(ReadWholeFile(HotelFile()), Original);

    // The same for a compact into a file of the caller's choice.
    EXPECT_EQ(CodeOf([&] { Database->CompactDatabase(Dir.File("copy.db")); }), ecCompactFailed);
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
    EXPECT_EQ(ReadWholeFile(HotelFile()), Original);
}

TEST_F(CopyEngineTest, ACompactIntoANamedFileNeverOverwritesAFileThatHoldsAnything) {
    MakeHotel(20);
    const std::string Original = ReadWholeFile(HotelFile());
    OpenComponent();
    EXPECT_TRUE(Database->CompactDatabase(Dir.File("copy.db")));
    EXPECT_EQ(ReadWholeFile(HotelFile()), Original);
    EXPECT_EQ(FolderFiles(), (Names{"copy.db", "hotel.db"}));

    // The copy holds everything: it is read through a component of its own name.
    std::filesystem::rename(HotelFile(), Dir.File("old.db"));
    std::filesystem::rename(Dir.File("copy.db"), HotelFile());
    EXPECT_EQ(ReadHotel(), Expected);

    const std::string Other = ReadWholeFile(Dir.File("old.db"));
    OpenComponent();
    for (const std::function<void()>& Operation : std::vector<std::function<void()>>{
             [&] { Database->CompactDatabase(Dir.File("old.db")); },
             [&] {
                 std::string Log;
                 Database->RepairDatabase(Dir.File("old.db"), Log);
             },
             [&] { Database->CompactDatabase(HotelFile()); },
         })
        EXPECT_EQ(CodeOf(Operation), ecCopyTargetExists);
    EXPECT_EQ(ReadWholeFile(Dir.File("old.db")), Other);
    EXPECT_EQ(ReadHotel(), Expected);
}

TEST_F(CopyEngineTest, TooLittleFreeSpaceRaises20303AndMakesNoFile) {
    MakeHotel(10);
    const std::string Original = ReadWholeFile(HotelFile());
    std::vector<std::string> Asked;
    SKNSetFreeSpaceQuery([&](const std::string& Folder) {
        Asked.push_back(Folder);
        return int64_t(Original.size()) - 1;
    });
    OpenComponent();
    int Afters = 0;
    Database->AfterCompact = [&](TObject*) { ++Afters; };
    Database->AfterChangePassword = [&](TObject*) { ++Afters; };
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Database->CompactDatabase(); }, &Message), ecNotEnoughFreeSpace);
    EXPECT_EQ(Message.rfind("There is not enough free space on drive to perform required "
                            "operation with the database file.",
                            0),
              0u)
        << Message;
    EXPECT_EQ(CodeOf([&] { Database->ChangePassword("Secret-1"); }), ecNotEnoughFreeSpace);
    EXPECT_EQ(Afters, 2) << "the After events still run, so a wait window closes";
    EXPECT_EQ(Asked, (Names{Dir.Path(), Dir.Path()})) << "the folder of the new file is asked";
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
    EXPECT_EQ(ReadWholeFile(HotelFile()), Original);
    EXPECT_EQ(Database->Password(), "");

    // Exactly the room the file takes is enough.
    SKNSetFreeSpaceQuery([&](const std::string&) { return int64_t(Original.size()); });
    EXPECT_TRUE(Database->CompactDatabase());
}

TEST_F(CopyEngineTest, ChangingThePasswordLocksTheOldOneOutAndKeepsTheData) {
    MakeHotel(25);
    OpenComponent();
    EXPECT_EQ(Database->ChangePassword("Secret-1"), "");
    EXPECT_EQ(Database->Password(), "Secret-1");
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
    EXPECT_EQ(CodeOf([&] { ReadHotel(""); }), ecPasswordIncorrect);
    EXPECT_EQ(ReadHotel("Secret-1"), Expected);

    OpenComponent("Secret-1");
    EXPECT_EQ(Database->ChangePassword("Secret-2", craBlowfish), "");
    EXPECT_EQ(Database->CryptoAlgorithm(), craBlowfish);
    EXPECT_EQ(CodeOf([&] { ReadHotel("Secret-1"); }), ecPasswordIncorrect);
    EXPECT_EQ(ReadHotel("Secret-2"), Expected);
    OpenComponent("Secret-2");
    Database->Open();
    EXPECT_EQ(Database->CryptoAlgorithm(), craBlowfish) << "the file's own cipher";
}

TEST_F(CopyEngineTest, ChangingTheSettingsRewritesTheFileWithThemAndKeepsTheData) {
    MakeHotel(25, nullptr, "Secret-1");
    OpenComponent("Secret-1");
    std::string Log;
    EXPECT_TRUE(
        Database->ChangeDatabaseSettings(Log, false, "Secret-2", craDES_Triple, 8192, 16, 20));
    EXPECT_EQ(Log, "");
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
    EXPECT_EQ(CodeOf([&] { ReadHotel("Secret-1"); }), ecPasswordIncorrect);
    EXPECT_EQ(ReadHotel("Secret-2"), Expected);
    OpenComponent("Secret-2");
    Database->Open();
    EXPECT_EQ(Database->PageSize(), 8192);
    EXPECT_EQ(Database->PageCountInExtent(), 16);
    EXPECT_EQ(Database->MaxConnections(), 20);
    EXPECT_EQ(Database->CryptoAlgorithm(), craDES_Triple);
    Database->Close();

    // No connections at all is refused before anything is written.
    const std::string Before = ReadWholeFile(HotelFile());
    bool BeforeRan = false;
    Database->BeforeChangeDatabaseSettings = [&](TObject*) { BeforeRan = true; };
    for (int32_t Connections : {0, -1})
        EXPECT_EQ(CodeOf([&] {
                      Database->ChangeDatabaseSettings(Log, false, "", craRijndael_128, 4096, 8,
                                                       Connections);
                  }),
                  ecMaxConnectionsNotPositive);
    EXPECT_FALSE(BeforeRan);
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
    EXPECT_EQ(ReadWholeFile(HotelFile()), Before);
}

TEST_F(CopyEngineTest, AFailedReplacementKeepsTheFileAndThePasswordThatOpensIt) {
    MakeHotel(15, nullptr, "Secret-1");
    // The renames an operation makes before its last one, the replacement, counted on a run
    // that succeeds.
    const auto RenamesBeforeLast = [](const std::function<void()>& Operation) {
        const uint64_t Before = OSFileCallCount(TOSFileOperation::Rename);
        Operation();
        return static_cast<int>(OSFileCallCount(TOSFileOperation::Rename) - Before) - 1;
    };
    OpenComponent("Secret-1");
    const int Skip = RenamesBeforeLast([&] { Database->ChangePassword("Secret-2"); });
    ASSERT_GE(Skip, 0);
    const std::string Original = ReadWholeFile(HotelFile());

    OSInjectFault(TOSFileOperation::Rename, EACCES, 1, Skip);
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Database->ChangePassword("Secret-3"); }, &Message), ecCopyReplaceFailed);
    EXPECT_NE(Message.find(HotelFile()), std::string::npos) << Message;
    EXPECT_EQ(Database->Password(), "Secret-2") << "the password that opens the file";
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
    EXPECT_EQ(ReadWholeFile(HotelFile()), Original);

    for (const std::function<void()>& Operation : std::vector<std::function<void()>>{
             [&] { Database->CompactDatabase(); },
             [&] { Database->RepairDatabase(); },
         }) {
        OpenComponent("Secret-2");
        const int OperationSkip = RenamesBeforeLast(Operation);
        const std::string Current = ReadWholeFile(HotelFile());
        OSInjectFault(TOSFileOperation::Rename, EACCES, 1, OperationSkip);
        EXPECT_EQ(CodeOf(Operation), ecCopyReplaceFailed);
        EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
        EXPECT_EQ(ReadWholeFile(HotelFile()), Current);
    }
    EXPECT_EQ(ReadHotel("Secret-2"), Expected);
}

namespace {

struct TPageInfo {
    int32_t No;
    uint16_t Type;
};

// The pages of a file of 4096-byte pages, from their headers.
std::vector<TPageInfo> PagesOf(const std::string& Bytes) {
    std::vector<TPageInfo> Pages;
    for (int64_t Offset = SKNFirstPageOffset; Offset + 4096 <= int64_t(Bytes.size());
         Offset += 4096) {
        const TSKNDiskPageHeader Header =
            DecodePageHeader(reinterpret_cast<const uint8_t*>(Bytes.data() + Offset));
        Pages.push_back({int32_t((Offset - SKNFirstPageOffset) / 4096), Header.PageType});
    }
    return Pages;
}

// Where page No of a file of 4096-byte pages begins, and where its data begins.
int64_t PageOffset(int32_t No) { return SKNFirstPageOffset + int64_t(No) * 4096; }
int64_t DataOffset(int32_t No) { return PageOffset(No) + SKNPageHeaderSize; }

// The first page of type Type after page After whose data Accept takes.
int32_t FindPage(const std::string& Bytes, uint16_t Type, int32_t After,
                 const std::function<bool(const char* Data)>& Accept = nullptr) {
    for (const TPageInfo& Page : PagesOf(Bytes))
        if (Page.Type == Type && Page.No > After &&
            (!Accept || Accept(Bytes.data() + DataOffset(Page.No))))
            return Page.No;
    ADD_FAILURE() << "no page of type " << Type;
    return -1;
}

int32_t Int32At(const char* Data) {
    int32_t Value = 0;
    memcpy(&Value, Data, sizeof Value);
    return Value;
}

void ZeroPage(std::string& Bytes, int32_t No) { memset(Bytes.data() + PageOffset(No), 0, 4096); }

// Page Nth (from 1) of the pages of type Type whose data holds Marker.
int32_t PageHolding(const std::string& Bytes, uint16_t Type, const std::string& Marker, int Nth) {
    const auto Holds = [&](const char* Data) {
        return memmem(Data, 4096 - SKNPageHeaderSize, Marker.data(), Marker.size()) != nullptr;
    };
    int32_t No = 0;
    for (int Seen = 0; Seen < Nth; ++Seen) No = FindPage(Bytes, Type, No, Holds);
    return No;
}

struct TDamageCase {
    const char* Name;
    const char* Password;
    std::function<void(std::string& Bytes)> Damage;
    // The code a plain read of the damaged file raises.
    int32_t ReadCode;
    // Records lost, and records whose note was lost, as [low, high].
    int LostLow, LostHigh, NotesLostLow, NotesLostHigh;
};

}  // namespace

TEST_F(CopyEngineTest, RepairBringsBackEveryUndamagedRecordAndLogsWhatWasLost) {
    const std::vector<TDamageCase> Cases = {
        {"truncated tail", "", [](std::string& Bytes) { Bytes.resize(Bytes.size() - 20 * 4096); },
         ecPageNotRead, 0, 0, 1, 5},
        {"broken index page", "",
         [](std::string& Bytes) {
             // A page of the name index of ROOMS: it holds their names.
             const int32_t No = FindPage(Bytes, ptTableIndex, 0, [](const char* Data) {
                 return memmem(Data, 4096 - SKNPageHeaderSize, "R-1", 3) != nullptr;
             });
             memset(Bytes.data() + DataOffset(No), 0xA5, 200);
         },
         ecIndexPageFlagsInvalid, 0, 0, 0, 0},
        {"broken BLOB chain", "",
         [](std::string& Bytes) {
             // The first page of a large note, its page list sent far beyond the file.
             const int32_t No = FindPage(Bytes, ptTableBlob, 0, [](const char* Data) {
                 return Int32At(Data + 28) >= 2 && Int32At(Data + 28) < 10;
             });
             const int32_t Beyond = 1000000;
             memcpy(Bytes.data() + DataOffset(No) + 22, &Beyond, 4);
         },
         ecLargeBlobPageListInvalid, 0, 0, 1, 1},
        {"bad page types", "",
         [](std::string& Bytes) {
             // The second record page of the first table claims to hold BLOBs.
             const int32_t No = FindPage(Bytes, ptTableRecord, FindPage(Bytes, ptTableRecord, 0));
             const uint16_t Blob = ptTableBlob;
             memcpy(Bytes.data() + PageOffset(No) + PageHeaderPageTypeOffset, &Blob, 2);
         },
         ecDataSetRecordNotRetrieved, 0, 0, 0, 0},
        {"flipped byte in an encrypted file", "Secret-1",
         [](std::string& Bytes) {
             const int32_t No = FindPage(Bytes, ptTableRecord, FindPage(Bytes, ptTableRecord, 0));
             Bytes[size_t(DataOffset(No) + 100)] ^= 0x10;
         },
         ecPageDecryptionFailed, 1, 150, 0, 0},
        // A whole page of each kind zeroed, header and all, in the second table: the rows of
        // its other pages, its definition and its indexes come through.
        {"zeroed first record page", "",
         [](std::string& Bytes) { ZeroPage(Bytes, PageHolding(Bytes, ptTableRecord, "R-1", 1)); },
         ecDataSetRecordNotRetrieved, 1, 150, 0, 0},
        {"zeroed later record page", "",
         [](std::string& Bytes) { ZeroPage(Bytes, PageHolding(Bytes, ptTableRecord, "R-1", 2)); },
         ecDataSetRecordNotRetrieved, 1, 150, 0, 0},
        {"zeroed BLOB page", "",
         [](std::string& Bytes) {
             ZeroPage(Bytes, PageHolding(Bytes, ptTableBlob, "ROOMS note", 2));
         },
         ecBlobPageTypeInvalid, 0, 0, 1, 5},
        {"zeroed first BLOB page", "",
         [](std::string& Bytes) {
             ZeroPage(Bytes, PageHolding(Bytes, ptTableBlob, "ROOMS note", 1));
         },
         ecBlobPageTypeInvalid, 0, 0, 1, 150},
        {"zeroed first index page", "",
         [](std::string& Bytes) { ZeroPage(Bytes, PageHolding(Bytes, ptTableIndex, "R-1", 1)); },
         ecPageTypeMismatch, 0, 0, 0, 0},
        {"every page of an index zeroed", "",
         [](std::string& Bytes) {
             for (const TPageInfo& Page : PagesOf(Bytes))
                 if (Page.Type == ptTableIndex &&
                     memmem(Bytes.data() + DataOffset(Page.No), 4096 - SKNPageHeaderSize, "R-1",
                            3) != nullptr)
                     ZeroPage(Bytes, Page.No);
         },
         ecPageTypeMismatch, 0, 0, 0, 0},
        {"zeroed index page", "",
         [](std::string& Bytes) { ZeroPage(Bytes, PageHolding(Bytes, ptTableIndex, "R-1", 2)); },
         ecPageTypeMismatch, 0, 0, 0, 0},
        // The file's own small files: the repair finds the table list and the sessions file by
        // their pages when the directory that says where they start cannot be read, in a plain
        // file and in an encrypted one, and works without a sessions file it cannot read.
        {"zeroed system directory", "",
         [](std::string& Bytes) { ZeroPage(Bytes, FindPage(Bytes, ptFileSystemDirectory, -1)); },
         ecPageTypeMismatch, 0, 0, 0, 0},
        {"zeroed system directory of an encrypted file", "Secret-1",
         [](std::string& Bytes) { ZeroPage(Bytes, FindPage(Bytes, ptFileSystemDirectory, -1)); },
         ecPageDecryptionFailed, 0, 0, 0, 0},
        {"zeroed sessions file", "",
         [](std::string& Bytes) { ZeroPage(Bytes, FindPage(Bytes, ptActiveSessionList, -1)); },
         ecDirectAccessPageTypeMismatch, 0, 0, 0, 0},
        {"zeroed directory and sessions file", "",
         [](std::string& Bytes) {
             ZeroPage(Bytes, FindPage(Bytes, ptFileSystemDirectory, -1));
             ZeroPage(Bytes, FindPage(Bytes, ptActiveSessionList, -1));
         },
         ecPageTypeMismatch, 0, 0, 0, 0},
    };
    for (const TDamageCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Expected.clear();
        std::filesystem::remove(HotelFile());
        MakeHotel(300, nullptr, Case.Password);
        std::string Bytes = ReadWholeFile(HotelFile());
        Case.Damage(Bytes);
        WriteWholeFile(HotelFile(), Bytes);
        EXPECT_EQ(CodeOf([&] { ReadHotel(Case.Password); }), Case.ReadCode) << "the damage shows";

        OpenComponent(Case.Password);
        const std::string Log = Database->RepairDatabase();
        EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
        const TContents Got = ReadHotel(Case.Password);

        int Lost = 0;
        int NotesLost = 0;
        for (const auto& [TableName, Rows] : Expected) {
            ASSERT_EQ(Got.count(TableName), 1u) << TableName;
            const auto& GotRows = Got.at(TableName);
            for (const auto& [ID, Row] : Rows) {
                const auto Found = GotRows.find(ID);
                if (Found == GotRows.end()) {
                    ++Lost;
                    continue;
                }
                EXPECT_EQ(Found->second.Name, Row.Name) << TableName << " " << ID;
                if (Found->second.Note.empty())
                    ++NotesLost;
                else
                    EXPECT_EQ(Found->second.Note, Row.Note) << TableName << " " << ID;
            }
            EXPECT_LE(GotRows.size(), Rows.size()) << "nothing made up";
        }
        EXPECT_GE(Lost, Case.LostLow);
        EXPECT_LE(Lost, Case.LostHigh);
        EXPECT_GE(NotesLost, Case.NotesLostLow);
        EXPECT_LE(NotesLost, Case.NotesLostHigh);
        // One line for each record or note lost.
        int Lines = 0;
        for (size_t At = Log.find('\n'); At != std::string::npos; At = Log.find('\n', At + 1))
            ++Lines;
        EXPECT_EQ(Lines, Lost + NotesLost) << Log;
    }
}

// Without a table list that reads whole no table can be named: the repair saves nothing, raises
// the directory's own error, and leaves the file byte for byte, with nothing beside it. Two lists
// that both read whole leave no way to tell which is the file's own, and are refused the same way.
TEST_F(CopyEngineTest, ARepairThatFindsNoTableListLeavesTheFileAsItWas) {
    MakeHotel(20);
    const std::string Sound = ReadWholeFile(HotelFile());
    const int32_t List = FindPage(Sound, ptTableList, -1);
    const std::vector<std::pair<const char*, std::function<void(std::string&)>>> Cases = {
        {"no list",
         [&](std::string& Bytes) {
             ZeroPage(Bytes, FindPage(Bytes, ptFileSystemDirectory, -1));
             for (const TPageInfo& Page : PagesOf(Bytes))
                 if (Page.Type == ptTableList) ZeroPage(Bytes, Page.No);
         }},
        {"two lists",
         [&](std::string& Bytes) {
             ZeroPage(Bytes, FindPage(Bytes, ptFileSystemDirectory, -1));
             // A page that stands free in the file takes a copy of the list's first page.
             Bytes.append(Bytes.substr(size_t(PageOffset(List)), 4096));
             TSKNDBHeader Header = DecodeDBHeader(reinterpret_cast<const uint8_t*>(Bytes.data()));
             ++Header.TotalPageCount;
             EncodeDBHeader(Header, reinterpret_cast<uint8_t*>(Bytes.data()));
         }},
    };
    for (const auto& [Name, Damage] : Cases) {
        SCOPED_TRACE(Name);
        std::string Bytes = Sound;
        Damage(Bytes);
        WriteWholeFile(HotelFile(), Bytes);
        OpenComponent();
        std::string Log;
        EXPECT_EQ(CodeOf([&] { Database->RepairDatabase(Log); }), ecPageTypeMismatch);
        EXPECT_EQ(ReadWholeFile(HotelFile()), Bytes);
        EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
    }
}

TEST_F(CopyEngineTest, ADamagedFileHeaderGivesAnEngineErrorAndLeavesTheFileUntouched) {
    MakeHotel(10);
    std::string Bytes = ReadWholeFile(HotelFile());
    Bytes[3] ^= 0x20;
    WriteWholeFile(HotelFile(), Bytes);
    OpenComponent();
    for (const std::function<void()>& Operation : std::vector<std::function<void()>>{
             [&] { Database->RepairDatabase(); },
             [&] {
                 std::string Log;
                 Database->RepairDatabase(Dir.File("copy.db"), Log);
             },
             [&] { Database->CompactDatabase(); },
             [&] { Database->ChangePassword("Secret-1"); },
         }) {
        std::string Message;
        EXPECT_EQ(CodeOf(Operation, &Message), ecDatabaseSignatureInvalid) << Message;
        EXPECT_EQ(ReadWholeFile(HotelFile()), Bytes);
        EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
    }
}

namespace {

// An engine session whose table list cannot be read.
class TListFailingSession : public TSKNLocalSession {
public:
    void GetTablesList(TStrings&) override {
        throw ESKNException(ecTableListClosedForNames, "The table list is closed");
    }
};

}  // namespace

TEST_F(CopyEngineTest, ATableListThatCannotBeReadEndsTheCopyWithFalseAndALogLine) {
    MakeHotel(10);
    OpenComponent();
    TListFailingSession Session;
    Session.SetDatabaseName("Hotel");
    Session.SetDatabaseFileName(HotelFile());
    Session.SetMaxSessionCount(10);
    Session.SetSessionComponentManager(Database->Session()->Handle());
    Session.SetConnected(true);
    Database->SetHandle(&Session);
    std::string Log;
    const TSKNPassword Password;
    // Not a repair: a repair reads a working copy of the file through a session of its own.
    const TSKNCopyDatabaseOptions Options{Password, 4096, 8, 10, false, nullptr};
    EXPECT_FALSE(SKNCopyDatabase(*Database, Dir.File("copy.db"), Log, Options));
    EXPECT_NE(Log.find("Cannot read the list of tables of '" + HotelFile() + "'"),
              std::string::npos)
        << Log;
    EXPECT_FALSE(Database->Connected());
    Session.SetConnected(false);
}

TEST_F(CopyEngineTest, AnOldFormatFileConvertedOnOpenKeepsItsOriginalBesideTheNewFile) {
    MakeHotel(40);
    std::string Bytes = ReadWholeFile(HotelFile());
    TSKNDBHeader Header = DecodeDBHeader(reinterpret_cast<const uint8_t*>(Bytes.data()));
    Header.Version = 2.5;
    Header.WriteChangesState = 0;
    EncodeDBHeader(Header, reinterpret_cast<uint8_t*>(Bytes.data()));
    WriteWholeFile(HotelFile(), Bytes);

    Names Shown;
    SetMessageBox([&](TSKNMessageKind, const std::string& Text) {
        Shown.push_back(Text);
        return true;
    });
    OpenComponent();
    Database->SetSilentMode(false);
    Database->Open();
    RemoveMessageBox();
    ASSERT_TRUE(Database->Connected());
    Database->Close();

    const Names Files = FolderFiles();
    ASSERT_EQ(Files.size(), 2u) << ::testing::PrintToString(Files);
    const std::string Kept = Files[0] == "hotel.db" ? Files[1] : Files[0];
    EXPECT_EQ(Kept.rfind("hotel.db.{", 0), 0u) << Kept;
    EXPECT_EQ(ReadWholeFile(Dir.File(Kept)), Bytes) << "the original, byte for byte";
    ASSERT_EQ(Shown.size(), 2u);
    EXPECT_EQ(Shown[1], "The database file before conversion was kept as '" + Dir.File(Kept) + "'");
    const std::string Converted = ReadWholeFile(HotelFile());
    EXPECT_EQ(DecodeDBHeader(reinterpret_cast<const uint8_t*>(Converted.data())).Version,
              SKNDatabaseVersion);
    EXPECT_EQ(ReadHotel(), Expected);
}

TEST_F(CopyEngineTest, AnExecutableDatabaseIsTheStubFollowedByTheFileAndOpensAsADatabase) {
    MakeHotel(20);
    const std::string Stub = std::string(20000, 'Z') + "stub end";
    WriteWholeFile(Dir.File("stub.bin"), Stub);
    const std::string Original = ReadWholeFile(HotelFile());
    OpenComponent();
    Database->MakeExecutableDatabase(Dir.File("stub.bin"), Dir.File("hotel.exe"));
    EXPECT_EQ(ReadWholeFile(Dir.File("hotel.exe")), Stub + Original);

    // The engine finds the database behind the stub.
    std::filesystem::rename(HotelFile(), Dir.File("hotel.orig"));
    std::filesystem::rename(Dir.File("hotel.exe"), HotelFile());
    EXPECT_EQ(ReadHotel(), Expected);
    std::filesystem::rename(Dir.File("hotel.orig"), HotelFile());

    // Neither source is ever the target, and a failed write leaves no file behind.
    OpenComponent();
    for (const std::string& Target : {HotelFile(), Dir.File("stub.bin")})
        EXPECT_EQ(CodeOf([&] { Database->MakeExecutableDatabase(Dir.File("stub.bin"), Target); }),
                  ecExecutableDatabaseOverSource);
    OSInjectFault(TOSFileOperation::Write, ENOSPC);
    EXPECT_EQ(CodeOf([&] {
                  Database->MakeExecutableDatabase(Dir.File("stub.bin"), Dir.File("hotel.exe"));
              }),
              ecExecutableDatabaseFailed);
    EXPECT_EQ(FolderFiles(), (Names{"hotel.db", "stub.bin"}));
    EXPECT_EQ(ReadWholeFile(HotelFile()), Original);
    EXPECT_EQ(ReadWholeFile(Dir.File("stub.bin")), Stub);
}

TEST_F(CopyEngineTest, ATableThatCannotBeOpenedStopsACompactAndIsLoggedByARepair) {
    MakeHotel(30);
    std::string Bytes = ReadWholeFile(HotelFile());
    // The metadata of the second table.
    const int32_t No = FindPage(Bytes, ptTableMetaData, FindPage(Bytes, ptTableMetaData, 0));
    memset(Bytes.data() + DataOffset(No), 0xA5, 64);
    WriteWholeFile(HotelFile(), Bytes);

    OpenComponent();
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Database->CompactDatabase(); }, &Message), ecTableCopyProblem);
    EXPECT_EQ(Message.rfind("Problem occured while copying table 'ROOMS': '", 0), 0u) << Message;
    EXPECT_EQ(ReadWholeFile(HotelFile()), Bytes);
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"});

    const std::string Log = Database->RepairDatabase();
    EXPECT_EQ(Log.rfind("Problem occured while copying table 'ROOMS': '", 0), 0u) << Log;
    Expected.erase("ROOMS");
    EXPECT_EQ(ReadHotel(), Expected) << "the other tables are whole";
}

TEST_F(CopyEngineTest, ADatabaseWithoutTablesReportsOnly100) {
    OpenComponent("", true);
    std::vector<int32_t> Progress;
    Database->OnCompactProgress = [&](TObject*, int32_t Percent, bool&) {
        Progress.push_back(Percent);
    };
    EXPECT_TRUE(Database->CompactDatabase());
    EXPECT_EQ(Progress, std::vector<int32_t>{100});
    EXPECT_EQ(ReadHotel(), TContents{});
}

// A table of more records than one transaction of the copy takes: every record crosses the
// group boundaries, and a write that fails late in the copy leaves the original as it was.
TEST_F(CopyEngineTest, ACompactCopiesALargeTableInGroupsAndAFailureLateInItKeepsTheOriginal) {
    const int Count = 2 * SKNTransferRecordsPerTransaction + 17;
    OpenComponent("", true);
    TSKNTable& Table = CreateHotelTable("GUESTS");
    Database->StartTransaction();
    for (int ID = 1; ID <= Count; ++ID) {
        AppendGuest(Table, "GUESTS", ID);
        Expected["GUESTS"][ID] = {NameOf("GUESTS", ID), NoteOf("GUESTS", ID)};
    }
    Database->Commit(true);
    Tables.clear();
    Database->Close();
    const std::string Original = ReadWholeFile(HotelFile());

    OpenComponent();
    const uint64_t WritesBefore = OSFileCallCount(TOSFileOperation::Write);
    EXPECT_TRUE(Database->CompactDatabase());
    const uint64_t Writes = OSFileCallCount(TOSFileOperation::Write) - WritesBefore;
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
    EXPECT_EQ(ReadHotel(), Expected);

    // The same compact again, its writes failing from two thirds of the way on.
    Database->Close();
    WriteWholeFile(HotelFile(), Original);
    OpenComponent();
    OSInjectFault(TOSFileOperation::Write, ENOSPC, 1 << 30, static_cast<int>(Writes * 2 / 3));
    EXPECT_EQ(CodeOf([&] { Database->CompactDatabase(); }), ecTableCopyProblem);
    OSClearFaults();
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"}) << "no temporary file is left";
    EXPECT_TRUE(ReadWholeFile(HotelFile()) == Original) << "the original is untouched";
    EXPECT_EQ(ReadHotel(), Expected);
}

namespace {

// The stored record count of the first table's most-updated file becomes 7: a repair rebuilds
// that table's record-page index from its pages and stores it.
void MiscountFirstTable(std::string& Bytes) {
    const int32_t No = FindPage(Bytes, ptTableMostUpdated, 0);
    const int32_t Size = Int32At(Bytes.data() + DataOffset(No) + 1);
    const int32_t Wrong = 7;
    memcpy(Bytes.data() + DataOffset(No) + SKNInternalFileHeaderSize + Size - 4, &Wrong, 4);
}

}  // namespace

// A repair used to store what it mended (a table's record-page index) in the original file
// before the copy was made, so a repair that then failed had changed it all the same.
TEST_F(CopyEngineTest, ARepairThatFailsLeavesTheDamagedFileByteForByte) {
    MakeHotel(50);
    std::string Bytes = ReadWholeFile(HotelFile());
    MiscountFirstTable(Bytes);
    WriteWholeFile(HotelFile(), Bytes);

    OpenComponent();
    Database->OnRepairProgress = [](TObject*, int32_t, bool& Continue) { Continue = false; };
    EXPECT_NE(Database->RepairDatabase(), "");
    EXPECT_EQ(ReadWholeFile(HotelFile()), Bytes) << "the original was never written";
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"}) << "no working copy or copy is left";

    // Into a file of the caller's choice too.
    std::string Log;
    EXPECT_FALSE(Database->RepairDatabase(Dir.File("copy.db"), Log));
    EXPECT_EQ(ReadWholeFile(HotelFile()), Bytes);

    // Let through, the repair mends the table in its copy, which replaces the file.
    std::filesystem::remove(Dir.File("copy.db"));
    Database->OnRepairProgress = nullptr;
    EXPECT_EQ(Database->RepairDatabase(), "");
    EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
    EXPECT_EQ(ReadHotel(), Expected);
}

// A compaction or repair killed part-way leaves its new file and a repair its working copy,
// each with its journal. The next open, compaction or repair of the database removes them: files
// named as those copies are named, this user's, that no handle holds and that hold a database
// or nothing. Files of other names, a held one and one that holds something else stay.
TEST_F(CopyEngineTest, WhatAKilledCopyLeftIsRemovedByTheNextOpenCompactionOrRepair) {
    const std::vector<std::pair<const char*, std::function<void(TSKNDatabase&)>>> Nexts = {
        {"open", [](TSKNDatabase& Db) { Db.Open(); }},
        {"compaction", [](TSKNDatabase& Db) { Db.CompactDatabase(); }},
        {"repair", [](TSKNDatabase& Db) { Db.RepairDatabase(); }}};
    for (const auto& [What, Next] : Nexts) {
        SCOPED_TRACE(What);
        Expected.clear();
        for (const std::string& Name : FolderFiles()) std::filesystem::remove(Dir.File(Name));
        MakeHotel(40);
        for (const bool Repair : {false, true}) {
            const int Status = TChildProcess::Run([&] {
                OpenComponent();
                const auto Die = [](TObject*, int32_t Percent, bool&) {
                    if (Percent >= 40) kill(getpid(), SIGKILL);
                };
                Database->OnRepairProgress = Die;
                Database->OnCompactProgress = Die;
                if (Repair) {
                    Database->RepairDatabase();
                } else {
                    Database->CompactDatabase();
                }
                return 1;
            });
            ASSERT_EQ(Status, TChildProcess::NoExitStatus);
            if (!Repair) {
                EXPECT_GT(FolderFiles().size(), 1u) << "the compaction left its copy";
            }
        }
        // The repair's first open removed what the compaction left; the repair left its copy
        // and its working copy.
        Names Left = FolderFiles();
        EXPECT_EQ(std::count_if(Left.begin(), Left.end(),
                                [](const std::string& Name) {
                                    return Name.size() == 19 && Name.ends_with(".tmp");
                                }),
                  2)
            << testing::PrintToString(Left);

        // What stays: other names, something other than a database, a file someone holds.
        const Names Others = {"hotel.db.backup", "hotel.db.abc.tmp", "other.db.qwerty.tmp",
                              "hotel.db.Qw3rty.tmp-notes"};
        for (const std::string& Name : Others) WriteWholeFile(Dir.File(Name), "");
        WriteWholeFile(Dir.File("hotel.db.Notes1.tmp"), "a note, no database");
        WriteWholeFile(Dir.File("hotel.db.Held12.tmp"), "");
        const int Held = OSOpenFile(Dir.File("hotel.db.Held12.tmp"), TOSFileAccess::Read,
                                    TOSFileShare::DenyNone, TOSFileDisposition::OpenExisting);
        ASSERT_GE(Held, 0);

        OpenComponent();
        Next(*Database);
        Database->Close();
        OSCloseFile(Held);
        Names Stayed = Others;
        Stayed.insert(Stayed.end(), {"hotel.db", "hotel.db.Held12.tmp", "hotel.db.Notes1.tmp"});
        std::sort(Stayed.begin(), Stayed.end());
        EXPECT_EQ(FolderFiles(), Stayed);
        EXPECT_EQ(ReadHotel(), Expected);
    }
}

// A damaged index entry: the name index of GUESTS holds "G-1005" as "G-10X5", so the entry
// is no longer where a search by the record's name looks for it. A search in another index's
// order then cannot place the records it finds in the cursor's order (10432, and 10386 for the
// current record of a search that goes on from it); the repair copies the records and builds
// the index again from them.
TEST_F(CopyEngineTest, ADamagedIndexEntryGivesTheSearchCodesAndARepairRebuildsTheIndex) {
    TSKNQueryEngineScope Engine;
    MakeHotel(30);
    std::string Bytes = ReadWholeFile(HotelFile());
    const int32_t No = FindPage(Bytes, ptTableIndex, 0, [](const char* Data) {
        return memmem(Data, 4096 - SKNPageHeaderSize, "G-1005", 6) != nullptr;
    });
    char* Data = Bytes.data() + DataOffset(No);
    char* Key = static_cast<char*>(memmem(Data, 4096 - SKNPageHeaderSize, "G-1005", 6));
    Key[4] = 'X';
    WriteWholeFile(HotelFile(), Bytes);

    OpenComponent();
    Database->Open();
    TSKNTable& Guests = NewTable("GUESTS");
    Guests.SetIndexName("BYNAME");
    Guests.Open();
    std::string Message;
    // Found through the primary index, placed in the name order: no place for guest 5.
    EXPECT_EQ(CodeOf([&] { Guests.Locate("ID", Variant(5), {}); }, &Message),
              ecScanFoundRecordPositionMissing)
        << Message;
    EXPECT_NE(Message.find("Cannot find record position in index"), std::string::npos) << Message;
    // Standing on guest 5 (reached along the index), a search that goes on from it cannot
    // place it: the filter keeps few guests, a range of the primary index read in the name
    // order.
    for (Guests.First(); !Guests.Eof() && Guests.FieldByName("ID")->AsInteger() != 5;)
        Guests.Next();
    ASSERT_FALSE(Guests.Eof());
    Guests.SetFilter("ID > 25");
    EXPECT_EQ(CodeOf([&] { Guests.FindNext(); }, &Message), ecScanCurrentRecordPositionMissing)
        << Message;
    Guests.Close();
    Tables.clear();
    Database->Close();

    EXPECT_EQ(Database->RepairDatabase(), "");
    EXPECT_EQ(ReadHotel(), Expected) << "every record, the name index in order again";
    OpenComponent();
    Database->Open();
    TSKNTable& Repaired = NewTable("GUESTS");
    Repaired.SetIndexName("BYNAME");
    Repaired.Open();
    EXPECT_TRUE(Repaired.Locate("ID", Variant(5), {}));
    EXPECT_EQ(Repaired.FieldByName("NAME")->AsString(), "G-1005");
    Repaired.Close();
    Tables.clear();
    Database->Close();
}

namespace {

// Every index of LEDGER: name, fields and options as given to the table.
struct TLedgerIndex {
    const char* Name;
    const char* Fields;
    TIndexOptions Options;
    const char* DescFields;
    const char* CaseInsFields;
    const char* MaxIndexedSizes;
};

const TLedgerIndex LedgerIndexes[] = {
    {"PK", "ID", {TIndexOption::ixPrimary}, "", "", ""},
    // Unique without case: "Code-7" and "CODE-7" would be one key.
    {"BYCODE", "CODE", {TIndexOption::ixUnique, TIndexOption::ixCaseInsensitive}, "", "CODE", ""},
    // Long keys, descending: few entries a page, so a tree of several levels.
    {"BYNAME", "NAME", {TIndexOption::ixDescending}, "NAME", "", ""},
    // Keys cut to four characters, which many records share.
    {"BYTAG", "TAG;AMOUNT", {}, "", "TAG", "4;"},
    // Nulls and repeats.
    {"BYAMOUNT", "AMOUNT", {}, "", "", ""},
};

// Short texts for most records; every ninth BLOB long enough for a chain of pages.
std::string PhotoOf(int Row) {
    std::string Bytes;
    const size_t Length = Row % 9 == 0 ? 12000 : 30 + Row % 50;
    for (size_t i = 0; Bytes.size() < Length; ++i)
        Bytes.push_back(static_cast<char>((Row * 31 + i * 7) % 256));
    return Bytes;
}

std::string LedgerNameOf(int Row) {
    // Names share long prefixes; the number comes last.
    return std::string(150, static_cast<char>('a' + Row % 5)) + "-" + std::to_string(Row % 997) +
           "-" + std::to_string(Row);
}

// hotel.db as a ledger: LEDGER and EMPTY with every index of LedgerIndexes, read back through
// each of them, and compacted either way.
class CopyAsStored : public CopyEngineTest {
protected:
    std::string LedgerFile() const { return HotelFile(); }

    TSKNTable& CreateLedgerTable(const std::string& TableName) {
        TSKNTable& Table = NewTable(TableName);
        Table.AdvFieldDefs().Add("ID", aftAutoIncInteger, 0, true);
        Table.AdvFieldDefs().Add("CODE", aftString, 20);
        Table.AdvFieldDefs().Add("NAME", aftString, 200);
        Table.AdvFieldDefs().Add("TAG", aftString, 30);
        Table.AdvFieldDefs().Add("AMOUNT", aftInteger);
        Table.AdvFieldDefs().Add("PHOTO", aftBlob, 0, false, caZLIB, 6);
        Table.AdvFieldDefs().Add("NOTE", aftMemo);
        for (const TLedgerIndex& Index : LedgerIndexes)
            Table.AdvIndexDefs().Add(Index.Name, Index.Fields, Index.Options, false,
                                     Index.DescFields, Index.CaseInsFields, Index.MaxIndexedSizes);
        Table.CreateTable();
        Table.Open();
        return Table;
    }

    // LEDGER with Rows records, of which every third is deleted again, and EMPTY with none;
    // both with every index.
    void MakeLedger(int Rows, const std::string& Password = "") {
        OpenComponent(Password, true);
        TSKNTable& Ledger = CreateLedgerTable("LEDGER");
        for (int Row = 1; Row <= Rows; ++Row) {
            Ledger.Append();
            Ledger.FieldByName("CODE")->SetAsString((Row % 2 ? "Code-" : "cOdE-") +
                                                    std::to_string(Row));
            Ledger.FieldByName("NAME")->SetAsString(LedgerNameOf(Row));
            Ledger.FieldByName("TAG")->SetAsString((Row % 3 ? "Room" : "ROOM") +
                                                   std::to_string(Row % 13));
            if (Row % 4 != 0) Ledger.FieldByName("AMOUNT")->SetAsInteger(Row % 17);
            if (Row % 5 != 0) Ledger.FieldByName("PHOTO")->SetAsString(PhotoOf(Row));
            Ledger.FieldByName("NOTE")->SetAsString("note " + std::to_string(Row));
            Ledger.Post();
        }
        for (Ledger.First(); !Ledger.Eof();)
            if (Ledger.FieldByName("ID")->AsInteger() % 3 == 0)
                Ledger.Delete();
            else
                Ledger.Next();
        Ledger.Close();
        CreateLedgerTable("EMPTY").Close();
        Tables.clear();
        Database->Close();
    }

    // Every table read through every index: the records (every field, BLOBs whole) in the
    // index's order, one line each.
    std::map<std::string, Names> ReadThroughIndexes(const std::string& FileName,
                                                    const std::string& Password = "") {
        OpenComponent(Password, false, FileName);
        Database->Open();
        TStringList List;
        Database->GetTablesList(List);
        std::map<std::string, Names> Result;
        for (int i = 0; i < List.Count(); ++i) {
            for (const TLedgerIndex& Index : LedgerIndexes) {
                TSKNTable& Table = NewTable(List.Strings(i));
                Table.SetIndexName(Index.Name);
                Table.Open();
                Names& Lines = Result[List.Strings(i) + " by " + Index.Name];
                for (Table.First(); !Table.Eof(); Table.Next()) {
                    std::string Line;
                    for (const char* Field :
                         {"ID", "CODE", "NAME", "TAG", "AMOUNT", "PHOTO", "NOTE"}) {
                        TField* Value = Table.FieldByName(Field);
                        Line += Value->IsNull() ? std::string("<null>") : Value->AsString();
                        Line += "|";
                    }
                    Lines.push_back(Line);
                }
                EXPECT_EQ(static_cast<int64_t>(Lines.size()), Table.RecordCount())
                    << List.Strings(i) << " by " << Index.Name;
                Table.Close();
            }
        }
        Tables.clear();
        Database->Close();
        return Result;
    }

    // The same contents whatever the order: each index's lines sorted.
    static std::map<std::string, Names> Sorted(std::map<std::string, Names> Contents) {
        for (auto& [Name, Lines] : Contents) std::sort(Lines.begin(), Lines.end());
        return Contents;
    }

    // The message of what the action raises; empty when it raises nothing.
    static std::string RefusalOf(const std::function<void()>& Action) {
        try {
            Action();
        } catch (const Exception& E) {
            return E.Message();
        }
        return "";
    }

    // What the file does with a new record and with keys that are taken: the new ID, then the
    // refusals of a record with a taken code (in other letters) and of one with a taken ID.
    Names ConstraintsAndCounter(const std::string& FileName, const std::string& Password = "") {
        OpenComponent(Password, false, FileName);
        TSKNTable& Ledger = NewTable("LEDGER");
        Ledger.Open();
        Names Result;
        Ledger.Append();
        Ledger.FieldByName("CODE")->SetAsString("new");
        Ledger.Post();
        Result.push_back(Ledger.FieldByName("ID")->AsString());
        Result.push_back(RefusalOf([&] {
            Ledger.Append();
            Ledger.FieldByName("CODE")->SetAsString("CODE-1");
            Ledger.Post();
        }));
        Ledger.Cancel();
        Result.push_back(RefusalOf([&] {
            Ledger.Append();
            Ledger.FieldByName("ID")->SetAsInteger(2);
            Ledger.FieldByName("CODE")->SetAsString("other");
            Ledger.Post();
        }));
        Ledger.Cancel();
        Ledger.Close();
        Tables.clear();
        Database->Close();
        return Result;
    }

    // A compaction of a copy of the ledger file made with the given way of building indexes;
    // answers the compacted file's name.
    std::string CompactCopy(const std::string& Name, bool IndexesAfterRows,
                            const std::string& Password = "") {
        const std::string FileName = Dir.File(Name);
        std::filesystem::copy_file(LedgerFile(), FileName);
        SKNSetCopyAsStored(IndexesAfterRows);
        OpenComponent(Password, false, FileName);
        EXPECT_TRUE(Database->CompactDatabase());
        SKNSetCopyAsStored(true);
        Database->Close();
        return FileName;
    }
};

}  // namespace

TEST_F(CopyAsStored, BothWaysGiveTheSameRecordsIndexOrdersConstraintsAndCounters) {
    struct TCase {
        const char* Title;
        int Rows;
        const char* Password;
    };
    const TCase Cases[] = {
        {"plain, trees of several levels", 1500, ""},
        {"encrypted", 200, "Secret-1"},
        {"one record", 1, ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        MakeLedger(Case.Rows, Case.Password);
        const auto Original = ReadThroughIndexes(LedgerFile(), Case.Password);
        const std::string General = CompactCopy("general.db", false, Case.Password);
        const std::string AfterRows = CompactCopy("after-rows.db", true, Case.Password);

        const auto Built = ReadThroughIndexes(AfterRows, Case.Password);
        EXPECT_EQ(Built, ReadThroughIndexes(General, Case.Password))
            << "the same records in the same order through every index";
        EXPECT_EQ(Sorted(Built), Sorted(Original)) << "every record, field and BLOB kept";
        const int Kept = Case.Rows - Case.Rows / 3;
        EXPECT_EQ(Built.at("LEDGER by PK").size(), static_cast<size_t>(Kept));
        EXPECT_TRUE(Built.at("EMPTY by PK").empty());
        for (const auto& [Name, Lines] : Built)
            EXPECT_EQ(Lines.size(), Built.at(Name.substr(0, Name.find(' ')) + " by PK").size())
                << Name << ": every index holds every record";

        // Taken keys are refused in every file alike. A new record takes the ID after the
        // highest one kept in either copy (the original's counter also counts deleted ones).
        const Names Refusals = ConstraintsAndCounter(General, Case.Password);
        ASSERT_EQ(Refusals.size(), 3u);
        int Highest = Case.Rows;
        while (Highest % 3 == 0) --Highest;
        EXPECT_EQ(Refusals[0], std::to_string(Highest + 1));
        EXPECT_NE(Refusals[1].find("C_Unique$CODE"), std::string::npos)
            << "a code taken in other letters: " << Refusals[1];
        EXPECT_NE(Refusals[2].find("C_PK$ID"), std::string::npos) << "a taken ID: " << Refusals[2];
        EXPECT_EQ(ConstraintsAndCounter(AfterRows, Case.Password), Refusals);
        const Names Before = ConstraintsAndCounter(LedgerFile(), Case.Password);
        EXPECT_EQ(Names(Before.begin() + 1, Before.end()),
                  Names(Refusals.begin() + 1, Refusals.end()));
        std::filesystem::remove(General);
        std::filesystem::remove(AfterRows);
        std::filesystem::remove(LedgerFile());
    }
}

TEST_F(CopyAsStored, IndexesFilledTogetherFromOneWalkOfTheRecordsMatchTheGeneralCopy) {
    // The copy's indexes are filled from walks over the new table's records: those whose
    // entries fit the limit together share one walk, one that passes it has a walk of its own;
    // each index's entries are sorted in one part or in several on threads of their own, and
    // the full keys of cut keys are kept apart from the entries or in them. Every way gives the
    // records in the same order through every index as the general copy.
    constexpr int64_t Indexes = static_cast<int64_t>(std::size(LedgerIndexes));
    struct TCase {
        const char* Title;
        size_t Limit;
        int SortParts;
        bool FullKeysApart;
        // Walks over LEDGER's records (EMPTY's indexes, of no entries, always share one).
        int64_t LedgerWalks;
    };
    const TCase Cases[] = {
        {"every index in one walk", size_t{64} << 20, 1, true, 1},
        {"every index in one walk, full keys in the entries", size_t{64} << 20, 1, false, 1},
        {"every index on its own", 1, 1, true, Indexes},
        {"every index in one walk, sorted in three parts", size_t{64} << 20, 3, true, 1},
    };
    MakeLedger(600);
    const std::string General = CompactCopy("general.db", false);
    const auto GeneralOrders = ReadThroughIndexes(General);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        const TSettingScope<size_t, SKNIndexBuildsTogetherLimit, SKNSetIndexBuildsTogetherLimit>
            Limit(Case.Limit);
        const TSettingScope<int, SKNIndexBuildSortParts, SKNSetIndexBuildSortParts> Parts(
            Case.SortParts);
        const TSettingScope<bool, SKNIndexBuildFullKeysApart, SKNSetIndexBuildFullKeysApart> Apart(
            Case.FullKeysApart);
        const int64_t Before = SKNIndexBuildRecordPasses();
        const int64_t PartedBefore = SKNIndexBuildSortsInParts();
        const std::string AfterRows = CompactCopy("after-rows.db", true);
        EXPECT_EQ(SKNIndexBuildRecordPasses() - Before, Case.LedgerWalks + 1);
        EXPECT_EQ(SKNIndexBuildSortsInParts() - PartedBefore, Case.SortParts > 1 ? Indexes : 0);
        EXPECT_EQ(ReadThroughIndexes(AfterRows), GeneralOrders);
        std::filesystem::remove(AfterRows);
    }
    // A limit that parts the indexes into groups (120 bytes for each of the 400 records kept):
    // fewer walks than indexes, more than one.
    const TSettingScope<size_t, SKNIndexBuildsTogetherLimit, SKNSetIndexBuildsTogetherLimit> Limit(
        400 * 120);
    const TSettingScope<int, SKNIndexBuildSortParts, SKNSetIndexBuildSortParts> OnePart(1);
    const int64_t Before = SKNIndexBuildRecordPasses();
    const std::string Grouped = CompactCopy("grouped.db", true);
    const int64_t Walks = SKNIndexBuildRecordPasses() - Before - 1;
    EXPECT_GT(Walks, 1);
    EXPECT_LT(Walks, Indexes);
    EXPECT_EQ(ReadThroughIndexes(Grouped), GeneralOrders);
    std::filesystem::remove(Grouped);
    std::filesystem::remove(General);
}

namespace {

// A file of 4096-byte pages with each page's version left out (a new page's first version is
// drawn at random, and each write moves it on), a released page told apart from one in use.
// An encrypted file's header is left out too: its key's salt is drawn at random for each file.
std::string WithoutPageVersions(std::string Bytes, bool Encrypted) {
    if (Encrypted) std::memset(Bytes.data(), 0, SKNFirstPageOffset);
    for (const TPageInfo& Page : PagesOf(Bytes)) {
        char* State = Bytes.data() + PageOffset(Page.No) + PageHeaderStateOffset;
        const bool Released = Int32At(State) == SKNReleasedPageState;
        std::memset(State, Released ? 1 : 0, sizeof(int32_t));
    }
    return Bytes;
}

}  // namespace

TEST_F(CopyAsStored, PagesTakenInRunsGiveTheFileThatPagesTakenOneByOneGive) {
    // The new file's pages taken a run at a time are the pages single takings give, in the same
    // order, and the commits write those of consecutive numbers together: the compacted file
    // holds the same pages, page by page, whatever the run's length, and the pages left over at
    // the end of each table go back.
    struct TCase {
        const char* Title;
        int32_t RunLength;
        const char* Password;
    };
    const TCase Cases[] = {
        {"runs of two", 2, ""},
        {"runs of seven", 7, ""},
        {"runs of the default length", SKNCopyPageRunLengthDefault, ""},
        {"runs longer than a table, encrypted", 4096, "Secret-1"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        MakeLedger(900, Case.Password);
        std::string OneByOne;
        {
            const TSettingScope<int32_t, SKNCopyPageRunLength, SKNSetCopyPageRunLength> Single(1);
            const int64_t Before = SKNPagesTakenInRuns();
            const int64_t WrittenBefore = SKNPagesWrittenTogether();
            OneByOne = CompactCopy("one-by-one.db", true, Case.Password);
            EXPECT_EQ(SKNPagesTakenInRuns(), Before) << "one by one takes no run";
            EXPECT_EQ(SKNPagesWrittenTogether(), WrittenBefore) << "and writes page by page";
        }
        const TSettingScope<int32_t, SKNCopyPageRunLength, SKNSetCopyPageRunLength> Runs(
            Case.RunLength);
        const int64_t Before = SKNPagesTakenInRuns();
        const int64_t WrittenBefore = SKNPagesWrittenTogether();
        const std::string InRuns = CompactCopy("in-runs.db", true, Case.Password);
        const int64_t Taken = SKNPagesTakenInRuns() - Before;
        // Pages in the clear, side by side, are written together.
        if (*Case.Password == '\0')
            EXPECT_GT((SKNPagesWrittenTogether() - WrittenBefore) * 2, Taken);
        else
            EXPECT_EQ(SKNPagesWrittenTogether(), WrittenBefore);
        const bool Encrypted = *Case.Password != '\0';
        const std::string Pages = WithoutPageVersions(ReadWholeFile(InRuns), Encrypted);
        EXPECT_GT(Taken * 2, static_cast<int64_t>(PagesOf(Pages).size()))
            << "most pages come from runs";
        EXPECT_TRUE(Pages == WithoutPageVersions(ReadWholeFile(OneByOne), Encrypted))
            << "the same pages, page by page";
        EXPECT_EQ(ReadThroughIndexes(InRuns, Case.Password),
                  ReadThroughIndexes(OneByOne, Case.Password));
        std::filesystem::remove(InRuns);
        std::filesystem::remove(OneByOne);
        std::filesystem::remove(LedgerFile());
    }
}

TEST_F(CopyAsStored, AUniqueIndexOverEqualKeysStopsTheCompactionAndLeavesTheOriginal) {
    // Equal codes under a unique index that was added over them, which its build does not
    // check: the compaction's copy must not carry them over.
    OpenComponent("", true);
    TSKNTable& Table = NewTable("GUESTS");
    Table.AdvFieldDefs().Add("ID", aftInteger, 0, true);
    Table.AdvFieldDefs().Add("CODE", aftString, 20);
    Table.AdvIndexDefs().Add("PK", "ID", {TIndexOption::ixPrimary});
    Table.CreateTable();
    Table.Open();
    for (int Row = 1; Row <= 40; ++Row) {
        Table.Append();
        Table.FieldByName("ID")->SetAsInteger(Row);
        Table.FieldByName("CODE")->SetAsString(Row == 40 ? "code-7"
                                                         : "code-" + std::to_string(Row));
        Table.Post();
    }
    Table.Close();
    Table.AddIndex("BYCODE", "CODE", {TIndexOption::ixUnique});
    Tables.clear();
    Database->Close();
    const std::string Original = ReadWholeFile(LedgerFile());

    for (bool AfterRows : {true, false}) {
        SCOPED_TRACE(AfterRows ? "indexes after the records" : "indexes record by record");
        SKNSetCopyAsStored(AfterRows);
        OpenComponent();
        EXPECT_NE(CodeOf([&] { Database->CompactDatabase(); }), 0);
        EXPECT_EQ(FolderFiles(), Names{"hotel.db"}) << "no copy is left";
        EXPECT_EQ(ReadWholeFile(LedgerFile()), Original);
    }
}

// A copy that takes the database file's place (a compaction, a password change) waits for the
// disk once, for its whole new file, and leaves out the waits of the new file's creation and of
// its writers' marks: the file it leaves reads as the one a copy waiting at every step leaves. A
// compaction into a file of the caller's own waits at every step either way.
TEST_F(CopyAsStored, ACopyWaitingForTheDiskOnceGivesTheFileOneWaitingAtEveryStepGives) {
    struct TCase {
        const char* Title;
        const char* Password;
        bool ChangePassword;
    };
    const TCase Cases[] = {
        {"plain compaction", "", false},
        {"encrypted compaction", "Secret-1", false},
        {"password change", "", true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        MakeLedger(400, Case.Password);
        const std::string NewPassword = Case.ChangePassword ? "Secret-2" : Case.Password;
        std::map<bool, std::map<std::string, Names>> Read;
        for (const bool Once : {true, false}) {
            SCOPED_TRACE(Once ? "waiting once" : "waiting at every step");
            SKNCopyWaitsOnceForDisk.store(Once);
            const std::string FileName = Dir.File(Once ? "once.db" : "every.db");
            std::filesystem::copy_file(LedgerFile(), FileName);
            OpenComponent(Case.Password, false, FileName);
            const int64_t Before = SKNCopyDiskWaitsLeftOut();
            if (Case.ChangePassword)
                EXPECT_EQ(Database->ChangePassword(NewPassword), "");
            else
                EXPECT_TRUE(Database->CompactDatabase());
            Database->Close();
            const int64_t LeftOut = SKNCopyDiskWaitsLeftOut() - Before;
            if (Once)
                EXPECT_GE(LeftOut, 3) << "the creation's waits and the marks' ones";
            else
                EXPECT_EQ(LeftOut, 0);
            Read[Once] = ReadThroughIndexes(FileName, NewPassword);
            std::filesystem::remove(FileName);
        }
        EXPECT_EQ(Read[true], Read[false]);
        EXPECT_EQ(Sorted(Read[true]), Sorted(ReadThroughIndexes(LedgerFile(), Case.Password)));

        SKNCopyWaitsOnceForDisk.store(true);
        OpenComponent(Case.Password, false, LedgerFile());
        const std::string Named = Dir.File("named.db");
        const int64_t Before = SKNCopyDiskWaitsLeftOut();
        EXPECT_TRUE(Database->CompactDatabase(Named));
        EXPECT_EQ(SKNCopyDiskWaitsLeftOut(), Before) << "a file of the caller's own";
        Database->Close();
        EXPECT_EQ(ReadThroughIndexes(Named, Case.Password), Read[true]);
        std::filesystem::remove(Named);
        std::filesystem::remove(LedgerFile());
    }
}

TEST_F(CopyAsStored, ABlobThatBeginsLikeAPictureHeaderKeepsEveryByte) {
    // Count 1, type 0x0100, then the size of what follows: the general copy takes such bytes
    // for a picture and leaves the header out.
    std::string Bytes(
        "\x01\x00\x00\x01\x04\x00\x00\x00"
        "data",
        12);
    OpenComponent("", true);
    TSKNTable& Table = NewTable("PICTURES");
    Table.AdvFieldDefs().Add("ID", aftInteger, 0, true);
    Table.AdvFieldDefs().Add("PHOTO", aftBlob);
    Table.AdvIndexDefs().Add("PK", "ID", {TIndexOption::ixPrimary});
    Table.CreateTable();
    Table.Open();
    Table.Append();
    Table.FieldByName("ID")->SetAsInteger(1);
    Table.FieldByName("PHOTO")->SetAsString(Bytes);
    Table.Post();
    Table.Close();
    Tables.clear();
    Database->Close();

    OpenComponent();
    EXPECT_TRUE(Database->CompactDatabase());
    Database->Open();
    TSKNTable& Reader = NewTable("PICTURES");
    Reader.Open();
    ASSERT_EQ(Reader.RecordCount(), 1);
    EXPECT_EQ(Reader.FieldByName("PHOTO")->AsString(), Bytes);
    Reader.Close();
}

TEST_F(CopyAsStored, AUniqueIndexWhoseKeysRepeatOnlyWithNullsIsCarriedByEveryCopy) {
    // Several records whose unique key holds a null, as a unique index added over stored
    // records lets them stand: each copy carries them all, keeps the index unique for keys
    // without a null, and leaves no other file behind.
    enum TCopy { cpCompact, cpIntoAnotherFile, cpRepair };
    struct TCase {
        const char* Title;
        bool AfterRows;
        TCopy Copy;
    };
    const TCase Cases[] = {
        {"compaction, indexes after the records", true, cpCompact},
        {"compaction, indexes record by record", false, cpCompact},
        {"copy into another file", true, cpIntoAnotherFile},
        {"repair", true, cpRepair},
    };
    const Names Stored = {"1|<null>|<null>|", "2|code-2|x|", "3|<null>|<null>|",
                          "4|code-4|<null>|", "5|<null>|y|", "6|<null>|y|"};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        OpenComponent("", true);
        TSKNTable& Table = NewTable("GUESTS");
        Table.AdvFieldDefs().Add("ID", aftInteger, 0, true);
        Table.AdvFieldDefs().Add("CODE", aftString, 20);
        Table.AdvFieldDefs().Add("TAG", aftString, 20);
        Table.AdvIndexDefs().Add("PK", "ID", {TIndexOption::ixPrimary});
        Table.CreateTable();
        Table.Open();
        for (const std::string& Row : Stored) {
            Table.Append();
            Table.FieldByName("ID")->SetAsString(Row.substr(0, 1));
            const size_t Bar = Row.find('|', 2);
            const std::string Code = Row.substr(2, Bar - 2);
            const std::string Tag = Row.substr(Bar + 1, Row.size() - Bar - 2);
            if (Code != "<null>") Table.FieldByName("CODE")->SetAsString(Code);
            if (Tag != "<null>") Table.FieldByName("TAG")->SetAsString(Tag);
            Table.Post();
        }
        Table.Close();
        Table.AddIndex("BYCODE", "CODE", {TIndexOption::ixUnique});
        Table.AddIndex("BYCODETAG", "CODE;TAG", {TIndexOption::ixUnique});
        Tables.clear();
        Database->Close();

        SKNSetCopyAsStored(Case.AfterRows);
        OpenComponent();
        const std::string Copied =
            Case.Copy == cpIntoAnotherFile ? Dir.File("copy.db") : LedgerFile();
        if (Case.Copy == cpRepair)
            EXPECT_EQ(Database->RepairDatabase(), "");
        else
            EXPECT_TRUE(Case.Copy == cpCompact ? Database->CompactDatabase()
                                               : Database->CompactDatabase(Copied));
        SKNSetCopyAsStored(true);
        Database->Close();
        EXPECT_EQ(FolderFiles().size(), Copied == LedgerFile() ? 1u : 2u) << "no file left over";

        OpenComponent("", false, Copied);
        for (const char* Index : {"PK", "BYCODE", "BYCODETAG"}) {
            SCOPED_TRACE(Index);
            TSKNTable& Copy = NewTable("GUESTS");
            Copy.SetIndexName(Index);
            Copy.Open();
            Names Lines;
            for (Copy.First(); !Copy.Eof(); Copy.Next()) {
                std::string Line;
                for (const char* Field : {"ID", "CODE", "TAG"}) {
                    TField* Value = Copy.FieldByName(Field);
                    Line += (Value->IsNull() ? std::string("<null>") : Value->AsString()) + "|";
                }
                Lines.push_back(Line);
            }
            std::sort(Lines.begin(), Lines.end());
            EXPECT_EQ(Lines, Stored);
            // A key without a null is still refused a second time.
            EXPECT_NE(RefusalOf([&] {
                          Copy.Append();
                          Copy.FieldByName("ID")->SetAsInteger(7);
                          Copy.FieldByName("CODE")->SetAsString("code-2");
                          Copy.FieldByName("TAG")->SetAsString("x");
                          Copy.Post();
                      }).find("Constraint unique"),
                      std::string::npos);
            Copy.Cancel();
            Copy.Close();
        }
        Tables.clear();
        Database->Close();
        for (const std::string& Name : FolderFiles()) std::filesystem::remove(Dir.File(Name));
    }
}

TEST_F(CopyEngineTest, ACompactionWhoseWritesFailAnywhereLeavesNoFileBehind) {
    // Wherever the writes of the new file start failing (in a table's records, its indexes, a
    // commit, between tables), the compaction raises and leaves the original as it was and no
    // file of the copy (nor its commit journal) beside it; the pages taken in runs or one by one.
    MakeHotel(120);
    const std::string Original = ReadWholeFile(HotelFile());
    for (const int32_t RunLength : {1, SKNCopyPageRunLengthDefault}) {
        const TSettingScope<int32_t, SKNCopyPageRunLength, SKNSetCopyPageRunLength> Runs(RunLength);
        OpenComponent();
        const uint64_t WritesBefore = OSFileCallCount(TOSFileOperation::Write);
        EXPECT_TRUE(Database->CompactDatabase());
        const uint64_t Writes = OSFileCallCount(TOSFileOperation::Write) - WritesBefore;
        Database->Close();
        constexpr int Points = 24;
        for (int Point = 1; Point < Points; ++Point) {
            SCOPED_TRACE(std::to_string(RunLength) + " a run, failing from " +
                         std::to_string(Point) + "/" + std::to_string(Points));
            WriteWholeFile(HotelFile(), Original);
            OpenComponent();
            OSInjectFault(TOSFileOperation::Write, ENOSPC, 1 << 30,
                          static_cast<int>(Writes * Point / Points));
            EXPECT_NE(CodeOf([&] { Database->CompactDatabase(); }), 0);
            OSClearFaults();
            Database->Close();
            EXPECT_EQ(FolderFiles(), Names{"hotel.db"});
            EXPECT_TRUE(ReadWholeFile(HotelFile()) == Original);
        }
    }
}
