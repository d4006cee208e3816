// Running a reference program for the oracle tests: writes its input to a
// temporary file and returns its standard output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tide_test_util.h"

namespace tidetest {

inline std::string SourceDir() {
    const char* dir = std::getenv("ZL_SOURCE_DIR");
    return dir ? dir : ".";
}

// Runs `command < input`; false when it cannot be run or exits non-zero.
inline bool RunWithInput(const std::string& command, const std::string& input, std::string* output) {
    TempDir dir;
    WriteBytes(dir.file("input.json"), input);
    const std::string line = command + " < '" + dir.file("input.json") + "' 2>" + dir.file("stderr.txt");
    FILE* p = popen(line.c_str(), "r");
    if (!p) return false;
    output->clear();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output->append(buffer, n);
    const int status = pclose(p);
    if (status != 0) *output = ReadBytes(dir.file("stderr.txt"));
    return status == 0;
}

}  // namespace tidetest
