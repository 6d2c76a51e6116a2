// INSERT, UPDATE and DELETE, and the writing of engine values into dataset fields.

#include "engine/sql/sql_data_change.h"

#include <cctype>
#include <utility>

#include "engine/components/database.h"
#include "engine/components/dataset.h"
#include "engine/components/table.h"
#include "engine/sql/expression.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/typed_value.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"

namespace {

constexpr const char* UnexpectedEndMsg =
    "Unexpected end of SQL command found at line %d, column %d";
constexpr const char* TokenExpectedMsg =
    "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr const char* TableNameExpectedMsg =
    "Table name expected, but '%s' found at line %d, column %d";
constexpr const char* EndOfCommandExpectedMsg =
    "End of SQL command expected, but '%s' found at line %d, column %d";
constexpr const char* ValueCountMsg =
    "Number of field names does not equal the number of field values: %d <> %d. Found at line "
    "%d, column %d";

constexpr TTokenTypes NameTokens{tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                                 tktParameter};

[[maybe_unused]] bool IsSymbol(const TToken& Token, const char* Symbol) {
    return Token.TokenType == tktString && Token.Text == Symbol;
}

[[maybe_unused]] bool SameName(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(A[i])) !=
            std::toupper(static_cast<unsigned char>(B[i])))
            return false;
    return true;
}

// The SQL name of the type of a table component's field.
std::string FieldTypeName(TSKNTable& Table, const TField& Field) {
    const TSKNFieldDefs* Defs = Table.Handle() ? Table.Handle()->VisibleFieldDefs() : nullptr;
    const int32_t Index = Field.FieldNo() - 1;
    if (Defs && Index >= 0 && Index < Defs->GetCount())
        return AdvancedFieldTypeName(Defs->GetFieldDef(Index)->AdvancedFieldType());
    return AdvancedFieldTypeName(aftUnknown);
}

}  // namespace

// ---- Writing a value into a field ----

void AssignVariantToField(TSKNVariant* Value, TField* Field) {
    if (!Value) throw ESKNException(ecSQLAssignNilValue, "Value is Null");
    if (Value->IsNull()) {
        Field->Clear();
        return;
    }
    switch (Field->DataType()) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc:
            Field->SetAsInteger(Value->AsInteger());
            break;
        case TFieldType::ftDate:
            Field->SetAsDateTime(Value->AsTDate());
            break;
        case TFieldType::ftTime:
            Field->SetAsDateTime(Value->AsTTime());
            break;
        case TFieldType::ftDateTime:
        case TFieldType::ftTimeStamp:
            Field->SetAsDateTime(Value->AsTDateTime());
            break;
        case TFieldType::ftLargeint:
            Field->SetAsLargeInt(Value->AsInt64());
            break;
        case TFieldType::ftBlob:
        case TFieldType::ftGraphic:
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo:
            if (IsStringBaseFieldType(Value->DataType())) {
                // A wide text stays wide, a single-byte one single-byte.
                Field->SetAsVariant(Value->AsVariant());
            } else {
                std::vector<uint8_t> Bytes(static_cast<size_t>(Value->DataSize()));
                if (!Bytes.empty()) Value->CopyDataToAddress(Bytes.data(), Value->DataSize());
                Field->SetAsBytes(Bytes);
            }
            break;
        default:
            Field->SetAsVariant(Value->AsVariant());
            break;
    }
}

// ---- Shared by the three statements ----

namespace {

// The statement's table component, opened, and freed with its database component however the
// statement ends.
class TStatementTable {
public:
    TStatementTable(TSKNSQLCommand& Command, TSKNDataSet* Query,
                    const std::string& DatabaseFileName, bool InMemory, const std::string& Password,
                    const std::string& TableName) {
        Command.OpenStatementTable(Query, DatabaseFileName, FDatabase, FTable, InMemory, Password,
                                   TableName);
        FTable->Open();
    }
    ~TStatementTable() {
        try {
            if (FTable) FTable->Close();
        } catch (...) {
        }
        TSKNSQLCommand::CloseStatementTable(FTable, FDatabase);
    }
    TStatementTable(const TStatementTable&) = delete;
    TStatementTable& operator=(const TStatementTable&) = delete;

