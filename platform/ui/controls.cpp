// Small controls.

#include "platform/ui/controls.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>
#include <cmath>

#include "platform/ui/translation.h"

TTrackBar::TTrackBar(Qt::Orientation Orientation, QWidget* Parent) : QSlider(Orientation, Parent) {
    // Mouse tracking makes Qt deliver move events while no button is held, so OnMouseMove also
    // runs when the pointer only passes over the slider.
    setMouseTracking(true);
    // valueChanged is emitted for SetPosition and SetRange clamping as well as for dragging, so
    // OnChange runs for the program's changes too; an unset OnChange is skipped.
    connect(this, &QSlider::valueChanged, this, [this] {
        if (OnChange) OnChange();
    });
}

void TTrackBar::mouseMoveEvent(QMouseEvent* Event) {
    // The slider's own handling runs first, so dragging still moves the thumb before OnMouseMove
    // is told the point in the slider's coordinates.
    QSlider::mouseMoveEvent(Event);
    const QPoint Point = Event->position().toPoint();
    if (OnMouseMove) OnMouseMove(Point.x(), Point.y());
}

TSpinEdit::TSpinEdit(QWidget* Parent) : QSpinBox(Parent) {
    // A range this wide keeps setValue from clamping the program's values, where QSpinBox would
    // otherwise hold them to its default of 0 to 99.
    setRange(-2147483647, 2147483647);
    connect(this, &QSpinBox::valueChanged, this, [this] {
        if (OnChange) OnChange();
    });
}

TFloatSpinEdit::TFloatSpinEdit(QWidget* Parent) : QDoubleSpinBox(Parent) {
    // Wide range for the same reason as the integer edit (QDoubleSpinBox defaults to 0 to 99.99);
    // two decimals are shown unless the caller sets more.
    setRange(-1e12, 1e12);
    setDecimals(2);
    connect(this, &QDoubleSpinBox::valueChanged, this, [this] {
        if (OnChange) OnChange();
    });
}

// Built by the program's NumberText with decimals() places, so the text shown is in the same
// format that valueFromText and validate read back.
QString TFloatSpinEdit::textFromValue(double Value) const { return NumberText(Value, decimals()); }

// Prefix and suffix are stripped only when set and actually present, then blanks trimmed: with
// suffix " kg", "12,50 kg" gives "12,50", and "12,50" without it stays as it is.
QString TFloatSpinEdit::NumberPart(const QString& Text) const {
    QString Number = Text;
    if (!prefix().isEmpty() && Number.startsWith(prefix())) Number.remove(0, prefix().size());
    if (!suffix().isEmpty() && Number.endsWith(suffix())) Number.chop(suffix().size());
    return Number.trimmed();
}

double TFloatSpinEdit::valueFromText(const QString& Text) const {
    long double Value = 0;
    // The parse result is not checked here; the number part is read with the program's format
    // settings through long double and narrowed to double for the spin box.
    TryStrToFloat(S(NumberPart(Text)), Value, ProgramFormatSettings());
    return static_cast<double>(Value);
}

// Rules a keystroke by the number part alone: empty or a lone "-" is Intermediate so typing can
// start; a trailing comma after a readable number is Intermediate, so "12," can go on to "12,5"; a
// text that reads is Acceptable; anything else is Invalid, which makes Qt refuse the edit.
QValidator::State TFloatSpinEdit::validate(QString& Text, int&) const {
    const QString Trimmed = NumberPart(Text);
    if (Trimmed.isEmpty() || Trimmed == QLatin1String("-")) return QValidator::Intermediate;
    long double Value;
    if (Trimmed.endsWith(',') &&
        TryStrToFloat(S(Trimmed.chopped(1)), Value, ProgramFormatSettings()))
        return QValidator::Intermediate;
    return TryStrToFloat(S(Trimmed), Value, ProgramFormatSettings()) ? QValidator::Acceptable
                                                                     : QValidator::Invalid;
}

// ---- Colour list -----------------------------------------------------------------------------

TColorListBox::TColorListBox(QWidget* Parent) : QListWidget(Parent) {
    // The icon size equals the 16×12 swatch AddItem paints, so swatches are not scaled.
    setIconSize(QSize(16, 12));
    // itemClicked comes from the mouse only; keyboard moves and SetItemIndex do not run OnClick.
    connect(this, &QListWidget::itemClicked, this, [this] {
        if (OnClick) OnClick();
    });
}

int TColorListBox::AddItem(const QString& Text, TColor Color) {
    QPixmap Swatch(16, 12);
    // A colour that converts to no valid QColor gets a transparent swatch, so only its black
    // outline shows.
    Swatch.fill(ToQColor(Color).isValid() ? ToQColor(Color) : QColor(Qt::transparent));
    {
        QPainter Painter(&Swatch);
        Painter.setPen(Qt::black);
        // Shrinking the rectangle by one pixel keeps the outline's right and bottom edges inside
        // the 16×12 pixmap, since a one-pixel pen draws the rectangle one pixel wider and taller.
        Painter.drawRect(Swatch.rect().adjusted(0, 0, -1, -1));
    }
    // An item built with the list as parent goes at the end, so its index is count() - 1; the
    // colour is kept as a uint in UserRole for Colors to read back.
    auto* Item = new QListWidgetItem(QIcon(Swatch), Text, this);
    Item->setData(Qt::UserRole, static_cast<uint>(Color));
    return count() - 1;
}

