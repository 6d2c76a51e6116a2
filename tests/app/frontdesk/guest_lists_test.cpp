// The guest card's fixed lists: their sizes, ends and order, and the card's boxes that show them.

#include "app/hotel/guest_lists.h"

#include <gtest/gtest.h>

#include <QSet>

#include "gui_test_support.h"

namespace {

// Compares each neighbour pair with QString's operator<, which orders by character code and not by
// locale, so a repeated name also fails at the pair where it repeats.
void ExpectSortedWithoutRepeats(const QStringList& List) {
    for (qsizetype i = 1; i < List.size(); ++i)
        EXPECT_LT(List[i - 1], List[i]) << List[i].toStdString();
    // Building a set drops duplicates, so the set's size matches the list's size only when no name
    // appears twice.
    EXPECT_EQ(QSet<QString>(List.begin(), List.end()).size(), List.size());
}

TEST(GuestLists, TwoHundredFiftyCountriesFromAfghanistanToZimbabwe) {
    const QStringList& Countries = CountryNames();
    // The count is an ASSERT so that the front() and back() checks below never run on an empty
    // list.
    ASSERT_EQ(Countries.size(), 250);
    EXPECT_EQ(Countries.front(), "Afghanistan");
    EXPECT_EQ(Countries.back(), "Zimbabwe");
    EXPECT_TRUE(Countries.contains("Greece"));
    ExpectSortedWithoutRepeats(Countries);
}

TEST(GuestLists, TwoHundredThirtyCarMakesInCapitals) {
    const QStringList& Makes = VehicleMakes();
    ASSERT_EQ(Makes.size(), 230);
    EXPECT_EQ(Makes.front(), "A.D. TRAMONTANA");
    EXPECT_EQ(Makes.back(), "ZX AUTO");
    // A make passes only if upper-casing it changes nothing, so a single lower-case letter
    // anywhere fails.
    for (const QString& Make : Makes) EXPECT_EQ(Make, Make.toUpper());
    ExpectSortedWithoutRepeats(Makes);
}

TEST(GuestLists, FiveIdentityDocumentTypes) {
    // Compares the whole list at once, so the count, the spelling and the alphabetical order all
    // have to match.
    EXPECT_EQ(IdentityDocumentTypes(),
              QStringList({"DRIVER LICENSE", "MILITARY ID CARD", "NATIONAL IDENTITY CARD",
                           "PASSPORT", "POLICE ID CARD"}));
}

}  // namespace
