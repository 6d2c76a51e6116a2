// Subquery nodes: parsing the query again from the node's own tokens, running it with the
// outer row, and the readers of its result.

#include "engine/sql/expression_subqueries.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <string>
#include <utility>

#include "engine/components/dataset.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/table.h"
#include "engine/sql/expression.h"
#include "engine/sql/expression_field.h"
#include "engine/sql/expression_parser.h"
#include "engine/sql/lexer.h"
#include "engine/sql/relational_operator.h"
#include "engine/sql/sql_select.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/value_conversion.h"
#include "engine/storage/tables/table_data.h"
#include "platform/os/text.h"

namespace {

// The table's rows per outer row asked about before EXISTS reads the correlated column's
// values once: a read of the table (and the ordering of its values) costs about as much as
// one index search per this many rows, so the rows asked about row by row cost at most as
// much as the read, whatever the number of outer rows.
std::atomic<int64_t> RowsPerProbe{4};
// Outer rows fewer than this are asked about row by row even where a walk tells how many come:
// the read opens a table component of its own, which costs some searches.
constexpr int64_t OuterRowsBeforeReadAtOnce = 16;
std::atomic<bool> ExistsFromValuesReadOnce{true};
std::atomic<bool> ValueSetTextsWidenedOnce{true};
thread_local int64_t ThreadTextsWidenedOnce = 0;
std::atomic<bool> ValueSetsReadTogether{true};
thread_local int64_t ThreadLookupsReadTogether = 0;
std::atomic<bool> LookupTextsByKeys{true};
thread_local int64_t ThreadLookupTextsByKeys = 0;
std::atomic<bool> KeepAssignBuild{true};
thread_local int64_t ThreadAssignBuildsRun = 0;
thread_local int64_t ThreadQueryBuilds = 0;
thread_local int64_t ThreadLookupAnswers = 0;
thread_local int64_t ThreadLookupBuilds = 0;
thread_local int64_t ThreadCorrelationBuilds = 0;

std::unique_ptr<TSKNExprNode> CreateSubqueryNode(TSKNExpression& Owner, TSKNLexer& Lexer,
                                                 bool OneColumn, bool OneRow) {
    return std::make_unique<TSKNExprNodeSubquery>(
        OneColumn, OneRow, dynamic_cast<TSKNDataSet*>(Owner.Dataset()), Lexer);
}

// A lexer holding one command: Tokens[Begin, End) of Source's current command.
std::unique_ptr<TSKNLexer> CopyTokens(const TSKNLexer& Source, int32_t CommandNo, int32_t Begin,
                                      int32_t End) {
    // A statement over a subquery is not kept for a next run: the subquery's own tokens would
    // not see new parameter values, nor its result new rows.
    Source.NoteTokensCopied();
    auto Copy = std::make_unique<TSKNLexer>(std::string(), nullptr, true);
    Copy->AddCommand();
    const std::vector<TToken>& Tokens = Source.Commands[static_cast<size_t>(CommandNo)].Tokens;
    for (int32_t i = Begin; i < End && i < static_cast<int32_t>(Tokens.size()); ++i)
        Copy->AddToken(Tokens[static_cast<size_t>(i)]);
    Copy->SetCurrentTokenNo(0);
    return Copy;
}

// Subqueries being parsed on this thread, the outer ones around the inner.
thread_local int32_t ParsingSubqueries = 0;

// Counts one subquery being parsed for its lifetime; refuses one nested too deeply.
class TSubqueryNesting {
public:
    explicit TSubqueryNesting(const TSKNLexer& Lexer) {
        if (ParsingSubqueries >= SKNMaxSubqueryNesting) {
            TToken At;
            Lexer.GetCurrentToken(At);
            throw ESKNException(
                ecSubqueriesNestedTooDeeply,
                "Subqueries nested too deeply (more than %d levels) at line %d, column %d",
                {SKNMaxSubqueryNesting, At.LineNum, At.ColumnNum});
        }
        ++ParsingSubqueries;
    }
    ~TSubqueryNesting() { --ParsingSubqueries; }
    TSubqueryNesting(const TSubqueryNesting&) = delete;
    TSubqueryNesting& operator=(const TSubqueryNesting&) = delete;
};

// While the query runs, the outer cursor's fields read the outer row the node was given.
class TOuterRowSwap {
public:
    TOuterRowSwap(TSKNCursor* Cursor, uint8_t* Buffer)
        : FCursor(Buffer ? Cursor : nullptr),
          FSaved(FCursor ? FCursor->CurrentRecordBuffer() : nullptr) {
        if (FCursor) FCursor->SetCurrentRecordBuffer(Buffer);
    }
    ~TOuterRowSwap() {
        if (FCursor) FCursor->SetCurrentRecordBuffer(FSaved);
    }
    TOuterRowSwap(const TOuterRowSwap&) = delete;
    TOuterRowSwap& operator=(const TOuterRowSwap&) = delete;

private:
    TSKNCursor* FCursor;
    uint8_t* FSaved;
};

// The comparison true exactly where Op is false (for ALL: no row may fail the comparison).
TSKNDataOperator Negated(TSKNDataOperator Op) {
    switch (Op) {
        case doEQ:
            return doNE;
        case doNE:
            return doEQ;
        case doGT:
            return doLE;
        case doLT:
            return doGE;
        case doGE:
            return doLT;
        case doLE:
            return doGT;
        default:
            return Op;
    }
}

// A single SELECT over one stored table, without DISTINCT, TOP, ORDER BY, grouping or INTO:
// its rows are those of the table through the filter, so the table can be read as it is.
bool ReadsOneTableAsItIs(const TSKNSQLUnion& Statement) {
    const TSKNQueryExprNode* Node = Statement.RootNode();
    if (!Node || Node->NodeType != qetSelect || !Node->SelectCommand) return false;
    if (!Statement.OrderBySpecs.empty() || !Statement.IntoTable.empty()) return false;
    const TSKNSQLSelect& Select = *Node->SelectCommand;
    return !Select.Distinct && Select.TopRowCount < 0 && Select.OrderBySpecs.empty() &&
           Select.IntoTable.empty() && Select.FromTables.size() == 1 &&
           Select.FromTables[0]->TableType == attTable && Select.GroupByFields.ItemCount() == 0 &&
           !Select.HavingCondition;
}

// The position of the first column a result shows.
int32_t FirstVisibleColumn(const TSKNAO& Tree) {
    if (Tree.ResultFieldsOrder().ItemCount > 0) return Tree.ResultFieldsOrder()[0];
    for (int32_t LinkNo = 0; LinkNo < Tree.FieldCount(); ++LinkNo)
        if (!Tree.FieldLink(LinkNo).IsHidden) return LinkNo;
    throw ESKNException(ecExpressionTypeUnknown, "Cannot determine expression type");
}

// The parts of a condition joined by AND, however the ANDs nest.
void CollectConjuncts(TSKNExprNode* Node, std::vector<TSKNExprNode*>& Parts) {
    if (Node->Operator == doAND && dynamic_cast<TSKNExprNodeBoolean*>(Node)) {
        for (int32_t i = 0; i < Node->ChildCount(); ++i) CollectConjuncts(Node->Child(i), Parts);
        return;
    }
    Parts.push_back(Node);
}

// Whether a condition reads only the subquery's own table (and constants), the same for every
// outer row and every time it is asked of a row: no field of the outer query, no subquery, no
// aggregate, nothing that changes from one call to the next.
bool ReadsOwnTableOnly(const TSKNExprNode& Node) {
    if (dynamic_cast<const TSKNExprNodeSubqueryBase*>(&Node)) return false;
    if (const TSKNExprNodeField* Field = Node.AsField(); Field && Field->FGetFromParent)
        return false;
    switch (Node.Operator) {
        case doSUM:
        case doAVG:
        case doMIN:
        case doMAX:
        case doCOUNT:
        case doCOUNTALL:
        case doRAND:
        case doSYSDATE:
        case doCURRENT_DATE:
        case doCURRENT_TIME:
        case doROWNUM:
        case doLASTAUTOINC:
            return false;
        default:
            break;
    }
    for (int32_t i = 0; i < Node.ChildCount(); ++i)
        if (!ReadsOwnTableOnly(*Node.Child(i))) return false;
    return true;
}

// The subquery nodes of an expression, however deep, not those inside their queries.
void CollectSubqueries(TSKNExprNode* Node, std::vector<TSKNExprNodeSubquery*>& Found) {
    if (auto* Subquery = dynamic_cast<TSKNExprNodeSubquery*>(Node)) Found.push_back(Subquery);
    for (int32_t i = 0; i < Node->ChildCount(); ++i) CollectSubqueries(Node->Child(i), Found);
}

// A single-byte text constant compared with a wide text column is widened for every row the
// comparison is asked of: widened once here, in the common type the comparison would give it,
// each row compares as before without the conversion. A parameter's constant keeps its type (its
// value may change); other comparisons are left as they are.
void WidenTextConstantsOnce(TSKNExprNode& Node) {
    for (int32_t i = 0; i < Node.ChildCount(); ++i) WidenTextConstantsOnce(*Node.Child(i));
    auto* Comparison = dynamic_cast<TSKNExprNodeComparison*>(&Node);
    if (!Comparison || Comparison->FQuantifier != qUNDEFINED || Node.ChildCount() != 2) return;
    for (int32_t i = 0; i < 2; ++i) {
        const TSKNExprNodeField* Field = Node.Child(i)->AsField();
        auto* Constant = dynamic_cast<TSKNExprNodeConst*>(Node.Child(1 - i));
        if (!Field || !IsWideStringBaseFieldType(Field->FBaseFieldType) || !Constant ||
            Constant->IsBoundToParam())
            continue;
        TSKNVariant& Value = Constant->GetDataValue();
        if (Value.IsNull() || !Value.IsStringDataType() || Value.IsWideStringDataType()) continue;
        const TSKNBaseFieldType Common =
            i == 0 ? GetResultBaseFieldType(Field->FBaseFieldType, Value.DataType(), true)
                   : GetResultBaseFieldType(Value.DataType(), Field->FBaseFieldType, true);
        if (!IsWideStringBaseFieldType(Common)) continue;
        Value.Cast(Common);
        ++ThreadTextsWidenedOnce;
    }
}

// A field of a type whose values order as they compare (no stream of a large object).
bool OrderedFieldType(TSKNBaseFieldType Type) {
    switch (Type) {
        case bftUnknown:
        case bftClob:
        case bftWideClob:
        case bftBlob:
            return false;
        default:
            return true;
    }
}

// A stored wide text as the collation reads it: its UTF-16 units up to the first zero unit,
// in place where the host reads them as they lie, else copied into Copy.
std::u16string_view WideTextOf(const TSKNVariant& Value, std::u16string& Copy) {
    const auto* Bytes = static_cast<const uint8_t*>(Value.pData());
    const size_t Units = static_cast<size_t>(std::max(Value.DataSize(), 0)) / 2;
    size_t Length = 0;
    while (Length < Units && (Bytes[2 * Length] != 0 || Bytes[2 * Length + 1] != 0)) ++Length;
    if (std::endian::native == std::endian::little &&
        reinterpret_cast<uintptr_t>(Bytes) % alignof(char16_t) == 0)
        return {reinterpret_cast<const char16_t*>(Bytes), Length};
    Copy.resize(Length);
    for (size_t k = 0; k < Length; ++k)
        Copy[k] = static_cast<char16_t>(Bytes[2 * k] | (Bytes[2 * k + 1] << 8));
    return Copy;
}

// The order of two wide texts under the collation, as two stored wide texts compare.
int CompareWide(std::u16string_view Left, std::u16string_view Right, bool CaseInsensitive) {
    int Result = 0;
    if (!TryCompareWideText(Left, Right, CaseInsensitive, Result))
        throw ESKNException(ecWideComparisonFailed,
                            "Your system does not support Unicode comparison. Please place "
                            "the file \"unicows.dll\" in the application's folder");
    return Result;
}

// The first position of 0..Count where Below is false (Count for none), Below being true on a
// first part of the positions and false on the rest. Outer rows often come in the order of
// their values (a table read in the order its keys were written), so the search gallops from
// LastAt, where the last one fell, before it halves.
template <class TBelow>
size_t GallopFrom(size_t LastAt, size_t Count, TBelow&& Below) {
    size_t Low = 0;
    size_t High = Count;
    const size_t From = std::min(LastAt, Count);
    if (From < Count) {
        if (Below(From)) {
            Low = From + 1;
            for (size_t Step = 1; From + Step < Count; Step *= 2) {
                if (!Below(From + Step)) {
                    High = From + Step;
                    break;
                }
                Low = From + Step + 1;
            }
        } else {
            High = From;
            for (size_t Step = 1; Step <= From; Step *= 2) {
                if (Below(From - Step)) {
                    Low = From - Step + 1;
                    break;
                }
                High = From - Step;
            }
        }
    }
    while (Low < High) {
        const size_t Middle = Low + (High - Low) / 2;
        if (Below(Middle))
            Low = Middle + 1;
        else
            High = Middle;
    }
    return Low;
}

// The count of changes made to the table a cursor reads; nullopt for a cursor of another kind.
std::optional<int32_t> TableStateOf(TSKNCursor* Cursor) {
    auto* Local = dynamic_cast<TSKNLocalCursor*>(Cursor);
    if (!Local || !Local->TableData()) return std::nullopt;
    return Local->TableData()->RecordTableState();
}

}  // namespace

