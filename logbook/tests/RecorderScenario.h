// A recorder's working day for the tests that fail or kill it at each file
// step: started on a day the folder holds, two records added, the clock past
// midnight, two records on the new day, stopped.  Each record waits for the
// writer's answer (stored, or a write that failed), so the steps come in
// the same order in every run.  Check() says what is wrong with the folder
// afterwards: a day that does not read, records of the day before changed,
// records out of order or twice, and a record Add or Start took that is not
// on the file while Stop answered S_OK (the host learns of every record
// given up through Stop).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EventSink.h"
#include "LogBookClass.h"
#include "StoreState.h"
#include "logbook/Journal.h"
#include "platform/codepage.h"
#include "platform/faults.h"
#include "systime/SysTime.h"
#include "testsupport/message_pump.h"

namespace journal_test {

// The remarks of a day's records in file order; nullopt when the day does
// not open or a record cannot be read through its store.
inline std::optional<std::vector<std::string>> RemarksOf(const std::string& folder, double day) {
    char name[9];
    logbook::DayNameFromDate(day, name);
    logbook::DayStore s;
    if (s.Open("select * from Logbook", folder, day) != S_OK) return std::nullopt;
    LONG n = 0;
    s.get_RecordsCount(&n);
    for (LONG i = 0; i < n; ++i)
        if (s.Move(i) != S_OK) return std::nullopt;
    const std::string lbk = ReadAll(folder + "/" + name + ".lbk"), lbt = ReadAll(folder + "/" + name + ".lbt");
    std::vector<std::string> out;
    for (size_t at = 0; at + 64 <= lbk.size(); at += 64) {
        logbook::DayRecord r;
        std::memcpy(&r, lbk.data() + at, 64);
        std::u16string text;
        if (r.RemarkOffset != logbook::kNoRemark) {
            std::uint32_t length = 0;
            if (std::uint64_t(r.RemarkOffset) + 4 > lbt.size()) return std::nullopt;
            std::memcpy(&length, lbt.data() + r.RemarkOffset, 4);
            if (std::uint64_t(r.RemarkOffset) + 4 + length > lbt.size()) return std::nullopt;
            for (std::uint32_t i = 0; i + 1 < length; i += 2) {
                const char16_t c = char16_t(std::uint8_t(lbt[r.RemarkOffset + 4 + i]) |
                                            std::uint8_t(lbt[r.RemarkOffset + 5 + i]) << 8);
                if (!c) break;
                text += c;
            }
        }
        out.push_back(zl::Utf16ToAnsi(text));
    }
    return out;
}

// Whether `got` is `all` with some left out, in the same order.
inline bool InOrder(const std::vector<std::string>& got, const std::vector<std::string>& all) {
    size_t at = 0;
    for (const std::string& g : got) {
        while (at < all.size() && all[at] != g) ++at;
        if (at == all.size()) return false;
        ++at;
    }
    return true;
}

// A recorder on a stand-in clock at `at` (UTC and local time alike); the
// recorder keeps the clock.
inline ComPtr<ILogBook> RecorderAt(double at) {
    ComPtr<ILogBook> book;
    CoCreateInstance(CLSID_LogBook, nullptr, CLSCTX_ALL, ILogBook::iid, book.put_void());
    ComPtr<ISysTime> clock;
    outside::CreateSysTime(nullptr, ISysTime::iid, clock.put_void());
    clock->SetTime(at, at);
    book->put_ISysTime(clock.get());
    return book;
}

class RecorderScenario {
public:
    static constexpr double kHour = 1.0 / 24;

    explicit RecorderScenario(std::string folder) : folder_(std::move(folder)) {}

    // The folder with the day before's records, and a fresh recorder.
    void Setup() {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        old_ = MakeDayBytes(0, 4, "old");
        WriteDay(folder_, DayName(0), old_);
        if (book_) book_->Stop();
        book_.reset();
        sink_ = EventSink::MakeObject();
        outside::CreateSysTime(nullptr, ISysTime::iid, clock_.put_void());
        CoCreateInstance(CLSID_LogBook, nullptr, CLSCTX_ALL, ILogBook::iid, book_.put_void());
        book_->put_ISysTime(clock_.get());
        Advise(book_.get(), DIID__ILogBookEvents, static_cast<IDispatch*>(sink_.get()));
        start_ = stop_ = E_ABORT;
        added_.clear();
    }

