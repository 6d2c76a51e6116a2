// The filled word-processor document on small templates: placeholders of any case and split
// over runs, values that look like markup, the bookmark's content in its three shapes, and
// templates that are no readable document.

#include "app/frontdesk/word_document.h"

#include <gtest/gtest.h>

#include "error_text.h"
#include "invoice_document_test_support.h"
#include "temp_dir.h"

namespace {

// Each test writes its template into a fresh temporary directory and reads the saved result back
// as text, with ¶ marking the end of each paragraph.
class TWordDocumentTest : public ::testing::Test {
protected:
    // Wraps the given body XML into template.docx in the test directory and returns the file's
    // path.
    std::string Template(const std::string& Body) {
        const std::string Name = Dir.File("template.docx");
        WriteTemplate(Name, Body);
        return Name;
    }
    // Saves to Name in the same directory and returns the document's text. If reading it back
    // reports an error, the test fails and prints the saved XML.
    QString Filled(TWordDocument& Document, const char* Name = "out.docx") {
        Document.SaveAs(QString::fromStdString(Dir.File(Name)));
        QString Error;
        const QString Text = DocumentText(Dir.File(Name), QString(), &Error);
        EXPECT_TRUE(Error.isEmpty()) << Error.toStdString() << "\n" << DocumentXml(Dir.File(Name));
        return Text;
    }
    TTempDir Dir;
};

TEST_F(TWordDocumentTest, PlaceholdersOfAnyCaseAndSplitOverRunsAreReplaced) {
    // Editing split "{FirstName}" over two runs of different formatting; the other is typed in
    // lower case; a third stands in a later paragraph.
    TWordDocument Document(QString::fromStdString(
        Template("<w:p><w:r><w:t xml:space=\"preserve\">Dear {First</w:t></w:r>"
                 "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Name} and "
                 "{firstname}!</w:t></w:r></w:p>" +
                 Paragraph("{FIRSTNAME}{LastName}"))));
    // Matching ignores case. There are three matches: one split over a plain and a bold run, one
    // in lower case, and one in upper case in the next paragraph.
    EXPECT_EQ(Document.ReplaceAll("{FirstName}", "John"), 3);
    EXPECT_EQ(Document.ReplaceAll("{LastName}", "Doe"), 1);
    EXPECT_EQ(Document.ReplaceAll("{Missing}", "x"), 0);
    EXPECT_EQ(Filled(Document), QStringLiteral("Dear John and John!¶JohnDoe¶"));
}

TEST_F(TWordDocumentTest, AReplacedValueIsNotSearchedAgain) {
    TWordDocument Document(QString::fromStdString(Template(Paragraph("{Title} {Title}"))));
    // Searching continues after the inserted text, so there are only two matches and the inserted
    // placeholders stay literal.
    EXPECT_EQ(Document.ReplaceAll("{Title}", "{Title}{Title}"), 2);
    EXPECT_EQ(Filled(Document), QStringLiteral("{Title}{Title} {Title}{Title}¶"));
}

TEST_F(TWordDocumentTest, ValuesThatLookLikeMarkupStayText) {
    TWordDocument Document(
        QString::fromStdString(Template(Paragraph("{LastName}") + Paragraph("{Note}"))));
    Document.ReplaceAll("{LastName}", "Smith & <Sons>");
    // Characters XML cannot hold are dropped rather than written.
    Document.ReplaceAll("{Note}", QStringLiteral("</w:t></w:r><w:r><w:t>x]]>\x01\x0b\"'"));
    // \x01 and \x0b are missing from the text, while the quotes, brackets and ]]> come through as
    // typed.
    EXPECT_EQ(Filled(Document), QStringLiteral("Smith & <Sons>¶</w:t></w:r><w:r><w:t>x]]>\"'¶"));
    // In the saved XML, the ampersand and angle brackets are written as entities.
    EXPECT_NE(DocumentXml(Dir.File("out.docx")).find("Smith &amp; &lt;Sons&gt;"),
              std::string::npos);
}

TEST_F(TWordDocumentTest, TheBookmarkTakesTheLinesWithBreaksAndTabs) {
    struct TCase {
        const char* Shape;
        std::string Body;
        QString Whole;
    };
    // The name is matched ignoring case ("invoicetext"). The new text replaces what the bookmark
    // held (the italic "old", or the paragraphs "one" and "two") and leaves text outside it. Each
    // \n appears as a line break and each \t as a tab.
    const std::vector<TCase> Cases = {
        {"inside a paragraph, with old content",
         "<w:p><w:r><w:t>Lines:</w:t></w:r><w:bookmarkStart w:id=\"3\" w:name=\"InvoiceText\"/>"
         "<w:r><w:rPr><w:i/></w:rPr><w:t>old</w:t></w:r><w:bookmarkEnd w:id=\"3\"/>"
         "<w:r><w:t>End</w:t></w:r></w:p>",
         QStringLiteral("Lines:\nA\tB\nC\tDEnd¶")},
        {"empty, a point",
         "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"invoicetext\"/><w:bookmarkEnd w:id=\"0\"/>"
         "</w:p>",
         QStringLiteral("\nA\tB\nC\tD¶")},
        {"around whole paragraphs",
         "<w:bookmarkStart w:id=\"7\" w:name=\"InvoiceText\"/>" + Paragraph("one") +
             Paragraph("two") + "<w:bookmarkEnd w:id=\"7\"/>" + Paragraph("after"),
         QStringLiteral("\nA\tB\nC\tD¶after¶")},
    };
    for (const TCase& Case : Cases) {
        TWordDocument Document(QString::fromStdString(Template(Case.Body)));
        // ASSERT stops at the first shape whose bookmark is not found, since setting its text
        // would mean nothing.
        ASSERT_TRUE(Document.BookmarkExists("InvoiceText")) << Case.Shape;
        EXPECT_FALSE(Document.BookmarkExists("Other")) << Case.Shape;
        Document.SetBookmarkText("InvoiceText", "\nA\tB\nC\tD");
        EXPECT_EQ(Filled(Document), Case.Whole) << Case.Shape;
    }
}

TEST_F(TWordDocumentTest, TemplatesThatAreNoReadableDocumentAreRefusedNamingTheFile) {
    WriteZipEntries(Dir.File("nobody.docx"), {{"word/styles.xml", "<w:styles/>"}});
    WriteZipEntries(Dir.File("broken.docx"),
                    {{"word/document.xml", "<w:document><w:body></w:document>"}});
    // An entity bomb is refused for its declaration, before anything is expanded.
    WriteZipEntries(Dir.File("dtd.docx"),
                    {{"word/document.xml",
                      "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><d>&b;</d>"}});
    // Plain text with no archive around it.
    WriteWholeFile(Dir.File("text.docx"), "Dear {FirstName}");
    // More parts than any document has: refused before one is unpacked.
    std::vector<TZipEntry> Many = {{"word/document.xml", "<w:document/>"}};
    // Together with the document part this makes 4097 entries, one more than the limit of 4096
    // named in the message.
    for (int i = 0; i < 4096; ++i) Many.push_back({"word/media/" + std::to_string(i), ""});
    WriteZipEntries(Dir.File("many.docx"), Many);
    struct TCase {
        const char* Name;
        std::string Reason;
    };
    const std::vector<TCase> Cases = {
        {"missing.docx", "The archive " + Dir.File("missing.docx") + " cannot be read: "},
        {"text.docx", "The archive " + Dir.File("text.docx") + " cannot be read: "},
        {"many.docx", "The archive " + Dir.File("many.docx") +
                          " cannot be read: it holds 4097 entries, more than 4096"},
        {"nobody.docx", "The document " + Dir.File("nobody.docx") +
                            " cannot be read: it has no word/document.xml"},
        {"broken.docx",
         "The document " + Dir.File("broken.docx") + " cannot be read: word/document.xml line 1"},
        {"dtd.docx",
         "The document " + Dir.File("dtd.docx") + " cannot be read: word/document.xml line 1"},
    };
    for (const TCase& Case : Cases) {
        const std::string Message = MessageOf<EWordDocumentError>(
            [&] { TWordDocument Document(QString::fromStdString(Dir.File(Case.Name))); });
        // rfind at position 0 checks that the message starts with the reason; the reader's own
        // detail may follow it.
        EXPECT_EQ(Message.rfind(Case.Reason, 0), 0u) << Case.Name << ": " << Message;
    }
}

TEST_F(TWordDocumentTest, TheOtherPartsAreWrittenBackUnchanged) {
    const std::string Name = Dir.File("template.docx");
    const std::string Picture(2000, '\x89');
    WriteZipEntries(Name, {{"[Content_Types].xml", "<Types/>"},
                           {"word/document.xml",
                            std::string("<w:document xmlns:w=\"") + WordNamespace + "\"><w:body>" +
                                Paragraph("{InvNo}") + "</w:body></w:document>"},
                           {"word/header1.xml", std::string("<w:hdr xmlns:w=\"") + WordNamespace +
                                                    "\">" + Paragraph("No {InvNo}") + "</w:hdr>"},
                           {"word/media/image1.png", Picture}});
    TWordDocument Document(QString::fromStdString(Name));
    // The header part is searched too: one match in the body and one in the header, found despite
    // the lower case.
    EXPECT_EQ(Document.ReplaceAll("{invno}", "0007"), 2);
    Document.SaveAs(QString::fromStdString(Dir.File("out.docx")));
    const std::vector<TZipEntry> Entries = ReadZipEntries(Dir.File("out.docx"));
    // Entry order is kept: content types, document, header, picture. The picture's 2000 bytes come
    // back byte for byte.
    ASSERT_EQ(Entries.size(), 4u);
    EXPECT_EQ(Entries[0].Bytes, "<Types/>");
    EXPECT_NE(Entries[2].Bytes.find(">No 0007<"), std::string::npos) << Entries[2].Bytes;
    EXPECT_EQ(Entries[3].Bytes, Picture);
}

}  // namespace
