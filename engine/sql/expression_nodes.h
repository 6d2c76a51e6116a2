// The nodes of a parsed expression tree and how they compute: constants, comparisons, the
// Boolean predicates, arithmetic, CAST, CASE and COALESCE (field nodes, function nodes and the
// extension points for aggregates, subqueries and relational operators live beside them).
// A node owns its children and its value; every operand a node also names through a field of
// its own is one of its children. GetDataValue rewrites the node's value and answers it, so
// a caller copies what it keeps before the next evaluation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/core/containers.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/typed_value.h"

class TSKNAO;
class TSKNCursor;
class TSKNExprNodeComparison;
class TSKNExprNodeField;
class TSKNExpression;
class TSKNIndexDef;
class TSKNOrChain;
class TSKNScanSearchCondition;
class TSKNScanSearchConditionArray;

enum TSKNQuantifier : uint8_t { qUNDEFINED, qALL, qANY };

// The text that messages show for an operator ("=", "LIKE", "COUNT(*)"); "unknown" for the
// operators without one.
std::string DataOperatorText(TSKNDataOperator Operator);

class TSKNExprNode {
public:
    TSKNExprNode(bool CaseInsensitive, bool PartialKey);
    TSKNExprNode(TSKNDataOperator Op, bool CaseInsensitive, bool PartialKey);
    TSKNExprNode(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1, bool CaseInsensitive,
                 bool PartialKey);
    TSKNExprNode(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1,
                 std::unique_ptr<TSKNExprNode> Node2, bool CaseInsensitive, bool PartialKey);
    TSKNExprNode(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1,
                 std::unique_ptr<TSKNExprNode> Node2, std::unique_ptr<TSKNExprNode> Node3,
                 bool CaseInsensitive, bool PartialKey);
    virtual ~TSKNExprNode();
    TSKNExprNode(const TSKNExprNode&) = delete;
    TSKNExprNode& operator=(const TSKNExprNode&) = delete;

    // A deep copy in the state the parser leaves a node (bindings to cursors and operators are
    // taken over; working values are not).
    virtual std::unique_ptr<TSKNExprNode> Clone() const = 0;

