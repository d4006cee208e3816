// Tide data files: opening, port search, and refusal of damaged files.
#include "tide_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

#include "platform/faults.h"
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
        {"empty name", false, [](const TempDir& d) { PatchData(d, 0, std::string(1, '\0')); }},
        // Only the sun times need the header's position: the port loads.
        {"header latitude beyond 90 degrees", false, [](const TempDir& d) { PatchData(d, 40, Le16(90 * 60 + 1)); }, -1},
        {"header longitude beyond 180 degrees", false, [](const TempDir& d) { PatchData(d, 42, Le16(0x7FFF)); }, -1},
        {"more than 69 constituents", false, [](const TempDir& d) { PatchData(d, 45, std::string(1, char(70))); }},
        {"constituent number 69", false, [](const TempDir& d) { PatchData(d, 46 + 6, Le16(69)); }},
        {"constituent number -1", false, [](const TempDir& d) { PatchData(d, 46, Le16(-1)); }},
        {"constituent number listed twice", false, [](const TempDir& d) { PatchData(d, 46 + 6, Le16(0)); }},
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

TEST(TideKeyTest, OrdersByUnsignedLongitudeThenLatitude) {
    EXPECT_EQ(TideKey(1, 2), 0x00020001u);
    EXPECT_EQ(TideKey(-1, 0), 0x0000FFFFu);
    EXPECT_LT(TideKey(5, 100), TideKey(-5, -100));  // negative halves sort above positive ones
}

}  // namespace
