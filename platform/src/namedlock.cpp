// Named locks: open-file-description byte-range locks of one lock file per
// folder, ".zl-lock" in the folder itself (see namedlock.h for who may make
// and hold it).
#include "platform/namedlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/lasterror.h"

namespace zl {

namespace {

using Clock = std::chrono::steady_clock;

// Offsets stay below the top of the signed 64-bit range.
unsigned long long NameOffset(std::string_view name) {
    unsigned long long h = 1469598103934665603ull;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        h ^= (u >= 'a' && u <= 'z') ? u - 'a' + 'A' : u;
        h *= 1099511628211ull;
    }
    return h & 0x3FFFFFFFFFFFFFFFull;
}

DWORD FromErrno(int e) {
    switch (e) {
        case ENOENT: case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
        case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        default: return ERROR_ACCESS_DENIED;
    }
}

// What a file that is no regular file is, in words.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no regular file";
}

bool CannotWrite(int e) { return e == EACCES || e == EPERM || e == EROFS; }

// The lock file made whole under its name, with the folder's permission
// bits and, where this process may set them, its owner and group: made
// unnamed and linked in where the file system can, so no other process
// ever opens it with this process's owner or umask.  The open file, -1
// with errno (EEXIST: another process made it meanwhile).
int MakeLockFile(const std::string& folder, const std::string& path, const struct stat& dir) {
    auto settle = [&](int fd) {
        if (::fchown(fd, dir.st_uid, dir.st_gid) != 0) (void)!::fchown(fd, uid_t(-1), dir.st_gid);
        ::fchmod(fd, dir.st_mode & 0666);
    };
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        settle(fd);
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
        const int e = errno;
        ::close(fd);
        // Without /proc the file is made in place below.
        if (e != ENOENT) {
            errno = e;
            return -1;
        }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return -1;
    }
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) settle(fd);
    return fd;
}

// One try: true when the range is now held in the mode.
bool TryLock(int fd, unsigned long long offset, NamedLock::Mode mode, int* error) {
    struct flock l{};
    l.l_type = mode == NamedLock::kExclusive ? F_WRLCK : F_RDLCK;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(offset);
    l.l_len = 1;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &l) == 0) return true;
        if (errno != EINTR) break;
    }
    *error = errno;
    return false;
}

