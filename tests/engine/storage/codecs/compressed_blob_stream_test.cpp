/*
 * Tests for TSKNCompressedBLOBStream, which stores one value behind a StartPosition in an
 * underlying stream, either as raw bytes or as a chain of compressed blocks that each sit behind a
 * 20-byte header. A 32-byte descriptor describes the value. The helpers build descriptors, write a
 * value into a memory stream once (TChain), reopen it from the saved descriptor and read ranges
 * back. The tests go from name and mode lookups and record encodings, through appends, seeks and
 * SetSize, to uncompressed values and damaged chains. For damaged chains, a plain open must fail
 * with an engine error code, while repair mode must open the sound blocks in front of the damage.
 */
#include "engine/storage/codecs/compressed_blob_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "error_codes.h"
#include "sample_text.h"

namespace {

// Sets only algorithm, mode, block size and start. NumBlocks and UncompressedSize keep the
// descriptor's defaults, which is what a new value is created with.
TSKNBLOBDescriptor Descriptor(TSKNCompressionAlgorithm Algorithm, int32_t BlockSize,
                              uint8_t Mode = 6, int64_t StartPosition = 0) {
    TSKNBLOBDescriptor D;
    D.CompressionAlgorithm = Algorithm;
    D.CompressionMode = Mode;
    D.BlockSize = BlockSize;
    D.StartPosition = StartPosition;
    return D;
}

// Seeks and then reads up to Count bytes. The result is cut to the count Read returned, with a
// negative count taken as 0, so a read at or past the end gives an empty string.
std::string ReadRange(TSKNCompressedBLOBStream& S, int64_t From, int32_t Count) {
    std::string Out(static_cast<size_t>(Count), '\0');
    S.Seek(From, soBeginning);
    int32_t Got = S.Read(Out.data(), Count);
    Out.resize(static_cast<size_t>(std::max(Got, 0)));
    return Out;
}

// Reads from 0 for Size() bytes. The cast limits the values it can read to what fits in int32_t.
std::string ReadAll(TSKNCompressedBLOBStream& S) {
    return ReadRange(S, 0, static_cast<int32_t>(S.Size()));
}

// Writes at the current position and fails unless every byte was accepted. As a gtest ASSERT in a
// helper, it returns only from this helper, not from the calling test.
void Append(TSKNCompressedBLOBStream& S, const std::string& Data) {
    ASSERT_EQ(S.Write(Data.data(), static_cast<int32_t>(Data.size())),
              static_cast<int32_t>(Data.size()));
}

// Copies the memory stream's buffer up to its Size, so raw stored bytes can be compared before and
// after an operation.
std::string StreamBytes(TSKNMemoryStream& S) {
    return std::string(reinterpret_cast<const char*>(S.Buffer()), static_cast<size_t>(S.Size()));
}

// Overwrites bytes in place at an absolute offset of the underlying stream. The damage tests use
// it to corrupt headers or block data.
void PutBytes(TSKNMemoryStream& S, int64_t At, const void* Bytes, int32_t Count) {
    S.Seek(At, soBeginning);
    S.Write(Bytes, Count);
}

// Lists the uncompressed size from each of the ItemCount headers. For example, 250000 bytes in
// blocks of 102400 give {102400, 102400, 45200}.
std::vector<int32_t> BlockSizes(const TSKNCompressedBLOBStream& S) {
    std::vector<int32_t> Sizes;
    for (int64_t i = 0; i < S.Headers().ItemCount; ++i)
        Sizes.push_back(S.Headers().Items[static_cast<size_t>(i)].UncompressedSize);
    return Sizes;
}

// A value of 250000 bytes in blocks of 102400 in a memory stream.
struct TChain {
    // Writes Data through a stream created over Stream (ToCreate true), then saves the descriptor
    // it reports. Later opens can rebuild the chain from Stored alone.
    explicit TChain(TSKNCompressionAlgorithm Algorithm = acaZLIB, int64_t Size = 250000,
                    int32_t BlockSize = 102400)
        : Data(CompressibleText(static_cast<size_t>(Size))) {
        TSKNCompressedBLOBStream S(Stream, Descriptor(Algorithm, BlockSize), true, false);
        Append(S, Data);
        Stored = S.BLOBDescriptor();
    }
    // Each call opens a fresh stream over the same bytes without creating. With Repair true, a
    // damaged chain is cut at the first bad block instead of failing.
    std::unique_ptr<TSKNCompressedBLOBStream> Open(bool Repair = false) {
        return std::make_unique<TSKNCompressedBLOBStream>(Stream, Stored, false, Repair);
    }
    // Opens the chain to read the header's absolute offset. Tests call it before damaging the
    // stream, because an open of a damaged chain may throw.
    int64_t HeaderOffset(int64_t BlockNo) { return Open()->Headers().Positions[BlockNo]; }

    // The stored bytes. Tests damage them directly through PutBytes or SetSize.
    TSKNMemoryStream Stream;
    std::string Data;
    // The descriptor as last written. It carries the block count and size needed to reopen the
    // chain.
    TSKNBLOBDescriptor Stored;
};

}  // namespace

// ---- Unit routines ----

