// Every operation that changes the archive, a folder's days or a converted
// day, failed at each of its file steps in turn (a full disk, no access, a
// device error), and killed at sampled steps in a child process.  After
// each: the failure is reported (or the operation's work is whole), the
// stores open and read through their own readers, and they hold the state
// before, the state after, or a partial state the classes document (named
// where it is allowed); no day is ever a mixed or half pair, and no day the
// caller had is lost.  The operations are called as a script calls them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "ArchiveClasses.h"
#include "RecorderScenario.h"
#include "StoreState.h"
#include "logbook/JournalClasses.h"
#include "testsupport/fault_sweep.h"

using namespace journal_test;

using zltest::Str;

namespace {

class StoreSweep : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(logbook::RegisterClassesInProcess(), S_OK);
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(zl::CreateClassFactory(&outside::CreateCrypt, &zl::ThisModule(), IClassFactory::iid,
                                         factory.put_void()),
                  S_OK);
        ASSERT_EQ(zl::RegisterClassObject(CLSID_Crypt, factory.get()), S_OK);
        folder = dir.file("log");
        archive = dir.file("days.arc");
        for (int i = 0; i < 3; ++i) {
            live[i] = MakeDayBytes(i, 6 + i, "live" + std::to_string(i));
            stored[i] = MakeDayBytes(i, 3 + i, "archived" + std::to_string(i));
        }
    }
    void TearDown() override {
        zl::faults::Reset();
        zl::RevokeClassObject(CLSID_Crypt);
        logbook::RevokeClassesInProcess();
        CoUninitialize();
    }

    // An empty log book folder, no archive.
    void Clean() {
        std::filesystem::remove_all(folder);
        std::filesystem::remove(archive);
        std::filesystem::create_directory(folder);
    }
    // An archive holding these days with these files (made through a
    // folder of its own).
    void MakeArchive(const std::vector<std::pair<std::string, DayPair>>& days) {
        const std::string from = dir.file("packing");
        std::filesystem::remove_all(from);
        std::filesystem::create_directory(from);
        std::string names;
        for (const auto& [name, files] : days) {
            WriteDay(from, name, files);
            names += (names.empty() ? "" : "|") + name;
        }
        logbook::Archive a;
        ASSERT_EQ(a.Open(archive, from), S_OK);
        ASSERT_EQ(a.Add(names, false, nullptr), S_OK);
        a.Close();
        std::filesystem::remove_all(from);
    }
    // Runs an archive member on a fresh archiver, as a script does.
    HRESULT OnArchive(const char* member, const std::string& names, LONG flag, bool withFlag = true) {
        ComPtr<IUnknown> arc = CreateByClsid(CLSID_LogbookArchiver);
        if (const HRESULT opened = CallByName(arc.get(), "Open", {Str(archive.c_str()), Str(folder.c_str())});
            opened != S_OK)
            return opened;
        std::vector<VARIANT> args{Str(names.c_str())};
        if (withFlag) args.push_back(zltest::I4(flag));
        return CallByName(arc.get(), member, std::move(args));
    }

    // Fails each file step in turn with each common error, then kills the
    // operation at sampled steps; `check(failed)` names what is wrong with
    // the stores afterwards ("" when nothing is), `failed` telling whether
    // the operation reported a failure or was killed.
    void Walk(const char* name, const std::function<void()>& setup, const std::function<HRESULT()>& op,
              const std::function<std::string(bool failed)>& check) {
        HRESULT hr = S_OK;
        auto run = [&] { hr = op(); };
        // After the failing or killed run, and again after the next clean run
        // of the operation, nothing of a change is left in the folders: the
        // readers of the check finish what a change left, and the next run
        // replaces or removes what the last one left aside.
        auto afterwards = [&](const std::string& why) {
            if (!why.empty()) return why;
            if (const std::string left = LeftBehind(); !left.empty()) return left;
            op();
            if (const std::string left = LeftBehind(); !left.empty()) return left + " after the next run";
            return std::string();
        };
        Tally t;
        std::map<int, std::string> failing;
        const auto steps = testsupport::SweepFailures("files.*", testsupport::CommonFileErrors(), setup, run,
                                                      [&](int step, HRESULT err) {
                                                          const std::string why = afterwards(check(FAILED(hr)));
                                                          if (!why.empty() && !failing.count(step))
                                                              failing[step] = why + " (error " + std::to_string(err & 0xFFFF) + ")";
                                                      });
        t.steps = steps.count;
        for (const auto& [step, why] : failing) t.Note(step, why);
        EXPECT_GT(t.steps, 0) << name;
        EXPECT_EQ(t.failing, 0) << name << ": " << t.first;
        // Killed in a child process at sampled steps; the store is then read
        // and opened as a process starting after the crash reads it.
        Tally kills;
        for (int step : testsupport::SampleSteps(steps.count, 10)) {
            setup();
            const auto end = testsupport::KillChildAt("files.*", step, [&] { op(); });
            EXPECT_EQ(end, testsupport::ChildEnd::kKilled) << name << " step " << step;
            ++kills.steps;
            kills.Note(step, afterwards(check(true)));
        }
        Report(name, t, &kills);
        EXPECT_EQ(kills.failing, 0) << name << " killed at " << kills.first;
    }

    // The aside, change and work files under the test's folders ("" when none).
    std::string LeftBehind() const {
        const std::vector<std::string> left = testsupport::LeftBehind({dir.path()});
        return left.empty() ? std::string() : "left behind: " + left.front();
    }

    // The archive's days and the folder's, read as their readers read them;
    // what the readers could not read.
    std::string Read(std::vector<ArchivedDay>* days, FolderState* now) {
        std::string problem;
        *days = ReadArchive(archive, folder, &problem);
        *now = ReadFolder(folder, &problem);
        return problem;
    }

    TempFolder dir;
    NoErrorBoxes noBoxes;
    std::string folder, archive;
    DayPair live[3], stored[3];
};

