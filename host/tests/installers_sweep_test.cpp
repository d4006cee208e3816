// chart-host's installer commands run as chart-host runs them (the
// command's function with the words of its command line) inside this
// process, so that each step they take in the registry and the file system
// can be made to fail, or the run killed there.  After each run the exit
// status says whether the work was done (a run exiting 0 shows and says
// what a clean run does), a failure is said on stderr under the command's
// name (one after the work was done says that it stays), and
// the registry and the files hold the state before the run or after it,
// never a part of it (where a part stays by the user's leave, the test names
// it): no half registration, and no short file under a real name.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host.h"
#include "interfaces/dbinstall.h"
#include "platform/faults.h"
#include "platform/registry.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/process.h"
#include "testsupport/registry_dump.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string Slurp(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

// `chart-host WORDS…` as its main runs it, with what it prints caught.
Outcome ChartHost(const std::vector<std::string>& words) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int savedOut = ::dup(1), savedErr = ::dup(2);
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    Outcome o;
    try {
        host::SetRunningCommand(words[0].c_str());
        o.status = host::FindCommand(words[0])({words.begin() + 1, words.end()});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chart-host %s: %s\n", words[0].c_str(), e.what());
        o.status = 1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    o.out = Slurp(out);
    o.err = Slurp(err);
    return o;
}

