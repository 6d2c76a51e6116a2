// Painting prepared pages on every device and writing them as PDF.

#include "platform/report/prepared_report.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <QTextLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

// The space between a memo's edge and its text, in units.
constexpr double TextPaddingX = 2;
constexpr double TextPaddingY = 1;

bool Paints(TColor Color) { return ToQColor(Color).isValid(); }

// The characters a layout is first given from one paragraph; it takes more only when the
// memo has room for more, so that a huge text costs what its box shows.
constexpr qsizetype FirstLayoutPiece = 4096;
// A line fits when it overhangs the memo's text area by no more than this (rounding).
constexpr double FitTolerance = 0.01;

std::atomic<long long> LayoutCount{0};

// Text is laid out for a 96-dpi device, where a unit is a pixel, in unhinted widths, so that
// the lines fit the same way on the screen, on a printer and in a PDF.
const QPaintDevice* LayoutDevice() {
    // A 1×1 image built once (the static's initialisation is thread-safe). Its dots per metre make
    // its logical resolution UnitsPerInch. For example, at 96 units per inch, 96 / 0.0254 =
    // 3779.5…, which rounds to 3780 dots per metre.
    static const QImage Device = [] {
        QImage Image(1, 1, QImage::Format_RGB32);
        const int DotsPerMetre = int(std::lround(UnitsPerInch / 0.0254));
        Image.setDotsPerMeterX(DotsPerMetre);
        Image.setDotsPerMeterY(DotsPerMetre);
        return Image;
    }();
    return &Device;
}

// The point size is passed apart from the style. Layout uses the template size and painting uses
// it times FontScale. Hinting is off so that glyph widths do not snap to the device's pixels.
QFont MemoFont(const TReportFont& Style, double PointSize) {
    QFont Font(Style.Name);
    Font.setPointSizeF(PointSize);
    Font.setBold(Style.Bold);
    Font.setItalic(Style.Italic);
    Font.setUnderline(Style.Underline);
    Font.setHintingPreference(QFont::PreferNoHinting);
    return Font;
}

// A line placed within the memo's text area, before the vertical alignment moves it.
struct TPlacedLine {
    QString Text;
    double X = 0;
    double Baseline = 0;  // from the top of the text area
    bool Cut = false;     // the line was wider than the area
};

// Lays a memo's paragraphs out line by line while lines fit whole into its text area.
class TMemoLayouter {
public:
    // The font is bound to LayoutDevice, so every metric below comes from the layout device and
    // never from the painter's device.
    TMemoLayouter(const TPreparedObject& Memo, const QRectF& Area)
        : FMemo(Memo),
          FArea(Area),
          FFont(MemoFont(Memo.Look().Font, Memo.Look().Font.Size), LayoutDevice()) {}

