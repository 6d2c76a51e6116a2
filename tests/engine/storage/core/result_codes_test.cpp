// The catalogue of result codes: each name has a number of its own in the engine's series, and
// the numbers that other code reacts to stay what they are.
#include "engine/storage/core/result_codes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

bool InEngineSeries(int32_t Code) {
    // Two SQL syntax errors keep the four-digit codes they have always had.
    if (Code == 2011 || Code == 2156) return true;
    return (Code >= 10000 && Code <= 10515) || (Code >= 20001 && Code <= 20303) ||
           (Code >= 30001 && Code <= 30999);
}

}  // namespace

// Two names with one value would not build (the name routine's switch would hold a duplicate
// case); this walks every number the engine could use and checks what the routine answers.
TEST(ResultCodes, EachNumberHasOneNameAndEachNameOneNumber) {
    std::map<std::string, int32_t> NumberOf;
    for (int32_t Code = 0; Code <= 99999; ++Code) {
        const char* Name = SKNResultCodeName(Code);
        if (Name == nullptr) continue;
        const auto [Place, New] = NumberOf.emplace(Name, Code);
        EXPECT_TRUE(New) << Name << " answers for " << Place->second << " and " << Code;
        EXPECT_EQ(std::string(Name).substr(0, 2), "ec") << Code;
        EXPECT_TRUE(InEngineSeries(Code)) << Name << " = " << Code;
    }
    EXPECT_GT(NumberOf.size(), 500u);
    EXPECT_EQ(SKNResultCodeName(0), nullptr);
    EXPECT_EQ(SKNResultCodeName(-1), nullptr);
}

TEST(ResultCodes, NamesReadAsWrittenInTheCatalogue) {
    EXPECT_STREQ(SKNResultCodeName(ecPageNotRead), "ecPageNotRead");
    EXPECT_STREQ(SKNResultCodeName(20299), "ecPageNotRead");
    EXPECT_STREQ(SKNResultCodeName(ecKeyColumnNameNotWrittenOrIndexNameInvalid),
                 "ecKeyColumnNameNotWrittenOrIndexNameInvalid");
}

// Numbers that callers test for: the password prompt, the application's error texts and the
// saved files of other versions all see them.
static_assert(ecPasswordIncorrect == 30445);
static_assert(ecPageNotRead == 20299);
static_assert(ecDatabaseFormatInvalid == 20237);
static_assert(ecValueNotConvertible == 30051 && ecTypesNotConvertible == 30052);
static_assert(ecNonNumericAddition + 1 == ecNonNumericSubtraction &&
              ecNonNumericSubtraction + 1 == ecNonNumericMultiplication &&
              ecNonNumericMultiplication + 1 == ecNonNumericDivision);

// A damaged file and a file of another program are told apart from every other failure, so that
// the program offers a repair only where one can help.
TEST(ResultCodes, FileDamageIsToldFromOtherFailures) {
    struct TCase {
        int32_t Code;
        TSKNFileDamage Expected;
    };
    const TCase Cases[] = {
        {ecDatabaseSignatureInvalid, TSKNFileDamage::NotADatabase},
        {ecDatabaseFormatInvalid, TSKNFileDamage::NotADatabase},
        {ecDatabaseHeaderNotRead, TSKNFileDamage::Damaged},
        {ecPageTypeUnknown, TSKNFileDamage::Damaged},
        {ecStoredValueDataInvalid, TSKNFileDamage::Damaged},
        {ecStoredFieldBaseTypeInvalid, TSKNFileDamage::Damaged},
        {ecTableMetadataInvalid, TSKNFileDamage::Damaged},
        {ecIndexPageFlagsInvalid, TSKNFileDamage::Damaged},
        {ecIndexSiblingKeysOutOfOrder, TSKNFileDamage::Damaged},
        {ecBLOBBlockChecksumMismatch, TSKNFileDamage::Damaged},
        {ecPasswordIncorrect, TSKNFileDamage::None},
        {ecPageDecryptionFailed, TSKNFileDamage::None},
        {ecDatabaseInUse, TSKNFileDamage::None},
        {ecDatabaseLockedForOpen, TSKNFileDamage::None},
        {ecSQLTableLocked, TSKNFileDamage::None},
        {ecKeyColumnIDNotWrittenOrUniqueKeyViolated, TSKNFileDamage::None},
        {ecValueDataNotWritten, TSKNFileDamage::None},
        {ecPageRegionWriteBeyondPage, TSKNFileDamage::None},
        {0, TSKNFileDamage::None},
    };
    for (const TCase& Case : Cases) {
        EXPECT_EQ(SKNFileDamageOf(Case.Code), Case.Expected) << Case.Code;
    }
}
