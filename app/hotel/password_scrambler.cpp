/*
 * Scrambles text for storage and reverses it. EncryptStr XORs each UTF-8 byte with the key's high
 * byte and then steps the 16-bit key from the scrambled byte. DecryptStr reads the hexadecimal
 * pairs back, undoes the XOR with the same high byte and steps the key from the same scrambled
 * byte, so both directions walk through identical keys.
 */
#include "app/hotel/password_scrambler.h"

#include <QByteArray>

#include "app/hotel/yes_no.h"

namespace {

// The scrambler's fixed multiplier and addend (16 bits each).
constexpr uint32_t ScrambleMultiplier = 52845;
constexpr uint32_t ScrambleAddend = 22719;

// The sum and product are taken in 32 bits and cut back to 16, so the key always stays a uint16_t.
uint16_t NextKey(uint16_t Key, uint8_t Byte) {
    return static_cast<uint16_t>((static_cast<uint32_t>(Key) + Byte) * ScrambleMultiplier +
                                 ScrambleAddend);
}

}  // namespace

QString EncryptStr(const QString& S, uint16_t Key) {
    const QByteArray Bytes = S.toUtf8();
    QByteArray Scrambled;
    Scrambled.reserve(Bytes.size());
    for (const char Plain : Bytes) {
        const auto Byte = static_cast<uint8_t>(static_cast<uint8_t>(Plain) ^ (Key >> 8));
        Key = NextKey(Key, Byte);
        Scrambled.append(static_cast<char>(Byte));
    }
    // Two hexadecimal digits per byte, so a three-byte text gives six characters.
    return QString::fromLatin1(Scrambled.toHex()).toUpper();
}

QString DecryptStr(const QString& S, uint16_t Key) {
    const QString Upper = S.toUpper();
    QByteArray Bytes;
    Bytes.reserve(Upper.size() / 2);
    // Pairs from the start; an odd last character is left out.
    for (qsizetype i = 0; i + 1 < Upper.size(); i += 2)
        Bytes.append(static_cast<char>(StrToInt("$" + Upper.mid(i, 2).toStdString())));
    for (char& Byte : Bytes) {
        const auto Kept = static_cast<uint8_t>(Byte);
        Byte = static_cast<char>(Kept ^ (Key >> 8));
        // Kept is the byte before the XOR, the same byte EncryptStr fed to NextKey, so the keys
        // stay in step.
        Key = NextKey(Key, Kept);
    }
    return QString::fromUtf8(Bytes);
}
