/*
 * Exercises the buffer compression routines for zlib, bzip2 and PPM: the size of the first output
 * block each method starts from, the PPM mode table, round trips through CompressBuffer and
 * DecompressBuffer, and each method's direct routine. The zlib output is compared byte for byte
 * with compress2 from the zlib library, including from two threads at once. Bounds, damaged input
 * and refused parameters must leave an empty block and a zero size. The direct routines raise
 * method-specific engine errors, while the CompressBuffer and DecompressBuffer wrappers turn every
 * failure into false. Local helpers build repeatable text, binary and random inputs from fixed
 * seeds.
 */
#include "engine/storage/codecs/compression.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/memory.h"
#include "error_text.h"

namespace {

// Repeatable text: a Mersenne Twister with the fixed seed 7 picks among the eight words, so every
// call with the same Size yields the same bytes. The final resize cuts the last word so the length
// is exactly Size.
std::string TextData(size_t Size) {
    static const std::string Words[] = {"guest ", "room ",     "night ",     "invoice ",
                                        "rate ",  "check-in ", "breakfast ", "\n"};
    std::string S;
    std::mt19937 Random(7);
    while (S.size() < Size) S += Words[Random() % 8];
    S.resize(Size);
    return S;
}

std::string BinaryData(size_t Size) {
    std::string S(Size, '\0');
    // Within each 97-byte period the first 40 bytes are zero and the rest follow (i*13)>>3
    // truncated to a char, so long zero runs alternate with slowly changing bytes. At i = 100, i %
    // 97 is 3, so the byte is 0; at i = 50 it is 650 >> 3 = 81.
    for (size_t i = 0; i < Size; ++i) S[i] = static_cast<char>((i % 97 < 40) ? 0 : (i * 13) >> 3);
    return S;
}

// Each char takes the low byte of one Mersenne Twister draw, so the data barely compresses yet is
// fixed for a given Seed.
std::string RandomData(size_t Size, unsigned Seed = 11) {
    std::string S(Size, '\0');
    std::mt19937 Random(Seed);
    for (char& c : S) c = static_cast<char>(Random());
    return S;
}

// Copies the first Size bytes of the block, so Size must not exceed the block's length.
std::string AsString(const TSKNMemoryBlock& Block, int32_t Size) {
    return std::string(static_cast<const char*>(Block.Data()), static_cast<size_t>(Size));
}

// Builds the expected zlib stream with the one-shot compress2 into a buffer of compressBound size,
// then trims it to the length compress2 reports. A failing call is recorded with EXPECT, so the
// caller still gets a string to compare.
std::string ZlibReference(const std::string& Data, int Level) {
    uLongf Length = compressBound(static_cast<uLong>(Data.size()));
    std::string Out(Length, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(Out.data()), &Length,
                        reinterpret_cast<const Bytef*>(Data.data()),
                        static_cast<uLong>(Data.size()), Level),
              Z_OK);
    Out.resize(Length);
    return Out;
}

}  // namespace

TEST(CompressionSizing, FirstOutputBlocksFollowEachMethodsBound) {
    // The first zlib block is rounded up to a multiple of 256. 1112 lies between 4×256 and 5×256,
    // so the result is 1280, and zero input still gets one 256-byte step. Decompression growth
    // rounds the same way: 300 becomes 512, and 512 stays 512.
    EXPECT_EQ(ZlibCompressOutputSize(1000), 1280) << "1112 raised to a multiple of 256";
    EXPECT_EQ(ZlibCompressOutputSize(0), 256);
    EXPECT_EQ(ZlibDecompressGrowth(300), 512);
    EXPECT_EQ(ZlibDecompressGrowth(512), 512);
    // For bzip2 the numbers fit 1% over the input, rounded half to even, plus 600. 1000 gives 1010
    // + 600 = 1610, and the messages trace the two ties. Decompression growth comes in steps of
    // 65536: one step for 1000 bytes and two for 6554.
    EXPECT_EQ(BZip2CompressOutputSize(1000), 1610);
    EXPECT_EQ(BZip2CompressOutputSize(50), 650) << "50.5 rounds to the even 50";
    EXPECT_EQ(BZip2CompressOutputSize(150), 752) << "151.5 rounds to the even 152";
    EXPECT_EQ(BZip2DecompressGrowth(1000), 65536);
    EXPECT_EQ(BZip2DecompressGrowth(6554), 131072);
    // The PPM first block is InSize + InSize div 20 + 50, so 1000 + 50 + 50 = 1100.
    EXPECT_EQ(PPMCompressOutputSize(1000), 1100);
}

