// Tide data files: opening, port search, and refusal of damaged files.
#include "tide_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <tuple>

#include "platform/faults.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/sweep_report.h"
#include "tide_test_util.h"

using namespace chartinfo;
using tidetest::ReadBytes;
using tidetest::TempDir;
using tidetest::WriteBytes;

namespace {

class TideFilesTest : public ::testing::Test {
protected:
    void SetUp() override { tidegen::WriteTideFiles(dir.path(), tidetest::SamplePorts()); }

    bool Load(TideFiles& files, int port, TidePortHeader* h, std::vector<PortConstituent>* list) {
        TideIndexRecord r{};
        if (!files.PortRecord(port, &r)) return false;
        TideIndexRecord key{};
        key.latitude = r.latitude;
        key.longitude = r.longitude;
        return files.LoadPortConstants(key, h, list);
    }

    TempDir dir;
};

TEST_F(TideFilesTest, OpensWithOrWithoutFinalBackslashAndFindsEveryPort) {
    for (const std::string& folder : {dir.path(), dir.path() + "\\"}) {
        TideFiles files;
        ASSERT_EQ(files.Open(folder), 0) << folder;
        ASSERT_EQ(files.PortCount(), 3);
        TideIndexRecord r{};
        ASSERT_TRUE(files.PortRecord(1, &r));
        EXPECT_EQ(r.latitude, -2025);  // -33.75 degrees
        EXPECT_EQ(r.longitude, -4230);
        EXPECT_FALSE(files.PortRecord(3, &r));
        EXPECT_FALSE(files.PortRecord(-1, &r));

        const char* names[] = {"Alpha Harbour", "Bravo Point", "Charlie Quay"};
        const std::size_t counts[] = {4, 3, 0};
        for (int i = 0; i < 3; ++i) {
            TidePortHeader h{};
            std::vector<PortConstituent> list(5);
            ASSERT_TRUE(Load(files, i, &h, &list)) << i;
            EXPECT_STREQ(h.name, names[i]);
            EXPECT_EQ(list.size(), counts[i]);
        }
    }
}

TEST_F(TideFilesTest, ConstituentsAreConvertedToRadiansAndCentimetres) {
    TideFiles files;
    ASSERT_EQ(files.Open(dir.path()), 0);
    TidePortHeader h{};
    std::vector<PortConstituent> list;
    ASSERT_TRUE(Load(files, 1, &h, &list));
    EXPECT_EQ(h.zone, 4);
    EXPECT_EQ(h.latitude, -2025);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].number, 29);
    EXPECT_DOUBLE_EQ(list[0].H, 50.0);
    EXPECT_NEAR(list[0].g, 120 * std::numbers::pi / 180, 1e-12);
    EXPECT_EQ(list[1].number, 0);
    EXPECT_DOUBLE_EQ(list[1].H, 100.0);
    EXPECT_DOUBLE_EQ(list[1].f, 1.0);
}

TEST_F(TideFilesTest, RefusesFoldersThatAreEmptyTooLongOrIncomplete) {
    TideFiles files;
    EXPECT_EQ(files.Open(""), -1);
    EXPECT_EQ(files.Open(std::string(241, 'a')), -1);
    for (const char* name : {"td_num.ntx", "td_crd.ntx", "td_pnt.dat"}) {
        TempDir partial;
        tidegen::WriteTideFiles(partial.path(), tidetest::SamplePorts());
        std::filesystem::remove(partial.file(name));
        EXPECT_EQ(files.Open(partial.path()), -1) << name;
        EXPECT_FALSE(files.IsOpen());
    }
}

// Every file is opened and read through the platform's file layer: a
// failure at any of its calls refuses the opening, and the next opening
// reads the folder whole.
TEST_F(TideFilesTest, FileLayerFailuresRefuseTheOpening) {
    for (const char* point : {"files.open", "files.read"}) {
        int failed = 0;
        for (int nth = 0;; ++nth) {
            zl::faults::Arm(point, nth);
            TideFiles files;
            const int opened = files.Open(dir.path());
            const bool fired = zl::faults::Calls(point) > nth;
            zl::faults::Reset();
            if (!fired) break;
            EXPECT_EQ(opened, -1) << point << " " << nth;
            EXPECT_FALSE(files.IsOpen()) << point << " " << nth;
            ++failed;
        }
        EXPECT_EQ(failed, 3) << point << ": one call per file";
    }
    TideFiles files;
    ASSERT_EQ(files.Open(dir.path()), 0);
    EXPECT_EQ(files.PortCount(), 3);
}

