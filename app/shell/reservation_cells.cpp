// The stays on the booking sheet: how a stay looks (colour, pictures, lines), where it lies
// (its room's row and the columns of its nights in the shown year), and the three drawings:
// every stay of the year, one stay after a change, and the rooms of one group.
// A stay is drawn only over its nights in SheetYear: one that began the year before starts on
// 1 January, one that runs on past 31 December is cut at the last day column, and one with
// no night in the year is not drawn (its cells would fall on the wrong days).

#include "app/shell/reservation_cells.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/hotel/data_module.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/yes_no.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/resources.h"

using TCell = TFormMain::TComplexGradientCell;

void TCell::Draw(QPainter& Canvas, const QRect& R, TStringGrid& Grid, bool Selected, int Row,
                 int Col) {
    (void)Grid, (void)Selected, (void)Row, (void)Col;
    Paint(Canvas, R, CellFontSize);
}

void TCell::Paint(QPainter& Canvas, const QRect& R, int FontSize) const {
    Canvas.save();
    QFont Font = Canvas.font();
    Font.setPointSize(FontSize);
    Canvas.setFont(Font);
    Canvas.setRenderHint(QPainter::Antialiasing);
    Canvas.setBrush(ToQColor(mycolor));
    Canvas.setPen(QPen(Qt::black, 1));
    Canvas.drawRoundedRect(
        QRectF(QPointF(R.left() + 1, R.top() + 2), QPointF(R.right() - 1, R.bottom() - 1)), 12.5,
        12.5);
    // The texts start in the part of the range in view, so a stay scrolled half out of view
    // still shows its guest.
    const int Left = std::max(R.left(), Canvas.clipBoundingRect().toRect().left());
    Canvas.setPen(Qt::black);
    const QFontMetrics Metrics(Font);
    Canvas.drawText(Left + 20, R.top() + 3 + Metrics.ascent(), FLine1Txt);
    if (ShowSecondLine)
        Canvas.drawText(Left + 20, R.top() + SecondLineTop + Metrics.ascent(), FLine2Txt);
    if (!FPicture.isNull()) Canvas.drawPixmap(R.left() + 1, R.top() + 2, FPicture);
    if (!FPictureRight.isNull())
        Canvas.drawPixmap(R.right() + 1 - FPictureRight.width(),
                          R.bottom() - 1 - FPictureRight.height(), FPictureRight);
    Canvas.restore();
}

