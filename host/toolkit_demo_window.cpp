// The toolkit demos' output folder, host window and saved surfaces.
#include "toolkit_demo_window.h"

#include <cstdio>
#include <system_error>

#include "host_support.h"
#include "platform/gdi.h"
#include "platform/threads.h"

namespace host {
namespace {

// Every message gets the default handling; the window only serves as a surface that the demo draws
// on and then saves.
LRESULT DemoHostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

std::optional<std::filesystem::path> DemoOutputFolder(const std::vector<std::string>& args, const char* command,
                                                      int* exitCode) {
    std::string outDir;
    bool other = false;  // a word of no option, which no run passes over
    // Only "--out DIR" pairs are taken, and a repeated "--out" keeps its last folder; any other
    // word, or a trailing "--out" with nothing after it, sets other.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) outDir = args[++i];
        else other = true;
    }
    // Example: {"--out"} leaves outDir empty and other set, so the usage line is printed and the
    // exit code is 2.
    if (outDir.empty() || other) {
        host::UsageError(command);
        *exitCode = 2;
        return std::nullopt;
    }
    if (!host::TakePaths({&outDir})) {
        *exitCode = 1;
        return std::nullopt;
    }
    if (const std::string problem = host::FolderProblem(outDir); !problem.empty()) {
        *exitCode = host::CannotWrite(outDir, problem);
        return std::nullopt;
    }
    return std::filesystem::path(outDir);
}

HWND CreateHostWindow(const char* className, const char* title, const RECT& bounds) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DemoHostProc;
    wc.lpszClassName = className;
    wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    // The result is not checked: if the class name is already registered, the window is still
    // created from the class registered earlier.
    RegisterClassExA(&wc);
    // Bounds give position and size: {10, 20, 110, 70} makes a 100x50 popup at (10, 20).
    return CreateWindowExA(0, className, title, WS_POPUP | WS_VISIBLE, bounds.left, bounds.top,
                           bounds.right - bounds.left, bounds.bottom - bounds.top, 0, 0, 0, nullptr);
}

}  // namespace

std::optional<DemoSurfaces> StartDemo(const std::vector<std::string>& args, const char* command,
                                      const char* className, const char* title, const RECT& bounds, int* exitCode) {
    const std::optional<std::filesystem::path> out = DemoOutputFolder(args, command, exitCode);
    if (!out) return std::nullopt;
    zl::TestClock::Enable();
    DemoSurfaces surfaces{*out, command};
    surfaces.window = CreateHostWindow(className, title, bounds);
    if (surfaces.window == 0) {
        *exitCode = host::Failure("cannot create the host window");
        return std::nullopt;
    }
    return surfaces;
}

bool DemoSurfaces::SaveWindow(HWND from, const char* name) {
    // Waiting messages run first, so the window paints before its surface is read.
    host::PumpMessages();
    const std::string path = (out / name).string();
    if (!host::SavePng(from, path)) {
        // A failed save only counts; the caller decides what the count means.
        ++failures;
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    ++saved;
    return true;
}

}  // namespace host
