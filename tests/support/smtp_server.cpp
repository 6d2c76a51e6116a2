// The test SMTP server and the readers of what it received.

#include "smtp_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#if QUORVANE_HAVE_OPENSSL
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#endif

// Each character's 6 bits are appended to Group, and a byte is taken off the top whenever 8 or
// more bits are pending. For example, "TWE=" gives T=19 and W=22, so Group is 1238 with 12 bits,
// and 1238>>4 = 77 'M'. E=4 then gives 79236 with 10 bits, and (79236>>2)&0xFF = 97 'a'. The "="
// is skipped, so the result is "Ma".
std::string DecodeBase64(std::string_view Text) {
    std::string Result;
    uint32_t Group = 0;
    int Bits = 0;
    for (char c : Text) {
        int Value;
        if (c >= 'A' && c <= 'Z')
            Value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            Value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            Value = c - '0' + 52;
        else if (c == '+')
            Value = 62;
        else if (c == '/')
            Value = 63;
        else
            continue;  // line breaks and padding
        // Bits is below 8 before the shift, so at most the low 13 bits are ever read; the bits
        // that shift out past 32 are never needed.
        Group = (Group << 6) | static_cast<uint32_t>(Value);
        Bits += 6;
        if (Bits >= 8) {
            Bits -= 8;
            // Bits below Bits stay pending for the next character, and fewer than 8 left at the
            // end are dropped, as padding implies.
            Result += static_cast<char>((Group >> Bits) & 0xFF);
        }
    }
    return Result;
}

// "=XX" becomes the byte with hex value XX, so "caf=C3=A9" ends in bytes 0xC3 0xA9, and "=" before
// CRLF joins two lines; every other byte is copied.
std::string DecodeQuotedPrintable(std::string_view Text) {
    std::string Result;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '=') {
            Result += Text[i];
            continue;
        }
        // Near the end, substr yields fewer than two characters, so this never matches past the
        // text.
        if (Text.substr(i + 1, 2) == "\r\n") {  // a soft line break
            i += 2;
            continue;
        }
        Result += static_cast<char>(std::stoi(std::string(Text.substr(i + 1, 2)), nullptr, 16));
        // Together with the loop's ++i, this steps over "=" and both hex digits.
        i += 2;
    }
    return Result;
}

// Each "=?UTF-8?B?...?=" encoded word is replaced by its Base64 decoding and the text between
// words is kept. A fold directly after a word is dropped, so "A =?UTF-8?B?TWE=?=\r\n
// =?UTF-8?B?TWE=?=" gives "A MaMa". Only the UTF-8 B form is recognised.
std::string DecodeHeaderText(const std::string& Text) {
    const std::string Open = "=?UTF-8?B?", Fold = "\r\n ";
    std::string Result;
    size_t Pos = 0;
    for (;;) {
        size_t Start = Text.find(Open, Pos);
        // With no opening found, End is npos too, so an unclosed encoded word is also returned as
        // it stands.
        size_t End = Start == std::string::npos ? Start : Text.find("?=", Start + Open.size());
        if (End == std::string::npos) return Result + Text.substr(Pos);
        Result += Text.substr(Pos, Start - Pos);
        Result += DecodeBase64(Text.substr(Start + Open.size(), End - Start - Open.size()));
        Pos = End + 2;
        if (Text.compare(Pos, Fold.size(), Fold) == 0) Pos += Fold.size();
    }
}

// Only the shape is checked: a letter for each A, a digit for each 0, and a sign at +. The text
// must be exactly this long, so the day needs two digits and the zone must be numeric; no value is
// range-checked.
bool IsMailDate(const std::string& Text) {
    const std::string Form = "AAA, 00 AAA 0000 00:00:00 +0000";
    if (Text.size() != Form.size()) return false;
    for (size_t i = 0; i < Form.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(Text[i]);
        bool Fits = Form[i] == 'A'   ? std::isalpha(c) != 0
                    : Form[i] == '0' ? std::isdigit(c) != 0
                    : Form[i] == '+' ? c == '+' || c == '-'
                                     : c == static_cast<unsigned char>(Form[i]);
        if (!Fits) return false;
    }
    return true;
}

// ParsePart lower-cases names, so Name must be lower-case. The first match wins, and a missing
// header reads as "", the same as an empty one.
std::string TMimePart::Header(const std::string& Name) const {
    for (const auto& [Key, Value] : Headers)
        if (Key == Name) return Value;
    return "";
}

