// Stowage: registers a chart database folder so that the chart engine finds
// it by name, and optionally has the engine build the database's cache.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "install/install.h"
#include "interfaces/chartengine.h"
#include "interfaces/dbinstall.h"
#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/commctrl.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/connpoint.h"
#include "platform/errortext.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "toolkit/base/RegistryKeyPath.h"

using namespace toolkit::base;

namespace install {
namespace {

constexpr const char* kVpfTopicID = "{B1A71F40-E933-11d3-9102-00105A1FEC4B}";
constexpr int kPickerId = 1000, kNameId = 1001, kProgressId = 1002;
constexpr WPARAM kAboutCommand = 16;  // in the system menu
constexpr const char* kAboutItem = "&About Stowage...";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsBlank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

void DropTrailingSeparator(std::string* s) {
    if (!s->empty() && IsSeparator(s->back())) s->pop_back();
}

// A database name ends up as a registry key and a folder name: path
// separators, "." and ".." and control characters would address other keys
// or folders outside the data root.
bool SafeDatabaseName(const std::string& name) {
    if (name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || IsSeparator(char(c))) return false;
    return true;
}

// Whether a chart cell (a data set file, "*.000") lies in `folder` or a
// folder below it: the chart engine opens a database of its cells, and a
// folder without any holds no database to register.
bool HoldsCells(const std::string& folder, int depth = 0) {
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool cells = false;
    do {
        const std::string entry = found.cFileName;
        if (entry == "." || entry == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            cells = depth < 16 && HoldsCells(folder + "\\" + entry, depth + 1);
        } else {
            cells = entry.size() > 4 && zl::AnsiCompareNoCase(entry.substr(entry.size() - 4), ".000") == 0;
        }
    } while (!cells && FindNextFileA(find, &found));
    FindClose(find);
    return cells;
}

// Why `path` (as the picker gave it) cannot be registered; empty when it is
// a folder holding chart cells below a drive's or the file system's root.
std::string FolderProblem(std::string path) {
    while (!path.empty() && IsSeparator(path.back())) path.pop_back();
    if (path.empty() || (path.size() == 2 && path[1] == ':'))
        return "A Database cannot be registered at the root " + (path.empty() ? std::string("\\") : path + "\\");
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "The folder " + path + " does not exist";
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return path + " is a file, not a folder";
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return "The folder " + path + " cannot be read";
    bool empty = true;
    do {
        const std::string entry = found.cFileName;
        if (entry != "." && entry != "..") empty = false;
    } while (empty && FindNextFileA(find, &found));
    FindClose(find);
    if (empty) return "The folder " + path + " is empty";
    if (!HoldsCells(path)) return "The folder " + path + " holds no chart cells (*.000): there is no Database in it";
    return {};
}

std::function<void(HWND)>& ShownHook() {
    static std::function<void(HWND)> hook;
    return hook;
}

void Shown(HWND window) {
    if (window && ShownHook()) ShownHook()(window);
}

// The program's icon: a blue database drum on a transparent ground.
void DrawDrum(HDC dc, COLORREF body, COLORREF top, COLORREF edge) {
    const HBRUSH bodyBrush = CreateSolidBrush(body), topBrush = CreateSolidBrush(top);
    const HPEN pen = CreatePen(PS_SOLID, 1, edge);
    const HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, bodyBrush);
    Ellipse(dc, 5, 20, 27, 30);
    Rectangle(dc, 5, 7, 27, 25);
    SelectObject(dc, topBrush);
    Ellipse(dc, 5, 2, 27, 12);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    DeleteObject(bodyBrush);
    DeleteObject(topBrush);
}

HICON MakeStowageIcon() {
    const int size = GetSystemMetrics(SM_CXICON);
    HDC dc = CreateCompatibleDC(0);
    ICONINFO info{TRUE, 0, 0, CreateBitmap(size, size, 1, 1, nullptr), CreateBitmap(size, size, 1, 32, nullptr)};
    const RECT all{0, 0, size, size};
    const HGDIOBJ old = SelectObject(dc, info.hbmMask);
    FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));  // 1: transparent
    DrawDrum(dc, RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0));
    SelectObject(dc, info.hbmColor);
    FillRect(dc, &all, HBRUSH(GetStockObject(BLACK_BRUSH)));  // black leaves the ground as it is
    DrawDrum(dc, RGB(0, 96, 160), RGB(96, 176, 224), RGB(0, 32, 64));
    SelectObject(dc, old);
    DeleteDC(dc);
    const HICON icon = CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    return icon;
}

