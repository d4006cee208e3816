// The registry store: two hives (HKLM, HKCU), each a tree of keys holding
// named values, kept in one file per hive in the store folder.
//
// Guarantees:
// - Only a store of this user's own is used (own_path.h): its folder, and
//   the folders on the way to it, can be changed by no user but this one
//   and root.  Any other answers every call ERROR_ACCESS_DENIED without a
//   file of it read: the classes a store names are libraries this process
//   loads.  Judged at the first call (and, while the folder is not made
//   yet, at every call), and by each writer before and after it makes the
//   folder.
// - Atomic updates.  Every change is made under an exclusive flock on the
//   hive's lock file: the hive is re-read if its file changed since this
//   process last saw it, the change is applied, and the whole hive is written
//   to a temporary file, fsync'ed and renamed over the old one.  A process
//   that dies at any point leaves either the old or the new hive, never a
//   mix; two processes writing at once both see each other's changes.
// - A transaction holds the hive (the same flock, and within the process
//   the hive's owner) from its first call to its end, so its reads and its
//   write are one step for every other writer.  A thread may take a hive it
//   holds again.
// - Readers need no lock (rename is atomic); they re-read the hive when its
//   file identity (inode, size, modification time) changed.  The file last
//   read stays open, so its inode is never another file's meanwhile, and
//   the check is one stat of it and one of the journal (below); within one
//   call into a component (CallScope) plain reads make it once, for both
//   hives together at the call's first read.  What a reader takes of both
//   hives is one state of the store: the journal read once, then the
//   journal and both hive files looked at again, all read again when any
//   changed meanwhile.  So a call sees a commit of both hives whole or not
//   at all, never one hive of it and the other of the commit before.
// - Waits are bounded.  A writer waits for a hive another holds (another
//   process's transaction or change, or another thread's) at most ten
//   seconds (kHiveWait), then refuses: the change answers
//   ERROR_SHARING_VIOLATION ("another program holds the registry store"),
//   a transaction's reads still work and its Commit answers
//   ERROR_SHARING_VIOLATION, and nothing is written.  A holder stopped
//   (Ctrl-Z, a debugger) keeps every other writer out only that long; once
//   it goes on, its own transaction commits whole.  Readers never wait, nor
//   does a writer that would write nothing (a value set to what it holds,
//   a registration already there), and a transaction that finds the hive
//   held by a stopped process at its first call reads without it and waits
//   at most once, at its commit, and only when it has something to write.
// - A commit of a batch of each hive together (CommitTogether) holds both
//   hives and writes their new contents first into one journal file of the
//   store ("both.commit", put in place whole): from then on the commit is
//   made.  It then writes each hive and removes the journal.  While a
//   journal stands, a reader takes a hive it holds from it unless the
//   hive's file is of its generation or later (written since), and the next
//   writer of either hive finishes it, and takes away the journal's aside
//   file a commit killed while writing the journal left: a process killed
//   anywhere in a commit of both leaves the store as before or, through the
//   journal, as after, and after the next writer of either hive the store
//   folder holds only the hives and their lock files.  Readers stat the
//   journal beside the hive file, so one that appears or goes is noticed
//   at the next check.
// - Holds are taken in one fixed order, HKLM before HKCU: a thread holding
//   HKCU never waits for HKLM (it takes it only when it is free, or holds
//   nothing of it), so no two threads or processes ever wait for each
//   other, whatever hives they hold.  A commit of both therefore starts its
//   HKLM batch first.  A writer finishing a journal takes the other hive
//   only when it is free, and otherwise finishes its own hive's part.
// - Keys carry ids that are never reused within a hive: a handle opened on
//   a key that another process deleted (and perhaps made again) answers
//   ERROR_KEY_DELETED.
// - A damaged hive file is never overwritten: every call on that hive
//   answers ERROR_BADDB until the file is repaired or removed.
//
// Hive file format (all integers little-endian):
//   magic    8 bytes "ZLREG02\n"
//   u64      generation, incremented by every write
//   u64      the id the next new key gets
//   key      the root key (empty name), recursively:
//              u32 name length, name bytes (ANSI)
//              u64 id: unique among every key the hive ever held, so that
//                  a key deleted and made again under its old name is
//                  told apart from the key a handle was opened on
//              u32 value count, then per value:
//                u32 name length, name bytes, u32 type, u32 data length, data
//              u32 sub-key count, then each sub-key as a key
//   trailer  4 bytes "END\n"
// Journal file format ("both.commit"): magic 6 bytes "ZLRJ1\n", then per
// hive: u32 name length, name ("HKLM", "HKCU"), u32 length, and the hive's
// new contents as its file holds them (its generation one past the file's).
// Names keep the case they were created with; lookups fold case through the
// Windows-1251 table.  Files of the first format ("ZLREG01\n": no key ids,
// no next id) are read with every key's id 0; new keys get ids from 1.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/namedlock.h"
#include "platform/own_path.h"

