// The log book archive.
#include "Archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "DayChange.h"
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

// Sets the error code and fails the frame; a failure a lock refused
// carries the lock's why into the error report.
#define ARCHIVE_FAIL(frame, code)                       \
    do {                                                \
        error_ = (code);                                \
        JOURNAL_FAIL_TEXT(frame, E_FAIL, LockFailure()); \
    } while (0)

constexpr const char* kClass = "CLogbookArchiver";
// The error log names each class's source by its long-standing name, the one
// that readers of the log (and the tools that sift it) know it by.
constexpr const char* kSource = "LogbookArchiver.cpp";

// Codes 18 to 21 are this archive's own: a day is never packed into an entry
// that another day already holds, nor under a name the entry cannot keep or
// the code page cannot hold, and a day whose files could not be deleted
// after it was archived is said to be so.
constexpr int kErrorCount = 22;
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
    "Day name has letters the code page cannot hold.",
    "Cannot delete logbook file.",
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

void Archive::ResetError() {
    error_ = 0;
    why_ = 0;
    lockFailure_.clear();
}

void Archive::RefuseChange() {
    RefusedByLock(2, readOnly_ + ": it is only read here; nothing changed", "the archive " + path_);
}

void Archive::RefusedByLock(LONG code, const std::string& failure, const std::string& what) {
    if (failure.empty()) return;  // the lock was not the cause
    lockCode_ = code;
    lockFailure_ = what + ": " + failure;
}

LONG Archive::RefusedInUse(LONG code, const std::string& name) {
    std::string inUse = DayAppendHeldText(folder_, name);
    if (inUse.empty()) {
        // Open for writing elsewhere: a recorder keeps the day's files so
        // while it runs, and files its first records a moment after.
        const std::string path = DayFilePath(folder_, name, ".lbk");
        const HANDLE probe = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, 0);
        if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
        else if (GetLastError() == ERROR_SHARING_VIOLATION)
            inUse = "another program (a recorder) has its files open for writing; try again when it stops";
    }
    if (!inUse.empty()) RefusedByLock(code, "it is in use: " + inUse, "day " + name);
    return code;
}

std::string Archive::LockFailure() const { return error_ == lockCode_ ? lockFailure_ : std::string(); }

std::string Archive::ErrorText() const {
    // A lock's refusal is no failure of a file: it says which store is held
    // and by whom, or which lock file cannot be used.
    // A step a full disk failed says so after its text.
    const std::string refused = LockFailure();
    if (!refused.empty()) return refused;
    return ArchiveErrorText(error_) + (error_ && IsDiskFull(why_) ? FullDiskCause() : std::string());
}

HRESULT Archive::Frame(const char* method, int line, const std::function<void(ErrorFrame&)>& body) {
    return RunFrame(errors_, kClass, kSource, method, line, body);
}

void Archive::CloseArchiveFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    open_ = false;
    lock_.Release();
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
        ResetError();
        if (open_) Close();
        entries_.clear();
        header_ = {kArchiveMagic, 0};
        auto fail = [&](LONG code) {
            CloseArchiveFile();
            ARCHIVE_FAIL(f, code);
        };
        if (!packer_ && FAILED(CoCreateInstance(CLSID_Crypt, nullptr, CLSCTX_ALL, ICrypt::iid, packer_.put_void())))
            fail(1);
        // The archive is held from before it is looked at until it is
        // closed: whether it exists, what it counts and where the next day
        // goes are what every step acts on.  Another holder refuses it.
        // One this process may not write is held shared, and only read.
        if (LockArchive(&lock_, file, 0, &readOnly_)) {
            RefusedByLock(2, lock_.Failure(), "the archive " + file);
            fail(2);
        }
        // No other process may write the archive while it is open; removing
        // a day puts a new archive in its place, which deletion sharing allows.
        constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
        const DWORD access = readOnly_.empty() ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        bool isNew = true;
        auto openExisting = [&] {
            file_ = CreateFileA(file.c_str(), access, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
            DWORD size = 0;
            isNew = file_ != INVALID_HANDLE_VALUE && FileSize(file_, &size) && size == 0;
        };
        if (FileExists(file.c_str())) {
            openExisting();
        } else {
            file_ = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_ARCHIVE, 0);
            // One that a program not holding the lock made meanwhile is
            // used as it is, never made again.
            if (file_ == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) openExisting();
        }
        if (file_ == INVALID_HANDLE_VALUE) {
            Because(GetLastError());
            fail(2);
        }
        // The aside file of a rewrite that a kill cut short (see
        // DeleteEntries): no rewrite is live while the lock is held.
        if (const std::string aside = file + ".zlpart"; readOnly_.empty() && FileExists(aside.c_str()))
            DeleteFileA(aside.c_str());
        path_ = file;
        folder_ = folder;
        if (!DirectoryExists(folder_.c_str())) fail(3);
        // Every run of the archive lists or changes the folder's days.
        FinishFolderChanges(folder_);
        sortMode_ = 1;
        if (isNew) {
            if (readOnly_.empty() && !FileWriteAt(file_, 0, &header_, sizeof header_)) {
                Because(GetLastError());
                fail(6);
            }
            end_ = sizeof header_;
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
            // The entry count is the archive's commit point: bytes behind the
            // last entry it counts are an append that never committed (a kill
            // or a failure before the count was written).  They are cut off,
            // and the next day goes where they began in any case.
            end_ = offset;
            if (size > end_ && readOnly_.empty()) FileTruncate(file_, LONG(end_), FILE_BEGIN);
            Sort();
        }
        open_ = true;
    });
}

