// The program's language.

#include "app/shell/program_language.h"

#include <array>
#include <string>

#include "platform/os/format.h"
#include "platform/ui/formats.h"
#include "platform/ui/translation.h"

namespace {

// Short month names, January first, copied into the format settings when the language is Greek.
const std::array<std::string, 12> GreekShortMonths = {"Ιαν",  "Φεβ", "Μαρ", "Απρ", "Μαΐ", "Ιουν",
                                                      "Ιουλ", "Αυγ", "Σεπ", "Οκτ", "Νοε", "Δεκ"};
const std::array<std::string, 12> GreekLongMonths = {
    "Ιανουάριος", "Φεβρουάριος", "Μάρτιος",     "Απρίλιος",  "Μάιος",     "Ιούνιος",
    "Ιούλιος",    "Αύγουστος",   "Σεπτέμβριος", "Οκτώβριος", "Νοέμβριος", "Δεκέμβριος"};
// The day lists start with Sunday.
const std::array<std::string, 7> GreekShortDays = {"Κυρ", "Δευ", "Τρί", "Τετ", "Πέμ", "Παρ", "Σάβ"};
const std::array<std::string, 7> GreekLongDays = {"Κυριακή", "Δευτέρα",   "Τρίτη",  "Τετάρτη",
                                                  "Πέμπτη",  "Παρασκευή", "Σάββατο"};

}  // namespace

// Only this exact setting text gives Greek; any other text, an empty one included, gives English.
int LanguageOfSetting(const QString& Setting) {
    return Setting == QStringLiteral("Ελληνικά") ? lnGreek : lnEnglish;
}

void ApplyLanguageNames(int Language) {
    TFormatSettings& Settings = FormatSettings();
    if (Language == lnGreek) {
        Settings.ShortMonthNames = GreekShortMonths;
        Settings.LongMonthNames = GreekLongMonths;
        Settings.ShortDayNames = GreekShortDays;
        Settings.LongDayNames = GreekLongDays;
    } else {
        // A default-made TFormatSettings supplies the English names, so Greek names set earlier
        // are replaced; only the four name lists change, and other format settings stay as they
        // are.
        const TFormatSettings English;
        Settings.ShortMonthNames = English.ShortMonthNames;
        Settings.LongMonthNames = English.LongMonthNames;
        Settings.ShortDayNames = English.ShortDayNames;
        Settings.LongDayNames = English.LongDayNames;
    }
}

void SetProgramLanguage(int Language) {
    TLanguageDispatcher::Instance().SetActiveLanguage(Language);
    // The names follow the language the dispatcher reports as active after the change, not the
    // argument itself, so they always match what the dispatcher holds.
    ApplyLanguageNames(TLanguageDispatcher::Instance().ActiveLanguage());
}
