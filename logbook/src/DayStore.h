// The record store of one log book day (the logic of the COM class
// DateRecordset): opens a day's files for a folder and a date, shows the
// records that pass a restricted SQL filter as a time-ordered view with a
// cursor, and appends new records.
//
// Guarantees: the read index holds only {UTC, record number}; records are
// read from the file when the cursor reaches them; the cursor never leaves
// the read index; appending after a record file cut mid-record first trims
// it to whole records.  Every public member takes the store's re-entrant
// record lock for its duration (AddNew keeps it until the edit ends), so a
// store may be shared by the recorder's writer thread and the host's thread.
//
// Writing: every append is written to the files' ends before Update
// returns (remarks before the records that point at them), under the day's
// append lock, which every store of this and other processes takes, so the
// writers of one day never overwrite each other.  While write-and-flush is
// on each write is also flushed to disk; a writer of a burst of records
// switches it off for all but the last of them.  A record that cannot be
// written leaves nothing in the files and is counted in LostRecords; the day
// then takes no more records until it is opened again.
//
// An open store holds its day's lock shared (DayChange.h): no change of the
// day (an extract, an archive with delete, a deletion) starts while a
// store shows or records the day, also before its files are made; other
// stores open it alongside.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "logbook/DayFiles.h"
#include "ErrorReport.h"
#include "QueryFilter.h"
#include "platform/automation.h"
#include "platform/namedlock.h"

namespace logbook {

// A re-entrant lock that may be held across calls by one thread.
class RecordLock {
public:
    void Lock();
    // Releases one hold of the calling thread; a thread that holds nothing
    // releases nothing.
    void Unlock();

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::thread::id owner_;
    int depth_ = 0;
};

class DayStore {
public:
    DayStore();
    ~DayStore();
    DayStore(const DayStore&) = delete;
    DayStore& operator=(const DayStore&) = delete;

    // Field numbers and names: 0 Class, 1 Level, 2 Type, 3 UTC, 4 LOC,
    // 5..8 Data1..Data4, 9 Remark.
    static int FieldNumber(const char* name);
    static const char* FieldName(int number);

    HRESULT Open(const std::string& sql, const std::string& folder, double date);
    HRESULT Close();
    HRESULT Requery();
    HRESULT get_IsOpened(LONG* v);
    HRESULT get_DateStamp(double* v);
    HRESULT put_DateStamp(double v);
    HRESULT get_RecordsCount(LONG* v);
    HRESULT AddNew();
    HRESULT PutValue(const VARIANT& field, const VARIANT& value);
    HRESULT Update();
    HRESULT CancelUpdate();
    HRESULT GetValue(const VARIANT& field, VARIANT* value);
    HRESULT Move(LONG n);
    // MoveFirst, MoveLast, MoveNext and MovePrevious: Move(n) in a frame of
    // their own name, so a failure is reported under it as well.
    HRESULT MoveNamed(const char* method, LONG n);
    HRESULT GetBOF(LONG* v);
    HRESULT GetEOF(LONG* v);
    HRESULT RemoveAll();
    HRESULT get_WriteAndFlush(LONG* v);
    HRESULT put_WriteAndFlush(LONG v);

    // A record of a batch, with its remark (ANSI) when remarked.
    struct NewRecord {
        DayRecord record = ClearedRecord();
        bool remarked = false;
        std::string remark;
    };
    // Appends the records, in order, at the day's ends: their remarks in one
    // write of the remark file, then the records in one write of the record
    // file, under the day's append lock, then one flush of each file while
    // write-and-flush is on.  All or nothing: on failure (false, *error the
    // system's error code) the record file holds none of them, and the store
    // takes later batches as before.  An open edit is neither needed nor
    // touched.
    bool AppendBatch(const std::vector<NewRecord>& records, DWORD* error);

    // Direct, unlocked-by-the-caller conveniences for in-process users.
    LONG CursorState() const { return cursorState_; }
    const ErrorStack& Errors() const { return errors_; }
    // Records that could not be written.
    LONG LostRecords() const { return lostRecords_; }
    // Whether the open day's files could be opened only for reading (the
    // day is read, and takes no record).
    bool ReadOnly() const { return readOnly_; }
    std::string RecordPath() const { return lbkPath_; }
    std::string RemarkPath() const { return lbtPath_; }

private:
    struct Entry {
        double utc;
        std::int32_t number;
    };
    struct Held {
        DayRecord record = ClearedRecord();
        bool remarkFlag = false;
        std::string remark;
        void Clear() { *this = Held(); }
    };

    HRESULT Frame(const char* method, int line, const std::function<void(ErrorFrame&)>& body);
    // How long an append waits for the day's append lock; notes whether it
    // was refused as held elsewhere, answering `held`.
    int AppendWaitMs() const;
    bool NoteAppendLock(bool held);
    void CloseFiles();
    void EndEdit();
    // Opens the day's files when it has them; false for a damaged day.
    bool OpenFiles();
    bool OpenFilesReadOnly();
    // Makes the day's files for its first record (opening them when another
    // opener made them meanwhile).
    bool CreateFiles();
    // Whether the day takes appends here: false, ERROR_NOT_SUPPORTED, on a
    // file system other computers reach (SharedFolderRefusal, asked at the
    // first append of each opening).
    bool AppendsHere();
    HRESULT StartUp();
    HRESULT BuildReadIndex();
    HRESULT MoveInternal(LONG position);
    bool ReadRecord(std::int32_t number, Held* out);
    bool FieldFromVariant(const VARIANT& field, int* number, bool* byName, bool* badType);
    bool Before(double a, double b) const;  // the view order: a comes before b
    // Appends a record (and its remark) at the files' ends under the day's
    // append lock; false, with nothing of it left in the files, on failure
    // (*remarkFailed says whether it was the remark that did not write).
    bool Append(DayRecord record, bool remarked, const std::string& remark, std::int32_t* number,
                bool* remarkFailed);
    // Enters a stored record into the read index, keeping the cursor on the
    // record it names.
    void IndexNew(const DayRecord& record, std::int32_t number);

    RecordLock lock_;
    zl::NamedLock dayLock_;  // the day, shared, while the store is open
    LONG open_ = 0;
    LONG cursorState_ = 3;
    HANDLE lbk_ = INVALID_HANDLE_VALUE;
    HANDLE lbt_ = INVALID_HANDLE_VALUE;
    std::string folder_;
    std::string lbkPath_, lbtPath_;
    double dateStamp_ = 0.0;
    char dayName_[9] = {};
    QueryFilter filter_;
    std::int32_t recordCount_ = 0;
    std::vector<Entry> index_;
    LONG cursor_ = 0;
    Held edit_;
    Held current_;
    LONG editing_ = 0;
    bool writeFlush_ = true;
    LONG lostRecords_ = 0;
    bool writeFailed_ = false;  // a write failed since the day was opened or emptied
    bool readOnly_ = false;     // the day's files are open for reading only
    std::optional<std::string> sharedRefusal_;  // AppendsHere's answer since the day was opened
    bool appendRefused_ = false;  // the last append met another's hold past the wait
    ErrorStack errors_;
};

}  // namespace logbook
