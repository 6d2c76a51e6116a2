// A live result counted and then walked to its end in an index's order, as a report walks the
// Customers page's guests, reads the records of its next steps ahead in their stored order: it
// shows the rows the walk shows with each step reading its own record, in either direction,
// with ties, nulls and long texts, whatever bytes the records read ahead may take; and it stays
// live: rows changed, added and deleted during the walk, through the result itself or through
// another connection, show as the plain walk shows them. A database shared with other
// processes is never read so. Records read ahead are packed straight from their pages, or
// copied out first, with the same rows; a table with a memo, whose pages keep its records
// otherwise, is always copied out.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/storage/tables/table_data.h"
#include "sql_test_support.h"

namespace {

using TBytesScope = TSettingScope<int64_t, SKNWalkRecordsAheadBytes, SKNSetWalkRecordsAheadBytes>;
using TFromPagesScope =
    TSettingScope<int64_t, SKNWalkRecordsAheadFromPages, SKNSetWalkRecordsAheadFromPages>;
using TReadBytesScope =
    TSettingScope<int64_t, SKNWalkRecordsAheadReadBytes, SKNSetWalkRecordsAheadReadBytes>;

// GUESTS holds 400 rows: SURNAME repeats (ties), differs in letter case and is null on some;
// NOTE is null, empty, short or 180 characters long; SURNAME has an index, and so have SURNAME
// and ID together (an order without ties, whatever the records' places). The table is read
// ahead whatever its size (from 0 pages on).
class WalkRecordsReadAhead : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table GUESTS (ID integer, SURNAME varchar(30), NOTE varchar(200), "
            "SCORE integer, primary key (ID))");
        Run("create index BYSURNAME on GUESTS (SURNAME)");
        Run("create index BYSURNAMEID on GUESTS (SURNAME, ID)");
        Run("create table LETTERS (ID integer, SURNAME varchar(30), BODY memo, "
            "primary key (ID))");
        Run("create index LETTERSBYSURNAME on LETTERS (SURNAME)");
        Run("start transaction");
        for (int i = 1; i <= 400; ++i) Run("insert into GUESTS values " + Values(i));
        Run("insert into LETTERS select ID, SURNAME, NOTE from GUESTS");
        Run("commit");
    }
    static std::string Values(int i) {
        static const char* const Surnames[] = {"'Papadopoulou'", "'smith'",  "'Smith'",  "NULL",
                                               "'Alexiou'",      "'Zorbas'", "'alexiou'"};
        const std::string Note = i % 9 == 0   ? "NULL"
                                 : i % 9 == 1 ? "''"
                                 : i % 3 == 0 ? "'" + std::string(180, char('a' + i % 26)) + "'"
                                              : "'note " + std::to_string(i) + "'";
        const std::string Score = i % 5 == 0 ? "NULL" : std::to_string(i * 37 % 101);
        return "(" + std::to_string(i) + ", " + Surnames[i % 7] + ", " + Note + ", " + Score + ")";
    }

    // The live result of Text, counted and then walked forward from its first row, and back
    // from its last; Between, when given, runs after the Stop-th row of the forward walk.
    Rows Walked(const std::string& Text, int Stop = -1,
                const std::function<void(TSKNQuery&)>& Between = {}) {
        auto Query = PreparedQuery("Hotel", Text, true);
        Query->Open();
        Rows Shown;
        Shown.push_back("count " + std::to_string(Query->RecordCount()));
        int Row = 0;
        for (Query->First(); !Query->Eof(); Query->Next()) {
            Shown.push_back(ShownRow(*Query, "null"));
            if (++Row == Stop && Between) Between(*Query);
        }
        for (Query->Last(); !Query->Bof(); Query->Prior())
            Shown.push_back("back " + ShownRow(*Query, "null"));
        Query->Close();
        return Shown;
    }

    // Walked with the records read ahead, packed from their pages and copied out first, and
    // without: the same rows; whether the walk read any ahead. PackedFromPages: whether its
    // records were packed straight from their pages.
    bool SameBothWays(const std::string& Text, int Stop = -1,
                      const std::function<void(TSKNQuery&)>& Between = {},
                      const std::function<void()>& Reset = {}, bool* PackedFromPages = nullptr) {
        Rows Plain;
        {
            const TSetOff<SKNSetWalkRecordsReadAhead> Off;
            const int64_t Before = SKNWalkRecordsReadAheadRuns();
            const int64_t PackedBefore = SKNWalkRecordsPackedFromPagesRuns();
            Plain = Walked(Text, Stop, Between);
            EXPECT_EQ(SKNWalkRecordsReadAheadRuns(), Before) << Text;
            EXPECT_EQ(SKNWalkRecordsPackedFromPagesRuns(), PackedBefore) << Text;
        }
        bool ReadAhead = false;
        for (const bool FromPage : {false, true}) {
            SCOPED_TRACE(FromPage ? "packed from pages" : "copied out first");
            const TSwitchScope<SKNSetWalkRecordsPackedFromPages> Held(FromPage);
            if (Reset) Reset();
            const int64_t Before = SKNWalkRecordsReadAheadRuns();
            const int64_t PackedBefore = SKNWalkRecordsPackedFromPagesRuns();
            const Rows Ahead = Walked(Text, Stop, Between);
            EXPECT_EQ(Ahead, Plain) << Text;
            const bool Packed = SKNWalkRecordsPackedFromPagesRuns() > PackedBefore;
            if (FromPage) {
                EXPECT_EQ(SKNWalkRecordsReadAheadRuns() > Before, ReadAhead) << Text;
                if (PackedFromPages) *PackedFromPages = Packed;
            } else {
                ReadAhead = SKNWalkRecordsReadAheadRuns() > Before;
                EXPECT_FALSE(Packed) << Text;
            }
        }
        return ReadAhead;
    }

    TFromPagesScope FromPages{0};
};

