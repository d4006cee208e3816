// The log book archive (logic of the COM class LogbookArchiver): whole days
// (their ".lbk" and ".lbt" files, packed by the outside packer ICrypt)
// appended behind 26-byte entry headers to one archive file:
//   magic 0x0241424C, 16-bit entry count, then the entries.
// Days are listed, extracted back into the log book folder and removed by
// closing the gap they leave.
//
// Guarantees: every size and offset read from the archive is checked
// against the file before use; day names that reach paths are exactly eight
// digits of a valid date; an extraction unpacks and checks both files before
// it replaces the live day files, both as one; the entry count is the commit
// point of an append (the entry is written and flushed first, bytes behind
// the counted entries are cut off when the archive is opened), so a failed
// or killed append leaves the archive as it was; removing days writes the
// new archive aside and puts it in place, so the old one stays whole until
// then; with delete, days' files go only once every day is packed and read
// back; the entry count never wraps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "ErrorReport.h"
#include "logbook/Journal.h"
#include "platform/com_ptr.h"
#include "platform/namedlock.h"

namespace logbook {

#pragma pack(push, 1)
struct ArchiveHeader {
    std::uint32_t magic;
    std::uint16_t count;
};
struct ArchiveEntryHeader {
    std::uint8_t marker;
    std::uint32_t lbkSize;
    std::uint32_t lbkPacked;
    std::uint32_t lbtSize;
    std::uint32_t lbtPacked;
    char name[8];
    std::uint8_t zero;
};
#pragma pack(pop)
static_assert(sizeof(ArchiveHeader) == 6);
static_assert(sizeof(ArchiveEntryHeader) == 26);
static_assert(offsetof(ArchiveEntryHeader, lbtPacked) == 13);
static_assert(offsetof(ArchiveEntryHeader, name) == 17);

inline constexpr std::uint32_t kArchiveMagic = 0x0241424Cu;
inline constexpr std::uint8_t kEntryMarker = 0xAE;

// The default text of an error code 0..17 (before translation).
const char* ArchiveErrorDefault(LONG code);
// The (translated) text of an error code.
std::string ArchiveErrorText(LONG code);

class Archive {
public:
    ~Archive();

    HRESULT Open(const std::string& file, const std::string& folder);
    HRESULT Close();
    HRESULT Add(const std::string& names, bool deleteFiles, const ProgressFn& progress);
    HRESULT Extract(const std::string& names, bool deleteEntries, const ProgressFn& progress);
    HRESULT Delete(const std::string& names, const ProgressFn& progress);
    // Add, Extract or Delete (the method named) of names with letters the
    // code page cannot hold: refused, error 20, with the code page's own
    // error (HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)).
    HRESULT RefuseNames(const char* method);
    HRESULT GetNames(std::string* names);
    HRESULT GetNameByIndex(std::string* name, LONG index);
    HRESULT Flush();
    HRESULT get_ErrorCode(LONG* v);
    HRESULT get_IsOpen(LONG* v);
    // The text table's text of the error code, or, for a failure a lock
    // refused, why (RefusedByLock).
    HRESULT get_ErrorString(std::string* text);
    HRESULT get_Size(LONG* v);
    HRESULT put_SortMode(LONG mode);
    HRESULT get_SortMode(LONG* mode);

    LONG ErrorCode() const { return error_; }
    struct Entry {
        std::uint32_t offset;
        std::string name;
    };
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    HRESULT Frame(const char* method, int line, const std::function<void(ErrorFrame&)>& body);
    void CloseArchiveFile();
    int Find(const std::string& name) const;
    void Sort();
    bool ReadEntryHeader(std::uint32_t offset, ArchiveEntryHeader* h, DWORD fileSize);
    HRESULT CompressFile(const std::vector<BYTE>& bytes, std::vector<BYTE>* packed);
    // Both live files of a day, read whole: 0, or the error code saying why
    // they could not be.
    LONG ReadDay(const std::string& name, std::vector<BYTE> bytes[2]);
    // Appends a day of these files' bytes behind the last counted entry.
    HRESULT CompressEntry(const std::string& name, const std::vector<BYTE> bytes[2]);
    HRESULT ExtractFile(std::uint32_t offset, std::uint32_t packed, std::uint32_t size, std::vector<BYTE>* out);
    HRESULT ExtractEntry(const std::string& name);
    // Removes the entries at these list positions in one rewrite of the
    // archive, aside and then in place of the old one.
    HRESULT DeleteEntries(const std::vector<int>& indexes);
    // The list positions of the names, each once; false (error 17) when a
    // name is not in the archive.
    bool Indexes(const std::vector<std::string>& names, std::vector<int>* indexes);
    // True when the entry at index unpacks to exactly these bytes / to the
    // day's live files.
    bool EntryHolds(int index, const std::vector<BYTE> bytes[2]);
    bool HoldsLiveDay(int index, const std::string& name);

    void ResetError();
    // A failure (code) that the lock of `what` ("day 20240603", "the
    // archive X") refused: why, naming the lock file (zl::NamedLock::Failure;
    // empty when the lock was not the cause); the error string is then that.
    void RefusedByLock(LONG code, const std::string& failure, const std::string& what);
    std::string LockFailure() const;  // empty unless the present error was a lock's
    // A failure (code) to open day `name`'s files: where another program
    // has the day in use (inside an append, or its files open for writing),
    // the error string says so (RefusedByLock).  Answers `code`.
    LONG RefusedInUse(LONG code, const std::string& name);
    // The system's reason for the step that fails next (ERROR_DISK_FULL, ...):
    // a full disk is named in the error string.
    void Because(DWORD why) { why_ = why; }
    // A change of an archive that is only read (readOnly_), refused: why.
    void RefuseChange();
    std::string ErrorText() const;

    LONG error_ = 0;
    LONG lockCode_ = 0;
    DWORD why_ = 0;  // the system's reason for the present error's step; 0 when not known
    std::string lockFailure_;
    bool open_ = false;
    ComPtr<ICrypt> packer_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    zl::NamedLock lock_;  // the archive, while it is open
    std::string readOnly_;  // why this process may not write the open archive; empty when it may
    std::string path_;  // the archive file
    // The end of the last entry the count covers: where the next one goes.
    std::uint32_t end_ = 0;
    std::string folder_;
    ArchiveHeader header_{kArchiveMagic, 0};
    std::vector<Entry> entries_;
    LONG sortMode_ = 1;
    ErrorStack errors_;
};

}  // namespace logbook