// EXISTS (SELECT ... FROM T WHERE T.c = outer value AND conditions on T alone): T.c's values
// where the conditions hold, read once and ordered.
struct TSKNExprNodeSubquery::TLookup {
    bool Usable = false;
    // The comparison reads T.c = outer (true) or outer = T.c, with these flags.
    bool InnerOnLeft = true;
    bool CaseInsensitive = false;
    TSKNBaseFieldType ValueType = bftUnknown;
    // The outer side, bound to the outer row at each question.
    std::unique_ptr<TSKNExprNode> Outer;
    // T.c and the other conditions, bound to the table read.
    std::unique_ptr<TSKNExpression> Inner;
    std::vector<std::unique_ptr<TSKNExpression>> Conditions;
    // Questions asked of the kept tree before the values are read.
    int64_t ProbesBeforeBuild = 0;
    int64_t Probes = 0;
    bool Built = false;
    int32_t TableState = 0;
    std::vector<std::unique_ptr<TSKNVariant>> Values;
    // Where the last outer value fell among Values.
    size_t LastAt = 0;

    // Wide texts are kept as UTF-16 and compared by the collation directly, as stored wide texts
    // compare: no value is made for them. Each text once, in order.
    bool Wide = false;
    std::vector<std::u16string> Texts;
    // Where every text is of ASCII characters alone and the collation orders them by its
    // table: each text's collation key (AsciiCollationKey), the texts ordered by them; else
    // empty. A value of such characters is looked for by its own key.
    std::vector<std::string> Keys;
    std::string ValueKey;

