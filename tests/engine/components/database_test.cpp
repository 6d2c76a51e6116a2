// The database component over real database files in a temporary folder: opening by name and
// path, the table list, transactions, wrong passwords with and without the password hook, files
// that need a repair or a conversion, the file operations, the component in its session, the
// order in which its datasets close, and the whole-file operations around a fake copy engine.

#include "engine/components/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/local/local_cursor.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/file/file_layout.h"
#include "engine/storage/tables/database_data.h"
#include "error_codes.h"
#include "platform/db/db_errors.h"
#include "platform/db/string_list.h"
#include "platform/os/format.h"
#include "temp_dir.h"

namespace {

// What the fake dialogs saw, in order.
struct TDialogLog {
    std::vector<std::string> Calls;
    bool UserAborted = false;
    bool AnswerYes = false;
};

// Each factory call makes a new window, and every window writes into the same log, so one test's
// log covers all the windows its operations opened.
class TFakeWaitWindow : public TSKNWaitWindow {
public:
    // Holds the log by reference; in the fixture the log is the member Dialogs, which outlives
    // every window a test makes.
    explicit TFakeWaitWindow(TDialogLog& Log) : FLog(Log) {}
    void Show(const std::string& Text) override { FLog.Calls.push_back("Show " + Text); }
    void ShowNow() override { FLog.Calls.push_back("ShowNow"); }
    void SetProgress(int32_t PercentDone) override {
        FLog.Calls.push_back("Progress " + std::to_string(PercentDone));
    }
    // Pumping messages leaves no trace, so no expected call list has an entry for it.
    void ProcessMessages() override {}
    // Reads the flag at every call, so setting UserAborted after a window exists still makes that
    // window report that the user stopped.
    bool Terminated() const override { return FLog.UserAborted; }
    void Close() override { FLog.Calls.push_back("Close"); }

private:
    TDialogLog& FLog;
};

// A dataset that notes when it is closed and leaves its database as a dataset does.
class TFakeDataSet : public TSKNDatabaseDataSet {
public:
    // Joins the database's list as soon as it is built, so the list order is the order of
    // construction: Rooms, Report, Guests, Rates gives GetDataSet(1) == Report in the close-order
    // test.
    TFakeDataSet(std::string Name, bool Query, TSKNDatabase& Database,
                 std::vector<std::string>& Closed, bool LeavesList = true)
        : FName(std::move(Name)),
          FQuery(Query),
          FDatabase(Database),
          FClosed(Closed),
          FLeavesList(LeavesList) {
        Database.AddDataSet(this);
    }
    const std::string& DataSetName() const override { return FName; }
    bool IsQuery() const override { return FQuery; }
    // Notes the close first, then leaves the list unless LeavesList is false; the close-order test
    // expects the count to reach zero even with one fake (Guests) that stays.
    void CloseForDatabase() override {
        FClosed.push_back(FName);
        if (FLeavesList) FDatabase.RemoveDataSet(this);
    }

private:
    std::string FName;
    bool FQuery;
    TSKNDatabase& FDatabase;
    // The test's own vector, shared by all fakes of one database, so it holds the close order
    // across them.
    std::vector<std::string>& FClosed;
    // False gives a dataset that is told to close but does not take itself out of the database's
    // list.
    bool FLeavesList;
};

// Every test runs with the components up and no hooks installed, and leaves none behind.
class DatabaseTest : public ::testing::Test {
protected:
    // Clears every hook an Install call may have set. With the copy routine cleared, the
    // whole-file operations raise ecCopyEngineUnavailable, so no test inherits another's fake
    // engine.
    void TearDown() override {
        RemoveWaitWindowFactory();
        RemovePasswordPrompt();
        RemoveMessageBox();
        SKNSetCopyDatabaseRoutine(nullptr);
    }

    // A named component of the file Name in the folder (owned by the test).
    std::unique_ptr<TSKNDatabase> NewDatabase(const std::string& FileName,
                                              const std::string& DatabaseName = "Hotel") {
        // A null owner puts the component in the default session, as the first test checks.
        auto Database = std::make_unique<TSKNDatabase>(nullptr);
        // Every component is named "DB1"; the database errors carry it as their "DB1: " prefix.
        // Component names may repeat, but database names may not, even when they differ only in
        // case ("Open" against "OPEN").
        Database->SetName("DB1");
        Database->SetDatabaseName(DatabaseName);
        Database->SetDatabaseFileName(FileName);
        // The file is created with this limit; CreatesOpensAndListsTablesOfAFile reads 10 back
        // from the open file.
        Database->SetMaxConnections(10);
        return Database;
    }

    // Makes the file through its own component named "Maker", so it never clashes with the test's
    // "Hotel". That component closes after CreateDatabase and is destroyed on return, leaving only
    // the file, optionally encrypted with Password.
    std::string NewFile(const std::string& Name, const std::string& Password = "") {
        const std::string FileName = Dir.File(Name);
        auto Database = NewDatabase(FileName, "Maker");
        Database->SetPassword(Password);
        Database->CreateDatabase();
        return FileName;
    }

    // Makes a table with one integer field ID and no indexes or constraints, through a cursor on
    // the component's engine session. The component must be open, which is why every caller opens
    // it first.
    void CreateTable(TSKNDatabase& Database, const std::string& TableName) {
        auto Fields = std::make_unique<TSKNFieldDefs>();
        TSKNFieldDef* Def = Fields->AddCreated();
        Def->SetName("ID");
        Def->SetFieldDefDataType(aftInteger, 0);
        Fields->RecalcFieldOffsets();
        TSKNIndexDefs Indexes;
        TSKNConstraintDefs Constraints;
        TSKNLocalCursor Cursor;
        Cursor.SetSession(Database.Handle());
        Cursor.SetTableName(TableName);
        Cursor.SetInMemory(true);
        Cursor.CreateTable(Fields.get(), &Indexes, &Constraints);
    }

