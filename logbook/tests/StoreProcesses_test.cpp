// The log book's stores under several programs at once: chart-host run as
// a user runs it, one process held at a named step while another acts, so
// that each window between a look and an act is replayed on demand.  Each
// case checks what the programs said against what the folder and the
// archive hold afterwards: a command that answered success did all of it,
// one that failed did none of it, no day is mixed, and no aside or change
// file is left.
#include "HostProcesses.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "Catalogue.h"
#include "testsupport/odd_files.h"

namespace {

using journal_test::StoreProcesses;
using journal_test::Lines;
using journal_test::Numbers;
using journal_test::TaggedRecords;
using journal_test::WriteAll;
using testsupport::Continue;
using testsupport::Process;
using testsupport::WaitStopped;
constexpr int kTimeoutMs = journal_test::kTimeoutMs;

// A reader finishing a change a kill left (removing its aside files) while
// an extract of the day starts: the extract's own aside files are never
// taken for the dead change's, and the day is the old one or the new one,
// as the extract said.
TEST_F(StoreProcesses, AnOpenerFinishingALeftChangeNeverTouchesALiveOne) {
    const std::string archive = ArchiveOfA("a.arc");
    RecordDay(log_, Lines("B", 20));
    // What a change killed before its commit leaves.
    WriteAll(log_ + "/20240603.lbk.zlpart", std::string(64, 'x'));
    WriteAll(log_ + "/20240603.lbt.zlpart", "stray");

    Process reader = Logbook(log_, {"dump", "20240603"}, "stop:files.delete:0");
    ASSERT_TRUE(WaitStopped(reader, kTimeoutMs)) << testsupport::Stderr(reader);
    // Held inside its finishing of the left change; the extract comes now.
    Process extract = Logbook(log_, {"extract", archive, "20240603", "--replace"}, "stop:logbook.change.rename:0");
    const auto [readerRc, extractRc] = RunIntoTheWindow(reader, extract);

    std::map<std::string, std::multiset<int>> seen;
    EXPECT_EQ(readerRc, 0) << testsupport::Stderr(reader);
    EXPECT_TRUE(TaggedRecords(testsupport::Stdout(reader), &seen));
    EXPECT_TRUE(seen == (std::map<std::string, std::multiset<int>>{{"A", Numbers(30)}}) ||
                seen == (std::map<std::string, std::multiset<int>>{{"B", Numbers(20)}}))
        << "the reader met neither version whole";
    ASSERT_TRUE(DayRecords(log_, "20240603", &seen));
    if (extractRc == 0) {
        EXPECT_EQ(seen, (std::map<std::string, std::multiset<int>>{{"A", Numbers(30)}}))
            << "the extract answered success, the day is not the archive's";
    } else {
        EXPECT_EQ(seen, (std::map<std::string, std::multiset<int>>{{"B", Numbers(20)}}))
            << "the extract failed, the day changed: " << testsupport::Stderr(extract);
    }
    EXPECT_EQ(testsupport::LeftBehind({log_}), std::vector<std::string>{});
}

// Two extracts of one day the folder does not hold yet: the second never
// undoes the first's aside files, and whichever answers success leaves the
// day whole.
TEST_F(StoreProcesses, TwoChangesOfANewDayNeverUndoEachOther) {
    const std::string first = ArchiveOfA("a.arc");
    const std::string second = dir_.file("b.arc");
    std::filesystem::copy_file(first, second);

    Process a = Logbook(log_, {"extract", first, "20240603"}, "stop:logbook.change.rename:0");
    ASSERT_TRUE(WaitStopped(a, kTimeoutMs)) << testsupport::Stderr(a);
    Process b = Logbook(log_, {"extract", second, "20240603"}, "stop:logbook.change.rename:0");
    const auto [aRc, bRc] = RunIntoTheWindow(a, b);

    std::map<std::string, std::multiset<int>> seen;
    if (aRc == 0 || bRc == 0) {
        ASSERT_TRUE(DayRecords(log_, "20240603", &seen)) << "an extract answered success, the day is not there";
        EXPECT_EQ(seen, (std::map<std::string, std::multiset<int>>{{"A", Numbers(30)}}));
    }
    EXPECT_FALSE(aRc != 0 && bRc != 0) << testsupport::Stderr(a) << testsupport::Stderr(b);
    EXPECT_EQ(testsupport::LeftBehind({log_}), std::vector<std::string>{});
}

// Two extracts of one day the folder does not hold, neither asked to
// replace it: while the first holds the day (held at its commit), the
// second is refused, saying that another program holds the day, and
// changes nothing, though it would find the day missing if it looked
// unlocked.  When the first extract also removes the day from its
// archive, the day is in the folder or in that archive, never lost.
TEST_F(StoreProcesses, AnExtractOfADayAnotherExtractHoldsIsRefused) {
    struct Case {
        bool firstDeletes;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstDeletes ? "the first with --delete" : "the first without --delete");
        for (const auto& e : std::filesystem::directory_iterator(log_)) std::filesystem::remove(e.path());
        const std::string first = ArchiveOfA(c.firstDeletes ? "a1.arc" : "a0.arc");
        const std::string second = dir_.file(c.firstDeletes ? "b1.arc" : "b0.arc");
        const std::string src = dir_.file(c.firstDeletes ? "src-b1" : "src-b0");
        std::filesystem::create_directory(src);
        RecordDay(src, Lines("B", 20));
        ASSERT_EQ(Run(src, {"archive", second, "20240603", "--delete"}), 0);

        std::vector<std::string> firstArgs{"extract", first, "20240603"};
        if (c.firstDeletes) firstArgs.push_back("--delete");
        Process a = Logbook(log_, firstArgs, "stop:logbook.change.rename:0");
        ASSERT_TRUE(WaitStopped(a, kTimeoutMs)) << testsupport::Stderr(a);
        // Held, when it gets so far, where it opens its archive to extract
        // (its second open: the first looks at the days the archive holds):
        // past the look at the folder, before its own change of the day.
        Process b = Logbook(log_, {"extract", second, "20240603"}, "stop:files.open:1");
        const auto [aRc, bRc] = RunIntoTheWindow(a, b);

        EXPECT_EQ(aRc, 0) << testsupport::Stderr(a);
        EXPECT_EQ(bRc, 1) << "the second extract replaced the day the first put there, unasked";
        EXPECT_NE(testsupport::Stderr(b).find("day 20240603: another program holds the lock file"), std::string::npos)
            << testsupport::Stderr(b);
        std::map<std::string, std::multiset<int>> seen;
        const bool inFolder = DayRecords(log_, "20240603", &seen) &&
                              seen == (std::map<std::string, std::multiset<int>>{{"A", Numbers(30)}});
        EXPECT_TRUE(inFolder || ArchiveLists(first, "20240603")) << "day A is in neither the folder nor its archive";
        EXPECT_TRUE(inFolder) << "the folder's day is not the first extract's";
        EXPECT_TRUE(ArchiveLists(second, "20240603")) << "the refused extract changed its archive";
        EXPECT_EQ(testsupport::LeftBehind({log_}), std::vector<std::string>{});
    }
}

