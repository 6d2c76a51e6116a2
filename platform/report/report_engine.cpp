// Laying a report template out into pages.

#include "platform/report/report_engine.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cassert>
#include <optional>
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

// The progress of preparing goes in steps of this many percent.
constexpr int ProgressStep = 5;

std::atomic<long long> LooksMade{0};

// Positions closer than this (units) are the same.
constexpr double Nearly = 1e-6;

// An object of a band as laid out for one print, placed from the band's top-left corner.
struct TBandObject {
    TPreparedObject Object;
    bool Grows = false;
    double LeastHeight = 0;  // a growing memo is never shorter
};

// A band as laid out for one print. Growing memos are as tall as their texts need and what
// lies below them has moved down with their feet; the height has grown with them.
struct TBandLayout {
    std::vector<TBandObject> Objects;
    double Height = 0;
    bool Grows = false;  // holds a growing memo
};

// A band cut at the foot of a page: the part printed there and the part that goes on at the
// top of the next page. Progress tells whether the first part holds anything.
struct TBandCut {
    TBandLayout First, Rest;
    bool Progress = false;
};

bool HasGrowingMemo(const TReportBand& Band) {
    return std::any_of(Band.Objects.begin(), Band.Objects.end(), [](const auto& Object) {
        return Object->Kind() == TReportObjectKind::Memo &&
               static_cast<const TReportMemo&>(*Object).Grow;
    });
}

// The number of pages is known only once every page is made; a growing memo that shows it
// keeps room for this many digits.
constexpr int TotalPagesRoom = 5;

// FitMemoText for a memo whose text may hold the mark of the pages' total.
TMemoTextFit FitGrowingMemo(const TPreparedObject& Memo, double MaxHeight) {
    const QChar Mark(TotalPagesMark);
    if (!Memo.Text.contains(Mark)) return FitMemoText(Memo, MaxHeight);
    TPreparedObject Probe = Memo;
    Probe.Text.replace(Mark, QString(TotalPagesRoom, QChar('0')));
    TMemoTextFit Fit = FitMemoText(Probe, MaxHeight);
    // Back to a place in the memo's own text; a total cut across goes on whole.
    qsizetype Own = 0, InProbe = 0;
    while (Own < Memo.Text.size()) {
        const qsizetype Width = Memo.Text[Own] == Mark ? TotalPagesRoom : 1;
        if (InProbe + Width > Fit.Rest) break;
        InProbe += Width;
        ++Own;
    }
    Fit.Rest = Own;
    return Fit;
}

// The text before Rest, without the line break it ends with.
QString TextBefore(const QString& Text, qsizetype Rest) {
    QString Before = Text.left(Rest);
    if (Before.endsWith('\n')) Before.chop(1);
    if (Before.endsWith('\r')) Before.chop(1);
    return Before;
}

bool IsWideText(TFieldType DataType) {
    return DataType == ftWideString || DataType == ftFixedWideChar;
}

// Appends a wide text field's native value (little-endian UTF-16 code units, ending at the
// first zero or after Units) as the field's text reads: a surrogate without its pair becomes
// U+FFFD.
void AppendWideFieldText(const uint8_t* Bytes, int32_t Units, QString& Text) {
    // The units are read once, as they are copied: the room a full field needs is taken and
    // what the text leaves of it given back, which keeps the string's capacity.
    const qsizetype Start = Text.size();
    Text.resize(Start + std::max(Units, 0));
    QChar* Out = Text.data() + Start;
    qsizetype Length = 0;
    bool Surrogates = false;
    for (; Length < Units; ++Length) {
        const auto Unit = char16_t(Bytes[2 * Length] | (Bytes[2 * Length + 1] << 8));
        if (Unit == 0) break;
        Out[Length] = QChar(Unit);
        Surrogates |= QChar::isSurrogate(Unit);
    }
    Text.resize(Start + Length);
    if (!Surrogates) return;
    QChar* Chars = Text.data() + Start;
    for (qsizetype I = 0; I < Length; ++I) {
        if (!Chars[I].isSurrogate()) continue;
        if (Chars[I].isHighSurrogate() && I + 1 < Length && Chars[I + 1].isLowSurrogate())
            ++I;
        else
            Chars[I] = QChar::ReplacementCharacter;
    }
}

