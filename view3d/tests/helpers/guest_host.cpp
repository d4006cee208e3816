// A host program of the 3D view, run by the tests as a process of its own.
// It reads what a guest in its process must leave as it found it - the
// environment, the signal dispositions and the calling thread's signal
// mask, the locale, and two behaviours of the C library's heap that its
// settings decide - then makes a view, draws it at a few sizes and closes
// it, reads the same again and prints one line for each: "NAME: same" or
// "NAME: differs: BEFORE -> AFTER".  Then it draws in a view held by a
// static engine that is destroyed only after main returns, as a host's
// static object is, after the tables of the libraries it uses were made:
// the process's exit status tells whether that exit was whole.
#include <locale.h>
#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <locale>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SceneEngineImpl.h"
#include "platform/windows.h"
#include "../SceneFixtures.h"

extern char** environ;

namespace {

using namespace view3d;

// Made before anything of the view's or the platform's, so destroyed after
// all of them.
std::unique_ptr<SceneEngine> g_staticEngine;

std::string Environment() {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    std::sort(entries.begin(), entries.end());
    std::string all;
    for (const std::string& e : entries) all += e + "\n";
    return all;
}

std::string SignalDispositions() {
    std::string all;
    for (int sig = 1; sig < SIGRTMAX; ++sig) {
        struct sigaction action {};
        if (sigaction(sig, nullptr, &action) != 0) continue;
        char line[96];
        std::snprintf(line, sizeof line, "%d:%p:%x ", sig, reinterpret_cast<void*>(action.sa_handler),
                      unsigned(action.sa_flags));
        all += line;
    }
    sigset_t mask;
    sigemptyset(&mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    all += "blocked:";
    for (int sig = 1; sig < SIGRTMAX; ++sig)
        if (sigismember(&mask, sig)) all += " " + std::to_string(sig);
    return all;
}

std::string Locale() {
    const char* c = setlocale(LC_ALL, nullptr);
    return std::string(c ? c : "?") + " / " + std::locale().name();
}

// Whether a large block freed is reused by the next of its size from the
// heap, its pages already there, rather than mapped afresh: the C library's
// own threshold follows the largest block freed, which a fixed one stops.
std::string LargeBlockReused() {
    constexpr size_t kBlock = size_t(4) << 20;
    malloc_trim(0);  // from a heap that holds little free at its top, as a host's often does
    bool mapped = false;
    for (int round = 0; round < 4; ++round) {
        auto* block = static_cast<volatile char*>(malloc(kBlock));
        for (size_t i = 0; i < kBlock; i += 4096) block[i] = char(i);
        mapped = mallinfo2().hblkhd >= kBlock;
        free(const_cast<char*>(block));
    }
    return mapped ? "mapped afresh" : "reused from the heap";
}

// Whether 32 MiB of mid-size blocks, freed, go back to the system: the heap
// keeps freed memory only up to a threshold twice the largest block freed.
std::string FreedMemoryGivenBack() {
    constexpr size_t kBlock = size_t(256) << 10, kBlocks = 128;
    std::vector<void*> blocks;
    for (size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(malloc(kBlock));
        std::memset(blocks.back(), 1, kBlock);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) free(*it);
    const size_t kept = mallinfo2().keepcost;
    return kept < (size_t(16) << 20) ? "given back" : "kept (" + std::to_string(kept >> 20) + " MiB)";
}

// The lines of `a` that `b` lacks (all of a one-line `a`).
std::string Unlike(const std::string& a, const std::string& b) {
    if (a.find('\n') == std::string::npos) return a;
    const auto lines = [](const std::string& text) {
        std::set<std::string> all;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            all.insert(text.substr(start, end - start));
        return all;
    };
    const std::set<std::string> theirs = lines(b);
    std::string unlike;
    for (const std::string& line : lines(a))
        if (!theirs.count(line)) unlike += "[" + line + "]";
    return unlike;
}

struct State {
    std::vector<std::pair<const char*, std::string>> aspects;
};

State Read() {
    // The heap's probes first: they allocate, the others read.
    State s;
    s.aspects.push_back({"heap: a large block freed and taken again", LargeBlockReused()});
    s.aspects.push_back({"heap: freed memory", FreedMemoryGivenBack()});
    s.aspects.push_back({"environment", Environment()});
    s.aspects.push_back({"signal dispositions", SignalDispositions()});
    s.aspects.push_back({"locale", Locale()});
    return s;
}

LRESULT HostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

HWND MakeWindow() {
    WNDCLASSA wc{0, HostProc, 0, 0, 0, 0, 0, HBRUSH(COLOR_BTNFACE + 1), nullptr, "GuestHost3d"};
    RegisterClassA(&wc);
    return CreateWindowExA(0, "GuestHost3d", "3d", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, 0, 0, 0, nullptr);
}

// Builds a small scene in the engine and draws it at each size; false when
// a step failed.
bool DrawAt(SceneEngine& engine, HWND window, const std::vector<std::pair<int, int>>& sizes) {
    testing::SceneInput input = testing::MakeScene(0.2, 0.15, 40);
    if (!engine.Create(window, 0) ||
        !engine.NewScene(int32_t(input.soundings.size()), input.soundings.data(), 0, 0, nullptr, nullptr,
                         &input.area, &input.geo, nullptr))
        return false;
    for (const auto& [width, height] : sizes) {
        SetWindowPos(window, 0, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        const RECT r{0, 0, width, height};
        if (!engine.Draw(&r)) return false;
    }
    return true;
}

}  // namespace

int main() {
    const State before = Read();
    HWND window = MakeWindow();
    {
        // Frame buffers of a few sizes made and given back, as a user's
        // resizing does, all under the probes' block sizes.
        SceneEngine engine;
        if (!DrawAt(engine, window, {{320, 240}, {800, 600}, {640, 480}, {200, 150}, {900, 500}})) {
            std::printf("the view did not draw\n");
            return 2;
        }
    }
    DestroyWindow(window);
    const State after = Read();
    for (size_t i = 0; i < before.aspects.size(); ++i) {
        const auto& [name, was] = before.aspects[i];
        const std::string& is = after.aspects[i].second;
        if (was == is) std::printf("%s: same\n", name);
        else std::printf("%s: differs: %s -> %s\n", name, Unlike(was, is).c_str(), Unlike(is, was).c_str());
    }
    std::fflush(stdout);
    // The static engine draws and stays for the exit.
    g_staticEngine = std::make_unique<SceneEngine>();
    if (!DrawAt(*g_staticEngine, MakeWindow(), {{320, 240}, {400, 300}})) {
        std::printf("the static view did not draw\n");
        return 2;
    }
    std::printf("the static view drew\n");
    return 0;
}
