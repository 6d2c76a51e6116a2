// The paths every index probe, filter, sort and join takes, each measured beside a reference
// doing the same work in the same run: value comparisons beside a plain comparison and ICU's
// collation, a filter row and its parse beside SQLite, the memory manager beside malloc, the
// AES page paths beside OpenSSL, and PPM's largest model beside its smallest. The two sides
// run in turns, one batch each per round, so that both meet the same state of the machine; a
// row shows the median time of each side and the median of the rounds' ratios. The program
// ends with one table: both times, the ratio, the ratio aimed at and whether it is met.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/storage/codecs/block_ciphers.h"
#include "engine/storage/codecs/compression.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/value_conversion.h"
#include "engine/storage/file/page_encryption.h"
#include "engine/storage/tables/startup.h"
#include "expression_test_support.h"
#include "platform/os/text.h"
#include "reference_collator.h"
#include "reference_sqlite.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int Rounds = 15;
constexpr double BatchSeconds = 0.005;
constexpr int ThreadCount = 4;
constexpr int PageSize = 4096;

// One row of the final table. Goal 0: no ratio is aimed at.
struct TRow {
    TRow(std::string PathText, std::string ReferenceText, double GoalRatio)
        : Path(std::move(PathText)), Reference(std::move(ReferenceText)), Goal(GoalRatio) {}
    std::string Path;
    std::string Reference;
    double Goal = 0;
    double OursNanoseconds = 0;
    double ReferenceNanoseconds = 0;
    double Ratio = 0;
    std::string Note;
};

std::vector<TRow> Rows;

// A body runs its work Count times; a threaded body runs it Count times on thread Thread.
template <typename TBody>
double SecondsOf(TBody& Body, int64_t Count) {
    const auto Start = TClock::now();
    Body(Count);
    return std::chrono::duration<double>(TClock::now() - Start).count();
}

// Every thread runs Count calls at once; the wall time from the first start to the last end.
// Each thread starts once all are running (spinning), so none is still being created.
template <typename TBody>
double ThreadedSecondsOf(TBody& Body, int64_t Count) {
    std::atomic<int> Running{0};
    std::vector<TClock::time_point> Starts(ThreadCount), Ends(ThreadCount);
    std::vector<std::thread> Threads;
    for (int t = 0; t < ThreadCount; ++t)
        Threads.emplace_back([&, t] {
            Running.fetch_add(1);
            while (Running.load() < ThreadCount) {
            }
            Starts[t] = TClock::now();
            Body(t, Count);
            Ends[t] = TClock::now();
        });
    for (auto& Thread : Threads) Thread.join();
    return std::chrono::duration<double>(*std::max_element(Ends.begin(), Ends.end()) -
                                         *std::min_element(Starts.begin(), Starts.end()))
        .count();
}

