// A text file of the log book (the text exchange's files, the error log) on
// the platform's file layer, so that its failure points "files.open",
// "files.read" and "files.write" reach them.  Paths are ANSI in Windows form.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace logbook {

// The longest line the text exchange takes, in bytes: ten fields of a
// record, almost all of it the remark.  A remark is one log entry's text;
// a line beyond a megabyte is no record, and it is never held in memory.
inline constexpr size_t kMaxTextLine = 1 << 20;

class TextFile {
public:
    enum class Mode {
        kRead,      // an existing file, opened for reading and writing
        kCreate,    // made, or emptied when it exists
        kAppend,    // made when missing; writes go at its end
    };

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool Open(const std::string& path, Mode mode);
    // True only when every byte was written.
    bool Write(std::string_view text);
    // The next line without its line end; false at the end of the file with
    // nothing read, or when a read failed (Failed()).  A line longer than
    // kMaxTextLine is passed over to its end and comes back empty, with
    // TooLong() true until the next call.
    bool ReadLine(std::string* line);
    bool Failed() const { return failed_; }
    bool TooLong() const { return tooLong_; }

private:
    bool Fill();

    zl::FileHandle file_;
    std::string buffer_;
    size_t next_ = 0;
    bool end_ = false;
    bool failed_ = false;
    bool tooLong_ = false;
};

}  // namespace logbook