// A recorder that starts the day while an extract of it is under way: the
// extract either is through before the recorder writes or never commits;
// every record the recorder answered for is in the day.
TEST_F(StoreProcesses, ARecorderStartingTheDayOfAChangeLosesNoRecord) {
    const std::string archive = ArchiveOfA("a.arc");
    Process extract = Logbook(log_, {"extract", archive, "20240603"}, "stop:logbook.change.rename:0");
    ASSERT_TRUE(WaitStopped(extract, kTimeoutMs)) << testsupport::Stderr(extract);
    // Held where it finds the day taken, or else at its first record.
    Process recorder = Record(log_, Lines("B", 20), "stop:locks.wait:0;stop:files.write:0");
    ASSERT_TRUE(WaitStopped(recorder, kTimeoutMs)) << testsupport::Stderr(recorder);
    Continue(extract);
    const int extractRc = Finish(extract);
    Continue(recorder);
    const int recorderRc = Finish(recorder);

    std::map<std::string, std::multiset<int>> seen;
    ASSERT_TRUE(DayRecords(log_, "20240603", &seen));
    if (recorderRc == 0) {
        EXPECT_EQ(seen["B"], Numbers(20)) << "records the recorder answered for are gone";
    }
    EXPECT_EQ(seen["A"], extractRc == 0 ? Numbers(30) : std::multiset<int>{})
        << "the extract exited " << extractRc << ": " << testsupport::Stderr(extract);
    EXPECT_EQ(testsupport::LeftBehind({log_}), std::vector<std::string>{});
}

// While a recorder holds its day, a change of the day is refused and
// commits nothing; the recorder's records all stay.
TEST_F(StoreProcesses, AChangeOfADayARecorderHoldsIsRefused) {
    const std::string archive = ArchiveOfA("a.arc");
    Process recorder = Record(log_, Lines("B", 20), "stop:files.write:0");
    ASSERT_TRUE(WaitStopped(recorder, kTimeoutMs)) << testsupport::Stderr(recorder);
    struct Change {
        std::vector<std::string> args;
    } changes[] = {
        {{"extract", archive, "20240603", "--replace"}},
        {{"archive", dir_.file("new.arc"), "20240603", "--delete"}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.args[0]);
        Process p = Logbook(log_, c.args);
        EXPECT_EQ(Finish(p), 1) << testsupport::Stdout(p);
        EXPECT_FALSE(std::filesystem::exists(log_ + "/20240603.lbx"));
    }
    // A reader still reads the day the recorder holds.
    Process reader = Logbook(log_, {"dump", "20240603"});
    EXPECT_EQ(Finish(reader), 0) << testsupport::Stderr(reader);
    Continue(recorder);
    ASSERT_EQ(Finish(recorder), 0) << testsupport::Stderr(recorder);
    std::map<std::string, std::multiset<int>> seen;
    ASSERT_TRUE(DayRecords(log_, "20240603", &seen));
    EXPECT_EQ(seen, (std::map<std::string, std::multiset<int>>{{"B", Numbers(20)}}));
    EXPECT_EQ(testsupport::LeftBehind({log_}), std::vector<std::string>{});
}

