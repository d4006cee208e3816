// What the class server, the type libraries and the COM runtime share about
// HKEY_CLASSES_ROOT: the one key writer, the file of a server module, the
// layout of a library's TypeLib key, and the split of a dispatch entry's
// parameter names.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/comobject.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "platform/typelib.h"
#include "platform/wintypes.h"

namespace zl::reg {

// A registration is one batch of the registry (registry.h), committed
// whole: a server's classes, controls and type library are all there
// afterwards or none of them is, and an unregistration removes all or
// nothing.

// Adds HKCR\<path> with its default value (none when null) and, when both
// are given, one named value, to the batch.
bool WriteClassesRootKey(RegistryTransaction& batch, const std::string& path, const char* value,
                         const char* name = nullptr, const char* named = nullptr);
// Removes the HKCR key tree; a key that is not there is no error.
bool RemoveClassesRootTree(RegistryTransaction& batch, const std::string& path);

// The entries of classes, controls and a type library, added to or removed
// from a batch; false when the batch refused one (the registration fails).
bool AddServerClasses(RegistryTransaction& batch, std::span<const ServerClass> classes, const std::string& library);
bool AddControlClasses(RegistryTransaction& batch, std::span<const ControlClass> controls, const std::string& library);
bool RemoveServerClasses(RegistryTransaction& batch, std::span<const ServerClass> classes);
bool AddTypeLibrary(RegistryTransaction& batch, const TypeLibrary& library, const std::string& file);
bool RemoveTypeLibrary(RegistryTransaction& batch, const TypeLibrary& library);

// Commits a registration's batch: S_OK, or SELFREG_E_CLASS (all that
// DllRegisterServer may answer) with the store's own reason -- a full disk
// among them -- left as the thread's last error for the host that called.
HRESULT CommitRegistration(RegistryTransaction& batch);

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
