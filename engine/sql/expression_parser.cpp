// The expression parser.

#include "engine/sql/expression_parser.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/sql/expression_field.h"
#include "engine/sql/expression_functions.h"
#include "engine/storage/core/errors.h"
#include "platform/os/exception.h"
#include "platform/os/text.h"

// Holds the hooks for building subqueries and aggregates; CreateSubquery and SetFunction check
// that a hook is set before calling it and raise an error when it is not.
TSKNExpressionParserServices ExpressionParserServices;

namespace {

using TNode = std::unique_ptr<TSKNExprNode>;

// Filled in with the expected text, then the text of the found token, then its line and column.
constexpr const char* TokenExpectedMessage =
    "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr const char* BooleanExpectedMessage =
    "Boolean expression expected, but '%s' found at line %d, column %d";

// Productions running on this thread: the parser of a subquery counts on from its outer
// parser's count.
thread_local int32_t ActiveProductions = 0;

// Shared by the per-production count and ChainDepth, so both kinds of depth report the same error.
[[noreturn]] void RaiseNestedTooDeeply(const TToken& Token) {
    throw ESKNException(ecExpressionNestedTooDeeply,
                        "Expression nested too deeply (more than %d levels) at line %d, column %d",
                        {SKNMaxExpressionNesting, Token.LineNum, Token.ColumnNum});
}

// Counts one running production for its lifetime; refuses one too many.
class TProductionLevel {
public:
    // The check comes before the increment. If the constructor throws, its destructor does not
    // run, so the count is left unchanged.
    explicit TProductionLevel(const TToken& Token) {
        if (ActiveProductions >= SKNMaxExpressionNesting) RaiseNestedTooDeeply(Token);
        ++ActiveProductions;
    }
    // The destructor also runs when a production throws, which keeps the thread's count balanced
    // after parse errors.
    ~TProductionLevel() { --ActiveProductions; }
    TProductionLevel(const TProductionLevel&) = delete;
    TProductionLevel& operator=(const TProductionLevel&) = delete;
};

// The levels of a tree, counted without recursion.
int32_t TreeDepth(const TSKNExprNode& Root) {
    // Uses an explicit stack of (node, depth) pairs starting at depth 1 rather than recursion, so
    // a very deep tree cannot overflow the native stack. OR(a, b) has depth 2.
    int32_t Deepest = 0;
    std::vector<std::pair<const TSKNExprNode*, int32_t>> Pending{{&Root, 1}};
    while (!Pending.empty()) {
        const auto [Node, Depth] = Pending.back();
        Pending.pop_back();
        Deepest = std::max(Deepest, Depth);
        for (const auto& Child : Node->Children) Pending.emplace_back(Child.get(), Depth + 1);
    }
    return Deepest;
}

// The constant of a parameter token's value, tied to it.
TNode MakeParamConst(const TSKNVariant& Param) {
    // The current value is assigned now, and BindParam ties the node to the parameter; the OR
    // chain reads that tie back through IsBoundToParam and ParamGeneration.
    auto Node = std::make_unique<TSKNExprNodeConst>();
    Node->Value.Assign(Param, true);
    Node->BindParam(&Param);
    return Node;
}

// The null constant of a parameter token that holds null, tied to it.
TNode MakeNullParamConst(const TSKNVariant& Param) {
    auto Node = std::make_unique<TSKNExprNodeConst>();
    // A null parameter whose type is unknown becomes a null 32-bit integer, so the constant always
    // has a concrete type.
    Node->Value.Clear(Param.DataType() == bftUnknown ? bftSignedInt32 : Param.DataType());
    Node->BindParam(&Param);
    return Node;
}

TNode MakeNullConst(TSKNBaseFieldType Type) {
    auto Node = std::make_unique<TSKNExprNodeConst>();
    Node->Value.Clear(Type == bftUnknown ? bftSignedInt32 : Type);
    return Node;
}

TNode MakeBooleanConst(bool Value) {
    auto Node = std::make_unique<TSKNExprNodeConst>();
    Node->Value.Clear(bftLogical);
    Node->Value.SetAsBoolean(Value);
    return Node;
}

TNode MakeIntegerConst(int32_t Value) {
    auto Node = std::make_unique<TSKNExprNodeConst>();
    Node->Value.Clear(bftSignedInt32);
    Node->Value.SetAsInteger(Value);
    return Node;
}

// dynamic_cast yields null both for a node that is not a constant and for a null pointer.
TSKNExprNodeConst* AsConst(TSKNExprNode* Node) { return dynamic_cast<TSKNExprNodeConst*>(Node); }

bool IsFieldNode(const TSKNExprNode* Node) { return Node && Node->AsField() != nullptr; }

// A constant that is null or holds a text or a date-time.
bool IsNullTextOrDateConst(TSKNExprNode* Node) {
    // Used by BuildComparison to decide whether a comparison uses two-valued logic.
    TSKNExprNodeConst* Const = AsConst(Node);
    if (!Const) return false;
    const TSKNVariant& V = Const->Value;
    return V.IsNull() || V.IsStringDataType() || V.IsDateTimeDataType();
}

// Only a null constant typed as text or date-time qualifies; BuildComparison turns "field = such a
// constant" into IS NULL.
bool IsNullTypedTextOrDateConst(TSKNExprNode* Node) {
    TSKNExprNodeConst* Const = AsConst(Node);
    if (!Const || !Const->Value.IsNull()) return false;
    return Const->Value.IsStringDataType() || Const->Value.IsDateTimeDataType();
}

bool IsTextConst(TSKNExprNode* Node) {
    TSKNExprNodeConst* Const = AsConst(Node);
    return Const && !Const->Value.IsNull() && Const->Value.IsStringDataType();
}

bool IsNonNullConst(TSKNExprNode* Node) {
    TSKNExprNodeConst* Const = AsConst(Node);
    return Const && !Const->Value.IsNull();
}

// Removes a trailing "*" of a text constant; true when there was one.
bool StripPartialKeyStar(TSKNExprNode* Node) {
    // The constant's value is noted as read before the text is taken. When the last character is
    // "*", for instance 'Smi*', the constant is truncated to compare as a prefix.
    TSKNExprNodeConst* Const = AsConst(Node);
    if (!Const || Const->Value.IsNull() || !Const->Value.IsStringDataType()) return false;
    Const->NoteValueReadByBuild();
    std::u16string Text = Const->Value.AsWideString();
    if (Text.empty() || Text.back() != u'*') return false;
    Const->TruncateForPartialCompare();
    return true;
}

bool IsOperatorWord(const std::string& Text) {
    // An empty text counts as an operator word, so an empty token is never taken for a column
    // name.
    return Text.empty() || std::strchr("+-*/=<>|!?:&%^~", Text[0]) != nullptr;
}

bool IsDateOrTimeType(TSKNBaseFieldType Type) {
    return Type == bftDate || Type == bftTime || Type == bftDateTime;
}

// The rounding word's mode number (1 to 9); 0 for another word.
uint8_t RoundingMode(TReservedWord Word) {
    // Maps each rounding word to the mode number that Round adds to the ROUND node as an integer
    // constant; 0 means the word is not a mode.
    switch (Word) {
        case rwHALFEVEN:
            return 1;
        case rwHALFPOS:
            return 2;
        case rwHALFNEG:
            return 3;
        case rwHALFDOWN:
            return 4;
        case rwHALFUP:
            return 5;
        case rwRNDNEG:
            return 6;
        case rwRNDPOS:
            return 7;
        case rwRNDDOWN:
            return 8;
        case rwRNDUP:
            return 9;
        default:
            return 0;
    }
}

// doUNDEFINED means "not a one-argument math function"; NumericValueFunction tests for it before
// calling MathFunction.
TSKNDataOperator MathOperator(TReservedWord Word) {
    switch (Word) {
        case rwABS:
            return doABS;
        case rwACOS:
            return doACOS;
        case rwASIN:
            return doASIN;
        case rwATAN:
            return doATAN;
        case rwCEIL:
            return doCEIL;
        case rwCOS:
            return doCOS;
        case rwEXP:
            return doEXP;
        case rwFLOOR:
            return doFLOOR;
        case rwLOG:
            return doLOG;
        case rwRAND:
            return doRAND;
        case rwSIGN:
            return doSIGN;
        case rwSIN:
            return doSIN;
        case rwSQR:
            return doSQR;
        case rwSQRT:
            return doSQRT;
        default:
            return doUNDEFINED;
    }
}

}  // namespace

TSKNExpressionParser::TSKNExpressionParser(TSKNExpression& Expression, TSKNLexer& Lexer)
    : FExpression(Expression), LLex(Lexer) {
    // Starts parsing at the lexer's current token, or at the end token when there is none.
    SetPosition(LLex.GetCurrentTokenNo());
}

// ---- Tokens -------------------------------------------------------------------------------

int32_t TSKNExpressionParser::Position() const { return LLex.GetCurrentTokenNo(); }

void TSKNExpressionParser::SetPosition(int32_t NewPosition) {
    // A position outside the command gives the end token, so every token test fails there instead
    // of reading past the end.
    if (!LLex.SetCurrentTokenNo(NewPosition, FToken)) SetEndToken();
}

void TSKNExpressionParser::Next() {
    if (!LLex.GetNextToken(FToken)) SetEndToken();
}