namespace zl {
namespace {

constexpr char kMagic[8] = {'Z', 'L', 'R', 'E', 'G', '0', '2', '\n'};
constexpr char kMagicV1[8] = {'Z', 'L', 'R', 'E', 'G', '0', '1', '\n'};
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
    unsigned long long id = 0;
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
    unsigned long long nextId = 1;
    // The hive file as last read or written, kept open: while it is, no
    // other file can take its inode, so a file at the hive's path with the
    // same identity is this one, and one stat tells whether it is current.
    int fd = -1;
    unsigned long long checkedInCall = 0;  // the call (CallScope) that last found the cache current
    // The journal of a commit of both hives as the cache was last decided
    // (no journal: exists false), and whether the tree is the journal's
    // (its hive file, still kept as above, is older).
    FileId journalSeen;
    bool fromJournal = false;
};

// Which thread of this process holds a hive (from a transaction's first
// call to its end, or for one change), and the lock file's descriptor
// whose flock keeps every other process out meanwhile.  A thread may take
// a hive it holds again (a change made while its own transaction is open).
struct HiveOwner {
    std::mutex m;
    std::condition_variable cv;
    pid_t pid = 0;  // the process the hold belongs to: a forked child holds nothing of its parent's
    std::thread::id thread;
    int depth = 0;
    int fd = -1;
};

// Where a handle points: a hive and the folded path below its root.
struct Location {
    int hive = 0;
    std::vector<std::string> path;
    bool predefined = false;
    bool deleted = false;  // its key was deleted (by this process) while the handle was open
    unsigned long long id = 0;  // the key's id when the handle was opened (not for predefined roots)
};

struct State {
    std::mutex lock;
    std::string storePath;
    bool storePathSet = false;
    // The store's folder was found this user's own (own_path.h), as it
    // stands: only this user or root can change that since.
    bool storeOwn = false;
    Hive hives[2] = {Hive{"HKLM"}, Hive{"HKCU"}};
    HiveOwner owners[2];
    std::map<HKEY, Location> handles;
    HKEY nextHandle = 0x10;
};

State& S() {
    static State* s = new State;  // never destroyed: handles may be closed during exit
    return *s;
}

// ZL_REGISTRY, else the store below the user's data folder: XDG_DATA_HOME
// (when it names an absolute path, as the XDG rules say), else the home
// folder's .local/share (HOME, else the user database's).  Empty when the
// user has no home folder at all: never a shared folder such as /tmp.
std::string DefaultStorePath() {
    if (const char* env = std::getenv("ZL_REGISTRY"); env && *env) return env;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/zl-registry";
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/share/zl-registry";
}

const std::string& StorePathLocked(State& s) {
    if (!s.storePathSet) {
        s.storePath = DefaultStorePath();
        s.storePathSet = true;
    }
    return s.storePath;
}

std::string HivePath(State& s, const Hive& h) { return StorePathLocked(s) + "/" + h.name + ".hive"; }

// The store's folder judged by the one rule of what is this user's own
// (own_path.h): a store another user may change, or put a hive into, is
// neither read nor written, since its classes name the libraries loaded
// into this process.
OwnPathVerdict JudgeStore(const std::string& folder) {
    if (folder.empty()) {
        OwnPathVerdict v;
        v.why = "this user has no home folder (HOME is not set, and the user database names none)";
        return v;
    }
    return JudgeOwnPath(folder, PathEnd::kFolder);
}

// ERROR_SUCCESS when the store may be used: its folder is this user's own,
// or is not made yet below folders that are (its first writer makes it and
// judges it again, LockHiveFile); ERROR_ACCESS_DENIED otherwise.  Called
// with the state lock; a folder found its own is not judged again.
LONG StoreRefused(State& s) {
    if (s.storeOwn) return ERROR_SUCCESS;
    const OwnPathVerdict v = JudgeStore(StorePathLocked(s));
    if (!v.own) return ERROR_ACCESS_DENIED;
    s.storeOwn = !v.missing;
    return ERROR_SUCCESS;
}

// ----- serialisation -----------------------------------------------------

void PutU32(std::string& out, DWORD v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutString(std::string& out, const std::string& s) {
    PutU32(out, static_cast<DWORD>(s.size()));
    out += s;
}

void PutU64(std::string& out, unsigned long long v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutKey(std::string& out, const Key& k, bool withIds = true) {
    PutString(out, k.name);
    if (withIds) PutU64(out, k.id);
    PutU32(out, static_cast<DWORD>(k.values.size()));
    for (const auto& [fold, v] : k.values) {
        PutString(out, v.name);
        PutU32(out, v.type);
        PutString(out, v.data);
    }
    PutU32(out, static_cast<DWORD>(k.subkeys.size()));
    for (const auto& [fold, sub] : k.subkeys) PutKey(out, *sub, withIds);
}

// The keys, values and data of a hive without the keys' ids: what a reader
// sees of it.
std::string Contents(const Key& root) {
    std::string out;
    PutKey(out, root, false);
    return out;
}

std::string Serialize(const Key& root, unsigned long long generation, unsigned long long nextId) {
    std::string out(kMagic, sizeof kMagic);
    PutU64(out, generation);
    PutU64(out, nextId);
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
    bool U64(unsigned long long& v) {
        DWORD lo, hi;
        if (!U32(lo) || !U32(hi)) return false;
        v = (static_cast<unsigned long long>(hi) << 32) | lo;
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
    unsigned long long maxId = 0;  // the largest key id read

    bool ReadKey(Key& k, int depth, bool withIds) {
        if (depth > kMaxDepth || !String(k.name, kMaxKeyName)) return false;
        if (withIds && !U64(k.id)) return false;
        maxId = std::max(maxId, k.id);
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
            if (!ReadKey(*sub, depth + 1, withIds) || sub->name.empty()) return false;
            std::string fold = AnsiFold(sub->name);
            if (!k.subkeys.emplace(std::move(fold), std::move(sub)).second) return false;
        }
        return true;
    }

private:
    const std::string& d_;
    size_t pos_ = 0;
};

bool Parse(const std::string& data, Key& root, unsigned long long& generation, unsigned long long& nextId) {
    Reader r(data);
    const bool withIds = r.Bytes(kMagic, sizeof kMagic);
    if (!withIds && !r.Bytes(kMagicV1, sizeof kMagicV1)) return false;
    if (!r.U64(generation)) return false;
    nextId = 1;
    if (withIds && !r.U64(nextId)) return false;
    if (!r.ReadKey(root, 0, withIds) || !root.name.empty() || !r.Bytes(kTrailer, sizeof kTrailer) || r.Left() != 0)
        return false;
    // A new key never takes an id a key of the file has, whatever the header says.
    if (r.maxId == ~0ull) return false;
    nextId = std::max(nextId, r.maxId + 1);
    return true;
}

// ----- commits of both hives: the journal ---------------------------------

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

// The journal's hives (name, contents as a hive file holds them); false
// when there is none.  A journal that cannot be read or is damaged answers
// `failure` ERROR_BADDB.  `id` (when given): the identity of the file read
// (exists false when there was none), for a later stat to tell whether it
// is still the journal in place.
bool ReadJournal(State& s, std::vector<std::pair<std::string, std::string>>* hives, LONG* failure,
                 FileId* id = nullptr) {
    *failure = ERROR_SUCCESS;
    hives->clear();
    if (id) *id = FileId{};
    const int fd = ::open(JournalPath(s).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const bool absent = errno == ENOENT;
        if (!absent) *failure = ERROR_BADDB;
        return !absent;
    }
    if (struct stat st; id && ::fstat(fd, &st) == 0) *id = IdOf(st);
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

// The journal's identity (exists false when there is none); false when it
// cannot be looked at.
bool JournalId(State& s, FileId* id) {
    struct stat st;
    *id = FileId{};
    if (::stat(JournalPath(s).c_str(), &st) == 0) {
        *id = IdOf(st);
        return true;
    }
    return errno == ENOENT;
}

// ----- loading and writing hives -----------------------------------------

void CloseKept(Hive& h) {
    if (h.fd >= 0) ::close(h.fd);
    h.fd = -1;
}

// Brings the cached hive up to date with its file alone.  ERROR_SUCCESS, or
// ERROR_BADDB when the file cannot be read or is damaged.  One stat when
// nothing changed: the file kept open pins its inode (hives are only ever
// replaced whole, by rename), and its size and change time catch a file
// rewritten in place.
LONG LoadFile(State& s, Hive& h) {
    std::string path = HivePath(s, h);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return ERROR_BADDB;
        if (!h.loaded || h.id.exists) {
            h.root = std::make_unique<Key>();
            h.id = FileId{};
            h.generation = 0;
            h.nextId = 1;
            CloseKept(h);
        }
        h.loaded = true;
        h.damaged = false;
        return ERROR_SUCCESS;
    }
    if (h.loaded && h.fd >= 0 && h.id == IdOf(st)) return h.damaged ? ERROR_BADDB : ERROR_SUCCESS;

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ERROR_BADDB;
    std::string data;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        data.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            ssize_t n = ::pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == data.size();
    }
    CloseKept(h);
    auto root = std::make_unique<Key>();
    unsigned long long generation = 0, nextId = 1;
    h.loaded = true;
    h.id = ok ? IdOf(st) : FileId{};
    if (!ok || !Parse(data, *root, generation, nextId)) {
        h.damaged = true;
        h.root = std::make_unique<Key>();
        if (ok) {
            h.fd = fd;
        } else {
            ::close(fd);
            h.loaded = false;
        }
        return ERROR_BADDB;
    }
    h.fd = fd;
    h.damaged = false;
    h.root = std::move(root);
    h.generation = generation;
    h.nextId = nextId;
    return ERROR_SUCCESS;
}

// Whether the hive file is still the one the cache was decided on.
bool FileUnchanged(State& s, const Hive& h) {
    struct stat st;
    if (::stat(HivePath(s, h).c_str(), &st) == 0) return h.fd >= 0 && h.id == IdOf(st);
    return errno == ENOENT && !h.id.exists;
}

// Whether the cached hive is still what the store holds, `journal` being
// the journal in place (exists false: none).
bool Current(State& s, const Hive& h, const FileId& journal) {
    return h.loaded && journal == h.journalSeen && FileUnchanged(s, h);
}

using JournalHives = std::vector<std::pair<std::string, std::string>>;

// Reads the hive afresh: its file, or the journal's contents for it (the
// journal read: `journal`, `hives`) when the file is older than those.
LONG Reload(State& s, Hive& h, const FileId& journal, const JournalHives& hives) {
    if (h.fromJournal) h.loaded = false;  // the tree is the journal's: read the file again
    h.fromJournal = false;
    h.journalSeen = journal;
    const LONG r = LoadFile(s, h);
    for (const auto& [name, data] : hives) {
        if (name != h.name) continue;
        auto root = std::make_unique<Key>();
        unsigned long long generation = 0, nextId = 1;
        if (!Parse(data, *root, generation, nextId)) {
            h.journalSeen = FileId{};
            h.loaded = false;
            return ERROR_BADDB;
        }
        // A file of the journal's generation or later was written from it.
        if (r == ERROR_SUCCESS && h.generation >= generation) return r;
        h.loaded = true;
        h.root = std::move(root);
        h.generation = generation;
        h.nextId = nextId;
        h.damaged = false;
        h.fromJournal = true;
        return ERROR_SUCCESS;
    }
    return r;
}

// How many times RefreshHives reads the store again because a writer
// changed it while it read: each time means a writer finished a step, so
// the loop ends in practice long before; the bound only keeps it finite.
constexpr int kMostRereads = 1000;

// Brings the cached hives `which` up to date with the store, as one state
// of it: the files and the journal of a commit of both hives still standing
// (a hive whose file is older than the journal's contents for it takes
// those).  The journal is read once for all of them, its identity taken
// from the file read, and then the journal and every hive file are looked
// at again: when none changed, the hives read are the store as it was at
// that second look (hive files are only ever replaced, by rename, and the
// files read stay open, so a file unchanged then was in place all the
// while), so a commit of both is seen whole or not at all.  Otherwise what
// changed is read again.  Three stats when nothing changed.  `results`:
// ERROR_SUCCESS, or ERROR_BADDB for a hive that cannot be read or is
// damaged (the journal being damaged: every hive).
void RefreshHives(State& s, const bool which[2], LONG results[2]) {
    bool settled[2] = {!which[0], !which[1]};  // a hive that cannot be read has nothing to keep whole
    for (int attempt = 0; attempt < kMostRereads; ++attempt) {
        FileId journal;
        if (!JournalId(s, &journal)) {
            for (int i = 0; i < 2; ++i)
                if (which[i]) results[i] = ERROR_BADDB;
            return;
        }
        bool current = true;
        for (int i = 0; i < 2; ++i) current = current && (settled[i] || Current(s, s.hives[i], journal));
        if (current) {
            for (int i = 0; i < 2; ++i) {
                const Hive& h = s.hives[i];
                if (!settled[i]) results[i] = h.damaged && !h.fromJournal ? ERROR_BADDB : ERROR_SUCCESS;
            }
            return;
        }
        JournalHives hives;
        FileId read;
        LONG failure = ERROR_SUCCESS;
        if (ReadJournal(s, &hives, &failure, &read) && failure != ERROR_SUCCESS) {
            for (int i = 0; i < 2; ++i) {
                if (!which[i]) continue;
                s.hives[i].journalSeen = FileId{};  // look again next time
                s.hives[i].loaded = false;
                results[i] = failure;
            }
            return;
        }
        for (int i = 0; i < 2; ++i) {
            Hive& h = s.hives[i];
            if (settled[i] || Current(s, h, read)) continue;
            results[i] = Reload(s, h, read, hives);
            // A damaged file that was read is kept (and its answer) like any other.
            settled[i] = results[i] != ERROR_SUCCESS && !(h.loaded && h.damaged);
        }
    }
}

// What a write of the store that the file layer refused answers: a full
// disk as itself (ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL), so a caller can
// tell the user that space is what is missing; any other failure as
// ERROR_CANTWRITE, the store's own "could not be written".
LONG WriteFailure(DWORD fileError) {
    if (fileError == ERROR_DISK_FULL || fileError == ERROR_HANDLE_DISK_FULL) return LONG(fileError);
    return ERROR_CANTWRITE;
}

// Writes the cached hive to its file: the new hive takes the old one's
// place whole (platform/files.h), its own steps named "registry.open",
// "registry.write", "registry.flush", "registry.close" and "registry.rename"
// for the failure points.  Called with the hive held (HiveHold), which
// keeps every other writer out, so the aside file has a fixed name.
// ERROR_SUCCESS, or why the store was not written (WriteFailure).
// Whether the store file's folder is on a file system that other
// computers reach: such a store is never written, since a flock may stay on
// each computer there and a cached size or time hide another's commit.
bool OnNetworkShare(const std::string& file) {
    return !UnsharedLocksFileSystem(file.substr(0, file.find_last_of('/') + 1), "registry.remote").empty();
}

bool HoldStands(State& s, int index);

LONG WriteHive(State& s, Hive& h) {
    const std::string path = HivePath(s, h);
    if (OnNetworkShare(path)) return ERROR_CANTWRITE;
    // A hold whose lock file went meanwhile may have let another writer in:
    // checked before the rewrite, and again right before its rename.
    const int index = int(&h - s.hives);
    if (!HoldStands(s, index)) return ERROR_SHARING_VIOLATION;
    const std::string data = Serialize(*h.root, h.generation + 1, h.nextId);
    FileReplacement file;
    ReplaceOptions options;
    options.flags = kReplaceSerialized;
    options.faultPrefix = "registry";
    file.VerifyHeldBy([&] { return HoldStands(s, index) ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_NOT_LOCKED); });
    if (const DWORD r = file.BeginNative(path, options, 0600); r != ERROR_SUCCESS) return WriteFailure(r);
    // A failure after the rename (the folder's flush) leaves the new hive in
    // every reader's view: the change is made, and is answered so.
    if (const DWORD r = file.Write(data.data(), data.size()); r != ERROR_SUCCESS) return WriteFailure(r);
    if (const DWORD r = file.Commit(); r != ERROR_SUCCESS && !file.Replaced())
        return r == ERROR_NOT_LOCKED ? LONG(ERROR_SHARING_VIOLATION) : WriteFailure(r);
    // The file now at the path is this one: no other writer gets in while
    // the hive is held.
    CloseKept(h);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        h.loaded = false;  // read it afresh next time
        return ERROR_SUCCESS;
    }
    h.fd = fd;
    h.id = IdOf(st);
    h.generation += 1;
    h.fromJournal = false;  // the file holds what the journal had for it, and more
    return ERROR_SUCCESS;
}

