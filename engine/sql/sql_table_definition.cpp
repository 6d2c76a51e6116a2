// The table and index definition statements: parsing of the column and index definition list
// and the table statements that share it, CREATE INDEX and DROP INDEX.

#include "engine/sql/sql_table_definition.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>

#include "engine/components/database.h"
#include "engine/components/dataset.h"
#include "engine/components/table.h"
#include "engine/sql/expression.h"
#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "platform/db/string_list.h"
#include "platform/os/text.h"

namespace {

// Names in a definition are written out or reserved words; a parameter stands for none.
constexpr TTokenTypes DefinitionNameTokens{tktString, tktQuotedString, tktBracketedString,
                                           tktReservedWord};
// Reused wherever a list element may end, including after a column option, after a length and
// after a CREATE INDEX password.
constexpr const char* ListEndExpectedMsg =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr const char* IndexKeywordMsg =
    "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr const char* IndexNameMsg = "index name expected, but '%s' found at line %d, column %d";
constexpr const char* QuotedPasswordMsg =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, "
    "column %d";

// The message is filled in order with Wanted, the text of the token actually found, and its line
// and column.
[[noreturn]] void RaiseTokenExpected(int32_t Code, const char* Wanted, const TToken& Token) {
    throw ESKNException(Code, TokenExpectedMsg,
                        {Wanted, Token.Text, Token.LineNum, Token.ColumnNum});
}

// Only the position of Token is reported, since at the end of the command there is no token text
// to show.
[[noreturn]] void RaiseEndAt(int32_t Code, const TToken& Token) {
    throw ESKNException(Code, UnexpectedEndMsg, {Token.LineNum, Token.ColumnNum});
}

// The lexer marks the end of the command with a tktNone token; a false return from NextToken is
// the other way this code detects the end.
bool IsEnd(const TToken& Token) { return Token.TokenType == tktNone; }

// Work of a statement whose failures are reported under the statement's own code.
void RunReportingAs(int32_t Code, const char* Message, const std::function<void()>& Work) {
    // An engine Exception from Work is rethrown under Code, with its message put into Message's
    // placeholder. For example, a failure inside CREATE TABLE surfaces as "Error creating table:
    // '...'" with the inner text. Exceptions of other types pass through unchanged.
    try {
        Work();
    } catch (const Exception& E) {
        throw ESKNException(Code, Message, {E.Message()});
    }
}

// Succeeds only when the whole text is a base-10 integer that fits in int64_t. For example, "12"
// gives 12, "12x" fails because Ptr stops short of End, and a 20-digit number fails with
// result_out_of_range. from_chars takes a leading '-' but not '+', so callers add the '-'
// themselves and drop '+'.
bool ParseInt64(std::string_view Text, int64_t& Value) {
    const char* End = Text.data() + Text.size();
    auto [Ptr, Error] = std::from_chars(Text.data(), End, Value);
    return Error == std::errc() && Ptr == End;
}

// The autoincrement type an integer type names inside AUTOINC(...); aftUnknown for a type
// that has none.
TSKNAdvancedFieldType AutoincTypeFor(TSKNAdvancedFieldType Type) {
    // Each plain integer type maps to its autoincrement counterpart; for example, SMALLINT named
    // inside AUTOINC(...) gives aftAutoIncSmallint. A type that is already autoincrement maps to
    // itself, and anything else maps to aftUnknown, which the caller reports as unsupported.
    switch (Type) {
        case aftShortint:
            return aftAutoIncShortint;
        case aftSmallint:
            return aftAutoIncSmallint;
        case aftInteger:
            return aftAutoInc;
        case aftLargeint:
            return aftAutoIncLargeint;
        case aftByte:
            return aftAutoIncByte;
        case aftWord:
            return aftAutoIncWord;
        case aftCardinal:
            return aftAutoIncCardinal;
        default:
            return IsAutoincAdvancedFieldType(Type) ? Type : aftUnknown;
    }
}

// Only these types must be followed by "(n)"; every other type is given length 0 by
// ParseColumnType.
bool NeedsLength(TSKNAdvancedFieldType Type) {
    return Type == aftChar || Type == aftString || Type == aftWideChar || Type == aftWideString ||
           Type == aftBytes || Type == aftVarBytes;
}

// The text is compared upper-cased, so "now" and "Now" both match. ParseDefault stores these words
// as their text and does not evaluate them.
bool IsDefaultWord(const std::string& Text) {
    const std::string Upper = AsciiUpperCase(Text);
    return Upper == "NOW" || Upper == "CURRENT_TIMESTAMP" || Upper == "CURRENT_TIME" ||
           Upper == "CURRENT_DATE" || Upper == "SYSDATE";
}

// Text as a double-quoted literal of the expression language, inner quotes doubled.
std::string DoubleQuoted(const std::string& Text) {
    // For example, the text a"b becomes "a""b": each inner quote is doubled and the whole is
    // wrapped in quotes.
    std::string Result = "\"";
    for (char C : Text) {
        if (C == '"') Result += '"';
        Result += C;
    }
    return Result + "\"";
}

// Take picks which fields appear, so the same index gives its full field list, its descending
// fields or its case-insensitive fields. For example, A DESC, B, C NOCASE joined with ',' give
// "A,B,C", "A" and "C". An empty result means no field passed Take.
std::string JoinNames(const std::vector<TSKNIndexField>& Fields, char Separator,
                      bool (*Take)(const TSKNIndexField&)) {
    std::string Result;
    for (const TSKNIndexField& Field : Fields) {
        if (!Take(Field)) continue;
        if (!Result.empty()) Result += Separator;
        Result += Field.FieldName;
    }
    return Result;
}

// Takes an order or case word written after an index column's name; false for another token.
bool TakeIndexColumnWord(const TToken& Token, TSKNIndexField& Field) {
    // DESC and ASC set the order, while NOCASE and CASE set the case flag. A later word overrides
    // an earlier one of the same pair, so "A DESC ASC" ends up ascending.
    if (IsReservedWord(Token, rwDESC) || IsReservedWord(Token, rwASC))
        Field.desc = IsReservedWord(Token, rwDESC);
    else if (IsReservedWord(Token, rwNOCASE) || IsReservedWord(Token, rwCASE))
        Field.nocase = IsReservedWord(Token, rwNOCASE);
    else
        return false;
    return true;
}

// These are the filters that JoinNames takes.
bool AnyField(const TSKNIndexField&) { return true; }
bool DescendingField(const TSKNIndexField& Field) { return Field.desc; }
bool CaseInsensitiveField(const TSKNIndexField& Field) { return Field.nocase; }

// Whether the field list (names separated by ";" or ",") names Field, ignoring case.
bool FieldListHas(const std::string& List, const std::string& Field) {
    // SplitFieldList breaks the stored index field text into separate names. Matching is by whole
    // name, so dropping column A does not match an index on AB.
    TStringList Names;
    SplitFieldList(Names, List);
    for (int i = 0; i < Names.Count(); ++i)
        if (SameText(Names.Strings(i), Field)) return true;
    return false;
}

}  // namespace

