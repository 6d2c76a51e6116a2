// The stream through which a cursor reads and writes one BLOB field of its current record. It
// holds no bytes of its own: every read, write, seek and size change goes to its temporary
// stream, the compressed BLOB stream that holds the value while the field is open, and it owns
// that stream and the stream under it. A stream opened with bomRead never changes the value:
// writes and size changes are refused before anything is touched.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/core/cursor.h"
#include "engine/storage/core/streams.h"

class TSKNLocalBLOBStream : public TSKNStream {
public:
    // Takes over TemporaryStream and UnderlyingStream, the stream that holds the compressed
    // bytes, which the compressed stream reads and writes but does not own (nullptr when the
    // temporary stream keeps its bytes itself).
    // REQUIRES: TemporaryStream is not nullptr; UnderlyingStream, when given, is the stream
    // TemporaryStream works on. Cursor outlives this stream.
    TSKNLocalBLOBStream(std::unique_ptr<TSKNStream> TemporaryStream,
                        std::unique_ptr<TStream> UnderlyingStream, TSKNCursor* Cursor,
                        TSKNBLOBOpenMode OpenMode, int32_t FieldNo);
    // The temporary stream goes first, while the stream it works on still exists.
    ~TSKNLocalBLOBStream() override = default;

    int32_t Read(void* Buffer, int32_t Count) override;
    // 10115 "Cannot write to read only stream" in bomRead.
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    // 10116 "Cannot write to read only stream" in bomRead.
    void SetSize(int64_t NewSize) override;

    TSKNBLOBOpenMode OpenMode() const { return FOpenMode; }
    void SetOpenMode(TSKNBLOBOpenMode Value) { FOpenMode = Value; }
    TSKNStream* TemporaryStream() const { return FTemporaryStream.get(); }
    // Frees the temporary stream and the stream under it, then takes over the new pair (as the
    // constructor does).
    void SetTemporaryStream(std::unique_ptr<TSKNStream> TemporaryStream,
                            std::unique_ptr<TStream> UnderlyingStream);
    // The dataset's stream that wraps this one, or nullptr; not owned: the wrapper sets it and
    // clears it before it goes.
    TSKNStream* UserBLOBStream() const { return LUserBLOBStream; }
    void SetUserBLOBStream(TSKNStream* Value) { LUserBLOBStream = Value; }
    int32_t FieldNo() const { return FFieldNo; }
    TSKNCursor* Cursor() const { return LCursor; }

private:
    void CheckWritable(int32_t NativeError) const;

    TSKNBLOBOpenMode FOpenMode;
    // Declared before the temporary stream, so it is destroyed after it.
    std::unique_ptr<TStream> FUnderlyingStream;
    std::unique_ptr<TSKNStream> FTemporaryStream;
    TSKNStream* LUserBLOBStream = nullptr;
    int32_t FFieldNo;
    TSKNCursor* LCursor;
};

// Lets the table objects make and read local BLOB streams (the cursor BLOB stream services);
// the components' start-up installs them, their shut-down removes them.
void InstallLocalBLOBStreamServices();
void RemoveLocalBLOBStreamServices();
