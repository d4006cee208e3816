// The database registry server and the chart catalogue server.  Installed
// databases live in the registry below kInstallationEnumKey, one sub-key each,
// ordered by name; a database is installed in place (its folder stays where it
// is) and is also entered where the chart engine looks databases up, so that
// it opens by name.  A folder holds a chart database when it holds S-57 cells
// (*.000); its name is that of the folder, or the NAME line of a "DBINFO.TXT"
// in it, and its version the VERSION line there (1 without).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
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

std::string ReadString(HKEY root, const std::string& key, const char* value) {
    HKEY k = 0;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
    char buf[1024] = {};
    DWORD size = sizeof buf - 1, type = 0;
    const LONG rc = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    return std::string(buf, strnlen(buf, sizeof buf));
}

bool ReadDword(const std::string& key, const char* value, DWORD* out) {
    HKEY k = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    DWORD size = sizeof *out, type = 0;
    const LONG rc = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_DWORD;
}

HRESULT Write(const std::string& key, const char* value, DWORD type, const void* data, DWORD size) {
    HKEY k = 0;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    rc = RegSetValueExA(k, value, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}
HRESULT WriteString(const std::string& key, const char* value, const std::string& text) {
    return Write(key, value, REG_SZ, text.c_str(), DWORD(text.size() + 1));
}
HRESULT WriteDword(const std::string& key, const char* value, DWORD v) {
    return Write(key, value, REG_DWORD, &v, sizeof v);
}

std::string DatabaseKey(const std::string& name) { return std::string(kInstallationEnumKey) + "\\" + name; }

struct Entry {
    std::string name;
    DWORD id = 0;
};

// The installed databases in name order.
std::vector<Entry> Databases() {
    std::vector<Entry> out;
    HKEY k = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallationEnumKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        char name[256] = {};
        DWORD len = sizeof name;
        if (RegEnumKeyExA(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        Entry e{name};
        if (ReadDword(DatabaseKey(e.name), "Id", &e.id)) out.push_back(e);
    }
    RegCloseKey(k);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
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

// The database of a folder: false when the folder holds no cells.
bool Inspect(const std::string& folder, std::string* name, LONG* version) {
    const std::string native = zl::ToNativePath(folder.c_str());
    std::error_code ec;
    if (native.empty() || !fs::is_directory(native, ec)) return false;
    bool cells = false;
    for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        if (it->is_regular_file(ec) && ext == ".000") cells = true;
    }
    if (!cells) return false;
    fs::path p = fs::path(native).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    // The name is shown to the user and typed by the user: never the alias
    // by which the code page reaches a folder it cannot name.
    name->clear();
    if (auto readable = DatabaseNameOf(p.filename().string())) *name = *readable;
    *version = 1;
    std::ifstream info(fs::path(native) / "DBINFO.TXT");
    for (std::string line; std::getline(info, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("NAME=", 0) == 0) *name = line.substr(5);
        if (line.rfind("VERSION=", 0) == 0) *version = LONG(std::strtol(line.c_str() + 8, nullptr, 10));
    }
    return SafeName(*name);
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
            *count = LONG(Databases().size());
            return S_OK;
        });
    }
    HRESULT GetName(LONG index, BSTR* name) override {
        return zl::ComCall([&]() -> HRESULT {
            if (!name) return E_POINTER;
            *name = nullptr;
            if (auto hr = zl::faults::Check("dbregistry.getname")) return *hr;
            const auto all = Databases();
            if (index < 0 || size_t(index) >= all.size()) return E_INVALIDARG;
            *name = zl::Bstr::FromAnsi(all[size_t(index)].name).Detach();
            return S_OK;
        });
    }
    HRESULT GetVersion(LONG id, LONG* version) override {
        return zl::ComCall([&]() -> HRESULT {
            if (!version) return E_POINTER;
            if (auto hr = zl::faults::Check("dbregistry.getversion")) return *hr;
            for (const Entry& e : Databases())
                if (LONG(e.id) == id) {
                    DWORD v = 0;
                    if (!ReadDword(DatabaseKey(e.name), "Version", &v)) return E_FAIL;
                    *version = LONG(v);
                    return S_OK;
                }
            return E_INVALIDARG;
        });
    }
    HRESULT GetFlags(LONG index, LONG* flags) override {
        return zl::ComCall([&]() -> HRESULT {
            if (!flags) return E_POINTER;
            if (auto hr = zl::faults::Check("dbregistry.getflags")) return *hr;
            const auto all = Databases();
            if (index < 0 || size_t(index) >= all.size()) return E_INVALIDARG;
            *flags = kDatabaseSelectable;
            return S_OK;
        });
    }
    HRESULT GetCurrent(LONG* index) override {
        return zl::ComCall([&]() -> HRESULT {
            if (!index) return E_POINTER;
            if (auto hr = zl::faults::Check("dbregistry.getcurrent")) return *hr;
            const std::string current = ReadString(HKEY_LOCAL_MACHINE, kInstallationEnumKey, "Current");
            const auto all = Databases();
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
            if (!Inspect(zl::BstrPathToAnsi(folder), &n, &v)) return E_FAIL;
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
    HRESULT Uninstall(LONG id) override {
        return zl::ComCall([&]() -> HRESULT {
            if (auto hr = zl::faults::Check("dbregistry.uninstall")) return *hr;
            for (const Entry& e : Databases())
                if (LONG(e.id) == id) {
                    HKEY k = 0;
                    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallationEnumKey, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS)
                        return E_FAIL;
                    const LONG rc = RegDeleteTreeA(k, e.name.c_str());
                    RegCloseKey(k);
                    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
                    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGeoDatabaseEnumKey, 0, KEY_ALL_ACCESS, &k) ==
                        ERROR_SUCCESS) {
                        RegDeleteTreeA(k, e.name.c_str());
                        RegCloseKey(k);
                    }
                    return S_OK;
                }
            return E_INVALIDARG;
        });
    }
    HRESULT FindByName(BSTR name, LONG* id) override {
        return zl::ComCall([&]() -> HRESULT {
            if (!id) return E_POINTER;
            *id = -1;
            if (auto hr = zl::faults::Check("dbregistry.findbyname")) return *hr;
            const std::string n = zl::BstrToAnsi(name);
            for (const Entry& e : Databases())
                if (zl::AnsiCompareNoCase(e.name, n) == 0) {
                    *id = LONG(e.id);
                    return S_OK;
                }
            return S_FALSE;
        });
    }