    virtual void AdjustConstantTypes();
    virtual TSKNVariant& GetDataValue() = 0;
    virtual void ResetSubqueryFieldValues() {}
    virtual TSKNVariant* GetSubqueryFieldValue(int32_t /*FieldNo*/) { return nullptr; }
    virtual bool IsAggregated() const;
    virtual bool IsAggregatedCountAll() const { return false; }
    virtual void Init();
    virtual void Accumulate();
    virtual void SetCountAll(int32_t /*RecordCount*/) {}
    virtual void AssignAO(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor);
    virtual void AssignCursor(TSKNCursor* Cursor, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor);
    virtual void AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields);
    // 30283 for a node without children or whose children's types do not meet.
    virtual TSKNAdvancedFieldType GetDataType();
    virtual int32_t GetDataSize();
    virtual int32_t GetPrecision() { return 0; }
    virtual bool CanBeAssigned(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                               bool ForHavingClause);
    // GroupByFields: the names of a GROUP BY list, upper-cased.
    virtual bool CanBeUsedInGroupBy(const std::vector<std::string>& GroupByFields);
    // Index scans: whether the node serves column IndexColumnNo of the index (for a later
    // column, extending a condition of ConditionSearchOperator), and the key condition it
    // makes or extends. A node that cannot serve answers false and adds nothing.
    virtual bool CanUseIndex(int32_t IndexColumnNo, TSKNSearchCondition ConditionSearchOperator,
                             const TSKNIndexDef& IndexDef, int32_t SessionID);
    virtual void AddAsIndexScanCondition(TSKNScanSearchConditionArray& ScanConditions,
                                         const TSKNIndexDef& IndexDef, TSKNExpression* Expression);
    virtual void ExtendIndexScanCondition(TSKNScanSearchCondition& ScanCondition,
                                          const TSKNIndexDef& IndexDef, TSKNExpression* Expression);

    // The node as a field node; nullptr for every other kind.
    virtual const TSKNExprNodeField* AsField() const { return nullptr; }
    TSKNExprNodeField* AsField() {
        return const_cast<TSKNExprNodeField*>(std::as_const(*this).AsField());
    }
    // The node as a comparison; nullptr for every other kind (told apart each run of a kept
    // statement, where a cast would cost more than the call).
    virtual const TSKNExprNodeComparison* AsComparison() const { return nullptr; }
    TSKNExprNodeComparison* AsComparison() {
        return const_cast<TSKNExprNodeComparison*>(std::as_const(*this).AsComparison());
    }
    // Whether the node is a constant node.
    virtual bool IsConstNode() const { return false; }

    // A field node of this query, alone or under UPPER or LOWER.
    static bool CanUseNodeAsField(const TSKNExprNode* Node);
    // A constant, or a field of the outer query (fixed while the inner query runs).
    static bool CanUseNodeAsConst(const TSKNExprNode* Node);

    int32_t ChildCount() const { return static_cast<int32_t>(Children.size()); }
    TSKNExprNode* Child(int32_t Index) const { return Children[static_cast<size_t>(Index)].get(); }
    TSKNExprNode* AddChild(std::unique_ptr<TSKNExprNode> Node);
    // Puts Node in place of child Index and answers the child it replaced.
    std::unique_ptr<TSKNExprNode> ReplaceChild(int32_t Index, std::unique_ptr<TSKNExprNode> Node);
    // Takes child Index out of the list.
    std::unique_ptr<TSKNExprNode> ExtractChild(int32_t Index);
    // The position of Node among the children; -1 when it is none of them.
    int32_t IndexOfChild(const TSKNExprNode* Node) const;

    // One line per node, indented by depth: the class, the operator and, for constants and
    // fields, what they hold. Two trees with the same text have the same shape.
    std::string TreeText() const;

    std::vector<std::unique_ptr<TSKNExprNode>> Children;
    TSKNDataOperator Operator = doUNDEFINED;
    TSKNVariant Value;
    bool FCaseInsensitive = false;
    bool FPartialKey = false;

protected:
    // The node's own part of TreeText (its class and what it holds).
    virtual std::string NodeText() const;
    // Copies the operator, the flags and deep copies of the children into Target.
    void CloneBaseInto(TSKNExprNode& Target) const;
    TSKNVariant& EvaluateChild(int32_t Index) { return Child(Index)->GetDataValue(); }

private:
    void AppendTreeText(std::string& Out, int Depth) const;
};

class TSKNExprNodeConst : public TSKNExprNode {
public:
    TSKNExprNodeConst();
    std::unique_ptr<TSKNExprNode> Clone() const override;
    bool IsConstNode() const override { return true; }
    // A constant made from a parameter reads the parameter's value as it is now: a kept
    // statement runs again with the values of the next run. A text is copied once per value
    // taken, not once per read, and made single-byte again where the build made it so.
    TSKNVariant& GetDataValue() override {
        if (FParam) {
            if (!FTextParam)
                Value.Assign(*FParam, true);
            else
                TakeTextParam();
        }
        return Value;
    }
    // Ties the constant to a parameter token's value (any type but a binary one; the constant
    // keeps its own copy of a binary value).
    void BindParam(const TSKNVariant* ParamValue);
    // Whether the value is a parameter's, which a kept statement's next run may change.
    bool IsBoundToParam() const { return FParam != nullptr; }
    // How many values the parameter took so far (a later run's value moves it); 0 for a
    // constant not tied to a parameter.
    uint64_t ParamGeneration() const;
    // A wide text becomes a single-byte one in the code page (compared with a single-byte
    // text column), and so does each later value of its parameter.
    void CastWideTextToCodePage();
    // The statement's build reads the value (its pattern, case or length): the statement
    // serves this value only, and cannot be kept for other values of the parameter.
    void NoteValueReadByBuild() const;
    // Ties the constant to a parameter token's value of any known type, where nothing reads
    // the value's size when the statement is made (the whole value of an INSERT's row).
    void BindParamOfAnySize(const TSKNVariant* ParamValue);
    TSKNAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;
    bool CanBeAssigned(TSKNAO*, TSKNAO*, TSKNCursor*, bool) override { return true; }

