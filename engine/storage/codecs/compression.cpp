// The zlib, bzip2 and PPM wrappers.

#include "engine/storage/codecs/compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/storage/codecs/ppm_model.h"
#include "engine/storage/core/memory.h"
#include "platform/os/format.h"

namespace {

int64_t RoundUpToMultiple(int64_t Value, int64_t Multiple) {
    return (Value + Multiple - 1) / Multiple * Multiple;
}

// Drops whatever block the caller's handle holds; a release error is swallowed because the
// block is being thrown away on an error path.
void DiscardBlock(TSKNMemoryBlock& Block) { TSKNMemoryBlock Dropped = std::move(Block); }

std::mutex ZlibErrorTextLock;
std::string ZlibErrorTextValue;

void SetZlibErrorText(std::string Text) {
    std::lock_guard<std::mutex> Guard(ZlibErrorTextLock);
    ZlibErrorTextValue = std::move(Text);
}

// zlib allocates through these. An exception cannot pass through the library's C frames, so
// an overflowing or impossible request answers Z_NULL, which the library turns into its
// memory error.
voidpf ZlibAllocate(voidpf, uInt Items, uInt Size) {
    size_t Bytes;
    if (__builtin_mul_overflow(static_cast<size_t>(Items), static_cast<size_t>(Size), &Bytes))
        return Z_NULL;
    return std::calloc(Items, Size);
}

void ZlibRelease(voidpf, voidpf Address) { std::free(Address); }

// A z_stream set up with the allocation callbacks and ended when it goes out of scope (the
// end's answer is ignored there: that path is already a failure).
class TZlibStream {
public:
    explicit TZlibStream(bool Deflating) : FDeflating(Deflating) {
        Stream.zalloc = ZlibAllocate;
        Stream.zfree = ZlibRelease;
        Stream.opaque = Z_NULL;
    }
    ~TZlibStream() {
        if (FActive) End();
    }
    TZlibStream(const TZlibStream&) = delete;
    TZlibStream& operator=(const TZlibStream&) = delete;

    void SetActive() { FActive = true; }
    int End() {
        FActive = false;
        return FDeflating ? deflateEnd(&Stream) : inflateEnd(&Stream);
    }
    void PointOutput(TSKNMemoryBlock& Block, int64_t BlockSize) {
        Stream.next_out = Block.Bytes() + Stream.total_out;
        Stream.avail_out = static_cast<uInt>(BlockSize - static_cast<int64_t>(Stream.total_out));
    }

    z_stream Stream{};

private:
    bool FDeflating;
    bool FActive = false;
};

int CheckZlibAnswer(int Answer) {
    if (Answer < 0)
        throw ECompressionError(ecZlibCompressionFailed, "error " + std::to_string(Answer));
    return Answer;
}

constexpr int64_t ZlibCompressGrowth = 256;

// This thread's deflate states, one per level (-1 to 9), each reset for the next buffer: the
// output is what a state made anew gives, without allocating and clearing the state's quarter
// megabyte for every buffer (a table's metadata, each compressed BLOB value).
class TKeptDeflaters {
public:
    static constexpr int MinLevel = Z_DEFAULT_COMPRESSION;
    static constexpr int MaxLevel = Z_BEST_COMPRESSION;

    TKeptDeflaters() = default;
    ~TKeptDeflaters() {
        for (auto& Stream : FStreams)
            if (Stream) deflateEnd(Stream.get());
    }
    TKeptDeflaters(const TKeptDeflaters&) = delete;
    TKeptDeflaters& operator=(const TKeptDeflaters&) = delete;