    // Splits the text at '\n' and drops a '\r' just before it, so CRLF is one break. Because From
    // may equal the size, a text ending in '\n' ends with an empty paragraph that takes one blank
    // line. For example, "ab\n" gives "ab" and then "". FRest starts at the full size and stays
    // there when every paragraph fits.
    std::vector<TPlacedLine> Lay() {
        const QString& Text = FMemo.Text;
        FRest = Text.size();
        for (qsizetype From = 0; From <= Text.size();) {
            qsizetype End = Text.indexOf('\n', From);
            if (End < 0) End = Text.size();
            qsizetype Length = End - From;
            if (Length > 0 && Text[From + Length - 1] == '\r') --Length;
            if (!LayParagraph(QStringView(Text).mid(From, Length), From)) break;
            From = End + 1;
        }
        // FLines is moved out, so the lines are handed over once; Used and Rest stay readable
        // afterwards.
        return std::move(FLines);
    }
    // The height the lines take.
    double Used() const { return FUsed; }
    // Where the first line left out begins in the text; the text's size when every line fits.
    qsizetype Rest() const { return FRest; }

private:
    // False once the area is full. From is where the paragraph begins in the text.
    bool LayParagraph(QStringView Paragraph, qsizetype From) {
        // An empty paragraph still takes one line of the font's height. When even that does not
        // fit, the text left out starts at this paragraph.
        if (Paragraph.isEmpty()) {
            const double Height = QFontMetricsF(FFont, LayoutDevice()).height();
            if (FUsed + Height > FArea.height() + FitTolerance) {
                FRest = From;
                return false;
            }
            FUsed += Height;
            return true;
        }
        // A right-aligned line without wrap shows its end, so its pieces are taken from the
        // paragraph's end.
        const bool FromEnd = !FMemo.Look().WordWrap && FMemo.Look().HAlign == TReportHAlign::Right;
        // Piece grows 4096, 16384, 65536 and so on until it covers the paragraph. Each try lays
        // out into local state, and only a settled try is committed to FLines, FUsed and FRest.
        for (qsizetype Piece = FirstLayoutPiece;; Piece *= 4) {
            const bool Whole = Piece >= Paragraph.size();
            const QStringView Part = Whole     ? Paragraph
                                     : FromEnd ? Paragraph.right(Piece)
                                               : Paragraph.left(Piece);
            std::vector<TPlacedLine> Lines;
            double Used = FUsed;
            bool Full = false;
            qsizetype Rest = Part.size();  // where the first line left out starts
            QTextLayout Layout(Part.toString(), FFont, LayoutDevice());
            QTextOption Option;
            Option.setWrapMode(FMemo.Look().WordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                     : QTextOption::NoWrap);
            Option.setUseDesignMetrics(true);
            Layout.setTextOption(Option);
            Layout.beginLayout();
            // Each line gets the area's width. Without wrap, the one line holds the whole part
            // whatever its width.
            for (QTextLine Line = Layout.createLine(); Line.isValid(); Line = Layout.createLine()) {
                Line.setLineWidth(FArea.width());
                // The first line whose height would overflow the area ends the layout. Its start,
                // an offset within Part, is where the text left out begins.
                if (Used + Line.height() > FArea.height() + FitTolerance) {
                    Full = true;
                    Rest = Line.textStart();
                    break;
                }
                Lines.push_back(Place(Layout, Line, Used));
                Used += Line.height();
            }
            Layout.endLayout();
            // A piece settles its lines when they end well before the piece does or, without
            // word wrap, when its one line is already wider than the memo.
            const bool Settled =
                Whole || (FMemo.Look().WordWrap ? Full && Rest + 16 < Part.size()
                                                : Lines.empty() || Lines.back().Cut);
            if (Settled) {
                FLines.insert(FLines.end(), Lines.begin(), Lines.end());
                FUsed = Used;
                // Without word wrap a paragraph is one line, left out whole.
                if (Full) FRest = FMemo.Look().WordWrap ? From + Rest : From;
                // False tells Lay to stop: no later paragraph is laid once one overflows.
                return !Full;
            }
        }
    }

    // The part of a line that lies whole within the area's width: the whole line when it
    // fits, otherwise the characters from its start (from its end when it is aligned right).
    TPlacedLine Place(const QTextLayout& Layout, const QTextLine& Line, double Top) const {
        const QString& Text = Layout.text();
        const int Start = Line.textStart();
        int End = Start + Line.textLength();
        while (End > Start && Text[End - 1].isSpace()) --End;
        const double Width = FArea.width();
        auto X = [&](int Position) { return Line.cursorToX(Position); };
        TPlacedLine Placed;
        Placed.Baseline = Top + Line.ascent();
        // The width is measured from cursor positions, relative to the line's start.
        const double Natural = X(End) - X(Start);
        if (Natural <= Width + FitTolerance) {
            Placed.Text = Text.mid(Start, End - Start);
            // Example: width 100 and natural width 60 give X = 20 when centred and 40 when aligned
            // right.
            const double Spare = Width - Natural;
            Placed.X = FMemo.Look().HAlign == TReportHAlign::Left     ? 0
                       : FMemo.Look().HAlign == TReportHAlign::Center ? Spare / 2
                                                                      : Spare;
            return Placed;
        }
        Placed.Cut = true;
        if (FMemo.Look().HAlign == TReportHAlign::Right) {
            // The first character boundary from which the rest fits.
            int Low = Start, High = End;
            // High always marks a tail that fits, and End fits trivially (zero width). So the
            // search ends with Low equal to High, somewhere in [Start, End].
            while (Low < High) {
                const int Middle = Low + (High - Low) / 2;
                if (X(End) - X(Middle) <= Width + FitTolerance)
                    High = Middle;
                else
                    Low = Middle + 1;
            }
            // Snaps to a character boundary so that no cluster is split. Moving forward only
            // shortens the tail, so it still fits; min keeps it at or before End.
            if (!Layout.isValidCursorPosition(Low)) Low = Layout.nextCursorPosition(Low);
            Low = std::min(Low, End);
            Placed.Text = Text.mid(Low, End - Low);
            // Places the tail so that its end meets the area's right edge.
            Placed.X = Width - (X(End) - X(Low));
            return Placed;
        }
        // The last character boundary up to which the line fits.
        int Low = Start, High = End;
        while (Low < High) {
            // Rounding up makes Middle exceed Low, so setting Low = Middle always progresses. For
            // example, Low 3 and High 4 try 4 and do not loop on 3.
            const int Middle = Low + (High - Low + 1) / 2;
            if (X(Middle) - X(Start) <= Width + FitTolerance)
                Low = Middle;
            else
                High = Middle - 1;
        }
        // Moving back to a boundary only shortens the head, so it still fits. A left-cut line
        // keeps X at 0.
        if (!Layout.isValidCursorPosition(Low)) Low = Layout.previousCursorPosition(Low);
        Low = std::max(Low, Start);
        Placed.Text = Text.mid(Start, Low - Start);
        return Placed;
    }

