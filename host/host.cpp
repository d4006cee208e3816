// The commands' registry and what every road may call (host.h).
#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "host.h"
#include "platform/com.h"
#include "platform/codepage.h"
#include "platform/errortext.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/interrupt.h"
#include "platform/lasterror.h"
#include "platform/module.h"
#include "platform/namedlock.h"
#include "platform/registry.h"
#include "platform/workfolder.h"

namespace host {
namespace {

struct Entry {
    const char* usage;
    const char* about;
    CommandFn run;
};

std::map<std::string, Entry>& Commands() {
    static std::map<std::string, Entry> commands;
    return commands;
}

struct Help {
    std::string after;
    std::vector<std::pair<std::string, std::string>> forms;
    std::vector<std::string> examples;
};

std::map<std::string, Help>& Helps() {
    static std::map<std::string, Help> helps;
    return helps;
}

std::string& Running() {
    static std::string name;
    return name;
}

// How long the last words of a later stop signal wait for a making under
// way to be told, and for standard error to be free.
constexpr int kMakingsBoundMs = 1000;

// What this run made, by identity: every file and folder the file layer
// made for it, told as its name appeared (zl::SetMadeObserver), with the
// paths it noted as made, in the order made; and the places a failure
// takes them from again: the paths noted as made, the output folders given
// to FolderProblem and the topmost folders made for outputs.  Nothing else
// a run made is taken (a store's files, a work folder), and no file of
// another identity than one made: what another program saves into an
// output folder meanwhile, or puts in place of a file made, stays.
//
// Each is kept by where the file system put it: its folder as the kernel
// resolves it (realpath(3) of the folder named as it was made: links
// followed by the kernel, never "x/.." read as text), that folder's
// identity, its name there and its own identity; a removal opens that
// folder and takes the name only while it holds that identity.  Entries
// are never handed away: a removal marks each one as it goes, so a second
// removal (a later stop signal's, while the first is under way) waits for
// the first and then takes what is left, and nothing is lost between them.
// Never destroyed, on purpose: the last words of a later stop signal may
// run while exit destroys what it destroys.
struct MadeEntry {
    std::string folder, leaf;              // the folder canonical, no link in it
    zl::FileIdentity identity, folderIdentity;
    bool aside = false;                    // still being written aside
    enum State { kLive, kRemoved, kGone, kStays, kNotOwn } state = kLive;
    std::string why;                       // kStays: why it stays
    std::string Path() const { return folder == "/" ? "/" + leaf : folder + "/" + leaf; }
};
struct Place {
    std::string path;  // canonical
    bool work = false;  // the command's work itself fills it: kept once the work is done
};
struct Made {
    std::mutex lock;                    // the lists
    std::vector<MadeEntry> entries;
    std::map<zl::FileIdentity, size_t> byIdentity;  // the entry of each identity made
    std::vector<Place> places;
    bool kept = false;                  // KeepMade: nothing but what is still aside goes
    std::mutex removal;                 // one removal at a time; held while the run's end is decided
    bool ended = false;                 // main has said its last line
    std::atomic<bool> staysSaid{false};
    std::vector<std::pair<std::string, std::string>> stores;  // NoteMadeStore: path, what it is
    size_t told = 0;                    // how many tells the lists have taken: a removal goes on while they grow
    std::map<std::string, MadeWatch> watches;  // WatchMaking: by where the file will be (canonical folder and name)
};
Made& TheMade() {
    static auto* const made = new Made;
    return *made;
}

// The canonical form of a path, as the kernel resolves it: the deepest
// part of it that exists through realpath(3), the rest (not there yet, so
// holding no link) as it is; absolute, with no closing separator.
std::string Canonical(const std::string& path, int links = 0) {
    namespace fs = std::filesystem;
    constexpr int kMostLinks = 40;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    std::vector<std::string> rest;
    const auto joined = [&rest](std::string out) {
        for (auto it = rest.rbegin(); it != rest.rend(); ++it) out += (out == "/" ? "" : "/") + *it;
        return out;
    };
    for (fs::path up = absolute;; up = up.parent_path()) {
        if (char* real = ::realpath(up.c_str(), nullptr)) {
            std::string out = real;
            std::free(real);
            return joined(out);
        }
        // A link that leads nowhere yet: what is made through it is made at
        // its end.
        if (struct stat st {}; links < kMostLinks && ::lstat(up.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            if (const std::string end = zl::LinkEnd(up.string()); !end.empty())
                return joined(Canonical(end, links + 1));
        if (up == up.parent_path() || up.filename().empty()) break;
        rest.push_back(up.filename().string());
    }
    std::string out = absolute.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Where the file at the native path was made: its folder (canonical) with
// that folder's identity, and its name; false when the folder cannot be
// resolved.
bool Locate(const std::string& native, MadeEntry* where) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(native, ec);
    const std::string leaf = absolute.filename().string();
    char* real = ::realpath(absolute.parent_path().c_str(), nullptr);
    if (!real || leaf.empty() || leaf == "." || leaf == "..") return std::free(real), false;
    where->folder = real;
    std::free(real);
    where->leaf = leaf;
    return zl::IdentityOfNative(where->folder, &where->folderIdentity);
}

bool Within(const std::string& path, const std::string& place) {
    return path == place || (path.size() > place.size() && path.compare(0, place.size(), place) == 0 &&
                             (place == "/" || path[place.size()] == '/'));
}

// Records a file or folder this run made at `native` (locked by the caller).
void Record(MadeEntry entry) {
    Made& m = TheMade();
    ++m.told;
    if (const auto it = m.byIdentity.find(entry.identity); it != m.byIdentity.end()) {
        // The same file under a new name (an aside file renamed into place).
        MadeEntry& known = m.entries[it->second];
        known.folder = std::move(entry.folder);
        known.leaf = std::move(entry.leaf);
        known.folderIdentity = entry.folderIdentity;
        known.aside = entry.aside;
        if (known.state != MadeEntry::kNotOwn) known.state = MadeEntry::kLive;
        return;
    }
    m.byIdentity[entry.identity] = m.entries.size();
    m.entries.push_back(std::move(entry));
}

bool OwnLocked(const zl::FileIdentity& identity) {
    Made& m = TheMade();
    const auto it = m.byIdentity.find(identity);
    return it != m.byIdentity.end() && m.entries[it->second].state != MadeEntry::kNotOwn;
}

// A file put in place of another is the run's only when the one it replaced
// was: a file of the user's that it wrote over is not taken away.
void ObserveMade(const std::string& native, zl::FileIdentity made, const zl::FileIdentity* replaced, bool aside) {
    MadeEntry entry;
    const bool located = Locate(native, &entry);
    entry.identity = made;
    entry.aside = aside;
    Made& m = TheMade();
    std::unique_lock hold(m.lock);
    if (replaced && !OwnLocked(*replaced)) {
        // Its aside file was the run's until it took the user's file's place.
        if (const auto it = m.byIdentity.find(made); it != m.byIdentity.end())
            m.entries[it->second].state = MadeEntry::kNotOwn;
        return;
    }
    if (!located) return;
    const std::string where = entry.Path();
    Record(std::move(entry));
    // A watcher of this name hears of the run's own file there, once.
    const auto w = m.watches.find(where);
    if (aside || w == m.watches.end()) return;
    const MadeWatch heard = std::move(w->second);
    m.watches.erase(w);
    hold.unlock();
    heard(made);
}
[[maybe_unused]] const bool kObserving = (zl::SetMadeObserver(&ObserveMade), true);

void AddPlace(const std::string& path, bool work = false) {
    const std::string canonical = Canonical(path);
    Made& m = TheMade();
    std::lock_guard hold(m.lock);
    m.places.push_back({canonical, work});
}

// Makes `folder` and every missing folder above it, each told as made; the
// topmost one made is a place a failure takes what the run made from.  A
// name on the way that is a link leading nowhere yet is followed: the
// folder is made at its end (the link kept), as an output file is written
// through such a link.  Why it cannot, in words, or "".
std::string MakeFolders(const std::filesystem::path& folder, int links = 0) {
    namespace fs = std::filesystem;
    if (std::string problem = FolderBlocked(folder.string()); !problem.empty())
        return problem == "it is not a folder" ? folder.string() + " is not a folder" : problem;
    std::error_code ec;
    if (fs::exists(folder, ec)) return "";
    std::vector<fs::path> missing;
    for (fs::path up = folder; !up.empty() && !fs::exists(up, ec); up = up.parent_path()) {
        missing.push_back(up);
        if (up == up.parent_path()) break;
    }
    constexpr int kMostLinks = 40;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (fs::is_symlink(fs::symlink_status(*it, ec))) {
            const std::string end = zl::LinkEnd(it->string());
            if (end.empty() || links >= kMostLinks)
                return it->string() + " is a symbolic link whose links lead round in a circle and reach no folder";
            if (std::string problem = MakeFolders(end, links + 1); !problem.empty()) return problem;
            continue;
        }
        if (it == missing.rbegin()) AddPlace(it->string());
        if (!zl::MakeFolderNative(it->string()) && errno != EEXIST) return std::strerror(errno);
    }
    return "";
}

// Removes one entry of what the run made, as the removal below does; its
// new state, and why it stays.
MadeEntry::State RemoveEntry(const MadeEntry& entry, std::string* why) {
    const int dir = ::open(entry.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return MadeEntry::kGone;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeDir{dir};
    zl::FileIdentity folder, now;
    // Its folder is another now (the one it was made in went), or its name
    // holds another file: nothing of the run's is there.
    if (!zl::IdentityOfDescriptor(dir, &folder) || folder != entry.folderIdentity) return MadeEntry::kGone;
    const int fd = ::openat(dir, entry.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return MadeEntry::kGone;
    struct stat st {};
    const bool same = zl::IdentityOfDescriptor(fd, &now) && now == entry.identity && ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!same) return MadeEntry::kGone;
    if (::unlinkat(dir, entry.leaf.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT)
        return MadeEntry::kRemoved;
    *why = errno == ENOTEMPTY || errno == EEXIST ? "it holds files this run did not make" : std::strerror(errno);
    return MadeEntry::kStays;
}

// What of the run's own the removal takes: live, in one of the places (a
// work place only while the work is not done), and not kept; what is still
// written aside goes whatever is kept.
bool ToRemove(const MadeEntry& e, bool keepAll) {
    if (e.state != MadeEntry::kLive && e.state != MadeEntry::kStays) return false;
    if (e.aside) return true;
    if (keepAll || TheMade().kept) return false;
    // A store the run made stays whatever ends it, in a place or not.
    for (const auto& store : TheMade().stores) {
        MadeEntry at;
        if (Locate(store.first, &at) && at.folder == e.folder && at.leaf == e.leaf) return false;
    }
    const std::string path = e.Path();
    bool inPlace = false;
    for (const Place& place : TheMade().places)
        if (Within(path, place.path)) {
            if (place.work && WorkIsDone()) return false;
            inPlace = true;
        }
    return inPlace;
}

// Removes what the run made, the last made first (a folder's files before
// the folder, which goes only when nothing else is left in it), as long as
// more is made meanwhile.  Called with the removal lock held.
void RemoveMadeHeld(bool keepAll) {
    Made& m = TheMade();
    for (size_t seen = size_t(-1);;) {
        std::vector<std::pair<size_t, MadeEntry>> todo;
        {
            std::lock_guard hold(m.lock);
            if (m.told == seen) break;
            seen = m.told;
            for (size_t i = m.entries.size(); i-- > 0;)
                if (ToRemove(m.entries[i], keepAll)) todo.emplace_back(i, m.entries[i]);
        }
        for (const auto& [index, entry] : todo) {
            std::string why;
            const MadeEntry::State state = RemoveEntry(entry, &why);
            std::lock_guard hold(m.lock);
            MadeEntry& now = m.entries[index];
            // Renamed meanwhile (an aside file put in place): its new name
            // is taken in the next pass.
            if (now.folder != entry.folder || now.leaf != entry.leaf) continue;
            now.state = state;
            now.why = why;
        }
    }
}

// What of the run's stays where it was made, and why: "P (why), …"; "".
std::string StaysWords() {
    Made& m = TheMade();
    std::lock_guard hold(m.lock);
    std::string words;
    for (const MadeEntry& e : m.entries)
        if (e.state == MadeEntry::kStays) words += (words.empty() ? "" : ", ") + e.Path() + " (" + e.why + ")";
    return words;
}

// Holds standard error for the rest of the process, so that no line of the
// program's threads comes after the last words (a line being written is
// let end first); the hold is not waited for past `boundMs`.  Whether it
// is held.
bool HoldStandardError(int boundMs) {
    constexpr int kPollMs = 1;
    for (int waited = 0; waited < boundMs; waited += kPollMs) {
        if (::ftrylockfile(stderr) == 0) return true;
        const timespec pause{0, kPollMs * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return false;
}

}  // namespace

void SetRunningCommand(const char* name) { Running() = name ? name : ""; }

const char* RunningCommand() { return Running().c_str(); }

int Failure(const std::string& why) {
    std::fprintf(stderr, "chart-host%s%s: %s\n", Running().empty() ? "" : " ", Running().c_str(), why.c_str());
    return 1;
}

int Failure(const std::string& why, HRESULT hr) {
    // A failed call may stand on what the platform refused to trust: a
    // library another user could replace, a registry store not this user's.
    std::string said = why + " (" + HResultText(hr) + ")";
    if (const std::string library = zl::LastLibraryRefusal(); hr == E_ACCESSDENIED && !library.empty())
        said += ": " + library;
    if (const std::string refused = zl::RegistryStoreRefusal(); !refused.empty())
        said += "; " + StoreNamed() + " cannot be used: " + refused + "; " + kStoreAdvice;
    return Failure(said);
}

void NoteMade(const std::string& path) {
    // Only the place: what the run makes there is told by the file layer
    // as it is made, with its identity.  Whatever is at the path when this
    // is called may be another program's, made since this run looked (a
    // new archive another run made first): taken for the run's own, it went
    // with a run that failed.
    AddPlace(path);
}

void NotePlace(const std::string& folder) { AddPlace(folder); }

void NoteMadeStore(const std::string& path, const std::string& what) {
    Made& m = TheMade();
    std::lock_guard hold(m.lock);
    m.stores.emplace_back(path, what);
}

void NoteWorkPlace(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The topmost folder that is not there yet (where the place is named
    // through a link that leads nowhere yet, at its end): the folders above
    // the place that the work makes are its too.
    fs::path top = Canonical(folder);
    while (!fs::exists(fs::symlink_status(top.parent_path(), ec)) && top.parent_path() != top)
        top = top.parent_path();
    AddPlace(top.string(), true);
}

void WatchMaking(const std::string& path, MadeWatch made) {
    MadeEntry at;
    if (!Locate(path, &at)) return;
    Made& m = TheMade();
    std::lock_guard hold(m.lock);
    if (made) m.watches[at.Path()] = std::move(made);
    else m.watches.erase(at.Path());
}

bool MadeByThisRun(const std::string& path) {
    zl::FileIdentity now;
    if (!zl::IdentityOfNative(path, &now)) return false;
    Made& m = TheMade();
    std::lock_guard hold(m.lock);
    return OwnLocked(now);
}

void RemoveMade() {
    std::lock_guard removing(TheMade().removal);
    RemoveMadeHeld(false);
}

void KeepMade() {
    Made& m = TheMade();
    std::lock_guard hold(m.lock);
    m.kept = true;
}

namespace {
std::atomic<bool>& StopSpoken() {
    static std::atomic<bool> said{false};
    return said;
}
std::atomic<bool>& WorkDoneFlag() {
    static std::atomic<bool> done{false};
    return done;
}
const char* SignalName(int signal) { return signal == SIGTERM ? "SIGTERM" : "SIGINT"; }
}  // namespace

bool Interrupted() { return zl::InterruptRequested(); }

int Stopped(const std::string& what) {
    // A later stop that came before this safe point ends the command here:
    // its last words say how, and what of the run's goes (this waits for
    // ever when they end the process, as they do unless the run had ended).
    zl::WaitForLastWords();
    // Said and marked under standard error's lock, so that the last words
    // of a later stop signal find either both or neither.
    ::flockfile(stderr);
    std::fprintf(stderr, "chart-host %s: stopped (%s): %s\n", Running().c_str(), SignalName(zl::InterruptSignal()),
                 what.c_str());
    StopSpoken() = true;
    ::funlockfile(stderr);
    return 130;
}

bool StopSaid() { return StopSpoken(); }

void WorkDone() { WorkDoneFlag() = true; }
bool WorkIsDone() { return WorkDoneFlag(); }

void SayWhatStays() {
    ::flockfile(stderr);
    if (const std::string stays = StaysWords(); !stays.empty() && !TheMade().staysSaid.exchange(true))
        std::fprintf(stderr, "chart-host %s: what this run made stays at %s\n", Running().c_str(), stays.c_str());
    ::funlockfile(stderr);
}

void EndRun() {
    Made& m = TheMade();
    std::lock_guard removing(m.removal);
    m.ended = true;
}

bool EndAtOnce() {
    // No line of the command's comes after this one (it has ended at once,
    // before its next safe point); one being written is let end first.
    // (Nothing holding standard error waits for a removal.)
    const bool holding = HoldStandardError(kMakingsBoundMs);
    // Nothing more is made; what is made is all there will be.
    zl::StopMaking(kMakingsBoundMs);
    Made& m = TheMade();
    // A removal under way (the first stop's) ends first, never cut.
    std::lock_guard removing(m.removal);
    if (m.ended) {
        if (holding) ::funlockfile(stderr);
        return false;
    }
    // Work that was done stays, with what shows it; what is still being
    // written aside goes whatever stays, and so do the work folders.
    const bool keep = WorkIsDone() || m.kept;
    RemoveMadeHeld(keep);
    std::string stays = StaysWords();
    std::vector<std::pair<std::string, std::string>> stores;
    {
        std::lock_guard hold(m.lock);
        stores = m.stores;
    }
    for (const auto& [path, what] : stores)
        if (MadeByThisRun(path)) stays += (stays.empty() ? "" : ", ") + path + " (" + what + ")";
    for (const std::string& folder : zl::RemoveLiveWorkFolders())
        stays += (stays.empty() ? "" : ", ") + folder + " (a work folder that holds files this run did not make)";
    const std::string ending = std::string("ended at once by ") + SignalName(zl::SecondStopSignal()) + " (after " +
                               SignalName(zl::InterruptSignal()) + ")";
    if (!StopSaid()) {
        std::fprintf(stderr, "chart-host %s: %s, before its next safe point: %s%s; a change of a store it was making "
                             "is whole or not made, as after a kill; run the same command again%s\n",
                     Running().c_str(), ending.c_str(),
                     keep ? "its work was done and stays so, with what it made" : "what this run made is removed",
                     stays.empty() ? "" : (", but for what stays at " + stays).c_str(),
                     keep ? " if more is to be done" : " to do its work");
    } else if (!stays.empty() && !m.staysSaid.exchange(true)) {
        std::fprintf(stderr, "chart-host %s: %s: what this run made stays at %s\n", Running().c_str(), ending.c_str(),
                     stays.c_str());
    }
    std::fflush(stderr);
    return true;
}

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: chart-host COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& [name, e] : Commands())
        std::fprintf(out, "  %s%s%s\n      %s\n", name.c_str(), *e.usage ? " " : "", e.usage, e.about);
    std::fprintf(out,
                 "\nEvery command answers --help (or -h) with its usage, the forms of its arguments and examples, "
                 "and does nothing else.\nThe examples run as typed at the repository's root, once ./scripts/demo "
                 "has built chart-host, after this set-up:\n    %s\n",
                 kExampleSetUp);
}

CommandFn FindCommand(const std::string& name) {
    const auto it = Commands().find(name);
    return it == Commands().end() ? nullptr : it->second.run;
}

HostCommand::HostCommand(const char* name, const char* usage, const char* about, CommandFn run) {
    Commands()[name] = {usage, about, run};
}

HostCommandHelp::HostCommandHelp(const char* name, const char* after, std::initializer_list<ArgumentForm> forms,
                                 std::initializer_list<const char*> examples) {
    Help& help = Helps()[name];
    help.after = after;
    for (const ArgumentForm& form : forms) help.forms.emplace_back(form.word, form.meaning);
    help.examples.assign(examples.begin(), examples.end());
}

void PrintCommandUsage(const std::string& name, std::FILE* out) {
    const auto it = Commands().find(name);
    if (it == Commands().end()) return;
    std::fprintf(out, "usage: chart-host %s%s%s\n%s\n", name.c_str(), *it->second.usage ? " " : "", it->second.usage,
                 it->second.about);
    const auto help = Helps().find(name);
    if (help == Helps().end()) return;
    // The words in a column; one too long for it has its meaning below it.
    constexpr size_t kWordColumn = 12;
    if (!help->second.forms.empty()) std::fprintf(out, "\narguments:\n");
    for (const auto& [word, meaning] : help->second.forms) {
        if (word.size() < kWordColumn)
            std::fprintf(out, "  %-*s%s\n", int(kWordColumn), word.c_str(), meaning.c_str());
        else
            std::fprintf(out, "  %s\n  %*s%s\n", word.c_str(), int(kWordColumn), "", meaning.c_str());
    }
    std::fprintf(out, "\nexamples, at the repository's root after the set-up that chart-host --help ends with:\n");
    if (!help->second.after.empty())
        std::fprintf(out, "  (first run those of %s: they make what these use)\n", help->second.after.c_str());
    for (const std::string& example : help->second.examples) std::fprintf(out, "  %s\n", example.c_str());
}

int UsageError(const char* name) {
    const auto it = Commands().find(name);
    const char* usage = it == Commands().end() ? "" : it->second.usage;
    std::fprintf(stderr, "usage: chart-host %s%s%s\n", name, *usage ? " " : "", usage);
    return 2;
}

namespace {

// The options a usage line names, each with whether a value follows it
// ("--out PNG") or not ("[--cache]", "--georef |").
std::map<std::string, bool> UsageOptions(const std::string& usage) {
    std::map<std::string, bool> options;
    for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < usage.size() && (std::isalnum(static_cast<unsigned char>(usage[end])) || usage[end] == '-')) ++end;
        const std::string option = usage.substr(at, end - at);
        if (option.size() <= 2) continue;
        bool value = false;
        if (end + 1 < usage.size() && usage[end] == ' ')
            value = usage[end + 1] != '[' && usage[end + 1] != '|' && usage[end + 1] != '(' && usage[end + 1] != '-';
        options[option] = options[option] || value;
    }
    return options;
}

}  // namespace

bool OptionProblem(const char* name, const std::vector<std::string>& args) {
    const auto it = Commands().find(name);
    if (it == Commands().end()) return false;
    const std::map<std::string, bool> options = UsageOptions(it->second.usage);
    // An option the usage does not show is refused before any command
    // could pass over it and do its work without it.
    const auto unknown = [&](const std::string& a) {
        Failure("'" + a + "' is no option of this command");
        UsageError(name);
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) continue;
        const size_t equals = a.find('=');
        if (equals != std::string::npos) {
            const auto known = options.find(a.substr(0, equals));
            if (known == options.end()) return unknown(a);
            Failure("'" + a + "': an option's value is the next word (" + known->first +
                    (known->second ? " " + a.substr(equals + 1) : std::string()) + ")" +
                    (known->second ? "" : "; " + known->first + " takes no value"));
            UsageError(name);
            return true;
        }
        const auto known = options.find(a);
        if (known == options.end()) return unknown(a);
        if (!known->second) continue;
        if (i + 1 == args.size() || args[i + 1].rfind("--", 0) == 0) {
            Failure(a + " takes a value, and none is given");
            UsageError(name);
            return true;
        }
        ++i;  // the value, whatever it looks like
    }
    return false;
}

int BadValue(const char* name, const std::string& option, const std::string& value, const char* what) {
    std::fprintf(stderr, "chart-host %s: %s '%s' cannot be read; it takes %s\n", name, option.c_str(), value.c_str(),
                 what);
    return 2;
}

std::string WriteProblem(const std::string& path, bool makeFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = fs::absolute(fs::path(path), ec);
    if (ec) return ec.message();
    if (path.empty() || !file.has_filename()) return "it names no file";
    const fs::path folder = file.parent_path();
    if (!fs::exists(folder, ec)) {
        if (!makeFolder) {
            // A parent that is a file is named as such, a missing one as missing.
            if (std::string problem = FolderBlocked(folder.string()); !problem.empty()) return problem;
            return "the folder " + folder.string() + " does not exist";
        }
        if (std::string problem = MakeFolders(folder); !problem.empty()) return problem;
    }
    if (!fs::is_directory(folder, ec)) return folder.string() + " is not a folder";
    if (fs::is_directory(file, ec)) return "it is a folder";
    if (fs::exists(file, ec) ? access(file.c_str(), W_OK) != 0 : access(folder.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return "";
}

namespace {

// Whether a UTF-8 text holds a combining mark (U+0300 to U+036F): a letter
// written decomposed, as a base letter and its accent.
bool HasCombiningMark(std::string_view text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]), next = static_cast<unsigned char>(text[i + 1]);
        if ((lead == 0xCC && next >= 0x80 && next <= 0xBF) || (lead == 0xCD && next >= 0x80 && next <= 0xAF))
            return true;
    }
    return false;
}

// Why a typed path whose name the code page cannot reach is refused.  A
// name typed with combining marks is another name than the same letters
// composed (as most programs save names), and the file layer does not take
// one for the other: a name it reached so could be another file's.
std::string UnreachableName(const std::string& path) {
    if (HasCombiningMark(path))
        return path + ": a name in it is written with combining marks (letters in decomposed Unicode form), and no "
                      "file or folder of exactly that name exists; a name of the same letters composed is another "
                      "name, which this program does not take for it: type the name as the file has it";
    return path + ": a name in it has letters the code page (Windows-1251) cannot hold and does not exist, and this "
                  "program cannot make such a name: choose one of Latin or Cyrillic letters (a file or folder of such "
                  "a name that another program made is reached)";
}

}  // namespace

std::string CodePagePath(const std::string& path, const char* what) {
    bool unreachable = false;
    std::string ansi = zl::Utf8PathToAnsi(path, &unreachable);
    if (!unreachable) return ansi;
    Failure(std::string(what) + " " + UnreachableName(path));
    return {};
}

std::string CodePageText(const std::string& text, const char* what) {
    if (std::optional<std::string> ansi = zl::Utf8ToAnsiExact(text)) return *std::move(ansi);
    Failure(std::string(what) + " '" + text + "' has letters the code page (Windows-1251) cannot hold");
    return {};
}

std::string NativePath(const std::string& typed) {
    bool unreachable = false;
    const std::string ansi = zl::Utf8PathToAnsi(typed, &unreachable);
    if (unreachable) {
        Failure(UnreachableName(typed));
        return {};
    }
    std::string native = zl::ToNativePath(ansi.c_str());
    if (!native.empty()) return native;
    // A drive whose folder another user may change is no drive of this user's.
    if (typed.size() >= 2 && typed[1] == ':' && std::isalpha(static_cast<unsigned char>(typed[0])))
        if (const std::string refused = zl::DriveFolderRefusal(typed[0]); !refused.empty()) {
            const char drive = char(std::toupper(static_cast<unsigned char>(typed[0])));
            Failure(typed + ": the folder of its drive " + drive + ": cannot be used: " + refused +
                    "; set HOME to this user's home folder, or ZL_DRIVE_" + drive + " to a folder of this user's own");
            return {};
        }
    Failure(typed + ": no path this system takes (a UNC or device path)");
    return native;
}

bool TakePaths(std::initializer_list<std::string*> paths) {
    for (std::string* path : paths) {
        if (path->empty()) continue;
        *path = NativePath(*path);
        if (path->empty()) return false;
    }
    return true;
}

bool TakePaths(std::vector<std::string>* paths) {
    for (std::string& path : *paths)
        if (!TakePaths({&path})) return false;
    return true;
}

bool TakeCellPaths(std::initializer_list<std::string*> labels) {
    for (std::string* label : labels) {
        const bool bare = label->find_first_of("\\/") == std::string::npos && label->find(':') == std::string::npos;
        if (!bare && !TakePaths({label})) return false;
    }
    return true;
}

bool TakeCellPaths(std::vector<std::string>* labels) {
    for (std::string& label : *labels)
        if (!TakeCellPaths({&label})) return false;
    return true;
}

std::string UserPath(const std::string& codePagePath) {
    const std::string native = zl::ToNativePath(codePagePath.c_str());
    return native.empty() ? zl::AnsiToUtf8(codePagePath) : native;
}

std::string ShowPath(std::string text, const std::string& codePagePath, const std::string& shown) {
    const std::string alias = zl::AnsiToUtf8(codePagePath);
    const std::string user = shown.empty() ? UserPath(codePagePath) : shown;
    if (alias.empty() || alias == user) return text;
    for (size_t at = text.find(alias); at != std::string::npos; at = text.find(alias, at + user.size()))
        text.replace(at, alias.size(), user);
    return text;
}

std::string AbsolutePath(const std::string& typed) {
    const bool rooted = (!typed.empty() && (typed[0] == '/' || typed[0] == '\\')) ||
                        (typed.size() >= 2 && std::isalpha(static_cast<unsigned char>(typed[0])) && typed[1] == ':');
    std::error_code ec;
    return rooted ? typed : (std::filesystem::current_path(ec) / typed).lexically_normal().string();
}

std::string FolderBlocked(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder.empty()) return "it names no folder";
    const fs::path path = fs::absolute(fs::path(folder), ec);
    if (ec) return ec.message();
    for (fs::path up = path;; up = up.parent_path()) {
        if (fs::exists(up, ec)) {
            if (fs::is_directory(up, ec)) return "";
            // A folder above that is a file is named as such, not as "Not a directory".
            return up == path ? std::string("it is not a folder") : up.string() + " is not a folder";
        }
        if (up == up.parent_path()) return "";
    }
}

