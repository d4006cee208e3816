// Diagnostic log file and host-program paths (see DiagnosticLog.h).
#include "DiagnosticLog.h"

#include <memory>
#include <mutex>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/module.h"
#include "platform/threads.h"
#include "platform/workfolder.h"

namespace view3d {

namespace {

constexpr const char* kLogFileName = "Dn.log";
constexpr const char* kLogFolderPrefix = "bathyscope-log-";
constexpr DWORD kSequentialScan = 0x08000000;  // a hint; the platform ignores it

// The process-wide log state: the mutex, the path and how many engines hold them.
struct LogState {
    std::mutex guard;  // protects the three fields, not the file
    HANDLE mutex = 0;
    std::string path;
    int holders = 0;
    std::unique_ptr<zl::WorkFolder> folder;  // the log's, while an engine holds it
};
// Never destroyed, on purpose: an engine a host holds in a static object
// closes the log after exit destroyed what exit destroys.
LogState& State() {
    static LogState* const state = new LogState;
    return *state;
}

HANDLE OpenLogFile(const std::string& path, DWORD disposition) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | kSequentialScan, 0);
}

// Drive and folder part of a Windows-form path (up to its last separator).
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

int OpenDiagnosticLog() {
    LogState& s = State();
    std::string path;
    {
        std::lock_guard lock(s.guard);
        if (!s.mutex) {
            s.mutex = CreateMutexA(nullptr, FALSE, nullptr);
            if (!s.mutex) return 0;
            // The log is the process's work file, never written: it lives in
            // a work folder of its own, so that a process stopped or killed
            // leaves nothing beside the program, and the next one removes it.
            // Without that folder the engine goes on without a log.
            s.folder = std::make_unique<zl::WorkFolder>(kLogFolderPrefix, std::vector<std::string>{kLogFileName});
            s.path = s.folder->ok() ? zl::FromNativePath(s.folder->file(kLogFileName).c_str()) : std::string();
        }
        ++s.holders;
        path = s.path;
    }
    PrepareDiagnosticLog(path);
    return 1;
}

void PrepareDiagnosticLog(const std::string& path) {
    if (path.empty()) return;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        HANDLE created = OpenLogFile(path, CREATE_ALWAYS);
        if (created != INVALID_HANDLE_VALUE) CloseHandle(created);
        return;
    }
    HANDLE file = OpenLogFile(path, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    const bool sized = GetFileSizeEx(file, &size) != FALSE;
    CloseHandle(file);
    if (sized && size.QuadPart > kDiagnosticLogLimit) {
        HANDLE fresh = OpenLogFile(path, CREATE_ALWAYS);
        if (fresh != INVALID_HANDLE_VALUE) CloseHandle(fresh);
    }
}

int ClearDiagnosticLog() {
    LogState& s = State();
    HANDLE mutex;
    std::string path;
    {
        std::lock_guard lock(s.guard);
        mutex = s.mutex;
        path = s.path;
    }
    if (!mutex || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) return 1;
    HANDLE file = OpenLogFile(path, OPEN_EXISTING);
    if (file != INVALID_HANDLE_VALUE) {
        if (SeekFileStartOrEnd(file, 0) == 0) SetEndOfFile(file);
        CloseHandle(file);
    }
    ReleaseMutex(mutex);
    return 1;
}

int CloseDiagnosticLog() {
    LogState& s = State();
    std::lock_guard lock(s.guard);
    if (!s.mutex || s.holders <= 0) return 1;
    if (WaitForSingleObject(s.mutex, INFINITE) != WAIT_OBJECT_0) return 1;
    ReleaseMutex(s.mutex);
    if (--s.holders == 0) {
        CloseHandle(s.mutex);
        s.mutex = 0;
        s.path.clear();
        s.folder.reset();
    }
    return 0;
}

std::string DiagnosticLogPath() {
    LogState& s = State();
    std::lock_guard lock(s.guard);
    return s.path;
}

int SeekFileStartOrEnd(HANDLE file, int origin) {
    if (origin != 0 && origin != 2) return 1;
    const DWORD method = origin == 0 ? FILE_BEGIN : FILE_END;
    LARGE_INTEGER zero{};
    return SetFilePointerEx(file, zero, nullptr, method) ? 0 : 1;
}

std::string HostProgramFolder() {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(0, buffer, MAX_PATH);
    return FolderOf(std::string(buffer, length));
}

std::string EnsureTrailingBackslash(std::string path) {
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

std::string HostProgramFilePath(const std::string& fileName) {
    return EnsureTrailingBackslash(HostProgramFolder()) + fileName;
}

std::string ProgramFilePath(const std::string& programPath, const std::string& fileName) {
    return EnsureTrailingBackslash(FolderOf(programPath)) + fileName;
}

}  // namespace view3d