    // Whether Value (of ValueType, not null) is among the values.
    bool Holds(const TSKNVariant& Value) {
        if (Wide) {
            std::u16string Copy;
            const std::u16string_view Text = WideTextOf(Value, Copy);
            if (!Keys.empty() && AsciiCollationKey(Text, CaseInsensitive, ValueKey)) {
                LastAt =
                    GallopFrom(LastAt, Keys.size(), [&](size_t At) { return Keys[At] < ValueKey; });
                return LastAt < Keys.size() && Keys[LastAt] == ValueKey;
            }
            LastAt = GallopFrom(LastAt, Texts.size(), [&](size_t At) {
                return CompareWide(Texts[At], Text, CaseInsensitive) < 0;
            });
            return LastAt < Texts.size() && CompareWide(Texts[LastAt], Text, CaseInsensitive) == 0;
        }
        LastAt = GallopFrom(LastAt, Values.size(),
                            [&](size_t At) { return Compare(*Values[At], Value) == cmprLower; });
        return LastAt < Values.size() && Compare(*Values[LastAt], Value) == cmprEqual;
    }

    TSKNCompareResult Compare(const TSKNVariant& Column, const TSKNVariant& Value) const {
        return InnerOnLeft ? Column.Compare(Value, true, CaseInsensitive, false)
                           : SwappedResult(Value.Compare(Column, true, CaseInsensitive, false));
    }
    static TSKNCompareResult SwappedResult(TSKNCompareResult Result) {
        if (Result == cmprLower) return cmprGreater;
        if (Result == cmprGreater) return cmprLower;
        return Result;
    }
};

// A statement and the tree built from it for the outer operator OuterAO; the tree goes first,
// while the database components the statement keeps for it are still there.
struct TSKNExprNodeSubquery::TAssignBuild {
    std::unique_ptr<TSKNSQLUnion> Statement;
    std::unique_ptr<TSKNAO> Tree;
    TSKNAO* OuterAO = nullptr;
    // The cursor of OuterAO when it reads a stored table: the query, in that operator's
    // filter, then runs with the cursor alone, whose fields are the operator's columns.
    TSKNCursor* OuterCursor = nullptr;
    ~TAssignBuild() { Tree.reset(); }

    // Whether a build with this outer operator and cursor makes the same tree: an outer
    // column the build found in OuterAO is found by its name in the cursor that reads it.
    bool Serves(TSKNAO* AO, TSKNCursor* Cursor) const {
        return AO ? AO == OuterAO : Cursor && Cursor == OuterCursor;
    }
};

TSKNExprNodeSubquery::TSKNExprNodeSubquery(bool MustHaveOneField, bool MustHaveOneRow,
                                           TSKNDataSet* Dataset, TSKNLexer& Lexer)
    : TSKNExprNodeSubqueryBase(doUNDEFINED, false, false),
      FMustHaveOneField(MustHaveOneField),
      FMustHaveOneRow(MustHaveOneRow),
      FValue(bftUnknown),
      LDataset(Dataset),
      FRowValue(bftUnknown) {
    const int32_t CommandNo = Lexer.CurrentCommandNo();
    const int32_t Begin = Lexer.GetCurrentTokenNo();
    // Parsing checks the syntax and leaves the lexer after the query.
    {
        TSubqueryNesting Nesting(Lexer);
        TSKNSQLCommand::Make<TSKNSQLUnion>(&Lexer, Dataset).reset();
    }
    FLexer = CopyTokens(Lexer, CommandNo, Begin, Lexer.GetCurrentTokenNo());
}

bool TSKNExprNodeSubquery::Correlated() {
    if (!FCorrelated && NamesTableOutsideItsFrom()) FCorrelated = true;
    if (!FCorrelated) {
        ++ThreadCorrelationBuilds;
        try {
            FCorrelated = !CanBeAssigned(nullptr, nullptr, nullptr, false);
        } catch (const Exception&) {
            // A query that cannot be built alone needs the outer query (or fails when it runs).
            FCorrelated = true;
        }
    }
    return *FCorrelated;
}

bool TSKNExprNodeSubquery::NamesTableOutsideItsFrom() {
    const std::vector<TToken>& Tokens = FLexer->Commands[0].Tokens;
    // A query inside the query may name tables of its own.
    if (std::count_if(Tokens.begin(), Tokens.end(),
                      [](const TToken& T) { return T.ReservedWord == rwSELECT; }) != 1)
        return false;
    std::unique_ptr<TSKNSQLUnion> Statement;
    try {
        Statement = ParseQuery();
    } catch (const Exception&) {
        return false;
    }
    return NamesTableOutsideItsFrom(*Statement);
}

