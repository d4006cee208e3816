// Files, directories and paths with Win32 names, arguments and error codes
// (GetLastError).  Paths are ANSI (Windows-1251) in Windows form.
//
// Path mapping (one rule, used by every call that takes a path):
// - "\" and "/" are both separators; "." and ".." are resolved by name, and
//   ".." never climbs above the root of a drive.
// - A drive prefix "X:" (any letter, either case; "X:name" counts as "X:\name")
//   maps to the native folder named by the environment variable ZL_DRIVE_X
//   (upper-case letter).  Unset, drive Z is "/" (the whole native file
//   system) and every other drive is "$HOME/.zl/drives/x" (lower-case letter;
//   without HOME the home folder the user database names, and no default
//   when it names none).  A drive whose folder is not this user's own
//   (platform/own_path.h: another user may change it) is refused: a path on
//   it answers ERROR_ACCESS_DENIED, and no native path is given its letter.
// - A path that starts with a separator but has no drive is a native absolute
//   path ("/tmp/a" and "\tmp\a" both name /tmp/a).
// - A relative path is relative to the process's current directory.
// - UNC and device paths ("\\server\share", "//x", "\\?\...") are refused
//   with ERROR_BAD_PATHNAME.
// - Each component is converted to UTF-8.  When the exact name does not exist
//   in its folder, an entry whose name (or alias: zl::AnsiNameOf) matches
//   without regard to case (folded through the 1251 table) is used instead,
//   component by component; a
//   component that matches nothing is used as given (so a new file is created
//   with the caller's spelling), and so is every component after it.
// The Windows form of a native path (FromNativePath, GetCurrentDirectoryA,
// GetModuleFileNameA, GetTempPathA) names the drive whose ZL_DRIVE_X folder
// holds it (the longest match), else drive Z when Z is "/", else the rooted
// native path with backslashes.
//
// CopyFileA opens its source as a reader that shares everything and its
// target as a writer would: a handle of any process that shares no reading
// of the source, or no writing of the target, refuses the copy
// (ERROR_SHARING_VIOLATION).  The copy takes the target's place whole
// (FileReplacement below), so a failed copy leaves the old target, and a
// handle that shares no deletion of the target refuses it as well.  A new
// target gets the source's permissions cut by the umask; a replaced one
// keeps its owner.  MoveFileA, and MoveFileExA with MOVEFILE_COPY_ALLOWED,
// to another file system copy the file (keeping its permissions, and its
// owner where the process may set it) and then delete the source; as on
// Windows a source that cannot be deleted then stays, and the move succeeds.
//
// Share modes are enforced between all handles, of this process and of
// others: an open handle whose share mode lacks FILE_SHARE_READ/WRITE/DELETE
// refuses a later open for that access (and a later open refuses to share
// less than the access already granted) with ERROR_SHARING_VIOLATION;
// DeleteFileA and MoveFileA of an open file need FILE_SHARE_DELETE on every
// open handle.  Between processes this holds for files the opener may read
// (a handle of a file it may only write is checked within its process) on
// file systems with open-file-description locks and flock.  A file deleted
// or renamed by another process while it is being opened is opened again by
// its name (or found missing), so a new handle always holds the file that
// its name names.  An opener or deleter that finds another process in the
// middle of its own open or replacement of the file (a holder stopped
// there) waits at most NamedLock::kLongestWaitMs, then is refused with
// ERROR_SHARING_VIOLATION; the failure point "share.wait", checked when it
// first finds that, answers as a wait past its bound.
//
// FindFirstFileA lists a folder in case-insensitive name order, with "." and
// ".." in folders other than a drive root; a name that does not convert to
// 1251 without loss is listed by its alias (zl::AnsiNameOf), and names longer
// than MAX_PATH-1 are skipped.  A symbolic link
// is listed with the attributes of what it points to plus
// FILE_ATTRIBUTE_REPARSE_POINT, as Windows marks links.  Wildcards: see
// zl::MatchWildcard.
//
// Failure points (platform/faults.h), each checked before its step touches
// anything, so an injected failure changes nothing (the group "files.*"
// counts them all):
//   files.open      CreateFileA, CopyFileA's opens, a replacement's aside file
//   files.read      ReadFile, each read of CopyFileA
//   files.write     WriteFile, each write of CopyFileA
//   files.truncate  the emptying of CREATE_ALWAYS / TRUNCATE_EXISTING
//   files.setsize   SetEndOfFile
//   files.flush     FlushFileBuffers, and the flush of a folder after a
//                   replacement's rename
//   files.close     CloseHandle of a file (the handle is closed all the same)
//   files.rename    MoveFileExA / MoveFileA, a replacement's rename
//   files.delete    DeleteFileA
//   files.mkdir     CreateDirectoryA
//   files.rmdir     RemoveDirectoryA
// The call fails with the Win32 code of an armed Win32 HRESULT
// (HRESULT_FROM_WIN32(ERROR_DISK_FULL) gives ERROR_DISK_FULL), else with
// its own device error: ERROR_READ_FAULT for reads, ERROR_WRITE_FAULT for
// writes, truncation, set-size, flush and close, ERROR_ACCESS_DENIED for
// the others.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation.h"
#include "platform/namedlock.h"
#include "platform/wintypes.h"

