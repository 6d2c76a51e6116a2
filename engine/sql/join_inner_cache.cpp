#include "engine/sql/join_inner_cache.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/components/local/local_cursor.h"
#include "engine/components/table.h"
#include "engine/sql/key_bytes_table.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/typed_value.h"
#include "engine/storage/tables/table_data.h"
#include "platform/db/db_types.h"

std::atomic<bool> SKNJoinInnerCache{true};
std::atomic<bool> SKNJoinInnerCacheLooksAhead{true};
constinit thread_local int64_t SKNJoinInnerCacheRuns = 0;
constinit thread_local int64_t SKNJoinInnerCacheLooksAheadRuns = 0;

namespace {

std::atomic<int64_t> CacheMemory{SKNJoinInnerCacheMemoryDefault};

// An entry's key size takes 2 bytes, before the key's bytes.
constexpr size_t SKeySizeBytes = 2;
constexpr size_t SFirstRoom = 4096;
constexpr size_t SFirstSlots = 64;
// The most bytes a room takes, so that an entry's offset fits the bits of its slot.
constexpr int64_t SMostRoom = int64_t{1} << 29;

// The hash of a single integer key, without reading its bytes one word at a time: keys that
// follow one another spread evenly over the slots.
uint32_t IntegerHashOf(uint64_t Value) {
    uint64_t Hash = Value * 0x9E3779B97F4A7C15ull;
    Hash ^= Hash >> 32;
    return static_cast<uint32_t>(Hash ^ (Hash >> 29));
}

// The Width (4 or 8) bytes at Bytes, widened with zeros.
uint64_t IntegerAt(const uint8_t* Bytes, int32_t Width) {
    if (Width == 4) {
        uint32_t Value;
        std::memcpy(&Value, Bytes, 4);
        return Value;
    }
    uint64_t Value;
    std::memcpy(&Value, Bytes, 8);
    return Value;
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

void TSKNJoinInnerCache::KeyLayoutOf(TSKNCursor& Inner, int32_t& Field, size_t& KeyBytes) {
    Field = -1;
    KeyBytes = 0;
    const TSKNFieldDefs* Fields = Inner.FieldDefs();
    const TSKNIndexDef* Index =
        Inner.IndexDefs() ? Inner.IndexDefs()->GetIndexDefByName(Inner.IndexName()) : nullptr;
    if (!Fields || !Index) return;
    for (int32_t i = 0; i < Index->ColumnCount(); ++i) {
        const std::string& Name = Index->GetIndexColumn(i)->FieldName();
        for (int32_t No = 0; No < Fields->GetCount(); ++No) {
            const TSKNFieldDef* Def = Fields->GetFieldDef(No);
            if (!Def || !SameText(Def->Name(), Name)) continue;
            KeyBytes += 8 + static_cast<size_t>(std::max(Def->MemoryDataSize(), 0));
            if (i == 0 && IsIntegerBaseFieldType(Def->BaseFieldType()) &&
                (Def->MemoryDataSize() == 4 || Def->MemoryDataSize() == 8))
                Field = No;
            break;
        }
    }
}

size_t TSKNJoinInnerCache::BoundFor(TSKNCursor& Inner, int32_t RecordSize, int64_t& Entries) {
    const int64_t Limit = SKNJoinInnerCacheMemory();
    const int64_t Rows = std::max<int64_t>(Inner.EstimateRecordCount(), 0);
    // An entry for each record under a key of one value (the record alone where its key is
    // an integer it holds), and the slots for them all.
    int32_t Field = -1;
    size_t KeyBytes = 0;
    KeyLayoutOf(Inner, Field, KeyBytes);
    const auto EntryBytes = static_cast<int64_t>((Field >= 0 ? 0 : SKeySizeBytes + KeyBytes) +
                                                 static_cast<size_t>(RecordSize));
    // The most entries, up to one a record, Bytes holds with their slots: the best of each
    // count of slots (a power of two at least twice the entries and one more).
    auto FitIn = [&](int64_t Bytes) {
        int64_t Best = 0;
        for (auto Slots = static_cast<int64_t>(SFirstSlots);
             Slots * static_cast<int64_t>(sizeof(uint32_t)) < Bytes; Slots *= 2) {
            const int64_t Fit =
                std::min({Rows, Slots / 2 - 1,
                          (Bytes - Slots * static_cast<int64_t>(sizeof(uint32_t))) / EntryBytes});
            Best = std::max(Best, Fit);
            if (Fit < Slots / 2 - 1) break;
        }
        return Best;
    };
    Entries = FitIn(static_cast<int64_t>(MaxBytes));
    if (Limit <= static_cast<int64_t>(MaxBytes) || Entries == Rows) return MaxBytes;
    // The free memory is asked only for a table too large for the first room.
    const int64_t Free = std::max<int64_t>(GlobalMemoryManager->GetFreeMemorySize(), 0) / 10;
    const int64_t Bound = std::min({Limit, Free, SMostRoom});
    if (Bound <= static_cast<int64_t>(MaxBytes)) return MaxBytes;
    // The slots for every record the bound leaves room for are made at once, so that the room
    // for the entries is known from the start.
    Entries = std::max(Entries, FitIn(Bound));
    const auto SlotBytes = SlotsFor(static_cast<size_t>(Entries)) * sizeof(uint32_t);
    return std::max(MaxBytes, static_cast<size_t>(Entries * EntryBytes) + SlotBytes);
}

bool TSKNJoinInnerCache::Keepable(TSKNCursor& Inner) {
    auto* Local = dynamic_cast<TSKNLocalCursor*>(&Inner);
    return SKNJoinInnerCache.load(std::memory_order_relaxed) && Local && Local->TableData() &&
           !HoldsBlobFields(*Local);
}

int64_t TSKNJoinInnerCache::KeysHeld(TSKNCursor& Inner) {
    if (!Keepable(Inner) || Inner.BookmarkOffset() < 0) return 0;
    // The record's bytes a seek leaves: its fields, its identifier and a flag byte.
    const int32_t RecordSize = Inner.BookmarkOffset() + TSKNPageItemID::StoredSize + 1;
    int64_t Entries = 0;
    BoundFor(Inner, RecordSize, Entries);
    return Entries;
}

void TSKNJoinInnerCache::SizeFor(TSKNCursor& Inner) {
    int64_t Entries = 0;
    FMaxBytes = BoundFor(Inner, FRecordSize, Entries);
    if (FMaxBytes <= MaxBytes) return;
    const size_t Slots = SlotsFor(static_cast<size_t>(Entries));
    if (Slots > FSlots.size()) Rehash(Slots);
}

bool TSKNJoinInnerCache::Start(TSKNTable& Inner) {
    Stop();
    auto* Local = dynamic_cast<TSKNLocalCursor*>(Inner.Handle());
    if (!Local || !Keepable(*Local) || Inner.SoughtRecordSize() <= 0) return false;
    LInner = &Inner;
    LRecords = Local->TableData();
    FState = LRecords->RecordTableState();
    FRecordSize = Inner.SoughtRecordSize();
    int32_t Field = -1;
    size_t KeyBytes = 0;
    KeyLayoutOf(*Local, Field, KeyBytes);
    FKeyWidth = 0;
    if (Field >= 0) {
        const TSKNFieldDef& Def = *Local->FieldDefs()->GetFieldDef(Field);
        // Only where the column lies within the bytes kept of a record.
        if (Def.MemoryOffset() >= 0 && Def.MemoryOffset() + Def.MemoryDataSize() <= FRecordSize) {
            FKeyOffset = Def.MemoryOffset();
            FKeyWidth = Def.MemoryDataSize();
            FKeyType = static_cast<int32_t>(Def.BaseFieldType());
        }
    }
    // Room for a key of one integer, which is written without a check.
    if (FKey.size() < 16) FKey.resize(64);
    SizeFor(*Local);
    FLooksAhead = SKNJoinInnerCacheLooksAhead.load(std::memory_order_relaxed);
    FPriorStep = 0;
    FOn = true;
    return true;
}

void TSKNJoinInnerCache::Stop() {
    FOn = false;
    FKeyUsable = false;
    LInner = nullptr;
    LRecords = nullptr;
    FUsed = 0;
    FCount = 0;
    FFull = false;
    FHits = 0;
    FLookedAhead = 0;
    // A room taken for a large table is not held between runs: the next may be bound to
    // MaxBytes, which the room and slots kept would fill. A room kept has its slots emptied.
    if (FRoomSize + FSlots.capacity() * sizeof(uint32_t) > MaxBytes) {
        GiveBackRoom();
        std::vector<uint32_t>().swap(FSlots);
    } else {
        std::fill(FSlots.begin(), FSlots.end(), 0u);
    }
    FMaxBytes = MaxBytes;
}

void TSKNJoinInnerCache::Release() {
    Stop();
    GiveBackRoom();
    std::vector<uint32_t>().swap(FSlots);
    std::vector<uint8_t>().swap(FKey);
}

void TSKNJoinInnerCache::GiveBackRoom() {
    FRoom.reset();
    FRoomSize = 0;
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
    // One integer of the index's first column's type and width, the join's usual key: its
    // bytes written as below without going over the values twice.
    const TSKNVariant& First = Key.front();
    if (Key.size() == 1 && FKeyWidth != 0 && First.DataSize() == FKeyWidth &&
        static_cast<int32_t>(First.DataType()) == FKeyType && !First.IsNull()) {
        FKeyValue = IntegerAt(static_cast<const uint8_t*>(First.pData()), FKeyWidth);
        uint8_t* At = FKey.data();
        std::memcpy(At, &FKeyType, 4);
        std::memcpy(At + 4, &FKeyWidth, 4);
        std::memcpy(At + 8, &FKeyValue, 8);
        FKeySize = 8 + static_cast<size_t>(FKeyWidth);
        FHash = IntegerHashOf(FKeyValue);
        FKeyIsField = true;
        FKeyIsInteger = true;
        return true;
    }
    FKeyIsField = false;
    FKeyIsInteger = false;
    size_t Total = 0;
    for (const TSKNVariant& Value : Key) {
        if (Value.IsNull() || Value.DataSize() < 0) return false;
        Total += 8 + static_cast<size_t>(Value.DataSize());
    }
    // The room grows to the longest key; a key is written over the last one.
    if (FKey.size() < Total) FKey.resize(Total);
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
    FKeySize = Total;
    if (Key.size() == 1 && IsIntegerBaseFieldType(First.DataType()) &&
        (First.DataSize() == 4 || First.DataSize() == 8)) {
        FKeyValue = IntegerAt(FKey.data() + 8, First.DataSize());
        FHash = IntegerHashOf(FKeyValue);
        FKeyIsInteger = true;
        FKeyIsField =
            FKeyWidth == First.DataSize() && FKeyType == static_cast<int32_t>(First.DataType());
    } else {
        FHash = SKNHashOfBytes(FKey.data(), Total);
    }
    return true;
}

uint32_t TSKNJoinInnerCache::KeyHash(const uint8_t* Bytes, size_t Size) {
    // One integer of 4 or 8 bytes: hashed by its value, as EncodeKey hashes it.
    if (Size == 12 || Size == 16) {
        int32_t Type = 0;
        int32_t DataSize = 0;
        std::memcpy(&Type, Bytes, 4);
        std::memcpy(&DataSize, Bytes + 4, 4);
        if (static_cast<size_t>(DataSize) + 8 == Size &&
            IsIntegerBaseFieldType(static_cast<TSKNBaseFieldType>(Type)))
            return IntegerHashOf(IntegerAt(Bytes + 8, DataSize));
    }
    return SKNHashOfBytes(Bytes, Size);
}

uint32_t TSKNJoinInnerCache::EntryHash(uint32_t At) const {
    const uint8_t* Entry = FRoom.get() + (At & OffsetMask) - 1;
    if (At & KeyInRecord) return IntegerHashOf(IntegerAt(Entry + FKeyOffset, FKeyWidth));
    uint16_t KeySize;
    std::memcpy(&KeySize, Entry, SKeySizeBytes);
    return KeyHash(Entry + SKeySizeBytes, KeySize);
}

bool TSKNJoinInnerCache::HoldsKey(uint32_t At) const {
    const uint8_t* Entry = FRoom.get() + (At & OffsetMask) - 1;
    // The key a record holds is one integer of the column's type and width: only such a key
    // is that key, where its bytes are the record's.
    if (At & KeyInRecord)
        return FKeyIsField && IntegerAt(Entry + FKeyOffset, FKeyWidth) == FKeyValue;
    uint16_t KeySize;
    std::memcpy(&KeySize, Entry, SKeySizeBytes);
    return KeySize == FKeySize && std::memcmp(Entry + SKeySizeBytes, FKey.data(), FKeySize) == 0;
}

size_t TSKNJoinInnerCache::SlotOf(uint32_t Hash) const {
    const size_t Mask = FSlots.size() - 1;
    const uint32_t* Slots = FSlots.data();
    size_t Slot = Hash & Mask;
    for (size_t Probe = 0; Probe < MaxProbes; ++Probe, Slot = (Slot + 1) & Mask) {
        const uint32_t At = Slots[Slot];
        if (At == 0 || HoldsKey(At)) return Slot;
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
    if (const int32_t State = LRecords->RecordTableState(); State != FState) Follow(State);
    if (Key.empty() || !EncodeKey(Key)) {
        FPriorStep = 0;
        return false;
    }
    FKeyUsable = true;
    if (FLooksAhead) {
        if (FKeyIsInteger) {
            LookAhead();
        } else {
            FPriorStep = 0;
        }
    }
    if (FCount == 0) return false;
    const size_t Slot = SlotOf(FHash);
    if (Slot == NoSlot || FSlots[Slot] == 0) return false;
    const uint32_t At = FSlots[Slot];
    const uint8_t* Entry = FRoom.get() + (At & OffsetMask) - 1;
    const auto Kept = static_cast<TFound>((At >> OffsetBits) & 3);
    const uint8_t* Record = nullptr;
    if (At & KeyInRecord) {
        Record = Entry;
    } else if (Kept != TFound::Nothing) {
        uint16_t KeySize;
        std::memcpy(&KeySize, Entry, SKeySizeBytes);
        Record = Entry + SKeySizeBytes + KeySize;
    }
    if (!LInner->ShowSoughtRecord(Record)) return false;
    FKeyUsable = false;
    Found = Kept;
    ++FHits;
    ++SKNJoinInnerCacheRuns;
    return true;
}

void TSKNJoinInnerCache::LookAhead() {
    // Steps wrap as the values do: a step past the type's range only asks for a slot no key
    // of it takes.
    const uint64_t Step = FKeyValue - FPriorKeyValue;
    const bool Steady = Step != 0 && Step == FPriorStep;
    FPriorKeyValue = FKeyValue;
    FPriorStep = Step;
    if (!Steady || FSlots.empty()) return;
    ++FLookedAhead;
    ++SKNJoinInnerCacheLooksAheadRuns;
    const size_t Mask = FSlots.size() - 1;
    // The slot of the key twice as far on as the entry asked for: by the time that key's entry
    // is asked for, its slot has come in.
    __builtin_prefetch(FSlots.data() + (IntegerHashOf(FKeyValue + 2 * AheadKeys * Step) & Mask));
    // The key's own slot, or the first of those it probes: its entry, where one is kept, and
    // the whole record where it holds the key, since a hit copies all of it.
    if (const uint32_t At = FSlots[IntegerHashOf(FKeyValue + AheadKeys * Step) & Mask]; At != 0) {
        const uint8_t* Entry = FRoom.get() + (At & OffsetMask) - 1;
        __builtin_prefetch(Entry);
        if (At & KeyInRecord) __builtin_prefetch(Entry + FRecordSize - 1);
    }
}

bool TSKNJoinInnerCache::MakeRoom(size_t Bytes) {
    const size_t Slots =
        (FCount + 1) * 2 > FSlots.size() ? std::max(SFirstSlots, FSlots.size() * 2) : FSlots.size();
    const size_t SlotBytes = Slots * sizeof(uint32_t);
    const size_t Needed = FUsed + Bytes;
    // The room already taken counts even where it is not yet filled.
    if (SlotBytes + std::max(Needed, FRoomSize) > FMaxBytes) return false;
    if (Needed > FRoomSize) {
        // The room doubles as it fills, as far as the bound lets it; the room of a large table
        // (its slots made for all its entries at the start) is taken whole at once, so that
        // its entries are never copied. Only the bytes filled are copied, and the rest is not
        // cleared: nothing is read of an entry before it is written.
        const size_t Room =
            FMaxBytes > MaxBytes
                ? FMaxBytes - SlotBytes
                : std::min(std::max({SFirstRoom, FRoomSize * 2, Needed}), FMaxBytes - SlotBytes);
        auto Grown = std::make_unique_for_overwrite<uint8_t[]>(Room);
        if (FUsed > 0) std::memcpy(Grown.get(), FRoom.get(), FUsed);
        FRoom = std::move(Grown);
        FRoomSize = Room;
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
        size_t Slot = EntryHash(At) & Mask;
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
    // The key left out where the record found holds its very bytes.
    const bool InRecord =
        Record && FKeyIsField && IntegerAt(Record + FKeyOffset, FKeyWidth) == FKeyValue;
    // The entry's head holds the key's size in 16 bits.
    if (!InRecord && FKeySize > UINT16_MAX) return;
    const auto RecordBytes = Record ? static_cast<size_t>(FRecordSize) : 0;
    const size_t Bytes = InRecord ? RecordBytes : SKeySizeBytes + FKeySize + RecordBytes;
    if (!MakeRoom(Bytes)) {
        FFull = true;
        return;
    }
    const size_t Slot = SlotOf(FHash);
    if (Slot == NoSlot || FSlots[Slot] != 0) return;
    uint8_t* Entry = FRoom.get() + FUsed;
    if (!InRecord) {
        const auto KeySize = static_cast<uint16_t>(FKeySize);
        std::memcpy(Entry, &KeySize, SKeySizeBytes);
        std::memcpy(Entry + SKeySizeBytes, FKey.data(), FKeySize);
        Entry += SKeySizeBytes + FKeySize;
    }
    if (Record) std::memcpy(Entry, Record, RecordBytes);
    FSlots[Slot] = static_cast<uint32_t>(FUsed + 1) | (static_cast<uint32_t>(Found) << OffsetBits) |
                   (InRecord ? KeyInRecord : 0u);
    FUsed += Bytes;
    ++FCount;
}
