// The SQL lexer and the parameter list.

#include "engine/sql/lexer.h"

#include <cassert>
#include <utility>

#include "engine/storage/core/errors.h"
#include "platform/db/string_list.h"
#include "platform/os/text.h"

namespace {

constexpr std::string_view TokenTypeNames[TokenTypeCount] = {
    "tktNone",  "tktString",       "tktQuotedString", "tktBracketedString", "tktInt",
    "tktFloat", "tktReservedWord", "tktParameter",    "tktLeftParenthesis", "tktRightParenthesis",
    "tktComma", "tktDot"};

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

bool IsWhiteSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

// Characters that end any open token and start one of their own; "!" among them, so that
// "a!=b" reads as a, !, =, b.
bool IsAlwaysDelimiter(char C) {
    return std::string_view("<>=(),/*:?|!").find(C) != std::string_view::npos;
}

bool IsNumberCharacter(char C) {
    return IsDigit(C) || C == '.' || C == 'E' || C == 'e' || C == '+' || C == '-';
}

}  // namespace

std::string_view TokenTypeName(TTokenType Type) {
    if (Type >= TokenTypeCount) return {};
    return TokenTypeNames[Type];
}

bool IsReservedWord(const TToken& Token, TReservedWord Word) {
    return Token.TokenType == tktReservedWord && (Word == rwNone || Token.ReservedWord == Word);
}

// ---- Parameter list -------------------------------------------------------------------

TSKNSQLParam* TSKNSQLParams::AddCreated() {
    FParamList.push_back(std::make_unique<TSKNSQLParam>());
    return FParamList.back().get();
}

TSKNSQLParam* TSKNSQLParams::Value(int32_t Index) const {
    assert(Index >= 0 && Index < Count());
    return FParamList[static_cast<size_t>(Index)].get();
}

void TSKNSQLParams::SetValue(int32_t Index, std::unique_ptr<TSKNSQLParam> NewValue) {
    assert(Index >= 0 && Index < Count() && NewValue);
    FParamList[static_cast<size_t>(Index)] = std::move(NewValue);
}

namespace {

bool AsciiSameTextIgnoringCase(std::string_view Left, std::string_view Right) {
    if (Left.size() != Right.size()) return false;
    for (size_t i = 0; i < Left.size(); ++i) {
        char L = Left[i];
        char R = Right[i];
        if (L >= 'a' && L <= 'z') L = static_cast<char>(L - 'a' + 'A');
        if (R >= 'a' && R <= 'z') R = static_cast<char>(R - 'a' + 'A');
        if (L != R) return false;
    }
    return true;
}

}  // namespace

TSKNSQLParam* TSKNSQLParams::GetParamByName(std::string_view Name) const {
    for (const auto& Param : FParamList)
        if (AsciiSameTextIgnoringCase(Param->Name, Name)) return Param.get();
    return nullptr;
}

// ---- Command list ----------------------------------------------------------------------

const TSQLCommand& TSQLCommands::operator[](size_t Index) const {
    assert(Index < size());
    if (Index >= FFirstHeld && Index - FFirstHeld < FHeld.size()) return FHeld[Index - FFirstHeld];
    FNone = TSQLCommand{};
    return FNone;
}

TSQLCommand& TSQLCommands::operator[](size_t Index) {
    return const_cast<TSQLCommand&>(std::as_const(*this)[Index]);
}

void TSQLCommands::SetCountNoneHeld(size_t Count) {
    FHeld.clear();
    FFirstHeld = Count;
    FAhead = 0;
}

TSQLCommand& TSQLCommands::Hold(size_t Index) {
    const size_t Count = size();
    assert(Index < Count);
    // Keep the one before Index if it is held; let every other go.
    const size_t Keep =
        Index > 0 && Index - 1 >= FFirstHeld && Index - 1 < FFirstHeld + FHeld.size() ? Index - 1
                                                                                      : Index;
    while (!FHeld.empty() && FFirstHeld < Keep) {
        FHeld.erase(FHeld.begin());
        ++FFirstHeld;
    }
    if (FHeld.empty()) FFirstHeld = Index;
    FHeld.emplace_back();
    FAhead = Count - (FFirstHeld + FHeld.size());
    return FHeld.back();
}

// ---- Scanning -------------------------------------------------------------------------

