// The documents folder and the paths the program builds under it.

#include "app/hotel/documents_folder.h"

#include <QDir>
#include <QStandardPaths>

QString DocumentsFolder() {
    QString Folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // When Qt reports no documents location, the home folder is used instead.
    if (Folder.isEmpty()) Folder = QDir::homePath();
    // cleanPath removes any trailing separator and any doubled ones.
    return QDir::cleanPath(Folder);
}

QString InvoicesFolder() { return DocumentsFolder() + QStringLiteral("/Quorvane/INVOICES"); }

// An empty InvNo passes the loop and gives ".../Invoice.docx". Any character outside the ASCII
// digits 0 to 9 gives an empty path.
QString InvoiceDocumentPath(const QString& InvNo) {
    for (const QChar C : InvNo)
        if (C < QLatin1Char('0') || C > QLatin1Char('9')) return {};
    return InvoicesFolder() + QStringLiteral("/Invoice") + InvNo + QStringLiteral(".docx");
}