// Only the exact lower-case values are decoded; any other or missing encoding returns Body
// unchanged.
std::string TMimePart::Decoded() const {
    std::string Encoding = Header("content-transfer-encoding");
    if (Encoding == "base64") return DecodeBase64(Body);
    if (Encoding == "quoted-printable") return DecodeQuotedPrintable(Body);
    return Body;
}

// The head ends at the first blank line; without one, the whole text is head and Body is empty.
TMimePart ParsePart(const std::string& Text) {
    TMimePart Part;
    size_t End = Text.find("\r\n\r\n");
    std::string Head = Text.substr(0, End);
    Part.Body = End == std::string::npos ? "" : Text.substr(End + 4);
    size_t Start = 0;
    while (Start < Head.size()) {
        // A header runs on over lines that start with a blank.
        size_t LineEnd = Start;
        // The search extends over continuation lines, so a folded value keeps its inner CRLF and
        // blank, which DecodeHeaderText's fold skipping expects.
        do {
            LineEnd = Head.find("\r\n", LineEnd + 1);
        } while (LineEnd != std::string::npos && LineEnd + 2 < Head.size() &&
                 (Head[LineEnd + 2] == ' ' || Head[LineEnd + 2] == '\t'));
        std::string Line =
            Head.substr(Start, LineEnd == std::string::npos ? std::string::npos : LineEnd - Start);
        size_t Colon = Line.find(':');
        std::string Name = Line.substr(0, Colon);
        for (char& c : Name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only spaces are skipped before the value, not tabs.
        size_t ValueStart = Line.find_first_not_of(' ', Colon + 1);
        Part.Headers.emplace_back(Name,
                                  ValueStart == std::string::npos ? "" : Line.substr(ValueStart));
        if (LineEnd == std::string::npos) break;
        Start = LineEnd + 2;
    }
    return Part;
}

// For a boundary "xyz", the body "--xyz\r\nA: 1\r\n\r\nhi\r\n--xyz--" yields one part with header
// a = "1" and body "hi". A message without a boundary parameter yields no parts, and nested
// multiparts are not entered.
std::vector<TMimePart> ParseParts(const TMimePart& Message) {
    std::string Type = Message.Header("content-type");
    size_t At = Type.find("boundary=");
    if (At == std::string::npos) return {};
    std::string Value = Type.substr(At + 9);
    // A quoted boundary runs to the closing quote; otherwise it ends at ';' or the end of the
    // header.
    if (!Value.empty() && Value[0] == '"')
        Value = Value.substr(1, Value.find('"', 1) - 1);
    else
        Value = Value.substr(0, Value.find(';'));
    std::string Boundary = "--" + Value;
    std::vector<TMimePart> Parts;
    At = Message.Body.find(Boundary);
    while (At != std::string::npos) {
        size_t Start = At + Boundary.size();
        // "--" right after the delimiter marks the closing delimiter.
        if (Message.Body.compare(Start, 2, "--") == 0) break;
        size_t Next = Message.Body.find("\r\n" + Boundary, Start);
        if (Next == std::string::npos) break;
        // Start+2 skips the CRLF after the delimiter, and the CRLF before the next delimiter
        // belongs to it, not to the part.
        Parts.push_back(ParsePart(Message.Body.substr(Start + 2, Next - Start - 2)));
        At = Next + 2;
    }
    return Parts;
}

// These are the first words of the recorded commands as sent, without case folding.
std::vector<std::string> Verbs(const TConversation& Conversation) {
    std::vector<std::string> Result;
    for (const std::string& Command : Conversation.Commands)
        Result.push_back(Command.substr(0, Command.find(' ')));
    return Result;
}

// A connection, plain or (after STARTTLS) encrypted.
class TSmtpConnection {
public:
    // The socket is not closed here; Serve closes it after the connection object is gone.
    explicit TSmtpConnection(int Socket) : FSocket(Socket) {}
    virtual ~TSmtpConnection() = default;
    // This returns 0 at end of stream and a negative value on error or receive timeout, and
    // ReadLine stops on both.
    virtual long Read(char* Buffer, size_t Size) { return ::read(FSocket, Buffer, Size); }
    virtual void Write(const std::string& Text) {
        (void)!::write(FSocket, Text.data(), Text.size());
    }

protected:
    int FSocket;
};

#if QUORVANE_HAVE_OPENSSL
namespace {

class TTlsConnection : public TSmtpConnection {
public:
    // The server-side handshake runs in the constructor on the existing socket, bounded by Serve's
    // receive timeout.
    TTlsConnection(int Socket, SSL_CTX* Context) : TSmtpConnection(Socket), FSsl(SSL_new(Context)) {
        SSL_set_fd(FSsl, Socket);
        FAccepted = SSL_accept(FSsl) == 1;
    }
    ~TTlsConnection() override { SSL_free(FSsl); }
    bool Accepted() const { return FAccepted; }
    long Read(char* Buffer, size_t Size) override {
        return SSL_read(FSsl, Buffer, static_cast<int>(Size));
    }
    void Write(const std::string& Text) override {
        SSL_write(FSsl, Text.data(), static_cast<int>(Text.size()));
    }

private:
    SSL* FSsl;
    bool FAccepted = false;
};

}  // namespace
#endif

// The zeroed port lets the kernel choose a free loopback port, read back with getsockname. The
// thread starts last, so FListener and FPort are set before Serve runs.
TSmtpServer::TSmtpServer(TServerOptions Options) : FOptions(Options) {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
    EXPECT_EQ(::listen(FListener, 1), 0);
    socklen_t Length = sizeof(Address);
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
    FPort = ntohs(Address.sin_port);
    FThread = std::thread([this] { Serve(); });
}

TSmtpServer::~TSmtpServer() {
    ::shutdown(FListener, SHUT_RDWR);
    if (FThread.joinable()) FThread.join();
    ::close(FListener);
}

// The join waits until the client quits, disconnects or times out, so the copy sees every command;
// later calls return the same conversation.
TConversation TSmtpServer::Conversation() {
    if (FThread.joinable()) FThread.join();
    return FConversation;
}

// Exactly one connection is served, then the thread ends.
void TSmtpServer::Serve() {
    // Writing to a client that has hung up gives this thread an error, not the test
    // program a SIGPIPE.
    sigset_t Pipe;
    sigemptyset(&Pipe);
    sigaddset(&Pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &Pipe, nullptr);
    // The timeout bounds both accept and every read, so a test whose client never connects or
    // stalls still finishes.
    timeval Wait{10, 0};
    ::setsockopt(FListener, SOL_SOCKET, SO_RCVTIMEO, &Wait, sizeof(Wait));
    int Socket = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (Socket < 0) return;
    ::setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Wait, sizeof(Wait));
    // FSocket is kept for StartTls, which wraps the same descriptor.
    FSocket = Socket;
    FConnection = std::make_unique<TSmtpConnection>(Socket);
    Converse();
    FConnection.reset();
    ::close(Socket);
}