    // A text of at least two characters whose first "%" is its last character.
    bool IsLikePatternEqualToPartialComparePattern() const;
    // Drops the last character of the text.
    void TruncateForPartialCompare();
    // A text equal to its own upper-cased (lower-cased) form; false for other values.
    bool IsUpperCase() const;
    bool IsLowerCase() const;

protected:
    std::string NodeText() const override;

private:
    // Copies a text parameter's value when a later run took a new one.
    void TakeTextParam();

    std::shared_ptr<const TSKNVariant> FParam;
    // FParam is a text, copied when its generation moves past FParamGeneration.
    bool FTextParam = false;
    bool FCastToCodePage = false;
    uint64_t FParamGeneration = 0;
};

class TSKNExprNodeComparison : public TSKNExprNode {
public:
    TSKNExprNodeComparison(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1,
                           std::unique_ptr<TSKNExprNode> Node2, bool TrueFalseNullLogic,
                           bool CaseInsensitive, bool PartialKey);
    // A quantified comparison: Node2 is a subquery.
    TSKNExprNodeComparison(TSKNDataOperator Op, TSKNQuantifier Quantifier,
                           std::unique_ptr<TSKNExprNode> Node1, std::unique_ptr<TSKNExprNode> Node2,
                           bool TrueFalseNullLogic, bool CaseInsensitive, bool PartialKey);
    const TSKNExprNodeComparison* AsComparison() const override { return this; }
    std::unique_ptr<TSKNExprNode> Clone() const override;
    // A wide text constant compared with a non-wide text field becomes an ANSI text.
    void AdjustConstantTypes() override;
    TSKNVariant& GetDataValue() override;
    // A comparison answers a Boolean.
    TSKNAdvancedFieldType GetDataType() override { return aftBoolean; }
    int32_t GetDataSize() override { return 0; }
    bool CanUseIndex(int32_t IndexColumnNo, TSKNSearchCondition ConditionSearchOperator,
                     const TSKNIndexDef& IndexDef, int32_t SessionID) override;
    void AddAsIndexScanCondition(TSKNScanSearchConditionArray& ScanConditions,
                                 const TSKNIndexDef& IndexDef, TSKNExpression* Expression) override;
    void ExtendIndexScanCondition(TSKNScanSearchCondition& ScanCondition,
                                  const TSKNIndexDef& IndexDef,
                                  TSKNExpression* Expression) override;

    bool F3ValueLogic = true;
    TSKNQuantifier FQuantifier = qUNDEFINED;

protected:
    std::string NodeText() const override;

private:
    // Compares Left and Right, neither null, where one is a constant text and the other a value
    // of a type that is not a text and in which the two compare: the text is read in that type
    // once and kept while the constant holds the same bytes. False, nothing compared, otherwise.
    bool CompareWithConvertedConstant(const TSKNVariant& Left, const TSKNVariant& Right,
                                      TSKNCompareResult& Result);
    // The constant's type and bytes the kept value was read from, and the value in its type.
    TSKNBaseFieldType FConvertedFrom = bftUnknown;
    TSKNBaseFieldType FConvertedTo = bftUnknown;
    std::string FConvertedSource;
    TSKNMemoryBlock FConverted;
    int32_t FConvertedSize = 0;
};

