// Editing in the string grid's cells, driven by keys and the mouse as a user would: the keys
// go to whichever widget has the focus, as they do on a screen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "gui_test_support.h"
#include "platform/ui/grid.h"

namespace {

// The keys of a user reach the widget with the focus.
QWidget* Focused() { return QApplication::focusWidget(); }

// Each key goes where the focus is when it is pressed: the first key typed into a grid
// opens its editor, which takes the focus and the keys after it.
void Type(const QString& Text) {
    for (QChar Key : Text) {
        ASSERT_NE(Focused(), nullptr);
        QTest::keyClick(Focused(), Key.toLatin1());
    }
}

void Press(Qt::Key Key, Qt::KeyboardModifiers Modifiers = {}) {
    ASSERT_NE(Focused(), nullptr);
    QTest::keyClick(Focused(), Key, Modifiers);
}

// A window holding a grid like the group page's: a header row, guest columns the user may not
// change, then adults, children and rate as numbers, an arrival date and requirements; and a
// line edit beside it to take the focus away.
struct TGroupPage {
    QWidget Window;
    TStringGrid* Grid;
    QLineEdit* Other;
    enum { Code, Name, Room, Adults, Children, Rate, Arrival, Requirements, Count };

    TGroupPage() {
        auto* Layout = new QVBoxLayout(&Window);
        Grid = new TStringGrid(&Window);
        Other = new QLineEdit(&Window);
        Layout->addWidget(Grid);
        Layout->addWidget(Other);
        Window.resize(760, 300);
        Grid->SetColCount(Count);
        Grid->SetRowCount(3);
        Grid->SetFixedCols(0);
        Grid->SetFixedRows(1);
        Grid->SetDefaultColWidth(90);
        const char* Titles[] = {"Guest Code", "Name", "Room",    "Adults",
                                "Children",   "Rate", "Arrival", "Requirements"};
        for (int Col = 0; Col < Count; ++Col) Grid->SetCell(Col, 0, Titles[Col]);
        const char* Smith[] = {"G1", "Smith", "12", "2", "0", "85,50", "01/03/2024", ""};
        const char* Jones[] = {"G2", "Jones", "14", "1", "1", "60", "01/03/2024", "cot"};
        for (int Col = 0; Col < Count; ++Col) {
            Grid->SetCell(Col, 1, Smith[Col]);
            Grid->SetCell(Col, 2, Jones[Col]);
        }
        for (int Col : {Code, Name, Room}) Grid->SetColumnReadOnly(Col, true);
        for (int Col : {Adults, Children, Rate})
            Grid->SetColumnEditor(Col, TGridEditorKind::Number);
        Grid->SetColumnEditor(Arrival, TGridEditorKind::Date);
        Grid->SetEditable(true);
        ShowAndWait(Window);
        QApplication::setActiveWindow(&Window);
        Grid->setFocus();
        QCoreApplication::processEvents();
    }
    QWidget* Viewport() { return Grid->viewport(); }
    QPoint Center(int Col, int Row) { return Grid->CellRect(Col, Row).center(); }
    void Click(int Col, int Row) {
        QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Center(Col, Row));
    }
};

}  // namespace

TEST(GridEditing, TypingIntoACellAndEnterStoresWhatTheColumnsEditorReads) {
    struct TCase {
        int Col;
        const char* Keys;
        const char* Stored;  // nullptr: refused, the editor stays open with the text typed
        const char* Shown;   // what the editor holds when refused
    };
    const TCase Cases[] = {
        {TGroupPage::Rate, "92,5", "92,5", nullptr},
        {TGroupPage::Rate, "1,2,3", "1,23", nullptr},  // a second decimal comma is not taken
        {TGroupPage::Adults, "3a", "3", nullptr},      // nor a letter in a number
        {TGroupPage::Rate, "-", nullptr, "-"},         // a sign alone is no number
        {TGroupPage::Arrival, "2/3/2024", "02/03/2024", nullptr},
        {TGroupPage::Arrival, "31/02/2024", nullptr, "31/02/2024"},
        {TGroupPage::Arrival, "2-/4x/2024", "02/04/2024", nullptr},  // only date characters
        {TGroupPage::Requirements, "late arrival, cot", "late arrival, cot", nullptr},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Keys);
        TGroupPage Page;
        std::vector<QPoint> Changed;
        Page.Grid->OnCellChanged = [&](int Col, int Row) { Changed.push_back({Col, Row}); };
        Page.Click(Case.Col, 1);
        const QString Before = Page.Grid->Cell(Case.Col, 1);
        Type(Case.Keys);
        ASSERT_TRUE(Page.Grid->EditorMode());
        EXPECT_EQ(Focused(), Page.Grid->InplaceEditor());
        EXPECT_EQ(Page.Grid->Cell(Case.Col, 1), Before);  // nothing stored while typing
        Press(Qt::Key_Return);
        if (Case.Stored) {
            EXPECT_FALSE(Page.Grid->EditorMode());
            EXPECT_EQ(Page.Grid->Cell(Case.Col, 1), Case.Stored);
            EXPECT_EQ(Changed, std::vector<QPoint>({{Case.Col, 1}}));
            EXPECT_EQ(Focused(), Page.Grid);
        } else {
            EXPECT_TRUE(Page.Grid->EditorMode());
            EXPECT_EQ(Page.Grid->InplaceEditor()->text(), Case.Shown);
            EXPECT_EQ(Page.Grid->Cell(Case.Col, 1), Before);
            EXPECT_TRUE(Changed.empty());
        }
        EXPECT_EQ(QPoint(Page.Grid->Col(), Page.Grid->Row()), QPoint(Case.Col, 1));
    }
}