TEST(CompressionAlgorithmByName, MatchesTheFourNamesInAnyCase) {
    // Names match regardless of case but otherwise only exactly. Unknown names, the empty name and
    // a trailing space all give acaNone.
    const std::pair<std::string, TSKNCompressionAlgorithm> Cases[] = {
        {"zlib", acaZLIB}, {"ZLIB", acaZLIB}, {"Bzip", acaBZIP}, {"ppm", acaPPM},
        {"NONE", acaNone}, {"gzip", acaNone}, {"", acaNone},     {"ZLIB ", acaNone}};
    for (const auto& [Name, Algorithm] : Cases)
        EXPECT_EQ(CompressionAlgorithmByName(Name), Algorithm) << Name;
}

TEST(BlockSizeByCompressionMode, FollowsTheModeBands) {
    // The bands these cases pin down: mode 0 gives 102400, modes 1 to 3 give 524288, modes 4 to 6
    // give 1048576, and 7 and above, even 200, give 1572864.
    const std::pair<uint8_t, int32_t> Cases[] = {{0, 102400},  {1, 524288},   {3, 524288},
                                                 {4, 1048576}, {6, 1048576},  {7, 1572864},
                                                 {9, 1572864}, {200, 1572864}};
    for (const auto& [Mode, Size] : Cases)
        EXPECT_EQ(BlockSizeByCompressionMode(Mode), Size) << Mode;
}

// ---- Stored records ----

TEST(BLOBDescriptor, EncodesItsThirtyTwoBytesLittleEndian) {
    // Each field gets distinct byte values, so both its place in the encoding and its byte order
    // show in Expected.
    TSKNBLOBDescriptor D;
    D.BlockSize = 0x01020304;
    D.NumBlocks = 0x1112131415161718;
    D.UncompressedSize = 0x2122232425262728;
    D.StartPosition = 0x3132333435363738;
    D.CompressionAlgorithm = acaBZIP;
    D.CompressionMode = 9;
    D.Reserved[0] = 0xAA;
    D.Reserved[1] = 0xBB;
    uint8_t Bytes[32];
    D.Encode(Bytes);
    // The layout read off Expected: BlockSize in 4 bytes, then NumBlocks, UncompressedSize and
    // StartPosition in 8 each. After them come one byte each for the algorithm (acaBZIP as 2), the
    // mode and the two reserved bytes, least significant byte first throughout.
    const uint8_t Expected[32] = {0x04, 0x03, 0x02, 0x01, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12,
                                  0x11, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21, 0x38, 0x37,
                                  0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x02, 0x09, 0xAA, 0xBB};
    EXPECT_EQ(std::memcmp(Bytes, Expected, 32), 0);
    // Decoding and then encoding again must give the same bytes, reserved ones included.
    TSKNBLOBDescriptor Back = TSKNBLOBDescriptor::Decode(Bytes);
    uint8_t Again[32];
    Back.Encode(Again);
    EXPECT_EQ(std::memcmp(Again, Expected, 32), 0);
}

TEST(BlockHeader, EncodesItsTwentyBytesLittleEndian) {
    TSKNCompressedStreamBlockHeader H;
    H.CompressedSize = 0x0A0B0C0D;
    H.UncompressedSize = 0x01020304;
    H.Crc32 = 0xCA6598D0u;
    H.OffsetToNextHeader = 0x0000000A0B0C0D21;
    uint8_t Bytes[20];
    H.Encode(Bytes);
    // Layout: CompressedSize at 0, UncompressedSize at 4 and Crc32 at 8, 4 bytes each, then
    // OffsetToNextHeader in 8 bytes at 12. The damage tests below rely on these offsets.
    const uint8_t Expected[20] = {0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x03, 0x02, 0x01, 0xD0, 0x98,
                                  0x65, 0xCA, 0x21, 0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(Bytes, Expected, 20), 0);
    TSKNCompressedStreamBlockHeader Back = TSKNCompressedStreamBlockHeader::Decode(Bytes);
    EXPECT_EQ(Back.CompressedSize, H.CompressedSize);
    EXPECT_EQ(Back.UncompressedSize, H.UncompressedSize);
    EXPECT_EQ(Back.Crc32, H.Crc32);
    EXPECT_EQ(Back.OffsetToNextHeader, H.OffsetToNextHeader);
}

TEST(BlockHeadersArray, GrowsInDoublingStepsAndKeepsItsTwoListsAlike) {
    TSKNCompressedStreamBlockHeadersArray A;
    TSKNCompressedStreamBlockHeader H;
    // The first append allocates 20 places.
    A.AppendItem(H, 0);
    EXPECT_EQ(A.AllocItemCount, 20);
    // The 21st item no longer fits in 20 places, and capacity becomes 60. Both lists grow
    // together.
    for (int i = 1; i < 21; ++i) A.AppendItem(H, i * 10);
    EXPECT_EQ(A.AllocItemCount, 60);
    EXPECT_EQ(A.Items.size(), A.Positions.size());
    A.SetSize(15);
    EXPECT_EQ(A.AllocItemCount, 15) << "45 unused places exceed the shrink threshold";
    EXPECT_EQ(A.Items.size(), 15u);
    EXPECT_EQ(A.Positions.size(), 15u);
    // Size 0 releases every place and leaves both lists empty.
    A.SetSize(0);
    EXPECT_EQ(A.AllocItemCount, 0);
    EXPECT_TRUE(A.Items.empty());
}