    // A reference: the memo must outlive the layouter.
    const TPreparedObject& FMemo;
    QRectF FArea;
    QFont FFont;
    std::vector<TPlacedLine> FLines;
    double FUsed = 0;
    qsizetype FRest = 0;
};

// The lines of one memo on the page.
std::vector<TMemoTextLine> LayMemoText(const TPreparedObject& Memo) {
    std::vector<TMemoTextLine> Result;
    // The text area is the bounds inset by the padding on each side. For example, 100×20 bounds at
    // (0,0) give a 96×18 area at (2,1).
    const QRectF Area =
        Memo.Bounds.adjusted(TextPaddingX, TextPaddingY, -TextPaddingX, -TextPaddingY);
    if (Memo.Text.isEmpty() || Memo.Look().Font.Size <= 0 || Area.width() <= 0 ||
        Area.height() <= 0)
        return Result;
    TMemoLayouter Layouter(Memo, Area);
    const std::vector<TPlacedLine> Lines = Layouter.Lay();
    // The vertical alignment shifts every line by the height left over. With an area 18 high and
    // 12 used, centred moves them down 3 and bottom moves them down 6.
    const double Spare = Area.height() - Layouter.Used();
    const double Down = Memo.Look().VAlign == TReportVAlign::Top      ? 0
                        : Memo.Look().VAlign == TReportVAlign::Center ? Spare / 2
                                                                      : Spare;
    // Empty lines (blank paragraphs, or cut lines where no character fits) are not drawn, but
    // their height was already counted. Each origin is the line's baseline point.
    for (const TPlacedLine& Line : Lines)
        if (!Line.Text.isEmpty())
            Result.push_back(
                {Line.Text, QPointF(Area.left() + Line.X, Area.top() + Down + Line.Baseline)});
    return Result;
}

}  // namespace

// Measures the text against the memo's width and a height of up to MaxHeight, in an area placed at
// the origin. Rest starts at the text's size, which it keeps on the early return.
TMemoTextFit FitMemoText(const TPreparedObject& Memo, double MaxHeight) {
    TMemoTextFit Fit;
    Fit.Rest = Memo.Text.size();
    // A memo too narrow for any text shows none, however tall it grows.
    if (Memo.Text.isEmpty() || Memo.Look().Font.Size <= 0 ||
        Memo.Bounds.width() <= 2 * TextPaddingX)
        return Fit;
    const QRectF Area(TextPaddingX, TextPaddingY, Memo.Bounds.width() - 2 * TextPaddingX,
                      std::max(0.0, MaxHeight - 2 * TextPaddingY));
    TMemoLayouter Layouter(Memo, Area);
    Layouter.Lay();
    Fit.Rest = Layouter.Rest();
    // Height is set only when lines took room, and then it includes both paddings. For example, 36
    // used gives 38.
    if (Layouter.Used() > 0) Fit.Height = Layouter.Used() + 2 * TextPaddingY;
    return Fit;
}

