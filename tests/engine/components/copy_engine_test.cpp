// The copy engine over real database files: compacting after deletes, aborts, free space,
// password and settings changes, failed replacements, repairs of damaged files and the
// conversion of an old-format file, each checked by reading every record, index and BLOB back.

#include "engine/components/copy_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/file/file_layout.h"
#include "error_codes.h"
#include "platform/db/string_list.h"
#include "platform/os/os_file.h"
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
        OSClearFaults();
        SKNSetFreeSpaceQuery(nullptr);
        Tables.clear();
        if (Database) Database->Close();
        Database.reset();
    }

    std::string HotelFile() const { return Dir.File("hotel.db"); }

    // The component of hotel.db (created first when Create), closed.
    TSKNDatabase& OpenComponent(const std::string& Password = "", bool Create = false) {
        Tables.clear();
        Database = std::make_unique<TSKNDatabase>(nullptr);
        Database->SetName("DB1");
        Database->SetDatabaseName("Hotel");
        Database->SetDatabaseFileName(HotelFile());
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

    // The three tables (ID primary, NAME indexed, NOTE a memo), Count records each; the IDs
    // Keep does not accept are deleted again afterwards.
    void MakeHotel(int Count, const std::function<bool(int)>& Keep = nullptr,
                   const std::string& Password = "") {
        OpenComponent(Password, true);
        for (const std::string& TableName : HotelTables) {
            TSKNTable& Table = NewTable(TableName);
            Table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
            Table.FieldDefs().Add("NAME", TFieldType::ftString, 20);
            Table.FieldDefs().Add("NOTE", TFieldType::ftMemo);
            Table.IndexDefs().Add("PK", "ID", {TIndexOption::ixPrimary});
            Table.IndexDefs().Add("BYNAME", "NAME", {});
            Table.CreateTable();
            Table.Open();
            for (int ID = 1; ID <= Count; ++ID) {
                Table.Append();
                Table.FieldByName("ID")->SetAsInteger(ID);
                Table.FieldByName("NAME")->SetAsString(NameOf(TableName, ID));
                Table.FieldByName("NOTE")->SetAsString(NoteOf(TableName, ID));
                Table.Post();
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
