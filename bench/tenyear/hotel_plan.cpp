/*
 * Generates the contents of a hotel's books from a size and a seed: room types, numbered rooms,
 * desk users, guests with Greek or foreign names, and stays with their booking, check-in, invoice
 * and cancellation states. MakeHotelPlan runs one TPlanner, and its Make works in a fixed order.
 * ArrivalSlots spreads the wanted arrivals over the days by seasonal and weekend demand. PlanSlot
 * then turns each slot into a blocked, cancelled, group or ordinary stay and places it through the
 * per-room free-from days, and SettleStates, OrderByBooking and NumberInvoices finish the stays.
 * Every choice draws from the one FRandom, so the plan for a seed depends on the order of the
 * draws. HotelDay and HotelDate convert between the program's day numbers and calendar dates.
 */
#include "bench/tenyear/hotel_plan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// The program's day 0 (30/12/1899) is this many days before 01/01/1970.
constexpr int SUnixDayZero = 25569;

// Greek names in Greek letters, each with its Latin form (as a passport writes it).
struct TGreekName {
    const char* Greek;
    const char* Latin;
};
const TGreekName SGreekMen[] = {
    {"Γιώργος", "Giorgos"},  {"Νίκος", "Nikos"},         {"Δημήτρης", "Dimitris"},
    {"Κώστας", "Kostas"},    {"Γιάννης", "Giannis"},     {"Παναγιώτης", "Panagiotis"},
    {"Χρήστος", "Christos"}, {"Βασίλης", "Vasilis"},     {"Αντώνης", "Antonis"},
    {"Μιχάλης", "Michalis"}, {"Σπύρος", "Spyros"},       {"Θανάσης", "Thanasis"},
    {"Στέλιος", "Stelios"},  {"Ευάγγελος", "Evangelos"}, {"Άγγελος", "Angelos"}};
const TGreekName SGreekWomen[] = {
    {"Μαρία", "Maria"},        {"Ελένη", "Eleni"},         {"Κατερίνα", "Katerina"},
    {"Σοφία", "Sofia"},        {"Βασιλική", "Vasiliki"},   {"Γεωργία", "Georgia"},
    {"Δήμητρα", "Dimitra"},    {"Ιωάννα", "Ioanna"},       {"Αναστασία", "Anastasia"},
    {"Χριστίνα", "Christina"}, {"Ευαγγελία", "Evangelia"}, {"Αγγελική", "Angeliki"},
    {"Δέσποινα", "Despoina"},  {"Φωτεινή", "Foteini"},     {"Ειρήνη", "Eirini"}};
// A Greek family name for a man and for a woman.
const TGreekName SGreekFamilies[][2] = {
    {{"Παπαδόπουλος", "Papadopoulos"}, {"Παπαδοπούλου", "Papadopoulou"}},
    {{"Παπαδάκης", "Papadakis"}, {"Παπαδάκη", "Papadaki"}},
    {{"Οικονόμου", "Oikonomou"}, {"Οικονόμου", "Oikonomou"}},
    {{"Γεωργίου", "Georgiou"}, {"Γεωργίου", "Georgiou"}},
    {{"Νικολάου", "Nikolaou"}, {"Νικολάου", "Nikolaou"}},
    {{"Παπαγεωργίου", "Papageorgiou"}, {"Παπαγεωργίου", "Papageorgiou"}},
    {{"Βασιλείου", "Vasileiou"}, {"Βασιλείου", "Vasileiou"}},
    {{"Καραγιάννης", "Karagiannis"}, {"Καραγιάννη", "Karagianni"}},
    {{"Αθανασίου", "Athanasiou"}, {"Αθανασίου", "Athanasiou"}},
    {{"Δημητρίου", "Dimitriou"}, {"Δημητρίου", "Dimitriou"}},
    {{"Ιωάννου", "Ioannou"}, {"Ιωάννου", "Ioannou"}},
    {{"Χριστοδούλου", "Christodoulou"}, {"Χριστοδούλου", "Christodoulou"}},
    {{"Μακρής", "Makris"}, {"Μακρή", "Makri"}},
    {{"Αλεξίου", "Alexiou"}, {"Αλεξίου", "Alexiou"}},
    {{"Κωνσταντινίδης", "Konstantinidis"}, {"Κωνσταντινίδου", "Konstantinidou"}},
    {{"Αντωνίου", "Antoniou"}, {"Αντωνίου", "Antoniou"}},
    {{"Σταματόπουλος", "Stamatopoulos"}, {"Σταματοπούλου", "Stamatopoulou"}},
    {{"Λαμπράκης", "Lamprakis"}, {"Λαμπράκη", "Lampraki"}},
    {{"Ζαχαρίου", "Zachariou"}, {"Ζαχαρίου", "Zachariou"}},
    {{"Πετρόπουλος", "Petropoulos"}, {"Πετροπούλου", "Petropoulou"}}};