TColor TColorListBox::Colors(int Index) const {
    const QListWidgetItem* Entry = item(Index);
    // item() gives null for an index out of range, so such an index reads as clNone.
    return Entry ? static_cast<TColor>(Entry->data(Qt::UserRole).toUInt()) : clNone;
}

QString TColorListBox::Items(int Index) const {
    const QListWidgetItem* Entry = item(Index);
    return Entry ? Entry->text() : QString();
}

int TColorListBox::IndexOf(const QString& Text) const {
    // Exact, case-sensitive text comparison; with duplicate texts the lowest index wins.
    for (int I = 0; I < count(); ++I)
        if (item(I)->text() == Text) return I;
    return -1;
}

// ---- Date and time ---------------------------------------------------------------------------

namespace {
// The earliest date stands for "no date"; the picker then shows an empty text.
const QDate NoDate(1752, 9, 14);
}  // namespace

TDatePicker::TDatePicker(QWidget* Parent) : QDateEdit(Parent) {
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    setCalendarPopup(true);
    // The minimum date doubles as the empty value: QDateEdit shows specialValueText when the date
    // equals the minimum, and no earlier date can be entered.
    setMinimumDate(NoDate);
    // A single blank rather than an empty string, because an empty specialValueText switches the
    // special value off and the empty picker would show the date itself.
    setSpecialValueText(QStringLiteral(" "));
    setDate(DateTimeToQDate(::Date()));  // today; the member Date() would read the picker
    // Connected after the first setDate, so building a picker does not run OnChange; from here on
    // SetDate, SetEmpty and typing all run it.
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (OnChange) OnChange();
    });
}

QCalendarWidget* TDatePicker::calendarWidget() const {
    // The first call wires the calendar; FCalendarMade is mutable because this is a const getter,
    // and later calls only return the calendar.
    QCalendarWidget* Calendar = QDateEdit::calendarWidget();
    if (FCalendarMade) return Calendar;
    FCalendarMade = true;
    // The drop-down has set the picker's date by the time these run.
    const auto Selected = [this](const QDate& Day) {
        if (OnDaySelect) OnDaySelect(QDateToDateTime(Day));
    };
    // clicked covers a mouse click on a day and activated covers Enter or a double click, so
    // either way of choosing runs OnDaySelect.
    connect(Calendar, &QCalendarWidget::clicked, this, Selected);
    connect(Calendar, &QCalendarWidget::activated, this, Selected);
    return Calendar;
}

namespace {

// The picker drawn as the style draws an editable combo box, which is how the date edit lays
// out its drop-down button.
QStyleOptionComboBox DropDownStyleOption(const QDateEdit& Picker) {
    // initFrom copies the picker's rectangle, state and palette; with editable and frame set the
    // style lays out an editable combo box, whose arrow area is where the date edit puts its
    // button.
    QStyleOptionComboBox Option;
    Option.initFrom(&Picker);
    Option.editable = true;
    Option.frame = true;
    Option.subControls = QStyle::SC_All;
    return Option;
}

}  // namespace

QRect TDatePicker::DropDownButtonRect() const {
    const QStyleOptionComboBox Option = DropDownStyleOption(*this);
    return style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxArrow, this);
}

