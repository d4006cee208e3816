// The log book archive.
#include "Archive.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "logbook/DayFiles.h"
#include "toolkit/base/StringBuffer.h"
#include "toolkit/base/TextLookup.h"
#include "platform/comrt.h"
#include "platform/handles.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

using namespace toolkit::base;

namespace logbook {

namespace {

// Sets the error code and fails the frame.
#define ARCHIVE_FAIL(frame, code) \
    do {                          \
        error_ = (code);          \
        JOURNAL_FAIL(frame, E_FAIL); \
    } while (0)

constexpr const char* kClass = "CLogbookArchiver";
// The error log names each class's source by its long-standing name, the one
// that readers of the log (and the tools that sift it) know it by.
constexpr const char* kSource = "LogbookArchiver.cpp";

// Codes 18 and 19 are this archive's own: a day is never packed into an entry
// that another day already holds, nor under a name the entry cannot keep.
constexpr int kErrorCount = 20;
constexpr const char* kErrorTexts[kErrorCount] = {
    "Ok",
    "ICrypt component not available.",
    "Cannot open an archive.",
    "Invalid Logbook path.",
    "Invalid archive format.",
    "Error reading archive.",
    "Error updating archive.",
    "Archive was not opened.",
    "Error processing files. Try single file operation.",
    "File not found.",
    "Cannot open logbook file.",
    "Error reading logbook file.",
    "Error compressing logbbok file.",
    "Archive expand failed.",
    "Archive update failed.",
    "Error decompressing data.",
    "Error writing file",
    "No such file in archive",
    "Day name too long for the archive.",
    "Another day is archived under this name.",
};

// Closes a file handle when it goes out of scope.
struct FileHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// The packer's result bytes; false when the array cannot be used.
bool TakeArray(SAFEARRAY* packed, std::vector<BYTE>* out) {
    const zl::SafeArray owner = zl::SafeArray::Attach(packed);
    SAFEARRAY* sa = owner.get();
    if (!sa) return false;
    bool ok = false;
    if (SUCCEEDED(SafeArrayLock(sa))) {
        LONG lo = 0, hi = -1;
        if (SafeArrayGetDim(sa) == 1 && SUCCEEDED(SafeArrayGetLBound(sa, 1, &lo)) &&
            SUCCEEDED(SafeArrayGetUBound(sa, 1, &hi))) {
            const std::uint64_t bytes = std::uint64_t(std::max<LONG>(hi - lo + 1, 0)) * SafeArrayGetElemsize(sa);
            if (bytes <= 0x7FFFFFFFu) {
                out->assign(static_cast<const BYTE*>(sa->pvData), static_cast<const BYTE*>(sa->pvData) + bytes);
                ok = true;
            }
        }
        SafeArrayUnlock(sa);
    }
    return ok;
}

}  // namespace

const char* ArchiveErrorDefault(LONG code) { return code >= 0 && code < kErrorCount ? kErrorTexts[code] : ""; }

std::string ArchiveErrorText(LONG code) {
    // Looked up once, on first use, each text kept in its own copy.
    static std::once_flag once;
    static std::string texts[kErrorCount];
    std::call_once(once, [] {
        for (int i = 0; i < kErrorCount; ++i) texts[i] = LookupText("LogbookArchiver", i + 1, kErrorTexts[i]);
    });
    return code >= 0 && code < kErrorCount ? texts[code] : std::string();
}

Archive::~Archive() { CloseArchiveFile(); }

HRESULT Archive::Frame(const char* method, int line, const std::function<void(ErrorFrame&)>& body) {
    return RunFrame(errors_, kClass, kSource, method, line, body);
}

void Archive::CloseArchiveFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    open_ = false;
}

int Archive::Find(const std::string& name) const {
    const std::string key = name.substr(0, 8);
    for (size_t i = 0; i < entries_.size(); ++i)
        if (compareNoCase(entries_[i].name.c_str(), key.c_str()) == 0) return int(i);
    return -1;
}

void Archive::Sort() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [&](const Entry& a, const Entry& b) { return NameBefore(a.name, b.name, sortMode_); });
}

bool Archive::ReadEntryHeader(std::uint32_t offset, ArchiveEntryHeader* h, DWORD fileSize) {
    if (std::uint64_t(offset) + sizeof *h > fileSize) return false;
    if (!FileReadAt(file_, offset, h, sizeof *h) || h->marker != kEntryMarker) return false;
    // Both packed parts must lie inside the archive.
    return std::uint64_t(offset) + sizeof *h + h->lbkPacked + h->lbtPacked <= fileSize;
}

