// Card number edits: the user types, pastes and deletes a whole number, the program reads it
// whole, and the edit never shows, copies or lets go of more than its last four characters.

#include "platform/ui/card_number_edit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <memory>

#include "gui_test_support.h"
#include "vector_dataset.h"

namespace {

// How many digits a text lets a reader see.
int DigitsShown(const QString& Text) {
    int Digits = 0;
    for (QChar Character : Text) Digits += Character.isDigit() ? 1 : 0;
    return Digits;
}

// Every text an edit showed, from its creation on.
struct TShownTexts {
    std::vector<QString> Texts;
    explicit TShownTexts(QLineEdit& Edit) {
        QObject::connect(&Edit, &QLineEdit::textChanged,
                         [this](const QString& Text) { Texts.push_back(Text); });
    }
    int MostDigitsShown() const {
        int Most = 0;
        for (const QString& Text : Texts) Most = std::max(Most, DigitsShown(Text));
        return Most;
    }
};

QAction* MenuAction(QMenu& Menu, const char* Name) {
    for (QAction* Action : Menu.actions())
        if (Action->objectName() == QLatin1String(Name)) return Action;
    return nullptr;
}

}  // namespace

TEST(CardNumberEdit, OnlyTheLastFourCharactersAreShown) {
    const struct {
        const char* Number;
        const char* Shown;
    } Cases[] = {
        {"", ""},
        {"1234", "1234"},
        {"41111", "*1111"},
        {"4111 1111 1111 1234", "**** **** **** 1234"},
        {"378282246310005", "***********0005"},
        {"4111 1111 1111 12 34", "**** **** **** 12 34"},
        {" 4111111111111234  ", " ************1234  "},
        {"4111-1111-1111-1234", "***************1234"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(S(MaskedCardNumber(Case.Number)), Case.Shown) << Case.Number;
}

TEST(CardNumberEdit, ANumberTypedInGroupsIsHeldWholeAndNeverShown) {
    TCardNumberEdit Edit;
    Edit.resize(220, 24);
    TShownTexts Shown(Edit);
    int Changes = 0;
    std::vector<QString> SeenOnKeyUp;
    Edit.OnChange = [&] { ++Changes; };
    Edit.OnKeyUp = [&] { SeenOnKeyUp.push_back(Edit.Value()); };
    ShowAndWait(Edit);
    Edit.setFocus();
    QTest::keyClicks(&Edit, "4111 1111 1111 1111");
    EXPECT_EQ(Edit.Value(), "4111 1111 1111 1111");
    EXPECT_EQ(Edit.text(), "**** **** **** 1111");
    EXPECT_EQ(Edit.displayText(), "**** **** **** 1111");
    EXPECT_EQ(Shown.MostDigitsShown(), 4);
    EXPECT_EQ(Changes, 19);
    // Each key release sees the number as typed so far (the card check runs then).
    ASSERT_EQ(SeenOnKeyUp.size(), 19u);
    EXPECT_EQ(SeenOnKeyUp[4], "4111 ");
    EXPECT_EQ(SeenOnKeyUp.back(), "4111 1111 1111 1111");
    const QImage Picture = GrabAndSave(Edit, "card_number_edit");
    EXPECT_FALSE(Picture.isNull());

    // Characters that have no place in a card number are refused; undo has nothing to undo.
    QTest::keyClicks(&Edit, "x-/");
    QTest::keyClick(&Edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Edit.Value(), "4111 1111 1111 1111");
    EXPECT_EQ(Changes, 19);
}

TEST(CardNumberEdit, EditingInsideTheHiddenPartChangesTheNumberThere) {
    TCardNumberEdit Edit;
    Edit.SetValue("4111 1111 1111 1111");
    ShowAndWait(Edit);
    Edit.setFocus();
    Edit.setCursorPosition(5);  // after the first group
    QTest::keyClick(&Edit, Qt::Key_Delete);
    QTest::keyClicks(&Edit, "9");
    EXPECT_EQ(Edit.Value(), "4111 9111 1111 1111");
    QTest::keyClick(&Edit, Qt::Key_Backspace);
    QTest::keyClick(&Edit, Qt::Key_Backspace);
    EXPECT_EQ(Edit.Value(), "4111111 1111 1111");
    EXPECT_EQ(Edit.cursorPosition(), 4);
    EXPECT_EQ(Edit.text(), "******* **** 1111");
    // A selection typed over is replaced; Ctrl+Backspace takes the group before the cursor.
    Edit.setSelection(0, 7);
    QTest::keyClicks(&Edit, "5500 0000");
    EXPECT_EQ(Edit.Value(), "5500 0000 1111 1111");
    QTest::keyClick(&Edit, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(Edit.Value(), "5500  1111 1111");
    EXPECT_EQ(Edit.text(), "****  **** 1111");
}

TEST(CardNumberEdit, CopyAndCutGiveTheMaskedTextAndPasteAddsOnlyDigits) {
    TCardNumberEdit Edit;
    Edit.SetValue("4111 1111 1111 1234");
    ShowAndWait(Edit);
    Edit.setFocus();
    QClipboard& Clipboard = *QGuiApplication::clipboard();
    Edit.selectAll();
    QTest::keyClick(&Edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard.text(), "**** **** **** 1234");
    QTest::keyClick(&Edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Clipboard.text(), "**** **** **** 1234");
    EXPECT_EQ(Edit.Value(), "");
    Clipboard.setText("5500-0000\t0000 0004");
    QTest::keyClick(&Edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Edit.Value(), "55000000 0000 0004");
    EXPECT_EQ(Edit.text(), "******** **** 0004");

    // The context menu, made when the user right-clicks, does the same, and offers no undo of
    // masked texts.
    auto Choose = [&](const char* Name) {
        std::unique_ptr<QMenu> Menu(Edit.CreateContextMenu());
        for (QAction* Action : Menu->actions())
            EXPECT_FALSE(Action->text().contains("Undo") || Action->text().contains("Redo"));
        QAction* Action = MenuAction(*Menu, Name);
        ASSERT_NE(Action, nullptr) << Name;
        ASSERT_TRUE(Action->isEnabled()) << Name;
        Action->trigger();
    };
    Edit.setSelection(9, 9);
    Choose("edit-copy");
    EXPECT_EQ(Clipboard.text(), "**** 0004");
    Choose("edit-delete");
    EXPECT_EQ(Edit.Value(), "55000000 ");
    Clipboard.setText("1234 5678");
    Choose("edit-paste");
    EXPECT_EQ(Edit.Value(), "55000000 1234 5678");
    Choose("select-all");
    Choose("edit-cut");
    EXPECT_EQ(Clipboard.text(), "******** **** 5678");
    EXPECT_EQ(Edit.Value(), "");
    // With nothing selected there is nothing to cut, copy or delete.
    std::unique_ptr<QMenu> Menu(Edit.CreateContextMenu());
    for (const char* Name : {"edit-cut", "edit-copy", "edit-delete"})
        EXPECT_FALSE(MenuAction(*Menu, Name)->isEnabled()) << Name;
}

TEST(CardNumberEdit, OtherWaysInNeverPutAMaskIntoTheNumber) {
    TCardNumberEdit Edit;
    Edit.SetValue("4111 1111 1111 1234");
    ShowAndWait(Edit);
    Edit.setFocus();
    // An input method's committed text counts like typed text; what it composes is not shown.
    Edit.end(false);
    QInputMethodEvent Composing(QStringLiteral("5"), {});
    QCoreApplication::sendEvent(&Edit, &Composing);
    EXPECT_EQ(Edit.text(), "**** **** **** 1234");
    QInputMethodEvent Commit(QString(), {});
    Commit.setCommitString(QStringLiteral("5"));
    QCoreApplication::sendEvent(&Edit, &Commit);
    EXPECT_EQ(Edit.Value(), "4111 1111 1111 12345");
    // A drop, or a change of the text around the edit's back, is undone.
    QMimeData Data;
    Data.setText(QStringLiteral("9"));
    const QPoint At(Edit.width() - 3, Edit.height() / 2);
    QDragEnterEvent Enter(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Edit, &Enter);
    QDropEvent Drop(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Edit, &Drop);
    Edit.insert(QStringLiteral("7"));
    EXPECT_EQ(Edit.Value(), "4111 1111 1111 12345");
    EXPECT_EQ(Edit.text(), "**** **** **** *2345");
    // A read-only edit takes no typing but still copies its masked text.
    Edit.setReadOnly(true);
    QTest::keyClicks(&Edit, "8");
    QTest::keyClick(&Edit, Qt::Key_Backspace);
    EXPECT_EQ(Edit.Value(), "4111 1111 1111 12345");
    Edit.selectAll();
    QTest::keyClick(&Edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "**** **** **** *2345");
}

TEST(CardNumberEdit, TheDataAwareEditWritesTheWholeNumberAndShowsItMasked) {
    TComponent Owner(nullptr);
    auto* Guests =
        new TVectorDataSet(&Owner, {{"LastName", ftString, 40}, {"CCardNumber", ftString, 30}});
    Guests->AddRow({"Smith", "4111 1111 1111 1111"});
    Guests->AddRow({"Jones", ""});
    auto* Source = new TDataSource(&Owner);
    Source->SetDataSet(Guests);
    Guests->Open();
    TDBCardNumberEdit DBEdit32;
    DBEdit32.SetDataSource(Source);
    DBEdit32.SetDataField("CCardNumber");
    TShownTexts Shown(DBEdit32);
    EXPECT_EQ(DBEdit32.text(), "**** **** **** 1111");
    EXPECT_EQ(DBEdit32.Value(), "4111 1111 1111 1111");
    Guests->Next();
    EXPECT_EQ(DBEdit32.text(), "");

    ShowAndWait(DBEdit32);
    DBEdit32.setFocus();
    QTest::keyClicks(&DBEdit32, "3782 822463 10005");
    EXPECT_EQ(Guests->State(), TDataSetState::dsEdit);
    EXPECT_EQ(DBEdit32.text(), "**** ****** *0005");
    Guests->Post();
    Guests->First();
    Guests->Next();
    EXPECT_EQ(Guests->FieldByName("CCardNumber")->AsString(), "3782 822463 10005");
    EXPECT_LE(Shown.MostDigitsShown(), 4);

    // Esc drops the typed change and shows the stored number again.
    QTest::keyClicks(&DBEdit32, "9");
    QTest::keyClick(&DBEdit32, Qt::Key_Escape);
    EXPECT_EQ(DBEdit32.Value(), "3782 822463 10005");
    Guests->Cancel();

    // Over a dataset that cannot be edited, typing changes nothing.
    Guests->ReadOnly = true;
    Guests->Close();
    Guests->Open();
    EXPECT_TRUE(DBEdit32.isReadOnly());
    DBEdit32.setFocus();
    QTest::keyClicks(&DBEdit32, "1");
    EXPECT_EQ(DBEdit32.Value(), "4111 1111 1111 1111");
    EXPECT_EQ(Guests->State(), TDataSetState::dsBrowse);
}
