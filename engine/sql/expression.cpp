// The expression object, its entry points and the query engine's services to the storage
// engine.

#include "engine/sql/expression.h"

#include <utility>

#include "engine/sql/expression_field.h"
#include "engine/sql/expression_functions.h"
#include "engine/sql/expression_parser.h"
#include "engine/sql/lexer.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "platform/os/text.h"

namespace {

// Shared by the Boolean and value entry points when the parser already stands at the end of the
// command; line and column are those of the parser's current token.
constexpr const char* UnexpectedEndMessage =
    "Unexpected end of SQL command found at line %d, column %d";

// True only for a Boolean node whose operator is AND. Another node kind that carries doAND is not
// treated as one, and a null pointer gives false.
bool IsAndNode(const TSKNExprNode* Node) {
    return Node && Node->Operator == doAND && dynamic_cast<const TSKNExprNodeBoolean*>(Node);
}

// Keeps the last parse's work when the parser goes out of scope.
class TParseSteps {
public:
    // Copies the parser's step count into Target when it goes out of scope. FLastParseSteps is
    // therefore updated on a parse that throws as well as on one that succeeds.
    TParseSteps(int64_t& Target, const TSKNExpressionParser& Parser)
        : FTarget(Target), FParser(Parser) {}
    ~TParseSteps() { FTarget = FParser.Steps(); }
    TParseSteps(const TParseSteps&) = delete;
    TParseSteps& operator=(const TParseSteps&) = delete;

private:
    // Both are references. Callers declare this object after the parser, so it is destroyed first
    // and still reads a live parser.
    int64_t& FTarget;
    const TSKNExpressionParser& FParser;
};

}  // namespace

TSKNExpression::TSKNExpression() = default;

TSKNExpression::TSKNExpression(std::unique_ptr<TSKNExprNode> RootNode)
    : FRootExprNode(std::move(RootNode)) {}

// Nodes are freed before the lexer, which goes last.
TSKNExpression::~TSKNExpression() {
    // The tree goes first: its subqueries may still refer to the lexer.
    FRootExprNode.reset();
    // The extracted nodes were taken out of this same tree, so they too go before the lexer.
    FExtractedNodes.clear();
    FOwnLexer.reset();
}

// ---- Entry points -------------------------------------------------------------------------

void TSKNExpression::ParseForFilter(TSKNCursor* Cursor, const std::string& Filter,
                                    bool CaseInsensitive, bool PartialKey) {
    // ParseForBooleanExpression adjusts the constant types only when LCursor is set, so the cursor
    // must be stored before the parse.
    LCursor = Cursor;
    FCaseInsensitive = CaseInsensitive;
    FPartialKey = PartialKey;
    // The new lexer is built locally. On a blank text the old tree and lexer are left untouched,
    // because FreeTree and the move come only after GetNextCommand succeeds.
    auto Lexer = std::make_unique<TSKNLexer>(Filter, nullptr, false);
    if (!Lexer->GetNextCommand()) throw ESKNException(ecFilterBlank, "Blank SQL command");
    // The old tree is freed before FOwnLexer is replaced, the same order the destructor keeps,
    // since the tree may still refer to the old lexer.
    FreeTree();
    FOwnLexer = std::move(Lexer);
    ParseForBooleanExpression(nullptr, FOwnLexer.get());
    // A filter is one whole condition: tokens after it are an error, not a shorter filter.
    TToken Rest;
    // A token left in the first command is reported by its text. For example, "A = 1 B" fails at
    // B.
    if (FOwnLexer->GetCurrentToken(Rest)) {
        // The tree is freed before throwing, so a rejected filter leaves an empty expression
        // rather than a partial condition.
        FreeTree();
        throw ESKNException(
            ecFilterTrailingTokens,
            "Unexpected token '%s' after the filter condition at line %d, column %d",
            {Rest.Text, Rest.LineNum, Rest.ColumnNum});
    }
    // A second command in the text also counts as trailing text; the error names that command's
    // first token.
    if (FOwnLexer->NumCommands() > 1) {
        FreeTree();
        const TToken& Next = FOwnLexer->Commands[1].Tokens.front();
        throw ESKNException(
            ecFilterTrailingTokens,
            "Unexpected token '%s' after the filter condition at line %d, column %d",
            {Next.Text, Next.LineNum, Next.ColumnNum});
    }
}