    // Rewrites the database header of a file with the changes Edit makes.
    template <class TEdit>
    void EditHeader(const std::string& FileName, TEdit&& Edit) {
        // The whole file is read, so only the header bytes change and every page behind them is
        // written back as it was.
        std::string Bytes = ReadWholeFile(FileName);
        // A file shorter than the header stops the test here, before decoding reads past its end;
        // the ASSERT returns from this void helper.
        ASSERT_GE(Bytes.size(), size_t(SKNDatabaseHeaderSize));
        TSKNDBHeader Header = DecodeDBHeader(reinterpret_cast<const uint8_t*>(Bytes.data()));
        Edit(Header);
        EncodeDBHeader(Header, reinterpret_cast<uint8_t*>(Bytes.data()));
        WriteWholeFile(FileName, Bytes);
    }

    // A file that was not closed properly (no commit marked as finished) of the given version.
    std::string DamagedFile(const std::string& Name, double Version) {
        // Clearing WriteChangesState marks the file as needing repair. The version chooses the
        // branch: SKNDatabaseVersion or 2.99 leads to the repair question, 2.5 to the conversion
        // notice.
        const std::string FileName = NewFile(Name);
        EditHeader(FileName, [Version](TSKNDBHeader& Header) {
            Header.WriteChangesState = 0;
            Header.Version = Version;
        });
        return FileName;
    }

    void InstallMessageBox() {
        // The kind's value indexes Kinds, so a message is logged as "Question", "Notice" or
        // "Warning" plus its text. Only a confirmation takes the answer from AnswerYes; every
        // other kind answers true. With AnswerYes false the repair question gets No, and the file
        // opens unrepaired.
        SetMessageBox([this](TSKNMessageKind Kind, const std::string& Text) {
            static const char* Kinds[] = {"Question", "Notice", "Warning"};
            Dialogs.Calls.push_back(std::string(Kinds[static_cast<int>(Kind)]) + " " + Text);
            return Kind != TSKNMessageKind::mkConfirmation || Dialogs.AnswerYes;
        });
    }

    void InstallWaitWindow() {
        SetWaitWindowFactory([this] { return std::make_unique<TFakeWaitWindow>(Dialogs); });
    }

    // A copy engine that makes a sound empty file with the options it is given, reports 0, 50
    // and 100, and answers whether the user let it go on.
    void InstallFakeCopyEngine(bool Result = true, const std::string& Problem = "") {
        // Stands in for the copy engine: it records the new file's name and page size, then makes
        // a real empty database there from the given options. It reports 0, 50 and 100, stops with
        // false once a progress call clears Continue, and otherwise returns Result. Problem
        // becomes the log, which a failed compact puts into its error message.
        SKNSetCopyDatabaseRoutine(
            [this, Result, Problem](TSKNDatabase& Database, const std::string& NewFileName,
                                    std::string& Log, const TSKNCopyDatabaseOptions& Options) {
                Copies.push_back(NewFileName);
                CopiedPageSizes.push_back(Options.PageSize);
                TSKNLocalSession Creator;
                Creator.SetDatabaseName("Copy");
                Creator.SetDatabaseFileName(NewFileName);
                *Creator.Password() = Options.Password;
                Creator.SetPageSize(Options.PageSize);
                Creator.SetPageCountInExtent(Options.PageCountInExtent);
                Creator.SetMaxSessionCount(Options.MaxConnections);
                Creator.CreateDatabase();
                Log = Problem;
                // Starts true, so only a progress handler, or a wait window whose user aborted,
                // can stop the copy.
                bool Continue = true;
                for (int32_t Percent : {0, 50, 100}) {
                    Options.Progress(&Database, Percent, Continue);
                    if (!Continue) return false;
                }
                return Result;
            });
    }

