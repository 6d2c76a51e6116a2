// The SQL lexer: splits a script into commands at ";" and each command into tokens (names,
// quoted texts, numbers, operators, punctuation, keywords and parameters); consumers then walk
// the tokens of one command with a cursor.
// Invariants: a command holds at least one token when the script is lexed (empty commands are
// never created; a lexer made to run a script makes a command's tokens when it is reached);
// every parameter token carries a copy of its value, owned by the lexer, so the parameter list
// may change afterwards without effect; positions count lines and columns from 1.
// Also the parameter list that the query component fills before a query runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/core/reserved_words.h"
#include "engine/storage/core/typed_value.h"

enum TTokenType : uint8_t {
    tktNone = 0,
    tktString = 1,  // an identifier, an operator or any other bare word
    tktQuotedString = 2,
    tktBracketedString = 3,
    tktInt = 4,
    tktFloat = 5,
    tktReservedWord = 6,
    tktParameter = 7,
    tktLeftParenthesis = 8,
    tktRightParenthesis = 9,
    tktComma = 10,
    tktDot = 11
};
inline constexpr int TokenTypeCount = 12;

// A set of token kinds.
class TTokenTypes {
public:
    constexpr TTokenTypes(std::initializer_list<TTokenType> Types) {
        for (TTokenType Type : Types) FBits = static_cast<uint16_t>(FBits | (1u << Type));
    }
    constexpr bool Contains(TTokenType Type) const { return (FBits >> Type) & 1u; }

private:
    uint16_t FBits = 0;
};

// The value name of a token kind ("tktString"); empty for a value outside the kinds.
std::string_view TokenTypeName(TTokenType Type);

class TSKNLexerParamValue;

struct TToken {
    TTokenType TokenType = tktNone;
    TReservedWord ReservedWord = rwNone;
    // As written, without the quotes of a quoted token and the colon of a named parameter;
    // "Param" and its number for a positional parameter.
    std::string Text;
    // The value of a parameter token (owned by the lexer that made the token); nil otherwise.
    TSKNLexerParamValue* ParamValue = nullptr;
    int32_t LineNum = 0;
    int32_t ColumnNum = 0;
};

struct TSQLCommand {
    std::vector<TToken> Tokens;
    int32_t CurrentTokenNo = 0;

    int32_t NumTokens() const { return static_cast<int32_t>(Tokens.size()); }
};

// The commands of a lexer, numbered from 0. A lexer that lexes its script whole holds every
// command; one made to run a script knows how many commands the script has but holds only the
// ones it was given last (see TSKNLexer's TAsRun), and every other command reads as a command
// without tokens. Reading such a command gives a shared empty command that is cleared on every
// read, so nothing written to it is kept.
class TSQLCommands {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TSQLCommand;
        using difference_type = std::ptrdiff_t;
        using pointer = const TSQLCommand*;
        using reference = const TSQLCommand&;
        const_iterator(const TSQLCommands& List, size_t Index) : FList(&List), FIndex(Index) {}
        reference operator*() const { return (*FList)[FIndex]; }
        pointer operator->() const { return &(*FList)[FIndex]; }
        const_iterator& operator++() {
            ++FIndex;
            return *this;
        }
        bool operator==(const const_iterator& Other) const { return FIndex == Other.FIndex; }

    private:
        const TSQLCommands* FList;
        size_t FIndex;
    };

    size_t size() const { return FFirstHeld + FHeld.size() + FAhead; }
    bool empty() const { return size() == 0; }
    const TSQLCommand& operator[](size_t Index) const;
    TSQLCommand& operator[](size_t Index);
    TSQLCommand& back() { return (*this)[size() - 1]; }
    const_iterator begin() const { return {*this, 0}; }
    const_iterator end() const { return {*this, size()}; }
    // Appends a command and holds it.
    void emplace_back() { FHeld.emplace_back(); }

    // For a lexer that runs a script: Count commands, none held.
    void SetCountNoneHeld(size_t Count);
    // Holds command Index (the one after the last held or any not yet reached) as an empty
    // command, and keeps the one before it; every command before those is let go.
    TSQLCommand& Hold(size_t Index);

private:
    std::vector<TSQLCommand> FHeld;  // commands FFirstHeld, FFirstHeld + 1, ...
    size_t FFirstHeld = 0;           // the commands before them are let go
    size_t FAhead = 0;               // commands after the held ones, not yet reached
    mutable TSQLCommand FNone;
};

