// The recorder across threads: writer thread, day switches, events on the
// host's thread, playback and the text exchange round trip.
#include <sched.h>

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "DayStore.h"
#include "EventSink.h"
#include "logbook/JournalClasses.h"
#include "LogBookClass.h"
#include "RecorderFixture.h"
#include "StoreState.h"
#include "TestSupport.h"
#include "logbook/Journal.h"
#include "platform/faults.h"
#include "testsupport/fault_sweep.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "platform/files.h"
#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/messages.h"
#include "platform/systime.h"
#include "platform/threads.h"
#include "systime/SysTime.h"

using namespace journal_test;

namespace {

constexpr double kSecond = 1.0 / 86400;

struct Rec {
    LONG cls, type;
    std::string remark;
};

std::vector<Rec> ReadDay(const std::string& folder, double day) {
    logbook::DayStore s;
    std::vector<Rec> out;
    if (s.Open("select * from Logbook", folder, day) != S_OK) return out;
    LONG n = 0;
    s.get_RecordsCount(&n);
    for (LONG i = 0; i < n; ++i) {
        s.Move(i);
        zl::Variant c, t, r;
        s.GetValue(I4(0), c.put());
        s.GetValue(I4(2), t.put());
        s.GetValue(I4(9), r.put());
        out.push_back({c.ptr()->lVal, t.ptr()->lVal, zl::BstrToAnsi(r.ptr()->bstrVal)});
    }
    return out;
}

class Recorder : public RecorderFixture {
protected:
    void SetUp() override {
        RecorderFixture::SetUp();
        sink = EventSink::MakeObject();
        ASSERT_NE(Advise(book.get(), DIID__ILogBookEvents, static_cast<IDispatch*>(sink.get())), 0u);
    }
    void TearDown() override {
        RecorderFixture::TearDown();
        sink.reset();
    }
    size_t Count(const std::string& prefix) {
        size_t n = 0;
        for (const auto& e : sink->events) n += e.rfind(prefix, 0) == 0;
        return n;
    }
    // Every record queued so far is stored once a view command came back.
    void Sync(double day) {
        const size_t before = Count("1|");
        const zl::Bstr all = zl::Bstr::FromAnsi("select * from Logbook");
        ASSERT_EQ(book->OpenRecordset(all.get(), day), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return Count("1|") > before; }));
    }

    ComPtr<EventSink> sink;
};

}  // namespace

TEST_F(Recorder, RecordsAcrossLocalMidnightLandInTwoDays) {
    At(kDay + 1 - 2 * kSecond);
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(Start(), S_FALSE);  // one "Opened" only
    At(kDay + 1 - kSecond);
    ASSERT_EQ(Add(1, 1, "", 10.25, 45.5), S_OK);
    At(kDay + 1 + kSecond);
    ASSERT_EQ(Add(4, 29, "after midnight"), S_OK);
    ASSERT_EQ(book->Stop(), S_OK);

    const auto first = ReadDay(dir.path(), kDay);
    const auto second = ReadDay(dir.path(), kDay + 1);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].remark, "LOG BOOK Opened");
    EXPECT_EQ(first[1].cls, 1);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].remark, "after midnight");
    EXPECT_EQ(second[1].remark, "LOG BOOK Closed");

    // LastLog for each record in order, then Recordset(null) from the
    // writer's end, all on the host's thread.
    ASSERT_EQ(sink->events.size(), 5u);
    EXPECT_EQ(sink->events[0].substr(0, 4), "4|0|");
    EXPECT_NE(sink->events[0].find("|LOG BOOK Opened|"), std::string::npos);
    EXPECT_EQ(sink->events[1].substr(0, 4), "4|1|");
    EXPECT_NE(sink->events[2].find("|after midnight|"), std::string::npos);
    EXPECT_NE(sink->events[3].find("|LOG BOOK Closed|"), std::string::npos);
    EXPECT_EQ(sink->events[4], "1|null");
    for (DWORD t : sink->threads) EXPECT_EQ(t, GetCurrentThreadId());
    EXPECT_EQ(static_cast<logbook::CLogBook*>(book.get())->DroppedRecords(), 0);
    // Stop before Start records nothing.
    EXPECT_EQ(book->Stop(), S_OK);
    EXPECT_EQ(book->Add(0, 0, 0, 0, 0, 0, 0, nullptr), S_FALSE);
}

TEST_F(Recorder, ViewOfAnotherDayNeverMovesTheMainStore) {
    At(kDay + 0.5);
    ASSERT_EQ(Start(), S_OK);
    Sync(kDay);  // the view shares the main store: records now fire Changed
    ASSERT_EQ(Add(4, 29, "today 1"), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Count("2") >= 1; }));
    Sync(kDay - 1);  // a view of yesterday
    const size_t changed = Count("2");
    ASSERT_EQ(Add(4, 29, "today 2"), S_OK);
    double mainStamp = 0, viewStamp = 0, playStamp = -7;
    Sync(kDay - 1);
    book->GetDateStamps(&mainStamp, &viewStamp, &playStamp);
    EXPECT_EQ(mainStamp, kDay);
    EXPECT_EQ(viewStamp, kDay - 1);
    EXPECT_EQ(playStamp, -7);  // no play store: untouched
    EXPECT_EQ(Count("2"), changed);  // no Changed for a record outside the view's day
    ASSERT_EQ(book->Stop(), S_OK);
    const auto today = ReadDay(dir.path(), kDay);
    ASSERT_EQ(today.size(), 4u);
    EXPECT_EQ(today[2].remark, "today 2");
    EXPECT_TRUE(ReadDay(dir.path(), kDay - 1).empty());
}

