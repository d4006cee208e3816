// The memory this process holds in RAM now (its resident set, as the
// system counts it for the user): what a long-running host sees grow,
// whatever the allocator keeps for itself or a library holds outside it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace testsupport {

// The resident set in bytes; 0 when the system does not tell.
inline size_t ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident > 0 ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace testsupport
