// chart-host run as a process, as a user runs it, for the tests of the log
// book's stores under several programs: the fixture's own registry and
// folders, recorders fed from files, and the checks of what a day holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "TestSupport.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/process.h"

namespace journal_test {

using testsupport::Continue;
using testsupport::Process;
using testsupport::WaitStopped;

inline constexpr int kTimeoutMs = 60000;

// The recorder's lines of a day's version: `count` records whose remark is
// the tag and the record's Data1.
inline std::string Lines(const std::string& tag, int count, const char* date = "2024-06-03") {
    std::string out;
    char line[160];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "4|0|29|%s 08:%02d:%02d|%s 10:%02d:%02d|%d|0|0|0|%s %d\n", date, i / 60,
                      i % 60, date, i / 60, i % 60, i, tag.c_str(), i);
        out += line;
    }
    return out;
}

// The records of a dump, by tag: "A" -> {0, 1, ...}; false when a record's
// remark is not its own (a record file of one version with the remark file
// of another).
inline bool TaggedRecords(const std::string& dump, std::map<std::string, std::multiset<int>>* tags) {
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
        if (f.size() != 10 || f[2] != "29") continue;
        const int n = int(std::stod(f[5]));
        const size_t blank = f[9].find(' ');
        if (blank == std::string::npos || f[9].substr(blank + 1) != std::to_string(n)) return false;
        (*tags)[f[9].substr(0, blank)].insert(n);
    }
    return true;
}

inline std::multiset<int> Numbers(int count) {
    std::multiset<int> s;
    for (int i = 0; i < count; ++i) s.insert(i);
    return s;
}

class StoreProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("ZL_BUILD_DIR");
        if (!build) GTEST_SKIP() << "ZL_BUILD_DIR names no build folder holding chart-host";
        host_ = std::string(build) + "/bin/chart-host";
        ASSERT_TRUE(std::filesystem::exists(host_)) << host_;
        for (const char* sub : {"registry", "log", "src"}) std::filesystem::create_directory(dir_.file(sub));
        log_ = dir_.file("log");
    }

    std::vector<std::string> Env(const std::string& faults) const {
        std::vector<std::string> env{"ZL_REGISTRY=" + dir_.file("registry")};
        if (!faults.empty()) env.push_back("ZL_FAULTS=" + faults);
        return env;
    }
    Process Logbook(const std::string& folder, const std::vector<std::string>& args, const std::string& faults = "",
                    const std::vector<std::string>& startedBy = {}) {
        std::vector<std::string> argv = startedBy;
        for (const std::string& a : {host_, std::string("logbook"), std::string("--folder"), folder}) argv.push_back(a);
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::StartProcess(argv, Env(faults));
    }
    // A recorder taking the lines from a file, as a user pipes them in.
    Process Record(const std::string& folder, const std::string& lines, const std::string& faults = "",
                   const std::vector<std::string>& startedBy = {}) {
        const std::string file = dir_.file("lines" + std::to_string(linesMade_++) + ".txt");
        WriteAll(file, lines);
        std::vector<std::string> argv = startedBy;
        for (const std::string& a : {std::string("/bin/sh"), std::string("-c"),
                                     std::string("exec \"$0\" logbook --folder \"$1\" record < \"$2\""), host_, folder,
                                     file})
            argv.push_back(a);
        return testsupport::StartProcess(argv, Env(faults));
    }
    // Starters of a program (put before its command line): in a mount
    // namespace of its own with a private /tmp, as a service or a container
    // gets one (and `then` in it first: more shell commands ending in "&&");
    // as another user (uid 65534).  A checkout or build tree under /tmp is
    // bound back into the private /tmp (from the shared /tmp, bound for a
    // moment onto a folder of /var/tmp that only this namespace sees it on),
    // or the program and its libraries would be hidden under the empty one.
    static std::vector<std::string> PrivateTmp(const std::string& then = "") {
        std::string keep;
        for (const char* tree : {"ZL_SOURCE_DIR", "ZL_BUILD_DIR"}) {
            const char* dir = std::getenv(tree);
            if (!dir) continue;
            const std::string path = std::filesystem::weakly_canonical(dir).string();
            if (path.rfind("/tmp/", 0) != 0) continue;
            const std::string quoted = ShellQuoted(path);
            keep += "mkdir -p " + quoted + " && mount --rbind \"$shared\"/" + ShellQuoted(path.substr(5)) + " " +
                    quoted + " && ";
        }
        if (!keep.empty())
            keep = "shared=$(mktemp -d /var/tmp/zl-shared-tmp-XXXXXX) && mount --rbind /tmp \"$shared\" && "
                   "mount -t tmpfs tmpfs /tmp && " +
                   keep + "umount -l \"$shared\" && rmdir \"$shared\" && ";
        else
            keep = "mount -t tmpfs tmpfs /tmp && ";
        return {"/usr/bin/unshare", "-m", "/bin/sh", "-c", keep + then + " exec \"$@\"", "sh"};
    }
    static std::string ShellQuoted(const std::string& s) {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    static std::vector<std::string> AsNobody() {
        return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    // Starters of a program that may not write the folder: another user,
    // and root through a read-only bind mount of the folder in a mount
    // namespace of its own.
    static std::vector<std::vector<std::string>> MayNotWrite(const std::string& folder) {
        return {AsNobody(),
                {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                 "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" && exec \"$@\"", folder}};
    }
    // Runs the process to its end, going on past every step it is held at.
    static int Finish(Process& p) {
        while (WaitStopped(p, kTimeoutMs)) Continue(p);
        return testsupport::WaitExit(p, kTimeoutMs);
    }
    // `held` waits at its step while `second` runs into that window, itself
    // held at its own step if it gets there first; then `held` goes on and
    // ends before `second` does.  Their exit codes, in that order.
    static std::pair<int, int> RunIntoTheWindow(Process& held, Process& second) {
        const bool secondHeld = WaitStopped(second, kTimeoutMs);
        Continue(held);
        const int heldRc = Finish(held);
        if (secondHeld) Continue(second);
        return {heldRc, Finish(second)};
    }
    int Run(const std::string& folder, const std::vector<std::string>& args, std::string* out = nullptr) {
        Process p = Logbook(folder, args);
        const int rc = Finish(p);
        if (out) *out = testsupport::Stdout(p);
        return rc;
    }
    void RecordDay(const std::string& folder, const std::string& lines) {
        Process p = Record(folder, lines);
        ASSERT_EQ(Finish(p), 0) << testsupport::Stderr(p);
    }
    // An archive holding the day 20240603 as 30 records tagged A (or as
    // `count` records tagged `tag`), made in a folder of its own.
    std::string ArchiveOfA(const std::string& name, const std::string& tag = "A", int count = 30) {
        const std::string archive = dir_.file(name);
        const std::string src = dir_.file("src-" + name);
        std::filesystem::create_directory(src);
        RecordDay(src, Lines(tag, count));
        EXPECT_EQ(Run(src, {"archive", archive, "20240603", "--delete"}), 0);
        return archive;
    }
    // The day's records by tag (dumped by another chart-host); false when
    // the dump fails or meets a mixed day.
    bool DayRecords(const std::string& folder, const std::string& day,
                    std::map<std::string, std::multiset<int>>* tags) {
        std::string out;
        tags->clear();
        return Run(folder, {"dump", day}, &out) == 0 && TaggedRecords(out, tags);
    }
    bool ArchiveLists(const std::string& archive, const std::string& day) {
        std::string out;
        return Run(log_, {"list", archive}, &out) == 0 && out.find(day) != std::string::npos;
    }
    static bool DayFilesThere(const std::string& folder, const std::string& day) {
        return std::filesystem::exists(folder + "/" + day + ".lbk") && std::filesystem::exists(folder + "/" + day + ".lbt");
    }

    // Outside /tmp: programs with a private /tmp reach it too.
    TempFolder dir_{"/var/tmp"};
    std::string host_, log_;
    int linesMade_ = 0;
};

}  // namespace journal_test
