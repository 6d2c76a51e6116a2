// The hotel program as its windows' tests need it: a test's own home (documents folder),
// working folder and scripted dialogs, the data module created there on the demo database
// (a first start) with its shared queries open, and the messages shown.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/shell/data_module.h"
#include "app/shell/documents_folder.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "app/shell/program_language.h"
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

// A test's own documents folder (an empty home), runtime folder (where the program claims its
// one instance), working folder and scripted dialogs.
class TProgramFoldersTest : public THotelEngineTest {
protected:
    TProgramFoldersTest() {
        FPreviousDialogs = SetDialogService(std::unique_ptr<IDialogService>(Dialogs));
    }
    ~TProgramFoldersTest() override {
        DATAForm.Free();
        SetDialogService(std::move(FPreviousDialogs));
    }

    QString Docs() const { return DocumentsFolder(); }
    QStringList Messages() const {
        QStringList Texts;
        for (const TDialogRequest& Request : Dialogs->RequestsOf(TDialogKind::Message))
            Texts << Request.Text;
        return Texts;
    }

    const QString Root = QString::fromStdString(Dir.Path());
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
