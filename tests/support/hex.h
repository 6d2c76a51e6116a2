// Hexadecimal text of bytes, for tests that pin exact bytes: two lower-case digits a byte, with
// an optional separator between bytes; and the bytes back from such text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string Hex(const void* Data, size_t Size, std::string_view Separator = {});
inline std::string Hex(std::string_view Bytes, std::string_view Separator = {}) {
    return Hex(Bytes.data(), Bytes.size(), Separator);
}
inline std::string Hex(const std::vector<uint8_t>& Bytes, std::string_view Separator = {}) {
    return Hex(Bytes.data(), Bytes.size(), Separator);
}

// The bytes Text spells as pairs of hexadecimal digits (either case, no separators). Raises
// std::invalid_argument for an odd length or a character that is not a digit, so a mistyped
// constant fails its test instead of comparing against other bytes.
std::string FromHex(std::string_view Text);
// The same bytes in another container, such as std::vector<uint8_t>.
template <typename TBytes>
TBytes FromHex(std::string_view Text) {
    const std::string Bytes = FromHex(Text);
    return TBytes(Bytes.begin(), Bytes.end());
}
