// The translation of the report templates' fixed texts.

#include "platform/report/report_texts.h"

namespace {

TReportTextTranslation& Installed() {
    static TReportTextTranslation Translation;
    return Translation;
}

}  // namespace

void SetReportTextTranslation(TReportTextTranslation Translation) {
    Installed() = std::move(Translation);
}

QString TranslatedReportText(const QString& Text) { return Installed() ? Installed()(Text) : Text; }