std::string Names(const std::vector<ArchivedDay>& days) {
    std::string s;
    for (const auto& d : days) s += (s.empty() ? "" : "|") + d.name;
    return s;
}

}  // namespace

// Add without delete: the days before the failing one stay added, the
// others are not in the archive at all, the day files are never touched.
// A killed append (the archive lengthened, the count not yet written) is
// never taken for a day, and the next append goes where it began.
TEST_F(StoreSweep, ArchiveAdd) {
    const std::string d0 = DayName(0), d1 = DayName(1), d2 = DayName(2);
    auto setup = [&] {
        Clean();
        MakeArchive({{d0, stored[0]}});
        for (int i = 0; i < 3; ++i) WriteDay(folder, DayName(i), live[i]);
    };
    Walk("archive Add", setup, [&] { return OnArchive("Add", d1 + "|" + d2, 0); }, [&](bool failed) -> std::string {
        std::vector<ArchivedDay> days;
        FolderState now;
        if (const std::string problem = Read(&days, &now); !problem.empty()) return problem;
        for (int i = 0; i < 3; ++i)
            if (!now.count(DayName(i)) || !now.at(DayName(i)).Is(live[i])) return "a day's files changed";
        const std::vector<ArchivedDay> before{{d0, stored[0]}}, part{{d0, stored[0]}, {d1, live[1]}},
            after{{d0, stored[0]}, {d1, live[1]}, {d2, live[2]}};
        if (days == after) return "";
        if (!failed) return "success reported, the archive holds " + Names(days);
        return days == before || days == part ? "" : "the archive holds " + Names(days);
    });
    // The next append after a killed one (at any step) goes where the
    // killed one began, and the archive gives back every day.
    auto addOne = [&] { OnArchive("Add", d1, 0); };
    const int steps = testsupport::CountSteps("files.*", setup, addOne);
    Tally t;
    for (int step = 0; step < steps; ++step) {
        setup();
        testsupport::KillChildAt("files.*", step, addOne);
        ++t.steps;
        std::string problem;
        const HRESULT next = OnArchive("Add", d1 + "|" + d2, 0);
        const auto days = ReadArchive(archive, folder, &problem);
        if (next != S_OK) problem += "the next append fails; ";
        if (days != std::vector<ArchivedDay>{{d0, stored[0]}, {d1, live[1]}, {d2, live[2]}})
            problem += "the archive holds " + Names(days) + "; ";
        t.Note(step, problem);
    }
    Report("archive Add after a killed Add", Tally{}, &t);
    EXPECT_EQ(t.failing, 0) << "after a kill at " << t.first;
}

