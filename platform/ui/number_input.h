// Number and money fields that refuse bad input where it is typed. A keystroke that would leave
// the field's text something other than a number of its kind (whole, or with at most a few
// decimals after the program's decimal comma) within its range is not taken, and a tip beside
// the field tells the user why in a plain sentence. Texts set by the program (a stored value shown)
// are not judged, so a field always shows what is stored.
#pragma once

#include <QString>
#include <QValidator>
#include <functional>

class QLineEdit;

struct TNumberRule {
    // Digits after the decimal separator; 0 for a whole number.
    int Decimals = 0;
    double Max = 0;
    // A money field also takes the program's thousands separator, blanks and currency signs.
    bool Money = false;
};

class TNumberValidator : public QValidator {
    Q_OBJECT
public:
    TNumberValidator(TNumberRule Rule, QObject* Parent);
    State validate(QString& Text, int& Position) const override;
    // The number a text of the field stands for; false when it stands for none (an empty text
    // included).
    bool ReadNumber(const QString& Text, double& Value) const;

private:
    TNumberRule FRule;
};

// Installs Rule on Edit; a refused keystroke shows Refusal() beside it (read when shown, so it
// follows the active language).
void RefuseBadNumbers(QLineEdit* Edit, TNumberRule Rule, std::function<QString()> Refusal);
