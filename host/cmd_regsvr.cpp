// chart-host regsvr LIB... / unregsvr LIB...: registers or unregisters
// in-process servers by calling their DllRegisterServer/DllUnregisterServer.
// A LIB is a path or a name that LoadLibraryA resolves (a bare deliverable
// name such as "Graticule" finds libGraticule.so in the build's library
// folder).  Prints the registry store in use and one result line per
// library; the exit status is 1 when any library failed.
#include <cstdio>
#include <string>
#include <vector>

#include "host.h"
#include "platform/com.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace {

int RunServerExport(const std::vector<std::string>& args, const char* exportName) {
    if (args.empty()) {
        std::fprintf(stderr, "chart-host: name at least one library\n");
        return host::UsageError(exportName == std::string("DllRegisterServer") ? "regsvr" : "unregsvr");
    }
    std::printf("registry store: %s\n", zl::RegistryStorePath());
    CoInitialize(nullptr);
    int failures = 0;
    for (const std::string& name : args) {
        if (name.rfind("--", 0) == 0) {
            std::fprintf(stderr, "chart-host: '%s' is no option of this command\n", name.c_str());
            ++failures;
            continue;
        }
        // A path comes in UTF-8; the loader takes the code page's.
        const HMODULE module = LoadLibraryA(zl::Utf8PathToAnsi(name).c_str());
        if (!module) {
            std::fprintf(stderr, "chart-host: the library %s\n", host::LibraryLoadProblem(name).c_str());
            ++failures;
            continue;
        }
        char path[4096] = {};
        GetModuleFileNameA(module, path, sizeof path);
        auto fn = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, exportName));
        if (!fn && (GetProcAddress(module, "ZL_GPInit") || GetProcAddress(module, "ProcessDFPFunction"))) {
            // The presentation plug-ins are loaded by their path by whoever
            // draws with them: nothing of them goes into the registry.
            std::printf("%s: a presentation plug-in, loaded by its path; it needs no registration (%s)\n",
                        name.c_str(), path);
        } else if (!fn) {
            std::fprintf(stderr, "chart-host: %s (%s) is no in-process server: it exports no %s\n", name.c_str(), path,
                         exportName);
            ++failures;
        } else {
            const HRESULT hr = fn();
            std::printf("%s: %s %s (%s) %s\n", name.c_str(), exportName, SUCCEEDED(hr) ? "succeeded" : "failed",
                        host::HResultText(hr).c_str(), path);
            failures += FAILED(hr) ? 1 : 0;
        }
        FreeLibrary(module);
    }
    CoUninitialize();
    return failures ? 1 : 0;
}

int RunRegister(const std::vector<std::string>& args) { return RunServerExport(args, "DllRegisterServer"); }
int RunUnregister(const std::vector<std::string>& args) { return RunServerExport(args, "DllUnregisterServer"); }

}  // namespace

CHART_HOST_COMMAND(regsvr, "regsvr", "LIB...",
                   "register in-process servers", RunRegister);
CHART_HOST_COMMAND(unregsvr, "unregsvr", "LIB...",
                   "unregister in-process servers", RunUnregister);
