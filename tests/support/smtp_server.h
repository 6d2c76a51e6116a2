// A small SMTP server that a test runs on 127.0.0.1 to receive one message from one connection,
// with STARTTLS and a login that it accepts or refuses as told, and the readers of what
// arrived: the MIME parts, their decoded bodies and encoded header words. A self-signed
// certificate serves the TLS tests. The mail tests and the application's tests share them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct ssl_ctx_st;
struct evp_pkey_st;
struct x509_st;

// ---- Decoding what arrived ----

std::string DecodeBase64(std::string_view Text);
std::string DecodeQuotedPrintable(std::string_view Text);
// A header's text with its encoded words decoded (and the folds between them dropped).
std::string DecodeHeaderText(const std::string& Text);
// Whether Text has the form of a mail date: "Tue, 01 Dec 2026 10:15:30 +0200".
bool IsMailDate(const std::string& Text);

struct TMimePart {
    std::vector<std::pair<std::string, std::string>> Headers;  // names lower-cased
    std::string Body;

    std::string Header(const std::string& Name) const;
    // The body as its transfer encoding gives it back.
    std::string Decoded() const;
};

TMimePart ParsePart(const std::string& Text);
// The parts of a multipart body, by the boundary of its content type.
std::vector<TMimePart> ParseParts(const TMimePart& Message);

// ---- The server ----

struct TServerOptions {
    bool OfferLogin = false;
    bool AcceptLogin = true;
    // With a TLS context (an SSL_CTX): STARTTLS is offered and served with it.
    void* TlsContext = nullptr;
};

// What the server received: the commands in order (the DATA text apart), and whether the
// connection was encrypted when each came.
struct TConversation {
    std::vector<std::string> Commands;
    std::vector<bool> Encrypted;
    std::string Data;
};

// The verbs of the commands, in order ("EHLO", "AUTH", ...).
std::vector<std::string> Verbs(const TConversation& Conversation);

class TSmtpConnection;

// Speaks enough SMTP on 127.0.0.1 to take one message from one connection, then stops. Every
// read waits 10 seconds at most, so a client that goes silent cannot hang the test.
class TSmtpServer {
public:
    explicit TSmtpServer(TServerOptions Options);
    ~TSmtpServer();
    TSmtpServer(const TSmtpServer&) = delete;
    TSmtpServer& operator=(const TSmtpServer&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(FPort); }
    // Waits for the conversation to end and answers it.
    TConversation Conversation();

private:
    void Serve();
    // One line without its CR LF; false when the connection ended.
    bool ReadLine(std::string& Line);
    void Record(const std::string& Command);
    void Converse();
    bool StartTls();

    TServerOptions FOptions;
    int FListener = -1;
    int FSocket = -1;
    int FPort = 0;
    std::thread FThread;
    std::unique_ptr<TSmtpConnection> FConnection;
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
    TTestCertificate(const std::string& SubjectAltName, const std::string& PemFile);
    ~TTestCertificate();
    TTestCertificate(const TTestCertificate&) = delete;
    TTestCertificate& operator=(const TTestCertificate&) = delete;

    ssl_ctx_st* Context() const { return FContext; }
    const std::string& PemFile() const { return FPemFile; }

private:
    std::string FPemFile;
    evp_pkey_st* FKey = nullptr;
    x509_st* FCertificate = nullptr;
    ssl_ctx_st* FContext = nullptr;
};
#endif
