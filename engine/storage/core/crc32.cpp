// The engine's CRC-32.

#include "engine/storage/core/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeCRCTable() {
    std::array<uint32_t, 256> Table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        Table[n] = c;
    }
    return Table;
}
constexpr std::array<uint32_t, 256> CRCTable = MakeCRCTable();
static_assert(CRCTable[1] == 0x77073096u);

}  // namespace

uint32_t ComputeCRC32(uint32_t Start, const void* Data, int32_t Len) {
    const auto* p = static_cast<const uint8_t*>(Data);
    uint32_t Crc = Start;
    for (int32_t i = 0; i < Len; ++i) Crc = CRCTable[(Crc ^ p[i]) & 0xFF] ^ (Crc >> 8);
    return Crc;
}
