// BLOB values as chains of independently compressed, checksummed blocks, and the buffer
// routines every user of compression calls (CompressBuffer, DecompressBuffer).
// In a chain every block but the last holds exactly BlockSize uncompressed bytes and the last
// 1 to BlockSize; each block is a 20-byte header followed by its compressed bytes, and the next
// header lies OffsetToNextHeader bytes on. A value starts inside its stream or right at its end.
// Headers are checked when a value is opened; a block's data and checksum are checked when it
// is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/codecs/compression.h"
#include "engine/storage/core/compression_settings.h"
#include "engine/storage/core/streams.h"

class TSKNMemoryBlock;

// Where a BLOB value's chain starts, how it is compressed and how large it is; 32 bytes stored.
struct TSKNBLOBDescriptor {
    int32_t BlockSize = 0;  // uncompressed size of every block but the last
    int64_t NumBlocks = 0;
    int64_t UncompressedSize = 0;
    int64_t StartPosition = 0;  // first block header (first raw byte when not compressed)
    TSKNCompressionAlgorithm CompressionAlgorithm = acaNone;
    uint8_t CompressionMode = 0;
    uint8_t Reserved[2] = {0, 0};  // carried unchanged

    static constexpr int StoredSize = 32;
    void Encode(void* Dest) const;
    static TSKNBLOBDescriptor Decode(const void* Src);
};

// The header in front of each block's compressed bytes; 20 bytes stored.
struct TSKNCompressedStreamBlockHeader {
    int32_t CompressedSize = 0;
    int32_t UncompressedSize = 0;
    uint32_t Crc32 = 0;  // ComputeCRC32(0, ...) of the uncompressed bytes
    int64_t OffsetToNextHeader =
        0;  // from this header's first byte; written as 20 + CompressedSize

    static constexpr int StoredSize = 20;
    void Encode(void* Dest) const;
    static TSKNCompressedStreamBlockHeader Decode(const void* Src);
};

// The headers of a chain with the offset of each header in the underlying stream, in chain
// order (so offsets ascend). Storage grows and shrinks in doubling steps like the integer array.
class TSKNCompressedStreamBlockHeadersArray {
public:
    void SetSize(int64_t NewSize);
    void AppendItem(const TSKNCompressedStreamBlockHeader& Value, int64_t Pos);
    // The index of the last entry whose position is not greater than Pos: 0 for an empty array
    // or a Pos before the first entry.
    int64_t FindPosition(int64_t Pos) const;

    std::vector<TSKNCompressedStreamBlockHeader> Items;
    std::vector<int64_t> Positions;
    int64_t ItemCount = 0;
    int64_t AllocBy = 10;
    int64_t DeAllocBy = 10;
    int64_t MaxAllocBy = 10000;
    int64_t AllocItemCount = 0;
};

// A BLOB value held in an underlying stream (not owned; the caller keeps it alive longer than
// this object), read and written as the plain uncompressed bytes. Reads decompress the blocks
// they touch; writes only append (extending with zeros when positioned past the end); SetSize
// extends with zeros or cuts the chain. Repair mode opens a damaged chain up to its first bad
// block. Failures raise ESKNException and leave the object to be discarded.
class TSKNCompressedBLOBStream : public TSKNStream {
public:
    TSKNCompressedBLOBStream(TStream& Stream, const TSKNBLOBDescriptor& BLOBDescriptor,
                             bool ToCreate, bool ToRepair);
    ~TSKNCompressedBLOBStream() override = default;

    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t GetSize() override { return FUncompressedSize; }

