// The SQL lexer: tokens and their kinds, positions, comments, commands, lexical errors,
// parameters and the token cursor; and the parameter list.

#include "engine/sql/lexer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "error_codes.h"

namespace {

// The tokens of one command as "Kind'Text'" joined by blanks, e.g. "String'a' Comma','".
std::string Describe(const TSQLCommand& Command) {
    std::string Out;
    for (const TToken& Token : Command.Tokens) {
        if (!Out.empty()) Out += ' ';
        // Each kind's name loses its first three characters, leaving the short names the expected
        // strings use, such as "String" and "Comma".
        Out += std::string(TokenTypeName(Token.TokenType).substr(3)) + "'" + Token.Text + "'";
    }
    return Out;
}

// The first command of a script lexed without parameter substitution.
std::string DescribeScript(const std::string& Script) {
    // Passing true turns substitution off, so no list is needed and ":a" or "?" stay plain words;
    // the whole script is lexed in the constructor.
    TSKNLexer Lexer(Script, nullptr, true);
    if (Lexer.NumCommands() == 0) return "<none>";
    std::string Out = Describe(Lexer.Commands[0]);
    // Each further command is joined on with " ; ", the mark the expected strings use for a
    // command break.
    for (int32_t i = 1; i < Lexer.NumCommands(); ++i)
        Out += " ; " + Describe(Lexer.Commands[static_cast<size_t>(i)]);
    return Out;
}

std::string AsciiLowerForTest(std::string Text) {
    // Only the letters A to Z are lowered; every other byte is kept as it stands.
    for (char& C : Text)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return Text;
}

// One script and the text DescribeScript must give for it.
struct TScriptCase {
    const char* Script;
    const char* Tokens;
};

// One positional value, for scripts that fail on their parameters.
void AddParamForErrors(TSKNSQLParams& Params) { Params.AddCreated()->SetAsInteger(1); }

}  // namespace

// Operators come out as String tokens, a minus before a number is a token of its own ("x=-1" gives
// x, =, - and then Int 1), and a quote inside a word stays part of that word ("a'b").
TEST(Lexer, TokensOfScripts) {
    // Quoted and bracketed texts lose their marks, and a doubled closing mark stands for one
    // ('it''s', [a]]b]); a keyword in brackets stays a BracketedString; "!=" is two tokens, while
    // "<>", "<=", ">=" and "||" are one each.
    const TScriptCase Cases[] = {
        {"select a, b from t",
         "ReservedWord'select' String'a' Comma',' String'b' ReservedWord'from' String't'"},
        {"'it''s'", "QuotedString'it's'"},
        {"\"Guest Name\"", "QuotedString'Guest Name'"},
        {"[a]]b]", "BracketedString'a]b'"},
        {"[select]", "BracketedString'select'"},
        {"'a\nb'", "QuotedString'a\nb'"},
        {"1.5E+3", "Float'1.5E+3'"},
        {"2e-3", "Float'2e-3'"},
        {".5", "Float'.5'"},
        {"42", "Int'42'"},
        {"a.b", "String'a' Dot'.' String'b'"},
        {"t.*", "String't' Dot'.' String'*'"},
        {"..", "Dot'.' Dot'.'"},
        {"1-2", "Int'1' String'-' Int'2'"},
        {"a+b-c", "String'a' String'+' String'b' String'-' String'c'"},
        {"x=-1", "String'x' String'=' String'-' Int'1'"},
        {"a*b/c", "String'a' String'*' String'b' String'/' String'c'"},
        {"a<>b", "String'a' String'<>' String'b'"},
        {"a<=b", "String'a' String'<=' String'b'"},
        {"a>=b", "String'a' String'>=' String'b'"},
        {"a<b>c", "String'a' String'<' String'b' String'>' String'c'"},
        {"a||b", "String'a' String'||' String'b'"},
        {"a|b", "String'a' String'|' String'b'"},
        {"a!=b", "String'a' String'!' String'=' String'b'"},
        {"f(a,b)", "String'f' LeftParenthesis'(' String'a' Comma',' String'b' RightParenthesis')'"},
        {"a'b", "String'a'b'"},
        {"select\t*\r\nfrom", "ReservedWord'select' String'*' ReservedWord'from'"},
        // Backtick names: a backslash takes the next character as it stands.
        {"`select`", "String'select'"},
        {"`a\\xb`", "String'axb'"},
        {"`a\\\\b`", "String'a\\b'"},
        {"`a``b`", "String'a`b'"},
        {"`:p`", "String':p'"},
        // Comments end the token before them and separate tokens.
        {"a--x\nb", "String'a' String'b'"},
        {"a/*c*/b", "String'a' String'b'"},
        {"a /* c\n d */ b -- e", "String'a' String'b'"},
        {"select 1 /* never closed", "ReservedWord'select' Int'1'"},
        // Parameter marks stay bare words when parameters are not substituted.
        {":a ?b ? :\"x y\"", "String':a' String'?b' String'?' String':x y'"},
        {"??", "String'?' String'?'"},
        // Commands.
        {"select 1;;select 2;", "ReservedWord'select' Int'1' ; ReservedWord'select' Int'2'"},
        {"select ';' ; x", "ReservedWord'select' QuotedString';' ; String'x'"},
        {"-- only a comment\n/* and another */", "<none>"},
        {" ; ;\n; ", "<none>"},
        {")(", "RightParenthesis')' LeftParenthesis'('"},
    };
    for (const TScriptCase& Case : Cases)
        EXPECT_EQ(DescribeScript(Case.Script), Case.Tokens) << Case.Script;
}

