// The report template model.

#include "platform/report/report_model.h"

#include <QImageReader>

// Drops any parsed expressions and keeps the whole text as one literal segment, so brackets print
// as they stand. An empty text still gives one segment, with an empty literal.
void TReportMemo::SetText(const QString& Text) {
    FText = Text;
    FSegments.clear();
    TMemoSegment Segment;
    Segment.Literal = Text;
    FSegments.push_back(std::move(Segment));
}

// Parses before it assigns anything. When ParseMemoText raises, the memo keeps both its previous
// text and its previous segments.
void TReportMemo::SetTemplateText(const QString& Text) {
    FSegments = ParseMemoText(Text);
    FText = Text;
}

// The image is replaced only after a read that gives a non-null image.
bool TReportPicture::LoadFromFile(const QString& FileName) {
    QImageReader Reader(FileName);
    QImage Image = Reader.read();
    if (Image.isNull()) return false;
    FImage = std::move(Image);
    return true;
}

// Landscape swaps the portrait sides. For example, A4 landscape is about 1122.5 units wide (its
// paper height) and about 793.7 units high.
double TReportPage::Width() const {
    return Orientation == TReportOrientation::Portrait ? PaperWidth : PaperHeight;
}

double TReportPage::Height() const {
    return Orientation == TReportOrientation::Portrait ? PaperHeight : PaperWidth;
}

// Order per master: its header, then group headers from the outermost, then the master, then group
// footers from the innermost (the reverse iterator), then its footer. Bands that are absent are
// skipped.
std::vector<const TReportBand*> TReportPage::Bands() const {
    std::vector<const TReportBand*> Result;
    auto Add = [&](const std::unique_ptr<TReportBand>& Band) {
        if (Band) Result.push_back(Band.get());
    };
    Add(ReportTitle);
    Add(PageHeader);
    Add(ColumnHeader);
    for (const auto& Master : Masters) {
        Add(Master->Header);
        for (const TReportGroup& Group : Master->Groups) Add(Group.Header);
        Result.push_back(Master.get());
        for (auto Group = Master->Groups.rbegin(); Group != Master->Groups.rend(); ++Group)
            Add(Group->Footer);
        Add(Master->Footer);
    }
    Add(Summary);
    Add(PageFooter);
    return Result;
}

// Searches pages in order and bands in the order Bands() gives. The first match wins, and group
// and master bands are included.
TReportObject* TReportTemplate::FindObject(const QString& Name) const {
    for (const auto& Page : Pages)
        for (const TReportBand* Band : Page->Bands())
            for (const auto& Object : Band->Objects)
                if (Object->Name().compare(Name, Qt::CaseInsensitive) == 0) return Object.get();
    return nullptr;
}

TReportPage* TReportTemplate::FindPage(const QString& Name) const {
    for (const auto& Page : Pages)
        if (Page->Name().compare(Name, Qt::CaseInsensitive) == 0) return Page.get();
    return nullptr;
}
