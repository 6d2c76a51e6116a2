// A day at the front desk through the whole program, in a real window: start on the booking
// sheet, a new user signs in, a stay is booked, checked in, invoiced, paid and printed, checked
// out, reported, and the program ends with its backup. Each step saves a screenshot of the
// whole screen under build/e2e-shots/.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvane::e2e

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