TEST(CompressionSizing, PPMModeTableClampsModes) {
    // Modes 1 to 9 map to these pairs in order. Modes below 1 clamp to mode 1's {2, 2}, and modes
    // above 9 clamp to mode 9's {16, 100}.
    const TPPMModeParameters Expected[] = {{2, 2},  {3, 3},   {4, 7},    {5, 16},  {7, 22},
                                           {8, 25}, {10, 40}, {13, 100}, {16, 100}};
    for (int Mode = 1; Mode <= 9; ++Mode) {
        EXPECT_EQ(PPMModeParameters(Mode).MaxOrder, Expected[Mode - 1].MaxOrder) << Mode;
        EXPECT_EQ(PPMModeParameters(Mode).MemoryMB, Expected[Mode - 1].MemoryMB) << Mode;
    }
    for (int Mode : {0, -3}) {
        EXPECT_EQ(PPMModeParameters(Mode).MaxOrder, 2);
        EXPECT_EQ(PPMModeParameters(Mode).MemoryMB, 2);
    }
    for (int Mode : {12, 255}) {
        EXPECT_EQ(PPMModeParameters(Mode).MaxOrder, 16);
        EXPECT_EQ(PPMModeParameters(Mode).MemoryMB, 100);
    }
}

// One algorithm with the inclusive range of modes it accepts: zlib from 0 and bzip2 from 1, both
// up to 9.
struct TRoundTripCase {
    TSKNCompressionAlgorithm Algorithm;
    int FirstMode;
    int LastMode;
};

TEST(CompressBuffer, RoundTripsEveryModeOnTextBinaryAndIncompressibleData) {
    const TRoundTripCase Cases[] = {{acaZLIB, 0, 9}, {acaBZIP, 1, 9}};
    // A single byte is the smallest input the wrapper accepts; zero-length input is refused, as
    // AnswersFalseAtOnceForNoWork shows.
    const std::string Inputs[] = {TextData(30000), BinaryData(30000), RandomData(30000),
                                  std::string(1, 'x')};
    for (const TRoundTripCase& Case : Cases) {
        for (int Mode = Case.FirstMode; Mode <= Case.LastMode; ++Mode) {
            for (const std::string& In : Inputs) {
                SCOPED_TRACE(testing::Message() << "algorithm " << int(Case.Algorithm) << " mode "
                                                << Mode << " size " << In.size());
                TSKNMemoryBlock Packed;
                // Starts at -1 so that a successful call is seen to write a real size.
                int32_t PackedSize = -1;
                ASSERT_TRUE(CompressBuffer(Case.Algorithm, static_cast<uint8_t>(Mode), In.data(),
                                           PackedSize, Packed, static_cast<int32_t>(In.size())));
                ASSERT_GT(PackedSize, 0);
                // Decompresses once with the exact size as the estimate and once with 0, which
                // gives no estimate and forces the output to grow. Both must return the original
                // length and bytes.
                for (int32_t Expected : {static_cast<int32_t>(In.size()), 0}) {
                    TSKNMemoryBlock Unpacked;
                    int32_t Size = Expected;
                    ASSERT_TRUE(DecompressBuffer(Case.Algorithm, Packed.Data(), PackedSize, Size,
                                                 Unpacked));
                    ASSERT_EQ(Size, static_cast<int32_t>(In.size()));
                    EXPECT_EQ(AsString(Unpacked, Size), In);
                }
            }
        }
    }
}

TEST(ZlibCompressBuffer, WritesAStandardZlibStreamCutToItsLength) {
    const std::string In = TextData(1000);
    for (int Level : {0, 1, 6, 9}) {
        TSKNMemoryBlock Out;
        int32_t OutSize = 0;
        ZlibCompressBuffer(In.data(), static_cast<int32_t>(In.size()), Out, Level, OutSize);
        // At every level the bytes must equal what compress2 writes at the same level.
        EXPECT_EQ(AsString(Out, OutSize), ZlibReference(In, Level)) << Level;
        EXPECT_EQ(Out.Size(), OutSize) << "the block is cut to the stream's length";
    }
}

