// Whether a path is this user's own (own_path.h): a walk from "/" that
// judges each folder, link and the end by owner and mode, following links
// as the kernel does, so that the verdict is on the file the path reaches.
#include "platform/own_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zl {
namespace {

// As the kernel's own bound on the links of one lookup.
constexpr int kMostLinks = 40;

// The uid the kernel shows for an owner not mapped into this process's user
// namespace, when the process is in a user namespace of its own; -1 in the
// initial namespace, where every uid is a real one.
long UnmappedOwner() {
    static const long unmapped = [] {
        std::ifstream map("/proc/self/uid_map");
        unsigned long long inside = 0, outside = 0, count = 0;
        if (!(map >> inside >> outside >> count) || (inside == 0 && outside == 0 && count == 4294967295ull))
            return -1L;
        long overflow = 65534;
        std::ifstream("/proc/sys/kernel/overflowuid") >> overflow;
        return overflow;
    }();
    return unmapped;
}

bool TrustedOwner(uid_t owner) {
    const uid_t me = ::geteuid();
    return owner == me || owner == 0 || (UnmappedOwner() >= 0 && long(owner) == UnmappedOwner());
}

std::string UserName(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return "user " + std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

void Split(const std::string& path, std::deque<std::string>* into, bool front) {
    std::vector<std::string> parts;
    for (size_t i = 0; i < path.size();) {
        const size_t j = std::min(path.find('/', i), path.size());
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    if (front)
        into->insert(into->begin(), parts.begin(), parts.end());
    else
        into->insert(into->end(), parts.begin(), parts.end());
}

// Why another user may change the folder or file `path` (its status `st`)
// as a part of the way (`passed`: a sticky folder may be written by
// others) or as the end; "" when no one else may.
std::string Unsound(const std::string& path, const struct stat& st, bool passed) {
    if (!TrustedOwner(st.st_uid)) return path + " belongs to " + UserName(st.st_uid);
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && !(passed && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
        return path + " may be written by users other than its owner (mode " + Mode(st.st_mode) + ")";
    return "";
}

OwnPathVerdict Refused(std::string why) {
    OwnPathVerdict v;
    v.why = std::move(why);
    return v;
}

}  // namespace

OwnPathVerdict JudgeOwnPath(const std::string& nativePath, PathEnd end) {
    if (nativePath.empty()) return Refused("no path is named");
    std::string absolute = nativePath;
    if (absolute[0] != '/') {
        std::vector<char> cwd(4096);
        while (!::getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE) return Refused("the current folder cannot be found (" + std::string(std::strerror(errno)) + ")");
            cwd.resize(cwd.size() * 2);
        }
        absolute = Join(cwd.data(), nativePath);
    }
    std::deque<std::string> left;
    Split(absolute, &left, false);
    std::string at = "/";
    struct stat st {};
    if (::lstat("/", &st) != 0) return Refused("/ cannot be looked at (" + std::string(std::strerror(errno)) + ")");
    if (std::string why = Unsound("/", st, true); !why.empty()) return Refused(why);
    int links = 0;
    while (!left.empty()) {
        const std::string name = left.front();
        left.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            at = Parent(at);  // `at` holds no link: its parent is the folder it lies in
            continue;
        }
        const std::string next = Join(at, name);
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                OwnPathVerdict v;
                v.own = v.missing = true;
                return v;
            }
            return Refused(next + " cannot be looked at (" + std::string(std::strerror(errno)) + ")");
        }
        if (S_ISLNK(st.st_mode)) {
            if (!TrustedOwner(st.st_uid)) return Refused("the symbolic link " + next + " belongs to " + UserName(st.st_uid));
            if (++links > kMostLinks) return Refused(next + ": too many symbolic links on the way");
            std::vector<char> target(4096);
            const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n <= 0 || size_t(n) >= target.size()) return Refused("the symbolic link " + next + " cannot be read");
            const std::string to(target.data(), size_t(n));
            if (to[0] == '/') at = "/";
            Split(to, &left, true);
            continue;
        }
        if (!left.empty()) {
            if (!S_ISDIR(st.st_mode)) return Refused(next + " is no folder");
            if (std::string why = Unsound(next, st, true); !why.empty()) return Refused(why);
        }
        at = next;
    }
    // The end: judged again, as what the path names.
    if (::lstat(at.c_str(), &st) != 0) return Refused(at + " cannot be looked at (" + std::string(std::strerror(errno)) + ")");
    if (std::string why = Unsound(at, st, false); !why.empty()) return Refused(why);
    if (end == PathEnd::kFolder && !S_ISDIR(st.st_mode)) return Refused(at + " is no folder");
    if (end == PathEnd::kFile && !S_ISREG(st.st_mode)) return Refused(at + " is no regular file");
    OwnPathVerdict v;
    v.own = true;
    return v;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    // The user database is asked once for each effective uid: paths are
    // mapped often (each drive's folder), and its answer does not change.
    static std::mutex lock;
    static auto* known = new std::map<uid_t, std::string>;  // never destroyed: paths may be mapped during exit
    const uid_t me = ::geteuid();
    std::lock_guard hold(lock);
    if (const auto it = known->find(me); it != known->end()) return it->second;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    std::string home;
    if (::getpwuid_r(me, &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        home = found->pw_dir;
    known->emplace(me, home);
    return home;
}

}  // namespace zl
