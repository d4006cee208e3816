// Reading files through the platform's file layer.  See file_reads.h.
#include "file_reads.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace chartinfo {

// Close comes first, so a reused object never keeps its earlier handle when the new path fails. An
// empty path is refused without calling the system.
bool InputFile::Open(const std::string& path) {
    Close();
    if (path.empty()) return false;
    // FILE_SHARE_READ lets other readers keep the file open, but it refuses writers for as long as
    // this handle lives. It also makes the open fail when a writer already holds the file.
    h_.Reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0));
    return IsOpen();
}

void InputFile::Close() { h_.Close(); }

bool InputFile::Size(std::uint64_t* bytes) const {
    LARGE_INTEGER size{};
    // A negative size reported by the system is treated as a failure, so callers only ever see a
    // size that fits an unsigned 64-bit count.
    if (!IsOpen() || !GetFileSizeEx(h_.get(), &size) || size.QuadPart < 0) return false;
    *bytes = std::uint64_t(size.QuadPart);
    return true;
}

bool InputFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    LARGE_INTEGER at{};
    // The offset must fit the signed 64-bit LARGE_INTEGER; a larger one fails here instead of
    // wrapping to a negative position.
    if (!IsOpen() || offset > std::uint64_t(std::numeric_limits<LONGLONG>::max())) return false;
    at.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(h_.get(), at, nullptr, FILE_BEGIN)) return false;
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {  // ReadFile counts in 32 bits
        const DWORD want = DWORD(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
        DWORD got = 0;
        // Any short read, such as reaching end of file before `want` bytes, fails the whole call,
        // so a true result always means the full range was filled.
        if (!::ReadFile(h_.get(), out, want, &got, nullptr) || got != want) return false;
        out += got;
        size -= got;
    }
    return true;
}

WholeFileResult ReadWholeFile(const std::string& path, std::uint64_t cap, std::string* bytes) {
    InputFile file;
    std::uint64_t size = 0;
    if (!file.Open(path) || !file.Size(&size)) return WholeFileResult::kUnreadable;
    // The size is checked against the cap before the buffer is allocated. For example, a 5 MB file
    // with a 4 MB cap is refused without reserving anything.
    if (size > cap) return WholeFileResult::kTooLarge;
    std::string content(std::size_t(size), '\0');
    // An empty file skips the read and still yields kRead with an empty string.
    if (!content.empty() && !file.ReadAt(0, content.data(), content.size())) return WholeFileResult::kUnreadable;
    *bytes = std::move(content);
    return WholeFileResult::kRead;
}

}  // namespace chartinfo
