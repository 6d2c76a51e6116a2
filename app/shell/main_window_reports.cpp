// The main window's Reports page: the report buttons in their four groups, the three buttons
// that open their menus at the mouse, and ScrollBox3, where the reports window docks.

#include <QAction>
#include <QChildEvent>
#include <QCursor>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/backoffice/report_launch.h"
#include "app/backoffice/reports_manager.h"
#include "app/backoffice/user_rights.h"
#include "app/shell/main_window.h"
#include "platform/ui/pagers.h"

namespace {

// TGroupDesign ties each command group to its box's object name and caption.
struct TGroupDesign {
    TReportCommandGroup Group;
    const char* Name;
    const char* Caption;
};

// The order here is the left-to-right order of the four group boxes.
const TGroupDesign GroupDesigns[] = {
    {TReportCommandGroup::Statistics, "GroupReportStatistics", "Statistics"},
    {TReportCommandGroup::Lists, "GroupReportLists", "Lists"},
    {TReportCommandGroup::Reservations, "GroupReportReservations", "Reservations"},
    {TReportCommandGroup::Financial, "GroupReportFinancial", "Financial"},
};

QToolButton* CommandButton(QWidget* Parent, const QString& Name, const QString& Caption) {
    auto* Button = new QToolButton(Parent);
    Button->setObjectName(Name);
    Button->setText(Caption);
    Button->setAutoRaise(true);
    Button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return Button;
}

// The reports window docks over the page's buttons: while it is shown there the four groups
// give it the room (no button lies under it, out of reach), and it follows the page's size.
class TReportDock : public QObject {
public:
    // Parented to the box, the filter is deleted with it. Watching the box gives child arrivals,
    // child departures and resizes.
    TReportDock(QWidget* Box, QWidgetList Groups)
        : QObject(Box), FBox(Box), FGroups(std::move(Groups)) {
        Box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        switch (Event->type()) {
            // Each widget that becomes a child of the box is itself watched, so its showing and
            // hiding reach this filter. A removed child loses the filter, and either change
            // re-lays the dock.
            case QEvent::ChildAdded:
            case QEvent::ChildRemoved:
                if (Watched == FBox) {
                    QObject* Child = static_cast<QChildEvent*>(Event)->child();
                    if (Event->type() == QEvent::ChildAdded && Child->isWidgetType())
                        Child->installEventFilter(this);
                    else
                        Child->removeEventFilter(this);
                    Update();
                }
                break;
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
                // Show and hide events from the children, not from the box, redo the dock.
                if (Watched != FBox) Update();
                break;
            case QEvent::Resize:
                if (Watched == FBox) Update();
                break;
            default:
                break;
        }
        // Returning false lets every event go on to its target as usual.
        return false;
    }

private:
    // Any visible widget child that is not a group counts as the docked window and is stretched to
    // the box less 5 pixels on each side; an 800 by 600 box gives 790 by 590 at (5, 5). The groups
    // hide while such a window is there and show again once none is.
    void Update() {
        bool Docked = false;
        for (QObject* Child : FBox->children()) {
            auto* Window = qobject_cast<QWidget*>(Child);
            // The layout object is a child but not a widget, so qobject_cast skips it.
            if (!Window || FGroups.contains(Window) || Window->isHidden()) continue;
            Docked = true;
            Window->setGeometry(FBox->rect().adjusted(5, 5, -5, -5));
        }
        for (QWidget* Group : FGroups) Group->setVisible(!Docked);
    }

    QWidget* FBox;
    QWidgetList FGroups;
};

}  // namespace

