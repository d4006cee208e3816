// The database registry server and the chart catalogue server.  Installed
// databases live in the registry below kInstallationEnumKey, one sub-key each,
// ordered by name; a database is installed in place (its folder stays where it
// is) and is also entered where the chart engine looks databases up, so that
// it opens by name.  A folder holds a chart database when it holds S-57 cells
// (*.000); its name is that of the folder, or the NAME line of a "DBINFO.TXT"
// in it, and its version the VERSION line there (1 without); that file is
// code-page text, or UTF-8 whose letters the code page holds.  Each install,
// update and uninstall is one rewrite of the registry: wholly made or not.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/chartengine.h"
#include "interfaces/dbinstall.h"
#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/comobject.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/owners.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

// A database name becomes a registry key and is refused when it would name
// another key or a folder outside its parent.
bool SafeName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '\\' || c == '/') return false;
    return true;
}

// A value of HKLM: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when it (or its key)
// is missing, ERROR_INVALID_DATA when it has another type, or the error of
// a store that cannot be read.
LONG ReadValue(const std::string& key, const char* value, DWORD wantType, void* data, DWORD size) {
    HKEY k = 0;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD type = 0;
    rc = RegQueryValueExA(k, value, nullptr, &type, static_cast<BYTE*>(data), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type != wantType ? ERROR_INVALID_DATA : rc;
}
LONG ReadDword(const std::string& key, const char* value, DWORD* out) {
    return ReadValue(key, value, REG_DWORD, out, sizeof *out);
}
LONG ReadString(const std::string& key, const char* value, std::string* out) {
    char buf[1024] = {};
    const LONG rc = ReadValue(key, value, REG_SZ, buf, sizeof buf - 1);
    *out = rc == ERROR_SUCCESS ? std::string(buf, strnlen(buf, sizeof buf)) : std::string();
    return rc;
}
bool Missing(LONG rc) { return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_INVALID_DATA; }

std::string DatabaseKey(const std::string& name) { return std::string(kInstallationEnumKey) + "\\" + name; }
std::string GeoDatabaseKey(const std::string& name) { return std::string(kGeoDatabaseEnumKey) + "\\" + name; }

struct Entry {
    std::string name;
    DWORD id = 0;
};

// The installed databases in name order.  A store that cannot be read is a
// failure, never an empty list: the wizard would take it for no database.
HRESULT Databases(std::vector<Entry>* out) {
    out->clear();
    HKEY k = 0;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallationEnumKey, 0, KEY_READ, &k);
    if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    for (DWORD i = 0;; ++i) {
        char name[256] = {};
        DWORD len = sizeof name;
        rc = RegEnumKeyExA(k, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) break;
        Entry e{name};
        rc = ReadDword(DatabaseKey(e.name), "Id", &e.id);
        if (rc == ERROR_SUCCESS) out->push_back(e);
        else if (!Missing(rc)) break;  // a key without its id is no database (yet)
    }
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS && rc != ERROR_NO_MORE_ITEMS && !Missing(rc)) return HRESULT_FROM_WIN32(rc);
    std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return S_OK;
}

// The Latin letters with marks that the code page lacks (U+00C0 to U+017F),
// each as the letters without the marks; null for the signs among them.
constexpr const char* kPlainLatin[] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",       // U+00C0
    "D", "N", "O", "O", "O", "O", "O", nullptr, "O", "U", "U", "U", "U", "Y", "Th", "ss",  // U+00D0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",       // U+00E0
    "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "y",   // U+00F0
    "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d",        // U+0100
    "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g",        // U+0110
    "G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i",        // U+0120
    "I", "i", "IJ", "ij", "J", "j", "K", "k", "k", "L", "l", "L", "l", "L", "l", "L",      // U+0130
    "l", "L", "l", "N", "n", "N", "n", "N", "n", "n", "N", "n", "O", "o", "O", "o",        // U+0140
    "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s",      // U+0150
    "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u",        // U+0160
    "U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",        // U+0170
};
static_assert(sizeof kPlainLatin / sizeof *kPlainLatin == 0x180 - 0xC0);

