// Day files: record layout, storage file operations and day names.
#include "logbook/DayFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DayChange.h"
#include "platform/codepage.h"
#include "platform/errortext.h"
#include "platform/handles.h"
#include "platform/lasterror.h"
#include "platform/oleauto.h"

namespace logbook {

DayRecord ClearedRecord() {
    DayRecord r{};
    r.RemarkOffset = kNoRemark;
    return r;
}

bool FileWrite(HANDLE file, const void* bytes, DWORD count, bool flush) {
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes, count, &written, nullptr) && written == count;
    // A write that never reached the disk is no write: its caller takes it back.
    return ok && (!flush || FlushFileBuffers(file));
}

bool FileRead(HANDLE file, void* buffer, DWORD count) {
    DWORD read = 0;
    return ReadFile(file, buffer, count, &read, nullptr) && read == count;
}

DWORD FileTell(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }

static bool MoveTo(HANDLE file, DWORD offset) {
    // Offsets are signed 32-bit moves from the start: day files stay under 2 GB.
    if (offset > 0x7FFFFFFFu) return false;
    return SetFilePointer(file, LONG(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

bool FileReadAt(HANDLE file, DWORD offset, void* buffer, DWORD count) {
    return MoveTo(file, offset) && FileRead(file, buffer, count);
}

bool FileWriteAt(HANDLE file, DWORD offset, const void* bytes, DWORD count) {
    return MoveTo(file, offset) && FileWrite(file, bytes, count, false);
}

bool FileTruncate(HANDLE file, LONG distance, DWORD moveMethod) {
    const DWORD here = FileTell(file);
    if (here == INVALID_SET_FILE_POINTER) return false;
    if (SetFilePointer(file, distance, nullptr, moveMethod) == INVALID_SET_FILE_POINTER) return false;
    const bool cut = SetEndOfFile(file);
    // The position goes back whatever happened; a failure keeps its reason
    // (a full disk) for the caller.
    const DWORD why = GetLastError();
    SetFilePointer(file, LONG(here), nullptr, FILE_BEGIN);
    if (!cut) SetLastError(why);
    return cut;
}

bool FileSize(HANDLE file, DWORD* size) {
    LARGE_INTEGER li{};
    if (!GetFileSizeEx(file, &li) || li.QuadPart < 0 || li.QuadPart > 0x7FFFFFFF) return false;
    *size = DWORD(li.QuadPart);
    return true;
}

bool FileExists(const char* path) {
    if (!path || !*path) return false;
    const DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const char* path) { return path && zl::IsFolder(path); }

bool FileDelete(const char* path) {
    // No attributes to clear on this platform: a read-only flag does not stop
    // the owner from deleting a file.
    return path && DeleteFileA(path);
}

bool IsEmptyFile(const std::string& path) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD size = 1;
    const bool empty = FileSize(h, &size) && size == 0;
    CloseHandle(h);
    return empty;
}

bool DayNameFromDate(double date, char* out) {
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(date, &st)) return false;
    std::snprintf(out, 9, "%04d%02d%02d", st.wYear % 10000, st.wMonth % 100, st.wDay % 100);
    return true;
}

bool IsOleDate(double date) {
    // Comparisons with NaN are false, so NaN and the infinities fail here.
    return date >= -657434.0 && date < 2958466.0;
}

double WholeDay(double date) {
    // Truncation toward zero, as the stores keep their date stamps; done in
    // floating point, so no value (NaN, infinite, huge) is cast out of range.
    return std::trunc(date);
}

bool IsValidDayName(const char* name) {
    if (!name || std::strlen(name) != 8) return false;
    for (int i = 0; i < 8; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    SYSTEMTIME st{};
    st.wYear = WORD((name[0] - '0') * 1000 + (name[1] - '0') * 100 + (name[2] - '0') * 10 + (name[3] - '0'));
    st.wMonth = WORD((name[4] - '0') * 10 + (name[5] - '0'));
    st.wDay = WORD((name[6] - '0') * 10 + (name[7] - '0'));
    if (st.wYear < 100 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1) return false;
    double d = 0;
    if (!SystemTimeToVariantTime(&st, &d)) return false;
    // The conversion must give back the same day (no roll-over of 31 April).
    SYSTEMTIME back{};
    return VariantTimeToSystemTime(d, &back) && back.wDay == st.wDay && back.wMonth == st.wMonth;
}

bool IsPlainDayName(const char* name) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "\\/:") == nullptr;
}

