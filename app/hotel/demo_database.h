// The database the program comes with: the hotel's tables (the schema built into the program)
// and a small hotel to start from. The file appears whole or not at all: it is built under a
// temporary name beside its place and renamed there only when complete.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/os/format.h"

class TSKNDatabase;

// The page size of the hotel database: the widest record (a row of every text at its full
// width) must fit one page.
inline constexpr int32_t HotelDatabasePageSize = 8192;

// The table definitions of the hotel database, as built into the program.
std::string HotelSchemaSQL();

// Creates the hotel database at Path (its folder too, when missing): the tables, then in one
// transaction the demo hotel (room types, rooms, the daily rates and occupancy rows of Today's
// year and the next, tax profile, guarantees, payment types, housekeeping, a booking source, the
// settings and e-mail rows (invoices printed with the plain template, the letters naming the
// confirmation, quotation and invoice templates written into "Letters" beside the database,
// where the hotel's own copies are kept), the user "admin" with every right and no password,
// the "BLOCKED" guest). Raises, leaving no file at Path, when Path exists or anything fails.
// AfterSeed, when given, runs inside the seeding transaction after the rows are written (tests make
// it fail).
void CreateDemoDatabase(const QString& Path, TDateTime Today,
                        const std::function<void(TSKNDatabase&)>& AfterSeed = nullptr);
