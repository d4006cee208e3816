// The log book's error reporter: error stack, thread mark, error log line
// and error box, steered by the registry value "LogZLCL".
#include "ErrorReport.h"

#include <cstdio>
#include <mutex>

#include "logbook/TextFile.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "toolkit/base/StringBuffer.h"
#include "platform/files.h"
#include "platform/systime.h"
#include "platform/windows.h"

using namespace toolkit::base;

namespace logbook {

namespace {

std::mutex g_boxLock;
ErrorBoxHandler g_box;

// Splits a Windows-form path as the C runtime does: "X:" drive, directory up
// to the last separator, file name, extension from the last dot.
struct PathParts {
    std::string drive, dir, name, ext;
};
PathParts SplitPath(const std::string& path) {
    PathParts p;
    size_t pos = 0;
    if (path.size() >= 2 && path[1] == ':') {
        p.drive = path.substr(0, 2);
        pos = 2;
    }
    const size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos && slash >= pos) {
        p.dir = path.substr(pos, slash + 1 - pos);
        pos = slash + 1;
    }
    std::string file = path.substr(pos);
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos) {
        p.ext = file.substr(dot);
        file.resize(dot);
    }
    p.name = file;
    return p;
}

// A directory rooted at "/" is a native full path (this system's own kind);
// one rooted at "\" still lacks its drive.
bool IsNativeRooted(const PathParts& p) { return p.drive.empty() && !p.dir.empty() && p.dir[0] == '/'; }

DWORD ReadLogSwitch() { return RegistryKeyPath(HKEY_LOCAL_MACHINE).readDword(nullptr, "LogZLCL", 0); }

}  // namespace

void SetErrorBoxHandler(ErrorBoxHandler handler) {
    std::lock_guard<std::mutex> lock(g_boxLock);
    g_box = std::move(handler);
}

std::string GetErrorLogPath() {
    RegistryKeyPath zelmar(HKEY_LOCAL_MACHINE);
    const std::string file = zelmar.readString(nullptr, "LogFileZLCL", "").c_str();
    if (file.empty()) return {};
    const PathParts f = SplitPath(file);
    // A drive and a directory make a full path; so does a directory rooted
    // at "/", the only kind of full path that Linux paths have.
    if ((!f.drive.empty() && !f.dir.empty()) || IsNativeRooted(f)) return file.substr(0, MAX_PATH - 1);
    const std::string keyPath = zelmar.readString("Pelagonv3\\Enum", "KeyPath", "").c_str();
    if (keyPath.empty()) return {};
    const PathParts k = SplitPath(keyPath + (keyPath.back() == '\\' || keyPath.back() == '/' ? "" : "\\"));
    std::string out = (f.drive.empty() ? k.drive : f.drive) + (f.dir.empty() ? k.dir : f.dir) + f.name + f.ext;
    return out.substr(0, MAX_PATH - 1);
}

bool ReportError(const char* className, ErrorFrame& frame, ErrorStack& stack) {
    stack.Push(frame.result, frame.code);
    if (!(GetLastError() & 0x20000000u)) SetLastError(frame.code | 0x20000000u);
    const PathParts src = SplitPath(frame.source ? frame.source : "");
    const int line = frame.failingLine != -1 ? frame.failingLine - frame.firstLine : -1;
    const DWORD code = frame.code | 0x20000000u;
    // Writing the log and showing the box set the thread's last error: the
    // mark stays what the failing method's caller reads.
    const DWORD mark = GetLastError();

    if (ReadLogSwitch() & 1) {
        const std::string path = GetErrorLogPath();
        if (!path.empty()) {
            TextFile log;
            if (log.Open(path, TextFile::Mode::kAppend)) {
                SYSTEMTIME now{};
                GetLocalTime(&now);
                char date[32], time[16];
                toolkit::base::FormatPicture(now, "dd.MM.yyyy", true, date, sizeof date);
                toolkit::base::FormatPicture(now, "HH:mm", true, time, sizeof time);
                StringBuffer entry;
                entry.format("Error: %s %s file:%s%s %s::%s line:%d code:%X text:'%s' hres:0x%X\n", date, time,
                             src.name.c_str(), src.ext.c_str(), className, frame.method, line, unsigned(code),
                             frame.text.c_str(), unsigned(frame.result));
                log.Write(entry.c_str());  // the log is a convenience: a failed line stops nothing
            }
        }
    }
    if (ReadLogSwitch() & 4) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%s%s %s::%s line:%d code:%X hres:0x%X", src.name.c_str(), src.ext.c_str(),
                      className, frame.method, line, unsigned(code), unsigned(frame.result));
        std::string text = buf;
        if (!frame.text.empty()) text += "\n" + frame.text;
        ErrorBoxHandler box;
        {
            std::lock_guard<std::mutex> lock(g_boxLock);
            box = g_box;
        }
        const int answer = box ? box(text, kErrorBoxCaption, kErrorBoxStyle)
                               : MessageBoxA(0, text.c_str(), kErrorBoxCaption, kErrorBoxStyle);
        if (answer == IDIGNORE) frame.result = S_OK;
        if (answer == IDRETRY) {
            SetLastError(mark);
            return true;
        }
    }
    SetLastError(mark);
    return false;
}

}  // namespace logbook
