// Comma-separated text as the program writes and reads it: one record per line, every line
// ended by CR LF, no header line, the values split by the separator the caller names (a comma
// for the table files, the program's list separator for the statistics). A value in double
// quotes may hold the separator, line breaks and double quotes (written doubled); blanks and
// control characters around a value are not part of it. Reading checks the whole text before
// answering: a bad line raises ECsvError naming its line, and no record is answered at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/exception.h"

// A line that does not read, a value the chosen encoding cannot hold, or a file that cannot
// be read or written. Line is the line of the text the fault is on (counted from 1), or 0
// when it is no line's fault.
class ECsvError : public Exception {
public:
    ECsvError(int32_t Line, std::string Message) : Exception(std::move(Message)), FLine(Line) {}
    int32_t Line() const { return FLine; }
    const char* ClassName() const noexcept override { return "ECsvError"; }

private:
    int32_t FLine;
};

enum class TCsvQuoting : uint8_t {
    cqAll,         // every value in double quotes
    cqWhenNeeded,  // only a value that would not read back as it is without them
};

enum class TCsvEncoding : uint8_t {
    ceAnsi,  // the ANSI code page, no signature; a character it lacks is an error, not a "?"
    ceUtf8,  // UTF-8 after its signature, which the reader recognises
};

struct TCsvFormat {
    char Separator = ',';
    TCsvQuoting Quoting = TCsvQuoting::cqAll;
    TCsvEncoding Encoding = TCsvEncoding::ceAnsi;
};

// One record read, with the line it starts on (a quoted line break makes a record span lines).
struct TCsvRecord {
    int32_t Line = 0;
    std::vector<std::string> Values;
};

// The text of records (UTF-8), each line ended by CR LF; an empty list gives an empty text.
// Raises ECsvError for a separator that cannot separate values (a double quote, a blank, a
// control character or a byte of a multi-byte character).
std::string FormatCsvText(const std::vector<std::vector<std::string>>& Records,
                          const TCsvFormat& Format);
// The records of a text (UTF-8). Lines end at CR LF, LF or CR; the text's last line break
// starts no record, any other empty line is one record with one empty value.
std::vector<TCsvRecord> ParseCsvText(std::string_view Text, char Separator);

// Writes the records to a file in the format's encoding. The file is written whole beside its
// name and then put in its place, so a failure leaves an older file of that name as it was
// and no part of the new one.
void SaveCsvFile(const std::string& FileName, const std::vector<std::vector<std::string>>& Records,
                 const TCsvFormat& Format);
// Reads the records of a file: a Unicode signature (UTF-8, UTF-16 little or big endian)
// selects the encoding; without one, bytes that are UTF-8 text beyond ASCII are read as UTF-8,
// bytes of which no line is as text of the ANSI code page, and a file of both kinds of line
// line by line, each by its own. The errors name the file and the line.
std::vector<TCsvRecord> LoadCsvFile(const std::string& FileName, char Separator);
