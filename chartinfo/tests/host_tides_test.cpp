// The host's tide road: chart-host tide-gen writes a folder, chart-host
// tides lists its ports and prints a day through the registered classes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

#include <sys/wait.h>

#include "tide_test_util.h"

namespace {

TEST(HostTides, GeneratesListsAndPrintsADay) {
    const tidetest::ChartHost chartHost;
    ASSERT_FALSE(chartHost.path().empty());
    const std::string& host = chartHost.path();
    tidetest::TempDir dir;
    tidetest::WriteBytes(dir.file("ports.json"),
                         R"([{"name": "Alpha Harbour", "latitude": 50.5, "longitude": -1.25, "zone": 0,
                              "constituents": [{"number": 0, "amplitude_m": 2.5, "phase_deg": 0},
                                               {"number": 29, "amplitude_m": 1.2, "phase_deg": 35}]},
                             {"name": "Bravo Point", "latitude": -33.75, "longitude": -70.5, "zone": 4,
                              "constituents": []}])");
    int status = -1;
    tidetest::RunCommand(host + " tide-gen '" + dir.file("data") + "' < '" + dir.file("ports.json") + "'", &status);
    ASSERT_EQ(status, 0);

    const std::string list = tidetest::RunCommand(host + " tides --data '" + dir.file("data") + "' --list", &status);
    ASSERT_EQ(status, 0) << list;
    EXPECT_EQ(list, "0 50.5000 -1.2500 Alpha Harbour\n1 -33.7500 -70.5000 Bravo Point\n");

    const std::string day =
        tidetest::RunCommand(host + " tides --data '" + dir.file("data") + "' --port 0 --date 2024-03-01 --step 0.5", &status);
    ASSERT_EQ(status, 0) << day;
    std::istringstream lines(day);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_EQ(all.size(), 49u + 4u);
    EXPECT_EQ(all[0].substr(0, 6), "00:00 ");
    EXPECT_EQ(all[1].substr(0, 6), "00:30 ");
    EXPECT_EQ(all[48].substr(0, 6), "24:00 ");
    // Heights in metres, with their unit, as the tide curve gives them.
    const std::regex height(R"(\d\d:\d\d -?\d+\.\d\d\d m)");
    for (int i = 0; i < 49; ++i) EXPECT_TRUE(std::regex_match(all[std::size_t(i)], height)) << all[std::size_t(i)];
    const std::regex sun(R"((twilight begins|sunrise|sunset|twilight ends) \d\d:\d\d)");
    for (int i = 49; i < 53; ++i) EXPECT_TRUE(std::regex_match(all[std::size_t(i)], sun)) << all[std::size_t(i)];

    // A port without data and a bad step are reported, not printed.
    tidetest::RunCommand(host + " tides --data '" + dir.file("data") + "' --port 0 --date 2024-03-01 --step 0 2>/dev/null", &status);
    EXPECT_NE(status, 0);
    tidetest::RunCommand(host + " tides --data '" + dir.file("data") + "' --port 7 --date 2024-03-01 --step 1 2>/dev/null", &status);
    EXPECT_NE(status, 0);
}

// Ports whose data cannot be loaded, steps that give no curve and positions
// off the earth are refused with a reason and a non-zero exit, never shown
// empty.
TEST(HostTides, WhatCannotBeShownIsRefused) {
    const tidetest::ChartHost chartHost;
    ASSERT_FALSE(chartHost.path().empty());
    const std::string& host = chartHost.path();
    tidetest::TempDir dir;
    tidegen::WriteTideFiles(dir.path(), tidetest::SamplePorts());
    // Port 0's header is the first of the data file: its name left without
    // its terminating zero.
    std::string data = tidetest::ReadBytes(dir.file("td_pnt.dat"));
    data.replace(0, 40, std::string(40, 'N'));
    tidetest::WriteBytes(dir.file("td_pnt.dat"), data);
    const std::string folder = " --data '" + dir.path() + "'";
    auto run = [&](const std::string& args, int* exitCode) {
        int status = -1;
        const std::string out = tidetest::RunCommand(host + " " + args + " 2>&1", &status);
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return out;
    };
    int rc = 0;
    std::string out = run("tides" + folder + " --list", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("port 0 at 50.5000 -1.2500 cannot be loaded"), std::string::npos) << out;
    EXPECT_NE(out.find("1 -33.7500 -70.5000 Bravo Point\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("0 50.5000"), std::string::npos) << "no row without a name: " << out;

    const std::string png = dir.file("curve.png");
    out = run("tide-curve" + folder + " --port 0 --date 2024-03-01 --out '" + png + "'", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("port 0 has no heights for 2024-03-01: its data cannot be loaded"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(png)) << "an empty curve is not saved";
    for (const char* step : {"0", "-1", "nan", "25"}) {
        out = run("tide-curve" + folder + " --port 1 --date 2024-03-01 --step " + step + " --out '" + png + "'", &rc);
        EXPECT_EQ(rc, 2) << step << ": " << out;
        EXPECT_NE(out.find("--step must be a number of hours above 0"), std::string::npos) << out;
        out = run("tides" + folder + " --port 1 --date 2024-03-01 --step " + std::string(step), &rc);
        EXPECT_EQ(rc, 2) << step << ": " << out;
    }
    EXPECT_FALSE(std::filesystem::exists(png));

    const std::string ports = dir.file("ports.png");
    out = run("tide-ports" + folder + " --out '" + ports + "'", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("the port at 50.5000 -1.2500 cannot be shown"), std::string::npos) << out;
    EXPECT_NE(out.find("row 0: Bravo Point"), std::string::npos) << out;
    // The rows that load are listed, but the command failed: like every
    // failed command it leaves no picture behind.
    EXPECT_FALSE(std::filesystem::exists(ports)) << "a failed command leaves nothing it made";

    // A port index that places port 0 at latitude 542: that port is damaged,
    // the folder still opens and the other ports are listed and shown.
    std::string index = tidetest::ReadBytes(dir.file("td_num.ntx"));
    const std::int16_t far = 542 * 60;
    std::memcpy(&index[2], &far, 2);
    tidetest::WriteBytes(dir.file("td_num.ntx"), index);
    out = run("tides" + folder + " --list", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_EQ(out.find("cannot be opened"), std::string::npos) << out;
    EXPECT_NE(out.find("port 0 at 542.0000 -1.2500 cannot be loaded"), std::string::npos) << out;
    EXPECT_NE(out.find("1 -33.7500 -70.5000 Bravo Point\n"), std::string::npos) << out;
    // Off the earth it lies in no rectangle: the ports of the world are the others.
    out = run("tide-ports" + folder + " --out '" + ports + "'", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("row 0: Bravo Point"), std::string::npos) << out;
}

}  // namespace
