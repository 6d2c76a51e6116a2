// Every window in both languages, in a real window: the main window's pages, the login page, the
// reservation dialog's pages (of a new stay, and of a checked-in stay with its group and invoice
// pages), the booking sheet's menu over a booked and over a checked-in stay, the check-in and
// multi check-out windows, Find Guest, the refusal of a right the user lacks, the settings
// window's pages, the daily rates and five reports previewed, first in English, then in Greek
// chosen on the settings' General page as a user chooses it. At each one the shown controls are
// walked: in Greek a text with Latin letters and no Greek one (beyond a short list of names that
// are not words), in both languages a text wider or taller than the room its control gives it,
// and two shown sibling controls that overlap; of a report, its fixed texts and every text its
// box cuts on the first page.
// Every finding goes into one failure message (and findings.txt beside the screenshots in
// build/e2e-shots/languages/), except those listed in languages_known_english.txt: texts the
// translation has not reached yet, reported but expected.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <tuple>

#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "journey.h"
#include "journey_actions.h"
#include "platform/report/prepared_report.h"
#include "platform/report/report.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "platform/ui/status_bar.h"

namespace quorvane::e2e {
namespace {

const QString MainForm = QStringLiteral("FormMain");
const QString SettingsForm = QStringLiteral("Settings");
const QString DialogForm = QStringLiteral("NewReservation");

// Words that stay as they are in Greek: the program's and the hotel's names, and codes and
// abbreviations a Greek hotel writes in Latin letters as well.
const QStringList kNotWords = {
    QStringLiteral("Quorvane"),
    QStringLiteral("HOTEL"),
    QStringLiteral("SMTP"),
    QStringLiteral("PDF"),
    QStringLiteral("CSV"),
    QStringLiteral("E-mail"),
    QStringLiteral("Email"),
    QStringLiteral("ID"),
    QStringLiteral("OK"),
    QStringLiteral("SSL"),
    QStringLiteral("TLS"),
    QStringLiteral("URL"),
    QStringLiteral("Hotel"),
    QStringLiteral("Web"),
    QStringLiteral("CVV"),
    // The users' names, which the hotel types.
    QStringLiteral("admin"),
    kJourneyUser,
};

struct TFinding {
    QString Kind;  // "English", "Cut", "Overlap"
    QString Language;
    QString Place;  // the window, and the page shown
    QString Object;
    QString Text;
    QString Detail;  // of a cut text: the room it needs and the room it has
    QString Line() const {
        return QStringList{Kind, Language, Place, Object, Text, Detail}.join(QLatin1Char('\t'));
    }
    // The same finding whatever the page it was seen on.
    QString Key() const {
        return QStringList{Kind, Language, Place.section(QLatin1Char('/'), 0, 0), Object, Text}
            .join(QLatin1Char('\t'));
    }
};

bool HasGreek(const QString& Text) {
    return std::any_of(Text.begin(), Text.end(), [](QChar C) {
        return (C.unicode() >= 0x0370 && C.unicode() <= 0x03FF) ||
               (C.unicode() >= 0x1F00 && C.unicode() <= 0x1FFF);
    });
}

// Whether a text read in Greek still holds an English word: Latin letters beyond the names
// that are not words, and no Greek letter; or, beside Greek words, an English word of three
// letters or more ("Check In από:").
bool IsEnglish(QString Text) {
    for (const QString& Name : kNotWords)
        Text.remove(
            QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(Name))));
    static const QRegularExpression Latin(QStringLiteral("[A-Za-z]{2,}"));
    static const QRegularExpression Word(QStringLiteral("\\b[A-Za-z]{3,}\\b"));
    return HasGreek(Text) ? Word.match(Text).hasMatch() : Latin.match(Text).hasMatch();
}

// A control's texts as shown: without the mnemonic's ampersand, rich text as plain.
QString Shown(QString Text) {
    if (Qt::mightBeRichText(Text)) {
        QTextDocument Document;
        Document.setHtml(Text);
        return Document.toPlainText();
    }
    Text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    Text.remove(QLatin1Char('&'));
    Text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return Text;
}

