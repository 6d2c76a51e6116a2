// What the seeks of one run of a join found in its inner stored table, by the bytes of the
// key sought: the record a seek of that key left active (or that it found nothing), so that
// an outer row whose key was sought before in the run shows the same record without seeking.
// It holds only while no change is stored into the inner table (its record store's change
// count stays as it was when each record was kept), and only for one run: each run starts
// with nothing kept. Bounded: past MaxBytes, or the room its inner table's records would take
// where that is more (within SKNJoinInnerCacheMemory and a tenth of the free memory), no
// further key is kept, and once the room is grown nothing is allocated a row.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TSKNCursor;
class TSKNTable;
class TSKNTableData;
class TSKNVariant;

// Whether a join that seeks a unique inner index keeps, within a run, what each key's seek
// found (true, the default); false seeks every outer row's key, the way to check that both
// give the same rows.
extern std::atomic<bool> SKNJoinInnerCache;
// How many seeks the caches answered (engine/sql/fast_paths.h).
extern constinit thread_local int64_t SKNJoinInnerCacheRuns;
// Whether the cache, seeing keys of one integer come in steps of one size, asks the processor
// for the slot and the entry of the keys some steps on before they are sought (true, the
// default); false looks up each key alone, the way to check that both give the same rows.
extern std::atomic<bool> SKNJoinInnerCacheLooksAhead;
// How many keys were so asked for ahead.
extern constinit thread_local int64_t SKNJoinInnerCacheLooksAheadRuns;

// The most bytes one join's cache takes for a large inner table (never more than a tenth of
// the free memory either); a cache never takes less than TSKNJoinInnerCache::MaxBytes. Set for
// the caches started from now on.
inline constexpr int64_t SKNJoinInnerCacheMemoryDefault = int64_t{4} << 20;
void SKNSetJoinInnerCacheMemory(int64_t Bytes);
int64_t SKNJoinInnerCacheMemory();

class TSKNJoinInnerCache {
public:
    // What a seek of a key found: a record, which the join still compares with the key; a
    // record known to hold the key itself; or nothing at or past the key.
    enum class TFound : uint8_t { Record, RecordHoldingKey, Nothing };
    // The most bytes the kept keys, records and their table take for a small inner table.
    static constexpr size_t MaxBytes = 256 * 1024;

    TSKNJoinInnerCache() = default;
    TSKNJoinInnerCache(const TSKNJoinInnerCache&) = delete;
    TSKNJoinInnerCache& operator=(const TSKNJoinInnerCache&) = delete;

    // How many keys, each with the record it finds, the room of a run over Inner would hold:
    // every record of the table where the room has space for them all. 0 where nothing would
    // be kept (the switch off, a table not stored by us or holding BLOB fields). For the
    // rules that weigh a join's plan: a seek of a key kept costs a look into the room.
    static int64_t KeysHeld(TSKNCursor& Inner);

    // A run starts with nothing kept, Inner sought quickly on an index where a key finds at
    // most one record. False, with nothing to be kept this run, where Inner is not a stored
    // table of ours or its records hold BLOB fields (their buffers are not plain bytes).
    // REQUIRES: Inner outlives the run, until Stop or the next Start.
    bool Start(TSKNTable& Inner);
    // The run ended: nothing kept any more. The room stays for the next run up to MaxBytes;
    // a larger room, taken for a large inner table, is given back.
    void Stop();
    // The room given back as well.
    void Release();

    // Where Key was sought before in this run, with the inner table unchanged since: the table
    // is left as that seek left it, Found tells what it found, and the answer is true. False
    // otherwise, with nothing done; Key is then the one a following Keep keeps.
    bool Show(const std::vector<TSKNVariant>& Key, TFound& Found);
    // Keeps what the seek of the key last given to Show found, the inner table standing as that
    // seek left it; nothing where that key cannot be kept or the room is full.
    void Keep(TFound Found);

