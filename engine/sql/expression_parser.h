// The expression grammar: search conditions and value expressions read from the tokens of
// one lexer command into node trees. Recursive descent with backtracking: a production either
// answers a new node and leaves the lexer after its construct, or answers nullptr and leaves
// the lexer where it found it; errors are raised only once a keyword or a punctuation mark
// has committed the parse. Every production's outcome at a token position is remembered for
// the rest of the parse, so backtracking never parses the same text with the same production
// twice and the work stays polynomial in the length of the text. Nesting is bounded (see
// SKNMaxExpressionNesting), so no text can make the parse, or a walk over the tree it makes,
// run out of stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/sql/expression_nodes.h"
#include "engine/sql/lexer.h"

class TDataSet;
class TSKNExpression;

// What the parser asks of the later parts of the query engine (aggregates, subqueries, the
// query component). Each entry is filled in by the unit that provides it; without it the
// construct is refused with an error of its own.
struct TSKNExpressionParserServices {
    // An aggregate node: doCOUNTALL without an argument, or COUNT, AVG, MAX, MIN, SUM over
    // Argument. Without it: 30515.
    std::unique_ptr<TSKNExprNode> (*CreateAggregateNode)(
        TSKNDataOperator Op, bool Distinct, std::unique_ptr<TSKNExprNode> Argument) = nullptr;
    // A subquery node parsed from the lexer's current token (SELECT), leaving the lexer after
    // the query. The node keeps the lexer. Without it: 30514.
    std::unique_ptr<TSKNExprNode> (*CreateSubqueryNode)(TSKNExpression& Owner, TSKNLexer& Lexer,
                                                        bool OneColumn, bool OneRow) = nullptr;
    // The database and session names of a query dataset (for LASTAUTOINC).
    void (*GetDatasetNames)(TDataSet& Dataset, std::string& DatabaseName,
                            std::string& SessionName) = nullptr;
};
extern TSKNExpressionParserServices ExpressionParserServices;

// The deepest an expression may nest, counted twice: productions running inside one another
// while it is read (per thread, so the parsers of its subqueries count on), and levels of the
// tree it makes. That is about 100 levels of parentheses, or a chain of 500 operands that each
// put the tree so far one level down (a * b * c, a OR b OR c). Deeper text is refused with
// 30538: reading, evaluating and freeing the deepest tree then takes about 200 KB of stack,
// under 1 MB with the sanitizers, far from the usual 8 MB.
inline constexpr int32_t SKNMaxExpressionNesting = 500;

class TSKNExpressionParser {
public:
    // Parses from the lexer's current command at its current token, with the settings of
    // Expression (field binding, case and partial-key modes, null logic, LASTAUTOINC names).
    TSKNExpressionParser(TSKNExpression& Expression, TSKNLexer& Lexer);
    TSKNExpressionParser(const TSKNExpressionParser&) = delete;
    TSKNExpressionParser& operator=(const TSKNExpressionParser&) = delete;

    // The current token; kind tktNone with an empty text at the end of the command.
    const TToken& Token() const { return FToken; }
    bool AtEnd() const { return FToken.TokenType == tktNone; }
    // Line and column for a message about the current token (at the end: the last token's).
    int32_t TokenLine() const { return FToken.LineNum; }
    int32_t TokenColumn() const { return FToken.ColumnNum; }

    std::unique_ptr<TSKNExprNode> ParseSearchCondition();
    std::unique_ptr<TSKNExprNode> ParseValueExpression();
    // A literal or parameter standing alone before ",", ")" or the end of the command, read
    // straight into the node ParseValueExpression would make of it; nullptr (nothing read) for
    // any other text, which ParseValueExpression then reads.
    std::unique_ptr<TSKNExprNode> ParseLoneValue();

