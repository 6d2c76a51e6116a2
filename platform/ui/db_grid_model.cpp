// The table model over a dataset: records read on demand, kept with their bookmarks.

#include "platform/ui/db_grid_model.h"

#include <QDate>
#include <algorithm>
#include <climits>
#include <numeric>

#include "platform/formats/formats.h"

namespace {

// The datasets some model is reading now (a dataset read by two nested models shows twice).
std::vector<const TDataSet*>& ReadingDataSets() {
    // A function-local static, built on first use and shared by every model in the program. It is
    // a list rather than a set, so that a dataset held by two nested scopes stays listed until the
    // outer one ends.
    static std::vector<const TDataSet*> DataSets;
    return DataSets;
}

// Rows are read at least this many at a time when asked for one by one (a view's painting).
constexpr int ReadAhead = 32;

}  // namespace

// Reading: the dataset's links hear nothing until the end, and the dataset goes back to the
// record it stood on.
class TDataSetTableModel::TReadScope {
public:
    // The dataset is listed before anything else is done, so Reading is already true for anything
    // its links run while controls are disabled. The bookmark taken here is the record the
    // destructor goes back to; an empty one makes it stay where the reading ended.
    explicit TReadScope(TDataSet& DataSet) : FDataSet(DataSet) {
        ReadingDataSets().push_back(&FDataSet);
        FDataSet.DisableControls();
        FSaved = FDataSet.GetBookmark();
    }
    // Each step has its own try so that a failing move back neither skips EnableControls nor
    // leaves the dataset listed, and so that no exception leaves the destructor.
    ~TReadScope() {
        try {
            if (!FSaved.empty()) FDataSet.GotoBookmark(FSaved);
        } catch (...) {
            // The record is gone: the dataset stays where the reading left it.
        }
        try {
            FDataSet.EnableControls();
        } catch (...) {
            // A link failed to show the records again; they are shown at its next change.
        }
        auto& DataSets = ReadingDataSets();
        // Erases one entry only, the first match; the constructor pushed it, so find always finds
        // it.
        DataSets.erase(std::find(DataSets.begin(), DataSets.end(), &FDataSet));
    }
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;

private:
    TDataSet& FDataSet;
    TBookmark FSaved;
};

TDataSetTableModel::TDataSetTableModel(QObject* Parent) : QAbstractTableModel(Parent) {}

TDataSetTableModel::~TDataSetTableModel() = default;

bool TDataSetTableModel::Reading(const TDataSet* DataSet) {
    const auto& DataSets = ReadingDataSets();
    return DataSet && std::find(DataSets.begin(), DataSets.end(), DataSet) != DataSets.end();
}

// Reset drops every record read from the old dataset and asks the new one for its count.
void TDataSetTableModel::SetDataSet(TDataSet* DataSet) {
    FDataSet = DataSet;
    Reset();
}

// The first reset tells views the column count changed; Reset then drops the cached texts, which
// were made one per old column.
void TDataSetTableModel::SetColumns(std::vector<TColumn> Columns) {
    beginResetModel();
    FColumns = std::move(Columns);
    endResetModel();
    Reset();
}

// The model counts as random access only when the dataset gives a count of zero or more and either
// is empty, is inserting, or has a record number above 0. For example, a count of -1, or a count
// of 500 with RecNo 0 on a non-empty dataset, is read forward. FAtEnd starts true, so a missing or
// closed dataset offers nothing to fetch; only the forward case clears it.
void TDataSetTableModel::Reset() {
    beginResetModel();
    FRecords.clear();
    FRecordCount = 0;
    FRecordOfBookmark.clear();
    FOrder.clear();
    FRowOfRecord.clear();
    FRandomAccess = false;
    FAtEnd = true;
    if (FDataSet && FDataSet->Active()) {
        const int32_t Count = FDataSet->RecordCount();
        const bool Numbered = FDataSet->IsEmpty() || FDataSet->State() == TDataSetState::dsInsert ||
                              FDataSet->RecNo() > 0;
        if (Count >= 0 && Numbered) {
            FRandomAccess = true;
            FRecordCount = Count;
        } else {
            FAtEnd = false;
        }
    }
    endResetModel();
}

