// The commands' registry and what every road may call (host.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "host.h"
#include "platform/com.h"
#include "platform/codepage.h"
#include "platform/errortext.h"
#include "platform/files.h"
#include "platform/module.h"

namespace host {
namespace {

struct Entry {
    const char* usage;
    CommandFn run;
};

std::map<std::string, Entry>& Commands() {
    static std::map<std::string, Entry> commands;
    return commands;
}

}  // namespace

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: chart-host COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& [name, e] : Commands()) std::fprintf(out, "  %s %s\n", name.c_str(), e.usage);
}

CommandFn FindCommand(const std::string& name) {
    const auto it = Commands().find(name);
    return it == Commands().end() ? nullptr : it->second.run;
}

HostCommand::HostCommand(const char* name, const char* usage, CommandFn run) { Commands()[name] = {usage, run}; }

int UsageError(const char* name) {
    const auto it = Commands().find(name);
    std::fprintf(stderr, "usage: chart-host %s %s\n", name, it == Commands().end() ? "" : it->second.usage);
    return 2;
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
    if (const HMODULE module = LoadLibraryA(library.c_str())) {
        FreeLibrary(module);
        return "";
    }
    const bool hasFolder = library.find_first_of("\\/") != std::string::npos || (library.size() >= 2 && library[1] == ':');
    const std::filesystem::path native = hasFolder ? zl::ToNativePath(library.c_str()) : library;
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