void TSKNExpressionParser::SetEndToken() {
    // tktNone, an empty text and no parameter make every IsKeyword, IsSymbol and literal test fail
    // at the end.
    FToken.TokenType = tktNone;
    FToken.ReservedWord = rwNone;
    FToken.Text.clear();
    FToken.ParamValue = nullptr;
    // Messages about the end of the command point at its last token.
    int32_t Command = LLex.CurrentCommandNo();
    // The command index is checked before use; with no valid command or no tokens, the line and
    // column are left as they were.
    if (Command >= 0 && Command < LLex.NumCommands()) {
        const TSQLCommand& Current = LLex.Commands[static_cast<size_t>(Command)];
        if (!Current.Tokens.empty()) {
            FToken.LineNum = Current.Tokens.back().LineNum;
            FToken.ColumnNum = Current.Tokens.back().ColumnNum;
        }
    }
}

bool TSKNExpressionParser::SkipKeyword(TReservedWord Word) {
    // The token is consumed only when it matches.
    if (!IsKeyword(Word)) return false;
    Next();
    return true;
}

void TSKNExpressionParser::CloseParentheses(int Count) {
    // Requires exactly Count closing parentheses and raises at the first one that is missing.
    for (; Count > 0; --Count) {
        if (!IsRightParenthesis())
            throw ESKNException(ecListClosingParenthesisMissing,
                                "Missing symbol ')' at line %d, column %d",
                                {FToken.LineNum, FToken.ColumnNum});
        Next();
    }
}

bool TSKNExpressionParser::IsSymbol(const char* Text) const {
    // Only tktString tokens count as symbols, so a quoted '+' is never read as an operator.
    return FToken.TokenType == tktString && FToken.Text == Text;
}

bool TSKNExpressionParser::IsValueOperator() const {
    // These are the operators that can continue a value expression; RowValue uses them to tell a
    // lone subquery or null from the start of a longer expression.
    return IsSymbol("+") || IsSymbol("-") || IsSymbol("*") || IsSymbol("/") || IsSymbol("||");
}

TSKNDataOperator TSKNExpressionParser::ComparisonOperator() const {
    // Any other token gives doUNDEFINED, which the comparison productions treat as "not this
    // production" and rewind from.
    if (FToken.TokenType != tktString) return doUNDEFINED;
    const std::string& T = FToken.Text;
    if (T == "=") return doEQ;
    if (T == "<>") return doNE;
    if (T == "<") return doLT;
    if (T == ">") return doGT;
    if (T == "<=") return doLE;
    if (T == ">=") return doGE;
    return doUNDEFINED;
}

// ---- Errors -------------------------------------------------------------------------------

void TSKNExpressionParser::RaiseTokenExpected(int32_t Code, const std::string& Expected) const {
    // Throws with the expected text and the text, line and column of the current token.
    throw ESKNException(Code, TokenExpectedMessage,
                        {Expected, FToken.Text, FToken.LineNum, FToken.ColumnNum});
}

void TSKNExpressionParser::RaiseArgumentExpected(int32_t Code, const std::string& Function) const {
    throw ESKNException(Code, "Argument expected for function '%s' at line %d, column %d",
                        {Function, FToken.LineNum, FToken.ColumnNum});
}

void TSKNExpressionParser::RaiseStringArgumentExpected(int32_t Code,
                                                       const std::string& Function) const {
    throw ESKNException(Code,
                        "String argument expected for function '%s', but '%s' found at line %d, "
                        "column %d",
                        {Function, FToken.Text, FToken.LineNum, FToken.ColumnNum});
}

void TSKNExpressionParser::RaiseFound(int32_t Code, const char* Message) const {
    // Message must take the found token's text, line and column in that order.
    throw ESKNException(Code, Message, {FToken.Text, FToken.LineNum, FToken.ColumnNum});
}

// ---- Backtracking -------------------------------------------------------------------------

TNode TSKNExpressionParser::Memo(TProductionId Id, TProduction Production) {
    // FSteps counts every production tried, whether answered from the memo or parsed.
    ++FSteps;
    const int32_t Start = Position();
    // The start position goes in the upper bits and the production id in the low 8 bits, so ids
    // must fit in a byte. Position 5 with id 3 gives 0x503.
    const uint64_t Key =
        (static_cast<uint64_t>(static_cast<uint32_t>(Start)) << 8) | static_cast<uint8_t>(Id);
    auto Found = FMemo.find(Key);
    if (Found != FMemo.end()) {
        // A remembered failure returns null at once. The position is already Start, because
        // nothing has been consumed since the lookup.
        if (!Found->second.Node) return nullptr;
        // A remembered success jumps to where that parse ended and returns a clone, so the memo
        // keeps its own tree and each caller owns the tree it gets.
        SetPosition(Found->second.EndPosition);
        return Found->second.Node->Clone();
    }
    TNode Node;
    {
        // The level exists only while the production runs, so the count measures how deeply
        // productions are nested right now.
        TProductionLevel Level(FToken);
        Node = (this->*Production)();
    }
    TMemoEntry Entry;
    if (Node) {
        Entry.EndPosition = Position();
        Entry.Node = Node->Clone();
    } else {
        // Rewinding on failure lets the next alternative start from the same token.
        SetPosition(Start);
    }
    // Failures are stored too, so an alternative that fails is not parsed again at the same
    // position.
    FMemo[Key] = std::move(Entry);
    return Node;
}

TNode TSKNExpressionParser::Attempt(TProduction Production) {
    // Like Memo it rewinds on failure and counts a step, but it stores nothing, so a second call
    // at the same position parses again.
    ++FSteps;
    const int32_t Start = Position();
    TNode Node;
    {
        TProductionLevel Level(FToken);
        Node = (this->*Production)();
    }
    if (!Node) SetPosition(Start);
    return Node;
}

int32_t TSKNExpressionParser::ChainDepth(int32_t Depth, const TSKNExprNode& Left,
                                         const TSKNExprNode& Right) const {
    // Depth 0 means the left side has not been measured yet. Afterwards the left side is the node
    // built by the previous step, whose depth is Depth, so only the new right operand is walked.
    // For a OR b OR c this gives 2, then 3.
    if (Depth == 0) Depth = TreeDepth(Left);
    Depth = std::max(Depth, TreeDepth(Right)) + 1;
    if (Depth > SKNMaxExpressionNesting) RaiseNestedTooDeeply(FToken);
    return Depth;
}

// ---- Function arguments -------------------------------------------------------------------

void TSKNExpressionParser::OpenArguments(int32_t Code) {
    // Skips the function's keyword, requires "(", and consumes it.
    Next();
    Expect(IsLeftParenthesis(), Code, "(");
    Next();
}

TNode TSKNExpressionParser::RequiredArgument(TProductionId Id, TProduction Production, int32_t Code,
                                             const std::string& Function) {
    // Here a missing argument is an error, not a reason to backtrack.
    TNode Argument = Memo(Id, Production);
    if (!Argument) RaiseArgumentExpected(Code, Function);
    return Argument;
}

TNode TSKNExpressionParser::Parenthesized(TProductionId Id, TProduction Production) {
    // A failure after "(" returns null without rewinding; its callers use Attempt, which rewinds.
    if (!IsLeftParenthesis()) return nullptr;
    Next();
    TNode Inner = Memo(Id, Production);
    if (!Inner || !IsRightParenthesis()) return nullptr;
    Next();
    return Inner;
}

TNode TSKNExpressionParser::ParseSearchCondition() {
    return Memo(pidSearchCondition, &TSKNExpressionParser::SearchCondition);
}

TNode TSKNExpressionParser::ParseValueExpression() {
    return Memo(pidValueExpression, &TSKNExpressionParser::ValueExpression);
}

TTokenType TSKNExpressionParser::FollowingTokenType() const {
    // Looks at the token after the current one without moving; there is none past the end of the
    // command or when no command is current.
    const int32_t Command = LLex.CurrentCommandNo();
    if (Command < 0 || Command >= LLex.NumCommands()) return tktNone;
    const std::vector<TToken>& Tokens = LLex.Commands[static_cast<size_t>(Command)].Tokens;
    const int32_t Following = Position() + 1;
    if (Following < 0 || static_cast<size_t>(Following) >= Tokens.size()) return tktNone;
    return Tokens[static_cast<size_t>(Following)].TokenType;
}

TNode TSKNExpressionParser::ParseLoneValue() {
    // Nothing the grammar joins to a value (an operator, a keyword) follows it, so every
    // production of a value expression answers the literal's own node.
    const TTokenType Following = FollowingTokenType();
    // For example, the 1 in "IN (1, 2)" is followed by a comma and is taken here. Otherwise null
    // is returned with nothing consumed.
    if (Following != tktComma && Following != tktRightParenthesis && Following != tktNone)
        return nullptr;
    switch (FToken.TokenType) {
        case tktInt:
        case tktFloat:
        case tktQuotedString:
            return UnsignedLiteral();
        // Every null return in this case comes before any Next, so no token is consumed.
        case tktParameter: {
            const TSKNVariant* Param = FToken.ParamValue;
            if (!Param) return nullptr;
            // A date or time reads as the date-time functions' results do; values of other
            // kinds (a logical one) take the whole grammar.
            if (Param->IsNull() || Param->IsNumericDataType() || Param->IsStringDataType() ||
                Param->IsBlobDataType())
                return UnsignedLiteral();
            // A null date parameter has already been taken by the null branch above; only non-null
            // dates reach DateTimeValueFunction.
            if (IsDateOrTimeType(Param->DataType())) return DateTimeValueFunction();
            return nullptr;
        }
        default:
            return nullptr;
    }
}

