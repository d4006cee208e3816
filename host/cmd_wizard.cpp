// chart-host wizard: the installation wizard control driven headless.  The
// folder browser is answered by selecting the folder given (OK when the
// wizard enables it), the uninstall question with Yes; each page shown and
// each server call's result is printed, and each page's surface saved as
// DIR/wizard-NN-PAGE.png.  --copy DEST chooses "Copy to hard disk" with DEST
// as the destination; --keypath DIR sets the installation's data root when
// the registry has none.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host.h"
#include "platform/codepage.h"
#include "install/install.h"
#include "interfaces/chartengine.h"
#include "interfaces/dbinstall.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/owners.h"
#include "platform/gdi.h"
#include "platform/registry.h"
#include "platform/windows.h"

namespace {

struct Options {
    enum class Action { None, Install, Update, Uninstall } action = Action::None;
    std::string source, name, out, copy, keyPath;
};

bool Parse(const std::vector<std::string>& args, Options* o) {
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& a = args[i];
        const std::string& v = args[i + 1];
        if (a == "--install" || a == "--update" || a == "--uninstall") {
            if (o->action != Options::Action::None) return false;
            o->action = a == "--install" ? Options::Action::Install
                        : a == "--update" ? Options::Action::Update
                                          : Options::Action::Uninstall;
            (a == "--uninstall" ? o->name : o->source) = v;
        } else if (a == "--out") {
            o->out = v;
        } else if (a == "--copy") {
            o->copy = v;
        } else if (a == "--keypath") {
            o->keyPath = v;
        } else {
            return false;
        }
    }
    return args.size() % 2 == 0 && o->action != Options::Action::None;
}

