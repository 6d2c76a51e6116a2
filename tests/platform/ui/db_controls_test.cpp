// Data-aware controls over a dataset kept in memory: they follow the current record and
// write the user's changes back through edit and post; the grid over a dataset edited in its
// cells as a user would, with the keys going where the focus is.

#include "platform/ui/db_controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "generated_dataset.h"
#include "gui_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/translation.h"
#include "temp_dir.h"
#include "vector_dataset.h"

namespace {

// Reservations as the front desk sees them: names, a yes/no column, a date as text, a source.
struct TReservations {
    TComponent Owner{nullptr};
    TVectorDataSet* Data;
    TDataSource* Source;

    TReservations() {
        Data = new TVectorDataSet(&Owner, {{"LastName", ftString, 40},
                                           {"Notes", ftString, 200},
                                           {"CheckedIn", ftString, 5},
                                           {"ArrivalDate", ftString, 10},
                                           {"SourceID", ftString, 10},
                                           {"TravelAgent", ftString, 40},
                                           {"Time", ftString, 8},
                                           {"Rate", ftFloat, 0}});
        Data->AddRow(
            {"Smith", "late arrival", "True", "01/03/2024", "2", "Sunway", "14:30", "85.5"});
        Data->AddRow({"Jones", "", "False", "05/03/2024", "7", "", "09:00", "120"});
        Data->AddRow({"Brown", "cot", "False", "09/03/2024", "1", "Island Tours", "", "60"});
        Source = new TDataSource(&Owner);
        Source->SetDataSet(Data);
        Data->Open();
    }
    std::string Value(int Row, const std::string& Column) {
        Data->SetRecNo(Row);
        return Data->FieldByName(Column)->AsString();
    }
};

}  // namespace

TEST(DataAwareControls, EditFollowsTheRecordAndPostsAnEdit) {
    TReservations R;
    TDBEdit Edit;
    Edit.SetDataSource(R.Source);
    Edit.SetDataField("LastName");
    ShowAndWait(Edit);
    EXPECT_EQ(Edit.text(), "Smith");
    R.Data->Next();
    EXPECT_EQ(Edit.text(), "Jones");
    R.Data->Last();
    EXPECT_EQ(Edit.text(), "Brown");

    Edit.setFocus();
    Edit.selectAll();
    QTest::keyClicks(&Edit, "Browne");
    EXPECT_EQ(R.Data->State(), TDataSetState::dsEdit);  // the first key put it into edit mode
    EXPECT_TRUE(Edit.DataLink().Modified());
    R.Data->Post();  // the post asks the edit for its text
    EXPECT_EQ(R.Data->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(R.Value(3, "LastName"), "Browne");
    EXPECT_EQ(Edit.text(), "Browne");
    GrabAndSave(Edit, "db_edit");
}

// Typing stops at the size of the text field, so that nothing typed is cut off unseen.
TEST(DataAwareControls, EditTakesNoMoreThanItsFieldHolds) {
    TReservations R;
    TDBEdit Edit;
    Edit.SetDataSource(R.Source);
    Edit.SetDataField("LastName");
    ShowAndWait(Edit);
    Edit.setFocus();
    Edit.selectAll();
    QTest::keyClicks(&Edit, QString(45, 'a'));
    EXPECT_EQ(Edit.text(), QString(40, 'a'));
    R.Data->Post();
    EXPECT_EQ(R.Value(1, "LastName"), std::string(40, 'a'));
}

// A name or note longer than its field is not cut without a word: the box says, in the
// program's language, how much it holds once it is full, and not before.
TEST(DataAwareControls, AFullEditSaysHowMuchItHolds) {
    const struct {
        int Language;
        int Typed;
        const char* Said;  // empty: nothing said
    } Cases[] = {
        {lnEnglish, 39, ""},
        {lnEnglish, 45,
         "This box holds at most 40 characters: what goes beyond them is not taken."},
        {lnGreek, 41,
         "Αυτό το πεδίο δέχεται έως 40 χαρακτήρες: ό,τι τους ξεπερνά δεν καταχωρείται."},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Typed);
        TLanguageDispatcher::Instance().SetActiveLanguage(Case.Language);
        TReservations R;
        TDBEdit Edit;
        Edit.SetDataSource(R.Source);
        Edit.SetDataField("LastName");
        ShowAndWait(Edit);
        Edit.setFocus();
        Edit.selectAll();
        QToolTip::hideText();
        QTest::keyClicks(&Edit, QString(Case.Typed, 'a'));
        TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish);
        EXPECT_EQ(Edit.text(), QString(std::min(Case.Typed, 40), 'a'));
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(),
                  QString::fromUtf8(Case.Said));
    }
}

TEST(DataAwareControls, EscOrCancelDropsTheTypedText) {
    TReservations R;
    TDBEdit Edit;
    Edit.SetDataSource(R.Source);
    Edit.SetDataField("LastName");
    ShowAndWait(Edit);
    QTest::keyClicks(&Edit, "x");
    EXPECT_EQ(Edit.text(), "Smithx");
    QTest::keyClick(&Edit, Qt::Key_Escape);
    EXPECT_EQ(Edit.text(), "Smith");
    QTest::keyClicks(&Edit, "y");
    R.Data->Cancel();
    EXPECT_EQ(Edit.text(), "Smith");
    EXPECT_EQ(R.Value(1, "LastName"), "Smith");
}

TEST(DataAwareControls, AReadOnlyLinkOrClosedDatasetTakesNoTyping) {
    TReservations R;
    TDBEdit Edit;
    Edit.SetDataSource(R.Source);
    Edit.SetDataField("LastName");
    Edit.SetReadOnlyLink(true);
    ShowAndWait(Edit);
    QTest::keyClicks(&Edit, "zz");
    EXPECT_EQ(Edit.text(), "Smith");
    EXPECT_EQ(R.Data->State(), TDataSetState::dsBrowse);
    R.Data->Close();
    EXPECT_EQ(Edit.text(), "");
    EXPECT_EQ(Edit.Field(), nullptr);
}

