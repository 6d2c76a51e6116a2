#include "hotel_screens.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "hotel_data.h"

namespace {

constexpr int64_t SDays = 3652;         // 2015-01-01 to 2024-12-31
constexpr int64_t SToday = 3468;        // 2024-06-30: stays before it are checked out
constexpr int64_t SRooms = 40;          // four floors of ten
constexpr int64_t SCardGuests = 50000;  // and the pseudo-guest "BLOCKED" after them
constexpr int64_t SPurgeSample = 20;    // guests the purge's sample run covers
const char* const SSheetFrom = "2023-01-01";
const char* const SSheetTo = "2023-12-31";

const char* const SFirstNames[] = {"Anna",  "Bruno",  "Chen", "Dalia", "Emil",   "Fatima",
                                   "Goran", "Hana",   "Ivo",  "Jana",  "Kofi",   "Lena",
                                   "Mateo", "Nora",   "Olga", "Pavel", "Rita",   "Stefan",
                                   "Tomas", "Ursula", "Vera", "Wim",   "Yannis", "Zoe"};
const char* const SLastNames[] = {"Okafor", "Lindqvist", "Moreau",    "Novak",  "Tanaka",
                                  "Silva",  "Kowalski",  "Haddad",    "Jensen", "Rossi",
                                  "Petrov", "Walsh",     "Papadakis", "Meyer",  "Dubois",
                                  "Costa",  "Nowak",     "Ivanova",   "Smith",  "Berg"};
const char* const SCities[] = {"Athens", "Berlin", "Lyon",   "Krakow", "Oslo",   "Porto",
                               "Milan",  "Leeds",  "Zagreb", "Sofia",  "Vienna", "Malmo",
                               "Gent",   "Patras", "Graz",   "Cork",   "Brno",   "Turku"};
const char* const SCountries[] = {"Greece", "Germany", "France", "Poland", "Norway", "Italy"};
const char* const SUsers[] = {"admin", "maria", "nikos", "eleni"};
const char* const SExtras[] = {"Breakfast", "Minibar", "Parking", "Spa", "Laundry", "Dinner"};
const char* const SGuarantees[] = {"Credit Card", "Deposit", "Company", "None"};
const char* const SColors[] = {"clYellow", "clAqua", "clLime", "$00C0DCC0"};
const char* const SPayments[] = {"Cash", "Visa", "Mastercard", "Bank Transfer"};

template <typename T, size_t N>
const T& Pick(TSuiteRandom& Random, const T (&Items)[N]) {
    return Items[Random.Below(static_cast<int64_t>(N))];
}

std::string DateText(int64_t Offset) {
    const int64_t Day = HotelDayNumber(Offset);
    char Text[64];
    std::snprintf(Text, sizeof Text, "%04lld-%02lld-%02lld", static_cast<long long>(Day / 10000),
                  static_cast<long long>(Day / 100 % 100), static_cast<long long>(Day % 100));
    return Text;
}

std::string TimeText(TSuiteRandom& Random) {
    char Text[80];
    std::snprintf(
        Text, sizeof Text, "%02lld:%02lld:%02lld", static_cast<long long>(7 + Random.Below(15)),
        static_cast<long long>(Random.Below(60)), static_cast<long long>(Random.Below(60)));
    return Text;
}

std::string GuestCode(int64_t GuestID) {
    if (GuestID > SCardGuests) return "BLOCKED";
    char Text[32];
    std::snprintf(Text, sizeof Text, "%06lld", static_cast<long long>(GuestID));
    return Text;
}

std::string RoomNo(int64_t RoomID) {
    return std::to_string(100 * (1 + (RoomID - 1) / 10) + 1 + (RoomID - 1) % 10);
}

const char* FlagText(bool Value) { return Value ? "True" : "False"; }

struct TStay {
    int64_t ID = 0;
    int64_t Guest = 0;
    int64_t Room = 0;
    int64_t Arrival = 0;  // day offset
    int64_t Nights = 0;
    bool Cancelled = false;
    bool Blocked = false;
    int64_t SplitTo = 0;  // 0: not split; the second piece starts the night after arrival
    double Rate = 0;
};

// The stays of ten years, in booking order: every room is walked day by day, with a gap of 0 to
// 3 nights between stays of 1 to 6 nights; a few stays are cancelled (and leave the room free),
// blocks or split over two rooms.
std::vector<TStay> PlanStays(uint64_t Seed) {
    TSuiteRandom Random(Seed);
    std::vector<TStay> Stays;
    for (int64_t Room = 1; Room <= SRooms; ++Room) {
        int64_t Day = Random.Below(4);
        while (Day < SDays) {
            TStay Stay;
            Stay.Room = Room;
            Stay.Arrival = Day;
            Stay.Nights = 1 + Random.Below(6);
            Stay.Rate = 60 + Random.Below(120) + 0.5 * Random.Below(2);
            Stay.Guest = 1 + Random.Below(SCardGuests);
            const int64_t Kind = Random.Below(100);
            if (Kind < 4) {
                Stay.Cancelled = true;
            } else if (Kind < 5) {
                Stay.Blocked = true;
                Stay.Guest = SCardGuests + 1;
            } else if (Kind < 6 && Stay.Nights >= 2) {
                Stay.SplitTo = Room % SRooms + 1;
            }
            Stays.push_back(Stay);
            if (!Stay.Cancelled) Day += Stay.Nights + Random.Below(4);
        }
    }
    std::stable_sort(Stays.begin(), Stays.end(), [](const TStay& A, const TStay& B) {
        return A.Arrival != B.Arrival ? A.Arrival < B.Arrival : A.Room < B.Room;
    });
    for (size_t i = 0; i < Stays.size(); ++i) Stays[i].ID = static_cast<int64_t>(i) + 1;
    return Stays;
}

// ---- Writing ----

// One row of an insert, bound in the order of its columns.
class TRowBinder {
public:
    explicit TRowBinder(TSuiteStatement& Statement) : FStatement(Statement) {}
    TRowBinder& Int(int64_t Value) {
        FStatement.BindInt(++FIndex, Value);
        return *this;
    }
    TRowBinder& Text(const std::string& Value) {
        FStatement.BindText(++FIndex, Value);
        return *this;
    }
    TRowBinder& Real(double Value) {
        FStatement.BindFloat(++FIndex, Value);
        return *this;
    }
    void Execute() { FStatement.Execute(); }

private:
    TSuiteStatement& FStatement;
    int FIndex = 0;
};

// "insert into Table (a, b, ...) values (:p1, :p2, ...)" for the given column list.
std::unique_ptr<TSuiteStatement> PrepareInsert(TSuiteEngine& Engine, const std::string& Table,
                                               const std::vector<std::string>& Columns) {
    std::string Names;
    std::string Values;
    for (size_t i = 0; i < Columns.size(); ++i) {
        Names += (i ? ", " : "") + Columns[i];
        Values += (i ? ", :p" : ":p") + std::to_string(i + 1);
    }
    return Engine.Prepare("insert into " + Table + " (" + Names + ") values (" + Values + ")");
}

void CreateTables(TSuiteEngine& Engine) {
    Engine.Execute(
        "create table Settings_Rooms (ID integer, RoomNo varchar(10), SortNo integer, "
        "Description varchar(40), DefaultTax double, DefaultTaxCode varchar(2), Color "
        "varchar(20), Floor varchar(10), Notes varchar(100), RoomType varchar(10), XPos integer, "
        "YPos integer, RoomStatus varchar(10), TYPE varchar(10), ExtraTax double, "
        "primary key (ID))");
    Engine.Execute("create index Settings_Rooms_SortNo on Settings_Rooms (SortNo)");
    Engine.Execute("create index Settings_Rooms_RoomNo on Settings_Rooms (RoomNo)");
    Engine.Execute(
        "create table GuestDetails (ID integer, GuestCode varchar(10), Title varchar(10), "
        "FirstName varchar(30), LastName varchar(40), Address1 varchar(60), City varchar(30), "
        "PostCode varchar(10), State varchar(30), Country varchar(30), Phone varchar(20), "
        "Mobile varchar(20), Fax varchar(20), Email varchar(60), CompName varchar(60), "
        "TaxOffice varchar(30), VatID varchar(20), Occupation varchar(30), Vehicle varchar(20), "
        "VehicleNo varchar(20), IdNationality varchar(20), IdNumber varchar(20), IdType "
        "varchar(20), IdExpDate varchar(10), IdPlaceIssued varchar(30), IdDateIssue varchar(10), "
        "IdPlaceBirth varchar(30), IdDateBirth varchar(10), IdPlaceEntry varchar(30), "
        "IdDateEntry varchar(10), CCardType varchar(20), CCardName varchar(40), CCardNumber "
        "varchar(20), CCardExpiry varchar(10), CCardCVV varchar(4), Notes varchar(200), "
        "Visible varchar(5), Blacklist varchar(5), primary key (ID))");
    Engine.Execute("create unique index GuestDetails_GuestCode on GuestDetails (GuestCode)");
    Engine.Execute("create index GuestDetails_LastName on GuestDetails (LastName)");
    Engine.Execute(
        "create table GuestReservations (ID integer, GroupID varchar(10), GuestCode "
        "varchar(10), ArrivalDate varchar(10), DepartureDate varchar(10), RoomID integer, "
        "RoomNumber varchar(10), RoomDescription varchar(40), TariffCode varchar(10), Package "
        "varchar(30), TravelAgentID varchar(10), TravelAgent varchar(40), BookingNo "
        "varchar(20), Rate double, PriceLocked varchar(5), NoNights integer, NoAdults integer, "
        "NoChildren integer, GuranteeID varchar(10), Gurantee varchar(30), CustomColor "
        "varchar(20), Requirements varchar(100), EstimatedArrivaltime varchar(10), BookingNotes "
        "varchar(200), BookedInUser varchar(20), BookedInDate varchar(10), BookedInTime "
        "varchar(10), CheckInUser varchar(20), CheckInDate varchar(10), CheckInTime varchar(10), "
        "CheckOutUser varchar(20), CheckOutDate varchar(10), CheckOutTime varchar(10), "
        "CancelledUser varchar(20), CancelledDate varchar(10), CancelledTime varchar(10), "
        "BlockedUser varchar(20), BlockedDate varchar(10), BlockedTime varchar(10), CheckedIn "
        "varchar(5), CheckedOut varchar(5), Cancelled varchar(5), Blocked varchar(5), Splitted "
        "varchar(5), SplittedFrom varchar(10), SplittedTo integer, UpdInvoice varchar(5), "
        "RoomTotal double, Payments double, Balance double, InvNo varchar(10), InvDate "
        "varchar(10), IsGroup varchar(5), TaxValue double, RoomTax double, RoomTaxCode "
        "varchar(2), RoomExtraTax double, RoomExtraTaxCode varchar(2), SourceID varchar(10), "
        "primary key (ID))");
    for (const char* Column : {"ArrivalDate", "DepartureDate", "RoomNumber", "SplittedTo",
                               "SplittedFrom", "GuestCode", "GroupID"})
        Engine.Execute(std::string("create index GuestReservations_") + Column +
                       " on GuestReservations (" + Column + ")");
    Engine.Execute(
        "create table RoomInvoice (ID integer, ReservationID integer, GuestCode varchar(10), "
        "RoomNo varchar(10), Arrival varchar(10), Departure varchar(10), Date varchar(10), "
        "PaymentType varchar(20), Description varchar(80), Payment double, Qty integer, "
        "NetPrice_Item double, NetPrice_Items_Total double, Discount double, Tax double, "
        "ExtraTaxes double, Net_SumTotal double, Basic_TaxA double, Basic_TaxB double, "
        "Basic_TaxC double, Extra_TaxA double, Extra_TaxB double, Fixed_TaxA double, Fixed_TaxB "
        "double, AllTotal double, IsRoom varchar(5), IsPayment varchar(5), Cancelled "
        "varchar(5), Cashier varchar(20), Time varchar(10), IsTransferred varchar(5), "
        "TranferReservID integer, isProduct varchar(5), IsDiscount varchar(5), "
        "primary key (ID))");
    Engine.Execute("create index RoomInvoice_ReservationID on RoomInvoice (ReservationID)");
    Engine.Execute("create index RoomInvoice_TranferReservID on RoomInvoice (TranferReservID)");
    Engine.Execute(
        "create table User_Log (ID integer, MyDate varchar(10), Time varchar(10), Username "
        "varchar(20), Type varchar(30), Action varchar(80), primary key (ID))");
    Engine.Execute("create index User_Log_MyDate on User_Log (MyDate)");
    Engine.Execute("create index User_Log_Username on User_Log (Username)");
    Engine.Execute("create index User_Log_Type on User_Log (Type)");
    Engine.Execute(
        "create table Report_DailyOccupancy (Date1 varchar(10), TYPE1 integer, TYPE2 integer, "
        "TYPE3 integer, AvailableRooms integer, SoldOutRooms integer, TotalRooms integer, "
        "Precent double, primary key (Date1))");
}

void WriteRooms(TSuiteEngine& Engine) {
    auto Insert =
        PrepareInsert(Engine, "Settings_Rooms",
                      {"ID", "RoomNo", "SortNo", "Description", "DefaultTax", "DefaultTaxCode",
                       "Color", "Floor", "RoomType", "XPos", "YPos", "RoomStatus", "TYPE"});
    for (int64_t Room = 1; Room <= SRooms; ++Room) {
        const int64_t Type = 1 + Room % 3;
        TRowBinder(*Insert)
            .Int(Room)
            .Text(RoomNo(Room))
            .Int(Room)
            .Text(Type == 1   ? "Single room"
                  : Type == 2 ? "Double room"
                              : "Suite")
            .Real(13)
            .Text("B")
            .Text("clWhite")
            .Text(std::to_string(1 + (Room - 1) / 10))
            .Text(Type == 1   ? "SGL"
                  : Type == 2 ? "DBL"
                              : "STE")
            .Int(40 * ((Room - 1) % 10))
            .Int(60 * ((Room - 1) / 10))
            .Text(Room % 7 == 0 ? "dirty" : "clean")
            .Text("TYPE" + std::to_string(Type))
            .Execute();
    }
}

void WriteGuests(TSuiteEngine& Engine, TSuiteRandom& Random) {
    auto Insert = PrepareInsert(
        Engine, "GuestDetails",
        {"ID",          "GuestCode",     "Title",    "FirstName", "LastName",  "Address1",
         "City",        "PostCode",      "Country",  "Phone",     "Mobile",    "Email",
         "CompName",    "IdNationality", "IdNumber", "IdType",    "CCardType", "CCardName",
         "CCardNumber", "CCardExpiry",   "CCardCVV", "Notes",     "Visible",   "Blacklist"});
    for (int64_t ID = 1; ID <= SCardGuests; ++ID) {
        const std::string First = Pick(Random, SFirstNames);
        const std::string Last = Pick(Random, SLastNames);
        std::string Mail = First + "." + Last + std::to_string(ID) + "@example.com";
        std::transform(Mail.begin(), Mail.end(), Mail.begin(),
                       [](char C) { return static_cast<char>(std::tolower(C)); });
        const bool Card = Random.Below(3) != 0;
        TRowBinder(*Insert)
            .Int(ID)
            .Text(GuestCode(ID))
            .Text(Random.Below(2) ? "Mr" : "Ms")
            .Text(First)
            .Text(Last)
            .Text(std::to_string(1 + Random.Below(200)) + " Harbour Street")
            .Text(Pick(Random, SCities))
            .Text(std::to_string(10000 + Random.Below(89999)))
            .Text(Pick(Random, SCountries))
            .Text("+30 21" + std::to_string(10000000 + Random.Below(89999999)))
            .Text("+30 69" + std::to_string(10000000 + Random.Below(89999999)))
            .Text(Mail)
            .Text(Random.Below(5) == 0 ? "Company " + std::to_string(Random.Below(300)) : "")
            .Text(Pick(Random, SCountries))
            .Text("ID" + std::to_string(100000 + Random.Below(899999)))
            .Text("Passport")
            .Text(Card ? "Visa" : "")
            .Text(Card ? First + " " + Last : "")
            .Text(Card ? "4111" + std::to_string(100000000000 + Random.Below(899999999999)) : "")
            .Text(Card ? "12/27" : "")
            .Text(Card ? std::to_string(100 + Random.Below(900)) : "")
            .Text(Random.Below(10) == 0 ? "Prefers a quiet room" : "")
            .Text("True")
            .Text(Random.Below(200) == 0 ? "True" : "False")
            .Execute();
    }
    // The pseudo-guest that owns the room blocks: a code and a name, every other column empty.
    TRowBinder Blocked(*Insert);
    Blocked.Int(SCardGuests + 1).Text("BLOCKED").Text("").Text("").Text("BLOCKED ROOM");
    for (int Column = 5; Column < 22; ++Column) Blocked.Text("");
    Blocked.Text("True").Text("False").Execute();
}

struct TStayState {
    bool CheckedIn;
    bool CheckedOut;
};

TStayState StateOf(const TStay& Stay) {
    if (Stay.Cancelled || Stay.Blocked) return {false, false};
    return {Stay.Arrival <= SToday, Stay.Arrival + Stay.Nights <= SToday};
}

// The stays, their invoice lines and the log rows their booking, edits and invoices left.
void WriteStays(TSuiteEngine& Engine, TSuiteRandom& Random, const std::vector<TStay>& Stays,
                THotelScreenCounts& Counts) {
    auto Insert = PrepareInsert(Engine, "GuestReservations",
                                {"ID",
                                 "GroupID",
                                 "GuestCode",
                                 "ArrivalDate",
                                 "DepartureDate",
                                 "RoomID",
                                 "RoomNumber",
                                 "RoomDescription",
                                 "Package",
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
                                 "SourceID"});
    auto Line = PrepareInsert(Engine, "RoomInvoice",
                              {"ID",
                               "ReservationID",
                               "GuestCode",
                               "RoomNo",
                               "Arrival",
                               "Departure",
                               "Date",
                               "PaymentType",
                               "Description",
                               "Payment",
                               "Qty",
                               "NetPrice_Item",
                               "NetPrice_Items_Total",
                               "Discount",
                               "Tax",
                               "ExtraTaxes",
                               "Net_SumTotal",
                               "Basic_TaxB",
                               "AllTotal",
                               "IsRoom",
                               "IsPayment",
                               "Cancelled",
                               "Cashier",
                               "Time",
                               "IsTransferred",
                               "TranferReservID",
                               "isProduct",
                               "IsDiscount"});
    auto Log =
        PrepareInsert(Engine, "User_Log", {"ID", "MyDate", "Time", "Username", "Type", "Action"});
    auto WriteLog = [&](int64_t Day, const std::string& Type, const std::string& Action) {
        TRowBinder(*Log)
            .Int(++Counts.LogRows)
            .Text(DateText(Day))
            .Text(TimeText(Random))
            .Text(Pick(Random, SUsers))
            .Text(Type)
            .Text(Action)
            .Execute();
    };
    // (reservation, total, payment, is a payment, description, day)
    auto WriteLine = [&](const TStay& Stay, double Net, bool Payment, const std::string& What,
                         int64_t Day, int64_t Qty, int64_t TransferFrom) {
        const double Tax = Payment ? 0 : Net * 0.125;
        TRowBinder(*Line)
            .Int(++Counts.InvoiceLines)
            .Int(Stay.ID)
            .Text(GuestCode(Stay.Guest))
            .Text(RoomNo(Stay.Room))
            .Text(DateText(Stay.Arrival))
            .Text(DateText(Stay.Arrival + Stay.Nights))
            .Text(DateText(Day))
            .Text(Payment ? Pick(Random, SPayments) : "")
            .Text(What)
            .Real(Payment ? Net : 0)
            .Int(Qty)
            .Real(Payment ? 0 : Net / static_cast<double>(Qty))
            .Real(Payment ? 0 : Net)
            .Real(0)
            .Real(Tax)
            .Real(0)
            .Real(Payment ? 0 : Net + Tax)
            .Real(Tax)
            .Real(Payment ? 0 : Net + Tax)
            .Text(FlagText(What.rfind("Room ", 0) == 0))
            .Text(FlagText(Payment))
            .Text("False")
            .Text(Pick(Random, SUsers))
            .Text(TimeText(Random))
            .Text(FlagText(TransferFrom != 0))
            .Int(TransferFrom)
            .Text(FlagText(!Payment && What.rfind("Room ", 0) != 0))
            .Text("False")
            .Execute();
    };
    int64_t InvoiceNumber = 0;
    for (const TStay& Stay : Stays) {
        const TStayState State = StateOf(Stay);
        const int64_t Departure = Stay.Arrival + Stay.Nights;
        const int64_t Booked = std::max<int64_t>(0, Stay.Arrival - Random.Below(60));
        const double RoomTotal = Stay.Rate * static_cast<double>(Stay.Nights);
        double Extras = 0;
        const int64_t ExtraCount = Random.Below(100) < 41 ? 1 + Random.Below(3) : 0;
        std::vector<std::pair<std::string, double>> ExtraLines;
        for (int64_t e = 0; e < ExtraCount; ++e) {
            ExtraLines.emplace_back(Pick(Random, SExtras), 5 + Random.Below(60) + 0.5);
            Extras += ExtraLines.back().second * 1.125;
        }
        const double Total = RoomTotal * 1.125 + Extras;
        const bool Billed = !Stay.Cancelled && !Stay.Blocked;
        const double Paid = Billed && State.CheckedOut ? Total : 0;
        const std::string Invoice =
            Billed && State.CheckedOut ? std::to_string(++InvoiceNumber) : "";
        TRowBinder(*Insert)
            .Int(Stay.ID)
            .Text("")
            .Text(GuestCode(Stay.Guest))
            .Text(DateText(Stay.Arrival))
            .Text(DateText(Departure))
            .Int(Stay.Room)
            .Text(RoomNo(Stay.Room))
            .Text(Stay.Room % 3 == 1   ? "Single room"
                  : Stay.Room % 3 == 2 ? "Double room"
                                       : "Suite")
            .Text(Random.Below(20) == 0 ? "Half board" : "")
            .Text(Random.Below(4) == 0 ? std::to_string(1 + Random.Below(12)) : "")
            .Text(Random.Below(4) == 0 ? "Agency " + std::to_string(Random.Below(12)) : "")
            .Text("BK" + std::to_string(100000 + Stay.ID))
            .Real(Stay.Rate)
            .Text("False")
            .Int(Stay.Nights)
            .Int(1 + Random.Below(3))
            .Int(Random.Below(3))
            .Text(std::to_string(1 + Random.Below(4)))
            .Text(Pick(Random, SGuarantees))
            .Text(Pick(Random, SColors))
            .Text(Random.Below(8) == 0 ? "Late arrival, baby cot" : "")
            .Text("14:00:00")
            .Text(Pick(Random, SUsers))
            .Text(DateText(Booked))
            .Text(TimeText(Random))
            .Text(State.CheckedIn ? Pick(Random, SUsers) : "")
            .Text(State.CheckedIn ? DateText(Stay.Arrival) : "")
            .Text(State.CheckedIn ? "15:10:00" : "")
            .Text(State.CheckedOut ? Pick(Random, SUsers) : "")
            .Text(State.CheckedOut ? DateText(Departure) : "")
            .Text(State.CheckedOut ? "11:05:00" : "")
            .Text(Stay.Cancelled ? Pick(Random, SUsers) : "")
            .Text(Stay.Cancelled ? DateText(Booked) : "")
            .Text(FlagText(State.CheckedIn))
            .Text(FlagText(State.CheckedOut))
            .Text(FlagText(Stay.Cancelled))
            .Text(FlagText(Stay.Blocked))
            .Text(FlagText(Stay.SplitTo != 0))
            .Text(Stay.SplitTo != 0 ? DateText(Stay.Arrival + 1) : "")
            .Int(Stay.SplitTo)
            .Text("True")
            .Real(Billed ? Total : 0)
            .Real(Paid)
            .Real(Billed ? Total - Paid : 0)
            .Text(Invoice)
            .Text(Invoice.empty() ? "" : DateText(Departure))
            .Text("False")
            .Real(12.5)
            .Text("B")
            .Text(std::to_string(1 + Random.Below(5)))
            .Execute();
        WriteLog(Booked, "New Reservation", "Reservation: " + std::to_string(Stay.ID));
        if (Random.Below(2) == 0)
            WriteLog(std::min(Booked + Random.Below(10), Stay.Arrival), "Reservation Edited",
                     "Reservation: " + std::to_string(Stay.ID));
        if (Stay.Cancelled)
            WriteLog(Booked, "Reservation Canceled", "Reservation: " + std::to_string(Stay.ID));
        if (!Billed) continue;
        WriteLine(Stay, RoomTotal, false, "Room " + RoomNo(Stay.Room), Stay.Arrival, Stay.Nights,
                  0);
        for (const auto& [What, Price] : ExtraLines) {
            const int64_t From = Random.Below(200) == 0 ? std::max<int64_t>(1, Stay.ID - 7) : 0;
            WriteLine(Stay, Price, false, What, Stay.Arrival + Random.Below(Stay.Nights), 1, From);
        }
        if (State.CheckedOut) {
            WriteLine(Stay, Total, true, "Payment", Departure, 1, 0);
            WriteLog(Departure, "Invoice Created", "Invoice: " + Invoice);
        }
    }
    for (int64_t Day = 0; Day < SDays && Day <= SToday; ++Day) {
        WriteLog(Day, "Software Started", "");
        WriteLog(Day, "Software Terminated", "");
    }
    Counts.Stays = static_cast<int64_t>(Stays.size());
}

void WriteOccupancy(TSuiteEngine& Engine, const std::vector<TStay>& Stays) {
    std::vector<int64_t> Sold(SDays, 0);
    for (const TStay& Stay : Stays) {
        if (Stay.Cancelled) continue;
        for (int64_t n = 0; n < Stay.Nights && Stay.Arrival + n < SDays; ++n)
            ++Sold[static_cast<size_t>(Stay.Arrival + n)];
    }
    auto Insert = PrepareInsert(Engine, "Report_DailyOccupancy",
                                {"Date1", "TYPE1", "TYPE2", "TYPE3", "AvailableRooms",
                                 "SoldOutRooms", "TotalRooms", "Precent"});
    for (int64_t Day = 0; Day < SDays; ++Day) {
        const int64_t Taken = std::min(Sold[static_cast<size_t>(Day)], SRooms);
        TRowBinder(*Insert)
            .Text(DateText(Day))
            .Int(Taken / 3)
            .Int(Taken / 3)
            .Int(Taken - 2 * (Taken / 3))
            .Int(SRooms - Taken)
            .Int(Taken)
            .Int(SRooms)
            .Real(static_cast<double>(Taken) / SRooms)
            .Execute();
    }
}

// ---- The screens ----

constexpr uint64_t SSampleSeed = 4311;

const char* Dialect(TSuiteEngine& Engine, const char* Ours, const char* SQLite) {
    return std::string(Engine.Name()) == "ours" ? Ours : SQLite;
}

// Count stays drawn (seeded) from those Keep accepts.
std::vector<TStay> SampleStays(const std::vector<TStay>& Stays, size_t Count,
                               const std::function<bool(const TStay&)>& Keep) {
    std::vector<TStay> Kept;
    for (const TStay& Stay : Stays)
        if (Keep(Stay)) Kept.push_back(Stay);
    std::vector<TStay> Sample;
    TSuiteRandom Random(SSampleSeed);
    while (Sample.size() < Count && !Kept.empty())
        Sample.push_back(
            Kept[static_cast<size_t>(Random.Below(static_cast<int64_t>(Kept.size())))]);
    return Sample;
}

bool InSheetYear(const TStay& Stay) {
    const std::string Arrival = DateText(Stay.Arrival);
    const std::string Departure = DateText(Stay.Arrival + Stay.Nights);
    return (Arrival >= SSheetFrom && Arrival <= SSheetTo) ||
           (Departure >= SSheetFrom && Departure <= SSheetTo);
}

const std::string SStaysWithGuests =
    "select * from GuestReservations inner join GuestDetails on "
    "GuestReservations.GuestCode = GuestDetails.GuestCode where ";

std::string SheetYearStatement(TSuiteEngine& Engine) {
    std::string Rooms = "(";
    for (int64_t Room = 1; Room <= SRooms; ++Room)
        Rooms += std::string(Room > 1 ? " OR" : "") + "\n(RoomID = " + std::to_string(Room) + ")";
    Rooms += ")";
    return std::string(
               "select Checkedin, CheckedOut, Splitted, RoomID, ArrivalDate, NoNights, IsGroup, "
               "GroupId, TravelAgent, Phone, Requirements, Balance, LastName || ' ' || ") +
           Dialect(Engine, "substring(FirstName, 0, 1)", "substr(FirstName, 1, 1)") +
           " as CustName, CustomColor, SplittedFrom, SplittedTo, Blocked from GuestReservations "
           "inner join GuestDetails on GuestReservations.GuestCode = GuestDetails.GuestCode "
           "where ((ArrivalDate >= '" +
           SSheetFrom + "' and ArrivalDate <= '" + SSheetTo + "') or (DepartureDate >= '" +
           SSheetFrom + "' and DepartureDate <= '" + SSheetTo +
           "')) and GuestReservations.Cancelled = 'False' and " + Rooms +
           " order by ArrivalDate, RoomID";
}

// The invoice-transfer search for one text: a case-insensitive substring of any of nine columns.
std::string TransferSearch(const std::string& Typed) {
    const std::string Like = " like upper('%" + Typed + "%'))";
    std::string Text =
        "select * from GuestReservations INNER JOIN GuestDetails on GuestDetails.GuestCode = "
        "GuestReservations.GuestCode WHERE ((upper(GuestReservations.GuestCode)" +
        Like;
    for (const char* Column :
         {"FirstName", "LastName", "Phone", "Mobile", "CompName", "email", "City"})
        Text += " OR (upper(GuestDetails." + std::string(Column) + ")" + Like;
    return Text + " OR (upper(GuestReservations.RoomNumber)" + Like +
           ") AND (GuestReservations.Cancelled = 'False') order by GuestReservations.ID";
}

// Runs Statement once per item with the parameters Bind gives it; answers the summed checksums.
template <typename T>
int64_t RunEach(TSuiteEngine& Engine, const std::string& SQL, const std::vector<T>& Items,
                const std::function<void(TSuiteStatement&, const T&)>& Bind) {
    auto Statement = Engine.Prepare(SQL);
    int64_t Sum = 0;
    for (const T& Item : Items) {
        Bind(*Statement, Item);
        Sum += Statement->Fetch();
    }
    return Sum;
}

}  // namespace

