// Changes to a day's pair of files, and the finishing of one left behind.
#include "DayChange.h"

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>

#include "logbook/DayFiles.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/lasterror.h"

namespace logbook {

namespace {

constexpr const char* kLive[2] = {".lbk", ".lbt"};
constexpr const char* kAside[2] = {".lbk.zlpart", ".lbt.zlpart"};
constexpr const char* kChange = ".lbx";
// The aside name the platform's replacement gives the change file while it
// is written (one writer at a time: the day is taken).
constexpr const char* kChangeAside = ".lbx.zlpart";
constexpr const char* kReplace = "replace\n";
constexpr const char* kDelete = "delete\n";

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The change file's text ("" when it cannot be read).
std::string ReadChange(const std::string& path) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) return {};
    char text[16] = {};
    DWORD read = 0;
    const BOOL ok = ReadFile(h, text, sizeof text - 1, &read, nullptr);
    CloseHandle(h);
    return ok ? std::string(text, read) : std::string();
}

// The day files this process made as new days, by identity.
// A file known by an identity that no later file takes over (files.h).
using MadeFile = zl::FileIdentity;
std::mutex& MadeMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, MadeFile>& Made() {
    static std::map<std::string, MadeFile> made;
    return made;
}

bool IdentityOf(const std::string& path, MadeFile* id) {
    struct stat st{};
    const std::string native = zl::ToNativePath(path.c_str());
    if (native.empty() || ::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return zl::IdentityOfNative(native, id);
}

void NoteMade(const std::string& path) {
    MadeFile id;
    if (!IdentityOf(path, &id)) return;
    std::lock_guard<std::mutex> l(MadeMutex());
    Made()[zl::ToNativePath(path.c_str())] = id;
}

bool DeleteIfThere(const std::string& path) { return DeleteFileA(path.c_str()) || Missing(GetLastError()); }

// Removes the change file of a change carried through or undone.  A removal
// that fails is tried once more, as the next opener would: a change that
// did its work leaves no file of its own behind.
void DropChangeFile(const std::string& change) {
    if (!DeleteIfThere(change)) DeleteIfThere(change);
}

// Renames the aside file over the live one when it is still aside.
bool PutInPlace(const std::string& aside, const std::string& live) {
    return MoveFileExA(aside.c_str(), live.c_str(), MOVEFILE_REPLACE_EXISTING) || Missing(GetLastError());
}

bool ChangeFilesThere(const std::string& folder, const std::string& name) {
    for (const char* extension : {kChange, kAside[0], kAside[1], kChangeAside})
        if (FileExists(DayFilePath(folder, name, extension).c_str())) return true;
    return false;
}

// Finishes a change left behind; the caller holds the day exclusively, so
// no change of it is live and every file of a change found is a leftover.
bool FinishHeld(const std::string& folder, const std::string& name) {
    if (!ChangeFilesThere(folder, name)) return true;  // the usual case, four looks
    auto path = [&](const char* extension) { return DayFilePath(folder, name, extension); };
    const std::string change = path(kChange);
    if (FileExists(change.c_str())) {
        const std::string what = ReadChange(change);
        if (what == kReplace) {
            for (int i = 0; i < 2; ++i)
                if (!PutInPlace(path(kAside[i]), path(kLive[i]))) return false;
        } else if (what == kDelete) {
            // The record file goes first: while it is there the deletion has
            // not happened, and is undone.
            if (!FileExists(path(kLive[0]).c_str()) && !DeleteIfThere(path(kLive[1]))) return false;
        } else {
            // A change file is put in place whole, by a rename: one that says
            // nothing known is not ours to act on.
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        if (!DeleteIfThere(change)) return false;
    }
    // Aside files of a change that never committed.
    for (const char* extension : {kAside[0], kAside[1], kChangeAside}) DeleteIfThere(path(extension));
    return true;
}

}  // namespace

bool HasChangeFiles(const std::string& folder, const std::string& name) { return ChangeFilesThere(folder, name); }

bool FinishDayChange(const std::string& folder, const std::string& name, int waitMs) {
    if (!HasChangeFiles(folder, name)) return true;  // the usual case, four looks
    zl::NamedLock lock;
    if (const DWORD e = LockDay(&lock, folder, name, zl::NamedLock::kExclusive, waitMs)) {
        SetLastError(e);
        return false;
    }
    return FinishHeld(folder, name);
}

namespace {

// The files of the last whole state of the day that a change left which
// cannot be finished here: the live pair before its commit, the new files
// (those still aside, and those renamed already) after a committed
// replacement, none after a committed deletion whose record file is gone.
// The caller holds the day, so no change of it is live.  False
// (ERROR_INVALID_DATA) for a change file that says nothing known.
bool LastWholeState(const std::string& folder, const std::string& name, DayPair* pair) {
    auto path = [&](const char* extension) { return DayFilePath(folder, name, extension); };
    *pair = DayPair{path(kLive[0]), path(kLive[1]), true};
    const std::string change = path(kChange);
    if (!FileExists(change.c_str())) return true;
    const std::string what = ReadChange(change);
    if (what == kReplace) {
        for (int i = 0; i < 2; ++i) {
            if (!FileExists(path(kAside[i]).c_str())) continue;
            (i == 0 ? pair->records : pair->remarks) = path(kAside[i]);
            pair->live = false;
        }
    } else if (what == kDelete) {
        if (!FileExists(pair->records.c_str())) *pair = DayPair{"", "", false};
    } else {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

}  // namespace

bool TakeDayForReading(zl::NamedLock* lock, const std::string& folder, const std::string& name, DayPair* pair) {
    if (pair) *pair = DayPair{DayFilePath(folder, name, kLive[0]), DayFilePath(folder, name, kLive[1]), true};
    if (const DWORD e = LockDay(lock, folder, name, zl::NamedLock::kShared, kDayOpenWaitMs)) {
        SetLastError(e);
        return false;
    }
    if (!HasChangeFiles(folder, name)) return true;
    // A change a failure or a kill left: finished under the exclusive hold
    // (let go of the shared one first, so two openers never wait for each
    // other), then held shared as any opener holds the day.
    lock->Release();
    DWORD e = LockDay(lock, folder, name, zl::NamedLock::kExclusive, kDayOpenWaitMs);
    if (!e) {
        const bool finished = FinishHeld(folder, name);
        const DWORD why = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_ACCESS_DENIED;
        e = lock->Convert(zl::NamedLock::kShared, 0);
        if (!e && finished) return true;
        if (!e && !pair) e = why;
    } else if (pair) {
        // Who may not write the folder (another user, a read-only mount, a
        // full disk, a network share), or cannot have the day to itself
        // while others read it, reads the day as the change left it,
        // holding it as readers hold it: waiting, as a writer waits, for a
        // live change to end.
        e = LockDay(lock, folder, name, zl::NamedLock::kShared, kDayOpenWaitMs);
    }
    if (!e && pair && !LastWholeState(folder, name, pair)) e = GetLastError();
    if (e) {
        lock->Release();
        SetLastError(e);
        return false;
    }
    return true;
}

DayChange::DayChange(std::string folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}

DayChange::~DayChange() {
    // A change that did not commit leaves nothing aside.
    for (int i = 0; i < 2; ++i) {
        if (!aside_[i].IsOpen()) continue;
        aside_[i].Close();
        DeleteFileA(Path(kAside[i]).c_str());
    }
}

bool DayMadeHere(const std::string& folder, const std::string& name) {
    bool any = false;
    for (const char* live : kLive) {
        const std::string path = DayFilePath(folder, name, live);
        MadeFile now;
        if (!IdentityOf(path, &now)) continue;
        std::lock_guard<std::mutex> l(MadeMutex());
        const auto it = Made().find(zl::ToNativePath(path.c_str()));
        if (it == Made().end() || it->second != now) return false;
        any = true;
    }
    return any;
}

std::string DayChange::Path(const char* extension) const { return DayFilePath(folder_, name_, extension); }

bool DayChange::Take(DWORD* error) {
    *error = ERROR_SUCCESS;
    failure_.clear();
    // Another change, an opener or a recorder holding the day refuses it.
    if (const DWORD e = LockDay(&lock_, folder_, name_, zl::NamedLock::kExclusive, 0)) {
        *error = e;
        failure_ = lock_.Failure();
        return false;
    }
    if (!FinishHeld(folder_, name_)) {
        *error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_SHARING_VIOLATION;
        lock_.Release();
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        // Shared for deletion only: no one opens the day while the change
        // lasts, and the change may rename over these files and delete them.
        held_[i].Reset(CreateFileA(Path(kLive[i]).c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, 0));
        if (!held_[i].IsOpen() && !Missing(GetLastError())) {
            *error = GetLastError();
            held_[0].Close();
            held_[1].Close();
            lock_.Release();
            return false;
        }
    }
    return true;
}

bool DayChange::Read(std::vector<BYTE> bytes[2], DWORD* error) {
    for (int i = 0; i < 2; ++i) {
        DWORD size = 0;
        if (!held_[i].IsOpen()) {
            *error = ERROR_FILE_NOT_FOUND;
            return false;
        }
        if (!FileSize(held_[i].get(), &size)) {
            *error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_FILE_TOO_LARGE;
            return false;
        }
        bytes[i].resize(size);
        if (size && !FileReadAt(held_[i].get(), 0, bytes[i].data(), size)) {
            *error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_READ_FAULT;
            return false;
        }
    }
    return true;
}

bool DayChange::Commit(const char* what, DWORD* error) {
    // The change file is written aside and renamed into place, so it is
    // there whole or not at all: the rename is the commit.
    zl::ReplaceOptions options;
    options.flags = zl::kReplaceSerialized;
    // "logbook.change.rename" is the commit itself.
    options.faultPrefix = "logbook.change";
    // Right before the rename, the day is checked to be still this change's
    // alone: a lock file removed since the day was taken may have let
    // another changer in, and then nothing is done.
    options.heldLock = &lock_;
    zl::FileReplacement file;
    DWORD e = file.Begin(Path(kChange).c_str(), options);
    if (!e) e = file.Write(what, std::strlen(what));
    if (!e) e = file.Commit();
    if (e == ERROR_NOT_LOCKED) failure_ = lock_.Failure();
    // Only the folder's flush comes after the rename: the change file is in
    // place all the same, and the change goes on.
    if (e && !file.Replaced()) {
        *error = e;
        return false;
    }
    return true;
}

bool DayChange::Replace(const std::vector<BYTE> bytes[2], DWORD* error, bool* committed) {
    *error = ERROR_SUCCESS;
    if (committed) *committed = false;
    auto undo = [&] {
        if (*error == ERROR_SUCCESS) *error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
        for (int i = 0; i < 2; ++i) {
            aside_[i].Close();
            // With the day's lock lost, the aside names may be the next
            // changer's files by now: they are left to the day's holders.
            if (*error != ERROR_NOT_LOCKED) DeleteFileA(Path(kAside[i]).c_str());
        }
        return false;
    };
    for (int i = 0; i < 2; ++i) {
        // Held as the live files are, so a reader never opens them early and
        // no one takes them for strays while the change lasts.
        aside_[i].Reset(CreateFileA(Path(kAside[i]).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, 0));
        if (!aside_[i].IsOpen()) return undo();
        if (!FileWrite(aside_[i].get(), bytes[i].data(), DWORD(bytes[i].size()), false) ||
            !FlushFileBuffers(aside_[i].get()))
            return undo();
    }
    if (!Commit(kReplace, error)) return undo();
    if (committed) *committed = true;
    const bool fresh = !HasRecords() && !HasRemarks();
    bool placed = true;
    for (int i = 0; i < 2 && placed; ++i) placed = PutInPlace(Path(kAside[i]), Path(kLive[i]));
    // A new day's files are noted as this process's by identity, while the
    // day is still held: what a failed command may take away again.
    if (placed && fresh)
        for (const char* live : kLive) NoteMade(Path(live));
    // The new files are the day's now, or are carried through by whoever
    // opens the day next: nothing of them is deleted from here on.
    for (int i = 0; i < 2; ++i) {
        aside_[i].Close();
        held_[i].Close();
    }
    if (!placed) {
        const DWORD why = GetLastError();
        // Once more, as the next opener would.
        if (!FinishHeld(folder_, name_)) {
            *error = why != ERROR_SUCCESS ? why : ERROR_WRITE_FAULT;
            return false;
        }
        return true;
    }
    // The change file only names renames that are done now.
    DropChangeFile(Path(kChange));
    return true;
}

bool DayChange::Delete(DWORD* error, bool* committed) {
    *error = ERROR_SUCCESS;
    if (committed) *committed = false;
    if (!HasRecords() && !HasRemarks()) return true;
    if (!Commit(kDelete, error)) return false;
    if (HasRecords() && !DeleteFileA(Path(kLive[0]).c_str())) {
        // While the record file is there the deletion has not happened.
        *error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_ACCESS_DENIED;
        DropChangeFile(Path(kChange));
        return false;
    }
    if (committed) *committed = true;
    const bool removed = !HasRemarks() || DeleteIfThere(Path(kLive[1]));
    const DWORD why = GetLastError();
    held_[0].Close();
    held_[1].Close();
    // Once more, as the next opener would: the day is gone, its remark file
    // goes after it.
    if (!removed && !FinishHeld(folder_, name_)) {
        *error = why != ERROR_SUCCESS ? why : ERROR_ACCESS_DENIED;
        return false;
    }
    DropChangeFile(Path(kChange));
    return true;
}

}  // namespace logbook
