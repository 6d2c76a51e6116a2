// The Layout View: the hotel's floor plan with one icon per room, coloured for a night by the
// free-room search, clicked for the layout menu while the page is locked and dragged to a new
// place (stored with its room) while it is unlocked.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "app/frontdesk/available_rooms.h"
#include "app/hotel/data_module.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/ui/controls.h"
#include "platform/ui/pagers.h"

namespace {

const QString IconPrefix = QStringLiteral("Room_");
const QColor IconRed(255, 0, 0);    // $0000FF
const QColor IconGreen(0, 255, 0);  // $00FF00
// The fixed heights above and below the floor plan: 48, 49, 80, 21, 112, 6 and 28.
constexpr int FixedHeights = 344;
// Sizes and positions beyond these are no layout of a screen.
constexpr int LargestSize = 10000;
constexpr int LargestPosition = 1000000;
// The size-all cursor a drag set, restored by its release.
bool DragCursorSet = false;

// Rounds half to even, the result bound to the positions a layout may hold.
int RoundHalfEven(double Value) {
    if (!std::isfinite(Value)) return 0;
    Value = std::clamp(Value, -double(LargestPosition), double(LargestPosition));
    double Rounded = std::round(Value);
    if (std::fabs(Value - std::trunc(Value)) == 0.5) Rounded = 2.0 * std::round(Value / 2.0);
    return static_cast<int>(Rounded);
}

// The stored position on the window: X over the window's width less 6 per screen width, Y over
// the picture's height per screen height less the fixed heights.
int PlacedLeft(int X, int W, int SW) {
    return SW > 0 ? RoundHalfEven(double(X) * (W - 6) / SW) : X;
}
int PlacedTop(int Y, int H, int SH) {
    return SH - FixedHeights > 0 ? RoundHalfEven(double(H) / (SH - FixedHeights) * Y) : Y;
}
// And back: the position to store for an icon left at Left, Top, so that the next placing puts
// it there again. Unscaled when the window or the picture has no size to scale by.
int StoredX(int Left, int W, int SW) {
    return W - 6 > 0 && SW > 0 ? RoundHalfEven(double(Left) * SW / (W - 6)) : Left;
}
int StoredY(int Top, int H, int SH) {
    return H > 0 && SH - FixedHeights > 0 ? RoundHalfEven(double(Top) * (SH - FixedHeights) / H)
                                          : Top;
}

// A number of a setting or a room row; anything else is a failure of the layout.
int Number(const QString& Text, int Lowest, int Highest) {
    bool Ok = false;
    const int Value = Text.trimmed().toInt(&Ok);
    if (!Ok || Value < Lowest || Value > Highest)
        throw std::runtime_error("layout value out of range: " + Text.toStdString());
    return Value;
}

QString RoomText(TDataSet& Rooms, const char* Name) {
    return Q(Rooms.FieldByName(Name)->AsString());
}

// A room number forms a name when it is letters, digits and underscores.
bool FormsName(const QString& RoomNo) {
    if (RoomNo.isEmpty()) return false;
    return std::all_of(RoomNo.begin(), RoomNo.end(), [](QChar C) {
        return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
               C == '_';
    });
}

// A room's icon: back colour, bold black caption, black border, corner radius.
class TLayoutIcon : public QAbstractButton {
public:
    TLayoutIcon(TFormMain& Main, QWidget* Parent) : QAbstractButton(Parent), FMain(Main) {
        QFont Bold = font();
        Bold.setBold(true);
        setFont(Bold);
        setProperty("IconColor", QStringLiteral("#FF0000"));
    }
    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& Color) {
        FBackColor = Color;
        update();
    }
    int Radius() const { return FRadius; }
    void SetRadius(int Radius) {
        FRadius = Radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter Painter(this);
        Painter.setRenderHint(QPainter::Antialiasing, FRadius > 0);
        Painter.setPen(QPen(Qt::black, 1));
        Painter.setBrush(FBackColor);
        const QRectF Box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double R = std::min<double>(FRadius, std::min(width(), height()) / 2.0);
        Painter.drawRoundedRect(Box, R, R);
        Painter.setPen(Qt::black);
        Painter.drawText(rect(), Qt::AlignCenter, text());
    }
    // While the page is unlocked the mouse drags the icon; locked, it clicks it.
    void mousePressEvent(QMouseEvent* Event) override {
        if (!SheetLocked && Event->button() == Qt::LeftButton) {
            FMain.LayoutIconMouseDown(this, Event->globalPosition().toPoint());
            Event->accept();
            return;
        }
        QAbstractButton::mousePressEvent(Event);
    }
    void mouseMoveEvent(QMouseEvent* Event) override {
        if (FMain.inReposition) {
            FMain.LayoutIconMouseMove(this, Event->globalPosition().toPoint());
            Event->accept();
            return;
        }
        QAbstractButton::mouseMoveEvent(Event);
    }
    void mouseReleaseEvent(QMouseEvent* Event) override {
        if (FMain.inReposition) {
            FMain.LayoutIconMouseUp(this);
            Event->accept();
            return;
        }
        QAbstractButton::mouseReleaseEvent(Event);
    }

private:
    TFormMain& FMain;
    QColor FBackColor = IconRed;
    int FRadius = 0;
};

