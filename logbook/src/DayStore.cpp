// The day record store: files, read index, cursor, edit and append.
#include "DayStore.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "DayChange.h"
#include "toolkit/base/StringBuffer.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/namedlock.h"
#include "platform/lasterror.h"
#include "platform/codepage.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

using namespace toolkit::base;

namespace logbook {

namespace {

constexpr const char* kClass = "CDateRecordset";
// The error log names each class's source by its long-standing name, the one
// that readers of the log (and the tools that sift it) know it by.
constexpr const char* kSource = "CDateRecordset.cpp";
constexpr const char* kFieldNames[10] = {"Class", "Level", "Type",  "UTC",   "LOC",
                                         "Data1", "Data2", "Data3", "Data4", "Remark"};

}  // namespace

// ---------------------------------------------------------------------------

void RecordLock::Lock() {
    std::unique_lock<std::mutex> l(m_);
    const auto me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return;
    }
    cv_.wait(l, [&] { return depth_ == 0; });
    owner_ = me;
    depth_ = 1;
}

void RecordLock::Unlock() {
    std::unique_lock<std::mutex> l(m_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        cv_.notify_all();
    }
}

// ---------------------------------------------------------------------------

DayStore::DayStore() = default;

DayStore::~DayStore() {
    Frame("~CDateRecordset", __LINE__, [&](ErrorFrame&) {
        if (editing_) EndEdit();
        CloseFiles();
        dayLock_.Release();
    });
}

int DayStore::FieldNumber(const char* name) {
    for (int i = 0; i < 10; ++i)
        if (compareNoCase(name, kFieldNames[i]) == 0) return i;
    return -1;
}

const char* DayStore::FieldName(int number) { return number >= 0 && number < 10 ? kFieldNames[number] : nullptr; }

HRESULT DayStore::Frame(const char* method, int line, const std::function<void(ErrorFrame&)>& body) {
    lock_.Lock();
    const HRESULT hr = RunFrame(errors_, kClass, kSource, method, line, body);
    lock_.Unlock();
    return hr;
}

void DayStore::CloseFiles() {
    if (lbk_ != INVALID_HANDLE_VALUE) CloseHandle(lbk_);
    if (lbt_ != INVALID_HANDLE_VALUE) CloseHandle(lbt_);
    lbk_ = lbt_ = INVALID_HANDLE_VALUE;
}

void DayStore::EndEdit() {
    edit_.Clear();
    if (editing_) {
        editing_ = 0;
        lock_.Unlock();
    }
}

bool DayStore::Before(double a, double b) const { return filter_.SortDirection() == 1 ? a > b : a < b; }

// ---------------------------------------------------------------------------

HRESULT DayStore::Open(const std::string& sql, const std::string& folder, double date) {
    return Frame("Open", __LINE__, [&](ErrorFrame& f) {
        if (open_) Close();
        if (date != 0.0) {
            const HRESULT hr = put_DateStamp(date);
            if (FAILED(hr)) JOURNAL_FAIL(f, hr);
        } else if (dateStamp_ == 0.0) {
            f.result = S_FALSE;
            return;
        }
        if (FAILED(filter_.put_SQL(sql))) JOURNAL_FAIL(f, E_FAIL);
        if (!DirectoryExists(folder.c_str())) JOURNAL_FAIL(f, E_FAIL);
        writeFailed_ = false;
        readOnly_ = false;
        sharedRefusal_.reset();
        appendRefused_ = false;
        folder_ = folder;
        lbkPath_ = DayFilePath(folder, dayName_, ".lbk");
        lbtPath_ = DayFilePath(folder, dayName_, ".lbt");
        if (!OpenFiles()) {
            // A day its lock keeps out says why: who holds it, or which lock
            // file cannot be used.
            const DWORD why = GetLastError();
            const std::string refused = dayLock_.Failure();
            CloseFiles();
            dayLock_.Release();
            dateStamp_ = 0.0;
            if (!refused.empty())
                JOURNAL_FAIL_TEXT(f, HRESULT_FROM_WIN32(why ? why : ERROR_SHARING_VIOLATION),
                                  std::string("day ") + dayName_ + ": " + refused);
            JOURNAL_FAIL(f, E_FAIL);
        }
        if (FAILED(StartUp())) {
            CloseFiles();
            dayLock_.Release();
            dateStamp_ = 0.0;
            index_.clear();
            recordCount_ = 0;
            cursor_ = 0;
            cursorState_ = 3;
            JOURNAL_FAIL(f, E_FAIL);
        }
        open_ = 1;
    });
}


