// The field node of expression trees: a column read from a cursor's record buffer or from the
// current row of a relational operator, possibly one of an outer query. A field node reads
// the buffer it was last bound to; names are resolved only when the tree is bound.
// Also the column services that relational operators give field nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expression_nodes.h"

// One column of a relational operator as a field node binds to it.
struct TSKNAOColumnInfo {
    int32_t FieldNo = -1;
    std::string FieldNameInAO;
    TSKNAdvancedFieldType FieldType = aftUnknown;
    int32_t FieldSize = 0;
    int32_t FieldPrecision = 0;
};

// Where a column of an operator's rows lies in the records of a stored table, found once by the
// operator (TSKNAOFieldServices::FindRecordPlace) and asked for the record on each row.
class TSKNAORecordPlace {
public:
    virtual ~TSKNAORecordPlace() = default;
    // The record that holds the column on the operator's current row; nullptr where the column
    // is to be read through the operator, or reads null (Null then set).
    virtual const uint8_t* Record(bool& Null) const = 0;
    // The column's physical field number, its place and size in the record, and its type.
    int32_t FieldNo = -1;
    int32_t Offset = 0;
    int32_t Size = 0;
    TSKNBaseFieldType Type = bftUnknown;
};

// What field nodes ask of relational operators; the operators fill the entries in when they
// start up. Until then no field binds to an operator.
struct TSKNAOFieldServices {
    // The operator's columns named FieldName (of TableName when it is not empty), in column
    // order: only the visible ones when ScanOnlyVisible; UnhideHidden lets hidden columns of
    // the operator's children count.
    std::vector<TSKNAOColumnInfo> (*FieldExists)(TSKNAO& AO, const std::string& TableName,
                                                 const std::string& FieldName, bool ScanOnlyVisible,
                                                 bool UnhideHidden) = nullptr;
    // Copies column FieldNo of the operator's current row into Value.
    void (*GetFieldValue)(TSKNAO& AO, int32_t FieldNo, TSKNVariant& Value) = nullptr;
    // Where column FieldNo of AO's rows is read straight from a stored record, as GetFieldValue
    // would read it; nullptr where it is read through GetFieldValue alone.
    std::unique_ptr<TSKNAORecordPlace> (*FindRecordPlace)(TSKNAO& AO, int32_t FieldNo) = nullptr;
};
extern TSKNAOFieldServices AOFieldServices;

class TSKNExprNodeField : public TSKNExprNode {
public:
    // Binds at once to Cursor when one is given (30115 when it has no such field).
    TSKNExprNodeField(TSKNCursor* Cursor, std::string FieldName, std::string TableName);
    std::unique_ptr<TSKNExprNode> Clone() const override;

    const TSKNExprNodeField* AsField() const override { return this; }
    TSKNVariant& GetDataValue() override;
    // Null Cursor: 30202. A field no source knows: 30115.
    void AssignCursor(TSKNCursor* Cursor, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;
    // Rebinds the inner fields, or (ApplyToParentQueryFields) those of the outer query.
    void AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) override;
    // 30197 when neither operator knows the field and it does not belong to the outer query.
    void AssignAO(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;
    // 30284 while the field is not bound.
    TSKNAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override { return FFieldSize; }
    int32_t GetPrecision() override { return FFieldPrecision; }
    bool CanBeAssigned(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                       bool ForHavingClause) override;
    bool CanBeUsedInGroupBy(const std::vector<std::string>& GroupByFields) override;
    // Where the field, bound to an operator (not of an outer query), lies in a stored record,
    // found on the first asking after each binding; nullptr where it is read through the
    // operator alone.
    const TSKNAORecordPlace* RecordPlace() const;

    TSKNCursor* LCursor = nullptr;
    TSKNAO* LAO = nullptr;
    uint8_t* LRecordBuffer = nullptr;
    std::string FTableName;
    std::string FFieldName;
    std::string FFieldNameInAO;
    // Bound to a cursor: the physical field number (visible or not); bound to an operator:
    // the operator's column number.
    int32_t FFieldNo = -1;
    int32_t FFieldOffsetInBuffer = 0;
    TSKNAdvancedFieldType FFieldType = aftUnknown;
    TSKNBaseFieldType FBaseFieldType = bftUnknown;
    int32_t FFieldSize = 0;
    int32_t FFieldPrecision = 0;
    bool FGetFromParent = false;
    bool FScanOnlyVisibleFieldsInAO = false;

protected:
    std::string NodeText() const override;

private:
    // The field's number in Cursor (by name, then through the visible list); -1 when absent.
    int32_t FindFieldInCursor(TSKNCursor* Cursor) const;
    // Binds to the operator's first column of the field's name; false when it has none. The
    // outer query's operator (OuterQuery) is already reading its rows: binding to it leaves its
    // columns as they are, hidden ones read as they stand.
    bool TryAssignAO(TSKNAO* AO, bool OuterQuery);
    void TakeCursorField(TSKNCursor* Cursor, int32_t FieldNo);
    // Reads a CLOB or wide CLOB field of the bound buffer in full through the cursor.
    void ReadBlobText();

    // A text that fills its whole field has no terminator in the record: it is put together
    // here with one, in room kept from row to row.
    std::string FTerminatedText;
    // What RecordPlace found for the binding, and whether it looked.
    mutable std::unique_ptr<TSKNAORecordPlace> FRecordPlace;
    mutable bool FRecordPlaceSought = false;
};

// Calls Field for each field of the tree under Root (and Constant, where given, for each
// constant); false (where either answered false, or a node of the tree may read more of a row
// than its fields' values, or read them some other way) where the fields' values alone do not
// decide the tree's value.
bool SKNEachFieldDecides(const TSKNExprNode& Root,
                         const std::function<bool(const TSKNExprNodeField&)>& Field,
                         const std::function<bool(const TSKNExprNodeConst&)>& Constant = {});