TEST(Lexer, EveryKeywordInAnyCaseIsAReservedWord) {
    // Each reserved word, in its table spelling and in lower case, must lex to one command of one
    // token: a ReservedWord of that very word whose text keeps the spelling as written.
    for (int i = 0; i < ReservedWordCount; ++i) {
        auto Word = static_cast<TReservedWord>(i);
        if (Word == rwEND_EXEC) continue;  // its "-" splits it, below
        std::string Text(ReservedWordText(Word));
        for (std::string Spelling : {Text, AsciiLowerForTest(Text)}) {
            TSKNLexer Lexer(Spelling, nullptr, true);
            ASSERT_EQ(Lexer.NumCommands(), 1) << Spelling;
            ASSERT_EQ(Lexer.Commands[0].NumTokens(), 1) << Spelling;
            const TToken& Token = Lexer.Commands[0].Tokens[0];
            EXPECT_EQ(Token.TokenType, tktReservedWord) << Spelling;
            EXPECT_EQ(Token.ReservedWord, Word) << Spelling;
            EXPECT_EQ(Token.Text, Spelling);
        }
    }
    // Both halves of "End-Exec" are reserved words of their own; only the hyphen between them is a
    // plain String.
    EXPECT_EQ(DescribeScript("End-Exec"), "ReservedWord'End' String'-' ReservedWord'Exec'");
    // A bracketed or backtick name is never a keyword, whatever it spells, while a bare word is
    // matched in any mix of case.
    TSKNLexer Lexer("[select] `from` SeLeCt", nullptr, true);
    const auto& Tokens = Lexer.Commands[0].Tokens;
    EXPECT_EQ(Tokens[0].ReservedWord, rwNone);
    EXPECT_EQ(Tokens[1].TokenType, tktString);
    EXPECT_EQ(Tokens[1].ReservedWord, rwNone);
    EXPECT_EQ(Tokens[2].ReservedWord, rwSELECT);
    EXPECT_TRUE(IsReservedWord(Tokens[2], rwSELECT));
    // With rwNone, IsReservedWord accepts a token that is any reserved word, but not a bracketed
    // or backtick name, as the last two checks show.
    EXPECT_TRUE(IsReservedWord(Tokens[2], rwNone));
    EXPECT_FALSE(IsReservedWord(Tokens[2], rwFROM));
    EXPECT_FALSE(IsReservedWord(Tokens[0], rwNone));
    EXPECT_FALSE(IsReservedWord(Tokens[1], rwNone));
}

TEST(Lexer, PositionsCountLinesAndColumnsFromOne) {
    // Carriage returns take no column; quoted tokens, comments and their line breaks count.
    TSKNLexer Lexer("select a,\r\n  'x\ny' b\n-- c\n/* d\n e */ f", nullptr, true);
    ASSERT_EQ(Lexer.NumCommands(), 1);
    struct TPosition {
        const char* Text;
        int32_t Line, Column;
    };
    const TPosition Expected[] = {{"select", 1, 1}, {"a", 1, 8}, {",", 1, 9},
                                  {"x\ny", 2, 3},   {"b", 3, 4}, {"f", 6, 7}};
    const auto& Tokens = Lexer.Commands[0].Tokens;
    ASSERT_EQ(Tokens.size(), std::size(Expected));
    for (size_t i = 0; i < Tokens.size(); ++i) {
        EXPECT_EQ(Tokens[i].Text, Expected[i].Text);
        EXPECT_EQ(Tokens[i].LineNum, Expected[i].Line) << Expected[i].Text;
        EXPECT_EQ(Tokens[i].ColumnNum, Expected[i].Column) << Expected[i].Text;
    }
}