TEST_F(Recorder, StartFailsWithoutAStore) {
    const zl::Bstr folder = zl::Bstr::FromAnsi(dir.file("missing"));
    EXPECT_EQ(book->Start(folder.get()), E_FAIL);
    EXPECT_EQ(Add(0, 0), S_FALSE);
    EXPECT_EQ(book->put_TimeZone(13), E_INVALIDARG);
    EXPECT_EQ(book->put_TimeZone(-12), S_OK);
    EXPECT_EQ(book->Move2Archive(nullptr), E_NOTIMPL);
    EXPECT_EQ(book->OpenRecordset(nullptr, kDay), E_INVALIDARG);
    EXPECT_EQ(book->get_DateStamp(nullptr), E_INVALIDARG);
}

TEST_F(Recorder, PlaybackSteps) {
    {
        logbook::DayStore s;
        ASSERT_EQ(s.Open("select * from Logbook", dir.path(), kDay), S_OK);
        struct {
            LONG cls, type;
            double loc;
        } rows[] = {{1, 1, 0.30}, {1, 5, 0.31}, {1, 25, 0.32}, {3, 17, 0.33}, {0, 0, 0.34}, {1, 1, 0.9}};
        for (const auto& r : rows) {
            ASSERT_EQ(s.AddNew(), S_OK);
            s.PutValue(I4(0), I4(r.cls));
            s.PutValue(I4(2), I4(r.type));
            s.PutValue(I4(3), Date(kDay + r.loc - 2 * kHour));
            s.PutValue(I4(4), Date(kDay + r.loc));
            s.PutValue(I4(5), R8(10.25));
            s.PutValue(I4(6), R8(45.5));
            const zl::Variant remark(zl::Bstr::FromAnsi("r"));
            s.PutValue(I4(9), *remark.ptr());
            ASSERT_EQ(s.Update(), S_OK);
        }
    }
    At(kDay + 0.95);
    ASSERT_EQ(Start(), S_OK);
    // From 07:00 to 09:00 local time on that day (and a later day, ignored).
    ASSERT_EQ(book->PlayBackStart(kDay + 0.29, kDay + 1.5, 0), S_OK);
    ASSERT_TRUE(PumpUntil([&] {
        double m = 0, v = 0, p = 0;
        book->GetDateStamps(&m, &v, &p);
        return p == kDay;
    }));
    sink->events.clear();
    EXPECT_EQ(Add(0, 0, "during playback"), S_FALSE);
    EXPECT_EQ(book->PlayBackCommand(PBIsPlaying), S_FALSE);
    EXPECT_EQ(book->PlayBackCommand(PBPlay), S_OK);
    EXPECT_EQ(book->PlayBackCommand(PBIsPlaying), S_OK);
    // Opening left the store on its first record, so stepping starts after
    // it; type 5 is skipped, and a POS record goes with the next played one.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(book->PlayBackCommand(PBStepForward), S_OK);
    EXPECT_EQ(book->PlayBackCommand(PBIsPlaying), S_FALSE);  // the end turned playing off
    const char* expected[] = {"3|65561|10.250000|45.500000|", "3|196625|", "3|0|", "3|65537|", "3|0|", "3|-1|"};
    ASSERT_EQ(sink->events.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sink->events[i].rfind(expected[i], 0), 0u) << sink->events[i];
    EXPECT_NE(sink->events[3].find("|Position N  45"), std::string::npos);
    EXPECT_NE(sink->events[4].find("|LOG BOOK Opened|"), std::string::npos);
    EXPECT_EQ(sink->events[5], "3|-1|0.000000|0.000000|0.000000|0.000000||0.000000");
    // To the beginning, then one step: the second record of the selection.
    sink->events.clear();
    EXPECT_EQ(book->PlayBackCommand(PBToBegin), S_OK);
    EXPECT_EQ(book->PlayBackCommand(PBStepForward), S_OK);
    ASSERT_EQ(sink->events.size(), 1u);
    EXPECT_EQ(sink->events[0].substr(0, 8), "3|65561|");
    // Backward from there: the record before (the POS one, alone).
    sink->events.clear();
    EXPECT_EQ(book->PlayBackCommand(PBStepBackward), S_OK);
    ASSERT_EQ(sink->events.size(), 1u);
    EXPECT_EQ(sink->events[0].substr(0, 8), "3|65537|");
    EXPECT_EQ(book->PlayBackStop(), S_OK);
    EXPECT_EQ(book->PlayBackStop(), S_FALSE);
    EXPECT_EQ(Add(0, 0, "after playback"), S_OK);
}

