#include "engine/sql/join_inner_cache.h"

#include <algorithm>
#include <cstring>

#include "engine/components/local/local_cursor.h"
#include "engine/components/table.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/typed_value.h"
#include "engine/storage/tables/table_data.h"

std::atomic<bool> SKNJoinInnerCache{true};

namespace {

std::atomic<int64_t> CacheMemory{SKNJoinInnerCacheMemoryDefault};

// An entry's header takes 8 bytes, so that its key's bytes start aligned.
constexpr size_t SHeadSize = 8;
constexpr size_t SFirstRoom = 4096;
constexpr size_t SFirstSlots = 64;

size_t Aligned(size_t Bytes) { return (Bytes + 7) & ~size_t{7}; }

// A hash of the key's bytes, eight at a time; the bytes after Size up to a whole word are
// zeros.
uint32_t HashOf(const uint8_t* Bytes, size_t Size) {
    uint64_t Hash = 0x9E3779B97F4A7C15ull ^ Size;
    for (size_t i = 0; i < Size; i += 8) {
        uint64_t Word;
        std::memcpy(&Word, Bytes + i, 8);
        Hash = (Hash ^ Word) * 0xFF51AFD7ED558CCDull;
        Hash ^= Hash >> 32;
    }
    return static_cast<uint32_t>(Hash ^ (Hash >> 29));
}

// The hash of a single integer key, without reading its bytes one word at a time: keys that
// follow one another spread evenly over the slots.
uint32_t IntegerHashOf(uint64_t Value) {
    uint64_t Hash = Value * 0x9E3779B97F4A7C15ull;
    Hash ^= Hash >> 32;
    return static_cast<uint32_t>(Hash ^ (Hash >> 29));
}

bool HoldsBlobFields(const TSKNCursor& Cursor) {
    const TSKNFieldDefs* Defs = Cursor.FieldDefs();
    if (!Defs) return true;
    for (int32_t i = 0; i < Defs->GetCount(); ++i) {
        const TSKNFieldDef* Def = Defs->GetFieldDef(i);
        if (!Def || IsBlobBaseFieldType(Def->BaseFieldType())) return true;
    }
    return false;
}

}  // namespace

void SKNSetJoinInnerCacheMemory(int64_t Bytes) {
    CacheMemory.store(std::max<int64_t>(Bytes, 0), std::memory_order_relaxed);
}

int64_t SKNJoinInnerCacheMemory() { return CacheMemory.load(std::memory_order_relaxed); }

size_t TSKNJoinInnerCache::SlotsFor(size_t Entries) {
    size_t Slots = SFirstSlots;
    while (Slots < (Entries + 1) * 2) Slots *= 2;
    return Slots;
}

void TSKNJoinInnerCache::SizeFor(TSKNCursor& Inner) {
    FMaxBytes = MaxBytes;
    const int64_t Limit = SKNJoinInnerCacheMemory();
    const int64_t Rows = std::max<int64_t>(Inner.EstimateRecordCount(), 0);
    // An entry for each record under a key of one value, and the slots for them all.
    const auto EntryBytes =
        static_cast<int64_t>(Aligned(SHeadSize + 16 + static_cast<size_t>(FRecordSize)));
    if (Limit <= static_cast<int64_t>(MaxBytes) ||
        Rows <= static_cast<int64_t>(MaxBytes) / EntryBytes)
        return;
    // The free memory is asked only for a table too large for the first room.
    const int64_t Free = std::max<int64_t>(GlobalMemoryManager->GetFreeMemorySize(), 0) / 10;
    const int64_t Bound = std::min(Limit, Free);
    if (Bound <= static_cast<int64_t>(MaxBytes)) return;
    // The slots for every record the bound leaves room for are made at once, so that the room
    // for the entries is known from the start.
    int64_t Entries = std::min(Rows, Bound / EntryBytes);
    for (;;) {
        const auto SlotBytes =
            static_cast<int64_t>(SlotsFor(static_cast<size_t>(Entries)) * sizeof(uint32_t));
        if (Entries * EntryBytes + SlotBytes <= Bound || Entries == 0) {
            FMaxBytes = std::max(MaxBytes, static_cast<size_t>(Entries * EntryBytes + SlotBytes));
            break;
        }
        Entries = (Bound - SlotBytes) / EntryBytes;
        if (Entries < 0) return;
    }
    const size_t Slots = SlotsFor(static_cast<size_t>(Entries));
    if (Slots > FSlots.size()) Rehash(Slots);
}

int64_t TSKNJoinInnerCache::KeysHeld(TSKNCursor& Inner) {
    if (!SKNJoinInnerCache.load(std::memory_order_relaxed)) return 0;
    const int64_t Rows = std::max<int64_t>(Inner.EstimateRecordCount(), 0);
    // An entry as SizeFor counts it (a record of the size a seek leaves, under a key of one
    // value) and the two slots or more it takes.
    const auto RecordSize =
        static_cast<size_t>(std::max(Inner.BookmarkOffset(), 0) + TSKNPageItemID::StoredSize + 1);
    const auto EntryBytes =
        static_cast<int64_t>(Aligned(SHeadSize + 16 + RecordSize) + 2 * sizeof(uint32_t));
    int64_t Bound = static_cast<int64_t>(MaxBytes);
    const int64_t Limit = SKNJoinInnerCacheMemory();
    if (Limit > Bound && Rows > Bound / EntryBytes)
        Bound = std::max(
            Bound,
            std::min(Limit, std::max<int64_t>(GlobalMemoryManager->GetFreeMemorySize(), 0) / 10));
    return std::min(Rows, Bound / EntryBytes);
}