// Add with delete: a day's files go only once every named day is in the
// archive and reads back; a day is in the folder as it was, or in the
// archive and not in the folder, never lost and never half deleted.
TEST_F(StoreSweep, ArchiveAddWithDelete) {
    const std::string d0 = DayName(0), d1 = DayName(1), d2 = DayName(2);
    auto setup = [&] {
        Clean();
        MakeArchive({{d0, stored[0]}});
        for (int i = 0; i < 3; ++i) WriteDay(folder, DayName(i), live[i]);
    };
    Walk("archive Add with delete", setup, [&] { return OnArchive("Add", d1 + "|" + d2, 1); },
         [&](bool failed) -> std::string {
             std::vector<ArchivedDay> days;
             FolderState now;
             if (const std::string problem = Read(&days, &now); !problem.empty()) return problem;
             if (Archived(days, d0) != stored[0] || !now.count(d0) || !now.at(d0).Is(live[0]))
                 return "a day not named changed";
             bool whole = true;
             for (int i = 1; i < 3; ++i) {
                 const std::string name = DayName(i);
                 const bool inFolder = now.count(name) && now.at(name).Is(live[i]);
                 const auto held = Archived(days, name);
                 if (held && *held != live[i]) return "day " + name + " is archived with other files";
                 if (!inFolder && now.count(name)) return "day " + name + " is half deleted";
                 if (!inFolder && !held) return "day " + name + " is lost";
                 whole = whole && !inFolder && held;
             }
             return whole || failed ? "" : "success reported, days are left";
         });
}

// Extract replaces a live day's pair: a reader meets the day as it was or
// as the archive holds it, never one file of each; days before the failing
// one stay extracted.
TEST_F(StoreSweep, ArchiveExtract) {
    const std::string d0 = DayName(0), d1 = DayName(1);
    auto setup = [&] {
        Clean();
        MakeArchive({{d0, stored[0]}, {d1, stored[1]}});
        WriteDay(folder, d0, live[0]);
    };
    Walk("archive Extract", setup, [&] { return OnArchive("Extract", d0 + "|" + d1, 0); },
         [&](bool failed) -> std::string {
             std::vector<ArchivedDay> days;
             FolderState now;
             if (const std::string problem = Read(&days, &now); !problem.empty()) return problem;
             if (days != std::vector<ArchivedDay>{{d0, stored[0]}, {d1, stored[1]}}) return "the archive changed";
             if (!now.count(d0)) return "the live day is gone";
             const bool first = now.at(d0).Is(stored[0]);
             if (!first && !now.at(d0).Is(live[0])) return "the live day is a mixed pair";
             const bool second = now.count(d1) && now.at(d1).Is(stored[1]);
             if (now.count(d1) && !second) return "the extracted day is not the archived one";
             if (second && !first) return "the second day came out before the first";
             return (first && second) || failed ? "" : "success reported, days are missing";
         });
}

