// The reservation dialog and the overlap check over the demo database, with a few rooms of
// the tests' own: "12" (a double), "20" (a double) and "14" (a type without a rate column),
// whose IDs are sparse and whose sheet order is unlike their IDs; guests; stays written
// straight into the tables; and the hooks the dialog calls, recorded.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "app/backoffice/user_rights.h"
#include "app/frontdesk/overlap_check.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/reservation_dialog_state.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/pagers.h"
#include "tests/app/shell/program_test_support.h"

class TReservationTest : public TProgramTest {
protected:
    void SetUp() override {
        TProgramTest::SetUp();
        CurrentUser = "admin";
        UserPermissions = QString(27, '1');
        AddRooms();
        AddGuest("G1", "Doe", "John");
        Dialog = &NewReservation.Create();
        Checker = &ReservationValidChecker.Create();
        Dialog->Hooks.MainPageIndex = [this] { return MainPage; };
        Dialog->Hooks.Cancel = [this] { Called << "Cancel"; };
        Dialog->Hooks.Save = [this] { Called << "Save"; };
        Dialog->Hooks.LoadGroup = [this] { Called << "LoadGroup"; };
    }
    ~TReservationTest() override {
        ReservationValidChecker.Free();
        NewReservation.Free();
        IsNewReservation = false;
        ReservationID.clear();
        RateLocked = false;
        HasPackage = false;
        OldArrivalDate = 0;
        CurrentUser.clear();
        UserPermissions.clear();
    }

    void Sql(const std::string& Text, const TSQLBindings& Values = {}) {
        ExecuteSQL(*Data->SKNUniversal4, Text, Values);
    }
    std::string Value(const std::string& Text, const TSQLBindings& Values = {}) {
        OpenSQL(*Data->SKNUniversal4, Text, Values);
        const std::string Result =
            Data->SKNUniversal4->IsEmpty() ? "" : Data->SKNUniversal4->Fields()[0]->AsString();
        Data->SKNUniversal4->Close();
        return Result;
    }
    int LastID(const char* Table) {
        return std::stoi(Value(std::string("SELECT MAX(ID) FROM ") + Table));
    }

    // Room "12" (type TYPE2, sort 14), room "20" (TYPE2, sort 13), room "14" (type TYPE99,
    // which has no rate column, sort 15); a room between them is deleted, so IDs are sparse.
    void AddRooms() {
        Sql("INSERT INTO Settings_RoomGroups ([TYPE], Description, Adults, Children) VALUES "
            "('TYPE99', 'Suite', '4', '2')");
        auto Room = [this](const char* Number, int SortNo, const char* Type) {
            Sql("INSERT INTO Settings_Rooms (RoomNo, SortNo, Description, DefaultTax, "
                "DefaultTaxCode, [TYPE]) VALUES (:n, :s, :d, '13', 'B', :t)",
                {{"n", Number}, {"s", SortNo}, {"d", std::string("Room ") + Number}, {"t", Type}});
            return LastID("Settings_Rooms");
        };
        Room12 = Room("12", 14, "TYPE2");
        const int Gap = Room("gap", 99, "TYPE2");
        Room20 = Room("20", 13, "TYPE2");
        Room14 = Room("14", 15, "TYPE99");
        Sql("DELETE FROM Settings_Rooms WHERE ID = :id", {{"id", Gap}});
    }
    void AddGuest(const char* Code, const char* Last, const char* First) {
        Sql("INSERT INTO GuestDetails (GuestCode, LastName, FirstName) VALUES (:c, :l, :f)",
            {{"c", Code}, {"l", Last}, {"f", First}});
    }
    // A rate of the type TYPE2 on a day (the row made when the day has none).
    void SetRate(TDateTime Day, const char* Rate) {
        Sql("DELETE FROM Settings_DailyRoomRates WHERE Date1 = :d", {{"d", TSQLValue::Date(Day)}});
        Sql("INSERT INTO Settings_DailyRoomRates (Date1, TYPE2) VALUES (:d, :r)",
            {{"d", TSQLValue::Date(Day)}, {"r", Rate}});
    }
    // A stay of guest G1 in a room (by ID) from Arrival over Nights nights; More sets other
    // columns. Answers its ID.
    int AddStay(int RoomID, const char* RoomNo, TDateTime Arrival, int Nights,
                const std::vector<std::pair<std::string, std::string>>& More = {}) {
        std::string Columns = "GuestCode, RoomID, RoomNumber, ArrivalDate, DepartureDate, NoNights";
        std::string Values = "'G1', :r, :rn, :a, :d, :n";
        TSQLBindings Bindings = {{"r", RoomID},
                                 {"rn", RoomNo},
                                 {"a", TSQLValue::Date(Arrival)},
                                 {"d", TSQLValue::Date(Arrival + Nights)},
                                 {"n", Nights}};
        int i = 0;
        for (const auto& [Column, Text] : More) {
            const std::string Name = "m" + std::to_string(i++);
            Columns += ", " + Column;
            Values += ", :" + Name;
            if (Column == "SplittedFrom") {
                TDateTime Day = 0;
                EXPECT_TRUE(TryStrToDate(Text, Day));
                Bindings.push_back({Name, TSQLValue::Date(Day)});
            } else {
                Bindings.push_back({Name, Text});
            }
        }
        Sql("INSERT INTO GuestReservations (" + Columns + ") VALUES (" + Values + ")", Bindings);
        return LastID("GuestReservations");
    }

    // A new stay of guest G1 opened in the dialog, in room "12" when WithRoom.
    void OpenNew(TDateTime Arrival, int Nights, bool WithRoom = true) {
        Dialog->OpenNewReservation(nullptr, "G1", Arrival, Nights);
        TSKNQuery& Guest = *Data->SKNQueryEDITCustomer;
        Guest.FieldByName("GuestCode")->SetAsString("G1");
        Guest.FieldByName("FirstName")->SetAsString("John");
        Guest.FieldByName("LastName")->SetAsString("Doe");
        if (WithRoom) {
            TSKNQuery& Stay = *Data->SKNQueryReservations;
            Stay.FieldByName("RoomNumber")->SetAsString("12");
            Stay.FieldByName("RoomID")->SetAsString(std::to_string(Room12));
        }
    }
    std::string Field(const char* Name) {
        return Data->SKNQueryReservations->FieldByName(Name)->AsString();
    }
    void SetField(const char* Name, const std::string& Text) {
        TSKNQuery& Stay = *Data->SKNQueryReservations;
        if (Stay.State() == TDataSetState::dsBrowse) Stay.Edit();
        Stay.FieldByName(Name)->SetAsString(Text);
    }
    QString LastMessage() const {
        const QStringList All = Messages();
        return All.isEmpty() ? QString() : All.back();
    }
    static TDateTime Day(int Y, int M, int D) { return EncodeDate(Y, M, D); }
    // Types Text into Widget key by key, as a keyboard of any language does.
    static void TypeInto(QWidget* Widget, const QString& Text) {
        Widget->setFocus();
        for (QChar C : Text) {
            QKeyEvent Press(QEvent::KeyPress, 0, Qt::NoModifier, QString(C));
            QApplication::sendEvent(Widget, &Press);
            QKeyEvent Release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(C));
            QApplication::sendEvent(Widget, &Release);
        }
    }

    TNewReservation* Dialog = nullptr;
    TReservationValidChecker* Checker = nullptr;
    int MainPage = 1;
    QStringList Called;
    int Room12 = 0;
    int Room20 = 0;
    int Room14 = 0;
};
