/*
 * Parses SELECT blocks and the set operations that join them (UNION, EXCEPT or MINUS, INTERSECT)
 * into statement trees, then builds the operator tree that runs them. TSKNSQLUnion reads a whole
 * query expression by precedence: each SELECT block is a TSKNSQLSelect made through Make, which
 * parses itself from the shared lexer. Each block is joined to the tree in place through AddNode.
 * A block's FROM items become TSKNTableReference trees, grown the same way by MakeJoin. At run
 * time BuildAOTree walks these trees. It opens each table, joins the FROM items, and then stacks
 * grouping, filters, ordering, TOP and a final copy over them, in that order.
 */
#include "engine/sql/sql_select.h"

#include <charconv>
#include <utility>

#include "engine/components/database.h"
#include "engine/components/dataset.h"
#include "engine/components/table.h"
#include "engine/sql/join_operator.h"
#include "engine/sql/scan_join_conditions.h"
#include "engine/sql/select_operators.h"
#include "engine/sql/set_operator.h"
#include "engine/sql/table_expression.h"
#include "engine/sql/table_operator.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "platform/os/text.h"

namespace {

// Raises Code with the shared "Token '%s' expected" text, filled with Expected, the text of the
// token found, and that token's line and column.
[[noreturn]] void RaiseExpected(int32_t Code, const char* Expected, const TToken& Token) {
    throw ESKNException(Code, TokenExpectedMsg,
                        {Expected, Token.Text, Token.LineNum, Token.ColumnNum});
}

// A nil query counts as not in memory, so statements made without a query component read their
// tables from files.
bool InMemoryQuery(const TSKNDataSet* Query) { return Query && Query->InMemory(); }

// The copy of an item's names (its expression left behind).
TSKNSelectListItem NamesOf(const TSKNSelectListItem& Item) {
    TSKNSelectListItem Copy;
    Copy.TableName = Item.TableName;
    Copy.FieldName = Item.FieldName;
    Copy.Pseudonym = Item.Pseudonym;
    Copy.IsExpression = Item.IsExpression;
    Copy.AllFields = Item.AllFields;
    return Copy;
}

// The name a join's key list qualifies its USING columns with.
std::string ReferenceName(const TSKNTableReference& Ref) {
    // For example, a plain table t with no alias gives "t", and "t AS x" gives "x". A subquery or
    // a join always gives its alias, which is empty when none was written.
    return Ref.TableType == attTable && Ref.Pseudonym.empty() ? Ref.TableName : Ref.Pseudonym;
}

// A subquery of FROM seen under the item's alias.
class TSKNAOSubQuery : public TSKNAOTableExpr {
public:
    TSKNAOSubQuery(std::unique_ptr<TSKNAO> Child, const std::string& Alias)
        : TSKNAOTableExpr(std::move(Child)) {
        // The alias is set before the links are touched. Only links that point straight at a
        // top-level set operator are renamed, to the names its first block wrote; links of a
        // single block already carry those names.
        FTableAlias = Alias;
        // A set operation's columns are seen under the names its first block wrote, as a
        // single block's are.
        if (const auto* Set = dynamic_cast<const TSKNAOUnion*>(FLeftAO.get()))
            for (TSKNFieldLink& Link : FFieldLinks)
                if (Link.AO == Set) Link.FieldName = Set->WrittenName(Link.FieldNo);
    }
};

}  // namespace

// ---- TSKNQueryExprNode ----

TSKNQueryExprNode::TSKNQueryExprNode() = default;
TSKNQueryExprNode::~TSKNQueryExprNode() = default;

// The node's present content moves into a new Left child, and the node itself becomes the set
// operation, so callers keep holding the same node. For example, "a UNION b UNION c" gives
// Union(a, b) after the first call and Union(Union(a, b), c) after the second, which makes the
// operations left-associative.
void TSKNQueryExprNode::AddNode(TSKNQueryExprType NewType,
                                std::unique_ptr<TSKNQueryExprNode> RightNode, bool bAll,
                                bool bCorresponding, std::unique_ptr<TStringList> ColumnList) {
    auto OldContent = std::make_unique<TSKNQueryExprNode>();
    OldContent->NodeType = NodeType;
    OldContent->Left = std::move(Left);
    OldContent->Right = std::move(Right);
    OldContent->All = All;
    OldContent->Corresponding = Corresponding;
    OldContent->CorrespondingFields = std::move(CorrespondingFields);
    OldContent->SelectCommand = std::move(SelectCommand);
    NodeType = NewType;
    Left = std::move(OldContent);
    Right = std::move(RightNode);
    All = bAll;
    Corresponding = bCorresponding;
    CorrespondingFields = std::move(ColumnList);
}

// True when any block anywhere in the tree has an INTO table, not just the root block.
bool TSKNQueryExprNode::HasInto() const {
    if (SelectCommand && !SelectCommand->IntoTable.empty()) return true;
    return (Left && Left->HasInto()) || (Right && Right->HasInto());
}

// ---- TSKNTableReference ----

TSKNTableReference::TSKNTableReference() = default;
TSKNTableReference::~TSKNTableReference() = default;

