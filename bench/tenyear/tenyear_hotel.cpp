// Writes a hotel plan into the program's own database. Every row is written as the program's
// windows write it (the same columns, texts, flags and number texts), so every screen shows it
// as one of its own; rows go in through prepared statements inside long transactions.

#include "bench/tenyear/tenyear_hotel.h"

#include <QDir>
#include <QSettings>
#include <QString>
#include <QUuid>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "app/hotel/data_module_sql.h"
#include "app/hotel/demo_database.h"
#include "app/hotel/tax_computation.h"
#include "bench/tenyear/hotel_plan.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "platform/db/string_list.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"

namespace {

// A prepared INSERT of some columns of a table, given its values in column order.
class TRowWriter {
public:
    // Builds one INSERT whose placeholders are numbered from one in column order, then prepares it
    // once, so each row only binds values and executes. For the columns {"RoomNo", "SortNo"} the
    // loop yields "RoomNo, SortNo" and ":p1, :p2". FCount keeps the column count, which Next and
    // Write check every row against.
    TRowWriter(const std::string& DatabaseName, const std::string& Table,
               const std::vector<std::string>& Columns)
        : FCount(Columns.size()) {
        std::string Names, Values;
        for (size_t i = 0; i < Columns.size(); ++i) {
            Names += (i ? ", " : "") + Columns[i];
            Values += (i ? ", :p" : ":p") + std::to_string(i + 1);
        }
        FQuery.SetDatabaseName(DatabaseName);
        FQuery.SetRequestLive(false);
        TStringList Lines;
        Lines.Add("INSERT INTO " + Table + " (" + Names + ") VALUES (" + Values + ")");
        FQuery.SetSQL(Lines);
        // Next takes the prepared parameters by position, so the first value bound goes to :p1,
        // the second to :p2, and so on.
        FQuery.Prepare();
    }
    // An empty text stores null, as the program's bound texts do.
    TRowWriter& Text(const std::string& Value) {
        // The null still uses up the column's position, so an empty text never shifts the values
        // that follow.
        if (Value.empty()) return Null();
        Next().SetAsWideString(Value);
        return *this;
    }
    // Flags are stored as the texts "True" and "False", not as booleans.
    TRowWriter& Flag(bool Value) { return Text(Value ? "True" : "False"); }
    TRowWriter& Int(int32_t Value) {
        Next().SetAsInteger(Value);
        return *this;
    }
    TRowWriter& Float(double Value) {
        Next().SetAsFloat(Value);
        return *this;
    }
    TRowWriter& Day(int Value) {
        Next().SetAsDate(Value);
        return *this;
    }
    // Zero means no date here, so the calendar's day 0 can never be written through this call.
    TRowWriter& DayOrNull(int Value) { return Value ? Day(Value) : Null(); }
    // The parameter gets a type and is marked bound although it is cleared, so the column receives
    // null.
    TRowWriter& Null() {
        TParam& Param = Next();
        Param.SetDataType(TFieldType::ftWideString);
        Param.Clear();
        Param.SetBound(true);
        return *this;
    }
    // Exactly one value per column must have been bound. After executing, the position goes back
    // to the first placeholder for the next row, and FWritten counts the rows executed.
    void Write() {
        if (FNext != FCount) throw Exception("A generated row has the wrong number of values");
        FQuery.ExecSQL();
        FNext = 0;
        ++FWritten;
    }
    int64_t Written() const { return FWritten; }

private:
    // Hands out the parameters in placeholder order and throws once a row is given more values
    // than there are columns.
    TParam& Next() {
        if (FNext >= FCount) throw Exception("A generated row has too many values");
        return *FQuery.Params()[int(FNext++)];
    }
    TSKNQuery FQuery{nullptr};
    size_t FCount;
    size_t FNext = 0;
    int64_t FWritten = 0;
};

// A number as the program writes it into its number texts (the decimal comma, no rounding).
std::string Number(double Value) { return FloatToStr(Value); }

// Money paid: whole cents.
double Cents(double Value) { return std::round(Value * 100) / 100; }

// Wraps the second into a single day and passes it on as a fraction of that day. For example,
// 46800 (13 h) becomes 0.5417, and 90000 wraps to 3600, the time 01:00.
std::string TimeText(int Second) { return TimeToStr(double(Second % 86400) / 86400.0); }

// Pads with zeros on the left up to Width and leaves longer numbers whole: Padded(7, 4) gives
// "0007" and Padded(12345, 4) gives "12345".
std::string Padded(int64_t Value, int Width) {
    std::string Text = std::to_string(Value);
    if (int(Text.size()) < Width) Text.insert(0, size_t(Width - int(Text.size())), '0');
    return Text;
}

// The day of the program's calendar of a date-time.
int DayOf(TDateTime Value) { return int(std::floor(Value)); }

// One extra for sale. Tax is its rate as text (parsed with stod when an extra is sold), and
// TaxCode its letter. PerNight and PerPerson decide both the settings flags written for it and the
// quantity sold.
struct TExtra {
    const char* Name;
    double Price;
    const char* Tax;
    const char* TaxCode;
    bool PerNight;
    bool PerPerson;
};
// Breakfast is the only extra sold per night and per person, at 13 % under code A. Parking is per
// night and per room, and the rest are sold per stay, all at 24 % under code B.
constexpr TExtra SExtras[] = {{"Breakfast", 12, "13", "A", true, true},
                              {"Parking", 8, "24", "B", true, false},
                              {"Minibar", 18, "24", "B", false, false},
                              {"Airport Transfer", 45, "24", "B", false, false},
                              {"Spa Treatment", 60, "24", "B", false, false},
                              {"Laundry", 15, "24", "B", false, false}};

// The card schemes' published test numbers.
const char* const STestCards[][2] = {{"Visa", "4111 1111 1111 1111"},
                                     {"Visa", "4012 8888 8888 1881"},
                                     {"Master Card", "5555 5555 5555 4444"},
                                     {"Master Card", "5105 1051 0510 5100"}};

// A travel agent. Commision is written as an integer column, and Prefix starts the booking numbers
// of the stays it brings.
struct TAgent {
    const char* Name;
    const char* City;
    const char* Prefix;  // of its booking numbers
    int Commision;
};
constexpr TAgent SAgents[] = {{"Aegean Holidays", "Athens", "AH", 12},
                              {"Blue Sea Tours", "Thessaloniki", "BST", 15},
                              {"Nordic Sun Travel", "Stockholm", "NST", 18}};

// Upper-cases ASCII letters only; every other byte, including any UTF-8 sequence, is left as it
// is.
std::string Upper(std::string Text) {
    for (char& C : Text)
        if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
    return Text;
}

// The order of these texts matches the plan's Source index (through FSourceIDs), and the guarantee
// texts and colours match the plan's Guarantee values 0 to 2. The guarantee texts must already
// exist in the database, because IDs(...).at throws on a missing one.
const char* const SSources[] = {"Direct", "Telephone", "E-mail", "Walk-in"};
const char* const SGuarantees[] = {"Guaranteed", "Credit Card", "Non Guaranteed"};
const char* const SGuaranteeColors[] = {"$00FF80C0", "$00F0CAA6", "clYellow"};
const char* const SPaymentTypes[] = {"Cash", "Visa", "Master Card"};
const char* const SRequirements[] = {"Sea view",   "Late check-out", "Baby cot",     "Quiet room",
                                     "High floor", "Early check-in", "Extra pillows"};

// Writes one plan into one database file in fixed steps. WriteSettings fills the ID tables
// FRoomIDs, FSourceIDs, FGuaranteeIDs and FAgentIDs, which WriteStays reads, so the steps must run
// in that order. The writer draws from its own random stream, seeded apart from the plan's
// generator.
class THotelWriter {
public:
    THotelWriter(const THotelPlan& Plan, const TTenYearSize& Size, uint64_t Seed,
                 const TTenYearProgress& Progress)
        : FPlan(Plan), FSize(Size), FRandom(Seed ^ 0x5DEECE66Dull), FProgress(Progress) {}

