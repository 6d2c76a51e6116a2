// The text shortcuts of UPPER, LOWER and LIKE '%...%' answer what the general path answers:
// every text of a table (nulls, empty texts, accents, Greek, control characters, texts longer
// than a value's own room) under single- and multi-byte code pages, with and without case,
// each condition or value worked out with the shortcuts taken and again without them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "code_page_scope.h"
#include "expression_test_support.h"
#include "sql_test_support.h"

namespace {

// Takes the text shortcuts or leaves them for a scope, and takes them again at its end.
using TShortcutsScope = TSwitchScope<SetTextShortcutsTaken>;

const std::string LongText = std::string(280, 'x') + "Kowalski";

// The texts of the table (UTF-8; nullptr a null), each read into a single-byte column NAME
// and a wide column WNAME.
const std::vector<const char*> ShortcutTexts = {
    "Kowalski",
    "kowalska",
    "KOWAL",
    "Jan Kowal-Nowak",
    nullptr,
    "",
    "k",
    "a_b%c",
    "kowalski@mail.example",
    "+30 210 555-01",
    "Ca\xc3\xa7\xc3\xa3o J\xc3\xa9r\xc3\xb4me",                  // accented Latin letters
    "\xce\xa3\xcf\x80\xcf\x8d\xcf\x81\xce\xbf\xcf\x82",          // Greek, lower with a tonos
    "\xce\xa0\xce\x91\xce\xa0\xce\x91\xce\x94\xce\x9f\xce\xa3",  // Greek capitals
    "a\x01"
    "b",  // a control character
    LongText.c_str(),
};

// Patterns of the shortcut's shape and of others (the general path only): an SQL literal and
// the ESCAPE clause that follows the LIKE, if any.
const std::vector<std::pair<std::string, std::string>> Patterns = {
    {"'%k%'", ""},
    {"'%K%'", ""},
    {"'%kowal%'", ""},
    {"'%OWAL%'", ""},
    {"'%w_l%'", ""},
    {"'%_%'", ""},
    {"'%__%'", ""},
    {"'%%'", ""},
    {"'%'", ""},
    {"'%a%b%'", ""},
    {"'kowal%'", ""},
    {"'%ski'", ""},
    {"'%@%'", ""},
    {"'% %'", ""},
    {"'%-%'", ""},
    {"'%\x02%'", ""},
    {"'%\xce\xbf\xcf\x82%'", ""},
    {"'%\xcf\x80\xcf\x8d%'", ""},
    {"'%\xce\xa0\xce\x91%'", ""},
    {"'%\xc3\xa9r%'", ""},
    {"'%\xc3\x89R%'", ""},
    {"'%xkowalski%'", ""},
    {"'%kowalskix%'", ""},
    {"'%!%%'", " ESCAPE '!'"},
    {"'%!_%'", " ESCAPE '!'"},
    {"'%_b!%c%'", " ESCAPE '!'"},
};

// What a condition gives for every row with the shortcuts taken, and what it gives without.
struct TBothWays {
    std::vector<int> Taken;
    std::vector<int> General;
};

TBothWays Filtered(TMemoryTable& Table, const std::string& Condition, bool CaseInsensitive) {
    TBothWays Result;
    {
        const TShortcutsScope Shortcuts(true);
        // The same condition twice: what the first pass kept serves the second.
        Result.Taken = Table.Filter(Condition, CaseInsensitive);
        TSKNExpression Kept;
        Kept.ParseForFilter(&Table.Cursor(), Condition, CaseInsensitive, false);
        EXPECT_EQ(Table.Matching(Kept), Result.Taken) << Condition;
        EXPECT_EQ(Table.Matching(Kept), Result.Taken) << Condition;
    }
    const TShortcutsScope Shortcuts(false);
    Result.General = Table.Filter(Condition, CaseInsensitive);
    return Result;
}

TMemoryTable TextTable() {
    TMemoryTable Table({{"NAME", aftString, 300}, {"WNAME", aftWideString, 300}});
    for (const char* Text : ShortcutTexts) Table.Add({Text, Text});
    return Table;
}

// A value as the bytes it holds: type, null flag, size and data.
std::string Bytes(const TSKNVariant& Value) {
    std::string Shown = std::to_string(Value.DataType()) + (Value.IsNull() ? " null " : " ") +
                        std::to_string(Value.DataSize()) + ":";
    if (!Value.IsNull())
        Shown.append(static_cast<const char*>(Value.pData()),
                     static_cast<size_t>(Value.DataSize()));
    return Shown;
}

// The bytes of Text's value for each row in turn (long, short, null and empty rows one after
// the other in one value's room), with the shortcuts taken or not.
std::vector<std::string> ValuesByRow(TMemoryTable& Table, const std::string& Text, bool Taken) {
    const TShortcutsScope Shortcuts(Taken);
    TParsedValue Parsed = ParseValue(Text, nullptr, &Table.Cursor());
    std::vector<std::string> Result;
    for (size_t Row = 0; Row < Table.Count(); ++Row) {
        Table.Select(Row);
        Parsed.Expression->AssignCursor(&Table.Cursor(), nullptr, nullptr);
        Result.push_back(Bytes(*Parsed.Expression->GetValue(true)));
    }
    return Result;
}

}  // namespace

