// The exports of libJournal.so over the deliverable's class list.  The
// deliverable names its text table when it is loaded, and lets its cached
// text server go whenever it is found unlocked (so before it is unloaded).
#include <cstring>
#include <string>

#include "logbook/JournalClasses.h"
#include "toolkit/base/TextLookup.h"
#include "logbook/Journal.h"
#include "logbook/LogBookGrid.h"
#include "platform/guid.h"
#include "platform/registry.h"

using namespace toolkit::base;

namespace {

struct TextTable {
    TextTable() { SetTextTable("LogBook.csv", "LogBook"); }
} g_textTable;

// The recorder registers as an insertable control, invisible at run time.
bool RegisterControlKeys() {
    const std::string clsidKey = "CLSID\\" + zl::GuidToString(CLSID_LogBook);
    char library[4096] = {};
    DWORD size = sizeof library - 1;
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (clsidKey + "\\InprocServer32").c_str(), 0, KEY_READ, &key) != 0)
        return false;
    RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(library), &size);
    RegCloseKey(key);
    const std::string bitmap = std::string(library) + ", 102";
    const struct {
        const char* sub;
        const char* value;
    } keys[] = {{"\\Control", ""},     {"\\Insertable", ""},     {"\\MiscStatus", "0"},
                {"\\MiscStatus\\1", "132497"}, {"\\ToolboxBitmap32", bitmap.c_str()}, {"\\Version", "1.0"}};
    for (const auto& k : keys) {
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, (clsidKey + k.sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != 0)
            return false;
        const LONG rc = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(k.value),
                                       DWORD(std::strlen(k.value) + 1));
        RegCloseKey(key);
        if (rc != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return zl::GetServerClassObject(logbook::ServerClasses(), &zl::ThisModule(), clsid, riid, ppv);
}

extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow() {
    const HRESULT hr = zl::ThisModule().CanUnloadNow();
    if (hr == S_OK) ReleaseTextServer();
    return hr;
}

extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer() {
    const HRESULT hr =
        zl::RegisterServerClasses(logbook::ServerClasses(), reinterpret_cast<const void*>(&DllRegisterServer));
    if (FAILED(hr)) return hr;
    if (!RegisterControlKeys()) return zl::SELFREG_E_CLASS;
    // The grid is an insertable control with toolbox bitmap 105.
    static const zl::ControlClass kControls[] = {
        {&CLSID_LogBookGrid, kProgIdLogBookGrid, 105, zl::kControlMiscStatus, true, true, false, "1.0"},
    };
    const HRESULT controls = zl::RegisterControlClasses(kControls, reinterpret_cast<const void*>(&DllRegisterServer));
    if (FAILED(controls)) return controls;
    return zl::RegisterTypeLibrary(logbook::TypeLibrary(), reinterpret_cast<const void*>(&DllRegisterServer));
}

extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer() {
    zl::UnregisterTypeLibrary(logbook::TypeLibrary());
    return zl::UnregisterServerClasses(logbook::ServerClasses());
}

ZL_TYPE_LIBRARY_EXPORT(logbook::TypeLibrary())