    // The connection gets a fresh name from a new UUID each time and opens the file exclusively.
    // On any failure, an open transaction is rolled back and the database closed before the
    // exception goes on.
    void Write(const std::string& FileName, TTenYearCounts& Counts) {
        FDatabase.SetDatabaseName("TenYear" +
                                  QUuid::createUuid().toString(QUuid::Id128).toStdString());
        FDatabase.SetDatabaseFileName(FileName);
        FDatabase.SetExclusive(true);
        FDatabase.SetSilentMode(true);
        FDatabase.Open();
        try {
            // The percentages passed are where the progress report stands as each step starts.
            Step("Rooms and settings", 0, [&] { WriteSettings(Counts); });
            Step("Daily rates and occupancy", 5, [&] { WriteDailyRows(Counts); });
            Step("Guests", 10, [&] { WriteGuests(Counts); });
            Step("Stays and invoices", 30, [&] { WriteStays(Counts); });
            Step("User log", 85, [&] { WriteLog(Counts); });
            // A file the program has started on holds what its start notes.
            Report("Start notes", 95);
            // This query runs after the last Step has committed, and outside any transaction
            // started here.
            TSKNQuery Notes(nullptr);
            Notes.SetDatabaseName(FDatabase.DatabaseName());
            MarkNewUnflaggedStaysLive(FDatabase, Notes);
            Report("Done", 100);
        } catch (...) {
            if (FDatabase.InTransaction()) FDatabase.Rollback();
            FDatabase.Close();
            throw;
        }
        FDatabase.Close();
    }

private:
    // The progress callback is optional; an empty one is skipped.
    void Report(const std::string& Name, int Percent) {
        if (FProgress) FProgress(Name, Percent);
    }

    // Each step runs in one transaction started here. Its work may commit and restart it midway
    // (CommitNowAndThen, WriteStays), so this final commit closes whichever transaction is open at
    // the end.
    template <typename F>
    void Step(const std::string& Name, int Percent, F&& Work) {
        Report(Name, Percent);
        FDatabase.StartTransaction();
        Work();
        // Each step is on the disk before the next begins.
        FDatabase.Commit(true);
    }

    // A long step commits now and then, so that no transaction grows without end.
    void CommitNowAndThen(int64_t Rows) {
        // Commits only on every 20000th row (rows 20000, 40000, …) and opens a new transaction
        // straight away, so the step's closing commit always finds one open.
        if (Rows % 20000 != 0) return;
        FDatabase.Commit(false);
        FDatabase.StartTransaction();
    }

    // Each writer prepares its statement on this writer's connection and is owned by the step that
    // asks for it.
    std::unique_ptr<TRowWriter> Writer(const std::string& Table,
                                       const std::vector<std::string>& Columns) {
        return std::make_unique<TRowWriter>(FDatabase.DatabaseName(), Table, Columns);
    }

    // Runs a statement that takes no parameters and returns no rows; the SQL is used exactly as
    // given.
    void Run(const std::string& SQL) {
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName(FDatabase.DatabaseName());
        TStringList Lines;
        Lines.Add(SQL);
        Query.SetSQL(Lines);
        Query.ExecSQL();
    }

    // The IDs of a table's rows by the text of one column.
    std::map<std::string, std::string> IDs(const std::string& Table, const std::string& Column) {
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName(FDatabase.DatabaseName());
        TStringList Lines;
        Lines.Add("SELECT ID, " + Column + " FROM " + Table);
        Query.SetSQL(Lines);
        Query.Open();
        std::map<std::string, std::string> Result;
        for (Query.First(); !Query.Eof(); Query.Next())
            Result[Query.FieldByName(Column)->AsString()] = Query.FieldByName("ID")->AsString();
        Query.Close();
        return Result;
    }

