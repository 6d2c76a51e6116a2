// The statement trace (see query_trace.h).

#include "engine/components/query_trace.h"

#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/db/db_types.h"
#include "platform/db/params.h"
#include "platform/os/format.h"

namespace {

// Written each time Start opens the file, so a file appended to over several runs holds one header
// per run.
constexpr const char* SHeader =
    "# quorvane query trace 1: micros, kind (open/exec), live (0/1/r), rows (- not counted), "
    "sql, then one Name:Type:Value field a parameter; \\\\ \\t \\n \\r escaped, \\N null, \\S "
    "secret\n";

// 0: the variable not read yet; 1: off; 2: on.
std::atomic<int> GState{0};

// A function-local static, made on its first use.
std::mutex& TraceLock() {
    static std::mutex Lock;
    return Lock;
}
FILE* GFile = nullptr;  // under TraceLock

// Reads the variable and opens its file; under TraceLock.
void Start() {
    // Start also serves a restart: the old file is closed before the variable is read again. An
    // unset or empty variable, or a file that cannot be opened, leaves the state off until the
    // next restart.
    if (GFile != nullptr) {
        std::fclose(GFile);
        GFile = nullptr;
    }
    const char* Path = std::getenv(SKNQueryTraceVariable);
    if (Path != nullptr && *Path != 0) {
        GFile = std::fopen(Path, "a");
        if (GFile != nullptr) {
            std::fputs(SHeader, GFile);
            std::fflush(GFile);
        } else {
            std::fprintf(stderr, "%s: cannot write the trace file %s\n", SKNQueryTraceVariable,
                         Path);
        }
    }
    // The state is stored last, after GFile is set, and is paired with the acquire loads in
    // SKNQueryTraceOn.
    GState.store(GFile != nullptr ? 2 : 1, std::memory_order_release);
}

bool IsNameCharacter(char C) {
    return std::isalnum(static_cast<unsigned char>(C)) != 0 || C == '_';
}

std::string Lower(std::string_view Text) {
    std::string Result(Text);
    for (char& C : Result) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Result;
}

bool SecretWord(std::string_view Name) {
    // A case-insensitive substring test, so "Card_No" and also "discard" count as secret.
    const std::string Low = Lower(Name);
    for (const char* Word : {"password", "passwd", "pwd", "card", "cvv", "cvc", "expiry"})
        if (Low.find(Word) != std::string::npos) return true;
    return false;
}

// The name that ends just before End (blanks, a closing bracket or quote skipped).
std::string_view NameBefore(std::string_view Text, size_t End) {
    // "[Password] = :p" gives "Password"; "t.pwd" gives "pwd", since "." is no name character.
    while (End > 0 && (Text[End - 1] == ' ' || Text[End - 1] == '\t' || Text[End - 1] == '\n' ||
                       Text[End - 1] == '\r' || Text[End - 1] == ']' || Text[End - 1] == '"'))
        --End;
    size_t Begin = End;
    while (Begin > 0 && IsNameCharacter(Text[Begin - 1])) --Begin;
    return Text.substr(Begin, End - Begin);
}

// The column compared with the parameter at Pos ("Column = :Name", "Column <> :Name").
std::string_view ComparedColumn(std::string_view Text, size_t Pos) {
    // For "pwd <> :x", the blank before ":x" is skipped, then "<>", then NameBefore gives "pwd".
    // With no comparison operator, as in "pwd LIKE :x", the answer is empty.
    size_t End = Pos;
    while (End > 0 && std::isspace(static_cast<unsigned char>(Text[End - 1])) != 0) --End;
    const size_t Operator = End;
    while (End > 0 && (Text[End - 1] == '=' || Text[End - 1] == '<' || Text[End - 1] == '>' ||
                       Text[End - 1] == '!'))
        --End;
    if (End == Operator) return {};
    return NameBefore(Text, End);
}

// The column an INSERT's value at Pos goes into: the same place in the column list.
std::string_view InsertedColumn(std::string_view Text, const std::string& Low, size_t Pos) {
    // Low is Text lower-cased byte by byte, so the two share offsets. For "insert into t (name,
    // pwd) values (:n, :p)", ":p" follows one top-level comma, so Place is 1, and the second entry
    // of the column list, "pwd", is answered.
    const size_t Values = Low.rfind("values", Pos);
    if (Values == std::string::npos) return {};
    const size_t Open = Low.find('(', Values);
    if (Open == std::string::npos || Open > Pos) return {};
    int Depth = 0;
    size_t Place = 0;
    // Commas inside nested parentheses, such as a function's arguments, do not count as places.
    for (size_t i = Open + 1; i < Pos; ++i) {
        if (Text[i] == '(') ++Depth;
        if (Text[i] == ')') --Depth;
        if (Text[i] == ',' && Depth == 0) ++Place;
        if (Depth < 0) return {};
    }
    // The column list is taken as the last ")" before VALUES and the "(" before it.
    const size_t Close = Low.rfind(')', Values);
    if (Close == std::string::npos) return {};
    const size_t ListOpen = Low.rfind('(', Close);
    if (ListOpen == std::string::npos) return {};
    size_t Start = ListOpen + 1;
    for (size_t Column = 0;; ++Column) {
        size_t Comma = Text.find(',', Start);
        if (Comma == std::string::npos || Comma > Close) Comma = Close;
        if (Column == Place) return NameBefore(Text, Comma);
        if (Comma == Close) return {};
        Start = Comma + 1;
    }
}

void AppendField(std::string& Line, std::string_view Text) {
    Line += '\t';
    Line += SKNTraceEscape(Text);
}

std::string DateText(double Value) {
    int Year = 0, Month = 0, Day = 0;
    // A date DecodeDate refuses is written as all zeros.
    if (!DecodeDate(Value, Year, Month, Day)) return "0000-00-00";
    char Text[32];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d", Year, Month, Day);
    return Text;
}

std::string TimeText(double Value) {
    int Hour = 0, Minute = 0, Second = 0, Milli = 0;
    DecodeTime(Value, Hour, Minute, Second, Milli);
    char Text[32];
    std::snprintf(Text, sizeof Text, "%02d:%02d:%02d.%03d", Hour, Minute, Second, Milli);
    return Text;
}

std::string ValueText(const TParam& Param) {
    char Text[40];
    switch (FieldValueKind(Param.DataType())) {
        case TFieldValueKind::Whole:
            std::snprintf(Text, sizeof Text, "%" PRId64, Param.AsLargeInt());
            return Text;
        case TFieldValueKind::Boolean:
            return Param.AsBoolean() ? "True" : "False";
        case TFieldValueKind::Number:
            // Seventeen significant digits are enough to read the same double back.
            std::snprintf(Text, sizeof Text, "%.17g", Param.AsFloat());
            return Text;
        case TFieldValueKind::Date:
        case TFieldValueKind::Time:
        case TFieldValueKind::DateTime:
            return SKNTraceDateTimeText(Param.DataType(), Param.AsDateTime());
        case TFieldValueKind::Bytes: {
            std::string Hex;
            // Two lowercase hex digits for each byte.
            for (const uint8_t Byte : Param.AsBlob()) {
                std::snprintf(Text, sizeof Text, "%02x", Byte);
                Hex += Text;
            }
            return Hex;
        }
        default:
            return Param.AsString();
    }
}

}  // namespace

