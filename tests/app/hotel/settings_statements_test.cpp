// The settings' statements: the rooms' order, the users' names and passwords, and the tax
// template copied whole or not at all.

#include "app/hotel/settings_statements.h"

#include "tests/app/shell/hotel_test_support.h"

namespace {

class TSettingsStatementsTest : public TDemoDatabaseTest {
protected:
    // The rooms by ID: their number and sort number (0: none).
    void StoreRooms(std::initializer_list<std::pair<const char*, int32_t>> Rooms) {
        // Emptying the table first means the rooms passed in are the only rows, so the IDs 1, 2, 3
        // and so on given in list order are the ones the test later uses ("2", "3") to pick a
        // room.
        ExecuteSQL(Query, "DELETE FROM Settings_Rooms");
        int32_t ID = 0;
        // Each room gets the next ID from 1 in list order, and a sort number of 0 is written as
        // NULL; that NULL is the "unnumbered" room HasUnnumberedRooms reports.
        for (const auto& [RoomNo, SortNo] : Rooms)
            ExecuteSQL(Query,
                       "INSERT INTO Settings_Rooms (ID, RoomNo, SortNo) VALUES (:id, :room, :sort)",
                       {{"id", ++ID},
                        {"room", RoomNo},
                        {"sort", SortNo ? TSQLValue(SortNo) : TSQLValue::Null()}});
    }
    // Each row comes back as "RoomNo,SortNo" in sort-number order, so a whole expected list checks
    // both the order and the numbers.
    TShownRows RoomOrder() {
        return Select("SELECT RoomNo, SortNo FROM Settings_Rooms ORDER BY SortNo");
    }
    // A second query is made live in SetUp and passed to the sorting functions; Query is used for
    // the plain statements.
    TSKNQuery Sort{nullptr};
    void SetUp() override {
        TDemoDatabaseTest::SetUp();
        Sort.SetDatabaseName("Hotel");
        Sort.SetRequestLive(true);
    }
    void TearDown() override {
        // Sort is closed before the base fixture tears the database down.
        Sort.Close();
        TDemoDatabaseTest::TearDown();
    }
};

TEST_F(TSettingsStatementsTest, TheRoomsAreNumberedInTheirOrderWithoutGaps) {
    // Room 101 has no sort number (0 is stored as NULL), so the rooms start out unnumbered.
    StoreRooms({{"203", 7}, {"101", 0}, {"102", 3}, {"301", 12}});
    EXPECT_TRUE(HasUnnumberedRooms(Query));
    // Sorting by RoomNo ignores the old numbers 7, NULL, 3 and 12 and gives 1 to 4 in room-number
    // order: 101, 102, 203, 301.
    SortRoomsBy(Database, Sort, "RoomNo");
    EXPECT_FALSE(HasUnnumberedRooms(Query));
    EXPECT_EQ(RoomOrder(), (TShownRows{"101,1", "102,2", "203,3", "301,4"}));
    // The sort must not leave a transaction open behind it.
    EXPECT_FALSE(Database.InTransaction());

    // Two rooms exchange their places; the numbers close up after a gap.
    StoreRooms({{"101", 2}, {"102", 5}, {"203", 9}});
    // ID 2 is room 102 and ID 3 is room 203, so the two swap places: 102 goes to 9 and 203 goes to
    // 5; renumbering then turns 101 (2), 203 (5), 102 (9) into 1, 2, 3.
    SetRoomSortNumber(Query, "2", 9);
    SetRoomSortNumber(Query, "3", 5);
    RenumberRoomsInOrder(Database, Sort);
    EXPECT_EQ(RoomOrder(), (TShownRows{"101,1", "203,2", "102,3"}));
}

TEST_F(TSettingsStatementsTest, AUserNameIsTakenByAnotherUserOnly) {
    ExecuteSQL(Query, "DELETE FROM Settings_Users");
    // One user of each kind: anna has a password, bob has NULL and chris has an empty text.
    ExecuteSQL(Query,
               "INSERT INTO Settings_Users (ID, UserName, [Password]) VALUES (1, 'anna', "
               "'x'), (2, 'bob', NULL), (3, 'chris', '')");
    struct TCase {
        const char* Name;
        // The ID of the user being edited, or nullopt for a new user.
        std::optional<int32_t> Editing;
        bool Taken;
    };
    // A name is taken only by another user: anna is taken for a new user and when editing user 2,
    // but not when editing anna herself (ID 1), and dora is never taken.
    const TCase Cases[] = {{"anna", std::nullopt, true},
                           {"anna", 1, false},
                           {"anna", 2, true},
                           {"dora", std::nullopt, false},
                           {"dora", 2, false}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Name) + " " + std::to_string(Case.Editing.value_or(0)));
        EXPECT_EQ(UserNameTaken(Query, QString::fromLatin1(Case.Name), Case.Editing), Case.Taken);
    }
    // Both a NULL and an empty password count as none, and the names come back in name order.
    EXPECT_EQ(UsersWithoutPassword(Query), (QStringList{"bob", "chris"}));
    EXPECT_FALSE(Query.Active());
}

