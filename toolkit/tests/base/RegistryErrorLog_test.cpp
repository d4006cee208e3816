// Tests of registry key paths and the diagnostic log, on a private store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestStore.h"
#include "toolkit/base/ErrorLog.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "platform/oleauto.h"
#include "platform/systime.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/sweep_report.h"

using namespace toolkit::base;

namespace {

using RegistryKeyPathTest = PrivateStore;

bool KeyThere(HKEY root, const char* path) {
    HKEY k = 0;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
}

TEST_F(RegistryKeyPathTest, PathsAndMoves) {
    RegistryKeyPath r(HKEY_LOCAL_MACHINE);
    EXPECT_STREQ(r.path().c_str(), "SOFTWARE\\Zelmar");
    // Leading, trailing and doubled backslashes in the subkey are dropped before it is joined to
    // the base path, so the result has one separator between parts and none at either end.
    EXPECT_STREQ(r.fullPath("\\\\Pelagonv3\\Enum\\\\").c_str(), "SOFTWARE\\Zelmar\\Pelagonv3\\Enum");
    EXPECT_STREQ(r.fullPath(nullptr).c_str(), "SOFTWARE\\Zelmar");

    RegistryKeyPath radar(HKEY_CURRENT_USER, "SOFTWARE\\Zelmar\\Radar");
    EXPECT_STREQ(radar.path().c_str(), "SOFTWARE\\Zelmar\\Radar");
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, "SOFTWARE\\Zelmar\\Radar"));
    // A handle that is not a root key leaves the object on the default base path rather than the
    // path it was given.
    RegistryKeyPath refused(HKEY(0x1234), "SOFTWARE\\Zelmar\\Radar");  // not a root key: nothing created
    EXPECT_STREQ(refused.path().c_str(), "SOFTWARE\\Zelmar");

    struct Case {
        const char* start;
        int levels;
        bool result;
        const char* path;
    } cases[] = {
        {"SOFTWARE\\Zelmar\\Pelagonv3", 1, true, "SOFTWARE\\Zelmar"},
        {"SOFTWARE\\Zelmar\\Pelagonv3", 3, true, ""},
        {"SOFTWARE\\Zelmar\\Pelagonv3", 5, false, ""},
        {"SOFTWARE\\Zelmar\\Pelagonv3", 0, false, "SOFTWARE\\Zelmar\\Pelagonv3"},
        {"SOFTWARE\\Zelmar", -1, true, ""},
    };
    // Traces of the table: three parts up one leaves two; up three leaves the empty path; up five
    // fails yet still leaves the path empty; up zero fails and changes nothing; and -1 climbs all
    // the way to the empty path and reports success.
    for (const auto& c : cases) {
        RegistryKeyPath k(HKEY_LOCAL_MACHINE, c.start);
        EXPECT_EQ(k.up(c.levels), c.result) << c.start << " " << c.levels;
        EXPECT_STREQ(k.path().c_str(), c.path) << c.start << " " << c.levels;
    }
    RegistryKeyPath empty(HKEY_LOCAL_MACHINE);
    // The first call empties the path, so the checked call starts from nothing and must fail.
    empty.up(-1);
    EXPECT_FALSE(empty.up(-1));
    // An empty or null subkey is refused, but a subkey with several parts is accepted in one call
    // and becomes the whole path.
    EXPECT_FALSE(empty.enterSubKey(""));
    EXPECT_FALSE(empty.enterSubKey(nullptr));
    EXPECT_TRUE(empty.enterSubKey("SOFTWARE\\New"));
    EXPECT_STREQ(empty.path().c_str(), "SOFTWARE\\New");
}

