// Interim: replaced by the platform's one function for a file that replaces another.
#include "FileReplace.h"

#include "logbook/DayFiles.h"
#include "platform/handles.h"

namespace logbook {

bool ReplaceFileWith(const std::string& path, const std::string& bytes) {
    const std::string aside = path + ".new";
    const HANDLE h = CreateFileA(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = FileWrite(h, bytes.data(), DWORD(bytes.size()), false) && FlushFileBuffers(h);
    ok = CloseHandle(h) && ok;
    ok = ok && MoveFileExA(aside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!ok) DeleteFileA(aside.c_str());
    return ok;
}

}  // namespace logbook
