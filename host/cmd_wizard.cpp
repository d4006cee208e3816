// chart-host wizard: the installation wizard control driven headless.  The
// folder browser is answered by selecting the folder given (OK when the
// wizard enables it); each message box is answered as the user would click
// it: the uninstall question Yes for the database asked for, the copy's
// question before it replaces a file by --replace (Yes) or --keep (No).
// Each page shown and each server call's result is printed, and each page's
// surface, as the user leaves it, saved as DIR/wizard-NN-PAGE.png.  --copy DEST chooses "Copy to
// hard disk" with DEST as the destination; --keypath DIR sets the
// installation's data root (its folder made) when the registry has none, and
// is refused, saying so, when another root is set.  An install or update
// ends by saying the name the database is installed under, which a copy
// takes from its destination folder; an uninstall of a name that is not
// installed names those that are.  A run that does not end where the
// action asked for says why on stderr and exits non-zero.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "install/install.h"
#include "interfaces/chartengine.h"
#include "interfaces/dbinstall.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "platform/windows.h"

namespace {
namespace wizard_road {

// A failed copy of the shell ("copy files FROM -> TO: CODE") in words: the
// shell's code alone names no cause.
std::string CopyFailure(const std::string& line) {
    const size_t colon = line.rfind(": ");
    const std::string what = line.substr(0, colon), code = line.substr(colon + 2);
    const char* why = code == "117"   ? "a file could not be copied (the disk may be full, or a folder or file "
                                        "there cannot be written)"
                      : code == "124" ? "a file or folder named in it cannot be reached, or the destination folder "
                                        "cannot be made"
                      : code == "120" ? "the copy offers only plain files"
                                      : "the shell's copy failed";
    return what + ": " + why + " (shell code " + code + ")";
}

struct Options {
    enum class Action { None, Install, Update, Uninstall } action = Action::None;
    // The copy's answer when a file of the destination would be replaced:
    // none given, the copy is cancelled and the user told of the options.
    enum class Replace { Unanswered, Yes, No } replace = Replace::Unanswered;
    std::string source, name, out, copy, keyPath;
    // Each folder as the user typed it (absolute, UTF-8) beside its code
    // page form: what is printed names the folder the first way.
    std::vector<std::pair<std::string, std::string>> shown;
};

bool Parse(const std::vector<std::string>& args, Options* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--replace" || a == "--keep") {
            if (o->replace != Options::Replace::Unanswered) return false;
            o->replace = a == "--replace" ? Options::Replace::Yes : Options::Replace::No;
            continue;
        }
        if (i + 1 >= args.size()) return false;
        const std::string& v = args[++i];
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
    // The answers about replacing belong to a copy, a copy to an install.
    if (o->replace != Options::Replace::Unanswered && o->copy.empty()) return false;
    if (!o->copy.empty() && o->action == Options::Action::Uninstall) return false;
    return o->action != Options::Action::None;
}

// A text of the wizard (UTF-8) with each folder named as the user typed it.
std::string Shown(const Options& o, std::string text) {
    for (const auto& [typed, ansi] : o.shown) text = host::ShowPath(std::move(text), ansi, typed);
    return text;
}

// Whether every file the copy would write in its destination may be
// written there by the output rule (host::CopyTargetProblem), asked before
// the wizard runs so that a refusal changes nothing; else it is said on
// stderr.  The copy offers the plain files of the source folder alone.
bool CopyTargetsAllowed(const Options& o) {
    std::error_code ec;
    // A destination that is the source folder itself (named so, or through
    // a link) would copy each file onto itself.
    const std::string source = zl::ToNativePath(o.source.c_str()), copy = zl::ToNativePath(o.copy.c_str());
    if (std::filesystem::equivalent(source, copy, ec)) {
        std::fprintf(stderr, "chart-host wizard: cannot copy to %s: it is the database's own folder %s, and each file "
                             "would be copied onto itself; name another folder, or leave out --copy to install the "
                             "database where it lies; nothing was copied or installed\n",
                     Shown(o, zl::AnsiToUtf8(o.copy)).c_str(), Shown(o, zl::AnsiToUtf8(o.source)).c_str());
        return false;
    }
    for (const auto& entry : std::filesystem::directory_iterator(source, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string to = o.copy + "/" + zl::AnsiNameOf(entry.path().filename().string());
        // A name there that is the source's file itself (a link to it).
        if (std::error_code same; std::filesystem::equivalent(entry.path(), zl::ToNativePath(to.c_str()), same)) {
            std::fprintf(stderr, "chart-host wizard: cannot copy to %s: it is the database's own file %s (a link to "
                                 "it), which would be copied onto itself; name another folder; nothing was copied or "
                                 "installed\n",
                         Shown(o, zl::AnsiToUtf8(to)).c_str(), entry.path().c_str());
            return false;
        }
        if (const std::string problem = host::CopyTargetProblem(zl::ToNativePath(to.c_str())); !problem.empty()) {
            std::fprintf(stderr, "chart-host wizard: cannot copy to %s: %s; nothing was copied or installed\n",
                         Shown(o, zl::AnsiToUtf8(to)).c_str(), problem.c_str());
            return false;
        }
    }
    return true;
}

// The installation's data root from --keypath: written (with its folder
// made) when the registry has none, in one commit; the same root given
// again is taken without a word.  False, said on stderr with nothing
// changed, when the store cannot be read or written, the folder cannot be
// made (every later registration would make its cache folders there), or
// another root is set already.
bool EnsureKeyPath(const Options& o, const std::string& folder) {
    // Ended with the separator the folder is written with ("C:\\data\\", "/srv/data/").
    const bool ended = folder.back() == '/' || folder.back() == '\\';
    const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
    const std::string value = ended ? folder : folder + separator;
    const std::string shown = Shown(o, zl::AnsiToUtf8(value));
    zl::RegistryTransaction t;
    const std::string set = t.QueryString(HKEY_LOCAL_MACHINE, kInstallationEnumKey, "KeyPath");
    if (LONG rc = t.Failure()) {
        host::RegistryFailure("the installation's data root cannot be read", rc);
        return false;
    }
    if (!set.empty()) {
        if (zl::AnsiCompareNoCase(set, value) == 0) return true;
        host::Failure("the installation's data root is " + Shown(o, zl::AnsiToUtf8(set)) + " already; --keypath " +
                      shown + " is not taken (the data root is set once, by the first installation)");
        return false;
    }
    std::vector<std::string> made;
    if (!zl::MakeFolderTree(value, &made)) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryA(it->c_str());
        const bool drive = value.size() >= 2 && value[1] == ':';
        host::Failure("the data root " + shown + " cannot be made" +
                      (drive ? std::string(": the folder of its drive ") + value.substr(0, 2) +
                                   " does not exist (ZL_DRIVE_" + char(std::toupper(static_cast<unsigned char>(value[0]))) +
                                   " names it)"
                             : std::string()));
        return false;
    }
    LONG rc = t.SetString(HKEY_LOCAL_MACHINE, kInstallationEnumKey, "KeyPath", value.c_str());
    if (rc == ERROR_SUCCESS) rc = t.Commit();
    if (rc != ERROR_SUCCESS) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryA(it->c_str());
        host::RegistryFailure("the data root " + shown + " cannot be written to the registry", rc);
        return false;
    }
    std::printf("KeyPath set to %s\n", shown.c_str());
    return true;
}