// Same in-place growth as AddNode: the old reference, with the database component it opened
// (ExternalDBToFree), becomes LeftTable, so that component is freed along with that side. The join
// node keeps no table name, password or alias of its own; only an alias written after a closing
// parenthesis gives it one.
void TSKNTableReference::MakeJoin(std::unique_ptr<TSKNTableReference> RightNode, TSKNJoinType JType,
                                  bool IsNatural, std::unique_ptr<TStringList> Fields,
                                  std::unique_ptr<TSKNExpression> OnCondition) {
    auto OldContent = std::make_unique<TSKNTableReference>();
    OldContent->TableType = TableType;
    OldContent->DatabaseName = std::move(DatabaseName);
    OldContent->TableName = std::move(TableName);
    OldContent->Pseudonym = std::move(Pseudonym);
    OldContent->Password = std::move(Password);
    OldContent->InMemory = InMemory;
    OldContent->NaturalJoin = NaturalJoin;
    OldContent->JoinType = JoinType;
    OldContent->LeftTable = std::move(LeftTable);
    OldContent->RightTable = std::move(RightTable);
    OldContent->UsingFields = std::move(UsingFields);
    OldContent->SearchCondition = std::move(SearchCondition);
    OldContent->SubQuery = std::move(SubQuery);
    OldContent->ExternalDBToFree = std::move(ExternalDBToFree);
    DatabaseName.clear();
    TableName.clear();
    Pseudonym.clear();
    Password.clear();
    InMemory = false;
    TableType = attJoinedTable;
    LeftTable = std::move(OldContent);
    RightTable = std::move(RightNode);
    JoinType = JType;
    NaturalJoin = IsNatural;
    UsingFields = std::move(Fields);
    SearchCondition = std::move(OnCondition);
}

// The lexer stands on SELECT. Make parses the whole query expression, including its set operations
// and ORDER BY. The caller's own Token is then stale and must be read again from the lexer.
void TSKNTableReference::MakeSubQuery(TSKNLexer* Lexer, TSKNDataSet* Query) {
    TableType = attSubQuery;
    SubQuery = TSKNSQLCommand::Make<TSKNSQLUnion>(Lexer, Query);
}

// ---- TSKNSQLUnion ----

TSKNSQLUnion::TSKNSQLUnion(TSKNLexer* Lexer, TSKNDataSet* Query)
    : TSKNSQLCursorCommand(Lexer, Query) {}

TSKNSQLUnion::~TSKNSQLUnion() { FreeRootAO(); }

// After the expression, the statement takes an ORDER BY that orders the whole result, and takes
// its INTO target from a lone block.
void TSKNSQLUnion::Parse() {
    FRootNode = ParseExpression();
    // A SELECT block reads its own ORDER BY, so one still standing here follows a closing
    // parenthesis and orders the whole expression.
    if (IsReservedWord(Token, rwORDER)) {
        ParseOrderBy();
    } else if (FRootNode->NodeType != qetSelect && FRootNode->Right->NodeType == qetSelect) {
        // select ... union select ... order by a: the last block's ORDER BY orders the whole.
        OrderBySpecs = std::move(FRootNode->Right->SelectCommand->OrderBySpecs);
        // The moved-from list is cleared so that it is surely empty, and the last block no longer
        // orders its own rows as well.
        FRootNode->Right->SelectCommand->OrderBySpecs.clear();
    }
    // A lone block's INTO is the statement's INTO, so "SELECT * INTO m FROM t" writes m through
    // this statement.
    if (FRootNode->NodeType == qetSelect) {
        const TSKNSQLSelect& Block = *FRootNode->SelectCommand;
        IntoTable = Block.IntoTable;
        IntoDatabase = Block.IntoDatabase;
        IntoMemory = Block.IntoMemory;
        IntoImmediate = Block.IntoImmediate;
    } else if (FRootNode->HasInto()) {
        throw ESKNException(ecSQLUnionWithInto,
                            "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table "
                            "FROM (select ... union select ...) instead");
    }
}

// UNION, EXCEPT and MINUS share one level and associate to the left, and each right operand is a
// term, so INTERSECT binds tighter. For example, "a UNION b INTERSECT c" gives Union(a,
// Intersect(b, c)): the term after UNION reads b, sees INTERSECT, and takes c before returning.
std::unique_ptr<TSKNQueryExprNode> TSKNSQLUnion::ParseExpression() {
    auto Node = ParseTerm();
    for (;;) {
        if (IsReservedWord(Token, rwUNION))
            ParseSetOperation(*Node, qetUnion, false);
        else if (IsReservedWord(Token, rwEXCEPT) || IsReservedWord(Token, rwMINUS))
            ParseSetOperation(*Node, qetExcept, false);
        else
            return Node;
    }
}

std::unique_ptr<TSKNQueryExprNode> TSKNSQLUnion::ParseTerm() {
    auto Node = ParsePrimary();
    while (IsReservedWord(Token, rwINTERSECT)) ParseSetOperation(*Node, qetIntersect, true);
    return Node;
}

// Token stands on the set keyword. ALL keeps duplicate rows; it reaches the set operator as
// "distinct = not ALL". CORRESPONDING may be followed by BY and a parenthesised column list, and
// without BY the list stays nil.
void TSKNSQLUnion::ParseSetOperation(TSKNQueryExprNode& Node, TSKNQueryExprType Type, bool IsTerm) {
    NextToken();
    bool All = false;
    if (IsReservedWord(Token, rwALL)) {
        All = true;
        NextToken();
    }
    bool Corresponding = false;
    std::unique_ptr<TStringList> Columns;
    if (IsReservedWord(Token, rwCORRESPONDING)) {
        Corresponding = true;
        NextToken();
        if (IsReservedWord(Token, rwBY)) {
            NextToken();
            if (Token.TokenType != tktLeftParenthesis)
                RaiseExpected(ecSQLCorrespondingParenthesisExpected, "(", Token);
            NextToken();
            ParseFieldNameList(Columns);
            if (Token.TokenType == tktRightParenthesis) NextToken();
        }
    }
    // Under INTERSECT the right operand is a single primary, which keeps a chain of INTERSECTs
    // left-associative; under UNION or EXCEPT it is a whole term.
    auto Right = IsTerm ? ParsePrimary() : ParseTerm();
    Node.AddNode(Type, std::move(Right), All, Corresponding, std::move(Columns));
}

