// Changes to the two files of a day that no reader ever meets halfway: a
// reader finds the pair as it was before a change or as it is after it,
// never a new record file with an old remark file, nor one file alone.
//
// A change first takes the day: it takes the day's lock exclusively (the
// folder's named lock of the day, zl::NamedLock, so a day not made yet is
// taken the same way) and opens the day's files so that no one else may
// read or write them while it lasts; a day that another opener holds (a
// store that shows it, a recorder that writes it, another change) is
// refused, ERROR_SHARING_VIOLATION, and nothing changes.  The lock is held
// until the change is over, so what it looks at is what it acts on; right
// before its commit it checks that its hold is still the folder's lock (a
// lock file removed meanwhile lets another changer in: the change is then
// refused, ERROR_NOT_LOCKED, with nothing of the day changed).  Then:
// - Replace writes the new files aside ("<day>.lbk.zlpart",
//   "<day>.lbt.zlpart", flushed), commits by putting the change file
//   "<day>.lbx" ("replace") in place as a flushed file that replaces
//   another, renames the new files into place and removes the change file.
// - Delete commits the change file "delete", deletes the record file, then
//   the remark file, and removes the change file.  A record file that
//   cannot be deleted undoes the change: the day stays whole.
// Until the change file is in place nothing of the live day has changed;
// once it is, the change is carried through.  A change that a failure or
// a kill left behind is finished by the next opener of the day
// (FinishDayChange), and by every program that lists or changes the
// folder's days (FinishFolderChanges, which leaves a live change alone): a committed replacement is carried through, a
// deletion whose record file is gone is completed, one whose record file is
// still there is undone, and aside files no change holds are removed.
//
// New days (DayStore) are made remark file first, so a kill in between
// leaves an empty remark file alone, which reads as no day; a day is
// present when its record file is.
#pragma once

#include <string>
#include <vector>

#include "logbook/DayFiles.h"
#include "platform/files.h"
#include "platform/namedlock.h"
#include "platform/wintypes.h"

namespace logbook {

// How long an opener waits for a change of the day under way to end.
inline constexpr int kDayOpenWaitMs = 10000;

// Finishes what a change of the day left (see above), under the day's lock;
// true when the day has no change left to finish, false (the change file
// still there, or the day held by a change past the wait:
// ERROR_SHARING_VIOLATION) when it could not be finished: its readers then
// read the day's last whole state (TakeDayForReading), never the mixed
// pair the folder may hold.  waitMs:
// how long a live change of the day is waited for.
bool FinishDayChange(const std::string& folder, const std::string& name, int waitMs = kDayOpenWaitMs);

// Whether the folder holds files of a change of the day (aside files, the
// change file): the leftovers a lister finishes.
bool HasChangeFiles(const std::string& folder, const std::string& name);

class DayChange {
public:
    DayChange(std::string folder, std::string name);
    ~DayChange();
    DayChange(const DayChange&) = delete;
    DayChange& operator=(const DayChange&) = delete;

    // Finishes an earlier change of the day, then holds the day's files so
    // that no one else opens them until this object goes.  False (*error
    // says why) when the day is held by another opener or an earlier change
    // cannot be finished.
    bool Take(DWORD* error);
    const std::string& Name() const { return name_; }
    // Whether the taken day has a record file / a remark file.
    bool HasRecords() const { return held_[0].IsOpen(); }
    bool HasRemarks() const { return held_[1].IsOpen(); }
    // The taken files' bytes (record file, remark file); false when either
    // is missing or cannot be read whole.
    bool Read(std::vector<BYTE> bytes[2], DWORD* error);
    // Makes the day the given pair, or deletes it.  False, *error the
    // system's code, when it did not happen: the day is then as it was,
    // unless *committed says the change went so far that it is carried
    // through by the next opener of the day.
    bool Replace(const std::vector<BYTE> bytes[2], DWORD* error, bool* committed = nullptr);
    bool Delete(DWORD* error, bool* committed = nullptr);
    // Why Take or a change was refused by the day's lock (another program
    // holds the day, the lock file cannot be used, or it was removed while
    // held: zl::NamedLock::Failure), naming the lock file; empty when the
    // lock was not the cause.
    const std::string& Failure() const { return failure_; }

private:
    std::string Path(const char* extension) const;
    bool Commit(const char* what, DWORD* error);

    std::string folder_, name_;
    zl::NamedLock lock_;       // the day, from Take until the change is over
    std::string failure_;
    zl::FileHandle held_[2];   // the live record and remark files
    zl::FileHandle aside_[2];  // the new files while they are aside
};

}  // namespace logbook
