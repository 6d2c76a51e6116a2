// Helpers of the expression tests: parsing a text as a value expression or a condition,
// reading results as text, and a small in-memory table (a test cursor over a field list with
// records in memory) whose records a condition is evaluated against.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/sql/lexer.h"
#include "engine/storage/core/errors.h"
#include "platform/os/text.h"
#include "test_cursor.h"
#include "test_fields.h"

// A parsed value expression with the lexer it came from.
struct TParsedValue {
    std::unique_ptr<TSKNLexer> Lexer;
    std::unique_ptr<TSKNExpression> Expression;
};

// Parses Text as one value expression (the whole text; a leftover token fails the test).
inline TParsedValue ParseValue(const std::string& Text, const TSKNSQLParams* Params = nullptr,
                               TSKNCursor* Cursor = nullptr) {
    TParsedValue Parsed;
    Parsed.Lexer = std::make_unique<TSKNLexer>(Text, Params, Params == nullptr);
    Parsed.Lexer->GetNextCommand();
    Parsed.Expression = std::make_unique<TSKNExpression>();
    Parsed.Expression->SetCursor(Cursor);
    Parsed.Expression->ParseForValueExpression(nullptr, Parsed.Lexer.get());
    TToken Rest;
    if (Parsed.Lexer->GetCurrentToken(Rest))
        throw ESKNException(1, "token left over: '%s'", {Rest.Text});
    return Parsed;
}

// The value as "TYPE:text" ("TYPE:NULL" for a null), TYPE the storage type's name.
inline std::string Shown(const TSKNVariant& Value) {
    std::string Type = BaseFieldTypeName(Value.DataType());
    if (Value.IsNull()) return Type + ":NULL";
    if (Value.DataType() == bftLogical) return Type + (Value.AsBoolean() ? ":TRUE" : ":FALSE");
    return Type + ":" + WideToUtf8(Value.AsWideString());
}

// The value's text only ("NULL" for a null; TRUE / FALSE for logical values).
inline std::string ValueText(const TSKNVariant& Value) {
    if (Value.IsNull()) return "NULL";
    if (Value.DataType() == bftLogical) return Value.AsBoolean() ? "TRUE" : "FALSE";
    return WideToUtf8(Value.AsWideString());
}

// Evaluates Text as a value expression and answers ValueText of the result.
inline std::string Evaluate(const std::string& Text, const TSKNSQLParams* Params = nullptr) {
    TParsedValue Parsed = ParseValue(Text, Params);
    if (!Parsed.Expression->RootNode()) return "<no expression>";
    return ValueText(*Parsed.Expression->GetValue(true));
}

inline std::string EvaluateShown(const std::string& Text) {
    TParsedValue Parsed = ParseValue(Text);
    if (!Parsed.Expression->RootNode()) return "<no expression>";
    return Shown(*Parsed.Expression->GetValue(true));
}

// Evaluates Text as a condition (a filter without fields), three-valued: TRUE, FALSE, NULL.
inline std::string Condition(const std::string& Text) {
    TSKNExpression Expression;
    Expression.ParseForFilter(nullptr, Text, false, false);
    return ValueText(*Expression.GetValue(true));
}

// A table in memory: a test cursor over the fields and a list of records.
class TMemoryTable {
public:
    explicit TMemoryTable(const std::vector<TTestField>& Fields)
        : FDefs(MakeFieldDefs(Fields)), FCursor(std::make_unique<TTestCursor>(FDefs.get())) {}

    TTestCursor& Cursor() { return *FCursor; }

    // Appends a record; each value is text (converted to the field's type) or nullptr for null.
    void Add(const std::vector<const char*>& Values) {
        std::vector<uint8_t> Record(static_cast<size_t>(FCursor->RecordBufferSize()), 0);
        FCursor->InternalInitRecord(Record.data(), true);
        for (size_t i = 0; i < Values.size(); ++i) {
            TSKNVariant Value(bftWideVarchar);
            if (Values[i]) Value.SetAsWideString(Utf8ToWide(Values[i]));
            if (Values[i] && !*Values[i]) Value.SetData("", 1, bftVarchar, true);
            FCursor->SetFieldValue(Value, static_cast<int32_t>(i), true, Record.data());
        }
        FRecords.push_back(std::move(Record));
    }

    // Positions the cursor's current record buffer on record Index.
    void Select(size_t Index) { FCursor->SetCurrentRecordBuffer(FRecords[Index].data()); }

    // The numbers (from 0) of the records the condition holds for, bound record by record.
    std::vector<int> Matching(TSKNExpression& Condition) {
        std::vector<int> Result;
        for (size_t i = 0; i < FRecords.size(); ++i) {
            Condition.AssignCursorBuffer(FRecords[i].data(), false);
            if (Condition.GetResult()) Result.push_back(static_cast<int>(i));
        }
        return Result;
    }

    std::vector<int> Filter(const std::string& Text, bool CaseInsensitive = false,
                            bool PartialKey = false) {
        TSKNExpression Condition;
        Condition.ParseForFilter(FCursor.get(), Text, CaseInsensitive, PartialKey);
        return Matching(Condition);
    }

    size_t Count() const { return FRecords.size(); }

private:
    std::unique_ptr<TSKNFieldDefs> FDefs;
    std::unique_ptr<TTestCursor> FCursor;
    std::vector<std::vector<uint8_t>> FRecords;
};
