// The outside servers and shell services that the chart database installers
// use: the database registry server and the chart catalogue server (custom
// interfaces whose function-table entries the wizard calls by position), the
// folder picker control of the registration program, and the shell's folder
// browser and file copy.
#pragma once

#include <functional>
#include <string>

#include "platform/automation.h"
#include "platform/com.h"
#include "platform/wintypes.h"

// --- database registry server ------------------------------------------------
inline constexpr CLSID CLSID_DatabaseRegistryServer{
    0x2FA8291E, 0xBAAB, 0x11D2, {0x8D, 0x67, 0x00, 0x80, 0x48, 0xC2, 0x19, 0xD3}};

// Entries 3 to 6 are the dispatch part of the server's dual interface and
// entries 12 and 17 to 19 serve other clients; the installers call none of
// them.  Every entry answers an HRESULT, 0 meaning success.
struct IDatabaseRegistryServer : IUnknown {
    ZL_IID(0x2FA8291D, 0xBAAB, 0x11D2, 0x8D, 0x67, 0x00, 0x80, 0x48, 0xC2, 0x19, 0xD3);
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT GetCount(LONG* count) = 0;                                    // 7
    virtual HRESULT GetName(LONG index, BSTR* name) = 0;                          // 8
    virtual HRESULT GetVersion(LONG id, LONG* version) = 0;                       // 9
    virtual HRESULT GetFlags(LONG index, LONG* flags) = 0;                        // 10
    virtual HRESULT GetCurrent(LONG* index) = 0;                                  // 11
    virtual HRESULT Reserved12() = 0;
    virtual HRESULT InspectFolder(BSTR folder, BSTR* name, LONG* version, LONG* unused) = 0;  // 13
    virtual HRESULT Install(BSTR folder, LONG mode) = 0;                          // 14
    virtual HRESULT Update(BSTR folder, LONG mode) = 0;                           // 15
    virtual HRESULT Uninstall(LONG id) = 0;                                       // 16
    virtual HRESULT Reserved17() = 0;
    virtual HRESULT Reserved18() = 0;
    virtual HRESULT Reserved19() = 0;
    virtual HRESULT FindByName(BSTR name, LONG* id) = 0;                          // 20
};

// Flag of GetFlags: the database can be the current one.
inline constexpr LONG kDatabaseSelectable = 0x20;

// --- chart catalogue server --------------------------------------------------
inline constexpr CLSID CLSID_ChartCatalogueServer{
    0x1511A977, 0xB8FF, 0x11D2, {0x81, 0x55, 0x00, 0x80, 0x48, 0xEE, 0x60, 0xF6}};

struct IChartCatalogueServer : IUnknown {
    ZL_IID(0x1511A976, 0xB8FF, 0x11D2, 0x81, 0x55, 0x00, 0x80, 0x48, 0xEE, 0x60, 0xF6);
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    // Non-negative: the database is now the current one of the catalogue.
    virtual HRESULT SelectDatabase(BSTR name) = 0;  // 7
};

// Registry of the installation (HKLM): the data root in value "KeyPath" of
// this key, one sub-key per installed database holding "Version" and "Id"
// (REG_DWORD) and below it "Volumes\00" whose default value is the folder of
// the first volume; value "Current" names the current database.
inline constexpr const char* kInstallationEnumKey = "SOFTWARE\\Zelmar\\Pelagonv3\\Enum";

// --- folder picker control ----------------------------------------------------
inline constexpr CLSID CLSID_FolderPickerControl{
    0x57DBD3B2, 0x2E08, 0x11D3, {0xA3, 0xA6, 0x00, 0x80, 0x48, 0xC3, 0x6A, 0x02}};
// Its event interface: DISPID 1 fires when the folder changes.
inline constexpr IID DIID_FolderPickerEvents{
    0x57DBD3B3, 0x2E08, 0x11D3, {0xA3, 0xA6, 0x00, 0x80, 0x48, 0xC3, 0x6A, 0x02}};
inline constexpr DISPID DISPID_FolderPath = 1;        // BSTR property
inline constexpr DISPID DISPID_FolderChanged = 1;     // event

// The picker answers IDispatch (the property) and IConnectionPointContainer
// (the event); the user's choice of a folder is its SelectFolder.
HRESULT CreateFolderPickerControl(REFIID riid, void** ppv);

// --- shell folder browser -----------------------------------------------------
namespace shell {

enum class BrowseEvent { Initialized, SelectionChanged };

// What the browser's callback may do while the browser is open.
class FolderBrowser {
public:
    virtual ~FolderBrowser() = default;
    virtual void SetSelection(const std::string& folder) = 0;
    virtual void EnableOk(bool enable) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
};

struct BrowseInfo {
    HWND owner = 0;
    std::string title;
    bool statusText = false;
    std::string startFolder;  // empty: the drives folder
    // Called when the browser opens and whenever the selection changes
    // (path: the selection when it is a file-system folder, else empty).
    std::function<void(FolderBrowser&, BrowseEvent, const std::string& path)> callback;
};

// The user's side of an open browser, for the replaceable driver.
class BrowserSession {
public:
    virtual ~BrowserSession() = default;
    virtual const BrowseInfo& Info() const = 0;
    // Selects a folder as the user would (a path that is no folder counts as
    // a selection outside the file system); the callback hears of it.
    virtual void Select(const std::string& folder) = 0;
    virtual const std::string& Selection() const = 0;
    virtual bool OkEnabled() const = 0;
    virtual const std::string& StatusText() const = 0;
};

// The driver answers for the user: true presses OK (refused while OK is
// disabled), false cancels.  Without a driver every browse is cancelled.
using BrowserDriver = std::function<bool(BrowserSession&)>;
void SetFolderBrowserDriver(BrowserDriver driver);

// Runs the browser; true and the chosen folder when OK was pressed.
bool BrowseForFolder(const BrowseInfo& info, std::string* chosen);

// The shell's file copy: every plain file matching each source of `from`
// (a list of paths, each zero-terminated, the list ending in an empty one;
// "folder\*.*" means the folder's files) to the folder `to` (the same form,
// one entry).  Only copying files alone is offered (flags must hold
// kFilesOnly).  Before anything is copied the user is asked about every file
// the copy would replace, in a message box owned by `owner`'s window
// (caption kConfirmReplaceCaption, Yes, No and Cancel): Yes replaces the
// file, No keeps it and copies the others, Cancel ends the copy with
// kCopyCancelled and nothing copied.  0 on success, else a non-zero error
// code.
inline constexpr WORD kFilesOnly = 0x80;
inline constexpr int kCopyCancelled = 0x4C7;  // ERROR_CANCELLED
inline constexpr const char* kConfirmReplaceCaption = "Confirm File Replace";
int CopyFiles(HWND owner, const char* from, const char* to, WORD flags);

}  // namespace shell

// Puts the database registry server, the chart catalogue server and the
// folder picker into the process's class table (the stand-ins live in the
// program that uses them).
HRESULT RegisterDatabaseInstallServers();