// ---- Boolean productions ------------------------------------------------------------------

TNode TSKNExpressionParser::SearchCondition() {
    // ORs nest to the left, so a OR b OR c becomes OR(OR(a, b), c), one binary node per OR.
    TNode Result = BooleanTerm();
    if (!Result) return nullptr;
    int32_t Depth = 0;
    while (IsKeyword(rwOR)) {
        Next();
        TNode Term = BooleanTerm();
        // Once an OR has been read, a missing term is an error rather than a backtrack.
        if (!Term) RaiseFound(ecBooleanTermExpectedAfterOr, BooleanExpectedMessage);
        // Each OR puts the tree so far one level down, with no production running deeper.
        Depth = ChainDepth(Depth, *Result, *Term);
        Result = std::make_unique<TSKNExprNodeBoolean>(doOR, std::move(Result), std::move(Term),
                                                       true, false);
    }
    return Result;
}

// ANDs make one node with many children, so a AND b AND c is AND(a, b, c); a lone factor is
// returned without a wrapper.
TNode TSKNExpressionParser::BooleanTerm() {
    TNode Factor = BooleanFactor();
    if (!Factor || !IsKeyword(rwAND)) return Factor;
    auto Node = std::make_unique<TSKNExprNodeBoolean>(doAND, std::move(Factor), true, false);
    while (IsKeyword(rwAND)) {
        Next();
        TNode Next = BooleanFactor();
        if (!Next) RaiseFound(ecBooleanTermExpectedAfterAnd, BooleanExpectedMessage);
        Node->AddChild(std::move(Next));
    }
    return Node;
}

TNode TSKNExpressionParser::BooleanFactor() {
    if (!IsKeyword(rwNOT)) return BooleanTest();
    // If no test follows NOT, the position goes back before NOT so that the token can be read
    // another way.
    const int32_t Start = Position();
    Next();
    TNode Test = BooleanTest();
    if (!Test) {
        SetPosition(Start);
        return nullptr;
    }
    return std::make_unique<TSKNExprNodeBoolean>(doNOT, std::move(Test), true, false);
}

// IS TRUE and IS NOT FALSE keep the primary as it is; IS NOT TRUE and IS FALSE wrap it in NOT; IS
// UNKNOWN and IS NOT UNKNOWN become ISNULL and ISNOTNULL. "IS NULL" has already been consumed by
// NullTest inside the primary, so any other word after IS is an error.
TNode TSKNExpressionParser::BooleanTest() {
    TNode Primary = Memo(pidBooleanPrimary, &TSKNExpressionParser::BooleanPrimary);
    if (!Primary || !IsKeyword(rwIS)) return Primary;
    Next();
    const bool Not = SkipKeyword(rwNOT);
    TSKNDataOperator Wrap = doUNDEFINED;
    if (IsKeyword(rwTRUE))
        Wrap = Not ? doNOT : doUNDEFINED;
    else if (IsKeyword(rwFALSE))
        Wrap = Not ? doUNDEFINED : doNOT;
    else if (IsKeyword(rwUNKNOWN))
        Wrap = Not ? doISNOTNULL : doISNULL;
    else
        RaiseTokenExpected(ecTruthValueExpected, "TRUE, FALSE or UNKNOWN");
    Next();
    if (Wrap == doUNDEFINED) return Primary;
    return std::make_unique<TSKNExprNodeBoolean>(Wrap, std::move(Primary), true, false);
}

TNode TSKNExpressionParser::BooleanPrimary() {
    // A predicate is tried first, then a parenthesized condition, and last a bare row value such
    // as a Boolean column.
    if (TNode Node = Memo(pidPredicate, &TSKNExpressionParser::Predicate)) return Node;
    if (TNode Node = Attempt(&TSKNExpressionParser::ParenthesizedSearchCondition)) return Node;
    return Memo(pidRowValue, &TSKNExpressionParser::RowValue);
}

TNode TSKNExpressionParser::ParenthesizedSearchCondition() {
    return Parenthesized(pidSearchCondition, &TSKNExpressionParser::SearchCondition);
}

TNode TSKNExpressionParser::Predicate() {
    // Most alternatives start by reading a row value at the same position. That row value is
    // memoized, so it is parsed once however many alternatives fail after it, and each failure
    // rewinds through Attempt.
    static constexpr TProduction Alternatives[] = {
        &TSKNExpressionParser::BooleanLiteral, &TSKNExpressionParser::QuantifiedComparison,
        &TSKNExpressionParser::Comparison,     &TSKNExpressionParser::LikePredicate,
        &TSKNExpressionParser::NullTest,       &TSKNExpressionParser::BetweenPredicate,
        &TSKNExpressionParser::InPredicate,    &TSKNExpressionParser::ExistsPredicate};
    for (TProduction Alternative : Alternatives)
        if (TNode Node = Attempt(Alternative)) return Node;
    return nullptr;
}

TNode TSKNExpressionParser::BooleanLiteral() {
    if (IsKeyword(rwTRUE) || IsKeyword(rwFALSE)) {
        TNode Node = MakeBooleanConst(IsKeyword(rwTRUE));
        Next();
        return Node;
    }
    // A parameter holding a logical value also reads as a Boolean literal; UnsignedLiteral refuses
    // such parameters.
    if (FToken.TokenType == tktParameter && FToken.ParamValue &&
        FToken.ParamValue->DataType() == bftLogical) {
        TNode Node = MakeParamConst(*FToken.ParamValue);
        Next();
        return Node;
    }
    return nullptr;
}

TNode TSKNExpressionParser::QuantifiedComparison() {
    TNode Left = Memo(pidRowValue, &TSKNExpressionParser::RowValue);
    if (!Left) return nullptr;
    TSKNDataOperator Op = ComparisonOperator();
    if (Op == doUNDEFINED) return nullptr;
    Next();
    TSKNQuantifier Quantifier = qUNDEFINED;
    // Without ALL, ANY or SOME this is not a quantified comparison, and Attempt rewinds to its
    // start.
    if (IsKeyword(rwALL))
        Quantifier = qALL;
    else if (IsKeyword(rwANY) || IsKeyword(rwSOME))
        Quantifier = qANY;
    else
        return nullptr;
    Next();
    TNode Subquery = SubqueryOperand(true, false);
    if (!Subquery) return nullptr;
    return std::make_unique<TSKNExprNodeComparison>(
        Op, Quantifier, std::move(Left), std::move(Subquery), FExpression.ThreeValueLogic(),
        FExpression.CaseInsensitive(), FExpression.PartialKey());
}

TNode TSKNExpressionParser::Comparison() {
    TNode Left = Memo(pidRowValue, &TSKNExpressionParser::RowValue);
    if (!Left) return nullptr;
    TSKNDataOperator Op = ComparisonOperator();
    if (Op == doUNDEFINED) return nullptr;
    Next();
    TNode Right = Memo(pidRowValue, &TSKNExpressionParser::RowValue);
    if (!Right) return nullptr;
    return BuildComparison(Op, std::move(Left), std::move(Right));
}

TNode TSKNExpressionParser::BuildComparison(TSKNDataOperator Op, TNode Left, TNode Right) {
    bool Partial = false;
    // Both sides are stripped of a trailing "*", and the comparison becomes partial when either
    // side had one.
    if (FExpression.PartialKey()) {
        bool LeftStar = StripPartialKeyStar(Left.get());
        bool RightStar = StripPartialKeyStar(Right.get());
        Partial = LeftStar || RightStar;
    }
    // An equality or inequality between a field and a null text or date constant becomes IS NULL
    // or IS NOT NULL on the field. For example, Name = :p with :p a null varchar gives
    // ISNULL(Name).
    if (Op == doEQ || Op == doNE) {
        TNode* Field = nullptr;
        if (IsFieldNode(Left.get()) && IsNullTypedTextOrDateConst(Right.get())) Field = &Left;
        if (IsFieldNode(Right.get()) && IsNullTypedTextOrDateConst(Left.get())) Field = &Right;
        if (Field)
            return std::make_unique<TSKNExprNodeBoolean>(Op == doEQ ? doISNULL : doISNOTNULL,
                                                         std::move(*Field), true, false);
    }
    // A text constant, or a field compared with a null, text or date-time constant, makes the
    // comparison two-valued. The flag goes where the quantified form passes the expression's
    // ThreeValueLogic().
    const bool TwoValued = (IsFieldNode(Left.get()) && IsNullTextOrDateConst(Right.get())) ||
                           (IsFieldNode(Right.get()) && IsNullTextOrDateConst(Left.get())) ||
                           (IsTextConst(Left.get()) && !IsNonNullConst(Right.get())) ||
                           (IsTextConst(Right.get()) && !IsNonNullConst(Left.get()));
    return std::make_unique<TSKNExprNodeComparison>(
        Op, std::move(Left), std::move(Right), !TwoValued, FExpression.CaseInsensitive(), Partial);
}

