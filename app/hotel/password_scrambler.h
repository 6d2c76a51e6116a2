// The scrambler of stored passwords (the users' and the mail account's) and its inverse.
#pragma once

#include <QString>
#include <cstdint>

// The bytes of S scrambled with Key, as upper-case hexadecimal pairs.
QString EncryptStr(const QString& S, uint16_t Key);
// The inverse of EncryptStr. Raises EConvertError for a text that is not made of hexadecimal
// pairs (an odd last character is ignored).
QString DecryptStr(const QString& S, uint16_t Key);
