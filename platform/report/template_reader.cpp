// Reading report template files.

#include "platform/report/template_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>
#include <cmath>
#include <initializer_list>

#include "platform/report/report_texts.h"

namespace {

// The largest length or position, in units: about 26 metres.
constexpr double MaxLength = 100000;

// Paper names are matched without regard to case in ReadPage.
struct TPaper {
    const char* Name;
    double Width, Height;  // units, portrait
};

const TPaper Papers[] = {
    {"A3", 297 * UnitsPerMillimetre, 420 * UnitsPerMillimetre},
    {"A4", 210 * UnitsPerMillimetre, 297 * UnitsPerMillimetre},
    {"A5", 148 * UnitsPerMillimetre, 210 * UnitsPerMillimetre},
    {"Letter", 8.5 * UnitsPerInch, 11 * UnitsPerInch},
    {"Legal", 8.5 * UnitsPerInch, 14 * UnitsPerInch},
};

// Reads one template from bytes. Each Read method starts with the reader on its element's start
// tag and returns after that element's end tag, through the readNextStartElement loops. The name
// set, counters and budgets last for the whole template, so names and limits span all pages.
class TTemplateReader {
public:
    TTemplateReader(const QByteArray& Bytes, const QString& FileName)
        : FXml(Bytes), FFileName(FileName) {}

    // The template is owned by the returned pointer; FTemplate only lets the Read methods reach
    // it. Any document type declaration fails at once. Errors that stop the loop early are raised
    // by the CheckXml that follows it.
    std::unique_ptr<TReportTemplate> Read() {
        auto Template = std::make_unique<TReportTemplate>();
        Template->FileName = FFileName;
        FTemplate = Template.get();
        while (!FXml.atEnd()) {
            const auto Token = FXml.readNext();
            if (Token == QXmlStreamReader::DTD)
                Fail(QStringLiteral("a template holds no document type declaration"));
            if (Token == QXmlStreamReader::StartElement) {
                if (FXml.name() != QLatin1String("report"))
                    Fail("the template must begin with <report>, not " + Element());
                ReadReport();
            }
        }
        CheckXml();
        if (!FSawReport) Fail(QStringLiteral("the template holds no <report>"));
        return Template;
    }

private:
    // Uses the reader's current line. Because it never returns, callers such as Boolean, Choice
    // and Expression may end without a return statement.
    [[noreturn]] void Fail(const QString& Reason) {
        throw EReportError(S(QStringLiteral("Report template \"%1\" line %2: %3")
                                 .arg(FFileName)
                                 .arg(FXml.lineNumber())
                                 .arg(Reason)));
    }

    // readNextStartElement also returns false on a broken file, so every loop is followed by this
    // check to tell a real end tag from a parse error.
    void CheckXml() {
        if (FXml.hasError()) Fail(FXml.errorString());
    }

    QString Element() const { return '<' + FXml.name().toString() + '>'; }

    // Names are compared case-sensitively. It runs before any value is read, so a misspelled
    // attribute fails instead of quietly taking its default.
    void CheckAttributes(std::initializer_list<const char*> Allowed) {
        for (const QXmlStreamAttribute& Attribute : FXml.attributes()) {
            bool Known = false;
            for (const char* Name : Allowed)
                Known = Known || Attribute.name() == QLatin1String(Name);
            if (!Known)
                Fail("unknown attribute \"" + Attribute.name().toString() + "\" of " + Element());
        }
    }

    bool Has(const char* Name) const { return FXml.attributes().hasAttribute(QLatin1String(Name)); }

    // An attribute that is present but empty gives an empty text, not Default.
    QString Text(const char* Name, const QString& Default = {}) const {
        return Has(Name) ? FXml.attributes().value(QLatin1String(Name)).toString() : Default;
    }

    // Checks only that the attribute is present. An empty value passes, which is why ReadMaster
    // tests the dataset name itself.
    QString Required(const char* Name) {
        if (!Has(Name))
            Fail(QStringLiteral("%1 needs the attribute \"%2\"")
                     .arg(Element(), QLatin1String(Name)));
        return Text(Name);
    }