std::string FolderProblem(const std::string& folder) {
    std::error_code ec;
    if (folder.empty()) return "it names no folder";
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    if (std::string problem = MakeFolders(absolute); !problem.empty())
        return problem == absolute.string() + " is not a folder" ? "it is not a folder" : problem;
    AddPlace(absolute.string());
    if (access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return "";
}

namespace {

constexpr char kGeneratorMark[] = ".chart-host";

std::string GeneratorMarkText(const char* generator) {
    return std::string("chart-host ") + generator + " writes into this folder\n";
}

// Whether `name` is a file the mark is written aside under (files.h:
// "<mark>.<process>-<n>.zlpart"): one a generator killed while it wrote its
// mark left, or one another generator is writing now.
bool MarkAside(std::string_view name) {
    const std::string_view head = ".chart-host.", tail = ".zlpart";
    if (name.size() <= head.size() + tail.size() || name.substr(0, head.size()) != head ||
        name.substr(name.size() - tail.size()) != tail)
        return false;
    const std::string_view serial = name.substr(head.size(), name.size() - head.size() - tail.size());
    const size_t dash = serial.find('-');
    const auto digits = [](std::string_view d) {
        return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(serial.substr(0, dash)) && digits(serial.substr(dash + 1));
}

// What the mark at `mark` says: the generator's text, "" when it is not
// there or no plain file.
std::string MarkText(const std::filesystem::path& mark) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(mark, ec))) return "";
    std::FILE* f = std::fopen(mark.c_str(), "rb");
    if (!f) return "";
    char text[256];
    const size_t n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    return std::string(text, n);
}