// For random access this is the dataset's whole count from the start; for forward reading it grows
// as ReadForwardTo appends rows.
int TDataSetTableModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : FRecordCount;
}

int TDataSetTableModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

// The read is a run aligned to ReadAhead: row 70 gives First = 70 / 32 * 32 = 64 and reads 64..95,
// which FetchRows clips to the rows there are. When CanRead is false nothing is read, and the cell
// shows blank.
QVariant TDataSetTableModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= rowCount() || Index.column() >= columnCount()) return {};
    const int Row = Index.row();
    if (!RowLoaded(Row)) {
        // Asking is what reads a model like this one; what it shows does not change by it.
        const int First = Row / ReadAhead * ReadAhead;
        // data is const under Qt's interface, but filling the cache is what answers it.
        const_cast<TDataSetTableModel*>(this)->FetchRows(First, First + ReadAhead - 1);
    }
    const TColumn& Column = FColumns[static_cast<size_t>(Index.column())];
    if (Role == Qt::DisplayRole) return Text(Row, Index.column());
    // A row not read gives no check state at all, rather than Unchecked.
    if (Role == Qt::CheckStateRole && Column.CheckBox && RowLoaded(Row))
        return Checked(Row, Index.column()) ? Qt::Checked : Qt::Unchecked;
    return {};
}

QVariant TDataSetTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 &&
        Section < columnCount())
        return FColumns[static_cast<size_t>(Section)].Title;
    return QAbstractTableModel::headerData(Section, Orientation, Role);
}

bool TDataSetTableModel::canFetchMore(const QModelIndex& Parent) const {
    // Only a forward-read model can answer true, since Reset leaves FAtEnd true for random access.
    return !Parent.isValid() && !FAtEnd && CanRead();
}

void TDataSetTableModel::fetchMore(const QModelIndex& Parent) {
    if (Parent.isValid()) return;
    // Asks for ReadAhead rows past those already known.
    ReadForwardTo(rowCount() + ReadAhead);
}

bool TDataSetTableModel::CanRead() const {
    // Moving an edited dataset would post its edit, and one whose controls are disabled is
    // being walked by code that expects it to stay where it put it.
    return FDataSet && FDataSet->Active() && FDataSet->State() == TDataSetState::dsBrowse &&
           !FDataSet->ControlsDisabled();
}

const TDataSetTableModel::TRecord* TDataSetTableModel::RecordAt(int Index) const {
    const auto Found = FRecords.find(Index);
    return Found == FRecords.end() ? nullptr : &Found->second;
}

int TDataSetTableModel::RecordOfRow(int Row) const {
    // Unsorted, a row and its record number are the same; sorted, Row must be within FOrder.
    return FOrder.empty() ? Row : FOrder[static_cast<size_t>(Row)];
}

int TDataSetTableModel::RowOfRecord(int Record) const {
    // The inverse of RecordOfRow; when sorted, Record must be within FRowOfRecord.
    return FRowOfRecord.empty() ? Record : FRowOfRecord[static_cast<size_t>(Record)];
}

// A row out of range, or one whose record has no entry or was never read, counts as not loaded.
bool TDataSetTableModel::RowLoaded(int Row) const {
    if (Row < 0 || Row >= rowCount()) return false;
    const TRecord* Record = RecordAt(RecordOfRow(Row));
    return Record && Record->Loaded;
}

QString TDataSetTableModel::Text(int Row, int Column) const {
    if (!RowLoaded(Row) || Column < 0 || Column >= columnCount() ||
        FColumns[static_cast<size_t>(Column)].CheckBox)
        return {};
    return RecordAt(RecordOfRow(Row))->Texts.value(Column);
}

