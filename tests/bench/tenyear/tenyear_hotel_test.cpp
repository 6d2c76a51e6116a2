// The ten-year hotel at a small size (a year and this one, a few hundred stays): the file is
// sound, holds what the generator says it wrote, keeps the program's rules (invoice numbers,
// one stay a night in a room), comes out the same from the same seed, and the program started
// on it (its settings.ini naming it) lists today's arrivals, departures and guests in house and
// draws the year's stays on its sheet.

#include "bench/tenyear/tenyear_hotel.h"

#include <QCryptographicHash>
#include <cmath>
#include <map>
#include <set>

#include "app/shell/arrivals_departures.h"
#include "app/shell/calendar_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "tests/app/shell/program_test_support.h"

namespace {

class TTenYearHotelTest : public TStartedProgramTest {
protected:
    // The hotel's size for a test: a year before this one and this one, 40 rooms.
    TTenYearSize Small() const {
        TTenYearSize Size;
        Size.Years = 1;
        Size.StaysPerYear = 300;
        Size.GuestsPerYear = 400;
        Size.LogRowsPerYear = 600;
        Size.Today = int(Today);
        return Size;
    }
    // The folder the program starts in: the hotel's settings.ini goes there.
    std::filesystem::path WorkFolder() const { return Root.toStdString() + "/work"; }