// Whether the open file is still the one the path names.
bool StillNamed(int fd, const std::string& path) {
    struct stat held{}, named{};
    if (::fstat(fd, &held) != 0 || held.st_nlink == 0) return false;
    return ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Tries until `end`; ERROR_SUCCESS, ERROR_NOT_LOCKED when the file stopped
// being the folder's lock file meanwhile (taken again on the new one), or
// why not.
DWORD LockWaiting(int fd, const std::string& path, unsigned long long offset, NamedLock::Mode mode,
                  Clock::time_point end, bool* checkedWait) {
    auto pause = std::chrono::microseconds(250);
    for (;;) {
        int e = 0;
        if (TryLock(fd, offset, mode, &e)) return ERROR_SUCCESS;
        if (e != EAGAIN && e != EACCES) return FromErrno(e);
        if (!*checkedWait) {
            *checkedWait = true;
            if (faults::Check("locks.wait")) return ERROR_SHARING_VIOLATION;
        }
        // Its holder holds a removed file: the name's lock is the new file's.
        if (!StillNamed(fd, path)) return ERROR_NOT_LOCKED;
        if (Clock::now() >= end) return ERROR_SHARING_VIOLATION;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

// The exclusive holds of this process, so that their thread may nest.
// Keyed by the lock file held and the name's offset: a hold on a lock file
// removed since is no hold of the folder's name any more.
struct Owner {
    std::thread::id thread;
    int depth = 0;
};
using Key = std::tuple<unsigned long long, unsigned long long, unsigned long long>;
std::mutex& OwnersMutex() {
    static std::mutex m;
    return m;
}
std::map<Key, Owner>& Owners() {
    static std::map<Key, Owner> owners;
    return owners;
}

}  // namespace

NamedLock::NamedLock(NamedLock&& o) noexcept { *this = std::move(o); }

NamedLock& NamedLock::operator=(NamedLock&& o) noexcept {
    if (this != &o) {
        Release();
        fd_ = o.fd_;
        nested_ = o.nested_;
        mode_ = o.mode_;
        writable_ = o.writable_;
        dev_ = o.dev_;
        ino_ = o.ino_;
        offset_ = o.offset_;
        path_ = std::move(o.path_);
        failure_ = std::move(o.failure_);
        o.fd_ = -1;
        o.nested_ = false;
    }
    return *this;
}

DWORD NamedLock::Refuse(DWORD error, std::string text) const {
    failure_ = std::move(text);
    SetLastError(error);
    return error;
}

DWORD NamedLock::Acquire(const std::string& folder, std::string_view name, Mode mode, int waitMs) {
    Release();
    const std::string native = ToNativePath(folder.c_str());
    if (native.empty()) {
        const DWORD e = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_PATH_NOT_FOUND;
        return Refuse(e, "the folder " + folder + " cannot be found");
    }
    return AcquireNative(native, name, mode, waitMs);
}

DWORD NamedLock::AcquireNative(const std::string& native, std::string_view name, Mode mode, int waitMs) {
    Release();
    failure_.clear();
    struct stat dir{};
    if (::stat(native.c_str(), &dir) != 0) {
        const int e = errno;
        return Refuse(FromErrno(e), "the folder " + native + " cannot be found: " + std::strerror(e));
    }
    if (!S_ISDIR(dir.st_mode)) return Refuse(ERROR_PATH_NOT_FOUND, "the folder " + native + " is no folder");
    path_ = native + (native.back() == '/' ? "" : "/") + kFileName;
    const unsigned long long offset = NameOffset(name);
    if (struct stat named{}; ::lstat(path_.c_str(), &named) == 0) {
        const Key key{named.st_dev, named.st_ino, offset};
        std::lock_guard<std::mutex> l(OwnersMutex());
        const auto it = Owners().find(key);
        if (it != Owners().end() && it->second.thread == std::this_thread::get_id()) {
            ++it->second.depth;
            nested_ = true;
            mode_ = kExclusive;
            std::tie(dev_, ino_, offset_) = key;
            return ERROR_SUCCESS;
        }
    }
    // Only those who may change the folder's stores hold their names
    // exclusively, whoever owns the lock file.
    if (mode == kExclusive && ::faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS) != 0) {
        const int e = errno;
        return Refuse(ERROR_ACCESS_DENIED, "the folder " + native + " cannot be written (" + std::strerror(e) +
                                               "), so its lock file " + path_ + " is not held for a change");
    }
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    bool checkedWait = false;
    // A lock file removed between its opening and its lock is opened again:
    // a few times at least, whatever the wait.
    constexpr int kLeastTries = 3;
    for (int attempt = 1;; ++attempt) {
        if (attempt > kLeastTries && Clock::now() >= end)
            return Refuse(ERROR_SHARING_VIOLATION, "the lock file " + path_ + " keeps being removed");
        bool writable = true;
        int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = MakeLockFile(native, path_, dir);
            if (fd < 0 && errno == EEXIST) continue;  // made by another meanwhile
            if (fd >= 0) TellMade(path_);
            if (fd < 0 && (errno == EROFS || errno == EACCES) && mode == kShared) {
                // No one who may change the folder has locked in it yet.
                mode_ = kShared;
                return ERROR_SUCCESS;
            }
            if (fd < 0) {
                const int e = errno;
                return Refuse(FromErrno(e), "the lock file " + path_ + " cannot be made: " + std::strerror(e));
            }
        }
        if (fd < 0 && CannotWrite(errno) && mode == kShared) {
            writable = false;
            fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        }
        if (fd < 0) {
            const int e = errno;
            struct stat named{};
            if (::lstat(path_.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
                return Refuse(ERROR_ACCESS_DENIED, "the lock file " + path_ + " is " + KindOf(named.st_mode));
            if (e == ENOENT) continue;  // removed since
            return Refuse(FromErrno(e), "the lock file " + path_ + " cannot be opened" +
                                            (mode == kExclusive ? " for writing: " : ": ") + std::strerror(e));
        }
        struct stat file{};
        if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
            ::close(fd);
            return Refuse(ERROR_ACCESS_DENIED, "the lock file " + path_ + " is " + KindOf(file.st_mode));
        }
        const DWORD e = LockWaiting(fd, path_, offset, mode, end, &checkedWait);
        if (e == ERROR_SUCCESS && StillNamed(fd, path_)) {
            fd_ = fd;
            mode_ = mode;
            writable_ = writable;
            dev_ = file.st_dev;
            ino_ = file.st_ino;
            offset_ = offset;
            if (mode == kExclusive) {
                std::lock_guard<std::mutex> l(OwnersMutex());
                Owners()[Key{dev_, ino_, offset_}] = Owner{std::this_thread::get_id(), 1};
            }
            return ERROR_SUCCESS;
        }
        ::close(fd);
        if (e == ERROR_SHARING_VIOLATION)
            return Refuse(e, "another program holds the lock file " + path_ + " (the store is in use)");
        if (e != ERROR_SUCCESS && e != ERROR_NOT_LOCKED)
            return Refuse(e, "the lock file " + path_ + " cannot be locked");
        // The file was removed or replaced meanwhile: once more on the new one.
    }
}

DWORD NamedLock::Convert(Mode mode, int waitMs) {
    failure_.clear();
    if (nested_) return ERROR_SUCCESS;
    if (fd_ < 0) return Refuse(ERROR_NOT_LOCKED, "no lock is held");
    if (mode == mode_) return ERROR_SUCCESS;
    const Key key{dev_, ino_, offset_};
    if (mode == kShared) {
        int e = 0;
        if (!TryLock(fd_, offset_, kShared, &e)) return Refuse(FromErrno(e), "the lock file " + path_ + " cannot be locked");
        std::lock_guard<std::mutex> l(OwnersMutex());
        Owners().erase(key);
        mode_ = kShared;
        return ERROR_SUCCESS;
    }
    if (!writable_)
        return Refuse(ERROR_ACCESS_DENIED, "the lock file " + path_ + " is open for reading only: not held for a change");
    bool checkedWait = false;
    const DWORD e = LockWaiting(fd_, path_, offset_, kExclusive, Clock::now() + std::chrono::milliseconds(waitMs),
                                &checkedWait);
    if (e == ERROR_SHARING_VIOLATION)
        return Refuse(e, "another program holds the lock file " + path_ + " (the store is in use)");
    if (e == ERROR_NOT_LOCKED) return Refuse(e, "the lock file " + path_ + " was removed while it was held");
    if (e) return Refuse(e, "the lock file " + path_ + " cannot be locked");
    mode_ = kExclusive;
    std::lock_guard<std::mutex> l(OwnersMutex());
    Owners()[key] = Owner{std::this_thread::get_id(), 1};
    return ERROR_SUCCESS;
}

DWORD NamedLock::Verify() const {
    failure_.clear();
    if (!Held()) return Refuse(ERROR_NOT_LOCKED, "no lock is held");
    struct stat named{};
    if (::lstat(path_.c_str(), &named) == 0 && named.st_dev == dev_ && named.st_ino == ino_)
        return ERROR_SUCCESS;
    return Refuse(ERROR_NOT_LOCKED, "the lock file " + path_ +
                                        " was removed while this program held it: another program may hold the "
                                        "store now");
}

void NamedLock::Release() {
    const Key key{dev_, ino_, offset_};
    if (nested_) {
        std::lock_guard<std::mutex> l(OwnersMutex());
        const auto it = Owners().find(key);
        if (it != Owners().end() && it->second.depth > 1) --it->second.depth;
        nested_ = false;
        return;
    }
    if (fd_ < 0) return;
    if (mode_ == kExclusive) {
        std::lock_guard<std::mutex> l(OwnersMutex());
        Owners().erase(key);
    }
    // Closing the lock file's description ends its lock.
    ::close(fd_);
    fd_ = -1;
}

}  // namespace zl
