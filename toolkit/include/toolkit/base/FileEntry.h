// The base library's error object and its small file and record helpers:
// cErr (one 32-bit code, thrown by value, caught by reference), FileEntry
// (open, size, read a file; walk the files and sub-folders of a folder),
// FilePath (existence test) and ElementArray (a plain growable array of
// fixed-size records, also a pool of zero-terminated texts).
//
// Only FileEntry and ElementArray throw, and only cErr.  FileEntry's
// destructor closes its handles also while a cErr unwinds.  Paths are ANSI
// in Windows form (the platform maps them).
#pragma once

#include <cstdint>

#include "toolkit/base/StringBuffer.h"
#include "toolkit/base/ValueArray.h"
#include "platform/files.h"
#include "platform/wintypes.h"

namespace toolkit::base {
class cErr {
public:
    explicit cErr(DWORD code) : code(code) {}
    DWORD code;
};

// Codes thrown by the base library besides E_OUTOFMEMORY and E_INVALIDARG.
inline constexpr DWORD ZL_E_FILE_OPEN = 0xE0040001u;     // open, or size of an open file
inline constexpr DWORD ZL_E_FILE_READ = 0xE0040003u;     // reading an open file
inline constexpr DWORD ZL_E_WALK_NO_PATH = 0xE0040007u;  // a walk without path or pattern
inline constexpr DWORD ZL_E_FILE_MISSING = 0xE0040008u;  // size of a missing path or a folder

class FileEntry {
public:
    FileEntry();
    explicit FileEntry(const char* path);
    ~FileEntry();
    FileEntry(FileEntry&& other) noexcept;
    FileEntry& operator=(FileEntry&& other) noexcept;
    FileEntry(const FileEntry&) = delete;
    FileEntry& operator=(const FileEntry&) = delete;

    // Opens the existing file for the access (sharing for reading); throws
    // cErr ZL_E_FILE_OPEN.  A path longer than MAX_PATH is never cut to a
    // shorter one: it is refused as a missing file is.
    void Open(DWORD access);
    // Size in bytes (low 32 bits): of the open file, else of the named file.
    DWORD GetSize();
    // Up to n bytes; n = 0 returns 0 at once; throws ZL_E_FILE_READ.
    DWORD Read(void* buffer, DWORD n);
    // Name and extension of the path; null when the path or the name is empty.
    const char* GetFileName();
    bool IsEmpty() const { return path[0] == 0; }
    // The next plain file / sub-folder of a walk over this entry's folder;
    // an empty entry at the end.  Throws ZL_E_WALK_NO_PATH.
    FileEntry NextFile();
    FileEntry NextSubdirectory();
    void Close();

    const char* Path() const { return path; }
    void SetPattern(const char* pattern);
    // The parts of the path, filled by GetFileName.
    const char* Drive() const { return drive; }
    const char* Folder() const { return folder; }
    const char* Name() const { return name; }
    const char* Extension() const { return extension; }

    HANDLE file = INVALID_HANDLE_VALUE;
    char path[MAX_PATH + 1] = {};
    char pattern[MAX_PATH + 1] = {};
    DWORD required;
    DWORD excluded;
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA findData{};
    DWORD access = 0;

private:
    FileEntry nextEntry(bool folders);
    char drive[4] = {};
    char folder[MAX_PATH + 1] = {};
    char name[MAX_PATH + 1] = {};
    char extension[MAX_PATH + 1] = {};
    // The path (or the pattern) given did not fit: the entry names nothing,
    // and opening, sizing and walking it fail as for a missing file.
    bool tooLong_ = false;
    char fileName[2 * MAX_PATH + 2] = {};
};

// Module-wide defaults of FileEntry::required and ::excluded.
extern DWORD g_fileEntryRequired;  // FILE_ATTRIBUTE_ARCHIVE
extern DWORD g_fileEntryExcluded;  // FILE_ATTRIBUTE_HIDDEN

class FilePath {
public:
    explicit FilePath(const char* path) : path(path) {}
    virtual ~FilePath() = default;
    // Something (a file or a folder) exists at the path; a trailing "\" or "/" is ignored.
    bool Exists() const;
    static bool exists(const char* path) { return FilePath(path).Exists(); }

    StringBuffer path;
};

class ElementArray {
public:
    using Comparator = int (*)(const void* key, const void* element);

    ElementArray(int elementSize, int flags, int growth);
    ~ElementArray();
    ElementArray(const ElementArray&) = delete;
    ElementArray& operator=(const ElementArray&) = delete;

    // n new elements at the end; pointer to the first (null for n <= 0).
    // With fill they take the template element, or zeros without one.
    void* AppendBlank(int n, int* firstIndex = nullptr, bool fill = false);
    // A copy of the element at the end; its index.  With skipEqualLast an
    // element equal to the last one is not added and the count is returned.
    int Append(const void* element, bool skipEqualLast = false);
    // Only for element size 1 (else -1): the text with its zero; its offset.
    int AppendString(const char* text);
    // n elements at position p (0..count), moving the later ones up; null for
    // n <= 0 or p outside; fill as AppendBlank.
    void* InsertAt(int p, int n, bool fill = false);
    // Removes n elements from index; an index at or beyond the count does nothing.
    void RemoveAt(int index, int n = 1);
    void* GetAt(int i) const;
    // Binary search with (key, element) -> -1/0/1: the equal element's index
    // (found 1), else the insert position (found 0).  No comparator at all:
    // throws E_INVALIDARG.
    int FindSorted(const void* key, int* found = nullptr, Comparator cmp = nullptr) const;
    // Sorts n elements from first (n cut to the count); no comparator: E_INVALIDARG.
    void Sort(int first, int n, Comparator cmp = nullptr);
    void SetComparator(Comparator cmp) { comparator = cmp; }
    // The element copied into new elements by AppendBlank/InsertAt with fill.
    void SetTemplate(const void* element);
    void Reset() { count = 0, byteSize = 0; }
    void Clear();

    int Count() const { return count; }
    int ElementSize() const { return elementSize; }
    int ByteSize() const { return byteSize; }
    int Capacity() const { return capacity; }
    void* Items() const { return items; }
    int Flags() const { return flags; }

private:
    void growTo(std::int64_t newCapacity);  // throws E_OUTOFMEMORY

    int elementSize;
    void* items = nullptr;
    int capacity = 0;
    int count = 0;
    int byteSize = 0;
    int growth;
    int flags;
    void* templateElement = nullptr;
    Comparator comparator = nullptr;
};

}  // namespace toolkit::base