std::string DayFilePath(const std::string& folder, const std::string& name, const char* extension) {
    return folder + "\\" + name + extension;
}

DWORD LockDay(zl::NamedLock* lock, const std::string& folder, const std::string& name, zl::NamedLock::Mode mode,
              int waitMs) {
    // Days and archives are keyed apart in their folder.
    lock->KeepToThisComputer();
    return lock->Acquire(folder, "day " + name, mode, waitMs);
}

std::string SharedFolderRefusal(const std::string& folder) {
    const std::string native = zl::ToNativePath(folder.c_str());
    if (native.empty()) return {};
    const std::string kind = zl::UnsharedLocksFileSystem(native, "locks.remote");
    return kind.empty() ? std::string() : zl::SharedFileSystemRefusal(native, kind);
}

namespace {

// The archive's folder (Windows form) and its name in it.
std::pair<std::string, std::string> ArchiveFolder(const std::string& archivePath) {
    const size_t cut = archivePath.find_last_of("\\/:");
    std::string folder = cut == std::string::npos ? std::string(".") : archivePath.substr(0, cut + 1);
    // "C:" names the drive's folder, a separator alone the root.
    if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') && folder[folder.size() - 2] != ':')
        folder.pop_back();
    return {folder, cut == std::string::npos ? archivePath : archivePath.substr(cut + 1)};
}

}  // namespace

std::string ArchiveWriteProblem(const std::string& archivePath) {
    const std::string file = zl::ToNativePath(archivePath.c_str());
    const std::string folder = zl::ToNativePath(ArchiveFolder(archivePath).first.c_str());
    struct stat there{};
    // A new archive is made by a writer, whose lock says why it cannot be.
    if (file.empty() || folder.empty() || ::lstat(file.c_str(), &there) != 0) return {};
    for (const std::string& path : {folder, file}) {
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) continue;
        const int e = errno;
        return std::string(path == folder ? "its folder " : "the file ") + path + " cannot be written (" +
               std::strerror(e) + ")";
    }
    return {};
}

DWORD LockArchive(zl::NamedLock* lock, const std::string& archivePath, int waitMs, std::string* onlyRead) {
    const auto [folder, name] = ArchiveFolder(archivePath);
    // An archive this process may not write (read-only media, a folder or
    // file of another user) is only read: held shared, as a day's readers
    // hold it, so that it is listed and extracted from.
    std::string why = ArchiveWriteProblem(archivePath);
    lock->KeepToThisComputer();
    DWORD e = lock->Acquire(folder, "archive " + name,
                            why.empty() ? zl::NamedLock::kExclusive : zl::NamedLock::kShared, waitMs);
    // Where no change can be kept from others (no room for the lock file,
    // a network share), no one changes it, and it is read as readers read
    // such a folder.
    if ((e == ERROR_DISK_FULL || e == ERROR_NOT_SUPPORTED) && why.empty() && FileExists(archivePath.c_str())) {
        why = lock->Failure();
        e = lock->Acquire(folder, "archive " + name, zl::NamedLock::kShared, waitMs);
    }
    if (onlyRead) *onlyRead = e ? std::string() : why;
    return e;
}

void FinishFolderChanges(const std::string& folder) {
    // The days that have files of a change: a day whose new files are still
    // aside, or whose change file alone says what was done, is then as it
    // is meant to be.  One a live change holds is not waited for.
    std::vector<std::string> changed;
    WIN32_FIND_DATAA fd;
    for (const char* pattern : {"\\*.lbx", "\\*.zlpart"}) {
        const HANDLE c = FindFirstFileA((folder + pattern).c_str(), &fd);
        if (c == INVALID_HANDLE_VALUE) continue;
        do {
            const std::string file = fd.cFileName, stem = file.substr(0, file.find('.'));
            if (IsPlainDayName(stem.c_str()) && std::find(changed.begin(), changed.end(), stem) == changed.end())
                changed.push_back(stem);
        } while (FindNextFileA(c, &fd));
        FindClose(c);
    }
    for (const std::string& name : changed) FinishDayChange(folder, name, 0);
}