    TStream* CompressedStream() const { return FCompressedStream; }
    double CompressionRate();
    TSKNCompressionAlgorithm CompressionAlgorithm() const { return FCompressionAlgorithm; }
    uint8_t CompressionMode() const { return FCompressionMode; }
    // The size of the whole underlying stream, headers included.
    int64_t CompressedSize() const { return FCompressedStream->Size(); }
    const TSKNBLOBDescriptor& BLOBDescriptor() const { return FBLOBDescriptor; }
    const TSKNCompressedStreamBlockHeadersArray& Headers() const { return FHeaders; }

private:
    bool IsCompressed() const { return FCompressionAlgorithm != acaNone; }
    void LoadHeaders();
    // Whether the header read at Position can stand in the chain as block BlockNo: sizes that
    // fit the block size and the block's place, and its data inside the stream.
    bool IsHeaderValid(const TSKNCompressedStreamBlockHeader& Header, int64_t BlockNo,
                       int64_t Position, int64_t StreamSize) const;
    void CutChainForRepair(int64_t BlockCount);
    // The block's uncompressed bytes, size and checksum verified.
    void DecompressBlock(int64_t BlockNo, TSKNMemoryBlock& Out, int32_t& OutSize);
    // Compresses Count bytes into Header (sizes and checksum set) and Out.
    void CompressBlock(const uint8_t* Data, int32_t Count, TSKNCompressedStreamBlockHeader& Header,
                       TSKNMemoryBlock& Out);
    // Compresses and writes one block at HeaderOffset, then records it as block BlockNo.
    void WriteBlock(int64_t BlockNo, int64_t HeaderOffset, const uint8_t* Data, int32_t Count);
    // Replaces block BlockNo's entry, or appends it when BlockNo is the block count.
    void RecordBlock(int64_t BlockNo, const TSKNCompressedStreamBlockHeader& Header,
                     int64_t HeaderOffset);
    int64_t NextHeaderOffset() const;
    // REQUIRES: Count > 0 and the position at or past the end of the value.
    int32_t AppendCompressed(const uint8_t* Buffer, int32_t Count);
    void ExtendWithZeros(int64_t NewSize);
    void CutTo(int64_t NewSize);
    void UpdateSizes();

    bool FRepair = false;
    TSKNCompressedStreamBlockHeadersArray FHeaders;
    int64_t FUncompressedSize = 0;
    int64_t FCompressedSize = 0;
    int64_t FStartPosition = 0;
    int64_t FCurrentHeader = 0;
    int64_t FPosition = 0;
    uint8_t FCompressionMode = 0;
    TSKNCompressionAlgorithm FCompressionAlgorithm = acaNone;
    double FCompressionRate = 0;
    TStream* FCompressedStream;
    TSKNBLOBDescriptor FBLOBDescriptor;
};

// The uncompressed block size a new value gets when its descriptor gives none.
int32_t BlockSizeByCompressionMode(uint8_t Mode);

// Compresses InSize bytes. OutSize := 0 first; False at once for acaNone, an unknown algorithm
// or no input. True exactly when OutSize > 0; OutBuf then holds OutSize compressed bytes.
// Never raises: a failure inside answers False with OutBuf empty.
bool CompressBuffer(TSKNCompressionAlgorithm Algorithm, uint8_t Mode, const void* InBuf,
                    int32_t& OutSize, TSKNMemoryBlock& OutBuf, int32_t InSize);
// On entry OutSize is the expected uncompressed size (required for PPM; 0 means not given for
// zlib and bzip2). False at once, OutSize untouched, for acaNone, an unknown algorithm or no
// input. True exactly when OutSize > 0, OutSize then being the real size. Never raises: a
// failure inside answers False with OutSize 0 and OutBuf empty. zlib and bzip2 stop and fail
// once their output would pass MaxOutSize (a block reader passes the size it expects, so a
// damaged block never makes them fill memory).
bool DecompressBuffer(TSKNCompressionAlgorithm Algorithm, const void* InBuf, int32_t InSize,
                      int32_t& OutSize, TSKNMemoryBlock& OutBuf,
                      int64_t MaxOutSize = MaxCompressionOutputSize);
// "NONE", "ZLIB", "BZIP" or "PPM" in any case; anything else gives acaNone.
TSKNCompressionAlgorithm CompressionAlgorithmByName(const std::string& Name);
// The text of the last zlib failure seen by CompressBuffer or DecompressBuffer.
std::string GetLastCompressionError();
