// The core nodes of expression trees and their evaluation.

#include "engine/sql/expression_nodes.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>
#include <utility>

#include "engine/sql/expression_field.h"
#include "engine/sql/expression_functions.h"
#include "engine/sql/expression_or_chain.h"
#include "engine/sql/lexer.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/like_matcher.h"
#include "engine/storage/core/value_conversion.h"
#include "platform/os/text.h"

namespace {

// Names indexed by TSKNDataOperator value, so the order must follow the enumeration: NodeText and
// the node texts below read OperatorNames[Operator] directly.
constexpr const char* OperatorNames[] = {
    "doUNDEFINED",    "doEQ",      "doNE",         "doGT",        "doLT",      "doGE",
    "doLE",           "doNOT",     "doAND",        "doOR",        "doIN",      "doNOTIN",
    "doEXISTS",       "doBETWEEN", "doNOTBETWEEN", "doLIKE",      "doNOTLIKE", "doISNULL",
    "doISNOTNULL",    "doTRUE",    "doFALSE",      "doADD",       "doSUB",     "doMUL",
    "doDIV",          "doCONCAT",  "doUPPER",      "doLOWER",     "doTRIM",    "doLTRIM",
    "doRTRIM",        "doLENGTH",  "doPOS",        "doSUBSTRING", "doSUM",     "doAVG",
    "doMIN",          "doMAX",     "doCOUNT",      "doCOUNTALL",  "doSYSDATE", "doCURRENT_DATE",
    "doCURRENT_TIME", "doTODATE",  "doTOSTRING",   "doEXTRACT",   "doCAST",    "doLASTAUTOINC",
    "doMIMETOBIN",    "doROWNUM",  "doABS",        "doACOS",      "doASIN",    "doATAN",
    "doCEIL",         "doCOS",     "doEXP",        "doFLOOR",     "doLOG",     "doPOWER",
    "doRAND",         "doROUND",   "doSIGN",       "doSIN",       "doSQR",     "doSQRT"};
// Holds only if there is exactly one name for each operator from doUNDEFINED through doSQRT. It
// checks the count, not the order, so a name moved out of place still compiles.
static_assert(sizeof(OperatorNames) / sizeof(OperatorNames[0]) == doSQRT + 1);

// CAST targets whose result is text. GetDataValue cuts these to a length, and GetDataSize reports
// a text width for them.
bool IsStringTargetType(TSKNAdvancedFieldType Type) {
    return Type == aftChar || Type == aftString || Type == aftWideChar || Type == aftWideString ||
           Type == aftGuid;
}

// -1 null, 0 false, 1 true into a Boolean node's value.
void SetThreeValued(TSKNVariant& Value, int Result) {
    // A negative result means unknown. Clear keeps the logical type, so a null answer is still a
    // typed Boolean value.
    if (Result < 0) {
        Value.Clear(bftLogical);
        return;
    }
    Value.SetAsBoolean(Result != 0);
}

// NOT in three-valued logic: null stays null, and 0 and 1 swap. For example, Negated(1) is 0 and
// Negated(-1) is -1. NOT IN, NOT BETWEEN and NOT LIKE are built this way.
int Negated(int Result) { return Result < 0 ? Result : 1 - Result; }

// A global switch for the text shortcuts of LIKE. TryLikeShortcuts and EvaluateLike check it on
// every evaluation, with relaxed loads because only the flag itself is shared.
std::atomic<bool> TextShortcuts{true};
// Every child edit and every clone through CloneBaseInto adds one. ExpressionTreeEdits returns the
// count, so a caller comparing two reads can tell whether any tree was changed in between.
std::atomic<uint64_t> TreeEdits{0};

void NoteTreeEdit() { TreeEdits.fetch_add(1, std::memory_order_relaxed); }
// The run counters are thread_local, so each thread counts only its own shortcut runs. The
// switches next to them are process-wide atomics.
thread_local int64_t WideLikeShortcutRuns = 0;
thread_local int64_t WideLikePatternRuns = 0;
// Each std::atomic<bool> here switches one LIKE or comparison shortcut on or off. The thread_local
// counter after it counts how many times that shortcut answered on the reading thread.
std::atomic<bool> WideLikeFieldsInPlace{true};
thread_local int64_t WideLikeFieldsInPlaceRuns = 0;
std::atomic<bool> WideLikeJoinFieldsInPlace{true};
thread_local int64_t WideLikeJoinFieldsInPlaceRuns = 0;
std::atomic<bool> WideLikeMiddleScansText{true};
thread_local int64_t WideLikeMiddleScansTextRuns = 0;
std::atomic<bool> WideLikeMiddleKeptByValueCount{true};
thread_local int64_t WideLikeMiddleKeptByValueCountRuns = 0;
// Gates CompareWithConvertedConstant. When it is off, every mixed-type comparison with a constant
// goes through TSKNVariant::Compare.
std::atomic<bool> ConstantsConvertedOnce{true};
thread_local int64_t ConstantsConvertedOnceRuns = 0;

// Writes Text into Value keeping its text type; an empty text stays a (non-null) empty text.
void SetTextKeepingType(TSKNVariant& Value, const std::string& Text) {
    // A non-empty text takes the ordinary ANSI setter.
    if (!Text.empty()) {
        Value.SetAsAnsiString(Text);
        return;
    }
    // An empty text is stored as a bare terminator with the value's current type kept, so the
    // result is an empty text and not a null. A wide type takes a two-byte zero, any other type a
    // one-byte zero.
    TSKNBaseFieldType Type = Value.DataType();
    if (IsWideStringBaseFieldType(Type)) {
        const char16_t Terminator = 0;
        Value.SetData(&Terminator, 2, Type, true);
    } else {
        Value.SetData("", 1, Type, true);
    }
}

// The wide counterpart. An empty result goes to SetTextKeepingType, which writes the terminator
// that fits the value's type.
void SetWideTextKeepingType(TSKNVariant& Value, const std::u16string& Text) {
    if (!Text.empty()) {
        Value.SetAsWideString(Text);
        return;
    }
    SetTextKeepingType(Value, std::string());
}

}  // namespace

// The SQL spelling of an operator, used in error messages and diagnostics. Operators without a
// case here, such as doIN or doBETWEEN, read as "unknown".
std::string DataOperatorText(TSKNDataOperator Operator) {
    switch (Operator) {
        case doEQ:
            return "=";
        case doNE:
            return "<>";
        case doGT:
            return ">";
        case doLT:
            return "<";
        case doGE:
            return ">=";
        case doLE:
            return "<=";
        case doNOT:
            return "NOT";
        case doAND:
            return "AND";
        case doOR:
            return "OR";
        case doLIKE:
            return "LIKE";
        case doNOTLIKE:
            return "NOT LIKE";
        case doISNULL:
            return "IS NULL";
        case doISNOTNULL:
            return "IS NOT NULL";
        case doADD:
            return "+";
        case doSUB:
            return "-";
        case doMUL:
            return "*";
        case doDIV:
            return "/";
        case doCONCAT:
            return "||";
        case doUPPER:
            return "UPPER";
        case doLOWER:
            return "LOWER";
        case doTRIM:
            return "TRIM";
        case doLTRIM:
            return "LTRIM";
        case doRTRIM:
            return "RTRIM";
        case doSUM:
            return "SUM";
        case doAVG:
            return "AVG";
        case doMIN:
            return "MIN";
        case doMAX:
            return "MAX";
        case doCOUNT:
            return "COUNT";
        case doCOUNTALL:
            return "COUNT(*)";
        default:
            return "unknown";
    }
}

// Turns one comparison result into the truth of one of the six comparison operators. Any other
// operator throws.
bool ComparisonHolds(TSKNDataOperator Op, TSKNCompareResult Result, bool TrueFalseNullLogic) {
    switch (Op) {
        case doEQ:
            return Result == cmprEqual;
        case doNE:
            // Under three-valued logic, <> holds only for an ordered result (Lower or Greater).
            // Any other result Compare gives does not make it hold. Under two-valued logic,
            // anything but Equal does.
            if (TrueFalseNullLogic) return Result == cmprLower || Result == cmprGreater;
            return Result != cmprEqual;
        case doGT:
            return Result == cmprGreater;
        case doLT:
            return Result == cmprLower;
        case doGE:
            return Result == cmprEqual || Result == cmprGreater;
        case doLE:
            return Result == cmprEqual || Result == cmprLower;
        default:
            throw ESKNException(ecComparisonOperatorUnknown, "Unknown operator: '%s'",
                                {DataOperatorText(Op)});
    }
}

// The operator that keeps the meaning when the operands change sides. For example, a > b is b < a.
// EQ, NE and every non-ordering operator come back unchanged.
TSKNDataOperator SwappedComparison(TSKNDataOperator Op) {
    switch (Op) {
        case doGT:
            return doLT;
        case doLT:
            return doGT;
        case doGE:
            return doLE;
        case doLE:
            return doGE;
        default:
            return Op;
    }
}

// ---- Base ---------------------------------------------------------------------------------

TSKNExprNode::TSKNExprNode(bool CaseInsensitive, bool PartialKey)
    : Value(bftUnknown), FCaseInsensitive(CaseInsensitive), FPartialKey(PartialKey) {}

// The constructors chain, each adding one more child in argument order. Node1 is therefore child
// 0, Node2 child 1 and Node3 child 2, and the evaluators rely on these indices.
TSKNExprNode::TSKNExprNode(TSKNDataOperator Op, bool CaseInsensitive, bool PartialKey)
    : TSKNExprNode(CaseInsensitive, PartialKey) {
    Operator = Op;
}

TSKNExprNode::TSKNExprNode(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1,
                           bool CaseInsensitive, bool PartialKey)
    : TSKNExprNode(Op, CaseInsensitive, PartialKey) {
    AddChild(std::move(Node1));
}

TSKNExprNode::TSKNExprNode(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1,
                           std::unique_ptr<TSKNExprNode> Node2, bool CaseInsensitive,
                           bool PartialKey)
    : TSKNExprNode(Op, std::move(Node1), CaseInsensitive, PartialKey) {
    AddChild(std::move(Node2));
}

TSKNExprNode::TSKNExprNode(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1,
                           std::unique_ptr<TSKNExprNode> Node2, std::unique_ptr<TSKNExprNode> Node3,
                           bool CaseInsensitive, bool PartialKey)
    : TSKNExprNode(Op, std::move(Node1), std::move(Node2), CaseInsensitive, PartialKey) {
    AddChild(std::move(Node3));
}

TSKNExprNode::~TSKNExprNode() = default;

// The node takes ownership, and the returned raw pointer stays valid for as long as the child
// stays in Children. The vector holds unique_ptrs, so growing it does not move the node. The role
// pointers of CASE and CAST are kept this way.
TSKNExprNode* TSKNExprNode::AddChild(std::unique_ptr<TSKNExprNode> Node) {
    assert(Node);
    NoteTreeEdit();
    Children.push_back(std::move(Node));
    return Children.back().get();
}

// Puts Node in the slot and hands back the node it replaced. The caller now owns that one.
std::unique_ptr<TSKNExprNode> TSKNExprNode::ReplaceChild(int32_t Index,
                                                         std::unique_ptr<TSKNExprNode> Node) {
    assert(Index >= 0 && Index < ChildCount() && Node);
    NoteTreeEdit();
    std::swap(Children[static_cast<size_t>(Index)], Node);
    return Node;
}

