// Painting prepared pages on every device, printing them and writing them as PDF.

#include "platform/report/prepared_report.h"

#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "platform/ui/dialogs.h"

namespace {

// The space between a memo's edge and its text, in units.
constexpr double TextPaddingX = 2;
constexpr double TextPaddingY = 1;

bool Paints(TColor Color) { return ToQColor(Color).isValid(); }

Qt::Alignment AlignmentOf(const TPreparedObject& Memo) {
    Qt::Alignment Flags;
    switch (Memo.HAlign) {
        case TReportHAlign::Left:
            Flags |= Qt::AlignLeft;
            break;
        case TReportHAlign::Center:
            Flags |= Qt::AlignHCenter;
            break;
        case TReportHAlign::Right:
            Flags |= Qt::AlignRight;
            break;
    }
    switch (Memo.VAlign) {
        case TReportVAlign::Top:
            Flags |= Qt::AlignTop;
            break;
        case TReportVAlign::Center:
            Flags |= Qt::AlignVCenter;
            break;
        case TReportVAlign::Bottom:
            Flags |= Qt::AlignBottom;
            break;
    }
    return Flags;
}

// FontScale turns the template's points into the device's, so that a font is as large on
// the page whatever the device's resolution.
void PaintMemo(QPainter& Painter, const TPreparedObject& Memo, double FontScale) {
    if (Paints(Memo.Color)) Painter.fillRect(Memo.Bounds, ToQColor(Memo.Color));
    if (!Memo.Text.isEmpty()) {
        QFont Font(Memo.Font.Name);
        Font.setPointSizeF(Memo.Font.Size * FontScale);
        Font.setBold(Memo.Font.Bold);
        Font.setItalic(Memo.Font.Italic);
        Font.setUnderline(Memo.Font.Underline);
        Painter.save();
        Painter.setClipRect(Memo.Bounds, Qt::IntersectClip);
        Painter.setFont(Font);
        Painter.setPen(Paints(Memo.Font.Color) ? ToQColor(Memo.Font.Color) : QColor(Qt::black));
        const QRectF Inner =
            Memo.Bounds.adjusted(TextPaddingX, TextPaddingY, -TextPaddingX, -TextPaddingY);
        Painter.drawText(Inner, int(AlignmentOf(Memo)) | (Memo.WordWrap ? Qt::TextWordWrap : 0),
                         Memo.Text);
        Painter.restore();
    }
    if (Memo.Frame != 0 && Paints(Memo.FrameColor)) {
        Painter.setPen(QPen(ToQColor(Memo.FrameColor), Memo.FrameWidth));
        const QRectF& B = Memo.Bounds;
        if (Memo.Frame & flLeft) Painter.drawLine(B.topLeft(), B.bottomLeft());
        if (Memo.Frame & flTop) Painter.drawLine(B.topLeft(), B.topRight());
        if (Memo.Frame & flRight) Painter.drawLine(B.topRight(), B.bottomRight());
        if (Memo.Frame & flBottom) Painter.drawLine(B.bottomLeft(), B.bottomRight());
    }
}

void PaintObject(QPainter& Painter, const TPreparedObject& Object, double FontScale) {
    switch (Object.Kind) {
        case TReportObjectKind::Memo:
            PaintMemo(Painter, Object, FontScale);
            break;
        case TReportObjectKind::Picture:
            if (!Object.Image.isNull() && !Object.Bounds.isEmpty())
                Painter.drawImage(FitPage(QSizeF(Object.Image.size()), Object.Bounds),
                                  Object.Image);
            break;
        case TReportObjectKind::Line:
            if (Paints(Object.LineColor)) {
                Painter.setPen(QPen(ToQColor(Object.LineColor), Object.PenWidth));
                Painter.drawLine(Object.Bounds.topLeft(), Object.Bounds.bottomRight());
            }
            break;
    }
}

[[noreturn]] void Fail(const QString& Message) { throw EReportError(S(Message)); }

QRectF PrinterArea(QPrinter& Printer) {
    const QRect Paint = Printer.pageLayout().paintRectPixels(Printer.resolution());
    return QRectF(QPointF(0, 0), QSizeF(Paint.size()));
}

void SetUpPdf(QPrinter& Printer, const QString& FileName, const QString& Title) {
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(FileName);
    Printer.setDocName(Title);
    Printer.setCreator(QStringLiteral("Quorvane"));
}

}  // namespace

QSizeF TPreparedPage::Size() const {
    return Orientation == TReportOrientation::Portrait ? PaperSize : PaperSize.transposed();
}

QStringList TPreparedPage::Texts() const {
    std::vector<const TPreparedObject*> Memos;
    for (const TPreparedObject& Object : Objects)
        if (Object.Kind == TReportObjectKind::Memo) Memos.push_back(&Object);
    std::stable_sort(Memos.begin(), Memos.end(), [](const auto* A, const auto* B) {
        if (std::abs(A->Bounds.top() - B->Bounds.top()) > 0.01)
            return A->Bounds.top() < B->Bounds.top();
        return A->Bounds.left() < B->Bounds.left();
    });
    QStringList Texts;
    for (const TPreparedObject* Memo : Memos) Texts << Memo->Text;
    return Texts;
}

