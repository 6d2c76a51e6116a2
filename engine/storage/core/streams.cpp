// The engine's streams.

#include "engine/storage/core/streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "platform/os/exception.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"

namespace {
// The %d fields are filled in order from each throw's list: start position, stream size, requested
// count, count done.
constexpr const char* ReadMessage =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char* WriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
// Memory streams index with int32_t, so no size or position may pass this value.
constexpr int64_t MaxMemoryStreamSize = std::numeric_limits<int32_t>::max();
}  // namespace

// ---- TSKNStream ----

TSKNStream::TSKNStream() = default;

// The whole stream is copied from offset 0 to Dest's current position. Afterwards both positions
// are put back, so Dest's position does not advance past the copied bytes.
void TSKNStream::SaveToStream(TSKNStream& Dest) {
    if (FBlockSize == 0)
        throw ESKNException(ecStreamSaveBlockSizeZero, "Stream block size = 0 is not allowed");
    int64_t OwnPosition = Position();
    int64_t DestPosition = Dest.Position();
    SetPosition(0);
    DoProgress(0);
    int64_t Total = Size();
    TSKNMemoryBlock Buffer(FBlockSize, true);
    int64_t Copied = 0;
    while (Copied < Total) {
        // Full blocks are copied, then the remainder: block 4096 and total 10000 give chunks of
        // 4096, 4096 and 1808.
        int32_t Chunk =
            FBlockSize < Total - Copied ? FBlockSize : static_cast<int32_t>(Total - Copied);
        int64_t ReadPosition = Position();
        int32_t Got = Read(Buffer.Data(), Chunk);
        // A short read or write throws at once. Positions are then left where the copy stopped,
        // not restored.
        if (Got != Chunk)
            throw ESKNException(ecStreamSaveNotRead, ReadMessage,
                                {ReadPosition, Size(), Chunk, Got});
        int64_t WritePosition = Dest.Position();
        int32_t Put = Dest.Write(Buffer.Data(), Chunk);
        if (Put != Chunk)
            throw ESKNException(ecStreamSaveNotWritten, WriteMessage,
                                {WritePosition, Dest.Size(), Chunk, Put});
        Copied += Chunk;
        // Progress is the percentage of this stream copied so far. DoProgress(100) is also
        // reported once more at the end.
        DoProgress(static_cast<double>(Copied) / static_cast<double>(Total) * 100.0);
    }
    Buffer.Release();
    SetPosition(OwnPosition);
    Dest.SetPosition(DestPosition);
    DoProgress(100);
}

void TSKNStream::LoadFromStream(TSKNStream& Source) {
    LoadFromStreamWithPosition(Source, 0, Source.Size());
}

// This stream is emptied, then refilled with StreamSize bytes of Source starting at FromPosition.
// Both positions are restored afterwards.
void TSKNStream::LoadFromStreamWithPosition(TSKNStream& Source, int64_t FromPosition,
                                            int64_t StreamSize) {
    if (FBlockSize == 0)
        throw ESKNException(ecStreamLoadBlockSizeZero, "Stream block size = 0 is not allowed");
    int64_t SourcePosition = Source.Position();
    int64_t OwnPosition = Position();
    Source.SetPosition(FromPosition);
    SetSize(0);
    SetPosition(0);
    DoProgress(0);
    TSKNMemoryBlock Buffer(FBlockSize, true);
    // The loop ends when Source reaches End. It advances only by the counts checked equal to
    // Chunk, so it cannot run past End.
    const int64_t End = FromPosition + StreamSize;
    while (Source.Position() < End) {
        int64_t Remaining = End - Source.Position();
        int32_t Chunk = Remaining <= FBlockSize ? static_cast<int32_t>(Remaining) : FBlockSize;
        int64_t ReadPosition = Source.Position();
        int32_t Got = Source.Read(Buffer.Data(), Chunk);
        if (Got != Chunk)
            throw ESKNException(ecStreamLoadNotRead, ReadMessage,
                                {ReadPosition, Source.Size(), Chunk, Got});
        int64_t WritePosition = Position();
        int32_t Put = Write(Buffer.Data(), Chunk);
        if (Put != Chunk)
            throw ESKNException(ecStreamLoadNotWritten, WriteMessage,
                                {WritePosition, Size(), Chunk, Put});
        int64_t SourceSize = Source.Size();
        // Progress is measured against the whole Source size, not StreamSize, so a range from the
        // middle of Source starts above zero. A zero Source size reports 100.
        DoProgress(SourceSize > 0 ? static_cast<double>(Source.Position()) / SourceSize * 100.0
                                  : 100.0);
    }
    Buffer.Release();
    Source.SetPosition(SourcePosition);
    SetPosition(OwnPosition);
    DoProgress(100);
}

