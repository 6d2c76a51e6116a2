// The user's documents folder, under which the program keeps its "Quorvane" folders (the
// database, backups, invoices, logs). Every unit that builds such a path starts here, so the
// folder is decided in one place.
#pragma once

#include <QString>

// The documents folder as the desktop reports it, without a trailing separator.
QString DocumentsFolder();

// The folder of the invoice documents, "Quorvane/INVOICES" under the documents folder, without
// a trailing separator. It is not created here.
QString InvoicesFolder();

// The invoice document of an invoice: "Invoice<InvNo>.docx" in the invoices folder, and
// "Invoice.docx" for a stay that has no number yet. The number is the only outside text in the
// name, so anything but digits in it gives an empty path, which callers refuse.
QString InvoiceDocumentPath(const QString& InvNo);