// What a run may change: the installation's registry, both hives (the
// chart catalogue's current database among it), and every folder and file
// of the work folder (what a file holds included).
struct WorkState {
    std::string registry;
    std::map<std::string, std::string> files;  // relative path -> contents ("/" for a folder)
    bool operator==(const WorkState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const WorkState& s) {
    os << s.registry << "\n";
    for (const auto& [path, contents] : s.files) os << "  " << path << ": " << contents << "\n";
    return os;
}

// The fault points of one kind of step and the errors each is failed with.
struct Points {
    const char* point;
    std::vector<HRESULT> errors;
};
const Points kPoints[] = {
    {"registry.*", {E_FAIL}},
    {"files.*", testsupport::CommonFileErrors()},
};

class InstallerRuns : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("installer-runs-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(Work());
        zl::SetRegistryStorePath((Work() / "registry").c_str());
    }
    void TearDown() override {
        zl::faults::Reset();
        zl::SetRegistryStorePath(nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path Work() const { return root_ / "work"; }
    std::string At(const std::string& relative) const { return (Work() / relative).string(); }

    // A folder of chart cells, with a DBINFO.TXT when it names its database.
    std::string Cells(const std::string& folder, const char* info = nullptr, const char* extra = nullptr) {
        const fs::path f = Work() / folder;
        fs::create_directories(f);
        std::ofstream(f / "CELL1.000") << folder << " one";
        std::ofstream(f / "CELL2.000") << folder << " two";
        if (extra) std::ofstream(f / extra) << folder << " extra";
        if (info) std::ofstream(f / "DBINFO.TXT") << info;
        return f.string();
    }
    void SetKeyPath() {
        zl::RegistryTransaction t;
        ASSERT_EQ(t.SetString(HKEY_LOCAL_MACHINE, kInstallationEnumKey, "KeyPath", (At("data") + "/").c_str()),
                  ERROR_SUCCESS);
        ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
    }
    void MustRun(const std::vector<std::string>& words) {
        const Outcome o = ChartHost(words);
        ASSERT_EQ(o.status, 0) << o.out << o.err;
    }

    WorkState Now() const {
        WorkState s;
        s.registry = testsupport::RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar") + "\n" +
                     testsupport::RegistryText(HKEY_CURRENT_USER, "SOFTWARE\\Zelmar");
        for (auto it = fs::recursive_directory_iterator(Work()); it != fs::recursive_directory_iterator(); ++it) {
            const std::string path = fs::relative(it->path(), Work()).string();
            if (path.rfind("registry", 0) == 0) continue;
            if (it->is_directory()) {
                s.files[path] = "/";
                continue;
            }
            std::ifstream in(it->path());
            s.files[path] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return s;
    }
    // The work folder as it is now, to be put back before each run.
    void Keep() {
        fs::remove_all(root_ / "kept");
        fs::copy(Work(), root_ / "kept", fs::copy_options::recursive);
    }
    void PutBack() {
        fs::remove_all(Work());
        fs::copy(root_ / "kept", Work(), fs::copy_options::recursive);
    }

    using Partial = std::function<bool(const WorkState& before, const WorkState& after, const WorkState& now)>;
    // Runs the command once as it is, then with each step of each kind
    // failing in turn, then killed at sampled steps.  `partial` says of a
    // state after a failed run that is neither before nor after whether it
    // is the part the user let stay, `killed` the same after a kill.
    // Prints the steps and how many of them ended otherwise than whole.
    // `again` is the command a user runs after a failed or killed run (the
    // same words when empty).
    void Sweep(const char* what, const std::vector<std::string>& words, const Partial& partial = {},
               const Partial& killed = {}, std::vector<std::string> again = {}) {
        if (again.empty()) again = words;
        Keep();
        const WorkState before = Now();
        const Outcome clean = ChartHost(words);
        ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
        const WorkState after = Now();
        ASSERT_NE(before, after);
        for (const Points& p : kPoints) {
            Outcome o;
            int bad = 0, part = 0;
            const auto steps = testsupport::SweepFailures(
                p.point, p.errors, [&] { PutBack(); }, [&] { o = ChartHost(words); },
                [&](int step, HRESULT hr) {
                    SCOPED_TRACE(std::string(what) + ": " + p.point + " step " + std::to_string(step) +
                                 " failing with " + std::to_string(unsigned(hr)));
                    const WorkState now = Now();
                    const std::vector<std::string> left = testsupport::LeftBehind({Work().string()});
                    // A run that failed after its work was done says so:
                    // that work stays.
                    const bool doneSaid = o.status != 0 && now == after && o.err.find(", which stays so") != std::string::npos;
                    const bool named = o.status != 0 && now != before &&
                                       ((partial && partial(before, after, now)) || doneSaid);
                    const bool said = o.err.find("chart-host " + words[0] + ": ") != std::string::npos;
                    const bool whole =
                        (o.status == 0 ? now == after && o.out == clean.out && o.err == clean.err : said && (now == before || named)) &&
                        left.empty();
                    part += whole && named ? 1 : 0;
                    if (o.status == 0) {
                        EXPECT_EQ(now, after) << o.out << o.err;
                        // What a clean run warns of (cells the chart engine
                        // cannot open), and nothing else.
                        EXPECT_EQ(o.err, clean.err) << "exit 0 with a failure said";
                        EXPECT_EQ(o.out, clean.out) << "exit 0, shown otherwise than by a clean run";
                    } else {
                        EXPECT_TRUE(now == before || named) << now << o.out << o.err;
                        EXPECT_TRUE(said) << "exit " << o.status << " without saying why: " << o.out << o.err;
                    }
                    EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
                    bad += whole && (now == after || AgainToTheEnd(again, after, true, false)) ? 0 : 1;
                });
            EXPECT_GT(steps.count, 0) << p.point;
            std::printf("%s: %s: %d steps, %d runs (%zu errors each): %d ending otherwise than whole, %d in the part "
                        "named\n",
                        what, p.point, steps.count, steps.count * int(p.errors.size()), p.errors.size(), bad, part);
            // Killed at a step: what it left is before or after, or the part
            // named; the next run ends where a whole run ends.
            int kills = 0, killsBad = 0;
            asideAfterKills_ = 0;
            // Every step of a short command, a sample of a long one.
            for (int step : testsupport::SampleSteps(steps.count, steps.count <= 30 ? steps.count : 6)) {
                SCOPED_TRACE(std::string(what) + ": " + p.point + " killed at step " + std::to_string(step));
                PutBack();
                testsupport::KillChildAt(p.point, step, [&] { ChartHost(words); });
                const WorkState now = Now();
                const bool whole = now == before || now == after || (killed && killed(before, after, now));
                EXPECT_TRUE(whole) << now;
                ++kills;
                killsBad += whole && AgainToTheEnd(again, after, now != after, true) ? 0 : 1;
            }
            std::printf("%s: %s: %d kills: %d ending otherwise than whole or not mended by the next run, %d leaving "
                        "a hive's aside file of the killed run\n",
                        what, p.point, kills, killsBad, asideAfterKills_);
        }
    }

    // The command run again, cleanly, after a failed or killed run: it ends
    // where a whole run ends, and leaves no aside, change or work file of
    // either run behind.  Whether it did.
    // (A run that ended where a whole run ends has nothing to do again:
    // `run` is false, and only what the two left behind is looked at.)
    // A hive rewrite killed leaves its aside file in the registry's own
    // folder until that hive is rewritten (a run that the kill left ending
    // where a whole run ends rewrites nothing): after a kill those are
    // counted (asideAfterKills_) rather than failed.  Nothing stays in the
    // user's folders.
    bool AgainToTheEnd(const std::vector<std::string>& words, const WorkState& after, bool run, bool killed) {
        const Outcome again = run ? ChartHost(words) : Outcome{0, "", ""};
        WorkState now = Now();
        std::vector<std::string> left = testsupport::LeftBehind({Work().string()});
        if (killed) {
            const std::string store = (Work() / "registry").string() + "/";
            const auto aside = [&store](const std::string& path) {
                const std::string tail = ".hive.zlpart";
                return path.rfind(store, 0) == 0 && path.size() > tail.size() &&
                       path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
            };
            const size_t all = left.size();
            std::erase_if(left, aside);
            std::erase_if(now.files, [&](const auto& file) { return aside((Work() / file.first).string()); });
            asideAfterKills_ += all != left.size() ? 1 : 0;
        }
        EXPECT_EQ(again.status, 0) << "the next run: " << again.out << again.err;
        EXPECT_EQ(now, after) << "the next run";
        EXPECT_TRUE(left.empty()) << "left behind after the next run: " << left.front();
        return again.status == 0 && now == after && left.empty();
    }
    int asideAfterKills_ = 0;

    fs::path root_;
};

// A failed update of a copy onto an earlier one: the registry as before,
// every file the copy added gone again, and each file the user let it
// replace holding its old or its new contents, whole.
bool ReplacedFilesOnly(const WorkState& before, const WorkState& after, const WorkState& now) {
    if (now.registry != before.registry || now.files.size() != before.files.size()) return false;
    for (const auto& [path, contents] : now.files) {
        const auto was = before.files.find(path);
        const auto will = after.files.find(path);
        if (was == before.files.end()) return false;
        if (contents != was->second && (will == after.files.end() || contents != will->second)) return false;
    }
    return true;
}

// A run killed during its copy: each file holds its old or its new
// contents, whole; a killed copy may leave its aside files and what it had
// copied (the wizard was not there any more to take it away).
bool KilledDuringTheCopy(const WorkState& before, const WorkState& after, const WorkState& now) {
    if (now.registry != before.registry) return false;
    for (const auto& [path, contents] : now.files) {
        if (path.size() > 7 && path.compare(path.size() - 7, 7, ".zlpart") == 0) continue;
        const auto was = before.files.find(path);
        const auto will = after.files.find(path);
        const bool old = was != before.files.end() && contents == was->second;
        const bool fresh = will != after.files.end() && contents == will->second;
        if (!old && !fresh) return false;
    }
    return true;
}

// A registration killed before its values are written: its cache folders
// may stand made and empty; the registry, both hives (the folder used last
// is the user's, the registration the machine's), is as it was.
bool KilledBeforeTheRegistration(const WorkState& before, const WorkState&, const WorkState& now) {
    if (now.registry != before.registry) return false;
    for (const auto& [path, contents] : now.files) {
        const auto was = before.files.find(path);
        if (was == before.files.end() ? contents != "/" : contents != was->second) return false;
    }
    return now.files.size() >= before.files.size();
}

// chart-host as a user starts it: a program of its own, on this test's registry.
class InstallerProcesses : public InstallerRuns {
protected:
    void SetUp() override {
        InstallerRuns::SetUp();
        const char* build = std::getenv("ZL_BUILD_DIR");
        if (!build) GTEST_SKIP() << "ZL_BUILD_DIR names no build folder holding chart-host";
        host_ = std::string(build) + "/bin/chart-host";
        ASSERT_TRUE(fs::exists(host_)) << host_;
    }
    testsupport::Process Start(std::vector<std::string> words, const std::string& faults = "") const {
        words.insert(words.begin(), host_);
        std::vector<std::string> env{"ZL_REGISTRY=" + Registry()};
        if (!faults.empty()) env.push_back("ZL_FAULTS=" + faults);
        return testsupport::StartProcess(words, env);
    }
    std::string Registry() const { return (Work() / "registry").string(); }
    // The names the registry's folder holds.
    std::set<std::string> RegistryFiles() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(Registry())) names.insert(e.path().filename().string());
        return names;
    }
    std::string host_;
};

// A stowage stopped while it holds the registry (Ctrl-Z in its terminal, a
// debugger) keeps another stowage out for the registry's wait only: that
// one is refused within it, says that another program holds the registry
// store, and writes nothing; so do a registration of a server and the
// installation wizard.
// Continued, the first registers wholly.
TEST_F(InstallerProcesses, AStowageStoppedHoldingTheRegistryHoldsAnotherOffOnlyForTheWait) {
    SetKeyPath();
    const std::string world = Cells("charts/World"), other = Cells("charts/Other");
    const WorkState before = Now();
    // Held as it writes its commit of both hives.
    testsupport::Process first = Start({"stowage", "--name", "World", "--folder", world}, "stop:registry.open:0");
    ASSERT_TRUE(testsupport::WaitStopped(first, 30000)) << testsupport::Stderr(first);
    const auto start = std::chrono::steady_clock::now();
    testsupport::Process second = Start({"stowage", "--name", "Other", "--folder", other});
    const int code = testsupport::WaitExit(second, 60000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(code, 1) << testsupport::Stderr(second);
    EXPECT_GE(seconds, 9.5);
    EXPECT_LE(seconds, 20.0);
    EXPECT_NE(testsupport::Stderr(second).find("Another program holds the registry store"), std::string::npos)
        << testsupport::Stderr(second);
    // What the stopped one made before its commit (its cache folders) is its own.
    const WorkState refused = Now();
    EXPECT_EQ(refused.registry, before.registry) << "the refused stowage wrote something";
    for (const auto& [path, contents] : refused.files)
        EXPECT_TRUE(before.files.count(path) || path.find("Other") == std::string::npos) << path;
    // A registration of a server meanwhile (its wait cut short) says who holds the store.
    testsupport::Process regsvr = Start({"regsvr", "Graticule"}, "fail:registry.wait:0");
    EXPECT_EQ(testsupport::WaitExit(regsvr, 30000), 1) << testsupport::Stderr(regsvr);
    EXPECT_NE(testsupport::Stderr(regsvr).find("another program holds it (a change of its HKLM hive is under way)"),
              std::string::npos)
        << testsupport::Stderr(regsvr);
    testsupport::Process wizard = Start({"wizard", "--install", Cells("charts/Alpha")}, "fail:registry.wait:0");
    EXPECT_EQ(testsupport::WaitExit(wizard, 30000), 1) << testsupport::Stderr(wizard);
    EXPECT_NE(testsupport::Stderr(wizard).find("another program holds it (a change of its HKLM hive is under way)"),
              std::string::npos)
        << testsupport::Stderr(wizard);
    EXPECT_EQ(Now().registry, before.registry) << "a refused registration wrote something";
    testsupport::Continue(first);
    EXPECT_EQ(testsupport::WaitExit(first, 30000), 0) << testsupport::Stderr(first);
    const WorkState now = Now();
    EXPECT_NE(now.registry.find(world), std::string::npos) << now;
    EXPECT_EQ(now.registry.find(other), std::string::npos) << now;
    EXPECT_EQ(testsupport::LeftBehind({Work().string()}), std::vector<std::string>{});
    // Nothing is left held: the other registers now.
    EXPECT_EQ(testsupport::WaitExit(second = Start({"stowage", "--name", "Other", "--folder", other}), 30000), 0)
        << testsupport::Stderr(second);
}

// A stowage killed at any step of its commit of both hives (the journal's
// write among them) leaves what the next writer of either hive, writing
// that hive alone, finishes and takes away: the registry's folder holds
// nothing but the hives and their lock files.
TEST_F(InstallerProcesses, TheNextWriterOfEitherHiveFinishesWhatAKilledCommitOfBothLeft) {
    SetKeyPath();
    const std::vector<std::string> words{"stowage", "--name", "World", "--folder", Cells("charts/World")};
    Keep();
    const int steps = testsupport::CountSteps("registry.*", [&] { PutBack(); }, [&] { ChartHost(words); });
    ASSERT_GT(steps, 5);
    const std::set<std::string> kept{"HKCU.hive", "HKCU.lock", "HKLM.hive", "HKLM.lock"};
    int journalAside = 0, journal = 0;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        PutBack();
        testsupport::Process run = Start(words, "kill:registry.*:" + std::to_string(step));
        ASSERT_EQ(testsupport::WaitExit(run, 60000), -SIGKILL) << testsupport::Stderr(run);
        const std::set<std::string> left = RegistryFiles();
        const bool commitOfBoth = left.count("both.commit.zlpart") || left.count("both.commit");
        journalAside += left.count("both.commit.zlpart") ? 1 : 0;
        journal += left.count("both.commit") ? 1 : 0;
        // One write of one hive, by a program that knows nothing of the kill:
        // chart-host registering a server (the machine's hive), or this
        // test's own process writing a setting of the user's.
        if (step % 2 == 0) {
            testsupport::Process regsvr = Start({"regsvr", "Graticule"});
            ASSERT_EQ(testsupport::WaitExit(regsvr, 60000), 0) << testsupport::Stderr(regsvr);
        } else {
            HKEY k = 0;
            ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Later", 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                                      nullptr),
                      ERROR_SUCCESS);
            ASSERT_EQ(RegSetValueExA(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), ERROR_SUCCESS);
            RegCloseKey(k);
        }
        // A kill inside a rewrite of one hive alone leaves that hive's aside
        // file to that hive's next writer.
        if (!commitOfBoth) continue;
        for (const std::string& name : RegistryFiles()) EXPECT_TRUE(kept.count(name)) << name << " is left";
    }
    EXPECT_GT(journalAside, 0) << "no kill came while the journal was written";
    EXPECT_GT(journal, 0) << "no kill came while the journal stood";
}