// One pass over a script, appending commands and tokens to the lexer. A token is "open" while
// characters may still join it; quoted tokens, parentheses, commas and operators are complete
// as soon as they are read.
class TSKNScriptScanner {
public:
    // The whole script; with CheckOnly each command is checked and counted and its parameter
    // values copied, but no token is stored (the first token of the last command aside).
    TSKNScriptScanner(TSKNLexer& Lexer, std::string_view Text, bool CheckOnly)
        : FLexer(Lexer), FText(Text), FCheckOnly(CheckOnly) {}
    // The next command of a script checked before, from where the scan of the one before it
    // ended: its tokens go to Target, its parameters take the values copied when the script
    // was checked, and the lexer learns where the next command's scan starts.
    TSKNScriptScanner(TSKNLexer& Lexer, TSQLCommand& Target)
        : FLexer(Lexer),
          FText(*Lexer.FSQL),
          FTarget(&Target),
          FPos(Lexer.FResume.Position),
          FLine(Lexer.FResume.Line),
          FColumn(Lexer.FResume.Column),
          FPositionalCount(Lexer.FResume.PositionalCount),
          FNextParamValue(Lexer.FResume.NextParamValue) {}

    void Run() {
        while (FPos < FText.size()) {
            char C = FText[FPos];
            if (C == ';') {
                FinishOpenToken();
                const bool Ended = FCommandOpen;
                CheckCommand();
                Advance();
                if (FTarget && Ended) return SaveResumePoint();
            } else if (C == '-' && NextIs('-')) {
                // A comment ends the token before it, so "a--x" and a line "b" stay two names.
                FinishOpenToken();
                SkipLineComment();
            } else if (C == '/' && NextIs('*')) {
                FinishOpenToken();
                SkipBlockComment();
            } else if (IsWhiteSpace(C)) {
                FinishOpenToken();
                Advance();
            } else if (FTokenOpen && !IsDelimiter(C)) {
                AppendToOpenToken(C);
            } else {
                FinishOpenToken();
                StartToken(C);
            }
        }
        FinishOpenToken();
        CheckCommand();
        if (FTarget) SaveResumePoint();
    }

private:
    void SaveResumePoint() {
        FLexer.FResume = {FPos, FLine, FColumn, FPositionalCount, FNextParamValue};
    }

    bool NextIs(char C) const { return FPos + 1 < FText.size() && FText[FPos + 1] == C; }

    // Moves past one character, keeping line and column: a line feed starts a new line, a
    // carriage return takes no column.
    void Advance() {
        char C = FText[FPos++];
        if (C == '\n') {
            ++FLine;
            FColumn = 1;
        } else if (C != '\r') {
            ++FColumn;
        }
    }

    void SkipLineComment() {
        size_t End = FText.find('\n', FPos);
        FPos = End == std::string::npos ? FText.size() : End + 1;
        ++FLine;
        FColumn = 1;
    }

    // An unclosed comment runs to the end of the script.
    void SkipBlockComment() {
        Advance();
        Advance();
        while (FPos < FText.size()) {
            if (FText[FPos] == '*' && NextIs('/')) {
                Advance();
                Advance();
                return;
            }
            Advance();
        }
    }

    // Whether C ends the open token (and starts a token of its own).
    bool IsDelimiter(char C) const {
        if (IsAlwaysDelimiter(C)) return true;
        switch (FToken.TokenType) {
            case tktDot:
                return !IsDigit(C);
            case tktInt:
                // An exponent sign stays in the number.
                if (C == '+' || C == '-')
                    return FToken.Text.back() != 'E' && FToken.Text.back() != 'e';
                return false;
            default:
                return C == '.' || C == '+' || C == '-';
        }
    }

    void AppendToOpenToken(char C) {
        if (FToken.TokenType == tktDot) FToken.TokenType = tktInt;  // ".5"
        if (FToken.TokenType == tktInt && !IsNumberCharacter(C))
            throw ESKNException(ecNumberCharacterInvalid,
                                "Invalid numeric symbol '%s' at line %d, column %d",
                                {std::string(1, C), FLine, FColumn});
        FToken.Text += C;
        Advance();
    }

    void OpenCommandIfNone() {
        if (FCommandOpen) return;
        if (FCheckOnly)
            ++FLexer.FCommandCount;
        else if (!FTarget)
            FLexer.Commands.emplace_back();
        FCommandOpen = true;
        FFirstTokenSeen = false;
        FDepth = 0;
    }

