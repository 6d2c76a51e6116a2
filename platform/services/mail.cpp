// E-mail over SMTP through libcurl.

#include "platform/services/mail.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/os/format.h"
#include "platform/os/os_env.h"

namespace {

// With UseSSL and this port the connection is TLS from the start (smtps); UseSSL with any other
// port needs STARTTLS instead.
constexpr int32_t ImplicitTlsPort = 465;
// The default port when UseSSL is off.
constexpr int32_t PlainPort = 25;

// The server as ParseServer checked it, used both for the URL and for the error texts.
struct TServerAddress {
    std::string Host;  // as it goes into the URL (an IPv6 address in brackets)
    int32_t Port = 0;
};

// Any other character ends the host part; what follows it must then be a port, so "smtp.host/x" is
// refused.
bool IsHostNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// The dot admits an IPv4 address written at the end of an IPv6 one.
bool IsIPv6Character(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// "host", "host:port" or "[v6]:port"; anything else would change the URL's meaning.
TServerAddress ParseServer(const std::string& Server, bool UseSSL) {
    // Declared to return TServerAddress so that each branch can write "return Refuse();"; it
    // always throws.
    auto Refuse = [&]() -> TServerAddress {
        throw EMailError("The SMTP server \"" + Server +
                         "\" is not a host name with an optional "
                         "port");
    };
    if (Server.empty()) throw EMailError("No SMTP server is set");
    TServerAddress Address;
    size_t HostEnd;
    // "[]" and an unclosed bracket are refused; HostEnd moves past ']' so the brackets stay in
    // Host.
    if (Server.front() == '[') {
        HostEnd = Server.find(']');
        if (HostEnd == std::string::npos || HostEnd == 1) return Refuse();
        for (size_t i = 1; i < HostEnd; ++i)
            if (!IsIPv6Character(Server[i])) return Refuse();
        ++HostEnd;
    } else {
        // The host is the longest run of host-name characters; an empty run means the first
        // character is not allowed.
        HostEnd = 0;
        while (HostEnd < Server.size() && IsHostNameCharacter(Server[HostEnd])) ++HostEnd;
        if (HostEnd == 0) return Refuse();
    }
    Address.Host = Server.substr(0, HostEnd);
    // With no port, the default follows UseSSL: 465 with it, 25 without.
    if (HostEnd == Server.size()) {
        Address.Port = UseSSL ? ImplicitTlsPort : PlainPort;
        return Address;
    }
    // The count from the colon on may be at most 6, a colon and up to five digits: "h:587" gives
    // 4, so the port cannot overflow before the range check.
    if (Server[HostEnd] != ':' || HostEnd + 1 == Server.size() || Server.size() - HostEnd > 6)
        return Refuse();
    int32_t Port = 0;
    for (size_t i = HostEnd + 1; i < Server.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(Server[i]))) return Refuse();
        Port = Port * 10 + (Server[i] - '0');
    }
    // Port 0 and anything above 65535, such as "h:70000", are refused.
    if (Port < 1 || Port > 65535) return Refuse();
    Address.Port = Port;
    return Address;
}

// A plain address (local@domain): no blanks, controls, brackets or commas, which would let it
// add recipients or header lines.
void CheckAddress(const std::string& Address, const std::string& Role) {
    // Every character is checked before the verdict; the last '@' must have characters on both
    // sides, so "@x" and "x@" are refused.
    bool Valid = !Address.empty();
    for (char c : Address) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' ||
            c == '(' || c == ')')
            Valid = false;
    }
    size_t At = Address.rfind('@');
    if (At == std::string::npos || At == 0 || At + 1 == Address.size()) Valid = false;
    if (!Valid) throw EMailError("The " + Role + " \"" + Address + "\" is not an e-mail address");
}

// Only bytes 0x20 to 0x7E count; a tab or any non-ASCII byte sends the text to encoded words.
bool IsPrintableAscii(const std::string& Text) {
    for (char c : Text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) return false;
    }
    return true;
}

// Three bytes become four characters; one trailing byte gives two characters and "==", two give
// three and "=", so "M" becomes "TQ==".
std::string Base64(std::string_view Bytes) {
    static const char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Result;
    size_t i = 0;
    for (; i + 2 < Bytes.size(); i += 3) {
        uint32_t Group = (static_cast<uint8_t>(Bytes[i]) << 16) |
                         (static_cast<uint8_t>(Bytes[i + 1]) << 8) |
                         static_cast<uint8_t>(Bytes[i + 2]);
        for (int Shift = 18; Shift >= 0; Shift -= 6) Result += Alphabet[(Group >> Shift) & 63];
    }
    if (i < Bytes.size()) {
        uint32_t Group = static_cast<uint8_t>(Bytes[i]) << 16;
        if (i + 1 < Bytes.size()) Group |= static_cast<uint8_t>(Bytes[i + 1]) << 8;
        Result += Alphabet[(Group >> 18) & 63];
        Result += Alphabet[(Group >> 12) & 63];
        Result += i + 1 < Bytes.size() ? Alphabet[(Group >> 6) & 63] : '=';
        Result += '=';
    }
    return Result;
}