// ---- Column definitions ----

void TSQLFieldDef::CopyTo(TSKNAdvFieldDef& Def) const {
    // Only the properties whose new... flag the parser set are written. An ALTER ... MODIFY that
    // names only NOT NULL therefore leaves every unflagged property of Def as it was. The name is
    // always written.
    Def.Name = FieldName;
    if (newFieldType) Def.DataType = FieldType;
    if (newLength) Def.Size = Length;
    if (newRequired) Def.Required = Required;
    if (newAutoincIncrement) Def.AutoincIncrement = AutoincIncrement;
    if (newAutoincLastValue) Def.AutoincInitialValue = AutoincLastValue;
    if (newAutoincMinValue) Def.AutoincMinValue = AutoincMinValue;
    if (newAutoincMaxValue) Def.AutoincMaxValue = AutoincMaxValue;
    if (newAutoincCycled) Def.AutoincCycled = AutoincCycled;
    if (newBlobBlockSize) Def.BLOBBlockSize = BlobBlockSize;
    if (newBlobCompressionAlgorithm) Def.BLOBCompressionAlgorithm = BlobCompressionAlgorithm;
    if (newBlobCompressionMode) Def.BLOBCompressionMode = BlobCompressionMode;
    if (newDefaultValue) Def.DefaultValue.Assign(DefaultValue, true);
    if (newMinValue) Def.MinValue.Assign(MinValue, true);
    if (newMaxValue) Def.MaxValue.Assign(MaxValue, true);
}

// ---- The definition list ----

void TSKNDDLTableManipulation::ExpectNextWord(TReservedWord Word, const char* Wanted,
                                              int32_t Code) {
    // Advances one token and requires it to be Word. Running out of tokens is reported as an
    // unexpected end rather than under Code.
    if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    if (!IsReservedWord(Token, Word)) RaiseTokenExpected(Code, Wanted, Token);
}

void TSKNDDLTableManipulation::ParseTableNameOfStatement() {
    // Fills the statement's database, table, memory, password and alias fields from the current
    // token on; callers then check Token for whatever follows the name.
    ParseTableName(DatabaseName, TableName, IntoMemory, Password, TableAlias);
}

void TSKNDDLTableManipulation::CheckTrailingTokens() {
    // Token is expected to be the statement's last token, such as the closing ')' of the element
    // list. If NextToken succeeds, more text follows and the statement fails.
    if (NextToken()) RaiseAtToken(ecDDLTrailingToken, UnexpectedTokenMsg);
}

// Starts at '(' and reads elements separated by commas. Each element leaves Token on the ',' or
// ')' after it, and the loop returns with Token on the closing ')'. An empty "()" fails, because a
// name is required right after '('.
void TSKNDDLTableManipulation::ParseElementList() {
    if (Token.TokenType != tktLeftParenthesis)
        RaiseTokenExpected(ecDDLListOpenExpected, "(", Token);
    for (;;) {
        // The token after '(' or ',' must be a name or reserved word, so "CREATE TABLE t (a INT,)"
        // fails here on ')'.
        ExpectNextToken(DefinitionNameTokens, ecDDLFieldNameExpected, FieldNameExpectedMsg);
        ParseElement();
        if (Token.TokenType == tktRightParenthesis) return;
        if (IsEnd(Token)) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
        if (Token.TokenType != tktComma) RaiseAtToken(ecDDLElementEndExpected, ListEndExpectedMsg);
    }
}

void TSKNDDLTableManipulation::ParseElement() {
    // PRIMARY, UNIQUE or INDEX at the start of an element begins a table-level index; anything
    // else is taken as a column name, so a column cannot be named by one of these three words.
    if (IsReservedWord(Token, rwPRIMARY) || IsReservedWord(Token, rwUNIQUE) ||
        IsReservedWord(Token, rwINDEX))
        ParseIndexElement();
    else
        ParseColumn();
}

void TSKNDDLTableManipulation::ParseIndexElement() {
    // Handles "PRIMARY [KEY] [name] (cols)", "UNIQUE INDEX [name] (cols)" and "INDEX [name]
    // (cols)".
    TSKNDDLIndex Index;
    if (IsReservedWord(Token, rwPRIMARY)) {
        Index.Primary = true;
        NextToken();
        // KEY is optional, so "PRIMARY (a)" and "PRIMARY KEY (a)" mean the same.
        if (IsReservedWord(Token, rwKEY)) NextToken();
    } else {
        if (IsReservedWord(Token, rwUNIQUE)) {
            Index.Unique = true;
            ExpectNextToken({tktReservedWord}, ecDDLIndexKeywordExpected, IndexKeywordMsg);
            if (!IsReservedWord(Token, rwINDEX))
                RaiseAtToken(ecDDLIndexKeywordWrong, IndexKeywordMsg);
        }
        ExpectNextToken({}, ecDDLIndexNameExpected, IndexNameMsg);
        // After INDEX, either a name or the '(' of the column list may follow.
        if (Token.TokenType != tktLeftParenthesis &&
            !DefinitionNameTokens.Contains(Token.TokenType))
            RaiseAtToken(ecDDLIndexNameExpected, IndexNameMsg);
    }
    // This step serves every kind of index. A name before '(' becomes the index's own name;
    // without one, AddIndexDefs builds a name from the columns.
    if (Token.TokenType != tktLeftParenthesis && DefinitionNameTokens.Contains(Token.TokenType)) {
        Index.IndexName = Token.Text;
        NextToken();
    }
    // This is reached at the end of the command when, for example, "PRIMARY KEY" is the last text.
    if (IsEnd(Token)) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    if (Token.TokenType != tktLeftParenthesis)
        RaiseTokenExpected(ecDDLListOpenExpected, "(", Token);
    // ParseIndexColumns reads through ')' and leaves Token on what follows, which ParseElementList
    // then requires to be ',' or ')'.
    ParseIndexColumns(Index.IndexFields);
    // Indexes collects both table-level indexes and those made from PRIMARY KEY and UNIQUE column
    // options, in the order written; AddIndexDefs later turns them into index definitions.
    Indexes.push_back(std::move(Index));
}

