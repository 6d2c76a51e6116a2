// SELECT: the query expression (SELECT blocks combined by UNION, EXCEPT and INTERSECT), the
// SELECT block with its select list, FROM items, conditions, grouping and TOP, and how each
// becomes a tree of relational operators. The tree's leaves are table operators over stored
// tables; joins, set operations and grouping are made through select_operators.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/sql/relational_operator.h"
#include "engine/sql/sql_cursor_command.h"
#include "engine/storage/core/containers.h"
#include "platform/db/string_list.h"

class TSKNDatabase;
class TSKNSQLSelect;
class TSKNSQLUnion;

// One node of a query expression: a SELECT block (qetSelect) or a set operation over two
// nodes.
class TSKNQueryExprNode {
public:
    TSKNQueryExprNode();
    ~TSKNQueryExprNode();
    TSKNQueryExprNode(const TSKNQueryExprNode&) = delete;
    TSKNQueryExprNode& operator=(const TSKNQueryExprNode&) = delete;

    // The node's content moves into a new left child, RightNode becomes the right child and
    // the node becomes the set operation NewType.
    void AddNode(TSKNQueryExprType NewType, std::unique_ptr<TSKNQueryExprNode> RightNode, bool bAll,
                 bool bCorresponding, std::unique_ptr<TStringList> ColumnList);
    // Some block of the tree has INTO.
    bool HasInto() const;

    TSKNQueryExprType NodeType = qetSelect;
    std::unique_ptr<TSKNQueryExprNode> Left;
    std::unique_ptr<TSKNQueryExprNode> Right;
    bool All = false;
    bool Corresponding = false;
    // The CORRESPONDING BY names; nil without BY.
    std::unique_ptr<TStringList> CorrespondingFields;
    // Only in qetSelect nodes.
    std::unique_ptr<TSKNSQLSelect> SelectCommand;
};

// One FROM item: a stored table, a join of two items or a subquery.
class TSKNTableReference {
public:
    TSKNTableReference();
    ~TSKNTableReference();
    TSKNTableReference(const TSKNTableReference&) = delete;
    TSKNTableReference& operator=(const TSKNTableReference&) = delete;

    // The item's content moves into a new left item, and the item becomes the join of that
    // item and RightNode.
    void MakeJoin(std::unique_ptr<TSKNTableReference> RightNode, TSKNJoinType JType, bool IsNatural,
                  std::unique_ptr<TStringList> Fields, std::unique_ptr<TSKNExpression> OnCondition);
    // The item becomes a subquery item parsed from the lexer's current token (SELECT).
    void MakeSubQuery(TSKNLexer* Lexer, TSKNDataSet* Query);

    TSKNTableType TableType = attTable;
    // The file of a table in another database file; empty otherwise.
    std::string DatabaseName;
    std::string TableName;
    std::string Pseudonym;
    std::string Password;
    bool InMemory = false;
    bool NaturalJoin = false;
    TSKNJoinType JoinType = ajtCross;
    std::unique_ptr<TSKNTableReference> LeftTable;
    std::unique_ptr<TSKNTableReference> RightTable;
    std::unique_ptr<TStringList> UsingFields;
    // The ON condition.
    std::unique_ptr<TSKNExpression> SearchCondition;
    std::unique_ptr<TSKNSQLUnion> SubQuery;
    // The database component made when the table was opened for the tree.
    std::unique_ptr<TSKNDatabase> ExternalDBToFree;
};

// A query expression: every SELECT statement, and the subqueries.
class TSKNSQLUnion : public TSKNSQLCursorCommand {
public:
    TSKNSQLUnion(TSKNLexer* Lexer, TSKNDataSet* Query);
    ~TSKNSQLUnion() override;

    bool AllConditionsApplied() override;
    std::unique_ptr<TSKNAO> BuildAOTree(TSKNDataSet* Query, bool RequestLive, TSKNAO* ParentQueryAO,
                                        TSKNCursor* ParentCursor,
                                        bool AllowNotAppliedConditions) override;

    TSKNQueryExprNode* RootNode() const { return FRootNode.get(); }

protected:
    void Parse() override;

private:
    std::unique_ptr<TSKNQueryExprNode> ParseExpression();
    std::unique_ptr<TSKNQueryExprNode> ParseTerm();
    std::unique_ptr<TSKNQueryExprNode> ParsePrimary();
    // [ALL] [CORRESPONDING [BY (names)]] after a set operator, then the right operand.
    void ParseSetOperation(TSKNQueryExprNode& Node, TSKNQueryExprType Type, bool IsTerm);
    std::unique_ptr<TSKNAO> BuildNode(TSKNQueryExprNode& Node, TSKNDataSet* Query, bool RequestLive,
                                      TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                                      bool AllowNotAppliedConditions);

    std::unique_ptr<TSKNQueryExprNode> FRootNode;
};

// One SELECT block.
class TSKNSQLSelect : public TSKNSQLCursorCommand {
public:
    TSKNSQLSelect(TSKNLexer* Lexer, TSKNDataSet* Query);
    ~TSKNSQLSelect() override;

    bool AllConditionsApplied() override;
    std::unique_ptr<TSKNAO> BuildAOTree(TSKNDataSet* Query, bool RequestLive, TSKNAO* ParentQueryAO,
                                        TSKNCursor* ParentCursor,
                                        bool AllowNotAppliedConditions) override;

    bool Distinct = false;
    // -1 without TOP.
    int32_t TopRowCount = -1;
    // The number of the first row TOP returns; -1 when not given.
    int32_t FirstRowNo = -1;
    // The select list is a lone "*".
    bool AllFields = false;
    std::vector<TSKNSelectListItem> SelectList;
    std::vector<std::unique_ptr<TSKNTableReference>> FromTables;
    std::unique_ptr<TSKNExpression> SearchCondition;
    TSKNFields GroupByFields;
    std::unique_ptr<TSKNExpression> HavingCondition;

protected:
    void Parse() override;

private:
    void ParseTop();
    void ParseSelectList();
    void ParseInto();
    void ParseFrom();
    // A FROM item with the joins after it; nil when none starts at the current token.
    std::unique_ptr<TSKNTableReference> ParseFromItem();
    // A table, a subquery or a parenthesised item; nil when none starts here.
    std::unique_ptr<TSKNTableReference> ParseFromPrimary();
    // A join after an item, made into Item; false when no join starts here.
    bool ParseJoin(std::unique_ptr<TSKNTableReference>& Item);
    // A condition from the token after WHERE, HAVING or ON.
    std::unique_ptr<TSKNExpression> ParseCondition();

    std::unique_ptr<TSKNAO> BuildReference(TSKNTableReference& Ref, TSKNDataSet* Query,
                                           TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                                           bool AllowNotAppliedConditions);
    // Select-list aliases in Expr become the columns they stand for, except where one of
    // Sources has a real column of that name.
    void ReplaceAliases(TSKNExpression* Expr, const std::vector<TSKNAO*>& Sources) const;

    bool FSubqueryHasNotAppliedConditions = false;
};
