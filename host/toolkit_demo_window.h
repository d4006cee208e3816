// What the two toolkit demo commands share: the output folder from their
// "--out DIR" argument, a host window to build the form on, and saving that
// window's surface as numbered PNG pages.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows.h"
#include "toolkit/container.h"
#include "toolkit/layout.h"

namespace host {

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

// The start of a demo: the folder named by "--out DIR" (created when
// missing), the test clock, and a visible popup of a window class of its
// own (`className`) to build the form on.  Nothing after printing the usage
// line (exit code 2) or why the folder or window cannot be made (exit code
// 1) into *exitCode.
std::optional<DemoSurfaces> StartDemo(const std::vector<std::string>& args, const char* command,
                                      const char* className, const char* title, const RECT& bounds, int* exitCode);

// The root holder over the demo's window, in a border layout that the form fills.
template <class Form>
Form* FillRoot(toolkit::Container& root, HWND window, Form* form) {
    root.setHostWindow(window);
    root.setLayout(new toolkit::BorderLayout(0, 0, false));
    root.add("Center", form, "form");
    return form;
}

}  // namespace host
