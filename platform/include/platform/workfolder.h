// A private work folder of one run in the temporary folder, and the
// removal of those whose run has ended.
//
//   zl::WorkFolder work("bathyscope-");
//   if (!work.ok()) return work.error();
//   ... files under work.path() ...
//   // removed with everything the run made in it when `work` goes
//
// The folder is "<temporary folder>/<prefix><8 hex digits>" (the
// temporary folder is TMPDIR's, else /tmp), made with mode 0700, so that
// the copies a run keeps there are its user's alone.  While the object
// lives it holds the exclusive named lock "work" of the folder itself (a
// zl::NamedLock on the work folder, not a name of the shared temporary
// folder that another user could take): a lock ends with its process,
// killed or not, so a work folder whose lock can be had belongs to a run
// that has ended.
//
// Each folder carries the proof that a run made it: the file ".zl-work",
// written as the folder is made, naming the folder and its identity
// (device and inode, with the inode's birth time where the file system
// keeps one), which neither a folder of another maker nor a copy carries,
// nor a folder that was given a removed one's inode number; a proof
// without a birth time is taken only on a file system that keeps none.  Made, a work folder first removes the folders of its prefix
// whose run has ended: those named as a run names them (the prefix and
// eight small hex digits) that carry that proof, its user owns (never
// another user's, never a link), whose lock it can take, and that this
// process does not hold (a thread may take its own lock again); a user's
// folder of a name like theirs is never touched.  From such a folder it
// removes only what is its own (below), the proof last; a folder left
// holding anything else stays.  A folder is made under a hidden name the
// removal does not take for a live run's (".<prefix><hex>"), given its
// proof, locked, and then renamed to its name, so that no folder carries
// the prefix without its proof and lock; a hidden one that a run killed
// between the steps left is removed once it is a minute old, when it
// carries its proof or is empty.
//
// What is the run's own: every entry its user owns, or, where the maker
// names its files (`own`: patterns by the platform's wildcard rules, of
// entries directly in the folder), only the entries those match, with
// everything under them that its user owns; the named lock's own file and
// the proof are always the run's.  The object's removal, when it goes, follows the same
// rule: nothing of another owner, or not named, is taken.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/namedlock.h"
#include "platform/wintypes.h"

namespace zl {

// For a program that ends at once (a later stop signal, interrupt.h),
// after the file layer's makings are stopped (files.h: StopMaking): removes
// what is the run's own from every live work folder of this process, and
// the folders, as their objects' removal would (the objects then find them
// gone).  The native paths of those that stay: something in them is not
// the run's own, or could not be removed.
std::vector<std::string> RemoveLiveWorkFolders();

class WorkFolder {
public:
    // Makes the folder (see above); ok() says whether it is there, error()
    // why not (the system's error of the temporary folder).
    explicit WorkFolder(std::string_view prefix, std::vector<std::string> own = {});
    ~WorkFolder() { Remove(); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    DWORD error() const { return error_; }
    // The folder's native (UTF-8) path, without a closing '/'; "" when
    // there is none.
    const std::string& path() const { return path_; }
    // A file of the folder: path() + "/" + name.
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Makes the new, empty file `name` in the folder, for its user alone
    // (0600, whatever the umask: a file written over later keeps its mode,
    // so what is put in it is never readable by others, not even for a
    // moment): its path, or "" when it cannot be made (or is there already).
    std::string NewFile(std::string_view name) const;
    // Removes what is the run's own and the folder, now; false when
    // anything of it stays (the folder is then left to a later sweep).
    bool Remove();

private:
    std::string prefix_, path_;
    std::vector<std::string> own_;
    NamedLock lock_;
    DWORD error_ = 0;
};

}  // namespace zl
