// The log book recorder: time stamps, record queue, writer thread, events,
// playback and the text exchange.
#include "LogBookClass.h"
#include "LogBookShared.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "DateRecordsetClass.h"
#include "logbook/DayFiles.h"
#include "RecordTexts.h"
#include "logbook/Variants.h"
#include "toolkit/base/ErrorLog.h"
#include "toolkit/base/StringBuffer.h"
#include "toolkit/base/TextLookup.h"
#include "platform/namedlock.h"
#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/systime.h"
#include "platform/threads.h"
#include "platform/windows.h"

using namespace toolkit::base;

namespace logbook {

namespace {

constexpr const char* kSelectAll = "select * from Logbook";
constexpr GUID kIidNull{};

std::atomic<int> g_startWait{5000};
// Past the longest wait of a store's lock (NamedLock::kLongestWaitMs): a
// writer refused by another program's hold after that wait still ends
// within Stop's, so its day's stores are closed when Stop answers.
std::atomic<int> g_stopWait{zl::NamedLock::kLongestWaitMs + 2000};
std::atomic<int> g_endSleep{2000};

double StampOf(const ComPtr<IDateRecordset>& s) {
    double d = -1.0;
    if (!s || FAILED(s->get_DateStamp(&d))) return -1.0;
    return d;
}

// The step timers of the whole module: timer id -> recorder.
struct StepTimer {
    CLogBook* recorder;
    UINT_PTR id;
};
std::mutex g_timersLock;
StepTimer g_timers[20];

// Waits for the handle while running the calling thread's messages (and the
// calls sent to it); 1 when the handle was signalled.
int WaitWithMessageLoop(HANDLE handle, DWORD timeout) {
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, timeout, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return 1;
        if (r != WAIT_OBJECT_0 + 1) return 0;
        MSG msg;
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return 1;
        }
        if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return 1;
    }
}

// The host thread learns of stored records through a message posted to a
// hidden window of the recorder's, so the writer never waits for a
// host that is busy elsewhere.
constexpr UINT kWmAnnounce = WM_APP + 0x4C;
constexpr const char* kAnnouncerClass = "ZlLogBookAnnouncer";

LRESULT AnnouncerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kWmAnnounce) {
        if (auto* recorder = reinterpret_cast<CLogBook*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
            recorder->AnnounceStored();
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeAnnouncer(CLogBook* recorder) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &AnnouncerProc;
        wc.lpszClassName = kAnnouncerClass;
        RegisterClassA(&wc);
    });
    const HWND hwnd = CreateWindowExA(0, kAnnouncerClass, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);  // never shown
    if (hwnd) SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(recorder));
    return hwnd;
}

// A recorder text, copied: the text lookup hands out one buffer to every
// caller, and recorders of several host threads start and stop at once.
std::string RecorderText(LONG number, const char* defaultText) {
    static std::mutex lookup;
    std::lock_guard<std::mutex> l(lookup);
    return LookupText("LogBook", number, defaultText);
}

}  // namespace

void SetRecorderWaits(int startMs, int stopMs, int endMs) {
    if (startMs >= 0) g_startWait = startMs;
    if (stopMs >= 0) g_stopWait = stopMs;
    if (endMs >= 0) g_endSleep = endMs;
}

namespace {

class Writer {
public:
    explicit Writer(std::shared_ptr<CLogBook::Shared> s) : s_(std::move(s)) {}

    void Run() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IStream* stream = s_->stream;
        s_->stream = nullptr;
        if (stream) CoGetInterfaceAndReleaseStream(stream, IDispatch::iid, fire_.put_void());
        double stamp;
        {
            std::lock_guard<std::mutex> l(s_->queueLock);
            stamp = s_->dateStamp;
        }
        ComPtr<IDateRecordset> main = NewMainStore(stamp);
        // A day whose files could be opened only for reading takes no
        // record: the recorder does not start on it, rather than take
        // records it would never store.
        if (main && ReadOnly(main.get())) main = nullptr;
        mainDay_ = main ? StampOf(main) : -1.0;
        s_->Set(&CLogBook::Shared::main, main);
        s_->startOk = bool(main);
        SetEvent(s_->ready);
        if (main) {
            for (const char* n : {"Class", "Level", "Type", "UTC", "LOC", "Data1", "Data2", "Data3", "Data4", "Remark"})
                names_.push_back(zl::Bstr::FromAnsi(n));
            MSG msg;
            while (GetMessageA(&msg, 0, 0, 0) > 0) {
                if (msg.message == kWmCommand && msg.hwnd == 0) Drain();
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
                if (!s_->running) break;
            }
            // Stop queues its closing record before it clears running, but
            // the wake-up for it may still be unread when the loop sees the
            // flag: what is queued is filed before the stores close.
            Drain();
            if (!held_.empty()) {
                // The last try for the records a failed write kept.
                std::vector<Row> rows;
                rows.swap(held_);
                if (!rows.empty()) StoreRuns(rows);
                // Every record given up here had been taken with S_OK: Stop
                // answers the failure, so the host learns of them.
                for (const Row& row : held_) {
                    Drop(row, "no room for it before the recorder stopped", s_->failure.load());
                    const HRESULT why = s_->failure.load();
                    s_->givenUpWhy = FAILED(why) ? why : E_FAIL;
                    s_->givenUp.fetch_add(1);
                }
                held_.clear();
            }
        }
        s_->Set(&CLogBook::Shared::main, nullptr);
        s_->Set(&CLogBook::Shared::view, nullptr);
        s_->Set(&CLogBook::Shared::play, nullptr);
        // What was stored is announced before the end (Stop runs the host's
        // messages while it waits for this).
        bool owed;
        {
            std::lock_guard<std::mutex> l(s_->announced->lock);
            owed = !s_->announced->rows.empty();
        }
        if (owed) Fire(2, nullptr);
        Fire(0, nullptr);
        fire_.reset();
        Sleep(DWORD(g_endSleep.load()));
        CoUninitialize();
    }

private:
    // A new store on day d opened with sql; null when it cannot be made.
    ComPtr<IDateRecordset> NewStore(double d, const char* sql, double openDate) {
        ComPtr<IDateRecordset> store;
        if (FAILED(CoCreateInstance(CLSID_DateRecordset, nullptr, CLSCTX_ALL, IDateRecordset::iid,
                                    store.put_void())))
            return nullptr;
        store->put_DateStamp(d);
        const zl::Bstr bsql = zl::Bstr::FromAnsi(sql), folder = zl::Bstr::FromAnsi(s_->folder);
        const HRESULT hr = store->Open(bsql.get(), folder.get(), openDate);
        return hr == S_OK ? store : nullptr;
    }