std::string SKNTraceDateTimeText(TFieldType DataType, double Value) {
    if (DataType == TFieldType::ftDate) return DateText(Value);
    if (DataType == TFieldType::ftTime) return TimeText(Value);
    return DateText(Value) + " " + TimeText(Value);
}

bool SKNQueryTraceOn() {
    // Once the variable has been read, the state is read without the lock. Otherwise the state is
    // checked again under the lock, so only one caller runs Start.
    const int State = GState.load(std::memory_order_acquire);
    if (State != 0) return State == 2;
    std::lock_guard<std::mutex> Guard(TraceLock());
    if (GState.load(std::memory_order_acquire) == 0) Start();
    return GState.load(std::memory_order_acquire) == 2;
}

void SKNQueryTraceRestart() {
    std::lock_guard<std::mutex> Guard(TraceLock());
    Start();
}

void SKNQueryTraceWrite(const TSKNQueryTraceRun& Run) {
    // A run without SQL text writes nothing.
    if (!SKNQueryTraceOn() || Run.SQL == nullptr) return;
    char Head[96];
    // The live field is "0" for an exec or when no live result was asked for, "1" when the result
    // is live, and "r" when a live result was asked for but not given.
    std::snprintf(Head, sizeof Head, "%" PRId64 "\t%s\t%s\t", Run.Micros,
                  Run.Open ? "open" : "exec",
                  !Run.Open || !Run.RequestLive ? "0" : (Run.Live ? "1" : "r"));
    std::string Line = Head;
    // A negative count is written as "-".
    if (Run.Rows < 0) {
        Line += '-';
    } else {
        std::snprintf(Head, sizeof Head, "%" PRId64, Run.Rows);
        Line += Head;
    }
    // The lines' text ends with a line break, which is left out.
    std::string_view SQLText = *Run.SQL;
    // Trailing CR and LF are stripped, so "select 1" plus its line break is written as "select 1".
    while (!SQLText.empty() && (SQLText.back() == '\n' || SQLText.back() == '\r'))
        SQLText.remove_suffix(1);
    AppendField(Line, SQLText);
    if (Run.Params != nullptr) {
        for (int i = 0; i < Run.Params->Count(); ++i) {
            const TParam& Param = *Run.Params->Items(i);
            Line += '\t';
            Line += SKNTraceEscape(Param.Name());
            Line += ':';
            Line += FieldTypeName(Param.DataType());
            Line += ':';
            // The secret test comes before the null test, so a secret parameter shows \S even when
            // it is null.
            if (SKNTraceSecretParam(*Run.SQL, Param.Name()))
                Line += "\\S";
            else if (Param.IsNull() || Param.DataType() == TFieldType::ftUnknown)
                Line += "\\N";
            else
                Line += SKNTraceEscape(ValueText(Param));
        }
    }
    Line += '\n';
    // The line is built outside the lock. GFile is tested under the lock because a restart may
    // have closed the file in between.
    std::lock_guard<std::mutex> Guard(TraceLock());
    if (GFile == nullptr) return;
    std::fwrite(Line.data(), 1, Line.size(), GFile);
    std::fflush(GFile);
}