// What the general LIKE matcher answers for a pattern byte against a text byte (the same
// character of the code page, with or without case, under the collation), each pair asked once
// and kept for the settings and the case sensitivity it was asked under.
class TSKNLikeBytePairs {
public:
    // Forgets every answer kept under other settings or another case sensitivity.
    void Prepare(bool CaseInsensitive);
    bool Same(char PatternChar, char TextChar) {
        const auto Pattern = static_cast<uint8_t>(PatternChar);
        const auto Text = static_cast<uint8_t>(TextChar);
        const uint8_t Row = FRowOf[Pattern];
        if (Row != 0) {
            const uint64_t Bit = uint64_t{1} << (Text & 63);
            const TRow& Answers = FRows[Row - 1u];
            if (Answers.Known[Text >> 6] & Bit) return (Answers.Same[Text >> 6] & Bit) != 0;
        }
        return Ask(Pattern, Text);
    }

private:
    struct TRow {
        std::array<uint64_t, 4> Known{};
        std::array<uint64_t, 4> Same{};
    };
    bool Ask(uint8_t Pattern, uint8_t Text);

    uint64_t FGeneration = 0;
    bool FCaseInsensitive = false;
    // The row of a pattern byte plus one; 0 for a byte not asked about yet. A pattern's bytes
    // are few, so at most a few rows are ever made (the rest only under hostile patterns).
    std::array<uint8_t, 256> FRowOf{};
    std::vector<TRow> FRows;
};

// What the general LIKE matcher answers for a pattern code unit against a text code unit of a
// wide text whose case UPPER or LOWER changed first (or that kept its case): each pair asked
// once and kept, by pages of 256 text units, for the settings, the case sensitivity and the
// case change it was asked under. The rows are few (one per pattern unit met; past 64 the rest
// are asked anew each time) and a row only gets the pages of the text units it met.
class TSKNWideLikePairs {
public:
    enum class TCaseChange : uint8_t { Kept, Upper, Lower };
    // Forgets every answer kept under other settings, case sensitivity or case change.
    void Prepare(bool CaseInsensitive, TCaseChange Change);
    // Moves whenever Prepare forgets the answers kept: what was worked out from them holds
    // while it stays where it was.
    uint64_t Resets() const { return FResets; }
    bool Same(char16_t Pattern, char16_t Text) {
        const uint8_t Slot = FRowOfLowByte[Pattern & 0xFFu];
        if (Slot != 0 && FRows[Slot - 1u].Pattern == Pattern) {
            const uint16_t Page = FRows[Slot - 1u].PageOf[Text >> 8];
            if (Page != 0) {
                const TPage& Answers = FPages[Page - 1u];
                const unsigned Word = (Text & 0xFFu) >> 6;
                const uint64_t Bit = uint64_t{1} << (Text & 63);
                if (Answers.Known[Word] & Bit) return (Answers.Same[Word] & Bit) != 0;
            }
        }
        return Ask(Pattern, Text);
    }

private:
    struct TPage {
        std::array<uint64_t, 4> Known{};
        std::array<uint64_t, 4> Same{};
    };
    struct TRow {
        char16_t Pattern = 0;
        // The page of each high byte of a text unit plus one; 0 for none yet.
        std::array<uint16_t, 256> PageOf{};
    };
    bool Ask(char16_t Pattern, char16_t Text);
    // The row of a pattern unit, made when missing; nullptr once the rows are all taken.
    TRow* RowOf(char16_t Pattern);

    uint64_t FGeneration = 0;
    uint64_t FResets = 0;
    bool FCaseInsensitive = false;
    TCaseChange FChange = TCaseChange::Kept;
    // The row (plus one) of the pattern unit last asked about with this low byte.
    std::array<uint8_t, 256> FRowOfLowByte{};
    std::vector<TRow> FRows;
    std::vector<TPage> FPages;
};

