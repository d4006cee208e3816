// ZLOrderWizard: the installation wizard control.  Its window shows one page
// at a time (201 choose the action, 203 choose a database, 210 where to use
// the database) with a history for Back; the install, update and uninstall
// work is done by the database registry server and the chart catalogue.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "install/install.h"
#include "interfaces/dbinstall.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/commctrl.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/owners.h"
#include "toolkit/base/FileEntry.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "toolkit/base/TextLookup.h"
#include "toolkit/class_record.h"

using namespace toolkit::base;

namespace install {
namespace {

constexpr const char* kSection = "ZLOrderVizard";
// Back can go at most this many steps, because GoTo drops the oldest entry once the history grows
// past 16 pages.
constexpr size_t kHistoryDepth = 16;

// Controls of the pages.
enum : int {
    kBack = 202,
    kContinue201 = 204, kOptionInstall = 274, kOptionUninstall = 285, kIntro = 270,
    kList = 221, kExplain203 = 282, kContinue203 = 244,
    kUseCurrent = 247, kCopy = 248, kExplain210 = 249, kContinue210 = 246,
};
// Used both by Command, which acts only on this notification, and by SelectListEntry, which sends
// the notification itself.
constexpr WORD kListSelChange = LBN_SELCHANGE;

// The module's string table.
constexpr const char* kString101 =
    "More recent or same database is installed on your computer. Newertheles you can continue the installation.\n";
// Replaces page 203's explanation when the action is install/update; for uninstall the page keeps
// the text it was made with.
constexpr const char* kString108 = " - Press \"Continue\" to install or update the Database.";
// UninstallCurrent replaces "%1" with "name.version", for example "Charts.5"; if the marker were
// missing, the label would be appended instead.
constexpr const char* kString116 = "Do you really want to uninstall Database \"%1\"";

// The order is load-bearing: AddControl uses the value as an index into kLooks (Push 0, Option 1,
// List 2, Label 3), so reordering would give controls the wrong class and style.
enum class Kind { Push, Option, List, Label };

// Declared ahead so that Impl can declare Uncopy; the class is defined further down, next to
// Continue210.
class CopyRecord;

// One record for each control of the current page, in the order of creation, which is also the
// order Tab walks. Keeping `original` lets every layout scale from the design rectangle rather
// than from the last size, so rounding never builds up.
struct ControlRecord {
    HWND window = 0;
    int id = 0;
    Kind kind = Kind::Label;
    RECT original{};  // client coordinates when the page was made
    RECT now{};
};

// Formats a result as eight hex digits, for example S_OK as "0x00000000", so trace lines have one
// fixed form.
std::string Hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(hr));
    return buf;
}

}  // namespace

// Both dialog procedures reach this object through DWLP_USER; it holds the windows, the layout of
// the one live page and the wizard state that lasts across pages.
struct ZLOrderWizard::Impl {
    HWND window = 0;
    // The child dialog of the page now shown; MakePage replaces it as a whole, and the procedures
    // ignore messages from any other page window.
    HWND page = 0;
    // 0 means no page has been shown yet; GoTo records history only when this is nonzero, so the
    // first page never enters the history.
    int current = 0;
    // Pages to return to, with the most recent at the end; GoTo pushes the page being left, not
    // the page being entered.
    std::vector<int> history;
    HFONT font = 0;
    // Layout record of the current page.
    SIZE pageSize{};
    // Cleared by MakePage for each new page, so Find and the helpers built on it see only the
    // current page's controls.
    std::vector<ControlRecord> controls;
    // Radio states are mirrored here because BS_RADIOBUTTON buttons do not check themselves;
    // Continue210 and IsChecked read this map, not the buttons.
    std::map<int, bool> checked;
    // Names in the same order as the list box entries, since both are filled from this vector;
    // list indexes are therefore valid indexes here.
    std::vector<std::string> listNames;
    // -1 when there is no usable selection; Continue on page 203 stays disabled while it is -1.
    int listSelection = -1;
    WizardTrace trace;

    // Part of the wizard state that the pages work on.
    bool uninstallAction = false;
    // The name last selected with full success; SelectDatabase uses it to skip repeated calls, and
    // UninstallCurrent uninstalls it.
    std::string dbName;
    LONG dbId = -1, dbVersion = 0;
    // Follows every folder highlighted in the browser and is finally set when OK is pressed; page
    // 210 and Continue210 work on this folder.
    std::string chosenFolder;
    std::string startFolder;  // empty: the drives folder
    ComPtr<IDatabaseRegistryServer> registry;
    ComPtr<IChartCatalogueServer> catalogue;

    // Lines are made of the code page's texts and handed on in UTF-8.
    void Trace(const std::string& line) const {
        // Without a sink, tracing does nothing, so every Call still runs its server call.
        if (trace) trace(zl::AnsiToUtf8(line));
    }
    // Runs one server call and traces its result; the detail is made after
    // the call, so it shows what the call gave.
    template <class F>
    HRESULT Call(const char* what, F&& call, const std::function<std::string()>& detail = {}) const {
        // The call runs before the detail lambda, so values it writes through its out-parameters
        // appear in the trace.
        const HRESULT hr = call();
        const std::string d = detail ? detail() : std::string();
        // A line looks like "call GetCount -> 0x00000000 count 3"; the space and the detail are
        // left out when the detail is empty.
        Trace(std::string("call ") + what + " -> " + Hex(hr) + (d.empty() ? "" : " " + d));
        return hr;
    }
    // For a result already obtained, as in the browser callback; wrapping it in a lambda gives it
    // the same trace form.
    HRESULT Call(const char* what, HRESULT hr, const std::function<std::string()>& detail = {}) const {
        return Call(what, [hr] { return hr; }, detail);
    }

