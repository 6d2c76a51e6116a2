// Compressed BLOB chains and the engine's buffer compression routines.

#include "engine/storage/codecs/compressed_blob_stream.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>
#include <limits>
#include <mutex>

#include "engine/storage/codecs/compression.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/crc32.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"

namespace {

// The shared text for placement failures; the constructor, LoadHeaders and AppendCompressed fill
// it with the wanted position, the position actually reached and the stream or value size, in that
// order.
constexpr const char* PositionMessage =
    "Cannot set stream position to %d. Position = %d, Size = %d";
constexpr const char* StreamTooSmallMessage = "Stream size = %d too small. Should be at least = %d";
constexpr const char* InvalidStreamSizeMessage = "Invalid stream size = %d. Should be = %d";
constexpr const char* InvalidHeaderMessage =
    "Invalid block header. Block = %d, Position = %d, CompressedSize = %d, UncompressedSize = %d, "
    "OffsetToNextHeader = %d, BlockSize = %d";
constexpr const char* ErrorWritingMessage = "Error writing to stream";
// Raw header buffers of this size are passed to TSKNCompressedStreamBlockHeader::Encode and
// Decode, and every block in a chain starts with one header of this size, directly followed by its
// compressed data.
constexpr int64_t HeaderSize = TSKNCompressedStreamBlockHeader::StoredSize;

// One process-wide text shared by all streams and threads; CompressBuffer and DecompressBuffer
// write it only for zlib failures, and GetLastCompressionError reads it, both under this lock.
std::mutex LastCompressionErrorLock;
std::string LastCompressionError;

void SetLastCompressionError(std::string Text) {
    std::lock_guard<std::mutex> Guard(LastCompressionErrorLock);
    LastCompressionError = std::move(Text);
}

// Adds without wrapping: on overflow the result sticks at the bound in the direction of b, so a
// Seek from the current position by INT64_MAX answers INT64_MAX rather than a negative target.
int64_t SaturatedAdd(int64_t a, int64_t b) {
    int64_t Sum;
    if (__builtin_add_overflow(a, b, &Sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return Sum;
}

// Moves the block into a local that is destroyed on return; failure paths call it on output blocks
// before raising or answering false.
void DiscardBlock(TSKNMemoryBlock& Block) { TSKNMemoryBlock Dropped = std::move(Block); }

// How one block's placement and writes report failure: the codes of the seek, the header write
// and the data write, and whether the writes carry the plain "Error writing to stream" text.
struct TBlockWriteCodes {
    // Error code raised when the stream cannot be set to the block's header place.
    int32_t Seek;
    // Error code for a failed or short write of the encoded header.
    int32_t Header;
    // Error code for a failed or short write of the compressed data.
    int32_t Data;
    // True routes writes through Stream.Write with ErrorWritingMessage; false routes them through
    // WriteStreamBuffer.
    bool PlainWriteMessages;
};
// Codes used by WriteBlock, both for new blocks and for the refilled last block; writes go through
// WriteStreamBuffer.
constexpr TBlockWriteCodes AppendCodes = {ecBLOBAppendHeaderNotWritten, ecBLOBAppendDataNotWritten,
                                          ecBLOBAppendPaddingNotWritten, false};
// Codes used only by CutTo when it rewrites the shortened last block; writes raise with the plain
// writing message.
constexpr TBlockWriteCodes CutCodes = {ecBLOBCutHeaderNotWritten, ecBLOBCutDataNotWritten,
                                       ecBLOBCutPaddingNotWritten, true};

// A write counts only when it moves exactly Count bytes; the plain path compares Stream.Write's
// answer with Count and raises Code on any shortfall.
void WriteExactly(TStream& Stream, const void* Buffer, int32_t Count, int32_t Code, bool Plain) {
    if (!Plain) {
        WriteStreamBuffer(Buffer, Count, Stream, Code);
        return;
    }
    if (Stream.Write(Buffer, Count) != Count) throw ESKNException(Code, ErrorWritingMessage);
}

}  // namespace

// ---- Stored records ----

void TSKNBLOBDescriptor::Encode(void* Dest) const {
    // Lays the descriptor out as a fixed record: BlockSize in 4 bytes at 0, NumBlocks,
    // UncompressedSize and StartPosition in 8 bytes each at 4, 12 and 20, then algorithm, mode and
    // the two reserved bytes at 28 to 31. Dest must hold at least 32 bytes.
    auto* p = static_cast<uint8_t*>(Dest);
    EncodeFixed32(p, static_cast<uint32_t>(BlockSize));
    EncodeFixed64(p + 4, static_cast<uint64_t>(NumBlocks));
    EncodeFixed64(p + 12, static_cast<uint64_t>(UncompressedSize));
    EncodeFixed64(p + 20, static_cast<uint64_t>(StartPosition));
    p[28] = CompressionAlgorithm;
    p[29] = CompressionMode;
    p[30] = Reserved[0];
    p[31] = Reserved[1];
}

// The exact mirror of Encode, reading the same offsets; the algorithm byte is cast as it stands.
TSKNBLOBDescriptor TSKNBLOBDescriptor::Decode(const void* Src) {
    const auto* p = static_cast<const uint8_t*>(Src);
    TSKNBLOBDescriptor D;
    D.BlockSize = DecodeInt32(p);
    D.NumBlocks = DecodeInt64(p + 4);
    D.UncompressedSize = DecodeInt64(p + 12);
    D.StartPosition = DecodeInt64(p + 20);
    D.CompressionAlgorithm = static_cast<TSKNCompressionAlgorithm>(p[28]);
    D.CompressionMode = p[29];
    D.Reserved[0] = p[30];
    D.Reserved[1] = p[31];
    return D;
}

// A block header takes 20 bytes: compressed size at 0, uncompressed size at 4, CRC at 8, and the
// 8-byte distance from this header to the next one at 12.
void TSKNCompressedStreamBlockHeader::Encode(void* Dest) const {
    auto* p = static_cast<uint8_t*>(Dest);
    EncodeFixed32(p, static_cast<uint32_t>(CompressedSize));
    EncodeFixed32(p + 4, static_cast<uint32_t>(UncompressedSize));
    EncodeFixed32(p + 8, Crc32);
    EncodeFixed64(p + 12, static_cast<uint64_t>(OffsetToNextHeader));
}

// Mirror of Encode; OffsetToNextHeader is read back as a signed 64-bit value.
TSKNCompressedStreamBlockHeader TSKNCompressedStreamBlockHeader::Decode(const void* Src) {
    const auto* p = static_cast<const uint8_t*>(Src);
    TSKNCompressedStreamBlockHeader H;
    H.CompressedSize = DecodeInt32(p);
    H.UncompressedSize = DecodeInt32(p + 4);
    H.Crc32 = DecodeFixed32(p + 8);
    H.OffsetToNextHeader = DecodeInt64(p + 12);
    return H;
}

// ---- TSKNCompressedStreamBlockHeadersArray ----

void TSKNCompressedStreamBlockHeadersArray::SetSize(int64_t NewSize) {
    // A size of zero or below empties the array and gives its memory back by swapping with empty
    // vectors, so the grow and shrink steps start again from no capacity.
    if (NewSize <= 0) {
        ItemCount = AllocItemCount = 0;
        std::vector<TSKNCompressedStreamBlockHeader>().swap(Items);
        std::vector<int64_t>().swap(Positions);
        return;
    }
    // Growing doubles AllocBy, capped at MaxAllocBy, and reserves AllocItemCount + AllocBy slots,
    // or NewSize when that is larger. Example: capacity 4 and AllocBy 4 become AllocBy 8 and
    // capacity 12 for NewSize 5, but capacity 20 for NewSize 20.
    if (NewSize > AllocItemCount) {
        AllocBy = std::min(AllocBy * 2, MaxAllocBy);
        AllocItemCount = AllocItemCount + AllocBy > NewSize ? AllocItemCount + AllocBy : NewSize;
        Items.resize(static_cast<size_t>(AllocItemCount));
        Positions.resize(static_cast<size_t>(AllocItemCount));
    } else if (NewSize < ItemCount && AllocItemCount - NewSize > DeAllocBy) {
        DeAllocBy = std::min(DeAllocBy * 2, MaxAllocBy);
        AllocItemCount = NewSize;
        Items.resize(static_cast<size_t>(NewSize));
        Items.shrink_to_fit();
        Positions.resize(static_cast<size_t>(NewSize));
        Positions.shrink_to_fit();
    }
    // ItemCount is the logical length; Items and Positions may be longer, so loops must stop at
    // ItemCount, not at the vectors' size.
    ItemCount = NewSize;
}

// Items and Positions are parallel: the header and the stream offset of that header always share
// one index.
void TSKNCompressedStreamBlockHeadersArray::AppendItem(const TSKNCompressedStreamBlockHeader& Value,
                                                       int64_t Pos) {
    SetSize(ItemCount + 1);
    Items[static_cast<size_t>(ItemCount - 1)] = Value;
    Positions[static_cast<size_t>(ItemCount - 1)] = Pos;
}

// Answers the index of the last header placed at or before Pos, relying on Positions rising over
// its first ItemCount entries. Example: positions {100, 250, 400} and Pos 300 give 1; Pos 50 and
// an empty array give 0.
int64_t TSKNCompressedStreamBlockHeadersArray::FindPosition(int64_t Pos) const {
    if (ItemCount == 0) return 0;
    auto End = Positions.begin() + ItemCount;
    auto After = std::upper_bound(Positions.begin(), End, Pos);
    if (After == Positions.begin()) return 0;
    return (After - Positions.begin()) - 1;
}

// ---- TSKNCompressedBLOBStream: opening ----

TSKNCompressedBLOBStream::TSKNCompressedBLOBStream(TStream& Stream,
                                                   const TSKNBLOBDescriptor& BLOBDescriptor,
                                                   bool ToCreate, bool ToRepair)
    : FRepair(ToRepair),
      FCompressionMode(BLOBDescriptor.CompressionMode),
      FCompressionAlgorithm(BLOBDescriptor.CompressionAlgorithm),
      FCompressedStream(&Stream),
      FBLOBDescriptor(BLOBDescriptor) {
    // The stream is moved to the value's start first; LoadHeaders and the raw check below both
    // require the stream to sit exactly there.
    SetStreamPosition(Stream, ecBLOBStartPositionNotSet, BLOBDescriptor.StartPosition);
    FStartPosition = BLOBDescriptor.StartPosition;
    // With a compression algorithm, creating resets the counts so LoadHeaders reads no header, and
    // a block size of 0 is taken from the compression mode.
    if (IsCompressed()) {
        if (ToCreate) {
            if (FBLOBDescriptor.BlockSize == 0)
                FBLOBDescriptor.BlockSize = BlockSizeByCompressionMode(FCompressionMode);
            FBLOBDescriptor.NumBlocks = 0;
            FBLOBDescriptor.UncompressedSize = 0;
        }
        SetBlockSize(FBLOBDescriptor.BlockSize);
        LoadHeaders();
        FCurrentHeader = 0;
        FPosition = 0;
        return;
    }
    // Raw bytes need no block size; whole-stream copies keep the default one then.
    if (FBLOBDescriptor.BlockSize > 0) SetBlockSize(FBLOBDescriptor.BlockSize);
    // A raw value is stored as plain bytes from its start, so only its place and length are
    // checked.
    int64_t Position = Stream.Position();
    // A stream may be positioned past its end; a value starting there would make the first
    // write fill the whole gap.
    if (Position != FStartPosition || FStartPosition > Stream.Size())
        throw ESKNException(ecBLOBStartBeyondStream, PositionMessage,
                            {FStartPosition, Position, Stream.Size()});
    // A new raw value starts empty; the first Write then sets its size from the underlying stream.
    if (ToCreate) {
        FBLOBDescriptor.UncompressedSize = 0;
        return;
    }
    int64_t Size = FBLOBDescriptor.UncompressedSize;
    int64_t Available = std::max<int64_t>(Stream.Size() - Position, 0);
    // Example: stream size 1000, start 900 and a stored size of 250 leave 100 bytes available;
    // without repair this raises with 1150 needed, with repair the size and the descriptor become
    // 100. A negative size is clamped to 0 the same way.
    if (Size < 0 || Size > Available) {
        if (!FRepair)
            throw ESKNException(ecBLOBBeyondStream, StreamTooSmallMessage,
                                {Stream.Size(), SaturatedAdd(Position, Size)});
        Size = std::clamp<int64_t>(Size, 0, Available);
        FBLOBDescriptor.UncompressedSize = Size;
    }
    // Raw bytes are not compressed, so both sizes are the same value.
    FUncompressedSize = FCompressedSize = Size;
}

// Walks the chain from its start: each header is read, checked, recorded with its stream offset,
// and the next one is looked for OffsetToNextHeader bytes after it. In repair mode the first bad
// block cuts the chain there, keeping only the sizes of the blocks before it.
void TSKNCompressedBLOBStream::LoadHeaders() {
    FUncompressedSize = FCompressedSize = 0;
    TStream& Stream = *FCompressedStream;
    int64_t Position = Stream.Position();
    // A chain starts inside the stream or right at its end: appending to one that starts past
    // the end would first grow the stream up to that start.
    if (Position != FStartPosition || FStartPosition > Stream.Size())
        throw ESKNException(ecBLOBChainStartBeyondStream, PositionMessage,
                            {FStartPosition, Position, Stream.Size()});
    // Reloading must not keep headers from an earlier chain.
    FHeaders.SetSize(0);
    if (BlockSize() <= 0)
        throw ESKNException(ecBLOBBlockHeaderInvalid, "Invalid block size = %d", {BlockSize()});
    if (FBLOBDescriptor.NumBlocks < 0) {
        if (!FRepair)
            throw ESKNException(ecBLOBBlockHeaderInvalid, "Invalid number of blocks = %d",
                                {FBLOBDescriptor.NumBlocks});
        // FUncompressedSize is 0 here, so repair leaves an empty value.
        CutChainForRepair(0);
        return;
    }
    const int64_t StreamSize = Stream.Size();
    for (int64_t BlockNo = 0; BlockNo < FBLOBDescriptor.NumBlocks; ++BlockNo) {
        // Needs room for a whole header before reading it; in repair mode a truncated stream ends
        // the chain at this block.
        if (StreamSize - Position < HeaderSize) {
            if (FRepair) return CutChainForRepair(BlockNo);
            throw ESKNException(ecBLOBBlockHeaderInvalid, StreamTooSmallMessage,
                                {StreamSize, Position + HeaderSize});
        }
        uint8_t Raw[HeaderSize];
        ReadStreamBuffer(Raw, HeaderSize, Stream, ecBLOBBlockHeaderInvalid);
        TSKNCompressedStreamBlockHeader Header = TSKNCompressedStreamBlockHeader::Decode(Raw);
        if (!IsHeaderValid(Header, BlockNo, Position, StreamSize)) {
            if (FRepair) return CutChainForRepair(BlockNo);
            throw ESKNException(ecBLOBBlockHeaderInvalid, InvalidHeaderMessage,
                                {BlockNo, Position, Header.CompressedSize, Header.UncompressedSize,
                                 Header.OffsetToNextHeader, BlockSize()});
        }
        // Sizes are added only after the header passes, so CutChainForRepair sees the total of
        // kept blocks alone.
        FUncompressedSize += Header.UncompressedSize;
        FCompressedSize += Header.CompressedSize;
        FHeaders.AppendItem(Header, Position);
        // Even in repair mode, a next header that the stream cannot reach raises instead of
        // cutting the chain.
        int64_t Next = Position + Header.OffsetToNextHeader;
        Stream.Seek(Next, soBeginning);
        if (Stream.Position() != Next)
            throw ESKNException(ecBLOBNextHeaderBeyondStream, PositionMessage,
                                {Next, Position + HeaderSize, StreamSize});
        Position = Next;
    }
}

bool TSKNCompressedBLOBStream::IsHeaderValid(const TSKNCompressedStreamBlockHeader& Header,
                                             int64_t BlockNo, int64_t Position,
                                             int64_t StreamSize) const {
    // Rules of a block: every block but the last holds exactly BlockSize plain bytes and the last
    // holds 1 to BlockSize. Example: BlockSize 524288 and 3 blocks need 524288 in blocks 0 and 1
    // and any size from 1 to 524288 in block 2.
    if (Header.CompressedSize <= 0) return false;
    bool IsLast = BlockNo == FBLOBDescriptor.NumBlocks - 1;
    if (IsLast ? Header.UncompressedSize < 1 || Header.UncompressedSize > BlockSize()
               : Header.UncompressedSize != BlockSize())
        return false;
    // The next header may lie beyond the data, so padding after a block's data is accepted, but
    // never overlap.
    if (Header.OffsetToNextHeader < HeaderSize + Header.CompressedSize) return false;
    // The block's data, and so the next header's place, must lie inside the stream.
    return Header.OffsetToNextHeader <= StreamSize - Position;
}

// Keeps the first BlockCount headers and makes the descriptor agree; the caller must already have
// FUncompressedSize at the sum of exactly those blocks.
void TSKNCompressedBLOBStream::CutChainForRepair(int64_t BlockCount) {
    FHeaders.SetSize(BlockCount);
    FBLOBDescriptor.NumBlocks = BlockCount;
    FBLOBDescriptor.UncompressedSize = FUncompressedSize;
}

// ---- Blocks ----

void TSKNCompressedBLOBStream::DecompressBlock(int64_t BlockNo, TSKNMemoryBlock& Out,
                                               int32_t& OutSize) {
    // Reads the block's compressed data from just after its header, so the underlying stream
    // position moves, then decompresses it and checks both the size and the CRC against the stored
    // header.
    assert(BlockNo >= 0 && BlockNo < FHeaders.ItemCount);
    const TSKNCompressedStreamBlockHeader Header = FHeaders.Items[static_cast<size_t>(BlockNo)];
    const int64_t DataOffset = FHeaders.Positions[static_cast<size_t>(BlockNo)] + HeaderSize;
    TSKNMemoryBlock Compressed(Header.CompressedSize);
    SetStreamPosition(*FCompressedStream, ecBLOBBlockNotRead, DataOffset);
    ReadStreamBuffer(Compressed.Data(), Header.CompressedSize, *FCompressedStream,
                     ecBLOBBlockNotRead);
    // Size goes in as the expected plain size and comes back as the size actually produced; the
    // header's size also bounds the output.
    int32_t Size = Header.UncompressedSize;
    if (!DecompressBuffer(FCompressionAlgorithm, Compressed.Data(), Header.CompressedSize, Size,
                          Out, Header.UncompressedSize))
        throw ESKNException(ecBLOBBlockDecompressionFailed,
                            "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                            {static_cast<int>(FCompressionAlgorithm), Header.CompressedSize, Size});
    if (Size != Header.UncompressedSize) {
        DiscardBlock(Out);
        throw ESKNException(ecBLOBBlockSizeMismatch,
                            "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                            {Size, Header.UncompressedSize});
    }
    // The CRC is seeded with 0 here and in CompressBlock, so both sides compute the same value.
    uint32_t CheckSum = ComputeCRC32(0, Out.Data(), Size);
    if (CheckSum != Header.Crc32) {
        DiscardBlock(Out);
        throw ESKNException(ecBLOBBlockChecksumMismatch,
                            "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                            {CheckSum, Header.Crc32});
    }
    OutSize = Size;
}

// Fills the whole header from one block of plain data: its CRC and size, the compressed size, and
// an OffsetToNextHeader with no padding, so a newly written next block follows directly.
void TSKNCompressedBLOBStream::CompressBlock(const uint8_t* Data, int32_t Count,
                                             TSKNCompressedStreamBlockHeader& Header,
                                             TSKNMemoryBlock& Out) {
    Header.UncompressedSize = Count;
    Header.Crc32 = ComputeCRC32(0, Data, Count);
    int32_t Size = 0;
    if (!CompressBuffer(FCompressionAlgorithm, FCompressionMode, Data, Size, Out, Count)) {
        DiscardBlock(Out);
        throw ESKNException(
            ecBLOBBlockCompressionFailed,
            "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
            {static_cast<int>(FCompressionAlgorithm), static_cast<int>(FCompressionMode), Count,
             Size});
    }
    Header.CompressedSize = Size;
    Header.OffsetToNextHeader = HeaderSize + Size;
}

namespace {
// Places one compressed block (header, then data) at HeaderOffset.
void StoreBlock(TStream& Stream, int64_t HeaderOffset,
                const TSKNCompressedStreamBlockHeader& Header, const TSKNMemoryBlock& Compressed,
                const TBlockWriteCodes& Codes) {
    // Header and data are written back to back from HeaderOffset, leaving the stream just after
    // the data.
    SetStreamPosition(Stream, Codes.Seek, HeaderOffset);
    uint8_t Raw[HeaderSize];
    Header.Encode(Raw);
    WriteExactly(Stream, Raw, HeaderSize, Codes.Header, Codes.PlainWriteMessages);
    WriteExactly(Stream, Compressed.Data(), Header.CompressedSize, Codes.Data,
                 Codes.PlainWriteMessages);
}
}  // namespace

// Compresses Count bytes and stores them as block BlockNo at HeaderOffset; BlockNo must be an
// existing block to replace or the next one to add.
void TSKNCompressedBLOBStream::WriteBlock(int64_t BlockNo, int64_t HeaderOffset,
                                          const uint8_t* Data, int32_t Count) {
    TSKNCompressedStreamBlockHeader Header;
    TSKNMemoryBlock Compressed;
    CompressBlock(Data, Count, Header, Compressed);
    StoreBlock(*FCompressedStream, HeaderOffset, Header, Compressed, AppendCodes);
    RecordBlock(BlockNo, Header, HeaderOffset);
}

// BlockNo equal to ItemCount appends; any lower number replaces that block's header and offset in
// place.
void TSKNCompressedBLOBStream::RecordBlock(int64_t BlockNo,
                                           const TSKNCompressedStreamBlockHeader& Header,
                                           int64_t HeaderOffset) {
    assert(BlockNo >= 0 && BlockNo <= FHeaders.ItemCount);
    if (BlockNo == FHeaders.ItemCount) {
        FHeaders.AppendItem(Header, HeaderOffset);
        return;
    }
    FHeaders.Items[static_cast<size_t>(BlockNo)] = Header;
    FHeaders.Positions[static_cast<size_t>(BlockNo)] = HeaderOffset;
}

// The offset where a new block goes: just past the last block's data and padding, or the chain
// start when there are no blocks.
int64_t TSKNCompressedBLOBStream::NextHeaderOffset() const {
    if (FHeaders.ItemCount == 0) return FStartPosition;
    size_t Last = static_cast<size_t>(FHeaders.ItemCount - 1);
    return FHeaders.Positions[Last] + FHeaders.Items[Last].OffsetToNextHeader;
}

// ---- Reading ----

int32_t TSKNCompressedBLOBStream::Read(void* Buffer, int32_t Count) {
    // Answers 0, without raising, for a non-positive Count or a position at or past the end,
    // including a position a Seek left beyond it.
    if (Count <= 0 || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
    auto* Dest = static_cast<uint8_t*>(Buffer);
    if (!IsCompressed()) {
        // The value ends at its size even when the underlying stream goes on.
        int32_t Wanted =
            static_cast<int32_t>(std::min<int64_t>(Count, FUncompressedSize - FPosition));
        int64_t Target = FStartPosition + FPosition;
        // The position is taken back from the underlying stream, so a short read still leaves
        // FPosition right.
        if (FCompressedStream->Seek(Target, soBeginning) != Target) return 0;
        int32_t Got = FCompressedStream->Read(Dest, Wanted);
        FPosition = FCompressedStream->Position() - FStartPosition;
        return Got;
    }
    const int32_t Block = BlockSize();
    // Reading starts at the block holding FPosition. Example: BlockSize 100, size 400, position
    // 250, Count 120: block 2 gives bytes 50 to 99 (50 bytes), then block 3 gives its first 70;
    // Done is 120.
    FCurrentHeader = FPosition / Block;
    int32_t Done = 0;
    while (FPosition < FUncompressedSize && Done < Count) {
        TSKNMemoryBlock Data;
        int32_t DataSize = 0;
        // Each call decompresses every block it touches anew; no block is kept between calls.
        DecompressBlock(FCurrentHeader, Data, DataSize);
        int32_t Offset = static_cast<int32_t>(FPosition % Block);
        int64_t n = std::min<int64_t>(
            {Block - Offset, Count - Done, FUncompressedSize - FPosition, DataSize - Offset});
        // Only a block whose data ends at or before Offset gives no bytes; that raises rather than
        // looping forever.
        if (n <= 0)
            throw ESKNException(ecBLOBSourceNotRead, "Cannot read from stream. ReadSize = %d", {n});
        std::memcpy(Dest + Done, Data.Bytes() + Offset, static_cast<size_t>(n));
        Done += static_cast<int32_t>(n);
        // FCurrentHeader stays on the last block read when the request ends inside it.
        if (Done < Count) ++FCurrentHeader;
        FPosition += n;
    }
    return Done;
}

// ---- Writing ----

int32_t TSKNCompressedBLOBStream::Write(const void* Buffer, int32_t Count) {
    // Compressed values take writes only at or past their end; a write inside the existing data
    // answers 0 and changes nothing but the descriptor sync below.
    int32_t Written = 0;
    if (!IsCompressed()) {
        if (Count > 0 && FCompressedStream->Seek(FStartPosition + FPosition, soBeginning) ==
                             FStartPosition + FPosition)
            Written = FCompressedStream->Write(Buffer, Count);
        // A raw value's size is everything from its start to the end of the underlying stream.
        FUncompressedSize = FCompressedStream->Size() - FStartPosition;
        FPosition = FCompressedStream->Position() - FStartPosition;
    } else if (Count > 0 && FPosition >= FUncompressedSize) {
        Written = AppendCompressed(static_cast<const uint8_t*>(Buffer), Count);
    }
    // Every write brings the descriptor's block count and size up to date, so it can be stored at
    // once.
    FBLOBDescriptor.NumBlocks = FHeaders.ItemCount;
    FBLOBDescriptor.UncompressedSize = FUncompressedSize;
    UpdateSizes();
    return Written;
}

int32_t TSKNCompressedBLOBStream::AppendCompressed(const uint8_t* Buffer, int32_t Count) {
    // Writing past the end first fills the gap with zeros through SetSize, which moves FPosition
    // back to the old end; the Seek restores the target, and both checks make sure the value
    // reached it.
    if (FPosition > FUncompressedSize) {
        const int64_t Target = FPosition;
        SetSize(Target);
        Seek(Target, soBeginning);
        if (FPosition != Target)
            throw ESKNException(ecBLOBPositionBeyondEnd, PositionMessage,
                                {Target, FPosition, FUncompressedSize});
        if (FUncompressedSize != Target)
            throw ESKNException(ecBLOBSizeMismatch, InvalidStreamSizeMessage,
                                {FUncompressedSize, Target});
    }
    const int32_t Block = BlockSize();
    int32_t Written = 0;
    // At this point FPosition equals the value's size, so a remainder means the last block is
    // partial. Example: BlockSize 100, size 250, Count 120: block 2 holds 50 bytes and is
    // rewritten with 100 at its old offset; the other 70 bytes go into a new block 3.
    const int32_t Filled = static_cast<int32_t>(FPosition % Block);
    if (Filled > 0) {
        // The last block is partial: refill it and write it again in its place.
        const int64_t Last = FHeaders.ItemCount - 1;
        TSKNMemoryBlock Old;
        int32_t OldSize = 0;
        DecompressBlock(Last, Old, OldSize);
        // A partial last block must hold exactly the remainder bytes, which IsHeaderValid and
        // CutTo keep true.
        assert(OldSize == Filled);
        TSKNMemoryBlock Refilled(Block);
        Written = std::min(Count, Block - Filled);
        std::memcpy(Refilled.Bytes(), Old.Bytes(), static_cast<size_t>(Filled));
        std::memcpy(Refilled.Bytes() + Filled, Buffer, static_cast<size_t>(Written));
        WriteBlock(Last, FHeaders.Positions[static_cast<size_t>(Last)], Refilled.Bytes(),
                   Filled + Written);
        FUncompressedSize += Written;
        FPosition += Written;
    }
    if (Written < Count) {
        // New blocks go after the last block's data, and each later one follows the one just
        // written, since StoreBlock leaves the stream after its data.
        SetStreamPosition(*FCompressedStream, ecBLOBAppendPositionNotSet, NextHeaderOffset());
        while (Written < Count) {
            int32_t n = std::min(Count - Written, Block);
            WriteBlock(FHeaders.ItemCount, FCompressedStream->Position(), Buffer + Written, n);
            Written += n;
            FUncompressedSize += n;
            FPosition += n;
        }
    }
    // Writing leaves the current block one past the last, since the position is now at the end.
    FCurrentHeader = FHeaders.ItemCount;
    return Written;
}

// ---- Size and position ----

void TSKNCompressedBLOBStream::SetSize(int64_t NewSize) {
    // A negative size means 0; a raw value just resizes the underlying stream to start plus
    // NewSize.
    NewSize = std::max<int64_t>(NewSize, 0);
    if (!IsCompressed())
        FCompressedStream->SetSize(FStartPosition + NewSize);
    else if (NewSize > FUncompressedSize)
        ExtendWithZeros(NewSize);
    else if (NewSize < FUncompressedSize)
        CutTo(NewSize);
    FUncompressedSize = NewSize;
    FBLOBDescriptor.NumBlocks = FHeaders.ItemCount;
    FBLOBDescriptor.UncompressedSize = NewSize;
    UpdateSizes();
    // A shrink may leave the position past the new end; it is pulled back to the end.
    if (FPosition > FUncompressedSize) FPosition = FUncompressedSize;
}

// Grows the value by appending zeros through Write, in pieces of at most one block; the first
// piece may first refill a partial last block.
void TSKNCompressedBLOBStream::ExtendWithZeros(int64_t NewSize) {
    Seek(FUncompressedSize, soBeginning);
    int64_t Extension = NewSize - FUncompressedSize;
    // SetSize calls this only for a larger size, so this check guards direct misuse.
    if (Extension <= 0)
        throw ESKNException(
            ecBLOBExtensionSizeInvalid,
            "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
            {NewSize, FUncompressedSize, Extension});
    const int32_t Block = BlockSize();
    TSKNMemoryBlock Zeros(std::min<int64_t>(Block, Extension), true);
    while (Extension > 0) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(Extension, Block));
        int64_t Before = FPosition;
        int32_t Written = Write(Zeros.Data(), n);
        if (Written != n)
            throw ESKNException(ecBLOBExtensionNotWritten,
                                "Cannot write to stream. Position = %d, Stream size = %d, Block "
                                "size = %d, Bytes Write = %d",
                                {Before, FUncompressedSize, n, Written});
        Extension -= n;
    }
}

// Shortens to NewSize. Example with BlockSize 100: NewSize 200 keeps blocks 0 and 1 and leaves the
// underlying stream as it was; NewSize 250 decompresses block 2, recompresses its first 50 bytes,
// cuts the underlying stream at block 2's header and writes the new block there.
void TSKNCompressedBLOBStream::CutTo(int64_t NewSize) {
    const int32_t Block = BlockSize();
    const int64_t Kept = NewSize / Block;
    const int32_t Remainder = static_cast<int32_t>(NewSize % Block);
    if (Remainder == 0) {
        // Whole blocks remain; what lies behind them is simply no longer part of the value.
        FHeaders.SetSize(Kept);
        FBLOBDescriptor.NumBlocks = Kept;
        return;
    }
    TSKNMemoryBlock Data;
    int32_t DataSize = 0;
    // Decompressing before the underlying stream is cut keeps the block's data readable.
    DecompressBlock(Kept, Data, DataSize);
    TSKNCompressedStreamBlockHeader Header;
    TSKNMemoryBlock Compressed;
    CompressBlock(Data.Bytes(), Remainder, Header, Compressed);
    const int64_t Offset = FHeaders.Positions[static_cast<size_t>(Kept)];
    FHeaders.SetSize(Kept + 1);
    FBLOBDescriptor.NumBlocks = Kept + 1;
    // Everything in the underlying stream from this offset on is removed, including data of later
    // blocks.
    FCompressedStream->SetSize(Offset);
    int64_t Size = FCompressedStream->Size();
    if (Size != Offset)
        throw ESKNException(ecBLOBCutSizeMismatch, InvalidStreamSizeMessage, {Size, Offset});
    StoreBlock(*FCompressedStream, Size, Header, Compressed, CutCodes);
    // The header array already has Kept + 1 entries, so this replaces the last entry rather than
    // appending.
    RecordBlock(Kept, Header, Size);
}

// An unknown origin answers the position unchanged; every other target below 0 becomes 0.
int64_t TSKNCompressedBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t Target;
    switch (Origin) {
        case soBeginning:
            Target = Offset;
            break;
        case soCurrent:
            Target = SaturatedAdd(FPosition, Offset);
            break;
        case soEnd:
            Target = SaturatedAdd(FUncompressedSize, Offset);
            break;
        default:
            return FPosition;
    }
    Target = std::max<int64_t>(Target, 0);
    if (IsCompressed()) {
        // A compressed value's position may go past its end; a later Write fills the gap with
        // zeros.
        FPosition = Target;
    } else {
        // A raw value delegates to the underlying stream and reads the position back from it.
        FCompressedStream->Seek(SaturatedAdd(FStartPosition, Target), soBeginning);
        FPosition = FCompressedStream->Position() - FStartPosition;
    }
    return FPosition;
}

void TSKNCompressedBLOBStream::UpdateSizes() {
    // The compressed size is the sum of block data sizes, without headers or padding; the rate is
    // the percent saved. Example: 1000 plain bytes in 250 compressed give 75.
    if (IsCompressed() && FUncompressedSize > 0) {
        int64_t Sum = 0;
        for (int64_t i = 0; i < FHeaders.ItemCount; ++i)
            Sum += FHeaders.Items[static_cast<size_t>(i)].CompressedSize;
        FCompressedSize = Sum;
        FCompressionRate =
            (1.0 - static_cast<double>(FCompressedSize) / static_cast<double>(FUncompressedSize)) *
            100.0;
    } else {
        // Raw or empty values report no compression.
        FCompressedSize = FUncompressedSize;
        FCompressionRate = 0;
    }
}

double TSKNCompressedBLOBStream::CompressionRate() {
    UpdateSizes();
    return FCompressionRate;
}

// ---- Unit routines ----

int32_t BlockSizeByCompressionMode(uint8_t Mode) {
    // Mode 0 answers 102400, modes 1 to 3 answer 524288, 4 to 6 answer 1048576, and any higher
    // mode answers 1572864.
    if (Mode == 0) return 102400;
    if (Mode <= 3) return 524288;
    if (Mode <= 6) return 1048576;
    return 1572864;
}

bool CompressBuffer(TSKNCompressionAlgorithm Algorithm, uint8_t Mode, const void* InBuf,
                    int32_t& OutSize, TSKNMemoryBlock& OutBuf, int32_t InSize) {
    // OutSize is 0 on every failure; empty input, a null buffer or acaNone answer false without
    // trying.
    OutSize = 0;
    if (InSize <= 0 || !InBuf) return false;
    if (Algorithm != acaZLIB && Algorithm != acaBZIP && Algorithm != acaPPM) return false;
    // Exceptions from a compressor are swallowed and turned into a false answer; only a zlib
    // exception records its error text.
    try {
        switch (Algorithm) {
            case acaZLIB:
                ZlibCompressBuffer(InBuf, InSize, OutBuf, Mode, OutSize);
                break;
            case acaBZIP:
                BZip2CompressBuffer(InBuf, InSize, OutBuf, Mode, OutSize);
                break;
            default:
                PPMCompressBuffer(InBuf, InSize, OutBuf, Mode, OutSize);
                break;
        }
    } catch (...) {
        if (Algorithm == acaZLIB) SetLastCompressionError(ZlibErrorText());
        OutSize = 0;
    }
    // Success is judged only by a positive output size; failure discards OutBuf.
    if (OutSize > 0) return true;
    DiscardBlock(OutBuf);
    return false;
}

bool DecompressBuffer(TSKNCompressionAlgorithm Algorithm, const void* InBuf, int32_t InSize,
                      int32_t& OutSize, TSKNMemoryBlock& OutBuf, int64_t MaxOutSize) {
    // An early false leaves OutSize as the caller passed it, unlike the later failures, which set
    // it to 0.
    if (InSize <= 0 || !InBuf) return false;
    if (Algorithm != acaZLIB && Algorithm != acaBZIP && Algorithm != acaPPM) return false;
    try {
        switch (Algorithm) {
            case acaZLIB:
                // OutSize enters as the expected size and is passed to zlib and bzip2 in two
                // places; PPM gets it only once.
                ZlibDecompressBuffer(InBuf, InSize, OutSize, OutBuf, OutSize, MaxOutSize);
                break;
            case acaBZIP:
                BZip2DecompressBuffer(InBuf, InSize, OutSize, OutSize, OutBuf, MaxOutSize);
                break;
            default:
                PPMDecompressBuffer(InBuf, InSize, OutBuf, OutSize);
                break;
        }
    } catch (...) {
        OutSize = 0;
    }
    if (OutSize > 0) return true;
    // Here any zlib failure records its error text, an exception or an empty result alike.
    if (Algorithm == acaZLIB) SetLastCompressionError(ZlibErrorText());
    OutSize = 0;
    DiscardBlock(OutBuf);
    return false;
}

TSKNCompressionAlgorithm CompressionAlgorithmByName(const std::string& Name) {
    std::string Upper = Name;
    // The match ignores case, so "zlib" and "Zlib" both give acaZLIB.
    for (char& c : Upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr std::pair<const char*, TSKNCompressionAlgorithm> Names[] = {
        {"NONE", acaNone}, {"ZLIB", acaZLIB}, {"BZIP", acaBZIP}, {"PPM", acaPPM}};
    for (const auto& [Text, Algorithm] : Names)
        if (Upper == Text) return Algorithm;
    // An unknown name answers acaNone, the same as "NONE".
    return acaNone;
}

std::string GetLastCompressionError() {
    // Answers a copy taken under the lock; it stays empty until a zlib failure has been recorded.
    std::lock_guard<std::mutex> Guard(LastCompressionErrorLock);
    return LastCompressionError;
}