HRESULT Archive::Close() {
    ResetError();
    if (!open_) {
        error_ = 7;
        return E_FAIL;
    }
    CloseArchiveFile();
    return S_OK;
}

HRESULT Archive::CompressFile(const std::vector<BYTE>& bytes, std::vector<BYTE>* packed) {
    return Frame("CompressFile", __LINE__, [&](ErrorFrame& f) {
        SAFEARRAY* sa = nullptr;
        if (FAILED(packer_->Compress(bytes.data(), LONG(bytes.size()), &sa)) || !TakeArray(sa, packed)) {
            ARCHIVE_FAIL(f, 12);
        }
    });
}

LONG Archive::ReadDay(const std::string& name, std::vector<BYTE> bytes[2]) {
    // The day is held as an opener holds it while it is read: a change of
    // the day's pair that a failure left is finished first, one that
    // another program is making is waited for a while, and refuses it
    // when it is not through by then.
    zl::NamedLock held;
    DayPair pair;
    if (!TakeDayForReading(&held, folder_, name, &pair)) {
        RefusedByLock(10, held.Failure(), "day " + name);
        return 10;
    }
    const std::string paths[2] = {pair.records, pair.remarks};
    FileHandle day[2];
    for (int i = 0; i < 2; ++i) {
        if (!FileExists(paths[i].c_str())) return RefusedInUse(9, name);
        day[i].h = CreateFileA(paths[i].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, 0);
        if (day[i].h == INVALID_HANDLE_VALUE) return RefusedInUse(10, name);
    }
    for (int i = 0; i < 2; ++i) {
        DWORD size = 0;
        if (!FileSize(day[i].h, &size)) return 11;
        bytes[i].resize(size);
        if (size && !FileReadAt(day[i].h, 0, bytes[i].data(), size)) return 11;
    }
    return 0;
}

HRESULT Archive::CompressEntry(const std::string& name, const std::vector<BYTE> bytes[2]) {
    return Frame("CompressEntry", __LINE__, [&](ErrorFrame& f) {
        auto fail = [&](LONG code) { ARCHIVE_FAIL(f, code); };
        std::vector<BYTE> packed[2];
        for (int i = 0; i < 2; ++i)
            if (FAILED(CompressFile(bytes[i], &packed[i]))) JOURNAL_FAIL(f, E_FAIL);
        ArchiveEntryHeader h{};
        h.marker = kEntryMarker;
        h.lbkSize = std::uint32_t(bytes[0].size());
        h.lbkPacked = std::uint32_t(packed[0].size());
        h.lbtSize = std::uint32_t(bytes[1].size());
        h.lbtPacked = std::uint32_t(packed[1].size());
        std::memcpy(h.name, name.data(), std::min<size_t>(name.size(), 8));
        // The new entry goes behind the last one the count covers.
        const DWORD o = end_;
        const std::uint64_t length = std::uint64_t(sizeof h) + h.lbkPacked + h.lbtPacked;
        // The count is 16 bits and offsets are 32-bit moves: neither may wrap.
        if (header_.count == 0xFFFF || o + length > 0x7FFFFFFFu) fail(13);
        if (!FileTruncate(file_, LONG(o + length), FILE_BEGIN)) {
            Because(GetLastError());
            FileTruncate(file_, LONG(o), FILE_BEGIN);
            fail(13);
        }
        // The entry is written and on the disk before the count covers it,
        // so the count never counts an entry that is not whole.
        const bool written = FileWriteAt(file_, o, &h, sizeof h) &&
                             FileWrite(file_, packed[0].data(), h.lbkPacked, false) &&
                             FileWrite(file_, packed[1].data(), h.lbtPacked, false) && FlushFileBuffers(file_);
        if (!written) {
            Because(GetLastError());
            FileTruncate(file_, LONG(o), FILE_BEGIN);
            fail(14);
        }
        // The count commits the entry: only while the archive's lock is
        // still this object's (see DeleteEntries).
        if (lock_.Verify()) {
            FileTruncate(file_, LONG(o), FILE_BEGIN);
            RefusedByLock(14, lock_.Failure(), "the archive " + path_);
            fail(14);
        }
        ++header_.count;
        if (!FileWriteAt(file_, 0, &header_, sizeof header_) || !FlushFileBuffers(file_)) {
            Because(GetLastError());
            // The count on the file may be the new one (a flush that failed
            // after the write): the old one goes back before the entry is cut
            // off.  When even that fails, which count the file holds is not
            // known here: the archive is closed, and opening it again finds
            // the entry whole and counted, or cut off.
            --header_.count;
            if (FileWriteAt(file_, 0, &header_, sizeof header_) && FlushFileBuffers(file_)) {
                FileTruncate(file_, LONG(o), FILE_BEGIN);
            } else {
                CloseArchiveFile();
            }
            fail(14);
        }
        end_ = DWORD(o + length);
        entries_.push_back({o, name.substr(0, 8)});
        Sort();
    });
}