QString WideFieldText(const uint8_t* Bytes, int32_t Units) {
    QString Text;
    AppendWideFieldText(Bytes, Units, Text);
    return Text;
}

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

std::atomic<bool> PagesOnDemand{true};

// How a band without growing memos prints, the same for every print of it in one report whose
// objects no row event changes: each object's look and place, and the page's left margin.
struct TBandStamp {
    struct TItem {
        std::shared_ptr<const TPreparedLook> Look;
        QRectF Bounds;
        bool Memo = false;
    };
    std::vector<TItem> Items;
    double Left = 0;
};

// What the pages of one report made on demand share: the bands' stamps, and the pages' total
// once every page is laid out.
struct TDeferredReport {
    std::vector<TBandStamp> Stamps;
    QString TotalPages;
};

// A page whose objects are made when first asked for. It holds, in the order they were printed,
// the objects placed while it was laid out (headers, growing bands) and the bands without
// growing memos, each with its top and its memos' texts; the objects are what the bands would
// have put there at once.
class TDeferredPage final : public TPreparedObjectMaker {
public:
    // A print: Stamp's band at Y, or, for NoStamp, the placed objects up to PlacedEnd.
    struct TEntry {
        uint32_t Stamp = 0;
        size_t PlacedEnd = 0;
        double Y = 0;
    };
    static constexpr uint32_t NoStamp = UINT32_MAX;

    explicit TDeferredPage(std::shared_ptr<const TDeferredReport> Report)
        : FReport(std::move(Report)) {}

    void Make(std::vector<TPreparedObject>& Objects) const override {
        Objects.reserve(Count);
        const QChar Mark(TotalPagesMark);
        auto WithTotal = [&](TPreparedObject& Object) {
            if (Object.Text.contains(Mark)) Object.Text.replace(Mark, FReport->TotalPages);
        };
        size_t Placed = 0, Text = 0;
        qsizetype From = 0;
        for (const TEntry& Entry : Entries) {
            if (Entry.Stamp == NoStamp) {
                for (; Placed < Entry.PlacedEnd; ++Placed)
                    WithTotal(Objects.emplace_back(PlacedObjects[Placed]));
                continue;
            }
            const TBandStamp& Stamp = FReport->Stamps[Entry.Stamp];
            for (const TBandStamp::TItem& Item : Stamp.Items) {
                TPreparedObject& Out = Objects.emplace_back();
                Out.SetLook(Item.Look);
                Out.Bounds = Item.Bounds;
                Out.Bounds.translate(Stamp.Left, Entry.Y);
                if (!Item.Memo) continue;
                const qsizetype To = TextEnds[Text++];
                if (To > From) Out.Text = QString(Chars.constData() + From, To - From);
                From = To;
                WithTotal(Out);
            }
        }
    }

    std::vector<TEntry> Entries;
    std::vector<TPreparedObject> PlacedObjects;
    QString Chars;                    // the memos' texts one after another
    std::vector<qsizetype> TextEnds;  // where each memo's text ends in Chars
    size_t Count = 0;                 // the objects the page holds

private:
    std::shared_ptr<const TDeferredReport> FReport;
};

std::atomic<bool> WalksNarrowed{true};
std::atomic<long long> NarrowedWalks{0};

// The filter a database reads for a row condition that names a text a field of the walked
// dataset must equal ("Guests.Blacklist = 'True'"), and that field's node; empty for any other
// condition.
std::pair<std::string, const TReportExprNode*> NarrowingFilter(const TReportMasterBand& Master) {
    const TReportExprNode* Condition = Master.Filter.get();
    if (Condition == nullptr || Condition->Kind != TReportExprKind::Binary ||
        Condition->Operator != TReportOperator::Equal || !Condition->Left || !Condition->Right)
        return {};
    const TReportExprNode* Field = Condition->Left.get();
    const TReportExprNode* Text = Condition->Right.get();
    if (Field->Kind == TReportExprKind::Text) std::swap(Field, Text);
    if (Field->Kind != TReportExprKind::Field || Text->Kind != TReportExprKind::Text ||
        !SameName(Field->DataSetName, Master.DataSetName) || Field->FieldName.isEmpty() ||
        Text->Text.isEmpty() || Text->Text.contains('\'') || Text->Text.contains('\\'))
        return {};
    for (const QChar Char : Field->FieldName)
        if (!Char.isLetterOrNumber() && Char != '_') return {};
    return {S(Field->FieldName + QStringLiteral(" = '") + Text->Text + '\''), Field};
}