namespace {

// The settings the cells are drawn with.
struct TCellSettings {
    bool ViewTravelAgent = false;
    bool ViewRequirements = false;
    bool ViewPhoneNumber = false;
    TColor CheckIn = clNone;
    TColor CheckOut = clNone;
    TColor PendingPayment = clNone;
    TColor BlockedRoom = clNone;
};

// One stay as the drawings read it, from whichever rows hold its columns.
struct TStay {
    QString RoomID;
    QString SplittedTo;
    TDateTime Arrival = 0;
    TDateTime SplittedFrom = 0;
    int Nights = 0;  // NoNights
    bool CheckedIn = false;
    bool CheckedOut = false;
    bool Blocked = false;
    bool Splitted = false;
    bool IsGroup = false;
    QString GroupID;
    QString TravelAgent;
    QString GuestName;  // LastName, a blank and the first letter of FirstName
    QString LastName;
    QString Requirements;
    QString Phone;
    QString CustomColor;
    double Balance = 0;
};

QString Text(TDataSet& Data, const char* Name) { return Q(Data.FieldByName(Name)->AsString()); }
bool YesNo(TDataSet& Data, const char* Name) {
    return StrToBool(Data.FieldByName(Name)->AsString());
}
TDateTime DateOf(TDataSet& Data, const char* Name) {
    TField* Field = Data.FieldByName(Name);
    return Field->IsNull() ? 0 : std::floor(Field->AsDateTime());
}

QString GuestNameOf(const QString& LastName, const QString& FirstName) {
    return LastName + " " + FirstName.left(1);
}

// The stay's columns whose stored text is converted: a value that does not convert raises.
void ReadConvertedStayColumns(TDataSet& Row, TStay& Stay) {
    Stay.Arrival = DateOf(Row, "ArrivalDate");
    Stay.SplittedFrom = DateOf(Row, "SplittedFrom");
    Stay.Nights = Row.FieldByName("NoNights")->AsInteger();
    Stay.Blocked = YesNo(Row, "Blocked");
    Stay.Splitted = YesNo(Row, "Splitted");
    Stay.CheckedIn = YesNo(Row, "CheckedIn");
    Stay.CheckedOut = YesNo(Row, "CheckedOut");
    Stay.IsGroup = YesNo(Row, "IsGroup");
    Stay.Balance = Row.FieldByName("Balance")->AsFloat();
}

// The stay's own columns from a row of GuestReservations (any query that selects them).
void ReadStayColumns(TDataSet& Row, TStay& Stay) {
    Stay.RoomID = Text(Row, "RoomID");
    Stay.SplittedTo = Text(Row, "SplittedTo");
    ReadConvertedStayColumns(Row, Stay);
    Stay.GroupID = Text(Row, "GroupID");
    Stay.TravelAgent = Text(Row, "TravelAgent");
    Stay.Requirements = Text(Row, "Requirements");
    Stay.CustomColor = Text(Row, "CustomColor");
}

// The guest's columns from a row of GuestDetails.
void ReadGuestColumns(TDataSet& Guest, TStay& Stay) {
    Stay.LastName = Text(Guest, "LastName");
    Stay.GuestName = GuestNameOf(Stay.LastName, Text(Guest, "FirstName"));
    Stay.Phone = Text(Guest, "Phone");
}

// How money due marks a cell: on a stay in any state or only on a checked-out one, and with
// the picture "notpaid" or without it.
struct TDueRule {
    bool AnyState = false;
    bool Picture = true;
};

// A colour stored as text; one that does not convert (a room block's empty CustomColor, a
// mistyped setting) is Default, so no stored colour stops a drawing.
TColor StoredColor(const QString& Text, TColor Default) {
    TColor Color = Default;
    if (!TryStringToColor(S(Text), Color)) Color = Default;
    return Color;
}

// The fill of a stay that has none of its own that converts.
constexpr TColor NoCustomColor = clWhite;

// The look the cell rules give a stay: colour, money due, room block, group pictures, lines.
// A room block takes the block's colour and picture whatever its other columns hold.
void ApplyCellRules(const TStay& Stay, const TCellSettings& Settings, TCell& Cell,
                    TDueRule Due = {}) {
    if (Stay.Blocked) {
        Cell.FPicture = NamedPicture("Blocked");
        Cell.mycolor = Settings.BlockedRoom;
    } else {
        Cell.mycolor =
            Stay.CheckedIn ? Settings.CheckIn : StoredColor(Stay.CustomColor, NoCustomColor);
        if (Stay.CheckedOut) Cell.mycolor = Settings.CheckOut;
        if (Stay.Balance > 0 && (Stay.CheckedOut || Due.AnyState)) {
            Cell.mycolor = Settings.PendingPayment;
            if (Due.Picture) Cell.FPicture = NamedPicture("notpaid");
        }
    }
    if (Stay.IsGroup) Cell.FPicture = NamedPicture("MainGroup");
    if (!Stay.GroupID.isEmpty()) Cell.FPicture = NamedPicture("group");
    Cell.FLine1Txt = Settings.ViewTravelAgent && !Stay.TravelAgent.isEmpty()
                         ? Stay.TravelAgent + " | " + Stay.GuestName
                         : Stay.GuestName;
    if (Settings.ViewRequirements)
        Cell.FLine2Txt = Settings.ViewPhoneNumber && !Stay.Phone.isEmpty()
                             ? Stay.Requirements + " \u2022 " + Stay.Phone
                             : Stay.Requirements;
}

TCellSettings ReadCellSettings(bool WithViewKeys) {
    TDATAForm& Data = *DATAForm;
    TCellSettings Settings;
    if (WithViewKeys) {
        TSKNQuery& General = *Data.SKNUniversal2;
        OpenGeneralSettings(General);
        Settings.ViewTravelAgent = YesNo(General, "View.TravelAgent");
        Settings.ViewRequirements = YesNo(General, "View.Requirements");
        Settings.ViewPhoneNumber = YesNo(General, "View.PhoneNumber");
    }
    TSKNQuery& Config = *Data.SKNQueryConfig;
    // A settings row made just now is read too.
    if (Config.Active() && Config.IsEmpty()) Config.Refresh();
    const auto Colour = [&Config](const char* Key, TColor Default) {
        return Config.IsEmpty() ? Default
                                : StoredColor(Q(Config.FieldByName(Key)->AsString()), Default);
    };
    // A colour setting that does not convert draws in the colour a new settings row has.
    Settings.CheckIn = Colour("Colors.CheckIn", clLime);
    Settings.CheckOut = Colour("Colors.CheckOut", clSilver);
    Settings.PendingPayment = Colour("Colors.PendingPayment", clRed);
    Settings.BlockedRoom = Colour("Colors.BlockedRoom", clGray);
    return Settings;
}

// The columns of the nights from First up to (not including) Last that lie in SheetYear:
// the first column and the count; false when none does.
bool ColumnsOf(TDateTime First, TDateTime Last, int& Col, int& Span) {
    const TDateTime YearStart = EncodeDate(SheetYear, 1, 1);
    const TDateTime YearEnd = EncodeDate(SheetYear + 1, 1, 1);
    const TDateTime From = std::max(First, YearStart);
    const TDateTime To = std::min(Last, YearEnd);
    if (To <= From) return false;
    Col = FirstDayCol + static_cast<int>(From - YearStart);
    Span = static_cast<int>(To - From);
    return true;
}

// The sheet rows of the rooms, read once for a drawing of many stays: a room's row is the one
// RoomRow gives, without a statement per stay. A room ID this reading does not know (not a
// number, or no such room) goes to RoomRow, which answers for it as it always does.
class TRoomRows {
public:
    explicit TRoomRows(TFormMain& Main)
        : FMain(Main), FSortNos(ReadRoomSortNumbers(*DATAForm->SKNUniversal3)) {}

