// The sorted runs of a temporary table's sort.

#include "engine/storage/tables/sort_run_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "engine/storage/btree/keys.h"
#include "engine/storage/btree/record_index.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"

namespace {

// Read with relaxed ordering at each Restart, so a change only affects merges that start or
// restart after it; a merge already running keeps the mode it read.
std::atomic<bool> LoserTreeSwitch{true};
// Counted per thread, so SKNSortRunLoserTreeRuns reports only the tournaments started on the
// calling thread.
thread_local int64_t LoserTreeMerges = 0;
// The rank of a run without a head: above every rank of a key (33 bits at most).
constexpr uint64_t NoHead = ~uint64_t{0};

// Raises ecSortRunsNotRead with the block's offset and the reason, and never returns, so callers
// can use it as the sole body of an if.
[[noreturn]] void RaiseRunNotRead(int64_t Offset, const char* Reason) {
    throw ESKNException(ecSortRunsNotRead, "Cannot read the sort's side file at %d: %s",
                        {Offset, std::string(Reason)});
}

}  // namespace

// RecordSize is raised to at least 1 so the division below cannot be by zero, and FBlockRecords to
// at least 1 so a record larger than SKNSortRunBlockBytes still gets a block of its own; e.g.
// 100-byte records give 32768 / 100 = 327 records a block.
TSKNSortRunFile::TSKNSortRunFile(std::unique_ptr<TSKNStream> File, int32_t RecordSize,
                                 bool Encrypted)
    : FFile(std::move(File)),
      FRecordSize(std::max(RecordSize, 1)),
      FBlockRecords(std::max(SKNSortRunBlockBytes / FRecordSize, 1)),
      FSeal(Encrypted) {}

// Every block of a run is given the room of a full block plus its trailer, so block n is found
// from the run's start alone: with 327 records of 100 bytes, block 2 lies at Start + 2 x (32700 +
// SKNSortRunBlockTrailer). Only the last block may be shorter, and the next run starts after its
// real end.
int64_t TSKNSortRunFile::BlockOffset(const TRun& Run, int64_t BlockNo) const {
    return Run.Start +
           BlockNo * (static_cast<int64_t>(FBlockRecords) * FRecordSize + SKNSortRunBlockTrailer);
}

// Each block is gathered in FBlock in Order's order, sealed in place, followed by its trailer and
// written at its offset. The run is recorded and FEnd moved only after every block is written, so
// a raising write registers no run. Count 0 writes nothing but still adds an empty run.
void TSKNSortRunFile::AddRun(const uint8_t* Records, const uint32_t* Order, int64_t Count) {
    const TRun Run{FEnd, Count};
    const auto Size = static_cast<size_t>(FRecordSize);
    // Sized for a full block; a short last block uses only its front.
    FBlock.resize(static_cast<size_t>(FBlockRecords) * Size + SKNSortRunBlockTrailer);
    int64_t End = FEnd;
    for (int64_t First = 0, BlockNo = 0; First < Count; First += FBlockRecords, ++BlockNo) {
        const auto InBlock = static_cast<uint32_t>(std::min<int64_t>(FBlockRecords, Count - First));
        uint8_t* Out = FBlock.data();
        for (uint32_t i = 0; i < InBlock; ++i, Out += Size) {
            // Order[i] is the index of the source record to place i-th; with no Order the records
            // are copied in place order.
            const int64_t From = Order ? Order[First + i] : First + i;
            std::memcpy(Out, Records + From * static_cast<int64_t>(Size), Size);
        }
        const int64_t Offset = BlockOffset(Run, BlockNo);
        TSKNSpillStamp Stamp;
        // Only the record bytes are sealed, bound to this block's offset; the stamp that comes
        // back goes into the trailer.
        FSeal.SealInPlace(FBlock.data(), static_cast<int32_t>(InBlock * Size), Offset, Stamp);
        // Out now points just past the last record copied, so the trailer follows the records
        // directly even in a short block.
        EncodeFixed32(Out, InBlock);
        EncodeFixed32(Out + 4, 0);
        Stamp.Store(Out + 8);
        const auto Bytes = static_cast<int32_t>(InBlock * Size + SKNSortRunBlockTrailer);
        SetStreamPosition(*FFile, ecSortRunsNotWritten, Offset);
        WriteStreamBuffer(FBlock.data(), Bytes, *FFile, ecSortRunsNotWritten);
        // The end of the bytes actually written, so the next run starts right after a short last
        // block.
        End = Offset + Bytes;
    }
    FRuns.push_back(Run);
    FEnd = End;
}

