// chart-host stowage: the registration program driven headless.  The folder
// is picked in its folder picker, the name typed, and "Install Database"
// pressed; each message box the program shows is answered as the user would
// click it (the cache question by --cache, the question whether to replace a
// registered database by --replace) and printed with the answer, then the
// registry entries written.  What went wrong is said on stderr, and the exit
// status is non-zero when the registration was refused or failed.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "install/install.h"
#include "interfaces/chartengine.h"
#include "interfaces/dbinstall.h"
#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/registry.h"
#include "platform/windows.h"

namespace {
namespace stowage_road {

constexpr const char* kReplaceQuestion = "Database already exist, rplace it ?";
// Asked once the registration is made (committed), before the cache is built.
constexpr const char* kCacheQuestion = "Do you want to create the cache of the Database ?";

// The folders a registration of `name` makes for its cache (below the
// installation's data root, KeyPath), as the program names them; "" when
// no data root is set (none are made).  Native.
std::string CacheFolder(const std::string& name) {
    zl::RegistryTransaction t;
    std::string root = t.QueryString(HKEY_LOCAL_MACHINE, kInstallationEnumKey, "KeyPath");
    if (root.empty()) return "";
    if (root.back() != '\\' && root.back() != '/') root += '\\';
    return zl::ToNativePath((root + "VPF\\Databases\\" + name).c_str());
}

// What the program says, in UTF-8, with the folder named as it was typed
// rather than by the alias the code page reaches it through.
struct Speaker {
    std::string ansiFolder, typedFolder;
    std::string operator()(const std::string& ansi) const {
        return host::ShowPath(zl::AnsiToUtf8(ansi), ansiFolder, typedFolder);
    }
    // A folder the registry holds: the one given, as typed; another one,
    // registered earlier, by its real name rather than its alias.
    std::string Registered(const std::string& ansi) const {
        return ansi == ansiFolder || ansi.empty() ? typedFolder : host::UserPath(ansi);
    }
};

std::string RegisteredFolder(const std::string& name) {
    HKEY key = 0;
    const std::string registered = std::string(kGeoDatabaseEnumKey) + "\\" + name;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, registered.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char buf[1024] = {};
    DWORD size = sizeof buf - 1, type = 0;
    RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    return buf;
}

int Run(const std::vector<std::string>& args) {
    std::string name, folder;
    bool cache = false, replace = false, hasName = false, hasFolder = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--cache") {
            cache = true;
        } else if (args[i] == "--replace") {
            replace = true;
        } else if (i + 1 < args.size() && args[i] == "--name") {
            name = args[++i];
            hasName = true;
        } else if (i + 1 < args.size() && args[i] == "--folder") {
            folder = args[++i];
            hasFolder = true;
        } else {
            return host::UsageError("stowage");
        }
    }
    // Both are the user's to give: the program would otherwise take the
    // folder's name, or the folder of an earlier run.
    if (!hasName || !hasFolder) {
        std::fprintf(stderr, "chart-host stowage: %s is missing\n", hasName ? "--folder DIR" : "--name NAME");
        return host::UsageError("stowage");
    }
    if (!name.empty()) {
        name = host::CodePageText(name, "the database name");
        if (name.empty()) return 1;
    }
    Speaker say;
    if (!folder.empty()) {
        say.typedFolder = host::AbsolutePath(folder);
        // It comes in UTF-8; the program takes the code page's.
        folder = host::CodePagePath(say.typedFolder, "the folder");
        if (folder.empty()) return 1;
        say.ansiFolder = folder;
    }
    if (cache) {
        if (HRESULT hr = host::RegisterServer("ChartEngine"); FAILED(hr)) {
            std::fprintf(stderr, "chart-host stowage: the chart engine cannot be registered (%s)\n", host::HResultText(hr).c_str());
            return 1;
        }
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = 1;
    {
        // The program's message boxes, answered as the user clicks them; its
        // reports are held until the outcome says where they belong.
        std::vector<std::string> reports;
        bool declinedReplace = false;
        // A registration the registry holds already, exactly as this run
        // writes it (an earlier run's, stopped after its commit), is no
        // other database's to keep: replacing it changes nothing.
        bool holdsThisOne = false;
        zl::SetMessageBoxHook([&](HWND box) {
            std::string text;
            for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                if (GetDlgCtrlID(c) <= 0) {
                    char buf[2048] = {};
                    GetWindowTextA(c, buf, sizeof buf);
                    text = buf;
                }
            int answer = IDOK;
            // The registration is made: the cache folders stay with it,
            // whatever stop comes.
            if (text == kCacheQuestion) host::WorkDone();
            if (GetDlgItem(box, IDYES)) {
                const bool replacing = text == kReplaceQuestion;
                answer = (replacing ? replace || holdsThisOne : cache) ? IDYES : IDNO;
                if (replacing && answer == IDNO) declinedReplace = true;
                std::printf("message: %s  [%s]%s\n", say(text).c_str(), answer == IDYES ? "Yes" : "No",
                            replacing && holdsThisOne && !replace ? " (it holds what this run writes)" : "");
            } else {
                reports.push_back(say(text));
            }
            PostMessageA(box, WM_COMMAND, WPARAM(answer), 0);
        });
        install::Stowage program;
        HRESULT hr = RegisterDatabaseInstallServers();
        if (SUCCEEDED(hr)) hr = program.Open();
        if (SUCCEEDED(hr)) hr = program.PickFolder(folder);
        if (FAILED(hr)) {
            const std::string cause = host::RegistryStoreCause(hr);
            std::fprintf(stderr, "chart-host stowage: the dialog cannot be opened (%s)%s; %s was not registered\n",
                         host::HResultText(hr).c_str(), cause.empty() ? "" : ("; " + cause).c_str(),
                         zl::AnsiToUtf8(name).c_str());
        } else {
            std::printf("folder: %s\n", say.typedFolder.c_str());
            program.SetName(name);
            holdsThisOne = program.HoldsRegistration();
            // The last safe point before the registry changes.
            if (host::Interrupted()) {
                zl::SetMessageBoxHook(nullptr);
                program.Close();
                CoUninitialize();
                return host::Stopped(zl::AnsiToUtf8(name) + " was not registered: nothing of it changed; run the same "
                                     "command again");
            }
            // The cache folders the registration makes are the run's until
            // it is made (an end at once before takes them back).
            const std::string cache = CacheFolder(name);
            if (!cache.empty()) host::NoteWorkPlace(cache);
            const bool ok = program.InstallDatabase();
            // Registered: the cache folders it made stay with it, whatever stop comes.
            if (ok) host::WorkDone();
            for (const std::string& report : reports)
                std::fprintf(ok ? stdout : stderr, ok ? "message: %s\n" : "chart-host stowage: %s\n", report.c_str());
            if (declinedReplace)
                std::fprintf(stderr,
                             "chart-host stowage: a database named %s is registered already (its folder: %s); give --replace "
                             "to replace it\n",
                             zl::AnsiToUtf8(name).c_str(), say.Registered(RegisteredFolder(name)).c_str());
            for (const install::RegistryEntry& e : program.Entries())
                std::printf("%s %s\\%s = \"%s\"\n", e.written ? "wrote" : "FAILED", zl::AnsiToUtf8(e.key).c_str(),
                            zl::AnsiToUtf8(e.value).c_str(), say(e.data).c_str());
            if (program.CachedDataSets() >= 0) std::printf("cache: %ld data sets\n", program.CachedDataSets());
            for (const std::string& cell : program.LeftOutCells())
                std::fprintf(stderr, "chart-host stowage: warning: left out of the cache, as the chart engine cannot "
                             "read it: %s\n", cell.c_str());
            rc = ok ? 0 : 1;
            // The registration commits whole before the cache is built: a
            // stop that came meanwhile finds it made, and it stays.
            if (host::Interrupted())
                rc = host::Stopped(
                    ok ? zl::AnsiToUtf8(name) + " is registered (above), and stays so in the registry" +
                             (cache.empty() ? std::string() : ", with its cache folder " + cache) +
                             "; the same command run again finds it and ends as this run would have"
                       : zl::AnsiToUtf8(name) + " was not registered (above); run the same command again");
        }
        zl::SetMessageBoxHook(nullptr);
    }
    CoUninitialize();
    return rc;
}

}  // namespace stowage_road
}  // namespace

CHART_HOST_COMMAND(stowage, "stowage", "--name NAME --folder DIR [--cache] [--replace]",
                   "register a chart database folder under a name, as the Stowage program does; --cache builds its "
                   "cache, --replace replaces a database registered under that name already (without it the name is "
                   "refused)",
                   stowage_road::Run);
