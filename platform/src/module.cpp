// Loading libraries by name over dlopen, with module handles that are 32-bit
// ids of a table of their own.
//
// Guarantees: one handle per loaded library, however it was named; each
// LoadLibraryA is balanced by one FreeLibrary, and the library is unloaded
// (dlclose) when the last one runs.  Modules found by address or by
// GetModuleHandleA without being loaded here (the host program, libraries it
// links) are pinned: they get a handle but are never unloaded through it.
// Name rule: see module.h.
#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "platform/own_path.h"

namespace zl {
namespace {

struct Module {
    void* dl = nullptr;
    std::string path;  // native; empty for the host program
    int loads = 0;     // LoadLibraryA calls not yet freed
    bool pinned = false;
};

struct Table {
    std::mutex lock;
    std::map<HMODULE, Module> modules;
    HMODULE next = 0x10000;
};

Table& TheTable() {
    static Table* t = new Table;  // never destroyed: modules may be freed during exit
    return *t;
}

std::string HostProgramPath() {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && AnsiCompareNoCase(s.substr(s.size() - tail.size()), tail) == 0;
}

std::string PathOfHandle(void* dl) {
    link_map* map = nullptr;
    if (::dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return map->l_name;
}

// The handle for a dlopen handle the caller owns one reference of: an
// existing entry takes it over (as a load or, when pinning, drops it).
HMODULE Register(Table& t, void* dl, bool asLoad) {
    for (auto& [h, m] : t.modules) {
        if (m.dl != dl) continue;
        if (asLoad) {
            ++m.loads;
        } else {
            ::dlclose(dl);
        }
        return h;
    }
    HMODULE h;
    do {
        h = t.next;
        t.next += 0x10;
        if (t.next >= 0x7FFF0000u) t.next = 0x10000;
    } while (t.modules.count(h));
    Module m;
    m.dl = dl;
    m.path = PathOfHandle(dl);
    m.loads = asLoad ? 1 : 0;
    m.pinned = !asLoad;
    t.modules.emplace(h, std::move(m));
    return h;
}

// The canonical form of an existing path (so that one library has one name).
std::string Canonical(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string r = real;
    std::free(real);
    return r;
}

// The native file names to try for a library name, in order.
std::vector<std::string> Candidates(const char* name) {
    std::string_view n(name);
    std::vector<std::string> out;
    bool hasPath = n.find_first_of("\\/") != std::string_view::npos || (n.size() >= 2 && n[1] == ':');
    if (hasPath) {
        std::string native = ToNativePath(name);
        if (native.empty()) return out;
        out.push_back(Canonical(native));
        if (EndsWithNoCase(native, ".dll")) {
            std::string folder = FolderOf(native);
            std::string leaf = native.substr(folder.size() + 1);
            std::string stem = leaf.substr(0, leaf.size() - 4);
            out.push_back(Canonical(ResolveBelow(folder, Utf8ToAnsi("lib" + stem + ".so"))));
            out.push_back(Canonical(ResolveBelow(folder, Utf8ToAnsi(stem + ".so"))));
        }
        return out;
    }
    std::string ansi(n);
    bool dll = EndsWithNoCase(ansi, ".dll");
    std::string stem = dll ? ansi.substr(0, ansi.size() - 4) : ansi;
    bool otherExtension = !dll && ansi.find('.') != std::string::npos;
    std::vector<std::string> leaves = {"lib" + stem + ".so", stem + ".so"};
    if (otherExtension) leaves.insert(leaves.begin(), ansi);
    std::string exeFolder = FolderOf(HostProgramPath());
    for (const std::string& folder : {exeFolder, exeFolder + "/../lib"}) {
        for (const auto& leaf : leaves) out.push_back(ResolveBelow(folder, leaf));
    }
    for (auto& c : out) c = Canonical(c);
    for (const auto& leaf : leaves) out.push_back(AnsiToUtf8(leaf));  // the dynamic linker's search path
    return out;
}

}  // namespace

HMODULE ModuleFromAddress(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    if (!::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    bool host = !map->l_name || !*map->l_name;
    void* dl = ::dlopen(host ? nullptr : map->l_name, RTLD_NOW | RTLD_NOLOAD);
    if (!dl) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    return Register(t, dl, false);
}

}  // namespace zl

using namespace zl;

namespace zl {
namespace {

thread_local std::string tLastRefusal;

// The first candidate that loads, each judged by `judge` (true: try it)
// before it is opened; 0 with the last error set when none does.
template <class Judge>
HMODULE LoadFirst(const char* name, Judge&& judge) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const auto& candidate : Candidates(name)) {
        bool searched = candidate.find('/') == std::string::npos;
        if (!searched && ::access(candidate.c_str(), F_OK) != 0) continue;
        if (!judge(candidate, searched)) return 0;
        void* dl = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!dl) continue;
        Table& t = TheTable();
        std::lock_guard guard(t.lock);
        HMODULE h = Register(t, dl, true);
        SetLastError(ERROR_SUCCESS);
        return h;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
}

}  // namespace

HMODULE LoadOwnLibrary(const char* name, std::string* refusal) {
    if (refusal) refusal->clear();
    return LoadFirst(name, [&](const std::string& candidate, bool searched) {
        if (searched) {  // the linker's search path: its folders are not judged
            SetLastError(ERROR_MOD_NOT_FOUND);
            return false;
        }
        const OwnPathVerdict v = JudgeOwnPath(candidate, PathEnd::kFile);
        if (v.own && !v.missing) return true;
        tLastRefusal = "the library " + candidate + " is not loaded, since another user could replace it: " +
                       (v.missing ? candidate + " is gone" : v.why);
        if (refusal) *refusal = tLastRefusal;
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    });
}

std::string LastLibraryRefusal() { return tLastRefusal; }

}  // namespace zl

