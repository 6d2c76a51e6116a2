// A prepared report: its pages with every object placed and every text computed, and the one
// painting routine that draws a page on the screen, on a printer and into a PDF file (printers
// belong to the report view above; a PDF file is written here, with Qt Gui alone). A page is
// drawn scaled into the area it is given with its aspect kept (centred), so a page printed on
// other paper, or written to PDF on it, loses nothing. Copies are left to a printer that can
// make them and repeated page by page where it cannot (PDF).
// A page's memo texts are laid out once, on the page's first drawing, into the lines that fit
// whole inside each memo; every later drawing on any device reuses them, and what a memo cuts
// off is neither drawn nor written into a PDF.
// A prepared report never changes once made; previews share it.
#pragma once

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/report/report_model.h"

class QPagedPaintDevice;
class QPainter;

// How an object of a template prints, shared by every object printed from it in one report: its
// kind and name, a memo's style, a picture's image, a line's pen.
struct TPreparedLook : TReportMemoStyle {
    TReportObjectKind Kind = TReportObjectKind::Memo;
    QString Name;
    // Pictures.
    QImage Image;
    // Lines.
    TColor LineColor = clBlack;
    double PenWidth = 1;
};

// One object as printed: its look, its place and a memo's text. A report of many pages holds
// hundreds of thousands of them, so what objects of one template object have in common is kept
// once in their look.
struct TPreparedObject {
    QRectF Bounds;  // on the page, in units
    QString Text;   // memos

    // A default look for an object made without one.
    const TPreparedLook& Look() const { return FLook ? *FLook : NoLook(); }
    const std::shared_ptr<const TPreparedLook>& SharedLook() const { return FLook; }
    void SetLook(std::shared_ptr<const TPreparedLook> Look) { FLook = std::move(Look); }
    TReportObjectKind Kind() const { return Look().Kind; }
    const QString& Name() const { return Look().Name; }

private:
    static const TPreparedLook& NoLook();
    std::shared_ptr<const TPreparedLook> FLook;
};

// One line of a memo's text as it is drawn: the part that fits whole inside the memo.
struct TMemoTextLine {
    QString Text;
    QPointF Origin;  // where its baseline starts on the page, in units
};

// The drawn lines of every memo of a page, by the object's place in the page's Objects (none
// for pictures and lines).
struct TPageTextLayout {
    std::vector<std::vector<TMemoTextLine>> Lines;
};

// A page's layout, made once on demand. A copy of a page starts without one, since its
// objects may be changed before it is drawn.
class TPageLayoutCache {
public:
    TPageLayoutCache() = default;
    TPageLayoutCache(const TPageLayoutCache&) noexcept {}
    TPageLayoutCache& operator=(const TPageLayoutCache&);

private:
    friend struct TPreparedPage;
    std::mutex FMutex;
    std::unique_ptr<const TPageTextLayout> FLayout;
};

// What makes a page's objects when they are first asked for: a long report lays every row out
// to count its pages, but a page's objects are made only when the page is shown, printed or
// written.
class TPreparedObjectMaker {
public:
    virtual ~TPreparedObjectMaker() = default;
    virtual void Make(std::vector<TPreparedObject>& Objects) const = 0;
};

// A page's objects, read as a vector; made by their maker on the first reading when the page
// has one. Readings from several threads make them once.
class TPreparedObjects {
public:
    TPreparedObjects() = default;
    TPreparedObjects(const TPreparedObjects& Other);
    TPreparedObjects(TPreparedObjects&& Other) noexcept;
    TPreparedObjects& operator=(const TPreparedObjects& Other);
    TPreparedObjects& operator=(TPreparedObjects&& Other) noexcept;

    const std::vector<TPreparedObject>& Made() const;
    operator const std::vector<TPreparedObject>&() const { return Made(); }
    size_t size() const { return Made().size(); }
    bool empty() const { return Made().empty(); }
    const TPreparedObject& operator[](size_t Index) const { return Made()[Index]; }
    const TPreparedObject* data() const { return Made().data(); }
    const TPreparedObject& front() const { return Made().front(); }
    const TPreparedObject& back() const { return Made().back(); }
    std::vector<TPreparedObject>::const_iterator begin() const { return Made().begin(); }
    std::vector<TPreparedObject>::const_iterator end() const { return Made().end(); }