// Gives the index of the last position not past Pos, and 0 for an empty array or a Pos before the
// first entry. For example, 350 lies between 300 (index 2) and 400, so it gives 2.
TEST(BlockHeadersArray, FindPositionGivesTheLastEntryNotPastThePosition) {
    TSKNCompressedStreamBlockHeadersArray A;
    EXPECT_EQ(A.FindPosition(100), 0) << "empty";
    TSKNCompressedStreamBlockHeader H;
    for (int64_t Pos : {100, 200, 300, 400, 500}) A.AppendItem(H, Pos);
    const std::pair<int64_t, int64_t> Cases[] = {{0, 0},   {99, 0},  {100, 0}, {199, 0}, {200, 1},
                                                 {350, 2}, {499, 3}, {500, 4}, {9999, 4}};
    for (const auto& [Pos, Index] : Cases) EXPECT_EQ(A.FindPosition(Pos), Index) << Pos;
}

// ---- The stream: building and reading chains ----

class CompressedChain : public testing::TestWithParam<TSKNCompressionAlgorithm> {};

// The first append leaves a last block of 250000 - 2 * 102400 = 45200 bytes. The second append
// first puts 57200 bytes into that block to fill it to 102400, and the remaining 42800 bytes form
// a new fourth block.
TEST_P(CompressedChain, AppendsFillTheLastBlockBeforeAddingOne) {
    TSKNMemoryStream Stream;
    TSKNCompressedBLOBStream S(Stream, Descriptor(GetParam(), 102400), true, false);
    const std::string First = CompressibleText(250000, 1);
    Append(S, First);
    EXPECT_EQ(BlockSizes(S), (std::vector<int32_t>{102400, 102400, 45200}));
    EXPECT_EQ(S.BLOBDescriptor().NumBlocks, 3);
    EXPECT_EQ(S.BLOBDescriptor().UncompressedSize, 250000);
    // Saved to show that refilling the last block rewrites it at the same header offset rather
    // than moving it.
    const int64_t ThirdBlockOffset = S.Headers().Positions[2];

    const std::string Second = CompressibleText(100000, 2);
    Append(S, Second);
    EXPECT_EQ(BlockSizes(S), (std::vector<int32_t>{102400, 102400, 102400, 42800}));
    EXPECT_EQ(S.Headers().Positions[2], ThirdBlockOffset) << "refilled in its place";
    EXPECT_EQ(S.Size(), 350000);
    EXPECT_EQ(S.Position(), 350000);
    EXPECT_EQ(ReadAll(S), First + Second);

    // Each header lies directly behind the previous block, and the whole chain reopens.
    for (int64_t i = 1; i < 4; ++i)
        EXPECT_EQ(S.Headers().Positions[i],
                  S.Headers().Positions[i - 1] + 20 + S.Headers().Items[i - 1].CompressedSize);
    // Opens from the descriptor alone. The open walks the header chain, and the read checks every
    // block.
    TSKNCompressedBLOBStream Reopened(Stream, S.BLOBDescriptor(), false, false);
    EXPECT_EQ(Reopened.Size(), 350000);
    EXPECT_EQ(ReadAll(Reopened), First + Second);
}

TEST_P(CompressedChain, ReadsAnyRangeAcrossBlocks) {
    // 10000 bytes in 1000-byte blocks, then 30 appends of 357 bytes give 20710 bytes. The ranges
    // cover a block start, a read across the 999/1000 boundary, a range ending exactly at the end,
    // and one running 90 bytes past it, which returns the 10 that exist.
    TChain Chain(GetParam(), 10000, 1000);
    // Small appends that straddle block ends.
    TSKNCompressedBLOBStream S(Chain.Stream, Chain.Stored, false, false);
    // Appends must start at the end, since a write inside the value writes nothing.
    S.Seek(0, soEnd);
    std::string Expected = Chain.Data;
    for (int i = 0; i < 30; ++i) {
        std::string Piece = CompressibleText(357, 100 + i);
        Append(S, Piece);
        Expected += Piece;
    }
    ASSERT_EQ(S.Size(), static_cast<int64_t>(Expected.size()));
    const std::pair<int64_t, int32_t> Ranges[] = {{0, 1},       {999, 2},     {1000, 1000},
                                                  {2500, 5000}, {20000, 710}, {20700, 100}};
    for (const auto& [From, Count] : Ranges)
        EXPECT_EQ(ReadRange(S, From, Count),
                  Expected.substr(static_cast<size_t>(From), static_cast<size_t>(Count)))
            << From;
    EXPECT_EQ(ReadRange(S, static_cast<int64_t>(Expected.size()), 10), "") << "at the end";
    EXPECT_EQ(ReadRange(S, 100000, 10), "") << "past the end";
}

// Runs the chain tests once with zlib and once with bzip2.
INSTANTIATE_TEST_SUITE_P(ZlibAndBZip2, CompressedChain, testing::Values(acaZLIB, acaBZIP));