const TGreekName SGreekCities[] = {{"Αθήνα", "Athina"},      {"Θεσσαλονίκη", "Thessaloniki"},
                                   {"Πάτρα", "Patra"},       {"Ηράκλειο", "Irakleio"},
                                   {"Λάρισα", "Larisa"},     {"Βόλος", "Volos"},
                                   {"Ιωάννινα", "Ioannina"}, {"Χανιά", "Chania"},
                                   {"Καλαμάτα", "Kalamata"}, {"Ρόδος", "Rodos"},
                                   {"Κοζάνη", "Kozani"},     {"Σέρρες", "Serres"},
                                   {"Τρίκαλα", "Trikala"},   {"Καβάλα", "Kavala"},
                                   {"Χαλκίδα", "Chalkida"}};

// Each field is a fixed-size array so Random.Pick can choose among all its slots; an entry given
// fewer names than the size would leave null pointers that could be picked.
struct TForeignCountry {
    const char* Country;
    const char* Phone;
    const char* Cities[4];
    const char* Men[6];
    const char* Women[6];
    const char* Families[8];
};
// A foreign guest takes one country here, then every name, city and the dialing prefix from that
// same entry, so a guest's details agree with one another.
const TForeignCountry SForeign[] = {
    {"Germany",
     "+49",
     {"Berlin", "München", "Hamburg", "Köln"},
     {"Lukas", "Jonas", "Felix", "Matthias", "Stefan", "Jürgen"},
     {"Anna", "Lea", "Sabine", "Katrin", "Julia", "Monika"},
     {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Becker", "Hoffmann", "Schäfer"}},
    {"United Kingdom",
     "+44",
     {"London", "Manchester", "Leeds", "Bristol"},
     {"Oliver", "Harry", "James", "William", "Thomas", "George"},
     {"Olivia", "Emily", "Sophie", "Charlotte", "Amelia", "Jessica"},
     {"Smith", "Jones", "Taylor", "Brown", "Williams", "Wilson", "Evans", "Walker"}},
    {"France",
     "+33",
     {"Paris", "Lyon", "Marseille", "Toulouse"},
     {"Lucas", "Hugo", "Louis", "Étienne", "Julien", "François"},
     {"Chloé", "Léa", "Manon", "Camille", "Hélène", "Élodie"},
     {"Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Lefèvre"}},
    {"Italy",
     "+39",
     {"Roma", "Milano", "Napoli", "Torino"},
     {"Marco", "Luca", "Giuseppe", "Alessandro", "Matteo", "Davide"},
     {"Giulia", "Francesca", "Chiara", "Sara", "Valentina", "Martina"},
     {"Rossi", "Russo", "Ferrari", "Esposito", "Bianchi", "Romano", "Colombo", "Ricci"}},
    {"Netherlands",
     "+31",
     {"Amsterdam", "Rotterdam", "Utrecht", "Eindhoven"},
     {"Daan", "Sem", "Bram", "Jeroen", "Pieter", "Ruud"},
     {"Emma", "Sanne", "Lotte", "Femke", "Anouk", "Marieke"},
     {"de Jong", "Jansen", "de Vries", "van Dijk", "Bakker", "Visser", "Smit", "Meijer"}},
    {"Spain",
     "+34",
     {"Madrid", "Barcelona", "Sevilla", "Valencia"},
     {"Javier", "Alejandro", "Pablo", "José", "Álvaro", "Sergio"},
     {"Lucía", "María", "Carmen", "Paula", "Elena", "Nuria"},
     {"García", "Fernández", "González", "Rodríguez", "López", "Martínez", "Sánchez", "Pérez"}},
    {"United States",
     "+1",
     {"New York", "Chicago", "Boston", "San Francisco"},
     {"Michael", "John", "David", "Robert", "Daniel", "Andrew"},
     {"Jennifer", "Sarah", "Ashley", "Emily", "Megan", "Rachel"},
     {"Johnson", "Miller", "Davis", "Anderson", "Moore", "Jackson", "White", "Harris"}},
    {"Sweden",
     "+46",
     {"Stockholm", "Göteborg", "Malmö", "Uppsala"},
     {"Erik", "Lars", "Anders", "Johan", "Per", "Karl"},
     {"Ingrid", "Karin", "Astrid", "Maja", "Elsa", "Linnéa"},
     {"Andersson", "Johansson", "Karlsson", "Nilsson", "Eriksson", "Larsson", "Olsson", "Persson"}},
    {"Poland",
     "+48",
     {"Warszawa", "Kraków", "Gdańsk", "Wrocław"},
     {"Piotr", "Krzysztof", "Tomasz", "Paweł", "Michał", "Łukasz"},
     {"Anna", "Katarzyna", "Magdalena", "Agnieszka", "Joanna", "Małgorzata"},
     {"Nowak", "Kowalski", "Wiśniewski", "Wójcik", "Kamiński", "Lewandowski", "Zieliński",
      "Szymański"}},
    {"Cyprus",
     "+357",
     {"Nicosia", "Limassol", "Larnaca", "Paphos"},
     {"Andreas", "Christos", "Marios", "Kyriakos", "Stavros", "Loizos"},
     {"Eleni", "Maria", "Andri", "Stella", "Natasa", "Anna"},
     {"Georgiou", "Charalambous", "Constantinou", "Ioannou", "Christodoulou", "Kyriakou", "Savva",
      "Michael"}},
};

// The demand of a night in a month (a seaside hotel: full in summer, quiet in winter).
constexpr double SMonthDemand[12] = {0.45, 0.5,  0.6, 0.8,  1.0, 1.25,
                                     1.5,  1.55, 1.2, 0.85, 0.5, 0.6};
// The rate of a night in a month beside the low season's.
constexpr double SMonthRate[12] = {1.0, 1.0, 1.0, 1.1, 1.2, 1.4, 1.7, 1.8, 1.35, 1.1, 1.0, 1.05};

// Day 0 was a Saturday: (0 + 6) % 7 = 6. Day 25569, 01/01/1970, gives 25575 % 7 = 4, a Thursday.
int WeekDay(int Day) { return (Day + 6) % 7; }  // 0 Sunday ... 6 Saturday

// The first digit is drawn from 1 to 9, so the number after the prefix never starts with 0. For
// example, "+30" and 10 digits give "+30 " followed by ten digits.
std::string PhoneNumber(THotelRandom& Random, const char* Prefix, int Digits) {
    std::string Text = Prefix;
    Text += ' ';
    for (int i = 0; i < Digits; ++i)
        Text += char('0' + (i == 0 ? 1 + Random.Below(9) : Random.Below(10)));
    return Text;
}

// A Latin name in plain ASCII letters: the accented letters of the names here lose their
// accents, the rest is kept.
std::string AsciiLetters(const std::string& Name) {
    // Each pair maps the UTF-8 bytes of an accented letter to its plain letter. For example,
    // "Müller" becomes "Muller" and "Wrocław" becomes "Wroclaw".
    static const char* const Folds[][2] = {{"ä", "a"}, {"ö", "o"}, {"ü", "u"}, {"é", "e"},
                                           {"è", "e"}, {"É", "E"}, {"ç", "c"}, {"á", "a"},
                                           {"í", "i"}, {"ó", "o"}, {"Á", "A"}, {"ń", "n"},
                                           {"ł", "l"}, {"Ł", "L"}, {"ś", "s"}};
    std::string Text;
    for (size_t i = 0; i < Name.size();) {
        bool Folded = false;
        for (const auto& [From, To] : Folds)
            if (Name.compare(i, std::strlen(From), From) == 0) {
                Text += To;
                i += std::strlen(From);
                Folded = true;
                break;
            }
        // A byte that starts no pair is copied alone, so a letter outside the table passes through
        // byte by byte and stays intact.
        if (!Folded) Text += Name[i++];
    }
    return Text;
}

// Setting bit 0x20 lowers only A to Z, and the spaces are dropped for e-mail use. For example, "de
// Jong" becomes "dejong".
std::string Lower(std::string Text) {
    for (char& C : Text)
        if (C >= 'A' && C <= 'Z') C = char(C | 0x20);
    Text.erase(std::remove(Text.begin(), Text.end(), ' '), Text.end());
    return Text;
}

// Half the guests are women, and 60% of those are titled Mrs. 45% are Greek: they keep Greek
// script in the main fields and the table's Latin forms in the Latin ones. The others take a
// foreign country.
TPlanGuest MakeGuest(THotelRandom& Random, int Index) {
    TPlanGuest Guest;
    const bool Woman = Random.Chance(50);
    Guest.Title = Woman ? (Random.Chance(60) ? "Mrs" : "Ms") : "Mr";
    if (Random.Chance(45)) {
        Guest.Greek = true;
        const TGreekName& First = Woman ? Random.Pick(SGreekWomen) : Random.Pick(SGreekMen);
        // The row holds the man's and the woman's form of one family name, so a woman gets the
        // feminine form, such as Papadopoulou.
        const TGreekName& Last = Random.Pick(SGreekFamilies)[Woman ? 1 : 0];
        const TGreekName& City = Random.Pick(SGreekCities);
        Guest.FirstName = First.Greek;
        Guest.LastName = Last.Greek;
        Guest.City = City.Greek;
        Guest.LatinFirstName = First.Latin;
        Guest.LatinLastName = Last.Latin;
        Guest.LatinCity = City.Latin;
        Guest.Country = "Greece";
        Guest.Phone = PhoneNumber(Random, "+30", 10);
        Guest.Mobile = PhoneNumber(Random, "+30", 10);
        // Index appears in every e-mail, so no two guests share an address.
        Guest.Email = "guest" + std::to_string(Index) + "@mail.gr";
    } else {
        const TForeignCountry& Country = Random.Pick(SForeign);
        Guest.FirstName = Woman ? Random.Pick(Country.Women) : Random.Pick(Country.Men);
        Guest.LastName = Random.Pick(Country.Families);
        Guest.City = Random.Pick(Country.Cities);
        Guest.Country = Country.Country;
        Guest.Phone = PhoneNumber(Random, Country.Phone, 10);
        Guest.Mobile = PhoneNumber(Random, Country.Phone, 10);
        // Foreign names are already Latin; only their accents are folded to fill the Latin fields.
        Guest.LatinFirstName = AsciiLetters(Guest.FirstName);
        Guest.LatinLastName = AsciiLetters(Guest.LastName);
        Guest.LatinCity = AsciiLetters(Guest.City);
        Guest.Email = Lower(Guest.LatinFirstName) + "." + Lower(Guest.LatinLastName) +
                      std::to_string(Index) + "@example.com";
    }
    return Guest;
}

// The position in this list is the room type number that SFloorTypes and PartyType use, 0 to 4.
std::vector<TPlanRoomType> RoomTypes() {
    return {{"TYPE1", "Single Room", "SGL", 1, 0, 55},
            {"TYPE2", "Double Room", "DBL", 2, 1, 75},
            {"TYPE3", "Twin Room", "TWN", 2, 0, 75},
            {"TYPE4", "Triple Room", "TRPL", 3, 1, 95},
            {"TYPE5", "Suite", "STE", 4, 2, 150}};
}

// The types of the ten rooms of a floor.
constexpr int SFloorTypes[10] = {0, 1, 1, 2, 1, 3, 1, 2, 3, 4};

// One planned arrival: its day, and whether it is a stay made to leave on Today.
struct TSlot {
    int Day;
    // These slots are all on Today - 2, and PlanSlot gives them Today - Day = 2 nights.
    bool LeavesToday;
};

// Count arrivals over the days from First to Last, in proportion to each day's demand (the
// days past Today the fewer the further), at least two arriving and two leaving on Today.
std::vector<TSlot> ArrivalSlots(const THotelPlanSize& Size, int Last) {
    std::vector<double> Weights;
    double Total = 0;
    // The days run from FirstDay up to, but not including, Last.
    for (int Day = Size.FirstDay; Day < Last; ++Day) {
        int Year = 0, Month = 0, DayOfMonth = 0;
        HotelDate(Day, Year, Month, DayOfMonth);
        double Weight = SMonthDemand[Month - 1];
        // WeekDay 5 and 6 are Friday and Saturday.
        if (WeekDay(Day) == 5 || WeekDay(Day) == 6) Weight *= 1.15;
        if (Day > Size.Today)
            Weight *= std::max(0.05, 1.0 - double(Day - Size.Today) / Size.AheadDays);
        Weights.push_back(Weight);
        Total += Weight;
    }
    std::vector<TSlot> Slots;
    double Carry = 0;
    for (size_t i = 0; i < Weights.size(); ++i) {
        const int Day = Size.FirstDay + int(i);
        // Carry keeps the fractional share from day to day, so the counts add up to about Stays.
        // For example, a share of 1.2 gives 1 arrival and carries 0.2 to the next day.
        Carry += Weights[i] * Size.Stays / Total;
        int Count = int(Carry);
        Carry -= Count;
        // This applies only if Today lies in the range; the same holds for Today - 2 on the next
        // line.
        if (Day == Size.Today) Count = std::max(Count, 2);
        for (int k = 0; k < Count; ++k) Slots.push_back({Day, false});
        if (Day == Size.Today - 2)
            for (int k = 0; k < 2; ++k) Slots.push_back({Day, true});
    }
    // Rounding and the days made sure of leave a few too many or too few: the furthest days
    // give or take them.
    while (int(Slots.size()) > Size.Stays) Slots.pop_back();
    while (int(Slots.size()) < Size.Stays) Slots.push_back({Size.Today + 1, false});
    // The stable sort puts any Today + 1 padding into day order. Within a day, the ordinary
    // arrivals stay ahead of the two leaving-today slots.
    std::stable_sort(Slots.begin(), Slots.end(),
                     [](const TSlot& A, const TSlot& B) { return A.Day < B.Day; });
    return Slots;
}

// Short stays dominate: 1 and 2 nights each have 4 chances in 17, while 10 nights has 1.
int StayNights(THotelRandom& Random) {
    static constexpr int Nights[] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 6, 7, 10};
    return Random.Pick(Nights);
}

class TPlanner {
public:
    TPlanner(const THotelPlanSize& Size, uint64_t Seed) : FSize(Size), FRandom(Seed) {}

    THotelPlan Make() {
        FPlan.Types = RoomTypes();
        FPlan.FirstDay = FSize.FirstDay;
        FPlan.Today = FSize.Today;
        // The program signs in as "QV_Admin" while security is off; the others are the desk's.
        FPlan.Users = {"QV_Admin", "maria", "nikos", "eleni", "kostas"};
        // Room i is on floor i / 10 + 1 and is numbered floor * 100 + i % 10 + 1. For example, i =
        // 23 gives room 304 on floor 3, of type SFloorTypes[3] = 2.
        for (int i = 0; i < FSize.Rooms; ++i)
            FPlan.Rooms.push_back(
                {(i / 10 + 1) * 100 + i % 10 + 1, i / 10 + 1, SFloorTypes[i % 10]});
        // At the start, every room is free from the first day.
        FFreeFrom.assign(FPlan.Rooms.size(), FSize.FirstDay);
        // Guests are made before the stays, so the guest indices that NextGuest hands out refer to
        // existing entries.
        for (int i = 0; i < FSize.Guests; ++i) FPlan.Guests.push_back(MakeGuest(FRandom, i));
        const std::vector<TSlot> Slots = ArrivalSlots(FSize, FSize.Today + FSize.AheadDays);
        // PlanSlot answers at least 1, and a group answers the slots its members took, so the loop
        // always moves forward.
        for (size_t i = 0; i < Slots.size();) i += PlanSlot(Slots, i);
        // SettleStates must come first because it sets Invoiced. NumberInvoices must come after
        // OrderByBooking, so that ties in departure are numbered in the final booking order.
        SettleStates();
        OrderByBooking();
        NumberInvoices();
        // FPlan is moved out, so a planner makes one plan; MakeHotelPlan uses a fresh planner each
        // time.
        return std::move(FPlan);
    }

private:
    // Plans the stay (or the group) of slot i; answers the slots it used.
    size_t PlanSlot(const std::vector<TSlot>& Slots, size_t i) {
        TPlanStay Stay;
        Stay.Arrival = Slots[i].Day;
        Stay.Nights = Slots[i].LeavesToday ? FSize.Today - Stay.Arrival : StayNights(FRandom);
        // Kind splits the slots by per-mille bands: 0 to 6 are blocked, 7 to 76 cancelled, 77 to
        // 99 groups, and 100 to 129 candidates for a room change. Slots leaving today skip the
        // first three bands.
        const int Kind = int(FRandom.Below(1000));
        if (Kind < 7 && !Slots[i].LeavesToday) {
            Stay.Blocked = true;
            Stay.Nights = 1 + int(FRandom.Below(5));
            // A blocked stay takes a room of a random type with no guest (Add sets -1). If it
            // cannot be placed, the slot yields no stay.
            if (!Place(Stay, int(FRandom.Below(5)))) return 1;
            Add(Stay);
            return 1;
        }
        if (Kind < 77 && !Slots[i].LeavesToday) {
            Stay.Cancelled = true;
            // A cancelled stay goes in any room without touching FFreeFrom, so it never holds a
            // room against later stays.
            Stay.Room = int(FRandom.Below(int64_t(FPlan.Rooms.size())));
            Fill(Stay, FPlan.Rooms[size_t(Stay.Room)].Type);
            Add(Stay);
            return 1;
        }
        const int Type = PartyType();
        if (Kind < 100 && !Slots[i].LeavesToday && Slots.size() - i >= 3) {
            // A group: the head and its members arrive and leave together, each in a room.
            const size_t Members = std::min<size_t>(2 + size_t(FRandom.Below(5)), Slots.size() - i);
            if (!Place(Stay, Type)) return 1;
            Fill(Stay, FPlan.Rooms[size_t(Stay.Room)].Type);
            Stay.IsGroupHead = true;
            const int Head = Add(Stay);
            size_t Used = 1;
            for (; Used < Members; ++Used) {
                TPlanStay Member = FPlan.Stays[size_t(Head)];
                Member.IsGroupHead = false;
                Member.GroupHead = Head;
                if (!PlaceExactly(Member, PartyType())) break;
                Member.Guest = NextGuest();
                Member.Adults =
                    1 + int(FRandom.Below(
                            FPlan.Types[size_t(FPlan.Rooms[size_t(Member.Room)].Type)].Adults));
                Member.Rate =
                    FPlan.DailyRate(FPlan.Rooms[size_t(Member.Room)].Type, Member.Arrival);
                Add(Member);
            }
            return Used;
        }
        if (!Place(Stay, Type)) return 1;
        Fill(Stay, FPlan.Rooms[size_t(Stay.Room)].Type);
        // Split needs at least 2 nights for its draw, and the 3-night condition ensures that.
        if (Kind < 130 && Stay.Nights >= 3) Split(Stay);
        Add(Stay);
        return 1;
    }

    int PartyType() {
        static constexpr int Types[] = {0, 1, 1, 1, 1, 2, 2, 3, 3, 4};
        return FRandom.Pick(Types);
    }

    // A room free from the stay's arrival for its nights, of Type when one is; when none is
    // free that day, the room free soonest and the arrival moved to that day. False only for a
    // stay left with no nights.
    bool Place(TPlanStay& Stay, int Type) {
        // A room holds one free-from day, so a stay can only follow the room's last planned
        // departure. This works because the slots arrive in day order.
        if (PlaceExactly(Stay, Type)) return true;
        // At least one room is needed here, because index 0 is read first. On equal days the
        // lowest room wins. For example, rooms free from 100, 98 and 103, asked for 97, give room
        // 1 and arrival 98.
        size_t Soonest = 0;
        for (size_t r = 1; r < FFreeFrom.size(); ++r)
            if (FFreeFrom[r] < FFreeFrom[Soonest]) Soonest = r;
        Stay.Arrival = FFreeFrom[Soonest];
        if (Stay.Nights <= 0) return false;
        Stay.Room = int(Soonest);
        FFreeFrom[Soonest] = Stay.Departure();
        return true;
    }

    // A room free on the stay's own days, of Type when one is; false when every room is taken.
    bool PlaceExactly(TPlanStay& Stay, int Type) {
        if (Stay.Nights <= 0) return false;
        int Chosen = -1;
        int Seen = 0;
        for (int Pass = 0; Pass < 2 && Chosen < 0; ++Pass)
            for (size_t r = 0; r < FFreeFrom.size(); ++r) {
                // A room is free from the day its last stay departs, so an arrival on that day
                // fits.
                if (FFreeFrom[r] > Stay.Arrival) continue;
                // The first pass takes only rooms of Type; the second runs only if none was free
                // and accepts any type.
                if (Pass == 0 && FPlan.Rooms[r].Type != Type) continue;
                // One of the free rooms, each as likely.
                if (FRandom.Below(++Seen) == 0) Chosen = int(r);
            }
        if (Chosen < 0) return false;
        Stay.Room = Chosen;
        FFreeFrom[size_t(Chosen)] = Stay.Departure();
        return true;
    }

    // The stay moves to another room from a night within it, when one is free from then on.
    void Split(TPlanStay& Stay) {
        // The change day falls strictly inside the stay. For example, Arrival 200 with 4 nights
        // gives 201 to 203.
        const int Day = Stay.Arrival + 1 + int(FRandom.Below(Stay.Nights - 1));
        int Chosen = -1;
        int Seen = 0;
        for (size_t r = 0; r < FFreeFrom.size(); ++r)
            if (int(r) != Stay.Room && FFreeFrom[r] <= Day && FRandom.Below(++Seen) == 0)
                Chosen = int(r);
        if (Chosen < 0) return;
        Stay.SplitDay = Day;
        Stay.SplitRoom = Chosen;
        // The first room becomes free again from the change day, and the second is held until the
        // stay's departure.
        FFreeFrom[size_t(Stay.Room)] = Day;
        FFreeFrom[size_t(Chosen)] = Stay.Departure();
    }

    // Guests are handed out in index order until all are used. After that, every stay reuses an
    // earlier guest. -1 is returned only when there are no guests.
    int NextGuest() {
        // Most stays bring a new guest; the others are guests who came before.
        if (FNextGuest < FSize.Guests && (FNextGuest == 0 || FRandom.Chance(85)))
            return FNextGuest++;
        if (FNextGuest == 0) return -1;
        return int(FRandom.Below(FNextGuest));
    }

    void Fill(TPlanStay& Stay, int Type) {
        const TPlanRoomType& RoomType = FPlan.Types[size_t(Type)];
        Stay.Guest = NextGuest();
        // Adults range from 1 up to the type's count. A child is added only when the type allows
        // children. The rate is that of the arrival night.
        Stay.Adults = 1 + int(FRandom.Below(RoomType.Adults));
        Stay.Children = RoomType.Children > 0 && FRandom.Chance(20) ? 1 : 0;
        Stay.Rate = FPlan.DailyRate(Type, Stay.Arrival);
        Stay.Guarantee = int(FRandom.Below(3));
        Stay.Source = int(FRandom.Below(4));
    }

    int Add(TPlanStay& Stay) {
        // Booked a few days to a few months ahead, never before the first day nor after today.
        const int Lead = int(FRandom.Below(4) == 0 ? FRandom.Below(8) : FRandom.Below(150));
        // The upper bound, min(Arrival, Today), is never below FirstDay as long as Today is not
        // before FirstDay. For example, Arrival Today + 10 with Lead 3 is clamped to Today.
        Stay.BookedDay =
            std::clamp(Stay.Arrival - Lead, FSize.FirstDay, std::min(Stay.Arrival, FSize.Today));
        // The booking time falls between 08:00:00 and 20:59:59.
        Stay.BookedSecond = 8 * 3600 + int(FRandom.Below(13 * 3600));
        Stay.User = int(FRandom.Below(int64_t(FPlan.Users.size())));
        if (Stay.Blocked) Stay.Guest = -1;
        // A member's own draws above are still made, but it takes the head's booking moment and
        // user. Added right after the head, it then sorts directly behind it.
        if (Stay.GroupHead >= 0) {
            const TPlanStay& Head = FPlan.Stays[size_t(Stay.GroupHead)];
            Stay.BookedDay = Head.BookedDay;
            Stay.BookedSecond = Head.BookedSecond;
            Stay.User = Head.User;
        }
        // The cancellation falls between booking and arrival, never later than Today. For example,
        // booked on 100 for 110 with Today 105, it lands on 100 to 105.
        if (Stay.Cancelled)
            Stay.CancelledDay =
                std::min(FSize.Today, Stay.BookedDay + int(FRandom.Below(std::max(
                                                           1, Stay.Arrival - Stay.BookedDay + 1))));
        FPlan.Stays.push_back(Stay);
        // The index returned is the one members keep in GroupHead until OrderByBooking renumbers
        // the stays.
        return int(FPlan.Stays.size()) - 1;
    }

    // What has happened to each stay by Today.
    void SettleStates() {
        for (TPlanStay& Stay : FPlan.Stays) {
            if (Stay.Cancelled || Stay.Blocked) continue;
            const int Today = FSize.Today;
            // A stay that left before Today has checked in and out; one leaving today may still be
            // in. A stay that arrived earlier is in the house; one arriving today has a 30% chance
            // of having checked in. Later stays keep their defaults.
            if (Stay.Departure() < Today) {
                Stay.CheckedIn = Stay.CheckedOut = true;
            } else if (Stay.Departure() == Today) {
                Stay.CheckedIn = true;
                Stay.CheckedOut = FRandom.Chance(40);
            } else if (Stay.Arrival < Today) {
                Stay.CheckedIn = true;
            } else if (Stay.Arrival == Today) {
                Stay.CheckedIn = FRandom.Chance(30);
            }
            // Group members get no invoice and no extras of their own.
            Stay.Invoiced = Stay.CheckedOut && Stay.GroupHead < 0 && FRandom.Chance(92);
            Stay.Extras = Stay.CheckedIn && Stay.GroupHead < 0 && FRandom.Chance(40)
                              ? 1 + int(FRandom.Below(3))
                              : 0;
        }
    }

    // The stays in the order they were booked (a group's members right after their head).
    void OrderByBooking() {
        std::vector<int> Order(FPlan.Stays.size());
        std::iota(Order.begin(), Order.end(), 0);
        // The stable sort keeps creation order among stays with equal times, so a group's members
        // stay right behind their head.
        std::stable_sort(Order.begin(), Order.end(), [this](int A, int B) {
            const TPlanStay& X = FPlan.Stays[size_t(A)];
            const TPlanStay& Y = FPlan.Stays[size_t(B)];
            return std::pair(X.BookedDay, X.BookedSecond) < std::pair(Y.BookedDay, Y.BookedSecond);
        });
        std::vector<int> NewIndex(Order.size());
        // NewIndex maps old positions to new ones. For example, the order [2, 0, 1] gives
        // NewIndex[0] = 1, so a member whose head was stay 0 now points to 1.
        for (size_t i = 0; i < Order.size(); ++i) NewIndex[size_t(Order[i])] = int(i);
        std::vector<TPlanStay> Stays;
        Stays.reserve(Order.size());
        for (int Old : Order) {
            Stays.push_back(FPlan.Stays[size_t(Old)]);
            if (Stays.back().GroupHead >= 0)
                Stays.back().GroupHead = NewIndex[size_t(Stays.back().GroupHead)];
        }
        FPlan.Stays = std::move(Stays);
    }

    // Invoices are numbered as they were made: on the day each stay left.
    void NumberInvoices() {
        std::vector<int> Invoiced;
        for (size_t i = 0; i < FPlan.Stays.size(); ++i)
            if (FPlan.Stays[i].Invoiced) Invoiced.push_back(int(i));
        // Stays with equal departures keep their booking order, and the numbers run 1, 2, 3 with
        // no gaps.
        std::stable_sort(Invoiced.begin(), Invoiced.end(), [this](int A, int B) {
            return FPlan.Stays[size_t(A)].Departure() < FPlan.Stays[size_t(B)].Departure();
        });
        int Number = 0;
        for (int i : Invoiced) FPlan.Stays[size_t(i)].InvoiceNo = ++Number;
    }

    const THotelPlanSize FSize;
    THotelRandom FRandom;
    THotelPlan FPlan;
    std::vector<int> FFreeFrom;  // per room, the first day it is free from on
    // The next unused guest index, which is also the number of guests handed out so far.
    int FNextGuest = 0;
};

}  // namespace