ComPtr<IDatabaseRegistryServer> RegistryServer() {
    ComPtr<IDatabaseRegistryServer> registry;
    CoCreateInstance(CLSID_DatabaseRegistryServer, nullptr, CLSCTX_INPROC_SERVER, IDatabaseRegistryServer::iid,
                     reinterpret_cast<void**>(registry.put()));
    return registry;
}

// The names of the installed databases (code page), in the registry's order.
std::vector<std::string> InstalledNames() {
    std::vector<std::string> names;
    ComPtr<IDatabaseRegistryServer> registry = RegistryServer();
    LONG count = 0;
    if (!registry || FAILED(registry->GetCount(&count))) return names;
    for (LONG i = 0; i < count; ++i) {
        zl::Bstr entry;
        if (SUCCEEDED(registry->GetName(i, entry.put()))) names.push_back(entry.ansi());
    }
    return names;
}

// True when a database of exactly `name` is installed: the uninstall road
// answers its questions by itself, so a name that matches nothing must not
// reach it (it would take the wizard's current database instead).
bool IsInstalled(const std::string& name) {
    const std::vector<std::string> names = InstalledNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The database a folder holds as the registry server names it (code page),
// "" when it names none.
std::string FolderDatabase(const std::string& folder, LONG* version) {
    ComPtr<IDatabaseRegistryServer> registry = RegistryServer();
    zl::Bstr path = zl::Bstr::FromAnsi(folder), name;
    LONG unused = 0;
    *version = 0;
    if (!registry || registry->InspectFolder(path.get(), name.put(), version, &unused) != S_OK) return "";
    return name.ansi();
}

// The registry server takes any folder holding *.000 files for a database;
// whether the chart engine can open one of its cells is asked here.
// S_OK when a cell opens, S_FALSE when none does; a failure, with `step`
// saying which, when the chart engine could not be registered or made,
// which says nothing of the cells.
HRESULT ChartEngineOpens(const std::string& folder, std::string* step) {
    *step = "the chart engine cannot be registered";
    HRESULT hr = host::RegisterServer("ChartEngine");
    if (FAILED(hr)) return hr;
    ComPtr<IGeoDatabase> db;
    *step = "the chart engine cannot be created";
    if (FAILED(hr = CoCreateInstance(CLSID_GeoDatabase, nullptr, CLSCTX_INPROC_SERVER, IGeoDatabase::iid,
                                     reinterpret_cast<void**>(db.put()))))
        return hr;
    zl::Bstr path = zl::Bstr::FromAnsi(folder);
    return db->Initialize(path.get()) == S_OK ? S_OK : S_FALSE;
}

// One run of the wizard as the user clicks it.  `failure` is what stopped
// it short of where the action asked to end, for stderr.
class Run {
public:
    explicit Run(const Options& o) : o_(o) {}
    int Go();

private:
    void Trace(const std::string& line);
    void Picture();
    bool Leave(int button);
    // What the run was to do, in the past tense ("installed"), and of what.
    std::string Done() const;
    void Answer(HWND box);
    bool Uninstall();
    bool Install();
    void SayInstalledName(const std::string& installed) const;
    // Why a step failed: the server call that failed, when one did.
    std::string Because() const { return lastFailure_.empty() ? "" : " (" + lastFailure_ + ")"; }

    const Options& o_;
    HWND frame_ = 0;
    install::ZLOrderWizard wizard_;
    int saved_ = 0;
    bool shownPage_ = false;  // a page shown and not pictured yet
    bool copying_ = false;
    bool askedToUninstall_ = false;
    std::string declinedFile_;  // the file the copy asked to replace, when no option answered
    std::string lastFailure_;
    HRESULT inspected_ = S_OK;  // the registry server's last answer about a folder
    std::string failure_;
    std::string pictureFailure_;  // the first picture that could not be saved
};

void Run::Trace(const std::string& line) {
    std::printf("%s\n", Shown(o_, line).c_str());
    // "call NAME -> 0x8…": a failed server call.
    if (const size_t at = line.find(" -> 0x8"); line.rfind("call ", 0) == 0 && at != std::string::npos) {
        lastFailure_ = Shown(o_, line.substr(5));
        // Refused by the registry store that another program holds, or
        // whose disk is full: said so.
        unsigned failed = 0;
        if (std::sscanf(line.c_str() + at, " -> 0x%8x", &failed) == 1) {
            if (const std::string full = host::RegistryStoreFull(HRESULT(failed)); !full.empty())
                lastFailure_ += "; " + full;
            else if (HRESULT(failed) == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION))
                if (const std::string problem = host::RegistryStoreProblem(); !problem.empty())
                    lastFailure_ += "; the registry store " + std::string(zl::RegistryStorePath()) + ": " + problem;
        }
    }
    unsigned code = 0;
    if (std::sscanf(line.c_str(), "call InspectFolder -> 0x%8x", &code) == 1) inspected_ = HRESULT(code);
    if (line.rfind("copy files ", 0) == 0 && line.substr(line.size() - 3) != ": 0")
        lastFailure_ = Shown(o_, CopyFailure(line));
    if (line.rfind("page ", 0) != 0 || o_.out.empty()) return;
    // A page replaced before anyone acted on it is pictured as it was left.
    Picture();
    shownPage_ = true;
}

