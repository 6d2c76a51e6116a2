// CompareValues on the paths every index probe, sort and filter takes, timed in turns with a
// reference doing the same work in the same loop: a plain comparison for numbers, ICU's own
// collation (a collator of the reference's, tertiary strength) for texts. The ratio is ours /
// reference; with four threads each thread times its own turns and the counters are averaged.

#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/value_conversion.h"
#include "engine/storage/tables/startup.h"
#include "platform/os/text.h"

namespace {

using TClock = std::chrono::steady_clock;

// Each side makes 256 comparisons between two clock reads, so the cost of reading the clock is
// spread over the whole batch; GuestNames builds Batch + 1 names so that the pair i, i + 1 stays
// in range for every i.
constexpr int Batch = 256;

// One engine scope lives for the whole program in a function-local static: Engine() creates it on
// its first call, and the four-thread runs share that single instance because C++ initialises such
// a static only once, even across threads.
struct TEngine {
    TSKNEngineScope Scope;
};
TEngine& Engine() {
    static TEngine Instance;
    return Instance;
}

// Our turn and the reference's turn over the same Batch pairs, timed separately.
template <typename TOurs, typename TReference>
void RunInTurns(benchmark::State& State, TOurs Ours, TReference Reference) {
    // Both durations add up over every iteration, and each result is summed into Sink so that
    // neither side's calls can be dropped as unused.
    TClock::duration OursTime{}, ReferenceTime{};
    int Sink = 0;
    for (auto _ : State) {
        auto Start = TClock::now();
        for (int i = 0; i < Batch; ++i) Sink += Ours(i);
        auto Middle = TClock::now();
        for (int i = 0; i < Batch; ++i) Sink += Reference(i);
        auto End = TClock::now();
        OursTime += Middle - Start;
        ReferenceTime += End - Middle;
        benchmark::DoNotOptimize(Sink);
    }
    // Count is the number of comparisons per side, for example 1000 iterations × 256 = 256000.
    // Each time therefore becomes nanoseconds per comparison, and kAvgThreads averages each
    // thread's figure rather than summing them.
    const double Count = static_cast<double>(State.iterations()) * Batch;
    const double OursNs = std::chrono::duration<double, std::nano>(OursTime).count() / Count;
    const double ReferenceNs =
        std::chrono::duration<double, std::nano>(ReferenceTime).count() / Count;
    State.counters["ours_ns"] = benchmark::Counter(OursNs, benchmark::Counter::kAvgThreads);
    State.counters["reference_ns"] =
        benchmark::Counter(ReferenceNs, benchmark::Counter::kAvgThreads);
    State.counters["ratio"] =
        benchmark::Counter(OursNs / ReferenceNs, benchmark::Counter::kAvgThreads);
}

// Turns any collation result into -1, 0 or 1, for example 5 gives 1 - 0 = 1.
int Sign(int Value) { return (Value > 0) - (Value < 0); }

// The plain comparison: one call that reads two stored values and orders them, kept a call so
// the compiler cannot fold a batch of them into vector instructions, which no caller of a
// comparison could use.
[[gnu::noinline]] int PlainCompareIntegers(const void* Left, const void* Right) {
    int32_t L = DecodeInt32(Left), R = DecodeInt32(Right);
    return (L > R) - (L < R);
}

[[gnu::noinline]] int PlainCompareIntegerWithDouble(const void* Left, const void* Right) {
    // The int32 widens to a double without loss, so the plain side orders the two values exactly.
    double L = DecodeInt32(Left), R = DecodeDouble(Right);
    return (L > R) - (L < R);
}

// Maps the engine's result onto -1, 0 or 1, so both sides add values of the same kind into Sink;
// any result other than cmprLower or cmprGreater counts as 0.
int Mark(TSKNCompareResult Result) {
    return Result == cmprLower ? -1 : (Result == cmprGreater ? 1 : 0);
}

// Fixes every CompareValues argument except the values, their types and their byte sizes, so that
// each benchmark differs from the others only in the data it compares.
TSKNCompareResult Ours(const void* Left, const void* Right, TSKNBaseFieldType LeftType,
                       TSKNBaseFieldType RightType, int32_t LeftSize, int32_t RightSize) {
    return CompareValues(Left, Right, LeftType, SKNUserDefaultLocale, false, -1, false, false,
                         RightType, LeftSize, RightSize);
}

void BM_CompareIntegers(benchmark::State& State) {
    Engine();
    // Holds 512 little 4-byte images, and pair i reads offsets i*8 and i*8+4. The values are
    // i*7919 % 1000, so pair 0 compares 0 with 919.
    std::vector<uint8_t> Images(Batch * 2 * 4);
    for (int i = 0; i < Batch * 2; ++i)
        EncodeFixed32(&Images[static_cast<size_t>(i) * 4], static_cast<uint32_t>(i * 7919 % 1000));
    const uint8_t* p = Images.data();
    RunInTurns(
        State,
        [&](int i) {
            return Mark(Ours(p + i * 8, p + i * 8 + 4, bftSignedInt32, bftSignedInt32, 4, 4));
        },
        [&](int i) { return PlainCompareIntegers(p + i * 8, p + i * 8 + 4); });
    State.SetLabel("two 32-bit integers, ours / plain comparison");
}
BENCHMARK(BM_CompareIntegers);

void BM_CompareIntegerWithDouble(benchmark::State& State) {
    Engine();
    std::vector<uint8_t> Integers(Batch * 4), Doubles(Batch * 8);
    for (int i = 0; i < Batch; ++i) {
        // Every double ends in .5, so no pair is equal and each comparison comes out lower or
        // greater; for example, pair 1 compares 31 with 17.5.
        EncodeFixed32(&Integers[static_cast<size_t>(i) * 4], static_cast<uint32_t>(i * 31 % 97));
        EncodeDouble(&Doubles[static_cast<size_t>(i) * 8], (i * 17 % 97) + 0.5);
    }
    RunInTurns(
        State,
        [&](int i) {
            return Mark(Ours(&Integers[static_cast<size_t>(i) * 4],
                             &Doubles[static_cast<size_t>(i) * 8], bftSignedInt32, bftDouble, 4,
                             8));
        },
        [&](int i) {
            return PlainCompareIntegerWithDouble(&Integers[static_cast<size_t>(i) * 4],
                                                 &Doubles[static_cast<size_t>(i) * 8]);
        });
    State.SetLabel("32-bit integer with double, ours / plain comparison");
}
BENCHMARK(BM_CompareIntegerWithDouble);

// Twenty-character guest names that share most of their start, as keys of one index do.
std::vector<std::string> GuestNames() {
    std::vector<std::string> Names;
    for (int i = 0; i < Batch + 1; ++i) {
        std::string Name = "Guest Lef\xE8vre 00000";
        // The digits of i*7919 replace the last five characters, with the lowest digit last: i = 1
        // gives 07919, and i = 13 (102947) gives 02947.
        for (int k = 0, n = i * 7919; k < 5; ++k, n /= 10)
            Name[Name.size() - 1 - static_cast<size_t>(k)] = static_cast<char>('0' + n % 10);
        Names.push_back(Name);
    }
    return Names;
}

UCollator* ReferenceCollator() {
    UErrorCode Status = U_ZERO_ERROR;
    // The empty locale name opens ICU's root collation, and tertiary strength makes it tell case
    // and accents apart.
    UCollator* Collator = ucol_open("", &Status);
    ucol_setStrength(Collator, UCOL_TERTIARY);
    return Collator;
}

void BM_CompareAnsiTexts(benchmark::State& State) {
    Engine();
    std::vector<std::string> Names = GuestNames();
    std::vector<std::string> Utf8;
    // The engine compares the code-page bytes, while ICU gets the same names converted to UTF-8.
    // The sizes given to the engine count the terminating zero, hence size() + 1.
    for (const std::string& Name : Names) Utf8.push_back(AnsiToUtf8(Name));
    UCollator* Collator = ReferenceCollator();
    RunInTurns(
        State,
        [&](int i) {
            const std::string &L = Names[static_cast<size_t>(i)],
                              &R = Names[static_cast<size_t>(i) + 1];
            return Mark(Ours(L.c_str(), R.c_str(), bftVarchar, bftVarchar,
                             static_cast<int32_t>(L.size() + 1),
                             static_cast<int32_t>(R.size() + 1)));
        },
        [&](int i) {
            UErrorCode Status = U_ZERO_ERROR;
            const std::string &L = Utf8[static_cast<size_t>(i)],
                              &R = Utf8[static_cast<size_t>(i) + 1];
            return Sign(ucol_strcollUTF8(Collator, L.data(), static_cast<int32_t>(L.size()),
                                         R.data(), static_cast<int32_t>(R.size()), &Status));
        });
    ucol_close(Collator);
    State.SetLabel("20-character ANSI texts, ours / ucol_strcollUTF8");
}
BENCHMARK(BM_CompareAnsiTexts);
// Runs the same function on four threads at once. Each thread builds its own names and its own
// collator, and only the engine scope is shared between them.
BENCHMARK(BM_CompareAnsiTexts)->Threads(4);

void BM_CompareWideTexts(benchmark::State& State) {
    Engine();
    std::vector<std::u16string> Names;
    std::vector<std::vector<uint8_t>> Images;
    for (const std::string& Name : GuestNames()) {
        Names.push_back(AnsiToWide(Name));
        // Each image holds two bytes per UTF-16 unit plus two zero bytes at the end. The engine is
        // given the whole image size, terminator included, while ICU gets the length in units
        // without it.
        std::vector<uint8_t> Image((Names.back().size() + 1) * 2);
        for (size_t k = 0; k < Names.back().size(); ++k)
            EncodeFixed16(&Image[2 * k], Names.back()[k]);
        Images.push_back(std::move(Image));
    }
    UCollator* Collator = ReferenceCollator();
    RunInTurns(
        State,
        [&](int i) {
            const std::vector<uint8_t>&L = Images[static_cast<size_t>(i)],
                  &R = Images[static_cast<size_t>(i) + 1];
            return Mark(Ours(L.data(), R.data(), bftWideVarchar, bftWideVarchar,
                             static_cast<int32_t>(L.size()), static_cast<int32_t>(R.size())));
        },
        [&](int i) {
            const std::u16string &L = Names[static_cast<size_t>(i)],
                                 &R = Names[static_cast<size_t>(i) + 1];
            return Sign(ucol_strcoll(
                Collator, reinterpret_cast<const UChar*>(L.data()), static_cast<int32_t>(L.size()),
                reinterpret_cast<const UChar*>(R.data()), static_cast<int32_t>(R.size())));
        });
    ucol_close(Collator);
    State.SetLabel("20-character wide texts, ours / ucol_strcoll");
}
BENCHMARK(BM_CompareWideTexts);
BENCHMARK(BM_CompareWideTexts)->Threads(4);

}  // namespace
