// The report object.

#include "platform/report/report.h"

#include <QFileInfo>
#include <algorithm>

#include "platform/report/report_engine.h"
#include "platform/report/report_preview.h"
#include "platform/report/template_reader.h"

TReport::TReport(QString Name)
    : FName(std::move(Name)), FPrepared(std::make_shared<TPreparedReport>()) {}

TReport::~TReport() = default;

void TReport::Clear() {
    FTemplate.reset();
    FPrepared = std::make_shared<TPreparedReport>();
    FReportName.clear();
}

bool TReport::LoadFromFile(const QString& FileName, bool ExceptionIfNotFound) {
    Clear();
    if (!QFileInfo(FileName).isFile()) {
        if (!ExceptionIfNotFound) return false;
        throw EReportError(S(QStringLiteral("Report template \"%1\" not found").arg(FileName)));
    }
    FTemplate = ReadReportTemplate(FileName);
    return true;
}

TReportObject* TReport::FindObject(const QString& Name) const {
    return FTemplate ? FTemplate->FindObject(Name) : nullptr;
}

TReportMemo* TReport::FindMemo(const QString& Name) const {
    TReportObject* Object = FindObject(Name);
    return Object != nullptr && Object->Kind() == TReportObjectKind::Memo
               ? static_cast<TReportMemo*>(Object)
               : nullptr;
}

TReportPicture* TReport::FindPicture(const QString& Name) const {
    TReportObject* Object = FindObject(Name);
    return Object != nullptr && Object->Kind() == TReportObjectKind::Picture
               ? static_cast<TReportPicture*>(Object)
               : nullptr;
}

TReportPage* TReport::FindPage(const QString& Name) const {
    return FTemplate ? FTemplate->FindPage(Name) : nullptr;
}

QString TReport::ReportName() const {
    if (!FReportName.isEmpty()) return FReportName;
    return FTemplate ? FTemplate->Title : QString();
}

void TReport::AddDataSet(TReportDataSet* DataSet) {
    if (DataSet != nullptr &&
        std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end())
        FDataSets.push_back(DataSet);
}

void TReport::RemoveDataSet(TReportDataSet* DataSet) {
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), DataSet), FDataSets.end());
}

void TReport::SetPreview(TReportPreview* Preview) { FPreview = Preview; }

TReportPreview* TReport::Preview() const { return FPreview.data(); }

void TReport::PrepareReport() {
    if (FPreparing) throw EReportError(S("Report \"" + FName + "\" is being prepared already"));
    FPreparing = true;
    FPrepared = std::make_shared<TPreparedReport>();
    TReportEngineEvents Events;
    Events.Start = [this] {
        if (OnProgressStart) OnProgressStart(*this);
    };
    Events.Progress = [this](int Percent) {
        if (OnProgress) OnProgress(*this, Percent);
    };
    Events.Stop = [this] {
        if (OnProgressStop) OnProgressStop(*this);
    };
    try {
        if (FTemplate) {
            FPrepared = PrepareReportPages(*FTemplate, FDataSets, ReportName(), Events);
        } else {
            Events.Start();
            Events.Stop();
        }
    } catch (...) {
        FPreparing = false;
        if (FPreview) FPreview->ShowReport(FPrepared);
        throw;
    }
    FPreparing = false;
    if (FPreview) FPreview->ShowReport(FPrepared);
}

bool TReport::Print() { return PrintPreparedReport(*FPrepared, ReportName(), FPrintOptions); }

void TReport::PrintTo(QPrinter& Printer) { PrintPreparedReportTo(*FPrepared, Printer); }

void TReport::ExportToPdf(const QString& FileName, const std::optional<QPageSize>& Paper) {
    ExportPreparedReportToPdf(*FPrepared, ReportName(), FileName, Paper);
}
