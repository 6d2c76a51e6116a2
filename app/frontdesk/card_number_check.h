// The plausibility check of a payment card number, the one check behind the guest cards' and the
// reservation dialog's card boxes. Blanks are dropped; a number holding any other character
// that is not a digit gets no verdict (the caller keeps what it showed); a number is valid when
// its length and prefix name a card type (Mastercard, Visa, AmEx, Discover) and it passes the
// Luhn test. The number is only read: it is never stored, logged or copied by the check.
#pragma once

#include <QString>

enum class TCardVerdict { None, Invalid, Valid };
enum class TCardType { Unknown, Mastercard, Visa, AmEx, Discover };

struct TCardCheck {
    TCardVerdict Verdict = TCardVerdict::None;
    TCardType Type = TCardType::Unknown;
    // The number had no digit at all (empty, or blanks only).
    bool Empty = false;
};

// The card type by length and prefix, first match winning: 16 digits beginning 51 to 55
// Mastercard; 13 or 16 beginning 4 Visa; 15 beginning 34 or 37 AmEx; 16 beginning 6011 Discover.
// REQUIRES: Digits holds digits only.
TCardType CardTypeOf(const QString& Digits);
// Whether the digits pass the Luhn test. REQUIRES: Digits holds digits only.
bool PassesLuhn(const QString& Digits);
// The whole check of a number as the user typed it.
TCardCheck CheckCardNumber(const QString& Number);