void TFormMain::CreateReportsPage() {
    QWidget* Page = AdvOfficePager1->Page(pgReports);
    auto* Groups = new QHBoxLayout;
    Groups->setContentsMargins(4, 4, 4, 4);
    for (const TGroupDesign& Design : GroupDesigns) {
        auto* Box = new QGroupBox(QString::fromLatin1(Design.Caption), Page);
        Box->setObjectName(QString::fromLatin1(Design.Name));
        auto* Column = new QVBoxLayout(Box);
        Column->setContentsMargins(2, 2, 2, 2);
        Column->setSpacing(0);
        // Buttons follow the order of ReportCommands() and are filtered to this box's group.
        for (const TReportCommand& Command : ReportCommands()) {
            if (Command.Group != Design.Group) continue;
            QToolButton* Button = CommandButton(Box, QString::fromLatin1(Command.ObjectName),
                                                QString::fromUtf8(Command.Caption));
            // A command with no Run still gets a button, but clicking it does nothing.
            if (Command.Run)
                connect(Button, &QToolButton::clicked, this,
                        [this, &Command] { RunReportCommand(Command); });
            Column->addWidget(Button);
        }
        // The menus' buttons: each opens its menu where the mouse is.
        auto MenuButton = [&](const char* Name, const char* Caption, QMenu*& Menu,
                              TReportCommandGroup MenuGroup) {
            // The menu is owned by the window and stored through the reference into the given
            // member, and its button sits below the group's own buttons.
            Menu = new QMenu(this);
            Menu->setObjectName(QString::fromLatin1(Name));
            for (const TReportCommand& Command : ReportCommands()) {
                if (Command.Group != MenuGroup) continue;
                QAction* Action = Menu->addAction(QString::fromUtf8(Command.Caption));
                Action->setObjectName(QString::fromLatin1(Command.ObjectName));
                if (Command.Run)
                    connect(Action, &QAction::triggered, this,
                            [this, &Command] { RunReportCommand(Command); });
            }
            QToolButton* Button =
                CommandButton(Box, QStringLiteral("Button") + QString::fromLatin1(Name),
                              QString::fromLatin1(Caption));
            // The lambda captures the menu pointer just created, not the member.
            connect(Button, &QToolButton::clicked, this, [Menu] { Menu->popup(QCursor::pos()); });
            Column->addWidget(Button);
        };
        if (Design.Group == TReportCommandGroup::Reservations)
            MenuButton("AdvPopupReservationBy", "Reservation By", AdvPopupReservationBy,
                       TReportCommandGroup::ReservationBy);
        if (Design.Group == TReportCommandGroup::Financial) {
            MenuButton("AdvPopupIncomeBy", "Income By", AdvPopupIncomeBy,
                       TReportCommandGroup::IncomeBy);
            MenuButton("AdvPopupMenuCommision", "Commision Report", AdvPopupMenuCommision,
                       TReportCommandGroup::Commision);
        }
        // The stretch keeps each group's buttons packed at the top.
        Column->addStretch(1);
        Groups->addWidget(Box);
    }
    Groups->addStretch(1);
    // The closing stretch has no widget, so only the group boxes are collected.
    QWidgetList GroupBoxes;
    for (int i = 0; i < Groups->count(); ++i)
        if (QWidget* Box = Groups->itemAt(i)->widget()) GroupBoxes << Box;

    ScrollBox3 = new QFrame(Page);
    ScrollBox3->setObjectName(QStringLiteral("ScrollBox3"));
    ScrollBox3->setFrameShape(QFrame::NoFrame);
    // Setting the layout reparents the group boxes into ScrollBox3. That is why the dock finds
    // them among its children and must skip them by FGroups.
    ScrollBox3->setLayout(Groups);
    // The dock is owned by ScrollBox3 through its QObject parent.
    new TReportDock(ScrollBox3, GroupBoxes);
    auto* Layout = new QVBoxLayout(Page);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(ScrollBox3, 1);
}

// The rights check comes first, so a refused command is neither logged nor run.
void TFormMain::RunReportCommand(const TReportCommand& Command) {
    // "View Reports": every report command asks it, as the other commands ask theirs.
    if (!TUserRights::checkuser(TRight::urViewReports)) return;
    AddUserLog(QStringLiteral("Report Shown"), QString::fromUtf8(Command.Caption));
    Command.Run();
}

// Each of these two methods hands on to the global function of the same name, named with :: so the
// call does not resolve to the method itself.
void TFormMain::PrepareReportsManager() { ::PrepareReportsManager(); }

void TFormMain::FillReportFilterList() { ::FillReportFilterList(); }
