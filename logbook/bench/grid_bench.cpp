// How long the log book grid takes to show a day of 200,000 records: from
// ILogBookGrid::Open until the rows have arrived with the recorder's event
// and the grid has painted its first page.  The grid is virtual, so the
// time must not grow with the day's length (it stays well under a second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LogBookClass.h"
#include "LogBookGrid.h"
#include "logbook/DayFiles.h"
#include "logbook/Journal.h"
#include "logbook/JournalClasses.h"
#include "logbook/LogBookGrid.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/messages.h"
#include "platform/olectl.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "platform/windows.h"
#include "testsupport/message_pump.h"

namespace {

constexpr double kDay = 45444.0;  // 1 June 2024
constexpr int kRecords = 200000;

LRESULT HostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// A day of position records written straight into its files.
void WriteDay(const std::string& folder) {
    std::vector<logbook::DayRecord> records(kRecords, logbook::ClearedRecord());
    for (int i = 0; i < kRecords; ++i) {
        logbook::DayRecord& r = records[size_t(i)];
        r.Class = 1;
        r.Type = 1;
        r.LOC = kDay + double(i) / kRecords;
        r.UTC = r.LOC - 1.0 / 12;
        r.Data1 = 10.0 + i * 1e-6;
        r.Data2 = 54.0;
    }
    std::ofstream(folder + "/20240601.lbk", std::ios::binary)
        .write(reinterpret_cast<const char*>(records.data()), std::streamsize(records.size() * sizeof records[0]));
    std::ofstream(folder + "/20240601.lbt", std::ios::binary);
}

void BM_ShowADayOf200000Records(benchmark::State& state) {
    char tmpl[] = "/tmp/journal_gridXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    zl::SetRegistryStorePath((dir + "/registry").c_str());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    logbook::RegisterClassesInProcess();
    logbook::SetRecorderWaits(5000, 10000, 0);
    WriteDay(dir);
    {
        ComPtr<ILogBook> book;
        CoCreateInstance(CLSID_LogBook, nullptr, CLSCTX_ALL, ILogBook::iid, book.put_void());
        book->Start(zl::Bstr::FromAnsi(dir).get());
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "GridBenchHost";
        RegisterClassA(&wc);
        const HWND host = CreateWindowExA(0, "GridBenchHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 900, 320, 0, 0, 0, nullptr);
        ComPtr<ILogBookGrid> grid;
        CoCreateInstance(CLSID_LogBookGrid, nullptr, CLSCTX_ALL, ILogBookGrid::iid, grid.put_void());
        ComPtr<IOleObject> ole;
        grid->QueryInterface(IOleObject::iid, ole.put_void());
        const RECT pos{0, 0, 900, 320};
        ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, host, &pos);
        grid->Initialize(book.get());
        auto* shown = static_cast<logbook::CLogBookGrid*>(grid.get())->Grid();
        const zl::Bstr all = zl::Bstr::FromAnsi("select * from Logbook");
        // Pumps until the grid shows n rows (at most 30 s).
        auto waitFor = [&](int n) {
            const auto start = std::chrono::steady_clock::now();
            while (shown->getRowCount() != n && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
                testsupport::Pump();
            }
        };
        for (auto _ : state) {
            state.PauseTiming();
            grid->Open(all.get(), kDay + 1);  // an empty day first
            waitFor(0);
            state.ResumeTiming();
            grid->Open(all.get(), kDay);
            waitFor(kRecords);
            UpdateWindow(host);
            testsupport::Pump();
            if (shown->getRowCount() != kRecords) state.SkipWithError("the rows did not arrive");
        }
        state.counters["rows"] = double(shown->getRowCount());
        grid.reset();
        ole.reset();
        DestroyWindow(host);
        book->Stop();
    }
    logbook::RevokeClassesInProcess();
    CoUninitialize();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ShowADayOf200000Records)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