TEST_F(InstallerRuns, StowageRegistersWhollyOrNotAtAll) {
    SetKeyPath();
    Sweep("stowage", {"stowage", "--name", "World", "--folder", Cells("charts/World")}, {},
          KilledBeforeTheRegistration);
}

TEST_F(InstallerRuns, StowageReplacesWhollyOrNotAtAll) {
    SetKeyPath();
    MustRun({"stowage", "--name", "World", "--folder", Cells("charts/Old")});
    Sweep("stowage --replace", {"stowage", "--name", "World", "--folder", Cells("charts/World"), "--replace"}, {},
          KilledBeforeTheRegistration);
}

TEST_F(InstallerRuns, WizardInstallsWhollyOrNotAtAll) {
    SetKeyPath();
    Sweep("wizard --install", {"wizard", "--install", Cells("charts/Alpha")});
}

// The first install of an installation sets its data root (--keypath) in
// one commit with its folder made, and then installs: a run failed or
// killed in between leaves the data root set alone, or nothing.
TEST_F(InstallerRuns, WizardSetsTheDataRootAndInstallsWhollyOrNotAtAll) {
    const std::vector<std::string> words = {"wizard", "--install", Cells("charts/Alpha"), "--keypath", At("data")};
    Keep();
    SetKeyPath();
    fs::create_directories(Work() / "data");
    const WorkState rootAlone = Now();
    PutBack();
    const Partial onlyTheRoot = [rootAlone](const WorkState&, const WorkState&, const WorkState& now) { return now == rootAlone; };
    // Killed between making the folder and writing the root, the folder
    // the user named stands made and empty (no run is left to take it away).
    const Partial killed = [rootAlone](const WorkState& before, const WorkState&, const WorkState& now) {
        WorkState madeAlone = before;
        madeAlone.files["data"] = "/";
        return now == rootAlone || now == madeAlone;
    };
    Sweep("wizard --install --keypath (the first)", words, onlyTheRoot, killed);
}

