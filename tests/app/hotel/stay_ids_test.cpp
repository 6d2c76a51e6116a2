// The ID a new stay takes: above every stay's and every ID the invoice lines use.

#include "app/hotel/stay_ids.h"

#include "tests/app/shell/hotel_test_support.h"

namespace {

class TStayIDsTest : public TDemoDatabaseTest {};

TEST_F(TStayIDsTest, ANewStaysIDIsAboveEveryStayAndEveryLinesStay) {
    struct TCase {
        std::optional<int32_t> Stay, Line;
        int32_t Next;
    };
    for (const TCase& Case : {TCase{std::nullopt, std::nullopt, 1}, TCase{5, std::nullopt, 6},
                              TCase{std::nullopt, 4, 5}, TCase{5, 9, 10}, TCase{12, 9, 13}}) {
        SCOPED_TRACE(Case.Next);
        EXPECT_EQ(NextStayID(Case.Stay, Case.Line), Case.Next);
    }

    ExecuteSQL(Query, "DELETE FROM RoomInvoice");
    ExecuteSQL(Query, "DELETE FROM GuestReservations");
    EXPECT_EQ(NextStayID(Query), 1);
    ExecuteSQL(Query, "INSERT INTO GuestReservations (ID, GuestCode) VALUES (40, 'G1')");
    EXPECT_EQ(NextStayID(Query), 41);
    // The lines of a stay deleted since: stay 41 would show them.
    ExecuteSQL(Query, "INSERT INTO RoomInvoice (ReservationID, Payment) VALUES (41, 50)");
    ExecuteSQL(Query, "INSERT INTO RoomInvoice (ReservationID, Payment) VALUES (45, 20)");
    EXPECT_EQ(NextStayID(Query), 46);
    EXPECT_FALSE(Query.Active());
}

}  // namespace