    // The state for Level, ready for a new buffer, or nil when zlib cannot make one.
    // REQUIRES: MinLevel <= Level <= MaxLevel.
    z_stream* Ready(int Level) {
        std::unique_ptr<z_stream>& Stream = FStreams[static_cast<size_t>(Level - MinLevel)];
        if (Stream && deflateReset(Stream.get()) == Z_OK) return Stream.get();
        Drop(Level);
        auto Made = std::make_unique<z_stream>();
        Made->zalloc = ZlibAllocate;
        Made->zfree = ZlibRelease;
        Made->opaque = Z_NULL;
        if (deflateInit(Made.get(), Level) != Z_OK) return nullptr;
        Stream = std::move(Made);
        return Stream.get();
    }
    // Lets the state for Level go (after a failure in its use).
    void Drop(int Level) {
        std::unique_ptr<z_stream>& Stream = FStreams[static_cast<size_t>(Level - MinLevel)];
        if (Stream) deflateEnd(Stream.get());
        Stream.reset();
    }

private:
    std::unique_ptr<z_stream> FStreams[MaxLevel - MinLevel + 1];
};

thread_local TKeptDeflaters KeptDeflaters;

}  // namespace

// ---- Output sizing ----

int64_t ZlibCompressOutputSize(int32_t InSize) {
    int64_t Size = std::max<int32_t>(InSize, 0);
    return RoundUpToMultiple(Size + Size / 10 + 12, 256);
}

int64_t ZlibDecompressGrowth(int32_t InSize) {
    return std::max<int64_t>(RoundUpToMultiple(std::max<int32_t>(InSize, 0), 256), 256);
}

int64_t BZip2CompressOutputSize(int32_t InSize) {
    double Scaled = static_cast<double>(std::max<int32_t>(InSize, 0)) * 1.01;
    return static_cast<int64_t>(std::nearbyint(Scaled)) +
           600;  // the default mode rounds halves to even
}

int64_t BZip2DecompressGrowth(int32_t InSize) {
    int64_t Size = static_cast<int64_t>(std::max<int32_t>(InSize, 0)) * 10;
    return std::max<int64_t>(RoundUpToMultiple(Size, 65536), 65536);
}

int64_t PPMCompressOutputSize(int32_t InSize) {
    int64_t Size = std::max<int32_t>(InSize, 0);
    return Size + Size / 20 + 50;
}

TPPMModeParameters PPMModeParameters(int Mode) {
    static constexpr TPPMModeParameters Table[9] = {{2, 2},  {3, 3},   {4, 7},    {5, 16},  {7, 22},
                                                    {8, 25}, {10, 40}, {13, 100}, {16, 100}};
    return Table[std::clamp(Mode, 1, 9) - 1];
}

// ---- zlib ----

void ZlibCompressBuffer(const void* InBuf, int32_t InSize, TSKNMemoryBlock& OutBuf, int Level,
                        int32_t& OutSize) {
    DiscardBlock(OutBuf);
    OutSize = 0;
    try {
        int64_t Size = ZlibCompressOutputSize(InSize);
        if (Size > MaxCompressionOutputSize) CheckZlibAnswer(Z_BUF_ERROR);
        OutBuf = TSKNMemoryBlock(Size, true);
        const bool Kept = Level >= TKeptDeflaters::MinLevel && Level <= TKeptDeflaters::MaxLevel;
        z_stream* Stream = Kept ? KeptDeflaters.Ready(Level) : nullptr;
        // A level zlib refuses, or a state it cannot make, goes the way of a state of its own,
        // which answers as zlib does.
        TZlibStream Own(true);
        if (Stream == nullptr) {
            Stream = &Own.Stream;
            CheckZlibAnswer(deflateInit(Stream, Level));
            Own.SetActive();
        }
        auto PointOutput = [&] {
            Stream->next_out = OutBuf.Bytes() + Stream->total_out;
            Stream->avail_out = static_cast<uInt>(Size - static_cast<int64_t>(Stream->total_out));
        };
        Stream->next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
        Stream->avail_in = static_cast<uInt>(std::max<int32_t>(InSize, 0));
        PointOutput();
        try {
            while (CheckZlibAnswer(deflate(Stream, Z_FINISH)) != Z_STREAM_END) {
                if (Size + ZlibCompressGrowth > MaxCompressionOutputSize)
                    CheckZlibAnswer(Z_BUF_ERROR);
                Size += ZlibCompressGrowth;
                OutBuf.Resize(Size);
                PointOutput();
            }
        } catch (...) {
            if (Stream != &Own.Stream) KeptDeflaters.Drop(Level);
            throw;
        }
        const auto Produced = static_cast<int64_t>(Stream->total_out);
        // The kept state ends nothing: it only points at this call's buffers until its reset.
        if (Stream == &Own.Stream)
            CheckZlibAnswer(Own.End());
        else {
            Stream->next_in = Z_NULL;
            Stream->next_out = Z_NULL;
        }
        OutBuf.Resize(Produced);
        OutSize = static_cast<int32_t>(Produced);
    } catch (...) {
        DiscardBlock(OutBuf);
        OutSize = 0;
        throw;
    }
}

