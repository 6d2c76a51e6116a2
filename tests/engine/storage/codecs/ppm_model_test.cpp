/*
 * Tests the PPM coder directly, through PPMEncodeBuffer, PPMDecodeBuffer and the ppm_test_support
 * helpers, and also through the CompressBuffer wrapper and the compressed BLOB stream. A coded
 * stream starts with a four-byte Info word computed from order and memory size, which the decoder
 * checks first; the decoder needs the expected size and must stay within it. The model's memory
 * comes from GlobalMemoryManager, is kept between calls until PPMReleaseModelMemory, and is
 * restarted when full, the same way on both sides. Other tests pin the exact output bytes, feed
 * damaged streams and run calls from several threads at once.
 */
#include "engine/storage/codecs/ppm_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/streams.h"
#include "error_codes.h"
#include "hex.h"
#include "ppm_test_support.h"

using TModelBytes = TPPMBytes;

namespace {

// Puts a manager with a small limit in place of the engine's for the scope's lifetime.
class TLimitedMemory {
public:
    // Swaps the global manager pointer for FLimited and keeps the old pointer for the destructor
    // to restore. Copying is deleted, so only one object ever restores it.
    explicit TLimitedMemory(int64_t Limit) : FLimited(Limit), FSaved(GlobalMemoryManager) {
        GlobalMemoryManager = &FLimited;
    }
    ~TLimitedMemory() { GlobalMemoryManager = FSaved; }
    TLimitedMemory(const TLimitedMemory&) = delete;
    TLimitedMemory& operator=(const TLimitedMemory&) = delete;

private:
    // Lives exactly as long as this object, which is the time it stands in as the global manager.
    TSKNMemoryManager FLimited;
    TSKNMemoryManager* FSaved;
};

}  // namespace

TEST(PPMModel, HeaderOfAnotherVariantDecodesToNothing) {
    const TModelBytes In = PPMTestText(500);
    const TModelBytes Good = PPMTestEncode(In, PPMTestMode(3));
    // Each of these Info words differs from the one mode 3 writes. The decoder must reject the
    // header, return 0 and leave the block all zero.
    for (uint32_t Info : {0x7063u, 0x16063u, 0x5063u, 0x0063u, 0x80006063u}) {
        SCOPED_TRACE(Info);
        TModelBytes Foreign = Good;
        EncodeFixed32(Foreign.data(), Info);
        TSKNMemoryBlock Out(static_cast<int64_t>(In.size()), true);
        EXPECT_EQ(PPMDecodeBuffer(Foreign.data(), static_cast<int32_t>(Foreign.size()), Out.Bytes(),
                                  static_cast<int32_t>(In.size())),
                  0);
        EXPECT_TRUE(
            std::all_of(Out.Bytes(), Out.Bytes() + In.size(), [](uint8_t b) { return b == 0; }));
    }
    // Shorter than the header, no output block, no expected size.
    uint8_t Out[8];
    // Three bytes are fewer than the four-byte header.
    EXPECT_EQ(PPMDecodeBuffer(Good.data(), 3, Out, 8), 0);
    EXPECT_EQ(PPMDecodeBuffer(Good.data(), static_cast<int32_t>(Good.size()), nullptr, 8), 0);
    EXPECT_EQ(PPMDecodeBuffer(Good.data(), static_cast<int32_t>(Good.size()), Out, 0), 0);
}

TEST(PPMModel, EmptyInputIsHeaderEndSymbolAndFlush) {
    TModelBytes Out = PPMTestEncode({}, PPMTestMode(3));
    // The header, at least one byte of the end symbol and the four flush bytes.
    EXPECT_GE(Out.size(), 9u);
    EXPECT_LE(Out.size(), 12u);
    EXPECT_EQ(DecodeFixed32(Out.data()), 0x6063u);
    // The end symbol alone decodes to length 0, even with room for 100 bytes.
    EXPECT_EQ(PPMTestDecode(Out, 100).Length, 0);
}