// Bytes after the first CRLF stay in FPending for the next call. False on end, error or timeout,
// even with a partial line pending.
bool TSmtpServer::ReadLine(std::string& Line) {
    for (;;) {
        size_t End = FPending.find("\r\n");
        if (End != std::string::npos) {
            Line = FPending.substr(0, End);
            FPending.erase(0, End + 2);
            return true;
        }
        char Buffer[4096];
        long Count = FConnection->Read(Buffer, sizeof(Buffer));
        if (Count <= 0) return false;
        FPending.append(Buffer, static_cast<size_t>(Count));
    }
}

void TSmtpServer::Record(const std::string& Command) {
    FConversation.Commands.push_back(Command);
    // Commands and Encrypted grow together, so the same index tells whether a command came before
    // or after STARTTLS.
    FConversation.Encrypted.push_back(FEncrypted);
}

void TSmtpServer::Converse() {
    FConnection->Write("220 localhost ESMTP test server\r\n");
    std::string Line;
    while (ReadLine(Line)) {
        std::string Verb = Line.substr(0, Line.find(' '));
        for (char& c : Verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // "AUTH PLAIN" with nothing after the mechanism has no initial response, so the login is
        // asked for with a 334 prompt.
        if (Verb == "AUTH" && Line.find(' ', 5) == std::string::npos) {
            // The login follows on a line of its own.
            FConnection->Write("334 \r\n");
            std::string Login;
            if (!ReadLine(Login)) return;
            // The login joins the AUTH line, so the recorded command looks as if the client had
            // sent it inline.
            Line += " " + Login;
        }
        // Every line is recorded before its reply, including STARTTLS, QUIT and unknown verbs.
        Record(Line);
        if (Verb == "EHLO") {
            std::string Reply = "250-localhost\r\n";
            if (FOptions.OfferLogin) Reply += "250-AUTH PLAIN\r\n";
            if (FOptions.TlsContext != nullptr && !FEncrypted) Reply += "250-STARTTLS\r\n";
            FConnection->Write(Reply + "250 8BITMIME\r\n");
        } else if (Verb == "STARTTLS" && FOptions.TlsContext != nullptr && !FEncrypted) {
            FConnection->Write("220 Ready to start TLS\r\n");
            // A failed handshake ends the conversation; the client sees no further reply.
            if (!StartTls()) return;
        } else if (Verb == "AUTH") {
            // Any mechanism gets the same answer, chosen only by AcceptLogin.
            FConnection->Write(FOptions.AcceptLogin ? "235 Authentication succeeded\r\n"
                                                    : "535 Authentication failed\r\n");
        } else if (Verb == "MAIL" || Verb == "RCPT" || Verb == "RSET" || Verb == "NOOP") {
            FConnection->Write("250 OK\r\n");
        } else if (Verb == "DATA") {
            FConnection->Write("354 End data with <CR><LF>.<CR><LF>\r\n");
            std::string DataLine;
            // Data runs to a lone "." or the end of the connection, and repeated DATA commands
            // append to the same text.
            while (ReadLine(DataLine) && DataLine != ".") {
                // A line that starts with a dot came with a second one.
                if (!DataLine.empty() && DataLine[0] == '.') DataLine.erase(0, 1);
                FConversation.Data += DataLine + "\r\n";
            }
            FConnection->Write("250 OK: queued\r\n");
        } else if (Verb == "QUIT") {
            FConnection->Write("221 Bye\r\n");
            return;
        } else {
            // STARTTLS also lands here when no TLS context was given or the link is already
            // encrypted.
            FConnection->Write("502 Command not implemented\r\n");
        }
    }
}

// Without OpenSSL, false ends the conversation right after the 220 reply.
bool TSmtpServer::StartTls() {
#if QUORVANE_HAVE_OPENSSL
    auto Tls =
        std::make_unique<TTlsConnection>(FSocket, static_cast<SSL_CTX*>(FOptions.TlsContext));
    bool Accepted = Tls->Accepted();
    FConnection = std::move(Tls);
    // Plaintext bytes read before the handshake are discarded, so nothing sent unencrypted counts
    // as an encrypted command.
    FPending.clear();
    FEncrypted = Accepted;
    return Accepted;
#else
    return false;
#endif
}

#if QUORVANE_HAVE_OPENSSL
// A self-signed P-256 certificate with serial 1, valid from an hour ago for a day, is written as
// PEM to PemFile for the client to trust, and FContext serves it with its key. CA:TRUE lets it act
// as its own trust anchor.
TTestCertificate::TTestCertificate(const std::string& SubjectAltName, const std::string& PemFile)
    : FPemFile(PemFile) {
    FKey = EVP_EC_gen("P-256");
    FCertificate = X509_new();
    // The value 2 means an X.509 v3 certificate, which extensions require.
    X509_set_version(FCertificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(FCertificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(FCertificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(FCertificate), 86400);
    X509_set_pubkey(FCertificate, FKey);
    X509_NAME* Name = X509_get_subject_name(FCertificate);
    X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Hotel mail server"), -1, -1,
                               0);
    X509_set_issuer_name(FCertificate, Name);
    X509V3_CTX Context;
    X509V3_set_ctx_nodb(&Context);
    // Issuer and subject are the certificate itself, as a self-signed one needs.
    X509V3_set_ctx(&Context, FCertificate, FCertificate, nullptr, nullptr, 0);
    for (auto [Nid, Value] : {std::pair<int, std::string>{NID_subject_alt_name, SubjectAltName},
                              {NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* Extension = X509V3_EXT_conf_nid(nullptr, &Context, Nid, Value.c_str());
        X509_add_ext(FCertificate, Extension, -1);
        // X509_add_ext stores a copy, so the extension built here is freed.
        X509_EXTENSION_free(Extension);
    }
    X509_sign(FCertificate, FKey, EVP_sha256());
    FILE* File = std::fopen(PemFile.c_str(), "w");
    PEM_write_X509(File, FCertificate);
    std::fclose(File);
    FContext = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(FContext, FCertificate);
    SSL_CTX_use_PrivateKey(FContext, FKey);
}

TTestCertificate::~TTestCertificate() {
    SSL_CTX_free(FContext);
    X509_free(FCertificate);
    EVP_PKEY_free(FKey);
}
#endif
