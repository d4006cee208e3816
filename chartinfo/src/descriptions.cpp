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
#include "platform/handles.h"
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

// Creates the file of a temporary copy: under the chart's name when nothing
// is there, else under a unique name ending in it.  The file is always made
// new, so neither a file of an earlier copy nor a link planted under the
// name is ever opened, truncated or followed.
HANDLE CreateTempCopy(const std::string& name, std::string* ansiPath) {
    char temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) return INVALID_HANDLE_VALUE;
    static std::atomic<unsigned> serial{GetCurrentProcessId()};
    constexpr int kAttempts = 100;
    std::string path = temp + name;
    for (int i = 0; i < kAttempts; ++i) {
        const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
        if (h != INVALID_HANDLE_VALUE) {
            *ansiPath = path;
            return h;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return INVALID_HANDLE_VALUE;
        char unique[16];
        std::snprintf(unique, sizeof unique, "~%X-", serial++);
        path = temp + (unique + name);
    }
    return INVALID_HANDLE_VALUE;
}

// Copies the stream into the new file in blocks of 1024 bytes until a read
// gives nothing; false when a write fails.
bool CopyStream(IStream* stream, HANDLE file) {
    char block[1024];
    for (;;) {
        ULONG got = 0;
        if (FAILED(stream->Read(block, sizeof block, &got)) || got == 0) return true;
        DWORD written = 0;
        if (!WriteFile(file, block, got, &written, nullptr) || written != got) return false;
    }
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

HRESULT LoadDescriptionPicture(const std::string& rawName, IGeoDatabase* db, std::string* path, std::string* copy) {
    if (copy) copy->clear();
    const std::string name = DescriptionBaseName(rawName);
    if (name.empty()) return kDescrNotFound;
    if (ComPtr<IStream> stream = OpenStored(db, name)) {
        std::string target;
        zl::FileHandle file(CreateTempCopy(name, &target));
        if (!file.IsOpen()) return kDescrNoTempCopy;
        if (!CopyStream(stream.get(), file.get())) {
            file.Close();
            DeleteFileA(target.c_str());
            return kDescrNoTempCopy;
        }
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