// Removes the child and passes its ownership out. Every later child moves down one index, so any
// index kept from before is stale.
std::unique_ptr<TSKNExprNode> TSKNExprNode::ExtractChild(int32_t Index) {
    assert(Index >= 0 && Index < ChildCount());
    NoteTreeEdit();
    std::unique_ptr<TSKNExprNode> Node = std::move(Children[static_cast<size_t>(Index)]);
    Children.erase(Children.begin() + Index);
    return Node;
}

// Matches by pointer identity, among direct children only. Returns -1 when Node is not one of
// them.
int32_t TSKNExprNode::IndexOfChild(const TSKNExprNode* Node) const {
    for (int32_t i = 0; i < ChildCount(); ++i)
        if (Child(i) == Node) return i;
    return -1;
}

// Copies the operator and flags, but only the type of Value, not its content. It then replaces the
// target's children with deep copies made through each child's virtual Clone, in the same order.
// Subclass Clone methods call this first and then copy their own fields.
void TSKNExprNode::CloneBaseInto(TSKNExprNode& Target) const {
    Target.Operator = Operator;
    Target.FCaseInsensitive = FCaseInsensitive;
    Target.FPartialKey = FPartialKey;
    Target.Value.Clear(Value.DataType());
    NoteTreeEdit();
    Target.Children.clear();
    for (const auto& C : Children) Target.Children.push_back(C->Clone());
}

// By default every child adjusts its own constants; subclasses add their own rule on top.
void TSKNExprNode::AdjustConstantTypes() {
    for (auto& C : Children) C->AdjustConstantTypes();
}

// A node is aggregated when any node below it is. The search stops at the first one found.
bool TSKNExprNode::IsAggregated() const {
    return std::any_of(Children.begin(), Children.end(),
                       [](const auto& C) { return C->IsAggregated(); });
}

// Init, Accumulate and the Assign methods below do nothing of their own in the base class. They
// pass the call to every child in order, so leaves such as fields and aggregates get it.
void TSKNExprNode::Init() {
    for (auto& C : Children) C->Init();
}

void TSKNExprNode::Accumulate() {
    for (auto& C : Children) C->Accumulate();
}

void TSKNExprNode::AssignAO(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) {
    for (auto& C : Children) C->AssignAO(AO, ParentQueryAO, ParentCursor);
}

void TSKNExprNode::AssignCursor(TSKNCursor* Cursor, TSKNAO* ParentQueryAO,
                                TSKNCursor* ParentCursor) {
    for (auto& C : Children) C->AssignCursor(Cursor, ParentQueryAO, ParentCursor);
}

void TSKNExprNode::AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) {
    for (auto& C : Children) C->AssignCursorBuffer(Buffer, ApplyToParentQueryFields);
}

// Folds the children's types from left to right through GetResultAdvancedFieldType. The fold stops
// once the type is unknown, and then it throws, as it does when there are no children.
TSKNAdvancedFieldType TSKNExprNode::GetDataType() {
    if (Children.empty())
        throw ESKNException(ecExpressionTypeUnknown, "Cannot determine expression type");
    TSKNAdvancedFieldType Type = Children[0]->GetDataType();
    for (size_t i = 1; i < Children.size() && Type != aftUnknown; ++i)
        Type = GetResultAdvancedFieldType(Type, Children[i]->GetDataType(), false);
    if (Type == aftUnknown)
        throw ESKNException(ecExpressionTypeUnknown, "Cannot determine expression type");
    return Type;
}

// Only +, || and CAST of a text type report a width, which is the sum of their children's widths.
// For example, children of 10 and 20 give 30. The sum is taken in 64 bits and capped at INT32_MAX
// so it cannot overflow. Every other node reports 0.
int32_t TSKNExprNode::GetDataSize() {
    if (Operator != doADD && Operator != doCONCAT && Operator != doCAST) return 0;
    if (!IsStringBaseFieldType(AdvancedToBaseFieldType(GetDataType()))) return 0;
    int64_t Sum = 0;
    for (auto& C : Children) Sum += C->GetDataSize();
    return static_cast<int32_t>(std::min<int64_t>(Sum, INT32_MAX));
}

// A subtree can be assigned only if every child can. The first child that cannot ends the check.
bool TSKNExprNode::CanBeAssigned(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                                 bool ForHavingClause) {
    for (auto& C : Children)
        if (!C->CanBeAssigned(AO, ParentQueryAO, ParentCursor, ForHavingClause)) return false;
    return true;
}

bool TSKNExprNode::CanBeUsedInGroupBy(const std::vector<std::string>& GroupByFields) {
    for (auto& C : Children)
        if (!C->CanBeUsedInGroupBy(GroupByFields)) return false;
    return true;
}

// A node counts as a field when it is a field not taken from the parent, or UPPER or LOWER whose
// first child is such a field.
bool TSKNExprNode::CanUseNodeAsField(const TSKNExprNode* Node) {
    auto PlainField = [](const TSKNExprNode* N) {
        const TSKNExprNodeField* Field = N ? N->AsField() : nullptr;
        return Field && !Field->FGetFromParent;
    };
    if (PlainField(Node)) return true;
    return Node && (Node->Operator == doUPPER || Node->Operator == doLOWER) &&
           Node->ChildCount() > 0 && PlainField(Node->Child(0));
}

// A node counts as a constant when it is a constant node or a field marked to be taken from the
// parent.
bool TSKNExprNode::CanUseNodeAsConst(const TSKNExprNode* Node) {
    if (!Node) return false;
    if (dynamic_cast<const TSKNExprNodeConst*>(Node)) return true;
    const TSKNExprNodeField* Field = Node->AsField();
    return Field && Field->FGetFromParent;
}

// The default label is the operator's name from OperatorNames.
std::string TSKNExprNode::NodeText() const { return std::string(OperatorNames[Operator]); }

std::string TSKNExprNode::TreeText() const {
    std::string Out;
    AppendTreeText(Out, 0);
    return Out;
}

// Prints the nodes in pre-order, one line each, with two spaces of indent per level of depth.
void TSKNExprNode::AppendTreeText(std::string& Out, int Depth) const {
    Out.append(static_cast<size_t>(Depth) * 2, ' ');
    Out += NodeText();
    Out += '\n';
    for (const auto& C : Children) C->AppendTreeText(Out, Depth + 1);
}

// ---- Constants ----------------------------------------------------------------------------

TSKNExprNodeConst::TSKNExprNodeConst() : TSKNExprNode(true, false) {}

// Besides the value, the copy keeps the parameter binding, its generation and the code-page flag,
// so it follows the same parameter as the original.
std::unique_ptr<TSKNExprNode> TSKNExprNodeConst::Clone() const {
    auto Copy = std::make_unique<TSKNExprNodeConst>();
    CloneBaseInto(*Copy);
    Copy->Value.Assign(Value, true);
    Copy->FParam = FParam;
    Copy->FTextParam = FTextParam;
    Copy->FCastToCodePage = FCastToCodePage;
    Copy->FParamGeneration = FParamGeneration;
    return Copy;
}

// Null, blob and untyped parameter values are left unbound. A bound text parameter sets
// FTextParam, and TakeTextParam then copies its value only when its generation has moved.
void TSKNExprNodeConst::BindParam(const TSKNVariant* ParamValue) {
    NoteParamReadAsConstant(ParamValue);
    if (!ParamValue || ParamValue->IsBlobDataType() || ParamValue->DataType() == bftUnknown) return;
    FParam = SharedParamValue(ParamValue);
    FTextParam = ParamValue->IsStringDataType();
    FParamGeneration = static_cast<const TSKNLexerParamValue*>(ParamValue)->Generation;
}

// Requires FParam to be bound. When the generation is unchanged, the value held is still current.
// A new value gets the code-page cast again if CastWideTextToCodePage once applied it, so the
// constant keeps the type its comparison expects.
void TSKNExprNodeConst::TakeTextParam() {
    const auto& Param = static_cast<const TSKNLexerParamValue&>(*FParam);
    if (Param.Generation == FParamGeneration) return;
    FParamGeneration = Param.Generation;
    Value.Assign(Param, true);
    if (FCastToCodePage && Value.IsWideStringDataType()) Value.Cast(bftVarchar);
}

// 0 when no parameter is bound.
uint64_t TSKNExprNodeConst::ParamGeneration() const {
    return FParam ? static_cast<const TSKNLexerParamValue&>(*FParam).Generation : 0;
}

// Converts a wide text to code-page text and remembers that it did, so each later parameter value
// taken by TakeTextParam is converted the same way.
void TSKNExprNodeConst::CastWideTextToCodePage() {
    if (!Value.IsWideStringDataType()) return;
    Value.Cast(bftVarchar);
    FCastToCodePage = true;
}

// A const reader that still refreshes the value from the parameter, through const_cast, before a
// build-time question reads it. Constants not bound to a text parameter return at once.
void TSKNExprNodeConst::NoteValueReadByBuild() const {
    if (!FParam || !FTextParam) return;
    auto& Self = const_cast<TSKNExprNodeConst&>(*this);
    Self.TakeTextParam();
    NoteParamReadOtherwise(FParam.get());
}

// Unlike BindParam, this binds blob values too and leaves FTextParam unset, so the value is not
// taken again per generation.
void TSKNExprNodeConst::BindParamOfAnySize(const TSKNVariant* ParamValue) {
    if (!ParamValue || ParamValue->DataType() == bftUnknown) return;
    NoteParamReadAsConstant(ParamValue);
    NoteParamServesAnySize(ParamValue);
    FParam = SharedParamValue(ParamValue);
}

TSKNAdvancedFieldType TSKNExprNodeConst::GetDataType() {
    return BaseToAdvancedFieldType(Value.DataType());
}

// A width in bytes: a wide text counts two per character, so a three-character wide text gives 6.
// A null or non-text value gives 0.
int32_t TSKNExprNodeConst::GetDataSize() {
    NoteValueReadByBuild();
    if (Value.IsNull() || !Value.IsStringDataType()) return 0;
    return Value.IsWideStringDataType() ? Value.StrLen() * 2 : Value.StrLen();
}

// True only when the first '%' is the last character and at least one character comes before it.
// For example, 'ab%' is true, '%' is false, and 'a%b%' is false because find returns the first
// '%'.
bool TSKNExprNodeConst::IsLikePatternEqualToPartialComparePattern() const {
    NoteValueReadByBuild();
    if (Value.IsNull() || !Value.IsStringDataType()) return false;
    if (Value.IsWideStringDataType()) {
        std::u16string Text = Value.AsWideString();
        return Text.size() >= 2 && Text.find(u'%') == Text.size() - 1;
    }
    std::string Text = Value.AsAnsiString();
    return Text.size() >= 2 && Text.find('%') == Text.size() - 1;
}

// Drops the last character, the trailing '%' that the check above requires, so 'ab%' becomes 'ab'.
// The type is kept, so 'a%' turns into 'a' and a one-character text into an empty text, not a
// null.
void TSKNExprNodeConst::TruncateForPartialCompare() {
    NoteValueReadByBuild();
    if (Value.IsNull() || !Value.IsStringDataType()) return;
    if (Value.IsWideStringDataType()) {
        std::u16string Text = Value.AsWideString();
        Text.pop_back();
        SetWideTextKeepingType(Value, Text);
    } else {
        std::string Text = Value.AsAnsiString();
        Text.pop_back();
        SetTextKeepingType(Value, Text);
    }
}