HRESULT Archive::Open(const std::string& file, const std::string& folder) {
    return Frame("Open", __LINE__, [&](ErrorFrame& f) {
        error_ = 0;
        if (open_) Close();
        entries_.clear();
        header_ = {kArchiveMagic, 0};
        auto fail = [&](LONG code) {
            error_ = code;
            CloseArchiveFile();
            JOURNAL_FAIL(f, E_FAIL);
        };
        if (!packer_ && FAILED(CoCreateInstance(CLSID_Crypt, nullptr, CLSCTX_ALL, ICrypt::iid, packer_.put_void())))
            fail(1);
        bool isNew = true;
        if (FileExists(file.c_str())) {
            file_ = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, 0);
            DWORD size = 0;
            isNew = file_ != INVALID_HANDLE_VALUE && FileSize(file_, &size) && size == 0;
        } else {
            file_ = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_ARCHIVE, 0);
        }
        if (file_ == INVALID_HANDLE_VALUE) fail(2);
        folder_ = folder;
        if (!DirectoryExists(folder_.c_str())) fail(3);
        sortMode_ = 1;
        if (isNew) {
            if (!FileWriteAt(file_, 0, &header_, sizeof header_)) fail(6);
        } else {
            DWORD size = 0;
            if (!FileSize(file_, &size) || !FileReadAt(file_, 0, &header_, sizeof header_) ||
                header_.magic != kArchiveMagic)
                fail(4);
            std::uint32_t offset = sizeof header_;
            for (unsigned i = 0; i < header_.count; ++i) {
                ArchiveEntryHeader h;
                if (!ReadEntryHeader(offset, &h, size)) fail(5);
                entries_.push_back({offset, std::string(h.name, strnlen(h.name, sizeof h.name))});
                offset += std::uint32_t(sizeof h) + h.lbkPacked + h.lbtPacked;
            }
            Sort();
        }
        open_ = true;
    });
}

HRESULT Archive::Close() {
    error_ = 0;
    if (!open_) {
        error_ = 7;
        return E_FAIL;
    }
    CloseArchiveFile();
    return S_OK;
}

HRESULT Archive::CompressFile(HANDLE file, DWORD size, std::vector<BYTE>* packed) {
    return Frame("CompressFile", __LINE__, [&](ErrorFrame& f) {
        std::vector<BYTE> bytes(size);
        if (size && !FileReadAt(file, 0, bytes.data(), size)) {
            ARCHIVE_FAIL(f, 11);
        }
        SAFEARRAY* sa = nullptr;
        if (FAILED(packer_->Compress(bytes.data(), LONG(size), &sa)) || !TakeArray(sa, packed)) {
            ARCHIVE_FAIL(f, 12);
        }
    });
}

HRESULT Archive::CompressEntry(const std::string& name) {
    return Frame("CompressEntry", __LINE__, [&](ErrorFrame& f) {
        auto fail = [&](LONG code) { ARCHIVE_FAIL(f, code); };
        const std::string paths[2] = {DayFilePath(folder_, name, ".lbk"), DayFilePath(folder_, name, ".lbt")};
        FileHandle day[2];
        DWORD sizes[2] = {0, 0};
        std::vector<BYTE> packed[2];
        for (int i = 0; i < 2; ++i) {
            if (!FileExists(paths[i].c_str())) fail(9);
            day[i].h = CreateFileA(paths[i].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, 0);
            if (day[i].h == INVALID_HANDLE_VALUE) fail(10);
            if (!FileSize(day[i].h, &sizes[i])) fail(11);
        }
        for (int i = 0; i < 2; ++i)
            if (FAILED(CompressFile(day[i].h, sizes[i], &packed[i]))) JOURNAL_FAIL(f, E_FAIL);
        ArchiveEntryHeader h{};
        h.marker = kEntryMarker;
        h.lbkSize = sizes[0];
        h.lbkPacked = std::uint32_t(packed[0].size());
        h.lbtSize = sizes[1];
        h.lbtPacked = std::uint32_t(packed[1].size());
        std::memcpy(h.name, name.data(), std::min<size_t>(name.size(), 8));
        DWORD o = 0;
        const std::uint64_t end = std::uint64_t(sizeof h) + h.lbkPacked + h.lbtPacked;
        // The count is 16 bits and offsets are 32-bit moves: neither may wrap.
        if (header_.count == 0xFFFF || !FileSize(file_, &o) || o + end > 0x7FFFFFFFu) fail(13);
        if (!FileTruncate(file_, LONG(o + end), FILE_BEGIN)) fail(13);
        const bool written = FileWriteAt(file_, o, &h, sizeof h) &&
                             FileWrite(file_, packed[0].data(), h.lbkPacked, false) &&
                             FileWrite(file_, packed[1].data(), h.lbtPacked, false);
        if (!written) {
            FileTruncate(file_, LONG(o), FILE_BEGIN);
            fail(14);
        }
        ++header_.count;
        if (!FileWriteAt(file_, 0, &header_, sizeof header_)) {
            FileTruncate(file_, LONG(o), FILE_BEGIN);
            --header_.count;
            fail(14);
        }
        entries_.push_back({o, name.substr(0, 8)});
        Sort();
    });
}

