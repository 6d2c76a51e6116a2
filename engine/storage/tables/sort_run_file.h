// The side file of a temporary table's sort whose records do not all fit in memory: the
// records are sorted a memory block at a time and each block's worth is written here as a run;
// the runs are then read back side by side and merged. The file is a spill file of the
// temporary engine (gone when it closes, encrypted when the table's files are).
//
// A run is stored in blocks of BlockRecords records (its last block may hold fewer), each
// sealed on its own (encrypted under a key stream no other write uses when the table's files
// are encrypted) and followed by a trailer: the block's record count, four zero bytes and the
// seal's stamp, which binds the records to the block's place and count. Every block read back
// is checked before a record of it is used.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/codecs/spill_seal.h"
#include "engine/storage/core/streams.h"

class TSKNRecordKeyRef;

inline constexpr int32_t SKNSortRunBlockTrailer = 8 + TSKNSpillStamp::StoredSize;
// The bytes of records a block holds (one record at least): what a run's reader buffers.
inline constexpr int32_t SKNSortRunBlockBytes = 32 << 10;

class TSKNSortRunFile {
public:
    // File: a new, empty stream, owned from here on. Encrypted: the blocks are encrypted.
    TSKNSortRunFile(std::unique_ptr<TSKNStream> File, int32_t RecordSize, bool Encrypted = false);
    TSKNSortRunFile(const TSKNSortRunFile&) = delete;
    TSKNSortRunFile& operator=(const TSKNSortRunFile&) = delete;

    // Writes Count records as a new run: record i is the one at Records + Order[i] x RecordSize
    // (Order null: the records as they lie). 30996 when the file refuses them.
    void AddRun(const uint8_t* Records, const uint32_t* Order, int64_t Count);

    int32_t RunCount() const { return static_cast<int32_t>(FRuns.size()); }
    int64_t RunRecordCount(int32_t Run) const { return FRuns[static_cast<size_t>(Run)].Count; }
    int32_t BlockRecords() const { return FBlockRecords; }
    TSKNStream& Stream() const { return *FFile; }

    // Reads one run from its first record to its last, a block at a time.
    class TReader {
    public:
        TReader(TSKNSortRunFile& Runs, int32_t Run);
        // The next record of the run, or null after its last; 30997 when a block cannot be
        // read or is not what was written.
        const uint8_t* Next();

    private:
        void ReadBlock();

        TSKNSortRunFile* FRuns;
        int64_t FStart;
        int64_t FCount;
        int64_t FDone = 0;
        int64_t FBlockNo = 0;
        int32_t FInBlock = 0;
        int32_t FTaken = 0;
        std::vector<uint8_t> FBlock;
    };

private:
    struct TRun {
        int64_t Start;
        int64_t Count;
    };
    int64_t BlockOffset(const TRun& Run, int64_t BlockNo) const;

    std::unique_ptr<TSKNStream> FFile;
    int32_t FRecordSize;
    int32_t FBlockRecords;
    TSKNSpillSeal FSeal;
    int64_t FEnd = 0;
    std::vector<TRun> FRuns;
    // One block, built before it is written.
    std::vector<uint8_t> FBlock;
};

// Whether the merge of a sort's runs plays a tournament of losers, one comparison a level of
// it for each record (on by default). Off, it keeps the runs in a heap, which compares up to
// twice a level; the tests compare the two.
void SKNSetSortRunLoserTree(bool Value);
// How many merges (or merges started again) played the tournament (engine/sql/fast_paths.h).
int64_t SKNSortRunLoserTreeRuns();

// The merge of a sort's runs, a record at a time: the least head of the runs next, the earlier
// run's first among equal keys, so that equal keys keep the order the records were added in
// (each run holds them in that order).
class TSKNSortRunMerge {
public:
    // Starts at the first record of every run. KeyRef orders the records as each run was
    // sorted.
    TSKNSortRunMerge(std::unique_ptr<TSKNSortRunFile> Runs,
                     std::unique_ptr<TSKNRecordKeyRef> KeyRef);
    ~TSKNSortRunMerge();
    TSKNSortRunMerge(const TSKNSortRunMerge&) = delete;
    TSKNSortRunMerge& operator=(const TSKNSortRunMerge&) = delete;

    // Back to the first record of every run.
    void Restart();
    // The next record in order, or null after the last; it stays where it is up to the next
    // call. 30997 when a run cannot be read.
    const uint8_t* Next();

private:
    // Whether run A's head comes after run B's (the heap's order).
    bool After(int32_t A, int32_t B) const;
    // Whether run A's head comes before run B's, a run without one after every other (the
    // tournament's order).
    bool Before(int32_t A, int32_t B) const;
    // Takes run Run's next record as its head; False after its last.
    bool Advance(int32_t Run);
    // Moves the run at FHeap[Place] down to where the heap's order wants it.
    void SiftDown(size_t Place);
    // Plays every match of the tournament from the runs' heads.
    void PlayAll();
    // Plays run Run's matches again, from its leaf to the top, after its head changed.
    void Replay(int32_t Run);

    std::unique_ptr<TSKNSortRunFile> FRuns;
    std::unique_ptr<TSKNRecordKeyRef> FKeyRef;
    size_t FKeySize = 1;
    std::vector<TSKNSortRunFile::TReader> FReaders;
    std::vector<const uint8_t*> FHeads;
    // Each run's head's full key.
    std::vector<uint8_t> FKeys;
    // Each run's head's ranks of its first RankedParts parts, two a run (NoHead first once the
    // run has none; 0 for a part not ranked). Heads of different ranks need no look at their
    // keys.
    std::vector<uint64_t> FRanks;
    int32_t FRankedParts = 0;
    // The ranks alone order the keys (a key of ranked parts only).
    bool FRankAlone = false;
    bool FTournament = true;
    // The tournament: FTree[0] the run of the least head, FTree[n] (n from 1) the loser of the
    // match at node n. Run r is the leaf at RunCount + r; node n's children are 2n and 2n + 1.
    std::vector<int32_t> FTree;
    // The runs with a head, the least first (the heap's way).
    std::vector<int32_t> FHeap;
    // The run whose head was given last, to advance before the next one is chosen.
    int32_t FGiven = -1;
};