// The name a database takes from its folder's (native) name, one the user
// can read in the code page: the name itself, or with its Latin letters'
// marks left off ("Göteborg" is "Goteborg"); nothing when a letter has no
// such form (the folder then needs a DBINFO.TXT naming it).
std::optional<std::string> DatabaseNameOf(const std::string& folderName) {
    if (auto exact = zl::Utf8ToAnsiExact(folderName)) return exact;
    std::string out;
    for (char16_t c : zl::Utf8ToUtf16(folderName)) {
        if (auto same = zl::Utf16ToAnsiExact(std::u16string_view(&c, 1))) {
            out += *same;
            continue;
        }
        const char* plain = c >= 0xC0 && c < 0x180 ? kPlainLatin[c - 0xC0] : nullptr;
        if (!plain) return std::nullopt;
        out += plain;
    }
    return out;
}

// A folder holding cells whose database has no name that the code page can
// hold (nor a DBINFO.TXT naming it): told apart from a folder without cells,
// so that the user hears what the folder lacks.
constexpr HRESULT kNoDatabaseName = HRESULT(0x8007007Bu);  // ERROR_INVALID_NAME

// A DBINFO.TXT saved as UTF-8 whose text the code page cannot hold, and one
// that opens with UTF-8's byte-order mark but is no UTF-8 after it.
constexpr HRESULT kInfoNotInCodePage = HRESULT(0x80070459u);  // ERROR_NO_UNICODE_TRANSLATION
constexpr HRESULT kInfoNotUtf8 = HRESULT(0x8007000Du);        // ERROR_INVALID_DATA

// A DBINFO.TXT's text in the code page.  The file is code-page text, but
// editors here save UTF-8: one with the byte-order mark, or valid UTF-8
// holding bytes past ASCII (code-page letters are hardly ever that), is
// read as UTF-8, so that its name is the one the user wrote and will type.
HRESULT InfoInCodePage(std::string* text) {
    const bool marked = text->rfind("\xEF\xBB\xBF", 0) == 0;
    if (marked) text->erase(0, 3);
    const bool utf8 = zl::Utf16ToUtf8(zl::Utf8ToUtf16(*text)) == *text;
    if (!utf8) return marked ? kInfoNotUtf8 : S_OK;
    if (!marked && std::all_of(text->begin(), text->end(), [](char c) { return (unsigned char)c < 0x80; })) return S_OK;
    auto held = zl::Utf8ToAnsiExact(*text);
    if (!held) return kInfoNotInCodePage;
    *text = *held;
    return S_OK;
}

// The database of a folder: S_OK; E_FAIL when the folder holds no cells;
// kNoDatabaseName when it holds cells but its name cannot be a database's;
// kInfoNotInCodePage or kInfoNotUtf8 when its DBINFO.TXT cannot be read.
HRESULT Inspect(const std::string& folder, std::string* name, LONG* version) {
    const std::string native = zl::ToNativePath(folder.c_str());
    std::error_code ec;
    if (native.empty() || !fs::is_directory(native, ec)) return E_FAIL;
    bool cells = false;
    for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        if (it->is_regular_file(ec) && ext == ".000") cells = true;
    }
    if (!cells) return E_FAIL;
    fs::path p = fs::path(native).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    // The name is shown to the user and typed by the user: never the alias
    // by which the code page reaches a folder it cannot name.
    name->clear();
    if (auto readable = DatabaseNameOf(p.filename().string())) *name = *readable;
    *version = 1;
    std::ifstream file(fs::path(native) / "DBINFO.TXT", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (HRESULT hr = InfoInCodePage(&text); FAILED(hr)) return hr;
    std::istringstream info(text);
    for (std::string line; std::getline(info, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("NAME=", 0) == 0) *name = line.substr(5);
        if (line.rfind("VERSION=", 0) == 0) *version = LONG(std::strtol(line.c_str() + 8, nullptr, 10));
    }
    return SafeName(*name) ? S_OK : kNoDatabaseName;
}

class DatabaseRegistryServer : public zl::ComObject<DatabaseRegistryServer, IDatabaseRegistryServer> {
public:
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved17() override { return E_NOTIMPL; }
    HRESULT Reserved18() override { return E_NOTIMPL; }
    HRESULT Reserved19() override { return E_NOTIMPL; }