// The stream only grows at its end. A write at offset 10 of a 1000-byte value accepts 0 bytes and
// changes neither the size nor any stored byte.
TEST(CompressedBLOBStream, WriteInsideTheValueWritesNothing) {
    TChain Chain(acaZLIB, 1000);
    auto S = Chain.Open();
    const std::string Before = StreamBytes(Chain.Stream);
    S->Seek(10, soBeginning);
    EXPECT_EQ(S->Write("xyz", 3), 0);
    EXPECT_EQ(S->Size(), 1000);
    EXPECT_EQ(StreamBytes(Chain.Stream), Before);
}

TEST(CompressedBLOBStream, WritePastTheEndFirstAddsZeros) {
    TChain Chain(acaZLIB, 1000, 400);
    auto S = Chain.Open();
    // soEnd counts from the size, so 1000 + 500 gives position 1500.
    EXPECT_EQ(S->Seek(500, soEnd), 1500);
    EXPECT_EQ(S->Write("!", 1), 1);
    EXPECT_EQ(S->Size(), 1501);
    EXPECT_EQ(ReadAll(*S), Chain.Data + std::string(500, '\0') + "!");
    // The 500-byte gap becomes zeros before the written byte, giving 1501 bytes. The old 200-byte
    // last block is filled to 400, and 1501 - 1200 leaves 301 for a new block.
    EXPECT_EQ(BlockSizes(*S), (std::vector<int32_t>{400, 400, 400, 301}));
}

// A cut at 150000 leaves block 0 untouched (same CRC). Block 1 is recompressed with 150000 -
// 102400 = 47600 bytes at its old header offset, block 2 is dropped, and the stored bytes end
// right after block 1's data.
TEST(CompressedBLOBStream, SetSizeCutsInsideABlockByRewritingItInPlace) {
    TChain Chain;
    auto S = Chain.Open();
    const int64_t Block1 = S->Headers().Positions[1];
    const uint32_t Block0Crc = S->Headers().Items[0].Crc32;
    S->SetSize(150000);
    EXPECT_EQ(BlockSizes(*S), (std::vector<int32_t>{102400, 47600}));
    EXPECT_EQ(S->Headers().Positions[1], Block1);
    EXPECT_EQ(S->Headers().Items[0].Crc32, Block0Crc);
    EXPECT_EQ(S->BLOBDescriptor().NumBlocks, 2);
    EXPECT_EQ(S->BLOBDescriptor().UncompressedSize, 150000);
    // The end of the chain is block 1's header offset, plus 20 header bytes, plus its compressed
    // size.
    EXPECT_EQ(Chain.Stream.Size(), Block1 + 20 + S->Headers().Items[1].CompressedSize);
    EXPECT_EQ(ReadAll(*S), Chain.Data.substr(0, 150000));

    // Appending after the cut keeps the chain right.
    const std::string More = CompressibleText(120000, 9);
    // Appends at the new end.
    S->Seek(0, soEnd);
    Append(*S, More);
    // 54800 of the 120000 new bytes fill block 1 to 102400, and the other 65200 make block 2.
    EXPECT_EQ(BlockSizes(*S), (std::vector<int32_t>{102400, 102400, 65200}));
    TSKNCompressedBLOBStream Reopened(Chain.Stream, S->BLOBDescriptor(), false, false);
    EXPECT_EQ(ReadAll(Reopened), Chain.Data.substr(0, 150000) + More);
}

// A cut at a block boundary drops block 2 from the headers but leaves the stored length as it was.
// The reopened value after an append shows that the old bytes past block 1 are no longer read as
// chain.
TEST(CompressedBLOBStream, SetSizeToWholeBlocksKeepsTheUnderlyingLength) {
    TChain Chain;
    auto S = Chain.Open();
    const int64_t Length = Chain.Stream.Size();
    S->SetSize(204800);
    EXPECT_EQ(BlockSizes(*S), (std::vector<int32_t>{102400, 102400}));
    EXPECT_EQ(Chain.Stream.Size(), Length);
    EXPECT_EQ(ReadAll(*S), Chain.Data.substr(0, 204800));
    const std::string More = CompressibleText(5000, 4);
    Append(*S, More);
    TSKNCompressedBLOBStream Reopened(Chain.Stream, S->BLOBDescriptor(), false, false);
    EXPECT_EQ(ReadAll(Reopened), Chain.Data.substr(0, 204800) + More);

    // Emptying the value resets size, position and block count. The next append starts a new chain
    // at StartPosition, here 0.
    S->SetSize(0);
    EXPECT_EQ(S->BLOBDescriptor().NumBlocks, 0);
    EXPECT_EQ(S->Size(), 0);
    EXPECT_EQ(S->Position(), 0);
    Append(*S, "again");
    TSKNCompressedBLOBStream Again(Chain.Stream, S->BLOBDescriptor(), false, false);
    EXPECT_EQ(ReadAll(Again), "again");
    EXPECT_EQ(Again.Headers().Positions[0], 0) << "a new chain starts at StartPosition";
}

// Growing 1000 bytes to 10000 appends 9000 zeros, in blocks 4096, 4096 and 10000 - 8192 = 1808.
TEST(CompressedBLOBStream, SetSizeExtendsWithZeros) {
    TChain Chain(acaBZIP, 1000, 4096);
    auto S = Chain.Open();
    S->SetSize(10000);
    EXPECT_EQ(S->Size(), 10000);
    EXPECT_EQ(BlockSizes(*S), (std::vector<int32_t>{4096, 4096, 1808}));
    EXPECT_EQ(ReadAll(*S), Chain.Data + std::string(9000, '\0'));
}