// The text is compared with its wide upper-case form, so a text with no letters counts as upper
// case. A null or non-text value gives false.
bool TSKNExprNodeConst::IsUpperCase() const {
    NoteValueReadByBuild();
    if (Value.IsNull() || !Value.IsStringDataType()) return false;
    std::u16string Text = Value.AsWideString();
    return WideUpperCase(Text) == Text;
}

bool TSKNExprNodeConst::IsLowerCase() const {
    NoteValueReadByBuild();
    if (Value.IsNull() || !Value.IsStringDataType()) return false;
    std::u16string Text = Value.AsWideString();
    return WideLowerCase(Text) == Text;
}

// The label shows the type and then NULL, a byte count for a blob, or the value as UTF-8.
std::string TSKNExprNodeConst::NodeText() const {
    std::string Text = "Const " + BaseFieldTypeName(Value.DataType());
    if (Value.IsNull()) return Text + " NULL";
    if (Value.IsBlobDataType()) return Text + " (" + std::to_string(Value.DataSize()) + " bytes)";
    return Text + " " + WideToUtf8(Value.AsWideString());
}

// ---- Comparisons --------------------------------------------------------------------------

TSKNExprNodeComparison::TSKNExprNodeComparison(TSKNDataOperator Op,
                                               std::unique_ptr<TSKNExprNode> Node1,
                                               std::unique_ptr<TSKNExprNode> Node2,
                                               bool TrueFalseNullLogic, bool CaseInsensitive,
                                               bool PartialKey)
    : TSKNExprNodeComparison(Op, qUNDEFINED, std::move(Node1), std::move(Node2), TrueFalseNullLogic,
                             CaseInsensitive, PartialKey) {}

// Every comparison value is logical from construction on, so even a result never computed has the
// Boolean type.
TSKNExprNodeComparison::TSKNExprNodeComparison(TSKNDataOperator Op, TSKNQuantifier Quantifier,
                                               std::unique_ptr<TSKNExprNode> Node1,
                                               std::unique_ptr<TSKNExprNode> Node2,
                                               bool TrueFalseNullLogic, bool CaseInsensitive,
                                               bool PartialKey)
    : TSKNExprNode(Op, std::move(Node1), std::move(Node2), CaseInsensitive, PartialKey),
      F3ValueLogic(TrueFalseNullLogic),
      FQuantifier(Quantifier) {
    Value.Clear(bftLogical);
}

// Rebuilt through the constructor from clones of exactly two children, with the same quantifier
// and logic flags.
std::unique_ptr<TSKNExprNode> TSKNExprNodeComparison::Clone() const {
    auto Copy = std::make_unique<TSKNExprNodeComparison>(Operator, FQuantifier, Child(0)->Clone(),
                                                         Child(1)->Clone(), F3ValueLogic,
                                                         FCaseInsensitive, FPartialKey);
    return Copy;
}

// When any direct child is a non-wide text or GUID field, every direct constant child is turned
// from wide text into code-page text. Both sides then share one text type. Only direct children
// are looked at.
void TSKNExprNodeComparison::AdjustConstantTypes() {
    for (int32_t i = 0; i < ChildCount(); ++i) {
        const TSKNExprNodeField* Field = Child(i)->AsField();
        if (!Field) continue;
        TSKNAdvancedFieldType FieldType = Field->FFieldType;
        if (FieldType != aftChar && FieldType != aftString && FieldType != aftGuid) continue;
        for (int32_t j = 0; j < ChildCount(); ++j) {
            auto* Const = dynamic_cast<TSKNExprNodeConst*>(Child(j));
            if (Const) Const->CastWideTextToCodePage();
        }
    }
}

// Three routes, in order. A quantified comparison against a subquery. A fast path for an integer
// column read from its record. Otherwise, both children evaluated, then integer,
// converted-constant or general comparison.
TSKNVariant& TSKNExprNodeComparison::GetDataValue() {
    // ALL or ANY needs a subquery as child 1. The subquery compares the left value with its rows.
    if (FQuantifier != qUNDEFINED) {
        auto* Subquery = dynamic_cast<TSKNExprNodeSubqueryBase*>(Child(1));
        if (!Subquery)
            throw ESKNException(ecComparisonOperatorUnknown, "Unknown operator: '%s'", {"ALL/ANY"});
        TSKNVariant& Left = EvaluateChild(0);
        Value.SetAsBoolean(Subquery->CompareQuantified(Left, Operator, FQuantifier, F3ValueLogic,
                                                       FCaseInsensitive, FPartialKey));
        return Value;
    }
    // Taken only when child 0 is a non-null integer field with a record buffer. A null field goes
    // to the general path so it follows the null rules of Compare.
    if (const TSKNExprNodeField* Field = Child(0)->AsField();
        Field && Field->LRecordBuffer && IsIntegerBaseFieldType(Field->FBaseFieldType) &&
        !IsFieldNull(Field->FFieldNo, Field->LRecordBuffer)) {
        // A whole-number column of a record against a whole number, the filter of most
        // scans, compares the value where it lies in the record, once per row.
        TSKNVariant& Right = EvaluateChild(1);
        // A null or non-integer right value drops through to the general path below.
        if (!Right.IsNull() && IsIntegerBaseFieldType(Right.DataType())) {
            const int64_t L = DecodeIntegerValue(Field->LRecordBuffer + Field->FFieldOffsetInBuffer,
                                                 Field->FBaseFieldType);
            const int64_t R = DecodeIntegerValue(Right.pData(), Right.DataType());
            // For example, L = 5 and R = 7 give cmprLower, so doLT holds and doGE does not.
            Value.SetAsBoolean(ComparisonHolds(
                Operator, L < R ? cmprLower : (R < L ? cmprGreater : cmprEqual), F3ValueLogic));
            return Value;
        }
    }
    TSKNVariant& Left = EvaluateChild(0);
    TSKNVariant& Right = EvaluateChild(1);
    TSKNCompareResult Result;
    // Both sides non-null integers of any width: decoded to int64 and ordered by value, with no
    // conversion through Compare.
    if (!Left.IsNull() && !Right.IsNull() && IsIntegerBaseFieldType(Left.DataType()) &&
        IsIntegerBaseFieldType(Right.DataType())) {
        // Two whole numbers of any widths, a column and a parameter in most filters, compare
        // by value where they lie.
        const int64_t L = DecodeIntegerValue(Left.pData(), Left.DataType());
        const int64_t R = DecodeIntegerValue(Right.pData(), Right.DataType());
        Result = L < R ? cmprLower : (R < L ? cmprGreater : cmprEqual);
    } else if (!CompareWithConvertedConstant(Left, Right, Result)) {
        Result = Left.Compare(Right, F3ValueLogic, FCaseInsensitive, FPartialKey);
    }
    Value.SetAsBoolean(ComparisonHolds(Operator, Result, F3ValueLogic));
    return Value;
}

// One side must be a constant text, the other a non-text, non-blob value whose type is also the
// common type of the two. The constant is then converted to that type once and cached, and raw
// values are compared. Returning false hands the case back to the caller's general Compare.
bool TSKNExprNodeComparison::CompareWithConvertedConstant(const TSKNVariant& Left,
                                                          const TSKNVariant& Right,
                                                          TSKNCompareResult& Result) {
    // Also declines for partial-key comparisons, a null on either side, or operands already of one
    // type.
    if (!ConstantsConvertedOnce.load(std::memory_order_relaxed) || FPartialKey || Left.IsNull() ||
        Right.IsNull() || Left.DataType() == Right.DataType())
        return false;
    const bool ConstantRight = Child(1)->IsConstNode();
    if (!ConstantRight && !Child(0)->IsConstNode()) return false;
    const TSKNVariant& Constant = ConstantRight ? Right : Left;
    const TSKNVariant& Other = ConstantRight ? Left : Right;
    const TSKNBaseFieldType Type = Other.DataType();
    // For example, an integer column against the constant '42': the common type is the column's
    // type, so '42' is converted to an integer once rather than on every row.
    if (!IsStringBaseFieldType(Constant.DataType()) || IsStringBaseFieldType(Type) ||
        IsBlobBaseFieldType(Type) || Constant.DataSize() < 0 || !Constant.pData() ||
        GetResultBaseFieldType(Type, Constant.DataType(), true) != Type)
        return false;
    const std::string_view Source(static_cast<const char*>(Constant.pData()),
                                  static_cast<size_t>(Constant.DataSize()));
    // The cache key is the constant's type, the target type and its exact source bytes. A
    // parameter's new value or a changed type converts again.
    if (!FConverted.Data() || FConvertedFrom != Constant.DataType() || FConvertedTo != Type ||
        Source != FConvertedSource) {
        // Read as the comparison in the common type reads it; a text that does not read so
        // raises here as it would there.
        int32_t Size = 0;
        // Adopt takes ownership of the buffer ConvertValue returns. A text that cannot be
        // converted throws here before anything is cached.
        TSKNMemoryBlock Converted = TSKNMemoryBlock::Adopt(
            ConvertValue(Constant.pData(), Constant.DataSize(), Constant.DataType(), Size, Type));
        FConverted = std::move(Converted);
        FConvertedSize = Size;
        FConvertedFrom = Constant.DataType();
        FConvertedTo = Type;
        FConvertedSource.assign(Source);
    }
    // The operands keep their written order, so Lower and Greater point the same way as they would
    // in Compare.
    Result = ConstantRight ? CompareValues(Other.pData(), FConverted.Data(), Type,
                                           SKNUserDefaultLocale, FCaseInsensitive, -1, false, false,
                                           Type, Other.DataSize(), FConvertedSize)
                           : CompareValues(FConverted.Data(), Other.pData(), Type,
                                           SKNUserDefaultLocale, FCaseInsensitive, -1, false, false,
                                           Type, FConvertedSize, Other.DataSize());
    ++ConstantsConvertedOnceRuns;
    return true;
}

// The label shows the operator, the quantifier, the logic (3VL or 2VL) and the case and partial
// flags.
std::string TSKNExprNodeComparison::NodeText() const {
    std::string Text = "Comparison " + std::string(OperatorNames[Operator]);
    if (FQuantifier == qALL) Text += " ALL";
    if (FQuantifier == qANY) Text += " ANY";
    Text += F3ValueLogic ? " 3VL" : " 2VL";
    if (FCaseInsensitive) Text += " NOCASE";
    if (FPartialKey) Text += " PARTIAL";
    return Text;
}

// ---- Boolean predicates -------------------------------------------------------------------

TSKNExprNodeBoolean::TSKNExprNodeBoolean(TSKNDataOperator Op, bool CaseInsensitive, bool PartialKey,
                                         std::string EscapeText)
    : TSKNExprNode(Op, CaseInsensitive, PartialKey),
      TempVal(bftLogical),
      EscapeStr(std::move(EscapeText)) {
    // The first wide character of the escape text is kept for wide matching. The ANSI path uses
    // EscapeStr[0] itself.
    Value.Clear(bftLogical);
    if (!EscapeStr.empty()) {
        const std::u16string Wide = AnsiToWide(EscapeStr);
        if (!Wide.empty()) FWideEscape = Wide[0];
    }
}

