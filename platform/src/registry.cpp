// The registry store: two hives (HKLM, HKCU), each a tree of keys holding
// named values, kept in one file per hive in the store folder.
//
// Guarantees:
// - Atomic updates.  Every change is made under an exclusive flock on the
//   hive's lock file: the hive is re-read if its file changed since this
//   process last saw it, the change is applied, and the whole hive is written
//   to a temporary file, fsync'ed and renamed over the old one.  A process
//   that dies at any point leaves either the old or the new hive, never a
//   mix; two processes writing at once both see each other's changes.
// - Readers need no lock (rename is atomic); they re-read the hive when its
//   file identity (inode, size, modification time) or the generation in its
//   header changed.
// - A damaged hive file is never overwritten: every call on that hive
//   answers ERROR_BADDB until the file is repaired or removed.
//
// Hive file format (all integers little-endian):
//   magic    8 bytes "ZLREG01\n"
//   u64      generation, incremented by every write
//   key      the root key (empty name), recursively:
//              u32 name length, name bytes (ANSI)
//              u32 value count, then per value:
//                u32 name length, name bytes, u32 type, u32 data length, data
//              u32 sub-key count, then each sub-key as a key
//   trailer  4 bytes "END\n"
// Names keep the case they were created with; lookups fold case through the
// Windows-1251 table.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/faults.h"
#include "platform/files.h"