void TSKNExpression::ParseForLocate(TSKNCursor* Cursor, const std::string& FieldNames,
                                    const Variant& KeyValues, bool CaseInsensitive,
                                    bool PartialKey) {
    FreeTree();
    LCursor = Cursor;
    // Locate compares two-valued, so a null comparison is false.
    F3ValueLogic = false;
    FCaseInsensitive = CaseInsensitive;
    FPartialKey = PartialKey;
    // Names come back trimmed and upper-cased, e.g. "id; name" gives ID and NAME.
    const std::vector<std::string> Names = SplitNameList(FieldNames);
    // A non-array KeyValues is one key. "A;B" with a scalar key therefore gives 2 names against 1
    // key and throws.
    const bool IsArray = KeyValues.IsArray();
    const int32_t KeyCount = IsArray ? KeyValues.ArrayCount() : 1;
    if (static_cast<int32_t>(Names.size()) != KeyCount)
        throw ESKNException(ecLocateKeyCountMismatch,
                            "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                            {static_cast<int32_t>(Names.size()), KeyCount});
    std::vector<std::unique_ptr<TSKNExprNode>> Comparisons;
    for (int32_t i = 0; i < KeyCount; ++i) {
        // Items are read from ArrayLowBound onward, so arrays that do not start at 0 line up with
        // the names.
        const Variant& Key = IsArray ? KeyValues.Item(KeyValues.ArrayLowBound() + i) : KeyValues;
        auto Field = std::make_unique<TSKNExprNodeField>(Cursor, Names[static_cast<size_t>(i)],
                                                         std::string());
        auto Const = std::make_unique<TSKNExprNodeConst>();
        const TSKNBaseFieldType FieldType = Field->FBaseFieldType;
        const bool DateField =
            FieldType == bftDate || FieldType == bftTime || FieldType == bftDateTime;
        // A number given for a date, time or datetime field is turned into a date value first, so
        // it is compared as a date and not as a number.
        if (DateField && (Key.VarType() == varInteger || Key.VarType() == varDouble))
            Const->Value.SetAsVariant(Variant::FromDate(Key.AsDouble()));
        else
            Const->Value.SetAsVariant(Key);
        Comparisons.push_back(std::make_unique<TSKNExprNodeComparison>(
            doEQ, std::move(Field), std::move(Const), false, CaseInsensitive, PartialKey));
    }
    // A single key makes its comparison the root directly, with no AND node around it.
    if (Comparisons.size() == 1) {
        FRootExprNode = std::move(Comparisons.front());
    } else {
        auto And = std::make_unique<TSKNExprNodeBoolean>(doAND, true, false);
        for (auto& C : Comparisons) And->AddChild(std::move(C));
        FRootExprNode = std::move(And);
    }
    // Unlike the other entry points, this one adjusts the constant types whether or not a cursor
    // was given.
    AdjustConstantTypes();
}

void TSKNExpression::ParseForIsAnyRecordMatchCondition(TSKNCursor* Cursor,
                                                       const std::string& FieldName,
                                                       TSKNDataOperator Operator,
                                                       const TSKNVariant& Value) {
    FreeTree();
    LCursor = Cursor;
    F3ValueLogic = false;
    auto Field = std::make_unique<TSKNExprNodeField>(Cursor, FieldName, std::string());
    auto Const = std::make_unique<TSKNExprNodeConst>();
    // The second argument of Assign is true; the header calls the result a copy of Value.
    Const->Value.Assign(Value, true);
    FRootExprNode = std::make_unique<TSKNExprNodeComparison>(Operator, std::move(Field),
                                                             std::move(Const), false, false, false);
    // Without a cursor FConstantTypesAdjusted stays false (FreeTree cleared it), so the first
    // AssignCursorBuffer adjusts the types instead.
    if (Cursor) AdjustConstantTypes();
}

void TSKNExpression::ParseForBooleanExpression(TDataSet* Dataset, TSKNLexer* Lexer) {
    FreeTree();
    // LCursor is not set here. It is whatever ParseForFilter or SetCursor stored before.
    LDataset = Dataset;
    LLex = Lexer;
    TSKNExpressionParser Parser(*this, *Lexer);
    // Steps is declared after Parser, so Steps is destroyed first.
    TParseSteps Steps(FLastParseSteps, Parser);
    // AtEnd is checked before parsing, so the error points at the end of the command rather than
    // at a missing condition.
    if (Parser.AtEnd())
        throw ESKNException(ecConditionMissingAtEnd, UnexpectedEndMessage,
                            {Parser.TokenLine(), Parser.TokenColumn()});
    // A null result means no condition starts at the token; the error reports that token.
    std::unique_ptr<TSKNExprNode> Root = Parser.ParseSearchCondition();
    if (!Root)
        throw ESKNException(ecBooleanExpressionExpected,
                            "Boolean expression expected, but '%s' found at line %d, column %d",
                            {Parser.Token().Text, Parser.TokenLine(), Parser.TokenColumn()});
    FRootExprNode = std::move(Root);
    // The top AND becomes one flat node, which the index-scan code walks through AND nodes.
    MoveAndNodesToRoot();
    if (LCursor) AdjustConstantTypes();
}

// FreeTree is not called here. The root is replaced by assignment below, and the adjusted-types
// flag and kept offers are reset by hand.
void TSKNExpression::ParseForValueExpression(TDataSet* Dataset, TSKNLexer* Lexer) {
    LLex = Lexer;
    LDataset = Dataset;
    // The dataset's database and session names are fetched only when the service hook is
    // installed.
    if (Dataset && ExpressionParserServices.GetDatasetNames)
        ExpressionParserServices.GetDatasetNames(*Dataset, FDatabaseName, FSessionName);
    TSKNExpressionParser Parser(*this, *Lexer);
    TParseSteps Steps(FLastParseSteps, Parser);
    if (Parser.AtEnd())
        throw ESKNException(ecValueMissingAtEnd, UnexpectedEndMessage,
                            {Parser.TokenLine(), Parser.TokenColumn()});
    FConstantTypesAdjusted = false;
    ForgetKeptIndexOffers();
    // A lone value is tried first; the general value expression is the fallback. If both fail the
    // root stays null, and the caller decides what that means.
    FRootExprNode = Parser.ParseLoneValue();
    if (!FRootExprNode) FRootExprNode = Parser.ParseValueExpression();
}

bool TSKNExpression::ParseForDefaultValueExpression(const std::string& DefaultValue) {
    try {
        auto Lexer = std::make_unique<TSKNLexer>(DefaultValue, nullptr, true);
        // A text without a command gives false and leaves any earlier tree in place.
        if (!Lexer->GetNextCommand()) return false;
        FreeTree();
        FOwnLexer = std::move(Lexer);
        ParseForValueExpression(nullptr, FOwnLexer.get());
        TToken Rest;
        // Success requires a root, exactly one command and no token left over. For example, "1 + 2
        // x" fails on the x.
        const bool WholeText =
            FRootExprNode && FOwnLexer->NumCommands() == 1 && !FOwnLexer->GetCurrentToken(Rest);
        // Lexer() reports no lexer after a default-value parse, although FOwnLexer is still kept
        // for the tree.
        LLex = nullptr;
        if (!WholeText) FreeTree();
        return WholeText;
    } catch (...) {
        // Whatever the text holds, a default that does not parse is simply no expression.
        LLex = nullptr;
        // The partial tree is freed, so a failed default leaves an empty expression.
        FreeTree();
        return false;
    }
}

// ---- Evaluation ---------------------------------------------------------------------------

TSKNVariant* TSKNExpression::GetValue(bool TrueFalseNullLogic) {
    if (!FRootExprNode) return nullptr;
    TSKNVariant& Value = FRootExprNode->GetDataValue();
    // In two-valued use a null result is overwritten in place in the root's own variant with
    // false. The next evaluation writes that variant again anyway.
    if (Value.IsNull() && !TrueFalseNullLogic) {
        Value.Clear(bftLogical);
        Value.SetAsBoolean(false);
    }
    return &Value;
}

bool TSKNExpression::GetResult() {
    // With a root present, GetValue(false) never returns nullptr, so the dereference below relies
    // on this check.
    if (!FRootExprNode) throw ESKNException(ecResultWithoutExpression, "Value is Null");
    return GetValue(false)->AsBoolean();
}

// These forwarders give aftUnknown or 0 without a root; the subquery ones do nothing or give
// nullptr.
TSKNAdvancedFieldType TSKNExpression::GetDataType() {
    return FRootExprNode ? FRootExprNode->GetDataType() : aftUnknown;
}

int32_t TSKNExpression::GetDataSize() { return FRootExprNode ? FRootExprNode->GetDataSize() : 0; }

int32_t TSKNExpression::GetPrecision() { return FRootExprNode ? FRootExprNode->GetPrecision() : 0; }

void TSKNExpression::ResetSubqueryFieldValues() {
    if (FRootExprNode) FRootExprNode->ResetSubqueryFieldValues();
}

TSKNVariant* TSKNExpression::GetSubqueryFieldValue(int32_t FieldNo) {
    return FRootExprNode ? FRootExprNode->GetSubqueryFieldValue(FieldNo) : nullptr;
}

// ---- Grouping -----------------------------------------------------------------------------

bool TSKNExpression::IsAggregated() const { return FRootExprNode && FRootExprNode->IsAggregated(); }

bool TSKNExpression::IsAggregatedCountAll() const {
    return FRootExprNode && FRootExprNode->IsAggregatedCountAll();
}

// Init, Accumulate and SetCountAll do nothing without a root.
void TSKNExpression::Init() {
    if (FRootExprNode) FRootExprNode->Init();
}

void TSKNExpression::Accumulate() {
    if (FRootExprNode) FRootExprNode->Accumulate();
}

void TSKNExpression::SetCountAll(int32_t RecordCount) {
    if (FRootExprNode) FRootExprNode->SetCountAll(RecordCount);
}

bool TSKNExpression::CanBeUsedInGroupBy(const std::string& GroupByFields) {
    // An expression without a root fits any GROUP BY. The names are passed split and upper-cased.
    return !FRootExprNode || FRootExprNode->CanBeUsedInGroupBy(SplitNameList(GroupByFields));
}

// ---- Binding ------------------------------------------------------------------------------

void TSKNExpression::AdjustConstantTypes() {
    // The flag is set even without a root, so AssignCursorBuffer skips the walk for an empty
    // expression.
    if (FRootExprNode) FRootExprNode->AdjustConstantTypes();
    FConstantTypesAdjusted = true;
}

void TSKNExpression::AssignCursor(TSKNCursor* Cursor, TSKNAO* ParentQueryAO,
                                  TSKNCursor* ParentCursor) {
    // Without a root nothing is bound and the flag is not set.
    if (!FRootExprNode) return;
    FRootExprNode->AssignCursor(Cursor, ParentQueryAO, ParentCursor);
    AdjustConstantTypes();
}

void TSKNExpression::AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) {
    if (!FRootExprNode) return;
    FRootExprNode->AssignCursorBuffer(Buffer, ApplyToParentQueryFields);
    // Per-record calls skip the tree walk once the types suit the tree; a tree changed through
    // AddNode or a new parse is walked once more.
    if (!FConstantTypesAdjusted) AdjustConstantTypes();
}

