// Values found by the bytes of their keys, in one flat table of slots probed one after another.
// A lookup reads one slot (a part of the key's hash, the key's size and where its bytes lie) and
// the key's bytes only where the hash and size agree, and adding a key allocates nothing but,
// now and then, a table twice as large. The keys' bytes stay the caller's: they must stay where
// they are, unchanged, while the table holds them. A slot with no value is free, so a value is
// never nullptr; at most half the slots are taken, so a probe always ends at a free one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// A hash of Size bytes, eight at a time, the last ones filled up with zeros.
inline uint32_t SKNHashOfBytes(const uint8_t* Bytes, size_t Size) {
    uint64_t Hash = 0x9E3779B97F4A7C15ull ^ Size;
    for (size_t i = 0; i < Size; i += 8) {
        uint64_t Word = 0;
        std::memcpy(&Word, Bytes + i, std::min<size_t>(8, Size - i));
        Hash = (Hash ^ Word) * 0xFF51AFD7ED558CCDull;
        Hash ^= Hash >> 32;
    }
    return static_cast<uint32_t>(Hash ^ (Hash >> 29));
}

template <typename TValue>
class TSKNKeyBytesTable {
public:
    // The value held for Key; nullptr for none.
    TValue* Find(std::string_view Key) const {
        if (FSlots.empty()) return nullptr;
        const uint32_t Hash = HashOf(Key);
        const size_t Mask = FSlots.size() - 1;
        for (size_t At = Hash & Mask;; At = (At + 1) & Mask) {
            const TSlot& Slot = FSlots[At];
            if (!Slot.Value) return nullptr;
            if (Slot.Hash == Hash && Slot.Size == Key.size() &&
                std::memcmp(Slot.Bytes, Key.data(), Key.size()) == 0)
                return Slot.Value;
        }
    }
    // Holds Value for Key.
    // REQUIRES: Key is not held yet; Value is not nullptr; Key's bytes outlive the table's hold.
    void Add(std::string_view Key, TValue* Value) {
        if ((FCount + 1) * 2 > FSlots.size()) Grow();
        Place(TSlot{Key.data(), Value, HashOf(Key), static_cast<uint32_t>(Key.size())});
        ++FCount;
    }
    // Holds nothing, its slots given back.
    void Clear() {
        FSlots = {};
        FCount = 0;
    }
    size_t Count() const { return FCount; }

private:
    struct TSlot {
        const char* Bytes = nullptr;
        TValue* Value = nullptr;
        uint32_t Hash = 0;
        uint32_t Size = 0;
    };
    static constexpr size_t FirstSlots = 64;

    static uint32_t HashOf(std::string_view Key) {
        return SKNHashOfBytes(reinterpret_cast<const uint8_t*>(Key.data()), Key.size());
    }
    void Place(const TSlot& Slot) {
        const size_t Mask = FSlots.size() - 1;
        size_t At = Slot.Hash & Mask;
        while (FSlots[At].Value) At = (At + 1) & Mask;
        FSlots[At] = Slot;
    }
    void Grow() {
        std::vector<TSlot> Old(std::max(FirstSlots, FSlots.size() * 2));
        Old.swap(FSlots);
        for (const TSlot& Slot : Old)
            if (Slot.Value) Place(Slot);
    }

    std::vector<TSlot> FSlots;
    size_t FCount = 0;
};
