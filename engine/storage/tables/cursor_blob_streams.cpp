/*
 * Forwards to CursorBLOBStreamServices, a process-wide pair of function pointers that start as
 * nullptr until a higher layer installs them. Creating a stream with no CreateStream installed
 * raises, while looking up a temporary stream then answers nullptr.
 */
#include "engine/storage/tables/cursor_blob_streams.h"

#include <utility>

#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"

TSKNCursorBLOBStreamServices CursorBLOBStreamServices;

std::unique_ptr<TSKNStream> CreateCursorBLOBStream(std::unique_ptr<TSKNStream> TemporaryStream,
                                                   std::unique_ptr<TStream> UnderlyingStream,
                                                   TSKNCursor* Cursor, TSKNBLOBOpenMode OpenMode,
                                                   int32_t FieldNo) {
    // The two owned streams passed by value are destroyed as the throw leaves this function.
    if (!CursorBLOBStreamServices.CreateStream)
        throw ESKNException(ecCursorBLOBStreamsNotAvailable,
                            "Cursor BLOB streams are not available");
    return CursorBLOBStreamServices.CreateStream(
        std::move(TemporaryStream), std::move(UnderlyingStream), Cursor, OpenMode, FieldNo);
}

TSKNStream* CursorBLOBTemporaryStream(TSKNStream& Stream) {
    if (!CursorBLOBStreamServices.TemporaryStreamOf) return nullptr;
    return CursorBLOBStreamServices.TemporaryStreamOf(Stream);
}
