// The recorder's writes failed at each file step in turn (a full disk, no
// access, a device error): a working day of records, the text export over
// an existing file and the text import.  After each: the days read, hold
// what they held before and the records in their order, and every record
// the recorder took with S_OK is on the file unless Stop said otherwise; an
// export leaves the old file or the whole new one.  No aside, change or work
// file stays in the folders after a failure, nor after the next run that
// follows it, and that next run answers S_OK.
#include <gtest/gtest.h>

#include <functional>

#include "RecorderScenario.h"
#include "logbook/JournalClasses.h"
#include "testsupport/fault_sweep.h"

using namespace journal_test;

namespace {

class RecorderSweep : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(logbook::RegisterClassesInProcess(), S_OK);
        logbook::SetRecorderWaits(5000, 10000, 0);
    }
    void TearDown() override {
        zl::faults::Reset();
        logbook::RevokeClassesInProcess();
        CoUninitialize();
    }
    TempFolder dir;
    NoErrorBoxes noBoxes;
};

// A full disk from each step on, to the end of the operation: what the
// operation took and could not store must be said (by Stop at the latest).
void FullFromEachStep(int count, const std::function<void()>& setup, const std::function<void()>& op,
                      const std::function<void(int step)>& check) {
    for (int step = 0; step < count; ++step) {
        zl::faults::Reset();
        setup();
        zl::faults::Arm("files.*", step, HRESULT_FROM_WIN32(ERROR_DISK_FULL), 1 << 20);
        op();
        zl::faults::Reset();
        check(step);
    }
}

// What a failed or killed run left in the folders that nothing should
// leave once a run is over: a replacement's aside file, a day's change
// file, a work file ("" when nothing).
std::string LeftIn(const std::vector<std::string>& folders) {
    const auto left = testsupport::LeftBehind(folders);
    return left.empty() ? "" : "left behind: " + left.front();
}

// The recorder started again on the day with nothing failing, on what a
// failed run left, and stopped: both answer S_OK, the folder reads and
// nothing is left in it.
std::string NextRun(const std::string& folder) {
    ComPtr<ILogBook> book = RecorderAt(kJune1 + 10 * RecorderScenario::kHour);
    const zl::Bstr name = zl::Bstr::FromAnsi(folder);
    if (book->Start(name.get()) != S_OK) return "the next Start failed";
    if (book->Stop() != S_OK) return "the next Stop failed";
    std::string problem;
    ReadFolder(folder, &problem);
    if (!problem.empty()) return "after the next run: " + problem;
    const std::string left = LeftIn({folder});
    return left.empty() ? "" : "after the next run, " + left;
}

}  // namespace

// Start on a day the folder holds, records, a new day, Stop: each step of
// each part failed in turn.  Steps are told apart by the part they belong to.
TEST_F(RecorderSweep, AWorkingDay) {
    RecorderScenario day(dir.file("log"));
    std::vector<int> marks;
    bool counting = true;
    std::map<int, std::string> failing;
    const auto steps = testsupport::SweepFailures(
        "files.*", testsupport::CommonFileErrors(), [&] { day.Setup(); },
        [&] {
            day.Run(counting ? &marks : nullptr);
            counting = false;
        },
        [&](int step, HRESULT err) {
            std::string why = day.Check(false);
            if (why.empty()) why = LeftIn({dir.file("log")});
            if (why.empty()) why = NextRun(dir.file("log"));
            if (!why.empty() && !failing.count(step))
                failing[step] = why + " (error " + std::to_string(err & 0xFFFF) + ")";
        });
    ASSERT_EQ(marks.size(), 4u);
    ASSERT_EQ(marks.back(), steps.count);
    const char* parts[] = {"recorder Start", "recorder Add", "recorder Add (a new day)", "recorder Stop"};
    const int bounds[] = {0, marks[0], marks[1], marks[2], marks[3]};
    Tally tallies[4];
    for (int p = 0; p < 4; ++p) tallies[p].steps = bounds[p + 1] - bounds[p];
    for (const auto& [step, why] : failing)
        for (int p = 0; p < 4; ++p)
            if (step >= bounds[p] && step < bounds[p + 1]) tallies[p].Note(step, why);
    Tally full[4];
    for (int p = 0; p < 4; ++p) full[p].steps = tallies[p].steps;
    FullFromEachStep(
        steps.count, [&] { day.Setup(); }, [&] { day.Run(); },
        [&](int step) {
            std::string why = day.Check(false);
            if (why.empty()) why = LeftIn({dir.file("log")});
            if (why.empty()) why = NextRun(dir.file("log"));
            for (int p = 0; p < 4; ++p)
                if (step >= bounds[p] && step < bounds[p + 1]) full[p].Note(step, why);
        });
    for (int p = 0; p < 4; ++p) {
        Report(parts[p], tallies[p]);
        EXPECT_EQ(tallies[p].failing, 0) << parts[p] << ": " << tallies[p].first;
        const std::string name = std::string(parts[p]) + ", disk full on";
        Report(name.c_str(), full[p]);
        EXPECT_EQ(full[p].failing, 0) << name << ": " << full[p].first;
    }
}