TEST(PPMModel, CompressedBytesArePinned) {
    // The compressed form is stored in database files: it must never drift.
    struct TCase {
        std::string Text;
        int Mode;
        std::string Hex;
    };
    const TCase Cases[] = {
        {"", 3, "63600000ff86078d00"},
        {"abracadabra abracadabra", 1, "11600000799802b56a85b07f412989bb9fb43900"},
        {"abracadabra abracadabra", 9, "3f660000b41c9afb3cc9423d11c275c3c139fd00"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text + " mode " + std::to_string(Case.Mode));
        // These hex strings fix the exact output of modes 1, 3 and 9, so any change to the model,
        // the coder or the header shows here.
        TModelBytes Out =
            PPMTestEncode(TModelBytes(Case.Text.begin(), Case.Text.end()), PPMTestMode(Case.Mode));
        EXPECT_EQ(Hex(Out), Case.Hex);
    }
}

TEST(PPMModel, EveryModeWritesItsInfoWordAndRoundTrips) {
    // Text, binary records and random bytes one after the other; the model memory of the
    // high modes is large, so each mode codes them in one call.
    const TModelBytes In = PPMTestMixture(12000, 12000, 3000, 11);
    for (const TPPMTestMode& Row : PPMTestModes) {
        SCOPED_TRACE(Row.Mode);
        // PPMInfoWord rebuilds each table row's Info from its order and memory. The stream's first
        // four bytes, as DecodeFixed32 reads them, must hold that word.
        EXPECT_EQ(PPMInfoWord(Row.Order, Row.MemoryMB), Row.Info);
        TModelBytes Out = PPMTestEncode(In, Row);
        ASSERT_GE(Out.size(), 4u);
        EXPECT_EQ(DecodeFixed32(Out.data()), Row.Info);
        TPPMDecoded Back = PPMTestDecode(Out, static_cast<int32_t>(In.size()));
        EXPECT_EQ(Back.Length, static_cast<int32_t>(In.size()));
        EXPECT_TRUE(Back.Data == In);
        EXPECT_LT(Out.size(), In.size() / 2);
    }
}

TEST(PPMModel, RoundTripsEachKindOfData) {
    struct TInput {
        const char* Name;
        TModelBytes Data;
        double MostRatio;  // compressed size / input size
    };
    const TInput Inputs[] = {
        {"text", PPMTestText(20000), 0.25},        {"binary", PPMTestRecords(20000), 0.5},
        {"random", PPMTestRandom(6000, 11), 1.05}, {"zeros", TModelBytes(5000, 0), 0.01},
        {"one byte", TModelBytes(1, 0xFF), 12.0},
    };
    // Modes 1, 3 and 6 span small and mid-sized models.
    for (int Number : {1, 3, 6}) {
        for (const TInput& Input : Inputs) {
            SCOPED_TRACE(std::string(Input.Name) + " mode " + std::to_string(Number));
            TModelBytes Out = PPMTestEncode(Input.Data, PPMTestMode(Number));
            TPPMDecoded Back = PPMTestDecode(Out, static_cast<int32_t>(Input.Data.size()));
            EXPECT_EQ(Back.Length, static_cast<int32_t>(Input.Data.size()));
            EXPECT_TRUE(Back.Data == Input.Data);
            EXPECT_LE(static_cast<double>(Out.size()), Input.MostRatio * Input.Data.size());
        }
    }
}