    void StartToken(char C) {
        OpenCommandIfNone();
        FToken = TToken{};
        FToken.LineNum = FLine;
        FToken.ColumnNum = FColumn;
        switch (C) {
            case '\'':
            case '"':
                ReadQuotedToken(tktQuotedString, C, false);
                return;
            case '[':
                ReadQuotedToken(tktBracketedString, ']', false);
                return;
            case '`':
                ReadQuotedToken(tktString, '`', false);
                return;
            case '(':
            case ')':
                CountParenthesis(C);
                return;
            case ',':
                FToken.TokenType = tktComma;
                FToken.Text = ",";
                Advance();
                Emit(std::move(FToken), false);
                return;
            default:
                break;
        }
        if (C == ':' && FPos + 1 < FText.size()) {
            char Quote = FText[FPos + 1];
            if (Quote == '"' || Quote == '\'' || Quote == '[') {
                Advance();
                FToken.Text = ":";
                ReadQuotedToken(tktString, Quote == '[' ? ']' : Quote, true);
                return;
            }
        }
        FToken.TokenType = C == '.' ? tktDot : IsDigit(C) ? tktInt : tktString;
        FToken.Text = C;
        Advance();
        if (FToken.TokenType != tktString) {
            FTokenOpen = true;
            return;
        }
        switch (C) {
            case '-':
            case '+':
            case '*':
            case '/':
            case '=':
                break;
            case '<':
                if (!TakeNextIf('=')) TakeNextIf('>');
                break;
            case '>':
                TakeNextIf('=');
                break;
            case '|':
                TakeNextIf('|');
                break;
            default:
                FTokenOpen = true;
                return;
        }
        Emit(std::move(FToken), false);
    }

    bool TakeNextIf(char C) {
        if (FPos >= FText.size() || FText[FPos] != C) return false;
        FToken.Text += C;
        Advance();
        return true;
    }

    void CountParenthesis(char C) {
        if (C == '(') {
            FToken.TokenType = tktLeftParenthesis;
            ++FDepth;
            FLastOpenLine = FLine;
            FLastOpenColumn = FColumn;
        } else {
            FToken.TokenType = tktRightParenthesis;
            --FDepth;
            FLastCloseLine = FLine;
            FLastCloseColumn = FColumn;
        }
        FToken.Text = C;
        Advance();
        Emit(std::move(FToken), false);
    }

    // Reads up to the closing character (written twice, it stands for itself once); inside a
    // backtick name a backslash takes the next character as it stands, unless that is the
    // closing backtick. At the end of the script the token stays open for CheckCommand.
    void ReadQuotedToken(TTokenType Kind, char Close, bool ParameterName) {
        bool Backtick = Close == '`' && !ParameterName;
        FToken.TokenType = Kind;
        FQuotedOpen = true;
        FQuotedLine = FToken.LineNum;
        FQuotedColumn = FToken.ColumnNum;
        Advance();
        while (FPos < FText.size()) {
            char C = FText[FPos];
            if (Backtick && C == '\\') {
                Advance();
                if (FPos < FText.size() && FText[FPos] != '`') {
                    FToken.Text += FText[FPos];
                    Advance();
                }
                continue;
            }
            if (C == Close) {
                Advance();
                if (FPos < FText.size() && FText[FPos] == Close) {
                    FToken.Text += Close;
                    Advance();
                    continue;
                }
                FQuotedOpen = false;
                // A quoted name is a name: never a keyword, never a parameter.
                Emit(std::move(FToken), !ParameterName);
                return;
            }
            FToken.Text += C;
            Advance();
        }
    }

    void FinishOpenToken() {
        if (!FTokenOpen) return;
        FTokenOpen = false;
        Emit(std::move(FToken), false);
    }

    // Gives a complete token its final kind and appends it to the open command. A literal
    // name (quoted) keeps its kind.
    void Emit(TToken Token, bool LiteralName) {
        if (Token.TokenType == tktInt && Token.Text.find_first_of(".Ee") != std::string::npos)
            Token.TokenType = tktFloat;
        if (Token.TokenType == tktString && !LiteralName) {
            bool ParameterMark =
                !Token.Text.empty() && (Token.Text[0] == ':' || Token.Text[0] == '?');
            if (ParameterMark) {
                if (!FLexer.FNoParams) SubstituteParameter(Token);
            } else if (!FCheckOnly || !FFirstTokenSeen) {
                TReservedWord Word = FindReservedWord(Token.Text);
                if (Word != rwNone) {
                    Token.TokenType = tktReservedWord;
                    Token.ReservedWord = Word;
                }
            }
        }
        if (FCheckOnly) {
            if (!FFirstTokenSeen) FLexer.FLastFirstToken = std::move(Token);
            FFirstTokenSeen = true;
            return;
        }
        std::vector<TToken>& Tokens = FTarget ? FTarget->Tokens : FLexer.Commands.back().Tokens;
        if (Tokens.empty() || !FLexer.FFirstTokensOnly) Tokens.push_back(std::move(Token));
    }

