// What the windows of the reservation dialog's invoice page (payment, discount, extras) share:
// reading and writing money texts the way the invoice lines hold them, and telling the dialog
// that its lines changed.
#pragma once

#include <QString>

class TSKNQuery;

// A money text of the dialog or the settings read as a number: the currency symbol and the
// thousands points taken out (the dialog's safeFloat), then the decimal comma; 0 for a text that
// is empty or not a number.
double ReadMoney(const QString& Text);
// A number written as the invoice lines hold it: up to 15 significant digits, decimal comma.
QString MoneyText(double Value);
// The dialog shows its invoice lines again (re-read) and recomputes its totals.
void ShowDialogInvoiceAgain();
// The dialog recomputes its totals.
void RecomputeDialogTotals();
// A new line appended to the invoice-line query SKNInvoice (opened when it is not); the caller
// writes its columns and posts it.
TSKNQuery& AppendInvoiceLine();
// Writes a column of the line through the dataset; an empty text leaves the column empty.
void SetLineColumn(TSKNQuery& Lines, const char* Column, const QString& Text);