// at() raises std::out_of_range for a run index the file does not have.
TSKNSortRunFile::TReader::TReader(TSKNSortRunFile& Runs, int32_t Run)
    : FRuns(&Runs),
      FStart(Runs.FRuns.at(static_cast<size_t>(Run)).Start),
      FCount(Runs.FRuns.at(static_cast<size_t>(Run)).Count),
      // A short run takes no more room than its records.
      FBlock(static_cast<size_t>(std::min<int64_t>(Runs.FBlockRecords, FCount)) *
                 static_cast<size_t>(Runs.FRecordSize) +
             SKNSortRunBlockTrailer) {}

void TSKNSortRunFile::TReader::ReadBlock() {
    const TSKNSortRunFile& Runs = *FRuns;
    // The offset is worked out again from the run's start and the block number, as AddRun placed
    // it.
    const int64_t Offset = Runs.BlockOffset(TRun{FStart, FCount}, FBlockNo);
    // The records this block must hold: a run of 700 with 327 a block reads 327, 327, then 46.
    const auto Expected =
        static_cast<uint32_t>(std::min<int64_t>(Runs.FBlockRecords, FCount - FDone));
    const auto Bytes = static_cast<int32_t>(Expected * static_cast<uint32_t>(Runs.FRecordSize) +
                                            SKNSortRunBlockTrailer);
    TSKNStream& File = *Runs.FFile;
    // A seek or read that falls short stops the merge here rather than handing on a partial block.
    if (File.Seek(Offset, TSeekOrigin::soBeginning) != Offset)
        RaiseRunNotRead(Offset, "the file is too short");
    if (File.Read(FBlock.data(), Bytes) != Bytes) RaiseRunNotRead(Offset, "the file is too short");
    const uint8_t* Trailer = FBlock.data() + (Bytes - SKNSortRunBlockTrailer);
    // The trailer's count and zero word are checked before the seal is opened.
    if (DecodeFixed32(Trailer) != Expected || DecodeFixed32(Trailer + 4) != 0)
        RaiseRunNotRead(Offset, "the block's record count does not match");
    const auto RecordBytes =
        static_cast<int32_t>(Expected * static_cast<uint32_t>(Runs.FRecordSize));
    // Opened with the same offset and stamp as at sealing, so a block found at another place, or
    // with another count, is refused.
    if (!Runs.FSeal.Open(FBlock.data(), RecordBytes, Offset, TSKNSpillStamp::Load(Trailer + 8)))
        RaiseRunNotRead(Offset, "the block is not what was written there");
    FInBlock = static_cast<int32_t>(Expected);
    FTaken = 0;
    ++FBlockNo;
}

// Returns null once all FCount records are taken, without touching the file. A new block is read
// only when the current one is used up. The pointer stays valid until the next ReadBlock
// overwrites FBlock.
const uint8_t* TSKNSortRunFile::TReader::Next() {
    if (FDone >= FCount) return nullptr;
    if (FTaken >= FInBlock) ReadBlock();
    ++FDone;
    return FBlock.data() + static_cast<size_t>(FTaken++) * static_cast<size_t>(FRuns->FRecordSize);
}

// ---- TSKNSortRunMerge -----------------------------------------------------------------------

void SKNSetSortRunLoserTree(bool Value) { LoserTreeSwitch.store(Value); }

// Reads the calling thread's counter only.
int64_t SKNSortRunLoserTreeRuns() { return LoserTreeMerges; }

// RankedFullKeyParts with 2 gives how many leading key parts, at most two, carry a rank.
// FRankAlone holds when those parts are every compared field, so Before never needs the full keys.
// Restart runs here, so Next works straight after construction.
TSKNSortRunMerge::TSKNSortRunMerge(std::unique_ptr<TSKNSortRunFile> Runs,
                                   std::unique_ptr<TSKNRecordKeyRef> KeyRef)
    : FRuns(std::move(Runs)),
      FKeyRef(std::move(KeyRef)),
      FKeySize(static_cast<size_t>(std::max(FKeyRef->FullKeySize(), 1))),
      FRankedParts(TSKNBTreeRecordIndex::RankedFullKeyParts(*FKeyRef, 2)),
      FRankAlone(FRankedParts > 0 && FKeyRef->CompareFieldCount() == FRankedParts) {
    Restart();
}

