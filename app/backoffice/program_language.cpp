// The program's language.

#include "app/backoffice/program_language.h"

#include <QHash>
#include <array>
#include <string>

#include "platform/formats/formats.h"
#include "platform/os/format.h"
#include "platform/report/report_texts.h"
#include "platform/ui/translation.h"

namespace {

// Index 0 is January. ApplyLanguageNames copies the whole array into the format settings, which
// callers index by month - 1.
const std::array<std::string, 12> GreekShortMonths = {"Ιαν",  "Φεβ", "Μαρ", "Απρ", "Μαΐ", "Ιουν",
                                                      "Ιουλ", "Αυγ", "Σεπ", "Οκτ", "Νοε", "Δεκ"};
const std::array<std::string, 12> GreekLongMonths = {
    "Ιανουάριος", "Φεβρουάριος", "Μάρτιος",     "Απρίλιος",  "Μάιος",     "Ιούνιος",
    "Ιούλιος",    "Αύγουστος",   "Σεπτέμβριος", "Οκτώβριος", "Νοέμβριος", "Δεκέμβριος"};
// Sunday first, like the long names below.
const std::array<std::string, 7> GreekShortDays = {"Κυρ", "Δευ", "Τρί", "Τετ", "Πέμ", "Παρ", "Σάβ"};
const std::array<std::string, 7> GreekLongDays = {"Κυριακή", "Δευτέρα",   "Τρίτη",  "Τετάρτη",
                                                  "Πέμπτη",  "Παρασκευή", "Σάββατο"};

// A report template's fixed text, or a report's title, in the active language.
QString ReportText(const QString& Text) {
    // With English active the text comes back unchanged, and the Greek table is never built.
    if (TLanguageDispatcher::Instance().ActiveLanguage() != lnGreek) return Text;
    // Built once, on the first Greek call, from the "ReportTexts" translation table. Entries with
    // no Greek text are left out, so value(Text, Text) falls back to the English text for them and
    // for any text not in the table.
    static const QHash<QString, QString> Greek = [] {
        QHash<QString, QString> Texts;
        for (const TTranslationTable::TComponentText& Entry :
             TTranslationTable::ForWindow(QStringLiteral("ReportTexts")).Texts())
            if (!Entry.Text.Greek.isEmpty()) Texts.insert(Entry.Text.English, Entry.Text.Greek);
        return Texts;
    }();
    return Greek.value(Text, Text);
}

}  // namespace

int LanguageOfSetting(const QString& Setting) {
    // Any other setting, including an empty one, gives English.
    return Setting == QStringLiteral("Ελληνικά") ? lnGreek : lnEnglish;
}

void ApplyLanguageNames(int Language) {
    // Registered on every call; ReportText checks the active language each time it runs, so
    // reports follow later switches.
    SetReportTextTranslation(ReportText);
    TFormatSettings& Settings = FormatSettings();
    if (Language == lnGreek) {
        Settings.ShortMonthNames = GreekShortMonths;
        Settings.LongMonthNames = GreekLongMonths;
        Settings.ShortDayNames = GreekShortDays;
        Settings.LongDayNames = GreekLongDays;
    } else {
        // A default-built TFormatSettings supplies the English names, so switching back from Greek
        // restores them all.
        const TFormatSettings English;
        Settings.ShortMonthNames = English.ShortMonthNames;
        Settings.LongMonthNames = English.LongMonthNames;
        Settings.ShortDayNames = English.ShortDayNames;
        Settings.LongDayNames = English.LongDayNames;
    }
}

void SetProgramLanguage(int Language) {
    TLanguageDispatcher::Instance().SetActiveLanguage(Language);
    // Passes the dispatcher's active language rather than the argument, so the names always match
    // the language the dispatcher actually holds.
    ApplyLanguageNames(TLanguageDispatcher::Instance().ActiveLanguage());
}