    // The demo's rooms, room types and sources give way to the hotel's; its users, guarantees,
    // payment types and tax profile stay.
    void WriteSettings(TTenYearCounts& Counts) {
        // The demo's rooms, room types and sources are removed first, so the IDs looked up below
        // belong to the rows written here.
        Run("DELETE FROM Settings_Rooms");
        Run("DELETE FROM Settings_RoomGroups");
        Run("DELETE FROM GuestReservations_Source");
        auto Types = Writer("Settings_RoomGroups",
                            {"[TYPE]", "Description", "RoomType", "Active", "Adults", "Children"});
        // Adults and children go in as texts, like the other settings columns, and Active as the
        // text "True".
        for (const TPlanRoomType& Type : FPlan.Types)
            Types->Text(Type.Type)
                .Text(Type.Description)
                .Text(Type.ShortName)
                .Text("True")
                .Text(std::to_string(Type.Adults))
                .Text(std::to_string(Type.Children))
                .Write();
        Counts.RoomTypes = Types->Written();
        auto Rooms = Writer("Settings_Rooms", {"RoomNo", "SortNo", "Description", "DefaultTax",
                                               "DefaultTaxCode", "Color", "[Floor]", "RoomType",
                                               "[X.Pos]", "[Y.Pos]", "RoomStatus", "[TYPE]"});
        // Rooms pick their colour by floor, repeating every four floors: floor 5 uses the same
        // entry as floor 1.
        constexpr const char* FloorColors[] = {"clWhite", "$00F0FBFF", "$00FFF8F0", "$00F0FFF0"};
        for (size_t i = 0; i < FPlan.Rooms.size(); ++i) {
            const TPlanRoom& Room = FPlan.Rooms[i];
            const TPlanRoomType& Type = FPlan.Types[size_t(Room.Type)];
            // The screen position comes from the room's index, not its number. X is 40 + (i % 10)
            // × 120, so the tenth room sits at 1120 and the eleventh starts again at 40. Y is 40 +
            // 90 per floor above the first, so floor 3 sits at 220.
            Rooms->Text(std::to_string(Room.Number))
                .Int(int32_t(i + 1))
                .Text(Type.Description)
                .Text("13")
                .Text("A")
                .Text(FloorColors[size_t(Room.Floor - 1) % 4])
                .Text(std::to_string(Room.Floor))
                .Text(Type.ShortName)
                .Text(std::to_string(40 + int(i % 10) * 120))
                .Text(std::to_string(40 + (Room.Floor - 1) * 90))
                .Text(FRandom.Chance(25) ? "dirty" : "clean")
                .Text(Type.Type)
                .Write();
        }
        Counts.Rooms = Rooms->Written();
        // The database assigns the room IDs; they are read back by room number so that FRoomIDs[k]
        // belongs to plan room k. at() throws if a number was not found.
        const auto RoomIDs = IDs("Settings_Rooms", "RoomNo");
        for (const TPlanRoom& Room : FPlan.Rooms)
            FRoomIDs.push_back(RoomIDs.at(std::to_string(Room.Number)));
        auto Sources = Writer("GuestReservations_Source", {"Source"});
        for (const char* Source : SSources) Sources->Text(Source).Write();
        const auto SourceIDs = IDs("GuestReservations_Source", "Source");
        for (const char* Source : SSources) FSourceIDs.push_back(SourceIDs.at(Source));
        // The guarantees are the demo's own rows, read by their texts.
        const auto GuaranteeIDs = IDs("Settings_Guarantee", "GuaranteeType");
        for (const char* Guarantee : SGuarantees)
            FGuaranteeIDs.push_back(GuaranteeIDs.at(Guarantee));
        auto Extras = Writer("Settings_RoomExtras",
                             {"RoomExtraName", "Price", "[DailyPrice/Room]", "[DailyPrice/Person]",
                              "[TotalPrice/Reservation]", "Tax", "TaxCode"});
        // The three flags mark exactly one pricing kind per extra: Breakfast sets only the
        // per-person flag, Parking only the per-room daily flag, and the rest only the
        // per-reservation flag.
        for (const TExtra& Extra : SExtras)
            Extras->Text(Extra.Name)
                .Text(Number(Extra.Price))
                .Flag(Extra.PerNight && !Extra.PerPerson)
                .Flag(Extra.PerPerson)
                .Flag(!Extra.PerNight)
                .Text(Extra.Tax)
                .Text(Extra.TaxCode)
                .Write();
        auto Agents = Writer("Settings_TravelAgents",
                             {"TravelAgentName", "City", "Country", "Commision", "Active"});
        for (const TAgent& Agent : SAgents)
            Agents->Text(Agent.Name)
                .Text(Agent.City)
                .Text(std::string(Agent.City) == "Stockholm" ? "Sweden" : "Greece")
                .Int(Agent.Commision)
                .Text("True")
                .Write();
        const auto AgentIDs = IDs("Settings_TravelAgents", "TravelAgentName");
        for (const TAgent& Agent : SAgents) FAgentIDs.push_back(AgentIDs.at(Agent.Name));
        auto Users = Writer("Settings_Users", {"UserName", "Permissions"});
        for (const std::string& User : FPlan.Users)
            if (User != "QV_Admin") Users->Text(User).Text(std::string(27, '1')).Write();
        Run("UPDATE Settings_General SET [Company.Name] = 'Quorvane Bay Hotel'");
        // The hotel keeps its user log for all its years: with the first start's 90 days, the
        // program's next start would delete nearly every row the log is written with below.
        Run("UPDATE Settings_General SET User_Log_Clear = '" +
            std::to_string(FPlan.Today - FPlan.FirstDay + 1) + "'");
    }

    // A rate row and an occupancy row for every day of the hotel's years and the next year.
    void WriteDailyRows(TTenYearCounts& Counts) {
        // Both tables are rebuilt from the plan's first day to the end of the year after Today's
        // year; a Today in year Y gives a last day of 31/12 of Y+1.
        Run("DELETE FROM Settings_DailyRoomRates");
        Run("DELETE FROM Report_DailyOccupancy");
        int Year = 0, Month = 0, Day = 0;
        HotelDate(FPlan.Today, Year, Month, Day);
        const int Last = HotelDay(Year + 1, 12, 31);
        // The rooms of each type sold on each day.
        const size_t Days = size_t(Last - FPlan.FirstDay + 1);
        // One row per day from FirstDay to Last, one column per room type, counting the rooms
        // taken each night.
        std::vector<std::vector<int>> Sold(Days, std::vector<int>(FPlan.Types.size(), 0));
        for (const TPlanStay& Stay : FPlan.Stays) {
            // Blocked rooms count as sold, as the occupancy statistics count them.
            if (Stay.Cancelled) continue;
            // Only nights are counted, so the departure day is not, and nights beyond Last are cut
            // off. For a split stay arriving on day 100 for 4 nights with SplitDay 102, days 100
            // and 101 count for the first room's type and days 102 and 103 for SplitRoom's.
            for (int d = Stay.Arrival; d < Stay.Departure() && d <= Last; ++d) {
                const int Room = Stay.SplitDay && d >= Stay.SplitDay ? Stay.SplitRoom : Stay.Room;
                ++Sold[size_t(d - FPlan.FirstDay)][size_t(FPlan.Rooms[size_t(Room)].Type)];
            }
        }
        // The values below must follow these column lists: the date, one value per type, then the
        // four totals.
        std::vector<std::string> RateColumns{"Date1"};
        std::vector<std::string> OccupancyColumns{"Date1"};
        for (const TPlanRoomType& Type : FPlan.Types) {
            RateColumns.push_back(Type.Type);
            OccupancyColumns.push_back(Type.Type);
        }
        for (const char* Column : {"AvailableRooms", "SoldOutRooms", "TotalRooms", "Precent"})
            OccupancyColumns.push_back(Column);
        auto Rates = Writer("Settings_DailyRoomRates", RateColumns);
        auto Occupancy = Writer("Report_DailyOccupancy", OccupancyColumns);
        const int Total = int(FPlan.Rooms.size());
        for (int d = FPlan.FirstDay; d <= Last; ++d) {
            Rates->Day(d);
            for (size_t t = 0; t < FPlan.Types.size(); ++t)
                Rates->Float(FPlan.DailyRate(int(t), d));
            Rates->Write();
            Occupancy->Day(d);
            int SoldRooms = 0;
            for (int Count : Sold[size_t(d - FPlan.FirstDay)]) {
                Occupancy->Int(Count);
                SoldRooms += Count;
            }
            // Precent is a fraction, not a percentage: 30 of 40 rooms sold gives 0.75. A hotel
            // with no rooms gets 0 instead of a division by zero.
            Occupancy->Int(Total - SoldRooms)
                .Int(SoldRooms)
                .Int(Total)
                .Float(Total ? double(SoldRooms) / Total : 0)
                .Write();
        }
        // The occupancy table gets exactly as many rows as the rates table, so one count stands
        // for both.
        Counts.DailyRows = Rates->Written();
    }

