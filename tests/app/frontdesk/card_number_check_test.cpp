// The card-number check: blanks dropped, type by length and prefix, then the Luhn test; a
// number with any other character gets no verdict.

#include "app/frontdesk/card_number_check.h"

#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace {

struct TCase {
    const char* Number;
    TCardVerdict Verdict;
    TCardType Type;
};

TEST(CardNumberCheck, VerdictsByTypeAndLuhn) {
    const TCase Cases[] = {
        {"4111 1111 1111 1111", TCardVerdict::Valid, TCardType::Visa},
        {"4111 1111 1111 1112", TCardVerdict::Invalid, TCardType::Visa},
        {"4222222222222", TCardVerdict::Valid, TCardType::Visa},
        {"5555 5555 5555 4444", TCardVerdict::Valid, TCardType::Mastercard},
        // 56 is no Mastercard prefix: no type, whatever the Luhn test says.
        {"5610591081018250", TCardVerdict::Invalid, TCardType::Unknown},
        {"343434343434343", TCardVerdict::Valid, TCardType::AmEx},
        {"378282246310005", TCardVerdict::Valid, TCardType::AmEx},
        {"353434343434340", TCardVerdict::Invalid, TCardType::Unknown},
        {"6011111111111117", TCardVerdict::Valid, TCardType::Discover},
        {"6511111111111112", TCardVerdict::Invalid, TCardType::Unknown},
        // A Visa prefix at a length no card has.
        {"41111111111111", TCardVerdict::Invalid, TCardType::Unknown},
        {"", TCardVerdict::Invalid, TCardType::Unknown},
        {"   ", TCardVerdict::Invalid, TCardType::Unknown},
        {"4111 1111 1111 111a", TCardVerdict::None, TCardType::Unknown},
        {"4111-1111-1111-1111", TCardVerdict::None, TCardType::Unknown},
        // Any digit but 0 to 9 is not a digit here.
        {"4111 1111 1111 111\xd9\xa1", TCardVerdict::None, TCardType::Unknown},
    };
    for (const TCase& Case : Cases) {
        const TCardCheck Check = CheckCardNumber(QString::fromUtf8(Case.Number));
        EXPECT_EQ(Check.Verdict, Case.Verdict) << Case.Number;
        EXPECT_EQ(Check.Type, Case.Type) << Case.Number;
    }
}

TEST(CardNumberCheck, TheRefusedPrefixesPassTheLuhnTest) {
    // So it is the prefix, not the digits, that makes them invalid.
    EXPECT_TRUE(PassesLuhn("353434343434340"));
    EXPECT_TRUE(PassesLuhn("6511111111111112"));
    EXPECT_TRUE(PassesLuhn("5610591081018250"));
    EXPECT_FALSE(PassesLuhn("4111111111111112"));
    // Doubled digits over 4 add the digits of their product (7 x 2 = 14 adds 5).
    EXPECT_TRUE(PassesLuhn("79927398713"));
    EXPECT_FALSE(PassesLuhn("79927398710"));
}

TEST(CardNumberCheck, AnEmptyNumberIsTold) {
    EXPECT_TRUE(CheckCardNumber("").Empty);
    EXPECT_TRUE(CheckCardNumber("  ").Empty);
    EXPECT_FALSE(CheckCardNumber("4").Empty);
}

}  // namespace
