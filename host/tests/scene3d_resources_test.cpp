// The 3D road frees the window and the font it makes on every way out: a
// scene drawn and saved, a scene that cannot be built, a frame that cannot
// be saved.  The road runs in this process, so the test counts the windows
// and GDI objects the process holds before and after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host.h"
#include "platform/registry.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "testsupport/test_data.h"

// The GL driver leaves a few small blocks of its own behind for each size a
// context is bound at (see view3d/tests/osmesa.lsan.supp); its frame buffers
// stay reachable and are measured by the view's resize test instead.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }

namespace {

struct Held {
    DWORD user, gdi;
    bool operator==(const Held&) const = default;
};
Held Now() {
    return {GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)};
}

class Scene3dRoad : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("scene3d-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_ / "registry");
        // A registry of its own: the road registers the servers it needs
        // there, whatever other tests do to theirs meanwhile.
        zl::SetRegistryStorePath((folder_ / "registry").c_str());
        run_ = host::FindCommand("scene3d");
        ASSERT_NE(run_, nullptr);
    }
    void TearDown() override {
        zl::SetRegistryStorePath(nullptr);
        std::filesystem::remove_all(folder_);
    }
    std::string Soundings(const char* name, const std::string& lines) {
        const std::filesystem::path file = folder_ / name;
        std::ofstream(file) << lines;
        return file.string();
    }
    std::filesystem::path folder_;
    host::CommandFn run_ = nullptr;
};

TEST_F(Scene3dRoad, FreesItsWindowAndFontOnEveryWayOut) {
    const std::string cell = testsupport::S58Folder() + "/AA400012/AA400012/ENC_ROOT/AA400012.000";
    const std::string onePoint = Soundings("point.txt", "54.0 10.0 5\n54.0 10.0 6\n54.0 10.0 7\n54.0 10.0 8\n");
    const std::string png = (folder_ / "scene.png").string();
    const std::string nowhere = (folder_ / "missing" / "scene.png").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int rc;
    } cases[] = {
        {"drawn and saved", {"--enc", cell, "--size", "64x64", "--out", png}, 0},
        {"no scene of one point", {"--soundings", onePoint, "--size", "64x64", "--out", png}, 1},
        {"frame not saved", {"--enc", cell, "--size", "64x64", "--out", nowhere}, 1},
    };
    // The first run makes what stays for the process (window class, fonts
    // loaded once, the 3D server); counting starts after it.
    ASSERT_EQ(run_(cases[0].args), 0);
    for (const Case& c : cases) {
        const Held before = Now();
        EXPECT_EQ(run_(c.args), c.rc) << c.what;
        const Held after = Now();
        EXPECT_EQ(after.user, before.user) << c.what << ": windows, menus or icons left behind";
        EXPECT_EQ(after.gdi, before.gdi) << c.what << ": GDI objects left behind";
    }
}

}  // namespace