    HRESULT GetCount(LONG* count) override {
        return zl::ComCall([&]() -> HRESULT {
            if (!count) return E_POINTER;
            if (auto hr = zl::faults::Check("dbregistry.getcount")) return *hr;
            std::vector<Entry> all;
            if (HRESULT hr = Databases(&all); FAILED(hr)) return hr;
            *count = LONG(all.size());
            return S_OK;
        });
    }
    HRESULT GetName(LONG index, BSTR* name) override {
        return zl::ComCall([&]() -> HRESULT {
            if (!name) return E_POINTER;
            *name = nullptr;
            if (auto hr = zl::faults::Check("dbregistry.getname")) return *hr;
            std::vector<Entry> all;
            if (HRESULT hr = Databases(&all); FAILED(hr)) return hr;
            if (index < 0 || size_t(index) >= all.size()) return E_INVALIDARG;
            *name = zl::Bstr::FromAnsi(all[size_t(index)].name).Detach();
            return S_OK;
        });
    }
    HRESULT GetVersion(LONG id, LONG* version) override {
        return zl::ComCall([&]() -> HRESULT {
            if (!version) return E_POINTER;
            if (auto hr = zl::faults::Check("dbregistry.getversion")) return *hr;
            const Entry* e = nullptr;
            std::vector<Entry> all;
            if (HRESULT hr = Find(id, &all, &e); hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
            DWORD v = 0;
            if (LONG rc = ReadDword(DatabaseKey(e->name), "Version", &v); rc != ERROR_SUCCESS)
                return Missing(rc) ? E_FAIL : HRESULT_FROM_WIN32(rc);
            *version = LONG(v);
            return S_OK;
        });
    }
    HRESULT GetFlags(LONG index, LONG* flags) override {
        return zl::ComCall([&]() -> HRESULT {
            if (!flags) return E_POINTER;
            if (auto hr = zl::faults::Check("dbregistry.getflags")) return *hr;
            std::vector<Entry> all;
            if (HRESULT hr = Databases(&all); FAILED(hr)) return hr;
            if (index < 0 || size_t(index) >= all.size()) return E_INVALIDARG;
            *flags = kDatabaseSelectable;
            return S_OK;
        });
    }
    HRESULT GetCurrent(LONG* index) override {
        return zl::ComCall([&]() -> HRESULT {
            if (!index) return E_POINTER;
            if (auto hr = zl::faults::Check("dbregistry.getcurrent")) return *hr;
            std::string current;
            if (LONG rc = ReadString(kInstallationEnumKey, "Current", &current); rc != ERROR_SUCCESS)
                return Missing(rc) ? E_FAIL : HRESULT_FROM_WIN32(rc);
            std::vector<Entry> all;
            if (HRESULT hr = Databases(&all); FAILED(hr)) return hr;
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i].name == current) {
                    *index = LONG(i);
                    return S_OK;
                }
            return E_FAIL;
        });
    }
    HRESULT InspectFolder(BSTR folder, BSTR* name, LONG* version, LONG* unused) override {
        return zl::ComCall([&]() -> HRESULT {
            if (!name || !version) return E_POINTER;
            *name = nullptr;
            if (unused) *unused = 0;
            if (auto hr = zl::faults::Check("dbregistry.inspectfolder")) return *hr;
            std::string n;
            LONG v = 0;
            if (HRESULT hr = Inspect(zl::BstrPathToAnsi(folder), &n, &v); FAILED(hr)) return hr;
            *name = zl::Bstr::FromAnsi(n).Detach();
            *version = v;
            return S_OK;
        });
    }
    HRESULT Install(BSTR folder, LONG) override {
        return zl::ComCall([&]() -> HRESULT {
            if (auto hr = zl::faults::Check("dbregistry.install")) return *hr;
            return Enter(zl::BstrPathToAnsi(folder), false);
        });
    }
    HRESULT Update(BSTR folder, LONG) override {
        return zl::ComCall([&]() -> HRESULT {
            if (auto hr = zl::faults::Check("dbregistry.update")) return *hr;
            return Enter(zl::BstrPathToAnsi(folder), true);
        });
    }
    // The database's entries go together, in one rewrite of the store: none
    // is left behind for the chart engine to open a database no longer installed.
    HRESULT Uninstall(LONG id) override {
        return zl::ComCall([&]() -> HRESULT {
            if (auto hr = zl::faults::Check("dbregistry.uninstall")) return *hr;
            const Entry* e = nullptr;
            std::vector<Entry> all;
            if (HRESULT hr = Find(id, &all, &e); hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
            zl::RegistryTransaction t;
            LONG rc = t.DeleteTree(HKEY_LOCAL_MACHINE, DatabaseKey(e->name).c_str());
            if (rc == ERROR_SUCCESS) {
                rc = t.DeleteTree(HKEY_LOCAL_MACHINE, GeoDatabaseKey(e->name).c_str());
                if (rc == ERROR_FILE_NOT_FOUND && !t.Failure()) rc = ERROR_SUCCESS;
            }
            // The current database going, the next current one comes in the
            // same commit, as the wizard's first page would choose it: the
            // first remaining by name; none when none remains.
            if (rc == ERROR_SUCCESS && t.QueryString(HKEY_LOCAL_MACHINE, kInstallationEnumKey, "Current") == e->name) {
                const auto next = std::find_if(all.begin(), all.end(), [&](const Entry& o) { return o.name != e->name; });
                rc = next == all.end() ? t.DeleteValue(HKEY_LOCAL_MACHINE, kInstallationEnumKey, "Current")
                                       : t.SetString(HKEY_LOCAL_MACHINE, kInstallationEnumKey, "Current", next->name.c_str());
            }
            if (rc == ERROR_SUCCESS) rc = t.Commit();
            return HRESULT_FROM_WIN32(rc);
        });
    }
    HRESULT FindByName(BSTR name, LONG* id) override {
        return zl::ComCall([&]() -> HRESULT {
            if (!id) return E_POINTER;
            *id = -1;
            if (auto hr = zl::faults::Check("dbregistry.findbyname")) return *hr;
            const std::string n = zl::BstrToAnsi(name);
            std::vector<Entry> all;
            if (HRESULT hr = Databases(&all); FAILED(hr)) return hr;
            for (const Entry& e : all)
                if (zl::AnsiCompareNoCase(e.name, n) == 0) {
                    *id = LONG(e.id);
                    return S_OK;
                }
            return S_FALSE;
        });
    }

private:
    // The installed database of an identifier: S_FALSE when there is none.
    static HRESULT Find(LONG id, std::vector<Entry>* all, const Entry** found) {
        if (HRESULT hr = Databases(all); FAILED(hr)) return hr;
        for (const Entry& e : *all)
            if (LONG(e.id) == id) {
                *found = &e;
                return S_OK;
            }
        return S_FALSE;
    }

    // Installs (or, when update, replaces the entry of) the folder's
    // database: every value in one rewrite of the store, so that the
    // database is wholly installed or not at all.
    static HRESULT Enter(const std::string& folder, bool update) {
        std::string name;
        LONG version = 0;
        if (FAILED(Inspect(folder, &name, &version))) return E_INVALIDARG;
        zl::RegistryTransaction t;
        const std::string key = DatabaseKey(name), geo = GeoDatabaseKey(name);
        auto readDword = [&t](const std::string& k, const char* value, DWORD* out) {
            DWORD type = 0;
            std::string data;
            const LONG rc = t.QueryValue(HKEY_LOCAL_MACHINE, k.c_str(), value, &type, &data);
            if (rc != ERROR_SUCCESS || type != REG_DWORD || data.size() != sizeof *out) return false;
            std::memcpy(out, data.data(), sizeof *out);
            return true;
        };
        auto setDword = [&t](const std::string& k, const char* value, DWORD v) {
            return t.SetValue(HKEY_LOCAL_MACHINE, k.c_str(), value, REG_DWORD, &v, sizeof v);
        };
        DWORD id = 0, next = 0;
        const bool installed = readDword(key, "Id", &id);
        if (!installed) readDword(kInstallationEnumKey, "NextId", &next);
        if (LONG rc = t.Failure()) return HRESULT_FROM_WIN32(rc);
        if (installed != update) return update ? E_INVALIDARG : HRESULT_FROM_WIN32(183 /*ERROR_ALREADY_EXISTS*/);
        std::string path = folder;
        while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
        LONG rc = installed ? ERROR_SUCCESS : setDword(kInstallationEnumKey, "NextId", next + 1);
        if (rc == ERROR_SUCCESS) rc = setDword(key, "Version", DWORD(version));
        const std::string volume = key + "\\Volumes\\00";
        if (rc == ERROR_SUCCESS) rc = t.SetString(HKEY_LOCAL_MACHINE, volume.c_str(), "", path.c_str());
        if (rc == ERROR_SUCCESS) rc = t.SetString(HKEY_LOCAL_MACHINE, geo.c_str(), "Path", path.c_str());
        if (rc == ERROR_SUCCESS)
            rc = t.SetString(HKEY_LOCAL_MACHINE, geo.c_str(), "TopicID", "{B1A71F40-E933-11d3-9102-00105A1FEC4B}");
        if (rc == ERROR_SUCCESS && !installed) rc = setDword(key, "Id", next);
        // A new database becomes the current one in the same commit when no
        // installed database is current, as the wizard's first page would
        // make it next: the first by name.  Installed and current come
        // together, and a run cut short between the two leaves neither half.
        if (rc == ERROR_SUCCESS && !installed) {
            std::vector<Entry> all;
            if (HRESULT hr = Databases(&all); FAILED(hr)) return hr;
            const std::string current = t.QueryString(HKEY_LOCAL_MACHINE, kInstallationEnumKey, "Current");
            const bool valid = std::any_of(all.begin(), all.end(), [&](const Entry& e) { return e.name == current; });
            if (!valid) {
                std::string first = name;
                for (const Entry& e : all) first = std::min(first, e.name);
                rc = t.SetString(HKEY_LOCAL_MACHINE, kInstallationEnumKey, "Current", first.c_str());
            }
        }
        if (rc == ERROR_SUCCESS) rc = t.Commit();
        return HRESULT_FROM_WIN32(rc);
    }
};