    // Guest index 0 becomes "000002" and 12345 becomes "012347"; blocked stays (Guest -1) get
    // "BLOCKED".
    std::string GuestCode(int Guest) const {
        // The blocked rooms' guest is the first row; a guest's code is its ID, six digits.
        return Guest < 0 ? "BLOCKED" : Padded(Guest + 2, 6);
    }

    void WriteGuests(TTenYearCounts& Counts) {
        auto Guests = Writer(
            "GuestDetails", {"GuestCode", "Title",         "FirstName",   "LastName", "Address1",
                             "City",      "PostCode",      "Country",     "Phone",    "Mobile",
                             "Email",     "IdNationality", "IdNumber",    "IdType",   "CCardType",
                             "CCardName", "CCardNumber",   "CCardExpiry", "Notes",    "Blacklist"});
        int64_t Written = 0;
        for (size_t i = 0; i < FPlan.Guests.size(); ++i) {
            const TPlanGuest& Guest = FPlan.Guests[i];
            // Every draw in this chain moves the writer's single random stream. Adding, removing
            // or reordering a draw changes every later row written from the same seed.
            const bool HasID = FRandom.Chance(60);
            // A card left as a guarantee: the test numbers of the card schemes, never a real
            // card's; the card window forgets the CVV when it saves.
            const int Card = FRandom.Chance(35) ? 1 + int(FRandom.Below(std::size(STestCards))) : 0;
            const std::string CardType = Card ? STestCards[Card - 1][0] : "";
            // Postcodes fall in 10000 to 99998, always five digits. Card expiries run from month
            // 01 to 12 and year 27 to 31. The name on the card is the guest's Latin name in
            // capitals.
            Guests->Text(GuestCode(int(i)))
                .Text(Guest.Title)
                .Text(Guest.FirstName)
                .Text(Guest.LastName)
                .Text(std::to_string(1 + FRandom.Below(180)) +
                      (Guest.Greek ? " Οδός Ερμού" : " Main Street"))
                .Text(Guest.City)
                .Text(Padded(10000 + FRandom.Below(89999), 5))
                .Text(Guest.Country)
                .Text(Guest.Phone)
                .Text(FRandom.Chance(70) ? Guest.Mobile : std::string())
                .Text(Guest.Email)
                .Text(HasID ? Guest.Country : std::string())
                .Text(HasID ? "AB" + Padded(FRandom.Below(1000000), 6) : std::string())
                .Text(HasID ? (FRandom.Chance(50) ? "Passport" : "ID Card") : std::string())
                .Text(CardType)
                .Text(Card ? Upper(Guest.LatinFirstName + " " + Guest.LatinLastName) : "")
                .Text(Card ? STestCards[Card - 1][1] : "")
                .Text(Card ? Padded(1 + FRandom.Below(12), 2) + "/" +
                                 std::to_string(27 + FRandom.Below(5))
                           : std::string())
                .Text(FRandom.Chance(3) ? "Regular guest" : std::string())
                .Text("False")
                .Write();
            CommitNowAndThen(++Written);
        }
        // The +1 counts the blocked rooms' guest row, which sits before every guest written here.
        Counts.Guests = Guests->Written() + 1;
    }

    // Index into the plan's user names; stays and log entries keep their users by index.
    const std::string& User(int Index) const { return FPlan.Users[size_t(Index)]; }

    // A stay's invoice as it is written: its totals, and the extra sold last (whose tax the
    // stay keeps, as the extras window leaves it).
    struct TMoney {
        // Everything on the invoice, with tax included.
        double Total = 0;
        // The sum of the payments written so far.
        double Paid = 0;
        // Points into SExtras, which lives for the whole program.
        const TExtra* LastExtra = nullptr;
    };

    // The demo's tax profile (basic A 13 %, B 24 %, C 6 %, nothing else), prices with tax in.
    static TTaxProfile Profile() {
        TTaxProfile Tax;
        Tax.BasicACode = "A";
        Tax.BasicBCode = "B";
        Tax.BasicCCode = "C";
        Tax.BasicARate = 13;
        Tax.BasicBRate = 24;
        Tax.BasicCRate = 6;
        return Tax;
    }

    // The room line as the stay's invoice builder writes it: the rate times the nights taxed by
    // the program's own computation under the room's tax.
    void WriteRoomLine(TRowWriter& Lines, int64_t ID, const TPlanStay& Stay, const TPlanStay& Own,
                       bool Member, TMoney& Money) {
        // Stay is the invoice holder (a group's head, or the stay itself) and supplies the dates
        // and the ReservationID. Own is the room's own stay and supplies the guest, room, nights
        // and persons. For a rate of 80 and 3 nights, the amount taxed is 240, and each night's
        // net price is the net amount divided by 3.
        const int Nights = Own.Nights;
        TTaxLine Line;
        Line.TaxCode = "A";
        Line.TaxRate = 13;
        Line.Ammount = Own.Rate * Nights;
        Line.DAYS = Nights;
        Line.Persons = Own.Adults + Own.Children;
        Line.Adults = Own.Adults;
        TFixedTaxBases Bases;
        const TTaxBreakdown Tax = ComputeRoomTax(FProfile, {true, false}, Bases, false,
                                                 TLineRateChoice::ProfileRate, Line);
        const double Basic = Tax.TaxBasicA + Tax.TaxBasicB + Tax.TaxBasicC;
        const double Others = Tax.TaxExtraA + Tax.TaxExtraB + Tax.TaxFixedA + Tax.TaxFixedB;
        const std::string RoomNo = std::to_string(FPlan.Rooms[size_t(Own.Room)].Number);
        // The values follow the 30 RoomInvoice columns in order. The line is dated on the holder's
        // departure and flagged as a room (IsRoom true, IsPayment false, isProduct false), with no
        // payment type, payment, discount, cashier or time.
        Lines.Int(int32_t(ID))
            .Text(GuestCode(Own.Guest))
            .Text(RoomNo)
            .Day(Stay.Arrival)
            .Day(Stay.Departure())
            .Day(Stay.Departure())
            .Null()
            .Text((Member ? "GROUP Room: " : "Room: ") + RoomNo)
            .Null()
            .Text(std::to_string(Nights))
            .Text(Number(Tax.TaxNetAmount / Nights))
            .Text(Number(Tax.TaxNetAmount))
            .Null()
            .Float(Basic)
            .Float(Others)
            .Float(Tax.TaxNetAmount)
            .Text(Number(Tax.TaxBasicA))
            .Text(Number(Tax.TaxBasicB))
            .Text(Number(Tax.TaxBasicC))
            .Text(Number(Tax.TaxExtraA))
            .Text(Number(Tax.TaxExtraB))
            .Text(Number(Tax.TaxFixedA))
            .Text(Number(Tax.TaxFixedB))
            .Float(Tax.TaxNetAmount + Basic + Others)
            .Flag(true)
            .Flag(false)
            .Flag(false)
            .Null()
            .Null()
            .Flag(false)
            .Write();
        // Adds net, basic tax and the other taxes, the same figure written as AllTotal.
        Money.Total += Tax.TaxNetAmount + Basic + Others;
    }