// Each column is a name followed by any mix of ASC, DESC, CASE and NOCASE. For example, "a DESC, b
// NOCASE)" gives a descending a and a case-insensitive b.
void TSKNDDLTableManipulation::ParseIndexColumns(std::vector<TSKNIndexField>& Fields) {
    for (;;) {
        ExpectNextToken(DefinitionNameTokens, ecDDLIndexFieldNameExpected, FieldNameExpectedMsg);
        TSKNIndexField Field;
        Field.FieldName = Token.Text;
        NextToken();
        while (TakeIndexColumnWord(Token, Field)) NextToken();
        Fields.push_back(std::move(Field));
        if (Token.TokenType == tktRightParenthesis) break;
        // Anything but a comma here is where the next column's name should be.
        if (Token.TokenType != tktComma) {
            if (IsEnd(Token)) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
            RaiseAtToken(ecDDLIndexFieldNameExpected, FieldNameExpectedMsg);
        }
    }
    // Steps past ')' so the caller sees the token after the list.
    NextToken();
}

void TSKNDDLTableManipulation::ParseColumn() {
    // The entry is added first so that the type and option parsers below fill it in place.
    TSQLFieldDef& Def = *SQLFieldDefs.AddCreated();
    // IF NOT EXISTS marks a column that ALTER ... ADD skips when the table already has it, instead
    // of failing.
    if (IsReservedWord(Token, rwIF)) {
        ExpectNextWord(rwNOT, "NOT", ecDDLColumnNotExpected);
        ExpectNextWord(rwEXISTS, "EXISTS", ecDDLColumnExistsExpected);
        ExpectNextToken(DefinitionNameTokens, ecDDLFieldNameExpected, FieldNameExpectedMsg);
        Def.CreateIfNotExists = true;
    }
    Def.FieldName = Token.Text;
    // The type name may be a plain word, a bracketed word or a reserved word, but not a quoted
    // string.
    ExpectNextToken({tktString, tktBracketedString, tktReservedWord}, ecDDLFieldTypeExpected,
                    "Field type expected, but '%s' found at line %d, column %d");
    ParseColumnType(Def);
    ParseColumnOptions(Def);
}

void TSKNDDLTableManipulation::ParseColumnType(TSQLFieldDef& Def) {
    Def.FieldType = AdvancedFieldTypeByName(Token.Text);
    if (Def.FieldType == aftUnknown)
        throw ESKNException(ecDDLFieldTypeUnknown, "Unknown field type '%s' at line %d, column %d",
                            {Token.Text, Token.LineNum, Token.ColumnNum});
    // Type and length are always marked as set. In ALTER ... MODIFY, a column's type and size are
    // therefore always replaced, with size 0 for types that take no length.
    Def.newFieldType = true;
    Def.newLength = true;
    Def.Length = 0;
    if (NeedsLength(Def.FieldType)) {
        ExpectNextToken({tktLeftParenthesis}, ecDDLLengthOpenExpected,
                        "'(' symbol expected, but '%s' found at line %d, column %d");
        constexpr const char* DecimalMsg =
            "Decimal constant expected, but '%s' found at line %d, column %d";
        ExpectNextToken({tktInt}, ecDDLLengthExpected, DecimalMsg);
        int64_t Length = 0;
        // The length must be a decimal token. A value above INT32_MAX, such as 3000000000, is
        // rejected here before the cast below.
        if (!ParseInt64(Token.Text, Length) || Length > INT32_MAX)
            RaiseAtToken(ecDDLLengthExpected, DecimalMsg);
        Def.Length = static_cast<int32_t>(Length);
        ExpectNextToken({tktRightParenthesis}, ecDDLLengthCloseExpected, ListEndExpectedMsg);
        // Length types return here, after ')', so they never take AUTOINC options.
        NextToken();
        return;
    }
    NextToken();
    // Only an autoincrement type may be followed by '(' options; for any other type, Token is left
    // for ParseColumnOptions.
    if (IsAutoincAdvancedFieldType(Def.FieldType) && Token.TokenType == tktLeftParenthesis)
        ParseAutoincOptions(Def);
}

// Reads a comma-separated option list inside the parentheses, for example "(INCREMENT 2,
// INITIALVALUE 10, CYCLED)". An option may appear more than once, and the last one wins.
void TSKNDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& Def) {
    // Inside the parentheses, the end of the command is always an error, reported under its own
    // code.
    auto Next = [&] {
        if (!NextToken()) RaiseEndAt(ecDDLAutoincUnexpectedEnd, Token);
    };
    // Reads the next token as an integer, with an optional '-' token before it, so "- 5" yields
    // -5. The sign is joined to the digits before conversion, so INT64_MIN still parses even
    // though its magnitude alone would overflow.
    auto Integer = [&]() -> int64_t {
        Next();
        bool Negative = false;
        if (Token.TokenType == tktString && Token.Text == "-") {
            Negative = true;
            Next();
        }
        if (Token.TokenType != tktInt)
            RaiseAtToken(ecDDLAutoincIntegerExpected, IntegerExpectedMsg);
        int64_t Value = 0;
        if (!ParseInt64((Negative ? "-" : "") + Token.Text, Value))
            RaiseAtToken(ecDDLAutoincIntegerOutOfRange, IntegerExpectedMsg);
        return Value;
    };
    // Only the generic autoinc type can be narrowed by naming an integer type inside the
    // parentheses; for an already sized autoinc type, a type name is an unexpected token.
    const bool Generic = Def.FieldType == aftAutoInc;
    for (;;) {
        Next();
        if (IsReservedWord(Token, rwINCREMENT)) {
            Def.AutoincIncrement = Integer();
            Def.newAutoincIncrement = true;
        } else if (IsReservedWord(Token, rwMAXVALUE)) {
            Def.AutoincMaxValue = Integer();
            Def.newAutoincMaxValue = true;
        } else if (IsReservedWord(Token, rwMINVALUE)) {
            Def.AutoincMinValue = Integer();
            Def.newAutoincMinValue = true;
        } else if (IsReservedWord(Token, rwINITIALVALUE) || IsReservedWord(Token, rwSTARTVALUE)) {
            Def.AutoincLastValue = Integer();
            Def.newAutoincLastValue = true;
        } else if (IsReservedWord(Token, rwCYCLED) || IsReservedWord(Token, rwNOCYCLED)) {
            Def.AutoincCycled = IsReservedWord(Token, rwCYCLED);
            Def.newAutoincCycled = true;
        } else if (IsReservedWord(Token, rwNOMAXVALUE)) {
            // NOMAXVALUE stores INT64_MAX, and NOMINVALUE below stores 0, not a negative bound.
            Def.AutoincMaxValue = INT64_MAX;
            Def.newAutoincMaxValue = true;
        } else if (IsReservedWord(Token, rwNOMINVALUE)) {
            Def.AutoincMinValue = 0;
            Def.newAutoincMinValue = true;
        } else {
            // For example, AUTOINC(LARGEINT) makes the column aftAutoIncLargeint.
            const TSKNAdvancedFieldType Named =
                Generic ? AdvancedFieldTypeByName(Token.Text) : aftUnknown;
            if (Named == aftUnknown) RaiseAtToken(ecDDLAutoincOptionUnexpected, UnexpectedTokenMsg);
            const TSKNAdvancedFieldType Chosen = AutoincTypeFor(Named);
            if (Chosen == aftUnknown)
                RaiseAtToken(ecDDLAutoincTypeUnsupported,
                             "Unsupported Autoinc DataType (%s) found at line %d, column %d");
            Def.FieldType = Chosen;
        }
        // Each option is followed by ',' for another option or by ')' to finish.
        Next();
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType != tktComma)
            RaiseAtToken(ecDDLAutoincOptionUnexpected, UnexpectedTokenMsg);
    }
    // Leaves Token after ')' for ParseColumnOptions.
    NextToken();
}