void EnsureKeyPath(const std::string& folder) {
    HKEY key = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kInstallationEnumKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    char buf[512] = {};
    DWORD size = sizeof buf - 1, type = 0;
    if (RegQueryValueExA(key, "KeyPath", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
        !buf[0]) {
        const std::string value = folder + "/";
        RegSetValueExA(key, "KeyPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD(value.size() + 1));
        std::printf("KeyPath set to %s\n", zl::AnsiToUtf8(value).c_str());
    }
    RegCloseKey(key);
}

// True when a database of exactly `name` is installed: the uninstall road
// answers its questions by itself, so a name that matches nothing must not
// reach it (it would take the wizard's current database instead).
bool IsInstalled(const std::string& name) {
    ComPtr<IDatabaseRegistryServer> registry;
    if (FAILED(CoCreateInstance(CLSID_DatabaseRegistryServer, nullptr, CLSCTX_INPROC_SERVER,
                                IDatabaseRegistryServer::iid, reinterpret_cast<void**>(registry.put()))))
        return false;
    LONG count = 0;
    if (FAILED(registry->GetCount(&count))) return false;
    for (LONG i = 0; i < count; ++i) {
        zl::Bstr entry;
        if (SUCCEEDED(registry->GetName(i, entry.put())) && entry.ansi() == name) return true;
    }
    return false;
}

// Uninstalls the database `name` through pages 201 and 203; true when the
// wizard came back to page 201 with an empty history.
bool Uninstall(install::ZLOrderWizard& wizard, const std::string& name) {
    wizard.Click(285);
    wizard.Click(204);
    if (wizard.CurrentPage() == 203) {
        const auto entries = wizard.ListEntries();
        const auto at = std::find(entries.begin(), entries.end(), name);
        if (at == entries.end()) {
            std::fprintf(stderr, "wizard: the list of databases does not offer %s\n", name.c_str());
            return false;
        }
        wizard.SelectListEntry(int(at - entries.begin()));
        wizard.Click(244);
    }
    return wizard.CurrentPage() == 201 && wizard.History().empty();
}

// The registry server takes any folder holding *.000 files for a database;
// whether the chart engine can open one of its cells is asked here.
bool ChartEngineOpens(const std::string& folder) {
    if (FAILED(host::RegisterServer("ChartEngine"))) return false;
    ComPtr<IGeoDatabase> db;
    if (FAILED(CoCreateInstance(CLSID_GeoDatabase, nullptr, CLSCTX_INPROC_SERVER, IGeoDatabase::iid,
                                reinterpret_cast<void**>(db.put()))))
        return false;
    zl::Bstr path = zl::Bstr::FromAnsi(folder);
    return db->Initialize(path.get()) == S_OK;
}

int Drive(const Options& o) {
    HWND frame = CreateWindowExA(0, "Static", "Chart databases", WS_POPUP | WS_VISIBLE, 0, 0, 480, 320, 0, 0, 0,
                                 nullptr);
    install::ZLOrderWizard wizard;
    int saved = 0;
    wizard.SetTrace([&](const std::string& line) {
        std::printf("%s\n", line.c_str());
        if (line.rfind("page ", 0) != 0 || o.out.empty() || !wizard.Page()) return;
        UpdateWindow(frame);
        char file[64];
        std::snprintf(file, sizeof file, "/wizard-%02d-%d.png", ++saved, wizard.CurrentPage());
        if (host::SavePng(DWORD(frame), o.out + file)) std::printf("  saved %s%s\n", o.out.c_str(), file);
    });
    bool copying = false;
    shell::SetFolderBrowserDriver([&](shell::BrowserSession& s) {
        const std::string folder = copying ? o.copy : o.source;
        std::printf("folder browser \"%s\": selecting %s\n", s.Info().title.c_str(), zl::AnsiToUtf8(folder).c_str());
        s.Select(folder);
        std::printf("  status \"%s\", OK %s\n", zl::AnsiToUtf8(s.StatusText()).c_str(), s.OkEnabled() ? "enabled" : "disabled");
        return true;
    });
    // Yes only to the question about the database asked for.
    const std::string question = "\"" + o.name + ".";
    install::SetPromptHandler([&](const std::string& text, UINT style) {
        const bool asked = o.action != Options::Action::Uninstall || text.find(question) != std::string::npos;
        const bool yes = style == MB_YESNO && asked;
        std::printf("message: %s%s\n", zl::AnsiToUtf8(text).c_str(), style == MB_YESNO ? (yes ? "  [Yes]" : "  [No]") : "");
        return style == MB_YESNO ? (yes ? IDYES : IDNO) : IDOK;
    });
    RECT rc{0, 0, 480, 320};
    int result = 1;
    if (FAILED(wizard.Create(frame, rc)) || wizard.CurrentPage() != 201) {
        std::fprintf(stderr, "wizard: the wizard shows no page\n");
    } else if (o.action == Options::Action::Uninstall) {
        result = Uninstall(wizard, o.name) ? 0 : 1;
    } else {
        wizard.Click(274);
        wizard.Click(204);
        if (wizard.CurrentPage() == 210) {
            std::printf("page 210 explanation: %s\n", wizard.ControlText(249).c_str());
            if (!o.copy.empty()) {
                copying = true;
                wizard.Click(248);
            }
            wizard.Click(246);
            result = wizard.CurrentPage() == 201 ? 0 : 1;
            const std::string installed = o.copy.empty() ? o.source : o.copy;
            if (result == 0 && !ChartEngineOpens(installed))
                std::fprintf(stderr, "wizard: warning: no cell of %s opens in the chart engine\n", zl::AnsiToUtf8(installed).c_str());
        }
    }
    std::printf("wizard ends on page %d\n", wizard.CurrentPage());
    shell::SetFolderBrowserDriver(nullptr);
    install::SetPromptHandler(nullptr);
    wizard.Destroy();
    DestroyWindow(frame);
    return result;
}

int Run(const std::vector<std::string>& args) {
    Options o;
    if (!Parse(args, &o)) {
        return host::UsageError("wizard");
    }
    if (!host::TakePaths({&o.source, &o.out, &o.copy, &o.keyPath})) return 1;
    if (o.action == Options::Action::Install || o.action == Options::Action::Update)
        if (const std::string problem = host::MissingFolder(o.source); !problem.empty()) {
            const char* verb = o.action == Options::Action::Install ? "install" : "update";
            std::fprintf(stderr, "wizard: cannot %s from %s: %s\n", verb, o.source.c_str(), problem.c_str());
            return 1;
        }
    if (!o.out.empty())
        if (const std::string problem = host::FolderProblem(o.out); !problem.empty())
            return host::CannotWrite(o.out, problem);
    // Names and folders come in UTF-8; the wizard and the registry take the
    // code page's.
    if (!o.name.empty()) {
        o.name = host::CodePageText(o.name, "the database name");
        if (o.name.empty()) return 1;
    }
    for (std::string* folder : {&o.source, &o.copy, &o.keyPath}) {
        if (folder->empty()) continue;
        *folder = host::CodePagePath(*folder, "the folder");
        if (folder->empty()) return 1;
    }
    if (!o.keyPath.empty()) EnsureKeyPath(o.keyPath);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = 1;
    if (HRESULT hr = RegisterDatabaseInstallServers(); FAILED(hr))
        std::fprintf(stderr, "wizard: the database servers cannot be registered (0x%08X)\n", unsigned(hr));
    else if (o.action == Options::Action::Uninstall && !IsInstalled(o.name))
        std::fprintf(stderr, "wizard: no database named \"%s\" is installed\n", zl::AnsiToUtf8(o.name).c_str());
    else
        rc = Drive(o);
    CoUninitialize();
    return rc;
}

}  // namespace

CHART_HOST_COMMAND(wizard, "wizard",
                   "--install SRC|--update SRC|--uninstall NAME [--copy DEST] [--keypath DIR] [--out DIR]",
                   "the installation wizard: install, update or uninstall a chart database", Run);