// Each buffer gives the stream a compression made for it alone gives, whatever this thread
// or another compressed before it: every level one after another and back, texts and bytes of
// many sizes, and a refused level in between.
TEST(ZlibCompressBuffer, EachBufferGivesTheStreamOfAFreshCompression) {
    // The inputs range from one byte to 70000 bytes, so both tiny and multi-chunk outputs are
    // covered.
    const std::vector<std::string> Inputs = {TextData(1),      TextData(700),
                                             BinaryData(5000), TextData(70000),
                                             BinaryData(3),    std::string(4096, 'a')};
    // Runs every level from -1, zlib's default, to 9, twice over. Level and Seed rotate which
    // input comes first, so each compression follows different earlier work; any state left behind
    // by an earlier call would change the bytes.
    auto CheckAll = [&](int Seed) {
        for (int Round = 0; Round < 2; ++Round)
            for (int Level = -1; Level <= 9; ++Level)
                for (size_t i = 0; i < Inputs.size(); ++i) {
                    const std::string& In =
                        Inputs[(i + static_cast<size_t>(Level + Seed)) % Inputs.size()];
                    TSKNMemoryBlock Out;
                    int32_t OutSize = 0;
                    ZlibCompressBuffer(In.data(), static_cast<int32_t>(In.size()), Out, Level,
                                       OutSize);
                    EXPECT_EQ(AsString(Out, OutSize), ZlibReference(In, Level))
                        << "level " << Level << ", " << In.size() << " bytes";
                    // A refused level in the middle checks that a failed call leaves nothing
                    // behind that alters the next stream.
                    if (Level == 4) {
                        TSKNMemoryBlock Refused;
                        int32_t RefusedSize = 0;
                        EXPECT_THROW(ZlibCompressBuffer(In.data(), 3, Refused, 10, RefusedSize),
                                     ECompressionError);
                    }
                }
    };
    // Seed 0 runs alone first. Seeds 1 and 2 then run at the same time on two threads, so their
    // compressions interleave.
    CheckAll(0);
    std::thread Other([&] { CheckAll(1); });
    CheckAll(2);
    Other.join();
}

TEST(ZlibCompressBuffer, RefusedLevelRaisesCompressionErrorAndLeavesNoOutput) {
    // Out starts with 16 bytes and OutSize with 99, so the test can see both reset by the failure.
    TSKNMemoryBlock Out(16);
    int32_t OutSize = 99;
    static_assert(std::is_base_of_v<EZlibError, ECompressionError>);
    // Level 10 is outside zlib's range. The message carries the library's return code, -2
    // (Z_STREAM_ERROR).
    EXPECT_EQ(MessageOf<ECompressionError>([&] { ZlibCompressBuffer("abc", 3, Out, 10, OutSize); }),
              "error -2");
    EXPECT_EQ(Out.Data(), nullptr);
    EXPECT_EQ(OutSize, 0);
}

TEST(ZlibDecompressBuffer, GrowsWithoutAnEstimate) {
    // Well under 300 compressed bytes that expand to 200000: the output grows many times.
    const std::string In = std::string(200000, 'q');
    const std::string Packed = ZlibReference(In, 9);
    ASSERT_LT(Packed.size(), 300u);
    TSKNMemoryBlock Out;
    int32_t OutSize = 0;
    // An expected size of 0 makes the routine grow its output from the compressed stream alone.
    ZlibDecompressBuffer(Packed.data(), static_cast<int32_t>(Packed.size()), 0, Out, OutSize);
    ASSERT_EQ(OutSize, 200000);
    EXPECT_EQ(AsString(Out, OutSize), In);
    // Once decoding finishes, the block is trimmed to the decoded length.
    EXPECT_EQ(Out.Size(), OutSize);
}

TEST(ZlibDecompressBuffer, UnusableStreamEndsTheCallWithNoOutput) {
    const std::string Packed = ZlibReference(TextData(50000), 6);
    std::string Damaged = Packed;
    // XOR with a nonzero mask, so the middle byte is sure to change.
    Damaged[Damaged.size() / 2] = static_cast<char>(Damaged[Damaged.size() / 2] ^ 0x5A);
    const std::pair<const char*, std::string> Cases[] = {
        // A header asking for a preset dictionary (id 1): answered again on every call.
        {"needs a dictionary", std::string("\x78\x20\x00\x00\x00\x01\x4b\x4c\x4a\x06\x00", 11)},
        {"cut short", Packed.substr(0, Packed.size() / 2)},
        {"damaged", Damaged},
    };
    for (const auto& [Name, Bad] : Cases) {
        TSKNMemoryBlock Out;
        int32_t OutSize = 0;
        // None of these cases raises. The routine reports an unusable stream only through a zero
        // size and a freed block.
        ZlibDecompressBuffer(Bad.data(), static_cast<int32_t>(Bad.size()), 0, Out, OutSize);
        EXPECT_EQ(OutSize, 0) << Name;
        EXPECT_EQ(Out.Data(), nullptr) << Name;
    }
}

