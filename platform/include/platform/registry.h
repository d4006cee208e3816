// The registry: a persistent, file-backed store for HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER (HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes), in the
// folder named by ZL_REGISTRY (default $XDG_DATA_HOME/zl-registry, else
// ~/.local/share/zl-registry).  Win32 names, arguments and error codes.
// Names are ANSI (Windows-1251) and compared without regard to case;
// enumeration is sorted by the case-folded names.  Key handles are 32-bit
// ids of a table of their own; a handle whose key was deleted answers
// ERROR_KEY_DELETED.  String values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ)
// are stored with their terminating NUL(s), added when the caller left it off.
#pragma once

#include "platform/automation.h"
#include "platform/wintypes.h"

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

using REGSAM = DWORD;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD Reserved, char* lpClass, DWORD dwOptions,
                     REGSAM samDesired, const void* lpSecurityAttributes, HKEY* phkResult, DWORD* lpdwDisposition);
LONG RegCloseKey(HKEY hKey);
LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData);
LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegDeleteValueA(HKEY hKey, const char* lpValueName);
LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey);      // fails on a key with sub-keys
LONG RegDeleteTreeA(HKEY hKey, const char* lpSubKey);     // null sub-key: the key's contents
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD* lpReserved, char* lpClass,
                   DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName, DWORD* lpReserved,
                   DWORD* lpType, BYTE* lpData, DWORD* lpcbData);
LONG RegQueryInfoKeyA(HKEY hKey, char* lpClass, DWORD* lpcchClass, DWORD* lpReserved, DWORD* lpcSubKeys,
                      DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen, DWORD* lpcValues, DWORD* lpcbMaxValueNameLen,
                      DWORD* lpcbMaxValueLen, DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);

namespace zl {
// Folder of the store in use (ZL_REGISTRY or the per-user default).
const char* RegistryStorePath();
// Points the store at another folder (tests use a private store); null goes
// back to ZL_REGISTRY or the per-user default.
void SetRegistryStorePath(const char* folder);

// Failure points (platform/faults.h), both checked at each write of a hive:
// "registry.write" makes the call answer ERROR_CANTWRITE with the store as it
// was; "registry.write.crash" makes the process kill itself (SIGKILL)
// half-way through writing the new hive file, as a crash would.
}  // namespace zl