    // The objects to change, made first when they are still to be made.
    std::vector<TPreparedObject>& Edit();
    // The objects are made by Maker on the first reading, in place of those held now.
    void MakeLater(std::shared_ptr<const TPreparedObjectMaker> Maker);
    // Whether the objects are still to be made.
    bool Waiting() const;

private:
    mutable std::mutex FMutex;
    mutable std::atomic<bool> FWaiting{false};
    mutable std::vector<TPreparedObject> FObjects;
    mutable std::shared_ptr<const TPreparedObjectMaker> FMaker;
};

// How many pages have had their objects made by their maker in this process.
long long PreparedPagesMadeOnDemand();

struct TPreparedPage {
    QSizeF PaperSize;  // units, portrait
    TReportOrientation Orientation = TReportOrientation::Portrait;
    TPreparedObjects Objects;

    // The page as printed, in units.
    QSizeF Size() const;
    // The texts of the page's memos, from the top of the page down, left to right.
    QStringList Texts() const;
    // The lines the memos draw, laid out on the first call and kept.
    // REQUIRES: Objects do not change after the first call.
    const TPageTextLayout& TextLayout() const;

private:
    mutable TPageLayoutCache FLayoutCache;
};

// How many pages have been laid out in this process; each page once, however often drawn.
long long PreparedPageLayoutCount();

// How much of a memo's text a box of the memo's width holds when it may be at most MaxHeight
// units tall: the height its lines take, the space around the text included (0 for no line),
// and where in the text the first line left out begins (the text's size when all of it fits).
// The lines are those a page draws, so a memo given that height draws the text before Rest
// whole, and a memo whose text starts at Rest goes on with the same lines.
struct TMemoTextFit {
    double Height = 0;
    qsizetype Rest = 0;
};
TMemoTextFit FitMemoText(const TPreparedObject& Memo, double MaxHeight);

struct TPreparedReport {
    QString Name;  // the report's name when it was prepared
    std::vector<TPreparedPage> Pages;
};

// What printing and PDF writing tell and ask while they run: Start and Stop bracket the pages
// (Stop comes also after an error or a cancel), Progress gives the share of pages done (0 to
// 100), and Continue, asked between pages, cancels the output when it answers false.
struct TReportOutputEvents {
    std::function<void()> Start;
    std::function<void(int Percent)> Progress;
    std::function<bool()> Continue;
    std::function<void()> Stop;
};

// What Print does besides drawing: the dialog, copies, the printer by name, and printing to a
// PDF file instead of a printer.
struct TReportPrintOptions {
    bool ShowDialog = true;
    int Copies = 1;
    QString Printer;   // empty: the default printer
    QString FileName;  // not empty: print into this PDF file
};

// The rectangle a page of PageSize takes inside Area: as large as fits, aspect kept, centred.
QRectF FitPage(const QSizeF& PageSize, const QRectF& Area);
// Draws a page into Target (painter coordinates); Target keeps the page's aspect.
void PaintPreparedPage(QPainter& Painter, const TPreparedPage& Page, const QRectF& Target);
// The page as a picture at Zoom pixels per unit, on white.
QImage RenderPreparedPage(const TPreparedPage& Page, double Zoom);
// The paper and orientation of a page for a printer; Paper replaces the page's own paper.
QPageLayout PreparedPageLayout(const TPreparedPage& Page,
                               const std::optional<QPageSize>& Paper = std::nullopt);

// The dots per inch of the PDF files written, those of a printer at its high resolution.
inline constexpr int PdfResolution = 1200;
// The area a page is drawn into on a paged device at that resolution: its paper less the
// margins, from (0, 0).
QRectF PageArea(const QPagedPaintDevice& Device, int Resolution);

// One run of an output: Start when it begins, Stop however it ends, the progress after every
// page and the question between pages.
class TReportOutputRun {
public:
    TReportOutputRun(const TReportOutputEvents& Events, int Pages);
    ~TReportOutputRun();
    TReportOutputRun(const TReportOutputRun&) = delete;
    TReportOutputRun& operator=(const TReportOutputRun&) = delete;

    void PageDone();
    bool Continue() const;
    // "after 3 of 10 pages"
    QString Done() const;

private:
    const TReportOutputEvents& FEvents;
    int FPages;
    int FDone = 0;
    int FPercent = -1;
};

// Writes every page into a PDF file with that title, each page on its own paper or on Paper
// when given. The file is written whole or not at all: an error or a cancel leaves what was
// there before. Raises EReportError when the file cannot be written, EReportCancelled when
// the events cancel it.
void ExportPreparedReportToPdf(const TPreparedReport& Report, const QString& Title,
                               const QString& FileName,
                               const std::optional<QPageSize>& Paper = std::nullopt,
                               const TReportOutputEvents& Events = {});