TEST(CompressedBLOBStream, NewValueTakesItsBlockSizeFromTheMode) {
    TSKNMemoryStream Stream;
    // A block size of 0 in a new descriptor is replaced by the band of mode 5, 1048576. An empty
    // value reports a compression rate of 0.
    TSKNCompressedBLOBStream S(Stream, Descriptor(acaZLIB, 0, 5), true, false);
    EXPECT_EQ(S.BLOBDescriptor().BlockSize, 1048576);
    EXPECT_EQ(S.BlockSize(), 1048576);
    EXPECT_EQ(S.Size(), 0);
    EXPECT_EQ(S.CompressionRate(), 0);
}

// The chain starts at StartPosition 123, behind bytes it must leave alone.
TEST(CompressedBLOBStream, ChainMayStartBehindOtherBytes) {
    TSKNMemoryStream Stream;
    const std::string Prefix(123, 'P');
    Stream.Write(Prefix.data(), 123);
    const std::string Data = CompressibleText(5000);
    TSKNBLOBDescriptor Stored;
    {
        // An explicit block size of 2048 is used even with mode 9, whose band would be larger.
        TSKNCompressedBLOBStream S(Stream, Descriptor(acaZLIB, 2048, 9, 123), true, false);
        Append(S, Data);
        // Kept so the value can be reopened after this stream is destroyed at the end of the
        // block.
        Stored = S.BLOBDescriptor();
        EXPECT_GT(S.CompressionRate(), 50.0);
        EXPECT_EQ(S.CompressedSize(), Stream.Size());
    }
    EXPECT_EQ(StreamBytes(Stream).substr(0, 123), Prefix);
    // The first header starts at 123, and its UncompressedSize field at +4 is a full 2048-byte
    // block, because 5000 bytes exceed one block.
    EXPECT_EQ(DecodeInt32(Stream.Buffer() + 123 + 4), 2048) << "first header right behind";
    TSKNCompressedBLOBStream S(Stream, Stored, false, false);
    EXPECT_EQ(ReadAll(S), Data);
}

TEST(CompressedBLOBStream, WorksOverATemporaryStreamThatMovesToAFile) {
    // Once the written data exceed the 3000-byte memory limit, the temporary stream leaves memory.
    // The test checks that the chain still appends and reopens across that move.
    TSKNTemporaryStream Stream;
    Stream.SetMemoryLimit(3000);
    const std::string Data = CompressibleText(60000) + CompressibleText(60000, 8);
    TSKNCompressedBLOBStream S(Stream, Descriptor(acaBZIP, 8192, 1), true, false);
    Append(S, Data);
    EXPECT_FALSE(Stream.InMemory());
    TSKNCompressedBLOBStream Reopened(Stream, S.BLOBDescriptor(), false, false);
    EXPECT_EQ(ReadAll(Reopened), Data);
}

// A negative start cannot be reached, so construction fails.
TEST(CompressedBLOBStream, StartPositionThatCannotBeReachedFails) {
    TSKNMemoryStream Stream;
    EXPECT_EQ(CodeOf([&] {
                  TSKNCompressedBLOBStream S(Stream, Descriptor(acaZLIB, 1000, 6, -5), true, false);
              }),
              ecBLOBStartPositionNotSet);
}

// A start 1 << 20 bytes past a 33-byte stream is refused in every create, open and repair
// combination. Compressed and raw values report different codes, and the stored length stays 33.
TEST(CompressedBLOBStream, AStartPastTheStreamsEndIsRefusedAndNothingGrows) {
    // A stream may be positioned far past its end; a value starting there would make the
    // first append fill the whole gap.
    struct TCase {
        TSKNCompressionAlgorithm Algorithm;
        int32_t Code;
    };
    const TCase Cases[] = {{acaZLIB, ecBLOBChainStartBeyondStream},
                           {acaNone, ecBLOBStartBeyondStream}};
    for (const TCase& Case : Cases) {
        for (bool ToCreate : {false, true}) {
            for (bool Repair : {false, true}) {
                SCOPED_TRACE(std::to_string(Case.Algorithm) + (ToCreate ? " create" : " open") +
                             (Repair ? " repair" : ""));
                TSKNMemoryStream Stream;
                Stream.Write(CompressibleText(33).data(), 33);
                const TSKNBLOBDescriptor Stored = Descriptor(Case.Algorithm, 1000, 6, 1 << 20);
                EXPECT_EQ(CodeOf([&] {
                              TSKNCompressedBLOBStream S(Stream, Stored, ToCreate, Repair);
                              S.Write("x", 1);
                          }),
                          Case.Code);
                EXPECT_EQ(Stream.Size(), 33);
            }
        }
    }
    // Right at the end is where a new value starts.
    TSKNMemoryStream Stream;
    Stream.Write(CompressibleText(33).data(), 33);
    // A start equal to the stream's size, 33, is accepted.
    TSKNCompressedBLOBStream S(Stream, Descriptor(acaZLIB, 1000, 6, 33), true, false);
    Append(S, "abc");
    TSKNCompressedBLOBStream Reopened(Stream, S.BLOBDescriptor(), false, false);
    EXPECT_EQ(ReadAll(Reopened), "abc");
}