// Two archive commands making one new archive: neither deletes the
// archive the other made, and each that answered success has its day in
// it, readable, and gone from the folder.
TEST_F(StoreProcesses, ArchiveCreatorsNeverDeleteWhatTheOtherMade) {
    RecordDay(log_, Lines("A", 30, "2024-06-03"));
    RecordDay(log_, Lines("C", 10, "2024-06-04"));
    const std::string archive = dir_.file("new.arc");
    // Held where it makes the archive, having found none.
    Process a = Logbook(log_, {"archive", archive, "20240603", "--delete"}, "stop:files.open:0");
    ASSERT_TRUE(WaitStopped(a, kTimeoutMs)) << testsupport::Stderr(a);
    Process b = Logbook(log_, {"archive", archive, "20240604", "--delete"}, "stop:logbook.change.rename:0");
    const auto [aRc, bRc] = RunIntoTheWindow(a, b);

    struct Outcome {
        int rc;
        const char* day;
        const char* tag;
        int count;
        const Process& p;
    } outcomes[] = {{aRc, "20240603", "A", 30, a}, {bRc, "20240604", "C", 10, b}};
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.day);
        if (o.rc == 0) {
            EXPECT_FALSE(DayFilesThere(log_, o.day));
            ASSERT_TRUE(ArchiveLists(archive, o.day)) << "answered success, the archive lacks the day";
            const std::string back = dir_.file(std::string("back-") + o.day);
            std::filesystem::create_directory(back);
            ASSERT_EQ(Run(back, {"extract", archive, o.day}), 0);
            std::map<std::string, std::multiset<int>> seen;
            ASSERT_TRUE(DayRecords(back, o.day, &seen));
            EXPECT_EQ(seen, (std::map<std::string, std::multiset<int>>{{o.tag, Numbers(o.count)}}));
        } else {
            EXPECT_TRUE(DayFilesThere(log_, o.day)) << "failed, and the day's files went: " << testsupport::Stderr(o.p);
        }
    }
    EXPECT_EQ(testsupport::LeftBehind({log_, dir_.path()}), std::vector<std::string>{});
}

// extract --delete puts the rewritten archive in place and goes on with
// it: another program opening the archive meanwhile never makes the
// command say it failed when it did the work, nor the reverse.
TEST_F(StoreProcesses, AnExtractWithDeleteSaysWhatItDid) {
    const std::string archive = ArchiveOfA("a.arc");
    RecordDay(log_, Lines("E", 10, "2024-06-05"));
    // Held after the rewritten archive took the old one's place.
    Process a = Logbook(log_, {"extract", archive, "20240603", "--delete"}, "stop:logbook.archive.flush:1");
    ASSERT_TRUE(WaitStopped(a, kTimeoutMs)) << testsupport::Stderr(a);
    Process b = Logbook(log_, {"archive", archive, "20240605", "--delete"}, "stop:logbook.change.rename:0");
    const auto [aRc, bRc] = RunIntoTheWindow(a, b);

    std::map<std::string, std::multiset<int>> seen;
    const bool extracted = DayRecords(log_, "20240603", &seen) &&
                           seen == (std::map<std::string, std::multiset<int>>{{"A", Numbers(30)}});
    const bool removed = !ArchiveLists(archive, "20240603");
    EXPECT_EQ(aRc == 0, extracted && removed) << "exit " << aRc << ", extracted " << extracted << ", removed " << removed
                                              << ": " << testsupport::Stderr(a);
    if (bRc == 0) {
        EXPECT_TRUE(ArchiveLists(archive, "20240605"));
        EXPECT_FALSE(DayFilesThere(log_, "20240605"));
    } else {
        EXPECT_TRUE(DayFilesThere(log_, "20240605"));
    }
    EXPECT_EQ(testsupport::LeftBehind({log_, dir_.path()}), std::vector<std::string>{});
}

}  // namespace

