// The built-in pictures and translation files.

#include "platform/ui/resources.h"

#include <QDir>
#include <QFileInfo>

// The resources live in a static library: their registration has to be referenced to be kept.
void InitUiResources() {
    static const bool Done = [] {
        Q_INIT_RESOURCE(pictures);
        Q_INIT_RESOURCE(translations);
        return true;
    }();
    (void)Done;
}

// Called by the translation tables before their first look-up.
void QuorvaneInitTranslationResources() { InitUiResources(); }

namespace {
QString PicturePath(const QString& Name) { return QStringLiteral(":/pictures/%1.png").arg(Name); }
}  // namespace

QPixmap NamedPicture(const QString& Name) {
    InitUiResources();
    if (Name.isEmpty() || Name.contains('/')) return QPixmap();
    return QPixmap(PicturePath(Name));
}

bool NamedPictureExists(const QString& Name) {
    InitUiResources();
    return !Name.isEmpty() && !Name.contains('/') && QFileInfo::exists(PicturePath(Name));
}

QStringList NamedPictureNames() {
    InitUiResources();
    QStringList Names;
    for (const QString& File : QDir(QStringLiteral(":/pictures")).entryList(QDir::Files))
        Names << QFileInfo(File).completeBaseName();
    return Names;
}