// Extract with delete: a day leaves the archive only once the folder holds
// it as the archive did; the archive is always whole (the days not named,
// after the gap, included).
TEST_F(StoreSweep, ArchiveExtractWithDelete) {
    const std::string d0 = DayName(0), d1 = DayName(1), d2 = DayName(2);
    auto setup = [&] {
        Clean();
        MakeArchive({{d0, stored[0]}, {d1, stored[1]}, {d2, stored[2]}});
        WriteDay(folder, d0, live[0]);
    };
    Walk("archive Extract with delete", setup, [&] { return OnArchive("Extract", d0 + "|" + d1, 1); },
         [&](bool failed) -> std::string {
             std::vector<ArchivedDay> days;
             FolderState now;
             if (const std::string problem = Read(&days, &now); !problem.empty()) return problem;
             if (Archived(days, d2) != stored[2]) return "the day not named left the archive or changed";
             bool whole = true;
             for (int i = 0; i < 2; ++i) {
                 const std::string name = DayName(i);
                 const auto held = Archived(days, name);
                 if (held && *held != stored[i]) return "day " + name + " changed in the archive";
                 const bool out = now.count(name) && now.at(name).Is(stored[i]);
                 if (now.count(name) && !out && !(i == 0 && now.at(name).Is(live[0])))
                     return "day " + name + " is a mixed pair";
                 if (!held && !out) return "day " + name + " is lost";
                 whole = whole && out && !held;
             }
             return whole || failed ? "" : "success reported, the work is not whole";
         });
}

// Removing a day from the archive: the archive is the old one or the new
// one, whole, at every step.
TEST_F(StoreSweep, ArchiveDelete) {
    const std::string d0 = DayName(0), d1 = DayName(1), d2 = DayName(2);
    auto setup = [&] {
        Clean();
        MakeArchive({{d0, stored[0]}, {d1, stored[1]}, {d2, stored[2]}});
    };
    Walk("archive Delete", setup, [&] { return OnArchive("Delete", d1, 0, false); }, [&](bool failed) -> std::string {
        std::string problem;
        const auto days = ReadArchive(archive, folder, &problem);
        if (!problem.empty()) return problem;
        const std::vector<ArchivedDay> before{{d0, stored[0]}, {d1, stored[1]}, {d2, stored[2]}},
            after{{d0, stored[0]}, {d2, stored[2]}};
        if (days == after) return "";
        if (!failed) return "success reported, the archive holds " + Names(days);
        return days == before ? "" : "the archive holds " + Names(days);
    });
}

// The catalogue's Delete: each day is whole or gone (record file first);
// the days before the failing one stay deleted.
TEST_F(StoreSweep, CatalogueDelete) {
    const std::string d0 = DayName(0), d1 = DayName(1), d2 = DayName(2);
    auto setup = [&] {
        Clean();
        for (int i = 0; i < 3; ++i) WriteDay(folder, DayName(i), live[i]);
    };
    auto op = [&] {
        ComPtr<IUnknown> helper = CreateByClsid(CLSID_LogbookHelper);
        if (const HRESULT hr = CallByName(helper.get(), "Open", {Str(folder.c_str())}); hr != S_OK) return hr;
        return CallByName(helper.get(), "Delete", {Str((d0 + "|" + d1).c_str())});
    };
    Walk("catalogue Delete", setup, op, [&](bool failed) -> std::string {
        std::string problem;
        const FolderState now = ReadFolder(folder, &problem);
        if (!problem.empty()) return problem;
        if (!now.count(d2) || !now.at(d2).Is(live[2])) return "the day not named changed";
        const bool gone0 = !now.count(d0), gone1 = !now.count(d1);
        if (!gone0 && !now.at(d0).Is(live[0])) return "day " + d0 + " changed";
        if (!gone1 && !now.at(d1).Is(live[1])) return "day " + d1 + " changed";
        if (gone1 && !gone0) return "the second day went before the first";
        return (gone0 && gone1) || failed ? "" : "success reported, a day is left";
    });
}