    // The files of the folder, by name.
    std::vector<std::string> FolderFiles() const {
        // Sorted, so expected lists need not depend on the order the directory yields its entries;
        // any copy or kept original left in the folder shows up here.
        std::vector<std::string> Names;
        for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
            Names.push_back(Entry.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    // The shared database objects other than MEMORY and TEMP.
    static int32_t FileObjects() { return DatabaseDataList->Count() - 2; }

    // Declared before Components, so it is destroyed after it: the components are shut down before
    // the temporary folder and its files are removed.
    TTempDir Dir;
    TSKNComponentsScope Components;
    // Shared by the fake message box and every fake wait window, in one order.
    TDialogLog Dialogs;
    // One entry per call of the fake copy engine; CopiedPageSizes runs parallel to it, so index 0
    // of both describes the same copy.
    std::vector<std::string> Copies;
    std::vector<int32_t> CopiedPageSizes;
};

// Copies the list in index order, so tests can compare with the stored order or sort the result
// themselves.
std::vector<std::string> Lines(const TStrings& List) {
    std::vector<std::string> Result;
    for (int Index = 0; Index < List.Count(); ++Index) Result.push_back(List.Strings(Index));
    return Result;
}

using Calls = std::vector<std::string>;

// A copy's file: the database file's name, a unique part of six characters and ".tmp".
bool IsCopyBeside(const std::string& Copy, const std::string& FileName) {
    // The 11 extra characters are the dot, six unique ones and ".tmp": for "/d/h.db" (7
    // characters) a copy such as "/d/h.db.abcdef.tmp" has 7 + 1 + 6 + 4 = 18. rfind with position
    // 0 tests only for the prefix.
    return Copy.size() == FileName.size() + 11 && Copy.rfind(FileName + ".", 0) == 0 &&
           Copy.compare(Copy.size() - 4, 4, ".tmp") == 0;
}

// The inode number tells a file that was replaced apart from one that was rewritten in place; on a
// failed stat the check is recorded and the zeroed st_ino is returned.
ino_t FileNode(const std::string& FileName) {
    struct stat Status {};
    EXPECT_EQ(stat(FileName.c_str(), &Status), 0) << FileName;
    return Status.st_ino;
}

}  // namespace

// A fresh component sits in the default session with the stated defaults; destroying it takes it
// out of the session again.
TEST_F(DatabaseTest, ANewComponentBelongsToTheDefaultSessionWithTheDocumentedDefaults) {
    auto Database = std::make_unique<TSKNDatabase>(nullptr);
    EXPECT_EQ(Database->Session(), DefaultSession());
    EXPECT_EQ(Database->SessionName(), "Default");
    ASSERT_EQ(DefaultSession()->DatabaseCount(), 1);
    EXPECT_EQ(DefaultSession()->GetDatabase(0), Database.get());
    EXPECT_FALSE(Database->Connected());
    EXPECT_TRUE(Database->KeepConnection());
    EXPECT_EQ(Database->MaxConnections(), 500);
    EXPECT_EQ(Database->PageSize(), 4096);
    EXPECT_EQ(Database->PageCountInExtent(), 8);
    EXPECT_EQ(Database->CryptoAlgorithm(), craRijndael_128);
    EXPECT_FALSE(Database->InTransaction());
    {
        // Restores the global format settings at the end of the block, so the comma separator does
        // not reach later tests.
        TFormatSettingsScope Saved;
        FormatSettings().DecimalSeparator = ',';
        // The test expects the version to stay "7.70 " whatever string is set and whatever decimal
        // separator is in force.
        Database->SetCurrentVersion("1.00");
        EXPECT_EQ(Database->CurrentVersion(), "7.70 ");
    }
    Database.reset();
    EXPECT_EQ(DefaultSession()->DatabaseCount(), 0);
}

TEST_F(DatabaseTest, CreatesOpensAndListsTablesOfAFile) {
    auto Database = NewDatabase(Dir.File("hotel.db"));
    // The page size set before CreateDatabase goes into the file; the 1024 set before Open is
    // shown to lose against the file's 8192.
    Database->SetPageSize(8192);
    EXPECT_FALSE(Database->Exists());
    Database->CreateDatabase();
    EXPECT_FALSE(Database->Connected()) << "the component stays closed after CreateDatabase";
    EXPECT_TRUE(Database->Exists());
    EXPECT_EQ(Database->CryptoAlgorithm(), craRijndael_128);

    Database->SetPageSize(1024);
    Database->Open();
    ASSERT_TRUE(Database->Connected());
    EXPECT_EQ(Database->PageSize(), 8192) << "an open database shows the file's settings";
    EXPECT_EQ(Database->MaxConnections(), 10);
    Database->Close();
    // Closing releases the file's shared database object, leaving only MEMORY and TEMP, which
    // FileObjects does not count.
    EXPECT_EQ(FileObjects(), 0) << "closing let go of the file";
}

TEST_F(DatabaseTest, ListsTablesOpeningTheDatabaseOnlyForTheCall) {
    // The process-wide in-memory database, which needs no file.
    auto Database = NewDatabase("", "MEMORY");
    // MEMORY has no file name and is marked temporary; its tables are made through an open
    // component, as CreateTable needs.
    Database->SetTemporary(true);
    Database->Open();
    CreateTable(*Database, "Rooms");
    CreateTable(*Database, "Guests");
    EXPECT_TRUE(Database->TableExists("Rooms"));
    EXPECT_FALSE(Database->TableExists("Rates"));
    Database->Close();

    TStringList Tables;
    // On a closed component this opens the database just for the list and closes it again, while
    // TableExists at the end leaves it open. The names are sorted here because the stored order is
    // checked against a real file in the next test.
    Database->GetTablesList(Tables);
    std::vector<std::string> Names = Lines(Tables);
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"Guests", "Rooms"}));
    EXPECT_FALSE(Database->Connected()) << "a closed database is opened for the list only";

    EXPECT_TRUE(Database->TableExists("Guests"));
    EXPECT_TRUE(Database->Connected()) << "TableExists leaves the database open";
}

TEST_F(DatabaseTest, ListsTheTablesOfAFileInTheirStoredOrder) {
    auto Database = NewDatabase(NewFile("tables.db"));
    Database->Open();
    CreateTable(*Database, "Rooms");
    CreateTable(*Database, "Guests");
    Database->Close();

    TStringList Tables;
    Database->GetTablesList(Tables);
    // A file keeps the creation order, Rooms before Guests, with no sorting.
    EXPECT_EQ(Lines(Tables), (std::vector<std::string>{"Rooms", "Guests"}));
    EXPECT_FALSE(Database->Connected());
    auto Other = NewDatabase(Dir.File("tables.db"), "Other");
    // A second component under another database name reads the same file, and the table lookup
    // ignores case ("GUESTS").
    EXPECT_TRUE(Other->TableExists("GUESTS"));
    EXPECT_FALSE(Other->TableExists("Rates"));
}