TSKNExprNodeBoolean::TSKNExprNodeBoolean(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1,
                                         bool CaseInsensitive, bool PartialKey,
                                         std::string EscapeText)
    : TSKNExprNodeBoolean(Op, CaseInsensitive, PartialKey, std::move(EscapeText)) {
    AddChild(std::move(Node1));
}

TSKNExprNodeBoolean::TSKNExprNodeBoolean(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1,
                                         std::unique_ptr<TSKNExprNode> Node2, bool CaseInsensitive,
                                         bool PartialKey, std::string EscapeText)
    : TSKNExprNodeBoolean(Op, std::move(Node1), CaseInsensitive, PartialKey,
                          std::move(EscapeText)) {
    AddChild(std::move(Node2));
}

TSKNExprNodeBoolean::TSKNExprNodeBoolean(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node1,
                                         std::unique_ptr<TSKNExprNode> Node2,
                                         std::unique_ptr<TSKNExprNode> Node3, bool CaseInsensitive,
                                         bool PartialKey, std::string EscapeText)
    : TSKNExprNodeBoolean(Op, std::move(Node1), std::move(Node2), CaseInsensitive, PartialKey,
                          std::move(EscapeText)) {
    AddChild(std::move(Node3));
}

TSKNExprNodeBoolean::~TSKNExprNodeBoolean() = default;

// CloneBaseInto copies the children and flags. The constructor already carried the escape text,
// and the copy's value starts as a null logical.
std::unique_ptr<TSKNExprNode> TSKNExprNodeBoolean::Clone() const {
    auto Copy =
        std::make_unique<TSKNExprNodeBoolean>(Operator, FCaseInsensitive, FPartialKey, EscapeStr);
    CloneBaseInto(*Copy);
    Copy->Value.Clear(bftLogical);
    return Copy;
}

// Each case yields -1 (null), 0 (false) or 1 (true), which SetThreeValued writes into the logical
// value.
TSKNVariant& TSKNExprNodeBoolean::GetDataValue() {
    int Result = -1;
    switch (Operator) {
        case doNOT: {
            TSKNVariant& Operand = EvaluateChild(0);
            // NOT of null is null.
            Result = Operand.IsNull() ? -1 : (Operand.AsBoolean() ? 0 : 1);
            break;
        }
        // False outranks null. The loop stops at the first false, while a null only marks the
        // result and lets later operands still be read. For example, NULL AND FALSE is 0 and NULL
        // AND TRUE is -1.
        case doAND:
            Result = 1;
            for (int32_t i = 0; i < ChildCount(); ++i) {
                TSKNVariant& Operand = EvaluateChild(i);
                if (Operand.IsNull()) {
                    Result = -1;
                } else if (!Operand.AsBoolean()) {
                    Result = 0;
                    break;
                }
            }
            break;
        case doOR:
            // When either OR-chain mode is on, the chain object is created on first use and may
            // answer the whole disjunction. When Evaluate returns false, the ordinary loop below
            // decides.
            if (EqualityChainsAsSets() || OrChainsAnsweredInOneLoop()) {
                if (!FOrChain) FOrChain = std::make_unique<TSKNOrChain>();
                if (FOrChain->Evaluate(*this, Result)) break;
            }
            // True outranks null. For example, TRUE OR NULL is 1 and FALSE OR NULL is -1.
            Result = 0;
            for (int32_t i = 0; i < ChildCount(); ++i) {
                TSKNVariant& Operand = EvaluateChild(i);
                if (Operand.IsNull()) {
                    Result = -1;
                } else if (Operand.AsBoolean()) {
                    Result = 1;
                    break;
                }
            }
            break;
        case doIN:
            Result = EvaluateIn();
            break;
        case doNOTIN:
            Result = Negated(EvaluateIn());
            break;
        // EXISTS needs a subquery child and is never null.
        case doEXISTS: {
            auto* Subquery = dynamic_cast<TSKNExprNodeSubqueryBase*>(Child(0));
            if (!Subquery)
                throw ESKNException(ecBooleanOperatorUnknown, "Unknown operator: '%s'",
                                    {DataOperatorText(Operator)});
            Result = Subquery->HasRows() ? 1 : 0;
            break;
        }
        case doBETWEEN:
            Result = EvaluateBetween();
            break;
        case doNOTBETWEEN:
            Result = Negated(EvaluateBetween());
            break;
        case doLIKE:
            Result = EvaluateLike();
            break;
        case doNOTLIKE:
            Result = Negated(EvaluateLike());
            break;
        // IS NULL and IS NOT NULL are never null themselves.
        case doISNULL:
            Result = EvaluateChild(0).IsNull() ? 1 : 0;
            break;
        case doISNOTNULL:
            Result = EvaluateChild(0).IsNull() ? 0 : 1;
            break;
        default:
            throw ESKNException(ecBooleanOperatorUnknown, "Unknown operator: '%s'",
                                {DataOperatorText(Operator)});
    }
    SetThreeValued(Value, Result);
    return Value;
}

// The settings and counters of this file as seen from outside. The counters are thread_local, so
// each read gives the calling thread's own count.
uint64_t ExpressionTreeEdits() { return TreeEdits.load(std::memory_order_relaxed); }

void SetTextShortcutsTaken(bool Value) { TextShortcuts.store(Value); }
bool TextShortcutsTaken() { return TextShortcuts.load(std::memory_order_relaxed); }
int64_t WideLikeShortcutsTaken() { return WideLikeShortcutRuns; }
int64_t WideLikePatternsWorkedOut() { return WideLikePatternRuns; }
void SKNSetWideLikeReadsFieldsInPlace(bool Value) { WideLikeFieldsInPlace.store(Value); }
int64_t SKNWideLikeReadsFieldsInPlaceRuns() { return WideLikeFieldsInPlaceRuns; }
void SKNSetWideLikeReadsJoinFieldsInPlace(bool Value) { WideLikeJoinFieldsInPlace.store(Value); }
int64_t SKNWideLikeReadsJoinFieldsInPlaceRuns() { return WideLikeJoinFieldsInPlaceRuns; }
void SKNSetWideLikeMiddleScansText(bool Value) { WideLikeMiddleScansText.store(Value); }
int64_t SKNWideLikeMiddleScansTextRuns() { return WideLikeMiddleScansTextRuns; }
void SKNSetWideLikeMiddleKeptByValueCount(bool Value) {
    WideLikeMiddleKeptByValueCount.store(Value);
}
int64_t SKNWideLikeMiddleKeptByValueCountRuns() { return WideLikeMiddleKeptByValueCountRuns; }
void SKNSetComparisonConstantsConvertedOnce(bool Value) { ConstantsConvertedOnce.store(Value); }
int64_t SKNComparisonConstantsConvertedOnceRuns() { return ConstantsConvertedOnceRuns; }

// With exactly two children and a subquery second, the subquery answers and the result is never
// null. Otherwise a null operand gives null, null list items are skipped, and no match gives 0
// rather than null, even when the list held nulls.
int TSKNExprNodeBoolean::EvaluateIn() {
    if (ChildCount() == 2) {
        if (auto* Subquery = dynamic_cast<TSKNExprNodeSubqueryBase*>(Child(1)))
            return Subquery->ContainsValue(EvaluateChild(0), FCaseInsensitive) ? 1 : 0;
    }
    TSKNVariant& Operand = EvaluateChild(0);
    if (Operand.IsNull()) return -1;
    for (int32_t i = 1; i < ChildCount(); ++i) {
        TSKNVariant& Item = EvaluateChild(i);
        if (Item.IsNull()) continue;
        if (Operand.Compare(Item, true, true, false) == cmprEqual) return 1;
    }
    return 0;
}

// Any null among the three gives null. Both ends are inclusive: 5 BETWEEN 1 AND 5 is 1, and 0
// BETWEEN 1 AND 5 is 0.
int TSKNExprNodeBoolean::EvaluateBetween() {
    TSKNVariant& Operand = EvaluateChild(0);
    TSKNVariant& Low = EvaluateChild(1);
    TSKNVariant& High = EvaluateChild(2);
    if (Operand.IsNull() || Low.IsNull() || High.IsNull()) return -1;
    TSKNCompareResult AboveLow = Operand.Compare(Low, true, true, false);
    TSKNCompareResult BelowHigh = Operand.Compare(High, true, true, false);
    return (AboveLow == cmprEqual || AboveLow == cmprGreater) &&
                   (BelowHigh == cmprEqual || BelowHigh == cmprLower)
               ? 1
               : 0;
}

namespace {

// The value's ANSI text: where it lies when it is held as such, else converted into Copy.
std::string_view AnsiTextOf(const TSKNVariant& Value, std::string& Copy) {
    // The returned view points either into the value itself or into Copy, so Copy must outlive the
    // view.
    std::string_view Text;
    if (Value.AnsiTextInPlace(Text)) return Text;
    Copy = Value.AsAnsiString();
    return Copy;
}

}  // namespace

// Clears the cached byte answers when the text settings generation or the case rule changes.
// Answers made under older settings are never reused.
void TSKNLikeBytePairs::Prepare(bool CaseInsensitive) {
    const uint64_t Generation = TextSettingsGeneration();
    if (Generation == FGeneration && CaseInsensitive == FCaseInsensitive) return;
    FGeneration = Generation;
    FCaseInsensitive = CaseInsensitive;
    FRowOf.fill(0);
    FRows.clear();
}

// Computes the answer and records it. Each pattern byte gets a row, whose index is kept in FRowOf
// as row + 1 so that 0 means none. In the row, the text byte picks one bit among four 64-bit
// words: Known marks it asked, Same marks it matching. For example, text byte 70 is word 1, bit 6.
bool TSKNLikeBytePairs::Ask(uint8_t Pattern, uint8_t Text) {
    const bool Answer = LikeSameAnsiCharacter(static_cast<char>(Pattern), static_cast<char>(Text),
                                              FCaseInsensitive);
    if (FRowOf[Pattern] == 0) {
        // 255 rows at most fit the index; a pattern of more distinct bytes asks the rest anew.
        if (FRows.size() >= 255) return Answer;
        FRows.emplace_back();
        FRowOf[Pattern] = static_cast<uint8_t>(FRows.size());
    }
    TRow& Answers = FRows[FRowOf[Pattern] - 1u];
    const uint64_t Bit = uint64_t{1} << (Text & 63);
    Answers.Known[Text >> 6] |= Bit;
    if (Answer) Answers.Same[Text >> 6] |= Bit;
    return Answer;
}

// Answers only the shape "%" Middle "%" with no '%' in Middle; any other shape returns false and
// the caller runs the general matcher. Callers reach it only without an escape. For example,
// '%ab%' over 'xaby' matches at start 1.
bool TSKNExprNodeBoolean::TryContainsLike(std::string_view Text, std::string_view Pattern,
                                          bool& Match) {
    if (Pattern.size() < 3 || Pattern.front() != '%' || Pattern.back() != '%') return false;
    const std::string_view Middle = Pattern.substr(1, Pattern.size() - 2);
    if (Middle.find('%') != std::string_view::npos) return false;
    FBytePairs.Prepare(FCaseInsensitive);
    Match = false;
    // A text shorter than the middle cannot hold it: answered, no match.
    if (Text.size() < Middle.size()) return true;
    // The general matcher tries each start in turn; "_" takes any one character.
    for (size_t Start = 0; Start + Middle.size() <= Text.size() && !Match; ++Start) {
        size_t k = 0;
        while (k < Middle.size() &&
               (Middle[k] == '_' || FBytePairs.Same(Middle[k], Text[Start + k])))
            ++k;
        Match = k == Middle.size();
    }
    return true;
}

