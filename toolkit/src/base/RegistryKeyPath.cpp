// RegistryKeyPath.  See RegistryKeyPath.h.
#include "toolkit/base/RegistryKeyPath.h"

#include <cstring>
#include <string>

namespace toolkit::base {
// Keeps a registry root handle and a backslash-separated key path below it, and resolves every
// read, write, existence check, listing and deletion relative to that path. open is the one place
// where a sub-path is joined onto the current path by fullPath and a handle obtained, and each
// caller closes the handle it gets. changeTo, enterSubKey and up move the current path, and a new
// path is committed only once its key could be opened for writing. The object starts at a fixed
// base path, which a subPath that can be opened replaces.
RegistryKeyPath::RegistryKeyPath(HKEY root, const char* subPath) : root_(root), path_("SOFTWARE\\Zelmar") {
    if (subPath) changeTo(subPath);
}

// Resolves subPath from the root, not from the current path: the path is cleared so fullPath joins
// nothing onto it, and restored on failure so a failed move leaves the position unchanged.
bool RegistryKeyPath::changeTo(const char* subPath) {
    const StringBuffer previous(path_);
    path_ = "";
    if (enterSubKey(subPath)) return true;
    path_ = previous;
    return false;
}

// KEY_WRITE includes KEY_SET_VALUE, so open creates a missing key; the handle is closed at once
// because only the joined path is kept.
bool RegistryKeyPath::enterSubKey(const char* subPath) {
    if (!subPath || !*subPath) return false;
    HKEY key = 0;
    StringBuffer joined;
    if (open(subPath, &key, KEY_WRITE, &joined) != LONG(ERROR_SUCCESS)) return false;
    RegCloseKey(key);
    path_ = joined;
    return true;
}

// -1 jumps to the root; a positive count drops that many trailing components, e.g. A\B\C with 2
// gives A. Asking for more levels than there are components returns false with the path already
// emptied.
bool RegistryKeyPath::up(int levels) {
    if (path_.isEmpty() || levels == 0 || levels < -1) return false;
    if (levels == -1) {
        path_ = "";
        return true;
    }
    for (int i = 0; i < levels; ++i) {
        if (path_.isEmpty()) return false;
        const int cut = path_.findLast('\\');
        path_.truncate(cut < 0 ? 0 : cut);
    }
    return true;
}

StringBuffer RegistryKeyPath::fullPath(const char* subPath) const {
    StringBuffer sub(subPath ? subPath : "");
    sub.trimLeft('\\').trimRight('\\');
    StringBuffer result(path_.c_str());
    if (!result.isEmpty() && !sub.isEmpty()) result.appendChar('\\');
    result += sub;
    return result;
}

// Access that includes KEY_SET_VALUE creates the key when missing; any other access only opens an
// existing key. fullPathOut is written only on success.
LONG RegistryKeyPath::open(const char* subPath, HKEY* key, REGSAM access, StringBuffer* fullPathOut) const {
    if (!key) return LONG(ERROR_INVALID_PARAMETER);
    const StringBuffer joined = fullPath(subPath);
    LONG rc;
    if (access & KEY_SET_VALUE) {
        DWORD disposition = 0;
        rc = RegCreateKeyExA(root_, joined.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key,
                             &disposition);
        // Keys below HKEY_LOCAL_MACHINE need no access list granting ordinary
        // users read and write: the store's keys carry none, every key is
        // writable by whoever can write the store.
    } else {
        rc = RegOpenKeyExA(root_, joined.c_str(), 0, access, key);
    }
    if (rc == LONG(ERROR_SUCCESS) && fullPathOut) *fullPathOut = joined;
    return rc;
}

// Returns defaultValue unless the value exists, is REG_DWORD and is exactly four bytes long.
DWORD RegistryKeyPath::readDword(const char* subPath, const char* valueName, DWORD defaultValue) const {
    HKEY key = 0;
    if (open(subPath, &key, KEY_QUERY_VALUE) != LONG(ERROR_SUCCESS)) return defaultValue;
    DWORD type = 0, value = 0, size = sizeof value;
    const LONG rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (rc != LONG(ERROR_SUCCESS) || type != REG_DWORD || size != sizeof value) return defaultValue;
    return value;
}

// The first query fetches only type and byte size; values that are not REG_SZ or are larger than
// 0x1000000 bytes give defaultText.
StringBuffer RegistryKeyPath::readString(const char* subPath, const char* valueName, const char* defaultText) const {
    const StringBuffer fallback(defaultText ? defaultText : "");
    HKEY key = 0;
    if (open(subPath, &key, KEY_QUERY_VALUE) != LONG(ERROR_SUCCESS)) return fallback;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    if (rc != LONG(ERROR_SUCCESS) || type != REG_SZ || size > 0x1000000) {
        RegCloseKey(key);
        return fallback;
    }
    std::string buffer(std::size_t(size) + 1, '\0');
    DWORD got = size;
    rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got);
    RegCloseKey(key);
    if (rc != LONG(ERROR_SUCCESS) || type != REG_SZ) return fallback;
    // Terminates at the smaller of the two reported sizes, so the write stays inside the buffer
    // even if the value changed between the queries.
    buffer[std::min<std::size_t>(got, size)] = 0;
    return StringBuffer(buffer.c_str());
}

