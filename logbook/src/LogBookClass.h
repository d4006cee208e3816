// CLogBook: the log book recorder (COM class LogBook).  Add stamps a record
// with UTC and local time and queues it; a writer thread of the recorder's
// own files the queued records into the day files of each record's local
// day through a DateRecordset, opens the view and play stores on request,
// and fires Recordset and Changed back to the host's thread through the
// recorder's marshalled interface.  Playback and the text export and import
// are members of the same object.
//
// Guarantees: Start fails when the writer cannot open its main store; a
// record the store refuses is written to the error log, never dropped
// silently; records are always filed under the day of their own local time
// stamp, whatever day the view or play store shows; a Stop that times out
// leaves everything the writer uses alive (the writer owns its share).
//
// Writing and announcing: the writer takes everything queued at each
// wake-up and writes the records of one day in one write of each day file;
// LastLog and Changed announce records only after that write, LastLog
// through a message to the host's thread, so the writer never waits for a
// host that is busy elsewhere.  When a write fails (a full disk), the
// records Add had already accepted are kept, in order, and written first
// at the next wake-up; while writes fail, each Add waits for its own
// record's write and returns its failure, so the caller is never told S_OK
// for a record the writer knew it could not store.  Records still kept when
// the recorder stops are given up, each in the error log.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logbook/Journal.h"
#include "logbook/JournalClasses.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/control_frame.h"
#include "platform/dispatch.h"

namespace logbook {

struct Row;

// The writer's wait times (start 5000 ms, stop 10000 ms, end 2000 ms).
// Tests shorten them; negative values keep the current ones.
void SetRecorderWaits(int startMs, int stopMs, int endMs);

// It is also a control a form holds without showing it: the frame's
// standard control interfaces, no window, and at design time a drawing of
// its bounds with its name in the middle.
class CLogBook : public zl::ComObject<CLogBook, zl::DispatchImpl<CLogBook, ILogBook>,
                                      zl::ConnectionPointContainerImpl, zl::OleObjectImpl<CLogBook>,
                                      zl::OleInPlaceObjectImpl<CLogBook>> {
public:
    static constexpr bool kAggregatable = false;
    static constexpr bool kInvisibleAtRunTime = true;
    static zl::DispTable DispatchTable();
    static const zl::TypeLibrary& TypeLib() { return TypeLibrary(); }
    static const CLSID& ControlClassId() { return CLSID_LogBook; }
    zl::ControlFrameState& Frame() { return frame_; }
    void* QueryExtraInterface(REFIID riid) override { return standard_.Query(riid); }
    // The design-time drawing: the bounding rectangle, the name centred.
    void DrawControl(HDC dc, const RECT& bounds);

    CLogBook();
    ~CLogBook() override;

    HRESULT Start(BSTR LogBook) override;
    HRESULT Stop() override;
    HRESULT Add(LONG Class, LONG Level, LONG Type, double Data1, double Data2, double Data3, double Data4,
                BSTR Remark) override;
    HRESULT put_AdjustTime(double newVal) override;
    HRESULT put_TimeZone(LONG newVal) override;
    HRESULT OpenRecordset(BSTR SQL, double dblDateStamp) override;
    HRESULT PlayBackStart(double dateFrom, double dateTo, double IntervalSec) override;
    HRESULT PlayBackStop() override;
    HRESULT PlayBackCommand(LONG Command) override;
    HRESULT put_ISysTime(IUnknown* newVal) override;
    HRESULT Move2Archive(BSTR SQL) override;
    HRESULT get_DateStamp(double* pVal) override;
    HRESULT put_DateStamp(double newVal) override;
    HRESULT GetDateStamps(double* pMain, double* pView, double* pPlay) override;
    HRESULT ExportToTxt(BSTR FileName) override;
    HRESULT ImportFromTxt(BSTR FileName) override;
    HRESULT _Fire(LONG Type, IUnknown* punk) override;

    // Records the writer could not store (each also written to the error log).
    LONG DroppedRecords() const;
    // S_OK, or while the writer's writes fail, the failure of the last one.
    HRESULT WriteFailure() const;
    // Fires LastLog, on the host's thread, for the records the writers
    // stored since the last time.
    void AnnounceStored();

    struct Shared;  // what the recorder and its writer thread share

    // GetDateStamps through IDispatch: three doubles passed by reference.
    static HRESULT GetDateStampsThunk(void* self, zl::DispCall& call);

private:
    void GetTimeStamps(double* utc, double* loc);
    void QueueCommand(LONG level, double date, const std::string& text);
    // Queues a record row for the writer (remark: the text as the caller
    // gave it, for LastLog); S_OK, or while the writer's writes fail, the
    // outcome of this record's own write.
    HRESULT QueueRecord(Row row, BSTR remark);
    void FireLastLog(LONG type, double d1, double d2, double d3, double d4, BSTR remark, double utc);
    void FireChanged();
    ComPtr<IDateRecordset> PlayStore() const;
    void ReleasePlayStore();
    // Playback
    bool StartStepTimer();
    bool StopStepTimer();
    HRESULT PlaybackStep(bool forward, BYTE* type);
    static void OnStepTimer(HWND, UINT, UINT_PTR id, DWORD);

    zl::ConnectionPoint events_{this, DIID__ILogBookEvents};
    std::shared_ptr<Shared> shared_;
    bool started_ = false;
    double clockOffset_ = 0.0;
    LONG timeZone_ = 100;
    ComPtr<ISysTime> timeSource_;
    double playInterval_ = 1.0;
    UINT_PTR timerId_ = 0;
    bool playing_ = false;
    HANDLE writerThread_ = 0;
    HWND announcer_ = 0;  // the hidden window the writers post to
    // Writers that Stops on this thread's stack are waiting for, and a count
    // of Starts and Stops by which a Start learns that a Stop came in.
    std::vector<HANDLE> ending_;
    unsigned long generation_ = 0;
    zl::ControlFrameState frame_;
    zl::StandardControlInterfaces<CLogBook> standard_{*this};
};

}  // namespace logbook
