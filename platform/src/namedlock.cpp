// Named locks: open-file-description byte-range locks of one lock file per
// folder, kept outside the folder.
#include "platform/namedlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/lasterror.h"

namespace zl {

namespace {

constexpr const char* kLockFolder = "/tmp/.zl-locks";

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
        case EACCES: case EPERM: case EROFS: return ERROR_ACCESS_DENIED;
        case ENOSPC: return ERROR_DISK_FULL;
        case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        default: return ERROR_ACCESS_DENIED;
    }
}

// The lock file of a folder, open for reading and writing; -1 (errno set)
// when it cannot be.
int OpenLockFile(unsigned long long dev, unsigned long long ino) {
    if (::mkdir(kLockFolder, 0777) == 0) {
        // Every user's processes lock here.
        ::chmod(kLockFolder, 01777);
    } else if (errno != EEXIST) {
        return -1;
    }
    const std::string path = std::string(kLockFolder) + "/" + std::to_string(dev) + "-" + std::to_string(ino);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
        ::fchmod(fd, 0666);
        return fd;
    }
    if (errno != EEXIST) return -1;
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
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

// Tries until the wait is over; ERROR_SUCCESS or why not.
DWORD LockWaiting(int fd, unsigned long long offset, NamedLock::Mode mode, int waitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto pause = std::chrono::microseconds(250);
    for (bool first = true;; first = false) {
        int e = 0;
        if (TryLock(fd, offset, mode, &e)) return ERROR_SUCCESS;
        if (e != EAGAIN && e != EACCES) return FromErrno(e);
        if (first && faults::Check("locks.wait")) return ERROR_SHARING_VIOLATION;
        if (std::chrono::steady_clock::now() >= end) return ERROR_SHARING_VIOLATION;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

// The exclusive holds of this process, so that their thread may nest.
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
        dev_ = o.dev_;
        ino_ = o.ino_;
        offset_ = o.offset_;
        o.fd_ = -1;
        o.nested_ = false;
    }
    return *this;
}

DWORD NamedLock::Acquire(const std::string& folder, std::string_view name, Mode mode, int waitMs) {
    Release();
    const std::string native = ToNativePath(folder.c_str());
    if (native.empty()) return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_PATH_NOT_FOUND;
    struct stat st{};
    if (::stat(native.c_str(), &st) != 0) return FromErrno(errno);
    if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    const Key key{st.st_dev, st.st_ino, NameOffset(name)};
    {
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
    const int fd = OpenLockFile(st.st_dev, st.st_ino);
    if (fd < 0) return FromErrno(errno);
    if (const DWORD e = LockWaiting(fd, std::get<2>(key), mode, waitMs)) {
        ::close(fd);
        return e;
    }
    fd_ = fd;
    mode_ = mode;
    std::tie(dev_, ino_, offset_) = key;
    if (mode == kExclusive) {
        std::lock_guard<std::mutex> l(OwnersMutex());
        Owners()[key] = Owner{std::this_thread::get_id(), 1};
    }
    return ERROR_SUCCESS;
}

DWORD NamedLock::Convert(Mode mode, int waitMs) {
    if (nested_) return ERROR_SUCCESS;
    if (fd_ < 0) return ERROR_NOT_LOCKED;
    if (mode == mode_) return ERROR_SUCCESS;
    const Key key{dev_, ino_, offset_};
    if (mode == kShared) {
        int e = 0;
        if (!TryLock(fd_, offset_, kShared, &e)) return FromErrno(e);
        std::lock_guard<std::mutex> l(OwnersMutex());
        Owners().erase(key);
        mode_ = kShared;
        return ERROR_SUCCESS;
    }
    if (const DWORD e = LockWaiting(fd_, offset_, kExclusive, waitMs)) return e;
    mode_ = kExclusive;
    std::lock_guard<std::mutex> l(OwnersMutex());
    Owners()[key] = Owner{std::this_thread::get_id(), 1};
    return ERROR_SUCCESS;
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
