// Description files.  See descriptions.h.
#include "descriptions.h"

#include "file_reads.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "platform/owners.h"
#include "platform/threads.h"
#include "toolkit/base/RegistryKeyPath.h"

using namespace toolkit::base;

namespace chartinfo {
namespace {

// The value without its last character (the stored folders end with "\"),
// in the Windows form the file layer takes.
std::string FolderValue(const std::string& key, const char* value) {
    const StringBuffer v = RegistryKeyPath(HKEY_LOCAL_MACHINE).readString(key.c_str(), value, "");
    std::string s = v.c_str();
    if (!s.empty()) s.pop_back();
    return s;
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

// The text of a description file found in a folder: kDescrUnreadable when
// it cannot be opened or read, E_OUTOFMEMORY past the cap.
HRESULT ReadFolderText(const std::string& path, std::string* text) {
    switch (ReadWholeFile(path, kMaxDescriptionText, text)) {
        case WholeFileResult::kRead: return S_OK;
        case WholeFileResult::kTooLarge: return E_OUTOFMEMORY;
        case WholeFileResult::kUnreadable: break;
    }
    return kDescrUnreadable;
}

// Copies the stream from its start into a new file: written aside in the
// folder and given `path` only whole (platform/files.h), never over
// anything already there.  ERROR_FILE_EXISTS when the name was taken.
DWORD CopyStreamTo(IStream* stream, const std::string& path, zl::FileIdentity* made) {
    if (FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr))) return ERROR_READ_FAULT;
    zl::FileReplacement out;
    if (const DWORD e = out.Begin(path.c_str(), {zl::kReplaceNoClobber})) return e;
    char block[1024];
    for (;;) {
        ULONG got = 0;
        if (FAILED(stream->Read(block, sizeof block, &got)) || got == 0) break;
        if (const DWORD e = out.Write(block, got)) return e;
    }
    const DWORD e = out.Commit();
    *made = out.Made();
    // Only the folder's flush failed: the whole copy is under its name.
    return out.Replaced() ? ERROR_SUCCESS : e;
}

bool NameTaken(const std::string& path) {
    WIN32_FIND_DATAA entry{};
    const HANDLE find = FindFirstFileA(path.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

// Copies the stream into a new file of the temporary folder: under the
// chart's name when nothing is there, else under a unique name ending in
// it.  Nothing already there, a file of an earlier copy or a link planted
// under the name, is ever opened, truncated or followed, and a failure or a
// kill at any step leaves no part of a picture under a name.
bool CopyToTemp(IStream* stream, const std::string& name, std::string* ansiPath, zl::FileIdentity* made) {
    char temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) return false;
    static std::atomic<unsigned> serial{GetCurrentProcessId()};
    constexpr int kAttempts = 100;
    std::string path = temp + name;
    for (int i = 0; i < kAttempts; ++i) {
        // Any entry under the name, a link leading nowhere included, takes it.
        if (!NameTaken(path)) {
            const DWORD e = CopyStreamTo(stream, path, made);
            if (e == ERROR_SUCCESS) {
                *ansiPath = path;
                return true;
            }
            if (e != ERROR_FILE_EXISTS) return false;
        }
        char unique[16];
        std::snprintf(unique, sizeof unique, "~%X-", serial++);
        path = temp + (unique + name);
    }
    return false;
}

}  // namespace

std::string DescriptionBaseName(const std::string& name) {
    const size_t cut = name.find_last_of("\\/:");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    if (base == "." || base == "..") return "";
    return base;
}

std::string FindInFolder(const std::string& folder, const std::string& name) {
    std::vector<std::string> subfolders;
    WIN32_FIND_DATAA entry{};
    const HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return "";
    std::string found;
    do {
        const std::string child = entry.cFileName;
        if (child == "." || child == "..") continue;
        const DWORD a = entry.dwFileAttributes;
        if (a & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) subfolders.push_back(folder + "\\" + child);  // links to folders are not walked
        } else if (zl::AnsiCompareNoCase(child, name) == 0) {
            found = folder + "\\" + child;
        }
    } while (found.empty() && FindNextFileA(find, &entry));
    FindClose(find);
    for (std::size_t i = 0; found.empty() && i < subfolders.size(); ++i) found = FindInFolder(subfolders[i], name);
    return found;
}

HRESULT LoadDescriptionText(const std::string& rawName, IGeoDatabase* db, std::string* text) {
    const std::string name = DescriptionBaseName(rawName);
    if (name.empty()) return kDescrNotFound;
    if (ComPtr<IStream> stream = OpenStored(db, name)) {
        ULONGLONG size = 0;
        HRESULT hr = stream->Seek(0, STREAM_SEEK_END, &size);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = stream->Seek(0, STREAM_SEEK_SET, nullptr))) return hr;
        if (size > kMaxDescriptionText) return E_OUTOFMEMORY;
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
    return ReadFolderText(path, text);
}

HRESULT LoadDescriptionPicture(const std::string& rawName, IGeoDatabase* db, std::string* path, std::string* copy,
                               zl::FileIdentity* copyIdentity) {
    if (copy) copy->clear();
    if (copyIdentity) *copyIdentity = {};
    const std::string name = DescriptionBaseName(rawName);
    if (name.empty()) return kDescrNotFound;
    if (ComPtr<IStream> stream = OpenStored(db, name)) {
        std::string target;
        zl::FileIdentity made;
        if (!CopyToTemp(stream.get(), name, &target, &made)) return kDescrNoTempCopy;
        if (copyIdentity) *copyIdentity = made;
        *path = zl::ToNativePath(target.c_str());
        if (copy) *copy = target;
        return S_OK;
    }
    const std::string found = FindInFolders(db, name);
    if (found.empty()) return kDescrNotFound;
    *path = zl::ToNativePath(found.c_str());
    return path->empty() ? kDescrNotFound : S_OK;
}

}  // namespace chartinfo