// Paints `icon` centred in the client area of a minimised window.
void PaintMinimised(HWND window, HICON icon) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    SendMessageA(window, WM_ICONERASEBKGND, WPARAM(dc), 0);
    RECT client;
    GetClientRect(window, &client);
    DrawIcon(dc, (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2,
             (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2, icon);
    EndPaint(window, &ps);
}

INT_PTR AboutProc(HWND about, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG: SetWindowLongPtrA(about, DWLP_USER, lParam); return TRUE;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(about, &ps);
            DrawIcon(dc, 11, 17, HICON(GetWindowLongPtrA(about, DWLP_USER)));
            EndPaint(about, &ps);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(about, LOWORD(wParam));
            return TRUE;
        default: return FALSE;
    }
}

// The About dialog: the icon, the program's version and OK.
void RunAbout(HWND owner, HICON icon) {
    RECT rc{0, 0, 235, 55};
    AdjustWindowRectEx(&rc, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
    OffsetRect(&rc, -rc.left, -rc.top);
    HWND about = zl::CreateDialogWindow(owner, &AboutProc, LPARAM(icon), rc, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                        "About Stowage");
    if (!about) return;
    auto child = [about](const char* cls, const char* text, int id, int x, int y, int w, int h, DWORD style) {
        CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, about, HMENU(intptr_t(id)), 0,
                        nullptr);
    };
    child("Static", "Stowage Version 1.0", -1, 50, 12, 119, 16, SS_LEFT);
    child("Button", "OK", IDOK, 178, 7, 50, 23, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON);
    ShowWindow(about, SW_SHOW);
    UpdateWindow(about);
    Shown(about);
    zl::RunModalLoop(about);
}

std::string HResultText(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(hr));
    return buf;
}

// Dispatches the paint messages waiting on this thread; the rest stay queued.
void DispatchPaintMessages() {
    MSG msg;
    while (PeekMessageA(&msg, 0, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageA(&msg);
}

// The registration's values, each as the table of the program lists it.
struct Value {
    std::string key;  // below HKLM "SOFTWARE\Zelmar"
    const char* name;
    std::string data;
};

// The cache folders a registration makes, so that they go again when the
// registration is not made after all.
class MadeFolders {
public:
    // Makes `path` and every missing folder above it; false (with what it
    // made removed) when one cannot be made.
    bool Make(const std::string& path) {
        if (zl::MakeFolderTree(path, &made_)) return true;
        Undo();
        return false;
    }
    void Undo() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) RemoveDirectoryA(it->c_str());
        made_.clear();
    }

private:
    std::vector<std::string> made_;
};

std::string Full(const RegistryKeyPath& root, const std::string& sub) {
    return std::string(root.fullPath(sub.c_str()).c_str());
}

// The folder used last (the user's hive): its change is committed together
// with the registration's (the machine's hive), so that both are made or
// neither is, also when the program dies in between.
class LastFolder {
public:
    explicit LastFolder(std::string key) : key_(std::move(key)) {
        std::string old;
        t_.QueryValue(HKEY_CURRENT_USER, key_.c_str(), "", nullptr, &old);  // names the hive; a failure is kept
    }
    // Lets go of the user's hive (before a question: the store is never
    // held while the user answers).
    void Abandon() { t_.Abandon(); }
    const std::string& Key() const { return key_; }
    LONG Failure() const { return t_.Failure(); }
    LONG Stage(const std::string& folder) { return t_.SetString(HKEY_CURRENT_USER, key_.c_str(), "", folder.c_str()); }
    zl::RegistryTransaction& Transaction() { return t_; }

private:
    zl::RegistryTransaction t_;
    std::string key_;
};