TEST(DataAwareControls, TypingIntoAMemoWhileBrowsingEditsTheRecord) {
    TReservations R;
    TDBMemo Memo;
    Memo.SetDataSource(R.Source);
    Memo.SetDataField("Notes");
    ShowAndWait(Memo);
    Memo.setFocus();
    Memo.moveCursor(QTextCursor::End);
    ASSERT_EQ(R.Data->State(), TDataSetState::dsBrowse);
    QTest::keyClicks(&Memo, ", cot");
    EXPECT_EQ(Memo.toPlainText(), "late arrival, cot");
    EXPECT_EQ(R.Data->State(), TDataSetState::dsEdit);
    R.Data->Post();
    EXPECT_EQ(R.Value(1, "Notes"), "late arrival, cot");
    EXPECT_EQ(Memo.toPlainText(), "late arrival, cot");
}

// Every way a text reaches an edit besides a key press: each puts the dataset into edit
// mode, leaving the field writes it, and the post stores it.
TEST(DataAwareControls, PasteDropAndInputMethodEditTheRecord) {
    struct TCase {
        const char* Way;
        std::function<void(TDBEdit&)> Change;
    } Cases[] = {
        {"paste",
         [](TDBEdit& Edit) {
             QGuiApplication::clipboard()->setText("-Jones");
             Edit.end(false);
             Edit.paste();  // what the context menu's Paste does
         }},
        {"drop",
         [](TDBEdit& Edit) {
             QMimeData Data;
             Data.setText("-Jones");
             const QPoint At(Edit.width() - 3, Edit.height() / 2);
             QDragEnterEvent Enter(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(&Edit, &Enter);
             QDropEvent Drop(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(&Edit, &Drop);
         }},
        {"input method",
         [](TDBEdit& Edit) {
             Edit.end(false);
             QInputMethodEvent Compose(QString(), {});
             Compose.setCommitString("-Jones");
             QCoreApplication::sendEvent(&Edit, &Compose);
         }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Way);
        TReservations R;
        TDBEdit Edit;
        Edit.SetDataSource(R.Source);
        Edit.SetDataField("LastName");
        QLineEdit Other;  // somewhere for the focus to go
        ShowAndWait(Edit);
        Edit.setFocus();
        Case.Change(Edit);
        EXPECT_EQ(Edit.text(), "Smith-Jones");
        EXPECT_EQ(R.Data->State(), TDataSetState::dsEdit);
        EXPECT_TRUE(Edit.DataLink().Modified());
        EXPECT_NO_THROW(emit Edit.editingFinished());  // leaving the field
        EXPECT_EQ(R.Data->FieldByName("LastName")->AsString(), "Smith-Jones");
        R.Data->Post();
        EXPECT_EQ(R.Value(1, "LastName"), "Smith-Jones");
    }
}

TEST(DataAwareControls, TypingIntoAnEditableComboEditsTheRecord) {
    TReservations R;
    TDBComboBox Agent;
    Agent.setEditable(true);
    Agent.AddItem("Sunway");
    Agent.AddItem("Island Tours");
    Agent.SetDataSource(R.Source);
    Agent.SetDataField("TravelAgent");
    ShowAndWait(Agent);
    EXPECT_EQ(Agent.currentText(), "Sunway");
    Agent.lineEdit()->setFocus();
    Agent.lineEdit()->end(false);
    QTest::keyClicks(Agent.lineEdit(), " Travel");
    EXPECT_EQ(Agent.currentText(), "Sunway Travel");
    EXPECT_EQ(R.Data->State(), TDataSetState::dsEdit);
    R.Data->Post();
    EXPECT_EQ(R.Value(1, "TravelAgent"), "Sunway Travel");
}

// Where the dataset cannot be put into edit mode, the text controls are read-only and a
// choice made in the others is undone at once; the dataset is never left half-edited.
TEST(DataAwareControls, ADatasetThatCannotBeEditedRefusesTheChangeVisibly) {
    for (bool AutoEdit : {false, true}) {
        SCOPED_TRACE(AutoEdit ? "read-only dataset" : "no automatic edit");
        TReservations R;
        if (AutoEdit)
            R.Data->ReadOnly = true;
        else
            R.Source->SetAutoEdit(false);
        TDBEdit Edit;
        Edit.SetDataSource(R.Source);
        Edit.SetDataField("LastName");
        TDBMemo Memo;
        Memo.SetDataSource(R.Source);
        Memo.SetDataField("Notes");
        TDBCheckBox Check;
        Check.SetDataSource(R.Source);
        Check.SetDataField("CheckedIn");
        TDBDatePicker Arrival;
        Arrival.SetDataSource(R.Source);
        Arrival.SetDataField("ArrivalDate");
        EXPECT_TRUE(Edit.isReadOnly());
        EXPECT_TRUE(Memo.isReadOnly());
        EXPECT_TRUE(Arrival.isReadOnly());
        ShowAndWait(Edit);
        Edit.setFocus();
        QTest::keyClicks(&Edit, "x");
        EXPECT_EQ(Edit.text(), "Smith");
        ShowAndWait(Check);
        QTest::mouseClick(&Check, Qt::LeftButton);
        EXPECT_TRUE(Check.isChecked());  // the click was undone
        Arrival.setDate(QDate(2024, 3, 2));
        EXPECT_EQ(Arrival.text(), "01/03/2024");
        EXPECT_EQ(R.Data->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(R.Value(1, "CheckedIn"), "True");
        // Once the dataset is in edit mode by other means, the controls take changes.
        if (!AutoEdit) {
            R.Data->Edit();
            EXPECT_FALSE(Edit.isReadOnly());
            EXPECT_FALSE(Memo.isReadOnly());
            QTest::keyClicks(&Edit, "x");
            EXPECT_EQ(Edit.text(), "Smithx");
            R.Data->Post();
            EXPECT_EQ(R.Value(1, "LastName"), "Smithx");
        }
    }
}

TEST(DataAwareControls, MemoLabelAndCheckBoxOverTrueFalse) {
    TReservations R;
    TDBMemo Memo;
    Memo.SetDataSource(R.Source);
    Memo.SetDataField("Notes");
    TDBText Label;
    Label.SetDataSource(R.Source);
    Label.SetDataField("LastName");
    TDBCheckBox Check;
    Check.SetDataSource(R.Source);
    Check.SetDataField("CheckedIn");
    EXPECT_EQ(Memo.toPlainText(), "late arrival");
    EXPECT_EQ(Label.text(), "Smith");
    EXPECT_TRUE(Check.isChecked());
    R.Data->Next();
    EXPECT_EQ(Label.text(), "Jones");
    EXPECT_FALSE(Check.isChecked());

    ShowAndWait(Check);
    QTest::mouseClick(&Check, Qt::LeftButton);
    EXPECT_TRUE(Check.isChecked());
    EXPECT_EQ(R.Data->State(), TDataSetState::dsEdit);
    EXPECT_EQ(R.Data->FieldByName("CheckedIn")->AsString(), "True");
    R.Data->Post();
    EXPECT_EQ(R.Value(2, "CheckedIn"), "True");

    ShowAndWait(Memo);
    Memo.setFocus();
    R.Data->Edit();
    Memo.setPlainText("needs a cot\nand a view");
    R.Data->Post();
    EXPECT_EQ(R.Value(2, "Notes"), "needs a cot\nand a view");
}

TEST(DataAwareControls, ComboStoresItsItemsValueAndLookupComboTheListsKey) {
    TReservations R;
    TDBComboBox Sources;
    Sources.AddItem("Walk-in", "1");
    Sources.AddItem("Phone", "2");
    Sources.AddItem("Web", "7");
    Sources.SetDataSource(R.Source);
    Sources.SetDataField("SourceID");
    EXPECT_EQ(Sources.currentText(), "Phone");  // SourceID 2
    R.Data->Next();
    EXPECT_EQ(Sources.currentText(), "Web");

    // The travel agents' list, from a dataset of its own.
    TComponent Owner(nullptr);
    auto* Agents =
        new TVectorDataSet(&Owner, {{"ID", ftString, 5}, {"TravelAgentName", ftString, 40}});
    Agents->AddRow({"1", "Sunway"});
    Agents->AddRow({"2", "Island Tours"});
    auto* AgentSource = new TDataSource(&Owner);
    AgentSource->SetDataSet(Agents);
    Agents->Open();
    TDBLookupComboBox Agent;
    Agent.SetListSource(AgentSource);
    Agent.SetListField("TravelAgentName");
    Agent.SetDataSource(R.Source);
    Agent.SetDataField("TravelAgent");
    ASSERT_EQ(Agent.count(), 2);
    EXPECT_EQ(Agent.currentIndex(), -1);  // Jones has no agent
    R.Data->Last();
    EXPECT_EQ(Agent.currentText(), "Island Tours");
    bool ClosedUp = false;
    Agent.OnCloseUp = [&] { ClosedUp = true; };
    ShowAndWait(Agent);
    Agent.showPopup();
    emit Agent.activated(0);
    Agent.hidePopup();
    EXPECT_TRUE(ClosedUp);
    EXPECT_EQ(R.Data->FieldByName("TravelAgent")->AsString(), "Sunway");
    R.Data->Post();
    EXPECT_EQ(R.Value(3, "TravelAgent"), "Sunway");

    // Choosing in the plain combo writes the stored value.
    R.Data->First();
    emit Sources.activated(0);
    R.Data->Post();
    EXPECT_EQ(R.Value(1, "SourceID"), "1");
    // A value that no item stores shows no item.
    R.Data->Edit();
    R.Data->FieldByName("SourceID")->SetAsString("99");
    EXPECT_EQ(Sources.currentIndex(), -1);
    R.Data->Cancel();
}

TEST(DataAwareControls, DateAndTimePickersOverTextFields) {
    TReservations R;
    TDBDatePicker Arrival;
    Arrival.SetDataSource(R.Source);
    Arrival.SetDataField("ArrivalDate");
    TDBTimePicker Time;
    Time.SetDataSource(R.Source);
    Time.SetDataField("Time");
    EXPECT_EQ(Arrival.text(), "01/03/2024");
    EXPECT_EQ(Time.text(), "14:30");
    R.Data->Last();
    EXPECT_EQ(Arrival.text(), "09/03/2024");
    EXPECT_EQ(Time.text(), "00:00");  // empty text
    int Changes = 0;
    Arrival.OnDateChange = [&] { ++Changes; };
    Arrival.setDate(QDate(2024, 3, 11));  // as the user choosing a day
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(R.Data->State(), TDataSetState::dsEdit);
    Time.setTime(QTime(18, 45));
    R.Data->Post();
    EXPECT_EQ(R.Value(3, "ArrivalDate"), "11/03/2024");
    EXPECT_EQ(R.Value(3, "Time"), "18:45");
}

TEST(DataAwareControls, DatePickerOverADateTimeField) {
    TComponent Owner(nullptr);
    auto* Data = new TVectorDataSet(&Owner, {{"Day", ftDateTime, 0}});
    auto* Source = new TDataSource(&Owner);
    Source->SetDataSet(Data);
    Data->Open();
    Data->Append();
    Data->FieldByName("Day")->SetAsDateTime(EncodeDate(2016, 2, 29));
    Data->Post();
    Data->Append();
    Data->Post();  // a null day
    TDBDatePicker Picker;
    Picker.SetDataSource(Source);
    Picker.SetDataField("Day");
    Data->First();
    EXPECT_EQ(Picker.text(), "29/02/2016");
    Data->Next();
    EXPECT_TRUE(Picker.IsEmpty());
    Picker.setDate(QDate(2017, 1, 2));
    Data->Post();
    EXPECT_EQ(Data->FieldByName("Day")->AsDateTime(), EncodeDate(2017, 1, 2));
}

TEST(DataAwareControls, ADayPickedInTheDropDownCalendarIsWrittenAndPosted) {
    TReservations R;
    TDBDatePicker Arrival;
    Arrival.resize(140, 24);
    Arrival.SetDataSource(R.Source);
    Arrival.SetDataField("ArrivalDate");
    std::vector<std::string> Seen;
    Arrival.OnDaySelect = [&](TDateTime) {
        Seen.push_back(R.Data->FieldByName("ArrivalDate")->AsString());
    };
    ShowAndWait(Arrival);
    QTest::mouseClick(&Arrival, Qt::LeftButton, {}, Arrival.DropDownButtonRect().center());
    ASSERT_TRUE(Arrival.DroppedDown());
    ASSERT_TRUE(ClickCalendarDay(*Arrival.calendarWidget(), QDate(2024, 3, 12)));
    EXPECT_EQ(Arrival.text(), "12/03/2024");
    EXPECT_EQ(R.Data->State(), TDataSetState::dsEdit);
    // The field holds the day before the window's handler of the choice runs.
    EXPECT_EQ(Seen, (std::vector<std::string>{"12/03/2024"}));
    R.Data->Post();
    EXPECT_EQ(R.Value(1, "ArrivalDate"), "12/03/2024");

    // Over a dataset that cannot be edited a click drops nothing down.
    R.Data->ReadOnly = true;
    R.Data->Close();
    R.Data->Open();
    QTest::mouseClick(&Arrival, Qt::LeftButton, {}, Arrival.DropDownButtonRect().center());
    EXPECT_FALSE(Arrival.DroppedDown());
    EXPECT_EQ(Arrival.text(), "12/03/2024");
}

TEST(DataAwareControls, GridFollowsTheRecordAndMovesItOnAClick) {
    TReservations R;
    TDBGrid Grid;
    Grid.resize(600, 300);
    Grid.SetColumns({{"", "", 20},
                     {"LastName", "Guest", 120},
                     {"CheckedIn", "In", 40, true},
                     {"Rate", "Rate", 80, false, 2},
                     {"Notes", "Notes", 100, false, -1, false}});
    Grid.SetDataSource(R.Source);
    ShowAndWait(Grid);
    ASSERT_EQ(Grid.RowCount(), 4);
    EXPECT_EQ(Grid.Cell(1, 0), "Guest");
    EXPECT_EQ(Grid.Cell(1, 2), "Jones");
    EXPECT_EQ(Grid.Cell(3, 1), "85,50");
    EXPECT_TRUE(Grid.HasCheckBox(2, 1));
    EXPECT_TRUE(Grid.IsChecked(2, 1));
    EXPECT_FALSE(Grid.IsChecked(2, 2));
    EXPECT_TRUE(Grid.IsHiddenColumn(4));
    EXPECT_EQ(Grid.Row(), 1);

    R.Data->Next();
    EXPECT_EQ(Grid.Row(), 2);
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(1, 3).center());
    EXPECT_EQ(R.Data->RecNo(), 3);
    EXPECT_EQ(R.Data->FieldByName("LastName")->AsString(), "Brown");

    // A code change of the current record shows at once.
    R.Data->Edit();
    R.Data->FieldByName("LastName")->SetAsString("Browning");
    EXPECT_EQ(Grid.Cell(1, 3), "Browning");
    R.Data->Post();
    EXPECT_EQ(Grid.Cell(1, 3), "Browning");
    GrabAndSave(Grid, "db_grid");
}

TEST(DataAwareControls, ATranslatedHeaderStaysWhenTheRowsAreReadAgain) {
    TReservations R;
    TDBGrid Grid;
    Grid.SetColumns({{"LastName", "Guest", 120}, {"Rate", "Rate", 80, false, 2}});
    Grid.SetDataSource(R.Source);
    ASSERT_TRUE(Grid.SetTranslatedText("Cells[0,0]", QString::fromUtf8("Πελάτης")));
    EXPECT_EQ(Grid.Cell(0, 0), QString::fromUtf8("Πελάτης"));
    Grid.Reload();
    R.Data->Close();
    R.Data->Open();
    EXPECT_EQ(Grid.Cell(0, 0), QString::fromUtf8("Πελάτης"));
    EXPECT_EQ(Grid.Columns()[0].Title, QString::fromUtf8("Πελάτης"));
    EXPECT_EQ(Grid.Cell(1, 0), "Rate");
    // A body cell is the record's, whatever a translation says.
    Grid.SetTranslatedText("Cells[0,1]", "Other");
    Grid.Reload();
    EXPECT_EQ(Grid.Cell(0, 1), "Smith");
}

TEST(DataAwareControls, GridCheckBoxColumnPostsTrueOrFalse) {
    TReservations R;
    TDBGrid Grid;
    Grid.resize(400, 200);
    Grid.SetColumns({{"LastName", "Guest", 120}, {"CheckedIn", "In", 40, true}});
    Grid.SetDataSource(R.Source);
    ShowAndWait(Grid);
    std::vector<QPoint> Toggled;
    Grid.OnCheckBoxClick = [&](int Col, int Row, bool) { Toggled.push_back({Col, Row}); };
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(1, 2).center());
    EXPECT_EQ(R.Data->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(R.Value(2, "CheckedIn"), "True");
    ASSERT_EQ(Toggled.size(), 1u);
    EXPECT_EQ(Toggled[0], QPoint(1, 2));
    EXPECT_TRUE(Grid.IsChecked(1, 2));
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(1, 1).center());
    EXPECT_EQ(R.Value(1, "CheckedIn"), "False");
}

TEST(DataAwareControls, GridHeaderClickSortsUnlessVetoedAndRowsKeepTheirRecords) {
    TReservations R;
    TDBGrid Grid;
    Grid.resize(400, 200);
    Grid.SetColumns({{"LastName", "Guest", 120}, {"Rate", "Rate", 80}});
    Grid.SetSortKind(1, TGridSortKind::Number);
    Grid.SetDataSource(R.Source);
    ShowAndWait(Grid);
    bool Allow = false;
    Grid.OnCanSort = [&](int, bool& A) { A = Allow; };
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(0, 0).center());
    EXPECT_EQ(Grid.Cell(0, 1), "Smith");
    Allow = true;
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(0, 0).center());
    EXPECT_EQ(Grid.Cell(0, 1), "Brown");
    EXPECT_EQ(Grid.Cell(0, 3), "Smith");
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(0, 1).center());
    EXPECT_EQ(R.Data->FieldByName("LastName")->AsString(), "Brown");
    EXPECT_EQ(Grid.RowOfCurrentRecord(), 1);
}

