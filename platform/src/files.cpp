// Files, folders and Windows-form paths over POSIX calls.
//
// Every call that takes a path maps it once, by the rule written in files.h,
// to a native UTF-8 path (drive folders, case-insensitive lookup of existing
// components).  File and find handles live in the kernel handle table; a file
// object keeps its descriptor until the last reference to it goes, so a handle
// closed on one thread never closes a descriptor under a read on another.
// Share modes are checked against the other handles of this process (a table
// keyed by device and inode) and, through marks that each handle keeps on
// its file, against the handles of other processes.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/faults.h"
#include "platform/handles.h"
#include "platform/lasterror.h"
#include "platform/own_path.h"

namespace zl {
namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

std::string JoinNative(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == "/") return "/" + name;
    return folder + "/" + name;
}

}  // namespace

DWORD ErrorFromErrno(int e) {
    switch (e) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EBADF: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_INVALID_NAME;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        default: return ERROR_WRITE_FAULT;
    }
}

namespace {

// The native folder of a drive letter.
std::string DriveFolder(char letter) {
    char upper = static_cast<char>(letter & ~0x20);
    std::string var = std::string("ZL_DRIVE_") + upper;
    if (const char* env = std::getenv(var.c_str()); env && *env) {
        std::string folder = env;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    if (upper == 'Z') return "/";
    const std::string home = HomeFolder();
    if (home.empty()) return "";  // no home folder: no default, never a shared folder
    return home + "/.zl/drives/" + static_cast<char>(upper | 0x20);
}

// Whether a drive's folder may be used: it is this user's own
// (own_path.h), or is not made yet below folders that are; `why` says why
// not.  Files a drive holds are read and written as the user's own, so a
// folder another user may change (one of his, or one all may write) is no
// drive.  A folder found its own is not judged again; one not made yet is,
// at every use, since another user may make it first in a sticky folder.
bool DriveFolderOwn(const std::string& folder, std::string* why = nullptr) {
    static std::mutex lock;
    static auto* own = new std::set<std::string>;  // never destroyed: paths may be taken during exit
    {
        std::lock_guard hold(lock);
        if (own->count(folder)) return true;
    }
    if (folder.empty()) {
        if (why) *why = "this user has no home folder (HOME is not set, and the user database names none)";
        return false;
    }
    const OwnPathVerdict v = JudgeOwnPath(folder, PathEnd::kFolder);
    if (!v.own) {
        if (why) *why = v.why;
        return false;
    }
    if (!v.missing) {
        std::lock_guard hold(lock);
        own->insert(folder);
    }
    return true;
}

// The drive whose folder holds a normalised native path (the deepest such
// folder); 0 when none does.  *rootLength: the length of that folder ("/"
// counts as 0).
char DriveOf(const std::string& norm, size_t* rootLength) {
    char bestDrive = 0;
    size_t bestLen = 0;
    for (char d = 'A'; d <= 'Z'; ++d) {
        std::string folder = DriveFolder(d);
        bool under = !folder.empty() && (folder == "/" || norm == folder ||
                     (norm.size() > folder.size() && norm.compare(0, folder.size(), folder) == 0 &&
                      norm[folder.size()] == '/'));
        if (under && (bestDrive == 0 || folder.size() > bestLen) && DriveFolderOwn(folder)) {
            bestDrive = d;
            bestLen = folder == "/" ? 0 : folder.size();
        }
    }
    *rootLength = bestLen;
    return bestDrive;
}

std::string CurrentNativeDirectory() {
    std::string buf(256, '\0');
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// Splits a path at either separator, applying "." and "..": a ".." that
// would climb above the start is counted in *above (or dropped when null).
std::vector<std::string> SplitNormalized(std::string_view path, int* above) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && !IsSep(path[j])) ++j;
        std::string_view c = path.substr(i, j - i);
        if (c == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            } else if (above) {
                ++*above;
            }
        } else if (!c.empty() && c != ".") {
            parts.emplace_back(c);
        }
        i = j + 1;
    }
    return parts;
}

// A path taken apart: the native folder it starts from and its ANSI
// components below it.
struct Parsed {
    std::string base;
    std::vector<std::string> parts;
    char drive = 0;  // 0: a native absolute or relative path
};

bool Parse(const char* path, Parsed& out) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string_view p(path);
    if (p.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        out.drive = static_cast<char>(p[0] & ~0x20);
        out.base = DriveFolder(out.drive);
        if (!DriveFolderOwn(out.base)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        out.parts = SplitNormalized(p.substr(2), nullptr);
        return true;
    }
    if (IsSep(p[0])) {
        out.base = "/";
        out.parts = SplitNormalized(p, nullptr);
        return true;
    }
    int above = 0;
    out.parts = SplitNormalized(p, &above);
    out.base = CurrentNativeDirectory();
    // ".." stops at the root of the current folder's drive, as on Windows.
    size_t rootLength = 0;
    const bool onDrive = DriveOf(out.base, &rootLength) != 0;
    const size_t floor = onDrive ? std::max<size_t>(rootLength, 1) : 1;
    while (above-- > 0 && out.base.size() > floor) {
        size_t slash = out.base.rfind('/');
        out.base = slash == 0 ? "/" : out.base.substr(0, slash);
    }
    return true;
}

}  // namespace

namespace {

// FNV-1a over a name's own bytes: the same name always has the same hash,
// whoever asks and whenever.
std::uint32_t NameHash(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    return hash;
}

}  // namespace

std::string AnsiNameOf(std::string_view nativeName) {
    if (std::optional<std::string> ansi = Utf8ToAnsiExact(nativeName)) return *std::move(ansi);
    const std::uint32_t hash = NameHash(nativeName);
    const size_t dot = nativeName.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    std::string stem;
    for (char16_t c : Utf8ToUtf16(nativeName.substr(0, hasExtension ? dot : nativeName.size()))) {
        if (stem.size() == 6) break;
        if (c == u'~' || c == u'?' || c == u'.' || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFD) continue;
        if (std::optional<std::string> one = Utf16ToAnsiExact(std::u16string_view(&c, 1))) stem += *one;
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08X", static_cast<unsigned>(hash));
    std::string alias = stem + tail;
    if (hasExtension)
        if (std::optional<std::string> extension = Utf8ToAnsiExact(nativeName.substr(dot))) alias += *extension;
    return alias;
}

namespace {

// Finds the entry of a folder whose name (or alias) matches an ANSI name
// without regard to case (the first in byte order when several do); empty
// when none.
std::string FindNoCase(const std::string& folder, const std::string& ansiName) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return {};
    std::string want = AnsiFold(ansiName), best;
    while (dirent* e = ::readdir(d)) {
        if (AnsiFold(AnsiNameOf(e->d_name)) != want) continue;
        if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
    }
    ::closedir(d);
    return best;
}

// The entry of a folder whose native (UTF-8) name matches `name` without
// regard to case in any script, by Utf8EqualNoCase's one-to-one letter
// pairs (the first in byte order when several do); empty when none.
std::string FindUtf8NoCase(const std::string& folder, std::string_view name) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return {};
    std::string best;
    while (dirent* e = ::readdir(d)) {
        if (!Utf8EqualNoCase(e->d_name, name)) continue;
        if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
    }
    ::closedir(d);
    return best;
}

std::string Resolve(const std::string& base, const std::vector<std::string>& parts) {
    std::string cur = base;
    bool exists = true;
    for (const auto& part : parts) {
        std::string exact = JoinNative(cur, AnsiToUtf8(part));
        struct stat st;
        if (exists && ::lstat(exact.c_str(), &st) != 0) {
            std::string match = FindNoCase(cur, part);
            if (!match.empty()) {
                cur = JoinNative(cur, match);
                continue;
            }
            exists = false;
        }
        cur = std::move(exact);
    }
    return cur;
}

// The native path, or empty with the last error set.
std::string Native(const char* path, bool* isRoot = nullptr) {
    Parsed p;
    if (!Parse(path, p)) return {};
    if (isRoot) *isRoot = p.parts.empty() && (p.drive || path[0] == '\\' || path[0] == '/');
    return Resolve(p.base, p.parts);
}