// Only a text equal to "True", in any case, checks; anything else, empty included, unchecks.
bool TDataSetTableModel::Checked(int Row, int Column) const {
    if (!RowLoaded(Row) || Column < 0 || Column >= columnCount()) return false;
    return RecordAt(RecordOfRow(Row))
               ->Texts.value(Column)
               .compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
}

TBookmark TDataSetTableModel::BookmarkOfRow(int Row) const {
    return RowLoaded(Row) ? RecordAt(RecordOfRow(Row))->Bookmark : TBookmark();
}

// The check-box branch comes before the null test, so a null field gives AsString as it is.
// Numeric types are formatted from AsFloat. Other types are parsed with the program's format
// settings and fall back to DisplayText when that fails; for example, Decimals 2 over the text
// "abc".
QString TDataSetTableModel::FieldText(TField* Field, const TColumn& Column) const {
    if (!Field) return {};
    if (Column.CheckBox) return Q(Field->AsString());
    if (Field->IsNull()) return {};
    if (Column.Decimals >= 0) {
        switch (Field->DataType()) {
            case ftFloat:
            case ftCurrency:
            case ftInteger:
            case ftSmallint:
            case ftLargeint:
                return NumberText(Field->AsFloat(), Column.Decimals);
            default: {
                long double Value;
                if (TryStrToFloat(Field->AsString(), Value, ProgramFormatSettings()))
                    return NumberText(Value, Column.Decimals);
            }
        }
    }
    return Q(Field->DisplayText());
}

TDataSetTableModel::TRecord TDataSetTableModel::ReadCurrent() const {
    TRecord Record;
    Record.Loaded = true;
    Record.Bookmark = FDataSet->GetBookmark();
    Record.Texts = CurrentTexts();
    return Record;
}

// Gives one text per column, in column order. An unbound column, or a field FindField does not
// find, passes nullptr and so is blank.
QStringList TDataSetTableModel::CurrentTexts() const {
    QStringList Texts;
    for (const TColumn& Column : FColumns)
        Texts << FieldText(
            Column.FieldName.empty() ? nullptr : FDataSet->FindField(Column.FieldName), Column);
    return Texts;
}

// The old bookmark's entry is dropped first, so that a record read again under a new bookmark
// leaves no stale entry pointing at Index. operator[] creates the slot when Index was never read.
void TDataSetTableModel::StoreCurrent(int Index) {
    TRecord& Record = FRecords[Index];
    if (!Record.Bookmark.empty()) FRecordOfBookmark.erase(Record.Bookmark);
    Record = ReadCurrent();
    if (!Record.Bookmark.empty()) FRecordOfBookmark[Record.Bookmark] = Index;
}

// RecNo counts from 1, so record Index is RecNo Index + 1, and the check confirms the dataset
// really got there. Otherwise the method walks back from Index to the nearest record read that has
// a bookmark. For example, with record 64 read, Index 70 goes to 64 and then MoveBy(6). A bookmark
// that no longer works, or no record read at all, starts from First instead.
bool TDataSetTableModel::MoveToRecord(int Index) {
    if (FRandomAccess) {
        FDataSet->SetRecNo(Index + 1);
        if (FDataSet->RecNo() == Index + 1) return true;
    }
    // Step from the nearest record read before it, or from the first.
    int From = std::min(Index, rowCount() - 1);
    auto Steppable = [this](int Record) {
        const TRecord* Read = RecordAt(Record);
        return Read && Read->Loaded && !Read->Bookmark.empty();
    };
    while (From >= 0 && !Steppable(From)) --From;
    if (From >= 0) {
        try {
            FDataSet->GotoBookmark(RecordAt(From)->Bookmark);
        } catch (...) {
            From = -1;
        }
    }
    if (From < 0) {
        FDataSet->First();
        if (FDataSet->IsEmpty()) return false;
        From = 0;
    }
    // Succeeds only when MoveBy moved the whole distance; a shorter move means the dataset ended
    // first.
    return FDataSet->MoveBy(Index - From) == Index - From;
}

