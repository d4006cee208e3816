// chart-host logbook-grid --folder DIR --day YYYYMMDD --out PNG: the host's
// road of the log book grid control.  It registers Journal, starts a
// recorder on a scratch copy of the day (a viewer writes nothing into the
// log book: a recorder files its opening and closing records into the day
// its clock shows, and this one's clock shows the day before), hosts the grid control in an "AtlAxWin7"
// window, connects it to the recorder, opens the day, prints the rows the
// grid shows (the cell texts, tab-separated; the first hundred) and the
// track of a day printed whole, and saves the host window's surface as PNG.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_support.h"
#include "host.h"
#include "logbook/DayFiles.h"
#include "logbook/Journal.h"
#include "logbook/LogBookGrid.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/gdi.h"
#include "platform/lasterror.h"
#include "platform/messages.h"
#include "platform/namedlock.h"
#include "platform/oleauto.h"
#include "platform/olectl.h"
#include "platform/owners.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "platform/workfolder.h"
#include "systime/SysTime.h"

namespace {
namespace logbook_grid_road {

constexpr int kWidth = 900, kHeight = 320;
constexpr LONG kPrintedRows = 100;
constexpr int kPumpBatch = 100000;  // messages run between two waits

LRESULT GridHostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

void Pump(DWORD ms) {
    const DWORD start = GetTickCount();
    do {
        host::PumpMessages(kPumpBatch);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

// A private folder holding a copy of one day's files, removed with it (the
// platform's work folder: one a killed run left goes with the next run).
// The copies are the user's alone.
class ScratchDay {
public:
    // pair: the files the day is read from (logbook::TakeDayForReading).
    ScratchDay(const logbook::DayPair& pair, const std::string& day) {
        if (!work_.ok()) return;
        for (const char* ext : {".lbk", ".lbt"}) {
            // Written into a file made the user's alone first.
            const std::string to = work_.NewFile(day + ext);
            const std::string& from = ext[3] == 'k' ? pair.records : pair.remarks;
            std::ifstream in(zl::ToNativePath(from.c_str()), std::ios::binary);
            std::ofstream out;
            if (!to.empty()) out.open(to, std::ios::binary | std::ios::trunc);
            if (!in || !out || !(out << in.rdbuf()) || !out.flush()) {
                problem_ = std::string("the day's ") + ext + " file cannot be copied";
                return;
            }
        }
    }
    const std::string& path() const { return work_.path(); }
    // Why the copy is not there ("" when it is).
    std::string problem() const { return work_.ok() ? problem_ : "no scratch folder can be made"; }

private:
    zl::WorkFolder work_{"chart-host-logbook-"};
    std::string problem_;
};

// The records the day holds in the folder (Windows form), read apart from
// the grid's road; -1 when they cannot be counted.
LONG CountRecords(const std::string& folder, double date) {
    ComPtr<IDateRecordset> store;
    LONG count = -1;
    const zl::Bstr all = zl::Bstr::FromUtf8("select * from Logbook"), where = zl::Bstr::FromAnsi(folder);
    if (FAILED(CoCreateInstance(CLSID_DateRecordset, nullptr, CLSCTX_INPROC_SERVER, IDateRecordset::iid,
                                store.put_void())) ||
        store->Open(all.get(), where.get(), date) != S_OK || store->get_RecordsCount(&count) != S_OK)
        return -1;
    return count;
}

int Fail(const char* step, HRESULT hr) {
    std::fprintf(stderr, "chart-host logbook-grid: %s failed (%s)\n", step, host::HResultText(hr).c_str());
    return 1;
}

int RunLogBookGrid(const std::vector<std::string>& given) {
    const std::vector<std::string> args = host::TakeReplaceOption(given);
    std::string folder, day, out;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--folder") folder = args[i + 1];
        else if (args[i] == "--day") day = args[i + 1];
        else if (args[i] == "--out") out = args[i + 1];
        else folder.clear();
    }
    if (!day.empty() && !logbook::IsValidDayName(day.c_str())) {
        std::fprintf(stderr, "chart-host logbook-grid: the day '%s' cannot be read; --day takes the form YYYYMMDD\n",
                     day.c_str());
        return 2;
    }
    if (folder.empty() || out.empty() || day.empty() || args.size() % 2 != 0) {
        return host::UsageError("logbook-grid");
    }
    if (!host::TakePaths({&folder}) || !host::TakeOutputPath(&out, host::OutputKind::kPicture)) return 1;
    // The folder comes in UTF-8; the log book takes the code page's.
    folder = host::CodePagePath(folder, "the log book folder");
    if (folder.empty()) return 1;
    SYSTEMTIME st{};
    st.wYear = WORD(std::stoi(day.substr(0, 4)));
    st.wMonth = WORD(std::stoi(day.substr(4, 2)));
    st.wDay = WORD(std::stoi(day.substr(6, 2)));
    double date = 0;
    SystemTimeToVariantTime(&st, &date);

    if (const std::string missing = logbook::MissingDayFiles(folder, day); !missing.empty()) {
        std::fprintf(stderr, "chart-host logbook-grid: %s\n", missing.c_str());
        return 1;
    }
    // The day is copied under its lock, held as every reader of it holds
    // it: no change of it starts meanwhile, so the copy is never a pair of
    // files of two states of the day.
    zl::NamedLock held;
    logbook::DayPair pair;
    if (!logbook::TakeDayForReading(&held, folder, day, &pair)) {
        const DWORD why = GetLastError();
        std::string problem = host::LockFileProblem(zl::ToNativePath(folder.c_str()));
        if (problem.empty())
            problem = why == ERROR_SHARING_VIOLATION ? "it is being changed by another program; try again"
                                                     : host::HResultText(HRESULT_FROM_WIN32(why));
        std::fprintf(stderr, "chart-host logbook-grid: cannot read day %s: %s\n", day.c_str(), problem.c_str());
        return 1;
    }
    ScratchDay scratch(pair, day);
    held.Release();
    if (const std::string problem = scratch.problem(); !problem.empty()) {
        std::fprintf(stderr, "chart-host logbook-grid: cannot read day %s: %s\n", day.c_str(), problem.c_str());
        return 1;
    }
    if (const std::string problem = host::OutputProblem(out, host::OutputKind::kPicture); !problem.empty())
        return host::CannotWrite(out, problem);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = 0;
    {
        HRESULT hr;
        if (FAILED(hr = host::RegisterServer("Journal"))) return Fail("registering Journal", hr);
        ComPtr<ILogBook> recorder;
        if (FAILED(hr = CoCreateInstance(CLSID_LogBook, nullptr, CLSCTX_INPROC_SERVER, ILogBook::iid,
                                         recorder.put_void())))
            return Fail("creating the recorder", hr);
        ComPtr<ISysTime> clock;
        if (FAILED(hr = outside::CreateSysTime(nullptr, ISysTime::iid, clock.put_void())))
            return Fail("creating the clock", hr);
        clock->SetTime(date - 1, date - 1);
        recorder->put_ISysTime(clock.get());
        const std::string windowsFolder = zl::FromNativePath(scratch.path().c_str());
        zl::Bstr bfolder = zl::Bstr::FromAnsi(windowsFolder);
        if (FAILED(hr = recorder->Start(bfolder.get()))) return Fail("starting the recorder", hr);

        WNDCLASSA wc{};
        wc.lpfnWndProc = GridHostProc;
        wc.lpszClassName = "ChartHostLogBookGrid";
        wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
        RegisterClassA(&wc);
        AtlAxWinInit();
        const HWND host = CreateWindowExA(0, "ChartHostLogBookGrid", "log book", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                          kHeight, 0, 0, 0, nullptr);
        const HWND site = CreateWindowExA(0, "AtlAxWin7", kProgIdLogBookGrid, WS_CHILD | WS_VISIBLE, 0, 0, kWidth,
                                          kHeight, host, 0, 0, nullptr);
        ComPtr<IUnknown> control;
        ComPtr<ILogBookGrid> grid;
        ComPtr<IHostedGridData> data;
        if (FAILED(hr = AtlAxGetControl(site, control.put()))) return Fail("hosting the grid control", hr);
        control->QueryInterface(ILogBookGrid::iid, grid.put_void());
        control->QueryInterface(IHostedGridData::iid, data.put_void());
        if (!grid || !data) return Fail("asking the control for its interfaces", E_NOINTERFACE);
        if (FAILED(hr = grid->Initialize(recorder.get()))) return Fail("Initialize", hr);
        zl::Bstr sql = zl::Bstr::FromUtf8("select * from Logbook");
        if (FAILED(hr = grid->Open(sql.get(), date))) return Fail("Open", hr);
        // The rows come with the recorder's Recordset event.
        LONG rows = 0;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 3000) {
            Pump(50);
            if (SUCCEEDED(data->GetRowCount(&rows)) && rows > 0) break;
        }
        Pump(100);
        // A read of the day that failed on the recorder's way leaves the grid
        // short of rows, or empty: the day's records are counted apart, and
        // a grid that does not show them all is no picture of the day.
        if (const LONG held = CountRecords(windowsFolder, date); held != rows) {
            if (held < 0)
                std::fprintf(stderr, "chart-host logbook-grid: day %s cannot be read to check the rows the grid shows\n",
                             day.c_str());
            else
                std::fprintf(stderr,
                             "chart-host logbook-grid: the grid shows %d rows of day %s, which holds %d records: a "
                             "read of the day failed; no picture saved\n",
                             int(rows), day.c_str(), int(held));
            rc = 1;
        }
        LONG columns = 0;
        data->GetColumnCount(&columns);
        std::printf("day %s: %d rows, %d columns\n", day.c_str(), int(rows), int(columns));
        // The grid formats only the rows it shows; the host prints a page of
        // them, so a day of any length shows at once.
        // A cell whose record cannot be read is no blank of the day: said,
        // and the run fails.
        const LONG printed = std::min(rows, kPrintedRows);
        for (LONG r = 0; r < printed; ++r) {
            std::string line;
            for (LONG c = 0; c < columns; ++c) {
                zl::Bstr text;
                if (c) line += '\t';
                if (const HRESULT got = data->GetCellText(r, c, text.put()); got == S_OK) {
                    line += text.utf8();
                } else if (rc == 0) {
                    std::fprintf(stderr,
                                 "chart-host logbook-grid: row %d, column %d of day %s cannot be read (%s); no "
                                 "picture saved\n",
                                 int(r + 1), int(c + 1), day.c_str(), host::HResultText(FAILED(got) ? got : E_FAIL).c_str());
                    rc = 1;
                }
            }
            std::printf("%s\n", line.c_str());
        }
        if (printed < rows) std::printf("... %d more rows\n", int(rows - printed));
        if (printed == rows) {
            // The track reads every record of the day through the store's
            // proxy: asked only for a day printed whole.
            zl::Variant track;
            hr = grid->get_Track(track.put());
            // S_FALSE: the day holds no position.
            if (FAILED(hr) && rc == 0) {
                std::fprintf(stderr, "chart-host logbook-grid: the track of day %s cannot be read (%s); no picture saved\n",
                             day.c_str(), host::HResultText(hr).c_str());
                rc = 1;
            }
            std::printf("track: 0x%08X, %u values\n", unsigned(hr),
                        track.vt() == (VT_ARRAY | VT_R8) ? unsigned(track.ptr()->parray->rgsabound[0].cElements) : 0u);
        }
        UpdateWindow(host);
        Pump(50);
        if (rc == 0 && !host::SavePng(host, out)) rc = 1;
        DestroyWindow(site);
        DestroyWindow(host);
        recorder->Stop();
        Pump(50);
    }
    CoUninitialize();
    return rc;
}

}  // namespace logbook_grid_road
}  // namespace

CHART_HOST_COMMAND(logbook_grid, "logbook-grid", "--folder DIR --day YYYYMMDD --out PNG [--replace]",
                   "a day of the log book in the grid control (the log book is only read)", logbook_grid_road::RunLogBookGrid);