TEST_F(TideFilesTest, TrailingBytesOfThePortIndexAreIgnored) {
    std::string num = ReadBytes(dir.file("td_num.ntx"));
    WriteBytes(dir.file("td_num.ntx"), num.substr(0, 25));  // two records and 5 bytes
    TideFiles files;
    ASSERT_EQ(files.Open(dir.path()), 0);
    EXPECT_EQ(files.PortCount(), 2);

    WriteBytes(dir.file("td_num.ntx"), num.substr(0, 9));
    ASSERT_EQ(files.Open(dir.path()), 0);
    EXPECT_EQ(files.PortCount(), 0);
}

TEST_F(TideFilesTest, PositionMissingFromThePositionIndexIsNotFound) {
    TideFiles files;
    ASSERT_EQ(files.Open(dir.path()), 0);
    TideIndexRecord key{};
    key.latitude = 1;
    key.longitude = 1;
    TidePortHeader h{};
    std::vector<PortConstituent> list(2);
    EXPECT_FALSE(files.LoadPortConstants(key, &h, &list));
    EXPECT_EQ(list.size(), 2u);  // untouched
}

// Each damage is made to a fresh copy of the sample folder; `open` says
// whether the opening itself must refuse, otherwise port 0 must be not found
// while the other ports still load.
struct Damage {
    const char* what;
    bool open;
    std::function<void(const TempDir&)> apply;
    int damaged = 0;  // the one port that no longer loads (-1: none)
};