    // Productions run so far, memory hits included: a measure of the parse's work.
    int64_t Steps() const { return FSteps; }

private:
    enum TProductionId : uint8_t {
        pidSearchCondition,
        pidBooleanPrimary,
        pidPredicate,
        pidRowValue,
        pidValueExpression,
        pidNumericValueExpression,
        pidNumericPrimary,
        pidValueExpressionPrimary,
        pidStringValueExpression,
        pidCharacterPrimary,
        pidDateTimeValueExpression,
        pidDateTimeValueFunction
    };
    using TProduction = std::unique_ptr<TSKNExprNode> (TSKNExpressionParser::*)();
    struct TMemoEntry {
        int32_t EndPosition = 0;
        std::unique_ptr<TSKNExprNode> Node;  // a pristine copy of the result; nullptr: failed
    };

    // ---- Tokens ----
    int32_t Position() const;
    void SetPosition(int32_t Position);
    void Next();
    void SetEndToken();
    // The kind of the token after the current one; tktNone at the end of the command.
    TTokenType FollowingTokenType() const;
    bool IsKeyword(TReservedWord Word) const { return IsReservedWord(FToken, Word); }
    // Steps over Word when it is the current token; true when it was.
    bool SkipKeyword(TReservedWord Word);
    // Steps over Count closing parentheses; a missing one raises 30492.
    void CloseParentheses(int Count);
    bool IsSymbol(const char* Text) const;
    // Whether the current token joins the value before it to a value after it (+ - * / ||).
    bool IsValueOperator() const;
    bool IsLeftParenthesis() const { return FToken.TokenType == tktLeftParenthesis; }
    bool IsRightParenthesis() const { return FToken.TokenType == tktRightParenthesis; }
    bool IsComma() const { return FToken.TokenType == tktComma; }
    // The comparison operator of the current token; doUNDEFINED when it is none.
    TSKNDataOperator ComparisonOperator() const;

    // ---- Errors ----
    [[noreturn]] void RaiseTokenExpected(int32_t Code, const std::string& Expected) const;
    [[noreturn]] void RaiseArgumentExpected(int32_t Code, const std::string& Function) const;
    [[noreturn]] void RaiseStringArgumentExpected(int32_t Code, const std::string& Function) const;
    [[noreturn]] void RaiseFound(int32_t Code, const char* Message) const;
    void Expect(bool Condition, int32_t Code, const std::string& Expected) const {
        if (!Condition) RaiseTokenExpected(Code, Expected);
    }

    // Runs a production once per token position; later calls answer copies of its result.
    std::unique_ptr<TSKNExprNode> Memo(TProductionId Id, TProduction Production);
    // Runs a production and puts the lexer back when it answers nullptr.
    std::unique_ptr<TSKNExprNode> Attempt(TProduction Production);
    // The depth of a chain's tree once Right joins it under a new node, Left being the tree so
    // far and Depth its depth (0: not yet known); 30538 past SKNMaxExpressionNesting.
    int32_t ChainDepth(int32_t Depth, const TSKNExprNode& Left, const TSKNExprNode& Right) const;
    // The production's result between "(" and ")"; nullptr when either is missing.
    std::unique_ptr<TSKNExprNode> Parenthesized(TProductionId Id, TProduction Production);

    // ---- Function arguments ----
    // Steps over a function's name and the "(" after it; each function raises its own Code
    // when the "(" is missing.
    void OpenArguments(int32_t Code);
    // An argument the function cannot do without, read by the production Id names; none
    // raises Code as an argument of Function expected.
    std::unique_ptr<TSKNExprNode> RequiredArgument(TProductionId Id, TProduction Production,
                                                   int32_t Code, const std::string& Function);

    // ---- Boolean productions ----
    std::unique_ptr<TSKNExprNode> SearchCondition();
    std::unique_ptr<TSKNExprNode> BooleanTerm();
    std::unique_ptr<TSKNExprNode> BooleanFactor();
    std::unique_ptr<TSKNExprNode> BooleanTest();
    std::unique_ptr<TSKNExprNode> BooleanPrimary();
    std::unique_ptr<TSKNExprNode> ParenthesizedSearchCondition();
    std::unique_ptr<TSKNExprNode> Predicate();
    std::unique_ptr<TSKNExprNode> BooleanLiteral();
    std::unique_ptr<TSKNExprNode> QuantifiedComparison();
    std::unique_ptr<TSKNExprNode> Comparison();
    std::unique_ptr<TSKNExprNode> LikePredicate();
    std::unique_ptr<TSKNExprNode> NullTest();
    std::unique_ptr<TSKNExprNode> BetweenPredicate();
    std::unique_ptr<TSKNExprNode> InPredicate();
    std::unique_ptr<TSKNExprNode> ExistsPredicate();
    // The comparison node of Left Op Right by the building rules (partial keys, null tests,
    // null logic).
    std::unique_ptr<TSKNExprNode> BuildComparison(TSKNDataOperator Op,
                                                  std::unique_ptr<TSKNExprNode> Left,
                                                  std::unique_ptr<TSKNExprNode> Right);