TEST_F(DatabaseTest, MissingNameFileOrStateGiveTheComponentsMessages) {
    auto Database = NewDatabase(Dir.File("x"));
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Database->Open(); }),
              "DB1: Database file '" + Dir.File("x") + "' does not exist");
    EXPECT_FALSE(Database->Connected());
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Database->StartTransaction(); }),
              "DB1: Cannot perform this operation on a closed database");

    TStringList Tables;
    Database->GetTablesList(Tables);
    // A missing file only leaves the list empty; Open on the same component raised at once.
    EXPECT_EQ(Tables.Count(), 0) << "GetTablesList never raises";

    auto Nameless = NewDatabase(NewFile("hotel.db"), "");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Nameless->Open(); }), "DB1: Database name missing");

    auto Open = NewDatabase(Dir.File("hotel.db"), "Open");
    Open->Open();
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Open->DeleteDatabase(); }),
              "DB1: Cannot perform this operation on an open database");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Open->SetDatabaseName("Other"); }),
              "DB1: Cannot perform this operation on an open database");
    // SetDatabaseName inside NewDatabase raises, because "OPEN" matches the open component's name
    // "Open" regardless of case; the half-made component is destroyed as the exception unwinds.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { NewDatabase(Dir.File("y"), "OPEN"); }),
              "DB1: Duplicate database name 'OPEN'");
}

TEST_F(DatabaseTest, TransactionsGoToTheEngineSession) {
    auto Database = NewDatabase(NewFile("hotel.db"));
    Database->Open();
    Database->StartTransaction();
    EXPECT_TRUE(Database->InTransaction());
    // The expected text lacks the "DB1: " prefix that the other component errors carry.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Database->StartTransaction(); }),
              "Database is already within a transaction")
        << "the only database error without the component's name";
    Database->Commit(false);
    EXPECT_FALSE(Database->InTransaction());
    // Committing outside a transaction comes back as an engine code, whether or not the commit was
    // meant to be durable.
    EXPECT_EQ(CodeOf([&] { Database->Commit(true); }), ecSessionNotInTransaction);

    Database->StartTransaction();
    Database->Rollback();
    EXPECT_FALSE(Database->InTransaction());
    EXPECT_EQ(CodeOf([&] { Database->Commit(false); }), ecSessionNotInTransaction);
    Database->Close();
    EXPECT_FALSE(Database->InTransaction());
}

TEST_F(DatabaseTest, AWrongPasswordFailsAtOnceWhenSilentAndNeverShowsInMessages) {
    const std::string FileName = NewFile("secret.db", "Right-Horse-7");
    // Both modes fail the same way while no prompt is installed. Each pass makes a new component
    // and checks that it left no shared file object behind and that neither password appears in
    // the message.
    for (bool Silent : {true, false}) {
        auto Database = NewDatabase(FileName);
        Database->SetSilentMode(Silent);
        Database->SetPassword("Wrong-Pony-3");
        std::string Message;
        EXPECT_EQ(CodeOf([&] { Database->Open(); }, &Message), ecPasswordIncorrect) << Silent;
        EXPECT_EQ(Message.find("Pony"), std::string::npos) << Message;
        EXPECT_EQ(Message.find("Horse"), std::string::npos) << Message;
        EXPECT_FALSE(Database->Connected());
        EXPECT_EQ(FileObjects(), 0) << "no half-open session remains";
    }
    // A silent component never reaches the prompt.
    int Prompts = 0;
    // This prompt would supply the right password, so the silent failure below shows that the
    // prompt was never called.
    SetPasswordPrompt([&](const std::string&, std::string& Password) {
        ++Prompts;
        Password = "Right-Horse-7";
        return true;
    });
    auto Silent = NewDatabase(FileName);
    Silent->SetSilentMode(true);
    EXPECT_EQ(CodeOf([&] { Silent->Open(); }), ecPasswordIncorrect);
    EXPECT_EQ(Prompts, 0);
}

TEST_F(DatabaseTest, AWrongPasswordIsAskedForAgainThroughThePrompt) {
    const std::string FileName = NewFile("secret.db", "Right-Horse-7");
    std::vector<std::string> Names;
    std::vector<std::string> Answers = {"Still-Wrong", "Right-Horse-7"};
    // Answers are taken by call number: the first call returns a still-wrong password, so Open
    // asks a second time and succeeds. Both calls get an empty name.
    SetPasswordPrompt([&](const std::string& Name, std::string& Password) {
        Names.push_back(Name);
        Password = Answers[Names.size() - 1];
        return true;
    });
    auto Database = NewDatabase(FileName);
    Database->SetPassword("Wrong");
    Database->Open();
    EXPECT_TRUE(Database->Connected());
    EXPECT_EQ(Names, (std::vector<std::string>{"", ""})) << "the component passes no name";
    // The password accepted through the prompt is stored on the component.
    EXPECT_EQ(Database->Password(), "Right-Horse-7");
    Database->Close();

    // Cancelling the prompt hands the error to the caller.
    SetPasswordPrompt([](const std::string&, std::string&) { return false; });
    Database->SetPassword("Wrong");
    EXPECT_EQ(CodeOf([&] { Database->Open(); }), ecPasswordIncorrect);
    // After a cancelled prompt the component keeps the password it had before Open.
    EXPECT_EQ(Database->Password(), "Wrong");
}

TEST_F(DatabaseTest, TheOnPasswordHandlerDecidesBeforeThePrompt) {
    const std::string FileName = NewFile("secret.db", "Right-Horse-7");
    SetPasswordPrompt([](const std::string&, std::string&) -> bool {
        ADD_FAILURE() << "the prompt is not asked while a handler is assigned";
        return false;
    });
    auto Database = NewDatabase(FileName);
    int Calls = 0;
    // The handler runs instead of the prompt, once, and leaves Continue alone, which the test
    // expects to mean the error is raised.
    Database->OnPassword = [&](TObject* Sender, bool&) {
        EXPECT_EQ(Sender, Database.get());
        ++Calls;
    };
    EXPECT_EQ(CodeOf([&] { Database->Open(); }), ecPasswordIncorrect)
        << "Continue left false gives the error to the caller";
    EXPECT_EQ(Calls, 1);

    // Setting the right password and Continue makes Open try again and succeed, still without the
    // prompt.
    Database->OnPassword = [&](TObject*, bool& Continue) {
        Database->SetPassword("Right-Horse-7");
        Continue = true;
    };
    Database->Open();
    EXPECT_TRUE(Database->Connected());
    EXPECT_EQ(Database->CryptoAlgorithm(), craRijndael_128);
}