// A null or empty value name writes the key's default value; null text is stored as an empty
// string, and the size includes the terminating zero.
bool RegistryKeyPath::writeString(const char* subPath, const char* valueName, const char* text) const {
    HKEY key = 0;
    if (open(subPath, &key, KEY_WRITE) != LONG(ERROR_SUCCESS)) return false;
    const char* t = text ? text : "";
    const LONG rc = RegSetValueExA(key, valueName && *valueName ? valueName : nullptr, 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(t), DWORD(std::strlen(t) + 1));
    RegCloseKey(key);
    return rc == LONG(ERROR_SUCCESS);
}

bool RegistryKeyPath::keyExists(const char* subPath) const {
    HKEY key = 0;
    // Full access without KEY_SET_VALUE makes open take the plain open path, so a check never
    // creates the key.
    if (open(subPath, &key, KEY_ALL_ACCESS & ~KEY_SET_VALUE) != LONG(ERROR_SUCCESS)) return false;
    RegCloseKey(key);
    return true;
}

// A missing key reports success with an empty list. ERROR_NO_MORE_ITEMS ends the enumeration as
// success; any other error is reported alongside the names read so far.
std::vector<StringBuffer> RegistryKeyPath::listSubKeys(const char* subPath, LONG* result) const {
    std::vector<StringBuffer> names;
    HKEY key = 0;
    LONG rc = open(subPath, &key, KEY_READ);
    if (result) *result = rc == LONG(ERROR_FILE_NOT_FOUND) ? LONG(ERROR_SUCCESS) : rc;
    if (rc != LONG(ERROR_SUCCESS)) return names;
    DWORD longest = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    std::string name(std::size_t(longest) + 2, '\0');
    for (DWORD i = 0;; ++i) {
        // Reset each round, because RegEnumKeyExA replaces it with the name length.
        DWORD len = DWORD(name.size());
        rc = RegEnumKeyExA(key, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc != LONG(ERROR_SUCCESS)) break;
        names.emplace_back(std::string(name.data(), len).c_str());
    }
    RegCloseKey(key);
    if (result) *result = rc == LONG(ERROR_NO_MORE_ITEMS) ? LONG(ERROR_SUCCESS) : rc;
    return names;
}

// name is relative to the current path. Subkeys go first, depth first, because RegDeleteKeyA only
// removes a key with no subkeys; their failures are ignored, and the result reflects only the
// final deletion.
bool RegistryKeyPath::deleteKeyTree(const char* name) const {
    if (!name || !*name) return false;
    for (const StringBuffer& sub : listSubKeys(name)) {
        StringBuffer child(name);
        child.appendChar('\\');
        child += sub;
        deleteKeyTree(child.c_str());
    }
    HKEY key = 0;
    if (open(nullptr, &key, 0xF003D) != LONG(ERROR_SUCCESS)) return false;
    const LONG rc = RegDeleteKeyA(key, name);
    RegCloseKey(key);
    return rc == LONG(ERROR_SUCCESS);
}

}  // namespace toolkit::base
