/*
 * Replays a program's traced SQL on our engine and on an SQLite copy of the same database, then
 * compares their times and results. ReplayHotelTrace reads the trace with ReadHotelTrace and
 * copies the database file into a work folder. Unless OursOnly is set, CopyTables rebuilds every
 * table, row, index and unique constraint in SQLite and records each table's columns in a
 * THotelSchema. TranslateForSQLite then rewrites each statement for SQLite, using that schema to
 * qualify ambiguous columns. RunOurs and RunLite time the best of several runs, and their results
 * are compared by an order-free checksum. When the checksums differ, both sides run again with
 * rows kept, so FirstDifference can name the first differing value.
 */
#include "hotel_screens.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "../reference_sqlite.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/components/query_trace.h"
#include "engine/components/table.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/typed_value.h"
#include "platform/db/db_types.h"
#include "platform/db/definitions.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "platform/db/string_list.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// The copy is opened under this name, and both CopyTables' tables and the replay query find the
// database through it. The database must therefore be open before either of them is used.
constexpr const char* SDatabaseName = "HOTELREPLAY";

// Returns the elapsed time in seconds as a double, measured on the steady clock.
double Since(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

std::string Lower(std::string Text) {
    for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

// Every tab splits the line, so empty fields are kept: "a\t\tb" gives "a", "" and "b", and a line
// without a tab gives a single field.
std::vector<std::string> SplitTabs(const std::string& Line) {
    std::vector<std::string> Fields;
    size_t Start = 0;
    for (;;) {
        const size_t Tab = Line.find('\t', Start);
        Fields.push_back(Line.substr(Start, Tab == std::string::npos ? Tab : Tab - Start));
        if (Tab == std::string::npos) return Fields;
        Start = Tab + 1;
    }
}

// Scans every enum value up to ftStream and compares its FieldTypeName with Name. An unknown name
// gives ftUnknown.
TFieldType FieldTypeNamed(const std::string& Name) {
    for (int i = 0; i <= static_cast<int>(TFieldType::ftStream); ++i)
        if (Name == FieldTypeName(static_cast<TFieldType>(i))) return static_cast<TFieldType>(i);
    return TFieldType::ftUnknown;
}

// ---- Values as both engines show them ----

// A number the same on both sides: whole numbers without decimals, others to four places.
std::string NumberText(double Value) {
    char Text[64];
    // Whole values below 1e15 in magnitude print with no decimals, so 3.0 gives "3", while 2.5
    // gives "2.5000". Larger whole values take the %.4f form, since they may not fit the long long
    // cast exactly.
    if (std::fabs(Value) < 1e15 && Value == std::floor(Value))
        std::snprintf(Text, sizeof Text, "%lld", static_cast<long long>(Value));
    else
        std::snprintf(Text, sizeof Text, "%.4f", Value);
    return Text;
}

// The value of one of our fields as text both engines agree on.
std::string FieldText(const TField& Field) {
    // "\N" is the null marker that ColumnText and the trace use too, so nulls compare equal on
    // both sides.
    if (Field.IsNull()) return "\\N";
    switch (FieldValueKind(Field.DataType())) {
        case TFieldValueKind::Whole:
            return NumberText(static_cast<double>(Field.AsLargeInt()));
        case TFieldValueKind::Number:
            return NumberText(Field.AsFloat());
        case TFieldValueKind::Boolean:
            return Field.AsBoolean() ? "1" : "0";
        case TFieldValueKind::Date:
        case TFieldValueKind::Time:
        case TFieldValueKind::DateTime:
            // Dates and times use the trace's text form, which is also the form CopyTables stores
            // in SQLite's TEXT columns.
            return SKNTraceDateTimeText(Field.DataType(), Field.AsDateTime());
        case TFieldValueKind::Bytes: {
            const std::vector<uint8_t> Bytes = Field.AsBytes();
            return std::string(Bytes.begin(), Bytes.end());
        }
        case TFieldValueKind::Text:
            break;
    }
    // Text kinds fall through to the field's plain string.
    return Field.AsString();
}

// The case is chosen by SQLite's storage class for this row's value, not by the declared column
// type. Text and blobs both come back as raw bytes, and a null pointer, as for a zero-length blob,
// gives an empty text.
std::string ColumnText(sqlite3_stmt* Statement, int Column) {
    switch (sqlite3_column_type(Statement, Column)) {
        case SQLITE_NULL:
            return "\\N";
        case SQLITE_INTEGER:
            return NumberText(static_cast<double>(sqlite3_column_int64(Statement, Column)));
        case SQLITE_FLOAT:
            return NumberText(sqlite3_column_double(Statement, Column));
        default: {
            const auto* Bytes = static_cast<const char*>(sqlite3_column_blob(Statement, Column));
            return std::string(Bytes == nullptr ? "" : Bytes,
                               static_cast<size_t>(sqlite3_column_bytes(Statement, Column)));
        }
    }
}

// A result's rows and a checksum of their values that does not depend on their order.
struct TResultSum {
    // Rows counts the rows added. For a statement that changes rows, RunOurs and RunLite set it to
    // the affected count instead.
    int64_t Rows = 0;
    uint64_t Sum = 0;
    // With Keep, the rows' values themselves, to show where two results differ.
    bool Keep = false;
    std::vector<std::vector<std::string>> Kept;
    // An empty text counts as null: our engine stores it so.
    void AddRow(std::vector<std::string>& Values) {
        // AddRow changes the caller's vector in place: each empty value becomes "\N" before it is
        // kept or hashed.
        for (std::string& Value : Values)
            if (Value.empty()) Value = "\\N";
        if (Keep) Kept.push_back(Values);
        // Each row's hash runs over its values' bytes, with an extra step after every value so
        // that "ab","c" and "a","bc" differ. Row hashes are added, and the sum wraps modulo 2^64,
        // so the row order does not change Sum.
        uint64_t Hash = 1469598103934665603ull;
        for (const std::string& Value : Values) {
            for (const char C : Value)
                Hash = (Hash ^ static_cast<unsigned char>(C)) * 1099511628211ull;
            Hash = (Hash ^ 0x1f) * 1099511628211ull;
        }
        ++Rows;
        Sum += Hash;
    }
    // Adding Rows to Sum makes two results with different row counts differ even when their sums
    // happen to agree. For a statement that changes rows, Sum stays 0, so the checksum is the
    // affected count.
    int64_t Checksum() const { return static_cast<int64_t>(Sum) + Rows; }
};

// ---- The copy of the database into SQLite ----

void SQLiteCheck(sqlite3* Database, int Code, const std::string& What) {
    // SQLITE_ROW and SQLITE_DONE pass as well, so the result of sqlite3_step can be checked with
    // this too.
    if (Code != SQLITE_OK && Code != SQLITE_DONE && Code != SQLITE_ROW)
        throw std::runtime_error(What + ": " + sqlite3_errmsg(Database));
}

void SQLiteExec(sqlite3* Database, const std::string& SQL) {
    SQLiteCheck(Database, sqlite3_exec(Database, SQL.c_str(), nullptr, nullptr, nullptr), SQL);
}

// UPPER and LOWER of a text by the case mapping our engine's UPPER and LOWER use (every
// alphabet, Greek too), where SQLite's own fold ASCII letters alone.
void ChangeCase(sqlite3_context* Context, int, sqlite3_value** Values) {
    // A null argument gives a null result, as the built-in functions do.
    if (sqlite3_value_type(Values[0]) == SQLITE_NULL) {
        sqlite3_result_null(Context);
        return;
    }
    const auto* Bytes = reinterpret_cast<const char*>(sqlite3_value_text(Values[0]));
    const std::u16string Wide =
        Utf8ToWide(std::string_view(Bytes, static_cast<size_t>(sqlite3_value_bytes(Values[0]))));
    // The user-data pointer picks the direction: non-null, as registered for "upper", maps to
    // upper case, and null maps to lower case.
    const std::string Text =
        WideToUtf8(sqlite3_user_data(Context) != nullptr ? WideUpperCaseBuffer(Wide)
                                                         : WideLowerCaseBuffer(Wide));
    // SQLITE_TRANSIENT makes SQLite copy Text before the local string goes away.
    sqlite3_result_text(Context, Text.data(), static_cast<int>(Text.size()), SQLITE_TRANSIENT);
}

void UseOurCaseMapping(sqlite3* Lite) {
    // Static so that its address outlives the registration. Only whether the pointer is null is
    // ever read.
    static int Upper = 1;
    // SQLITE_DETERMINISTIC lets SQLite use the replacements wherever it accepts deterministic
    // functions, such as in index expressions.
    const int Flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    SQLiteCheck(
        Lite,
        sqlite3_create_function(Lite, "upper", 1, Flags, &Upper, ChangeCase, nullptr, nullptr),
        "upper");
    SQLiteCheck(
        Lite,
        sqlite3_create_function(Lite, "lower", 1, Flags, nullptr, ChangeCase, nullptr, nullptr),
        "lower");
}

// Date, time and text kinds all become TEXT, which matches FieldText and BindField storing them as
// text.
const char* SQLiteType(TFieldType Type) {
    switch (FieldValueKind(Type)) {
        case TFieldValueKind::Whole:
        case TFieldValueKind::Boolean:
            return "INTEGER";
        case TFieldValueKind::Number:
            return "REAL";
        case TFieldValueKind::Bytes:
            return "BLOB";
        default:
            return "TEXT";
    }
}

std::string Quoted(const std::string& Name) { return "\"" + Name + "\""; }

// Splits a semicolon list and skips empty pieces: "a;;b" gives a and b, and "" gives nothing. The
// loop runs while Start <= size so that the last piece is taken.
std::vector<std::string> SplitFields(const std::string& List) {
    std::vector<std::string> Names;
    size_t Start = 0;
    while (Start <= List.size()) {
        const size_t End = std::min(List.find(';', Start), List.size());
        if (End > Start) Names.push_back(List.substr(Start, End - Start));
        Start = End + 1;
    }
    return Names;
}

// Binds a value in the storage class that SQLiteType declared for its column. The remaining kinds
// go through FieldText, so dates are stored in the same text form the comparison uses.
void BindField(sqlite3_stmt* Statement, int Index, const TField& Field) {
    if (Field.IsNull()) {
        sqlite3_bind_null(Statement, Index);
        return;
    }
    switch (FieldValueKind(Field.DataType())) {
        case TFieldValueKind::Whole:
            sqlite3_bind_int64(Statement, Index, Field.AsLargeInt());
            return;
        case TFieldValueKind::Boolean:
            sqlite3_bind_int64(Statement, Index, Field.AsBoolean() ? 1 : 0);
            return;
        case TFieldValueKind::Number:
            sqlite3_bind_double(Statement, Index, Field.AsFloat());
            return;
        case TFieldValueKind::Bytes: {
            const std::vector<uint8_t> Bytes = Field.AsBytes();
            sqlite3_bind_blob(Statement, Index, Bytes.data(), static_cast<int>(Bytes.size()),
                              SQLITE_TRANSIENT);
            return;
        }
        default: {
            const std::string Text = FieldText(Field);
            sqlite3_bind_text(Statement, Index, Text.data(), static_cast<int>(Text.size()),
                              SQLITE_TRANSIENT);
            return;
        }
    }
}

// " DEFAULT value" for a column with a default, empty otherwise.
std::string DefaultClause(TSKNTable& Table, const std::string& Column) {
    const TSKNFieldDef* Def = Table.SKNFieldDefs()->GetFieldDefByName(Column);
    // Without a field definition, or with a null default, no clause is added.
    if (Def == nullptr || Def->DefaultValue().IsNull()) return {};
    try {
        const TSKNVariant& Value = Def->DefaultValue();
        const TSKNBaseFieldType Base = Def->BaseFieldType();
        const bool Wide = Base == bftWideChar || Base == bftWideVarchar || Base == bftWideClob;
        // Wide base types are read as wide strings and converted to UTF-8.
        std::string Text = Wide ? WideToUtf8(Value.AsWideString()) : Value.AsAnsiString();
        // The default is kept as its text in SQL, a text between quotes of either kind.
        if (Text.size() >= 2 && (Text[0] == '\'' || Text[0] == '"') && Text.back() == Text[0])
            Text = Text.substr(1, Text.size() - 2);
        // A column that is not TEXT takes its default as written, so a default of 0 gives "
        // DEFAULT 0".
        if (std::string(SQLiteType(Table.FieldByName(Column)->DataType())) != "TEXT")
            return " DEFAULT " + Text;
        // Doubles each single quote for an SQL literal, and the search restarts two places on so
        // that it skips the pair just made. For example, O'Hara becomes O''Hara.
        for (size_t i = Text.find('\''); i != std::string::npos; i = Text.find('\'', i + 2))
            Text.insert(i, 1, '\'');
        return " DEFAULT '" + Text + "'";
    } catch (const std::exception&) {
        // Any default that cannot be read is dropped, and the column is still created.
        return {};
    }
}

// SQLite's counter of an AUTOINCREMENT table set to the last number our table gave, which may
// lie past its rows (the rows last numbered deleted).
void SeedCounter(sqlite3* Lite, const std::string& Table, int64_t Last) {
    // The UPDATE only raises seq, through max, and the INSERT adds the name only when it has no
    // row yet, so running both covers either case. ?1 is the table name and ?2 is Last.
    const std::string Update = "UPDATE sqlite_sequence SET seq = max(seq, ?2) WHERE name = ?1";
    const std::string Insert =
        "INSERT INTO sqlite_sequence (name, seq) SELECT ?1, ?2 WHERE NOT "
        "EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = ?1)";
    for (const std::string& SQL : {Update, Insert}) {
        sqlite3_stmt* Raw = nullptr;
        SQLiteCheck(Lite, sqlite3_prepare_v2(Lite, SQL.c_str(), -1, &Raw, nullptr), SQL);
        const TStatement Statement(Raw);
        sqlite3_bind_text(Raw, 1, Table.data(), static_cast<int>(Table.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(Raw, 2, Last);
        SQLiteCheck(Lite, sqlite3_step(Raw), SQL);
    }
}

// Copies every table of ours, its rows and its indexes into SQLite, noting each table's columns
// in Schema; answers the rows copied.
int64_t CopyTables(TSKNDatabase& Ours, sqlite3* Lite, int64_t& Tables, THotelSchema& Schema) {
    TStringList Names;
    Ours.GetTablesList(Names);
    int64_t Rows = 0;
    // All tables and rows are copied in one transaction, committed at the end.
    SQLiteExec(Lite, "BEGIN");
    for (int t = 0; t < Names.Count(); ++t) {
        const std::string Name = Names.Strings(t);
        TSKNTable Table(nullptr);
        Table.SetDatabaseName(SDatabaseName);
        Table.SetTableName(Name);
        Table.Open();
        TFields& Fields = Table.Fields();
        std::string Create = "CREATE TABLE " + Quoted(Name) + " (";
        std::string Insert = "INSERT INTO " + Quoted(Name) + " VALUES (";
        // Keys and column names are lower-cased to match the lower-cased words TranslateForSQLite
        // looks up.
        std::vector<std::string>& Known = Schema[Lower(Name)];
        std::string AutoInc;
        for (int f = 0; f < Fields.Count(); ++f) {
            const TField& Field = *Fields[f];
            Known.push_back(Lower(Field.FieldName()));
            // An automatic number counts on in SQLite too, never taking again a number rows
            // deleted had (as ours does); a default fills what an insert leaves out.
            const bool Counter = Field.DataType() == TFieldType::ftAutoInc && AutoInc.empty();
            if (Counter) AutoInc = Field.FieldName();
            Create +=
                (f ? ", " : "") + Quoted(Field.FieldName()) + " " +
                (Counter ? std::string("INTEGER PRIMARY KEY AUTOINCREMENT")
                         : SQLiteType(Field.DataType()) + DefaultClause(Table, Field.FieldName()));
            // There is one placeholder per field, in the order of Fields, so that BindField's
            // index f + 1 lines up with it.
            Insert += f ? ", ?" : "?";
        }
        SQLiteExec(Lite, Create + ")");
        sqlite3_stmt* Raw = nullptr;
        SQLiteCheck(Lite, sqlite3_prepare_v2(Lite, (Insert + ")").c_str(), -1, &Raw, nullptr),
                    Insert);
        const TStatement Statement(Raw);
        for (Table.First(); !Table.Eof(); Table.Next()) {
            for (int f = 0; f < Fields.Count(); ++f) BindField(Raw, f + 1, *Fields[f]);
            SQLiteCheck(Lite, sqlite3_step(Raw), Insert);
            // The reset lets the same statement insert the next row, whose values overwrite every
            // binding.
            sqlite3_reset(Raw);
            ++Rows;
        }
        // Seeding runs after the rows go in, and SeedCounter's max keeps the higher of SQLite's
        // own counter and Last.
        if (!AutoInc.empty()) SeedCounter(Lite, Name, Table.LastAutoincValue(AutoInc));
        TIndexDefs& Indexes = Table.IndexDefs();
        Indexes.Update();
        for (int i = 0; i < Indexes.Count(); ++i) {
            const TIndexDef& Index = *Indexes[i];
            const std::vector<std::string> Columns = SplitFields(Index.Fields());
            if (Columns.empty()) continue;
            const std::vector<std::string> Descending = SplitFields(Index.DescFields());
            const std::vector<std::string> Folded = SplitFields(Index.CaseInsFields());
            // An index-wide DESC or case-insensitive option applies to every column; otherwise
            // only the columns listed in DescFields or CaseInsFields get it.
            const bool AllDescending = Index.Options().Contains(TIndexOption::ixDescending);
            const bool AllFolded = Index.Options().Contains(TIndexOption::ixCaseInsensitive);
            std::string List;
            for (const std::string& Column : Columns) {
                auto Has = [&Column](const std::vector<std::string>& Set) {
                    return std::any_of(Set.begin(), Set.end(), [&Column](const std::string& S) {
                        return SameText(S, Column);
                    });
                };
                List += (List.empty() ? "" : ", ") + Quoted(Column) +
                        (AllFolded || Has(Folded) ? " COLLATE NOCASE" : "") +
                        (AllDescending || Has(Descending) ? " DESC" : "");
            }
            const bool Unique = Index.Options().Contains(TIndexOption::ixUnique) ||
                                Index.Options().Contains(TIndexOption::ixPrimary);
            // Indexes are named table_i. A primary index also becomes a unique index here, since
            // the table itself is created without that key.
            SQLiteExec(Lite, std::string(Unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                                 Quoted(Name + "_" + std::to_string(i)) + " ON " + Quoted(Name) +
                                 " (" + List + ")");
        }
        // Unique constraints (their columns may repeat an index's: SQLite keeps both).
        if (const TSKNConstraintDefs* Constraints = Table.SKNConstraintDefs()) {
            // These indexes are named table_unique_c, so they never clash with the table_i names.
            for (int32_t c = 0; c < Constraints->GetCount(); ++c) {
                const auto* Unique =
                    dynamic_cast<const TSKNConstraintDefUnique*>(Constraints->GetConstraintDef(c));
                if (Unique == nullptr || Unique->Columns.empty()) continue;
                std::string List;
                for (const TSKNConstraintColumn& Column : Unique->Columns)
                    List += (List.empty() ? "" : ", ") + Quoted(Column.ColumnName);
                SQLiteExec(Lite, "CREATE UNIQUE INDEX " +
                                     Quoted(Name + "_unique_" + std::to_string(c)) + " ON " +
                                     Quoted(Name) + " (" + List + ")");
            }
        }
        ++Tables;
    }
    SQLiteExec(Lite, "COMMIT");
    // ANALYZE after the commit gives SQLite's planner statistics for the copied data.
    SQLiteExec(Lite, "ANALYZE");
    return Rows;
}

// ---- Translating a statement for SQLite ----

bool IsNameChar(char C) { return std::isalnum(static_cast<unsigned char>(C)) != 0 || C == '_'; }

// A literal d/m/yyyy (the program's date literals, day first) as yyyy-mm-dd; empty otherwise.
std::string DateLiteral(const std::string& Text) {
    // The %c makes sscanf return 4 when anything follows the year, so "1/2/2023x" is refused. For
    // example, "5/3/2023" gives "2023-03-05". Only ranges are checked, and a year below 1000 such
    // as "1/2/23" is refused.
    int Day = 0, Month = 0, Year = 0;
    char Tail = 0;
    if (std::sscanf(Text.c_str(), "%d/%d/%d%c", &Day, &Month, &Year, &Tail) != 3) return {};
    if (Year < 1000 || Month < 1 || Month > 12 || Day < 1 || Day > 31) return {};
    char Out[32];
    std::snprintf(Out, sizeof Out, "%04d-%02d-%02d", Year, Month, Day);
    return Out;
}

// The words of a text outside its literals, lower case, each with its place.
struct TWord {
    std::string Text;
    size_t Begin = 0;
    size_t End = 0;
};

// A change of a translated text: the characters from Begin to End become Text.
struct TEdit {
    size_t Begin = 0;
    size_t End = 0;
    std::string Text;
};

// strftime's format for a part EXTRACT takes; null for another word.
const char* ExtractFormat(const std::string& Part) {
    // The chosen format is applied by strftime, and the caller casts the result to an integer.
    static const std::pair<const char*, const char*> Formats[] = {
        {"year", "%Y"}, {"month", "%m"},  {"day", "%d"},
        {"hour", "%H"}, {"minute", "%M"}, {"second", "%S"}};
    for (const auto& [Name, Format] : Formats)
        if (Part == Name) return Format;
    return nullptr;
}

// The place of the parenthesis that closes the first one at or after From (literals and
// quoted names skipped); npos when there is none.
size_t ClosingParenthesis(const std::string& Text, size_t From) {
    // Only blanks may come before the first parenthesis; any other character at depth 0 gives
    // npos, as does an unclosed literal or bracket. Called right after EXTRACT, this demands that
    // "(" comes next.
    int Depth = 0;
    for (size_t i = From; i < Text.size(); ++i) {
        const char C = Text[i];
        if (C == '\'' || C == '"' || C == '[') {
            i = Text.find(C == '[' ? ']' : C, i + 1);
            if (i == std::string::npos) return i;
        } else if (C == '(') {
            ++Depth;
        } else if (C == ')' && --Depth == 0) {
            return i;
        } else if (Depth == 0 && std::isspace(static_cast<unsigned char>(C)) == 0) {
            return std::string::npos;
        }
    }
    return std::string::npos;
}

// An empty range counts as blank.
bool OnlyBlanks(const std::string& Text, size_t Begin, size_t End) {
    for (size_t i = Begin; i < End; ++i)
        if (std::isspace(static_cast<unsigned char>(Text[i])) == 0) return false;
    return true;
}

// The next character at or after From that is not blank; 0 at the end.
char NextCharacter(const std::string& Text, size_t From) {
    while (From < Text.size() && std::isspace(static_cast<unsigned char>(Text[From])) != 0) ++From;
    // The result is the character itself, so a caller can test for '.', '(' or ','.
    return From < Text.size() ? Text[From] : 0;
}

// A column named without its table that two tables of a join both have is the first such
// table's in our engine (the first match in the order of FROM); SQLite refuses the name as
// ambiguous, so it gets that table's name (or alias) in front. Only for a statement with one
// SELECT, where the tables of FROM are the only ones in scope.
void QualifyAmbiguousColumns(const std::string& Out, const std::vector<TWord>& Words,
                             std::vector<bool>& Taken, const THotelSchema& Schema,
                             std::vector<TEdit>& Edits) {
    // With more than one "select" word, subqueries would bring more tables into scope, so the
    // statement is left as it is.
    if (std::count_if(Words.begin(), Words.end(),
                      [](const TWord& W) { return W.Text == "select"; }) != 1)
        return;
    // Words that may follow a table name and start a clause, and so can never be its alias.
    static const char* const NotAlias[] = {"on",    "where",  "inner", "left",    "right",
                                           "outer", "join",   "cross", "full",    "group",
                                           "order", "having", "union", "natural", "using"};
    struct TSource {
        const std::vector<std::string>* Columns;
        std::string Qualifier;
    };
    std::vector<TSource> Sources;
    // Each FROM or JOIN starts a list of tables. A comma after a table, tested below, continues
    // the list.
    for (size_t w = 0; w + 1 < Words.size(); ++w) {
        if (Words[w].Text != "from" && Words[w].Text != "join") continue;
        for (size_t t = w + 1; t < Words.size();) {
            const auto Table = Schema.find(Words[t].Text);
            // An unknown table, or a name followed by a dot, stops the whole qualification with no
            // edits.
            if (Table == Schema.end() || Out[Words[t].End] == '.') return;
            Taken[t] = true;
            size_t Next = t + 1;
            // By default the qualifier is the table name as written, in its original case.
            std::string Qualifier = Out.substr(Words[t].Begin, Words[t].End - Words[t].Begin);
            if (Next < Words.size() && Words[Next].Text == "as") Taken[Next++] = true;
            // An alias must follow with only blanks in between, so a comma between two tables is
            // never taken for an alias.
            if (Next < Words.size() && OnlyBlanks(Out, Words[Next - 1].End, Words[Next].Begin) &&
                std::none_of(std::begin(NotAlias), std::end(NotAlias),
                             [&](const char* K) { return Words[Next].Text == K; })) {
                Qualifier = Out.substr(Words[Next].Begin, Words[Next].End - Words[Next].Begin);
                Taken[Next++] = true;
            }
            Sources.push_back({&Table->second, Qualifier});
            if (Next >= Words.size() || NextCharacter(Out, Words[Next - 1].End) != ',') break;
            t = Next;
        }
    }
    // With a single source table no name can be ambiguous.
    if (Sources.size() < 2) return;
    for (size_t w = 0; w < Words.size(); ++w) {
        const TWord& Word = Words[w];
        // Words that cannot be column names are skipped: table and alias words, qualified names,
        // qualifiers (before a dot), function names (before "(") and column aliases (after AS).
        if (Taken[w] || (Word.Begin > 0 && Out[Word.Begin - 1] == '.') ||
            NextCharacter(Out, Word.End) == '.' || NextCharacter(Out, Word.End) == '(' ||
            (w > 0 && Words[w - 1].Text == "as"))
            continue;
        const TSource* First = nullptr;
        int Having = 0;
        for (const TSource& Source : Sources) {
            if (std::find(Source.Columns->begin(), Source.Columns->end(), Word.Text) ==
                Source.Columns->end())
                continue;
            if (First == nullptr) First = &Source;
            ++Having;
        }
        // An empty-width edit puts the first table's qualifier in front. For example, "id" in both
        // rooms and guests becomes "rooms.id" when rooms comes first in FROM.
        if (Having > 1) Edits.push_back({Word.Begin, Word.Begin, First->Qualifier + "."});
    }
}

}  // namespace

// A first pass copies SQL to Out, rewriting date literals, dropping "--" comments and recording
// each word lower-cased with its place in Out. Later passes collect edits, which are applied
// together at the end.
std::string TranslateForSQLite(const std::string& SQL, std::string& Reason,
                               const THotelSchema* Schema) {
    // Literals: the program's day-first dates become ISO dates, which SQLite compares as text.
    std::string Out;
    std::vector<TWord> Words;
    // Places recorded for words are in Out, not in SQL, because a rewritten date may change the
    // length of the text before them.
    for (size_t i = 0; i < SQL.size();) {
        const char C = SQL[i];
        if (C == '\'') {
            size_t End = i + 1;
            std::string Body;
            while (End < SQL.size()) {
                if (SQL[End] == '\'' && End + 1 < SQL.size() && SQL[End + 1] == '\'') {
                    Body += '\'';
                    End += 2;
                    continue;
                }
                if (SQL[End] == '\'') break;
                Body += SQL[End++];
            }
            const std::string Date = DateLiteral(Body);
            // A literal that is not a date is copied as written, with its doubled quotes kept. An
            // unclosed literal runs to the end of the text, since substr clamps End + 1.
            Out += Date.empty() ? SQL.substr(i, End + 1 - i) : "'" + Date + "'";
            i = End + 1;
            continue;
        }
        if (C == '[' || C == '"') {
            const size_t End = SQL.find(C == '[' ? ']' : '"', i + 1);
            const size_t Stop = End == std::string::npos ? SQL.size() : End + 1;
            // A date between double quotes is a literal too (SQLite takes the other double-
            // quoted texts it cannot name as literals itself).
            const std::string Date = C == '"' && End != std::string::npos
                                         ? DateLiteral(SQL.substr(i + 1, End - i - 1))
                                         : std::string();
            Out += Date.empty() ? SQL.substr(i, Stop - i) : "'" + Date + "'";
            i = Stop;
            continue;
        }
        if (C == '-' && i + 1 < SQL.size() && SQL[i + 1] == '-') {
            const size_t End = SQL.find('\n', i);
            // The comment is cut up to its newline, and the newline itself is kept to separate
            // what follows.
            i = End == std::string::npos ? SQL.size() : End;
            continue;
        }
        // A word starts only at a name boundary. A ':' before it marks a parameter such as :p1,
        // which must not be mistaken for a column or keyword. Digits are name characters, so a
        // count such as 10 in TOP 10 is a word too.
        if (IsNameChar(C) && (i == 0 || (!IsNameChar(SQL[i - 1]) && SQL[i - 1] != ':'))) {
            size_t End = i;
            while (End < SQL.size() && IsNameChar(SQL[End])) ++End;
            Words.push_back({Lower(SQL.substr(i, End - i)), Out.size(), Out.size() + (End - i)});
            Out += SQL.substr(i, End - i);
            i = End;
            continue;
        }
        Out += C;
        ++i;
    }
    // Trailing blanks and semicolons are removed so that an added LIMIT ends the statement itself.
    while (!Out.empty() &&
           (std::isspace(static_cast<unsigned char>(Out.back())) != 0 || Out.back() == ';'))
        Out.pop_back();
    if (Words.empty()) {
        Reason = "no statement";
        return {};
    }
    const std::string& First = Words[0].Text;
    // Transaction statements map to SQLite's plain forms whatever follows them.
    if (First == "start" || First == "begin") return "BEGIN";
    if (First == "commit") return "COMMIT";
    if (First == "rollback") return "ROLLBACK";
    if (First != "select" && First != "insert" && First != "update" && First != "delete") {
        Reason = "not a query or a change of rows (" + First + ")";
        return {};
    }
    // Statements using these functions are not translated, and the name becomes the reason for the
    // skip.
    for (const char* Unknown : {"substring", "position", "current_date", "current_time",
                                "current_timestamp", "now", "ifnull"}) {
        for (const TWord& Word : Words) {
            if (Word.Text == Unknown) {
                Reason = std::string("the function ") + Unknown;
                return {};
            }
        }
    }
    std::vector<TEdit> Edits;
    std::vector<bool> Taken(Words.size(), false);
    // EXTRACT(part FROM value) becomes the part strftime reads from the value, a whole number.
    for (size_t w = 0; w + 2 < Words.size(); ++w) {
        if (Words[w].Text != "extract") continue;
        // For example, "extract(month from arrival)" becomes "CAST(strftime('%m', arrival) AS
        // INTEGER)": the text from EXTRACT through FROM, parenthesis included, is replaced, and so
        // is the closing parenthesis.
        const char* Format = ExtractFormat(Words[w + 1].Text);
        const size_t Close =
            Words[w + 2].Text == "from" ? ClosingParenthesis(Out, Words[w].End) : std::string::npos;
        if (Format == nullptr || Close == std::string::npos) {
            Reason = "an EXTRACT of another form";
            return {};
        }
        Edits.push_back(
            {Words[w].Begin, Words[w + 2].End, std::string("CAST(strftime('") + Format + "',"});
        Edits.push_back({Close, Close + 1, ") AS INTEGER)"});
        // Marking these words keeps the part name and FROM out of the column qualification.
        Taken[w] = Taken[w + 1] = Taken[w + 2] = true;
    }
    // Runs after the EXTRACT pass so that the words just marked are skipped. Without a Schema,
    // nothing is qualified.
    if (Schema != nullptr) QualifyAmbiguousColumns(Out, Words, Taken, *Schema, Edits);
    // TOP n after the first SELECT (and DISTINCT) becomes LIMIT n at the end.
    std::string Limit;
    for (size_t w = 1; w + 1 < Words.size(); ++w) {
        if (Words[w].Text != "top") continue;
        const bool AfterSelect =
            Words[w - 1].Text == "select" ||
            (Words[w - 1].Text == "distinct" && w >= 2 && Words[w - 2].Text == "select");
        if (!AfterSelect) continue;
        const std::string Count = Words[w + 1].Text;
        // Only a TOP that is the second word, or that follows "select distinct", is taken.
        if (w != 1 && Words[w - 1].Text != "distinct") continue;
        // A TOP beyond "select distinct top" belongs to a later SELECT, which a LIMIT at the end
        // cannot express.
        if (w > 2) {
            Reason = "TOP in a subquery";
            return {};
        }
        // For example, "select top 5 * from t" becomes "select  * from t LIMIT 5". The count is
        // copied as it was read, lower-cased.
        Edits.push_back({Words[w].Begin, Words[w + 1].End, ""});
        Limit = " LIMIT " + Count;
        break;
    }
    // Edits are applied from the last place to the first, so each edit leaves the places of the
    // earlier ones valid.
    std::sort(Edits.begin(), Edits.end(),
              [](const TEdit& A, const TEdit& B) { return A.Begin > B.Begin; });
    for (const TEdit& Edit : Edits) Out.replace(Edit.Begin, Edit.End - Edit.Begin, Edit.Text);
    return Out + Limit;
    return Out;
}

// Each line holds microseconds, the kind (open or exec), a request-live flag ("1" or "r"), the
// rows, the escaped SQL, then Name:Type:Value parameters. Blank lines and lines starting with #
// are skipped, but Number still counts them, so errors point to the right file line.
std::vector<THotelTraceStatement> ReadHotelTrace(const std::string& FileName) {
    std::ifstream In(FileName);
    if (!In) throw std::runtime_error("cannot read the trace " + FileName);
    std::vector<THotelTraceStatement> Statements;
    std::string Line;
    for (int64_t Number = 1; std::getline(In, Line); ++Number) {
        if (Line.empty() || Line[0] == '#') continue;
        const std::vector<std::string> Fields = SplitTabs(Line);
        auto Bad = [&](const std::string& What) {
            return std::runtime_error(FileName + ":" + std::to_string(Number) + ": " + What);
        };
        if (Fields.size() < 5) throw Bad("fewer than five fields");
        THotelTraceStatement S;
        S.Line = Number;
        S.Micros = std::atoll(Fields[0].c_str());
        if (Fields[1] != "open" && Fields[1] != "exec") throw Bad("kind " + Fields[1]);
        S.Open = Fields[1] == "open";
        S.RequestLive = Fields[2] == "1" || Fields[2] == "r";
        S.Rows = Fields[3];
        S.SQL = SKNTraceUnescape(Fields[4]);
        for (size_t f = 5; f < Fields.size(); ++f) {
            const size_t Colon = Fields[f].find(':');
            // The name ends at the first colon and the type at the second. The value is everything
            // after that, so it may hold colons, as times do.
            const size_t Second =
                Colon == std::string::npos ? Colon : Fields[f].find(':', Colon + 1);
            if (Second == std::string::npos) throw Bad("parameter without Name:Type:Value");
            THotelTraceParam P;
            P.Name = SKNTraceUnescape(Fields[f].substr(0, Colon));
            P.Type = Fields[f].substr(Colon + 1, Second - Colon - 1);
            const std::string Value = Fields[f].substr(Second + 1);
            // "\N" marks a null and "\S" a masked value; either leaves Value empty.
            P.Null = Value == "\\N";
            P.Secret = Value == "\\S";
            if (!P.Null && !P.Secret) P.Value = SKNTraceUnescape(Value);
            S.Params.push_back(P);
        }
        Statements.push_back(std::move(S));
    }
    return Statements;
}

std::string FindHotelDatabase(const std::string& File) {
    namespace fs = std::filesystem;
    // A file is taken as it is. A folder is searched at every depth for exactly one file whose
    // extension is .skn in any case.
    if (fs::is_regular_file(File)) return File;
    if (!fs::is_directory(File)) throw std::runtime_error("no database at " + File);
    std::vector<std::string> Found;
    for (const auto& Entry : fs::recursive_directory_iterator(File))
        if (Entry.is_regular_file() && Lower(Entry.path().extension().string()) == ".skn")
            Found.push_back(Entry.path().string());
    if (Found.size() != 1)
        throw std::runtime_error(std::to_string(Found.size()) + " database files (*.skn) in " +
                                 File + ", not one");
    return Found[0];
}

namespace {

// ---- Running one statement on each engine ----

// Writes a file's pages to the disk, so that the first statement that commits to it does not pay
// for the copy that made it.
void FlushToDisk(const std::string& File) {
    // Opening read-only is enough to hand the file to fsync. A failed sync throws after the handle
    // is closed.
    const int Handle = ::open(File.c_str(), O_RDONLY);
    if (Handle < 0) throw std::runtime_error("open " + File);
    const int Synced = ::fsync(Handle);
    ::close(Handle);
    if (Synced != 0) throw std::runtime_error("fsync " + File);
}

// A stand-in for a value the trace masked.
THotelTraceParam StandIn(THotelTraceParam Param) {
    const TFieldValueKind Kind = FieldValueKind(FieldTypeNamed(Param.Type));
    Param.Value = Kind == TFieldValueKind::Text       ? "0"
                  : Kind == TFieldValueKind::Date     ? "2000-01-01"
                  : Kind == TFieldValueKind::Time     ? "00:00:00.000"
                  : Kind == TFieldValueKind::DateTime ? "2000-01-01 00:00:00.000"
                  : Kind == TFieldValueKind::Boolean  ? "False"
                                                      : "0";
    Param.Secret = false;
    return Param;
}

double ParseDate(const std::string& Text) {
    int Year = 0, Month = 0, Day = 0;
    // Text that does not parse gives 0.
    if (std::sscanf(Text.c_str(), "%d-%d-%d", &Year, &Month, &Day) != 3) return 0;
    return EncodeDate(Year, Month, Day);
}

double ParseTime(const std::string& Text) {
    int Hour = 0, Minute = 0, Second = 0, Milli = 0;
    // Missing parts stay zero, so "10:30" gives 10:30:00.000.
    std::sscanf(Text.c_str(), "%d:%d:%d.%d", &Hour, &Minute, &Second, &Milli);
    return EncodeTime(Hour, Minute, Second, Milli);
}

void BindOurs(TSKNQuery& Query, const THotelTraceParam& Traced) {
    // Traced parameters that the query does not have are ignored.
    TParam* Param = Query.ParamByName(Traced.Name);
    if (Param == nullptr) return;
    const THotelTraceParam P = Traced.Secret ? StandIn(Traced) : Traced;
    const TFieldType Type = FieldTypeNamed(P.Type);
    if (P.Null) {
        // The type is set before clearing so that the null parameter still has its traced type.
        Param->SetDataType(Type);
        Param->Clear();
        return;
    }
    switch (FieldValueKind(Type)) {
        case TFieldValueKind::Whole:
            // Only Largeint goes through 64 bits; the other whole types are parsed as int.
            if (Type == TFieldType::ftLargeint)
                Param->SetAsLargeInt(std::atoll(P.Value.c_str()));
            else
                Param->SetAsInteger(std::atoi(P.Value.c_str()));
            return;
        case TFieldValueKind::Number:
            if (Type == TFieldType::ftCurrency)
                Param->SetAsCurrency(std::atof(P.Value.c_str()));
            else
                Param->SetAsFloat(std::atof(P.Value.c_str()));
            return;
        case TFieldValueKind::Boolean:
            // Only the exact text "True" binds true.
            Param->SetAsBoolean(P.Value == "True");
            return;
        case TFieldValueKind::Date:
            Param->SetAsDate(ParseDate(P.Value));
            return;
        case TFieldValueKind::Time:
            Param->SetAsTime(ParseTime(P.Value));
            return;
        case TFieldValueKind::DateTime:
            // The value is split at its first space. Without a space, find gives npos, and npos +
            // 1 wraps to 0, so the whole text is read as a time.
            Param->SetAsDateTime(ComposeDateTime(ParseDate(P.Value),
                                                 ParseTime(P.Value.substr(P.Value.find(' ') + 1))));
            return;
        case TFieldValueKind::Bytes: {
            std::vector<uint8_t> Bytes;
            // Reads the value as hex pairs; a trailing odd digit is ignored.
            for (size_t i = 0; i + 1 < P.Value.size(); i += 2)
                Bytes.push_back(static_cast<uint8_t>(std::stoi(P.Value.substr(i, 2), nullptr, 16)));
            Param->SetAsBlob(Bytes);
            return;
        }
        case TFieldValueKind::Text:
            break;
    }
    // Text kinds are bound through the setter of their exact field type.
    if (Type == TFieldType::ftWideString)
        Param->SetAsWideString(P.Value);
    else if (Type == TFieldType::ftMemo)
        Param->SetAsMemo(P.Value);
    else if (Type == TFieldType::ftWideMemo)
        Param->SetAsWideMemo(P.Value);
    else
        Param->SetAsString(P.Value);
}

void BindLite(sqlite3_stmt* Statement, int Index, const THotelTraceParam& Traced) {
    const THotelTraceParam P = Traced.Secret ? StandIn(Traced) : Traced;
    if (P.Null) {
        sqlite3_bind_null(Statement, Index);
        return;
    }
    switch (FieldValueKind(FieldTypeNamed(P.Type))) {
        case TFieldValueKind::Whole:
            sqlite3_bind_int64(Statement, Index, std::atoll(P.Value.c_str()));
            return;
        case TFieldValueKind::Number:
            sqlite3_bind_double(Statement, Index, std::atof(P.Value.c_str()));
            return;
        case TFieldValueKind::Boolean:
            sqlite3_bind_int64(Statement, Index, P.Value == "True" ? 1 : 0);
            return;
        default: {
            // Dates, times and texts as the copy holds them; a day-first date given as text
            // (which ours reads as a date where a DATE column takes it) as SQLite's.
            const std::string Date = DateLiteral(P.Value);
            const std::string& Text = Date.empty() ? P.Value : Date;
            sqlite3_bind_text(Statement, Index, Text.data(), static_cast<int>(Text.size()),
                              SQLITE_TRANSIENT);
            return;
        }
    }
}

struct TRun {
    // -1 means no run completed; it stays so for a run that failed.
    double Seconds = -1;
    TResultSum Result;
    std::string Error;
};

TRun RunOurs(TSKNQuery& Query, const THotelTraceStatement& S, bool Keep = false) {
    TRun Run;
    Run.Result.Keep = Keep;
    const Clock::time_point Start = Clock::now();
    try {
        // Closing first releases the previous statement's result before SQL changes.
        Query.Close();
        Query.SetRequestLive(S.RequestLive);
        TStringList Lines;
        Lines.SetText(S.SQL);
        Query.SetSQL(Lines);
        for (const THotelTraceParam& P : S.Params) BindOurs(Query, P);
        if (S.Open) {
            Query.Open();
            TFields& Fields = Query.Fields();
            std::vector<std::string> Values(static_cast<size_t>(Fields.Count()));
            for (Query.First(); !Query.Eof(); Query.Next()) {
                for (int i = 0; i < Fields.Count(); ++i) Values[size_t(i)] = FieldText(*Fields[i]);
                Run.Result.AddRow(Values);
            }
            Query.Close();
        } else {
            Query.ExecSQL();
            // A change reports its affected count as Rows, so the checksums compare those counts.
            Run.Result.Rows = Query.RowsAffected();
        }
    } catch (const std::exception& E) {
        Run.Error = E.what();
        // The close after a failure swallows its own errors, so the next statement starts with a
        // closed query.
        try {
            Query.Close();
        } catch (...) {
        }
        return Run;
    }
    // Time is recorded only for a run without an error.
    Run.Seconds = Since(Start);
    return Run;
}

TRun RunLite(sqlite3* Lite, const std::string& SQL, const THotelTraceStatement& S,
             bool Keep = false) {
    TRun Run;
    Run.Result.Keep = Keep;
    const Clock::time_point Start = Clock::now();
    const char* Tail = SQL.c_str();
    // Tail steps through each statement in the text in turn. Raw comes back null once only blanks
    // or comments remain.
    while (*Tail != 0) {
        sqlite3_stmt* Raw = nullptr;
        if (sqlite3_prepare_v2(Lite, Tail, -1, &Raw, &Tail) != SQLITE_OK) {
            Run.Error = sqlite3_errmsg(Lite);
            return Run;
        }
        if (Raw == nullptr) break;
        const TStatement Statement(Raw);
        // sqlite3_bind_parameter_name includes the prefix, so Name + 1 drops the ':' before
        // matching with SameText. Parameters left unmatched stay unbound, which SQLite reads as
        // null.
        for (int i = 1; i <= sqlite3_bind_parameter_count(Raw); ++i) {
            const char* Name = sqlite3_bind_parameter_name(Raw, i);
            for (const THotelTraceParam& P : S.Params)
                if (Name != nullptr && SameText(Name + 1, P.Name)) BindLite(Raw, i, P);
        }
        const int Columns = sqlite3_column_count(Raw);
        std::vector<std::string> Values(static_cast<size_t>(Columns));
        int Code;
        while ((Code = sqlite3_step(Raw)) == SQLITE_ROW) {
            for (int i = 0; i < Columns; ++i) Values[size_t(i)] = ColumnText(Raw, i);
            Run.Result.AddRow(Values);
        }
        if (Code != SQLITE_DONE) {
            Run.Error = sqlite3_errmsg(Lite);
            return Run;
        }
        // Only the last statement's change count is kept.
        if (!S.Open) Run.Result.Rows = sqlite3_changes(Lite);
    }
    Run.Seconds = Since(Start);
    return Run;
}

// The first value that differs between two results, rows taken in sorted order.
std::string FirstDifference(std::vector<std::vector<std::string>> Ours,
                            std::vector<std::vector<std::string>> Lite) {
    // Sorting both sides lines up equal rows whatever order each engine returned. The first
    // differing value is reported, then a difference in column count, and otherwise the row
    // counts.
    std::sort(Ours.begin(), Ours.end());
    std::sort(Lite.begin(), Lite.end());
    for (size_t r = 0; r < std::min(Ours.size(), Lite.size()); ++r) {
        for (size_t c = 0; c < std::min(Ours[r].size(), Lite[r].size()); ++c)
            if (Ours[r][c] != Lite[r][c])
                return "column " + std::to_string(c + 1) + " '" + Ours[r][c] + "' against '" +
                       Lite[r][c] + "'";
        if (Ours[r].size() != Lite[r].size())
            return std::to_string(Ours[r].size()) + " columns against " +
                   std::to_string(Lite[r].size());
    }
    return std::to_string(Ours.size()) + " rows against " + std::to_string(Lite.size());
}

// The runs of one text, summed.
struct TDistinct {
    std::string SQL;
    int64_t Runs = 0;
    // Index 0 is ours and index 1 is SQLite, as in Best and THotelReplayResult.
    double Seconds[2] = {0, 0};
    double Slowest = 0;  // ours, one run
    int64_t Rows = 0;    // ours, the last run
    std::string Note;
    // The ratio is 0 when SQLite has no time, as with OursOnly.
    double Ratio() const { return Seconds[1] > 0 ? Seconds[0] / Seconds[1] : 0; }
};

std::string OneLine(const std::string& Text, size_t Width) {
    std::string Line;
    for (const char C : Text) {
        const bool Blank = std::isspace(static_cast<unsigned char>(C)) != 0;
        if (Blank && (Line.empty() || Line.back() == ' ')) continue;
        Line += Blank ? ' ' : C;
    }
    // Runs of blanks collapse to one space, and leading blanks are dropped. A longer line is cut
    // to Width − 3 characters plus "...", so 157 plus "..." for a width of 160.
    if (Line.size() > Width) Line = Line.substr(0, Width - 3) + "...";
    return Line;
}

void PrintTable(std::vector<TDistinct> Texts, const THotelReplayResult& Result) {
    // The stable sort keeps the trace's first-seen order among texts with equal ratios.
    std::stable_sort(Texts.begin(), Texts.end(),
                     [](const TDistinct& A, const TDistinct& B) { return A.Ratio() > B.Ratio(); });
    std::printf(
        "\nhotel screens, the trace replayed: %lld runs of %lld texts (%lld tables, %lld "
        "rows copied into SQLite); worst first\n",
        static_cast<long long>(Result.Statements), static_cast<long long>(Result.Distinct),
        static_cast<long long>(Result.Tables), static_cast<long long>(Result.Rows));
    // "over": the runs took more than three times SQLite's time and more than 1 ms each.
    std::printf("%5s %12s %12s %8s %4s %11s %8s  %s\n", "runs", "ours ms", "SQLite ms", "ratio", "",
                "slowest ms", "rows", "statement");
    for (const TDistinct& T : Texts) {
        // For example, 4 runs taking 20 ms ours against 5 ms in SQLite give a ratio of 4 and 5 ms
        // per run, which is marked over.
        const bool Over =
            T.Ratio() > 3 && T.Runs > 0 && T.Seconds[0] / static_cast<double>(T.Runs) > 0.001;
        std::printf("%5lld %12.3f %12.3f %8.2f %4s %11.3f %8lld  %s%s\n",
                    static_cast<long long>(T.Runs), T.Seconds[0] * 1000, T.Seconds[1] * 1000,
                    T.Ratio(), Over ? "over" : "", T.Slowest * 1000, static_cast<long long>(T.Rows),
                    OneLine(T.SQL, 160).c_str(),
                    T.Note.empty() ? "" : ("  [" + T.Note + "]").c_str());
    }
    std::printf("failed on either engine: %lld runs; results differing: %lld runs\n",
                static_cast<long long>(Result.Failed), static_cast<long long>(Result.Differing));
    // Reasons come from TranslateForSQLite, each with the number of runs it stopped.
    for (const auto& [Reason, Count] : Result.Skipped)
        std::printf("not replayed: %lld runs, %s\n", static_cast<long long>(Count), Reason.c_str());
}

}  // namespace

THotelReplayResult ReplayHotelTrace(const THotelReplayOptions& Options) {
    namespace fs = std::filesystem;
    const std::vector<THotelTraceStatement> Trace = ReadHotelTrace(Options.Trace);
    fs::create_directories(Options.Folder);
    const std::string Copy = (fs::path(Options.Folder) / "hotel.skn").string();
    // A fresh copy overwrites any earlier one, so replays do not change the program's own
    // database.
    fs::copy_file(FindHotelDatabase(Options.Database), Copy, fs::copy_options::overwrite_existing);

    THotelReplayResult Result;
    TSKNDatabase Ours(nullptr);
    Ours.SetDatabaseName(SDatabaseName);
    Ours.SetDatabaseFileName(Copy);
    Ours.SetExclusive(true);
    Ours.Open();
    sqlite3* Raw = nullptr;
    const std::string LiteFile = (fs::path(Options.Folder) / "hotel.sqlite").string();
    if (sqlite3_open(LiteFile.c_str(), &Raw) != SQLITE_OK) {
        sqlite3_close(Raw);
        throw std::runtime_error("sqlite3_open " + LiteFile);
    }
    const TSQLite Lite(Raw);
    // Each commit reaches the disk with one flush (a write-ahead log), as ours does.
    SQLiteExec(Raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL");
    // Both engines then fold case alike in UPPER, LOWER and the copy's comparisons.
    UseOurCaseMapping(Raw);
    THotelSchema Schema;
    if (!Options.OursOnly) {
        Result.Rows = CopyTables(Ours, Raw, Result.Tables, Schema);
        // Truncating the log moves the copied rows into the main file before it is flushed.
        SQLiteExec(Raw, "PRAGMA wal_checkpoint(TRUNCATE)");
        FlushToDisk(LiteFile);
    }
    FlushToDisk(Copy);

    std::vector<TDistinct> Texts;
    std::map<std::string, size_t> TextIndex;
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName(SDatabaseName);
    for (const THotelTraceStatement& S : Trace) {
        // Only traced texts that contain Options.Only as a substring are replayed.
        if (!Options.Only.empty() && S.SQL.find(Options.Only) == std::string::npos) continue;
        std::string Reason;
        const std::string Translated = TranslateForSQLite(S.SQL, Reason, &Schema);
        // With OursOnly set, statements SQLite cannot take still run on ours.
        if (Translated.empty() && !Options.OursOnly) {
            ++Result.Skipped[Reason];
            continue;
        }
        // Repeats of the same text add up in one TDistinct entry, found by its index.
        auto [Found, New] = TextIndex.emplace(S.SQL, Texts.size());
        if (New) Texts.push_back(TDistinct{S.SQL, 0, {0, 0}, 0, 0, {}});
        TDistinct& Text = Texts[Found->second];
        TRun Best[2];
        // Statements that change rows run once, since each run would apply the change again. Only
        // queries repeat, and always at least once.
        const int Runs = S.Open ? std::max(1, Options.Runs) : 1;
        for (int Engine = 0; Engine < (Options.OursOnly ? 1 : 2); ++Engine) {
            double Spent = 0;
            // Repetition also stops once this engine has spent 0.5 s on the statement, and the
            // fastest run is kept. For example, Runs 3 with 0.3 s per run gives two runs.
            for (int r = 0; r < Runs && Spent < 0.5; ++r) {
                const TRun Run = Engine == 0 ? RunOurs(Query, S) : RunLite(Raw, Translated, S);
                if (!Run.Error.empty()) {
                    // A failed run is kept as the result and ends the repetition.
                    Best[Engine] = Run;
                    break;
                }
                Spent += Run.Seconds;
                if (Best[Engine].Seconds < 0 || Run.Seconds < Best[Engine].Seconds)
                    Best[Engine] = Run;
            }
        }
        ++Result.Statements;
        ++Text.Runs;
        if (!Best[0].Error.empty() || (!Options.OursOnly && !Best[1].Error.empty())) {
            ++Result.Failed;
            // The note shows our engine's error when there is one, and keeps only the latest
            // failure of this text.
            Text.Note = "failed: " + (Best[0].Error.empty() ? "SQLite: " + Best[1].Error
                                                            : "ours: " + Best[0].Error);
            continue;
        }
        for (int Engine = 0; Engine < 2; ++Engine) {
            // With OursOnly, Best[1] never ran and still holds −1, which max turns into 0.
            Text.Seconds[Engine] += std::max(0.0, Best[Engine].Seconds);
            Result.Seconds[Engine] += std::max(0.0, Best[Engine].Seconds);
            Result.Checksum[Engine] += Best[Engine].Result.Checksum();
        }
        Text.Slowest = std::max(Text.Slowest, Best[0].Seconds);
        Text.Rows = Best[0].Result.Rows;
        if (!Options.OursOnly && Best[0].Result.Checksum() != Best[1].Result.Checksum()) {
            ++Result.Differing;
            Text.Note = "results differ: " + std::to_string(Best[0].Result.Rows) + " rows, " +
                        std::to_string(Best[1].Result.Rows) + " in SQLite";
            // Only queries are run again to find the first difference, since running a change
            // again would apply it twice. These extra runs are left out of the timings.
            if (S.Open)
                Text.Note += "; " + FirstDifference(RunOurs(Query, S, true).Result.Kept,
                                                    RunLite(Raw, Translated, S, true).Result.Kept);
        }
    }
    Query.Close();
    Ours.Close();
    // Texts holds one entry per distinct text that was replayed or failed.
    Result.Distinct = static_cast<int64_t>(Texts.size());
    if (Options.Print) PrintTable(Texts, Result);
    return Result;
}