// 10000 bytes in 4096-byte blocks give 3 blocks. Offset 20 is the first block's data, right behind
// its header at 0.
TEST(CompressedBLOBStream, PPMValueRoundTripsInBlocksOfTheModesStream) {
    TSKNMemoryStream Stream;
    TSKNCompressedBLOBStream S(Stream, Descriptor(acaPPM, 4096, 3), true, false);
    const std::string Data = CompressibleText(10000);
    Append(S, Data);
    EXPECT_EQ(S.BLOBDescriptor().NumBlocks, 3);
    EXPECT_GT(S.CompressionRate(), 50.0);
    // Each block holds the PPM stream of mode 3: order 4 and 7 MB in its Info word.
    EXPECT_EQ(DecodeFixed32(Stream.Buffer() + 20), 0x6063u);
    TSKNCompressedBLOBStream Reopened(Stream, S.BLOBDescriptor(), false, false);
    EXPECT_EQ(ReadAll(Reopened), Data);
}

TEST(CompressedBLOBStream, ABlockTheCompressorRefusesFailsTheWrite) {
    // bzip2 takes block sizes 1 to 9 only, so mode 0 cannot compress anything.
    TSKNMemoryStream Stream;
    TSKNCompressedBLOBStream S(Stream, Descriptor(acaBZIP, 4096, 0), true, false);
    const std::string Data = CompressibleText(10000);
    std::string Message;
    EXPECT_EQ(CodeOf([&] { S.Write(Data.data(), 10000); }, &Message), ecBLOBBlockCompressionFailed);
    // The message names the algorithm (2 for bzip2), the mode, an input of one 4096-byte block,
    // and an output of 0 bytes.
    EXPECT_EQ(Message,
              "Compress buffer failed. CompAlg = 2, CompMode = 0, InSize = 4096, OutSize = 0 - "
              "Native error: 10085");
}

// ---- Uncompressed values ----

TEST(UncompressedBLOBStream, KeepsRawBytesBehindStartPositionWithoutHeaders) {
    // With acaNone, bytes are stored raw from StartPosition 4, with no headers and a block count
    // of 0. SetSize(5) cuts the stored bytes to 4 + 5. A write at 10 first pads the 5-byte gap
    // with zeros.
    TSKNMemoryStream Stream;
    Stream.Write("HEAD", 4);
    TSKNCompressedBLOBStream S(Stream, Descriptor(acaNone, 0, 0, 4), true, false);
    Append(S, "hello ");
    Append(S, "world");
    EXPECT_EQ(StreamBytes(Stream), "HEADhello world");
    EXPECT_EQ(S.Size(), 11);
    EXPECT_EQ(S.BLOBDescriptor().UncompressedSize, 11);
    EXPECT_EQ(S.BLOBDescriptor().NumBlocks, 0);
    EXPECT_EQ(S.CompressionRate(), 0);
    EXPECT_EQ(ReadRange(S, 6, 5), "world");
    S.SetSize(5);
    EXPECT_EQ(StreamBytes(Stream), "HEADhello");
    S.Seek(10, soBeginning);
    Append(S, "!");
    EXPECT_EQ(StreamBytes(Stream), std::string("HEADhello\0\0\0\0\0!", 15));
}

// The descriptor's size of 10 bounds the value, so the trailer behind it is never read.
TEST(UncompressedBLOBStream, ReadsStopAtTheValuesEnd) {
    TSKNMemoryStream Stream;
    Stream.Write("0123456789TRAILER", 17);
    TSKNBLOBDescriptor D = Descriptor(acaNone, 0, 0, 0);
    D.UncompressedSize = 10;
    TSKNCompressedBLOBStream S(Stream, D, false, false);
    EXPECT_EQ(ReadRange(S, 0, 100), "0123456789");
    EXPECT_EQ(ReadRange(S, 10, 5), "");
}

// From start 2, a 10-byte stream holds 8 bytes. A size of 11 or a negative size fails a plain
// open, while repair opens with the size cut to 8.
TEST(UncompressedBLOBStream, ShortStreamFailsUnlessRepairing) {
    TSKNMemoryStream Stream;
    Stream.Write("0123456789", 10);
    for (int64_t Size : {11, -1}) {
        TSKNBLOBDescriptor D = Descriptor(acaNone, 0, 0, 2);
        D.UncompressedSize = Size;
        EXPECT_EQ(CodeOf([&] { TSKNCompressedBLOBStream S(Stream, D, false, false); }),
                  ecBLOBBeyondStream);
    }
    TSKNBLOBDescriptor D = Descriptor(acaNone, 0, 0, 2);
    D.UncompressedSize = 50;
    TSKNCompressedBLOBStream S(Stream, D, false, true);
    EXPECT_EQ(S.Size(), 8);
    EXPECT_EQ(S.BLOBDescriptor().UncompressedSize, 8);
    EXPECT_EQ(ReadAll(S), "23456789");
}

// ---- Damaged chains ----

