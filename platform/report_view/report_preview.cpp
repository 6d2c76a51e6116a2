// The report preview.

#include "platform/report_view/report_preview.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/report_view/report_printing.h"

namespace {

constexpr int ThumbnailWidth = 100;
constexpr int ThumbnailHeight = ThumbnailWidth * 3 / 2;
const QColor Backdrop(128, 128, 128);
// The line around each thumbnail, so that white pages stand out on the white list.
const QColor ThumbnailBorder(96, 96, 96);

// The zoom that draws a page as large as the thumbnail's box allows.
double ThumbnailZoom(const TPreparedPage& Page) {
    const QSizeF Size = Page.Size();
    return std::min(ThumbnailWidth / std::max(1.0, Size.width()),
                    ThumbnailHeight / std::max(1.0, Size.height()));
}

// The size of a page's thumbnail, in pixels, without drawing it.
QSize ThumbnailSize(const TPreparedPage& Page) {
    const QSizeF Size = Page.Size() * ThumbnailZoom(Page);
    return QSize(std::max(1, int(std::ceil(Size.width()))),
                 std::max(1, int(std::ceil(Size.height()))));
}

// A page drawn as large as the thumbnail's box allows, with its border.
QPixmap Thumbnail(const TPreparedPage& Page) {
    QImage Image = RenderPreparedPage(Page, ThumbnailZoom(Page));
    QPainter Painter(&Image);
    Painter.setPen(ThumbnailBorder);
    Painter.drawRect(Image.rect().adjusted(0, 0, -1, -1));
    Painter.end();
    return QPixmap::fromImage(Image);
}

}  // namespace

// The thumbnails of a preview's pages drawn lately, at most KeptThumbnails of them: a long
// report scrolled through from end to end keeps only the last ones, and a thumbnail dropped is
// drawn again when it is shown again.
class TThumbnailCache {
public:
    explicit TThumbnailCache(std::shared_ptr<const TPreparedReport> Report)
        : FReport(std::move(Report)),
          FPictures(FReport->Pages.size()),
          FUsed(FReport->Pages.size(), 0) {
        FKept.reserve(TReportPreview::KeptThumbnails);
    }

    const TPreparedPage& Page(size_t Index) const { return FReport->Pages[Index]; }
    // The page's thumbnail, drawn now unless kept.
    QPixmap Picture(size_t Index) {
        FUsed[Index] = ++FClock;
        if (!FPictures[Index].isNull()) return FPictures[Index];
        if (FKept.size() >= TReportPreview::KeptThumbnails) DropLeastRecent();
        FPictures[Index] = Thumbnail(Page(Index));
        FKept.push_back(Index);
        return FPictures[Index];
    }
    int KeptCount() const { return int(FKept.size()); }

private:
    void DropLeastRecent() {
        const auto Oldest = std::min_element(
            FKept.begin(), FKept.end(), [this](size_t A, size_t B) { return FUsed[A] < FUsed[B]; });
        FPictures[*Oldest] = QPixmap();
        *Oldest = FKept.back();
        FKept.pop_back();
    }

    std::shared_ptr<const TPreparedReport> FReport;
    std::vector<QPixmap> FPictures;
    // When each page's thumbnail was last asked for, on FClock.
    std::vector<unsigned long long> FUsed;
    unsigned long long FClock = 0;
    // The pages whose thumbnails are kept.
    std::vector<size_t> FKept;
};

namespace {

// A page's thumbnail as an icon that draws the page the first time it is shown (or asked for):
// a report of a thousand pages lists them all at once, yet lays out only the pages whose
// thumbnails come into view. The picture is kept in the preview's cache of thumbnails.
class TThumbnailEngine : public QIconEngine {
public:
    TThumbnailEngine(std::shared_ptr<TThumbnailCache> Cache, size_t Index)
        : FCache(std::move(Cache)), FIndex(Index) {}

    // Draws the page now, as an icon shown at once would be.
    void Draw() { (void)FCache->Picture(FIndex); }

