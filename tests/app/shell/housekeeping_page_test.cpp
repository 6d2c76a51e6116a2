// The Housekeeping page: the day's work list (departures and the housekeeping tasks falling due)
// rebuilt into Report_HouseKeeping in one transaction, and shown through the "HouseKeeping"
// template on the page or in the reports window.

#include <QDate>

#include "engine/components/database.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "tests/app/backoffice/report_test_support.h"

namespace {

class THousekeepingTest : public TReportTest {
protected:
    void SetUp() override {
        TReportTest::SetUp();
        Sql("DELETE FROM GuestReservations");
        Sql("DELETE FROM Settings_HouseKeeping");
        Guest("000010", "Liam", "O\"Neil", "Ireland", "");
        Guest("000011", "Γιώργος", "Παπαδόπουλος", "Greece", "");
        WriteTemplate("HouseKeeping", "SKNQuery2",
                      "[SKNQuery2.Room]|[SKNQuery2.GuestName]|[SKNQuery2.Status]");
    }

    void Type(const char* Name, const char* Frequency, const char* NoActionLastNight = "False") {
        Sql("INSERT INTO Settings_HouseKeeping (HouseKeepingTypes, ChangeFrequency, "
            "NoActionLastNight) VALUES (:name, :frequency, :last)",
            {{"name", Name}, {"frequency", Frequency}, {"last", NoActionLastNight}});
    }
    // A plain stay of Guest in Room.
    void Plain(const char* GuestCode, const char* Room, const char* Arrival, const char* Departure,
               int Nights) {
        Stay({GuestCode, Room, Arrival, Departure, Nights, 1, 0, "80,00"});
    }
    std::string RoomID(const char* Room) {
        return Rows("SELECT ID FROM Settings_Rooms WHERE RoomNo = :room", {{"room", Room}}).front();
    }
    // The work list of the day: "Room|GuestName|Status" in the list's order.
    QStringList List(int Day) {
        Main->FillHouseKeeping(EncodeDate(2026, 6, Day));
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
        OpenSQL(Query,
                "SELECT Room, GuestName, Status, DATE1 FROM Report_HouseKeeping "
                "order by Room, Status");
        QStringList Shown;
        for (Query.First(); !Query.Eof(); Query.Next()) {
            EXPECT_EQ(Query.FieldByName("DATE1")->AsDateTime(), EncodeDate(2026, 6, Day));
            Shown << Q(Query.FieldByName("Room")->AsString() + "|" +
                       Query.FieldByName("GuestName")->AsString() + "|" +
                       Query.FieldByName("Status")->AsString());
        }
        return Shown;
    }
    void ShowDay(int Day) {
        Main->PlannerDatePicker4->SetDate(EncodeDate(2026, 6, Day));
        Main->PlannerDatePicker4DaySelect();
    }
};

// Arrival 01/06 for 7 nights (departure 08/06) and a type every 2 days: due on 03/06, 05/06 and
// 07/06, the last not with "no action on the last night"; a stay with fewer nights than the
// frequency, and a type without a positive frequency, never get a task.
TEST_F(THousekeepingTest, TasksFallDueEveryFrequencyDaysAfterArrival) {
    struct TCase {
        const char* Frequency;
        const char* NoActionLastNight;
        int Nights;
        int Day;
        bool Due;
    };
    const TCase Cases[] = {
        {"2", "False", 7, 2, false}, {"2", "False", 7, 3, true},   {"2", "False", 7, 4, false},
        {"2", "False", 7, 5, true},  {"2", "False", 7, 7, true},   {"2", "True", 7, 3, true},
        {"2", "True", 7, 5, true},   {"2", "True", 7, 7, false},   {"2", "False", 1, 3, false},
        {"0", "False", 7, 2, false}, {"-2", "False", 7, 3, false}, {"1", "False", 7, 1, false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Frequency) + " " + Case.NoActionLastNight + " " +
                     std::to_string(Case.Nights) + " day " + std::to_string(Case.Day));
        Sql("DELETE FROM GuestReservations");
        Sql("DELETE FROM Settings_HouseKeeping");
        Type("Towels", Case.Frequency, Case.NoActionLastNight);
        Plain("000002", "102", "01/06/2026", "08/06/2026", Case.Nights);
        EXPECT_EQ(List(Case.Day), Case.Due ? QStringList{"102|Bob Beta|Towels"} : QStringList{});
    }
}

// Each guest leaving gets one "Room Departed" row (a split stay leaves its first room on its
// split day and its second room on its departure day); two types due on one day give two rows,
// by room and then status; cancelled stays and blocks give none.
TEST_F(THousekeepingTest, DeparturesAndTasksOfOneDay) {
    Type("Towels", "2");
    Type("Linen", "2");
    Plain("000002", "103", "01/06/2026", "08/06/2026", 7);
    Plain("000001", "101", "01/06/2026", "03/06/2026", 2);
    Stay({"000003", "104", "01/06/2026", "03/06/2026", 2, 1, 0, "", "", "", "", "", "False",
          "False", "True"});
    Stay({"BLOCKED", "105", "01/06/2026", "03/06/2026", 2, 0, 0, "", "", "", "", "", "False",
          "False", "False", "True"});
    // Split from 201 into 202 on 03/06, leaving 202 on 06/06.
    Plain("000010", "201", "01/06/2026", "06/06/2026", 5);
    Sql("UPDATE GuestReservations SET Splitted = 'True', SplittedFrom = '03/06/2026', "
        "SplittedTo = :to WHERE RoomNumber = '201'",
        {{"to", RoomID("202")}});
    EXPECT_EQ(List(3), (QStringList{"101|Anna Alpha|Room Departed", "103|Bob Beta|Linen",
                                    "103|Bob Beta|Towels", "201|Liam O\"Neil|Room Departed"}));
    EXPECT_EQ(List(5), (QStringList{"103|Bob Beta|Linen", "103|Bob Beta|Towels",
                                    "202|Liam O\"Neil|Linen", "202|Liam O\"Neil|Towels"}));
    EXPECT_EQ(List(6), (QStringList{"202|Liam O\"Neil|Room Departed"}));
    // Before the split day the task is in the first room.
    Sql("UPDATE GuestReservations SET SplittedFrom = '04/06/2026' WHERE RoomNumber = '201'");
    EXPECT_EQ(List(3), (QStringList{"101|Anna Alpha|Room Departed", "103|Bob Beta|Linen",
                                    "103|Bob Beta|Towels", "201|Liam O\"Neil|Linen",
                                    "201|Liam O\"Neil|Towels"}));
}