// A store another program holds past the registry's wait, or whose disk is
// full, refuses the registration whatever it was doing: that is said
// instead of `what`.
std::string WhyNotRegistered(const std::string& what, LONG rc) {
    if (rc == ERROR_SHARING_VIOLATION)
        return "Another program holds the registry store (" + zl::ErrorText(HRESULT_FROM_WIN32(rc)) +
               "): the Database was not registered; try again when that program has finished";
    if (rc == ERROR_DISK_FULL || rc == ERROR_HANDLE_DISK_FULL)
        return "The disk that holds the registry store is full (" + zl::ErrorText(HRESULT_FROM_WIN32(rc)) +
               "): the Database was not registered; make room on it and try again";
    return what + " (" + zl::ErrorText(HRESULT_FROM_WIN32(rc)) + "): the Database was not registered";
}

// The cache folder of a database under the data root `keyPath` (ended with
// its separator).
std::string CacheFolder(const std::string& keyPath, const std::string& name) {
    return keyPath + "VPF\\Databases\\" + name;
}

}  // namespace

// The picker's event sink: DISPID 1 is the folder change.
class PickerSink : public zl::ComObject<PickerSink, IDispatch> {
public:
    explicit PickerSink(std::function<void()> changed) : changed_(std::move(changed)) {}
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return zl::ComCall([&] {
            if (id == DISPID_FolderChanged && changed_) changed_();
        });
    }
    void Detach() { changed_ = nullptr; }

private:
    std::function<void()> changed_;
};

struct Stowage::Impl {
    HWND dialog = 0;
    ComPtr<IDispatch> picker;
    ComPtr<PickerSink> sink;
    zl::AdviseGuard pickerEvents;  // sink on the picker's events
    std::vector<RegistryEntry> entries;
    long cached = -1;
    std::vector<std::string> leftOut;  // the chart engine's lines about cells it could not read (UTF-8)
    HICON icon = 0;
    RegistryKeyPath hklm{HKEY_LOCAL_MACHINE};
    RegistryKeyPath hkcu{HKEY_CURRENT_USER};

    std::string GetFolder() const {
        if (!picker) return {};
        DISPPARAMS none{};
        zl::Variant result;
        if (FAILED(picker->Invoke(DISPID_FolderPath, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.put(), nullptr,
                                  nullptr)) ||
            result.vt() != VT_BSTR)
            return {};
        return zl::BstrPathToAnsi(result.ptr()->bstrVal);
    }
    HRESULT PutFolder(const std::string& folder) {
        if (!picker) return E_UNEXPECTED;
        zl::Variant arg(zl::Bstr::FromAnsi(folder));
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{arg.ptr(), &named, 1, 1};
        return picker->Invoke(DISPID_FolderPath, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                              nullptr);
    }
    // The program's messages carry its name as their caption and belong to its dialog.
    int Say(const std::string& text, UINT style) const { return Prompt(dialog, text, style, "Stowage"); }
    std::string GetName() const {
        char buf[1024] = {};
        if (dialog) GetDlgItemTextA(dialog, kNameId, buf, sizeof buf);
        return buf;
    }