void Colour(QWidget* Icon, bool Free) {
    Icon->setProperty("IconColor", Free ? QStringLiteral("#00FF00") : QStringLiteral("#FF0000"));
    if (auto* Own = dynamic_cast<TLayoutIcon*>(Icon))
        Own->SetBackColor(Free ? IconGreen : IconRed);
    else
        Icon->setStyleSheet(QStringLiteral("background-color: ") +
                            (Free ? QStringLiteral("#00FF00;") : QStringLiteral("#FF0000;")));
}

QAction* LayoutItem(QMenu* Menu, const char* Name, const char* Caption) {
    QAction* Item = Menu->addAction(QString::fromUtf8(Caption));
    Item->setObjectName(QString::fromLatin1(Name));
    return Item;
}

// The Markers settings and the rooms, read and checked before any icon changes.
struct TLayoutRoom {
    QString RoomNo;
    int X = 0;
    int Y = 0;
};
struct TLayoutPlan {
    int Width = 0;
    int Height = 0;
    int Radius = 0;
    QPixmap Picture;
    std::vector<TLayoutRoom> Rooms;
};

}  // namespace

void TFormMain::CreateLayoutView() {
    auto* Fill = new QVBoxLayout(Panel7);
    Fill->setContentsMargins(0, 0, 0, 0);
    Fill->addWidget(Image3);
    Image3->setScaledContents(true);
    Image3->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    PlannerDatePicker11->OnDaySelect = [this](TDateTime Day) { PlannerDatePicker11DaySelect(Day); };

    AdvPopupMenuLayout = new QMenu(this);
    AdvPopupMenuLayout->setObjectName(QStringLiteral("AdvPopupMenuLayout"));
    connect(LayoutItem(AdvPopupMenuLayout, "Newreservation2", "New Reservation"),
            &QAction::triggered, this, [this] { Newreservation2Click(); });
    connect(LayoutItem(AdvPopupMenuLayout, "Edit7", "Edit Reservation"), &QAction::triggered, this,
            [this] { Edit7Click(); });
    connect(LayoutItem(AdvPopupMenuLayout, "Cancel1", "Cancel Reservation"), &QAction::triggered,
            this, [this] { Cancel1Click(); });
    connect(LayoutItem(AdvPopupMenuLayout, "Invoice1", "Room Invoice"), &QAction::triggered, this,
            [this] { Invoice1Click(); });

    MainWindowHooks.RefreshLayoutView = [] {
        if (FormMain.Assigned())
            FormMain->PlannerDatePicker11DaySelect(FormMain->PlannerDatePicker11->Date());
    };
    // The tool bar's Cancel, New, Edit and Invoice (the layout action picker).
    CreateLayoutActionCommands();
}