// The outermost call into a component the thread is in (CallScope): an id
// unique in the process, 0 outside any.
thread_local int tCallDepth = 0;
thread_local unsigned long long tCallId = 0;
std::atomic<unsigned long long> gLastCallId{0};

// Brings the cached hive up to date with the store (RefreshHives).  Plain
// reads (`oncePerCall`) within one call into a component take both hives
// at the call's first read, as one state of the store, and keep them for
// the rest of the call: whatever the call reads of either hive belongs to
// one commit (another process's change made while the call runs is seen by
// the next call).  Any other refresh moves its own hive on alone, so the
// next plain read of the call takes both again.  A store that cannot be
// read answers as a damaged one, and the cache stays as it was.
LONG Refresh(State& s, Hive& h, bool oncePerCall = false) {
    if (faults::Check("registry.read")) return ERROR_BADDB;
    if (const LONG refused = StoreRefused(s)) return refused;
    const int index = int(&h - s.hives);
    LONG results[2] = {ERROR_SUCCESS, ERROR_SUCCESS};
    if (oncePerCall && tCallId != 0) {
        if (h.checkedInCall == tCallId && h.loaded && !h.damaged) return ERROR_SUCCESS;
        const bool both[2] = {true, true};
        RefreshHives(s, both, results);
        for (int i = 0; i < 2; ++i) s.hives[i].checkedInCall = results[i] == ERROR_SUCCESS ? tCallId : 0;
        return results[index];
    }
    const bool one[2] = {index == 0, index == 1};
    RefreshHives(s, one, results);
    for (Hive& any : s.hives) any.checkedInCall = 0;
    return results[index];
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

// How long a writer waits for a hive that another holds (a transaction
// of another process or thread under way) before it refuses with
// ERROR_SHARING_VIOLATION: ten seconds, far past what any transaction of
// this system takes (a few reads, one rewrite and its flushes), so only a
// holder that stopped (Ctrl-Z, a debugger) or hangs is met by it.
constexpr std::chrono::milliseconds kHiveWait{10000};

using Clock = std::chrono::steady_clock;

// Opens the hive's lock file and takes its flock, waiting (until `until`)
// for any other process's hold to end when `wait`; -1 when it cannot be
// opened (`*why` ERROR_CANTWRITE), when another process holds it past the
// wait (ERROR_SHARING_VIOLATION) or, not waiting, holds it (ERROR_CANTWRITE).
// The first time it finds the hive held it checks the failure point
// "registry.wait" (a failure armed there answers as a hold past the wait,
// a stop holds the process there, where a test sees that it waits).  A
// store this user may only read still locks through a lock file that
// exists.
// Whether a process that holds the flock of the open lock file `fd` is
// stopped (Ctrl-Z, a debugger): such a holder goes on only when someone
// lets it, so a writer that may do without the hive for now (a transaction
// that may find it needs to write nothing) does not wait for it.  False
// when no holder can be seen (another process namespace's holder shows no
// process id here).
bool HolderStopped(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    // Matched by inode alone: a file of a stacked file system (overlayfs)
    // is listed under the device of the file system below.  Another file's
    // stopped holder taken for this one's costs no correctness: a
    // transaction that does not wait at its first call still waits, and
    // checks what it read, before it writes.
    const std::string ino = ":" + std::to_string((unsigned long long)st.st_ino);
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->".
        std::istringstream in(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(in), {}};
        if (w.size() < 6 || w[1] != "FLOCK" || w[4] == "-1" || w[5].size() <= ino.size() ||
            w[5].compare(w[5].size() - ino.size(), ino.size(), ino) != 0)
            continue;
        std::ifstream stat("/proc/" + w[4] + "/stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        const size_t paren = text.rfind(')');
        if (paren != std::string::npos && paren + 2 < text.size() && (text[paren + 2] == 'T' || text[paren + 2] == 't'))
            return true;
    }
    return false;
}

// The hive's lock file, by the named lock's rules (namedlock.h): never
// followed through a link nor taken when it is no regular file (a folder,
// a FIFO: RegistryLockProblem says how to go on), and checked against its
// name after every wait: a holder whose file was removed or replaced (by
// hand, or a cleaner of old files) keeps out no one who opens the name
// afresh, so the lock is taken again on the file the name holds now.
int LockHiveFile(const std::string& dir, const char* hiveName, bool wait, Clock::time_point until, LONG* why,
                 bool* stopped = nullptr) {
    *why = ERROR_CANTWRITE;
    const std::string file = dir + "/" + hiveName + ".lock";
    constexpr int kOpen = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    auto pause = std::chrono::microseconds(250);
    for (bool first = true;;) {
        // A folder another user may change is not made into a store, nor
        // used as one once made: judged before the folders are made and
        // again after (in a sticky folder another user may make them first).
        const OwnPathVerdict before = JudgeStore(dir);
        if (!before.own) return *why = ERROR_ACCESS_DENIED, -1;
        const bool made = MakeDirs(dir);
        if (before.missing && !JudgeStore(dir).own) return *why = ERROR_ACCESS_DENIED, -1;
        int fd = made ? ::open(file.c_str(), O_RDWR | O_CREAT | kOpen, 0600) : -1;
        if (fd < 0 && errno != ELOOP) fd = ::open(file.c_str(), O_RDONLY | kOpen);
        if (fd < 0) return -1;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a folder or FIFO of that name locks nothing
            ::close(fd);
            return -1;
        }
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
            if (errno == EINTR) continue;
            const bool held = errno == EWOULDBLOCK;
            if (held && wait && first && stopped && HolderStopped(fd)) {
                *stopped = true;
                *why = ERROR_SHARING_VIOLATION;
            } else if (held && wait) {
                if (first && faults::Check("registry.wait")) {
                    *why = ERROR_SHARING_VIOLATION;
                } else if (Clock::now() < until) {
                    first = false;
                    // Its holder may hold a removed file: the name's lock is the new file's.
                    if (!LockFileStillNamed(fd, file)) break;
                    // A stop ends the wait as a holder kept past it would.
                    if (PauseUnlessStopped(pause)) {
                        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
                        continue;
                    }
                    *why = ERROR_SHARING_VIOLATION;
                } else {
                    *why = ERROR_SHARING_VIOLATION;
                }
            }
            ::close(fd);
            return -1;
        }
        if (LockFileStillNamed(fd, file)) return fd;
        // Removed or replaced meanwhile: once more on the file at the name.
        ::close(fd);
        if (Clock::now() >= until && !first) {
            *why = ERROR_SHARING_VIOLATION;
            return -1;
        }
    }
}