    // The picker's folder changed: its last part becomes the name.  A folder
    // whose name the code page cannot hold comes by its alias, which no one
    // could read as a name: the field is emptied for the user to fill.
    void FolderChanged() {
        std::string folder = GetFolder();
        SetDlgItemTextA(dialog, kPickerId, folder.c_str());
        if (folder.size() < 4) return;
        DropTrailingSeparator(&folder);
        const size_t cut = folder.find_last_of("\\/");
        const std::string last = cut == std::string::npos ? folder : folder.substr(cut + 1);
        const std::string native = zl::ToNativePath(folder.c_str());
        const bool alias = !native.empty() && !zl::Utf8ToAnsiExact(native.substr(native.find_last_of('/') + 1));
        SetDlgItemTextA(dialog, kNameId, alias ? "" : last.c_str());
    }

    bool Install();
    bool Holds() const;
    bool Register(zl::RegistryTransaction& machine, LastFolder& last, std::string path, const std::string& name,
                  std::string keyPath);
    HRESULT BuildCache(const std::string& name);
};

// The values a registration of the folder `path` (as picked) under `name`
// writes, in the table's order, with the data root `keyPath` ("" for none).
static std::vector<Value> RegistrationValues(std::string path, const std::string& name, std::string keyPath) {
    const std::string key = "VPF\\Enum\\" + name;
    DropTrailingSeparator(&path);
    std::vector<Value> values = {
        {key, "Path", path},
        {key, "TopicID", kVpfTopicID},
        {key, "ID", kVpfTopicID},
        {"VPF\\Enum", "", name},
        {std::string("ManualUpdating\\") + kVpfTopicID, "Path", path + "\\Manual"},
    };
    if (!keyPath.empty()) {
        if (!IsSeparator(keyPath.back())) keyPath += '\\';
        values.push_back({std::string("Topics\\") + kVpfTopicID, "DCTPath", keyPath + "VPF\\DCT"});
        values.push_back({key, "CachePath", CacheFolder(keyPath, name)});
    }
    return values;
}

// Writes the registration: its cache folders first, then every value and
// the folder used last in one commit of both hives, so that it is wholly
// there or not at all.
bool Stowage::Impl::Register(zl::RegistryTransaction& machine, LastFolder& last, std::string path,
                             const std::string& name, std::string keyPath) {
    const std::string picked = path;
    const std::vector<Value> values = RegistrationValues(path, name, keyPath);
    MadeFolders made;
    if (!keyPath.empty()) {
        const std::string cache = values.back().data;
        if (!made.Make(cache)) {
            machine.Abandon();  // no question is asked with the store held
            last.Abandon();
            Say("Cannot create the folder " + cache + ": the Database was not registered", MB_OK);
            return false;
        }
    }
    LONG rc = last.Stage(picked);
    for (const Value& v : values)
        if (rc == ERROR_SUCCESS)
            rc = machine.SetString(HKEY_LOCAL_MACHINE, Full(hklm, v.key).c_str(), v.name, v.data.c_str());
    if (rc == ERROR_SUCCESS) rc = zl::RegistryTransaction::CommitTogether(machine, last.Transaction());
    machine.Abandon();
    last.Abandon();
    entries.push_back({"HKCU\\" + last.Key(), "(default)", picked, rc == ERROR_SUCCESS});
    for (const Value& v : values)
        entries.push_back({"HKLM\\" + Full(hklm, v.key), *v.name ? v.name : "(default)", v.data, rc == ERROR_SUCCESS});
    if (rc == ERROR_SUCCESS) return true;
    made.Undo();
    Say(WhyNotRegistered("The registry cannot be written", rc), MB_OK);
    return false;
}

