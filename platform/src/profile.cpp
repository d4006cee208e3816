// Private profile (INI) files: read and rewritten whole on every call, so
// several processes see each other's changes at once.  A write goes to a
// file in the same folder that replaces the old file whole (files.h);
// writes are serialised inside the process and, by a lock on the file
// (ProfileLock), across processes.  Rules: see profile.h.
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "platform/namedlock.h"

namespace {

std::mutex g_writeLock;

std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

struct Profile {
    std::string native;
    std::vector<std::string> lines;
    bool exists = false;
};

// Settings files are small; a larger file is damage or not a settings file,
// and is refused rather than read whole into memory.
constexpr std::streamoff kMaxProfileBytes = 16 << 20;

// Reads the file's lines (without their line ends); false with the last
// error set when the path is refused (ERROR_FILE_TOO_LARGE above
// kMaxProfileBytes).
bool Load(const char* fileName, Profile& p) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    p.native = zl::ToNativePath(fileName);
    if (p.native.empty()) return false;
    std::ifstream in(p.native, std::ios::binary | std::ios::ate);
    if (!in) return true;
    if (in.tellg() > kMaxProfileBytes) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    in.seekg(0);
    p.exists = true;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        p.lines.push_back(std::move(line));
    }
    return true;
}

// The text of a line as read (a UTF-8 byte order mark on the first line is
// not part of it).
std::string_view Text(const Profile& p, size_t i) {
    std::string_view s = p.lines[i];
    if (i == 0 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    return Trim(s);
}

std::optional<std::string_view> SectionOf(std::string_view text) {
    if (text.empty() || text[0] != '[') return std::nullopt;
    size_t close = text.find(']');
    return Trim(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

bool KeyOf(std::string_view text, std::string_view& key, std::string_view& value) {
    if (text.empty() || text[0] == ';' || text[0] == '[') return false;
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(text.substr(0, eq));
    value = Trim(text.substr(eq + 1));
    return true;
}

// The lines [begin, end) of the first section of that name; nullopt if none.
std::optional<std::pair<size_t, size_t>> FindSection(const Profile& p, std::string_view name) {
    for (size_t i = 0; i < p.lines.size(); ++i) {
        auto s = SectionOf(Text(p, i));
        if (!s || zl::AnsiCompareNoCase(*s, name) != 0) continue;
        size_t end = i + 1;
        while (end < p.lines.size() && !SectionOf(Text(p, end))) ++end;
        return std::make_pair(i + 1, end);
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const Profile& p, std::pair<size_t, size_t> range, std::string_view name) {
    for (size_t i = range.first; i < range.second; ++i) {
        std::string_view k, v;
        if (KeyOf(Text(p, i), k, v) && zl::AnsiCompareNoCase(k, name) == 0) return i;
    }
    return std::nullopt;
}

std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

// Copies a value with the nSize-1 rule.
DWORD CopyValue(std::string_view v, char* buf, DWORD size) {
    if (!buf || size == 0) return 0;
    size_t n = std::min<size_t>(v.size(), size - 1);
    std::memcpy(buf, v.data(), n);
    buf[n] = '\0';
    return static_cast<DWORD>(n);
}

// Copies a double-NUL list with the nSize-2 rule.
DWORD CopyList(const std::vector<std::string>& items, char* buf, DWORD size) {
    if (!buf || size == 0) return 0;
    if (size == 1) {
        buf[0] = '\0';
        return 0;
    }
    size_t used = 0;
    for (const auto& item : items) {
        if (used + item.size() + 2 > size) {
            // Cut inside the entry, as Windows does, and end with two NULs.
            // The entries copied so far may already reach size - 1 (the last
            // one's NUL at size - 2): then nothing of this entry fits.
            const size_t room = used + 2 < size ? size - 2 - used : 0;
            std::memcpy(buf + used, item.data(), room);
            buf[size - 2] = '\0';
            buf[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buf + used, item.c_str(), item.size() + 1);
        used += item.size() + 1;
    }
    buf[used] = '\0';
    if (used == 0) buf[1] = '\0';  // an empty list is two NULs
    return static_cast<DWORD>(used);
}

// The new file takes the old one's place whole (files.h), so a reader of
// another process never meets a half-written file and a failure leaves the
// old one.  Writers of the file are serialised (ProfileLock).
bool Save(const Profile& p, const std::function<DWORD()>& verifyHeld) {
    std::string data;
    for (const auto& l : p.lines) data += l + "\r\n";
    // What is written here must read back: a file above the readers' limit
    // is refused before anything is written, and the old file stays.
    if (std::streamoff(data.size()) > kMaxProfileBytes) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    zl::FileReplacement file;
    zl::ReplaceOptions options;
    options.flags = zl::kReplaceSerialized;
    options.faultPrefix = "profile";
    file.VerifyHeldBy(verifyHeld);
    if (file.BeginNative(p.native, options) != ERROR_SUCCESS || file.Write(data.data(), data.size()) != ERROR_SUCCESS)
        return false;
    // Once renamed the new settings are what every reader sees.
    return file.Commit() == ERROR_SUCCESS || file.Replaced();
}

std::vector<std::string> SectionNames(const Profile& p) {
    std::vector<std::string> names;
    for (size_t i = 0; i < p.lines.size(); ++i) {
        auto s = SectionOf(Text(p, i));
        if (!s) continue;
        bool seen = false;
        for (const auto& n : names) seen = seen || zl::AnsiCompareNoCase(n, *s) == 0;
        if (!seen) names.emplace_back(*s);
    }
    return names;
}

}  // namespace

DWORD GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                               char* lpReturnedString, DWORD nSize, const char* lpFileName) {
    Profile p;
    Load(lpFileName, p);  // a file that cannot be read answers like an empty one
    if (!lpAppName) return CopyList(SectionNames(p), lpReturnedString, nSize);
    auto range = FindSection(p, Trim(lpAppName));
    if (!lpKeyName) {
        std::vector<std::string> keys;
        for (size_t i = range ? range->first : 0; range && i < range->second; ++i) {
            std::string_view k, v;
            if (KeyOf(Text(p, i), k, v)) keys.emplace_back(k);
        }
        return CopyList(keys, lpReturnedString, nSize);
    }
    if (range) {
        if (auto line = FindKey(p, *range, Trim(lpKeyName))) {
            std::string_view k, v;
            KeyOf(Text(p, *line), k, v);
            return CopyValue(Unquote(v), lpReturnedString, nSize);
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    std::string_view def = lpDefault ? lpDefault : "";
    while (!def.empty() && def.back() == ' ') def.remove_suffix(1);  // as Windows trims the default
    return CopyValue(def, lpReturnedString, nSize);
}

UINT GetPrivateProfileIntA(const char* lpAppName, const char* lpKeyName, INT nDefault, const char* lpFileName) {
    if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
    char buf[64];
    const char* marker = "\x01";  // a default no file can hold: tells a missing key from an empty one
    GetPrivateProfileStringA(lpAppName, lpKeyName, marker, buf, sizeof buf, lpFileName);
    if (std::strcmp(buf, marker) == 0) return static_cast<UINT>(nDefault);
    const char* s = buf;
    bool negative = false;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    unsigned long long v = 0;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        for (s += 2; std::isxdigit(static_cast<unsigned char>(*s)); ++s)
            v = (v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(*s)) ? *s - '0'
                                                                                            : (*s | 0x20) - 'a' + 10)) &
                0xFFFFFFFFull;
    } else {
        for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) v = (v * 10 + static_cast<unsigned>(*s - '0')) & 0xFFFFFFFFull;
    }
    UINT r = static_cast<UINT>(v);
    return negative ? 0u - r : r;
}

DWORD GetPrivateProfileSectionNamesA(char* lpszReturnBuffer, DWORD nSize, const char* lpFileName) {
    return GetPrivateProfileStringA(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

DWORD GetPrivateProfileSectionA(const char* lpAppName, char* lpReturnedString, DWORD nSize, const char* lpFileName) {
    Profile p;
    std::vector<std::string> items;
    if (lpAppName && Load(lpFileName, p)) {
        if (auto range = FindSection(p, Trim(lpAppName))) {
            for (size_t i = range->first; i < range->second; ++i) {
                std::string_view k, v;
                if (KeyOf(Text(p, i), k, v)) items.push_back(std::string(k) + "=" + std::string(v));
            }
        }
    }
    return CopyList(items, lpReturnedString, nSize);
}

namespace {

// Whether the open file is still the one the name leads to (through its
// links: a settings file kept elsewhere is written where it is).
bool StillNamed(int fd, const std::string& path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(path.c_str(), &named) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Holds the profile file for one read-change-replace cycle, against the
// other writers of the file in every process: an open-file-description
// lock on the file itself, on a byte far beyond any settings file's end
// (no other lock of the platform's uses it).  It needs no access to the
// folder beyond making and replacing files there, so a folder that cannot
// be listed locks as well as any.  The file is replaced by rename on every
// write, so a holder checks, once it has the lock, that the name still
// leads to the file it locked, and otherwise takes the one there now.  A
// missing file is made (empty, as good as none to every reader) to have
// something to lock, and removed again when nothing was written into it.
class ProfileLock {
public:
    explicit ProfileLock(const std::string& native) : path_(native) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zl::NamedLock::kLongestWaitMs);
        bool checkedWait = false;
        // A file replaced again and again between its opening and its lock
        // is tried a few times at least, then no longer than the wait.
        for (int attempt = 1;; ++attempt) {
            if (attempt > 3 && std::chrono::steady_clock::now() >= end) {
                error_ = ERROR_SHARING_VIOLATION;
                return;
            }
            bool made = false;
            int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) {
                fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                made = fd >= 0;
                if (fd < 0 && errno == EEXIST) continue;  // another writer made it first: lock that one
            }
            if (fd < 0) {
                error_ = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : zl::ErrorFromErrno(errno);
                return;
            }
            struct flock l {};
            l.l_type = F_WRLCK;
            l.l_whence = SEEK_SET;
            l.l_start = kLockByte;
            l.l_len = 1;
            // Another writer's cycle takes a few milliseconds; one stopped
            // inside it (Ctrl-Z, a debugger) is waited for as long as any
            // holder of a store (NamedLock::kLongestWaitMs), then refused.
            // A holder's file replaced or removed meanwhile is no longer the
            // settings file: the wait goes on at the file the name holds.
            // The first time it finds the file held it checks "profile.wait"
            // (armed: answered as a hold past the wait; a stop holds the
            // writer where a test sees that it waits).
            int r = -1, e = 0;
            bool renamed = false, past = false;
            zl::WaitWhileHeld(end, [&] {
                while ((r = ::fcntl(fd, F_OFD_SETLK, &l)) != 0 && (e = errno) == EINTR) {
                }
                const bool held = r != 0 && (e == EAGAIN || e == EACCES);
                if (held && !checkedWait) {
                    checkedWait = true;
                    past = zl::faults::Check("profile.wait").has_value();
                }
                if (held && !past && !StillNamed(fd, path_)) renamed = true;
                return r == 0 || renamed || past || !held;
            });
            if (renamed && r != 0) {
                ::close(fd);
                continue;
            }
            struct stat held;
            if (r != 0 || ::fstat(fd, &held) != 0) {
                error_ = r != 0 && (e == EAGAIN || e == EACCES) ? ERROR_SHARING_VIOLATION : ERROR_LOCK_VIOLATION;
                ::close(fd);
                return;
            }
            if (StillNamed(fd, path_)) {
                fd_ = fd;
                made_ = made;
                return;
            }
            ::close(fd);  // replaced or removed while this one waited
        }
    }
    ~ProfileLock() {
        if (fd_ < 0) return;
        // The empty file made only to be locked goes again when the cycle
        // wrote nothing: it is still the one at the name (no one else
        // replaces it while it is held).
        struct stat st;
        if (made_ && ::fstat(fd_, &st) == 0 && st.st_size == 0 && st.st_nlink > 0) ::unlink(path_.c_str());
        ::close(fd_);  // closing releases the lock
    }
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    bool Held() const { return fd_ >= 0; }
    // While held: whether the file locked is still the one at the name (a
    // settings file removed or replaced by hand meanwhile lets the next
    // writer lock the new one).
    bool Stands() const { return fd_ >= 0 && StillNamed(fd_, path_); }
    DWORD Error() const { return error_; }

private:
    static constexpr off_t kLockByte = off_t(INT64_MAX - 64);
    std::string path_;
    int fd_ = -1;
    bool made_ = false;
    DWORD error_ = ERROR_SUCCESS;
};

// Applies a change to the file under the process's write lock and the
// file's lock across processes.
template <class F>
BOOL Edit(const char* lpFileName, F&& change) {
    std::lock_guard guard(g_writeLock);
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string native = zl::ToNativePath(lpFileName);
    if (native.empty()) return FALSE;
    // On a file system whose locks other computers may not see, two
    // computers' writers would each rewrite the file from what they read
    // and lose the other's keys: changed only on a disk of this computer.
    if (!zl::UnsharedLocksFileSystem(native.substr(0, native.find_last_of('/') + 1), "profile.remote").empty()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    ProfileLock lock(native);
    if (!lock.Held()) {
        SetLastError(lock.Error());
        return FALSE;
    }
    Profile p;
    if (!Load(lpFileName, p)) return FALSE;
    if (!change(p)) return TRUE;  // nothing to change: the file is left alone
    // The file locked must still be the settings file when the new one
    // takes its name: else another writer may have written the name since.
    const auto stands = [&] { return lock.Stands() ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_SHARING_VIOLATION); };
    if (const DWORD e = stands()) {
        SetLastError(e);
        return FALSE;
    }
    return Save(p, stands) ? TRUE : FALSE;
}

void EraseSection(Profile& p, std::pair<size_t, size_t> range) {
    p.lines.erase(p.lines.begin() + static_cast<long>(range.first - 1), p.lines.begin() + static_cast<long>(range.second));
}

// Where a new key goes: after the section's last key line (before the blank
// lines and comments that end it).
size_t InsertionPoint(const Profile& p, std::pair<size_t, size_t> range) {
    size_t at = range.first;
    for (size_t i = range.first; i < range.second; ++i) {
        std::string_view k, v;
        if (KeyOf(Text(p, i), k, v)) at = i + 1;
    }
    return at;
}

bool ValidName(const char* s) { return s && std::strpbrk(s, "\r\n") == nullptr; }
// A section name with "]" would be read back as another section; a key with
// "=" or a leading "[" or ";" as another key, a section or a comment.
bool ValidSection(const char* s) { return ValidName(s) && std::strchr(s, ']') == nullptr; }
bool ValidKey(const char* s) {
    if (!ValidName(s) || std::strchr(s, '=')) return false;
    const std::string_view k = Trim(s);
    return k.empty() || (k[0] != '[' && k[0] != ';');
}

}  // namespace

BOOL WritePrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpString,
                                const char* lpFileName) {
    if (!lpAppName) {
        if (!lpKeyName && !lpString) return TRUE;  // "flush the cache": there is none
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A line break in a name or value would forge other lines of the file.
    if (!ValidSection(lpAppName) || (lpKeyName && !ValidKey(lpKeyName)) || (lpString && !ValidName(lpString))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string section(Trim(lpAppName));
    return Edit(lpFileName, [&](Profile& p) {
        auto range = FindSection(p, section);
        if (!lpKeyName) {
            if (!range) return false;
            EraseSection(p, *range);
            return true;
        }
        std::string key(Trim(lpKeyName));
        size_t line = std::string::npos;
        if (range) line = FindKey(p, *range, key).value_or(std::string::npos);
        if (!lpString) {
            if (line == std::string::npos) return false;
            p.lines.erase(p.lines.begin() + static_cast<long>(line));
            return true;
        }
        std::string text = key + "=" + lpString;
        if (line != std::string::npos) {
            p.lines[line] = text;
        } else if (range) {
            p.lines.insert(p.lines.begin() + static_cast<long>(InsertionPoint(p, *range)), text);
        } else {
            p.lines.push_back("[" + section + "]");
            p.lines.push_back(text);
        }
        return true;
    });
}

BOOL WritePrivateProfileSectionA(const char* lpAppName, const char* lpString, const char* lpFileName) {
    if (!ValidSection(lpAppName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> entries;
    for (const char* s = lpString; s && *s; s += std::strlen(s) + 1) {
        if (!ValidName(s)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        entries.emplace_back(s);
    }
    std::string section(Trim(lpAppName));
    bool lost = false;
    const BOOL done = Edit(lpFileName, [&](Profile& p) {
        auto range = FindSection(p, section);
        if (!lpString) {
            if (!range) return false;
            EraseSection(p, *range);
            return true;
        }
        if (!range) {
            p.lines.push_back("[" + section + "]");
            range = std::make_pair(p.lines.size(), p.lines.size());
        }
        // Drop the old keys, keep comments and other lines, add the new entries.
        for (size_t i = range->second; i-- > range->first;) {
            std::string_view k, v;
            if (KeyOf(Text(p, i), k, v)) p.lines.erase(p.lines.begin() + static_cast<long>(i));
        }
        range = FindSection(p, section);
        if (!range) {  // the name was checked above; never write through a lookup that failed
            lost = true;
            return false;
        }
        p.lines.insert(p.lines.begin() + static_cast<long>(InsertionPoint(p, *range)), entries.begin(), entries.end());
        return true;
    });
    if (lost) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return done;
}