// One scope covers the whole list. A record that directly follows the last one reached is stepped
// to with MoveBy(1) instead of being positioned: 64, 65, 66 is one MoveToRecord and two steps. A
// failed move leaves that record unread and makes the next one positioned afresh, which is why the
// list must be sorted.
void TDataSetTableModel::ReadRecords(const std::vector<int>& Records) {
    TReadScope Scope(*FDataSet);
    int Position = -1;  // the record the dataset stands on, when known
    for (int Index : Records) {
        const bool Next = Position >= 0 && Index == Position + 1;
        if (Next ? FDataSet->MoveBy(1) != 1 : !MoveToRecord(Index)) {
            Position = -1;
            continue;
        }
        Position = Index;
        StoreCurrent(Index);
    }
}

// Records are collected inside the scope, and rows are inserted only after it ends. By then the
// dataset is back on its record with its controls enabled, so views that ask for data on insertion
// can read.
void TDataSetTableModel::ReadForwardTo(int Count) {
    if (FRandomAccess || FAtEnd || rowCount() >= Count || !CanRead()) return;
    const int First = rowCount();
    std::vector<TRecord> Read;
    {
        TReadScope Scope(*FDataSet);
        // From the start, First; otherwise the dataset goes to the last known record and steps one
        // past it.
        bool On = First == 0 ? (FDataSet->First(), !FDataSet->IsEmpty())
                             : MoveToRecord(First - 1) && FDataSet->MoveBy(1) == 1;
        while (On) {
            Read.push_back(ReadCurrent());
            // With First 32 and Count 64, the loop stops after 32 records.
            if (First + static_cast<int>(Read.size()) >= Count) break;
            On = FDataSet->MoveBy(1) == 1;
        }
        // A failed step means the dataset has no more records, so canFetchMore turns false.
        if (!On) FAtEnd = true;
    }
    if (Read.empty()) return;
    beginInsertRows(QModelIndex(), First, First + static_cast<int>(Read.size()) - 1);
    for (TRecord& Record : Read) {
        // The new record's number is the current row count.
        FRecordOfBookmark[Record.Bookmark] = FRecordCount;
        FRecords[FRecordCount++] = std::move(Record);
    }
    endInsertRows();
}

void TDataSetTableModel::FetchRows(int First, int Last) {
    if (!CanRead()) return;
    // A forward-read dataset is first read on far enough to have row Last. INT_MAX is passed as it
    // is, since Last + 1 would overflow.
    if (!FRandomAccess && Last >= rowCount()) ReadForwardTo(Last == INT_MAX ? INT_MAX : Last + 1);
    First = std::max(First, 0);
    Last = std::min(Last, rowCount() - 1);
    if (First > Last) return;
    std::vector<int> Needed;
    for (int Row = First; Row <= Last; ++Row)
        if (!RowLoaded(Row)) Needed.push_back(RecordOfRow(Row));
    if (Needed.empty()) return;
    // Sorting by record number lets ReadRecords step forward, even when a sort order has scattered
    // the records over the rows.
    std::sort(Needed.begin(), Needed.end());
    ReadRecords(Needed);
    emit dataChanged(index(First, 0), index(Last, std::max(0, columnCount() - 1)));
}

// INT_MAX reads a forward-read dataset to its end, then every row.
void TDataSetTableModel::FetchAll() { FetchRows(0, INT_MAX); }

