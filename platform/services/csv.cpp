// Comma-separated text: writing, reading and the files.

#include "platform/services/csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/os_env.h"
#include "platform/os/text.h"

namespace {

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// Blanks and control characters around a value are not part of it; line breaks end a record.
bool IsPadding(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u <= 0x20 || u == 0x7F) && !IsLineBreak(c);
}

void CheckSeparator(char Separator) {
    unsigned char u = static_cast<unsigned char>(Separator);
    if (Separator == '"' || u <= 0x20 || u >= 0x7F)
        throw ECsvError(0, "The character " + std::to_string(u) + " cannot separate values");
}

std::string LineText(int32_t Line) { return "Line " + std::to_string(Line); }

// The number of line breaks in Text, a CR LF counting as one.
int32_t CountLineBreaks(std::string_view Text) {
    int32_t Count = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\n' || (Text[i] == '\r' && (i + 1 == Text.size() || Text[i + 1] != '\n')))
            ++Count;
    }
    return Count;
}

bool NeedsQuotes(std::string_view Value, char Separator) {
    if (Value.empty()) return false;
    if (IsPadding(Value.front()) || IsPadding(Value.back())) return true;
    for (char c : Value)
        if (c == Separator || c == '"' || IsLineBreak(c)) return true;
    return false;
}

void AppendValue(std::string& Line, std::string_view Value, const TCsvFormat& Format) {
    if (Format.Quoting == TCsvQuoting::cqWhenNeeded && !NeedsQuotes(Value, Format.Separator)) {
        Line += Value;
        return;
    }
    Line += '"';
    for (char c : Value) {
        if (c == '"') Line += '"';
        Line += c;
    }
    Line += '"';
}

// The length of the valid UTF-8 sequence at Text[Pos], or 0 when the bytes there are none
// (a stray continuation byte, a short or overlong sequence, a surrogate, past U+10FFFF).
size_t Utf8SequenceLength(std::string_view Text, size_t Pos) {
    unsigned char Lead = static_cast<unsigned char>(Text[Pos]);
    if (Lead < 0x80) return 1;
    size_t Length;
    uint32_t Code;
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2;
        Code = Lead & 0x1F;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3;
        Code = Lead & 0x0F;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4;
        Code = Lead & 0x07;
    } else {
        return 0;
    }
    if (Text.size() - Pos < Length) return 0;
    for (size_t i = 1; i < Length; ++i) {
        unsigned char Next = static_cast<unsigned char>(Text[Pos + i]);
        if ((Next & 0xC0) != 0x80) return 0;
        Code = (Code << 6) | (Next & 0x3F);
    }
    static constexpr uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (Code < Smallest[Length] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return 0;
    return Length;
}

void CheckUtf8(std::string_view Text) {
    for (size_t Pos = 0; Pos < Text.size();) {
        size_t Length = Utf8SequenceLength(Text, Pos);
        if (Length == 0) {
            int32_t Line = CountLineBreaks(Text.substr(0, Pos)) + 1;
            throw ECsvError(Line, LineText(Line) + " is not UTF-8 text");
        }
        Pos += Length;
    }
}

