// Day files of the log book: one pair per calendar day in the log book
// folder, "<yyyymmdd>.lbk" with fixed 64-byte records and "<yyyymmdd>.lbt"
// with the records' remark texts, plus the small file operations that the
// record store, the archive, the catalogue and the converter share.
//
// Guarantees: the record layout is exact (packed, little-endian, checked by
// static_assert); every file operation reports success as a boolean and
// never throws; a read never goes past what the file holds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/namedlock.h"
#include "platform/wintypes.h"

namespace logbook {

#pragma pack(push, 1)
struct DayRecord {
    std::int32_t Class;
    std::int32_t Level;
    std::int32_t Type;
    double UTC;
    double LOC;
    double Data1;
    double Data2;
    double Data3;
    double Data4;
    std::uint32_t RemarkOffset;  // kNoRemark when the record has none
};
#pragma pack(pop)
static_assert(sizeof(DayRecord) == 64);
static_assert(offsetof(DayRecord, UTC) == 12);
static_assert(offsetof(DayRecord, Data1) == 28);
static_assert(offsetof(DayRecord, Data4) == 52);
static_assert(offsetof(DayRecord, RemarkOffset) == 60);

inline constexpr std::uint32_t kNoRemark = 0xFFFFFFFFu;
inline constexpr DWORD kRecordSize = 64;

// A record with zero fields and no remark.
DayRecord ClearedRecord();

// Storage file operations.
bool FileWrite(HANDLE file, const void* bytes, DWORD count, bool flush);
bool FileRead(HANDLE file, void* buffer, DWORD count);
DWORD FileTell(HANDLE file);
bool FileReadAt(HANDLE file, DWORD offset, void* buffer, DWORD count);
bool FileWriteAt(HANDLE file, DWORD offset, const void* bytes, DWORD count);
// Moves by distance (FILE_BEGIN, FILE_CURRENT, FILE_END), cuts the file
// there and moves back to where it was.
bool FileTruncate(HANDLE file, LONG distance, DWORD moveMethod);
// The file's size; false when it cannot be read or passes 2 GB.
bool FileSize(HANDLE file, DWORD* size);
bool FileExists(const char* path);
bool DirectoryExists(const char* path);
bool FileDelete(const char* path);
// Whether the file exists and holds no byte.
bool IsEmptyFile(const std::string& path);

// "%04d%02d%02d" of the date's calendar day; false (out untouched) when
// the date cannot be converted.  out holds at least 9 characters.
bool DayNameFromDate(double date, char* out);
// True when the value is an OLE date the calendar holds (1 January 100 to
// 31 December 9999): finite, and safe to cut to a whole day.
bool IsOleDate(double date);
// The whole day of an OLE date (the fraction cut off toward zero); a value
// that is no date (NaN, infinite) comes back as it is.
double WholeDay(double date);
// True when the text is exactly eight digits naming a valid calendar date.
// Every day name that comes from outside and reaches a file path passes it.
bool IsValidDayName(const char* name);
// True when the text can name a day's files inside a folder: not empty, no
// folder separator or drive, not "." or "..".  Day names need not be dates.
bool IsPlainDayName(const char* name);
// folder + "\" + name + extension (".lbk" or ".lbt").
std::string DayFilePath(const std::string& folder, const std::string& name, const char* extension);

// The locks of the log book's stores (zl::NamedLock), the one rule for
// every process that changes them: a change of a day takes the day's lock
// exclusively, and an opener of the day holds it shared while the day is
// open; an archive is held exclusively by whoever has it open, from before
// it looks at the file until it closes it.  A caller that must look and
// act as one step around a log book call (does the day or the archive
// exist?) takes the lock itself first: the call's own hold, on the same
// thread, nests in it.  waitMs: how long to wait for another holder (0:
// refused at once, ERROR_SHARING_VIOLATION).
DWORD LockDay(zl::NamedLock* lock, const std::string& folder, const std::string& name, zl::NamedLock::Mode mode,
              int waitMs);
// Why the folder's days take no record here, in the words of every refused
// change of them: the folder is on a file system that other computers
// reach (zl::UnsharedLocksFileSystem; the failure point "locks.remote"
// stands for one), where a day is only read.  Empty on a disk of this
// computer.  A recorder's and an import's appends are shared holds of the
// day, which LockDay lets through there: they ask this first.
std::string SharedFolderRefusal(const std::string& folder);
// An archive that this process may not write (its folder or its file), or
// one where no change of it can be kept from others (a disk with no room
// for its folder's lock file, a network share), is held shared (unlocked
// where there is no lock file): it is only read, and *onlyRead says why
// (empty when it is held for a change).
DWORD LockArchive(zl::NamedLock* lock, const std::string& archivePath, int waitMs, std::string* onlyRead = nullptr);
// Why this process may not write the existing archive ("its folder F
// cannot be written (Read-only file system)"); empty when it may, or when
// there is no archive yet.
std::string ArchiveWriteProblem(const std::string& archivePath);

// The two files a reader reads a day from (paths as DayFilePath gives
// them; empty: the day has no such file): the live pair, or, where a
// change a failure or a kill left cannot be finished by this process, the
// files of the day's last whole state that change left (live is false).
struct DayPair {
    std::string records, remarks;
    bool live = true;
};

// Whether the day's files in the folder are the very files (by device and
// inode) a change of this process made as a new day: what a command that
// failed may take away again, and nothing else.  A day another program
// made meanwhile under the same name (its lock file removed while this one
// held the day) is never taken for this one's.
bool DayMadeHere(const std::string& folder, const std::string& name);

// Takes the day for an opener: *lock holds it shared (no change starts
// while it is held), once any change a failure or a kill left is finished;
// a live change is waited for (kDayOpenWaitMs).  A change left that this
// process cannot finish (it may not write the folder, a failure, or other
// readers keep it from the day past the wait) leaves the day held shared
// all the same, *pair naming the files of the day's last whole state; with
// no pair the day is refused then.  False (GetLastError says why) when it
// cannot be held.  A reader of the day's files that does not open it
// through the log book holds it so too, and reads the files *pair names.
bool TakeDayForReading(zl::NamedLock* lock, const std::string& folder, const std::string& name,
                       DayPair* pair = nullptr);

// Finishes what changes of the folder's days left (see FinishDayChange),
// day by day under each day's lock, leaving alone a day that a live change
// holds.  Every program that lists or changes a folder's days calls it
// first, so that a day a killed change committed is there, one it deleted
// is gone, and no file of a change outlives it.
void FinishFolderChanges(const std::string& folder);

// The words for a day another program holds in a change past the wait,
// whichever step of a reader or writer met the hold.
std::string DayHeldText(const std::string& name);
// The words for a day whose append lock (the one byte of its record file
// that keeps its writers apart) another program holds now, naming the
// file; empty when no one holds it or the day has no record file.  The
// failure point "logbook.append.wait", checked when a writer first finds
// that lock held, answers as a hold past the wait.
std::string DayAppendHeldText(const std::string& folder, const std::string& name);

// What an archive's error string ends with when a full disk failed its
// step (the system's words, in brackets); whether `why` is such a failure.
std::string FullDiskCause();
bool IsDiskFull(DWORD why);

// Why a folder holds no readable day of that name: "no log book for day
// NAME" when it has no record file (and no remark file with text), a
// damaged-day text when one file is there without the other, a text saying
// the day is being changed when a change of it holds it past the wait,
// empty when both are there.  What changes of the folder's days left is
// finished first (FinishFolderChanges), the named day's waited for; the
// files looked at are those TakeDayForReading names.
std::string MissingDayFiles(const std::string& folder, const std::string& name);

// Remark entries: a 32-bit byte length L = 2 * units + 2, then UTF-16LE
// text and a 16-bit zero.
std::string EncodeRemark(const std::string& ansiText);
// Reads the remark entry at offset; false on a short read or bad length.
bool ReadRemark(HANDLE remarkFile, DWORD offset, std::string* ansiText);

}  // namespace logbook