bool ParentExists(const std::string& native) {
    size_t slash = native.rfind('/');
    if (slash == std::string::npos) return true;
    std::string parent = slash == 0 ? "/" : native.substr(0, slash);
    struct stat st;
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT means a missing file when its folder exists, else a missing path.
DWORD MissingError(const std::string& native) {
    return ParentExists(native) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD CopyOut(const std::string& s, char* buf, DWORD size) {
    if (buf && s.size() + 1 <= size) {
        std::memcpy(buf, s.c_str(), s.size() + 1);
        return static_cast<DWORD>(s.size());
    }
    return static_cast<DWORD>(s.size() + 1);
}

FILETIME ToFileTime(const timespec& ts) {
    // 100 ns ticks since 1601-01-01; 11644473600 s lie between 1601 and 1970.
    ULONGLONG ticks = (static_cast<ULONGLONG>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                      static_cast<ULONGLONG>(ts.tv_nsec) / 100;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Regular files carry the archive bit, as files written on Windows media do
// (readers that walk folders filter on it); folders carry the directory bit.
DWORD AttributesOf(const struct stat& st) {
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

// ----- open files and share modes ---------------------------------------

class FileObject;

struct ShareTable {
    std::mutex lock;
    std::multimap<std::pair<dev_t, ino_t>, const FileObject*> open;
};

ShareTable& Shares() {
    static ShareTable* t = new ShareTable;  // never destroyed: handles may be closed during exit
    return *t;
}

class FileObject : public KernelObject {
public:
    FileObject(int fd, bool read, bool write, DWORD share, dev_t dev, ino_t ino, bool dir)
        : fd(fd), read(read), write(write), share(share), dev(dev), ino(ino), dir(dir) {}
    ~FileObject() override { ::close(fd); }
    DWORD CloseResult() override;
    void OnClose() override {
        ShareTable& t = Shares();
        std::lock_guard guard(t.lock);
        auto [b, e] = t.open.equal_range({dev, ino});
        for (auto it = b; it != e; ++it) {
            if (it->second == this) {
                t.open.erase(it);
                break;
            }
        }
    }

    const int fd;
    const bool read, write;
    const DWORD share;
    const dev_t dev;
    const ino_t ino;
    const bool dir;

    // The byte ranges this handle locked, as asked for (an unlock names one
    // exactly) and as held ([start, end): stopped short of the share marks).
    // A range is entered before its lock is waited for (so that another
    // thread of the handle meets it) and counts as locked only once granted.
    struct Range {
        ULONGLONG start, length, end;
        bool exclusive;
        bool granted;
        std::uint64_t id;
    };
    std::mutex rangesLock;
    std::vector<Range> ranges;
};

// True when an open for the given access and share mode conflicts with a
// handle already open on the file.  Called with the table locked.
bool Conflicts(ShareTable& t, dev_t dev, ino_t ino, bool read, bool write, DWORD share) {
    if (!read && !write) return false;
    auto [b, e] = t.open.equal_range({dev, ino});
    for (auto it = b; it != e; ++it) {
        const FileObject& o = *it->second;
        if (!o.read && !o.write) continue;  // an attributes-only handle shares everything
        if ((read && !(o.share & FILE_SHARE_READ)) || (write && !(o.share & FILE_SHARE_WRITE)) ||
            (o.read && !(share & FILE_SHARE_READ)) || (o.write && !(share & FILE_SHARE_WRITE)))
            return true;
    }
    return false;
}

// ----- share modes between processes ------------------------------------
//
// Each handle marks what it holds and what it refuses with shared
// open-file-description locks on bytes far beyond any real file's end: one
// byte each for "reads", "writes", "refuses readers", "refuses writers" and
// "refuses deletion".  An opener tests the bytes that its access and its
// share mode would conflict with, and a deleter the "refuses deletion" byte;
// the test and the marking are made under a whole-file flock, so two openers
// of one file never both pass the test before either has marked.  The marks
// go with the handle's descriptor, so a process that ends leaves none.
constexpr off_t kMarkBase = off_t(INT64_MAX - 15);
enum Mark : off_t { kReads = 0, kWrites = 1, kRefusesReaders = 2, kRefusesWriters = 3, kRefusesDelete = 4 };

// Holds the whole-file flock of a descriptor for the guard's lifetime.
// Openers hold it for a few system calls; a flock another program keeps on
// the file (flock(1), a holder stopped in its open) is waited for as long
// as any store waits, then the open is refused as shared elsewhere.  The
// first time it finds the flock held it checks "share.wait" (armed: as a
// hold past the wait).
class ShareGuard {
public:
    explicit ShareGuard(int fd) : fd_(fd) {
        if (fd_ < 0) return;
        bool checked = false, past = false;
        const bool ended = WaitWhileHeld(
            NamedLock::kLongestWaitMs,
            [&] {
                for (;;) {
                    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
                    if (errno == EINTR) continue;
                    if (errno != EWOULDBLOCK) fd_ = -1;  // a file system without flock: no guard, no marks
                    if (fd_ >= 0 && !checked) {
                        checked = true;
                        past = faults::Check("share.wait").has_value();
                    }
                    return fd_ < 0 || past;
                }
            },
            std::chrono::microseconds(100));
        if (!ended || past) {
            fd_ = -1;
            timedOut_ = true;
        }
    }
    ~ShareGuard() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    ShareGuard(const ShareGuard&) = delete;
    ShareGuard& operator=(const ShareGuard&) = delete;
    bool Held() const { return fd_ >= 0; }
    // Another program kept the file's flock past the wait.
    bool TimedOut() const { return timedOut_; }

private:
    int fd_;
    bool timedOut_ = false;
};

// The one-byte lock that stands for a mark.
struct flock MarkLock(short type, off_t mark) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = kMarkBase + mark;
    l.l_len = 1;
    return l;
}

// Whether a handle of another open file description holds the mark.
bool MarkHeld(int fd, off_t mark) {
    struct flock l = MarkLock(F_WRLCK, mark);
    if (::fcntl(fd, F_OFD_GETLK, &l) != 0) return false;
    return l.l_type != F_UNLCK;
}

void SetMark(int fd, off_t mark) {
    struct flock l = MarkLock(F_RDLCK, mark);
    while (::fcntl(fd, F_OFD_SETLK, &l) != 0 && errno == EINTR) {
    }
}

// True when a handle of another process holds the file with a share mode
// that the open asked for conflicts with.  Called under the file's guard.
bool ConflictsAcross(int fd, bool read, bool write, DWORD share) {
    if (!read && !write) return false;
    return (read && MarkHeld(fd, kRefusesReaders)) || (write && MarkHeld(fd, kRefusesWriters)) ||
           (!(share & FILE_SHARE_READ) && MarkHeld(fd, kReads)) ||
           (!(share & FILE_SHARE_WRITE) && MarkHeld(fd, kWrites));
}

// Marks what a new handle holds and refuses.  Called under the file's guard.
void MarkHandle(int fd, bool read, bool write, DWORD share) {
    if (read || write) {
        if (read) SetMark(fd, kReads);
        if (write) SetMark(fd, kWrites);
        if (!(share & FILE_SHARE_READ)) SetMark(fd, kRefusesReaders);
        if (!(share & FILE_SHARE_WRITE)) SetMark(fd, kRefusesWriters);
    }
    if (!(share & FILE_SHARE_DELETE)) SetMark(fd, kRefusesDelete);
}

// The guard a deletion or a rename holds over the file it removes from its
// name, and whether a handle of any process refuses that.
class DeleteGuard {
public:
    explicit DeleteGuard(const std::string& native)
        : fd_(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)), guard_(fd_) {}
    ~DeleteGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    DeleteGuard(const DeleteGuard&) = delete;
    DeleteGuard& operator=(const DeleteGuard&) = delete;
    // A file that cannot be opened for the test (no read permission, a
    // link) is judged by this process's handles alone.
    bool Refused() const { return guard_.TimedOut() || (guard_.Held() && MarkHeld(fd_, kRefusesDelete)); }

private:
    int fd_;
    ShareGuard guard_;
};

// True when every open handle on the file allows it to be deleted or renamed.
bool DeleteAllowed(const std::string& native) {
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return true;
    ShareTable& t = Shares();
    std::lock_guard guard(t.lock);
    auto [b, e] = t.open.equal_range({st.st_dev, st.st_ino});
    for (auto it = b; it != e; ++it)
        if (!(it->second->share & FILE_SHARE_DELETE)) return false;
    return true;
}

std::shared_ptr<FileObject> FileFrom(HANDLE h) {
    auto f = LookupHandleAs<FileObject>(h);
    if (!f) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// ----- find handles -------------------------------------------------------

class FindObject : public KernelObject {
public:
    struct Entry {
        std::string ansi;    // name handed to the caller
        std::string native;  // full native path, for the attributes
    };
    std::mutex lock;
    std::vector<Entry> entries;
    size_t next = 0;
};

void Fill(const FindObject::Entry& e, WIN32_FIND_DATAA* data) {
    std::memset(data, 0, sizeof *data);
    struct stat st;
    if (::stat(e.native.c_str(), &st) == 0 || ::lstat(e.native.c_str(), &st) == 0) {
        data->dwFileAttributes = AttributesOf(st);
        struct stat link;
        if (::lstat(e.native.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        data->ftCreationTime = ToFileTime(st.st_mtim);
        data->ftLastAccessTime = ToFileTime(st.st_atim);
        data->ftLastWriteTime = ToFileTime(st.st_mtim);
        if (!S_ISDIR(st.st_mode)) {
            data->nFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_size) >> 32);
            data->nFileSizeLow = static_cast<DWORD>(st.st_size);
        }
    } else {
        data->dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    }
    std::memcpy(data->cFileName, e.ansi.c_str(), e.ansi.size() + 1);
}

bool Glob(std::string_view p, std::string_view n) {
    size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (pi < p.size() && (p[pi] == '?' || AnsiToLower(p[pi]) == AnsiToLower(n[ni]))) {
            ++pi;
            ++ni;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The error an armed failure point (platform/faults.h) makes a call answer:
// the Win32 code inside a Win32 HRESULT, else the call's own device error.
// A store's own name for the step (ReplaceOptions::faultPrefix) is checked
// after the file layer's.
std::optional<DWORD> InjectedError(std::string_view point, DWORD otherwise, const char* extraPoint = nullptr) {
    auto hr = faults::Check(point);
    if (extraPoint)
        if (auto own = faults::Check(extraPoint); own && !hr) hr = own;
    if (!hr) return std::nullopt;
    return HRESULT_FACILITY(*hr) == FACILITY_WIN32 ? DWORD(HRESULT_CODE(*hr)) : otherwise;
}

}  // namespace

std::string ToNativePath(const char* windowsPath) { return Native(windowsPath); }

std::string DriveFolderRefusal(char letter) {
    std::string why;
    return std::isalpha(static_cast<unsigned char>(letter)) && !DriveFolderOwn(DriveFolder(letter), &why) ? why : "";
}

std::string ResolveBelow(const std::string& nativeFolder, std::string_view ansiRelative) {
    return Resolve(nativeFolder, SplitNormalized(ansiRelative, nullptr));
}

std::string FromNativePath(const char* nativePath) {
    std::string abs = nativePath && nativePath[0] == '/' ? nativePath
                                                         : JoinNative(CurrentNativeDirectory(), nativePath ? nativePath : "");
    std::string norm;
    for (const auto& c : SplitNormalized(abs, nullptr)) norm += "/" + c;
    if (norm.empty()) norm = "/";
    size_t bestLen = 0;
    const char bestDrive = DriveOf(norm, &bestLen);
    // Each name by itself: one the code page cannot hold is given by its
    // alias, which the path rule finds again.
    std::string rest;
    const std::string_view below = std::string_view(norm).substr(bestDrive ? bestLen : 0);
    for (size_t i = 0; i < below.size();) {
        const size_t j = std::min(below.find('/', i + 1), below.size());
        rest += "\\" + AnsiNameOf(below.substr(i + 1, j - i - 1));
        i = j;
    }
    if (!bestDrive) return rest.empty() ? "\\" : rest;
    if (rest.empty()) rest = "\\";
    return std::string(1, bestDrive) + ":" + rest;
}

std::string Utf8PathToAnsi(std::string_view path, bool* unreachable) {
    if (unreachable) *unreachable = false;
    if (std::optional<std::string> whole = Utf8ToAnsiExact(path)) return *std::move(whole);
    std::string ansi;
    size_t i = 0;
    while (i < path.size()) {
        if (IsSep(path[i])) {
            ansi += path[i++];
            continue;
        }
        size_t j = i;
        while (j < path.size() && !IsSep(path[j])) ++j;
        const std::string_view part = path.substr(i, j - i);
        if (std::optional<std::string> converted = Utf8ToAnsiExact(part)) {
            ansi += *converted;
        } else {
            // Only an entry that exists has an alias that finds it again: a
            // new file would be made under the alias instead of its name.
            const std::string folder = ansi.empty() ? CurrentNativeDirectory() : Native(ansi.c_str());
            struct stat st;
            std::string found;
            if (!folder.empty() && ::lstat(JoinNative(folder, std::string(part)).c_str(), &st) == 0) {
                ansi += AnsiNameOf(part);
            } else if (!folder.empty() && !(found = FindUtf8NoCase(folder, part)).empty()) {
                // Found without regard to case, as a name of the code page is.
                ansi += AnsiNameOf(found);
            } else {
                if (unreachable) *unreachable = true;
                ansi += Utf8ToAnsi(part);
            }
        }
        i = j;
    }
    return ansi;
}

std::string Utf16PathToAnsi(std::u16string_view path, bool* unreachable) {
    return Utf8PathToAnsi(Utf16ToUtf8(path), unreachable);
}

bool MatchWildcard(std::string_view pattern, std::string_view name) {
    if (pattern == "*" || pattern == "*.*") return true;
    bool nameHasDot = name.find('.') != std::string_view::npos;
    if (pattern.size() > 1 && pattern.back() == '.' && pattern != "..")
        return !nameHasDot && Glob(pattern.substr(0, pattern.size() - 1), name);
    if (pattern.size() > 2 && pattern.substr(pattern.size() - 2) == ".*" && !nameHasDot &&
        Glob(pattern.substr(0, pattern.size() - 2), name))
        return true;
    return Glob(pattern, name);
}

bool IsFolder(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {
std::atomic<MadeObserver> g_madeObserver{nullptr};

bool IdentityAt(int dirfd, const char* path, int flags, FileIdentity* identity) {
    struct statx sx {};
    if (::statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &sx) != 0) return false;
    identity->device = static_cast<unsigned long long>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    identity->inode = sx.stx_ino;
    identity->birth = (sx.stx_mask & STATX_BTIME)
                          ? static_cast<long long>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec
                          : 0;
    return true;
}

void Tell(const std::string& native, const FileIdentity& made, const FileIdentity* replaced = nullptr) {
    if (const MadeObserver observer = g_madeObserver.load()) observer(native, made, replaced);
}
}  // namespace

bool IdentityOfNative(const std::string& nativePath, FileIdentity* identity) {
    return IdentityAt(AT_FDCWD, nativePath.c_str(), AT_SYMLINK_NOFOLLOW, identity);
}

bool IdentityOfDescriptor(int fd, FileIdentity* identity) { return IdentityAt(fd, "", AT_EMPTY_PATH, identity); }

void SetMadeObserver(MadeObserver observer) { g_madeObserver.store(observer); }

void TellMade(const std::string& nativePath) {
    FileIdentity made;
    if (g_madeObserver.load() && IdentityOfNative(nativePath, &made)) Tell(nativePath, made);
}

bool MakeFolderTree(const std::string& path, std::vector<std::string>* made) {
    std::string folder = path;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (folder.empty()) return false;
    if (IsFolder(folder)) return true;
    // The folders of the path from the top down.
    std::vector<std::string> chain;
    for (std::string p = folder; !p.empty();) {
        chain.push_back(p);
        const size_t cut = p.find_last_of("\\/");
        if (cut == std::string::npos || cut == 0) break;
        p = p.substr(0, cut);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const DWORD a = GetFileAttributesA(it->c_str());
        if (a != INVALID_FILE_ATTRIBUTES) {
            if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return false;  // a file stands in the way
            continue;
        }
        if (it->size() == 2 && (*it)[1] == ':') continue;  // a drive
        // Made meanwhile by someone else is as good as made.
        if (CreateDirectoryA(it->c_str(), nullptr)) {
            if (made) made->push_back(*it);
        } else if (!IsFolder(*it)) {
            return false;
        }
    }
    return IsFolder(folder);
}

void FileHandle::Reset(HANDLE h) {
    if (h_ != INVALID_HANDLE_VALUE && h_ != h) CloseHandle(h_);
    h_ = h;
}

}  // namespace zl

using namespace zl;

namespace zl {
namespace {

DWORD FileObject::CloseResult() { return InjectedError("files.close", ERROR_WRITE_FAULT).value_or(0); }

// CreateFileA over a native path; `mode`: the permissions of a new file.
HANDLE OpenNative(const std::string& native, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                  DWORD dwFlagsAndAttributes, mode_t mode, const char* extraPoint = nullptr) {
    if (const auto e = InjectedError("files.open", ERROR_ACCESS_DENIED, extraPoint)) {
        SetLastError(*e);
        return INVALID_HANDLE_VALUE;
    }
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    bool read = dwDesiredAccess & (GENERIC_READ | GENERIC_ALL);
    bool write = dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL);
    struct stat st;
    bool exists = ::stat(native.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        bool openDir = (dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) &&
                       (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == OPEN_ALWAYS);
        if (!openDir) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        read = write = false;
    }
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    switch (dwCreationDisposition) {
        case CREATE_NEW:
            if (exists) {
                SetLastError(ERROR_FILE_EXISTS);
                return INVALID_HANDLE_VALUE;
            }
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING:
            if (!write) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            [[fallthrough]];
        case OPEN_EXISTING:
            if (!exists) {
                SetLastError(MissingError(native));
                return INVALID_HANDLE_VALUE;
            }
            break;
    }
    // A file deleted or renamed between the open and the share test below is
    // opened again by its name, so a handle never holds a file that its
    // name no longer reaches (a bounded number of times: each retry follows
    // another process's deletion).
    std::shared_ptr<FileObject> file;
    FileIdentity madeIdentity;
    for (int attempt = 0;; ++attempt) {
        // A writer's descriptor is opened for reading as well where the
        // file allows it, so that it can carry the share marks; the handle
        // still reads only when asked to.
        int fd = -1;
        if (write && !read) {
            fd = ::open(native.c_str(), (flags & ~O_WRONLY) | O_RDWR, mode);
            if (fd < 0 && errno != EACCES) fd = -2;
        }
        if (fd == -1) fd = ::open(native.c_str(), flags, mode);
        if (fd < 0) {
            if (fd == -2) fd = ::open(native.c_str(), flags, mode);
            if (fd < 0) {
                int e = errno;
                SetLastError(e == ENOENT ? MissingError(native) : ErrorFromErrno(e));
                return INVALID_HANDLE_VALUE;
            }
        }
        ::fstat(fd, &st);
        if (!exists && (flags & O_CREAT)) IdentityOfDescriptor(fd, &madeIdentity);
        const bool dir = S_ISDIR(st.st_mode);
        file = std::make_shared<FileObject>(fd, read, write, dwShareMode, st.st_dev, st.st_ino, dir);
        const bool marks = !dir && (fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY;
        ShareGuard across(marks ? fd : -1);
        if (across.TimedOut()) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;  // the descriptor closes with the object
        }
        struct stat now;
        if (across.Held() && attempt < 16 &&
            (::stat(native.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
            if (!(flags & O_CREAT)) {
                // The name went while the file was being opened: it is gone.
                if (::stat(native.c_str(), &now) != 0) {
                    SetLastError(MissingError(native));
                    return INVALID_HANDLE_VALUE;
                }
            }
            continue;  // the descriptor closes with the object
        }
        {
            ShareTable& t = Shares();
            std::lock_guard guard(t.lock);
            if (Conflicts(t, st.st_dev, st.st_ino, read, write, dwShareMode) ||
                (across.Held() && ConflictsAcross(fd, read, write, dwShareMode))) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return INVALID_HANDLE_VALUE;  // the descriptor closes with the object
            }
            t.open.emplace(std::make_pair(st.st_dev, st.st_ino), file.get());
        }
        if (across.Held()) MarkHandle(fd, read, write, dwShareMode);
        bool truncate =
            exists && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING);
        std::optional<DWORD> failed;
        if (truncate) failed = InjectedError("files.truncate", ERROR_WRITE_FAULT);
        if (truncate && !failed && ::ftruncate(fd, 0) != 0) failed = ErrorFromErrno(errno);
        if (failed) {
            file->OnClose();
            SetLastError(*failed);
            return INVALID_HANDLE_VALUE;
        }
        break;
    }
    HANDLE h = InsertHandle(file);
    if (!exists && (flags & O_CREAT)) Tell(native, madeIdentity);
    bool existed = exists && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

}  // namespace
}  // namespace zl

HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, const void*,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    std::string native = Native(lpFileName);
    if (native.empty()) return INVALID_HANDLE_VALUE;
    const mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    return OpenNative(native, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes, mode);
}

// ----- replacing a file whole --------------------------------------------

namespace zl {
namespace {

// Flags of the platform's own copies (beside those of files.h).
constexpr DWORD kReplaceGivenMode = 0x200;  // a new file's mode is the given one (cut by the umask), not the old file's
constexpr DWORD kReplaceMove = 0x400;       // a move: the new file keeps the source's mode and owner whole

std::string FolderOf(const std::string& native) {
    const size_t slash = native.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : native.substr(0, slash);
}

std::string LeafOf(const std::string& native) { return native.substr(native.rfind('/') + 1); }

// Flushes a file's contents, or a folder's entries, to the disk.
bool FlushNative(const std::string& native, bool folder) {
    if (const auto e = InjectedError("files.flush", ERROR_WRITE_FAULT)) return Fail(*e);
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return Fail(ErrorFromErrno(errno));
    const bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
    const int e = errno;
    ::close(fd);
    return flushed ? true : Fail(ErrorFromErrno(e));
}

// Whether the file could be opened for writing now (a handle of any process
// that shares no writing refuses it); the last error tells why not.
bool WritableNow(const std::string& native) {
    const HANDLE h = OpenNative(native, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                OPEN_EXISTING, 0, 0666);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// Copies a file's contents and last-write time to a file that takes the
// target's place whole; the source is read as a reader that shares
// everything, so only a holder that refuses readers stops the copy.  A copy
// takes the source's permissions as a new file does (cut by the umask) and
// keeps the replaced file's owner; a move (kReplaceMove) keeps the source's
// permissions and, where the process may set it, its owner.
bool CopyNative(const std::string& from, const std::string& to, DWORD flags, const FileIdentity* judged = nullptr) {
    FileHandle in(OpenNative(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             OPEN_EXISTING, 0, 0666));
    if (!in.IsOpen()) return false;
    const auto source = FileFrom(in.get());
    struct stat st;
    if (!source || ::fstat(source->fd, &st) != 0) return Fail(ErrorFromErrno(errno));
    FileReplacement out;
    ReplaceOptions options;
    options.flags = (flags & ~kReplaceMove) | kReplaceGivenMode | (judged ? kReplaceJudged : 0);
    if (judged) options.judged = *judged;
    if (out.BeginNative(to, options, st.st_mode & 0777) != ERROR_SUCCESS) return false;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
            const DWORD e = GetLastError();
            out.Abandon();
            return Fail(e);
        }
        if (got == 0) break;
        if (out.Write(buffer.data(), got) != ERROR_SUCCESS) return false;
    }
    if (const auto aside = FileFrom(out.Handle())) {
        const timespec times[2] = {st.st_atim, st.st_mtim};  // a copy keeps its last-write time
        ::futimens(aside->fd, times);
        if (flags & kReplaceMove) {
            // The owner first: a change of owner clears the set-id bits.
            if (::fchown(aside->fd, st.st_uid, st.st_gid) != 0) (void)::fchown(aside->fd, (uid_t)-1, st.st_gid);
            ::fchmod(aside->fd, st.st_mode & 07777);
        }
    }
    return out.Commit() == ERROR_SUCCESS;
}

}  // namespace

std::string LinkEnd(const std::string& native) {
    std::string path = native;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) {
            SetLastError(ErrorFromErrno(errno));
            return {};
        }
        if (size_t(n) == link.size()) continue;  // grew meanwhile: read it again
        link.resize(size_t(n));
        if (link.empty()) break;
        path = link[0] == '/' ? link : JoinNative(FolderOf(path), link);
    }
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return {};
}

namespace {

// Whether the name still holds what was judged there (nothing, or the file
// of that identity).
bool StillJudged(const std::string& native, const FileIdentity& judged) {
    FileIdentity now;
    return IdentityOfNative(native, &now) ? now == judged : judged.None();
}

// Whether a file may be replaced: nothing there, or a regular file.
DWORD ReplaceableTarget(const std::string& native) {
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0) return errno == ENOENT ? ERROR_SUCCESS : ErrorFromErrno(errno);
    return S_ISREG(st.st_mode) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// ----- names beside a file ------------------------------------------------
//
// The files a replacement or a name lock makes beside a target are named
// "<stem>.<suffix>", where the stem is the target's name, or, when the name
// and the longest suffix would not fit in one name of the folder, the
// target's name cut short and ended by "~" and a hash of the whole name:
// every name fits, and every writer of one target finds the same stem.

constexpr size_t kNameMax = 255;
// ".<pid>-<serial>.zlpart" at its longest, and room to spare.
constexpr size_t kLongestSuffix = 1 + 10 + 1 + 10 + 7 + 4;

std::string StemOf(const std::string& leaf) {
    if (leaf.size() + kLongestSuffix <= kNameMax) return leaf;
    size_t cut = kNameMax - kLongestSuffix - 9;
    // Never inside a UTF-8 sequence: the stem stays a name of whole characters.
    while (cut > 0 && (static_cast<unsigned char>(leaf[cut]) & 0xC0) == 0x80) --cut;
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08X", static_cast<unsigned>(NameHash(leaf)));
    return leaf.substr(0, cut) + tail;
}

// "<pid>-<serial>.zlpart" after "<stem>.": the writer's process id, or 0
// when the name is no aside file of that form.
pid_t AsideWriter(std::string_view entry, std::string_view stem) {
    constexpr std::string_view kTail = ".zlpart";
    if (entry.size() <= stem.size() + 1 + kTail.size() || entry.compare(0, stem.size(), stem) != 0 ||
        entry[stem.size()] != '.' || entry.substr(entry.size() - kTail.size()) != kTail)
        return 0;
    const std::string_view mid = entry.substr(stem.size() + 1, entry.size() - stem.size() - 1 - kTail.size());
    const size_t dash = mid.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == mid.size() || dash > 10 || mid.size() - dash > 11)
        return 0;
    long long pid = 0;
    for (size_t i = 0; i < mid.size(); ++i) {
        if (i == dash) continue;
        if (mid[i] < '0' || mid[i] > '9') return 0;
        if (i < dash) pid = pid * 10 + (mid[i] - '0');
    }
    return pid > 0 && pid <= INT32_MAX ? pid_t(pid) : 0;
}

// Removes the aside files of a target that a writer left when it was killed:
// one whose process is gone and that no handle of any process holds open
// for writing.  An aside file of a live writer is never touched (its
// process lives, and its handle marks the file while it writes).
void RemoveLeftAsideFiles(const std::string& folder, const std::string& stem) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> left;
    while (dirent* e = ::readdir(d)) {
        const pid_t writer = AsideWriter(e->d_name, stem);
        if (writer == 0 || writer == ::getpid()) continue;
        if (::kill(writer, 0) == 0 || errno != ESRCH) continue;  // the writer lives (or is not ours to ask)
        left.push_back(JoinNative(folder, e->d_name));
    }
    ::closedir(d);
    for (const std::string& path : left) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st;
        const bool unheld = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !MarkHeld(fd, kWrites);
        ::close(fd);
        if (unheld) ::unlink(path.c_str());
    }
}

}  // namespace

