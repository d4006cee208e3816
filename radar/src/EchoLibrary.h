// Binding the radar processor library: loading it from a folder, its entry
// points by name, its results as HRESULTs, and its settings file.
#pragma once

#include <string>

#include "interfaces/echoapi.h"
#include "platform/wintypes.h"

namespace radar {

inline constexpr HRESULT kNotBound = HRESULT(0x80040007u);         // OLE_E_BLANK
inline constexpr HRESULT kEchoFailure = HRESULT(0x80070490u);      // Win32 error 1168
inline constexpr HRESULT kEchoNoRangeInfo = HRESULT(0x80070002u);  // Win32 error 2

// Entry points of one overlay; a name the library does not export stays null.
struct EchoEntryPoints {
    PFN_EchoExec exec = nullptr;
    PFN_EchoConnect connect = nullptr;
    PFN_EchoDisconnect disconnect = nullptr;
    PFN_EchoSetClutter setClutter = nullptr;
    PFN_EchoSetView setView = nullptr;
    PFN_EchoGetRadarRangeInfo rangeInfo = nullptr;
    PFN_EchoGetFrame getFrame = nullptr;
    PFN_EchoFreeFrame freeFrame = nullptr;
    PFN_EchoExit exit = nullptr;
    PFN_EchoVoid test = nullptr, restart = nullptr, standBy = nullptr, wakeUp = nullptr;
    PFN_EchoVoid setNavData = nullptr, setScale = nullptr, setZone = nullptr;
    void Bind(HMODULE library);
};

// EchoExec and EchoConnect: 3 is E_HANDLE, any other failure 0x80070490.
HRESULT MapStartResult(int r);
// EchoSetClutter and EchoSetView.
HRESULT MapSetResult(int r);
// EchoGetRadarRangeInfo: 6 is 0x80070002, any other failure E_POINTER.
HRESULT MapRangeInfoResult(int r);

// The Windows-form folder (with a trailing backslash) of the file that holds `address`.
std::string ModuleFolder(const void* address);
// Loads echoapi.dll from the folder by full path; 0 when it is not there.
HMODULE LoadEchoLibrary(const std::string& folder);
// Copies EchoFiles\echo_demo.ini to EchoFiles\echo.ini in the folder unless
// echo.ini exists (never overwriting).
void PrepareEchoSettings(const std::string& folder);

}  // namespace radar