TEST(TextShortcuts, LikeOverUpperAndPlainTextsAnswersAsTheGeneralMatcher) {
    for (const char* Page : {"windows-1252", "windows-1253", "UTF-8"}) {
        const TCodePageScope CodePage(Page);
        TMemoryTable Table = TextTable();
        for (const auto& [Pattern, Escape] : Patterns) {
            for (const std::string& Condition :
                 {"upper(NAME) LIKE upper(" + Pattern + ")" + Escape,
                  "NAME LIKE " + Pattern + Escape,
                  "lower(NAME) NOT LIKE lower(" + Pattern + ")" + Escape,
                  "WNAME LIKE " + Pattern + Escape,
                  "upper(WNAME) LIKE upper(" + Pattern + ")" + Escape}) {
                for (bool CaseInsensitive : {false, true}) {
                    const TBothWays Both = Filtered(Table, Condition, CaseInsensitive);
                    EXPECT_EQ(Both.Taken, Both.General)
                        << Page << " " << Condition << (CaseInsensitive ? " nocase" : "");
                }
            }
        }
    }
}

TEST(TextShortcuts, LikeOverChangedCaseWithFixedPatternsAnswersAsTheGeneralPath) {
    // The operand UPPER or LOWER of a column (single-byte, wide, or changed twice) against a
    // pattern fixed for the statement (a constant, its case changed once or twice, null) or
    // read per row (a column); each under NOT and OR too.
    const std::vector<std::string> Forms = {
        "upper(NAME) LIKE {}",
        "lower(NAME) LIKE lower(upper({}))",
        "upper(NAME) LIKE lower({})",
        "lower(upper(NAME)) LIKE upper({})",
        "upper(WNAME) LIKE upper({})",
        "NOT (upper(NAME) LIKE upper({}))",
        "upper(NAME) LIKE upper({}) OR NAME IS NULL",
        "upper(NAME) LIKE upper(NAME || {})",
    };
    // Middles of 64 and 65 bytes: the longest searched through a table per byte, and longer.
    std::vector<std::string> Literals = {"''", "NULL", "upper(NULL)",
                                         "'%" + std::string(63, 'x') + "k%'",
                                         "'%" + std::string(64, 'X') + "K%'"};
    for (const auto& [Pattern, Escape] : Patterns)
        if (Escape.empty()) Literals.push_back(Pattern);
    for (const char* Page : {"windows-1252", "windows-1253", "UTF-8"}) {
        const TCodePageScope CodePage(Page);
        TMemoryTable Table = TextTable();
        for (const std::string& Form : Forms) {
            for (const std::string& Literal : Literals) {
                std::string Condition = Form;
                Condition.replace(Condition.find("{}"), 2, Literal);
                for (bool CaseInsensitive : {false, true}) {
                    const TBothWays Both = Filtered(Table, Condition, CaseInsensitive);
                    EXPECT_EQ(Both.Taken, Both.General)
                        << Page << " " << Condition << (CaseInsensitive ? " nocase" : "");
                }
            }
        }
    }
}

TEST(TextShortcuts, LikeWorksOutAKeptPatternAgainAfterTheCodePageChanges) {
    // Bytes of windows-1252 read again under windows-1253: E0 (a-grave, upper-cased to C0)
    // becomes upsilon with dialytika and tonos, which keeps its case; FC (u-diaeresis, to DC)
    // becomes omicron with tonos, upper-cased to BC; DC becomes alpha with tonos, to A2; BC
    // (a fraction without case) becomes capital omicron with tonos. A pattern or a table of
    // matching bytes kept from the first code page answers wrongly under the second.
    TMemoryTable Table({{"NAME", aftString, 20}});
    const TCodePageScope CodePage("windows-1252");
    for (const char* Text : {"x\xc3\xa0y", "xy", "\xc3\xbc", "\xc3\x9c", "\xc2\xbc"})
        Table.Add({Text});
    TSKNExpression Grave, Diaeresis;
    Grave.ParseForFilter(&Table.Cursor(), "upper(NAME) LIKE upper('%\xc3\xa0%')", false, false);
    Diaeresis.ParseForFilter(&Table.Cursor(), "upper(NAME) LIKE upper('%\xc3\xbc%')", false, false);
    EXPECT_EQ(Table.Matching(Grave), std::vector<int>({0}));
    EXPECT_EQ(Table.Matching(Diaeresis), std::vector<int>({2, 3}));
    const TCodePageScope Greek("windows-1253");
    EXPECT_EQ(Table.Matching(Grave), std::vector<int>({0}));
    EXPECT_EQ(Table.Matching(Diaeresis), std::vector<int>({2, 4}));
    const TShortcutsScope Shortcuts(false);
    EXPECT_EQ(Table.Matching(Grave), std::vector<int>({0}));
    EXPECT_EQ(Table.Matching(Diaeresis), std::vector<int>({2, 4}));
}