TEST_F(TSettingsStatementsTest, ATaxTemplateReplacesTheProfileWholeOrNotAtAll) {
    ExecuteSQL(Query, "DELETE FROM EU_TaxProfile");
    ExecuteSQL(Query,
               "INSERT INTO EU_TaxProfile (Country, BasicACode, BasicARate) VALUES "
               "('Greece', 'A', '13'), ('Cyprus', 'A', '9')");
    // The countries come back in name order, Cyprus first, although Greece was inserted first.
    EXPECT_EQ(TaxTemplateCountries(Query), (QStringList{"Cyprus", "Greece"}));
    const QString Country = QStringLiteral("Greece");
    const auto Profile = [&] {
        return Select("SELECT Country, BasicACode, BasicARate FROM Settings_TaxProfile");
    };
    TSKNQuery Purge{nullptr};
    Purge.SetDatabaseName("Hotel");
    // With true the country is copied as well; with false the next copy leaves Country empty, and
    // each copy replaces the single row: "Greece,A,13", then ",A,9".
    CopyTaxTemplate(Database, Purge, Query, Country, true);
    EXPECT_EQ(Profile(), TShownRows{"Greece,A,13"});
    CopyTaxTemplate(Database, Purge, Query, QStringLiteral("Cyprus"), false);
    EXPECT_EQ(Profile(), TShownRows{",A,9"});
    // A copy that fails (a column the profile lacks) keeps the profile there.
    ExecuteSQL(Query, "UPDATE Settings_TaxProfile SET BasicARate = '99'");
    // Dropping Country makes the next copy that keeps the country fail, after the rate was set to
    // 99 to tell the old row from a copied one.
    ExecuteSQL(Query, "ALTER TABLE Settings_TaxProfile DROP COLUMN Country");
    const auto Rates = [&] {
        return Select("SELECT BasicACode, BasicARate FROM Settings_TaxProfile");
    };
    EXPECT_EQ(Rates(), TShownRows{"A,99"});
    // The failing copy throws, leaves no transaction open, and the row with 99 is still there
    // afterwards, so the purge did not stay.
    EXPECT_ANY_THROW(CopyTaxTemplate(Database, Purge, Query, Country, true));
    EXPECT_FALSE(Database.InTransaction());
    EXPECT_EQ(Rates(), TShownRows{"A,99"});
}

TEST_F(TSettingsStatementsTest, SecurityOffIsStored) {
    ExecuteSQL(Query, "UPDATE Settings_General SET [Screen.UseSecurity] = 'True'");
    // The flag goes from 'True' to the stored text 'False'.
    StoreSecurityOff(Query);
    EXPECT_EQ(Select("SELECT [Screen.UseSecurity] FROM Settings_General"), TShownRows{"False"});
}

}  // namespace