// A parameter value with its name.
class TSKNSQLParam : public TSKNVariant {
public:
    TSKNSQLParam() : TSKNVariant(bftUnknown) {}
    std::string Name;
};

// The lexer's copy of a parameter's value, which every parameter token points to. It remembers
// where it came from (a name, or the position of a "?"), so that a kept statement can take the
// next run's value into it, and how the statement read it: as the value of an expression
// constant, or otherwise (a name, a TOP count, an escape character, a copy in another lexer),
// which no later value may change.
class TSKNLexerParamValue : public TSKNVariant,
                            public std::enable_shared_from_this<TSKNLexerParamValue> {
public:
    explicit TSKNLexerParamValue(TSKNBaseFieldType Type) : TSKNVariant(Type) {}
    std::string SourceName;
    // The "?" number (0 for the first) when SourceName is empty.
    int32_t SourceNumber = -1;
    bool ReadAsConstant = false;
    bool ReadOtherwise = false;
    // Counts the values taken for later runs of a kept statement (TakeParamValues): a constant
    // tied to the value copies it again only when this changed.
    uint64_t Generation = 0;
    // Read only where a value of any size serves as well (the whole value of an INSERT's
    // row): a text or bytes value then serves later values of its type too.
    bool AnySize = false;
};

// Notes on a parameter token's value (nil: nothing) how a statement read it.
void NoteParamReadAsConstant(const TSKNVariant* ParamValue);
void NoteParamReadOtherwise(const TSKNVariant* ParamValue);
void NoteParamServesAnySize(const TSKNVariant* ParamValue);
// The shared handle of a parameter token's value, for a constant that follows it.
std::shared_ptr<const TSKNVariant> SharedParamValue(const TSKNVariant* ParamValue);

class TSKNSQLParams {
public:
    TSKNSQLParams() = default;
    TSKNSQLParams(const TSKNSQLParams&) = delete;
    TSKNSQLParams& operator=(const TSKNSQLParams&) = delete;

    void Clear() { FParamList.clear(); }
    // Appends a null value of type bftUnknown with an empty name.
    TSKNSQLParam* AddCreated();
    // Keeps the first Count values and frees the rest. REQUIRES: 0 <= Count.
    void KeepFirst(int32_t Count) {
        if (Count < this->Count()) FParamList.resize(static_cast<size_t>(Count));
    }
    int32_t Count() const { return static_cast<int32_t>(FParamList.size()); }
    // REQUIRES: 0 <= Index < Count().
    TSKNSQLParam* Value(int32_t Index) const;
    // Replaces the value at Index, freeing the old one.
    // REQUIRES: 0 <= Index < Count(); NewValue is not null.
    void SetValue(int32_t Index, std::unique_ptr<TSKNSQLParam> NewValue);
    // The first value whose name equals Name, ignoring ASCII letter case; nil when none.
    TSKNSQLParam* GetParamByName(std::string_view Name) const;

private:
    std::vector<std::unique_ptr<TSKNSQLParam>> FParamList;
};

class TSKNLexer {
public:
    // Lexes the whole script. Raises 30059 to 30062 for lexical errors and, unless NoParams is
    // set, 30358 for a parameter without a value. SQLParams is not owned and may be nil; it is
    // read only here.
    // With FirstTokensOnly each command keeps its first token alone: the script is checked
    // and split as in full, for a caller that only asks what kind each command is.
    TSKNLexer(std::string SQLScript, const TSKNSQLParams* SQLParams, bool NoParams,
              bool FirstTokensOnly = false);
    // The form for running a script: the whole script is checked as above (every error it
    // would raise is raised here, before any command runs, and the parameter values are
    // copied here) without making a token, and a command's tokens are made, once, when
    // GetNextCommand moves to it, from where the command before it ended; the command two
    // before it is let go. The lexer thus holds the current and the previous command alone,
    // whatever the length of the script: nothing is kept for a command that is done or not
    // yet reached. Commands are reached in order only.
    struct TAsRun {};
    TSKNLexer(std::string SQLScript, const TSKNSQLParams* SQLParams, TAsRun);
    // The same, over a script the caller holds too: the lexer keeps its share of the one
    // text rather than a copy of its own, so a long script is held once however many hold it.
    // REQUIRES: SQLScript is not null.
    TSKNLexer(std::shared_ptr<const std::string> SQLScript, const TSKNSQLParams* SQLParams, TAsRun);
    ~TSKNLexer();
    TSKNLexer(const TSKNLexer&) = delete;
    TSKNLexer& operator=(const TSKNLexer&) = delete;