// A table of 100,000 guests opens and scrolls at the cost of the rows shown, whether the
// dataset jumps to a record number or only steps forward; a second grid over the same source
// reads its own rows without making the first read again.
TEST(DataAwareControls, GridOverAHundredThousandRecordsReadsOnlyWhatItShows) {
    for (bool RandomAccess : {true, false}) {
        SCOPED_TRACE(RandomAccess ? "record numbers" : "forward only");
        TComponent Owner(nullptr);
        auto* Data = new TGeneratedDataSet(&Owner, 100000, RandomAccess);
        auto* Source = new TDataSource(&Owner);
        Source->SetDataSet(Data);
        Data->Open();
        Data->ResetReads();
        TDBGrid Grid;
        Grid.resize(600, 400);
        Grid.SetColumns({{"ID", "ID", 60},
                         {"Name", "Guest", 160},
                         {"Rate", "Rate", 90, false, 2},
                         {"CheckedIn", "In", 40, true}});
        Grid.SetDataSource(Source);
        ShowAndWait(Grid);
        GrabAndSave(Grid, "db_grid_100000");
        const int Screen = Grid.VisibleRowCount() + 1;
        EXPECT_LE(Data->Reads(), 3 * Screen + 20);
        EXPECT_EQ(Grid.Cell(1, 1), "Guest 000000");
        EXPECT_EQ(Grid.Cell(2, 2), "1,50");
        EXPECT_EQ(Grid.RowCount() > 100000, RandomAccess);
        EXPECT_EQ(Grid.RowOfCurrentRecord(), 1);

        // One screen down, by the key; the dataset follows the row.
        Grid.setFocus();
        QTest::keyClick(&Grid, Qt::Key_PageDown);
        GrabAndSave(Grid, "db_grid_100000_page_down");
        EXPECT_LE(Data->Reads(), 6 * Screen + 40);
        EXPECT_EQ(Grid.Row(), 1 + Screen - 1);
        EXPECT_EQ(Grid.TopRow(), Grid.Row());
        EXPECT_EQ(Data->FieldByName("ID")->AsInteger(), Grid.Row());
        EXPECT_EQ(Grid.Cell(1, Grid.Row()), Q(TGeneratedDataSet::NameOf(Grid.Row() - 1)));

        // A second grid on the same source: both stay within a few screens.
        TDBGrid Other;
        Other.resize(600, 400);
        Other.SetColumns({{"Name", "Guest", 160}});
        Other.SetDataSource(Source);
        ShowAndWait(Other);
        QTest::qWait(20);
        EXPECT_LE(Data->Reads(), 12 * Screen + 80);

        if (RandomAccess) {
            // Far away by record number: read around it only.
            Data->ResetReads();
            Data->SetRecNo(90000);
            GrabAndSave(Grid, "db_grid_100000_far");
            EXPECT_EQ(Grid.RowOfCurrentRecord(), 90000);
            EXPECT_EQ(Grid.Cell(1, 90000), "Guest 089999");
            EXPECT_LE(Data->Reads(), 6 * Screen + 40);
        }
    }
}