// The export over a file that is there: every record is read before the
// file is touched, the new one is put in place whole; a record that cannot
// be read fails the export.  Killed at any step, the next export removes
// what the killed one left.
TEST_F(RecorderSweep, TheTextExport) {
    RecorderScenario day(dir.file("log"));
    day.Setup();
    day.Run();
    ComPtr<ILogBook> book = RecorderAt(kJune1 + 1.5);
    const zl::Bstr folder = zl::Bstr::FromAnsi(dir.file("log"));
    const std::string records = dir.file("log") + "/" + DayName(1) + ".lbk";
    const auto before = std::filesystem::file_size(records);
    ASSERT_EQ(book->Start(folder.get()), S_OK);
    // The writer is idle once the opening record is on the file.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return std::filesystem::file_size(records) > before; }));
    const std::string target = dir.file("out/day.txt");
    std::filesystem::create_directory(dir.file("out"));
    const zl::Bstr file = zl::Bstr::FromAnsi(target);
    const std::string old = "an older export\n";
    HRESULT hr = S_OK;
    auto setup = [&] { WriteAll(target, old); };
    auto op = [&] { hr = CallByName(book.get(), "ExportToTxt", {zltest::Str(target.c_str())}); };
    setup();
    op();
    ASSERT_EQ(hr, S_OK);
    const std::string whole = ReadAll(target);
    ASSERT_NE(whole.find("|r4\n"), std::string::npos);
    Tally t;
    const auto steps = testsupport::SweepFailures("files.*", testsupport::CommonFileErrors(), setup, op,
                                                  [&](int step, HRESULT) {
                                                      std::string why;
                                                      const std::string now = ReadAll(target);
                                                      if (now != whole && now != old) why = "the file is neither";
                                                      if (now != whole && SUCCEEDED(hr)) why = "success reported";
                                                      size_t files = 0;
                                                      for (const auto& e : std::filesystem::directory_iterator(dir.file("out")))
                                                          files += e.path().filename() != "day.txt";
                                                      if (files) why = "a file is left beside it";
                                                      if (why.empty()) why = LeftIn({dir.file("out")});
                                                      if (why.empty()) {
                                                          op();  // the next export, nothing failing
                                                          if (hr != S_OK || ReadAll(target) != whole)
                                                              why = "the next export failed";
                                                          else if (!LeftIn({dir.file("out")}).empty())
                                                              why = "after the next export, " + LeftIn({dir.file("out")});
                                                      }
                                                      t.Note(step, why);
                                                  });
    t.steps = steps.count;
    // Killed at sampled steps in a child: the file is the old one or the
    // whole new one, and the next export (here) gives the whole new one and
    // removes what the killed one left beside it.
    Tally kills;
    for (int step : testsupport::SampleSteps(steps.count, 12)) {
        setup();
        ++kills.steps;
        std::string why;
        if (testsupport::KillChildAt("files.*", step, op) != testsupport::ChildEnd::kKilled) why = "not killed there";
        const std::string now = ReadAll(target);
        if (why.empty() && now != whole && now != old) why = "the file is neither";
        if (why.empty()) {
            op();
            if (hr != S_OK || ReadAll(target) != whole) why = "the next export failed";
            else if (!LeftIn({dir.file("out")}).empty()) why = "after the next export, " + LeftIn({dir.file("out")});
        }
        kills.Note(step, why);
    }
    Report("export", t, &kills);
    EXPECT_EQ(t.failing, 0) << t.first;
    EXPECT_EQ(kills.failing, 0) << kills.first;
    book->Stop();
}