TEST(Lexer, LexicalErrorsNameTheirPlace) {
    struct TErrorCase {
        const char* Script;
        int32_t Code;
        const char* Message;
    };
    // A missing ")" is placed at an opening "(": "((a)" gives column 9, the second one, and
    // "select ('abc" reports the parenthesis, not the open text. A surplus ")" in "(a)))" is given
    // at column 12, the last. Open texts are placed at their opening mark, the ":" of a quoted
    // name included; a bad numeric symbol at itself, e.g. "_" after "1.5" at column 11.
    const TErrorCase Cases[] = {
        {"select (a from t", ecClosingParenthesisMissing, "Missing symbol ')' at line 1, column 8"},
        {"select ((a)\nfrom t", ecClosingParenthesisMissing,
         "Missing symbol ')' at line 1, column 9"},
        {"select 1;\n  select (a", ecClosingParenthesisMissing,
         "Missing symbol ')' at line 2, column 10"},
        {"select ('abc", ecClosingParenthesisMissing, "Missing symbol ')' at line 1, column 8"},
        {"select a) from t", ecClosingParenthesisUnexpected,
         "Unexpected symbol ')' found at line 1, column 9"},
        {"select (a))) from t", ecClosingParenthesisUnexpected,
         "Unexpected symbol ')' found at line 1, column 12"},
        {"select 'abc", ecStringUnterminated, "Unterminated string at line 1, column 8"},
        {"select\n [abc", ecStringUnterminated, "Unterminated string at line 2, column 2"},
        {"select `abc", ecStringUnterminated, "Unterminated string at line 1, column 8"},
        {"select :\"abc", ecStringUnterminated, "Unterminated string at line 1, column 8"},
        {"select 1x", ecNumberCharacterInvalid, "Invalid numeric symbol 'x' at line 1, column 9"},
        {"select 1.5_", ecNumberCharacterInvalid,
         "Invalid numeric symbol '_' at line 1, column 11"},
        {"select .5'", ecNumberCharacterInvalid, "Invalid numeric symbol ''' at line 1, column 10"},
    };
    for (const TErrorCase& Case : Cases) {
        std::string Message;
        // The lexer works in its constructor, so building it is what raises.
        EXPECT_EQ(CodeOf([&] { TSKNLexer Lexer(Case.Script, nullptr, true); }, &Message), Case.Code)
            << Case.Script;
        // The message is the placed text followed by " - Native error: " and the same code.
        EXPECT_EQ(Message,
                  std::string(Case.Message) + " - Native error: " + std::to_string(Case.Code))
            << Case.Script;
    }
}

TEST(Lexer, FirstTokensOnlySplitsAndChecksAsInFull) {
    const char* Scripts[] = {
        "select a from t",
        "insert into t values (1, 'x;y');\n-- ; a comment\n(select 1) union (select 2)",
        "  ;; update t set a = 1 /* ; */ ; select [b;c] from u;",
        "",
    };
    for (const char* Script : Scripts) {
        SCOPED_TRACE(Script);
        TSKNLexer Full(Script, nullptr, true);
        // The fourth argument, true, lexes only each command's first token; it must still split
        // the script into the same commands, the empty script into none, and give that token as
        // the full lexing does, position included.
        TSKNLexer First(Script, nullptr, true, true);
        ASSERT_EQ(First.NumCommands(), Full.NumCommands());
        for (size_t i = 0; i < First.Commands.size(); ++i) {
            ASSERT_EQ(First.Commands[i].NumTokens(), 1);
            const TToken& Want = Full.Commands[i].Tokens.front();
            const TToken& Got = First.Commands[i].Tokens.front();
            EXPECT_EQ(Got.TokenType, Want.TokenType);
            EXPECT_EQ(Got.ReservedWord, Want.ReservedWord);
            EXPECT_EQ(Got.Text, Want.Text);
            EXPECT_EQ(Got.LineNum, Want.LineNum);
            EXPECT_EQ(Got.ColumnNum, Want.ColumnNum);
        }
    }
    // A fault after a command's first token is still found.
    EXPECT_EQ(CodeOf([] { TSKNLexer Lexer("select 1; select (a", nullptr, true, true); }),
              ecClosingParenthesisMissing);
    // The only command's first token is sound here; the text left open after it still raises.
    EXPECT_EQ(CodeOf([] { TSKNLexer Lexer("select 'abc", nullptr, true, true); }),
              ecStringUnterminated);
}