std::string SerializedAsideOf(const std::string& target) {
    return JoinNative(FolderOf(target), StemOf(LeafOf(target)) + ".zlpart");
}

DWORD FileReplacement::Fail(DWORD error) {
    Abandon();
    SetLastError(error);
    return error;
}

DWORD FileReplacement::Step(const char* step, DWORD otherwise) {
    const std::string point = std::string("files.") + step;
    std::string own;
    if (options_.faultPrefix) own = std::string(options_.faultPrefix) + "." + step;
    const auto e = InjectedError(point, otherwise, own.empty() ? nullptr : own.c_str());
    return e ? *e : ERROR_SUCCESS;
}

DWORD FileReplacement::OwnStep(const char* step, DWORD otherwise) {
    if (!options_.faultPrefix) return ERROR_SUCCESS;
    const auto e = InjectedError(std::string(options_.faultPrefix) + "." + step, otherwise);
    return e ? *e : ERROR_SUCCESS;
}

DWORD FileReplacement::Begin(const char* path, const ReplaceOptions& options) {
    const std::string native = Native(path);
    if (native.empty()) {
        const DWORD e = GetLastError();
        return Fail(e ? e : ERROR_PATH_NOT_FOUND);
    }
    return BeginNative(native, options, 0666);
}

DWORD FileReplacement::BeginNative(const std::string& nativePath, const ReplaceOptions& options, unsigned mode) {
    Abandon();
    options_ = options;
    replaced_ = false;
    made_ = {};
    if (nativePath.empty() || nativePath.back() == '/') return Fail(ERROR_INVALID_NAME);
    // A link is written through: its target takes the new contents, and the
    // link stays a link.
    const bool judged = options_.flags & kReplaceJudged;
    target_ = (options_.flags & kReplaceNoLinks) || judged ? nativePath : LinkEnd(nativePath);
    if (target_.empty()) return Fail(GetLastError());
    if (const DWORD e = ReplaceableTarget(target_)) return Fail(e);
    if (!ParentExists(target_)) return Fail(ERROR_PATH_NOT_FOUND);
    if ((options_.flags & kReplaceNoClobber) && ::access(target_.c_str(), F_OK) == 0) return Fail(ERROR_FILE_EXISTS);
    if (judged && !StillJudged(target_, options_.judged)) return Fail(ERROR_FILE_EXISTS);
    struct stat old;
    const bool replacing = (judged ? ::lstat(target_.c_str(), &old) : ::stat(target_.c_str(), &old)) == 0;
    // A new file is made as open(2) makes one, so the umask cuts its mode; a
    // replaced file keeps its mode and owner whole.
    const bool keepOld = replacing && !(options_.flags & kReplaceGivenMode);
    const mode_t create = keepOld ? old.st_mode & 07777 : mode_t(mode) & 07777;
    static std::atomic<unsigned> serial{0};
    // A name of the same folder that no reader takes for the target's.
    const std::string stem = StemOf(LeafOf(target_));
    const std::string folder = FolderOf(target_);
    if (!(options_.flags & kReplaceSerialized)) RemoveLeftAsideFiles(folder, stem);
    std::string aside;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (options_.flags & kReplaceSerialized) {
            aside = SerializedAsideOf(target_);
            ::unlink(aside.c_str());  // left by a writer that was killed
        } else {
            aside = JoinNative(folder, stem + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) +
                                           ".zlpart");
        }
        const HANDLE h = OpenNative(aside, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CREATE_NEW, 0, create,
                                    options_.faultPrefix ? (std::string(options_.faultPrefix) + ".open").c_str()
                                                         : nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_.Reset(h);
            aside_ = aside;
            if (replacing) {
                if (const auto f = FileFrom(h)) {
                    // The owner first (a change of owner clears the set-id
                    // bits); a process that may not give a file away leaves
                    // it its own, as a new file.
                    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
                        if (::fchown(f->fd, old.st_uid, old.st_gid) != 0) (void)::fchown(f->fd, (uid_t)-1, old.st_gid);
                    if (keepOld) ::fchmod(f->fd, create);
                }
            }
            SetLastError(ERROR_SUCCESS);
            return ERROR_SUCCESS;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return Fail(GetLastError());
    }
    return Fail(ERROR_FILE_EXISTS);
}

