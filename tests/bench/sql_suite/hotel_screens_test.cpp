// The hotel screens' translation of the program's statements for SQLite: each statement comes
// out as SQLite must read it to answer as our engine does.

#include "bench/sql_suite/hotel_screens.h"

#include <gtest/gtest.h>

namespace {

// Tables of a small hotel, their columns in lower case as the replay notes them.
const THotelSchema SHotelScreensSchema = {
    {"roominvoice", {"id", "reservationid", "paymenttype", "payment", "date"}},
    {"settings_paymenttypes", {"id", "paymenttype", "commision"}},
    {"guestreservations", {"id", "guestcode", "arrivaldate", "departuredate"}},
    {"guestdetails", {"id", "guestcode", "lastname", "country"}},
};

struct THotelTranslationCase {
    const char* SQL;
    const char* SQLite;
};

TEST(HotelScreensTranslation, StatementsReadOnSQLiteAsOurEngineReadsThem) {
    const THotelTranslationCase Cases[] = {
        // EXTRACT: the part read by strftime, a whole number.
        {"SELECT EXTRACT(Month from MyDate) as M, EXTRACT(YEAR FROM (MyDate)) as Y FROM T",
         "SELECT CAST(strftime('%m', MyDate) AS INTEGER) as M, CAST(strftime('%Y', (MyDate)) AS "
         "INTEGER) as Y FROM T"},
        {"select extract(day from D), extract(hour from D), extract(minute from D), "
         "extract(second from D) from T",
         "select CAST(strftime('%d', D) AS INTEGER), CAST(strftime('%H', D) AS INTEGER), "
         "CAST(strftime('%M', D) AS INTEGER), CAST(strftime('%S', D) AS INTEGER) from T"},
        // With TOP too, the two changes kept apart.
        {"SELECT TOP 3 EXTRACT(year from DepartureDate) FROM GuestReservations",
         "SELECT  CAST(strftime('%Y', DepartureDate) AS INTEGER) FROM GuestReservations LIMIT 3"},
        // A column two joined tables have: the first table's, in the select list and GROUP BY;
        // one only a table has, and named ones, as they stand.
        {"SELECT PaymentType, Count(*) as Payments, Commision FROM RoomInvoice INNER JOIN "
         "Settings_PaymentTypes ON RoomInvoice.PaymentType=Settings_PaymentTypes.PaymentType "
         "Group by PaymentType, Commision",
         "SELECT RoomInvoice.PaymentType, Count(*) as Payments, Commision FROM RoomInvoice INNER "
         "JOIN Settings_PaymentTypes ON RoomInvoice.PaymentType=Settings_PaymentTypes.PaymentType "
         "Group by RoomInvoice.PaymentType, Commision"},
        {"SELECT ID FROM Settings_PaymentTypes INNER JOIN RoomInvoice ON "
         "RoomInvoice.PaymentType=Settings_PaymentTypes.PaymentType",
         "SELECT Settings_PaymentTypes.ID FROM Settings_PaymentTypes INNER JOIN RoomInvoice ON "
         "RoomInvoice.PaymentType=Settings_PaymentTypes.PaymentType"},
        // Aliases, with and without AS, and tables listed with commas.
        {"select ID, LastName from GuestReservations r join GuestDetails as g on r.GuestCode = "
         "g.GuestCode where GuestCode <> 'X'",
         "select r.ID, LastName from GuestReservations r join GuestDetails as g on r.GuestCode = "
         "g.GuestCode where r.GuestCode <> 'X'"},
        {"SELECT ID FROM RoomInvoice i, Settings_PaymentTypes p WHERE i.PaymentType = "
         "p.PaymentType",
         "SELECT i.ID FROM RoomInvoice i, Settings_PaymentTypes p WHERE i.PaymentType = "
         "p.PaymentType"},
        // One table, or a name after AS, or a function of the same name: nothing to qualify.
        {"SELECT ID, PaymentType FROM RoomInvoice WHERE ID = :ID",
         "SELECT ID, PaymentType FROM RoomInvoice WHERE ID = :ID"},
        {"SELECT Sum(Payment) as ID FROM RoomInvoice, Settings_PaymentTypes",
         "SELECT Sum(Payment) as ID FROM RoomInvoice, Settings_PaymentTypes"},
    };
    for (const THotelTranslationCase& Case : Cases) {
        std::string Reason;
        EXPECT_EQ(TranslateForSQLite(Case.SQL, Reason, &SHotelScreensSchema), Case.SQLite)
            << Case.SQL << " (" << Reason << ")";
    }
}

TEST(HotelScreensTranslation, WhatCannotBeReadTheSameIsNotTranslated) {
    const char* const Refused[] = {
        "SELECT EXTRACT(WEEK FROM D) FROM T",
        "SELECT EXTRACT(YEAR D) FROM T",
        "SELECT EXTRACT(YEAR FROM D FROM T",
        "SELECT SUBSTRING(Name FROM 1 FOR 2) FROM T",
    };
    for (const char* SQL : Refused) {
        std::string Reason;
        EXPECT_EQ(TranslateForSQLite(SQL, Reason, &SHotelScreensSchema), "") << SQL;
        EXPECT_FALSE(Reason.empty()) << SQL;
    }
}

}  // namespace
