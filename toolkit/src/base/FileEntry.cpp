// cErr's file helpers and ElementArray.  See FileEntry.h.
#include "toolkit/base/FileEntry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "BinarySearch.h"
#include "toolkit/base/Alloc.h"
#include "platform/handles.h"
#include "platform/lasterror.h"

namespace toolkit::base {
// Attribute masks read by the constructors, so changing them affects only entries built
// afterwards.
DWORD g_fileEntryRequired = FILE_ATTRIBUTE_ARCHIVE;
DWORD g_fileEntryExcluded = FILE_ATTRIBUTE_HIDDEN;

namespace {

// False when the text does not fit (it is cut all the same).
bool CopyPath(char* dst, const char* src) {
    if (!src) src = "";
    // The destination must hold MAX_PATH + 1 chars: strncpy leaves no terminator when the source
    // has MAX_PATH chars or more, so the next line writes one.
    std::strncpy(dst, src, MAX_PATH);
    dst[MAX_PATH] = 0;
    // A source longer than MAX_PATH keeps its first MAX_PATH chars and returns false.
    return std::strlen(src) <= MAX_PATH;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// ---------------------------------------------------------------------------
// FileEntry
// ---------------------------------------------------------------------------

FileEntry::FileEntry() : required(g_fileEntryRequired), excluded(g_fileEntryExcluded) { CopyPath(pattern, "*.*"); }

// A path that did not fit sets tooLong_; after that Open throws, and GetSize, GetFileName and the
// walks treat the entry as missing.
FileEntry::FileEntry(const char* p) : FileEntry() { tooLong_ = !CopyPath(path, p); }

FileEntry::~FileEntry() { Close(); }

FileEntry::FileEntry(FileEntry&& other) noexcept : FileEntry() { *this = std::move(other); }

FileEntry& FileEntry::operator=(FileEntry&& other) noexcept {
    if (this == &other) return *this;
    Close();
    // std::exchange leaves the source with invalid handles, so its destructor does not close the
    // handles now held here.
    file = std::exchange(other.file, INVALID_HANDLE_VALUE);
    find = std::exchange(other.find, INVALID_HANDLE_VALUE);
    std::memcpy(path, other.path, sizeof path);
    std::memcpy(pattern, other.pattern, sizeof pattern);
    required = other.required;
    excluded = other.excluded;
    findData = other.findData;
    access = other.access;
    tooLong_ = other.tooLong_;
    return *this;
}

void FileEntry::SetPattern(const char* p) {
    // A pattern that does not fit marks the whole entry too long, and a later pattern that fits
    // does not clear the flag.
    if (!CopyPath(pattern, p)) tooLong_ = true;
}

void FileEntry::Open(DWORD desiredAccess) {
    // Closing first also ends any walk in progress, because the search handle is closed too.
    Close();
    if (tooLong_) throw cErr(ZL_E_FILE_OPEN);
    // OPEN_EXISTING never creates a file, and while it stays open others may read it but not write
    // it.
    file = CreateFileA(path, desiredAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_ARCHIVE, 0);
    // Both the invalid value and 0 count as failure; storing the invalid value keeps Close from
    // closing a 0 handle.
    if (file == INVALID_HANDLE_VALUE || file == 0) {
        file = INVALID_HANDLE_VALUE;
        throw cErr(ZL_E_FILE_OPEN);
    }
    access = desiredAccess;
}

DWORD FileEntry::GetSize() {
    if (file != INVALID_HANDLE_VALUE) {
        // INVALID_FILE_SIZE is also a valid low size word, so the error is cleared first and only
        // a set error means failure; the high word of the size is dropped.
        SetLastError(0);
        const DWORD size = GetFileSize(file, nullptr);
        if (size == INVALID_FILE_SIZE && GetLastError() != 0) throw cErr(ZL_E_FILE_OPEN);
        return size;
    }
    // With no open file, a missing path, a too-long path or a directory throws ZL_E_FILE_MISSING.
    const DWORD attributes = path[0] && !tooLong_ ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw cErr(ZL_E_FILE_MISSING);
    WIN32_FIND_DATAA data{};
    const HANDLE h = FindFirstFileA(path, &data);
    if (h == INVALID_HANDLE_VALUE || h == 0) throw cErr(ZL_E_FILE_MISSING);
    FindClose(h);
    return data.nFileSizeLow;
}

DWORD FileEntry::Read(void* buffer, DWORD n) {
    // A zero count returns 0 even with no open file; at end of file ReadFile succeeds with 0
    // bytes, so 0 is returned rather than thrown.
    if (n == 0) return 0;
    DWORD read = 0;
    if (!buffer || file == INVALID_HANDLE_VALUE || !ReadFile(file, buffer, n, &read, nullptr))
        throw cErr(ZL_E_FILE_READ);
    return read;
}

const char* FileEntry::GetFileName() {
    // All four part buffers are reset first, so a failed call leaves them empty.
    drive[0] = folder[0] = name[0] = extension[0] = 0;
    if (!path[0] || tooLong_) return nullptr;
    const char* p = path;
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
        drive[0] = p[0];
        drive[1] = ':';
        drive[2] = 0;
        p += 2;
    }
    const char* base = p;
    for (const char* q = p; *q; ++q)
        if (IsSeparator(*q)) base = q + 1;
    std::memcpy(folder, p, std::size_t(base - p));
    folder[base - p] = 0;
    // The dot is looked for only after the last separator, so dots in folder names are ignored:
    // C:\dir.x\a.b.txt gives drive C:, folder \dir.x\, name a.b, extension .txt and the result
    // a.b.txt.
    const char* dot = std::strrchr(base, '.');
    const std::size_t nameLen = dot ? std::size_t(dot - base) : std::strlen(base);
    std::memcpy(name, base, nameLen);
    name[nameLen] = 0;
    CopyPath(extension, dot ? dot : "");
    // A path ending in a separator leaves name and extension empty and returns null, while
    // .profile gives an empty name and returns .profile.
    if (!name[0] && !extension[0]) return nullptr;
    std::snprintf(fileName, sizeof fileName, "%s%s", name, extension);
    return fileName[0] ? fileName : nullptr;
}

// The first call opens a search on path plus pattern and later calls continue it, with the handle
// kept in this entry between calls; an entry with an empty path means nothing more was found.
FileEntry FileEntry::nextEntry(bool folders) {
    if (find == INVALID_HANDLE_VALUE) {
        if (!path[0] || !pattern[0]) throw cErr(ZL_E_WALK_NO_PATH);
        // A folder whose path did not fit holds nothing, as a missing one.
        if (tooLong_) return FileEntry();
        std::string search = path;
        if (!IsSeparator(search.back())) search += '\\';
        search += pattern;
        find = FindFirstFileA(search.c_str(), &findData);
        if (find == 0) find = INVALID_HANDLE_VALUE;
        if (find == INVALID_HANDLE_VALUE) return FileEntry();
    } else if (!FindNextFileA(find, &findData)) {
        FindClose(find);
        find = INVALID_HANDLE_VALUE;
        return FileEntry();
    }
    for (;;) {
        const DWORD a = findData.dwFileAttributes;
        bool take;
        // Folders are taken unless their name starts with a dot, which skips . and .. and any
        // other dot-named folder. Files need every required bit and must not carry every excluded
        // bit, so with the default masks a file without the archive bit, or a hidden one, is
        // skipped.
        if (folders) {
            take = (a & FILE_ATTRIBUTE_DIRECTORY) && findData.cFileName[0] != '.';
        } else {
            // An empty excluded set skips nothing.
            take = !(a & FILE_ATTRIBUTE_DIRECTORY) && (a & required) == required &&
                   !(excluded && (a & excluded) == excluded);
        }
        if (take) {
            std::string full = path;
            if (!IsSeparator(full.back())) full += '\\';
            full += findData.cFileName;
            // A child whose full path is longer than MAX_PATH is skipped rather than returned cut
            // short.
            if (full.size() <= MAX_PATH) return FileEntry(full.c_str());
        }
        if (!FindNextFileA(find, &findData)) {
            FindClose(find);
            find = INVALID_HANDLE_VALUE;
            return FileEntry();
        }
    }
}

FileEntry FileEntry::NextFile() { return nextEntry(false); }
FileEntry FileEntry::NextSubdirectory() { return nextEntry(true); }

void FileEntry::Close() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    file = find = INVALID_HANDLE_VALUE;
}

// ---------------------------------------------------------------------------
// FilePath
// ---------------------------------------------------------------------------

bool FilePath::Exists() const {
    StringBuffer p(path);
    while (p.length() > 1 && IsSeparator(p.charAt(p.length() - 1))) p.truncate(p.length() - 1);
    if (p.isEmpty()) return false;
    // A bare drive ("C:") names its root.
    if (p.length() == 2 && p.charAt(1) == ':') p.appendChar('\\');
    return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---------------------------------------------------------------------------
// ElementArray
// ---------------------------------------------------------------------------

ElementArray::ElementArray(int size, int f, int g)
    : elementSize(size < 1 ? 1 : size), growth(g < 1 ? 1 : g), flags(f) {}

ElementArray::~ElementArray() {
    Clear();
    toolkit::base::Free(templateElement);
}

// Clear frees only the element storage; the template stays until the destructor.
void ElementArray::Clear() {
    toolkit::base::Free(items);
    items = nullptr;
    capacity = count = byteSize = 0;
}

void ElementArray::SetTemplate(const void* element) {
    // The copy is made before the old template is freed, so a pointer into the current template
    // may be passed; a null element removes the template.
    void* copy = nullptr;
    if (element) {
        copy = toolkit::base::Alloc(std::size_t(elementSize));
        if (!copy) throw cErr(DWORD(E_OUTOFMEMORY));
        std::memcpy(copy, element, std::size_t(elementSize));
    }
    toolkit::base::Free(templateElement);
    templateElement = copy;
}

void ElementArray::growTo(std::int64_t newCapacity) {
    // The product is computed in 64 bits so it cannot wrap before the limit check.
    const std::int64_t bytes = newCapacity * elementSize;
    if (newCapacity > INT32_MAX || bytes > kMaxArrayBytes) throw cErr(DWORD(E_OUTOFMEMORY));
    void* p = items ? toolkit::base::Realloc(items, std::size_t(bytes)) : toolkit::base::Alloc(std::size_t(bytes));
    if (!p) throw cErr(DWORD(E_OUTOFMEMORY));  // the old storage stays
    const std::size_t old = std::size_t(capacity) * std::size_t(elementSize);
    // Slots beyond the old capacity are zeroed, so freshly grown storage reads as zeros.
    std::memset(static_cast<BYTE*>(p) + old, 0, std::size_t(bytes) - old);
    items = p;
    capacity = int(newCapacity);
}

void* ElementArray::AppendBlank(int n, int* firstIndex, bool fill) {
    if (n <= 0) return nullptr;
    const int first = count;
    void* p = InsertAt(count, n, fill);
    if (p && firstIndex) *firstIndex = first;
    return p;
}

void* ElementArray::InsertAt(int p, int n, bool fill) {
    // E.g. capacity 8, growth 4, count 6: n 2 reaches 8 and grows to 12, while n 10 grows to 18. A
    // p equal to count appends.
    if (n <= 0 || p < 0 || p > count) return nullptr;
    // Grows from the capacity, by the larger of the growth and n.
    if (std::int64_t(count) + n >= capacity) growTo(std::int64_t(capacity) + std::max(growth, n));
    BYTE* base = static_cast<BYTE*>(items);
    const std::size_t es = std::size_t(elementSize);
    // The tail from p on moves n slots right. With fill false the opened slots keep the bytes they
    // held, which are zeros only where the storage was freshly grown.
    std::memmove(base + (std::size_t(p) + n) * es, base + std::size_t(p) * es, std::size_t(count - p) * es);
    if (fill) {
        for (int i = 0; i < n; ++i) {
            BYTE* e = base + (std::size_t(p) + i) * es;
            if (templateElement) {
                std::memcpy(e, templateElement, es);
            } else {
                std::memset(e, 0, es);
            }
        }
    }
    count += n;
    byteSize = count * elementSize;
    return base + std::size_t(p) * es;
}

int ElementArray::Append(const void* element, bool skipEqualLast) {
    // A null element or a skipped duplicate returns count without adding, so the result is then
    // the next free index rather than an added element.
    if (!element) return count;
    const std::size_t es = std::size_t(elementSize);
    if (skipEqualLast && count > 0 && std::memcmp(GetAt(count - 1), element, es) == 0) return count;
    // An element taken from this array is copied before the storage moves.
    std::string copy;
    const BYTE* base = static_cast<const BYTE*>(items);
    // The check covers the whole capacity, not only the slots in use.
    if (base && element >= base && element < base + std::size_t(capacity) * es) {
        copy.assign(static_cast<const char*>(element), es);
        element = copy.data();
    }
    if (count >= capacity) growTo(std::int64_t(capacity) + growth);
    std::memcpy(static_cast<BYTE*>(items) + std::size_t(count) * es, element, es);
    byteSize = (count + 1) * elementSize;
    return count++;
}

int ElementArray::AppendString(const char* text) {
    // Only byte arrays take texts, each stored with its terminator straight after the last: on an
    // empty array ab and then c return offsets 0 and 3 and leave count at 5.
    if (elementSize != 1) return -1;
    if (!text) text = "";
    const std::size_t len = std::strlen(text) + 1;
    if (len > std::size_t(kMaxArrayBytes)) throw cErr(DWORD(E_OUTOFMEMORY));
    std::string copy;
    const char* base = static_cast<const char*>(items);
    if (base && text >= base && text < base + capacity) {
        copy.assign(text);
        text = copy.c_str();
    }
    if (std::int64_t(count) + std::int64_t(len) >= capacity)
        growTo(std::int64_t(capacity) + std::max<std::int64_t>(growth, std::int64_t(len)));
    const int offset = count;
    std::memcpy(static_cast<char*>(items) + offset, text, len);
    count += int(len);
    byteSize = count;
    return offset;
}

void ElementArray::RemoveAt(int index, int n) {
    if (index < 0 || index >= count || n <= 0) return;
    // A run reaching the end only cuts the count, e.g. count 10 with RemoveAt(7, 5) leaves 7; the
    // storage never shrinks.
    if (std::int64_t(index) + n >= count) {
        count = index;
    } else {
        const std::size_t es = std::size_t(elementSize);
        BYTE* base = static_cast<BYTE*>(items);
        std::memmove(base + std::size_t(index) * es, base + (std::size_t(index) + n) * es,
                     std::size_t(count - index - n) * es);
        count -= n;
    }
    byteSize = count * elementSize;
}

void* ElementArray::GetAt(int i) const {
    if (!items || i < 0 || i >= count) return nullptr;
    return static_cast<BYTE*>(items) + std::size_t(i) * std::size_t(elementSize);
}

int ElementArray::FindSorted(const void* key, int* found, Comparator cmp) const {
    // The comparator gets the key first and an element second; with none passed and none stored,
    // E_INVALIDARG is thrown.
    const Comparator c = cmp ? cmp : comparator;
    if (!c) throw cErr(DWORD(E_INVALIDARG));
    const toolkit::base::SearchResult r = toolkit::base::BinarySearch(count, [&](int i) { return c(key, GetAt(i)); });
    if (found) *found = r.found ? 1 : 0;
    return r.index;
}

void ElementArray::Sort(int first, int n, Comparator cmp) {
    const Comparator c = cmp ? cmp : comparator;
    if (!c) throw cErr(DWORD(E_INVALIDARG));
    // A missing comparator is reported before this range check; a start outside the array does
    // nothing, and n is cut to the elements that are left.
    if (first < 0 || first >= count) return;
    n = std::min(n, count - first);
    if (n > 1) std::qsort(GetAt(first), std::size_t(n), std::size_t(elementSize), c);
}

}  // namespace toolkit::base