inline constexpr DWORD MAX_PATH = 260;

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD GENERIC_ALL = 0x10000000u;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
// The move returns once the file's contents and its new name are on the
// disk (each flush a "files.flush" step).
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

inline constexpr DWORD LOCKFILE_FAIL_IMMEDIATELY = 0x1;
inline constexpr DWORD LOCKFILE_EXCLUSIVE_LOCK = 0x2;

inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_NOT_LOCKED = 158;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_DIRECTORY = 267;

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8);

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAA) == 320);

// Only Offset and OffsetHigh are read (the start of a locked range).
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

// lpSecurityAttributes and hTemplateFile are accepted and ignored; flags other
// than FILE_FLAG_BACKUP_SEMANTICS (needed to open a folder) are ignored.
HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, const void* lpSecurityAttributes,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// lpOverlapped must be null (no asynchronous I/O).
BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              void* lpOverlapped);
BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite, DWORD* lpNumberOfBytesWritten,
               void* lpOverlapped);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod);
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);
DWORD GetFileSize(HANDLE hFile, DWORD* lpFileSizeHigh);
BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize);
// Byte-range locks, held per handle: a range locked through one handle
// refuses (or, without LOCKFILE_FAIL_IMMEDIATELY, waits for) a conflicting
// lock through any other handle of this or another process, and is released
// by UnlockFileEx or when its handle is closed.  LOCKFILE_EXCLUSIVE_LOCK
// needs a handle opened for writing, a shared lock one opened for reading.
// Unlike Windows the locks are advisory: they stop other lockers, not reads
// and writes.  As on Windows, an exclusive lock may not overlap any range
// locked already, the handle's own included (ERROR_LOCK_VIOLATION, at once),
// while a shared lock may lie over the handle's own exclusive range; each
// UnlockFileEx names one locked range exactly (the exclusive one first where
// an exclusive and a shared lock of the handle have the same range), and a
// range this handle never locked fails with ERROR_NOT_LOCKED.  A range may
// lie beyond the end of the file; the last 16 bytes of the 63-bit offset
// space carry the share modes, so a range reaching them stops short of them
// (the whole file, offset 0 and length MAXDWORD:MAXDWORD, is locked so) and
// one starting among them is refused (ERROR_INVALID_PARAMETER); a length of 0
// reaches up to them.  A refused immediate lock fails with
// ERROR_LOCK_VIOLATION.  Threads sharing a handle: a range whose lock one
// thread still waits for is not locked yet, so unlocking it from another
// thread fails with ERROR_NOT_LOCKED (and the lock, once granted, is the
// waiter's to unlock).
BOOL LockFileEx(HANDLE hFile, DWORD dwFlags, DWORD dwReserved, DWORD nNumberOfBytesToLockLow,
                DWORD nNumberOfBytesToLockHigh, OVERLAPPED* lpOverlapped);
BOOL UnlockFileEx(HANDLE hFile, DWORD dwReserved, DWORD nNumberOfBytesToUnlockLow, DWORD nNumberOfBytesToUnlockHigh,
                  OVERLAPPED* lpOverlapped);