TSKNSortRunMerge::~TSKNSortRunMerge() = default;

// New readers are made, so every run is read again from its first block, and the mode switch is
// read again. In heap mode only runs with a first record enter the heap. In tournament mode every
// run is a leaf, exhausted ones included.
void TSKNSortRunMerge::Restart() {
    const int32_t RunCount = FRuns->RunCount();
    FTournament = LoserTreeSwitch.load(std::memory_order_relaxed);
    if (FTournament) ++LoserTreeMerges;
    FReaders.clear();
    FHeap.clear();
    // -1 so the first Next advances no run.
    FGiven = -1;
    FReaders.reserve(static_cast<size_t>(RunCount));
    FHeads.assign(static_cast<size_t>(RunCount), nullptr);
    FKeys.resize(static_cast<size_t>(RunCount) * FKeySize);
    // Every run starts with no head; Advance fills the slot of each run that has a record.
    FRanks.assign(2 * static_cast<size_t>(RunCount), NoHead);
    for (int32_t Run = 0; Run < RunCount; ++Run) {
        FReaders.emplace_back(*FRuns, Run);
        if (Advance(Run) && !FTournament) FHeap.push_back(Run);
    }
    if (FTournament) {
        PlayAll();
        return;
    }
    // Bottom-up heap build from the last parent to the root. Place-- > 0 also handles heaps of
    // size 0 and 1.
    for (size_t Place = FHeap.size() / 2; Place-- > 0;) SiftDown(Place);
}

// Equal keys are ordered by run index, so a later run's head comes after an earlier one's and
// equal keys leave in the order they were added.
bool TSKNSortRunMerge::After(int32_t A, int32_t B) const {
    const int32_t Result =
        FKeyRef->CompareFullKeys(FKeys.data() + static_cast<size_t>(A) * FKeySize,
                                 FKeys.data() + static_cast<size_t>(B) * FKeySize);
    return Result != 0 ? Result > 0 : A > B;
}

// Compared in order: the first rank (NoHead above any key rank), the second rank, the full keys
// unless the ranks alone order them, and finally the run index. E.g. ranks (5, 0) against (7, 0)
// are decided without reading a key.
bool TSKNSortRunMerge::Before(int32_t A, int32_t B) const {
    const uint64_t* RanksA = FRanks.data() + 2 * static_cast<size_t>(A);
    const uint64_t* RanksB = FRanks.data() + 2 * static_cast<size_t>(B);
    if (RanksA[0] != RanksB[0]) return RanksA[0] < RanksB[0];
    // Both runs have no head; the run index orders them so the tree's outcome stays fixed.
    if (RanksA[0] == NoHead) return A < B;
    if (RanksA[1] != RanksB[1]) return RanksA[1] < RanksB[1];
    if (!FRankAlone) {
        const int32_t Result =
            FKeyRef->CompareFullKeys(FKeys.data() + static_cast<size_t>(A) * FKeySize,
                                     FKeys.data() + static_cast<size_t>(B) * FKeySize);
        if (Result != 0) return Result < 0;
    }
    return A < B;
}

// The key is built into the run's own FKeys slot and ranks are taken from it. A part at or past
// FRankedParts gets 0, so with one ranked part the second rank always ties.
bool TSKNSortRunMerge::Advance(int32_t Run) {
    const auto At = static_cast<size_t>(Run);
    const uint8_t* Head = FReaders[At].Next();
    FHeads[At] = Head;
    uint64_t* Ranks = FRanks.data() + 2 * At;
    if (!Head) {
        // Ranks[1] is left as it was; Before never reads it once Ranks[0] is NoHead.
        Ranks[0] = NoHead;
        return false;
    }
    uint8_t* Key = FKeys.data() + At * FKeySize;
    FKeyRef->MakeFullKeyFromRecordBuffer(Head, Key);
    for (int32_t Part = 0; Part < 2; ++Part)
        Ranks[Part] =
            Part < FRankedParts ? TSKNBTreeRecordIndex::FullKeyPartRank(*FKeyRef, Part, Key) : 0;
    return true;
}