TEST(DamagedChain, WrongStoredChecksumFailsAtTheFirstReadOfThatBlock) {
    // Flips the low bit of block 1's stored CRC at header offset 8. Only that block's reads fail;
    // blocks 0 and 2 still read correctly.
    TChain Chain;
    const int64_t Block1 = Chain.HeaderOffset(1);
    uint8_t Crc[4];
    EncodeFixed32(Crc, DecodeFixed32(Chain.Stream.Buffer() + Block1 + 8) ^ 1);
    PutBytes(Chain.Stream, Block1 + 8, Crc, 4);
    std::unique_ptr<TSKNCompressedBLOBStream> S;
    ASSERT_EQ(CodeOf([&] { S = Chain.Open(); }), 0) << "opening does not read block data";
    EXPECT_EQ(ReadRange(*S, 0, 1000), Chain.Data.substr(0, 1000));
    EXPECT_EQ(CodeOf([&] { ReadRange(*S, 102400, 10); }), ecBLOBBlockChecksumMismatch);
    EXPECT_EQ(ReadRange(*S, 204800, 100), Chain.Data.substr(204800, 100));
}

TEST(DamagedChain, FlippedCompressedByteFailsTheBlocksDecompression) {
    // zlib and bzip2 streams carry checksums of their own, so the damage never decompresses:
    // the decompressor fails, before the block's size or CRC is looked at.
    for (TSKNCompressionAlgorithm Algorithm : {acaZLIB, acaBZIP}) {
        SCOPED_TRACE(int(Algorithm));
        TChain Chain(Algorithm);
        const int64_t Block2 = Chain.HeaderOffset(2);
        // Changes one byte 50 bytes into block 2's data, past its 20-byte header.
        uint8_t Byte = Chain.Stream.Buffer()[Block2 + 20 + 50] ^ 0x10;
        PutBytes(Chain.Stream, Block2 + 20 + 50, &Byte, 1);
        // InSize is the block's CompressedSize, read from header offset 0.
        const std::string Expected =
            "Decompress buffer failed. CompAlg = " + std::to_string(int(Algorithm)) +
            ", InSize = " + std::to_string(DecodeInt32(Chain.Stream.Buffer() + Block2)) +
            ", OutSize = 0 - Native error: 10087";
        auto S = Chain.Open();
        std::string Message;
        EXPECT_EQ(CodeOf([&] { ReadRange(*S, 204800, 10); }, &Message),
                  ecBLOBBlockDecompressionFailed);
        EXPECT_EQ(Message, Expected);
        // A failed block also refuses an append that would refill it.
        S->Seek(0, soEnd);
        EXPECT_EQ(CodeOf([&] { S->Write("x", 1); }, &Message), ecBLOBBlockDecompressionFailed);
        EXPECT_EQ(Message, Expected);
    }
}

// The stream is cut at block 2's header, 7 bytes into it, or 25 bytes in, which is 5 bytes into
// its data. A plain open fails, while repair keeps the two whole blocks, 204800 bytes.
TEST(DamagedChain, MissingBlockFailsToOpenButRepairOpensWhatIsThere) {
    // The stream ends right after block 1, inside block 2's header, or inside its data.
    for (int64_t Behind : {0, 7, 25}) {
        SCOPED_TRACE(Behind);
        TChain Chain;
        Chain.Stream.SetSize(Chain.HeaderOffset(2) + Behind);
        EXPECT_EQ(CodeOf([&] { Chain.Open(); }), ecBLOBBlockHeaderInvalid);
        auto S = Chain.Open(true);
        EXPECT_EQ(S->BLOBDescriptor().NumBlocks, 2);
        EXPECT_EQ(S->BLOBDescriptor().UncompressedSize, 204800);
        EXPECT_EQ(S->Size(), 204800);
        EXPECT_EQ(ReadAll(*S), Chain.Data.substr(0, 204800));
    }
}

// One field overwrite. The FieldWidth low bytes of Value, encoded little-endian, are written at
// FieldOffset within block BlockNo's header.
struct THeaderDamage {
    const char* Name;
    int64_t BlockNo;
    int FieldOffset;  // in the header; -1 changes the descriptor instead
    int64_t Value;
    int FieldWidth;
};

// Rules these cases show: an inner block must hold exactly the block size, and the last block 1 to
// block size bytes. The compressed size must be positive, and the next header must lie past this
// block and within the stream. Repair keeps the blocks before the damaged one, so its count equals
// BlockNo. For example, damage in block 0 leaves an empty value.
TEST(DamagedChain, BadHeadersFailAtOpenAndRepairCutsTheChainBeforeThem) {
    const THeaderDamage Cases[] = {
        {"middle block short", 1, 4, 102399, 4},
        {"middle block long", 0, 4, 102401, 4},
        {"last block empty", 2, 4, 0, 4},
        {"last block longer than a block", 2, 4, 102401, 4},
        {"no compressed bytes", 1, 0, 0, 4},
        {"negative compressed size", 0, 0, -20, 4},
        {"next header inside this block", 1, 12, 20, 8},
        {"next header backwards", 0, 12, -1000, 8},
        {"next header far beyond the stream", 1, 12, int64_t(1) << 40, 8},
        {"last block's data beyond the stream", 2, 0, 1 << 20, 4},
    };
    for (const THeaderDamage& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TChain Chain;
        const int64_t At = Chain.HeaderOffset(Case.BlockNo) + Case.FieldOffset;
        uint8_t Bytes[8];
        // Writing only the low 4 bytes of the 64-bit encoding stores -20 as a 32-bit -20.
        EncodeFixed64(Bytes, static_cast<uint64_t>(Case.Value));
        PutBytes(Chain.Stream, At, Bytes, Case.FieldWidth);
        EXPECT_EQ(CodeOf([&] { Chain.Open(); }), ecBLOBBlockHeaderInvalid);
        std::unique_ptr<TSKNCompressedBLOBStream> S;
        ASSERT_EQ(CodeOf([&] { S = Chain.Open(true); }), 0);
        EXPECT_EQ(S->BLOBDescriptor().NumBlocks, Case.BlockNo);
        EXPECT_EQ(S->Size(), Case.BlockNo * 102400);
        EXPECT_EQ(ReadAll(*S), Chain.Data.substr(0, static_cast<size_t>(S->Size())));
    }
}