    const std::string& SQL() const { return *FSQL; }
    bool NoParams() const { return FNoParams; }
    int32_t NumCommands() const { return static_cast<int32_t>(Commands.size()); }
    int32_t CurrentCommandNo() const { return FCurrentCommandNo; }

    // Moves to the next command; false once past the last one.
    bool GetNextCommand();
    // The token under the current command's cursor. Past the last token (or without a current
    // command) Token.TokenType becomes tktNone, its other fields stay, and the answer is false.
    bool GetCurrentToken(TToken& Token) const;
    // The token after the current one, without moving. When there is none, Token.TokenType
    // becomes tktNone and Token.Text empty; line and column keep the last token's position.
    bool LookNextToken(TToken& Token) const;
    // LookNextToken, then the cursor moves on by one whether or not a token was there.
    bool GetNextToken(TToken& Token);
    int32_t GetCurrentTokenNo() const;
    // Moves the cursor; true when TokenNo names a token of the current command.
    bool SetCurrentTokenNo(int32_t TokenNo);
    bool SetCurrentTokenNo(int32_t TokenNo, TToken& Token);
    // Moves on until a token of one of the kinds is found; false at the end of the command.
    bool GetNextSpecifiedToken(TToken& Token, TTokenTypes TokenTypes);

    // Appends an empty command and makes it the current one.
    // REQUIRES: not a lexer made to run a script (TAsRun).
    void AddCommand();
    // Appends a copy of Token to the current command (a parameter value is copied too, so the
    // token does not depend on the lexer it came from) and puts the cursor on it.
    // REQUIRES: a current command (AddCommand or GetNextCommand before).
    void AddToken(const TToken& Token);

    // Whether every parameter value of the lexer was read only as an expression constant and
    // is of a type a constant can take any value of (a number, a date or time, a truth value,
    // a text, or null), or was read where a value of any size serves (the whole value of an
    // INSERT's row, bytes too): then the same statement serves any later values of those
    // types. A constant whose value the statement's build read (a LIKE pattern, a text's case
    // or length) counts as read otherwise.
    bool ParamsServeAnyValues() const;
    // Takes the parameter list's current values into the copies, when each still has the type
    // and nullness of its copy; false (the copies partly changed) otherwise.
    bool TakeParamValues();
    // A subquery copied tokens of this lexer into a lexer of its own.
    void NoteTokensCopied() const { FTokensCopied = true; }
    bool TokensCopied() const { return FTokensCopied; }

    // A listing of the commands and tokens for diagnosis; Generate has no effect.
    std::string Test(bool Generate, bool ShowDetails) const;

    TSQLCommands Commands;

    // The first token of a script's last command, with its keyword, found by checking the
    // script as a script run would, without making any other token and without parameter
    // values (":name" stays a bare word). Kind tktNone for a script without commands. Raises
    // the lexical errors the script holds.
    static TToken LastCommandFirstToken(std::string_view SQLScript);

private:
    friend class TSKNScriptScanner;

    // Where the scan of a script run stands: the end of the last command whose tokens were
    // made, the "?" parameters before it and the next of the copied parameter values.
    struct TResumePoint {
        size_t Position = 0;
        int32_t Line = 1;
        int32_t Column = 1;
        int32_t PositionalCount = 0;
        size_t NextParamValue = 0;
    };

    TSQLCommand* CurrentCommand();
    const TSQLCommand* CurrentCommand() const;
    // A new value owned by this lexer holding a copy of Source (type and null flag included).
    TSKNLexerParamValue* CopyParamValue(const TSKNVariant& Source);

    std::shared_ptr<const std::string> FSQL;
    const TSKNSQLParams* FSQLParams = nullptr;
    bool FNoParams = false;
    bool FFirstTokensOnly = false;
    bool FAsRun = false;
    // Of a lexer made to run a script: its number of commands, and where the next command's
    // scan starts.
    int32_t FCommandCount = 0;
    TResumePoint FResume;
    // The first token of the latest command checked without making tokens.
    TToken FLastFirstToken;
    int32_t FCurrentCommandNo = -1;
    std::vector<std::shared_ptr<TSKNLexerParamValue>> FParamValues;
    mutable bool FTokensCopied = false;
};

// True when the token is the keyword Word; with Word rwNone, when it is any keyword.
bool IsReservedWord(const TToken& Token, TReservedWord Word);
