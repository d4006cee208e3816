// Text files of the log book on the platform's file layer.
#include "logbook/TextFile.h"

#include "platform/handles.h"

namespace logbook {

namespace {

constexpr DWORD kReadChunk = 8 * 1024;

}  // namespace

bool TextFile::Open(const std::string& path, Mode mode) {
    const DWORD access = mode == Mode::kCreate ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
    const DWORD disposition = mode == Mode::kRead ? OPEN_EXISTING : mode == Mode::kCreate ? CREATE_ALWAYS : OPEN_ALWAYS;
    file_.Reset(CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, 0));
    if (!file_.IsOpen()) return false;
    LARGE_INTEGER zero{}, at{};
    return mode != Mode::kAppend || SetFilePointerEx(file_.get(), zero, &at, FILE_END);
}

bool TextFile::Write(std::string_view text) {
    DWORD written = 0;
    return file_.IsOpen() && WriteFile(file_.get(), text.data(), DWORD(text.size()), &written, nullptr) &&
           written == text.size();
}

bool TextFile::Fill() {
    buffer_.erase(0, next_);
    next_ = 0;
    const size_t had = buffer_.size();
    buffer_.resize(had + kReadChunk);
    DWORD read = 0;
    if (!ReadFile(file_.get(), buffer_.data() + had, kReadChunk, &read, nullptr)) {
        failed_ = true;
        read = 0;
    }
    buffer_.resize(had + read);
    end_ = read == 0;
    return read > 0;
}

bool TextFile::ReadLine(std::string* line) {
    line->clear();
    tooLong_ = false;
    if (!file_.IsOpen() || failed_) return false;
    // Every byte is searched once: from is where the search goes on, the
    // bytes before it holding no line end.
    size_t from = next_;
    for (;;) {
        const size_t newline = buffer_.find('\n', from);
        if (newline != std::string::npos) {
            if (newline - next_ > kMaxTextLine) tooLong_ = true;
            if (!tooLong_) line->assign(buffer_, next_, newline - next_);
            next_ = newline + 1;
            break;
        }
        if (buffer_.size() - next_ > kMaxTextLine) {
            // Too long to keep: what was read of it is passed over, to its end.
            tooLong_ = true;
            next_ = buffer_.size();
        }
        const size_t searched = buffer_.size() - next_;
        if (end_ || !Fill()) {
            if (failed_) return false;
            if (next_ == buffer_.size() && !tooLong_) return false;  // the end, nothing read
            if (!tooLong_) line->assign(buffer_, next_, std::string::npos);
            next_ = buffer_.size();
            break;
        }
        from = next_ + searched;  // Fill moved the unread bytes to the front
    }
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
    return true;
}

}  // namespace logbook
