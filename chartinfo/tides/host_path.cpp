// Windows-form paths for the tide files.  See host_path.h.
#include "host_path.h"

#include <algorithm>

namespace almanac {

std::string HostPath(const std::string& ansiPath) {
    std::string path = ansiPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace almanac