    // Opens the hotel's database on its own (the program not started) for Work.
    template <typename F>
    void OnDatabase(const std::filesystem::path& Folder, F&& Reading) {
        TSKNDatabase Database(nullptr);
        Database.SetDatabaseName("TenYear");
        Database.SetDatabaseFileName(TenYearDatabasePath(Folder).string());
        Database.Open();
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName("TenYear");
        Reading(Query);
        Query.Close();
        Database.Close();
    }
    static int64_t Count(TSKNQuery& Query, const std::string& From) {
        OpenSQL(Query, "SELECT COUNT(*) AS N FROM " + From);
        const int64_t N = Query.FieldByName("N")->AsLargeInt();
        Query.Close();
        return N;
    }
    // A digest of every row of every table, in the order the tables give them.
    std::string TablesDigest(const std::filesystem::path& Folder) {
        QCryptographicHash Hash(QCryptographicHash::Sha256);
        OnDatabase(Folder, [&](TSKNQuery& Query) {
            for (const char* Table :
                 {"GuestReservations", "GuestDetails", "RoomInvoice", "Settings_Rooms",
                  "Settings_RoomGroups", "Settings_DailyRoomRates", "Report_DailyOccupancy",
                  "User_Log", "Settings_Users", "Settings_RoomExtras",
                  "GuestReservations_Source"}) {
                OpenSQL(Query, std::string("SELECT * FROM ") + Table);
                for (const std::string& Row : ShownRows(Query))
                    Hash.addData(QByteArray::fromStdString(Row + "\n"));
                Query.Close();
            }
        });
        return Hash.result().toHex().toStdString();
    }
};

TEST_F(TTenYearHotelTest, HoldsWhatItPromisesAndKeepsTheProgramsRules) {
    const TTenYearCounts Counts = MakeTenYearHotel(WorkFolder(), 7, Small());
    const int Days = int(Today) - int(EncodeDate(2025, 1, 1)) + 1;
    EXPECT_EQ(Counts.Stays, int64_t(300) * Days / 365);
    EXPECT_EQ(Counts.Guests, int64_t(400) * Days / 365 + 1);  // and the blocked rooms' guest
    EXPECT_EQ(Counts.LogRows, int64_t(600) * Days / 365);
    EXPECT_EQ(Counts.DailyRows, int(EncodeDate(2027, 12, 31)) - int(EncodeDate(2025, 1, 1)) + 1);
    OnDatabase(WorkFolder(), [&](TSKNQuery& Query) {
        const struct {
            const char* From;
            int64_t Expected;
        } Cases[] = {
            {"GuestReservations", Counts.Stays},
            {"GuestReservations WHERE Cancelled = 'True'", Counts.Cancelled},
            {"GuestReservations WHERE Blocked = 'True' AND GuestCode = 'BLOCKED'", Counts.Blocks},
            {"GuestReservations WHERE IsGroup = 'True'", Counts.Groups},
            {"GuestReservations WHERE GroupID <> ''", Counts.GroupMembers},
            {"GuestReservations WHERE Splitted = 'True'", Counts.Splits},
            {"GuestReservations WHERE CheckedIn = 'True' AND CheckedOut = 'False'", Counts.InHouse},
            {"GuestReservations WHERE InvNo <> ''", Counts.Invoices},
            {"GuestDetails", Counts.Guests},
            {"RoomInvoice", Counts.InvoiceLines},
            {"RoomInvoice WHERE IsPayment = 'True'", Counts.Payments},
            {"RoomInvoice WHERE isProduct = 'True'", Counts.Extras},
            {"Settings_Rooms", 40},
            {"Settings_RoomGroups", Counts.RoomTypes},
            {"Settings_DailyRoomRates", Counts.DailyRows},
            {"Report_DailyOccupancy", Counts.DailyRows},
            {"User_Log", Counts.LogRows},
        };
        for (const auto& Case : Cases) {
            EXPECT_GT(Case.Expected, 0) << Case.From;
            EXPECT_EQ(Count(Query, Case.From), Case.Expected) << Case.From;
        }
        // The note a start of the program leaves: every stay was read for its cancelled flag.
        OpenSQL(Query, "SELECT MAX(ID) AS Highest FROM GuestReservations");
        const std::string Highest = Query.FieldByName("Highest")->AsString();
        Query.Close();
        EXPECT_EQ(Count(Query,
                        "Program_Corrections WHERE Correction = 'UnflaggedStays' AND "
                        "UpToID = " +
                            Highest),
                  1);
        // Every stay's guest and every line's stay is there; a guest's code is its ID in six
        // digits, as the program gives it.
        EXPECT_EQ(Count(Query,
                        "GuestReservations r WHERE NOT EXISTS (SELECT ID FROM "
                        "GuestDetails g WHERE g.GuestCode = r.GuestCode)"),
                  0);
        EXPECT_EQ(Count(Query,
                        "RoomInvoice l WHERE NOT EXISTS (SELECT ID FROM "
                        "GuestReservations r WHERE r.ID = l.ReservationID)"),
                  0);
        OpenSQL(Query, "SELECT ID, GuestCode FROM GuestDetails WHERE GuestCode <> 'BLOCKED'");
        for (Query.First(); !Query.Eof(); Query.Next())
            EXPECT_EQ(Query.FieldByName("GuestCode")->AsString(),
                      QString::number(Query.FieldByName("ID")->AsInteger())
                          .rightJustified(6, '0')
                          .toStdString());
        Query.Close();
        // Invoice numbers as the program makes them: four digits at least, one after another,
        // none twice.
        OpenSQL(Query, "SELECT InvNo FROM GuestReservations WHERE InvNo <> '' ORDER BY InvNo");
        int64_t Expected = 0;
        for (const std::string& Number : ShownRows(Query))
            EXPECT_EQ(Number,
                      QStringLiteral("%1").arg(++Expected, 4, 10, QChar('0')).toStdString());
        Query.Close();
        // No night of a room sold twice (a split stay's nights in each of its rooms).
        OpenSQL(Query,
                "SELECT RoomID, ArrivalDate, DepartureDate, Splitted, SplittedFrom, SplittedTo "
                "FROM GuestReservations WHERE Cancelled = 'False'");
        std::set<std::pair<std::string, int>> Sold;
        int64_t Nights = 0;
        for (Query.First(); !Query.Eof(); Query.Next()) {
            const bool Split = Query.FieldByName("Splitted")->AsString() == "True";
            const int Arrival = int(Query.FieldByName("ArrivalDate")->AsDateTime());
            const int Departure = int(Query.FieldByName("DepartureDate")->AsDateTime());
            const int SplitDay = Split ? int(Query.FieldByName("SplittedFrom")->AsDateTime()) : 0;
            for (int Night = Arrival; Night < Departure; ++Night) {
                const std::string Room = Split && Night >= SplitDay
                                             ? Query.FieldByName("SplittedTo")->AsString()
                                             : Query.FieldByName("RoomID")->AsString();
                EXPECT_TRUE(Sold.insert({Room, Night}).second)
                    << "room " << Room << " sold twice on " << DateToStr(Night);
                ++Nights;
            }
        }
        Query.Close();
        EXPECT_GT(Nights, Counts.Stays);
    });
    // The engine's repair (the program's "Repair Database") finds nothing to mend.
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName("TenYearRepair");
    Database.SetDatabaseFileName(TenYearDatabasePath(WorkFolder()).string());
    EXPECT_EQ(Database.RepairDatabase(), "");
}

TEST_F(TTenYearHotelTest, TheSameSeedGivesTheSameRows) {
    const std::filesystem::path Second = Dir.Path() + "/second";
    const std::filesystem::path Other = Dir.Path() + "/other";
    MakeTenYearHotel(WorkFolder(), 11, Small());
    MakeTenYearHotel(Second, 11, Small());
    MakeTenYearHotel(Other, 12, Small());
    EXPECT_EQ(TablesDigest(WorkFolder()), TablesDigest(Second));
    EXPECT_NE(TablesDigest(WorkFolder()), TablesDigest(Other));
    // A second hotel is never made over the first.
    EXPECT_ANY_THROW(MakeTenYearHotel(Second, 11, Small()));
}

TEST_F(TTenYearHotelTest, TheProgramStartsOnItAndShowsTodayAndTheYearsStays) {
    const TTenYearCounts Counts = MakeTenYearHotel(WorkFolder(), 3, Small());
    StartAndShow();
    EXPECT_EQ(Data->SKNDatabase1->DatabaseFileName(), TenYearDatabasePath(WorkFolder()).string());
    // Today's arrivals and departures on their pages.
    Main->AdvOfficePager1->SetActivePageIndex(pgArrivals);
    Main->PlannerDatePicker1->SetDate(Today);
    PlannerDatePicker1DaySelect(*Main);
    EXPECT_GT(ListedStays(*Main->AdvStringGridArrivals), 0);
    Main->AdvOfficePager1->SetActivePageIndex(pgDepartures);
    Main->PlannerDatePicker2->SetDate(Today);
    PlannerDatePicker2DaySelect(*Main);
    EXPECT_GT(ListedStays(*Main->AdvStringGridDepartures), 0);
    // The calendar's list of the day: arrivals, guests in house and departures.
    ShowCalendarDayList(*Main, true, true, true, Today);
    std::map<QString, int> Kinds;
    const TStringGrid& DayList = *Main->AdvStringGrid3;
    for (int Row = 1; Row < DayList.RowCount(); ++Row) ++Kinds[DayList.Cell(1, Row)];
    for (const char* Kind : {"Arrival", "InHouse", "Departure"})
        EXPECT_GT(Kinds[QString::fromLatin1(Kind)], 0) << Kind;
    // The year's sheet draws each stay of the year in its room from its first night.
    TStringGrid& Sheet = *Main->AdvStringGrid1;
    std::map<std::string, int> RowOfRoom;
    for (int Row = Sheet.FixedRows(); Row < Sheet.RowCount(); ++Row)
        RowOfRoom[S(Sheet.Cell(0, Row))] = Row;
    TSKNQuery Stays(nullptr);
    Stays.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
    OpenSQL(
        Stays,
        "SELECT RoomNumber, ArrivalDate FROM GuestReservations WHERE Cancelled = 'False' "
        "AND Splitted = 'False' AND ArrivalDate >= :first AND ArrivalDate < :today",
        {{"first", TSQLValue::Date(EncodeDate(2026, 1, 1))}, {"today", TSQLValue::Date(Today)}});
    int Listed = 0;
    int Drawn = 0;
    for (Stays.First(); !Stays.Eof(); Stays.Next()) {
        const std::string Room = Stays.FieldByName("RoomNumber")->AsString();
        const TDateTime Arrival = Stays.FieldByName("ArrivalDate")->AsDateTime();
        ASSERT_TRUE(RowOfRoom.count(Room)) << Room;
        ++Listed;
        Drawn += Sheet.CellGraphic(FirstDayCol + int(Arrival - EncodeDate(2026, 1, 1)),
                                   RowOfRoom[Room]) != nullptr;
    }
    Stays.Close();
    EXPECT_GT(Listed, 100);
    EXPECT_EQ(Drawn, Listed);
    // The hotel keeps its user log for all its years: the start, which clears a log older
    // than the settings keep, leaves every row written.
    OpenSQL(Stays, "SELECT COUNT(*) AS Kept FROM User_Log");
    EXPECT_GE(Stays.FieldByName("Kept")->AsLargeInt(), Counts.LogRows);
    Stays.Close();
    EXPECT_EQ(Messages(), QStringList{});
}

}  // namespace