bool TSKNExprNodeSubquery::NamesTableOutsideItsFrom(const TSKNSQLUnion& Statement) const {
    const std::vector<TToken>& Tokens = FLexer->Commands[0].Tokens;
    if (std::count_if(Tokens.begin(), Tokens.end(),
                      [](const TToken& T) { return T.ReservedWord == rwSELECT; }) != 1)
        return false;
    const TSKNQueryExprNode* Node = Statement.RootNode();
    if (!Node || Node->NodeType != qetSelect || !Node->SelectCommand) return false;
    // Every name the FROM gives a table by: its own, its pseudonym, its database.
    std::vector<const std::string*> Names;
    std::vector<const TSKNTableReference*> Pending;
    for (const auto& Table : Node->SelectCommand->FromTables) Pending.push_back(Table.get());
    while (!Pending.empty()) {
        const TSKNTableReference* Table = Pending.back();
        Pending.pop_back();
        if (Table->SubQuery) return false;
        for (const std::string* Name : {&Table->TableName, &Table->Pseudonym, &Table->DatabaseName})
            if (!Name->empty()) Names.push_back(Name);
        for (const TSKNTableReference* Side : {Table->LeftTable.get(), Table->RightTable.get()})
            if (Side) Pending.push_back(Side);
    }
    auto SameName = [](const std::string& A, const std::string& B) {
        return A.size() == B.size() &&
               std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
                   return std::toupper(static_cast<unsigned char>(a)) ==
                          std::toupper(static_cast<unsigned char>(b));
               });
    };
    auto IsWrittenName = [](const TToken& T) {
        if (T.TokenType == tktBracketedString || T.TokenType == tktQuotedString) return true;
        return T.TokenType == tktString && !T.Text.empty() &&
               (std::isalpha(static_cast<unsigned char>(T.Text[0])) || T.Text[0] == '_');
    };
    // A column named as Table.Column, of a table the FROM does not give.
    for (size_t i = 0; i + 2 < Tokens.size(); ++i) {
        if (!IsWrittenName(Tokens[i]) || Tokens[i + 1].TokenType != tktDot ||
            !IsWrittenName(Tokens[i + 2]))
            continue;
        if (i > 0 && Tokens[i - 1].TokenType == tktDot) continue;
        if (i + 3 < Tokens.size() && Tokens[i + 3].TokenType == tktDot) continue;
        const std::string& Qualifier = Tokens[i].Text;
        if (std::none_of(Names.begin(), Names.end(),
                         [&](const std::string* Name) { return SameName(*Name, Qualifier); }))
            return true;
    }
    return false;
}

TSKNExprNodeSubquery::TSKNExprNodeSubquery(const TSKNExprNodeSubquery& Source, int)
    : TSKNExprNodeSubqueryBase(doUNDEFINED, false, false),
      FMustHaveOneField(Source.FMustHaveOneField),
      FMustHaveOneRow(Source.FMustHaveOneRow),
      FValue(bftUnknown),
      LDataset(Source.LDataset),
      FLexer(CopyTokens(*Source.FLexer, 0, 0, Source.FLexer->Commands[0].NumTokens())),
      LAO(Source.LAO),
      LCursor(Source.LCursor),
      LCursorRecordBuffer(Source.LCursorRecordBuffer),
      FCorrelated(Source.FCorrelated),
      FRowValue(bftUnknown) {}

TSKNExprNodeSubquery::~TSKNExprNodeSubquery() { ForgetQuery(); }

std::unique_ptr<TSKNExprNode> TSKNExprNodeSubquery::Clone() const {
    std::unique_ptr<TSKNExprNodeSubquery> Copy(new TSKNExprNodeSubquery(*this, 0));
    CloneBaseInto(*Copy);
    return Copy;
}

std::unique_ptr<TSKNSQLUnion> TSKNExprNodeSubquery::ParseQuery() {
    FLexer->SetCurrentTokenNo(0);
    return TSKNSQLCommand::Make<TSKNSQLUnion>(FLexer.get(), LDataset);
}

// ---- Running ----

TDataSet& TSKNExprNodeSubquery::Result() {
    if (FSubquery && FReadsTableAsItIs) {
        // The next outer row: the same tree, its filter bound to the row anew.
        try {
            TOuterRowSwap Swap(LCursor, LCursorRecordBuffer);
            FSubquery->ExecuteAgain(LAO, LCursor);
        } catch (...) {
            ForgetQuery();
            throw;
        }
        ++FRunCount;
    } else if (!FSubquery || Correlated()) {
        FSubquery.reset();
        // The tree CanBeAssigned built for this outer operator is the one this run would build.
        std::unique_ptr<TAssignBuild> Built;
        if (FAssignBuild && FAssignBuild->Serves(LAO, LCursor)) Built = std::move(FAssignBuild);
        FAssignBuild.reset();
        std::unique_ptr<TSKNSQLUnion> Statement =
            Built ? std::move(Built->Statement) : ParseQuery();
        ++FBuildCount;
        // A correlated query over one table, as it is, reads the table itself: the tree is
        // kept and run again for every outer row, its rows found through the filter.
        const bool AsItIs = Correlated() && ReadsOneTableAsItIs(*Statement);
        {
            TOuterRowSwap Swap(LCursor, LCursorRecordBuffer);
            bool ReadOnly = true;
            if (Built && AsItIs) {
                ++ThreadAssignBuildsRun;
                Statement->ExecBuiltTree(std::move(Built->Tree), LDataset, false, AsItIs, ReadOnly,
                                         LAO, LCursor);
            } else {
                if (Built) {
                    // Built with other arguments: the statement goes with its tree.
                    Built->Statement = std::move(Statement);
                    Built.reset();
                    Statement = ParseQuery();
                }
                ++ThreadQueryBuilds;
                Statement->ExecSQL(LDataset, false, AsItIs, ReadOnly, LAO, LCursor);
            }
        }
        ++FRunCount;
        FSubquery = std::move(Statement);
        FReadsTableAsItIs = AsItIs && FSubquery->RootAO() && FSubquery->RootAO()->IsAOTable();
        // The kept tree searches its table with the same conditions for every outer row: the
        // way to scan is weighed once, and again only when the conditions change shape.
        if (FReadsTableAsItIs)
            if (TSKNCursor* Cursor = KeptTableCursor()) Cursor->KeptScanChoice.Enabled = true;
    }
    TDataSet* Data = FSubquery->GetResultDataset();
    if (!Data) throw ESKNException(ecExpressionTypeUnknown, "Cannot determine expression type");
    if (FMustHaveOneField && Data->FieldCount() != 1)
        throw ESKNException(ecSubqueryFieldCountInvalid,
                            "Subquery must have only one result field, but subquery's "
                            "FieldCount=%d",
                            {Data->FieldCount()});
    if (FMustHaveOneRow) {
        const int32_t Rows = Data->RecordCount();
        if (Rows == 0)
            throw ESKNException(ecSubqueryRowMissing,
                                "Subquery must have one row, but it contains 0 rows");
        if (Rows > 1) throw ESKNException(ecSubqueryRowsTooMany, "Subquery must have only one row");
    }
    return *Data;
}

