// The dataset navigator, clicked as a user clicks it: its buttons move through the records,
// edit, post, cancel, delete (after asking) and read again, and are enabled only where they
// do something.

#include "platform/ui/db_navigator.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>
#include <string>

#include "gui_test_support.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "vector_dataset.h"

namespace {

// This order is the order in which Enabled lists the names, and every expected string in the tests
// follows it.
constexpr TNavigateBtn AllButtons[] = {
    TNavigateBtn::nbFirst,  TNavigateBtn::nbPrior,  TNavigateBtn::nbNext, TNavigateBtn::nbLast,
    TNavigateBtn::nbInsert, TNavigateBtn::nbDelete, TNavigateBtn::nbEdit, TNavigateBtn::nbPost,
    TNavigateBtn::nbCancel, TNavigateBtn::nbRefresh};

// The SQL console's grid stands in as an edit of one column beside the navigator.
struct TConsole {
    // Owner owns the dataset and the source. The navigator and the edit are members declared after
    // it, so they are destroyed before Owner.
    TComponent Owner{nullptr};
    TVectorDataSet* Data;
    TDataSource* Source;
    TDBNavigator Navigator;
    TDBEdit LastName;

    TConsole() {
        // The true on LastName makes it a required field, which the failed post in the delete test
        // relies on.
        Data =
            new TVectorDataSet(&Owner, {{"LastName", ftString, 40, true}, {"City", ftString, 40}});
        Data->AddRow({"Smith", "Athens"});
        Data->AddRow({"Jones", "Patras"});
        Data->AddRow({"Brown", "Volos"});
        Source = new TDataSource(&Owner);
        Source->SetDataSet(Data);
        // The navigator and the edit share one source, so each move or edit made through the
        // buttons shows up in LastName's text.
        Navigator.SetDataSource(Source);
        LastName.SetDataSource(Source);
        LastName.SetDataField("LastName");
        // Both are shown and waited for, so that mouse clicks and typed keys reach visible
        // widgets.
        ShowAndWait(Navigator);
        ShowAndWait(LastName);
    }
    // The enabled buttons, by their names.
    std::string Enabled() const {
        std::string Names;
        // The object names of the enabled buttons are joined with single spaces, in AllButtons
        // order.
        for (TNavigateBtn Kind : AllButtons)
            if (Navigator.Button(Kind)->isEnabled())
                Names += (Names.empty() ? "" : " ") + S(Navigator.Button(Kind)->objectName());
        return Names;
    }
    void Click(TNavigateBtn Kind) { QTest::mouseClick(Navigator.Button(Kind), Qt::LeftButton); }
    void Type(const char* Text) {
        LastName.setFocus();
        // Selecting all first makes the typed text replace the field's value instead of being
        // added to it.
        LastName.selectAll();
        QTest::keyClicks(&LastName, Text);
    }
};

// On a middle record in browse state, every button except Post and Cancel is enabled.
constexpr const char* Browsing = "First Prior Next Last Insert Delete Edit Refresh";

}  // namespace

TEST(DBNavigator, ButtonsMoveThroughTheRecordsAndAreEnabledWhereTheyLead) {
    TConsole C;
    EXPECT_EQ(C.Enabled(), "");  // the query is closed
    C.Data->Open();
    // The dataset opens on its first record, so First and Prior lead nowhere and are off.
    EXPECT_EQ(C.Enabled(), "Next Last Insert Delete Edit Refresh");
    C.Click(TNavigateBtn::nbNext);
    EXPECT_EQ(C.LastName.text(), "Jones");
    EXPECT_EQ(C.Enabled(), Browsing);
    C.Click(TNavigateBtn::nbNext);  // onto the last record: no way on
    EXPECT_EQ(C.LastName.text(), "Brown");
    EXPECT_EQ(C.Enabled(), "First Prior Insert Delete Edit Refresh");
    C.Click(TNavigateBtn::nbFirst);
    EXPECT_EQ(C.LastName.text(), "Smith");
    C.Click(TNavigateBtn::nbLast);
    EXPECT_EQ(C.LastName.text(), "Brown");
    C.Click(TNavigateBtn::nbPrior);
    EXPECT_EQ(C.LastName.text(), "Jones");
    GrabAndSave(C.Navigator, "db_navigator");

    // Rows added behind the dataset's back appear when it is read again.
    C.Click(TNavigateBtn::nbLast);
    // A row is added to the open dataset. After Refresh the navigator stays on Brown, which is no
    // longer last, so Next comes back.
    C.Data->AddRow({"White", "Chania"});
    C.Click(TNavigateBtn::nbRefresh);
    EXPECT_EQ(C.LastName.text(), "Brown");
    EXPECT_EQ(C.Enabled(), Browsing);
    C.Click(TNavigateBtn::nbNext);
    EXPECT_EQ(C.LastName.text(), "White");

    C.Data->Close();
    EXPECT_EQ(C.Enabled(), "");
}