TEST(GridEditing, EscRestoresAndF2OrADoubleClickEditTheTextThere) {
    TGroupPage Page;
    int Changes = 0;
    Page.Grid->OnCellChanged = [&](int, int) { ++Changes; };
    Page.Click(TGroupPage::Requirements, 2);
    Type("extra bed");
    GrabAndSave(Page.Window, "grid_editing_typing");
    Press(Qt::Key_Escape);
    EXPECT_FALSE(Page.Grid->EditorMode());
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Requirements, 2), "cot");
    EXPECT_EQ(Changes, 0);

    Press(Qt::Key_F2);
    ASSERT_TRUE(Page.Grid->EditorMode());
    EXPECT_EQ(Page.Grid->InplaceEditor()->text(), "cot");
    EXPECT_EQ(Page.Grid->InplaceEditor()->geometry(),
              Page.Grid->CellRect(TGroupPage::Requirements, 2).adjusted(0, 0, -1, -1));
    Type(" and crib");
    Press(Qt::Key_Return);
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Requirements, 2), "cot and crib");

    // Enter on an unchanged text stores nothing.
    Press(Qt::Key_F2);
    Press(Qt::Key_Return);
    EXPECT_EQ(Changes, 1);

    QTest::mouseDClick(Page.Viewport(), Qt::LeftButton, {}, Page.Center(TGroupPage::Rate, 1));
    ASSERT_TRUE(Page.Grid->EditorMode());
    EXPECT_EQ(Page.Grid->InplaceEditor()->text(), "85,50");
    Press(Qt::Key_Backspace);
    Press(Qt::Key_Backspace);
    Press(Qt::Key_Backspace);
    Type("75");
    Press(Qt::Key_Escape);
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Rate, 1), "85,50");
    EXPECT_EQ(Changes, 1);
}

TEST(GridEditing, LeavingTheCellStoresTheText) {
    TGroupPage Page;
    // By a key to another row: stored, and the current cell moves.
    Page.Click(TGroupPage::Adults, 1);
    Type("4");
    Press(Qt::Key_Down);
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Adults, 1), "4");
    EXPECT_EQ(Page.Grid->Row(), 2);
    EXPECT_FALSE(Page.Grid->EditorMode());

    // By a click on another cell.
    Type("3");
    Page.Click(TGroupPage::Requirements, 1);
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Adults, 2), "3");
    EXPECT_EQ(QPoint(Page.Grid->Col(), Page.Grid->Row()), QPoint(TGroupPage::Requirements, 1));

    // By the focus going to another control of the window.
    Type("sea view");
    QTest::mouseClick(Page.Other, Qt::LeftButton);
    EXPECT_EQ(Focused(), Page.Other);
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Requirements, 1), "sea view");
    EXPECT_FALSE(Page.Grid->EditorMode());

    // A text that does not read stays in its editor, whichever way the user tries to leave.
    Page.Grid->setFocus();
    Page.Click(TGroupPage::Arrival, 2);
    Type("30/02/2024");
    Press(Qt::Key_Up);
    Page.Click(TGroupPage::Rate, 1);
    EXPECT_TRUE(Page.Grid->EditorMode());
    EXPECT_EQ(QPoint(Page.Grid->Col(), Page.Grid->Row()), QPoint(TGroupPage::Arrival, 2));
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Arrival, 2), "01/03/2024");
    Press(Qt::Key_A, Qt::ControlModifier);
    Type("29/02/2024");
    Page.Click(TGroupPage::Rate, 1);
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Arrival, 2), "29/02/2024");
    EXPECT_EQ(QPoint(Page.Grid->Col(), Page.Grid->Row()), QPoint(TGroupPage::Rate, 1));
}

