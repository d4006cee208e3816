// Private work folders of runs, and the removal of ended runs' ones (see
// workfolder.h).
#include "platform/workfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "platform/files.h"

namespace zl {

namespace {

constexpr const char* kLockName = "work";
// The file a named lock of a folder keeps in it, once locks live with
// their folders: the work folder's own.
constexpr const char* kLockFile = ".zl-lock";
// The proof that a run made the folder: a file written into it as it is
// made, naming the folder and its identity (device and inode with the
// inode's birth time), which no folder of another maker or of a copy
// carries, nor one that took a removed run folder's inode number.
constexpr const char* kMarkerFile = ".zl-work";
constexpr size_t kHexDigits = 8;
// A hidden folder younger than this may be a run's between its making and
// its lock.
constexpr time_t kHiddenGraceSeconds = 60;
constexpr int kNameAttempts = 100;

// The folders this process's live work folders hold, by identity: their
// locks are this process's, which a thread of it could take again; with
// what a removal needs to take them at once (RemoveLiveWorkFolders).
// Never destroyed, on purpose: a work folder may be removed by a static
// object's destructor, after exit destroyed what exit destroys.
struct LiveFolder {
    std::string parent, name;
    std::vector<std::string> own;
};
std::mutex& LiveLock() {
    static auto* const m = new std::mutex;
    return *m;
}
std::map<FileIdentity, LiveFolder>& Live() {
    static auto* const live = new std::map<FileIdentity, LiveFolder>;
    return *live;
}

bool IsOwn(const std::vector<std::string>& own, const char* name) {
    if (std::string_view(name) == kLockFile || std::string_view(name) == kMarkerFile) return true;
    if (own.empty()) return true;
    for (const std::string& pattern : own)
        if (MatchWildcard(pattern, name)) return true;
    return false;
}

// The entries of an open folder but "." and "..", read whole before any is
// removed.
std::vector<std::string> NamesIn(DIR* list) {
    std::vector<std::string> names;
    while (const dirent* e = readdir(list)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    return names;
}

// Removes the entry `name` of the open folder `dir` with everything under
// it that the user owns; links are removed, never followed.  False when
// anything stays.

bool RemoveEntry(int dir, const char* name, uid_t user) {
    struct stat st{};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (st.st_uid != user) return false;
    if (!S_ISDIR(st.st_mode)) return unlinkat(dir, name, 0) == 0 || errno == ENOENT;
    const int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return false;
    DIR* list = fdopendir(sub);
    if (!list) {
        close(sub);
        return false;
    }
    bool all = true;
    for (const std::string& n : NamesIn(list)) all = RemoveEntry(dirfd(list), n.c_str(), user) && all;
    closedir(list);
    return all && (unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// Removes what is the run's own from the folder `name` of `parent`, then
// the folder; false when anything stays.
bool RemoveOwn(const std::string& parent, const std::string& name, const std::vector<std::string>& own,
               uid_t user) {
    const int base = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return false;
    const int dir = openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* list = dir >= 0 ? fdopendir(dir) : nullptr;
    if (!list) {
        if (dir >= 0) close(dir);
        close(base);
        return false;
    }
    // The proof goes last: a folder left holding anything else keeps it.
    bool all = true;
    for (const std::string& n : NamesIn(list))
        if (n != kMarkerFile) all = (IsOwn(own, n.c_str()) && RemoveEntry(dirfd(list), n.c_str(), user)) && all;
    if (all) all = RemoveEntry(dirfd(list), kMarkerFile, user);
    closedir(list);
    const bool gone = all && unlinkat(base, name.c_str(), AT_REMOVEDIR) == 0;
    close(base);
    return gone;
}

// The name a run gives its folder: the prefix and eight small hex digits.
bool MadeName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kHexDigits || name.substr(0, prefix.size()) != prefix) return false;
    for (char c : name.substr(prefix.size()))
        if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'a' && c <= 'f')) return false;
    return true;
}

// What the proof of the folder `name` of identity `id` says: device:inode,
// then :birth where the file system keeps a birth time.  Without one the
// text is the older proofs' own, so a proof written before birth times were
// named is still read on such a file system; on one that keeps them an
// older proof no longer matches and its folder is left alone, since
// device:inode alone is handed on to the next folder made after a removal
// and so cannot tell a run's folder from a user's.  Leaving it costs only
// a stale folder in the temporary folder; taking it could cost a user's.
std::string MarkerText(const std::string& name, const FileIdentity& id) {
    std::string text = "work folder " + name + " " + std::to_string(id.device) + ":" + std::to_string(id.inode);
    if (id.birth != 0) text += ":" + std::to_string(id.birth);
    return text + "\n";
}

// Writes the proof into the new folder `path` (its name to be `name`);
// false, with errno, when it cannot.
bool WriteMarker(const std::string& path, const std::string& name) {
    FileIdentity id;
    if (!IdentityOfNative(path, &id)) return false;
    const std::string text = MarkerText(name, id);
    const int fd = ::open((path + "/" + kMarkerFile).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    const int e = errno;
    ::close(fd);
    errno = e;
    return written;
}

// Whether the folder `path` of identity `id` and owner `st` carries the
// proof that a run made it under `name`: its marker, a file of the user's
// (no link) that names the folder and this identity.
bool Proven(const std::string& path, const std::string& name, const struct stat& st, const FileIdentity& id) {
    const int fd = ::open((path + "/" + kMarkerFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat marker{};
    char text[256];
    const ssize_t n = ::fstat(fd, &marker) == 0 && S_ISREG(marker.st_mode) && marker.st_uid == st.st_uid
                          ? ::read(fd, text, sizeof text)
                          : -1;
    ::close(fd);
    return n > 0 && std::string_view(text, size_t(n)) == MarkerText(name, id);
}

// Removes the folders of `prefix` in `temp` whose run has ended (see the
// header): named "<prefix>…", or hidden ".<prefix><hex>" and a minute old.
void RemoveEnded(const std::string& temp, const std::string& prefix, const std::vector<std::string>& own) {
    DIR* list = opendir(temp.c_str());
    if (!list) return;
    std::vector<std::string> found;
    while (const dirent* e = readdir(list)) {
        const std::string_view n = e->d_name;
        const bool named = MadeName(n, prefix);
        const bool hidden = n.size() > 1 && n[0] == '.' && MadeName(n.substr(1), prefix);
        if (named || hidden) found.emplace_back(n);
    }
    closedir(list);
    const uid_t user = geteuid();
    for (const std::string& name : found) {
        const std::string path = temp + "/" + name;
        struct stat st{};
        FileIdentity id;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != user) continue;
        if (!IdentityOfNative(path, &id)) continue;
        if (name[0] == '.' && std::time(nullptr) - st.st_mtime < kHiddenGraceSeconds) continue;
        {
            std::lock_guard<std::mutex> hold(LiveLock());
            if (Live().count(id)) continue;
        }
        // A folder without the proof is no run's (a user's of a name
        // like it), but for a hidden one that a run killed before it wrote
        // its proof left empty.
        if (!Proven(path, name[0] == '.' ? name.substr(1) : name, st, id)) {
            if (name[0] == '.') ::rmdir(path.c_str());
            continue;
        }
        NamedLock ended;
        if (ended.AcquireNative(path, kLockName, NamedLock::kExclusive, 0) != ERROR_SUCCESS) continue;
        RemoveOwn(temp, name, own, user);
    }
}

// Renames `from` to `to`, which must not exist; a file system that cannot
// refuse an existing name in the rename itself is asked first.
bool RenameNew(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st{};
    return ::lstat(to.c_str(), &st) != 0 && errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

WorkFolder::WorkFolder(std::string_view prefix, std::vector<std::string> own)
    : prefix_(prefix), own_(std::move(own)) {
    const std::string temp = NativeTempFolder();
    RemoveEnded(temp, prefix_, own_);
    std::random_device random;
    error_ = ERROR_PATH_NOT_FOUND;
    for (int attempt = 0; attempt < kNameAttempts && path_.empty(); ++attempt) {
        // Made whole, up to its place among the live ones, or not at all
        // once makings are stopped (a program ending at once).
        const MakingScope making;
        if (!making.open()) {
            error_ = ERROR_OPERATION_ABORTED;
            return;
        }
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", unsigned(random()));
        const std::string name = prefix_ + hex;
        const std::string hidden = temp + "/." + name, shown = temp + "/" + name;
        if (::mkdir(hidden.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            error_ = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
            return;
        }
        // The proof and the lock before the name: a folder of the prefix is
        // never without them.
        if (!WriteMarker(hidden, name)) {
            error_ = ErrorFromErrno(errno);
            RemoveOwn(temp, "." + name, {}, geteuid());
            return;
        }
        FileIdentity id;
        if (!IdentityOfNative(hidden, &id) ||
            lock_.AcquireNative(hidden, kLockName, NamedLock::kExclusive, 0) != ERROR_SUCCESS) {
            lock_.Release();
            RemoveOwn(temp, "." + name, {}, geteuid());
            continue;
        }
        if (!RenameNew(hidden, shown)) {
            RemoveOwn(temp, "." + name, {}, geteuid());
            lock_.Release();
            continue;
        }
        std::lock_guard<std::mutex> hold(LiveLock());
        Live()[id] = {temp, name, own_};
        path_ = shown;
        error_ = ERROR_SUCCESS;
    }
}

std::string WorkFolder::NewFile(std::string_view name) const {
    if (path_.empty()) return "";
    const std::string path = file(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "";
    // The umask may take bits away, never add them: 0600 or less, made 0600.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok ? path : "";
}

bool WorkFolder::Remove() {
    if (path_.empty()) return true;
    const size_t slash = path_.rfind('/');
    FileIdentity id;
    const bool known = IdentityOfNative(path_, &id);
    // Removed while the lock is held: no sweep takes the folder meanwhile.
    const bool gone = RemoveOwn(path_.substr(0, slash), path_.substr(slash + 1), own_, geteuid());
    lock_.Release();
    if (known) {
        std::lock_guard<std::mutex> hold(LiveLock());
        Live().erase(id);
    }
    path_.clear();
    return gone;
}

std::vector<std::string> RemoveLiveWorkFolders() {
    std::map<FileIdentity, LiveFolder> live;
    {
        std::lock_guard<std::mutex> hold(LiveLock());
        live = Live();
    }
    std::vector<std::string> stay;
    for (const auto& [id, folder] : live) {
        const std::string path = folder.parent + "/" + folder.name;
        FileIdentity now;
        // Gone already (its object removed it meanwhile), or another folder
        // under its name: nothing of this run's there.
        if (!IdentityOfNative(path, &now) || now != id) continue;
        if (!RemoveOwn(folder.parent, folder.name, folder.own, geteuid()) && IdentityOfNative(path, &now) && now == id)
            stay.push_back(path);
    }
    return stay;
}

}  // namespace zl