    // ---- Row values and subqueries ----
    std::unique_ptr<TSKNExprNode> RowValue();
    std::unique_ptr<TSKNExprNode> SubqueryOperand(bool OneColumn, bool OneRow);
    std::unique_ptr<TSKNExprNode> ScalarSubquery();
    std::unique_ptr<TSKNExprNode> CreateSubquery(bool OneColumn, bool OneRow);

    // ---- Value expressions ----
    std::unique_ptr<TSKNExprNode> ValueExpression();
    std::unique_ptr<TSKNExprNode> NumericValueExpression();
    std::unique_ptr<TSKNExprNode> Term();
    std::unique_ptr<TSKNExprNode> Factor();
    std::unique_ptr<TSKNExprNode> NumericPrimary();
    std::unique_ptr<TSKNExprNode> ValueExpressionPrimary();
    std::unique_ptr<TSKNExprNode> ParenthesizedValueExpression();
    std::unique_ptr<TSKNExprNode> StringValueExpression();
    std::unique_ptr<TSKNExprNode> CharacterPrimary();
    std::unique_ptr<TSKNExprNode> DateTimeValueExpression();
    std::unique_ptr<TSKNExprNode> DateTimeValueFunction();
    std::unique_ptr<TSKNExprNode> NumericValueFunction();
    std::unique_ptr<TSKNExprNode> StringValueFunction();

    // ---- Literals, names and functions ----
    std::unique_ptr<TSKNExprNode> UnsignedLiteral();
    std::unique_ptr<TSKNExprNode> DateTimeLiteral();
    std::unique_ptr<TSKNExprNode> NullLiteral();
    std::unique_ptr<TSKNExprNode> ColumnReference();
    std::unique_ptr<TSKNExprNode> SetFunction();
    std::unique_ptr<TSKNExprNode> CoalesceOrCase();
    std::unique_ptr<TSKNExprNode> Coalesce();
    std::unique_ptr<TSKNExprNode> SimpleCase();
    std::unique_ptr<TSKNExprNode> SearchedCase();
    // The optional ELSE and the END of either CASE form.
    std::unique_ptr<TSKNExprNode> FinishCase(std::unique_ptr<TSKNExprNodeCase> Node,
                                             int32_t ElseCode, int32_t EndCode);
    std::unique_ptr<TSKNExprNode> Cast();
    std::unique_ptr<TSKNExprNode> MimeToBin();
    std::unique_ptr<TSKNExprNode> PositionFunction();
    std::unique_ptr<TSKNExprNode> Extract();
    std::unique_ptr<TSKNExprNode> Length();
    std::unique_ptr<TSKNExprNode> LastAutoinc();
    std::unique_ptr<TSKNExprNode> MathFunction();
    std::unique_ptr<TSKNExprNode> Power();
    std::unique_ptr<TSKNExprNode> Round();
    std::unique_ptr<TSKNExprNode> CaseOrTrimFunction();
    std::unique_ptr<TSKNExprNode> ToStringFunction();
    std::unique_ptr<TSKNExprNode> SubstringFunction();
    std::unique_ptr<TSKNExprNode> ToDateFunction();

    TSKNExpression& FExpression;
    TSKNLexer& LLex;
    TToken FToken;
    // Keyed by the token position and the production: (Position << 8) | Id.
    std::unordered_map<uint64_t, TMemoEntry> FMemo;
    int64_t FSteps = 0;
};
