// The program's settings file, settings.ini in the working folder: the database's place
// (section DATABASE, the data module's), the version and language written at every start
// (CONFIG, never read back), the key of the stored passwords' scrambler (SECURITY) and the
// service access code, kept only as a salted hash (SERVICE).
#pragma once

#include <QString>
#include <cstdint>

// settings.ini in the working folder.
QString SettingsFilePath();

// Writes CONFIG: Version and Language.
void WriteVersionAndLanguage(const QString& Version, int Language);

// SECURITY PasswordKey: written with DefaultPasswordKey when missing, then read. A value that
// is not a whole number from 0 to 65535 leaves the file as it is and gives the default key.
uint16_t ReadPasswordKey();

// SERVICE CodeHash: "<salt>$<hash>", both hexadecimal, the hash the SHA-256 of the salt's
// bytes followed by the code's UTF-8 bytes. None by default.
bool ServiceCodeSet();
// True only when a code is set and Code is that code.
bool ServiceCodeMatches(const QString& Code);
// Stores the hash of Code with a new random salt; an empty Code removes the setting.
void SetServiceCode(const QString& Code);
