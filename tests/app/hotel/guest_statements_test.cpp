// The guest searches over the demo database: a text found in any of the columns in any letter
// case, the blocked rooms' guest listed only when asked, an empty search and the invoice
// transfer's search of the live stays.

#include "app/hotel/guest_statements.h"

#include "tests/app/shell/hotel_test_support.h"

namespace {

// Adds three guests on top of the seed's BLOCKED guest: a plain name, a name with an apostrophe,
// and a Greek name and surname.
class TGuestStatementsTest : public TDemoDatabaseTest {
protected:
    void SetUp() override {
        TDemoDatabaseTest::SetUp();
        for (const auto& [Code, First, Last, City] :
             {std::array<const char*, 4>{"000001", "Anna", "Pappa", "Volos"},
              {"000002", "Jo", "O'Neil", "Larisa"},
              {"000003", "Μαρία", "Βολιώτη", "Athens"}})
            ExecuteSQL(Query,
                       "INSERT INTO GuestDetails (GuestCode, FirstName, LastName, City) VALUES "
                       "(:c, :f, :l, :t)",
                       {{"c", Code}, {"f", First}, {"l", Last}, {"t", City}});
    }
    // The codes a search statement finds for Text (none bound when Text is null).
    TShownRows Found(const std::string& Statement, const char* Text) {
        // Wraps the text in % so LIKE matches it anywhere; "LARI" is bound as "%LARI%". A null
        // text binds nothing and is meant for the statement built for an empty search.
        OpenSQL(Query, Statement,
                Text ? TSQLBindings{{"Text", std::string("%") + Text + "%"}} : TSQLBindings{});
        TShownRows Codes;
        for (Query.First(); !Query.Eof(); Query.Next())
            Codes.push_back(Query.FieldByName("GuestCode")->AsString());
        Query.Close();
        return Codes;
    }
};

TEST_F(TGuestStatementsTest, ASearchFindsTheTextInAnyColumnInAnyCase) {
    const struct {
        const char* Name;
        bool ListsBlocked;
        const char* Text;
        TShownRows Codes;
    } Cases[] = {
        {"a first name in another case", false, "anna", {"000001"}},
        {"a city", false, "LARI", {"000002"}},
        {"a quote is a letter", false, "o'n", {"000002"}},
        {"Greek in another case", false, "ΒΟΛΙΏΤΗ", {"000003"}},
        {"a code", false, "0000", {"000001", "000002", "000003"}},
        {"the blocked guest left out", false, "BLOCK", {}},
        {"the blocked guest asked for", true, "BLOCK", {"BLOCKED"}},
        {"empty: every guest but the blocked one", false, nullptr, {"000001", "000002", "000003"}},
        {"empty, blocked listed", true, nullptr, {"000001", "000002", "000003", "BLOCKED"}},
    };
    // The second argument is true exactly when the case has no text, so the empty-search statement
    // is the one run without a Text binding.
    for (const auto& Case : Cases)
        EXPECT_EQ(Found(GuestSearchStatement(Case.ListsBlocked, Case.Text == nullptr), Case.Text),
                  Case.Codes)
            << Case.Name;
}

TEST_F(TGuestStatementsTest, TheTransferSearchFindsLiveStaysByGuestOrRoom) {
    // Three stays, the third for room 303 cancelled; only the two live stays may be offered as
    // transfer targets.
    for (const auto& [Guest, Room, Cancelled] :
         {std::array<const char*, 3>{"000001", "101", "False"},
          {"000002", "202", "False"},
          {"000002", "303", "True"}})
        ExecuteSQL(Query,
                   "INSERT INTO GuestReservations (GuestCode, RoomNumber, Cancelled) VALUES (:g, "
                   ":r, :c)",
                   {{"g", Guest}, {"r", Room}, {"c", Cancelled}});
    // Each found stay is shown as room number and last name, so the statement must return both of
    // those columns.
    auto Rooms = [this](const char* Text) {
        OpenSQL(Query, TransferTargetSearchStatement(), {{"Text", std::string("%") + Text + "%"}});
        TShownRows Found;
        for (Query.First(); !Query.Eof(); Query.Next())
            Found.push_back(Query.FieldByName("RoomNumber")->AsString() + " " +
                            Query.FieldByName("LastName")->AsString());
        Query.Close();
        return Found;
    };
    EXPECT_EQ(Rooms("neil"), TShownRows{"202 O'Neil"});
    // "10" matches room 101 through its room number.
    EXPECT_EQ(Rooms("10"), TShownRows{"101 Pappa"});
    // "30" could only match the cancelled stay in 303, so nothing is found.
    EXPECT_EQ(Rooms("30"), TShownRows{});
    // "0000" matches both live stays through their guest codes.
    EXPECT_EQ(Rooms("0000"), (TShownRows{"101 Pappa", "202 O'Neil"}));
}

}  // namespace