    // A new main store on day d, the day the writer files records into.  A
    // remark file without its record file would refuse the day: it is moved
    // aside whole, under a name that says what it is, and reported.
    ComPtr<IDateRecordset> NewMainStore(double d) {
        char name[9];
        if (DayNameFromDate(d, name)) {
            const std::string remarks = DayFilePath(s_->folder, name, ".lbt");
            // The remark file is looked for before the record file: remarks are
            // written only once both files are there, so a remark file with
            // text seen before the record file was found missing is a lone
            // one, never the day another recorder is making between the two
            // looks.  An empty one alone is what a day being made leaves.
            const bool lone = FileExists(remarks.c_str()) && !IsEmptyFile(remarks) &&
                              !FileExists(DayFilePath(s_->folder, name, ".lbk").c_str());
            if (lone) {
                std::string aside;
                bool moved = false;
                for (int n = 1; n < 1000 && !moved; ++n) {
                    aside = DayFilePath(s_->folder, name, ".remarks-without-records") +
                            (n > 1 ? "-" + std::to_string(n) : std::string()) + ".lbt";
                    moved = !FileExists(aside.c_str()) && MoveFileA(remarks.c_str(), aside.c_str());
                }
                const std::string line = "LogBook: day " + std::string(name) +
                                         " had a remark file without its record file; " +
                                         (moved ? "kept as " + aside : "it could not be moved aside");
                WriteErrorLog(line.c_str(), moved ? S_OK : E_FAIL, true, nullptr, true);
            }
        }
        return NewStore(d, kSelectAll, 0.0);
    }