void ZlibDecompressBuffer(const void* InBuf, int32_t InSize, int32_t OutEstimate,
                          TSKNMemoryBlock& OutBuf, int32_t& OutSize, int64_t MaxOutSize) {
    DiscardBlock(OutBuf);
    OutSize = 0;
    const int64_t Growth = ZlibDecompressGrowth(InSize);
    int64_t Size = std::min(OutEstimate > 0 ? OutEstimate : Growth, MaxOutSize);
    if (Size <= 0) return;
    TSKNMemoryBlock Out(Size);
    TZlibStream Z(false);
    Z.Stream.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
    Z.Stream.avail_in = static_cast<uInt>(std::max<int32_t>(InSize, 0));
    Z.PointOutput(Out, Size);
    int Answer = inflateInit(&Z.Stream);
    if (Answer < 0) {
        SetZlibErrorText("InflateInit_ error: " + std::to_string(Answer));
        return;
    }
    Z.SetActive();
    for (;;) {
        Answer = inflate(&Z.Stream, Z_NO_FLUSH);
        if (Answer == Z_STREAM_END) break;
        // A need-dictionary answer (or any other) would repeat for ever: it ends the call.
        if (Answer != Z_OK) return;
        // All input taken, room left, and still no end: the stream is cut short.
        if (Z.Stream.avail_in == 0 && Z.Stream.avail_out > 0) return;
        if (Size >= MaxOutSize) return;
        Size = std::min(Size + Growth, MaxOutSize);
        Out.Resize(Size);
        Z.PointOutput(Out, Size);
    }
    int64_t Produced = static_cast<int64_t>(Z.Stream.total_out);
    if (Z.End() < 0 || Produced == 0) return;
    Out.Resize(Produced);
    OutBuf = std::move(Out);
    OutSize = static_cast<int32_t>(Produced);
}

std::string ZlibErrorText() {
    std::lock_guard<std::mutex> Guard(ZlibErrorTextLock);
    return ZlibErrorTextValue;
}

// ---- bzip2 ----

void BZip2CompressBuffer(const void* InBuf, int32_t InSize, TSKNMemoryBlock& OutBuf,
                         int BlockSize100k, int32_t& OutSize) {
    DiscardBlock(OutBuf);
    OutSize = 0;
    int64_t Size = BZip2CompressOutputSize(InSize);
    if (Size > MaxCompressionOutputSize)
        throw EBZCompressionError(ecBZip2CompressionFailed, Format("error %d", {BZ_OUTBUFF_FULL}));
    TSKNMemoryBlock Out(Size);
    unsigned int Length = static_cast<unsigned int>(Size);
    int Answer = BZ2_bzBuffToBuffCompress(
        static_cast<char*>(Out.Data()), &Length, static_cast<char*>(const_cast<void*>(InBuf)),
        static_cast<unsigned int>(std::max<int32_t>(InSize, 0)), BlockSize100k, 0, 0);
    if (Answer < 0)
        throw EBZCompressionError(ecBZip2CompressionFailed, Format("error %d", {Answer}));
    OutBuf = std::move(Out);
    OutSize = static_cast<int32_t>(Length);
}

