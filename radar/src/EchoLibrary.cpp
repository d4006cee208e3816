// Binding the radar processor library.  See EchoLibrary.h.
#include "EchoLibrary.h"

#include "platform/files.h"
#include "platform/module.h"

namespace radar {

namespace {
// With a null library every pointer is set to null without a lookup, so binding after a failed
// load leaves the whole struct unbound.
template <class F>
void BindOne(HMODULE library, const char* name, F* out) {
    *out = library ? reinterpret_cast<F>(GetProcAddress(library, name)) : nullptr;
}
}  // namespace

// Each name is looked up on its own, so a missing export nulls only its own field and leaves the
// other fifteen bound.
void EchoEntryPoints::Bind(HMODULE library) {
    BindOne(library, "EchoExec", &exec);
    BindOne(library, "EchoConnect", &connect);
    BindOne(library, "EchoDisconnect", &disconnect);
    BindOne(library, "EchoSetClutter", &setClutter);
    BindOne(library, "EchoSetView", &setView);
    BindOne(library, "EchoGetRadarRangeInfo", &rangeInfo);
    BindOne(library, "EchoGetFrame", &getFrame);
    BindOne(library, "EchoFreeFrame", &freeFrame);
    BindOne(library, "EchoExit", &exit);
    BindOne(library, "EchoTest", &test);
    BindOne(library, "EchoRestart", &restart);
    BindOne(library, "EchoStandBy", &standBy);
    BindOne(library, "EchoWakeUp", &wakeUp);
    BindOne(library, "EchoSetNavData", &setNavData);
    BindOne(library, "EchoSetScale", &setScale);
    BindOne(library, "EchoSetZone", &setZone);
}

HRESULT MapStartResult(int r) { return r == 0 ? S_OK : r == ECHO_BAD_HANDLE ? E_HANDLE : kEchoFailure; }
HRESULT MapSetResult(int r) { return r == 0 ? S_OK : kEchoFailure; }
HRESULT MapRangeInfoResult(int r) { return r == 0 ? S_OK : r == ECHO_NO_RANGE_INFO ? kEchoNoRangeInfo : E_POINTER; }

// A path that fills the whole 1024-byte buffer is dropped, as is a failed call (n is 0) or a path
// without a separator; the empty result makes LoadEchoLibrary and PrepareEchoSettings return at
// once.
std::string ModuleFolder(const void* address) {
    char path[1024] = {};
    const DWORD n = GetModuleFileNameA(zl::ModuleFromAddress(address), path, sizeof path);
    std::string folder(path, n < sizeof path ? n : 0);
    const size_t slash = folder.find_last_of("\\/");
    // The separator is kept, e.g. a module path ending in "\radar.dll" gives its folder ending in
    // "\", so file names can be appended directly.
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

HMODULE LoadEchoLibrary(const std::string& folder) {
    if (folder.empty()) return 0;
    // Its code runs in the host's process: only a file no other user can
    // replace is loaded.
    return zl::LoadOwnLibrary((folder + "echoapi.dll").c_str());
}

void PrepareEchoSettings(const std::string& folder) {
    if (folder.empty()) return;
    const std::string ini = folder + "EchoFiles\\echo.ini";
    if (GetFileAttributesA(ini.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    // The TRUE argument makes CopyFileA fail rather than overwrite if echo.ini appears between the
    // check and the copy; a missing demo file leaves nothing copied, with no error returned.
    CopyFileA((folder + "EchoFiles\\echo_demo.ini").c_str(), ini.c_str(), TRUE);
}

}  // namespace radar
