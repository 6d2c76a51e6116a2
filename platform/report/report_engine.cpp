// Laying a report template out into pages.

#include "platform/report/report_engine.h"

#include <QFileInfo>
#include <algorithm>
#include <cassert>
#include <unordered_map>

#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/report/report_decimal.h"

namespace {

enum class TScope { Report, Page, Master, Group };

// Where a band sits: its master and group, when it has them.
struct TBandPlace {
    const TReportPage* Page = nullptr;
    const TReportMasterBand* Master = nullptr;
    int Group = -1;
};

struct TAggregateSlot {
    const TReportExprNode* Node = nullptr;
    const TReportBand* HomeBand = nullptr;
    TScope Scope = TScope::Report;
    const TReportPage* Page = nullptr;
    const TReportMasterBand* Master = nullptr;
    int Group = -1;
    std::vector<const TReportMasterBand*> Sources;
    // A sum printed with fixed decimals adds every amount rounded to them, so that it equals
    // the sum of the amounts as the rows print them; -1: amounts as they are.
    int AmountDecimals = -1;
    // The running values. The sum is kept in decimals, and in doubles only once it outgrows
    // them.
    double Sum = 0, Min = 0, Max = 0;
    TReportDecimal ExactSum;
    bool Exact = true;
    long long Count = 0;