namespace zl {
namespace {

constexpr char kMagic[8] = {'Z', 'L', 'R', 'E', 'G', '0', '1', '\n'};
constexpr char kTrailer[4] = {'E', 'N', 'D', '\n'};
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
constexpr int kMaxDepth = 512;

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

struct Key {
    std::string name;
    std::map<std::string, Value> values;                 // by folded name
    std::map<std::string, std::unique_ptr<Key>> subkeys;  // by folded name
};

struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& st) {
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

struct Hive {
    explicit Hive(const char* n) : name(n) {}
    const char* name;  // file stem
    std::unique_ptr<Key> root;
    bool loaded = false;
    bool damaged = false;
    FileId id;
    unsigned long long generation = 0;
    bool fromJournal = false;  // the tree came from a commit of both hives not yet finished
};

// Where a handle points: a hive and the folded path below its root.
struct Location {
    int hive = 0;
    std::vector<std::string> path;
    bool predefined = false;
    bool deleted = false;  // its key was deleted (by this process) while the handle was open
};

struct State {
    std::mutex lock;
    std::string storePath;
    bool storePathSet = false;
    Hive hives[2] = {Hive{"HKLM"}, Hive{"HKCU"}};
    std::map<HKEY, Location> handles;
    HKEY nextHandle = 0x10;
};

State& S() {
    static State* s = new State;  // never destroyed: handles may be closed during exit
    return *s;
}

std::string DefaultStorePath() {
    if (const char* env = std::getenv("ZL_REGISTRY"); env && *env) return env;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/zl-registry";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/zl-registry";
}

const std::string& StorePathLocked(State& s) {
    if (!s.storePathSet) {
        s.storePath = DefaultStorePath();
        s.storePathSet = true;
    }
    return s.storePath;
}

std::string HivePath(State& s, const Hive& h) { return StorePathLocked(s) + "/" + h.name + ".hive"; }

// ----- serialisation -----------------------------------------------------

void PutU32(std::string& out, DWORD v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutString(std::string& out, const std::string& s) {
    PutU32(out, static_cast<DWORD>(s.size()));
    out += s;
}

void PutKey(std::string& out, const Key& k) {
    PutString(out, k.name);
    PutU32(out, static_cast<DWORD>(k.values.size()));
    for (const auto& [fold, v] : k.values) {
        PutString(out, v.name);
        PutU32(out, v.type);
        PutString(out, v.data);
    }
    PutU32(out, static_cast<DWORD>(k.subkeys.size()));
    for (const auto& [fold, sub] : k.subkeys) PutKey(out, *sub);
}

std::string Serialize(const Key& root, unsigned long long generation) {
    std::string out(kMagic, sizeof kMagic);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((generation >> (8 * i)) & 0xFF);
    PutKey(out, root);
    out.append(kTrailer, sizeof kTrailer);
    return out;
}

class Reader {
public:
    explicit Reader(const std::string& data) : d_(data) {}
    bool U32(DWORD& v) {
        if (d_.size() - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= DWORD(static_cast<unsigned char>(d_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool String(std::string& s, size_t maxLen) {
        DWORD n;
        if (!U32(n) || n > maxLen || d_.size() - pos_ < n) return false;
        s.assign(d_, pos_, n);
        pos_ += n;
        return true;
    }
    bool Bytes(const char* expect, size_t n) {
        if (d_.size() - pos_ < n || d_.compare(pos_, n, expect, n) != 0) return false;
        pos_ += n;
        return true;
    }
    size_t Left() const { return d_.size() - pos_; }

    bool ReadKey(Key& k, int depth) {
        if (depth > kMaxDepth || !String(k.name, kMaxKeyName)) return false;
        DWORD nValues;
        if (!U32(nValues) || nValues > Left() / 12) return false;  // each value takes at least 12 bytes
        for (DWORD i = 0; i < nValues; ++i) {
            Value v;
            if (!String(v.name, kMaxValueName) || !U32(v.type) || !String(v.data, Left())) return false;
            if (!k.values.emplace(AnsiFold(v.name), std::move(v)).second) return false;
        }
        DWORD nKeys;
        if (!U32(nKeys) || nKeys > Left() / 12) return false;  // each key takes at least 12 bytes
        for (DWORD i = 0; i < nKeys; ++i) {
            auto sub = std::make_unique<Key>();
            if (!ReadKey(*sub, depth + 1) || sub->name.empty()) return false;
            std::string fold = AnsiFold(sub->name);
            if (!k.subkeys.emplace(std::move(fold), std::move(sub)).second) return false;
        }
        return true;
    }

private:
    const std::string& d_;
    size_t pos_ = 0;
};

bool Parse(const std::string& data, Key& root, unsigned long long& generation) {
    Reader r(data);
    if (!r.Bytes(kMagic, sizeof kMagic)) return false;
    DWORD lo, hi;
    if (!r.U32(lo) || !r.U32(hi)) return false;
    generation = (static_cast<unsigned long long>(hi) << 32) | lo;
    return r.ReadKey(root, 0) && root.name.empty() && r.Bytes(kTrailer, sizeof kTrailer) && r.Left() == 0;
}

// ----- loading and writing hives -----------------------------------------

// The generation in a hive file's header; ~0 when the header is unreadable.
unsigned long long GenerationOf(int fd) {
    unsigned char head[16];
    if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        std::memcmp(head, kMagic, sizeof kMagic) != 0)
        return ~0ull;
    unsigned long long g = 0;
    for (int i = 7; i >= 0; --i) g = (g << 8) | head[8 + i];
    return g;
}

// ----- commits of both hives ---------------------------------------------
//
// A commit of both hives writes their new contents first into one journal
// file of the store ("both.commit", itself put in place whole): from then on
// the commit is made.  It then writes each hive from the journal and
// removes the journal.  While a journal stands, every reader takes the
// hives it holds from it, and the next writer (holding both hive locks)
// finishes it first: a process killed anywhere in a commit of both leaves
// the store as it was before or, through the journal, as it is after.

std::string JournalPath(State& s) { return StorePathLocked(s) + "/both.commit"; }

constexpr char kJournalMagic[] = {'Z', 'L', 'R', 'J', '1', '\n'};

std::string JournalText(const std::vector<std::pair<std::string, std::string>>& hives) {
    std::string out(kJournalMagic, sizeof kJournalMagic);
    for (const auto& [name, data] : hives) {
        PutString(out, name);
        PutU32(out, DWORD(data.size()));
        out += data;
    }
    return out;
}

// The journal's hives (name, contents); false when there is none.  A
// journal that cannot be read or is damaged answers `failure` ERROR_BADDB.
bool ReadJournal(State& s, std::vector<std::pair<std::string, std::string>>* hives, LONG* failure) {
    *failure = ERROR_SUCCESS;
    hives->clear();
    const std::string path = JournalPath(s);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) *failure = ERROR_BADDB;
        return errno != ENOENT;
    }
    std::string data;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *failure = ERROR_BADDB;
            break;
        }
        data.append(buf, size_t(n));
    }
    ::close(fd);
    Reader r(data);
    if (*failure == ERROR_SUCCESS && !r.Bytes(kJournalMagic, sizeof kJournalMagic)) *failure = ERROR_BADDB;
    while (*failure == ERROR_SUCCESS && r.Left() > 0) {
        std::string name, contents;
        if (!r.String(name, 16) || !r.String(contents, r.Left())) *failure = ERROR_BADDB;
        else hives->emplace_back(std::move(name), std::move(contents));
    }
    return true;
}

// Loads a hive's tree from contents as a hive file holds them.
bool LoadContents(Hive& h, const std::string& data) {
    auto root = std::make_unique<Key>();
    unsigned long long generation = 0;
    if (!Parse(data, *root, generation)) return false;
    h.root = std::move(root);
    h.generation = generation;
    h.loaded = true;
    h.damaged = false;
    h.id = FileId{};  // the file is read again once the journal is gone
    return true;
}

bool WriteHive(State& s, Hive& h);

// Writes each hive of a journal and removes it (the removal made durable
// before anything is written after it).  Called with both hive locks held;
// true when there was none or it is finished.
bool FinishJournal(State& s) {
    std::vector<std::pair<std::string, std::string>> hives;
    LONG failure = ERROR_SUCCESS;
    if (!ReadJournal(s, &hives, &failure)) return true;
    if (failure != ERROR_SUCCESS) return false;
    for (const auto& [name, data] : hives) {
        for (Hive& h : s.hives) {
            if (name != h.name) continue;
            if (!LoadContents(h, data)) return false;
            h.generation -= 1;  // WriteHive writes the journal's generation
            if (!WriteHive(s, h)) {
                h.loaded = false;
                return false;
            }
            h.fromJournal = false;
        }
    }
    if (::unlink(JournalPath(s).c_str()) != 0 && errno != ENOENT) return false;
    const int dir = ::open(StorePathLocked(s).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool flushed = ::fsync(dir) == 0;
    ::close(dir);
    return flushed;
}

// Brings the cached hive up to date with its file.  ERROR_SUCCESS, or
// ERROR_BADDB when the file cannot be read or is damaged.
LONG Refresh(State& s, Hive& h) {
    // A store that cannot be read answers as a damaged one, and the cache
    // stays as it was.
    if (faults::Check("registry.read")) return ERROR_BADDB;
    // A commit of both hives not finished yet: the hive as it commits it.
    {
        std::vector<std::pair<std::string, std::string>> hives;
        LONG failure = ERROR_SUCCESS;
        if (ReadJournal(s, &hives, &failure)) {
            if (failure != ERROR_SUCCESS) return failure;
            for (const auto& [name, data] : hives) {
                if (name != h.name) continue;
                if (!LoadContents(h, data)) return ERROR_BADDB;
                h.fromJournal = true;
                return ERROR_SUCCESS;
            }
        }
        if (h.fromJournal) {
            h.fromJournal = false;
            h.loaded = false;
        }
    }
    std::string path = HivePath(s, h);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return ERROR_BADDB;
        if (!h.loaded || h.id.exists) {
            h.root = std::make_unique<Key>();
            h.id = FileId{};
            h.generation = 0;
        }
        h.loaded = true;
        h.damaged = false;
        return ERROR_SUCCESS;
    }
    if (h.loaded && h.damaged && h.id == IdOf(st)) return ERROR_BADDB;

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ERROR_BADDB;
    std::string data;
    bool ok = ::fstat(fd, &st) == 0;
    // Same file identity and same generation: the cache is current.  The
    // generation guards against an inode reused with the same size within
    // the file system's timestamp granularity.
    if (ok && h.loaded && !h.damaged && h.id == IdOf(st) && GenerationOf(fd) == h.generation) {
        ::close(fd);
        return ERROR_SUCCESS;
    }
    if (ok) {
        data.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == data.size();
    }
    ::close(fd);
    auto root = std::make_unique<Key>();
    unsigned long long generation = 0;
    h.loaded = true;
    h.id = ok ? IdOf(st) : FileId{};
    if (!ok || !Parse(data, *root, generation)) {
        h.damaged = true;
        h.root = std::make_unique<Key>();
        if (!ok) h.loaded = false;
        return ERROR_BADDB;
    }
    h.damaged = false;
    h.root = std::move(root);
    h.generation = generation;
    return ERROR_SUCCESS;
}

// Writes the cached hive to its file: the new hive takes the old one's
// place whole (platform/files.h), its own steps named "registry.open",
// "registry.write", "registry.flush", "registry.close" and "registry.rename"
// for the failure points.  Called under the hive lock, which keeps every
// other writer out, so the aside file has a fixed name.
bool WriteHive(State& s, Hive& h) {
    const std::string path = HivePath(s, h);
    const std::string data = Serialize(*h.root, h.generation + 1);
    FileReplacement file;
    ReplaceOptions options;
    options.flags = kReplaceSerialized;
    options.faultPrefix = "registry";
    if (file.BeginNative(path, options, 0600) != ERROR_SUCCESS) return false;
    // A failure after the rename (the folder's flush) leaves the new hive in
    // every reader's view: the change is made, and is answered so.
    if (file.Write(data.data(), data.size()) != ERROR_SUCCESS) return false;
    if (file.Commit() != ERROR_SUCCESS && !file.Replaced()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    h.id = IdOf(st);
    h.generation += 1;
    return true;
}

bool MakeDirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// Holds the hive's cross-process lock for the lifetime of the object.
class HiveLock {
public:
    HiveLock(State& s, const Hive& h) {
        const std::string& dir = StorePathLocked(s);
        if (!MakeDirs(dir)) return;
        fd_ = ::open((dir + "/" + h.name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~HiveLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the flock
    }
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// What a writer of a hive holds: that hive's lock; and, while a commit of
// both hives stands to be finished, both hive locks (taken in their fixed
// order, HKLM first, as a commit of both takes them), with that commit
// finished under them before the writer reads the hive.
class WriterLocks {
public:
    // Both hives' locks (a commit of both): `h` null.
    WriterLocks(State& s, Hive* h) {
        if (h) {
            own_ = std::make_unique<HiveLock>(s, *h);
            if (!own_->Held()) return;
            if (::access(JournalPath(s).c_str(), F_OK) != 0 && errno == ENOENT) {
                held_ = true;
                return;
            }
            own_.reset();
        }
        first_ = std::make_unique<HiveLock>(s, s.hives[0]);
        second_ = std::make_unique<HiveLock>(s, s.hives[1]);
        held_ = first_->Held() && second_->Held() && FinishJournal(s);
    }
    bool Held() const { return held_; }

private:
    std::unique_ptr<HiveLock> own_, first_, second_;
    bool held_ = false;
};

// ----- tree navigation ---------------------------------------------------

// Splits a sub-key path at backslashes (empty components are skipped).
// False when a component is too long.
bool SplitPath(const char* sub, std::vector<std::string>& parts) {
    if (!sub) return true;
    std::string_view v(sub);
    size_t start = 0;
    while (start <= v.size()) {
        size_t end = v.find('\\', start);
        if (end == std::string_view::npos) end = v.size();
        if (end > start) {
            if (end - start > kMaxKeyName) return false;
            parts.emplace_back(v.substr(start, end - start));
        }
        start = end + 1;
    }
    return true;
}

Key* Find(Key* k, const std::vector<std::string>& folded) {
    for (const auto& f : folded) {
        if (!k) return nullptr;
        auto it = k->subkeys.find(f);
        k = it == k->subkeys.end() ? nullptr : it->second.get();
    }
    return k;
}

// The key a location names; null when it does not exist.  A predefined root
// that does not exist yet (HKCR before anything was registered) reads as an
// empty key.
Key* FindLocation(Hive& h, const Location& loc) {
    Key* k = Find(h.root.get(), loc.path);
    if (!k && loc.predefined) {
        static Key empty;
        empty.values.clear();
        empty.subkeys.clear();
        return &empty;
    }
    return k;
}

// Creates the keys of a path below k as needed (names as given).
Key* Create(Key* k, const std::vector<std::string>& names, bool* created) {
    for (const auto& n : names) {
        auto& slot = k->subkeys[AnsiFold(n)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = n;
            if (created) *created = true;
        }
        k = slot.get();
    }
    return k;
}

std::optional<Location> Resolve(State& s, HKEY h) {
    switch (h) {
        case HKEY_LOCAL_MACHINE: return Location{0, {}, true};
        case HKEY_CURRENT_USER: return Location{1, {}, true};
        case HKEY_CLASSES_ROOT: return Location{0, {"software", "classes"}, true};
        default: break;
    }
    auto it = s.handles.find(h);
    if (it == s.handles.end()) return std::nullopt;
    return it->second;
}

HKEY AddHandle(State& s, Location loc) {
    loc.predefined = false;
    HKEY h;
    do {
        h = s.nextHandle;
        s.nextHandle += 4;
        if (s.nextHandle >= 0x80000000u) s.nextHandle = 0x10;
    } while (s.handles.count(h));
    s.handles.emplace(h, std::move(loc));
    return h;
}

// Runs a read-only operation on the key a handle names.
template <class F>
LONG WithKey(HKEY hKey, F&& f) {
    State& s = S();
    std::lock_guard guard(s.lock);
    auto loc = Resolve(s, hKey);
    if (!loc) return ERROR_INVALID_HANDLE;
    if (loc->deleted) return ERROR_KEY_DELETED;
    Hive& h = s.hives[loc->hive];
    if (LONG r = Refresh(s, h); r != ERROR_SUCCESS) return r;
    Key* k = FindLocation(h, *loc);
    if (!k) return ERROR_KEY_DELETED;
    return f(s, *loc, *k);
}

// Runs a change on the key a handle names, under the hive lock, and writes
// the hive when f reports a change.  f returns its result and sets `changed`.
// A predefined root that does not exist yet is created first.
template <class F>
LONG Mutate(HKEY hKey, F&& f) {
    State& s = S();
    std::lock_guard guard(s.lock);
    auto loc = Resolve(s, hKey);
    if (!loc) return ERROR_INVALID_HANDLE;
    if (loc->deleted) return ERROR_KEY_DELETED;
    Hive& h = s.hives[loc->hive];
    WriterLocks fileLock(s, &h);
    if (!fileLock.Held()) return ERROR_CANTWRITE;
    if (LONG r = Refresh(s, h); r != ERROR_SUCCESS) return r;
    bool changed = false;
    Key* k = Find(h.root.get(), loc->path);
    if (!k && loc->predefined) k = Create(h.root.get(), {"SOFTWARE", "Classes"}, &changed);  // only HKCR can be missing
    if (!k) return ERROR_KEY_DELETED;
    LONG r = f(s, *loc, *k, changed);
    if (!changed) return r;
    if (!WriteHive(s, h)) {
        h.loaded = false;  // drop the change: the next call re-reads the file
        return ERROR_CANTWRITE;
    }
    return r;
}

// Copies a value's data out with RegQueryValueEx's size rules.
LONG CopyData(const Value& v, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    if (lpType) *lpType = v.type;
    if (!lpcbData) return ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(v.data.size());
    if (lpData) {
        if (*lpcbData < needed) {
            *lpcbData = needed;
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpData, v.data.data(), needed);
    }
    *lpcbData = needed;
    return ERROR_SUCCESS;
}

// Copies a name into a character buffer whose size (in chars, NUL included
// on input) is *cch; on success *cch is the length without the NUL.
LONG CopyName(const std::string& name, char* buf, DWORD* cch) {
    if (!buf || !cch) return ERROR_INVALID_PARAMETER;
    if (*cch < name.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(buf, name.c_str(), name.size() + 1);
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

}  // namespace

const char* RegistryStorePath() {
    State& s = S();
    std::lock_guard guard(s.lock);
    return StorePathLocked(s).c_str();
}

void SetRegistryStorePath(const char* folder) {
    State& s = S();
    std::lock_guard guard(s.lock);
    s.storePath = folder ? folder : DefaultStorePath();
    s.storePathSet = true;
    for (Hive& h : s.hives) {
        h.loaded = false;
        h.damaged = false;
        h.root.reset();
        h.id = FileId{};
    }
}

}  // namespace zl

using namespace zl;

LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD, REGSAM, HKEY* phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = 0;
    std::vector<std::string> parts;
    if (!SplitPath(lpSubKey, parts)) return ERROR_INVALID_PARAMETER;
    return WithKey(hKey, [&](State& s, const Location& loc, Key& k) -> LONG {
        if (parts.empty() && loc.predefined) {
            *phkResult = hKey;
            return ERROR_SUCCESS;
        }
        Location target = loc;
        for (const auto& p : parts) target.path.push_back(AnsiFold(p));
        std::vector<std::string> rest(target.path.begin() + static_cast<long>(loc.path.size()), target.path.end());
        if (!Find(&k, rest)) return ERROR_FILE_NOT_FOUND;
        *phkResult = AddHandle(s, std::move(target));
        return ERROR_SUCCESS;
    });
}

LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD, char*, DWORD, REGSAM, const void*, HKEY* phkResult,
                     DWORD* lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = 0;
    std::vector<std::string> parts;
    if (!SplitPath(lpSubKey, parts)) return ERROR_INVALID_PARAMETER;
    return Mutate(hKey, [&](State& s, const Location& loc, Key& k, bool& changed) -> LONG {
        bool created = false;
        Create(&k, parts, &created);
        changed = changed || created;
        if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        Location target = loc;
        for (const auto& p : parts) target.path.push_back(AnsiFold(p));
        *phkResult = AddHandle(s, std::move(target));
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    State& s = S();
    std::lock_guard guard(s.lock);
    return s.handles.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD*, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
    std::string fold = AnsiFold(lpValueName ? lpValueName : "");
    return WithKey(hKey, [&](State&, const Location&, Key& k) -> LONG {
        auto it = k.values.find(fold);
        if (it == k.values.end()) return ERROR_FILE_NOT_FOUND;
        return CopyData(it->second, lpType, lpData, lpcbData);
    });
}

LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    if (cbData > 0 && !lpData) return ERROR_INVALID_PARAMETER;
    std::string name = lpValueName ? lpValueName : "";
    if (name.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
    std::string data(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
    // Strings keep their terminator so that readers always get one back.
    if (dwType == REG_SZ || dwType == REG_EXPAND_SZ) {
        if (data.empty() || data.back() != '\0') data += '\0';
    } else if (dwType == REG_MULTI_SZ) {
        if (data.empty() || data.back() != '\0') data += '\0';
        if (data.size() < 2 || data[data.size() - 2] != '\0') data += '\0';
    }
    return Mutate(hKey, [&](State&, const Location&, Key& k, bool& changed) -> LONG {
        Value& v = k.values[AnsiFold(name)];
        v.name = name;
        v.type = dwType;
        v.data = std::move(data);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY hKey, const char* lpValueName) {
    std::string fold = AnsiFold(lpValueName ? lpValueName : "");
    return Mutate(hKey, [&](State&, const Location&, Key& k, bool& changed) -> LONG {
        if (!k.values.erase(fold)) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

// Open handles to a deleted key, or to keys below it (below only, when
// `self` is false), keep answering ERROR_KEY_DELETED, even after a key of the
// same name is created again.
void MarkDeleted(int hive, const std::vector<std::string>& path, bool self) {
    State& s = S();
    std::lock_guard guard(s.lock);
    for (auto& [h, loc] : s.handles) {
        if (loc.hive != hive || loc.path.size() < path.size() + (self ? 0 : 1)) continue;
        if (std::equal(path.begin(), path.end(), loc.path.begin())) loc.deleted = true;
    }
}

// Removes the key named by a handle and a sub-key path (empty path: the
// handle's own key).  withSubkeys false refuses a key that has sub-keys.
LONG DeleteKey(HKEY hKey, const char* lpSubKey, bool withSubkeys) {
    std::vector<std::string> parts;
    if (!SplitPath(lpSubKey, parts)) return ERROR_INVALID_PARAMETER;
    int hive = 0;
    std::vector<std::string> gone;
    const LONG r = Mutate(hKey, [&](State& s, const Location& loc, Key& k, bool& changed) -> LONG {
        std::vector<std::string> folded;
        for (const auto& p : parts) folded.push_back(AnsiFold(p));
        Key* parent;
        std::string leaf;
        if (folded.empty()) {
            if (loc.predefined) return ERROR_ACCESS_DENIED;
            std::vector<std::string> up(loc.path.begin(), loc.path.end() - 1);
            parent = Find(s.hives[loc.hive].root.get(), up);
            leaf = loc.path.back();
        } else {
            leaf = folded.back();
            folded.pop_back();
            parent = Find(&k, folded);
        }
        if (!parent) return ERROR_FILE_NOT_FOUND;
        auto it = parent->subkeys.find(leaf);
        if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
        if (!withSubkeys && !it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->subkeys.erase(it);
        changed = true;
        hive = loc.hive;
        gone = loc.path;
        if (folded.empty() && parts.empty()) {
            gone.pop_back();
        } else {
            gone.insert(gone.end(), folded.begin(), folded.end());
        }
        gone.push_back(leaf);
        return ERROR_SUCCESS;
    });
    if (r == ERROR_SUCCESS) MarkDeleted(hive, gone, true);
    return r;
}

}  // namespace

LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    return DeleteKey(hKey, lpSubKey, false);
}

LONG RegDeleteTreeA(HKEY hKey, const char* lpSubKey) {
    if (lpSubKey && *lpSubKey) return DeleteKey(hKey, lpSubKey, true);
    int hive = 0;
    std::vector<std::string> emptied;
    const LONG r = Mutate(hKey, [&](State&, const Location& loc, Key& k, bool& changed) -> LONG {
        changed = changed || !k.values.empty() || !k.subkeys.empty();
        k.values.clear();
        k.subkeys.clear();
        hive = loc.hive;
        emptied = loc.path;
        return ERROR_SUCCESS;
    });
    if (r == ERROR_SUCCESS) MarkDeleted(hive, emptied, false);
    return r;
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD*, char* lpClass,
                   DWORD* lpcchClass, FILETIME* lpftLastWriteTime) {
    return WithKey(hKey, [&](State&, const Location&, Key& k) -> LONG {
        if (dwIndex >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
        auto it = std::next(k.subkeys.begin(), dwIndex);
        if (LONG r = CopyName(it->second->name, lpName, lpcchName); r != ERROR_SUCCESS) return r;
        if (lpClass && lpcchClass && *lpcchClass > 0) *lpClass = '\0';
        if (lpcchClass) *lpcchClass = 0;
        if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName, DWORD*, DWORD* lpType,
                   BYTE* lpData, DWORD* lpcbData) {
    return WithKey(hKey, [&](State&, const Location&, Key& k) -> LONG {
        if (dwIndex >= k.values.size()) return ERROR_NO_MORE_ITEMS;
        const Value& v = std::next(k.values.begin(), dwIndex)->second;
        if (LONG r = CopyName(v.name, lpValueName, lpcchValueName); r != ERROR_SUCCESS) return r;
        return CopyData(v, lpType, lpData, lpcbData);
    });
}

LONG RegQueryInfoKeyA(HKEY hKey, char* lpClass, DWORD* lpcchClass, DWORD*, DWORD* lpcSubKeys,
                      DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen, DWORD* lpcValues, DWORD* lpcbMaxValueNameLen,
                      DWORD* lpcbMaxValueLen, DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime) {
    return WithKey(hKey, [&](State&, const Location&, Key& k) -> LONG {
        DWORD maxKey = 0, maxName = 0, maxData = 0;
        for (const auto& [f, sub] : k.subkeys) maxKey = std::max<DWORD>(maxKey, static_cast<DWORD>(sub->name.size()));
        for (const auto& [f, v] : k.values) {
            maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
            maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
        }
        if (lpClass && lpcchClass && *lpcchClass > 0) *lpClass = '\0';
        if (lpcchClass) *lpcchClass = 0;
        if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(k.subkeys.size());
        if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxKey;
        if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
        if (lpcValues) *lpcValues = static_cast<DWORD>(k.values.size());
        if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
        if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
        if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
        if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

// ----- transactions ------------------------------------------------------

namespace zl {
namespace {

std::unique_ptr<Key> Clone(const Key& k) {
    auto copy = std::make_unique<Key>();
    copy->name = k.name;
    copy->values = k.values;
    for (const auto& [fold, sub] : k.subkeys) copy->subkeys.emplace(fold, Clone(*sub));
    return copy;
}

// One recorded change: the key's names from the hive's root, as spelt when
// the change was recorded (so a key the commit has to make gets them).
struct TxOp {
    enum Kind { kCreate, kSet, kDeleteValue, kDeleteKey, kDeleteTree } kind;
    std::vector<std::string> names;
    std::string valueName;
    DWORD type = REG_NONE;
    std::string data;
};

std::vector<std::string> Folded(const std::vector<std::string>& names) {
    std::vector<std::string> folded;
    for (const auto& n : names) folded.push_back(AnsiFold(n));
    return folded;
}

// Applies one change to a tree; the Reg* call's answer.
LONG Apply(Key& root, const TxOp& op) {
    switch (op.kind) {
        case TxOp::kCreate: Create(&root, op.names, nullptr); return ERROR_SUCCESS;
        case TxOp::kSet: {
            Key* k = Create(&root, op.names, nullptr);
            Value& v = k->values[AnsiFold(op.valueName)];
            v.name = op.valueName;
            v.type = op.type;
            v.data = op.data;
            return ERROR_SUCCESS;
        }
        case TxOp::kDeleteValue: {
            Key* k = Find(&root, Folded(op.names));
            if (!k) return ERROR_FILE_NOT_FOUND;
            return k->values.erase(AnsiFold(op.valueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        }
        case TxOp::kDeleteKey:
        case TxOp::kDeleteTree: {
            if (op.names.empty()) return ERROR_ACCESS_DENIED;
            std::vector<std::string> up = Folded(op.names);
            const std::string leaf = up.back();
            up.pop_back();
            Key* parent = Find(&root, up);
            if (!parent) return ERROR_FILE_NOT_FOUND;
            auto it = parent->subkeys.find(leaf);
            if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
            if (op.kind == TxOp::kDeleteKey && !it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
            parent->subkeys.erase(it);
            return ERROR_SUCCESS;
        }
    }
    return ERROR_INVALID_PARAMETER;
}

}  // namespace

struct RegistryTransaction::Impl {
    int hive = -1;
    std::unique_ptr<Key> work;  // the hive as first read, with the batch applied
    std::vector<TxOp> ops;
    LONG failure = ERROR_SUCCESS;  // the first failure to read the store

    // The names from the hive's root of root + subKey, and the key when it
    // exists in the working tree.  An error when the root is no key or
    // belongs to the other hive.
    LONG Locate(HKEY root, const char* subKey, std::vector<std::string>* names, Key** key) {
        std::vector<std::string> parts;
        if (!SplitPath(subKey, parts)) return ERROR_INVALID_PARAMETER;
        State& s = S();
        std::lock_guard guard(s.lock);
        const auto loc = Resolve(s, root);
        if (!loc) return ERROR_INVALID_HANDLE;
        if (loc->deleted) return ERROR_KEY_DELETED;
        if (hive >= 0 && loc->hive != hive) return ERROR_INVALID_PARAMETER;
        if (!work) {
            Hive& h = s.hives[loc->hive];
            if (const LONG r = Refresh(s, h); r != ERROR_SUCCESS) {
                if (failure == ERROR_SUCCESS) failure = r;
                return r;
            }
            work = Clone(*h.root);
            hive = loc->hive;
        }
        // The handle's own part of the path, spelt as the keys are.
        names->clear();
        Key* k = work.get();
        for (size_t i = 0; i < loc->path.size(); ++i) {
            Key* next = k ? Find(k, {loc->path[i]}) : nullptr;
            if (next) {
                names->push_back(next->name);
            } else if (loc->predefined) {  // HKCR before anything was registered
                names->push_back(i == 0 ? "SOFTWARE" : "Classes");
            } else {
                return ERROR_KEY_DELETED;
            }
            k = next;
        }
        for (const auto& p : parts) {
            names->push_back(p);
            k = k ? Find(k, {AnsiFold(p)}) : nullptr;
        }
        *key = k;
        return ERROR_SUCCESS;
    }

    LONG Record(TxOp op) {
        const LONG r = Apply(*work, op);
        if (r == ERROR_SUCCESS) ops.push_back(std::move(op));
        return r;
    }

    void Clear() {
        hive = -1;
        work.reset();
        ops.clear();
        failure = ERROR_SUCCESS;
    }
};

RegistryTransaction::RegistryTransaction() : impl_(std::make_unique<Impl>()) {}
RegistryTransaction::~RegistryTransaction() = default;

LONG RegistryTransaction::CreateKey(HKEY root, const char* subKey) {
    TxOp op{TxOp::kCreate, {}, {}, REG_NONE, {}};
    Key* k = nullptr;
    if (const LONG r = impl_->Locate(root, subKey, &op.names, &k)) return r;
    return impl_->Record(std::move(op));
}

LONG RegistryTransaction::SetValue(HKEY root, const char* subKey, const char* valueName, DWORD type,
                                   const void* data, DWORD size) {
    if (size > 0 && !data) return ERROR_INVALID_PARAMETER;
    TxOp op{TxOp::kSet, {}, valueName ? valueName : "", type, {}};
    if (op.valueName.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
    op.data.assign(static_cast<const char*>(data), data ? size : 0);
    // Strings keep their terminator, as RegSetValueExA stores them.
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        if (op.data.empty() || op.data.back() != '\0') op.data += '\0';
    } else if (type == REG_MULTI_SZ) {
        if (op.data.empty() || op.data.back() != '\0') op.data += '\0';
        if (op.data.size() < 2 || op.data[op.data.size() - 2] != '\0') op.data += '\0';
    }
    Key* k = nullptr;
    if (const LONG r = impl_->Locate(root, subKey, &op.names, &k)) return r;
    return impl_->Record(std::move(op));
}

LONG RegistryTransaction::SetString(HKEY root, const char* subKey, const char* valueName, const char* text) {
    const std::string t = text ? text : "";
    return SetValue(root, subKey, valueName, REG_SZ, t.c_str(), DWORD(t.size() + 1));
}

LONG RegistryTransaction::DeleteValue(HKEY root, const char* subKey, const char* valueName) {
    TxOp op{TxOp::kDeleteValue, {}, valueName ? valueName : "", REG_NONE, {}};
    Key* k = nullptr;
    if (const LONG r = impl_->Locate(root, subKey, &op.names, &k)) return r;
    return impl_->Record(std::move(op));
}

LONG RegistryTransaction::DeleteKey(HKEY root, const char* subKey) {
    TxOp op{TxOp::kDeleteKey, {}, {}, REG_NONE, {}};
    Key* k = nullptr;
    if (const LONG r = impl_->Locate(root, subKey, &op.names, &k)) return r;
    return impl_->Record(std::move(op));
}

LONG RegistryTransaction::DeleteTree(HKEY root, const char* subKey) {
    TxOp op{TxOp::kDeleteTree, {}, {}, REG_NONE, {}};
    Key* k = nullptr;
    if (const LONG r = impl_->Locate(root, subKey, &op.names, &k)) return r;
    return impl_->Record(std::move(op));
}

bool RegistryTransaction::KeyExists(HKEY root, const char* subKey) {
    std::vector<std::string> names;
    Key* k = nullptr;
    return impl_->Locate(root, subKey, &names, &k) == ERROR_SUCCESS && k;
}

LONG RegistryTransaction::QueryValue(HKEY root, const char* subKey, const char* valueName, DWORD* type,
                                     std::string* data) {
    std::vector<std::string> names;
    Key* k = nullptr;
    if (const LONG r = impl_->Locate(root, subKey, &names, &k)) return r;
    if (!k) return ERROR_FILE_NOT_FOUND;
    auto it = k->values.find(AnsiFold(valueName ? valueName : ""));
    if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
    if (type) *type = it->second.type;
    if (data) *data = it->second.data;
    return ERROR_SUCCESS;
}

std::string RegistryTransaction::QueryString(HKEY root, const char* subKey, const char* valueName) {
    DWORD type = REG_NONE;
    std::string data;
    if (QueryValue(root, subKey, valueName, &type, &data) != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    return data.substr(0, data.find('\0'));
}

LONG RegistryTransaction::SubKeys(HKEY root, const char* subKey, std::vector<std::string>* names) {
    if (!names) return ERROR_INVALID_PARAMETER;
    names->clear();
    std::vector<std::string> path;
    Key* k = nullptr;
    if (const LONG r = impl_->Locate(root, subKey, &path, &k)) return r;
    if (!k) return ERROR_FILE_NOT_FOUND;
    for (const auto& [fold, sub] : k->subkeys) names->push_back(sub->name);
    return ERROR_SUCCESS;
}

size_t RegistryTransaction::Size() const { return impl_->ops.size(); }
LONG RegistryTransaction::Failure() const { return impl_->failure; }

void RegistryTransaction::Abandon() { impl_->Clear(); }

LONG RegistryTransaction::Commit() {
    if (const LONG failed = impl_->failure) {
        impl_->Clear();
        return failed;
    }
    if (impl_->ops.empty()) {
        impl_->Clear();
        return ERROR_SUCCESS;
    }
    const int hiveIndex = impl_->hive;
    std::vector<std::vector<std::string>> gone;
    {
        State& s = S();
        std::lock_guard guard(s.lock);
        Hive& h = s.hives[hiveIndex];
        WriterLocks fileLock(s, &h);
        if (!fileLock.Held()) return ERROR_CANTWRITE;
        if (const LONG r = Refresh(s, h); r != ERROR_SUCCESS) return r;
        // What another process changed since the batch began stays; a
        // deletion of what is gone already has nothing left to do.
        for (const TxOp& op : impl_->ops) {
            if (Apply(*h.root, op) == ERROR_SUCCESS && (op.kind == TxOp::kDeleteKey || op.kind == TxOp::kDeleteTree))
                gone.push_back(Folded(op.names));
        }
        if (!WriteHive(s, h)) {
            h.loaded = false;  // drop the batch: the next call re-reads the file
            return ERROR_CANTWRITE;
        }
    }
    for (const auto& path : gone) MarkDeleted(hiveIndex, path, true);
    impl_->Clear();
    return ERROR_SUCCESS;
}

LONG RegistryTransaction::CommitTogether(RegistryTransaction& first, RegistryTransaction& second) {
    RegistryTransaction* both[2] = {&first, &second};
    for (RegistryTransaction* t : both)
        if (const LONG failed = t->impl_->failure) {
            first.impl_->Clear();
            second.impl_->Clear();
            return failed;
        }
    if (first.impl_->ops.empty()) return second.Commit();
    if (second.impl_->ops.empty()) return first.Commit();
    if (first.impl_->hive == second.impl_->hive) {
        first.impl_->Clear();
        second.impl_->Clear();
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<std::vector<std::string>> gone[2];
    {
        State& s = S();
        std::lock_guard guard(s.lock);
        WriterLocks fileLocks(s, nullptr);
        if (!fileLocks.Held()) return ERROR_CANTWRITE;
        // Both read before either batch is applied to its cached tree.
        for (RegistryTransaction* t : both)
            if (const LONG r = Refresh(s, s.hives[t->impl_->hive]); r != ERROR_SUCCESS) return r;
        std::vector<std::pair<std::string, std::string>> hives;
        for (RegistryTransaction* t : both) {
            Hive& h = s.hives[t->impl_->hive];
            for (const TxOp& op : t->impl_->ops) {
                if (Apply(*h.root, op) == ERROR_SUCCESS &&
                    (op.kind == TxOp::kDeleteKey || op.kind == TxOp::kDeleteTree))
                    gone[t->impl_->hive].push_back(Folded(op.names));
            }
            hives.emplace_back(h.name, Serialize(*h.root, h.generation + 1));
        }
        // The journal in place is the commit: a failure before it leaves
        // the store as it was, one after it (the journal stands) leaves
        // every reader seeing both hives as committed.
        FileReplacement journal;
        ReplaceOptions options;
        options.flags = kReplaceSerialized;
        options.faultPrefix = "registry";
        const std::string text = JournalText(hives);
        bool placed = journal.BeginNative(JournalPath(s), options, 0600) == ERROR_SUCCESS &&
                      journal.Write(text.data(), text.size()) == ERROR_SUCCESS;
        if (placed) placed = journal.Commit() == ERROR_SUCCESS || journal.Replaced();
        if (!placed) {
            for (RegistryTransaction* t : both) s.hives[t->impl_->hive].loaded = false;
            return ERROR_CANTWRITE;
        }
        for (RegistryTransaction* t : both) s.hives[t->impl_->hive].loaded = false;
        FinishJournal(s);  // what it leaves undone, the journal keeps for the next writer
    }
    for (int i = 0; i < 2; ++i)
        for (const auto& path : gone[i]) MarkDeleted(i, path, true);
    first.impl_->Clear();
    second.impl_->Clear();
    return ERROR_SUCCESS;
}

}  // namespace zl
