// What the recorder and its writer thread share: the record queue (with
// the date stamp and the clock, under one lock), the running flag, the
// three day stores and the ready event.  The writer holds its own
// reference, so nothing it uses goes away while it runs.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "LogBookClass.h"
#include "platform/handles.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace logbook {

// What a caller waiting for one record's outcome is told: the event is set
// once the writer stored the record (result S_OK) or gave it up.
struct Ticket {
    Ticket() { done = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Ticket() {
        if (done) CloseHandle(done);
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    void Settle(HRESULT hr) {
        result = hr;
        SetEvent(done);
    }
    HANDLE done = 0;
    std::atomic<HRESULT> result{E_FAIL};
};

// A queued row: a record, or a command (class -1: level 0 day switch,
// 1 view, 2 play, 3 Changed once what was queued before it is stored; UTC
// the day, remark the SQL text).
struct Row {
    LONG cls = 0, level = 0, type = 0;
    double utc = 0, loc = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    std::string remark;
    // LastLog is owed for the record once it is stored, with the remark as
    // the caller gave it.
    bool announce = false;
    std::u16string given;
    std::shared_ptr<Ticket> ticket;  // a caller waits for this record
};

// Records stored and not yet announced through LastLog, in order.  One list
// per recorder, shared by its writers (an ending writer announces what it
// stored after the recorder has moved on).
struct Announcements {
    std::mutex lock;
    std::vector<Row> rows;
};


struct CLogBook::Shared {
    Shared() { ready = CreateEventA(nullptr, TRUE, TRUE, nullptr); }
    ~Shared() {
        if (ready) CloseHandle(ready);
        if (stream) stream->Release();
    }

    std::mutex queueLock;  // the queue, the date stamp and the clock
    std::deque<Row> queue;
    double dateStamp = 0.0;
    std::atomic<bool> running{false};
    std::atomic<DWORD> writerId{DWORD(-1)};
    std::string folder;
    IStream* stream = nullptr;
    HANDLE ready = 0;
    std::atomic<bool> startOk{false};
    // Counted for the recorder across its writers.
    std::shared_ptr<std::atomic<LONG>> dropped = std::make_shared<std::atomic<LONG>>(0);
    std::shared_ptr<Announcements> announced = std::make_shared<Announcements>();
    // S_OK while the writer stores what it is given; the failure of its last
    // write while that write failed (a full disk), until one succeeds again.
    std::atomic<HRESULT> failure{S_OK};
    // Records Add had taken (answered S_OK) that this writer gave up when
    // the recorder stopped, and why: Stop answers that failure.
    std::atomic<LONG> givenUp{0};
    std::atomic<HRESULT> givenUpWhy{S_OK};
    HWND announcer = 0;  // set before the writer starts

    mutable std::mutex storesLock;
    ComPtr<IDateRecordset> main, view, play;

    ComPtr<IDateRecordset> Get(ComPtr<IDateRecordset> Shared::*which) const {
        std::lock_guard<std::mutex> l(storesLock);
        return this->*which;
    }
    void Set(ComPtr<IDateRecordset> Shared::*which, ComPtr<IDateRecordset> value) {
        std::lock_guard<std::mutex> l(storesLock);
        this->*which = std::move(value);
    }
};


inline constexpr UINT kWmCommand = 0x0111;

}  // namespace logbook
