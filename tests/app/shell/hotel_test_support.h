// What the hotel program's tests share: the engine brought up with the program's formats, a
// calendar clock fixed on a known day, a folder of the test's own, the demo database made there
// and opened, and the rows a query shows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/hotel/data_module_sql.h"
#include "app/hotel/demo_database.h"
#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/sql/query_engine_startup.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/os_env.h"
#include "temp_dir.h"

using TShownRows = std::vector<std::string>;

// Every row Data shows from its first on, its fields joined by ",", null fields as "".
inline TShownRows ShownRows(TDataSet& Data) {
    TShownRows Rows;
    for (Data.First(); !Data.Eof(); Data.Next()) {
        std::string Row;
        for (int i = 0; i < Data.FieldCount(); ++i)
            Row += (i ? "," : "") + Data.Fields()[i]->AsString();
        Rows.push_back(Row);
    }
    return Rows;
}

// The engine, the program's formats and a calendar clock that reads Today at noon.
class THotelEngineTest : public ::testing::Test {
protected:
    THotelEngineTest() {
        ApplyProgramFormats();
        Clock.SetLocalDateTime(Today + 0.5);
    }

    // 13/12/2026, a Sunday.
    const TDateTime Today = EncodeDate(2026, 12, 13);
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope ClockScope{Clock};
    TTempDir Dir;
};

// The demo database made in the test's folder and opened as "Hotel", with a query on it.
class TDemoDatabaseTest : public THotelEngineTest {
protected:
    void SetUp() override {
        CreateDemoDatabase(QString::fromStdString(Path), Today);
        Database.SetDatabaseName("Hotel");
        Database.SetDatabaseFileName(Path);
        Database.Open();
        Query.SetDatabaseName("Hotel");
    }
    void TearDown() override {
        Query.Close();
        Database.Close();
    }

    // The rows of a bound SELECT.
    TShownRows Select(const std::string& Text, const TSQLBindings& Values = {}) {
        OpenSQL(Query, Text, Values);
        TShownRows Rows = ShownRows(Query);
        Query.Close();
        return Rows;
    }

    const std::string Path = Dir.File("Quorvane.skn");
    TSKNDatabase Database{nullptr};
    TSKNQuery Query{nullptr};
};
