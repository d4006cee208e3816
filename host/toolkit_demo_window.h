// What the two toolkit demo commands share: the output folder from their
// "--out DIR" argument, a host window to build the form on, and saving that
// window's surface as numbered PNG pages.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows.h"

namespace host {

// The folder named by "--out DIR", created when missing; nothing after
// printing the usage line (exit code 2) or why the folder cannot be made
// (exit code 1) into *exitCode.
std::optional<std::filesystem::path> DemoOutputFolder(const std::vector<std::string>& args, const char* command,
                                                      int* exitCode);

// A visible top-level popup of a window class of its own, on which a demo
// builds its form; 0 when it cannot be made.
HWND CreateDemoHostWindow(const char* className, const char* title, const RECT& bounds);

// The surfaces a demo saves from its host window: each save runs the
// waiting messages first and reports "wrote PATH" or the failure.
struct DemoSurfaces {
    std::filesystem::path out;
    const char* command;
    HWND window = 0;
    int saved = 0;
    int failures = 0;

    bool Save(const char* name) { return SaveWindow(window, name); }
    bool SaveWindow(HWND from, const char* name);
};

}  // namespace host