// Whether the existing folder is the generator's: its mark names it, or
// nothing is in it but a lock file and marks on their way (a generator's
// killed while it wrote its mark, or another's that is writing it now).
bool GeneratorsFolder(const std::filesystem::path& folder, const char* generator) {
    std::error_code ec;
    bool empty = true;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != ".zl-lock" && name != kGeneratorMark && !MarkAside(name)) empty = false;
    }
    if (ec) return false;
    const std::filesystem::path mark = folder / kGeneratorMark;
    if (!std::filesystem::exists(std::filesystem::symlink_status(mark, ec))) return empty;
    return MarkText(mark) == GeneratorMarkText(generator);
}

// Why a folder is not the generator's to write into: another command's
// (its mark names it), or the user's.
std::string NotGeneratorsFolder(const std::string& folder, const char* generator) {
    const std::string text = MarkText(std::filesystem::path(folder) / kGeneratorMark);
    const std::string head = "chart-host ", tail = " writes into this folder\n";
    const std::string how =
        std::string("name a new folder (it is made), an empty one, or one chart-host ") + generator + " made before";
    if (text.size() > head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
        text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
        const std::string other = text.substr(head.size(), text.size() - head.size() - tail.size());
        return "it is the folder of chart-host " + other + " (its mark " + kGeneratorMark +
               " says so), and its files would be mixed with that command's; " + how;
    }
    return std::string("it is a folder of yours (chart-host ") + generator +
           " did not make it), and its files would be mixed with yours or replaced; " + how;
}