// Whether the calling thread holds hive `index`.
bool HoldsHive(int index) {
    HiveOwner& o = S().owners[index];
    std::lock_guard lk(o.m);
    return o.pid == ::getpid() && o.depth > 0 && o.thread == std::this_thread::get_id();
}

// Takes hive `index` for the calling thread: first against the process's
// other threads, then against other processes, waiting for either at most
// kHiveWait in all.  Called without the state lock (it may wait).
// ERROR_SUCCESS; ERROR_SHARING_VIOLATION when another held it past the
// wait; ERROR_CANTWRITE when the store cannot be locked, or, not waiting,
// when another holds the hive.  Hives are waited for in their fixed order
// only: a thread holding HKCU takes HKLM only when it is free.
// With `stopped`, a hold of another process that is stopped is not waited
// for: ERROR_SHARING_VIOLATION at once, *stopped set.
LONG TakeHive(int index, bool wait = true, bool* stopped = nullptr) {
    State& s = S();
    if (index == 0 && HoldsHive(1)) wait = false;
    const Clock::time_point until = Clock::now() + kHiveWait;
    HiveOwner& o = s.owners[index];
    std::unique_lock lk(o.m);
    if (o.pid != ::getpid()) {  // a forked child: the parent's hold stays the parent's
        if (o.fd >= 0) ::close(o.fd);
        o.fd = -1;
        o.depth = 0;
        o.thread = {};
        o.pid = ::getpid();
    }
    const std::thread::id me = std::this_thread::get_id();
    if (o.depth > 0 && o.thread == me) {
        ++o.depth;
        return ERROR_SUCCESS;
    }
    if (!wait && o.depth > 0) return ERROR_CANTWRITE;
    if (!o.cv.wait_until(lk, until, [&] { return o.depth == 0; })) return ERROR_SHARING_VIOLATION;
    o.depth = 1;
    o.thread = me;
    lk.unlock();
    std::string dir;
    {
        std::lock_guard guard(s.lock);
        dir = StorePathLocked(s);
    }
    LONG why = ERROR_SUCCESS;
    const int fd = LockHiveFile(dir, s.hives[index].name, wait, until, &why, stopped);
    lk.lock();
    if (fd < 0) {
        o.depth = 0;
        o.thread = {};
        o.cv.notify_one();
        return why;
    }
    o.fd = fd;
    return ERROR_SUCCESS;
}

