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
#include <vector>

class TSKNCursor;
class TSKNTable;
class TSKNTableData;
class TSKNVariant;

// Whether a join that seeks a unique inner index keeps, within a run, what each key's seek
// found (true, the default); false seeks every outer row's key, the way to check that both
// give the same rows.
extern std::atomic<bool> SKNJoinInnerCache;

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

    // How many keys a run's room would hold for Inner, a table sought on a unique index:
    // every one of its records where the room allows; 0 where nothing is kept.
    static int64_t KeysHeld(TSKNCursor& Inner);

    // Keys kept now, lookups answered from them this run, the bytes of room held, and the most
    // this run may take.
    size_t KeptCount() const { return FCount; }
    size_t BoundBytes() const { return FMaxBytes; }
    int64_t Hits() const { return FHits; }
    size_t RoomBytes() const {
        return FRoom.capacity() + FSlots.capacity() * sizeof(uint32_t) + FKey.capacity();
    }

private:
    // An entry in FRoom, at an offset aligned to 8: its header, the key's bytes, then the
    // record's bytes where it found one.
    struct TEntryHead {
        uint32_t Hash;
        uint16_t KeySize;
        TFound Found;
    };
    // The key's bytes into FKey (type, size and data of each value); false for a null value.
    bool EncodeKey(const std::vector<TSKNVariant>& Key);
    // The slot of FKey in FSlots: the one holding its entry, or the empty one it would take;
    // NoSlot where neither lies within MaxProbes of the hash's own slot.
    static constexpr size_t NoSlot = ~size_t{0};
    static constexpr size_t MaxProbes = 64;
    size_t SlotOf(uint32_t Hash) const;
    // The bound of this run's room for Inner: MaxBytes, or what its records would take where
    // that is more, within the settings; the slots for them are made at once.
    void SizeFor(TSKNCursor& Inner);
    // The slots Entries need: a power of two, at least twice as many.
    static size_t SlotsFor(size_t Entries);
    // Room for Bytes more in FRoom, and FSlots wide enough for one more entry, within MaxBytes.
    bool MakeRoom(size_t Bytes);
    void Rehash(size_t SlotCount);
    // Forgets every key kept while the table stood at another change count than State.
    void Follow(int32_t State);

    TSKNTable* LInner = nullptr;
    TSKNTableData* LRecords = nullptr;
    bool FOn = false;
    int32_t FState = 0;
    int32_t FRecordSize = 0;
    // The key last given to Show (FKeySize bytes of FKey), its hash and whether it can be kept.
    std::vector<uint8_t> FKey;
    size_t FKeySize = 0;
    uint32_t FHash = 0;
    bool FKeyUsable = false;
    // The most bytes this run takes.
    size_t FMaxBytes = MaxBytes;
    // The entries, FUsed bytes of them; the slots hold an entry's offset + 1 (0: empty), their
    // count a power of two at least twice the entries'.
    std::vector<uint8_t> FRoom;
    size_t FUsed = 0;
    std::vector<uint32_t> FSlots;
    size_t FCount = 0;
    bool FFull = false;
    int64_t FHits = 0;
};