TEST_F(Recorder, TextExportImportRoundTrip) {
    At(kDay + 0.5);
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(Add(1, 1, "stored remark", 10.25, 45.5), S_OK);
    ASSERT_EQ(Add(4, 29, ""), S_OK);
    ASSERT_EQ(Add(4, 29, "a|b"), S_OK);
    Sync(kDay);
    const zl::Bstr exported = zl::Bstr::FromAnsi(dir.file("export.txt"));
    ASSERT_EQ(book->ExportToTxt(exported.get()), S_OK);
    const std::string text = ReadAll(dir.file("export.txt"));
    EXPECT_NE(text.find("0|0|0|2023-03-15 10:00:00|2023-03-15 12:00:00|0.000000|0.000000|0.000000|0.000000|"
                        "LOG BOOK Opened\n"),
              std::string::npos);
    EXPECT_NE(text.find("|10.250000|45.500000|90.000000|12.000000|Position N  45\xB0" "30.000'  E 010\xB0"
                        "15.000'  90.0\xB0  12.0 Kn\n"),
              std::string::npos);
    EXPECT_NE(text.find("4|0|29|2023-03-15 10:00:00|2023-03-15 12:00:00|0.000000|0.000000|90.000000|12.000000|\n"),
              std::string::npos);
    // The file cannot be made, or a line cannot be written.
    const zl::Bstr failing = zl::Bstr::FromAnsi(dir.file("failing.txt"));
    zl::faults::Arm("files.open", 0);
    EXPECT_EQ(book->ExportToTxt(failing.get()), E_INVALIDARG);
    zl::faults::Arm("files.write", 0, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_EQ(book->ExportToTxt(failing.get()), E_FAIL);
    zl::faults::Reset();
    ASSERT_EQ(book->Stop(), S_OK);

    // Blank lines between the records are skipped, not taken for the end.
    {
        std::string spaced = text;
        const size_t firstEnd = spaced.find('\n');
        ASSERT_NE(firstEnd, std::string::npos);
        spaced.insert(firstEnd + 1, "\n  \n\r\n");
        std::ofstream(dir.file("export.txt"), std::ios::binary) << spaced;
    }

    // Import into another folder: every line comes back in the day of its LOC.
    TempFolder other;
    ComPtr<ILogBook> second;
    ASSERT_EQ(CoCreateInstance(CLSID_LogBook, nullptr, CLSCTX_ALL, ILogBook::iid, second.put_void()), S_OK);
    ComPtr<ISysTime> clock2;
    outside::CreateSysTime(nullptr, ISysTime::iid, clock2.put_void());
    clock2->SetTime(kDay + 3, kDay + 3);
    second->put_ISysTime(clock2.get());
    const zl::Bstr folder2 = zl::Bstr::FromAnsi(other.path());
    EXPECT_EQ(second->ImportFromTxt(exported.get()), S_FALSE);  // not running
    ASSERT_EQ(second->Start(folder2.get()), S_OK);
    ASSERT_EQ(second->ImportFromTxt(exported.get()), S_OK);
    const zl::Bstr missing = zl::Bstr::FromAnsi(other.file("none.txt"));
    EXPECT_EQ(second->ImportFromTxt(missing.get()), E_INVALIDARG);
    zl::faults::Arm("files.read", 0);  // a file that cannot be read is no whole import
    EXPECT_EQ(second->ImportFromTxt(exported.get()), E_FAIL);
    zl::faults::Reset();
    ASSERT_EQ(second->Stop(), S_OK);
    const auto back = ReadDay(other.path(), kDay);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0].remark, "LOG BOOK Opened");
    EXPECT_EQ(back[1].type, 1);
    EXPECT_EQ(back[2].type, 29);
    EXPECT_EQ(back[2].remark, "");
    EXPECT_EQ(back[3].remark, "a");  // the part after a "|" in a remark is an eleventh field
}

