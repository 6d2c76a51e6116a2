// TSKNExpression: the one object through which the engine parses and evaluates an expression:
// filters, Locate, constraint checks, column defaults and the SQL statements each have an
// entry point. The expression owns its tree (freeing it frees the tree) and, for a filter, the
// lexer the tree was read from, so nothing in the tree outlives the text it came from.
// An expression is empty when it has no root or its root is a Boolean node without children.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/expression_nodes.h"
#include "engine/storage/core/metadata.h"
#include "platform/db/variant.h"

class TDataSet;
class TSKNIndexDef;
class TSKNIndexDefs;
class TSKNLexer;
class TSKNRecordPretest;
class TSKNScanSearchCondition;
class TSKNScanSearchConditionArray;
struct TSKNComparisonSides;

class TSKNExpression : public TSKNBaseExpression {
public:
    // An empty expression: no root, case-sensitive, no partial key, three-valued logic.
    TSKNExpression();
    // Takes RootNode over as its tree.
    explicit TSKNExpression(std::unique_ptr<TSKNExprNode> RootNode);
    ~TSKNExpression() override;
    TSKNExpression(const TSKNExpression&) = delete;
    TSKNExpression& operator=(const TSKNExpression&) = delete;

    // ---- Entry points ----
    // A Boolean filter over the cursor's fields. 30119 for a text without a command, 30118 /
    // 30066 when no condition starts it, 30511 when tokens follow the condition; the parser's
    // own codes for other syntax errors.
    void ParseForFilter(TSKNCursor* Cursor, const std::string& Filter, bool CaseInsensitive,
                        bool PartialKey);
    // Field = key for each ";"-separated name, joined by AND, two-valued. 30112 when the counts
    // of names and keys differ.
    void ParseForLocate(TSKNCursor* Cursor, const std::string& FieldNames, const Variant& KeyValues,
                        bool CaseInsensitive, bool PartialKey);
    // FieldName Operator (a copy of) Value, two-valued, case-sensitive.
    void ParseForIsAnyRecordMatchCondition(TSKNCursor* Cursor, const std::string& FieldName,
                                           TSKNDataOperator Operator, const TSKNVariant& Value);
    // A search condition at the lexer's current token (WHERE, HAVING, ON); the lexer is left
    // on the first token after it. 30118 at the end of the command, 30066 when no condition
    // starts there.
    void ParseForBooleanExpression(TDataSet* Dataset, TSKNLexer* Lexer);
    // A value expression at the lexer's current token; the root stays nullptr when none starts
    // there (the caller decides). 30136 at the end of the command.
    void ParseForValueExpression(TDataSet* Dataset, TSKNLexer* Lexer);
    // One value expression that uses up the text's only command; false (never an error) for
    // anything else.
    bool ParseForDefaultValueExpression(const std::string& DefaultValue);

    // ---- Evaluation ----
    // The root's own value (overwritten by the next evaluation); nullptr without a root.
    // Without TrueFalseNullLogic a null result becomes the Boolean false.
    TSKNVariant* GetValue(bool TrueFalseNullLogic) override;
    // GetValue(false) as a Boolean; 30110 without a root.
    bool GetResult();
    TSKNAdvancedFieldType GetDataType();
    int32_t GetDataSize();
    int32_t GetPrecision();
    void ResetSubqueryFieldValues();
    TSKNVariant* GetSubqueryFieldValue(int32_t FieldNo);

    // ---- Grouping ----
    bool IsAggregated() const;
    bool IsAggregatedCountAll() const;
    void Init();
    void Accumulate();
    void SetCountAll(int32_t RecordCount);
    // GroupByFields: a ";"-separated name list.
    bool CanBeUsedInGroupBy(const std::string& GroupByFields);