// The page shown last, once, as the user leaves it: laid out and painted
// (a page is shown while the wizard is still being made), and with the
// options the user chose on it.
void Run::Picture() {
    if (!shownPage_ || !wizard_.Page()) return;
    shownPage_ = false;
    UpdateWindow(frame_);
    char file[64];
    std::snprintf(file, sizeof file, "/wizard-%02d-%d.png", ++saved_, wizard_.CurrentPage());
    if (host::SavePng(DWORD(frame_), o_.out + file))
        std::printf("  saved %s%s\n", o_.out.c_str(), file);
    else if (pictureFailure_.empty())
        pictureFailure_ = o_.out + file;
}

std::string Run::Done() const {
    if (o_.action == Options::Action::Uninstall) return "uninstalled " + zl::AnsiToUtf8(o_.name);
    return std::string(o_.action == Options::Action::Update ? "updated" : "installed") + " the database of " +
           Shown(o_, zl::AnsiToUtf8(o_.source));
}

// A button that leaves the page (Continue, Back): the page is pictured
// first.  A page that could not be pictured stops the run there, before the
// button could change anything: false, and why in failure_.
bool Run::Leave(int button) {
    // A stop ends the run here, before the button changes anything.
    if (host::Interrupted()) return false;
    Picture();
    if (!pictureFailure_.empty()) {
        failure_ = "the picture " + pictureFailure_ + " cannot be saved (said above); the wizard stopped there and has not " +
                   Done();
        return false;
    }
    wizard_.Click(button);
    return true;
}