    // An extra sold on the stay's invoice, as the extras window writes it (on the day it was
    // sold, a night of the stay).
    void WriteExtraLine(TRowWriter& Lines, int64_t ID, const TPlanStay& Stay, TMoney& Money) {
        // Per-night extras are sold for the stay's nights, per person times adults, so Breakfast
        // for 3 nights and 2 adults is 6 units (72 at 12 each) and Parking is 3. Any other extra
        // is sold in 1 or 2 units.
        const TExtra& Extra = FRandom.Pick(SExtras);
        const int Quantity = Extra.PerNight ? Stay.Nights * (Extra.PerPerson ? Stay.Adults : 1)
                                            : 1 + int(FRandom.Below(2));
        TTaxLine Line;
        Line.TaxCode = Extra.TaxCode;
        Line.TaxRate = std::stod(Extra.Tax);
        Line.Ammount = Extra.Price * Quantity;
        Line.DAYS = Stay.Nights;
        Line.Persons = Stay.Adults + Stay.Children;
        Line.Adults = Stay.Adults;
        const TTaxBreakdown Tax =
            ComputeExtraTax(FProfile, {true, false}, TLineRateChoice::ProfileRate, Line);
        const double Basic = Tax.TaxBasicA + Tax.TaxBasicB + Tax.TaxBasicC;
        // The sale day is one of the stay's nights, from the arrival to the day before the
        // departure.
        const int Day = Stay.Arrival + int(FRandom.Below(Stay.Nights));
        // The line carries the stay's own ID and its first room, even for a group member or a
        // split stay. It has no extra or fixed taxes and is flagged as a product.
        Lines.Int(int32_t(ID))
            .Text(GuestCode(Stay.Guest))
            .Text(std::to_string(FPlan.Rooms[size_t(Stay.Room)].Number))
            .Day(Stay.Arrival)
            .Day(Stay.Departure())
            .Day(Day)
            .Null()
            .Text(Extra.Name)
            .Null()
            .Text(std::to_string(Quantity))
            .Text(Number(Tax.TaxNetAmount / Quantity))
            .Text(Number(Tax.TaxNetAmount))
            .Null()
            .Float(Basic)
            .Float(0)
            .Float(Tax.TaxNetAmount)
            .Text(Number(Tax.TaxBasicA))
            .Text(Number(Tax.TaxBasicB))
            .Text(Number(Tax.TaxBasicC))
            .Null()
            .Null()
            .Null()
            .Null()
            .Float(Tax.TaxNetAmount + Basic)
            .Flag(false)
            .Flag(false)
            .Flag(false)
            .Null()
            .Null()
            .Flag(true)
            .Write();
        Money.Total += Tax.TaxNetAmount + Basic;
        Money.LastExtra = &Extra;
    }

    void WritePayment(TRowWriter& Lines, int64_t ID, const TPlanStay& Stay, double Amount, int Day,
                      TMoney& Money) {
        // The local Upper is Qt's upper-casing of the payment type and hides this file's Upper
        // function; "Visa" becomes the description "Payment:  VISA".
        const char* Type = FRandom.Pick(SPaymentTypes);
        const std::string Upper = QString::fromLatin1(Type).toUpper().toStdString();
        // A payment line has no room or stay dates, only its own day. Its amount goes in Payment,
        // with zero taxes and totals, IsPayment true, and a cashier and time between 09:00 and
        // 20:59:59.
        Lines.Int(int32_t(ID))
            .Text(GuestCode(Stay.Guest))
            .Null()
            .Null()
            .Null()
            .Day(Day)
            .Text(Type)
            .Text("Payment:  " + Upper)
            .Float(Amount)
            .Null()
            .Null()
            .Null()
            .Null()
            .Float(0)
            .Float(0)
            .Float(0)
            .Null()
            .Null()
            .Null()
            .Null()
            .Null()
            .Null()
            .Null()
            .Float(0)
            .Flag(false)
            .Flag(true)
            .Flag(false)
            .Text(User(Stay.User))
            .Text(TimeText(9 * 3600 + int(FRandom.Below(12 * 3600))))
            .Flag(false)
            .Write();
        Money.Paid += Amount;
    }