// Holds the folder for one generator at a time (an exclusive flock(2) on
// the folder itself, which goes with its descriptor, and with the process),
// so that two generators started into one folder at once neither take each
// other's mark on its way for a user's file nor write the same files
// together: another holder is waited for as long as any store's holder
// (NamedLock::kLongestWaitMs), and a stop ends the wait.  The descriptor
// that holds it (-1 when it is not held) and, then, why not.
int HoldGeneratorsFolder(const std::string& folder, std::string* why) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return *why = std::strerror(errno), -1;
    int e = 0;
    const bool held = zl::WaitWhileHeld(zl::NamedLock::kLongestWaitMs, [&] {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        e = errno;
        return e != EWOULDBLOCK && e != EINTR;
    });
    if (held && e != 0 && e != EWOULDBLOCK && e != EINTR) {
        ::close(fd);
        return *why = std::strerror(e), -1;
    }
    if (held) return fd;
    ::close(fd);
    *why = Interrupted() ? "the stop came while another chart-host generator wrote into it, which it waited for"
                         : "another chart-host generator is writing into it (it was waited for " +
                               std::to_string(zl::NamedLock::kLongestWaitMs / 1000) +
                               " seconds); run the same command again when it has finished";
    return -1;
}

}  // namespace

std::string GeneratorFolderProblem(const std::string& folder, const char* generator, bool wholeRun) {
    std::error_code ec;
    // Held while it is judged and marked (for the run, when asked): a
    // folder made now is held once it is there.
    struct Hold {
        int fd = -1;
        bool keep = false;
        ~Hold() {
            if (fd >= 0 && !keep) ::close(fd);
        }
    } hold{-1, wholeRun};
    std::string why;
    const bool there = !folder.empty() && std::filesystem::is_directory(folder, ec);
    if (there && (hold.fd = HoldGeneratorsFolder(folder, &why)) < 0) return why;
    if (there && !GeneratorsFolder(folder, generator))
        return NotGeneratorsFolder(folder, generator);
    if (std::string problem = FolderProblem(folder); !problem.empty()) return problem;
    if (!there && (hold.fd = HoldGeneratorsFolder(folder, &why)) < 0) return why;
    // Made by another generator between the look and the hold: judged now.
    if (!there && !GeneratorsFolder(folder, generator)) return NotGeneratorsFolder(folder, generator);
    const std::string mark = (std::filesystem::path(folder) / kGeneratorMark).string();
    if (std::filesystem::exists(std::filesystem::symlink_status(mark, ec))) return "";
    const std::string text = GeneratorMarkText(generator);
    // Put in place only where nothing is still: a link or a file that came
    // meanwhile is not written through nor over.
    zl::FileReplacement file;
    zl::ReplaceOptions options;
    options.flags = zl::kReplaceJudged;
    DWORD error = file.BeginNative(mark, options);
    if (error == ERROR_SUCCESS) error = file.Write(text.data(), text.size());
    if (error == ERROR_SUCCESS) error = file.Commit();
    if (error == ERROR_SUCCESS || file.Replaced()) return "";
    // Another generator started into the same new folder put its mark
    // first: the folder is this generator's as well when the mark says so.
    if (error == ERROR_FILE_EXISTS) {
        if (MarkText(mark) == text) return "";
        return "another program made it its folder meanwhile (its mark " + mark +
               " names another command); name a new folder, or run it again when that program has finished";
    }
    return "its mark " + mark + " cannot be written (" + HResultText(HRESULT_FROM_WIN32(error)) + ")";
}

