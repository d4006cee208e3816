// Stand-in of the outside packer (ICrypt) over zlib.  Its packed form is a
// 4-byte little-endian length of the original bytes followed by a zlib
// stream; Decompress checks both against what it is given.
//
// Failure points (platform/faults.h): "crypt.compress" and
// "crypt.decompress" make that operation answer the armed HRESULT with no
// array.
#pragma once

#include "interfaces/crypt.h"

namespace outside {

// A new packer object answering ICrypt.
HRESULT CreateCrypt(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace outside
