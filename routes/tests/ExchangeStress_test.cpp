// Several processes export route sections into one exchange file at once,
// round after round: every section an export answered S_OK for is in the
// file, whole, a section that all of them export is one exporter's whole,
// and no work or aside file is left.
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sched.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RouteExchange.h"
#include "platform/faults.h"
#include "platform/profile.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/lock_wait.h"
#include "testsupport/process.h"

namespace {

// The keys of one exporter's section in one round: every value names both.
std::vector<routes::ExchangeEntry> SectionOf(int exporter, int round) {
    const std::string tag = std::to_string(exporter) + "/" + std::to_string(round);
    std::vector<routes::ExchangeEntry> entries{{"FromPort", "P" + tag}, {"Period", tag}};
    for (int n = 1; n <= 4; ++n) {
        entries.push_back({"Lon" + std::to_string(n), std::to_string(n) + "." + tag});
        entries.push_back({"Name" + std::to_string(n), "wp" + tag});
    }
    return entries;
}

// The section's lines as the profile reader gives them.
std::string Lines(const std::string& file, const std::string& section) {
    std::vector<char> buf(1 << 16);
    const DWORD n = GetPrivateProfileSectionA(section.c_str(), buf.data(), DWORD(buf.size()), file.c_str());
    return std::string(buf.data(), n);
}

std::string Expected(const std::vector<routes::ExchangeEntry>& entries) {
    std::string lines;
    for (const auto& e : entries) lines += e.key + "=" + e.value + '\0';
    return lines;
}

TEST(ExchangeStress, ExportersOfOneFileKeepEverySection) {
    char tmpl[] = "/tmp/zlexchangeXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl, file = folder + "/shared.ini";
    constexpr int kExporters = 3, kSections = 4, kMostRounds = 1000000;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::StressSeconds());
    int rounds = 0, checks = 0, failures = 0;
    for (; rounds < kMostRounds && (rounds == 0 || std::chrono::steady_clock::now() < end); ++rounds) {
        std::filesystem::remove(file);
        std::vector<testsupport::Process> exporters(kExporters);
        std::vector<int> acks(kExporters);
        for (int p = 0; p < kExporters; ++p) {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            exporters[size_t(p)].pid = fork();
            ASSERT_GE(exporters[size_t(p)].pid, 0);
            if (exporters[size_t(p)].pid == 0) {
                close(fds[0]);
                for (int s = 0; s < kSections; ++s) {
                    // Its own sections, and one that every exporter writes.
                    const std::string name = s == kSections - 1 ? "Common" : "E" + std::to_string(p) + "-" +
                                                                                 std::to_string(s);
                    const HRESULT hr = routes::WriteExchangeSection(file, name, SectionOf(p, rounds));
                    const char ack = hr == S_OK ? 'y' : 'n';
                    if (write(fds[1], &ack, 1) != 1) _exit(2);
                }
                _exit(0);
            }
            close(fds[1]);
            acks[size_t(p)] = fds[0];
        }
        for (int p = 0; p < kExporters; ++p) {
            EXPECT_EQ(testsupport::WaitExit(exporters[size_t(p)], 60000), 0) << "round " << rounds;
            char answers[kSections] = {};
            const ssize_t got = read(acks[size_t(p)], answers, sizeof answers);
            close(acks[size_t(p)]);
            EXPECT_EQ(got, kSections) << "round " << rounds;
            for (int s = 0; s + 1 < kSections && s < got; ++s) {
                ++checks;
                if (answers[s] != 'y') {
                    ++failures;
                    ADD_FAILURE() << "round " << rounds << ": exporter " << p << " failed section " << s;
                    continue;
                }
                const std::string name = "E" + std::to_string(p) + "-" + std::to_string(s);
                if (Lines(file, name) != Expected(SectionOf(p, rounds))) {
                    ++failures;
                    ADD_FAILURE() << "round " << rounds << ": acknowledged section " << name << " lost or mixed";
                }
            }
        }
        // The section all of them wrote is one exporter's, whole.
        ++checks;
        const std::string common = Lines(file, "Common");
        bool whole = false;
        for (int p = 0; p < kExporters; ++p) whole = whole || common == Expected(SectionOf(p, rounds));
        if (!whole) {
            ++failures;
            ADD_FAILURE() << "round " << rounds << ": the common section is no exporter's";
        }
        ++checks;
        const auto left = testsupport::LeftBehind({folder});
        if (!left.empty()) {
            ++failures;
            ADD_FAILURE() << "round " << rounds << ": left behind " << left.front();
        }
        if (failures > 20) break;  // the run has said enough
    }
    std::printf("STRESS route-exchange-exporters: rounds=%d checks=%d failures=%d\n", rounds, checks, failures);
    EXPECT_EQ(failures, 0);
    std::filesystem::remove_all(folder);
}

