// The plan of a hotel's years: its room types and rooms, its guests (Greek and Latin names) and
// its stays (groups, split stays, blocks, cancellations, stays checked in and out), all drawn
// from one seeded random source, so the same seed gives the same hotel on every run and
// platform. The plan knows no database: the ten-year hotel writes it into the program's own
// database, the SQL suite into its own tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A small, fast generator of pseudo-random numbers (splitmix64): the same seed gives the same
// sequence on every platform.
class THotelRandom {
public:
    explicit THotelRandom(uint64_t Seed) : FState(Seed) {}
    uint64_t Next() {
        uint64_t Z = (FState += 0x9E3779B97F4A7C15ull);
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        return Z ^ (Z >> 31);
    }
    // A number in [0, Bound).
    int64_t Below(int64_t Bound) {
        return static_cast<int64_t>(Next() % static_cast<uint64_t>(Bound));
    }
    // True Percent times in a hundred.
    bool Chance(int Percent) { return Below(100) < Percent; }
    template <typename T, size_t N>
    const T& Pick(const T (&Items)[N]) {
        return Items[Below(static_cast<int64_t>(N))];
    }

private:
    uint64_t FState;
};

// Days are whole days counted as the program's dates count them (day 0 is 30/12/1899).
int HotelDay(int Year, int Month, int Day);
void HotelDate(int Day, int& Year, int& Month, int& DayOfMonth);
// The day as the number yyyymmdd.
int64_t PlanDayNumber(int Day);

struct TPlanRoomType {
    std::string Type;         // the rate column: "TYPE1" ...
    std::string Description;  // "Double Room"
    std::string ShortName;    // "DBL"
    int Adults = 2;
    int Children = 0;
    double Rate = 0;  // the low season's rate of a night in the first year
};

struct TPlanRoom {
    int Number = 0;  // 101, 102, ...
    int Floor = 1;
    int Type = 0;  // index into the types
};

struct TPlanGuest {
    std::string Title;
    std::string FirstName;
    std::string LastName;
    std::string City;
    std::string Country;
    std::string Phone;
    std::string Mobile;
    std::string Email;
    // The names and city in plain ASCII letters (a Greek name as a passport writes it).
    std::string LatinFirstName;
    std::string LatinLastName;
    std::string LatinCity;
    bool Greek = false;
};

struct TPlanStay {
    int Room = 0;    // index into the rooms (for a split stay, its first room)
    int Guest = -1;  // index into the guests; -1 for a block
    int Arrival = 0;
    int Nights = 1;
    int Adults = 1;
    int Children = 0;
    double Rate = 0;  // the night's rate
    int BookedDay = 0;
    int BookedSecond = 0;  // the second of that day the stay was booked
    int Guarantee = 0;     // 0 Guaranteed, 1 Credit Card, 2 Non Guaranteed
    int Source = 0;
    int User = 0;  // who booked it
    bool Cancelled = false;
    int CancelledDay = 0;
    bool Blocked = false;
    int GroupHead = -1;  // a member's head (index into the stays); the head has IsGroupHead
    bool IsGroupHead = false;
    int SplitDay = 0;  // the day the stay moves to SplitRoom (0: not split)
    int SplitRoom = 0;
    bool CheckedIn = false;
    bool CheckedOut = false;
    bool Invoiced = false;
    int InvoiceNo = 0;  // 1, 2, ... in the order the invoices were made (0: none)
    int Extras = 0;     // extras on the stay's invoice
    int Departure() const { return Arrival + Nights; }
};

struct THotelPlanSize {
    int Rooms = 40;
    int Guests = 50000;
    int Stays = 30000;
    int FirstDay = 0;    // the first day a stay may arrive
    int Today = 0;       // stays before it are done, over it in the house, after it booked
    int AheadDays = 90;  // how far beyond Today stays are booked
};

struct THotelPlan {
    std::vector<TPlanRoomType> Types;
    std::vector<TPlanRoom> Rooms;
    std::vector<TPlanGuest> Guests;
    std::vector<TPlanStay> Stays;  // in the order they were booked
    std::vector<std::string> Users;
    int FirstDay = 0;
    int Today = 0;
    // The night's rate of a room type on a day (season, weekend and the years' rises).
    double DailyRate(int Type, int Day) const;
};

// The stays of a plan never overlap in one room unless one of them is cancelled; a split stay
// holds its first room from its arrival to SplitDay and SplitRoom from SplitDay on.
THotelPlan MakeHotelPlan(const THotelPlanSize& Size, uint64_t Seed);
