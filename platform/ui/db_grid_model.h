// A Qt table model over a dataset: one row per record in the dataset's order (or sorted by a
// column), one column per field shown. Records are read only when a row is asked for, a run
// at a time, and kept with their bookmarks, so a table of any size opens and scrolls at the
// cost of the rows shown. A dataset that knows its record count and record numbers is read
// where asked; any other is read forward, and grows the model as it is read (fetchMore).
// Invariants: reading never leaves the dataset elsewhere than on the record it stood on, and
// never reads while the dataset is being edited (moving would post the pending edit); while
// a model reads, Reading(DataSet) is true, so the dataset's links can tell its notifications
// from a real change. The dataset's BeforeScroll and AfterScroll events run for each read.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/ui/grid.h"

class TDataSetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct TColumn {
        std::string FieldName;  // empty: an unbound column, always blank
        QString Title;
        bool CheckBox = false;  // "True"/"False" as a check state (Qt::CheckStateRole)
        int Decimals = -1;      // numbers with this many decimals; -1: the field's text
    };

    explicit TDataSetTableModel(QObject* Parent = nullptr);
    ~TDataSetTableModel() override;

    TDataSet* DataSet() const { return FDataSet; }
    // REQUIRES: the dataset outlives the model or is set back to nullptr first.
    void SetDataSet(TDataSet* DataSet);
    void SetColumns(std::vector<TColumn> Columns);
    // Forgets every record read and asks the dataset again how many there are.
    void Reset();

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    // Reads the row's record when it has not been read yet.
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& Parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& Parent = QModelIndex()) override;

    // Reads the records of rows First..Last not read yet (rows past the end are left out; a
    // forward-only dataset is read on up to Last first). Nothing is read while the dataset is
    // not browsing.
    void FetchRows(int First, int Last);
    // Reads every record (for sorting, printing, export).
    void FetchAll();
    bool RowLoaded(int Row) const;
    // The text of a cell ("" for a check-box column or a row not read) and a check box's state.
    QString Text(int Row, int Column) const;
    bool Checked(int Row, int Column) const;
    TBookmark BookmarkOfRow(int Row) const;
    // The row of the dataset's current record; -1 when there is none or it was not read yet.
    int RowOfCurrentRecord() const;
    // The columns' texts of the dataset's current record as it stands in the dataset's buffer,
    // also of a record being inserted, which has no row yet (check-box columns: the field's
    // text).
    QStringList TextsOfCurrentRecord() const;
    // Reads the current record's values again from the dataset's own buffer, without moving
    // (a change being edited shows at once); answers its row, -1 when it has none yet.
    int RefreshCurrentRecord();
    // Orders the rows by a column, stably (reading every record); a number or date that does
    // not read sorts first. Column -1 goes back to the dataset's order.
    void Sort(int Column, bool Ascending, TGridSortKind Kind);

    // Whether a model is reading records of DataSet at this moment.
    static bool Reading(const TDataSet* DataSet);

private:
    struct TRecord {
        bool Loaded = false;
        TBookmark Bookmark;
        QStringList Texts;  // per column; a check-box column holds the field's text
    };
    class TReadScope;

    bool CanRead() const;
    // The record read as number Index; nullptr when it has not been read.
    const TRecord* RecordAt(int Index) const;
    int RecordOfRow(int Row) const;
    int RowOfRecord(int Record) const;
    // Reads the records of a sorted list of record numbers.
    void ReadRecords(const std::vector<int>& Records);
    // Puts the dataset on record Index (from 0); false when it has no such record.
    bool MoveToRecord(int Index);
    // The dataset's current record: its bookmark and the columns' texts.
    TRecord ReadCurrent() const;
    QStringList CurrentTexts() const;
    // Stores the dataset's current record as record Index.
    void StoreCurrent(int Index);
    // Reads forward-only records until Count are known or the dataset ends.
    void ReadForwardTo(int Count);
    QString FieldText(TField* Field, const TColumn& Column) const;

    TDataSet* FDataSet = nullptr;
    std::vector<TColumn> FColumns;
    // The records read, by record number: only they take room, so a result of any size is
    // counted without a slot per record.
    std::unordered_map<int, TRecord> FRecords;
    int FRecordCount = 0;  // the rows
    std::map<TBookmark, int> FRecordOfBookmark;
    std::vector<int> FOrder;        // row -> record when sorted; empty: the dataset's order
    std::vector<int> FRowOfRecord;  // the inverse of FOrder
    bool FRandomAccess = false;     // the dataset knows its count and record numbers
    bool FAtEnd = true;             // a forward-only dataset has been read to its end
};
