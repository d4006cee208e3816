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
// Durability: while write-and-flush is on, every append is written and
// flushed to disk (remarks before the records that point at them) before
// Update returns.  While it is off, appends are collected in memory and
// written as one batch when the switch goes on, before any read, at Close,
// or when the batch grows large; a batch that cannot be written is cut
// back whole and counted in LostRecords, and the day then takes no more
// records until it is opened again (so it never reads whole with a gap).  So a writer of a burst of records
// switches it off for all but the last of them.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logbook/DayFiles.h"
#include "ErrorReport.h"
#include "QueryFilter.h"
#include "platform/automation.h"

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
    HRESULT GetBOF(LONG* v);
    HRESULT GetEOF(LONG* v);
    HRESULT RemoveAll();
    HRESULT get_WriteAndFlush(LONG* v);
    HRESULT put_WriteAndFlush(LONG v);

    // Direct, unlocked-by-the-caller conveniences for in-process users.
    LONG CursorState() const { return cursorState_; }
    const ErrorStack& Errors() const { return errors_; }
    // Records of collected batches that could not be written.
    LONG LostRecords() const { return lostRecords_; }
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
    void CloseFiles();
    void EndEdit();
    // Opens the day's files when it has them; false for a damaged day.
    bool OpenFiles();
    // Makes the day's files for its first record (opening them when another
    // opener made them meanwhile).
    bool CreateFiles();
    HRESULT StartUp();
    HRESULT BuildReadIndex();
    HRESULT MoveInternal(LONG position);
    bool ReadRecord(std::int32_t number, Held* out);
    bool FieldFromVariant(const VARIANT& field, int* number, bool* byName, bool* badType);
    bool Before(double a, double b) const;  // the view order: a comes before b
    // Writes the collected appends (flushed when asked); on a failure the
    // files are cut back and those records leave the count and the view.
    bool WritePending(bool flush);

    RecordLock lock_;
    LONG open_ = 0;
    LONG cursorState_ = 3;
    HANDLE lbk_ = INVALID_HANDLE_VALUE;
    HANDLE lbt_ = INVALID_HANDLE_VALUE;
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
    // Appends collected while flushing is off, and where they go.
    std::string pendingLbk_, pendingLbt_;
    DWORD baseLbk_ = 0, baseLbt_ = 0;
    LONG lostRecords_ = 0;
    bool writeFailed_ = false;  // a write failed since the day was opened or emptied
    ErrorStack errors_;
};

}  // namespace logbook