private:
    // Installs (or, when update, replaces the entry of) the folder's database.
    static HRESULT Enter(const std::string& folder, bool update) {
        std::string name;
        LONG version = 0;
        if (!Inspect(folder, &name, &version)) return E_INVALIDARG;
        DWORD id = 0;
        const bool installed = ReadDword(DatabaseKey(name), "Id", &id);
        if (installed != update) return update ? E_INVALIDARG : HRESULT_FROM_WIN32(183 /*ERROR_ALREADY_EXISTS*/);
        if (!installed) {
            DWORD next = 0;
            ReadDword(kInstallationEnumKey, "NextId", &next);
            id = next;
            if (HRESULT hr = WriteDword(kInstallationEnumKey, "NextId", next + 1); FAILED(hr)) return hr;
        }
        std::string path = folder;
        while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
        const std::string key = DatabaseKey(name);
        HRESULT hr = WriteDword(key, "Version", DWORD(version));
        if (SUCCEEDED(hr)) hr = WriteString(key + "\\Volumes\\00", "", path);
        if (SUCCEEDED(hr)) hr = WriteString(std::string(kGeoDatabaseEnumKey) + "\\" + name, "Path", path);
        if (SUCCEEDED(hr))
            hr = WriteString(std::string(kGeoDatabaseEnumKey) + "\\" + name, "TopicID",
                             "{B1A71F40-E933-11d3-9102-00105A1FEC4B}");
        // The id last: a half-written entry is not listed.
        if (SUCCEEDED(hr) && !installed) hr = WriteDword(key, "Id", id);
        return hr;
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
            if (!SafeName(n) || !ReadDword(DatabaseKey(n), "Id", &id)) return E_INVALIDARG;
            return WriteString(kInstallationEnumKey, "Current", n);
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