TEST_F(InstallerRuns, WizardInstallsACopyWhollyOrNotAtAll) {
    SetKeyPath();
    const std::vector<std::string> words = {"wizard", "--install", Cells("charts/Alpha"), "--copy", At("disk/Copy")};
    // After a copy cut short the user lets the copy replace what it left.
    std::vector<std::string> again = words;
    again.push_back("--replace");
    Sweep("wizard --install --copy", words, {}, KilledDuringTheCopy, again);
}

TEST_F(InstallerRuns, WizardUpdatesACopyWhollyOrNotAtAll) {
    SetKeyPath();
    MustRun({"wizard", "--install", Cells("charts/v1", "NAME=Harbour\nVERSION=1\n"), "--copy", At("disk/Copy")});
    Sweep("wizard --update --copy --replace",
          {"wizard", "--update", Cells("charts/v2", "NAME=Harbour\nVERSION=2\n", "CELL3.000"), "--copy",
           At("disk/Copy"), "--replace"},
          ReplacedFilesOnly, [](const WorkState& before, const WorkState& after, const WorkState& now) {
              return ReplacedFilesOnly(before, after, now) || KilledDuringTheCopy(before, after, now);
          });
}

TEST_F(InstallerRuns, WizardUninstallsWhollyOrNotAtAll) {
    SetKeyPath();
    MustRun({"wizard", "--install", Cells("charts/Alpha")});
    MustRun({"wizard", "--install", Cells("charts/Bravo")});
    Sweep("wizard --uninstall (of two)", {"wizard", "--uninstall", "Alpha"});
}