TEST(Lexer, AScriptLexedAsItRunsGivesTheTokensOfTheWholeLexingOneCommandAtATime) {
    // Three values, the second named "who": the script's two "?" marks are numbered across its
    // commands, and ":who" and ":WHO" are both found under that name.
    TSKNSQLParams Params;
    Params.AddCreated()->SetAsInteger(10);
    TSKNSQLParam* Named = Params.AddCreated();
    Named->Name = "who";
    Named->Clear(bftVarchar);
    Named->SetAsAnsiString("Ann");
    Params.AddCreated()->SetAsInteger(30);
    const std::string Script =
        "insert into t values (?, :who, 'x;y');\n-- ; a comment\n"
        "  ;; update t set a = ? /* ; */ where b = :WHO ;\n\tselect [b;c], 1.5e3 from u;"
        "(select 1) union (select 2)";
    // The reference lexes everything at once with substitution (false); the TAsRun lexer splits
    // the script into commands at once but tokenises each only when GetNextCommand reaches it.
    TSKNLexer Full(Script, &Params, false);
    TSKNLexer AsRun(Script, &Params, TSKNLexer::TAsRun{});
    // The values were copied when the script was checked.
    Params.Clear();
    // Four commands: the empty ones of ";;" are dropped, and neither the ";" in the comment nor
    // those in the texts and the bracketed name split one.
    ASSERT_EQ(AsRun.NumCommands(), 4);
    ASSERT_EQ(Full.NumCommands(), 4);
    for (const TSQLCommand& Command : AsRun.Commands) EXPECT_EQ(Command.NumTokens(), 0);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(AsRun.GetNextCommand());
        const TSQLCommand& Want = Full.Commands[i];
        const TSQLCommand& Got = AsRun.Commands[i];
        ASSERT_EQ(Got.NumTokens(), Want.NumTokens());
        EXPECT_EQ(Describe(Got), Describe(Want));
        for (size_t t = 0; t < Got.Tokens.size(); ++t) {
            EXPECT_EQ(Got.Tokens[t].ReservedWord, Want.Tokens[t].ReservedWord);
            EXPECT_EQ(Got.Tokens[t].LineNum, Want.Tokens[t].LineNum);
            EXPECT_EQ(Got.Tokens[t].ColumnNum, Want.Tokens[t].ColumnNum);
            // A token carries a value in both lexings or in neither, and both read the same text,
            // though the list was cleared before the as-run lexer tokenised any command.
            ASSERT_EQ(Got.Tokens[t].ParamValue == nullptr, Want.Tokens[t].ParamValue == nullptr);
            if (Got.Tokens[t].ParamValue) {
                EXPECT_EQ(Got.Tokens[t].ParamValue->AsAnsiString(),
                          Want.Tokens[t].ParamValue->AsAnsiString());
            }
        }
        // The command two before is let go, the one before kept; those ahead have none yet.
        if (i >= 2) {
            EXPECT_EQ(AsRun.Commands[i - 2].NumTokens(), 0);
        }
        if (i >= 1) {
            EXPECT_EQ(AsRun.Commands[i - 1].NumTokens(), Full.Commands[i - 1].NumTokens());
        }
        if (i + 1 < 4) {
            EXPECT_EQ(AsRun.Commands[i + 1].NumTokens(), 0);
        }
    }
    EXPECT_FALSE(AsRun.GetNextCommand());
    // The update's "?" is the script's second and is named Param2; ":WHO" keeps its own spelling,
    // not the list's "who".
    EXPECT_EQ(Describe(Full.Commands[1]),
              "ReservedWord'update' String't' ReservedWord'set' String'a' String'=' "
              "Parameter'Param2' ReservedWord'where' String'b' String'=' Parameter'WHO'");
}

namespace {

// Expects the same token, kind, keyword, text and position included.
void ExpectSameToken(const TToken& Got, const TToken& Want) {
    EXPECT_EQ(Got.TokenType, Want.TokenType);
    EXPECT_EQ(Got.ReservedWord, Want.ReservedWord);
    EXPECT_EQ(Got.Text, Want.Text);
    EXPECT_EQ(Got.LineNum, Want.LineNum);
    EXPECT_EQ(Got.ColumnNum, Want.ColumnNum);
}

// Expects the same tokens, one by one.
void ExpectSameCommand(const TSQLCommand& Got, const TSQLCommand& Want) {
    // The counts are asserted first: otherwise a shorter Want would be read past its end in the
    // loop.
    ASSERT_EQ(Got.NumTokens(), Want.NumTokens());
    for (size_t t = 0; t < Got.Tokens.size(); ++t) ExpectSameToken(Got.Tokens[t], Want.Tokens[t]);
}

}  // namespace

