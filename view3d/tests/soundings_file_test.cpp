// The soundings file of `chart-host scene3d --soundings`: what is skipped,
// what is refused (with its line number), and why a scene cannot be built.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "testsupport/soundings_file.h"

namespace {

// The four soundings are the corners of a 0.1 degree box with depths 5 to 8, which is also the
// smallest count that SceneInputProblem accepts.
constexpr const char* kFourSoundings = "54.0 10.0 5\n54.0 10.1 6\n53.9 10.0 7\n53.9 10.1 8\n";

TEST(SoundingsFile, LinesAreReadOrRefusedWithTheirNumber) {
    const struct {
        const char* what;
        std::string text;
        size_t soundings;  // when read
        // The reason is matched as a prefix, so a row may give only the start of a long message,
        // as "depth outside" does.
        const char* refusal;  // "" when read
    } cases[] = {
        {"four soundings", kFourSoundings, 4, ""},
        {"blank, spaces only and comment lines", std::string("\n   \n\t \r\n  # note\n") + kFourSoundings, 4, ""},
        {"Windows line ends and no final line end", "54 10 5\r\n54 10.1 6\r\n53.9 10 7\r\n53.9 10.1 -2.5", 4, ""},
        {"trailing garbage", std::string(kFourSoundings) + "54.0 10.2 5.0xyz\n", 0, "line 5: the depth \"5.0xyz\" is not a number"},
        {"a fourth number", "\n54.0 10.2 5.0 1\n", 0, "line 2: more than three numbers"},
        {"two numbers", "54.0 10.2\n", 0, "line 1: not three numbers"},
        {"a word", "not a sounding\n", 0, "line 1: the latitude \"not\" is not a number"},
        {"an absurd depth", std::string(kFourSoundings) + "54 10 1e308\n", 0, "line 5: depth outside"},
        {"a depth beyond the double range", "54 10 1e999\n", 0, "line 1: the depth \"1e999\" is not"},
        {"not a number", "54 10 nan\n", 0, "line 1: the depth \"nan\" is not"},
        {"a height above any drying", "54 10 -5000\n", 0, "line 1: depth outside"},
        {"a latitude at the projection's end", "85 10 5\n", 0, "line 1: latitude beyond 85"},
        {"a longitude beyond 180", "54 180.5 5\n", 0, "line 1: longitude beyond 180"},
        // A byte that no text holds is never quoted as it is, to a terminal.
        {"a control byte", "54\x1b[2J 10 5\n", 0, "line 1: the latitude \"54\\x1B[2J\" is not a number"},
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 0, "it is no text (it holds NUL bytes"},
    };
    for (const auto& c : cases) {
        testsupport::ChartDepths d;
        std::string why;
        const bool read = testsupport::ParseSoundings(c.text, d, why);
        // An empty refusal string marks a case that must read.
        if (*c.refusal == 0) {
            EXPECT_TRUE(read) << c.what << ": " << why;
            EXPECT_EQ(d.soundings.size(), c.soundings) << c.what;
        } else {
            EXPECT_FALSE(read) << c.what;
            // rfind starting at position 0 can only match at the start, so this checks that the
            // reason begins with the expected text.
            EXPECT_EQ(why.rfind(c.refusal, 0), 0u) << c.what << ": " << why;
            // A refusal leaves no soundings behind, even when good lines came before the bad one,
            // as in the trailing-garbage case.
            EXPECT_TRUE(d.soundings.empty()) << c.what;
        }
    }
}

// Latitude and longitude are stored in radians. nw takes the greatest latitude with the least
// longitude, and se the least latitude with the greatest longitude.
TEST(SoundingsFile, AreaIsTheBoundingBox) {
    testsupport::ChartDepths d;
    std::string why;
    ASSERT_TRUE(testsupport::ParseSoundings(kFourSoundings, d, why)) << why;
    const double kRad = M_PI / 180;
    EXPECT_DOUBLE_EQ(d.area.nw.lat, 54.0 * kRad);
    EXPECT_DOUBLE_EQ(d.area.nw.lon, 10.0 * kRad);
    EXPECT_DOUBLE_EQ(d.area.se.lat, 53.9 * kRad);
    EXPECT_DOUBLE_EQ(d.area.se.lon, 10.1 * kRad);
    // Soundings keep file order, so index 2 is the third line, depth 7.
    EXPECT_EQ(d.soundings[2].Depth, 7.0);
}

// SceneInputProblem returns an empty string when a scene can be built, and otherwise a reason.
// Every input here parses, so the problems are found only after reading.
TEST(SoundingsFile, ReasonsAgainstAScene) {
    const struct {
        const char* what;
        const char* text;
        const char* problem;  // "" when nothing stands against the scene
    } cases[] = {
        {"four soundings", kFourSoundings, ""},
        {"no soundings", "# nothing\n", "the area holds no soundings"},
        {"three soundings", "54 10 5\n54 10.1 6\n53.9 10 7\n", "fewer than 4 soundings"},
        {"across the 180th meridian", "10 179.9 5\n10 -179.9 6\n10.1 179.9 7\n10.1 -179.9 8\n",
         "the soundings span more than 180 degrees of longitude"},
    };
    for (const auto& c : cases) {
        testsupport::ChartDepths d;
        std::string why;
        ASSERT_TRUE(testsupport::ParseSoundings(c.text, d, why)) << c.what << ": " << why;
        const std::string problem = testsupport::SceneInputProblem(d);
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.what << ": " << problem;
        // The problem must be empty exactly when the row expects none, because a prefix match of
        // "" alone would accept any text.
        EXPECT_EQ(problem.empty(), *c.problem == 0) << c.what;
    }
    // A cell without soundings gives an area and no soundings.
    testsupport::ChartDepths cell;
    cell.area = {{0.9, 0.1}, {0.8, 0.2}};
    cell.dataSets = 1;
    // An area and a data set are not enough without soundings.
    EXPECT_EQ(testsupport::SceneInputProblem(cell), "the area holds no soundings");
}

TEST(SoundingsFile, FilesMissingFoldersAndTooLarge) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("soundings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    testsupport::ChartDepths d;
    std::string why;
    EXPECT_FALSE(testsupport::ReadSoundingsFile((folder / "none.txt").string(), d, why));
    EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
    // Naming a folder gets its own exact message instead of a failed read.
    EXPECT_FALSE(testsupport::ReadSoundingsFile(folder.string(), d, why));
    EXPECT_EQ(why, folder.string() + " is a folder; name a text of soundings");
    const std::filesystem::path good = folder / "good.txt";
    std::ofstream(good) << kFourSoundings;
    EXPECT_TRUE(testsupport::ReadSoundingsFile(good.string(), d, why)) << why;
    EXPECT_EQ(d.soundings.size(), 4u);
    const std::filesystem::path big = folder / "big.txt";
    // The file is created empty and then grown one byte past the limit. The zero bytes would also
    // be refused as NULs, so the size message shows that size is checked first.
    std::ofstream(big) << "";
    std::filesystem::resize_file(big, testsupport::kSoundingsFileLimit + 1);
    EXPECT_FALSE(testsupport::ReadSoundingsFile(big.string(), d, why));
    EXPECT_NE(why.find("larger than 32 MiB"), std::string::npos) << why;
    // Only EXPECT checks precede this, so the folder is removed even when a check fails.
    std::filesystem::remove_all(folder);
}

}  // namespace