TEST_F(WalkRecordsReadAhead, ShowsTheRowsOfTheWalkThatReadsEachRecord) {
    struct TCase {
        const char* Text;
        // Whether the walk goes far enough through an index to read ahead.
        bool ReadsAhead;
    };
    const TCase Cases[] = {
        {"select * from GUESTS where ID <> 7 order by SURNAME", true},
        {"select * from GUESTS where ID <> 7 order by SURNAME desc", true},
        {"select * from GUESTS where NOTE is not null or SCORE > 50 order by SURNAME", true},
        {"select * from GUESTS where SURNAME >= 'Smith' and ID > 3 order by SURNAME desc", true},
        // Through the index made for the rows the filter keeps.
        {"select * from GUESTS where ID <> 7 order by SCORE", true},
        {"select * from GUESTS where ID < 40 order by SURNAME", false},
        {"select * from GUESTS where ID <> 7", false},
        // Records whose pages keep their memo otherwise: read ahead, copied out.
        {"select * from LETTERS where ID <> 7 order by SURNAME desc", true},
    };
    // The default bytes hold every record; a few kilobytes a handful, read again and again. The
    // pages are read a few at a time, or as many as one read may take.
    for (const int64_t Bytes : {SKNWalkRecordsAheadBytes(), int64_t{3000}})
        for (const int64_t ReadBytes : {SKNWalkRecordsAheadReadBytes(), int64_t{1} << 30}) {
            SCOPED_TRACE("pages of " + std::to_string(ReadBytes) + " bytes read at once");
            const TBytesScope Held(Bytes);
            const TReadBytesScope Read(ReadBytes);
            for (const TCase& Case : Cases) {
                bool PackedFromPages = false;
                EXPECT_EQ(SameBothWays(Case.Text, -1, {}, {}, &PackedFromPages), Case.ReadsAhead)
                    << Case.Text << ", " << Bytes;
                const bool Memo = std::string(Case.Text).find("LETTERS") != std::string::npos;
                EXPECT_EQ(PackedFromPages, Case.ReadsAhead && !Memo) << Case.Text << ", " << Bytes;
            }
        }
}

TEST_F(WalkRecordsReadAhead, ShowsRowsChangedDuringTheWalk) {
    // Read backwards through the index of both columns: the rows stored again by Restore come
    // in the same order.
    const std::string Text = "select * from GUESTS where ID <> 7 order by SURNAME desc, ID desc";
    const auto Restore = [this] {
        Run("delete from GUESTS");
        Run("start transaction");
        for (int i = 1; i <= 400; ++i) Run("insert into GUESTS values " + Values(i));
        Run("commit");
    };
    struct TCase {
        const char* Name;
        std::function<void(TSKNQuery&)> Change;
    };
    const TCase Cases[] = {
        {"this result's row edited",
         [](TSKNQuery& Query) {
             Query.Edit();
             Query.FieldByName("NOTE")->SetAsString("edited here");
             Query.FieldByName("SURNAME")->SetAsString("Aaron");
             Query.Post();
         }},
        {"rows changed, added and deleted by a statement",
         [this](TSKNQuery&) {
             Run("update GUESTS set NOTE = 'changed' where ID > 200");
             Run("delete from GUESTS where ID between 300 and 320");
             Run("insert into GUESTS values (1000, 'Baker', 'new', 5)");
         }},
        {"rows changed by another connection",
         [this](TSKNQuery&) {
             TOtherConnection Other(Dir.File("hotel.skn"), false);
             EXPECT_EQ(Other.SQL.ExecCode("update GUESTS set NOTE = 'elsewhere' where ID < 150"),
                       0);
             EXPECT_EQ(Other.SQL.ExecCode("delete from GUESTS where ID between 100 and 110"), 0);
         }},
    };
    for (const TCase& Case : Cases)
        for (const bool Counted : {false, true})
            // Before the walk reads ahead, after its first records read ahead, after the rest.
            for (const int Stop : {10, 100, 350}) {
                SCOPED_TRACE(std::string(Case.Name) + " after row " + std::to_string(Stop) +
                             (Counted ? ", counted again" : ""));
                const auto Change = [&](TSKNQuery& Query) {
                    Case.Change(Query);
                    // Counted again, the view is held by its bitmap anew and the walk goes on
                    // through it; else it goes on testing its records as it reads them, and
                    // reads nothing more ahead.
                    if (Counted) Query.RecordCount();
                };
                EXPECT_EQ(SameBothWays(Text, Stop, Change, Restore), Counted || Stop > 64);
                Restore();
            }
}

class WalkRecordsReadAheadShared : public WalkRecordsReadAhead {
protected:
    void SetUp() override {
        MultiUser = true;
        WalkRecordsReadAhead::SetUp();
    }
};

TEST_F(WalkRecordsReadAheadShared, ReadsNothingAheadInADatabaseOtherProcessesShare) {
    EXPECT_FALSE(SameBothWays("select * from GUESTS where ID <> 7 order by SURNAME desc"));
}

}  // namespace
