// Report datasets.

#include "platform/report/report_datasets.h"

#include "platform/db/dataset.h"
#include "platform/formats/formats.h"

TField* TReportDataSet::FindField(const QString& FieldName) const {
    // Asks the dataset layer for the field only once the dataset is present and open; otherwise it
    // answers none.
    if (LDataSet == nullptr || !LDataSet->Active()) return nullptr;
    return LDataSet->FindField(S(FieldName));
}
