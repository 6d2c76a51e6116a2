// The lines of a query's text held as one shared text: they read as a list of lines does after
// every kind of change, a text handed out stays as it was, and the change events are told as a
// list of lines tells them.

#include "engine/components/query_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Name labels failure messages. Edit is applied the same way to a TStringList and to the
// TSKNQueryLines under test.
struct TEditCase {
    const char* Name;
    std::function<void(TStrings&)> Edit;
};

// Each case starts from the lines "one", "two", "three" (a line may hold a break of its own).
const std::vector<TEditCase>& EditCases() {
    // Built once and shared; the lambdas capture nothing. Indexes assume the three lines from
    // Fill, so Insert(3) appends and Delete(2) removes the last line.
    static const std::vector<TEditCase> Cases = {
        {"add", [](TStrings& L) { L.Add("four"); }},
        {"add an empty line", [](TStrings& L) { L.Add(""); }},
        {"insert first", [](TStrings& L) { L.Insert(0, "zero"); }},
        {"insert in the middle", [](TStrings& L) { L.Insert(2, "one and a half"); }},
        {"insert last", [](TStrings& L) { L.Insert(3, "last"); }},
        {"set a longer line", [](TStrings& L) { L.SetStrings(1, "two, said at length"); }},
        {"set a shorter line", [](TStrings& L) { L.SetStrings(2, "3"); }},
        {"set an empty line", [](TStrings& L) { L.SetStrings(0, ""); }},
        {"delete first", [](TStrings& L) { L.Delete(0); }},
        {"delete in the middle", [](TStrings& L) { L.Delete(1); }},
        {"delete last", [](TStrings& L) { L.Delete(2); }},
        {"clear", [](TStrings& L) { L.Clear(); }},
        {"clear and add",
         [](TStrings& L) {
             L.Clear();
             // A line holding a break of its own, plus semicolons, must read back exactly as the
             // list reads it.
             L.Add("select 1; -- a ';' in a comment\nselect 'a;b'");
         }},
        {"set the text", [](TStrings& L) { L.SetText("a\r\nb\rc\n\r\nd"); }},
        {"set an empty text", [](TStrings& L) { L.SetText(""); }},
        {"set a text ending in breaks", [](TStrings& L) { L.SetText("a\n\r\n\r"); }},
        {"set a text of breaks alone", [](TStrings& L) { L.SetText("\n\n\r\r\n"); }},
        {"set a text, then add",
         [](TStrings& L) {
             L.SetText("x\ny");
             L.Add("z");
         }},
        {"set a text within an update",
         [](TStrings& L) {
             // SetText runs between other edits inside one update, so the result depends on the
             // edits being applied in order.
             L.BeginUpdate();
             L.Delete(0);
             L.SetText("p\r\nq");
             L.Insert(1, "between");
             L.EndUpdate();
         }},
        {"assign",
         [](TStrings& L) {
             TStringList Other;
             Other.Add("x");
             Other.Add("y\r\nstill y");
             L.Assign(&Other);
         }},
        {"many changes",
         [](TStrings& L) {
             L.BeginUpdate();
             // i % (Count + 1) keeps every insert index within 0..Count. For example, i = 5 with 8
             // lines gives 5. After 50 inserts there are 53 lines; the 20 deletes use (i * 7) %
             // Count and leave 33.
             for (int i = 0; i < 50; ++i) L.Insert(i % (L.Count() + 1), std::to_string(i));
             for (int i = 0; i < 20; ++i) L.Delete((i * 7) % L.Count());
             L.SetStrings(L.Count() - 1, "end");
             L.EndUpdate();
         }},
    };
    return Cases;
}

void Fill(TStrings& Lines) {
    Lines.Add("one");
    // The second line carries its own "\n" into every case.
    Lines.Add("two\nstill two");
    Lines.Add("three");
}

void ExpectSameLines(const TSKNQueryLines& Lines, const TStringList& Expected, const char* Case) {
    // ASSERT leaves only this helper, so the calling loop goes on to the next case.
    ASSERT_EQ(Lines.Count(), Expected.Count()) << Case;
    for (int i = 0; i < Expected.Count(); ++i)
        EXPECT_EQ(Lines.Strings(i), Expected.Strings(i)) << Case << " line " << i;
    EXPECT_EQ(Lines.Text(), Expected.Text()) << Case;
    EXPECT_EQ(Lines.TextSize(), Expected.TextSize()) << Case;
    // TextEquals is checked both ways, against the list's text and from the list's side.
    EXPECT_TRUE(Lines.TextEquals(Expected.Text())) << Case;
    EXPECT_TRUE(Expected.TextEquals(Lines.Text())) << Case;
    EXPECT_EQ(*Lines.SharedText(), Expected.Text()) << Case;
}

}  // namespace