void TSKNExpression::AssignCursorBufferAgain(uint8_t* Buffer) {
    if (!FRootExprNode) return;
    // Parent query fields are never repointed here, and the types are adjusted on every call.
    FRootExprNode->AssignCursorBuffer(Buffer, false);
    AdjustConstantTypes();
}

void TSKNExpression::AssignAO(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) {
    if (!FRootExprNode) return;
    FRootExprNode->AssignAO(AO, ParentQueryAO, ParentCursor);
    AdjustConstantTypes();
}

// ---- Tree shape ---------------------------------------------------------------------------

bool TSKNExpression::IsEmpty() const {
    // A Boolean root without children counts as empty, for example an AND whose children were all
    // taken out into index ranges.
    if (!FRootExprNode) return true;
    // The cheap test first: a filter asks this for every record it reads.
    return FRootExprNode->ChildCount() == 0 &&
           dynamic_cast<const TSKNExprNodeBoolean*>(FRootExprNode.get());
}

bool TSKNExpression::IsField() const { return FRootExprNode && FRootExprNode->AsField(); }

void TSKNExpression::GetFieldInfo(std::string& TableName, std::string& FieldName) const {
    // A root that is not a field, or no root at all, raises the error.
    const TSKNExprNodeField* Field = FRootExprNode ? FRootExprNode->AsField() : nullptr;
    if (!Field) throw ESKNException(ecExpressionNotField, "Node is not a field");
    TableName = Field->FTableName;
    FieldName = Field->FFieldName;
}