void BZip2DecompressBuffer(const void* InBuf, int32_t InSize, int32_t OutEstimate, int32_t& OutSize,
                           TSKNMemoryBlock& OutBuf, int64_t MaxOutSize) {
    DiscardBlock(OutBuf);
    OutSize = 0;
    const int64_t Growth = BZip2DecompressGrowth(InSize);
    int64_t Size = std::min(OutEstimate > 0 ? OutEstimate : Growth, MaxOutSize);
    if (Size <= 0)
        throw EBZDecompressionError(ecBZip2DecompressionFailed,
                                    Format("error %d", {BZ_OUTBUFF_FULL}));
    for (;;) {
        // Each call starts the stream afresh, so the old block's contents are not kept.
        TSKNMemoryBlock Out(Size);
        unsigned int Length = static_cast<unsigned int>(Size);
        int Answer = BZ2_bzBuffToBuffDecompress(
            static_cast<char*>(Out.Data()), &Length, static_cast<char*>(const_cast<void*>(InBuf)),
            static_cast<unsigned int>(std::max<int32_t>(InSize, 0)), 0, 0);
        if (Answer == BZ_OUTBUFF_FULL && Size < MaxOutSize) {
            Size = std::min(Size + Growth, MaxOutSize);
            continue;
        }
        if (Answer < 0)
            throw EBZDecompressionError(ecBZip2DecompressionFailed, Format("error %d", {Answer}));
        OutBuf = std::move(Out);
        OutSize = static_cast<int32_t>(Length);
        return;
    }
}

// ---- PPM ----

namespace {

// Exists between the engine's start-up and shut-down.
std::unique_ptr<std::mutex> ThePPMLock;

}  // namespace

void SKNCreatePPMLock() { ThePPMLock = std::make_unique<std::mutex>(); }

void SKNDeletePPMLock() {
    PPMReleaseModelMemory();
    ThePPMLock.reset();
}

std::mutex& PPMLock() {
    if (!ThePPMLock)
        throw EPPMError(ecPPMLockNotStarted,
                        "The PPM lock does not exist: the engine is not started");
    return *ThePPMLock;
}

void PPMCompressBuffer(const void* InBuf, int32_t InSize, TSKNMemoryBlock& OutBuf, int Mode,
                       int32_t& OutSize) {
    DiscardBlock(OutBuf);
    OutSize = 0;
    int64_t Size = PPMCompressOutputSize(InSize);
    if (Size > MaxCompressionOutputSize)
        throw EPPMError(ecPPMCompressionFailed, "PPM Compression error");
    const TPPMModeParameters Model = PPMModeParameters(Mode);
    int32_t Encoded = 0;
    {
        std::lock_guard<std::mutex> Guard(PPMLock());
        TSKNMemoryBlock Out(Size, true);
        Encoded = PPMEncodeBuffer(static_cast<const uint8_t*>(InBuf), std::max<int32_t>(InSize, 0),
                                  Out, Model.MaxOrder, Model.MemoryMB);
        if (Encoded > 0 && Encoded <= Out.Size()) {
            Out.Resize(Encoded);
            OutBuf = std::move(Out);
        } else {
            Encoded = 0;
        }
    }
    if (Encoded <= 0) throw EPPMError(ecPPMCompressionFailed, "PPM Compression error");
    OutSize = Encoded;
}

void PPMDecompressBuffer(const void* InBuf, int32_t InSize, TSKNMemoryBlock& OutBuf,
                         int32_t& OutSize) {
    if (OutSize <= 0)
        throw EPPMError(ecPPMOutputSizeMissing, "PPM DecpmpressBuf: OutSize must be set");
    const int32_t Expected = OutSize;
    DiscardBlock(OutBuf);
    OutSize = 0;
    int32_t Decoded = 0;
    {
        std::lock_guard<std::mutex> Guard(PPMLock());
        TSKNMemoryBlock Out(Expected, true);
        Decoded = PPMDecodeBuffer(static_cast<const uint8_t*>(InBuf), std::max<int32_t>(InSize, 0),
                                  Out.Bytes(), Expected);
        if (Decoded > 0 && Decoded <= Expected)
            OutBuf = std::move(Out);
        else
            Decoded = 0;
    }
    if (Decoded <= 0) throw EPPMError(ecPPMDecompressionFailed, "PPM Decompression error");
    OutSize = Decoded;
}
