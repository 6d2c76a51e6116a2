// The Housekeeping page: the day's work list of the housekeepers. Each guest leaving a room that
// day gives a "Room Departed" row; each guest staying on gives a row for every housekeeping type
// that falls due that day (a type every F days falls due F, 2F, ... days after arrival, as long
// as the stay has that many nights, and not on its last night when the type says so). The list
// is rebuilt into Report_HouseKeeping and shown through the "HouseKeeping" template, on the page
// or in the reports window.

#include <cmath>
#include <string>
#include <vector>

#include "app/backoffice/report_launch.h"
#include "app/backoffice/reports_manager.h"
#include "app/hotel/data_module.h"
#include "app/hotel/data_module_sql.h"
#include "app/hotel/sheet_statements.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/report/report.h"
#include "platform/report/report_texts.h"
#include "platform/report_view/report_preview.h"
#include "platform/ui/controls.h"
#include "platform/ui/pagers.h"

namespace {

// The text of key IDS_116, "Room Departed".
constexpr int MsgRoomDeparted = 116;

// A whole number stored as text; anything else is a conversion error.
int32_t WholeNumber(const std::string& Text) {
    int32_t Value = 0;
    if (!TryStrToInt(Text, Value))
        throw EConvertError("'" + Text + "' is not a valid integer value");
    return Value;
}

std::string Text(TDataSet& Data, const char* Name) { return Data.FieldByName(Name)->AsString(); }
bool IsTrue(TDataSet& Data, const char* Name) { return Text(Data, Name) == "True"; }
TDateTime Day(TDataSet& Data, const char* Name) {
    return std::floor(Data.FieldByName(Name)->AsDateTime());
}

// The writer of the work rows of one day.
class TWorkList {
public:
    TWorkList(TDATAForm& Data, TDateTime Day, QString Departed)
        : FData(Data), FDay(Day), FDeparted(std::move(Departed)) {}

    // The room number of the room whose ID is RoomID (a split stay's second room).
    std::string RoomOf(const std::string& RoomID) {
        return WorkRoomNumberOfID(*FData.SKNUniversal3, WholeNumber(RoomID));
    }

    // One row for the stay at the current record of Stay.
    void Add(TDataSet& Stay, const std::string& Room, const QString& Status) {
        AddWorkRow(*FData.SKNHouseKeepingReport,
                   {Room, FDay, Text(Stay, "FirstName") + " " + Text(Stay, "LastName"),
                    Day(Stay, "ArrivalDate"), Day(Stay, "DepartureDate"), Status});
    }

    // "Room Departed" for each stay leaving a room on the day (a split stay leaves its first
    // room on its split day and its second room on its departure day).
    void AddDepartures() {
        TSKNQuery& Stays = *FData.SKNUni1;
        OpenStaysLeavingOn(Stays, FDay);
        for (Stays.First(); !Stays.Eof(); Stays.Next()) {
            const bool FromSecondRoom =
                IsTrue(Stays, "Splitted") && Day(Stays, "DepartureDate") == FDay;
            Add(Stays,
                FromSecondRoom ? RoomOf(Text(Stays, "SplittedTo")) : Text(Stays, "RoomNumber"),
                FDeparted);
        }
        Stays.Close();
    }

