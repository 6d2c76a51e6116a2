/*
 * Checks a typed card number: CheckCardNumber drops blanks, then gets the type from CardTypeOf
 * (length and prefix) and the checksum from PassesLuhn. Both helpers are given only the cleaned
 * string of digits.
 */
#include "app/frontdesk/card_number_check.h"

TCardType CardTypeOf(const QString& Digits) {
    const qsizetype Length = Digits.size();
    if (Length == 16 && Digits[0] == '5' && Digits[1] >= '1' && Digits[1] <= '5')
        return TCardType::Mastercard;
    if ((Length == 13 || Length == 16) && Digits[0] == '4') return TCardType::Visa;
    if (Length == 15 &&
        (Digits.startsWith(QLatin1String("34")) || Digits.startsWith(QLatin1String("37"))))
        return TCardType::AmEx;
    if (Length == 16 && Digits.startsWith(QLatin1String("6011"))) return TCardType::Discover;
    return TCardType::Unknown;
}

bool PassesLuhn(const QString& Digits) {
    int Sum = 0;
    bool Doubled = false;
    // Every second digit from the right is doubled. For "18": 8 is kept, 1 doubles to 2, the sum
    // is 10, so it passes.
    for (qsizetype i = Digits.size() - 1; i >= 0; --i) {
        int Digit = Digits[i].unicode() - '0';
        if (Doubled) {
            Digit *= 2;
            if (Digit > 9) Digit -= 9;  // the digits of the product added: 14 gives 1 + 4
        }
        Sum += Digit;
        Doubled = !Doubled;
    }
    return Sum % 10 == 0;
}

TCardCheck CheckCardNumber(const QString& Number) {
    QString Digits;
    Digits.reserve(Number.size());
    for (const QChar C : Number) {
        if (C == ' ') continue;
        // A default check: verdict None, type Unknown, Empty false.
        if (C < '0' || C > '9') return {};
        Digits.append(C);
    }
    TCardCheck Check;
    // No digits gives length 0, so the type is Unknown and the verdict Invalid.
    Check.Empty = Digits.isEmpty();
    Check.Type = CardTypeOf(Digits);
    Check.Verdict = Check.Type != TCardType::Unknown && PassesLuhn(Digits) ? TCardVerdict::Valid
                                                                           : TCardVerdict::Invalid;
    return Check;
}
