// The registry below a key as one text (every key, value name, type and
// bytes, in enumeration order), for tests that compare the store before and
// after an operation: "[path]name:type=bytes;…" for each key, depth first.
// A key that cannot be opened reads "<none>".
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

namespace testsupport {

inline std::string RegistryText(HKEY root, const std::string& path = "") {
    HKEY k = 0;
    if (RegOpenKeyExA(root, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<none>";
    std::string out = "[" + path + "]";
    std::vector<char> name(16384);
    std::vector<BYTE> data(65536);
    for (DWORD i = 0;; ++i) {
        DWORD cch = DWORD(name.size()), size = DWORD(data.size()), type = 0;
        if (RegEnumValueA(k, i, name.data(), &cch, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
        out += std::string(name.data(), cch) + ":" + std::to_string(type) + "=" +
               std::string(reinterpret_cast<const char*>(data.data()), size) + ";";
    }
    std::vector<std::string> subs;
    for (DWORD i = 0;; ++i) {
        DWORD cch = DWORD(name.size());
        if (RegEnumKeyExA(k, i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subs.emplace_back(name.data(), cch);
    }
    if (k != root) RegCloseKey(k);
    for (const auto& sub : subs) out += RegistryText(root, path.empty() ? sub : path + "\\" + sub);
    return out;
}

}  // namespace testsupport