TEST(TextShortcuts, LikeFindsWhatTheCollationCallsTheSameCharacter) {
    const TCodePageScope CodePage("windows-1253");
    TMemoryTable Table = TextTable();
    using TCase = std::pair<std::string, std::vector<int>>;
    const std::vector<TCase> Cases = {
        // Rows 0 to 3, 8 and the long text hold the name; row 4 is null, row 5 empty.
        {"upper(NAME) LIKE upper('%kowal%')", {0, 1, 2, 3, 8, 14}},
        {"NAME LIKE '%owal%'", {0, 1, 3, 8, 14}},
        {"NAME LIKE '%_%'", {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {"upper(NAME) LIKE upper('%k%')", {0, 1, 2, 3, 6, 8, 14}},
        // Greek under its own code page: the lower word with a final sigma, found upper-cased.
        {"upper(NAME) LIKE upper('%\xcf\x81\xce\xbf\xcf\x82%')", {11}},
        {"NAME LIKE '%\xce\xa0\xce\x91\xce\x94%'", {12}},
        // The collation ignores control characters: one stands for another.
        {"NAME LIKE '%a\x02"
         "b%'",
         {13}},
        {"NAME LIKE '%kowalski%'", {8}},
        {"NAME LIKE '%xKowalski%'", {14}},
        {"NAME LIKE '%skix%'", {}},
    };
    for (const auto& [Condition, Expected] : Cases) {
        const TBothWays Both = Filtered(Table, Condition, false);
        EXPECT_EQ(Both.Taken, Expected) << Condition;
        EXPECT_EQ(Both.General, Expected) << Condition;
    }
    // Without case, the pattern's letters find their other case in the texts.
    EXPECT_EQ(Filtered(Table, "NAME LIKE '%KOWALSK%'", true).Taken,
              std::vector<int>({0, 1, 8, 14}));
}

TEST(TextShortcuts, LikeAsksAgainAfterTheCodePageChanges) {
    // The byte E0 is a-grave under windows-1252 and upsilon with dialytika and tonos under
    // windows-1253; C0 is A-grave and iota with dialytika and tonos. Case aside, the two are
    // one letter under the first code page and two under the second.
    std::vector<int> Found;
    TMemoryTable Table({{"NAME", aftString, 20}});
    TSKNExpression Condition;
    {
        const TCodePageScope CodePage("windows-1252");
        Table.Add({"x\xc3\xa0y"});
        Condition.ParseForFilter(&Table.Cursor(), "NAME LIKE '%\xc3\x80%'", true, false);
        EXPECT_EQ(Table.Matching(Condition), std::vector<int>({0}));
        const TCodePageScope Greek("windows-1253");
        EXPECT_EQ(Table.Matching(Condition), std::vector<int>());
        const TShortcutsScope Shortcuts(false);
        EXPECT_EQ(Table.Matching(Condition), std::vector<int>());
    }
}

TEST(TextShortcuts, UpperAndLowerWriteTheBytesTheGeneralPathWrites) {
    for (const char* Page : {"windows-1252", "windows-1253", "UTF-8"}) {
        const TCodePageScope CodePage(Page);
        TMemoryTable Table = TextTable();
        for (const char* Text : {"upper(NAME)", "lower(NAME)", "upper(lower(NAME))", "upper(WNAME)",
                                 "upper('%k%')", "upper('')", "upper(NULL)",
                                 "lower('\xce\xa3\xce\x91\xce\xa3')", "upper(NAME || 'a')"}) {
            const auto Taken = ValuesByRow(Table, Text, true);
            EXPECT_EQ(Taken, ValuesByRow(Table, Text, false)) << Page << " " << Text;
        }
    }
    const TCodePageScope CodePage("windows-1253");
    TMemoryTable Table = TextTable();
    const auto Upper = ValuesByRow(Table, "upper(NAME)", true);
    const auto Written = [](const std::string& Utf8) {
        const std::string Ansi = Utf8ToAnsi(Utf8);
        return std::to_string(bftVarchar) + " " + std::to_string(Ansi.size() + 1) + ":" + Ansi +
               std::string(1, '\0');
    };
    EXPECT_EQ(Upper[0], Written("KOWALSKI"));
    EXPECT_EQ(Upper[5], Written(""));
    EXPECT_EQ(Upper[11], Written("\xce\xa3\xce\xa0\xce\x8e\xce\xa1\xce\x9f\xce\xa3"));
    EXPECT_EQ(Upper[14], Written(std::string(280, 'X') + "KOWALSKI"));
}

namespace {

// Guests and their stays as the invoice transfer searches them: names, phones, mails and
// companies with nulls, empty texts, accents and repeats, stays cancelled or not.
class TransferSearch : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table GD (ID integer, GuestCode varchar(10), FirstName varchar(30), LastName "
            "varchar(40), Phone varchar(20), Mobile varchar(20), CompName varchar(60), email "
            "varchar(60), City varchar(30), primary key (ID))");
        Run("create table GR (ID integer, GuestCode varchar(10), RoomNumber varchar(10), "
            "Cancelled varchar(5), Notes varchar(200), primary key (ID))");
        Run("create index GR_GuestCode on GR (GuestCode)");
        const char* const Guests[] = {
            "1, 'G1', 'Jan', 'Kowalski', '+48 22 555', NULL, 'Kowal Sp.', 'jan@kowal.example', "
            "'Warszawa'",
            "2, 'G2', 'Anna', 'kowalska', NULL, '601-202', '', NULL, 'Krak\xc3\xb3w'",
            "3, 'G3', 'Nikos', 'Papadopoulos', '210 555', '', 'Hotel K', 'nikos@x.example', "
            "'Athens'",
            "4, 'G4', NULL, NULL, NULL, NULL, NULL, NULL, NULL",
            "5, 'G5', '\xc3\x89mile', 'Zola', '', '', 'KOWAL', '', 'Paris'",
            "6, 'G6', 'Bob', 'Kow_al', '1%2', '', '', 'b@w.example', 'Oslo'",
        };
        for (const char* Guest : Guests) Run(std::string("insert into GD values (") + Guest + ")");
        for (int ID = 1; ID <= 40; ++ID) {
            const std::string Guest = "G" + std::to_string(1 + ID % 7);  // G7 has no guest
            Run("insert into GR values (" + std::to_string(ID) + ", '" + Guest + "', '" +
                std::to_string(100 + ID % 9) + "', '" + (ID % 5 == 0 ? "True" : "False") + "', " +
                (ID % 3 == 0 ? "NULL" : "'" + std::string(150, 'n') + "'") + ")");
        }
    }

    static std::string Search(const std::string& Typed) {
        const std::string Like = " like upper('%" + Typed + "%'))";
        std::string Text =
            "select * from GR INNER JOIN GD on GD.GuestCode = GR.GuestCode WHERE "
            "((upper(GR.GuestCode)" +
            Like;
        for (const char* Column :
             {"FirstName", "LastName", "Phone", "Mobile", "CompName", "email", "City"})
            Text += " OR (upper(GD." + std::string(Column) + ")" + Like;
        return Text + " OR (upper(GR.RoomNumber)" + Like +
               ") AND (GR.Cancelled = 'False') order by GR.ID";
    }

    // The rows Search shows with its parameter p set to the wide text Pattern.
    static Rows ShownFor(TSKNQuery& Search, const char* Pattern) {
        Search.ParamByName("p")->SetAsWideString(Pattern);
        Search.Open();
        Rows Shown = ShownRows(Search);
        Search.Close();
        return Shown;
    }

    // The IDs of the stays a search gives.
    std::vector<std::string> Found(const std::string& Typed) {
        std::vector<std::string> IDs;
        for (const std::string& Row : SQL->Select(Search(Typed), "null"))
            IDs.push_back(Row.substr(0, Row.find(',')));
        return IDs;
    }
};

}  // namespace