// The width of the widest line of a text, and its lines' height.
QSize TextSize(const QFontMetrics& Metrics, const QString& Text) {
    int Width = 0;
    const QStringList Lines = Text.split(QLatin1Char('\n'));
    for (const QString& Line : Lines) Width = std::max(Width, Metrics.horizontalAdvance(Line));
    return {Width, Metrics.height() * int(Lines.size())};
}

// A name of a control within its window: its object name, or its class and its parent's name.
QString NameOf(const QWidget* Widget) {
    if (!Widget->objectName().isEmpty()) return Widget->objectName();
    const QString Class = QString::fromLatin1(Widget->metaObject()->className());
    const QWidget* Parent = Widget->parentWidget();
    return Parent ? NameOf(Parent) + QLatin1Char('>') + Class : Class;
}

// The room a grid's head leaves beside its text, beyond the cell's own margins.
constexpr int kHeadSpare = 4;

class TWalk {
public:
    TWalk(QString Language, QString Place, std::vector<TFinding>& Findings)
        : FLanguage(std::move(Language)), FPlace(std::move(Place)), FFindings(Findings) {}

    void Window(QWidget* Top) {
        Text(Top, QStringLiteral("(title)"), Top->windowTitle());
        Walk(Top);
    }

    // A menu that drops down: its items and their submenus, read in Greek.
    void DroppedMenu(const QMenu* Items) { Menu(Items, Items); }

    // A message box's text, read in Greek.
    void MessageBoxText(const QString& Text) {
        const QString Clean = Shown(Text).trimmed();
        if (Greek() && IsEnglish(Clean))
            Add(QStringLiteral("English"), QStringLiteral("(text)"), Clean);
    }

    // A report's first page as prepared: in Greek the texts of the template that hold no field
    // (heads, labels) and the title the program writes; in both languages every memo whose
    // box draws less than its text.
    void ReportPage(const TReport& Report) {
        const auto& Pages = Report.PreparedReport().Pages;
        if (Pages.empty()) return;
        const TPreparedPage& Page = Pages.front();
        const std::vector<TPreparedObject>& Objects = Page.Objects;
        const TPageTextLayout& Layout = Page.TextLayout();
        static const QRegularExpression Blank(QStringLiteral("\\s+"));
        for (size_t i = 0; i < Objects.size(); ++i) {
            const TPreparedObject& Object = Objects[i];
            if (Object.Kind() != TReportObjectKind::Memo || Object.Text.trimmed().isEmpty())
                continue;
            const QString Name = QStringLiteral("(memo %1)").arg(Object.Name());
            const TReportMemo* Template = Report.FindMemo(Object.Name());
            if (Greek() && Template && !Template->Text().contains(QLatin1Char('[')) &&
                IsEnglish(Object.Text.trimmed()))
                Add(QStringLiteral("English"), Name, Object.Text.trimmed());
            QString Drawn;
            if (i < Layout.Lines.size())
                for (const TMemoTextLine& Line : Layout.Lines[i]) Drawn += Line.Text;
            QString Whole = Object.Text;
            Drawn.remove(Blank);
            Whole.remove(Blank);
            if (Drawn.size() < Whole.size())
                Add(QStringLiteral("Cut"), Name, Object.Text.trimmed(),
                    QStringLiteral("drawn \"%1\"").arg(Drawn));
        }
    }

private:
    bool Greek() const { return FLanguage == QStringLiteral("Greek"); }

    void Add(const QString& Kind, const QString& Object, const QString& Text,
             const QString& Detail = QString()) {
        // One finding is one line: a line break in the text is written as "\\n".
        QString OneLine = Text;
        OneLine.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        FFindings.push_back({Kind, FLanguage, FPlace, Object, OneLine, Detail});
    }

    // A text a user reads: English in Greek mode is a finding.
    void Text(const QWidget* Widget, const QString& Part, const QString& Value) {
        const QString Clean = Shown(Value).trimmed();
        if (Greek() && IsEnglish(Clean))
            Add(QStringLiteral("English"), NameOf(Widget) + Part, Clean);
    }