// The window replayed on demand: one exporter held at its first rename (its
// copy of the file made, its section not yet in place) while a second
// exports.  The second waits for the first (or, were the window open,
// finishes inside it); then both sections are in the file.
TEST(ExchangeStress, AnExporterHeldMidWayKeepsTheOtherExportersSection) {
    char tmpl[] = "/tmp/zlexchangeXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl, file = folder + "/shared.ini";
    ASSERT_EQ(routes::WriteExchangeSection(file, "Before", SectionOf(9, 0)), S_OK);
    auto exportInChild = [&](int exporter, bool stop) {
        testsupport::Process p;
        p.pid = fork();
        if (p.pid == 0) {
            // The held one stops inside its change; the second stops where
            // it finds the file's lock taken and starts its bounded wait.
            zl::faults::ArmStop(stop ? "files.rename" : "locks.wait", 0);
            const HRESULT hr = routes::WriteExchangeSection(file, "E" + std::to_string(exporter), SectionOf(exporter, 0));
            _exit(hr == S_OK ? 0 : 1);
        }
        return p;
    };
    testsupport::Process held = exportInChild(1, true);
    ASSERT_GT(held.pid, 0);
    ASSERT_TRUE(testsupport::WaitStopped(held, 20000));
    testsupport::Process second = exportInChild(2, false);
    ASSERT_GT(second.pid, 0);
    // Until the second has finished, or has come to wait for the file.
    ASSERT_TRUE(testsupport::WaitEndedOrStoppedToWait(second.pid, 20000));
    testsupport::Continue(held);
    EXPECT_EQ(testsupport::WaitExit(held, 20000), 0);
    EXPECT_EQ(testsupport::WaitExit(second, 20000), 0);
    EXPECT_EQ(Lines(file, "E1"), Expected(SectionOf(1, 0)));
    EXPECT_EQ(Lines(file, "E2"), Expected(SectionOf(2, 0)));
    EXPECT_EQ(Lines(file, "Before"), Expected(SectionOf(9, 0)));
    EXPECT_EQ(testsupport::LeftBehind({folder}), std::vector<std::string>{});
    std::filesystem::remove_all(folder);
}

// An exporter held after it copied the file, its section not yet in place,
// while a second exporter of that file comes: one with a private /tmp (a
// mount namespace of its own, as a service gets), or one that comes after
// the file's lock file was removed under the held exporter (a cleaner of
// old files).  Every export answered S_OK has its section in the file.
TEST(ExchangeStress, ExportersThatShareNoTmpOrLoseTheLockFileKeepEveryAnsweredSection) {
    struct Case {
        const char* what;
        bool privateTmp, removeLockFile;
    } cases[] = {
        {"the second exporter has a private /tmp", true, false},
        {"the lock file is removed under the held exporter", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Outside /tmp, so that an exporter with a /tmp of its own reaches it.
        char tmpl[] = "/var/tmp/zlexchangeXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string folder = tmpl, file = folder + "/shared.ini";
        ASSERT_EQ(routes::WriteExchangeSection(file, "Before", SectionOf(9, 0)), S_OK);
        auto exportInChild = [&](int exporter, bool stop, bool ownTmp) {
            testsupport::Process p;
            p.pid = fork();
            if (p.pid == 0) {
                if (ownTmp && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                               mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0))
                    _exit(3);
                if (stop) zl::faults::ArmStop("files.rename", 0);
                const HRESULT hr =
                    routes::WriteExchangeSection(file, "E" + std::to_string(exporter), SectionOf(exporter, 0));
                _exit(hr == S_OK ? 0 : 1);
            }
            return p;
        };
        testsupport::Process held = exportInChild(1, true, false);
        ASSERT_GT(held.pid, 0);
        ASSERT_TRUE(testsupport::WaitStopped(held, 20000));
        if (c.removeLockFile) { EXPECT_TRUE(std::filesystem::remove(folder + "/.zl-lock")); }
        testsupport::Process second = exportInChild(2, false, c.privateTmp);
        ASSERT_GT(second.pid, 0);
        // Time for the second to come into the window, were it open.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        testsupport::Continue(held);
        const int heldRc = testsupport::WaitExit(held, 20000);
        const int secondRc = testsupport::WaitExit(second, 20000);
        EXPECT_TRUE(heldRc == 0 || heldRc == 1) << heldRc;
        EXPECT_TRUE(secondRc == 0 || secondRc == 1) << secondRc;
        EXPECT_TRUE(heldRc == 0 || secondRc == 0) << "neither export went through";
        if (heldRc == 0) { EXPECT_EQ(Lines(file, "E1"), Expected(SectionOf(1, 0))); }
        if (secondRc == 0) { EXPECT_EQ(Lines(file, "E2"), Expected(SectionOf(2, 0))); }
        EXPECT_EQ(Lines(file, "Before"), Expected(SectionOf(9, 0)));
        EXPECT_EQ(testsupport::LeftBehind({folder}), std::vector<std::string>{});
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