    int Row(const QString& RoomID) const {
        int32_t ID = 0;
        const auto Found = TryStrToInt(S(RoomID), ID) ? FSortNos.find(ID) : FSortNos.end();
        if (Found == FSortNos.end()) return FMain.RoomRow(RoomID);
        return StrToInt(Found->second) + SheetFixedRows - 1;
    }

private:
    static constexpr int SheetFixedRows = 3;
    TFormMain& FMain;
    std::unordered_map<int32_t, std::string> FSortNos;
};

}  // namespace

// Where and how the drawings put a stay's pieces on the sheet.
class TStayPainter {
public:
    TStayPainter(TFormMain& Main, const TCellSettings& Settings, const TStayDrawing& Drawing = {})
        : TStayPainter(Main, *Main.AdvStringGrid1, Settings, Drawing) {}
    TStayPainter(TFormMain& Main, TStringGrid& Grid, const TCellSettings& Settings,
                 const TStayDrawing& Drawing)
        : FMain(Main), FGrid(Grid), FSettings(Settings), FDrawing(Drawing) {}
    // A painter of many stays finds the rooms' rows in Rooms.
    TStayPainter(TFormMain& Main, TStringGrid& Grid, const TCellSettings& Settings,
                 const TStayDrawing& Drawing, const TRoomRows& Rooms)
        : FMain(Main), FGrid(Grid), FSettings(Settings), FDrawing(Drawing), FRooms(&Rooms) {}