TEST(PPMModel, ExhaustedMemoryRestartsTheModelOnBothSides) {
    // Order 2 in 2 MB fills up after some ninety kilobytes of random bytes.
    const TModelBytes In = PPMTestRandom(110000, 5);
    int64_t Before = PPMRestartCount();
    TModelBytes Out = PPMTestEncode(In, PPMTestMode(1));
    int64_t EncoderRestarts = PPMRestartCount() - Before;
    EXPECT_GE(EncoderRestarts, 1);
    TPPMDecoded Back = PPMTestDecode(Out, static_cast<int32_t>(In.size()));
    EXPECT_EQ(PPMRestartCount() - Before, 2 * EncoderRestarts) << "the decoder restarts alike";
    EXPECT_TRUE(Back.Data == In);
    // Text after the restarts still compresses and round-trips.
    TModelBytes Mixed = In;
    TModelBytes Text = PPMTestText(20000);
    Mixed.insert(Mixed.end(), Text.begin(), Text.end());
    TModelBytes MixedOut = PPMTestEncode(Mixed, PPMTestMode(1));
    // The text part, coded after the restarts, must add less than a third of its own size to the
    // random part's output.
    EXPECT_LT(MixedOut.size(), Out.size() + Text.size() / 3);
    EXPECT_TRUE(PPMTestDecode(MixedOut, static_cast<int32_t>(Mixed.size())).Data == Mixed);
}

TEST(PPMModel, SameInputGivesSameBytesAndNothingCarriesOver) {
    const TModelBytes Text = PPMTestText(8000);
    const TModelBytes Other = PPMTestRandom(3000, 3);
    for (int Number : {1, 4, 7}) {
        SCOPED_TRACE(Number);
        TModelBytes First = PPMTestEncode(Text, PPMTestMode(Number));
        // Encoding other data, and a full encode and decode at another mode, run between the two
        // encodings of Text must not change the second result.
        PPMTestEncode(Other, PPMTestMode(Number));
        PPMTestDecode(PPMTestEncode(Other, PPMTestMode(2)), static_cast<int32_t>(Other.size()));
        EXPECT_EQ(PPMTestEncode(Text, PPMTestMode(Number)), First);
    }
}

TEST(PPMModel, ModelMemoryIsKeptBetweenCallsUntilReleased) {
    const TModelBytes In = PPMTestText(4000);
    // Releasing first keeps any arena from earlier tests out of the baseline.
    PPMReleaseModelMemory();
    int64_t Before = GlobalMemoryManager->TotalMemAllocated();
    TModelBytes Out = PPMTestEncode(In, PPMTestMode(4));
    int64_t Held = GlobalMemoryManager->TotalMemAllocated();
    EXPECT_GT(Held, Before);
    // A smaller model reuses the arena held; nothing new is taken.
    PPMTestDecode(Out, static_cast<int32_t>(In.size()));
    // Decoding mode 4's stream and encoding at mode 1 both fit into the arena already held.
    PPMTestEncode(In, PPMTestMode(1));
    EXPECT_EQ(GlobalMemoryManager->TotalMemAllocated(), Held);
    PPMReleaseModelMemory();
    EXPECT_EQ(GlobalMemoryManager->TotalMemAllocated(), Before);
}

TEST(PPMModel, MemoryThatCannotBeHadGivesZero) {
    const TModelBytes In = PPMTestText(1000);
    const TModelBytes Good = PPMTestEncode(In, PPMTestMode(3));
    TSKNMemoryBlock Out(PPMInitialOutputSize(In.size()), true);
    uint8_t Decoded[1000];
    {
        TLimitedMemory Limit(4 * 1048576);  // below the 7 MB of mode 3
        // Order 4 with 7 MB are mode 3's parameters. Under the limit, both encoding and decoding
        // answer 0.
        EXPECT_EQ(PPMEncodeBuffer(In.data(), static_cast<int32_t>(In.size()), Out, 4, 7), 0);
        EXPECT_EQ(PPMDecodeBuffer(Good.data(), static_cast<int32_t>(Good.size()), Decoded,
                                  static_cast<int32_t>(In.size())),
                  0);
    }
    // Once the limit's scope has ended, the same stream decodes in full.
    EXPECT_EQ(PPMDecodeBuffer(Good.data(), static_cast<int32_t>(Good.size()), Decoded,
                              static_cast<int32_t>(In.size())),
              static_cast<int32_t>(In.size()));
}