bool IsText(TFieldType DataType) {
    return DataType == ftString || DataType == ftFixedChar || IsWideText(DataType);
}

// While a master band walks its dataset, the dataset's own filter keeps only the records whose
// field holds the text the band's row condition names, so that a database steps over the
// others without reading them; the band still tests every record it is given, so it prints
// the same rows. A dataset already filtered, or one that refuses the filter, is walked whole.
class TNarrowedWalk {
public:
    TNarrowedWalk(TDataSet& DataSet, const std::string& Filter) : FDataSet(DataSet) {
        if (Filter.empty() || !WalksNarrowed.load() || DataSet.Filtered()) return;
        FFilter = DataSet.Filter();
        FNarrowed = true;
        try {
            DataSet.SetFilter(Filter);
            DataSet.SetFiltered(true);
            ++NarrowedWalks;
        } catch (...) {
            Restore();
        }
    }
    ~TNarrowedWalk() { Restore(); }
    TNarrowedWalk(const TNarrowedWalk&) = delete;
    TNarrowedWalk& operator=(const TNarrowedWalk&) = delete;

private:
    void Restore() noexcept {
        if (!FNarrowed) return;
        FNarrowed = false;
        try {
            if (FDataSet.Filtered()) FDataSet.SetFiltered(false);
            FDataSet.SetFilter(FFilter);
        } catch (...) {
            // The dataset keeps the filter it refused to drop; the walk is over either way.
        }
    }

    TDataSet& FDataSet;
    std::string FFilter;
    bool FNarrowed = false;
};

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
                DeferWhereItMayBe();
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
        const TField& Field = *Found->second.Field;
        if (!IsWideText(Field.DataType())) return ValueOfField(Field);
        const int32_t Units = ReadWideField(Field);
        if (Units < 0) return {};
        return TReportValue::OfText(WideFieldText(FFieldBuffer.data(), Units));
    }

    TReportValue AggregateValue(const TReportExprNode& Node) override {
        auto Found = FSlotOfNode.find(&Node);
        assert(Found != FSlotOfNode.end());
        return TReportValue::OfNumber(FSlots[Found->second].Result());
    }

    int PageNumber() override { return FPageNumber; }
    QDate PrintDate() override { return FPrintDate; }