namespace {

// UPPER or LOWER of one operand.
bool ChangesCase(const TSKNExprNode* Node) {
    // A case change is recognised only as a string-function node with one child.
    return (Node->Operator == doUPPER || Node->Operator == doLOWER) && Node->ChildCount() == 1 &&
           dynamic_cast<const TSKNExprNodeStringFunction*>(Node) != nullptr;
}

// A value the same at every evaluation while the settings stay: a constant not tied to a
// parameter, or UPPER or LOWER of such a value.
bool IsFixedValue(const TSKNExprNode* Node) {
    // A constant bound to a parameter is not fixed, because its value follows the parameter's
    // generation.
    if (const auto* Constant = dynamic_cast<const TSKNExprNodeConst*>(Node))
        return !Constant->IsBoundToParam();
    return ChangesCase(Node) && IsFixedValue(Node->Child(0));
}

}  // namespace

// Constant types may change here, so the kept ANSI pattern text is dropped and read again on the
// next evaluation.
void TSKNExprNodeBoolean::AdjustConstantTypes() {
    FPatternKept = false;
    TSKNExprNode::AdjustConstantTypes();
}

// Keeps the pattern child's ANSI text while the text settings generation stays. It returns nullptr
// when the pattern's text does not lie in place as ANSI, for instance a wide value. Each new keep
// raises FPatternVersion, which tells TryLikeOverChangedCase to rebuild its middle table.
const std::string* TSKNExprNodeBoolean::KeptPatternText() {
    const uint64_t Generation = TextSettingsGeneration();
    if (FPatternKept && Generation == FPatternGeneration) return &FPatternText;
    std::string_view Text;
    if (!EvaluateChild(1).AnsiTextInPlace(Text)) return nullptr;
    FPatternText.assign(Text);
    FPatternGeneration = Generation;
    FPatternKept = true;
    ++FPatternVersion;
    return &FPatternText;
}

// Builds, for each middle position, a 256-entry table saying whether a text byte matches there
// once UPPER or LOWER has changed its case. The version and case state are recorded first, so a
// pattern this cannot serve leaves FCaseMiddle empty and is not tried again each row. Middles over
// 64 bytes, other shapes and a failed case mapping are declined.
void TSKNExprNodeBoolean::PrepareCaseMiddle(std::string_view Pattern, bool Upper) {
    FMiddleVersion = FPatternVersion;
    FMiddleUpper = Upper;
    FMiddleCaseInsensitive = FCaseInsensitive;
    FCaseMiddle.clear();
    if (Pattern.size() < 3 || Pattern.front() != '%' || Pattern.back() != '%') return;
    const std::string_view Middle = Pattern.substr(1, Pattern.size() - 2);
    if (Middle.size() > 64 || Middle.find('%') != std::string_view::npos) return;
    // Each byte's changed case, as UPPER or LOWER writes it under this code page.
    std::array<char, 256> Changed;
    for (size_t Byte = 0; Byte < Changed.size(); ++Byte) Changed[Byte] = static_cast<char>(Byte);
    if (!MapAnsiCaseInPlace(Changed.data(), Changed.size(), Upper)) return;
    FBytePairs.Prepare(FCaseInsensitive);
    FCaseMiddle.resize(Middle.size());
    for (size_t k = 0; k < Middle.size(); ++k)
        for (size_t Byte = 0; Byte < Changed.size(); ++Byte)
            FCaseMiddle[k][Byte] = Middle[k] == '_' || FBytePairs.Same(Middle[k], Changed[Byte]);
}

// Tries every start and checks each byte with one table look-up. The caller never calls it with an
// empty table.
bool TSKNExprNodeBoolean::ContainsCaseMiddle(std::string_view Text) const {
    const size_t Size = FCaseMiddle.size();
    for (size_t Start = 0; Start + Size <= Text.size(); ++Start) {
        size_t k = 0;
        while (k < Size && FCaseMiddle[k][static_cast<uint8_t>(Text[Start + k])]) ++k;
        if (k == Size) return true;
    }
    return false;
}

// Works out the shape of the operand and pattern only when the child pointers change, for example
// after a tree edit replaced a child. Every cache built on the old shape is dropped.
void TSKNExprNodeBoolean::NoteShape() {
    if (Child(0) == FShapeOperand && Child(1) == FShapePattern) return;
    FShapeOperand = Child(0);
    FShapePattern = Child(1);
    FOperandChangesCase = ChangesCase(FShapeOperand);
    FPatternFixed = IsFixedValue(FShapePattern);
    FPatternCasedConstant = ChangesCase(FShapePattern) && FShapePattern->Child(0)->IsConstNode();
    FPatternKept = false;
    FWidePatternKept = false;
    FCasedPatternKept = false;
    FKeptMiddleConstant = nullptr;
}

// Tries the fast routes in order: a kept middle, a wide column read in its record, a join column
// read in its table's record, an evaluated wide operand, an ANSI operand under UPPER or LOWER, and
// a null operand. False leaves the answer to the general path of EvaluateLike. OperandRead is set
// when the operand was evaluated here, so it is not evaluated twice.
bool TSKNExprNodeBoolean::TryLikeShortcuts(int& Answer, const TSKNVariant*& OperandRead) {
    if (!TextShortcutsTaken()) return false;
    NoteShape();
    // The operand first, as the general path reads it.
    TSKNExprNode* Source = FOperandChangesCase ? Child(0)->Child(0) : Child(0);
    // A wide text column of the record is read where it lies, its value never copied out.
    if (WideLikeFieldsInPlace.load(std::memory_order_relaxed)) {
        const TSKNExprNodeField* Field = Source->AsField();
        // At least one two-byte unit must fit. The unit count is FFieldSize / 2.
        if (Field != nullptr && Field->LRecordBuffer != nullptr &&
            Field->FBaseFieldType == bftWideVarchar && Field->FFieldSize >= 2) {
            if (TryKeptMiddle(*Field, Answer)) return true;
            // A null field is not answered here; it reaches the evaluated-operand route below as a
            // null value.
            if (!IsFieldNull(Field->FFieldNo, Field->LRecordBuffer) &&
                TryWideLikeOf(bftWideVarchar, Field->LRecordBuffer + Field->FFieldOffsetInBuffer,
                              static_cast<size_t>(Field->FFieldSize) / 2, Answer)) {
                ++WideLikeFieldsInPlaceRuns;
                NoteKeptMiddle();
                return true;
            }
        }
    }
    // A column of a join's row is read in the record of the table that holds it.
    if (WideLikeJoinFieldsInPlace.load(std::memory_order_relaxed)) {
        const TSKNExprNodeField* Field = Source->AsField();
        // A join's column has no record buffer of its own but has an AO whose record place locates
        // the row's record.
        if (Field != nullptr && Field->LRecordBuffer == nullptr && Field->LAO != nullptr &&
            Field->FBaseFieldType == bftWideVarchar) {
            const TSKNAORecordPlace* Place = Field->RecordPlace();
            bool Null = false;
            const uint8_t* Record =
                Place != nullptr && Place->Type == bftWideVarchar && Place->Size >= 2
                    ? Place->Record(Null)
                    : nullptr;
            if (Record != nullptr && !IsFieldNull(Place->FieldNo, Record) &&
                TryWideLikeOf(bftWideVarchar, Record + Place->Offset,
                              static_cast<size_t>(Place->Size) / 2, Answer)) {
                ++WideLikeJoinFieldsInPlaceRuns;
                return true;
            }
        }
    }
    // The operand as the general path reads it.
    const TSKNVariant& Operand = Source->GetDataValue();
    if (!FOperandChangesCase) OperandRead = &Operand;
    if (!Operand.IsNull() && Operand.DataType() == bftWideVarchar)
        return TryWideLike(Operand, Answer);
    // An ANSI operand under UPPER or LOWER is served only with a fixed pattern and no escape,
    // because its kept tables depend on both.
    if (FOperandChangesCase && FPatternFixed && EscapeStr.empty() &&
        TryLikeOverChangedCase(Operand, Answer))
        return true;
    // A null operand takes part as an empty text of the pattern's type: a wide one here.
    return Operand.IsNull() && TryWideLike(Operand, Answer);
}

// After an in-place middle scan, remembers the constant that gave the pattern and the parameter
// generation, settings generation and pair-table resets it was read under. TryKeptMiddle can then
// reuse the middle without evaluating the pattern again.
void TSKNExprNodeBoolean::NoteKeptMiddle() {
    FKeptMiddleConstant = nullptr;
    if (!FMiddleSearched) return;
    TSKNExprNode* Pattern = FPatternCasedConstant ? Child(1)->Child(0) : Child(1);
    const auto* Constant = dynamic_cast<const TSKNExprNodeConst*>(Pattern);
    if (Constant == nullptr) return;
    FKeptMiddleConstant = Constant;
    FKeptMiddleValueCount = Constant->ParamGeneration();
    FKeptMiddleSettings = TextSettingsGeneration();
    FKeptMiddleResets = FWidePairs.Resets();
}

// Reuse holds only while the same constant is still the pattern, its parameter has taken no new
// value, and neither the settings nor the pair table have changed.
bool TSKNExprNodeBoolean::TryKeptMiddle(const TSKNExprNodeField& Field, int& Answer) {
    // A constant that is no parameter's keeps its value; a parameter's counts the values it
    // took.
    if (FKeptMiddleConstant == nullptr ||
        !WideLikeMiddleKeptByValueCount.load(std::memory_order_relaxed) ||
        !WideLikeMiddleScansText.load(std::memory_order_relaxed) ||
        FKeptMiddleConstant != (FPatternCasedConstant ? Child(1)->Child(0) : Child(1)) ||
        FKeptMiddleConstant->ParamGeneration() != FKeptMiddleValueCount ||
        TextSettingsGeneration() != FKeptMiddleSettings || FWidePairs.Resets() != FKeptMiddleResets)
        return false;
    ++WideLikeMiddleKeptByValueCountRuns;
    ++WideLikeShortcutRuns;
    // A null field is treated as an empty text, and an empty text cannot hold a middle of one unit
    // or more, so the answer is 0 and not null.
    if (IsFieldNull(Field.FFieldNo, Field.LRecordBuffer)) {
        Answer = 0;
        return true;
    }
    ++WideLikeFieldsInPlaceRuns;
    ++WideLikeMiddleScansTextRuns;
    Answer = TextHoldsWideMiddle(Field.LRecordBuffer + Field.FFieldOffsetInBuffer,
                                 static_cast<size_t>(Field.FFieldSize) / 2)
                 ? 1
                 : 0;
    return true;
}