class ChartCatalogueServer : public zl::ComObject<ChartCatalogueServer, IChartCatalogueServer> {
public:
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT SelectDatabase(BSTR name) override {
        return zl::ComCall([&]() -> HRESULT {
            if (auto hr = zl::faults::Check("catalogue.selectdatabase")) return *hr;
            const std::string n = zl::BstrToAnsi(name);
            DWORD id = 0;
            if (!SafeName(n)) return E_INVALIDARG;
            if (LONG rc = ReadDword(DatabaseKey(n), "Id", &id); rc != ERROR_SUCCESS)
                return Missing(rc) ? E_INVALIDARG : HRESULT_FROM_WIN32(rc);
            zl::RegistryTransaction t;
            LONG rc = t.SetString(HKEY_LOCAL_MACHINE, kInstallationEnumKey, "Current", n.c_str());
            if (rc == ERROR_SUCCESS) rc = t.Commit();
            return HRESULT_FROM_WIN32(rc);
        });
    }
};

HRESULT Register(REFCLSID clsid, zl::CreateObjectFn create) {
    ComPtr<IClassFactory> factory;
    HRESULT hr = zl::CreateClassFactory(create, &zl::ThisModule(), IID_IClassFactory,
                                        reinterpret_cast<void**>(factory.put()));
    if (FAILED(hr)) return hr;
    zl::RevokeClassObject(clsid);
    return zl::RegisterClassObject(clsid, factory.get());
}

}  // namespace

HRESULT RegisterDatabaseInstallServers() {
    HRESULT hr = Register(CLSID_DatabaseRegistryServer, &DatabaseRegistryServer::CreateObject);
    if (SUCCEEDED(hr)) hr = Register(CLSID_ChartCatalogueServer, &ChartCatalogueServer::CreateObject);
    if (SUCCEEDED(hr)) hr = Register(CLSID_FolderPickerControl, [](IUnknown* outer, REFIID riid, void** ppv) {
        if (outer) return CLASS_E_NOAGGREGATION;
        return CreateFolderPickerControl(riid, ppv);
    });
    return hr;
}
