// The booking sheet's tests share: the main window on the demo database, sheets built and
// drawn for a year, settings keys changed, guests and stays added, and the coordinates and
// reservation cells of the sheet.
#pragma once

#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "app/hotel/reservation_dialog_state.h"
#include "app/shell/main_window.h"
#include "app/shell/reservation_cells.h"
#include "platform/ui/resources.h"
#include "platform/ui/status_bar.h"
#include "program_test_support.h"

using TCell = TFormMain::TComplexGradientCell;

class TBookingSheetTest : public TProgramTest {
protected:
    void SetUp() override {
        TProgramTest::SetUp();
        Main = &FormMain.Create();
    }
    ~TBookingSheetTest() override {
        FormMain.Free();
        IsNewReservation = false;
        ReservationID.clear();
    }

    TStringGrid& Grid() { return *Main->AdvStringGrid1; }
    void Build(int Year) {
        SheetYear = static_cast<uint16_t>(Year);
        Main->CreateSheet();
    }
    void BuildAndDraw(int Year) {
        Build(Year);
        Main->InsertReservations_GDI_Plus();
        Main->CalculateSheetOccLevels();
    }
    void Sql(const std::string& Text, const TSQLBindings& Values = {}) {
        ExecuteSQL(*Data->SKNUniversal, Text, Values);
    }
    void Setting(const char* Key, const char* Value) {
        Sql("UPDATE Settings_General SET [" + std::string(Key) + "] = :v", {{"v", Value}});
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
    }
    void AddGuest(const char* Code, const char* Last, const char* First, const char* Phone = "") {
        Sql("INSERT INTO GuestDetails (GuestCode, LastName, FirstName, Phone) VALUES "
            "(:c, :l, :f, :p)",
            {{"c", Code}, {"l", Last}, {"f", First}, {"p", Phone}});
    }
    // A stay of a guest in a room (by ID) from a day over some nights; More sets other columns.
    int AddStay(const char* Guest, int RoomID, TDateTime Arrival, int Nights,
                const std::vector<std::pair<std::string, std::string>>& More = {}) {
        std::string Columns =
            "GuestCode, RoomID, ArrivalDate, DepartureDate, NoNights, CustomColor";
        std::string Values = ":g, :r, :a, :d, :n, 'clYellow'";
        TSQLBindings Bindings = {{"g", Guest},
                                 {"r", RoomID},
                                 {"a", TSQLValue::Date(Arrival)},
                                 {"d", TSQLValue::Date(Arrival + Nights)},
                                 {"n", Nights}};
        int i = 0;
        for (const auto& [Column, Value] : More) {
            const std::string Name = "m" + std::to_string(i++);
            Columns += ", " + Column;
            Values += ", :" + Name;
            Bindings.push_back({Name, Value});
        }
        Sql("INSERT INTO GuestReservations (" + Columns + ") VALUES (" + Values + ")", Bindings);
        TSKNQuery Last(nullptr);
        Last.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
        OpenSQL(Last, "select max(ID) as M from GuestReservations");
        return Last.FieldByName("M")->AsInteger();
    }
    // A settings key as stored in the database.
    QString Stored(const char* Key) {
        TSKNQuery& Query = *Data->SKNUniversal4;
        OpenSQL(Query, "select [" + std::string(Key) + "] as V from Settings_General");
        const QString Value = Q(Query.FieldByName("V")->AsString());
        Query.Close();
        return Value;
    }
    // A click on a panel of the status bar.
    void ClickPanel(int Panel) {
        QTest::mouseClick(Main->AdvOfficeStatusBar1, Qt::LeftButton, {},
                          Main->AdvOfficeStatusBar1->PanelRect(Panel).center());
    }
    static TDateTime Day(int Y, int M, int D) { return EncodeDate(Y, M, D); }
    // The column of a day of SheetYear.
    static int ColOf(int M, int D) {
        return FirstDayCol +
               static_cast<int>(EncodeDate(SheetYear, M, D) - EncodeDate(SheetYear, 1, 1));
    }
    // The row of the room with SortNo.
    static int RowOf(int SortNo) { return SortNo + 2; }
    TCell* CellAt(int Col, int Row) {
        return dynamic_cast<TCell*>(Grid().CellGraphic(Col, Row).get());
    }
    static bool IsPicture(const QPixmap& Picture, const char* Name) {
        return !Picture.isNull() && Picture.toImage() == NamedPicture(Name).toImage();
    }

    TFormMain* Main = nullptr;
};