DWORD FileReplacement::Write(const void* data, size_t size) {
    if (!handle_.IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    const char* p = static_cast<const char*>(data);
    do {
        if (const DWORD e = OwnStep("write", ERROR_WRITE_FAULT)) return Fail(e);
        const DWORD chunk = DWORD(std::min<size_t>(size, size_t(1) << 30));
        DWORD done = 0;
        if (!WriteFile(handle_.get(), p, chunk, &done, nullptr)) return Fail(GetLastError());
        p += chunk;
        size -= chunk;
    } while (size > 0);
    return ERROR_SUCCESS;
}

DWORD FileReplacement::Commit() {
    if (!handle_.IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    // The contents reach the disk before the name does: a crash after the
    // rename never finds the new name over an empty or partial file (a
    // scratch file, gone with its run, is spared the wait).
    // (FlushFileBuffers and CloseHandle check the file layer's own points.)
    if (!(options_.flags & kReplaceScratch)) {
        if (const DWORD e = OwnStep("flush", ERROR_WRITE_FAULT)) return Fail(e);
        if (!FlushFileBuffers(handle_.get())) return Fail(GetLastError());
    }
    const DWORD closeFault = OwnStep("close", ERROR_WRITE_FAULT);
    if (!CloseHandle(handle_.Release())) return Fail(GetLastError());
    if (closeFault) return Fail(closeFault);
    if (const DWORD e = ReplaceableTarget(target_)) return Fail(e);
    if (options_.flags & kReplaceJudged) return CommitJudged();
    {
        const bool noClobber = options_.flags & kReplaceNoClobber;
        // As MoveFileExA: a handle of any process that shares no deletion keeps its file's name.
        std::optional<DeleteGuard> across;
        struct stat st;
        if (!noClobber && ::lstat(target_.c_str(), &st) == 0) {
            across.emplace(target_);
            if (across->Refused() || !DeleteAllowed(target_)) return Fail(ERROR_SHARING_VIOLATION);
        }
        if (const DWORD e = Step("rename", ERROR_ACCESS_DENIED)) return Fail(e);
        if (const DWORD e = options_.heldLock    ? options_.heldLock->Verify()
                            : verifyHeld_         ? verifyHeld_()
                                                  : ERROR_SUCCESS) {
            // The aside name may be the new holder's file by now: left
            // as it is, for the holders' own clearing of strays.
            handle_.Close();
            aside_.clear();
            SetLastError(e);
            return e;
        }
        FileIdentity made, oldIdentity;
        const bool known = IdentityOfNative(aside_, &made);
        const bool hadOld = !noClobber && IdentityOfNative(target_, &oldIdentity);
        if (::renameat2(AT_FDCWD, aside_.c_str(), AT_FDCWD, target_.c_str(), noClobber ? RENAME_NOREPLACE : 0) != 0)
            return Fail(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
        replaced_ = true;
        if (known) {
            made_ = made;
            Tell(target_, made, hadOld ? &oldIdentity : nullptr);
        }
    }
    return Settle();
}

// The judged file's place: a rename that never replaces where nothing was,
// else an exchange with the file there, kept only when what came out is the
// file judged.  Between the exchange and its undoing the name shows the
// other file's former self for an instant; nothing is lost either way.
DWORD FileReplacement::CommitJudged() {
    const FileIdentity& judged = options_.judged;
    std::optional<DeleteGuard> across;
    if (!judged.None()) {
        across.emplace(target_);
        if (across->Refused() || !DeleteAllowed(target_)) return Fail(ERROR_SHARING_VIOLATION);
    }
    if (const DWORD e = Step("rename", ERROR_ACCESS_DENIED)) return Fail(e);
    if (options_.heldLock)
        if (const DWORD e = options_.heldLock->Verify()) {
            handle_.Close();
            aside_.clear();
            SetLastError(e);
            return e;
        }
    FileIdentity made;
    const bool known = IdentityOfNative(aside_, &made);
    if (judged.None()) {
        // A file system without the rename that never replaces takes a
        // second name, which never replaces either, and drops the first.
        if (::renameat2(AT_FDCWD, aside_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0 &&
            (errno != EINVAL || ::link(aside_.c_str(), target_.c_str()) != 0 || ::unlink(aside_.c_str()) != 0))
            return Fail(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
        replaced_ = true;
        if (known) {
            made_ = made;
            Tell(target_, made);
        }
        aside_.clear();
        return Settle();
    }
    if (::renameat2(AT_FDCWD, aside_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL) return Fail(errno == ENOENT ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
        // A file system that cannot exchange two names: the judged file is
        // checked right before a plain rename, the one window left open.
        if (!StillJudged(target_, judged)) return Fail(ERROR_FILE_EXISTS);
        if (::rename(aside_.c_str(), target_.c_str()) != 0) return Fail(ErrorFromErrno(errno));
        replaced_ = true;
        aside_.clear();
        if (known) {
            made_ = made;
            Tell(target_, made, &judged);
        }
        return Settle();
    }
    FileIdentity out;
    if (!IdentityOfNative(aside_, &out) || out != judged) {
        // Another file took the name after it was judged: it goes back.
        if (::renameat2(AT_FDCWD, aside_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
            // It cannot go back under its name: it keeps the aside one, and
            // the new file stays where it is; said as a failure.
            aside_.clear();
            SetLastError(ERROR_FILE_EXISTS);
            return ERROR_FILE_EXISTS;
        }
        return Fail(ERROR_FILE_EXISTS);
    }
    replaced_ = true;
    ::unlink(aside_.c_str());  // the judged file, now under the aside name
    aside_.clear();
    if (known) {
        made_ = made;
        Tell(target_, made, &judged);
    }
    return Settle();
}

// After the new file took its name: the folder flushed, so that the rename
// itself survives a power cut.
DWORD FileReplacement::Settle() {
    aside_.clear();
    if (options_.flags & kReplaceScratch) {
        SetLastError(ERROR_SUCCESS);
        return ERROR_SUCCESS;
    }
    // The rename itself reaches the disk with the folder.
    if (const DWORD e = OwnStep("flush", ERROR_WRITE_FAULT)) return Fail(e);
    if (!FlushNative(FolderOf(target_), true)) return Fail(GetLastError());
    SetLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
}

void FileReplacement::Abandon() {
    handle_.Close();
    if (!aside_.empty()) ::unlink(aside_.c_str());
    aside_.clear();
}

DWORD FileNameLock::Acquire(const char* path) {
    Release();
    const std::string native = Native(path);
    if (native.empty()) {
        const DWORD e = GetLastError();
        SetLastError(e ? e : ERROR_PATH_NOT_FOUND);
        return e ? e : ERROR_PATH_NOT_FOUND;
    }
    const std::string target = LinkEnd(native);
    if (target.empty() || target.back() == '/') {
        const DWORD e = target.empty() ? GetLastError() : ERROR_INVALID_NAME;
        SetLastError(e);
        return e;
    }
    const DWORD e = lock_.AcquireNative(FolderOf(target), LeafOf(target), NamedLock::kExclusive,
                                        NamedLock::kLongestWaitMs);
    SetLastError(e);
    return e;
}

DWORD ReplaceFileContents(const char* path, std::string_view contents, const ReplaceOptions& options) {
    FileReplacement r;
    if (const DWORD e = r.Begin(path, options)) return e;
    if (const DWORD e = r.Write(contents.data(), contents.size())) return e;
    return r.Commit();
}

DWORD ReplaceFileContents(const char* path, const std::function<DWORD(HANDLE aside)>& write,
                          const ReplaceOptions& options) {
    FileReplacement r;
    if (const DWORD e = r.Begin(path, options)) return e;
    if (const DWORD e = write(r.Handle())) {
        r.Abandon();
        SetLastError(e);
        return e;
    }
    return r.Commit();
}

}  // namespace zl

BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              void* lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    auto f = FileFrom(hFile);
    if (!f) return FALSE;
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead)) return Fail(ERROR_INVALID_PARAMETER);
    if (!f->read) return Fail(ERROR_ACCESS_DENIED);
    if (const auto e = InjectedError("files.read", ERROR_READ_FAULT)) return Fail(*e);
    DWORD done = 0;
    while (done < nNumberOfBytesToRead) {
        ssize_t n = ::read(f->fd, static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(ErrorFromErrno(errno) == ERROR_WRITE_FAULT ? ERROR_READ_FAULT : ErrorFromErrno(errno));
        if (n == 0) break;
        done += static_cast<DWORD>(n);
        if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
    }
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite, DWORD* lpNumberOfBytesWritten,
               void* lpOverlapped) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    auto f = FileFrom(hFile);
    if (!f) return FALSE;
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite)) return Fail(ERROR_INVALID_PARAMETER);
    if (!f->write) return Fail(ERROR_ACCESS_DENIED);
    if (const auto e = InjectedError("files.write", ERROR_WRITE_FAULT)) return Fail(*e);
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        ssize_t n = ::write(f->fd, static_cast<const char*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(n < 0 ? ErrorFromErrno(errno) : ERROR_WRITE_FAULT);
        done += static_cast<DWORD>(n);
        if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
    }
    return TRUE;
}

namespace {

// Moves the file pointer; false with the last error set on failure.
bool Seek(HANDLE hFile, LONGLONG distance, DWORD method, LONGLONG& newPos, bool fits32) {
    auto f = FileFrom(hFile);
    if (!f) return false;
    LONGLONG base;
    if (method == FILE_BEGIN) {
        base = 0;
    } else if (method == FILE_CURRENT) {
        base = ::lseek(f->fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st;
        base = ::fstat(f->fd, &st) == 0 ? st.st_size : -1;
    } else {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (base < 0) return Fail(ErrorFromErrno(errno));
    if (distance > 0 && base > INT64_MAX - distance) return Fail(ERROR_INVALID_PARAMETER);
    newPos = base + distance;
    if (newPos < 0) return Fail(ERROR_NEGATIVE_SEEK);
    if (fits32 && newPos > 0xFFFFFFFELL) return Fail(ERROR_INVALID_PARAMETER);
    if (::lseek(f->fd, newPos, SEEK_SET) < 0) return Fail(ErrorFromErrno(errno));
    return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    LONGLONG distance = lpDistanceToMoveHigh
                            ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh))
                                                     << 32) |
                                                    static_cast<DWORD>(lDistanceToMove))
                            : lDistanceToMove;
    LONGLONG pos = 0;
    if (!Seek(hFile, distance, dwMoveMethod, pos, !lpDistanceToMoveHigh)) return INVALID_SET_FILE_POINTER;
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(pos >> 32);
    SetLastError(ERROR_SUCCESS);  // a low part of 0xFFFFFFFF is then told apart from failure
    return static_cast<DWORD>(pos);
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod) {
    LONGLONG pos = 0;
    if (!Seek(hFile, liDistanceToMove.QuadPart, dwMoveMethod, pos, false)) return FALSE;
    if (lpNewFilePointer) lpNewFilePointer->QuadPart = pos;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
    auto f = FileFrom(hFile);
    if (!f) return FALSE;
    if (!f->write) return Fail(ERROR_ACCESS_DENIED);
    if (const auto e = InjectedError("files.setsize", ERROR_WRITE_FAULT)) return Fail(*e);
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f->fd, pos) != 0) return Fail(ErrorFromErrno(errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
    auto f = FileFrom(hFile);
    if (!f) return FALSE;
    if (const auto e = InjectedError("files.flush", ERROR_WRITE_FAULT)) return Fail(*e);
    if (::fsync(f->fd) != 0 && errno != EINVAL) return Fail(ErrorFromErrno(errno));
    return TRUE;
}

namespace {

// Open-file-description locks: owned by the handle, not the process, so two
// handles of one process exclude each other as two processes do.  Locks of
// one descriptor merge in the kernel, so the handle keeps its own ranges to
// answer as Windows does: an exclusive lock overlapping any range the handle
// holds already is refused, a shared one may lie over the handle's own
// exclusive range (which stays exclusive), and each unlock names one locked
// range exactly (the exclusive one first where both cover it).

bool SetRange(int fd, short type, int command, ULONGLONG start, ULONGLONG end) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(start);
    l.l_len = off_t(end - start);
    while (::fcntl(fd, command, &l) != 0) {
        if (errno == EINTR) continue;
        return false;
    }
    return true;
}

// What the handle's ranges hold of [a, b), segment by segment: exclusive
// where one of them is, shared where only shared ones are, nothing
// elsewhere.  `f(from, to, type)`, type F_WRLCK, F_RDLCK or F_UNLCK.
template <class F>
void Segments(const std::vector<FileObject::Range>& ranges, ULONGLONG a, ULONGLONG b, F&& f) {
    std::vector<ULONGLONG> cuts{a, b};
    for (const auto& r : ranges) {
        if (r.start > a && r.start < b) cuts.push_back(r.start);
        if (r.end > a && r.end < b) cuts.push_back(r.end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        short type = F_UNLCK;
        for (const auto& r : ranges) {
            if (r.start > cuts[i] || r.end < cuts[i + 1]) continue;
            if (r.exclusive) type = F_WRLCK;
            else if (type == F_UNLCK) type = F_RDLCK;
        }
        f(cuts[i], cuts[i + 1], type);
    }
}

// Brings the kernel's locks of [a, b) back to what the handle's ranges
// hold there.  Only unlocks and downgrades to shared, which never wait or fail.
void Restore(FileObject& f, ULONGLONG a, ULONGLONG b) {
    Segments(f.ranges, a, b, [&](ULONGLONG from, ULONGLONG to, short type) {
        if (type != F_WRLCK) SetRange(f.fd, type, F_OFD_SETLK, from, to);
    });
}

bool Overlap(const FileObject::Range& r, ULONGLONG start, ULONGLONG end) { return r.start < end && start < r.end; }

// The bytes a range holds: from its start, stopped short of the share
// marks (a length of 0 reaches up to them).  False when it starts among them.
bool Held(const OVERLAPPED* at, DWORD low, DWORD high, ULONGLONG* start, ULONGLONG* length, ULONGLONG* end) {
    *start = (ULONGLONG(at->OffsetHigh) << 32) | at->Offset;
    *length = (ULONGLONG(high) << 32) | low;
    if (*start >= ULONGLONG(kMarkBase)) return false;
    const ULONGLONG room = ULONGLONG(kMarkBase) - *start;
    *end = *start + (*length == 0 || *length > room ? room : *length);
    return true;
}

BOOL RangeLock(HANDLE hFile, bool exclusive, bool wait, DWORD low, DWORD high, const OVERLAPPED* at) {
    auto f = FileFrom(hFile);
    if (!f) return FALSE;
    if (!at) return Fail(ERROR_INVALID_PARAMETER);
    ULONGLONG start, length, end;
    if (!Held(at, low, high, &start, &length, &end)) return Fail(ERROR_INVALID_PARAMETER);
    if (exclusive && !f->write) return Fail(ERROR_ACCESS_DENIED);
    if (!exclusive && !f->read) return Fail(ERROR_ACCESS_DENIED);
    std::vector<FileObject::Range> mine;  // the handle's exclusive ranges a shared lock lies over
    static std::atomic<std::uint64_t> serial{0};
    const std::uint64_t id = ++serial;
    {
        std::lock_guard guard(f->rangesLock);
        for (const auto& r : f->ranges) {
            if (!Overlap(r, start, end)) continue;
            if (exclusive) return Fail(ERROR_LOCK_VIOLATION);  // as on Windows, even its own range
            if (r.exclusive && r.granted) mine.push_back(r);
        }
        // Held while the lock is waited for, so another thread of the same
        // handle meets it; not yet granted, so no thread unlocks it meanwhile.
        f->ranges.push_back({start, length, end, exclusive, false, id});
    }
    const int command = wait ? F_OFD_SETLKW : F_OFD_SETLK;
    bool ok = true;
    int error = 0;
    Segments(mine, start, end, [&](ULONGLONG from, ULONGLONG to, short type) {
        if (!ok || type == F_WRLCK) return;  // the handle's own exclusive bytes stay exclusive
        ok = SetRange(f->fd, exclusive ? F_WRLCK : F_RDLCK, command, from, to);
        error = errno;
    });
    std::lock_guard guard(f->rangesLock);
    const auto own = std::find_if(f->ranges.begin(), f->ranges.end(), [&](const auto& r) { return r.id == id; });
    if (ok) {
        if (own != f->ranges.end()) own->granted = true;
        return TRUE;
    }
    if (own != f->ranges.end()) f->ranges.erase(own);
    Restore(*f, start, end);
    return Fail(error == EAGAIN || error == EACCES ? ERROR_LOCK_VIOLATION : ErrorFromErrno(error));
}

BOOL RangeUnlock(HANDLE hFile, DWORD low, DWORD high, const OVERLAPPED* at) {
    auto f = FileFrom(hFile);
    if (!f) return FALSE;
    if (!at) return Fail(ERROR_INVALID_PARAMETER);
    ULONGLONG start, length, end;
    if (!Held(at, low, high, &start, &length, &end)) return Fail(ERROR_NOT_LOCKED);
    std::lock_guard guard(f->rangesLock);
    auto match = f->ranges.end();
    for (auto it = f->ranges.begin(); it != f->ranges.end(); ++it) {
        // A lock another thread still waits for is not this handle's yet.
        if (!it->granted || it->start != start || it->length != length) continue;
        if (match == f->ranges.end() || (it->exclusive && !match->exclusive)) match = it;
    }
    if (match == f->ranges.end()) return Fail(ERROR_NOT_LOCKED);
    f->ranges.erase(match);
    Restore(*f, start, end);
    return TRUE;
}

}  // namespace

BOOL LockFileEx(HANDLE hFile, DWORD dwFlags, DWORD, DWORD nNumberOfBytesToLockLow, DWORD nNumberOfBytesToLockHigh,
                OVERLAPPED* lpOverlapped) {
    return RangeLock(hFile, dwFlags & LOCKFILE_EXCLUSIVE_LOCK, !(dwFlags & LOCKFILE_FAIL_IMMEDIATELY),
                     nNumberOfBytesToLockLow, nNumberOfBytesToLockHigh, lpOverlapped);
}

BOOL UnlockFileEx(HANDLE hFile, DWORD, DWORD nNumberOfBytesToUnlockLow, DWORD nNumberOfBytesToUnlockHigh,
                  OVERLAPPED* lpOverlapped) {
    return RangeUnlock(hFile, nNumberOfBytesToUnlockLow, nNumberOfBytesToUnlockHigh, lpOverlapped);
}

BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize) {
    auto f = FileFrom(hFile);
    if (!f) return FALSE;
    if (!lpFileSize) return Fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    if (::fstat(f->fd, &st) != 0) return Fail(ErrorFromErrno(errno));
    lpFileSize->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE hFile, DWORD* lpFileSizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart);
}

