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

}  // namespace quorvane::e2e