bool Archive::EntryHolds(int index, const std::vector<BYTE> bytes[2]) {
    DWORD size = 0;
    ArchiveEntryHeader h;
    if (index < 0 || !FileSize(file_, &size)) return false;
    const std::uint32_t offset = entries_[size_t(index)].offset;
    if (!ReadEntryHeader(offset, &h, size) || h.lbkSize != bytes[0].size() || h.lbtSize != bytes[1].size())
        return false;
    // Unpacking reports its own failures; the codes of this check stay out.
    const LONG error = error_;
    std::vector<BYTE> stored[2];
    const bool unpacked = SUCCEEDED(ExtractFile(offset + 26, h.lbkPacked, h.lbkSize, &stored[0])) &&
                          SUCCEEDED(ExtractFile(offset + 26 + h.lbkPacked, h.lbtPacked, h.lbtSize, &stored[1]));
    error_ = error;
    return unpacked && stored[0] == bytes[0] && stored[1] == bytes[1];
}

bool Archive::HoldsLiveDay(int index, const std::string& name) {
    std::vector<BYTE> live[2];
    return ReadDay(name, live) == 0 && EntryHolds(index, live);
}

HRESULT Archive::Add(const std::string& names, bool deleteFiles, const ProgressFn& progress) {
    return Frame("Add", __LINE__, [&](ErrorFrame& f) {
        ResetError();
        if (!open_) {
            ARCHIVE_FAIL(f, 7);
        }
        if (!readOnly_.empty()) {
            RefuseChange();
            ARCHIVE_FAIL(f, 2);
        }
        const std::vector<std::string> list = SplitNames(names);
        // With delete, every day is packed and read back before the first
        // file goes, and each is held from its packing to its deletion, so
        // no record written meanwhile is lost: a failure anywhere before the
        // deletions leaves every day's files where they were.
        std::vector<std::unique_ptr<DayChange>> taken;
        std::vector<std::string> takenNames;
        std::vector<std::array<std::vector<BYTE>, 2>> takenBytes;
        auto findTaken = [&](const std::string& name) -> int {
            for (size_t t = 0; t < takenNames.size(); ++t)
                if (compareNoCase(takenNames[t].c_str(), name.c_str()) == 0) return int(t);
            return -1;
        };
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
            std::vector<BYTE> day[2];
            if (deleteFiles) {
                if (findTaken(name) >= 0) continue;  // named twice: packed once, deleted once
                auto change = std::make_unique<DayChange>(folder_, name);
                DWORD why = 0;
                if (!change->Take(&why)) {
                    Because(why);
                    RefusedByLock(10, change->Failure(), "day " + name);
                    ARCHIVE_FAIL(f, 10);
                }
                if (!change->HasRecords() || !change->HasRemarks()) {
                    ARCHIVE_FAIL(f, RefusedInUse(9, name));
                }
                if (!change->Read(day, &why)) {
                    ARCHIVE_FAIL(f, 11);
                }
                taken.push_back(std::move(change));
                takenNames.push_back(name);
                takenBytes.push_back({day[0], day[1]});
            }
            const int index = Find(name);
            if (index < 0) {
                if (!deleteFiles) {
                    if (const LONG code = ReadDay(name, day)) ARCHIVE_FAIL(f, code);
                }
                if (FAILED(CompressEntry(name, day))) JOURNAL_FAIL(f, E_FAIL);
            } else if (deleteFiles ? !EntryHolds(index, day)
                                   : FileExists(DayFilePath(folder_, name, ".lbk").c_str()) &&
                                         !HoldsLiveDay(index, name)) {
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
                    if (FAILED(CompressEntry(name, day))) JOURNAL_FAIL(f, E_FAIL);
                    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                                 [&](const Entry& e) { return e.offset == old; });
                    if (FAILED(DeleteEntries({int(it - entries_.begin())}))) JOURNAL_FAIL(f, E_FAIL);
                }
            }
            if (!deleteFiles && progress) progress(LONG((i + 1) * 100 / list.size()));
        }
        if (!deleteFiles) return;
        // Read back: each day's entry gives its files back byte for byte.
        for (size_t t = 0; t < taken.size(); ++t) {
            const std::vector<BYTE> day[2] = {takenBytes[t][0], takenBytes[t][1]};
            if (!EntryHolds(Find(takenNames[t]), day)) {
                ARCHIVE_FAIL(f, 5);
            }
        }
        for (size_t i = 0; i < list.size(); ++i) {
            const int t = findTaken(list[i]);
            DWORD why = 0;
            if (t >= 0 && taken[size_t(t)]) {
                if (!taken[size_t(t)]->Delete(&why)) {
                    Because(why);
                    RefusedByLock(21, taken[size_t(t)]->Failure(), "day " + list[i]);
                    ARCHIVE_FAIL(f, 21);
                }
                taken[size_t(t)].reset();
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
        // The day's pair is replaced as one: a reader meets the day as it was
        // or as the archive holds it, never one file of each.
        DayChange change(folder_, name);
        DWORD why = 0;
        if (!change.Take(&why)) {
            Because(why);
            RefusedByLock(10, change.Failure(), "day " + name);
            fail(10);
        }
        if (!change.Replace(bytes, &why)) {
            Because(why);
            RefusedByLock(16, change.Failure(), "day " + name);
            fail(16);
        }
    });
}