// Answers LIKE over UPPER or LOWER of an ANSI operand with a fixed pattern. A usable "%" Middle
// "%" goes through the case table; otherwise the case-changed text is matched.
bool TSKNExprNodeBoolean::TryLikeOverChangedCase(const TSKNVariant& Operand, int& Answer) {
    TSKNExprNode* CaseNode = Child(0);
    std::string_view Text;
    // UPPER and LOWER end a text at its terminator.
    if (!Operand.IsNull() && !Operand.AnsiTextInPlace(Text)) return false;
    // A null operand takes part as an empty text, as it does in the general path.
    const std::string* Pattern = KeptPatternText();
    if (Pattern == nullptr) return false;
    const bool Upper = CaseNode->Operator == doUPPER;
    if (FMiddleVersion != FPatternVersion || FMiddleUpper != Upper ||
        FMiddleCaseInsensitive != FCaseInsensitive)
        PrepareCaseMiddle(*Pattern, Upper);
    // The table already includes the case change, so the raw text is scanned directly.
    if (!FCaseMiddle.empty()) {
        Answer = ContainsCaseMiddle(Text) ? 1 : 0;
        return true;
    }
    // The changed text in a room of the node's own; an empty text is written as such under
    // any code page.
    if (!Text.empty()) {
        FCaseText.assign(Text);
        if (!MapAnsiCaseInPlace(FCaseText.data(), FCaseText.size(), Upper)) return false;
        Text = FCaseText;
    }
    bool Match = false;
    // The text already has its case changed, so the matcher gets no escape, as the caller
    // required.
    if (!TryContainsLike(Text, *Pattern, Match))
        Match = MatchLikeAnsi(Text, *Pattern, false, FCaseInsensitive, '\0');
    Answer = Match ? 1 : 0;
    return true;
}

namespace {

// The code units of a wide text value up to its terminator into Units (its room kept), as
// AsWideString reads them.
void ReadWideUnits(const uint8_t* Bytes, size_t Most, std::u16string& Units) {
    // Counts units up to a zero unit or Most, whichever comes first. For example, the bytes 'a' 0
    // 'b' 0 0 0 with Most 3 give two units.
    Units.clear();
    if (Bytes == nullptr) return;
    size_t Count = 0;
    while (Count < Most && (Bytes[2 * Count] | Bytes[2 * Count + 1]) != 0) ++Count;
    // The units are taken in one piece where the stored order is the machine's own.
    Units.resize(Count);
    if constexpr (std::endian::native == std::endian::little) {
        if (Count > 0) std::memcpy(Units.data(), Bytes, Count * 2);
    } else {
        for (size_t k = 0; k < Count; ++k) Units[k] = DecodeFixed16(Bytes + 2 * k);
    }
}

// A null value gives an empty text. The unit limit is DataSize / 2, and 0 for a non-positive size.
void ReadWideUnits(const TSKNVariant& Value, std::u16string& Units) {
    if (Value.IsNull()) return ReadWideUnits(nullptr, 0, Units);
    const size_t Most = Value.DataSize() > 0 ? static_cast<size_t>(Value.DataSize()) / 2 : 0;
    ReadWideUnits(static_cast<const uint8_t*>(Value.pData()), Most, Units);
}

}  // namespace

// Accepts the four text types and keeps the pattern's wide form, keyed by its type, the settings
// generation and its raw bytes. It also finds the "%" Middle "%" shape, where the first '%' or '_'
// after position 0 must be the last unit. For example, "%abc%" gives start 1, length 3, and
// "%a_c%" gives no middle. FWideMiddleStart 0 means no middle.
bool TSKNExprNodeBoolean::TakeWidePattern(const TSKNVariant& Pattern) {
    const TSKNBaseFieldType Type = Pattern.DataType();
    if (Pattern.IsNull() ||
        (Type != bftWideVarchar && Type != bftVarchar && Type != bftWideChar && Type != bftChar))
        return false;
    const std::string_view Bytes(static_cast<const char*>(Pattern.pData()),
                                 static_cast<size_t>(std::max(Pattern.DataSize(), 0)));
    const uint64_t Generation = TextSettingsGeneration();
    if (FWidePatternKept && Pattern.DataType() == FWidePatternType &&
        Generation == FWidePatternGeneration && Bytes == FWidePatternSource)
        return true;
    if (Pattern.DataType() == bftWideVarchar)
        ReadWideUnits(Pattern, FWidePattern);
    else
        FWidePattern = Pattern.AsWideString();
    FWidePatternSource.assign(Bytes);
    FWidePatternType = Pattern.DataType();
    FWideMiddleStart = FWideMiddleLength = 0;
    const std::u16string_view Units = FWidePattern;
    if (Units.size() >= 3 && Units.front() == u'%' && Units.back() == u'%' &&
        Units.find_first_of(u"%_", 1) == Units.size() - 1) {
        FWideMiddleStart = 1;
        FWideMiddleLength = Units.size() - 2;
    }
    FWidePatternGeneration = Generation;
    FWidePatternKept = true;
    return true;
}

// When the pattern is UPPER or LOWER of a constant, the constant's raw bytes are checked against
// the kept copy, so an unchanged constant skips the case function. Otherwise the pattern child is
// evaluated and counted in WideLikePatternRuns. A null or non-text pattern returns false and the
// general path answers.
bool TSKNExprNodeBoolean::WidePatternOfRow(TSKNBaseFieldType& PatternType) {
    TSKNExprNode* Source = FPatternCasedConstant ? Child(1)->Child(0) : nullptr;
    std::string_view SourceBytes;
    TSKNBaseFieldType SourceType = bftUnknown;
    const uint64_t Generation = TextSettingsGeneration();
    if (Source) {
        // A constant's value is read where it lies (a parameter's copied once per new value).
        const TSKNVariant& Given = Source->GetDataValue();
        // A null constant is not kept. The pattern is evaluated as usual, and its null makes
        // TakeWidePattern decline.
        if (Given.IsNull()) {
            Source = nullptr;
        } else {
            SourceBytes = std::string_view(static_cast<const char*>(Given.pData()),
                                           static_cast<size_t>(std::max(Given.DataSize(), 0)));
            SourceType = Given.DataType();
            if (FCasedPatternKept && FWidePatternKept && SourceType == FCasedPatternSourceType &&
                Generation == FCasedPatternGeneration && SourceBytes == FCasedPatternSource) {
                PatternType = FWidePatternType;
                return true;
            }
        }
    }
    FCasedPatternKept = false;
    ++WideLikePatternRuns;
    const TSKNVariant& Pattern = EvaluateChild(1);
    if (Pattern.IsNull() || !TakeWidePattern(Pattern)) return false;
    PatternType = Pattern.DataType();
    if (Source) {
        FCasedPatternSource.assign(SourceBytes);
        FCasedPatternSourceType = SourceType;
        FCasedPatternGeneration = Generation;
        FCasedPatternKept = true;
    }
    return true;
}

// A null operand passes no bytes. Otherwise the unit limit is DataSize / 2.
bool TSKNExprNodeBoolean::TryWideLike(const TSKNVariant& Operand, int& Answer) {
    if (Operand.IsNull()) return TryWideLikeOf(bftUnknown, nullptr, 0, Answer);
    const size_t Most = Operand.DataSize() > 0 ? static_cast<size_t>(Operand.DataSize()) / 2 : 0;
    return TryWideLikeOf(Operand.DataType(), static_cast<const uint8_t*>(Operand.pData()), Most,
                         Answer);
}

// Answers LIKE over raw wide units. Bytes is nullptr for a null operand, which is then matched as
// an empty text. False means the common type is not wide or the pattern is unusable, so the
// general path decides.
bool TSKNExprNodeBoolean::TryWideLikeOf(TSKNBaseFieldType OperandType, const uint8_t* Bytes,
                                        size_t MostUnits, int& Answer) {
    TSKNBaseFieldType PatternType = bftUnknown;
    if (!WidePatternOfRow(PatternType)) return false;
    // The general path matches wide texts where the operand's type (a null operand's is the
    // pattern's) and the pattern's make a wide one.
    const TSKNBaseFieldType Common =
        GetResultBaseFieldType(Bytes == nullptr ? PatternType : OperandType, PatternType, false);
    if (!IsWideStringBaseFieldType(Common)) return false;
    using TChange = TSKNWideLikePairs::TCaseChange;
    // The pair table applies the operand's UPPER or LOWER to each text unit, so the case function
    // is never evaluated on the text.
    const TChange Change = !FOperandChangesCase            ? TChange::Kept
                           : Child(0)->Operator == doUPPER ? TChange::Upper
                                                           : TChange::Lower;
    FWidePairs.Prepare(FCaseInsensitive, Change);
    ++WideLikeShortcutRuns;
    const bool HasEscape = !EscapeStr.empty();
    FMiddleSearched = false;
    // Scanning the stored units without copying needs a middle shape, no escape and a non-null
    // operand. FMiddleSearched then lets NoteKeptMiddle keep this pattern.
    if (FWideMiddleStart != 0 && !HasEscape && Bytes != nullptr &&
        WideLikeMiddleScansText.load(std::memory_order_relaxed)) {
        ++WideLikeMiddleScansTextRuns;
        Answer = TextHoldsWideMiddle(Bytes, MostUnits) ? 1 : 0;
        FMiddleSearched = true;
        return true;
    }
    // Otherwise the units are copied into FWideText, whose room is reused across rows.
    ReadWideUnits(Bytes, MostUnits, FWideText);
    if (FWideMiddleStart != 0 && !HasEscape) {
        // "%" Middle "%": Middle at some position of the text, as the matcher finds it.
        const char16_t* Middle = FWidePattern.data() + FWideMiddleStart;
        const size_t Length = FWideMiddleLength, TextLength = FWideText.size();
        bool Found = false;
        for (size_t Start = 0; !Found && Start + Length <= TextLength; ++Start) {
            size_t k = 0;
            while (k < Length && FWidePairs.Same(Middle[k], FWideText[Start + k])) ++k;
            Found = k == Length;
        }
        Answer = Found ? 1 : 0;
        return true;
    }
    // Any other pattern goes to the general wide matcher, which compares units through the pair
    // table so the case change and case rule apply.
    Answer = MatchLikeBy<char16_t>(FWideText, FWidePattern, HasEscape, FWideEscape,
                                   [this](char16_t PatternUnit, char16_t TextUnit) {
                                       return FWidePairs.Same(PatternUnit, TextUnit);
                                   })
                 ? 1
                 : 0;
    return true;
}