namespace {

// An extract of a new day killed at each of its steps leaves aside files,
// or a committed change file beside them; listing the folder's days
// finishes what it finds: the day is listed when its change had committed,
// whole, and nothing of the change is left either way.
TEST_F(StoreProcesses, ListingTheFolderFinishesAKilledNewDaysChange) {
    const std::string archive = ArchiveOfA("a.arc");
    int killed = 0, committed = 0;
    for (int step = 0;; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        for (const auto& e : std::filesystem::directory_iterator(log_)) std::filesystem::remove(e.path());
        Process p = Logbook(log_, {"extract", archive, "20240603"}, "kill:files.*:" + std::to_string(step));
        const int rc = Finish(p);
        if (rc == 0) break;  // the extract ran to its end before that step
        ASSERT_EQ(rc, -SIGKILL) << testsupport::Stderr(p);
        ++killed;
        const bool changeFile = std::filesystem::exists(log_ + "/20240603.lbx");
        committed += changeFile;
        logbook::Catalogue list;
        ASSERT_EQ(list.Open(log_), S_OK);
        std::string days;
        list.GetDateStrings(&days);
        EXPECT_EQ(testsupport::LeftBehind({log_}), std::vector<std::string>{});
        EXPECT_EQ(days == "20240603", DayFilesThere(log_, "20240603")) << days;
        if (changeFile) {
            EXPECT_EQ(days, "20240603") << "a committed extract is missing from the list";
        }
        if (days == "20240603") {
            std::map<std::string, std::multiset<int>> seen;
            ASSERT_TRUE(DayRecords(log_, "20240603", &seen));
            EXPECT_EQ(seen, (std::map<std::string, std::multiset<int>>{{"A", Numbers(30)}}));
        }
    }
    EXPECT_GT(killed, 0);
    EXPECT_GT(committed, 0);
    std::printf("STEPS listing after a killed new-day extract: killed=%d committed=%d\n", killed, committed);
}

}  // namespace

