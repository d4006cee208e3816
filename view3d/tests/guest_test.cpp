// The 3D view is a guest in its host's process.  A host program
// (helpers/guest_host.cpp), run as a process of its own, reads its own
// process's state before and after a view is made, drawn at a few sizes
// and closed, and then exits with a static engine that has drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sanitizers.h"
#include "testsupport/process.h"

namespace view3d {
namespace {

TEST(GuestInItsHostsProcess, AViewLeavesTheProcessAsItFoundItAndAStaticEngineEndsWithTheProcess) {
    const char* build = std::getenv("ZL_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "ZL_BUILD_DIR names the build tree";
    // The host sets none of the driver's settings (but for what the leak
    // checker needs, see helpers/driver_settings.cpp), so a view that set
    // one would show; the driver's shader cache goes to a folder of the
    // test's, not the user's home.
    std::string cache = std::filesystem::temp_directory_path() / "view3d-guest-XXXXXX";
    ASSERT_NE(mkdtemp(cache.data()), nullptr);
    std::vector<std::string> command{"/usr/bin/env"};
    for (const char* name : {"MESA_SHADER_CACHE_DISABLE", "MESA_SHADER_CACHE_DIR", "LP_NUM_THREADS"})
        command.insert(command.end(), {"-u", name});
    command.push_back("XDG_CACHE_HOME=" + cache);
    if (zl::kLeakChecked) command.insert(command.end(), {"MESA_SHADER_CACHE_DISABLE=true", "LP_NUM_THREADS=0"});
    // The static engine's context outlives the driver's own exit handler,
    // after which it is left to the process's end on purpose: what the
    // driver holds for it is no leak of the view's, and the leak checker is
    // not asked about it (every other check of the sanitizers stays).
    if (zl::kLeakChecked) {
        const char* options = std::getenv("ASAN_OPTIONS");
        command.push_back(std::string("ASAN_OPTIONS=") + (options && *options ? std::string(options) + ":" : "") +
                          "detect_leaks=0");
    }
    command.push_back(std::string(build) + "/tests/view3d_guest_host");
    testsupport::Process host = testsupport::StartProcess(command);
    const int status = testsupport::WaitExit(host, 120000);
    const std::string out = testsupport::Stdout(host);
    std::filesystem::remove_all(cache);
    // What a host tunes or installs for itself, each read before and after.
    for (const char* aspect : {"heap: a large block freed and taken again", "heap: freed memory", "environment",
                               "signal dispositions", "locale"})
        EXPECT_NE(out.find(std::string(aspect) + ": same\n"), std::string::npos) << aspect << "\n" << out;
    EXPECT_NE(out.find("the static view drew\n"), std::string::npos) << out;
    // The static engine is destroyed after every table it reaches was made.
    EXPECT_EQ(status, 0) << "the host's exit (a negative status is the signal that ended it)\n"
                         << testsupport::Stderr(host);
}

}  // namespace
}  // namespace view3d