std::string DayHeldText(const std::string& name) {
    return "day " + name + " is being changed by another program; try again when it ends";
}

std::string FullDiskCause() { return " (" + zl::ErrorText(HRESULT_FROM_WIN32(ERROR_DISK_FULL)) + ")"; }

bool IsDiskFull(DWORD why) { return why == ERROR_DISK_FULL || why == ERROR_HANDLE_DISK_FULL; }

std::string MissingDayFiles(const std::string& folder, const std::string& name) {
    FinishFolderChanges(folder);
    // A day with no file at all, not even one a change left, is not there
    // whatever a lock would show: said so without one, so that a folder
    // holding no log book gets no lock file from a reader.  (A look that
    // finds none of them comes before any change that makes the day: its
    // first file appears in one step.)
    if (DirectoryExists(folder.c_str()) && !FileExists(DayFilePath(folder, name, ".lbk").c_str()) &&
        !FileExists(DayFilePath(folder, name, ".lbt").c_str()) && !HasChangeFiles(folder, name))
        return "no log book for day " + name;
    zl::NamedLock held;
    DayPair pair;
    if (!TakeDayForReading(&held, folder, name, &pair)) {
        // A lock file that cannot be used is named, with why.
        if (GetLastError() != ERROR_SHARING_VIOLATION && !held.Failure().empty())
            return "day " + name + ": " + held.Failure();
        // A reader refused after its wait names the lock that kept it out.
        return DayHeldText(name) + " (it holds the lock file " + zl::ToNativePath(folder.c_str()) + "/" +
               zl::NamedLock::kFileName + ")";
    }
    const std::string& remarkPath = pair.remarks;
    const bool records = FileExists(pair.records.c_str());
    // An empty remark file alone is what a day being made leaves.
    const bool remarks = FileExists(remarkPath.c_str()) && (records || !IsEmptyFile(remarkPath));
    if (records && remarks) return {};
    if (!records && !remarks) return "no log book for day " + name;
    return "day " + name + " is damaged: its " + (records ? "remark" : "record") + " file is missing";
}

std::string EncodeRemark(const std::string& ansiText) {
    const std::u16string wide = zl::AnsiToUtf16(ansiText);
    const std::uint32_t length = std::uint32_t(wide.size() * 2 + 2);
    std::string out(4 + length, '\0');
    std::memcpy(out.data(), &length, 4);
    for (size_t i = 0; i < wide.size(); ++i) {
        out[4 + 2 * i] = char(wide[i] & 0xFF);
        out[4 + 2 * i + 1] = char(wide[i] >> 8);
    }
    return out;
}

bool ReadRemark(HANDLE remarkFile, DWORD offset, std::string* ansiText) {
    // The offset and the length come from the files: each is checked against
    // the remark file's size (in 64 bits, so nothing wraps) before a read.
    constexpr std::uint64_t kLengthSize = sizeof(std::uint32_t);
    DWORD size = 0;
    if (!FileSize(remarkFile, &size) || std::uint64_t(offset) + kLengthSize > size) return false;
    std::uint32_t length = 0;
    if (!FileReadAt(remarkFile, offset, &length, kLengthSize)) return false;
    if (std::uint64_t(offset) + kLengthSize + length > size) return false;
    std::vector<unsigned char> bytes(length);
    if (length && !FileRead(remarkFile, bytes.data(), length)) return false;
    std::u16string wide;
    wide.reserve(length / 2);
    for (std::uint32_t i = 0; i + 1 < length; i += 2) {
        const char16_t c = char16_t(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0) break;
        wide.push_back(c);
    }
    *ansiText = zl::Utf16ToAnsi(wide);
    return true;
}

}  // namespace logbook