    void Fire(LONG type, IUnknown* punk) {
        if (!fire_) return;
        VARIANT args[2];
        args[0] = MakeVariant(VT_UNKNOWN, &VARIANT::punkVal, punk);
        args[1] = VarI4(type);
        DISPPARAMS params{args, nullptr, 2, 0};
        fire_->Invoke(DISPID_LogBookFire, kIidNull, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }

    // Makes the main store show day d (a whole day).
    void SwitchMain(double d) {
        // Only this thread opens stores, and a main store never changes its
        // day but through here, so its day is known without asking it.
        if (mainDay_ == d && s_->Get(&CLogBook::Shared::main)) return;
        ComPtr<IDateRecordset> main = s_->Get(&CLogBook::Shared::main);
        if (main && StampOf(main) == d) {
            mainDay_ = d;
            return;
        }
        ComPtr<IDateRecordset> view = s_->Get(&CLogBook::Shared::view);
        ComPtr<IDateRecordset> play = s_->Get(&CLogBook::Shared::play);
        ComPtr<IDateRecordset> next;
        if (view && StampOf(view) == d) {
            next = view;
        } else if (play && StampOf(play) == d) {
            next = play;
        } else {
            next = NewMainStore(d);
        }
        mainDay_ = next ? StampOf(next) : -1.0;
        s_->Set(&CLogBook::Shared::main, next);
    }

    // Opens the view (or play) store on day d with sql.  A store object
    // shared with another role that shows another day is never reopened:
    // the role gets an object of its own, so the main store stays on the day
    // of the records it files.
    ComPtr<IDateRecordset> OpenRole(ComPtr<IDateRecordset> CLogBook::Shared::*role,
                                    ComPtr<IDateRecordset> CLogBook::Shared::*other, double d, const std::string& sql) {
        ComPtr<IDateRecordset> main = s_->Get(&CLogBook::Shared::main);
        ComPtr<IDateRecordset> mine = s_->Get(role);
        ComPtr<IDateRecordset> another = s_->Get(other);
        if (!mine || StampOf(mine) != d) {
            if (main && StampOf(main) == d) {
                mine = main;
            } else if (another && StampOf(another) == d) {
                mine = another;
            } else if (!mine || mine.get() == main.get() || mine.get() == another.get()) {
                mine = nullptr;
                CoCreateInstance(CLSID_DateRecordset, nullptr, CLSCTX_ALL, IDateRecordset::iid, mine.put_void());
            }
        }
        if (mine) {
            const zl::Bstr bsql = zl::Bstr::FromAnsi(sql), folder = zl::Bstr::FromAnsi(s_->folder);
            mine->Open(bsql.get(), folder.get(), d);
        }
        s_->Set(role, mine);
        if (role == &CLogBook::Shared::view) viewDay_ = mine ? StampOf(mine) : -1.0;
        return mine;
    }

    void Drop(const Row& row, const char* why, HRESULT hr) {
        s_->dropped->fetch_add(1);
        char line[256];
        std::snprintf(line, sizeof line, "LogBook: record class %d type %d at %.6f not stored (%s)", int(row.cls),
                      int(row.type), row.utc, why);
        WriteErrorLog(line, hr, true, nullptr, true);
    }

    // Whether the store's day could be opened only for reading.
    static bool ReadOnly(IDateRecordset* store) {
        ComPtr<IDayBatch> batch;
        return SUCCEEDED(store->QueryInterface(IDayBatch::iid, batch.put_void())) && batch && batch->ReadOnly();
    }

    // Appends one record through the store's interface (a store reached
    // through a proxy); false when the store refused it.
    static bool StoreOne(IDateRecordset* main, const Row& row, const std::vector<zl::Bstr>& names) {
        if (FAILED(main->AddNew())) return false;
        const zl::Bstr remark = zl::Bstr::FromAnsi(row.remark);
        VARIANT values[10] = {VarI4(row.cls), VarI4(row.level), VarI4(row.type), VarR8(row.utc),
                              VarR8(row.loc), VarR8(row.d1),    VarR8(row.d2),   VarR8(row.d3),
                              VarR8(row.d4),  VarBstrRef(remark.get())};
        bool ok = true;
        for (int i = 0; i < 10 && ok; ++i) ok = SUCCEEDED(main->PutValue(VarBstrRef(names[size_t(i)].get()), values[i]));
        if (ok && SUCCEEDED(main->Update())) return true;
        main->CancelUpdate();
        return false;
    }

    // Stores rows [from, to), records of one local day, in one go, and only
    // then announces them.  A batch that cannot be written whole is written
    // record by record, so that the records that fit are kept, in order.
    // The first that does not fit ends it: a record whose caller waits for
    // it is given up (the caller is told), the others were accepted and are
    // kept, in order, for the next wake-up; nothing after them is stored
    // before they are.
    void StoreRun(std::vector<Row>& rows, size_t from, size_t to) {
        const size_t n = to - from;
        size_t stored = 0;
        bool giveUp = false;
        HRESULT why = s_->failure.load();
        const char* reason = "earlier records wait for room";
        ComPtr<IDateRecordset> main;
        if (held_.empty()) {
            // Every record is filed under the day of its own local time stamp.
            SwitchMain(WholeDay(rows[from].loc));
            main = s_->Get(&CLogBook::Shared::main);
            why = E_FAIL;
            reason = "no store for its day";
        }
        if (main) {
            reason = "the store refused it";
            ComPtr<IDayBatch> batch;
            if (SUCCEEDED(main->QueryInterface(IDayBatch::iid, batch.put_void())) && batch) {
                std::vector<DayStore::NewRecord> records(n);
                for (size_t i = 0; i < n; ++i) {
                    const Row& row = rows[from + i];
                    DayRecord& r = records[i].record;
                    r.Class = row.cls;
                    r.Level = row.level;
                    r.Type = row.type;
                    r.UTC = row.utc;
                    r.LOC = row.loc;
                    r.Data1 = row.d1;
                    r.Data2 = row.d2;
                    r.Data3 = row.d3;
                    r.Data4 = row.d4;
                    records[i].remarked = !row.remark.empty();
                    records[i].remark = row.remark;
                }
                DWORD error = ERROR_SUCCESS;
                if (batch->AppendBatch(records, &error)) {
                    stored = n;
                } else if (error == ERROR_SHARING_VIOLATION) {
                    // Another program kept the day's append lock past the
                    // wait: no record of the run can be stored now, and
                    // waiting again for each (or for every later record
                    // behind them) would hold the recorder far past its
                    // bound.  The run is given up, and the records after it
                    // go on to their days.
                    why = HRESULT_FROM_WIN32(error);
                    reason = "another program holds the day's append lock";
                    giveUp = true;
                } else {
                    why = HRESULT_FROM_WIN32(error);
                    std::vector<DayStore::NewRecord> one(1);
                    for (; stored < n; ++stored) {
                        one[0] = std::move(records[stored]);
                        if (!batch->AppendBatch(one, &error)) break;
                    }
                    if (stored < n) why = HRESULT_FROM_WIN32(error);
                }
            } else {
                while (stored < n && StoreOne(main.get(), rows[from + stored], names_)) ++stored;
            }
        }
        if (FAILED(why) && stored < n && !giveUp) {
            s_->failure = why;
        } else if (held_.empty()) {
            s_->failure = S_OK;
        }
        for (size_t i = stored; i < n; ++i) {
            Row& row = rows[from + i];
            if (row.ticket) {
                Drop(row, reason, why);
                row.ticket->Settle(why);
            } else if (giveUp) {
                // Taken with S_OK: Stop answers the failure.
                Drop(row, reason, why);
                s_->givenUpWhy = why;
                s_->givenUp.fetch_add(1);
            } else {
                held_.push_back(std::move(row));
            }
        }
        if (stored == 0) return;
        bool wake = false;
        {
            std::lock_guard<std::mutex> l(s_->announced->lock);
            const bool empty = s_->announced->rows.empty();
            for (size_t i = from; i < from + stored; ++i) {
                if (!rows[i].announce) continue;
                s_->announced->rows.push_back(rows[i]);
                wake = empty;
            }
        }
        // A list that held something already has its message coming; a
        // waiting caller pumps its messages, so LastLog reaches it first.
        if (wake) PostMessageA(s_->announcer, kWmAnnounce, 0, 0);
        for (size_t i = from; i < from + stored; ++i)
            if (rows[i].ticket) rows[i].ticket->Settle(S_OK);
        const double viewStamp = s_->Get(&CLogBook::Shared::view) ? viewDay_ : -1.0;
        if (mainDay_ == viewStamp) Fire(1, nullptr);
    }

    // Stores rows that are all records, a run of one day at a time.
    void StoreRuns(std::vector<Row>& rows) {
        for (size_t i = 0; i < rows.size();) {
            const double day = WholeDay(rows[i].loc);
            size_t j = i + 1;
            while (j < rows.size() && WholeDay(rows[j].loc) == day) ++j;
            StoreRun(rows, i, j);
            i = j;
        }
    }

    // Takes everything queued and files it: the records between two
    // commands, of one day, in one write.
    void Drain() {
        for (;;) {
            // Records kept from a failed write go first.
            std::vector<Row> rows;
            rows.swap(held_);
            {
                std::lock_guard<std::mutex> l(s_->queueLock);
                if (s_->queue.empty()) {
                    held_.swap(rows);
                    return;
                }
                rows.insert(rows.end(), std::make_move_iterator(s_->queue.begin()),
                            std::make_move_iterator(s_->queue.end()));
                s_->queue.clear();
            }
            for (size_t i = 0; i < rows.size();) {
                const Row& row = rows[i];
                if (row.cls != -1) {
                    // A day switch to the run's own day changes nothing (each
                    // record is filed under its own day): it does not end the run.
                    const double day = WholeDay(row.loc);
                    std::vector<Row> run;
                    for (; i < rows.size(); ++i) {
                        if (rows[i].cls != -1) {
                            if (WholeDay(rows[i].loc) != day) break;
                            run.push_back(std::move(rows[i]));
                        } else if (rows[i].level != 0 || WholeDay(rows[i].utc) != day) {
                            break;
                        }
                    }
                    StoreRun(run, 0, run.size());
                    continue;
                }
                const double d = WholeDay(row.utc);
                if (row.level == 0) {
                    SwitchMain(d);
                } else if (row.level == 1) {
                    ComPtr<IDateRecordset> view =
                        OpenRole(&CLogBook::Shared::view, &CLogBook::Shared::play, d, row.remark);
                    Fire(0, view.get());
                } else if (row.level == 2) {
                    OpenRole(&CLogBook::Shared::play, &CLogBook::Shared::view, d, row.remark);
                } else if (row.level == 3) {
                    Fire(1, nullptr);
                }
                ++i;
            }
        }
    }

    std::shared_ptr<CLogBook::Shared> s_;
    ComPtr<IDispatch> fire_;
    double mainDay_ = -1.0;  // the day the main store shows
    double viewDay_ = -1.0;  // the day the view store shows
    std::vector<zl::Bstr> names_;
    std::vector<Row> held_;  // accepted records a failed write kept, in order
};

DWORD WriterMain(void* param) {
    std::unique_ptr<std::shared_ptr<CLogBook::Shared>> shared(static_cast<std::shared_ptr<CLogBook::Shared>*>(param));
    Writer(*shared).Run();
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

CLogBook::CLogBook() : shared_(std::make_shared<Shared>()) { AddConnectionPoint(&events_); }

CLogBook::~CLogBook() {
    Stop();
    if (announcer_) DestroyWindow(announcer_);
    events_.UnadviseAll();
}

LONG CLogBook::DroppedRecords() const { return shared_->dropped->load(); }
HRESULT CLogBook::WriteFailure() const { return shared_->failure.load(); }

ComPtr<IDateRecordset> CLogBook::PlayStore() const { return shared_->Get(&Shared::play); }
void CLogBook::ReleasePlayStore() { shared_->Set(&Shared::play, nullptr); }

void CLogBook::GetTimeStamps(double* utc, double* loc) {
    std::lock_guard<std::mutex> l(shared_->queueLock);
    if (timeSource_) {
        timeSource_->GetUTC(utc);
        timeSource_->GetLocal(loc);
        return;
    }
    SYSTEMTIME st{};
    GetSystemTime(&st);
    double now = 0;
    SystemTimeToVariantTime(&st, &now);
    *utc = now + clockOffset_;
    if (timeZone_ >= -12 && timeZone_ <= 12) {
        *loc = *utc + timeZone_ / 24.0;
    } else {
        GetLocalTime(&st);
        double local = 0;
        SystemTimeToVariantTime(&st, &local);
        *loc = local + clockOffset_;
    }
}

void CLogBook::QueueCommand(LONG level, double date, const std::string& text) {
    const DWORD id = shared_->writerId;
    if (id == DWORD(-1)) return;
    {
        std::lock_guard<std::mutex> l(shared_->queueLock);
        Row row;
        row.cls = -1;
        row.level = level;
        row.utc = date;
        row.remark = text;
        shared_->queue.push_back(std::move(row));
    }
    PostThreadMessageA(id, kWmCommand, 0, 0);
}

HRESULT CLogBook::Start(BSTR LogBook) {
    return zl::ComCall([&]() -> HRESULT {
        if (started_) return S_FALSE;
        // Start and Stop may be re-entered from other host threads while
        // either waits (the waits run incoming calls): a Start that finds
        // this one under way answers S_FALSE, and a Stop that comes in
        // meanwhile wins, so no writer outlives the last Stop.
        started_ = true;
        const unsigned long generation = ++generation_;
        // One writer at a time: the writers earlier Stops are still ending go first.
        for (HANDLE ending : std::vector<HANDLE>(ending_)) WaitWithMessageLoop(ending, DWORD(g_stopWait.load()));
        if (generation != generation_) return E_ABORT;
        shared_->folder = zl::BstrPathToAnsi(LogBook);
        // Its appends change the folder's days: refused, as every change of
        // them, where other computers reach the folder (it would take
        // records its days could never take).
        if (!SharedFolderRefusal(shared_->folder).empty()) {
            started_ = false;
            return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        }
        // The recorder changes the folder's days: what changes of them left
        // is finished before it files a record.
        FinishFolderChanges(shared_->folder);
        {
            double stamp;
            {
                std::lock_guard<std::mutex> l(shared_->queueLock);
                stamp = shared_->dateStamp;
            }
            if (stamp == 0) {
                double utc, loc;
                GetTimeStamps(&utc, &loc);
                std::lock_guard<std::mutex> l(shared_->queueLock);
                shared_->dateStamp = loc;
            }
        }
        if (!announcer_) announcer_ = MakeAnnouncer(this);
        shared_->announcer = announcer_;
        if (!writerThread_) {
            shared_->running = true;
            ResetEvent(shared_->ready);
            shared_->startOk = false;
            if (FAILED(CoMarshalInterThreadInterfaceInStream(ILogBook::iid, static_cast<ILogBook*>(this),
                                                             &shared_->stream))) {
                shared_->running = false;
                started_ = false;
                return E_FAIL;
            }
            DWORD id = 0;
            auto* param = new std::shared_ptr<Shared>(shared_);
            writerThread_ = CreateThread(nullptr, 0, &WriterMain, param, 0, &id);
            if (!writerThread_) {
                delete param;
                shared_->running = false;
                started_ = false;
                return E_FAIL;
            }
            SetThreadPriority(writerThread_, THREAD_PRIORITY_ABOVE_NORMAL);
            shared_->writerId = id;
        }
        const bool ready = WaitForSingleObject(shared_->ready, DWORD(g_startWait.load())) == WAIT_OBJECT_0;
        if (!ready || !shared_->startOk) {
            // The writer has no store to file records into: nothing is started,
            // and no closing record is queued for a writer that cannot take it.
            shared_->running = false;
            Stop();
            return E_FAIL;
        }
        const zl::Bstr text = zl::Bstr::FromAnsi(RecorderText(1, "LOG BOOK Opened"));
        Add(0, 0, 0, 0, 0, 0, 0, text.get());
        return S_OK;
    });
}

HRESULT CLogBook::Stop() {
    return zl::ComCall([&]() -> HRESULT {
        StopStepTimer();
        playing_ = false;
        ReleasePlayStore();
        // Stop fails when a record is lost: its own closing record that
        // could not be stored, or records Add had taken that the writer had
        // to give up, or a writer that did not end in time (what it still
        // stores is not known here).
        HRESULT result = S_OK;
        if (shared_->running) {
            const zl::Bstr text = zl::Bstr::FromAnsi(RecorderText(2, "LOG BOOK Closed"));
            const HRESULT closed = Add(0, 0, 0, 0, 0, 0, 0, text.get());
            if (FAILED(closed)) result = closed;
        }
        ++generation_;
        started_ = false;
        if (writerThread_) {
            // This Stop ends the writer it found.  The writer keeps its share;
            // the recorder takes a fresh one at once, so a Start re-entered
            // during the wait below never touches the ending writer's state.
            const HANDLE thread = writerThread_;
            writerThread_ = 0;
            const std::shared_ptr<Shared> ending = shared_;
            auto fresh = std::make_shared<Shared>();
            {
                std::lock_guard<std::mutex> l(ending->queueLock);
                fresh->dateStamp = ending->dateStamp;
            }
            fresh->dropped = ending->dropped;
            fresh->announced = ending->announced;
            shared_ = fresh;
            ending->running = false;
            PostThreadMessageA(ending->writerId, kWmCommand, 0, 0);
            ending_.push_back(thread);
            const bool ended = WaitWithMessageLoop(thread, DWORD(g_stopWait.load())) == 1;
            ending_.erase(std::find(ending_.begin(), ending_.end(), thread));
            CloseHandle(thread);
            AnnounceStored();
            if (ending->givenUp.load() > 0 && SUCCEEDED(result)) result = ending->givenUpWhy.load();
            if (!ended && SUCCEEDED(result)) result = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        }
        return result;
    });
}

HRESULT CLogBook::Add(LONG Class, LONG Level, LONG Type, double Data1, double Data2, double Data3, double Data4,
                      BSTR Remark) {
    return zl::ComCall([&]() -> HRESULT {
        if (ComPtr<IDateRecordset> play = PlayStore()) {
            LONG open = 0;
            if (SUCCEEDED(play->get_IsOpened(&open)) && open) return S_FALSE;
        }
        if (!shared_->running) return S_FALSE;
        // The day files keep the code page's text: a remark with letters it
        // cannot hold is refused, never stored with question marks.
        std::optional<std::string> exact = zl::Utf16ToAnsiExact(Remark ? std::u16string_view(Remark) : u"");
        if (!exact) return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
        std::string remark = *std::move(exact);
        double utc, loc;
        GetTimeStamps(&utc, &loc);
        double stamp;
        {
            std::lock_guard<std::mutex> l(shared_->queueLock);
            stamp = shared_->dateStamp;
        }
        if (WholeDay(loc) != stamp) QueueCommand(0, loc, std::string());
        Row row;
        row.cls = Class;
        row.level = Level;
        row.type = Type;
        row.utc = utc;
        row.loc = loc;
        row.d1 = Data1;
        row.d2 = Data2;
        row.d3 = Data3;
        row.d4 = Data4;
        row.remark = std::move(remark);
        return QueueRecord(std::move(row), Remark);
    });
}

HRESULT CLogBook::QueueRecord(Row row, BSTR given) {
    // LastLog follows the record's write, from the writer, and only when a
    // sink is there to hear it: a host that listens pumps its messages.
    if (events_.SinkCount()) {
        row.announce = true;
        row.given.assign(given ? reinterpret_cast<const char16_t*>(given) : u"", given ? SysStringLen(given) : 0);
    }
    // While the writer's last write failed (a full disk), each record waits
    // for its own write, so that the caller learns whether it was stored.
    const HRESULT failing = shared_->failure.load();
    std::shared_ptr<Ticket> ticket;
    if (FAILED(failing)) row.ticket = ticket = std::make_shared<Ticket>();
    bool wake;
    {
        std::lock_guard<std::mutex> l(shared_->queueLock);
        // The writer takes the whole queue at each wake-up: a queue that
        // held something already has its wake-up coming.
        wake = shared_->queue.empty();
        shared_->queue.push_back(std::move(row));
    }
    if (wake || ticket) PostThreadMessageA(shared_->writerId, kWmCommand, 0, 0);
    if (!ticket) return S_OK;
    if (!WaitWithMessageLoop(ticket->done, DWORD(g_stopWait.load()))) return failing;
    return ticket->result.load();
}

void CLogBook::AnnounceStored() {
    std::vector<Row> rows;
    {
        std::lock_guard<std::mutex> l(shared_->announced->lock);
        rows.swap(shared_->announced->rows);
    }
    for (const Row& row : rows) {
        const zl::Bstr remark(row.given);
        FireLastLog(row.type, row.d1, row.d2, row.d3, row.d4, remark.get(), row.utc);
    }
}

void CLogBook::FireLastLog(LONG type, double d1, double d2, double d3, double d4, BSTR remark, double utc) {
    if (!events_.SinkCount()) return;
    VARIANT args[7];
    args[0] = VarR8(utc);
    args[1] = VarBstrRef(remark);
    args[2] = VarR8(d4);
    args[3] = VarR8(d3);
    args[4] = VarR8(d2);
    args[5] = VarR8(d1);
    args[6] = VarI4(type);
    events_.FireInvoke(DISPID_LogBookLastLog, args, 7);
}

void CLogBook::FireChanged() { events_.FireInvoke(DISPID_LogBookChanged, nullptr, 0); }

HRESULT CLogBook::put_AdjustTime(double newVal) {
    return zl::ComCall([&]() -> HRESULT {
        SYSTEMTIME st{};
        GetSystemTime(&st);
        double now = 0;
        SystemTimeToVariantTime(&st, &now);
        std::lock_guard<std::mutex> l(shared_->queueLock);
        clockOffset_ = newVal - now;
        return S_OK;
    });
}

HRESULT CLogBook::put_TimeZone(LONG newVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (newVal < -12 || newVal > 12) return E_INVALIDARG;
        std::lock_guard<std::mutex> l(shared_->queueLock);
        timeZone_ = newVal;
        return S_OK;
    });
}