// The length of the UTF-8 character that starts with Lead (1 for a byte that starts none, so a
// damaged text still moves on).
size_t Utf8CharacterLength(unsigned char Lead) {
    // A continuation byte (0x80 to 0xBF) gives 1, so the scan in EncodeMailHeaderText moves on
    // byte by byte.
    if (Lead >= 0xF0 && Lead <= 0xF7) return 4;
    if (Lead >= 0xE0) return 3;
    if (Lead >= 0xC0) return 2;
    return 1;
}

// The body with every line break as CR LF, as mail lines end.
std::string MailLines(const std::string& Text) {
    // CR LF, a lone LF and a lone CR each become one CR LF: "a\r\n\nb" gives "a\r\n\r\nb".
    std::string Result;
    Result.reserve(Text.size() + Text.size() / 32);
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r' || Text[i] == '\n') {
            if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
            Result += "\r\n";
        } else {
            Result += Text[i];
        }
    }
    return Result;
}

// The present moment of the calendar clock as a mail date: "Tue, 01 Dec 2026 10:15:30 +0200".
// The offset from UTC is the system's at this moment.
std::string MailDate() {
    static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Date and time both come from one Now() value; if the date cannot be decoded, 1 January 1970
    // keeps the month index in range.
    const TDateTime Moment = Now();
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
    if (!DecodeDate(Moment, Year, Month, Day)) {
        Year = 1970;
        Month = Day = 1;
    }
    DecodeTime(Moment, Hour, Minute, Second, MilliSecond);
    std::time_t System = std::time(nullptr);
    std::tm Local{};
    localtime_r(&System, &Local);
    // tm_gmtoff is seconds east of UTC: 7200 gives 120 minutes and "+0200", -19800 gives -330 and
    // "-0530".
    long Offset = Local.tm_gmtoff / 60;
    char Sign = Offset < 0 ? '-' : '+';
    if (Offset < 0) Offset = -Offset;
    char Text[64];
    // Days starts at Sunday, so DayOfWeek is taken as 1 for Sunday through 7 for Saturday.
    std::snprintf(Text, sizeof(Text), "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  Days[DayOfWeek(Moment) - 1], Day, Months[Month - 1], Year, Hour, Minute, Second,
                  Sign, Offset / 60, Offset % 60);
    return Text;
}

// If the library fails to start, the exception leaves call_once unfinished, so the next Send tries
// again.
void InitialiseCurl() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw EMailError("The mail library cannot start");
    });
}

struct TCurlCleanup {
    void operator()(CURL* Handle) const { curl_easy_cleanup(Handle); }
};
struct TListFree {
    void operator()(curl_slist* List) const { curl_slist_free_all(List); }
};
struct TMimeFree {
    void operator()(curl_mime* Mime) const { curl_mime_free(Mime); }
};
using TCurlList = std::unique_ptr<curl_slist, TListFree>;

// When the append fails, the old list stays owned by List; on success it is released first, so a
// head returned unchanged is not freed by reset.
void Append(TCurlList& List, const std::string& Line) {
    curl_slist* Grown = curl_slist_append(List.get(), Line.c_str());
    if (Grown == nullptr) throw EMailError("Out of memory while composing the message");
    List.release();
    List.reset(Grown);
}

// Each setting's code is checked, so a refused option stops the send before anything is sent.
void CheckOption(CURLcode Code) {
    if (Code != CURLE_OK)
        throw EMailError(std::string("The mail library refused a setting: ") +
                         curl_easy_strerror(Code));
}

// The reason a transfer failed, as the user reads it.
std::string FailureText(CURLcode Code, const char* Details, const TServerAddress& Address) {
    // Details is the library's error buffer; it stays empty when the library wrote nothing.
    std::string Server = Address.Host + ":" + std::to_string(Address.Port);
    std::string More = Details[0] != '\0' ? std::string(" (") + Details + ")" : "";
    switch (Code) {
        case CURLE_USE_SSL_FAILED:
            return "The server " + Server + " offers no encrypted connection (STARTTLS); " +
                   "nothing was sent" + More;
        case CURLE_LOGIN_DENIED:
            return "The server " + Server + " refused the user name or the password" + More;
        case CURLE_PEER_FAILED_VERIFICATION:
            return "The certificate of the server " + Server + " could not be verified" + More;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return "Cannot connect to the server " + Server + More;
        default:
            return std::string(curl_easy_strerror(Code)) + More;
    }
}

