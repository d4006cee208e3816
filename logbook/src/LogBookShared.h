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

namespace logbook {

// A queued row: a record, or a command (class -1: level 0 day switch,
// 1 view, 2 play; UTC the day, remark the SQL text).
struct Row {
    LONG cls = 0, level = 0, type = 0;
    double utc = 0, loc = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    std::string remark;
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