class TSKNExprNodeBoolean : public TSKNExprNode {
public:
    TSKNExprNodeBoolean(TSKNDataOperator Op, bool CaseInsensitive, bool PartialKey,
                        std::string EscapeText = {});
    TSKNExprNodeBoolean(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1,
                        bool CaseInsensitive, bool PartialKey, std::string EscapeText = {});
    TSKNExprNodeBoolean(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1,
                        std::unique_ptr<TSKNExprNode> Node2, bool CaseInsensitive, bool PartialKey,
                        std::string EscapeText = {});
    TSKNExprNodeBoolean(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1,
                        std::unique_ptr<TSKNExprNode> Node2, std::unique_ptr<TSKNExprNode> Node3,
                        bool CaseInsensitive, bool PartialKey, std::string EscapeText = {});
    ~TSKNExprNodeBoolean() override;
    std::unique_ptr<TSKNExprNode> Clone() const override;
    // A constant of the subtree may change type: the pattern kept from it is worked out anew.
    void AdjustConstantTypes() override;
    TSKNVariant& GetDataValue() override;
    // The three-valued answer (-1 null, 0 false, 1 true) of a LIKE node, as GetDataValue gives
    // it, without writing it into the node's value.
    int LikeAnswer() { return EvaluateLike(); }
    TSKNAdvancedFieldType GetDataType() override { return aftBoolean; }
    int32_t GetDataSize() override { return 0; }
    bool CanUseIndex(int32_t IndexColumnNo, TSKNSearchCondition ConditionSearchOperator,
                     const TSKNIndexDef& IndexDef, int32_t SessionID) override;
    void AddAsIndexScanCondition(TSKNScanSearchConditionArray& ScanConditions,
                                 const TSKNIndexDef& IndexDef, TSKNExpression* Expression) override;
    void ExtendIndexScanCondition(TSKNScanSearchCondition& ScanCondition,
                                  const TSKNIndexDef& IndexDef,
                                  TSKNExpression* Expression) override;

    TSKNVariant TempVal;
    std::string EscapeStr;

protected:
    std::string NodeText() const override;

private:
    // The three-valued answers of the predicates: -1 null, 0 false, 1 true.
    int EvaluateIn();
    int EvaluateBetween();
    int EvaluateLike();
    // LIKE over ANSI texts with a pattern "%" Middle "%" (Middle without "%", no escape):
    // whether Middle matches somewhere inside Text, as the general matcher answers; false
    // with nothing done for a pattern of another shape.
    bool TryContainsLike(std::string_view Text, std::string_view Pattern, bool& Match);
    // LIKE without ESCAPE over UPPER or LOWER of a text, where the pattern is a fixed text (a
    // constant not tied to a parameter, or UPPER or LOWER of one): the operand's text is read
    // where it lies and its case mapped into FCaseText, and the pattern is worked out once per
    // code page and collation, not per row. Answers as the general path (-1, 0 or 1) where
    // the operand is a single-byte text or null; false, to be answered the general way, where
    // the shape, the values or the code page do not allow it.
    bool TryLikeOverChangedCase(const TSKNVariant& Operand, int& Answer);
    // The shortcuts above and below, the operand read once for both; false where neither
    // serves, with OperandRead set when the operand read was the first child's own value.
    bool TryLikeShortcuts(int& Answer, const TSKNVariant*& OperandRead);
    // The pattern's text, worked out again when the settings moved since it was kept;
    // nullptr where the pattern is not a single-byte text.
    const std::string* KeptPatternText();
    // Where the kept pattern is "%" Middle "%" (Middle without "%", at most 64 bytes) under a
    // single-byte code page: for each position of Middle, the text bytes that match there once
    // UPPER (Upper) or LOWER changed their case, as TryContainsLike answers for the changed
    // text. FCaseMiddle stays empty where the pattern or the code page does not allow it.
    void PrepareCaseMiddle(std::string_view Pattern, bool Upper);
    // Whether Middle matches somewhere inside the case-changed Text (FCaseMiddle not empty).
    bool ContainsCaseMiddle(std::string_view Text) const;
    // Works out the children's shapes again when a child was replaced.
    void NoteShape();
    // LIKE over a wide text (or UPPER or LOWER of one) against a wide pattern, or an ANSI one
    // read as wide: the text's code units are read where they lie and their case changed only
    // inside the kept answers of each unit pair, and the pattern is read again only when it
    // changed. Operand is the value of the text (under UPPER or LOWER: of their operand).
    // Answers as the general path; false, with nothing decided, for other types.
    bool TryWideLike(const TSKNVariant& Operand, int& Answer);
    // The same over a wide text of OperandType in place: MostUnits code units at Bytes, up to
    // the first zero one (Bytes nullptr for a null operand).
    bool TryWideLikeOf(TSKNBaseFieldType OperandType, const uint8_t* Bytes, size_t MostUnits,
                       int& Answer);
    // FWidePattern made from the pattern's value when it changed since the last row; false
    // for a null value or one of another type.
    bool TakeWidePattern(const TSKNVariant& Pattern);
    // FWidePattern for this row, with the type of the pattern's value; false for a null value
    // or one of another type. A pattern that is UPPER or LOWER of a constant (or of a
    // parameter) is worked out only when that value or the settings moved since it was kept,
    // not once per row.
    bool WidePatternOfRow(TSKNBaseFieldType& PatternType);
    // Whether the middle of FWidePattern matches somewhere inside the MostUnits code units at
    // Bytes, up to the first zero one, as the search of the units copied out answers.
    bool TextHoldsWideMiddle(const uint8_t* Bytes, size_t MostUnits);
    // The answer for Field's row where the last row's answer came from the search of the
    // middle of a pattern made from a constant that still holds the value it held then, under
    // the same settings (SKNSetWideLikeMiddleKeptByValueCount): the field searched where it lies,
    // or a null one taken as the empty text, which holds no middle. False where that does not
    // stand.
    bool TryKeptMiddle(const TSKNExprNodeField& Field, int& Answer);
    // Notes what the answer just given stood on, for TryKeptMiddle.
    void NoteKeptMiddle();