bool Archive::ReadLiveDay(const std::string& name, std::vector<BYTE> bytes[2]) {
    for (int i = 0; i < 2; ++i) {
        const std::string path = DayFilePath(folder_, name, i ? ".lbt" : ".lbk");
        if (!FileExists(path.c_str())) return false;
        FileHandle day;
        day.h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            0);
        DWORD size = 0;
        if (day.h == INVALID_HANDLE_VALUE || !FileSize(day.h, &size)) return false;
        bytes[i].resize(size);
        if (size && !FileReadAt(day.h, 0, bytes[i].data(), size)) return false;
    }
    return true;
}

bool Archive::HoldsLiveDay(int index, const std::string& name) {
    std::vector<BYTE> live[2], stored[2];
    DWORD size = 0;
    ArchiveEntryHeader h;
    if (!ReadLiveDay(name, live) || !FileSize(file_, &size)) return false;
    const std::uint32_t offset = entries_[size_t(index)].offset;
    if (!ReadEntryHeader(offset, &h, size) || h.lbkSize != live[0].size() || h.lbtSize != live[1].size()) return false;
    // Unpacking reports its own failures; the codes of this check stay out.
    const LONG error = error_;
    const bool unpacked = SUCCEEDED(ExtractFile(offset + 26, h.lbkPacked, h.lbkSize, &stored[0])) &&
                          SUCCEEDED(ExtractFile(offset + 26 + h.lbkPacked, h.lbtPacked, h.lbtSize, &stored[1]));
    error_ = error;
    return unpacked && stored[0] == live[0] && stored[1] == live[1];
}

HRESULT Archive::Add(const std::string& names, bool deleteFiles, const ProgressFn& progress) {
    return Frame("Add", __LINE__, [&](ErrorFrame& f) {
        error_ = 0;
        if (!open_) {
            ARCHIVE_FAIL(f, 7);
        }
        const std::vector<std::string> list = SplitNames(names);
        for (size_t i = 0; i < list.size() && error_ == 0; ++i) {
            const std::string& name = list[i];
            // A name becomes part of a path: one with path parts of its own is refused.
            if (!IsPlainDayName(name.c_str())) {
                ARCHIVE_FAIL(f, 9);
            }
            // An entry keeps eight characters of its day's name: a longer name
            // would share its entry with the day of its first eight.
            if (name.size() > 8) {
                ARCHIVE_FAIL(f, 18);
            }
            const int index = Find(name);
            if (index < 0) {
                if (FAILED(CompressEntry(name))) JOURNAL_FAIL(f, E_FAIL);
            } else if (FileExists(DayFilePath(folder_, name, ".lbk").c_str()) && !HoldsLiveDay(index, name)) {
                // The entry under this name holds other bytes.  When it was
                // packed from a name differing in letter case, it is another
                // day's, and neither day may take the other's place.
                if (entries_[size_t(index)].name != name) {
                    ARCHIVE_FAIL(f, 19);
                }
                if (deleteFiles) {
                    // The day grew (or changed) since it was archived: its
                    // files are about to go, so the archive takes them as they
                    // are now, the new copy first, then the old one leaves.
                    const std::uint32_t old = entries_[size_t(index)].offset;
                    if (FAILED(CompressEntry(name))) JOURNAL_FAIL(f, E_FAIL);
                    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                                 [&](const Entry& e) { return e.offset == old; });
                    if (FAILED(DeleteEntry(int(it - entries_.begin())))) JOURNAL_FAIL(f, E_FAIL);
                }
            }
            // Only files the archive holds byte for byte are deleted; a day
            // written to meanwhile stays.
            if (deleteFiles) {
                const int held = Find(name);
                if (held >= 0 && HoldsLiveDay(held, name)) {
                    FileDelete(DayFilePath(folder_, name, ".lbk").c_str());
                    FileDelete(DayFilePath(folder_, name, ".lbt").c_str());
                }
            }
            if (progress) progress(LONG((i + 1) * 100 / list.size()));
        }
    });
}