// The run is held aside while the lesser child moves up into each hole, and it is written once
// where it stops.
void TSKNSortRunMerge::SiftDown(size_t Place) {
    const size_t Count = FHeap.size();
    const int32_t Run = FHeap[Place];
    for (;;) {
        size_t Child = 2 * Place + 1;
        if (Child >= Count) break;
        // The right child is taken when the left one comes after it.
        if (Child + 1 < Count && After(FHeap[Child], FHeap[Child + 1])) ++Child;
        if (!After(Run, FHeap[Child])) break;
        FHeap[Place] = FHeap[Child];
        Place = Child;
    }
    FHeap[Place] = Run;
}

// Winners holds leaves at RunCount + r, and each node from RunCount - 1 down to 1 plays its two
// children's winners. With 3 runs, leaves 3, 4, 5 are runs 0, 1, 2: node 2 plays leaves 4 and 5,
// and node 1 plays leaf 3 against node 2's winner.
void TSKNSortRunMerge::PlayAll() {
    const auto RunCount = static_cast<size_t>(FRuns->RunCount());
    // At least one slot, so FTree[0] exists even with no runs; Next checks RunCount before reading
    // it.
    FTree.assign(std::max<size_t>(RunCount, 1), 0);
    if (RunCount == 0) return;
    // The winner at every node, the leaves' being their runs; each node keeps its loser.
    std::vector<int32_t> Winners(2 * RunCount);
    for (size_t Run = 0; Run < RunCount; ++Run) Winners[RunCount + Run] = static_cast<int32_t>(Run);
    for (size_t Node = RunCount; Node-- > 1;) {
        const int32_t Left = Winners[2 * Node];
        const int32_t Right = Winners[2 * Node + 1];
        const bool LeftWins = Before(Left, Right);
        Winners[Node] = LeftWins ? Left : Right;
        FTree[Node] = LeftWins ? Right : Left;
    }
    // With one run no match is played and run 0 is the winner.
    FTree[0] = RunCount > 1 ? Winners[1] : 0;
}

// One comparison per level: the climbing winner meets the loser kept at each node, and whichever
// loses stays there. With 3 runs, run 1's leaf 4 replays nodes 2, then 1.
void TSKNSortRunMerge::Replay(int32_t Run) {
    const auto RunCount = static_cast<size_t>(FRuns->RunCount());
    int32_t Winner = Run;
    // Node /= 2 turns 1 into 0 and ends the loop; with one run the start node is already 0, so no
    // match is played.
    for (size_t Node = (RunCount + static_cast<size_t>(Run)) / 2; Node >= 1; Node /= 2) {
        const int32_t Waiting = FTree[Node];
        if (Before(Waiting, Winner)) {
            FTree[Node] = Winner;
            Winner = Waiting;
        }
    }
    FTree[0] = Winner;
}

// The last-given run is advanced only here, so the record returned before stays in its reader's
// block until this call. In the tournament, a winner without a head means every run is exhausted,
// since NoHead ranks after every key.
const uint8_t* TSKNSortRunMerge::Next() {
    if (FTournament) {
        if (FGiven >= 0) {
            const int32_t Given = FGiven;
            FGiven = -1;
            Advance(Given);
            Replay(Given);
        }
        if (FRuns->RunCount() == 0) return nullptr;
        const int32_t Least = FTree[0];
        if (FRanks[2 * static_cast<size_t>(Least)] == NoHead) return nullptr;
        FGiven = Least;
        return FHeads[static_cast<size_t>(Least)];
    }
    if (FGiven >= 0) {
        // The run given last is at the top still: its next head takes its place there, or the
        // heap's last run does once it has none.
        FGiven = -1;
        // The top is the run given last; once it is exhausted the heap's last run fills the top
        // before the sift.
        if (!Advance(FHeap.front())) {
            FHeap.front() = FHeap.back();
            FHeap.pop_back();
        }
        if (!FHeap.empty()) SiftDown(0);
    }
    if (FHeap.empty()) return nullptr;
    FGiven = FHeap.front();
    return FHeads[static_cast<size_t>(FGiven)];
}