    TSKNTable& Table() { return *FTable; }

private:
    std::unique_ptr<TSKNDatabase> FDatabase;
    std::unique_ptr<TSKNTable> FTable;
};

[[noreturn]] void RaiseUnexpectedEnd(int32_t Code, const TToken& Token) {
    throw ESKNException(Code, UnexpectedEndMsg, {Token.LineNum, Token.ColumnNum});
}

[[noreturn]] void RaiseTokenExpected(int32_t Code, const char* Expected, const TToken& Token) {
    throw ESKNException(Code, TokenExpectedMsg,
                        {Expected, Token.Text, Token.LineNum, Token.ColumnNum});
}

}  // namespace

// ---- INSERT ----

TSKNSQLInsert::~TSKNSQLInsert() = default;

void TSKNSQLInsert::Parse() {
    if (Token.TokenType == tktNone)
        throw ESKNException(ecSQLInsertBlankCommand, "Blank SQL command");
    if (!NextToken()) RaiseUnexpectedEnd(ecSQLInsertUnexpectedEnd, Token);
    if (!IsReservedWord(Token, rwINTO)) RaiseTokenExpected(ecSQLInsertIntoExpected, "INTO", Token);
    NextToken();
    ParseTarget();
    if (Token.TokenType == tktLeftParenthesis) {
        TToken After;
        LLex->LookNextToken(After);
        if (IsReservedWord(After, rwSELECT)) {
            NextToken();
            ParseInnerQuery();
            if (Token.TokenType != tktRightParenthesis)
                throw ESKNException(ecSQLInsertQueryParenthesisMissing,
                                    "Missing symbol ')' at line %d, column %d",
                                    {Token.LineNum, Token.ColumnNum});
            NextToken();
            CheckCommandEnd();
            return;
        }
        ParseColumnList();
    }
    if (IsReservedWord(Token, rwVALUES)) {
        ParseValueRows();
        return;
    }
    if (Token.TokenType == tktLeftParenthesis) NextToken();
    if (!IsReservedWord(Token, rwSELECT))
        throw ESKNException(ecSQLInsertColumnListUnexpectedEnd, UnexpectedEndMsg,
                            {Token.LineNum, Token.ColumnNum});
    ParseInnerQuery();
    if (Token.TokenType == tktRightParenthesis) NextToken();
    CheckCommandEnd();
}

void TSKNSQLInsert::ParseTarget() {
    int32_t NameCode = ecSQLInsertTableNameExpected;
    if (IsReservedWord(Token, rwMEMORY)) {
        IntoMemory = true;
        NextToken();
        NameCode = ecSQLInsertTableNameAfterMemoryExpected;
    }
    if (!NameTokens.Contains(Token.TokenType)) RaiseAtToken(NameCode, TableNameExpectedMsg);
    TableName = TokenValueText();
    if (!NextToken()) RaiseUnexpectedEnd(ecSQLInsertTableNameUnexpectedEnd, Token);
    if (Token.TokenType == tktDot) {
        DatabaseFileName = TableName;
        NextToken();
        if (!TTokenTypes{tktString, tktQuotedString, tktBracketedString, tktParameter}.Contains(
                Token.TokenType))
            RaiseAtToken(ecSQLInsertFileTableNameExpected, TableNameExpectedMsg);
        TableName = TokenValueText();
        if (!NextToken()) RaiseUnexpectedEnd(ecSQLInsertTableNameUnexpectedEnd, Token);
    }
    if (IsReservedWord(Token, rwPASSWORD)) {
        NextToken();
        if (Token.TokenType != tktQuotedString && Token.TokenType != tktParameter)
            RaiseAtToken(ecSQLInsertQuotedPasswordExpected,
                         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found "
                         "at line %d, column %d");
        Password = TokenValueText();
        if (!NextToken()) RaiseUnexpectedEnd(ecSQLInsertPasswordUnexpectedEnd, Token);
    }
}