    void SubstituteParameter(TToken& Token) {
        if (FTarget) {
            // Checked and copied with the whole script.
            if (Token.Text[0] == ':')
                Token.Text.erase(0, 1);
            else
                Token.Text = "Param" + std::to_string(++FPositionalCount);
            Token.TokenType = tktParameter;
            Token.ParamValue = FLexer.FParamValues[FNextParamValue++].get();
            return;
        }
        const TSKNSQLParams* Params = FLexer.FSQLParams;
        const TSKNSQLParam* Param = nullptr;
        int32_t Number = -1;
        if (Token.Text[0] == ':') {
            Token.Text.erase(0, 1);
            if (Params) Param = Params->GetParamByName(Token.Text);
            if (!Param)
                throw ESKNException(ecParameterValueMissing, "Value for parameter '%s' not found",
                                    {Token.Text});
        } else {
            Number = FPositionalCount++;
            Token.Text = "Param" + std::to_string(Number + 1);
            if (!Params)
                throw ESKNException(ecParameterValueMissing, "Value for parameter '%s' not found",
                                    {std::string()});
            if (Number >= Params->Count())
                throw ESKNException(ecParameterValueMissing, "Value for parameter '%s' not found",
                                    {Token.Text});
            Param = Params->Value(Number);
        }
        Token.TokenType = tktParameter;
        TSKNLexerParamValue* Copy = FLexer.CopyParamValue(*Param);
        if (Number < 0)
            Copy->SourceName = Token.Text;
        else
            Copy->SourceNumber = Number;
        Token.ParamValue = Copy;
    }

    // Ends the open command: its parentheses must balance and no quoted token may be open.
    void CheckCommand() {
        if (!FCommandOpen) return;
        FCommandOpen = false;
        if (FDepth > 0)
            throw ESKNException(ecClosingParenthesisMissing,
                                "Missing symbol ')' at line %d, column %d",
                                {FLastOpenLine, FLastOpenColumn});
        if (FDepth < 0)
            throw ESKNException(ecClosingParenthesisUnexpected,
                                "Unexpected symbol ')' found at line %d, column %d",
                                {FLastCloseLine, FLastCloseColumn});
        if (FQuotedOpen)
            throw ESKNException(ecStringUnterminated, "Unterminated string at line %d, column %d",
                                {FQuotedLine, FQuotedColumn});
    }

    TSKNLexer& FLexer;
    const std::string_view FText;
    const bool FCheckOnly = false;
    TSQLCommand* const FTarget = nullptr;
    size_t FPos = 0;
    int32_t FLine = 1;
    int32_t FColumn = 1;
    TToken FToken;
    bool FTokenOpen = false;
    bool FCommandOpen = false;
    bool FFirstTokenSeen = false;  // of the open command, while checking
    int32_t FDepth = 0;
    int32_t FLastOpenLine = 0, FLastOpenColumn = 0;
    int32_t FLastCloseLine = 0, FLastCloseColumn = 0;
    bool FQuotedOpen = false;
    int32_t FQuotedLine = 0, FQuotedColumn = 0;
    int32_t FPositionalCount = 0;  // "?" parameters so far, across the whole script
    size_t FNextParamValue = 0;    // the next of the copied values, while making a command's tokens
};

// ---- Lexer ----------------------------------------------------------------------------

TSKNLexer::TSKNLexer(std::string SQLScript, const TSKNSQLParams* SQLParams, bool NoParams,
                     bool FirstTokensOnly)
    : FSQL(std::make_shared<const std::string>(std::move(SQLScript))),
      FSQLParams(SQLParams),
      FNoParams(NoParams),
      FFirstTokensOnly(FirstTokensOnly) {
    TSKNScriptScanner(*this, *FSQL, false).Run();
}