    // Keys kept now, lookups answered from them this run, the bytes of room held, and the most
    // this run may take.
    size_t KeptCount() const { return FCount; }
    size_t BoundBytes() const { return FMaxBytes; }
    int64_t Hits() const { return FHits; }
    // Keys this run whose followers' slots were asked for ahead (see SKNJoinInnerCacheLooksAhead).
    int64_t LookedAhead() const { return FLookedAhead; }
    size_t RoomBytes() const {
        return FRoomSize + FSlots.capacity() * sizeof(uint32_t) + FKey.capacity();
    }

private:
    // An entry in FRoom, at any offset: where its key is one integer that the record found
    // holds at the index's first column (KeyInRecord), the record's bytes alone; otherwise
    // the key's size in 16 bits, the key's bytes, then the record's bytes where it found one.
    // Its slot holds its offset + 1 in the low 29 bits (0: empty), what it found in the next
    // two and whether the key lies in the record in the top one.
    static constexpr uint32_t OffsetBits = 29;
    static constexpr uint32_t OffsetMask = (uint32_t{1} << OffsetBits) - 1;
    static constexpr uint32_t KeyInRecord = uint32_t{1} << 31;
    // The key's bytes into FKey (type, size and data of each value); false for a null value.
    // A key of one integer of the index's first column's type and size is told by FKeyIsField,
    // its value in FKeyValue.
    bool EncodeKey(const std::vector<TSKNVariant>& Key);
    // The hash of a key's encoded bytes, as EncodeKey finds it.
    static uint32_t KeyHash(const uint8_t* Bytes, size_t Size);
    // The hash of the key an entry's slot word At tells of.
    uint32_t EntryHash(uint32_t At) const;
    // Whether the entry of slot word At holds the key last given to Show.
    bool HoldsKey(uint32_t At) const;
    // The slot of FKey in FSlots: the one holding its entry, or the empty one it would take;
    // NoSlot where neither lies within MaxProbes of the hash's own slot.
    static constexpr size_t NoSlot = ~size_t{0};
    static constexpr size_t MaxProbes = 64;
    size_t SlotOf(uint32_t Hash) const;
    // Where Inner's active index starts with an integer column whose bytes can be compared
    // with a key's: Field its number, else -1; KeyBytes the encoded size of a key of all the
    // index's columns.
    static void KeyLayoutOf(TSKNCursor& Inner, int32_t& Field, size_t& KeyBytes);
    // The bound of the room for Inner whose records take RecordSize bytes: MaxBytes, or what
    // its records would take where that is more, within the settings. Entries: how many
    // entries of a key of one value and a record the bound holds with their slots.
    static size_t BoundFor(TSKNCursor& Inner, int32_t RecordSize, int64_t& Entries);
    // Whether a run over Inner can keep anything: one of our stored tables without BLOB
    // fields.
    static bool Keepable(TSKNCursor& Inner);
    // The bound of this run's room for Inner; the slots for the entries it holds are made at
    // once where it is larger than MaxBytes.
    void SizeFor(TSKNCursor& Inner);
    // The slots Entries need: a power of two, at least twice as many.
    static size_t SlotsFor(size_t Entries);
    // Room for Bytes more in FRoom, and FSlots wide enough for one more entry, within MaxBytes.
    bool MakeRoom(size_t Bytes);
    void Rehash(size_t SlotCount);
    void GiveBackRoom();
    // Forgets every key kept while the table stood at another change count than State.
    void Follow(int32_t State);
    // Where the key just encoded is one integer that follows the one before it by the same
    // step as that one followed its own (the outer rows taking the inner keys in order, as a
    // table loaded in key order gives them): the slot of the key 2 * AheadKeys steps on, and
    // the entry of the key AheadKeys steps on, whose slot was asked for AheadKeys keys before,
    // are asked for from memory while the rows between go by. A row takes about as long as
    // one fetch from memory, so a step or two ahead leaves the fetch waited for. Only a hint:
    // nothing is read but a slot.
    // REQUIRES: the key just encoded is one integer (FKeyIsInteger).
    static constexpr uint64_t AheadKeys = 4;
    void LookAhead();

    TSKNTable* LInner = nullptr;
    TSKNTableData* LRecords = nullptr;
    bool FOn = false;
    int32_t FState = 0;
    int32_t FRecordSize = 0;
    // The index's first column where it is an integer (its offset in the record, its width
    // and type), else FKeyWidth 0.
    int32_t FKeyOffset = 0;
    int32_t FKeyWidth = 0;
    int32_t FKeyType = 0;
    // The key last given to Show (FKeySize bytes of FKey), its hash and whether it can be kept;
    // whether it is one integer of the type and width of the index's first column, and its
    // bytes.
    std::vector<uint8_t> FKey;
    size_t FKeySize = 0;
    uint32_t FHash = 0;
    bool FKeyUsable = false;
    bool FKeyIsField = false;
    uint64_t FKeyValue = 0;
    // Whether the key is one integer, hashed by its value FKeyValue; the one-integer key before
    // it and the step it came by (0: none, or keys not in steps).
    bool FKeyIsInteger = false;
    bool FLooksAhead = false;
    uint64_t FPriorKeyValue = 0;
    uint64_t FPriorStep = 0;
    int64_t FLookedAhead = 0;
    // The most bytes this run takes.
    size_t FMaxBytes = MaxBytes;
    // The entries, FUsed bytes of the FRoomSize taken (the rest never cleared nor read); the
    // slots (see OffsetBits), their count a power of two at least twice the entries'.
    std::unique_ptr<uint8_t[]> FRoom;
    size_t FRoomSize = 0;
    size_t FUsed = 0;
    std::vector<uint32_t> FSlots;
    size_t FCount = 0;
    bool FFull = false;
    int64_t FHits = 0;
};