// Only the root and its direct children are looked at. UPPER(NAME) counts, but 1 + UPPER(NAME)
// does not, because there the field is a grandchild.
bool TSKNExpression::IsFieldsExpression() const {
    if (!FRootExprNode) return false;
    if (FRootExprNode->AsField()) return true;
    for (const auto& Child : FRootExprNode->Children)
        if (Child->AsField()) return true;
    return false;
}

void TSKNExpression::MoveAndNodesToRoot() {
    if (!IsAndNode(FRootExprNode.get())) return;
    // The root's children change, so offers kept for the old shape are dropped.
    ForgetKeptIndexOffers();
    TSKNExprNode& Root = *FRootExprNode;
    int32_t i = 0;
    // i stays put after an extraction. The AND child's children are appended at the end, where the
    // loop reaches them too, so ANDs nested at any depth are flattened. For example,
    // AND(AND(A,B),C) ends with children C, A, B.
    while (i < Root.ChildCount()) {
        if (!IsAndNode(Root.Child(i))) {
            ++i;
            continue;
        }
        std::unique_ptr<TSKNExprNode> Nested = Root.ExtractChild(i);
        for (auto& Grandchild : Nested->Children) Root.AddChild(std::move(Grandchild));
    }
}

void TSKNExpression::AddNode(std::unique_ptr<TSKNExprNode> Node) {
    // The kept index offers stay: a node given back after a scan comes back this way, and the
    // offers are tested against the tree's candidates before each use.
    FConstantTypesAdjusted = false;
    // An existing root receives the node as a child whatever kind of node it is.
    if (!FRootExprNode)
        FRootExprNode = std::move(Node);
    else
        FRootExprNode->AddChild(std::move(Node));
}