TEST_F(Recorder, StepTimerPlaysOnTheTestClock) {
    {
        logbook::DayStore s;
        ASSERT_EQ(s.Open("select * from Logbook", dir.path(), kDay), S_OK);
        for (double loc : {0.30, 0.31, 0.32}) {
            ASSERT_EQ(s.AddNew(), S_OK);
            s.PutValue(I4(2), I4(21));  // MOB: one record a step
            s.PutValue(I4(3), Date(kDay + loc - 2 * kHour));
            s.PutValue(I4(4), Date(kDay + loc));
            ASSERT_EQ(s.Update(), S_OK);
        }
    }
    zl::TestClock::Enable();
    At(kDay + 0.9);
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(book->PlayBackStart(kDay + 0.2, kDay + 0.5, 0.5), S_OK);
    // Wait (in real time) for the writer to open the play store.
    bool open = false;
    for (int i = 0; i < 2000 && !open; ++i) {
        double m = 0, v = 0, p = 0;
        book->GetDateStamps(&m, &v, &p);
        open = p == kDay;
        if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(open);
    // The opening record's LastLog follows its write; it is not a step.
    ASSERT_TRUE(PumpUntil([&] { return Count("4|0|") == 1; }));
    sink->events.clear();
    zl::TestClock::Advance(500);
    testsupport::Pump();
    EXPECT_TRUE(sink->events.empty());  // not playing yet
    ASSERT_EQ(book->PlayBackCommand(PBPlay), S_OK);
    zl::TestClock::Advance(499);
    testsupport::Pump();
    EXPECT_TRUE(sink->events.empty());
    zl::TestClock::Advance(1);
    testsupport::Pump();
    ASSERT_EQ(sink->events.size(), 1u);
    EXPECT_EQ(sink->events[0].rfind("3|21|", 0), 0u);
    for (int i = 0; i < 3; ++i) {
        zl::TestClock::Advance(500);
        testsupport::Pump();
    }
    ASSERT_EQ(sink->events.size(), 3u);  // the last record, then the end
    EXPECT_EQ(sink->events[2].rfind("3|-1|", 0), 0u);
    EXPECT_EQ(book->PlayBackCommand(PBIsPlaying), S_FALSE);
    book->Stop();
    zl::TestClock::Disable();
}

namespace {
double FixedUtc() { return kDay + 0.25; }  // 06:00 UTC
}  // namespace

TEST_F(Recorder, ClockOffsetAndTimeZoneWithoutATimeSource) {
    zl::SetSystemClockForTests(&FixedUtc);
    ASSERT_EQ(book->put_ISysTime(nullptr), S_OK);
    EXPECT_EQ(book->put_TimeZone(13), E_INVALIDARG);
    ASSERT_EQ(book->put_TimeZone(2), S_OK);
    ASSERT_EQ(book->put_AdjustTime(kDay + 0.5), S_OK);  // the true UTC is noon
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(Add(4, 29, "noon"), S_OK);
    ASSERT_EQ(book->Stop(), S_OK);
    zl::SetSystemClockForTests(nullptr);
    logbook::DayStore s;
    ASSERT_EQ(s.Open("select * from Logbook where Type = 29", dir.path(), kDay), S_OK);
    zl::Variant utc, loc;
    s.GetValue(I4(3), utc.put());
    s.GetValue(I4(4), loc.put());
    EXPECT_NEAR(utc.ptr()->date, kDay + 0.5, 1e-9);
    EXPECT_NEAR(loc.ptr()->date, kDay + 0.5 + 2 * kHour, 1e-9);
    // LastLog carries the UTC.
    EXPECT_NE(sink->events[1].find("|noon|" + std::to_string(kDay + 0.5)), std::string::npos) << sink->events[1];
}

namespace {

// The threads of this process, as the system lists them.
size_t ThreadCount() { return size_t(testsupport::ThreadsOfThisProcess()); }

// One recorder of its own thread and apartment on the folder; adds count
// records of its class (Data1 its number, the remark naming both).  With a
// gate, it starts once every recorder of the gate's count is ready to.
void RecordOnItsOwn(const std::string& folder, LONG cls, int count, int* acknowledged,
                    std::atomic<int>* gate = nullptr, int gateCount = 0) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        ComPtr<ISysTime> clock;
        ComPtr<ILogBook> book;
        outside::CreateSysTime(nullptr, ISysTime::iid, clock.put_void());
        CoCreateInstance(CLSID_LogBook, nullptr, CLSCTX_ALL, ILogBook::iid, book.put_void());
        if (clock && book) {
            clock->SetTime(kDay + 0.5 - 2 * kHour, kDay + 0.5);
            book->put_ISysTime(clock.get());
            const zl::Bstr where = zl::Bstr::FromAnsi(folder);
            if (gate) {
                gate->fetch_add(1);
                while (gate->load() < gateCount) std::this_thread::yield();
            }
            if (book->Start(where.get()) == S_OK) {
                for (int i = 0; i < count; ++i) {
                    const zl::Bstr remark = zl::Bstr::FromAnsi(std::to_string(cls) + ":" + std::to_string(i));
                    *acknowledged += book->Add(cls, 0, 29, i, 0, 0, 0, remark.get()) == S_OK;
                }
                book->Stop();
            }
        }
    }
    CoUninitialize();
}

}  // namespace

// Two recorders filing into one day at once: every acknowledged record is
// in the day file, each with its own remark.
TEST_F(Recorder, TwoRecordersOnOneDayKeepEveryRecord) {
    constexpr int kEach = 600;
    int acknowledged[2] = {0, 0};
    std::thread a(RecordOnItsOwn, dir.path(), 7, kEach, &acknowledged[0], nullptr, 0);
    std::thread b(RecordOnItsOwn, dir.path(), 8, kEach, &acknowledged[1], nullptr, 0);
    a.join();
    b.join();
    ASSERT_EQ(acknowledged[0], kEach);
    ASSERT_EQ(acknowledged[1], kEach);
    logbook::DayStore s;
    ASSERT_EQ(s.Open("select * from Logbook where Type = 29", dir.path(), kDay), S_OK);
    LONG n = 0;
    s.get_RecordsCount(&n);
    ASSERT_EQ(n, 2 * kEach);
    std::vector<int> seen(2 * kEach, 0);
    for (LONG i = 0; i < n; ++i) {
        ASSERT_EQ(s.Move(i), S_OK);
        zl::Variant c, d, r;
        s.GetValue(I4(0), c.put());
        s.GetValue(I4(5), d.put());
        s.GetValue(I4(9), r.put());
        const LONG cls = c.ptr()->lVal;
        const int number = int(d.ptr()->dblVal);
        ASSERT_TRUE(cls == 7 || cls == 8);
        EXPECT_EQ(zl::BstrToAnsi(r.ptr()->bstrVal), std::to_string(cls) + ":" + std::to_string(number));
        ++seen[size_t((cls - 7) * kEach + number)];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 2 * kEach);
    // Each recorder's opening and closing records are there too.
    const auto all = ReadDay(dir.path(), kDay);
    EXPECT_EQ(all.size(), size_t(2 * kEach + 4));
}