    // A text in a room of Room pixels (width and height): a text that does not fit is cut.
    void Fits(const QWidget* Widget, const QString& Part, const QString& Value, QSize Room,
              const QFont& Font) {
        const QString Clean = Shown(Value).trimmed();
        if (Clean.isEmpty()) return;
        const QSize Needed = TextSize(QFontMetrics(Font), Clean);
        if (Needed.width() > Room.width() || Needed.height() > Room.height() + 2)
            Add(QStringLiteral("Cut"), NameOf(Widget) + Part, Clean,
                QStringLiteral("needs %1x%2, has %3x%4")
                    .arg(Needed.width())
                    .arg(Needed.height())
                    .arg(Room.width())
                    .arg(Room.height()));
    }

    void Walk(QWidget* Widget) {
        Control(Widget);
        std::vector<QWidget*> Shown;
        for (QObject* Child : Widget->children()) {
            auto* W = qobject_cast<QWidget*>(Child);
            if (!W || W->isWindow() || !W->isVisible()) continue;
            Shown.push_back(W);
        }
        // Qt's own parts of a control (a combo box's edit, a scroll area's bars) are its own
        // business: only the controls a window places are compared.
        if (!Internal(Widget))
            for (size_t i = 0; i < Shown.size(); ++i)
                for (size_t j = i + 1; j < Shown.size(); ++j) {
                    const QRect Both = Shown[i]->geometry().intersected(Shown[j]->geometry());
                    if (Both.width() > 2 && Both.height() > 2 && !Internal(Shown[i]) &&
                        !Internal(Shown[j]))
                        Add(QStringLiteral("Overlap"),
                            NameOf(Shown[i]) + QStringLiteral(" / ") + NameOf(Shown[j]),
                            QStringLiteral("%1 / %2").arg(Label(Shown[i]), Label(Shown[j])));
                }
        for (QWidget* Child : Shown) Walk(Child);
    }

    // A widget Qt makes inside a control, which a window does not place.
    static bool Internal(const QWidget* Widget) {
        return Widget->objectName().startsWith(QStringLiteral("qt_")) ||
               qobject_cast<const QAbstractSpinBox*>(Widget->parentWidget()) ||
               qobject_cast<const QComboBox*>(Widget->parentWidget()) ||
               qobject_cast<const QAbstractScrollArea*>(Widget->parentWidget());
    }

    static QString Label(const QWidget* Widget) {
        if (auto* L = qobject_cast<const QLabel*>(Widget)) return L->text();
        if (auto* B = qobject_cast<const QAbstractButton*>(Widget)) return B->text();
        if (auto* G = qobject_cast<const QGroupBox*>(Widget)) return G->title();
        return QString::fromLatin1(Widget->metaObject()->className());
    }

