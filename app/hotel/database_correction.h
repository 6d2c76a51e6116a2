// Keeping stored data in step with the settings: the copies of names, colours and tax codes
// that stays keep beside the IDs they refer to, the rows the program needs from its first start
// on, and the indexes the program's statements need in a file made before they were part of the
// tables.
#pragma once

#include <QString>

// Adds every index the program's statements need that the file lacks.
void EnsureStatementIndexes();
// Carries the travel agents' names, the guarantees' colours and the rooms' tax codes into the
// stays, and the default taxes of a basic rate that differs from its previous text (PrevBasicRateA
// to C, as the settings window found them), in one transaction.
void DatabaseCorrection(const QString& PrevBasicRateA, const QString& PrevBasicRateB,
                        const QString& PrevBasicRateC);
// Which of the one-row-per-day tables is empty.
struct TMissingDailyTables {
    bool DailyRates = false;
    bool Occupancy = false;
};
// Makes the rows the program needs from its first start on (the "BLOCKED" guest, the e-mail
// settings row), marks new stays without a flag live, and says which daily tables are empty.
TMissingDailyTables EnsureStartUpRows();