// Port 0's header is the first in td_pnt.dat; its td_crd record is found by key.
void PatchPort0Offset(const TempDir& d, std::int32_t offset) {
    std::string crd = ReadBytes(d.file("td_crd.ntx"));
    const std::string num = ReadBytes(d.file("td_num.ntx"));
    for (std::size_t at = 0; at + 10 <= crd.size(); at += 10) {
        if (crd.compare(at + 2, 4, num, 2, 4) == 0) std::memcpy(&crd[at + 6], &offset, 4);
    }
    WriteBytes(d.file("td_crd.ntx"), crd);
}
void PatchData(const TempDir& d, std::size_t at, const std::string& bytes) {
    std::string pnt = ReadBytes(d.file("td_pnt.dat"));
    pnt.replace(at, bytes.size(), bytes);
    WriteBytes(d.file("td_pnt.dat"), pnt);
}
std::string Le16(int v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
// Writes a 16-bit value at `at` of the last record of an index file.
void PatchIndex(const TempDir& d, const char* file, std::size_t at, int value) {
    std::string index = ReadBytes(d.file(file));
    index.replace(index.size() - 10 + at, 2, Le16(value));
    WriteBytes(d.file(file), index);
}

TEST(TideFilesDamage, DamagedFilesAreRefusedWithoutReadingOutsideThem) {
    const std::vector<Damage> damages = {
        {"position index shorter than the port index", true,
         [](const TempDir& d) { WriteBytes(d.file("td_crd.ntx"), ReadBytes(d.file("td_crd.ntx")).substr(0, 25)); }},
        {"more than 32767 ports", true,
         [](const TempDir& d) { WriteBytes(d.file("td_num.ntx"), std::string(32768 * 10, '\0')); }},
        {"header offset beyond the data file", false, [](const TempDir& d) { PatchPort0Offset(d, 1 << 20); }},
        {"header offset negative", false, [](const TempDir& d) { PatchPort0Offset(d, -46); }},
        {"header cut by the end of the data file", false,
         [](const TempDir& d) {
             const auto size = std::int32_t(std::filesystem::file_size(d.file("td_pnt.dat")));
             PatchPort0Offset(d, size - 20);
         }},
        // A damaged index record damages its own port only: the last of the
        // port index, the one sorted last (port 0) of the position index.
        {"port index latitude beyond 90 degrees", false, [](const TempDir& d) { PatchIndex(d, "td_num.ntx", 2, 542 * 60); },
         2},
        {"port index longitude beyond -180 degrees", false,
         [](const TempDir& d) { PatchIndex(d, "td_num.ntx", 4, -180 * 60 - 1); }, 2},
        {"position index latitude beyond -90 degrees", false,
         [](const TempDir& d) { PatchIndex(d, "td_crd.ntx", 2, -90 * 60 - 1); }, 0},
        {"name without terminating zero", false, [](const TempDir& d) { PatchData(d, 0, std::string(40, 'N')); }},
        // Only the sun times need the header's position: the port loads.
        {"header latitude beyond 90 degrees", false, [](const TempDir& d) { PatchData(d, 40, Le16(90 * 60 + 1)); }, -1},
        {"header longitude beyond 180 degrees", false, [](const TempDir& d) { PatchData(d, 42, Le16(0x7FFF)); }, -1},
        {"more than 69 constituents", false, [](const TempDir& d) { PatchData(d, 45, std::string(1, char(70))); }},
        {"constituent number 69", false, [](const TempDir& d) { PatchData(d, 46 + 6, Le16(69)); }},
        {"constituent number -1", false, [](const TempDir& d) { PatchData(d, 46, Le16(-1)); }},
        {"constituent records cut by the end of the file", false,
         [](const TempDir& d) {
             // Moves port 0 to the end of the file with its count kept.
             std::string pnt = ReadBytes(d.file("td_pnt.dat"));
             const auto at = std::int32_t(pnt.size());
             pnt += pnt.substr(0, 46 + 6);
             WriteBytes(d.file("td_pnt.dat"), pnt);
             PatchPort0Offset(d, at);
         }},
    };
    for (const Damage& damage : damages) {
        TempDir d;
        tidegen::WriteTideFiles(d.path(), tidetest::SamplePorts());
        damage.apply(d);
        TideFiles files;
        const int opened = files.Open(d.path());
        if (damage.open) {
            EXPECT_EQ(opened, -1) << damage.what;
            continue;
        }
        ASSERT_EQ(opened, 0) << damage.what;
        for (int port = 0; port < files.PortCount(); ++port) {
            TideIndexRecord r{};
            ASSERT_TRUE(files.PortRecord(port, &r));
            TidePortHeader h{};
            std::vector<PortConstituent> list;
            EXPECT_EQ(files.LoadPortConstants(r, &h, &list), port != damage.damaged) << damage.what << ", port " << port;
        }
    }
}

// Three ports written byte by byte from the layout of the files, each field
// at its offset in little-endian order: the bytes no reader uses hold
// `filler` (the first two of every index record, the port index's offsets).
struct HandFolder {
    std::string num, crd, pnt;
};
HandFolder HandWrittenFolder(char filler) {
    const std::string f2(2, filler), f4(4, filler);
    HandFolder h;
    // td_pnt.dat.  Port 0 at offset 0: "Alpha", 50 deg 30' N (3030 = 0x0BD6),
    // 1 deg 15' W (-75 = 0xFFB5), zone -3 (0xFD), two constituents: the mean
    // level 2.5 m (2500 mm = 0x09C4), and number 29 with g 359.9 deg
    // (3599 = 0x0E0F) and H 40 m (40000 mm = 0x9C40, above the signed range).
    h.pnt += std::string("Alpha") + std::string(35, '\0');
    h.pnt += "\xD6\x0B" "\xB5\xFF" "\xFD" "\x02";
    h.pnt += std::string("\x00\x00" "\x00\x00" "\xC4\x09", 6);
    h.pnt += std::string("\x1D\x00" "\x0F\x0E" "\x40\x9C", 6);
    // Port 1 at offset 58 (0x3A): a name of the full 39 characters, 33 deg
    // 45' S (-2025 = 0xF817), 70 deg 30' E (4230 = 0x1086), zone 5, no records.
    h.pnt += std::string(39, 'B') + std::string(1, '\0');
    h.pnt += std::string("\x17\xF8" "\x86\x10" "\x05" "\x00", 6);
    // Port 2 at offset 104 (0x68): "Coda", 0 deg 1' N, 0 deg 2' E, zone 0,
    // a count of -1 (0xFF): no records follow, and none is read.
    h.pnt += std::string("Coda") + std::string(36, '\0');
    h.pnt += std::string("\x01\x00" "\x02\x00" "\x00" "\xFF", 6);
    // td_num.ntx: the ports in their order, offsets not used.
    h.num += f2 + "\xD6\x0B" "\xB5\xFF" + f4;
    h.num += f2 + "\x17\xF8" "\x86\x10" + f4;
    h.num += f2 + std::string("\x01\x00" "\x02\x00", 4) + f4;
    // td_crd.ntx: sorted by the key read as one unsigned 32-bit number:
    // 0x00020001 (port 2) < 0x1086F817 (port 1) < 0xFFB50BD6 (port 0).
    h.crd += f2 + std::string("\x01\x00" "\x02\x00" "\x68\x00\x00\x00", 8);
    h.crd += f2 + std::string("\x17\xF8" "\x86\x10" "\x3A\x00\x00\x00", 8);
    h.crd += f2 + std::string("\xD6\x0B" "\xB5\xFF" "\x00\x00\x00\x00", 8);
    return h;
}

TEST(TideFileLayout, HandWrittenFilesReadFieldByField) {
    const HandFolder hand = HandWrittenFolder('\xA5');
    ASSERT_EQ(hand.pnt.size(), 150u);
    ASSERT_EQ(hand.num.size(), 30u);
    TempDir dir;
    WriteBytes(dir.file("td_num.ntx"), hand.num);
    WriteBytes(dir.file("td_crd.ntx"), hand.crd);
    WriteBytes(dir.file("td_pnt.dat"), hand.pnt);
    TideFiles files;
    ASSERT_EQ(files.Open(dir.path()), 0);
    ASSERT_EQ(files.PortCount(), 3);
    const struct {
        const char* name;
        int latitude, longitude, zone;
        std::vector<std::tuple<int, double, double>> constituents;  // number, H cm, g degrees
    } expected[] = {
        {"Alpha", 3030, -75, -3, {{0, 250.0, 0.0}, {29, 4000.0, 359.9}}},
        {"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", -2025, 4230, 5, {}},
        {"Coda", 1, 2, 0, {}},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TideIndexRecord r{};
        ASSERT_TRUE(files.PortRecord(i, &r));
        EXPECT_EQ(r.latitude, expected[i].latitude);
        EXPECT_EQ(r.longitude, expected[i].longitude);
        TideIndexRecord key{};
        key.latitude = r.latitude;
        key.longitude = r.longitude;
        TidePortHeader h{};
        std::vector<PortConstituent> list(3);
        ASSERT_TRUE(files.LoadPortConstants(key, &h, &list));
        EXPECT_STREQ(h.name, expected[i].name);
        EXPECT_EQ(h.latitude, expected[i].latitude);
        EXPECT_EQ(h.longitude, expected[i].longitude);
        EXPECT_EQ(h.zone, expected[i].zone);
        ASSERT_EQ(list.size(), expected[i].constituents.size());
        for (std::size_t c = 0; c < list.size(); ++c) {
            const auto& [number, H, g] = expected[i].constituents[c];
            EXPECT_EQ(list[c].number, number);
            EXPECT_DOUBLE_EQ(list[c].H, H);
            EXPECT_NEAR(list[c].g, g * std::numbers::pi / 180, 1e-12);
        }
    }
}

// The test data writer lays the same ports out as the hand-written bytes
// (it writes zeros where nothing is read, and the port index's offsets).
TEST(TideFileLayout, TheWriterWritesTheSameBytes) {
    const HandFolder hand = HandWrittenFolder('\0');
    TempDir dir;
    tidegen::WriteTideFiles(dir.path(), {{"Alpha", 50.5, -1.25, -3, {{0, 2.5, 0}, {29, 40.0, 359.9}}},
                                         {std::string(39, 'B'), -33.75, 70.5, 5, {}},
                                         {"Coda", 1 / 60.0, 2 / 60.0, 0, {}}});
    EXPECT_EQ(ReadBytes(dir.file("td_pnt.dat")), hand.pnt.substr(0, 149) + '\0')
        << "the same but for the third port's count, which the writer gives as 0";
    EXPECT_EQ(ReadBytes(dir.file("td_crd.ntx")), hand.crd);
    const std::string num = ReadBytes(dir.file("td_num.ntx"));
    ASSERT_EQ(num.size(), hand.num.size());
    for (std::size_t at = 0; at < num.size(); at += 10) EXPECT_EQ(num.substr(at, 6), hand.num.substr(at, 6)) << at;
}

// The writer behind chart-host's tide-gen: a file step failing (full disk,
// no access, device error) or the process killed at any step never leaves a
// short file under one of the three names: each is absent or whole.  A
// failure is reported, and a folder written without one is read whole.
// After a failure, and after the next run that follows a failure or a kill,
// no aside file is left in the folder.
TEST(TideFileLayout, TheWriterNeverLeavesAShortFileUnderAName) {
    const char* const names[] = {"td_num.ntx", "td_crd.ntx", "td_pnt.dat"};
    TempDir whole, dir;
    tidegen::WriteTideFiles(whole.path(), tidetest::SamplePorts());
    const auto setup = [&] {
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(e.path());
    };
    // Each name absent or holding its whole file; true when all three are there.
    const auto eachWhole = [&](const std::string& when) {
        int there = 0;
        for (const char* name : names) {
            if (!std::filesystem::exists(dir.file(name))) continue;
            ++there;
            EXPECT_EQ(ReadBytes(dir.file(name)), ReadBytes(whole.file(name))) << name << " " << when;
        }
        return there == 3;
    };
    bool failed = false;
    const auto op = [&] {
        try {
            tidegen::WriteTideFiles(dir.path(), tidetest::SamplePorts());
            failed = false;
        } catch (const std::runtime_error&) {
            failed = true;
        }
    };
    // No aside file of the writer's replacements in the folder.
    const auto nothingLeft = [&](const std::string& when) {
        const auto left = testsupport::LeftBehind({dir.path()});
        EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << (left.empty() ? "" : left[0]) << ", "
                                  << when;
    };
    // The next run, with nothing failing, writes all three whole and leaves nothing beside them.
    const auto nextRun = [&](const std::string& when) {
        op();
        EXPECT_FALSE(failed) << "the next run, " << when;
        EXPECT_TRUE(eachWhole("the next run, " + when)) << "the next run, " << when;
        nothingLeft("after the next run, " + when);
    };
    testsupport::SweepReport report("tide data writer");
    const auto steps = testsupport::SweepFailures(
        "files.*", testsupport::CommonFileErrors(), setup, op, [&](int step, HRESULT hr) {
            report.Step(step, [&] {
                const std::string when = "after step " + std::to_string(step) + " failed with " + std::to_string(hr);
                const bool all = eachWhole(when);
                nothingLeft(when);
                // A failure is said: a run that answers success wrote all three.
                if (!failed) {
                    EXPECT_TRUE(all) << "success answered, " << when;
                }
                for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
                    const std::string name = e.path().filename().string();
                    EXPECT_TRUE(name == names[0] || name == names[1] || name == names[2]) << name << " " << when;
                }
                if (!failed) {
                    TideFiles files;
                    EXPECT_EQ(files.Open(dir.path()), 0) << when;
                }
                nextRun(when);
            });
        });
    ASSERT_GT(steps.count, 0) << "the writer takes the file layer's steps";
    EXPECT_TRUE(steps.unreached.empty());
    report.KillAt("files.*", steps.count, 12, setup, op, [&](int step) {
        eachWhole("after a kill at step " + std::to_string(step));
        nextRun("after a kill at step " + std::to_string(step));
    });
    report.Print(steps.count);
}

TEST(TideKeyTest, OrdersByUnsignedLongitudeThenLatitude) {
    EXPECT_EQ(TideKey(1, 2), 0x00020001u);
    EXPECT_EQ(TideKey(-1, 0), 0x0000FFFFu);
    EXPECT_LT(TideKey(5, 100), TideKey(-5, -100));  // negative halves sort above positive ones
}

}  // namespace