    QSize actualSize(const QSize& Size, QIcon::Mode, QIcon::State) override {
        QSize Actual = ThumbnailSize(FCache->Page(FIndex));
        if (Actual.width() > Size.width() || Actual.height() > Size.height())
            Actual.scale(Size, Qt::KeepAspectRatio);
        return Actual;
    }
    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State) override {
        QPixmap Made = FCache->Picture(FIndex);
        // Asked smaller than the thumbnail (never larger), it is drawn smaller.
        if (Made.width() > Size.width() || Made.height() > Size.height())
            Made = Made.scaled(Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (Mode == QIcon::Normal) return Made;
        // Disabled, active and selected looks as the style makes them from the picture.
        QStyleOption Option;
        Option.palette = QApplication::palette();
        const QPixmap Styled = QApplication::style()->generatedIconPixmap(Mode, Made, &Option);
        return Styled.isNull() ? Made : Styled;
    }
    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode,
               QIcon::State State) override {
        Painter->drawPixmap(Rect, pixmap(Rect.size(), Mode, State));
    }
    QIconEngine* clone() const override { return new TThumbnailEngine(*this); }
    QString key() const override { return QStringLiteral("TThumbnailEngine"); }

private:
    std::shared_ptr<TThumbnailCache> FCache;
    size_t FIndex;
};

}  // namespace

// ---- The pages' area ---------------------------------------------------------------------------

TPreviewPageView::TPreviewPageView(TReportPreview& Preview)
    : QAbstractScrollArea(&Preview), FPreview(Preview) {
    setObjectName(QStringLiteral("PageView"));
    // A fixed vertical bar keeps the page width from changing when the bar comes and goes.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
    viewport()->setCursor(Qt::OpenHandCursor);
}

void TPreviewPageView::paintEvent(QPaintEvent*) {
    QPainter Painter(viewport());
    Painter.fillRect(viewport()->rect(), Backdrop);
    if (!FPreview.FReport) return;
    const auto& Pages = FPreview.FReport->Pages;
    // From the last page that starts above the view, down to the first below it.
    const std::vector<int>& Tops = FPreview.PageTops();
    const int Above = verticalScrollBar()->value();
    const int First = int(std::upper_bound(Tops.begin(), Tops.end(), Above) - Tops.begin()) - 1;
    for (int Index = std::max(0, First); Index < int(Pages.size()); ++Index) {
        const QRect Rect = FPreview.PageRect(Index);
        if (Rect.top() > viewport()->rect().bottom()) break;
        if (!Rect.intersects(viewport()->rect())) continue;
        Painter.fillRect(Rect.translated(3, 3), QColor(64, 64, 64));
        PaintPreparedPage(Painter, Pages[size_t(Index)], QRectF(Rect));
    }
}

void TPreviewPageView::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    FPreview.FitZoom();
    FPreview.UpdateScrollBars();
}

void TPreviewPageView::mousePressEvent(QMouseEvent* Event) {
    if (FPreview.FTool == TPreviewTool::ptZoom) {
        if (Event->button() == Qt::LeftButton) FPreview.ZoomIn();
        if (Event->button() == Qt::RightButton) FPreview.ZoomOut();
        return;
    }
    if (Event->button() != Qt::LeftButton) return;
    FDragging = true;
    FDragStart = Event->position().toPoint();
    FScrollStart = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    viewport()->setCursor(Qt::ClosedHandCursor);
}

void TPreviewPageView::mouseMoveEvent(QMouseEvent* Event) {
    if (!FDragging) return;
    const QPoint Moved = Event->position().toPoint() - FDragStart;
    horizontalScrollBar()->setValue(FScrollStart.x() - Moved.x());
    verticalScrollBar()->setValue(FScrollStart.y() - Moved.y());
}

void TPreviewPageView::mouseReleaseEvent(QMouseEvent*) {
    if (!FDragging) return;
    FDragging = false;
    viewport()->setCursor(Qt::OpenHandCursor);
}

void TPreviewPageView::wheelEvent(QWheelEvent* Event) {
    FPreview.MouseWheelScroll(Event->angleDelta().y());
    Event->accept();
}

void TPreviewPageView::scrollContentsBy(int, int) {
    viewport()->update();
    FPreview.FollowScroll();
}

// ---- The preview -------------------------------------------------------------------------------

