// The program's language: English (1) or Greek (2). The settings row names it by the settings
// window's item ("English" or "Ελληνικά"). Switching it switches every window's texts and the
// month and day names of the program's formats (long and short), which the sheet, the
// calendar, the reports and the printed sheet show.
#pragma once

#include <QString>

// lnGreek for "Ελληνικά", otherwise lnEnglish.
int LanguageOfSetting(const QString& Setting);
// Puts the month and day names of Language into the process's format settings, and has the
// reports' fixed texts and titles follow the active language.
void ApplyLanguageNames(int Language);
// Switches every window to Language and sets its month and day names.
void SetProgramLanguage(int Language);