TEST(PPMModel, ParametersOutOfRangeGiveZero) {
    const TModelBytes In = PPMTestText(100);
    TSKNMemoryBlock Out(200, true);
    const int32_t Size = static_cast<int32_t>(In.size());
    // Orders 0 and 17 and memory sizes of 0 and 257 MB are refused, as are a negative size and a
    // null input.
    EXPECT_EQ(PPMEncodeBuffer(In.data(), Size, Out, 0, 2), 0);
    EXPECT_EQ(PPMEncodeBuffer(In.data(), Size, Out, 17, 2), 0);
    EXPECT_EQ(PPMEncodeBuffer(In.data(), Size, Out, 2, 0), 0);
    EXPECT_EQ(PPMEncodeBuffer(In.data(), Size, Out, 2, 257), 0);
    EXPECT_EQ(PPMEncodeBuffer(In.data(), -1, Out, 2, 2), 0);
    EXPECT_EQ(PPMEncodeBuffer(nullptr, Size, Out, 2, 2), 0);
    // The extremes of the Info word work.
    EXPECT_EQ(PPMTestDecode(PPMTestEncode(In, 1, 1), Size).Data, In);
    EXPECT_EQ(DecodeFixed32(PPMTestEncode(In, 16, 1).data()), 0x600Fu);
}

TEST(PPMModel, EncoderGrowsItsOutputWhenTheUsualSizeIsShort) {
    // Shuffled runs of all 256 byte values code to more than InSize + InSize div 20 + 50.
    const TModelBytes In = PPMTestPermutations(3, 99);
    // The output size the wrapper allocates first, which this input outgrows.
    const int32_t Usual = PPMInitialOutputSize(In.size());
    TSKNMemoryBlock Out(Usual, true);
    int32_t Length = PPMEncodeBuffer(In.data(), static_cast<int32_t>(In.size()), Out,
                                     PPMTestMode(1).Order, PPMTestMode(1).MemoryMB);
    EXPECT_GT(Length, Usual);
    EXPECT_GE(Out.Size(), Length);
    TModelBytes Stored(Out.Bytes(), Out.Bytes() + Length);
    EXPECT_TRUE(PPMTestDecode(Stored, static_cast<int32_t>(In.size())).Data == In);
    // A caller's block of any size, even none, is grown as needed.
    TSKNMemoryBlock Tiny(1, true);
    // Order 2 with 2 MB is mode 1's pair, so the result matches Length byte for byte.
    EXPECT_EQ(PPMEncodeBuffer(In.data(), static_cast<int32_t>(In.size()), Tiny, 2, 2), Length);
    EXPECT_EQ(TModelBytes(Tiny.Bytes(), Tiny.Bytes() + Length), Stored);
    TSKNMemoryBlock None;
    EXPECT_EQ(PPMEncodeBuffer(In.data(), static_cast<int32_t>(In.size()), None, 2, 2), Length);
}

TEST(PPMModel, DecoderStopsAtTheExpectedSize) {
    const TModelBytes In = PPMTestText(3000);
    const TModelBytes Out = PPMTestEncode(In, PPMTestMode(2));
    // More data than expected fails without writing past the block.
    EXPECT_EQ(PPMTestDecode(Out, 2999).Length, 0);
    EXPECT_EQ(PPMTestDecode(Out, 1).Length, 0);
    // A larger block takes the real size.
    TPPMDecoded Larger = PPMTestDecode(Out, 5000);
    EXPECT_EQ(Larger.Length, 3000);
    EXPECT_TRUE(Larger.Data == In);
}

