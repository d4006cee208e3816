// The shell's folder browser and file copy.  The browser has no window here:
// a replaceable driver plays the user, selecting folders and pressing OK or
// Cancel, while the owner's callback sees each selection and decides what
// the status line says and whether OK may be pressed.  The copy asks its
// questions in message boxes, as the shell does.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/dbinstall.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/windows.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

BrowserDriver& Driver() {
    static BrowserDriver driver;
    return driver;
}

class Session : public BrowserSession, public FolderBrowser {
public:
    explicit Session(const BrowseInfo& info) : info_(info) {}
    const BrowseInfo& Info() const override { return info_; }
    void Select(const std::string& folder) override {
        selection_ = folder;
        std::error_code ec;
        const bool isFolder = !folder.empty() && fs::is_directory(zl::ToNativePath(folder.c_str()), ec);
        if (info_.callback) info_.callback(*this, BrowseEvent::SelectionChanged, isFolder ? folder : std::string());
    }
    const std::string& Selection() const override { return selection_; }
    bool OkEnabled() const override { return ok_; }
    const std::string& StatusText() const override { return status_; }
    // The callback's side.
    void SetSelection(const std::string& folder) override { selection_ = folder; }
    void EnableOk(bool enable) override { ok_ = enable; }
    void SetStatusText(const std::string& text) override {
        if (info_.statusText) status_ = text;
    }

private:
    const BrowseInfo& info_;
    std::string selection_, status_;
    bool ok_ = true;
};

// A double-zero-terminated list.
std::vector<std::string> List(const char* p) {
    std::vector<std::string> out;
    if (!p) return out;
    while (*p) {
        out.emplace_back(p);
        p += std::strlen(p) + 1;
    }
    return out;
}

// A file to copy: where it is, and its path as the caller named its folder.
struct Source {
    fs::path native;
    std::string shown;
};

// Where a file is copied: the file its name reaches (native) and what was
// there when the user was asked (None for nothing).
struct Target {
    const Source* file;
    std::string end;
    zl::FileIdentity there;
};

// `name` in `folder`, with the separator the folder is written with.
std::string Join(const std::string& folder, const std::string& name) {
    const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
    const bool ended = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
    return folder + (ended ? "" : std::string(1, separator)) + name;
}

// The question before `file` replaces its namesake in `folder`: both are
// named, so the user sees which is which.
std::string ReplaceQuestion(const std::string& folder, const Source& file) {
    const std::string name = zl::AnsiNameOf(file.native.filename().string());
    return "This folder already contains a file named \"" + name +
           "\".\n\nWould you like to replace the existing file\n" + Join(folder, name) + "\n\nwith this one?\n" +
           file.shown;
}

}  // namespace

void SetFolderBrowserDriver(BrowserDriver driver) { Driver() = std::move(driver); }

bool BrowseForFolder(const BrowseInfo& info, std::string* chosen) {
    Session s(info);
    if (!info.startFolder.empty()) s.SetSelection(info.startFolder);
    if (info.callback) info.callback(s, BrowseEvent::Initialized, {});
    if (!Driver() || !Driver()(s) || !s.OkEnabled() || s.Selection().empty()) return false;
    if (chosen) *chosen = s.Selection();
    return true;
}

int CopyFiles(HWND owner, const char* from, const char* to, WORD flags) {
    if (!(flags & kFilesOnly)) return 0x78;  // only plain files are offered
    if (zl::faults::Check("shell.copyfiles")) return 0x75;
    const auto sources = List(from), targets = List(to);
    if (sources.empty() || targets.size() != 1) return 0x7C;
    std::error_code ec;
    // Every file first, so that the questions come before anything changes.
    std::vector<Source> files;
    for (const std::string& source : sources) {
        std::string folder = source;
        // "folder\*.*": every plain file of the folder, none of its subfolders.
        for (const char* wildcard : {"\\*.*", "/*.*", "\\*", "/*"})
            if (folder.size() > std::strlen(wildcard) &&
                folder.compare(folder.size() - std::strlen(wildcard), std::string::npos, wildcard) == 0) {
                folder.resize(folder.size() - std::strlen(wildcard));
                break;
            }
        const fs::path native = zl::ToNativePath(folder.c_str());
        if (fs::is_regular_file(native, ec)) {
            files.push_back({native, source});
            continue;
        }
        if (!fs::is_directory(native, ec)) return 0x7C;
        std::vector<fs::path> found;
        for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) found.push_back(it->path());
        if (ec) return 0x75;
        // In name order, as the shell lists a folder (and asks about its files).
        std::sort(found.begin(), found.end());
        for (fs::path& f : found) {
            std::string shown = Join(folder, zl::AnsiNameOf(f.filename().string()));
            files.push_back({std::move(f), std::move(shown)});
        }
    }
    // The user decides about each file that is there already (asked as the
    // copy will name it: a name that differs only in case is the same file).
    // The file a name reaches is judged (a link followed to its end,
    // dangling or not), and the copy writes that file alone: put in place
    // where nothing was, or over the very file the user agreed to replace.
    std::vector<Target> copied;
    for (const Source& file : files) {
        const std::string to = Join(targets[0], zl::AnsiNameOf(file.native.filename().string()));
        Target target{&file, zl::LinkEnd(zl::ToNativePath(to.c_str())), {}};
        if (target.end.empty()) return 0x7C;
        if (zl::IdentityOfNative(target.end, &target.there)) {
            // Never a folder, a device, nor the source itself.
            zl::FileIdentity source;
            std::error_code kind;
            if (!fs::is_regular_file(fs::symlink_status(target.end, kind)) ||
                (zl::IdentityOfNative(file.native.string(), &source) && source == target.there))
                return 0x75;
            const int answer = MessageBoxA(owner, ReplaceQuestion(targets[0], file).c_str(), kConfirmReplaceCaption,
                                           MB_YESNOCANCEL | MB_ICONWARNING);
            if (answer == IDNO) continue;
            if (answer != IDYES) return kCopyCancelled;
        }
        copied.push_back(std::move(target));
    }
    // Each copy is written aside and renamed into place: a copy that fails
    // (a full disk) leaves no short file under the name.
    if (!copied.empty() && !zl::MakeFolderTree(targets[0])) return 0x7C;
    bool replaced = false;
    for (const Target& target : copied) {
        // A user's stop cancels the copy between two files, as the copy's
        // Cancel does, while it has only added files, which the caller
        // takes back; once it wrote over one it goes on to its end, so that
        // the destination holds the old files or the new ones, never both.
        if (zl::InterruptRequested() && !replaced) return kCopyCancelled;
        replaced = replaced || !target.there.None();
        if (!zl::CopyJudged(target.file->native.string(), target.end, target.there)) return 0x75;
    }
    return 0;
}

}  // namespace shell