TEST(ZlibDecompressBuffer, StopsWhenTheOutputWouldPassItsBound) {
    const std::string In(100000, 'z');
    const std::string Packed = ZlibReference(In, 9);
    TSKNMemoryBlock Out;
    int32_t OutSize = 0;
    // The last argument caps the decoded length. Here 100000 bytes against a cap of 99999 fails as
    // a whole, with no partial output.
    ZlibDecompressBuffer(Packed.data(), static_cast<int32_t>(Packed.size()), 0, Out, OutSize,
                         99999);
    EXPECT_EQ(OutSize, 0) << "one byte more than allowed";
    EXPECT_EQ(Out.Data(), nullptr);
    // The same Out is reused; the failed call above left it empty.
    ZlibDecompressBuffer(Packed.data(), static_cast<int32_t>(Packed.size()), 0, Out, OutSize,
                         100000);
    EXPECT_EQ(OutSize, 100000) << "exactly the bound is allowed";
}

TEST(BZip2CompressBuffer, ModeOutsideOneToNineFails) {
    // Both bzip2 error classes derive from EBZip2Error, so one handler for that type catches
    // compression and decompression failures alike.
    static_assert(std::is_base_of_v<EBZip2Error, EBZCompressionError>);
    static_assert(std::is_base_of_v<EBZip2Error, EBZDecompressionError>);
    for (int Mode : {0, 10}) {
        TSKNMemoryBlock Out;
        int32_t OutSize = 0;
        // Modes 0 and 10 fall outside bzip2's block sizes of 1 to 9 and fail with bzlib's -2
        // (BZ_PARAM_ERROR).
        EXPECT_EQ(MessageOf<EBZCompressionError>(
                      [&] { BZip2CompressBuffer("abc", 3, Out, Mode, OutSize); }),
                  "error -2")
            << Mode;
        EXPECT_EQ(Out.Data(), nullptr);
    }
}

TEST(BZip2DecompressBuffer, GrowsWithoutAnEstimateUpToItsBound) {
    const std::string In(1000000, 'b');
    TSKNMemoryBlock Packed;
    int32_t PackedSize = 0;
    // A megabyte of a single byte value packs below 1000 bytes, so decoding with estimate 0 must
    // grow the output many times.
    BZip2CompressBuffer(In.data(), static_cast<int32_t>(In.size()), Packed, 9, PackedSize);
    ASSERT_LT(PackedSize, 1000);
    TSKNMemoryBlock Out;
    int32_t OutSize = 0;
    BZip2DecompressBuffer(Packed.Data(), PackedSize, 0, OutSize, Out);
    ASSERT_EQ(OutSize, 1000000);
    EXPECT_EQ(AsString(Out, OutSize), In);

    // A cap one byte short raises with bzlib's -8 (BZ_OUTBUFF_FULL), while a cap equal to the size
    // succeeds.
    std::string Message = MessageOf<EBZDecompressionError>(
        [&] { BZip2DecompressBuffer(Packed.Data(), PackedSize, 0, OutSize, Out, 999999); });
    EXPECT_EQ(Message, "error -8");
    BZip2DecompressBuffer(Packed.Data(), PackedSize, 0, OutSize, Out, 1000000);
    EXPECT_EQ(OutSize, 1000000);
}

TEST(BZip2DecompressBuffer, ForeignDataRaises) {
    // Random bytes lack the bzip2 signature, so decoding fails with -5 (BZ_DATA_ERROR_MAGIC) and
    // leaves no block.
    const std::string Garbage = RandomData(500);
    TSKNMemoryBlock Out;
    int32_t OutSize = 0;
    std::string Message = MessageOf<EBZDecompressionError>([&] {
        BZip2DecompressBuffer(Garbage.data(), static_cast<int32_t>(Garbage.size()), 0, OutSize,
                              Out);
    });
    EXPECT_EQ(Message, "error -5");
    EXPECT_EQ(Out.Data(), nullptr);
}