// Names that are all in the archive, each once; false (error 17) when one
// is not.
bool Archive::Indexes(const std::vector<std::string>& names, std::vector<int>* indexes) {
    indexes->clear();
    for (const std::string& name : names) {
        const int index = IsPlainDayName(name.c_str()) ? Find(name) : -1;
        if (index < 0) {
            error_ = 17;
            return false;
        }
        if (std::find(indexes->begin(), indexes->end(), index) == indexes->end()) indexes->push_back(index);
    }
    return true;
}

HRESULT Archive::Extract(const std::string& names, bool deleteEntries, const ProgressFn& progress) {
    return Frame("Extract", __LINE__, [&](ErrorFrame& f) {
        ResetError();
        if (!open_) {
            ARCHIVE_FAIL(f, 7);
        }
        if (deleteEntries && !readOnly_.empty()) {
            RefuseChange();
            ARCHIVE_FAIL(f, 2);
        }
        const std::vector<std::string> list = SplitNames(names);
        std::vector<int> indexes;
        if (!Indexes(list, &indexes)) JOURNAL_FAIL(f, E_FAIL);
        for (size_t i = 0; i < list.size() && error_ == 0; ++i) {
            if (FAILED(ExtractEntry(list[i]))) JOURNAL_FAIL(f, E_FAIL);
            if (!deleteEntries && progress) progress(LONG((i + 1) * 100 / list.size()));
        }
        if (!deleteEntries) return;
        // The days leave the archive only once every one of them is in the
        // log book folder as the archive holds it, and all in one rewrite.
        for (const std::string& name : list)
            if (!HoldsLiveDay(Find(name), name)) {
                ARCHIVE_FAIL(f, 16);
            }
        if (FAILED(DeleteEntries(indexes))) JOURNAL_FAIL(f, E_FAIL);
        if (progress)
            for (size_t i = 0; i < list.size(); ++i) progress(LONG((i + 1) * 100 / list.size()));
    });
}

