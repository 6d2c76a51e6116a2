// Data-aware controls over a dataset kept in memory: they follow the current record and
// write the user's changes back through edit and post.

#include "platform/ui/db_controls.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <functional>

#include "generated_dataset.h"
#include "gui_test_support.h"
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
