// The program's settings file.

#include "app/hotel/program_settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QSettings>

#include "app/hotel/hotel_state.h"

namespace {

const QString PasswordKeyKey = QStringLiteral("SECURITY/PasswordKey");
const QString CodeHashKey = QStringLiteral("SERVICE/CodeHash");
constexpr int SaltBytes = 16;

// The salt bytes come first, then the code's UTF-8 bytes; SetServiceCode and ServiceCodeMatches
// both go through here, so the digests they build agree.
QByteArray CodeDigest(const QByteArray& Salt, const QString& Code) {
    return QCryptographicHash::hash(Salt + Code.toUtf8(), QCryptographicHash::Sha256);
}

}  // namespace

// QDir::current() follows the process's working folder, so the path moves if that folder changes.
QString SettingsFilePath() { return QDir::current().filePath(QStringLiteral("settings.ini")); }

void WriteVersionAndLanguage(const QString& Version, int Language) {
    QSettings Settings(SettingsFilePath(), QSettings::IniFormat);
    Settings.setValue(QStringLiteral("CONFIG/Version"), Version);
    Settings.setValue(QStringLiteral("CONFIG/Language"), Language);
    Settings.sync();
}

uint16_t ReadPasswordKey() {
    QSettings Settings(SettingsFilePath(), QSettings::IniFormat);
    // Writing the default on first use means later reads find a value in the file.
    if (!Settings.contains(PasswordKeyKey)) {
        Settings.setValue(PasswordKeyKey, DefaultPasswordKey);
        Settings.sync();
        return DefaultPasswordKey;
    }
    bool Ok = false;
    // Surrounding spaces are allowed; " 1234 " gives 1234, while "70000" converts but fails the
    // range test below.
    const uint Key = Settings.value(PasswordKeyKey).toString().trimmed().toUInt(&Ok);
    if (!Ok || Key > 0xFFFF) return DefaultPasswordKey;
    return static_cast<uint16_t>(Key);
}

bool ServiceCodeSet() {
    QSettings Settings(SettingsFilePath(), QSettings::IniFormat);
    return !Settings.value(CodeHashKey).toString().isEmpty();
}

bool ServiceCodeMatches(const QString& Code) {
    QSettings Settings(SettingsFilePath(), QSettings::IniFormat);
    const QString Stored = Settings.value(CodeHashKey).toString();
    // Dollar <= 0 rejects both a missing separator (-1) and an empty salt before it (0).
    const qsizetype Dollar = Stored.indexOf(QLatin1Char('$'));
    if (Stored.isEmpty() || Dollar <= 0) return false;
    const QByteArray Salt = QByteArray::fromHex(Stored.left(Dollar).toLatin1());
    const QByteArray Hash = QByteArray::fromHex(Stored.mid(Dollar + 1).toLatin1());
    // A SHA-256 digest is 32 bytes; with a hash of that length the loop below indexes both arrays
    // over the same range.
    if (Salt.isEmpty() || Hash.size() != 32) return false;
    const QByteArray Digest = CodeDigest(Salt, Code);
    // Compared in full whatever differs, so the time taken tells nothing.
    unsigned char Difference = 0;
    for (int i = 0; i < Digest.size(); ++i)
        Difference |= static_cast<unsigned char>(Digest[i] ^ Hash[i]);
    return Difference == 0;
}

void SetServiceCode(const QString& Code) {
    QSettings Settings(SettingsFilePath(), QSettings::IniFormat);
    if (Code.isEmpty()) {
        Settings.remove(CodeHashKey);
    } else {
        QByteArray Salt(SaltBytes, Qt::Uninitialized);
        // bounded(256) gives 0 to 255, so each of the 16 bytes can take any value.
        for (char& Byte : Salt) Byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
        Settings.setValue(CodeHashKey,
                          QString::fromLatin1(Salt.toHex() + '$' + CodeDigest(Salt, Code).toHex()));
    }
    // One sync writes either the removal or the new value to the file.
    Settings.sync();
}
