// The hotel program as its windows' tests need it: a test's own home (documents folder),
// working folder and scripted dialogs, the data module created there on the demo database
// (a first start) with its shared queries open, and the messages shown.
#pragma once

#include <QDir>
#include <QStringList>
#include <memory>

#include "app/shell/data_module.h"
#include "app/shell/documents_folder.h"
#include "gui_test_support.h"
#include "hotel_test_support.h"
#include "platform/ui/dialogs.h"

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

// A test's own documents folder (an empty home), working folder and scripted dialogs.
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
