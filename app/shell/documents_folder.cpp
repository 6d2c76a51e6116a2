// The documents folder.

#include "app/shell/documents_folder.h"

#include <QDir>
#include <QStandardPaths>

// Falls back to the home folder when no documents location is reported; cleanPath drops trailing
// and doubled separators.
QString DocumentsFolder() {
    QString Folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (Folder.isEmpty()) Folder = QDir::homePath();
    return QDir::cleanPath(Folder);
}