HRESULT CLogBook::OpenRecordset(BSTR SQL, double dblDateStamp) {
    return zl::ComCall([&]() -> HRESULT {
        if (!SQL) return E_INVALIDARG;
        if (!IsOleDate(dblDateStamp)) return E_INVALIDARG;
        if (!shared_->running) return S_FALSE;
        QueueCommand(1, WholeDay(dblDateStamp), zl::BstrToAnsi(SQL));
        return S_OK;
    });
}

HRESULT CLogBook::put_ISysTime(IUnknown* newVal) {
    return zl::ComCall([&]() -> HRESULT {
        ComPtr<ISysTime> source;
        if (newVal) newVal->QueryInterface(ISysTime::iid, source.put_void());
        std::lock_guard<std::mutex> l(shared_->queueLock);
        timeSource_ = source;
        return S_OK;
    });
}

HRESULT CLogBook::Move2Archive(BSTR) {
    return zl::ComCall([&]() -> HRESULT { return E_NOTIMPL; });
}

HRESULT CLogBook::get_DateStamp(double* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pVal) return E_INVALIDARG;
        std::lock_guard<std::mutex> l(shared_->queueLock);
        *pVal = shared_->dateStamp;
        return S_OK;
    });
}

HRESULT CLogBook::put_DateStamp(double newVal) {
    return zl::ComCall([&]() -> HRESULT {
        {
            std::lock_guard<std::mutex> l(shared_->queueLock);
            if (newVal == shared_->dateStamp) return S_OK;
            shared_->dateStamp = newVal;
        }
        QueueCommand(0, newVal, std::string());
        return S_OK;
    });
}