// UTF-16 bytes after their signature as UTF-8; a lone surrogate is an error like any other
// byte that is no text.
std::string Utf16ToUtf8(std::string_view Bytes, bool BigEndian) {
    std::u16string Text;
    Text.reserve(Bytes.size() / 2);
    for (size_t i = 0; i + 1 < Bytes.size(); i += 2) {
        unsigned char First = static_cast<unsigned char>(Bytes[i]);
        unsigned char Second = static_cast<unsigned char>(Bytes[i + 1]);
        Text += static_cast<char16_t>(BigEndian ? (First << 8) | Second : (Second << 8) | First);
    }
    for (size_t i = 0; i < Text.size(); ++i) {
        char16_t Unit = Text[i];
        bool High = Unit >= 0xD800 && Unit <= 0xDBFF;
        bool Low = Unit >= 0xDC00 && Unit <= 0xDFFF;
        if (High && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (High || Low) {
            int32_t Line = CountLineBreaks(WideToUtf8(Text.substr(0, i))) + 1;
            throw ECsvError(Line, LineText(Line) + " is not UTF-16 text");
        }
    }
    std::string Result = WideToUtf8(Text);
    if (Bytes.size() % 2 != 0) {
        int32_t Line = CountLineBreaks(Result) + 1;
        throw ECsvError(Line, LineText(Line) + ": the file ends inside a UTF-16 character");
    }
    return Result;
}

// Whether the bytes are UTF-8 text holding at least one character beyond ASCII. Text of an
// ANSI code page with such characters almost never reads as UTF-8 by chance.
bool IsUtf8BeyondAscii(std::string_view Text) {
    bool BeyondAscii = false;
    for (size_t Pos = 0; Pos < Text.size();) {
        const size_t Length = Utf8SequenceLength(Text, Pos);
        if (Length == 0) return false;
        BeyondAscii = BeyondAscii || Length > 1;
        Pos += Length;
    }
    return BeyondAscii;
}

// Each line of the bytes (up to and with its line feed) in turn.
template <typename TVisit>
void ForEachLine(std::string_view Bytes, TVisit Visit) {
    for (size_t Start = 0; Start < Bytes.size();) {
        const size_t Feed = Bytes.find('\n', Start);
        const size_t End = Feed == std::string_view::npos ? Bytes.size() : Feed + 1;
        Visit(Bytes.substr(Start, End - Start));
        Start = End;
    }
}

// A file of UTF-8 lines and lines that are not UTF-8 (one line saved again by an editor in the
// code page): each line read by its own encoding, so that neither kind turns into other
// letters. Line breaks are ASCII in both, so the lines split alike before and after.
std::string DecodeEachLine(std::string_view Bytes) {
    std::string Text;
    Text.reserve(Bytes.size());
    ForEachLine(Bytes, [&Text](std::string_view Line) {
        if (IsUtf8BeyondAscii(Line))
            Text += Line;
        else
            Text += AnsiToUtf8(Line);
    });
    return Text;
}

bool HasUtf8LineBeyondAscii(std::string_view Bytes) {
    bool Found = false;
    ForEachLine(Bytes,
                [&Found](std::string_view Line) { Found = Found || IsUtf8BeyondAscii(Line); });
    return Found;
}

// The bytes of a file as UTF-8 text, by its signature; without one, UTF-8 when the bytes are
// UTF-8 (as a system whose own code page is UTF-8 writes them), the ANSI code page when no line
// is UTF-8 beyond ASCII, and each line by its own encoding when the file holds both.
std::string DecodeFileText(std::string_view Bytes) {
    auto StartsWith = [&](std::string_view Signature) {
        return Bytes.substr(0, Signature.size()) == Signature;
    };
    if (StartsWith("\xEF\xBB\xBF")) {
        std::string_view Text = Bytes.substr(3);
        CheckUtf8(Text);
        return std::string(Text);
    }
    if (StartsWith("\xFF\xFE")) return Utf16ToUtf8(Bytes.substr(2), false);
    if (StartsWith("\xFE\xFF")) return Utf16ToUtf8(Bytes.substr(2), true);
    if (IsUtf8BeyondAscii(Bytes)) return std::string(Bytes);
    if (HasUtf8LineBeyondAscii(Bytes)) return DecodeEachLine(Bytes);
    return AnsiToUtf8(Bytes);
}

// Each value of a record in the ANSI code page, refused when the page lacks a character.
std::string EncodeAnsi(const std::vector<std::string>& Record, int32_t Line,
                       const TCsvFormat& Format) {
    for (size_t i = 0; i < Record.size(); ++i) {
        if (AnsiToUtf8(Utf8ToAnsi(Record[i])) != Record[i])
            throw ECsvError(Line, LineText(Line) + ": value " + std::to_string(i + 1) +
                                      " holds characters that the code page " + AnsiCodePage() +
                                      " cannot write");
    }
    std::string Text;
    for (size_t i = 0; i < Record.size(); ++i) {
        if (i > 0) Text += Format.Separator;
        AppendValue(Text, Record[i], Format);
    }
    return Utf8ToAnsi(Text);
}

class TCsvParser {
public:
    TCsvParser(std::string_view Text, char Separator) : FText(Text), FSeparator(Separator) {}

    std::vector<TCsvRecord> Parse() {
        std::vector<TCsvRecord> Records;
        while (FPos < FText.size()) {
            TCsvRecord Record;
            Record.Line = FLine;
            do {
                Record.Values.push_back(ReadValue(Record.Values.size() + 1));
            } while (TakeSeparator());
            SkipLineBreak();
            Records.push_back(std::move(Record));
        }
        return Records;
    }

private:
    bool AtEnd() const { return FPos >= FText.size(); }
    char Current() const { return FText[FPos]; }

    [[noreturn]] void Fail(int32_t Line, const std::string& Reason) const {
        throw ECsvError(Line, LineText(Line) + ": " + Reason);
    }

    void SkipPadding() {
        while (!AtEnd() && IsPadding(Current()) && Current() != FSeparator) ++FPos;
    }

    bool TakeSeparator() {
        if (AtEnd() || Current() != FSeparator) return false;
        ++FPos;
        return true;
    }

    // Moves past one line break (CR LF, LF or CR), counting the line.
    void SkipLineBreak() {
        if (AtEnd()) return;
        if (Current() == '\r' && FPos + 1 < FText.size() && FText[FPos + 1] == '\n') ++FPos;
        ++FPos;
        ++FLine;
    }

    std::string ReadValue(size_t Number) {
        SkipPadding();
        std::string Value = !AtEnd() && Current() == '"' ? ReadQuoted(Number) : ReadPlain(Number);
        if (!AtEnd() && Current() != FSeparator && !IsLineBreak(Current()))
            Fail(FLine, "text follows the closing quote of value " + std::to_string(Number));
        return Value;
    }

    std::string ReadQuoted(size_t Number) {
        int32_t StartLine = FLine;
        std::string Value;
        ++FPos;
        for (;;) {
            if (AtEnd())
                Fail(StartLine, "the quotes of value " + std::to_string(Number) +
                                    " are not closed before the end of the text");
            char c = Current();
            if (c == '"') {
                if (FPos + 1 < FText.size() && FText[FPos + 1] == '"') {
                    Value += '"';
                    FPos += 2;
                    continue;
                }
                ++FPos;
                break;
            }
            if (c == '\n' || (c == '\r' && (FPos + 1 == FText.size() || FText[FPos + 1] != '\n')))
                ++FLine;
            Value += c;
            ++FPos;
        }
        SkipPadding();
        return Value;
    }

    std::string ReadPlain(size_t Number) {
        size_t Start = FPos;
        while (!AtEnd() && Current() != FSeparator && !IsLineBreak(Current())) {
            if (Current() == '"')
                Fail(FLine, "value " + std::to_string(Number) +
                                " holds a double quote but does not start with one");
            ++FPos;
        }
        size_t End = FPos;
        while (End > Start && IsPadding(FText[End - 1])) --End;
        return std::string(FText.substr(Start, End - Start));
    }

    std::string_view FText;
    char FSeparator;
    size_t FPos = 0;
    int32_t FLine = 1;
};

std::string ErrorText(int Error) { return OSErrorMessage(Error); }

// A file descriptor closed when it goes.
class TFileHandle {
public:
    explicit TFileHandle(int Handle) : FHandle(Handle) {}
    ~TFileHandle() {
        if (FHandle >= 0) ::close(FHandle);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Get() const { return FHandle; }
    // Closes now, answering the error number of a failing close (0 when it closed).
    int Close() {
        int Result = ::close(FHandle) == 0 ? 0 : errno;
        FHandle = -1;
        return Result;
    }

private:
    int FHandle;
};

std::string FolderOf(const std::string& FileName) {
    size_t Slash = FileName.rfind('/');
    if (Slash == std::string::npos) return ".";
    return Slash == 0 ? "/" : FileName.substr(0, Slash);
}

// Writes Bytes to a new file beside FileName and renames it into place; on any failure the
// new file is removed and FileName is untouched.
void ReplaceFile(const std::string& FileName, std::string_view Bytes) {
    std::string Temporary = FolderOf(FileName) + "/.csv-XXXXXX";
    int Handle = ::mkstemp(Temporary.data());
    if (Handle < 0) throw ECsvError(0, "Cannot write " + FileName + ": " + ErrorText(errno));
    TFileHandle File(Handle);
    auto Fail = [&](int Error) {
        ::unlink(Temporary.c_str());
        throw ECsvError(0, "Cannot write " + FileName + ": " + ErrorText(Error));
    };
    // A new file gets the usual permissions, not mkstemp's private ones.
    mode_t Mask = ::umask(0);
    ::umask(Mask);
    if (::fchmod(File.Get(), 0666 & ~Mask) != 0) Fail(errno);
    size_t Written = 0;
    while (Written < Bytes.size()) {
        ssize_t Count = ::write(File.Get(), Bytes.data() + Written, Bytes.size() - Written);
        if (Count < 0 && errno == EINTR) continue;
        if (Count <= 0) Fail(Count < 0 ? errno : EIO);
        Written += static_cast<size_t>(Count);
    }
    if (::fdatasync(File.Get()) != 0) Fail(errno);
    if (int Error = File.Close(); Error != 0) Fail(Error);
    if (::rename(Temporary.c_str(), FileName.c_str()) != 0) Fail(errno);
}

std::string ReadWholeFile(const std::string& FileName) {
    int Handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Handle < 0) throw ECsvError(0, "Cannot read " + FileName + ": " + ErrorText(errno));
    TFileHandle File(Handle);
    std::string Bytes;
    char Buffer[65536];
    for (;;) {
        ssize_t Count = ::read(File.Get(), Buffer, sizeof(Buffer));
        if (Count < 0 && errno == EINTR) continue;
        if (Count < 0) throw ECsvError(0, "Cannot read " + FileName + ": " + ErrorText(errno));
        if (Count == 0) break;
        Bytes.append(Buffer, static_cast<size_t>(Count));
    }
    return Bytes;
}

// The text of records in the format's encoding (UTF-8 with its signature when asked); errors
// name the line the record starts on.
std::string EncodeRecords(const std::vector<std::vector<std::string>>& Records,
                          const TCsvFormat& Format, bool Signature) {
    CheckSeparator(Format.Separator);
    std::string Bytes = Format.Encoding == TCsvEncoding::ceUtf8 && Signature ? "\xEF\xBB\xBF" : "";
    int32_t Line = 1;
    for (const std::vector<std::string>& Record : Records) {
        if (Format.Encoding == TCsvEncoding::ceAnsi) {
            Bytes += EncodeAnsi(Record, Line, Format);
        } else {
            for (size_t i = 0; i < Record.size(); ++i) {
                if (i > 0) Bytes += Format.Separator;
                AppendValue(Bytes, Record[i], Format);
            }
        }
        Bytes += "\r\n";
        for (const std::string& Value : Record) Line += CountLineBreaks(Value);
        ++Line;
    }
    return Bytes;
}

}  // namespace

