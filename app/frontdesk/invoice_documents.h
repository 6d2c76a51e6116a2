// The invoice documents of the reservation dialog's Invoice page: the invoice report of the
// report templates, or a word-processor document filled from the hotel's own template (its
// placeholders and the bookmark "InvoiceText") and saved as "Invoice<InvNo>.docx" in the
// invoices folder. The handlers are the dialog's (TNewReservation::AdvGlowButton3Click and the
// others); what they share with tests is here.
// Invariants: an invoice number is stored before anything is printed or sent with it, so a
// number handed out is never handed out again; a document is only ever written under a name
// made of the digits of the stay's number.
#pragma once

#include <QString>
#include <utility>
#include <vector>

class TDataSet;
class TNewReservation;

// The placeholders of the custom template and their values for the stay open in Dialog, in the
// order they are replaced (42 of them).
std::vector<std::pair<QString, QString>> InvoicePlaceholders(const TNewReservation& Dialog);

// The invoice-line text of the bookmark "InvoiceText": one line per row of Lines, in their
// order, each beginning with a line break ("\n"), its fields parted by tabs. Detailed: date,
// description, quantity, unit price, subtotal, discount, tax, extra taxes, total, payment. A
// payment line: date, description, subtotal, payment. Any other line: date, the description
// with "(<Qty> Nights x <unit price> <Currency>)", subtotal, payment. Lines keeps its position.
QString InvoiceLinesText(TDataSet& Lines, bool Detailed, const QString& Currency);

// The number of placeholders, and so the progress bar's last step.
inline constexpr int InvoicePlaceholderCount = 42;