// A parenthesis opens a full nested expression; otherwise the primary must be a SELECT block.
std::unique_ptr<TSKNQueryExprNode> TSKNSQLUnion::ParsePrimary() {
    if (Token.TokenType == tktLeftParenthesis) {
        NextToken();
        auto Node = ParseExpression();
        if (Token.TokenType == tktRightParenthesis) NextToken();
        return Node;
    }
    if (!IsReservedWord(Token, rwSELECT)) RaiseExpected(ecSQLQueryPrimaryExpected, "SELECT", Token);
    auto Node = std::make_unique<TSKNQueryExprNode>();
    // The block parses itself straight from the lexer, through its own Token. The re-read below
    // brings this statement's Token up to the token where the block stopped.
    Node->SelectCommand = TSKNSQLCommand::Make<TSKNSQLSelect>(LLex, LQuery);
    ReadCurrentToken();
    return Node;
}

// Walks the node tree with an explicit stack; leaf blocks have nil children, which are skipped. It
// answers false at the first block that still holds a condition part not yet applied.
bool TSKNSQLUnion::AllConditionsApplied() {
    std::vector<const TSKNQueryExprNode*> Pending{FRootNode.get()};
    while (!Pending.empty()) {
        const TSKNQueryExprNode* Node = Pending.back();
        Pending.pop_back();
        if (!Node) continue;
        if (Node->SelectCommand && !Node->SelectCommand->AllConditionsApplied()) return false;
        Pending.push_back(Node->Left.get());
        Pending.push_back(Node->Right.get());
    }
    return true;
}

std::unique_ptr<TSKNAO> TSKNSQLUnion::BuildAOTree(TSKNDataSet* Query, bool RequestLive,
                                                  TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                                                  bool AllowNotAppliedConditions) {
    // ResultDataset is set before the tree is built. The ORDER BY of the whole expression is
    // applied on top of the set operator, after both of its operands are built.
    ResultDataset = Query;
    auto AO = BuildNode(*FRootNode, Query, RequestLive, ParentQueryAO, ParentCursor,
                        AllowNotAppliedConditions);
    ApplyOrderBy(*AO, OrderBySpecs, false);
    return AO;
}

