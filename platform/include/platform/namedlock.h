// Named locks of a folder: a store that several processes change (a file,
// a set of files, a name not yet made) is taken by a lock named after it,
// held from before its changer looks to after it has finished, so that its
// check and its act are one step for every other process and thread.
//
//   zl::NamedLock lock;
//   if (DWORD e = lock.Acquire(folder, "20240603", zl::NamedLock::kExclusive, 0)) return e;  // lock.Failure() says why
//   ... look, then change ...
//   if (DWORD e = lock.Verify()) return e;  // right before the committing step
//   ... commit; the lock goes with the object ...
//
// A lock is named by an existing folder (a Windows-form path, taken by its
// identity: every spelling and link of it names one folder) and a name
// (any text, without regard to ASCII letter case).  Exclusive holds exclude
// every other hold of the name; shared holds exclude only exclusive ones.
// Holds of other threads of the same process count as other holders, but a
// thread that holds a name exclusively may take it again (in either mode):
// the inner hold is nested and ends with its object.  Every hold ends when
// its object goes, and with its process, killed or not: nothing a dead
// process held stays locked.
//
// Where the lock lives: in the folder itself, so that every process that
// can reach the folder (another mount namespace, a private /tmp, a
// container sharing the folder) reaches its lock.  One empty lock file per
// folder, ".zl-lock", made by the first holder that may write the folder
// and never removed by us; different names are byte-range locks of that
// file at offsets hashed from the name (two names sharing an offset merely
// exclude each other too).  The file is made with the folder's read and
// write permission bits (the folder's mode & 0666: exactly who may write
// the folder may write it) and the folder's owner and group (a root
// process making it in a user's folder leaves it the user's; one that may
// not give files away keeps it, with the folder's group where it may set
// that).  They are set and checked before the file gets its name: it is
// made whole under its name or not at all (a root process that cannot
// give it the folder's owner makes none and is refused).  A lock file made
// before the folder's bits were widened (a folder shared later) is widened
// to them by its owner or root when it opens it; one that still cannot be
// opened is refused in words that say how to go on (it holds no data, so
// whoever may write the folder may remove it).
//
// Who may hold it: only a process that may write the folder holds a name
// exclusively (the lock file is opened for writing); a shared hold opens
// the file for writing where it can, else for reading, so a reader of a
// folder it cannot write holds its names shared once a writer made the
// file.  A lock file that is a symbolic link, a folder, a FIFO or anything
// but a regular file, or one that cannot be opened, is refused, never
// followed nor made through.  A missing lock file that this process cannot
// make, because the folder is read-only (EROFS), not writable by it
// (EACCES) or on a disk with no room for one more file (ENOSPC, EDQUOT),
// lets a shared hold through without holding anything: no one who may
// change the folder has locked in it yet (the first to lock makes the
// file), so readers of read-only media and of a full disk keep working;
// such a reader is not seen by a changer that makes the file after it.  An
// exclusive hold is then refused: with no lock file, no change can keep
// another out.
//
// Failure points of the making: "locks.make.unnamed" (no unnamed file:
// made under a name of its own), "locks.make.owner", "locks.make.mode",
// "locks.make.link" (the unnamed file cannot be linked through /proc; the
// named one cannot be linked).
//
// A lock file removed while held (a cleaner of old files): a holder checks,
// once it has the range, that the folder's lock file is still the file its
// range is on, and else lets go and starts again on the new file, within
// the wait.  A changer whose hold's file was removed later holds nothing
// that the next changer sees: Verify, called right before the change's
// committing step (a file replacement does so itself, inside its commit,
// given the lock: files.h, ReplaceOptions::heldLock), says so, and the
// change is refused with nothing done.
//
// Waiting: Acquire and Convert try once and, while the name is held
// elsewhere, try again until waitMs have passed (0: no waiting); the first
// time they find it held they check the failure point "locks.wait" (a
// failure armed there answers as a lock held throughout, a stop holds the
// process there, where a test sees that it waits).  A stop the user asks
// for (Ctrl-C, interrupt.h) ends the wait at once, answered as the wait's
// end: the name was held elsewhere throughout.
//
// Failures: a Win32 code (below), and Failure(), a text that names the lock
// file and says whether another program holds it ("another program holds
// the lock file /x/.zl-lock (the store is in use); try again when it ends")
// or why the file cannot be used ("the lock file /x/.zl-lock is a symbolic
// link"), for the refusal a user reads.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace zl {

class NamedLock {
public:
    enum Mode { kShared, kExclusive };
    // The lock file's name in every locked folder.
    static constexpr const char* kFileName = ".zl-lock";
    // The longest any store of this system waits for another holder: far
    // past what a change takes, so only a holder that stopped (Ctrl-Z, a
    // debugger) or hangs is met by it, and then the waiter refuses in words
    // instead of hanging with it.
    static constexpr int kLongestWaitMs = 10000;