bool TSKNJoinInnerCache::Start(TSKNTable& Inner) {
    Stop();
    auto* Local = dynamic_cast<TSKNLocalCursor*>(Inner.Handle());
    if (!SKNJoinInnerCache.load(std::memory_order_relaxed) || !Local || !Local->TableData() ||
        Inner.SoughtRecordSize() <= 0 || HoldsBlobFields(*Local))
        return false;
    LInner = &Inner;
    LRecords = Local->TableData();
    FState = LRecords->RecordTableState();
    FRecordSize = Inner.SoughtRecordSize();
    SizeFor(*Local);
    FOn = true;
    return true;
}

void TSKNJoinInnerCache::Stop() {
    FOn = false;
    FKeyUsable = false;
    LInner = nullptr;
    LRecords = nullptr;
    std::fill(FSlots.begin(), FSlots.end(), 0u);
    FUsed = 0;
    FCount = 0;
    FFull = false;
    FHits = 0;
    // A room taken for a large table is not held between runs.
    if (RoomBytes() > MaxBytes + SFirstRoom) {
        std::vector<uint8_t>().swap(FRoom);
        std::vector<uint32_t>().swap(FSlots);
    }
    FMaxBytes = MaxBytes;
}

void TSKNJoinInnerCache::Release() {
    Stop();
    std::vector<uint8_t>().swap(FRoom);
    std::vector<uint32_t>().swap(FSlots);
    std::vector<uint8_t>().swap(FKey);
}

void TSKNJoinInnerCache::Follow(int32_t State) {
    if (State == FState) return;
    FState = State;
    std::fill(FSlots.begin(), FSlots.end(), 0u);
    FUsed = 0;
    FCount = 0;
    FFull = false;
}

bool TSKNJoinInnerCache::EncodeKey(const std::vector<TSKNVariant>& Key) {
    // A key of one integer, written without going over the values twice.
    if (Key.size() == 1 && FKey.size() >= 24) {
        const TSKNVariant& Value = Key.front();
        const int32_t Size = Value.DataSize();
        if (!Value.IsNull() && (Size == 4 || Size == 8) &&
            IsIntegerBaseFieldType(Value.DataType())) {
            const auto Type = static_cast<int32_t>(Value.DataType());
            uint64_t Data = 0;
            std::memcpy(&Data, Value.pData(), static_cast<size_t>(Size));
            uint8_t* At = FKey.data();
            std::memcpy(At, &Type, 4);
            std::memcpy(At + 4, &Size, 4);
            // The bytes after the value up to a whole word are zeros, as below.
            std::memcpy(At + 8, &Data, 8);
            std::memset(At + 16, 0, 8);
            FKeySize = 8 + static_cast<size_t>(Size);
            FHash = IntegerHashOf(Data);
            return true;
        }
    }
    size_t Total = 0;
    for (const TSKNVariant& Value : Key) {
        if (Value.IsNull() || Value.DataSize() < 0) return false;
        Total += 8 + static_cast<size_t>(Value.DataSize());
    }
    // The room grows to the longest key and a word more; a key is written over the last one.
    if (FKey.size() < Total + 8) FKey.resize(std::max<size_t>(Total + 8, 64));
    uint8_t* At = FKey.data();
    for (const TSKNVariant& Value : Key) {
        const auto Type = static_cast<int32_t>(Value.DataType());
        const int32_t Size = Value.DataSize();
        std::memcpy(At, &Type, 4);
        std::memcpy(At + 4, &Size, 4);
        // The sizes of integer keys copied as such, without a call.
        if (Size == 4)
            std::memcpy(At + 8, Value.pData(), 4);
        else if (Size == 8)
            std::memcpy(At + 8, Value.pData(), 8);
        else if (Size > 0)
            std::memcpy(At + 8, Value.pData(), static_cast<size_t>(Size));
        At += 8 + static_cast<size_t>(Size);
    }
    // The hash reads whole words: the last one is filled up with zeros.
    std::memset(At, 0, 8);
    FKeySize = Total;
    const TSKNVariant& First = Key.front();
    if (Key.size() == 1 && IsIntegerBaseFieldType(First.DataType()) &&
        (First.DataSize() == 4 || First.DataSize() == 8)) {
        uint64_t Value = 0;
        std::memcpy(&Value, FKey.data() + 8, static_cast<size_t>(First.DataSize()));
        FHash = IntegerHashOf(Value);
    } else {
        FHash = HashOf(FKey.data(), Total);
    }
    return true;
}