TNode TSKNExpressionParser::LikePredicate() {
    TNode Operand = Memo(pidRowValue, &TSKNExpressionParser::RowValue);
    if (!Operand) return nullptr;
    const bool Not = SkipKeyword(rwNOT);
    // NOT is optional, but the production fails unless LIKE follows.
    if (!IsKeyword(rwLIKE)) return nullptr;
    Next();
    TNode Pattern = Memo(pidRowValue, &TSKNExpressionParser::RowValue);
    if (!Pattern) return nullptr;
    std::string Escape;
    bool HasEscape = false;
    if (IsKeyword(rwESCAPE)) {
        HasEscape = true;
        Next();
        // One character, counted in characters: a literal's text is UTF-8, a parameter's value
        // any string type; the node keeps it in the code page, as it matches ANSI texts.
        std::u16string Character;
        // A parameter's value is read as a wide string and reported through
        // NoteParamReadOtherwise; a literal's UTF-8 text is widened.
        if (FToken.TokenType == tktParameter) {
            if (FToken.ParamValue) Character = FToken.ParamValue->AsWideString();
            NoteParamReadOtherwise(FToken.ParamValue);
        } else {
            Character = Utf8ToWide(FToken.Text);
        }
        Escape = WideToAnsi(Character);
        // The length is checked in UTF-16 units after conversion, so ESCAPE 'ab' raises.
        if (Character.size() != 1)
            throw ESKNException(ecEscapeCharacterLengthInvalid,
                                "Invalid escape character length (should be a single character) "
                                "at line %d, column %d",
                                {FToken.LineNum, FToken.ColumnNum});
        Next();
    }
    // A pattern that is a prefix followed by one final "%" compares as a prefix, unless the
    // prefix holds the "_" wildcard, which only LIKE matches.
    TSKNExprNodeConst* Const = AsConst(Pattern.get());
    // For example, LIKE 'Ab%' becomes a partial equality with the truncated pattern, and NOT LIKE
    // becomes a partial inequality. An ESCAPE clause or a "_" keeps the LIKE.
    if (!HasEscape && Const && Const->IsLikePatternEqualToPartialComparePattern() &&
        Const->Value.AsWideString().find(u'_') == std::u16string::npos) {
        Const->TruncateForPartialCompare();
        return std::make_unique<TSKNExprNodeComparison>(Not ? doNE : doEQ, std::move(Operand),
                                                        std::move(Pattern), false,
                                                        FExpression.CaseInsensitive(), true);
    }
    return std::make_unique<TSKNExprNodeBoolean>(Not ? doNOTLIKE : doLIKE, std::move(Operand),
                                                 std::move(Pattern), FExpression.CaseInsensitive(),
                                                 false, Escape);
}

TNode TSKNExpressionParser::NullTest() {
    TNode Operand = Memo(pidRowValue, &TSKNExpressionParser::RowValue);
    // Without IS NULL or IS NOT NULL after the operand the production fails and is rewound.
    if (!Operand || !IsKeyword(rwIS)) return nullptr;
    Next();
    const bool Not = SkipKeyword(rwNOT);
    if (!IsKeyword(rwNULL)) return nullptr;
    Next();
    return std::make_unique<TSKNExprNodeBoolean>(Not ? doISNOTNULL : doISNULL, std::move(Operand),
                                                 true, false);
}

TNode TSKNExpressionParser::BetweenPredicate() {
    TNode Operand = Memo(pidRowValue, &TSKNExpressionParser::RowValue);
    if (!Operand) return nullptr;
    const bool Not = SkipKeyword(rwNOT);
    if (!IsKeyword(rwBETWEEN)) return nullptr;
    Next();
    TNode Low = Memo(pidRowValue, &TSKNExpressionParser::RowValue);
    // The AND that belongs to BETWEEN is consumed here. The bounds are row values, which never
    // read AND, so BooleanTerm does not take this AND.
    if (!Low || !IsKeyword(rwAND)) return nullptr;
    Next();
    TNode High = Memo(pidRowValue, &TSKNExpressionParser::RowValue);
    if (!High) return nullptr;
    return std::make_unique<TSKNExprNodeBoolean>(Not ? doNOTBETWEEN : doBETWEEN, std::move(Operand),
                                                 std::move(Low), std::move(High), true, false);
}

TNode TSKNExpressionParser::InPredicate() {
    TNode Operand = Memo(pidRowValue, &TSKNExpressionParser::RowValue);
    if (!Operand) return nullptr;
    const bool Not = SkipKeyword(rwNOT);
    if (!IsKeyword(rwIN)) return nullptr;
    Next();
    if (!IsLeftParenthesis()) return nullptr;
    Next();
    auto Node = std::make_unique<TSKNExprNodeBoolean>(Not ? doNOTIN : doIN, std::move(Operand),
                                                      true, false);
    // For a subquery the closing ")" is consumed only if present.
    if (IsKeyword(rwSELECT)) {
        Node->AddChild(CreateSubquery(true, false));
        if (IsRightParenthesis()) Next();
        return Node;
    }
    // Items up to ")"; a comma after an item is optional. Anything that is not an item ends
    // the list with an error instead of running on.
    while (!IsRightParenthesis()) {
        TNode Item = ParseValueExpression();
        if (!Item)
            RaiseFound(ecInListValueExpected,
                       "Value expression expected in IN list, but '%s' found at line %d, "
                       "column %d");
        Node->AddChild(std::move(Item));
        if (IsComma()) Next();
    }
    Next();
    return Node;
}

TNode TSKNExpressionParser::ExistsPredicate() {
    if (!IsKeyword(rwEXISTS)) return nullptr;
    Next();
    int Parentheses = 0;
    // Any number of parentheses may surround the subquery, and each must be closed.
    for (; IsLeftParenthesis(); ++Parentheses) Next();
    TNode Subquery = CreateSubquery(false, false);
    CloseParentheses(Parentheses);
    return std::make_unique<TSKNExprNodeBoolean>(doEXISTS, std::move(Subquery), true, false);
}

// ---- Row values and subqueries ------------------------------------------------------------

TNode TSKNExpressionParser::RowValue() {
    const int32_t Start = Position();
    // Followed by an operator a subquery or a null is the first primary of a value expression,
    // as in (SELECT MAX(a) FROM t) - 1, NULL - 1 or :p - 1 with :p null: that expression is
    // read again from the start.
    if (TNode Node = SubqueryOperand(true, true)) {
        if (!IsValueOperator()) return Node;
        SetPosition(Start);
    } else if (TNode Null = NullLiteral()) {
        if (!IsValueOperator()) return Null;
        SetPosition(Start);
    }
    return ParseValueExpression();
}

TNode TSKNExpressionParser::SubqueryOperand(bool OneColumn, bool OneRow) {
    const int32_t Start = Position();
    int Parentheses = 0;
    // When the parentheses lead to no SELECT, as in "(a + 1)", the position returns to the first
    // "(".
    for (; IsLeftParenthesis(); ++Parentheses) Next();
    if (!IsKeyword(rwSELECT)) {
        SetPosition(Start);
        return nullptr;
    }
    TNode Subquery = CreateSubquery(OneColumn, OneRow);
    CloseParentheses(Parentheses);
    return Subquery;
}

TNode TSKNExpressionParser::ScalarSubquery() { return SubqueryOperand(true, false); }

TNode TSKNExpressionParser::CreateSubquery(bool OneColumn, bool OneRow) {
    // Without the hook a subquery is an error, not a failed alternative.
    if (!ExpressionParserServices.CreateSubqueryNode)
        RaiseFound(ecSubqueryNotAllowed,
                   "Subquery not supported here, but '%s' found at line %d, column %d");
    TNode Node = ExpressionParserServices.CreateSubqueryNode(FExpression, LLex, OneColumn, OneRow);
    // The hook reads the lexer directly, so FToken is reloaded from where the lexer stopped.
    SetPosition(LLex.GetCurrentTokenNo());
    return Node;
}

// ---- Value expressions --------------------------------------------------------------------

TNode TSKNExpressionParser::ValueExpression() {
    // The order matters: numeric first, then date-time arithmetic, then date-time functions, then
    // text; Boolean and null literals and MimeToBin come last.
    if (TNode Node = Memo(pidNumericValueExpression, &TSKNExpressionParser::NumericValueExpression))
        return Node;
    if (TNode Node =
            Memo(pidDateTimeValueExpression, &TSKNExpressionParser::DateTimeValueExpression))
        return Node;
    if (TNode Node = Memo(pidDateTimeValueFunction, &TSKNExpressionParser::DateTimeValueFunction))
        return Node;
    if (TNode Node = Memo(pidStringValueExpression, &TSKNExpressionParser::StringValueExpression))
        return Node;
    if (TNode Node = Attempt(&TSKNExpressionParser::BooleanLiteral)) return Node;
    if (TNode Node = Attempt(&TSKNExpressionParser::NullLiteral)) return Node;
    return Attempt(&TSKNExpressionParser::MimeToBin);
}