TEST(PPMModel, TruncatedOrAlteredDataNeverOverruns) {
    const TModelBytes In = PPMTestText(4000);
    const int32_t Size = static_cast<int32_t>(In.size());
    for (int Number : {1, 3, 5}) {
        SCOPED_TRACE(Number);
        const TModelBytes Good = PPMTestEncode(In, PPMTestMode(Number));
        int Intact = 0;
        // Cuts start after the header and step by about a fortieth of the stream. At most one cut
        // may still decode the full text.
        for (size_t Cut = 4; Cut < Good.size(); Cut += std::max<size_t>(1, Good.size() / 40)) {
            TPPMDecoded Back = PPMTestDecode(TModelBytes(Good.begin(), Good.begin() + Cut), Size);
            if (Back.Length == Size && Back.Data == In) ++Intact;
        }
        EXPECT_LE(Intact, 1) << "cutting the data loses bytes";
        int Wrong = 0;
        for (size_t At = 4; At < Good.size(); At += std::max<size_t>(1, Good.size() / 60)) {
            TModelBytes Altered = Good;
            // Makes about sixty single-byte alterations; more than thirty must decode to a wrong
            // length or wrong bytes.
            Altered[At] ^= static_cast<uint8_t>(0x5A + At);
            TPPMDecoded Back = PPMTestDecode(Altered, Size);
            if (Back.Length != Size || Back.Data != In) ++Wrong;
        }
        EXPECT_GT(Wrong, 30) << "altered data decodes to other bytes";
    }
}

TEST(PPMModel, GarbageBehindAValidHeaderNeverOverruns) {
    // For every order with 1 MB, a valid header sits over random bytes and then over all-0xFF
    // bytes. The results are ignored: the decoder must only stay inside its output for each
    // expected size.
    for (uint32_t Order = 1; Order <= 16; ++Order) {
        SCOPED_TRACE(Order);
        TModelBytes Garbage = PPMTestRandom(700, Order);
        EncodeFixed32(Garbage.data(), PPMInfoWord(static_cast<int>(Order), 1));
        for (int32_t Expected : {1, 64, 5000}) PPMTestDecode(Garbage, Expected);
        TModelBytes Ones(40, 0xFF);
        EncodeFixed32(Ones.data(), PPMInfoWord(static_cast<int>(Order), 1));
        PPMTestDecode(Ones, 3000);
    }
}

TEST(PPMModel, CallsFromSeveralThreadsAreSerialised) {
    std::vector<TModelBytes> Inputs;
    for (uint32_t i = 0; i < 4; ++i) {
        // Each input is text followed by 800 random bytes, with a different length per thread.
        TModelBytes Text = PPMTestText(6000 + 500 * i);
        TModelBytes Noise = PPMTestRandom(800, i + 20);
        Text.insert(Text.end(), Noise.begin(), Noise.end());
        Inputs.push_back(Text);
    }
    std::vector<TModelBytes> Expected;
    // The expected streams are made on one thread first.
    for (const TModelBytes& In : Inputs) Expected.push_back(PPMTestEncode(In, PPMTestMode(2)));
    std::vector<int> Good(Inputs.size(), 0);
    std::vector<std::thread> Threads;
    for (size_t t = 0; t < Inputs.size(); ++t) {
        // Each thread encodes with order 3 and 3 MB, mode 2's pair, and then decodes. Every one of
        // its three rounds must match the single-threaded stream and give back the input; each
        // thread writes only its own Good entry.
        Threads.emplace_back([&, t] {
            for (int Round = 0; Round < 3; ++Round) {
                TSKNMemoryBlock Out(PPMInitialOutputSize(Inputs[t].size()), true);
                int32_t Length = PPMEncodeBuffer(Inputs[t].data(),
                                                 static_cast<int32_t>(Inputs[t].size()), Out, 3, 3);
                // Taking the max with 0 keeps the copy length non-negative.
                TModelBytes Coded(Out.Bytes(), Out.Bytes() + std::max(Length, 0));
                TModelBytes Back(Inputs[t].size());
                int32_t Decoded = PPMDecodeBuffer(Coded.data(), Length, Back.data(),
                                                  static_cast<int32_t>(Back.size()));
                if (Coded == Expected[t] && Decoded == static_cast<int32_t>(Back.size()) &&
                    Back == Inputs[t])
                    ++Good[t];
            }
        });
    }
    for (std::thread& T : Threads) T.join();
    for (size_t t = 0; t < Inputs.size(); ++t) EXPECT_EQ(Good[t], 3) << t;
}