    void Reset() {
        Sum = Min = Max = 0;
        ExactSum = TReportDecimal();
        Exact = true;
        Count = 0;
    }
    void Add(double Value) {
        Min = Count == 0 ? Value : std::min(Min, Value);
        Max = Count == 0 ? Value : std::max(Max, Value);
        std::optional<TReportDecimal> Amount = TReportDecimal::FromDouble(Value);
        if (Amount && AmountDecimals >= 0) *Amount = Amount->Rounded(AmountDecimals);
        if (Exact && Amount) {
            if (const std::optional<TReportDecimal> Total = ExactSum.Plus(*Amount))
                ExactSum = *Total;
            else
                Exact = false;
        } else {
            Exact = false;
        }
        Sum += Value;
        ++Count;
    }
    double Total() const { return Exact ? ExactSum.ToDouble() : Sum; }
    double Result() const {
        switch (Node->Function) {
            case TReportAggregate::Sum:
                return Total();
            case TReportAggregate::Avg:
                return Count == 0 ? 0 : Total() / double(Count);
            case TReportAggregate::Min:
                return Min;
            case TReportAggregate::Max:
                return Max;
            case TReportAggregate::Count:
                break;
        }
        return double(Count);
    }
};

struct TResolvedField {
    TReportDataSet* DataSet = nullptr;
    TField* Field = nullptr;
};

// A dataset the engine walks, with the record it stood on.
struct TWalkedDataSet {
    TDataSet* DataSet = nullptr;
    TBookmark Bookmark;
};

bool SameName(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

TReportValue ValueOfField(const TField& Field) {
    if (Field.IsNull()) return {};
    switch (Field.DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftAutoInc:
        case ftLargeint:
        case ftFMTBcd:
        case ftLongWord:
        case ftShortint:
        case ftByte:
        case ftExtended:
            return TReportValue::OfNumber(Field.AsFloat());
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp:
            return TReportValue::OfDate(Field.AsDateTime());
        case ftBoolean:
            return TReportValue::OfBoolean(Field.AsBoolean());
        default:
            break;
    }
    return TReportValue::OfText(Q(Field.AsString()));
}

class TReportEngine : public IReportValues {
public:
    TReportEngine(const TReportTemplate& Template, const std::vector<TReportDataSet*>& DataSets,
                  const QString& ReportName, const TReportEngineEvents& Events)
        : FTemplate(Template), FDataSets(DataSets), FEvents(Events) {
        FReport = std::make_shared<TPreparedReport>();
        FReport->Name = ReportName;
        FPrintDate = DateTimeToQDate(Date());
    }

    std::shared_ptr<TPreparedReport> Run() {
        if (FEvents.Start) FEvents.Start();
        try {
            try {
                Resolve();
                DisableDataSets();
                Lay();
            } catch (const EReportValueError& E) {
                Fail(E.Reason());
            }
        } catch (...) {
            RestoreDataSets();
            if (FEvents.Stop) FEvents.Stop();
            throw;
        }
        RestoreDataSets();
        if (FEvents.Progress) FEvents.Progress(100);
        if (FEvents.Stop) FEvents.Stop();
        return FReport;
    }

    // ---- What expressions read ----

    TReportValue FieldValue(const TReportExprNode& Node) override {
        auto Found = FFields.find(&Node);
        assert(Found != FFields.end());
        return ValueOfField(*Found->second.Field);
    }

    TReportValue AggregateValue(const TReportExprNode& Node) override {
        auto Found = FSlotOfNode.find(&Node);
        assert(Found != FSlotOfNode.end());
        return TReportValue::OfNumber(FSlots[Found->second].Result());
    }

    int PageNumber() override { return FPageNumber; }
    QDate PrintDate() override { return FPrintDate; }

private:
    // ---- Errors ----

    QString TemplateName() const {
        const QString Name = QFileInfo(FTemplate.FileName).fileName();
        return Name.isEmpty() ? FTemplate.Title : Name;
    }

    [[noreturn]] void Fail(const QString& Reason) const {
        QString Where = QStringLiteral("Report \"%1\"").arg(TemplateName());
        if (FBand != nullptr) Where += QStringLiteral(", band \"%1\"").arg(FBand->Name());
        throw EReportError(S(Where + ": " + Reason));
    }

    // ---- Before the layout: datasets, fields and aggregates ----

    TReportDataSet* FindDataSet(const QString& Name) const {
        for (TReportDataSet* DataSet : FDataSets)
            if (DataSet != nullptr && SameName(DataSet->UserName(), Name)) return DataSet;
        return nullptr;
    }

    TReportDataSet* OpenDataSet(const QString& Name) const {
        TReportDataSet* DataSet = FindDataSet(Name);
        if (DataSet == nullptr) Fail("unknown dataset \"" + Name + '"');
        if (DataSet->DataSet() == nullptr || !DataSet->DataSet()->Active())
            Fail("the dataset \"" + Name + "\" is not open");
        return DataSet;
    }

    void ResolveExpression(const TReportExprNode& Root, bool AggregatesAllowed) {
        ForEachNode(Root, [&](const TReportExprNode& Node) {
            if (Node.Kind == TReportExprKind::Aggregate && !AggregatesAllowed)
                Fail(QStringLiteral("a row condition or group condition cannot hold an aggregate"));
            if (Node.Kind != TReportExprKind::Field) return;
            TReportDataSet* DataSet = OpenDataSet(Node.DataSetName);
            TField* Field = DataSet->FindField(Node.FieldName);
            if (Field == nullptr)
                Fail(QStringLiteral("the dataset \"%1\" has no field \"%2\"")
                         .arg(Node.DataSetName, Node.FieldName));
            FFields[&Node] = {DataSet, Field};
        });
    }

    const TReportMasterBand* FindMaster(const QString& Name) const {
        for (const auto& Page : FTemplate.Pages)
            for (const auto& Master : Page->Masters)
                if (SameName(Master->Name(), Name)) return Master.get();
        return nullptr;
    }

    void AddAggregate(const TReportExprNode& Node, const TReportBand& Band, const TBandPlace& Place,
                      const TMemoSegment& Segment) {
        TAggregateSlot Slot;
        Slot.Node = &Node;
        const bool PrintedFixed = Segment.Format.Kind == TReportFormat::TKind::Number ||
                                  Segment.Format.Kind == TReportFormat::TKind::Fixed;
        if (Node.Function == TReportAggregate::Sum && &Node == Segment.Expression.get() &&
            PrintedFixed)
            Slot.AmountDecimals = Segment.Format.Decimals;
        Slot.HomeBand = &Band;
        Slot.Page = Place.Page;
        Slot.Master = Place.Master;
        Slot.Group = Place.Group;
        switch (Band.Kind()) {
            case TReportBandKind::GroupHeader:
            case TReportBandKind::GroupFooter:
                Slot.Scope = TScope::Group;
                break;
            case TReportBandKind::MasterHeader:
            case TReportBandKind::MasterData:
            case TReportBandKind::MasterFooter:
                Slot.Scope = TScope::Master;
                break;
            case TReportBandKind::PageHeader:
            case TReportBandKind::ColumnHeader:
            case TReportBandKind::PageFooter:
                Slot.Scope = TScope::Page;
                break;
            case TReportBandKind::ReportTitle:
            case TReportBandKind::Summary:
                Slot.Scope = TScope::Report;
                break;
        }
        if (!Node.BandName.isEmpty()) {
            const TReportMasterBand* Master = FindMaster(Node.BandName);
            if (Master == nullptr) Fail("no master band is named \"" + Node.BandName + '"');
            Slot.Sources.push_back(Master);
        } else if (Place.Master != nullptr) {
            Slot.Sources.push_back(Place.Master);
        } else {
            // The masters over the datasets the aggregate reads; every master of the page when
            // it reads none (COUNT()).
            std::vector<QString> Named;
            if (Node.Left)
                ForEachNode(*Node.Left, [&](const TReportExprNode& Inner) {
                    if (Inner.Kind == TReportExprKind::Field) Named.push_back(Inner.DataSetName);
                });
            for (const auto& Page : FTemplate.Pages)
                for (const auto& Master : Page->Masters) {
                    const bool Reads = std::any_of(Named.begin(), Named.end(), [&](const auto& N) {
                        return SameName(N, Master->DataSetName);
                    });
                    if (Named.empty() ? Page.get() == Place.Page : Reads)
                        Slot.Sources.push_back(Master.get());
                }
        }
        FSlotOfNode[&Node] = FSlots.size();
        FSlots.push_back(Slot);
    }

    void ResolveBand(const TReportBand* Band, const TBandPlace& Place) {
        if (Band == nullptr) return;
        FBand = Band;
        for (const auto& Object : Band->Objects) {
            if (Object->Kind() != TReportObjectKind::Memo) continue;
            for (const TMemoSegment& Segment : static_cast<TReportMemo&>(*Object).Segments()) {
                if (!Segment.Expression) continue;
                ResolveExpression(*Segment.Expression, true);
                ForEachNode(*Segment.Expression, [&](const TReportExprNode& Node) {
                    if (Node.Kind == TReportExprKind::Aggregate)
                        AddAggregate(Node, *Band, Place, Segment);
                });
            }
        }
    }

    // In print order, so that an error names the first band that would meet it.
    void Resolve() {
        for (const auto& Page : FTemplate.Pages) {
            const TBandPlace OnPage{Page.get(), nullptr, -1};
            ResolveBand(Page->ReportTitle.get(), OnPage);
            ResolveBand(Page->PageHeader.get(), OnPage);
            ResolveBand(Page->ColumnHeader.get(), OnPage);
            for (const auto& Master : Page->Masters) {
                FBand = Master.get();
                OpenDataSet(Master->DataSetName);
                if (Master->Filter) ResolveExpression(*Master->Filter, false);
                const TBandPlace InMaster{Page.get(), Master.get(), -1};
                ResolveBand(Master->Header.get(), InMaster);
                for (size_t I = 0; I < Master->Groups.size(); ++I) {
                    const TReportGroup& Group = Master->Groups[I];
                    FBand = Group.Header ? Group.Header.get() : Master.get();
                    ResolveExpression(*Group.Condition, false);
                    ResolveBand(Group.Header.get(), {Page.get(), Master.get(), int(I)});
                }
                ResolveBand(Master.get(), InMaster);
                for (size_t I = Master->Groups.size(); I-- > 0;)
                    ResolveBand(Master->Groups[I].Footer.get(), {Page.get(), Master.get(), int(I)});
                ResolveBand(Master->Footer.get(), InMaster);
            }
            ResolveBand(Page->Summary.get(), OnPage);
            ResolveBand(Page->PageFooter.get(), OnPage);
        }
        FBand = nullptr;
    }

    // ---- Datasets ----

    void DisableDataSets() {
        for (const auto& Page : FTemplate.Pages)
            for (const auto& Master : Page->Masters) {
                TDataSet* DataSet = FindDataSet(Master->DataSetName)->DataSet();
                const bool Known =
                    std::any_of(FWalked.begin(), FWalked.end(),
                                [&](const TWalkedDataSet& W) { return W.DataSet == DataSet; });
                if (Known) continue;
                FWalked.push_back({DataSet, DataSet->GetBookmark()});
                DataSet->DisableControls();
                FTotalRows += std::max(0, DataSet->RecordCount());
            }
    }

    // Never raises: it runs on the way out of errors too.
    void RestoreDataSets() noexcept {
        for (TWalkedDataSet& Walked : FWalked) {
            try {
                if (!Walked.Bookmark.empty() && Walked.DataSet->Active())
                    Walked.DataSet->GotoBookmark(Walked.Bookmark);
            } catch (...) {
                // The record is gone; the dataset stays where the walk left it.
            }
            try {
                Walked.DataSet->EnableControls();
            } catch (...) {
            }
        }
        FWalked.clear();
    }

    void CountRow() {
        ++FRowsDone;
        if (FTotalRows <= 0 || !FEvents.Progress) return;
        const int Percent = int(std::min<long long>(99, FRowsDone * 100 / FTotalRows));
        if (Percent != FLastPercent) {
            FLastPercent = Percent;
            FEvents.Progress(Percent);
        }
    }

    // ---- Aggregates ----

    void ResetSlots(TScope Scope, const TReportMasterBand* Master = nullptr, int Group = -1) {
        for (TAggregateSlot& Slot : FSlots)
            if (Slot.Scope == Scope && (Master == nullptr || Slot.Master == Master) &&
                (Group < 0 || Slot.Group == Group))
                Slot.Reset();
    }

    void Accumulate(const TReportMasterBand& Master) {
        for (TAggregateSlot& Slot : FSlots) {
            if (std::find(Slot.Sources.begin(), Slot.Sources.end(), &Master) == Slot.Sources.end())
                continue;
            if (Slot.Node->Function == TReportAggregate::Count) {
                Slot.Add(0);
                continue;
            }
            FBand = &Master;
            const TReportExprNode& Argument = *Slot.Node->Left;
            Slot.Add(ReportNumber(EvaluateReportExpression(Argument, *this), Argument));
        }
    }

    // ---- Pages and bands ----

    void StartPage(bool FirstOfDesignPage) {
        if (!FReport->Pages.empty() && FEvents.Continue && !FEvents.Continue())
            throw EReportCancelled(
                S(QStringLiteral("Report \"%1\": preparing was cancelled after %2 pages")
                      .arg(TemplateName())
                      .arg(FReport->Pages.size())));
        if (FReport->Pages.size() >= size_t(MaxPreparedPages)) {
            FBand = nullptr;
            Fail(QStringLiteral("more than %1 pages, more than a report may have; narrow its "
                                "period or filter")
                     .arg(MaxPreparedPages));
        }
        TPreparedPage& Page = FReport->Pages.emplace_back();
        Page.PaperSize = QSizeF(FPage->PaperWidth, FPage->PaperHeight);
        Page.Orientation = FPage->Orientation;
        ++FPageNumber;
        FY = FPage->TopMargin;
        FBottom = FPage->Height() - FPage->BottomMargin -
                  (FPage->PageFooter ? FPage->PageFooter->Height : 0);
        ResetSlots(TScope::Page);
        if (FirstOfDesignPage && FPage->ReportTitle) Place(*FPage->ReportTitle);
        if (FPage->PageHeader) Place(*FPage->PageHeader);
        if (FPage->ColumnHeader) Place(*FPage->ColumnHeader);
        FFresh = true;
    }

    void EndPage() {
        if (!FPage->PageFooter) return;
        FY = FPage->Height() - FPage->BottomMargin - FPage->PageFooter->Height;
        Place(*FPage->PageFooter);
    }

    void MakeRoom(double Height) {
        if (FFresh || FY + Height <= FBottom + 1e-6) return;
        EndPage();
        StartPage(false);
    }

    void Print(const TReportBand* Band) {
        if (Band == nullptr) return;
        MakeRoom(Band->Height);
        Place(*Band);
    }

    QString MemoText(const TReportMemo& Memo) {
        QString Text;
        for (const TMemoSegment& Segment : Memo.Segments())
            Text += Segment.Expression
                        ? ReportValueText(EvaluateReportExpression(*Segment.Expression, *this),
                                          Segment.Format)
                        : Segment.Literal;
        return Text;
    }

    void Place(const TReportBand& Band) {
        FBand = &Band;
        for (const auto& Object : Band.Objects) {
            TPreparedObject Out;
            Out.Kind = Object->Kind();
            Out.Name = Object->Name();
            Out.Bounds = Object->Bounds.translated(FPage->LeftMargin, FY);
            switch (Object->Kind()) {
                case TReportObjectKind::Memo: {
                    const auto& Memo = static_cast<const TReportMemo&>(*Object);
                    Out.Text = MemoText(Memo);
                    static_cast<TReportMemoStyle&>(Out) = Memo;
                    break;
                }
                case TReportObjectKind::Picture:
                    Out.Image = static_cast<const TReportPicture&>(*Object).Image();
                    break;
                case TReportObjectKind::Line: {
                    const auto& Line = static_cast<const TReportLine&>(*Object);
                    Out.LineColor = Line.Color;
                    Out.PenWidth = Line.PenWidth;
                    break;
                }
            }
            FReport->Pages.back().Objects.push_back(std::move(Out));
        }
        FY += Band.Height;
        FFresh = false;
    }

    // ---- Masters and groups ----

    void StartGroup(const TReportMasterBand& Master, int Group) {
        const TReportGroup& Entry = Master.Groups[size_t(Group)];
        if (Entry.Header) MakeRoom(Entry.Header->Height);
        ResetSlots(TScope::Group, &Master, Group);
        if (Entry.Header) Place(*Entry.Header);
    }

    void PrintFooters(const TReportMasterBand& Master, size_t FromLevel) {
        for (size_t I = Master.Groups.size(); I-- > FromLevel;)
            Print(Master.Groups[I].Footer.get());
    }

    std::vector<QString> GroupKeys(const TReportMasterBand& Master) {
        std::vector<QString> Keys;
        for (const TReportGroup& Group : Master.Groups) {
            FBand = Group.Header ? Group.Header.get() : &Master;
            Keys.push_back(ReportValueText(EvaluateReportExpression(*Group.Condition, *this), {}));
        }
        return Keys;
    }

    bool Accepts(const TReportMasterBand& Master) {
        if (!Master.Filter) return true;
        FBand = &Master;
        return ReportTruth(EvaluateReportExpression(*Master.Filter, *this));
    }

    void WalkMaster(const TReportMasterBand& Master) {
        TReportDataSet& Source = *FindDataSet(Master.DataSetName);
        TDataSet& DataSet = *Source.DataSet();
        ResetSlots(TScope::Master, &Master);
        Print(Master.Header.get());
        DataSet.First();
        if (!DataSet.Eof() && Source.OnFirst) Source.OnFirst(Source);
        std::vector<QString> PreviousKeys;
        TBookmark Previous;
        bool HavePrevious = false;
        const size_t Levels = Master.Groups.size();
        while (!DataSet.Eof()) {
            CountRow();
            if (Accepts(Master)) {
                const std::vector<QString> Keys = GroupKeys(Master);
                size_t Changed = 0;
                if (HavePrevious) {
                    Changed = Levels;
                    for (size_t I = 0; I < Levels && Changed == Levels; ++I)
                        if (Keys[I] != PreviousKeys[I]) Changed = I;
                    if (Changed < Levels) {
                        // Footers show the group that ends, so they print on its last record.
                        const TBookmark Here = DataSet.GetBookmark();
                        DataSet.GotoBookmark(Previous);
                        PrintFooters(Master, Changed);
                        DataSet.GotoBookmark(Here);
                    }
                }
                for (size_t I = Changed; I < Levels; ++I) StartGroup(Master, int(I));
                MakeRoom(Master.Height);
                Accumulate(Master);
                Place(Master);
                PreviousKeys = Keys;
                Previous = DataSet.GetBookmark();
                HavePrevious = true;
            }
            DataSet.Next();
            if (!DataSet.Eof() && Source.OnNext) Source.OnNext(Source);
        }
        if (HavePrevious) {
            DataSet.GotoBookmark(Previous);
            PrintFooters(Master, 0);
        }
        Print(Master.Footer.get());
    }

    void Lay() {
        for (const auto& Page : FTemplate.Pages) {
            FPage = Page.get();
            FBand = nullptr;
            if (Page->LeftMargin + Page->RightMargin >= Page->Width() ||
                Page->TopMargin + Page->BottomMargin >= Page->Height())
                Fail("the margins of page \"" + Page->Name() + "\" leave no room");
            StartPage(true);
            for (const auto& Master : Page->Masters) WalkMaster(*Master);
            Print(Page->Summary.get());
            EndPage();
        }
        const QString Mark{QChar(TotalPagesMark)};
        const QString Total = QString::number(FReport->Pages.size());
        for (TPreparedPage& Page : FReport->Pages)
            for (TPreparedObject& Object : Page.Objects) Object.Text.replace(Mark, Total);
    }

    const TReportTemplate& FTemplate;
    const std::vector<TReportDataSet*>& FDataSets;
    const TReportEngineEvents& FEvents;
    std::shared_ptr<TPreparedReport> FReport;
    QDate FPrintDate;

    std::unordered_map<const TReportExprNode*, TResolvedField> FFields;
    std::vector<TAggregateSlot> FSlots;
    std::unordered_map<const TReportExprNode*, size_t> FSlotOfNode;
    std::vector<TWalkedDataSet> FWalked;
    long long FTotalRows = 0, FRowsDone = 0;
    int FLastPercent = -1;

    const TReportPage* FPage = nullptr;
    const TReportBand* FBand = nullptr;  // the band being worked on, for messages
    int FPageNumber = 0;
    double FY = 0, FBottom = 0;
    bool FFresh = true;
};

}  // namespace

std::shared_ptr<TPreparedReport> PrepareReportPages(const TReportTemplate& Template,
                                                    const std::vector<TReportDataSet*>& DataSets,
                                                    const QString& ReportName,
                                                    const TReportEngineEvents& Events) {
    return TReportEngine(Template, DataSets, ReportName, Events).Run();
}
