// The PPM model and the two buffer entry points.
//
// Records in the arena (little-endian, reached through references of the sub-allocator):
//   context, one unit:  0 NumStats (16)  2 SummFreq (16)  4 Stats (ref)  8 Suffix (ref)
//                       a context of one symbol keeps that symbol's state at offset 2 instead
//                       of SummFreq and Stats; a context of no symbols is empty
//   state, 6 bytes:     0 Symbol  1 Freq  2 Successor (ref to the context one order up, 0 if
//                       none has been made yet)
// A context's symbols are always also symbols of its suffix, so a symbol found in a context
// is found again in every suffix, and the suffix of a non-empty context is never empty.
// OrderFall is the distance from the context being coded to the maximum order; symbols are
// dropped from a context by a rescale only at the maximum order, where no context has it as
// its suffix.

#include "engine/storage/codecs/ppm_model.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <mutex>

#include "engine/storage/codecs/ppm_range_coder.h"
#include "engine/storage/codecs/ppm_suballocator.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"

namespace {

// Limit on a state's frequency in a context of several symbols: a growth of 4 that takes a state
// above 124 triggers Rescale. InheritedFrequency also caps at it, and a found symbol grows in its
// suffix only while below a quarter of it, 31.
constexpr int MaxFrequency = 124;
// A suffix state grows by 2 only while below 108, so this path takes it to at most 109.
constexpr int SuffixGrowthLimit = 108;
// A one-symbol context's frequency stops at 128 and picks row min(Freq, 128) - 1 of
// FBinaryProbabilities, hence 128 rows.
constexpr int BinaryFrequencyLimit = 128;
constexpr int BinarySuffixGrowthLimit = 32;
constexpr uint32_t BinaryScale = 1u << PPMBinaryTotalBits;
// Binary probabilities move by about 1/128 of their value per symbol, and a TEscapeContext's Shift
// stops at 7.
constexpr int PeriodBits = 7;
// Escape estimators: the row comes from the count of unmasked symbols through EscapeRowByUnmasked,
// and the column from three yes/no tests in EscapeEstimate.
constexpr int EscapeRows = 43;
constexpr int EscapeColumns = 8;
// Binary probabilities: one row per frequency 1..128, and a column from the suffix's symbol count
// (an even index) plus FPrevSuccess.
constexpr int BinaryRows = 128;
constexpr int BinaryColumns = 16;
// A state record is symbol, frequency and a 4-byte successor ref; the (Count + 1) >> 1 unit counts
// below take two states per allocator unit.
constexpr int StateSize = 6;
constexpr int SymbolCount = 256;

constexpr uint16_t InitialBinaryEscapes[BinaryColumns] = {
    0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
    0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};

// Indexed by a binary probability shifted right by 10 after a miss; the entry becomes FInitEsc.
// The 16 entries cover probabilities below 16384, the level at which BinaryHit's step reaches
// zero.
constexpr uint8_t EscapeByProbability[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct TCountTables {
    uint8_t BinaryIndexByCount[SymbolCount + 1];  // by a context's symbol count
    uint8_t EscapeRowByUnmasked[SymbolCount];     // by unmasked symbols - 1
};

constexpr TCountTables MakeCountTables() {
    TCountTables T{};
    // Counts 1..6 map to 0, 2, ..., 10, counts 7..50 to 12, and 51..256 to 14. All are even, so
    // adding FPrevSuccess picks the odd neighbour.
    for (int n = 1; n <= SymbolCount; ++n)
        T.BinaryIndexByCount[n] = static_cast<uint8_t>(n <= 6 ? 2 * (n - 1) : n <= 50 ? 12 : 14);
    // Unmasked count minus one: 0..3 stay, 4..11 give 4..7, 12..43 give 8..15, and 44..255 give
    // 16..42, e.g. 255 gives ((255 - 44) >> 3) + 16 = 42.
    for (int i = 0; i < SymbolCount; ++i)
        T.EscapeRowByUnmasked[i] = static_cast<uint8_t>(i <= 3    ? i
                                                        : i <= 11 ? (i >> 1) + 2
                                                        : i <= 43 ? (i >> 2) + 5
                                                                  : ((i - 44) >> 3) + 16);
    return T;
}

constexpr TCountTables CountTables = MakeCountTables();
// Both asserts tie the table ends to the array bounds: the last escape row is 42, and the largest
// binary column, 14 + FPrevSuccess, is 15.
static_assert(CountTables.EscapeRowByUnmasked[SymbolCount - 1] == EscapeRows - 1);
static_assert(CountTables.BinaryIndexByCount[SymbolCount] + 1 == BinaryColumns - 1);

// ---- record fields -------------------------------------------------------------------------

inline uint16_t NumStats(const uint8_t* Context) { return DecodeFixed16(Context); }
inline void SetNumStats(uint8_t* Context, int Value) {
    EncodeFixed16(Context, static_cast<uint16_t>(Value));
}
inline uint16_t SummFreq(const uint8_t* Context) { return DecodeFixed16(Context + 2); }
inline void SetSummFreq(uint8_t* Context, uint32_t Value) {
    EncodeFixed16(Context + 2, static_cast<uint16_t>(Value));
}
inline uint32_t StatsRef(const uint8_t* Context) { return DecodeFixed32(Context + 4); }
inline void SetStatsRef(uint8_t* Context, uint32_t Ref) { EncodeFixed32(Context + 4, Ref); }
inline uint32_t SuffixRef(const uint8_t* Context) { return DecodeFixed32(Context + 8); }
inline void SetSuffixRef(uint8_t* Context, uint32_t Ref) { EncodeFixed32(Context + 8, Ref); }
// The 6 bytes from offset 2 are exactly the SummFreq and Stats fields, which therefore mean
// nothing while NumStats is 1.
inline uint8_t* OneState(uint8_t* Context) { return Context + 2; }

inline uint32_t Successor(const uint8_t* State) { return DecodeFixed32(State + 2); }
inline void SetSuccessor(uint8_t* State, uint32_t Ref) { EncodeFixed32(State + 2, Ref); }

// An unpacked copy of a state record; UpdateModel keeps the found state in one while it changes
// the arena.
struct TState {
    uint8_t Symbol;
    uint8_t Freq;
    uint32_t Successor;
};

inline TState LoadState(const uint8_t* State) {
    return TState{State[0], State[1], Successor(State)};
}
inline void StoreState(uint8_t* State, const TState& Value) {
    State[0] = Value.Symbol;
    State[1] = Value.Freq;
    SetSuccessor(State, Value.Successor);
}
// Whole 6-byte records are swapped, so a state's successor moves with it.
inline void SwapStates(uint8_t* A, uint8_t* B) {
    uint8_t Temp[StateSize];
    std::memcpy(Temp, A, StateSize);
    std::memcpy(A, B, StateSize);
    std::memcpy(B, Temp, StateSize);
}

// ---- secondary escape estimation ------------------------------------------------------------

struct TEscapeContext {
    // Summ is the estimate scaled by 2^Shift. Mean returns Summ >> Shift and subtracts that much,
    // and AddEscape adds the whole coded total after an escape.
    uint16_t Summ;
    uint8_t Shift;
    uint8_t Count;

    // Starts with Shift 3 and Summ (4 * Row + 10) << 3, so the first Mean in row 0 returns 10 and
    // leaves Summ at 70.
    void Init(int Row) {
        Shift = PeriodBits - 4;
        Summ = static_cast<uint16_t>((4 * Row + 10) << Shift);
        Count = 3;
    }
    // Keeping the low 10 bits and never returning 0 gives an escape a non-empty interval.
    uint32_t Mean() {
        uint32_t Estimate = static_cast<uint32_t>(Summ >> Shift);
        Summ = static_cast<uint16_t>(Summ - Estimate);
        Estimate &= 1023;
        return Estimate ? Estimate : 1;
    }
    // Every 3 << Shift successes, until Shift reaches 7, Summ doubles as Shift grows by one. Summ
    // >> Shift stays the same, while later changes move the estimate less. Example: from Init, the
    // third Update sets Count to 24 and Shift to 4.
    void Update() {
        if (Shift < PeriodBits && --Count == 0) {
            Summ = static_cast<uint16_t>(Summ + Summ);
            Count = static_cast<uint8_t>(3 << Shift);
            ++Shift;
        }
    }
    void AddEscape(uint32_t Total) { Summ = static_cast<uint16_t>(Summ + Total); }
};

// Counts model restarts across all calls, for PPMRestartCount.
std::atomic<int64_t> RestartCounter{0};

// ---- the model ------------------------------------------------------------------------------

class TSKNPPMModel {
public:
    void ReleaseMemory() { FAllocator.Stop(); }
    int64_t Encode(const uint8_t* In, int32_t InSize, TSKNMemoryBlock& Out, int MaxOrder,
                   int MemoryMB);
    int32_t Decode(const uint8_t* In, int64_t InSize, uint8_t* Out, int32_t ExpectedSize,
                   int MaxOrder, int MemoryMB);

private:
    uint8_t* Ctx(uint32_t Ref) const { return FAllocator.Ptr(Ref); }
    uint8_t* StatsOf(const uint8_t* Context) const { return Ctx(StatsRef(Context)); }

    void Start(int MaxOrder, int MemoryMB);
    void StartModel();
    void RestartModel();
    // With every mark zeroed and the generation at 1, nothing is masked; a generation of 0 would
    // match every zeroed mark.
    void ClearMask() {
        FEscCount = 1;
        std::memset(FCharMask, 0, sizeof(FCharMask));
    }
    // A symbol is masked when its mark equals the generation FEscCount, so raising FEscCount
    // unmasks every symbol at once without touching the array.
    bool Masked(uint8_t Symbol) const { return FCharMask[Symbol] == FEscCount; }
    void Mask(uint8_t Symbol) { FCharMask[Symbol] = FEscCount; }

    // One symbol: the first context, the masked suffixes, then the model update.
    void BeginSymbol();
    bool MoveToUnmaskedSuffix();
    void EndSymbol();
    bool EncodeSymbol(TSKNPPMRangeEncoder& Coder, int Symbol);
    int DecodeSymbol(TSKNPPMRangeDecoder& Coder);

    uint16_t& BinaryProbability(uint8_t* Context);
    void BinaryHit(uint16_t& Probability, uint8_t* State);
    void BinaryMiss(uint16_t& Probability, uint8_t* State);
    void EncodeBinarySymbol(TSKNPPMRangeEncoder& Coder, int Symbol);
    void DecodeBinarySymbol(TSKNPPMRangeDecoder& Coder);

    void GrowFrequency(uint8_t* Context, uint8_t* State);
    void FirstStateFound(uint8_t* Context, uint8_t* State, uint32_t Total);
    void LaterStateFound(uint8_t* Context, uint8_t* State);
    void EscapeFromAll(uint8_t* Context);
    void EncodeFirstSymbol(TSKNPPMRangeEncoder& Coder, int Symbol);
    void DecodeFirstSymbol(TSKNPPMRangeDecoder& Coder);

    struct TUnmaskedScan {
        TEscapeContext* Estimator;
        uint32_t Escape;
        uint32_t Sum;
        int Count;
        uint8_t* States[SymbolCount];
    };
    TEscapeContext* EscapeEstimate(uint8_t* Context, int Unmasked, uint32_t& Estimate);
    void MaskedStateFound(uint8_t* Context, uint8_t* State);
    void ScanUnmasked(TUnmaskedScan& Scan);
    void UnmaskedFound(TUnmaskedScan& Scan, uint8_t* State);
    void UnmaskedEscape(TUnmaskedScan& Scan);
    void EncodeMaskedSymbol(TSKNPPMRangeEncoder& Coder, int Symbol);
    void DecodeMaskedSymbol(TSKNPPMRangeDecoder& Coder);

    void Rescale();
    void UpdateModel();
    uint8_t* UpdateSuffixState(const TState& Found);
    uint32_t CreateSuccessors(bool Skip, uint8_t* SuffixState);
    bool AddSymbol(uint8_t* Context, const TState& Found, uint32_t NewSuccessor, int FoundCount,
                   uint32_t FoundRest);
    uint8_t InheritedFrequency(const TState& Found);
    uint8_t* FindState(uint8_t* Context, uint8_t Symbol);

    TSKNPPMSubAllocator FAllocator;
    int FMaxOrder = 0;
    // FMaxContext is the highest context for the next symbol and may be empty; FMinContext is the
    // one being coded, reached from it through suffixes.
    uint32_t FMaxContext = 0;
    uint32_t FMinContext = 0;
    // Points into the arena at the state just coded; nullptr after an escape, which is what the
    // coding loops test.
    uint8_t* FFoundState = nullptr;
    int FOrderFall = 0;
    // Symbols masked so far for this symbol; a suffix with exactly this many symbols has none left
    // to code.
    int FNumMasked = 0;
    // Set by each BinaryMiss; AddSymbol adds it to the total when a one-symbol context gains a
    // second symbol.
    int FInitEsc = 0;
    // 1 after a binary hit or after a first state that held over half its context's total; it
    // shifts the binary column.
    int FPrevSuccess = 0;
    uint8_t FEscCount = 1;
    uint8_t FCharMask[SymbolCount] = {};
    TEscapeContext FEscapeContexts[EscapeRows][EscapeColumns] = {};
    uint16_t FBinaryProbabilities[BinaryRows][BinaryColumns] = {};
};

// ---- start ----------------------------------------------------------------------------------

void TSKNPPMModel::Start(int MaxOrder, int MemoryMB) {
    FMaxOrder = MaxOrder;
    FAllocator.Start(MemoryMB);
    StartModel();
}

// The order-0 context with every symbol once, and above it a chain of one-symbol contexts
// for the symbol 0 up to the maximum order, the last of them empty; coding starts one below it.
void TSKNPPMModel::StartModel() {
    FAllocator.Init();
    ClearMask();
    // Coding begins one below the empty top context, hence an order fall of 1.
    FOrderFall = 1;
    FPrevSuccess = 0;
    FInitEsc = 0;
    FNumMasked = 0;
    FFoundState = nullptr;

    // The root's 256 states take 128 units. Its total of 257 leaves an escape count of 1, which
    // only the end marker uses.
    uint32_t Root = FAllocator.AllocContext();
    uint32_t RootStats = FAllocator.AllocUnits(SymbolCount / 2);
    assert(Root && RootStats);
    uint8_t* RootContext = Ctx(Root);
    SetNumStats(RootContext, SymbolCount);
    SetSummFreq(RootContext, SymbolCount + 1);
    SetStatsRef(RootContext, RootStats);
    SetSuffixRef(RootContext, 0);
    uint8_t* States = Ctx(RootStats);
    for (int i = 0; i < SymbolCount; ++i)
        StoreState(States + i * StateSize, TState{static_cast<uint8_t>(i), 1, 0});

    FMaxContext = Root;
    // Each level links the symbol-0 state below it to a new context whose suffix is that level.
    // With MaxOrder 2 the chain is root, an order-1 context holding symbol 0, and an empty order-2
    // context, and FMaxContext is the order-1 one.
    uint32_t Below = Root;
    uint8_t* BelowState = States;
    for (int Order = 1; Order <= FMaxOrder; ++Order) {
        uint32_t Ref = FAllocator.AllocContext();
        assert(Ref);
        uint8_t* Context = Ctx(Ref);
        std::memset(Context, 0, PPMUnitSize);
        SetSuffixRef(Context, Below);
        SetSuccessor(BelowState, Ref);
        if (Order < FMaxOrder) {
            SetNumStats(Context, 1);
            StoreState(OneState(Context), TState{0, 1, 0});
            BelowState = OneState(Context);
            FMaxContext = Ref;
        }
        Below = Ref;
    }

    // Each probability starts at BinaryScale minus the column's start value over Row + 2: half of
    // it in row 0, a third in row 1.
    for (int Row = 0; Row < BinaryRows; ++Row)
        for (int Column = 0; Column < BinaryColumns; ++Column)
            FBinaryProbabilities[Row][Column] =
                static_cast<uint16_t>(BinaryScale - InitialBinaryEscapes[Column] / (Row + 2));
    for (int Row = 0; Row < EscapeRows; ++Row)
        for (int Column = 0; Column < EscapeColumns; ++Column)
            FEscapeContexts[Row][Column].Init(Row);
}

// Exhausted memory: the model starts again; the mask is cleared after this symbol.
void TSKNPPMModel::RestartModel() {
    StartModel();
    // StartModel left FEscCount at 1; 0 makes EndSymbol, which reached this through UpdateModel,
    // run ClearMask.
    FEscCount = 0;
    RestartCounter.fetch_add(1, std::memory_order_relaxed);
}

// ---- one symbol -----------------------------------------------------------------------------

// Empty contexts carry nothing to code: coding starts in the first context below them.
void TSKNPPMModel::BeginSymbol() {
    // FMaxContext can be empty after an update has made new contexts; each empty context skipped
    // adds one to the order fall.
    FMinContext = FMaxContext;
    while (NumStats(Ctx(FMinContext)) == 0) {
        ++FOrderFall;
        FMinContext = SuffixRef(Ctx(FMinContext));
        assert(FMinContext != 0);
    }
}

// After an escape: the next suffix that still has an unmasked symbol; false past order 0.
bool TSKNPPMModel::MoveToUnmaskedSuffix() {
    // All symbols masked so far are in each suffix, so a suffix whose NumStats equals FNumMasked
    // has nothing unmasked and is passed over.
    do {
        ++FOrderFall;
        FMinContext = SuffixRef(Ctx(FMinContext));
        if (FMinContext == 0) return false;
    } while (NumStats(Ctx(FMinContext)) == FNumMasked);
    return true;
}

void TSKNPPMModel::EndSymbol() {
    // At the maximum order, with a successor already made, the next context is that successor and
    // no update runs. FOrderFall 0 also means nothing was masked, so no clearing is due.
    if (FOrderFall == 0 && Successor(FFoundState) != 0) {
        FMinContext = FMaxContext = Successor(FFoundState);
        return;
    }
    // FEscCount is 0 after a restart, or after MaskedStateFound's increments wrap past 255; zeroed
    // marks would then all match, so the mask is cleared.
    UpdateModel();
    if (FEscCount == 0) ClearMask();
}

// Symbol -1 is the end marker: it matches no state, escapes every context down past the root, and
// makes this return false.
bool TSKNPPMModel::EncodeSymbol(TSKNPPMRangeEncoder& Coder, int Symbol) {
    BeginSymbol();
    if (NumStats(Ctx(FMinContext)) == 1)
        EncodeBinarySymbol(Coder, Symbol);
    else
        EncodeFirstSymbol(Coder, Symbol);
    // Each pass codes in the next suffix that has an unmasked symbol, using the unmasked symbols
    // only.
    while (!FFoundState) {
        if (!MoveToUnmaskedSuffix()) return false;
        EncodeMaskedSymbol(Coder, Symbol);
    }
    EndSymbol();
    return true;
}

int TSKNPPMModel::DecodeSymbol(TSKNPPMRangeDecoder& Coder) {
    BeginSymbol();
    if (NumStats(Ctx(FMinContext)) == 1)
        DecodeBinarySymbol(Coder);
    else
        DecodeFirstSymbol(Coder);
    while (!FFoundState) {
        if (!MoveToUnmaskedSuffix()) return -1;
        DecodeMaskedSymbol(Coder);
    }
    // The byte is read before EndSymbol, whose update may restart the model and rewrite the arena
    // that FFoundState points into.
    int Symbol = FFoundState[0];
    EndSymbol();
    return Symbol;
}

// ---- binary contexts ------------------------------------------------------------------------

uint16_t& TSKNPPMModel::BinaryProbability(uint8_t* Context) {
    // Example: frequency 5, a suffix with 3 symbols and a previous success give row 4 and column 4
    // + 1 = 5.
    int Freq = OneState(Context)[1];
    int Row = (Freq < BinaryFrequencyLimit ? Freq : BinaryFrequencyLimit) - 1;
    int Column = CountTables.BinaryIndexByCount[NumStats(Ctx(SuffixRef(Context)))] + FPrevSuccess;
    return FBinaryProbabilities[Row][Column];
}

void TSKNPPMModel::BinaryHit(uint16_t& Probability, uint8_t* State) {
    FFoundState = State;
    if (State[1] < BinaryFrequencyLimit) ++State[1];
    // Rises by 128 minus about 1/128 of itself. The step is 0 once (p + 32) >> 7 reaches 128, so
    // from below p stops at 16352 (16351 + 1).
    Probability =
        static_cast<uint16_t>(Probability + (1 << PeriodBits) - ((Probability + 32) >> PeriodBits));
    FPrevSuccess = 1;
}

void TSKNPPMModel::BinaryMiss(uint16_t& Probability, uint8_t* State) {
    // Falls by about 1/128 of itself, e.g. 12800 - (12832 >> 7) = 12700, which selects FInitEsc at
    // index 12. The symbol is masked so the suffixes skip it.
    Probability = static_cast<uint16_t>(Probability - ((Probability + 32) >> PeriodBits));
    FInitEsc = EscapeByProbability[Probability >> 10];
    FNumMasked = 1;
    Mask(State[0]);
    FPrevSuccess = 0;
    FFoundState = nullptr;
}

void TSKNPPMModel::EncodeBinarySymbol(TSKNPPMRangeEncoder& Coder, int Symbol) {
    uint8_t* Context = Ctx(FMinContext);
    uint8_t* State = OneState(Context);
    uint16_t& Probability = BinaryProbability(Context);
    if (Symbol == State[0]) {
        // A hit takes [0, p) of BinaryScale and a miss takes the rest. The probability changes
        // only after coding, as in DecodeBinarySymbol.
        Coder.EncodeBinary(0, Probability);
        BinaryHit(Probability, State);
    } else {
        Coder.EncodeBinary(Probability, BinaryScale - Probability);
        BinaryMiss(Probability, State);
    }
}

void TSKNPPMModel::DecodeBinarySymbol(TSKNPPMRangeDecoder& Coder) {
    uint8_t* Context = Ctx(FMinContext);
    uint8_t* State = OneState(Context);
    uint16_t& Probability = BinaryProbability(Context);
    if (Coder.GetCurrentBinaryCount() < Probability) {
        Coder.Decode(0, Probability);
        BinaryHit(Probability, State);
    } else {
        Coder.Decode(Probability, BinaryScale - Probability);
        BinaryMiss(Probability, State);
    }
}

// ---- the first context of several symbols ---------------------------------------------------

// A coded symbol's frequency and its context's total grow by 4.
void TSKNPPMModel::GrowFrequency(uint8_t* Context, uint8_t* State) {
    // All three callers rescale once a state passes 124, so this byte addition stays far below
    // 255.
    State[1] = static_cast<uint8_t>(State[1] + 4);
    SetSummFreq(Context, SummFreq(Context) + 4);
}

void TSKNPPMModel::FirstStateFound(uint8_t* Context, uint8_t* State, uint32_t Total) {
    // E.g. frequency 60 of total 100 gives 120 > 100, a success.
    FPrevSuccess = 2 * State[1] > Total;
    FFoundState = State;
    GrowFrequency(Context, State);
    if (State[1] > MaxFrequency) Rescale();
}

// A symbol that is not the first: it grows and moves ahead of a smaller neighbour.
void TSKNPPMModel::LaterStateFound(uint8_t* Context, uint8_t* State) {
    GrowFrequency(Context, State);
    // Only a strict gain over the preceding state swaps, one place per hit. FFoundState follows
    // the move because Rescale and UpdateModel read it.
    if (State[1] > State[1 - StateSize]) {
        SwapStates(State, State - StateSize);
        State -= StateSize;
    }
    FFoundState = State;
    if (State[1] > MaxFrequency) Rescale();
}

void TSKNPPMModel::EscapeFromAll(uint8_t* Context) {
    // Everything masked before is in this context too, so after this the masked count is exactly
    // NumStats.
    int Count = NumStats(Context);
    uint8_t* States = StatsOf(Context);
    for (int i = 0; i < Count; ++i) Mask(States[i * StateSize]);
    FNumMasked = Count;
    FFoundState = nullptr;
}

void TSKNPPMModel::EncodeFirstSymbol(TSKNPPMRangeEncoder& Coder, int Symbol) {
    uint8_t* Context = Ctx(FMinContext);
    uint8_t* State = StatsOf(Context);
    uint32_t Total = SummFreq(Context);
    int Count = NumStats(Context);
    // Cumulative frequencies in stored order, with SummFreq's excess over their sum as the escape.
    // Frequencies 10, 5, 3 with SummFreq 20 code the third symbol as [15, 18) of 20 and an escape
    // as [18, 20).
    if (State[0] == Symbol) {
        Coder.Encode(0, State[1], Total);
        FirstStateFound(Context, State, Total);
        return;
    }
    FPrevSuccess = 0;
    uint32_t Low = State[1];
    for (int i = 1; i < Count; ++i) {
        State += StateSize;
        if (State[0] == Symbol) {
            Coder.Encode(Low, State[1], Total);
            LaterStateFound(Context, State);
            return;
        }
        Low += State[1];
    }
    Coder.Encode(Low, Total - Low, Total);
    EscapeFromAll(Context);
}

void TSKNPPMModel::DecodeFirstSymbol(TSKNPPMRangeDecoder& Coder) {
    uint8_t* Context = Ctx(FMinContext);
    uint8_t* State = StatsOf(Context);
    uint32_t Total = SummFreq(Context);
    int Count = NumStats(Context);
    // Target is located with the same running sums the encoder used.
    uint32_t Target = Coder.GetCurrentCount(Total);
    uint32_t High = State[1];
    if (Target < High) {
        Coder.Decode(0, High);
        FirstStateFound(Context, State, Total);
        return;
    }
    FPrevSuccess = 0;
    for (int i = 1; i < Count; ++i) {
        State += StateSize;
        High += State[1];
        if (Target < High) {
            Coder.Decode(High - State[1], State[1]);
            LaterStateFound(Context, State);
            return;
        }
    }
    Coder.Decode(High, Total - High);
    EscapeFromAll(Context);
}

// ---- suffix contexts after an escape --------------------------------------------------------

TEscapeContext* TSKNPPMModel::EscapeEstimate(uint8_t* Context, int Unmasked, uint32_t& Estimate) {
    int Count = NumStats(Context);
    // A context holding all 256 symbols escapes with a fixed 1 and updates no estimator.
    if (Count == SymbolCount) {
        Estimate = 1;
        return nullptr;
    }
    int SuffixCount = NumStats(Ctx(SuffixRef(Context)));
    // Bits: fewer unmasked symbols than the suffix has extra, an average frequency below 11, more
    // masked than unmasked. With 10 symbols, 4 masked, a suffix of 20 and SummFreq 50: 6 < 10 and
    // 50 < 110 give column 3, and row (5 >> 1) + 2 = 4.
    int Column = (Unmasked < SuffixCount - Count) + 2 * (SummFreq(Context) < 11 * Count) +
                 4 * (FNumMasked > Unmasked);
    TEscapeContext* Escape =
        &FEscapeContexts[CountTables.EscapeRowByUnmasked[Unmasked - 1]][Column];
    // Mean also lowers Summ, so it runs exactly once per coded context on each side, in
    // ScanUnmasked.
    Estimate = Escape->Mean();
    return Escape;
}

void TSKNPPMModel::MaskedStateFound(uint8_t* Context, uint8_t* State) {
    FFoundState = State;
    GrowFrequency(Context, State);
    if (State[1] > MaxFrequency) Rescale();
    // The raised generation unmasks everything for the next symbol; after 255 raises it wraps to 0
    // and EndSymbol runs ClearMask.
    ++FEscCount;
}

// The unmasked states of the current context in order, their frequency sum and the escape
// estimate: what both coding directions see in a context reached by an escape.
void TSKNPPMModel::ScanUnmasked(TUnmaskedScan& Scan) {
    uint8_t* Context = Ctx(FMinContext);
    int Count = NumStats(Context);
    // MoveToUnmaskedSuffix stops only at a context with more symbols than are masked.
    assert(Count > FNumMasked);
    Scan.Estimator = EscapeEstimate(Context, Count - FNumMasked, Scan.Escape);
    uint8_t* States = StatsOf(Context);
    Scan.Count = 0;
    Scan.Sum = 0;
    for (int i = 0; i < Count; ++i) {
        uint8_t* State = States + i * StateSize;
        if (Masked(State[0])) continue;
        Scan.States[Scan.Count++] = State;
        Scan.Sum += State[1];
    }
}

void TSKNPPMModel::UnmaskedFound(TUnmaskedScan& Scan, uint8_t* State) {
    // A success ages the estimator; a full context has no estimator.
    if (Scan.Estimator) Scan.Estimator->Update();
    MaskedStateFound(Ctx(FMinContext), State);
}

void TSKNPPMModel::UnmaskedEscape(TUnmaskedScan& Scan) {
    // An escape adds the whole coded total, sum plus escape, to the estimator.
    if (Scan.Estimator) Scan.Estimator->AddEscape(Scan.Sum + Scan.Escape);
    EscapeFromAll(Ctx(FMinContext));
}

void TSKNPPMModel::EncodeMaskedSymbol(TSKNPPMRangeEncoder& Coder, int Symbol) {
    TUnmaskedScan Scan;
    ScanUnmasked(Scan);
    // Unmasked states in stored order, then the escape. Frequencies 4 and 2 with estimate 3 give a
    // total of 9: the second symbol is [4, 6) and an escape is [6, 9).
    const uint32_t Total = Scan.Sum + Scan.Escape;
    uint32_t Low = 0;
    for (int i = 0; i < Scan.Count; ++i) {
        uint8_t* State = Scan.States[i];
        if (State[0] == Symbol) {
            Coder.Encode(Low, State[1], Total);
            return UnmaskedFound(Scan, State);
        }
        Low += State[1];
    }
    Coder.Encode(Scan.Sum, Scan.Escape, Total);
    UnmaskedEscape(Scan);
}

void TSKNPPMModel::DecodeMaskedSymbol(TSKNPPMRangeDecoder& Coder) {
    TUnmaskedScan Scan;
    ScanUnmasked(Scan);
    uint32_t Target = Coder.GetCurrentCount(Scan.Sum + Scan.Escape);
    uint32_t High = 0;
    // Once Target is at or above Sum, no state holds it and the escape is decoded.
    for (int i = 0; i < Scan.Count && Target < Scan.Sum; ++i) {
        uint8_t* State = Scan.States[i];
        High += State[1];
        if (Target < High) {
            Coder.Decode(High - State[1], State[1]);
            return UnmaskedFound(Scan, State);
        }
    }
    Coder.Decode(Scan.Sum, Scan.Escape);
    UnmaskedEscape(Scan);
}

// ---- rescale --------------------------------------------------------------------------------

// Halves every frequency of the current context once the found symbol passes the limit,
// keeping the states in falling order; at the maximum order symbols that fall to 0 go.
void TSKNPPMModel::Rescale() {
    uint8_t* Context = Ctx(FMinContext);
    int OldCount = NumStats(Context);
    uint8_t* States = StatsOf(Context);
    // The found state moves to the front by successive swaps, and the others slide back one place
    // in order.
    for (uint8_t* State = FFoundState; State != States; State -= StateSize)
        SwapStates(State, State - StateSize);
    // 4 more on top of GrowFrequency's. EscFreq starts as the total minus this state; as each
    // other frequency is subtracted, it ends as the escape share.
    States[1] = static_cast<uint8_t>(States[1] + 4);
    uint32_t Total = static_cast<uint16_t>(SummFreq(Context) + 4);
    int EscFreq = static_cast<int>(Total) - States[1];
    // Below the maximum order, (f + 1) >> 1 keeps every frequency at least 1; at the maximum order
    // a frequency of 1 halves to 0.
    int Adder = FOrderFall != 0;
    // The found state was above 124 on entry, so here it is at least 129 and halves to at least
    // 64. It stays ahead of any state that held at most 124, which halves to at most 62.
    States[1] = static_cast<uint8_t>((States[1] + Adder) >> 1);
    Total = States[1];
    uint8_t* State = States;
    for (int i = 1; i < OldCount; ++i) {
        State += StateSize;
        EscFreq -= State[1];
        State[1] = static_cast<uint8_t>((State[1] + Adder) >> 1);
        Total += State[1];
        // A state now larger than its predecessor is carried back past every smaller one.
        if (State[1] > State[1 - StateSize]) {
            uint8_t Moving[StateSize];
            std::memcpy(Moving, State, StateSize);
            uint8_t* Place = State;
            do {
                std::memcpy(Place, Place - StateSize, StateSize);
                Place -= StateSize;
            } while (Place != States && Moving[1] > Place[1 - StateSize]);
            std::memcpy(Place, Moving, StateSize);
        }
    }
    int Count = OldCount;
    // Zero frequencies gather at the end; each dropped state adds 1 to the escape share. The first
    // state, at least 64, always stays.
    if (State[1] == 0) {
        int Removed = 0;
        do {
            ++Removed;
            State -= StateSize;
        } while (State[1] == 0);
        EscFreq += Removed;
        Count -= Removed;
        SetNumStats(Context, Count);
        // A lone survivor becomes a one-symbol context. Its frequency and EscFreq halve together
        // until EscFreq is at most 1, e.g. 64 and 5 become 32 and 2, then 16 and 1.
        if (Count == 1) {
            TState Only = LoadState(States);
            do {
                Only.Freq = static_cast<uint8_t>(Only.Freq - (Only.Freq >> 1));
                EscFreq >>= 1;
            } while (EscFreq > 1);
            // The old array is freed, so FFoundState moves to the in-record state.
            FAllocator.FreeUnits(StatsRef(Context), (OldCount + 1) >> 1);
            StoreState(OneState(Context), Only);
            FFoundState = OneState(Context);
            return;
        }
    }
    // The escape share halves, rounding up (7 becomes 4), and joins the halved states in SummFreq.
    EscFreq -= EscFreq >> 1;
    SetSummFreq(Context, Total + static_cast<uint32_t>(EscFreq));
    int OldUnits = (OldCount + 1) >> 1;
    int NewUnits = (Count + 1) >> 1;
    // The array shrinks only when its unit count falls. The first state is the found one.
    if (OldUnits != NewUnits)
        SetStatsRef(Context, FAllocator.ShrinkUnits(StatsRef(Context), OldUnits, NewUnits));
    FFoundState = StatsOf(Context);
}

// ---- model update ---------------------------------------------------------------------------

uint8_t* TSKNPPMModel::FindState(uint8_t* Context, uint8_t Symbol) {
    int Count = NumStats(Context);
    // The symbol is not checked here: by the suffix rule, a one-symbol suffix can hold only the
    // symbol sought.
    if (Count == 1) return OneState(Context);
    uint8_t* State = StatsOf(Context);
    for (int i = 0; i < Count; ++i, State += StateSize)
        if (State[0] == Symbol) return State;
    assert(!"a suffix context lacks a symbol of its child");
    return nullptr;
}

// A symbol coded with a small frequency also grows in the suffix of the context it was found
// in. Returns that suffix's state (nullptr when not looked up).
uint8_t* TSKNPPMModel::UpdateSuffixState(const TState& Found) {
    uint32_t SuffixOfFound = SuffixRef(Ctx(FMinContext));
    // Only symbols found with a frequency below 31 grow in the suffix, and the root has no suffix.
    if (Found.Freq >= MaxFrequency / 4 || SuffixOfFound == 0) return nullptr;
    uint8_t* Suffix = Ctx(SuffixOfFound);
    // A one-symbol suffix grows by 1 up to 32. A larger one first moves the state ahead of an
    // equal or smaller predecessor, then adds 2 to it and to the total while below 108.
    if (NumStats(Suffix) == 1) {
        uint8_t* State = OneState(Suffix);
        if (State[1] < BinarySuffixGrowthLimit) ++State[1];
        return State;
    }
    uint8_t* States = StatsOf(Suffix);
    uint8_t* State = FindState(Suffix, Found.Symbol);
    if (State != States && State[1] >= State[1 - StateSize]) {
        SwapStates(State, State - StateSize);
        State -= StateSize;
    }
    if (State[1] < SuffixGrowthLimit) {
        State[1] = static_cast<uint8_t>(State[1] + 2);
        SetSummFreq(Suffix, SummFreq(Suffix) + 2);
    }
    // The place after any swap is returned, so CreateSuccessors need not search.
    return State;
}

// Makes the contexts one order above the found symbol's context (Skip: above its suffix),
// going down the suffixes until a state for the symbol already leads somewhere; the new
// contexts are empty. Returns the highest of them, or 0 when memory is exhausted.
uint32_t TSKNPPMModel::CreateSuccessors(bool Skip, uint8_t* SuffixState) {
    // Pending collects, from the top down, the states that need successors, at most one per order
    // walked.
    uint8_t Symbol = FFoundState[0];
    uint8_t* Pending[PPMHighestOrder + 2];
    int PendingCount = 0;
    uint32_t Base = FMinContext;
    // With Skip set, only the states below the found one need successors.
    if (!Skip) Pending[PendingCount++] = FFoundState;
    if (Skip || SuffixRef(Ctx(Base)) != 0) {
        do {
            Base = SuffixRef(Ctx(Base));
            // The first suffix's state comes from UpdateSuffixState when it was looked up; deeper
            // ones are searched.
            uint8_t* State = SuffixState ? SuffixState : FindState(Ctx(Base), Symbol);
            SuffixState = nullptr;
            // The first state that already has a successor ends the walk, and that successor
            // becomes the suffix of the lowest new context. If the walk reaches the root instead,
            // the root is that suffix.
            if (Successor(State) != 0) {
                Base = Successor(State);
                break;
            }
            assert(PendingCount < PPMHighestOrder + 2);
            Pending[PendingCount++] = State;
        } while (SuffixRef(Ctx(Base)) != 0);
    }
    // New contexts are built by popping Pending in reverse. With A then B pushed and existing
    // successor S, B gets a new context C with suffix S, and A gets one with suffix C, which is
    // returned.
    while (PendingCount > 0) {
        uint32_t Ref = FAllocator.AllocContext();
        // Contexts made so far stay linked; UpdateModel restarts the model on 0.
        if (Ref == 0) return 0;
        uint8_t* Context = Ctx(Ref);
        std::memset(Context, 0, PPMUnitSize);
        SetSuffixRef(Context, Base);
        SetSuccessor(Pending[--PendingCount], Ref);
        Base = Ref;
    }
    return Base;
}

// The first symbol of an empty context takes its frequency from the context it was found in.
uint8_t TSKNPPMModel::InheritedFrequency(const TState& Found) {
    uint8_t* Context = Ctx(FMinContext);
    if (NumStats(Context) == 1) return Found.Freq;
    // Cf is the found frequency above 1, and S0 is the rest of the total above 1 per symbol. With
    // SummFreq 50, 4 symbols and frequency 31: Cf 30, S0 16, and 60 > 16 gives 1 + 107 / 32 = 4.
    uint32_t Cf = Found.Freq - 1u;
    uint32_t S0 = SummFreq(Context) - NumStats(Context) - Cf;
    uint32_t Freq;
    if (2 * Cf <= S0)
        Freq = 1 + (5 * Cf > S0);
    else
        Freq = 1 + (2 * Cf + 3 * S0 - 1) / (2 * (S0 ? S0 : 1));
    return static_cast<uint8_t>(Freq < MaxFrequency ? Freq : MaxFrequency);
}

// Adds the found symbol to a context above the one it was found in.
bool TSKNPPMModel::AddSymbol(uint8_t* Context, const TState& Found, uint32_t NewSuccessor,
                             int FoundCount, uint32_t FoundRest) {
    int Count = NumStats(Context);
    // An empty context, such as one CreateSuccessors just made, takes the symbol as its single
    // state.
    if (Count == 0) {
        StoreState(OneState(Context),
                   TState{Found.Symbol, InheritedFrequency(Found), NewSuccessor});
        SetNumStats(Context, 1);
        return true;
    }
    if (Count != 1) {
        // An even count fills its units, so the array grows by one: 4 states in 2 units become 3
        // units, while 3 states already leave a free slot.
        if ((Count & 1) == 0) {
            uint32_t Stats = FAllocator.ExpandUnits(StatsRef(Context), Count >> 1);
            if (Stats == 0) return false;
            SetStatsRef(Context, Stats);
        }
        uint32_t Total = SummFreq(Context);
        // +1 when the found context has over twice as many symbols; +2 more when it has at least
        // four times as many and this context averages at most 8. With 3 symbols, total 20 and a
        // found count of 12, the total gains 3.
        Total += (2 * Count < FoundCount) + 2 * ((4 * Count <= FoundCount) & (Total <= 8u * Count));
        SetSummFreq(Context, Total);
    } else {
        // The lone state moves to a one-unit array with room for the new one. Its frequency
        // doubles below 30 or else becomes 120, and the total is that plus FInitEsc, plus 1 if the
        // found context had over 3 symbols.
        uint32_t Stats = FAllocator.AllocUnits(1);
        if (Stats == 0) return false;
        TState Only = LoadState(OneState(Context));
        if (Only.Freq < MaxFrequency / 4 - 1)
            Only.Freq = static_cast<uint8_t>(Only.Freq * 2);
        else
            Only.Freq = MaxFrequency - 4;
        StoreState(Ctx(Stats), Only);
        SetStatsRef(Context, Stats);
        SetSummFreq(Context, Only.Freq + FInitEsc + (FoundCount > 3));
    }
    uint32_t Total = SummFreq(Context);
    // Frequency 5, total 20 and FoundRest 30 give Cf 260 and Sf 50. Since 260 < 300, the new
    // frequency is 3 and the total grows by 3, as for any Cf in this branch.
    uint32_t Cf = 2u * Found.Freq * (Total + 6);
    uint32_t Sf = FoundRest + Total;
    if (Cf < 6 * Sf) {
        Cf = 1 + (Cf > Sf) + (Cf >= 4 * Sf);
        Total += 3;
    } else {
        Cf = 4 + (Cf >= 9 * Sf) + (Cf >= 12 * Sf) + (Cf >= 15 * Sf);
        Total += Cf;
    }
    SetSummFreq(Context, Total);
    // The new state is appended, not sorted into place.
    StoreState(StatsOf(Context) + Count * StateSize,
               TState{Found.Symbol, static_cast<uint8_t>(Cf), NewSuccessor});
    SetNumStats(Context, Count + 1);
    return true;
}

void TSKNPPMModel::UpdateModel() {
    // A copy of the coded state, frequency already grown; its Successor is refreshed below.
    TState Found = LoadState(FFoundState);
    uint8_t* SuffixState = UpdateSuffixState(Found);
    // Nothing above the maximum order receives the symbol. The next context is built above the
    // found context's suffix, so coding stays at the maximum order.
    if (FOrderFall == 0) {
        uint32_t Next = CreateSuccessors(true, SuffixState);
        if (Next == 0) return RestartModel();
        SetSuccessor(FFoundState, Next);
        FMaxContext = FMinContext = Next;
        return;
    }
    // With Skip false, CreateSuccessors also writes the new ref into the found state's record.
    if (Found.Successor == 0) {
        Found.Successor = CreateSuccessors(false, SuffixState);
        if (Found.Successor == 0) return RestartModel();
    }
    uint32_t NewSuccessor = 0;
    // Added states point at the next context only when that context reaches the maximum order;
    // lower ones get no successor yet.
    if (--FOrderFall == 0) NewSuccessor = Found.Successor;
    uint8_t* MinContext = Ctx(FMinContext);
    int FoundCount = NumStats(MinContext);
    // The found context's total above 1 per symbol, without the found symbol's excess, as in
    // InheritedFrequency.
    uint32_t FoundRest = SummFreq(MinContext) - FoundCount - (Found.Freq - 1u);
    // Every context escaped from, FMaxContext down to just above FMinContext, lacked the symbol,
    // empty ones included.
    for (uint32_t Ref = FMaxContext; Ref != FMinContext; Ref = SuffixRef(Ctx(Ref)))
        if (!AddSymbol(Ctx(Ref), Found, NewSuccessor, FoundCount, FoundRest)) return RestartModel();
    FMaxContext = FMinContext = Found.Successor;
}

// ---- whole buffers --------------------------------------------------------------------------

int64_t TSKNPPMModel::Encode(const uint8_t* In, int32_t InSize, TSKNMemoryBlock& Out, int MaxOrder,
                             int MemoryMB) {
    Start(MaxOrder, MemoryMB);
    TSKNPPMRangeEncoder Coder(Out, 0);
    uint32_t Info = PPMInfoWord(MaxOrder, MemoryMB);
    // The info word goes out through the coder before any symbol, low byte first, for
    // PPMDecodeBuffer's DecodeFixed32.
    for (int i = 0; i < 4; ++i) Coder.WriteByte(static_cast<uint8_t>(Info >> (8 * i)));
    for (int32_t i = 0; i < InSize; ++i) {
        bool Coded = EncodeSymbol(Coder, In[i]);
        // Every byte is in the root, so a real byte is always coded.
        assert(Coded);
        (void)Coded;
    }
    // The end marker tells the decoder where the data stops.
    EncodeSymbol(Coder, -1);
    Coder.Flush();
    return Coder.Position();
}

int32_t TSKNPPMModel::Decode(const uint8_t* In, int64_t InSize, uint8_t* Out, int32_t ExpectedSize,
                             int MaxOrder, int MemoryMB) {
    Start(MaxOrder, MemoryMB);
    TSKNPPMRangeDecoder Coder(In, InSize);
    int32_t Produced = 0;
    for (;;) {
        int Symbol = DecodeSymbol(Coder);
        // A stream longer than ExpectedSize returns 0 rather than writing past Out.
        if (Symbol < 0) return Produced;
        if (Produced == ExpectedSize) return 0;
        Out[Produced++] = static_cast<uint8_t>(Symbol);
    }
}

// One lock and one model serve every call in the process; each entry point that uses the model
// holds the lock.
std::mutex& ModelLock() {
    static std::mutex Lock;
    return Lock;
}

TSKNPPMModel& TheModel() {
    static TSKNPPMModel Model;
    return Model;
}

// A failed call gives its arena back, so that running short of memory leaves nothing held.
// REQUIRES: ModelLock() is held.
void ReleaseAfterFailure() {
    // Exceptions from ReleaseMemory are swallowed so the caller still returns its 0.
    try {
        TheModel().ReleaseMemory();
    } catch (...) {
    }
}

}  // namespace

int32_t PPMEncodeBuffer(const uint8_t* In, int32_t InSize, TSKNMemoryBlock& Out, int MaxOrder,
                        int MemoryMB) {
    // Bad arguments return 0 before locking; an empty input may have a null pointer and still
    // codes the end marker.
    if (InSize < 0 || (InSize > 0 && !In) || MaxOrder < 1 || MaxOrder > PPMHighestOrder ||
        MemoryMB < 1 || MemoryMB > PPMLargestMemoryMB)
        return 0;
    std::lock_guard<std::mutex> Guard(ModelLock());
    try {
        int64_t Length = TheModel().Encode(In, InSize, Out, MaxOrder, MemoryMB);
        // A length beyond int32_t is reported as 0, like a failure. Other exception types pass
        // through, and the guard still unlocks.
        return Length <= INT32_MAX ? static_cast<int32_t>(Length) : 0;
    } catch (const Exception&) {
        ReleaseAfterFailure();
        return 0;
    }
}

int32_t PPMDecodeBuffer(const uint8_t* In, int32_t InSize, uint8_t* Out, int32_t ExpectedSize) {
    if (!In || InSize < 4 || !Out || ExpectedSize <= 0) return 0;
    // Bits 12 and up must equal PPMVariant; bits 0..3 hold MaxOrder - 1 and bits 4..11 hold
    // MemoryMB - 1. Low 12 bits 0x0F5 give order 6 and 16 MB.
    uint32_t Info = DecodeFixed32(In);
    if ((Info >> 12) != PPMVariant) return 0;
    int MaxOrder = static_cast<int>(Info & 0x0F) + 1;
    int MemoryMB = static_cast<int>((Info >> 4) & 0xFF) + 1;
    std::lock_guard<std::mutex> Guard(ModelLock());
    try {
        // The coded symbols start after the 4 header bytes.
        return TheModel().Decode(In + 4, InSize - 4, Out, ExpectedSize, MaxOrder, MemoryMB);
    } catch (const Exception&) {
        ReleaseAfterFailure();
        return 0;
    }
}

void PPMReleaseModelMemory() {
    std::lock_guard<std::mutex> Guard(ModelLock());
    // The next Encode or Decode calls Start again before using the model.
    TheModel().ReleaseMemory();
}

int64_t PPMRestartCount() { return RestartCounter.load(std::memory_order_relaxed); }
