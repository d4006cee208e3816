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
#include "platform/lasterror.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace {

int RunServerExport(const std::vector<std::string>& args, const char* exportName) {
    if (args.empty()) {
        std::fprintf(stderr, "chart-host: name at least one library\n");
        return 2;
    }
    std::printf("registry store: %s\n", zl::RegistryStorePath());
    CoInitialize(nullptr);
    int failures = 0;
    for (const std::string& name : args) {
        const HMODULE module = LoadLibraryA(name.c_str());
        if (!module) {
            std::printf("%s: cannot load (error %u)\n", name.c_str(), unsigned(GetLastError()));
            ++failures;
            continue;
        }
        char path[4096] = {};
        GetModuleFileNameA(module, path, sizeof path);
        auto fn = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, exportName));
        if (!fn) {
            std::printf("%s: %s not exported by %s\n", name.c_str(), exportName, path);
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

CHART_HOST_COMMAND(regsvr, "regsvr", "LIB...   register in-process servers", RunRegister);
CHART_HOST_COMMAND(unregsvr, "unregsvr", "LIB...   unregister in-process servers", RunUnregister);
