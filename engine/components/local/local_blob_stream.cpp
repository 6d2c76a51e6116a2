/*
 * Gives the table objects a way to make and inspect local BLOB streams, and implements that stream
 * as a forwarder. Two free functions are installed in the cursor BLOB stream services: one builds
 * a stream and hands it both owned streams, and the other finds the temporary stream of any stream
 * that is a local one. Each read and seek goes straight to the temporary stream. A write or size
 * change is first checked against the open mode, so a read-only stream raises before its temporary
 * stream is reached.
 */
#include "engine/components/local/local_blob_stream.h"

#include <cassert>
#include <utility>

#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/tables/cursor_blob_streams.h"

namespace {

const char* const ReadOnlyStreamMessage = "Cannot write to read only stream";

// The factory installed in the services; every owned stream passes into the new object, and the
// cursor is only referred to.
std::unique_ptr<TSKNStream> CreateLocalBLOBStream(std::unique_ptr<TSKNStream> TemporaryStream,
                                                  std::unique_ptr<TStream> UnderlyingStream,
                                                  TSKNCursor* Cursor, TSKNBLOBOpenMode OpenMode,
                                                  int32_t FieldNo) {
    return std::make_unique<TSKNLocalBLOBStream>(
        std::move(TemporaryStream), std::move(UnderlyingStream), Cursor, OpenMode, FieldNo);
}

// Answers nullptr for any stream that is not a local BLOB stream, so the services can be asked
// about any TSKNStream.
TSKNStream* LocalTemporaryStreamOf(TSKNStream& Stream) {
    auto* Local = dynamic_cast<TSKNLocalBLOBStream*>(&Stream);
    return Local ? Local->TemporaryStream() : nullptr;
}

}  // namespace

TSKNLocalBLOBStream::TSKNLocalBLOBStream(std::unique_ptr<TSKNStream> TemporaryStream,
                                         std::unique_ptr<TStream> UnderlyingStream,
                                         TSKNCursor* Cursor, TSKNBLOBOpenMode OpenMode,
                                         int32_t FieldNo)
    : FOpenMode(OpenMode),
      FUnderlyingStream(std::move(UnderlyingStream)),
      FTemporaryStream(std::move(TemporaryStream)),
      FFieldNo(FieldNo),
      LCursor(Cursor) {
    assert(FTemporaryStream);
}

void TSKNLocalBLOBStream::SetTemporaryStream(std::unique_ptr<TSKNStream> TemporaryStream,
                                             std::unique_ptr<TStream> UnderlyingStream) {
    assert(TemporaryStream);
    // The old temporary stream is freed before the stream under it is replaced, so it goes while
    // the stream it works on still exists.
    FTemporaryStream.reset();
    FUnderlyingStream = std::move(UnderlyingStream);
    FTemporaryStream = std::move(TemporaryStream);
}

void TSKNLocalBLOBStream::CheckWritable(int32_t NativeError) const {
    // Only bomRead refuses; the native error passed in tells a write (Write) from a size change
    // (SetSize).
    if (FOpenMode == bomRead) throw ESKNException(NativeError, ReadOnlyStreamMessage);
}

int32_t TSKNLocalBLOBStream::Read(void* Buffer, int32_t Count) {
    return FTemporaryStream->Read(Buffer, Count);
}

int32_t TSKNLocalBLOBStream::Write(const void* Buffer, int32_t Count) {
    CheckWritable(ecReadOnlyStreamWriteOrBLOBFieldAlreadyOpened);
    return FTemporaryStream->Write(Buffer, Count);
}

int64_t TSKNLocalBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    return FTemporaryStream->Seek(Offset, Origin);
}

void TSKNLocalBLOBStream::SetSize(int64_t NewSize) {
    CheckWritable(ecReadOnlyStreamSizeChange);
    FTemporaryStream->SetSize(NewSize);
}

void InstallLocalBLOBStreamServices() {
    CursorBLOBStreamServices.CreateStream = CreateLocalBLOBStream;
    CursorBLOBStreamServices.TemporaryStreamOf = LocalTemporaryStreamOf;
}

// Resets both service entries to their empty values, so the table objects no longer reach this
// file's factory or probe.
void RemoveLocalBLOBStreamServices() { CursorBLOBStreamServices = {}; }