namespace {

// Whatever a change of a day leaves when it is killed at any of its steps
// (an extract of a new day, an archive run deleting the day), or when the
// unlink of a deletion's change file fails, is finished by the next program
// that lists or changes the folder's days, whichever of them it is, and
// whatever day it works on (the recorder and the grid after every other
// step by turns, the others after each): nothing of the change is left, a committed
// extract's day is there whole (and in the recorder's list of day files), a
// committed deletion's day is gone.  Each follower of a step has a lane of
// its own (its folder, archives and picture), and the lanes of several steps
// run side by side: the recorder's and the grid's runs mostly wait for the
// recorder's stop.
TEST_F(StoreProcesses, EveryListerAndChangerFinishesAKilledChange) {
    const std::string archive = ArchiveOfA("a.arc");
    const std::string src = dir_.file("src-days");
    std::filesystem::create_directory(src);
    RecordDay(src, Lines("A", 30));
    RecordDay(src, Lines("E", 10, "2024-06-05"));
    struct Lane {
        std::string log, archive, other, deleted, grid;
    };
    constexpr int kStepsAtOnce = 4, kFollowersOfAStep = 3;
    std::vector<Lane> lanes;
    for (int i = 0; i < kStepsAtOnce * kFollowersOfAStep; ++i) {
        const std::string folder = dir_.file("lane" + std::to_string(i));
        lanes.push_back({folder + "/log", folder + "/a.arc", folder + "/other.arc", folder + "/deleted.arc",
                         folder + "/grid.png"});
        std::filesystem::create_directories(lanes.back().log);
        std::filesystem::copy_file(archive, lanes.back().archive);
    }
    using Args = std::vector<std::string>;
    struct Change {
        const char* what;
        std::function<Args(const Lane&)> args;
        bool dayBefore;     // the folder holds the day before the change
        const char* point;  // the steps walked: kill or fail at each
    } changes[] = {
        {"extract of a new day", [](const Lane& l) { return Args{"extract", l.archive, "20240603"}; }, false,
         "kill:files.*:"},
        {"deletion by archive --delete", [](const Lane& l) { return Args{"archive", l.deleted, "20240603", "--delete"}; },
         true, "kill:files.*:"},
        {"deletion whose unlinks fail", [](const Lane& l) { return Args{"archive", l.deleted, "20240603", "--delete"}; },
         true, "fail:files.delete:"},
    };
    struct Follower {
        const char* what;
        std::function<Process(const Lane&)> start;
    } followers[] = {
        {"list", [&](const Lane& l) { return Logbook(l.log, {"list", l.archive}); }},
        {"archive", [&](const Lane& l) { return Logbook(l.log, {"archive", l.other, "20240605"}); }},
        {"record", [&](const Lane& l) { return Record(l.log, Lines("R", 3, "2024-06-05")); }},
        {"logbook-grid",
         [&](const Lane& l) {
             return testsupport::StartProcess(
                 {host_, "logbook-grid", "--folder", l.log, "--day", "20240605", "--out", l.grid}, Env(""));
         }},
    };
    int left = 0, committed = 0;
    // The sanitizer trees, which cap their sweeps, walk every third step.
    const int stride = testsupport::SweepMostSteps() > 0 ? 3 : 1;
    // A step's change, stopped in a lane, and the follower that finishes it.
    struct Run {
        int step;
        const Follower* follower;
        const Lane* lane;
        Process change, next;
        bool follows = false, dayMeant = false;
    };
    for (const Change& c : changes) {
        bool ranThrough = false;
        for (int first = 0; !ranThrough; first += kStepsAtOnce * stride) {
            ASSERT_LT(first, 400) << "the change never runs through";
            std::vector<Run> runs;
            for (int k = 0; k < kStepsAtOnce; ++k) {
                const int step = first + k * stride;
                for (const Follower& f : followers) {
                    // The recorder and the grid take seconds each (the recorder's
                    // start and stop): they follow every other step by turns.
                    const std::string follower = f.what;
                    if ((follower == "record" && step % 2) || (follower == "logbook-grid" && step % 2 == 0)) continue;
                    runs.push_back({step, &f, &lanes.at(runs.size()), {}, {}});
                }
            }
            for (Run& r : runs) {
                const Lane& lane = *r.lane;
                for (const auto& e : std::filesystem::directory_iterator(lane.log)) std::filesystem::remove(e.path());
                for (const std::string& file : {lane.other, lane.deleted}) std::filesystem::remove(file);
                for (const char* day : {"20240605", c.dayBefore ? "20240603" : nullptr})
                    for (const char* extension : {".lbk", ".lbt"})
                        if (day)
                            std::filesystem::copy_file(src + "/" + day + extension, lane.log + "/" + day + extension);
                r.change = Logbook(lane.log, c.args(lane), c.point + std::to_string(r.step));
            }
            for (Run& r : runs) {
                const std::string& log = r.lane->log;
                const int rc = Finish(r.change);
                if (testsupport::LeftBehind({log}).empty()) {
                    // Nothing of the change left: the step came after the
                    // change was over (or never came).
                    ranThrough = ranThrough || rc == 0;
                    continue;
                }
                ++left;
                const bool changeFile = std::filesystem::exists(log + "/20240603.lbx");
                committed += changeFile;
                // Where the day is meant to be: a committed extract carries
                // through; a deletion is done once its record file is gone.
                r.dayMeant = c.dayBefore ? std::filesystem::exists(log + "/20240603.lbk")
                                         : changeFile || std::filesystem::exists(log + "/20240603.lbk");
                r.next = r.follower->start(*r.lane);
                r.follows = true;
            }
            for (Run& r : runs) {
                if (!r.follows) continue;
                SCOPED_TRACE(std::string(c.what) + " stopped at step " + std::to_string(r.step) + ", then " +
                             r.follower->what);
                const std::string& log = r.lane->log;
                EXPECT_EQ(Finish(r.next), 0) << testsupport::Stderr(r.next);
                EXPECT_EQ(testsupport::LeftBehind({log}), std::vector<std::string>{});
                EXPECT_EQ(DayFilesThere(log, "20240603"), r.dayMeant);
                EXPECT_EQ(std::filesystem::exists(log + "/20240603.lbt"), r.dayMeant) << "an orphan remark file";
                if (std::string(r.follower->what) == "record") {
                    EXPECT_EQ(testsupport::Stdout(r.next).find("20240603.lbk") != std::string::npos, r.dayMeant)
                        << testsupport::Stdout(r.next);
                }
                if (r.dayMeant) {
                    std::map<std::string, std::multiset<int>> seen;
                    ASSERT_TRUE(DayRecords(log, "20240603", &seen));
                    EXPECT_EQ(seen, (std::map<std::string, std::multiset<int>>{{"A", Numbers(30)}}));
                }
            }
        }
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(committed, 0);
    std::printf("STEPS changes that left files, each then finished by list, archive, record, logbook-grid: left=%d "
                "committed=%d\n",
                left, committed);
}

// The lock lives with the store: every program that reaches the folder
// reaches its lock, whatever /tmp it has and whoever runs it.

using journal_test::Lines;
using journal_test::Numbers;
using journal_test::StoreProcesses;
using testsupport::Continue;
using testsupport::Process;
using testsupport::Stderr;
using testsupport::WaitStopped;
using Tags = std::map<std::string, std::multiset<int>>;

std::string LockFileOf(const std::string& folder) { return folder + "/.zl-lock"; }

// What the day holds after two extracts of archives A (30 records) and B
// (20): the one that answered success's, nothing when neither did.
Tags DayAfter(int aRc, int bRc) {
    return aRc == 0 ? Tags{{"A", Numbers(30)}} : bRc == 0 ? Tags{{"B", Numbers(20)}} : Tags{};
}

// Two extracts of a day the folder does not hold, one of them with a
// private /tmp, the other held inside its change: one is refused, saying
// that another program holds the day, and the day is one archive's whole.
TEST_F(StoreProcesses, AnExtractWithAPrivateTmpIsKeptOutOfADayAnotherChanges) {
    const std::string a = ArchiveOfA("a.arc"), b = ArchiveOfA("b.arc", "B", 20);
    Process first = Logbook(log_, {"extract", a, "20240603"}, "stop:logbook.change.rename:0");
    ASSERT_TRUE(WaitStopped(first, kTimeoutMs)) << Stderr(first);
    Process second = Logbook(log_, {"extract", b, "20240603"}, "stop:logbook.change.rename:0", PrivateTmp());
    const auto [firstRc, secondRc] = RunIntoTheWindow(first, second);

    EXPECT_FALSE(firstRc == 0 && secondRc == 0) << "both extracts answered success";
    Tags seen;
    ASSERT_TRUE(DayRecords(log_, "20240603", &seen)) << "the day is mixed or missing";
    EXPECT_EQ(seen, DayAfter(firstRc, secondRc));
    const std::string refused = Stderr(firstRc == 0 ? second : first);
    EXPECT_NE(refused.find("another program holds the lock file " + LockFileOf(log_)), std::string::npos) << refused;
    EXPECT_EQ(testsupport::LeftBehind({log_}), std::vector<std::string>{});
}

// A recorder with a private /tmp starting the day an extract holds waits
// for the extract, then records: every record of both is in the day.
TEST_F(StoreProcesses, ARecorderWithAPrivateTmpLosesNoRecordOfADayAnExtractHolds) {
    const std::string archive = ArchiveOfA("a.arc");
    Process extract = Logbook(log_, {"extract", archive, "20240603"}, "stop:logbook.change.rename:0");
    ASSERT_TRUE(WaitStopped(extract, kTimeoutMs)) << Stderr(extract);
    // Held where it finds the day taken, or else at its first record.
    Process recorder = Record(log_, Lines("B", 20), "stop:locks.wait:0;stop:files.write:0", PrivateTmp());
    ASSERT_TRUE(WaitStopped(recorder, kTimeoutMs)) << Stderr(recorder);
    Continue(extract);
    EXPECT_EQ(Finish(extract), 0) << Stderr(extract);
    Continue(recorder);
    EXPECT_EQ(Finish(recorder), 0) << Stderr(recorder);
    Tags seen;
    ASSERT_TRUE(DayRecords(log_, "20240603", &seen));
    EXPECT_EQ(seen, (Tags{{"A", Numbers(30)}, {"B", Numbers(20)}}));
    EXPECT_EQ(testsupport::LeftBehind({log_}), std::vector<std::string>{});
}

// The lock file removed while an extract holds the day, before it
// commits (a cleaner of old files): a second extract takes the day on a
// new lock file and is held before its own commit; the first, finding its
// hold gone, commits nothing, touches nothing of the second's, and says
// so.  Never both; the day is one archive's whole.
TEST_F(StoreProcesses, ALockFileRemovedWhileAnExtractHoldsTheDayLetsNoSecondChangeMixIt) {
    const std::string a = ArchiveOfA("a.arc"), b = ArchiveOfA("b.arc", "B", 20);
    // Held with its new files aside, right before its change file's rename.
    Process first = Logbook(log_, {"extract", a, "20240603"}, "stop:logbook.change.rename:0");
    ASSERT_TRUE(WaitStopped(first, kTimeoutMs)) << Stderr(first);
    ASSERT_TRUE(std::filesystem::remove(LockFileOf(log_)));
    Process second = Logbook(log_, {"extract", b, "20240603"}, "stop:logbook.change.rename:0");
    const auto [firstRc, secondRc] = RunIntoTheWindow(first, second);

    EXPECT_FALSE(firstRc == 0 && secondRc == 0) << "both extracts answered success";
    Tags seen;
    ASSERT_TRUE(DayRecords(log_, "20240603", &seen)) << "the day is mixed or missing";
    EXPECT_EQ(seen, DayAfter(firstRc, secondRc));
    if (firstRc != 0) {
        EXPECT_NE(Stderr(first).find("the lock file " + LockFileOf(log_) + " was removed while this program held it"),
                  std::string::npos)
            << Stderr(first);
    }
    EXPECT_EQ(testsupport::LeftBehind({log_}), std::vector<std::string>{});
}

// The same, the second extract run through while the first is held: it
// answers success (with --delete, the archive lets go of the day), then
// the first, refused at its commit, cleans up only what it made itself --
// nothing -- and never the day the second made under the same name.
TEST_F(StoreProcesses, AnExtractThatLostItsLockFileLeavesTheDayAnotherExtractMade) {
    for (const bool del : {false, true}) {
        SCOPED_TRACE(del ? "the second with --delete" : "the second keeping its archive");
        const std::string tag = del ? "D" : "B";
        const std::string a = ArchiveOfA(tag + "a.arc"), b = ArchiveOfA(tag + "b.arc", tag, 20);
        Process first = Logbook(log_, {"extract", a, "20240603"}, "stop:logbook.change.rename:0");
        ASSERT_TRUE(WaitStopped(first, kTimeoutMs)) << Stderr(first);
        ASSERT_TRUE(std::filesystem::remove(LockFileOf(log_)));
        std::vector<std::string> args = {"extract", b, "20240603"};
        if (del) args.push_back("--delete");
        EXPECT_EQ(Run(log_, args), 0);
        Continue(first);
        EXPECT_EQ(Finish(first), 1) << Stderr(first);
        EXPECT_NE(Stderr(first).find("the lock file " + LockFileOf(log_) + " was removed while this program held it"),
                  std::string::npos)
            << Stderr(first);
        Tags seen;
        ASSERT_TRUE(DayRecords(log_, "20240603", &seen)) << "the second extract's day is gone or mixed";
        EXPECT_EQ(seen, (Tags{{tag, Numbers(20)}}));
        EXPECT_EQ(testsupport::LeftBehind({log_}), std::vector<std::string>{});
        for (const char* extension : {".lbk", ".lbt"}) std::filesystem::remove(log_ + "/20240603" + extension);
    }
}

// Another user (uid 65534) who may write a user's log book folder puts
// something else at its lock file's name: a change is refused, saying
// which lock file cannot be used and why; nothing is made where a link
// points, and the day stays out of the folder.
TEST_F(StoreProcesses, AnotherUsersThingAtTheLockFilesNameRefusesAChangeSayingWhy) {
    const std::string archive = ArchiveOfA("a.arc");
    ASSERT_EQ(chown(log_.c_str(), 65534, 65534), 0);
    const std::string target = dir_.file("made-through-the-link");
    for (const testsupport::OddFile& c : testsupport::OddFiles(target)) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make(LockFileOf(log_)));
        ASSERT_EQ(lchown(LockFileOf(log_).c_str(), 65534, 65534), 0);
        Process p = Logbook(log_, {"extract", archive, "20240603"});
        EXPECT_EQ(Finish(p), 1);
        EXPECT_NE(Stderr(p).find("the lock file " + LockFileOf(log_) + " is " + c.what), std::string::npos)
            << Stderr(p);
        EXPECT_FALSE(DayFilesThere(log_, "20240603"));
        EXPECT_FALSE(std::filesystem::exists(target));
        std::filesystem::remove(LockFileOf(log_));
    }
}