std::string MissingFolder(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return "it does not exist";
    if (!std::filesystem::is_directory(path, ec)) return "it is not a folder";
    return "";
}

std::string MissingFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return "it does not exist";
    if (std::filesystem::is_directory(path, ec)) return "it is a folder";
    return "";
}

namespace {

// The outputs the user named, by their native path: the file's own name as
// typed.  A path not here is one the command named itself.
std::map<std::string, std::string>& NamedOutputs() {
    static std::map<std::string, std::string> named;
    return named;
}

bool& ReplaceGiven() {
    static bool given = false;
    return given;
}

// The last name of a path as typed: "\" and "/" both separate, and a drive
// "X:" is no part of the name.
std::string TypedLeaf(const std::string& typed) {
    size_t at = typed.find_last_of("\\/");
    if (at == std::string::npos && typed.size() >= 2 && typed[1] == ':') at = 1;
    return at == std::string::npos ? typed : typed.substr(at + 1);
}

// Whether `name` ends in `end`, without regard to case.
bool EndsWithNoCase(std::string_view name, std::string_view end) {
    return name.size() >= end.size() && zl::AnsiCompareNoCase(name.substr(name.size() - end.size()), end) == 0;
}

// Why a picture (always written as PNG) may not take the name typed, ""
// when it may: an ending that says another format would make a file whose
// name lies about its bytes.  Writing that format instead would need an
// encoder of each, for no road that asks for one; the name is refused and
// the PNG name offered.
std::string PictureNameProblem(const std::string& typed) {
    const std::string leaf = TypedLeaf(typed);
    const size_t dot = leaf.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    const std::string_view ending = std::string_view(leaf).substr(dot);
    for (const char* other : {".bmp", ".gif", ".jpg", ".jpeg", ".jpe", ".jfif", ".tif", ".tiff", ".webp", ".ico",
                              ".svg", ".pdf"})
        if (zl::AnsiCompareNoCase(ending, other) == 0)
            return "its name ends in " + std::string(ending) + ", which says another format than the PNG picture "
                   "this command writes; name it " + leaf.substr(0, dot) + ".png";
    return "";
}

// The store whose file a name is, in words, "" for none: the log book finds
// its day files (and their change and aside files) by these endings in any
// case, and every store folder's lock file by its name.
std::string StoreByName(const std::string& leaf) {
    const auto named = [&](std::string_view name) { return zl::AnsiCompareNoCase(leaf, name) == 0; };
    if (named(".zl-lock")) return "the lock file of a folder of stores";
    // A lock file on its way to its name (namedlock.h).
    if (leaf.size() > 9 && zl::AnsiCompareNoCase(std::string_view(leaf).substr(0, 9), ".zl-lock.") == 0)
        return "a lock file of a folder of stores being made";
    for (const char* ending : {".lbk", ".lbt", ".lbx", ".lbk.zlpart", ".lbt.zlpart", ".lbx.zlpart"})
        if (EndsWithNoCase(leaf, ending)) return "a log book day file";
    // The registry store's hives, their lock files (empty, so no byte
    // tells them) and its journal, by the names the store gives them.
    for (const char* name : {"HKLM.lock", "HKCU.lock", "HKLM.hive", "HKCU.hive", "both.commit"})
        if (named(name) || named(std::string(name) + ".zlpart")) return "a file of the registry store";
    if (EndsWithNoCase(leaf, ".zlpart")) return "a file a program of this family is writing aside";
    return "";
}

// The largest text output judged whole; a larger file is refused unjudged.
constexpr std::uintmax_t kLargestJudged = 64ull << 20;

// A file's bytes from `at`, as many as it holds up to `count`.
std::string ReadAt(int fd, std::uintmax_t at, size_t count) {
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, count - got, off_t(at + got));
        if (n <= 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

// Whether the open file of `size` bytes is a PNG picture to its last byte:
// its signature, then chunks, the last IEND, ending where the file does.
bool WholePng(int fd, std::uintmax_t size) {
    if (ReadAt(fd, 0, 8) != std::string_view("\x89PNG\r\n\x1A\n", 8)) return false;
    for (std::uintmax_t at = 8; at + 12 <= size;) {
        const std::string head = ReadAt(fd, at, 8);
        if (head.size() < 8) return false;
        const auto byte = [&](int i) { return std::uintmax_t(static_cast<unsigned char>(head[i])); };
        const std::uintmax_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        at += 12 + length;
        if (head.compare(4, 4, "IEND") == 0) return at == size;
    }
    return false;
}

// The store a file's bytes show it to be, in words, "" for none.
std::string StoreByContent(const std::string& head) {
    static const struct {
        std::string_view start;
        const char* what;
    } kStores[] = {
        {std::string_view("LBA\x02", 4), "a log book archive"},
        {"ZLREG0", "a registry hive"},
        {"ZLRJ1\n", "the registry store's journal"},
        {std::string_view("SQLite format 3\0", 16), "a route database"},
        {"\xD9\xD5\x05\xF9\x20\xA1\x63\xD7", "a route database's journal"},
        {"\x37\x7F\x06\x82", "a route database's journal"},
        {"\x37\x7F\x06\x83", "a route database's journal"},
    };
    for (const auto& store : kStores)
        if (std::string_view(head).substr(0, store.start.size()) == store.start) return store.what;
    return "";
}

}  // namespace

std::string CopyTargetProblem(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string end = zl::LinkEnd(path);
    if (end.empty()) return "its symbolic links lead round in a circle and reach no file";
    const std::string via = end != path ? " (the symbolic link leads to " + end + ")" : "";
    std::string store = StoreByName(fs::path(path).filename().string());
    if (store.empty()) store = StoreByName(fs::path(end).filename().string());
    if (!store.empty()) return "it is the name of " + store + via + ", and no copy is written under a store's name";
    // Only a plain file is opened to be judged: opening a device can do
    // something (the copy refuses anything but a plain file).
    struct stat seen {};
    if (::lstat(end.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return "";
    const int fd = ::open(end.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "";
    const std::string head = ReadAt(fd, 0, 64);
    ::close(fd);
    if (std::string what = StoreByContent(head); !what.empty())
        return "it is " + what + via + ", a file of a store, which no copy writes over, whatever the options";
    return "";
}

std::string ArchiveProblem(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const std::string head = plain ? ReadAt(fd, 0, 16) : std::string();
    ::close(fd);
    if (!plain) return S_ISDIR(st.st_mode) ? "it is a folder, no log book archive" : "it is no plain file (a device, "
                                                                                     "pipe or socket), no log book archive";
    if (st.st_size == 0) return "it is an empty file, no log book archive (it holds no days)";
    if (StoreByContent(head) != "a log book archive") return "it is no log book archive";
    return "";
}

namespace {

bool AllOf(std::string_view text, int (*is)(int)) {
    return std::all_of(text.begin(), text.end(), [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
}

// "CLASS|LEVEL|TYPE|UTC|LOC|...": a day's export line, its local time (which
// files a record under its day) as "yyyy-MM-dd HH:mm:ss".
bool IsDayTextLine(std::string_view line) {
    size_t field = 0;
    for (int bar = 0; bar < 4; ++bar) {
        const size_t next = line.find('|', field);
        if (next == std::string_view::npos) return false;
        field = next + 1;
    }
    static constexpr std::string_view kDate = "dddd-dd-dd dd:dd:dd";
    if (line.size() < field + kDate.size()) return false;
    for (size_t k = 0; k < kDate.size(); ++k) {
        const char c = line[field + k];
        if (kDate[k] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != kDate[k]) return false;
    }
    return true;
}

// "ACRONYM LNAM CODE...": a trace line, the LNAM as 16 hexadecimal digits,
// the codes drawn as numbers.
bool IsTraceLine(std::string_view line) {
    std::vector<std::string_view> words;
    for (size_t at = 0; at <= line.size();) {
        const size_t space = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    if (words.size() < 2 || words[0].empty() || words[1].size() != 16 ||
        !AllOf(words[1], [](int c) { return std::isxdigit(c); }))
        return false;
    return std::all_of(words.begin() + 2, words.end(), [](std::string_view code) {
        if (!code.empty() && code[0] == '-') code.remove_prefix(1);
        return !code.empty() && AllOf(code, [](int c) { return std::isdigit(c); });
    });
}

// Whether `text` (a file's beginning; a last line cut short there is not
// judged) holds lines of the output's kind, and only those.
bool LinesOfKind(std::string_view text, OutputKind kind, bool whole) {
    size_t judged = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            if (!whole) break;
            end = text.size();
        }
        const std::string_view line = text.substr(at, end - at);
        if (!(kind == OutputKind::kDayText ? IsDayTextLine(line) : IsTraceLine(line))) return false;
        ++judged;
        at = end + 1;
    }
    return judged > 0;
}

// Whether the open file (of `size` bytes, beginning with `head`) is of the
// output's own kind, judged by all of it: empty, or what the output itself
// writes.  An archive is judged by its reader when days are added.
bool OfOwnKind(int fd, const std::string& head, std::uintmax_t size, OutputKind kind) {
    if (size == 0) return true;
    if (kind == OutputKind::kPicture) return WholePng(fd, size);
    if (kind == OutputKind::kArchive) return head.size() >= 6 && head.compare(0, 4, "LBA\x02", 4) == 0;
    const std::string whole = ReadAt(fd, 0, size_t(size));
    return whole.size() == size && LinesOfKind(whole, kind, true);
}

const char* KindName(OutputKind kind) {
    switch (kind) {
    case OutputKind::kPicture: return "no PNG picture, and a picture replaces only a picture";
    case OutputKind::kDayText: return "no log book day's text export, and an export replaces only an export";
    case OutputKind::kTrace: return "no drawing's trace, and a trace replaces only a trace";
    case OutputKind::kArchive: return "no log book archive, and days are added only to an archive";
    }
    return "";
}

// Why the rule keeps the output at `path` (native, absolute or not) from
// the file there or from its name, "" when it does not; `judged` then says
// which file the name reaches (a link followed to its end, dangling or not)
// and what was there, which is all the writer may write over.
std::string ReplaceProblem(const std::string& path, OutputKind kind, OutputTarget* judged) {
    namespace fs = std::filesystem;
    const std::string leaf = fs::path(path).filename().string();
    const std::string end = zl::LinkEnd(path);
    if (end.empty()) return "its symbolic links lead round in a circle and reach no file; name another file";
    std::string store = StoreByName(leaf);
    if (store.empty()) store = StoreByName(fs::path(end).filename().string());
    // Only a plain file is opened to be judged: opening a device can do
    // something.
    struct stat seen {};
    const bool unseen = ::lstat(end.c_str(), &seen) != 0;
    const bool nothing = unseen && (errno == ENOENT || errno == ENOTDIR);
    if (unseen && !nothing) return std::strerror(errno);
    if (!nothing && !S_ISREG(seen.st_mode)) {
        if (S_ISLNK(seen.st_mode)) return "it is a symbolic link that was changed while it was looked at; run it again";
        return S_ISDIR(seen.st_mode) ? "it is a folder" : "it is no plain file (a device, pipe or socket); name a file";
    }
    const int fd = nothing ? -1 : ::open(end.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && !nothing) {
        if (errno == ELOOP) return "it is a symbolic link that was changed while it was looked at; run it again";
        return std::strerror(errno);
    }
    if (fd < 0) {
        if (!store.empty())
            return store + " would have that name" + (end != path ? " (the symbolic link leads to " + end + ")" : "") +
                   ", and no output is written under a store's file name, whatever the options; name another file";
        if (judged) *judged = {end, {}};
        return "";
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? "it is a folder" : "it is no plain file (a device, pipe or socket); name a file";
    if (!store.empty())
        return "it is " + store + (end != path ? " (the symbolic link leads to " + end + ")" : "") +
               ", a file of a store, which no output writes over, whatever the options; name another file";
    const std::uintmax_t size = std::uintmax_t(st.st_size);
    const std::string head = ReadAt(fd, 0, 64);
    // An archive is the one store that an output (days archived) is added to.
    const bool archive = kind == OutputKind::kArchive && OfOwnKind(fd, head, size, kind);
    if (std::string what = StoreByContent(head); !what.empty() && !archive)
        return "it is " + what + ", a file of a store, which no output writes over, whatever the options; name "
               "another file";
    zl::FileIdentity there;
    if (!zl::IdentityOfDescriptor(fd, &there)) return std::strerror(errno);
    if (judged) *judged = {end, there};
    if (ReplaceGiven() && NamedOutputs().count(path)) return "";
    if (const auto named = NamedOutputs().find(path); named != NamedOutputs().end() && named->second != leaf)
        return "the file there is named " + leaf + ", not " + named->second +
               " as typed, and an output replaces only a file named exactly as typed; name it exactly, name another "
               "file, or give --replace to replace it";
    const bool text = kind == OutputKind::kDayText || kind == OutputKind::kTrace;
    if (text && size > kLargestJudged)
        return "the file there holds " + std::to_string(size) + " bytes, more than the " +
               std::to_string(kLargestJudged >> 20) + " MiB an output's file is judged by, so it is not known to be " +
               (kind == OutputKind::kDayText ? "an export" : "a trace") +
               (NamedOutputs().count(path) ? "; name another file, or give --replace to replace it"
                                           : "; move that file away first");
    if (!OfOwnKind(fd, head, size, kind))
        return std::string("the file there is ") + KindName(kind) +
               (kind == OutputKind::kArchive    ? "; name another file"
                : NamedOutputs().count(path) ? "; name another file, or give --replace to replace it"
                                             : "; move that file away first");
    return "";
}

}  // namespace

bool TakeOutputPath(std::string* path, OutputKind kind) {
    if (path->empty()) return true;
    const std::string typed = *path;
    if (kind == OutputKind::kPicture)
        if (const std::string problem = PictureNameProblem(typed); !problem.empty())
            return CannotWrite(typed, problem), false;
    if (!TakePaths({path})) return false;
    NamedOutputs()[*path] = TypedLeaf(typed);
    if (const std::string problem = ReplaceProblem(*path, kind, nullptr); !problem.empty())
        return CannotWrite(*path, problem), false;
    return true;
}

void ReplaceOutputs() { ReplaceGiven() = true; }

std::vector<std::string> TakeReplaceOption(const std::vector<std::string>& args) {
    std::vector<std::string> rest;
    for (const std::string& word : args)
        if (word == "--replace") ReplaceOutputs();
        else rest.push_back(word);
    return rest;
}

std::string OutputProblem(const std::string& path, OutputKind kind, bool makeFolder, OutputTarget* judged) {
    if (std::string problem = WriteProblem(path, makeFolder); !problem.empty()) return problem;
    return ReplaceProblem(path, kind, judged);
}

std::string NewStoreProblem(const std::string& path, std::string* end) {
    namespace fs = std::filesystem;
    *end = zl::LinkEnd(path);
    if (end->empty()) return "its symbolic links lead round in a circle and reach no file; name another file";
    std::string store = StoreByName(fs::path(path).filename().string());
    if (store.empty()) store = StoreByName(fs::path(*end).filename().string());
    if (!store.empty())
        return "it is the name of " + store + (*end != path ? " (the symbolic link leads to " + *end + ")" : "") +
               ", and no other store is made under it; name another file";
    // The registry store's folder holds its own files alone: no other
    // store (nor its lock file) is made there.
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::path(*end).parent_path(), ec);
    if (!ec && folder == fs::weakly_canonical(zl::RegistryStorePath(), ec) && !ec)
        return "it is in the folder of the registry store, which holds the registry's own files only; name a file "
               "in another folder";
    // In the words the database layer answers a file there with.
    if (struct stat st {}; ::lstat(end->c_str(), &st) == 0)
        return HResultText(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) +
               (*end != path ? " (the symbolic link leads to " + *end + ")" : std::string());
    return "";
}

std::string ChangedMeanwhile(const OutputTarget& judged) {
    return judged.there.None() ? "another file was put under its name after it was looked at (another program saved "
                                 "it meanwhile), and it is left as it was; nothing written; run the same command again"
                               : "the file there was replaced by another after it was looked at (another program saved "
                                 "it meanwhile), and that one is left as it was; nothing written; run the same "
                                 "command again";
}

std::string LeftBeside(const std::string& leftOld, DWORD why) {
    return ", but the file it replaced could not be removed and stays beside it as " + leftOld + " (" +
           HResultText(HRESULT_FROM_WIN32(why)) + "); remove it";
}

DWORD WriteJudged(const OutputTarget& judged, const std::string& bytes, std::string* leftOld) {
    // What this run puts where nothing was is its own from the moment it is
    // there (a later stop signal may come before this call returns).
    if (judged.there.None()) AddPlace(judged.file);
    zl::FileReplacement file;
    zl::ReplaceOptions options;
    options.flags = zl::kReplaceJudged;
    options.judged = judged.there;
    DWORD error = file.BeginNative(judged.file, options);
    if (error == ERROR_SUCCESS) error = file.Write(bytes.data(), bytes.size());
    if (error == ERROR_SUCCESS) error = file.Commit();
    if (leftOld) *leftOld = file.LeftOld();
    // Only the folder's flush failed: the whole text is under its name.
    if (file.Replaced() && file.LeftOld().empty()) error = ERROR_SUCCESS;
    // What this run put where nothing was is its own.
    if (error == ERROR_SUCCESS && judged.there.None()) NoteMade(judged.file);
    return error;
}

bool SavePng(DWORD handle, const std::string& path) {
    // A stop comes before the next picture, never inside one: main says it.
    if (Interrupted() && !WorkIsDone()) return false;
    OutputTarget judged;
    if (const std::string problem = OutputProblem(path, OutputKind::kPicture, false, &judged); !problem.empty())
        return CannotWrite(path, problem), false;
    const bool existed = !judged.there.None();
    if (!existed) AddPlace(judged.file);
    SetLastError(ERROR_SUCCESS);
    std::string left;
    const bool saved = zl::SaveSurfacePng(handle, judged.file, &judged.there, &left);
    const DWORD error = GetLastError();
    if (saved && !existed) NoteMade(judged.file);
    if (saved && !left.empty()) return Failure("the picture was written to " + path + LeftBeside(left, error)), false;
    if (saved) return true;
    if (error == ERROR_FILE_EXISTS) return CannotWrite(path, ChangedMeanwhile(judged)), false;
    // Why, in the system's words (a full disk says so), and what is there now.
    const std::string why = std::string("the picture cannot be saved there; ") +
                            (existed ? "the file there is left as it was" : "no picture was written");
    if (error == ERROR_SUCCESS) return CannotWrite(path, why), false;
    return Failure("cannot write " + path + ": " + why, HRESULT_FROM_WIN32(error)), false;
}

bool SaveText(const std::string& text, const std::string& path, OutputKind kind) {
    if (Interrupted() && !WorkIsDone()) return false;
    OutputTarget judged;
    if (const std::string problem = OutputProblem(path, kind, false, &judged); !problem.empty())
        return CannotWrite(path, problem), false;
    std::string left;
    const DWORD error = WriteJudged(judged, text, &left);
    if (!left.empty()) return Failure("the text was written to " + path + LeftBeside(left, error)), false;
    if (error == ERROR_FILE_EXISTS) return CannotWrite(path, ChangedMeanwhile(judged)), false;
    if (error != ERROR_SUCCESS)
        return Failure("cannot write " + path + ": it cannot be saved there", HRESULT_FROM_WIN32(error)), false;
    return true;
}

int CannotWrite(const std::string& path, const std::string& reason) {
    return Failure("cannot write " + path + ": " + reason);
}

std::string ProgramDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

std::string LibraryDir() {
    return (std::filesystem::path(ProgramDir()).parent_path() / "lib").string();
}

std::string HResultText(HRESULT hr) {
    std::string meaning;
    if (hr == S_OK) {
        meaning = "success";
    } else if (!FAILED(hr)) {
        // A success code that is not S_OK: the call did not do what was asked
        // of it, and named no error.
        meaning = "the call did nothing and named no error";
    } else {
        meaning = zl::ErrorText(hr);
        // A code the system has no text for is at least placed: whose it is
        // and what number it carries.
        if (meaning.empty() || meaning.rfind("Unknown error", 0) == 0) {
            const unsigned facility = (unsigned(hr) >> 16) & 0x7FF, number = unsigned(hr) & 0xFFFF;
            meaning = facility == 4    ? "a failure the component defines for itself, number " + std::to_string(number)
                      : facility == 7  ? "system error " + std::to_string(number) + ", which has no text here"
                                       : "a failure of facility " + std::to_string(facility) + ", number " +
                                            std::to_string(number) + ", which has no text here";
        }
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
    return "HRESULT " + std::string(code) + " (" + meaning + ")";
}

namespace {

// What a file that the loader found but could not load is, in words.
std::string NoLibrary(const std::string& library, const std::filesystem::path& file) {
    char magic[4] = {};
    std::FILE* f = std::fopen(file.c_str(), "rb");
    const bool elf = f && std::fread(magic, 1, sizeof magic, f) == sizeof magic && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
    if (f) std::fclose(f);
    return library + " cannot be loaded: " + file.string() +
           (elf ? " is a library this program cannot load (built for another machine, or a library it needs is missing)"
                : " is there but is no library (no shared object file)");
}

}  // namespace

std::string LibraryName(const std::string& typed) {
    const bool hasFolder = typed.find_first_of("\\/") != std::string::npos || (typed.size() >= 2 && typed[1] == ':');
    bool unreachable = false;
    const std::string native = zl::ToNativePath(zl::Utf8PathToAnsi(typed, &unreachable).c_str());
    std::error_code ec;
    if (!hasFolder && (unreachable || !std::filesystem::is_regular_file(native, ec))) return typed;
    return native.empty() ? typed : native;
}

std::string LibraryLoadProblem(const std::string& library) {
    const std::string ansi = zl::Utf8PathToAnsi(library);
    if (const HMODULE module = LoadLibraryA(ansi.c_str())) {
        FreeLibrary(module);
        return "";
    }
    namespace fs = std::filesystem;
    const bool hasFolder = library.find_first_of("\\/") != std::string::npos || (library.size() >= 2 && library[1] == ':');
    const fs::path native = hasFolder ? fs::path(zl::ToNativePath(ansi.c_str())) : fs::path(library);
    const std::string leaf = native.filename().string();
    // The file names the loader's name rule gives it: a name ending in ".dll"
    // is also tried as lib<stem>.so and <stem>.so; a bare name with another
    // extension is tried as it is, one without as lib<name>.so and <name>.so.
    std::string stem = leaf;
    const bool dll = stem.size() > 4 && zl::AnsiCompareNoCase(std::string_view(stem).substr(stem.size() - 4), ".dll") == 0;
    if (dll) stem.resize(stem.size() - 4);
    std::vector<std::string> names;
    if (hasFolder || (!dll && leaf.find('.') != std::string::npos)) names.push_back(leaf);
    if (dll || (!hasFolder && leaf.find('.') == std::string::npos)) {
        names.push_back("lib" + stem + ".so");
        names.push_back(stem + ".so");
    }
    const std::vector<fs::path> folders =
        hasFolder ? std::vector<fs::path>{native.parent_path()} : std::vector<fs::path>{ProgramDir(), LibraryDir()};
    std::error_code ec;
    for (const fs::path& folder : folders)
        for (const std::string& name : names)
            if (const fs::path file = zl::ResolveBelow(folder.string(), zl::Utf8ToAnsi(name));
                fs::is_regular_file(file, ec))
                return NoLibrary(leaf, file);
    std::string as;
    for (size_t i = 0; i < names.size(); ++i) as += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    if (hasFolder) return leaf + " cannot be loaded: it was looked for in " + native.parent_path().string() + " (as " + as + ")";
    return leaf + " cannot be loaded: it was looked for in " + ProgramDir() + ", " + LibraryDir() +
           " and the dynamic linker's search path (as " + as + ")";
}

namespace {
// What a holder of the registry store is doing, and what the user may do.
std::string HeldHive(const char* hive) {
    return std::string(hive ? " (a change of its " + std::string(hive) + " hive is under way)" : "") +
           "; try again when that program has finished";
}
}  // namespace

std::string StoreNamed() {
    const std::string store = zl::RegistryStorePath();
    return store.empty() ? "the registry store" : "the registry store " + store;
}

std::string RegistryStoreProblem() {
    namespace fs = std::filesystem;
    if (const std::string refused = zl::RegistryStoreRefusal(); !refused.empty())
        return "it cannot be used: " + refused + "; " + kStoreAdvice;
    const std::string store = zl::RegistryStorePath();
    auto owner = [](const struct stat& st) {
        const passwd* pw = getpwuid(st.st_uid);
        return pw ? std::string(pw->pw_name) : "user " + std::to_string(st.st_uid);
    };
    if (const char* hive = zl::RegistryHiveHeld()) return "another program holds it" + HeldHive(hive);
    struct stat st {};
    if (stat(store.c_str(), &st) != 0) {
        // A store that is not there yet is made by its first write.
        std::error_code ec;
        for (fs::path up = fs::path(store).parent_path(); !up.empty(); up = up.parent_path()) {
            if (fs::exists(up, ec))
                return fs::is_directory(up, ec) ? (access(up.c_str(), W_OK | X_OK) == 0 ? "" : "it does not exist and " +
                                                   up.string() + " cannot be written to make it; " + kStoreAdvice)
                                                : "it cannot be made: " + up.string() + " is not a folder";
            if (up == up.parent_path()) break;
        }
        return "";
    }
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    for (const char* hive : {"HKLM", "HKCU"})
        if (std::string odd = zl::LockFileNoFile(store + "/" + hive + ".lock"); !odd.empty()) return odd;
    // A store on a read-only mount is no one's to write, its owner's neither.
    const auto readOnly = [](const std::string& what) {
        return what + " is on a file system mounted read-only, where no change can be written; mount it for "
                      "writing, or set ZL_REGISTRY to a folder of a writable disk";
    };
    if (access(store.c_str(), R_OK | W_OK | X_OK) != 0)
        return errno == EROFS ? readOnly("it") : "it belongs to " + owner(st) + " and this user cannot write it";
    // A change rewrites a hive whole beside the old file, so the disk must
    // have room for a copy of the largest one.  (Root may write into the
    // blocks kept for it; others may not.)
    if (struct statvfs fs {}; statvfs(store.c_str(), &fs) == 0) {
        const unsigned long long room =
            (unsigned long long)(geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * fs.f_frsize;
        unsigned long long largest = 0;
        for (const char* hive : {"HKLM", "HKCU"})
            if (struct stat hst {}; stat((store + "/" + hive + ".hive").c_str(), &hst) == 0)
                largest = std::max(largest, (unsigned long long)hst.st_size);
        if (room == 0 || room < largest)
            return "its disk is full: " + std::to_string(room) + " bytes free, fewer than a rewrite of its " +
                   std::to_string(largest) + "-byte hive needs (" +
                   HResultText(HRESULT_FROM_WIN32(ERROR_DISK_FULL)) + ")";
    }
    for (const char* hive : {"HKLM", "HKCU"}) {
        const std::string file = store + "/" + hive + ".hive";
        struct stat fst {};
        if (stat(file.c_str(), &fst) != 0) continue;
        if (access(file.c_str(), R_OK | W_OK) != 0)
            return errno == EROFS ? readOnly(std::string("its file ") + hive + ".hive")
                                  : std::string("its file ") + hive + ".hive belongs to " + owner(fst) +
                                        " and this user cannot write it";
    }
    for (const auto& [root, hive] : {std::pair{HKEY_LOCAL_MACHINE, "HKLM"}, std::pair{HKEY_CURRENT_USER, "HKCU"}})
        if (RegQueryInfoKeyA(root, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr) == ERROR_BADDB)
            return std::string("its file ") + hive + ".hive is damaged (move it away to start the store afresh)";
    return "";
}

std::string RegistryStoreFull(HRESULT hr) {
    if (hr != HRESULT_FROM_WIN32(ERROR_DISK_FULL) && hr != HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL)) return "";
    return "the disk that holds " + StoreNamed() + " is full (" +
           HResultText(hr) + ")";
}

std::string RegistryStoreCause(HRESULT hr) {
    if (std::string full = RegistryStoreFull(hr); !full.empty()) return full;
    const std::string problem = RegistryStoreProblem();
    return problem.empty() ? "" : StoreNamed() + " cannot take it: " + problem;
}

int RegistryFailure(const std::string& what, LONG rc) {
    if (const std::string full = RegistryStoreFull(HRESULT_FROM_WIN32(rc)); !full.empty())
        return Failure(what + ": " + full);
    if (rc != ERROR_SHARING_VIOLATION) return Failure(what, HRESULT_FROM_WIN32(rc));
    return Failure(what + ": another program holds " + StoreNamed() +
                       HeldHive(zl::RegistryHiveHeld()),
                   HRESULT_FROM_WIN32(rc));
}

std::string LockFileProblem(const std::string& nativeFolder, bool forChange) {
    zl::NamedLock probe;
    // A change needs the lock file itself (a reader passes where it cannot
    // be made: a disk with no room for one more file).
    const zl::NamedLock::Mode mode = forChange ? zl::NamedLock::kExclusive : zl::NamedLock::kShared;
    if (probe.AcquireNative(nativeFolder, "lock file check", mode, 0) == ERROR_SUCCESS) return "";
    return probe.Failure();
}

HRESULT RegisterServer(const char* library) {
    const HMODULE module = LoadLibraryA(library);
    if (!module) {
        Failure(std::string("the library ") + LibraryLoadProblem(library));
        return CO_E_DLLNOTFOUND;
    }
    auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, "DllRegisterServer"));
    const HRESULT hr = reg ? reg() : CO_E_ERRORINDLL;
    if (FAILED(hr))
        if (const std::string problem = RegistryStoreProblem(); !problem.empty())
            Failure(std::string(library) + " cannot be registered in " + StoreNamed() + ": " + problem);
    return hr;
}

}  // namespace host