// Rows read far down a long table are blanked when the rows are read again, so that the
// grid shows none of them before they are read anew, and the rows in view are filled again.
TEST(DataAwareControls, RowsShownFarDownAreBlankedWhenTheGridReadsItsRowsAgain) {
    TComponent Owner(nullptr);
    auto* Data = new TGeneratedDataSet(&Owner, 100000, true);
    auto* Source = new TDataSource(&Owner);
    Source->SetDataSet(Data);
    Data->Open();
    TDBGrid Grid;
    Grid.resize(600, 400);
    Grid.SetColumns({{"ID", "ID", 60}, {"Name", "Guest", 160}, {"CheckedIn", "In", 40, true}});
    Grid.SetDataSource(Source);
    ShowAndWait(Grid);
    const std::vector<int> FarRows = {60000, 90000};
    // The grid reads the rows it paints.
    const auto Shown = [&Grid] { (void)Grid.grab(); };
    for (int Far : FarRows) {
        Data->SetRecNo(Far);
        Shown();
        ASSERT_EQ(Grid.Cell(1, Far), Q(TGeneratedDataSet::NameOf(Far - 1)));
        ASSERT_TRUE(Grid.HasCheckBox(2, Far));
    }
    Data->SetRecNo(1);
    Grid.Reload();
    Shown();
    for (int Far : FarRows) {
        SCOPED_TRACE(Far);
        EXPECT_EQ(Grid.Cell(1, Far), QString());
        EXPECT_FALSE(Grid.HasCheckBox(2, Far));
    }
    EXPECT_EQ(Grid.Cell(1, 1), "Guest 000000");
    EXPECT_TRUE(Grid.HasCheckBox(2, 1));
    // Read again where they are shown once more.
    Data->SetRecNo(FarRows.back());
    Shown();
    EXPECT_EQ(Grid.Cell(1, FarRows.back()), Q(TGeneratedDataSet::NameOf(FarRows.back() - 1)));
}