HRESULT Archive::ExtractFile(std::uint32_t offset, std::uint32_t packed, std::uint32_t size, std::vector<BYTE>* out) {
    return Frame("ExtractFile", __LINE__, [&](ErrorFrame& f) {
        std::vector<BYTE> bytes(packed);
        if (packed && !FileReadAt(file_, offset, bytes.data(), packed)) {
            ARCHIVE_FAIL(f, 5);
        }
        SAFEARRAY* sa = nullptr;
        if (FAILED(packer_->Decompress(bytes.data(), LONG(packed), &sa)) || !TakeArray(sa, out) ||
            out->size() != size) {
            ARCHIVE_FAIL(f, 15);
        }
    });
}

HRESULT Archive::ExtractEntry(const std::string& name) {
    return Frame("ExtractEntry", __LINE__, [&](ErrorFrame& f) {
        auto fail = [&](LONG code) { ARCHIVE_FAIL(f, code); };
        const int index = Find(name);
        DWORD size = 0;
        ArchiveEntryHeader h;
        if (index < 0 || !FileSize(file_, &size)) fail(5);
        const std::uint32_t offset = entries_[size_t(index)].offset;
        if (!ReadEntryHeader(offset, &h, size)) fail(5);
        // Both files are unpacked and checked before a live day file is touched.
        std::vector<BYTE> bytes[2];
        if (FAILED(ExtractFile(offset + 26, h.lbkPacked, h.lbkSize, &bytes[0])) ||
            FAILED(ExtractFile(offset + 26 + h.lbkPacked, h.lbtPacked, h.lbtSize, &bytes[1])))
            JOURNAL_FAIL(f, E_FAIL);
        const std::string paths[2] = {DayFilePath(folder_, name, ".lbk"), DayFilePath(folder_, name, ".lbt")};
        const std::string temps[2] = {paths[0] + ".part", paths[1] + ".part"};
        auto removeTemps = [&] {
            for (const auto& t : temps) FileDelete(t.c_str());
        };
        for (int i = 0; i < 2; ++i) {
            FileHandle out;
            out.h = CreateFileA(temps[i].c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_ARCHIVE, 0);
            if (out.h == INVALID_HANDLE_VALUE) {
                removeTemps();
                fail(10);
            }
            if (!FileWrite(out.h, bytes[i].data(), DWORD(bytes[i].size()), true)) {
                CloseHandle(out.h);
                out.h = INVALID_HANDLE_VALUE;
                removeTemps();
                fail(16);
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (!MoveFileExA(temps[i].c_str(), paths[i].c_str(), MOVEFILE_REPLACE_EXISTING)) {
                removeTemps();
                fail(16);
            }
        }
    });
}

HRESULT Archive::Extract(const std::string& names, bool deleteEntries, const ProgressFn& progress) {
    return Frame("Extract", __LINE__, [&](ErrorFrame& f) {
        error_ = 0;
        if (!open_) {
            ARCHIVE_FAIL(f, 7);
        }
        const std::vector<std::string> list = SplitNames(names);
        for (size_t i = 0; i < list.size() && error_ == 0; ++i) {
            if (!IsPlainDayName(list[i].c_str()) || Find(list[i]) < 0) {
                ARCHIVE_FAIL(f, 17);
            }
            if (FAILED(ExtractEntry(list[i]))) JOURNAL_FAIL(f, E_FAIL);
            if (deleteEntries && FAILED(DeleteEntry(Find(list[i])))) JOURNAL_FAIL(f, E_FAIL);
            if (progress) progress(LONG((i + 1) * 100 / list.size()));
        }
    });
}

HRESULT Archive::DeleteEntry(int index) {
    return Frame("DeleteEntry", __LINE__, [&](ErrorFrame& f) {
        DWORD size = 0;
        ArchiveEntryHeader h;
        if (index < 0 || size_t(index) >= entries_.size() || !FileSize(file_, &size)) {
            ARCHIVE_FAIL(f, 5);
        }
        const std::uint32_t b = entries_[size_t(index)].offset;
        if (!ReadEntryHeader(b, &h, size)) {
            ARCHIVE_FAIL(f, 5);
        }
        const std::uint32_t length = 26 + h.lbkPacked + h.lbtPacked;
        // Once the tail starts moving, a failure leaves the file and the list
        // apart: the archive is closed rather than left to disagree.
        auto broken = [&](LONG code) {
            error_ = code;
            CloseArchiveFile();
            JOURNAL_FAIL(f, E_FAIL);
        };
        if (b + length != size) {
            std::vector<BYTE> tail(size - (b + length));
            if (!FileReadAt(file_, b + length, tail.data(), DWORD(tail.size()))) {
                ARCHIVE_FAIL(f, 5);
            }
            if (!FileWriteAt(file_, b, tail.data(), DWORD(tail.size()))) broken(14);
        }
        if (!FileTruncate(file_, LONG(size - length), FILE_BEGIN)) broken(14);
        --header_.count;
        if (!FileWriteAt(file_, 0, &header_, sizeof header_)) broken(14);
        entries_.erase(entries_.begin() + index);
        for (Entry& e : entries_)
            if (e.offset > b) e.offset -= length;
    });
}

HRESULT Archive::Delete(const std::string& names, const ProgressFn& progress) {
    return Frame("Delete", __LINE__, [&](ErrorFrame& f) {
        error_ = 0;
        if (!open_) {
            ARCHIVE_FAIL(f, 7);
        }
        const std::vector<std::string> list = SplitNames(names);
        for (size_t i = 0; i < list.size() && error_ == 0; ++i) {
            if (Find(list[i]) < 0) {
                ARCHIVE_FAIL(f, 17);
            }
            if (FAILED(DeleteEntry(Find(list[i])))) JOURNAL_FAIL(f, E_FAIL);
            if (progress) progress(LONG((i + 1) * 100 / list.size()));
        }
    });
}

HRESULT Archive::GetNames(std::string* names) {
    return Frame("GetNames", __LINE__, [&](ErrorFrame& f) {
        if (!names) JOURNAL_FAIL(f, E_INVALIDARG);
        error_ = 0;
        if (!open_) {
            ARCHIVE_FAIL(f, 7);
        }
        names->clear();
        for (size_t i = 0; i < entries_.size(); ++i) *names += (i ? "|" : "") + entries_[i].name;
    });
}

HRESULT Archive::GetNameByIndex(std::string* name, LONG index) {
    return Frame("GetNameByIndex", __LINE__, [&](ErrorFrame& f) {
        if (!name || index < 0 || size_t(index) >= entries_.size()) JOURNAL_FAIL(f, E_INVALIDARG);
        error_ = 0;
        if (!open_) {
            ARCHIVE_FAIL(f, 7);
        }
        *name = entries_[size_t(index)].name;
    });
}

HRESULT Archive::Flush() {
    error_ = 0;
    if (!open_) {
        error_ = 7;
        return E_FAIL;
    }
    FlushFileBuffers(file_);
    return S_OK;
}

HRESULT Archive::get_ErrorCode(LONG* v) {
    if (!v) return E_INVALIDARG;
    *v = error_;
    return S_OK;
}

HRESULT Archive::get_IsOpen(LONG* v) {
    if (!v) return E_INVALIDARG;
    *v = open_ ? 1 : 0;
    return S_OK;
}

HRESULT Archive::get_ErrorString(std::string* text) {
    return Frame("get_ErrorString", __LINE__, [&](ErrorFrame& f) {
        if (!text) JOURNAL_FAIL(f, E_INVALIDARG);
        *text = ArchiveErrorText(error_);
    });
}

HRESULT Archive::get_Size(LONG* v) {
    if (!v) return E_INVALIDARG;
    if (!open_) {
        error_ = 7;
        return E_FAIL;
    }
    *v = LONG(entries_.size());
    return S_OK;
}

HRESULT Archive::put_SortMode(LONG mode) {
    return Frame("put_SortMode", __LINE__, [&](ErrorFrame&) {
        sortMode_ = mode;
        if (entries_.size() >= 2) Sort();
    });
}

HRESULT Archive::get_SortMode(LONG* mode) {
    if (!mode) return E_INVALIDARG;
    *mode = sortMode_;
    return S_OK;
}

}  // namespace logbook
