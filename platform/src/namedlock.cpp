// Named locks: open-file-description byte-range locks of one lock file per
// folder, ".zl-lock" in the folder itself (see namedlock.h for who may make
// and hold it).
#include "platform/namedlock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/interrupt.h"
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

// The refusal of a lock file that is no regular file: it holds no data, so
// it goes, and the next holder makes a file in its place.
std::string NoFile(const std::string& path, mode_t mode) {
    const char* remove = S_ISDIR(mode) ? "remove it (rmdir, once it is empty; it is no lock file)"
                                       : "remove it (rm; it is no lock file, and removing a link removes only the link)";
    return "the lock file " + path + " is " + KindOf(mode) + ", which locks nothing: " + remove +
           " while no program uses the folder, and the next one makes the lock file anew";
}

bool CannotWrite(int e) { return e == EACCES || e == EPERM || e == EROFS; }

// Why a missing lock file may be passed by a reader: the folder cannot be
// written by this process, or its disk has no room for one more file.
bool CannotMake(int e) { return e == EROFS || e == EACCES || e == ENOSPC || e == EDQUOT; }

bool MayWrite(const std::string& folder) { return ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0; }

// The lock file that this process may not open for writing though it may
// write the folder: made before the folder's bits or group changed.  Its
// owner (or root) gives it the bits the folder has now, added to those it
// has, and opens it for writing; the open file, or -1 with errno.
int OpenForWriting(const std::string& path, const struct stat& dir) {
    const int e = errno;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat held{};
    if (fd < 0 || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) ||
        (held.st_uid != ::geteuid() && ::geteuid() != 0) || ::fchmod(fd, (held.st_mode | dir.st_mode) & 0666) != 0) {
        if (fd >= 0) ::close(fd);
        errno = e;
        return -1;
    }
    ::close(fd);
    return ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The lock file's bits widened to the folder's where this process owns it
// (or is root): a folder shared after its lock file was made shares it.
void Widen(int fd, const struct stat& file, const struct stat& dir) {
    const mode_t wide = (file.st_mode | dir.st_mode) & 0666;
    if (wide != (file.st_mode & 0666) && (file.st_uid == ::geteuid() || ::geteuid() == 0))
        (void)!::fchmod(fd, (file.st_mode & 07777) | wide);
}

// How to go on when the lock file cannot be opened: it holds no data, so
// whoever may write the folder may remove it; else its owner opens it up.
std::string Remedy(const std::string& folder, const struct stat& file) {
    const std::string mode = [&] {
        char text[8];
        std::snprintf(text, sizeof text, "%04o", unsigned(file.st_mode & 07777));
        return std::string(text);
    }();
    const std::string owned = " (owner uid " + std::to_string(file.st_uid) + ", group gid " +
                              std::to_string(file.st_gid) + ", mode " + mode + ")";
    if (MayWrite(folder))
        return owned + "; it holds no data: remove it while no program uses the folder, and the next one makes it "
                       "anew for the folder's users";
    return owned + "; its owner may open it to the folder's users (chmod g+rw, o+r), or remove it: it holds no data";
}

// The byte of a file being made under a name of its own that its maker
// holds until it is done: beyond every name's offset (NameOffset).
struct flock MakingByte(short type) {
    struct flock l{};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(1) << 62;
    l.l_len = 1;
    return l;
}

// A step of making the lock file that failed: errno `e` (or the one a
// failure armed at the step's point stands for), -1.
int Failed(int fd, int e) {
    if (fd >= 0) ::close(fd);
    errno = e;
    return -1;
}

