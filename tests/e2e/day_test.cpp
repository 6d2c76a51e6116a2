// A day at the front desk through the whole program, in a real window: start on the booking
// sheet, a new user signs in, a stay is booked, checked in, invoiced, paid and printed, checked
// out, reported, and the program ends with its backup. Each step saves a screenshot of the
// whole screen under build/e2e-shots/.

#include <gtest/gtest.h>

#include "engine/components/query.h"
#include "journey_steps.h"

namespace quorvane::e2e {
namespace {

TEST(TFrontDeskDay, ADayAtTheFrontDesk) {
    TJourney Journey;
    const int Status = Journey.Run([](TJourney& J) {
        Step1_SheetAsAdmin(J);
        Step2_UsersAndSecurity(J);
        Step3_BookOnTheSheet(J);
        // The stay's and the departure's steps come with their own files (steps_stay.cpp,
        // steps_departure.cpp); the build defines these switches when the files are there.
#if QUORVANE_E2E_STAY_STEPS
        Step4_CheckIn(J);
        Step5_InvoiceAndPayment(J);
        Step6_PrintInvoice(J);
#endif
#if QUORVANE_E2E_DEPARTURE_STEPS
        Step7_CheckOut(J);
        Step8_Reports(J);
        Step9_ExitWithBackup(J);
#endif
    });
    EXPECT_FALSE(Journey.Failed());
    EXPECT_EQ(Status, 0);
}

// A second day over what receptionists ran into: a block over a change of year and a restart,
// Cancel after the invoice page, a discount and a room move on the invoice, an invoiced guest
// kept, no user without a password, a group over three room types, the guests' Greek names
// through a CSV file and back, a split stay checked out with its rooms' status, and the group
// paid on its head on the Arrivals page. Its screenshots
// go to build/e2e-shots/second-day/.
TEST(TFrontDeskDay, ASecondDayOverWhatReceptionistsRanInto) {
    TJourney Journey(QStringLiteral("second-day"));
    Journey.ExtraFixture = [](TSKNQuery& Query) { SecondDayFixture(Query); };
    const int Status = Journey.Run(
        std::vector<std::function<void(TJourney&)>>{[](TJourney& J) { Day2_Step1_BlockARoom(J); },
                                                    [](TJourney& J) {
                                                        Day2_Step2_RestartOverTheBlock(J);
                                                        Day2_Step3_CancelAfterTheInvoicePage(J);
                                                        Day2_Step4_DiscountMoveAndInvoice(J);
                                                        Day2_Step5_InvoicedGuestKept(J);
                                                        Day2_Step6_UserWithoutPassword(J);
                                                        Day2_Step7_GroupOfRoomTypes(J);
                                                        Day2_Step8_GreekNamesThroughCsv(J);
                                                        Day2_Step9_SplitThenCheckOut(J);
                                                        Day2_Step10_GroupPaidOnItsHead(J);
                                                    }});
    EXPECT_FALSE(Journey.Failed());
    EXPECT_EQ(Status, 0);
}

}  // namespace
}  // namespace quorvane::e2e

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