// The converter with overwrite: a day it converts holds what it held, or
// only converted rows (those before a failure stay), never converted rows
// behind its old records.
TEST_F(StoreSweep, ConvertWithOverwrite) {
    const std::string source = dir.file("old.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(source.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db,
                     "CREATE TABLE Logbook (ID INTEGER, Class INTEGER, Level INTEGER, Type INTEGER, UTC DATETIME, "
                     "LOC DATETIME, Data1 REAL, Data2 REAL, Data3 REAL, Data4 REAL, Remark TEXT)",
                     nullptr, nullptr, nullptr);
        for (int i = 0; i < 6; ++i) {
            const double utc = kJune1 + i / 3 + (i % 3 + 1) / 24.0;
            char sql[200];
            std::snprintf(sql, sizeof sql, "INSERT INTO Logbook VALUES (%d, 4, 0, 29, %.10f, %.10f, 1, 2, 3, 4, 'c%d')",
                          i, utc, utc + 2.0 / 24, i);
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
    }
    auto setup = [&] {
        Clean();
        for (int i = 0; i < 2; ++i) WriteDay(folder, DayName(i), live[i]);
    };
    auto op = [&] {
        ComPtr<IUnknown> converter = CreateByClsid(CLSID_LogbookConverter);
        return CallByName(converter.get(), "Convert", {Str(source.c_str()), Str(folder.c_str()), zltest::I4(1)});
    };
    setup();
    ASSERT_EQ(op(), S_OK);
    std::string problem;
    const FolderState after = ReadFolder(folder, &problem);
    ASSERT_EQ(problem, "");
    ASSERT_EQ(after.size(), 2u);
    std::vector<std::string> afterRecords[2];
    for (int i = 0; i < 2; ++i) afterRecords[i] = DayRecords(folder, DayName(i)).value_or(std::vector<std::string>{});
    // The records read from a day are the first converted rows of that day.
    auto IsPrefix = [](const std::optional<std::vector<std::string>>& records, const std::vector<std::string>& all) {
        return records && records->size() <= all.size() && std::equal(records->begin(), records->end(), all.begin());
    };
    Walk("convert with overwrite", setup, op, [&](bool failed) -> std::string {
        std::string problem;
        const FolderState now = ReadFolder(folder, &problem);
        if (!problem.empty()) return problem;
        // Each day as it was, converted whole, or holding the converted rows
        // before a failure (with overwrite its old records are gone first);
        // rows go in UTC order, so a later day is touched only once the
        // earlier one is converted whole.
        enum { kBefore, kPartly, kAfter } state[2];
        for (int i = 0; i < 2; ++i) {
            const std::string name = DayName(i);
            if (!now.count(name)) return "day " + name + " is gone";
            const DayState& d = now.at(name);
            const DayState& a = after.at(name);
            if (d == a) {
                state[i] = kAfter;
            } else if (d.Is(live[i])) {
                state[i] = kBefore;
            } else if (IsPrefix(DayRecords(folder, name), afterRecords[i])) {
                state[i] = kPartly;
            } else {
                return "day " + name + " holds other records than before or the converted ones";
            }
        }
        if (state[1] != kBefore && state[0] != kAfter) return "a later day was converted before an earlier one";
        const bool whole = state[0] == kAfter && state[1] == kAfter;
        return whole || failed ? "" : "success reported, the days are not converted";
    });
}