    // The tasks falling due on the day for each stay in house over it.
    void AddTasks() {
        struct TType {
            QString Name;
            std::string Frequency;
            bool NoActionLastNight;
        };
        std::vector<TType> Types;
        TSKNQuery& Settings = *FData.SKNHouseKeeping;
        Settings.Close();
        Settings.Open();
        for (Settings.First(); !Settings.Eof(); Settings.Next())
            Types.push_back({Q(Text(Settings, "HouseKeepingTypes")),
                             Text(Settings, "ChangeFrequency"),
                             IsTrue(Settings, "NoActionLastNight")});
        TSKNQuery& Stays = *FData.SKNUni1;
        OpenStaysInHouseOver(Stays, FDay);
        for (Stays.First(); !Stays.Eof(); Stays.Next()) {
            const TDateTime Arrival = Day(Stays, "ArrivalDate");
            const TDateTime Departure = Day(Stays, "DepartureDate");
            const int32_t Nights = WholeNumber(Text(Stays, "NoNights"));
            // Whole days since arrival (at least 1: the stay arrived before the day).
            const auto Since = static_cast<int64_t>(FDay - Arrival);
            for (const TType& Type : Types) {
                const int32_t Frequency = WholeNumber(Type.Frequency);
                // A type without a positive frequency never falls due.
                if (Frequency <= 0) continue;
                if (Since % Frequency != 0 || Since / Frequency > Nights / Frequency) continue;
                if (Type.NoActionLastNight ? !(FDay < Departure - 1) : !(FDay < Departure))
                    continue;
                const std::string Room = TaskRoom(Stays);
                if (!Room.empty()) Add(Stays, Room, Type.Name);
            }
        }
        Stays.Close();
    }

private:
    // The room a stay's task is done in on the day: a split stay is in its first room before
    // its split day and in its second room after it; on the split day it gets no task.
    std::string TaskRoom(TDataSet& Stay) {
        TField* SplitDay = Stay.FieldByName("SplittedFrom");
        if (SplitDay->IsNull()) return Text(Stay, "RoomNumber");
        const TDateTime Split = std::floor(SplitDay->AsDateTime());
        if (FDay < Split) return Text(Stay, "RoomNumber");
        if (FDay > Split) return RoomOf(Text(Stay, "SplittedTo"));
        return std::string();
    }

    TDATAForm& FData;
    TDateTime FDay;
    QString FDeparted;
};

// Prepares the day's list from Report_HouseKeeping through the "HouseKeeping" template into
// Preview, titled with DayText.
void ShowWorkList(TDATAForm& Data, TDateTime ListDay, const QString& DayText,
                  TReportPreview* Preview) {
    OpenWorkList(*Data.SKNQuery2, ListDay);
    TReport& Report = *Data.frxMAIN;
    Report.Clear();
    if (!LoadReportTemplate("HouseKeeping", Preview)) return;
    if (TReportMemo* Memo = Report.FindMemo(QStringLiteral("memo2")))
        Memo->SetText(TranslatedReportText(QStringLiteral("Report: Housekeeping | ")) + DayText);
    Report.SetPreview(Preview);
    Report.PrepareReport();
}

}  // namespace

void TFormMain::FillHouseKeeping(TDateTime Day) {
    TDATAForm& Data = *DATAForm;
    const TDateTime WorkDay = std::floor(Day);
    // The table holds only the last day computed; emptying it is not part of the list's
    // transaction.
    ClearWorkList(*Data.SKNUni1);
    TWorkList List(Data, WorkDay, Message(MsgRoomDeparted));
    RunInTransaction(*Data.SKNDatabase1, [&List] {
        List.AddDepartures();
        List.AddTasks();
    });
}

void TFormMain::PlannerDatePicker4DaySelect() {
    const TDateTime Day = std::floor(PlannerDatePicker4->Date());
    FillHouseKeeping(Day);
    const QString DayText = ::DateText(DateTimeToQDate(Day));
    switch (AdvOfficePager1->ActivePageIndex()) {
        case pgHousekeeping:
            ShowWorkList(*DATAForm, Day, DayText, frxPreview1);
            break;
        case pgReports:
            if (ReportsManager.Assigned()) {
                TReportsManager& Reports = *ReportsManager;
                PrepareReportsManager();
                ShowWorkList(*DATAForm, std::floor(Reports.PlannerDatePicker3->Date()), DayText,
                             Reports.frxPreview1);
            }
            break;
        default:
            break;
    }
}

void TFormMain::PlannerDatePicker4Click() { PlannerDatePicker4->DropDown(); }