BOOL GetFileTime(HANDLE hFile, FILETIME* lpCreationTime, FILETIME* lpLastAccessTime, FILETIME* lpLastWriteTime) {
    auto f = FileFrom(hFile);
    if (!f) return FALSE;
    struct stat st;
    if (::fstat(f->fd, &st) != 0) return Fail(ErrorFromErrno(errno));
    // Linux keeps no creation time in stat: the last-write time stands in.
    if (lpCreationTime) *lpCreationTime = ToFileTime(st.st_mtim);
    if (lpLastAccessTime) *lpLastAccessTime = ToFileTime(st.st_atim);
    if (lpLastWriteTime) *lpLastWriteTime = ToFileTime(st.st_mtim);
    return TRUE;
}

DWORD GetFileAttributesA(const char* lpFileName) {
    std::string native = Native(lpFileName);
    if (native.empty()) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) {
        SetLastError(errno == ENOENT ? MissingError(native) : ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st);
}

BOOL SetFileAttributesA(const char* lpFileName, DWORD dwFileAttributes) {
    std::string native = Native(lpFileName);
    if (native.empty()) return FALSE;
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return Fail(errno == ENOENT ? MissingError(native) : ErrorFromErrno(errno));
    mode_t mode = st.st_mode & 07777;
    mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    if (::chmod(native.c_str(), mode) != 0) return Fail(ErrorFromErrno(errno));
    return TRUE;
}

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
    if (!lpFileName || !lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string_view spec(lpFileName);
    size_t cut = spec.find_last_of("\\/");
    std::string folderPart, pattern;
    if (cut == std::string_view::npos) {
        bool drive = spec.size() >= 2 && spec[1] == ':';
        folderPart = drive ? std::string(spec.substr(0, 2)) : ".";
        pattern = spec.substr(drive ? 2 : 0);
    } else {
        folderPart = spec.substr(0, cut + 1);
        pattern = spec.substr(cut + 1);
    }
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool isRoot = false;
    std::string folder = Native(folderPart.c_str(), &isRoot);
    if (folder.empty()) return INVALID_HANDLE_VALUE;
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    if (!isRoot) {
        for (const char* dot : {".", ".."})
            if (MatchWildcard(pattern, dot)) find->entries.push_back({dot, JoinNative(folder, dot)});
    }
    size_t dots = find->entries.size();
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string ansi = AnsiNameOf(e->d_name);
        if (ansi.size() >= MAX_PATH || !MatchWildcard(pattern, ansi)) continue;
        find->entries.push_back({std::move(ansi), JoinNative(folder, e->d_name)});
    }
    ::closedir(d);
    std::sort(find->entries.begin() + static_cast<long>(dots), find->entries.end(), [](const auto& a, const auto& b) {
        int c = AnsiCompareNoCase(a.ansi, b.ansi);
        return c != 0 ? c < 0 : a.ansi < b.ansi;
    });
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    Fill(find->entries[0], lpFindFileData);
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(find);
}