    // An OR's chain of disjuncts, its equalities of one column answered together (made at
    // the first evaluation).
    std::unique_ptr<TSKNOrChain> FOrChain;
    // The escape character as the wide matcher takes it, converted once.
    char16_t FWideEscape = u'\0';
    TSKNLikeBytePairs FBytePairs;
    // The children the shapes below were worked out for (a child replaced is looked at anew).
    const TSKNExprNode* FShapeOperand = nullptr;
    const TSKNExprNode* FShapePattern = nullptr;
    bool FOperandChangesCase = false;
    bool FPatternFixed = false;
    // The pattern is UPPER or LOWER of a constant (or of a parameter).
    bool FPatternCasedConstant = false;
    bool FPatternKept = false;
    uint64_t FPatternGeneration = 0;
    std::string FPatternText;
    std::string FCaseText;
    // Moves each time the pattern is worked out; FCaseMiddle was made for FMiddleVersion.
    uint64_t FPatternVersion = 0;
    uint64_t FMiddleVersion = 0;
    bool FMiddleUpper = false;
    bool FMiddleCaseInsensitive = false;
    std::vector<std::array<bool, 256>> FCaseMiddle;
    // The wide path's text and pattern code units, and the pattern value they were read from
    // (its type, bytes and the settings it was read under).
    TSKNWideLikePairs FWidePairs;
    std::u16string FWideText;
    std::u16string FWidePattern;
    std::string FWidePatternSource;
    TSKNBaseFieldType FWidePatternType = bftUnknown;
    uint64_t FWidePatternGeneration = 0;
    bool FWidePatternKept = false;
    // Where FWidePattern is "%" Middle "%" with no other wildcard (and no escape): Middle's
    // start and length in it; FMiddleStart 0 otherwise.
    size_t FWideMiddleStart = 0;
    size_t FWideMiddleLength = 0;
    // The units below 128 that match the middle's first unit FFirstUnit, a bit each, as
    // FWidePairs answered while its resets stood at FFirstUnitResets.
    std::array<uint64_t, 2> FFirstUnitAscii{};
    // The same for the units of the first unit's page, FFirstUnitHigh its high byte.
    std::array<uint64_t, 4> FFirstUnitPage{};
    char16_t FFirstUnitHigh = 0;
    char16_t FFirstUnit = 0;
    uint64_t FFirstUnitResets = 0;
    bool FFirstUnitKept = false;
    // The constant a case-changed pattern was worked out from (its type, bytes and the
    // settings), while FWidePattern stands for it.
    std::string FCasedPatternSource;
    TSKNBaseFieldType FCasedPatternSourceType = bftUnknown;
    uint64_t FCasedPatternGeneration = 0;
    bool FCasedPatternKept = false;
    // Whether TryWideLikeOf's last answer came from the search of the middle.
    bool FMiddleSearched = false;
    // The constant the pattern of the last middle searched was made from (nullptr: none), with
    // its parameter's count of values, the settings and the unit answers' resets then.
    const TSKNExprNodeConst* FKeptMiddleConstant = nullptr;
    uint64_t FKeptMiddleValueCount = 0;
    uint64_t FKeptMiddleSettings = 0;
    uint64_t FKeptMiddleResets = 0;
};