// ---- the PPM algorithm behind the buffer routines and the compressed BLOB stream ----

TEST(PPMCompression, BufferRoutinesAnswerTrueAndRoundTrip) {
    // Modes 0, 3 and 12 must write the Info words of modes 1, 3 and 9 and shrink the text below a
    // third of its size.
    const TModelBytes In = PPMTestText(5000);
    const int32_t Size = static_cast<int32_t>(In.size());
    // Mode 0 counts as 1 and mode 12 as 9.
    for (auto [Mode, Info] : {std::pair{0, 0x6011u}, {3, 0x6063u}, {12, 0x663Fu}}) {
        SCOPED_TRACE(Mode);
        TSKNMemoryBlock Packed;
        int32_t PackedSize = 0;
        ASSERT_TRUE(CompressBuffer(acaPPM, static_cast<uint8_t>(Mode), In.data(), PackedSize,
                                   Packed, Size));
        EXPECT_EQ(DecodeFixed32(Packed.Bytes()), Info);
        EXPECT_LT(PackedSize, Size / 3);
        TSKNMemoryBlock Unpacked;
        int32_t UnpackedSize = Size;
        ASSERT_TRUE(DecompressBuffer(acaPPM, Packed.Bytes(), PackedSize, UnpackedSize, Unpacked));
        ASSERT_EQ(UnpackedSize, Size);
        EXPECT_EQ(TModelBytes(Unpacked.Bytes(), Unpacked.Bytes() + Size), In);
    }
    // The stream of an empty input decodes to nothing, which the wrapper reports as a failure.
    const TModelBytes Empty = PPMTestEncode({}, PPMTestMode(1));
    TSKNMemoryBlock Unpacked;
    int32_t UnpackedSize = 10;
    EXPECT_FALSE(DecompressBuffer(acaPPM, Empty.data(), static_cast<int32_t>(Empty.size()),
                                  UnpackedSize, Unpacked));
}

TEST(PPMCompression, IncompressibleBlockIsStillStored) {
    // This block codes to more than the wrapper's first output block.
    const TModelBytes In = PPMTestPermutations(3, 99);
    TSKNMemoryBlock Packed;
    int32_t PackedSize = 0;
    ASSERT_TRUE(
        CompressBuffer(acaPPM, 1, In.data(), PackedSize, Packed, static_cast<int32_t>(In.size())));
    EXPECT_GT(PackedSize, PPMInitialOutputSize(In.size()));
    TSKNMemoryStream Stream;
    TSKNBLOBDescriptor Descriptor;
    Descriptor.CompressionAlgorithm = acaPPM;
    Descriptor.CompressionMode = 1;
    // A block size equal to the input puts all of it in one block.
    Descriptor.BlockSize = static_cast<int32_t>(In.size());
    {
        TSKNCompressedBLOBStream Value(Stream, Descriptor, true, false);
        ASSERT_EQ(Value.Write(In.data(), static_cast<int32_t>(In.size())),
                  static_cast<int32_t>(In.size()));
        // The descriptor is read back before the writer is destroyed, and the scope closes the
        // writer before the stream is reopened for reading.
        Descriptor = Value.BLOBDescriptor();
    }
    TSKNCompressedBLOBStream Reopened(Stream, Descriptor, false, false);
    TModelBytes Back(In.size());
    EXPECT_EQ(Reopened.Read(Back.data(), static_cast<int32_t>(Back.size())),
              static_cast<int32_t>(In.size()));
    EXPECT_EQ(Back, In);
}