void ReleaseHive(int index) {
    HiveOwner& o = S().owners[index];
    std::lock_guard lk(o.m);
    if (o.pid != ::getpid() || o.depth == 0) return;  // a hold of the parent, copied by fork
    if (--o.depth > 0) return;
    if (o.fd >= 0) ::close(o.fd);  // closing releases the flock
    o.fd = -1;
    o.thread = {};
    o.cv.notify_one();
}

// Whether the calling thread's hold of hive `index` still keeps every
// other writer out: its lock file is still the one at the name (one
// removed or replaced while held lets the next writer take the new one).
// True for a hive this thread does not hold.  Called with the state lock.
bool HoldStands(State& s, int index) {
    HiveOwner& o = s.owners[index];
    int fd = -1;
    {
        std::lock_guard lk(o.m);
        if (o.pid != ::getpid() || o.depth == 0 || o.thread != std::this_thread::get_id()) return true;
        fd = o.fd;
    }
    return fd >= 0 && LockFileStillNamed(fd, StorePathLocked(s) + "/" + s.hives[index].name + ".lock");
}

// Holds a hive for the lifetime of the object (not waiting for it: held
// only when it is free).
class HiveHold {
public:
    explicit HiveHold(int index, bool wait = true) : result_(TakeHive(index, wait)), index_(result_ ? -1 : index) {}
    ~HiveHold() {
        if (index_ >= 0) ReleaseHive(index_);
    }
    HiveHold(const HiveHold&) = delete;
    HiveHold& operator=(const HiveHold&) = delete;
    bool Held() const { return index_ >= 0; }
    // Why it is not held (TakeHive's answer).
    LONG Result() const { return result_; }

private:
    LONG result_;
    int index_;
};

// A journal's aside file that a commit of both hives killed while it wrote
// the journal left.  Only a commit of both writes it, and it holds both
// hives: a writer holding either may take it away.
void RemoveJournalAside(State& s) { ::unlink(SerializedAsideOf(JournalPath(s)).c_str()); }

// What a writer of hive `own` (held) holds beside it while a commit of both
// hives stands unfinished: the other hive, when it is free.  Called without
// the state lock.  No journal appears meanwhile: making one takes both.
class OtherHive {
public:
    explicit OtherHive(int own) {
        State& s = S();
        {
            std::lock_guard guard(s.lock);
            stands_ = ::access(JournalPath(s).c_str(), F_OK) == 0;
        }
        if (stands_) hold_.emplace(1 - own, false);
    }
    bool Stands() const { return stands_; }
    bool Held() const { return hold_ && hold_->Held(); }

private:
    bool stands_ = false;
    std::optional<HiveHold> hold_;
};