BOOL GetFileTime(HANDLE hFile, FILETIME* lpCreationTime, FILETIME* lpLastAccessTime, FILETIME* lpLastWriteTime);
DWORD GetFileAttributesA(const char* lpFileName);
// Only FILE_ATTRIBUTE_READONLY has an effect: with it the file loses its
// write permissions, without it (FILE_ATTRIBUTE_NORMAL) the owner's returns.
BOOL SetFileAttributesA(const char* lpFileName, DWORD dwFileAttributes);

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData);
BOOL FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

BOOL CreateDirectoryA(const char* lpPathName, const void* lpSecurityAttributes);
BOOL RemoveDirectoryA(const char* lpPathName);
BOOL DeleteFileA(const char* lpFileName);
BOOL MoveFileA(const char* lpExistingFileName, const char* lpNewFileName);
BOOL MoveFileExA(const char* lpExistingFileName, const char* lpNewFileName, DWORD dwFlags);
BOOL CopyFileA(const char* lpExistingFileName, const char* lpNewFileName, BOOL bFailIfExists);

// The functions that return a path answer its length without the NUL when it
// fits, else the size needed with the NUL (nothing copied), 0 on failure.
DWORD GetTempPathA(DWORD nBufferLength, char* lpBuffer);  // $TMPDIR or /tmp, ends with "\"
UINT GetTempFileNameA(const char* lpPathName, const char* lpPrefixString, UINT uUnique, char* lpTempFileName);
DWORD GetFullPathNameA(const char* lpFileName, DWORD nBufferLength, char* lpBuffer, char** lpFilePart);
DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer);

