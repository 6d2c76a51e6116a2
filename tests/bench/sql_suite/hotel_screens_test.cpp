// The hotel screens' translation of the program's statements for SQLite: each statement comes
// out as SQLite must read it to answer as our engine does, and a replay over a small database
// gets the same rows from both engines.

#include "bench/sql_suite/hotel_screens.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/sql/query_engine_startup.h"
#include "platform/db/fields.h"
#include "temp_dir.h"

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

// A program database of one table: guests numbered automatically, with Greek names, the last
// numbered deleted.
std::string MakeReplayHotel(TTempDir& Dir) {
    const std::string FileName = Dir.File("hotel.skn");
    TSKNDatabase File(nullptr);
    File.SetDatabaseName("REPLAYMAKER");
    File.SetDatabaseFileName(FileName);
    File.CreateDatabase();
    File.Open();
    {
        TSKNTable Guests(nullptr);
        Guests.SetDatabaseName("REPLAYMAKER");
        Guests.SetTableName("Guests");
        Guests.FieldDefs().Add("ID", TFieldType::ftAutoInc, 0, false);
        Guests.FieldDefs().Add("Name", TFieldType::ftWideString, 40);
        Guests.CreateTable();
        Guests.Open();
        for (const char* Name : {"Αλέξης", "ΖΩΗ", "Zoe", "Νίκος"}) {
            Guests.Append();
            Guests.FieldByName("Name")->SetAsString(Name);
            Guests.Post();
        }
        Guests.Last();
        Guests.Delete();
    }
    File.Close();
    return FileName;
}

TEST(HotelScreensReplay, SQLiteAnswersTheTraceAsOurEngineDoes) {
    const TSKNQueryEngineScope Engine;
    TTempDir Dir;
    THotelReplayOptions Options;
    Options.Database = MakeReplayHotel(Dir);
    Options.Trace = Dir.File("trace.tsv");
    Options.Folder = Dir.File("work");
    Options.Runs = 1;
    Options.Print = false;
    // Upper-casing folds Greek on both sides; a guest added after the last one was deleted
    // gets a number neither engine gave before.
    std::ofstream(Options.Trace)
        << "# trace\n"
        << "1\topen\t0\t1\tselect * from Guests where upper(Name) like upper(:Text)\t"
           "Text:WideString:%ω%\n"
        << "1\topen\t0\t1\tselect Name from Guests where lower(Name) = :Name\t"
           "Name:WideString:αλέξης\n"
        << "1\texec\t0\t1\tinsert into Guests (Name) values (:Name)\tName:WideString:Ελένη\n"
        << "1\topen\t0\t4\tselect * from Guests\n";
    const THotelReplayResult Result = ReplayHotelTrace(Options);
    EXPECT_EQ(Result.Statements, 4);
    EXPECT_EQ(Result.Failed, 0);
    EXPECT_EQ(Result.Differing, 0);
    EXPECT_TRUE(Result.Skipped.empty());
    EXPECT_EQ(Result.Checksum[0], Result.Checksum[1]);
}

}  // namespace
