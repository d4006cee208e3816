#include "platform/own_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "testsupport/process.h"

namespace {

namespace fs = std::filesystem;
using zl::PathEnd;

constexpr uid_t kOther = 65534;  // another user: nobody

struct Layout {
    TempFolder dir;
    std::string at(const std::string& name) const { return dir.path() + "/" + name; }
    void Folder(const std::string& name, mode_t mode) const {
        fs::create_directories(at(name));
        ::chmod(at(name).c_str(), mode);
    }
    void File(const std::string& name, mode_t mode) const {
        std::ofstream(at(name)) << "x";
        ::chmod(at(name).c_str(), mode);
    }
    void Link(const std::string& name, const std::string& to) const { fs::create_symlink(to, at(name)); }
};

// The places of the table, in a test folder of its own (0700 below the
// sticky /tmp): folders and files of this user and (as root) of another.
void Make(const Layout& l, bool root) {
    l.Folder("own", 0700);
    l.Folder("own/sub", 0755);
    l.File("own/lib.so", 0644);
    l.File("own/shared.so", 0666);
    l.Folder("open", 0777);
    l.Folder("open/inner", 0700);
    l.Folder("group", 0770);
    l.Folder("sticky", 01777);
    l.Folder("sticky/mine", 0700);
    l.Folder("x", 0700);        // what "linked/../x" names as text
    l.Folder("own/x", 0777);    // and what it names through the link
    l.Link("linked", l.at("own/sub"));
    l.Link("tomine", l.at("own"));
    l.Link("loop1", l.at("loop2"));
    l.Link("loop2", l.at("loop1"));
    if (!root) return;
    l.Folder("sticky/theirs", 0700);
    ::chown(l.at("sticky/theirs").c_str(), kOther, kOther);
    l.Link("sticky/theirlink", l.at("own"));
    ::lchown(l.at("sticky/theirlink").c_str(), kOther, kOther);
}

struct PathCase {
    const char* path;  // below the test folder
    PathEnd end;
    bool own;
    bool missing;
    const char* why;  // what the refusal says after the test folder's path ("" when own)
    bool rootOnly;
};

// Each folder on the way, each link met and the end, by owner and mode: a
// sticky folder may be passed, never be the end; a link is followed, and
// ".." after it climbs from where it led.
TEST(OwnPath, EachFolderLinkAndEndOnTheWayIsJudged) {
    const bool root = ::geteuid() == 0;
    Layout l;
    Make(l, root);
    const PathCase cases[] = {
        {"own", PathEnd::kFolder, true, false, "", false},
        {"own/not/yet", PathEnd::kFolder, true, true, "", false},
        {"own/lib.so", PathEnd::kFile, true, false, "", false},
        {"tomine/lib.so", PathEnd::kFile, true, false, "", false},
        {"sticky/mine", PathEnd::kFolder, true, false, "", false},
        {"sticky/not-yet", PathEnd::kFolder, true, true, "", false},
        {"open", PathEnd::kFolder, false, false, "/open may be written by users other than its owner (mode 0777)", false},
        {"open/inner", PathEnd::kFolder, false, false, "/open may be written by users other than its owner (mode 0777)",
         false},
        {"open/not-yet", PathEnd::kFolder, false, false,
         "/open may be written by users other than its owner (mode 0777)", false},
        {"group", PathEnd::kFolder, false, false, "/group may be written by users other than its owner (mode 0770)",
         false},
        {"sticky", PathEnd::kFolder, false, false,
         "/sticky may be written by users other than its owner (mode 1777)", false},
        {"own/shared.so", PathEnd::kFile, false, false,
         "/own/shared.so may be written by users other than its owner (mode 0666)", false},
        {"own/lib.so", PathEnd::kFolder, false, false, "/own/lib.so is no folder", false},
        {"own/sub", PathEnd::kFile, false, false, "/own/sub is no regular file", false},
        {"own/lib.so/below", PathEnd::kFolder, false, false, "/own/lib.so is no folder", false},
        {"linked/../x", PathEnd::kFolder, false, false,
         "/own/x may be written by users other than its owner (mode 0777)", false},
        {"loop1", PathEnd::kFolder, false, false, "too many symbolic links on the way", false},
        {"sticky/theirs", PathEnd::kFolder, false, false, "/sticky/theirs belongs to user nobody (uid 65534)", true},
        {"sticky/theirs/not-yet", PathEnd::kFolder, false, false,
         "/sticky/theirs belongs to user nobody (uid 65534)", true},
        {"sticky/theirlink/lib.so", PathEnd::kFile, false, false, "belongs to user nobody (uid 65534)", true},
    };
    for (const PathCase& c : cases) {
        if (c.rootOnly && !root) continue;
        const zl::OwnPathVerdict v = zl::JudgeOwnPath(l.at(c.path), c.end);
        EXPECT_EQ(v.own, c.own) << c.path << ": " << v.why;
        EXPECT_EQ(v.missing, c.missing) << c.path;
        // A refusal names the place by its path: the test folder's and below.
        const std::string said = c.why[0] == '/' ? l.dir.path() + c.why : c.why;
        if (c.own) EXPECT_EQ(v.why, "") << c.path;
        else EXPECT_NE(v.why.find(said), std::string::npos) << c.path << ": " << v.why;
    }
}

// Root's own is every user's to trust; another user's is not, root
// included; a user trusts his own.
TEST(OwnPath, RootsPlacesAreEveryUsersAndAnotherUsersAreNoOnes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: another user's files";
    Layout l;
    ::chmod(l.dir.path().c_str(), 0755);
    l.Folder("roots", 0755);
    l.Folder("theirs", 0700);
    ::chown(l.at("theirs").c_str(), kOther, kOther);
    const std::string roots = l.at("roots"), theirs = l.at("theirs");
    EXPECT_TRUE(zl::JudgeOwnPath(roots, PathEnd::kFolder).own);
    EXPECT_FALSE(zl::JudgeOwnPath(theirs, PathEnd::kFolder).own);
    const int asThem = testsupport::RunTogether(1, [&](int) {
        if (setgid(kOther) != 0 || setuid(kOther) != 0) return 100;
        const bool rootsOwn = zl::JudgeOwnPath(roots, PathEnd::kFolder).own;
        const bool theirsOwn = zl::JudgeOwnPath(theirs, PathEnd::kFolder).own;
        return (rootsOwn ? 0 : 1) | (theirsOwn ? 0 : 2);
    })[0];
    EXPECT_EQ(asThem, 0) << "1: root's folder refused, 2: the user's own refused";
}

// The home folder: HOME when it is an absolute path, else the user
// database's; never a default such as /tmp.
TEST(OwnPath, TheHomeFolderIsHomesOrTheUserDatabases) {
    const char* was = std::getenv("HOME");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("HOME", "/somewhere/home", 1);
    EXPECT_EQ(zl::HomeFolder(), "/somewhere/home");
    ::unsetenv("HOME");
    const std::string fromDatabase = zl::HomeFolder();
    EXPECT_NE(fromDatabase, "/tmp");
    EXPECT_TRUE(fromDatabase.empty() || fromDatabase[0] == '/') << fromDatabase;
    ::setenv("HOME", "relative/home", 1);
    EXPECT_EQ(zl::HomeFolder(), fromDatabase);
    ::setenv("HOME", "", 1);
    EXPECT_EQ(zl::HomeFolder(), fromDatabase);
    if (saved) ::setenv("HOME", saved->c_str(), 1);
    else ::unsetenv("HOME");
}

}  // namespace
