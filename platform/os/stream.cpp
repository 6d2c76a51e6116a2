// The platform's abstract stream.

#include "platform/os/stream.h"

#include <algorithm>
#include <vector>

#include "platform/os/exception.h"

// Seeks to the end to learn the size and then back, so the position is unchanged: at 10 in a
// 100-byte stream it answers 100 and stays at 10.
int64_t TStream::GetSize() {
    int64_t Current = Seek(0, soCurrent);
    int64_t End = Seek(0, soEnd);
    Seek(Current, soBeginning);
    return End;
}

void TStream::ReadBuffer(void* Buffer, int32_t Count) {
    if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
    // Count 0 rewinds Source and copies all of it, even when Source was already at its end.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    constexpr int32_t MaxBufferSize = 0xF000;
    std::vector<unsigned char> Buffer(static_cast<size_t>(std::min<int64_t>(Count, MaxBufferSize)));
    int64_t Result = Count;
    // Count 0x10000 moves 0xF000 bytes, then 0x1000; a short move raises, so Result is returned
    // only when every byte was copied.
    while (Count > 0) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, MaxBufferSize));
        Source.ReadBuffer(Buffer.data(), n);
        WriteBuffer(Buffer.data(), n);
        Count -= n;
    }
    return Result;
}