// The import of a text file: what the recorder takes is on the file unless
// Import or Stop failed, in order, and the day before keeps its records.
TEST_F(RecorderSweep, TheTextImport) {
    const std::string folder = dir.file("log"), text = dir.file("import.txt");
    std::string lines;
    for (int i = 1; i <= 5; ++i)
        lines += "4|0|29|2024-06-01 08:0" + std::to_string(i) + ":00|2024-06-01 10:0" + std::to_string(i) +
                 ":00|1.000000|2.000000|3.000000|4.000000|line " + std::to_string(i) + "\n";
    WriteAll(text, lines);
    HRESULT started = S_OK, imported = S_OK, stopped = S_OK;
    auto setup = [&] {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        WriteDay(folder, DayName(0), MakeDayBytes(0, 4, "old"));
    };
    auto op = [&] {
        ComPtr<ILogBook> book = RecorderAt(kJune1 + 0.5);
        imported = stopped = E_ABORT;
        started = CallByName(book.get(), "Start", {zltest::Str(folder.c_str())});
        if (started != S_OK) return;
        imported = CallByName(book.get(), "ImportFromTxt", {zltest::Str(text.c_str())});
        stopped = CallByName(book.get(), "Stop", {});
    };
    Tally t;
    const auto steps = testsupport::SweepFailures(
        "files.*", testsupport::CommonFileErrors(), setup, op, [&](int step, HRESULT) {
            std::string why;
            ReadFolder(folder, &why);
            const auto remarks = RemarksOf(folder, kJune1);
            const std::vector<std::string> all{"old 0", "", "old 2", "", "LOG BOOK Opened", "line 1", "line 2",
                                               "line 3", "line 4", "line 5", "LOG BOOK Closed"};
            if (why.empty() && !remarks) why = "the day does not read";
            if (why.empty() && (remarks->size() < 4 || !std::equal(all.begin(), all.begin() + 4, remarks->begin())))
                why = "the records before changed";
            if (why.empty() && !InOrder(*remarks, all)) why = "records out of place";
            if (why.empty() && started == S_OK && imported == S_OK && stopped == S_OK && *remarks != all)
                why = "every call answered S_OK, and records are missing";
            if (why.empty()) why = LeftIn({folder});
            if (why.empty()) {
                op();  // the next import, nothing failing
                if (started != S_OK || imported != S_OK || stopped != S_OK) why = "the next import failed";
                else if (!LeftIn({folder}).empty()) why = "after the next import, " + LeftIn({folder});
            }
            t.Note(step, why);
        });
    t.steps = steps.count;
    Report("import", t);
    EXPECT_EQ(t.failing, 0) << t.first;
    Tally full;
    full.steps = steps.count;
    FullFromEachStep(steps.count, setup, op, [&](int step) {
        std::string why;
        const auto remarks = RemarksOf(folder, kJune1);
        if (imported == S_OK && stopped == S_OK && (!remarks || remarks->size() != 11))
            why = "every call answered S_OK, and records are missing";
        if (why.empty()) why = LeftIn({folder});
        full.Note(step, why);
    });
    Report("import, disk full on", full);
    EXPECT_EQ(full.failing, 0) << full.first;
}