// Overwrites a secret's characters before its memory is given back.
void Wipe(std::string& Secret) {
    // Writing through a volatile pointer keeps the compiler from dropping the stores as dead
    // before clear().
    volatile char* Bytes = Secret.data();
    for (size_t i = 0; i < Secret.size(); ++i) Bytes[i] = 0;
    Secret.clear();
}

// A text shown to the user never carries the password, whatever a server echoed.
std::string WithoutSecret(std::string Text, const std::string& Secret) {
    // An empty secret would match everywhere, so the text is returned as it is.
    if (Secret.empty()) return Text;
    for (size_t At = Text.find(Secret); At != std::string::npos; At = Text.find(Secret, At))
        Text.replace(At, Secret.size(), "****");
    return Text;
}

}  // namespace

// The file is opened only to check that it is a regular file; only its name is kept, and the
// library reads the file while sending, so it must still be there then.
bool TMailMessage::AddAttachment(const std::string& FileName, std::string& Error) {
    int Handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Handle < 0) {
        Error = FileName + ": " + OSErrorMessage(errno);
        return false;
    }
    struct stat Status;
    bool IsFile = ::fstat(Handle, &Status) == 0 && S_ISREG(Status.st_mode);
    ::close(Handle);
    if (!IsFile) {
        Error = FileName + " is not a file";
        return false;
    }
    Attachments.push_back(FileName);
    Error.clear();
    return true;
}

std::string EncodeMailHeaderText(const std::string& Text) {
    // Printable ASCII goes out as it is; other text is cut into words of at most 45 bytes without
    // splitting a UTF-8 character, joined by a folded line break.
    if (IsPrintableAscii(Text)) return Text;
    // 45 bytes make 60 Base64 characters, which with "=?UTF-8?B?" and "?=" make 72.
    constexpr size_t WordBytes = 45;
    std::string Result;
    size_t Start = 0;
    while (Start < Text.size()) {
        size_t End = Start;
        while (End < Text.size()) {
            size_t Length = Utf8CharacterLength(static_cast<unsigned char>(Text[End]));
            // A character that would pass 45 bytes starts the next word unless the word is still
            // empty: 50 two-byte characters give words of 44, 44 and 12 bytes.
            if (End + Length - Start > WordBytes && End > Start) break;
            End = std::min(Text.size(), End + Length);
        }
        if (!Result.empty()) Result += "\r\n ";
        Result += "=?UTF-8?B?" + Base64(std::string_view(Text).substr(Start, End - Start)) + "?=";
        Start = End;
    }
    return Result;
}

TSmtpMailSender::TSmtpMailSender(TSmtpSettings Settings) : FSettings(std::move(Settings)) {}

// The password is overwritten when the sender goes.
TSmtpMailSender::~TSmtpMailSender() { Wipe(FSettings.Password); }

