// What a data provider reads off a query's SQL text without the query engine: the table after
// the first FROM and the columns of the ORDER BY. A plain word scan: quoted texts and comments
// are skipped, quoted and bracketed names lose their quotes.

#include <cctype>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "platform/os/text.h"

namespace {

// One token of the scan: a name's text without its quotes or brackets, or a single punctuation
// character.
struct TWord {
    std::string Text;
    bool Name = false;  // an identifier (bare, "quoted" or [bracketed]), not punctuation
};

// Comments and whitespace give no word, and an unclosed comment, string or quoted name runs to the
// end of the text. Letters, digits, underscore and bytes of 0x80 and above make up a bare name, so
// a multi-byte character stays inside its word.
std::vector<TWord> ScanWords(const std::string& SQL) {
    std::vector<TWord> Words;
    size_t i = 0;
    const size_t Size = SQL.size();
    while (i < Size) {
        const unsigned char c = static_cast<unsigned char>(SQL[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (c == '-' && i + 1 < Size && SQL[i + 1] == '-') {
            while (i < Size && SQL[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < Size && SQL[i + 1] == '*') {
            const size_t End = SQL.find("*/", i + 2);
            i = End == std::string::npos ? Size : End + 2;
        } else if (c == '\'') {
            const size_t End = SQL.find('\'', i + 1);
            // Every quoted string becomes the same non-name word, so its contents never read as
            // keywords and "FROM 'x'" gives no table name.
            Words.push_back({"''", false});
            i = End == std::string::npos ? Size : End + 1;
        } else if (c == '"' || c == '[' || c == '`') {
            const char Close = c == '[' ? ']' : static_cast<char>(c);
            const size_t End = SQL.find(Close, i + 1);
            const size_t Stop = End == std::string::npos ? Size : End;
            Words.push_back({SQL.substr(i + 1, Stop - i - 1), true});
            i = End == std::string::npos ? Size : End + 1;
        } else if (std::isalnum(c) || c == '_' || c >= 0x80) {
            const size_t Start = i;
            while (i < Size) {
                const unsigned char d = static_cast<unsigned char>(SQL[i]);
                if (!(std::isalnum(d) || d == '_' || d >= 0x80)) break;
                ++i;
            }
            Words.push_back({SQL.substr(Start, i - Start), true});
        } else {
            Words.push_back({std::string(1, static_cast<char>(c)), false});
            ++i;
        }
    }
    return Words;
}

bool IsWord(const TWord& Word, const char* Keyword) {
    // Only name words compare, upper-cased in ASCII, so punctuation and string words never match a
    // keyword.
    return Word.Name && AsciiUpperCase(Word.Text) == Keyword;
}

}  // namespace

std::string SQLTableName(const std::string& SQLText) {
    const std::vector<TWord> Words = ScanWords(SQLText);
    for (size_t i = 0; i + 1 < Words.size(); ++i) {
        if (!IsWord(Words[i], "FROM")) continue;
        size_t Next = i + 1;
        // "FROM MEMORY t" gives "t"; with nothing after it, "FROM MEMORY" gives "MEMORY".
        if (IsWord(Words[Next], "MEMORY") && Next + 1 < Words.size()) ++Next;
        // "FROM (SELECT ...)" reaches the word "(", which is no name, so the answer is empty.
        return Words[Next].Name ? Words[Next].Text : std::string();
    }
    return {};
}

bool SQLOrderFields(const std::string& SQLText, std::string& Fields, std::string& DescFields) {
    Fields.clear();
    DescFields.clear();
    const std::vector<TWord> Words = ScanWords(SQLText);
    size_t Start = Words.size();
    // Start is overwritten at each ORDER BY, so the last one in the text wins.
    for (size_t i = 0; i + 1 < Words.size(); ++i)
        if (IsWord(Words[i], "ORDER") && IsWord(Words[i + 1], "BY")) Start = i + 2;
    if (Start >= Words.size()) return false;
    std::string Column;
    auto Append = [](std::string& List, const std::string& Name) {
        if (!List.empty()) List += ';';
        List += Name;
    };
    // "ORDER BY a.x DESC, y": "a" becomes the column, "." replaces it with "x", DESC adds x to
    // DescFields, "," adds x to Fields, then y is added at the end: Fields "x;y", DescFields "x".
    for (size_t i = Start; i < Words.size(); ++i) {
        const TWord& Word = Words[i];
        if (Word.Text == "," || Word.Text == ";" || Word.Text == ")") {
            if (!Column.empty()) Append(Fields, Column);
            Column.clear();
            // A ";" or ")" ends the list, as at the end of a subquery.
            if (Word.Text != ",") break;
        } else if (IsWord(Word, "DESC") || IsWord(Word, "DESCENDING")) {
            if (!Column.empty()) Append(DescFields, Column);
        } else if (Word.Name && Column.empty() && !IsWord(Word, "ASC") &&
                   !IsWord(Word, "ASCENDING")) {
            // Only an item's first name becomes its column, so later words such as NULLS are
            // passed over.
            Column = Word.Text;
        } else if (Word.Text == "." && i + 1 < Words.size() && Words[i + 1].Name) {
            // A qualified name keeps its column.
            Column = Words[++i].Text;
        }
    }
    if (!Column.empty()) Append(Fields, Column);
    return !Fields.empty();
}