BOOL FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData) {
    auto find = LookupHandleAs<FindObject>(hFindFile);
    if (!find) return Fail(ERROR_INVALID_HANDLE);
    if (!lpFindFileData) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(find->lock);
    if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES);
    Fill(find->entries[find->next++], lpFindFileData);
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
    if (!LookupHandleAs<FindObject>(hFindFile)) return Fail(ERROR_INVALID_HANDLE);
    return RemoveHandle(hFindFile) ? TRUE : FALSE;
}

BOOL CreateDirectoryA(const char* lpPathName, const void*) {
    std::string native = Native(lpPathName);
    if (native.empty()) return FALSE;
    if (const auto e = InjectedError("files.mkdir", ERROR_ACCESS_DENIED)) return Fail(*e);
    if (::mkdir(native.c_str(), 0777) != 0) {
        int e = errno;
        return Fail(e == EEXIST ? ERROR_ALREADY_EXISTS : e == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(e));
    }
    TellMade(native);
    return TRUE;
}

BOOL RemoveDirectoryA(const char* lpPathName) {
    std::string native = Native(lpPathName);
    if (native.empty()) return FALSE;
    if (const auto e = InjectedError("files.rmdir", ERROR_ACCESS_DENIED)) return Fail(*e);
    if (::rmdir(native.c_str()) != 0) {
        int e = errno;
        if (e == ENOENT) return Fail(MissingError(native));
        return Fail(e == ENOTDIR ? ERROR_DIRECTORY : e == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(e));
    }
    return TRUE;
}