void TSKNStream::LoadFromFile(const std::string& FileName) {
    // The file is opened for reading and denies other writers while it loads.
    TSKNFileStream File(FileName, fmOpenRead | fmShareDenyWrite, false);
    LoadFromStream(File);
}

void TSKNStream::SaveToFile(const std::string& FileName) {
    // fmCreate creates the file or empties an existing one before the save.
    TSKNFileStream File(FileName, fmCreate, false);
    SaveToStream(File);
}

// ---- TSKNMemoryStream ----

TSKNMemoryStream::TSKNMemoryStream(void* Buffer, int32_t DefaultAllocatedSize) {
    if (Buffer) {
        FBuffer = static_cast<uint8_t*>(Buffer);
        // An adopted buffer's content size is its allocation size as the memory manager reports
        // it. The destructor frees it through SetSize(0).
        FBufferSize = static_cast<int32_t>(GlobalMemoryManager->GetMemoryBufferSize(Buffer));
        FAllocatedBufferSize = FBufferSize;
    } else if (DefaultAllocatedSize != 0) {
        // This only reserves capacity. FBufferSize is not set here, so a later Write or SetSize
        // grows into this buffer without reallocating.
        FBuffer = GlobalMemoryManager->GetMemAs<uint8_t>(DefaultAllocatedSize);
        FAllocatedBufferSize = DefaultAllocatedSize;
    }
}

TSKNMemoryStream::~TSKNMemoryStream() {
    try {
        // Freeing the buffer goes through SetSize(0). Any exception is swallowed so the destructor
        // never throws.
        SetSize(0);
    } catch (...) {
    }
}

void TSKNMemoryStream::SetSize(int64_t NewSize) {
    if (NewSize > MaxMemoryStreamSize)
        throw ESKNException(ecMemoryStreamTooLarge, "Memory stream size out of range");
    int32_t Size = static_cast<int32_t>(NewSize);
    if (Size > 0 && FBuffer) {
        if (FAllocatedBufferSize < Size) {
            // Growth doubles the request so repeated small writes reallocate rarely: size 1000
            // with 600 allocated reserves 2000. Past half the maximum, the exact size is used.
            int32_t Allocate = Size <= MaxMemoryStreamSize / 2 ? 2 * Size : Size;
            void* p = FBuffer;
            GlobalMemoryManager->ReallocMem(p, Allocate);
            FBuffer = static_cast<uint8_t*>(p);
            FAllocatedBufferSize = Allocate;
        }
        FBufferSize = Size;
    } else if (Size > 0) {
        FBuffer = GlobalMemoryManager->GetMemAs<uint8_t>(Size);
        FBufferSize = FAllocatedBufferSize = Size;
    } else {
        // A size of 0 or below frees the buffer entirely rather than keeping capacity.
        FBufferSize = FAllocatedBufferSize = 0;
        if (FBuffer) GlobalMemoryManager->FreeAndNil(FBuffer);
    }
    // The position is pulled back to the new end when the stream shrinks below it.
    if (FPosition > FBufferSize) FPosition = FBufferSize;
}