    // ---- Binding (each then adjusts the constants' types) ----
    void AssignCursor(TSKNCursor* Cursor, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor);
    // Points the fields at another record of the same layout; the constants' types are
    // adjusted only when the tree changed since they last were (rows cost no tree walk).
    void AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields);
    // What AssignCursor does for fields still bound to the columns of the cursor whose record
    // Buffer is: points them at Buffer and adjusts the constants' types, without finding the
    // columns by name again.
    void AssignCursorBufferAgain(uint8_t* Buffer);
    void AssignAO(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor);

    // ---- Tree shape ----
    bool IsEmpty() const;
    bool IsField() const;
    // The root field's table and field names; 30198 when the root is not a field.
    void GetFieldInfo(std::string& TableName, std::string& FieldName) const;
    // The root is a field, or one of its direct children is.
    bool IsFieldsExpression() const;
    // Flattens AND nodes under an AND root into the root, in order.
    void MoveAndNodesToRoot();
    void AddNode(std::unique_ptr<TSKNExprNode> Node);
    // Conjoins Expr into this expression, taking its tree; Expr is left empty.
    void AddAndMoveNodesFromExpression(TSKNExpression& Expr);
    TSKNExprNode* RootNode() const { return FRootExprNode.get(); }
    std::unique_ptr<TSKNExprNode> ReleaseRootNode() {
        FConstantTypesAdjusted = false;
        ForgetKeptIndexOffers();
        return std::move(FRootExprNode);
    }
    // The tree's text (empty without a root).
    std::string TreeText() const;

    // ---- Index scans ----
    // Offers every comparison and null test reached through AND nodes to each index; each
    // that can serve an index's first column appends a key condition for it.
    void CreateIndexScanConditions(const TSKNIndexDefs& IndexDefs,
                                   TSKNScanSearchConditionArray& ScanConditions, int32_t SessionID);
    // Which kept offers' key values served (bit k for offer k) when the last conditions were
    // made, where they were made from kept offers (at most 64); false otherwise.
    bool KeptIndexOffersServed(uint64_t& Served) const;
    // Writes into the conditions an earlier search made from the kept offers (Served, as
    // KeptIndexOffersServed gave it then) the key values the constants hold now. False, key
    // values left half written, where the offers no longer hold, an offer's key serves now
    // where it did not then or the other way round, or a condition made from an expression is
    // not as one of the offers would make it now: the conditions are then to be made anew.
    bool RefillKeptIndexScanConditions(const TSKNIndexDefs& IndexDefs, int32_t SessionID,
                                       TSKNScanSearchConditionArray& ScanConditions,
                                       uint64_t Served);
    // The disjuncts of the OrNo-th OR reached through AND nodes (the disjuncts of an OR that is
    // itself a disjunct count as the outer OR's): the key conditions each one's comparisons
    // serve, reached through its AND nodes, in an array of their own per disjunct. False when
    // there is no such OR. The arrays stop at the first disjunct that has none (an empty array
    // then ends the list). Their nodes are never lent to a scan: the whole expression is still
    // tested on every record their ranges give.
    bool CreateIndexScanDisjuncts(
        int32_t OrNo, const TSKNIndexDefs& IndexDefs, int32_t SessionID,
        std::vector<std::unique_ptr<TSKNScanSearchConditionArray>>& Disjuncts);
    // The first node (reached through AND nodes) that serves the condition's next index column
    // adds it; false when none does.
    bool ExtendMultiFieldIndexCondition(TSKNScanSearchCondition& ScanCondition,
                                        const TSKNIndexDef& IndexDef);
    // Takes out of the tree the nodes of this expression that the two numbered conditions
    // were made from (a number outside the array stands for none); the expression keeps them
    // until they are given back. A node found nowhere in the tree is left alone.
    void RemoveExtractedNodes(const TSKNScanSearchConditionArray& ScanConditions,
                              int32_t ScanConditionNo, int32_t ScanEndConditionNo);
    // Puts a node RemoveExtractedNodes took out back into the tree; nothing for any other node,
    // so no node comes back twice.
    void ReturnExtractedNode(TSKNExprNode* Node);
    int32_t ExtractedNodeCount() const { return static_cast<int32_t>(FExtractedNodes.size()); }
    // Whether a search asked for index scan conditions again takes what the comparisons were
    // found to serve last time and only tests their new key values (off: every search offers
    // every node to every index; for tests).
    static inline std::atomic<bool> KeepIndexOffers{true};
    // How many searches took the offers kept so.
    static inline thread_local int64_t KeptIndexOffersTaken = 0;
    // What a comparison of the form field op constant (either way round) was found to be when
    // its offers were kept (with the field's name): the offers hold while all of it is still so.
    struct TComparisonShape {
        const TSKNExprNode* Operand0 = nullptr;
        const TSKNExprNode* Operand1 = nullptr;
        TSKNDataOperator Operator = doUNDEFINED;
        TSKNQuantifier Quantifier = qUNDEFINED;
        bool CaseInsensitive = false;
        bool PartialKey = false;
        bool ThreeValueLogic = true;
        const TSKNCursor* FieldCursor = nullptr;
        int32_t FieldNo = -1;
        int32_t FieldOffsetInBuffer = 0;
        int32_t FieldSize = 0;
        TSKNBaseFieldType FieldType = bftUnknown;
        bool FieldFromParent = false;
        bool operator==(const TComparisonShape&) const = default;
    };
    // How many searches, in all expressions, made their conditions from kept offers (for
    // tests).
    static inline std::atomic<int64_t> KeptIndexOfferUses{0};

    // ---- Settings ----
    TSKNCursor* Cursor() const { return LCursor; }
    // The cursor whose fields the next parse binds to.
    void SetCursor(TSKNCursor* Cursor) { LCursor = Cursor; }
    TDataSet* Dataset() const { return LDataset; }
    TSKNLexer* Lexer() const { return LLex; }
    bool CaseInsensitive() const { return FCaseInsensitive; }
    bool PartialKey() const { return FPartialKey; }
    bool ThreeValueLogic() const { return F3ValueLogic; }
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool Value) { FInMemory = Value; }
    const std::string& DatabaseName() const { return FDatabaseName; }
    const std::string& SessionName() const { return FSessionName; }
    void SetDatabaseName(const std::string& Value) { FDatabaseName = Value; }
    void SetSessionName(const std::string& Value) { FSessionName = Value; }
    // The work of the last parse (productions run), for diagnosis and tests.
    int64_t LastParseSteps() const { return FLastParseSteps; }