bool DayStore::OpenFiles() {
    // A read never makes or empties a file: a day without files opens empty
    // and gets its files with its first record.  The store holds the day's
    // lock while it is open, so no change of the day starts meanwhile, also
    // of a day whose files it has not made yet (a recorder's new day).  A
    // change of the day's pair that a failure or a kill left is finished
    // first; one that another process is making is waited for a while, and
    // refuses the day when it is not through by then.
    DayPair pair;
    if (!TakeDayForReading(&dayLock_, folder_, dayName_, &pair)) return false;
    if (!pair.live) {
        // A change this process cannot finish: the day as that change left
        // it is read, and never written here.
        lbkPath_ = pair.records;
        lbtPath_ = pair.remarks;
        if (!lbkPath_.empty()) return OpenFilesReadOnly();
        writeFailed_ = true;
        readOnly_ = true;
        return true;
    }
    // Let through without a lock file (none can be made: a full disk, a
    // folder this process may not write), the day is only read: a change
    // that makes the lock file later would not see a writer here.
    if (!dayLock_.Held()) {
        writeFailed_ = true;
        readOnly_ = true;
    }
    // Openers make a day's remark file first and its record file next, and
    // delete them in the other order: a day is there when its record file
    // is.  A remark file alone is the empty one of a day being made (the day
    // opens empty) or what is left of a damaged day, which is refused so
    // that its remarks are not lost.  It is looked for before the record
    // file: a remark file with text seen before the record file was found
    // missing is a lone one, never a day that another opener was making
    // between the two looks (records, and so remarks, come after both files).
    if (!FileExists(lbkPath_.c_str())) {
        if (!FileExists(lbtPath_.c_str()) || IsEmptyFile(lbtPath_)) return true;
        if (!FileExists(lbkPath_.c_str())) return false;
    }
    if (!FileExists(lbtPath_.c_str())) {
        // An empty record file alone was made by an opener that made the
        // record file first: a day being made, which opens empty.  One that
        // went meanwhile was a day being deleted.  Otherwise the day is
        // damaged and refused.
        if (IsEmptyFile(lbkPath_) || !FileExists(lbkPath_.c_str())) return true;
        if (!FileExists(lbtPath_.c_str())) return false;
    }
    if (readOnly_) return OpenFilesReadOnly();
    const DWORD access = GENERIC_READ | GENERIC_WRITE;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    lbk_ = CreateFileA(lbkPath_.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    const bool recordsDenied = lbk_ == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
    lbt_ = CreateFileA(lbtPath_.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    const bool remarksDenied = lbt_ == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
    if (recordsDenied || remarksDenied) return OpenFilesReadOnly();
    return lbk_ != INVALID_HANDLE_VALUE && lbt_ != INVALID_HANDLE_VALUE;
}

// A day whose files may not be written (an archived copy, a folder of
// another user) is still read: it opens for reading, and a record added to
// it fails as a failed write does, leaving the files as they are.
bool DayStore::OpenFilesReadOnly() {
    CloseFiles();
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    lbk_ = CreateFileA(lbkPath_.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    lbt_ = CreateFileA(lbtPath_.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (lbk_ == INVALID_HANDLE_VALUE || lbt_ == INVALID_HANDLE_VALUE) return false;
    writeFailed_ = true;
    readOnly_ = true;
    return true;
}

bool DayStore::CreateFiles() {
    if (lbk_ != INVALID_HANDLE_VALUE) return true;
    // Another opener may have made the day meanwhile: its files are opened,
    // never emptied.  No change of the day came between: the store holds
    // the day's lock.
    const DWORD access = GENERIC_READ | GENERIC_WRITE;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // A lone remark file with text is a damaged day's, refused as by Open.
    if (!FileExists(lbkPath_.c_str()) && FileExists(lbtPath_.c_str()) && !IsEmptyFile(lbtPath_) &&
        !FileExists(lbkPath_.c_str()))
        return false;
    // The remark file first: while the record file is being made, another
    // opener (or a reader after a kill) sees an empty remark file alone,
    // which is no day, never a record file without its remarks.
    lbt_ = CreateFileA(lbtPath_.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, 0);
    if (lbt_ == INVALID_HANDLE_VALUE) return false;
    const bool madeRemarks = GetLastError() != ERROR_ALREADY_EXISTS;
    lbk_ = CreateFileA(lbkPath_.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, 0);
    if (lbk_ != INVALID_HANDLE_VALUE) return true;
    const DWORD why = GetLastError();
    CloseFiles();
    // An empty remark file made here goes again; one another opener holds
    // stays (it cannot be deleted then), and reads as no day.
    if (madeRemarks && IsEmptyFile(lbtPath_)) DeleteFileA(lbtPath_.c_str());
    SetLastError(why);
    return false;
}

bool DayStore::AppendsHere() {
    if (!sharedRefusal_) sharedRefusal_ = SharedFolderRefusal(folder_);
    if (sharedRefusal_->empty()) return true;
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

HRESULT DayStore::StartUp() {
    return Frame("StartUp", __LINE__, [&](ErrorFrame& f) {
        DWORD size = 0;
        if (lbk_ != INVALID_HANDLE_VALUE && !FileSize(lbk_, &size)) JOURNAL_FAIL(f, E_FAIL);
        recordCount_ = std::int32_t(size / kRecordSize);
        index_.clear();
        cursor_ = 0;
        if (recordCount_ > 0 && FAILED(BuildReadIndex())) JOURNAL_FAIL(f, E_FAIL);
        if (index_.empty()) {
            cursorState_ = 3;
        } else if (FAILED(MoveInternal(0))) {
            // The first record in the query's order cannot be read (its
            // remark is cut): the day opens all the same, as it would in the
            // other order, with the cursor before the first record; moving
            // onto that record fails as reading any such record does.
            cursor_ = 0;
            current_.Clear();
            cursorState_ = 1;
        }
    });
}

HRESULT DayStore::BuildReadIndex() {
    return Frame("BuildReadIndex", __LINE__, [&](ErrorFrame& f) {
        index_.clear();
        index_.reserve(size_t(recordCount_));
        // One pass over the file, a block of records at a time.
        constexpr std::int32_t kBlock = 1024;
        std::vector<DayRecord> block(kBlock);
        if (SetFilePointer(lbk_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) JOURNAL_FAIL(f, E_FAIL);
        for (std::int32_t n = 0; n < recordCount_; n += kBlock) {
            const std::int32_t count = std::min(kBlock, recordCount_ - n);
            if (!FileRead(lbk_, block.data(), DWORD(count) * kRecordSize)) JOURNAL_FAIL(f, E_FAIL);
            for (std::int32_t i = 0; i < count; ++i)
                if (filter_.Matches(block[size_t(i)])) index_.push_back({block[size_t(i)].UTC, n + i});
        }
        if (index_.size() >= 2) {
            // The key is UTC whatever column the SQL names; equal times keep
            // their file order.
            if (filter_.SortDirection() == 1) {
                std::stable_sort(index_.begin(), index_.end(), [](const Entry& a, const Entry& b) { return a.utc > b.utc; });
            } else {
                std::stable_sort(index_.begin(), index_.end(), [](const Entry& a, const Entry& b) { return a.utc < b.utc; });
            }
        }
    });
}

bool DayStore::ReadRecord(std::int32_t number, Held* out) {
    out->Clear();
    if (number < 0 || number >= recordCount_) return false;
    if (!FileReadAt(lbk_, DWORD(number) * kRecordSize, &out->record, kRecordSize)) return false;
    if (out->record.RemarkOffset != kNoRemark) {
        if (!ReadRemark(lbt_, out->record.RemarkOffset, &out->remark)) {
            out->Clear();
            return false;
        }
        out->remarkFlag = !out->remark.empty();
    }
    return true;
}

HRESULT DayStore::MoveInternal(LONG position) {
    return Frame("MoveInternal", __LINE__, [&](ErrorFrame& f) {
        cursor_ = position;
        current_.Clear();
        // The cursor never leaves the read index.
        if (position < 0 || size_t(position) >= index_.size()) JOURNAL_FAIL(f, E_FAIL);
        Held h;
        if (!ReadRecord(index_[size_t(position)].number, &h)) JOURNAL_FAIL(f, E_FAIL);
        current_ = h;
        cursorState_ = 4;
    });
}

HRESULT DayStore::Close() {
    return Frame("Close", __LINE__, [&](ErrorFrame& f) {
        if (!open_) {
            f.result = E_FAIL;  // not reported
            return;
        }
        CloseFiles();
        dayLock_.Release();
        dateStamp_ = 0.0;
        recordCount_ = 0;
        cursor_ = 0;
        cursorState_ = 3;
        index_.clear();
        current_.Clear();
        EndEdit();
        open_ = 0;
    });
}

HRESULT DayStore::Requery() { return open_ ? S_OK : E_FAIL; }

HRESULT DayStore::get_IsOpened(LONG* v) {
    return Frame("get_IsOpened", __LINE__, [&](ErrorFrame& f) {
        if (!v) JOURNAL_FAIL(f, E_INVALIDARG);
        *v = open_;
    });
}

HRESULT DayStore::get_DateStamp(double* v) {
    return Frame("get_TimeStamp", __LINE__, [&](ErrorFrame& f) {
        if (!v) JOURNAL_FAIL(f, E_INVALIDARG);
        *v = dateStamp_;
    });
}

HRESULT DayStore::put_DateStamp(double v) {
    return Frame("put_TimeStamp", __LINE__, [&](ErrorFrame& f) {
        if (open_) {
            f.result = S_FALSE;
            return;
        }
        char name[9];
        if (!DayNameFromDate(v, name)) {
            f.result = E_FAIL;  // not reported
            return;
        }
        dateStamp_ = WholeDay(v);
        std::memcpy(dayName_, name, sizeof name);
    });
}

HRESULT DayStore::get_RecordsCount(LONG* v) {
    return Frame("get_RecordsCount", __LINE__, [&](ErrorFrame& f) {
        if (!v) JOURNAL_FAIL(f, E_INVALIDARG);
        if (!open_) {
            f.result = S_FALSE;
            return;
        }
        *v = LONG(index_.size());
    });
}

HRESULT DayStore::AddNew() {
    return Frame("AddNew", __LINE__, [&](ErrorFrame& f) {
        if (!open_ || editing_) JOURNAL_FAIL(f, E_FAIL);
        lock_.Lock();  // held until the edit ends
        edit_.Clear();
        editing_ = 1;
    });
}

bool DayStore::FieldFromVariant(const VARIANT& field, int* number, bool* byName, bool* badType) {
    *byName = false;
    *badType = false;
    switch (field.vt) {
        case VT_I2: *number = field.iVal; return true;
        case VT_I4: *number = field.lVal; return true;
        case VT_BSTR: {
            *byName = true;
            const std::string name = zl::BstrToAnsi(field.bstrVal);
            *number = FieldNumber(name.c_str());
            return *number >= 0;
        }
        default: *badType = true; return false;
    }
}

HRESULT DayStore::PutValue(const VARIANT& field, const VARIANT& value) {
    return Frame("PutValue", __LINE__, [&](ErrorFrame& f) {
        int n = -1;
        bool byName, badType;
        if (!FieldFromVariant(field, &n, &byName, &badType)) JOURNAL_FAIL(f, E_FAIL);
        if (n < 0 || n > 9) return;  // ignored
        DayRecord& r = edit_.record;
        if (n <= 2) {
            LONG v;
            if (value.vt == VT_I4) {
                v = value.lVal;
            } else if (value.vt == VT_I2) {
                v = value.iVal;
            } else {
                JOURNAL_FAIL(f, E_FAIL);
            }
            if (n == 0) {
                r.Class = v;
            } else if (n == 1) {
                r.Level = v;
            } else {
                r.Type = v;
            }
        } else if (n <= 4) {
            double v;
            if (value.vt == VT_DATE) {
                v = value.date;
            } else if (value.vt == VT_R8) {
                v = value.dblVal;
            } else {
                JOURNAL_FAIL(f, E_FAIL);
            }
            if (n == 3) {
                r.UTC = v;
            } else {
                r.LOC = v;
            }
        } else if (n <= 8) {
            if (value.vt != VT_R8) JOURNAL_FAIL(f, E_FAIL);
            switch (n) {
                case 5: r.Data1 = value.dblVal; break;
                case 6: r.Data2 = value.dblVal; break;
                case 7: r.Data3 = value.dblVal; break;
                default: r.Data4 = value.dblVal; break;
            }
        } else {
            if (value.vt != VT_BSTR) JOURNAL_FAIL(f, E_FAIL);
            edit_.remark = zl::BstrToAnsi(value.bstrVal);
            if (!edit_.remark.empty()) edit_.remarkFlag = true;
        }
    });
}

namespace {

// The lock that keeps the writers of one day apart, in this process and in
// others: one byte of the record file beyond anything a day file can hold
// (day files stay under 2 GB), so it stops no reader.
constexpr DWORD kAppendLockOffset = 0xFFFFFFFFu;

class AppendLock {
public:
    // An append takes milliseconds; a writer stopped inside one (Ctrl-Z, a
    // debugger) is waited for as long as any holder of a store, then the
    // append is refused as shared elsewhere.
    // The first time it finds the lock held it checks "logbook.append.wait"
    // (armed: answered as a hold past the wait; a stop holds the writer
    // where a test sees that it waits).
    explicit AppendLock(HANDLE file, int waitMs = zl::NamedLock::kLongestWaitMs) : file_(file) {
        at_.Offset = kAppendLockOffset;
        bool checked = false, past = false;
        const bool ended = zl::WaitWhileHeld(waitMs, [&] {
            held_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at_) != FALSE;
            const bool elsewhere = !held_ && GetLastError() == ERROR_LOCK_VIOLATION;
            if (elsewhere && !checked) {
                checked = true;
                past = zl::faults::Check("logbook.append.wait").has_value();
            }
            return !elsewhere || past;
        });
        if (!ended || past) SetLastError(ERROR_SHARING_VIOLATION);
    }
    ~AppendLock() {
        if (held_) UnlockFileEx(file_, 0, 1, 0, &at_);
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;
    bool Held() const { return held_; }

private:
    HANDLE file_;
    OVERLAPPED at_{};
    bool held_ = false;
};

}  // namespace

// A writer refused after its whole wait tries the lock once at its later
// appends until it has it again: the recorder's runs of records come one
// after another (the opening record, the lines, the closing record), and a
// wait for each would keep the command far past the one bound a holder may
// cost it.
int DayStore::AppendWaitMs() const { return appendRefused_ ? 0 : zl::NamedLock::kLongestWaitMs; }

bool DayStore::NoteAppendLock(bool held) {
    appendRefused_ = !held && GetLastError() == ERROR_SHARING_VIOLATION;
    return held;
}

std::string DayAppendHeldText(const std::string& folder, const std::string& name) {
    const std::string path = DayFilePath(folder, name, ".lbk");
    const zl::FileHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0));
    if (!file.IsOpen()) return {};
    OVERLAPPED at{};
    at.Offset = kAppendLockOffset;
    if (LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        UnlockFileEx(file.get(), 0, 1, 0, &at);
        return {};
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return {};
    return "another program holds the append lock of day " + name + " (its record file " +
           zl::ToNativePath(path.c_str()) +
           "): a recorder or an import stopped (Ctrl-Z, a debugger) or hung inside an append; try again when it "
           "goes on or ends";
}

bool DayStore::Append(DayRecord record, bool remarked, const std::string& remark, std::int32_t* number,
                      bool* remarkFailed) {
    *remarkFailed = false;
    // Every writer takes the day's append lock, then finds the files' ends as
    // they are now: what other stores and processes appended stays, and the
    // remark offset is where this remark is written.
    AppendLock lock(lbk_, AppendWaitMs());
    if (!NoteAppendLock(lock.Held())) return false;
    DWORD size = 0;
    if (!FileSize(lbk_, &size)) return false;
    // A partial record left by an interrupted write is cut off first, so
    // every later record stays readable at n * 64.
    const DWORD end = size - size % kRecordSize;
    if (end != size && !FileTruncate(lbk_, LONG(end), FILE_BEGIN)) return false;
    if (std::uint64_t(end) + kRecordSize > 0x7FFFFFFFu) return false;
    record.RemarkOffset = kNoRemark;
    if (remarked) {
        const DWORD at = SetFilePointer(lbt_, 0, nullptr, FILE_END);
        if (at == INVALID_SET_FILE_POINTER) return false;
        const std::string entry = EncodeRemark(remark);
        if (std::uint64_t(at) + entry.size() > 0x7FFFFFFFu) return false;
        // Remarks first, so a record never points beyond the remark file.
        if (!FileWrite(lbt_, entry.data(), DWORD(entry.size()), writeFlush_)) {
            FileTruncate(lbt_, LONG(at), FILE_BEGIN);
            *remarkFailed = true;
            return false;
        }
        record.RemarkOffset = at;
    }
    if (SetFilePointer(lbk_, LONG(end), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !FileWrite(lbk_, &record, kRecordSize, writeFlush_)) {
        // Nothing of the record stays; its remark is left unreferenced.
        FileTruncate(lbk_, LONG(end), FILE_BEGIN);
        return false;
    }
    *number = std::int32_t(end / kRecordSize);
    return true;
}

HRESULT DayStore::Update() {
    return Frame("Update", __LINE__, [&](ErrorFrame& f) {
        if (!open_ || !editing_) JOURNAL_FAIL(f, E_FAIL);
        if (writeFailed_) {
            EndEdit();
            JOURNAL_FAIL(f, E_FAIL);
        }
        if (!AppendsHere()) {
            EndEdit();
            JOURNAL_FAIL_TEXT(f, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), *sharedRefusal_);
        }
        // Each append is written at once; only the flush waits for the
        // write-and-flush switch.
        std::int32_t number = 0;
        if (!CreateFiles()) {
            EndEdit();
            f.result = E_FAIL;  // not reported
            return;
        }
        bool remarkFailed = false;
        if (!Append(edit_.record, edit_.remarkFlag, edit_.remark, &number, &remarkFailed)) {
            // A day whose write failed (a full disk, a size limit) takes no
            // more records until it is opened again.
            writeFailed_ = true;
            ++lostRecords_;
            EndEdit();
            // A remark that did not write is reported; a record that did not
            // write only fails the call.
            if (remarkFailed) JOURNAL_FAIL(f, E_FAIL);
            f.result = E_FAIL;
            return;
        }
        recordCount_ = number + 1;
        IndexNew(edit_.record, number);
        EndEdit();
    });
}

void DayStore::IndexNew(const DayRecord& record, std::int32_t number) {
    if (!filter_.Matches(record)) return;
    // After every entry that does not come after it (equal times: last).
    const double utc = record.UTC;  // a copy: the packed field is not aligned
    const auto pos = index_.empty() || !Before(utc, index_.back().utc)
                         ? index_.end()  // the usual case: a record newer than every other
                         : std::upper_bound(index_.begin(), index_.end(), utc,
                                            [&](double key, const Entry& e) { return Before(key, e.utc); });
    const LONG atIndex = LONG(pos - index_.begin());
    index_.insert(pos, Entry{utc, number});
    // Keep naming the same current record; without one there is nothing to
    // follow, and the cursor must stay inside the index.
    if (cursorState_ != 3 && atIndex <= cursor_) ++cursor_;
}

bool DayStore::AppendBatch(const std::vector<NewRecord>& records, DWORD* error) {
    lock_.Lock();
    struct Unlock {
        RecordLock& l;
        ~Unlock() { l.Unlock(); }
    } unlock{lock_};
    *error = ERROR_SUCCESS;
    SetLastError(ERROR_SUCCESS);
    auto fail = [&](DWORD fallback) {
        const DWORD e = GetLastError();
        *error = e != ERROR_SUCCESS ? e : fallback;
        return false;
    };
    if (!open_) return fail(ERROR_INVALID_HANDLE);
    if (records.empty()) return true;
    if (!AppendsHere()) return fail(ERROR_NOT_SUPPORTED);
    if (!CreateFiles()) return fail(ERROR_ACCESS_DENIED);
    AppendLock lock(lbk_, AppendWaitMs());
    if (!NoteAppendLock(lock.Held())) return fail(ERROR_LOCK_VIOLATION);
    DWORD size = 0, at = 0;
    if (!FileSize(lbk_, &size) || !FileSize(lbt_, &at)) return fail(ERROR_READ_FAULT);
    // A partial record left by an interrupted write is cut off first, so
    // every later record stays readable at n * 64.
    const DWORD end = size - size % kRecordSize;
    if (end != size && !FileTruncate(lbk_, LONG(end), FILE_BEGIN)) return fail(ERROR_WRITE_FAULT);
    if (std::uint64_t(end) + std::uint64_t(records.size()) * kRecordSize > 0x7FFFFFFFu)
        return fail(ERROR_FILE_TOO_LARGE);
    std::string remarks;
    std::vector<DayRecord> block(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        block[i] = records[i].record;
        block[i].RemarkOffset = kNoRemark;
        if (!records[i].remarked) continue;
        const std::uint64_t offset = std::uint64_t(at) + remarks.size();
        remarks += EncodeRemark(records[i].remark);
        if (std::uint64_t(at) + remarks.size() > 0x7FFFFFFFu) return fail(ERROR_FILE_TOO_LARGE);
        block[i].RemarkOffset = std::uint32_t(offset);
    }
    // Remarks first, so a record never points beyond the remark file.
    if (!remarks.empty() && (!FileWriteAt(lbt_, at, remarks.data(), DWORD(remarks.size())) ||
                             (writeFlush_ && !FlushFileBuffers(lbt_)))) {
        fail(ERROR_WRITE_FAULT);
        FileTruncate(lbt_, LONG(at), FILE_BEGIN);
        return false;
    }
    const DWORD bytes = DWORD(block.size()) * kRecordSize;
    if (!FileWriteAt(lbk_, end, block.data(), bytes) || (writeFlush_ && !FlushFileBuffers(lbk_))) {
        // Nothing of the batch stays; its remarks are cut off again where
        // no other writer has appended after them (the append lock is held).
        fail(ERROR_WRITE_FAULT);
        FileTruncate(lbk_, LONG(end), FILE_BEGIN);
        if (!remarks.empty()) FileTruncate(lbt_, LONG(at), FILE_BEGIN);
        return false;
    }
    const std::int32_t first = std::int32_t(end / kRecordSize);
    recordCount_ = first + std::int32_t(records.size());
    for (size_t i = 0; i < records.size(); ++i) IndexNew(block[i], first + std::int32_t(i));
    return true;
}

HRESULT DayStore::CancelUpdate() {
    return Frame("CancelUpdate", __LINE__, [&](ErrorFrame& f) {
        if (!open_ || !editing_) JOURNAL_FAIL(f, E_FAIL);
        EndEdit();
    });
}

HRESULT DayStore::GetValue(const VARIANT& field, VARIANT* value) {
    return Frame("GetValue", __LINE__, [&](ErrorFrame& f) {
        if (!value) JOURNAL_FAIL(f, E_INVALIDARG);
        if (cursorState_ & 3) JOURNAL_FAIL(f, E_FAIL);
        int n = -1;
        bool byName, badType;
        if (!FieldFromVariant(field, &n, &byName, &badType)) JOURNAL_FAIL(f, badType ? E_INVALIDARG : E_FAIL);
        VariantInit(value);
        const DayRecord& r = current_.record;
        switch (n) {
            case 0: value->vt = VT_I4; value->lVal = r.Class; break;
            case 1: value->vt = VT_I4; value->lVal = r.Level; break;
            case 2: value->vt = VT_I4; value->lVal = r.Type; break;
            case 3: value->vt = VT_DATE; value->date = r.UTC; break;
            case 4: value->vt = VT_DATE; value->date = r.LOC; break;
            case 5: value->vt = VT_R8; value->dblVal = r.Data1; break;
            case 6: value->vt = VT_R8; value->dblVal = r.Data2; break;
            case 7: value->vt = VT_R8; value->dblVal = r.Data3; break;
            case 8: value->vt = VT_R8; value->dblVal = r.Data4; break;
            case 9:
                value->vt = VT_BSTR;
                value->bstrVal = zl::Bstr::FromAnsi(current_.remarkFlag ? current_.remark : std::string()).Detach();
                break;
            default: break;
        }
    });
}

HRESULT DayStore::Move(LONG n) {
    return Frame("Move", __LINE__, [&](ErrorFrame& f) {
        if (!open_ || editing_ || index_.empty()) JOURNAL_FAIL(f, E_FAIL);
        if (n < -4) JOURNAL_FAIL(f, E_INVALIDARG);
        const LONG visible = LONG(index_.size());
        HRESULT hr = S_OK;
        switch (n) {
            case -1: hr = MoveInternal(0); break;
            case -3: hr = MoveInternal(visible - 1); break;
            case -4:
                if (cursorState_ == 1) JOURNAL_FAIL(f, E_FAIL);
                if (cursorState_ == 2 || cursorState_ == 3) {
                    hr = Move(-3);  // from after the end (or from nothing): the last record
                } else if (cursor_ == 0) {
                    cursorState_ = 1;
                    hr = S_FALSE;
                } else {
                    hr = MoveInternal(cursor_ - 1);
                }
                break;
            case -2:
                if (cursorState_ == 2) JOURNAL_FAIL(f, E_FAIL);
                if (cursorState_ == 1 || cursorState_ == 3) {
                    hr = Move(-1);  // from before the start (or from nothing): the first record
                } else if (cursor_ + 1 >= visible) {
                    cursorState_ = 2;
                    hr = S_FALSE;
                } else {
                    hr = MoveInternal(cursor_ + 1);
                }
                break;
            default:
                if (n >= visible) {
                    cursorState_ = 2;
                    hr = S_FALSE;
                } else {
                    hr = MoveInternal(n);
                }
        }
        if (FAILED(hr)) JOURNAL_FAIL(f, hr);
        f.result = hr;
    });
}

HRESULT DayStore::MoveNamed(const char* method, LONG n) {
    return Frame(method, __LINE__, [&](ErrorFrame& f) {
        const HRESULT hr = Move(n);
        if (FAILED(hr)) JOURNAL_FAIL(f, hr);
        f.result = hr;
    });
}

HRESULT DayStore::GetBOF(LONG* v) {
    return Frame("GetBOF", __LINE__, [&](ErrorFrame& f) {
        if (!open_) JOURNAL_FAIL(f, E_FAIL);
        if (!v) JOURNAL_FAIL(f, E_INVALIDARG);
        *v = cursorState_ & 1;
    });
}

HRESULT DayStore::GetEOF(LONG* v) {
    return Frame("GetEOF", __LINE__, [&](ErrorFrame& f) {
        if (!open_) JOURNAL_FAIL(f, E_FAIL);
        if (!v) JOURNAL_FAIL(f, E_INVALIDARG);
        *v = cursorState_ & 2;
    });
}

HRESULT DayStore::RemoveAll() {
    return Frame("RemoveAll", __LINE__, [&](ErrorFrame& f) {
        if (!open_) JOURNAL_FAIL(f, E_FAIL);
        // A day without files is empty already.
        const bool cut = lbk_ == INVALID_HANDLE_VALUE ||
                         (FileTruncate(lbk_, 0, FILE_BEGIN) && FileTruncate(lbt_, 0, FILE_BEGIN));
        SetFilePointer(lbk_, 0, nullptr, FILE_BEGIN);
        SetFilePointer(lbt_, 0, nullptr, FILE_BEGIN);
        if (!cut) JOURNAL_FAIL(f, E_FAIL);
        writeFailed_ = readOnly_;  // a day only read stays so
        index_.clear();
        recordCount_ = 0;
        cursor_ = 0;
        current_.Clear();
        EndEdit();
        cursorState_ = 3;
    });
}

HRESULT DayStore::get_WriteAndFlush(LONG* v) {
    return Frame("get_WriteAndFlush", __LINE__, [&](ErrorFrame& f) {
        if (!v) JOURNAL_FAIL(f, E_INVALIDARG);
        *v = writeFlush_ ? 1 : 0;
    });
}

HRESULT DayStore::put_WriteAndFlush(LONG v) {
    lock_.Lock();
    writeFlush_ = v != 0;
    // Switching flushing on makes what was written without it durable; when
    // that fails the caller is told so (flushing stays on for what follows).
    bool flushed = true;
    if (writeFlush_ && lbk_ != INVALID_HANDLE_VALUE) {
        flushed = (lbt_ == INVALID_HANDLE_VALUE || FlushFileBuffers(lbt_)) && FlushFileBuffers(lbk_);
    }
    const DWORD why = flushed ? ERROR_SUCCESS : GetLastError();
    lock_.Unlock();
    return flushed ? S_OK : HRESULT_FROM_WIN32(why ? why : ERROR_WRITE_FAULT);
}

}  // namespace logbook