    void WriteStays(TTenYearCounts& Counts) {
        // Fills one row per stay of GuestReservations, and the room, extra and payment lines of
        // RoomInvoice. ReservationID and GroupID are the plan's index + 1, which matches each
        // stay's row only if the table numbers its rows 1, 2, … in the order they are written.
        auto Stays = Writer("GuestReservations", {"GroupID",
                                                  "GuestCode",
                                                  "ArrivalDate",
                                                  "DepartureDate",
                                                  "RoomID",
                                                  "RoomNumber",
                                                  "RoomDescription",
                                                  "TravelAgentID",
                                                  "TravelAgent",
                                                  "BookingNo",
                                                  "Rate",
                                                  "PriceLocked",
                                                  "NoNights",
                                                  "NoAdults",
                                                  "NoChildren",
                                                  "GuranteeID",
                                                  "Gurantee",
                                                  "CustomColor",
                                                  "Requirements",
                                                  "EstimatedArrivaltime",
                                                  "BookedInUser",
                                                  "BookedInDate",
                                                  "BookedInTime",
                                                  "CheckInUser",
                                                  "CheckInDate",
                                                  "CheckInTime",
                                                  "CheckOutUser",
                                                  "CheckOutDate",
                                                  "CheckOutTime",
                                                  "CancelledUser",
                                                  "CancelledDate",
                                                  "CancelledTime",
                                                  "BlockedUser",
                                                  "BlockedDate",
                                                  "BlockedTime",
                                                  "CheckedIn",
                                                  "CheckedOut",
                                                  "Cancelled",
                                                  "Blocked",
                                                  "Splitted",
                                                  "SplittedFrom",
                                                  "SplittedTo",
                                                  "UpdInvoice",
                                                  "RoomTotal",
                                                  "Payments",
                                                  "Balance",
                                                  "InvNo",
                                                  "InvDate",
                                                  "IsGroup",
                                                  "RoomTax",
                                                  "RoomTaxCode",
                                                  "RoomExtraTax",
                                                  "RoomExtraTaxCode",
                                                  "SourceID"});
        auto Lines = Writer("RoomInvoice",
                            {"ReservationID", "GuestCode",  "RoomNo",        "Arrival",
                             "Departure",     "[Date]",     "PaymentType",   "Description",
                             "Payment",       "Qty",        "NetPrice_Item", "NetPrice_Items_Total",
                             "Discount",      "Tax",        "ExtraTaxes",    "Net_SumTotal",
                             "Basic_TaxA",    "Basic_TaxB", "Basic_TaxC",    "Extra_TaxA",
                             "Extra_TaxB",    "Fixed_TaxA", "Fixed_TaxB",    "AllTotal",
                             "IsRoom",        "IsPayment",  "Cancelled",     "Cashier",
                             "[Time]",        "isProduct"});
        // The money of each stay's invoice: members' rooms are on their head's.
        std::vector<TMoney> Money(FPlan.Stays.size());
        int64_t Written = 0;
        const size_t Count = FPlan.Stays.size();
        // A group's rows are held back until its last member has been read. For a head at 10 with
        // members 11 and 12, then a lone stay at 13, nothing is written at 10 or 11; at 12 the
        // head's payments and rows 10 to 12 are written, so the stay rows still go in plan order.
        for (size_t i = 0; i < Count; ++i) {
            const TPlanStay& Stay = FPlan.Stays[i];
            const int64_t ID = int64_t(i) + 1;
            // Cancelled and blocked stays get no invoice lines. A member's room line lands on its
            // head's invoice and money, while its extras stay on its own.
            if (!Stay.Cancelled && !Stay.Blocked) {
                const bool Member = Stay.GroupHead >= 0;
                const size_t Holder = Member ? size_t(Stay.GroupHead) : i;
                WriteRoomLine(*Lines, int64_t(Holder) + 1, FPlan.Stays[Holder], Stay, Member,
                              Money[Holder]);
                for (int e = 0; e < Stay.Extras; ++e) WriteExtraLine(*Lines, ID, Stay, Money[i]);
                Counts.Extras += Stay.Extras;
            }
            // A stay's payments come once its (and its group's) lines are all written.
            const bool LastOfGroup = i + 1 == Count || FPlan.Stays[i + 1].GroupHead < 0 ||
                                     (Stay.GroupHead < 0 && !Stay.IsGroupHead);
            if (LastOfGroup) {
                const size_t Head = Stay.GroupHead >= 0 ? size_t(Stay.GroupHead) : i;
                // Payments are written for the head or the lone stay alone, from money that
                // includes its members' rooms.
                WriteStayPayments(*Lines, Head, Money[Head], Counts);
                for (size_t s = Head; s <= i; ++s) WriteStayRow(*Stays, s, Money[s], Counts);
            }
            ++Written;
            // Progress moves from 30 to 85 over the stays: half of them written reports 57.
            if (Written % 2000 == 0)
                Report("Stays and invoices", 30 + int(55 * Written / int64_t(Count)));
            // The commit waits for the end of a group, so a group's rows and lines are never split
            // across transactions; a group straddling a multiple of 5000 skips that commit.
            if (Written % 5000 == 0 && LastOfGroup) {
                FDatabase.Commit(false);
                FDatabase.StartTransaction();
            }
        }
        Counts.Stays = Stays->Written();
        Counts.InvoiceLines = Lines->Written();
    }

    void WriteStayPayments(TRowWriter& Lines, size_t Index, TMoney& Money, TTenYearCounts& Counts) {
        const TPlanStay& Stay = FPlan.Stays[Index];
        const int64_t ID = int64_t(Index) + 1;
        // Nothing is paid when the stay is cancelled or blocked, or when its invoice came to zero.
        if (Stay.Cancelled || Stay.Blocked || Money.Total <= 0) return;
        if (Stay.CheckedOut) {
            // Settled on leaving, now and then with a deposit paid on booking.
            double Left = Cents(Money.Total);
            if (FRandom.Chance(25)) {
                const double Deposit = Cents(Left * 0.3);
                WritePayment(Lines, ID, Stay, Deposit, Stay.BookedDay, Money);
                Left = Cents(Left - Deposit);
                ++Counts.Payments;
            }
            WritePayment(Lines, ID, Stay, Left, Stay.Departure(), Money);
            ++Counts.Payments;
        } else if (FRandom.Chance(30)) {
            WritePayment(Lines, ID, Stay, Cents(Money.Total * 0.3), Stay.BookedDay, Money);
            ++Counts.Payments;
        }
    }