HMODULE LoadLibraryA(const char* lpLibFileName) {
    return zl::LoadFirst(lpLibFileName, [](const std::string&, bool) { return true; });
}

BOOL FreeLibrary(HMODULE hLibModule) {
    Table& t = TheTable();
    void* dl = nullptr;
    {
        std::lock_guard guard(t.lock);
        auto it = t.modules.find(hLibModule);
        if (it == t.modules.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        Module& m = it->second;
        if (m.loads == 0) return TRUE;  // pinned: never unloaded through a handle
        --m.loads;
        dl = m.dl;
        if (m.loads == 0 && !m.pinned) t.modules.erase(it);
    }
    ::dlclose(dl);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, const char* lpProcName) {
    void* dl = nullptr;
    {
        Table& t = TheTable();
        std::lock_guard guard(t.lock);
        auto it = t.modules.find(hModule);
        if (it != t.modules.end()) dl = it->second.dl;
    }
    if (!dl) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!lpProcName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name;
    auto value = reinterpret_cast<std::uintptr_t>(lpProcName);
    if (value <= 0xFFFF) {
        name = "Ordinal_" + std::to_string(value);
    } else {
        name = lpProcName;
    }
    void* sym = ::dlsym(dl, name.c_str());
    // "_Name@8" (a stdcall decoration) is exported as "Name".
    size_t at = name.rfind('@');
    if (!sym && name.size() > 2 && name[0] == '_' && at != std::string::npos && at > 1 && at + 1 < name.size() &&
        name.find_first_not_of("0123456789", at + 1) == std::string::npos)
        sym = ::dlsym(dl, name.substr(1, at - 1).c_str());
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

DWORD GetModuleFileNameA(HMODULE hModule, char* lpFilename, DWORD nSize) {
    std::string native;
    if (hModule == 0) {
        native = HostProgramPath();
    } else {
        Table& t = TheTable();
        std::lock_guard guard(t.lock);
        auto it = t.modules.find(hModule);
        if (it == t.modules.end()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        native = it->second.path;
    }
    if (native.empty()) native = HostProgramPath();
    std::string path = FromNativePath(native.c_str());
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() < nSize) {
        std::memcpy(lpFilename, path.c_str(), path.size() + 1);
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(path.size());
    }
    std::memcpy(lpFilename, path.data(), nSize - 1);  // truncated, as Windows does
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

HMODULE GetModuleHandleA(const char* lpModuleName) {
    Table& t = TheTable();
    if (!lpModuleName) {
        void* dl = ::dlopen(nullptr, RTLD_NOW);
        std::lock_guard guard(t.lock);
        return Register(t, dl, false);
    }
    std::vector<std::string> candidates = Candidates(lpModuleName);
    {
        std::lock_guard guard(t.lock);
        for (const auto& candidate : candidates) {
            bool searched = candidate.find('/') == std::string::npos;
            for (const auto& [h, m] : t.modules) {
                std::string_view leaf(m.path);
                leaf = leaf.substr(leaf.rfind('/') + 1);
                if (searched ? AnsiCompareNoCase(AnsiNameOf(leaf), AnsiNameOf(candidate)) == 0 : m.path == candidate)
                    return h;
            }
        }
    }
    for (const auto& candidate : candidates) {
        if (void* dl = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            std::lock_guard guard(t.lock);
            return Register(t, dl, false);
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
}
