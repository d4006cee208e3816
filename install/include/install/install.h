// The chart database installers: the registration program's dialog
// (Stowage) and the installation wizard control (ZLOrderWizard, deliverable
// Steward).  Both ask the user through one replaceable prompt handler, so
// that they run headless in tests and from the host.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows.h"

namespace install {

// Answers a message box for the user: the text and the MB_ style (MB_OK or
// MB_YESNO); the result is the button pressed (IDOK, IDYES, IDNO).  Null
// restores the window system's modal message box, captioned `caption` and
// owned by `owner`'s window, which it keeps disabled while it is asked.
using PromptHandler = std::function<int(const std::string& text, UINT style)>;
void SetPromptHandler(PromptHandler handler);
int Prompt(HWND owner, const std::string& text, UINT style, const char* caption = "");

// One registry value the registration program wrote.
struct RegistryEntry {
    std::string key;    // full key, "HKLM\SOFTWARE\Zelmar\..." or "HKCU\..."
    std::string value;  // "(default)" for the default value
    std::string data;
    bool written = false;
};

// The registration program's dialog.  Open builds it (hidden, or shown by
// the program), the user's actions are PickFolder, SetName and
// InstallDatabase, each as on the real dialog.
class Stowage {
public:
    Stowage();
    ~Stowage();
    Stowage(const Stowage&) = delete;
    Stowage& operator=(const Stowage&) = delete;

    // Creates the dialog, its folder picker and the picker's event link, and
    // sets the picker's folder to the folder used last.
    HRESULT Open(HWND owner = 0);
    void Close();
    HWND Window() const;

    // The user picks a folder (the picker fires its change event).
    HRESULT PickFolder(const std::string& folder);
    std::string Folder() const;
    void SetName(const std::string& name);
    std::string Name() const;

    // "Install Database": true when it ended with "Database registered".
    bool InstallDatabase();
    // Whether the registry holds, under the name given, exactly what
    // InstallDatabase would write for the folder picked (each value's type
    // and bytes, the folder used last among them): a registration made
    // before, which writing again would not change.
    bool HoldsRegistration() const;
    // What the last InstallDatabase wrote, in order.
    const std::vector<RegistryEntry>& Entries() const;
    // Data sets handed out by the last cache build (-1: none was built).
    long CachedDataSets() const;
    // The cells the last cache build left out because the chart engine
    // cannot read them, each as the engine's line "FILE: why" (UTF-8).
    const std::vector<std::string>& LeftOutCells() const;

    // Runs the dialog modally until it is closed (the program's main loop).
    int RunModal();

    // Test seam: called with the About dialog and the "Create Cache" dialog
    // once each is made and shown, before it waits or works.  Null removes it.
    static void SetDialogShownHook(std::function<void(HWND)> hook);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// One line of what the wizard did, for the host to print (in UTF-8): a page
// shown, a server call and its HRESULT.
using WizardTrace = std::function<void(const std::string& line)>;

// The installation wizard control.  Create makes its window inside `parent`
// at the given rectangle; the pages are child dialogs of it.
class ZLOrderWizard {
public:
    ZLOrderWizard();
    ~ZLOrderWizard();
    ZLOrderWizard(const ZLOrderWizard&) = delete;
    ZLOrderWizard& operator=(const ZLOrderWizard&) = delete;

    HRESULT Create(HWND parent, const RECT& rc);
    void Destroy();
    HWND Window() const;
    HWND Page() const;            // the current page's window (0 when none)
    int CurrentPage() const;      // 201, 203, 210, or 0 when the wizard stayed empty
    std::vector<int> History() const;
    void SetTrace(WizardTrace trace);

    // The user's actions on the current page (control ids as on the pages).
    void Click(int controlId);           // a button or option
    void SelectListEntry(int index);     // page 203's list
    std::vector<std::string> ListEntries() const;
    int ListSelection() const;
    bool IsEnabled(int controlId) const;
    bool IsChecked(int controlId) const;
    std::string ControlText(int controlId) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace install