TNode TSKNExpressionParser::NumericValueExpression() {
    TNode Result = Term();
    if (!Result) return nullptr;
    if (IsSymbol("+") || IsSymbol("-")) {
        // Additions make one node with many children. The loop calls no Next, because each sign is
        // read by the next term's Factor: a - b + c becomes ADD(a, SUB(b), c).
        auto Sum = std::make_unique<TSKNExprNodeArithmetic>(doADD, std::move(Result), true, false);
        // The sign is read by the next term's factor: a - b is ADD(a, SUB(b)).
        while (IsSymbol("+") || IsSymbol("-")) {
            TNode Next = Term();
            if (!Next) return nullptr;
            Sum->AddChild(std::move(Next));
        }
        Result = std::move(Sum);
    }
    // A "||" after a numeric expression fails this production, so StringValueExpression reads the
    // whole concatenation.
    if (IsSymbol("||")) return nullptr;
    return Result;
}

TNode TSKNExpressionParser::Term() {
    TNode Result = Factor();
    if (!Result) return nullptr;
    int32_t Depth = 0;
    // Products and quotients nest to the left: a * b / c is DIV(MUL(a, b), c), with the depth
    // checked at each step.
    while (IsSymbol("*") || IsSymbol("/")) {
        TSKNDataOperator Op = IsSymbol("*") ? doMUL : doDIV;
        Next();
        TNode Next = Factor();
        if (!Next) return nullptr;
        Depth = ChainDepth(Depth, *Result, *Next);
        Result = std::make_unique<TSKNExprNodeArithmetic>(Op, std::move(Result), std::move(Next),
                                                          true, false);
    }
    return Result;
}

TNode TSKNExpressionParser::Factor() {
    // A unary plus is dropped, and a minus wraps the primary in a one-child SUB.
    bool Negative = false;
    if (IsSymbol("+")) {
        Next();
    } else if (IsSymbol("-")) {
        Negative = true;
        Next();
    }
    TNode Primary = Memo(pidNumericPrimary, &TSKNExpressionParser::NumericPrimary);
    if (!Primary) return nullptr;
    if (!Negative) return Primary;
    return std::make_unique<TSKNExprNodeArithmetic>(doSUB, std::move(Primary), true, false);
}

TNode TSKNExpressionParser::NumericPrimary() {
    if (TNode Primary =
            Memo(pidValueExpressionPrimary, &TSKNExpressionParser::ValueExpressionPrimary)) {
        TSKNExprNodeConst* Const = AsConst(Primary.get());
        // A constant that is not numeric, such as 'abc', fails here, which leaves 'a' + 'b' to the
        // text production; fields and other nodes pass unchecked.
        if (Const && !IsNumericBaseFieldType(Const->Value.DataType())) return nullptr;
        return Primary;
    }
    return Attempt(&TSKNExpressionParser::NumericValueFunction);
}

TNode TSKNExpressionParser::ValueExpressionPrimary() {
    // ColumnReference refuses a name followed by "(", so function calls fall through to the later
    // alternatives.
    static constexpr TProduction Alternatives[] = {
        &TSKNExpressionParser::UnsignedLiteral,
        &TSKNExpressionParser::ColumnReference,
        &TSKNExpressionParser::SetFunction,
        &TSKNExpressionParser::ScalarSubquery,
        &TSKNExpressionParser::CoalesceOrCase,
        &TSKNExpressionParser::ParenthesizedValueExpression,
        &TSKNExpressionParser::Cast};
    for (TProduction Alternative : Alternatives)
        if (TNode Node = Attempt(Alternative)) return Node;
    return nullptr;
}

TNode TSKNExpressionParser::ParenthesizedValueExpression() {
    return Parenthesized(pidValueExpression, &TSKNExpressionParser::ValueExpression);
}

TNode TSKNExpressionParser::StringValueExpression() {
    TNode First = Memo(pidCharacterPrimary, &TSKNExpressionParser::CharacterPrimary);
    // "||" and "+" both concatenate into one CONCAT node, so 'a' || 'b' || 'c' is CONCAT('a', 'b',
    // 'c').
    if (!First || !(IsSymbol("||") || IsSymbol("+"))) return First;
    auto Node =
        std::make_unique<TSKNExprNodeStringFunction>(doCONCAT, std::move(First), true, false);
    while (IsSymbol("||") || IsSymbol("+")) {
        const int32_t OperatorPosition = Position();
        Next();
        TNode Next = Memo(pidCharacterPrimary, &TSKNExpressionParser::CharacterPrimary);
        // If no operand follows, the operator is given back so that an enclosing production can
        // read it.
        if (!Next) {
            SetPosition(OperatorPosition);
            break;
        }
        Node->AddChild(std::move(Next));
    }
    return Node;
}

TNode TSKNExpressionParser::CharacterPrimary() {
    if (TNode Node = Memo(pidValueExpressionPrimary, &TSKNExpressionParser::ValueExpressionPrimary))
        return Node;
    if (TNode Node = Attempt(&TSKNExpressionParser::StringValueFunction)) return Node;
    return Memo(pidDateTimeValueFunction, &TSKNExpressionParser::DateTimeValueFunction);
}

TNode TSKNExpressionParser::DateTimeValueExpression() {
    const int32_t Start = Position();
    // The left side is tried as a date-time function, then a DATE, TIME or TIMESTAMP literal, then
    // a null date or time parameter.
    TNode Left = Memo(pidDateTimeValueFunction, &TSKNExpressionParser::DateTimeValueFunction);
    // A date or time literal is reckoned with as the functions' results are: DATE '2015-01-31'
    // + 1 is the next day, not a text.
    if (!Left && (IsKeyword(rwDATE) || IsKeyword(rwTIME) || IsKeyword(rwTIMESTAMP)))
        Left = DateTimeLiteral();
    // A null date or time parameter reads as one that holds a value: :d - 1 is null.
    if (!Left && FToken.TokenType == tktParameter && FToken.ParamValue &&
        FToken.ParamValue->IsNull() && IsDateOrTimeType(FToken.ParamValue->DataType())) {
        Left = MakeNullParamConst(*FToken.ParamValue);
        Next();
    }
    if (Left) {
        if (IsSymbol("-") || IsSymbol("+")) {
            TSKNDataOperator Op = IsSymbol("-") ? doSUB : doADD;
            Next();
            // The whole rest of the value expression is the amount: SYSDATE - 1 + 2 is
            // SYSDATE - 3.
            if (TNode Right = ParseValueExpression()) {
                // A minus gives ADD(Left, SUB(rest)) and a plus gives ADD(Left, ADD(rest)).
                auto Amount =
                    std::make_unique<TSKNExprNodeArithmetic>(Op, std::move(Right), true, false);
                return std::make_unique<TSKNExprNodeArithmetic>(doADD, std::move(Left),
                                                                std::move(Amount), true, false);
            }
        }
    }
    // Whatever was read, the position returns to Start and a text minus a date-time is tried next:
    // '2015-01-31' - SYSDATE becomes ADD(text, SUB(SYSDATE)).
    SetPosition(Start);
    if (TNode Text = Memo(pidStringValueExpression, &TSKNExpressionParser::StringValueExpression)) {
        if (IsSymbol("-")) {
            Next();
            if (TNode Right =
                    Memo(pidDateTimeValueFunction, &TSKNExpressionParser::DateTimeValueFunction)) {
                auto Amount =
                    std::make_unique<TSKNExprNodeArithmetic>(doSUB, std::move(Right), true, false);
                return std::make_unique<TSKNExprNodeArithmetic>(doADD, std::move(Text),
                                                                std::move(Amount), true, false);
            }
        }
    }
    return nullptr;
}

TNode TSKNExpressionParser::DateTimeValueFunction() {
    TSKNDataOperator Op = doUNDEFINED;
    // SYSDATE, NOW and CURRENT_TIMESTAMP all build the same node.
    if (IsKeyword(rwSYSDATE) || IsKeyword(rwNOW) || IsKeyword(rwCURRENT_TIMESTAMP))
        Op = doSYSDATE;
    else if (IsKeyword(rwCURRENT_TIME))
        Op = doCURRENT_TIME;
    else if (IsKeyword(rwCURRENT_DATE))
        Op = doCURRENT_DATE;
    if (Op != doUNDEFINED) {
        Next();
        return std::make_unique<TSKNExprNodeDateFunction>(Op, std::string(), dtefYear);
    }
    if (IsKeyword(rwTODATE)) return ToDateFunction();
    // A non-null date or time parameter reads as a constant tied to that parameter.
    if (FToken.TokenType == tktParameter && FToken.ParamValue && !FToken.ParamValue->IsNull() &&
        IsDateOrTimeType(FToken.ParamValue->DataType())) {
        TNode Node = MakeParamConst(*FToken.ParamValue);
        Next();
        return Node;
    }
    return nullptr;
}

TNode TSKNExpressionParser::NumericValueFunction() {
    if (IsKeyword(rwPOS) || IsKeyword(rwPOSITION)) return PositionFunction();
    if (IsKeyword(rwEXTRACT)) return Extract();
    if (IsKeyword(rwLENGTH)) return Length();
    if (IsKeyword(rwLAST_AUTOINC)) return LastAutoinc();
    // ROWNUM takes no parentheses and gets the expression's session, database and memory setting.
    if (IsKeyword(rwROWNUM)) {
        Next();
        return std::make_unique<TSKNExprNodeSystem>(doROWNUM, FExpression.SessionName(),
                                                    FExpression.DatabaseName(), std::string(),
                                                    std::string(), FExpression.InMemory());
    }
    if (IsKeyword(rwPOWER)) return Power();
    if (IsKeyword(rwROUND)) return Round();
    if (FToken.TokenType == tktReservedWord && MathOperator(FToken.ReservedWord) != doUNDEFINED)
        return MathFunction();
    return nullptr;
}