TEST_F(TransferSearch, EveryKeystrokeFindsTheRowsOfTheGeneralPath) {
    for (const std::string Typed :
         {"k", "ko", "kow", "kowa", "kowal", "KOWAL", "_", "%", "55", "10", "\xc3\xa9", "\xc3\x89",
          "G", "g7", "@", "zzz", "w_l", "1%2"}) {
        Rows Taken, General;
        {
            const TShortcutsScope Shortcuts(true);
            Taken = SQL->Select(Search(Typed), "null");
        }
        {
            const TShortcutsScope Shortcuts(false);
            General = SQL->Select(Search(Typed), "null");
        }
        EXPECT_EQ(Taken, General) << Typed;
    }
    // Stays of guests 1, 2, 5 and 6 ("Kow_al") not cancelled; the IDs of
    // guest 1 are 7, 14, 21, 28 (35 cancelled), of guest 2 1, 8, 22, 29, 36 (15 cancelled),
    // of guest 5 4, 11, 18, 32, 39 (25 cancelled), of guest 6 12, 19, 26, 33 (5, 40 cancelled).
    EXPECT_EQ(Found("kow"),
              std::vector<std::string>({"1", "4", "7", "8", "11", "12", "14", "18", "19", "21",
                                        "22", "26", "28", "29", "32", "33", "36", "39"}));
    // An accented letter finds its capital: the stays of guest 5 not cancelled.
    EXPECT_EQ(Found("\xc3\xa9").size(), 5u);
}

TEST_F(TransferSearch, APatternFromAParameterIsReadAtEveryRun) {
    // One prepared search run again with each typed text gives what a search written with the
    // text as a literal gives.
    const std::string Condition =
        " from GD where upper(LastName) like upper(:p) or lower(City) like lower(:p) order by ID";
    auto Search = PreparedQuery("Hotel", "select ID, LastName" + Condition);
    for (const std::string Typed :
         {"%kow%", "%PAP%", "%%", "%ow_l%", "%\xc3\xb3%", "", "%zzz%", "kow%", "%K%"}) {
        Search->ParamByName("p")->SetAsString(Typed);
        Search->Open();
        const Rows Taken = ShownRows(*Search, "null");
        Search->Close();
        std::string Written = "select ID, LastName" + Condition;
        for (size_t At = Written.find(":p"); At != std::string::npos; At = Written.find(":p"))
            Written.replace(At, 2, "'" + Typed + "'");
        EXPECT_EQ(Taken, SQL->Select(Written, "null")) << Typed;
    }
}