    void Control(QWidget* Widget) {
        if (auto* L = qobject_cast<QLabel*>(Widget)) {
            if (L->text().isEmpty() || L->pixmap().isNull() == false) return;
            Text(L, QString(), L->text());
            if (!L->wordWrap()) Fits(L, QString(), L->text(), L->contentsRect().size(), L->font());
        } else if (auto* T = qobject_cast<QToolButton*>(Widget)) {
            // A button without a symbol shows its text whatever its style.
            if (T->toolButtonStyle() != Qt::ToolButtonIconOnly || T->icon().isNull())
                Text(T, QString(), T->text());
            Text(T, QStringLiteral("(tip)"), T->toolTip());
            Menu(T, T->menu());
        } else if (auto* B = qobject_cast<QAbstractButton*>(Widget)) {
            Text(B, QString(), B->text());
            if (auto* P = qobject_cast<QPushButton*>(B)) Menu(P, P->menu());
            if (qobject_cast<QPushButton*>(B))
                Fits(B, QString(), B->text(), B->size() - QSize(6, 4), B->font());
            else if (qobject_cast<QCheckBox*>(B) || qobject_cast<QRadioButton*>(B)) {
                if (B->sizeHint().width() > B->width())
                    Add(QStringLiteral("Cut"), NameOf(B), Shown(B->text()),
                        QStringLiteral("needs %1, has %2")
                            .arg(B->sizeHint().width())
                            .arg(B->width()));
            }
        } else if (auto* G = qobject_cast<QGroupBox*>(Widget)) {
            Text(G, QStringLiteral("(title)"), G->title());
            Fits(G, QStringLiteral("(title)"), G->title(), G->size() - QSize(12, 0), G->font());
        } else if (auto* Tabs = qobject_cast<QTabBar*>(Widget)) {
            for (int i = 0; i < Tabs->count(); ++i) {
                if (!Tabs->isTabVisible(i)) continue;
                const QString Part = QStringLiteral("(tab %1)").arg(i);
                Text(Tabs, Part, Tabs->tabText(i));
                Fits(Tabs, Part, Tabs->tabText(i), Tabs->tabRect(i).size() - QSize(4, 0),
                     Tabs->font());
            }
        } else if (auto* Header = qobject_cast<QHeaderView*>(Widget)) {
            if (!Header->model()) return;
            const int Count = Header->count();
            for (int i = 0; i < Count; ++i) {
                if (Header->isSectionHidden(i) || Header->sectionSize(i) == 0) continue;
                const QString Value =
                    Header->model()->headerData(i, Header->orientation()).toString();
                const QString Part = QStringLiteral("(head %1)").arg(i);
                Text(Header, Part, Value);
                if (Header->orientation() == Qt::Horizontal)
                    Fits(Header, Part, Value, QSize(Header->sectionSize(i) - 6, Header->height()),
                         Header->font());
            }
        } else if (auto* Grid = qobject_cast<TStringGrid*>(Widget)) {
            GridTexts(*Grid);
        } else if (auto* Bar = qobject_cast<TStatusBar*>(Widget)) {
            for (int i = 0; i < Bar->PanelCount(); ++i) {
                if (Bar->Panel(i).Style != TStatusPanelStyle::psText) continue;
                const QString Part = QStringLiteral("(panel %1)").arg(i);
                // The room the bar draws a panel's text in.
                const QRect Room =
                    Bar->PanelRect(i).intersected(Bar->rect()).adjusted(5, 2, -5, -2);
                Text(Bar, Part, Bar->PanelText(i));
                Fits(Bar, Part, Bar->PanelText(i), Room.size(), Bar->font());
            }
        } else if (auto* Combo = qobject_cast<QComboBox*>(Widget); Combo && !Combo->isEditable()) {
            QStyleOptionComboBox Option;
            Option.initFrom(Combo);
            const QRect Field = Combo->style()->subControlRect(QStyle::CC_ComboBox, &Option,
                                                               QStyle::SC_ComboBoxEditField, Combo);
            Fits(Combo, QString(), Combo->currentText(), Field.size(), Combo->font());
        }
    }

    // The items of a button's menu (and of its submenus), read in Greek.
    void Menu(const QWidget* Button, const QMenu* Items) {
        if (!Items) return;
        for (const QAction* Item : Items->actions()) {
            if (Item->isSeparator() || !Item->isVisible()) continue;
            Text(Button, QStringLiteral("(menu %1)").arg(Item->objectName()), Item->text());
            Menu(Button, Item->menu());
        }
    }