THotelScreenCounts WriteHotelScreenData(TSuiteEngine& Engine, uint64_t Seed) {
    THotelScreenCounts Counts;
    const std::vector<TStay> Stays = PlanStays(Seed);
    TSuiteRandom Random(Seed + 1);
    CreateTables(Engine);
    Engine.Begin();
    WriteRooms(Engine);
    WriteGuests(Engine, Random);
    Counts.Guests = SCardGuests + 1;
    WriteStays(Engine, Random, Stays, Counts);
    WriteOccupancy(Engine, Stays);
    Engine.Commit();
    return Counts;
}

std::vector<THotelScreen> HotelScreens(uint64_t Seed) {
    const auto Stays = std::make_shared<const std::vector<TStay>>(PlanStays(Seed));
    using TBind = std::function<void(TSuiteStatement&, const TStay&)>;
    const auto Clicks = SampleStays(*Stays, 20, [](const TStay& S) { return !S.Cancelled; });
    const auto Dialogs =
        SampleStays(*Stays, 20, [](const TStay& S) { return !S.Cancelled && !S.Blocked; });
    // Ten days of 2023 for the arrivals and departures pages, five for housekeeping.
    std::vector<std::string> Days;
    for (int64_t Day = 2922; Day < 2922 + 365; Day += 37) Days.push_back(DateText(Day));
    const std::vector<std::string> HousekeepingDays(Days.begin(), Days.begin() + 5);

    std::vector<THotelScreen> Screens;
    auto Add = [&Screens](std::string Name, std::function<int64_t(TSuiteEngine&)> Run) {
        Screens.push_back({"8 hotel screen: " + std::move(Name), std::move(Run), 0});
    };
    auto Dates = [](TSuiteEngine& Engine, const std::string& SQL,
                    const std::vector<std::string>& On) {
        return RunEach<std::string>(
            Engine, SQL, On,
            [](TSuiteStatement& S, const std::string& Day) { S.BindText(1, Day); });
    };

    Add("booking sheet, the year's stays",
        [](TSuiteEngine& Engine) { return Engine.Fetch(SheetYearStatement(Engine)); });
    Add("booking sheet, room look-up per stay of the year", [Stays](TSuiteEngine& Engine) {
        std::vector<int64_t> Rooms;
        for (const TStay& Stay : *Stays)
            if (!Stay.Cancelled && InSheetYear(Stay)) Rooms.push_back(Stay.Room);
        return RunEach<int64_t>(
            Engine, "SELECT * FROM Settings_Rooms WHERE ID = :p1", Rooms,
            [](TSuiteStatement& S, const int64_t& Room) { S.BindInt(1, Room); });
    });
    const TBind Click = [](TSuiteStatement& S, const TStay& Stay) {
        S.BindText(1, DateText(Stay.Arrival));
        S.BindText(2, DateText(Stay.Arrival + Stay.Nights));
        S.BindText(3, RoomNo(Stay.Room));
        S.BindInt(4, Stay.Room);
    };
    const std::string ClickWhere =
        "GuestReservations.Cancelled = 'False' and (GuestReservations.ArrivalDate = :p1 or "
        "GuestReservations.DepartureDate = :p2) and (GuestReservations.RoomNumber = :p3 or "
        "GuestReservations.SplittedTo = :p4)";
    Add("booking sheet click, 20 clicks", [=](TSuiteEngine& Engine) {
        return RunEach(Engine, SStaysWithGuests + ClickWhere, Clicks, Click);
    });
    Add("booking sheet right click, 20 clicks", [=](TSuiteEngine& Engine) {
        return RunEach(Engine, "select * from GuestReservations where " + ClickWhere, Clicks,
                       Click);
    });
    Add("arrivals page, 10 days", [=](TSuiteEngine& Engine) {
        int64_t Sum = Dates(Engine,
                            SStaysWithGuests +
                                "(GuestReservations.Arrivaldate = :p1) and "
                                "(GuestReservations.Cancelled = 'False') and "
                                "(GuestReservations.Blocked = 'False') ORDER BY "
                                "GuestDetails.FirstName",
                            Days);
        // The page's totals: one sum over the invoice lines per listed stay.
        std::vector<TStay> Listed;
        for (const TStay& Stay : *Stays)
            if (!Stay.Cancelled && !Stay.Blocked &&
                std::find(Days.begin(), Days.end(), DateText(Stay.Arrival)) != Days.end())
                Listed.push_back(Stay);
        Sum += RunEach<TStay>(Engine,
                              "SELECT Sum(AllTotal) As MyTotal, Sum(Payment) As MyPayment FROM "
                              "RoomInvoice WHERE ReservationID = :p1 AND GuestCode = :p2",
                              Listed, [](TSuiteStatement& S, const TStay& Stay) {
                                  S.BindInt(1, Stay.ID);
                                  S.BindText(2, GuestCode(Stay.Guest));
                              });
        return Sum;
    });
    Add("departures page, 10 days", [=](TSuiteEngine& Engine) {
        return Dates(Engine,
                     SStaysWithGuests +
                         "(GuestReservations.Departuredate = :p1) and "
                         "(GuestReservations.Cancelled = 'False') and "
                         "(GuestReservations.Blocked = 'False') ORDER BY GuestDetails.FirstName",
                     Days);
    });
    Add("arrivals and departures badges, 10 days", [=](TSuiteEngine& Engine) {
        int64_t Sum = 0;
        for (const char* Column : {"Arrivaldate", "Departuredate"})
            Sum += Dates(Engine,
                         std::string("SELECT Count(*) as MYC1 FROM GuestReservations WHERE "
                                     "GuestReservations.") +
                             Column +
                             " = :p1 and GuestReservations.Cancelled = 'False' and "
                             "GuestReservations.Blocked = 'False'",
                         Days);
        return Sum;
    });
    Add("housekeeping, 5 days", [=](TSuiteEngine& Engine) {
        const int64_t Leaving = RunEach<std::string>(
            Engine,
            "SELECT RoomNumber, FirstName, LastName, ArrivalDate, DepartureDate, Splitted, "
            "SplittedTo, SplittedFrom FROM GuestReservations INNER JOIN GuestDetails ON "
            "GuestReservations.GuestCode = GuestDetails.GuestCode WHERE (DepartureDate = :p1 OR "
            "SplittedFrom = :p2) AND GuestReservations.Cancelled = 'False' AND Blocked = 'False' "
            "ORDER BY RoomNumber",
            HousekeepingDays, [](TSuiteStatement& S, const std::string& Day) {
                S.BindText(1, Day);
                S.BindText(2, Day);
            });
        return Leaving + RunEach<std::string>(
                             Engine,
                             SStaysWithGuests +
                                 "ArrivalDate < :p1 AND DepartureDate > :p2 AND "
                                 "GuestReservations.Cancelled = 'False' AND Blocked = 'False' "
                                 "ORDER BY RoomNumber",
                             HousekeepingDays, [](TSuiteStatement& S, const std::string& Day) {
                                 S.BindText(1, Day);
                                 S.BindText(2, Day);
                             });
    });
    const TBind ByID = [](TSuiteStatement& S, const TStay& Stay) { S.BindInt(1, Stay.ID); };
    // A statement run for each sampled stay of the dialog, with the stay's ID.
    auto AddPerStay = [&](std::string Name, std::string SQL) {
        Add(std::move(Name),
            [=](TSuiteEngine& Engine) { return RunEach(Engine, SQL, Dialogs, ByID); });
    };
    AddPerStay("reservation dialog, the stay, 20 stays",
               "Select * from GuestReservations where ID = :p1");
    Add("reservation dialog, the guest, 20 stays", [=](TSuiteEngine& Engine) {
        return RunEach<TStay>(
            Engine, "Select * from GuestDetails where GuestCode = :p1", Dialogs,
            [](TSuiteStatement& S, const TStay& Stay) { S.BindText(1, GuestCode(Stay.Guest)); });
    });
    Add("reservation dialog, lines with transfers by Date, 20 stays", [=](TSuiteEngine& Engine) {
        return RunEach<TStay>(Engine,
                              "SELECT * FROM RoomInvoice WHERE ReservationID = :p1 OR "
                              "(TranferReservID = :p2 AND IsTransferred = 'True') order by Date",
                              Dialogs, [](TSuiteStatement& S, const TStay& Stay) {
                                  S.BindInt(1, Stay.ID);
                                  S.BindInt(2, Stay.ID);
                              });
    });
    AddPerStay("reservation dialog, lines by Date DESC, Description DESC, ID, 20 stays",
               "SELECT * FROM RoomInvoice WHERE ReservationID = :p1 order by Date DESC, "
               "Description DESC, ID");
    AddPerStay("reservation dialog, invoice totals, 20 stays",
               "SELECT Sum(Net_SumTotal) As MyTotal, Sum(Payment) As MyPayment, Sum(Tax + "
               "ExtraTaxes) As TaxAmount FROM RoomInvoice WHERE ReservationID = :p1");
    AddPerStay("invoice transfer, lines by IsDiscount DESC, ID, 20 stays",
               "SELECT * FROM RoomInvoice WHERE ReservationID = :p1 order by IsDiscount DESC, ID");
    Add("invoice transfer search, 5 keystrokes", [](TSuiteEngine& Engine) {
        int64_t Sum = 0;
        const std::string Name = "kowal";
        for (size_t Length = 1; Length <= Name.size(); ++Length)
            Sum += Engine.Fetch(TransferSearch(Name.substr(0, Length)));
        return Sum;
    });
    Add("log window, all rows", [](TSuiteEngine& Engine) {
        return Engine.Fetch("select * from User_Log order by MyDate DESC, Time DESC");
    });
    Add("log window, one user and one type", [](TSuiteEngine& Engine) {
        return Engine.Fetch(
                   "select * from User_Log where Username = 'nikos' order by MyDate DESC, Time "
                   "DESC") +
               Engine.Fetch(
                   "select * from User_Log where Type = 'Reservation Canceled' order by MyDate "
                   "DESC, Time DESC");
    });
    Add("calendar, the year", [](TSuiteEngine& Engine) {
        return Engine.Fetch(std::string("SELECT * FROM GuestReservations where cancelled = "
                                        "'False' and ArrivalDate >= '") +
                            SSheetFrom + "' and DepartureDate <= '" + SSheetTo +
                            "' order by RoomNumber, ArrivalDate") +
               Engine.Fetch(std::string("SELECT * FROM Report_DailyOccupancy WHERE date1 >= '") +
                            SSheetFrom + "' AND date1 <= '" + SSheetTo + "' ORDER BY DATE1") +
               Engine.Fetch(std::string("SELECT Sum(SoldOutRooms) As SoldOut, Sum(TotalRooms) "
                                        "As Total FROM Report_DailyOccupancy where date1 >= '") +
                            SSheetFrom + "' and date1 <= '" + SSheetTo + "'");
    });
    Add("info center, TOP 10 of the year", [](TSuiteEngine& Engine) {
        const std::string Where = std::string(
                                      " * FROM GuestReservations where Cancelled = 'False' and "
                                      "Blocked = 'False' and ArrivalDate >= '") +
                                  SSheetFrom + "' and DepartureDate <= '" + SSheetTo +
                                  "' order by ID";
        return Engine.Fetch(Dialect(Engine, "SELECT TOP 10", "SELECT") + Where +
                            Dialect(Engine, "", " LIMIT 10"));
    });
    const std::string Purge =
        "UPDATE GuestDetails SET CCardNumber = '', CCardExpiry = '', CCardCVV = '' WHERE ";
    const std::string Exists =
        "EXISTS (SELECT GuestCode FROM GuestReservations WHERE GuestReservations.GuestCode = "
        "GuestDetails.GuestCode)";
    Screens.push_back(
        {"8 hotel screen: card-data purge, first " + std::to_string(SPurgeSample) + " guests",
         [=](TSuiteEngine& Engine) {
             Engine.Execute(Purge + "ID <= " + std::to_string(SPurgeSample) + " AND " + Exists);
             return int64_t{0};
         },
         SPurgeSample});
    Add("card-data purge, all guests", [=](TSuiteEngine& Engine) {
        Engine.Execute(Purge + Exists);
        return int64_t{0};
    });
    return Screens;
}