TSKNLexer::TSKNLexer(std::string SQLScript, const TSKNSQLParams* SQLParams, TAsRun)
    : TSKNLexer(std::make_shared<const std::string>(std::move(SQLScript)), SQLParams, TAsRun{}) {}

TSKNLexer::TSKNLexer(std::shared_ptr<const std::string> SQLScript, const TSKNSQLParams* SQLParams,
                     TAsRun)
    : FSQL(std::move(SQLScript)), FSQLParams(SQLParams), FAsRun(true) {
    assert(FSQL);
    TSKNScriptScanner(*this, *FSQL, true).Run();
    FLastFirstToken = TToken{};
    Commands.SetCountNoneHeld(static_cast<size_t>(FCommandCount));
}

TSKNLexer::~TSKNLexer() = default;

TToken TSKNLexer::LastCommandFirstToken(std::string_view SQLScript) {
    TSKNLexer Lexer(std::string(), nullptr, true);
    TSKNScriptScanner(Lexer, SQLScript, true).Run();
    return std::move(Lexer.FLastFirstToken);
}

TSQLCommand* TSKNLexer::CurrentCommand() {
    if (FCurrentCommandNo < 0 || FCurrentCommandNo >= NumCommands()) return nullptr;
    return &Commands[static_cast<size_t>(FCurrentCommandNo)];
}

const TSQLCommand* TSKNLexer::CurrentCommand() const {
    return const_cast<TSKNLexer*>(this)->CurrentCommand();
}

TSKNLexerParamValue* TSKNLexer::CopyParamValue(const TSKNVariant& Source) {
    auto Copy = std::make_shared<TSKNLexerParamValue>(Source.DataType());
    Copy->Assign(Source, true);
    FParamValues.push_back(std::move(Copy));
    return FParamValues.back().get();
}

namespace {

// A type a constant tied to the value serves any value of: not a binary value (and not one
// without a type). A text counts: its constant copies each run's value, in its own type, and
// what the statement's build read of a text (its pattern, case or length) marks the value as
// read otherwise.
bool ServesAnyValue(const TSKNVariant& Value) {
    return Value.DataType() != bftUnknown && !Value.IsBlobDataType();
}

}  // namespace

void NoteParamReadAsConstant(const TSKNVariant* ParamValue) {
    if (ParamValue)
        const_cast<TSKNLexerParamValue*>(static_cast<const TSKNLexerParamValue*>(ParamValue))
            ->ReadAsConstant = true;
}

void NoteParamServesAnySize(const TSKNVariant* ParamValue) {
    if (ParamValue)
        const_cast<TSKNLexerParamValue*>(static_cast<const TSKNLexerParamValue*>(ParamValue))
            ->AnySize = true;
}

void NoteParamReadOtherwise(const TSKNVariant* ParamValue) {
    if (ParamValue)
        const_cast<TSKNLexerParamValue*>(static_cast<const TSKNLexerParamValue*>(ParamValue))
            ->ReadOtherwise = true;
}

std::shared_ptr<const TSKNVariant> SharedParamValue(const TSKNVariant* ParamValue) {
    if (!ParamValue) return nullptr;
    return static_cast<const TSKNLexerParamValue*>(ParamValue)->shared_from_this();
}

bool TSKNLexer::ParamsServeAnyValues() const {
    for (const auto& Value : FParamValues)
        if (!Value->ReadAsConstant || Value->ReadOtherwise ||
            !(ServesAnyValue(*Value) || Value->AnySize))
            return false;
    return true;
}

bool TSKNLexer::TakeParamValues() {
    for (const auto& Value : FParamValues) {
        const TSKNSQLParam* Source = nullptr;
        if (FSQLParams) {
            if (!Value->SourceName.empty())
                Source = FSQLParams->GetParamByName(Value->SourceName);
            else if (Value->SourceNumber >= 0 && Value->SourceNumber < FSQLParams->Count())
                Source = FSQLParams->Value(Value->SourceNumber);
        }
        // A value stored as it is (the whole value of an INSERT's row) serves a later null
        // of its type as well, and a null a later value.
        if (!Source || Source->DataType() != Value->DataType() ||
            (Source->IsNull() != Value->IsNull() && !Value->AnySize) ||
            !(ServesAnyValue(*Source) || (Value->AnySize && Source->DataType() != bftUnknown)))
            return false;
        Value->Assign(*Source, true);
        ++Value->Generation;
    }
    return true;
}