TEST(GridEditing, ReadOnlyColumnsFixedCellsAndCheckBoxesRefuseEditing) {
    TGroupPage Page;
    Page.Grid->SetCheckBox(TGroupPage::Children, 2, false);
    int Changes = 0;
    Page.Grid->OnCellChanged = [&](int, int) { ++Changes; };
    for (int Col : {int(TGroupPage::Code), int(TGroupPage::Name), int(TGroupPage::Room)}) {
        SCOPED_TRACE(Col);
        Page.Click(Col, 1);
        Type("X");
        Press(Qt::Key_F2);
        EXPECT_FALSE(Page.Grid->EditorMode());
        QTest::mouseDClick(Page.Viewport(), Qt::LeftButton, {}, Page.Center(Col, 2));
        EXPECT_FALSE(Page.Grid->EditorMode());
        EXPECT_FALSE(Page.Grid->ShowEditor());
    }
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Name, 1), "Smith");
    Page.Click(TGroupPage::Children, 2);
    Type("5");
    EXPECT_FALSE(Page.Grid->EditorMode());
    EXPECT_FALSE(Page.Grid->CanEditCell(TGroupPage::Rate, 0));  // the header
    // A grid that is not editable takes keys for moving only.
    Page.Grid->SetEditable(false);
    Page.Click(TGroupPage::Rate, 1);
    Type("5");
    Press(Qt::Key_F2);
    EXPECT_FALSE(Page.Grid->EditorMode());
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Rate, 1), "85,50");
    EXPECT_EQ(Changes, 0);
}

TEST(GridEditing, TheProgramMayRefuseOrChangeATextBeforeItIsStored) {
    TGroupPage Page;
    Page.Grid->OnValidateCell = [](int Col, int, QString& Text, bool& Accept) {
        if (Col == TGroupPage::Adults) Accept = Text.toInt() >= 1;
        if (Col == TGroupPage::Requirements) Text = Text.toUpper();
    };
    Page.Click(TGroupPage::Adults, 1);
    Type("0");
    Press(Qt::Key_Return);
    EXPECT_TRUE(Page.Grid->EditorMode());
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Adults, 1), "2");
    Press(Qt::Key_Backspace);
    Type("1");
    Press(Qt::Key_Return);
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Adults, 1), "1");
    Page.Click(TGroupPage::Requirements, 1);
    Type("cot");
    Press(Qt::Key_Return);
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Requirements, 1), "COT");
}

TEST(GridEditing, DownOnTheLastRowAddsARowWhereTheGridAllowsIt) {
    TGroupPage Page;
    Page.Click(TGroupPage::Rate, 2);
    Press(Qt::Key_Down);
    EXPECT_EQ(Page.Grid->RowCount(), 3);  // not allowed: nothing added
    EXPECT_EQ(Page.Grid->Row(), 2);

    Page.Grid->SetAllowNewRows(true);
    Press(Qt::Key_Down);
    ASSERT_EQ(Page.Grid->RowCount(), 4);
    EXPECT_EQ(QPoint(Page.Grid->Col(), Page.Grid->Row()), QPoint(TGroupPage::Rate, 3));
    Press(Qt::Key_Down);  // one untouched new row at a time
    EXPECT_EQ(Page.Grid->RowCount(), 4);
    Press(Qt::Key_Up);  // left untouched, it goes
    EXPECT_EQ(Page.Grid->RowCount(), 3);
    EXPECT_EQ(Page.Grid->Row(), 2);

    Press(Qt::Key_Down);
    Press(Qt::Key_Escape);  // so does Esc
    EXPECT_EQ(Page.Grid->RowCount(), 3);
    EXPECT_EQ(Page.Grid->Row(), 2);

    // Typing on the new row keeps it; Down from the editor on it stores and adds another.
    Press(Qt::Key_Down);
    Type("70");
    Press(Qt::Key_Down);
    ASSERT_EQ(Page.Grid->RowCount(), 5);
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Rate, 3), "70");
    EXPECT_EQ(Page.Grid->Row(), 4);
    Press(Qt::Key_Right);
    Type("1/4/2024");
    Press(Qt::Key_Return);
    Press(Qt::Key_Up);
    EXPECT_EQ(Page.Grid->RowCount(), 5);
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Arrival, 4), "01/04/2024");
    GrabAndSave(Page.Window, "grid_editing_new_rows");
}

TEST(GridEditing, TheEditorStaysOverItsCellWhenTheGridScrolls) {
    TGroupPage Page;
    Page.Grid->SetRowCount(60);
    Page.Click(TGroupPage::Requirements, 2);
    Type("quiet");
    const QRect Before = Page.Grid->InplaceEditor()->geometry();
    Page.Grid->SetTopRow(2);
    ASSERT_TRUE(Page.Grid->EditorMode());
    EXPECT_EQ(Page.Grid->InplaceEditor()->geometry(),
              Page.Grid->CellRect(TGroupPage::Requirements, 2).adjusted(0, 0, -1, -1));
    EXPECT_EQ(Page.Grid->InplaceEditor()->geometry().top(), Before.top() - Page.Grid->RowHeight(1));
    Page.Grid->SetTopRow(20);  // out of view it keeps the text typed
    EXPECT_FALSE(Page.Grid->viewport()->rect().intersects(Page.Grid->InplaceEditor()->geometry()));
    Press(Qt::Key_Return);
    EXPECT_EQ(Page.Grid->Cell(TGroupPage::Requirements, 2), "quiet");
}
