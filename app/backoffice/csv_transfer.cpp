// The guest and reservation tables to and from comma-separated files.

#include "app/backoffice/csv_transfer.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "app/hotel/data_module.h"
#include "app/hotel/data_module_sql.h"
#include "app/hotel/maintenance_statements.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/os/text.h"
#include "platform/services/csv.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/translation.h"

namespace {

// The guest columns that hold card data: a file never carries them.
constexpr std::array<const char*, 3> CardColumns{"CCardNumber", "CCardExpiry", "CCardCVV"};

bool IsCardColumn(const std::string& Table, const std::string& Column) {
    if (Table != CustomersTable) return false;
    for (const char* Card : CardColumns)
        if (AnsiSameUpperCase(Column, Card)) return true;
    return false;
}

// The routines' messages in the active language.
QString CsvMessage(const char* Key) {
    const TTranslationTable& Table = TTranslationTable::ForWindow("TCsvTransfer");
    const auto Found = Table.Messages().find(QString::fromLatin1(Key));
    if (Found == Table.Messages().end()) return QString::fromLatin1(Key);
    return Found->In(TLanguageDispatcher::Instance().ActiveLanguage());
}

// Whether the ANSI code page holds every character of Value.
bool FitsAnsiCodePage(const std::string& Value) { return AnsiToUtf8(Utf8ToAnsi(Value)) == Value; }

// ANSI when the code page holds every value, else UTF-8 with its signature (a value is never
// written with "?" in place of a letter).
TCsvEncoding EncodingFor(const std::vector<std::vector<std::string>>& Records) {
    for (const auto& Record : Records)
        for (const std::string& Value : Record)
            if (!FitsAnsiCodePage(Value)) return TCsvEncoding::ceUtf8;
    return TCsvEncoding::ceAnsi;
}

// Writes the records and makes the file its owner's alone: it may hold guests' personal data.
void SaveTableFile(const std::string& FileName,
                   const std::vector<std::vector<std::string>>& Records) {
    TCsvFormat Format;
    Format.Quoting = TCsvQuoting::cqAll;
    Format.Encoding = EncodingFor(Records);
    SaveCsvFile(FileName, Records, Format);
    QFile::setPermissions(Q(FileName), QFile::ReadOwner | QFile::WriteOwner);
}

// The names and types of Table's columns in the order "SELECT *" gives them.
struct TColumn {
    std::string Name;
    TFieldType Type;
    int32_t Size;
};

// Whether a text column stores Text cut short: ANSI columns hold Size bytes of the code page,
// wide ones Size UTF-16 units.
bool LongerThanColumn(const std::string& Text, const TColumn& Column) {
    switch (Column.Type) {
        case ftString:
        case ftFixedChar:
            return Utf8ToAnsi(Text).size() > static_cast<size_t>(Column.Size);
        case ftWideString:
        case ftFixedWideChar:
            return Utf8ToWide(Text).size() > static_cast<size_t>(Column.Size);
        default:
            return false;
    }
}
std::vector<TColumn> ColumnsOf(TSKNQuery& Query, const std::string& Table) {
    OpenSQL(Query, TableColumnsStatement(Table));
    std::vector<TColumn> Columns;
    for (int i = 0; i < Query.FieldCount(); ++i)
        Columns.push_back({Query.Fields()[i]->FieldName(), Query.Fields()[i]->DataType(),
                           Query.Fields()[i]->Size()});
    Query.Close();
    return Columns;
}

// The columns that name a row already stored: the row's ID, and a guest's code.
bool IsKeyColumn(const std::string& Table, const std::string& Column) {
    return AnsiSameUpperCase(Column, "ID") ||
           (Table == CustomersTable && AnsiSameUpperCase(Column, "GuestCode"));
}

// The key values of the rows Table holds now, one set per key column (by column index): a line
// of the file that names one of them is a row already there.
std::map<size_t, std::set<std::string>> StoredKeys(TSKNQuery& Query, const std::string& Table,
                                                   const std::vector<TColumn>& Columns) {
    std::map<size_t, std::set<std::string>> Keys;
    for (size_t i = 0; i < Columns.size(); ++i) {
        if (!IsKeyColumn(Table, Columns[i].Name)) continue;
        std::set<std::string>& Values = Keys[i];
        OpenSQL(Query, ColumnValuesStatement(Table, Columns[i].Name));
        for (Query.First(); !Query.Eof(); Query.Next())
            if (!Query.Fields()[0]->IsNull()) Values.insert(Query.Fields()[0]->AsString());
        Query.Close();
    }
    return Keys;
}

bool AlreadyStored(const TCsvRecord& Record, const std::map<size_t, std::set<std::string>>& Keys) {
    for (const auto& [Column, Values] : Keys)
        if (!Record.Values[Column].empty() && Values.count(Record.Values[Column])) return true;
    return false;
}

// A value of a file as its column takes it: the text the export wrote for a number or a date
// (in the program's formats) read back as one, any other text as it is; an empty value is
// null. EConvertError for a text its number or date column cannot hold.
TSQLValue ColumnValue(const std::string& Text, TFieldType Type) {
    if (Text.empty()) return TSQLValue::Null();
    switch (Type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc: {
            int32_t Number = 0;
            if (!TryStrToInt(Text, Number))
                throw EConvertError("'" + Text + "' is not a valid integer value");
            return TSQLValue(Number);
        }
        case ftFloat:
        case ftCurrency:
        case ftBCD: {
            long double Number = 0;
            if (!TryStrToFloat(Text, Number))
                throw EConvertError("'" + Text + "' is not a valid floating point value");
            return TSQLValue::Float(static_cast<double>(Number));
        }
        case ftDate:
            return TSQLValue::Date(StrToDate(Text));
        default:
            return TSQLValue(Text);
    }
}

void CheckValueCount(const TCsvRecord& Record, size_t ColumnCount) {
    if (Record.Values.size() == ColumnCount) return;
    throw ECsvError(Record.Line, "The line holds " + std::to_string(Record.Values.size()) +
                                     " values; the table has " + std::to_string(ColumnCount) +
                                     " columns.");
}

void ShowImportFailure(int32_t Line, const std::exception& Error) {
    if (Line > 0)
        ShowMessage(CsvMessage("IDS_1").arg(Line).arg(Q(Error.what())));
    else
        ShowMessage(CsvMessage("IDS_2").arg(Q(Error.what())));
}

}  // namespace

