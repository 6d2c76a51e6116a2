// The scalar functions of expressions: string functions, date and time functions, the
// mathematical functions of arithmetic nodes, the system values LASTAUTOINC and ROWNUM, and
// the Base64 decoder MIMETOBIN. Every function node evaluates its children afresh at each
// GetDataValue and writes its result, in the result's own type, into its value; SYSDATE, NOW
// and the CURRENT_ values read the calendar clock of OSEnvironment() at each evaluation.
// Integer results (CEIL, FLOOR, ROUND of one argument) never wrap: a result outside the
// 32-bit range raises 30508.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/date_format.h"
#include "engine/sql/expression_nodes.h"

// The mathematical functions of arithmetic nodes (doABS to doSQRT): the value and the type.
void CalculateMathFunction(TSKNExprNodeArithmetic& Node);
TSKNAdvancedFieldType MathFunctionDataType(TSKNExprNodeArithmetic& Node);

// The table that LASTAUTOINC reads; the component layer opens it.
class TSKNLastAutoincTable {
public:
    virtual ~TSKNLastAutoincTable() = default;
    // The column's type; aftUnknown when the table has no such column.
    virtual TSKNAdvancedFieldType FieldType(const std::string& ColumnName) = 0;
    virtual int64_t LastAutoincValue(const std::string& ColumnName) = 0;
};

// Filled in by the component layer when it starts up; until then LASTAUTOINC parses but
// cannot be evaluated (30513).
struct TSKNLastAutoincServices {
    // Opens the table read-only in the session and database named (in memory when asked).
    std::unique_ptr<TSKNLastAutoincTable> (*OpenTable)(const std::string& SessionName,
                                                       const std::string& DatabaseName,
                                                       const std::string& TableName,
                                                       bool InMemory) = nullptr;
};
extern TSKNLastAutoincServices LastAutoincServices;

class TSKNExprNodeStringFunction : public TSKNExprNode {
public:
    using TSKNExprNode::TSKNExprNode;
    std::unique_ptr<TSKNExprNode> Clone() const override;
    TSKNVariant& GetDataValue() override;
    TSKNAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;

private:
    // Child Index's value as a text (a null stays null, typed as a text) into Target.
    // The operand's type before it was read as text (a memo's type, for one).
    TSKNBaseFieldType ReadStringOperand(int32_t Index, TSKNVariant& Target);
    void Concatenate();
    void KeepMemoType(TSKNBaseFieldType Read);
    void ChangeCase();
    void ChangeTextCase();
    // The case of the node's own varchar value changed where it lies, as ChangeTextCase
    // changes it when it writes the text anew; false, nothing changed, where the value or the
    // code page does not allow it.
    bool ChangeOwnTextCaseInPlace(bool Upper);
    // The same for the node's own wide varchar value (its code units mapped one by one).
    bool ChangeOwnWideTextCaseInPlace(bool Upper);
    void Trim();
    void TrimText();
    void Substring();
};

class TSKNExprNodeDateFunction : public TSKNExprNode {
public:
    // DateFormat is the format text of TODATE and TOSTRING (empty for the others); an invalid
    // format raises the formatter's errors.
    TSKNExprNodeDateFunction(TSKNDataOperator Op, const std::string& DateFormat,
                             TSKNDateTimeExtractField ExtractField);
    std::unique_ptr<TSKNExprNode> Clone() const override;
    TSKNVariant& GetDataValue() override;
    TSKNAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;

    std::unique_ptr<TDateFormater> DateFormater;
    TSKNDateTimeExtractField ExtractDateTimeField = dtefYear;

protected:
    std::string NodeText() const override;

private:
    std::string FDateFormat;
};

class TSKNExprNodeSystem : public TSKNExprNode {
public:
    // For LASTAUTOINC the table is opened here when the component layer is there; 30337 when
    // it has no column ColumnName.
    TSKNExprNodeSystem(TSKNDataOperator Op, std::string SessionName, std::string DatabaseName,
                       std::string TableName, std::string ColumnName, bool InMemory);
    std::unique_ptr<TSKNExprNode> Clone() const override;
    TSKNVariant& GetDataValue() override;
    TSKNAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override { return 0; }

    std::string FSessionName;
    std::string FDatabaseName;
    std::string FTableName;
    std::string FColumnName;
    bool FInMemory = false;
    std::unique_ptr<TSKNLastAutoincTable> FTable;
    TSKNAdvancedFieldType FFieldType = aftUnknown;
    int32_t FRowNumValue = 0;

protected:
    std::string NodeText() const override;

private:
    // Opens the LASTAUTOINC table and takes the column's type; 30513 without the component
    // layer, 30337 for an unknown column.
    void OpenTable();
};

// MIMETOBIN: one constant child holding the Base64 text.
class TSKNExprNodeBlob : public TSKNExprNode {
public:
    using TSKNExprNode::TSKNExprNode;
    std::unique_ptr<TSKNExprNode> Clone() const override;
    TSKNVariant& GetDataValue() override;
    TSKNAdvancedFieldType GetDataType() override { return aftString; }
    int32_t GetDataSize() override { return 0; }
};
