// AES-256-CBC over one 4 KB page: the engine's cipher (its own chaining over libcrypto's block
// function) beside OpenSSL's EVP doing the same page, timed in turns within one benchmark so the
// ratio compares the two under the same conditions. Decoding is measured the same way.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/storage/codecs/block_ciphers.h"

namespace {

constexpr int PageSize = 4096;

using TClock = std::chrono::steady_clock;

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

// Decode: false encrypts Plain, true decrypts Coded (OpenSSL's encryption of Plain).
void BM_AES256CBCPage(benchmark::State& State) {
    const bool Decode = State.range(0) != 0;
    TPageData Data;

    TCipher_Rijndael Ours;
    Ours.SetMode(TCipherMode::cmCBC);
    Ours.Init(Data.Key, 32, Data.Vector);

    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(Context, EVP_aes_256_cbc(), nullptr, Data.Key, Data.Vector, 1);
    EVP_CIPHER_CTX_set_padding(Context, 0);
    int Length = 0;
    EVP_CipherUpdate(Context, Data.Coded.data(), &Length, Data.Plain.data(), PageSize);
    EVP_CipherInit_ex(Context, nullptr, nullptr, nullptr, nullptr, Decode ? 0 : 1);

    const std::vector<uint8_t>& Source = Decode ? Data.Coded : Data.Plain;
    TClock::duration OursTime{};
    TClock::duration ReferenceTime{};
    for (auto _ : State) {
        auto Start = TClock::now();
        Ours.Done();  // each page starts again from the vector
        if (Decode)
            Ours.DecodeBuffer(Source.data(), Data.Out.data(), PageSize);
        else
            Ours.EncodeBuffer(Source.data(), Data.Out.data(), PageSize);
        benchmark::DoNotOptimize(Data.Out.data());
        auto Middle = TClock::now();
        EVP_CipherInit_ex(Context, nullptr, nullptr, nullptr, Data.Vector, -1);
        EVP_CipherUpdate(Context, Data.Out.data(), &Length, Source.data(), PageSize);
        benchmark::DoNotOptimize(Data.Out.data());
        auto End = TClock::now();
        OursTime += Middle - Start;
        ReferenceTime += End - Middle;
    }
    EVP_CIPHER_CTX_free(Context);

    const double Pages = static_cast<double>(State.iterations());
    const double OursSeconds = std::chrono::duration<double>(OursTime).count();
    const double ReferenceSeconds = std::chrono::duration<double>(ReferenceTime).count();
    State.counters["ours_MBps"] = Pages * PageSize / 1e6 / OursSeconds;
    State.counters["openssl_MBps"] = Pages * PageSize / 1e6 / ReferenceSeconds;
    State.counters["ratio"] = OursSeconds / ReferenceSeconds;
    State.SetLabel(Decode ? "decrypt, ours / OpenSSL EVP" : "encrypt, ours / OpenSSL EVP");
}
BENCHMARK(BM_AES256CBCPage)->Arg(0)->Arg(1);

}  // namespace
