// Fuzzes the readers of files the platform takes from disk: a registry hive
// (first byte even) and an INI file (first byte odd).  Every call must either
// read the content or report an error; none may crash or read out of bounds.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace {

// Created once per process; if mkdtemp fails, the files go straight into /tmp.
const std::string& Folder() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/zlfuzzXXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
    }();
    return dir;
}

// Reads every value and recurses into subkeys, capped at 64 of each per key and 8 levels deep, so
// a wide or deep hive still keeps each input quick.
void WalkKey(HKEY key, int depth) {
    DWORD subKeys = 0, values = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0; i < values && i < 64; ++i) {
        char name[300];
        BYTE data[64];
        DWORD cch = sizeof name, type = 0, size = sizeof data;
        // The results are ignored: the call only has to read without fault.
        RegEnumValueA(key, i, name, &cch, nullptr, &type, data, &size);
    }
    for (DWORD i = 0; i < subKeys && i < 64 && depth < 8; ++i) {
        char name[300];
        DWORD cch = sizeof name;
        if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
        HKEY sub = 0;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            WalkKey(sub, depth + 1);
            RegCloseKey(sub);
        }
    }
}

void FuzzIni(const std::string& path) {
    // The platform's profile functions take a Windows-form path.
    std::string file = zl::FromNativePath(path.c_str());
    char names[4096];
    DWORD n = GetPrivateProfileSectionNamesA(names, sizeof names, file.c_str());
    // Walks the NUL-separated names, stopping at the count returned or at the first empty name.
    for (const char* s = names; s < names + n && *s; s += strlen(s) + 1) {
        char keys[4096], value[64];
        // A null key name asks for the list of keys in the section.
        DWORD k = GetPrivateProfileStringA(s, nullptr, "", keys, sizeof keys, file.c_str());
        for (const char* key = keys; key < keys + k && *key; key += strlen(key) + 1) {
            GetPrivateProfileStringA(s, key, "d", value, sizeof value, file.c_str());
            GetPrivateProfileIntA(s, key, 0, file.c_str());
        }
        GetPrivateProfileSectionA(s, keys, sizeof keys, file.c_str());
    }
    // Writing is exercised too, on the fuzzed file as it was parsed.
    WritePrivateProfileStringA("Fuzz", "Key", "Value", file.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool ini = data[0] & 1;
    std::string path = Folder() + (ini ? "/fuzz.ini" : "/HKCU.hive");
    // The bytes after the selector byte replace whatever the file held before.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data + 1),
                                                                 static_cast<std::streamsize>(size - 1));
    if (ini) {
        FuzzIni(path);
    } else {
        zl::SetRegistryStorePath(Folder().c_str());  // forget the cached hive
        WalkKey(HKEY_CURRENT_USER, 0);
    }
    return 0;
}