// Gives the file the folder's permission bits and owner and group, and
// checks that it has them: 0, or the errno of the step that failed.  What
// counts is what the file has in the end (a file system that keeps one
// owner and mode for all its files gives them whatever is asked).  A
// process that may give files away (root) must have given it the folder's
// owner: a lock file it leaves its own would keep the folder's owner from
// ever holding a name there.  One that may not (nor root of a user
// namespace, for an owner it does not map) keeps the file, with the
// folder's group where it may set that: the bits are the folder's, so those
// who write the folder through them write the file too.
int Settle(int fd, const struct stat& dir) {
    const mode_t want = dir.st_mode & 0666;
    int owner = faults::Check("locks.make.owner") ? EPERM : 0;
    if (!owner && ::fchown(fd, dir.st_uid, dir.st_gid) != 0) owner = errno;
    if (owner) (void)!::fchown(fd, uid_t(-1), dir.st_gid);
    int bits = faults::Check("locks.make.mode") ? EPERM : 0;
    if (!bits && ::fchmod(fd, want) != 0) bits = errno;
    struct stat made{};
    if (::fstat(fd, &made) != 0) return errno;
    if ((made.st_mode & 07777) != want) return bits ? bits : EPERM;
    const bool owned = made.st_uid == dir.st_uid && made.st_gid == dir.st_gid;
    if (!owned && ::geteuid() == 0 && owner != EINVAL) return owner ? owner : EPERM;
    return 0;
}

// The lock file made whole under its name, with the folder's permission
// bits and owner and group (Settle), set and checked before the file gets
// its name: made unnamed and linked in where the file system can, else
// under a name of its own and linked to the lock file's name, so no other
// process ever opens it with this process's owner or umask, and a kill
// leaves it whole or not there.  The open file, -1 with errno (EEXIST:
// another process made it meanwhile).
int MakeLockFile(const std::string& folder, const std::string& path, const struct stat& dir) {
    int fd = faults::Check("locks.make.unnamed") ? (errno = EOPNOTSUPP, -1)
                                                 : ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (const int e = Settle(fd, dir)) return Failed(fd, e);
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        int linked = faults::Check("locks.make.link") ? (errno = ENOENT, -1)
                                                      : ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(),
                                                                 AT_SYMLINK_FOLLOW);
        // Without /proc, a process that may link an open file by itself does.
        if (linked != 0 && errno == ENOENT) linked = ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
        if (linked == 0) return fd;
        const int e = errno;
        ::close(fd);
        // Neither: the file is made under a name of its own below.
        if (e != ENOENT && e != EPERM) return Failed(-1, e);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return -1;
    }
    // A kill from here until the name is removed leaves this file, whole or
    // half made, under its own name only ("<lock file>.<pid>.<n>.new"), for
    // a later holder to sweep (SweepMakings).  Its making byte is held
    // meanwhile, so that a sweeper that cannot tell this process is alive
    // (another pid namespace) sees that it is.
    static std::atomic<unsigned> madeCount{0};
    const std::string made = path + "." + std::to_string(::getpid()) + "." + std::to_string(++madeCount) + ".new";
    fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct flock making = MakingByte(F_WRLCK);
    (void)!::fcntl(fd, F_OFD_SETLK, &making);
    int e = Settle(fd, dir);
    if (!e && faults::Check("locks.make.link")) e = EIO;
    if (!e && ::link(made.c_str(), path.c_str()) != 0) e = errno;
    ::unlink(made.c_str());
    making.l_type = F_UNLCK;
    (void)!::fcntl(fd, F_OFD_SETLK, &making);
    return e ? Failed(fd, e) : fd;
}

// The pid in a name of the making's own ("<lock file name>.<pid>.<n>.new",
// written as MakeLockFile writes it), or 0 for any other name.
pid_t MakingPid(std::string_view name) {
    const std::string_view prefix = std::string_view(NamedLock::kFileName), suffix = ".new";
    if (name.size() <= prefix.size() + 1 + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name[prefix.size()] != '.' || name.substr(name.size() - suffix.size()) != suffix)
        return 0;
    name = name.substr(prefix.size() + 1, name.size() - prefix.size() - 1 - suffix.size());
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return 0;
    const std::string_view pid = name.substr(0, dot), count = name.substr(dot + 1);
    auto digits = [](std::string_view d) {
        return !d.empty() && d.size() <= 10 && (d == "0" || d[0] != '0') &&
               d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(pid) || !digits(count)) return 0;
    const unsigned long long n = std::stoull(std::string(pid));
    return n > 0 && n <= 0x7FFFFFFFull ? pid_t(n) : 0;
}

