// The dataset layer's error, EDatabaseError, and the routines that raise it. A check made
// for a component puts the component's name and ": " before the message, only when the
// component has a name. The layer's own message texts are kept here, in one place.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/os/exception.h"
#include "platform/os/format.h"

class TComponent;

QUORVANE_EXCEPTION_KIND(EDatabaseError, Exception);

// Raises EDatabaseError with Message, prefixed with "<Component name>: " when Component is
// given and named.
[[noreturn]] void DatabaseError(const std::string& Message, const TComponent* Component = nullptr);
// The same with a message formatted from a template and its arguments.
[[noreturn]] void DatabaseErrorFmt(const std::string& Message,
                                   std::initializer_list<TFormatArg> Args,
                                   const TComponent* Component = nullptr);

// The layer's message texts.
namespace DBMessages {
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* SNotBoolean = "'%s' is not a valid boolean value";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SFieldNameMissing = "Field name missing";
inline constexpr const char* SUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value";
inline constexpr const char* SInvalidFloatValue = "'%s' is not a valid floating point value";
inline constexpr const char* SDataSetMissing = "Field '%s' has no dataset";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* SFieldIndexError = "Field index out of range";
inline constexpr const char* SIndexFieldMissing = "Cannot access index field '%s'";
inline constexpr const char* SNoFieldIndexes = "No index currently active";
inline constexpr const char* SIndexNotFound = "Index '%s' not found";
inline constexpr const char* SNoIndexForFields = "No index for fields '%s'";
inline constexpr const char* SParameterNotFound = "Parameter '%s' not found";
inline constexpr const char* SBookmarkInvalid = "Bookmark not found for dataset";
}  // namespace DBMessages