namespace {

// Keeps the calling thread, and the threads it starts meanwhile, on one core.
class OnOneCore {
public:
    OnOneCore() {
        CPU_ZERO(&before_);
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &before_)) continue;
            CPU_SET(cpu, &one);
            break;
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OnOneCore() { sched_setaffinity(0, sizeof before_, &before_); }

private:
    cpu_set_t before_;
};

}  // namespace

// Two recorders of one process start one new day at the same moment, round
// after round, on one core: whichever makes the day's files, the other
// meets a day being made, never a damaged one; each Start succeeds and the
// day holds every record of both.
TEST_F(Recorder, TwoRecordersStartingOneNewDayAtOnceKeepEveryRecord) {
    const OnOneCore pinned;
    constexpr int kRounds = 200, kEach = 15;
    for (int round = 0; round < kRounds; ++round) {
        const std::string folder = dir.file("round" + std::to_string(round));
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        std::atomic<int> gate{0};
        int acknowledged[2] = {0, 0};
        std::thread a(RecordOnItsOwn, folder, 7, kEach, &acknowledged[0], &gate, 2);
        std::thread b(RecordOnItsOwn, folder, 8, kEach, &acknowledged[1], &gate, 2);
        a.join();
        b.join();
        ASSERT_EQ(acknowledged[0], kEach) << "round " << round;
        ASSERT_EQ(acknowledged[1], kEach) << "round " << round;
        const auto day = ReadDay(folder, kDay);
        ASSERT_EQ(day.size(), size_t(2 * kEach + 4)) << "round " << round;
        ASSERT_FALSE(std::filesystem::exists(folder + "/20230315.remarks-without-records.lbt")) << "round " << round;
    }
}

namespace {

// A sink that notes, at each LastLog, how many records the day file holds.
struct FileWatchingSink : zl::ComObject<FileWatchingSink, IDispatch> {
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id != DISPID_LogBookLastLog) return S_OK;
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        onFile.push_back(ec ? 0 : size_t(size / 64));
        return S_OK;
    }
    std::string file;
    std::vector<size_t> onFile;
};

}  // namespace

// LastLog follows the write: when it announces the n-th record of a burst,
// the day file holds at least n records.
TEST_F(Recorder, LastLogAnnouncesOnlyRecordsOnTheFile) {
    auto watcher = FileWatchingSink::MakeObject();
    watcher->file = dir.file("20230315.lbk");
    ASSERT_NE(Advise(book.get(), DIID__ILogBookEvents, static_cast<IDispatch*>(watcher.get())), 0u);
    At(kDay + 0.5);
    ASSERT_EQ(Start(), S_OK);
    constexpr int kBurst = 3000;
    for (int i = 0; i < kBurst; ++i) ASSERT_EQ(Add(1, 1, "", i), S_OK);
    ASSERT_EQ(book->Stop(), S_OK);
    ASSERT_EQ(watcher->onFile.size(), size_t(kBurst + 2));
    for (size_t n = 0; n < watcher->onFile.size(); ++n)
        ASSERT_GE(watcher->onFile[n], n + 1) << "LastLog of record " << n << " came before its write";
    EXPECT_EQ(ReadDay(dir.path(), kDay).size(), size_t(kBurst + 2));
}

// A full disk: a record the writer could not store is never announced, a
// caller is told so once the recorder knows of the failure, and the same
// recorder stores again when there is room, the records it had accepted
// first, so the day has no gap.
TEST_F(Recorder, FullDiskNeverAcknowledgesAndStoresAgainWhenThereIsRoom) {
    auto* recorder = static_cast<logbook::CLogBook*>(book.get());
    At(kDay + 0.5);
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(Add(4, 29, "before"), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Count("4|29|") == 1; }));
    const HRESULT full = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    zl::faults::Arm("files.write", 0, full, 1 << 20);
    ASSERT_EQ(Add(4, 29, "accepted"), S_OK);  // taken before the writer met the full disk
    ASSERT_TRUE(PumpUntil([&] { return recorder->WriteFailure() == full; }));
    EXPECT_EQ(Add(4, 29, "refused"), full);
    EXPECT_EQ(Add(4, 29, "refused"), full);
    testsupport::Pump();
    EXPECT_EQ(Count("4|29|"), 1u);  // nothing announced that is not stored
    zl::faults::Disarm("files.write");  // room again
    EXPECT_EQ(Add(4, 29, "after"), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Count("4|29|") == 3; }));
    EXPECT_EQ(recorder->WriteFailure(), S_OK);
    ASSERT_EQ(book->Stop(), S_OK);
    zl::faults::Reset();
    std::vector<std::string> announced;
    for (const auto& e : sink->events)
        if (e.rfind("4|29|", 0) == 0) announced.push_back(e.substr(e.find("|12.000000|") + 11, 5));
    EXPECT_EQ(announced, (std::vector<std::string>{"befor", "accep", "after"}));
    std::vector<std::string> remarks;
    for (const auto& r : ReadDay(dir.path(), kDay)) remarks.push_back(r.remark);
    EXPECT_EQ(remarks, (std::vector<std::string>{"LOG BOOK Opened", "before", "accepted", "after", "LOG BOOK Closed"}));
    EXPECT_EQ(recorder->DroppedRecords(), 2);
}