private:
    void FreeTree() {
        FConstantTypesAdjusted = false;
        FRootExprNode.reset();
        FExtractedNodes.clear();
        ForgetKeptIndexOffers();
    }
    void AdjustConstantTypes();

    // One index-scan candidate of the tree and the indexes whose first column its shape
    // serves, in the order of the index definitions; whether the key value serves them too is
    // tested at every use.
    struct TKeptIndexOffer {
        TSKNExprNodeComparison* Node = nullptr;
        TComparisonShape Shape;
        std::string FieldName;
        std::vector<const TSKNIndexDef*> IndexDefs;
    };
    // The offers of every candidate reached through AND nodes, in order, for one list of index
    // definitions in one state and one session. Built by the second search that asks (a
    // statement run once keeps nothing); forgotten when the tree is replaced or released.
    struct TKeptIndexOffers {
        bool Valid = false;
        bool Asked = false;
        // The last conditions were made from these offers, whose keys served as in Served.
        bool LastMadeFromKept = false;
        uint64_t Served = 0;
        const TSKNIndexDefs* IndexDefs = nullptr;
        uint64_t IndexDefsStamp = 0;
        int32_t SessionID = 0;
        std::vector<TKeptIndexOffer> Offers;
    };
    void ForgetKeptIndexOffers() {
        FKeptIndexOffers.Valid = false;
        FKeptIndexOffers.Asked = false;
        FKeptIndexOffers.LastMadeFromKept = false;
        FKeptIndexOffers.Offers.clear();
    }
    // The conditions made from the kept offers; false, nothing added, when they do not hold.
    bool CreateKeptIndexScanConditions(const TSKNIndexDefs& IndexDefs,
                                       TSKNScanSearchConditionArray& ScanConditions,
                                       int32_t SessionID);
    // Whether the kept offers hold for the index definitions, the session and the tree as it
    // is; the sides of the first offers, told apart while checking, in Told.
    // Told holds ToldCount entries.
    bool KeptIndexOffersHold(const TSKNIndexDefs& IndexDefs, int32_t SessionID,
                             TSKNComparisonSides* Told, size_t ToldCount) const;
    // Keeps the offers of the tree as it is; keeps nothing when a candidate is not a plain
    // comparison of a field with a constant.
    void KeepIndexOffersOf(const TSKNIndexDefs& IndexDefs, int32_t SessionID);

    TSKNLexer* LLex = nullptr;
    TSKNCursor* LCursor = nullptr;
    TDataSet* LDataset = nullptr;
    std::unique_ptr<TSKNExprNode> FRootExprNode;
    bool FCaseInsensitive = false;
    bool FPartialKey = false;
    bool F3ValueLogic = true;
    bool FInMemory = false;
    std::string FDatabaseName;
    std::string FSessionName;
    // The lexer of a filter: subquery nodes read from it again while the tree lives.
    std::unique_ptr<TSKNLexer> FOwnLexer;
    int64_t FLastParseSteps = 0;
    // The constants' types suit the tree as it is (cleared whenever the tree changes here).
    bool FConstantTypesAdjusted = false;
    // A node taken out of the tree while an index range serves it, with where it stood: its
    // parent (nullptr: it was the root) and the parent's children as they were then.
    struct TExtractedNode {
        std::unique_ptr<TSKNExprNode> Node;
        TSKNExprNode* Parent = nullptr;
        std::vector<const TSKNExprNode*> Siblings;
    };
    // Takes Node out of the AND nodes under Parent; false when it is not there.
    bool ExtractFromAndNodes(TSKNExprNode& Parent, const TSKNExprNode* Node);
    // Whether Node is the root or an AND node reached from it through AND nodes.
    bool IsAndNodeOfTree(const TSKNExprNode* Node) const;
    std::vector<TExtractedNode> FExtractedNodes;
    TKeptIndexOffers FKeptIndexOffers;
};