TEST(Lexer, AScriptRunCommandByCommandMatchesTheWholeLexingWhereCommentsAndTextsSpanCommands) {
    // Each command's scan starts where the one before ended: what lies between two commands
    // (blanks, empty commands, comments holding ";" or running over several lines) and texts
    // holding ";" or line breaks must not shift a command or a position.
    std::string Many;
    // Forty inserts, each holding a text with ";" and a line break; after every third one (i = 0,
    // 3, 6, ...) a block comment holding ";" and a line break of its own comes before the next.
    for (int i = 0; i < 40; ++i)
        Many += "insert into t values (" + std::to_string(i) + ", 'a;\n" + std::to_string(i) +
                "');" + (i % 3 == 0 ? " /* ; spans\n; */ " : "\n");
    // The other scripts add a line comment holding a whole statement, empty commands, a backtick
    // name holding ";", a line break and a backslash, a block comment that never closes, and
    // blanks after the last ";".
    const std::string Scripts[] = {
        Many,
        "select 1 /* a comment with ; and\n a second line; */ from t; select 2",
        "select 'x;\ny' ; ;; -- select 3; still a comment\n select [b;\nc] from u ;",
        "update t set a = 1 --; x\n;update t set b = `q;\\x\n;`;",
        "select a--x\nb from t; select 1.5e+3;select .5",
        "/* unclosed; comment runs to the end",
        "select 1 ;  \n  ",
    };
    for (const std::string& Script : Scripts) {
        SCOPED_TRACE(Script);
        TSKNLexer Full(Script, nullptr, true);
        TSKNLexer AsRun(Script, nullptr, TSKNLexer::TAsRun{});
        ASSERT_EQ(AsRun.NumCommands(), Full.NumCommands());
        for (int32_t i = 0; i < Full.NumCommands(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(AsRun.GetNextCommand());
            ExpectSameCommand(AsRun.Commands[static_cast<size_t>(i)],
                              Full.Commands[static_cast<size_t>(i)]);
            // Nothing is held for commands done or ahead: at most this one and the one before.
            int Holding = 0;
            for (const TSQLCommand& Command : AsRun.Commands) Holding += Command.NumTokens() > 0;
            EXPECT_LE(Holding, 2);
        }
        EXPECT_FALSE(AsRun.GetNextCommand());
    }
}

TEST(Lexer, AScriptSharedWithTheLexerIsHeldOnceAndLexedAsItsCopyWouldBe) {
    const auto Script = std::make_shared<const std::string>(
        "insert into t values (1, 'a;b');\n/* ; */ select `x;` from t -- ;\n; select 2");
    // One lexer gets a copy of the text, the other the shared pointer itself; both are run command
    // by command and must agree token for token.
    TSKNLexer Copied(*Script, nullptr, TSKNLexer::TAsRun{});
    TSKNLexer Shared(Script, nullptr, TSKNLexer::TAsRun{});
    EXPECT_EQ(&Shared.SQL(), Script.get()) << "the lexer holds the caller's text, not a copy";
    EXPECT_NE(&Copied.SQL(), Script.get());
    // Three commands: the ";" in the text, the backtick name and the block comment do not split,
    // and the line comment ends before the last ";".
    ASSERT_EQ(Shared.NumCommands(), 3);
    ASSERT_EQ(Copied.NumCommands(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Shared.GetNextCommand());
        ASSERT_TRUE(Copied.GetNextCommand());
        ExpectSameCommand(Shared.Commands[static_cast<size_t>(i)],
                          Copied.Commands[static_cast<size_t>(i)]);
    }
    EXPECT_FALSE(Shared.GetNextCommand());
}

TEST(Lexer, TheFirstTokenOfTheLastCommandIsFoundWithoutTokenisingTheScript) {
    // Last commands begin with "(", with "update" ahead of trailing blanks, with a bracketed or
    // backtick name that spells a keyword yet is none, and with a number; the last two scripts
    // hold no command.
    const char* Scripts[] = {
        "select a from t",
        "insert into t values (1, 'x;y');\n-- ; select\n  (select 1) union (select 2);;",
        "select 1; /* ; */ update t set a = :p ;  ",
        "select 1; [select] from t",
        "select 1; `select` 2",
        "delete from t; 12 + 1",
        "",
        "-- select 1;\n/* select 2; */",
    };
    for (const char* Script : Scripts) {
        SCOPED_TRACE(Script);
        TSKNLexer Full(Script, nullptr, true);
        // The static call, given only the text, answers the first token of the last command, which
        // must equal the full lexing's, position included.
        const TToken Got = TSKNLexer::LastCommandFirstToken(Script);
        // No command, as in the empty script or one of comments alone, gives a token of kind none.
        if (Full.NumCommands() == 0) {
            EXPECT_EQ(Got.TokenType, tktNone);
            continue;
        }
        ExpectSameToken(Got, Full.Commands.back().Tokens.front());
    }
    // The lexical errors of the whole script, as a full lexing raises them.
    const char* Faulty[] = {"select 1; select (a; select 2", "select 'abc; select 1",
                            "select 12x; select 1"};
    for (const char* Script : Faulty) {
        SCOPED_TRACE(Script);
        std::string WantMessage, GotMessage;
        // Each error lies ahead of the script's last ";", yet the call must raise it with the same
        // code and message a full lexing gives.
        const int32_t Want = CodeOf([&] { TSKNLexer Full(Script, nullptr, true); }, &WantMessage);
        EXPECT_NE(Want, 0);
        EXPECT_EQ(CodeOf([&] { TSKNLexer::LastCommandFirstToken(Script); }, &GotMessage), Want);
        EXPECT_EQ(GotMessage, WantMessage);
    }
}

TEST(Lexer, AScriptLexedAsItRunsRaisesEveryLexicalErrorBeforeItsFirstCommand) {
    TSKNSQLParams Params;
    // A single positional value, so "select ?, ?" lacks one for its second mark, and ":nobody"
    // names nothing in the list.
    AddParamForErrors(Params);
    const char* Scripts[] = {
        "select 1; select 2;\nselect (a", "select 1;\n select 'abc",  "select 1; select 2)",
        "select 1; select 12x",           "select 1; select :nobody", "select 1; select ?, ?",
    };
    for (const char* Script : Scripts) {
        SCOPED_TRACE(Script);
        std::string WantMessage, GotMessage;
        // Each script's first command is sound; the errors sit in later ones, which the as-run
        // lexer has not tokenised, yet it must raise the same code and message.
        const int32_t Want = CodeOf([&] { TSKNLexer Full(Script, &Params, false); }, &WantMessage);
        const int32_t Got =
            CodeOf([&] { TSKNLexer AsRun(Script, &Params, TSKNLexer::TAsRun{}); }, &GotMessage);
        EXPECT_NE(Want, 0);
        EXPECT_EQ(Got, Want);
        EXPECT_EQ(GotMessage, WantMessage);
    }
}

// ---- Parameters -----------------------------------------------------------------------

namespace {

// Appends a new, unset value under Name and answers it for the caller to fill.
TSKNSQLParam* AddParam(TSKNSQLParams& Params, const std::string& Name) {
    TSKNSQLParam* Param = Params.AddCreated();
    Param->Name = Name;
    return Param;
}

}  // namespace

TEST(Lexer, NamedParametersTakeCopiesOfTheirValues) {
    TSKNSQLParams Params;
    AddParam(Params, "Name")->SetAsInteger(5);
    TSKNSQLParam* Guest = AddParam(Params, "Guest Name");
    Guest->Clear(bftVarchar);
    Guest->SetAsAnsiString("Bob");
    // Four ways to name a parameter: bare, and in double quotes, single quotes or brackets, which
    // may hold blanks; all are matched whatever their case.
    TSKNLexer Lexer("select :name, :\"guest name\", :'GUEST NAME', :[Guest Name]", &Params, false);
    const auto& Tokens = Lexer.Commands[0].Tokens;
    // "select", then each parameter followed by a comma except the last, puts the parameters at 1,
    // 3, 5 and 7.
    ASSERT_EQ(Tokens.size(), 8u);
    const std::pair<size_t, const char*> Expected[] = {
        {1, "name"}, {3, "guest name"}, {5, "GUEST NAME"}, {7, "Guest Name"}};
    for (auto [Index, Text] : Expected) {
        EXPECT_EQ(Tokens[Index].TokenType, tktParameter);
        // The text is the name as written, without its colon, quotes or brackets.
        EXPECT_EQ(Tokens[Index].Text, Text);
        ASSERT_NE(Tokens[Index].ParamValue, nullptr);
    }
    EXPECT_EQ(Tokens[1].ParamValue->DataType(), bftSignedInt32);
    EXPECT_EQ(Tokens[1].ParamValue->AsInteger(), 5);
    EXPECT_EQ(Tokens[3].ParamValue->AsAnsiString(), "Bob");
    // Two marks of the same name each get a value of their own.
    EXPECT_NE(Tokens[3].ParamValue, Tokens[5].ParamValue);
    EXPECT_EQ(Tokens[0].ParamValue, nullptr);
    // The list may change afterwards without effect on the lexer.
    Params.Clear();
    EXPECT_EQ(Tokens[1].ParamValue->AsInteger(), 5);
    EXPECT_EQ(Tokens[7].ParamValue->AsAnsiString(), "Bob");
}

TEST(Lexer, PositionalParametersAreNumberedAcrossTheScript) {
    TSKNSQLParams Params;
    Params.AddCreated()->SetAsInteger(10);
    TSKNSQLParam* Text = Params.AddCreated();
    Text->Clear(bftVarchar);
    Text->SetAsAnsiString("two");
    Params.AddCreated()->Clear(bftDouble);  // a null of a type
    // "?xyz" is one mark with the letters after "?" taken in, and numbering runs on into the
    // second command, whose "?" is the third.
    TSKNLexer Lexer("select ?, ?xyz from t; select ?", &Params, false);
    ASSERT_EQ(Lexer.NumCommands(), 2);
    EXPECT_EQ(Describe(Lexer.Commands[0]),
              "ReservedWord'select' Parameter'Param1' Comma',' Parameter'Param2' "
              "ReservedWord'from' String't'");
    EXPECT_EQ(Describe(Lexer.Commands[1]), "ReservedWord'select' Parameter'Param3'");
    EXPECT_EQ(Lexer.Commands[0].Tokens[1].ParamValue->AsInteger(), 10);
    EXPECT_EQ(Lexer.Commands[0].Tokens[3].ParamValue->AsAnsiString(), "two");
    const TSKNVariant* Third = Lexer.Commands[1].Tokens[1].ParamValue;
    // A value cleared to a type stays null yet keeps that type through to the token.
    EXPECT_TRUE(Third->IsNull());
    EXPECT_EQ(Third->DataType(), bftDouble);
}

TEST(Lexer, AParameterWithoutAValueIsNamed) {
    TSKNSQLParams Params;
    AddParam(Params, "a")->SetAsInteger(1);
    struct TMissingCase {
        const char* Script;
        const TSKNSQLParams* List;
        const char* Name;
    };
    // A bare ":" is named by the empty text; with no list every mark misses, named or not; with
    // one value the second "?" is the one missing, named by its number.
    const TMissingCase Cases[] = {
        {"select :b", &Params, "b"},
        {"select :\"b c\"", &Params, "b c"},
        {"select : , 1", &Params, ""},
        {"select :a", nullptr, "a"},
        {"select ?", nullptr, ""},
        // More "?" than values: the first without one is named.
        {"select ?; select ?", &Params, "Param2"},
    };
    for (const TMissingCase& Case : Cases) {
        std::string Message;
        EXPECT_EQ(CodeOf([&] { TSKNLexer Lexer(Case.Script, Case.List, false); }, &Message),
                  ecParameterValueMissing)
            << Case.Script;
        EXPECT_EQ(Message, "Value for parameter '" + std::string(Case.Name) +
                               "' not found - Native error: 30358");
    }
    // Without substitution nothing is looked up.
    EXPECT_EQ(CodeOf([] { TSKNLexer Lexer("select :b, ?", nullptr, true); }), 0);
}

// ---- The token cursor -----------------------------------------------------------------

TEST(Lexer, CursorWalksTheTokensOfEachCommand) {
    TSKNLexer Lexer("a, b (c);\n d", nullptr, true);
    TToken Token;
    // Before the first GetNextCommand there is no current command, numbered -1, and asking for the
    // current token fails with a token of kind none.
    EXPECT_EQ(Lexer.CurrentCommandNo(), -1);
    EXPECT_FALSE(Lexer.GetCurrentToken(Token));
    EXPECT_EQ(Token.TokenType, tktNone);

    ASSERT_TRUE(Lexer.GetNextCommand());
    ASSERT_TRUE(Lexer.GetCurrentToken(Token));
    EXPECT_EQ(Token.Text, "a");
    // Looking ahead does not move: the current number stays 0 until GetNextToken.
    ASSERT_TRUE(Lexer.LookNextToken(Token));
    EXPECT_EQ(Token.Text, ",");
    EXPECT_EQ(Lexer.GetCurrentTokenNo(), 0);
    ASSERT_TRUE(Lexer.GetNextToken(Token));
    EXPECT_EQ(Token.Text, ",");
    EXPECT_EQ(Lexer.GetCurrentTokenNo(), 1);
    // The search moves to the first token of any given kind, here "(" at number 3, past "b"; a
    // search for a comma from there finds none.
    ASSERT_TRUE(Lexer.GetNextSpecifiedToken(Token, {tktLeftParenthesis, tktRightParenthesis}));
    EXPECT_EQ(Token.Text, "(");
    EXPECT_EQ(Lexer.GetCurrentTokenNo(), 3);
    EXPECT_FALSE(Lexer.GetNextSpecifiedToken(Token, {tktComma}));
    EXPECT_EQ(Token.TokenType, tktNone);

    // Past the end: the kind is none, the text empty, the position that of the last token.
    ASSERT_TRUE(Lexer.SetCurrentTokenNo(5, Token));
    EXPECT_EQ(Token.Text, ")");
    EXPECT_FALSE(Lexer.GetNextToken(Token));
    EXPECT_EQ(Token.TokenType, tktNone);
    EXPECT_EQ(Token.Text, "");
    EXPECT_EQ(Token.LineNum, 1);
    EXPECT_EQ(Token.ColumnNum, 8);
    EXPECT_EQ(Lexer.GetCurrentTokenNo(), 6);
    EXPECT_FALSE(Lexer.GetCurrentToken(Token));
    EXPECT_FALSE(Lexer.SetCurrentTokenNo(6));
    EXPECT_FALSE(Lexer.SetCurrentTokenNo(-1));
    // After the refused moves, looking ahead shows "a", the command's first token, and setting
    // number 2 still finds "b".
    ASSERT_TRUE(Lexer.LookNextToken(Token));
    EXPECT_EQ(Token.Text, "a");
    ASSERT_TRUE(Lexer.SetCurrentTokenNo(2, Token));
    EXPECT_EQ(Token.Text, "b");

    ASSERT_TRUE(Lexer.GetNextCommand());
    ASSERT_TRUE(Lexer.GetCurrentToken(Token));
    EXPECT_EQ(Token.Text, "d");
    EXPECT_EQ(Token.LineNum, 2);
    EXPECT_EQ(Token.ColumnNum, 2);
    EXPECT_FALSE(Lexer.GetNextCommand());
    EXPECT_FALSE(Lexer.GetNextCommand());
    EXPECT_FALSE(Lexer.GetCurrentToken(Token));
}

TEST(Lexer, BuiltCommandsOwnTheirParameterValues) {
    TSKNSQLParams Params;
    Params.AddCreated()->SetAsInteger(7);
    // An empty script gives a lexer of no commands, which AddCommand and AddToken then fill by
    // hand.
    TSKNLexer Built("", nullptr, false);
    EXPECT_EQ(Built.NumCommands(), 0);
    {
        TSKNLexer Source("where x = ?", &Params, false);
        ASSERT_TRUE(Source.GetNextCommand());
        Built.AddCommand();
        EXPECT_EQ(Built.CurrentCommandNo(), 0);
        TToken Token;
        // From number 0, each token of "where x = ?" is copied in until GetNextToken gives the
        // kind-none token past the end.
        for (Source.SetCurrentTokenNo(0, Token); Token.TokenType != tktNone;
             Source.GetNextToken(Token))
            Built.AddToken(Token);
        // Four tokens added leave the built lexer at number 3, the last one added.
        EXPECT_EQ(Built.GetCurrentTokenNo(), 3);
    }
    // The source lexer is gone and the list cleared, yet the copied parameter token still reads 7.
    Params.Clear();
    TToken Token;
    ASSERT_TRUE(Built.SetCurrentTokenNo(3, Token));
    EXPECT_EQ(Token.TokenType, tktParameter);
    ASSERT_NE(Token.ParamValue, nullptr);
    EXPECT_EQ(Token.ParamValue->AsInteger(), 7);
    EXPECT_EQ(Describe(Built.Commands[0]),
              "ReservedWord'where' String'x' String'=' Parameter'Param1'");
}

TEST(Lexer, TestListsCommandsAndTokens) {
    TSKNLexer Lexer("select a;\nb", nullptr, true);
    // Without flags Test gives the command count, then each command's token texts one per line,
    // every line ended by CRLF, with a blank line after each command; with both flags each token
    // also lists its kind, reserved word, line and column.
    EXPECT_EQ(Lexer.Test(false, false),
              "Number of commands: 2\r\nCommand #1:\r\nselect\r\na\r\n\r\nCommand #2:\r\nb\r\n");
    EXPECT_EQ(Lexer.Test(true, true),
              "Number of commands: 2\r\nCommand #1:\r\n"
              "select\r\nType = tktReservedWord\r\nReservedWord = SELECT\r\nLine = 1\r\nColumn = "
              "1\r\n\r\n"
              "a\r\nType = tktString\r\nReservedWord = None\r\nLine = 1\r\nColumn = 8\r\n\r\n"
              "\r\nCommand #2:\r\n"
              "b\r\nType = tktString\r\nReservedWord = None\r\nLine = 2\r\nColumn = 1\r\n\r\n");
}

TEST(SQLParams, ListFindsValuesByNameIgnoringCase) {
    TSKNSQLParams Params;
    TSKNSQLParam* First = Params.AddCreated();
    // A fresh value is null, of unknown type and unnamed.
    EXPECT_TRUE(First->IsNull());
    EXPECT_EQ(First->DataType(), bftUnknown);
    EXPECT_EQ(First->Name, "");
    First->Name = "Room";
    First->SetAsInteger(1);
    // Names differing only in case may both be added; lookup ignores case and answers the first,
    // "Room".
    AddParam(Params, "ROOM")->SetAsInteger(2);
    AddParam(Params, "Guest")->SetAsInteger(3);
    EXPECT_EQ(Params.Count(), 3);
    EXPECT_EQ(Params.GetParamByName("room"), First);
    EXPECT_EQ(Params.GetParamByName("gUEST")->AsInteger(), 3);
    EXPECT_EQ(Params.GetParamByName("nobody"), nullptr);

    auto Replacement = std::make_unique<TSKNSQLParam>();
    Replacement->Name = "Floor";
    Replacement->SetAsInteger(4);
    // SetValue puts a new value in place of the one at index 0, so "room" now finds the later
    // "ROOM" with 2.
    Params.SetValue(0, std::move(Replacement));
    EXPECT_EQ(Params.Value(0)->Name, "Floor");
    EXPECT_EQ(Params.GetParamByName("room")->AsInteger(), 2);

    Params.Clear();
    EXPECT_EQ(Params.Count(), 0);
    EXPECT_EQ(Params.GetParamByName("floor"), nullptr);
}