bool Stowage::Impl::Holds() const {
    std::string path = GetFolder();
    const std::string name = GetName();
    if (path.empty() || IsBlank(name) || !SafeDatabaseName(name)) return false;
    // One reader of each hive, the machine's taken first, as every holder
    // of both takes them.
    zl::RegistryTransaction machine, user;
    const std::string keyPath =
        machine.QueryString(HKEY_LOCAL_MACHINE, Full(hklm, "Pelagonv3\\Enum").c_str(), "KeyPath");
    const auto same = [](zl::RegistryTransaction& t, HKEY root, const std::string& key, const char* value,
                         const std::string& data) {
        DWORD type = 0;
        std::string held;
        return t.QueryValue(root, key.c_str(), value, &type, &held) == ERROR_SUCCESS && type == REG_SZ &&
               held == std::string(data.c_str(), data.size() + 1);
    };
    bool holds = true;
    for (const Value& v : RegistrationValues(path, name, keyPath))
        holds = holds && same(machine, HKEY_LOCAL_MACHINE, Full(hklm, v.key), v.name, v.data);
    holds = holds && same(user, HKEY_CURRENT_USER, Full(hkcu, "Stowage"), "", path);
    const bool read = machine.Failure() == ERROR_SUCCESS && user.Failure() == ERROR_SUCCESS;
    user.Abandon();
    machine.Abandon();
    return holds && read;
}

bool Stowage::Impl::Install() {
    entries.clear();
    cached = -1;
    leftOut.clear();
    std::string path = GetFolder();
    const std::string name = GetName();
    if (path.empty()) {
        Say("Please, provide correct path to Database", MB_OK);
        return false;
    }
    if (IsBlank(name)) {
        Say("Please, provide correct name of Database", MB_OK);
        return false;
    }
    if (!SafeDatabaseName(name)) {
        Say("The name of a Database cannot hold \\, / or control characters, nor be \".\" or \"..\"", MB_OK);
        return false;
    }
    if (const std::string problem = FolderProblem(path); !problem.empty()) {
        Say(problem, MB_OK);
        return false;
    }
    const std::string key = "VPF\\Enum\\" + name;
    // Both hives are held from these reads to the registration's commit,
    // so that what was read still holds then; never while the user
    // answers: after the question both are read again.  The machine's is
    // taken first, the order every holder of both keeps.
    for (bool asked = false;;) {
        zl::RegistryTransaction machine;
        const bool exists = !machine.QueryString(HKEY_LOCAL_MACHINE, Full(hklm, key).c_str(), "Path").empty();
        const std::string keyPath =
            machine.QueryString(HKEY_LOCAL_MACHINE, Full(hklm, "Pelagonv3\\Enum").c_str(), "KeyPath");
        // A store that cannot be read would look as if nothing were
        // registered.  Its hives are never held while the user reads why;
        // one that another program holds is not waited for again for the
        // user's hive.
        const auto refuse = [&](LONG rc) {
            machine.Abandon();
            Say(WhyNotRegistered("The registry cannot be read", rc), MB_OK);
            return false;
        };
        if (LONG rc = machine.Failure()) return refuse(rc);
        LastFolder last(Full(hkcu, "Stowage"));
        if (LONG rc = last.Failure()) {
            last.Abandon();
            return refuse(rc);
        }
        if (exists && !asked) {
            machine.Abandon();
            last.Abandon();
            if (Say("Database already exist, rplace it ?", MB_YESNO) != IDYES) return false;
            asked = true;
            continue;
        }
        if (!Register(machine, last, path, name, keyPath)) return false;
        break;
    }
    if (Say("Do you want to create the cache of the Database ?", MB_YESNO) == IDYES) {
        if (HRESULT hr = BuildCache(name); FAILED(hr)) {
            Say("Database registered, but its cache could not be created (" + HResultText(hr) + ")", MB_OK);
            return false;
        }
        // A cell the chart engine cannot read is missing from every chart
        // made from this database: the user hears which and why.
        if (!leftOut.empty()) {
            std::string cells;
            for (const std::string& line : leftOut) cells += (cells.empty() ? "" : "; ") + line;
            Say("The chart engine cannot read " + std::to_string(leftOut.size()) +
                    (leftOut.size() == 1 ? " cell" : " cells") + " of the Database, left out of its cache: " +
                    zl::Utf8ToAnsi(cells),
                MB_OK);
        }
    }
    Say("Database registered", MB_OK);
    return true;
}