TEST(PPMCompression, BLOBValueStoresAndReadsBack) {
    const TModelBytes Data = PPMTestMixture(30000, 9000, 0, 0);
    const int32_t Size = static_cast<int32_t>(Data.size());
    TSKNMemoryStream Stream;
    // Four leading bytes, skipped through StartPosition, check that the value begins at its
    // offset.
    Stream.Write("LEAD", 4);
    TSKNBLOBDescriptor Descriptor;
    Descriptor.CompressionAlgorithm = acaPPM;
    Descriptor.CompressionMode = 3;
    Descriptor.BlockSize = 8192;
    Descriptor.StartPosition = 4;
    {
        TSKNCompressedBLOBStream Value(Stream, Descriptor, true, false);
        // Uneven appends refill the partial last block each time.
        for (int32_t Done = 0; Done < Size;) {
            // Pieces of 5000, 7000, 5000, 7000 and so on end in the middle of a block, so each
            // append refills the partial last block.
            int32_t Piece = std::min(Size - Done, 5000 + Done % 3000);
            ASSERT_EQ(Value.Write(Data.data() + Done, Piece), Piece);
            Done += Piece;
        }
        Descriptor = Value.BLOBDescriptor();
        // One block for each started 8192 bytes.
        EXPECT_EQ(Descriptor.NumBlocks, (Size + 8191) / 8192);
        EXPECT_GT(Value.CompressionRate(), 50.0);
    }
    TSKNCompressedBLOBStream Reopened(Stream, Descriptor, false, false);
    TModelBytes Back(Data.size());
    EXPECT_EQ(Reopened.Read(Back.data(), Size), Size);
    EXPECT_EQ(Back, Data);
    TModelBytes Middle(3000);
    // Offset 20000 lies inside the third block, which spans 16384 to 24575. The 3000 bytes read
    // end at 23000, in the same block.
    Reopened.Seek(20000, soBeginning);
    EXPECT_EQ(Reopened.Read(Middle.data(), 3000), 3000);
    EXPECT_TRUE(std::equal(Middle.begin(), Middle.end(), Data.begin() + 20000));
}

TEST(PPMCompression, DamagedBLOBBlockGivesAnEngineError) {
    const TModelBytes Data = PPMTestText(6000);
    const int32_t Size = static_cast<int32_t>(Data.size());
    TSKNMemoryStream Stream;
    TSKNBLOBDescriptor Descriptor;
    Descriptor.CompressionAlgorithm = acaPPM;
    Descriptor.CompressionMode = 2;
    Descriptor.BlockSize = 8192;
    {
        TSKNCompressedBLOBStream Value(Stream, Descriptor, true, false);
        ASSERT_EQ(Value.Write(Data.data(), Size), Size);
        Descriptor = Value.BLOBDescriptor();
    }
    // The first block's data starts after its header. The loop also skips the four Info bytes, so
    // only coded bytes are damaged.
    const int64_t DataStart = TSKNCompressedStreamBlockHeader::StoredSize;
    const int64_t End = Stream.Size();
    // The PPM stream has no checksum of its own: a damaged coded byte derails the decoder, and
    // which check stops it (the decoder's bound, the block's size or its CRC) depends on where
    // the damage leads; none of them lets the damage through.
    for (int64_t At = DataStart + 4; At < End; At += std::max<int64_t>(1, (End - DataStart) / 25)) {
        SCOPED_TRACE(At);
        // The byte is changed in place in the stream's buffer and restored after each round, so
        // each reader sees exactly one damage.
        uint8_t* DamagedByte = Stream.Buffer() + At;
        const uint8_t Saved = *DamagedByte;
        *DamagedByte = static_cast<uint8_t>(Saved ^ 0x21);
        TSKNCompressedBLOBStream Damaged(Stream, Descriptor, false, false);
        TModelBytes Back(Data.size());
        // CodeOf returns the engine error code that the read raises.
        int32_t Code = CodeOf([&] { Damaged.Read(Back.data(), Size); });
        EXPECT_TRUE(Code == ecBLOBBlockDecompressionFailed || Code == ecBLOBBlockSizeMismatch ||
                    Code == ecBLOBBlockChecksumMismatch)
            << Code;
        *DamagedByte = Saved;
    }
}