TEST(QueryLinesTest, EveryChangeReadsAsAListOfLines) {
    for (const TEditCase& Case : EditCases()) {
        TStringList Expected;
        TSKNQueryLines Lines;
        Fill(Expected);
        Fill(Lines);
        Case.Edit(Expected);
        Case.Edit(Lines);
        ExpectSameLines(Lines, Expected, Case.Name);
    }
}

TEST(QueryLinesTest, ATextHandedOutStaysAsItWasWhateverTheLinesDoAfter) {
    for (const TEditCase& Case : EditCases()) {
        TStringList Expected;
        TSKNQueryLines Lines;
        Fill(Expected);
        Fill(Lines);
        const std::string Before = Lines.Text();
        // Taken before the edit. The copy held outside must keep its content and its buffer
        // address while the lines change.
        const std::shared_ptr<const std::string> Held = Lines.SharedText();
        const char* const HeldBytes = Held->data();
        Case.Edit(Expected);
        Case.Edit(Lines);
        EXPECT_EQ(*Held, Before) << Case.Name;
        EXPECT_EQ(Held->data(), HeldBytes) << Case.Name << ": the held text did not move";
        ExpectSameLines(Lines, Expected, Case.Name);
    }
}

TEST(QueryLinesTest, TheTextIsHeldOnceAndSharedUntilItChanges) {
    TSKNQueryLines Lines;
    // Length 100000; the shared text adds "\r\n", giving 100002.
    const std::string Script(100000, 'x');
    Lines.Add(Script);
    const std::shared_ptr<const std::string> First = Lines.SharedText();
    // Asking again without a change returns the same pointer, not a rebuilt text.
    EXPECT_EQ(Lines.SharedText(), First) << "asked again, the same text";
    EXPECT_EQ(First->size(), Script.size() + 2);
    EXPECT_EQ(First->capacity(), First->size()) << "a long line's room is made to measure";
    Lines.Add("y");
    // A change makes a new text, while First keeps the old content.
    EXPECT_NE(Lines.SharedText(), First);
    EXPECT_EQ(*First, Script + "\r\n");
}

// A script set as text is made in one piece: its room is made to measure, not grown line by line.
TEST(QueryLinesTest, AScriptSetAsTextIsMadeToMeasure) {
    std::string Script;
    // 5000 lines, each ending in "\n".
    for (int i = 0; i < 5000; ++i) Script += "insert into t values (" + std::to_string(i) + ");\n";
    TStringList Expected;
    TSKNQueryLines Lines;
    Expected.SetText(Script);
    Lines.SetText(Script);
    ExpectSameLines(Lines, Expected, "script");
    EXPECT_EQ(Lines.SharedText()->capacity(), Lines.SharedText()->size());
}

TEST(QueryLinesTest, ChangeEventsAreToldAsAListOfLinesTellsThem) {
    for (const TEditCase& Case : EditCases()) {
        TStringList Expected;
        TSKNQueryLines Lines;
        Fill(Expected);
        Fill(Lines);
        // Both lists record their events in order, so the order and number of changing/change
        // calls must match too.
        std::vector<std::string> ExpectedEvents, Events;
        Expected.OnChanging = [&](TObject*) { ExpectedEvents.push_back("changing"); };
        Expected.OnChange = [&](TObject*) { ExpectedEvents.push_back("change"); };
        Lines.OnChanging = [&](TObject*) { Events.push_back("changing"); };
        Lines.OnChange = [&](TObject*) { Events.push_back("change"); };
        Case.Edit(Expected);
        Case.Edit(Lines);
        EXPECT_EQ(Events, ExpectedEvents) << Case.Name;
    }
}

TEST(QueryLinesTest, BadIndexesRaiseAndChangeNothing) {
    TSKNQueryLines Lines;
    Fill(Lines);
    const std::string Before = Lines.Text();
    // Valid indexes are 0..2 for reads, writes and deletes; Insert also accepts 3.
    EXPECT_THROW(Lines.Strings(3), EStringListError);
    EXPECT_THROW(Lines.Strings(-1), EStringListError);
    EXPECT_THROW(Lines.SetStrings(3, "x"), EStringListError);
    EXPECT_THROW(Lines.Insert(4, "x"), EStringListError);
    EXPECT_THROW(Lines.Insert(-1, "x"), EStringListError);
    EXPECT_THROW(Lines.Delete(3), EStringListError);
    // The throwing calls left both the text and the count unchanged.
    EXPECT_EQ(Lines.Text(), Before);
    EXPECT_EQ(Lines.Count(), 3);
}