namespace {

// Wide texts for the wide shortcut: Greek with and without tonos and dialytika, final sigma,
// accented Latin, a sharp s, a character of two code units, wildcards as text, and the table's
// texts above.
std::vector<const char*> WideTexts() {
    std::vector<const char*> All = ShortcutTexts;
    for (const char* Text : {
             "\xce\x91\xce\xbd\xcf\x84\xcf\x89\xce\xbd\xce\xaf\xce\xbf\xcf\x85",   // Antoniou
             "\xce\x86\xce\xbd\xce\xbd\xce\xb1 \xce\xb1\xce\xbd\xcf\x84\xcf\x8e",  // Anna, anto
             "\xce\x90\xce\xb1\xcf\x8a\xce\xb1",                                   // dialytika
             "\xce\xb1\xce\xbd\xcf\x84\xcf\x89 stra\xc3\x9f"
             "e",                   // sharp s
             "x\xf0\x9f\x98\x80y",  // two units
             "100% _sure_",
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
             "\xce\xb1\xce\xb2\xce\xb3\xce\xb4\xce\xb5\xce\xb6\xce\xb7\xce\xb8\xce\xb9"
             "\xce\xba\xce\xbb\xce\xbc",
         })
        All.push_back(Text);
    return All;
}

}  // namespace

TEST(TextShortcuts, LikeOverWideTextsAnswersAsTheGeneralPath) {
    // Wide patterns (a wide constant, UPPER or LOWER of one, a column of the row) and
    // single-byte ones read as wide, against a wide column as it is or changed in case, with
    // ESCAPE, NOT and OR; a pattern of more distinct characters than the answers keep rows for.
    const std::vector<std::pair<std::string, std::string>> WidePatterns = {
        {"'%\xce\xb1\xce\xbd\xcf\x84\xcf\x89%'", ""},  // anto
        {"'%\xce\x91\xce\x9d\xce\xa4\xce\xa9%'", ""},  // ANTO
        {"'%\xce\xac%'", ""},                          // alpha with tonos
        {"'%\xce\x86\xce\x9d%'", ""},                  // capital alpha with tonos, N
        {"'%\xcf\x82%'", ""},                          // final sigma
        {"'%\xce\xa3%'", ""},                          // capital sigma
        {"'%\xce\x90%'", ""},                          // iota with dialytika and tonos
        {"'%\xc3\x9f%'", ""},                          // sharp s
        {"'%SS%'", ""},
        {"'%\xf0\x9f\x98\x80%'", ""},
        {"'x_y'", ""},
        {"'x__y'", ""},
        {"'\xce\x91%'", ""},
        {"'%\xcf\x85'", ""},
        {"'%\xce\xbd_\xce\xbf%'", ""},
        {"'%0123456789\xce\xb1\xce\xb2\xce\xb3\xce\xb4\xce\xb5\xce\xb6\xce\xb7\xce\xb8%'", ""},
        {"'%abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\xce\xb1\xce\xb2%'", ""},
        {"'%100!%%'", " ESCAPE '!'"},
        {"'%!_sure!_'", " ESCAPE '!'"},
        {"'%\xce\xbd!%%'", " ESCAPE '!'"},
    };
    std::vector<std::pair<std::string, std::string>> All = Patterns;
    All.insert(All.end(), WidePatterns.begin(), WidePatterns.end());
    const std::vector<std::string> Forms = {
        "upper(WNAME) LIKE upper(cast({} as widestring(200))){}",
        "lower(WNAME) LIKE lower(cast({} as widestring(200))){}",
        "WNAME LIKE cast({} as widestring(200)){}",
        "NOT (upper(WNAME) LIKE cast({} as widestring(200)){})",
        "upper(WNAME) NOT LIKE upper({}){}",
        "upper(WNAME) LIKE upper({}){} OR WNAME IS NULL",
        "upper(WNAME) LIKE upper(WNAME || cast({} as widestring(200))){}",
    };
    // A pattern "%" Middle "%" with no other wildcard, searched for in each text.
    auto IsMiddle = [](const std::string& Pattern, const std::string& Escape) {
        if (!Escape.empty() || Pattern.size() < 5 || Pattern.compare(0, 2, "'%") != 0 ||
            Pattern.compare(Pattern.size() - 2, 2, "%'") != 0)
            return false;
        return Pattern.substr(2, Pattern.size() - 4).find_first_of("%_") == std::string::npos;
    };
    for (const char* Page : {"windows-1252", "windows-1253", "UTF-8"}) {
        const TCodePageScope CodePage(Page);
        TMemoryTable Table({{"WNAME", aftWideString, 300}});
        for (const char* Text : WideTexts()) Table.Add({Text});
        for (const std::string& Form : Forms) {
            for (const auto& [Pattern, Escape] : All) {
                std::string Condition = Form;
                Condition.replace(Condition.find("{}"), 2, Pattern);
                Condition.replace(Condition.find("{}"), 2, Escape);
                for (bool CaseInsensitive : {false, true}) {
                    // The shortcut reads the column where it lies in the record, and from its
                    // value copied out; it searches for a middle in the text where it lies,
                    // and among the units copied out.
                    // The first way also goes straight to the search on the rows after the
                    // first while the pattern's constant holds its value; the second does not.
                    for (const int Way : {0, 1, 2, 3, 4}) {
                        const bool InPlace = Way < 2 || Way == 4;
                        const bool Scans = Way % 2 == 0;
                        const TSwitchScope<SKNSetWideLikeReadsFieldsInPlace> Switch(InPlace);
                        const TSwitchScope<SKNSetWideLikeMiddleScansText> Scan(Scans);
                        const TSwitchScope<SKNSetWideLikeMiddleKeptByValueCount> Kept(Way != 4);
                        const int64_t Before = WideLikeShortcutsTaken();
                        const int64_t InPlaceBefore = SKNWideLikeReadsFieldsInPlaceRuns();
                        const int64_t ScansBefore = SKNWideLikeMiddleScansTextRuns();
                        const TBothWays Both = Filtered(Table, Condition, CaseInsensitive);
                        EXPECT_EQ(Both.Taken, Both.General)
                            << Page << " " << Condition << (CaseInsensitive ? " nocase" : "")
                            << (InPlace ? " in place" : "") << (Scans ? " scanned" : "");
                        // Each text but the null one was searched where it lies, for the
                        // middle of the first form's pattern, each pass.
                        const int64_t ScanRuns = SKNWideLikeMiddleScansTextRuns() - ScansBefore;
                        const bool Middle = &Form == &Forms.front() && IsMiddle(Pattern, Escape);
                        EXPECT_GE(ScanRuns, Scans && Middle
                                                ? static_cast<int64_t>(3 * (Table.Count() - 1))
                                                : 0)
                            << Page << " " << Condition;
                        if (!Scans) {
                            EXPECT_EQ(ScanRuns, 0) << Page << " " << Condition;
                        }
                        // Every row but the null one (whose empty text is matched by the
                        // general path against a single-byte pattern) took the wide shortcut
                        // each pass, reading the column in place where it may.
                        EXPECT_GE(WideLikeShortcutsTaken() - Before,
                                  static_cast<int64_t>(3 * (Table.Count() - 1)))
                            << Page << " " << Condition;
                        const int64_t InPlaceRuns =
                            SKNWideLikeReadsFieldsInPlaceRuns() - InPlaceBefore;
                        EXPECT_GE(InPlaceRuns,
                                  InPlace ? static_cast<int64_t>(3 * (Table.Count() - 1)) : 0)
                            << Page << " " << Condition;
                        if (!InPlace) {
                            EXPECT_EQ(InPlaceRuns, 0) << Page << " " << Condition;
                        }
                    }
                }
            }
        }
    }
}

