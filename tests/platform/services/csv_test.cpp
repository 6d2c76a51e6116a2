// Comma-separated text: the table files' layout, quoting, padding, malformed lines, encodings
// and files that are replaced whole or not at all.

#include "platform/services/csv.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_page_scope.h"
#include "temp_dir.h"

namespace {

using TRecords = std::vector<std::vector<std::string>>;

// Drops the line numbers, so whole tables of values can be compared with the expected ones.
TRecords ValuesOf(const std::vector<TCsvRecord>& Records) {
    TRecords Result;
    for (const TCsvRecord& Record : Records) Result.push_back(Record.Values);
    return Result;
}

// Collects the line on which each record starts, in record order.
std::vector<int32_t> LinesOf(const std::vector<TCsvRecord>& Records) {
    std::vector<int32_t> Result;
    for (const TCsvRecord& Record : Records) Result.push_back(Record.Line);
    return Result;
}

// Lists every entry except "." and "..". A folder that cannot be opened gives an empty list.
// readdir returns names in no fixed order, so the callers here compare against a single name only.
std::vector<std::string> FolderEntries(const std::string& Folder) {
    std::vector<std::string> Names;
    DIR* Dir = opendir(Folder.c_str());
    if (Dir == nullptr) return Names;
    while (dirent* Entry = readdir(Dir)) {
        std::string Name = Entry->d_name;
        if (Name != "." && Name != "..") Names.push_back(Name);
    }
    closedir(Dir);
    return Names;
}

// Guests as the export writes them: Greek names, a quote, both separators, line breaks of
// every kind inside an address, blanks at the ends of a value, empty values.
const TRecords Guests = {
    {"1", "Ελένη", "Παπαδοπούλου", "Οδός Ερμού 5\r\nΑθήνα", "", "O\"Brien's \"Inn\""},
    {"2", "  padded  ", "a,b;c", "line\nbreak", "cr\ronly", "\"\""},
    {""},
    {"3", "last", ",", ";", "\t", "x"},
};

}  // namespace

TEST(CsvTest, TheTableFilesLayoutIsEveryValueQuotedAndLinesEndedByCrLf) {
    TCsvFormat Table;  // a comma, every value quoted
    // Each value is quoted, and an embedded double quote is written twice. An empty table gives no
    // line ending at all.
    EXPECT_EQ(FormatCsvText({{"1", "Smith", ""}, {"2", "O\"Brien", "a,b"}}, Table),
              "\"1\",\"Smith\",\"\"\r\n\"2\",\"O\"\"Brien\",\"a,b\"\r\n");
    EXPECT_EQ(FormatCsvText({}, Table), "") << "an empty table writes an empty file";

    // The statistics: the program's list separator, quotes only where a value needs them.
    TCsvFormat Statistics{';', TCsvQuoting::cqWhenNeeded, TCsvEncoding::ceAnsi};
    // Only "A;B" (it holds the separator), the value with quotes, and " x" (it has a leading
    // blank) are quoted. "a,b" stays bare because the comma does not separate here, and the empty
    // first value leaves the line starting with ';'.
    EXPECT_EQ(
        FormatCsvText({{"GR", "12", "30"}, {"A;B", "say \"hi\"", " x"}, {"", "a,b"}}, Statistics),
        "GR;12;30\r\n\"A;B\";\"say \"\"hi\"\"\";\" x\"\r\n;a,b\r\n");
}

TEST(CsvTest, RecordsRoundTripInBothQuotingsAndSeparators) {
    for (char Separator : {',', ';', '|'}) {
        for (TCsvQuoting Quoting : {TCsvQuoting::cqAll, TCsvQuoting::cqWhenNeeded}) {
            TCsvFormat Format{Separator, Quoting, TCsvEncoding::ceUtf8};
            // The record {""} holds one empty value. It has to come back as one value, not as an
            // empty record or no record.
            std::string Text = FormatCsvText(Guests, Format);
            std::vector<TCsvRecord> Read = ParseCsvText(Text, Separator);
            EXPECT_EQ(ValuesOf(Read), Guests) << Text;
            // A record starts on the line after the line breaks of the one before.
            EXPECT_EQ(LinesOf(Read), (std::vector<int32_t>{1, 3, 6, 7})) << Text;
        }
    }
}

