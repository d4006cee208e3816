// The host's roads through the Almanac controls: chart-host tide-curve,
// tide-ports, picture and safety-contours show each control in an
// "AtlAxWin7" host window and save its surface as PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tide_test_util.h"
#include "testsupport/test_data.h"

namespace {

// Width and height from a PNG's header; 0 x 0 for anything else.
std::pair<unsigned, unsigned> PngSize(const std::string& path) {
    // PngSize reads the whole file and needs 24 bytes: the 8-byte PNG signature, the IHDR chunk's
    // 4-byte length and 4-byte type, then width at offset 16 and height at offset 20.
    const std::string b = tidetest::ReadBytes(path);
    if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    // Reads four bytes as a big-endian number, as PNG stores them; each char goes through uint8_t
    // first so bytes above 0x7F do not sign-extend. For example, bytes 00 00 02 80 give 640.
    auto be = [&](std::size_t at) {
        return unsigned(std::uint8_t(b[at])) << 24 | unsigned(std::uint8_t(b[at + 1])) << 16 |
               unsigned(std::uint8_t(b[at + 2])) << 8 | unsigned(std::uint8_t(b[at + 3]));
    };
    return {be(16), be(20)};
}

// The host commands run one after another over one temporary folder of sample tide files; each
// exit status is asserted before its output and picture size are checked.
TEST(HostControls, EachControlIsShownAndSaved) {
    const tidetest::ChartHost chartHost;
    ASSERT_FALSE(chartHost.path().empty());
    const std::string& host = chartHost.path();
    tidetest::TempDir dir;
    tidegen::WriteTideFiles(dir.path(), tidetest::SamplePorts());
    int status = -1;

    // Paths are single-quoted so the shell passes a temporary folder name as one argument.
    std::string out = tidetest::RunCommand(host + " tide-curve --data '" + dir.path() + "' --port 0 --date 2024-03-01 --out '" +
                              dir.file("curve.png") + "'",
                          &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("port 0 Alpha Harbour: 97 points"), std::string::npos) << out;
    EXPECT_EQ(PngSize(dir.file("curve.png")), std::make_pair(640u, 360u));

    out = tidetest::RunCommand(host + " tide-ports --data '" + dir.path() + "' --out '" + dir.file("ports.png") + "'", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("row 0: Alpha Harbour\nrow 1: Bravo Point\nrow 2: Charlie Quay\nselected: Alpha Harbour\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(PngSize(dir.file("ports.png")), std::make_pair(320u, 240u));

    out = tidetest::RunCommand(host + " safety-contours --contours 2,10,30 --three-bands --out '" + dir.file("contours.png") + "'",
              &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("three bands: HRESULT 0x00000000"), std::string::npos) << out;
    EXPECT_EQ(PngSize(dir.file("contours.png")), std::make_pair(160u, 240u));
    // A contour list holding a non-number must fail; stderr is thrown away, so only the exit
    // status is checked.
    tidetest::RunCommand(host + " safety-contours --contours 2,x,30 --out '" + dir.file("bad.png") + "' 2>/dev/null", &status);
    EXPECT_NE(status, 0);

    const std::string picture = testsupport::S58Folder() + "/AA400012/AA400012/ENC_ROOT/AA400B.TIF";
    // Without the S-58 test set the assertion ends the test before the picture commands run.
    ASSERT_TRUE(std::filesystem::exists(picture)) << "missing test data file " << picture;
    out = tidetest::RunCommand(host + " picture '" + picture + "' --zoom 50 --shading 30 --out '" + dir.file("pic.png") + "'",
                               &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(PngSize(dir.file("pic.png")), std::make_pair(640u, 480u));
    // A file that cannot be read is reported, and no picture is written.
    out = tidetest::RunCommand(
        host + " picture '" + dir.file("none.tif") + "' --out '" + dir.file("none.png") + "' 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("cannot read " + dir.file("none.tif") + ": it does not exist"), std::string::npos) << out;
    EXPECT_EQ(out.find("wrote"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.png")));
}

}  // namespace