// The calls per batch that take about Target seconds; at least twice as many each try, so that
// one try slowed by the machine does not settle on a batch too small.
template <typename TTimer>
int64_t Calibrate(TTimer Timer, double Target) {
    int64_t Count = 1;
    for (;;) {
        const double Seconds = Timer(Count);
        if (Seconds >= Target || Count >= (int64_t(1) << 40)) return Count;
        Count = std::max(Count * 2, static_cast<int64_t>(Count * Target / Seconds) + 1);
    }
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// Nanoseconds per call of each side, the sides in turns; CallsPerUnit divides a call into the
// units the row counts (rows of a scan).
template <typename TOursTimer, typename TReferenceTimer>
void MeasureWith(TRow Row, TOursTimer OursTimer, TReferenceTimer ReferenceTimer,
                 double CallsPerUnit, double Parallel) {
    // Threads need longer batches: starting them and their first moments are not counted out.
    const double Target = Parallel > 1 ? 4 * BatchSeconds : BatchSeconds;
    const int64_t OursCount = Calibrate(OursTimer, Target);
    const int64_t ReferenceCount = Calibrate(ReferenceTimer, Target);
    std::vector<double> Ours, Reference;
    for (int Round = 0; Round < Rounds; ++Round) {
        Ours.push_back(OursTimer(OursCount) / static_cast<double>(OursCount));
        Reference.push_back(ReferenceTimer(ReferenceCount) / static_cast<double>(ReferenceCount));
    }
    // Each round's two sides ran back to back under the same load: the ratio is the median of
    // the rounds' ratios, steadier than the ratio of the medians when the machine is busy.
    std::vector<double> Ratios;
    for (int Round = 0; Round < Rounds; ++Round) Ratios.push_back(Ours[Round] / Reference[Round]);
    const double Scale = 1e9 / CallsPerUnit / Parallel;
    Row.OursNanoseconds = Median(Ours) * Scale;
    Row.ReferenceNanoseconds = Median(Reference) * Scale;
    Row.Ratio = Median(Ratios);
    std::printf("%-56s %12.1f ns %12.1f ns %8.2fx\n", Row.Path.c_str(), Row.OursNanoseconds,
                Row.ReferenceNanoseconds, Row.Ratio);
    std::fflush(stdout);
    Rows.push_back(std::move(Row));
}

template <typename TOurs, typename TReference>
void Measure(TRow Row, TOurs Ours, TReference Reference, double CallsPerUnit = 1) {
    MeasureWith(
        std::move(Row), [&](int64_t Count) { return SecondsOf(Ours, Count); },
        [&](int64_t Count) { return SecondsOf(Reference, Count); }, CallsPerUnit, 1);
}

// Both sides on ThreadCount threads at once; the time per call is the wall time over all
// threads' calls.
template <typename TOurs, typename TReference>
void MeasureThreaded(TRow Row, TOurs Ours, TReference Reference) {
    MeasureWith(
        std::move(Row), [&](int64_t Count) { return ThreadedSecondsOf(Ours, Count); },
        [&](int64_t Count) { return ThreadedSecondsOf(Reference, Count); }, 1, ThreadCount);
}

// Comparisons -----------------------------------------------------------------------------------

constexpr size_t PoolSize = 1024;
constexpr size_t PoolMask = PoolSize - 1;

uint32_t NextRandom(uint32_t& Seed) {
    Seed = Seed * 1103515245u + 12345u;
    return Seed >> 8;
}

int ReferenceOrder(int Order) {
    return Order < 0 ? cmprLower : Order > 0 ? cmprGreater : cmprEqual;
}

template <typename TLeft, typename TRight>
void MeasureNumbers(const std::string& Path, TSKNBaseFieldType LeftType,
                    TSKNBaseFieldType RightType, double Goal) {
    std::vector<TLeft> Left(PoolSize);
    std::vector<TRight> Right(PoolSize);
    uint32_t Seed = 7;
    for (size_t i = 0; i < PoolSize; ++i) {
        Left[i] = static_cast<TLeft>(NextRandom(Seed) % 2000) - 1000;
        Right[i] = static_cast<TRight>(NextRandom(Seed) % 2000) - 1000;
    }
    Measure(
        {Path, "plain comparison", Goal},
        [&](int64_t Count) {
            int Sum = 0;
            for (int64_t i = 0; i < Count; ++i) {
                const size_t k = static_cast<size_t>(i) & PoolMask;
                Sum += CompareValues(&Left[k], &Right[k], LeftType, SKNUserDefaultLocale, false, -1,
                                     false, false, RightType, int32_t{sizeof(TLeft)},
                                     int32_t{sizeof(TRight)});
                benchmark::DoNotOptimize(Sum);
            }
        },
        [&](int64_t Count) {
            // The comparison in the wider of the two types, one at a time (never vectorised).
            int Sum = 0;
            for (int64_t i = 0; i < Count; ++i) {
                const size_t k = static_cast<size_t>(i) & PoolMask;
                const auto L = static_cast<TRight>(Left[k]);
                const TRight R = Right[k];
                Sum += L < R ? cmprLower : L > R ? cmprGreater : cmprEqual;
                benchmark::DoNotOptimize(Sum);
            }
        });
}

// Pairs of 20-character texts that share their first characters, so that a comparison goes
// some way into them; the same texts in the code page and in UTF-16.
struct TTextPool {
    std::vector<std::string> Ansi;
    std::vector<std::u16string> Wide;
    TTextPool() {
        static const char* const Prefixes[] = {"Guest room ", "guest Room ", "Arrival da",
                                               "Departure "};
        uint32_t Seed = 99;
        for (size_t i = 0; i < PoolSize; ++i) {
            std::string Text = Prefixes[NextRandom(Seed) % 4];
            while (Text.size() < 20) Text += static_cast<char>('a' + NextRandom(Seed) % 26);
            Ansi.push_back(Text);
            Wide.push_back(Utf8ToWide(Text));
        }
    }
};

int CompareAnsi(const TTextPool& Pool, size_t k) {
    const size_t j = (k * 7 + 1) & PoolMask;
    return CompareValues(Pool.Ansi[k].c_str(), Pool.Ansi[j].c_str(), bftVarchar,
                         SKNUserDefaultLocale, false, -1, false, false, bftVarchar);
}

int CompareWide(const TTextPool& Pool, size_t k) {
    const size_t j = (k * 7 + 1) & PoolMask;
    return CompareValues(Pool.Wide[k].c_str(), Pool.Wide[j].c_str(), bftWideVarchar,
                         SKNUserDefaultLocale, false, -1, false, false, bftWideVarchar);
}

int CollateAnsi(UCollator* Collator, const TTextPool& Pool, size_t k) {
    const size_t j = (k * 7 + 1) & PoolMask;
    UErrorCode Status = U_ZERO_ERROR;
    return ReferenceOrder(
        ucol_strcollUTF8(Collator, Pool.Ansi[k].data(), 20, Pool.Ansi[j].data(), 20, &Status));
}

int CollateWide(UCollator* Collator, const TTextPool& Pool, size_t k) {
    const size_t j = (k * 7 + 1) & PoolMask;
    return ReferenceOrder(ucol_strcoll(Collator,
                                       reinterpret_cast<const UChar*>(Pool.Wide[k].data()), 20,
                                       reinterpret_cast<const UChar*>(Pool.Wide[j].data()), 20));
}

// The loop of one side: Count comparisons through Compare(k).
template <typename TCompare>
void CompareLoop(int64_t Count, TCompare Compare) {
    int Sum = 0;
    for (int64_t i = 0; i < Count; ++i) Sum += Compare(static_cast<size_t>(i) & PoolMask);
    benchmark::DoNotOptimize(Sum);
}

// One kind of text (ANSI or wide): the engine's comparison beside ICU's on one thread, then on
// four at once with a collator per thread on ICU's side.
template <typename TCompare, typename TCollate>
void MeasureTextKind(const std::string& Kind, const std::string& ICUFunction,
                     const std::vector<TCollator>& Collators, TCompare Compare, TCollate Collate) {
    Measure(
        {"CompareValues, two 20-character " + Kind + " texts", "ICU " + ICUFunction, 2},
        [&](int64_t Count) { CompareLoop(Count, Compare); },
        [&](int64_t Count) {
            CompareLoop(Count, [&](size_t k) { return Collate(Collators[0].get(), k); });
        });
    MeasureThreaded(
        {"the same (" + Kind + "), 4 threads at once", "ICU, a collator per thread", 2},
        [&](int, int64_t Count) { CompareLoop(Count, Compare); },
        [&](int Thread, int64_t Count) {
            UCollator* Own = Collators[static_cast<size_t>(Thread)].get();
            CompareLoop(Count, [&](size_t k) { return Collate(Own, k); });
        });
}

void MeasureTexts() {
    const TTextPool Pool;
    std::vector<TCollator> Collators;
    for (int t = 0; t < ThreadCount; ++t) Collators.push_back(OpenReferenceCollator());
    UCollator* First = Collators[0].get();
    for (size_t k = 0; k < PoolSize; ++k)
        if (CompareAnsi(Pool, k) != CollateAnsi(First, Pool, k) ||
            CompareWide(Pool, k) != CollateWide(First, Pool, k))
            std::printf("note: the engine and ICU order texts %zu apart\n", k);
    MeasureTextKind(
        "ANSI", "ucol_strcollUTF8", Collators, [&](size_t k) { return CompareAnsi(Pool, k); },
        [&](UCollator* Collator, size_t k) { return CollateAnsi(Collator, Pool, k); });
    MeasureTextKind(
        "wide", "ucol_strcoll", Collators, [&](size_t k) { return CompareWide(Pool, k); },
        [&](UCollator* Collator, size_t k) { return CollateWide(Collator, Pool, k); });
}

// The filter
// ---------------------------------------------------------------------------------------

constexpr int FilterRows = 1000;
const char* const FilterText = "(A > 100 AND B LIKE 'x%') OR C IS NULL";

void Check(bool Ok, const char* What) {
    if (!Ok) {
        std::fprintf(stderr, "%s failed\n", What);
        std::exit(1);
    }
}

// The values of row i: A, B, and C (empty for a null).
std::vector<std::string> FilterRow(int i) {
    return {std::to_string(i * 37 % 250),
            std::string(i % 3 == 0 ? "x" : "y") + "guest" + std::to_string(i),
            i % 7 == 0 ? "" : std::to_string(i)};
}

TSQLite FilterDatabase() {
    sqlite3* Raw = nullptr;
    Check(sqlite3_open(":memory:", &Raw) == SQLITE_OK, "sqlite3_open");
    TSQLite Database(Raw);
    Check(sqlite3_exec(Raw, "CREATE TABLE t(A INTEGER, B VARCHAR(20), C INTEGER); BEGIN", nullptr,
                       nullptr, nullptr) == SQLITE_OK,
          "CREATE TABLE");
    sqlite3_stmt* Insert = nullptr;
    Check(sqlite3_prepare_v2(Raw, "INSERT INTO t VALUES (?, ?, ?)", -1, &Insert, nullptr) ==
              SQLITE_OK,
          "INSERT");
    TStatement InsertOwner(Insert);
    for (int i = 0; i < FilterRows; ++i) {
        const std::vector<std::string> Values = FilterRow(i);
        sqlite3_bind_int(Insert, 1, std::stoi(Values[0]));
        sqlite3_bind_text(Insert, 2, Values[1].c_str(), -1, SQLITE_TRANSIENT);
        if (Values[2].empty())
            sqlite3_bind_null(Insert, 3);
        else
            sqlite3_bind_int(Insert, 3, std::stoi(Values[2]));
        Check(sqlite3_step(Insert) == SQLITE_DONE, "INSERT step");
        sqlite3_reset(Insert);
    }
    Check(sqlite3_exec(Raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "COMMIT");
    return Database;
}

void MeasureFilter() {
    TMemoryTable Table({{"A", aftInteger, 0}, {"B", aftString, 20}, {"C", aftInteger, 0}});
    for (int i = 0; i < FilterRows; ++i) {
        const std::vector<std::string> Values = FilterRow(i);
        Table.Add({Values[0].c_str(), Values[1].c_str(),
                   Values[2].empty() ? nullptr : Values[2].c_str()});
    }
    std::vector<uint8_t*> Records;
    for (size_t i = 0; i < Table.Count(); ++i) {
        Table.Select(i);
        Records.push_back(Table.Cursor().CurrentRecordBuffer());
    }
    TSKNExpression Condition;
    Condition.ParseForFilter(&Table.Cursor(), FilterText, false, false);

    TSQLite Database = FilterDatabase();
    const std::string Query = std::string("SELECT count(*) FROM t WHERE ") + FilterText;
    sqlite3_stmt* Raw = nullptr;
    Check(sqlite3_prepare_v2(Database.get(), Query.c_str(), -1, &Raw, nullptr) == SQLITE_OK,
          "SELECT");
    TStatement Count(Raw);

    auto OurScan = [&] {
        int Matched = 0;
        for (uint8_t* Record : Records) {
            Condition.AssignCursorBuffer(Record, false);
            Matched += Condition.GetResult() ? 1 : 0;
        }
        return Matched;
    };
    auto ReferenceScan = [&] {
        Check(sqlite3_step(Raw) == SQLITE_ROW, "SELECT step");
        const int Matched = sqlite3_column_int(Raw, 0);
        sqlite3_reset(Raw);
        return Matched;
    };
    const int OursMatched = OurScan();
    const int ReferenceMatched = ReferenceScan();
    if (OursMatched != ReferenceMatched)
        std::printf("note: the filter holds for %d rows here and %d in SQLite\n", OursMatched,
                    ReferenceMatched);

    Measure(
        {"filter (A > 100 AND B LIKE 'x%') OR C IS NULL, per row", "SQLite's scan step", 2},
        [&](int64_t Scans) {
            for (int64_t i = 0; i < Scans; ++i) benchmark::DoNotOptimize(OurScan());
        },
        [&](int64_t Scans) {
            for (int64_t i = 0; i < Scans; ++i) benchmark::DoNotOptimize(ReferenceScan());
        },
        FilterRows);

    Measure(
        {"ParseForFilter", "sqlite3_prepare_v2", 0},
        [&](int64_t Calls) {
            for (int64_t i = 0; i < Calls; ++i) {
                TSKNExpression Parsed;
                Parsed.ParseForFilter(&Table.Cursor(), FilterText, false, false);
                benchmark::DoNotOptimize(Parsed.RootNode());
            }
        },
        [&](int64_t Calls) {
            for (int64_t i = 0; i < Calls; ++i) {
                sqlite3_stmt* Prepared = nullptr;
                sqlite3_prepare_v2(Database.get(), Query.c_str(), -1, &Prepared, nullptr);
                benchmark::DoNotOptimize(Prepared);
                sqlite3_finalize(Prepared);
            }
        });
}

// The memory manager ---------------------------------------------------------------------------

void OursAllocateAndFree(int64_t Count) {
    for (int64_t i = 0; i < Count; ++i) {
        void* Block = GlobalMemoryManager->GetMem(64);
        static_cast<uint8_t*>(Block)[0] = 1;
        benchmark::DoNotOptimize(Block);
        GlobalMemoryManager->FreeMem(Block);
    }
}

void MallocAndFree(int64_t Count) {
    for (int64_t i = 0; i < Count; ++i) {
        void* Block = std::malloc(64);
        static_cast<uint8_t*>(Block)[0] = 1;
        benchmark::DoNotOptimize(Block);
        std::free(Block);
    }
}

void MeasureMemory() {
    Measure({"memory manager, 64-byte allocate and free", "malloc and free", 2},
            OursAllocateAndFree, MallocAndFree);
    MeasureThreaded(
        {"the same, 4 threads at once", "malloc and free", 2},
        [](int, int64_t Count) { OursAllocateAndFree(Count); },
        [](int, int64_t Count) { MallocAndFree(Count); });
}

// AES --------------------------------------------------------------------------------------------

struct TPageData {
    uint8_t Key[32];
    uint8_t Vector[16];
    std::vector<uint8_t> Plain = std::vector<uint8_t>(PageSize);
    std::vector<uint8_t> Coded = std::vector<uint8_t>(PageSize);
    std::vector<uint8_t> Out = std::vector<uint8_t>(PageSize);
    TPageData() {
        for (int i = 0; i < 32; ++i) Key[i] = static_cast<uint8_t>(i * 7 + 1);
        for (int i = 0; i < 16; ++i) Vector[i] = static_cast<uint8_t>(i * 13 + 5);
        for (int i = 0; i < PageSize; ++i) Plain[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    }
};

struct TEVPCloser {
    void operator()(EVP_CIPHER_CTX* Context) const { EVP_CIPHER_CTX_free(Context); }
};
using TEVPContext = std::unique_ptr<EVP_CIPHER_CTX, TEVPCloser>;

// Decode false encrypts a page, true decrypts one (OpenSSL's encryption of the plain page).
void MeasureCBCPage(bool Decode) {
    TPageData Data;
    TCipher_Rijndael Ours;
    Ours.SetMode(TCipherMode::cmCBC);
    Ours.Init(Data.Key, 32, Data.Vector);
    TEVPContext Context(EVP_CIPHER_CTX_new());
    EVP_CipherInit_ex(Context.get(), EVP_aes_256_cbc(), nullptr, Data.Key, Data.Vector, 1);
    EVP_CIPHER_CTX_set_padding(Context.get(), 0);
    int Length = 0;
    EVP_CipherUpdate(Context.get(), Data.Coded.data(), &Length, Data.Plain.data(), PageSize);
    // The key is given again: a context turned to decrypting without it keeps the encryption
    // key schedule and decrypts nothing right.
    EVP_CipherInit_ex(Context.get(), EVP_aes_256_cbc(), nullptr, Data.Key, Data.Vector,
                      Decode ? 0 : 1);
    EVP_CIPHER_CTX_set_padding(Context.get(), 0);
    const std::vector<uint8_t>& Source = Decode ? Data.Coded : Data.Plain;

    // Each page starts again from the vector on both sides.
    auto OurPage = [&] {
        Ours.Done();
        if (Decode)
            Ours.DecodeBuffer(Source.data(), Data.Out.data(), PageSize);
        else
            Ours.EncodeBuffer(Source.data(), Data.Out.data(), PageSize);
    };
    auto ReferencePage = [&] {
        EVP_CipherInit_ex(Context.get(), nullptr, nullptr, nullptr, Data.Vector, -1);
        EVP_CipherUpdate(Context.get(), Data.Out.data(), &Length, Source.data(), PageSize);
    };
    OurPage();
    const std::vector<uint8_t> OursOut = Data.Out;
    ReferencePage();
    if (OursOut != Data.Out || (Decode && OursOut != Data.Plain))
        std::printf("note: the engine's AES page differs from OpenSSL's\n");

    Measure(
        {std::string("AES-256-CBC over a page, ") + (Decode ? "decrypt" : "encrypt"), "OpenSSL EVP",
         2},
        [&](int64_t Pages) {
            for (int64_t i = 0; i < Pages; ++i) {
                OurPage();
                benchmark::DoNotOptimize(Data.Out.data());
            }
        },
        [&](int64_t Pages) {
            for (int64_t i = 0; i < Pages; ++i) {
                ReferencePage();
                benchmark::DoNotOptimize(Data.Out.data());
            }
        });
    TRow& Row = Rows.back();
    Row.Note = std::to_string(static_cast<int>(PageSize * 1e3 / Row.OursNanoseconds)) +
               " MB/s beside " +
               std::to_string(static_cast<int>(PageSize * 1e3 / Row.ReferenceNanoseconds));
}

void MeasurePageEncryption() {
    TPageData Data;
    std::unique_ptr<TSKNPageCipher> Cipher =
        SKNPageEncryption().CreatePageCipher(craRijndael_256, "front desk password");
    Check(Cipher != nullptr, "CreatePageCipher");
    TEVPContext Context(EVP_CIPHER_CTX_new());
    std::vector<uint8_t> Page = Data.Plain;
    Measure(
        {"page encryption, one page, AES-256", "OpenSSL, a new key each page", 2},
        [&](int64_t Pages) {
            for (int64_t i = 0; i < Pages; ++i) {
                Cipher->EncryptBuffer(Page.data(), PageSize);
                benchmark::DoNotOptimize(Page.data());
            }
        },
        [&](int64_t Pages) {
            int Length = 0;
            for (int64_t i = 0; i < Pages; ++i) {
                Data.Key[0] = static_cast<uint8_t>(i);
                EVP_CipherInit_ex(Context.get(), EVP_aes_256_cbc(), nullptr, Data.Key, Data.Vector,
                                  1);
                EVP_CIPHER_CTX_set_padding(Context.get(), 0);
                EVP_CipherUpdate(Context.get(), Data.Out.data(), &Length, Data.Plain.data(),
                                 PageSize);
                benchmark::DoNotOptimize(Data.Out.data());
            }
        });
}

// PPM
// ----------------------------------------------------------------------------------------------

constexpr int SmallestMode = 1;
constexpr int LargestMode = 9;

std::vector<uint8_t> SampleValue() {
    // Text-like bytes: words from a small vocabulary, so the model has something to learn.
    static const char* const Words[] = {"guest ",   "room ",      "night ",   "rate ",
                                        "arrival ", "departure ", "balance ", "deposit "};
    std::vector<uint8_t> Value;
    uint32_t Seed = 12345;
    while (Value.size() < 4096) {
        for (const char* p = Words[NextRandom(Seed) % 8]; *p && Value.size() < 4096; ++p)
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

void MeasurePPM() {
    const std::vector<uint8_t> Value = SampleValue();
    Check(RoundTrip(Value, LargestMode) && RoundTrip(Value, SmallestMode), "a PPM round trip");
    auto Runs = [&](int Mode) {
        return [&Value, Mode](int64_t Count) {
            for (int64_t i = 0; i < Count; ++i) benchmark::DoNotOptimize(RoundTrip(Value, Mode));
        };
    };
    Measure({"PPM at its largest model, one 4 KB value", "the same at its smallest", 10},
            Runs(LargestMode), Runs(SmallestMode));
}

// The table
// -----------------------------------------------------------------------------------------

std::string Duration(double Nanoseconds) {
    char Text[32];
    if (Nanoseconds < 1e3)
        std::snprintf(Text, sizeof Text, "%.1f ns", Nanoseconds);
    else if (Nanoseconds < 1e6)
        std::snprintf(Text, sizeof Text, "%.2f us", Nanoseconds / 1e3);
    else
        std::snprintf(Text, sizeof Text, "%.2f ms", Nanoseconds / 1e6);
    return Text;
}

void PrintTable() {
    std::printf("\n| path | ours | reference | ratio | goal | met |\n|---|---|---|---|---|---|\n");
    int Missed = 0;
    for (const TRow& Row : Rows) {
        const double Ratio = Row.Ratio;
        char Goal[16] = "-";
        const char* Met = "-";
        if (Row.Goal > 0) {
            std::snprintf(Goal, sizeof Goal, "<= %.0fx", Row.Goal);
            Met = Ratio <= Row.Goal ? "met" : "not met";
            Missed += Ratio <= Row.Goal ? 0 : 1;
        }
        std::printf("| %s | %s | %s %s%s%s | %.2fx | %s | %s |\n", Row.Path.c_str(),
                    Duration(Row.OursNanoseconds).c_str(), Row.Reference.c_str(),
                    Duration(Row.ReferenceNanoseconds).c_str(), Row.Note.empty() ? "" : ", ",
                    Row.Note.c_str(), Ratio, Goal, Met);
    }
    std::printf("\n%d of the rows with a goal miss it\n", Missed);
}

}  // namespace

int main() {
    TSKNEngineScope Engine;
    std::printf("%-56s %15s %15s %9s\n", "path", "ours", "reference", "ratio");
    MeasureNumbers<int32_t, int32_t>("CompareValues, two 32-bit integers", bftSignedInt32,
                                     bftSignedInt32, 3);
    MeasureNumbers<int32_t, double>("CompareValues, integer with double", bftSignedInt32, bftDouble,
                                    0);
    MeasureTexts();
    MeasureFilter();
    MeasureMemory();
    MeasureCBCPage(false);
    MeasureCBCPage(true);
    MeasurePageEncryption();
    MeasurePPM();
    PrintTable();
    return 0;
}