TEST(CsvTest, ReadingSkipsPaddingAndKeepsEmptyValues) {
    struct TCase {
        std::string Text;
        TRecords Values;
    };
    // Blanks and tabs around a value, quoted or not, are dropped, while blanks inside it stay. A
    // trailing separator adds an empty value, and an empty line gives one empty value. Empty text
    // gives no records, and LF or CR alone each end a line.
    const std::vector<TCase> Cases = {
        {"a, b ,c", {{"a", "b", "c"}}},
        {"\"a\" , \t\"b\"\r\n", {{"a", "b"}}},
        {"in side,x", {{"in side", "x"}}},
        {",,", {{"", "", ""}}},
        {"a,", {{"a", ""}}},
        {"a\r\n\r\nb\r\n", {{"a"}, {""}, {"b"}}},
        {"a\nb\rc", {{"a"}, {"b"}, {"c"}}},
        {"\r\n", {{""}}},
        {"", {}},
        {"\"\"\"\"", {{"\""}}},
        {"\"Ωμέγα, \"\"Όμικρον\"\"\"", {{"Ωμέγα, \"Όμικρον\""}}},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(ValuesOf(ParseCsvText(Case.Text, ',')), Case.Values) << Case.Text;
}

TEST(CsvTest, MalformedLinesNameTheirLineAndAnswerNoRecord) {
    struct TCase {
        std::string Text;
        int32_t Line;
        std::string Message;
    };
    const std::vector<TCase> Cases = {
        {"\"1\",\"2\"\r\n\"3\",\"Smith\r\n", 2,
         "Line 2: the quotes of value 2 are not closed before the end of the text"},
        {"a\r\n\"multi\nline\"x,b\r\n", 3, "Line 3: text follows the closing quote of value 1"},
        {"ok,ok\r\nSm\"ith,John\r\n", 2,
         "Line 2: value 1 holds a double quote but does not start with one"},
        {"a,b,\"c\" \"d\"", 1, "Line 1: text follows the closing quote of value 3"},
        {std::string("a\r\nb\0c\r\n", 8), 2,
         "Line 2 holds a NUL character (is it UTF-16 text without its signature?)"},
    };
    for (const TCase& Case : Cases) {
        const std::string& Text = Case.Text;
        // Only ECsvError is caught here, so any other exception escapes and fails the test.
        try {
            ParseCsvText(Text, ',');
            ADD_FAILURE() << "no error for " << Text;
        } catch (const ECsvError& E) {
            EXPECT_EQ(E.Line(), Case.Line) << Text;
            EXPECT_EQ(E.Message(), Case.Message) << Text;
        }
    }
}

TEST(CsvTest, ASeparatorThatCannotSeparateIsRefused) {
    // Each of these either takes part in quoting, is dropped as padding, ends a line, or is a byte
    // above ASCII. Reading and writing refuse them alike.
    for (char Separator : {'"', ' ', '\t', '\n', '\r', '\0', '\xCE'}) {
        EXPECT_THROW(ParseCsvText("a", Separator), ECsvError) << int(Separator);
        EXPECT_THROW(FormatCsvText({{"a"}}, TCsvFormat{Separator}), ECsvError) << int(Separator);
    }
}

TEST(CsvTest, FilesRoundTripGreekTextInUtf8AndInAGreekCodePage) {
    TTempDir Dir;
    std::string Utf8File = Dir.File("Customers.csv");
    SaveCsvFile(Utf8File, Guests, TCsvFormat{',', TCsvQuoting::cqAll, TCsvEncoding::ceUtf8});
    std::string Bytes = ReadWholeFile(Utf8File);
    // A UTF-8 save starts with the three-byte signature.
    EXPECT_EQ(Bytes.substr(0, 3), "\xEF\xBB\xBF");
    // Nine bytes: five ASCII characters and two Greek letters of two bytes each.
    EXPECT_EQ(Bytes.substr(3, 9), "\"1\",\"Ελ");
    EXPECT_EQ(ValuesOf(LoadCsvFile(Utf8File, ',')), Guests);

    // Without a signature the file is the code page's; Greek fits the Greek one.
    TCodePageScope Greek("windows-1253");
    std::string AnsiFile = Dir.File("GuestReservations.csv");
    // The default format writes in the current code page, set here by TCodePageScope for the rest
    // of the test.
    SaveCsvFile(AnsiFile, Guests, TCsvFormat{});
    Bytes = ReadWholeFile(AnsiFile);
    EXPECT_EQ(Bytes.substr(0, 13), "\"1\",\"\xC5\xEB\xDD\xED\xE7\",\"");
    EXPECT_EQ(ValuesOf(LoadCsvFile(AnsiFile, ',')), Guests);
}

// A UTF-8 file with one line saved again in the Greek code page: every line keeps its letters
// (read as one encoding, one kind of line would turn into other letters). A file of the code
// page alone is read in it, also where a line happens to be ASCII only.
TEST(CsvTest, LinesOfUtf8AndOfTheCodePageInOneFileEachReadByTheirOwn) {
    TTempDir Dir;
    TCodePageScope Greek("windows-1253");
    const std::string FileName = Dir.File("Customers.csv");
    WriteWholeFile(FileName,
                   "\"1\",\"Ελένη\"\r\n\"2\",\"\xC5\xEB\xDD\xED\xE7\"\r\n\"3\",\"Νίκος\"\r\n");
    EXPECT_EQ(ValuesOf(LoadCsvFile(FileName, ',')),
              (TRecords{{"1", "Ελένη"}, {"2", "Ελένη"}, {"3", "Νίκος"}}));
    WriteWholeFile(FileName, "\"1\",\"Anna\"\r\n\"2\",\"\xC5\xEB\xDD\xED\xE7\"\r\n");
    EXPECT_EQ(ValuesOf(LoadCsvFile(FileName, ',')), (TRecords{{"1", "Anna"}, {"2", "Ελένη"}}));
}

TEST(CsvTest, UnicodeSignaturesSelectTheEncoding) {
    TTempDir Dir;
    // The last character lies outside the 16-bit range and is stored as two UTF-16 units. Both
    // units are written, and they must read back as one character.
    const std::u16string Text = u"\"Ω\",b\r\n𝄞\r\n";
    for (bool BigEndian : {false, true}) {
        std::string Bytes = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t Unit : Text) {
            // Each 16-bit unit is split into its high and low byte, and the signature decides the
            // order in which they are written.
            char High = static_cast<char>(Unit >> 8), Low = static_cast<char>(Unit & 0xFF);
            Bytes += BigEndian ? std::string{High, Low} : std::string{Low, High};
        }
        WriteWholeFile(Dir.File("utf16.csv"), Bytes);
        EXPECT_EQ(ValuesOf(LoadCsvFile(Dir.File("utf16.csv"), ',')), (TRecords{{"Ω", "b"}, {"𝄞"}}));
    }
}