HRESULT CLogBook::GetDateStamps(double* pMain, double* pView, double* pPlay) {
    return zl::ComCall([&]() -> HRESULT {
        const std::pair<ComPtr<IDateRecordset> Shared::*, double*> outs[] = {
            {&Shared::main, pMain}, {&Shared::view, pView}, {&Shared::play, pPlay}};
        for (const auto& o : outs) {
            ComPtr<IDateRecordset> s = shared_->Get(o.first);
            if (s && o.second) s->get_DateStamp(o.second);
        }
        return S_OK;
    });
}

void CLogBook::DrawControl(HDC dc, const RECT& bounds) {
    Rectangle(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    const std::string name = RecorderText(7, "ATL 3.0 : LogBook");
    const UINT align = SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    TextOutA(dc, (bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2, name.c_str(), int(name.size()));
    SetTextAlign(dc, align);
}

HRESULT CLogBook::_Fire(LONG Type, IUnknown* punk) {
    return zl::ComCall([&]() -> HRESULT {
        if (Type == 0) {
            VARIANT arg = MakeVariant(VT_UNKNOWN, &VARIANT::punkVal, punk);
            events_.FireInvoke(DISPID_LogBookRecordset, &arg, 1);
        } else if (Type == 1) {
            FireChanged();
        } else if (Type == 2) {
            AnnounceStored();
        }
        return S_OK;
    });
}

// ---------------------------------------------------------------------------
// Playback

bool CLogBook::StartStepTimer() {
    if (!(playInterval_ > 0)) return false;
    if (timerId_) StopStepTimer();
    std::lock_guard<std::mutex> l(g_timersLock);
    for (StepTimer& t : g_timers) {
        if (t.recorder) continue;
        const double ms = std::min(playInterval_ * 1000.0, double(UINT_MAX));
        timerId_ = SetTimer(0, 0, UINT(ms), &CLogBook::OnStepTimer);
        if (!timerId_) return false;
        t = {this, timerId_};
        return true;
    }
    return false;  // all 20 taken: playback runs without a timer
}

bool CLogBook::StopStepTimer() {
    if (!timerId_) return false;
    KillTimer(0, timerId_);
    std::lock_guard<std::mutex> l(g_timersLock);
    for (StepTimer& t : g_timers)
        if (t.id == timerId_ && t.recorder == this) t = {nullptr, 0};
    timerId_ = 0;
    return true;
}

void CLogBook::OnStepTimer(HWND, UINT, UINT_PTR id, DWORD) {
    CLogBook* recorder = nullptr;
    {
        std::lock_guard<std::mutex> l(g_timersLock);
        for (const StepTimer& t : g_timers)
            if (t.id == id && t.recorder) recorder = t.recorder;
    }
    if (!recorder || !recorder->playing_) return;
    BYTE type = 0;
    if (recorder->PlaybackStep(true, &type) == S_OK && type == 1) recorder->PlaybackStep(true, &type);
}

HRESULT CLogBook::PlayBackStart(double dateFrom, double dateTo, double IntervalSec) {
    return zl::ComCall([&]() -> HRESULT {
        // A date the calendar cannot hold is refused before anything changes.
        if (!IsOleDate(dateFrom) || !IsOleDate(dateTo)) return E_INVALIDARG;
        StopStepTimer();
        playing_ = false;
        playInterval_ = IntervalSec;
        auto date = [](double x) { return StringBuffer(x, "#MM/dd/yyyy ", "HH:mm:ss#"); };
        const std::string sql = std::string("select * from Logbook where LOC >= ") + date(dateFrom).c_str() +
                                " AND LOC <= " + date(dateTo).c_str() + " order by LOC ASC";
        QueueCommand(2, WholeDay(dateFrom), sql);
        StartStepTimer();
        return S_OK;
    });
}

HRESULT CLogBook::PlayBackStop() {
    return zl::ComCall([&]() -> HRESULT {
        ComPtr<IDateRecordset> play = PlayStore();
        LONG open = 0;
        if (!play || FAILED(play->get_IsOpened(&open)) || !open) return S_FALSE;
        StopStepTimer();
        playing_ = false;
        ReleasePlayStore();
        return S_OK;
    });
}

HRESULT CLogBook::PlayBackCommand(LONG Command) {
    return zl::ComCall([&]() -> HRESULT {
        BYTE type = 0;
        switch (Command) {
            case PBPlay: playing_ = true; return S_OK;
            case PBStop: playing_ = false; return S_OK;
            case PBIsPlaying: return playing_ ? S_OK : S_FALSE;
            case PBToEnd:
            case PBToBegin: {
                ComPtr<IDateRecordset> play = PlayStore();
                if (!play) return S_FALSE;
                return play->Move(Command == PBToEnd ? -3 : -1);
            }
            case PBStepForward:
                if (PlaybackStep(true, &type) == S_OK && type == 1) PlaybackStep(true, &type);
                return S_OK;
            case PBStepBackward:
                if (PlaybackStep(false, &type) == S_OK && type == 25) PlaybackStep(false, &type);
                return S_OK;
            default: return S_OK;
        }
    });
}

HRESULT CLogBook::PlaybackStep(bool forward, BYTE* type) {
    ComPtr<IDateRecordset> play = PlayStore();
    LONG open = 0;
    if (!play || FAILED(play->get_IsOpened(&open)) || !open) return S_FALSE;
    static const char* kNames[] = {"Class", "Type", "Data1", "Data2", "Data3", "Data4", "Remark", "LOC"};
    for (;;) {
        if (play->Move(forward ? -2 : -4) != S_OK) {
            playing_ = false;
            VARIANT args[7];
            args[0] = VarR8(0);
            args[1] = VarBstrRef(nullptr);
            for (int i = 2; i < 6; ++i) args[i] = VarR8(0);
            args[6] = VarI4(-1);
            events_.FireInvoke(DISPID_LogBookPlayBackStep, args, 7);
            return S_FALSE;
        }
        zl::Variant values[8];
        bool ok = true;
        for (int i = 0; i < 8; ++i) {
            const zl::Bstr name = zl::Bstr::FromAnsi(kNames[i]);
            ok = ok && SUCCEEDED(play->GetValue(VarBstrRef(name.get()), values[i].put()));
        }
        if (!ok) return E_FAIL;
        auto v = [&](int i) -> const VARIANT& { return *values[i].ptr(); };
        const BYTE low = BYTE(v(1).lVal & 0xFF);
        static const BYTE kPlayed[] = {0, 1, 2, 14, 15, 16, 17, 21, 22, 25, 27};
        if (std::find(std::begin(kPlayed), std::end(kPlayed), low) == std::end(kPlayed)) continue;
        const std::string text = FormatRecordText(v(1).lVal, v(2).dblVal, v(3).dblVal, v(4).dblVal, v(5).dblVal,
                                                  zl::BstrToAnsi(v(6).bstrVal));
        const zl::Bstr remark = zl::Bstr::FromAnsi(text);
        VARIANT args[7];
        args[0] = VarR8(v(7).date);
        args[1] = VarBstrRef(remark.get());
        args[2] = VarR8(v(5).dblVal);
        args[3] = VarR8(v(4).dblVal);
        args[4] = VarR8(v(3).dblVal);
        args[5] = VarR8(v(2).dblVal);
        args[6] = VarI4((v(0).lVal & 0xFF) * 65536 + low);
        events_.FireInvoke(DISPID_LogBookPlayBackStep, args, 7);
        *type = low;
        return S_OK;
    }
}

HRESULT CLogBook::GetDateStampsThunk(void* self, zl::DispCall& call) {
    if (HRESULT hr = call.Expect(3); FAILED(hr)) return hr;
    // Every argument is checked before anything is written: a reference to
    // a double or a date, a script's VARIANT variable, or an omitted one.
    for (UINT i = 0; i < 3; ++i) {
        const VARIANT* v = call.Raw(i);
        const bool reference = (v->vt == (VT_BYREF | VT_R8) || v->vt == (VT_BYREF | VT_DATE) ||
                                v->vt == (VT_BYREF | VT_VARIANT)) && v->byref;
        if (!reference && v->vt != VT_ERROR) return call.PutOut(i, 0.0);  // refused, and named in puArgErr
    }
    // A store that is absent leaves its out-value untouched: NaN marks it.
    double stamps[3] = {std::nan(""), std::nan(""), std::nan("")};
    const HRESULT hr = static_cast<CLogBook*>(self)->GetDateStamps(&stamps[0], &stamps[1], &stamps[2]);
    for (UINT i = 0; i < 3 && SUCCEEDED(hr); ++i)
        if (!std::isnan(stamps[i]) && call.Raw(i)->vt != VT_ERROR) call.PutOut(i, stamps[i]);
    return hr;
}

zl::DispTable CLogBook::DispatchTable() {
    using C = CLogBook;
    static const zl::DispEntry table[] = {
        {"Start", 1, DISPATCH_METHOD, zl::DispMethod<&C::Start>(), "LogBook"},
        {"Stop", 2, DISPATCH_METHOD, zl::DispMethod<&C::Stop>()},
        {"Add", 3, DISPATCH_METHOD, zl::DispMethod<&C::Add>(), "Class,Level,Type,Data1,Data2,Data3,Data4,Remark"},
        {"AdjustTime", 4, DISPATCH_PROPERTYPUT, zl::DispMethod<&C::put_AdjustTime>()},
        {"TimeZone", 5, DISPATCH_PROPERTYPUT, zl::DispMethod<&C::put_TimeZone>()},
        {"OpenRecordset", 6, DISPATCH_METHOD, zl::DispMethod<&C::OpenRecordset>(), "SQL,dblDateStamp"},
        {"PlayBackStart", 7, DISPATCH_METHOD, zl::DispMethod<&C::PlayBackStart>(), "dateFrom,dateTo,IntervalSec"},
        {"PlayBackStop", 8, DISPATCH_METHOD, zl::DispMethod<&C::PlayBackStop>()},
        {"PlayBackCommand", 9, DISPATCH_METHOD, zl::DispMethod<&C::PlayBackCommand>(), "Command"},
        {"ISysTime", 10, DISPATCH_PROPERTYPUT, zl::DispMethod<&C::put_ISysTime>()},
        {"Move2Archive", 11, DISPATCH_METHOD, zl::DispMethod<&C::Move2Archive>(), "SQL"},
        {"DateStamp", 12, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_DateStamp>()},
        {"DateStamp", 12, DISPATCH_PROPERTYPUT, zl::DispMethod<&C::put_DateStamp>()},
        {"GetDateStamps", 13, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_R8 | VT_BYREF, VT_R8 | VT_BYREF, VT_R8 | VT_BYREF>(&C::GetDateStampsThunk),
         "pMain,pView,pPlay"},
        {"ExportToTxt", 14, DISPATCH_METHOD, zl::DispMethod<&C::ExportToTxt>(), "FileName"},
        {"ImportFromTxt", 15, DISPATCH_METHOD, zl::DispMethod<&C::ImportFromTxt>(), "FileName"},
        {"_Fire", DISPID_LogBookFire, DISPATCH_METHOD, zl::DispMethod<&C::_Fire>(), "Type,punk"},
    };
    return table;
}

}  // namespace logbook
