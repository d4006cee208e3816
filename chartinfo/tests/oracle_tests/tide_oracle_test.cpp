// Tide heights against an independent predictor, for real stations' harmonic
// constants, under several computer time zones.
#include <gtest/gtest.h>
#include <tcd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "oracle_util.h"
#include "tide_engine.h"

using namespace chartinfo;

namespace {

constexpr const char* kHarmonics = "/usr/share/xtide/harmonics-dwf-20191229-free.tcd";

// Constituents of the table that both the station data and the reference
// predictor define the same way: table number, name in the station data,
// name in the reference.  M1 and S1 are left out: their definitions differ
// between sources.
struct NamedConstituent {
    int number;
    const char* station;
    const char* reference;
};
constexpr NamedConstituent kNames[] = {
    {1, "SA", "SA"},       {2, "SSA", "SSA"},     {3, "MM", "MM"},       {4, "MSF", "MSF"},
    {5, "MF", "MF"},       {6, "Q1", "Q1"},       {7, "RHO1", "RHO1"},   {8, "O1", "O1"},
    {9, "TAU1", "TAU1"},   {11, "CHI1", "CHI1"},  {12, "PI1", "PI1"},    {13, "P1", "P1"},
    {15, "K1", "K1"},      {16, "PSI1", "PSI1"},  {17, "PHI1", "PHI1"},  {18, "THE1", "THETA1"},
    {19, "J1", "J1"},      {20, "2MK2", "2MK2"},  {21, "2N2", "2N2"},    {22, "MU2", "MU2"},
    {25, "N2", "N2"},      {26, "NU2", "NU2"},    {27, "OP2", "OP2"},    {29, "M2", "M2"},
    {31, "MKS2", "MKS2"},  {32, "LDA2", "LAM2"},  {33, "L2", "L2"},      {35, "T2", "T2"},
    {36, "S2", "S2"},      {37, "R2", "R2"},      {38, "K2", "K2"},      {40, "MO3", "MO3"},
    {41, "2MP3", "2MP3"},  {42, "M3", "M3"},      {45, "MK3", "MK3"},    {48, "3MS4", "3MS4"},
    {49, "MN4", "MN4"},    {51, "2MSK4", "2MSK4"}, {52, "M4", "M4"},     {54, "SN4", "SN4"},
    {55, "3MN4", "3MN4"},  {56, "MS4", "MS4"},    {57, "MK4", "MK4"},    {59, "4MS6", "4MS6"},
    {61, "2MN6", "2MN6"},  {62, "2MNU6", "2Mnu6"}, {63, "3MSK6", "3MSK6"}, {64, "M6", "M6"},
    {65, "MSN6", "MSN6"},  {67, "2MS6", "2MS6"},  {68, "2MK6", "2MK6"},
};

struct Station {
    const char* name;
    const char* kind;
};
constexpr Station kStations[] = {
    {"Boston, Boston Harbor, Massachusetts", "semidiurnal"},
    {"San Francisco, San Francisco Bay, California", "mixed"},
    {"Pensacola, Florida", "diurnal"},
};

struct Loaded {
    tidegen::Port port;
    nlohmann::json reference;  // constituents and offset for the reference
};

// Reads one station, keeping the constituents of kNames rounded as the
// files store them (millimetres, tenths of a degree), so that both
// predictors work from the same numbers.
bool LoadStation(const char* name, Loaded* out) {
    const int record = find_station(const_cast<char*>(name));
    if (record < 0) return false;
    TIDE_RECORD r;
    if (read_tide_record(record, &r) < 0) return false;
    const double toMetres = std::string(get_level_units(r.level_units)) == "feet" ? 0.3048 : 1.0;
    out->port = {std::string(name).substr(0, 39), r.header.latitude, r.header.longitude, 0, {}};
    const double datum = std::round(r.datum_offset * toMetres * 1000) / 1000;
    out->port.constituents.push_back({0, datum, 0});
    out->reference = {{"offset", datum}, {"constituents", nlohmann::json::array()}};
    const int count = int(get_tide_db_header().constituents);
    for (int i = 0; i < count; ++i) {
        if (r.amplitude[i] <= 0) continue;
        const std::string cname = get_constituent(i);
        const auto it = std::find_if(std::begin(kNames), std::end(kNames),
                                     [&](const NamedConstituent& n) { return cname == n.station; });
        if (it == std::end(kNames)) continue;
        const double amplitude = std::round(r.amplitude[i] * toMetres * 1000) / 1000;
        const double phase = std::round(std::fmod(r.epoch[i], 360.0) * 10) / 10;
        if (amplitude <= 0) continue;
        out->port.constituents.push_back({it->number, amplitude, phase});
        out->reference["constituents"].push_back({{"name", it->reference}, {"amplitude", amplitude}, {"phase", phase}});
    }
    return true;
}

class TideOracleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed by the test chartinfo_oracle_setup (tests/oracle/install.sh).
        ASSERT_TRUE(std::filesystem::exists(oracle_ + "/node_modules/@neaps/tide-predictor"))
            << "the reference tide predictor is not installed in " << oracle_;
        // Station harmonics of the Debian package xtide-data (scripts/packages.txt).
        ASSERT_TRUE(std::filesystem::exists(kHarmonics)) << "missing station harmonics " << kHarmonics;
        ASSERT_TRUE(open_tide_db(const_cast<char*>(kHarmonics))) << "cannot read " << kHarmonics;
    }
    const std::string oracle_ = ZL_TIDE_ORACLE;
};