void TSmtpMailSender::Send(const TMailMessage& Message) {
    // Server, both addresses and the subject are checked before the library starts; a line break
    // in the subject would add header lines.
    TServerAddress Address = ParseServer(FSettings.Server, FSettings.UseSSL);
    CheckAddress(Message.FromAddress, "sender's address");
    CheckAddress(Message.ToAddress, "recipient's address");
    if (Message.Subject.find_first_of("\r\n") != std::string::npos)
        throw EMailError("The subject of a message is one line");
    InitialiseCurl();

    std::unique_ptr<CURL, TCurlCleanup> Curl(curl_easy_init());
    if (!Curl) throw EMailError("The mail library cannot start");
    CURL* Handle = Curl.get();
    // The login is given apart from the URL, so the password is never part of an address.
    bool Implicit = FSettings.UseSSL && Address.Port == ImplicitTlsPort;
    std::string Url = std::string(Implicit ? "smtps://" : "smtp://") + Address.Host + ":" +
                      std::to_string(Address.Port);
    // The library writes into this buffer during curl_easy_perform, so it is declared in the same
    // scope as that call.
    char Details[CURL_ERROR_SIZE] = "";
    CheckOption(curl_easy_setopt(Handle, CURLOPT_ERRORBUFFER, Details));
    CheckOption(curl_easy_setopt(Handle, CURLOPT_URL, Url.c_str()));
    // Only SMTP and SMTPS are allowed, whatever the URL would otherwise allow.
    CheckOption(curl_easy_setopt(Handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps"));
    CheckOption(curl_easy_setopt(Handle, CURLOPT_NOSIGNAL, 1L));
    // The connect limit and the low-speed limit both use TimeoutSeconds: a transfer slower than 1
    // byte per second for that long is stopped.
    CheckOption(curl_easy_setopt(Handle, CURLOPT_CONNECTTIMEOUT, long{FSettings.TimeoutSeconds}));
    CheckOption(curl_easy_setopt(Handle, CURLOPT_LOW_SPEED_LIMIT, 1L));
    CheckOption(curl_easy_setopt(Handle, CURLOPT_LOW_SPEED_TIME, long{FSettings.TimeoutSeconds}));
    // Without UseSSL the connection is still encrypted whenever the server offers STARTTLS;
    // only a server that offers no TLS gets the message in plain text. Either way a TLS
    // connection is verified, and one that fails is never continued in plain text.
    CheckOption(
        curl_easy_setopt(Handle, CURLOPT_USE_SSL,
                         static_cast<long>(FSettings.UseSSL ? CURLUSESSL_ALL : CURLUSESSL_TRY)));
    CheckOption(curl_easy_setopt(Handle, CURLOPT_SSL_VERIFYPEER, 1L));
    CheckOption(curl_easy_setopt(Handle, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!FSettings.CAFile.empty())
        CheckOption(curl_easy_setopt(Handle, CURLOPT_CAINFO, FSettings.CAFile.c_str()));
    // Without a user name no login is attempted and the password is not handed over.
    if (!FSettings.UserName.empty()) {
        CheckOption(curl_easy_setopt(Handle, CURLOPT_USERNAME, FSettings.UserName.c_str()));
        CheckOption(curl_easy_setopt(Handle, CURLOPT_PASSWORD, FSettings.Password.c_str()));
    }

    // CheckAddress refused '<' and '>', so an address cannot close these brackets early.
    std::string From = "<" + Message.FromAddress + ">";
    CheckOption(curl_easy_setopt(Handle, CURLOPT_MAIL_FROM, From.c_str()));
    TCurlList Recipients;
    Append(Recipients, "<" + Message.ToAddress + ">");
    CheckOption(curl_easy_setopt(Handle, CURLOPT_MAIL_RCPT, Recipients.get()));

    // For SMTP these headers head the message the library builds from the MIME parts.
    TCurlList Headers;
    Append(Headers, "Date: " + MailDate());
    Append(Headers, "From: " + Message.FromAddress);
    Append(Headers, "To: " + Message.ToAddress);
    Append(Headers, "Subject: " + EncodeMailHeaderText(Message.Subject));
    CheckOption(curl_easy_setopt(Handle, CURLOPT_HTTPHEADER, Headers.get()));

    // The MIME structure is made for this handle and must outlive curl_easy_perform, which reads
    // it.
    std::unique_ptr<curl_mime, TMimeFree> Mime(curl_mime_init(Handle));
    if (!Mime) throw EMailError("Out of memory while composing the message");
    std::string Body = MailLines(Message.BodyText);
    curl_mimepart* Text = curl_mime_addpart(Mime.get());
    if (Text == nullptr) throw EMailError("Out of memory while composing the message");
    // The body goes as UTF-8 text in quoted-printable.
    CheckOption(curl_mime_data(Text, Body.data(), Body.size()));
    CheckOption(curl_mime_type(Text, "text/plain; charset=UTF-8"));
    CheckOption(curl_mime_encoder(Text, "quoted-printable"));
    // Each attachment is its own base64 part of type application/octet-stream.
    for (const std::string& FileName : Message.Attachments) {
        curl_mimepart* File = curl_mime_addpart(Mime.get());
        if (File == nullptr) throw EMailError("Out of memory while composing the message");
        CURLcode Code = curl_mime_filedata(File, FileName.c_str());
        if (Code != CURLE_OK) throw EMailError("Cannot attach " + FileName);
        CheckOption(curl_mime_type(File, "application/octet-stream"));
        CheckOption(curl_mime_encoder(File, "base64"));
    }
    CheckOption(curl_easy_setopt(Handle, CURLOPT_MIMEPOST, Mime.get()));

    // A failure is reported with the password masked out of the text.
    CURLcode Result = curl_easy_perform(Handle);
    if (Result != CURLE_OK)
        throw EMailError(WithoutSecret(FailureText(Result, Details, Address), FSettings.Password));
}