    // The working day; `marks` (when given) gets the number of file steps
    // taken when each part ended: Start, the two records, the two on the new
    // day, Stop.
    void Run(std::vector<int>* marks = nullptr) {
        auto mark = [&] {
            if (marks) marks->push_back(zl::faults::Calls("files.*"));
        };
        At(kJune1 + 10 * kHour);
        const zl::Bstr folder = zl::Bstr::FromAnsi(folder_);
        start_ = book_->Start(folder.get());
        if (start_ == S_OK) Settle();
        mark();
        for (int i = 1; i <= 4; ++i) {
            if (i == 3) {
                mark();
                At(kJune1 + 1 + 10.0 / 1440);  // 00:10 on the next day
            }
            const std::string remark = "r" + std::to_string(i);
            const zl::Bstr r = zl::Bstr::FromAnsi(remark);
            const HRESULT hr = book_->Add(4, 0, 29, i, 0, 90, 12, r.get());
            added_.emplace_back(remark, hr);
            if (hr == S_OK) Settle();
        }
        mark();
        stop_ = book_->Stop();
        mark();
        book_.reset();
    }

    // What is wrong with the folder after the run ("" when nothing is);
    // killed: the run did not end (nothing it answered counts).
    std::string Check(bool killed) const {
        std::string problem;
        ReadFolder(folder_, &problem);
        if (!problem.empty()) return problem;
        const std::string d0 = DayName(0), d1 = DayName(1);
        if (!killed && FAILED(start_)) {
            const std::string now0 = ReadAll(folder_ + "/" + d0 + ".lbk"), nowt = ReadAll(folder_ + "/" + d0 + ".lbt");
            if (now0 != old_.lbk || nowt != old_.lbt) return "Start failed, and the day before changed";
            if (std::filesystem::exists(folder_ + "/" + d1 + ".lbk")) return "Start failed, and a new day was made";
            return "";
        }
        const auto day0 = RemarksOf(folder_, kJune1), day1 = RemarksOf(folder_, kJune1 + 1);
        if (!day0) return "the day before does not read";
        const std::vector<std::string> oldRemarks{"old 0", "", "old 2", ""};
        if (day0->size() < oldRemarks.size() || !std::equal(oldRemarks.begin(), oldRemarks.end(), day0->begin()))
            return "the records of the day before changed";
        if (ReadAll(folder_ + "/" + d0 + ".lbk").compare(0, old_.lbk.size(), old_.lbk) != 0)
            return "the records of the day before changed";
        const std::vector<std::string> added0(day0->begin() + oldRemarks.size(), day0->end());
        const std::vector<std::string> added1 = day1.value_or(std::vector<std::string>{});
        if (std::filesystem::exists(folder_ + "/" + d1 + ".lbk") && !day1) return "the new day does not read";
        if (!InOrder(added0, {"LOG BOOK Opened", "r1", "r2"})) return "the day before holds records out of place";
        if (!InOrder(added1, {"r3", "r4", "LOG BOOK Closed"})) return "the new day holds records out of place";
        if (killed || FAILED(stop_)) return "";
        // Stop answered S_OK: every record taken is on the file.
        auto has = [](const std::vector<std::string>& v, const std::string& s) {
            return std::find(v.begin(), v.end(), s) != v.end();
        };
        if (!has(added0, "LOG BOOK Opened")) return "Stop answered S_OK, the opening record is not stored";
        if (!has(added1, "LOG BOOK Closed")) return "Stop answered S_OK, the closing record is not stored";
        for (const auto& [remark, hr] : added_)
            if (hr == S_OK && !has(remark < "r3" ? added0 : added1, remark))
                return "Stop answered S_OK, record " + remark + " taken with S_OK is not stored";
        return "";
    }

    bool Failed() const { return FAILED(start_) || FAILED(stop_); }

private:
    void At(double loc) { clock_->SetTime(loc - 2 * kHour, loc); }
    // Until the writer has answered for everything taken: stored (LastLog)
    // or a write that failed.
    void Settle() {
        auto* recorder = static_cast<logbook::CLogBook*>(book_.get());
        size_t taken = 1;  // the opening record
        for (const auto& a : added_) taken += a.second == S_OK;
        testsupport::PumpUntil([&] {
            size_t announced = 0;
            for (const auto& e : sink_->events) announced += e.rfind("4|", 0) == 0;
            return announced >= taken || FAILED(recorder->WriteFailure()) || recorder->DroppedRecords() > 0;
        });
    }

    std::string folder_;
    DayPair old_;
    ComPtr<ILogBook> book_;
    ComPtr<ISysTime> clock_;
    ComPtr<EventSink> sink_;
    HRESULT start_ = E_ABORT, stop_ = E_ABORT;
    std::vector<std::pair<std::string, HRESULT>> added_;
};

}  // namespace journal_test
