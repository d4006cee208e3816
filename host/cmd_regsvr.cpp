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
namespace regsvr_road {

int RunServerExport(const std::vector<std::string>& args, const char* exportName) {
    if (args.empty()) {
        host::Failure("name at least one library");
        return host::UsageError(exportName == std::string("DllRegisterServer") ? "regsvr" : "unregsvr");
    }
    std::printf("registry store: %s\n", zl::RegistryStorePath());
    CoInitialize(nullptr);
    int failures = 0;
    const bool registering = exportName == std::string("DllRegisterServer");
    std::string done, left;  // the libraries whose change is made, and those not tried
    for (const std::string& name : args) {
        // Between two libraries: each one's change is whole in the store.
        if (host::Interrupted()) {
            left += (left.empty() ? "" : ", ") + name;
            continue;
        }
        if (name.rfind("--", 0) == 0) {
            host::Failure("'" + name + "' is no option of this command");
            ++failures;
            continue;
        }
        // A path (or a file of the current folder) is taken by the path
        // rule; a bare name by the loader's name rule.
        const std::string library = host::LibraryName(name);
        const HMODULE module = LoadLibraryA(zl::Utf8PathToAnsi(library).c_str());
        if (!module) {
            host::Failure("the library " + host::LibraryLoadProblem(library));
            ++failures;
            continue;
        }
        char windowsPath[4096] = {};
        GetModuleFileNameA(module, windowsPath, sizeof windowsPath);
        const std::string path = host::UserPath(windowsPath);
        auto fn = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, exportName));
        if (!fn && (GetProcAddress(module, "ZL_GPInit") || GetProcAddress(module, "ProcessDFPFunction"))) {
            // The presentation plug-ins are loaded by their path by whoever
            // draws with them: nothing of them goes into the registry.
            std::printf("%s: a presentation plug-in, loaded by its path; it needs no registration (%s)\n",
                        name.c_str(), path.c_str());
        } else if (!fn) {
            host::Failure(name + " (" + path + ") is no in-process server: it exports no " + exportName);
            ++failures;
        } else if (const HRESULT hr = (SetLastError(ERROR_SUCCESS), fn()); SUCCEEDED(hr)) {
            std::printf("%s: %s succeeded (%s) %s\n", name.c_str(), exportName, host::HResultText(hr).c_str(),
                        path.c_str());
            done += (done.empty() ? "" : ", ") + name;
        } else {
            // A store that cannot take the entries is the usual cause: named
            // with what is wrong with it (a full disk among them: the
            // platform's registration leaves the store's reason as the last
            // error), and what that left undone.
            const DWORD why = GetLastError();
            const std::string full = host::RegistryStoreFull(HRESULT_FROM_WIN32(why));
            const std::string store = full.empty() ? host::RegistryStoreCause(hr) : full;
            host::Failure(name + ": " + exportName + " failed (" + host::HResultText(hr) + ") " + path +
                          (store.empty() ? "" : "; " + store) + "; " + name + " was not " +
                          (registering ? "registered" : "unregistered"));
            ++failures;
        }
        FreeLibrary(module);
    }
    CoUninitialize();
    if (host::Interrupted()) {
        const char* verb = registering ? "registered" : "unregistered";
        return host::Stopped((done.empty() ? std::string("no library was ") + verb
                                           : done + (done.find(',') == std::string::npos ? " is " : " are ") + verb +
                                                 " (above), and stays so in the registry") +
                             (left.empty() ? "" : "; " + left + " not: run the same command again to do the rest"));
    }
    return failures ? 1 : 0;
}

int RunRegister(const std::vector<std::string>& args) { return RunServerExport(args, "DllRegisterServer"); }
int RunUnregister(const std::vector<std::string>& args) { return RunServerExport(args, "DllUnregisterServer"); }

}  // namespace regsvr_road
}  // namespace

CHART_HOST_COMMAND(regsvr, "regsvr", "LIB...",
                   "register in-process servers", regsvr_road::RunRegister);
CHART_HOST_COMMAND(unregsvr, "unregsvr", "LIB...",
                   "unregister in-process servers", regsvr_road::RunUnregister);