// Whether a whole number made a whole-number column's key value of an index scan condition is
// read and written as bytes (on, the default), or cast through a value and written by the
// cursor (the plain way, kept for comparing the two).
void SKNSetKeyValuesWrittenDirectly(bool Value);
// How many key values written so (engine/sql/fast_paths.h).
int64_t SKNKeyValuesWrittenDirectlyRuns();

// Whether a filter "Field <> Value" over a field an index leads tells a whole view's count which
// records it turns down by that index's ranges of the value and of nulls (on, the default), so
// that the view's other records are not read; off, every record is read and tested.
void SKNSetRejectedRangesRead(bool Value);
// How many filters that told their ranges (engine/sql/fast_paths.h).
int64_t SKNRejectedRangesReadRuns();

// Whether those ranges are also taken from a filter "Field IS NOT NULL" (the field's null keys)
// and from an OR of filters, one of which tells its ranges (on, the default); off, only a
// filter "Field <> Value" tells them.
void SKNSetNullTestRejectedRanges(bool Value);
// How many ranges told by a null test or an OR (engine/sql/fast_paths.h).
int64_t SKNNullTestRejectedRangesRuns();

// True for a non-null, non-empty text that parses as a default-value expression, names no
// field, yields a value and whose value's text differs from itself (CURRENT_DATE, NOW);
// false for plain literals and every other value. Never raises.
bool IsDefaultValueExpression(const TSKNVariant& Value);

// The column type of an SQL type name (ignoring case); aftUnknown for an unknown name.
TSKNAdvancedFieldType AdvancedFieldTypeByName(std::string_view Name);

// A ";"-separated name list: each item trimmed of blanks and upper-cased, in order. An empty
// text gives no item; a trailing ";" adds no empty item; two adjacent ";" add an empty one.
std::vector<std::string> SplitNameList(std::string_view Text);

// Installs the query engine's services into the storage engine (default values, cursor
// filters) and removes them again; the engine's start-up calls them.
void InstallExpressionServices();
void RemoveExpressionServices();
// The index-scan part of those services.
void InstallIndexScanServices();
void RemoveIndexScanServices();
// The pretest of Cursor's stored records its SQL filter Expression lets a scan make (the
// service a scan without an index asks for).
void MakeRecordPretest(TSKNExpression& Expression, const TSKNCursor& Cursor,
                       TSKNRecordPretest& Pretest);
