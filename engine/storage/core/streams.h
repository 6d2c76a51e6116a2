// The engine's streams: TSKNStream adds a lock, a block size, a progress event and
// block-by-block whole-stream copies to the platform stream; TSKNMemoryStream is a
// growable block of the engine memory manager, TSKNFileStream a file (optionally a
// delete-on-close temporary one) and TSKNTemporaryStream memory up to a limit, then a
// temporary file. The checked routines WriteStreamBuffer, ReadStreamBuffer and
// SetStreamPosition raise the caller's own native code on a short transfer or seek.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os/stream.h"

class TSKNStream;
using TSKNNoCancelProgressEvent = std::function<void(TSKNStream* Sender, double PercentDone)>;

inline constexpr int32_t SKNDefaultStreamBlockSize = 102400;
inline constexpr int32_t SKNTemporaryStreamMemoryLimit = 1048576;
// File open modes: fmCreate, or an access mode combined with a sharing mode.
inline constexpr uint16_t fmCreate = 65280;
inline constexpr uint16_t fmOpenRead = 0;
inline constexpr uint16_t fmOpenWrite = 1;
inline constexpr uint16_t fmOpenReadWrite = 2;
inline constexpr uint16_t fmShareExclusive = 16;
inline constexpr uint16_t fmShareDenyWrite = 32;
inline constexpr uint16_t fmShareDenyRead = 48;
inline constexpr uint16_t fmShareDenyNone = 64;

class TSKNStream : public TStream {
public:
    TSKNStream();
    ~TSKNStream() override = default;

    virtual void Lock() { FCSect.lock(); }
    virtual void Unlock() { FCSect.unlock(); }

    // Copies the whole of this stream, from its start, to Stream at Stream's position; both
    // positions are left as they were.
    void SaveToStream(TSKNStream& Stream);
    void LoadFromStream(TSKNStream& Stream);
    // Replaces the content by StreamSize bytes of Stream from FromPosition.
    void LoadFromStreamWithPosition(TSKNStream& Stream, int64_t FromPosition, int64_t StreamSize);
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);

    int32_t BlockSize() const { return FBlockSize; }
    void SetBlockSize(int32_t Value) { FBlockSize = Value; }
    const TSKNNoCancelProgressEvent& OnProgress() const { return FOnProgress; }
    void SetOnProgress(TSKNNoCancelProgressEvent Handler) { FOnProgress = std::move(Handler); }
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }

protected:
    void DoProgress(double PercentDone) {
        if (FOnProgress) FOnProgress(this, PercentDone);
    }

    std::recursive_mutex FCSect;
    int32_t FBlockSize = SKNDefaultStreamBlockSize;
    TSKNNoCancelProgressEvent FOnProgress;
    bool FModified = false;
};

class TSKNMemoryStream : public TSKNStream {
public:
    // With a Buffer (a block of GlobalMemoryManager) the stream takes it over and starts full;
    // otherwise it allocates DefaultAllocatedSize bytes (size 0) or nothing.
    explicit TSKNMemoryStream(void* Buffer = nullptr, int32_t DefaultAllocatedSize = 0);
    ~TSKNMemoryStream() override;

    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    // A position before the start, or beyond the 32-bit range, leaves the position unchanged;
    // a position past the end is kept.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t GetSize() override { return FBufferSize; }

    uint8_t* Buffer() const { return FBuffer; }
    int32_t AllocatedBufferSize() const { return FAllocatedBufferSize; }

private:
    uint8_t* FBuffer = nullptr;
    int32_t FBufferSize = 0;
    int32_t FAllocatedBufferSize = 0;
    int32_t FPosition = 0;
};

class TSKNFileStream : public TSKNStream {
public:
    // Mode fmCreate creates or truncates the file (read and write, not shared); a temporary
    // file is removed from the folder at once and vanishes when the handle closes. 10104 or
    // 10105 when the file cannot be created or opened.
    TSKNFileStream(const std::string& FileName, uint16_t Mode, bool IsTemporary);
    ~TSKNFileStream() override;

    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t GetSize() override;

    int Handle() const { return FHandle; }
    const std::string& FileName() const { return FFileName; }
    uint16_t Mode() const { return FMode; }
    bool IsTemporary() const { return FIsTemporary; }

private:
    int FHandle = -1;
    std::string FFileName;
    uint16_t FMode = 0;
    bool FIsTemporary = false;
    int64_t FPosition = 0;
};

class TSKNTemporaryStream : public TSKNStream {
public:
    explicit TSKNTemporaryStream(bool DisableTempFiles = false);
    ~TSKNTemporaryStream() override;

    int32_t Read(void* Buffer, int32_t Count) override;
    // The first write that would take the memory stream past MemoryLimit moves the content
    // to a temporary file (position kept); the stream never moves back.
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t GetSize() override;

    int32_t MemoryLimit() const { return FMemoryLimit; }
    void SetMemoryLimit(int32_t Value) { FMemoryLimit = Value; }
    bool InMemory() const { return FInMemory; }
    const std::string& FileName() const { return FFileName; }
    TSKNMemoryStream* MemoryStream() const { return FMemoryStream.get(); }
    TSKNFileStream* FileStream() const { return FFileStream.get(); }

private:
    TSKNStream& Inner();

    int32_t FMemoryLimit = SKNTemporaryStreamMemoryLimit;
    std::unique_ptr<TSKNMemoryStream> FMemoryStream;
    std::unique_ptr<TSKNFileStream> FFileStream;
    std::string FFileName;
    bool FInMemory = true;
    bool FDisableTempFiles = false;
};

// A new, empty, uniquely named file in the temporary folder (prefix "SKN").
std::string GetTemporaryFileName();

void WriteStreamBuffer(const void* Buffer, int32_t Count, TStream& Stream, int32_t NativeError);
void ReadStreamBuffer(void* Buffer, int32_t Count, TStream& Stream, int32_t NativeError);
void SetStreamPosition(TStream& Stream, int32_t NativeError, int64_t NewPosition);