namespace {

// A room's icon at its stored position, clicked for the layout menu while the page is locked.
TLayoutIcon* NewIcon(TFormMain& Main, const TLayoutRoom& Room) {
    auto* Icon = new TLayoutIcon(Main, Main.Panel7);
    Icon->setObjectName(IconPrefix + Room.RoomNo);
    Icon->setText(Room.RoomNo);
    Icon->move(Room.X, Room.Y);
    QObject::connect(Icon, &QAbstractButton::clicked, &Main, [&Main, Icon] {
        if (SheetLocked) Main.LayoutClick(Icon);
    });
    Icon->show();
    Icon->raise();
    return Icon;
}

TLayoutPlan ReadLayoutPlan(const QString& BWidth, const QString& BHeight, const QString& Corner,
                           const QString& Radius, const QString& Path) {
    TLayoutPlan Plan;
    Plan.Width = Number(BWidth, 1, LargestSize);
    Plan.Height = Number(BHeight, 1, LargestSize);
    Plan.Radius = Corner == QStringLiteral("True") ? Number(Radius, 0, LargestSize) : 0;
    TSKNQuery& Rooms = *DATAForm->SKNRooms;
    Rooms.Close();
    Rooms.Open();
    QSet<QString> Seen;
    for (Rooms.First(); !Rooms.Eof(); Rooms.Next()) {
        TLayoutRoom Room;
        Room.RoomNo = RoomText(Rooms, "RoomNo");
        if (!FormsName(Room.RoomNo) || Seen.contains(Room.RoomNo))
            throw std::runtime_error("room number forms no icon name");
        Seen.insert(Room.RoomNo);
        Room.X = Number(RoomText(Rooms, "X.Pos"), -LargestPosition, LargestPosition);
        Room.Y = Number(RoomText(Rooms, "Y.Pos"), -LargestPosition, LargestPosition);
        Plan.Rooms.push_back(Room);
    }
    Rooms.First();
    if (Path.isEmpty() || !Plan.Picture.load(Path))
        throw std::runtime_error("the floor plan does not load");
    return Plan;
}

}  // namespace

void TFormMain::CreateLayoutIcons() {
    std::vector<QWidget*> Made;
    try {
        const TLayoutPlan Plan = ReadLayoutPlan(Config("Markers.BWidth"), Config("Markers.BHeight"),
                                                Config("Markers.CornerButton"),
                                                Config("Markers.Radius"), Config("Markers.Path"));
        for (const TLayoutRoom& Room : Plan.Rooms) {
            if (Panel7->findChild<QWidget*>(IconPrefix + Room.RoomNo, Qt::FindDirectChildrenOnly))
                throw std::runtime_error("the icon exists");
            TLayoutIcon* Icon = NewIcon(*this, Room);
            Made.push_back(Icon);
            Icon->resize(Plan.Width, Plan.Height);
            Icon->SetRadius(Plan.Radius);
        }
        Image3->setPixmap(Plan.Picture);
        LayoutIconsCreated = true;
        LayoutIconsFailed = false;
    } catch (const std::exception&) {
        for (QWidget* Icon : Made) delete Icon;
        LayoutIconsFailed = true;
        AdvOfficePager1->SetTabVisible(pgLayoutView, false);
    }
}

void TFormMain::EditLayoutIcons() {
    try {
        const TLayoutPlan Plan = ReadLayoutPlan(Config("Markers.BWidth"), Config("Markers.BHeight"),
                                                Config("Markers.CornerButton"),
                                                Config("Markers.Radius"), Config("Markers.Path"));
        for (const TLayoutRoom& Room : Plan.Rooms) {
            QWidget* Found =
                Panel7->findChild<QWidget*>(IconPrefix + Room.RoomNo, Qt::FindDirectChildrenOnly);
            auto* Icon = dynamic_cast<TLayoutIcon*>(Found);
            if (Found && !Icon) continue;  // not an icon of ours
            // A room added since the icons were made gets its icon now.
            if (!Icon) Icon = NewIcon(*this, Room);
            Icon->resize(Plan.Width, Plan.Height);
            Icon->SetRadius(Plan.Radius);
        }
        Image3->setPixmap(Plan.Picture);
        LayoutIconsFailed = false;
    } catch (const std::exception&) {
        LayoutIconsFailed = true;
        AdvOfficePager1->SetTabVisible(pgLayoutView, false);
    }
}