TNode TSKNExpressionParser::StringValueFunction() {
    if (IsKeyword(rwUPPER) || IsKeyword(rwLOWER) || IsKeyword(rwTRIM) || IsKeyword(rwLTRIM) ||
        IsKeyword(rwRTRIM))
        return CaseOrTrimFunction();
    if (IsKeyword(rwSUBSTRING)) return SubstringFunction();
    if (IsKeyword(rwTOSTRING)) return ToStringFunction();
    return nullptr;
}

// ---- Literals and names -------------------------------------------------------------------

TNode TSKNExpressionParser::UnsignedLiteral() {
    switch (FToken.TokenType) {
        case tktInt: {
            int64_t Number = 0;
            const char* First = FToken.Text.data();
            const char* Last = First + FToken.Text.size();
            auto [End, Error] = std::from_chars(First, Last, Number);
            auto Node = std::make_unique<TSKNExprNodeConst>();
            // from_chars fails on a value too large for 64 bits and stops early on trailing
            // characters; either way the digits are kept as text in a double.
            if (Error != std::errc() || End != Last) {
                // Beyond 64 bits: the number is kept as a double.
                Node->Value.Clear(bftDouble);
                Node->Value.SetAsAnsiString(FToken.Text);
            } else if (Number < 2147483647) {
                Node->Value.Clear(bftSignedInt32);
                Node->Value.SetAsInteger(static_cast<int32_t>(Number));
            } else {
                Node->Value.Clear(bftSignedInt64);
                Node->Value.SetAsInt64(Number);
            }
            Next();
            return Node;
        }
        case tktFloat: {
            auto Node = std::make_unique<TSKNExprNodeConst>();
            Node->Value.Clear(bftDouble);
            Node->Value.SetAsAnsiString(FToken.Text);
            Next();
            return Node;
        }
        case tktQuotedString: {
            auto Node = std::make_unique<TSKNExprNodeConst>();
            Node->Value.Clear(bftWideVarchar);
            // The UTF-8 text is widened, then reduced to an ANSI string where that is possible.
            Node->Value.SetAsWideString(Utf8ToWide(FToken.Text));
            Node->Value.TryToReduceWideStringToAnsiString();
            Next();
            return Node;
        }
        case tktParameter: {
            const TSKNVariant* Param = FToken.ParamValue;
            if (!Param) return nullptr;
            if (Param->IsNull()) {
                TNode Node = MakeNullParamConst(*Param);
                Next();
                return Node;
            }
            // Date, time and logical parameters are not taken here and nothing is consumed;
            // DateTimeValueFunction and BooleanLiteral read them.
            if (!Param->IsNumericDataType() && !Param->IsStringDataType() &&
                !Param->IsBlobDataType())
                return nullptr;
            TNode Node = MakeParamConst(*Param);
            Next();
            return Node;
        }
        case tktReservedWord:
            if (IsKeyword(rwDATE) || IsKeyword(rwTIME) || IsKeyword(rwTIMESTAMP))
                return DateTimeLiteral();
            // NULL is a literal of every kind: NULL + 1 and 'a' || NULL read as expressions.
            return NullLiteral();
        default:
            return nullptr;
    }
}

TNode TSKNExpressionParser::DateTimeLiteral() {
    struct TLiteralKind {
        TSKNBaseFieldType Type;
        int32_t NotQuotedCode;
        const char* NotQuotedMessage;
        int32_t UnreadableCode;
        const char* Shape;
    };
    static const TLiteralKind Date{
        bftDate, ecDateLiteralNotQuoted,
        "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d",
        ecDateLiteralInvalid, "YYYY-MM-DD"};
    static const TLiteralKind Time{
        bftTime, ecTimeLiteralNotQuoted,
        "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d",
        ecTimeLiteralInvalid, "HH:MM:SS"};
    static const TLiteralKind Stamp{
        bftDateTime, ecTimestampLiteralNotQuoted,
        "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d",
        ecTimestampLiteralInvalid, "YYYY-MM-DD"};
    // Any keyword other than DATE or TIME is read as TIMESTAMP; callers reach here only on one of
    // the three.
    const TLiteralKind& Kind = IsKeyword(rwDATE) ? Date : IsKeyword(rwTIME) ? Time : Stamp;
    Next();
    if (FToken.TokenType != tktQuotedString) RaiseFound(Kind.NotQuotedCode, Kind.NotQuotedMessage);
    double Moment = 0;
    bool Read = false;
    try {
        Read = Kind.Type == bftDate   ? TryParseSQLDate(FToken.Text, Moment)
               : Kind.Type == bftTime ? TryParseSQLTime(FToken.Text, Moment)
                                      : TryParseSQLDateTime(FToken.Text, Moment);
    } catch (const EConvertError&) {
        Read = false;
    }
    if (!Read) RaiseTokenExpected(Kind.UnreadableCode, Kind.Shape);
    auto Node = std::make_unique<TSKNExprNodeConst>();
    Node->Value.Clear(Kind.Type);
    if (Kind.Type == bftDate)
        Node->Value.SetAsTDate(Moment);
    else if (Kind.Type == bftTime)
        Node->Value.SetAsTTime(Moment);
    else
        Node->Value.SetAsTDateTime(Moment);
    Next();
    return Node;
}

TNode TSKNExpressionParser::NullLiteral() {
    // A bare NULL is a null 32-bit integer.
    if (IsKeyword(rwNULL)) {
        Next();
        return MakeNullConst(bftSignedInt32);
    }
    if (FToken.TokenType == tktParameter && FToken.ParamValue && FToken.ParamValue->IsNull()) {
        TNode Node = MakeNullParamConst(*FToken.ParamValue);
        Next();
        return Node;
    }
    return nullptr;
}

TNode TSKNExpressionParser::ColumnReference() {
    // Accepts a plain or bracketed name, optionally qualified as table.name; t.a gives field a of
    // table t.
    if (FToken.TokenType != tktString && FToken.TokenType != tktBracketedString) return nullptr;
    if (FToken.TokenType == tktString && IsOperatorWord(FToken.Text)) return nullptr;
    std::string First = FToken.Text;
    Next();
    if (IsLeftParenthesis()) return nullptr;
    std::string TableName, FieldName = First;
    if (FToken.TokenType == tktDot) {
        Next();
        // A dot at the end of the command fails the production rather than taking an empty field
        // name.
        if (AtEnd()) return nullptr;
        TableName = First;
        FieldName = FToken.Text;
        Next();
    }
    return std::make_unique<TSKNExprNodeField>(FExpression.Cursor(), FieldName, TableName);
}

// ---- Functions ----------------------------------------------------------------------------

TNode TSKNExpressionParser::SetFunction() {
    TSKNDataOperator Op = IsKeyword(rwCOUNT) ? doCOUNT
                          : IsKeyword(rwAVG) ? doAVG
                          : IsKeyword(rwMAX) ? doMAX
                          : IsKeyword(rwMIN) ? doMIN
                          : IsKeyword(rwSUM) ? doSUM
                                             : doUNDEFINED;
    if (Op == doUNDEFINED) return nullptr;
    // Without the aggregate hook, an aggregate raises an error instead of failing the alternative.
    auto Create = [](TSKNDataOperator Kind, bool Distinct, TNode Argument) {
        if (!ExpressionParserServices.CreateAggregateNode)
            throw ESKNException(ecAggregateNotAllowed, "Aggregate function '%s' not supported here",
                                {DataOperatorText(Kind)});
        return ExpressionParserServices.CreateAggregateNode(Kind, Distinct, std::move(Argument));
    };
    OpenArguments(ecSetFunctionOpeningParenthesisExpected);
    // COUNT(*) becomes COUNTALL with no argument node.
    if (Op == doCOUNT && IsSymbol("*")) {
        Next();
        Expect(IsRightParenthesis(), ecCountAllClosingParenthesisExpected, ")");
        Next();
        return Create(doCOUNTALL, false, nullptr);
    }
    const bool Distinct = SkipKeyword(rwDISTINCT);
    TNode Argument = RequiredArgument(pidValueExpression, &TSKNExpressionParser::ValueExpression,
                                      ecSetFunctionArgumentExpected, DataOperatorText(Op));
    Expect(IsRightParenthesis(), ecSetFunctionClosingParenthesisExpected, ")");
    Next();
    return Create(Op, Distinct, std::move(Argument));
}

TNode TSKNExpressionParser::CoalesceOrCase() {
    if (IsKeyword(rwCOALESCE)) return Coalesce();
    if (!IsKeyword(rwCASE)) return nullptr;
    Next();
    return IsKeyword(rwWHEN) ? SearchedCase() : SimpleCase();
}

