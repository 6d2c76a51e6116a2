// How a table object makes the stream through which a cursor reads and writes one BLOB field,
// and finds the value inside such a stream when the field is closed. The stream belongs to the
// local engine's components, a layer above the table objects: that layer fills these entries
// in when it is installed, and until then no table object can open a BLOB field.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/core/cursor.h"
#include "engine/storage/core/streams.h"

struct TSKNCursorBLOBStreamServices {
    // A stream over TemporaryStream (the compressed BLOB stream holding the value) that takes
    // over it and UnderlyingStream, the stream holding its compressed bytes.
    std::unique_ptr<TSKNStream> (*CreateStream)(std::unique_ptr<TSKNStream> TemporaryStream,
                                                std::unique_ptr<TStream> UnderlyingStream,
                                                TSKNCursor* Cursor, TSKNBLOBOpenMode OpenMode,
                                                int32_t FieldNo) = nullptr;
    // The temporary stream of a stream CreateStream made; nullptr for any other stream.
    TSKNStream* (*TemporaryStreamOf)(TSKNStream& Stream) = nullptr;
};
extern TSKNCursorBLOBStreamServices CursorBLOBStreamServices;

// The installed CreateStream; 30780 "Cursor BLOB streams are not available" when there is none
// (the temporary and underlying streams are freed then).
std::unique_ptr<TSKNStream> CreateCursorBLOBStream(std::unique_ptr<TSKNStream> TemporaryStream,
                                                   std::unique_ptr<TStream> UnderlyingStream,
                                                   TSKNCursor* Cursor, TSKNBLOBOpenMode OpenMode,
                                                   int32_t FieldNo);
// The installed TemporaryStreamOf; nullptr when there is none or Stream is not a cursor's
// BLOB stream.
TSKNStream* CursorBLOBTemporaryStream(TSKNStream& Stream);