int32_t TSKNMemoryStream::Read(void* Buffer, int32_t Count) {
    // Reads stop at the end: with 10 bytes left, a request for 50 returns 10.
    if (FPosition >= FBufferSize || Count < 1) return 0;
    int32_t n = std::min(Count, FBufferSize - FPosition);
    std::memcpy(Buffer, FBuffer + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int32_t TSKNMemoryStream::Write(const void* Buffer, int32_t Count) {
    if (Count < 1) return 0;
    int64_t End = static_cast<int64_t>(FPosition) + Count;
    // A write that would pass the maximum size writes nothing and returns 0, which callers see as
    // a short write.
    if (End > MaxMemoryStreamSize) return 0;
    if (End > FBufferSize) {
        int32_t OldSize = FBufferSize;
        SetSize(End);
        // Bytes between the old end and a position seeked past it read as zeros.
        if (FPosition > OldSize)
            std::memset(FBuffer + OldSize, 0, static_cast<size_t>(FPosition - OldSize));
    }
    std::memcpy(FBuffer + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition += Count;
    return Count;
}

int64_t TSKNMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t Target;
    switch (Origin) {
        case soBeginning:
            Target = Offset;
            break;
        case soCurrent:
            Target = FPosition + Offset;
            break;
        case soEnd:
            Target = FBufferSize + Offset;
            break;
        default:
            return FPosition;
    }
    // A target below 0 or above the maximum leaves the position unchanged. A position past the end
    // is allowed, and Write fills the gap with zeros.
    if (Target >= 0 && Target <= MaxMemoryStreamSize) FPosition = static_cast<int32_t>(Target);
    return FPosition;
}

// ---- TSKNFileStream ----

TSKNFileStream::TSKNFileStream(const std::string& FileName, uint16_t Mode, bool IsTemporary)
    : FFileName(FileName), FMode(Mode), FIsTemporary(IsTemporary) {
    // A created file is always read-write and exclusive, whatever sharing the caller wanted.
    if (Mode == fmCreate) {
        FHandle = OSOpenFile(FileName, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                             TOSFileDisposition::CreateAlways);
        if (FHandle < 0)
            throw ESKNException(ecFileStreamNotCreated, "Cannot create file. FileName = %s",
                                {FileName});
        if (IsTemporary) OSDeleteFile(FileName);  // the open handle keeps the data alive
        return;
    }
    // The low two bits choose access. Any value other than write or read-write opens for reading
    // only.
    TOSFileAccess Access = (Mode & 3) == fmOpenWrite       ? TOSFileAccess::Write
                           : (Mode & 3) == fmOpenReadWrite ? TOSFileAccess::ReadWrite
                                                           : TOSFileAccess::Read;
    TOSFileShare Share;
    // Bits 0xF0 choose sharing. An unknown value shares with everyone.
    switch (Mode & 0xF0) {
        case fmShareExclusive:
            Share = TOSFileShare::Exclusive;
            break;
        case fmShareDenyWrite:
            Share = TOSFileShare::DenyWrite;
            break;
        case fmShareDenyRead:
            Share = TOSFileShare::DenyRead;
            break;
        default:
            Share = TOSFileShare::DenyNone;
            break;
    }
    // Only existing files open here, so a missing file throws.
    FHandle = OSOpenFile(FileName, Access, Share, TOSFileDisposition::OpenExisting);
    if (FHandle < 0)
        throw ESKNException(ecFileStreamNotOpened, "Cannot open file. FileName = %s, Mode = %d",
                            {FileName, Mode});
}

TSKNFileStream::~TSKNFileStream() {
    if (FHandle >= 0) OSCloseFile(FHandle);
}

int32_t TSKNFileStream::Read(void* Buffer, int32_t Count) {
    if (Count < 1) return 0;
    // Reads and writes use explicit offsets from FPosition, so the OS file offset plays no part.
    // An OS error returns 0, seen by callers as a short transfer.
    int64_t n = OSReadAt(FHandle, Buffer, Count, FPosition);
    if (n < 0) return 0;
    FPosition += n;
    return static_cast<int32_t>(n);
}

int32_t TSKNFileStream::Write(const void* Buffer, int32_t Count) {
    if (Count < 1) return 0;
    int64_t n = OSWriteAt(FHandle, Buffer, Count, FPosition);
    if (n < 0) return 0;
    FPosition += n;
    return static_cast<int32_t>(n);
}

int64_t TSKNFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t Target;
    switch (Origin) {
        case soBeginning:
            Target = Offset;
            break;
        case soCurrent:
            Target = FPosition + Offset;
            break;
        case soEnd: {
            // Unlike the memory stream, a failed file seek returns -1 and leaves FPosition
            // unchanged. A target past the end of the file is accepted.
            int64_t Size = OSFileSize(FHandle);
            if (Size < 0) return -1;
            Target = Size + Offset;
            break;
        }
        default:
            return -1;
    }
    if (Target < 0) return -1;
    FPosition = Target;
    return FPosition;
}

int64_t TSKNFileStream::GetSize() { return OSFileSize(FHandle); }

void TSKNFileStream::SetSize(int64_t NewSize) {
    int64_t Remembered = FPosition;
    if (NewSize < 0 || !OSTruncate(FHandle, NewSize)) {
        // errno is read straight after the failed call so the message shows that failure. A
        // negative size is reported as EINVAL.
        int Error = NewSize < 0 ? EINVAL : errno;
        throw ESKNException(
            ecFileStreamSizeNotSet,
            "System Error.  Code: " + std::to_string(Error) + ".\n" + OSErrorMessage(Error));
    }
    // The position survives a resize unless the file now ends before it.
    FPosition = NewSize < Remembered ? NewSize : Remembered;
}

// ---- TSKNTemporaryStream ----

TSKNTemporaryStream::TSKNTemporaryStream(bool DisableTempFiles)
    : FMemoryStream(std::make_unique<TSKNMemoryStream>()), FDisableTempFiles(DisableTempFiles) {}

TSKNTemporaryStream::~TSKNTemporaryStream() = default;

// Once the data has moved to the file, the memory stream is destroyed. Every forwarded call must
// therefore go through this choice.
TSKNStream& TSKNTemporaryStream::Inner() {
    if (FInMemory) return *FMemoryStream;
    return *FFileStream;
}

int32_t TSKNTemporaryStream::Read(void* Buffer, int32_t Count) {
    return Inner().Read(Buffer, Count);
}

int64_t TSKNTemporaryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    return Inner().Seek(Offset, Origin);
}

