// Tables walked in index order, plainly and through a filter, show the rows as they stand after
// a rollback: neither a place remembered nor a filter's rows found inside the rolled-back
// transaction are trusted once other changes bring the table's change count back to the value
// it had then.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/table.h"
#include "sql_test_support.h"

namespace {

class RollbackWalkTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        MultiUser = GetParam();
        TSQLFileTest::SetUp();
        Run("create table ROWS (K integer)");
        Run("create index BYK on ROWS (K)");
        for (int K : {10, 20, 30, 40}) Run("insert into ROWS values (" + std::to_string(K) + ")");
    }

    static std::unique_ptr<TSKNTable> OpenByK(const std::string& Name,
                                              const std::string& Filter = {}) {
        auto Table = std::make_unique<TSKNTable>(nullptr);
        Table->SetName(Name);
        Table->SetDatabaseName("Hotel");
        Table->SetTableName("ROWS");
        Table->SetIndexName("BYK");
        if (!Filter.empty()) {
            Table->SetFilter(Filter);
            Table->SetFiltered(true);
        }
        Table->Open();
        return Table;
    }
    static void AppendK(TSKNTable& Table, int K) {
        Table.Append();
        Table.FieldByName("K")->SetAsInteger(K);
        Table.Post();
    }
    // The keys from the table's present row to its last.
    static std::vector<int> KeysOnward(TSKNTable& Table) {
        std::vector<int> Keys;
        for (; !Table.Eof() && Keys.size() < 100; Table.Next())
            Keys.push_back(Table.FieldByName("K")->AsInteger());
        return Keys;
    }
};

TEST_P(RollbackWalkTest, WalksShowTheRowsAsTheyStandAfterARollbackAndOtherChanges) {
    auto Walker = OpenByK("Walker");
    auto Filtered = OpenByK("Filtered", "K > 12");
    auto Changer = OpenByK("Changer");

    Database.StartTransaction();
    AppendK(*Changer, 25);
    Walker->First();
    Walker->Next();
    ASSERT_EQ(Walker->FieldByName("K")->AsInteger(), 20);
    Filtered->First();
    ASSERT_EQ(KeysOnward(*Filtered), (std::vector<int>{20, 25, 30, 40}));
    Database.Rollback();
    // One change after it: the table counts as many changes as it did inside.
    AppendK(*Changer, 15);

    ASSERT_EQ(Walker->FieldByName("K")->AsInteger(), 20);
    Walker->Next();
    EXPECT_EQ(KeysOnward(*Walker), (std::vector<int>{30, 40}));
    Walker->First();
    EXPECT_EQ(KeysOnward(*Walker), (std::vector<int>{10, 15, 20, 30, 40}));
    Filtered->First();
    EXPECT_EQ(KeysOnward(*Filtered), (std::vector<int>{15, 20, 30, 40}));
}

INSTANTIATE_TEST_SUITE_P(Users, RollbackWalkTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

}  // namespace