    // Merges the nights First to Last (exclusive) in the room's row, gives the range the
    // text " " and the cell; ClearFirst clears what the range's first cell held before.
    // Nothing happens when no night lies in SheetYear.
    void Place(const QString& RoomID, TDateTime First, TDateTime Last, std::shared_ptr<TCell> Cell,
               bool ClearFirst) {
        int Col = 0, Span = 0;
        if (!ColumnsOf(First, Last, Col, Span)) return;
        const int Row = FRooms ? FRooms->Row(RoomID) : FMain.RoomRow(RoomID);
        SheetRow = Row;
        SheetCol = Col;
        if (ClearFirst) FGrid.ClearCell(Col, Row);
        FGrid.MergeCells(Col, Row, Span, 1);
        FGrid.SetCell(Col, Row, " ");
        CellColor = Cell->mycolor;
        FGrid.SetCellGraphic(Col, Row, std::move(Cell));
    }

    std::shared_ptr<TCell> NewCell() const {
        return FDrawing.NewCell ? FDrawing.NewCell() : std::make_shared<TCell>();
    }

    std::shared_ptr<TCell> RuledCell(const TStay& Stay, bool FirstPiece = false) {
        auto Cell = NewCell();
        const bool Every = FDrawing.DueMarksEveryStay;
        ApplyCellRules(Stay, FSettings, *Cell, {Every, !(Every && FirstPiece)});
        return Cell;
    }

    // A stay in two rooms: the first piece up to the night before SplittedFrom, the second from
    // SplittedFrom in the room SplittedTo (its cell cleared first); ClearFirstPiece clears the
    // first piece's cell too.
    void PlaceSplit(const TStay& Stay, TDateTime Departure, bool ClearFirstPiece) {
        auto First = RuledCell(Stay, true);
        First->FPictureRight = NamedPicture("SplittRight");
        Place(Stay.RoomID, Stay.Arrival, Stay.SplittedFrom, First, ClearFirstPiece);
        auto Second = NewCell();
        Second->FPicture = NamedPicture("SplittLeft");
        TStay Rest = Stay;
        Rest.IsGroup = false;  // the second piece shows no group picture
        Rest.GroupID.clear();
        ApplyCellRules(Rest, FSettings, *Second);
        Place(Stay.SplittedTo, Stay.SplittedFrom, Departure, Second, true);
    }

    // A room block redrawn: the block's colour and picture, line 1 the guest's last name.
    void PlaceBlock(const TStay& Stay, TDateTime Departure) {
        auto Cell = NewCell();
        Cell->FPicture = NamedPicture("Blocked");
        Cell->mycolor = FSettings.BlockedRoom;
        Cell->FLine1Txt = Stay.LastName;
        Place(Stay.RoomID, Stay.Arrival, Departure, Cell, true);
    }

private:
    TFormMain& FMain;
    TStringGrid& FGrid;
    const TCellSettings& FSettings;
    TStayDrawing FDrawing;
    const TRoomRows* FRooms = nullptr;
};

void TFormMain::AvailableRoomIds() { RoomIdFilter = ReadRoomIdFilter(*DATAForm->SKNUniversal3); }

void TFormMain::InsertReservations_GDI_Plus() { DrawYearStays(*this, *AdvStringGrid1); }

