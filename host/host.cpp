// The commands' registry and what every road may call (host.h).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "host.h"
#include "platform/com.h"
#include "platform/codepage.h"
#include "platform/errortext.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/module.h"

namespace host {
namespace {

struct Entry {
    const char* usage;
    const char* about;
    CommandFn run;
};

std::map<std::string, Entry>& Commands() {
    static std::map<std::string, Entry> commands;
    return commands;
}

}  // namespace

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: chart-host COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& [name, e] : Commands())
        std::fprintf(out, "  %s%s%s\n      %s\n", name.c_str(), *e.usage ? " " : "", e.usage, e.about);
    std::fprintf(out, "\nEvery command answers --help (or -h) with its usage and does nothing else.\n");
}

CommandFn FindCommand(const std::string& name) {
    const auto it = Commands().find(name);
    return it == Commands().end() ? nullptr : it->second.run;
}

HostCommand::HostCommand(const char* name, const char* usage, const char* about, CommandFn run) {
    Commands()[name] = {usage, about, run};
}

void PrintCommandUsage(const std::string& name, std::FILE* out) {
    const auto it = Commands().find(name);
    if (it == Commands().end()) return;
    std::fprintf(out, "usage: chart-host %s%s%s\n%s\n", name.c_str(), *it->second.usage ? " " : "", it->second.usage,
                 it->second.about);
}

int UsageError(const char* name) {
    const auto it = Commands().find(name);
    std::fprintf(stderr, "usage: chart-host %s %s\n", name, it == Commands().end() ? "" : it->second.usage);
    return 2;
}

int BadValue(const char* name, const std::string& option, const std::string& value, const char* what) {
    std::fprintf(stderr, "chart-host %s: %s '%s' cannot be read; it takes %s\n", name, option.c_str(), value.c_str(),
                 what);
    return 2;
}

std::string WriteProblem(const std::string& path, bool makeFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = fs::absolute(fs::path(path), ec);
    if (ec) return ec.message();
    if (path.empty() || !file.has_filename()) return "it names no file";
    const fs::path folder = file.parent_path();
    if (!fs::exists(folder, ec)) {
        // A parent that is a file is named as such, a missing one as missing.
        for (fs::path up = folder.parent_path(); !up.empty() && up != up.parent_path(); up = up.parent_path())
            if (fs::exists(up, ec)) {
                if (!fs::is_directory(up, ec)) return up.string() + " is not a folder";
                break;
            }
        if (!makeFolder) return "the folder " + folder.string() + " does not exist";
        fs::create_directories(folder, ec);
        if (ec) return ec.message();
    }
    if (!fs::is_directory(folder, ec)) return folder.string() + " is not a folder";
    if (fs::is_directory(file, ec)) return "it is a folder";
    if (fs::exists(file, ec) ? access(file.c_str(), W_OK) != 0 : access(folder.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return "";
}

std::string CodePagePath(const std::string& path, const char* what) {
    bool unreachable = false;
    std::string ansi = zl::Utf8PathToAnsi(path, &unreachable);
    if (!unreachable) return ansi;
    std::fprintf(stderr,
                 "chart-host: %s %s: a name in it has letters the code page (Windows-1251) cannot hold and does not "
                 "exist; the code page cannot make it\n",
                 what, path.c_str());
    return {};
}

std::string CodePageText(const std::string& text, const char* what) {
    if (std::optional<std::string> ansi = zl::Utf8ToAnsiExact(text)) return *std::move(ansi);
    std::fprintf(stderr, "chart-host: %s '%s' has letters the code page (Windows-1251) cannot hold\n", what,
                 text.c_str());
    return {};
}

std::string FolderProblem(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder.empty()) return "it names no folder";
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) return ec.message();
    }
    if (!fs::is_directory(folder, ec)) return "it is not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return "";
}

std::string MissingFolder(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return "it does not exist";
    if (!std::filesystem::is_directory(path, ec)) return "it is not a folder";
    return "";
}

std::string MissingFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return "it does not exist";
    if (std::filesystem::is_directory(path, ec)) return "it is a folder";
    return "";
}

bool SavePng(DWORD handle, const std::string& path) {
    if (const std::string problem = WriteProblem(path); !problem.empty()) return CannotWrite(path, problem), false;
    if (!zl::SaveSurfacePng(handle, path)) return CannotWrite(path, "the picture cannot be saved there"), false;
    return true;
}

int CannotWrite(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

std::string ProgramDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

std::string LibraryDir() {
    return (std::filesystem::path(ProgramDir()).parent_path() / "lib").string();
}

std::string HResultText(HRESULT hr) {
    std::string meaning;
    if (hr == S_OK) meaning = "S_OK";
    else if (hr == S_FALSE) meaning = "S_FALSE";
    else meaning = zl::ErrorText(hr);
    if (meaning.rfind("Unknown error", 0) == 0) meaning = "no system text for it";
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
    return "HRESULT " + std::string(code) + " (" + meaning + ")";
}

std::string LibraryLoadProblem(const std::string& library) {
    if (const HMODULE module = LoadLibraryA(zl::Utf8PathToAnsi(library).c_str())) {
        FreeLibrary(module);
        return "";
    }
    const bool hasFolder = library.find_first_of("\\/") != std::string::npos || (library.size() >= 2 && library[1] == ':');
    const std::filesystem::path native = hasFolder ? zl::ToNativePath(zl::Utf8PathToAnsi(library).c_str()) : library;
    std::string leaf = native.filename().string();
    std::string stem = leaf;
    if (stem.size() > 4 && zl::AnsiCompareNoCase(std::string_view(stem).substr(stem.size() - 4), ".dll") == 0) stem.resize(stem.size() - 4);
    const std::string names = leaf + (leaf == stem ? "" : ", lib" + stem + ".so or " + stem + ".so");
    if (hasFolder)
        return leaf + " cannot be loaded: it was looked for in " + native.parent_path().string() + " (as " + names + ")";
    return leaf + " cannot be loaded: it was looked for in " + ProgramDir() + ", " + LibraryDir() +
           " and the dynamic linker's search path (as lib" + stem + ".so or " + stem + ".so)";
}

HRESULT RegisterServer(const char* library) {
    const HMODULE module = LoadLibraryA(library);
    if (!module) {
        std::fprintf(stderr, "chart-host: the library %s\n", LibraryLoadProblem(library).c_str());
        return CO_E_DLLNOTFOUND;
    }
    auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, "DllRegisterServer"));
    return reg ? reg() : CO_E_ERRORINDLL;
}

}  // namespace host