TEST(CsvTest, DamagedEncodingsNameTheLineAndTheFile) {
    TTempDir Dir;
    struct TCase {
        std::string Bytes;
        int32_t Line;
        std::string Reason;
    };
    // Every message is prefixed with the file name. Case 4 is 7 bytes long, so its last unit lacks
    // one byte. In case 5 the unit 0xDC00 is a low surrogate with no high one before it.
    const std::vector<TCase> Cases = {
        {"\xEF\xBB\xBF"
         "a\r\nb\r\nc\xC3(\r\n",
         3, "Line 3 is not UTF-8 text"},
        {"\xEF\xBB\xBF"
         "\xC0\xAF",
         1, "Line 1 is not UTF-8 text"},  // an overlong "/"
        {"\xEF\xBB\xBF"
         "\xED\xA0\x80",
         1, "Line 1 is not UTF-8 text"},  // a surrogate
        {std::string("\xFF\xFE"
                     "a\0\n\0b",
                     7),
         2, "Line 2: the file ends inside a UTF-16 character"},
        {std::string("\xFF\xFE"
                     "a\0\n\0\x00\xDC",
                     8),
         2, "Line 2 is not UTF-16 text"},
        {std::string("x,y\r\nz\0", 7), 2,
         "Line 2 holds a NUL character (is it UTF-16 text without its signature?)"},
    };
    std::string FileName = Dir.File("Import.csv");
    for (const TCase& Case : Cases) {
        WriteWholeFile(FileName, Case.Bytes);
        try {
            LoadCsvFile(FileName, ',');
            ADD_FAILURE() << "no error for " << Case.Reason;
        } catch (const ECsvError& E) {
            EXPECT_EQ(E.Line(), Case.Line) << Case.Reason;
            EXPECT_EQ(E.Message(), FileName + ": " + Case.Reason);
        }
    }
    try {
        LoadCsvFile(Dir.File("missing.csv"), ',');
        ADD_FAILURE() << "no error for a missing file";
    } catch (const ECsvError& E) {
        // A file that cannot be opened has no line to name, so the line is 0 and the message
        // carries the system's error text.
        EXPECT_EQ(E.Line(), 0);
        EXPECT_EQ(E.Message(),
                  "Cannot read " + Dir.File("missing.csv") + ": No such file or directory");
    }
}

TEST(CsvTest, AFailedSaveKeepsTheOldFileAndLeavesNoOther) {
    TTempDir Dir;
    std::string FileName = Dir.File("Customers.csv");
    WriteWholeFile(FileName, "\"old\"\r\n");

    // The default code page lacks Greek letters: the save is refused, not written with "?".
    TCodePageScope Western("windows-1252");
    try {
        SaveCsvFile(FileName, {{"1", "Smith"}, {"2", "line\r\nbreak"}, {"3", "Ελένη"}},
                    TCsvFormat{});
        ADD_FAILURE() << "no error";
    } catch (const ECsvError& E) {
        EXPECT_EQ(E.Line(), 4);
        EXPECT_EQ(E.Message(), FileName +
                                   ": Line 4: value 2 holds characters that the code page "
                                   "windows-1252 cannot write");
    }
    // The refused save leaves the old file as it was.
    EXPECT_EQ(ReadWholeFile(FileName), "\"old\"\r\n");

    // A folder that does not exist.
    std::string Elsewhere = Dir.File("no such folder/Customers.csv");
    try {
        SaveCsvFile(Elsewhere, {{"1"}}, TCsvFormat{});
        ADD_FAILURE() << "no error";
    } catch (const ECsvError& E) {
        EXPECT_EQ(E.Message(), "Cannot write " + Elsewhere + ": No such file or directory");
    }
    // Neither failed save leaves a partly written or spare file in the folder.
    EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"Customers.csv"}));

    // A save that works replaces the file whole.
    SaveCsvFile(FileName, {{"new"}}, TCsvFormat{});
    EXPECT_EQ(ReadWholeFile(FileName), "\"new\"\r\n");
    EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"Customers.csv"}));
}
