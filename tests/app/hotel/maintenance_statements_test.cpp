// The database's upkeep: what each purge deletes or clears and what it keeps, the settings put
// back, and the calendar tables written anew whole or not at all.

#include "app/hotel/maintenance_statements.h"

#include <stdexcept>

#include "tests/app/shell/hotel_test_support.h"

namespace {

// Tests the database upkeep statements on the demo database. It covers purging stays, clearing
// stored card details, restoring the default settings row and rebuilding calendar tables.
// StoreStays replaces every stay with a given list, dated from Today with each departure two days
// after arrival, and StayIDs reads back which IDs remain. The failure checks pass a callback that
// throws partway through. They then check that the data is as it was and no transaction is left
// open.
class TMaintenanceStatementsTest : public TDemoDatabaseTest {
protected:
    // The stays below, and nothing else: ID, guest, arrival (days after Today), cancelled,
    // checked out, invoice number.
    struct TStay {
        int32_t ID;
        const char* Guest;
        int Arrival;
        const char* Cancelled;
        const char* CheckedOut;
        const char* InvNo;
    };
    // All stays are deleted first, so each case counts and keeps exactly the listed IDs.
    void StoreStays(std::initializer_list<TStay> Stays) {
        ExecuteSQL(Query, "DELETE FROM GuestReservations");
        for (const TStay& Stay : Stays)
            ExecuteSQL(Query,
                       "INSERT INTO GuestReservations (ID, GuestCode, ArrivalDate, DepartureDate, "
                       "Cancelled, CheckedOut, InvNo) VALUES (:id, :guest, :arrival, :departure, "
                       ":cancelled, :out, :inv)",
                       {{"id", Stay.ID},
                        {"guest", Stay.Guest},
                        {"arrival", TSQLValue::Date(Today + Stay.Arrival)},
                        {"departure", TSQLValue::Date(Today + Stay.Arrival + 2)},
                        {"cancelled", Stay.Cancelled},
                        {"out", Stay.CheckedOut},
                        {"inv", Stay.InvNo}});
    }
    TShownRows StayIDs() { return Select("SELECT ID FROM GuestReservations ORDER BY ID"); }
};

TEST_F(TMaintenanceStatementsTest, APurgeDeletesItsStaysAndKeepsEveryNumberedOne) {
    using TPurge = std::function<int32_t(TSKNQuery&)>;
    // A bound whose optional is empty stays unset in the TArrivalRange. Days are counted from Day.
    const auto Range = [](std::optional<int> First, std::optional<int> Last, TDateTime Day) {
        TArrivalRange Result;
        if (First) Result.First = Day + *First;
        if (Last) Result.Last = Day + *Last;
        return Result;
    };
    struct TCase {
        const char* Name;
        TPurge Purge;
        TShownRows Kept;
    };
    // Stays 2 and 5 carry invoice numbers and survive every purge. Only PurgeCancellations removes
    // the cancelled stay 4, and numbered cancellation 5 stays. The range 1 to 3 takes only stay 3,
    // which arrives on day 3. The range 0 to 5 takes 1, 3 and 6, so both ends count.
    const TCase Cases[] = {
        {"every live stay", [](TSKNQuery& Q) { return PurgeReservations(Q); }, {"2", "4", "5"}},
        {"the arrivals from day 1 to day 3",
         [&](TSKNQuery& Q) { return PurgeReservations(Q, Range(1, 3, Today)); },
         {"1", "2", "4", "5", "6"}},
        {"the arrivals from day 0 to day 5",
         [&](TSKNQuery& Q) { return PurgeReservations(Q, Range(0, 5, Today)); },
         {"2", "4", "5"}},
        // An empty bound bounds nothing: nothing goes.
        {"an open range",
         [&](TSKNQuery& Q) { return PurgeReservations(Q, Range({}, 5, Today)); },
         {"1", "2", "3", "4", "5", "6"}},
        {"the cancellations",
         [](TSKNQuery& Q) { return PurgeCancellations(Q); },
         {"1", "2", "3", "5", "6"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        StoreStays({{1, "G1", 0, "False", "True", ""},
                    {2, "G1", 0, "False", "True", "0001"},
                    {3, "G2", 3, "False", "False", ""},
                    {4, "G2", 3, "True", "False", ""},
                    {5, "G3", 4, "True", "False", "0002"},
                    {6, "G3", 5, "False", "False", ""}});
        // Each purge returns how many stays it deleted. For every live stay that is 6 - 3 = 3.
        EXPECT_EQ(Case.Purge(Query), static_cast<int32_t>(6 - Case.Kept.size()));
        EXPECT_EQ(StayIDs(), Case.Kept);
    }
}

TEST_F(TMaintenanceStatementsTest, TheCardsOfGuestsWhoHaveLeftAreCleared) {
    ExecuteSQL(Query, "DELETE FROM GuestDetails");
    for (const char* Guest : {"G1", "G2", "G3", "G4"})
        ExecuteSQL(Query,
                   "INSERT INTO GuestDetails (GuestCode, CCardNumber, CCardExpiry) VALUES "
                   "(:code, '4111 1111 1111 1111', '12/30')",
                   {{"code", Guest}});
    // Two cards are expected cleared, G1's and G3's. Each of these guests has checked out and has
    // no live stay to come. G2's coming stay keeps its card, and G4 has never left.
    StoreStays({// G1 has left.
                {1, "G1", -9, "False", "True", "0001"},
                // G2 has left and comes again.
                {2, "G2", -9, "False", "True", ""},
                {3, "G2", 4, "False", "False", ""},
                // G3 left once; a cancelled booking does not hold the card.
                {4, "G3", -9, "False", "True", ""},
                {5, "G3", 4, "True", "False", ""},
                // G4 has not come yet.
                {6, "G4", 4, "False", "False", ""}});
    EXPECT_EQ(ClearCheckedOutCards(Query), 2);
    EXPECT_EQ(Select("SELECT GuestCode, CCardNumber, CCardExpiry FROM GuestDetails ORDER BY "
                     "GuestCode"),
              (TShownRows{"G1,,", "G2,4111 1111 1111 1111,12/30", "G3,,",
                          "G4,4111 1111 1111 1111,12/30"}));
    // Clearing cards deletes no stay.
    EXPECT_EQ(StayIDs(), (TShownRows{"1", "2", "3", "4", "5", "6"}));
}

TEST_F(TMaintenanceStatementsTest, TheSettingsGoBackToTheirDefaultsWhole) {
    const auto Name = [&] { return Select("SELECT [Company.Name] FROM Settings_General"); };
    // Query is made live before the update and the restore that use it.
    Query.SetRequestLive(true);
    ExecuteSQL(Query, "UPDATE Settings_General SET [Company.Name] = 'Mine'");
    // A failure once the row is gone leaves it as it was.
    EXPECT_THROW(RestoreDefaultSettings(Database, Query, [] { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_FALSE(Database.InTransaction());
    EXPECT_EQ(Name(), TShownRows{"Mine"});
    int Deleted = 0;
    // The callback runs exactly once, inside the transaction. Without a throw the row comes back
    // with the default name.
    RestoreDefaultSettings(Database, Query, [&] {
        ++Deleted;
        EXPECT_TRUE(Database.InTransaction());
    });
    EXPECT_EQ(Deleted, 1);
    EXPECT_EQ(Name(), TShownRows{"Quorvane Hotel"});
    EXPECT_FALSE(Query.Active());
}

TEST_F(TMaintenanceStatementsTest, ACalendarTableIsWrittenAnewWholeOrNotAtAll) {
    for (const char* Table : {"Settings_DailyRoomRates", "Report_DailyOccupancy"}) {
        SCOPED_TRACE(Table);
        const std::string Name(Table);
        const auto Days = [&] {
            return Select("SELECT Count(*), Min(Date1), Max(Date1) FROM " + Name);
        };
        // Today to Today + 9, both ends included, gives ten rows.
        ResetCalendarTable(Database, Query, Name, Today, Today + 9);
        const TShownRows Ten = Days();
        EXPECT_EQ(Ten, (TShownRows{"10," + DateToStr(Today) + "," + DateToStr(Today + 9)}));
        EXPECT_TRUE(TableHasRows(Query, Name));
        // A failure on the third day leaves the ten days there.
        std::vector<int> Rows;
        EXPECT_THROW(ResetCalendarTable(Database, Query, Name, Today - 5, Today + 30,
                                        [&](int Row, TDateTime Day) {
                                            Rows.push_back(Row);
                                            EXPECT_EQ(Day, Today - 5 + Row - 1);
                                            if (Row == 3) throw std::runtime_error("full");
                                        }),
                     std::runtime_error);
        EXPECT_EQ(Rows, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(Days(), Ten);
        // Once the table is emptied, TableHasRows must report it empty.
        ExecuteSQL(Query, "DELETE FROM " + Name);
        EXPECT_FALSE(TableHasRows(Query, Name));
    }
}

// Parameters are named :v1 to :vN in column order, and zero columns gives empty parentheses.
TEST(TInsertRowStatement, NamesAParameterForEveryColumn) {
    EXPECT_EQ(InsertRowStatement("T", 0), "INSERT INTO T VALUES ()");
    EXPECT_EQ(InsertRowStatement("T", 1), "INSERT INTO T VALUES (:v1)");
    EXPECT_EQ(InsertRowStatement("T", 3), "INSERT INTO T VALUES (:v1, :v2, :v3)");
}

}  // namespace