constexpr int kDays = 30;
constexpr double kStep = 1.0 / 6.0;  // 10 minutes
constexpr int kPerDay = 145;

TEST_F(TideOracleTest, MonthOfHeightsMatchesReferenceInEveryTimeZone) {
    std::vector<Loaded> stations;
    for (const Station& s : kStations) {
        Loaded l;
        ASSERT_TRUE(LoadStation(s.name, &l)) << s.name;
        stations.push_back(std::move(l));
    }
    tidetest::TempDir dir;
    std::vector<tidegen::Port> ports;
    for (const Loaded& l : stations) ports.push_back(l.port);
    tidegen::WriteTideFiles(dir.path(), ports);
    TideFiles files;
    ASSERT_EQ(files.Open(dir.path()), 0);
    TideEngine engine(files);

    // The reference timeline covers the month with a day to spare each side,
    // every 10 minutes from 2024-02-29 00:00 UT.
    const TideDate first{2024, 3, 1};
    std::tm start{};
    start.tm_year = 2024 - 1900;
    start.tm_mon = 1;
    start.tm_mday = 29;
    const double referenceStart = double(timegm(&start) - 820454400) / 3600.0;  // hours since 1996-01-01 UT
    const int referenceCount = (kDays + 2) * 144 + 1;
    nlohmann::json job = {{"start", "2024-02-29T00:00:00Z"}, {"count", referenceCount}, {"stepSeconds", 600},
                          {"ports", nlohmann::json::array()}};
    for (const Loaded& l : stations) job["ports"].push_back(l.reference);
    std::string output;
    ASSERT_TRUE(tidetest::RunWithInput("node '" + oracle_ + "/predict.mjs'", job.dump(), &output)) << output;
    std::istringstream lines(output);
    std::vector<std::vector<double>> reference(stations.size());
    for (auto& levels : reference) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream values(line);
        for (double v; values >> v;) levels.push_back(v);
        ASSERT_EQ(levels.size(), std::size_t(referenceCount));
    }

    // Heights at one UT instant (minutes since the reference start) per
    // station, collected across the time zones and days; they agree within
    // the drift of the nodal corrections, which are fixed once per day.
    std::vector<std::map<int, float>> byInstant(stations.size());
    for (const char* tz : {"UTC0", "Europe/Moscow", "Asia/Kolkata"}) {
        tidetest::ScopedTimeZone zone(tz);
        for (std::size_t s = 0; s < stations.size(); ++s) {
            TideIndexRecord r{};
            ASSERT_TRUE(files.PortRecord(int(s), &r));
            const auto [low, high] = std::minmax_element(reference[s].begin(), reference[s].end());
            const double tolerance = 0.03 * (*high - *low) + 0.02;
            double worst = 0;
            for (int day = 0; day < kDays; ++day) {
                const TideDate date{2024, 3, std::uint8_t(first.day + day)};
                double t0 = 0;
                ASSERT_TRUE(HoursSinceTideEpoch(date, &t0));
                TidePortHeader h{};
                std::vector<float> heights;
                std::int16_t sun[8];
                ASSERT_EQ(engine.PredictTideDay(r, &h, date, kStep, &heights, sun), kPerDay);
                const int startMinute = int(std::lround((t0 - referenceStart) * 60));
                ASSERT_EQ(startMinute % 10, 0) << tz;
                for (int k = 0; k < kPerDay; ++k) {
                    const int minute = startMinute + 10 * k;
                    const double expected = reference[s][std::size_t(minute / 10)];
                    worst = std::max(worst, std::fabs(heights[std::size_t(k)] / 100.0 - expected));
                    auto [it, fresh] = byInstant[s].emplace(minute, heights[std::size_t(k)]);
                    if (!fresh) {
                        ASSERT_NEAR(it->second, heights[std::size_t(k)], 0.05) << tz << " minute " << minute;
                    }
                }
            }
            EXPECT_LE(worst, tolerance) << kStations[s].name << " (" << kStations[s].kind << ") in " << tz;
            RecordProperty(std::string(kStations[s].kind) + "_" + tz + "_worst_cm", std::to_string(worst * 100));
        }
    }
}

}  // namespace
