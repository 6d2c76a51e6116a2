// Names and classes of the platform's field types.

#include "platform/db/db_types.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

bool SameText(std::string_view A, std::string_view B) {
    // Equal bytes need no case mapping: names are looked up in lists of names, mostly unequal.
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
               // Each byte is cast to unsigned char because passing a negative char value to
               // toupper is undefined.
               return x == y || std::toupper(static_cast<unsigned char>(x)) ==
                                    std::toupper(static_cast<unsigned char>(y));
           });
}

const char* FieldTypeName(TFieldType DataType) {
    // The table is read by the enumerator's number, so entry i names the type whose value is i,
    // and its order must follow TFieldType.
    static constexpr const char* Names[] = {
        "Unknown",    "String",     "SmallInt",      "Integer",     "Word",         "Boolean",
        "Float",      "Currency",   "BCD",           "Date",        "Time",         "DateTime",
        "Bytes",      "VarBytes",   "AutoInc",       "Blob",        "Memo",         "Graphic",
        "FmtMemo",    "ParadoxOle", "dBaseOle",      "TypedBinary", "Cursor",       "FixedChar",
        "WideString", "Largeint",   "ADT",           "Array",       "Reference",    "DataSet",
        "OraBlob",    "OraClob",    "Variant",       "Interface",   "IDispatch",    "Guid",
        "TimeStamp",  "FMTBcd",     "FixedWideChar", "WideMemo",    "OraTimeStamp", "OraInterval",
        "LongWord",   "Shortint",   "Byte",          "Extended",    "Connection",   "Params",
        "Stream"};
    std::size_t Index = static_cast<size_t>(DataType);
    // The table has 49 entries: value 48 gives "Stream", and 49 or more gives "Unknown" instead of
    // reading past the end.
    return Index < sizeof(Names) / sizeof(Names[0]) ? Names[Index] : "Unknown";
}

bool IsBlobFieldType(TFieldType DataType) {
    switch (DataType) {
        case TFieldType::ftBlob:
        case TFieldType::ftMemo:
        case TFieldType::ftGraphic:
        case TFieldType::ftFmtMemo:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftOraBlob:
        case TFieldType::ftOraClob:
        case TFieldType::ftWideMemo:
            return true;
        // Every other type gives false, including String, Bytes and VarBytes.
        default:
            return false;
    }
}
