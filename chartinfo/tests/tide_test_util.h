// Helpers shared by the tide tests: a temporary folder, a process time zone
// that is restored afterwards, and small tide data folders.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/tide_writer.h"

namespace tidetest {

// Runs a shell command and returns what it wrote to stdout; *status is its wait status.
inline std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    *status = pclose(p);
    return out;
}


class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tides-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// chart-host of the build under test (ZL_BUILD_DIR), run with a registry
// store of its own for the life of the object.
class ChartHost {
public:
    ChartHost() {
        if (const char* build = std::getenv("ZL_BUILD_DIR")) path_ = std::string(build) + "/bin/chart-host";
        setenv("ZL_REGISTRY", store_.path().c_str(), 1);
    }
    ~ChartHost() { unsetenv("ZL_REGISTRY"); }
    ChartHost(const ChartHost&) = delete;
    ChartHost& operator=(const ChartHost&) = delete;
    // Empty when the build folder is not named.
    const std::string& path() const { return path_; }

private:
    TempDir store_;
    std::string path_;
};

// Sets TZ for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOld_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Three ports: one semidiurnal with a mean level, one south-west of the
// origin (negative key halves), one without constituents.
inline std::vector<tidegen::Port> SamplePorts() {
    return {
        {"Alpha Harbour", 50.5, -1.25, 0, {{0, 2.5, 0}, {29, 1.2, 35}, {36, 0.4, 80}, {15, 0.1, 200}}},
        {"Bravo Point", -33.75, -70.5, 4, {{29, 0.5, 120}, {0, 1.0, 0}, {8, 0.2, 10}}},
        {"Charlie Quay", 10, 20, -2, {}},
    };
}

}  // namespace tidetest