// Whether the copy's question before it replaces a file ("… the existing
// file\nEXISTING\n\nwith this one?\nNEW", paths in the code page) is about
// two files of the same bytes.
bool ReplacesWithItself(const std::string& question) {
    const std::string existing = "the existing file\n", with = "\n\nwith this one?\n";
    const size_t from = question.find(existing), to = question.find(with);
    if (from == std::string::npos || to == std::string::npos || to < from) return false;
    std::ifstream a(zl::ToNativePath(question.substr(from + existing.size(), to - from - existing.size()).c_str()),
                   std::ios::binary),
        b(zl::ToNativePath(question.substr(to + with.size()).c_str()), std::ios::binary);
    if (!a || !b) return false;
    return std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
}

// A message box of the wizard or of its copy, answered by its button.
void Run::Answer(HWND box) {
    char caption[128] = {}, buf[4096] = {};
    GetWindowTextA(box, caption, sizeof caption);
    std::string text;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) <= 0) {
            GetWindowTextA(c, buf, sizeof buf);
            text = buf;
        }
    int answer = IDOK;
    if (std::string(caption) == shell::kConfirmReplaceCaption) {
        answer = o_.replace == Options::Replace::Yes ? IDYES : o_.replace == Options::Replace::No ? IDNO : IDCANCEL;
        // A file there that holds the very bytes it would be replaced with
        // (an earlier run's copy) loses nothing: the copy goes on.
        if (answer == IDCANCEL && ReplacesWithItself(text)) answer = IDYES;
        // The question names the file in quotes: "… a file named "NAME". …".
        const size_t open = text.find('"'), close = text.find('"', open + 1);
        if (answer == IDCANCEL && declinedFile_.empty() && close != std::string::npos)
            declinedFile_ = text.substr(open + 1, close - open - 1);
    } else if (GetDlgItem(box, IDYES)) {
        // Yes only to the question about the database asked for.
        const bool asked =
            o_.action == Options::Action::Uninstall && text.find("\"" + o_.name + ".") != std::string::npos;
        answer = asked ? IDYES : IDNO;
        askedToUninstall_ = askedToUninstall_ || asked;
    }
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    const char* said = answer == IDYES ? "  [Yes]" : answer == IDNO ? "  [No]" : answer == IDCANCEL ? "  [Cancel]" : "";
    std::printf("message: %s%s\n", Shown(o_, zl::AnsiToUtf8(line)).c_str(), said);
    PostMessageA(box, WM_COMMAND, WPARAM(answer), 0);
}

