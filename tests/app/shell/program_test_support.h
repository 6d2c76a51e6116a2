// The hotel program as its windows' tests need it: a test's own home (documents folder),
// working folder and scripted dialogs, the data module created there on the demo database
// (a first start) with its shared queries open, and the messages shown.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "app/backoffice/hotel_windows.h"
#include "app/backoffice/program_language.h"
#include "app/hotel/data_module.h"
#include "app/hotel/documents_folder.h"
#include "app/hotel/program_settings.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "engine/components/query.h"
#include "gui_test_support.h"
#include "hotel_test_support.h"
#include "platform/db/fields.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/translation.h"

// Makes Folder the working folder for one scope.
class TWorkingFolder {
public:
    explicit TWorkingFolder(const QString& Folder) : FPrevious(QDir::currentPath()) {
        QDir().mkpath(Folder);
        QDir::setCurrent(Folder);
    }
    ~TWorkingFolder() { QDir::setCurrent(FPrevious); }
    TWorkingFolder(const TWorkingFolder&) = delete;
    TWorkingFolder& operator=(const TWorkingFolder&) = delete;

private:
    QString FPrevious;
};

// A folder of the user's own (mode 0700), as the runtime folder must be.
class TPrivateFolder {
public:
    explicit TPrivateFolder(const QString& Folder) {
        QDir().mkpath(Folder);
        QFile::setPermissions(Folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// The folders of a test program's run: "tests", where each test of the program's starts in turn
// (the same place for every test, emptied before and after each), and "made", where the demo
// databases made there are kept. All go when the run ends.
inline const TTempDir& ProgramRunFolder() {
    static const TTempDir Folder;
    return Folder;
}

// A test's folder: the same path for every test of a run, empty when the test begins and again
// when it ends.
class TProgramTestFolder {
public:
    TProgramTestFolder() { Empty(); }
    ~TProgramTestFolder() { Empty(); }
    TProgramTestFolder(const TProgramTestFolder&) = delete;
    TProgramTestFolder& operator=(const TProgramTestFolder&) = delete;

    QString Path() const { return QString::fromStdString(FPath.string()); }

private:
    void Empty() const {
        namespace fs = std::filesystem;
        std::error_code Ignored;
        fs::create_directories(FPath, Ignored);
        for (const fs::directory_entry& Entry : fs::directory_iterator(FPath, Ignored)) {
            fs::permissions(Entry.path(), fs::perms::owner_all, fs::perm_options::add, Ignored);
            fs::remove_all(Entry.path(), Ignored);
        }
    }

    std::filesystem::path FPath = std::filesystem::path(ProgramRunFolder().Path()) / "tests";
};

// The demo database a first start makes, made once per day of the clock and run (a tenth of a
// window test's time) and copied into place before each later first start. It records its own
// folder (the letters' paths), which is why every test starts in the same folder.
class TDemoDatabaseCopies {
public:
    // Before a first start (no settings.ini, no database at the default place): puts there the
    // database made on today's date, making it first (the program's own function, at the place
    // and on the day the program would make it) when this run has none yet. Answers whether
    // the database was placed.
    static bool Place() {
        namespace fs = std::filesystem;
        const QString Folder = DocumentsFolder() + QStringLiteral("/Quorvane/Database/");
        const QString File = Folder + QStringLiteral("Quorvane.skn");
        if (QFileInfo::exists(SettingsFilePath()) || QFileInfo::exists(File)) return false;
        const TDateTime Today = Date();
        std::map<std::pair<std::string, TDateTime>, fs::path>& Made = Copies();
        const std::pair<std::string, TDateTime> Key{Folder.toStdString(), Today};
        std::error_code Failed;
        const auto Found = Made.find(Key);
        if (Found != Made.end()) {
            fs::create_directories(Folder.toStdString(), Failed);
            if (!Failed)
                fs::copy(Found->second, Folder.toStdString(), fs::copy_options::recursive, Failed);
            return !Failed;
        }
        try {
            CreateDemoDatabase(File, Today);
        } catch (const std::exception&) {
            // Left to the program's own first start, which meets the same failure.
            return false;
        }
        const fs::path Copy =
            fs::path(ProgramRunFolder().Path()) / "made" / std::to_string(Made.size());
        fs::create_directories(Copy, Failed);
        if (!Failed) fs::copy(Folder.toStdString(), Copy, fs::copy_options::recursive, Failed);
        if (!Failed) Made.emplace(Key, Copy);
        return true;
    }

private:
    static std::map<std::pair<std::string, TDateTime>, std::filesystem::path>& Copies() {
        static std::map<std::pair<std::string, TDateTime>, std::filesystem::path> Made;
        return Made;
    }
};

// A test's own documents folder (an empty home), runtime folder (where the program claims its
// one instance), working folder and scripted dialogs.
class TProgramFoldersTest : public THotelEngineTest {
protected:
    TProgramFoldersTest() {
        FPreviousDialogs = SetDialogService(std::unique_ptr<IDialogService>(Dialogs));
        InstallHotelWindows(nullptr);
    }
    ~TProgramFoldersTest() override {
        DATAForm.Free();
        SetDialogService(std::move(FPreviousDialogs));
    }

    // Before the data module is made on a first start: the demo database put in place from this
    // run's copy, unless the test is about the first start's own making of it.
    void PlaceDemoDatabase() {
        if (DemoDatabaseFromCopy) TDemoDatabaseCopies::Place();
    }

    QString Docs() const { return DocumentsFolder(); }
    QStringList Messages() const {
        QStringList Texts;
        for (const TDialogRequest& Request : Dialogs->RequestsOf(TDialogKind::Message))
            Texts << Request.Text;
        return Texts;
    }

    // Whether a first start finds the demo database copied in place (see TDemoDatabaseCopies).
    bool DemoDatabaseFromCopy = true;
    TProgramTestFolder RootFolder;
    const QString Root = RootFolder.Path();
    TScopedEnvironmentVariable Home{"HOME", Root + "/home"};
    TScopedEnvironmentVariable ConfigHome{"XDG_CONFIG_HOME", Root + "/config"};
    TPrivateFolder RuntimeFolder{Root + "/runtime"};
    TScopedEnvironmentVariable Runtime{"XDG_RUNTIME_DIR", Root + "/runtime"};
    TWorkingFolder Work{Root + "/work"};
    TScriptedDialogService* Dialogs = new TScriptedDialogService;

private:
    std::unique_ptr<IDialogService> FPreviousDialogs;
};

// The data module on a new demo database (a first start), its shared queries open.
class TProgramTest : public TProgramFoldersTest {
protected:
    void SetUp() override {
        PlaceDemoDatabase();
        Data = &DATAForm.Create();
        ASSERT_FALSE(Data->TerminateRequested());
        Data->OpenQueries();
    }

    TDATAForm* Data = nullptr;
};

// The program started as the program block starts it, on a new demo database (a first start),
// without entering the message loop: Start makes the windows, Show shows the main window (its
// first showing). Settings and rows changed between the two are what the first showing sees.
class TStartedProgramTest : public TProgramFoldersTest {
protected:
    ~TStartedProgramTest() override {
        Program.reset();
        CurrentUser.clear();
        UserPermissions.clear();
        CurrencySymbol.clear();
        MainCaption.clear();
        SheetLocked = false;
        PasswordKey = DefaultPasswordKey;
        MainWindowHooks = {};
        SetProgramLanguage(lnEnglish);
        ApplyProgramFormats();
        FormatSettings().CurrencyString.clear();
    }

    void Start() {
        PlaceDemoDatabase();
        Program = std::make_unique<TQuorvaneProgram>();
        Program->OnSplashCreated = OnSplashCreated;
        ASSERT_TRUE(Program->Start());
        Data = DATAForm.Get();
        Main = FormMain.Get();
    }
    void Show() { Program->ShowMainWindow(); }
    void StartAndShow() {
        Start();
        Show();
    }

    void Sql(const std::string& Text, const TSQLBindings& Values = {}) {
        ExecuteSQL(*Data->SKNUniversal, Text, Values);
    }
    // Stores a setting and lets the settings query read it again.
    void Setting(const char* Key, const QString& Value) {
        Sql("UPDATE Settings_General SET [" + std::string(Key) + "] = :v", {{"v", Value}});
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
    }
    // The rows of a bound SELECT, read on a query of the test's own.
    TShownRows Rows(const std::string& Text, const TSQLBindings& Values = {}) {
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
        OpenSQL(Query, Text, Values);
        return ShownRows(Query);
    }
    // The number of rows of "<table> [WHERE ...]".
    int CountOf(const std::string& From, const TSQLBindings& Values = {}) {
        return std::stoi(Rows("SELECT COUNT(*) FROM " + From, Values).front());
    }
    // The user log: "Type|Action|Username" per row.
    QStringList LogRows() {
        TSKNQuery Log(nullptr);
        Log.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
        OpenSQL(Log, "select Type, [Action], Username from User_Log");
        QStringList Rows;
        for (Log.First(); !Log.Eof(); Log.Next())
            Rows << Q(Log.FieldByName("Type")->AsString() + "|" +
                      Log.FieldByName("Action")->AsString() + "|" +
                      Log.FieldByName("Username")->AsString());
        return Rows;
    }

    std::function<void(TSPLASH_FORM&)> OnSplashCreated;
    std::unique_ptr<TQuorvaneProgram> Program;
    TDATAForm* Data = nullptr;
    TFormMain* Main = nullptr;
};