void TSKNExpression::AddAndMoveNodesFromExpression(TSKNExpression& Expr) {
    if (!Expr.FRootExprNode) return;
    // Both trees change, so both sides drop their adjusted-types flag and their kept offers.
    FConstantTypesAdjusted = false;
    Expr.FConstantTypesAdjusted = false;
    ForgetKeptIndexOffers();
    Expr.ForgetKeptIndexOffers();
    // An empty expression, including one whose root is a childless Boolean node, simply takes
    // Expr's root; that old root is freed.
    if (IsEmpty()) {
        FRootExprNode = std::move(Expr.FRootExprNode);
        return;
    }
    // A root that is not an AND is wrapped in a new AND node first. For example, A joined with B
    // AND C becomes AND(A, AND(B,C)), and the flattening below turns that into AND(A,B,C).
    if (!IsAndNode(FRootExprNode.get()))
        FRootExprNode =
            std::make_unique<TSKNExprNodeBoolean>(doAND, std::move(FRootExprNode), true, false);
    FRootExprNode->AddChild(std::move(Expr.FRootExprNode));
    MoveAndNodesToRoot();
}

std::string TSKNExpression::TreeText() const {
    return FRootExprNode ? FRootExprNode->TreeText() : std::string();
}

// ---- Unit routines ------------------------------------------------------------------------

bool IsDefaultValueExpression(const TSKNVariant& Value) {
    const TSKNBaseFieldType Type = Value.DataType();
    // Only character and wide-character types can hold a default expression.
    if (Type != bftChar && Type != bftWideChar && Type != bftVarchar && Type != bftWideVarchar)
        return false;
    if (Value.IsNull()) return false;
    const std::u16string Text = Value.AsWideString();
    if (Text.empty()) return false;
    try {
        TSKNExpression Expression;
        // ParseForDefaultValueExpression does not throw itself; the try covers the evaluation
        // below.
        if (!Expression.ParseForDefaultValueExpression(WideToUtf8(Text))) return false;
        // A text that names a field as its root or as a direct child gives false.
        if (Expression.IsFieldsExpression()) return false;
        TSKNVariant* Result = Expression.GetValue(true);
        // The value is taken with three-valued logic, so a null result stays null. Only a value
        // whose text differs from the source text counts; CURRENT_DATE gives a date, not its own
        // name.
        return Result && Result->AsWideString() != Text;
    } catch (...) {
        // A default whose evaluation fails is kept as a plain value.
        return false;
    }
}