namespace zl {

// The Win32 code of a system call's errno, the one mapping of this layer:
// a full disk (ENOSPC) or a full quota (EDQUOT) is ERROR_DISK_FULL wherever
// it is met, never a denied access.
DWORD ErrorFromErrno(int e);

// The native (UTF-8) path for a Windows-form path, by the rule above; empty
// when the path is refused (GetLastError tells why).
std::string ToNativePath(const char* windowsPath);
// Why the folder of drive `letter` is refused (above), in words naming what
// another user may change; empty when it may be used.
std::string DriveFolderRefusal(char letter);
// The Windows form (ANSI) of a native path; a relative path is taken from the
// current directory.
std::string FromNativePath(const char* nativePath);

// The name by which the code page knows a native file name: the name itself
// when it converts to 1251 and back unchanged, else an alias that the path
// rule finds again: up to six of its stem's letters that convert, "~", eight
// upper-case hex digits of a hash of the name's bytes, and the extension when
// it converts.  Windows gives a program of the code page the short name of
// such a file for the same reason.
std::string AnsiNameOf(std::string_view nativeName);
// The code page's form of a path given in UTF-8 or UTF-16, for the calls that
// take paths in the code page: a component the code page cannot hold is given
// by its alias when it exists, by its own name or without regard to case as
// zl::Utf8EqualNoCase takes names (so never through a letter that is not one
// of a one-to-one case pair, nor through bytes that are no UTF-8: a new name
// never reaches another file).  *unreachable is set when one does not exist
// (such a name cannot be made through the code page: the caller refuses it).
std::string Utf8PathToAnsi(std::string_view path, bool* unreachable = nullptr);
std::string Utf16PathToAnsi(std::u16string_view path, bool* unreachable = nullptr);

// Resolves a relative ANSI path (either separator) below a native folder,
// matching each existing component without regard to case.
std::string ResolveBelow(const std::string& nativeFolder, std::string_view ansiRelative);

// Windows wildcard rules, without regard to case: '*' matches any run of
// characters, '?' exactly one; "*" and "*.*" match every name (also names
// without a dot); a pattern ending in "." matches only names without a dot
// ("*." = names without an extension); "name.*" also matches "name".
bool MatchWildcard(std::string_view pattern, std::string_view name);

// Whether the Windows-form path names an existing folder.
bool IsFolder(const std::string& path);
// Makes a folder and every missing folder above it (either separator,
// trailing ones ignored; a drive such as "D:" is taken as there).  True when
// the folder exists afterwards, already existing included; false for an
// empty path, a file standing anywhere in the path (nothing is made below
// it) or a folder that cannot be made.  *made (when given) receives the
// folders this call made, from the top down, so that a caller can take them
// away again.
bool MakeFolderTree(const std::string& path, std::vector<std::string>* made = nullptr);

// The files and folders the file layer makes, each told with its identity
// (below) the moment its name is there, to the one observer a
// program may set: a file CreateFileA makes, a folder CreateDirectoryA
// makes, and a file a FileReplacement puts in place (`replaced`: the
// identity of the file it took the place of, when there was one).  A host
// that removes what a failed run made takes only these, so that what
// another program saves beside them meanwhile stays.  Code that makes a
// file or folder by other means tells it through TellMade.
// A file is known by its device and inode with the inode's birth time
// (nanoseconds; 0 where the file system keeps none): a file system hands a
// freed inode number to the next file made, and the birth time tells the
// two apart, so a name that now holds another file of the same number is
// not taken for the one noted.  The birth time moves with the file system's
// clock tick (a few milliseconds): a file removed and made again within the
// tick its first self was made in is not told apart.
struct FileIdentity {
    unsigned long long device = 0, inode = 0;
    long long birth = 0;
    bool operator==(const FileIdentity&) const = default;
    auto operator<=>(const FileIdentity&) const = default;
    // No file: the identity of a name where nothing is.
    bool None() const { return device == 0 && inode == 0; }
};
// The identity of what is at the native path (a link itself, not what it
// leads to), or of an open descriptor; false when there is nothing.
bool IdentityOfNative(const std::string& nativePath, FileIdentity* identity);
bool IdentityOfDescriptor(int fd, FileIdentity* identity);
// The file a native path reaches: its symbolic links followed to their end,
// the last dangling or not (a link to a name where nothing is names that new
// file), so that whoever judges a file by its name and writes it judges and
// writes the same one.  The path itself when it is no link; empty, with the
// last error set, for a chain of links that does not end.
std::string LinkEnd(const std::string& nativePath);
using MadeObserver = void (*)(const std::string& nativePath, FileIdentity made, const FileIdentity* replaced);
void SetMadeObserver(MadeObserver observer);
// Tells the observer of what is at the native path now (not following a link).
void TellMade(const std::string& nativePath);

// One open file handle (of CreateFileA), closed when the owner goes;
// INVALID_HANDLE_VALUE is none.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() { Close(); }
    FileHandle(FileHandle&& o) noexcept : h_(o.Release()) {}
    FileHandle& operator=(FileHandle&& o) noexcept {
        if (this != &o) Reset(o.Release());
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE get() const { return h_; }
    bool IsOpen() const { return h_ != INVALID_HANDLE_VALUE; }
    // Closes the handle held, then holds `h`.
    void Reset(HANDLE h);
    void Close() { Reset(INVALID_HANDLE_VALUE); }
    // Hands the handle over without closing it.
    HANDLE Release() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// A file that takes the place of another whole, or of none: its contents
// are written aside, in a new file of the same folder, which is flushed to
// the disk and then renamed over the target, and the folder is flushed.
// Until the rename the target is untouched; a failure at any step (or a
// process killed at any step) leaves the old file as it was, and the aside
// file is removed on every failure this process lives through.  Readers
// never see a partial file under the target's name.
//
//   zl::FileReplacement r;
//   if (DWORD e = r.Begin("C:\\Logs\\day.txt")) return e;
//   r.Write(header.data(), header.size());      // or WriteFile(r.Handle(), …)
//   if (DWORD e = r.Commit()) return e;          // the new contents are in place
//
// Errors are Win32 codes (ERROR_SUCCESS = 0 on success), also left as the
// last error.  The target, when it exists, must be a regular file or a link
// to one (a folder or device is refused with ERROR_ACCESS_DENIED and left
// alone), and as MoveFileExA with MOVEFILE_REPLACE_EXISTING it must not be
// held open by a handle, of any process, that shares no deletion
// (ERROR_SHARING_VIOLATION, checked again at the rename).  A target that is
// a symbolic link is written through: the file it leads to (made when it
// does not exist) takes the new contents, and the link stays.  The new file
// keeps the old one's permissions, and its owner and group where the
// process may set them; a file that is new is made as CreateFileA makes
// one, so the process's umask cuts its permissions.  A hard link is split:
// the target's name gets the new file, and the file's other names keep the
// old contents.
//
// Steps and their failure points: Begin makes the aside file (files.open);
// Write writes (files.write); Commit flushes the aside file (files.flush),
// closes it (files.close), renames it (files.rename) and flushes the folder
// (files.flush).  A failure of that last flush is reported although the new
// contents are in place then (Replaced() tells): it means only that they
// may not survive a power cut.
//
// The aside file is named "<stem>.<process>-<n>.zlpart"; with
// kReplaceSerialized (the caller's own lock keeps every other writer of the
// target out) it is "<stem>.zlpart", so that an aside file a killed
// process left is reused rather than piling up.  The stem is the target's
// name, or, for a name too long to carry the rest within the file system's
// 255 bytes, its first bytes, "~" and eight hex digits of a hash of the
// whole name.  Begin removes the aside files of the same target that a
// killed writer left: one whose process is gone and that no handle holds
// open for writing; the aside file of a live writer is never touched.
inline constexpr DWORD kReplaceSerialized = 0x1;
// The aside file a kReplaceSerialized replacement of the native path
// `target` writes: for a holder of the caller's lock that takes away what a
// killed writer left.
std::string SerializedAsideOf(const std::string& target);

// The temporary folder as a native path without a trailing "/": $TMPDIR
// when it names an absolute path, else "/tmp" (GetTempPathA's folder).
std::string NativeTempFolder();
// The target must not exist: the rename fails with ERROR_FILE_EXISTS when
// it does (decided by the rename itself, so no other writer slips between).
inline constexpr DWORD kReplaceNoClobber = 0x2;
// A symbolic link at the target is refused (ERROR_ACCESS_DENIED, the link
// and what it leads to left alone) instead of written through.
inline constexpr DWORD kReplaceNoLinks = 0x4;
// The target is the very file a caller judged (its links followed already,
// LinkEnd), and the new file goes only where that judgement still holds:
// where `judged` is None (nothing was there) it is put in place by a rename
// that never replaces; else it is swapped in only over the file of that
// identity, checked at the swap itself (the two are exchanged, and put back
// when what came out is another file; a file system that cannot exchange
// two names has it checked right before a plain rename).  Anything else under the name is
// left as it is, the aside file removed, and the answer ERROR_FILE_EXISTS.
// A link at the target is not followed (it was judged as one).
inline constexpr DWORD kReplaceJudged = 0x8;
// The contents are a run's scratch, read back and removed within the run
// (a work file): Commit flushes neither the aside file nor the folder, so
// the file is whole under its name for every reader at once, but may not
// survive a power cut, which such a file never needs to (and a flush of
// megabytes costs as much as writing them).  No "flush" step is taken.
inline constexpr DWORD kReplaceScratch = 0x10;

struct ReplaceOptions {
    DWORD flags = 0;
    // When set, each step also checks "<faultPrefix>.<step>" (open, write,
    // flush, close, rename) besides "files.<step>": a store names its own
    // steps so that its tests can fail them alone.
    const char* faultPrefix = nullptr;
    // When set, the lock the replacement is made under: Commit checks right
    // before its rename that the hold is still the folder's lock
    // (NamedLock::Verify) and else gives up, its error ERROR_NOT_LOCKED, the
    // target as it was and the aside file left alone (another holder may
    // have made one of that name since: holders remove strays).
    const NamedLock* heldLock = nullptr;
    // With kReplaceJudged: the identity of the file judged, None for none.
    FileIdentity judged{};
};

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { Abandon(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Makes the aside file for the Windows-form `path`.
    DWORD Begin(const char* path, const ReplaceOptions& options = {});
    // The aside file, open for reading and writing (INVALID_HANDLE_VALUE
    // before Begin and after Commit or Abandon).  Write it through WriteFile,
    // SetFilePointer, SetEndOfFile; never close it.
    HANDLE Handle() const { return handle_.get(); }
    // Writes all the bytes at the file pointer.
    DWORD Write(const void* data, size_t size);
    // Puts the aside file in the target's place; after it Handle() is closed.
    DWORD Commit();
    // Drops the aside file; the target stays as it was.
    void Abandon();
    // Whether the rename took place (the new contents are under the target's name).
    bool Replaced() const { return replaced_; }
    // The identity of the file put in place (None until it is): its maker
    // removes it later only while the name still holds that file.
    const FileIdentity& Made() const { return made_; }
    // The check of heldLock (ReplaceOptions) for a lock a store keeps of its
    // own (the registry's hive locks, a settings file's): called right
    // before the rename, it answers ERROR_SUCCESS while the hold still
    // keeps others out; any other answer gives up as heldLock's does, with
    // that error.
    void VerifyHeldBy(std::function<DWORD()> check) { verifyHeld_ = std::move(check); }

    // The same over native (UTF-8) paths, for the platform's own stores;
    // `mode`: the permissions of a new file, cut by the umask (an existing
    // file's are kept).
    DWORD BeginNative(const std::string& nativePath, const ReplaceOptions& options = {}, unsigned mode = 0666);

private:
    DWORD Step(const char* step, DWORD otherwise);
    DWORD OwnStep(const char* step, DWORD otherwise);
    DWORD Fail(DWORD error);
    DWORD CommitJudged();
    DWORD Settle();
    FileHandle handle_;
    std::string target_, aside_;
    ReplaceOptions options_;
    std::function<DWORD()> verifyHeld_;
    bool replaced_ = false;
    FileIdentity made_{};
};

// Copies the file at the native path `from` (its contents, its last-write
// time, its permissions as a new file takes them) to the native path `to`
// that a caller judged as kReplaceJudged says (a link's end; `judged` the
// file there, None for nothing): the copy goes only where that judgement
// still holds, else ERROR_FILE_EXISTS with what is there left alone.
// False with the last error set when it does not go.
bool CopyJudged(const std::string& from, const std::string& to, const FileIdentity& judged);

// An exclusive lock on a file's name, across the threads and processes
// that take it, for a change made of several steps on a file that is
// replaced whole (a lock on the file itself would go with the old file at
// the rename): read, change and replace under one lock, so no other taker
// reads between.  It is the named lock (namedlock.h) of the file's name in
// the file's own folder (a link's target is what is locked, as it is what is
// replaced), so it lives where the file does, its lock file the folder's
// one, and a killed holder's lock goes with it.  Acquire waits for the
// lock as long as any store waits (NamedLock::kLongestWaitMs), then refuses
// with ERROR_SHARING_VIOLATION: a holder stopped inside its change (Ctrl-Z,
// a debugger) or another user's shared hold of the lock file keeps no
// taker waiting for ever.  Its errors are Win32 codes (ERROR_PATH_NOT_FOUND
// for a missing folder), also left as the last error, and Failure() says
// why in words (the lock file, and who holds it).
// Verify, right before the replacement's rename, says whether the hold is
// still the folder's lock (namedlock.h: a lock file removed meanwhile).
class FileNameLock {
public:
    // Takes the lock for the Windows-form `path` (the file need not exist).
    DWORD Acquire(const char* path);
    void Release() { lock_.Release(); }
    bool Held() const { return lock_.Held(); }
    DWORD Verify() const { return lock_.Verify(); }
    const std::string& Failure() const { return lock_.Failure(); }
    // The file is a store's (not a mere output): a change of it is refused
    // on a file system whose locks other computers do not see
    // (NamedLock::KeepToThisComputer).  Called before Acquire.
    void KeepToThisComputer() { lock_.KeepToThisComputer(); }
    // The named lock held, for a replacement that checks it inside its
    // commit (ReplaceOptions::heldLock).
    const NamedLock& HeldLock() const { return lock_; }

private:
    NamedLock lock_;
};

// The whole replacement with the new contents given at once, or written by
// `write` through the aside file's handle (its result: ERROR_SUCCESS, or
// the Win32 error that abandons the replacement).
DWORD ReplaceFileContents(const char* path, std::string_view contents, const ReplaceOptions& options = {});
DWORD ReplaceFileContents(const char* path, const std::function<DWORD(HANDLE aside)>& write,
                          const ReplaceOptions& options = {});

}  // namespace zl