// Advances to the option's value and requires an integer token within [Min, Max], both ends
// inclusive. A sign is a separate token, so a negative value always fails here. Token is left on
// the value, so callers advance past it themselves.
int64_t TSKNDDLTableManipulation::ParseOptionInteger(int32_t Code, int64_t Min, int64_t Max) {
    if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    int64_t Value = 0;
    if (Token.TokenType != tktInt || !ParseInt64(Token.Text, Value) || Value < Min || Value > Max)
        RaiseAtToken(Code, IntegerExpectedMsg);
    return Value;
}

// A column-level PRIMARY KEY or UNIQUE becomes a one-column, unnamed, ascending, case-sensitive
// index. Unique is set only for UNIQUE, and AddIndexDefs later names the index C_PK$col or
// C_Unique$col.
void TSKNDDLTableManipulation::AddColumnIndex(const std::string& FieldName, bool Primary) {
    TSKNDDLIndex Index;
    Index.Primary = Primary;
    Index.Unique = !Primary;
    Index.IndexFields.push_back({FieldName, false, false});
    Indexes.push_back(std::move(Index));
}

// Options may come in any order and may repeat, with the last one taking effect. The loop runs
// until the ',' or ')' that ends the column and leaves Token there for ParseElementList.
void TSKNDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& Def) {
    constexpr TTokenTypes AfterOption{tktString,       tktQuotedString,     tktBracketedString,
                                      tktReservedWord, tktRightParenthesis, tktComma};
    // Tracks a DEFAULT given as an evaluated expression, so that a second one in the same column
    // is rejected. Defaults given as a time word or as quoted text are not counted.
    bool DefaultByExpression = false;
    while (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis) {
        if (IsEnd(Token)) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
        if (IsReservedWord(Token, rwNOT)) {
            // NOT must be followed by NULL; a missing token or a token that is not a word is
            // reported as an unexpected end.
            if (!NextToken() || Token.TokenType != tktReservedWord)
                RaiseEndAt(ecDDLNotNullUnexpectedEnd, Token);
            if (!IsReservedWord(Token, rwNULL))
                RaiseAtToken(
                    ecDDLNullAfterNotExpected,
                    "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
            Def.Required = true;
            Def.newRequired = true;
            NextToken();
        } else if (IsReservedWord(Token, rwNULL)) {
            Def.Required = false;
            Def.newRequired = true;
            NextToken();
        } else if (IsReservedWord(Token, rwBLOBBLOCKSIZE)) {
            // The block size must be from 1 to INT32_MAX.
            Def.BlobBlockSize = static_cast<int32_t>(
                ParseOptionInteger(ecDDLBlobOptionIntegerExpected, 1, INT32_MAX));
            Def.newBlobBlockSize = true;
            NextToken();
        } else if (IsReservedWord(Token, rwBLOBCOMPRESSIONMODE)) {
            // The mode is a byte, from 0 to 255.
            Def.BlobCompressionMode =
                static_cast<uint8_t>(ParseOptionInteger(ecDDLBlobOptionIntegerExpected, 0, 255));
            Def.newBlobCompressionMode = true;
            NextToken();
        } else if (IsReservedWord(Token, rwBLOBCOMPRESSIONALGORITHM)) {
            if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
            // Algorithm names are compared upper-cased, so "zlib" is accepted.
            const std::string Name = AsciiUpperCase(Token.Text);
            // An unknown name would silently store no compression at all.
            if (Name != "NONE" && Name != "ZLIB" && Name != "BZIP" && Name != "PPM")
                RaiseAtToken(ecDDLCompressionAlgorithmUnknown,
                             "Unknown BLOB compression algorithm '%s' at line %d, column %d");
            Def.BlobCompressionAlgorithm =
                EngineToComponentCompression(CompressionAlgorithmByName(Name));
            Def.newBlobCompressionAlgorithm = true;
            NextToken();
        } else if (IsReservedWord(Token, rwDEFAULT)) {
            ParseDefault(Def, DefaultByExpression);
        } else if (IsReservedWord(Token, rwMINVALUE) || IsReservedWord(Token, rwMAXVALUE)) {
            // MINVALUE and MAXVALUE share ParseRangeValue, which leaves Token past the value, so
            // no NextToken follows here.
            const bool Min = IsReservedWord(Token, rwMINVALUE);
            ParseRangeValue(Min ? Def.MinValue : Def.MaxValue);
            (Min ? Def.newMinValue : Def.newMaxValue) = true;
        } else if (IsReservedWord(Token, rwNOMINVALUE) || IsReservedWord(Token, rwNOMAXVALUE)) {
            // Clearing leaves the bound empty while the flag still makes CopyTo write it, so in
            // ALTER ... MODIFY the column's existing bound is removed.
            const bool Min = IsReservedWord(Token, rwNOMINVALUE);
            (Min ? Def.MinValue : Def.MaxValue).Clear(bftUnknown);
            (Min ? Def.newMinValue : Def.newMaxValue) = true;
            NextToken();
        } else if (IsReservedWord(Token, rwPRIMARY)) {
            // KEY is optional here, just as it is for table-level keys.
            AddColumnIndex(Def.FieldName, true);
            NextToken();
            if (IsReservedWord(Token, rwKEY)) NextToken();
        } else if (IsReservedWord(Token, rwUNIQUE)) {
            AddColumnIndex(Def.FieldName, false);
            NextToken();
        } else {
            // A word this list does not know (COLLATE, REFERENCES, AUTOINCREMENT...) would
            // otherwise be dropped without a trace.
            RaiseAtToken(ecDDLColumnOptionUnexpected, ListEndExpectedMsg);
        }
        // After each option, the next token must be a word that may start another option, or the
        // ',' or ')' that ends the column; for example, "a INT NOT NULL 5" fails on 5.
        if (IsEnd(Token)) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
        if (!AfterOption.Contains(Token.TokenType))
            RaiseAtToken(ecDDLColumnOptionUnexpected, ListEndExpectedMsg);
    }
}

// DEFAULT takes one of three forms: a current-time word, kept as its text; a quoted string, kept
// as a quoted expression; or any other value expression, which is evaluated now and stored
// according to the type of its result.
void TSKNDDLTableManipulation::ParseDefault(TSQLFieldDef& Def, bool& DefaultByExpression) {
    if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    Def.newDefaultValue = true;
    // Checked first, so DEFAULT 'NOW' in quotes also means the current time rather than the text
    // NOW.
    if ((Token.TokenType == tktQuotedString || Token.TokenType == tktString ||
         Token.TokenType == tktReservedWord) &&
        IsDefaultWord(Token.Text)) {
        Def.DefaultValue.SetAsAnsiString(Token.Text);
        NextToken();
        return;
    }
    if (Token.TokenType == tktQuotedString) {
        // Kept as an expression, so a text that reads like one stays the text it is.
        Def.DefaultValue.SetAsWideString(Utf8ToWide(DoubleQuoted(Token.Text)));
        NextToken();
        return;
    }
    // The first token and its number are kept so that errors are reported at the start of the
    // expression and so that the tokens it used can be counted.
    const TToken First = Token;
    const int32_t FirstNo = LLex->GetCurrentTokenNo();
    constexpr const char* ParseErrorMsg = "Error parsing parameter '%s' at line %d, column %d";
    TSKNExpression Expression;
    // The expression parser moves the lexer itself; ReadCurrentToken then brings Token up to where
    // it stopped.
    Expression.ParseForValueExpression(LQuery, LLex);
    ReadCurrentToken();
    if (Expression.RootNode() == nullptr)
        throw ESKNException(ecDDLDefaultNotParsed, ParseErrorMsg,
                            {First.Text, First.LineNum, First.ColumnNum});
    if (DefaultByExpression)
        throw ESKNException(ecDDLDefaultDeclaredTwice,
                            "default value for column '%s' declared twice", {Def.FieldName});
    DefaultByExpression = true;
    TSKNVariant* Value = nullptr;
    try {
        // Any evaluation failure is reported as a parse error at the start of the expression.
        Value = Expression.GetValue(true);
    } catch (const Exception&) {
        throw ESKNException(ecDDLDefaultNotParsed, ParseErrorMsg,
                            {First.Text, First.LineNum, First.ColumnNum});
    }
    // A lone literal keeps its own type: NULL no default at all, a number that number.
    const int32_t TokenCount =
        LLex->Commands[static_cast<size_t>(LLex->CurrentCommandNo())].NumTokens();
    // The current token number is capped at the command's token count. For example, in "DEFAULT
    // 42" with 42 as token 7, the parser ends at 8, so Used is 1 and 42 counts as a lone literal.
    const int32_t Used = std::min(LLex->GetCurrentTokenNo(), TokenCount) - FirstNo;
    int64_t Integer = 0;
    // Used == 1 singles out a bare literal: DEFAULT 7 stores the int64 value 7, and DEFAULT 1.5
    // stores a double. DEFAULT -5 uses two tokens, so it falls through to the checks on the
    // evaluated value's type.
    if (Value == nullptr || Value->IsNull())
        Def.DefaultValue.Clear(bftUnknown);
    else if (Used == 1 && First.TokenType == tktInt && ParseInt64(First.Text, Integer))
        Def.DefaultValue.SetAsInt64(Integer);
    else if (Used == 1 && First.TokenType == tktFloat)
        Def.DefaultValue.SetAsDouble(Value->AsDouble());
    else if (IsStringBaseFieldType(Value->DataType()))
        Def.DefaultValue.SetAsWideString(Value->AsWideString());
    else
        // A date, time or other typed value converts to the column's type; its text need not.
        Def.DefaultValue.Assign(*Value, true);
}

// Reads one literal after MINVALUE or MAXVALUE: an optionally signed number, quoted text, TRUE or
// FALSE, or a DATE, TIME or TIMESTAMP literal. Token ends on the token after the value.
void TSKNDDLTableManipulation::ParseRangeValue(TSKNVariant& Value) {
    constexpr const char* ValueMsg = "Value expected, but '%s' found at line %d, column %d";
    if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    std::string Sign;
    // The sign is a separate token. '+' is dropped and '-' is put before the digits, so "- 10"
    // gives -10 and "- 1.5" gives the text "-1.5".
    if (Token.TokenType == tktString && (Token.Text == "-" || Token.Text == "+")) {
        Sign = Token.Text == "-" ? "-" : "";
        if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
        if (Token.TokenType != tktInt && Token.TokenType != tktFloat)
            RaiseAtToken(ecDDLRangeValueExpected, ValueMsg);
    }
    int64_t Integer = 0;
    if (Token.TokenType == tktInt) {
        if (!ParseInt64(Sign + Token.Text, Integer))
            RaiseAtToken(ecDDLRangeValueExpected, ValueMsg);
        Value.SetAsInt64(Integer);
    } else if (Token.TokenType == tktFloat) {
        // The engine converts the text to the column's type.
        Value.SetAsAnsiString(Sign + Token.Text);
    } else if (Token.TokenType == tktQuotedString) {
        Value.SetAsWideString(Utf8ToWide(Token.Text));
    } else if (IsReservedWord(Token, rwTRUE) || IsReservedWord(Token, rwFALSE)) {
        Value.SetAsBoolean(IsReservedWord(Token, rwTRUE));
    } else if (IsReservedWord(Token, rwDATE) || IsReservedWord(Token, rwTIME) ||
               IsReservedWord(Token, rwTIMESTAMP)) {
        // A typed literal keeps its type: the column's type cannot take its text.
        TToken Quoted;
        // Peeks so the typed-literal form is confirmed before the lexer moves. DATE not followed
        // by quoted text is reported at the token after it.
        if (!LLex->LookNextToken(Quoted) || Quoted.TokenType != tktQuotedString) {
            NextToken();
            if (IsEnd(Token)) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
            RaiseAtToken(ecDDLRangeValueExpected, ValueMsg);
        }
        TSKNExpression Literal;
        // The expression parser reads the keyword and its quoted text, and ReadCurrentToken brings
        // Token past them; no further NextToken is needed, which is why this case returns early.
        Literal.ParseForValueExpression(LQuery, LLex);
        ReadCurrentToken();
        TSKNVariant* Result = Literal.GetValue(true);
        if (Result == nullptr) RaiseAtToken(ecDDLRangeValueExpected, ValueMsg);
        Value.Assign(*Result, true);
        return;
    } else {
        RaiseAtToken(ecDDLRangeValueExpected, ValueMsg);
    }
    NextToken();
}

// ---- The table component ----

void TSKNDDLTableManipulation::OpenDDLTable(TSKNDataSet* Query, std::unique_ptr<TSKNTable>& Table,
                                            bool FillFields,
                                            std::unique_ptr<TSKNDatabase>& Database) {
    // Opens the statement's table component. With FillFields, the component's field definitions
    // are replaced by the parsed columns in order, which CREATE TABLE needs before it builds the
    // table.
    OpenStatementTable(Query, DatabaseName, Database, Table, IntoMemory, Password, TableName);
    if (!FillFields) return;
    TSKNAdvFieldDefs& Defs = Table->AdvFieldDefs();
    Defs.Clear();
    for (int32_t i = 0; i < SQLFieldDefs.GetCount(); ++i)
        SQLFieldDefs.GetDef(i)->CopyTo(*Defs.AddFieldDef());
}

void TSKNDDLTableManipulation::RunOnDDLTable(TSKNDataSet* Query, int32_t Code, const char* Message,
                                             const std::function<void(TSKNTable&)>& Work) {
    std::unique_ptr<TSKNDatabase> Database;
    std::unique_ptr<TSKNTable> Table;
    // The table is opened without the parsed columns, because the work here acts on the table as
    // stored.
    OpenDDLTable(Query, Table, false, Database);
    RunReportingAs(Code, Message, [&] { Work(*Table); });
    CloseStatementTable(Table, Database);
}

// An unnamed index gets a name from its kind and columns: PRIMARY KEY (a, b) becomes C_PK$a$b, a
// UNIQUE column c becomes C_Unique$c, and INDEX (d) becomes i$d. An existing definition with the
// same name is deleted first, so the parsed one replaces it.
void TSKNDDLTableManipulation::AddIndexDefs(TSKNAdvIndexDefs& Defs) const {
    for (const TSKNDDLIndex& Index : Indexes) {
        std::string Name = Index.IndexName;
        if (Name.empty()) {
            Name = Index.Primary ? "C_PK" : Index.Unique ? "C_Unique" : "i";
            for (const TSKNIndexField& Field : Index.IndexFields) Name += "$" + Field.FieldName;
        }
        TIndexOptions Options;
        // The parser never sets Unique together with Primary, so a primary key gets ixPrimary
        // alone.
        if (Index.Unique) Options.Include(TIndexOption::ixUnique);
        if (Index.Primary) Options.Include(TIndexOption::ixPrimary);
        if (Defs.Find(Name) != nullptr) Defs.DeleteIndexDef(Name);
        Defs.Add(Name, JoinNames(Index.IndexFields, ',', AnyField), Options, false,
                 JoinNames(Index.IndexFields, ',', DescendingField),
                 JoinNames(Index.IndexFields, ',', CaseInsensitiveField));
    }
}

// ---- CREATE TABLE ----

void TSKNDDLCreateTable::Parse() {
    // The current token is TABLE.
    if (!NextToken()) throw ESKNException(ecDDLCreateTableBlank, "Blank SQL command");
    // The statement is CREATE TABLE [IF NOT EXISTS] name (elements), with nothing after the
    // closing ')'.
    if (IsReservedWord(Token, rwIF)) {
        ExpectNextWord(rwNOT, "NOT", ecDDLCreateTableNotExpected);
        ExpectNextWord(rwEXISTS, "EXISTS", ecDDLCreateTableExistsExpected);
        if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
        FCreateIfNotExists = true;
    }
    ParseTableNameOfStatement();
    ParseElementList();
    CheckTrailingTokens();
}

void TSKNDDLCreateTable::ExecSQL(TSKNDataSet* Query, bool, bool, bool&, TSKNAO*, TSKNCursor*) {
    std::unique_ptr<TSKNDatabase> Database;
    std::unique_ptr<TSKNTable> Table;
    OpenDDLTable(Query, Table, true, Database);
    // With IF NOT EXISTS, an existing table is closed and left as it is; without it, the statement
    // fails and names the table.
    if (Table->Exists()) {
        const bool Quietly = FCreateIfNotExists;
        CloseStatementTable(Table, Database);
        if (Quietly) return;
        throw ESKNException(ecDDLTableExists, "Cannot create table. Table '%s' already exists",
                            {TableName});
    }
    RunReportingAs(ecDDLCreateTableFailed, "Error creating table: '%s'", [&] {
        // The index definitions and the restructure index definitions are both cleared and filled
        // with the same parsed indexes, so the two sets agree for the new table.
        Table->AdvIndexDefs().Clear();
        Table->RestructureIndexDefs().Clear();
        AddIndexDefs(Table->AdvIndexDefs());
        AddIndexDefs(Table->RestructureIndexDefs());
        Table->CreateTable();
    });
    CloseStatementTable(Table, Database);
}

// ---- DROP TABLE ----

void TSKNDDLDropTable::Parse() {
    // The current token is TABLE.
    if (!NextToken()) throw ESKNException(ecDDLDropTableBlank, "Blank SQL command");
    // ExecSQL drops the table only when it exists, with or without IF EXISTS, so a missing table
    // does not fail the statement either way.
    if (IsReservedWord(Token, rwIF)) {
        ExpectNextWord(rwEXISTS, "EXISTS", ecDDLDropTableExistsExpected);
        if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    }
    ParseTableNameOfStatement();
    // ParseTableName has already moved past the name, so the check is on Token itself rather than
    // on a further NextToken.
    if (!IsEnd(Token)) RaiseAtToken(ecDDLTrailingToken, UnexpectedTokenMsg);
}

void TSKNDDLDropTable::ExecSQL(TSKNDataSet* Query, bool, bool, bool&, TSKNAO*, TSKNCursor*) {
    RunOnDDLTable(Query, ecDDLDropTableFailed, "Error dropping table: '%s'", [](TSKNTable& Table) {
        if (Table.Exists()) Table.DeleteTable();
    });
}

// ---- TRUNCATE ----

void TSKNDDLTruncateTable::Parse() {
    // The current token is TRUNCATE.
    NextToken();
    // TABLE is optional, so TRUNCATE t and TRUNCATE TABLE t mean the same.
    if (IsReservedWord(Token, rwTABLE)) NextToken();
    if (IsEnd(Token)) throw ESKNException(ecDDLTruncateBlank, "Blank SQL command");
    ParseTableNameOfStatement();
    if (!IsEnd(Token)) RaiseAtToken(ecDDLTrailingToken, UnexpectedTokenMsg);
}

void TSKNDDLTruncateTable::ExecSQL(TSKNDataSet* Query, bool, bool, bool&, TSKNAO*, TSKNCursor*) {
    RunOnDDLTable(Query, ecDDLTruncateFailed, "Error truncating table: '%s'",
                  [](TSKNTable& Table) { Table.EmptyTable(); });
}

// ---- ALTER TABLE and RENAME ----

void TSKNDDLAlterTable::Parse() {
    // The current token is TABLE.
    if (!NextToken()) throw ESKNException(ecDDLAlterTableBlank, "Blank SQL command");
    // ALTER TABLE name is followed by ADD or MODIFY with an element list, DROP with column names,
    // or RENAME. ADD and MODIFY reuse the CREATE TABLE element parser, so they take the same
    // column and index syntax inside parentheses.
    ParseTableNameOfStatement();
    if (IsEnd(Token)) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    constexpr const char* ActionMsg =
        "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";
    if (IsReservedWord(Token, rwADD) || IsReservedWord(Token, rwMODIFY)) {
        AlterType = IsReservedWord(Token, rwADD) ? atAdd : atModify;
        if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
        ParseElementList();
    } else if (IsReservedWord(Token, rwDROP)) {
        AlterType = atDrop;
        if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
        // Only COLUMN or '(' is passed over: a column name here is the first one to drop.
        if (IsReservedWord(Token, rwCOLUMN) || Token.TokenType == tktLeftParenthesis) NextToken();
        // ParseFieldNameList fills the names to drop, starting from the current token.
        ParseFieldNameList(DropColumnNamesList);
    } else if (IsReservedWord(Token, rwRENAME)) {
        ParseRename();
    } else if (Token.TokenType == tktReservedWord) {
        RaiseAtToken(ecDDLAlterActionKeywordExpected, ActionMsg);
    } else {
        RaiseAtToken(ecDDLAlterActionExpected, ActionMsg);
    }
}

// RENAME TO newname renames the table. RENAME [COLUMN] old TO new renames one column and is stored
// as one-entry old and new lists.
void TSKNDDLAlterTable::ParseRename() {
    if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    if (IsReservedWord(Token, rwTO)) {
        AlterType = atRenameTable;
        if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
        NewTableName = TokenValueText();
        return;
    }
    AlterType = atRenameColumn;
    if (IsReservedWord(Token, rwCOLUMN) && !NextToken())
        RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    const std::string OldName = Token.Text;
    ExpectNextWord(rwTO, "TO", ecDDLRenameToExpected);
    if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    RenameColumnOldNamesList = std::make_unique<TStringList>();
    RenameColumnNewNamesList = std::make_unique<TStringList>();
    RenameColumnOldNamesList->Add(OldName);
    RenameColumnNewNamesList->Add(Token.Text);
}

// Sets AlterType and NewTableName just as ALTER TABLE ... RENAME TO does.
void TSKNDDLRenameTable::Parse() {
    // The current token is the table name.
    if (IsEnd(Token)) throw ESKNException(ecDDLRenameTableBlank, "Blank SQL command");
    ParseTableNameOfStatement();
    if (IsEnd(Token)) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    if (!IsReservedWord(Token, rwTO)) RaiseTokenExpected(ecDDLRenameTableToExpected, "TO", Token);
    if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    AlterType = atRenameTable;
    NewTableName = TokenValueText();
}

void TSKNDDLAlterTable::ExecSQL(TSKNDataSet* Query, bool, bool, bool&, TSKNAO*, TSKNCursor*) {
    RunOnDDLTable(Query, ecDDLAlterTableFailed, "Error altering table: '%s'",
                  [this](TSKNTable& Table) { AlterLoadedTable(Table); });
}

// Renames act directly on the table. Column changes are applied to the restructure definitions,
// and RestructureTable then rebuilds the table; on failure, its log text becomes the error
// message.
void TSKNDDLAlterTable::AlterLoadedTable(TSKNTable& Table) {
    if (AlterType == atRenameTable) {
        Table.RenameTable(NewTableName);
        return;
    }
    if (AlterType == atRenameColumn) {
        // The old and new lists are filled together, so index i pairs an old name with its new
        // one.
        for (int i = 0; i < RenameColumnOldNamesList->Count(); ++i)
            Table.RenameField(RenameColumnOldNamesList->Strings(i),
                              RenameColumnNewNamesList->Strings(i));
        return;
    }
    // Opening loads the structure into the restructure definitions.
    Table.Open();
    Table.UpdateIndexDefs();
    Table.Close();
    if (AlterType == atAdd)
        AddColumns(Table);
    else if (AlterType == atDrop)
        DropColumns(Table);
    else
        ModifyColumns(Table);
    std::string Log;
    if (!Table.RestructureTable(Log))
        throw ESKNException(ecDDLRestructureFailed, "Restructure table error: '%s'", {Log});
}

// A column whose name the table already has fails the statement unless it was declared IF NOT
// EXISTS, in which case only that column is skipped. The statement's index elements are added
// afterwards in either case.
void TSKNDDLAlterTable::AddColumns(TSKNTable& Table) {
    TSKNAdvFieldDefs& Defs = Table.RestructureFieldDefs();
    for (int32_t i = 0; i < SQLFieldDefs.GetCount(); ++i) {
        const TSQLFieldDef& Def = *SQLFieldDefs.GetDef(i);
        if (Defs.Find(Def.FieldName) != nullptr) {
            if (Def.CreateIfNotExists) continue;
            throw ESKNException(ecDDLFieldExists, "Field by name '%s' already exists",
                                {Def.FieldName});
        }
        Def.CopyTo(*Defs.AddFieldDef());
    }
    AddIndexDefs(Table.RestructureIndexDefs());
}

// Names are handled one at a time. Indexes are scanned from the end, because deleting one shifts
// the later entries down, and a forward scan would skip the index after each deletion.
void TSKNDDLAlterTable::DropColumns(TSKNTable& Table) {
    TSKNAdvIndexDefs& IndexDefs = Table.RestructureIndexDefs();
    for (int i = 0; i < DropColumnNamesList->Count(); ++i) {
        const std::string Name = DropColumnNamesList->Strings(i);
        Table.RestructureFieldDefs().DeleteFieldDef(Name);
        // An index over a dropped column cannot be rebuilt; it goes with the column.
        for (int32_t k = IndexDefs.Count() - 1; k >= 0; --k)
            if (FieldListHas(IndexDefs.GetDef(k)->Fields, Name))
                IndexDefs.DeleteIndexDef(IndexDefs.GetDef(k)->Name);
    }
}

// Only the properties the statement names are changed. A column the table lacks fails the whole
// statement before RestructureTable runs.
void TSKNDDLAlterTable::ModifyColumns(TSKNTable& Table) {
    TSKNAdvFieldDefs& Defs = Table.RestructureFieldDefs();
    for (int32_t i = 0; i < SQLFieldDefs.GetCount(); ++i) {
        const TSQLFieldDef& Def = *SQLFieldDefs.GetDef(i);
        TSKNAdvFieldDef* Existing = Defs.Find(Def.FieldName);
        if (Existing == nullptr)
            throw ESKNException(ecDDLAlterFieldNotFound, "Field '%s' not found", {Def.FieldName});
        // CopyTo always writes the name from the statement; restoring the stored name keeps the
        // column's name exactly as the table has it.
        const std::string KeptName = Existing->Name;
        Def.CopyTo(*Existing);
        Existing->Name = KeptName;
    }
    AddIndexDefs(Table.RestructureIndexDefs());
}

// ---- CREATE INDEX ----

void TSKNDDLCreateIndex::Parse() {
    // The current token is UNIQUE or INDEX.
    if (IsEnd(Token)) throw ESKNException(ecDDLCreateIndexBlank, "Blank SQL command");
    // The statement is [UNIQUE] INDEX name ON table (columns), and a PASSWORD item may appear
    // among the columns.
    if (IsReservedWord(Token, rwUNIQUE)) {
        Unique = true;
        ExpectNextToken({tktReservedWord}, ecDDLIndexKeywordExpected, IndexKeywordMsg);
        if (!IsReservedWord(Token, rwINDEX)) RaiseAtToken(ecDDLIndexKeywordWrong, IndexKeywordMsg);
    }
    ExpectNextToken(DefinitionNameTokens, ecDDLIndexNameExpected, IndexNameMsg);
    IndexName = Token.Text;
    constexpr const char* OnMsg = "'ON' keyword expected, but '%s' found at line %d, column %d";
    ExpectNextToken({tktReservedWord}, ecDDLOnKeywordExpected, OnMsg);
    if (!IsReservedWord(Token, rwON)) RaiseAtToken(ecDDLOnKeywordWrong, OnMsg);
    if (!NextToken()) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    ParseTableName(DatabaseFileName, TableName, InMemory, Password, TableAlias);
    IntoMemory = InMemory;
    if (IsEnd(Token)) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
    if (Token.TokenType != tktLeftParenthesis)
        RaiseAtToken(ecDDLIndexListOpenExpected,
                     "'(' symbol expected, but '%s' found at line %d, column %d");
    ParseColumns();
}

void TSKNDDLCreateIndex::ParseColumns() {
    for (;;) {
        ExpectNextToken(DefinitionNameTokens, ecDDLIndexFieldNameExpected, FieldNameExpectedMsg);
        // The PASSWORD item's quoted text or parameter becomes the table password and replaces any
        // password given with the table name.
        if (IsReservedWord(Token, rwPASSWORD)) {
            ExpectNextToken({tktQuotedString, tktParameter}, ecDDLIndexPasswordExpected,
                            QuotedPasswordMsg);
            Password = TokenValueText();
            ExpectNextToken({tktComma, tktRightParenthesis}, ecDDLIndexPasswordEndExpected,
                            ListEndExpectedMsg);
        } else {
            TSKNIndexField Field;
            Field.FieldName = Token.Text;
            // Words after the name other than the order and case words are passed over.
            while (NextToken() && Token.TokenType != tktComma &&
                   Token.TokenType != tktRightParenthesis)
                TakeIndexColumnWord(Token, Field);
            SKNIndexFields.push_back(std::move(Field));
        }
        // The loop ends only at ')', and Parse returns with Token on it.
        if (IsEnd(Token)) RaiseEndAt(ecSQLUnexpectedEndOfCommand, Token);
        if (Token.TokenType == tktRightParenthesis) return;
    }
}

// The field lists are joined with ';' here, while AddIndexDefs uses ','; FieldListHas accepts
// either.
void TSKNDDLCreateIndex::ExecSQL(TSKNDataSet* Query, bool, bool, bool&, TSKNAO*, TSKNCursor*) {
    std::unique_ptr<TSKNDatabase> Database;
    std::unique_ptr<TSKNTable> Table;
    OpenStatementTable(Query, DatabaseFileName, Database, Table, InMemory, Password, TableName);
    TIndexOptions Options;
    if (Unique) Options.Include(TIndexOption::ixUnique);
    Table->AddIndex(IndexName, JoinNames(SKNIndexFields, ';', AnyField), Options,
                    JoinNames(SKNIndexFields, ';', DescendingField),
                    JoinNames(SKNIndexFields, ';', CaseInsensitiveField));
    CloseStatementTable(Table, Database);
}

// ---- DROP INDEX ----

void TSKNDDLDropIndex::Parse() {
    // The current token is INDEX.
    if (!NextToken()) RaiseEndAt(ecDDLDropIndexUnexpectedEnd, Token);
    // Accepts table.index and database.table.index. ParseTableName reads the first two parts as
    // database and table, and a following '.' shows a third part, which moves every name down one
    // place. For example, db.t.ix gives database db, table t and index ix, while t.ix gives table
    // t and index ix.
    std::string FirstName, SecondName;
    ParseTableName(FirstName, SecondName, InMemory, Password, TableAlias);
    IntoMemory = InMemory;
    if (Token.TokenType == tktDot) {
        if (!NextToken()) RaiseEndAt(ecDDLDropIndexNameMissing, Token);
        DatabaseFileName = FirstName;
        TableName = SecondName;
        IndexName = TokenValueText();
        NextToken();
    } else {
        TableName = FirstName;
        IndexName = SecondName;
    }
    // A form that yields no table name fails here, and the message shows the index text.
    if (TableName.empty())
        throw ESKNException(ecDDLDropIndexTableMissing,
                            "Table name expected, but '%s' found at line %d, column %d",
                            {IndexName, Token.LineNum, Token.ColumnNum});
    // An optional PASSWORD 'pw' after the names supplies the table password.
    if (IsReservedWord(Token, rwPASSWORD)) {
        ExpectNextToken({tktQuotedString, tktParameter}, ecDDLDropIndexPasswordExpected,
                        QuotedPasswordMsg);
        Password = TokenValueText();
        NextToken();
    }
}

void TSKNDDLDropIndex::ExecSQL(TSKNDataSet* Query, bool, bool, bool&, TSKNAO*, TSKNCursor*) {
    std::unique_ptr<TSKNDatabase> Database;
    std::unique_ptr<TSKNTable> Table;
    OpenStatementTable(Query, DatabaseFileName, Database, Table, InMemory, Password, TableName);
    Table->DeleteIndex(IndexName);
    CloseStatementTable(Table, Database);
}
