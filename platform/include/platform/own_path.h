// Whether a folder or file is this user's own: one that no user but this
// process's own (its effective uid) and root can change, replace or put
// something into.  The platform trusts only such a place with what it reads
// code or settings from: the registry store's folder, a drive's folder, and
// a library loaded through the registry's class entries.
//
// The rule, judged on the path as the kernel walks it, from "/":
// - every folder passed on the way is owned by this user or root, and no
//   one else may write it (its group and other write bits clear), unless it
//   is sticky: in a sticky folder (/tmp) another user may make entries of
//   his own but cannot rename or remove this user's, and the next entry on
//   the way is judged by its own owner;
// - every symbolic link met is owned by this user or root, and is followed
//   (at most 40 links), its end judged by the same rule;
// - what the path names is owned by this user or root and writable by no
//   one else, sticky or not (a store's folder another user may write is
//   one he can put a file of the store's name into; a file he may write he
//   can change in place), and is a folder (PathEnd::kFolder) or a regular
//   file (PathEnd::kFile).
// A part of the path that does not exist yet ends the walk: what is there
// is judged, and the verdict says the end is missing.  Whoever then makes
// the rest (as this user, in a folder judged) judges the path again after
// making it, since in a sticky folder another user may make it first.
// Root trusts only root's own.  In a user namespace of its own, an owner
// not mapped into it (shown as the kernel's overflow uid) is taken as the
// system outside it: inside one, root's files show so.  Not judged: access
// control lists, and who may change a mount.
#pragma once

#include <string>

namespace zl {

enum class PathEnd { kFolder, kFile };

struct OwnPathVerdict {
    bool own = false;      // no one but this user or root can change it (as far as it exists)
    bool missing = false;  // a part of it does not exist yet (own then speaks of what exists)
    std::string why;       // when not own: what another user may change, in words naming it
};

// Judges a native path (absolute, or relative to the current folder) by the
// rule above.  `why` names the folder, link or file and what lets another
// user change it: "/tmp/x belongs to user alice (uid 1001)", "/srv/shared
// may be written by other users (mode 0777)", "/opt/lib.so is no regular
// file".
OwnPathVerdict JudgeOwnPath(const std::string& nativePath, PathEnd end);

// This user's home folder: HOME when it names an absolute path, else the
// one the user database names for the effective uid; empty when neither
// does.  Never a folder of another user nor a shared one such as /tmp by
// default: what the caller keeps there is judged by JudgeOwnPath all the
// same.
std::string HomeFolder();

}  // namespace zl
