// The compressed BLOB stream: the first 32 bytes are the value's descriptor, the rest the
// underlying stream (block headers and compressed blocks). The value is opened (in repair mode
// when the descriptor's first reserved byte is odd), read whole in pieces, read again from the
// middle, then cut and extended.

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/streams.h"
#include "fuzz/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < TSKNBLOBDescriptor::StoredSize || Size > 1 << 20) return 0;
    FuzzEngineUp();
    const TSKNBLOBDescriptor Descriptor = TSKNBLOBDescriptor::Decode(Data);
    const bool Repair = (Descriptor.Reserved[0] & 1) != 0;
    TSKNMemoryStream Underlying;
    const int32_t Rest = static_cast<int32_t>(Size - TSKNBLOBDescriptor::StoredSize);
    if (Rest > 0) Underlying.Write(Data + TSKNBLOBDescriptor::StoredSize, Rest);
    try {
        TSKNCompressedBLOBStream Stream(Underlying, Descriptor, false, Repair);
        std::vector<uint8_t> Buffer(65536);
        // Read no more than 4 MB of the value, whatever size it claims.
        int64_t Total = 0;
        Stream.Seek(0, soBeginning);
        while (Total < (int64_t{4} << 20)) {
            const int32_t Got = Stream.Read(Buffer.data(), static_cast<int32_t>(Buffer.size()));
            if (Got <= 0) break;
            Total += Got;
        }
        const int64_t ValueSize = Stream.Size();
        Stream.Seek(ValueSize / 2, soBeginning);
        (void)Stream.Read(Buffer.data(), 1000);
        if (Descriptor.Reserved[1] & 1) {
            Stream.SetSize(ValueSize / 3);
            Stream.Seek(0, soEnd);
            std::memset(Buffer.data(), 'x', 3000);
            Stream.Write(Buffer.data(), 3000);
            Stream.Seek(0, soBeginning);
            (void)Stream.Read(Buffer.data(), static_cast<int32_t>(Buffer.size()));
        }
    } catch (const std::exception&) {
    }
    return 0;
}
