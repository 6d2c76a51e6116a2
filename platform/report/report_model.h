// The model of a report template: pages with their paper, orientation and margins; bands on each
// page (report title, page header, column header, master data bands with their own header,
// footer and nested groups, summary, page footer); and the objects on the bands (memos,
// pictures, lines). Sizes and positions are in units of 1/96 inch, objects placed relative to
// their band, bands relative to the page's margins. A page's paper is kept in portrait form and
// its orientation turns it. Objects carry the template line they came from, for messages.
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

#include "platform/formats/formats.h"
#include "platform/report/report_expressions.h"

// Paper sizes in units of 1/96 inch, portrait.
inline constexpr double UnitsPerInch = 96.0;
inline constexpr double UnitsPerMillimetre = 96.0 / 25.4;

enum class TReportObjectKind { Memo, Picture, Line };
enum class TReportHAlign { Left, Center, Right };
enum class TReportVAlign { Top, Center, Bottom };
enum class TReportOrientation { Portrait, Landscape };

// The sides of a memo's frame, as a bit set.
enum TReportFrameLine : unsigned { flLeft = 1, flTop = 2, flRight = 4, flBottom = 8 };
using TReportFrameLines = unsigned;
inline constexpr TReportFrameLines flAll = flLeft | flTop | flRight | flBottom;

struct TReportFont {
    QString Name = QStringLiteral("Arial");
    double Size = 10;  // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    TColor Color = clBlack;
};

// How a memo looks: what the program may change on a memo besides its text.
struct TReportMemoStyle {
    TReportFont Font;
    TColor Color = clNone;  // the background; clNone leaves it clear
    TReportHAlign HAlign = TReportHAlign::Left;
    TReportVAlign VAlign = TReportVAlign::Top;
    bool WordWrap = true;
    TReportFrameLines Frame = 0;
    TColor FrameColor = clBlack;
    double FrameWidth = 1;
};

class TReportObject {
public:
    TReportObject(TReportObjectKind Kind, QString Name) : FKind(Kind), FName(std::move(Name)) {}
    virtual ~TReportObject() = default;
    TReportObject(const TReportObject&) = delete;
    TReportObject& operator=(const TReportObject&) = delete;

    TReportObjectKind Kind() const { return FKind; }
    const QString& Name() const { return FName; }
    // Left, top, width and height within the band.
    QRectF Bounds;
    int Line = 0;  // the template line

private:
    TReportObjectKind FKind;
    QString FName;
};

// A text box. Its text comes from the template, where bracketed expressions are computed for
// every print, or from the program (SetText), which is shown as it stands.
class TReportMemo : public TReportObject, public TReportMemoStyle {
public:
    explicit TReportMemo(QString Name) : TReportObject(TReportObjectKind::Memo, std::move(Name)) {}

    const QString& Text() const { return FText; }
    void SetText(const QString& Text);
    // The template's text with its expressions. Raises EReportError for a bad expression.
    void SetTemplateText(const QString& Text);
    // The pieces the engine prints: expressions for a template text, one literal otherwise.
    const std::vector<TMemoSegment>& Segments() const { return FSegments; }

    // A growing memo is as tall as its text needs, never shorter than Bounds; its band grows
    // with it and what lies below it in the band moves down. A page footer's memos never grow.
    bool Grow = false;
    // An address put together from fields prints without the gaps of the empty ones: every line
    // of the computed text trimmed, and the lines left empty dropped.
    bool SkipBlankLines = false;

private:
    QString FText;
    std::vector<TMemoSegment> FSegments;
};

// A picture drawn whole inside its bounds, its aspect kept, centred.
class TReportPicture : public TReportObject {
public:
    explicit TReportPicture(QString Name)
        : TReportObject(TReportObjectKind::Picture, std::move(Name)) {}
    const QImage& Image() const { return FImage; }
    void SetImage(const QImage& Image) { FImage = Image; }
    // Reads a picture file (PNG, JPEG, BMP...); false, keeping the picture, when it cannot.
    bool LoadFromFile(const QString& FileName);

private:
    QImage FImage;
};

// A line from the top-left corner of its bounds to the bottom-right one.
class TReportLine : public TReportObject {
public:
    explicit TReportLine(QString Name) : TReportObject(TReportObjectKind::Line, std::move(Name)) {}
    TColor Color = clBlack;
    double PenWidth = 1;
};

enum class TReportBandKind {
    ReportTitle,
    PageHeader,
    ColumnHeader,
    MasterHeader,
    MasterData,
    MasterFooter,
    GroupHeader,
    GroupFooter,
    Summary,
    PageFooter
};

class TReportBand {
public:
    TReportBand(TReportBandKind Kind, QString Name) : FKind(Kind), FName(std::move(Name)) {}
    virtual ~TReportBand() = default;
    TReportBand(const TReportBand&) = delete;
    TReportBand& operator=(const TReportBand&) = delete;

    TReportBandKind Kind() const { return FKind; }
    const QString& Name() const { return FName; }
    double Height = 0;
    int Line = 0;
    std::vector<std::unique_ptr<TReportObject>> Objects;

private:
    TReportBandKind FKind;
    QString FName;
};

// A group of a master band: a header when the condition's value changes, a footer when its
// rows end. Groups of one master are nested in the order they are listed, the first outermost.
struct TReportGroup {
    QString Name;
    QString ConditionText;
    std::unique_ptr<TReportExprNode> Condition;
    std::unique_ptr<TReportBand> Header, Footer;
    int Line = 0;
};

// One row band per record of a report dataset; a row condition leaves records out.
class TReportMasterBand : public TReportBand {
public:
    explicit TReportMasterBand(QString Name)
        : TReportBand(TReportBandKind::MasterData, std::move(Name)) {}
    QString DataSetName;
    QString FilterText;
    std::unique_ptr<TReportExprNode> Filter;  // none: every record
    std::unique_ptr<TReportBand> Header, Footer;
    // Whether the header and footer print when no row does (the template's "printifempty").
    bool PrintIfEmpty = false;
    std::vector<TReportGroup> Groups;
};

class TReportPage {
public:
    explicit TReportPage(QString Name) : FName(std::move(Name)) {}
    TReportPage(const TReportPage&) = delete;
    TReportPage& operator=(const TReportPage&) = delete;

    const QString& Name() const { return FName; }
    // The paper in portrait form.
    double PaperWidth = 210 * UnitsPerMillimetre;
    double PaperHeight = 297 * UnitsPerMillimetre;
    TReportOrientation Orientation = TReportOrientation::Portrait;
    // The page as it is printed: the paper turned by the orientation.
    double Width() const;
    double Height() const;
    double LeftMargin = 10 * UnitsPerMillimetre;
    double TopMargin = 10 * UnitsPerMillimetre;
    double RightMargin = 10 * UnitsPerMillimetre;
    double BottomMargin = 10 * UnitsPerMillimetre;
    int Line = 0;

    std::unique_ptr<TReportBand> ReportTitle, PageHeader, ColumnHeader, Summary, PageFooter;
    std::vector<std::unique_ptr<TReportMasterBand>> Masters;

    // Every band of the page, masters with their headers, footers and groups.
    std::vector<const TReportBand*> Bands() const;

private:
    QString FName;
};

class TReportTemplate {
public:
    QString FileName;
    QString Title;  // the report's name unless the program gives another
    std::vector<std::unique_ptr<TReportPage>> Pages;

    // The object of that name on any band of any page, the case of letters aside; none when
    // there is no such object.
    TReportObject* FindObject(const QString& Name) const;
    TReportPage* FindPage(const QString& Name) const;
};
