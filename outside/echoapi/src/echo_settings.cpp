// The settings file of the simulated radar: EchoFiles\echo.ini in the
// library's folder.  (Kept apart from echoapi.cpp: platform/module.h and
// platform/windows.h cannot be included together yet.)
#include <string>

#include "platform/module.h"

std::string EchoSettingsPath() {
    char path[1024] = {};
    GetModuleFileNameA(zl::ModuleFromAddress(reinterpret_cast<const void*>(&EchoSettingsPath)), path, sizeof path);
    std::string ini(path);
    const size_t slash = ini.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : ini.substr(0, slash + 1)) + "EchoFiles\\echo.ini";
}
