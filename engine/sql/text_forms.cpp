#include "engine/sql/text_forms.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/os/text.h"

namespace {

bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// Characters after which a literal ends as the lexer ends it, and nothing joins it.
bool EndsLiteral(const std::string& Text, size_t Pos) {
    return Pos >= Text.size() || IsSpace(Text[Pos]) || Text[Pos] == ')' || Text[Pos] == ',';
}

// Characters that make a text one the form does not read: parameters, commands, comments,
// backtick names (with their escapes).
bool Refused(const std::string& Text, size_t Pos) {
    const char C = Text[Pos];
    if (C == ':' || C == '?' || C == ';' || C == '`' || C == '{' || C == '}') return true;
    const char Next = Pos + 1 < Text.size() ? Text[Pos + 1] : '\0';
    return (C == '-' && Next == '-') || (C == '/' && Next == '*');
}

// Where the quoted token opened at Pos ends (past its closing character, a doubled one
// standing for itself), its value into Value; npos when it does not end.
size_t QuotedEnd(const std::string& Text, size_t Pos, char Close, std::string& Value) {
    Value.clear();
    for (size_t i = Pos + 1; i < Text.size(); ++i) {
        if (Text[i] != Close) {
            Value += Text[i];
            continue;
        }
        if (i + 1 < Text.size() && Text[i + 1] == Close) {
            Value += Close;
            ++i;
            continue;
        }
        return i + 1;
    }
    return std::string::npos;
}

bool IsComparison(std::string_view Operator) {
    return Operator == "=" || Operator == "<>" || Operator == "<" || Operator == ">" ||
           Operator == "<=" || Operator == ">=";
}

// Words after which, at the top level, the WHERE clause has ended.
bool EndsWhere(std::string_view Upper) {
    return Upper == "GROUP" || Upper == "HAVING" || Upper == "ORDER" || Upper == "UNION" ||
           Upper == "EXCEPT" || Upper == "INTERSECT" || Upper == "LIMIT" || Upper == "INTO" ||
           Upper == "FOR" || Upper == "TOP";
}

// A word in capitals, as far as the words the form looks for go: a longer word (or one with a
// byte past ASCII) is none of them and reads as empty. The text is held in Buffer.
std::string_view KeywordOf(std::string_view Word, char (&Buffer)[12]) {
    if (Word.size() > sizeof Buffer) return {};
    for (size_t i = 0; i < Word.size(); ++i) {
        const char C = Word[i];
        if (static_cast<unsigned char>(C) >= 0x80) return {};
        Buffer[i] = C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
    }
    return {Buffer, Word.size()};
}

// The constant a number written as Digits[.Digits] takes (as the expression parser makes it);
// false for one it keeps otherwise (beyond 64 bits).
bool NumberValue(const std::string& Written, bool Float, TSKNSQLParam& Value) {
    if (Float) {
        Value.Clear(bftDouble);
        Value.SetAsAnsiString(Written);
        return true;
    }
    int64_t Number = 0;
    const char* First = Written.data();
    const char* Last = First + Written.size();
    auto [End, Error] = std::from_chars(First, Last, Number);
    if (Error != std::errc() || End != Last) return false;
    if (Number < 2147483647) {
        Value.Clear(bftSignedInt32);
        Value.SetAsInteger(static_cast<int32_t>(Number));
    } else {
        Value.Clear(bftSignedInt64);
        Value.SetAsInt64(Number);
    }
    return true;
}

}  // namespace