namespace {

// FontScale turns the template's points into the device's, so that a font is as large on
// the page whatever the device's resolution.
void PaintMemo(QPainter& Painter, const TPreparedObject& Memo,
               const std::vector<TMemoTextLine>& Lines, double FontScale) {
    const TPreparedLook& Look = Memo.Look();
    // Painting order is background, then text, then frame, so the frame lies over any text that
    // reaches the edge.
    if (Paints(Look.Color)) Painter.fillRect(Memo.Bounds, ToQColor(Look.Color));
    if (!Lines.empty()) {
        // save/restore keeps the clip, font and pen of this memo from reaching later objects.
        Painter.save();
        Painter.setClipRect(Memo.Bounds, Qt::IntersectClip);
        Painter.setFont(MemoFont(Look.Font, Look.Font.Size * FontScale));
        // A font colour that does not paint falls back to black text.
        Painter.setPen(Paints(Look.Font.Color) ? ToQColor(Look.Font.Color) : QColor(Qt::black));
        for (const TMemoTextLine& Line : Lines) Painter.drawText(Line.Origin, Line.Text);
        Painter.restore();
    }
    // Each frame bit draws one edge; a frame of 0, or a colour that does not paint, draws none.
    if (Look.Frame != 0 && Paints(Look.FrameColor)) {
        Painter.setPen(QPen(ToQColor(Look.FrameColor), Look.FrameWidth));
        const QRectF& B = Memo.Bounds;
        if (Look.Frame & flLeft) Painter.drawLine(B.topLeft(), B.bottomLeft());
        if (Look.Frame & flTop) Painter.drawLine(B.topLeft(), B.topRight());
        if (Look.Frame & flRight) Painter.drawLine(B.topRight(), B.bottomRight());
        if (Look.Frame & flBottom) Painter.drawLine(B.bottomLeft(), B.bottomRight());
    }
}

void PaintObject(QPainter& Painter, const TPreparedObject& Object,
                 const std::vector<TMemoTextLine>& Lines, double FontScale) {
    const TPreparedLook& Look = Object.Look();
    // Lines is used only for memos, and PaintPreparedPage passes an empty list for other kinds.
    switch (Look.Kind) {
        case TReportObjectKind::Memo:
            PaintMemo(Painter, Object, Lines, FontScale);
            break;
        case TReportObjectKind::Picture:
            if (!Look.Image.isNull() && !Object.Bounds.isEmpty())
                Painter.drawImage(FitPage(QSizeF(Look.Image.size()), Object.Bounds), Look.Image);
            break;
        case TReportObjectKind::Line:
            if (Paints(Look.LineColor)) {
                Painter.setPen(QPen(ToQColor(Look.LineColor), Look.PenWidth));
                // A line object is drawn as the diagonal of its bounds, from top-left to
                // bottom-right.
                Painter.drawLine(Object.Bounds.topLeft(), Object.Bounds.bottomRight());
            }
            break;
    }
}

// Raises EReportError with the message; it never returns.
[[noreturn]] void Fail(const QString& Message) { throw EReportError(S(Message)); }

// Sets the PDF's title and a fixed creator name in its document information.
void SetUpPdf(QPdfWriter& Writer, const QString& Title) {
    Writer.setTitle(Title);
    Writer.setCreator(QStringLiteral("Quorvane"));
}

}  // namespace

// One default look, built once and shared; the reference stays valid for the life of the process.
const TPreparedLook& TPreparedObject::NoLook() {
    static const TPreparedLook Look;
    return Look;
}

namespace {

std::atomic<long long> PagesMadeOnDemand{0};

}  // namespace

// Both constructors go through the assignments, so the locking lives in one place.
TPreparedObjects::TPreparedObjects(const TPreparedObjects& Other) { *this = Other; }

TPreparedObjects::TPreparedObjects(TPreparedObjects&& Other) noexcept { *this = std::move(Other); }