TEST(DBNavigator, EditAndInsertEndOnlyByPostOrCancel) {
    TConsole C;
    C.Data->Open();
    C.Click(TNavigateBtn::nbEdit);
    EXPECT_EQ(C.Data->State(), TDataSetState::dsEdit);
    EXPECT_EQ(C.Enabled(), "Post Cancel");
    C.Type("Smyth");
    C.Click(TNavigateBtn::nbPost);
    EXPECT_EQ(C.Data->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(C.Data->FieldByName("LastName")->AsString(), "Smyth");
    // The posted record is still the first, so First and Prior stay off.
    EXPECT_EQ(C.Enabled(), "Next Last Insert Delete Edit Refresh");

    // Typing into the grid puts the record into edit mode too; Cancel drops the change.
    C.Type("Smith-Jones");
    EXPECT_EQ(C.Enabled(), "Post Cancel");
    C.Click(TNavigateBtn::nbCancel);
    // Cancel restores the posted value, Smyth, not the one just typed.
    EXPECT_EQ(C.LastName.text(), "Smyth");
    EXPECT_EQ(C.Enabled(), "Next Last Insert Delete Edit Refresh");

    C.Click(TNavigateBtn::nbNext);
    // The insert is made while standing on Jones, the middle record.
    C.Click(TNavigateBtn::nbInsert);
    EXPECT_EQ(C.Data->State(), TDataSetState::dsInsert);
    EXPECT_EQ(C.Enabled(), "Post Cancel");
    C.Type("Green");
    C.Click(TNavigateBtn::nbPost);
    EXPECT_EQ(C.Data->RecordCount(), 4);
    EXPECT_EQ(C.Data->FieldByName("LastName")->AsString(), "Green");
    // The new record is neither first nor last, so every browsing button is on.
    EXPECT_EQ(C.Enabled(), Browsing);
}

TEST(DBNavigator, DeleteAsksFirstAndAFailedPostReachesTheErrorHandler) {
    TConsole C;
    TScriptedDialogScope Dialogs;
    C.Data->Open();
    C.Click(TNavigateBtn::nbNext);
    // Each scripted answer is queued before the click that asks, because the question is put while
    // the click is handled.
    Dialogs->AnswerMessage(mrCancel);
    C.Click(TNavigateBtn::nbDelete);
    ASSERT_EQ(Dialogs->Requests().size(), 1u);
    const TDialogRequest& Question = Dialogs->Requests()[0];
    EXPECT_EQ(Question.Text, "Delete record?");
    EXPECT_EQ(Question.Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(Question.Buttons, mbOKCancel);
    EXPECT_EQ(Question.DefaultButton, mrCancel);
    EXPECT_EQ(C.Data->RecordCount(), 3);
    Dialogs->AnswerMessage(mrOk);
    C.Click(TNavigateBtn::nbDelete);
    EXPECT_EQ(C.Data->RecordCount(), 2);
    // Jones is deleted and the dataset lands on the next record, Brown.
    EXPECT_EQ(C.LastName.text(), "Brown");
    // With confirmation off, the delete goes through without a question, so only two messages were
    // asked in all.
    C.Navigator.ConfirmDelete = false;
    C.Click(TNavigateBtn::nbDelete);
    EXPECT_EQ(C.Data->RecordCount(), 1);
    EXPECT_EQ(Dialogs->RequestsOf(TDialogKind::Message).size(), 2u);

    // A new record without its required name is refused: the user is told and stays on it.
    Dialogs->ClearRequests();
    // Posting an insert with LastName empty fails. The error names the field and the dataset stays
    // in insert, so Cancel is the way out and the count stays at 1.
    C.Click(TNavigateBtn::nbInsert);
    C.Click(TNavigateBtn::nbPost);
    ASSERT_EQ(Dialogs->Requests().size(), 1u);
    EXPECT_EQ(Dialogs->Requests()[0].Type, TMsgDlgType::mtError);
    EXPECT_TRUE(Dialogs->Requests()[0].Text.contains("LastName")) << S(Dialogs->Requests()[0].Text);
    EXPECT_EQ(C.Data->State(), TDataSetState::dsInsert);
    EXPECT_EQ(C.Enabled(), "Post Cancel");
    C.Click(TNavigateBtn::nbCancel);
    EXPECT_EQ(C.Data->RecordCount(), 1);
}

TEST(DBNavigator, ADatasetThatCannotChangeOrIsEmptyOffersOnlyWhatItCan) {
    TConsole C;
    // A read-only dataset offers only moving and Refresh; on the first of three records that
    // leaves Next, Last and Refresh.
    C.Data->ReadOnly = true;
    C.Data->Open();
    EXPECT_EQ(C.Enabled(), "Next Last Refresh");
    C.Data->Close();
    C.Data->ReadOnly = false;
    // The rows are cleared while the dataset is closed, and an empty dataset offers only Insert
    // and Refresh.
    C.Data->FRows.clear();
    C.Data->Open();
    EXPECT_EQ(C.Enabled(), "Insert Refresh");
    // A record read in makes it one the user can edit or delete.
    C.Data->AddRow({"Smith", "Athens"});
    C.Click(TNavigateBtn::nbRefresh);
    // A single record is both first and last, so no move button is on, but it can now be edited or
    // deleted.
    EXPECT_EQ(C.Enabled(), "Insert Delete Edit Refresh");
}

TEST(DBNavigator, HintsAndTheQuestionFollowTheLanguage) {
    TConsole C;
    C.Data->Open();
    EXPECT_EQ(C.Navigator.Button(TNavigateBtn::nbFirst)->toolTip(), "First record");
    EXPECT_EQ(C.Navigator.Button(TNavigateBtn::nbRefresh)->toolTip(), "Refresh data");
    // Switching the language retitles the tooltips at once.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnGreek);
    EXPECT_EQ(C.Navigator.Button(TNavigateBtn::nbFirst)->toolTip(), "Πρώτη εγγραφή");
    TScriptedDialogScope Dialogs;
    Dialogs->AnswerMessage(mrCancel);
    C.Click(TNavigateBtn::nbDelete);
    // English is put back before the assertions, so a failing ASSERT cannot leave Greek active for
    // later tests. The question had already been asked in Greek.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish);
    ASSERT_EQ(Dialogs->Requests().size(), 1u);
    EXPECT_EQ(Dialogs->Requests()[0].Text, "Διαγραφή εγγραφής;");
    EXPECT_EQ(C.Navigator.Button(TNavigateBtn::nbFirst)->toolTip(), "First record");
}