// Finishes a commit of both hives left standing: writes each hive the
// journal has newer contents for, of those `held`, and removes the journal
// (made durable) once no hive needs it any more.  Called with the state
// lock and the hives `held`; ERROR_SUCCESS, or why a step failed (what is
// left, the journal keeps): a full disk as itself, any other failure
// ERROR_CANTWRITE.
LONG FinishJournal(State& s, const bool held[2]) {
    std::vector<std::pair<std::string, std::string>> hives;
    LONG failure = ERROR_SUCCESS;
    if (!ReadJournal(s, &hives, &failure)) return ERROR_SUCCESS;
    if (failure != ERROR_SUCCESS) return ERROR_CANTWRITE;
    bool needed = false;
    for (int i = 0; i < 2; ++i) {
        Hive& h = s.hives[i];
        if (std::none_of(hives.begin(), hives.end(), [&](const auto& e) { return e.first == h.name; })) continue;
        if (Refresh(s, h) != ERROR_SUCCESS) return ERROR_CANTWRITE;
        if (!h.fromJournal) continue;  // written since
        if (!held[i]) {
            needed = true;
            continue;
        }
        if (const LONG r = WriteHive(s, h); r != ERROR_SUCCESS) {
            h.loaded = false;
            return r;
        }
    }
    if (needed) return ERROR_SUCCESS;
    if (::unlink(JournalPath(s).c_str()) != 0 && errno != ENOENT) return ERROR_CANTWRITE;
    const int dir = ::open(StorePathLocked(s).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return ERROR_CANTWRITE;
    const bool flushed = ::fsync(dir) == 0;
    ::close(dir);
    return flushed ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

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

// Creates the keys of a path below k as needed (names as given); a new
// key takes its id from *nextId when given (a transaction's own working
// tree has no ids to give).
Key* Create(Key* k, const std::vector<std::string>& names, bool* created, unsigned long long* nextId = nullptr) {
    for (const auto& n : names) {
        auto& slot = k->subkeys[AnsiFold(n)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = n;
            if (nextId) slot->id = (*nextId)++;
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

// The same without a copy, for the reads: valid while the state lock is
// held and the handle stays open.
const Location* Find(State& s, HKEY h) {
    static const Location machine{0, {}, true}, user{1, {}, true}, classes{0, {"software", "classes"}, true};
    switch (h) {
        case HKEY_LOCAL_MACHINE: return &machine;
        case HKEY_CURRENT_USER: return &user;
        case HKEY_CLASSES_ROOT: return &classes;
        default: break;
    }
    auto it = s.handles.find(h);
    return it == s.handles.end() ? nullptr : &it->second;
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
    const Location* loc = Find(s, hKey);
    if (!loc) return ERROR_INVALID_HANDLE;
    if (loc->deleted) return ERROR_KEY_DELETED;
    Hive& h = s.hives[loc->hive];
    if (LONG r = Refresh(s, h, true); r != ERROR_SUCCESS) return r;
    Key* k = FindLocation(h, *loc);
    if (!k || (!loc->predefined && k->id != loc->id)) return ERROR_KEY_DELETED;  // gone, or made again since
    return f(s, *loc, *k);
}

// Runs a change on the key a handle names, under the hive lock, and writes
// the hive when f reports a change.  f returns its result and sets `changed`.
// A predefined root that does not exist yet is created first.
//
// `settled(s, loc, k, &answer)`, asked first on the hive as it is now
// without holding it, says whether the change is made already (the value
// there, the key there, the thing to delete gone): then the call answers
// `answer` at once, writing nothing, whoever holds the hive.
struct NothingSettled {
    bool operator()(State&, const Location&, const Key&, LONG*) const { return false; }
};

template <class F, class Settled = NothingSettled>
LONG Mutate(HKEY hKey, F&& f, Settled&& settled = {}) {
    State& s = S();
    int hive = 0;
    {
        std::lock_guard guard(s.lock);
        const auto loc = Resolve(s, hKey);
        if (!loc) return ERROR_INVALID_HANDLE;
        if (loc->deleted) return ERROR_KEY_DELETED;
        hive = loc->hive;
        if (!std::is_same_v<std::decay_t<Settled>, NothingSettled> && Refresh(s, s.hives[hive]) == ERROR_SUCCESS)
            if (const Key* k = FindLocation(s.hives[hive], *loc); k && (loc->predefined || k->id == loc->id)) {
                LONG answer = ERROR_SUCCESS;
                if (settled(s, *loc, *k, &answer)) return answer;
            }
    }
    HiveHold hold(hive);  // waits, so taken before the state lock
    if (!hold.Held()) return hold.Result();
    const OtherHive other(hive);
    std::lock_guard guard(s.lock);
    auto loc = Resolve(s, hKey);  // again: another thread may have closed it meanwhile
    if (!loc) return ERROR_INVALID_HANDLE;
    if (loc->deleted) return ERROR_KEY_DELETED;
    RemoveJournalAside(s);
    if (other.Stands()) {
        const bool held[2] = {hive == 0 || other.Held(), hive == 1 || other.Held()};
        if (const LONG r = FinishJournal(s, held); r != ERROR_SUCCESS) return r;
    }
    Hive& h = s.hives[hive];
    if (LONG r = Refresh(s, h); r != ERROR_SUCCESS) return r;
    bool changed = false;
    Key* k = Find(h.root.get(), loc->path);
    if (!k && loc->predefined)  // only HKCR can be missing
        k = Create(h.root.get(), {"SOFTWARE", "Classes"}, &changed, &h.nextId);
    if (!k || (!loc->predefined && k->id != loc->id)) return ERROR_KEY_DELETED;
    LONG r = f(s, *loc, *k, changed);
    if (!changed) return r;
    if (const LONG w = WriteHive(s, h); w != ERROR_SUCCESS) {
        h.loaded = false;  // drop the change: the next call re-reads the file
        return w;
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

CallScope::CallScope() noexcept {
    if (tCallDepth++ == 0) tCallId = gLastCallId.fetch_add(1, std::memory_order_relaxed) + 1;
}

CallScope::~CallScope() {
    if (--tCallDepth == 0) tCallId = 0;
}

const char* RegistryHiveHeld() {
    State& s = S();
    std::string dir;
    {
        std::lock_guard guard(s.lock);
        if (StoreRefused(s)) return nullptr;  // its files are not looked at
        dir = StorePathLocked(s);
    }
    for (int i = 0; i < 2; ++i) {
        {
            HiveOwner& o = s.owners[i];
            std::lock_guard lk(o.m);
            if (o.pid == ::getpid() && o.depth > 0) {
                if (o.thread == std::this_thread::get_id()) continue;
                return s.hives[i].name;
            }
        }
        // A shared hold, at once let go, is refused while a writer holds it.
        const int fd = ::open((dir + "/" + s.hives[i].name + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        int r;
        while ((r = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {}
        const bool held = r != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (held) return s.hives[i].name;
    }
    return nullptr;
}

const char* RegistryStorePath() {
    State& s = S();
    std::lock_guard guard(s.lock);
    return StorePathLocked(s).c_str();
}

std::string RegistryStoreRefusal() {
    State& s = S();
    std::lock_guard guard(s.lock);
    return StoreRefused(s) ? JudgeStore(StorePathLocked(s)).why : std::string();
}

void SetRegistryStorePath(const char* folder) {
    State& s = S();
    std::lock_guard guard(s.lock);
    s.storePath = folder ? folder : DefaultStorePath();
    s.storePathSet = true;
    s.storeOwn = false;
    for (Hive& h : s.hives) {
        h.loaded = false;
        h.damaged = false;
        h.root.reset();
        h.id = FileId{};
        h.journalSeen = FileId{};
        h.fromJournal = false;
        CloseKept(h);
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
        const Key* found = Find(&k, rest);
        if (!found) return ERROR_FILE_NOT_FOUND;
        target.id = found->id;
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
    const auto open = [&](State& s, const Location& loc, const Key& made, bool created) {
        if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        Location target = loc;
        target.id = made.id;
        for (const auto& p : parts) target.path.push_back(AnsiFold(p));
        *phkResult = AddHandle(s, std::move(target));
        return ERROR_SUCCESS;
    };
    std::vector<std::string> folded;
    for (const auto& p : parts) folded.push_back(AnsiFold(p));
    return Mutate(
        hKey,
        [&](State& s, const Location& loc, Key& k, bool& changed) -> LONG {
            bool created = false;
            const Key* made = Create(&k, parts, &created, &s.hives[loc.hive].nextId);
            changed = changed || created;
            return open(s, loc, *made, created);
        },
        [&](State& s, const Location& loc, const Key& k, LONG* answer) {
            const Key* there = Find(const_cast<Key*>(&k), folded);
            if (!there || (loc.predefined && loc.path.size() && !Find(s.hives[loc.hive].root.get(), loc.path)))
                return false;
            *answer = open(s, loc, *there, false);
            return true;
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
    return Mutate(
        hKey,
        [&](State&, const Location&, Key& k, bool& changed) -> LONG {
            Value& v = k.values[AnsiFold(name)];
            v.name = name;
            v.type = dwType;
            v.data = std::move(data);
            changed = true;
            return ERROR_SUCCESS;
        },
        [&](State&, const Location&, const Key& k, LONG* answer) {
            const auto it = k.values.find(AnsiFold(name));
            if (it == k.values.end() || it->second.name != name || it->second.type != dwType || it->second.data != data)
                return false;
            *answer = ERROR_SUCCESS;
            return true;
        });
}

LONG RegDeleteValueA(HKEY hKey, const char* lpValueName) {
    std::string fold = AnsiFold(lpValueName ? lpValueName : "");
    return Mutate(
        hKey,
        [&](State&, const Location&, Key& k, bool& changed) -> LONG {
            if (!k.values.erase(fold)) return ERROR_FILE_NOT_FOUND;
            changed = true;
            return ERROR_SUCCESS;
        },
        [&](State&, const Location&, const Key& k, LONG* answer) {
            if (k.values.count(fold)) return false;
            *answer = ERROR_FILE_NOT_FOUND;
            return true;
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
    copy->id = k.id;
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

// Applies one change to a tree; the Reg* call's answer.  New keys take
// their ids from *nextId when given.
LONG Apply(Key& root, const TxOp& op, unsigned long long* nextId = nullptr) {
    switch (op.kind) {
        case TxOp::kCreate: Create(&root, op.names, nullptr, nextId); return ERROR_SUCCESS;
        case TxOp::kSet: {
            Key* k = Create(&root, op.names, nullptr, nextId);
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
    ~Impl() { Release(); }

    int hive = -1;
    std::unique_ptr<Key> work;  // the hive as first read, with the batch applied
    std::vector<TxOp> ops;
    LONG failure = ERROR_SUCCESS;  // the first failure to read the store
    // The hive held from the first call on (every other writer, of this
    // process or another, waits until the batch is committed or dropped, so
    // what the batch read is still so when it is written); -1 when none is,
    // or when the store could not be locked (then Commit refuses).
    int held = -1;
    pid_t holder = 0;  // the process that took it (a forked copy of the transaction holds nothing)
    LONG takeFailure = ERROR_SUCCESS;  // why the hive is not held (TakeHive's answer)
    // A batch whose hive another held at its first call (stopped, or past
    // the wait) reads the store without it, and is asked for the hive again
    // only when Commit finds it would change something: at most once
    // (`mayWait`: not when it waited already), then only if what the batch
    // read (`reads`, keys' paths folded, in `base`, the hive as first read)
    // is still so.  A batch whose registration is already there so ends at
    // once, whoever holds the hive.
    bool deferred = false;
    bool mayWait = false;
    std::unique_ptr<Key> base;
    std::vector<std::vector<std::string>> reads;

    // What Commit answers when the batch's hive is not held.
    LONG NotHeld() const { return takeFailure != ERROR_SUCCESS ? takeFailure : ERROR_CANTWRITE; }

    void Release() {
        if (held >= 0 && holder == ::getpid()) ReleaseHive(held);
        held = -1;
    }

    // The names from the hive's root of root + subKey, and the key when it
    // exists in the working tree.  An error when the root is no key or
    // belongs to the other hive.
    LONG Locate(HKEY root, const char* subKey, std::vector<std::string>* names, Key** key) {
        std::vector<std::string> parts;
        if (!SplitPath(subKey, parts)) return ERROR_INVALID_PARAMETER;
        State& s = S();
        if (!work) {
            int want = 0;
            {
                std::lock_guard guard(s.lock);
                const auto loc = Resolve(s, root);
                if (!loc) return ERROR_INVALID_HANDLE;
                if (loc->deleted) return ERROR_KEY_DELETED;
                want = loc->hive;
            }
            // A store that cannot be locked can still be read; its batch
            // cannot be written.  The hive is asked for once only, however
            // many calls come before the batch could read it.
            if (held < 0 && !deferred && takeFailure == ERROR_SUCCESS) {
                bool stopped = false;
                takeFailure = TakeHive(want, true, &stopped);
                if (takeFailure == ERROR_SUCCESS) {
                    held = want;
                    holder = ::getpid();
                } else if (takeFailure == ERROR_SHARING_VIOLATION) {
                    deferred = true;
                    mayWait = stopped;
                }
            }
        }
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
            // Read without the hive: what the batch reads is checked again
            // before it commits, whatever road its commit takes.
            if (held != loc->hive) base = Clone(*h.root);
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
        if (!loc->predefined && k && k->id != loc->id) return ERROR_KEY_DELETED;  // made again since it was opened
        for (const auto& p : parts) {
            names->push_back(p);
            k = k ? Find(k, {AnsiFold(p)}) : nullptr;
        }
        *key = k;
        return ERROR_SUCCESS;
    }

    // Notes a read of the key `names` (as Locate gave them) for Settle.
    void NoteRead(const std::vector<std::string>& names) {
        if (base) reads.push_back(Folded(names));
    }

    // Whether every key the batch read is as it was when it read it (the
    // hive as `root` holds it now).
    bool ReadsHold(Key& root) {
        for (const auto& path : reads) {
            const Key* was = Find(base.get(), path);
            const Key* is = Find(&root, path);
            if ((was == nullptr) != (is == nullptr) || (was && Contents(*was) != Contents(*is))) return false;
        }
        return true;
    }

    // Before a commit: ERROR_SUCCESS with *changes false when the batch
    // leaves the hive as it is now (nothing to write, no hold needed);
    // ERROR_SUCCESS with *changes true once the hive is held; else why it
    // cannot be written (the hive held elsewhere, or changed since the batch
    // read it).  On every road, a batch that read without the hive is let
    // through only while what it read still holds: one that "changes
    // nothing" because another writer made its change meanwhile decided on
    // what that writer replaced, and is refused whole
    // (ERROR_SHARING_VIOLATION), as a changing one is.
    LONG Settle(bool* changes) {
        *changes = true;
        State& s = S();
        if (held == hive) {
            std::lock_guard guard(s.lock);
            return HoldStands(s, hive) ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION;
        }
        {
            std::lock_guard guard(s.lock);
            Hive& h = s.hives[hive];
            if (const LONG r = Refresh(s, h); r != ERROR_SUCCESS) return r;
            if (!ReadsHold(*h.root)) return ERROR_SHARING_VIOLATION;  // another program changed what the batch decided on
            std::unique_ptr<Key> now = Clone(*h.root);
            const std::string before = Contents(*now);
            for (const TxOp& op : ops) {
                const LONG r = Apply(*now, op);
                const bool deletion = op.kind == TxOp::kDeleteKey || op.kind == TxOp::kDeleteTree ||
                                      op.kind == TxOp::kDeleteValue;
                if (r != ERROR_SUCCESS && !(r == ERROR_FILE_NOT_FOUND && deletion)) return NotHeld();
            }
            *changes = Contents(*now) != before;
        }
        if (!*changes) return ERROR_SUCCESS;
        if (!deferred || !mayWait) return NotHeld();
        mayWait = false;
        takeFailure = TakeHive(hive);
        // Another held it at the first call: one not waited for now (the
        // other hive held already, the fixed order) is still another's.
        if (takeFailure == ERROR_CANTWRITE) takeFailure = ERROR_SHARING_VIOLATION;
        if (takeFailure != ERROR_SUCCESS) return NotHeld();
        held = hive;
        holder = ::getpid();
        std::lock_guard guard(s.lock);
        Hive& h = s.hives[hive];
        if (const LONG r = Refresh(s, h); r != ERROR_SUCCESS) return r;
        if (!ReadsHold(*h.root)) return ERROR_SHARING_VIOLATION;
        return ERROR_SUCCESS;
    }

    LONG Record(TxOp op) {
        const LONG r = Apply(*work, op);
        if (r == ERROR_SUCCESS) ops.push_back(std::move(op));
        return r;
    }

    void Clear() {
        Release();
        hive = -1;
        work.reset();
        ops.clear();
        failure = ERROR_SUCCESS;
        takeFailure = ERROR_SUCCESS;
        deferred = mayWait = false;
        base.reset();
        reads.clear();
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
    if (impl_->Locate(root, subKey, &names, &k) != ERROR_SUCCESS) return false;
    impl_->NoteRead(names);
    return k;
}

LONG RegistryTransaction::QueryValue(HKEY root, const char* subKey, const char* valueName, DWORD* type,
                                     std::string* data) {
    std::vector<std::string> names;
    Key* k = nullptr;
    if (const LONG r = impl_->Locate(root, subKey, &names, &k)) return r;
    impl_->NoteRead(names);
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
    impl_->NoteRead(path);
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
    // Without the hive held since the first read, the batch is written only
    // where it changes something, and what it decided on still holds.
    bool changes = true;
    if (const LONG r = impl_->Settle(&changes)) return r;
    if (!changes) {
        impl_->Clear();
        return ERROR_SUCCESS;
    }
    const int hiveIndex = impl_->hive;
    std::vector<std::vector<std::string>> gone;
    {
        State& s = S();
        const OtherHive other(hiveIndex);
        std::lock_guard guard(s.lock);
        RemoveJournalAside(s);
        if (other.Stands()) {
            const bool held[2] = {hiveIndex == 0 || other.Held(), hiveIndex == 1 || other.Held()};
            if (const LONG r = FinishJournal(s, held); r != ERROR_SUCCESS) return r;
        }
        Hive& h = s.hives[hiveIndex];
        if (const LONG r = Refresh(s, h); r != ERROR_SUCCESS) return r;
        // No other writer got in since the batch began; only a change this
        // thread made outside the batch meanwhile can differ.  A deletion
        // of what is gone already has nothing left to do; any other change
        // that no longer applies as it did drops the whole batch.  A batch
        // that leaves the hive as it was (a registration already there,
        // removed and written again) writes nothing: it succeeds where the
        // store cannot be written.
        const std::string before = Contents(*h.root);
        for (const TxOp& op : impl_->ops) {
            const bool deletion = op.kind == TxOp::kDeleteKey || op.kind == TxOp::kDeleteTree;
            const LONG r = Apply(*h.root, op, &h.nextId);
            if (r == ERROR_SUCCESS && deletion) gone.push_back(Folded(op.names));
            if (r != ERROR_SUCCESS && !(r == ERROR_FILE_NOT_FOUND && (deletion || op.kind == TxOp::kDeleteValue))) {
                h.loaded = false;  // drop what was applied: the next call re-reads the file
                return r;
            }
        }
        if (Contents(*h.root) == before) {
            gone.clear();
            h.loaded = false;  // keys made again took new ids here only: read the file's
        } else if (const LONG w = WriteHive(s, h); w != ERROR_SUCCESS) {
            h.loaded = false;  // drop the batch: the next call re-reads the file
            return w;
        }
    }
    for (const auto& path : gone) MarkDeleted(hiveIndex, path, true);
    impl_->Clear();
    return ERROR_SUCCESS;
}

LONG RegistryTransaction::CommitTogether(RegistryTransaction& first, RegistryTransaction& second) {
    const auto done = [&](LONG r) {
        first.impl_->Clear();
        second.impl_->Clear();
        return r;
    };
    for (RegistryTransaction* t : {&first, &second})
        if (const LONG failed = t->impl_->failure) return done(failed);
    if (first.impl_->ops.empty() || second.impl_->ops.empty()) {
        RegistryTransaction& batch = first.impl_->ops.empty() ? second : first;
        (&batch == &first ? second : first).impl_->Clear();
        return done(batch.Commit());
    }
    if (first.impl_->hive == second.impl_->hive) return done(ERROR_INVALID_PARAMETER);
    Impl* batches[2] = {first.impl_->hive == 0 ? first.impl_.get() : second.impl_.get(),
                        first.impl_->hive == 0 ? second.impl_.get() : first.impl_.get()};
    // Each batch holds its hive since its first read (HKLM's taken first,
    // the fixed order), so what both decided on still holds; one that does
    // not is written only where it changes something (Settle), and one
    // that changes nothing leaves the other to commit alone.
    bool changes[2] = {true, true};
    for (int i = 0; i < 2; ++i)
        if (const LONG r = batches[i]->Settle(&changes[i])) return done(r);
    if (!changes[0] || !changes[1]) {
        RegistryTransaction& batch = (batches[changes[0] ? 0 : 1] == first.impl_.get()) ? first : second;
        (&batch == &first ? second : first).impl_->Clear();
        if (!changes[0] && !changes[1]) return done(ERROR_SUCCESS);
        return done(batch.Commit());
    }
    std::vector<std::vector<std::string>> gone[2];
    {
        State& s = S();
        std::lock_guard guard(s.lock);
        const bool held[2] = {true, true};
        RemoveJournalAside(s);
        if (const LONG r = FinishJournal(s, held); r != ERROR_SUCCESS) return done(r);
        const auto drop = [&](LONG r) {
            for (Hive& h : s.hives) h.loaded = false;  // the next call re-reads the files
            return done(r);
        };
        // Both read before either batch is applied to its cached tree.
        for (Hive& h : s.hives)
            if (const LONG r = Refresh(s, h); r != ERROR_SUCCESS) return done(r);
        bool changed[2];
        for (int i = 0; i < 2; ++i) {
            Hive& h = s.hives[i];
            const std::string before = Contents(*h.root);
            for (const TxOp& op : batches[i]->ops) {
                const bool deletion = op.kind == TxOp::kDeleteKey || op.kind == TxOp::kDeleteTree;
                const LONG r = Apply(*h.root, op, &h.nextId);
                if (r == ERROR_SUCCESS && deletion) gone[i].push_back(Folded(op.names));
                if (r != ERROR_SUCCESS && !(r == ERROR_FILE_NOT_FOUND && (deletion || op.kind == TxOp::kDeleteValue)))
                    return drop(r);
            }
            changed[i] = Contents(*h.root) != before;
            if (!changed[i]) {
                gone[i].clear();
                h.loaded = false;  // keys made again took new ids here only: read the file's
            }
        }
        if (changed[0] != changed[1]) {
            // One hive changes: its own rewrite is the whole commit.
            if (const LONG w = WriteHive(s, s.hives[changed[0] ? 0 : 1]); w != ERROR_SUCCESS) return drop(w);
        } else if (changed[0]) {
            // The journal in place is the commit: a failure before it leaves
            // the store as it was, one after it (the journal stands) leaves
            // every reader seeing both hives as committed.
            std::vector<std::pair<std::string, std::string>> hives;
            for (Hive& h : s.hives) hives.emplace_back(h.name, Serialize(*h.root, h.generation + 1, h.nextId));
            FileReplacement journal;
            ReplaceOptions options;
            options.flags = kReplaceSerialized;
            options.faultPrefix = "registry";
            journal.VerifyHeldBy([&] {
                return HoldStands(s, 0) && HoldStands(s, 1) ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_NOT_LOCKED);
            });
            const std::string text = JournalText(hives);
            if (OnNetworkShare(JournalPath(s))) return drop(ERROR_CANTWRITE);
            if (!HoldStands(s, 0) || !HoldStands(s, 1)) return drop(ERROR_SHARING_VIOLATION);
            DWORD failed = journal.BeginNative(JournalPath(s), options, 0600);
            if (failed == ERROR_SUCCESS) failed = journal.Write(text.data(), text.size());
            if (failed == ERROR_SUCCESS) failed = journal.Commit();
            if (failed == ERROR_NOT_LOCKED && !journal.Replaced()) return drop(ERROR_SHARING_VIOLATION);
            if (failed != ERROR_SUCCESS && !journal.Replaced()) return drop(WriteFailure(failed));
            for (Hive& h : s.hives) h.loaded = false;  // read from the journal, and written from it
            FinishJournal(s, held);  // what it leaves undone, the journal keeps for the next writer
        }
    }
    for (int i = 0; i < 2; ++i)
        for (const auto& path : gone[i]) MarkDeleted(i, path, true);
    return done(ERROR_SUCCESS);
}

}  // namespace zl