// The lines of the chart engine's load log, one for each cell it left out
// ("FILE: why"); none when the engine keeps no log.
static std::vector<std::string> LoadErrors(IGeoDatabase* db) {
    std::vector<std::string> lines;
    ComPtr<IGeoDatabaseLoadLog> log;
    zl::Bstr errors;
    if (FAILED(db->QueryInterface(IGeoDatabaseLoadLog::iid, log.put_void())) ||
        log->get_LoadErrors(errors.put()) != S_OK)
        return lines;
    const std::string text = errors.utf8();
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

HRESULT Stowage::Impl::BuildCache(const std::string& name) {
    RECT rc{0, 0, 300, 80};
    HWND progress = zl::CreateDialogWindow(dialog, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; }, 0, rc,
                                           WS_POPUP | WS_CAPTION, "Create Cache");
    if (progress) {
        CreateWindowExA(0, "msctls_progress32", "", WS_CHILD | WS_VISIBLE, 10, 30, 280, 16, progress,
                        HMENU(intptr_t(kProgressId)), 0, nullptr);
        ShowWindow(progress, SW_SHOW);
        Shown(progress);
    }
    DispatchPaintMessages();
    const HRESULT hr = [&]() -> HRESULT {
        ComPtr<IGeoDatabase> db;
        HRESULT hr = CoCreateInstance(CLSID_GeoDatabase, nullptr,
                                      CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                      IGeoDatabase::iid, reinterpret_cast<void**>(db.put()));
        if (FAILED(hr)) return hr;
        zl::Bstr label = zl::Bstr::FromAnsi(name);
        if ((hr = db->Initialize(label.get())) != S_OK) return FAILED(hr) ? hr : E_FAIL;
        leftOut = LoadErrors(db.get());
        ComPtr<IGeoDataSetIterator> it;
        if ((hr = db->CreateDataSetIterator(it.put())) != S_OK) return FAILED(hr) ? hr : E_FAIL;
        long count = 0;
        GUID guid;
        while (it->Next(1, &guid, nullptr) == S_OK) ++count;
        SendDlgItemMessageA(progress, kProgressId, PBM_SETSTEP, 1, 0);
        SendDlgItemMessageA(progress, kProgressId, PBM_SETRANGE32, 0, count);
        if (FAILED(hr = it->Reset())) return hr;
        cached = 0;
        IGeoDataSet* ds = nullptr;
        while (it->NextIGeoDataSet(1, &ds, nullptr) == S_OK) {
            if (ds) ds->Release();
            ds = nullptr;
            ++cached;
            SendDlgItemMessageA(progress, kProgressId, PBM_STEPIT, 0, 0);
            DispatchPaintMessages();
        }
        return cached == count ? S_OK : E_FAIL;
    }();
    if (progress) DestroyWindow(progress);
    return hr;
}

// "Install Database" keeps the dialog open; "Close" ends it.  Minimised,
// the dialog shows its icon, which also serves as the drag icon.
INT_PTR DialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    auto* impl = reinterpret_cast<Stowage::Impl*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (!impl) return FALSE;
    switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) impl->Install();
            if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
            return TRUE;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) != kAboutCommand) return FALSE;
            RunAbout(dialog, impl->icon);
            return TRUE;
        case WM_PAINT:
            if (!IsIconic(dialog)) return FALSE;
            PaintMinimised(dialog, impl->icon);
            return TRUE;
        case WM_QUERYDRAGICON: SetWindowLongPtrA(dialog, DWLP_MSGRESULT, LONG_PTR(impl->icon)); return TRUE;
        default: return FALSE;
    }
}

Stowage::Stowage() : impl_(std::make_unique<Impl>()) {}
Stowage::~Stowage() { Close(); }

// The dialog's client area and its controls, in pixels.
constexpr SIZE kDialogClient{420, 126};
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

