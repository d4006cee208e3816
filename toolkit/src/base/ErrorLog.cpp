// The diagnostic log writer.  See ErrorLog.h.
//
// The cut of an over-long log is a replacement of the whole file
// (platform/files.h): the kept tail is written aside under a name of this
// process's own, flushed and renamed over the log.  A failure or a kill at
// any step leaves the whole old log or the cut one, never a short file, and
// two processes cutting the same log at once never write into one scratch
// file.
#include "toolkit/base/ErrorLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/base/RegistryKeyPath.h"
#include "platform/errortext.h"
#include "platform/files.h"

namespace toolkit::base {
namespace {

constexpr int kMaxMessage = 1021;  // so that CR LF and the zero fit in 1024 bytes

// The native path of the log: the data folder, a separator when the folder
// text does not end with one, and the file name.
std::string LogPath(const char* fileName) {
    StringBuffer folder = RegistryKeyPath(HKEY_LOCAL_MACHINE).readString("Pelagonv3\\Enum", "KeyPath", "C:\\");
    const char last = folder.charAt(folder.length() - 1);
    if (!folder.isEmpty() && last != '\\' && last != '/') folder.appendChar('\\');
    folder += fileName ? fileName : "error.log";
    return zl::ToNativePath(folder.c_str());
}

// Cuts the file to its last kErrorLogKeep bytes; returns the stream to use
// (the reopened cut file, or the original stream when the cut failed).
std::FILE* Trim(std::FILE* f, const std::string& path) {
    if (std::fseek(f, 0, SEEK_END) != 0) return f;
    const long size = std::ftell(f);
    if (size <= kErrorLogTrimAbove) return f;
    if (std::fseek(f, size - kErrorLogKeep, SEEK_SET) != 0) return f;
    std::vector<char> tail(std::size_t(kErrorLogKeep) + 1);
    const std::size_t got = std::fread(tail.data(), 1, std::size_t(kErrorLogKeep), f);
    if (got != std::size_t(kErrorLogKeep)) return f;
    zl::FileReplacement cut;
    if (cut.BeginNative(path) == ERROR_SUCCESS && cut.Write(tail.data(), got) == ERROR_SUCCESS) cut.Commit();
    // Once renamed the cut log is the one every reader sees, also when only
    // the folder's flush after the rename failed: the stream held now points
    // at the old file, which no longer has a name.
    if (!cut.Replaced()) return f;
    std::fclose(f);
    return std::fopen(path.c_str(), "a+b");
}

bool WriteAll(std::FILE* f, const StringBuffer& line) {
    const bool ok = std::fwrite(line.c_str(), 1, std::size_t(line.length()), f) == std::size_t(line.length());
    return std::fclose(f) == 0 && ok;
}

}  // namespace

std::FILE* OpenErrorLog(const char* fileName, bool trim) {
    const std::string path = LogPath(fileName);
    if (path.empty()) return nullptr;
    std::FILE* f = std::fopen(path.c_str(), "a+b");
    if (!f) return nullptr;
    return trim ? Trim(f, path) : f;
}

int WriteTrace(int level, const char* format, ...) {
    if (!format) return 0;
    const LONG trace = LONG(RegistryKeyPath(HKEY_LOCAL_MACHINE).readDword(nullptr, "Trace", 0));
    if (trace < level) return 0;
    std::FILE* f = OpenErrorLog(nullptr, true);
    if (!f) return 0;
    StringBuffer message;
    va_list ap;
    va_start(ap, format);
    message.formatV(format, ap);
    va_end(ap);
    message.truncate(kMaxMessage);
    StringBuffer line(0.0, "dd.MM.yyyy", "HH:mm:ss ");
    line += message;
    line += "\r\n";
    WriteAll(f, line);
    return 1;
}

int WriteErrorLog(const char* text, HRESULT hr, bool timestamp, const char* fileName, bool trim) {
    if (!text) return 0;
    std::FILE* f = OpenErrorLog(fileName, trim);
    if (!f) return 0;
    const StringBuffer stamp = timestamp ? StringBuffer(0.0, "dd.MM.yyyy", "HH:mm:ss") : StringBuffer("");
    StringBuffer line;
    if (hr != 0) {
        line.format("%s %s HRESULT=0x%x %s\r\n", stamp.c_str(), text, unsigned(hr), HResultText(hr).c_str());
    } else {
        line.format("%s %s\r\n", stamp.c_str(), text);
    }
    WriteAll(f, line);
    return 1;
}

StringBuffer HResultText(HRESULT hr) {
    char buffer[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(hr),
                                   0x400, buffer, sizeof buffer, nullptr);
    StringBuffer text(n ? buffer : "");
    const int cr = text.findLast('\r');
    if (cr >= 0) text.truncate(cr);
    return text;
}

}  // namespace toolkit::base