BOOL DeleteFileA(const char* lpFileName) {
    std::string native = Native(lpFileName);
    if (native.empty()) return FALSE;
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0) return Fail(MissingError(native));
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
    const DeleteGuard across(native);
    if (across.Refused() || !DeleteAllowed(native)) return Fail(ERROR_SHARING_VIOLATION);
    if (const auto e = InjectedError("files.delete", ERROR_ACCESS_DENIED)) return Fail(*e);
    if (::unlink(native.c_str()) != 0) return Fail(ErrorFromErrno(errno));
    return TRUE;
}

BOOL MoveFileExA(const char* lpExistingFileName, const char* lpNewFileName, DWORD dwFlags) {
    std::string from = Native(lpExistingFileName);
    if (from.empty()) return FALSE;
    std::string to = Native(lpNewFileName);
    if (to.empty()) return FALSE;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return Fail(MissingError(from));
    if (to == from) {
        // The new name differs in case only (or not at all): rename to the
        // spelling the caller gave.
        std::string_view given(lpNewFileName);
        size_t cut = given.find_last_of("\\/");
        std::string leaf = AnsiToUtf8(cut == std::string_view::npos ? given : given.substr(cut + 1));
        to = from.substr(0, from.rfind('/') + 1) + leaf;
        if (to == from) return TRUE;
        const DeleteGuard across(from);
        if (across.Refused() || !DeleteAllowed(from)) return Fail(ERROR_SHARING_VIOLATION);
        if (const auto e = InjectedError("files.rename", ERROR_ACCESS_DENIED)) return Fail(*e);
        return ::rename(from.c_str(), to.c_str()) == 0 ? TRUE : Fail(ErrorFromErrno(errno));
    }
    std::optional<DeleteGuard> acrossFrom(std::in_place, from);
    if (acrossFrom->Refused() || !DeleteAllowed(from)) return Fail(ERROR_SHARING_VIOLATION);
    struct stat target;
    std::optional<DeleteGuard> acrossTo;
    if (::lstat(to.c_str(), &target) == 0) {
        if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
        if (S_ISDIR(target.st_mode) || S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        if (!(target.st_dev == st.st_dev && target.st_ino == st.st_ino)) acrossTo.emplace(to);
        if ((acrossTo && acrossTo->Refused()) || !DeleteAllowed(to)) return Fail(ERROR_SHARING_VIOLATION);
    } else if (!ParentExists(to)) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    const bool through = dwFlags & MOVEFILE_WRITE_THROUGH;
    if (through && !S_ISDIR(st.st_mode) && !FlushNative(from, false)) return FALSE;
    if (const auto e = InjectedError("files.rename", ERROR_ACCESS_DENIED)) return Fail(*e);
    if (::rename(from.c_str(), to.c_str()) == 0) {
        if (!through) return TRUE;
        // The new name on the disk, and the old one gone from it.
        if (!FlushNative(FolderOf(to), true)) return FALSE;
        return FolderOf(from) == FolderOf(to) || FlushNative(FolderOf(from), true) ? TRUE : FALSE;
    }
    if (errno != EXDEV) return Fail(ErrorFromErrno(errno));
    if (!(dwFlags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // To another file system: the copy takes the target's place whole, and
    // only then the original goes.  The guards go first: the copy opens both
    // files as every other opener does, and would wait for this call's own
    // guards.  The copy's replacement checks the target's holders again.
    acrossFrom.reset();
    acrossTo.reset();
    if (!CopyNative(from, to, kReplaceMove)) return FALSE;
    // As on Windows, a source that cannot go (a holder that came meanwhile
    // and shares no deletion) stays, and the move has still succeeded.
    const DeleteGuard again(from);
    if (!again.Refused() && DeleteAllowed(from)) ::unlink(from.c_str());
    return TRUE;
}

BOOL MoveFileA(const char* lpExistingFileName, const char* lpNewFileName) {
    return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL CopyFileA(const char* lpExistingFileName, const char* lpNewFileName, BOOL bFailIfExists) {
    std::string from = Native(lpExistingFileName);
    if (from.empty()) return FALSE;
    std::string to = Native(lpNewFileName);
    if (to.empty()) return FALSE;
    struct stat st;
    if (::stat(from.c_str(), &st) != 0) return Fail(MissingError(from));
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    struct stat target;
    if (::stat(to.c_str(), &target) == 0) {
        if (bFailIfExists) return Fail(ERROR_FILE_EXISTS);
        if (S_ISDIR(target.st_mode) || (target.st_dev == st.st_dev && target.st_ino == st.st_ino))
            return Fail(ERROR_ACCESS_DENIED);
        // The copy writes the target as a writer would: a handle of any
        // process that shares no writing refuses it, as on Windows.
        if (!WritableNow(to)) return FALSE;
    } else if (!ParentExists(to)) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    return CopyNative(from, to, bFailIfExists ? kReplaceNoClobber : 0) ? TRUE : FALSE;
}

bool zl::CopyJudged(const std::string& from, const std::string& to, const FileIdentity& judged) {
    // As CopyFileA: a file that a handle sharing no writing holds is refused.
    if (!judged.None() && !WritableNow(to)) return false;
    return CopyNative(from, to, 0, &judged);
}

std::string zl::NativeTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp == '/' ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

DWORD GetTempPathA(DWORD nBufferLength, char* lpBuffer) {
    std::string path = FromNativePath(zl::NativeTempFolder().c_str());
    if (path.back() != '\\') path += '\\';
    return CopyOut(path, lpBuffer, nBufferLength);
}

UINT GetTempFileNameA(const char* lpPathName, const char* lpPrefixString, UINT uUnique, char* lpTempFileName) {
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string base = lpPathName;
    if (!base.empty() && !IsSep(base.back())) base += '\\';
    base += std::string(lpPrefixString ? lpPrefixString : "").substr(0, 3);
    auto nameFor = [&](UINT u) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", u & 0xFFFF);
        return base + hex + ".TMP";
    };
    if (base.size() + 8 >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    if (uUnique != 0) {
        std::string name = nameFor(uUnique);
        std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
        return uUnique & 0xFFFF;
    }
    UINT start = static_cast<UINT>(::getpid() ^ std::time(nullptr) ^ reinterpret_cast<std::uintptr_t>(&base));
    for (UINT i = 0; i < 0xFFFF; ++i) {
        UINT u = (start + i) % 0xFFFF + 1;
        std::string name = nameFor(u);
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, 0);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
            SetLastError(ERROR_SUCCESS);
            return u;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD GetFullPathNameA(const char* lpFileName, DWORD nBufferLength, char* lpBuffer, char** lpFilePart) {
    if (lpFilePart) *lpFilePart = nullptr;
    Parsed p;
    if (!Parse(lpFileName, p)) return 0;
    std::string full;
    if (p.drive) {
        full = std::string(1, p.drive) + ":";
        for (const auto& c : p.parts) full += "\\" + c;
        if (p.parts.empty()) full += "\\";
    } else {
        std::string native = p.base;
        for (const auto& c : p.parts) native = JoinNative(native, AnsiToUtf8(c));
        full = FromNativePath(native.c_str());
    }
    std::string_view given(lpFileName);
    bool trailingSep = !given.empty() && IsSep(given.back()) && full.back() != '\\';
    if (trailingSep) full += '\\';
    DWORD r = CopyOut(full, lpBuffer, nBufferLength);
    if (r == full.size() && lpFilePart && !trailingSep && full.back() != '\\')
        *lpFilePart = lpBuffer + full.rfind('\\') + 1;
    return r;
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer) {
    return CopyOut(FromNativePath(CurrentNativeDirectory().c_str()), lpBuffer, nBufferLength);
}
