// The preview of prepared reports: the pages one below the other at a zoom (1.0 shows a page
// at its printed size on a 96-dpi screen), with a strip of thumbnails, one per page, beside
// them. It zooms in and out by 0.2, fits the page width or the whole page (kept while the
// widget is resized), scrolls by wheel deltas, drags the pages with the hand tool or zooms with
// the zoom tool, and prints what it shows. Several previews can live at once; each keeps the
// pages it was given, whatever the report does next.
#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/report/prepared_report.h"
#include "platform/report/report_viewer.h"

class QListWidget;
class TReportPreview;
class TThumbnailCache;

enum class TPreviewZoomMode { zmDefault, zmPageWidth, zmWholePage };
enum class TPreviewTool { ptHand, ptZoom };

// The pages' area of a preview.
class TPreviewPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TPreviewPageView(TReportPreview& Preview);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void scrollContentsBy(int DeltaX, int DeltaY) override;

private:
    TReportPreview& FPreview;
    bool FDragging = false;
    QPoint FDragStart;
    QPoint FScrollStart;
};

class TReportPreview : public QWidget, public TReportPageView {
    Q_OBJECT
public:
    static constexpr double ZoomStep = 0.2;
    static constexpr double MinZoom = 0.2;
    static constexpr double MaxZoom = 10.0;
    static constexpr int PageGap = 10;  // pixels around and between pages
    // The most thumbnails a preview keeps drawn; those of other pages are drawn when shown.
    static constexpr size_t KeptThumbnails = 32;

    explicit TReportPreview(QWidget* Parent = nullptr);

    // Shows these pages from the first, at the present zoom.
    void ShowReport(std::shared_ptr<const TPreparedReport> Report) override;
    QObject* PageViewObject() override { return this; }
    void Clear() { ShowReport(nullptr); }
    // The pages shown; none before the first report.
    const TPreparedReport* Report() const { return FReport.get(); }
    int PageCount() const;
    // The page in view, from 1; 0 without pages.
    int PageNo() const;
    void SetPageNo(int Value);

    double Zoom() const { return FZoom; }
    // Sets a zoom (between MinZoom and MaxZoom) and leaves the fitting modes.
    void SetZoom(double Value);
    void ZoomIn() { SetZoom(FZoom + ZoomStep); }
    void ZoomOut() { SetZoom(FZoom - ZoomStep); }
    TPreviewZoomMode ZoomMode() const { return FZoomMode; }
    void SetZoomMode(TPreviewZoomMode Mode);

    TPreviewTool Tool() const { return FTool; }
    void SetTool(TPreviewTool Tool);
    // Scrolls the pages as a mouse wheel turned by Delta would (positive: towards the top).
    void MouseWheelScroll(int Delta);

    // Prints the pages through the print dialog; false when there is nothing to print or the
    // dialog was cancelled.
    bool Print();

    bool ThumbnailsVisible() const;
    void SetThumbnailsVisible(bool Value);
    int ThumbnailCount() const;
    // The thumbnails drawn and kept now, at most KeptThumbnails.
    int KeptThumbnailCount() const;

    // Where a page (from 0) is drawn, in the coordinates of the page view's viewport.
    QRect PageRect(int Index) const;
    TPreviewPageView* PageView() const { return FPageView; }
    QListWidget* Thumbnails() const { return FThumbnails; }

signals:
    void PageChanged(int PageNo);

private:
    friend class TPreviewPageView;
    // The page's place in the whole strip of pages, at the present zoom.
    QRect ContentRect(int Index) const;
    QSize ContentSize() const;
    QSizeF LargestPage() const { return FLargestPage; }
    // Where each page starts in the strip at the present zoom, made once per zoom and report.
    const std::vector<int>& PageTops() const;
    void ApplyZoom(double Value);
    void FitZoom();
    void UpdateScrollBars();
    void UpdateThumbnails();
    void FollowScroll();

    std::shared_ptr<const TPreparedReport> FReport;
    TPreviewPageView* FPageView;
    QListWidget* FThumbnails;
    std::shared_ptr<TThumbnailCache> FThumbnailCache;
    double FZoom = 1.0;
    TPreviewZoomMode FZoomMode = TPreviewZoomMode::zmDefault;
    TPreviewTool FTool = TPreviewTool::ptHand;
    int FShownPageNo = 0;
    QSizeF FLargestPage;
    mutable std::vector<int> FPageTops;
    mutable double FTopsZoom = -1;
};