// Uninstalls the database through pages 201 and 203: true when the wizard
// came back to page 201 with an empty history and the database is gone.
bool Run::Uninstall() {
    const std::string name = zl::AnsiToUtf8(o_.name);
    if (!wizard_.IsEnabled(285)) {
        failure_ = "the wizard offers no uninstall: it found no installed database it can select" + Because();
        return false;
    }
    wizard_.Click(285);
    if (!Leave(204)) return false;
    if (wizard_.CurrentPage() == 203) {
        const auto entries = wizard_.ListEntries();
        const auto at = std::find(entries.begin(), entries.end(), o_.name);
        if (at == entries.end()) {
            failure_ = "the list of databases does not offer " + name + Because();
            return false;
        }
        wizard_.SelectListEntry(int(at - entries.begin()));
        if (!Leave(244)) return false;
    }
    if (!askedToUninstall_) {
        failure_ = "the wizard did not ask to uninstall " + name + Because();
        return false;
    }
    if (IsInstalled(o_.name) || wizard_.CurrentPage() != 201 || !wizard_.History().empty()) {
        failure_ = name + " was not uninstalled" + Because() + (IsInstalled(o_.name) ? "; " + name + " is still installed" : "");
        return false;
    }
    return true;
}

// Installs (or updates) from the source folder through pages 201 and 210:
// true when the wizard went back to page 201, which it does only when the
// registry server installed the database.
bool Run::Install() {
    const std::string source = Shown(o_, zl::AnsiToUtf8(o_.source));
    wizard_.Click(274);
    if (!Leave(204)) return false;
    if (wizard_.CurrentPage() != 210) {
        // What the folder lacks, as the registry server's answer tells it.
        if (inspected_ == HRESULT(0x8007007Bu))
            failure_ = "the registry server finds no chart database in " + source +
                       ": it holds chart cells, but its folder's name cannot name a database in the code page "
                       "(Windows-1251); a file DBINFO.TXT in it with a line NAME=the database's name (and "
                       "VERSION=its version) names it";
        else if (inspected_ == HRESULT(0x80070459u) || inspected_ == HRESULT(0x8007000Du))
            failure_ = "the registry server finds no chart database in " + source + ": its DBINFO.TXT " +
                       (inspected_ == HRESULT(0x8007000Du)
                            ? "opens with UTF-8's byte-order mark but is no UTF-8 after it"
                            : "is UTF-8 and holds letters the code page (Windows-1251) cannot hold") +
                       ", so it cannot name the database; nothing was installed";
        else if (inspected_ == E_FAIL)
            failure_ = "the registry server finds no chart database in " + source + ": it holds no chart cells (*.000)";
        else
            failure_ = "the registry server finds no chart database in " + source + Because();
        return false;
    }
    std::printf("page 210 explanation: %s\n", zl::AnsiToUtf8(wizard_.ControlText(249)).c_str());
    if (!o_.copy.empty()) {
        copying_ = true;
        wizard_.Click(248);
    }
    if (!Leave(246)) return false;
    if (!declinedFile_.empty()) {
        failure_ = Shown(o_, zl::AnsiToUtf8(o_.copy)) + " holds " + zl::AnsiToUtf8(declinedFile_) +
                   " already: the copy is cancelled; give --replace to replace the files there or --keep to keep "
                   "them";
        return false;
    }
    if (wizard_.CurrentPage() != 201) {
        failure_ = "the database of " + source + " was not installed" + Because();
        return false;
    }
    // Back on page 201 the wizard selects the current database again; one
    // it could not find means it could not read the installed databases.
    // Either failing says what the run left: the database installed.
    if (!wizard_.IsEnabled(285)) {
        failure_ = "the wizard has " + Done() + ", which stays so, but it could not read the installed databases back" +
                   Because();
        return false;
    }
    const std::string installed = o_.copy.empty() ? o_.source : o_.copy;
    std::string step;
    const HRESULT opens = ChartEngineOpens(installed, &step);
    if (FAILED(opens)) {
        const std::string cause = host::RegistryStoreCause(opens);
        failure_ = "the wizard has " + Done() + ", which stays so, but " + step + " to see whether its cells open (" +
                   host::HResultText(opens) + (cause.empty() ? "" : "; " + cause) + ")";
        return false;
    }
    if (opens == S_FALSE)
        std::fprintf(stderr, "chart-host wizard: warning: no cell of %s opens in the chart engine\n",
                     Shown(o_, zl::AnsiToUtf8(installed)).c_str());
    SayInstalledName(installed);
    return true;
}