// Whether the file is one a making provably left: a plain, empty file (a
// making writes nothing into it) with the bits a making gives it (its own
// 0600, or the folder's read and write bits once settled), and no second
// name but the lock file itself (a making killed after linking it).  A
// user's file that merely carries such a name has data, other bits or
// other names, and stays.
bool LeftByMaking(const struct stat& stray, const struct stat& dir, const struct stat* lockFile) {
    const mode_t bits = stray.st_mode & 07777;
    if (!S_ISREG(stray.st_mode) || stray.st_size != 0) return false;
    if (bits != 0600 && bits != (dir.st_mode & 0666)) return false;
    if (stray.st_nlink == 1) return true;
    return stray.st_nlink == 2 && lockFile && lockFile->st_dev == stray.st_dev && lockFile->st_ino == stray.st_ino;
}

// Removes what killed makings of the folder's lock file left: files of the
// making's own name only that a making provably left (LeftByMaking), whose
// maker is no live process here (a process of another user is alive too),
// none of whose makers holds it (the making byte: a maker of another pid
// namespace, whose pid means nothing here), and made minutes ago, longer
// than any making takes.  Only by a process that may write the folder;
// nothing it cannot remove is said.
void SweepMakings(const std::string& folder) {
    constexpr time_t kOldSeconds = 10 * 60;
    if (!MayWrite(folder)) return;
    struct stat dir{}, lockFile{};
    if (::stat(folder.c_str(), &dir) != 0) return;
    const bool locked = ::lstat((folder + "/" + NamedLock::kFileName).c_str(), &lockFile) == 0;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    const int at = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t pid = MakingPid(entry->d_name);
        struct stat stray{};
        if (pid == 0 || ::fstatat(at, entry->d_name, &stray, AT_SYMLINK_NOFOLLOW) != 0 ||
            !LeftByMaking(stray, dir, locked ? &lockFile : nullptr))
            continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        if (std::time(nullptr) - stray.st_mtime < kOldSeconds) continue;
        // One this process cannot open (root's, from before its owner was
        // set) goes by the maker's pid and its age alone.
        const int fd = ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            struct flock making = MakingByte(F_WRLCK);
            struct stat opened{};
            const bool free = ::fcntl(fd, F_OFD_GETLK, &making) == 0 && making.l_type == F_UNLCK &&
                              ::fstat(fd, &opened) == 0 && opened.st_dev == stray.st_dev &&
                              opened.st_ino == stray.st_ino && LeftByMaking(opened, dir, locked ? &lockFile : nullptr);
            ::close(fd);
            if (!free) continue;
        }
        (void)!::unlinkat(at, entry->d_name, 0);
    }
    ::closedir(listing);
}