    void WriteStayRow(TRowWriter& Stays, size_t Index, const TMoney& Money,
                      TTenYearCounts& Counts) {
        const TPlanStay& Stay = FPlan.Stays[Index];
        const TPlanRoom& Room = FPlan.Rooms[size_t(Stay.Room)];
        const TPlanRoomType& Type = FPlan.Types[size_t(Room.Type)];
        const std::string Booked = TimeText(Stay.BookedSecond);
        const std::string& By = User(Stay.User);
        // A fifth of the stays come through an agent, a group's members with their head's.
        const size_t Booking = Stay.GroupHead >= 0 ? size_t(Stay.GroupHead) : Index;
        // Only every fifth booking index comes through an agent, cycling through the three: 0 gets
        // the first, 5 the second, 10 the third, 15 the first again. Blocks never have an agent.
        const int Agent =
            Stay.Blocked || Booking % 5 != 0 ? -1 : int(Booking / 5 % std::size(SAgents));
        const bool HasInvoice = Stay.InvoiceNo > 0;
        Counts.Blocks += Stay.Blocked;
        Counts.Cancelled += Stay.Cancelled;
        Counts.Groups += Stay.IsGroupHead;
        Counts.GroupMembers += Stay.GroupHead >= 0;
        Counts.Splits += Stay.SplitDay != 0;
        Counts.Invoices += HasInvoice;
        Counts.InHouse += Stay.CheckedIn && !Stay.CheckedOut;
        const bool Member = Stay.GroupHead >= 0;
        // GroupID is the head's index + 1 and is empty for stays that are not members. The booking
        // number is the agent's prefix and (index × 7 + 1000) in seven digits, so index 10 gives
        // "BST0001070".
        Stays.Text(Member ? std::to_string(Stay.GroupHead + 1) : std::string())
            .Text(GuestCode(Stay.Guest))
            .Day(Stay.Arrival)
            .Day(Stay.Departure())
            .Int(std::stoi(FRoomIDs[size_t(Stay.Room)]))
            .Text(std::to_string(Room.Number))
            .Text(Type.Description)
            .Text(Agent >= 0 ? FAgentIDs[size_t(Agent)] : std::string())
            .Text(Agent >= 0 ? SAgents[Agent].Name : "")
            .Text(Agent >= 0 ? SAgents[Agent].Prefix + Padded(int64_t(Booking) * 7 + 1000, 7)
                             : std::string());
        // Both branches fill the same 25 columns, from Rate to BlockedTime. A block has no rate,
        // persons, guarantee or booked-in times; its user, day and time go in the Blocked columns.
        if (Stay.Blocked) {
            Stays.Null().Text("False").Int(Stay.Nights).Null().Null().Null().Null().Null().Null();
            for (int Column = 0; Column < 13; ++Column) Stays.Null();
            Stays.Text(By).Day(Stay.BookedDay).Text(TimeText(Stay.BookedSecond));
        } else {
            Stays.Text(Number(Stay.Rate))
                .Text("False")
                .Int(Stay.Nights)
                .Int(Stay.Adults)
                .Int(Stay.Children)
                .Text(FGuaranteeIDs[size_t(Stay.Guarantee)])
                .Text(SGuarantees[Stay.Guarantee])
                .Text(SGuaranteeColors[Stay.Guarantee])
                .Text(FRandom.Chance(15) ? FRandom.Pick(SRequirements) : "")
                .Text("14:00:00")
                .Text(By)
                .Day(Stay.BookedDay)
                .Text(Booked);
            // Check-in, check-out and cancellation are all put down to the user who booked the
            // stay. Check-in falls between 13:00 and 20:59, check-out between 08:00 and 11:59, and
            // cancellation between 09:00 and 18:59.
            if (Stay.CheckedIn)
                Stays.Text(By)
                    .Day(Stay.Arrival)
                    .Text(TimeText(13 * 3600 + int(FRandom.Below(8 * 3600))));
            else
                Stays.Null().Null().Null();
            if (Stay.CheckedOut)
                Stays.Text(By)
                    .Day(Stay.Departure())
                    .Text(TimeText(8 * 3600 + int(FRandom.Below(4 * 3600))));
            else
                Stays.Null().Null().Null();
            if (Stay.Cancelled)
                Stays.Text(By)
                    .Day(Stay.CancelledDay)
                    .Text(TimeText(9 * 3600 + int(FRandom.Below(10 * 3600))));
            else
                Stays.Null().Null().Null();
            Stays.Null().Null().Null();
        }
        // SplittedFrom is the split day and SplittedTo the database ID of the second room. The
        // money columns are rounded to cents; a member's row holds only its extras, since its room
        // is on its head's. Invoice 7 is written as "0007", dated on the departure. The extra tax
        // is that of the last extra sold, or empty.
        Stays.Flag(Stay.CheckedIn)
            .Flag(Stay.CheckedOut)
            .Flag(Stay.Cancelled)
            .Flag(Stay.Blocked)
            .Flag(Stay.SplitDay != 0)
            .DayOrNull(Stay.SplitDay)
            .Text(Stay.SplitDay ? FRoomIDs[size_t(Stay.SplitRoom)] : std::string())
            .Flag(false)
            .Float(Cents(Money.Total))
            .Float(Cents(Money.Paid))
            .Float(Cents(Money.Total - Money.Paid))
            .Text(HasInvoice ? Padded(Stay.InvoiceNo, 4) : std::string())
            .DayOrNull(HasInvoice ? Stay.Departure() : 0)
            .Flag(Stay.IsGroupHead)
            .Text(Stay.Blocked ? std::string() : "13")
            .Text(Stay.Blocked ? std::string() : "A")
            .Text(Money.LastExtra ? Money.LastExtra->Tax : "")
            .Text(Money.LastExtra ? Money.LastExtra->TaxCode : "")
            .Text(Stay.Blocked ? std::string() : FSourceIDs[size_t(Stay.Source)])
            .Write();
    }

    // The log of the hotel's days: each day's starts and ends of the program, each stay's
    // booking, cancellation and invoice, and edits and reports filling the rest.
    void WriteLog(TTenYearCounts& Counts) {
        // One log row to be written; User indexes the plan's users.
        struct TEntry {
            int Day;
            int Second;
            int User;
            const char* Type;
            std::string Action;
        };
        std::vector<TEntry> Entries;
        // For 20000 rows a year over 3653 days, 20000 × 3653 / 365 gives 200164 rows wanted.
        const int64_t Wanted =
            int64_t(FSize.LogRowsPerYear) * (FPlan.Today - FPlan.FirstDay + 1) / 365;
        auto StayText = [this](size_t i) {
            const TPlanStay& Stay = FPlan.Stays[i];
            return "ID: " + std::to_string(i + 1) +
                   "Room: " + std::to_string(FPlan.Rooms[size_t(Stay.Room)].Number) + "  " +
                   DateToStr(Stay.Arrival) + "  " + DateToStr(Stay.Departure());
        };
        // Rows are gathered in three passes, each stopping once Wanted is reached: the stays' own
        // events first, then each day's program start and stop, then random edits and reports
        // until the count is met. They are written in the order gathered, not sorted by day.
        for (size_t i = 0; i < FPlan.Stays.size() && int64_t(Entries.size()) < Wanted; ++i) {
            const TPlanStay& Stay = FPlan.Stays[i];
            if (Stay.Blocked) continue;
            Entries.push_back(
                {Stay.BookedDay, Stay.BookedSecond, Stay.User, "New Reservation", StayText(i)});
            if (Stay.Cancelled)
                Entries.push_back(
                    {Stay.CancelledDay, 10 * 3600, Stay.User, "Reservation Canceled", StayText(i)});
            if (Stay.InvoiceNo)
                Entries.push_back({Stay.Departure(), 11 * 3600, Stay.User, "Invoice Created",
                                   "Invoice No: " + Padded(Stay.InvoiceNo, 4)});
        }
        for (int Day = FPlan.FirstDay; Day <= FPlan.Today && int64_t(Entries.size()) < Wanted;
             ++Day) {
            // Program starts and stops are put down to the first user and fall between 07:00 and
            // 07:59, or 22:00 and 22:59.
            Entries.push_back(
                {Day, 7 * 3600 + int(FRandom.Below(3600)), 0, "Software Started", ""});
            // Today the program is still running.
            if (Day < FPlan.Today)
                Entries.push_back(
                    {Day, 22 * 3600 + int(FRandom.Below(3600)), 0, "Software Terminated", ""});
        }
        static const char* const Reports[] = {"Arrivals", "Departures", "In House Guests",
                                              "Daily Payments", "Monthly Occupancy"};
        while (int64_t(Entries.size()) < Wanted) {
            // A random day of the plan, from FirstDay to Today.
            const int Day = FPlan.FirstDay + int(FRandom.Below(FPlan.Today - FPlan.FirstDay + 1));
            const size_t Stay = size_t(FRandom.Below(int64_t(FPlan.Stays.size())));
            // An edit is never dated after its stay's departure. Blocks are never edited; the draw
            // falls through to a report instead.
            if (FRandom.Chance(60) && !FPlan.Stays[Stay].Blocked)
                Entries.push_back({std::min(Day, FPlan.Stays[Stay].Departure()),
                                   9 * 3600 + int(FRandom.Below(12 * 3600)), FPlan.Stays[Stay].User,
                                   "Reservation Edited", StayText(Stay)});
            else
                Entries.push_back({Day, 9 * 3600 + int(FRandom.Below(12 * 3600)),
                                   int(FRandom.Below(int64_t(FPlan.Users.size()))), "Report Shown",
                                   FRandom.Pick(Reports)});
        }
        // A stay's last entries may go past the count wanted.
        if (int64_t(Entries.size()) > Wanted) Entries.resize(size_t(Wanted));
        // Written through CommitNowAndThen, one commit every 20000 rows.
        auto Log = Writer("User_Log", {"MyDate", "[Time]", "Username", "Type", "[Action]"});
        int64_t Written = 0;
        for (const TEntry& Entry : Entries) {
            Log->Day(Entry.Day)
                .Text(TimeText(Entry.Second))
                .Text(User(Entry.User))
                .Text(Entry.Type)
                .Text(Entry.Action)
                .Write();
            CommitNowAndThen(++Written);
        }
        Counts.LogRows = Log->Written();
    }