    // A grid's heads (its fixed rows) are texts to read; every cell in view must fit its
    // column, a head with some room to spare beside its text, as a list's head has.
    void GridTexts(TStringGrid& Grid) {
        QList<int> Cols, Rows;
        for (int c = 0; c < Grid.FixedCols(); ++c) Cols << c;
        for (int c = Grid.LeftCol();
             c < std::min(Grid.ColCount(), Grid.LeftCol() + Grid.VisibleColCount()); ++c)
            Cols << c;
        for (int r = 0; r < Grid.FixedRows(); ++r) Rows << r;
        for (int r = Grid.TopRow();
             r < std::min(Grid.RowCount(), Grid.TopRow() + Grid.VisibleRowCount()); ++r)
            Rows << r;
        for (int r : Rows)
            for (int c : Cols) {
                const bool Head = r < Grid.FixedRows();
                if (Grid.IsHiddenColumn(c) || Grid.ColWidth(c) <= 0) continue;
                const TGridRect Range = Grid.CellRange(c, r);
                if (Range.Left != c || Range.Top != r) continue;  // a merged cell counts once
                int Width = 0, Height = 0;
                for (int x = Range.Left; x <= Range.Right; ++x) Width += Grid.ColWidth(x);
                for (int y = Range.Top; y <= Range.Bottom; ++y) Height += Grid.RowHeight(y);
                const QString Part = QStringLiteral("(cell %1,%2)").arg(c).arg(r);
                if (Head) Text(&Grid, Part, Grid.Cell(c, r));
                // A head over several cells (a title) has room enough around it.
                const bool Single = Range.Right == Range.Left && Range.Bottom == Range.Top;
                const QSize Needed =
                    Grid.CellTextSize(c, r) + QSize(Head && Single ? kHeadSpare : 0, 0);
                if (!Grid.WordWrap(c, r) &&
                    (Needed.width() > Width || Needed.height() > Height + 2))
                    Add(QStringLiteral("Cut"), NameOf(&Grid) + Part, Grid.Cell(c, r),
                        QStringLiteral("needs %1x%2, has %3x%4")
                            .arg(Needed.width())
                            .arg(Needed.height())
                            .arg(Width)
                            .arg(Height));
            }
    }

    QString FLanguage;
    QString FPlace;
    std::vector<TFinding>& FFindings;
};

// ---- The fixture -----------------------------------------------------------------------------

// The rooms (by their place on the sheet) of a stay checked in the night before the journey's
// day and of a stay booked from that day, both of two nights and with their guests.
constexpr int kCheckedInPlace = 1;
constexpr int kBookedPlace = 2;
// The right to check in (its place in the user's rights).
constexpr int kCheckInRight = 9;

void StaysFixture(TSKNQuery& Query) {
    const auto Day = [](const QDate& Date) {
        return TSQLValue::Date(EncodeDate(Date.year(), Date.month(), Date.day()));
    };
    OpenSQL(Query, "select ID, RoomNo, Description from Settings_Rooms order by SortNo");
    std::vector<std::array<std::string, 3>> Rooms;
    for (Query.First(); !Query.Eof(); Query.Next())
        Rooms.push_back({Query.Fields()[0]->AsString(), Query.Fields()[1]->AsString(),
                         Query.Fields()[2]->AsString()});
    Query.Close();
    for (const auto& [Code, Place, Arrival, CheckedIn] :
         {std::tuple{"LANG1", kCheckedInPlace, kJourneyDay.addDays(-1), "True"},
          std::tuple{"LANG2", kBookedPlace, kJourneyDay, "False"}}) {
        ExecuteSQL(Query,
                   "insert into GuestDetails (GuestCode, FirstName, LastName, Country) values "
                   "(:code, 'Νίκος', 'Παπαδάκης', 'GREECE')",
                   {{"code", Code}});
        const auto& Room = Rooms.at(Place);
        ExecuteSQL(Query,
                   "insert into GuestReservations (GuestCode, ArrivalDate, DepartureDate, RoomID, "
                   "RoomNumber, RoomDescription, Rate, NoNights, NoAdults, Gurantee, CustomColor, "
                   "RoomTax, RoomTaxCode, CheckedIn, CheckInUser, Balance) values (:code, "
                   ":arrival, :departure, :roomid, :roomno, :description, '100', 2, 1, "
                   "'Guaranteed', 'clLime', '13', 'A', :checkedin, 'admin', 0)",
                   {{"code", Code},
                    {"arrival", Day(Arrival)},
                    {"departure", Day(Arrival.addDays(2))},
                    {"roomid", Room[0]},
                    {"roomno", Room[1]},
                    {"description", Room[2]},
                    {"checkedin", CheckedIn}});
    }
}

// ---- The visits ------------------------------------------------------------------------------

class TVisits {
public:
    explicit TVisits(TJourney& Journey) : J(Journey) {}