// Reads Other under its lock alone, then writes this object under its own lock alone, so this path
// never holds the two mutexes together. A pending maker is shared and not run, so each copy builds
// its objects on its own first Made.
TPreparedObjects& TPreparedObjects::operator=(const TPreparedObjects& Other) {
    if (this == &Other) return *this;
    std::vector<TPreparedObject> Objects;
    std::shared_ptr<const TPreparedObjectMaker> Maker;
    {
        const std::lock_guard<std::mutex> Guard(Other.FMutex);
        Objects = Other.FObjects;
        Maker = Other.FMaker;
    }
    const std::lock_guard<std::mutex> Guard(FMutex);
    FObjects = std::move(Objects);
    FMaker = std::move(Maker);
    // The release store pairs with the acquire in Made and Waiting. A thread that sees false also
    // sees the finished FObjects.
    FWaiting.store(FMaker != nullptr, std::memory_order_release);
    return *this;
}

TPreparedObjects& TPreparedObjects::operator=(TPreparedObjects&& Other) noexcept {
    if (this == &Other) return *this;
    // scoped_lock takes both mutexes while avoiding deadlock, so two objects moved into each other
    // at once do not lock up.
    const std::scoped_lock Guard(FMutex, Other.FMutex);
    FObjects = std::move(Other.FObjects);
    FMaker = std::move(Other.FMaker);
    FWaiting.store(FMaker != nullptr, std::memory_order_release);
    Other.FObjects.clear();
    Other.FWaiting.store(false, std::memory_order_release);
    return *this;
}

// Fast path: once FWaiting reads false, Made no longer writes FObjects, so no lock is needed.
// Under the lock, only the first waiting caller runs the maker; later ones find it reset. Make
// fills a local vector, so if it throws, FObjects and the maker stay as they were and FWaiting
// stays true.
const std::vector<TPreparedObject>& TPreparedObjects::Made() const {
    if (!FWaiting.load(std::memory_order_acquire)) return FObjects;
    const std::lock_guard<std::mutex> Guard(FMutex);
    if (FMaker) {
        std::vector<TPreparedObject> Objects;
        FMaker->Make(Objects);
        FObjects = std::move(Objects);
        FMaker.reset();
        ++PagesMadeOnDemand;
    }
    FWaiting.store(false, std::memory_order_release);
    return FObjects;
}

std::vector<TPreparedObject>& TPreparedObjects::Edit() {
    // Builds any pending objects first, so the edits land on the made objects and a maker does not
    // overwrite them later.
    Made();
    return FObjects;
}

// Drops the current objects. A null maker leaves the list empty and not waiting.
void TPreparedObjects::MakeLater(std::shared_ptr<const TPreparedObjectMaker> Maker) {
    const std::lock_guard<std::mutex> Guard(FMutex);
    FObjects.clear();
    FMaker = std::move(Maker);
    FWaiting.store(FMaker != nullptr, std::memory_order_release);
}

bool TPreparedObjects::Waiting() const { return FWaiting.load(std::memory_order_acquire); }

long long PreparedPagesMadeOnDemand() { return PagesMadeOnDemand.load(); }

QSizeF TPreparedPage::Size() const {
    // Landscape swaps the paper's sides; for example, 210×297 becomes 297×210.
    return Orientation == TReportOrientation::Portrait ? PaperSize : PaperSize.transposed();
}

QStringList TPreparedPage::Texts() const {
    std::vector<const TPreparedObject*> Memos;
    for (const TPreparedObject& Object : Objects)
        if (Object.Kind() == TReportObjectKind::Memo) Memos.push_back(&Object);
    // Reading order: tops within 0.01 count as one row, ordered left to right. The stable sort
    // keeps the object order for equal positions.
    std::stable_sort(Memos.begin(), Memos.end(), [](const auto* A, const auto* B) {
        if (std::abs(A->Bounds.top() - B->Bounds.top()) > 0.01)
            return A->Bounds.top() < B->Bounds.top();
        return A->Bounds.left() < B->Bounds.left();
    });
    QStringList Texts;
    for (const TPreparedObject* Memo : Memos) Texts << Memo->Text;
    return Texts;
}

// Assigning a cache copies nothing and empties it, so the assigned page lays its text out again
// from its own objects.
TPageLayoutCache& TPageLayoutCache::operator=(const TPageLayoutCache&) {
    const std::lock_guard<std::mutex> Guard(FMutex);
    FLayout.reset();
    return *this;
}