void TFormMain::PlaceLayoutIcons() {
    if (!LayoutIconsCreated) return;
    const QScreen* Screen = screen();
    if (!Screen) return;
    const int W = width(), SW = Screen->geometry().width(), SH = Screen->geometry().height();
    const int H = Image3->height();
    TSKNQuery& Rooms = *DATAForm->SKNRooms;
    if (!Rooms.Active()) Rooms.Open();
    for (Rooms.First(); !Rooms.Eof(); Rooms.Next()) {
        QWidget* Icon = Panel7->findChild<QWidget*>(IconPrefix + RoomText(Rooms, "RoomNo"),
                                                    Qt::FindDirectChildrenOnly);
        if (!Icon) continue;
        bool OkX = false, OkY = false;
        const int X = RoomText(Rooms, "X.Pos").trimmed().toInt(&OkX);
        const int Y = RoomText(Rooms, "Y.Pos").trimmed().toInt(&OkY);
        if (!OkX || !OkY) continue;
        Icon->move(PlacedLeft(std::clamp(X, -LargestPosition, LargestPosition), W, SW),
                   PlacedTop(std::clamp(Y, -LargestPosition, LargestPosition), H, SH));
    }
    Rooms.First();
}

void TFormMain::PlannerDatePicker11DaySelect(TDateTime SelDate) {
    const TDateTime Day = std::floor(SelDate);
    TAvailableRooms& Search = AvailableRooms.Create();
    Search.CalculateEmtyRooms(Day, Day + 1);
    const QStringList Free = Search.ListedRooms();
    for (QWidget* Icon : Panel7->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (Icon->objectName().startsWith(IconPrefix)) Colour(Icon, false);
    for (const QString& RoomNo : Free)
        if (QWidget* Icon =
                Panel7->findChild<QWidget*>(IconPrefix + RoomNo, Qt::FindDirectChildrenOnly))
            Colour(Icon, true);
}

void TFormMain::PlannerDatePicker11Click() { PlannerDatePicker11->DropDown(); }

void TFormMain::LayoutClick(QWidget* Sender) {
    auto* Icon = qobject_cast<QAbstractButton*>(Sender);
    if (!Icon) return;
    LayoutRoomNo = Icon->text();
    AdvPopupMenuLayout->popup(QCursor::pos());
}

int TFormMain::SnapToGrid(int Step, double Value) {
    if (Step <= 0) return RoundHalfEven(Value);
    return RoundHalfEven(Value / Step) * Step;
}

void TFormMain::LayoutIconMouseDown(QWidget* Sender, QPoint GlobalPos) {
    (void)Sender;  // Qt keeps the mouse with the pressed icon until the release.
    inReposition = true;
    oldPos = GlobalPos;
}

void TFormMain::LayoutIconMouseMove(QWidget* Sender, QPoint GlobalPos) {
    if (!inReposition || !Sender) return;
    if (!DragCursorSet) {
        QApplication::setOverrideCursor(Qt::SizeAllCursor);
        DragCursorSet = true;
    }
    const int Left = SnapToGrid(1, Sender->x() + GlobalPos.x() - oldPos.x());
    const int Top = SnapToGrid(1, Sender->y() + GlobalPos.y() - oldPos.y());
    Sender->move(Left, Top);
    oldPos = GlobalPos;
    // The position stored as the placing reads it back.
    const QScreen* Screen = screen();
    const int SW = Screen ? Screen->geometry().width() : 0;
    const int SH = Screen ? Screen->geometry().height() : 0;
    TSKNQuery& Rooms = *DATAForm->SKNRooms;
    if (!Rooms.Active()) Rooms.Open();
    for (Rooms.First(); !Rooms.Eof(); Rooms.Next()) {
        if (IconPrefix + RoomText(Rooms, "RoomNo") != Sender->objectName()) continue;
        Rooms.Edit();
        Rooms.FieldByName("X.Pos")->SetAsString(S(QString::number(StoredX(Left, width(), SW))));
        Rooms.FieldByName("Y.Pos")->SetAsString(
            S(QString::number(StoredY(Top, Image3->height(), SH))));
        Rooms.Post();
        break;
    }
}

void TFormMain::LayoutIconMouseUp(QWidget* Sender) {
    (void)Sender;
    if (!inReposition) return;
    if (DragCursorSet) {
        QApplication::restoreOverrideCursor();
        DragCursorSet = false;
    }
    inReposition = false;
}
