// The exports of libJournal.so over the deliverable's class list.  The
// deliverable names its text table when it is loaded, and lets its cached
// text server go whenever it is found unlocked (so before it is unloaded).
#include "logbook/JournalClasses.h"
#include "toolkit/base/TextLookup.h"
#include "logbook/Journal.h"
#include "logbook/LogBookGrid.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "platform/typelib.h"

using namespace toolkit::base;

namespace {

struct TextTable {
    TextTable() { SetTextTable("LogBook.csv", "LogBook"); }
} g_textTable;

// The recorder is an insertable control invisible at run time (toolbox
// bitmap 102), the grid an insertable control (toolbox bitmap 105).
const zl::ControlClass kControls[] = {
    {&CLSID_LogBook, nullptr, 102, zl::kControlMiscStatus | zl::kOleMiscInvisibleAtRunTime, true, true, false, "1.0"},
    {&CLSID_LogBookGrid, kProgIdLogBookGrid, 105, zl::kControlMiscStatus, true, true, false, "1.0"},
};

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
    return zl::RegisterLibraryServer(logbook::ServerClasses(), kControls, logbook::TypeLibrary(),
                                     reinterpret_cast<const void*>(&DllRegisterServer));
}

extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer() {
    return zl::UnregisterLibraryServer(logbook::ServerClasses(), logbook::TypeLibrary());
}

ZL_TYPE_LIBRARY_EXPORT(logbook::TypeLibrary())