// Looks for the middle among at most MostUnits stored units, ending at a zero unit. Two bitmaps
// say which units can start the middle. They are rebuilt only when the middle's first unit changes
// or the pair table was reset.
bool TSKNExprNodeBoolean::TextHoldsWideMiddle(const uint8_t* Bytes, size_t MostUnits) {
    const char16_t* Middle = FWidePattern.data() + FWideMiddleStart;
    const size_t Length = FWideMiddleLength;
    // Most units of a guest's name, phone or address are ASCII: whether one starts the middle
    // is a bit of a table asked once, not a look-up among the answers kept by pages.
    // So is a unit of the page (the 256 units of one high byte) of the middle's first unit,
    // where a Greek middle's Greek matches lie.
    if (!FFirstUnitKept || FFirstUnit != Middle[0] || FFirstUnitResets != FWidePairs.Resets()) {
        FFirstUnitAscii = {};
        // Unit 0 is left out because it ends the text.
        for (char16_t Unit = 1; Unit < 128; ++Unit)
            if (FWidePairs.Same(Middle[0], Unit))
                FFirstUnitAscii[Unit >> 6] |= uint64_t{1} << (Unit & 63);
        FFirstUnitPage = {};
        // The page is the 256 units sharing the first unit's high byte.
        FFirstUnitHigh = static_cast<char16_t>(Middle[0] & 0xFF00u);
        for (unsigned Low = 1; Low < 256; ++Low)
            if (FWidePairs.Same(Middle[0], static_cast<char16_t>(FFirstUnitHigh | Low)))
                FFirstUnitPage[Low >> 6] |= uint64_t{1} << (Low & 63);
        FFirstUnit = Middle[0];
        FFirstUnitResets = FWidePairs.Resets();
        FFirstUnitKept = true;
    }
    // No ASCII unit starts a Greek middle: runs of them are passed over four at a time, up to
    // a unit past ASCII or the zero that ends the text.
    const bool SkipsAscii = std::endian::native == std::endian::little && FFirstUnitAscii[0] == 0 &&
                            FFirstUnitAscii[1] == 0;
    for (size_t Start = 0; Start < MostUnits; ++Start) {
        if (SkipsAscii) {
            constexpr uint64_t Ones = 0x0001000100010001u;
            constexpr uint64_t Highs = 0x8000800080008000u;
            constexpr uint64_t PastAscii = 0xFF80FF80FF80FF80u;
            while (Start + 4 <= MostUnits) {
                uint64_t Four = 0;
                std::memcpy(&Four, Bytes + 2 * Start, sizeof(Four));
                // Stops the skip when any of the four units is 128 or more (a PastAscii bit is
                // set) or is zero. With every unit below 128, (Four - Ones) & ~Four & Highs sets a
                // lane's high bit exactly when that lane is zero.
                if ((Four & PastAscii) != 0 || ((Four - Ones) & ~Four & Highs) != 0) break;
                Start += 4;
            }
            // The skip reached the end over ASCII units alone, none of which can start the middle.
            if (Start >= MostUnits) return false;
        }
        const char16_t Unit = DecodeFixed16(Bytes + 2 * Start);
        if (Unit == 0) return false;
        const unsigned Low = Unit & 0xFFu;
        // A unit on the first unit's page or in ASCII is answered by its bitmap. Any other unit
        // asks the pair table.
        const bool Starts = (Unit & 0xFF00u) == FFirstUnitHigh
                                ? ((FFirstUnitPage[Low >> 6] >> (Low & 63)) & 1u) != 0
                            : Unit < 128 ? ((FFirstUnitAscii[Unit >> 6] >> (Unit & 63)) & 1u) != 0
                                         : FWidePairs.Same(Middle[0], Unit);
        if (!Starts) continue;
        size_t k = 1;
        for (; k < Length; ++k) {
            // The text ends before the middle does: no later start holds it either.
            if (Start + k >= MostUnits) return false;
            const char16_t Next = DecodeFixed16(Bytes + 2 * (Start + k));
            if (Next == 0) return false;
            if (!FWidePairs.Same(Middle[k], Next)) break;
        }
        // Every unit of the middle matched from this start.
        if (k == Length) return true;
    }
    return false;
}

// Resets only when the settings, case rule or case change differ from the last call. FResets
// counts resets, so a holder of derived tables (first-unit bitmaps, a kept middle) can tell that
// they no longer hold.
void TSKNWideLikePairs::Prepare(bool CaseInsensitive, TCaseChange Change) {
    const uint64_t Generation = TextSettingsGeneration();
    if (Generation == FGeneration && CaseInsensitive == FCaseInsensitive && Change == FChange)
        return;
    ++FResets;
    FGeneration = Generation;
    FCaseInsensitive = CaseInsensitive;
    FChange = Change;
    FRowOfLowByte.fill(0);
    FRows.clear();
    FPages.clear();
}

// One row per distinct pattern unit, at most 64. The slot for the unit's low byte holds a row + 1
// hint. When another unit owns that slot, a linear search finds the row and points the slot at it.
// nullptr past 64 rows means the answer is asked without caching.
TSKNWideLikePairs::TRow* TSKNWideLikePairs::RowOf(char16_t Pattern) {
    uint8_t& Slot = FRowOfLowByte[Pattern & 0xFFu];
    if (Slot != 0 && FRows[Slot - 1u].Pattern == Pattern) return &FRows[Slot - 1u];
    for (size_t Row = 0; Row < FRows.size(); ++Row)
        if (FRows[Row].Pattern == Pattern) {
            Slot = static_cast<uint8_t>(Row + 1);
            return &FRows[Row];
        }
    if (FRows.size() >= 64) return nullptr;
    FRows.emplace_back();
    FRows.back().Pattern = Pattern;
    Slot = static_cast<uint8_t>(FRows.size());
    return &FRows.back();
}

// The text unit's case is changed first, as UPPER or LOWER of the operand would change it, and
// then it is compared with the pattern unit.
bool TSKNWideLikePairs::Ask(char16_t Pattern, char16_t Text) {
    const char16_t Changed = FChange == TCaseChange::Upper   ? WideUpperChar(Text)
                             : FChange == TCaseChange::Lower ? WideLowerChar(Text)
                                                             : Text;
    const bool Answer = LikeSameWideCharacter(Pattern, Changed, FCaseInsensitive);
    TRow* Row = RowOf(Pattern);
    if (Row == nullptr) return Answer;
    // The row holds page numbers (1-based, 0 meaning none) indexed by the text unit's high byte.
    // Pages are shared storage for all rows.
    uint16_t& Page = Row->PageOf[Text >> 8];
    if (Page == 0) {
        // 65,535 pages at most fit the index; past them the answers are asked anew.
        if (FPages.size() >= UINT16_MAX) return Answer;
        FPages.emplace_back();
        Page = static_cast<uint16_t>(FPages.size());
    }
    TPage& Answers = FPages[Page - 1u];
    // Within a page, the low byte picks one of four words and a bit. For example, unit 0x03A9 is
    // page slot 0x03, word 2, bit 41.
    const unsigned Word = (Text & 0xFFu) >> 6;
    const uint64_t Bit = uint64_t{1} << (Text & 63);
    Answers.Known[Word] |= Bit;
    if (Answer) Answers.Same[Word] |= Bit;
    return Answer;
}

// Shortcuts first. The general path then converts both sides to their common text type and runs
// the matching matcher.
int TSKNExprNodeBoolean::EvaluateLike() {
    int Answer = -1;
    const TSKNVariant* OperandRead = nullptr;
    if (TryLikeShortcuts(Answer, OperandRead)) return Answer;
    // The operands are only read, where they lie: neither child's evaluation touches the
    // other's value (the operand the shortcuts read is not read again).
    const TSKNVariant& Operand = OperandRead ? *OperandRead : EvaluateChild(0);
    const TSKNVariant& Pattern = EvaluateChild(1);
    // A null pattern gives null, but a null operand does not; it matches as an empty text.
    if (Pattern.IsNull()) return -1;
    // A null operand takes part as an empty text of the pattern's type.
    const TSKNBaseFieldType OperandType =
        Operand.IsNull() ? Pattern.DataType() : Operand.DataType();
    TSKNBaseFieldType Common = GetResultBaseFieldType(OperandType, Pattern.DataType(), false);
    // Both sides must make a text type, or LIKE throws.
    if (!IsStringBaseFieldType(Common))
        throw ESKNException(ecLikeArgumentNotString, "Not string argument in function '%s'",
                            {"LIKE"});
    TempVal.Clear(bftVarchar);
    if (!EscapeStr.empty()) TempVal.SetAsAnsiString(EscapeStr);
    const bool HasEscape = !EscapeStr.empty();
    bool Match = false;
    // Wide matching works on full wide copies of both texts.
    if (IsWideStringBaseFieldType(Common)) {
        Match = MatchLikeWide(Operand.AsWideString(), Pattern.AsWideString(), HasEscape,
                              FCaseInsensitive, FWideEscape);
    } else {
        std::string OperandCopy, PatternCopy;
        const std::string_view Text = AnsiTextOf(Operand, OperandCopy);
        const std::string_view PatternText = AnsiTextOf(Pattern, PatternCopy);
        // The contains shortcut is tried only without an escape and while text shortcuts are on.
        if (HasEscape || !TextShortcutsTaken() || !TryContainsLike(Text, PatternText, Match))
            Match = MatchLikeAnsi(Text, PatternText, HasEscape, FCaseInsensitive,
                                  HasEscape ? EscapeStr[0] : '\0');
    }
    return Match ? 1 : 0;
}

// The label shows the operator, the escape text, and NOCASE for LIKE and NOT LIKE.
std::string TSKNExprNodeBoolean::NodeText() const {
    std::string Text = "Boolean " + std::string(OperatorNames[Operator]);
    if (!EscapeStr.empty()) Text += " ESCAPE " + EscapeStr;
    if ((Operator == doLIKE || Operator == doNOTLIKE) && FCaseInsensitive) Text += " NOCASE";
    return Text;
}

// ---- Arithmetic ---------------------------------------------------------------------------

std::unique_ptr<TSKNExprNode> TSKNExprNodeArithmetic::Clone() const {
    // The flags go through the constructor, and CloneBaseInto copies the children.
    auto Copy = std::make_unique<TSKNExprNodeArithmetic>(Operator, FCaseInsensitive, FPartialKey);
    CloneBaseInto(*Copy);
    return Copy;
}

TSKNVariant& TSKNExprNodeArithmetic::GetDataValue() {
    switch (Operator) {
        case doADD:
            // The sum starts from a copy of child 0, so the children's own values are never
            // changed.
            Value.Assign(EvaluateChild(0), true);
            // A null right operand leaves the sum as it is; a null left one stays null
            // (a null text takes the next operand).
            for (int32_t i = 1; i < ChildCount(); ++i) {
                TSKNVariant& Operand = EvaluateChild(i);
                if (!Operand.IsNull()) Value.Add(Operand);
            }
            return Value;
        case doSUB:
            // Only the first child is read, and its value is negated.
            Value.Assign(EvaluateChild(0), true);
            Value.InvertValue();
            return Value;
        case doMUL:
            Value.Assign(EvaluateChild(0), true);
            // Every further child multiplies in, null or not; Mul decides what a null does.
            for (int32_t i = 1; i < ChildCount(); ++i) Value.Mul(EvaluateChild(i));
            return Value;
        case doDIV:
            Value.Assign(EvaluateChild(0), true);
            // Child 0 is divided by child 1; further children are not read.
            Value.Division(EvaluateChild(1));
            return Value;
        default:
            // The math functions are the contiguous range doABS through doSQRT, computed by
            // CalculateMathFunction into this node's value.
            if (Operator >= doABS && Operator <= doSQRT) {
                CalculateMathFunction(*this);
                return Value;
            }
            throw ESKNException(ecArithmeticOperatorUnknown, "Unknown operator: '%s'",
                                {DataOperatorText(Operator)});
    }
}

TSKNAdvancedFieldType TSKNExprNodeArithmetic::GetDataType() {
    // The math functions take their type from MathFunctionDataType; the other operators fold their
    // children's types.
    if (Operator >= doABS && Operator <= doSQRT) return MathFunctionDataType(*this);
    return TSKNExprNode::GetDataType();
}

// ---- CAST ---------------------------------------------------------------------------------