    // A reference: the plan must outlive the writer.
    const THotelPlan& FPlan;
    const TTenYearSize FSize;
    THotelRandom FRandom;
    TTenYearProgress FProgress;
    // Opened and closed only inside Write.
    TSKNDatabase FDatabase{nullptr};
    // Built once, and used by every tax computation of the invoice lines.
    const TTaxProfile FProfile = Profile();
    // Database IDs as text, by plan room index; filled by WriteSettings and read by WriteStayRow.
    std::vector<std::string> FRoomIDs;
    std::vector<std::string> FSourceIDs;
    std::vector<std::string> FGuaranteeIDs;
    std::vector<std::string> FAgentIDs;
};

// The product is taken in 64 bits so that it cannot overflow. 3000 a year over 3653 days gives
// 3000 × 3653 / 365 = 30024.
int Scaled(int PerYear, int Days) { return int(int64_t(PerYear) * Days / 365); }

}  // namespace

// The database file's path under the given folder; settings.ini below points the program at this
// same path.
std::filesystem::path TenYearDatabasePath(const std::filesystem::path& Folder) {
    return Folder / "Quorvane" / "Database" / "Quorvane.skn";
}

// Takes the default sizes except for the number of years.
TTenYearCounts MakeTenYearHotel(const std::filesystem::path& Folder, uint64_t Seed, int Years,
                                const TTenYearProgress& Progress) {
    TTenYearSize Size;
    Size.Years = Years;
    return MakeTenYearHotel(Folder, Seed, Size, Progress);
}

TTenYearCounts MakeTenYearHotel(const std::filesystem::path& Folder, uint64_t Seed,
                                const TTenYearSize& Size, const TTenYearProgress& Progress) {
    // The sizes are checked before any file is touched.
    if (Size.Years < 1 || Size.Years > 50 || Size.Rooms < 1 || Size.StaysPerYear < 1 ||
        Size.GuestsPerYear < 1 || Size.LogRowsPerYear < 0)
        throw Exception("The hotel's size is out of range");
    // Number and date texts as the program writes them.
    TFormatSettingsScope Formats;
    ApplyProgramFormats();
    // When Size.Today is 0, the clock's date is used, so one seed rebuilds the same hotel only for
    // the same Today.
    const int Today = Size.Today ? Size.Today : DayOf(Date());
    int Year = 0, Month = 0, Day = 0;
    HotelDate(Today, Year, Month, Day);
    THotelPlanSize PlanSize;
    PlanSize.Rooms = Size.Rooms;
    // Year − Years counts back whole calendar years: a Today in year Y with 10 years starts on 1
    // January of Y−10, covering ten full years plus the current one up to Today.
    PlanSize.FirstDay = HotelDay(Year - Size.Years, 1, 1);
    PlanSize.Today = Today;
    const int Days = Today - PlanSize.FirstDay + 1;
    PlanSize.Stays = Scaled(Size.StaysPerYear, Days);
    PlanSize.Guests = Scaled(Size.GuestsPerYear, Days);
    if (Progress) Progress("Planning", 0);
    // The plan is made from Seed itself, the writer's stream from Seed mixed with a constant, and
    // the plan is complete before any file is written.
    const THotelPlan Plan = MakeHotelPlan(PlanSize, Seed);

    // settings.ini names the database by its whole path: the program reads it from its own
    // working folder.
    const std::filesystem::path Root = std::filesystem::absolute(Folder);
    const std::filesystem::path Path = TenYearDatabasePath(Root);
    const QString QPath = QString::fromStdString(Path.string());
    // The demo database is created first; the writer then replaces its rooms, types and sources
    // and adds the hotel's rows.
    CreateDemoDatabase(QPath, Today);
    TTenYearCounts Counts;
    Counts.Today = Today;
    try {
        THotelWriter(Plan, Size, Seed, Progress).Write(Path.string(), Counts);
    } catch (...) {
        // A failed write removes the file, and settings.ini is then left untouched.
        std::filesystem::remove(Path);
        throw;
    }
    const QString Settings = QString::fromStdString((Root / "settings.ini").string());
    QSettings Ini(Settings, QSettings::IniFormat);
    // The folder is written with a trailing slash, together with the whole path and the file name.
    Ini.setValue(QStringLiteral("DATABASE/folder"),
                 QString::fromStdString(Path.parent_path().string()) + QStringLiteral("/"));
    Ini.setValue(QStringLiteral("DATABASE/path"), QPath);
    Ini.setValue(QStringLiteral("DATABASE/name"), QStringLiteral("Quorvane.skn"));
    // Syncing first brings out write errors; a settings file that cannot be written throws, and
    // the database written so far stays in place.
    Ini.sync();
    if (Ini.status() != QSettings::NoError)
        throw Exception("Cannot write \"" + Settings.toStdString() + "\"");
    return Counts;
}
