/*
 * Wraps the platform's LoadLibraryA, GetProcAddress and FreeLibrary in plain functions whose
 * header needs only wintypes.h.
 */
#include "LibrarySupport.h"

#include "platform/module.h"

namespace radar_test {
HMODULE Load(const char* name) { return LoadLibraryA(name); }
// The procedure address comes back as void*; callers cast it to the symbol's own function type.
void* Symbol(HMODULE module, const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }
void Unload(HMODULE module) { FreeLibrary(module); }
}  // namespace radar_test
