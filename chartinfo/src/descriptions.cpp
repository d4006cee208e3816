// Description files.  See descriptions.h.
#include "descriptions.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/files.h"
#include "platform/owners.h"
#include "toolkit/base/RegistryKeyPath.h"

namespace chartinfo {
namespace {

namespace fs = std::filesystem;

// The value without its last character (the stored folders end with "\").
std::string FolderValue(const std::string& key, const char* value) {
    const StringBuffer v = RegistryKeyPath(HKEY_LOCAL_MACHINE).readString(key.c_str(), value, "");
    std::string s = v.c_str();
    if (s.empty()) return "";
    s.pop_back();
    return s.empty() ? "" : zl::ToNativePath(s.c_str());
}

ComPtr<IStream> OpenStored(IGeoDatabase* db, const std::string& name) {
    ComPtr<IGeoPictureSource> source;
    ComPtr<IGeoPictureStorage> storage;
    ComPtr<IStream> stream;
    if (!db || FAILED(db->QueryInterface(IGeoPictureSource::iid, source.put_void())) || !source ||
        FAILED(source->GetPictureStorage(storage.put())) || !storage)
        return stream;
    const std::u16string wide = zl::AnsiToUtf16(name);
    if (FAILED(storage->OpenStream(reinterpret_cast<LPCOLESTR>(wide.c_str()), nullptr, 0, 0, stream.put())))
        stream = nullptr;
    return stream;
}

std::string FindInFolders(IGeoDatabase* db, const std::string& name) {
    if (db) {
        zl::Bstr dbName;
        if (SUCCEEDED(db->get_Name(dbName.put())) && dbName.length() > 0) {
            const std::string folder = FolderValue("Pelagonv3\\Enum\\" + dbName.ansi() + "\\Volumes\\00", nullptr);
            if (!folder.empty()) {
                std::string found = FindInFolder(folder, name);
                if (!found.empty()) return found;
            }
        }
    }
    const std::string bases = FolderValue("Pelagonv3\\Enum", "BasesStore");
    return bases.empty() ? "" : FindInFolder(bases, name);
}

}  // namespace

std::string DescriptionBaseName(const std::string& name) {
    const size_t cut = name.find_last_of("\\/:");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    if (base == "." || base == "..") return "";
    return base;
}

std::string FindInFolder(const std::string& folder, const std::string& name) {
    std::error_code ec;
    std::vector<fs::path> subfolders;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        if (e.is_symlink(ec) && e.is_directory(ec)) continue;  // links to folders are not walked
        if (e.is_directory(ec)) {
            subfolders.push_back(e.path());
        } else if (zl::AnsiCompareNoCase(zl::Utf8ToAnsi(e.path().filename().string()), name) == 0) {
            return e.path().string();
        }
    }
    for (const fs::path& sub : subfolders) {
        std::string found = FindInFolder(sub.string(), name);
        if (!found.empty()) return found;
    }
    return "";
}

HRESULT LoadDescriptionText(const std::string& rawName, IGeoDatabase* db, std::string* text) {
    const std::string name = DescriptionBaseName(rawName);
    if (name.empty()) return kDescrNotFound;
    if (ComPtr<IStream> stream = OpenStored(db, name)) {
        ULONGLONG size = 0;
        HRESULT hr = stream->Seek(0, STREAM_SEEK_END, &size);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = stream->Seek(0, STREAM_SEEK_SET, nullptr))) return hr;
        if (size > 64u * 1024 * 1024) return E_OUTOFMEMORY;
        std::string buffer(size_t(size), '\0');
        ULONG got = 0;
        hr = stream->Read(buffer.data(), ULONG(size), &got);
        if (FAILED(hr)) return hr;
        if (got != size) return hr == S_OK ? S_FALSE : hr;
        *text = std::move(buffer);
        return S_OK;
    }
    const std::string path = FindInFolders(db, name);
    if (path.empty()) return kDescrNotFound;
    std::ifstream in(path, std::ios::binary);
    if (!in) return kDescrUnreadable;
    std::string buffer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return kDescrUnreadable;
    *text = std::move(buffer);
    return S_OK;
}

HRESULT LoadDescriptionPicture(const std::string& rawName, IGeoDatabase* db, std::string* path) {
    const std::string name = DescriptionBaseName(rawName);
    if (name.empty()) return kDescrNotFound;
    if (ComPtr<IStream> stream = OpenStored(db, name)) {
        char temp[261] = {};
        if (GetTempPathA(sizeof temp, temp) == 0) return kDescrNoTempCopy;
        const std::string target = zl::ToNativePath((std::string(temp) + name).c_str());
        if (target.empty()) return kDescrNoTempCopy;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) return kDescrNoTempCopy;
        char block[1024];
        for (;;) {
            ULONG got = 0;
            if (FAILED(stream->Read(block, sizeof block, &got)) || got == 0) break;
            out.write(block, got);
        }
        *path = target;
        return S_OK;
    }
    std::string found = FindInFolders(db, name);
    if (found.empty()) return kDescrNotFound;
    *path = std::move(found);
    return S_OK;
}

}  // namespace chartinfo
