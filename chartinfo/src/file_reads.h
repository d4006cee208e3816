// Reading the subsystem's outside files (tide files, description texts, the
// producer file) through the platform's file layer, so that its fault points
// "files.open" and "files.read" reach every one of those readers.  Paths are
// Windows-form text of the system code page, as the platform takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/handles.h"

namespace chartinfo {

// One open file, closed when the object goes.
class InputFile {
public:
    InputFile() = default;
    ~InputFile() { Close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens an existing file for reading (others may read it too); false
    // when it cannot be opened.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return h_.IsOpen(); }
    // The size in bytes; false when it cannot be had.
    bool Size(std::uint64_t* bytes) const;
    // Exactly `size` bytes from `offset`; false when fewer are there or the
    // read fails.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

private:
    zl::FileHandle h_;
};

enum class WholeFileResult { kRead, kUnreadable, kTooLarge };

// The whole content of a file of at most `cap` bytes.  kUnreadable when it
// cannot be opened or read, kTooLarge (before any memory is taken) when it
// holds more; `bytes` is set only on kRead.
WholeFileResult ReadWholeFile(const std::string& path, std::uint64_t cap, std::string* bytes);

}  // namespace chartinfo
