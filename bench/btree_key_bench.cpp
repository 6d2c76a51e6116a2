// Comparing two index keys, the work of every step of an index search: a key of one integer
// column beside the plain comparison of the two numbers, and a key of one 20-character text
// column beside memcmp of the two texts, each over the same 1024 pairs in the same run.
// "ratio" is the key comparison's time over the plain one's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree/keys.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/tables/startup.h"

namespace {

constexpr int PairCount = 1024;

// A table of one field whose records are only ever keyed, never read back.
class TBenchTable : public TSKNKeyTable {
public:
    TBenchTable(TSKNAdvancedFieldType Type, int32_t Size) {
        TSKNFieldDef* Field = FFields.AddCreated();
        Field->SetName("F");
        Field->SetFieldDefDataType(Type, Size);
        FFields.RecalcFieldOffsets();
    }
    const TSKNFieldDefs* KeyFieldDefs() const override { return &FFields; }
    int32_t KeyRecordBufferSize() const override { return FFields.GetMemoryRecordBufferSize(); }
    void GetRecordBuffer(int32_t, TSKNNavigationInfo& Info) override {
        Info.GetRecordResult = grrError;
    }
    int32_t ValueOffset() const { return FFields.GetFieldDef(0)->MemoryOffset(); }

private:
    TSKNFieldDefs FFields;
};

struct TKeySet {
    TKeySet(TSKNAdvancedFieldType Type, int32_t Size) : Table(Type, Size) {}
    TBenchTable Table;
    TSKNRecordKeyRef Key;
    // Per pair: the two short keys, and the two raw values the plain comparison sees.
    std::vector<std::vector<uint8_t>> Keys1, Keys2, Values1, Values2;
};

std::unique_ptr<TKeySet> MakeKeySet(TSKNAdvancedFieldType Type, int32_t Size,
                                    void (*WriteValue)(uint8_t* Dest, uint32_t Seed)) {
    auto Set = std::make_unique<TKeySet>(Type, Size);
    TSKNIndexDef Index;
    Index.SetColumnCount(1);
    Index.GetIndexColumn(0)->SetFieldName("F");
    Index.GetIndexColumn(0)->SetMaxIndexedSize(SKNDefaultMaxIndexedSize);
    Set->Key.Assign(Index, &Set->Table);
    const int32_t RecordSize = Set->Table.KeyRecordBufferSize();
    const int32_t ValueSize = RecordSize - Set->Table.ValueOffset();
    uint32_t Seed = 7;
    for (int i = 0; i < 2 * PairCount; ++i) {
        std::vector<uint8_t> Record(static_cast<size_t>(RecordSize), 0);
        Seed = Seed * 1103515245u + 12345u;
        WriteValue(Record.data() + Set->Table.ValueOffset(), Seed);
        std::vector<uint8_t> Key(static_cast<size_t>(Set->Key.ShortKeySize()));
        Set->Key.MakeShortKeyFromRecordBuffer(Record.data(), Key.data());
        std::vector<uint8_t> Value(Record.begin() + Set->Table.ValueOffset(),
                                   Record.begin() + Set->Table.ValueOffset() + ValueSize);
        (i % 2 ? Set->Keys2 : Set->Keys1).push_back(std::move(Key));
        (i % 2 ? Set->Values2 : Set->Values1).push_back(std::move(Value));
    }
    return Set;
}

void WriteInteger(uint8_t* Dest, uint32_t Seed) { EncodeFixed32(Dest, Seed >> 8); }

// Twenty letters sharing a long prefix, so the comparison runs into the text.
void WriteText(uint8_t* Dest, uint32_t Seed) {
    std::string Text = "GUEST-NAME-" + std::to_string(100000000 + Seed % 900000000);
    std::memcpy(Dest, Text.data(), 20);
}

template <typename TCompare>
double SecondsOver(TCompare Compare, int64_t& Sum) {
    auto Start = std::chrono::steady_clock::now();
    for (int i = 0; i < PairCount; ++i) Sum += Compare(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

void RunBeside(benchmark::State& State, TKeySet& Set, int (*Plain)(const TKeySet&, int)) {
    double Ours = 0;
    double Reference = 0;
    int64_t Sum = 0;
    for (auto _ : State) {
        Ours += SecondsOver(
            [&](int i) {
                return Set.Key.CompareShortKeys(Set.Keys1[i].data(), Set.Keys2[i].data(), false, 0,
                                                nullptr, nullptr);
            },
            Sum);
        Reference += SecondsOver([&](int i) { return Plain(Set, i); }, Sum);
    }
    benchmark::DoNotOptimize(Sum);
    const double Comparisons = static_cast<double>(State.iterations()) * PairCount;
    State.counters["key_ns"] = Ours / Comparisons * 1e9;
    State.counters["plain_ns"] = Reference / Comparisons * 1e9;
    State.counters["ratio"] = Reference > 0 ? Ours / Reference : 0;
}

void BM_IntegerKeyBesidePlainComparison(benchmark::State& State) {
    TSKNEngineScope Engine;
    auto Set = MakeKeySet(aftInteger, 0, WriteInteger);
    RunBeside(State, *Set, [](const TKeySet& S, int i) {
        int32_t A = DecodeInt32(S.Values1[i].data());
        int32_t B = DecodeInt32(S.Values2[i].data());
        return A < B ? -1 : (A > B ? 1 : 0);
    });
}
BENCHMARK(BM_IntegerKeyBesidePlainComparison);

void BM_TextKeyBesideMemcmp(benchmark::State& State) {
    TSKNEngineScope Engine;
    auto Set = MakeKeySet(aftString, 20, WriteText);
    RunBeside(State, *Set, [](const TKeySet& S, int i) {
        return std::memcmp(S.Values1[i].data(), S.Values2[i].data(), 20);
    });
}
BENCHMARK(BM_TextKeyBesideMemcmp);

}  // namespace