// Each method's error keeps its class and text, and is an engine error with its own code.
TEST(CompressionErrors, AreEngineErrorsWithTheirNativeCodes) {
    // Each case runs one failing call. The caught ESKNException must carry the expected engine
    // code in NativeError and the expected class name, and its message must not contain the text
    // "Native error".
    struct {
        std::function<void()> Action;
        int32_t Code;
        const char* ClassName;
    } const Cases[] = {
        {[] {
             TSKNMemoryBlock Out;
             int32_t OutSize = 0;
             ZlibCompressBuffer("abc", 3, Out, 10, OutSize);
         },
         ecZlibCompressionFailed, "ECompressionError"},
        {[] {
             TSKNMemoryBlock Out;
             int32_t OutSize = 0;
             BZip2CompressBuffer("abc", 3, Out, 0, OutSize);
         },
         ecBZip2CompressionFailed, "EBZCompressionError"},
        {[] {
             const std::string Garbage(500, '\x5A');
             TSKNMemoryBlock Out;
             int32_t OutSize = 0;
             BZip2DecompressBuffer(Garbage.data(), static_cast<int32_t>(Garbage.size()), 0, OutSize,
                                   Out);
         },
         ecBZip2DecompressionFailed, "EBZDecompressionError"},
        {[] {
             TSKNMemoryBlock Out;
             int32_t OutSize = 0;
             // With OutSize 0, PPM decoding raises for the missing size.
             PPMDecompressBuffer("\x10\x60\x00\x00\x01\x02\x03\x04", 8, Out, OutSize);
         },
         ecPPMOutputSizeMissing, "EPPMError"},
    };
    for (const auto& Case : Cases) {
        try {
            Case.Action();
            // Reached only when the action returned without raising.
            ADD_FAILURE() << Case.ClassName << ": nothing raised";
        } catch (const ESKNException& E) {
            EXPECT_EQ(E.NativeError, Case.Code) << Case.ClassName;
            EXPECT_STREQ(E.ClassName(), Case.ClassName);
            EXPECT_EQ(E.Message().find("Native error"), std::string::npos) << E.Message();
        }
    }
}

TEST(PPMDecompressBuffer, NeedsTheExpectedSize) {
    const std::string Packed("\x10\x60\x00\x00\x01\x02\x03\x04", 8);
    // PPM decoding needs a real expected size, so 0 and -1 are both rejected. The direct routine
    // raises, and the wrapper answers false with no block.
    for (int32_t Expected : {0, -1}) {
        TSKNMemoryBlock Out;
        int32_t OutSize = Expected;
        EXPECT_EQ(
            MessageOf<Exception>([&] { PPMDecompressBuffer(Packed.data(), 8, Out, OutSize); }),
            "PPM DecpmpressBuf: OutSize must be set");
        OutSize = Expected;
        EXPECT_FALSE(DecompressBuffer(acaPPM, Packed.data(), 8, OutSize, Out));
        EXPECT_EQ(Out.Data(), nullptr);
    }
}

TEST(PPMDecompressBuffer, ForeignHeaderDecodesToNothing) {
    // Variant number 7 in the header's top bits is not this compressor's.
    const std::string Packed("\x10\x70\x00\x00\x01\x02\x03\x04\x05\x06", 10);
    TSKNMemoryBlock Out;
    // A nonzero expected size passes the size check, so the header alone decides the failure.
    int32_t OutSize = 100;
    EXPECT_EQ(MessageOf<Exception>([&] { PPMDecompressBuffer(Packed.data(), 10, Out, OutSize); }),
              "PPM Decompression error");
    EXPECT_EQ(Out.Data(), nullptr);
}

TEST(PPMCompressBuffer, ModesOutsideOneToNineCodeAsTheNearestStrengthAndRoundTrip) {
    // Mode 0 counts as 1 and mode 12 as 9: their streams are those of modes 1 and 9, Info word
    // included. Text of this size always compresses.
    const std::string In = TextData(5000);
    const int32_t InSize = static_cast<int32_t>(In.size());
    // Returns an empty string when no size was written, so the size check below fails instead of
    // reading a bad block.
    auto Compress = [&](uint8_t Mode) {
        TSKNMemoryBlock Packed;
        int32_t PackedSize = -1;
        EXPECT_TRUE(CompressBuffer(acaPPM, Mode, In.data(), PackedSize, Packed, InSize));
        return PackedSize > 0 ? AsString(Packed, PackedSize) : std::string();
    };
    struct TCase {
        uint8_t Mode, Strength;
        uint32_t Info;
    } Cases[] = {{0, 1, 0x6011}, {1, 1, 0x6011}, {12, 9, 0x663F}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(int(Case.Mode));
        const std::string Packed = Compress(Case.Mode);
        ASSERT_GT(Packed.size(), 4u);
        EXPECT_EQ(DecodeFixed32(Packed.data()), Case.Info);
        EXPECT_LT(Packed.size(), In.size() / 2);
        // Byte-for-byte equality with the clamped mode shows that the out-of-range mode codes
        // exactly as that mode.
        EXPECT_EQ(Packed, Compress(Case.Strength));
        TSKNMemoryBlock Unpacked;
        int32_t Size = InSize;
        ASSERT_TRUE(DecompressBuffer(acaPPM, Packed.data(), static_cast<int32_t>(Packed.size()),
                                     Size, Unpacked));
        EXPECT_EQ(AsString(Unpacked, Size), In);
    }
}