// Sweeps the folder (SweepMakings) at the first exclusive hold of it in
// this process: strays of makings that lost the race to one that made the
// lock file are left beside an existing lock file, and go with the next
// holder's first hold, at the cost of one listing per folder and process.
void SweepOnce(const std::string& folder, const struct stat& dir) {
    static std::mutex m;
    static pid_t owner = 0;
    static std::set<std::pair<unsigned long long, unsigned long long>> swept;
    {
        std::lock_guard<std::mutex> l(m);
        if (owner != ::getpid()) {  // a forked child sweeps for itself
            owner = ::getpid();
            swept.clear();
        }
        if (!swept.insert({dir.st_dev, dir.st_ino}).second) return;
    }
    SweepMakings(folder);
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

bool StillNamed(int fd, const std::string& path) { return LockFileStillNamed(fd, path); }

// Tries until `end`; ERROR_SUCCESS, ERROR_NOT_LOCKED when the file stopped
// being the folder's lock file meanwhile (taken again on the new one), or
// why not.
DWORD LockWaiting(int fd, const std::string& path, unsigned long long offset, NamedLock::Mode mode,
                  Clock::time_point end, bool* checkedWait) {
    DWORD result = ERROR_SHARING_VIOLATION;
    auto ends = [&](DWORD e) {
        result = e;
        return true;
    };
    WaitWhileHeld(end, [&] {
        int e = 0;
        if (TryLock(fd, offset, mode, &e)) return ends(ERROR_SUCCESS);
        if (e != EAGAIN && e != EACCES) return ends(FromErrno(e));
        if (!*checkedWait) {
            *checkedWait = true;
            if (faults::Check("locks.wait")) return ends(ERROR_SHARING_VIOLATION);
        }
        // Its holder holds a removed file: the name's lock is the new file's.
        if (!StillNamed(fd, path)) return ends(ERROR_NOT_LOCKED);
        return false;
    });
    return result;
}

// The refusal of a name another holder kept past the wait.
std::string HeldElsewhere(const std::string& path) {
    return "another program holds the lock file " + path + " (the store is in use); try again when it ends";
}

// The exclusive holds of this process, so that their thread may nest.
// Keyed by the lock file held and the name's offset: a hold on a lock file
// removed since is no hold of the folder's name any more.
struct Owner {
    std::thread::id thread;
    int depth = 0;
};
using Key = std::tuple<unsigned long long, unsigned long long, unsigned long long>;
// Never destroyed, on purpose: a lock may be let go by a static object's
// destructor, after exit destroyed what exit destroys.
std::mutex& OwnersMutex() {
    static auto* const m = new std::mutex;
    return *m;
}
std::map<Key, Owner>& Owners() {
    static auto* const owners = new std::map<Key, Owner>;
    return *owners;
}

// The file system type of the mount holding the device, as the mount
// table names it ("fuseblk", "fuse.sshfs"); empty when it is not found.
std::string MountType(dev_t dev) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string id = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string mountId, parent, device;
        fields >> mountId >> parent >> device;
        const size_t dash = line.find(" - ");
        if (device != id || dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        std::string type;
        rest >> type;
        return type;
    }
    return {};
}

}  // namespace