// Stop and Start come in from other host threads while the host's own Stop
// waits for the writer: each Stop ends the writer it found, and after the
// last Stop no writer runs and no day file is open.
TEST_F(Recorder, StopAndStartReenteredFromOtherThreads) {
    logbook::SetRecorderWaits(-1, -1, 300);  // the writer lingers after its end
    const size_t threadsBefore = ThreadCount();
    At(kDay + 0.5);
    ASSERT_EQ(Start(), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IDispatch::iid, static_cast<IDispatch*>(book.get()), &stream),
              S_OK);
    HRESULT innerStop = E_UNEXPECTED, innerStart = E_UNEXPECTED;
    std::thread other([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            ComPtr<IDispatch> proxy;
            CoGetInterfaceAndReleaseStream(stream, IDispatch::iid, proxy.put_void());
            if (!proxy) return CoUninitialize();
            std::this_thread::sleep_for(std::chrono::milliseconds(80));  // into the host's Stop
            const zl::Bstr folder = zl::Bstr::FromAnsi(dir.path());
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            innerStop = proxy->Invoke(2, GUID{}, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
            VARIANT arg = logbook::VarBstrRef(folder.get());
            DISPPARAMS one{&arg, nullptr, 1, 0};
            innerStart = proxy->Invoke(1, GUID{}, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr);
        }
        CoUninitialize();
    });
    EXPECT_EQ(book->Stop(), S_OK);  // runs the other thread's calls while it waits
    other.join();
    EXPECT_EQ(innerStop, S_OK);
    EXPECT_EQ(innerStart, S_OK);
    ASSERT_EQ(book->Stop(), S_OK);  // the last Stop

    // Both writers ended: each sent Recordset(null) and closed its session.
    EXPECT_EQ(Count("1|null"), 2u);
    const auto records = ReadDay(dir.path(), kDay);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].remark, "LOG BOOK Opened");
    EXPECT_EQ(records[1].remark, "LOG BOOK Closed");
    EXPECT_EQ(records[2].remark, "LOG BOOK Opened");
    EXPECT_EQ(records[3].remark, "LOG BOOK Closed");
    // No store holds the day: an opener that shares nothing gets it.
    for (const char* ext : {".lbk", ".lbt"}) {
        const HANDLE h = CreateFileA(dir.file(std::string("20230315") + ext).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     0, nullptr, OPEN_EXISTING, 0, 0);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << ext;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    EXPECT_EQ(Add(0, 0), S_FALSE);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = ThreadCount() <= threadsBefore;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << ThreadCount() << " threads, " << threadsBefore << " before";
}

// A date that no calendar day holds is refused before it is cut to a day or
// written into a query; a play or view command never reaches the writer.
TEST_F(Recorder, DatesOutsideTheCalendarAreRefused) {
    At(kDay + 0.5);
    ASSERT_EQ(Start(), S_OK);
    const zl::Bstr all = zl::Bstr::FromAnsi("select * from Logbook");
    const double bad[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 2958466.0, -657435.0};
    for (double d : bad) {
        EXPECT_EQ(book->OpenRecordset(all.get(), d), E_INVALIDARG) << d;
        EXPECT_EQ(book->PlayBackStart(d, kDay + 0.9, 0), E_INVALIDARG) << d;
        EXPECT_EQ(book->PlayBackStart(kDay, d, 0), E_INVALIDARG) << d;
    }
    // The calendar's ends are days like any other.
    EXPECT_EQ(book->OpenRecordset(all.get(), 2958465.5), S_OK);
    EXPECT_EQ(book->OpenRecordset(all.get(), -657434.0), S_OK);
    const zl::Bstr today = zl::Bstr::FromAnsi("select * from Logbook");
    ASSERT_EQ(book->OpenRecordset(today.get(), kDay), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Count("1|") >= 3; }));
    EXPECT_EQ(Count("1|"), 3u);  // the two calendar ends and the day: nothing else reached the writer
    double m = 0, v = 0, p = -7;
    book->GetDateStamps(&m, &v, &p);
    EXPECT_EQ(p, -7);  // no play store was opened
    EXPECT_EQ(book->PlayBackCommand(PBStepForward), S_OK);
}

// A remark the day files cannot hold (letters outside the code page) is
// refused and stores nothing; Cyrillic and plain remarks are stored whole.
TEST_F(Recorder, RemarksTheCodePageCannotHoldAreRefused) {
    At(kDay + 0.5);
    ASSERT_EQ(Start(), S_OK);
    const struct {
        const char16_t* remark;
        HRESULT hr;
    } cases[] = {{u"Caf\u00e9 \u00fcber", HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)},
                 {u"\u5317\u6d77", HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)},
                 {u"\u0412\u0430\u0445\u0442\u0430", S_OK},
                 {u"plain", S_OK}};
    for (const auto& c : cases) {
        zl::Bstr remark(c.remark);
        EXPECT_EQ(book->Add(4, 0, 29, 0, 0, 0, 0, remark.get()), c.hr);
    }
    Sync(kDay);
    std::vector<std::string> remarks;
    for (const Rec& r : ReadDay(dir.path(), kDay))
        if (r.type == 29) remarks.push_back(r.remark);
    EXPECT_EQ(remarks, (std::vector<std::string>{zl::Utf16ToAnsi(u"\u0412\u0430\u0445\u0442\u0430"), "plain"}));
}

