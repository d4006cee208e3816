// chart-host's installer commands run as chart-host runs them (the
// command's function with the words of its command line) inside this
// process, so that each step they take in the registry and the file system
// can be made to fail, or the run killed there.  After each run the exit
// status says whether the work was done, a failure is said on stderr, and
// the registry and the files hold the state before the run or after it,
// never a part of it (where a part stays by the user's leave, the test names
// it): no half registration, and no short file under a real name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "host.h"
#include "interfaces/dbinstall.h"
#include "platform/faults.h"
#include "platform/registry.h"
#include "testsupport/fault_sweep.h"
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

// What a run may change: the installation's registry, both hives, and every
// folder and file of the work folder (what a file holds included).  The
// chart catalogue's current database is left out: the wizard's first page
// selects one whenever it is shown, apart from what a run installs.
struct State {
    std::string registry;
    std::map<std::string, std::string> files;  // relative path -> contents ("/" for a folder)
    bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& os, const State& s) {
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

    State Now() const {
        State s;
        s.registry = testsupport::RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar") + "\n" +
                     testsupport::RegistryText(HKEY_CURRENT_USER, "SOFTWARE\\Zelmar");
        s.registry = std::regex_replace(s.registry, std::regex("Current:1=[^;]*;"), "");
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

    using Partial = std::function<bool(const State& before, const State& after, const State& now)>;
    // Runs the command once as it is, then with each step of each kind
    // failing in turn, then killed at sampled steps.  `partial` says of a
    // state after a failed run that is neither before nor after whether it
    // is the part the user let stay, `killed` the same after a kill.
    // Prints the steps and how many of them ended otherwise than whole.
    void Sweep(const char* what, const std::vector<std::string>& words, const Partial& partial = {},
               const Partial& killed = {}) {
        Keep();
        const State before = Now();
        const Outcome clean = ChartHost(words);
        ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
        const State after = Now();
        ASSERT_NE(before, after);
        for (const Points& p : kPoints) {
            Outcome o;
            int bad = 0, part = 0;
            const auto steps = testsupport::SweepFailures(
                p.point, p.errors, [&] { PutBack(); }, [&] { o = ChartHost(words); },
                [&](int step, HRESULT hr) {
                    SCOPED_TRACE(std::string(what) + ": " + p.point + " step " + std::to_string(step) +
                                 " failing with " + std::to_string(unsigned(hr)));
                    const State now = Now();
                    const bool named = o.status != 0 && now != before && partial && partial(before, after, now);
                    const bool whole = o.status == 0 ? now == after : !o.err.empty() && (now == before || named);
                    bad += whole ? 0 : 1;
                    part += whole && named ? 1 : 0;
                    if (o.status == 0) {
                        EXPECT_EQ(now, after) << o.out << o.err;
                    } else {
                        EXPECT_TRUE(now == before || (partial && partial(before, after, now))) << now << o.out << o.err;
                        EXPECT_FALSE(o.err.empty()) << o.out;
                    }
                });
            EXPECT_GT(steps.count, 0) << p.point;
            std::printf("%s: %s: %d steps, %d runs (%zu errors each): %d ending otherwise than whole, %d in the part "
                        "named\n",
                        what, p.point, steps.count, steps.count * int(p.errors.size()), p.errors.size(), bad, part);
            // Killed at a step: what it left is before or after, or the part named.
            for (int step : testsupport::SampleSteps(steps.count, 6)) {
                PutBack();
                testsupport::KillChildAt(p.point, step, [&] { ChartHost(words); });
                const State now = Now();
                EXPECT_TRUE(now == before || now == after || (killed && killed(before, after, now)))
                    << what << ": " << p.point << " killed at step " << step << "\n" << now;
            }
        }
    }

    fs::path root_;
};

// A failed update of a copy onto an earlier one: the registry as before,
// every file the copy added gone again, and each file the user let it
// replace holding its old or its new contents, whole.
bool ReplacedFilesOnly(const State& before, const State& after, const State& now) {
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
bool KilledDuringTheCopy(const State& before, const State& after, const State& now) {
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
// may stand made and empty, and the folder used last (the user's hive, the
// registration the machine's: two rewrites) may be changed alone.
bool KilledBeforeTheRegistration(const State& before, const State&, const State& now) {
    const auto machine = [](const State& s) { return s.registry.substr(0, s.registry.find('\n')); };
    if (machine(now) != machine(before)) return false;
    for (const auto& [path, contents] : now.files) {
        const auto was = before.files.find(path);
        if (was == before.files.end() ? contents != "/" : contents != was->second) return false;
    }
    return now.files.size() >= before.files.size();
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

TEST_F(InstallerRuns, WizardInstallsACopyWhollyOrNotAtAll) {
    SetKeyPath();
    Sweep("wizard --install --copy", {"wizard", "--install", Cells("charts/Alpha"), "--copy", At("disk/Copy")}, {},
          KilledDuringTheCopy);
}

TEST_F(InstallerRuns, WizardUpdatesACopyWhollyOrNotAtAll) {
    SetKeyPath();
    MustRun({"wizard", "--install", Cells("charts/v1", "NAME=Harbour\nVERSION=1\n"), "--copy", At("disk/Copy")});
    Sweep("wizard --update --copy --replace",
          {"wizard", "--update", Cells("charts/v2", "NAME=Harbour\nVERSION=2\n", "CELL3.000"), "--copy",
           At("disk/Copy"), "--replace"},
          ReplacedFilesOnly, [](const State& before, const State& after, const State& now) {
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

}  // namespace