// Names reach the list as typed: a double quote and Greek letters are bound values.
TEST_F(THousekeepingTest, NamesAreListedAsTyped) {
    Plain("000010", "101", "01/06/2026", "03/06/2026", 2);
    Plain("000011", "102", "01/06/2026", "03/06/2026", 2);
    EXPECT_EQ(List(3), (QStringList{"101|Liam O\"Neil|Room Departed",
                                    "102|Γιώργος Παπαδόπουλος|Room Departed"}));
}

// A conversion error in the middle of the list rolls the rows written so far back before the
// error goes on, so no transaction is left open and the list is empty.
TEST_F(THousekeepingTest, AnErrorMidListLeavesNoOpenTransaction) {
    Type("Towels", "abc");
    Plain("000001", "101", "01/06/2026", "03/06/2026", 2);
    Plain("000002", "102", "01/06/2026", "08/06/2026", 7);
    EXPECT_THROW(Main->FillHouseKeeping(EncodeDate(2026, 6, 3)), EConvertError);
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_EQ(CountOf("Report_HouseKeeping"), 0);
    // The next day's list is written as usual once the type is mended.
    Sql("UPDATE Settings_HouseKeeping SET ChangeFrequency = '2'");
    EXPECT_EQ(List(3), (QStringList{"101|Anna Alpha|Room Departed", "102|Bob Beta|Towels"}));
}

// The page previews the list of its day; while the Reports page is active the reports window's
// House Keeping list (kind 9) previews it there.
TEST_F(THousekeepingTest, TheListPreviewsOnThePageAndInTheReportsWindow) {
    Type("Towels", "2");
    Plain("000002", "102", "01/06/2026", "08/06/2026", 7);
    Plain("000011", "101", "01/06/2026", "03/06/2026", 2);
    Main->AdvOfficePager1->SetActivePageIndex(pgHousekeeping);
    ShowDay(3);
    EXPECT_EQ(Data->frxMAIN->Preview(), Main->frxPreview1);
    EXPECT_EQ(Title(), "Report: Housekeeping | 03/06/2026");
    EXPECT_EQ(Prepared("row"),
              (QStringList{"101|Γιώργος Παπαδόπουλος|Room Departed", "102|Bob Beta|Towels"}));

    Main->AdvOfficePager1->SetActivePageIndex(pgReports);
    Run("ReportHouseKeeping");
    Reports->PlannerDatePicker3->SetDate(EncodeDate(2026, 6, 1));
    RerunDayReport();
    EXPECT_EQ(ReportType, 9);
    EXPECT_EQ(Data->frxMAIN->Preview(), Reports->frxPreview1);
    EXPECT_EQ(Title(), "Report: Housekeeping | 01/06/2026");
    EXPECT_TRUE(Prepared("row").isEmpty());
    Reports->PlannerDatePicker3->SetDate(EncodeDate(2026, 6, 5));
    RerunDayReport();
    EXPECT_EQ(Title(), "Report: Housekeeping | 05/06/2026");
    EXPECT_EQ(Prepared("row"), (QStringList{"102|Bob Beta|Towels"}));
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
}

// A day chosen in the picker's calendar rebuilds the list; on a page other than the two the
// list is rebuilt but not shown. The picker's click drops its calendar down.
TEST_F(THousekeepingTest, ThePickersDayRebuildsTheList) {
    Plain("000001", "101", "01/06/2026", "03/06/2026", 2);
    Main->AdvOfficePager1->SetActivePageIndex(pgCustomers);
    Data->frxMAIN->Clear();
    Main->PlannerDatePicker4->SetDate(EncodeDate(2026, 6, 3));
    ASSERT_TRUE(Main->PlannerDatePicker4->OnDaySelect);
    Main->PlannerDatePicker4->OnDaySelect(EncodeDate(2026, 6, 3));
    EXPECT_EQ(CountOf("Report_HouseKeeping"), 1);
    EXPECT_EQ(Data->frxMAIN->Template(), nullptr);
    Main->AdvOfficePager1->SetActivePageIndex(pgHousekeeping);
    Main->PlannerDatePicker4Click();
    EXPECT_TRUE(Main->PlannerDatePicker4->DroppedDown());
}

// A missing template is told, naming the file; the list is still rebuilt.
TEST_F(THousekeepingTest, AMissingTemplateIsTold) {
    Plain("000001", "101", "01/06/2026", "03/06/2026", 2);
    Main->AdvOfficePager1->SetActivePageIndex(pgHousekeeping);
    ASSERT_TRUE(Messages().isEmpty());
    QFile::remove(QStringLiteral("Reports/HouseKeeping.fr3"));
    ShowDay(3);
    EXPECT_EQ(Messages(), QStringList{"Report template \"Reports/HouseKeeping.fr3\" not found"});
    EXPECT_EQ(CountOf("Report_HouseKeeping"), 1);
}

}  // namespace