// A remark file without its record file never stops the recorder: the day
// it writes into gets it moved aside whole (and said in the error log),
// while a day it only reads keeps it untouched.
TEST_F(Recorder, ALoneRemarkFileIsMovedAsideAndRecordingGoesOn) {
    toolkit::base::RegistryKeyPath zelmar(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(zelmar.writeString("Pelagonv3\\Enum", "KeyPath", (dir.path() + "\\").c_str()));
    WriteAll(dir.file("20230315.lbt"), "today's stray");
    WriteAll(dir.file("20230316.lbt"), "tomorrow's stray");
    WriteAll(dir.file("20230314.lbt"), "yesterday's stray");
    At(kDay + 0.5);
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(Add(4, 29, "today"), S_OK);
    Sync(kDay - 1);  // a view of yesterday only reads it
    At(kDay + 1.5);
    ASSERT_EQ(Add(4, 29, "tomorrow"), S_OK);
    ASSERT_EQ(book->Stop(), S_OK);
    zelmar.deleteKeyTree("Pelagonv3");

    const auto today = ReadDay(dir.path(), kDay);
    ASSERT_EQ(today.size(), 2u);
    EXPECT_EQ(today[1].remark, "today");
    const auto tomorrow = ReadDay(dir.path(), kDay + 1);
    ASSERT_EQ(tomorrow.size(), 2u);
    EXPECT_EQ(tomorrow[0].remark, "tomorrow");
    EXPECT_EQ(ReadAll(dir.file("20230315.remarks-without-records.lbt")), "today's stray");
    EXPECT_EQ(ReadAll(dir.file("20230316.remarks-without-records.lbt")), "tomorrow's stray");
    EXPECT_EQ(ReadAll(dir.file("20230314.lbt")), "yesterday's stray");
    EXPECT_FALSE(std::filesystem::exists(dir.file("20230314.lbk")));
    const std::string log = ReadAll(dir.file("error.log"));
    EXPECT_NE(log.find("day 20230315 had a remark file without its record file; kept as "), std::string::npos) << log;
    EXPECT_NE(log.find("20230316.remarks-without-records.lbt"), std::string::npos) << log;
}

// The text import: a UTC without its seconds is kept as the largest double
// and the import succeeds; a local date that cannot be read, or a line
// longer than any record, is left out and the import says so; Changed
// follows exactly the imports that succeed, once they are stored.
TEST_F(Recorder, ImportResultsAndChanged) {
    toolkit::base::RegistryKeyPath zelmar(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(zelmar.writeString("Pelagonv3\\Enum", "KeyPath", (dir.path() + "\\").c_str()));
    At(kDay + 0.5);
    ASSERT_EQ(Start(), S_OK);
    const std::string good = "4|0|29|2023-03-15 08:00:00|2023-03-15 10:00:00|1|0|0|0|kept\n";
    const std::string longLine = "4|0|29|2023-03-15 08:00:00|2023-03-15 10:00:00|2|0|0|0|" +
                                 std::string(3 << 20, 'x') + "\n";
    const struct {
        const char* what;
        std::string text;
        HRESULT result;
        int stored;  // records of the file that reach the day
    } cases[] = {
        {"a UTC without seconds", "4|0|29|2023-03-15 08:00|2023-03-15 10:00:00|3|0|0|0|no seconds\n", S_OK, 1},
        {"an empty file", "", S_OK, 0},
        {"a local date without seconds", good + "4|0|29|2023-03-15 08:00:00|2023-03-15 10:00|4|0|0|0|x\n", E_FAIL, 1},
        {"a line longer than a record", good + longLine + good, E_FAIL, 2},
        {"a long last line without its end", good + longLine.substr(0, longLine.size() - 1), E_FAIL, 1},
    };
    // The view shows another day, so the writer itself fires no Changed.
    for (const auto& c : cases) {
        Sync(kDay - 1);
        const size_t records = ReadDay(dir.path(), kDay).size();
        WriteAll(dir.file("import.txt"), c.text);
        const zl::Bstr file = zl::Bstr::FromAnsi(dir.file("import.txt"));
        sink->events.clear();
        EXPECT_EQ(book->ImportFromTxt(file.get()), c.result) << c.what;
        Sync(kDay - 1);  // Changed follows the writer's store of the import
        EXPECT_EQ(Count("2"), c.result == S_OK ? 1u : 0u) << c.what;
        const auto day = ReadDay(dir.path(), kDay);
        EXPECT_EQ(day.size(), records + size_t(c.stored)) << c.what;
    }
    ASSERT_EQ(book->Stop(), S_OK);
    zelmar.deleteKeyTree("Pelagonv3");
    // The record without seconds in its UTC carries the largest double.
    logbook::DayStore s;
    ASSERT_EQ(s.Open("select * from Logbook where Type = 29", dir.path(), kDay), S_OK);
    bool found = false;
    for (LONG i = 0; s.Move(i) == S_OK; ++i) {
        zl::Variant r, utc;
        s.GetValue(I4(9), r.put());
        s.GetValue(I4(3), utc.put());
        if (zl::BstrToAnsi(r.ptr()->bstrVal) != "no seconds") continue;
        found = true;
        EXPECT_EQ(utc.ptr()->date, DBL_MAX);
    }
    EXPECT_TRUE(found);
    const std::string log = ReadAll(dir.file("error.log"));
    EXPECT_NE(log.find("line 2 is longer than 1048576 bytes"), std::string::npos) << log.substr(0, 400);
}

// A record is in the day file when Changed says it was stored, whatever is
// queued behind it: only the flush waits.
TEST_F(Recorder, EveryStoredRecordIsOnTheFileWhenChangedFires) {
    At(kDay + 0.5);
    ASSERT_EQ(Start(), S_OK);
    Sync(kDay);  // the view shows today: each stored record fires Changed
    const std::string records = dir.file("20230315.lbk");
    for (int i = 1; i <= 3; ++i) {
        const size_t changed = Count("2");
        ASSERT_EQ(Add(4, 29, "burst"), S_OK);
        ASSERT_EQ(book->put_DateStamp(kDay + 0.25 * i), S_OK);  // a command queued behind the record
        ASSERT_TRUE(PumpUntil([&] { return Count("2") > changed; }));
        EXPECT_EQ(std::filesystem::file_size(records), size_t(64 * (1 + i))) << i;
        // Another store of the day reads it at once.
        EXPECT_EQ(ReadDay(dir.path(), kDay).size(), size_t(1 + i)) << i;
    }
    ASSERT_EQ(book->Stop(), S_OK);
}

// A disk that stays full to the end: records a script's Add took before the
// writer met the full disk are given up when the recorder stops, and Stop
// says so with the disk's error instead of S_OK (the closing record is
// among them).  The same recorder stores again once there is room.
TEST_F(Recorder, StopFailsForRecordsItTookAndGaveUp) {
    At(kDay + 0.5);
    const HRESULT full = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    for (int round = 0; round < 2; ++round) {
        const size_t announced = Count("4|");
        ASSERT_EQ(CallByName(book.get(), "Start", {zltest::Str(dir.path().c_str())}), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return Count("4|") > announced; }));  // LOG BOOK Opened is on the file
        if (round == 0) zl::faults::Arm("files.write", 0, full, 1 << 20);
        std::vector<std::string> taken;
        for (int i = 0; i < 20; ++i) {
            const std::string remark = "r" + std::to_string(round) + "-" + std::to_string(i);
            const HRESULT hr = CallByName(book.get(), "Add",
                                          {zltest::I4(4), zltest::I4(0), zltest::I4(29), zltest::R8(0), zltest::R8(0),
                                           zltest::R8(0), zltest::R8(0), zltest::Str(remark.c_str())});
            if (hr == S_OK) taken.push_back(remark);
        }
        const HRESULT stopped = CallByName(book.get(), "Stop", {});
        zl::faults::Reset();
        std::vector<std::string> stored;
        for (const auto& r : ReadDay(dir.path(), kDay)) stored.push_back(r.remark);
        size_t lost = 0;
        for (const auto& t : taken) lost += std::find(stored.begin(), stored.end(), t) == stored.end();
        if (round == 0) {
            ASSERT_FALSE(taken.empty());  // Add took the first before the writer met the full disk
            EXPECT_GT(lost, 0u);
            EXPECT_EQ(stopped, full);
        } else {
            EXPECT_EQ(lost, 0u);
            EXPECT_EQ(taken.size(), 20u);
            EXPECT_EQ(stopped, S_OK);
            EXPECT_EQ(stored.back(), "LOG BOOK Closed");
        }
    }
}