void TSKNSQLInsert::ParseColumnList() {
    FieldNames = std::make_unique<TStringList>();
    for (;;) {
        NextToken();
        if (!TTokenTypes{tktString, tktQuotedString, tktBracketedString, tktReservedWord}.Contains(
                Token.TokenType))
            RaiseAtToken(ecSQLInsertColumnNameExpected,
                         "Field name expected, but '%s' found at line %d, column %d");
        FieldNames->Add(Token.Text);
        NextToken();
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType != tktComma)
            RaiseAtToken(ecSQLInsertColumnSeparatorExpected,
                         "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    }
    if (!NextToken()) RaiseUnexpectedEnd(ecSQLInsertColumnListUnexpectedEnd, Token);
}

void TSKNSQLInsert::ParseValueRows() {
    NextToken();
    if (Token.TokenType != tktLeftParenthesis)
        RaiseAtToken(ecSQLInsertValuesParenthesisExpected,
                     "'(' symbol expected, but '%s' found at line %d, column %d");
    for (;;) {
        TValueRow& Row = FieldValues.emplace_back();
        Row.LineNum = Token.LineNum;
        Row.ColumnNum = Token.ColumnNum;
        for (;;) {
            if (!NextToken()) RaiseUnexpectedEnd(ecSQLInsertValueRowUnexpectedEnd, Token);
            auto Value = std::make_unique<TSKNExpression>();
            Value->ParseForValueExpression(LQuery, LLex);
            ReadCurrentToken();
            if (!Value->RootNode())
                RaiseAtToken(ecSQLInsertValueMissing,
                             "Error parsing parameter '%s' at line %d, column %d");
            Row.Values.push_back(std::move(Value));
            if (Token.TokenType == tktRightParenthesis) break;
            if (Token.TokenType == tktNone)
                RaiseUnexpectedEnd(ecSQLInsertValueRowUnexpectedEnd, Token);
            if (Token.TokenType != tktComma)
                RaiseAtToken(ecSQLInsertValueSeparatorExpected,
                             "')' or ',' symbol expected, but '%s' found at line %d, column %d");
        }
        // Every row names each listed column once: a row of another length has no column of
        // the list to write each of its values into.
        if (FieldNames && FieldNames->Count() != static_cast<int>(Row.Values.size()))
            throw ESKNException(ecSQLInsertValueCountMismatch, ValueCountMsg,
                                {FieldNames->Count(), static_cast<int64_t>(Row.Values.size()),
                                 Row.LineNum, Row.ColumnNum});
        if (!NextToken()) return;
        if (Token.TokenType != tktComma) break;
        NextToken();
        if (Token.TokenType != tktLeftParenthesis)
            RaiseAtToken(ecSQLInsertValuesParenthesisExpected,
                         "'(' symbol expected, but '%s' found at line %d, column %d");
    }
    CheckCommandEnd();
}

void TSKNSQLInsert::ParseInnerQuery() {
    throw ESKNException(ecSQLStatementNotAvailable, "The %s statement is not supported",
                        {"INSERT ... SELECT"});
}

void TSKNSQLInsert::CheckCommandEnd() {
    if (Token.TokenType != tktNone)
        RaiseAtToken(ecSQLInsertEndOfCommandExpected, EndOfCommandExpectedMsg);
}

void TSKNSQLInsert::ExecSQL(TSKNDataSet* Query, bool, bool, bool&, TSKNAO*, TSKNCursor*) {
    RowsAffected = 0;
    TStatementTable Target(*this, Query, DatabaseFileName, IntoMemory, Password, TableName);
    InsertValueRows(Target.Table());
}

void TSKNSQLInsert::InsertValueRows(TSKNTable& Table) {
    // Each row's target fields, decided before the row is inserted.
    std::vector<TField*> Targets;
    for (TValueRow& Row : FieldValues) {
        const auto Count = static_cast<int>(Row.Values.size());
        Targets.clear();
        if (FieldNames) {
            for (int j = 0; j < Count; ++j) {
                TField* Field = Table.FindField(FieldNames->Strings(j));
                if (!Field)
                    throw ESKNException(ecSQLInsertColumnNotFound,
                                        "Column '%s' not found in table '%s'",
                                        {FieldNames->Strings(j), TableName});
                Targets.push_back(Field);
            }
        } else {
            if (Count > Table.FieldCount())
                throw ESKNException(ecSQLInsertValueCountMismatch, ValueCountMsg,
                                    {Table.FieldCount(), Count, Row.LineNum, Row.ColumnNum});
            for (int j = 0; j < Count; ++j) Targets.push_back(Table.Fields()[j]);
        }
        Table.Insert();
        try {
            for (int j = 0; j < Count; ++j) {
                TSKNVariant* Value = Row.Values[static_cast<size_t>(j)]->GetValue(true);
                if (!Value)
                    throw ESKNException(ecSQLInsertValueUndefined,
                                        "Parameter Value undefined (FieldName='%s', Type='%s')",
                                        {Targets[static_cast<size_t>(j)]->FieldName(),
                                         FieldTypeName(Table, *Targets[static_cast<size_t>(j)])});
                AssignVariantToField(Value, Targets[static_cast<size_t>(j)]);
            }
            Table.Post();
        } catch (...) {
            Table.Cancel();
            throw;
        }
        ++RowsAffected;
    }
}
