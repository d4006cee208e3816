// The text import's readers: the line reader over a file holding the input,
// then each line's parser, with a round trip of what it accepts through the
// export's line format.  An input whose first byte is odd is read as
// structure: its bytes choose the date and time numbers of up to four lines
// (in and around their valid ranges) and the text of their other fields, so
// that most inputs pass the dates and reach the field readers behind them.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "logbook/TextExchange.h"
#include "logbook/TextFile.h"

namespace {

class Bytes {
public:
    Bytes(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    unsigned Next() { return at_ < size_ ? data_[at_++] : 0; }
    std::string Text(size_t most) {
        const size_t n = std::min<size_t>(Next() % (most + 1), size_ - at_);
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }
    bool Left() const { return at_ < size_; }

private:
    const unsigned char* data_;
    size_t size_;
    size_t at_ = 0;
};

// A number near its valid range [low, high]: mostly inside, sometimes just
// outside; printed with the digits the format asks for.
std::string Near(Bytes& b, int low, int high, int digits) {
    const int span = high - low + 3;
    char out[16];
    std::snprintf(out, sizeof out, "%0*d", digits, low - 1 + int(b.Next() % unsigned(span)));
    return out;
}

std::string DateField(Bytes& b) {
    std::string year = (b.Next() & 7) == 0 ? Near(b, 0, 99, 4) : Near(b, 1899, 2100, 4);
    return year + "-" + Near(b, 1, 12, 2) + "-" + Near(b, 1, 31, 2) + " " + Near(b, 0, 23, 2) + ":" +
           Near(b, 0, 59, 2) + ":" + Near(b, 0, 59, 2);
}

std::string StructuredLines(Bytes& b) {
    static const char* const kNumbers[] = {"0", "12.5", "-1e308", "1e309", "nan", "00.000000", "4294967296", "+.5e-3"};
    std::string lines;
    for (int n = 0; n < 4 && b.Left(); ++n) {
        for (int i = 0; i < 3; ++i) lines += ((b.Next() & 3) == 0 ? b.Text(6) : std::to_string(b.Next())) + "|";
        lines += DateField(b) + "|" + DateField(b);
        const unsigned more = b.Next() % 6;  // Data1..Data4 and Remark, or fewer
        for (unsigned i = 0; i < more; ++i) lines += "|" + ((b.Next() & 1) ? b.Text(12) : std::string(kNumbers[b.Next() % 8]));
        lines += (b.Next() & 1) ? "\r\n" : "\n";
    }
    return lines;
}

std::string File() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/journal_importXXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        return std::string(tmpl);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 1) return 0;
    Bytes bytes(data + 1, size - 1);
    const std::string text = (data[0] & 1) ? StructuredLines(bytes)
                                           : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    if (std::FILE* f = std::fopen(File().c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    logbook::TextFile file;
    if (!file.Open(File(), logbook::TextFile::Mode::kRead)) return 0;
    std::string line;
    while (file.ReadLine(&line)) {
        logbook::TextRecord r;
        if (!logbook::ParseTextLine(line, &r)) continue;
        std::string again = logbook::FormatTextLine(r);
        again.pop_back();
        logbook::TextRecord back;
        logbook::ParseTextLine(again, &back);
    }
    return 0;
}
