// Pagers and the collapsible tool-bar panel.

#include "platform/ui/pagers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// ---- Pages -----------------------------------------------------------------------------------

TPagerPage::TPagerPage(TPager* Pager, const QString& Name) : QWidget(nullptr), LPager(Pager) {
    // The page starts without a parent; AddPage adds it to the stacked widget, which takes it as
    // its child.
    setObjectName(Name);
}

int TPagerPage::PageIndex() const {
    // A linear search, so the index is the page's place in FPages; -1 when the pager does not hold
    // this page.
    for (int I = 0; I < LPager->PageCount(); ++I)
        if (LPager->Page(I) == this) return I;
    return -1;
}

// The caption is kept as the tab's text in the pager's tab bar, reached through the friend access.
QString TPagerPage::Caption() const { return LPager->FTabBar->tabText(PageIndex()); }

void TPagerPage::SetCaption(const QString& Caption) {
    LPager->FTabBar->setTabText(PageIndex(), Caption);
}

bool TPagerPage::TabVisible() const { return LPager->TabVisible(PageIndex()); }
void TPagerPage::SetTabVisible(bool Visible) { LPager->SetTabVisible(PageIndex(), Visible); }

// ---- Tab bar ---------------------------------------------------------------------------------

QSize TPagerTabBar::tabSizeHint(int Index) const {
    // The width stays what QTabBar works out; only the height is forced to FTabHeight.
    QSize Size = QTabBar::tabSizeHint(Index);
    Size.setHeight(FTabHeight);
    return Size;
}

void TPagerTabBar::paintEvent(QPaintEvent* Event) {
    // Badges are painted after the tabs, so they lie over them.
    QTabBar::paintEvent(Event);
    QPainter Painter(this);
    Painter.setRenderHint(QPainter::Antialiasing);
    QFont Font = font();
    Font.setBold(true);
    Font.setPixelSize(10);
    Painter.setFont(Font);
    // Bounded by both the tab count and the badge count, so FBadges is never read past its end.
    for (int I = 0; I < count() && I < static_cast<int>(FBadges.size()); ++I) {
        if (FBadges[I].isEmpty() || !isTabVisible(I)) continue;
        const QRect Tab = tabRect(I);
        // At least 16 px wide, else the text width plus 4 px on each side; 14 px high, 1 px in
        // from the tab's top-right corner. A text 18 px wide gives a 26 px badge.
        const int Width = std::max(16, Painter.fontMetrics().horizontalAdvance(FBadges[I]) + 8);
        const QRect Badge(Tab.right() - Width - 1, Tab.top() + 1, Width, 14);
        Painter.setPen(Qt::NoPen);
        Painter.setBrush(QColor(220, 40, 40));
        // A radius of 7, half the height, makes the ends fully round.
        Painter.drawRoundedRect(Badge, 7, 7);
        Painter.setPen(Qt::white);
        Painter.drawText(Badge, Qt::AlignCenter, FBadges[I]);
    }
}

// ---- Pager -----------------------------------------------------------------------------------

TPager::TPager(QWidget* Parent) : QWidget(Parent) {
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    FTabBar = new TPagerTabBar(this);
    FTabBar->setExpanding(false);
    FTabBar->setDrawBase(true);
    FStack = new QStackedWidget(this);
    Layout->addWidget(FTabBar);
    Layout->addWidget(FStack, 1);
    // currentChanged also fires on the pager's own setCurrentIndex calls; TabClicked drops those
    // while FSwitching is set.
    connect(FTabBar, &QTabBar::currentChanged, this, [this](int Index) { TabClicked(Index); });
}

TPagerPage* TPager::AddPage(const QString& Name, const QString& Caption) {
    auto* Page = new TPagerPage(this, Name);
    FPages.push_back(Page);
    FStack->addWidget(Page);
    // Adding the first tab makes it current and emits currentChanged; FSwitching stops that from
    // activating the page here, so SetActivePageIndex below does it with OnChange.
    FSwitching = true;
    FTabBar->addTab(Caption);
    FSwitching = false;
    // One badge slot per tab, at the same index.
    FTabBar->FBadges.emplace_back();
    // Only the first page added becomes active; later pages leave the active one alone.
    if (FActive < 0) SetActivePageIndex(0);
    return Page;
}

TPagerPage* TPager::Page(int Index) const {
    return Index >= 0 && Index < PageCount() ? FPages[static_cast<size_t>(Index)] : nullptr;
}

