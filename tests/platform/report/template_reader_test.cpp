// Reading template files: the documented example, and damaged or crafted files that must be
// refused with the file and the line.

#include "platform/report/template_reader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "error_text.h"
#include "report_test_support.h"
#include "temp_dir.h"

namespace {

// The complete example of TEMPLATES.md, as written there.
QString DocumentedExample() {
    // The path climbs from this test folder to the source root, so the markdown is read as
    // shipped; EXPECT_TRUE only records a failed open, and the function goes on with an empty text
    // that fails the checks below.
    QFile File(SourceRoot() + "/platform/report/TEMPLATES.md");
    EXPECT_TRUE(File.open(QIODevice::ReadOnly));
    const QString Text = QString::fromUtf8(File.readAll());
    // The section heading is found first, so an xml block placed earlier in the document is never
    // taken.
    const qsizetype Section = Text.indexOf("## Complete example");
    const qsizetype Begin = Text.indexOf("```xml\n", Section);
    // 7 is the length of the opening fence "```xml\n", so the closing fence is sought only after
    // it.
    const qsizetype End = Text.indexOf("```", Begin + 7);
    EXPECT_TRUE(Section >= 0 && Begin >= 0 && End > Begin);
    // Takes the text between the fences; for Begin 100 and End 500 that is mid(107, 393),
    // characters 107 to 499.
    return Text.mid(Begin + 7, End - Begin - 7);
}

// A template whose body starts on line 4.
std::string Wrapped(const std::string& Body) {
    return "<?xml version=\"1.0\"?>\n<report>\n<page>\n" + Body + "\n</page>\n</report>\n";
}

// Writes Contents into a fresh temporary folder and returns the message of the EReportError that
// reading it throws. The default name is the one the damaged-file test looks for in every message.
std::string LoadError(const std::string& Contents, const std::string& Name = "Damaged.fr3") {
    TTempDir Dir;
    WriteWholeFile(Dir.File(Name), Contents);
    return MessageOf<EReportError>(
        [&] { ReadReportTemplate(QString::fromStdString(Dir.File(Name))); });
}

TEST(TemplateReader, TheDocumentedExampleLoadsWithEveryBandAndObject) {
    TTempDir Dir;
    WriteWholeFile(Dir.File("GuestList.fr3"), DocumentedExample().toStdString());
    const auto Template = ReadReportTemplate(QString::fromStdString(Dir.File("GuestList.fr3")));
    EXPECT_EQ(Template->Title, "Guests by Country");
    ASSERT_EQ(Template->Pages.size(), 1u);
    const TReportPage& Page = *Template->Pages[0];
    EXPECT_EQ(Page.Name(), "Page1");
    EXPECT_NEAR(Page.Width(), 793.70, 0.01);
    EXPECT_NEAR(Page.Height(), 1122.52, 0.01);
    EXPECT_NEAR(Page.LeftMargin, 37.7953, 1e-9);
    ASSERT_TRUE(Page.ReportTitle && Page.PageHeader && Page.Summary && Page.PageFooter);
    EXPECT_FALSE(Page.ColumnHeader);
    EXPECT_EQ(Page.ReportTitle->Height, 64);
    ASSERT_EQ(Page.Masters.size(), 1u);
    const TReportMasterBand& Master = *Page.Masters[0];
    EXPECT_EQ(Master.Name(), "MasterData1");
    EXPECT_EQ(Master.DataSetName, "Guests");
    EXPECT_EQ(Master.FilterText, "not (Guests.Cancelled = 'True')");
    ASSERT_EQ(Master.Groups.size(), 1u);
    EXPECT_EQ(Master.Groups[0].ConditionText, "Guests.Country");
    ASSERT_TRUE(Master.Groups[0].Header && Master.Groups[0].Footer);
    EXPECT_EQ(Master.Groups[0].Footer->Name(), "GroupFooter1");
    EXPECT_EQ(Master.Objects.size(), 3u);

    // The reader keeps both memos and pictures, so each object is cast to the kind the example
    // gives it before its own fields are checked.
    auto* Title = dynamic_cast<TReportMemo*>(Template->FindObject("MEMO2"));
    ASSERT_NE(Title, nullptr);
    EXPECT_EQ(Title->Text(), "Guests by Country");
    EXPECT_TRUE(Title->Font.Bold);
    EXPECT_EQ(Title->Font.Size, 14);
    auto* Logo = dynamic_cast<TReportPicture*>(Template->FindObject("Picture1"));
    ASSERT_NE(Logo, nullptr);
    EXPECT_EQ(Logo->Bounds, QRectF(616, 0, 100, 56));
    auto* Row = dynamic_cast<TReportMemo*>(Template->FindObject("memo5"));
    ASSERT_NE(Row, nullptr);
    // The row memo's text splits into a field, the blank between, and a second field; the title
    // memo does not grow, while this one does.
    EXPECT_EQ(Row->Segments().size(), 3u);  // field, blank, field
    EXPECT_TRUE(Row->Grow);
    EXPECT_FALSE(Title->Grow);
    // A name the template does not use gives a null pointer, not an error.
    EXPECT_EQ(Template->FindObject("memo17"), nullptr);
    // Every band, in print order.
    QStringList Bands;
    // Bands() lists bands in print order: the group header comes before its master band, the group
    // footer after it, and the summary before the page footer.
    for (const TReportBand* Band : Page.Bands()) Bands << Band->Name();
    EXPECT_EQ(Bands, QStringList({"ReportTitle1", "PageHeader1", "GroupHeader1", "MasterData1",
                                  "GroupFooter1", "Summary1", "PageFooter1"}));
}

TEST(TemplateReader, PagesTakeTheirPaperOrientationAndMargins) {
    TTempDir Dir;
    WriteWholeFile(Dir.File("Sheet.fr3"), R"(<report>
  <page name="Page1" paper="Letter" orientation="landscape" left="18.8976" top="18.8976" right="18.8976" bottom="18.8976"/>
  <page width="400" height="300" left="0" top="0" right="0" bottom="0"/>
</report>)");
    const auto Template = ReadReportTemplate(QString::fromStdString(Dir.File("Sheet.fr3")));
    ASSERT_EQ(Template->Pages.size(), 2u);
    const TReportPage& Sheet = *Template->Pages[0];
    EXPECT_EQ(Sheet.Orientation, TReportOrientation::Landscape);
    // Landscape swaps the Letter sides, giving a width of 1056 and a height of 816.
    EXPECT_EQ(Sheet.Width(), 1056);
    EXPECT_EQ(Sheet.Height(), 816);
    // The printable width is 1056 − 2 × 18.8976, about 1018.2048, which is within 1e-3 of the
    // expected value; the height works out the same way from 816.
    EXPECT_NEAR(Sheet.Width() - Sheet.LeftMargin - Sheet.RightMargin, 1018.205382, 1e-3);
    EXPECT_NEAR(Sheet.Height() - Sheet.TopMargin - Sheet.BottomMargin, 778.205227, 1e-3);
    // The second page has no name and gets "Page2" from its place; the title, also not given,
    // comes from the file name "Sheet.fr3".
    EXPECT_EQ(Template->Pages[1]->Name(), "Page2");
    EXPECT_EQ(Template->Pages[1]->Width(), 400);
    EXPECT_EQ(Template->Title, "Sheet");
    // The page lookup ignores letter case: "page1" finds the page named "Page1".
    EXPECT_EQ(Template->FindPage("page1"), &Sheet);
}

TEST(TemplateReader, ADamagedTemplateNamesTheFileTheLineAndTheFault) {
    struct TCase {
        std::string Contents;
        int Line;
        const char* Fault;
    };
    const TCase Cases[] = {
        {Wrapped("<reporttitle height=\"20\">\n<memo>Title</memo>\n</pageheader>"), 6, "mismatch"},
        {Wrapped("<reporttitle height=\"20\">\n<memmo/>\n</reporttitle>"), 5, "not <memmo>"},
        {Wrapped("<reporttitle height=\"20\">\n\n<memo heigth=\"4\">x</memo>\n</reporttitle>"), 6,
         "unknown attribute \"heigth\" of <memo>"},
        {Wrapped("<summary/>"), 4, "<summary> needs the attribute \"height\""},
        {Wrapped("<summary height=\"20\"><memo width=\"abc\"/></summary>"), 4,
         "\"width\" of <memo> must be a number, not \"abc\""},
        {Wrapped("<summary height=\"20\"><line left=\"-5\"/></summary>"), 4,
         "must lie between 0 and 100000"},
        {Wrapped("<summary height=\"1e400\"/>"), 4, "must be a number"},
        {Wrapped("<summary height=\"20\"><memo fill=\"clPink\"/></summary>"), 4,
         "must be a colour, not \"clPink\""},
        {Wrapped("<summary height=\"20\"><memo bold=\"yes\"/></summary>"), 4,
         "must be true or false"},
        {Wrapped("<summary height=\"20\"><memo halign=\"middle\"/></summary>"), 4,
         "must be one of left, center, right"},
        {Wrapped("<summary height=\"20\"><memo frame=\"left,diagonal\"/></summary>"), 4,
         "unknown frame side \"diagonal\""},
        {Wrapped("<summary height=\"20\"><memo grow=\"1\"/></summary>"), 4,
         "\"grow\" of <memo> must be true or false, not \"1\""},
        {Wrapped(
             "<pagefooter height=\"20\">\n<memo grow=\"true\">Page [Page]</memo>\n</pagefooter>"),
         5, "a memo of the page footer cannot grow"},
        {Wrapped(
             "<summary height=\"20\">\n<memo name=\"memo2\"/>\n<memo name=\"Memo2\"/>\n</summary>"),
         6, "the name \"Memo2\" is used twice"},
        {Wrapped("<summary height=\"20\">\n<memo>Total [SUM(Guests.Amount]</memo>\n</summary>"), 5,
         "\")\" expected"},
        {Wrapped("<masterdata dataset=\"Guests\" height=\"20\" filter=\"Guests.X = \"/>"), 4,
         "the filter \"Guests.X = \""},
        {Wrapped("<masterdata height=\"20\"/>"), 4, "needs the attribute \"dataset\""},
        {Wrapped("<masterdata dataset=\"G\" height=\"20\">\n<group/>\n</masterdata>"), 5,
         "<group> needs the attribute \"condition\""},
        {Wrapped(
             "<masterdata dataset=\"G\" height=\"20\">\n<group condition=\"G.A\"><memo/></group>\n"
             "</masterdata>"),
         5, "<group> holds one <header> and one <footer>"},
        {Wrapped("<reporttitle height=\"1\"/>\n<reporttitle height=\"1\"/>"), 5,
         "a page holds one <reporttitle>"},
        {Wrapped("<summary height=\"20\"><memo>a<b/></memo></summary>"), 4,
         "Expected character data"},
        {Wrapped("<summary height=\"20\"><picture><memo/></picture></summary>"), 4,
         "cannot stand inside another object"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE report [<!ENTITY a \"aaaa\">]>\n<report/>", 2,
         "no document type declaration"},
        {"<?xml version=\"1.0\"?>\n<html/>", 2, "must begin with <report>, not <html>"},
        {"<report>\n</report>", 2, "<report> holds no <page>"},
        {"<report version=\"2\">\n<page/></report>", 1, "unknown template version \"2\""},
        {"<report>\n<page paper=\"B5\"/></report>", 2, "unknown paper \"B5\""},
        {"<report>\n<page paper=\"A4\" width=\"10\"/></report>", 2, "a paper or a width"},
        {"<report>\n<page width=\"100\" height=\"100\" left=\"50\" right=\"50\"/></report>", 2,
         "the margins leave no room"},
        {"<report>\n<page width=\"0\" height=\"100\"/></report>", 2, "above 0"},
        {"", 1, "Premature end of document"},
        {"<report><page></page></report><report/>", 1, "Extra content"},
    };
    // Every message must carry the "Report template" prefix, the file name followed by " line N:
    // ", and the fault text; a failure prints the input and the message together.
    for (const TCase& Case : Cases) {
        const std::string Message = LoadError(Case.Contents);
        EXPECT_NE(Message.find("Report template \""), std::string::npos) << Message;
        EXPECT_NE(Message.find("Damaged.fr3\" line " + std::to_string(Case.Line) + ": "),
                  std::string::npos)
            << Case.Contents << "\n gave " << Message;
        EXPECT_NE(Message.find(Case.Fault), std::string::npos)
            << Case.Contents << "\n gave " << Message;
    }
}

TEST(TemplateReader, UnreadableAndOversizedFilesAreRefused) {
    TTempDir Dir;
    const QString Missing = QString::fromStdString(Dir.File("Missing.fr3"));
    // A missing file must throw before any parsing, with a message of its own instead of the
    // file-and-line form.
    try {
        ReadReportTemplate(Missing);
        FAIL() << "no error";
    } catch (const EReportError& E) {
        EXPECT_NE(E.Message().find("Cannot read the report template"), std::string::npos);
    }
    std::string Large = "<report><page><summary height=\"1\"><memo>";
    // Padding with 'x' makes the file exactly one byte over MaxTemplateFileSize. The XML is left
    // unclosed, so getting the size message instead of a parse error shows the size is checked
    // first.
    Large.resize(size_t(MaxTemplateFileSize) + 1, 'x');
    EXPECT_NE(LoadError(Large).find("is too large to be a template"), std::string::npos);
}

TEST(TemplateReader, CraftedTemplatesCannotGrowTheModelBeyondItsBudget) {
    // Many short expressions: more memo text than a template holds.
    std::string Texts = "<report><page><summary height=\"1\">";
    // Twenty memos of 60000 characters each, about 1.2 million characters in all, each with a
    // short expression, must cross the text budget. The expression makes each memo hold more than
    // plain text.
    for (int I = 0; I < 20; ++I) Texts += "<memo>" + std::string(60000, 'x') + "[1]</memo>";
    Texts += "</summary></page></report>";
    EXPECT_NE(LoadError(Texts).find("holds too much text"), std::string::npos);
    // Many tiny objects.
    std::string Objects = "<report><page><summary height=\"1\">";
    // The loop runs from 0 through MaxTemplateElements inclusive, so it writes one <line/> more
    // than the limit, on top of the report, page and summary elements.
    for (int I = 0; I <= MaxTemplateElements; ++I) Objects += "<line/>";
    Objects += "</summary></page></report>";
    EXPECT_NE(LoadError(Objects).find("holds too many elements"), std::string::npos);
}

}  // namespace
