// RegistryKeyPath: a root key and a key path below it (by default the
// maker's key "SOFTWARE\Zelmar"), with reading, writing, moving up and down
// the key tree, and creation of keys opened for writing.  It keeps no key
// open between calls.  Nothing throws: failures are return values (registry
// error codes, false, or the caller's default).
//
// Key security: the platform's registry has no access lists, so the step
// that opens keys below HKEY_LOCAL_MACHINE for ordinary users is the
// "system without key security" case and does nothing.
#pragma once

#include <vector>

#include "toolkit/base/StringBuffer.h"
#include "platform/registry.h"

namespace toolkit::base {
class RegistryKeyPath {
public:
    // path = "SOFTWARE\Zelmar"; with a subPath, changeTo(subPath): the whole
    // path becomes subPath below root (created when missing), and stays the
    // maker's key when that key cannot be opened or created.
    explicit RegistryKeyPath(HKEY root = HKEY_LOCAL_MACHINE, const char* subPath = nullptr);

    bool changeTo(const char* subPath);
    // Opens (creating) subPath below the path for writing and makes it the path.
    bool enterSubKey(const char* subPath);
    // Removes trailing components; -1 empties the path.  False when the path
    // was empty, levels is 0, or the path ran out before all levels went.
    bool up(int levels);
    // path + "\" + subPath without its surrounding backslashes.
    StringBuffer fullPath(const char* subPath) const;
    // Opens the key at fullPath(subPath): created when access holds
    // KEY_SET_VALUE, else only opened.  The registry's error code.
    LONG open(const char* subPath, HKEY* key, REGSAM access, StringBuffer* fullPathOut = nullptr) const;
    DWORD readDword(const char* subPath, const char* valueName, DWORD defaultValue) const;
    StringBuffer readString(const char* subPath, const char* valueName, const char* defaultText) const;
    // REG_SZ with its terminating zero; an empty or null name sets the default value.
    bool writeString(const char* subPath, const char* valueName, const char* text) const;
    // The key opens with KEY_ALL_ACCESS.
    bool keyExists(const char* subPath) const;
    // Sub-key names of the key (empty when it cannot be opened).  *result,
    // when given, is ERROR_SUCCESS when the list is whole (or the key is not
    // there), else the error that cut it short.
    std::vector<StringBuffer> listSubKeys(const char* subPath, LONG* result = nullptr) const;
    // Deletes name (below the path) with every key below it.
    bool deleteKeyTree(const char* name) const;

    HKEY root() const { return root_; }
    const StringBuffer& path() const { return path_; }

private:
    HKEY root_;
    StringBuffer path_;
};

}  // namespace toolkit::base
