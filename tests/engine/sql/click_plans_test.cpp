// The statements a click on the booking sheet and the reservation dialog run, prepared once and
// run with text parameters, give on a table with indexes the rows the same statement gives on
// the same rows without them: an AND of ORs whose sides indexes serve (the union of their
// ranges), a count and sums over an index range, and a few filtered rows sorted by columns no
// index holds. Each statement runs through a table of values: no match, many matches, null and
// empty texts, and both sides of an OR holding the same row.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "sql_test_support.h"

namespace {

// STAYIDX (an index on each column the statements compare) and STAYPLAIN (only the key) hold
// the same rows: many stays arrive or leave on one day and lie in one room, some stays both
// arrive and leave on the day asked for or both lie in the room and were moved to it, texts are
// sometimes null or empty.
class ClickPlans : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        for (const char* Table : {"STAYIDX", "STAYPLAIN"}) {
            Run(std::string("create table ") + Table +
                " (ID integer, ARRIVAL varchar(10), DEPARTURE varchar(10), ROOM varchar(4), "
                "MOVEDTO integer, CANCELLED varchar(5), TOTAL double, DESCR varchar(20), "
                "primary key (ID))");
            Run("start transaction");
            for (int ID = 1; ID <= 600; ++ID) {
                const std::string Arrival = ID % 17 == 0 ? "NULL"
                                            : ID % 19 == 0
                                                ? "''"
                                                : "'2024-03-" + std::to_string(10 + ID % 6) + "'";
                const std::string Departure =
                    ID % 23 == 0 ? "NULL" : "'2024-03-" + std::to_string(10 + ID * 5 % 7) + "'";
                const std::string Room = ID % 29 == 0   ? "NULL"
                                         : ID % 31 == 0 ? "''"
                                                        : "'" + std::to_string(ID % 8) + "'";
                const std::string Moved = ID % 3 == 0 ? "NULL" : std::to_string(ID * 7 % 8);
                Run(std::string("insert into ") + Table + " values (" + std::to_string(ID) + ", " +
                    Arrival + ", " + Departure + ", " + Room + ", " + Moved + ", '" +
                    (ID % 5 == 0 ? "True" : "False") + "', " + std::to_string(ID % 13) + ".5, '" +
                    (ID % 4 == 0 ? "Room" : "Bar") + "')");
            }
            Run("commit");
        }
        for (const char* Column : {"ARRIVAL", "DEPARTURE", "ROOM", "MOVEDTO"})
            Run(std::string("create index STAYIDX_") + Column + " on STAYIDX (" + Column + ")");
    }

    std::unique_ptr<TSKNQuery> Prepared(const std::string& Text) {
        return PreparedQuery("Hotel", Text);
    }

    // A parameter's value: a text, or null.
    using TValue = std::optional<std::string>;
    static void Bind(TSKNQuery& Query, const std::vector<TValue>& Values) {
        for (size_t i = 0; i < Values.size(); ++i) {
            TParam* Param = Query.ParamByName("p" + std::to_string(i + 1));
            if (Values[i])
                Param->SetAsString(*Values[i]);
            else
                Param->Clear();
        }
    }
    static Rows Open(TSKNQuery& Query) {
        Query.Open();
        Rows Shown = ShownRows(Query, "null");
        Query.Close();
        return Shown;
    }

    // Runs Text (its table named TABLE) prepared once for each table, with each case's values
    // in turn; the rows must agree. Answers the row counts of the cases.
    std::vector<size_t> ExpectSameOnBoth(const std::string& Text,
                                         const std::vector<std::vector<TValue>>& Cases) {
        auto On = [&](const std::string& Table) {
            std::string Statement = Text;
            Statement.replace(Statement.find("TABLE"), 5, Table);
            return Prepared(Statement);
        };
        auto Indexed = On("STAYIDX");
        auto Plain = On("STAYPLAIN");
        std::vector<size_t> Counts;
        for (const auto& Values : Cases) {
            Bind(*Plain, Values);
            Bind(*Indexed, Values);
            const Rows Expected = Open(*Plain);
            EXPECT_EQ(Open(*Indexed), Expected) << Text << " / case " << Counts.size();
            Counts.push_back(Expected.size());
        }
        return Counts;
    }
};

// The sheet's right click: an AND of two ORs, each side of each served by an index.
TEST_F(ClickPlans, AnAndOfOrsOnIndexedColumnsGivesTheSameRowsWithAndWithoutIndexes) {
    const std::vector<std::vector<TValue>> Cases = {
        {"2024-03-11", "2024-03-12", "3", "3"},  // many match
        {"2024-04-01", "2024-04-02", "3", "3"},  // no day matches
        {"2024-03-11", "2024-03-12", "9", "9"},  // no room matches
        {"2024-03-11", "2024-03-11", "1", "1"},  // both sides of each OR hold the same rows
        {std::nullopt, "2024-03-12", std::nullopt, "2"},  // a null side matches nothing
        {"", "", "", "0"},                                // empty texts match empty ones
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"2024-03-13", "2024-03-13", "5", "notanumber"},
    };
    for (const char* Columns : {"*", "ID, ROOM"}) {
        const auto Counts = ExpectSameOnBoth(
            std::string("select ") + Columns +
                " from TABLE where CANCELLED = 'False' and (ARRIVAL = :p1 or DEPARTURE = :p2) and "
                "(ROOM = :p3 or MOVEDTO = :p4) order by ID",
            Cases);
        ASSERT_EQ(Counts.size(), Cases.size());
        EXPECT_GT(Counts[0], 10u);
        EXPECT_EQ(Counts[1], 0u);
        EXPECT_EQ(Counts[2], 0u);
        EXPECT_GT(Counts[5], 0u);
    }
}

// The badges' count and the dialog's sums over the rows of one day or one room, and a few rows
// sorted by columns no index holds.
TEST_F(ClickPlans, CountsSumsAndSortsOfAFewFilteredRowsAgreeWithAndWithoutIndexes) {
    const std::vector<std::vector<TValue>> Days = {
        {"2024-03-11"}, {"2024-04-01"}, {""}, {std::nullopt}, {"2024-03-1"}};
    for (const char* Text : {
             "select count(*) from TABLE where ARRIVAL = :p1 and CANCELLED = 'False'",
             "select sum(TOTAL), count(TOTAL), min(ID) from TABLE where DEPARTURE = :p1",
             "select * from TABLE where ARRIVAL = :p1 order by DESCR desc, TOTAL desc, ID",
             "select ID, ARRIVAL from TABLE where ARRIVAL = :p1 or DEPARTURE = :p1 "
             "order by CANCELLED, ID desc",
         }) {
        const auto Counts = ExpectSameOnBoth(Text, Days);
        ASSERT_EQ(Counts.size(), Days.size());
        EXPECT_GT(Counts[0], 0u) << Text;
    }
    const std::vector<std::vector<TValue>> Rooms = {{"3"}, {"9"}, {""}, {std::nullopt}};
    const auto Counts = ExpectSameOnBoth(
        "select ID, TOTAL from TABLE where ROOM = :p1 order by DESCR, TOTAL desc, ID", Rooms);
    EXPECT_GT(Counts[0], 10u);
    EXPECT_EQ(Counts[1], 0u);
    EXPECT_GT(Counts[2], 0u);
}

}  // namespace