HRESULT Archive::DeleteEntries(const std::vector<int>& indexes) {
    return Frame("DeleteEntry", __LINE__, [&](ErrorFrame& f) {
        DWORD size = 0;
        if (!FileSize(file_, &size)) {
            ARCHIVE_FAIL(f, 5);
        }
        // The archive without those entries is written aside and put in the
        // place of the old one, which stays as it was until then: a failure
        // or a kill at any step leaves the old archive or the new one whole.
        std::vector<Entry> kept;
        for (size_t i = 0; i < entries_.size(); ++i)
            if (std::find(indexes.begin(), indexes.end(), int(i)) == indexes.end()) kept.push_back(entries_[i]);
        std::sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
        const ArchiveHeader header{kArchiveMagic, std::uint16_t(kept.size())};
        zl::FileReplacement out;
        zl::ReplaceOptions options;
        // One rewriter at a time (the archive's lock is held): the aside file
        // has one name, which a killed rewrite's leaves to the next.
        options.flags = zl::kReplaceSerialized;
        // The rewrite's own steps: "logbook.archive.rename" puts the new
        // archive in place, the second "logbook.archive.flush" flushes the
        // folder after it.
        options.faultPrefix = "logbook.archive";
        options.heldLock = &lock_;
        if (const DWORD e = out.Begin(path_.c_str(), options)) {
            Because(e);
            ARCHIVE_FAIL(f, 14);
        }
        if (const DWORD e = out.Write(&header, sizeof header)) {
            Because(e);
            ARCHIVE_FAIL(f, 14);
        }
        std::uint32_t at = sizeof header;
        std::vector<BYTE> entry;
        for (Entry& e : kept) {
            ArchiveEntryHeader h;
            if (!ReadEntryHeader(e.offset, &h, size)) {
                ARCHIVE_FAIL(f, 5);
            }
            entry.resize(26 + size_t(h.lbkPacked) + h.lbtPacked);
            if (!FileReadAt(file_, e.offset, entry.data(), DWORD(entry.size()))) {
                ARCHIVE_FAIL(f, 5);
            }
            if (const DWORD e = out.Write(entry.data(), entry.size())) {
                Because(e);
                ARCHIVE_FAIL(f, 14);
            }
            e.offset = at;
            at += std::uint32_t(entry.size());
        }
        // Only the folder's flush comes after the rename: when that alone
        // fails, the new archive is the one every reader sees all the same.
        // The rename happens only while the archive is still this object's
        // alone (its lock file was not removed meanwhile, letting another
        // opener in): else nothing changes.
        if (const DWORD e = out.Commit(); e && !out.Replaced()) {
            if (e == ERROR_NOT_LOCKED) RefusedByLock(14, lock_.Failure(), "the archive " + path_);
            Because(e);
            ARCHIVE_FAIL(f, 14);
        }
        // The new archive is the one this object now holds open.
        // No other opener comes between the rename and this open: the
        // archive's lock is held.
        const HANDLE next = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
        if (next == INVALID_HANDLE_VALUE) {
            Because(GetLastError());
            CloseArchiveFile();
            ARCHIVE_FAIL(f, 14);
        }
        CloseHandle(file_);
        file_ = next;
        open_ = true;
        header_ = header;
        end_ = at;
        entries_ = std::move(kept);
        Sort();
    });
}

HRESULT Archive::Delete(const std::string& names, const ProgressFn& progress) {
    return Frame("Delete", __LINE__, [&](ErrorFrame& f) {
        ResetError();
        if (!open_) {
            ARCHIVE_FAIL(f, 7);
        }
        if (!readOnly_.empty()) {
            RefuseChange();
            ARCHIVE_FAIL(f, 2);
        }
        const std::vector<std::string> list = SplitNames(names);
        std::vector<int> indexes;
        if (!Indexes(list, &indexes)) JOURNAL_FAIL(f, E_FAIL);
        if (FAILED(DeleteEntries(indexes))) JOURNAL_FAIL(f, E_FAIL);
        if (progress)
            for (size_t i = 0; i < list.size(); ++i) progress(LONG((i + 1) * 100 / list.size()));
    });
}

HRESULT Archive::RefuseNames(const char* method) {
    return Frame(method, __LINE__, [&](ErrorFrame& f) {
        error_ = 20;
        JOURNAL_FAIL(f, HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
    });
}

HRESULT Archive::GetNames(std::string* names) {
    return Frame("GetNames", __LINE__, [&](ErrorFrame& f) {
        if (!names) JOURNAL_FAIL(f, E_INVALIDARG);
        ResetError();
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
        ResetError();
        if (!open_) {
            ARCHIVE_FAIL(f, 7);
        }
        *name = entries_[size_t(index)].name;
    });
}

HRESULT Archive::Flush() {
    ResetError();
    if (!open_) {
        error_ = 7;
        return E_FAIL;
    }
    if (!FlushFileBuffers(file_)) {
        Because(GetLastError());
        error_ = 14;  // what was written may not be on the disk
        return E_FAIL;
    }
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
        *text = ErrorText();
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