void ExportTableToCsvFile(TSKNQuery& Query, const std::string& Table, const std::string& FileName) {
    std::vector<std::vector<std::string>> Records;
    try {
        OpenSQL(Query, TableRowsStatement(Table));
        for (Query.First(); !Query.Eof(); Query.Next()) {
            std::vector<std::string> Record;
            Record.reserve(static_cast<size_t>(Query.FieldCount()));
            for (int i = 0; i < Query.FieldCount(); ++i) {
                const TField* Field = Query.Fields()[i];
                Record.push_back(IsCardColumn(Table, Field->FieldName()) ? std::string()
                                                                         : Field->AsString());
            }
            Records.push_back(std::move(Record));
        }
    } catch (...) {
        SaveTableFile(FileName, Records);
        throw;
    }
    SaveTableFile(FileName, Records);
}

bool ImportCsvFileIntoTable(TSKNDatabase& Database, TSKNQuery& Query, const std::string& Table,
                            const std::string& FileName) {
    int32_t Line = 0;
    int32_t Stored = 0;
    int32_t Skipped = 0;
    int32_t Cut = 0;
    try {
        const std::vector<TCsvRecord> Records = LoadCsvFile(FileName, ',');
        const std::vector<TColumn> Columns = ColumnsOf(Query, Table);
        const std::map<size_t, std::set<std::string>> Keys = StoredKeys(Query, Table, Columns);
        const std::string Statement = InsertRowStatement(Table, Columns.size());
        RunInTransaction(Database, [&] {
            for (const TCsvRecord& Record : Records) {
                Line = Record.Line;
                CheckValueCount(Record, Columns.size());
                // A row the table held before (a file exported from it, imported again) is
                // left as it is stored.
                if (AlreadyStored(Record, Keys)) {
                    ++Skipped;
                    continue;
                }
                TSQLBindings Values;
                Values.reserve(Columns.size());
                for (size_t i = 0; i < Columns.size(); ++i) {
                    if (LongerThanColumn(Record.Values[i], Columns[i])) ++Cut;
                    Values.push_back({"v" + std::to_string(i + 1),
                                      ColumnValue(Record.Values[i], Columns[i].Type)});
                }
                ExecuteSQL(Query, Statement, Values);
                ++Stored;
            }
            // A stay the file gives no cancelled flag is live, as the program stores it.
            if (Table == ReservationsTable) MarkUnflaggedStaysLive(Query);
        });
    } catch (const ECsvError& Error) {
        ShowImportFailure(Error.Line() > 0 ? Error.Line() : Line, Error);
        return false;
    } catch (const std::exception& Error) {
        ShowImportFailure(Line, Error);
        return false;
    }
    QString Told = Skipped > 0 ? CsvMessage("IDS_3").arg(Stored).arg(Skipped)
                               : CsvMessage("IDS_4").arg(Stored);
    if (Cut > 0) Told += "\n" + CsvMessage("IDS_5").arg(Cut);
    ShowMessage(Told);
    return true;
}

bool ExportTableWithDialog(const std::string& Table, const QString& ProposedName) {
    std::optional<QString> Chosen =
        DialogService().SaveFile(QString(), QString::fromLatin1(CsvFileFilter), ProposedName);
    if (!Chosen || Chosen->isEmpty()) return false;
    QString FileName = *Chosen;
    if (QFileInfo(FileName).suffix().isEmpty()) FileName += ".csv";
    ExportTableToCsvFile(*DATAForm->SKNUniversal3, Table, S(FileName));
    return true;
}

bool ImportTableWithDialog(const std::string& Table) {
    const std::optional<QString> Chosen =
        DialogService().OpenFile(QString(), QString::fromLatin1(CsvFileFilter), QString());
    if (!Chosen || Chosen->isEmpty()) return false;
    TDATAForm& Data = *DATAForm;
    if (!ImportCsvFileIntoTable(*Data.SKNDatabase1, *Data.SKNUniversal3, Table, S(*Chosen)))
        return false;
    // The customer and stay lists show the rows the file brought.
    Data.RefreshQueries();
    return true;
}