TEST_F(DatabaseTest, AFileThatNeedsRepairAsksTheRepairQuestionUnlessSilent) {
    InstallMessageBox();
    // 2.99 itself is a sound version: the question is the repair one.
    const std::string FileName = DamagedFile("damaged.db", 2.99);
    auto Database = NewDatabase(FileName);
    Database->Open();
    EXPECT_TRUE(Database->Connected()) << "answered No: the file opens unrepaired";
    EXPECT_EQ(Dialogs.Calls,
              Calls{"Question Database file was not correctly closed last time. Do you want to "
                    "repair it?"});
    Database->Close();

    Dialogs.Calls.clear();
    Database->SetSilentMode(true);
    // The fake engine is installed only so that an unwanted repair would show up in Copies.
    InstallFakeCopyEngine();
    Database->Open();
    EXPECT_TRUE(Database->Connected());
    EXPECT_TRUE(Dialogs.Calls.empty()) << "a silent component asks nothing";
    EXPECT_TRUE(Copies.empty()) << "and does not repair";
    Database->Close();

    // The handler decides instead of the question, and leaving DoRepair alone means no.
    Database->SetSilentMode(false);
    int Asked = 0;
    // A handler that leaves DoRepair alone means No: no question is shown and no copy is made.
    Database->OnNeedRepair = [&](TObject*, bool&) { ++Asked; };
    Database->Open();
    EXPECT_EQ(Asked, 1);
    EXPECT_TRUE(Dialogs.Calls.empty());
    EXPECT_TRUE(Copies.empty());
}

TEST_F(DatabaseTest, AnAgreedRepairReplacesTheFileAndReopensIt) {
    InstallMessageBox();
    InstallWaitWindow();
    InstallFakeCopyEngine();
    Dialogs.AnswerYes = true;
    // The current version, so only the repair question comes up, never the conversion notice.
    const std::string FileName = DamagedFile("damaged.db", SKNDatabaseVersion);
    auto Database = NewDatabase(FileName);
    Database->Open();
    ASSERT_TRUE(Database->Connected());
    ASSERT_EQ(Copies.size(), 1u);
    EXPECT_TRUE(IsCopyBeside(Copies[0], FileName)) << Copies[0];
    EXPECT_FALSE(Database->Handle()->RepairNeeded()) << "the repaired file is sound";
    // Expected order: the question, then "Progress 0" before the window is shown, then ShowNow
    // around each reported percent, ending with Close.
    EXPECT_EQ(Dialogs.Calls,
              (Calls{"Question Database file was not correctly closed last time. Do you want to "
                     "repair it?",
                     "Progress 0", "Show Repairing Database...", "ShowNow", "ShowNow", "Progress 0",
                     "ShowNow", "Progress 50", "ShowNow", "Progress 100", "Close"}));
    // The copy made beside the file replaced it, so the folder holds only the original name.
    EXPECT_EQ(FolderFiles(), Calls{"damaged.db"}) << "no copy is left beside the file";
}

TEST_F(DatabaseTest, AFailedRepairOnOpenRaises20238AndLeavesTheComponentClosed) {
    // With no copy routine the repair cannot run, so the agreed repair below must fail.
    SKNSetCopyDatabaseRoutine(nullptr);  // the repair cannot run
    const std::string FileName = DamagedFile("damaged.db", SKNDatabaseVersion);
    const std::string Before = ReadWholeFile(FileName);
    auto Database = NewDatabase(FileName);
    // The handler agrees, so the repair is attempted and fails with the conversion code rather
    // than opening the file unrepaired.
    Database->OnNeedRepair = [](TObject*, bool& DoRepair) { DoRepair = true; };
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Database->Open(); }, &Message), ecDatabaseConversionFailed);
    EXPECT_EQ(Message.rfind("Cannot convert database to the new format. Please contact ", 0), 0u)
        << Message;
    EXPECT_FALSE(Database->Connected());
    EXPECT_EQ(FileObjects(), 0);
    // After the failure the file's bytes are unchanged and nothing is left beside it.
    EXPECT_EQ(ReadWholeFile(FileName), Before);
    EXPECT_EQ(FolderFiles(), Calls{"damaged.db"});
}

TEST_F(DatabaseTest, AnOldFormatFileIsConvertedAfterTheNoticeAndTheOriginalIsKept) {
    InstallMessageBox();
    InstallFakeCopyEngine();
    // Version 2.5 is an old format, so opening it converts the file after a notice instead of
    // asking the repair question.
    const std::string FileName = DamagedFile("old.db", 2.5);
    const std::string Original = ReadWholeFile(FileName);
    auto Database = NewDatabase(FileName);
    Database->SetSilentMode(false);
    Database->Open();
    ASSERT_TRUE(Database->Connected());
    EXPECT_FALSE(Database->Handle()->RepairNeeded());
    EXPECT_EQ(Copies.size(), 1u);

    // The original went to a new name beside the file, and the repair log (shown as a warning)
    // names it.
    const std::vector<std::string> Files = FolderFiles();
    ASSERT_EQ(Files.size(), 2u);
    // FolderFiles is sorted, but the test does not rely on where the kept name sorts; it takes
    // whichever of the two names is not "old.db".
    const std::string Kept = Files[0] == "old.db" ? Files[1] : Files[0];
    EXPECT_EQ(Kept.rfind("old.db.{", 0), 0u) << Kept;
    EXPECT_EQ(ReadWholeFile(Dir.File(Kept)), Original);
    ASSERT_EQ(Dialogs.Calls.size(), 2u);
    EXPECT_EQ(Dialogs.Calls[0],
              "Notice Database file you are opening is of old format. It will be converted to the "
              "current Skarnel Database format now. It is recommended to make a backup of the "
              "database before continuing.");
    // The second message is the repair log, shown as a warning, and it names the kept original by
    // its full path.
    EXPECT_EQ(Dialogs.Calls[1],
              "Warning The database file before conversion was kept as '" + Dir.File(Kept) + "'");
}