TSKNCursor* TSKNExprNodeSubquery::KeptTableCursor() const {
    TSKNAO* Root = FReadsTableAsItIs && FSubquery ? FSubquery->RootAO() : nullptr;
    TSKNTable* Table = Root ? Root->ResultDataset() : nullptr;
    return Table ? Table->Handle() : nullptr;
}

void TSKNExprNodeSubquery::Release() {
    if (Correlated() && !FReadsTableAsItIs) FSubquery.reset();
}

void TSKNExprNodeSubquery::ForgetQuery() {
    // The cursor may serve other queries once the tree is gone: it keeps no choice of ours.
    if (TSKNCursor* Cursor = KeptTableCursor()) Cursor->KeptScanChoice = TSKNKeptScanChoice();
    FLookup.reset();
    FAssignBuild.reset();
    FSubquery.reset();
    FReadsTableAsItIs = false;
}

template <class TReader>
auto TSKNExprNodeSubquery::Read(TReader&& Reader) {
    struct TAfterRead {
        TSKNExprNodeSubquery& Node;
        ~TAfterRead() { Node.Release(); }
    } AfterRead{*this};
    return Reader(Result());
}

void TSKNExprNodeSubquery::ReadFirstColumn(TDataSet& Data, TSKNVariant& Into) {
    auto* Rows = dynamic_cast<TSKNDataSet*>(&Data);
    if (!Rows || Data.FieldCount() == 0) {
        Into.Clear(bftUnknown);
        return;
    }
    Rows->GetFieldValue(Into, 0, false);
}

// ---- Readers ----

TSKNVariant& TSKNExprNodeSubquery::GetDataValue() {
    Read([this](TDataSet& Data) {
        Data.First();
        if (Data.Eof())
            FValue.Clear(bftUnknown);
        else
            ReadFirstColumn(Data, FValue);
        return 0;
    });
    return FValue;
}

void TSKNExprNodeSubquery::ResetSubqueryFieldValues() {
    Read([this](TDataSet& Data) {
        const size_t Count = static_cast<size_t>(Data.FieldCount());
        FFieldValues.resize(Count);
        for (auto& Item : FFieldValues)
            if (!Item) Item = std::make_unique<TSKNVariant>(bftUnknown);
        Data.First();
        auto* Rows = dynamic_cast<TSKNDataSet*>(&Data);
        for (size_t i = 0; i < Count; ++i) {
            if (Data.Eof() || !Rows)
                FFieldValues[i]->Clear(bftUnknown);
            else
                Rows->GetFieldValue(*FFieldValues[i], static_cast<int32_t>(i), false);
        }
        return 0;
    });
}

TSKNVariant* TSKNExprNodeSubquery::GetSubqueryFieldValue(int32_t FieldNo) {
    if (FieldNo < 0 || static_cast<size_t>(FieldNo) >= FFieldValues.size()) return nullptr;
    return FFieldValues[static_cast<size_t>(FieldNo)].get();
}

bool TSKNExprNodeSubquery::HasRows() {
    bool Found = false;
    if (LookupAnswers(Found)) {
        ++ThreadLookupAnswers;
        return Found;
    }
    // The first row found answers: the rows after it are neither sought nor counted.
    return Read([](TDataSet& Data) {
        Data.First();
        return !Data.Eof();
    });
}

// ---- EXISTS from values read once ----

std::unique_ptr<TSKNExprNodeSubquery::TLookup> TSKNExprNodeSubquery::MakeLookup() {
    auto Lookup = std::make_unique<TLookup>();
    TSKNCursor* Cursor = KeptTableCursor();
    auto* Local = dynamic_cast<TSKNLocalCursor*>(Cursor);
    if (!Local || !Local->TableData() || !Local->TableData()->RecordManager() ||
        Cursor->FilterExpression() || Cursor->FilterRecord)
        return Lookup;
    const TSKNQueryExprNode* Node = FSubquery->RootNode();
    const TSKNSQLSelect* Select = Node ? Node->SelectCommand.get() : nullptr;
    // Every condition of the query is the table's filter.
    if (!Select || (Select->SearchCondition && !Select->SearchCondition->IsEmpty())) return Lookup;
    TSKNExpression* Filter = Cursor->SQLFilterExpression();
    if (!Filter || !Filter->RootNode()) return Lookup;
    std::vector<TSKNExprNode*> Parts;
    CollectConjuncts(Filter->RootNode(), Parts);
    TSKNExprNodeComparison* Tie = nullptr;
    for (TSKNExprNode* Part : Parts) {
        if (ReadsOwnTableOnly(*Part)) continue;
        auto* Equality = dynamic_cast<TSKNExprNodeComparison*>(Part);
        if (Tie || !Equality || Equality->Operator != doEQ || Equality->FQuantifier != qUNDEFINED ||
            Equality->FPartialKey || !Equality->F3ValueLogic || Equality->ChildCount() != 2)
            return Lookup;
        const TSKNExprNodeField* Left = Equality->Child(0)->AsField();
        const TSKNExprNodeField* Right = Equality->Child(1)->AsField();
        if (!Left || !Right || Left->FGetFromParent == Right->FGetFromParent) return Lookup;
        const TSKNExprNodeField* Column = Left->FGetFromParent ? Right : Left;
        const TSKNExprNodeField* Outer = Left->FGetFromParent ? Left : Right;
        // Values of one type on both sides, as they are stored.
        if (Column->LCursor != Cursor || Column->FBaseFieldType != Outer->FBaseFieldType ||
            !OrderedFieldType(Column->FBaseFieldType))
            return Lookup;
        Tie = Equality;
        Lookup->InnerOnLeft = !Left->FGetFromParent;
        Lookup->CaseInsensitive = Equality->FCaseInsensitive;
        Lookup->ValueType = Column->FBaseFieldType;
        Lookup->Outer = Outer->Clone();
        Lookup->Inner = std::make_unique<TSKNExpression>(Column->Clone());
    }
    if (!Tie) return Lookup;
    const bool Widen = ValueSetTextsWidenedOnce.load(std::memory_order_relaxed);
    for (TSKNExprNode* Part : Parts)
        if (Part != Tie) {
            std::unique_ptr<TSKNExprNode> Condition = Part->Clone();
            if (Widen) WidenTextConstantsOnce(*Condition);
            Lookup->Conditions.push_back(std::make_unique<TSKNExpression>(std::move(Condition)));
        }
    const int64_t PerProbe = RowsPerProbe.load(std::memory_order_relaxed);
    if (PerProbe < 0) return Lookup;
    const int64_t Rows = Local->TableData()->RecordManager()->RecordCount();
    // A few outer rows are answered row by row whatever the table's size.
    Lookup->ProbesBeforeBuild = PerProbe == 0 ? 0 : std::max<int64_t>(64, Rows / PerProbe);
    // Outer rows that a walk of their whole table asks about come as many as the table holds:
    // when they cost more row by row than the read, the read comes at once rather than after
    // the searches that tell so.
    const int64_t Walked = LCursor ? LCursor->RecordsWalkedForView : -1;
    if (Walked >= OuterRowsBeforeReadAtOnce && Walked >= Rows / std::max<int64_t>(PerProbe, 1))
        Lookup->ProbesBeforeBuild = 0;
    Lookup->Usable = true;
    return Lookup;
}

