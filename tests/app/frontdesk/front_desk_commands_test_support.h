// The main window's front-desk commands over the demo database and the reservation tests'
// rooms "12", "20" and "14": the main window with its booking sheet of 2026 built (stays are
// drawn only by the tests that need their cells), the reservation dialog and the check-in and
// check-out windows, the sheet's cells selected as a user selects them, and the stored rows.
#pragma once

#include <QAction>
#include <QStringList>
#include <string>

#include "app/frontdesk/guest_check_in_out.h"
#include "app/frontdesk/multi_check_in_out.h"
#include "app/hotel/hotel_state.h"
#include "app/shell/main_window.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "reservation_test_support.h"

class TFrontDeskCommandsTest : public TReservationTest {
protected:
    void SetUp() override {
        TReservationTest::SetUp();
        Main = &FormMain.Create();
        Main->AdvOfficePager1->SetActivePageIndex(pgBookingSheet);
        Guest_Checkin_out.Create();
        MultiCheckInOut.Create();
        SheetYear = 2026;
        Main->CreateSheet();
    }
    ~TFrontDeskCommandsTest() override {
        MultiCheckInOut.Free();
        Guest_Checkin_out.Free();
        NewReservation.Free();
        FormMain.Free();
        MainWindowHooks = {};
        NewFromSheetSelection = false;
    }

    TStringGrid& Grid() { return *Main->AdvStringGrid1; }
    // The sheet row of the room with this SortNo; the column of a day of 2026.
    static int RowOf(int SortNo) { return SortNo + 2; }
    static int ColOf(int M, int D) {
        return FirstDayCol + static_cast<int>(EncodeDate(2026, M, D) - EncodeDate(2026, 1, 1));
    }
    // Selects the nights from (M, D1) to (M, D2) of the room with SortNo, as a drag does.
    void Select(int SortNo, int M, int D1, int D2) {
        Grid().SetSelection({ColOf(M, D1), RowOf(SortNo), ColOf(M, D2), RowOf(SortNo)});
    }
    // Draws every stay (those added without a colour in yellow).
    void Draw() {
        Sql("UPDATE GuestReservations SET CustomColor = 'clYellow' WHERE CustomColor IS NULL");
        Main->InsertReservations_GDI_Plus();
        Main->CalculateSheetOccLevels();
    }
    // A column of a stored reservation.
    std::string StayField(int ID, const char* Column) {
        return Value(std::string("SELECT ") + Column + " FROM GuestReservations WHERE ID = :id",
                     {{"id", ID}});
    }
    // The user log: "Type|Action" per row.
    QStringList LogRows() {
        OpenSQL(*Data->SKNUniversal4, "SELECT Type, [Action] FROM User_Log");
        QStringList Rows;
        TSKNQuery& Log = *Data->SKNUniversal4;
        for (Log.First(); !Log.Eof(); Log.Next())
            Rows << Q(Log.FieldByName("Type")->AsString() + "|" +
                      Log.FieldByName("Action")->AsString());
        Log.Close();
        return Rows;
    }
    // The messages shown since the last call, and a fresh record for the next step.
    QStringList TakeMessages() {
        const QStringList Shown = Messages();
        Dialogs->ClearRequests();
        return Shown;
    }
    // The rights string with right Number denied.
    static QString WithoutRight(int Number) {
        QString Rights(27, '1');
        Rights[Number - 1] = '0';
        return Rights;
    }
    QString MainMessage(int Number) { return Main->Message(Number); }
    // A block of room "12" over the nights of 10 and 11 December 2026 by user "sam", and the
    // question asked before it is unblocked. Answers the block's ID.
    int AddSamsBlock() {
        Sql("INSERT INTO GuestReservations (GuestCode, RoomID, RoomNumber, ArrivalDate, "
            "DepartureDate, NoNights, Blocked, BlockedUser, BlockedDate, BlockedTime) VALUES "
            "('BLOCKED', :r, '12', :a, :d, 2, 'True', 'sam', :a, '09:00:00')",
            {{"r", Room12},
             {"a", TSQLValue::Date(Day(2026, 12, 10))},
             {"d", TSQLValue::Date(Day(2026, 12, 12))}});
        return LastID("GuestReservations");
    }
    const QString SamsBlockQuestion =
        "This Room has been Blocked by User: sam  [10/12/2026 09:00:00]\n"
        "Do you want to unblock it?";
    // Closes the dialog of a new stay without storing it.
    void DropNewStay() {
        if (Data->SKNQueryReservations->State() == TDataSetState::dsInsert)
            Data->SKNQueryReservations->Cancel();
        if (Data->SKNQueryEDITCustomer->State() == TDataSetState::dsInsert)
            Data->SKNQueryEDITCustomer->Cancel();
        Dialog->hide();
    }

    TFormMain* Main = nullptr;
};