namespace {

// The keys of a user reach the widget with the focus at the moment each is pressed.
void Type(const QString& Text) {
    for (QChar Key : Text) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Key.toLatin1());
    }
}

void Press(Qt::Key Key, Qt::KeyboardModifiers Modifiers = {}) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Key, Modifiers);
}

// The invoice lines of a stay in a grid like the reservation dialog's: a narrow first column,
// a date, a description the dataset requires, a quantity, a discount, a total the user may not
// change and a payment check box.
struct TInvoiceGrid {
    TComponent Owner{nullptr};
    TVectorDataSet* Data;
    TDataSource* Source;
    TDBGrid Grid;
    enum { Marker, Date, Description, Qty, Discount, Total, Payment };

    TInvoiceGrid() {
        Data = new TVectorDataSet(&Owner, {{"Date", ftDate, 0},
                                           {"Description", ftString, 60, true},
                                           {"Qty", ftInteger, 0},
                                           {"Discount", ftFloat, 0},
                                           {"Total", ftFloat, 0},
                                           {"IsPayment", ftString, 5}});
        Source = new TDataSource(&Owner);
        Source->SetDataSet(Data);
        Data->Open();
        Add(1, "Room 12", 3, 0, 330, "False");
        Add(3, "Payment", 1, 0, -100, "True");
        Data->First();
        TDBGridColumn Locked{"Total", "Total Price", 80, false, 2};
        Locked.ReadOnly = true;
        Grid.SetColumns({{"", "", 16},
                         {"Date", "Date", 90},
                         {"Description", "Description", 150},
                         {"Qty", "Qty", 50},
                         {"Discount", "Discount", 70, false, 2},
                         Locked,
                         {"IsPayment", "Payment", 60, true}});
        Grid.SetDataSource(Source);
        Grid.SetEditable(true);
        Grid.resize(620, 220);
        ShowAndWait(Grid);
        QApplication::setActiveWindow(&Grid);
        Grid.setFocus();
        QCoreApplication::processEvents();
    }
    void Add(int Day, const char* Text, int Count, double Off, double Sum, const char* Paid) {
        Data->Append();
        Data->FieldByName("Date")->SetAsDateTime(EncodeDate(2024, 3, static_cast<uint16_t>(Day)));
        Data->FieldByName("Description")->SetAsString(Text);
        Data->FieldByName("Qty")->SetAsInteger(Count);
        Data->FieldByName("Discount")->SetAsFloat(Off);
        Data->FieldByName("Total")->SetAsFloat(Sum);
        Data->FieldByName("IsPayment")->SetAsString(Paid);
        Data->Post();
    }
    void Click(int Col, int Row) {
        QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(Col, Row).center());
    }
    TField* Field(int Record, const std::string& Name) {
        Data->SetRecNo(Record);
        return Data->FieldByName(Name);
    }
};