// The descriptor must give a positive block size equal to the blocks' own size and a block count
// from 0 up to what is stored. Any other value fails a plain open.
TEST(DamagedChain, BadDescriptorsFailAtOpen) {
    TChain Chain;
    const std::pair<const char*, std::function<void(TSKNBLOBDescriptor&)>> Cases[] = {
        {"block size 0", [](TSKNBLOBDescriptor& D) { D.BlockSize = 0; }},
        {"negative block size", [](TSKNBLOBDescriptor& D) { D.BlockSize = -4; }},
        {"block size unlike the blocks", [](TSKNBLOBDescriptor& D) { D.BlockSize = 65536; }},
        {"negative block count", [](TSKNBLOBDescriptor& D) { D.NumBlocks = -1; }},
        {"more blocks than stored", [](TSKNBLOBDescriptor& D) { D.NumBlocks = int64_t(1) << 60; }},
    };
    for (const auto& [Name, Change] : Cases) {
        SCOPED_TRACE(Name);
        TSKNBLOBDescriptor D = Chain.Stored;
        Change(D);
        EXPECT_EQ(CodeOf([&] { TSKNCompressedBLOBStream S(Chain.Stream, D, false, false); }),
                  ecBLOBBlockHeaderInvalid);
    }
}

TEST(DamagedChain, AnySingleDamagedByteGivesAnEngineErrorOrTheRightBytes) {
    // A small chain; every byte of it in turn is damaged, and the value is opened (plainly and
    // in repair mode) and read whole. Nothing may crash, overrun or hang, and whatever reads
    // without error must be the stored bytes.
    for (TSKNCompressionAlgorithm Algorithm : {acaZLIB, acaBZIP}) {
        // 700 bytes in 256-byte blocks make three blocks, small enough to damage each byte in
        // turn.
        TChain Clean(Algorithm, 700, 256);
        const std::string Pristine = StreamBytes(Clean.Stream);
        for (size_t At = 0; At < Pristine.size(); ++At) {
            for (bool Repair : {false, true}) {
                TSKNMemoryStream Stream;
                std::string Damaged = Pristine;
                // XOR with 0xA5 always changes the byte.
                Damaged[At] = static_cast<char>(Damaged[At] ^ 0xA5);
                Stream.Write(Damaged.data(), static_cast<int32_t>(Damaged.size()));
                // Only engine exceptions are accepted. Any other exception fails the test.
                try {
                    TSKNCompressedBLOBStream S(Stream, Clean.Stored, false, Repair);
                    std::string Got = ReadAll(S);
                    // A repaired open may return fewer bytes, but they must be the start of the
                    // stored data.
                    EXPECT_EQ(Got, Clean.Data.substr(0, Got.size())) << At;
                } catch (const ESKNException&) {
                }
            }
        }
    }
}

TEST(DecompressBuffer, StopsAtTheBoundItIsGiven) {
    // A block whose data inflate to far more than its header says must not be inflated whole.
    for (TSKNCompressionAlgorithm Algorithm : {acaZLIB, acaBZIP}) {
        // One megabyte of a single repeated character compresses to little, so only the bound on
        // the output stops the inflation.
        std::string Large(1 << 20, 'r');
        TSKNMemoryBlock Packed;
        int32_t PackedSize = 0;
        ASSERT_TRUE(CompressBuffer(Algorithm, 6, Large.data(), PackedSize, Packed,
                                   static_cast<int32_t>(Large.size())));
        TSKNMemoryBlock Out;
        int32_t Expected = 1000;
        // A bound of 1000 fails the call, sets the size to 0 and leaves no output buffer.
        EXPECT_FALSE(DecompressBuffer(Algorithm, Packed.Data(), PackedSize, Expected, Out, 1000));
        EXPECT_EQ(Expected, 0);
        EXPECT_EQ(Out.Data(), nullptr);
        // A bound equal to the true size succeeds, and the output matches the original data.
        int32_t Exact = static_cast<int32_t>(Large.size());
        ASSERT_TRUE(DecompressBuffer(Algorithm, Packed.Data(), PackedSize, Exact, Out, Exact));
        EXPECT_EQ(Exact, static_cast<int32_t>(Large.size()));
        EXPECT_EQ(std::memcmp(Out.Data(), Large.data(), Large.size()), 0);
    }
}