std::string FormatCsvText(const std::vector<std::vector<std::string>>& Records,
                          const TCsvFormat& Format) {
    TCsvFormat Utf8 = Format;
    Utf8.Encoding = TCsvEncoding::ceUtf8;
    return EncodeRecords(Records, Utf8, false);
}

std::vector<TCsvRecord> ParseCsvText(std::string_view Text, char Separator) {
    CheckSeparator(Separator);
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\0') {
            int32_t Line = CountLineBreaks(Text.substr(0, i)) + 1;
            throw ECsvError(Line, LineText(Line) +
                                      " holds a NUL character (is it UTF-16 text "
                                      "without its signature?)");
        }
    }
    return TCsvParser(Text, Separator).Parse();
}

void SaveCsvFile(const std::string& FileName, const std::vector<std::vector<std::string>>& Records,
                 const TCsvFormat& Format) {
    std::string Bytes;
    try {
        Bytes = EncodeRecords(Records, Format, true);
    } catch (const ECsvError& E) {
        throw ECsvError(E.Line(), FileName + ": " + E.Message());
    }
    ReplaceFile(FileName, Bytes);
}

std::vector<TCsvRecord> LoadCsvFile(const std::string& FileName, char Separator) {
    std::string Bytes = ReadWholeFile(FileName);
    try {
        return ParseCsvText(DecodeFileText(Bytes), Separator);
    } catch (const ECsvError& E) {
        throw ECsvError(E.Line(), FileName + ": " + E.Message());
    }
}