// A script extracts a day whose remark file another program reads (opened
// for reading, shared for reading only, as the archive's own Add reads a
// day): the extraction is refused before anything changes, instead of
// leaving the archived record file beside the live remark file.
TEST_F(StoreSweep, AnExtractLeavesADayAnotherProgramReadsAsItWas) {
    const std::string d0 = DayName(0);
    Clean();
    MakeArchive({{d0, stored[0]}});
    WriteDay(folder, d0, live[0]);
    {
        zl::FileHandle reader(CreateFileA((folder + "/" + d0 + ".lbt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0));
        ASSERT_TRUE(reader.IsOpen());
        ComPtr<IUnknown> arc = CreateByClsid(CLSID_LogbookArchiver);
        ASSERT_EQ(CallByName(arc.get(), "Open", {Str(archive.c_str()), Str(folder.c_str())}), S_OK);
        EXPECT_EQ(CallByName(arc.get(), "Extract", {Str(d0.c_str()), zltest::I4(1)}), E_FAIL);
        EXPECT_EQ(LongProperty(arc.get(), "ErrorCode"), 10);
        EXPECT_EQ(ReadAll(folder + "/" + d0 + ".lbk"), live[0].lbk);
        EXPECT_EQ(ReadAll(folder + "/" + d0 + ".lbt"), live[0].lbt);
    }
    std::vector<std::string> others;
    std::string problem;
    const FolderState after = ReadFolder(folder, &problem, &others);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after.at(d0).Is(live[0]));
    EXPECT_TRUE(others.empty()) << others.front();
    EXPECT_EQ(ReadArchive(archive, folder, &problem).size(), 1u);
    // Once the reader is gone the same call goes through.
    EXPECT_EQ(OnArchive("Extract", d0, 1), S_OK);
    const FolderState now = ReadFolder(folder, &problem);
    EXPECT_TRUE(now.at(d0).Is(stored[0]));
    EXPECT_TRUE(ReadArchive(archive, folder, &problem).empty());
}

// Deleting a day whose record file cannot be deleted (another program has
// it open, or the deletion itself fails): the day stays whole and the call
// fails, through the catalogue and through the archive's Add with delete.
TEST_F(StoreSweep, ADayWhoseRecordFileCannotGoStaysWhole) {
    const std::string d0 = DayName(0), d1 = DayName(1);
    auto catalogueDelete = [&] {
        ComPtr<IUnknown> helper = CreateByClsid(CLSID_LogbookHelper);
        EXPECT_EQ(CallByName(helper.get(), "Open", {Str(folder.c_str())}), S_OK);
        return CallByName(helper.get(), "Delete", {Str(d0.c_str())});
    };
    auto whole = [&] {
        std::string problem;
        const FolderState now = ReadFolder(folder, &problem);
        return problem.empty() && now.count(d0) && now.at(d0).Is(live[0]);
    };
    for (int held = 1; held >= 0; --held) {
        for (int viaArchive = 0; viaArchive < 2; ++viaArchive) {
            Clean();
            WriteDay(folder, d0, live[0]);
            WriteDay(folder, d1, live[1]);
            zl::FileHandle reader;
            if (held) {
                reader.Reset(CreateFileA((folder + "/" + d0 + ".lbk").c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, 0));
            } else {
                zl::faults::Arm("files.delete", 0, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
            }
            const HRESULT hr = viaArchive ? OnArchive("Add", d1 + "|" + d0, 1) : catalogueDelete();
            zl::faults::Reset();
            reader.Close();
            EXPECT_TRUE(FAILED(hr)) << "held " << held << " archive " << viaArchive;
            EXPECT_TRUE(whole()) << "held " << held << " archive " << viaArchive;
            // With delete, the archive deletes nothing before every day is packed.
            if (viaArchive) { EXPECT_TRUE(std::filesystem::exists(folder + "/" + d1 + ".lbk")) << held; }
        }
    }
}

// Overwriting a day the converter cannot empty: the conversion fails and
// the day keeps its records, instead of the rows landing behind them.
TEST_F(StoreSweep, TheConverterNeverAppendsBehindADayItCannotEmpty) {
    const std::string source = dir.file("old.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(source.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE Logbook (ID INTEGER, Class INTEGER, Level INTEGER, Type INTEGER, UTC DATETIME, "
                 "LOC DATETIME, Data1 REAL, Data2 REAL, Data3 REAL, Data4 REAL, Remark TEXT);"
                 "INSERT INTO Logbook VALUES (1, 4, 0, 29, 45444.5, 45444.6, 1, 2, 3, 4, 'new')",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Clean();
    WriteDay(folder, DayName(0), live[0]);
    ComPtr<IUnknown> converter = CreateByClsid(CLSID_LogbookConverter);
    zl::faults::Arm("files.setsize", 0, HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    EXPECT_EQ(CallByName(converter.get(), "Convert", {Str(source.c_str()), Str(folder.c_str()), zltest::I4(1)}),
              E_FAIL);
    zl::faults::Reset();
    EXPECT_EQ(LongProperty(converter.get(), "ErrorRecordNumber") >= -1, true);
    std::string problem;
    const FolderState now = ReadFolder(folder, &problem);
    EXPECT_EQ(problem, "");
    EXPECT_TRUE(now.at(DayName(0)).Is(live[0]));
}

// A new day whose second file cannot be made leaves no file alone behind
// (a record file without remarks is what every reader refuses), the day
// store called as a script calls it.
TEST_F(StoreSweep, ANewDayIsNeverARecordFileAlone) {
    Clean();
    ComPtr<IUnknown> store = CreateByClsid(CLSID_DateRecordset);
    ASSERT_EQ(CallByName(store.get(), "Open",
                         {Str("select * from Logbook"), Str(folder.c_str()), zltest::R8(kJune1 + 0.5)}),
              S_OK);
    ASSERT_EQ(CallByName(store.get(), "AddNew", {}), S_OK);
    ASSERT_EQ(CallByName(store.get(), "PutValue", {Str("Remark"), Str("first")}), S_OK);
    zl::faults::Arm("files.open", 1, HRESULT_FROM_WIN32(ERROR_DISK_FULL));  // the day's second file
    EXPECT_TRUE(FAILED(CallByName(store.get(), "Update", {})));
    zl::faults::Reset();
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + DayName(0) + ".lbk"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + DayName(0) + ".lbt"));
    // The same store takes the record once the files can be made.
    ASSERT_EQ(CallByName(store.get(), "AddNew", {}), S_OK);
    ASSERT_EQ(CallByName(store.get(), "PutValue", {Str("Remark"), Str("first")}), S_OK);
    EXPECT_EQ(CallByName(store.get(), "Update", {}), S_OK);
    std::string problem;
    EXPECT_EQ(ReadFolder(folder, &problem).size(), 1u);
    EXPECT_EQ(problem, "");
}

// Day names with letters the code page cannot hold name no day of the log
// book: the archive and the catalogue refuse them with the code page's own
// error (as route names are refused), never looking for a name changed to
// question marks.
TEST_F(StoreSweep, DayNamesTheCodePageCannotHoldAreRefused) {
    Clean();
    MakeArchive({{DayName(0), stored[0]}});
    WriteAll(folder + "/\xC3\x85land01.lbk", std::string(64, 'x'));  // "Åland01", made by hand
    WriteAll(folder + "/\xC3\x85land01.lbt", "");
    const HRESULT refused = HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    ComPtr<IUnknown> arc = CreateByClsid(CLSID_LogbookArchiver);
    ASSERT_EQ(CallByName(arc.get(), "Open", {Str(archive.c_str()), Str(folder.c_str())}), S_OK);
    for (const char* member : {"Add", "Extract"}) {
        EXPECT_EQ(CallByName(arc.get(), member, {Str("\xC3\x85land01"), zltest::I4(0)}), refused) << member;
        EXPECT_EQ(LongProperty(arc.get(), "ErrorCode"), 20) << member;
    }
    EXPECT_EQ(CallByName(arc.get(), "Delete", {Str("\xC3\x85land01")}), refused);
    {
        ComPtr<IDispatch> d;
        arc->QueryInterface(IDispatch::iid, d.put_void());
        const auto text = zltest::ScriptCall(d.get(), zltest::IdOf(d.get(), "ErrorString"), DISPATCH_PROPERTYGET, {});
        EXPECT_EQ(zl::BstrToAnsi(text.result.ptr()->bstrVal), "Day name has letters the code page cannot hold.");
    }
    arc.reset();
    ComPtr<IUnknown> helper = CreateByClsid(CLSID_LogbookHelper);
    ASSERT_EQ(CallByName(helper.get(), "Open", {Str(folder.c_str())}), S_OK);
    EXPECT_EQ(CallByName(helper.get(), "Delete", {Str("\xC3\x85land01")}), refused);
    EXPECT_TRUE(std::filesystem::exists(folder + "/\xC3\x85land01.lbk"));
    std::string problem;
    EXPECT_EQ(Names(ReadArchive(archive, folder, &problem)), DayName(0));
}

// The recorder killed at sampled steps of its working day, in a child
// process: the folder then reads, the day before keeps its records, and the
// records on the file are those added, in order.
TEST_F(StoreSweep, ARecorderKilledAtAnyStep) {
    logbook::SetRecorderWaits(5000, 10000, 0);
    RecorderScenario day(dir.file("rec"));
    const int steps = testsupport::CountSteps("files.*", [&] { day.Setup(); }, [&] { day.Run(); });
    ASSERT_GT(steps, 10);
    Tally kills;
    for (int step : testsupport::SampleSteps(steps, 16)) {
        // The writer's steps come on its own thread: on a starved machine a
        // child can end its day before the writer got to the step (Start
        // gave up waiting for it). Such a run shows nothing; it is run again.
        auto end = testsupport::ChildEnd::kOther;
        for (int attempt = 0; attempt < 3 && end != testsupport::ChildEnd::kKilled; ++attempt) {
            day.Setup();
            end = testsupport::KillChildAt("files.*", step, [&] { day.Run(); });
        }
        EXPECT_EQ(end, testsupport::ChildEnd::kKilled) << step;
        ++kills.steps;
        kills.Note(step, day.Check(true));
    }
    Report("recorder working day", Tally{}, &kills);
    EXPECT_EQ(kills.failing, 0) << kills.first;
}

// The text export killed at sampled steps, in a child process: the file it
// replaces is the old one or the whole new one, never a cut one.
TEST_F(StoreSweep, AnExportKilledAtAnyStep) {
    logbook::SetRecorderWaits(5000, 10000, 0);
    Clean();
    WriteDay(folder, DayName(0), live[0]);
    const std::string target = dir.file("day.txt"), old = "an older export\n";
    auto op = [&] {
        ComPtr<ILogBook> book = RecorderAt(kJune1 + 0.5);
        CallByName(book.get(), "Start", {Str(folder.c_str())});
        CallByName(book.get(), "ExportToTxt", {Str(target.c_str())});
        book->Stop();
    };
    // The lines of the day's records; the recorder's own opening and closing
    // records come and go with its runs.
    auto records = [](const std::string& text) {
        std::string kept;
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            if (line.find("LOG BOOK") == std::string::npos) kept += line + "\n";
            at = end + 1;
        }
        return kept;
    };
    auto setup = [&] {
        WriteAll(folder + "/" + DayName(0) + ".lbk", live[0].lbk);
        WriteAll(folder + "/" + DayName(0) + ".lbt", live[0].lbt);
        WriteAll(target, old);
    };
    setup();
    op();
    const std::string whole = records(ReadAll(target));
    ASSERT_NE(whole.find("live0 4"), std::string::npos);
    const int steps = testsupport::CountSteps("files.*", setup, op);
    Tally kills;
    for (int step : testsupport::SampleSteps(steps, 16)) {
        setup();
        testsupport::KillChildAt("files.*", step, op);
        ++kills.steps;
        const std::string now = ReadAll(target);
        kills.Note(step, now == old || (now.back() == '\n' && records(now) == whole) ? "" : "the file is cut");
    }
    Report("export", Tally{}, &kills);
    EXPECT_EQ(kills.failing, 0) << kills.first;
}