// The errors that reach the application's handler while it lives.
struct TReportedErrors {
    std::vector<std::string> Messages;
    TReportedErrors() {
        TQuorvaneApplication::Instance()->SetExceptionHandler(
            [this](const std::exception& Error) { Messages.push_back(Error.what()); });
    }
    ~TReportedErrors() { TQuorvaneApplication::Instance()->SetExceptionHandler(nullptr); }
};

}  // namespace

TEST(DataAwareControls, GridCellsAreEditedThroughTheDatasetAndEnterPostsThem) {
    TInvoiceGrid I;
    int Changes = 0;
    I.Grid.OnCellChanged = [&](int, int) { ++Changes; };  // where the dialog sums the lines

    I.Click(TInvoiceGrid::Discount, 1);
    Type("12,5");
    EXPECT_EQ(I.Data->State(), TDataSetState::dsBrowse);  // nothing written while typing
    GrabAndSave(I.Grid, "db_grid_editing");
    Press(Qt::Key_Return);
    EXPECT_EQ(I.Data->State(), TDataSetState::dsBrowse);
    EXPECT_DOUBLE_EQ(I.Field(1, "Discount")->AsFloat(), 12.5);
    EXPECT_EQ(I.Grid.Cell(TInvoiceGrid::Discount, 1), "12,50");

    I.Click(TInvoiceGrid::Date, 2);
    Type("5/3/2024");
    Press(Qt::Key_Return);
    EXPECT_EQ(I.Field(2, "Date")->AsDateTime(), EncodeDate(2024, 3, 5));
    EXPECT_EQ(I.Grid.Cell(TInvoiceGrid::Date, 2), "05/03/2024");

    // F2 keeps the text; Up stores it and moves on.
    I.Click(TInvoiceGrid::Qty, 2);
    Press(Qt::Key_F2);
    Type("2");
    Press(Qt::Key_Up);
    EXPECT_EQ(I.Grid.Row(), 1);
    EXPECT_EQ(I.Data->FieldByName("Description")->AsString(), "Room 12");  // the row picked
    EXPECT_EQ(I.Field(2, "Qty")->AsInteger(), 12);

    // Esc drops the typing and leaves the record as it was.
    I.Click(TInvoiceGrid::Description, 2);
    Type("Minibar");
    Press(Qt::Key_Escape);
    EXPECT_EQ(I.Data->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(I.Field(2, "Description")->AsString(), "Payment");
    EXPECT_EQ(I.Grid.Cell(TInvoiceGrid::Description, 2), "Payment");
    EXPECT_EQ(Changes, 3);

    // The read-only column, the check-box column and the unbound one take no typing; nor
    // does a grid whose source does not edit on a change.
    for (int Col :
         {int(TInvoiceGrid::Total), int(TInvoiceGrid::Payment), int(TInvoiceGrid::Marker)}) {
        I.Click(Col, 1);
        Type("7");
        Press(Qt::Key_F2);
        EXPECT_FALSE(I.Grid.EditorMode()) << Col;
    }
    I.Source->SetAutoEdit(false);
    I.Click(TInvoiceGrid::Qty, 1);
    Type("7");
    EXPECT_FALSE(I.Grid.EditorMode());
    EXPECT_EQ(I.Field(1, "Qty")->AsInteger(), 3);
    EXPECT_DOUBLE_EQ(I.Field(1, "Total")->AsFloat(), 330);
}

TEST(DataAwareControls, GridAddsARecordByDownOnTheLastRowAndPostsItWhenTheRowIsDone) {
    TInvoiceGrid I;
    I.Click(TInvoiceGrid::Description, 2);
    Press(Qt::Key_Down);  // new rows not allowed
    EXPECT_EQ(I.Data->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(I.Grid.RowCount(), 3);

    I.Grid.SetAllowNewRows(true);
    Press(Qt::Key_Down);
    EXPECT_EQ(I.Data->State(), TDataSetState::dsInsert);
    ASSERT_EQ(I.Grid.RowCount(), 4);
    EXPECT_EQ(QPoint(I.Grid.Col(), I.Grid.Row()), QPoint(TInvoiceGrid::Description, 3));
    Type("Parking");
    I.Click(TInvoiceGrid::Qty, 3);  // within the new row: written, not posted yet
    EXPECT_EQ(I.Data->State(), TDataSetState::dsInsert);
    EXPECT_EQ(I.Grid.Cell(TInvoiceGrid::Description, 3), "Parking");
    Type("2");
    GrabAndSave(I.Grid, "db_grid_new_record");
    Press(Qt::Key_Return);
    EXPECT_EQ(I.Data->State(), TDataSetState::dsBrowse);
    ASSERT_EQ(I.Data->RecordCount(), 3);
    EXPECT_EQ(I.Field(3, "Description")->AsString(), "Parking");
    EXPECT_EQ(I.Field(3, "Qty")->AsInteger(), 2);
    EXPECT_EQ(I.Grid.Cell(TInvoiceGrid::Description, 3), "Parking");

    // A new row left untouched, by a key or by Esc, is dropped.
    I.Click(TInvoiceGrid::Qty, 3);
    Press(Qt::Key_Down);
    EXPECT_EQ(I.Data->State(), TDataSetState::dsInsert);
    EXPECT_EQ(I.Grid.RowCount(), 5);
    Press(Qt::Key_Up);
    EXPECT_EQ(I.Data->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(I.Grid.RowCount(), 4);
    Press(Qt::Key_Down);
    Press(Qt::Key_Escape);
    EXPECT_EQ(I.Data->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(I.Grid.RowCount(), 4);
    EXPECT_EQ(I.Data->RecordCount(), 3);

    // A new row filled and then left by a click on another row is posted.
    Press(Qt::Key_Down);
    Press(Qt::Key_Left);
    Type("Laundry");
    I.Click(TInvoiceGrid::Description, 1);
    EXPECT_EQ(I.Data->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(I.Data->RecordCount(), 4);
    EXPECT_EQ(I.Field(4, "Description")->AsString(), "Laundry");
}

TEST(DataAwareControls, GridReportsWhatTheDatasetRefusesAndKeepsTheRecordWaiting) {
    TInvoiceGrid I;
    TReportedErrors Errors;
    // A value the field cannot take: reported, and the editor keeps it for correcting.
    I.Click(TInvoiceGrid::Qty, 1);
    Type("1,5");
    Press(Qt::Key_Return);
    ASSERT_EQ(Errors.Messages.size(), 1u);
    EXPECT_EQ(Errors.Messages[0], "'1,5' is not a valid integer value");
    EXPECT_TRUE(I.Grid.EditorMode());
    EXPECT_EQ(I.Grid.InplaceEditor()->text(), "1,5");
    Press(Qt::Key_Escape);
    EXPECT_FALSE(I.Grid.EditorMode());
    EXPECT_EQ(I.Data->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(I.Field(1, "Qty")->AsInteger(), 3);

    // A new record without its required description: the post is refused, the record waits
    // with what was typed, and the user cannot leave its row until it is complete.
    I.Grid.SetAllowNewRows(true);
    I.Click(TInvoiceGrid::Qty, 2);
    Press(Qt::Key_Down);
    Type("4");
    Press(Qt::Key_Return);
    ASSERT_EQ(Errors.Messages.size(), 2u);
    EXPECT_EQ(Errors.Messages[1], "Field 'Description' must have a value");
    EXPECT_EQ(I.Data->State(), TDataSetState::dsInsert);
    EXPECT_FALSE(I.Grid.EditorMode());
    EXPECT_EQ(I.Grid.Cell(TInvoiceGrid::Qty, 3), "4");
    Press(Qt::Key_Up);
    EXPECT_EQ(Errors.Messages.size(), 3u);
    EXPECT_EQ(I.Grid.Row(), 3);
    Press(Qt::Key_Left);
    Type("Laundry");
    Press(Qt::Key_Return);
    EXPECT_EQ(Errors.Messages.size(), 3u);
    EXPECT_EQ(I.Data->State(), TDataSetState::dsBrowse);
    ASSERT_EQ(I.Data->RecordCount(), 3);
    EXPECT_EQ(I.Field(3, "Qty")->AsInteger(), 4);

    // An existing record the dataset's own check refuses: the record waits in edit mode
    // showing the change, and Esc puts it back.
    I.Data->BeforePost = [](TDataSet* Data) {
        if (Data->FieldByName("Qty")->AsInteger() <= 0) throw Exception("Qty must be positive");
    };
    I.Click(TInvoiceGrid::Qty, 1);
    Type("0");
    Press(Qt::Key_Return);
    ASSERT_EQ(Errors.Messages.size(), 4u);
    EXPECT_EQ(Errors.Messages[3], "Qty must be positive");
    EXPECT_EQ(I.Data->State(), TDataSetState::dsEdit);
    EXPECT_EQ(I.Grid.Cell(TInvoiceGrid::Qty, 1), "0");
    Press(Qt::Key_Escape);
    EXPECT_EQ(I.Data->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(I.Grid.Cell(TInvoiceGrid::Qty, 1), "3");
    EXPECT_EQ(I.Field(1, "Qty")->AsInteger(), 3);
}

// The booking sources list: "Insert" appends a record and the user types its name in the
// grid; a list still empty takes its first name typed into its one blank row.
TEST(DataAwareControls, ARecordTheProgramAppendsShowsAsANewRowForTheUserToFill) {
    for (bool Empty : {false, true}) {
        SCOPED_TRACE(Empty ? "empty list" : "two sources");
        TComponent Owner(nullptr);
        auto* Data = new TVectorDataSet(&Owner, {{"Source", ftString, 40}});
        if (!Empty) {
            Data->AddRow({"Booking"});
            Data->AddRow({"Phone"});
        }
        auto* Source = new TDataSource(&Owner);
        Source->SetDataSet(Data);
        Data->Open();
        TDBGrid Grid;
        Grid.SetColumns({{"Source", "Source", 200}});
        Grid.SetDataSource(Source);
        Grid.SetEditable(true);
        Grid.resize(300, 200);
        ShowAndWait(Grid);
        QApplication::setActiveWindow(&Grid);
        Grid.setFocus();
        const int Rows = Empty ? 0 : 2;
        if (Empty) {
            Type("Agency");  // new rows not allowed: the blank row is no record
            EXPECT_FALSE(Grid.EditorMode());
            Grid.SetAllowNewRows(true);
        } else {
            Data->Append();
            EXPECT_EQ(Grid.RowCount(), 1 + Rows + 1);
            EXPECT_EQ(Grid.Row(), 1 + Rows);
            EXPECT_EQ(Grid.Cell(0, 1 + Rows), "");
        }
        Type("Agency");
        Press(Qt::Key_Return);
        EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
        ASSERT_EQ(Data->RecordCount(), Rows + 1);
        Data->Last();
        EXPECT_EQ(Data->FieldByName("Source")->AsString(), "Agency");
        EXPECT_EQ(Grid.RowCount(), 1 + Rows + 1);
        EXPECT_EQ(Grid.Cell(0, 1 + Rows), "Agency");
        EXPECT_EQ(Grid.Row(), 1 + Rows);
    }
}

// The customers list sorts in its query: the grid shows the order the program sets, keeps the
// dataset's order when the query is opened again, and reads the state back.
TEST(DataAwareControls, GridSortStateSetByTheProgramOrdersNoRows) {
    TReservations R;
    TDBGrid Grid;
    Grid.resize(400, 200);
    Grid.SetColumns({{"LastName", "Guest", 120}, {"Rate", "Rate", 80}});
    Grid.SetShowSortIndicator(true);
    Grid.SetDataSource(R.Source);
    ShowAndWait(Grid);
    Grid.OnCanSort = [&](int Col, bool& DoSort) {
        DoSort = false;
        Grid.SetSortState(Col, !Grid.SortAscending());
        R.Data->Close();
        R.Data->Open();
    };
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(0, 0).center());
    EXPECT_EQ(Grid.SortColumn(), 0);
    EXPECT_FALSE(Grid.SortAscending());
    EXPECT_EQ(Grid.Cell(0, 1), "Smith");  // the dataset's order
    EXPECT_EQ(Grid.Cell(0, 3), "Brown");
    GrabAndSave(Grid, "db_grid_sort_indicator");

    // Sorted by the grid itself, the order outlives the reopening.
    Grid.OnCanSort = nullptr;
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(0, 0).center());
    EXPECT_TRUE(Grid.SortAscending());
    R.Data->Close();
    R.Data->Open();
    EXPECT_EQ(Grid.Cell(0, 1), "Brown");
    EXPECT_EQ(Grid.Cell(0, 3), "Smith");
}

TEST(DataAwareControls, APictureOfAGridOverADatasetHoldsEveryRecord) {
    TComponent Owner(nullptr);
    auto* Data = new TGeneratedDataSet(&Owner, 150, false);  // read forward only
    auto* Source = new TDataSource(&Owner);
    Source->SetDataSet(Data);
    Data->Open();
    TDBGrid Grid;
    Grid.SetColumns({{"Name", "Guest", 120}, {"Rate", "Rate", 70, false, 2}});
    Grid.SetDataSource(Source);
    Grid.resize(300, 200);
    ShowAndWait(Grid);
    ASSERT_LT(Grid.RowCount(), 151);  // only what came into view is read yet
    const QImage Picture = Grid.PictureOfWholeGrid();
    Picture.save(QString::fromStdString(TestArtefactFolder()) + "/db_grid_whole_picture.png");
    EXPECT_EQ(Grid.RowCount(), 151);
    EXPECT_EQ(Grid.Cell(0, 150), Q(TGeneratedDataSet::NameOf(149)));
    EXPECT_EQ(Picture.height(), 151 * Grid.DefaultRowHeight() + 1);
    const QRect Last =
        Grid.CellRect(0, 150).translated(0, -Grid.CellRect(0, 1).top() + Grid.RowHeight(0) + 1);
    int Text = 0;
    for (int Y = Last.top(); Y < Last.bottom(); ++Y)
        for (int X = 1; X < 100; ++X) Text += Picture.pixelColor(X, Y).lightness() < 100;
    EXPECT_GT(Text, 20);
}
