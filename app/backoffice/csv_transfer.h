// The guest and reservation tables to and from comma-separated files, as the database
// manager's import and export page moves them. A file holds one line per row, every column in
// the table's order, each value in double quotes (an inner double quote doubled), lines ended
// by CR LF. Invariants: a guest file never holds card data (CCardNumber, CCardExpiry and
// CCardCVV are written empty); a file is written in the ANSI code page unless a value needs a
// character the page lacks, then in UTF-8 with its signature; every file written is readable
// by its owner only. An import is one transaction: it stores every line of the file or none.
#pragma once

#include <QString>
#include <string>

class TSKNDatabase;
class TSKNQuery;

// The tables the page moves.
inline constexpr const char* CustomersTable = "GuestDetails";
inline constexpr const char* ReservationsTable = "GuestReservations";
// The filter of the page's save and open dialogs.
inline constexpr const char* CsvFileFilter =
    "CSV (Comma Delimited) (*.CSV)|*.csv|Text Files (*.TXT)|*.txt";

// Writes every row of Table to FileName through Query ("SELECT * FROM <Table>"). When reading
// the rows fails part way, the rows read so far are still written and the error is raised
// again. ECsvError when the file cannot be written.
// REQUIRES: Table is one of the page's tables (its name is part of the statement).
void ExportTableToCsvFile(TSKNQuery& Query, const std::string& Table, const std::string& FileName);

// Inserts every line of FileName into Table, one bound INSERT per line, in one transaction of
// Database. A line that does not read, holds another count of values than the table has
// columns, or is refused by the table rolls the whole file back and is told to the user by a
// message naming it; answers false then, true otherwise. A line naming a row the table held
// before the import (its ID, or a guest's code) is skipped, and the counts of lines stored and
// skipped are told; an import that skips nothing shows no message.
// REQUIRES: Table is one of the page's tables.
bool ImportCsvFileIntoTable(TSKNDatabase& Database, TSKNQuery& Query, const std::string& Table,
                            const std::string& FileName);

// The page's commands over the data module's scratch query SKNUniversal3: the save dialog
// proposes ProposedName (".csv" added to a chosen name without an extension), the open dialog
// chooses the file to import; a cancelled dialog changes nothing. Answer whether a file was
// written or imported.
bool ExportTableWithDialog(const std::string& Table, const QString& ProposedName);
bool ImportTableWithDialog(const std::string& Table);
// "Customers" and "Reservations" of the export group and of the import group.
inline bool ExportCustomersClick() { return ExportTableWithDialog(CustomersTable, "Customers"); }
inline bool ExportReservationsClick() {
    return ExportTableWithDialog(ReservationsTable, "GuestReservations");
}
inline bool ImportCustomersClick() { return ImportTableWithDialog(CustomersTable); }
inline bool ImportReservationsClick() { return ImportTableWithDialog(ReservationsTable); }