    NamedLock() = default;
    ~NamedLock() { Release(); }
    NamedLock(NamedLock&& o) noexcept;
    NamedLock& operator=(NamedLock&& o) noexcept;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the name in the folder (a held lock of this object is released
    // first).  ERROR_SUCCESS; ERROR_SHARING_VIOLATION when another holder
    // kept it past the wait; ERROR_PATH_NOT_FOUND when the folder does not
    // exist; ERROR_ACCESS_DENIED when the lock file cannot be used (or, for
    // an exclusive hold, the folder may not be written); the system's error
    // when the file cannot be made otherwise (ERROR_DISK_FULL, ...).
    DWORD Acquire(const std::string& folder, std::string_view name, Mode mode, int waitMs);
    // The same for a native (UTF-8) folder path, for the platform's own stores.
    DWORD AcquireNative(const std::string& nativeFolder, std::string_view name, Mode mode, int waitMs);
    // Changes the mode of the held lock: to shared at once (no other holder
    // can come between), to exclusive once every other holder has gone
    // (waiting as Acquire; refused, the shared hold kept, otherwise; refused
    // at once when the hold's file is open for reading only).  A nested hold
    // keeps the outer exclusive one and changes nothing.
    DWORD Convert(Mode mode, int waitMs);
    // ERROR_SUCCESS while the hold's file is still the folder's lock file;
    // ERROR_NOT_LOCKED when it was removed or replaced since it was taken
    // (another process may hold the name on the new file), or when nothing
    // is held.
    DWORD Verify() const;
    void Release();
    // True while a hold is in place (also a nested one); false for a shared
    // hold let through without a lock file (see above).
    bool Held() const { return fd_ >= 0 || nested_; }
    Mode HeldMode() const { return mode_; }
    // Why the last Acquire, Convert or Verify failed (empty after success).
    const std::string& Failure() const { return failure_; }
    // Holds of a store (not of a mere output file): an exclusive hold of a
    // folder on a file system whose locks or caches other computers may not
    // share (UnsharedLocksFileSystem) is refused, ERROR_NOT_SUPPORTED, in
    // words that say where the store can be changed.
    void KeepToThisComputer() { localOnly_ = true; }

private:
    DWORD Refuse(DWORD error, std::string text) const;

    int fd_ = -1;
    bool nested_ = false;
    Mode mode_ = kShared;
    bool writable_ = false;  // the hold's file is open for writing
    unsigned long long dev_ = 0, ino_ = 0, offset_ = 0;  // the lock file held and the name's offset
    bool localOnly_ = false;                              // KeepToThisComputer
    std::string path_;                                    // the lock file's path
    mutable std::string failure_;
};

// The wait of every lock of this system that another process may hold
// (NamedLock, and the locks of single files that keep writers apart):
// `tryOnce` is called until it answers true (taken, or failed for a reason
// that waiting does not end) or `end` has passed, with pauses from
// `firstPause` doubling up to 20 ms between tries, so that a holder of a few
// milliseconds is met at once and a stopped one costs few wake-ups.  True
// when `tryOnce` answered true; false when the lock was still held
// elsewhere at `end` (tried once at least), or when a stop (interrupt.h)
// came during the wait, which ends it at once.
bool WaitWhileHeld(std::chrono::steady_clock::time_point end, const std::function<bool()>& tryOnce,
                   std::chrono::microseconds firstPause = std::chrono::microseconds(250));
// The same for `waitMs` from now.
inline bool WaitWhileHeld(int waitMs, const std::function<bool()>& tryOnce,
                          std::chrono::microseconds firstPause = std::chrono::microseconds(250)) {
    return WaitWhileHeld(std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs), tryOnce, firstPause);
}

// The kind of the file system holding the folder ("NFS", "CIFS", "FUSE
// (fuse.sshfs)") when other computers may reach it, so that a lock taken
// here may stay on this computer and a cached size or time hide another
// computer's change; empty for a file system of this computer (a disk, a
// tmpfs, a user-space file system of a local disk or a container's layered
// root).  A failure armed at `point` answers as NFS ("locks.remote" for a
// store's named lock).
std::string UnsharedLocksFileSystem(const std::string& nativeFolder, std::string_view point);
// The refusal of a change of a store in that folder, in words.
std::string SharedFileSystemRefusal(const std::string& nativeFolder, const std::string& kind);

// The rules of a lock file that a store keeps beside itself under a name of
// its own (the registry's hive locks), shared with the named lock's:
// - LockFileStillNamed: whether the open lock file `fd` is still the file
//   at `path` (device and inode; not removed): checked after every wait and
//   right before a commit, since a holder of a removed or replaced lock
//   file keeps out no one who opens the name afresh.
// - LockFileNoFile: for a `path` that is there but no regular file (a
//   folder, a symbolic link, a FIFO, ...), the refusal in words naming it
//   and saying how to go on; "" for a regular file or nothing there.
bool LockFileStillNamed(int fd, const std::string& path);
std::string LockFileNoFile(const std::string& path);

}  // namespace zl
