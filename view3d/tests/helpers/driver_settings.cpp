// The GL driver's settings of the programs that test and measure the 3D
// view, made before their first view as a host makes them (the view sets
// none): no shader cache in the user's home unless the user chose one, and
// under the leak checker the driver draws on the calling thread, so that no
// rendering thread of its own ends while the checker stops the process's
// threads at exit.  Set by a static initialiser, so before main.
#include <cstdlib>

#include "platform/sanitizers.h"

namespace {

[[maybe_unused]] const bool g_driverSettings = [] {
    if (zl::kLeakChecked || !std::getenv("MESA_SHADER_CACHE_DIR")) setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    if (zl::kLeakChecked) setenv("LP_NUM_THREADS", "0", 0);
    return true;
}();

}  // namespace
