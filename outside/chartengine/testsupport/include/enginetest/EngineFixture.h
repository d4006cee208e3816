// Shared helpers of the chart engine stand-in's tests (and of the safety
// check's): opening a database over cells or fixture texts, and the test
// data folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chartengine/chartengine.h"
#include "platform/com_ptr.h"
#include "platform/owners.h"
#include "testsupport/test_data.h"

namespace enginetest {

using testsupport::S58Folder;

// Every base cell (*.000) of the S-58 set, sorted.
inline std::vector<std::string> S58Cells() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(S58Folder()))
        if (e.is_regular_file() && e.path().extension() == ".000") out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string S58Cell(const std::string& name) {
    for (const std::string& c : S58Cells())
        if (std::filesystem::path(c).stem() == name) return c;
    return {};
}

// A database opened on "|"-joined paths; null when Initialize fails.
inline ComPtr<IGeoDatabase> OpenDatabase(const std::string& paths, HRESULT* result = nullptr) {
    ComPtr<IGeoDatabase> db;
    chartengine::CreateGeoDatabase(nullptr, IID_IGeoDatabase, db.put_void());
    const zl::Bstr label = zl::Bstr::FromUtf8(paths);
    const HRESULT hr = db->Initialize(label.get());
    if (result) *result = hr;
    return SUCCEEDED(hr) ? db : nullptr;
}

// Writes a fixture text to a temporary file and returns its path.
inline std::string WriteFixture(const std::string& name, const std::string& json) {
    const auto dir = std::filesystem::temp_directory_path() / ("zl-fixtures-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / (name + ".json");
    std::ofstream(path) << json;
    return path.string();
}

}  // namespace enginetest