TEST_F(InstallerRuns, WizardUninstallsTheOnlyDatabaseWhollyOrNotAtAll) {
    SetKeyPath();
    MustRun({"wizard", "--install", Cells("charts/Alpha")});
    Sweep("wizard --uninstall (the only one)", {"wizard", "--uninstall", "Alpha"});
}

// A picture as RGB rows; empty when it cannot be read.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    int Grey(int x, int y) const {
        const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        return (p[0] + p[1] + p[2]) / 3;
    }
    // A filled radio button: a dark dot at its centre.
    bool DotAt(int x, int y) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Grey(x + dx, y + dy) < 80) return true;
        return false;
    }
    int DarkPixels() const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += Grey(x, y) < 80;
        return n;
    }
};

Picture ReadPicture(const std::string& path) {
    Picture pic;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pic;
    image.format = PNG_FORMAT_RGB;
    pic.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr)) return {};
    pic.width = int(image.width);
    pic.height = int(image.height);
    return pic;
}

// Each page's picture shows the page as the user left it: painted (the
// first page too, shown while the wizard is being made), with the action
// chosen on page 201 and the place chosen on page 210 (copied or used
// where it lies) checked.
TEST_F(InstallerRuns, WizardPicturesShowEachPageAsTheUserLeftIt) {
    // The centres of the option buttons in the 480 x 320 pictures.
    constexpr int kOptionX = 60, kInstallY = 137, kUninstallY = 173, kCurrentY = 43, kCopyY = 79;
    struct Case {
        const char* what;
        bool copy;
    };
    for (const Case c : {Case{"used where it lies", false}, Case{"copied to the hard disk", true}}) {
        SCOPED_TRACE(c.what);
        SetKeyPath();
        const std::string out = At(std::string("pictures-") + (c.copy ? "copy" : "here"));
        fs::create_directories(out);
        std::vector<std::string> words = {"wizard", "--install", Cells(c.copy ? "charts/Copied" : "charts/Here"),
                                          "--out", out};
        if (c.copy) words.insert(words.end(), {"--copy", At("disk/Copy")});
        MustRun(words);
        const Picture first = ReadPicture(out + "/wizard-01-201.png");
        ASSERT_EQ(first.width, 480);
        ASSERT_EQ(first.height, 320);
        EXPECT_GT(first.DarkPixels(), 500) << "page 201 is blank";
        EXPECT_TRUE(first.DotAt(kOptionX, kInstallY)) << "install/update not chosen on page 201";
        EXPECT_FALSE(first.DotAt(kOptionX, kUninstallY));
        const Picture place = ReadPicture(out + "/wizard-02-210.png");
        ASSERT_EQ(place.width, 480);
        EXPECT_EQ(place.DotAt(kOptionX, kCopyY), c.copy) << "page 210 shows another choice than the one made";
        EXPECT_EQ(place.DotAt(kOptionX, kCurrentY), !c.copy);
        const Picture last = ReadPicture(out + "/wizard-03-201.png");
        ASSERT_EQ(last.width, 480);
        EXPECT_GT(last.DarkPixels(), 500) << "page 201 after the install is blank";
    }
}

}  // namespace
