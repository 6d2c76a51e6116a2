// What the day's steps do over and over on the program's windows.

#include "journey_actions.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTabBar>
#include <QTest>

#include "platform/ui/db_controls.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"

namespace quorvane::e2e {

void ClickDialogTab(TJourney& J, const QString& Caption) {
    ClickPagerTab(J, QStringLiteral("NewReservation"), Caption);
}

void ClickPagerTab(TJourney& J, const QString& FormName, const QString& Caption) {
    auto* Pager = J.Find<TPager>(FormName, QStringLiteral("AdvOfficePager1"));
    QTabBar* Tabs = Pager->TabBar();
    for (int i = 0; i < Tabs->count(); ++i)
        if (Tabs->isTabVisible(i) && Tabs->tabText(i).remove(QLatin1Char('&')) == Caption) {
            J.Click(Tabs, Tabs->tabRect(i).center());
            return;
        }
    // Reached only when no visible tab matched; Fail raises, so the caller's step ends here.
    J.Fail(QStringLiteral("%1 shows no page \"%2\"").arg(FormName, Caption));
}

void ClickGridRow(TJourney& J, TStringGrid& Grid, int Col, const QString& Text) {
    // Rows are searched from below the fixed rows downward, and the first row whose column Col
    // equals Text is clicked.
    for (int Row = Grid.FixedRows(); Row < Grid.RowCount(); ++Row)
        if (Grid.Cell(Col, Row) == Text) {
            J.Click(Grid.viewport(), Grid.CellRect(Col, Row).center());
            return;
        }
    J.Fail(QStringLiteral("No row \"%1\" in the list %2").arg(Text, Grid.objectName()));
}

std::string InvoiceGridRow(TDBGrid& Grid, const QString& Description) {
    constexpr int DescriptionCol = 2;
    // Row 0 is skipped and the first matching row wins; a line whose cells from column 3 on read
    // "2" and "5,00" gives "2|5,00".
    for (int Row = 1; Row < Grid.RowCount(); ++Row) {
        if (Grid.Cell(DescriptionCol, Row) != Description) continue;
        QStringList Cells;
        for (int Col = DescriptionCol + 1; Col < Grid.ColCount(); ++Col)
            Cells << Grid.Cell(Col, Row);
        return Cells.join(QLatin1Char('|')).toStdString();
    }
    // An empty result means no row carried the description.
    return std::string();
}

void ChooseSheetMenuItem(TJourney& J, TStringGrid* Grid, QPoint At, const QString& ItemName,
                         const std::function<void(QMenu&)>& Shown) {
    QWidget* Cells = Grid->viewport();
    // The right click drops the menu down and returns only once it closes, so the menu is found
    // and chosen in Inner, from inside the menu's loop.
    J.WhileModal(
        [&] { J.RightClick(Cells, At); },
        [&] {
            QPointer<QMenu> Menu;
            J.WaitUntil(
                [&] {
                    return (Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) !=
                           nullptr;
                },
                QStringLiteral("the booking sheet's menu to drop down"));
            if (Shown) Shown(*Menu);
            QAction* Item = nullptr;
            // When several actions share the name, the last one is taken.
            for (QAction* Candidate : Menu->actions())
                if (Candidate->objectName() == ItemName) Item = Candidate;
            J.Require(Item && Item->isVisible() && Item->isEnabled(),
                      QStringLiteral("The sheet's menu has no enabled item %1").arg(ItemName));
            const QPoint Where = Menu->actionGeometry(Item).center();
            // The pointer is moved onto the item before the click, as a real mouse would do.
            QTest::mouseMove(Menu, Where);
            QTest::mouseClick(Menu, Qt::LeftButton, {}, Where);
        });
}

}  // namespace quorvane::e2e
