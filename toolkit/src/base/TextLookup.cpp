// LookupText and its module-wide state.  See TextLookup.h.
#include "toolkit/base/TextLookup.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "interfaces/textserver.h"

namespace {

constexpr int kBufferSize = 256;

struct TextModule {
    ILocalizedTextServer* server = nullptr;
    char buffer[kBufferSize] = {};
    std::string tableFile;
    std::string moduleName;
};

TextModule& Module() {
    static TextModule m;
    return m;
}

void CopyToBuffer(const char* text) {
    char* buffer = Module().buffer;
    std::strncpy(buffer, text ? text : "", kBufferSize - 1);
    buffer[kBufferSize - 1] = 0;
}

BSTR AllocAnsi(const char* text) {
    const std::u16string w = zl::AnsiToUtf16(text ? text : "");
    return SysAllocStringLen(w.data(), UINT(w.size()));
}

// Step 1: a held server, or a new one created and opened (null on failure,
// tried again by the next lookup).
ILocalizedTextServer* Server() {
    TextModule& m = Module();
    if (m.server || m.tableFile.empty()) return m.server;
    ILocalizedTextServer* server = nullptr;
    if (FAILED(CoCreateInstance(CLSID_LocalizedTextServer, nullptr, CLSCTX_ALL, ILocalizedTextServer::iid,
                                reinterpret_cast<void**>(&server))) ||
        !server) {
        return nullptr;
    }
    BSTR table = AllocAnsi(m.tableFile.c_str());
    BSTR module = AllocAnsi(m.moduleName.c_str());
    const HRESULT opened = server->Open(0, table, module);
    SysFreeString(table);
    SysFreeString(module);
    if (opened != 0) {
        server->Release();
        return nullptr;
    }
    m.server = server;
    return server;
}

// One conversion of a format, reduced to what decides the arguments it reads.
std::vector<std::string> Conversions(const char* f, bool* hasN) {
    std::vector<std::string> out;
    for (const char* s = f; s && *s; ++s) {
        if (*s != '%') continue;
        ++s;
        if (*s == '%') continue;
        std::string key;
        while (*s && std::strchr("-+ #0", *s)) ++s;
        if (*s == '*') {
            key += '*';
            ++s;
        }
        while (*s >= '0' && *s <= '9') ++s;
        if (*s == '.') {
            ++s;
            if (*s == '*') {
                key += ".*";
                ++s;
            }
            while (*s >= '0' && *s <= '9') ++s;
        }
        while (*s && std::strchr("hlLqjztwIFN0123456789", *s)) key += *s++;
        if (!*s) {
            out.push_back(key + "?");
            break;
        }
        char c = *s;
        if (std::strchr("di", c)) c = 'd';
        else if (std::strchr("ouxX", c)) c = 'u';
        else if (std::strchr("eEfFgGaA", c)) c = 'f';
        if (c == 'n') *hasN = true;
        out.push_back(key + c);
    }
    return out;
}

}  // namespace

void SetTextTable(const char* tableFile, const char* moduleName) {
    TextModule& m = Module();
    m.tableFile = tableFile ? tableFile : "";
    m.moduleName = moduleName ? moduleName : "";
}

const char* LookupText(const char* section, LONG number, const char* defaultText) {
    TextModule& m = Module();
    BSTR text = nullptr;
    if (ILocalizedTextServer* server = Server()) {
        BSTR sec = AllocAnsi(section);
        server->GetText(sec, number, &text);
        SysFreeString(sec);
    }
    if (text && *text) {
        CopyToBuffer(zl::Utf16ToAnsi(text).c_str());
    } else {
        CopyToBuffer(defaultText);
    }
    SysFreeString(text);
    return m.buffer;
}

bool SameConversions(const char* a, const char* b) {
    bool hasN = false;
    const auto ca = Conversions(a, &hasN);
    const auto cb = Conversions(b, &hasN);
    return !hasN && ca == cb;
}

const char* LookupFormat(const char* section, LONG number, const char* defaultFormat) {
    const char* text = LookupText(section, number, defaultFormat);
    if (!SameConversions(text, defaultFormat)) CopyToBuffer(defaultFormat);
    return Module().buffer;
}

void ReleaseTextServer() {
    TextModule& m = Module();
    if (m.server) {
        m.server->Release();
        m.server = nullptr;
    }
}

bool HoldsTextServer() { return Module().server != nullptr; }
