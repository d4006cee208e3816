// The registry: a persistent, file-backed store for HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER (HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes), in the
// folder named by ZL_REGISTRY (default $XDG_DATA_HOME/zl-registry, else
// ~/.local/share/zl-registry, the home folder being HOME's or, without it,
// the user database's; never a shared folder such as /tmp).  A store whose
// folder is not this user's own (platform/own_path.h: another user may
// change it, or it belongs to another user) is neither read nor written:
// every call answers ERROR_ACCESS_DENIED and touches none of its files,
// since its classes name the libraries loaded into the process.  A store
// not made yet is made by its first writer, and judged again once made.
// Win32 names, arguments and error codes.
// Names are ANSI (Windows-1251) and compared without regard to case;
// enumeration is sorted by the case-folded names.  Key handles are 32-bit
// ids of a table of their own; a handle whose key was deleted, by this
// process or another, answers ERROR_KEY_DELETED, also once a key of that
// name was made again.  Every call sees what other processes wrote before it;
// within one call into a component (zl::CallScope, made by zl::ComCall) the
// plain reads check both hives' files once, together, at the first of them,
// so a change another process makes while the call runs is seen by the
// next call, and what the call reads of HKLM and HKCU belongs to one
// commit (a commit of both, CommitTogether, is seen whole or not at all;
// transactions and changes always check).  A writer waits for a hive that
// another process or thread holds (its transaction under way) at most ten
// seconds, then refuses with ERROR_SHARING_VIOLATION (another program holds
// the registry store), writing nothing; readers never wait.  String values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ)
// are stored with their terminating NUL(s), added when the caller left it off.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
// Folder of the store in use (ZL_REGISTRY or the per-user default); empty
// when the user has no home folder to keep the default in.
const char* RegistryStorePath();
// Why the store in use is refused (above), in words naming what another
// user may change ("/tmp/.local belongs to user alice (uid 1001)"); empty
// when it may be used.
std::string RegistryStoreRefusal();
// Points the store at another folder (tests use a private store); null goes
// back to ZL_REGISTRY or the per-user default.
void SetRegistryStorePath(const char* folder);
// The hive ("HKLM" or "HKCU") that another process, or another thread of
// this one, holds now (its transaction or change under way), or null when
// neither is held: how a caller refused with ERROR_SHARING_VIOLATION tells
// the user which program stands in the way.  Looks without waiting.
const char* RegistryHiveHeld();

// A store on a file system that other computers reach (a network share:
// zl::UnsharedLocksFileSystem, namedlock.h) is read but never written: its
// changes answer ERROR_CANTWRITE with the store as it was, since a lock
// there may stay on each computer and a cached size or time hide another
// computer's commit ("registry.remote", a failure point, answers as such
// a store).
//
// Failure points (platform/faults.h): "registry.read", checked by every call
// that consults a hive, makes it answer ERROR_BADDB; the steps of a hive's
// rewrite ("registry.open", "registry.write", "registry.flush",
// "registry.close", "registry.rename": a replacement's steps, files.h; the
// file layer's "files.*" points count them too) make the call answer
// ERROR_CANTWRITE with the store as it was -- or, where the file layer
// answers that the disk is full (ENOSPC, or a point armed with
// HRESULT_FROM_WIN32(ERROR_DISK_FULL)), ERROR_DISK_FULL, so a caller can
// say so (every write of the store does: Reg* changes, Commit and
// CommitTogether) (zl::faults::ArmKill on them
// kills the process at that step, as a crash would).  "registry.wait" is
// checked when a writer first finds its hive held by another process: a
// failure there answers as a hold past the wait (ERROR_SHARING_VIOLATION),
// a stop holds the writer there, where a test sees that it waits.

