// Named locks of a folder: a store that several processes change (a file,
// a set of files, a name not yet made) is taken by a lock named after it,
// held from before its changer looks to after it has finished, so that its
// check and its act are one step for every other process and thread.
//
//   zl::NamedLock lock;
//   if (DWORD e = lock.Acquire(folder, "20240603", zl::NamedLock::kExclusive, 0)) return e;
//   ... look, then change; the lock goes with the object ...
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
// The locks live outside the folder: in one lock file per folder under
// "/tmp/.zl-locks" (made 1777, each file 0666, empty, named by the folder's
// device and inode numbers), so a folder that is read-only or listed by its
// users never shows them.  Different names are byte-range locks of that
// file at offsets hashed from the name: two names sharing an offset merely
// exclude each other too.
//
// Waiting: Acquire and Convert try once and, while the name is held
// elsewhere, try again until waitMs have passed (0: no waiting); the first
// time they find it held they check the failure point "locks.wait" (a
// failure armed there answers as a lock held throughout, a stop holds the
// process there, where a test sees that it waits).
#pragma once

#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace zl {

class NamedLock {
public:
    enum Mode { kShared, kExclusive };

    NamedLock() = default;
    ~NamedLock() { Release(); }
    NamedLock(NamedLock&& o) noexcept;
    NamedLock& operator=(NamedLock&& o) noexcept;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the name in the folder (a held lock of this object is released
    // first).  ERROR_SUCCESS; ERROR_SHARING_VIOLATION when another holder
    // kept it past the wait; ERROR_PATH_NOT_FOUND when the folder does not
    // exist; the system's error when the lock file cannot be used.
    DWORD Acquire(const std::string& folder, std::string_view name, Mode mode, int waitMs);
    // Changes the mode of the held lock: to shared at once (no other holder
    // can come between), to exclusive once every other holder has gone
    // (waiting as Acquire; refused, the shared hold kept, otherwise).  A
    // nested hold keeps the outer exclusive one and changes nothing.
    DWORD Convert(Mode mode, int waitMs);
    void Release();
    bool Held() const { return fd_ >= 0 || nested_; }
    Mode HeldMode() const { return mode_; }

private:
    int fd_ = -1;
    bool nested_ = false;
    Mode mode_ = kShared;
    unsigned long long dev_ = 0, ino_ = 0, offset_ = 0;
};

}  // namespace zl