TReportPreview::TReportPreview(QWidget* Parent) : QWidget(Parent) {
    FThumbnails = new QListWidget(this);
    FThumbnails->setObjectName(QStringLiteral("Thumbnails"));
    FThumbnails->setViewMode(QListView::IconMode);
    FThumbnails->setFlow(QListView::TopToBottom);
    FThumbnails->setWrapping(false);
    FThumbnails->setMovement(QListView::Static);
    FThumbnails->setIconSize(QSize(ThumbnailWidth, ThumbnailHeight));
    FThumbnails->setFixedWidth(ThumbnailWidth + 40);
    FThumbnails->setSpacing(4);
    FPageView = new TPreviewPageView(*this);
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->addWidget(FThumbnails);
    Layout->addWidget(FPageView, 1);
    connect(FThumbnails, &QListWidget::currentRowChanged, this, [this](int Row) {
        if (Row >= 0 && Row + 1 != PageNo()) SetPageNo(Row + 1);
    });
}

void TReportPreview::ShowReport(std::shared_ptr<const TPreparedReport> Report) {
    FReport = std::move(Report);
    FShownPageNo = 0;
    FTopsZoom = -1;
    FLargestPage = QSizeF(0, 0);
    if (FReport)
        for (const TPreparedPage& Page : FReport->Pages)
            FLargestPage = FLargestPage.expandedTo(Page.Size());
    UpdateThumbnails();
    FitZoom();
    UpdateScrollBars();
    FPageView->verticalScrollBar()->setValue(0);
    FPageView->horizontalScrollBar()->setValue(0);
    FollowScroll();
    FPageView->viewport()->update();
}

int TReportPreview::PageCount() const { return FReport ? int(FReport->Pages.size()) : 0; }

const std::vector<int>& TReportPreview::PageTops() const {
    if (FTopsZoom != FZoom) {
        FPageTops.clear();
        int Top = PageGap;
        if (FReport)
            for (const TPreparedPage& Page : FReport->Pages) {
                FPageTops.push_back(Top);
                Top += int(std::round(Page.Size().height() * FZoom)) + PageGap;
            }
        FTopsZoom = FZoom;
    }
    return FPageTops;
}

QSize TReportPreview::ContentSize() const {
    if (PageCount() == 0) return QSize(0, 0);
    const QRect Last = ContentRect(PageCount() - 1);
    return QSize(int(std::ceil(LargestPage().width() * FZoom)) + 2 * PageGap,
                 Last.bottom() + 1 + PageGap);
}

QRect TReportPreview::ContentRect(int Index) const {
    const int Top = PageTops()[size_t(Index)];
    const QSizeF Size = FReport->Pages[size_t(Index)].Size() * FZoom;
    const int Width = int(std::round(Size.width()));
    const int StripWidth = std::max(int(std::ceil(LargestPage().width() * FZoom)) + 2 * PageGap,
                                    FPageView->viewport()->width());
    return QRect((StripWidth - Width) / 2, Top, Width, int(std::round(Size.height())));
}

QRect TReportPreview::PageRect(int Index) const {
    if (Index < 0 || Index >= PageCount()) return {};
    return ContentRect(Index).translated(-FPageView->horizontalScrollBar()->value(),
                                         -FPageView->verticalScrollBar()->value());
}

int TReportPreview::PageNo() const {
    if (PageCount() == 0) return 0;
    // The page that holds the line a third down the view: the last whose top, less half the
    // gap above it, is at or above it.
    const int Probe = FPageView->verticalScrollBar()->value() + FPageView->viewport()->height() / 3;
    const std::vector<int>& Tops = PageTops();
    return 1 + int(std::upper_bound(Tops.begin() + 1, Tops.end(), Probe + PageGap / 2) -
                   (Tops.begin() + 1));
}

void TReportPreview::SetPageNo(int Value) {
    if (PageCount() == 0) return;
    const int Index = std::clamp(Value, 1, PageCount()) - 1;
    FPageView->verticalScrollBar()->setValue(ContentRect(Index).top() - PageGap);
    FollowScroll();
}