// The name the database was installed under, which uninstalls it.  The
// registry names a database by the folder installed (or its DBINFO.TXT),
// so a copy is installed under its destination's name, which the folder
// browser did not show: said with the name to uninstall it by.
void Run::SayInstalledName(const std::string& installed) const {
    LONG version = 0, sourceVersion = 0;
    const std::string name = FolderDatabase(installed, &version);
    if (name.empty()) return;
    std::printf("database \"%s\" version %ld %s from %s\n", zl::AnsiToUtf8(name).c_str(), long(version),
                o_.action == Options::Action::Update ? "updated" : "installed",
                Shown(o_, zl::AnsiToUtf8(installed)).c_str());
    if (o_.copy.empty()) return;
    const std::string source = FolderDatabase(o_.source, &sourceVersion);
    if (source.empty() || source == name) return;
    std::printf("note: the copy in %s is installed as \"%s\", not \"%s\" as %s names it: the installed database "
                "takes its folder's name; uninstall it with --uninstall \"%s\"\n",
                Shown(o_, zl::AnsiToUtf8(o_.copy)).c_str(), zl::AnsiToUtf8(name).c_str(),
                zl::AnsiToUtf8(source).c_str(), Shown(o_, zl::AnsiToUtf8(o_.source)).c_str(),
                zl::AnsiToUtf8(name).c_str());
}

int Run::Go() {
    frame_ = CreateWindowExA(0, "Static", "Chart databases", WS_POPUP | WS_VISIBLE, 0, 0, 480, 320, 0, 0, 0, nullptr);
    wizard_.SetTrace([this](const std::string& line) { Trace(line); });
    shell::SetFolderBrowserDriver([this](shell::BrowserSession& s) {
        const std::string folder = copying_ ? o_.copy : o_.source;
        std::printf("folder browser \"%s\": selecting %s\n", s.Info().title.c_str(),
                    Shown(o_, zl::AnsiToUtf8(folder)).c_str());
        s.Select(folder);
        std::printf("  status \"%s\", OK %s\n", zl::AnsiToUtf8(s.StatusText()).c_str(),
                    s.OkEnabled() ? "enabled" : "disabled");
        return true;
    });
    zl::SetMessageBoxHook([this](HWND box) { Answer(box); });
    RECT rc{0, 0, 480, 320};
    bool done = false;
    if (FAILED(wizard_.Create(frame_, rc)) || wizard_.CurrentPage() != 201) {
        // A root the registry holds that the wizard could not read is no
        // root missing.
        zl::RegistryTransaction t;
        const bool set = !t.QueryString(HKEY_LOCAL_MACHINE, kInstallationEnumKey, "KeyPath").empty();
        failure_ = set || t.Failure() != ERROR_SUCCESS
                       ? "the wizard shows no page: it could not read the installation's data root (KeyPath) from the "
                         "registry" + Because()
                       : "the wizard shows no page: the installation has no data root (KeyPath); give --keypath DIR";
    } else
        done = o_.action == Options::Action::Uninstall ? Uninstall() : Install();
    const bool worked = done;  // whatever the pictures after it
    // The change is made: its last page is pictured and kept whatever stop
    // comes now, so that a stopped run leaves what a clean one does.
    if (worked) host::WorkDone();
    Picture();
    // The last page pictured after the work was done: what it did stays.
    if (done && !pictureFailure_.empty()) {
        done = false;
        failure_ = "the picture " + pictureFailure_ + " cannot be saved (said above); the wizard has " + Done() +
                   ", which stays so";
    }
    // A server call that failed on the way (the wizard goes on past a
    // version or selection it could not read) left its pages showing less
    // than the registry holds: the work is done, but the run is not whole.
    if (done && !lastFailure_.empty()) {
        done = false;
        failure_ = "the wizard has " + Done() + ", which stays so, but a call of its servers failed on the way, so "
                   "its pages may not show what the registry holds (" + lastFailure_ + ")";
    }
    std::printf("wizard ends on page %d\n", wizard_.CurrentPage());
    // Stopped: a copy that the stop cut short was taken back by the wizard
    // as a cancelled one is; the work the wizard finished before it stays.
    const bool stopped = host::Interrupted();
    if (!done && !stopped) std::fprintf(stderr, "chart-host wizard: %s\n", failure_.c_str());
    zl::SetMessageBoxHook(nullptr);
    shell::SetFolderBrowserDriver(nullptr);
    wizard_.Destroy();
    DestroyWindow(frame_);
    if (stopped)
        return host::Stopped(worked ? "the wizard had " + Done() + " when the stop came, which stays so" +
                                          (o_.out.empty() ? "" : ", with its pictures") + "; nothing is left to do"
                                  : "the wizard has not " + Done() + ": nothing it copied or pictured stays; run the " +
                                        "same command again");
    return done ? 0 : 1;
}