TEST_F(DatabaseTest, FileOperationsDeleteRenameAndRefuseAnOpenFile) {
    const std::string FileName = NewFile("hotel.db");
    auto Database = NewDatabase(FileName);

    const std::string Other = NewFile("other.db");
    const std::string OtherBytes = ReadWholeFile(Other);
    // Renaming onto an existing file raises nothing here, yet keeps the component's path and
    // leaves the other file's bytes untouched.
    Database->RenameDatabase(Other);
    EXPECT_EQ(Database->DatabaseFileName(), FileName) << "an existing file is never replaced";
    EXPECT_EQ(ReadWholeFile(Other), OtherBytes);

    Database->RenameDatabase(Dir.File("renamed.db"));
    EXPECT_EQ(Database->DatabaseFileName(), Dir.File("renamed.db"));
    EXPECT_EQ(FolderFiles(), (Calls{"other.db", "renamed.db"}));

    Database->Open();
    auto Creator = NewDatabase(Dir.File("renamed.db"), "Creator");
    // CreateDatabase refuses a file that another component holds open and leaves the creator
    // closed.
    EXPECT_EQ(CodeOf([&] { Creator->CreateDatabase(); }), ecSessionCreateOpenDatabase);
    EXPECT_FALSE(Creator->Connected());

    // Changing the path of an open database closes it; the same path changes nothing.
    Database->SetDatabaseFileName(Dir.File("renamed.db"));
    EXPECT_TRUE(Database->Connected());
    // The component now points at other.db, so the DeleteDatabase below removes other.db and
    // leaves renamed.db.
    Database->SetDatabaseFileName(Other);
    EXPECT_FALSE(Database->Connected());

    Database->DeleteDatabase();
    EXPECT_EQ(FolderFiles(), Calls{"renamed.db"});
    Database->DeleteDatabase();  // a missing file is no error
}

TEST_F(DatabaseTest, SessionsMakeTemporaryDatabasesAndFreeThemWithTheLastUser) {
    TSKNSession* Session = DefaultSession();
    // Turned off so that the last CloseDatabase frees the temporary component; the default session
    // is shared between tests, so the setting is turned back on at the end.
    Session->SetKeepConnections(false);
    TSKNSessionDatabase* Memory = Session->OpenDatabase("MEMORY");
    auto* Database = dynamic_cast<TSKNDatabase*>(Memory);
    ASSERT_NE(Database, nullptr);
    EXPECT_TRUE(Database->Temporary());
    EXPECT_TRUE(Database->SilentMode());
    EXPECT_TRUE(Database->Connected());
    EXPECT_EQ(Database->Owner(), Session);
    // The session finds MEMORY by name regardless of case and counts a second user instead of
    // making another component.
    EXPECT_EQ(Session->OpenDatabase("memory"), Memory);
    EXPECT_EQ(Database->RefCount(), 2);
    Session->CloseDatabase(Memory);
    EXPECT_EQ(Session->DatabaseCount(), 1);
    Session->CloseDatabase(Memory);
    EXPECT_EQ(Session->DatabaseCount(), 0) << "the last user freed the temporary database";

    // A name no component has and no file behind it: nothing is left.
    EXPECT_NE(CodeOf([&] { Session->OpenDatabase("Nowhere"); }), 0);
    EXPECT_EQ(Session->DatabaseCount(), 0);
    Session->SetKeepConnections(true);
}

TEST_F(DatabaseTest, KeepConnectionOffClosesAnUnusedDatabase) {
    auto Database = NewDatabase(NewFile("hotel.db"));
    Database->Open();
    Database->SetKeepConnection(false);
    EXPECT_FALSE(Database->Connected());

    Database->SetKeepConnection(true);
    // Opening the component by name through the session counts as a user, so turning
    // KeepConnection off keeps it connected until the session closes it.
    EXPECT_EQ(DefaultSession()->OpenDatabase("HOTEL"), Database.get());
    Database->SetKeepConnection(false);
    EXPECT_TRUE(Database->Connected()) << "a dataset still uses it";
    DefaultSession()->CloseDatabase(Database.get());
    EXPECT_FALSE(Database->Connected());
}

TEST_F(DatabaseTest, AComponentOfASessionThatGoesJoinsTheDefaultSession) {
    auto* Back = new TSKNSession(nullptr);
    Back->SetSessionName("Back");
    auto Database = NewDatabase(NewFile("hotel.db"));
    Database->SetSessionName("BACK");
    EXPECT_EQ(Database->Session(), Back);
    Database->Open();
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Database->SetSessionName("Default"); }),
              "DB1: Cannot perform this operation on an open database");
    // Deleting the session closes its component and moves it to the default session with an empty
    // session name.
    delete Back;
    EXPECT_FALSE(Database->Connected());
    EXPECT_EQ(Database->Session(), DefaultSession());
    EXPECT_EQ(Database->SessionName(), "");
    Database->Open();
    EXPECT_TRUE(Database->Connected());

    auto Stray = NewDatabase(Dir.File("hotel.db"), "Stray");
    // Setting an unknown session name only stores it; Open is what fails, with
    // ecInvalidSessionName.
    EXPECT_EQ(CodeOf([&] { Stray->SetSessionName("Nobody"); }), 0)
        << "an unknown name is only stored";
    EXPECT_EQ(CodeOf([&] { Stray->Open(); }), ecInvalidSessionName);
}