TSKNExprNodeCast::TSKNExprNodeCast(std::unique_ptr<TSKNExprNode> Node,
                                   TSKNAdvancedFieldType CastType,
                                   std::unique_ptr<TSKNExprNode> CastSizeNode)
    : TSKNExprNode(doCAST, std::move(Node), true, false), FCastType(CastType) {
    // The optional size expression becomes child 1, and LCastSizeNode points at it.
    if (CastSizeNode) LCastSizeNode = AddChild(std::move(CastSizeNode));
}

std::unique_ptr<TSKNExprNode> TSKNExprNodeCast::Clone() const {
    // Rebuilt through the constructor, so the size node is again child 1.
    return std::make_unique<TSKNExprNodeCast>(Child(0)->Clone(), FCastType,
                                              LCastSizeNode ? LCastSizeNode->Clone() : nullptr);
}

// Text targets are cut to the size node's value, 4096 without one, and a negative size counts as
// 0. For example, CAST('abcdef' AS VARCHAR(3)) gives 'abc'. Cutting keeps the type, so a size of 0
// gives an empty text, not a null.
TSKNVariant& TSKNExprNodeCast::GetDataValue() {
    Value.Assign(EvaluateChild(0), true);
    Value.Cast(AdvancedToBaseFieldType(FCastType));
    if (!IsStringTargetType(FCastType) || Value.IsNull()) return Value;
    int64_t Size = 4096;
    if (LCastSizeNode) Size = std::max<int64_t>(0, LCastSizeNode->GetDataValue().AsInt64());
    if (Value.StrLen() <= Size) return Value;
    if (Value.IsWideStringDataType())
        SetWideTextKeepingType(Value, Value.AsWideString().substr(0, static_cast<size_t>(Size)));
    else
        SetTextKeepingType(Value, Value.AsAnsiString().substr(0, static_cast<size_t>(Size)));
    return Value;
}

int32_t TSKNExprNodeCast::GetDataSize() {
    // A size expression decides the width on its own.
    if (LCastSizeNode) return LCastSizeNode->GetDataValue().AsInteger();
    if (!IsStringTargetType(FCastType)) return 0;
    TSKNAdvancedFieldType OperandType = Child(0)->GetDataType();
    // The widest text of each whole-number type: Shortint 4 for -128, Smallint 6 for -32768,
    // Integer 11 for -2147483648, Largeint 20 for -9223372036854775808, Byte 3 for 255, Word 5 for
    // 65535, Cardinal 10 for 4294967295. Text and binary operands report their own width.
    switch (OperandType) {
        case aftChar:
        case aftString:
        case aftWideChar:
        case aftWideString:
        case aftBytes:
        case aftVarBytes:
        case aftBlob:
        case aftGraphic:
            return Child(0)->GetDataSize();
        case aftShortint:
        case aftAutoIncShortint:
            return 4;
        case aftSmallint:
        case aftAutoIncSmallint:
            return 6;
        case aftInteger:
        case aftAutoInc:
        case aftAutoIncInteger:
            return 11;
        case aftLargeint:
        case aftAutoIncLargeint:
            return 20;
        case aftByte:
        case aftAutoIncByte:
            return 3;
        case aftWord:
        case aftAutoIncWord:
            return 5;
        case aftCardinal:
        case aftAutoIncCardinal:
            return 10;
        case aftSingle:
        case aftDouble:
        case aftExtended:
        case aftDate:
        case aftTime:
        case aftDateTime:
        case aftTimeStamp:
            return 26;
        case aftBoolean:
            return 5;
        case aftCurrency:
            return 21;
        case aftMemo:
        case aftFormattedMemo:
        case aftWideMemo:
            return 4096;
        case aftGuid:
            return 38;
        default:
            // Any type without a width here throws rather than guessing one.
            throw ESKNException(ecCastTypeUnsupported, "Unsupported data type '%s'",
                                {AdvancedFieldTypeName(OperandType)});
    }
}

std::string TSKNExprNodeCast::NodeText() const {
    return "Cast " + AdvancedFieldTypeName(FCastType);
}

// ---- CASE and COALESCE --------------------------------------------------------------------

TSKNExprNodeCase::TSKNExprNodeCase() : TSKNExprNode(true, false) {}

// The input expression becomes child 0, and FInputExpression points at it.
std::unique_ptr<TSKNExprNodeCase> TSKNExprNodeCase::CreateSimpleCase(
    std::unique_ptr<TSKNExprNode> InputExpression) {
    std::unique_ptr<TSKNExprNodeCase> Node(new TSKNExprNodeCase());
    // The role pointers name nodes owned by Children. They stay valid because the vector holds
    // unique_ptrs.
    Node->FInputExpression = Node->AddChild(std::move(InputExpression));
    return Node;
}

std::unique_ptr<TSKNExprNodeCase> TSKNExprNodeCase::CreateSearchedCase() {
    return std::unique_ptr<TSKNExprNodeCase>(new TSKNExprNodeCase());
}

std::unique_ptr<TSKNExprNodeCase> TSKNExprNodeCase::CreateCoalesce(
    std::vector<std::unique_ptr<TSKNExprNode>> Nodes) {
    std::unique_ptr<TSKNExprNodeCase> Node(new TSKNExprNodeCase());
    Node->FIsCoalesceExpression = true;
    // The arguments become children in order, and the same pointers are listed as the coalesce
    // candidates.
    for (auto& N : Nodes) Node->FCoalesceNodes.push_back(Node->AddChild(std::move(N)));
    return Node;
}

// WHEN number i pairs with RESULT number i by the order they are added, whatever the order of the
// children.
void TSKNExprNodeCase::AddWhenExpression(std::unique_ptr<TSKNExprNode> Node) {
    FWhenExpressions.push_back(AddChild(std::move(Node)));
}

void TSKNExprNodeCase::AddResultExpression(std::unique_ptr<TSKNExprNode> Node) {
    FResultExpressions.push_back(AddChild(std::move(Node)));
}

void TSKNExprNodeCase::SetElseResultExpression(std::unique_ptr<TSKNExprNode> Node) {
    FElseResultExpression = AddChild(std::move(Node));
}

// CloneBaseInto clones the children in order, so each role pointer is mapped through its child
// index into the copy's child at that index.
std::unique_ptr<TSKNExprNode> TSKNExprNodeCase::Clone() const {
    std::unique_ptr<TSKNExprNodeCase> Copy(new TSKNExprNodeCase());
    CloneBaseInto(*Copy);
    Copy->FIsCoalesceExpression = FIsCoalesceExpression;
    auto Mapped = [&](const TSKNExprNode* Node) -> TSKNExprNode* {
        int32_t Index = IndexOfChild(Node);
        return Index < 0 ? nullptr : Copy->Child(Index);
    };
    for (auto* N : FWhenExpressions) Copy->FWhenExpressions.push_back(Mapped(N));
    for (auto* N : FResultExpressions) Copy->FResultExpressions.push_back(Mapped(N));
    for (auto* N : FCoalesceNodes) Copy->FCoalesceNodes.push_back(Mapped(N));
    Copy->FElseResultExpression = FElseResultExpression ? Mapped(FElseResultExpression) : nullptr;
    Copy->FInputExpression = FInputExpression ? Mapped(FInputExpression) : nullptr;
    return Copy;
}

// Every operand is evaluated at most once: evaluating one again for each use would make the
// time double with each level of CASE or COALESCE nested in an operand.
TSKNVariant& TSKNExprNodeCase::GetDataValue() {
    // The chosen result is copied into this node's value, so the branch node's value may change
    // later without touching it.
    auto Take = [this](TSKNExprNode* Node) -> TSKNVariant& {
        Value.Assign(Node->GetDataValue(), true);
        return Value;
    };
    if (FIsCoalesceExpression) {
        // COALESCE returns the first non-null candidate, or a null of unknown type when all are
        // null.
        for (auto* Node : FCoalesceNodes) {
            TSKNVariant& Candidate = Node->GetDataValue();
            if (Candidate.IsNull()) continue;
            Value.Assign(Candidate, true);
            return Value;
        }
        Value.Clear(bftUnknown);
        return Value;
    }
    // The input's value stays in its own node while the WHEN operands, other nodes, are
    // evaluated.
    TSKNVariant* Input = FInputExpression ? &FInputExpression->GetDataValue() : nullptr;
    // Pairs are taken up to the shorter of the two lists.
    for (size_t i = 0; i < FWhenExpressions.size() && i < FResultExpressions.size(); ++i) {
        bool Selected = false;
        TSKNVariant& When = FWhenExpressions[i]->GetDataValue();
        if (Input) {
            Selected = Input->Compare(When, false, true, false) == cmprEqual;
        } else {
            Selected = !When.IsNull() && When.AsBoolean();
        }
        if (Selected) return Take(FResultExpressions[i]);
    }
    // No match and no ELSE gives a null of unknown type.
    if (FElseResultExpression) return Take(FElseResultExpression);
    Value.Clear(bftUnknown);
    return Value;
}

// Folds the result types, with ELSE joining only when there are results. No branches gives
// unknown, and the fold stops once it is unknown.
TSKNAdvancedFieldType TSKNExprNodeCase::GetDataType() {
    std::vector<TSKNExprNode*> Branches =
        FIsCoalesceExpression ? FCoalesceNodes : FResultExpressions;
    if (!FIsCoalesceExpression && FElseResultExpression && !Branches.empty())
        Branches.push_back(FElseResultExpression);
    if (Branches.empty()) return aftUnknown;
    TSKNAdvancedFieldType Type = Branches[0]->GetDataType();
    for (size_t i = 1; i < Branches.size() && Type != aftUnknown; ++i)
        Type = GetResultAdvancedFieldType(Type, Branches[i]->GetDataType(), false);
    return Type;
}

// As a side effect, every branch whose type differs from the common type, and which is not already
// a CAST, is wrapped in a CAST to that type. The width is the largest of the branches.
int32_t TSKNExprNodeCase::GetDataSize() {
    TSKNAdvancedFieldType Type = GetDataType();
    std::vector<TSKNExprNode**> Slots;
    if (FIsCoalesceExpression) {
        for (auto& N : FCoalesceNodes) Slots.push_back(&N);
    } else {
        for (auto& N : FResultExpressions) Slots.push_back(&N);
        if (FElseResultExpression) Slots.push_back(&FElseResultExpression);
    }
    int32_t Size = 0;
    for (TSKNExprNode** Slot : Slots) {
        TSKNExprNode* Branch = *Slot;
        if (Type != aftUnknown && Branch->GetDataType() != Type &&
            !dynamic_cast<TSKNExprNodeCast*>(Branch)) {
            int32_t Index = IndexOfChild(Branch);
            assert(Index >= 0);
            // The CAST takes the branch over; the child slot then holds the CAST.
            std::unique_ptr<TSKNExprNode> Old = std::move(Children[static_cast<size_t>(Index)]);
            auto Cast = std::make_unique<TSKNExprNodeCast>(std::move(Old), Type, nullptr);
            *Slot = Cast.get();
            Children[static_cast<size_t>(Index)] = std::move(Cast);
        }
        Size = std::max(Size, (*Slot)->GetDataSize());
    }
    return Size;
}

// COALESCE, a simple CASE with an input, or a searched CASE without one.
std::string TSKNExprNodeCase::NodeText() const {
    if (FIsCoalesceExpression) return "Coalesce";
    return FInputExpression ? "Case simple" : "Case searched";
}
