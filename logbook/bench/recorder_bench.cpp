// Records per second from ILogBook::Add until the writer thread has them in
// the day file, and the latency of one record (Add to on disk, flushed).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <chrono>
#include <thread>

#include "logbook/JournalClasses.h"
#include "LogBookClass.h"
#include "logbook/Journal.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "systime/SysTime.h"

namespace {

// Noon of day 45000, the day whose record file is 20230315.lbk.
constexpr double kLoc = 45000.5;

struct Bench {
    std::string dir;
    ComPtr<ILogBook> book;
    ComPtr<ISysTime> clock;
    std::string dayFile;
    BSTR remark;

    Bench() {
        char tmpl[] = "/tmp/journal_benchXXXXXX";
        dir = mkdtemp(tmpl);
        zl::SetRegistryStorePath((dir + "/registry").c_str());
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        logbook::RegisterClassesInProcess();
        logbook::SetRecorderWaits(5000, 10000, 0);
        CoCreateInstance(CLSID_LogBook, nullptr, CLSCTX_ALL, ILogBook::iid, book.put_void());
        outside::CreateSysTime(nullptr, ISysTime::iid, clock.put_void());
        // UTC is set 1/12 of a day (two hours) before local time, so 45000.5 - 0.0833 gives about
        // 45000.4167.
        clock->SetTime(kLoc - 1.0 / 12, kLoc);
        book->put_ISysTime(clock.get());
        book->put_DateStamp(45000.0);  // a whole day: no day-switch command before each record
        const std::u16string w = zl::Utf8ToUtf16(dir);
        BSTR folder = SysAllocStringLen(w.data(), UINT(w.size()));
        book->Start(folder);
        SysFreeString(folder);
        dayFile = dir + "/20230315.lbk";
        // Twelve UTF-16 units, the length of the text; this one BSTR serves every Add and is freed
        // only in the destructor.
        remark = SysAllocStringLen(u"position fix", 12);
    }
    // The log book is stopped before the objects are released, and the class registrations are
    // revoked before COM is uninitialized; the folder is removed last.
    ~Bench() {
        book->Stop();
        book.reset();
        clock.reset();
        SysFreeString(remark);
        logbook::RevokeClassesInProcess();
        CoUninitialize();
        std::filesystem::remove_all(dir);
    }
    // Counts whole 64-byte records from the file size and rounds a partly written record down, so
    // 6,430 bytes gives 100; a missing file counts as 0.
    std::uintmax_t Records() {
        std::error_code ec;
        const auto size = std::filesystem::file_size(dayFile, ec);
        return ec ? 0 : size / 64;
    }
    // Polls every 200 microseconds with no time limit and returns only once the file holds at
    // least n records.
    void WaitFor(std::uintmax_t n) {
        while (Records() < n) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
};

void BM_RecordsToDisk(benchmark::State& state) {
    Bench b;
    const int burst = int(state.range(0));
    b.WaitFor(1);  // the opening record
    // The baseline is read from the file, so the opening record and anything else already written
    // are not counted as part of a burst.
    std::uintmax_t expected = b.Records();
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) b.book->Add(1, 0, 1, 10.25, 54.5, 90, 12, b.remark);
        expected += std::uintmax_t(burst);
        b.WaitFor(expected);
    }
    // kIsRate below divides the record count by the elapsed seconds, so vs_goal is records per
    // second divided by 200,000.
    state.SetItemsProcessed(state.iterations() * burst);
    // Records on the file per second against the goal of 200,000 (>= 1 meets it).
    state.counters["vs_goal"] =
        benchmark::Counter(double(state.iterations() * burst) / 200000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordsToDisk)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneRecordLatency(benchmark::State& state) {
    Bench b;
    b.WaitFor(1);
    std::uintmax_t expected = b.Records();
    for (auto _ : state) {
        b.book->Add(1, 0, 1, 10.25, 54.5, 90, 12, b.remark);
        // Each iteration is one Add, then polling until the file has grown by one record.
        b.WaitFor(++expected);
    }
}
BENCHMARK(BM_OneRecordLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