void TReportPreview::ApplyZoom(double Value) {
    const double Clamped = std::clamp(Value, MinZoom, MaxZoom);
    if (Clamped == FZoom) return;
    // Keep the same part of the pages in view.
    QScrollBar* Bar = FPageView->verticalScrollBar();
    const double Fraction = Bar->value() / double(std::max(1, ContentSize().height()));
    FZoom = Clamped;
    UpdateScrollBars();
    Bar->setValue(int(std::round(Fraction * ContentSize().height())));
    FPageView->viewport()->update();
}

void TReportPreview::SetZoom(double Value) {
    FZoomMode = TPreviewZoomMode::zmDefault;
    // Steps of 0.2 from 1.0 come back to 1.0 exactly.
    ApplyZoom(std::round(Value * 100) / 100);
}

void TReportPreview::SetZoomMode(TPreviewZoomMode Mode) {
    FZoomMode = Mode;
    FitZoom();
}

void TReportPreview::FitZoom() {
    const QSizeF Page = LargestPage();
    if (FZoomMode == TPreviewZoomMode::zmDefault || Page.isEmpty()) return;
    const QSize View = FPageView->viewport()->size();
    const double Across = (View.width() - 2 * PageGap) / Page.width();
    const double Down = (View.height() - 2 * PageGap) / Page.height();
    // A fitted zoom is not rounded: the page must fill the width exactly.
    ApplyZoom(FZoomMode == TPreviewZoomMode::zmPageWidth ? Across : std::min(Across, Down));
}

void TReportPreview::UpdateScrollBars() {
    const QSize Content = ContentSize();
    const QSize View = FPageView->viewport()->size();
    QScrollBar* Vertical = FPageView->verticalScrollBar();
    QScrollBar* Horizontal = FPageView->horizontalScrollBar();
    Vertical->setRange(0, std::max(0, Content.height() - View.height()));
    Vertical->setPageStep(std::max(1, View.height()));
    Horizontal->setRange(0, std::max(0, Content.width() - View.width()));
    Horizontal->setPageStep(std::max(1, View.width()));
}

void TReportPreview::SetTool(TPreviewTool Tool) {
    FTool = Tool;
    FPageView->viewport()->setCursor(Tool == TPreviewTool::ptHand ? Qt::OpenHandCursor
                                                                  : Qt::CrossCursor);
}

void TReportPreview::MouseWheelScroll(int Delta) {
    QScrollBar* Bar = FPageView->verticalScrollBar();
    Bar->setValue(Bar->value() - Delta);
}

bool TReportPreview::Print() {
    if (!FReport) return false;
    return PrintPreparedReport(*FReport, FReport->Name, TReportPrintOptions{});
}

bool TReportPreview::ThumbnailsVisible() const { return !FThumbnails->isHidden(); }

void TReportPreview::SetThumbnailsVisible(bool Value) { FThumbnails->setVisible(Value); }

int TReportPreview::ThumbnailCount() const { return FThumbnails->count(); }

int TReportPreview::KeptThumbnailCount() const {
    return FThumbnailCache ? FThumbnailCache->KeptCount() : 0;
}

void TReportPreview::UpdateThumbnails() {
    const QSignalBlocker Blocker(FThumbnails);
    FThumbnails->clear();
    FThumbnailCache.reset();
    if (!FReport) return;
    FThumbnailCache = std::make_shared<TThumbnailCache>(FReport);
    // The thumbnails the list shows at once are drawn now; the others when they come into view.
    const int Room = std::max(FThumbnails->viewport()->height(), ThumbnailHeight);
    int Down = 0;
    for (size_t Index = 0; Index < FReport->Pages.size(); ++Index) {
        auto* Engine = new TThumbnailEngine(FThumbnailCache, Index);
        if (Down < Room) {
            Engine->Draw();
            Down += ThumbnailSize(FReport->Pages[Index]).height();
        }
        auto* Item = new QListWidgetItem(QIcon(Engine), QString::number(Index + 1));
        Item->setTextAlignment(Qt::AlignHCenter);
        FThumbnails->addItem(Item);
    }
}

void TReportPreview::FollowScroll() {
    const int Page = PageNo();
    if (Page == FShownPageNo) return;
    FShownPageNo = Page;
    {
        const QSignalBlocker Blocker(FThumbnails);
        FThumbnails->setCurrentRow(Page - 1);
    }
    emit PageChanged(Page);
}