void TPager::SetActivePageIndex(int Index) {
    // Out-of-range indexes, the page already active and calls made during a switch are ignored.
    if (Index < 0 || Index >= PageCount() || Index == FActive || FSwitching) return;
    bool Allow = true;
    // OnChanging is not asked on the very first activation, when no page is active yet.
    if (OnChanging && FActive >= 0) OnChanging(Index, Allow);
    if (!Allow) {
        // A refused click has already moved the tab bar; setting it back re-emits currentChanged,
        // which ends at the Index == FActive guard above.
        FTabBar->setCurrentIndex(FActive);
        return;
    }
    // FSwitching stays set while stack and tab bar follow, so the bar's own signal does not come
    // back in.
    FSwitching = true;
    FActive = Index;
    FStack->setCurrentIndex(Index);
    FTabBar->setCurrentIndex(Index);
    FSwitching = false;
    // OnChange runs only after FActive, the stack and the tab bar agree.
    if (OnChange) OnChange();
}

void TPager::TabClicked(int Index) {
    if (Index >= 0 && !FSwitching) SetActivePageIndex(Index);
}

void TPager::SetTabVisible(int Index, bool Visible) {
    if (Index < 0 || Index >= PageCount()) return;
    // QTabBar takes a call that changes nothing as "no new layout needed", even when an earlier
    // change made behind the hidden tab row is still to be laid out: only changes are passed on.
    if (FTabBar->isTabVisible(Index) == Visible) return;
    // QTabBar moves its current tab away from a hidden one; the pager keeps its page.
    FSwitching = true;
    FTabBar->setTabVisible(Index, Visible);
    // Puts the current tab back on the active page after QTabBar has moved it.
    FTabBar->setCurrentIndex(FActive);
    FSwitching = false;
}

bool TPager::TabVisible(int Index) const {
    return Index >= 0 && Index < PageCount() && FTabBar->isTabVisible(Index);
}

void TPager::SetTabHeight(int Height) {
    FTabHeight = Height;
    // TabHeight() keeps the value given, even a negative one, while the bar gets at least 0.
    FTabBar->FTabHeight = std::max(Height, 0);
    FTabBar->setVisible(Height > 0);
    // updateGeometry makes the layout ask tabSizeHint again for the new height.
    FTabBar->updateGeometry();
    FTabBar->update();
}

void TPager::SetBadge(int Index, const QString& Text) {
    if (Index < 0 || Index >= PageCount()) return;
    // An empty text is still stored; paintEvent skips empty badges.
    FTabBar->FBadges[static_cast<size_t>(Index)] = Text;
    FTabBar->update();
}

QString TPager::Badge(int Index) const {
    return Index >= 0 && Index < PageCount() ? FTabBar->FBadges[static_cast<size_t>(Index)]
                                             : QString();
}

// ---- Tool-bar panel --------------------------------------------------------------------------

TToolBarPanel::TToolBarPanel(QWidget* Parent) : QWidget(Parent) {
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    auto* Strip = new QWidget(this);
    auto* StripLayout = new QHBoxLayout(Strip);
    StripLayout->setContentsMargins(4, 0, 2, 0);
    FCaption = new QLabel(Strip);
    FToggle = new QToolButton(Strip);
    FToggle->setObjectName(QStringLiteral("ToggleButton"));
    // The panel starts expanded, so the arrow points up to match FExpanded.
    FToggle->setArrowType(Qt::UpArrow);
    FToggle->setAutoRaise(true);
    StripLayout->addWidget(FCaption, 1);
    StripLayout->addWidget(FToggle);
    FContent = new QWidget(this);
    Layout->addWidget(Strip);
    Layout->addWidget(FContent, 1);
    connect(FToggle, &QToolButton::clicked, this, [this] { SetExpanded(!FExpanded); });
}

QString TToolBarPanel::Caption() const { return FCaption->text(); }
void TToolBarPanel::SetCaption(const QString& Caption) { FCaption->setText(Caption); }

void TToolBarPanel::SetExpanded(bool Expanded) {
    // Setting the current state again changes nothing and runs no callback.
    if (Expanded == FExpanded) return;
    FExpanded = Expanded;
    // Hiding the content leaves only the caption strip in the layout.
    FContent->setVisible(Expanded);
    FToggle->setArrowType(Expanded ? Qt::UpArrow : Qt::DownArrow);
    if (Expanded && OnExpand) OnExpand();
    if (!Expanded && OnCollapse) OnCollapse();
}