void TDatePicker::DropDown() {
    // An open calendar is not pressed again; hidden, disabled or read-only pickers do nothing.
    if (!isVisible() || !isEnabled() || isReadOnly() || DroppedDown()) return;
    // The calendar made and wired before the date edit shows it.
    calendarWidget();
    // The date edit opens its calendar for a press on its button and offers no call for it.
    const QPoint Button = DropDownButtonRect().center();
    // A synthetic left press at the button's centre, with local and global positions, as a real
    // click on the button would carry.
    QMouseEvent Press(QEvent::MouseButtonPress, Button, mapToGlobal(Button), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The base handler is called directly because this class's own mousePressEvent would call
    // DropDown again.
    QDateEdit::mousePressEvent(&Press);
    // An empty picker holds the minimum date, so the calendar would open on that month; it is
    // turned to today's month without changing the date.
    if (IsEmpty()) {
        const QDate Today = DateTimeToQDate(::Date());
        calendarWidget()->setCurrentPage(Today.year(), Today.month());
    }
}

// Before the calendar exists it is not asked for, so this query never creates it.
bool TDatePicker::DroppedDown() const { return FCalendarMade && calendarWidget()->isVisible(); }

void TDatePicker::mousePressEvent(QMouseEvent* Event) {
    // A left press anywhere on a changeable picker opens the calendar instead of placing the
    // cursor in a section; other buttons and read-only pickers get the date edit's usual handling.
    if (Event->button() == Qt::LeftButton && !isReadOnly()) {
        DropDown();
        Event->accept();
        return;
    }
    QDateEdit::mousePressEvent(Event);
}

void TDatePicker::keyPressEvent(QKeyEvent* Event) {
    // Alt+Down and F4 open the calendar like a click; every other key passes the impossible-day
    // check before the date edit sees it.
    const bool AltDown = Event->key() == Qt::Key_Down && (Event->modifiers() & Qt::AltModifier);
    if ((AltDown || Event->key() == Qt::Key_F4) && !isReadOnly()) {
        DropDown();
        Event->accept();
        return;
    }
    if (RefuseImpossibleDay(Event)) return;
    QDateEdit::keyPressEvent(Event);
}

bool TDatePicker::RefuseImpossibleDay(QKeyEvent* Event) {
    const QString Key = Event->text();
    const bool Digit = Key.size() == 1 && Key[0].isDigit();
    // The first digit of a day that could have a second: Qt moves on to the month after a "3"
    // in February, so the day is followed here until its second digit.
    const bool FollowingDay = !FDayTyped.isEmpty() && FDayTyped.size() < 2 &&
                              (currentSection() == DaySection || currentSection() == MonthSection);
    // Any key that is not a single digit, a read-only picker, or a digit outside the day (and not
    // the second digit of one) ends the day being followed and goes to Qt unchanged.
    if (!Digit || isReadOnly() || (currentSection() != DaySection && !FollowingDay)) {
        FDayTyped.clear();
        return false;
    }
    // The date is kept at the first digit, before Qt applies it, so it can be put back whole.
    if (FDayTyped.isEmpty()) FDateBeforeDay = date();
    FDayTyped += Key;
    if (FDayTyped.size() == 1) {
        // A first digit above 3 cannot start a two-digit day ("5" is day 5), so nothing is
        // followed; 0 to 3 wait for a second digit.
        if (FDayTyped.toInt() > 3) FDayTyped.clear();  // a day of one digit
        return false;
    }
    // The second digit completes the day: in a 30-day month, "3" then "1" gives 31, which exceeds
    // 30 and is refused; "3" then "0" gives 30, which fits and is left to Qt.
    const int Day = FDayTyped.toInt();
    FDayTyped.clear();
    const QDate Month = FDateBeforeDay;
    // Days above 31 are left to Qt, which refuses them itself; the month tested is the one before
    // typing began, even if Qt has moved to the month section.
    if (Day <= Month.daysInMonth() || Day > 31) return false;
    // The date from before the first digit is restored and the day section selected, so the user
    // retypes the day.
    setDate(Month);
    setSelectedSection(DaySection);
    const TTranslationTable& Table = TTranslationTable::ForWindow(QStringLiteral("TDatePicker"));
    // The translated IDS_1 message is filled with the typed date as dd/MM/yyyy with zero-padded
    // day and month, then with the month's day count: typing 31 in April gives "31/04/<year>" and
    // 30.
    const QString Tip = Table.Messages()
                            .value(QStringLiteral("IDS_1"))
                            .In(TLanguageDispatcher::Instance().ActiveLanguage())
                            .arg(QStringLiteral("%1/%2/%3")
                                     .arg(Day, 2, 10, QLatin1Char('0'))
                                     .arg(Month.month(), 2, 10, QLatin1Char('0'))
                                     .arg(Month.year()))
                            .arg(Month.daysInMonth());
    // The tip appears just below the picker's lower-left corner, in global coordinates.
    QToolTip::showText(mapToGlobal(QPoint(0, height())), Tip, this);
    Event->accept();
    return true;
}

// An empty picker reads as 0 rather than as its minimum date.
TDateTime TDatePicker::Date() const { return IsEmpty() ? 0 : QDateToDateTime(date()); }

void TDatePicker::SetDate(TDateTime Value) {
    const QDate Day = DateTimeToQDate(Value);
    // Converting to QDate drops the time of day, so two values on the same day leave the picker as
    // it is.
    if (Day == date()) return;
    setDate(Day);
}

// Empty means exactly the minimum date; SetEmpty runs OnChange when the picker held another date.
bool TDatePicker::IsEmpty() const { return date() == NoDate; }

void TDatePicker::SetEmpty() { setDate(NoDate); }

TTimePicker::TTimePicker(QWidget* Parent) : QTimeEdit(Parent) {
    setDisplayFormat(QStringLiteral("HH:mm"));
    connect(this, &QTimeEdit::timeChanged, this, [this] {
        if (OnChange) OnChange();
    });
}

// Converted from the edit's QTime; the "HH:mm" format shows no seconds.
TDateTime TTimePicker::Time() const { return QTimeToDateTime(time()); }

void TTimePicker::SetTime(TDateTime Value) { setTime(DateTimeToQTime(Value)); }
