// Stand-in of the outside text server.  See interfaces/textserver.h for the
// table layout, its location and the failure switches.
#include "interfaces/textserver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/comobject.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/oleauto.h"
#include "platform/registry.h"

namespace {

// The environment variable wins when it is set and non-empty. Otherwise the Folder value under the
// server's machine key is used, and an empty string comes back when neither exists.
std::string TableFolder() {
    if (const char* env = std::getenv("ZL_TEXT_FOLDER"); env && *env) return env;
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar\\LocalizedTextServer", 0, KEY_QUERY_VALUE, &key) != 0)
        return {};
    char buffer[MAX_PATH + 1] = {};
    // size stops at MAX_PATH while the buffer has one zeroed byte more, so a value that fills the
    // limit without a terminator still ends in NUL.
    DWORD type = 0, size = MAX_PATH;
    const LONG rc = RegQueryValueExA(key, "Folder", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // Only a REG_SZ value counts; any other type or a failed query gives an empty folder, which
    // Open refuses.
    return (rc == 0 && type == REG_SZ) ? std::string(buffer) : std::string();
}

// Reads a whole table through the platform (Windows-form path): S_OK,
// E_FAIL when it is missing or cannot be read whole, or
// LocalizedTextServer_E_NOTTEXT at its first NUL byte (read no further: a
// table that cannot be opened is tried again at every lookup).
HRESULT ReadTable(const std::string& path, std::string* body) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
    if (h == INVALID_HANDLE_VALUE || h == 0) return E_FAIL;
    const DWORD size = GetFileSize(h, nullptr);
    // A size of 64 MiB or more, and INVALID_FILE_SIZE, are refused before anything is read.
    HRESULT hr = size != INVALID_FILE_SIZE && size < 64u * 1024 * 1024 ? S_OK : E_FAIL;
    if (hr == S_OK) body->resize(size);
    // Reads in 64 KiB pieces: a 150000-byte table takes 65536, 65536 and 18928 bytes. A short read
    // ends the loop with E_FAIL.
    constexpr DWORD kPiece = 64 * 1024;
    for (DWORD done = 0; hr == S_OK && done < size;) {
        const DWORD want = std::min(kPiece, size - done);
        DWORD got = 0;
        if (!::ReadFile(h, body->data() + done, want, &got, nullptr) || got != want) hr = E_FAIL;
        else if (std::memchr(body->data() + done, 0, got)) hr = LocalizedTextServer_E_NOTTEXT;
        done += got;
    }
    CloseHandle(h);
    return hr;
}

// A backslash escapes the next character: n and t give newline and tab, and anything else stands
// for itself, so a doubled backslash gives one. A backslash at the very end is kept as is.
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Uppercases each byte so that section names match regardless of case.
std::string Fold(std::string s) {
    for (char& c : s) c = zl::AnsiToUpper(c);
    return s;
}

class TextServer : public zl::ComObject<TextServer, ILocalizedTextServer> {
public:
    // IDispatch: the stand-in is used through its vtable only.
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT Reserved3() override { return E_NOTIMPL; }

    HRESULT Open(LONG, BSTR tableFile, BSTR moduleName) override {
        // The old table is dropped first, so any failed Open leaves nothing and every GetText then
        // answers S_FALSE.
        texts_.clear();
        if (auto hr = zl::faults::Check("textserver.open")) return *hr;
        if (!tableFile || !*tableFile) return E_FAIL;
        const std::string folder = TableFolder();
        if (folder.empty()) return E_FAIL;
        std::string path = folder;
        // Adds a backslash unless the folder already ends in a separator.
        if (path.back() != '\\' && path.back() != '/') path += '\\';
        path += zl::Utf16ToAnsi(tableFile);
        std::string body;
        if (const HRESULT hr = ReadTable(path, &body); hr != S_OK) return hr;
        // A UTF-8 byte-order mark at the start is dropped so it does not become part of the first
        // section name.
        if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
        parse(body);
        module_ = moduleName ? zl::Utf16ToAnsi(moduleName) : std::string();
        return S_OK;
    }

    HRESULT GetText(BSTR section, LONG number, BSTR* text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        if (auto hr = zl::faults::Check("textserver.gettext")) return *hr;
        // A null section or an unknown key gives S_FALSE, not an error.
        if (!section) return S_FALSE;
        const auto it = texts_.find({Fold(zl::Utf16ToAnsi(section)), number});
        if (it == texts_.end()) return S_FALSE;
        *text = SysAllocStringLen(it->second.data(), UINT(it->second.size()));
        return *text ? S_OK : E_OUTOFMEMORY;
    }

private:
    // Each line is section;number;text, so Menu;12;Open\tfile stores key {MENU, 12} with the text
    // Open, tab, file. Skipped lines are: empty lines, lines starting with '#', lines with fewer
    // than two semicolons or an empty section, and lines whose number is empty or has trailing
    // characters. Later semicolons belong to the text, and a repeated key keeps its last text.
    void parse(const std::string& body) {
        std::size_t start = 0;
        while (start < body.size()) {
            std::size_t end = body.find('\n', start);
            if (end == std::string::npos) end = body.size();
            std::string line = body.substr(start, end - start);
            start = end + 1;
            // Strips the CR so CRLF tables parse like LF ones.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            const std::size_t a = line.find(';');
            const std::size_t b = a == std::string::npos ? a : line.find(';', a + 1);
            if (b == std::string::npos || a == 0) continue;
            char* stop = nullptr;
            const std::string num = line.substr(a + 1, b - a - 1);
            // strtol also accepts leading blanks and a sign, so " -3" is a valid number.
            const long n = std::strtol(num.c_str(), &stop, 10);
            if (num.empty() || *stop) continue;
            texts_[{Fold(zl::Utf8ToAnsi(line.substr(0, a))), LONG(n)}] = zl::Utf8ToUtf16(Unescape(line.substr(b + 1)));
        }
    }

    // Keyed by the folded ANSI section and the number; the values are UTF-16, ready for a BSTR.
    std::map<std::pair<std::string, LONG>, std::u16string> texts_;
    std::string module_;
};

// The one class this server registers, with threading model Both.
const zl::ServerClass kClasses[] = {
    {&CLSID_LocalizedTextServer, &TextServer::CreateObject, "LocalizedTextServer Class",
     "LocalizedTextServer.LocalizedTextServer.1", "LocalizedTextServer.LocalizedTextServer", "Both", nullptr},
};

}  // namespace

ZL_COM_SERVER_EXPORTS(kClasses)
