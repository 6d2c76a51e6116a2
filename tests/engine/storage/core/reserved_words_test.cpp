/*
 * Checks the reserved-word table: lookup by text ignores case, each entry's number and text
 * round-trip, and the value one past the last entry means no match.
 */
#include "engine/storage/core/reserved_words.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(ReservedWords, LookUpIgnoresCase) {
    EXPECT_EQ(FindReservedWord("select"), rwSELECT);
    EXPECT_EQ(rwSELECT, 179);
    EXPECT_EQ(FindReservedWord("End-Exec"), rwEND_EXEC);
    EXPECT_EQ(rwEND_EXEC, 74);
    EXPECT_EQ(FindReservedWord("lastautoinc"), rwLAST_AUTOINC);
    EXPECT_EQ(rwLAST_AUTOINC, 234);
    // The table holds LASTAUTOINC without the underscore, so the enumerator's spelling is no key:
    // only the table text matches.
    EXPECT_EQ(FindReservedWord("LAST_AUTOINC"), rwNone);
    EXPECT_EQ(FindReservedWord("Absolute"), rwABSOLUTE);
    EXPECT_EQ(FindReservedWord(""), rwNone);
    EXPECT_EQ(FindReservedWord("selectx"), rwNone);
}

TEST(ReservedWords, TableHas292DistinctUpperCaseWords) {
    EXPECT_EQ(ReservedWordCount, 292);
    EXPECT_EQ(rwRNDUP, 291);
    EXPECT_EQ(rwNone, 292);
    EXPECT_EQ(ReservedWordText(rwRNDUP), "RNDUP");
    EXPECT_EQ(ReservedWordText(rwNone), "");
    std::set<std::string> Seen;
    // Every index below the count must give upper-case text, not seen before, that looks back up
    // to the same index.
    for (int i = 0; i < ReservedWordCount; ++i) {
        std::string W(ReservedWordText(static_cast<TReservedWord>(i)));
        for (char c : W) EXPECT_FALSE(c >= 'a' && c <= 'z') << W;
        EXPECT_TRUE(Seen.insert(W).second) << W;
        EXPECT_EQ(FindReservedWord(W), i) << W;
    }
    // A few numbers from across the table.
    EXPECT_EQ(ReservedWordText(static_cast<TReservedWord>(230)), "PASSWORD");
    EXPECT_EQ(ReservedWordText(static_cast<TReservedWord>(262)), "AUTOINC");
    EXPECT_EQ(ReservedWordText(static_cast<TReservedWord>(141)), "NULL");
}
