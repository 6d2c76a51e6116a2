// E-mail for letters, invoices and the settings test: one sender, one recipient, a subject, a
// plain-text body (UTF-8) and files attached, sent through an SMTP server. TMailSender is what
// the application calls; TSmtpMailSender sends through libcurl.
// The password goes only to libcurl's login (never into a URL, a log or an error text) and is
// wiped when the sender goes. With UseSSL the connection is encrypted or nothing is sent:
// implicit TLS on port 465, STARTTLS required on any other port, never a fall-back to plain
// text. Without it STARTTLS is still used whenever the server offers it, and only a server
// that offers no TLS gets the message in plain text. The server's certificate is always
// verified, against the system's authorities or against CAFile for a server whose
// certificate the hotel signed itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/exception.h"

// A message that was not sent, with the reason (the text shown after "Failed to send email
// with the following error: "), or a message that is not well formed.
QUORVANE_EXCEPTION_KIND(EMailError, Exception);

struct TMailMessage {
    std::string FromAddress;
    std::string ToAddress;
    std::string Subject;
    std::string BodyText;
    // Files sent along, by path; each is named after its file.
    std::vector<std::string> Attachments;

    // Adds a file that can be read now. Otherwise answers false with the reason in Error and
    // leaves the message as it was, so it can still be sent without the file.
    bool AddAttachment(const std::string& FileName, std::string& Error);
};

struct TSmtpSettings {
    // "host", "host:port" or "[IPv6 address]:port"; the port is 25, or 465 with UseSSL, when
    // none is given.
    std::string Server;
    // Empty: no login.
    std::string UserName;
    std::string Password;
    bool UseSSL = false;
    // A file of the certificate authorities to trust instead of the system's (PEM); empty for
    // the system's.
    std::string CAFile;
    // A connection that cannot be made in this time, or that moves no byte for this long,
    // fails the sending.
    int32_t TimeoutSeconds = 60;
};

class TMailSender {
public:
    virtual ~TMailSender() = default;
    // Sends the message, or raises EMailError with the reason.
    virtual void Send(const TMailMessage& Message) = 0;
};

class TSmtpMailSender : public TMailSender {
public:
    explicit TSmtpMailSender(TSmtpSettings Settings);
    ~TSmtpMailSender() override;
    TSmtpMailSender(const TSmtpMailSender&) = delete;
    TSmtpMailSender& operator=(const TSmtpMailSender&) = delete;

    void Send(const TMailMessage& Message) override;

private:
    TSmtpSettings FSettings;
};

// The subject as a header may carry it: unchanged when it is printable ASCII, otherwise the
// UTF-8 bytes in encoded words ("=?UTF-8?B?...?=") of at most 75 characters each, split only
// between whole characters.
std::string EncodeMailHeaderText(const std::string& Text);