    // The trimmed text must parse as a finite number within [Min, Max], bounds included. For
    // example, size="0.5" fails against the minimum of 1, and "inf" fails as not finite.
    double Number(const char* Name, double Default, double Min, double Max) {
        if (!Has(Name)) return Default;
        bool Ok = false;
        const QString Value = Text(Name);
        const double Result = Value.trimmed().toDouble(&Ok);
        if (!Ok || !std::isfinite(Result))
            Fail(QStringLiteral("the attribute \"%1\" of %2 must be a number, not \"%3\"")
                     .arg(QLatin1String(Name), Element(), Value));
        if (Result < Min || Result > Max)
            Fail(QStringLiteral("the attribute \"%1\" of %2 must lie between %3 and %4, not %5")
                     .arg(QLatin1String(Name), Element())
                     .arg(Min)
                     .arg(Max)
                     .arg(Value));
        return Result;
    }

    double Length(const char* Name, double Default = 0) {
        return Number(Name, Default, 0, MaxLength);
    }

    // Required raises the "needs the attribute" message. Length then reads the value, so its
    // default of 0 is never used here.
    double RequiredLength(const char* Name) {
        Required(Name);
        return Length(Name);
    }

    // Only "true" or "false" are accepted, in any case. "1" or "yes" fail.
    bool Boolean(const char* Name, bool Default) {
        if (!Has(Name)) return Default;
        const QString Value = Text(Name);
        if (Value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (Value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
        Fail(QStringLiteral("the attribute \"%1\" of %2 must be true or false, not \"%3\"")
                 .arg(QLatin1String(Name), Element(), Value));
    }

    TColor Colour(const char* Name, TColor Default) {
        if (!Has(Name)) return Default;
        TColor Result;
        const QString Value = Text(Name);
        if (!TryStringToColor(S(Value), Result))
            Fail(QStringLiteral("the attribute \"%1\" of %2 must be a colour, not \"%3\"")
                     .arg(QLatin1String(Name), Element(), Value));
        return Result;
    }

    // Compares without regard to case. The words are collected as the loop goes, so a failure
    // lists all of them, e.g. "portrait, landscape".
    template <class TEnum>
    TEnum Choice(const char* Name, TEnum Default,
                 std::initializer_list<std::pair<const char*, TEnum>> Choices) {
        if (!Has(Name)) return Default;
        const QString Value = Text(Name);
        QStringList Names;
        for (const auto& [Word, Result] : Choices) {
            if (Value.compare(QLatin1String(Word), Qt::CaseInsensitive) == 0) return Result;
            Names << QLatin1String(Word);
        }
        Fail(QStringLiteral("the attribute \"%1\" of %2 must be one of %3, not \"%4\"")
                 .arg(QLatin1String(Name), Element(), Names.join(QStringLiteral(", ")), Value));
    }

    // Names of objects and bands share one space, the case of letters aside.
    QString UniqueName(const QString& Name) {
        // Unnamed objects are not recorded, so any number of them can exist. Lower-casing makes
        // "Total" and "total" collide.
        if (Name.isEmpty()) return Name;
        if (FNames.contains(Name.toLower())) Fail("the name \"" + Name + "\" is used twice");
        FNames.insert(Name.toLower());
        return Name;
    }

    // The element's own name, or Default, which only names the element in messages.
    QString NameOr(const QString& Default) {
        // Default is returned without being entered in the name set.
        return Has("name") ? UniqueName(Text("name")) : Default;
    }

    // Texts and objects are counted against the template's budget, so that a crafted file
    // cannot make the model many times larger than itself.
    void SpendText(qsizetype Size) {
        // The count is cumulative over the whole template, not per element.
        FTextSpent += Size;
        if (FTextSpent > MaxTemplateText) Fail(QStringLiteral("the template holds too much text"));
    }

    // Counts each page, band, master, group and object as it is entered.
    void SpendElement() {
        if (++FElementsSpent > MaxTemplateElements)
            Fail(QStringLiteral("the template holds too many elements"));
    }

    // The source is charged to the text budget before parsing. A parse error is raised again with
    // the attribute name, the source and the element's line.
    std::unique_ptr<TReportExprNode> Expression(const char* Name, const QString& Source) {
        SpendText(Source.size());
        try {
            return ParseReportExpression(Source);
        } catch (const EReportError& E) {
            Fail(QStringLiteral("the %1 \"%2\": %3")
                     .arg(QLatin1String(Name), Source, QString::fromStdString(E.Message())));
        }
    }

    // A version must be exactly "1" or absent. The default title is the file's complete base name;
    // for example, "orders.v2.xml" gives "orders.v2".
    void ReadReport() {
        if (FSawReport) Fail(QStringLiteral("a template holds one <report>"));
        FSawReport = true;
        CheckAttributes({"version", "title"});
        if (Has("version") && Text("version") != QLatin1String("1"))
            Fail("unknown template version \"" + Text("version") + '"');
        FTemplate->Title = Text("title", QFileInfo(FFileName).completeBaseName());
        while (FXml.readNextStartElement()) {
            if (FXml.name() != QLatin1String("page"))
                Fail("<report> holds <page> elements, not " + Element());
            ReadPage();
        }
        CheckXml();
        if (FTemplate->Pages.empty()) Fail(QStringLiteral("<report> holds no <page>"));
    }

    // The default name numbers pages from 1, using how many were already read.
    void ReadPage() {
        SpendElement();
        CheckAttributes(
            {"name", "paper", "width", "height", "orientation", "left", "top", "right", "bottom"});
        auto Page = std::make_unique<TReportPage>(
            NameOr(QStringLiteral("Page%1").arg(FTemplate->Pages.size() + 1)));
        Page->Line = static_cast<int>(FXml.lineNumber());
        // Paper names are distinct, so at most one entry matches even though the loop does not
        // stop at a match.
        if (Has("paper")) {
            if (Has("width") || Has("height"))
                Fail(QStringLiteral("<page> takes a paper or a width and height, not both"));
            const QString Paper = Text("paper");
            bool Known = false;
            for (const TPaper& Entry : Papers)
                if (Paper.compare(QLatin1String(Entry.Name), Qt::CaseInsensitive) == 0) {
                    Page->PaperWidth = Entry.Width;
                    Page->PaperHeight = Entry.Height;
                    Known = true;
                }
            if (!Known) Fail("unknown paper \"" + Paper + '"');
        } else if (Has("width") || Has("height")) {
            // Giving either width or height requires both.
            Page->PaperWidth = RequiredLength("width");
            Page->PaperHeight = RequiredLength("height");
            // RequiredLength allows 0, so a zero side is refused here.
            if (Page->PaperWidth <= 0 || Page->PaperHeight <= 0)
                Fail(QStringLiteral("a page needs a width and a height above 0"));
        }
        // Orientation must be read before the margins, because the margin check uses Width() and
        // Height(), which depend on it.
        Page->Orientation = Choice("orientation", TReportOrientation::Portrait,
                                   {{"portrait", TReportOrientation::Portrait},
                                    {"landscape", TReportOrientation::Landscape}});
        Page->LeftMargin = Length("left", Page->LeftMargin);
        Page->TopMargin = Length("top", Page->TopMargin);
        Page->RightMargin = Length("right", Page->RightMargin);
        Page->BottomMargin = Length("bottom", Page->BottomMargin);
        // For example, A4 portrait with 10 mm margins leaves about 793.7 − 75.6 units across.
        // Margins totalling the full width fail.
        if (Page->LeftMargin + Page->RightMargin >= Page->Width() ||
            Page->TopMargin + Page->BottomMargin >= Page->Height())
            Fail(QStringLiteral("the margins leave no room on the page"));
        while (FXml.readNextStartElement()) {
            const auto Name = FXml.name();
            // Element() names the child being read here, e.g. "a page holds one <summary>".
            auto Single = [&](std::unique_ptr<TReportBand>& Band, TReportBandKind Kind,
                              const char* DefaultName) {
                if (Band) Fail("a page holds one " + Element());
                Band = ReadBand(Kind, QLatin1String(DefaultName));
            };
            if (Name == QLatin1String("reporttitle"))
                Single(Page->ReportTitle, TReportBandKind::ReportTitle, "ReportTitle");
            else if (Name == QLatin1String("pageheader"))
                Single(Page->PageHeader, TReportBandKind::PageHeader, "PageHeader");
            else if (Name == QLatin1String("columnheader"))
                Single(Page->ColumnHeader, TReportBandKind::ColumnHeader, "ColumnHeader");
            else if (Name == QLatin1String("summary"))
                Single(Page->Summary, TReportBandKind::Summary, "Summary");
            else if (Name == QLatin1String("pagefooter"))
                Single(Page->PageFooter, TReportBandKind::PageFooter, "PageFooter");
            else if (Name == QLatin1String("masterdata"))
                Page->Masters.push_back(ReadMaster());
            else
                Fail("<page> cannot hold " + Element());
        }
        CheckXml();
        FTemplate->Pages.push_back(std::move(Page));
    }

    // Every child must be an object; ReadObject rejects anything else.
    std::unique_ptr<TReportBand> ReadBand(TReportBandKind Kind, const QString& DefaultName) {
        SpendElement();
        CheckAttributes({"name", "height"});
        auto Band = std::make_unique<TReportBand>(Kind, NameOr(DefaultName));
        Band->Line = static_cast<int>(FXml.lineNumber());
        Band->Height = RequiredLength("height");
        while (FXml.readNextStartElement()) ReadObject(*Band);
        CheckXml();
        return Band;
    }

    // FMasterCount runs across all pages, so the second master of the template is "MasterData2"
    // even on another page. The header and footer names derive from the master's name.
    std::unique_ptr<TReportMasterBand> ReadMaster() {
        SpendElement();
        CheckAttributes({"name", "height", "dataset", "filter", "printifempty"});
        auto Master = std::make_unique<TReportMasterBand>(
            NameOr(QStringLiteral("MasterData%1").arg(++FMasterCount)));
        Master->Line = static_cast<int>(FXml.lineNumber());
        Master->Height = RequiredLength("height");
        Master->DataSetName = Required("dataset");
        if (Master->DataSetName.isEmpty()) Fail(QStringLiteral("<masterdata> names no dataset"));
        // Without a filter, Filter stays null and every record prints.
        if (Has("filter")) {
            Master->FilterText = Text("filter");
            Master->Filter = Expression("filter", Master->FilterText);
        }
        Master->PrintIfEmpty = Boolean("printifempty", false);
        while (FXml.readNextStartElement()) {
            const auto Name = FXml.name();
            if (Name == QLatin1String("header")) {
                if (Master->Header) Fail(QStringLiteral("<masterdata> holds one <header>"));
                Master->Header =
                    ReadBand(TReportBandKind::MasterHeader, Master->Name() + " header");
            } else if (Name == QLatin1String("footer")) {
                if (Master->Footer) Fail(QStringLiteral("<masterdata> holds one <footer>"));
                Master->Footer =
                    ReadBand(TReportBandKind::MasterFooter, Master->Name() + " footer");
            } else if (Name == QLatin1String("group")) {
                Master->Groups.push_back(ReadGroup());
            } else {
                // Any other child is taken as an object of the master band itself; ReadObject
                // fails on elements that are not objects.
                ReadObject(*Master);
            }
        }
        CheckXml();
        return Master;
    }

    // FGroupCount also runs across the whole template. Groups are appended in file order, which is
    // their nesting order, outermost first.
    TReportGroup ReadGroup() {
        SpendElement();
        CheckAttributes({"name", "condition"});
        TReportGroup Group;
        Group.Name = NameOr(QStringLiteral("Group%1").arg(++FGroupCount));
        Group.Line = static_cast<int>(FXml.lineNumber());
        Group.ConditionText = Required("condition");
        Group.Condition = Expression("condition", Group.ConditionText);
        while (FXml.readNextStartElement()) {
            const auto Name = FXml.name();
            // A second header or footer falls through to the failure message.
            if (Name == QLatin1String("header") && !Group.Header)
                Group.Header = ReadBand(TReportBandKind::GroupHeader, Group.Name + " header");
            else if (Name == QLatin1String("footer") && !Group.Footer)
                Group.Footer = ReadBand(TReportBandKind::GroupFooter, Group.Name + " footer");
            else
                Fail("<group> holds one <header> and one <footer>, not " + Element());
        }
        CheckXml();
        return Group;
    }

    // The line is taken at the start tag. Missing bounds read as 0, and Length keeps each one
    // between 0 and MaxLength.
    void ReadBounds(TReportObject& Object) {
        Object.Line = static_cast<int>(FXml.lineNumber());
        Object.Bounds = QRectF(Length("left"), Length("top"), Length("width"), Length("height"));
    }

    // Charged before the kind is known, so even a rejected element counts.
    void ReadObject(TReportBand& Band) {
        SpendElement();
        const auto Name = FXml.name();
        if (Name == QLatin1String("memo")) {
            CheckAttributes({"name",  "left",       "top",        "width",  "height",
                             "font",  "size",       "bold",       "italic", "underline",
                             "color", "fill",       "halign",     "valign", "wordwrap",
                             "frame", "framecolor", "framewidth", "grow",   "skipblanklines"});
            // A memo without a name gets an empty name, which UniqueName never records.
            auto Memo = std::make_unique<TReportMemo>(NameOr({}));
            ReadBounds(*Memo);
            Memo->Font.Name = Text("font", Memo->Font.Name);
            // Font size must lie between 1 and 1000 points.
            Memo->Font.Size = Number("size", Memo->Font.Size, 1, 1000);
            Memo->Font.Bold = Boolean("bold", false);
            Memo->Font.Italic = Boolean("italic", false);
            Memo->Font.Underline = Boolean("underline", false);
            Memo->Font.Color = Colour("color", clBlack);
            Memo->Color = Colour("fill", clNone);
            Memo->HAlign = Choice("halign", TReportHAlign::Left,
                                  {{"left", TReportHAlign::Left},
                                   {"center", TReportHAlign::Center},
                                   {"right", TReportHAlign::Right}});
            Memo->VAlign = Choice("valign", TReportVAlign::Top,
                                  {{"top", TReportVAlign::Top},
                                   {"center", TReportVAlign::Center},
                                   {"bottom", TReportVAlign::Bottom}});
            Memo->WordWrap = Boolean("wordwrap", true);
            Memo->Frame = FrameLines();
            Memo->FrameColor = Colour("framecolor", clBlack);
            Memo->FrameWidth = Number("framewidth", 1, 0, 100);
            Memo->Grow = Boolean("grow", false);
            Memo->SkipBlankLines = Boolean("skipblanklines", false);
            // The page footer has its place at the foot of the sheet, with no room to grow into.
            if (Memo->Grow && Band.Kind() == TReportBandKind::PageFooter)
                Fail(QStringLiteral("a memo of the page footer cannot grow"));
            // Taken before readElementText, which moves the reader to the end tag. This way a
            // parse error points at the memo's start line.
            const int Line = static_cast<int>(FXml.lineNumber());
            // A child element inside a memo sets a reader error, which CheckXml turns into a
            // failure.
            const QString Content =
                FXml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            CheckXml();
            // The text is charged as it stands in the file, before translation.
            SpendText(Content.size());
            try {
                // The translated text is what gets parsed, so bracketed expressions in a
                // translation are checked too. SetTemplateText's error carries no place, so it is
                // raised again with the file and line.
                Memo->SetTemplateText(TranslatedReportText(Content));
            } catch (const EReportError& E) {
                throw EReportError(S(QStringLiteral("Report template \"%1\" line %2: %3")
                                         .arg(FFileName)
                                         .arg(Line)
                                         .arg(QString::fromStdString(E.Message()))));
            }
            Band.Objects.push_back(std::move(Memo));
            // readElementText has already consumed the end tag, so the nested-element check below
            // must not run for memos.
            return;
        }
        if (Name == QLatin1String("picture")) {
            CheckAttributes({"name", "left", "top", "width", "height"});
            auto Picture = std::make_unique<TReportPicture>(NameOr({}));
            ReadBounds(*Picture);
            Band.Objects.push_back(std::move(Picture));
        } else if (Name == QLatin1String("line")) {
            CheckAttributes({"name", "left", "top", "width", "height", "color", "penwidth"});
            auto Line = std::make_unique<TReportLine>(NameOr({}));
            ReadBounds(*Line);
            Line->Color = Colour("color", clBlack);
            Line->PenWidth = Number("penwidth", 1, 0, 100);
            Band.Objects.push_back(std::move(Line));
        } else {
            Fail("a band holds <memo>, <picture> and <line>, not " + Element());
        }
        // A picture or line may hold no child element. A false result here means the reader has
        // consumed the end tag.
        if (FXml.readNextStartElement()) Fail(Element() + " cannot stand inside another object");
        CheckXml();
    }

    // An absent attribute reads as empty and gives no frame. "none" and "all" count only as the
    // whole value. Otherwise it is a comma list, e.g. "left, bottom" gives 1|8 = 9. A trailing
    // comma leaves an empty side, which fails.
    TReportFrameLines FrameLines() {
        const QString Value = Text("frame").trimmed().toLower();
        if (Value.isEmpty() || Value == QLatin1String("none")) return 0;
        if (Value == QLatin1String("all")) return flAll;
        TReportFrameLines Lines = 0;
        for (const QString& Side : Value.split(',')) {
            const QString Word = Side.trimmed();
            if (Word == QLatin1String("left"))
                Lines |= flLeft;
            else if (Word == QLatin1String("top"))
                Lines |= flTop;
            else if (Word == QLatin1String("right"))
                Lines |= flRight;
            else if (Word == QLatin1String("bottom"))
                Lines |= flBottom;
            else
                Fail("unknown frame side \"" + Side.trimmed() + '"');
        }
        return Lines;
    }

    QXmlStreamReader FXml;
    QString FFileName;
    TReportTemplate* FTemplate = nullptr;
    // Names held in lower case, shared by objects, bands, pages and groups.
    QSet<QString> FNames;
    bool FSawReport = false;
    int FMasterCount = 0;
    int FGroupCount = 0;
    qsizetype FTextSpent = 0;
    int FElementsSpent = 0;
};

}  // namespace

// The byte count is not limited here; the text and element budgets still apply.
std::unique_ptr<TReportTemplate> ReadReportTemplate(const QByteArray& Bytes,
                                                    const QString& FileName) {
    return TTemplateReader(Bytes, FileName).Read();
}

// The size check refuses a large file before reading it. Reading at most one byte past the limit
// and checking again catches content longer than the size the file reported, without reading all
// of it.
std::unique_ptr<TReportTemplate> ReadReportTemplate(const QString& FileName) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        throw EReportError(S(QStringLiteral("Cannot read the report template \"%1\": %2")
                                 .arg(FileName, File.errorString())));
    if (File.size() > MaxTemplateFileSize)
        throw EReportError(S(
            QStringLiteral("Report template \"%1\" is too large to be a template").arg(FileName)));
    const QByteArray Bytes = File.read(MaxTemplateFileSize + 1);
    if (Bytes.size() > MaxTemplateFileSize)
        throw EReportError(S(
            QStringLiteral("Report template \"%1\" is too large to be a template").arg(FileName)));
    return ReadReportTemplate(Bytes, FileName);
}
