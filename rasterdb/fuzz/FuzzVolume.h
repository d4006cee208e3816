// Fuzz support: a generated volume held in memory, mutated by the input
// and written to a scratch folder before each read.  The input is a list of
// 4-byte edits {file, offset high, offset low, value}: a file byte below
// 0x80 sets the byte at the offset (modulo the file's size), 0x80 and above
// cuts the file at the offset.  Starting from valid media lets the fuzzer
// reach the deep paths of every reader at once.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "toolkit/base/RecordTable.h"
#include "testsupport/hcrfgen.h"
#include "rasterdb/ChartColumns.h"
#include "rasterdb/HcrfReader.h"

namespace fuzzvol {

using toolkit::base::RecordCursor;
using toolkit::base::RecordTable;

namespace fs = std::filesystem;

inline std::string Root() {
    // Kept on the heap so that the exit handler can still read it.
    static const std::string* root = [] {
        auto* r = new std::string((fs::temp_directory_path() / ("hcrf-fuzz-" + std::to_string(getpid()))).string());
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Root(), ec);
        });
        return r;
    }();
    return *root;
}

// Relative path -> bytes of the generated volume (a base volume with one chart).
inline const std::map<std::string, std::string>& Original() {
    static const std::map<std::string, std::string> files = [] {
        const fs::path src = fs::path(Root() + "-src");
        hcrfgen::Volume v;
        hcrfgen::DefaultCodes(&v);
        v.name = "VOLUME01";
        hcrfgen::Chart c = hcrfgen::SampleChart("GB1234A", "VOLUME01", 0);
        c.across = 2;
        c.down = 2;
        v.charts.push_back(c);
        hcrfgen::WriteVolume(src.string(), v);
        std::map<std::string, std::string> m;
        for (const auto& e : fs::recursive_directory_iterator(src)) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            m[fs::relative(e.path(), src).string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        fs::remove_all(src);
        return m;
    }();
    return files;
}

// Writes the volume with the input's edits applied to the files named (by
// their relative paths' suffixes) in `targets`.
inline void WriteMutated(const uint8_t* data, size_t size, const std::vector<std::string>& targets) {
    static bool written = false;
    auto write = [](const std::string& name, const std::string& bytes) {
        const fs::path p = fs::path(Root()) / name;
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    };
    if (!written) {
        for (const auto& [name, bytes] : Original()) write(name, bytes);
        written = true;
    }
    std::vector<std::pair<std::string, std::string>> chosen;
    for (const auto& [name, bytes] : Original())
        for (const auto& t : targets)
            if (name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0)
                chosen.push_back({name, bytes});
    for (size_t i = 0; i + 4 <= size && !chosen.empty(); i += 4) {
        std::string& f = chosen[(data[i] & 0x7F) % chosen.size()].second;
        const size_t offset = size_t(data[i + 1]) << 8 | data[i + 2];
        if (data[i] & 0x80) {
            if (offset < f.size()) f.resize(offset);
        } else if (!f.empty()) {
            f[offset % f.size()] = char(data[i + 3]);
        }
    }
    // Only the target files change between inputs: the rest stay as first written.
    for (const auto& [name, bytes] : chosen) write(name, bytes);
}

struct Table {
    Table() {
        rasterdb::AddChartTableColumns(&table);
        for (int c : {rasterdb::ColChartNumber, rasterdb::ColCatRecOff, rasterdb::ColChHdrLoaded})
            table.addColumn(rasterdb::ChartColumnType(c), rasterdb::ChartColumnTableName(c).c_str());
        cursor.attach(&table);
        reader.AttachReader(&cursor, nullptr);
    }
    RecordTable table;
    RecordCursor cursor;
    rasterdb::HcrfReader reader;
};

}  // namespace fuzzvol