void TSKNTemporaryStream::SetSize(int64_t NewSize) { Inner().SetSize(NewSize); }

int64_t TSKNTemporaryStream::GetSize() { return Inner().GetSize(); }

int32_t TSKNTemporaryStream::Write(const void* Buffer, int32_t Count) {
    if (!FInMemory) return FFileStream->Write(Buffer, Count);
    // The test is against Size, not Position, so even a write inside the current data spills once
    // Size plus Count passes the limit. For example, a limit of 1000 with 900 bytes held and a
    // 200-byte write spills. With DisableTempFiles, the data stays in memory up to the memory
    // stream's maximum.
    if (!FDisableTempFiles && FMemoryStream->Size() + Count > FMemoryLimit) {
        std::string Name = GetTemporaryFileName();
        auto File = std::make_unique<TSKNFileStream>(Name, fmCreate, true);
        // LoadFromStream copies everything but restores the file's position to 0. The next line
        // therefore carries the memory stream's position over before the pending write.
        File->LoadFromStream(*FMemoryStream);
        File->SetPosition(FMemoryStream->Position());
        FFileName = Name;
        // The file is installed before the memory stream is freed, so the data exists in one place
        // at every step. A throw during the copy leaves the stream in memory.
        FFileStream = std::move(File);
        FMemoryStream.reset();
        FInMemory = false;
        return FFileStream->Write(Buffer, Count);
    }
    return FMemoryStream->Write(Buffer, Count);
}

// ---- Unit routines ----

std::string GetTemporaryFileName() {
    // errno is saved before the message is built, since building it could change errno.
    std::string Name = OSCreateUniqueTemporaryFile("SKN");
    if (Name.empty()) {
        int Error = errno;
        throw ESKNException(ecTemporaryFileNotCreated, "Cannot create a temporary file in " +
                                                           OSTemporaryFolder() + ": " +
                                                           OSErrorMessage(Error));
    }
    return Name;
}

// A short write throws with the caller's error code and the position the write began at.
void WriteStreamBuffer(const void* Buffer, int32_t Count, TStream& Stream, int32_t NativeError) {
    int64_t Before = Stream.Position();
    int32_t Written = Stream.Write(Buffer, Count);
    if (Written != Count)
        throw ESKNException(NativeError, WriteMessage, {Before, Stream.Size(), Count, Written});
}

// A short read throws with the caller's error code and the position the read began at.
void ReadStreamBuffer(void* Buffer, int32_t Count, TStream& Stream, int32_t NativeError) {
    int64_t Before = Stream.Position();
    int32_t Got = Stream.Read(Buffer, Count);
    if (Got != Count)
        throw ESKNException(NativeError, ReadMessage, {Before, Stream.Size(), Count, Got});
}

void SetStreamPosition(TStream& Stream, int32_t NativeError, int64_t NewPosition) {
    int64_t Before = Stream.Position();
    Stream.SetPosition(NewPosition);
    // The position is read back because a memory stream ignores an out-of-range seek without any
    // error.
    if (Stream.Position() != NewPosition)
        throw ESKNException(NativeError,
                            "Cannot set stream position to %d. Position = %d, Size = %d",
                            {NewPosition, Before, Stream.Size()});
}