TSKNTextForm SKNTextForm(const std::string& Text, bool Plain, bool Params) {
    TSKNTextForm Result;
    std::string Form;
    Form.reserve(Text.size());
    std::string Quoted;
    // Whether the last token outside quotes was a comparison operator (operators joined: "<=").
    bool AfterComparison = false;
    int Depth = 0;
    int Selects = 0;
    bool Named = false;
    bool FirstWord = true;
    bool InWhere = false;
    size_t i = 0;
    auto Fail = [&Result]() {
        Result.Form.clear();
        Result.Values.clear();
        return std::move(Result);
    };
    while (i < Text.size()) {
        const char C = Text[i];
        if (IsSpace(C)) {
            Form += C;
            ++i;
            continue;
        }
        // A named parameter: the colon and the name go on as a word.
        if (C == ':' && Params && Plain && i + 1 < Text.size() && Text[i + 1] != ':' &&
            Text[i + 1] != '=' && !IsSpace(Text[i + 1])) {
            Named = true;
            Form += C;
            AfterComparison = false;
            ++i;
            continue;
        }
        if (Refused(Text, i)) return Fail();
        const bool Comparing = InWhere && Depth == 0 && AfterComparison;
        if (C == '\'' || C == '"' || C == '[') {
            const size_t End = QuotedEnd(Text, i, C == '[' ? ']' : C, Quoted);
            if (End == std::string::npos) return Fail();
            if (C != '[' && Comparing && EndsLiteral(Text, End)) {
                auto Value = std::make_unique<TSKNSQLParam>();
                Value->Clear(bftWideVarchar);
                Value->SetAsWideString(Utf8ToWide(Quoted));
                Value->TryToReduceWideStringToAnsiString();
                Result.Values.push_back(std::move(Value));
                Form += '?';
            } else {
                Form.append(Text, i, End - i);
            }
            AfterComparison = false;
            i = End;
            continue;
        }
        if (IsDigit(C)) {
            size_t End = i;
            while (End < Text.size() && IsDigit(Text[End])) ++End;
            bool Float = false;
            if (End + 1 < Text.size() && Text[End] == '.' && IsDigit(Text[End + 1])) {
                Float = true;
                ++End;
                while (End < Text.size() && IsDigit(Text[End])) ++End;
            }
            const std::string_view Written(Text.data() + i, End - i);
            std::unique_ptr<TSKNSQLParam> Value;
            if (Comparing && EndsLiteral(Text, End)) {
                Value = std::make_unique<TSKNSQLParam>();
                if (!NumberValue(std::string(Written), Float, *Value)) Value.reset();
            }
            if (Value) {
                Result.Values.push_back(std::move(Value));
                Form += '?';
            } else {
                Form += Written;
            }
            AfterComparison = false;
            i = End;
            continue;
        }
        if (C == '<' || C == '>' || C == '=' || C == '!') {
            std::string Operator(1, C);
            ++i;
            // "<=", ">=", "<>"; "!" then "=" reads as "=" after "!".
            if (C != '!' && C != '=' && i < Text.size() &&
                (Text[i] == '=' || (C == '<' && Text[i] == '>'))) {
                Operator += Text[i];
                ++i;
            }
            Form += Operator;
            AfterComparison = IsComparison(Operator);
            continue;
        }
        if (C == '(' || C == ')') {
            Depth += C == '(' ? 1 : -1;
            if (Depth < 0) return Fail();
            Form += C;
            AfterComparison = false;
            ++i;
            continue;
        }
        if (std::string_view(",.+-*/|%").find(C) != std::string_view::npos) {
            Form += C;
            AfterComparison = false;
            ++i;
            continue;
        }
        // A word: up to a character that ends it.
        size_t End = i;
        while (End < Text.size() && !IsSpace(Text[End]) &&
               std::string_view("<>=!(),.+-*/|%'\"[`:?;").find(Text[End]) == std::string_view::npos)
            ++End;
        const std::string_view Word(Text.data() + i, End - i);
        char Capitals[12];
        const std::string_view Upper = KeywordOf(Word, Capitals);
        if (Upper == "SELECT") ++Selects;
        // SELECT ... INTO makes a table: only texts that change nothing have a form.
        if (Upper == "INTO") return Fail();
        if (FirstWord && Upper != "SELECT") return Fail();
        FirstWord = false;
        if (Depth == 0) {
            if (Upper == "WHERE") InWhere = true;
            if (EndsWhere(Upper)) InWhere = false;
        }
        Form += Word;
        AfterComparison = false;
        i = End;
    }
    if (Selects != 1 || Depth != 0 || (Result.Values.empty() && !Plain)) return Fail();
    if (Named) {
        // The parameters' values are the run's own: the literals stay as written.
        Result.Values.clear();
        Result.Form = Text;
        Result.ReadsParams = true;
        return Result;
    }
    Result.Form = std::move(Form);
    return Result;
}