// The four arithmetic operations and the mathematical functions (ABS to SQRT).
class TSKNExprNodeArithmetic : public TSKNExprNode {
public:
    using TSKNExprNode::TSKNExprNode;
    std::unique_ptr<TSKNExprNode> Clone() const override;
    TSKNVariant& GetDataValue() override;
    TSKNAdvancedFieldType GetDataType() override;
};

class TSKNExprNodeCast : public TSKNExprNode {
public:
    // CastSizeNode, when given, becomes the second child.
    TSKNExprNodeCast(std::unique_ptr<TSKNExprNode> Node, TSKNAdvancedFieldType CastType,
                     std::unique_ptr<TSKNExprNode> CastSizeNode);
    std::unique_ptr<TSKNExprNode> Clone() const override;
    TSKNVariant& GetDataValue() override;
    TSKNAdvancedFieldType GetDataType() override { return FCastType; }
    int32_t GetDataSize() override;

    TSKNAdvancedFieldType FCastType = aftUnknown;
    TSKNExprNode* LCastSizeNode = nullptr;

protected:
    std::string NodeText() const override;
};

// CASE in its simple and searched forms, and COALESCE.
class TSKNExprNodeCase : public TSKNExprNode {
public:
    static std::unique_ptr<TSKNExprNodeCase> CreateSimpleCase(
        std::unique_ptr<TSKNExprNode> InputExpression);
    static std::unique_ptr<TSKNExprNodeCase> CreateSearchedCase();
    static std::unique_ptr<TSKNExprNodeCase> CreateCoalesce(
        std::vector<std::unique_ptr<TSKNExprNode>> Nodes);

    void AddWhenExpression(std::unique_ptr<TSKNExprNode> Node);
    void AddResultExpression(std::unique_ptr<TSKNExprNode> Node);
    void SetElseResultExpression(std::unique_ptr<TSKNExprNode> Node);

    std::unique_ptr<TSKNExprNode> Clone() const override;
    TSKNVariant& GetDataValue() override;
    TSKNAdvancedFieldType GetDataType() override;
    // Makes every branch of another type a CAST to the node's type, then answers the largest
    // branch size.
    int32_t GetDataSize() override;

    std::vector<TSKNExprNode*> FWhenExpressions;
    std::vector<TSKNExprNode*> FResultExpressions;
    TSKNExprNode* FElseResultExpression = nullptr;
    TSKNExprNode* FInputExpression = nullptr;
    std::vector<TSKNExprNode*> FCoalesceNodes;
    bool FIsCoalesceExpression = false;

protected:
    std::string NodeText() const override;

private:
    TSKNExprNodeCase();
};