TSKNAdvancedFieldType AdvancedFieldTypeByName(std::string_view Name) {
    // The search is a linear scan for an exact match against the upper-cased name.
    const std::string Wanted = AsciiUpperCase(Name);
    for (const TSQLFieldType& Row : SQLFieldTypes)
        if (Wanted == Row.SqlName) return Row.AdvancedFieldType;
    return aftUnknown;
}

// For "a; b ;" the loop takes "a", then " b ", then stops because Start reaches the end, giving A
// and B. For "a;;b" it gives A, an empty item and B.
std::vector<std::string> SplitNameList(std::string_view Text) {
    std::vector<std::string> Items;
    if (Text.empty()) return Items;
    size_t Start = 0;
    for (;;) {
        size_t End = Text.find(';', Start);
        std::string_view Item =
            Text.substr(Start, End == std::string_view::npos ? End : End - Start);
        const size_t First = Item.find_first_not_of(' ');
        Item = First == std::string_view::npos ? std::string_view() : Item.substr(First);
        // For an all-blank item, find_last_not_of gives npos and npos + 1 wraps to 0, so the item
        // becomes empty.
        Item = Item.substr(0, Item.find_last_not_of(' ') + 1);
        Items.push_back(AnsiUpperCase(Item));
        if (End == std::string_view::npos) break;
        Start = End + 1;
        if (Start == Text.size()) break;  // a trailing ";" adds no item
    }
    return Items;
}

namespace {

std::unique_ptr<TSKNBaseExpression> ParseDefaultValueHook(const TSKNVariant& Value) {
    auto Expression = std::make_unique<TSKNExpression>();
    // The caller owns the result through the base class; a text that does not parse gives nullptr.
    if (!Expression->ParseForDefaultValueExpression(WideToUtf8(Value.AsWideString())))
        return nullptr;
    return Expression;
}

void AssignCursorHook(TSKNExpression& Expression, TSKNCursor* Cursor, void* ParentQueryAO,
                      TSKNCursor* ParentCursor) {
    // The parent query's AO arrives untyped and is cast back here.
    Expression.AssignCursor(Cursor, static_cast<TSKNAO*>(ParentQueryAO), ParentCursor);
}

void AssignCursorBufferHook(TSKNExpression& Expression, uint8_t* Buffer) {
    Expression.AssignCursorBuffer(Buffer, false);
}

bool ExpressionResultHook(TSKNExpression& Expression) { return Expression.GetResult(); }

// Collects one (offset, size) slice per field, so a caller can tell which record bytes decide the
// expression. Slices may already hold some entries when the result is false.
bool ExpressionRecordSlicesHook(TSKNExpression& Expression, std::vector<TSKNRecordSlice>& Slices) {
    const TSKNExprNode* Root = Expression.RootNode();
    // Only fields read from a cursor's record buffer, each its own bytes there.
    return Root != nullptr && SKNEachFieldDecides(*Root, [&](const TSKNExprNodeField& Field) {
               // A field qualifies only if it is read from a cursor's record buffer, not from an
               // AO or a parent query, has a field number and a positive size, and is not a blob.
               if (!Field.LRecordBuffer || !Field.LCursor || Field.LAO || Field.FGetFromParent ||
                   Field.FFieldNo < 0 || Field.FFieldSize <= 0 ||
                   IsBlobBaseFieldType(Field.FBaseFieldType))
                   return false;
               Slices.push_back({Field.FFieldOffsetInBuffer, Field.FFieldSize});
               return true;
           });
}

// If the parse throws, the unique_ptr frees the object; on success the caller takes the raw
// pointer and hands it back to FreeExpressionHook.
TSKNExpression* CreateFilterExpressionHook(TSKNCursor* Cursor, const std::string& Filter,
                                           bool CaseInsensitive, bool PartialKey) {
    auto Expression = std::make_unique<TSKNExpression>();
    Expression->ParseForFilter(Cursor, Filter, CaseInsensitive, PartialKey);
    return Expression.release();
}

TSKNExpression* CreateLocateExpressionHook(TSKNCursor* Cursor, const std::string& FieldNames,
                                           const Variant& KeyValues, bool CaseInsensitive,
                                           bool PartialKey) {
    auto Expression = std::make_unique<TSKNExpression>();
    Expression->ParseForLocate(Cursor, FieldNames, KeyValues, CaseInsensitive, PartialKey);
    return Expression.release();
}

TSKNExpression* CreateMatchConditionExpressionHook(TSKNCursor* Cursor, const std::string& FieldName,
                                                   TSKNDataOperator Operator,
                                                   const TSKNVariant& Value) {
    auto Expression = std::make_unique<TSKNExpression>();
    Expression->ParseForIsAnyRecordMatchCondition(Cursor, FieldName, Operator, Value);
    return Expression.release();
}

void FreeExpressionHook(TSKNExpression* Expression) { delete Expression; }

}  // namespace