// Built once per page under the cache's mutex, with one entry per object in order, so Lines[Index]
// belongs to Objects[Index]. The returned reference lives until the cache is next assigned.
const TPageTextLayout& TPreparedPage::TextLayout() const {
    const std::lock_guard<std::mutex> Guard(FLayoutCache.FMutex);
    if (!FLayoutCache.FLayout) {
        auto Layout = std::make_unique<TPageTextLayout>();
        Layout->Lines.reserve(Objects.size());
        for (const TPreparedObject& Object : Objects)
            Layout->Lines.push_back(Object.Kind() == TReportObjectKind::Memo
                                        ? LayMemoText(Object)
                                        : std::vector<TMemoTextLine>());
        FLayoutCache.FLayout = std::move(Layout);
        ++LayoutCount;
    }
    return *FLayoutCache.FLayout;
}

long long PreparedPageLayoutCount() { return LayoutCount.load(); }

QRectF FitPage(const QSizeF& PageSize, const QRectF& Area) {
    // An empty page or area gives a zero-size rectangle at the area's corner, which paints
    // nothing.
    if (PageSize.isEmpty() || Area.isEmpty()) return QRectF(Area.topLeft(), QSizeF(0, 0));
    // Example: a 200×100 page in a 100×100 area gives scale min(0.5, 1) = 0.5, so it is 100×50,
    // moved down 25.
    const double Scale =
        std::min(Area.width() / PageSize.width(), Area.height() / PageSize.height());
    const QSizeF Size = PageSize * Scale;
    return QRectF(Area.left() + (Area.width() - Size.width()) / 2,
                  Area.top() + (Area.height() - Size.height()) / 2, Size.width(), Size.height());
}

void PaintPreparedPage(QPainter& Painter, const TPreparedPage& Page, const QRectF& Target) {
    const QSizeF Size = Page.Size();
    if (Size.isEmpty() || Target.isEmpty()) return;
    Painter.save();
    Painter.setRenderHint(QPainter::TextAntialiasing);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Painter.fillRect(Target, Qt::white);
    Painter.translate(Target.topLeft());
    // The x and y scales are set apart, so the page fills Target exactly. Callers pass FitPage's
    // rectangle to keep the page's proportions.
    Painter.scale(Target.width() / Size.width(), Target.height() / Size.height());
    Painter.setClipRect(QRectF(QPointF(0, 0), Size), Qt::IntersectClip);
    const int Dpi = Painter.device() != nullptr ? Painter.device()->logicalDpiY() : 96;
    // A font's pixel size follows the device's resolution while the painter already scales units,
    // so the point size is divided back. For example, 12 pt at 96 units per inch on a 300-dpi
    // device is set as 3.84 pt, which is 16 device pixels: 16 units, as in layout. max guards
    // against a resolution of 0.
    const double FontScale = UnitsPerInch / std::max(1, Dpi);
    const TPageTextLayout& Layout = Page.TextLayout();
    for (size_t Index = 0; Index < Page.Objects.size(); ++Index)
        PaintObject(Painter, Page.Objects[Index], Layout.Lines[Index], FontScale);
    Painter.restore();
}