// The subqueries of a tree (a later part of the query engine builds them); the Boolean and
// comparison nodes ask them through this base.
class TSKNExprNodeSubqueryBase : public TSKNExprNode {
public:
    using TSKNExprNode::TSKNExprNode;
    // Whether the subquery yields at least one row.
    virtual bool HasRows() = 0;
    // Whether Value equals a value of the subquery's one column.
    virtual bool ContainsValue(const TSKNVariant& Value, bool CaseInsensitive) = 0;
    // Left Op ALL / ANY (the subquery's values).
    virtual bool CompareQuantified(const TSKNVariant& Left, TSKNDataOperator Op,
                                   TSKNQuantifier Quantifier, bool TrueFalseNullLogic,
                                   bool CaseInsensitive, bool PartialKey) = 0;
};

// Moves whenever a node, in any tree, takes, gives up or swaps a child: what was worked out
// from a tree's shape holds while this stays where it was.
uint64_t ExpressionTreeEdits();

// Whether text functions and LIKE take their shortcuts (on by default): UPPER and LOWER map a
// text where it lies, and LIKE '%...%' searches with what each character pair gave before.
// Off, every value takes the general path, which answers the same; tests compare the two.
void SetTextShortcutsTaken(bool Value);
bool TextShortcutsTaken();
// How many LIKE evaluations over wide texts this thread answered by the wide shortcut so far
// (for tests).
int64_t WideLikeShortcutsTaken();
// How many times the wide shortcut of this thread worked a pattern's value out in full (for
// tests: a pattern that stays the same over the rows of a run is worked out once).
int64_t WideLikePatternsWorkedOut();
// Whether those shortcuts read a wide text column of the record where it lies in the record
// buffer (on by default), instead of from its value copied out first as the general path reads
// it; the answers are the same, tests compare the two. The runs count the evaluations of this
// thread that read a column so.
void SKNSetWideLikeReadsFieldsInPlace(bool Value);
int64_t SKNWideLikeReadsFieldsInPlaceRuns();
// Whether they read so a wide text column of a join's row too, in the record of the stored
// table that holds it (on by default), instead of from its value copied out through the join;
// the answers are the same, tests compare the two. The runs count the evaluations of this
// thread that read a column so.
void SKNSetWideLikeReadsJoinFieldsInPlace(bool Value);
int64_t SKNWideLikeReadsJoinFieldsInPlaceRuns();
// Whether the wide shortcut searches a text for the middle of a pattern "%" Middle "%" where
// the text lies, each unit read once, and tells whether a unit below 128, or one of the page of
// the middle's first unit, can start the middle from tables of those units made once per
// pattern's first unit and settings (on by default); off, the
// text's units are copied out first and every unit is looked up among the kept answers, which
// answers the same. The runs count the searches of this thread made so.
void SKNSetWideLikeMiddleScansText(bool Value);
int64_t SKNWideLikeMiddleScansTextRuns();
// Whether such a search over a wide text column, where the pattern is made from a constant or a
// parameter (UPPER or LOWER of it, or itself), goes straight to the search on the next rows
// while the constant holds the same value and the settings stand (on by default), a null
// column answered as the empty text; off, every row reads the pattern's value again and
// compares it with the one it was worked out from. The runs count the rows of this thread
// answered so.
void SKNSetWideLikeMiddleKeptByValueCount(bool Value);
int64_t SKNWideLikeMiddleKeptByValueCountRuns();
// Whether a comparison of a value with a constant text it is compared as a date, time, number
// or any other type that is not a text reads the text in that type once, and again only when
// the constant's bytes change (a parameter given a new value), instead of once per row (on by
// default); the answers are the same, tests compare the two. The runs count the comparisons of
// this thread answered so.
void SKNSetComparisonConstantsConvertedOnce(bool Value);
int64_t SKNComparisonConstantsConvertedOnceRuns();

// Whether a comparison's compare result makes the operator true.
bool ComparisonHolds(TSKNDataOperator Op, TSKNCompareResult Result, bool TrueFalseNullLogic);
// The comparison that says the same with its operands swapped (a > b is b < a); = and <> and
// every other operator stay.
TSKNDataOperator SwappedComparison(TSKNDataOperator Op);