int Main(const std::vector<std::string>& args) {
    Options o;
    if (!Parse(args, &o)) return host::UsageError("wizard");
    if (!host::TakePaths({&o.out})) return 1;
    if (!o.out.empty())
        if (const std::string problem = host::FolderProblem(o.out); !problem.empty())
            return host::CannotWrite(o.out, problem);
    // Names and folders come in UTF-8; the wizard and the registry take the
    // code page's.  Folders are stored, so they are made absolute first.
    if (!o.name.empty()) {
        o.name = host::CodePageText(o.name, "the database name");
        if (o.name.empty()) return 1;
    }
    for (std::string* folder : {&o.source, &o.copy, &o.keyPath}) {
        if (folder->empty()) continue;
        const std::string typed = host::AbsolutePath(*folder);
        *folder = host::CodePagePath(typed, "the folder");
        if (folder->empty()) return 1;
        o.shown.emplace_back(typed, *folder);
    }
    // The longest first, so that a folder inside another is named whole.
    std::sort(o.shown.begin(), o.shown.end(),
              [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    // Asked of the platform, which reads a drive's path as the wizard will.
    const DWORD source = o.source.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(o.source.c_str());
    const bool folder = source != INVALID_FILE_ATTRIBUTES && (source & FILE_ATTRIBUTE_DIRECTORY);
    if (o.action != Options::Action::Uninstall && !folder) {
        const char* verb = o.action == Options::Action::Install ? "install" : "update";
        std::fprintf(stderr, "chart-host wizard: cannot %s from %s: %s\n", verb, Shown(o, zl::AnsiToUtf8(o.source)).c_str(),
                     source == INVALID_FILE_ATTRIBUTES ? "it does not exist" : "it is not a folder");
        return 1;
    }
    if (!o.copy.empty() && !CopyTargetsAllowed(o)) return 1;
    // What the copy makes is the run's until the installation is made.
    if (!o.copy.empty()) host::NoteWorkPlace(zl::ToNativePath(o.copy.c_str()));
    if (!o.keyPath.empty() && !EnsureKeyPath(o, o.keyPath)) return 1;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = 1;
    if (HRESULT hr = RegisterDatabaseInstallServers(); FAILED(hr)) {
        const std::string cause = host::RegistryStoreCause(hr);
        std::fprintf(stderr, "chart-host wizard: the database servers cannot be registered (%s)%s; nothing was %s\n",
                     host::HResultText(hr).c_str(), cause.empty() ? "" : ("; " + cause).c_str(),
                     o.action == Options::Action::Uninstall ? "uninstalled"
                     : o.action == Options::Action::Update  ? "updated"
                                                            : "installed");
    }
    else if (o.action == Options::Action::Uninstall && !IsInstalled(o.name)) {
        // The names that are, since a copy is installed under its folder's.
        std::string installed;
        for (const std::string& name : InstalledNames())
            installed += (installed.empty() ? "\"" : ", \"") + zl::AnsiToUtf8(name) + "\"";
        std::fprintf(stderr, "chart-host wizard: no database named \"%s\" is installed (%s)\n",
                     zl::AnsiToUtf8(o.name).c_str(),
                     installed.empty() ? "none is" : ("the installed ones: " + installed).c_str());
    }
    else
        rc = Run(o).Go();
    CoUninitialize();
    return rc;
}

}  // namespace wizard_road
}  // namespace

CHART_HOST_COMMAND(wizard, "wizard",
                   "--install SRC|--update SRC|--uninstall NAME [--copy DEST [--replace|--keep]] [--keypath DIR] "
                   "[--out DIR]",
                   "the installation wizard: install, update or uninstall a chart database; with --copy, --replace "
                   "or --keep answers the question before a file already in DEST is replaced (without either the "
                   "copy is cancelled there)",
                   wizard_road::Main);