    // --- the frame -------------------------------------------------------
    bool Initialise();
    // Returns 0 and keeps the old page and its controls when the new dialog cannot be made.
    HWND MakePage(int p);
    HWND AddControl(int id, Kind kind, const char* text, int x, int y, int w, int h);
    // Linear search of the current page only; for an id of another page it returns nullptr, so
    // Check, Enable and SetText silently do nothing.
    ControlRecord* Find(int id) {
        for (auto& c : controls)
            if (c.id == id) return &c;
        return nullptr;
    }
    void LayoutPage(int width, int height);
    void Paint(HDC dc);
    void Tab(bool backwards);
    // Returns 0 when the page could not be made and 2 when it was shown; Back treats 1 as "skip
    // this entry and try the next".
    int Show(int p);
    void GoTo(int p, bool record);
    void Back();
    void Command(int id, WORD code);

    // --- the pages -------------------------------------------------------
    int Show201();
    int Show203();
    int Show210();
    void Continue201();
    void Continue203();
    void Continue210();
    void Uncopy(const CopyRecord& copy, const std::string& destination);
    bool SelectCurrentDatabase();
    bool SelectDatabase(const std::string& name);
    bool UninstallCurrent();
    bool BrowseDatabaseFolder(bool update, const std::string& database, std::string* folder);
    // The state is recorded even when the control is not on the page, so IsChecked can still
    // report it.
    void Check(int id, bool on) {
        checked[id] = on;
        if (auto* c = Find(id)) SendMessageA(c->window, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    void Enable(int id, bool on) {
        if (auto* c = Find(id)) EnableWindow(c->window, on);
    }
    void SetText(int id, const std::string& text) {
        if (auto* c = Find(id)) SetWindowTextA(c->window, text.c_str());
    }
    // Reads at most 1023 characters; longer texts come back cut short.
    std::string Text(int id) {
        auto* c = Find(id);
        if (!c) return {};
        char buf[1024] = {};
        GetWindowTextA(c->window, buf, sizeof buf);
        return buf;
    }
};

namespace {

// The Impl pointer is stored with the page at WM_INITDIALOG; until then a message finds no pointer
// and returns FALSE. The `page == w->page` checks keep an old page that is being replaced from
// acting on the new page's state.
INT_PTR PageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(page, DWLP_USER, lParam);
        return TRUE;
    }
    auto* w = reinterpret_cast<ZLOrderWizard::Impl*>(GetWindowLongPtrA(page, DWLP_USER));
    if (!w) return FALSE;
    switch (msg) {
        case WM_SIZE:
            // The new client width and height; every control is rescaled from its design
            // rectangle.
            if (page == w->page) w->LayoutPage(LOWORD(std::uintptr_t(lParam)), HIWORD(std::uintptr_t(lParam)));
            return TRUE;
        case WM_CLOSE:
            // MakePage closes the replaced page this way once the new one is shown.
            DestroyWindow(page);
            return TRUE;
        case WM_KEYDOWN:
            if (wParam == VK_TAB && page == w->page) {
                // GetKeyState is negative while Shift is down, so Shift+Tab moves backwards.
                w->Tab(GetKeyState(VK_SHIFT) < 0);
                return TRUE;
            }
            return FALSE;
        case WM_COMMAND:
            // The low word is the control id given to AddControl as its HMENU; the high word is
            // the notification code.
            if (page == w->page) w->Command(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(page, &ps);
            // A stale page still calls BeginPaint and EndPaint, so its update region is validated
            // even though it draws nothing.
            if (page == w->page) w->Paint(dc);
            EndPaint(page, &ps);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// The outer window: Create passes the Impl pointer as the init parameter, and Initialise runs
// inside WM_INITDIALOG, so page 201 exists by the time Create returns.
INT_PTR WizardProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        auto* w = reinterpret_cast<ZLOrderWizard::Impl*>(lParam);
        w->window = window;
        w->Initialise();
        return TRUE;
    }
    auto* w = reinterpret_cast<ZLOrderWizard::Impl*>(GetWindowLongPtrA(window, DWLP_USER));
    // Before the pointer is stored, only WM_CREATE is answered with TRUE.
    if (!w) return msg == WM_CREATE;
    switch (msg) {
        case WM_CREATE:
            return TRUE;
        case WM_DESTROY:
            // The host may destroy the window itself (deactivation).
            if (w->page) w->controls.clear();
            w->window = w->page = 0;
            w->current = 0;
            w->history.clear();
            return FALSE;
        case WM_SIZE:
            if (w->page) {
                RECT rc;
                GetClientRect(window, &rc);
                // The page fills the outer client area; the page's own WM_SIZE then rescales its
                // controls through LayoutPage.
                MoveWindow(w->page, 0, 0, rc.right, rc.bottom, TRUE);
                InvalidateRect(w->page, nullptr, TRUE);
            }
            return TRUE;
        case WM_SETFONT:
            // Kept so that pages and controls made later get the same font in MakePage and
            // AddControl.
            w->font = HFONT(wParam);
            if (w->page) SendMessageA(w->page, WM_SETFONT, wParam, lParam);
            for (auto& c : w->controls) SendMessageA(c.window, WM_SETFONT, wParam, lParam);
            return TRUE;
        case WM_KEYDOWN:
        case WM_SETFOCUS:
            // Forwarded so that Tab handling in PageProc also works when the outer window has the
            // focus.
            if (w->page) SendMessageA(w->page, msg, wParam, lParam);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

// The text table is loaded first so that Show201's LookupText calls see it. Without a KeyPath, or
// with one of 260 characters or more, no servers are made and no page is shown. A failed server
// creation is only traced: the pointer stays null, and every page and action checks it.
bool ZLOrderWizard::Impl::Initialise() {
    SetTextTable("Steward.csv", "Steward");
    RegistryKeyPath hklm(HKEY_LOCAL_MACHINE);
    const std::string keyPath = hklm.readString("Pelagonv3\\Enum", "KeyPath", "").c_str();
    if (keyPath.empty() || keyPath.size() >= 260) {
        Trace("no KeyPath: the wizard stays empty");
        return false;
    }
    // Any server context is accepted, in process or out of process.
    const DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    Call("CreateDatabaseRegistryServer",
         CoCreateInstance(CLSID_DatabaseRegistryServer, nullptr, context, IDatabaseRegistryServer::iid,
                          reinterpret_cast<void**>(registry.put())));
    Call("CreateChartCatalogueServer",
         CoCreateInstance(CLSID_ChartCatalogueServer, nullptr, context, IChartCatalogueServer::iid,
                          reinterpret_cast<void**>(catalogue.put())));
    // Not recorded: the first page has nothing before it.
    GoTo(201, false);
    // The first install browse starts at the drives folder.
    startFolder.clear();
    return true;
}

// The id travels as the HMENU, so WM_COMMAND reports it in its low word. Both rectangles start as
// the design rectangle, and LayoutPage later scales `now` from `original`.
HWND ZLOrderWizard::Impl::AddControl(int id, Kind kind, const char* text, int x, int y, int w, int h) {
    struct Look {
        const char* cls;
        DWORD style;
    };
    static const Look kLooks[] = {{"Button", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
                                  {"Button", WS_VISIBLE | WS_TABSTOP | BS_RADIOBUTTON},
                                  {"ListBox", WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY},
                                  {"Static", WS_VISIBLE | SS_LEFT}};
    const Look& look = kLooks[int(kind)];
    HWND c = CreateWindowExA(0, look.cls, text, WS_CHILD | look.style, x, y, w, h, page, HMENU(intptr_t(id)), 0,
                             nullptr);
    if (font) SendMessageA(c, WM_SETFONT, WPARAM(font), 0);
    controls.push_back({c, id, kind, {x, y, x + w, y + h}, {x, y, x + w, y + h}});
    return c;
}

// Makes page p as a child dialog sized to the control, records its controls
// and closes the page shown before.
HWND ZLOrderWizard::Impl::MakePage(int p) {
    RECT client;
    GetClientRect(window, &client);
    // Pages are laid out on a 400 x 260 frame and then stretched to the
    // control's client area like any later resize.
    RECT design{0, 0, 400, 260};
    // The old page and its controls are kept aside until the new page exists, so a failure leaves
    // the wizard exactly on the page it was on.
    HWND old = page;
    auto oldControls = std::move(controls);
    controls.clear();
    checked.clear();
    // Made at the 400 x 260 design size; the controls below are placed in those coordinates.
    page = zl::CreateDialogWindow(window, &PageProc, LPARAM(this), design, WS_CHILD, "");
    if (!page) {
        page = old;
        controls = std::move(oldControls);
        return 0;
    }
    pageSize = {400, 260};
    if (font) SendMessageA(page, WM_SETFONT, WPARAM(font), 0);
    switch (p) {
        case 201:
            AddControl(kIntro, Kind::Label, "", 20, 20, 360, 60);
            AddControl(kOptionInstall, Kind::Option, "", 40, 100, 320, 24);
            AddControl(kOptionUninstall, Kind::Option, "", 40, 130, 320, 24);
            AddControl(kContinue201, Kind::Push, "", 280, 215, 100, 28);
            break;
        case 203:
            AddControl(kList, Kind::List, "", 20, 20, 360, 130);
            AddControl(kExplain203, Kind::Label, " - Select desired Database and press \"Continue\".", 20, 160,
                       360, 40);
            AddControl(kBack, Kind::Push, "< Back", 170, 215, 100, 28);
            AddControl(kContinue203, Kind::Push, "Continue", 280, 215, 100, 28);
            break;
        case 210:
            AddControl(kUseCurrent, Kind::Option, "Use current location", 40, 20, 320, 24);
            AddControl(kCopy, Kind::Option, "Copy to hard disk", 40, 50, 320, 24);
            AddControl(kExplain210, Kind::Label,
                       "\"Use current location\" uses the Database where it lies; \"Copy to hard disk\" first "
                       "copies its files to a folder that you choose.",
                       20, 90, 360, 110);
            AddControl(kBack, Kind::Push, "< Back", 170, 215, 100, 28);
            AddControl(kContinue210, Kind::Push, "Continue", 280, 215, 100, 28);
            break;
    }
    // For example, on an 800 x 520 client a control at 280,215 sized 100 x 28 lands at 560,430
    // with size 200 x 56.
    MoveWindow(page, 0, 0, client.right, client.bottom, FALSE);
    RECT inner;
    GetClientRect(page, &inner);
    LayoutPage(inner.right, inner.bottom);
    ShowWindow(page, SW_SHOW);
    // The old page is closed only after the new one is visible, so the control never shows an
    // empty area.
    if (old) SendMessageA(old, WM_CLOSE, 0, 0);
    return page;
}

void ZLOrderWizard::Impl::LayoutPage(int width, int height) {
    // pageSize is zero until the first page is made; the guard avoids dividing by zero.
    if (pageSize.cx <= 0 || pageSize.cy <= 0) return;
    for (auto& c : controls) {
        const RECT& o = c.original;
        // MulDiv rounds, and scaling from the original each time keeps repeated resizes from
        // drifting.
        c.now = {MulDiv(o.left, width, pageSize.cx), MulDiv(o.top, height, pageSize.cy),
                 MulDiv(o.right, width, pageSize.cx), MulDiv(o.bottom, height, pageSize.cy)};
        MoveWindow(c.window, c.now.left, c.now.top, c.now.right - c.now.left, c.now.bottom - c.now.top, TRUE);
    }
}

// The stops are enabled controls that have WS_TABSTOP, in the order they were made; labels carry
// no WS_TABSTOP and are skipped.
void ZLOrderWizard::Impl::Tab(bool backwards) {
    std::vector<HWND> stops;
    for (auto& c : controls)
        if ((GetWindowLongPtrA(c.window, GWL_STYLE) & WS_TABSTOP) && IsWindowEnabled(c.window))
            stops.push_back(c.window);
    if (stops.empty()) return;
    const auto at = std::find(stops.begin(), stops.end(), GetFocus());
    size_t next = 0;
    if (at == stops.end()) next = backwards ? stops.size() - 1 : 0;
    else {
        const size_t i = size_t(at - stops.begin());
        // This wraps around: with 3 stops and focus on the first, backwards gives (0+3-1)%3 = 2,
        // the last stop. Focus outside the page goes to the first stop, or to the last when moving
        // backwards.
        next = backwards ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
    }
    SetFocus(stops[next]);
}

// The page's face; the controls draw themselves.
void ZLOrderWizard::Impl::Paint(HDC dc) {
    RECT client;
    GetClientRect(page, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
}

// An unknown page gives 0, so GoTo leaves current and history unchanged.
int ZLOrderWizard::Impl::Show(int p) {
    switch (p) {
        case 201: return Show201();
        case 203: return Show203();
        case 210: return Show210();
        default: return 0;
    }
}

// The page is built before any state changes; if it cannot be shown, current and history stay as
// they were.
void ZLOrderWizard::Impl::GoTo(int p, bool record) {
    const int shown = Show(p);
    if (shown < 2) return;
    if (record && current) {
        history.push_back(current);
        // With a history full at 16 pages, the 17th push drops the oldest.
        if (history.size() > kHistoryDepth) history.erase(history.begin());
    }
    current = p;
    Trace("page " + std::to_string(p) + " shown");
}

// Pops entries until one can be shown; an empty history does nothing.
void ZLOrderWizard::Impl::Back() {
    while (!history.empty()) {
        // The page leaves the history before it is shown, whether or not it can be.
        const int p = history.back();
        history.pop_back();
        const int shown = Show(p);
        if (shown == 0) return;  // stays where it is
        if (shown == 1) continue;
        current = p;
        Trace("page " + std::to_string(p) + " shown (back)");
        return;
    }
}

void ZLOrderWizard::Impl::Command(int id, WORD code) {
    // Back is handled on every page; every other id is routed by the current page, so ids from
    // another page have no effect.
    if (id == kBack) return Back();
    switch (current) {
        case 201:
            if (id == kOptionInstall || id == kOptionUninstall) {
                // The clicked radio decides, and both buttons are set, because the buttons do not
                // exclude each other by themselves.
                uninstallAction = id == kOptionUninstall;
                Check(kOptionInstall, !uninstallAction);
                Check(kOptionUninstall, uninstallAction);
            } else if (id == kContinue201) {
                Continue201();
            }
            break;
        case 203:
            if (id == kList && code == kListSelChange) {
                const auto* list = Find(kList);
                const LRESULT at = list ? SendMessageA(list->window, LB_GETCURSEL, 0, 0) : LB_ERR;
                // LB_ERR, which is negative, or an index beyond listNames becomes -1, and that
                // disables Continue.
                listSelection = at >= 0 && size_t(at) < listNames.size() ? int(at) : -1;
                Enable(kContinue203, listSelection >= 0);
            }
            else if (id == kContinue203) Continue203();
            break;
        case 210:
            if (id == kUseCurrent || id == kCopy) {
                Check(kUseCurrent, id == kUseCurrent);
                Check(kCopy, id == kCopy);
            } else if (id == kContinue210) {
                Continue210();
            }
            break;
    }
    // The page is repainted after every command, handled or not.
    if (page) InvalidateRect(page, nullptr, TRUE);
}

// --- page 201 ---------------------------------------------------------------

// Makes `name` the current database: the catalogue selects it and its
// identifier and version are kept.  The name is kept only once all of that
// succeeded, so that a failed selection is tried again next time.
bool ZLOrderWizard::Impl::SelectDatabase(const std::string& name) {
    // Needs both servers: the catalogue to select the database and the registry to look up its id
    // and version.
    if (!registry || !catalogue) return false;
    // A name already selected returns true without any calls; after an uninstall dbName is
    // cleared, so the next selection calls the servers again.
    if (name == dbName) return true;
    zl::Bstr b = zl::Bstr::FromAnsi(name);
    // Any negative HRESULT, that is any failure, ends the selection.
    if (Call("SelectDatabase", [&] { return catalogue->SelectDatabase(b.get()); },
             [&] { return std::string(name); }) < 0) return false;
    LONG id = -1, version = 0;
    // Only exactly S_OK with a non-negative id counts; other success codes such as S_FALSE fail
    // the selection.
    if (Call("FindByName", [&] { return registry->FindByName(b.get(), &id); },
             [&] { return std::string(name + " id " + std::to_string(id)); }) != S_OK || id < 0)
        return false;
    // The version is only kept: a failing GetVersion leaves it 0 and the selection stands.
    if (FAILED(Call("GetVersion", [&] { return registry->GetVersion(id, &version); },
                    [&] { return std::string("version " + std::to_string(version)); })))
        version = 0;
    dbName = name;
    dbId = id;
    dbVersion = version;
    return true;
}

// Picks the server's current entry when it is selectable, otherwise the first selectable entry;
// entries whose name or flags cannot be read are skipped. For example, with count 3, current 2,
// and entries 0 and 2 selectable, the pick is 2; if entry 2 were not selectable, it would be 0.
bool ZLOrderWizard::Impl::SelectCurrentDatabase() {
    if (!registry) return false;
    LONG count = 0, currentIndex = -1;
    if (FAILED(Call("GetCount", [&] { return registry->GetCount(&count); },
                    [&] { return std::string("count " + std::to_string(count)); })) || count < 1)
        return false;
    if (FAILED(Call("GetCurrent", [&] { return registry->GetCurrent(&currentIndex); },
                    [&] { return std::string("index " + std::to_string(currentIndex)); })))
        currentIndex = -1;
    std::string first, atCurrent;
    for (LONG i = 0; i < count; ++i) {
        zl::Bstr name;
        LONG flags = 0;
        if (FAILED(Call("GetName", [&] { return registry->GetName(i, name.put()); },
                        [&] { return std::string(name.ansi()); }))) continue;
        if (FAILED(Call("GetFlags", [&] { return registry->GetFlags(i, &flags); }))) continue;
        if (!(flags & kDatabaseSelectable)) continue;
        if (first.empty()) first = name.ansi();
        if (i == currentIndex) atCurrent = name.ansi();
    }
    const std::string pick = atCurrent.empty() ? first : atCurrent;
    // With no selectable entry, or when the selection itself fails, the result is false.
    return !pick.empty() && SelectDatabase(pick);
}

// Each text comes from the table, with the given default when the table has none.
int ZLOrderWizard::Impl::Show201() {
    if (!MakePage(201)) return 0;
    SetText(kOptionInstall, LookupText(kSection, 3, "Instal/Update Database"));
    SetText(kOptionUninstall, LookupText(kSection, 4, "Uninstal Database"));
    SetText(kContinue201, LookupText(kSection, 17, "Continue"));
    SetText(kIntro, LookupText(kSection, 7,
                               "This wizard installs a chart Database from a folder, updates an installed one, or "
                               "uninstalls one."));
    // When no database can be selected, uninstall is disabled and install is forced. Otherwise the
    // action is kept as it was, for example across Create.
    if (!SelectCurrentDatabase()) {
        uninstallAction = false;
        Enable(kOptionUninstall, false);
    }
    Check(kOptionInstall, !uninstallAction);
    Check(kOptionUninstall, uninstallAction);
    // Reports the page as shown even when the servers are missing.
    return 2;
}

// The install path browses for a folder and then moves to page 210 with 201 in the history; page
// 210 reads the folder from chosenFolder.
void ZLOrderWizard::Impl::Continue201() {
    if (!uninstallAction) {
        std::string folder;
        if (BrowseDatabaseFolder(false, {}, &folder)) GoTo(210, true);
        return;
    }
    LONG count = 0;
    if (!registry) return;
    // With fewer than two databases, or when the count fails, the list is skipped and the database
    // selected by Show201 is uninstalled directly.
    if (FAILED(Call("GetCount", [&] { return registry->GetCount(&count); },
                    [&] { return std::string("count " + std::to_string(count)); })) || count < 2)
        UninstallCurrent();
    else
        GoTo(203, true);
}

// --- page 203 ---------------------------------------------------------------

int ZLOrderWizard::Impl::Show203() {
    // The list is rebuilt on every show, including when Back returns to it.
    if (!registry || !MakePage(203)) return 0;
    listNames.clear();
    listSelection = -1;
    LONG count = 0, currentIndex = -1;
    if (SUCCEEDED(Call("GetCount", [&] { return registry->GetCount(&count); },
                       [&] { return std::string("count " + std::to_string(count)); }))) {
        // A failed GetCurrent only means that no entry starts selected.
        if (FAILED(Call("GetCurrent", [&] { return registry->GetCurrent(&currentIndex); }))) currentIndex = -1;
        for (LONG i = 0; i < count; ++i) {
            zl::Bstr name;
            LONG flags = 0;
            if (FAILED(Call("GetName", [&] { return registry->GetName(i, name.put()); },
                            [&] { return std::string(name.ansi()); })) ||
                FAILED(Call("GetFlags", [&] { return registry->GetFlags(i, &flags); })))
                continue;
            // The selection follows the server's index, not the list's
            // position, since entries whose calls failed are left out.
            if (i == currentIndex) listSelection = int(listNames.size());
            // For example, server entries 0 to 3, with entry 1 failing and current 3, give the
            // list [0, 2, 3] and selection 2.
            listNames.push_back(name.ansi());
        }
    }
    if (const auto* list = Find(kList)) {
        for (const std::string& name : listNames) SendMessageA(list->window, LB_ADDSTRING, 0, LPARAM(name.c_str()));
        // With -1 the list shows no selection, matching listSelection.
        SendMessageA(list->window, LB_SETCURSEL, WPARAM(listSelection), 0);
    }
    if (!uninstallAction) SetText(kExplain203, kString108);
    Enable(kContinue203, listSelection >= 0);
    return 2;
}

// Needs a selection within listNames; otherwise Continue does nothing.
void ZLOrderWizard::Impl::Continue203() {
    if (listSelection < 0 || size_t(listSelection) >= listNames.size()) return;
    const std::string name = listNames[size_t(listSelection)];
    if (!uninstallAction) {
        std::string folder;
        // The update path: the browser starts at the registered volume of this database.
        if (BrowseDatabaseFolder(true, name, &folder)) GoTo(210, true);
        return;
    }
    if (!SelectDatabase(name)) return;
    // UninstallCurrent has already gone back to page 201; clearing the history then leaves Back
    // nothing to return to.
    if (UninstallCurrent()) history.clear();
}

// --- uninstall ----------------------------------------------------------------

bool ZLOrderWizard::Impl::UninstallCurrent() {
    // Needs a selected database; dbName is set only by SelectDatabase.
    if (!registry || dbName.empty()) return false;
    const std::string label = dbName + "." + std::to_string(dbVersion);
    std::string question = kString116;
    const size_t at = question.find("%1");
    if (at == std::string::npos) question += label;
    else question.replace(at, 2, label);
    // The box belongs to the window the wizard sits in, which waits for the answer.
    if (Prompt(window, question, MB_YESNO) != IDYES) return false;
    zl::Bstr b = zl::Bstr::FromAnsi(dbName);
    LONG id = -1;
    // The id is looked up again by name rather than taken from dbId; only S_OK with a non-negative
    // id goes on to Uninstall.
    if (Call("FindByName", [&] { return registry->FindByName(b.get(), &id); },
             [&] { return std::string(dbName + " id " + std::to_string(id)); }) != S_OK || id < 0)
        return false;
    if (Call("Uninstall", [&] { return registry->Uninstall(id); },
             [&] { return std::string(dbName); }) != S_OK) return false;
    // The database is gone: the next selection starts afresh.
    dbName.clear();
    dbId = -1;
    dbVersion = 0;
    // Not recorded; Show201 then selects a new current database, or disables uninstall when none
    // is left.
    GoTo(201, false);
    return true;
}

// --- folder browser -----------------------------------------------------------

bool ZLOrderWizard::Impl::BrowseDatabaseFolder(bool update, const std::string& database, std::string* folder) {
    // On update, the start is the database's registered "Volumes\00" value, used only if that path
    // exists; on install, it is the folder last chosen for install.
    if (!registry) return false;
    shell::BrowseInfo info;
    info.owner = page;
    info.title = LookupText(kSection, 16, " - Select folder with Database and press \"OK\"");
    info.statusText = true;
    if (update) {
        RegistryKeyPath hklm(HKEY_LOCAL_MACHINE);
        const std::string volume =
            hklm.readString(("Pelagonv3\\Enum\\" + database + "\\Volumes\\00").c_str(), "", "").c_str();
        if (!volume.empty() && FilePath::exists(volume.c_str())) info.startFolder = volume;
    } else {
        info.startFolder = startFolder;
    }
    const std::string start = info.startFolder;
    // OK stays disabled until the highlighted folder is found to hold a database, and then the
    // status shows "name.version". `start` is captured by value, so the lambda does not depend on
    // `info` after the call.
    info.callback = [this, start](shell::FolderBrowser& b, shell::BrowseEvent e, const std::string& path) {
        if (e == shell::BrowseEvent::Initialized) {
            if (!start.empty()) b.SetSelection(start);
            b.EnableOk(false);
            b.SetStatusText("");
            return;
        }
        b.EnableOk(false);
        b.SetStatusText("");
        if (path.empty()) return;
        // Set for every highlighted path, not only for folders that hold a database.
        chosenFolder = path;
        zl::Bstr f = zl::Bstr::FromAnsi(path), name;
        LONG version = 0, unused = 0;
        // Called directly, so that hr is known when the detail lambda runs; it is traced through
        // the HRESULT overload of Call.
        const HRESULT hr = registry->InspectFolder(f.get(), name.put(), &version, &unused);
        Call("InspectFolder", hr,
             [&] { return path + (hr == S_OK ? " -> " + name.ansi() + "." + std::to_string(version) : ""); });
        if (hr == S_OK && name.length() > 0) {
            b.SetStatusText(name.ansi() + "." + std::to_string(version));
            b.EnableOk(true);
        }
    };
    std::string chosen;
    // On cancel, chosenFolder keeps the last highlighted path.
    if (!shell::BrowseForFolder(info, &chosen)) {
        Trace("folder browser cancelled");
        return false;
    }
    chosenFolder = chosen;
    // Only install remembers its start folder; update always starts at the registered volume.
    if (!update) startFolder = chosen;
    Trace("folder chosen: " + chosen);
    *folder = chosen;
    return true;
}

// --- page 210 ---------------------------------------------------------------

int ZLOrderWizard::Impl::Show210() {
    // Starts with "Use current location" checked.
    if (!registry || !MakePage(210)) return 0;
    Check(kUseCurrent, true);
    Check(kCopy, false);
    zl::Bstr f = zl::Bstr::FromAnsi(chosenFolder), name;
    LONG version = 0, unused = 0, id = -1, installed = 0;
    // Each step short-circuits the next. The warning is prepended only when the folder's database
    // is already registered with the same or a later version: folder 4 against installed 4 warns,
    // folder 5 against installed 4 does not, and an unregistered name never warns.
    if (Call("InspectFolder", [&] { return registry->InspectFolder(f.get(), name.put(), &version, &unused); },
             [&] { return std::string(chosenFolder); }) == S_OK &&
        Call("FindByName", [&] { return registry->FindByName(name.get(), &id); },
             [&] { return std::string(name.ansi() + " id " + std::to_string(id)); }) == S_OK &&
        id >= 0 &&
        SUCCEEDED(Call("GetVersion", [&] { return registry->GetVersion(id, &installed); },
                       [&] { return std::string("version " + std::to_string(installed)); })) &&
        version <= installed)
        SetText(kExplain210, kString101 + Text(kExplain210));
    return 2;
}

namespace {

// The plain files of a folder, by name.
std::vector<std::string> PlainFiles(const std::string& folder) {
    // Only the non-directory entries directly in the folder, by name; a missing or unreadable
    // folder gives an empty list.
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

// What a copy to hard disk put into its destination, to be taken away when
// the database is not installed from it after all: a copy left behind
// unregistered would stand in the way of the next try, file by file.
class CopyRecord {
public:
    // A snapshot that must be taken before the copy runs: the source files, the files already at
    // the destination, and the missing folders. For example, "C:\Charts\A\B" with only "C:\Charts"
    // present gives made_ = ["C:\Charts\A\B", "C:\Charts\A"], deepest first, so children are
    // removed before their parents.
    CopyRecord(const std::string& from, const std::string& to)
        : to_(to), sources_(PlainFiles(from)), before_(PlainFiles(to)) {
        // The folders the copy will make, deepest first.
        for (std::string f = to; !f.empty() && GetFileAttributesA(f.c_str()) == INVALID_FILE_ATTRIBUTES;) {
            made_.push_back(f);
            const size_t cut = f.find_last_of("\\/");
            // Stops at a path with no separator, or with one only at position 0.
            if (cut == std::string::npos || cut == 0) break;
            f.resize(cut);
        }
    }
    // Removes every file the copy added (a file that was there before and
    // that the user let it replace keeps its new contents), and the
    // folders the copy made.  The number of files removed.
    int Undo() const {
        int removed = 0;
        for (const std::string& name : PlainFiles(to_)) {
            // Names are compared without regard to case.
            const auto same = [&name](const std::string& other) { return zl::AnsiCompareNoCase(name, other) == 0; };
            if (std::none_of(sources_.begin(), sources_.end(), same) ||
                std::any_of(before_.begin(), before_.end(), same))
                continue;
            // Only deletions that succeed are counted.
            removed += DeleteFileA((to_ + "\\" + name).c_str()) ? 1 : 0;
        }
        // RemoveDirectoryA removes only empty folders, so a made folder still holding other files
        // stays.
        for (const std::string& folder : made_) RemoveDirectoryA(folder.c_str());
        return removed;
    }

private:
    std::string to_;
    std::vector<std::string> sources_, before_, made_;
};

}  // namespace

void ZLOrderWizard::Impl::Continue210() {
    std::string target;
    std::unique_ptr<CopyRecord> copy;
    // The choice is read from the checked map, because the radio buttons do not keep their own
    // state.
    if (checked[kCopy]) {
        shell::BrowseInfo info;
        info.owner = page;
        info.title = LookupText(kSection, 8, "Select destination folder for Database");
        std::string destination;
        if (!shell::BrowseForFolder(info, &destination)) {
            Trace("destination browser cancelled");
            return;
        }
        std::string from = chosenFolder + "\\*.*";
        // Both paths end with an extra NUL, so each string is a NUL-separated list closed by a
        // double NUL.
        from.push_back('\0');
        std::string to = destination;
        to.push_back('\0');
        // Made before CopyFiles so that `before_` shows the destination as it was.
        copy = std::make_unique<CopyRecord>(chosenFolder, destination);
        const int rc = shell::CopyFiles(page, from.c_str(), to.c_str(), shell::kFilesOnly);
        Trace("copy files " + chosenFolder + " -> " + destination + ": " + std::to_string(rc));
        // Any nonzero result counts as failure, and whatever was copied is undone.
        if (rc != 0) return Uncopy(*copy, destination);
        target = destination;
    } else if (checked[kUseCurrent]) {
        target = chosenFolder;
    } else {
        // With neither option checked, Continue does nothing.
        return;
    }
    zl::Bstr t = zl::Bstr::FromAnsi(target), name;
    LONG version = 0, unused = 0, id = -1;
    // The target, which is the new copy when copying, is inspected again; without a database name
    // the copy is undone.
    if (Call("InspectFolder", [&] { return registry->InspectFolder(t.get(), name.put(), &version, &unused); },
             [&] { return std::string(target); }) != S_OK ||
        name.length() == 0)
        return copy ? Uncopy(*copy, target) : void();
    toolkit::SetWaitCursor(true);
    HRESULT hr;
    // Install when the name is not registered (the lookup fails or gives a negative id); otherwise
    // Update.
    if (FAILED(Call("FindByName", [&] { return registry->FindByName(name.get(), &id); },
                    [&] { return std::string(name.ansi() + " id " + std::to_string(id)); })) ||
        id < 0)
        hr = Call("Install", [&] { return registry->Install(t.get(), 1); }, [&] { return std::string(target); });
    else
        hr = Call("Update", [&] { return registry->Update(t.get(), 1); }, [&] { return std::string(target); });
    toolkit::SetWaitCursor(false);
    // Success returns to the page before 210, that is 201 or 203; on failure a copy is undone,
    // while "use current" leaves nothing to undo.
    if (hr == S_OK) Back();
    else if (copy) Uncopy(*copy, target);
}

void ZLOrderWizard::Impl::Uncopy(const CopyRecord& copy, const std::string& destination) {
    const int removed = copy.Undo();
    // Traces only when at least one file was removed.
    if (removed) Trace("copy removed from " + destination + ": " + std::to_string(removed) + " files");
}

// --- the control ----------------------------------------------------------------

ZLOrderWizard::ZLOrderWizard() : impl_(std::make_unique<Impl>()) {}
// Destroy releases the servers and the window before Impl goes away.
ZLOrderWizard::~ZLOrderWizard() { Destroy(); }

// Returns S_OK once the window exists, even if Initialise found no KeyPath and left the wizard
// empty.
HRESULT ZLOrderWizard::Create(HWND parent, const RECT& rc) {
    // A new window of the same control (the host activating it again) keeps
    // the chosen action; the rest starts afresh.
    const bool uninstall = impl_->uninstallAction;
    Destroy();
    impl_->uninstallAction = uninstall;
    // Common controls are initialised before any page makes its controls.
    InitCommonControls();
    HWND w = zl::CreateDialogWindow(parent, &WizardProc, LPARAM(impl_.get()), rc, WS_CHILD, "");
    if (!w) return E_FAIL;
    ShowWindow(w, SW_SHOW);
    return S_OK;
}

void ZLOrderWizard::Destroy() {
    // After the host has destroyed the window, WM_DESTROY has already cleared it, and this call is
    // skipped.
    if (impl_->window && IsWindow(impl_->window)) DestroyWindow(impl_->window);
    impl_->window = impl_->page = 0;
    impl_->controls.clear();
    impl_->current = 0;
    impl_->history.clear();
    impl_->registry = nullptr;
    impl_->catalogue = nullptr;
    // A new control starts with the state of a new control.
    impl_->uninstallAction = false;
    impl_->dbName.clear();
    impl_->dbId = -1;
    impl_->dbVersion = 0;
    impl_->chosenFolder.clear();
    impl_->startFolder.clear();
}

HWND ZLOrderWizard::Window() const { return impl_->window; }
HWND ZLOrderWizard::Page() const { return impl_->page; }
int ZLOrderWizard::CurrentPage() const { return impl_->current; }
std::vector<int> ZLOrderWizard::History() const { return impl_->history; }
void ZLOrderWizard::SetTrace(WizardTrace trace) { impl_->trace = std::move(trace); }

// Acts like a user click: a missing or disabled control is ignored, and the message carries
// notification code 0 (BN_CLICKED).
void ZLOrderWizard::Click(int id) {
    auto* c = impl_->Find(id);
    if (!c || !IsWindowEnabled(c->window)) return;
    SendMessageA(impl_->page, WM_COMMAND, MAKEWPARAM(WORD(id), 0), LPARAM(c->window));
}

void ZLOrderWizard::SelectListEntry(int index) {
    auto* c = impl_->Find(kList);
    if (!c) return;
    SendMessageA(c->window, LB_SETCURSEL, WPARAM(index), 0);
    // LB_SETCURSEL sends no notification, so the change is reported here; Command then reads the
    // selection back, so listSelection matches what the list box holds.
    SendMessageA(impl_->page, WM_COMMAND, MAKEWPARAM(WORD(kList), kListSelChange), LPARAM(c->window));
}

std::vector<std::string> ZLOrderWizard::ListEntries() const { return impl_->listNames; }
int ZLOrderWizard::ListSelection() const { return impl_->listSelection; }
bool ZLOrderWizard::IsEnabled(int id) const {
    auto* c = impl_->Find(id);
    return c && IsWindowEnabled(c->window);
}
// Reads the mirror kept by Check, not the button; an id never set reads false.
bool ZLOrderWizard::IsChecked(int id) const {
    auto it = impl_->checked.find(id);
    return it != impl_->checked.end() && it->second;
}
std::string ZLOrderWizard::ControlText(int id) const { return impl_->Text(id); }

}  // namespace install
