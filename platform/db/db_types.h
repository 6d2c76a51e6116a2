// The dataset layer's enumerations, sets and small record types, with the numbers the
// engine's components rely on (a dataset state is known by its number). The field types
// (TFieldType) live beside Variant.
// A set is a bit mask over an enumeration whose values stay below 64.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/db/variant.h"  // TFieldType

// A set of enumeration values, kept as a bit mask.
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> Items) {
        for (E Item : Items) Include(Item);
    }
    constexpr bool Contains(E Item) const { return (FBits & Bit(Item)) != 0; }
    constexpr TSet& Include(E Item) {
        FBits |= Bit(Item);
        return *this;
    }
    constexpr TSet& Exclude(E Item) {
        FBits &= ~Bit(Item);
        return *this;
    }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr uint64_t Bits() const { return FBits; }
    constexpr bool operator==(const TSet& Other) const { return FBits == Other.FBits; }
    constexpr TSet operator+(const TSet& Other) const { return FromBits(FBits | Other.FBits); }
    constexpr TSet operator-(const TSet& Other) const { return FromBits(FBits & ~Other.FBits); }
    constexpr TSet operator*(const TSet& Other) const { return FromBits(FBits & Other.FBits); }

private:
    static constexpr uint64_t Bit(E Item) { return uint64_t{1} << static_cast<unsigned>(Item); }
    static constexpr TSet FromBits(uint64_t Bits) {
        TSet Result;
        Result.FBits = Bits;
        return Result;
    }
    uint64_t FBits = 0;
};

enum class TDataSetState : uint8_t {
    dsInactive = 0,
    dsBrowse = 1,
    dsEdit = 2,
    dsInsert = 3,
    dsSetKey = 4,
    dsCalcFields = 5,
    dsFilter = 6,
    dsNewValue = 7,
    dsOldValue = 8,
    dsInternalCalc = 11,
};

// What a dataset tells its data sources and links.
enum class TDataEvent : uint8_t {
    deFieldChange = 0,      // Info: the field
    deRecordChange = 1,     // Info: the field, or nothing for the whole record
    deDataSetChange = 2,    // the records shown changed as a whole
    deDataSetScroll = 3,    // Info: how far the buffer ring rotated
    deLayoutChange = 4,     // fields or their order changed
    deUpdateRecord = 5,     // linked controls write their pending text into the fields
    deUpdateState = 6,      // the state changed
    deCheckBrowseMode = 7,  // linked detail datasets and controls leave their editing
    dePropertyChange = 8,   // a property that shapes the records changed
    deFieldListChange = 9,
    deFocusControl = 10,
};

// Names of the layer (fields, parameters, definitions, components) compare ignoring the case
// of ASCII letters.
bool SameText(std::string_view A, std::string_view B);

// The type's name as the layer prints it in messages ("String", "Integer", ...).
const char* FieldTypeName(TFieldType DataType);
// Types whose values live in a BLOB rather than in the record buffer.
bool IsBlobFieldType(TFieldType DataType);

enum class TFieldKind : uint8_t { fkData = 0, fkCalculated = 1, fkLookup = 2, fkInternalCalc = 3 };

// How a dataset asks its descendant for a record, and what it gets back.
enum class TGetMode : uint8_t { gmCurrent = 0, gmNext = 1, gmPrior = 2 };
enum class TGetResult : uint8_t { grOK = 0, grBOF = 1, grEOF = 2, grError = 3 };

// Where a record buffer stands: on a record, before the first, after the last, or a new one.
enum class TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

enum class TResyncModeItem : uint8_t { rmExact = 0, rmCenter = 1 };
using TResyncMode = TSet<TResyncModeItem>;

enum class TLocateOption : uint8_t { loCaseInsensitive = 0, loPartialKey = 1 };
using TLocateOptions = TSet<TLocateOption>;

enum class TFilterOption : uint8_t { foCaseInsensitive = 0, foNoPartialCompare = 1 };
using TFilterOptions = TSet<TFilterOption>;

enum class TIndexOption : uint8_t {
    ixPrimary = 0,
    ixUnique = 1,
    ixDescending = 2,
    ixCaseInsensitive = 3,
    ixExpression = 4,
    ixNonMaintained = 5,
};
using TIndexOptions = TSet<TIndexOption>;

enum class TBlobStreamMode : uint8_t { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

// What a data provider asks a dataset to apply, and what the dataset's handler did.
enum class TUpdateKind : uint8_t { ukModify = 0, ukInsert = 1, ukDelete = 2 };
enum class TUpdateAction : uint8_t {
    uaFail = 0,
    uaAbort = 1,
    uaSkip = 2,
    uaRetry = 3,
    uaApplied = 4
};

enum class TParamType : uint8_t {
    ptUnknown = 0,
    ptInput = 1,
    ptOutput = 2,
    ptInputOutput = 3,
    ptResult = 4,
};

// A record buffer of a dataset: raw bytes laid out by the dataset's descendant.
using TRecordBuffer = uint8_t*;
// A bookmark: the bytes a dataset copies out of a record buffer; empty means none.
using TBookmark = std::vector<uint8_t>;

// The platform's SQL time-stamp record, the native value of a time-stamp field.
struct TSQLTimeStamp {
    int16_t Year = 0;
    uint16_t Month = 0;
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint32_t Fractions = 0;  // milliseconds
    bool operator==(const TSQLTimeStamp&) const = default;
};
static_assert(sizeof(TSQLTimeStamp) == 16, "the time-stamp record has no padding");