void TSKNExprNodeSubquery::CollectLookupsOverTheSameTable(std::vector<TLookup*>& Lookups) {
    TSKNExpression* Outer = LCursor ? LCursor->SQLFilterExpression() : nullptr;
    auto* Own = dynamic_cast<TSKNLocalCursor*>(KeptTableCursor());
    if (!Outer || !Outer->RootNode() || !Own) return;
    std::vector<TSKNExprNodeSubquery*> Others;
    CollectSubqueries(Outer->RootNode(), Others);
    if (std::find(Others.begin(), Others.end(), this) == Others.end()) return;
    for (TSKNExprNodeSubquery* Other : Others) {
        // Only one whose kept tree ran for this outer walk already has the shape to read by.
        if (Other == this || Other->LCursor != LCursor || !Other->FSubquery ||
            !Other->FReadsTableAsItIs)
            continue;
        auto* Its = dynamic_cast<TSKNLocalCursor*>(Other->KeptTableCursor());
        if (!Its || Its->TableData() != Own->TableData()) continue;
        if (!Other->FLookup) Other->FLookup = Other->MakeLookup();
        if (Other->FLookup->Usable && !Other->FLookup->Built)
            Lookups.push_back(Other->FLookup.get());
    }
}

void TSKNExprNodeSubquery::BuildLookup(TLookup& Lookup) {
    // Other EXISTS of the same outer WHERE over the same table take their values from the
    // same read.
    std::vector<TLookup*> Lookups{&Lookup};
    if (ValueSetsReadTogether.load(std::memory_order_relaxed))
        CollectLookupsOverTheSameTable(Lookups);
    for (TLookup* Each : Lookups) {
        Each->Built = false;
        Each->Values.clear();
        Each->Texts.clear();
        Each->Keys.clear();
        Each->Wide = Each->ValueType == bftWideChar || Each->ValueType == bftWideVarchar;
        Each->LastAt = 0;
    }
    const std::optional<int32_t> State = TableStateOf(KeptTableCursor());
    if (!State) {
        Lookup.Usable = false;
        return;
    }
    // A component of its own over the table, in the same session: it sees what the kept
    // tree would see, and the kept tree's cursor stays where it is.
    std::unique_ptr<TSKNTable> Table = SKNOpenTableBeside(*FSubquery->RootAO()->ResultDataset());
    TSKNCursor* Cursor = Table->Handle();
    // The records are read through the cursor alone, one after the other into one buffer.
    struct TOwnBuffer {
        TSKNCursor& Cursor;
        uint8_t* Saved;
        uint8_t* Buffer;
        ~TOwnBuffer() {
            Cursor.SetCurrentRecordBuffer(Saved);
            try {
                Cursor.FreeRecordBuffer(Buffer);
            } catch (...) {
                // The block goes back with the memory manager.
            }
        }
    } Own{*Cursor, Cursor->CurrentRecordBuffer(), Cursor->AllocateRecordBuffer()};
    uint8_t* Buffer = Own.Buffer;
    Cursor->SetCurrentRecordBuffer(Buffer);
    for (TLookup* Each : Lookups) {
        Each->Inner->AssignCursor(Cursor, nullptr, nullptr);
        Each->Inner->AssignCursorBuffer(Buffer, false);
        for (auto& Condition : Each->Conditions) {
            Condition->AssignCursor(Cursor, nullptr, nullptr);
            Condition->AssignCursorBuffer(Buffer, false);
        }
    }
    Cursor->InternalFirst();
    bool AnyUsable = true;
    while (AnyUsable && Cursor->GetRecordBuffer(grmNext) == grrOK) {
        AnyUsable = false;
        for (TLookup* Each : Lookups)
            if (Each->Usable) {
                TakeRecordValue(*Each);
                AnyUsable = AnyUsable || Each->Usable;
            }
    }
    for (TLookup* Each : Lookups) {
        if (!Each->Usable) continue;
        OrderLookupValues(*Each);
        Each->TableState = *State;
        Each->Built = true;
        ++ThreadLookupBuilds;
        if (Each != &Lookup) ++ThreadLookupsReadTogether;
    }
}

void TSKNExprNodeSubquery::TakeRecordValue(TLookup& Lookup) {
    for (auto& Condition : Lookup.Conditions)
        if (!Condition->GetResult()) return;
    const TSKNVariant* Column = Lookup.Inner->GetValue(true);
    // A null column equals nothing.
    if (!Column || Column->IsNull()) return;
    if (Column->DataType() != Lookup.ValueType) {
        Lookup.Values.clear();
        Lookup.Texts.clear();
        Lookup.Keys.clear();
        Lookup.Usable = false;
        return;
    }
    if (Lookup.Wide) {
        std::u16string Copy;
        Lookup.Texts.emplace_back(WideTextOf(*Column, Copy));
        return;
    }
    auto Copy = std::make_unique<TSKNVariant>(Column->DataType());
    Copy->Assign(*Column, true);
    Lookup.Values.push_back(std::move(Copy));
}

namespace {

// Texts of ASCII characters alone, put in the collation's order by their keys, which compare
// as bytes: a sort of many texts asks the collation nothing per comparison. False, the texts
// as they were, when a text has another character or the collation has no table.
bool OrderTextsByKeys(std::vector<std::u16string>& Texts, std::vector<std::string>& Keys,
                      bool CaseInsensitive) {
    std::vector<std::string> Made(Texts.size());
    for (size_t i = 0; i < Texts.size(); ++i)
        if (!AsciiCollationKey(Texts[i], CaseInsensitive, Made[i])) return false;
    std::vector<uint32_t> Order(Texts.size());
    for (size_t i = 0; i < Order.size(); ++i) Order[i] = static_cast<uint32_t>(i);
    std::sort(Order.begin(), Order.end(),
              [&](uint32_t A, uint32_t B) { return Made[A] < Made[B]; });
    std::vector<std::u16string> Ordered;
    Ordered.reserve(Texts.size());
    Keys.clear();
    Keys.reserve(Texts.size());
    // Texts the collation holds equal have one key: one of them answers for all.
    for (const uint32_t i : Order) {
        if (!Keys.empty() && Keys.back() == Made[i]) continue;
        Keys.push_back(std::move(Made[i]));
        Ordered.push_back(std::move(Texts[i]));
    }
    Texts = std::move(Ordered);
    return true;
}

}  // namespace