TNode TSKNExpressionParser::Coalesce() {
    OpenArguments(ecCoalesceOpeningParenthesisExpected);
    std::vector<TNode> Arguments;
    // Arguments up to ")", separated by commas; anything else ends the list with an error.
    for (;;) {
        TNode Argument = ParseValueExpression();
        // An empty list raises its own error, and a missing argument after a comma raises another.
        if (!Argument) {
            if (Arguments.empty())
                throw ESKNException(ecCoalesceArgumentsMissing,
                                    "COALESCE arguments are missing at line %d, column %d",
                                    {FToken.LineNum, FToken.ColumnNum});
            RaiseFound(ecCoalesceValueExpected,
                       "Value expression expected in COALESCE, but '%s' found at line %d, "
                       "column %d");
        }
        Arguments.push_back(std::move(Argument));
        if (IsComma()) {
            Next();
            continue;
        }
        // The expected text fills the quotes of the shared message, giving "Token ',' or ')'
        // expected".
        Expect(IsRightParenthesis(), ecCoalesceValueExpected, ",' or ')");
        Next();
        break;
    }
    return TSKNExprNodeCase::CreateCoalesce(std::move(Arguments));
}

TNode TSKNExpressionParser::SimpleCase() {
    TNode Input = ParseValueExpression();
    if (!Input)
        RaiseFound(ecSimpleCaseInputExpected,
                   "Input expression for CASE function expected, but '%s' found at line "
                   "%d, column %d");
    auto Node = TSKNExprNodeCase::CreateSimpleCase(std::move(Input));
    // At least one WHEN is required, and each WHEN value and result is a value expression.
    Expect(IsKeyword(rwWHEN), ecSimpleCaseWhenExpected, "WHEN");
    constexpr const char* WhenMessage =
        "When Expression for CASE function expected, but '%s' found at line %d, column %d";
    while (IsKeyword(rwWHEN)) {
        Next();
        TNode When = ParseValueExpression();
        if (!When) RaiseFound(ecSimpleCaseWhenValueExpected, WhenMessage);
        Expect(IsKeyword(rwTHEN), ecSimpleCaseThenExpected, "THEN");
        Next();
        TNode Result = ParseValueExpression();
        if (!Result) RaiseFound(ecSimpleCaseWhenValueExpected, WhenMessage);
        Node->AddWhenExpression(std::move(When));
        Node->AddResultExpression(std::move(Result));
    }
    return FinishCase(std::move(Node), ecSimpleCaseElseValueExpected, ecSimpleCaseEndExpected);
}

TNode TSKNExpressionParser::SearchedCase() {
    // Reached only when the current token is WHEN, so at least one condition is read, each one a
    // full search condition.
    auto Node = TSKNExprNodeCase::CreateSearchedCase();
    while (IsKeyword(rwWHEN)) {
        Next();
        TNode Condition = ParseSearchCondition();
        if (!Condition)
            RaiseFound(ecSearchedCaseConditionExpected,
                       "Search Condition for CASE function expected, but '%s' found at "
                       "line %d, column %d");
        Expect(IsKeyword(rwTHEN), ecSearchedCaseThenExpected, "THEN");
        Next();
        TNode Result = ParseValueExpression();
        if (!Result)
            RaiseFound(ecSearchedCaseResultExpected,
                       "When Expression for CASE function expected, but '%s' found at "
                       "line %d, column %d");
        Node->AddWhenExpression(std::move(Condition));
        Node->AddResultExpression(std::move(Result));
    }
    return FinishCase(std::move(Node), ecSearchedCaseElseValueExpected, ecSearchedCaseEndExpected);
}

TNode TSKNExpressionParser::FinishCase(std::unique_ptr<TSKNExprNodeCase> Node, int32_t ElseCode,
                                       int32_t EndCode) {
    // ELSE is optional and END is required.
    if (IsKeyword(rwELSE)) {
        Next();
        TNode Else = ParseValueExpression();
        if (!Else)
            RaiseFound(ElseCode,
                       "'Else Result Expression' for CASE function expected, but '%s' "
                       "found at line %d, column %d");
        Node->SetElseResultExpression(std::move(Else));
    }
    Expect(IsKeyword(rwEND), EndCode, "END");
    Next();
    return Node;
}

TNode TSKNExpressionParser::Cast() {
    if (!IsKeyword(rwCAST)) return nullptr;
    TToken After;
    // CAST not followed by "(" fails, leaving the word to be read another way.
    LLex.LookNextToken(After);
    if (After.TokenType != tktLeftParenthesis) return nullptr;
    Next();
    Next();
    TNode Operand;
    if (IsKeyword(rwNULL)) {
        Operand = MakeNullConst(bftSignedInt32);
        Next();
        // NULL is consumed first, and then the AS or "," after it is passed over.
        Next();  // the AS or "," after NULL
    } else {
        Operand = ParseValueExpression();
        if (!Operand) return nullptr;
        // The AS or "," is optional after an expression operand.
        if (IsKeyword(rwAS) || IsComma()) Next();
    }
    TSKNAdvancedFieldType Type = AdvancedFieldTypeByName(FToken.Text);
    if (!IsCastableAdvancedFieldType(Type))
        throw ESKNException(ecCastTypeInvalid,
                            "Cannot convert an expression to specified type: '%s'",
                            {AdvancedFieldTypeName(Type)});
    Next();
    TNode Size;
    // A size needs two closing parentheses, as in CAST(a AS VARCHAR(10)): one for the size and one
    // for CAST.
    if (IsLeftParenthesis()) {
        Next();
        Size = Memo(pidNumericValueExpression, &TSKNExpressionParser::NumericValueExpression);
        Expect(Size && IsRightParenthesis(), ecCastSizeClosingParenthesisExpected, ")");
        Next();
        Expect(IsRightParenthesis(), ecCastSizeClosingParenthesisExpected, ")");
    } else {
        Expect(IsRightParenthesis(), ecCastClosingParenthesisExpected, ")");
    }
    Next();
    return std::make_unique<TSKNExprNodeCast>(std::move(Operand), Type, std::move(Size));
}

TNode TSKNExpressionParser::MimeToBin() {
    if (!IsKeyword(rwMIMETOBIN)) return nullptr;
    OpenArguments(ecMimeToBinOpeningParenthesisExpected);
    // Only a quoted literal is accepted; its UTF-8 text is stored as an ANSI varchar.
    if (FToken.TokenType != tktQuotedString)
        RaiseStringArgumentExpected(ecMimeToBinStringExpected, "MimeToBin()");
    auto Text = std::make_unique<TSKNExprNodeConst>();
    Text->Value.Clear(bftVarchar);
    Text->Value.SetAsAnsiString(Utf8ToAnsi(FToken.Text));
    Next();
    Expect(IsRightParenthesis(), ecMimeToBinClosingParenthesisExpected, ")");
    Next();
    return std::make_unique<TSKNExprNodeBlob>(doMIMETOBIN, std::move(Text), true, false);
}

TNode TSKNExpressionParser::PositionFunction() {
    OpenArguments(ecPosOpeningParenthesisExpected);
    TNode Sub =
        RequiredArgument(pidStringValueExpression, &TSKNExpressionParser::StringValueExpression,
                         ecPosSubstringExpected, "POS");
    // Both POS(sub, text) and POS(sub IN text) are accepted.
    Expect(IsComma() || IsKeyword(rwIN), ecPosSeparatorExpected, ",' or 'IN");
    Next();
    TNode Text =
        RequiredArgument(pidStringValueExpression, &TSKNExpressionParser::StringValueExpression,
                         ecPosTextExpected, "POS");
    Expect(IsRightParenthesis(), ecPosClosingParenthesisExpected, ")");
    Next();
    return std::make_unique<TSKNExprNodeStringFunction>(doPOS, std::move(Sub), std::move(Text),
                                                        true, false);
}

TNode TSKNExpressionParser::Extract() {
    OpenArguments(ecExtractOpeningParenthesisExpected);
    constexpr const char* Fields = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
    Expect(FToken.TokenType == tktReservedWord, ecExtractFieldExpected, Fields);
    // The field is always set by the switch below or the default raises, so dtefYear is only the
    // initial value.
    TSKNDateTimeExtractField Field = dtefYear;
    switch (FToken.ReservedWord) {
        case rwYEAR:
            Field = dtefYear;
            break;
        case rwMONTH:
            Field = dtefMonth;
            break;
        case rwDAY:
            Field = dtefDay;
            break;
        case rwHOUR:
            Field = dtefHour;
            break;
        case rwMINUTE:
            Field = dtefMinute;
            break;
        case rwSECOND:
            Field = dtefSecond;
            break;
        default:
            RaiseTokenExpected(ecExtractFieldUnknown, Fields);
    }
    Next();
    Expect(IsKeyword(rwFROM), ecExtractFromExpected, "FROM");
    Next();
    // The source is a value expression primary, so EXTRACT(YEAR FROM a + 1) stops at "+" and fails
    // the ")" check.
    TNode Source =
        RequiredArgument(pidValueExpressionPrimary, &TSKNExpressionParser::ValueExpressionPrimary,
                         ecExtractSourceExpected, "EXTRACT (... FROM ...)");
    Expect(IsRightParenthesis(), ecExtractClosingParenthesisExpected, ")");
    Next();
    auto Node = std::make_unique<TSKNExprNodeDateFunction>(doEXTRACT, std::string(), Field);
    Node->AddChild(std::move(Source));
    return Node;
}