// Fields are handed to the Field callback and their children are not visited. Constants are tested
// by Constant when one is given, then their children are visited. String functions, Boolean,
// comparison and arithmetic nodes only visit their children, and any other node kind gives false.
bool SKNEachFieldDecides(const TSKNExprNode& Root,
                         const std::function<bool(const TSKNExprNodeField&)>& Field,
                         const std::function<bool(const TSKNExprNodeConst&)>& Constant) {
    if (const auto* Found = dynamic_cast<const TSKNExprNodeField*>(&Root)) return Field(*Found);
    const auto* Fixed = dynamic_cast<const TSKNExprNodeConst*>(&Root);
    if (Fixed && Constant && !Constant(*Fixed)) return false;
    if (Fixed == nullptr && dynamic_cast<const TSKNExprNodeStringFunction*>(&Root) == nullptr &&
        dynamic_cast<const TSKNExprNodeBoolean*>(&Root) == nullptr &&
        dynamic_cast<const TSKNExprNodeComparison*>(&Root) == nullptr &&
        dynamic_cast<const TSKNExprNodeArithmetic*>(&Root) == nullptr)
        return false;
    // Every child must pass; the walk stops at the first child that fails.
    for (int32_t Index = 0; Index < Root.ChildCount(); ++Index)
        if (!SKNEachFieldDecides(*Root.Child(Index), Field, Constant)) return false;
    return true;
}

void InstallExpressionServices() {
    TSKNDefaultValueExpressionHook Hook;
    Hook.IsDefaultValueExpression = IsDefaultValueExpression;
    Hook.ParseForDefaultValueExpression = ParseDefaultValueHook;
    SetDefaultValueExpressionHook(Hook);
    CursorServices.AssignCursor = AssignCursorHook;
    CursorServices.AssignCursorBuffer = AssignCursorBufferHook;
    CursorServices.ExpressionResult = ExpressionResultHook;
    CursorServices.ExpressionRecordSlices = ExpressionRecordSlicesHook;
    CursorServices.CreateFilterExpression = CreateFilterExpressionHook;
    CursorServices.CreateLocateExpression = CreateLocateExpressionHook;
    CursorServices.CreateMatchConditionExpression = CreateMatchConditionExpressionHook;
    CursorServices.FreeExpression = FreeExpressionHook;
    CursorServices.MakeRecordPretest = MakeRecordPretest;
    // The index-scan services are installed last, after the cursor hooks.
    InstallIndexScanServices();
}

void RemoveExpressionServices() {
    // The default-value hook is reset to an empty hook struct, and each cursor hook to nullptr.
    SetDefaultValueExpressionHook({});
    CursorServices.AssignCursor = nullptr;
    CursorServices.AssignCursorBuffer = nullptr;
    CursorServices.ExpressionResult = nullptr;
    CursorServices.ExpressionRecordSlices = nullptr;
    CursorServices.MakeRecordPretest = nullptr;
    CursorServices.CreateFilterExpression = nullptr;
    CursorServices.CreateLocateExpression = nullptr;
    CursorServices.CreateMatchConditionExpression = nullptr;
    CursorServices.FreeExpression = nullptr;
    RemoveIndexScanServices();
}