void DrawYearStays(TFormMain& Main, TStringGrid& Grid, const TStayDrawing& Drawing) {
    Main.AvailableRoomIds();
    const TCellSettings Settings = ReadCellSettings(true);
    TSKNQuery& Stays = *DATAForm->SKNUniversal2;
    OpenYearStaysToDraw(Stays, SheetYear, RoomIdFilter);
    const TRoomRows Rooms(Main);
    TStayPainter Painter(Main, Grid, Settings, Drawing, Rooms);
    for (Stays.First(); !Stays.Eof(); Stays.Next()) {
        TStay Stay;
        ReadStayColumns(Stays, Stay);
        ReadGuestColumns(Stays, Stay);
        const TDateTime Departure = Stay.Arrival + Stay.Nights;
        if (Stay.Blocked)
            Painter.Place(Stay.RoomID, Stay.Arrival, Departure, Painter.RuledCell(Stay), false);
        else if (Stay.Splitted)
            Painter.PlaceSplit(Stay, Departure, false);
        else
            Painter.Place(Stay.RoomID, Stay.Arrival, Departure, Painter.RuledCell(Stay), false);
    }
    Stays.Close();
}

void CheckYearStays(TFormMain& Main) {
    Main.AvailableRoomIds();
    ReadCellSettings(true);
    TSKNQuery& Stays = *DATAForm->SKNUniversal2;
    // Only the columns whose stored text the drawing converts.
    OpenYearStaysToCheck(Stays, SheetYear, RoomIdFilter);
    for (Stays.First(); !Stays.Eof(); Stays.Next()) {
        TStay Stay;
        ReadConvertedStayColumns(Stays, Stay);
    }
    Stays.Close();
}

void TFormMain::EditReservations_GDI_Plus() {
    TDATAForm& Data = *DATAForm;
    const TCellSettings Settings = ReadCellSettings(true);
    TSKNQuery& Record = *Data.SKNQueryReservations;
    TStay Stay;
    ReadStayColumns(Record, Stay);
    const TDateTime Departure = DateOf(Record, "DepartureDate");
    OpenGuestOfStay(*Data.SKNUniversal5, Text(Record, "GuestCode"));
    ReadGuestColumns(*Data.SKNUniversal5, Stay);
    TStayPainter Painter(*this, Settings);
    if (Stay.Splitted) {
        Painter.PlaceSplit(Stay, Departure, false);
    } else if (Stay.Blocked) {
        Painter.PlaceBlock(Stay, Departure);
    } else if (IsNewReservation) {
        // A new stay: the guest is the dialog's, the colour the one chosen there.
        ReadGuestColumns(*Data.SKNQueryEDITCustomer, Stay);
        auto Cell = Painter.RuledCell(Stay);
        Cell->mycolor = StoredColor(Stay.CustomColor, NoCustomColor);
        Painter.Place(Stay.RoomID, Stay.Arrival, Departure, Cell, true);
        IsNewReservation = false;
    } else {
        Painter.Place(Stay.RoomID, Stay.Arrival, Stay.Arrival + Stay.Nights,
                      Painter.RuledCell(Stay), true);
    }
}

void TFormMain::EditGroupReservations_GDI_Plus() {
    TDATAForm& Data = *DATAForm;
    if (ReservationID.isEmpty()) ReservationID = Text(*Data.SKNQueryReservations, "ID");
    if (ReservationID.isEmpty()) {
        // Without a group to draw, every single stay (an empty GroupID) would be drawn as a
        // group room: stop here.
        ShowMessage(Message("IDS_1470"));
        return;
    }
    const TCellSettings Settings = ReadCellSettings(true);
    TSKNQuery& Members = *Data.SKNUniversal5;
    OpenGroupStaysToDraw(Members, ReservationID);
    TStayPainter Painter(*this, Settings);
    for (Members.First(); !Members.Eof(); Members.Next()) {
        TStay Stay;
        ReadStayColumns(Members, Stay);
        ReadGuestColumns(Members, Stay);
        const TDateTime Departure = DateOf(Members, "DepartureDate");
        if (Stay.Splitted)
            Painter.PlaceSplit(Stay, Departure, true);
        else if (Stay.Blocked)
            Painter.PlaceBlock(Stay, Departure);
        else
            Painter.Place(Stay.RoomID, Stay.Arrival, Stay.Arrival + Stay.Nights,
                          Painter.RuledCell(Stay), true);
    }
    Members.Close();
}