bool WaitWhileHeld(Clock::time_point end, const std::function<bool()>& tryOnce, std::chrono::microseconds firstPause) {
    for (auto pause = firstPause;;) {
        if (tryOnce()) return true;
        if (Clock::now() >= end) return false;
        if (!PauseUnlessStopped(pause)) return false;
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

bool LockFileStillNamed(int fd, const std::string& path) {
    struct stat held{}, named{};
    if (::fstat(fd, &held) != 0 || held.st_nlink == 0) return false;
    return ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

std::string LockFileNoFile(const std::string& path) {
    struct stat named{};
    if (::lstat(path.c_str(), &named) != 0 || S_ISREG(named.st_mode)) return {};
    return NoFile(path, named.st_mode);
}

std::string SharedFileSystemRefusal(const std::string& nativeFolder, const std::string& kind) {
    return "the folder " + nativeFolder + " is on a network or user-space file system (" + kind +
           "), whose locks and cached file sizes other computers may not see: its stores are changed only on a "
           "disk of this computer (copy the folder to one); they are still read there";
}

std::string UnsharedLocksFileSystem(const std::string& nativeFolder, std::string_view point) {
    if (faults::Check(point)) return "NFS";
    struct statfs fs{};
    if (::statfs(nativeFolder.c_str(), &fs) != 0) return {};
    // The kernel's magic numbers of these file systems (linux/magic.h and
    // the file systems' own sources).
    struct Kind {
        unsigned long magic;
        const char* name;
    };
    constexpr unsigned long kFuse = 0x65735546;
    static constexpr Kind kRemote[] = {
        {0x6969, "NFS"},    {0x517B, "SMB"},     {0xFF534D42, "CIFS"}, {0xFE534D42, "SMB2"}, {0x01021997, "9P"},
        {0x5346414F, "AFS"}, {0x6B414653, "AFS"}, {0x73757245, "Coda"}, {0x564C, "NCP"},      {kFuse, "FUSE"},
    };
    for (const Kind& k : kRemote) {
        if ((static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) != k.magic) continue;
        if (k.magic != kFuse) return k.name;
        // A user-space file system of a disk of this computer (fuseblk) or a
        // container's layered root keeps its locks and sizes on this computer.
        struct stat dir{};
        const std::string type = ::stat(nativeFolder.c_str(), &dir) == 0 ? MountType(dir.st_dev) : std::string();
        if (type == "fuseblk" || type == "fuse.fuse-overlayfs") return {};
        return type.empty() ? k.name : k.name + std::string(" (") + type + ")";
    }
    return {};
}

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
        localOnly_ = o.localOnly_;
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
    // A store's change is kept off file systems that other computers reach:
    // there a lock may stay on each computer, and a cached size or time
    // hide another computer's commit.
    if (mode == kExclusive && localOnly_) {
        if (const std::string kind = UnsharedLocksFileSystem(native, "locks.remote"); !kind.empty())
            return Refuse(ERROR_NOT_SUPPORTED, SharedFileSystemRefusal(native, kind));
    }
    // Only those who may change the folder's stores hold their names
    // exclusively, whoever owns the lock file.
    if (mode == kExclusive && !MayWrite(native)) {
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
            if (fd >= 0) {
                TellMade(path_);
                // The lock file was missing: a making before may have been
                // killed on its way.
                SweepMakings(native);
            }
            if (fd < 0 && CannotMake(errno) && mode == kShared) {
                // No one who may change the folder has locked in it yet,
                // and no one can while the file cannot be made.
                mode_ = kShared;
                return ERROR_SUCCESS;
            }
            if (fd < 0) {
                const int e = errno;
                return Refuse(FromErrno(e), "the lock file " + path_ + " cannot be made: " + std::strerror(e) +
                                                (e == ENOSPC || e == EDQUOT
                                                     ? " (the disk holds no room for one more file: free some, "
                                                       "then try again; readers read the folder meanwhile)"
                                                     : ""));
            }
        }
        if (fd < 0 && CannotWrite(errno) && MayWrite(native)) fd = OpenForWriting(path_, dir);
        if (fd < 0 && CannotWrite(errno) && mode == kShared) {
            writable = false;
            fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        }
        if (fd < 0) {
            const int e = errno;
            struct stat named{};
            const bool there = ::lstat(path_.c_str(), &named) == 0;
            if (there && !S_ISREG(named.st_mode)) return Refuse(ERROR_ACCESS_DENIED, NoFile(path_, named.st_mode));
            if (e == ENOENT) continue;  // removed since
            return Refuse(FromErrno(e), "the lock file " + path_ + " cannot be opened" +
                                            (mode == kExclusive ? " for writing: " : ": ") + std::strerror(e) +
                                            (there && CannotWrite(e) ? Remedy(native, named) : ""));
        }
        struct stat file{};
        if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
            ::close(fd);
            return Refuse(ERROR_ACCESS_DENIED, NoFile(path_, file.st_mode));
        }
        Widen(fd, file, dir);
        // A second name of the lock file is that of a making killed after
        // linking it, before removing its own name.
        if (file.st_nlink > 1) SweepMakings(native);
        const DWORD e = LockWaiting(fd, path_, offset, mode, end, &checkedWait);
        if (e == ERROR_SUCCESS && StillNamed(fd, path_)) {
            fd_ = fd;
            mode_ = mode;
            writable_ = writable;
            dev_ = file.st_dev;
            ino_ = file.st_ino;
            offset_ = offset;
            if (mode == kExclusive) {
                {
                    std::lock_guard<std::mutex> l(OwnersMutex());
                    Owners()[Key{dev_, ino_, offset_}] = Owner{std::this_thread::get_id(), 1};
                }
                SweepOnce(native, dir);
            }
            return ERROR_SUCCESS;
        }
        ::close(fd);
        if (e == ERROR_SHARING_VIOLATION)
            return Refuse(e, HeldElsewhere(path_));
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
        return Refuse(e, HeldElsewhere(path_));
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