TEST(CompressBuffer, AnswersFalseAtOnceForNoWork) {
    const std::string In = "some bytes";
    struct TCase {
        int Algorithm;
        int32_t InSize;
    } Cases[] = {{acaNone, 10}, {4, 10},     {255, 10},    {acaZLIB, 0},
                 {acaBZIP, 0},  {acaPPM, 0}, {acaZLIB, -5}};
    for (const TCase& Case : Cases) {
        TSKNMemoryBlock Out;
        int32_t OutSize = 77;
        EXPECT_FALSE(CompressBuffer(static_cast<TSKNCompressionAlgorithm>(Case.Algorithm), 6,
                                    In.data(), OutSize, Out, Case.InSize));
        // Compression clears OutSize and the block even when it refuses, whereas decompression
        // below leaves OutSize as it was.
        EXPECT_EQ(OutSize, 0);
        EXPECT_EQ(Out.Data(), nullptr);
        OutSize = 77;
        EXPECT_FALSE(DecompressBuffer(static_cast<TSKNCompressionAlgorithm>(Case.Algorithm),
                                      In.data(), Case.InSize, OutSize, Out));
        EXPECT_EQ(OutSize, 77) << "left untouched";
    }
}

TEST(CompressBuffer, FailuresInsideAnswerFalseAndNeverRaise) {
    const std::string In = TextData(2000);
    TSKNMemoryBlock Out;
    int32_t OutSize = -1;
    // Level 10 and bzip2 mode 0 make the direct routines raise. The wrapper catches the error,
    // answers false and keeps the zlib text for GetLastCompressionError.
    EXPECT_NO_THROW(EXPECT_FALSE(CompressBuffer(acaZLIB, 10, In.data(), OutSize, Out, 2000)));
    EXPECT_EQ(GetLastCompressionError(), ZlibErrorText());
    EXPECT_NO_THROW(EXPECT_FALSE(CompressBuffer(acaBZIP, 0, In.data(), OutSize, Out, 2000)));
    EXPECT_EQ(OutSize, 0);
    EXPECT_EQ(Out.Data(), nullptr);

    // 3000 random bytes are not a valid stream for any method. With 0 and with the true length as
    // the estimate, each decompression must answer false, clear the size and free the block.
    const std::string Garbage = RandomData(3000, 5);
    for (TSKNCompressionAlgorithm Algorithm : {acaZLIB, acaBZIP, acaPPM}) {
        for (int32_t Expected : {0, 3000}) {
            OutSize = Expected;
            EXPECT_NO_THROW(
                EXPECT_FALSE(DecompressBuffer(Algorithm, Garbage.data(), 3000, OutSize, Out)));
            EXPECT_EQ(OutSize, 0);
            EXPECT_EQ(Out.Data(), nullptr);
        }
    }
}

TEST(DecompressBuffer, ResultSizeIsTheRealSizeNotTheEstimate) {
    const std::string In = TextData(10000);
    for (TSKNCompressionAlgorithm Algorithm : {acaZLIB, acaBZIP}) {
        TSKNMemoryBlock Packed;
        int32_t PackedSize = 0;
        ASSERT_TRUE(CompressBuffer(Algorithm, 5, In.data(), PackedSize, Packed, 10000));
        // One estimate is far too small and one too large; either way the result size is the
        // decoded length, 10000.
        for (int32_t Estimate : {100, 20000}) {
            TSKNMemoryBlock Out;
            int32_t Size = Estimate;
            ASSERT_TRUE(DecompressBuffer(Algorithm, Packed.Data(), PackedSize, Size, Out));
            EXPECT_EQ(Size, 10000);
            EXPECT_EQ(AsString(Out, Size), In);
        }
    }
}
