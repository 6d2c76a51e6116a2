// The platform's abstract stream: a byte sequence with a position. Subclasses supply
// Read, Write, Seek and SetSize; ReadBuffer and WriteBuffer raise when fewer bytes move
// than asked. Sizes and positions are 64-bit; Read and Write move at most 2^31-1 bytes.
#pragma once

#include <cstdint>

enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    TStream() = default;
    virtual ~TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    virtual int32_t Read(void* Buffer, int32_t Count) = 0;
    virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual void SetSize(int64_t NewSize) = 0;
    // By default: seek to the end and back.
    virtual int64_t GetSize();

    int64_t Size() { return GetSize(); }
    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t NewPosition) { Seek(NewPosition, soBeginning); }

    // Raise EReadError "Stream read error" / EWriteError "Stream write error" on a short move.
    void ReadBuffer(void* Buffer, int32_t Count);
    void WriteBuffer(const void* Buffer, int32_t Count);
    // Copies Count bytes from Source's position (the whole of Source from its start when
    // Count is 0) and returns the count copied.
    int64_t CopyFrom(TStream& Source, int64_t Count);
};
