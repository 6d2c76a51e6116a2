// E-mail over SMTP, sent to a small SMTP server that the test runs on 127.0.0.1: the message as
// it arrives (headers, Greek text, attachments), the login, a refused login, SSL that is never
// given up for plain text, STARTTLS taken whenever offered, certificates that are verified, and
// settings that are refused before anything is sent.

#include "platform/services/mail.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "error_text.h"
#include "platform/os/format.h"
#include "platform/os/os_env.h"
#include "smtp_server.h"
#include "temp_dir.h"

namespace {

const std::string Password = "s3cret-Πάσσ";

// Every test logs in as the same user with Password. UseSSL and CAFile default to plain and to no
// extra authority, and Server goes in unchecked so that malformed values reach the sender.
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

// The body mixes Greek, LF-only line ends, a line beginning with a dot and a line too long to send
// unbroken, so one message exercises charset, line-end conversion, the leading dot and line
// breaking.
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
    // Byte i is (i*7+3) mod 256, e.g. i = 37 gives 262, stored as 6. Since 7 and 256 share no
    // factor, every run of 256 bytes holds each byte value once, NUL and those above 127 included.
    for (size_t i = 0; i < Invoice.size(); ++i) Invoice[i] = static_cast<char>(i * 7 + 3);
    WriteWholeFile(Dir.File("Invoice17.doc"), Invoice);
    WriteWholeFile(Dir.File("terms.txt"), "Check-in from 14:00.\r\n");

    TMailMessage Message = GreekMessage();
    std::string Error;
    EXPECT_TRUE(Message.AddAttachment(Dir.File("Invoice17.doc"), Error)) << Error;
    // A missing invoice is reported and the mail goes without it.
    EXPECT_FALSE(Message.AddAttachment(Dir.File("Invoice18.doc"), Error));
    EXPECT_EQ(Error, Dir.File("Invoice18.doc") + ": No such file or directory");
    // A folder is refused with its own text, and Error holds only the latest failure, not an
    // accumulation.
    EXPECT_FALSE(Message.AddAttachment(Dir.Path(), Error));
    EXPECT_EQ(Error, Dir.Path() + " is not a file");
    EXPECT_TRUE(Message.AddAttachment(Dir.File("terms.txt"), Error)) << Error;
    // Only the two successful calls added an attachment; the failed ones left the list as it was.
    EXPECT_EQ(Message.Attachments.size(), 2u);

    // OfferLogin makes the server advertise AUTH; without a TLS context it offers no STARTTLS, so
    // this whole conversation is plain.
    TSmtpServer Server({.OfferLogin = true});
    TSmtpMailSender Sender(SettingsFor(Server.Address()));
    Sender.Send(Message);
    TConversation Conversation = Server.Conversation();