// A reader that may not write the folder meets a change of the day as the
// owner's reader does: it waits for a live one to end and reads the day
// it made; and where a kill left a change (at every step of an extract
// over the day), which it cannot finish, it reads the day as that change
// left it, whole: the new day once the change committed, the old one
// before; the owner's next reader finishes the change and reads the same.
TEST_F(StoreProcesses, AReaderWhoMayNotWriteTheFolderWaitsAndReadsWhatAKilledChangeLeft) {
    const std::string archive = ArchiveOfA("a.arc");
    for (const std::string& f : {dir_.path(), log_, dir_.file("registry")})
        std::filesystem::permissions(f, std::filesystem::perms(0755));
    const auto readers = MayNotWrite(log_);
    const std::string bDay = dir_.file("b-day");
    std::filesystem::create_directory(bDay);
    RecordDay(bDay, Lines("B", 20));
    auto startFromB = [&] {
        for (const auto& e : std::filesystem::directory_iterator(log_)) std::filesystem::remove(e.path());
        for (const char* extension : {".lbk", ".lbt"})
            std::filesystem::copy_file(bDay + "/20240603" + extension, log_ + "/20240603" + extension);
    };
    const Tags a{{"A", Numbers(30)}}, b{{"B", Numbers(20)}};
    auto dumpAs = [&](const std::vector<std::string>& startedBy, Tags* seen) {
        Process p = Logbook(log_, {"dump", "20240603"}, "", startedBy);
        const int rc = Finish(p);
        EXPECT_TRUE(TaggedRecords(testsupport::Stdout(p), seen)) << "a mixed day";
        return rc == 0 ? std::string() : Stderr(p);
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader[0]);
        startFromB();
        Process extract = Logbook(log_, {"extract", archive, "20240603", "--replace"}, "stop:logbook.change.rename:0");
        ASSERT_TRUE(WaitStopped(extract, kTimeoutMs)) << Stderr(extract);
        Process p = Logbook(log_, {"dump", "20240603"}, "", reader);
        EXPECT_FALSE(WaitStopped(p, 500));
        EXPECT_FALSE(p.done) << "the reader did not wait for the change: " << Stderr(p);
        Continue(extract);
        EXPECT_EQ(Finish(extract), 0) << Stderr(extract);
        EXPECT_EQ(Finish(p), 0) << Stderr(p);
        Tags seen;
        EXPECT_TRUE(TaggedRecords(testsupport::Stdout(p), &seen));
        EXPECT_EQ(seen, a);
    }
    int killed = 0, committed = 0;
    for (int step = 0;; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        startFromB();
        Process p = Logbook(log_, {"extract", archive, "20240603", "--replace"}, "kill:files.*:" + std::to_string(step));
        const int rc = Finish(p);
        if (rc == 0) break;
        ASSERT_EQ(rc, -SIGKILL) << Stderr(p);
        ++killed;
        const bool changeFile = std::filesystem::exists(log_ + "/20240603.lbx");
        committed += changeFile;
        Tags seen;
        const auto& reader = readers[size_t(step) % readers.size()];
        EXPECT_EQ(dumpAs(reader, &seen), "") << reader[0];
        EXPECT_TRUE(seen == a || seen == b) << reader[0] << ": neither day whole";
        if (changeFile) {
            EXPECT_EQ(seen, a) << reader[0] << ": the committed change is not read";
        }
        Tags owners;
        EXPECT_EQ(dumpAs({}, &owners), "");
        EXPECT_EQ(owners, seen) << "the owner's reader finished the change otherwise";
        EXPECT_EQ(testsupport::LeftBehind({log_}), std::vector<std::string>{});
    }
    EXPECT_GT(killed, 0);
    EXPECT_GT(committed, 0);
    std::printf("STEPS readers who may not write after a killed extract: killed=%d committed=%d\n", killed, committed);
}