TEST_F(DatabaseTest, CloseClosesQueriesFirstThenTheLastDataSetToJoin) {
    auto Database = NewDatabase(NewFile("hotel.db"));
    Database->Open();
    std::vector<std::string> Closed;
    TFakeDataSet Rooms("Rooms", false, *Database, Closed);
    TFakeDataSet Report("Report", true, *Database, Closed);
    TFakeDataSet Guests("Guests", false, *Database, Closed, /*LeavesList=*/false);
    TFakeDataSet Rates("Rates", true, *Database, Closed);
    // Joined in the order Rooms, Report, Guests, Rates.
    EXPECT_EQ(Database->DataSetCount(), 4);
    EXPECT_EQ(Database->GetDataSet(1), &Report);
    EXPECT_EQ(CodeOf([&] { Database->GetDataSet(4); }), ecDatabaseDataSetIndexInvalid);
    Database->Close();
    // The queries close first in the order they joined (Report, Rates), then the other datasets
    // from last to first (Guests, Rooms); Guests never leaves the list, yet Close still reaches
    // Rooms and ends with no datasets.
    EXPECT_EQ(Closed, (Calls{"Report", "Rates", "Guests", "Rooms"}));
    EXPECT_EQ(Database->DataSetCount(), 0);
    EXPECT_FALSE(Database->Connected());
}

TEST_F(DatabaseTest, WholeFileOperationsNeedTheCopyEngineAndTouchNothingWithoutIt) {
    SKNSetCopyDatabaseRoutine(nullptr);
    const std::string FileName = NewFile("hotel.db");
    const std::string Before = ReadWholeFile(FileName);
    auto Database = NewDatabase(FileName);
    int Events = 0;
    Database->BeforeCompact = [&](TObject*) { ++Events; };
    Database->BeforeRepair = [&](TObject*) { ++Events; };
    std::string Log;
    // Each of the four whole-file operations raises ecCopyEngineUnavailable before its Before
    // handler runs, so Events stays 0 and the file, the folder and the password stay as they were.
    for (const auto& Operation : std::vector<std::function<void()>>{
             [&] { Database->CompactDatabase(); },
             [&] { Database->RepairDatabase(); },
             [&] { Database->ChangePassword("New-Key-1"); },
             [&] { Database->ChangeDatabaseSettings(Log, false, "", craRijndael_128, 4096, 8, 5); },
         })
        EXPECT_EQ(CodeOf(Operation), ecCopyEngineUnavailable);
    EXPECT_EQ(Events, 0);
    EXPECT_EQ(ReadWholeFile(FileName), Before);
    EXPECT_EQ(FolderFiles(), Calls{"hotel.db"});
    EXPECT_EQ(Database->Password(), "");
}

TEST_F(DatabaseTest, CompactReportsThroughItsHandlersAndReplacesTheFile) {
    InstallWaitWindow();
    InstallFakeCopyEngine();
    const std::string FileName = NewFile("hotel.db");
    const ino_t Before = FileNode(FileName);
    auto Database = NewDatabase(FileName);
    // The component asks for 8192, but CopiedPageSizes shows the copy was made with the file's
    // 4096.
    Database->SetPageSize(8192);
    std::vector<std::string> Events;
    Database->BeforeCompact = [&](TObject*) { Events.push_back("Before"); };
    Database->OnCompactProgress = [&](TObject*, int32_t Percent, bool&) {
        Events.push_back(std::to_string(Percent));
    };
    Database->AfterCompact = [&](TObject*) { Events.push_back("After"); };
    EXPECT_TRUE(Database->CompactDatabase());
    EXPECT_EQ(Events, (Calls{"Before", "0", "50", "100", "After"}));
    // With progress handlers assigned, the installed wait window is never used, so the dialog log
    // stays empty.
    EXPECT_TRUE(Dialogs.Calls.empty()) << "handlers replace the wait window";
    ASSERT_EQ(Copies.size(), 1u);
    EXPECT_TRUE(IsCopyBeside(Copies[0], FileName)) << Copies[0];
    EXPECT_EQ(FolderFiles(), Calls{"hotel.db"});
    EXPECT_NE(FileNode(FileName), Before) << "the copy took the file's place";
    EXPECT_EQ(CopiedPageSizes, std::vector<int32_t>{4096})
        << "a compact keeps the settings of the file";
}

TEST_F(DatabaseTest, AFailedOrAbortedCompactKeepsTheOldFileAndLeavesNoCopy) {
    InstallWaitWindow();
    const std::string FileName = NewFile("hotel.db");
    const std::string Before = ReadWholeFile(FileName);
    auto Database = NewDatabase(FileName);

    // The fake returns false and its log text becomes the end of the compact's error message.
    InstallFakeCopyEngine(false, "Problem occured while copying table 'Rooms'");
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Database->CompactDatabase(); }, &Message), ecCompactFailed);
    EXPECT_EQ(
        Message.rfind(
            "Operation CompactDatabase failed: Problem occured while copying table 'Rooms'", 0),
        0u)
        << Message;
    // Unlike the repair, the compact shows the window only after "Progress 0" and never calls
    // ShowNow.
    EXPECT_EQ(Dialogs.Calls, (Calls{"Progress 0", "Show Compacting Database...", "Progress 0",
                                    "Progress 50", "Progress 100", "Close"}))
        << "without handlers the wait window shows, later and without ShowNow";

    InstallFakeCopyEngine();
    // Terminated now answers true, so the fake copy sees Continue cleared and the compact fails,
    // still closing the window.
    Dialogs.UserAborted = true;
    Dialogs.Calls.clear();
    EXPECT_EQ(CodeOf([&] { Database->CompactDatabase(); }), ecCompactFailed);
    EXPECT_EQ(Dialogs.Calls.back(), "Close");
    EXPECT_EQ(ReadWholeFile(FileName), Before);
    EXPECT_EQ(FolderFiles(), Calls{"hotel.db"});
}