    // With UseSSL off and no STARTTLS offered, the sender logs in right after EHLO and ends with
    // QUIT, and no other verb appears.
    EXPECT_EQ(Verbs(Conversation),
              (std::vector<std::string>{"EHLO", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"}));
    // ASSERT, since the checks below index the commands directly.
    ASSERT_EQ(Conversation.Commands.size(), 6u);
    EXPECT_EQ(Conversation.Commands[1].substr(0, 11), "AUTH PLAIN ");
    // AUTH PLAIN carries NUL, user name, NUL, password in base64. The length 11 keeps the two
    // embedded NULs, where a plain string literal would stop at the first one.
    EXPECT_EQ(DecodeBase64(Conversation.Commands[1].substr(11)),
              std::string("\0reception\0", 11) + Password);
    // Only the first 42 characters, the command and the address, are compared, so parameters the
    // sender appends after the address are allowed.
    EXPECT_EQ(Conversation.Commands[2].substr(0, 42), "MAIL FROM:<reception@hotel-athina.example>");
    EXPECT_EQ(Conversation.Commands[3], "RCPT TO:<guest@example.org>");

    TMimePart Mail = ParsePart(Conversation.Data);
    EXPECT_EQ(Mail.Header("from"), "reception@hotel-athina.example");
    EXPECT_EQ(Mail.Header("to"), "guest@example.org");
    // The subject may arrive as encoded words. Decoded, it must give back the Greek text with its
    // trailing blank.
    EXPECT_EQ(DecodeHeaderText(Mail.Header("subject")), "Ξενοδοχείο Αθηνά ");
    EXPECT_TRUE(IsMailDate(Mail.Header("date"))) << Mail.Header("date");
    // Attachments make the message multipart/mixed; only the type is compared, not the boundary
    // parameter.
    EXPECT_EQ(Mail.Header("content-type").substr(0, 16), "multipart/mixed;");
    // Every line keeps to the limit of the format, and encoded text to its shorter one.
    auto CheckLines = [](const std::string& Text, size_t Limit) {
        // Each line ends at a CRLF, and End - Start excludes it. Text after the last CRLF is not
        // measured.
        for (size_t Start = 0, End; (End = Text.find("\r\n", Start)) != std::string::npos;
             Start = End + 2)
            EXPECT_LE(End - Start, Limit) << Text.substr(Start, End - Start);
    };
    // 998 is the RFC 5322 line limit, applied to the whole DATA text.
    CheckLines(Conversation.Data, 998);

    std::vector<TMimePart> Parts = ParseParts(Mail);
    // The body text plus the two attachments that were added; the refused paths made no part.
    ASSERT_EQ(Parts.size(), 3u) << Conversation.Data;
    // 76 is the MIME limit for encoded lines. It is checked on each part's body as sent, before
    // decoding.
    for (const TMimePart& Part : Parts) CheckLines(Part.Body, 76);
    EXPECT_EQ(Parts[0].Header("content-type"), "text/plain; charset=UTF-8");
    // Decoded, the body has every LF turned into CRLF and keeps its leading dot. The long line
    // comes back whole, although no encoded line went over 76 characters.
    EXPECT_EQ(Parts[0].Decoded(),
              "Αγαπητή κυρία Παπαδοπούλου,\r\n\r\nΣας ευχαριστούμε για την κράτησή σας.\r\n"
              ".Μια γραμμή που αρχίζει με τελεία.\r\n"
              "A line longer than a mail line may be, so that its encoding must break "
              "it somewhere: 0123456789 0123456789 0123456789.");
    EXPECT_NE(Parts[1].Header("content-disposition").find("filename=\"Invoice17.doc\""),
              std::string::npos);
    // Compared byte for byte, so any NUL or high byte lost or altered in encoding shows here.
    EXPECT_EQ(Parts[1].Decoded(), Invoice);
    EXPECT_NE(Parts[2].Header("content-disposition").find("filename=\"terms.txt\""),
              std::string::npos);
    EXPECT_EQ(Parts[2].Decoded(), "Check-in from 14:00.\r\n");
}

TEST(MailTest, TheDateHeaderReadsTheCalendarClock) {
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope Scope(Clock);
    // The virtual clock stands in for the calendar while Scope lives. 29 Feb 2028 is a leap day
    // and a Tuesday, and the time is two seconds before midnight, so a wrong weekday, leap-year or
    // rollover computation changes the header.
    Clock.SetLocalDateTime(EncodeDate(2028, 2, 29) + EncodeTime(23, 59, 58, 0));
    TSmtpServer Server({.OfferLogin = true});
    TSmtpMailSender Sender(SettingsFor(Server.Address()));
    Sender.Send(GreekMessage());
    const std::string Date = ParsePart(Server.Conversation().Data).Header("date");
    ASSERT_TRUE(IsMailDate(Date)) << Date;
    // The 25 characters are the day name, date and time; the zone that follows is not compared.
    EXPECT_EQ(Date.substr(0, 25), "Tue, 29 Feb 2028 23:59:58");
}

TEST(MailTest, ARefusedLoginSendsNothingAndNamesNoPassword) {
    // The server advertises AUTH but refuses every login.
    TSmtpServer Server({.OfferLogin = true, .AcceptLogin = false});
    TSmtpMailSender Sender(SettingsFor(Server.Address()));
    std::string Message = MessageOf<EMailError>([&] { Sender.Send(GreekMessage()); });
    std::string Expected =
        "The server " + Server.Address() + " refused the user name or the password";
    // Only the start is fixed, so the sender may add the server's reply; nowhere may the text
    // contain Password.
    EXPECT_EQ(Message.substr(0, Expected.size()), Expected);
    EXPECT_EQ(Message.find(Password), std::string::npos) << Message;
    TConversation Conversation = Server.Conversation();
    // The conversation may end anywhere after the refusal, but the sender never goes on to MAIL or
    // DATA.
    for (const std::string& Verb : Verbs(Conversation)) {
        EXPECT_NE(Verb, "MAIL");
        EXPECT_NE(Verb, "DATA");
    }
}

TEST(MailTest, SslIsNeverGivenUpForPlainText) {
    // The server does not offer STARTTLS: the login and the message must not go in the clear.
    TSmtpServer Server({.OfferLogin = true});
    // true sets UseSSL.
    TSmtpMailSender Sender(SettingsFor(Server.Address(), true));
    std::string Message = MessageOf<EMailError>([&] { Sender.Send(GreekMessage()); });
    std::string Expected = "The server " + Server.Address() +
                           " offers no encrypted connection (STARTTLS); nothing was sent";
    EXPECT_EQ(Message.substr(0, Expected.size()), Expected);
    TConversation Conversation = Server.Conversation();
    ASSERT_FALSE(Conversation.Commands.empty());
    EXPECT_EQ(Verbs(Conversation)[0], "EHLO");
    // Only EHLO and possibly QUIT may have gone, and no AUTH among them, so the password never
    // left in plain text.
    for (const std::string& Verb : Verbs(Conversation))
        EXPECT_TRUE(Verb == "EHLO" || Verb == "QUIT") << Verb;
}

TEST(MailTest, MalformedSettingsAndAddressesAreRefusedBeforeAnythingIsSent) {
    // Each case pairs a Server string and a change to the standard message with the exact error
    // text expected.
    struct TCase {
        std::string Server;
        std::function<void(TMailMessage&)> Change;
        std::string Message;
    };
    // Keep leaves the message as built, for the cases about the server string.
    auto Keep = [](TMailMessage&) {};
    // Ports 0 and 65536 lie outside 1..65535, 2x is no number, and user info, a path or an
    // unclosed bracket are refused. The address cases use a well-formed server so that only the
    // address or subject is malformed, including CR LF that would add a header and comma lists of
    // several recipients.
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
        // A new sender per case, since each case carries its own settings.
        TSmtpMailSender Sender(SettingsFor(Case.Server));
        // Compared whole, not by prefix; the text quotes the refused value exactly as given, CR LF
        // included.
        EXPECT_EQ(MessageOf<EMailError>([&] { Sender.Send(Message); }), Case.Message);
    }
}

TEST(MailTest, SubjectsAreEncodedInWholeCharacters) {
    // Pure ASCII, trailing blank included, is left as it is.
    EXPECT_EQ(EncodeMailHeaderText("Hotel Athina "), "Hotel Athina ");
    // Non-ASCII text becomes a base64 encoded word in UTF-8.
    EXPECT_EQ(EncodeMailHeaderText("Ωμέγα"), "=?UTF-8?B?zqnOvM6tzrPOsQ==?=");
    // A long subject is folded into encoded words that each hold whole characters.
    std::string Long;
    // Each round adds characters of 2, 3, 4 and 1 UTF-8 bytes, 10 bytes in all, giving 400 bytes
    // in 160 characters. Wherever a word must end, a multi-byte character is at risk of being
    // split.
    for (int i = 0; i < 40; ++i) Long += "Ω€𝄞a";
    std::string Encoded = EncodeMailHeaderText(Long);
    // Decoding all the words together must give back the whole subject.
    EXPECT_EQ(DecodeHeaderText(Encoded), Long);
    size_t Start = 0;
    for (;;) {
        // Folded words are separated by CRLF and one space.
        size_t End = Encoded.find("\r\n ", Start);
        // For the last word End is npos, and npos as the count takes the rest of the string.
        std::string Word = Encoded.substr(Start, End == std::string::npos ? End : End - Start);
        // 75 is the RFC 2047 limit for one encoded word.
        EXPECT_LE(Word.size(), 75u);
        EXPECT_EQ(Word.substr(0, 10), "=?UTF-8?B?");
        // No word starts inside a character (with a UTF-8 continuation byte).
        std::string Text = DecodeBase64(Word.substr(10, Word.size() - 12));
        ASSERT_FALSE(Text.empty());
        // A byte whose top two bits are 10 continues a character; e.g. 0xA9 & 0xC0 gives 0x80, so
        // a word starting with that byte fails.
        EXPECT_NE(static_cast<unsigned char>(Text[0]) & 0xC0, 0x80) << Word;
        if (End == std::string::npos) break;
        // Skip the CRLF and the folding space, 3 bytes.
        Start = End + 3;
    }
}

#if QUORVANE_HAVE_OPENSSL
namespace {

// Sending with these settings is refused over the server's certificate before anything but
// the greeting and STARTTLS went.
void ExpectCertificateRefused(TSmtpServer& Server, const TSmtpSettings& Settings) {
    TSmtpMailSender Sender(Settings);
    // Whatever the send throws must be an EMailError.
    std::string Message = MessageOf<EMailError>([&] { Sender.Send(GreekMessage()); });
    std::string Expected =
        "The certificate of the server " + Server.Address() + " could not be verified";
    // Only the start is fixed, so the sender may add the verification detail.
    EXPECT_EQ(Message.substr(0, Expected.size()), Expected) << Message;
    // Only EHLO and STARTTLS may appear: no AUTH, MAIL, DATA or QUIT.
    for (const std::string& Verb : Verbs(Server.Conversation()))
        EXPECT_TRUE(Verb == "EHLO" || Verb == "STARTTLS") << Verb;
}

// Sending with these settings carries the login and the whole message encrypted.
void ExpectSentEncrypted(TSmtpServer& Server, const TSmtpSettings& Settings) {
    TSmtpMailSender Sender(Settings);
    Sender.Send(GreekMessage());
    TConversation Conversation = Server.Conversation();
    // After STARTTLS the sender sends EHLO again, now encrypted, before it logs in.
    EXPECT_EQ(Verbs(Conversation), (std::vector<std::string>{"EHLO", "STARTTLS", "EHLO", "AUTH",
                                                             "MAIL", "RCPT", "DATA", "QUIT"}));
    // Encrypted runs parallel to the verbs: only the first EHLO and STARTTLS itself go in the
    // clear.
    EXPECT_EQ(Conversation.Encrypted,
              (std::vector<bool>{false, false, true, true, true, true, true, true}));
    // The DATA that went encrypted still parses and carries the subject.
    EXPECT_EQ(DecodeHeaderText(ParsePart(Conversation.Data).Header("subject")),
              "Ξενοδοχείο Αθηνά ");
}

}  // namespace

TEST(MailTest, CertificatesAreVerifiedAgainstTheSystemOrTheGivenAuthority) {
    TTempDir Dir;
    TTestCertificate Hotel("IP:127.0.0.1", Dir.File("hotel-ca.pem"));

    // The server's own certificate is signed by no authority the system knows.
    {
        TSmtpServer Server({.OfferLogin = true, .TlsContext = Hotel.Context()});
        // With no CAFile, only the system's authorities are trusted.
        ExpectCertificateRefused(Server, SettingsFor(Server.Address(), true));
        // The sender stops right after STARTTLS, without QUIT.
        EXPECT_EQ(Verbs(Server.Conversation()), (std::vector<std::string>{"EHLO", "STARTTLS"}));
    }
    // Given as the authority to trust, it carries the whole message encrypted.
    {
        TSmtpServer Server({.OfferLogin = true, .TlsContext = Hotel.Context()});
        // The same server is accepted once its authority is given as CAFile.
        ExpectSentEncrypted(Server, SettingsFor(Server.Address(), true, Hotel.PemFile()));
    }
    // A trusted certificate of another server's name is refused all the same.
    TTestCertificate Other("DNS:mail.other.example", Dir.File("other-ca.pem"));
    {
        TSmtpServer Server({.OfferLogin = true, .TlsContext = Other.Context()});
        // Although trusted through CAFile, it is refused because its name does not match the
        // address dialled.
        ExpectCertificateRefused(Server, SettingsFor(Server.Address(), true, Other.PemFile()));
    }
}

TEST(MailTest, WithoutSslStartTlsIsStillUsedWhereverTheServerOffersIt) {
    TTempDir Dir;
    TTestCertificate Hotel("IP:127.0.0.1", Dir.File("hotel-ca.pem"));
    // Offered and verified: the login and the message travel encrypted.
    {
        TSmtpServer Server({.OfferLogin = true, .TlsContext = Hotel.Context()});
        // UseSSL is false, yet STARTTLS is offered, so the sender takes it and verifies against
        // the given authority.
        ExpectSentEncrypted(Server, SettingsFor(Server.Address(), false, Hotel.PemFile()));
    }
    // Offered with a certificate that cannot be verified: nothing goes, in plain text least of
    // all.
    {
        TSmtpServer Server({.OfferLogin = true, .TlsContext = Hotel.Context()});
        // With no CAFile the certificate fails, and the sender does not fall back to plain text.
        ExpectCertificateRefused(Server, SettingsFor(Server.Address(), false));
        EXPECT_EQ(Verbs(Server.Conversation()), (std::vector<std::string>{"EHLO", "STARTTLS"}));
    }
}
#endif
