// Pagers: a page control whose tabs can be hidden one by one, made taller or removed (tab
// height 0 or less), and carry a small badge text; and the collapsible tool-bar panel.
// A pager's active page is always one whose index exists; hiding the active page's tab keeps
// the page shown (windows switch pages themselves).
#pragma once

#include <QString>
#include <QTabBar>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/ui/translation.h"

class QStackedWidget;
class QToolButton;
class QLabel;
class TPager;

class TPagerPage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    TPagerPage(TPager* Pager, const QString& Name);
    QString Caption() const;
    void SetCaption(const QString& Caption);
    bool TabVisible() const;
    void SetTabVisible(bool Visible);
    int PageIndex() const;

private:
    TPager* LPager;
};

class TPagerTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TPagerTabBar(QWidget* Parent) : QTabBar(Parent) {}
    int FTabHeight = 26;
    std::vector<QString> FBadges;

protected:
    QSize tabSizeHint(int Index) const override;
    void paintEvent(QPaintEvent* Event) override;
};

class TPager : public QWidget {
    Q_OBJECT
public:
    explicit TPager(QWidget* Parent = nullptr);

    TPagerPage* AddPage(const QString& Name, const QString& Caption);
    int PageCount() const { return static_cast<int>(FPages.size()); }
    TPagerPage* Page(int Index) const;
    int ActivePageIndex() const { return FActive; }
    TPagerPage* ActivePage() const { return Page(FActive); }
    // Selects a page (also one whose tab is hidden); OnChanging may refuse.
    void SetActivePageIndex(int Index);

    void SetTabVisible(int Index, bool Visible);
    bool TabVisible(int Index) const;
    // Zero or less removes the tab row.
    void SetTabHeight(int Height);
    int TabHeight() const { return FTabHeight; }
    // An empty text removes the badge.
    void SetBadge(int Index, const QString& Text);
    QString Badge(int Index) const;
    TPagerTabBar* TabBar() const { return FTabBar; }

    std::function<void(int NewIndex, bool& Allow)> OnChanging;
    std::function<void()> OnChange;

private:
    friend class TPagerPage;
    void TabClicked(int Index);

    TPagerTabBar* FTabBar;
    QStackedWidget* FStack;
    std::vector<TPagerPage*> FPages;
    int FActive = -1;
    int FTabHeight = 26;
    bool FSwitching = false;
};

// A tool-bar panel with a caption strip and a button that collapses it to the strip.
class TToolBarPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TToolBarPanel(QWidget* Parent = nullptr);
    QWidget* Content() const { return FContent; }
    QString Caption() const;
    void SetCaption(const QString& Caption);
    bool Expanded() const { return FExpanded; }
    // Runs OnExpand or OnCollapse when the state changes.
    void SetExpanded(bool Expanded);
    QToolButton* ToggleButton() const { return FToggle; }

    std::function<void()> OnExpand;
    std::function<void()> OnCollapse;

private:
    QLabel* FCaption;
    QToolButton* FToggle;
    QWidget* FContent;
    bool FExpanded = true;
};
