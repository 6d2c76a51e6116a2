// PPM on one small value: the largest model beside the smallest, in the same run. The model's
// arena is kept between calls, so a 4 KB value costs about what its size costs whatever the
// model; "ratio" is the largest model's time over the smallest's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/storage/codecs/compression.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/tables/startup.h"

namespace {

constexpr int SmallestMode = 1;
constexpr int LargestMode = 9;

std::vector<uint8_t> SampleValue() {
    // Text-like bytes: words from a small vocabulary, so the model has something to learn.
    static const char* const Words[] = {"guest ",   "room ",      "night ",   "rate ",
                                        "arrival ", "departure ", "balance ", "deposit "};
    std::vector<uint8_t> Value;
    uint32_t Seed = 12345;
    while (Value.size() < 4096) {
        Seed = Seed * 1103515245u + 12345u;
        for (const char* p = Words[(Seed >> 16) % 8]; *p && Value.size() < 4096; ++p)
            Value.push_back(static_cast<uint8_t>(*p));
    }
    return Value;
}

// One compression and its decompression; false when the round trip loses the value.
bool RoundTrip(const std::vector<uint8_t>& Value, int Mode) {
    TSKNMemoryBlock Packed;
    int32_t PackedSize = 0;
    PPMCompressBuffer(Value.data(), static_cast<int32_t>(Value.size()), Packed, Mode, PackedSize);
    TSKNMemoryBlock Unpacked;
    int32_t Size = static_cast<int32_t>(Value.size());
    PPMDecompressBuffer(Packed.Bytes(), PackedSize, Unpacked, Size);
    return Size == static_cast<int32_t>(Value.size()) &&
           std::equal(Value.begin(), Value.end(), Unpacked.Bytes());
}

double SecondsOf(const std::vector<uint8_t>& Value, int Mode, bool& Ok) {
    auto Start = std::chrono::steady_clock::now();
    Ok = RoundTrip(Value, Mode) && Ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

void BM_PPMLargestBesideSmallestOn4KB(benchmark::State& State) {
    TSKNEngineScope Engine;
    const std::vector<uint8_t> Value = SampleValue();
    bool Ok = RoundTrip(Value, LargestMode) && RoundTrip(Value, SmallestMode);
    double Largest = 0;
    double Smallest = 0;
    for (auto _ : State) {
        Largest += SecondsOf(Value, LargestMode, Ok);
        Smallest += SecondsOf(Value, SmallestMode, Ok);
    }
    if (!Ok) State.SkipWithError("a round trip lost the value");
    const double Iterations = static_cast<double>(State.iterations());
    State.counters["largest_us"] = Largest / Iterations * 1e6;
    State.counters["smallest_us"] = Smallest / Iterations * 1e6;
    State.counters["ratio"] = Smallest > 0 ? Largest / Smallest : 0;
}
BENCHMARK(BM_PPMLargestBesideSmallestOn4KB)->Unit(benchmark::kMillisecond);

}  // namespace