void TSKNExprNodeSubquery::OrderLookupValues(TLookup& Lookup) {
    const bool CaseInsensitive = Lookup.CaseInsensitive;
    Lookup.Keys.clear();
    if (Lookup.Wide && LookupTextsByKeys.load(std::memory_order_relaxed) &&
        OrderTextsByKeys(Lookup.Texts, Lookup.Keys, CaseInsensitive)) {
        ++ThreadLookupTextsByKeys;
    } else if (Lookup.Wide) {
        auto Order = [CaseInsensitive](const std::u16string& A, const std::u16string& B) {
            return CompareWide(A, B, CaseInsensitive);
        };
        std::sort(
            Lookup.Texts.begin(), Lookup.Texts.end(),
            [&](const std::u16string& A, const std::u16string& B) { return Order(A, B) < 0; });
        // Texts the collation holds equal lie side by side: one of them answers for all.
        Lookup.Texts.erase(std::unique(Lookup.Texts.begin(), Lookup.Texts.end(),
                                       [&](const std::u16string& A, const std::u16string& B) {
                                           return Order(A, B) == 0;
                                       }),
                           Lookup.Texts.end());
    }
    std::sort(Lookup.Values.begin(), Lookup.Values.end(),
              [CaseInsensitive](const std::unique_ptr<TSKNVariant>& A,
                                const std::unique_ptr<TSKNVariant>& B) {
                  return A->Compare(*B, true, CaseInsensitive, false) == cmprLower;
              });
}

bool TSKNExprNodeSubquery::LookupAnswers(bool& Found) {
    if (!ExistsFromValuesReadOnce.load(std::memory_order_relaxed)) return false;
    // The first row runs the query, which keeps its tree for the shape to be read from.
    if (!FSubquery || !FReadsTableAsItIs) return false;
    if (!FLookup) FLookup = MakeLookup();
    TLookup& Lookup = *FLookup;
    if (!Lookup.Usable) return false;
    // A change of the table since the values were read (by this statement too): the query
    // runs again for the rows, and the values are read anew once they cost less.
    const std::optional<int32_t> State = TableStateOf(KeptTableCursor());
    if (Lookup.Built && (!State || *State != Lookup.TableState)) {
        Lookup.Built = false;
        Lookup.Values.clear();
        Lookup.Texts.clear();
        Lookup.Keys.clear();
        Lookup.Probes = 0;
    }
    if (!Lookup.Built) {
        if (Lookup.Probes < Lookup.ProbesBeforeBuild) {
            ++Lookup.Probes;
            return false;
        }
        BuildLookup(Lookup);
        if (!Lookup.Built) return false;
    }
    const TSKNVariant* Outer = nullptr;
    {
        // The outer side is bound to the outer row as a run of the tree binds it.
        TOuterRowSwap Swap(LCursor, LCursorRecordBuffer);
        Lookup.Outer->AssignCursor(KeptTableCursor(), LAO, LCursor);
        Outer = &Lookup.Outer->GetDataValue();
    }
    if (Outer->IsNull()) {
        Found = false;
        return true;
    }
    if (Outer->DataType() != Lookup.ValueType) return false;
    Found = Lookup.Holds(*Outer);
    return true;
}

int64_t TSKNExprNodeSubquery::LookupAnswersOnThread() { return ThreadLookupAnswers; }

void SKNSetExistsFromValuesReadOnce(bool On) {
    ExistsFromValuesReadOnce.store(On, std::memory_order_relaxed);
}

int64_t SKNExistsFromValuesReadOnceRuns() { return ThreadLookupAnswers; }

void SKNSetValueSetTextsWidenedOnce(bool On) {
    ValueSetTextsWidenedOnce.store(On, std::memory_order_relaxed);
}

int64_t SKNValueSetTextsWidenedOnceRuns() { return ThreadTextsWidenedOnce; }

void SKNSetValueSetsReadTogether(bool On) {
    ValueSetsReadTogether.store(On, std::memory_order_relaxed);
}

int64_t SKNValueSetsReadTogetherRuns() { return ThreadLookupsReadTogether; }

void SKNSetLookupTextsByKeys(bool On) { LookupTextsByKeys.store(On, std::memory_order_relaxed); }

int64_t SKNLookupTextsByKeysRuns() { return ThreadLookupTextsByKeys; }

int64_t TSKNExprNodeSubquery::LookupBuildsOnThread() { return ThreadLookupBuilds; }

int64_t TSKNExprNodeSubquery::CorrelationBuildsOnThread() { return ThreadCorrelationBuilds; }

void TSKNExprNodeSubquery::SetLookupRowsPerProbe(int64_t Rows) {
    RowsPerProbe.store(Rows, std::memory_order_relaxed);
}

int64_t TSKNExprNodeSubquery::LookupRowsPerProbe() {
    return RowsPerProbe.load(std::memory_order_relaxed);
}

void TSKNExprNodeSubquery::SetKeepAssignBuild(bool Keep) {
    KeepAssignBuild.store(Keep, std::memory_order_relaxed);
}

int64_t TSKNExprNodeSubquery::AssignBuildsRunOnThread() { return ThreadAssignBuildsRun; }

int64_t TSKNExprNodeSubquery::QueryBuildsOnThread() { return ThreadQueryBuilds; }

bool TSKNExprNodeSubquery::ContainsValue(const TSKNVariant& Checked, bool CaseInsensitive) {
    if (Checked.IsNull()) return false;
    return Read([&](TDataSet& Data) {
        if (!Correlated()) return ValueSetContains(Data, Checked, CaseInsensitive);
        for (Data.First(); !Data.Eof(); Data.Next()) {
            ReadFirstColumn(Data, FRowValue);
            if (!FRowValue.IsNull() &&
                FRowValue.Compare(Checked, false, CaseInsensitive, false) == cmprEqual)
                return true;
        }
        return false;
    });
}

