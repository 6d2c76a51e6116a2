// tenyear_hotel --out DIR [--seed N] [--years N] [--today DD/MM/YYYY]: makes the ten-year hotel
// in DIR (its database under DIR/Quorvane/Database and DIR/settings.ini naming it) as of today
// (or the day given, for a program whose clock is set to it) and prints what it wrote.

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/tenyear/tenyear_hotel.h"
#include "engine/sql/query_engine_startup.h"
#include "platform/os/format.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: tenyear_hotel --out DIR [--seed N] [--years N] [--today DD/MM/YYYY]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The schema and the letter templates are the program's resources: they need Qt's core.
    QCoreApplication Application(argc, argv);
    std::string Out;
    uint64_t Seed = 1;
    TTenYearSize Size;
    for (int i = 1; i < argc; ++i) {
        const std::string Arg = argv[i];
        // Each option takes exactly one value, and this check comes before the option is matched.
        // So a last argument with nothing after it ends in the usage, even a known option such as
        // a bare --out.
        if (i + 1 >= argc) return Usage();
        const std::string Value = argv[++i];
        char* End = nullptr;
        if (Arg == "--out") {
            Out = Value;
        } else if (Arg == "--seed") {
            Seed = std::strtoull(Value.c_str(), &End, 10);
            // strtoull leaves End at the first character it could not read. A value with anything
            // after its digits, such as "12x", is refused, and so is an empty one.
            if (Value.empty() || *End != 0) return Usage();
        } else if (Arg == "--years") {
            const long Number = std::strtol(Value.c_str(), &End, 10);
            // The hotel may span 1 to 50 years, so the later conversion to int cannot overflow.
            if (Value.empty() || *End != 0 || Number < 1 || Number > 50) return Usage();
            Size.Years = int(Number);
        } else if (Arg == "--today") {
            TDateTime Day = 0;
            TFormatSettings Dates;
            Dates.ShortDateFormat = "dd/MM/yyyy";
            // The value is read as day/month/year into a day of the program's calendar. A day
            // below 1 is refused because 0 in Size.Today stands for the real date.
            if (!TryStrToDate(Value, Day, Dates) || Day < 1) return Usage();
            Size.Today = int(Day);
        } else {
            return Usage();
        }
    }
    // --out is the only option that must be given; the seed defaults to 1 and the size to
    // TTenYearSize's defaults.
    if (Out.empty()) return Usage();
    try {
        TSKNQueryEngineScope Engine;
        // The clock starts after the arguments are parsed, so the printed seconds cover only the
        // making of the hotel.
        const auto Start = std::chrono::steady_clock::now();
        const TTenYearCounts Counts =
            MakeTenYearHotel(Out, Seed, Size, [](const std::string& Step, int Percent) {
                // Progress goes to the error stream, so the standard output carries only the
                // summary line.
                std::fprintf(stderr, "%3d%% %s\n", Percent, Step.c_str());
            });
        const double Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        std::printf(
            "%s\ntoday %s: %lld rooms of %lld types, %lld guests, %lld stays (%lld blocks, %lld "
            "cancelled, %lld groups, %lld split, %lld in the house), %lld invoice lines (%lld "
            "payments), %lld invoices, %lld days of rates and occupancy, %lld user log rows; "
            "%.1f s\n",
            TenYearDatabasePath(Out).string().c_str(), DateToStr(Counts.Today).c_str(),
            (long long)Counts.Rooms, (long long)Counts.RoomTypes, (long long)Counts.Guests,
            (long long)Counts.Stays, (long long)Counts.Blocks, (long long)Counts.Cancelled,
            (long long)Counts.Groups, (long long)Counts.Splits, (long long)Counts.InHouse,
            (long long)Counts.InvoiceLines, (long long)Counts.Payments, (long long)Counts.Invoices,
            (long long)Counts.DailyRows, (long long)Counts.LogRows, Seconds);
        return 0;
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "tenyear_hotel: %s\n", Error.what());
        return 1;
    }
}