size_t TSKNJoinInnerCache::SlotOf(uint32_t Hash) const {
    const size_t Mask = FSlots.size() - 1;
    size_t Slot = Hash & Mask;
    for (size_t Probe = 0; Probe < MaxProbes; ++Probe, Slot = (Slot + 1) & Mask) {
        const uint32_t At = FSlots[Slot];
        if (At == 0) return Slot;
        const uint8_t* Entry = FRoom.data() + At - 1;
        TEntryHead Head;
        std::memcpy(&Head, Entry, sizeof(Head));
        if (Head.Hash == Hash && Head.KeySize == FKeySize &&
            std::memcmp(Entry + SHeadSize, FKey.data(), FKeySize) == 0)
            return Slot;
    }
    return NoSlot;
}

bool TSKNJoinInnerCache::Show(const std::vector<TSKNVariant>& Key, TFound& Found) {
    FKeyUsable = false;
    // A table whose seeks others see is not shown from here (ShowSoughtRecord refuses it) nor
    // kept (Keep refuses it).
    if (!FOn) return false;
    // A change stored into the table since (here or by a statement this run runs) makes every
    // kept record stale.
    Follow(LRecords->RecordTableState());
    if (!EncodeKey(Key)) return false;
    FKeyUsable = true;
    if (FCount == 0) return false;
    const size_t Slot = SlotOf(FHash);
    if (Slot == NoSlot || FSlots[Slot] == 0) return false;
    const uint32_t At = FSlots[Slot];
    const uint8_t* Entry = FRoom.data() + At - 1;
    TEntryHead Head;
    std::memcpy(&Head, Entry, sizeof(Head));
    const uint8_t* Record =
        Head.Found == TFound::Nothing ? nullptr : Entry + SHeadSize + Head.KeySize;
    if (!LInner->ShowSoughtRecord(Record)) return false;
    FKeyUsable = false;
    Found = Head.Found;
    ++FHits;
    return true;
}

bool TSKNJoinInnerCache::MakeRoom(size_t Bytes) {
    static_assert(sizeof(TEntryHead) <= SHeadSize);
    const size_t Slots =
        (FCount + 1) * 2 > FSlots.size() ? std::max(SFirstSlots, FSlots.size() * 2) : FSlots.size();
    const size_t SlotBytes = Slots * sizeof(uint32_t);
    const size_t Needed = FUsed + Bytes;
    // The room already taken counts even where it is not yet filled.
    if (SlotBytes + std::max(Needed, FRoom.size()) > FMaxBytes) return false;
    // The room doubles as it fills, as far as the bound lets it.
    size_t Room = FRoom.size();
    if (Needed > Room)
        Room = std::min(std::max({SFirstRoom, Room * 2, Needed}), FMaxBytes - SlotBytes);
    if (Room != FRoom.size()) {
        // Exactly the room asked for: a resize alone may take more.
        FRoom.reserve(Room);
        FRoom.resize(Room);
    }
    if (Slots != FSlots.size()) Rehash(Slots);
    return true;
}

void TSKNJoinInnerCache::Rehash(size_t SlotCount) {
    std::vector<uint32_t> Old(SlotCount, 0u);
    Old.swap(FSlots);
    const size_t Mask = SlotCount - 1;
    for (const uint32_t At : Old) {
        if (At == 0) continue;
        TEntryHead Head;
        std::memcpy(&Head, FRoom.data() + At - 1, sizeof(Head));
        size_t Slot = Head.Hash & Mask;
        size_t Probe = 0;
        while (Probe < MaxProbes && FSlots[Slot] != 0) {
            Slot = (Slot + 1) & Mask;
            ++Probe;
        }
        // An entry too far from its own slot to be found is left unused.
        if (Probe < MaxProbes)
            FSlots[Slot] = At;
        else
            --FCount;
    }
}

void TSKNJoinInnerCache::Keep(TFound Found) {
    if (!FKeyUsable || FFull) return;
    FKeyUsable = false;
    if (!LInner->SeeksQuietly() || LRecords->RecordTableState() != FState) return;
    const uint8_t* Record = nullptr;
    if (Found != TFound::Nothing) {
        Record = LInner->GetActiveRecordBuffer();
        if (!Record) return;
    }
    // The header holds the key's size in 16 bits.
    if (FKeySize > UINT16_MAX) return;
    const size_t Bytes =
        Aligned(SHeadSize + FKeySize + (Record ? static_cast<size_t>(FRecordSize) : 0));
    if (!MakeRoom(Bytes)) {
        FFull = true;
        return;
    }
    const size_t Slot = SlotOf(FHash);
    if (Slot == NoSlot || FSlots[Slot] != 0) return;
    uint8_t* Entry = FRoom.data() + FUsed;
    const TEntryHead Head{FHash, static_cast<uint16_t>(FKeySize), Found};
    std::memcpy(Entry, &Head, sizeof(Head));
    std::memcpy(Entry + SHeadSize, FKey.data(), FKeySize);
    if (Record) std::memcpy(Entry + SHeadSize + FKeySize, Record, static_cast<size_t>(FRecordSize));
    FSlots[Slot] = static_cast<uint32_t>(FUsed + 1);
    FUsed += Bytes;
    ++FCount;
}
