// The steps of the day at the front desk, run in this order by the day's test. Each step starts
// where the one before left the program and saves its screenshot.
#pragma once

#include "journey.h"

namespace quorvane::e2e {

// Arrival: the program comes up, a user is made and signs in, a stay is booked on the sheet.
void Step1_SheetAsAdmin(TJourney& J);
void Step2_UsersAndSecurity(TJourney& J);
void Step3_BookOnTheSheet(TJourney& J);
// The stay: check-in, the invoice page and its payment, the invoice printed.
void Step4_CheckIn(TJourney& J);
void Step5_InvoiceAndPayment(TJourney& J);
void Step6_PrintInvoice(TJourney& J);
// Departure: check-out, the reports, and the exit with its backup.
void Step7_CheckOut(TJourney& J);
void Step8_Reports(TJourney& J);
void Step9_ExitWithBackup(TJourney& J);

// The second day: what receptionists ran into in their first weeks. The fixture adds its guests
// and stays; step 1 runs on the first start of the program, the others after a restart.
void SecondDayFixture(TSKNQuery& Query);
void Day2_Step1_BlockARoom(TJourney& J);
void Day2_Step2_RestartOverTheBlock(TJourney& J);
void Day2_Step3_CancelAfterTheInvoicePage(TJourney& J);
void Day2_Step4_DiscountMoveAndInvoice(TJourney& J);
void Day2_Step5_InvoicedGuestKept(TJourney& J);
void Day2_Step6_UserWithoutPassword(TJourney& J);
void Day2_Step7_GroupOfRoomTypes(TJourney& J);
void Day2_Step8_GreekNamesThroughCsv(TJourney& J);
void Day2_Step9_SplitThenCheckOut(TJourney& J);
void Day2_Step10_GroupPaidOnItsHead(TJourney& J);

}  // namespace quorvane::e2e
