// A report dataset: a dataset of the dataset layer, registered under the name report templates
// use for it ("Arrivals" in "[Arrivals.RoomNumber]"). While a report is prepared its master
// bands walk the dataset from first to last with its controls disabled; OnFirst runs when the
// walk reaches the first record (only when there is one) and OnNext on every further record,
// before that record's band is printed, so the program can change a memo the band shows.
// After preparing, also after an error, the dataset is back on the record it stood on and its
// controls are enabled again.
#pragma once

#include <QString>
#include <functional>

class TDataSet;
class TField;

class TReportDataSet {
public:
    // REQUIRES: DataSet, when given, outlives this object or is replaced first.
    explicit TReportDataSet(QString UserName, TDataSet* DataSet = nullptr)
        : FUserName(std::move(UserName)), LDataSet(DataSet) {}
    TReportDataSet(const TReportDataSet&) = delete;
    TReportDataSet& operator=(const TReportDataSet&) = delete;

    const QString& UserName() const { return FUserName; }
    void SetUserName(const QString& Value) { FUserName = Value; }
    TDataSet* DataSet() const { return LDataSet; }
    void SetDataSet(TDataSet* Value) { LDataSet = Value; }

    // The dataset's field of that name, the case of letters aside; none when the dataset is
    // missing, closed or has no such field.
    TField* FindField(const QString& FieldName) const;

    // REQUIRES (both events): the dataset stays open and on its record; the event may change
    // memos and pictures of the report.
    std::function<void(TReportDataSet& Sender)> OnFirst;
    std::function<void(TReportDataSet& Sender)> OnNext;

private:
    QString FUserName;
    TDataSet* LDataSet;
};
