// The overlay's settings under HKCU "SOFTWARE\Zelmar" (DWORDs as
// REG_DWORD, doubles as 8-byte REG_BINARY; a value of another type or size
// reads as the default), the process-wide settings, and the trace writer
// gated by the HKLM "SOFTWARE\Zelmar" DWORD "Trace".
#pragma once

#include <atomic>
#include <initializer_list>
#include <new>

#include "platform/wintypes.h"

namespace radar {

inline constexpr const char* kRadarKey = "Radar";
inline constexpr const char* kClutterKey = "Radar\\Clutter";

DWORD ReadDwordSetting(const char* subKey, const char* name, DWORD defaultValue);
double ReadDoubleSetting(const char* subKey, const char* name, double defaultValue);
// False when the value could not be read (missing, other type or size).
bool TryReadDwordSetting(const char* subKey, const char* name, DWORD* value);
// The registry's error code (ERROR_SUCCESS when stored).
LONG WriteDwordSetting(const char* subKey, const char* name, DWORD value);
LONG WriteDoubleSetting(const char* subKey, const char* name, double value);
// Several DWORDs of one setting (the clutter's three levels, the process-wide
// numbers) stored in one registry transaction: all of them or none.  The
// registry's error code (ERROR_SUCCESS when stored).
struct DwordSetting {
    const char* name;
    DWORD value;
};
LONG WriteDwordSettings(const char* subKey, std::initializer_list<DwordSetting> values);

// Shared by every overlay in the process: "Range Changed Restart",
// "Visibility Limit", "Visibility Check", and the colour triple.
struct ProcessSettings {
    std::atomic<DWORD> rangeChangedRestart{0};
    std::atomic<DWORD> visibilityLimit{20};
    std::atomic<DWORD> visibilityCheck{1};
    std::atomic<COLORREF> triple[3] = {0x008000, 0x40C000, 0x60FF00};
    void Read();
    // The three numbers written back together, with one more setting of the
    // same key in the same change (the colour triple is not stored).
    LONG Write(const DwordSetting& with) const;
};
ProcessSettings& Shared();

// True while "Trace" is not 0 (any value; read at each call).
bool TraceOn();
// "dd.MM.yyyy HH:mm:ss <text>\r\n" into the diagnostic log (error.log,
// trimmed); the text is formatted into 1024 bytes.  TracePrintf writes only
// while TraceOn(); TracePrintfAlways whatever "Trace" holds.  1 when a line
// was written.
int TracePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int TracePrintfAlways(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Runs `body` (returning an HRESULT); a failure raised inside writes the
// trace line `line` (whatever "Trace" holds) and gives E_FAIL.  Running out
// of memory is traced too but goes on to the COM boundary (zl::ComCall),
// which answers E_OUTOFMEMORY: a caller is never told "failed" for "no memory".
template <class F>
HRESULT TracedCall(const char* line, F&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        TracePrintfAlways("%s", line);
        throw;
    } catch (...) {
        TracePrintfAlways("%s", line);
        return E_FAIL;
    }
}

}  // namespace radar
