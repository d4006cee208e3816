// What the class server, the type libraries and the COM runtime share about
// HKEY_CLASSES_ROOT: the one key writer, the file of a server module, the
// layout of a library's TypeLib key, and the split of a dispatch entry's
// parameter names.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/guid.h"
#include "platform/wintypes.h"

namespace zl::reg {

// Writes HKCR\<path> with its default value (none when null) and, when both
// are given, one named value.
bool WriteClassesRootKey(const std::string& path, const char* value, const char* name = nullptr,
                         const char* named = nullptr);

// The file of the module that holds `address`; false when there is none or
// its name does not fit.
bool ModulePathOf(const void* address, std::string* path);

// "TypeLib\{libid}" and its version subkey name, "major.minor" in hex.
inline std::string TypeLibKey(const GUID& libid) { return "TypeLib\\" + GuidToString(libid); }
inline std::string TypeLibVersion(WORD major, WORD minor) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.%x", unsigned(major), unsigned(minor));
    return text;
}

// The names of a parameter list "a,b,c", in order (none for null).
std::vector<std::string> SplitParamNames(const char* params);

}  // namespace zl::reg