    void Pass(const QString& Language) {
        FLanguage = Language;
        MainWindowPages();
        LoginPage();
        ReservationDialog();
        StayWindows();
        RightRefused();
        FindGuest();
        SettingsPages();
        Reports();
    }

    // Chooses the language on the settings' General page and saves it.
    void ChooseLanguage(int Index) {
        J.ChooseMenuItem(J.Find(MainForm, QStringLiteral("SettingsButton")),
                         QStringLiteral("General1"));
        auto* Combo = J.Find<QComboBox>(SettingsForm, QStringLiteral("ComboLanguage"));
        J.Key(Combo, Index > Combo->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
        J.Require(Combo->currentIndex() == Index,
                  QStringLiteral("The language box did not take its item %1").arg(Index));
        J.Click(SettingsForm, QStringLiteral("Button19"));
        J.WaitClosed(SettingsForm);
        J.Settle(100);
    }

    std::vector<TFinding> Findings;

private:
    // Walks the window (and the report it previews) and saves the screen.
    void Look(QWidget* Window, const QString& Page, bool Report = false) {
        J.Settle(100);
        const QString Place = Window->objectName() + QLatin1Char('/') + Page;
        TWalk Walk(FLanguage, Place, Findings);
        Walk.Window(Window);
        if (Report && DATAForm.Assigned()) Walk.ReportPage(*DATAForm->frxMAIN);
        J.Shot(FLanguage + QLatin1Char(' ') + Window->objectName() + QLatin1Char(' ') + Page);
    }

    // Visits every page of a window's pager whose tab is shown, by a click on its tab.
    void Pages(QWidget* Window, TPager* Pager) {
        QTabBar* Tabs = Pager->TabBar();
        for (int Page = 0; Page < Pager->PageCount(); ++Page) {
            if (!Pager->TabVisible(Page)) continue;
            J.Click(Tabs, Tabs->tabRect(Page).center());
            J.WaitUntil([&] { return Pager->ActivePageIndex() == Page; },
                        QStringLiteral("the page %1 of %2").arg(Page).arg(Window->objectName()));
            Look(Window, Pager->Page(Page)->objectName(),
                 Window->objectName() == MainForm && Page == int(pgHousekeeping));
        }
    }

    TPager* PagerOf(const QString& Form) {
        return J.Find<TPager>(Form, QStringLiteral("AdvOfficePager1"));
    }

    void MainWindowPages() {
        QWidget* Main = J.Window(MainForm);
        TPager* Pager = PagerOf(MainForm);
        Pages(Main, Pager);
        J.Click(Pager->TabBar(), Pager->TabBar()->tabRect(pgBookingSheet).center());
    }

    // The login page, as "Sign Out" shows it.
    void LoginPage() {
        TPager* Pager = PagerOf(MainForm);
        Pager->SetActivePageIndex(pgIn);
        J.WaitUntil([&] { return Pager->ActivePageIndex() == int(pgIn); },
                    QStringLiteral("the login page"));
        Look(J.Window(MainForm), Pager->ActivePage()->objectName());
        Pager->SetActivePageIndex(pgBookingSheet);
        J.WaitUntil([&] { return Pager->ActivePageIndex() == int(pgBookingSheet); },
                    QStringLiteral("the booking sheet"));
    }

    // The dialog of a stay dragged over two nights of the first room.
    void ReservationDialog() {
        TStringGrid* Sheet = J.Sheet();
        const int Row = J.FirstRoomRow();
        const int First = J.SheetColumn(kJourneyDay);
        J.Drag(Sheet->viewport(), J.SheetCellPoint(First, Row), J.SheetCellPoint(First + 1, Row));
        QWidget* Dialog = J.Window(DialogForm);
        Pages(Dialog, PagerOf(DialogForm));
        J.Click(DialogForm, QStringLiteral("BitBtn2"));
        J.WaitClosed(DialogForm);
    }

    // Right-clicks the journey's day of the room at Place on the sheet: the menu that drops
    // down is walked and saved, then its item ItemName is chosen.
    void SheetMenu(int Place, const QString& Stay, const QString& ItemName) {
        const QPoint At = J.SheetCellPoint(J.SheetColumn(kJourneyDay), J.FirstRoomRow() + Place);
        ChooseSheetMenuItem(J, J.Sheet(), At, ItemName, [&](QMenu& Menu) {
            J.Settle(50);
            TWalk(FLanguage, QStringLiteral("PopupMenuSheet/") + Stay, Findings).DroppedMenu(&Menu);
            J.Shot(FLanguage + QStringLiteral(" sheet menu ") + Stay);
        });
    }

    // Walks the window Form that an action has opened, and closes it.
    void LookAndClose(const QString& Form, const QString& Page) {
        QWidget* Window = J.Window(Form);
        Look(Window, Page);
        Window->close();
        J.WaitClosed(Form);
    }

    // The windows of a stay, opened from the sheet's menu over it: the reservation dialog of
    // the checked-in stay (its group and invoice pages, its footer naming who checked it in),
    // the check-in window of the booked stay, the multi check-out window.
    void StayWindows() {
        SheetMenu(kCheckedInPlace, QStringLiteral("checked in"),
                  QStringLiteral("EditReservation1"));
        Pages(J.Window(DialogForm), PagerOf(DialogForm));
        J.Click(DialogForm, QStringLiteral("BitBtn2"));
        J.WaitClosed(DialogForm);
        SheetMenu(kBookedPlace, QStringLiteral("booked"), QStringLiteral("GuestCheckIn1"));
        LookAndClose(QStringLiteral("Guest_Checkin_out"), QStringLiteral("check in"));
        SheetMenu(kCheckedInPlace, QStringLiteral("checked in"), QStringLiteral("MultiCheckOut1"));
        LookAndClose(QStringLiteral("MultiCheckInOut"), QStringLiteral("check out"));
    }

    // A user without the right to check in asks for it: the refusal is read.
    void RightRefused() {
        const QString Rights = UserPermissions;
        UserPermissions = QString(Rights.size(), QLatin1Char('1'));
        UserPermissions[kCheckInRight - 1] = QLatin1Char('0');
        // The box's button in the language shown, as Qt names its standard button.
        J.ExpectMessage(QString(), QCoreApplication::translate("QPlatformTheme", "OK"),
                        FLanguage + QStringLiteral(" no right to check in"));
        SheetMenu(kBookedPlace, QStringLiteral("booked"), QStringLiteral("GuestCheckIn1"));
        const QStringList Texts = J.WaitMessagesAnswered();
        UserPermissions = Rights;
        TWalk Walk(FLanguage, QStringLiteral("MessageBox/rights"), Findings);
        for (const QString& Text : Texts) Walk.MessageBoxText(Text);
    }

    void FindGuest() {
        J.Action(MainForm, QStringLiteral("FindGuest2"))->trigger();
        LookAndClose(QStringLiteral("FindGuestForm"), QStringLiteral("find"));
    }

    // Every item of the Settings menu opens its window (the settings window on one of its
    // pages, the room types, the rates, the extras); each is walked and closed again.
    void SettingsPages() {
        for (const char* Item :
             {"General1", "UsersandSecurity1", "TaxesandExtraTaxes1", "RoomTypes1", "Rooms1",
              "RoomRates1", "RoomExtraSales1", "RoomPackages1", "TravelAgents1", "PaymentTypes1",
              "GuaranteeTypes1", "HouseKeepingTypes1", "EmailandLetters1"}) {
            QWidgetList Before;
            for (QWidget* Top : QApplication::topLevelWidgets())
                if (Top->isVisible()) Before << Top;
            J.ChooseMenuItem(J.Find(MainForm, QStringLiteral("SettingsButton")),
                             QString::fromLatin1(Item));
            QWidget* Window = nullptr;
            J.WaitUntil(
                [&] {
                    for (QWidget* Top : QApplication::topLevelWidgets())
                        if (Top->isVisible() && !Before.contains(Top) &&
                            !qobject_cast<QMenu*>(Top) && !Top->objectName().isEmpty())
                            Window = Top;
                    return Window != nullptr;
                },
                QStringLiteral("the window of %1").arg(QString::fromLatin1(Item)));
            const QString Name = Window->objectName();
            Look(Window, QString::fromLatin1(Item));
            if (Name == SettingsForm)
                J.Click(SettingsForm, QStringLiteral("Button12"));
            else
                Window->close();
            J.WaitClosed(Name);
        }
    }

    static QStringList PreparedTexts() {
        QStringList Texts;
        if (!DATAForm.Assigned()) return Texts;
        for (const TPreparedPage& Page : DATAForm->frxMAIN->PreparedReport().Pages)
            for (const TPreparedObject& Object : Page.Objects)
                if (Object.Kind() == TReportObjectKind::Memo) Texts << Object.Text;
        return Texts;
    }

    // Five reports previewed on the Reports page.
    void Reports() {
        TPager* Pager = PagerOf(MainForm);
        J.Click(Pager->TabBar(), Pager->TabBar()->tabRect(pgReports).center());
        for (const char* Report : {"ReportArrivals", "ReportDailyOccupancy", "ReportRooms",
                                   "ReportHouseKeeping", "ReportEstimatedTax"}) {
            const QStringList Before = PreparedTexts();
            J.Click(MainForm, QString::fromLatin1(Report));
            J.WaitUntil(
                [&] {
                    const QStringList Now = PreparedTexts();
                    return !Now.isEmpty() && Now != Before;
                },
                QStringLiteral("the preview of %1").arg(QString::fromLatin1(Report)));
            Look(J.Window(MainForm), QString::fromLatin1(Report), true);
            J.Click(Pager->TabBar(), Pager->TabBar()->tabRect(pgBookingSheet).center());
            J.Click(Pager->TabBar(), Pager->TabBar()->tabRect(pgReports).center());
        }
        J.Click(Pager->TabBar(), Pager->TabBar()->tabRect(pgBookingSheet).center());
    }

    TJourney& J;
    QString FLanguage;
};

// The findings the translation has not reached yet, one per line as the failure message
// writes them (kind, language, window, object, text; "#" starts a comment).
QSet<QString> KnownFindings() {
    QSet<QString> Known;
    QFile File(QStringLiteral(QUORVANE_E2E_KNOWN_FINDINGS));
    if (!File.open(QIODevice::ReadOnly | QIODevice::Text)) return Known;
    for (const QString& Line : QString::fromUtf8(File.readAll()).split(QLatin1Char('\n')))
        if (!Line.trimmed().isEmpty() && !Line.startsWith(QLatin1Char('#'))) Known << Line;
    return Known;
}

TEST(TLanguages, EveryWindowInEnglishAndGreek) {
    TJourney Journey(QStringLiteral("languages"));
    Journey.ExtraFixture = StaysFixture;
    std::vector<TFinding> Findings;
    const int Status = Journey.Run([&](TJourney& J) {
        TVisits Visits(J);
        Visits.Pass(QStringLiteral("English"));
        Visits.ChooseLanguage(1);
        Visits.Pass(QStringLiteral("Greek"));
        Visits.ChooseLanguage(0);
        Findings = std::move(Visits.Findings);
    });
    EXPECT_FALSE(Journey.Failed());
    EXPECT_EQ(Status, 0);

    QStringList All, New;
    QSet<QString> Seen;
    const QSet<QString> Known = KnownFindings();
    for (const TFinding& Finding : Findings) {
        const QString Key = Finding.Key();
        if (Seen.contains(Key)) continue;
        Seen << Key;
        All << Key;
        if (!Known.contains(Key)) New << Finding.Line();
    }
    QFile Report(Journey.ShotsFolder() + QStringLiteral("/findings.txt"));
    if (Report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        Report.write((All.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    EXPECT_TRUE(New.isEmpty()) << New.size()
                               << " texts in English in Greek, texts cut and controls overlapping "
                                  "(kind, language, window/page, control, text):\n"
                               << New.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace quorvane::e2e

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
