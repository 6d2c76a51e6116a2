#include "hotel_data.h"

#include <chrono>

namespace {

constexpr int64_t SDays = 3652;  // 2015-01-01 to 2024-12-31

const char* const SFirstNames[] = {"Ann",  "Bruno", "Chen", "Dalia", "Emil", "Fatima", "Goran",
                                   "Hana", "Ivo",   "Jana", "Kofi",  "Lena", "Mateo",  "Nora"};
const char* const SLastNames[] = {"Okafor",   "Lindqvist", "Moreau", "Novak", "Tanaka", "Silva",
                                  "Kowalski", "Haddad",    "Jensen", "Rossi", "Petrov", "Walsh"};
const char* const SLineKinds[] = {"room", "breakfast", "minibar", "parking", "spa", "phone"};

template <typename T, size_t N>
const T& Pick(TSuiteRandom& Random, const T (&Items)[N]) {
    return Items[Random.Below(static_cast<int64_t>(N))];
}

}  // namespace

int64_t HotelDayNumber(int64_t Offset) {
    using namespace std::chrono;
    const year_month_day Day{sys_days{year{2015} / January / 1} + days{Offset}};
    return static_cast<int>(Day.year()) * 10000 +
           static_cast<int64_t>(unsigned(Day.month())) * 100 + unsigned(Day.day());
}

void WriteHotelData(TSuiteEngine& Engine, const THotelCounts& Counts, uint64_t Seed) {
    TSuiteRandom Random(Seed);
    Engine.Execute(
        "create table rooms (id integer, storey integer, kind varchar(10), rate integer, "
        "primary key (id))");
    Engine.Execute(
        "create table guests (id integer, name varchar(40), city varchar(20), primary key (id))");
    Engine.Execute(
        "create table reservations (id integer, guest_id integer, room_id integer, "
        "arrival integer, nights integer, primary key (id))");
    Engine.Execute("create index reservations_arrival on reservations (arrival)");
    Engine.Execute(
        "create table invoice_lines (id integer, reservation_id integer, kind varchar(10), "
        "amount integer, primary key (id))");
    Engine.Execute("create index invoice_lines_reservation on invoice_lines (reservation_id)");

    Engine.Begin();
    auto Room = Engine.Prepare("insert into rooms values (:p1, :p2, :p3, :p4)");
    for (int64_t i = 1; i <= Counts.Rooms; ++i) {
        Room->BindInt(1, i);
        Room->BindInt(2, 1 + (i - 1) / 20);
        Room->BindText(3, i % 10 == 0 ? "suite" : (i % 3 == 0 ? "double" : "single"));
        Room->BindInt(4, 80 + Random.Below(120));
        Room->Execute();
    }
    auto Guest = Engine.Prepare("insert into guests values (:p1, :p2, :p3)");
    for (int64_t i = 1; i <= Counts.Guests; ++i) {
        Guest->BindInt(1, i);
        Guest->BindText(2, std::string(Pick(Random, SFirstNames)) + " " + Pick(Random, SLastNames) +
                               " " + std::to_string(i));
        Guest->BindText(3, "city " + std::to_string(Random.Below(500)));
        Guest->Execute();
    }
    auto Reservation = Engine.Prepare("insert into reservations values (:p1, :p2, :p3, :p4, :p5)");
    auto Line = Engine.Prepare("insert into invoice_lines values (:p1, :p2, :p3, :p4)");
    int64_t LineID = 0;
    for (int64_t i = 1; i <= Counts.Reservations; ++i) {
        Reservation->BindInt(1, i);
        Reservation->BindInt(2, 1 + Random.Below(Counts.Guests));
        Reservation->BindInt(3, 1 + Random.Below(Counts.Rooms));
        Reservation->BindInt(4, HotelDayNumber(Random.Below(SDays)));
        Reservation->BindInt(5, 1 + Random.Below(7));
        Reservation->Execute();
        for (int64_t l = 0; l < Counts.LinesPerReservation; ++l) {
            Line->BindInt(1, ++LineID);
            Line->BindInt(2, i);
            Line->BindText(3, Pick(Random, SLineKinds));
            Line->BindInt(4, 5 + Random.Below(400));
            Line->Execute();
        }
    }
    Engine.Commit();
}

std::string HotelReportQuery() {
    return "select g.name, r.room_id, r.arrival, sum(l.amount) as total, count(*) as line_count "
           "from reservations r join guests g on g.id = r.guest_id "
           "join invoice_lines l on l.reservation_id = r.id "
           "where r.arrival >= 20230301 and r.arrival <= 20230331 "
           "group by g.name, r.room_id, r.arrival order by total desc, g.name";
}