QImage RenderPreparedPage(const TPreparedPage& Page, double Zoom) {
    const QSizeF Size = Page.Size() * Zoom;
    // Sizes round up and are at least 1×1. For example, 595.3×841.9 gives 596×842; the page is
    // painted at its exact size, so the fraction left over stays white.
    QImage Image(std::max(1, int(std::ceil(Size.width()))),
                 std::max(1, int(std::ceil(Size.height()))), QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    PaintPreparedPage(Painter, Page, QRectF(QPointF(0, 0), Size));
    return Image;
}

QPageLayout PreparedPageLayout(const TPreparedPage& Page, const std::optional<QPageSize>& Paper) {
    const double PointsPerUnit = 72.0 / UnitsPerInch;
    // A given paper wins. Otherwise the page's size, in points at 72 per inch, is matched loosely
    // to a standard size. Zero margins make the paint rectangle the whole sheet.
    const QPageSize Size = Paper ? *Paper
                                 : QPageSize(Page.PaperSize * PointsPerUnit, QPageSize::Point,
                                             QString(), QPageSize::FuzzyMatch);
    return QPageLayout(Size,
                       Page.Orientation == TReportOrientation::Portrait ? QPageLayout::Portrait
                                                                        : QPageLayout::Landscape,
                       QMarginsF(0, 0, 0, 0));
}

QRectF PageArea(const QPagedPaintDevice& Device, int Resolution) {
    // The paint rectangle in device pixels at Resolution, placed at the origin where the painter
    // starts.
    const QRect Paint = Device.pageLayout().paintRectPixels(Resolution);
    return QRectF(QPointF(0, 0), QSizeF(Paint.size()));
}

// Start fires on construction and Stop on destruction, so Stop runs on every exit, exceptions
// included.
TReportOutputRun::TReportOutputRun(const TReportOutputEvents& Events, int Pages)
    : FEvents(Events), FPages(Pages) {
    if (FEvents.Start) FEvents.Start();
}

TReportOutputRun::~TReportOutputRun() {
    if (!FEvents.Stop) return;
    try {
        FEvents.Stop();
    } catch (...) {
        // Stop only hides a window; an error in it must not replace the one under way.
    }
}

void TReportOutputRun::PageDone() {
    ++FDone;
    // Example: with 3 pages, Progress sees 33, 66 and then 100. It is called only when the
    // percentage changes, and 0 pages counts as 1.
    const int Percent = int(FDone * 100LL / std::max(1, FPages));
    if (FEvents.Progress && Percent != FPercent) FEvents.Progress(Percent);
    FPercent = Percent;
}

// A run without a Continue callback always goes on.
bool TReportOutputRun::Continue() const { return !FEvents.Continue || FEvents.Continue(); }

QString TReportOutputRun::Done() const {
    return QStringLiteral("after %1 of %2 pages").arg(FDone).arg(FPages);
}

void ExportPreparedReportToPdf(const TPreparedReport& Report, const QString& Title,
                               const QString& FileName, const std::optional<QPageSize>& Paper,
                               const TReportOutputEvents& Events) {
    const QString CannotWrite = QStringLiteral("Cannot write the PDF file \"%1\"").arg(FileName);
    // The pages go into a file of their own beside the target, which takes its place only when
    // it is complete.
    const QFileInfo Target(FileName);
    // The part file sits in the target's folder, with a leading dot and a random suffix. If
    // anything throws before the rename, QTemporaryFile removes it on destruction.
    QTemporaryFile Part(Target.absolutePath() + "/." + Target.fileName() + ".XXXXXX");
    if (!Part.open()) Fail(CannotWrite);
    // Opening creates the file; closing it lets QPdfWriter write to it by name.
    Part.close();
    QPdfWriter Writer(Part.fileName());
    Writer.setResolution(PdfResolution);
    SetUpPdf(Writer, Title);
    // The first page's layout must be set before begin; later pages set theirs before newPage.
    if (!Report.Pages.empty())
        Writer.setPageLayout(PreparedPageLayout(Report.Pages.front(), Paper));
    QPainter Painter;
    if (!Painter.begin(&Writer)) Fail(CannotWrite);
    TReportOutputRun Run(Events, int(Report.Pages.size()));
    bool First = true;
    for (const TPreparedPage& Page : Report.Pages) {
        if (!First) {
            // Cancellation is checked only between pages, so the first page is always written. The
            // part file is dropped and the target stays untouched.
            if (!Run.Continue()) {
                Painter.end();
                throw EReportCancelled(
                    S(QStringLiteral("Report \"%1\": writing the PDF file \"%2\" was "
                                     "cancelled %3; the file was left as it was")
                          .arg(Title, FileName, Run.Done())));
            }
            Writer.setPageLayout(PreparedPageLayout(Page, Paper));
            Writer.newPage();
        }
        First = false;
        PaintPreparedPage(Painter, Page, FitPage(Page.Size(), PageArea(Writer, PdfResolution)));
        Run.PageDone();
    }
    // end returning false means the PDF could not be finished, so the target is left alone.
    if (!Painter.end()) Fail(CannotWrite);
    // A replaced file keeps its permissions; a new one is readable by all and writable by its
    // owner.
    const QFileDevice::Permissions Permissions =
        Target.exists()
            ? QFile::permissions(FileName)
            : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    Part.setPermissions(Permissions);
    // The target changes only here, once the PDF is complete.
    if (std::rename(QFile::encodeName(Part.fileName()).constData(),
                    QFile::encodeName(FileName).constData()) != 0)
        Fail(CannotWrite);
}