// An archive that this user may not write (another user's folder, a
// read-only mount) is listed and extracted from into the user's own
// folder; a change of it is refused saying why, the archive as it was.
TEST_F(StoreProcesses, AnArchiveThatMayNotBeWrittenIsListedAndExtractedFrom) {
    const std::string archive = ArchiveOfA("a.arc");
    const std::string shelf = dir_.file("shelf"), own = dir_.file("own");
    std::filesystem::create_directory(shelf);
    std::filesystem::create_directory(own);
    const std::string shelved = shelf + "/a.arc";
    std::filesystem::copy_file(archive, shelved);
    for (const std::string& f : {dir_.path(), shelf, dir_.file("registry")})
        std::filesystem::permissions(f, std::filesystem::perms(0755));
    ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    const std::string before = testsupport::ReadWhole(shelved);
    for (const auto& reader : MayNotWrite(shelf)) {
        SCOPED_TRACE(reader[0]);
        for (const auto& e : std::filesystem::directory_iterator(own)) std::filesystem::remove(e.path());
        Process list = Logbook(own, {"list", shelved}, "", reader);
        EXPECT_EQ(Finish(list), 0) << Stderr(list);
        EXPECT_NE(testsupport::Stdout(list).find("archive holds: 20240603"), std::string::npos);
        Process extract = Logbook(own, {"extract", shelved, "20240603"}, "", reader);
        EXPECT_EQ(Finish(extract), 0) << Stderr(extract);
        std::map<std::string, std::multiset<int>> seen;
        EXPECT_TRUE(DayRecords(own, "20240603", &seen));
        EXPECT_EQ(seen, (std::map<std::string, std::multiset<int>>{{"A", Numbers(30)}}));
        for (const auto& e : std::filesystem::directory_iterator(own)) std::filesystem::remove(e.path());
        Process moved = Logbook(own, {"extract", shelved, "20240603", "--delete"}, "", reader);
        EXPECT_EQ(Finish(moved), 1);
        EXPECT_NE(Stderr(moved).find("cannot be written"), std::string::npos) << Stderr(moved);
        EXPECT_NE(Stderr(moved).find("it is only read here; nothing changed"), std::string::npos) << Stderr(moved);
        EXPECT_FALSE(DayFilesThere(own, "20240603"));
        EXPECT_EQ(testsupport::ReadWhole(shelved), before);
    }
    EXPECT_FALSE(std::filesystem::exists(LockFileOf(shelf)));
}