bool TSKNExprNodeSubquery::ValueSetContains(TDataSet& Data, const TSKNVariant& Checked,
                                            bool CaseInsensitive) {
    auto Lower = [CaseInsensitive](const std::unique_ptr<TSKNVariant>& A, const TSKNVariant& B) {
        return A->Compare(B, false, CaseInsensitive, false) == cmprLower;
    };
    if (FValueSetRun != FRunCount || FValueSetCaseInsensitive != CaseInsensitive) {
        // Read once for the run of the query: its non-null values, in their order.
        FValueSet.clear();
        FValueSetUniform = true;
        for (Data.First(); !Data.Eof(); Data.Next()) {
            ReadFirstColumn(Data, FRowValue);
            if (FRowValue.IsNull()) continue;
            auto Copy = std::make_unique<TSKNVariant>(FRowValue.DataType());
            Copy->Assign(FRowValue, true);
            FValueSetUniform =
                FValueSetUniform &&
                (FValueSet.empty() || Copy->DataType() == FValueSet.front()->DataType());
            FValueSet.push_back(std::move(Copy));
        }
        if (FValueSetUniform)
            std::sort(FValueSet.begin(), FValueSet.end(),
                      [&](const std::unique_ptr<TSKNVariant>& A,
                          const std::unique_ptr<TSKNVariant>& B) { return Lower(A, *B); });
        FValueSetRun = FRunCount;
        FValueSetCaseInsensitive = CaseInsensitive;
    }
    auto Equal = [&](const std::unique_ptr<TSKNVariant>& Item) {
        return Item->Compare(Checked, false, CaseInsensitive, false) == cmprEqual;
    };
    // Values of one type, asked for a value of that type, follow one order; any other question
    // is asked of every value as a read of the rows would.
    if (!FValueSetUniform || FValueSet.empty() ||
        FValueSet.front()->DataType() != Checked.DataType())
        return std::any_of(FValueSet.begin(), FValueSet.end(), Equal);
    const auto Found = std::lower_bound(FValueSet.begin(), FValueSet.end(), Checked, Lower);
    return Found != FValueSet.end() && Equal(*Found);
}

bool TSKNExprNodeSubquery::CompareQuantified(const TSKNVariant& Left, TSKNDataOperator Op,
                                             TSKNQuantifier Quantifier, bool /*TrueFalseNullLogic*/,
                                             bool CaseInsensitive, bool PartialKey) {
    // Value Op Column is asked as Column Op' Value.
    TSKNDataOperator ColumnOp = SwappedComparison(Op);
    if (Quantifier == qALL) ColumnOp = Negated(ColumnOp);
    return Read([&](TDataSet& Data) {
        Data.First();
        if (Data.Eof()) return false;
        // Two-valued: a null, on either side, is lower than every value and equal to a null.
        bool Any = false;
        for (; !Data.Eof() && !Any; Data.Next()) {
            ReadFirstColumn(Data, FRowValue);
            Any = ComparisonHolds(
                ColumnOp, FRowValue.Compare(Left, false, CaseInsensitive, PartialKey), false);
        }
        return Quantifier == qALL ? !Any : Any;
    });
}

// ---- Binding and inspection ----

void TSKNExprNodeSubquery::AssignAO(TSKNAO* AO, TSKNAO*, TSKNCursor*) {
    // A kept tree is bound to the outer operator it ran with.
    if (AO != LAO && FReadsTableAsItIs) ForgetQuery();
    LAO = AO;
}

void TSKNExprNodeSubquery::AssignCursor(TSKNCursor* Cursor, TSKNAO*, TSKNCursor*) {
    if (Cursor != LCursor && FReadsTableAsItIs) ForgetQuery();
    LCursor = Cursor;
    LCursorRecordBuffer = Cursor ? Cursor->CurrentRecordBuffer() : nullptr;
}

void TSKNExprNodeSubquery::AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) {
    if (!ApplyToParentQueryFields) LCursorRecordBuffer = Buffer;
}

bool TSKNExprNodeSubquery::CanBeAssigned(TSKNAO* AO, TSKNAO* /*ParentQueryAO*/,
                                         TSKNCursor* /*ParentCursor*/, bool /*ForHavingClause*/) {
    FAssignBuild.reset();
    std::unique_ptr<TSKNSQLUnion> Statement = ParseQuery();
    // A query known correlated by its names, over one table read as it is, is built here as
    // its first run beside AO builds it (the outer cursor decides nothing once AO names every
    // outer column): when its conditions all apply, that run executes this tree.
    if (AO && !FSubquery && KeepAssignBuild.load(std::memory_order_relaxed) &&
        ReadsOneTableAsItIs(*Statement)) {
        if (!FCorrelated && NamesTableOutsideItsFrom(*Statement)) FCorrelated = true;
        if (FCorrelated.value_or(false)) {
            auto Built = std::make_unique<TAssignBuild>();
            ++ThreadQueryBuilds;
            Built->Tree = Statement->BuildAOTree(LDataset, true, AO, nullptr, true);
            const bool Applied = Statement->AllConditionsApplied();
            if (!Applied) return false;
            Built->Statement = std::move(Statement);
            Built->OuterAO = AO;
            if (AO->IsAOTable() && AO->ResultDataset())
                Built->OuterCursor = AO->ResultDataset()->Handle();
            FAssignBuild = std::move(Built);
            return true;
        }
    }
    ++ThreadQueryBuilds;
    std::unique_ptr<TSKNAO> Tree = Statement->BuildAOTree(LDataset, false, AO, nullptr, true);
    const bool Applied = Statement->AllConditionsApplied();
    Tree.reset();
    return Applied;
}

TSKNAdvancedFieldType TSKNExprNodeSubquery::GetDataType() {
    std::unique_ptr<TSKNSQLUnion> Statement = ParseQuery();
    ++ThreadQueryBuilds;
    std::unique_ptr<TSKNAO> Tree = Statement->BuildAOTree(LDataset, false, LAO, LCursor, true);
    return Tree->GetFieldType(FirstVisibleColumn(*Tree));
}

int32_t TSKNExprNodeSubquery::GetDataSize() {
    std::unique_ptr<TSKNSQLUnion> Statement = ParseQuery();
    ++ThreadQueryBuilds;
    std::unique_ptr<TSKNAO> Tree = Statement->BuildAOTree(LDataset, false, LAO, LCursor, true);
    return Tree->GetFieldSize(FirstVisibleColumn(*Tree));
}

std::string TSKNExprNodeSubquery::NodeText() const {
    return std::string("Subquery") +
           (const_cast<TSKNExprNodeSubquery*>(this)->Correlated() ? " (correlated)" : "");
}

std::unique_ptr<TSKNTable> SKNOpenTableBeside(TSKNTable& Result) {
    auto Table = std::make_unique<TSKNTable>(nullptr);
    Table->SetSessionName(Result.SessionName());
    Table->SetDatabaseName(Result.DatabaseName());
    Table->SetTableName(Result.TableName());
    if (Result.InMemory()) Table->SetInMemory(true);
    Table->Open();
    return Table;
}

void InstallSubqueryServices() { ExpressionParserServices.CreateSubqueryNode = CreateSubqueryNode; }

void RemoveSubqueryServices() { ExpressionParserServices.CreateSubqueryNode = nullptr; }
