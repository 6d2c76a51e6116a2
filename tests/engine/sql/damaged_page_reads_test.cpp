// Queries over a database file with one page zeroed: every way a statement reads the table
// (a key lookup, an IN list and a range through the index, a range without it, an order, a
// count, a join, a BLOB column) fails with the error a key lookup gives; none ends in success
// with the rows the damaged page held left out.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/core/result_codes.h"
#include "engine/storage/file/file_layout.h"
#include "sql_test_support.h"

namespace {

constexpr int RowCount = 300;

// The text a row's name and BLOB begin with: unique in the file, so the page that holds it can
// be found.
std::string NameOf(int ID) { return "row " + std::to_string(ID) + "|"; }
std::string PictureOf(int ID) { return "pic " + std::to_string(ID) + "|" + std::string(600, 'p'); }

class DamagedPageReads : public ::testing::Test {
protected:
    void SetUp() override {
        Database.SetDatabaseName("Hotel");
        Database.SetDatabaseFileName(Dir.File("hotel.skn"));
        Database.CreateDatabase();
        Database.Open();
        TSQLRunner SQL("Hotel");
        SQL.Exec("create table t (id integer, n integer, name varchar(40), pic blob)");
        SQL.Exec("create index ix_t_id on t (id)");
        SQL.Exec("create table j (id integer, tid integer)");
        for (int ID = 1; ID <= RowCount; ++ID) {
            SQL.Exec("insert into t values (" + std::to_string(ID) + ", " + std::to_string(ID) +
                     ", '" + NameOf(ID) + "', '" + PictureOf(ID) + "')");
            if (ID % 10 == 0)
                SQL.Exec("insert into j values (" + std::to_string(ID) + ", " + std::to_string(ID) +
                         ")");
        }
        Database.Close();
    }

    // Zeroes the page of the file that holds Text, of the given kind; false when none does.
    bool ZeroPageHolding(const std::string& Text, uint16_t Kind) {
        std::string Bytes = ReadWholeFile(Dir.File("hotel.skn"));
        const TSKNDBHeader Header = DecodeDBHeader(reinterpret_cast<const uint8_t*>(Bytes.data()));
        const size_t PageSize = Header.PageSize;
        for (size_t At = Bytes.find(Text); At != std::string::npos; At = Bytes.find(Text, At + 1)) {
            if (At < SKNFirstPageOffset) continue;
            const size_t Start =
                SKNFirstPageOffset + (At - SKNFirstPageOffset) / PageSize * PageSize;
            const auto Type = static_cast<uint16_t>(static_cast<uint8_t>(Bytes[Start + 8]) |
                                                    static_cast<uint8_t>(Bytes[Start + 9]) << 8);
            if (Type != Kind) continue;
            Bytes.replace(Start, PageSize, PageSize, '\0');
            WriteWholeFile(Dir.File("hotel.skn"), Bytes);
            return true;
        }
        return false;
    }

    // Runs Text to the last row of its result: the code it failed with (0: none); Shown gets
    // the rows it showed.
    int32_t RunToTheEnd(const std::string& Text, Rows& Shown) {
        Shown.clear();
        auto Query = std::make_unique<TSKNQuery>(nullptr);
        Query->SetDatabaseName("Hotel");
        TStringList Lines;
        Lines.SetText(Text);
        Query->SetSQL(Lines);
        return CodeOf([&] {
            Query->Open();
            for (Query->First(); !Query->Eof(); Query->Next()) Shown.push_back(ShownRow(*Query));
        });
    }

    // The first text, a key lookup, fails with Code; every other one fails with the same code.
    // A text given with Whole may instead show Whole, the result of the file before the damage
    // (a count an index answers without reading a record).
    struct TCase {
        std::string Text;
        Rows Whole = {};
    };
    void ExpectEveryQueryFails(int32_t Code, const std::vector<TCase>& Cases) {
        Database.Open();
        for (const TCase& Case : Cases) {
            Rows Shown;
            const int32_t Got = RunToTheEnd(Case.Text, Shown);
            if (Got == 0 && !Case.Whole.empty())
                EXPECT_EQ(Shown, Case.Whole) << Case.Text;
            else
                EXPECT_EQ(Got, Code) << Case.Text << " showed " << Shown.size() << " rows";
        }
        Database.Close();
    }

    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    TSKNDatabase Database{nullptr};
};

TEST_F(DamagedPageReads, EveryReadOfAZeroedRecordPageFails) {
    ASSERT_TRUE(ZeroPageHolding(NameOf(150), ptTableRecord));
    ExpectEveryQueryFails(ecDataSetRecordNotRetrieved,
                          {{"select id, name from t where id = 150"},
                           {"select id from t where id in (150, 299)"},
                           {"select id from t where id in (1, 150)"},
                           {"select id from t where id between 95 and 160"},
                           {"select id from t where id >= 100"},
                           {"select id from t where id < 200 order by id desc"},
                           {"select id from t where n between 95 and 160"},
                           {"select id from t where n > 100"},
                           {"select id, name from t"},
                           {"select id from t order by name"},
                           {"select count(*) from t where n > 0"},
                           {"select count(*) from t where id > 100", {"200"}},
                           {"select count(name) from t"},
                           {"select j.id, t.name from j join t on t.id = j.tid"},
                           {"select j.id, t.name from j, t where t.id = j.tid and j.id > 100"},
                           {"select id, pic from t"},
                           {"select pic from t where id between 140 and 160"},
                           {"select id from j where tid in (select id from t)"},
                           {"select id from j where tid in (select n from t where n > 100)"},
                           {"select id from j where exists (select id from t where t.n = j.tid)"},
                           {"select distinct n from t"},
                           {"select max(name) from t where id between 100 and 200"},
                           {"select name, count(*) from t group by name"},
                           {"select id from t where name like 'row 15%'"},
                           {"select id from t where id > 100 union select id from j"},
                           {"update t set n = n + 1 where id between 95 and 160"},
                           {"update t set n = n + 1 where n > 100"},
                           {"delete from t where id in (150, 299)"},
                           {"delete from t where n > 100"}});
}

TEST_F(DamagedPageReads, EveryReadOfAZeroedBlobPageFails) {
    ASSERT_TRUE(ZeroPageHolding(PictureOf(150), ptTableBlob));
    // The key lookup's code is that of the BLOB's read.
    Database.Open();
    Rows Shown;
    const int32_t Code = RunToTheEnd("select id, pic from t where id = 150", Shown);
    Database.Close();
    ASSERT_NE(Code, 0);
    ExpectEveryQueryFails(Code, {{"select id, pic from t where id in (150, 299)"},
                                 {"select id, pic from t where id between 95 and 160"},
                                 {"select id, pic from t where n between 95 and 160"},
                                 {"select id, pic from t"},
                                 {"select j.id, t.pic from j join t on t.id = j.tid"}});
}

}  // namespace