private:
    // Reads a wide text field's native value into the field buffer, straight into the report's
    // text without a copy through UTF-8 for every row: the code units it may hold, or -1 when it
    // has no value.
    int32_t ReadWideField(const TField& Field) {
        FFieldBuffer.assign(size_t(std::max(Field.DataSize(), 2)), 0);
        if (!Field.GetData(FFieldBuffer.data())) return -1;
        return std::min(Field.Size(), int32_t(FFieldBuffer.size() / 2));
    }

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

    // Pages are made on demand unless a row event of a walked dataset may change the template's
    // objects while the rows are laid out: then each object takes its look as it is printed.
    void DeferWhereItMayBe() {
        FDeferred.reset();
        if (!PagesOnDemand.load()) return;
        for (const auto& Page : FTemplate.Pages)
            for (const auto& Master : Page->Masters) {
                const TReportDataSet* Walked = FindDataSet(Master->DataSetName);
                if (Walked->OnFirst || Walked->OnNext) return;
            }
        FDeferred = std::make_shared<TDeferredReport>();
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

    // The share of rows done, in steps of ProgressStep: a progress window repaints itself at
    // each, which for a report of a few thousand rows costs more than laying a row out.
    void CountRow() {
        ++FRowsDone;
        if (FTotalRows <= 0 || !FEvents.Progress) return;
        int Percent = int(std::min<long long>(99, FRowsDone * 100 / FTotalRows));
        Percent -= Percent % ProgressStep;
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
        // A page holds about as many objects as the one before it.
        const size_t Before = FPageObjects != nullptr ? FPageObjects->size() : 0;
        TPreparedPage& Page = FReport->Pages.emplace_back();
        if (FDeferred) {
            auto Deferred = std::make_shared<TDeferredPage>(FDeferred);
            if (FPageLater) {
                Deferred->Entries.reserve(FPageLater->Entries.size());
                Deferred->TextEnds.reserve(FPageLater->TextEnds.size());
                // The room the last page took at its fullest: a wide field is appended at its
                // whole width before the text is cut to its end.
                Deferred->Chars.reserve(FPageLater->Chars.capacity());
            }
            FPageLater = Deferred;
            Page.Objects.MakeLater(std::move(Deferred));
        } else {
            FPageObjects = &Page.Objects.Edit();
            FPageObjects->reserve(Before);
        }
        Page.PaperSize = QSizeF(FPage->PaperWidth, FPage->PaperHeight);
        Page.Orientation = FPage->Orientation;
        ++FPageNumber;
        FY = FPage->TopMargin;
        FBottom = FPage->Height() - FPage->BottomMargin -
                  (FPage->PageFooter ? FPage->PageFooter->Height : 0);
        ResetSlots(TScope::Page);
        if (FirstOfDesignPage && FPage->ReportTitle) PlaceHeader(*FPage->ReportTitle);
        if (FPage->PageHeader) PlaceHeader(*FPage->PageHeader);
        if (FPage->ColumnHeader) PlaceHeader(*FPage->ColumnHeader);
        FFresh = true;
    }

    void EndPage() {
        if (!FPage->PageFooter) return;
        FY = FPage->Height() - FPage->BottomMargin - FPage->PageFooter->Height;
        PutFixed(*FPage->PageFooter);
    }

    void NewPage() {
        EndPage();
        StartPage(false);
    }

    bool Fits(double Height) const { return FFresh || FY + Height <= FBottom + Nearly; }

    void MakeRoom(double Height) {
        if (!Fits(Height)) NewPage();
    }

    // Prints a band below the last one, or at the top of a new page when it does not fit there.
    // A row (Counted) adds itself to the totals before its texts are computed; when it moves to
    // a new page, the totals of the page it leaves do not count it.
    void Print(const TReportBand* Band, const TReportMasterBand* Counted = nullptr) {
        if (Band == nullptr) return;
        if (!HasGrowingMemo(*Band)) {
            MakeRoom(Band->Height);
            if (Counted != nullptr) Accumulate(*Counted);
            PutFixed(*Band);
            return;
        }
        std::vector<TAggregateSlot> Before;
        if (Counted != nullptr) {
            Before = FSlots;
            Accumulate(*Counted);
        }
        TBandLayout Layout = Build(*Band);
        if (!Fits(Layout.Height)) {
            if (Counted != nullptr) FSlots = std::move(Before);
            NewPage();
            if (Counted != nullptr) Accumulate(*Counted);
            Layout = Build(*Band);
        }
        PlaceGrowing(std::move(Layout));
    }

    // Headers stand at the top of the sheet: one that grows taller than the room below them is
    // cut at the foot of the page, and what its memos hold beyond is left out.
    void PlaceHeader(const TReportBand& Band) {
        TBandLayout Layout = Build(Band);
        if (Layout.Grows && FY + Layout.Height > FBottom + Nearly)
            Layout = CutBand(std::move(Layout), std::max(0.0, FBottom - FY)).First;
        Put(std::move(Layout));
    }

    // A band taller than the room left on its page is cut at the foot of the page and goes on
    // at the top of the next, as long as it needs. A line that finds no room on a page of its
    // own would find none anywhere: the memo keeps what fit and the rest is left out.
    void PlaceGrowing(TBandLayout Layout) {
        bool OnOwnPage = false;
        while (FY + Layout.Height > FBottom + Nearly) {
            // The band is kept for a second try only where one may come.
            const double At = std::max(0.0, FBottom - FY);
            TBandCut Cut = OnOwnPage ? CutBand(std::move(Layout), At) : CutBand(Layout, At);
            if (!Cut.Progress && !OnOwnPage) {
                // Nothing of it fits below the headers here; a page without the title has more.
                NewPage();
                OnOwnPage = true;
                continue;
            }
            Put(std::move(Cut.First));
            if (!Cut.Progress || Cut.Rest.Objects.empty()) return;
            NewPage();
            OnOwnPage = true;
            Layout = std::move(Cut.Rest);
        }
        Put(std::move(Layout));
    }

    // Appends the memo's text to Text: its pieces one after another, then, for a memo that
    // skips blank lines, its lines trimmed and the empty ones dropped.
    void AppendMemoText(const TReportMemo& Memo, QString& Text) {
        if (!Memo.SkipBlankLines) {
            AppendMemoPieces(Memo, Text);
            return;
        }
        QString Whole;
        AppendMemoPieces(Memo, Whole);
        bool First = true;
        for (QStringView Line : QStringView(Whole).split(u'\n')) {
            Line = Line.trimmed();
            if (Line.isEmpty()) continue;
            if (!First) Text += u'\n';
            Text += Line;
            First = false;
        }
    }

    // Appends the memo's pieces to Text one after another, wide text fields copied in straight
    // from the record.
    void AppendMemoPieces(const TReportMemo& Memo, QString& Text) {
        for (const TMemoSegment& Segment : Memo.Segments()) {
            if (!Segment.Expression) {
                Text += Segment.Literal;
                continue;
            }
            const TReportExprNode& Node = *Segment.Expression;
            if (Node.Kind == TReportExprKind::Field &&
                Segment.Format.Kind == TReportFormat::TKind::General) {
                auto Found = FFields.find(&Node);
                assert(Found != FFields.end());
                const TField& Field = *Found->second.Field;
                if (IsWideText(Field.DataType())) {
                    const int32_t Units = ReadWideField(Field);
                    if (Units >= 0) AppendWideFieldText(FFieldBuffer.data(), Units, Text);
                    continue;
                }
            }
            Text += ReportValueText(EvaluateReportExpression(Node, *this), Segment.Format);
        }
    }

    QString MemoText(const TReportMemo& Memo) {
        const std::vector<TMemoSegment>& Segments = Memo.Segments();
        // One piece is the text itself, without a copy into another.
        if (Segments.size() == 1 && !Memo.SkipBlankLines)
            return Segments.front().Expression
                       ? ReportValueText(
                             EvaluateReportExpression(*Segments.front().Expression, *this),
                             Segments.front().Format)
                       : Segments.front().Literal;
        QString Text;
        AppendMemoText(Memo, Text);
        return Text;
    }

    // The look the object prints with now: the one made for it last while the object still
    // looks the same (a row event may change a memo's style from one row to the next).
    const std::shared_ptr<const TPreparedLook>& LookOf(const TReportObject& Object) {
        std::shared_ptr<const TPreparedLook>& Look = FLooks[&Object];
        if (!Look || !LooksAlike(*Look, Object)) {
            Look = MakeLook(Object);
            ++LooksMade;
        }
        return Look;
    }

    static bool SameStyle(const TReportMemoStyle& A, const TReportMemoStyle& B) {
        return A.Font.Size == B.Font.Size && A.Font.Bold == B.Font.Bold &&
               A.Font.Italic == B.Font.Italic && A.Font.Underline == B.Font.Underline &&
               A.Font.Color == B.Font.Color && A.Color == B.Color && A.HAlign == B.HAlign &&
               A.VAlign == B.VAlign && A.WordWrap == B.WordWrap && A.Frame == B.Frame &&
               A.FrameColor == B.FrameColor && A.FrameWidth == B.FrameWidth &&
               A.Font.Name == B.Font.Name;
    }

    static bool LooksAlike(const TPreparedLook& Look, const TReportObject& Object) {
        switch (Object.Kind()) {
            case TReportObjectKind::Memo:
                return SameStyle(Look, static_cast<const TReportMemo&>(Object));
            case TReportObjectKind::Picture:
                return Look.Image.cacheKey() ==
                       static_cast<const TReportPicture&>(Object).Image().cacheKey();
            case TReportObjectKind::Line: {
                const auto& Line = static_cast<const TReportLine&>(Object);
                return Look.LineColor == Line.Color && Look.PenWidth == Line.PenWidth;
            }
        }
        return false;
    }

    static std::shared_ptr<const TPreparedLook> MakeLook(const TReportObject& Object) {
        auto Look = std::make_shared<TPreparedLook>();
        Look->Kind = Object.Kind();
        Look->Name = Object.Name();
        switch (Object.Kind()) {
            case TReportObjectKind::Memo:
                static_cast<TReportMemoStyle&>(*Look) = static_cast<const TReportMemo&>(Object);
                break;
            case TReportObjectKind::Picture:
                Look->Image = static_cast<const TReportPicture&>(Object).Image();
                break;
            case TReportObjectKind::Line: {
                const auto& Line = static_cast<const TReportLine&>(Object);
                Look->LineColor = Line.Color;
                Look->PenWidth = Line.PenWidth;
                break;
            }
        }
        return Look;
    }

    // Fills Out with the object as printed, its text computed; true for a memo that grows
    // (unless MayGrow is false).
    bool MakeObject(const TReportObject& Object, TPreparedObject& Out, bool MayGrow) {
        Out.SetLook(LookOf(Object));
        Out.Bounds = Object.Bounds;
        if (Object.Kind() != TReportObjectKind::Memo) return false;
        const auto& Memo = static_cast<const TReportMemo&>(Object);
        Out.Text = MemoText(Memo);
        return MayGrow && Memo.Grow;
    }

    // The band's objects with their texts computed, placed within the band; its growing memos
    // as tall as their texts need.
    TBandLayout Build(const TReportBand& Band) {
        FBand = &Band;
        TBandLayout Layout;
        Layout.Height = Band.Height;
        Layout.Objects.reserve(Band.Objects.size());
        for (const auto& Object : Band.Objects) {
            TBandObject& Item = Layout.Objects.emplace_back();
            Item.Grows = MakeObject(*Object, Item.Object, true);
            if (Object->Kind() == TReportObjectKind::Memo)
                Item.LeastHeight = Object->Bounds.height();
            Layout.Grows = Layout.Grows || Item.Grows;
        }
        if (Layout.Grows) Stretch(Layout);
        return Layout;
    }

    // Puts a band without growing memos on the page below the last band, its objects made in
    // their place on the page: what Build and Put would put with no memo growing, without the
    // band's own copy.
    void PutFixed(const TReportBand& Band) {
        FBand = &Band;
        if (FPageLater) {
            PutFixedLater(Band);
            return;
        }
        std::vector<TPreparedObject>& Objects = *FPageObjects;
        for (const auto& Object : Band.Objects) {
            TPreparedObject& Out = Objects.emplace_back();
            MakeObject(*Object, Out, false);
            Out.Bounds.translate(FPage->LeftMargin, FY);
            NoteTotalPagesMark(Objects.size() - 1);
        }
        FY += Band.Height;
        FFresh = false;
    }

    // PutFixed on a page made on demand: the band's top and its memos' texts.
    void PutFixedLater(const TReportBand& Band) {
        TDeferredPage& Page = *FPageLater;
        Page.Entries.push_back({StampOf(Band), 0, FY});
        for (const auto& Object : Band.Objects) {
            if (Object->Kind() != TReportObjectKind::Memo) continue;
            AppendMemoText(static_cast<const TReportMemo&>(*Object), Page.Chars);
            Page.TextEnds.push_back(Page.Chars.size());
        }
        Page.Count += Band.Objects.size();
        FY += Band.Height;
        FFresh = false;
    }

    // The stamp of a band printed without growing memos, made on its first print.
    uint32_t StampOf(const TReportBand& Band) {
        auto [Found, Added] = FStampOf.try_emplace(&Band, uint32_t(FDeferred->Stamps.size()));
        if (!Added) return Found->second;
        TBandStamp& Stamp = FDeferred->Stamps.emplace_back();
        Stamp.Left = FPage->LeftMargin;
        for (const auto& Object : Band.Objects)
            Stamp.Items.push_back(
                {LookOf(*Object), Object->Bounds, Object->Kind() == TReportObjectKind::Memo});
        return Found->second;
    }

    // Remembers a printed memo whose text holds the mark of the pages' total, which is known
    // only once every page is made.
    void NoteTotalPagesMark(size_t Index) {
        if ((*FPageObjects)[Index].Text.contains(QChar(TotalPagesMark)))
            FMarked.emplace_back(FReport->Pages.size() - 1, Index);
    }

    // Gives every growing memo the height its text needs, never less than its least height, and
    // moves each object as far as the lowest foot of the growing memos above it moved; the
    // band's foot moves the same way. A text taller than the page is given more than the page
    // holds, so that the band is cut.
    void Stretch(TBandLayout& Layout) const {
        std::vector<TBandObject>& Objects = Layout.Objects;
        std::vector<size_t> Growing;
        for (size_t I = 0; I < Objects.size(); ++I)
            if (Objects[I].Grows) Growing.push_back(I);
        if (Growing.empty()) return;
        const double PageHeight = FPage->Height();
        std::vector<double> Change(Objects.size(), 0);
        for (size_t I : Growing) {
            const TPreparedObject& Memo = Objects[I].Object;
            const TMemoTextFit Fit = FitGrowingMemo(Memo, PageHeight);
            const double Needed = Fit.Rest < Memo.Text.size() ? PageHeight + 1 : Fit.Height;
            Change[I] = std::max(Objects[I].LeastHeight, Needed) - Memo.Bounds.height();
        }
        // How far the feet of the growing memos wholly above Top moved: the lowest of them.
        std::vector<double> Move(Objects.size(), 0);
        auto FeetAbove = [&](double Top) {
            std::optional<double> Lowest;
            for (size_t J : Growing) {
                const QRectF& Above = Objects[J].Object.Bounds;
                if (Above.top() < Top - Nearly && Above.bottom() <= Top + Nearly)
                    Lowest = std::max(Lowest.value_or(Move[J] + Change[J]), Move[J] + Change[J]);
            }
            return Lowest.value_or(0);
        };
        // Top down, so that a memo's own move is known before the objects below it move.
        std::vector<size_t> Order(Objects.size());
        for (size_t I = 0; I < Order.size(); ++I) Order[I] = I;
        std::stable_sort(Order.begin(), Order.end(), [&](size_t A, size_t B) {
            return Objects[A].Object.Bounds.top() < Objects[B].Object.Bounds.top();
        });
        for (size_t I : Order) Move[I] = FeetAbove(Objects[I].Object.Bounds.top());
        double Height = Layout.Height + FeetAbove(Layout.Height);
        for (size_t I = 0; I < Objects.size(); ++I) {
            QRectF& Bounds = Objects[I].Object.Bounds;
            Bounds.translate(0, Move[I]);
            if (!Objects[I].Grows) continue;
            Bounds.setHeight(Bounds.height() + Change[I]);
            Height = std::max(Height, Bounds.bottom());
        }
        Layout.Height = Height;
    }

    // Cuts a band At units below its top. What starts above the cut stays, whole; a growing
    // memo across it keeps the lines that fit above it and goes on with the others at the top
    // of the rest, as tall as they need; what starts below the cut goes on, as far below the
    // rest's top as it was below the cut.
    TBandCut CutBand(TBandLayout Layout, double At) const {
        TBandCut Cut;
        Cut.First.Height = At;
        Cut.Rest.Height = std::max(0.0, Layout.Height - At);
        for (TBandObject& Item : Layout.Objects) {
            QRectF& Bounds = Item.Object.Bounds;
            if (Bounds.top() >= At - Nearly) {
                Bounds.translate(0, -At);
                Cut.Rest.Grows = Cut.Rest.Grows || Item.Grows;
                Cut.Rest.Objects.push_back(std::move(Item));
                continue;
            }
            if (!Item.Grows || Bounds.bottom() <= At + Nearly) {
                Cut.Progress = true;
                Cut.First.Objects.push_back(std::move(Item));
                continue;
            }
            const TMemoTextFit Fit = FitGrowingMemo(Item.Object, At - Bounds.top());
            TBandObject Head = Item;
            Head.Object.Text = TextBefore(Item.Object.Text, Fit.Rest);
            Head.Object.Bounds.setHeight(At - Bounds.top());
            Cut.Progress = Cut.Progress || Fit.Rest > 0;
            Cut.First.Objects.push_back(std::move(Head));
            if (Fit.Rest >= Item.Object.Text.size()) continue;
            Item.Object.Text = Item.Object.Text.mid(Fit.Rest);
            Bounds = QRectF(Bounds.left(), 0, Bounds.width(), Bounds.bottom() - At);
            Item.LeastHeight = 0;
            Cut.Rest.Grows = true;
            Cut.Rest.Objects.push_back(std::move(Item));
        }
        Stretch(Cut.Rest);
        return Cut;
    }

    // Puts the band's objects on the page below the last band.
    void Put(TBandLayout&& Layout) {
        if (FPageLater) {
            TDeferredPage& Page = *FPageLater;
            for (TBandObject& Item : Layout.Objects) {
                Item.Object.Bounds.translate(FPage->LeftMargin, FY);
                Page.PlacedObjects.push_back(std::move(Item.Object));
            }
            if (Page.Entries.empty() || Page.Entries.back().Stamp != TDeferredPage::NoStamp)
                Page.Entries.push_back({TDeferredPage::NoStamp, 0, 0});
            Page.Entries.back().PlacedEnd = Page.PlacedObjects.size();
            Page.Count += Layout.Objects.size();
            FY += Layout.Height;
            FFresh = false;
            return;
        }
        std::vector<TPreparedObject>& Objects = *FPageObjects;
        for (TBandObject& Item : Layout.Objects) {
            Item.Object.Bounds.translate(FPage->LeftMargin, FY);
            Objects.push_back(std::move(Item.Object));
            NoteTotalPagesMark(Objects.size() - 1);
        }
        FY += Layout.Height;
        FFresh = false;
    }

    // ---- Masters and groups ----

    void StartGroup(const TReportMasterBand& Master, int Group) {
        ResetSlots(TScope::Group, &Master, Group);
        Print(Master.Groups[size_t(Group)].Header.get());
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

    // The filter that narrows the master's walk: none for a dataset with row events, which see
    // every record, nor for a field that is not a text, which the band and a database may
    // compare with a text in other ways.
    std::string NarrowingFilterOf(const TReportMasterBand& Master,
                                  const TReportDataSet& Source) const {
        if (Source.OnFirst || Source.OnNext) return {};
        auto [Filter, Node] = NarrowingFilter(Master);
        if (Filter.empty()) return {};
        auto Found = FFields.find(Node);
        if (Found == FFields.end() || !IsText(Found->second.Field->DataType())) return {};
        return Filter;
    }

    void WalkMaster(const TReportMasterBand& Master) {
        TReportDataSet& Source = *FindDataSet(Master.DataSetName);
        TDataSet& DataSet = *Source.DataSet();
        ResetSlots(TScope::Master, &Master);
        // A header over no rows is a heading of nothing: it waits for the first row, unless the
        // template asks for it (and the footer) whatever the rows.
        if (Master.PrintIfEmpty) Print(Master.Header.get());
        const TNarrowedWalk Narrowed(DataSet, NarrowingFilterOf(Master, Source));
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
                if (!HavePrevious && !Master.PrintIfEmpty) Print(Master.Header.get());
                for (size_t I = Changed; I < Levels; ++I) StartGroup(Master, int(I));
                Print(&Master, &Master);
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
        if (HavePrevious || Master.PrintIfEmpty) Print(Master.Footer.get());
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
        if (FDeferred) FDeferred->TotalPages = Total;
        for (const auto& [Page, Index] : FMarked)
            FReport->Pages[Page].Objects.Edit()[Index].Text.replace(Mark, Total);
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
    std::vector<uint8_t> FFieldBuffer;  // a field's native value, reused for every row
    // The look each template object printed with last.
    std::unordered_map<const TReportObject*, std::shared_ptr<const TPreparedLook>> FLooks;
    // The page and place of every printed memo whose text holds the mark of the pages' total.
    std::vector<std::pair<size_t, size_t>> FMarked;
    // The objects of the page being laid out, made at once; or, when pages are made on demand,
    // what all pages share and the page being laid out.
    std::vector<TPreparedObject>* FPageObjects = nullptr;
    std::shared_ptr<TDeferredReport> FDeferred;
    std::shared_ptr<TDeferredPage> FPageLater;
    std::unordered_map<const TReportBand*, uint32_t> FStampOf;
    long long FTotalRows = 0, FRowsDone = 0;
    int FLastPercent = -1;

    const TReportPage* FPage = nullptr;
    const TReportBand* FBand = nullptr;  // the band being worked on, for messages
    int FPageNumber = 0;
    double FY = 0, FBottom = 0;
    bool FFresh = true;
};

}  // namespace

long long PreparedLookCount() { return LooksMade.load(); }

bool SetReportPagesMadeOnDemand(bool On) { return PagesOnDemand.exchange(On); }

bool SetReportWalksNarrowedByFilters(bool On) { return WalksNarrowed.exchange(On); }

long long ReportWalksNarrowedByFilters() { return NarrowedWalks.load(); }

std::shared_ptr<TPreparedReport> PrepareReportPages(const TReportTemplate& Template,
                                                    const std::vector<TReportDataSet*>& DataSets,
                                                    const QString& ReportName,
                                                    const TReportEngineEvents& Events) {
    return TReportEngine(Template, DataSets, ReportName, Events).Run();
}
