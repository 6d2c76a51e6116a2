// The PPM compressor is not available in this build yet: every call fails, so callers
// answer False for the PPM algorithm.

#include "engine/storage/codecs/ppm_model.h"

int32_t PPMEncodeBuffer(const uint8_t*, int32_t, TSKNMemoryBlock&, int, int) { return 0; }

int32_t PPMDecodeBuffer(const uint8_t*, int32_t, uint8_t*, int32_t) { return 0; }
