// Lists of text lines: editing, text, sorting, bounds and change events.

#include "platform/db/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(StringListTest, AddInsertDeleteAndIndexOf) {
    TStringList List;
    // Add returns the index the new line takes: 0, then 1. Insert(1) then pushes "two" to index 2,
    // which is why IndexOf("TWO") finds it there.
    EXPECT_EQ(List.Add("one"), 0);
    EXPECT_EQ(List.Add("two"), 1);
    List.Insert(1, "between");
    EXPECT_EQ(List.Count(), 3);
    EXPECT_EQ(List.Strings(1), "between");
    EXPECT_EQ(List.IndexOf("TWO"), 2) << "lines are found ignoring case";
    EXPECT_EQ(List.IndexOf("three"), -1);
    // After SetStrings(0) and Delete(1) the lines are "first" and "two". Text ends every line, the
    // last one included, with "\r\n", and an empty list gives an empty text.
    List.SetStrings(0, "first");
    List.Delete(1);
    EXPECT_EQ(List.Text(), "first\r\ntwo\r\n");
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(List.Text(), "");
}

// Strings raises EStringListError for each index outside 0 to Count-1, and the message carries the
// index, as in "(5)".
TEST(StringListTest, BadIndexesRaise) {
    TStringList List;
    List.Add("x");
    // With Count 1, index 1 is just past the end. Each of the three indexes must reach the catch,
    // because FAIL runs only if Strings returns.
    for (int Index : {-1, 1, 5}) {
        try {
            List.Strings(Index);
            FAIL() << Index;
        } catch (const EStringListError& E) {
            EXPECT_EQ(E.Message(), "List index out of bounds (" + std::to_string(Index) + ")");
        }
    }
    // Delete(1) and Insert(2) both lie beyond the single line, so both raise.
    EXPECT_THROW(List.Delete(1), EStringListError);
    EXPECT_THROW(List.Insert(2, "y"), EStringListError);
}

TEST(StringListTest, TextSplitsAtEveryKindOfLineBreak) {
    TStringList List;
    // SetText splits at "\r\n", at "\n" and at a lone "\r", giving a, b, c and d. Text then writes
    // every line back with "\r\n".
    List.SetText("a\r\nb\nc\rd");
    ASSERT_EQ(List.Count(), 4);
    EXPECT_EQ(List.Strings(2), "c");
    EXPECT_EQ(List.Text(), "a\r\nb\r\nc\r\nd\r\n");
    // A final break ends the last line rather than starting an empty one, so "one line\r\n" is one
    // line while "\r\n\r\n" is two empty lines.
    List.SetText("one line\r\n");
    EXPECT_EQ(List.Count(), 1);
    List.SetText("\r\n\r\n");
    EXPECT_EQ(List.Count(), 2) << "empty lines count";
    List.SetText("");
    EXPECT_EQ(List.Count(), 0);
}

TEST(StringListTest, ChangeEventsRunOncePerUpdateBracket) {
    TStringList List;
    std::vector<std::string> Events;
    // OnChanging receives the list itself as Sender; the "?" entry would show any other Sender.
    List.OnChanging = [&](TObject* Sender) {
        Events.push_back(Sender == &List ? "changing" : "?");
    };
    List.OnChange = [&](TObject*) { Events.push_back("change"); };
    // Outside an update bracket, each Add reports one "changing" and one "change".
    List.Add("a");
    EXPECT_EQ(Events, (std::vector<std::string>{"changing", "change"}));
    Events.clear();
    // With nested brackets the two Adds give a single "changing" by the inner EndUpdate. "change"
    // waits for the outermost EndUpdate.
    List.BeginUpdate();
    List.BeginUpdate();
    List.Add("b");
    List.Add("c");
    List.EndUpdate();
    EXPECT_EQ(Events, (std::vector<std::string>{"changing"}));
    List.EndUpdate();
    EXPECT_EQ(Events, (std::vector<std::string>{"changing", "change"}));
    Events.clear();
    // SetText replaces every line yet reports one pair, not one per line.
    List.SetText("x\ny");
    EXPECT_EQ(Events, (std::vector<std::string>{"changing", "change"}));
    Events.clear();
    // An empty bracket still tells the change at its end.
    List.BeginUpdate();
    List.EndUpdate();
    EXPECT_EQ(Events, (std::vector<std::string>{"changing", "change"}));
}

TEST(StringListTest, SortedListsKeepOrderAndHandleDuplicates) {
    TStringList List;
    List.Add("pear");
    List.Add("Apple");
    List.Add("fig");
    // Turning sorting on reorders the existing lines ignoring case: Apple, fig, pear.
    List.SetSorted(true);
    EXPECT_EQ(List.Text(), "Apple\r\nfig\r\npear\r\n");
    // In a sorted list Add returns the slot the line lands in: banana goes between Apple and fig,
    // at 1. APPLE matches Apple ignoring case, so it is dropped and the index 0 of the existing
    // line comes back, leaving Count at 4.
    EXPECT_EQ(List.Add("banana"), 1);
    EXPECT_EQ(List.Add("APPLE"), 0) << "a duplicate is ignored by default";
    EXPECT_EQ(List.Count(), 4);
    int Index = -1;
    // Find reports the match and its index (FIG gives fig at 2). On a miss it gives the insertion
    // point instead: grape belongs before pear, at 3.
    EXPECT_TRUE(List.Find("FIG", Index));
    EXPECT_EQ(Index, 2);
    EXPECT_FALSE(List.Find("grape", Index));
    EXPECT_EQ(Index, 3);
    EXPECT_EQ(List.IndexOf("Pear"), 3);
    // Under dupError a duplicate Add throws; under dupAccept it is stored, raising Count to 5.
    List.SetDuplicates(TDuplicates::dupError);
    EXPECT_THROW(List.Add("fig"), EStringListError);
    List.SetDuplicates(TDuplicates::dupAccept);
    List.Add("fig");
    EXPECT_EQ(List.Count(), 5);
    // A sorted list refuses Insert at a chosen position.
    EXPECT_THROW(List.Insert(0, "x"), EStringListError);
    // Once case counts, Apple still comes first, and IndexOf("FIG") no longer matches "fig".
    List.SetCaseSensitive(true);
    EXPECT_EQ(List.Strings(0), "Apple") << "capitals sort first by code";
    EXPECT_EQ(List.IndexOf("FIG"), -1);
}

