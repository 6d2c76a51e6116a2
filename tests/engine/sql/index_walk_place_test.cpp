// A walk through an index keeps its place: a filtered table read in its index's order steps on
// from where the cursor's last read left it, a join's return to the start of a run of equal
// keys finds the position it read a step earlier, and a step from a record read at the table's
// present state does not read that record again first. Every statement shows the same rows as
// with each position found by searching the index and each record stepped from read again:
// merges of a filtered table with an index unique over the key and with one of repeated keys,
// the invoice-transfer search (upper-cased LIKE over columns of both sides, Greek text), a
// filtered table read in an index's order, over null keys, repeated keys, keys without a
// partner and empty results, in statements kept across rows changed here and by another
// connection, and inside a transaction and after its rollback.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree/scan_conditions.h"
#include "sql_test_support.h"

namespace {

// Upper-cased LIKE over columns of both sides, as the invoice-transfer search has it.
std::string TransferSearchText(const std::string& Typed) {
    const std::string Like = " like upper('%" + Typed + "%'))";
    return "select RES.ID, RES.CODE, RES.ROOM, PEOPLE.SURNAME, PEOPLE.CITY from RES inner join "
           "PEOPLE on PEOPLE.CODE = RES.CODE where ((upper(RES.CODE)" +
           Like + " or (upper(PEOPLE.SURNAME)" + Like + " or (upper(PEOPLE.CITY)" + Like +
           " or (upper(RES.ROOM)" + Like + ") and (RES.CANCELLED = 'False') order by RES.ID";
}

const std::vector<std::string> WalkTexts = {
    TransferSearchText("a"),
    TransferSearchText("ΠΑΠ"),
    TransferSearchText("παπα"),
    TransferSearchText("nobody here"),
    // A merge over the unique index without a filter of its own, and a left one.
    "select RES.ID, PEOPLE.ID, SURNAME from RES join PEOPLE on PEOPLE.CODE = RES.CODE order by "
    "RES.ID",
    "select RES.ID, PEOPLE.ID, SURNAME from RES left join PEOPLE on PEOPLE.CODE = RES.CODE where "
    "RES.CANCELLED = 'False' order by RES.ID",
    // Repeated keys on both sides: the inner side goes back to the run's start per outer row.
    "select A.ID, B.ID from RES A join RES B on B.CODE = A.CODE where A.CANCELLED = 'False' "
    "order by A.ID, B.ID",
    // A filtered table read in its index's order.
    "select ID, CODE from RES where CANCELLED = 'False' order by CODE",
    "select ID, CODE, SURNAME from PEOPLE where CITY <> 'Πάτρα' order by CODE",
};

class IndexWalkPlaceTest : public TShortcutCompareTest {
protected:
    IndexWalkPlaceTest() : TShortcutCompareTest(SKNIndexWalkKeepsPlace, WalkTexts) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table PEOPLE (ID integer, CODE varchar(10), SURNAME varchar(30), CITY "
            "varchar(20), primary key (ID))");
        Run("create unique index PEOPLE_CODE on PEOPLE (CODE)");
        Run("create table RES (ID integer, CODE varchar(10), ROOM varchar(10), CANCELLED "
            "varchar(5), primary key (ID))");
        Run("create index RES_CODE on RES (CODE)");
        // Enough guests and stays for several leaves in each index; Greek names and cities
        // beside Latin ones, a guest without a code, codes no stay names.
        const char* const Lasts[] = {"Papadakis", "Παπαδάκης", "Kowalski",
                                     "ΠΑΠΑΣ",     "Novak",     "Σμιθ"};
        const char* const Cities[] = {"Athens", "Πάτρα", "Krakow", "Αθήνα", "Oslo"};
        for (int Block = 0; Block < 6; ++Block) {
            std::string Values;
            for (int n = 0; n < 50; ++n) {
                const int ID = Block * 50 + n + 1;
                Values += std::string(n ? ", (" : "(") + std::to_string(ID) + ", " +
                          (ID == 97 ? "null" : "'G" + std::to_string(1000 + ID) + "'") + ", '" +
                          Lasts[ID % 6] + "', '" + Cities[ID % 5] + "')";
            }
            Run("insert into PEOPLE values " + Values);
        }
        // Stays of one guest in runs, stays of unknown guests, stays without a guest, some
        // cancelled.
        for (int Block = 0; Block < 8; ++Block) {
            std::string Values;
            for (int n = 0; n < 50; ++n) {
                const int ID = Block * 50 + n + 1;
                const int Guest = (ID * 7) % 330 + 1;
                const std::string Code =
                    ID % 53 == 0 ? "null" : "'G" + std::to_string(1000 + Guest) + "'";
                Values += std::string(n ? ", (" : "(") + std::to_string(ID) + ", " + Code + ", '" +
                          std::to_string(100 + ID % 40) + "', '" +
                          (ID % 9 == 0 ? "True" : "False") + "')";
            }
            Run("insert into RES values " + Values);
        }
    }
};

TEST_P(IndexWalkPlaceTest, StatementsShowTheRowsOfPositionsSearchedFor) {
    CompareAll("first");
    // What the walk shows, spelled out for the search that finds nothing and for one guest.
    EXPECT_EQ(Quick(WalkTexts[3]), Rows{});
    EXPECT_EQ(Quick("select RES.ID, SURNAME from RES join PEOPLE on PEOPLE.CODE = RES.CODE where "
                    "PEOPLE.ID = 8 order by RES.ID"),
              (Rows{"1,Kowalski", "331,Kowalski"}));
    Run("delete from RES where CANCELLED = 'True'");
    CompareAll("no cancelled stays");
    Run("delete from PEOPLE where CITY = 'Αθήνα'");
    CompareAll("guests gone");
    Run("delete from RES");
    CompareAll("no stays");
}

TEST_P(IndexWalkPlaceTest, KeptStatementsWalkChangedRowsAsSearchesDo) {
    std::vector<std::unique_ptr<TSKNQuery>> Kept = KeepAll();
    auto Compare = [&](const std::string& Step) { CompareKept(Kept, Step); };
    Compare("first");
    Run("update PEOPLE set CODE = 'G0000' where ID = 10");
    Run("insert into PEOPLE values (900, 'G1320', 'Παπάς', 'Oslo')");
    Run("update RES set CANCELLED = 'True' where ID < 40");
    Compare("rows changed here");
    for (const char* Change : {"delete from PEOPLE where ID between 20 and 60",
                               "update RES set CODE = 'G1100' where "
                               "ID between 100 and 140",
                               "insert into RES values (1000, 'G1009', '999', 'False')",
                               "update PEOPLE set SURNAME = 'ΚΟΒΑΛ' where ID > 250"})
        ChangeElsewhere(Change);
    Compare("rows changed by another connection");
    Database.StartTransaction();
    Run("delete from RES where ID between 200 and 260");
    Run("update PEOPLE set SURNAME = null where ID between 100 and 110");
    Compare("in the transaction");
    Database.Rollback();
    Compare("rolled back");
}

INSTANTIATE_TEST_SUITE_P(Users, IndexWalkPlaceTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

}  // namespace
