// Hexadecimal text of bytes for the tests.

#include "hex.h"

#include <stdexcept>

namespace {

// Any other character gives -1, and FromHex turns that into an exception.
int DigitValue(char Digit) {
    if (Digit >= '0' && Digit <= '9') return Digit - '0';
    if (Digit >= 'a' && Digit <= 'f') return Digit - 'a' + 10;
    if (Digit >= 'A' && Digit <= 'F') return Digit - 'A' + 10;
    return -1;
}

}  // namespace

std::string Hex(const void* Data, size_t Size, std::string_view Separator) {
    static const char Digits[] = "0123456789abcdef";
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    std::string Text;
    // Example: 3 bytes with ":" reserve 9 characters, and "ab:cd:ef" uses 8. The high nibble is
    // written before the low one, so 0xa0 gives "a0".
    Text.reserve(Size * (2 + Separator.size()));
    for (size_t i = 0; i < Size; ++i) {
        if (i > 0) Text += Separator;
        Text += Digits[Bytes[i] >> 4];
        Text += Digits[Bytes[i] & 15];
    }
    return Text;
}

std::string FromHex(std::string_view Text) {
    // The length is checked first so that reading Text[i + 1] stays in range. An input such as
    // "0g" throws because 'g' gives -1.
    if (Text.size() % 2 != 0)
        throw std::invalid_argument("hexadecimal text of odd length: " + std::string(Text));
    std::string Bytes;
    Bytes.reserve(Text.size() / 2);
    for (size_t i = 0; i < Text.size(); i += 2) {
        const int High = DigitValue(Text[i]);
        const int Low = DigitValue(Text[i + 1]);
        if (High < 0 || Low < 0)
            throw std::invalid_argument("not hexadecimal text: " + std::string(Text));
        Bytes += static_cast<char>(High * 16 + Low);
    }
    return Bytes;
}
