/*
 * Turns a TNumberRule into a QValidator for line edits. NumberPart drops what a money field may
 * show around the digits, ReadNumber checks what is left character by character and converts it,
 * and validate ranks a text as Acceptable, Intermediate or Invalid from that and the rule's
 * maximum. RefuseBadNumbers installs the validator on a field and shows the refusal text as a tool
 * tip each time the field rejects a keystroke. The separators are read from the program's format
 * settings on every call.
 */
#include "platform/ui/number_input.h"

#include <QLineEdit>
#include <QToolTip>

#include "platform/formats/formats.h"

namespace {

// The text without what a money field may show around and inside the number.
QString NumberPart(const QString& Text, const TNumberRule& Rule) {
    if (!Rule.Money) return Text;
    QString Number;
    // With '.' as the thousands separator, "1.234,50 €" becomes "1234,50": the separator, blanks
    // and currency signs go, all else stays to be judged.
    for (const QChar Character : Text)
        if (Character != QLatin1Char(ProgramFormatSettings().ThousandSeparator) &&
            Character != QLatin1Char(' ') && Character.category() != QChar::Symbol_Currency)
            Number += Character;
    return Number;
}

}  // namespace

TNumberValidator::TNumberValidator(TNumberRule Rule, QObject* Parent)
    : QValidator(Parent), FRule(std::move(Rule)) {}

bool TNumberValidator::ReadNumber(const QString& Text, double& Value) const {
    const QString Number = NumberPart(Text, FRule);
    const QChar Separator = QLatin1Char(ProgramFormatSettings().DecimalSeparator);
    const qsizetype At = Number.indexOf(Separator);
    const QString Whole = At < 0 ? Number : Number.left(At);
    const QString Fraction = At < 0 ? QString() : Number.mid(At + 1);
    if (Whole.isEmpty() && Fraction.isEmpty()) return false;
    // A separator is refused in a whole-number field, and so are more digits after it than
    // Decimals allows: with ',' as separator and Decimals 2, "3,45" passes and "3,456" does not.
    if (At >= 0 && (FRule.Decimals == 0 || Fraction.size() > FRule.Decimals)) return false;
    // Any sign, blank (outside money fields) or second separator fails here, so a negative number
    // is never read.
    for (const QString& Digits : {Whole, Fraction})
        for (const QChar Character : Digits)
            if (Character < QLatin1Char('0') || Character > QLatin1Char('9')) return false;
    bool Read = false;
    QString Plain = Whole.isEmpty() ? QStringLiteral("0") : Whole;
    if (!Fraction.isEmpty()) Plain += QLatin1Char('.') + Fraction;
    Value = Plain.toDouble(&Read);
    return Read;
}

QValidator::State TNumberValidator::validate(QString& Text, int&) const {
    const QString Number = NumberPart(Text, FRule).trimmed();
    // An empty text or a lone separator is Intermediate, so the user may clear the field or begin
    // with the separator.
    if (Number.isEmpty() || Number == QLatin1Char(ProgramFormatSettings().DecimalSeparator))
        return Intermediate;
    double Value = 0;
    // Max is inclusive and there is no lower bound beyond the missing sign: with Max 100, "100" is
    // accepted and the keystroke making "1000" is refused.
    if (!ReadNumber(Text, Value) || Value > FRule.Max) return Invalid;
    return Acceptable;
}

void RefuseBadNumbers(QLineEdit* Edit, TNumberRule Rule, std::function<QString()> Refusal) {
    Edit->setValidator(new TNumberValidator(std::move(Rule), Edit));
    // Told beside the field, without a box to close, so typing goes on.
    QObject::connect(Edit, &QLineEdit::inputRejected, Edit, [Edit, Refusal = std::move(Refusal)] {
        // The tip is placed at the field's bottom-left corner in screen coordinates and tied to
        // the field.
        QToolTip::showText(Edit->mapToGlobal(Edit->rect().bottomLeft()), Refusal(), Edit);
    });
}