// A batch of changes to one hive that reaches the store whole or not at
// all: the changes are recorded (and checked) one by one, each answering as
// the Reg* call of the same name would, and Commit writes them together in
// one rewrite of the hive.  Reads through the transaction see the store as
// it was at the transaction's first call with the batch's own changes on
// it (a failure to read the store makes the reads answer "not there" and
// Commit answer that failure: see Failure()).
// The transaction holds its hive from its first call until Commit, Abandon
// or its end: every other writer of the hive, in this process or another,
// waits meanwhile (ten seconds at most, then it refuses), so what the batch read still holds when it is written
// and a read-then-write through one transaction is one step for everyone
// else.  (The thread that holds it may still change the hive outside the
// batch.)  Keep a transaction short: never hold one across a question to
// the user or a wait for another process.  A store that cannot be locked
// can be read through a transaction, but its Commit answers
// ERROR_CANTWRITE; a hive another held past the wait at the first call,
// ERROR_SHARING_VIOLATION.  A hive that another process holds stopped
// (Ctrl-Z, a debugger) at the first call is not waited for then: the
// batch reads the store without it, and its Commit waits once, when it has
// something to write, and writes only when what the batch read is still
// so (else ERROR_SHARING_VIOLATION).  Whenever the hive is not held, a
// batch that leaves the hive as it is (a registration already there)
// writes nothing and succeeds at once, whoever holds the store; so does a
// Reg* change that is made already (the value there, the key there, the
// thing to delete gone).  Commit applies the batch and rewrites the hive; a
// change that no longer applies as it did when recorded (only a change
// this thread made meanwhile can cause that) drops the whole batch with
// that change's error, and any failure leaves the store with none of it.
// After Commit (or Abandon) the transaction is empty and can be used again.
// The first call names the hive (HKLM, HKCR and keys below them, or HKCU);
// a call on the other hive answers ERROR_INVALID_PARAMETER.  `root` is a
// predefined key or an open key handle; `subKey` may be null or empty (the
// root itself).  Not for use by several threads at once.
//
//   zl::RegistryTransaction t;
//   t.SetString(HKEY_CLASSES_ROOT, "CLSID\\{...}", nullptr, "Description");
//   t.SetString(HKEY_CLASSES_ROOT, "CLSID\\{...}\\InprocServer32", "ThreadingModel", "Both");
//   t.DeleteTree(HKEY_CLASSES_ROOT, "Old.ProgID");
//   if (LONG e = t.Commit(); e != ERROR_SUCCESS) { /* nothing of it was written */ }
class RegistryTransaction {
public:
    RegistryTransaction();
    ~RegistryTransaction();
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;

    // The key and every missing key above it.
    LONG CreateKey(HKEY root, const char* subKey);
    // The value (null or empty name: the default value), its key made when missing.
    LONG SetValue(HKEY root, const char* subKey, const char* valueName, DWORD type, const void* data, DWORD size);
    // A REG_SZ value with its terminating NUL.
    LONG SetString(HKEY root, const char* subKey, const char* valueName, const char* text);
    LONG DeleteValue(HKEY root, const char* subKey, const char* valueName);
    // The key (ERROR_ACCESS_DENIED when it has sub-keys, or is a predefined root).
    LONG DeleteKey(HKEY root, const char* subKey);
    // The key with everything below it.
    LONG DeleteTree(HKEY root, const char* subKey);

    bool KeyExists(HKEY root, const char* subKey);
    // A value's type and bytes (strings with their NUL).
    LONG QueryValue(HKEY root, const char* subKey, const char* valueName, DWORD* type, std::string* data);
    // A REG_SZ / REG_EXPAND_SZ value's text without its NUL; empty when missing or of another type.
    std::string QueryString(HKEY root, const char* subKey, const char* valueName);
    // The names of a key's sub-keys, in enumeration order.
    LONG SubKeys(HKEY root, const char* subKey, std::vector<std::string>* names);

    // The first failure to read the store that a call of this transaction
    // met (ERROR_BADDB, …; ERROR_SUCCESS when none): a read that answered
    // "not there" may have been one, and Commit answers it, writing nothing.
    // ERROR_SHARING_VIOLATION: another held the hive past the wait at the
    // first call (the reads still see the store; nothing can be written).
    LONG Failure() const;
    // How many changes the batch holds.
    size_t Size() const;
    LONG Commit();
    void Abandon();
    // Commits a batch of each hive as one: both reach the store or neither
    // does, also when the process dies in between (what a commit of both
    // left unfinished, every later reader sees as committed and the next
    // writer finishes).  A batch left empty commits the other alone; two
    // batches of one hive answer ERROR_INVALID_PARAMETER.  Both are empty
    // afterwards.  Each batch holds its hive from its first call, and hives
    // are held in one fixed order, HKLM before HKCU: make the first call of
    // the HKLM batch first.  A thread holding HKCU never waits for HKLM, so
    // an HKLM batch begun after it finds a busy hive unheld, and its commit
    // answers ERROR_CANTWRITE.
    static LONG CommitTogether(RegistryTransaction& first, RegistryTransaction& second);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
}  // namespace zl