TEST(TextShortcuts, LikeOverWideTextsFindsGreekAndLatinInAnyCase) {
    const TCodePageScope CodePage("windows-1253");
    TMemoryTable Table({{"WNAME", aftWideString, 300}});
    for (const char* Text : WideTexts()) Table.Add({Text});
    // Rows 15 to 21 are the wide texts added above the table's own.
    using TCase = std::pair<std::string, std::vector<int>>;
    const std::vector<TCase> Cases = {
        // "anto" upper-cased finds Antoniou, "anto" and the sharp s row, not the tonos of
        // "ANTO" with an accented omega (secondary difference under case too).
        {"upper(WNAME) LIKE upper(cast('%\xce\xb1\xce\xbd\xcf\x84\xcf\x89%' as widestring(20)))",
         {15, 18}},
        {"upper(WNAME) LIKE upper(cast('%kowal%' as widestring(20)))", {0, 1, 2, 3, 8, 14}},
        {"upper(WNAME) LIKE cast('%\xce\xa3%' as widestring(20))", {11, 12}},
        {"WNAME LIKE cast('x_y' as widestring(20))", {}},
        {"WNAME LIKE cast('x__y' as widestring(20))", {19}},
        {"WNAME LIKE cast('%!_sure!_' as widestring(20)) ESCAPE '!'", {20}},
    };
    for (const auto& [Condition, Expected] : Cases) {
        const TBothWays Both = Filtered(Table, Condition, false);
        EXPECT_EQ(Both.Taken, Expected) << Condition;
        EXPECT_EQ(Both.General, Expected) << Condition;
    }
}

TEST_F(TransferSearch, AWidePatternFromAParameterIsReadAtEveryRun) {
    // The guest search's statement over wide columns, its pattern a wide parameter upper-cased,
    // prepared once and run with each typed text, answers as the general path does.
    Run("create table GW (ID integer, LastName widestring(40), City widestring(30), "
        "primary key (ID))");
    const char* const Guests[] = {
        "1, '\xce\x91\xce\xbd\xcf\x84\xcf\x89\xce\xbd\xce\xaf\xce\xbf\xcf\x85', "
        "'\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1'",
        "2, 'Antoniou', 'Athens'",
        "3, '\xce\x9a\xcf\x89\xce\xbd\xcf\x83\xcf\x84\xce\xb1\xce\xbd\xcf\x84\xce\xaf\xce\xbd\xce"
        "\xbf\xcf\x85', NULL",
        "4, NULL, '\xce\xa0\xce\xac\xcf\x84\xcf\x81\xce\xb1'",
        "5, '', 'K\xc3\xb6ln'",
    };
    for (const char* Guest : Guests) Run(std::string("insert into GW values (") + Guest + ")");
    auto Search = PreparedQuery("Hotel",
                                "select ID from GW where upper(LastName) like upper(:p) "
                                "or upper(City) like upper(:p) order by ID");
    using TCase = std::pair<std::string, Rows>;
    const std::vector<TCase> Cases = {
        {"%\xce\xb1%", {"1", "3", "4"}},
        {"%\xce\xb1\xce\xbd%", {"1", "3"}},
        {"%\xce\xb1\xce\xbd\xcf\x84%", {"1", "3"}},
        {"%\xce\xb1\xce\xbd\xcf\x84\xcf\x89%", {"1"}},
        {"%ant%", {"2"}},
        {"%\xc3\xb6%", {"5"}},
        {"%%", {"1", "2", "3", "4", "5"}},
        {"%\xce\xac%", {"4"}},
        {"%zzz%", {}},
    };
    for (const auto& [Typed, Expected] : Cases) {
        for (bool Taken : {true, false}) {
            const TShortcutsScope Shortcuts(Taken);
            const int64_t Before = WideLikeShortcutsTaken();
            Search->ParamByName("p")->SetAsWideString(Typed);
            Search->Open();
            EXPECT_EQ(ShownRows(*Search), Expected) << Typed << (Taken ? "" : " general");
            Search->Close();
            // Each of the five rows has its last name matched the wide way at least.
            EXPECT_GE(WideLikeShortcutsTaken() - Before, Taken ? 5 : 0) << Typed;
        }
    }
}