HRESULT Stowage::Open(HWND owner) {
    Close();
    InitCommonControls();
    RECT rc{0, 0, kDialogClient.cx, kDialogClient.cy};
    AdjustWindowRectEx(&rc, kDialogStyle, FALSE, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT);
    OffsetRect(&rc, -rc.left, -rc.top);
    impl_->dialog = zl::CreateDialogWindow(owner, &DialogProc, LPARAM(impl_.get()), rc, kDialogStyle,
                                           "VPF Installation Programm");
    if (!impl_->dialog) return E_FAIL;
    HWND d = impl_->dialog;
    auto child = [d](const char* cls, const char* text, int id, int x, int y, int w, int h, DWORD style = 0) {
        return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, d, HMENU(intptr_t(id)), 0,
                               nullptr);
    };
    // The picker shows no window of its own: its place shows the folder.
    child("Static", "", kPickerId, 10, 10, 400, 24, WS_BORDER);
    child("Static", "Database Name", -1, 10, 52, 106, 20);
    child("Edit", "", kNameId, 120, 48, 290, 24, WS_TABSTOP | WS_BORDER);
    child("Button", "Install Database", IDOK, 180, 90, 130, 26, WS_TABSTOP | BS_DEFPUSHBUTTON);
    child("Button", "Close", IDCANCEL, 320, 90, 90, 26, WS_TABSTOP);
    impl_->icon = MakeStowageIcon();
    SendMessageA(d, WM_SETICON, ICON_BIG, LPARAM(impl_->icon));
    SendMessageA(d, WM_SETICON, ICON_SMALL, LPARAM(impl_->icon));
    if (HMENU menu = GetSystemMenu(d, FALSE)) {
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING, kAboutCommand, kAboutItem);
    }

    HRESULT hr = CoCreateInstance(CLSID_FolderPickerControl, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(impl_->picker.put()));
    if (FAILED(hr)) return hr;
    Impl* self = impl_.get();
    impl_->sink = PickerSink::MakeObject([self] { self->FolderChanged(); });
    if (!impl_->sink) return E_OUTOFMEMORY;
    hr = impl_->pickerEvents.Advise(impl_->picker.get(), DIID_FolderPickerEvents, impl_->sink.get());
    if (FAILED(hr)) return hr;
    std::string last = impl_->hkcu.readString("Stowage", "", "").c_str();
    return impl_->PutFolder(last.empty() ? "C:\\" : last);
}

void Stowage::Close() {
    impl_->pickerEvents.Unadvise();
    if (impl_->sink) impl_->sink->Detach();
    impl_->sink = nullptr;
    impl_->picker = nullptr;
    if (impl_->dialog) DestroyWindow(impl_->dialog);
    impl_->dialog = 0;
    if (impl_->icon) DestroyIcon(impl_->icon);
    impl_->icon = 0;
}

HWND Stowage::Window() const { return impl_->dialog; }
void Stowage::SetDialogShownHook(std::function<void(HWND)> hook) { ShownHook() = std::move(hook); }
HRESULT Stowage::PickFolder(const std::string& folder) { return impl_->PutFolder(folder); }
std::string Stowage::Folder() const { return impl_->GetFolder(); }
void Stowage::SetName(const std::string& name) { SetDlgItemTextA(impl_->dialog, kNameId, name.c_str()); }
std::string Stowage::Name() const { return impl_->GetName(); }
bool Stowage::InstallDatabase() { return impl_->Install(); }
bool Stowage::HoldsRegistration() const { return impl_->Holds(); }
const std::vector<RegistryEntry>& Stowage::Entries() const { return impl_->entries; }
long Stowage::CachedDataSets() const { return impl_->cached; }
const std::vector<std::string>& Stowage::LeftOutCells() const { return impl_->leftOut; }

int Stowage::RunModal() {
    if (!impl_->dialog) return -1;
    return int(zl::RunModalLoop(impl_->dialog));
}

}  // namespace install
