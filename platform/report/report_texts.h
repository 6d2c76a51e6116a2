// The fixed texts of the report templates (column heads, totals, "Page [Page] of
// [TotalPages]") in the program's language. The report layer knows no language: the program
// installs a translation, which is asked for every memo's template text as a template is read
// (its expressions in brackets stay as they are) and for the titles the program writes. A text
// the translation does not know, or no translation at all, leaves the text as it stands.
#pragma once

#include <QString>
#include <functional>

// Gives a text's translation, or the text itself when it has none.
using TReportTextTranslation = std::function<QString(const QString& Text)>;

// Installs the translation (an empty one removes it).
void SetReportTextTranslation(TReportTextTranslation Translation);
// The text in the installed translation.
QString TranslatedReportText(const QString& Text);