TEST_F(TransferSearch, AWideColumnReadInPlaceAnswersAsItsValueCopiedOut) {
    // Texts as long as their column takes, shorter and empty ones and a null, against patterns
    // of Greek final and capital sigma, accents and a text as long as the column, the column as
    // it is and changed in case.
    Run("create table WF (ID integer, W widestring(4), primary key (ID))");
    const char* const Texts[] = {
        "'ÎÎÎ¤Î©'",
        "'Î¬Î½ÏÏ'",
        "'Ï'",
        "'Î£ÏÏÎ£'",
        "'ab'",
        "''",
        "'Î±Î²Î³Î´'",
        "NULL",
        "'xðy'",
    };
    int ID = 0;
    for (const char* Text : Texts)
        Run("insert into WF values (" + std::to_string(++ID) + ", " + std::string(Text) + ")");
    const char* const Patterns[] = {
        "%Î±%", "%Ï%", "%Î£Î£%",     "%Î©", "Î¬%", "%Î³Î´%", "%Î±Î½ÏÏ%",
        "%%",   "_Î½__",  "%ð%",
    };
    for (const char* Where : {"upper(W) like upper(:p)", "lower(W) like :p", "W like :p"}) {
        auto Search = PreparedQuery(
            "Hotel", std::string("select ID from WF where ") + Where + " order by ID");
        for (const char* Pattern : Patterns) {
            SCOPED_TRACE(std::string(Where) + " " + Pattern);
            auto Found = [&] { return ShownFor(*Search, Pattern); };
            Rows Copied, General;
            {
                const TSetOff<SKNSetWideLikeReadsFieldsInPlace> Off;
                Copied = Found();
                const TShortcutsScope Shortcuts(false);
                General = Found();
            }
            const int64_t Before = SKNWideLikeReadsFieldsInPlaceRuns();
            EXPECT_EQ(Found(), Copied);
            EXPECT_EQ(Copied, General);
            // Every text not null was read in place (an empty one is stored as a null), where
            // the pattern is searched for in each (a fixed start is a range of the texts; "%%"
            // holds for any text without a test of it).
            if (Pattern[0] == '%' && std::strcmp(Pattern, "%%") != 0) {
                EXPECT_GE(SKNWideLikeReadsFieldsInPlaceRuns() - Before, 7);
            }
        }
    }
}

