// chart-host stowage: the registration program driven headless.  The folder
// is picked in its folder picker, the name typed (when given), and "Install
// Database" pressed; every message the user would see is printed with the
// answer given (Yes to replacing a database, Yes to the cache question with
// --cache), then the registry entries written.  Exits non-zero when the
// registration was refused or failed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host.h"
#include "platform/codepage.h"
#include "install/install.h"
#include "interfaces/dbinstall.h"
#include "platform/comrt.h"
#include "platform/registry.h"

namespace {

int Run(const std::vector<std::string>& args) {
    std::string name, folder;
    bool cache = false, hasName = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--cache") {
            cache = true;
        } else if (i + 1 < args.size() && args[i] == "--name") {
            name = args[++i];
            hasName = true;
        } else if (i + 1 < args.size() && args[i] == "--folder") {
            folder = args[++i];
        } else {
            return host::UsageError("stowage");
        }
    }
    if (hasName && !name.empty()) {
        name = host::CodePageText(name, "the database name");
        if (name.empty()) return 1;
    }
    if (!host::TakePaths({&folder})) return 1;
    // The database is opened by name from anywhere: its folder is registered
    // whole, never relative to where this command ran.
    if (!folder.empty()) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
        if (!ec) folder = absolute.lexically_normal().string();
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // It comes in UTF-8; the program takes the code page's.
        folder = host::CodePagePath(folder, "the folder");
        if (folder.empty()) return 1;
    }
    if (cache) {
        if (HRESULT hr = host::RegisterServer("ChartEngine"); FAILED(hr)) {
            std::fprintf(stderr, "stowage: the chart engine cannot be registered (0x%08X)\n", unsigned(hr));
            return 1;
        }
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = 1;
    {
        install::SetPromptHandler([cache](const std::string& text, UINT style) {
            int answer = IDOK;
            if (style == MB_YESNO)
                answer = text.find("cache") != std::string::npos ? (cache ? IDYES : IDNO) : IDYES;
            std::printf("message: %s%s\n", zl::AnsiToUtf8(text).c_str(),
                        style == MB_YESNO ? (answer == IDYES ? "  [Yes]" : "  [No]") : "");
            return answer;
        });
        install::Stowage program;
        HRESULT hr = RegisterDatabaseInstallServers();
        if (SUCCEEDED(hr)) hr = program.Open();
        if (SUCCEEDED(hr)) hr = program.PickFolder(folder);
        if (FAILED(hr)) {
            std::fprintf(stderr, "stowage: the dialog cannot be opened (0x%08X)\n", unsigned(hr));
        } else {
            std::printf("folder: %s\nname from the folder: %s\n", zl::AnsiToUtf8(program.Folder()).c_str(),
                        zl::AnsiToUtf8(program.Name()).c_str());
            if (hasName) program.SetName(name);
            const bool ok = program.InstallDatabase();
            for (const install::RegistryEntry& e : program.Entries())
                std::printf("%s %s\\%s = \"%s\"\n", e.written ? "wrote" : "FAILED", zl::AnsiToUtf8(e.key).c_str(),
                            zl::AnsiToUtf8(e.value).c_str(), zl::AnsiToUtf8(e.data).c_str());
            if (program.CachedDataSets() >= 0) std::printf("cache: %ld data sets\n", program.CachedDataSets());
            rc = ok ? 0 : 1;
        }
        install::SetPromptHandler(nullptr);
    }
    CoUninitialize();
    return rc;
}

}  // namespace

CHART_HOST_COMMAND(stowage, "stowage", "--name NAME --folder DIR [--cache]",
                   "register a chart database folder under a name, as the Stowage program does", Run);
