// LookupText and its module-wide state.  See TextLookup.h.
#include "toolkit/base/TextLookup.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/comrt.h"
#include "platform/com_ptr.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "interfaces/textserver.h"

namespace toolkit::base {
namespace {

// Every text that LookupText or LookupFormat returns is cut to this many bytes, counting the
// terminator, so at most 255 characters are kept.
constexpr int kBufferSize = 256;

// A text as a lookup inside a TextLookupScope answered it.
struct MemoText {
    std::string section;
    LONG number;
    std::string defaultText;
    std::string text;
};

// All state is shared by the whole module: each lookup writes its result into the one buffer, so a
// returned pointer is good only until the next LookupText, LookupFormat or CopyToBuffer call.
struct TextModule {
    // Released only by ReleaseTextServer: an owner in this function-level
    // static would release it at exit, after the server's module may be gone.
    ILocalizedTextServer* server = nullptr;
    char buffer[kBufferSize] = {};
    std::string tableFile;
    std::string moduleName;
    // The texts of the outermost TextLookupScope, while one lives.
    bool memoActive = false;
    std::vector<MemoText> memo;
};

TextModule& Module() {
    static TextModule m;
    return m;
}

// strncpy stops at 255 bytes without writing a terminator, so the last byte is set to 0 by hand; a
// null text becomes the empty string.
void CopyToBuffer(const char* text) {
    char* buffer = Module().buffer;
    std::strncpy(buffer, text ? text : "", kBufferSize - 1);
    buffer[kBufferSize - 1] = 0;
}

// Step 1: a held server, or a new one created and opened (null on failure,
// tried again by the next lookup).
ILocalizedTextServer* Server() {
    TextModule& m = Module();
    // With no server held and no table file set, no server is created and every lookup falls back
    // to its default text.
    if (m.server || m.tableFile.empty()) return m.server;
    ComPtr<ILocalizedTextServer> server;
    if (FAILED(CoCreateInstance(CLSID_LocalizedTextServer, nullptr, CLSCTX_ALL, ILocalizedTextServer::iid,
                                server.put_void())) ||
        !server) {
        return nullptr;
    }
    const zl::Bstr table = zl::Bstr::FromAnsi(m.tableFile);
    const zl::Bstr module = zl::Bstr::FromAnsi(m.moduleName);
    if (server->Open(0, table.get(), module.get()) != 0) return nullptr;
    // Detach moves the reference into m.server, where it stays until ReleaseTextServer.
    m.server = server.Detach();
    return m.server;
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
            // A format that ends inside a conversion gets a key ending in '?', and the scan stops,
            // so the pointer never moves past the terminator.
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

// Only the names are stored; a server that is already held keeps being used until
// ReleaseTextServer.
void SetTextTable(const char* tableFile, const char* moduleName) {
    TextModule& m = Module();
    m.tableFile = tableFile ? tableFile : "";
    m.moduleName = moduleName ? moduleName : "";
}

const char* LookupText(const char* section, LONG number, const char* defaultText) {
    TextModule& m = Module();
    const char* const sectionText = section ? section : "";
    const char* const defaultOrEmpty = defaultText ? defaultText : "";
    // Inside a scope, a repeated lookup with the same section, number and default returns the
    // first answer without asking the server; null and empty strings count as the same.
    if (m.memoActive) {
        for (const MemoText& t : m.memo)
            if (t.number == number && t.section == sectionText && t.defaultText == defaultOrEmpty) {
                CopyToBuffer(t.text.c_str());
                return m.buffer;
            }
    }
    zl::Bstr text;
    if (ILocalizedTextServer* server = Server()) {
        const zl::Bstr sec = zl::Bstr::FromAnsi(section ? section : "");
        server->GetText(sec.get(), number, text.put());
    }
    // A lookup that fails, an empty reply or a reply starting with NUL all fall back to the
    // default text.
    if (!text.empty() && text.view().front() != u'\0') {
        CopyToBuffer(text.ansi().c_str());
    } else {
        CopyToBuffer(defaultText);
    }
    // The cut buffer contents are memoized, so a repeat returns exactly what the first lookup
    // returned.
    if (m.memoActive) m.memo.push_back(MemoText{sectionText, number, defaultOrEmpty, m.buffer});
    return m.buffer;
}

// Only the scope that found memoizing off owns the memo; nested scopes leave it alone when they
// end.
TextLookupScope::TextLookupScope() : outermost_(!Module().memoActive) { Module().memoActive = true; }

TextLookupScope::~TextLookupScope() {
    if (!outermost_) return;
    TextModule& m = Module();
    m.memoActive = false;
    m.memo.clear();
}

bool SameConversions(const char* a, const char* b) {
    // Both scans share one flag, so %n in either format makes the result false.
    bool hasN = false;
    const auto ca = Conversions(a, &hasN);
    const auto cb = Conversions(b, &hasN);
    return !hasN && ca == cb;
}

// If the looked-up text reads different arguments from the default, the default is used instead.
// For example, a default of "%d items" against a text of "%s items" returns "%d items".
const char* LookupFormat(const char* section, LONG number, const char* defaultFormat) {
    const char* text = LookupText(section, number, defaultFormat);
    if (!SameConversions(text, defaultFormat)) CopyToBuffer(defaultFormat);
    return Module().buffer;
}

// After this call, the next lookup creates and opens a new server.
void ReleaseTextServer() {
    TextModule& m = Module();
    if (m.server) {
        m.server->Release();
        m.server = nullptr;
    }
}

bool HoldsTextServer() { return Module().server != nullptr; }

}  // namespace toolkit::base
