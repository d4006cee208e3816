// The overlay's registry settings and trace lines.  See Settings.h.
#include "Settings.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "toolkit/base/ErrorLog.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "platform/registry.h"

using namespace toolkit::base;

namespace radar {

namespace {

// False unless the stored value has exactly the requested type and size. A longer value fails the
// query because n starts at size, and a shorter one leaves n below size. The key is closed before
// that check. size must not exceed 16, the local buffer's length; callers pass 4 or 8.
bool ReadValue(const char* subKey, const char* name, DWORD type, void* data, DWORD size) {
    HKEY key = 0;
    if (RegistryKeyPath(HKEY_CURRENT_USER).open(subKey, &key, KEY_QUERY_VALUE) != 0) return false;
    DWORD got = 0, n = size;
    BYTE buffer[16] = {};
    const LONG rc = RegQueryValueExA(key, name, nullptr, &got, buffer, &n);
    RegCloseKey(key);
    if (rc != 0 || got != type || n != size) return false;
    std::memcpy(data, buffer, size);
    return true;
}

// A failure to open the key returns the open's own code, so no write is attempted.
LONG WriteValue(const char* subKey, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = 0;
    if (const LONG rc = RegistryKeyPath(HKEY_CURRENT_USER).open(subKey, &key, KEY_SET_VALUE | KEY_QUERY_VALUE))
        return rc;
    const LONG rc = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return rc;
}

// The text is formatted here, truncated at 1023 characters, and then passed as a "%s" argument, so
// a '%' that ends up in the text is not read as a directive a second time.
int WriteLine(const char* format, va_list ap) {
    if (!format) return 0;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, ap);
    // The lowest level passes whatever "Trace" holds.
    return WriteTrace(INT_MIN, "%s", text);
}

}  // namespace

bool TryReadDwordSetting(const char* subKey, const char* name, DWORD* value) {
    return ReadValue(subKey, name, REG_DWORD, value, 4);
}

// v is returned only when the read succeeded, so it is never read uninitialised.
DWORD ReadDwordSetting(const char* subKey, const char* name, DWORD defaultValue) {
    DWORD v;
    return TryReadDwordSetting(subKey, name, &v) ? v : defaultValue;
}

double ReadDoubleSetting(const char* subKey, const char* name, double defaultValue) {
    double v;
    return ReadValue(subKey, name, REG_BINARY, &v, 8) ? v : defaultValue;
}

LONG WriteDwordSetting(const char* subKey, const char* name, DWORD value) {
    return WriteValue(subKey, name, REG_DWORD, &value, 4);
}

LONG WriteDoubleSetting(const char* subKey, const char* name, double value) {
    return WriteValue(subKey, name, REG_BINARY, &value, 8);
}

void ProcessSettings::Read() {
    rangeChangedRestart = ReadDwordSetting(kRadarKey, "Range Changed Restart", 0);
    visibilityLimit = ReadDwordSetting(kRadarKey, "Visibility Limit", 20);
    visibilityCheck = ReadDwordSetting(kRadarKey, "Visibility Check", 1);
}

// Queuing stops at the first failed SetValue, and any failure, including Commit, abandons the
// batch. For example, with three values where the second fails, the third is never queued and the
// second's code is returned. An empty list commits an empty transaction.
LONG WriteDwordSettings(const char* subKey, std::initializer_list<DwordSetting> values) {
    const StringBuffer key = RegistryKeyPath(HKEY_CURRENT_USER).fullPath(subKey);
    zl::RegistryTransaction batch;
    LONG rc = ERROR_SUCCESS;
    for (const DwordSetting& v : values) {
        if (rc == ERROR_SUCCESS) rc = batch.SetValue(HKEY_CURRENT_USER, key.c_str(), v.name, REG_DWORD, &v.value, 4);
    }
    if (rc == ERROR_SUCCESS) rc = batch.Commit();
    if (rc != ERROR_SUCCESS) batch.Abandon();
    return rc;
}

// The extra setting is queued first, so a failure on it also leaves the three numbers unwritten.
LONG ProcessSettings::Write(const DwordSetting& with) const {
    return WriteDwordSettings(kRadarKey, {with,
                                          {"Range Changed Restart", rangeChangedRestart},
                                          {"Visibility Limit", visibilityLimit},
                                          {"Visibility Check", visibilityCheck}});
}

ProcessSettings& Shared() {
    static ProcessSettings settings;
    return settings;
}

// HKLM is read on every call, so turning tracing on or off takes effect without reloading the
// deliverable.
bool TraceOn() { return RegistryKeyPath(HKEY_LOCAL_MACHINE).readDword(nullptr, "Trace", 0) != 0; }

// TraceOn is checked before va_start, so a disabled trace formats nothing.
int TracePrintf(const char* format, ...) {
    if (!format || !TraceOn()) return 0;
    va_list ap;
    va_start(ap, format);
    const int r = WriteLine(format, ap);
    va_end(ap);
    return r;
}

int TracePrintfAlways(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r = WriteLine(format, ap);
    va_end(ap);
    return r;
}

}  // namespace radar