TEST_F(RegistryKeyPathTest, OpenCreatesOnlyForWriting) {
    RegistryKeyPath r(HKEY_LOCAL_MACHINE);
    HKEY key = 0;
    // Opening for reading must not create the key, so a missing key gives ERROR_FILE_NOT_FOUND and
    // the registry is left unchanged.
    EXPECT_EQ(r.open("Missing", &key, KEY_READ), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar\\Missing"));
    StringBuffer full;
    // With write access the key is created, and the optional buffer receives the base path joined
    // with the subkey.
    ASSERT_EQ(r.open("Missing", &key, KEY_WRITE, &full), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
    EXPECT_STREQ(full.c_str(), "SOFTWARE\\Zelmar\\Missing");
    EXPECT_TRUE(r.keyExists("Missing"));
}

TEST_F(RegistryKeyPathTest, ValuesAndTypes) {
    RegistryKeyPath r(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(r.writeString("Pelagonv3\\Enum", "KeyPath", "D:\\Data\\"));
    EXPECT_STREQ(r.readString("Pelagonv3\\Enum", "KeyPath", "C:\\").c_str(), "D:\\Data\\");
    EXPECT_STREQ(r.readString("Pelagonv3\\Enum", "Nothing", "dflt").c_str(), "dflt");
    // A missing key with a null default gives the empty text, not a null one.
    EXPECT_STREQ(r.readString("No\\Key", "KeyPath", nullptr).c_str(), "");

    HKEY key = 0;
    ASSERT_EQ(r.open(nullptr, &key, KEY_WRITE), LONG(ERROR_SUCCESS));
    const DWORD two = 2;
    const ULONGLONG eight = 7;
    // The three values are written straight through the registry API, so the reads below test type
    // checks rather than the class's own writes.
    RegSetValueExA(key, "Dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4);
    RegSetValueExA(key, "Qword", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&eight), 8);
    RegSetValueExA(key, "Binary", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&two), 4);
    RegCloseKey(key);
    // Only a REG_DWORD value is returned. A REG_QWORD, or a REG_BINARY of the same four bytes,
    // falls back to the default 9, as does a missing key.
    EXPECT_EQ(r.readDword(nullptr, "Dword", 9), 2u);
    EXPECT_EQ(r.readDword(nullptr, "Qword", 9), 9u);
    EXPECT_EQ(r.readDword(nullptr, "Binary", 9), 9u);
    EXPECT_EQ(r.readDword("No\\Key", "Dword", 9), 9u);
    EXPECT_STREQ(r.readString(nullptr, "Dword", "text").c_str(), "text");  // a DWORD is not a text

    // An empty name and a null name both address the key's default value.
    EXPECT_TRUE(r.writeString("Tree\\A\\B", "", "default"));
    EXPECT_STREQ(r.readString("Tree\\A\\B", nullptr, "").c_str(), "default");
    r.writeString("Tree\\C", "x", "1");
    // Only direct children are listed: A and C, not B under A.
    const auto subs = r.listSubKeys("Tree");
    ASSERT_EQ(subs.size(), 2u);
    // The tree is deleted with its nested keys, while an empty subkey is refused so that the base
    // key itself cannot be removed this way.
    EXPECT_TRUE(r.deleteKeyTree("Tree"));
    EXPECT_FALSE(r.keyExists("Tree"));
    EXPECT_FALSE(r.deleteKeyTree(""));
    // Listing a key that no longer exists gives an empty list rather than an error.
    EXPECT_TRUE(r.listSubKeys("Tree").empty());
}

// --- diagnostic log ---------------------------------------------------------

double FixedNow() {
    // The third field is the weekday, so the day of the month is the fourth, and the milliseconds
    // are zero.
    SYSTEMTIME st{2004, 3, 5, 5, 14, 7, 9, 0};  // 05.03.2004 14:07:09 UTC
    DATE d = 0;
    SystemTimeToVariantTime(&st, &d);
    return d;
}

class ErrorLogTest : public PrivateStore {
protected:
    void SetUp() override {
        PrivateStore::SetUp();
        // With the zone set to UTC, the log's local-time stamp matches the fixed clock exactly.
        setenv("TZ", "UTC", 1);
        tzset();
        // Every stamp comes from FixedNow, so the expected log text can be written out in full.
        zl::SetSystemClockForTests(&FixedNow);
        // The log folder is taken from the KeyPath value, which points at this test's scratch
        // folder.
        RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "KeyPath", folder().c_str());
    }
    void TearDown() override {
        // The real clock is put back before the store is removed, so later tests see normal time.
        zl::SetSystemClockForTests(nullptr);
        PrivateStore::TearDown();
    }
    void setTrace(DWORD v) {
        HKEY key = 0;
        RegistryKeyPath(HKEY_LOCAL_MACHINE).open(nullptr, &key, KEY_WRITE);
        // Trace is stored as a four-byte REG_DWORD on the base key, next to the Pelagonv3 subkey.
        RegSetValueExA(key, "Trace", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
        RegCloseKey(key);
    }
    // The file is read in binary so the log's \r\n endings reach the comparisons unchanged.
    std::string read(const char* name = "error.log") {
        std::ifstream f(files() / name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(ErrorLogTest, TraceLevels) {
    struct Case {
        bool setTrace;
        DWORD trace;
        int level;
        int written;
    } cases[] = {{false, 0, 0, 1}, {false, 0, 1, 0}, {true, 2, 2, 1}, {true, 2, 3, 0}, {true, 0xFFFFFFFF, 0, 0}};
    for (const auto& c : cases) {
        if (c.setTrace) setTrace(c.trace);
        EXPECT_EQ(WriteTrace(c.level, "level %d", c.level), c.written) << c.trace << " " << c.level;
    }
    // Only the two accepted calls leave lines, each as the 20-character stamp, the message and
    // \r\n.
    EXPECT_EQ(read(), "05.03.2004 14:07:09 level 0\r\n05.03.2004 14:07:09 level 2\r\n");
    // A null format writes nothing and returns 0.
    EXPECT_EQ(WriteTrace(0, nullptr), 0);
}

TEST_F(ErrorLogTest, LongMessageIsCut) {
    const std::string big(2000, 'm');
    EXPECT_EQ(WriteTrace(0, "%s", big.c_str()), 1);
    const std::string log = read();
    // The message part is kept to 1021 bytes, so 979 of the 2000 are dropped, and the line still
    // ends in \r\n.
    EXPECT_EQ(log, "05.03.2004 14:07:09 " + std::string(1021, 'm') + "\r\n");
}

TEST_F(ErrorLogTest, FolderWithoutTrailingSeparator) {
    std::string f = folder();
    // Dropping the trailing backslash checks that the log name is joined with a separator of its
    // own.
    f.pop_back();
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "KeyPath", f.c_str());
    EXPECT_EQ(WriteTrace(0, "x"), 1);
    EXPECT_EQ(read(), "05.03.2004 14:07:09 x\r\n");  // inside the folder, not beside it
}

TEST_F(ErrorLogTest, MissingFolderWritesNothing) {
    // The folder named by KeyPath does not exist, so opening fails with null, and both writers
    // return 0 instead of creating it.
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "KeyPath", (folder() + "none\\").c_str());
    EXPECT_EQ(OpenErrorLog(nullptr, true), nullptr);
    EXPECT_EQ(WriteTrace(0, "x"), 0);
    EXPECT_EQ(WriteErrorLog("x", 0, true, nullptr, true), 0);
}

TEST_F(ErrorLogTest, TrimKeepsTheLastQuarterMegabyte) {
    struct Case {
        long size;
        long expect;
    } cases[] = {{kErrorLogTrimAbove, kErrorLogTrimAbove}, {kErrorLogTrimAbove + 1, kErrorLogKeep}};
    for (const auto& c : cases) {
        std::string body(std::size_t(c.size), 'a');
        body[std::size_t(c.size) - 1] = 'Z';  // the last byte survives a cut
        {
            // The inner block closes the stream, so the whole body is on disk before OpenErrorLog
            // measures it.
            std::ofstream f(files() / "error.log", std::ios::binary | std::ios::trunc);
            f << body;
        }
        std::FILE* f = OpenErrorLog(nullptr, true);
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        const std::string log = read();
        EXPECT_EQ(long(log.size()), c.expect) << c.size;
        EXPECT_EQ(log.back(), 'Z');
    }
    // The log is now kErrorLogKeep bytes, under the limit, so this line is appended without
    // another cut: kErrorLogKeep plus 25, where 25 is the 20-byte stamp, "new" and \r\n.
    WriteTrace(0, "new");
    const std::string log = read();
    EXPECT_EQ(log.size(), std::size_t(kErrorLogKeep) + 25);
    EXPECT_EQ(log.substr(log.size() - 25), "05.03.2004 14:07:09 new\r\n");
    // The cut must leave no .cut file beside the log.
    EXPECT_FALSE(std::filesystem::exists(files() / "error.log.cut"));
}

// The cut of an over-long log as the next line written makes it: a file
// step failing (full disk, no access, device error) or the process killed at
// any step leaves the whole log or the cut one, never a shorter one; a
// failure leaves no scratch file beside it, and the line lands in the log
// every reader sees.  After a failure, and after the next line written after
// a failure or a kill, no aside file is left beside the log.
TEST_F(ErrorLogTest, ACutFailingOrKilledAtAnyStepLeavesTheWholeLogOrTheCutOne) {
    std::string body(std::size_t(kErrorLogTrimAbove) + 1000, '\0');
    // Letters run in steps of 7 through the alphabet, so a tail taken from most other offsets
    // would not equal cut.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i * 7 % 26);
    const std::string cut = body.substr(body.size() - std::size_t(kErrorLogKeep));
    const std::string line = "05.03.2004 14:07:09 new\r\n";
    const auto setup = [&] {
        // Each run begins from a fresh folder, so files left by an earlier failed step cannot leak
        // into the next check.
        std::filesystem::remove_all(files());
        std::filesystem::create_directories(files());
        std::ofstream(files() / "error.log", std::ios::binary) << body;
    };
    // Names in the folder besides the log that are not a replacement's aside file.
    const auto strays = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(files())) {
            const std::string name = e.path().filename().string();
            // Aside files ending in .zlpart are left to LeftBehind, and every other name besides
            // the log counts as a stray.
            if (name != "error.log" && !name.ends_with(".zlpart")) names.push_back(name);
        }
        return names;
    };
    int written = 0;
    const auto op = [&] { written = WriteTrace(0, "new"); };
    // No aside file of the cut's replacement beside the log.
    const auto nothingLeft = [&](const std::string& when) {
        EXPECT_EQ(testsupport::LeftBehind({files().string()}), std::vector<std::string>{}) << when;
    };
    // The next line, with nothing failing, is written into a cut log and leaves nothing beside it.
    const auto nextRun = [&](const std::string& when) {
        op();
        EXPECT_EQ(written, 1) << "the next line, " << when;
        const std::string log = read();
        // Three results are accepted. A log left as cut plus line gains a second line. A log left
        // as body plus line is over the limit, so it is cut to its last kErrorLogKeep bytes before
        // the line. A killed run left body or cut, and either becomes cut plus line.
        const std::string uncut = body + line;  // the log a failed cut left: cut now
        EXPECT_TRUE(log == cut + line || log == cut + line + line ||
                    log == uncut.substr(uncut.size() - std::size_t(kErrorLogKeep)) + line)
            << "the next line, " << when << ": " << log.size() << " bytes";
        nothingLeft("after the next line, " + when);
        EXPECT_TRUE(strays().empty()) << "after the next line, " << when;
    };
    testsupport::SweepReport report("error log cut");
    // Steps whose names match files.* are failed with the common file errors, with setup
    // rebuilding the log and op writing one line. The callback receives the step number and the
    // HRESULT that was injected.
    const auto steps = testsupport::SweepFailures(
        "files.*", testsupport::CommonFileErrors(), setup, op, [&](int step, HRESULT hr) {
            report.Step(step, [&] {
                const std::string log = read();
                EXPECT_EQ(written, 1) << step;
                // After any failure the line is still written, either after the whole old body or
                // after the cut tail, never into a shorter log.
                EXPECT_TRUE(log == body + line || log == cut + line)
                    << "step " << step << ", error " << std::hex << hr << ": " << std::dec << log.size() << " bytes";
                // The folder holds exactly one entry, the log, so no scratch or aside file
                // survives a failure.
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files()), {}), 1) << "step " << step;
                nothingLeft("step " + std::to_string(step));
                nextRun("step " + std::to_string(step));
            });
        });
    // The cut has to pass through the file layer's named steps, or the sweep would test nothing.
    ASSERT_GT(steps.count, 0) << "the cut takes the file layer's steps";
    EXPECT_TRUE(steps.unreached.empty());
    // The same steps are used as kill points, and after each one the log must be the old body or
    // the cut, with no stray names beside it.
    report.KillAt("files.*", steps.count, steps.count, setup, op, [&](int step) {
        const std::string log = read();
        EXPECT_TRUE(log == body || log == cut) << "killed at step " << step << ": " << log.size() << " bytes";
        EXPECT_TRUE(strays().empty()) << "killed at step " << step;
        nextRun("killed at step " + std::to_string(step));
    });
    report.Print(steps.count);
}