bool SKNTraceSecretParam(std::string_view SQLText, std::string_view Name) {
    if (SecretWord(Name)) return true;
    const std::string Low = Lower(SQLText);
    const std::string Wanted = ":" + Lower(Name);
    // Every ":name" in the text is tried; for the name "id", ":id2" is skipped because a name
    // character follows it.
    for (size_t Pos = Low.find(Wanted); Pos != std::string::npos; Pos = Low.find(Wanted, Pos + 1)) {
        const size_t After = Pos + Wanted.size();
        if (After < Low.size() && IsNameCharacter(Low[After])) continue;
        if (SecretWord(ComparedColumn(SQLText, Pos)) ||
            SecretWord(InsertedColumn(SQLText, Low, Pos)))
            return true;
    }
    return false;
}

std::string SKNTraceEscape(std::string_view Text) {
    std::string Result;
    Result.reserve(Text.size());
    for (const char C : Text) {
        switch (C) {
            case '\\':
                Result += "\\\\";
                break;
            case '\t':
                Result += "\\t";
                break;
            case '\n':
                Result += "\\n";
                break;
            case '\r':
                Result += "\\r";
                break;
            default:
                Result += C;
        }
    }
    return Result;
}

std::string SKNTraceUnescape(std::string_view Text) {
    std::string Result;
    Result.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        // A backslash at the very end is kept as it is.
        if (Text[i] != '\\' || i + 1 == Text.size()) {
            Result += Text[i];
            continue;
        }
        switch (Text[++i]) {
            case 't':
                Result += '\t';
                break;
            case 'n':
                Result += '\n';
                break;
            case 'r':
                Result += '\r';
                break;
            default:
                // Any other escaped character stands for itself: "\\" gives "\", while "\N" and
                // "\S" give N and S, so null and secret fields must be recognised before
                // unescaping.
                Result += Text[i];
        }
    }
    return Result;
}
