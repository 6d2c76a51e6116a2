// E-mail over SMTP, sent to a small SMTP server that the test runs on 127.0.0.1: the message as
// it arrives (headers, Greek text, attachments), the login, a refused login, SSL that is never
// given up for plain text, certificates that are verified, and settings that are refused
// before anything is sent.

#include "platform/services/mail.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if QUORVANE_HAVE_OPENSSL
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#endif

#include "error_text.h"
#include "platform/os/format.h"
#include "platform/os/os_env.h"
#include "temp_dir.h"

namespace {

// ---- Decoding what arrived ----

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
        Group = (Group << 6) | static_cast<uint32_t>(Value);
        Bits += 6;
        if (Bits >= 8) {
            Bits -= 8;
            Result += static_cast<char>((Group >> Bits) & 0xFF);
        }
    }
    return Result;
}

std::string DecodeQuotedPrintable(std::string_view Text) {
    std::string Result;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '=') {
            Result += Text[i];
            continue;
        }
        if (Text.substr(i + 1, 2) == "\r\n") {  // a soft line break
            i += 2;
            continue;
        }
        Result += static_cast<char>(std::stoi(std::string(Text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return Result;
}

// A header's text with its encoded words decoded (and the folds between them dropped).
std::string DecodeHeaderText(const std::string& Text) {
    const std::string Open = "=?UTF-8?B?", Fold = "\r\n ";
    std::string Result;
    size_t Pos = 0;
    for (;;) {
        size_t Start = Text.find(Open, Pos);
        size_t End = Start == std::string::npos ? Start : Text.find("?=", Start + Open.size());
        if (End == std::string::npos) return Result + Text.substr(Pos);
        Result += Text.substr(Pos, Start - Pos);
        Result += DecodeBase64(Text.substr(Start + Open.size(), End - Start - Open.size()));
        Pos = End + 2;
        if (Text.compare(Pos, Fold.size(), Fold) == 0) Pos += Fold.size();
    }
}

// Whether Text has the form of a mail date: "Tue, 01 Dec 2026 10:15:30 +0200".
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

struct TMimePart {
    std::vector<std::pair<std::string, std::string>> Headers;  // names lower-cased
    std::string Body;

    std::string Header(const std::string& Name) const {
        for (const auto& [Key, Value] : Headers)
            if (Key == Name) return Value;
        return "";
    }
    // The body as its transfer encoding gives it back.
    std::string Decoded() const {
        std::string Encoding = Header("content-transfer-encoding");
        if (Encoding == "base64") return DecodeBase64(Body);
        if (Encoding == "quoted-printable") return DecodeQuotedPrintable(Body);
        return Body;
    }
};

TMimePart ParsePart(const std::string& Text) {
    TMimePart Part;
    size_t End = Text.find("\r\n\r\n");
    std::string Head = Text.substr(0, End);
    Part.Body = End == std::string::npos ? "" : Text.substr(End + 4);
    size_t Start = 0;
    while (Start < Head.size()) {
        // A header runs on over lines that start with a blank.
        size_t LineEnd = Start;
        do {
            LineEnd = Head.find("\r\n", LineEnd + 1);
        } while (LineEnd != std::string::npos && LineEnd + 2 < Head.size() &&
                 (Head[LineEnd + 2] == ' ' || Head[LineEnd + 2] == '\t'));
        std::string Line =
            Head.substr(Start, LineEnd == std::string::npos ? std::string::npos : LineEnd - Start);
        size_t Colon = Line.find(':');
        std::string Name = Line.substr(0, Colon);
        for (char& c : Name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t ValueStart = Line.find_first_not_of(' ', Colon + 1);
        Part.Headers.emplace_back(Name,
                                  ValueStart == std::string::npos ? "" : Line.substr(ValueStart));
        if (LineEnd == std::string::npos) break;
        Start = LineEnd + 2;
    }
    return Part;
}

// The parts of a multipart body, by the boundary of its content type.
std::vector<TMimePart> ParseParts(const TMimePart& Message) {
    std::string Type = Message.Header("content-type");
    size_t At = Type.find("boundary=");
    if (At == std::string::npos) return {};
    std::string Value = Type.substr(At + 9);
    if (!Value.empty() && Value[0] == '"')
        Value = Value.substr(1, Value.find('"', 1) - 1);
    else
        Value = Value.substr(0, Value.find(';'));
    std::string Boundary = "--" + Value;
    std::vector<TMimePart> Parts;
    At = Message.Body.find(Boundary);
    while (At != std::string::npos) {
        size_t Start = At + Boundary.size();
        if (Message.Body.compare(Start, 2, "--") == 0) break;
        size_t Next = Message.Body.find("\r\n" + Boundary, Start);
        if (Next == std::string::npos) break;
        Parts.push_back(ParsePart(Message.Body.substr(Start + 2, Next - Start - 2)));
        At = Next + 2;
    }
    return Parts;
}

// ---- The server ----

// A connection, plain or (after STARTTLS) encrypted.
class TConnection {
public:
    explicit TConnection(int Socket) : FSocket(Socket) {}
    virtual ~TConnection() = default;
    virtual long Read(char* Buffer, size_t Size) { return ::read(FSocket, Buffer, Size); }
    virtual void Write(const std::string& Text) {
        (void)!::write(FSocket, Text.data(), Text.size());
    }

protected:
    int FSocket;
};

#if QUORVANE_HAVE_OPENSSL
class TTlsConnection : public TConnection {
public:
    TTlsConnection(int Socket, SSL_CTX* Context) : TConnection(Socket), FSsl(SSL_new(Context)) {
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
#endif

struct TServerOptions {
    bool OfferLogin = false;
    bool AcceptLogin = true;
    // With a TLS context: STARTTLS is offered and served with it.
    void* TlsContext = nullptr;
};

// What the server received: the commands in order (the DATA text apart), and whether the
// connection was encrypted when each came.
struct TConversation {
    std::vector<std::string> Commands;
    std::vector<bool> Encrypted;
    std::string Data;
};

// Speaks enough SMTP on 127.0.0.1 to take one message from one connection, then stops. Every
// read waits 10 seconds at most, so a client that goes silent cannot hang the test.
class TSmtpServer {
public:
    explicit TSmtpServer(TServerOptions Options) : FOptions(Options) {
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
    ~TSmtpServer() {
        ::shutdown(FListener, SHUT_RDWR);
        if (FThread.joinable()) FThread.join();
        ::close(FListener);
    }
    TSmtpServer(const TSmtpServer&) = delete;
    TSmtpServer& operator=(const TSmtpServer&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(FPort); }
    // Waits for the conversation to end and answers it.
    TConversation Conversation() {
        if (FThread.joinable()) FThread.join();
        return FConversation;
    }

private:
    void Serve() {
        // Writing to a client that has hung up gives this thread an error, not the test
        // program a SIGPIPE.
        sigset_t Pipe;
        sigemptyset(&Pipe);
        sigaddset(&Pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &Pipe, nullptr);
        timeval Wait{10, 0};
        ::setsockopt(FListener, SOL_SOCKET, SO_RCVTIMEO, &Wait, sizeof(Wait));
        int Socket = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (Socket < 0) return;
        ::setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Wait, sizeof(Wait));
        FSocket = Socket;
        FConnection = std::make_unique<TConnection>(Socket);
        Converse();
        FConnection.reset();
        ::close(Socket);
    }

    // One line without its CR LF; false when the connection ended.
    bool ReadLine(std::string& Line) {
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

    void Record(const std::string& Command) {
        FConversation.Commands.push_back(Command);
        FConversation.Encrypted.push_back(FEncrypted);
    }

    void Converse() {
        FConnection->Write("220 localhost ESMTP test server\r\n");
        std::string Line;
        while (ReadLine(Line)) {
            std::string Verb = Line.substr(0, Line.find(' '));
            for (char& c : Verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (Verb == "AUTH" && Line.find(' ', 5) == std::string::npos) {
                // The login follows on a line of its own.
                FConnection->Write("334 \r\n");
                std::string Login;
                if (!ReadLine(Login)) return;
                Line += " " + Login;
            }
            Record(Line);
            if (Verb == "EHLO") {
                std::string Reply = "250-localhost\r\n";
                if (FOptions.OfferLogin) Reply += "250-AUTH PLAIN\r\n";
                if (FOptions.TlsContext != nullptr && !FEncrypted) Reply += "250-STARTTLS\r\n";
                FConnection->Write(Reply + "250 8BITMIME\r\n");
            } else if (Verb == "STARTTLS" && FOptions.TlsContext != nullptr && !FEncrypted) {
                FConnection->Write("220 Ready to start TLS\r\n");
                if (!StartTls()) return;
            } else if (Verb == "AUTH") {
                FConnection->Write(FOptions.AcceptLogin ? "235 Authentication succeeded\r\n"
                                                        : "535 Authentication failed\r\n");
            } else if (Verb == "MAIL" || Verb == "RCPT" || Verb == "RSET" || Verb == "NOOP") {
                FConnection->Write("250 OK\r\n");
            } else if (Verb == "DATA") {
                FConnection->Write("354 End data with <CR><LF>.<CR><LF>\r\n");
                std::string DataLine;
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
                FConnection->Write("502 Command not implemented\r\n");
            }
        }
    }

    bool StartTls() {
#if QUORVANE_HAVE_OPENSSL
        auto Tls =
            std::make_unique<TTlsConnection>(FSocket, static_cast<SSL_CTX*>(FOptions.TlsContext));
        bool Accepted = Tls->Accepted();
        FConnection = std::move(Tls);
        FPending.clear();
        FEncrypted = Accepted;
        return Accepted;
#else
        return false;
#endif
    }

    TServerOptions FOptions;
    int FListener = -1;
    int FSocket = -1;
    int FPort = 0;
    std::thread FThread;
    std::unique_ptr<TConnection> FConnection;
    std::string FPending;
    bool FEncrypted = false;
    TConversation FConversation;
};

#if QUORVANE_HAVE_OPENSSL
// A self-signed certificate for the test server, naming it by SubjectAltName (for example
// "IP:127.0.0.1"), its key, a server context that serves it and its PEM file, which a client
// may take as the authority to trust.
class TTestCertificate {
public:
    TTestCertificate(const std::string& SubjectAltName, const std::string& PemFile)
        : FPemFile(PemFile) {
        FKey = EVP_EC_gen("P-256");
        FCertificate = X509_new();
        X509_set_version(FCertificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(FCertificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(FCertificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(FCertificate), 86400);
        X509_set_pubkey(FCertificate, FKey);
        X509_NAME* Name = X509_get_subject_name(FCertificate);
        X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Hotel mail server"), -1,
                                   -1, 0);
        X509_set_issuer_name(FCertificate, Name);
        X509V3_CTX Context;
        X509V3_set_ctx_nodb(&Context);
        X509V3_set_ctx(&Context, FCertificate, FCertificate, nullptr, nullptr, 0);
        for (auto [Nid, Value] : {std::pair<int, std::string>{NID_subject_alt_name, SubjectAltName},
                                  {NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* Extension = X509V3_EXT_conf_nid(nullptr, &Context, Nid, Value.c_str());
            X509_add_ext(FCertificate, Extension, -1);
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
    ~TTestCertificate() {
        SSL_CTX_free(FContext);
        X509_free(FCertificate);
        EVP_PKEY_free(FKey);
    }
    TTestCertificate(const TTestCertificate&) = delete;
    TTestCertificate& operator=(const TTestCertificate&) = delete;

    SSL_CTX* Context() const { return FContext; }
    const std::string& PemFile() const { return FPemFile; }

private:
    std::string FPemFile;
    EVP_PKEY* FKey = nullptr;
    X509* FCertificate = nullptr;
    SSL_CTX* FContext = nullptr;
};
#endif

std::vector<std::string> Verbs(const TConversation& Conversation) {
    std::vector<std::string> Result;
    for (const std::string& Command : Conversation.Commands)
        Result.push_back(Command.substr(0, Command.find(' ')));
    return Result;
}

const std::string Password = "s3cret-Πάσσ";

TSmtpSettings SettingsFor(const std::string& Server, bool UseSSL = false,
                          const std::string& CAFile = "") {
    TSmtpSettings Settings;
    Settings.Server = Server;
    Settings.UserName = "reception";
    Settings.Password = Password;
    Settings.UseSSL = UseSSL;
    Settings.CAFile = CAFile;
    return Settings;
}

TMailMessage GreekMessage() {
    TMailMessage Message;
    Message.FromAddress = "reception@hotel-athina.example";
    Message.ToAddress = "guest@example.org";
    Message.Subject = "Ξενοδοχείο Αθηνά ";  // the hotel's name and one blank
    Message.BodyText =
        "Αγαπητή κυρία Παπαδοπούλου,\n\nΣας ευχαριστούμε για την κράτησή σας.\n"
        ".Μια γραμμή που αρχίζει με τελεία.\r\n"
        "A line longer than a mail line may be, so that its encoding must break "
        "it somewhere: 0123456789 0123456789 0123456789.";
    return Message;
}

}  // namespace

TEST(MailTest, AMessageWithAttachmentsArrivesWhole) {
    TTempDir Dir;
    std::string Invoice(3000, '\0');
    for (size_t i = 0; i < Invoice.size(); ++i) Invoice[i] = static_cast<char>(i * 7 + 3);
    WriteWholeFile(Dir.File("Invoice17.doc"), Invoice);
    WriteWholeFile(Dir.File("terms.txt"), "Check-in from 14:00.\r\n");

    TMailMessage Message = GreekMessage();
    std::string Error;
    EXPECT_TRUE(Message.AddAttachment(Dir.File("Invoice17.doc"), Error)) << Error;
    // A missing invoice is reported and the mail goes without it.
    EXPECT_FALSE(Message.AddAttachment(Dir.File("Invoice18.doc"), Error));
    EXPECT_EQ(Error, Dir.File("Invoice18.doc") + ": No such file or directory");
    EXPECT_FALSE(Message.AddAttachment(Dir.Path(), Error));
    EXPECT_EQ(Error, Dir.Path() + " is not a file");
    EXPECT_TRUE(Message.AddAttachment(Dir.File("terms.txt"), Error)) << Error;
    EXPECT_EQ(Message.Attachments.size(), 2u);

    TSmtpServer Server({.OfferLogin = true});
    TSmtpMailSender Sender(SettingsFor(Server.Address()));
    Sender.Send(Message);
    TConversation Conversation = Server.Conversation();

    EXPECT_EQ(Verbs(Conversation),
              (std::vector<std::string>{"EHLO", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"}));
    ASSERT_EQ(Conversation.Commands.size(), 6u);
    EXPECT_EQ(Conversation.Commands[1].substr(0, 11), "AUTH PLAIN ");
    EXPECT_EQ(DecodeBase64(Conversation.Commands[1].substr(11)),
              std::string("\0reception\0", 11) + Password);
    EXPECT_EQ(Conversation.Commands[2].substr(0, 42), "MAIL FROM:<reception@hotel-athina.example>");
    EXPECT_EQ(Conversation.Commands[3], "RCPT TO:<guest@example.org>");

    TMimePart Mail = ParsePart(Conversation.Data);
    EXPECT_EQ(Mail.Header("from"), "reception@hotel-athina.example");
    EXPECT_EQ(Mail.Header("to"), "guest@example.org");
    EXPECT_EQ(DecodeHeaderText(Mail.Header("subject")), "Ξενοδοχείο Αθηνά ");
    EXPECT_TRUE(IsMailDate(Mail.Header("date"))) << Mail.Header("date");
    EXPECT_EQ(Mail.Header("content-type").substr(0, 16), "multipart/mixed;");
    // Every line keeps to the limit of the format, and encoded text to its shorter one.
    auto CheckLines = [](const std::string& Text, size_t Limit) {
        for (size_t Start = 0, End; (End = Text.find("\r\n", Start)) != std::string::npos;
             Start = End + 2)
            EXPECT_LE(End - Start, Limit) << Text.substr(Start, End - Start);
    };
    CheckLines(Conversation.Data, 998);

    std::vector<TMimePart> Parts = ParseParts(Mail);
    ASSERT_EQ(Parts.size(), 3u) << Conversation.Data;
    for (const TMimePart& Part : Parts) CheckLines(Part.Body, 76);
    EXPECT_EQ(Parts[0].Header("content-type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(Parts[0].Decoded(),
              "Αγαπητή κυρία Παπαδοπούλου,\r\n\r\nΣας ευχαριστούμε για την κράτησή σας.\r\n"
              ".Μια γραμμή που αρχίζει με τελεία.\r\n"
              "A line longer than a mail line may be, so that its encoding must break "
              "it somewhere: 0123456789 0123456789 0123456789.");
    EXPECT_NE(Parts[1].Header("content-disposition").find("filename=\"Invoice17.doc\""),
              std::string::npos);
    EXPECT_EQ(Parts[1].Decoded(), Invoice);
    EXPECT_NE(Parts[2].Header("content-disposition").find("filename=\"terms.txt\""),
              std::string::npos);
    EXPECT_EQ(Parts[2].Decoded(), "Check-in from 14:00.\r\n");
}

TEST(MailTest, TheDateHeaderReadsTheCalendarClock) {
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope Scope(Clock);
    Clock.SetLocalDateTime(EncodeDate(2028, 2, 29) + EncodeTime(23, 59, 58, 0));
    TSmtpServer Server({.OfferLogin = true});
    TSmtpMailSender Sender(SettingsFor(Server.Address()));
    Sender.Send(GreekMessage());
    const std::string Date = ParsePart(Server.Conversation().Data).Header("date");
    ASSERT_TRUE(IsMailDate(Date)) << Date;
    EXPECT_EQ(Date.substr(0, 25), "Tue, 29 Feb 2028 23:59:58");
}

TEST(MailTest, ARefusedLoginSendsNothingAndNamesNoPassword) {
    TSmtpServer Server({.OfferLogin = true, .AcceptLogin = false});
    TSmtpMailSender Sender(SettingsFor(Server.Address()));
    std::string Message = MessageOf<EMailError>([&] { Sender.Send(GreekMessage()); });
    std::string Expected =
        "The server " + Server.Address() + " refused the user name or the password";
    EXPECT_EQ(Message.substr(0, Expected.size()), Expected);
    EXPECT_EQ(Message.find(Password), std::string::npos) << Message;
    TConversation Conversation = Server.Conversation();
    for (const std::string& Verb : Verbs(Conversation)) {
        EXPECT_NE(Verb, "MAIL");
        EXPECT_NE(Verb, "DATA");
    }
}

TEST(MailTest, SslIsNeverGivenUpForPlainText) {
    // The server does not offer STARTTLS: the login and the message must not go in the clear.
    TSmtpServer Server({.OfferLogin = true});
    TSmtpMailSender Sender(SettingsFor(Server.Address(), true));
    std::string Message = MessageOf<EMailError>([&] { Sender.Send(GreekMessage()); });
    std::string Expected = "The server " + Server.Address() +
                           " offers no encrypted connection (STARTTLS); nothing was sent";
    EXPECT_EQ(Message.substr(0, Expected.size()), Expected);
    TConversation Conversation = Server.Conversation();
    ASSERT_FALSE(Conversation.Commands.empty());
    EXPECT_EQ(Verbs(Conversation)[0], "EHLO");
    for (const std::string& Verb : Verbs(Conversation))
        EXPECT_TRUE(Verb == "EHLO" || Verb == "QUIT") << Verb;
}

TEST(MailTest, MalformedSettingsAndAddressesAreRefusedBeforeAnythingIsSent) {
    struct TCase {
        std::string Server;
        std::function<void(TMailMessage&)> Change;
        std::string Message;
    };
    auto Keep = [](TMailMessage&) {};
    const std::vector<TCase> Cases = {
        {"", Keep, "No SMTP server is set"},
        {"smtp.example.com:0", Keep,
         "The SMTP server \"smtp.example.com:0\" is not a host name with an optional port"},
        {"smtp.example.com:65536", Keep,
         "The SMTP server \"smtp.example.com:65536\" is not a host name with an optional port"},
        {"smtp.example.com:2x", Keep,
         "The SMTP server \"smtp.example.com:2x\" is not a host name with an optional port"},
        {"user:secret@smtp.example.com", Keep,
         "The SMTP server \"user:secret@smtp.example.com\" is not a host name with an optional "
         "port"},
        {"smtp.example.com/other", Keep,
         "The SMTP server \"smtp.example.com/other\" is not a host name with an optional port"},
        {"[::1", Keep, "The SMTP server \"[::1\" is not a host name with an optional port"},
        {"127.0.0.1:25", [](TMailMessage& M) { M.FromAddress = "reception"; },
         "The sender's address \"reception\" is not an e-mail address"},
        {"127.0.0.1:25",
         [](TMailMessage& M) { M.ToAddress = "guest@example.org\r\nBcc: all@example.org"; },
         "The recipient's address \"guest@example.org\r\nBcc: all@example.org\" is not an "
         "e-mail address"},
        {"127.0.0.1:25", [](TMailMessage& M) { M.ToAddress = "a@example.org,b@example.org"; },
         "The recipient's address \"a@example.org,b@example.org\" is not an e-mail address"},
        {"127.0.0.1:25", [](TMailMessage& M) { M.ToAddress = ""; },
         "The recipient's address \"\" is not an e-mail address"},
        {"127.0.0.1:25", [](TMailMessage& M) { M.Subject = "Hotel\r\nBcc: all@example.org"; },
         "The subject of a message is one line"},
    };
    for (const TCase& Case : Cases) {
        TMailMessage Message = GreekMessage();
        Case.Change(Message);
        TSmtpMailSender Sender(SettingsFor(Case.Server));
        EXPECT_EQ(MessageOf<EMailError>([&] { Sender.Send(Message); }), Case.Message);
    }
}

TEST(MailTest, SubjectsAreEncodedInWholeCharacters) {
    EXPECT_EQ(EncodeMailHeaderText("Hotel Athina "), "Hotel Athina ");
    EXPECT_EQ(EncodeMailHeaderText("Ωμέγα"), "=?UTF-8?B?zqnOvM6tzrPOsQ==?=");
    // A long subject is folded into encoded words that each hold whole characters.
    std::string Long;
    for (int i = 0; i < 40; ++i) Long += "Ω€𝄞a";
    std::string Encoded = EncodeMailHeaderText(Long);
    EXPECT_EQ(DecodeHeaderText(Encoded), Long);
    size_t Start = 0;
    for (;;) {
        size_t End = Encoded.find("\r\n ", Start);
        std::string Word = Encoded.substr(Start, End == std::string::npos ? End : End - Start);
        EXPECT_LE(Word.size(), 75u);
        EXPECT_EQ(Word.substr(0, 10), "=?UTF-8?B?");
        // No word starts inside a character (with a UTF-8 continuation byte).
        std::string Text = DecodeBase64(Word.substr(10, Word.size() - 12));
        ASSERT_FALSE(Text.empty());
        EXPECT_NE(static_cast<unsigned char>(Text[0]) & 0xC0, 0x80) << Word;
        if (End == std::string::npos) break;
        Start = End + 3;
    }
}

#if QUORVANE_HAVE_OPENSSL
TEST(MailTest, CertificatesAreVerifiedAgainstTheSystemOrTheGivenAuthority) {
    TTempDir Dir;
    TTestCertificate Hotel("IP:127.0.0.1", Dir.File("hotel-ca.pem"));

    // The server's own certificate is signed by no authority the system knows.
    {
        TSmtpServer Server({.OfferLogin = true, .TlsContext = Hotel.Context()});
        TSmtpMailSender Sender(SettingsFor(Server.Address(), true));
        std::string Message = MessageOf<EMailError>([&] { Sender.Send(GreekMessage()); });
        std::string Expected =
            "The certificate of the server " + Server.Address() + " could not be verified";
        EXPECT_EQ(Message.substr(0, Expected.size()), Expected) << Message;
        EXPECT_EQ(Verbs(Server.Conversation()), (std::vector<std::string>{"EHLO", "STARTTLS"}));
    }
    // Given as the authority to trust, it carries the whole message encrypted.
    {
        TSmtpServer Server({.OfferLogin = true, .TlsContext = Hotel.Context()});
        TSmtpMailSender Sender(SettingsFor(Server.Address(), true, Hotel.PemFile()));
        Sender.Send(GreekMessage());
        TConversation Conversation = Server.Conversation();
        EXPECT_EQ(Verbs(Conversation), (std::vector<std::string>{"EHLO", "STARTTLS", "EHLO", "AUTH",
                                                                 "MAIL", "RCPT", "DATA", "QUIT"}));
        EXPECT_EQ(Conversation.Encrypted,
                  (std::vector<bool>{false, false, true, true, true, true, true, true}));
        EXPECT_EQ(DecodeHeaderText(ParsePart(Conversation.Data).Header("subject")),
                  "Ξενοδοχείο Αθηνά ");
    }
    // A trusted certificate of another server's name is refused all the same.
    TTestCertificate Other("DNS:mail.other.example", Dir.File("other-ca.pem"));
    {
        TSmtpServer Server({.OfferLogin = true, .TlsContext = Other.Context()});
        TSmtpMailSender Sender(SettingsFor(Server.Address(), true, Other.PemFile()));
        std::string Message = MessageOf<EMailError>([&] { Sender.Send(GreekMessage()); });
        std::string Expected =
            "The certificate of the server " + Server.Address() + " could not be verified";
        EXPECT_EQ(Message.substr(0, Expected.size()), Expected) << Message;
        for (const std::string& Verb : Verbs(Server.Conversation()))
            EXPECT_TRUE(Verb == "EHLO" || Verb == "STARTTLS") << Verb;
    }
}
#endif
