// chart-host: the stand-in for the host chart application.  Each road is a
// subcommand in a cmd_*.cpp file that registers itself with HostCommand.
#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/wintypes.h"

namespace host {

using CommandFn = int (*)(const std::vector<std::string>& args);

// A command: its name, its arguments as the usage line shows them, and what
// it does in a few words (the command list and --help show both).
struct HostCommand {
    HostCommand(const char* name, const char* usage, const char* about, CommandFn run);
};

// What `chart-host help NAME` shows below the usage (command_help.cpp): the
// forms of the command's arguments, each a word of its usage with what it
// takes, and examples that run as typed at the repository's root once
// kExampleSetUp is typed there.  `after` names the command whose examples
// make the files these use ("" when none): they run first.
struct ArgumentForm {
    const char* word;
    const char* meaning;
};
struct HostCommandHelp {
    HostCommandHelp(const char* name, const char* after, std::initializer_list<ArgumentForm> forms,
                    std::initializer_list<const char*> examples);
};
// The examples' set-up: chart-host and the store they register servers in,
// and the folder they write into, all in the repository's tree.
inline constexpr char kExampleSetUp[] =
    "export PATH=\"$PWD/build/bin:$PATH\" ZL_REGISTRY=\"$PWD/tour/registry\"; mkdir -p tour";

// Writes the usage line of the registered command `name` to stderr
// ("usage: chart-host NAME USAGE") and returns 2, the exit status of a
// command line that is not understood.
int UsageError(const char* name);

// Whether `args` give an option the command's usage does not show, give an
// option of it as "--opt=value" or leave out the value it takes (the last
// word, or one followed straight by another "--" option); when they do,
// "chart-host NAME: …" naming the option and the usage line are on stderr.
bool OptionProblem(const char* name, const std::vector<std::string>& args);

// The registered command `name`, or null; the list of every command with its
// usage, as `chart-host --help` prints it.
CommandFn FindCommand(const std::string& name);
void PrintUsage(std::FILE* out);
// "usage: chart-host NAME USAGE", what the command does, the forms of its
// arguments and its examples, as --help of the command prints it.
void PrintCommandUsage(const std::string& name, std::FILE* out);

// The command running, as main dispatched it; failures name it.
void SetRunningCommand(const char* name);
const char* RunningCommand();

// How every command says that it cannot do its work: "chart-host COMMAND:
// WHY" on stderr (with the HRESULT's code and meaning after the words when
// one is given); returns 1, the exit status of a command that failed.
int Failure(const std::string& why);
int Failure(const std::string& why, HRESULT hr);

// A value of an option that cannot be read: "chart-host NAME: OPTION 'VALUE'
// cannot be read; it takes WHAT" on stderr; returns 2, as UsageError.
int BadValue(const char* name, const std::string& option, const std::string& value, const char* what);

// Why the file at `path` cannot be written, "" when it can; a missing folder
// of it is made when makeFolder is set, else it is the reason.  CannotWrite
// says "cannot write PATH: REASON" as Failure does and returns 1.
std::string WriteProblem(const std::string& path, bool makeFolder = false);
int CannotWrite(const std::string& path, const std::string& reason);
// The same for a folder that files are written into: made when missing.
// What a failed run removes from it (below) is only what it made there.
std::string FolderProblem(const std::string& folder);
// A folder that a generator (`generator`, its command's name) writes into
// under names of its own is a folder of its own: a new one (made now), one
// it made before, or an empty one (but for a lock file); it marks it as
// its own with the file ".chart-host" naming it.  Any other folder is the
// user's, and a generator does not merge into it: "it is a folder of
// yours" and how to go on; else FolderProblem's answer.
// Two generators started into one folder at once take turns: a folder is
// held by one generator while it is judged and marked, and, `wholeRun`,
// until the run ends (a generator whose files have no store lock of their
// own); another waits for it as long as any store's holder is waited for.
std::string GeneratorFolderProblem(const std::string& folder, const char* generator, bool wholeRun = false);
// Why `folder` could not be made or written into, as far as can be told
// without making anything: a file standing where it ("it is not a folder")
// or a folder above it would be; "" otherwise.
std::string FolderBlocked(const std::string& folder);

// A failed command leaves nothing it made, and takes nothing else: every
// file and folder made for it is known by its identity (device, inode and
// birth time, told by the file layer as its name appeared) and by where the
// file system put it (its folder as the kernel resolves it, never a link's
// text read as a path), and main removes, when the command ends with a
// non-zero status, those that still hold their names in the paths noted as
// made, the output folders given to FolderProblem and the folders made by
// WriteProblem and FolderProblem; a folder goes only when nothing else is
// left in it.  So a file another program saves into an output folder
// meanwhile stays, with the folder that holds it, and so does a file the
// command wrote over; what of the run's stays is named (SayWhatStays).
// NoteMade notes one more path (native form) that did not exist before
// this run, made now or to be made: a place of the run's, where what the
// file layer makes for it is its own, and nothing else found there is.
void NoteMade(const std::string& path);
// A folder (native) where a component the command drives makes files of
// the run's own (the inspector's copy of a picture in the temporary
// folder): what the run makes in it goes as what it makes in an output
// folder does.
void NotePlace(const std::string& folder);
// A folder (native) that the command's work itself fills through a
// component (the wizard's copy): what the run makes in it, and the folders
// above it that the run makes, go with a failure or a stop until the work
// is done (WorkDone), and stay after.
void NoteWorkPlace(const std::string& folder);
// A store (native path) the run may make that stays whatever ends the run
// once it may hold anything (a new archive that days leave the folder
// for), `what` saying what it is: a run ended at once (EndAtOnce) names it
// as staying when the run made it.
void NoteMadeStore(const std::string& path, const std::string& what);
// Removes what the run made, as above.  A removal is never cut short: a
// later stop signal that comes meanwhile waits for it (EndAtOnce).
void RemoveMade();
// Whether the native path holds a file this run made (by its identity).
bool MadeByThisRun(const std::string& path);
// `made` hears the identity of the file the file layer makes for this run
// at the native path, the moment its name is there (a replacement's file as
// it is put in place), once; an empty one ends the watch.
using MadeWatch = std::function<void(const zl::FileIdentity&)>;
void WatchMaking(const std::string& path, MadeWatch made);
// The run's work is done and stays, whatever its status: nothing noted as
// made is removed (a stop that came once the last output was in place).
void KeepMade();
// Says, in one line, what the run made that a removal left where it was
// and why ("chart-host COMMAND: what this run made stays at PATH (it holds
// files this run did not make), …"); nothing when nothing stays.  Once.
void SayWhatStays();
// Main's end: its last line is said, and a later stop signal's last words
// (EndAtOnce) that come after it have nothing to add.
void EndRun();
// The last words of a later stop signal (main hands them to
// zl::AtSecondStop): on a thread of their own while the command's threads
// go on, they stop the file layer's makings, wait for a removal under way
// to end, remove what the run made as above (what is still being written
// aside, and the run's work folders, whatever stays) and end with one
// line: "chart-host COMMAND: ended at once by SIGTERM (after SIGINT),
// before its next safe point: what this run made is removed; …", or, after
// the command's own stop line, only what stays, by name.  No line of the
// command's threads comes after it.  Then the process ends by the signal
// (true); after main's end (EndRun) they add nothing, and main's status
// stands (false).
bool EndAtOnce();

// Ctrl-C and SIGTERM (main catches them) stop a command at its next safe
// point: between records, days or files, before each output is written.
// There Interrupted() is true, and the command ends with Stopped(WHAT):
// "chart-host COMMAND: stopped (SIGINT): WHAT" on stderr, WHAT saying what
// was done and what not; it answers 130, the status of a stopped command,
// and main removes what the run made, as after a failure.  A command that
// ends with a failure and without saying so after a stop was asked for is
// said stopped by main, with nothing it made kept; one that ends with
// success has done its work whole, and keeps it as a clean run does.  A
// later stop signal ends the command at once (EndAtOnce).
bool Interrupted();
int Stopped(const std::string& what);
// Whether Stopped has spoken in this run.
bool StopSaid();
// The command's work is done and stays (an installation, an uninstall):
// the outputs that follow it, which show it, are written despite a stop
// that came meanwhile, and a run that then ends stopped keeps what it made,
// as a clean run leaves it, with nothing left to finish.
void WorkDone();
bool WorkIsDone();

// Why the lock file of the folder `nativeFolder` keeps its stores out (it is
// a link, a folder or another kind of file, or cannot be opened; another
// program holds the lock), naming the file; "" when it does not.  The
// components answer such a lock file with "access denied" alone.
// `forChange`: as a change needs it, so that a lock file that cannot be
// made (no room for one more file), which readers pass, is said too.
std::string LockFileProblem(const std::string& nativeFolder, bool forChange = false);

// A path as the user typed it, taken by the platform's path rule, the one
// every component applies to the paths it is given: "\" and "/" both
// separate, a drive "X:" is the folder ZL_DRIVE_X maps it to, a name is
// found without regard to case, and a name the code page cannot hold is
// reached when it exists.  The result is the native path (absolute, the
// names of what exists as they are on disk), which the host's own file calls
// and every component take alike.  Empty, after Failure says why, when the
// rule cannot take it: a name in it that the code page cannot hold does not
// exist (no component could make or find it), or it is a UNC or device path.
std::string NativePath(const std::string& typed);
// Each path a command was given, in place, as its NativePath (empty ones
// stay empty); false after the first that cannot be taken is named.
bool TakePaths(std::initializer_list<std::string*> paths);
bool TakePaths(std::vector<std::string>* paths);
// The same for a chart engine's label entries: a bare word (no separator,
// no drive) may name a registered chart database and stays as typed.
bool TakeCellPaths(std::initializer_list<std::string*> labels);
bool TakeCellPaths(std::vector<std::string>* labels);

// A path that a component or the platform hands back in the code page's
// Windows form, as the user knows it: its native path in UTF-8, each name
// that exists by its real name (an alias resolved).
std::string UserPath(const std::string& codePagePath);
// A text to print (UTF-8) that a component wrote with a path it was given
// in the code page's form: each place that path stands in it names it as
// the user knows it, `shown` when given (the path as typed), else its
// UserPath.
std::string ShowPath(std::string text, const std::string& codePagePath, const std::string& shown = {});

// A typed path that a command stores (the registry keeps the folders of
// installed databases) rather than opens: made absolute so that what is
// stored does not depend on where the command ran, and otherwise kept in the
// form typed, so that a path on a drive ("C:\S58C") stays on that drive as
// Windows keeps it; the path rule reads it when it is used.
std::string AbsolutePath(const std::string& typed);

// The code page's form of a path typed in UTF-8, for the components that
// take their paths in the code page: a name the code page cannot hold goes
// by its alias.  Empty, after saying on stderr that WHAT PATH cannot be
// reached, when such a name does not exist (the code page cannot make it).
std::string CodePagePath(const std::string& path, const char* what);

// The same for a text (a name): its code-page form, or empty after saying
// on stderr that WHAT 'TEXT' has letters the code page cannot hold.
std::string CodePageText(const std::string& text, const char* what);

// Why the file at `path` (native) is no log book archive to read days
// from (no plain file, empty, or not an archive by its first bytes), ""
// when it is one.
std::string ArchiveProblem(const std::string& path);

// Why a copy of a file may not be written at `path` (native), "" when the
// rule leaves it to the copy's own question: the name, or the name of the
// file its links reach, is a store's, or the file it reaches is a store's
// by its bytes.  The copy itself puts a new file only where nothing is and
// replaces only the file it asked about (the platform's CopyJudged).
std::string CopyTargetProblem(const std::string& path);

// Why `path` is no folder to read from ("it does not exist", "it is not a
// folder"), "" when it is one.
std::string MissingFolder(const std::string& path);
// Why `path` is no file to read ("it does not exist", "it is a folder"), ""
// when it is one.
std::string MissingFile(const std::string& path);

// What an output file is, for the rule of what it may replace: a file of
// its own kind is one the command could have written there itself (or an
// empty one, which holds nothing to lose).
enum class OutputKind {
    kPicture,  // a PNG picture
    kDayText,  // a log book day's text export: lines of its records
    kTrace,    // a drawing's trace: a line of each object, its LNAM in hex
    kArchive,  // a log book archive, which days are added to (never replaced)
};
// The rule of every output file a command writes: a file there is replaced
// only when the user named it exactly (its own name byte for byte as
// typed, not a name the path rule found it by in another case) and it is
// of the output's own kind, or when --replace was given; a file of a store
// (a log book's day, change or lock file, a log book archive, a registry
// hive or its journal, a route database or its journal) is never written
// over, nor is an output written under a day or lock file's name, whatever
// the options.  TakeOutputPath takes the path of an output the user named
// as TakePaths does, keeps how it was typed, and refuses, saying why (the
// file there, and how to go on), what the rule does not allow; false then.
bool TakeOutputPath(std::string* path, OutputKind kind);
// --replace was given: an output the user named replaces the file there
// whatever its name's case or kind, but never a store's.
void ReplaceOutputs();
// A command's words with each "--replace" taken out and taken as above.
std::vector<std::string> TakeReplaceOption(const std::vector<std::string>& args);
// Why the output at `path` (native) cannot be written, "" when it can:
// WriteProblem's reasons, then the rule above.  A path that the command
// named itself (a page in an output folder) is named exactly; --replace
// does not reach it.
//
// The rule judges the file the name reaches: a symbolic link is followed to
// its end, dangling or not, and judged by its own name and by that end's
// name and bytes, all of them (a text larger than the rule reads is refused,
// saying so).  `judged` (when given and the answer is "") receives that end
// and what was there, and the output is written to it alone (WriteJudged,
// SavePng): a new file only where nothing is yet, a replacement only over
// the very file judged; another file put there meanwhile stays, and
// ChangedMeanwhile says so.
struct OutputTarget {
    std::string file;       // native: the end of the name's links
    zl::FileIdentity there;  // what was there, None for nothing
};
std::string OutputProblem(const std::string& path, OutputKind kind, bool makeFolder = false,
                          OutputTarget* judged = nullptr);
// Writes `bytes` whole to the judged file as above; a Win32 error, or
// ERROR_SUCCESS once they are in place.  ERROR_FILE_EXISTS: another file
// stands there now, left as it is.  A file made where nothing was is noted
// as made.  `leftOld` (when given) receives the path the replaced file stays
// under when the bytes are in place but it could not be removed
// (zl::FileReplacement::LeftOld; the answer is that removal's error).
DWORD WriteJudged(const OutputTarget& judged, const std::string& bytes, std::string* leftOld = nullptr);
// What a caller says of such a file, after "OUTPUT was written": ", but the
// file it replaced could not be removed and stays beside it as PATH (WHY);
// remove it".
std::string LeftBeside(const std::string& leftOld, DWORD why);
// The words for that refusal.
std::string ChangedMeanwhile(const OutputTarget& judged);
// Why a new store (a route database) cannot be made at `path` (native),
// judged by the file the name reaches as outputs are: a store's name there
// or at the link's end, or anything already there; "" when it can, with
// `end` the link's end, which the store is made under.  Nothing is made or
// locked to tell.
std::string NewStoreProblem(const std::string& path, std::string* end);

// Saves the surface of a window, DC or bitmap as PNG; false, said as
// CannotWrite says it, when it cannot (OutputProblem among the reasons), and
// false without a word once a stop is asked for (main says it).
bool SavePng(DWORD handle, const std::string& path);
// Saves a text output whole (never a part of it under the name); false after
// saying why, with the file layer's reason (a full disk), when it cannot
// (OutputProblem among the reasons).  A new file is noted as made.  Once a
// stop is asked for, false without a word, as SavePng.
bool SaveText(const std::string& text, const std::string& path, OutputKind kind);

// Folder of the chart-host executable, and the build's library folder next to it.
std::string ProgramDir();
std::string LibraryDir();

// Loads an in-process server by name ("Marl", "zltextserver", or a path) and
// calls its DllRegisterServer, as chart-host regsvr does, so that a road also
// runs on a fresh registry store.  The library stays loaded.  A library that
// cannot be loaded is named on stderr with where it was looked for
// (CO_E_DLLNOTFOUND).
HRESULT RegisterServer(const char* library);

// The name to load a library by that the user named: a path (one with a
// folder, or a file of the current folder) as its NativePath; a bare name
// (a deliverable's, "Marl") as it is, for the loader's name rule.
std::string LibraryName(const std::string& typed);

// Why a library that a road loads by name (a bare name, or a path in the
// Windows or native form) cannot be loaded: "NAME cannot be loaded: it was
// looked for in FOLDER (as FILE NAMES)" when no such file was found, "NAME
// (PATH) cannot be loaded: it is no library (...)" when the file is there;
// "" when it loads.
std::string LibraryLoadProblem(const std::string& library);

// "the registry store PATH" (the store in use), or "the registry store"
// when the user has no home folder to keep it in.
std::string StoreNamed();
// How a user gives a store that cannot be used one of his own.
inline constexpr const char* kStoreAdvice =
    "set HOME to this user's home folder, or ZL_REGISTRY to a folder of this user's own";

// What is wrong with the registry store in use, in words ("its file
// HKLM.hive is damaged", "it belongs to user 0 and this user cannot write
// it", "it cannot be used: /tmp/.local belongs to user alice (uid 1001);
// set HOME ..." for a store not this user's own, which the platform
// neither reads nor writes), "" when nothing is found wrong; a
// registration that fails is reported with it.
std::string RegistryStoreProblem();
// "the disk that holds the registry store PATH is full (HRESULT ...)" when
// `hr` is a registry change's answer that the disk is full, else "".
std::string RegistryStoreFull(HRESULT hr);
// Why a change of the registry that failed with `hr` was refused, as far as
// the store tells: RegistryStoreFull, else "the registry store PATH cannot
// take it: " and RegistryStoreProblem; "" when nothing is found.
std::string RegistryStoreCause(HRESULT hr);
// A registry read or change that failed with the Win32 error `rc`, said on
// stderr as Failure does; a refusal because another program holds the
// store (ERROR_SHARING_VIOLATION, after the registry's wait) says so and
// which hive it holds.  Answers 1.
int RegistryFailure(const std::string& what, LONG rc);

// An HRESULT as chart-host reports it: its code and what it means,
// "HRESULT 0x80070057 (The parameter is incorrect.)".
std::string HResultText(HRESULT hr);

}  // namespace host

#define CHART_HOST_COMMAND(id, name, usage, about, fn) \
    static ::host::HostCommand host_command_##id(name, usage, about, fn)