TNode TSKNExpressionParser::Length() {
    OpenArguments(ecLengthOpeningParenthesisExpected);
    TNode Text =
        RequiredArgument(pidStringValueExpression, &TSKNExpressionParser::StringValueExpression,
                         ecLengthArgumentExpected, "LENGTH");
    Expect(IsRightParenthesis(), ecLengthClosingParenthesisExpected, ")");
    Next();
    return std::make_unique<TSKNExprNodeStringFunction>(doLENGTH, std::move(Text), true, false);
}

TNode TSKNExpressionParser::LastAutoinc() {
    OpenArguments(ecLastAutoincOpeningParenthesisExpected);
    // The table and column names are each taken from a single token's text, unchecked. An optional
    // MEMORY after the table name, or the expression's own setting, marks in-memory.
    std::string TableName = FToken.Text;
    Next();
    const bool InMemory = SkipKeyword(rwMEMORY) || FExpression.InMemory();
    Expect(IsComma(), ecLastAutoincCommaExpected, ",");
    Next();
    std::string ColumnName = FToken.Text;
    Next();
    Expect(IsRightParenthesis(), ecLastAutoincClosingParenthesisExpected, ")");
    Next();
    return std::make_unique<TSKNExprNodeSystem>(doLASTAUTOINC, FExpression.SessionName(),
                                                FExpression.DatabaseName(), TableName, ColumnName,
                                                InMemory);
}

TNode TSKNExpressionParser::MathFunction() {
    // The operator and name are read before OpenArguments moves off the keyword.
    TSKNDataOperator Op = MathOperator(FToken.ReservedWord);
    std::string Name(ReservedWordText(FToken.ReservedWord));
    OpenArguments(ecMathFunctionOpeningParenthesisExpected);
    TNode Argument =
        RequiredArgument(pidNumericValueExpression, &TSKNExpressionParser::NumericValueExpression,
                         ecMathFunctionArgumentExpected, Name);
    Expect(IsRightParenthesis(), ecMathFunctionClosingParenthesisExpected, ")");
    Next();
    return std::make_unique<TSKNExprNodeArithmetic>(Op, std::move(Argument), true, false);
}

TNode TSKNExpressionParser::Power() {
    OpenArguments(ecPowerOpeningParenthesisExpected);
    TNode Base =
        RequiredArgument(pidNumericValueExpression, &TSKNExpressionParser::NumericValueExpression,
                         ecPowerBaseExpected, "POWER");
    // A missing comma raises its own message rather than the shared token-expected one.
    if (!IsComma())
        throw ESKNException(ecPowerCommaExpected,
                            "comma (\",\") expected but not found at line %d, column %d",
                            {FToken.LineNum, FToken.ColumnNum});
    Next();
    TNode Exponent =
        RequiredArgument(pidNumericValueExpression, &TSKNExpressionParser::NumericValueExpression,
                         ecPowerExponentExpected, "POWER");
    Expect(IsRightParenthesis(), ecPowerClosingParenthesisExpected, ")");
    Next();
    return std::make_unique<TSKNExprNodeArithmetic>(doPOWER, std::move(Base), std::move(Exponent),
                                                    true, false);
}

TNode TSKNExpressionParser::Round() {
    OpenArguments(ecRoundOpeningParenthesisExpected);
    TNode Number =
        RequiredArgument(pidNumericValueExpression, &TSKNExpressionParser::NumericValueExpression,
                         ecRoundNumberExpected, "ROUND");
    auto Node = std::make_unique<TSKNExprNodeArithmetic>(doROUND, std::move(Number), true, false);
    // The digits and the mode are optional, but a mode needs digits before it. ROUND(x, 2, HALFUP)
    // gives children x, 2 and the constant 5.
    if (IsComma()) {
        Next();
        TNode Digits = RequiredArgument(pidNumericValueExpression,
                                        &TSKNExpressionParser::NumericValueExpression,
                                        ecRoundDigitsExpected, "ROUND");
        Node->AddChild(std::move(Digits));
        if (IsComma()) {
            Next();
            if (FToken.TokenType != tktReservedWord)
                RaiseArgumentExpected(ecRoundModeExpected, "ROUND");
            uint8_t Mode = RoundingMode(FToken.ReservedWord);
            if (Mode == 0)
                RaiseTokenExpected(ecRoundModeUnknown,
                                   "HALFEVEN, HALFPOS, HALFNEG, HALFDOWN, HALFUP, RNDNEG, "
                                   "RNDPOS, RNDDOWN or RNDUP");
            Node->AddChild(MakeIntegerConst(Mode));
            Next();
        }
    }
    Expect(IsRightParenthesis(), ecRoundClosingParenthesisExpected, ")");
    Next();
    return Node;
}

TNode TSKNExpressionParser::CaseOrTrimFunction() {
    TSKNDataOperator Op = IsKeyword(rwUPPER)   ? doUPPER
                          : IsKeyword(rwLOWER) ? doLOWER
                          : IsKeyword(rwTRIM)  ? doTRIM
                          : IsKeyword(rwLTRIM) ? doLTRIM
                                               : doRTRIM;
    OpenArguments(ecStringFunctionOpeningParenthesisExpected);
    TNode Text = Memo(pidStringValueExpression, &TSKNExpressionParser::StringValueExpression);
    // ")" is checked before a missing argument is reported, so UPPER() raises the string-argument
    // error while UPPER(1 reports the missing ")".
    Expect(IsRightParenthesis(), ecStringFunctionClosingParenthesisExpected, ")");
    Next();
    if (!Text) RaiseStringArgumentExpected(ecStringFunctionArgumentExpected, DataOperatorText(Op));
    return std::make_unique<TSKNExprNodeStringFunction>(Op, std::move(Text), true, false);
}

TNode TSKNExpressionParser::ToStringFunction() {
    OpenArguments(ecToStringOpeningParenthesisExpected);
    TNode Moment = RequiredArgument(pidValueExpression, &TSKNExpressionParser::ValueExpression,
                                    ecToStringValueExpected, DataOperatorText(doTOSTRING));
    // Both TOSTRING(v, 'fmt') and TOSTRING(v FROM 'fmt') are accepted; the format must be a quoted
    // literal.
    Expect(IsComma() || IsKeyword(rwFROM), ecToStringCommaExpected, ",");
    Next();
    if (FToken.TokenType != tktQuotedString)
        RaiseFound(ecToStringFormatExpected,
                   "Const DateFormat string expected, but '%s' found at line %d, column %d");
    std::string Format = FToken.Text;
    Next();
    Expect(IsRightParenthesis(), ecToStringClosingParenthesisExpected, ")");
    Next();
    auto Node = std::make_unique<TSKNExprNodeDateFunction>(doTOSTRING, Format, dtefYear);
    Node->AddChild(std::move(Moment));
    return Node;
}

TNode TSKNExpressionParser::SubstringFunction() {
    OpenArguments(ecSubstringOpeningParenthesisExpected);
    TNode Text =
        RequiredArgument(pidStringValueExpression, &TSKNExpressionParser::StringValueExpression,
                         ecSubstringTextExpected, DataOperatorText(doSUBSTRING));
    Expect(IsComma() || IsKeyword(rwFROM), ecSubstringFromExpected, ",' or 'from");
    Next();
    TNode Start =
        RequiredArgument(pidNumericValueExpression, &TSKNExpressionParser::NumericValueExpression,
                         ecSubstringStartExpected, DataOperatorText(doSUBSTRING));
    auto Node = std::make_unique<TSKNExprNodeStringFunction>(doSUBSTRING, std::move(Text),
                                                             std::move(Start), true, false);
    // SUBSTRING(s FROM 2 FOR 3) and SUBSTRING(s, 2, 3) are both accepted, and the length is
    // optional.
    if (IsComma() || IsKeyword(rwFOR)) {
        Next();
        // A length that does not parse counts as absent.
        if (TNode Count =
                Memo(pidNumericValueExpression, &TSKNExpressionParser::NumericValueExpression))
            Node->AddChild(std::move(Count));
        Expect(IsRightParenthesis(), ecSubstringClosingParenthesisExpected, ")");
    } else {
        Expect(IsRightParenthesis(), ecSubstringForExpected, ")' or ',' or 'FOR");
    }
    Next();
    return Node;
}

TNode TSKNExpressionParser::ToDateFunction() {
    OpenArguments(ecToDateOpeningParenthesisExpected);
    TNode Text =
        RequiredArgument(pidStringValueExpression, &TSKNExpressionParser::StringValueExpression,
                         ecToDateTextExpected, "ToDate");
    // Only the comma form is accepted, and the format must be a quoted literal.
    Expect(IsComma(), ecToDateCommaExpected, ",");
    Next();
    if (FToken.TokenType != tktQuotedString)
        RaiseFound(ecToDateFormatExpected,
                   "Const DateFormat string expected, but '%s' found at line %d, column %d");
    std::string Format = FToken.Text;
    Next();
    Expect(IsRightParenthesis(), ecToDateClosingParenthesisExpected, ")");
    Next();
    auto Node = std::make_unique<TSKNExprNodeDateFunction>(doTODATE, Format, dtefYear);
    Node->AddChild(std::move(Text));
    return Node;
}