// Each file opening of Start refused in turn (no access): when one of the
// day's files can be opened only for reading, the recorder could never
// store on it.  Start then fails at once, and the day keeps its records;
// a Start that succeeds stores what it takes, the next day's first record
// included, instead of refusing it for the day before.
TEST_F(Recorder, StartFailsOnADayItCannotWrite) {
    At(kDay + 0.5);
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(Add(4, 29, "earlier"), S_OK);
    ASSERT_EQ(book->Stop(), S_OK);
    const std::string next = dir.file("20230316.lbk");
    int refusedAtStart = 0;
    for (int k = 0; k < 12; ++k) {
        std::filesystem::remove(next);
        std::filesystem::remove(dir.file("20230316.lbt"));
        NewRecorder();
        At(kDay + 0.5);
        const std::string before = ReadAll(dir.file("20230315.lbk"));
        zl::faults::Arm("files.open", k, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
        const HRESULT started = CallByName(book.get(), "Start", {zltest::Str(dir.path().c_str())});
        if (FAILED(started)) {
            zl::faults::Reset();
            ++refusedAtStart;
            EXPECT_EQ(ReadAll(dir.file("20230315.lbk")), before) << k;
            continue;
        }
        At(kDay + 1.5);
        const HRESULT added = Add(4, 29, "next day");
        const HRESULT stopped = book->Stop();
        zl::faults::Reset();
        EXPECT_EQ(added, S_OK) << "open " << k << " refused";
        const auto stored = ReadDay(dir.path(), kDay + 1);
        const bool there = std::any_of(stored.begin(), stored.end(), [](const Rec& r) { return r.remark == "next day"; });
        EXPECT_TRUE(there || FAILED(stopped)) << "open " << k << " refused";
    }
    EXPECT_GT(refusedAtStart, 0);
}