// A leaf builds its block with the caller's RequestLive. Both operands of a set operation are
// built with RequestLive true, whatever the caller asked for.
std::unique_ptr<TSKNAO> TSKNSQLUnion::BuildNode(TSKNQueryExprNode& Node, TSKNDataSet* Query,
                                                bool RequestLive, TSKNAO* ParentQueryAO,
                                                TSKNCursor* ParentCursor,
                                                bool AllowNotAppliedConditions) {
    if (Node.NodeType == qetSelect)
        return Node.SelectCommand->BuildAOTree(Query, RequestLive, ParentQueryAO, ParentCursor,
                                               AllowNotAppliedConditions);
    auto Left =
        BuildNode(*Node.Left, Query, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
    auto Right =
        BuildNode(*Node.Right, Query, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
    // A CORRESPONDING BY list becomes fields that carry only column names. CORRESPONDING without
    // BY, like a set operation without CORRESPONDING, passes nil here.
    std::unique_ptr<TSKNFields> Columns;
    if (Node.CorrespondingFields) {
        Columns = std::make_unique<TSKNFields>();
        for (int i = 0; i < Node.CorrespondingFields->Count(); ++i) {
            TSKNSelectListItem Item;
            Item.FieldName = Node.CorrespondingFields->Strings(i);
            Columns->Append(Item);
        }
    }
    // Any node that is neither a union nor an intersection is an except; MINUS was parsed as
    // qetExcept.
    const TSKNUnionType Type = Node.NodeType == qetUnion       ? autUnion
                               : Node.NodeType == qetIntersect ? autIntersect
                                                               : autExcept;
    return SKNMakeSetAO(std::move(Left), std::move(Right), Type, ParentQueryAO, ParentCursor,
                        Node.Corresponding, !Node.All, std::move(Columns));
}

// ---- TSKNSQLSelect: parsing ----

TSKNSQLSelect::TSKNSQLSelect(TSKNLexer* Lexer, TSKNDataSet* Query)
    : TSKNSQLCursorCommand(Lexer, Query) {}

TSKNSQLSelect::~TSKNSQLSelect() { FreeRootAO(); }

// Reads SELECT [ALL|DISTINCT] [TOP n[, m]] (* | list) [INTO ...] FROM ... [WHERE] [GROUP BY]
// [HAVING] [ORDER BY], in that fixed order. Each clause starts on its own keyword.
void TSKNSQLSelect::Parse() {
    TToken Current;
    // A command with no token at all is raised as blank before any keyword check.
    if (!LLex->GetCurrentToken(Current))
        throw ESKNException(ecSQLSelectBlankCommand, "Blank SQL command");
    if (!IsReservedWord(Token, rwSELECT))
        RaiseAtToken(ecSQLSelectKeywordExpected,
                     "SQL token expected, but '%s' found at line %d, column %d");
    NextToken();
    if (IsReservedWord(Token, rwALL)) {
        NextToken();
    } else if (IsReservedWord(Token, rwDISTINCT)) {
        Distinct = true;
        NextToken();
    }
    if (IsReservedWord(Token, rwTOP)) ParseTop();
    // Only a bare "*" selects all fields; a quoted "*" is read as a select-list item.
    if (Token.TokenType != tktQuotedString && Token.Text == "*") {
        AllFields = true;
        NextToken();
    } else {
        ParseSelectList();
    }
    if (IsReservedWord(Token, rwINTO)) ParseInto();
    ParseFrom();
    if (IsReservedWord(Token, rwWHERE)) SearchCondition = ParseCondition();
    if (IsReservedWord(Token, rwGROUP)) {
        NextToken();
        if (!IsReservedWord(Token, rwBY)) RaiseExpected(ecSQLGroupByKeywordExpected, "BY", Token);
        NextToken();
        ParseFieldReferenceList(GroupByFields);
    }
    if (IsReservedWord(Token, rwHAVING)) HavingCondition = ParseCondition();
    if (IsReservedWord(Token, rwORDER)) ParseOrderBy();
}

// TOP n sets TopRowCount, and ", m" after it sets FirstRowNo. For example, "TOP 10, 5" gives 10
// and 5. Each number must be an int or a parameter token whose whole text parses as a non-negative
// int32. So "-3" and "2147483648" raise Code: the first fails the sign check and the second
// overflows in from_chars.
void TSKNSQLSelect::ParseTop() {
    auto Number = [&](int32_t Code) {
        ExpectNextToken({tktInt, tktParameter}, Code, IntegerExpectedMsg);
        const std::string Text = TokenValueText();
        int32_t Value = 0;
        const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
        if (Error != std::errc() || End != Text.data() + Text.size() || Value < 0)
            RaiseAtToken(Code, IntegerExpectedMsg);
        return Value;
    };
    TopRowCount = Number(ecSQLTopCountExpected);
    NextToken();
    if (Token.TokenType == tktComma) {
        FirstRowNo = Number(ecSQLTopFirstRowExpected);
        NextToken();
    }
}

// PlainColumn runs parallel to SelectList and records whether each item was a column reference,
// including duplicates that were turned into expressions. Only those entries are compared when a
// later item is checked for a repeat.
void TSKNSQLSelect::ParseSelectList() {
    // Whether each item so far is a plain column (kept or duplicated).
    std::vector<bool> PlainColumn;
    for (;;) {
        auto Expr = std::make_unique<TSKNExpression>();
        // The expression reads its columns from memory when the query does, and it parses straight
        // from the lexer, so Token is re-read afterwards. A nil root means no expression stood at
        // the token.
        Expr->SetInMemory(InMemoryQuery(LQuery));
        Expr->ParseForValueExpression(LQuery, LLex);
        ReadCurrentToken();
        if (!Expr->RootNode())
            RaiseAtToken(ecSQLSelectExpressionExpected,
                         "Expression expected, but '%s' found at line %d, column %d");
        TSKNSelectListItem Item;
        // An alias is "AS name" or a bare name written out. A reserved word or a parameter is
        // never taken as a bare alias, so it ends the item instead.
        if (IsReservedWord(Token, rwAS)) {
            ExpectNextToken(WrittenNameTokens, ecSQLSelectPseudonymExpected,
                            "Field pseudonym expected, but '%s' found at line %d, column %d");
            Item.Pseudonym = Token.Text;
            NextToken();
        } else if (WrittenNameTokens.Contains(Token.TokenType)) {
            Item.Pseudonym = Token.Text;
            NextToken();
        }
        const bool IsField = Expr->IsField();
        if (IsField) {
            Expr->GetFieldInfo(Item.TableName, Item.FieldName);
            // "t.*" or "*" inside a list becomes an all-fields item, and such items are never
            // checked for repeats.
            if (Item.FieldName == "*") Item.AllFields = true;
        }
        bool Duplicated = false;
        if (IsField && !Item.AllFields)
            for (size_t i = 0; i < SelectList.size(); ++i)
                if (PlainColumn[i] && SameText(SelectList[i].TableName, Item.TableName) &&
                    SameText(SelectList[i].FieldName, Item.FieldName))
                    Duplicated = true;
        // A repeated column becomes an expression item, so it gets a result column of its own. For
        // "SELECT a, a, a FROM t", the second a is named a_1. The third then finds a_1 taken by
        // the second item's alias and is named a_2.
        if (Duplicated) {
            Item.IsExpression = true;
            Item.IsDuplicatedField = true;
            Item.ValueExpr = std::move(Expr);
            if (Item.Pseudonym.empty()) {
                // The first free name of the column with "_" and a number.
                for (int32_t Number = 1;; ++Number) {
                    const std::string Candidate = Item.FieldName + "_" + std::to_string(Number);
                    bool Taken = false;
                    for (const TSKNSelectListItem& Other : SelectList)
                        if (SameText(Other.TableName, Item.TableName) &&
                            (SameText(Other.FieldName, Candidate) ||
                             SameText(Other.Pseudonym, Candidate)))
                            Taken = true;
                    if (!Taken) {
                        Item.Pseudonym = Candidate;
                        break;
                    }
                }
            }
        } else if (!IsField) {
            // Only computed items keep their expression. A plain column's parsed expression is
            // freed at the end of the pass, and its item holds names alone.
            Item.IsExpression = true;
            Item.ValueExpr = std::move(Expr);
        }
        SelectList.push_back(std::move(Item));
        PlainColumn.push_back(IsField);
        // The list ends at the first token after an item that is not a comma; that token is left
        // for INTO or FROM.
        if (Token.TokenType != tktComma) return;
        NextToken();
    }
}

// Reads INTO [MEMORY [IMMEDIATE]] [database.]table. IMMEDIATE is recognised only right after
// MEMORY.
void TSKNSQLSelect::ParseInto() {
    ExpectNextToken(NameTokens, ecSQLIntoTableNameExpected, TableNameExpectedMsg);
    if (IsReservedWord(Token, rwMEMORY)) {
        IntoMemory = true;
        ExpectNextToken(NameTokens, ecSQLIntoTableNameExpected, TableNameExpectedMsg);
        if (IsReservedWord(Token, rwIMMEDIATE)) {
            IntoImmediate = true;
            ExpectNextToken(NameTokens, ecSQLIntoTableNameExpected, TableNameExpectedMsg);
        }
    }
    IntoTable = TokenValueText();
    NextToken();
    if (Token.TokenType == tktDot) {
        // A dot makes the first name the database: "INTO d.t" gives IntoDatabase "d" and IntoTable
        // "t".
        IntoDatabase = IntoTable;
        ExpectNextToken(NameTokens, ecSQLIntoTableNameAfterDotExpected, TableNameExpectedMsg);
        IntoTable = TokenValueText();
        NextToken();
    }
}

// FROM items are separated by commas. The first item raises codes of its own, so an error in a
// later item can be told apart from one in the first.
void TSKNSQLSelect::ParseFrom() {
    if (!IsReservedWord(Token, rwFROM)) RaiseExpected(ecSQLFromKeywordExpected, "FROM", Token);
    NextToken();
    constexpr TTokenTypes ItemStart{tktString,       tktQuotedString, tktBracketedString,
                                    tktReservedWord, tktParameter,    tktLeftParenthesis};
    for (;;) {
        const bool First = FromTables.empty();
        if (!ItemStart.Contains(Token.TokenType))
            RaiseAtToken(First ? ecSQLFromTableNameExpected : ecSQLFromNextTableNameExpected,
                         TableNameExpectedMsg);
        auto Item = ParseFromItem();
        // A nil item means the first token could start a name, but no table followed: MEMORY or a
        // dot was not followed by a name.
        if (!Item)
            RaiseAtToken(First ? ecSQLFromItemInvalid : ecSQLFromNextItemInvalid,
                         TableNameExpectedMsg);
        FromTables.push_back(std::move(Item));
        if (Token.TokenType != tktComma) return;
        NextToken();
    }
}

// A primary followed by any number of joins. Each join wraps Item in place, so "a JOIN b JOIN c"
// nests as ((a, b), c).
std::unique_ptr<TSKNTableReference> TSKNSQLSelect::ParseFromItem() {
    auto Item = ParseFromPrimary();
    if (Item)
        while (ParseJoin(Item)) {
        }
    return Item;
}

// Reads one of three forms: a parenthesised item, a subquery, or [MEMORY] [database.]table [alias]
// [PASSWORD p].
std::unique_ptr<TSKNTableReference> TSKNSQLSelect::ParseFromPrimary() {
    auto Item = std::make_unique<TSKNTableReference>();
    if (Token.TokenType == tktLeftParenthesis) {
        NextToken();
        Item = ParseFromItem();
        if (!Item) RaiseAtToken(ecSQLFromParenthesisedItemInvalid, FieldNameExpectedMsg);
        if (Token.TokenType == tktRightParenthesis) NextToken();
        // The alias inside the parentheses is dropped, and only one written after the closing
        // parenthesis counts. "(t x) y" is seen as y, and "(t x)" has no alias. This is also where
        // a parenthesised subquery gets its alias.
        Item->Pseudonym.clear();
        CheckPseudonym(Item->Pseudonym);
        return Item;
    }
    // A subquery parses itself from the lexer, so Token is re-read; this branch reads no alias
    // after it.
    if (IsReservedWord(Token, rwSELECT)) {
        Item->MakeSubQuery(LLex, LQuery);
        ReadCurrentToken();
        return Item;
    }
    if (!NameTokens.Contains(Token.TokenType)) return nullptr;
    bool Memory = false;
    if (IsReservedWord(Token, rwMEMORY)) {
        Memory = true;
        NextToken();
        if (!NameTokens.Contains(Token.TokenType)) return nullptr;
    }
    // For example, a parameter whose value is "\"sales\".orders" gives DatabaseName sales and
    // TableName orders: the closing quote is at 6, and the table starts at 8. A value with no
    // closing quote stays whole as the table name, and one ending at the closing quote leaves the
    // table name empty.
    Item->TableName = TokenValueText();
    // A parameter may carry both names: "file name" followed by one character and the table.
    if (Token.TokenType == tktParameter && !Item->TableName.empty() && Item->TableName[0] == '"') {
        const size_t Close = Item->TableName.find('"', 1);
        if (Close != std::string::npos) {
            Item->DatabaseName = Item->TableName.substr(1, Close - 1);
            Item->TableName = Close + 2 <= Item->TableName.size()
                                  ? Item->TableName.substr(Close + 2)
                                  : std::string();
        }
    }
    NextToken();
    if (Token.TokenType == tktDot) {
        NextToken();
        if (!NameTokens.Contains(Token.TokenType)) return nullptr;
        Item->DatabaseName = Item->TableName;
        Item->TableName = TokenValueText();
        NextToken();
    }
    // A table is read from memory when MEMORY was written or when the whole query is in memory.
    Item->InMemory = Memory || InMemoryQuery(LQuery);
    CheckPseudonym(Item->Pseudonym);
    if (IsReservedWord(Token, rwPASSWORD)) {
        ExpectNextToken({tktQuotedString, tktParameter}, ecSQLFromPasswordExpected,
                        "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                        "found at line %d, column %d");
        Item->Password = TokenValueText();
        NextToken();
    }
    return Item;
}

// Reads CROSS JOIN, or [NATURAL] [INNER | LEFT | RIGHT | FULL [OUTER]] JOIN, then the right side
// and its ON or USING. It answers false, with nothing read, when Token starts no join; that ends
// the loop in ParseFromItem. The right side is a single primary, so joins nest to the left unless
// parentheses say otherwise.
bool TSKNSQLSelect::ParseJoin(std::unique_ptr<TSKNTableReference>& Item) {
    auto ExpectKeyword = [&](int32_t Code) {
        ExpectNextToken({tktReservedWord}, Code, UnexpectedTokenMsg);
    };
    TSKNJoinType Type = ajtInner;
    bool Natural = false;
    if (IsReservedWord(Token, rwCROSS)) {
        Type = ajtCross;
        ExpectKeyword(ecSQLCrossJoinTokenUnexpected);
    } else {
        bool Started = false;
        if (IsReservedWord(Token, rwNATURAL)) {
            Natural = Started = true;
            ExpectKeyword(ecSQLNaturalJoinTokenUnexpected);
        }
        struct TSide {
            TReservedWord Word;
            TSKNJoinType Type;
            int32_t Code;
        };
        static constexpr TSide Sides[] = {{rwINNER, ajtInner, ecSQLInnerJoinTokenUnexpected},
                                          {rwLEFT, ajtLeftOuter, ecSQLLeftJoinTokenUnexpected},
                                          {rwRIGHT, ajtRightOuter, ecSQLRightJoinTokenUnexpected},
                                          {rwFULL, ajtFullOuter, ecSQLFullJoinTokenUnexpected}};
        for (const TSide& Side : Sides)
            if (IsReservedWord(Token, Side.Word)) {
                Type = Side.Type;
                Started = true;
                ExpectKeyword(Side.Code);
                if (Side.Type != ajtInner && IsReservedWord(Token, rwOUTER))
                    ExpectKeyword(ecSQLOuterJoinTokenUnexpected);
                break;
            }
        // A bare JOIN is an inner join; any other token here ends the join chain.
        if (!Started && !IsReservedWord(Token, rwJOIN)) return false;
    }
    if (!IsReservedWord(Token, rwJOIN)) RaiseExpected(ecSQLJoinKeywordExpected, "JOIN", Token);
    NextToken();
    auto Right = ParseFromPrimary();
    if (!Right) RaiseAtToken(ecSQLJoinTableNameExpected, TableNameExpectedMsg);
    std::unique_ptr<TStringList> Using;
    std::unique_ptr<TSKNExpression> On;
    // With neither ON nor USING, both stay nil. An inner join may then still take its key pairs
    // from WHERE when it is built.
    if (IsReservedWord(Token, rwON)) {
        On = ParseCondition();
    } else if (IsReservedWord(Token, rwUSING)) {
        NextToken();
        if (Token.TokenType != tktLeftParenthesis)
            RaiseExpected(ecSQLUsingParenthesisExpected, "(", Token);
        NextToken();
        ParseFieldNameList(Using);
        if (Token.TokenType == tktRightParenthesis) NextToken();
    }
    Item->MakeJoin(std::move(Right), Type, Natural, std::move(Using), std::move(On));
    return true;
}

// Token stands on WHERE, HAVING or ON. The keyword is skipped, the boolean expression is parsed
// straight from the lexer, and Token is re-read at the token after it.
std::unique_ptr<TSKNExpression> TSKNSQLSelect::ParseCondition() {
    NextToken();
    auto Condition = std::make_unique<TSKNExpression>();
    Condition->SetInMemory(InMemoryQuery(LQuery));
    Condition->ParseForBooleanExpression(LQuery, LLex);
    ReadCurrentToken();
    return Condition;
}

// ---- TSKNSQLSelect: the operator tree ----

bool TSKNSQLSelect::AllConditionsApplied() {
    // Condition parts are removed as ApplyFilterParts applies them, so an empty condition means
    // all of it was applied. Parts left over in a FROM subquery count against this block too.
    return (!SearchCondition || SearchCondition->IsEmpty()) &&
           (!HavingCondition || HavingCondition->IsEmpty()) && !FSubqueryHasNotAppliedConditions;
}

// Nothing is replaced for SELECT * or an empty list. Over several sources, only aliases of plain
// columns that no source also has as a column are passed on. For example, in "SELECT t.a AS x FROM
// t, u WHERE x = 1", x stands for t.a unless t or u has a column x.
void TSKNSQLSelect::ReplaceAliases(TSKNExpression* Expr,
                                   const std::vector<TSKNAO*>& Sources) const {
    if (!Expr || AllFields || SelectList.empty()) return;
    if (Sources.size() == 1) {
        ReplacePseudonyms(*Expr, SelectList, Sources[0]);
        return;
    }
    // Over several sources an alias stands for its column only where no source has a column
    // of that name.
    std::vector<TSKNSelectListItem> Aliases;
    for (const TSKNSelectListItem& Item : SelectList) {
        if (Item.IsExpression || Item.Pseudonym.empty()) continue;
        bool IsColumn = false;
        for (TSKNAO* Source : Sources)
            if (Source->FieldExists(Item.Pseudonym, "", false, nullptr, false, false) > 0)
                IsColumn = true;
        if (!IsColumn) Aliases.push_back(NamesOf(Item));
    }
    ReplacePseudonyms(*Expr, Aliases, nullptr);
}

// A table is opened through OpenStatementTable. The reference keeps owning the database component
// it made, and the table operator gets only its pointer. A subquery is built as live, and a join
// is built from both of its sides.
std::unique_ptr<TSKNAO> TSKNSQLSelect::BuildReference(TSKNTableReference& Ref, TSKNDataSet* Query,
                                                      TSKNAO* ParentQueryAO,
                                                      TSKNCursor* ParentCursor,
                                                      bool AllowNotAppliedConditions) {
    switch (Ref.TableType) {
        case attTable: {
            std::unique_ptr<TSKNTable> Table;
            OpenStatementTable(Query, Ref.DatabaseName, Ref.ExternalDBToFree, Table,
                               Ref.InMemory || InMemoryQuery(Query), Ref.Password, Ref.TableName);
            return std::make_unique<TSKNAOTable>(Ref.TableName, Ref.Pseudonym,
                                                 Ref.ExternalDBToFree.get(), std::move(Table));
        }
        case attSubQuery: {
            auto Tree = Ref.SubQuery->BuildAOTree(Query, true, ParentQueryAO, ParentCursor,
                                                  AllowNotAppliedConditions);
            // Parts of the subquery's conditions left unapplied make this block's
            // AllConditionsApplied answer false.
            if (!Ref.SubQuery->AllConditionsApplied()) FSubqueryHasNotAppliedConditions = true;
            return std::make_unique<TSKNAOSubQuery>(std::move(Tree), Ref.Pseudonym);
        }
        case attJoinedTable:
            break;
    }
    auto Left = BuildReference(*Ref.LeftTable, Query, ParentQueryAO, ParentCursor,
                               AllowNotAppliedConditions);
    auto Right = BuildReference(*Ref.RightTable, Query, ParentQueryAO, ParentCursor,
                                AllowNotAppliedConditions);
    // ON may name select-list aliases, which are resolved against the two joined sides.
    ReplaceAliases(Ref.SearchCondition.get(), {Left.get(), Right.get()});
    const bool Outer = Ref.JoinType == ajtLeftOuter || Ref.JoinType == ajtRightOuter ||
                       Ref.JoinType == ajtFullOuter;
    std::unique_ptr<TSKNFields> Keys1, Keys2;
    // Natural and cross joins get nil key lists. USING (id) on "a JOIN b" gives Keys1 a.id and
    // Keys2 b.id, each qualified by its side's reference name. Otherwise key pairs are taken from
    // ON, or, without ON, from the sides' own ON conditions.
    if (!Ref.NaturalJoin && Ref.JoinType != ajtCross) {
        Keys1 = std::make_unique<TSKNFields>();
        Keys2 = std::make_unique<TSKNFields>();
        if (Ref.UsingFields) {
            for (int i = 0; i < Ref.UsingFields->Count(); ++i) {
                TSKNSelectListItem Key;
                Key.FieldName = Ref.UsingFields->Strings(i);
                Key.TableName = ReferenceName(*Ref.LeftTable);
                Keys1->Append(Key);
                Key.TableName = ReferenceName(*Ref.RightTable);
                Keys2->Append(Key);
            }
        } else {
            if (Ref.SearchCondition) {
                ExtractJoinConditions(*Ref.SearchCondition, Left.get(), Right.get(), *Keys1,
                                      *Keys2);
            } else {
                for (TSKNTableReference* Side : {Ref.LeftTable.get(), Ref.RightTable.get()})
                    if (Side->SearchCondition)
                        ExtractJoinConditions(*Side->SearchCondition, Left.get(), Right.get(),
                                              *Keys1, *Keys2);
            }
            // An inner join also takes equalities between its two sides from WHERE, so "FROM a
            // JOIN b WHERE a.id = b.id" joins on that key.
            if (Ref.JoinType == ajtInner && SearchCondition)
                ExtractJoinConditions(*SearchCondition, Left.get(), Right.get(), *Keys1, *Keys2);
        }
    }
    std::unique_ptr<TSKNExpression> JoinCondition;
    // An outer join's ON decides which rows match, not which rows remain, so the whole condition
    // goes into the join operator. An inner join's ON is applied as a filter over the join below.
    if (Outer && Ref.SearchCondition && !Ref.SearchCondition->IsEmpty())
        JoinCondition = std::move(Ref.SearchCondition);
    auto Join = SKNMakeJoinAO(std::move(Left), std::move(Right), Ref.JoinType, Ref.NaturalJoin,
                              std::move(Keys1), std::move(Keys2), std::move(JoinCondition));
    // Every part of an inner or cross join's ON must apply at once. Any part left raises, whatever
    // AllowNotAppliedConditions says.
    if (!Outer && Ref.SearchCondition) {
        ApplyFilterParts(*Ref.SearchCondition, Join.get(), ParentQueryAO, ParentCursor, true,
                         false);
        if (!Ref.SearchCondition->IsEmpty())
            throw ESKNException(ecSQLOnConditionNotApplicable,
                                "ON condition for JOIN is not applicable");
    }
    return Join;
}

// The steps run in a fixed order: sources and their joins, computed-item layers, WHERE, grouping,
// the select list, HAVING, ORDER BY, WHERE again, TOP, and the final copy.
std::unique_ptr<TSKNAO> TSKNSQLSelect::BuildAOTree(TSKNDataSet* Query, bool RequestLive,
                                                   TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                                                   bool AllowNotAppliedConditions) {
    ResultDataset = Query;
    // The flag is cleared on each build, and BuildReference sets it again for a FROM subquery with
    // unapplied parts.
    FSubqueryHasNotAppliedConditions = false;

    // The source: each FROM item's tree, joined from left to right.
    std::vector<std::unique_ptr<TSKNAO>> Sources;
    for (const auto& Ref : FromTables)
        Sources.push_back(
            BuildReference(*Ref, Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions));
    {
        std::vector<TSKNAO*> Views;
        for (const auto& Source : Sources) Views.push_back(Source.get());
        // An alias stands for its column only after the source shows which names are real
        // columns: an alias never hides a column.
        ReplaceAliases(SearchCondition.get(), Views);
    }
    // ParseFrom raises unless at least one FROM item was read, so the first source always exists.
    // Later sources are joined left to right. A join is inner when WHERE yields key pairs and
    // cross otherwise: "FROM a, b, c WHERE a.id = b.id" gives an inner join of a and b, crossed
    // with c.
    std::unique_ptr<TSKNAO> AO = std::move(Sources[0]);
    for (size_t i = 1; i < Sources.size(); ++i) {
        auto Keys1 = std::make_unique<TSKNFields>();
        auto Keys2 = std::make_unique<TSKNFields>();
        const int32_t Pairs = SearchCondition
                                  ? ExtractJoinConditions(*SearchCondition, AO.get(),
                                                          Sources[i].get(), *Keys1, *Keys2)
                                  : 0;
        if (Pairs == 0) Keys1.reset(), Keys2.reset();
        AO = SKNMakeJoinAO(std::move(AO), std::move(Sources[i]), Pairs > 0 ? ajtInner : ajtCross,
                           false, std::move(Keys1), std::move(Keys2), nullptr);
    }

    // The block is grouped by GROUP BY, or by any aggregate item unless * was selected.
    // KeepsComputedItem is set by any non-aggregate expression item, repeated columns included.
    bool Grouped = GroupByFields.ItemCount() > 0;
    bool KeepsComputedItem = false;
    for (const TSKNSelectListItem& Item : SelectList) {
        if (!Item.ValueExpr) continue;
        if (Item.ValueExpr->IsAggregated())
            Grouped = Grouped || !AllFields;
        else
            KeepsComputedItem = true;
    }

    // An ungrouped query over a bare table gets a table expression to compute its items. A grouped
    // query gets one only when a computed item is named like a group column. For example, in
    // "SELECT a+1 AS k, COUNT(*) FROM t GROUP BY k", a+1 becomes column k before grouping.
    if ((Grouped || AO->IsAOTable()) && KeepsComputedItem) {
        if (!Grouped) {
            AO = std::make_unique<TSKNAOTableExpr>(std::move(AO));
        } else {
            // A computed item named like a group column is computed below the grouping.
            bool NamesGroupColumn = false;
            for (const TSKNSelectListItem& Item : SelectList)
                if (Item.ValueExpr && !Item.ValueExpr->IsAggregated() && !Item.Pseudonym.empty())
                    for (const TSKNSelectListItem& Group : GroupByFields.Items)
                        if (SameText(Item.Pseudonym, Group.FieldName)) NamesGroupColumn = true;
            if (NamesGroupColumn) {
                AO = std::make_unique<TSKNAOTableExpr>(std::move(AO));
                AO->SetResultFields(SelectList, false);
            }
        }
    }

    // This first WHERE pass runs on the ungrouped rows. The parts it cannot apply are tried again
    // after ORDER BY, before anything is raised.
    if (SearchCondition)
        ApplyFilterParts(*SearchCondition, AO.get(), ParentQueryAO, ParentCursor, true, false);

    if (Grouped) {
        auto GroupColumns = std::make_unique<TSKNFields>();
        for (const TSKNSelectListItem& Group : GroupByFields.Items) GroupColumns->Append(Group);
        // Aggregates over all rows read a join's rows once: they are not copied for them.
        if (auto* Join = dynamic_cast<TSKNAOJoin*>(AO.get());
            Join && GroupColumns->ItemCount() == 0)
            Join->StreamIntoParent();
        try {
            AO = SKNMakeGroupByAO(std::move(AO), SelectList, std::move(GroupColumns));
        } catch (...) {
            // When the grouping operator cannot be built, the select list's expressions are freed
            // before the error passes on.
            for (TSKNSelectListItem& Item : SelectList) Item.ValueExpr.reset();
            throw;
        }
    }

    // An operator that already carries result fields, from the layer above or from grouping, gets
    // a fresh table expression, so this block's select list is set on its own layer.
    if (AO->HasSetResultFields()) AO = std::make_unique<TSKNAOTableExpr>(std::move(AO));

    // A query that is not live, runs over a plain table and has no TOP is finished by a copy. Its
    // DISTINCT is then applied on that copy rather than on the table operator. For example,
    // "SELECT DISTINCT a FROM t" sets the list on t without DISTINCT, then on the copy with it.
    const bool FinishedByCopy = !RequestLive && AO->IsAOTable() && TopRowCount < 0;
    AO->SetResultFields(SelectList, FinishedByCopy ? false : Distinct);

    if (Grouped && HavingCondition) {
        // HAVING aliases are resolved against the grouped result. A part still left after both
        // passes raises unless AllowNotAppliedConditions is set.
        ReplaceAliases(HavingCondition.get(), {AO.get()});
        ApplyFilterParts(*HavingCondition, AO.get(), ParentQueryAO, ParentCursor, false, true);
        ApplyFilterParts(*HavingCondition, AO.get(), ParentQueryAO, ParentCursor, true, true);
        if (!HavingCondition->IsEmpty() && !AllowNotAppliedConditions)
            throw ESKNException(ecSQLHavingNotApplicable, "'Having' condition is not applicable");
    }

    ApplyOrderBy(*AO, OrderBySpecs, Grouped);

    if (SearchCondition) {
        // The second WHERE pass runs over the finished tree. Anything still left raises unless the
        // caller allows unapplied conditions.
        ApplyFilterParts(*SearchCondition, AO.get(), ParentQueryAO, ParentCursor, true, false);
        if (!SearchCondition->IsEmpty() && !AllowNotAppliedConditions)
            throw ESKNException(ecSQLSearchConditionNotApplicable,
                                "Search condition is not applicable");
    }

    // TOP is applied after ordering and every filter, so it keeps the rows from FirstRowNo and at
    // most TopRowCount of them. A negative count means no TOP was written.
    if (TopRowCount >= 0) {
        AO = std::make_unique<TSKNAOSQLTopRowCount>(std::move(AO));
        AO->SetTopRowCount(FirstRowNo, TopRowCount);
    }

    // The copy is the outermost layer and applies DISTINCT to the finished rows.
    if (FinishedByCopy) {
        AO = std::make_unique<TSKNAOTableExpr>(std::move(AO));
        AO->SetResultFields(SelectList, Distinct);
    }
    return AO;
}
