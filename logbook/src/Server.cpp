// The exports of libJournal.so over the deliverable's class list.  The
// deliverable names its text table when it is loaded, and lets its cached
// text server go whenever it is found unlocked (so before it is unloaded).
#include "JournalClasses.h"
#include "base/TextLookup.h"

namespace {

struct TextTable {
    TextTable() { SetTextTable("LogBook.csv", "LogBook"); }
} g_textTable;

}  // namespace

extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return zl::GetServerClassObject(journal::ServerClasses(), &zl::ThisModule(), clsid, riid, ppv);
}

extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow() {
    const HRESULT hr = zl::ThisModule().CanUnloadNow();
    if (hr == S_OK) ReleaseTextServer();
    return hr;
}

extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer() {
    return zl::RegisterServerClasses(journal::ServerClasses(), reinterpret_cast<const void*>(&DllRegisterServer));
}

extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer() {
    return zl::UnregisterServerClasses(journal::ServerClasses());
}
