// The tile decoder: one tile's run-length code stream into 128 x 128
// palette colour codes.  It allocates nothing, never writes outside the
// caller's 16384-byte buffer and never reads beyond the stream or the table.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"
#include "rasterdb/HcrfRecords.h"

namespace rasterdb {

// S_OK when all 16384 pixels are written; E_POINTER for a missing argument;
// E_ACCESSDENIED for a code byte not below tableCount; E_ABORT when the
// stream ends first (the pixels decoded so far stay in the buffer).
HRESULT DecodeTile(const uint8_t* stream, int streamLength, uint8_t* output, const LookupEntry* table,
                   int tableCount);

}  // namespace rasterdb
