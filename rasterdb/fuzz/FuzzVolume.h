// Fuzz support: splits the input into files of a small volume (one chart)
// and reads them through the reader into a chart table.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/RecordTable.h"
#include "tessel/ChartColumns.h"
#include "tessel/HcrfReader.h"

namespace fuzzvol {

inline std::string Root() {
    static const std::string root = (std::filesystem::temp_directory_path() /
                                     ("hcrf-fuzz-" + std::to_string(getpid()))).string();
    return root;
}

inline void Write(const std::string& rel, const uint8_t* p, size_t n) {
    const std::filesystem::path path = std::filesystem::path(Root()) / rel;
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (n) std::fwrite(p, 1, n, f);
    std::fclose(f);
}

// Input pieces separated by the byte sequence "@@".
inline std::vector<std::pair<const uint8_t*, size_t>> Split(const uint8_t* data, size_t size, size_t parts) {
    std::vector<std::pair<const uint8_t*, size_t>> out;
    size_t start = 0;
    for (size_t i = 0; i + 1 < size && out.size() + 1 < parts; ++i)
        if (data[i] == '@' && data[i + 1] == '@') {
            out.push_back({data + start, i - start});
            start = i + 2;
            ++i;
        }
    out.push_back({data + start, size - start});
    while (out.size() < parts) out.push_back({data, 0});
    return out;
}

struct Table {
    Table() {
        tessel::AddChartTableColumns(&table);
        for (int c : {tessel::ColChartNumber, tessel::ColCatRecOff, tessel::ColChHdrLoaded})
            table.addColumn(tessel::ChartColumnType(c), tessel::ChartColumnTableName(c).c_str());
        cursor.attach(&table);
        reader.AttachReader(&cursor, nullptr);
    }
    RecordTable table;
    RecordCursor cursor;
    tessel::HcrfReader reader;
};

}  // namespace fuzzvol
