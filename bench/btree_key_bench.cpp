// Comparing two index keys, the work of every step of an index search, each beside its
// references over the same 1024 pairs in the same run:
// - a key of one integer column beside the plain comparison of the two numbers and
//   CompareValues of them;
// - a key of one 20-character ANSI text column beside memcmp of the two texts, ICU's
//   ucol_strcollUTF8 of them (the engine's collator settings, called directly) and
//   CompareValues of them;
// - the same with a wide text column and ICU's ucol_strcoll.
// Each counter "<name>_ns" is nanoseconds per comparison; "x_<name>" is the key comparison's
// time over that reference's.

#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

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
#include "engine/storage/core/value_conversion.h"
#include "engine/storage/tables/startup.h"
#include "platform/os/text.h"
#include "reference_collator.h"

namespace {

constexpr int PairCount = 1024;
constexpr int TextLength = 20;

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
    TSKNBaseFieldType ValueType() const { return FFields.GetFieldDef(0)->BaseFieldType(); }

private:
    TSKNFieldDefs FFields;
};

struct TKeySet {
    TKeySet(TSKNAdvancedFieldType Type, int32_t Size) : Table(Type, Size) {}
    TBenchTable Table;
    TSKNRecordKeyRef Key;
    // Per pair: the two short keys, and the two raw values the references see.
    std::vector<std::vector<uint8_t>> Keys1, Keys2, Values1, Values2;
};

std::unique_ptr<TKeySet> MakeKeySet(TSKNAdvancedFieldType Type, int32_t Size,
                                    int32_t MaxIndexedSize,
                                    void (*WriteValue)(uint8_t* Dest, uint32_t Seed)) {
    auto Set = std::make_unique<TKeySet>(Type, Size);
    TSKNIndexDef Index;
    Index.SetColumnCount(1);
    Index.GetIndexColumn(0)->SetFieldName("F");
    Index.GetIndexColumn(0)->SetMaxIndexedSize(MaxIndexedSize);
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
std::string TextOf(uint32_t Seed) {
    return "GUEST-NAME-" + std::to_string(100000000 + Seed % 900000000);
}

void WriteAnsiText(uint8_t* Dest, uint32_t Seed) {
    std::memcpy(Dest, TextOf(Seed).data(), TextLength);
}

void WriteWideText(uint8_t* Dest, uint32_t Seed) {
    std::string Text = TextOf(Seed);
    for (int k = 0; k < TextLength; ++k)
        EncodeFixed16(Dest + 2 * k, static_cast<uint16_t>(static_cast<uint8_t>(Text[k])));
}

int SignOf(int Value) { return (Value > 0) - (Value < 0); }

template <typename TCompare>
double SecondsOver(TCompare Compare, int64_t& Sum) {
    auto Start = std::chrono::steady_clock::now();
    for (int i = 0; i < PairCount; ++i) Sum += Compare(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// The key comparison and each reference in turn, interleaved, over the same pairs. Before the
// timing, every reference but memcmp must order each pair as the keys do.
template <typename... TReferences>
void RunBeside(benchmark::State& State, TKeySet& Set, const std::vector<std::string>& Names,
               const std::vector<bool>& MustAgree, TReferences... References) {
    auto CompareKeys = [&](int i) {
        return Set.Key.CompareShortKeys(Set.Keys1[i].data(), Set.Keys2[i].data(), false, 0, nullptr,
                                        nullptr);
    };
    for (int i = 0; i < PairCount; ++i) {
        size_t k = 0;
        bool Agree = ((!MustAgree[k++] || SignOf(References(i)) == SignOf(CompareKeys(i))) && ...);
        if (!Agree) {
            State.SkipWithError("a reference orders a pair unlike the keys");
            return;
        }
    }
    double Ours = 0;
    std::vector<double> Theirs(sizeof...(References), 0.0);
    int64_t Sum = 0;
    for (auto _ : State) {
        Ours += SecondsOver(CompareKeys, Sum);
        size_t k = 0;
        ((Theirs[k++] += SecondsOver(References, Sum)), ...);
    }
    benchmark::DoNotOptimize(Sum);
    const double Comparisons = static_cast<double>(State.iterations()) * PairCount;
    State.counters["key_ns"] = Ours / Comparisons * 1e9;
    for (size_t k = 0; k < Theirs.size(); ++k) {
        State.counters[Names[k] + "_ns"] = Theirs[k] / Comparisons * 1e9;
        State.counters["x_" + Names[k]] = Theirs[k] > 0 ? Ours / Theirs[k] : 0;
    }
}

// CompareValues of the raw values, as a filter compares a column with a constant.
auto ValueComparison(const TKeySet& Set) {
    const TSKNBaseFieldType Type = Set.Table.ValueType();
    return [&Set, Type](int i) {
        return CompareValuesToInteger(Set.Values1[i].data(), Set.Values2[i].data(), Type,
                                      SKNUserDefaultLocale, false, -1, false, false, Type);
    };
}

void BM_IntegerKey(benchmark::State& State) {
    TSKNEngineScope Engine;
    auto Set = MakeKeySet(aftInteger, 0, SKNDefaultMaxIndexedSize, WriteInteger);
    auto Plain = [&](int i) {
        int32_t A = DecodeInt32(Set->Values1[i].data());
        int32_t B = DecodeInt32(Set->Values2[i].data());
        return A < B ? -1 : (A > B ? 1 : 0);
    };
    RunBeside(State, *Set, {"plain", "values"}, {true, true}, Plain, ValueComparison(*Set));
}
BENCHMARK(BM_IntegerKey);

void BM_AnsiTextKey(benchmark::State& State) {
    TSKNEngineScope Engine;
    auto Set = MakeKeySet(aftString, TextLength, TextLength, WriteAnsiText);
    TCollator Collator = OpenReferenceCollator();
    auto Memcmp = [&](int i) {
        return std::memcmp(Set->Values1[i].data(), Set->Values2[i].data(), TextLength);
    };
    auto ICU = [&](int i) {
        UErrorCode Status = U_ZERO_ERROR;
        return static_cast<int>(ucol_strcollUTF8(
            Collator.get(), reinterpret_cast<const char*>(Set->Values1[i].data()), TextLength,
            reinterpret_cast<const char*>(Set->Values2[i].data()), TextLength, &Status));
    };
    RunBeside(State, *Set, {"memcmp", "icu", "values"}, {false, true, true}, Memcmp, ICU,
              ValueComparison(*Set));
}
BENCHMARK(BM_AnsiTextKey);

void BM_WideTextKey(benchmark::State& State) {
    TSKNEngineScope Engine;
    auto Set = MakeKeySet(aftWideString, TextLength, 2 * TextLength, WriteWideText);
    TCollator Collator = OpenReferenceCollator();
    auto Memcmp = [&](int i) {
        return std::memcmp(Set->Values1[i].data(), Set->Values2[i].data(), 2 * TextLength);
    };
    auto ICU = [&](int i) {
        return static_cast<int>(ucol_strcoll(
            Collator.get(), reinterpret_cast<const UChar*>(Set->Values1[i].data()), TextLength,
            reinterpret_cast<const UChar*>(Set->Values2[i].data()), TextLength));
    };
    RunBeside(State, *Set, {"memcmp", "icu", "values"}, {false, true, true}, Memcmp, ICU,
              ValueComparison(*Set));
}
BENCHMARK(BM_WideTextKey);

}  // namespace
