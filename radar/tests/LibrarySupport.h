// Loading libraries by name for the overlay's tests, kept in a file of its
// own: platform/module.h and platform/windows.h cannot be included together yet.
#pragma once

#include "platform/wintypes.h"

namespace radar_test {
HMODULE Load(const char* name);
void* Symbol(HMODULE module, const char* name);
void Unload(HMODULE module);
}  // namespace radar_test
