// The program's named pictures ("clean", "Blocked", "notpaid", ...), drawn by us and built in
// as Qt resources under ":/pictures/<name>.png", and the translation data files under
// ":/translations". A name that is not among the pictures gives an empty picture.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

// Makes the built-in resources available; safe to call any number of times.
void InitUiResources();

QPixmap NamedPicture(const QString& Name);
bool NamedPictureExists(const QString& Name);
// Every built-in picture's name.
QStringList NamedPictureNames();
