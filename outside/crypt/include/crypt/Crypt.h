// Stand-in of the outside packer (ICrypt) over zlib.  Its packed form is a
// 4-byte little-endian length of the original bytes followed by a zlib
// stream; Decompress checks both against what it is given.
//
// Failures for tests: SetCryptFailure (or the environment variable
// ZL_CRYPT_FAIL = "compress" or "decompress") makes that operation answer
// E_FAIL with no array.
#pragma once

#include "interfaces/crypt.h"

namespace outside {

enum class CryptFailure { None, Compress, Decompress };
void SetCryptFailure(CryptFailure mode);

// A new packer object answering ICrypt.
HRESULT CreateCrypt(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace outside