TEST(StringListTest, AssignAndAddStringsCopyLines) {
    TStringList Source, Copy;
    Source.SetText("a\nb");
    Copy.Add("old");
    // Assign replaces Copy's lines, so "old" is gone; AddStrings then appends Source's two lines
    // for a total of four. Assigning from a TComponent that is not a string list raises
    // EConvertError.
    Copy.Assign(&Source);
    EXPECT_EQ(Copy.Text(), "a\r\nb\r\n");
    Copy.AddStrings(Source);
    EXPECT_EQ(Copy.Count(), 4);
    TComponent NotAList(nullptr);
    EXPECT_THROW(Copy.Assign(&NotAList), EConvertError);
}

namespace {

// A list that holds no line objects: Strings makes each line, as a list over other storage
// would.
class TMadeLines : public TStrings {
public:
    explicit TMadeLines(std::vector<std::string> Lines) : FLines(std::move(Lines)) {}
    int Count() const override { return static_cast<int>(FLines.size()); }
    // vector::at throws std::out_of_range on a bad index, not EStringListError.
    std::string Strings(int Index) const override { return FLines.at(static_cast<size_t>(Index)); }
    void SetStrings(int Index, const std::string& Value) override {
        FLines.at(static_cast<size_t>(Index)) = Value;
    }
    void Insert(int Index, const std::string& Value) override {
        FLines.insert(FLines.begin() + Index, Value);
    }
    void Delete(int Index) override { FLines.erase(FLines.begin() + Index); }
    void Clear() override { FLines.clear(); }

private:
    // The only storage. Text, TextSize and TextEquals come from TStrings and reach these lines
    // only through the overrides above.
    std::vector<std::string> FLines;
};

}  // namespace

// For each set of lines, the line-holding TStringList and TMadeLines must give the same Text:
// every line followed by "\r\n". TextSize must equal that text's length, and TextEquals must be
// true only for exactly that text.
TEST(StringListTest, TheTextsLengthAndComparisonAgreeWithTheMadeTextForEveryKindOfList) {
    // {"a\r\nb"} is one line that holds a break, yet its text matches that of {"a", "b"}. {""}
    // gives "\r\n".
    const std::vector<std::vector<std::string>> Lists = {
        {}, {""}, {"select 1"}, {"a", "", "b"}, {"a\r\nb"}, {"a", "b"}, {"x;\ny", "z\r"},
    };
    // The texts compared with: each list's own, and texts near them.
    std::vector<std::string> Texts = {"", "\r\n", "a\r\nb", "a\r\nb\r\n\r\n", "select 1\n"};
    for (const auto& Lines : Lists) {
        TStringList Held;
        for (const std::string& Line : Lines) Held.Add(Line);
        // Each list adds its own text, that text plus "x", and that text less its first character,
        // so TextEquals also meets near misses of equal and of different length.
        Texts.push_back(Held.Text());
        Texts.push_back(Held.Text() + "x");
        if (!Held.Text().empty()) Texts.push_back(Held.Text().substr(1));
    }
    for (const auto& Lines : Lists) {
        TStringList Held;
        for (const std::string& Line : Lines) Held.Add(Line);
        const TMadeLines Made(Lines);
        std::string Want;
        for (const std::string& Line : Lines) Want += Line + "\r\n";
        for (const TStrings* List :
             {static_cast<const TStrings*>(&Held), static_cast<const TStrings*>(&Made)}) {
            SCOPED_TRACE(Want);
            EXPECT_EQ(List->Text(), Want);
            EXPECT_EQ(List->TextSize(), Want.size());
            for (const std::string& Text : Texts)
                EXPECT_EQ(List->TextEquals(Text), Text == Want) << Text;
        }
        // HeldLine points at a stored line only in TStringList; TMadeLines holds none. Indexes
        // Count and -1 give nullptr rather than raising.
        EXPECT_EQ(Made.HeldLine(0), nullptr);
        if (!Lines.empty()) {
            ASSERT_NE(Held.HeldLine(0), nullptr);
            EXPECT_EQ(*Held.HeldLine(0), Lines[0]);
        }
        EXPECT_EQ(Held.HeldLine(Held.Count()), nullptr);
        EXPECT_EQ(Held.HeldLine(-1), nullptr);
    }
    // Lines are copied from a list of either kind.
    TStringList Copy, Other;
    Other.SetText("p\nq");
    Copy.Assign(&Other);
    // AddStrings reads the made lines through Strings, so a temporary TMadeLines works as a
    // source.
    Copy.AddStrings(TMadeLines({"m", "n"}));
    EXPECT_EQ(Copy.Text(), "p\r\nq\r\nm\r\nn\r\n");
}