TEST_F(TransferSearch, AJoinsWideColumnReadInItsRecordAnswersAsItsValueCopiedOut) {
    // The transfer search's join over wide columns of stays and guests, its pattern a wide
    // parameter: an inner join and a left join (whose guest side a stay without a guest leaves
    // out), texts as long as their column, shorter and empty ones and nulls, Greek final and
    // capital sigma and accents. Read in the records that hold them, the columns give the rows
    // their values copied out of the join's row give.
    Run("create table SW (ID integer, Code widestring(4), Room widestring(6), "
        "primary key (ID))");
    Run("create table GW2 (ID integer, Code widestring(4), LastName widestring(8), "
        "City widestring(6), primary key (ID))");
    Run("create unique index GW2_Code on GW2 (Code)");
    const char* const Guests[] = {
        "1, 'G1', '\xce\x91\xce\xbd\xcf\x84\xcf\x89\xce\xbd\xce\xaf\xce\xbf\xcf\x85', "
        "'\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1'",
        "2, 'G2', 'Antoniou', NULL",
        "3, 'G3', '\xce\xa3\xcf\x89\xcf\x84\xce\xb7\xcf\x81\xce\xaf\xce\xbf\xcf\x82', "
        "'\xce\xa0\xce\xac\xcf\x84\xcf\x81\xce\xb1'",
        "4, 'G4', NULL, ''",
        "5, '\xce\x91\xce\x91\xce\x91\xce\x91', "
        "'\xce\xb1\xce\xb1\xce\xb1\xce\xb1\xce\xb1\xce\xb1\xce\xb1\xce\xb1', 'K\xc3\xb6ln'",
    };
    for (const char* Guest : Guests) Run(std::string("insert into GW2 values (") + Guest + ")");
    const char* const Stays[] = {
        "1, 'G1', '101'",
        "2, 'G2', '\xce\xa3\xce\x9f\xce\xa5\xce\x99\xce\xa4\xce\x91'",
        "3, 'G3', NULL",
        "4, 'G4', ''",
        "5, '\xce\x91\xce\x91\xce\x91\xce\x91', '105'",
        "6, 'G9', '\xce\xac\xce\xbd\xcf\x89'",
        "7, 'G1', '107'",
    };
    for (const char* Stay : Stays) Run(std::string("insert into SW values (") + Stay + ")");
    const char* const Patterns[] = {
        "%\xce\xb1%",
        "%\xcf\x82%",
        "%\xce\xac%",
        "%ant%",
        "%\xc3\xb6%",
        "%%",
        "%\xce\xb1\xce\xb1\xce\xb1\xce\xb1\xce\xb1\xce\xb1\xce\xb1\xce\xb1",
        "%zzz%"};
    for (const char* Join : {"inner join", "left join"}) {
        auto Search = PreparedQuery(
            "Hotel", std::string("select SW.ID from SW ") + Join +
                         " GW2 on GW2.Code = SW.Code where upper(SW.Code) like upper(:p) or "
                         "upper(GW2.LastName) like upper(:p) or upper(GW2.City) like upper(:p) "
                         "or upper(SW.Room) like upper(:p) order by SW.ID");
        for (const char* Pattern : Patterns) {
            SCOPED_TRACE(std::string(Join) + " " + Pattern);
            auto Found = [&] { return ShownFor(*Search, Pattern); };
            Rows Copied, General;
            int64_t Before = SKNWideLikeReadsJoinFieldsInPlaceRuns();
            {
                const TSetOff<SKNSetWideLikeReadsJoinFieldsInPlace> Off;
                Copied = Found();
                EXPECT_EQ(SKNWideLikeReadsJoinFieldsInPlaceRuns(), Before);
                const TShortcutsScope Shortcuts(false);
                General = Found();
            }
            Before = SKNWideLikeReadsJoinFieldsInPlaceRuns();
            EXPECT_EQ(Found(), Copied);
            EXPECT_EQ(Copied, General);
            // Each stay's own code at least, never null, was read in its record.
            EXPECT_GE(SKNWideLikeReadsJoinFieldsInPlaceRuns() - Before, 5);
        }
    }
}

TEST_F(TransferSearch, AnUpperCasedPatternIsWorkedOutOncePerRunNotPerRow) {
    // The guest search over wide columns, run for a name typed key by key and taken back, gives
    // the rows of the general path at every key, and works each LIKE's upper-cased pattern out
    // once per new value, however many rows it reads.
    Run("create table GU (ID integer, LastName widestring(60), City widestring(60), "
        "primary key (ID))");
    const std::vector<const char*> Texts = WideTexts();
    int ID = 0;
    for (int Round = 0; Round < 3; ++Round)
        for (size_t k = 0; k < Texts.size(); ++k) {
            const auto Quoted = [](const char* Text) {
                return Text ? "'" + std::string(Text).substr(0, 60) + "'" : std::string("NULL");
            };
            ++ID;
            Run("insert into GU values (" + std::to_string(ID) + ", " + Quoted(Texts[k]) + ", " +
                Quoted(Texts[(k + Round + 1) % Texts.size()]) + ")");
        }
    auto Search = PreparedQuery("Hotel",
                                "select ID from GU where upper(LastName) like upper(:p) "
                                "or upper(City) like upper(:p) order by ID");
    // Antoniou typed forward, taken back to one letter, then "sigma" and Latin with accents.
    const std::vector<std::string> Typed = {"",
                                            "\xce\x91",
                                            "\xce\x91\xce\xbd",
                                            "\xce\x91\xce\xbd\xcf\x84",
                                            "\xce\x91\xce\xbd\xcf\x84\xcf\x89",
                                            "\xce\x91\xce\xbd\xcf\x84",
                                            "\xce\x91",
                                            "\xcf\x82",
                                            "\xcf\x83",
                                            "\xce\xa3",
                                            "\xce\xac",
                                            "\xc3\xa9r",
                                            "\xc3\x89R",
                                            "kow",
                                            "k",
                                            "ss",
                                            "\xc3\x9f",
                                            "_",
                                            "%"};
    size_t NonEmpty = 0;
    for (const std::string& Text : Typed) {
        Rows Shown[2];
        for (bool Taken : {true, false}) {
            const TShortcutsScope Shortcuts(Taken);
            const int64_t Before = WideLikePatternsWorkedOut();
            Search->ParamByName("p")->SetAsWideString("%" + Text + "%");
            Search->Open();
            Shown[Taken ? 0 : 1] = ShownRows(*Search);
            Search->Close();
            // Two LIKEs, each worked out once for the new value (a value met again may be
            // worked out again by a new run, never per row).
            if (Taken) {
                EXPECT_LE(WideLikePatternsWorkedOut() - Before, 2) << Text;
            }
        }
        EXPECT_EQ(Shown[0], Shown[1]) << Text;
        NonEmpty += Shown[0].empty() ? 0 : 1;
    }
    EXPECT_GE(NonEmpty, Typed.size() - 2);
}
