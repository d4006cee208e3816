// The type library every class of the Almanac server names as its own.
#pragma once

#include "platform/dispatch.h"

namespace chartinfo {

inline constexpr GUID kAlmanacTypeLib{0x98779DC3, 0x53B6, 0x11D3, {0xB1, 0xCF, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
const zl::TypeLibrary& AlmanacLibrary();

}  // namespace chartinfo