// Neither a /tmp that another user spoiled, nor a read-only one, nor
// another user stops those who may read or change a store: each program
// below, run in turn, does its work.
TEST_F(StoreProcesses, NoTmpAndNoOtherUserStopsThoseWhoMayUseTheStore) {
    const std::string archive = ArchiveOfA("a.arc");
    // The other user's programs reach the fixture's files.
    for (const std::string& f : {dir_.path(), log_, dir_.file("registry")})
        std::filesystem::permissions(f, std::filesystem::perms(0755));
    const std::string users = dir_.file("users"), readOnly = dir_.file("read-only");
    for (const std::string& f : {users, readOnly}) std::filesystem::create_directory(f);
    ASSERT_EQ(chown(users.c_str(), 65534, 65534), 0);
    const std::string usersArchive = users + "/a.arc";
    std::filesystem::copy_file(archive, usersArchive);
    ASSERT_EQ(chown(usersArchive.c_str(), 65534, 65534), 0);
    RecordDay(readOnly, Lines("R", 5));
    std::filesystem::remove(LockFileOf(readOnly));
    const std::vector<std::string> readOnlyFolder = MayNotWrite(readOnly)[1];
    struct Step {
        const char* what;
        std::vector<std::string> startedBy;
        std::string folder;
        std::vector<std::string> args;
    } steps[] = {
        {"a change with a /tmp whose lock folder another user made a file",
         PrivateTmp("touch /tmp/.zl-locks && chown 65534 /tmp/.zl-locks &&"), log_, {"extract", archive, "20240603"}},
        {"a reader with a read-only /tmp", PrivateTmp("mount -o remount,ro /tmp &&"), log_, {"dump", "20240603"}},
        {"a reader who may only read the folder", AsNobody(), log_, {"dump", "20240603"}},
        {"root making the lock file of a user's folder", {}, users, {"extract", usersArchive, "20240603"}},
        {"that user changing the store", AsNobody(), users, {"extract", usersArchive, "20240603", "--replace"}},
        {"a reader of a read-only folder", readOnlyFolder, readOnly, {"dump", "20240603"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Process p = Logbook(s.folder, s.args, "", s.startedBy);
        EXPECT_EQ(Finish(p), 0) << Stderr(p);
        if (s.args[0] == "dump") { EXPECT_NE(testsupport::Stdout(p), ""); }
    }
    struct stat made{};
    ASSERT_EQ(stat(LockFileOf(users).c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, 65534u);
    EXPECT_FALSE(std::filesystem::exists(LockFileOf(readOnly)));
}

}  // namespace