TEST_F(ErrorLogTest, ErrorLines) {
    // A null message writes nothing and returns 0.
    EXPECT_EQ(WriteErrorLog(nullptr, 0, true, "tessel.log", true), 0);
    EXPECT_EQ(WriteErrorLog("Throw has been generated in process of ITesselDatabase::Initialize method", 0, true,
                            "tessel.log", true),
              1);
    // This line starts with a space instead of a stamp, then gives the HRESULT in hex and the
    // system text for E_OUTOFMEMORY.
    EXPECT_EQ(WriteErrorLog("open", E_OUTOFMEMORY, false, "tessel.log", false), 1);
    const std::string log = read("tessel.log");
    const std::string expected =
        "05.03.2004 14:07:09 Throw has been generated in process of ITesselDatabase::Initialize method\r\n"
        " open HRESULT=0x8007000e Not enough memory resources are available to complete this operation.\r\n";
    EXPECT_EQ(log, expected);
    EXPECT_STREQ(HResultText(E_OUTOFMEMORY).c_str(), "Not enough memory resources are available to complete this operation.");
    // The system text carries no carriage return, so the log line ends only with its own \r\n.
    EXPECT_EQ(HResultText(E_OUTOFMEMORY).find('\r'), -1);
    // A code the system has no text for gives the empty text.
    EXPECT_STREQ(HResultText(HRESULT(0x8123ABCD)).c_str(), "");
}

}  // namespace
