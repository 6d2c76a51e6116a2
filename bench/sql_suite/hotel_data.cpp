/*
 * Builds the suite's hotel tables and fills them with the same rows on every run for a given Seed.
 * MakeHotelPlan, sized from Counts, supplies the rooms, guests and stays. A second random source
 * seeded with Seed + 1 draws the invoice lines. Every table uses 1-based positions in the plan's
 * vectors as ids, so a reservation refers to its guest and room, and an invoice line to its
 * reservation, by index + 1. All inserts run in one transaction through one prepared INSERT per
 * table, and HotelReportQuery reads the result back as a grouped join.
 */
#include "hotel_data.h"

namespace {

const char* const SLineKinds[] = {"room", "breakfast", "minibar", "parking", "spa", "phone"};

// The suite's days start on 2015-01-01.
int FirstDay() { return HotelDay(2015, 1, 1); }

// The kind of a room type in the suite's rooms table: the first word of its description.
std::string RoomKind(const TPlanRoomType& Type) {
    // When the description has no space, find returns npos and substr keeps the whole text. For
    // example, "Double room" gives "Double", which the loop below lowers to "double".
    std::string Kind = Type.Description.substr(0, Type.Description.find(' '));
    // Setting bit 0x20 lowers only the ASCII capitals A to Z; every other byte, including any
    // UTF-8 byte, is left as it is.
    for (char& C : Kind)
        if (C >= 'A' && C <= 'Z') C = char(C | 0x20);
    return Kind;
}

}  // namespace

// Offset counts days from FirstDay and is narrowed to int before it is added, so Offset 0 gives
// the number of the first day.
int64_t HotelDayNumber(int64_t Offset) { return PlanDayNumber(FirstDay() + int(Offset)); }

void WriteHotelData(TSuiteEngine& Engine, const THotelCounts& Counts, uint64_t Seed) {
    THotelPlanSize Size;
    Size.Rooms = int(Counts.Rooms);
    Size.Guests = int(Counts.Guests);
    Size.Stays = int(Counts.Reservations);
    Size.FirstDay = FirstDay();
    // The plan's span ends on this day, and reservations are planned up to it.
    Size.Today = HotelDay(2024, 12, 31);
    Size.AheadDays = 1;
    // The plan depends only on Size and Seed, so a given Seed always yields the same rooms, guests
    // and stays.
    const THotelPlan Plan = MakeHotelPlan(Size, Seed);
    // Seeding with Seed + 1 keeps the invoice-line draws apart from the stream the plan used.
    TSuiteRandom Random(Seed + 1);
    Engine.Execute(
        "create table rooms (id integer, storey integer, kind varchar(10), rate integer, "
        "primary key (id))");
    Engine.Execute(
        "create table guests (id integer, name varchar(40), city varchar(20), primary key (id))");
    Engine.Execute(
        "create table reservations (id integer, guest_id integer, room_id integer, "
        "arrival integer, nights integer, primary key (id))");
    // This index serves the arrival range filter in HotelReportQuery.
    Engine.Execute("create index reservations_arrival on reservations (arrival)");
    Engine.Execute(
        "create table invoice_lines (id integer, reservation_id integer, kind varchar(10), "
        "amount integer, primary key (id))");
    Engine.Execute("create index invoice_lines_reservation on invoice_lines (reservation_id)");

    // Every insert below runs in this one transaction until the Commit at the end.
    Engine.Begin();
    auto Room = Engine.Prepare("insert into rooms values (:p1, :p2, :p3, :p4)");
    for (size_t i = 0; i < Plan.Rooms.size(); ++i) {
        const TPlanRoomType& Type = Plan.Types[size_t(Plan.Rooms[i].Type)];
        // Room i gets id i + 1, which is the same shift the reservations apply to Stay.Room.
        Room->BindInt(1, int64_t(i) + 1);
        Room->BindInt(2, Plan.Rooms[i].Floor);
        Room->BindText(3, RoomKind(Type));
        Room->BindInt(4, int64_t(Type.Rate));
        Room->Execute();
    }
    auto Guest = Engine.Prepare("insert into guests values (:p1, :p2, :p3)");
    for (size_t i = 0; i < Plan.Guests.size(); ++i) {
        const TPlanGuest& Planned = Plan.Guests[i];
        Guest->BindInt(1, int64_t(i) + 1);
        // Appending the id makes each name distinct, so the report's GROUP BY g.name never merges
        // two guests who share a name.
        Guest->BindText(
            2, Planned.LatinFirstName + " " + Planned.LatinLastName + " " + std::to_string(i + 1));
        Guest->BindText(3, Planned.LatinCity);
        Guest->Execute();
    }
    auto Reservation = Engine.Prepare("insert into reservations values (:p1, :p2, :p3, :p4, :p5)");
    auto Line = Engine.Prepare("insert into invoice_lines values (:p1, :p2, :p3, :p4)");
    int64_t LineID = 0;
    for (size_t i = 0; i < Plan.Stays.size(); ++i) {
        const TPlanStay& Stay = Plan.Stays[i];
        // A block has no guest of its own: it goes to the first guest.
        Reservation->BindInt(1, int64_t(i) + 1);
        // Guest indexes shift by one in the same way as the guests' ids above.
        Reservation->BindInt(2, Stay.Guest < 0 ? 1 : int64_t(Stay.Guest) + 1);
        Reservation->BindInt(3, int64_t(Stay.Room) + 1);
        Reservation->BindInt(4, PlanDayNumber(Stay.Arrival));
        Reservation->BindInt(5, Stay.Nights);
        Reservation->Execute();
        // LineID runs on across all reservations, so the line ids go from 1 to Reservations ×
        // LinesPerReservation, which is 240000 with the default counts.
        for (int64_t l = 0; l < Counts.LinesPerReservation; ++l) {
            Line->BindInt(1, ++LineID);
            Line->BindInt(2, int64_t(i) + 1);
            Line->BindText(3, Random.Pick(SLineKinds));
            Line->BindInt(4, 5 + Random.Below(400));
            Line->Execute();
        }
    }
    Engine.Commit();
}

std::string HotelReportQuery() {
    // Arrival is compared as yyyymmdd numbers, so the range covers one month. Ties on total are
    // ordered by name, which gives a fixed row order.
    return "select g.name, r.room_id, r.arrival, sum(l.amount) as total, count(*) as line_count "
           "from reservations r join guests g on g.id = r.guest_id "
           "join invoice_lines l on l.reservation_id = r.id "
           "where r.arrival >= 20230301 and r.arrival <= 20230331 "
           "group by g.name, r.room_id, r.arrival order by total desc, g.name";
}
