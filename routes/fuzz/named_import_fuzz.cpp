// Fuzzes an import by the name-addressed administrator: any bytes as the
// exchange file, its section "R" imported forward or reversed (by the first
// byte) into a scratch database, then the route deleted again.  Any input
// must give a route or an error, never a crash.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "routes/NamedRouteAdmin.h"
#include "platform/codepage.h"
#include "platform/comrt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::string base = "/tmp/named_import_fuzz_" + std::to_string(::getpid());
    static routes::NamedRouteAdmin* admin = [] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        std::remove((base + ".mdb").c_str());
        routes::CreateRouteDatabase((base + ".mdb").c_str());
        auto* a = new routes::NamedRouteAdmin();
        const std::u16string path = zl::Utf8ToUtf16(base + ".mdb");
        BSTR b = SysAllocStringLen(path.data(), UINT(path.size()));
        a->Initialize(b);
        SysFreeString(b);
        return a;
    }();
    const std::string file = base + ".ini";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    const std::u16string wideFile = zl::Utf8ToUtf16(file);
    BSTR name = SysAllocString(u"F"), entry = SysAllocString(u"R");
    BSTR path = SysAllocStringLen(wideFile.data(), UINT(wideFile.size()));
    admin->Import(name, entry, path, data[0] & 1, nullptr);
    admin->DeleteRoute(name);
    SysFreeString(name);
    SysFreeString(entry);
    SysFreeString(path);
    return 0;
}