TEST_F(DatabaseTest, ChangingThePasswordEncryptsTheFileAndTheComponentFollows) {
    InstallFakeCopyEngine();
    const std::string FileName = NewFile("hotel.db");
    auto Database = NewDatabase(FileName);
    std::string Log;
    // A connection limit of 0 is refused before the copy engine is called, so Copies stays empty.
    EXPECT_EQ(CodeOf([&] {
                  Database->ChangeDatabaseSettings(Log, false, "", craRijndael_128, 4096, 8, 0);
              }),
              ecMaxConnectionsNotPositive);
    EXPECT_TRUE(Copies.empty());

    // An empty string comes back because the fake copy's log is empty; the component takes over
    // the new password and algorithm, so it can reopen the file it encrypted.
    EXPECT_EQ(Database->ChangePassword("New-Key-1", craTwofish_128), "");
    EXPECT_EQ(Database->Password(), "New-Key-1");
    EXPECT_EQ(Database->CryptoAlgorithm(), craTwofish_128);
    Database->Open();
    EXPECT_TRUE(Database->Connected());
    Database->Close();

    auto Stranger = NewDatabase(FileName, "Stranger");
    Stranger->SetSilentMode(true);
    // A component without the password fails silently on the encrypted file.
    EXPECT_EQ(CodeOf([&] { Stranger->Open(); }), ecPasswordIncorrect);

    // The empty password passed here leaves the component with none; the new page size and
    // connection limit are read back from the reopened file.
    EXPECT_TRUE(Database->ChangeDatabaseSettings(Log, false, "", craRijndael_128, 8192, 8, 5));
    Database->Open();
    EXPECT_EQ(Database->PageSize(), 8192);
    EXPECT_EQ(Database->MaxConnections(), 5);
    EXPECT_EQ(Database->Password(), "");
}

TEST_F(DatabaseTest, SharedAndGivenEngineSessionsStayWithTheirOwner) {
    const std::string FileName = NewFile("hotel.db");
    auto Owner = std::make_unique<TSKNDatabase>(nullptr);
    Owner->SetHandleShared(true);
    Owner->SetDatabaseName("Hotel");
    Owner->SetDatabaseFileName(FileName);
    Owner->Open();
    auto Borrower = std::make_unique<TSKNDatabase>(nullptr);
    Borrower->SetHandleShared(true);
    // No file name of its own: with a shared handle, the same database name regardless of case
    // finds the owner's engine session.
    Borrower->SetDatabaseName("HOTEL");
    Borrower->Open();
    EXPECT_EQ(Borrower->Handle(), Owner->Handle()) << "the same name shares the engine session";
    Borrower->Close();
    EXPECT_TRUE(Owner->Connected());
    EXPECT_TRUE(Owner->Handle()->Connected()) << "the borrower leaves the session alone";

    auto Given = NewDatabase("", "Given");
    // A handle handed in from outside is used as it is, and destroying the component that was
    // given it leaves the session connected.
    Given->SetHandle(Owner->Handle());
    EXPECT_EQ(Given->Handle(), Owner->Handle());
    Given.reset();
    EXPECT_TRUE(Owner->Handle()->Connected());

    auto* Back = new TSKNSession(nullptr);
    Back->SetSessionName("Back");
    auto Stranger = NewDatabase("", "Stranger");
    Stranger->SetSessionName("Back");
    // A component of another session may not take a handle that belongs to the default session's
    // component, and it stays closed.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Stranger->SetHandle(Owner->Handle()); }),
              "DB1: Database handle owned by a different session");
    EXPECT_FALSE(Stranger->Connected());
    Stranger.reset();
    // Deleted only after Stranger is gone, so the session never closes a live component of the
    // test.
    delete Back;
}

TEST_F(DatabaseTest, AComponentReadFromAFormOpensWhenLoadedAndTruncateLeavesItClosed) {
    const std::string FileName = NewFile("hotel.db");
    auto Database = std::make_unique<TSKNDatabase>(nullptr);
    Database->BeginLoading();
    // While loading, Connected is only stored; EndLoading opens the component with the name and
    // path set after it.
    Database->SetConnected(true);
    Database->SetDatabaseName("Hotel");
    Database->SetDatabaseFileName(FileName);
    EXPECT_FALSE(Database->Connected()) << "while reading, setters only store";
    Database->EndLoading();
    EXPECT_TRUE(Database->Connected());

    Database->Close();
    // Truncate leaves a closed component closed and puts Exclusive back to its earlier value,
    // false here and true after it is set below.
    Database->TruncateDatabase();
    EXPECT_FALSE(Database->Connected());
    EXPECT_FALSE(Database->Exclusive()) << "Exclusive is restored";
    Database->SetExclusive(true);
    Database->TruncateDatabase();
    EXPECT_TRUE(Database->Exclusive());
}

TEST_F(DatabaseTest, AComponentOnADesignedOwnerTurnsDesignTimeModeOn) {
    // Resets the global flag even when an expectation fails. Form is declared later and so
    // destroyed first, taking the component it owns with it before the flag is reset.
    struct TRestore {
        ~TRestore() { DesignTimeMode = false; }
    } Restore;
    TComponent Form(nullptr);
    // An owner that is not being designed leaves the flag off.
    auto* Plain = new TSKNDatabase(&Form);
    EXPECT_FALSE(DesignTimeMode);
    delete Plain;
    Form.SetDesigning(true);
    // Only once the owner is being designed does a new component turn the process-wide flag on.
    new TSKNDatabase(&Form);  // owned by the form
    EXPECT_TRUE(DesignTimeMode);
}
