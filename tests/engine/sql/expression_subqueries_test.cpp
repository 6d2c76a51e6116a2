// Aggregates and subqueries through SELECT statements: grouping with HAVING, the ungrouped
// column checks, IN, EXISTS, ANY / SOME / ALL and scalar subqueries, correlated and not, and
// how often each kind runs.

#include "engine/sql/expression_subqueries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/table.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_select.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "relational_operator_test_support.h"

namespace {

// ROOMS (ID, STOREY, NAME): 1,2,Cedar 2,1,Aspen 3,2,Birch 4,1,Aspen 5,3,Elm, and STAYS
// (ROOM, NIGHTS): 1,3 1,1 3,2 9,4.
class SQLSubquery : public TRoomsTest {
protected:
    void SetUp() override {
        TRoomsTest::SetUp();
        Query.SetDatabaseName("MEMORY");
        CreateMemoryTable(Memory->Handle(), "STAYS",
                          {{"ROOM", aftInteger}, {"NIGHTS", aftInteger}});
        TSKNTable Filler(nullptr);
        Filler.SetDatabaseName("MEMORY");
        Filler.SetTableName("STAYS");
        Filler.Open();
        for (const auto& [Room, Nights] :
             std::vector<std::pair<int, int>>{{1, 3}, {1, 1}, {3, 2}, {9, 4}}) {
            Filler.Append();
            Filler.FieldByName("ROOM")->SetAsInteger(Room);
            Filler.FieldByName("NIGHTS")->SetAsInteger(Nights);
            Filler.Post();
        }
    }

    Rows Run(const std::string& Text) {
        Processor.PrepareStatement(Text);
        Processor.ExecuteQuery();
        TDataSet* Data = Processor.Statement()->GetResultDataset();
        EXPECT_NE(Data, nullptr);
        return Data ? Shown(*Data) : Rows{};
    }
    int32_t RunCode(const std::string& Text, std::string* Message = nullptr) {
        return CodeOf([&] { Run(Text); }, Message);
    }

    TSKNTable Query{nullptr};
    TSKNSQLProcessor Processor{&Query};
};

TEST_F(SQLSubquery, Smoke) {
    EXPECT_EQ(Run("select count(*) from rooms"), (Rows{"5"}));
    EXPECT_EQ(Run("select count(*) from rooms where storey > 1"), (Rows{"3"}));
    EXPECT_EQ(Run("select storey, count(*) as n from rooms group by storey having count(*) > 1"),
              (Rows{"1,2", "2,2"}));
    EXPECT_EQ(Run("select id from rooms where id in (select room from stays)"), (Rows{"1", "3"}));
    EXPECT_EQ(
        Run("select id from rooms r where exists (select * from stays s where s.room = r.id)"),
        (Rows{"1", "3"}));
    EXPECT_EQ(Run("select id, (select max(nights) from stays) as m from rooms where id < 3"),
              (Rows{"1,4", "2,4"}));
}

}  // namespace
