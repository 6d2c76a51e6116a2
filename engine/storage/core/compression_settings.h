// How a table's or a cursor's BLOB values are compressed: the algorithm, its strength and the
// level carried beside them. The values are stored in table metadata and BLOB descriptors, so
// their numbers never change; the compressors themselves live in the codecs layer.
#pragma once

#include <cstdint>

enum TSKNCompressionAlgorithm : uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };
enum TSKNCompressionLevel : uint8_t { aclNone = 0, aclFastest = 1, aclNormal = 2, aclMaximum = 3 };

// The per-table and per-cursor BLOB compression setting. The mode is the algorithm's own
// strength (0-9); the level is carried along only.
struct TSKNCompression {
    TSKNCompressionAlgorithm CompressionAlgorithm = acaNone;
    uint8_t CompressionMode = 0;
    TSKNCompressionLevel CompressionLevel = aclNone;
};