bool TSKNLexer::GetNextCommand() {
    if (FCurrentCommandNo < NumCommands()) ++FCurrentCommandNo;
    if (FAsRun && FCurrentCommandNo < NumCommands()) {
        // The command before the previous one is done with: the previous one may still be
        // in the hands of its statement.
        TSKNScriptScanner(*this, Commands.Hold(static_cast<size_t>(FCurrentCommandNo))).Run();
    }
    return FCurrentCommandNo < NumCommands();
}

bool TSKNLexer::GetCurrentToken(TToken& Token) const {
    const TSQLCommand* Command = CurrentCommand();
    if (!Command || Command->CurrentTokenNo < 0 ||
        Command->CurrentTokenNo >= Command->NumTokens()) {
        Token.TokenType = tktNone;
        return false;
    }
    Token = Command->Tokens[static_cast<size_t>(Command->CurrentTokenNo)];
    return true;
}

bool TSKNLexer::LookNextToken(TToken& Token) const {
    const TSQLCommand* Command = CurrentCommand();
    if (!Command || Command->CurrentTokenNo < -1 ||
        Command->CurrentTokenNo + 1 >= Command->NumTokens()) {
        Token.TokenType = tktNone;
        Token.Text.clear();
        return false;
    }
    Token = Command->Tokens[static_cast<size_t>(Command->CurrentTokenNo + 1)];
    return true;
}

bool TSKNLexer::GetNextToken(TToken& Token) {
    bool Found = LookNextToken(Token);
    TSQLCommand* Command = CurrentCommand();
    if (Command && Command->CurrentTokenNo <= Command->NumTokens()) ++Command->CurrentTokenNo;
    return Found;
}

int32_t TSKNLexer::GetCurrentTokenNo() const {
    const TSQLCommand* Command = CurrentCommand();
    return Command ? Command->CurrentTokenNo : 0;
}

bool TSKNLexer::SetCurrentTokenNo(int32_t TokenNo) {
    TSQLCommand* Command = CurrentCommand();
    if (!Command) return false;
    Command->CurrentTokenNo = TokenNo;
    return TokenNo >= 0 && TokenNo < Command->NumTokens();
}

bool TSKNLexer::SetCurrentTokenNo(int32_t TokenNo, TToken& Token) {
    SetCurrentTokenNo(TokenNo);
    return GetCurrentToken(Token);
}

bool TSKNLexer::GetNextSpecifiedToken(TToken& Token, TTokenTypes TokenTypes) {
    while (GetNextToken(Token))
        if (TokenTypes.Contains(Token.TokenType)) return true;
    return false;
}

void TSKNLexer::AddCommand() {
    Commands.emplace_back();
    FCurrentCommandNo = NumCommands() - 1;
}

void TSKNLexer::AddToken(const TToken& Token) {
    TSQLCommand* Command = CurrentCommand();
    assert(Command && "AddToken needs a current command");
    TToken Copy = Token;
    // The copy is read by another statement: a later value would not reach it.
    NoteParamReadOtherwise(Copy.ParamValue);
    if (Copy.ParamValue) Copy.ParamValue = CopyParamValue(*Copy.ParamValue);
    Command->Tokens.push_back(std::move(Copy));
    Command->CurrentTokenNo = Command->NumTokens() - 1;
}

std::string TSKNLexer::Test(bool /*Generate*/, bool ShowDetails) const {
    std::string Out = "Number of commands: " + std::to_string(NumCommands());
    for (int32_t i = 0; i < NumCommands(); ++i) {
        Out += sLineBreak;
        Out += "Command #" + std::to_string(i + 1) + ":" + sLineBreak;
        for (const TToken& Token : Commands[static_cast<size_t>(i)].Tokens) {
            Out += Token.Text + sLineBreak;
            if (!ShowDetails) continue;
            Out += "Type = " + std::string(TokenTypeName(Token.TokenType)) + sLineBreak;
            Out += "ReservedWord = ";
            Out += Token.ReservedWord == rwNone ? std::string_view("None")
                                                : ReservedWordText(Token.ReservedWord);
            Out += sLineBreak;
            Out += "Line = " + std::to_string(Token.LineNum) + sLineBreak;
            Out += "Column = " + std::to_string(Token.ColumnNum) + sLineBreak;
            Out += sLineBreak;
        }
    }
    return Out;
}