QRectF FitPage(const QSizeF& PageSize, const QRectF& Area) {
    if (PageSize.isEmpty() || Area.isEmpty()) return QRectF(Area.topLeft(), QSizeF(0, 0));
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
    Painter.scale(Target.width() / Size.width(), Target.height() / Size.height());
    Painter.setClipRect(QRectF(QPointF(0, 0), Size), Qt::IntersectClip);
    const int Dpi = Painter.device() != nullptr ? Painter.device()->logicalDpiY() : 96;
    const double FontScale = UnitsPerInch / std::max(1, Dpi);
    for (const TPreparedObject& Object : Page.Objects) PaintObject(Painter, Object, FontScale);
    Painter.restore();
}

QImage RenderPreparedPage(const TPreparedPage& Page, double Zoom) {
    const QSizeF Size = Page.Size() * Zoom;
    QImage Image(std::max(1, int(std::ceil(Size.width()))),
                 std::max(1, int(std::ceil(Size.height()))), QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    PaintPreparedPage(Painter, Page, QRectF(QPointF(0, 0), Size));
    return Image;
}

QPageLayout PreparedPageLayout(const TPreparedPage& Page, const std::optional<QPageSize>& Paper) {
    const double PointsPerUnit = 72.0 / UnitsPerInch;
    const QPageSize Size = Paper ? *Paper
                                 : QPageSize(Page.PaperSize * PointsPerUnit, QPageSize::Point,
                                             QString(), QPageSize::FuzzyMatch);
    return QPageLayout(Size,
                       Page.Orientation == TReportOrientation::Portrait ? QPageLayout::Portrait
                                                                        : QPageLayout::Landscape,
                       QMarginsF(0, 0, 0, 0));
}

void PrintPreparedReportTo(const TPreparedReport& Report, QPrinter& Printer) {
    if (Report.Pages.empty()) return;
    QPainter Painter;
    if (!Painter.begin(&Printer)) {
        const QString Target =
            Printer.outputFileName().isEmpty() ? Printer.printerName() : Printer.outputFileName();
        Fail(Target.isEmpty() ? QStringLiteral("Cannot print: there is no printer")
                              : QStringLiteral("Cannot print to \"%1\"").arg(Target));
    }
    // A printer that makes copies itself gets each page once.
    const int Copies = Printer.supportsMultipleCopies() ? 1 : std::max(1, Printer.copyCount());
    bool First = true;
    for (int Copy = 0; Copy < Copies; ++Copy)
        for (const TPreparedPage& Page : Report.Pages) {
            if (!First && !Printer.newPage()) Fail(QStringLiteral("The printer refused a page"));
            First = false;
            PaintPreparedPage(Painter, Page, FitPage(Page.Size(), PrinterArea(Printer)));
        }
    if (!Painter.end()) Fail(QStringLiteral("The printer could not finish the report"));
}

bool PrintPreparedReport(const TPreparedReport& Report, const QString& Title,
                         const TReportPrintOptions& Options) {
    if (Report.Pages.empty()) return false;
    QPrinter Printer(QPrinter::HighResolution);
    if (!Options.Printer.isEmpty()) Printer.setPrinterName(Options.Printer);
    if (!Options.FileName.isEmpty())
        SetUpPdf(Printer, Options.FileName, Title);
    else
        Printer.setDocName(Title);
    Printer.setCopyCount(std::max(1, Options.Copies));
    // A printer that cannot print to the edge keeps its own margins; the page is fitted inside.
    const QPageLayout Layout = PreparedPageLayout(Report.Pages.front());
    if (!Printer.setPageLayout(Layout)) {
        Printer.setPageSize(Layout.pageSize());
        Printer.setPageOrientation(Layout.orientation());
    }
    if (Options.ShowDialog && !DialogService().PrintDialog(Printer)) return false;
    PrintPreparedReportTo(Report, Printer);
    return true;
}

void ExportPreparedReportToPdf(const TPreparedReport& Report, const QString& Title,
                               const QString& FileName, const std::optional<QPageSize>& Paper) {
    QPrinter Printer(QPrinter::HighResolution);
    SetUpPdf(Printer, FileName, Title);
    if (!Report.Pages.empty())
        Printer.setPageLayout(PreparedPageLayout(Report.Pages.front(), Paper));
    QPainter Painter;
    if (!Painter.begin(&Printer))
        Fail(QStringLiteral("Cannot write the PDF file \"%1\"").arg(FileName));
    bool First = true;
    for (const TPreparedPage& Page : Report.Pages) {
        if (!First) {
            Printer.setPageLayout(PreparedPageLayout(Page, Paper));
            Printer.newPage();
        }
        First = false;
        PaintPreparedPage(Painter, Page, FitPage(Page.Size(), PrinterArea(Printer)));
    }
    if (!Painter.end()) Fail(QStringLiteral("Cannot write the PDF file \"%1\"").arg(FileName));
}