// A record being inserted has no row yet, so it gives -1. Random access maps RecNo straight to a
// record number; forward reading finds the record by its bookmark among those read.
int TDataSetTableModel::RowOfCurrentRecord() const {
    if (!FDataSet || !FDataSet->Active() || FDataSet->IsEmpty() ||
        FDataSet->State() == TDataSetState::dsInsert)
        return -1;
    int Record = -1;
    if (FRandomAccess) {
        Record = FDataSet->RecNo() - 1;
    } else {
        auto Found = FRecordOfBookmark.find(FDataSet->GetBookmark());
        if (Found != FRecordOfBookmark.end()) Record = Found->second;
    }
    if (Record < 0 || Record >= rowCount()) return -1;
    return RowOfRecord(Record);
}

QStringList TDataSetTableModel::TextsOfCurrentRecord() const {
    return FDataSet && FDataSet->Active() ? CurrentTexts() : QStringList();
}

// A row whose record was not read is answered but left unread. Only the texts are replaced; the
// bookmark is kept.
int TDataSetTableModel::RefreshCurrentRecord() {
    const int Row = RowOfCurrentRecord();
    if (Row < 0 || !RowLoaded(Row)) return Row;
    FRecords[RecordOfRow(Row)].Texts = CurrentTexts();
    emit dataChanged(index(Row, 0), index(Row, std::max(0, columnCount() - 1)));
    return Row;
}

void TDataSetTableModel::Sort(int Column, bool Ascending, TGridSortKind Kind) {
    // A column out of range drops the order, so rows show in the dataset's order again.
    if (Column < 0 || Column >= columnCount()) {
        emit layoutAboutToBeChanged();
        FOrder.clear();
        FRowOfRecord.clear();
        emit layoutChanged();
        return;
    }
    // Every record is read so that all keys are known; when CanRead is false, records not read
    // sort as empty texts.
    FetchAll();
    const int Count = rowCount();
    // Keys: a number or date that does not read sorts before every one that does.
    std::vector<std::pair<bool, double>> Keys(static_cast<size_t>(Count));
    auto TextOf = [&](int Record) -> const QString& {
        // A static, because TextOf returns a reference that must outlive the call.
        static const QString None;
        const TRecord* Data = RecordAt(Record);
        return Data && Column < Data->Texts.size() ? Data->Texts[Column] : None;
    };
    if (Kind != TGridSortKind::Text)
        for (int Record = 0; Record < Count; ++Record) {
            const QString& Text = TextOf(Record);
            if (Kind == TGridSortKind::Number) {
                long double Value;
                const bool Ok = TryStrToFloat(S(Text), Value, ProgramFormatSettings());
                // The pair puts false before true, so an unreadable text sorts ahead of every
                // number, and equal flags then compare the values.
                Keys[static_cast<size_t>(Record)] = {Ok, Ok ? static_cast<double>(Value) : 0.0};
            } else {
                const QDate Date = TextToDate(Text);
                Keys[static_cast<size_t>(Record)] = {Date.isValid(),
                                                     Date.isValid() ? QDateToDateTime(Date) : 0.0};
            }
        }
    auto Less = [&](int A, int B) {
        if (Kind == TGridSortKind::Text)
            return QString::localeAwareCompare(TextOf(A), TextOf(B)) < 0;
        return Keys[static_cast<size_t>(A)] < Keys[static_cast<size_t>(B)];
    };
    std::vector<int> Order(static_cast<size_t>(Count));
    std::iota(Order.begin(), Order.end(), 0);
    // Descending swaps the comparator's arguments, so unreadable texts come last, and equal keys
    // keep their dataset order in both directions.
    if (Ascending)
        std::stable_sort(Order.begin(), Order.end(), Less);
    else
        std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) { return Less(B, A); });
    // The layout signals bracket the change of FOrder. FRowOfRecord becomes its inverse: FOrder
    // {2,0,1} gives FRowOfRecord {1,2,0}.
    emit layoutAboutToBeChanged();
    FOrder = std::move(Order);
    FRowOfRecord.assign(static_cast<size_t>(Count), 0);
    for (int Row = 0; Row < Count; ++Row) FRowOfRecord[static_cast<size_t>(FOrder[Row])] = Row;
    emit layoutChanged();
}
