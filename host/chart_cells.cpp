// What the roads over vector chart cells check alike (chart_cells.h).
// A path is looked for as the chart engine will look for it: in the code
// page's form, by the platform's path rule.
#include "chart_cells.h"

#include <cstdio>
#include <filesystem>

#include "platform/files.h"

namespace host {

bool CellsThere(const std::vector<std::string>& cells) {
    bool there = true;
    for (const std::string& c : cells) {
        const bool path = c.find_first_of("/\\") != std::string::npos || c.find('.') != std::string::npos;
        std::error_code ec;
        if (!path || std::filesystem::exists(zl::ToNativePath(zl::Utf8PathToAnsi(c).c_str()), ec)) continue;
        std::fprintf(stderr, "chart-host: the cell %s does not exist\n", c.c_str());
        there = false;
    }
    return there;
}

}  // namespace host