int HotelDay(int Year, int Month, int Day) {
    using namespace std::chrono;
    const sys_days Days{year{Year} / month{unsigned(Month)} / day{unsigned(Day)}};
    // For example, 01/01/2000 is 10957 days after 1970 and becomes 36526.
    return int(Days.time_since_epoch().count()) + SUnixDayZero;
}

void HotelDate(int Day, int& Year, int& Month, int& DayOfMonth) {
    using namespace std::chrono;
    const year_month_day Date{sys_days{days{Day - SUnixDayZero}}};
    Year = int(Date.year());
    Month = int(unsigned(Date.month()));
    DayOfMonth = int(unsigned(Date.day()));
}

int64_t PlanDayNumber(int Day) {
    int Year = 0, Month = 0, DayOfMonth = 0;
    HotelDate(Day, Year, Month, DayOfMonth);
    // For example, day 36526 becomes 20000101.
    return int64_t(Year) * 10000 + Month * 100 + DayOfMonth;
}

double THotelPlan::DailyRate(int Type, int Day) const {
    int Year = 0, Month = 0, DayOfMonth = 0;
    HotelDate(Day, Year, Month, DayOfMonth);
    int FirstYear = 0, FirstMonth = 0, FirstDayOfMonth = 0;
    HotelDate(FirstDay, FirstYear, FirstMonth, FirstDayOfMonth);
    // The rate is the type's base times the month factor, rising 3% for each year after the first
    // day's year; earlier years get no discount. For example, a Double Room (75) on an August
    // Saturday two years on costs 75 × 1.8 × 1.0609 × 1.1, about 157.5, rounded to 158.
    double Rate = Types[size_t(Type)].Rate * SMonthRate[Month - 1] *
                  std::pow(1.03, std::max(0, Year - FirstYear));
    if (WeekDay(Day) == 5 || WeekDay(Day) == 6) Rate *= 1.1;
    return std::round(Rate);
}

THotelPlan MakeHotelPlan(const THotelPlanSize& Size, uint64_t Seed) {
    return TPlanner(Size, Seed).Make();
}
