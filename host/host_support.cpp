// What several roads of chart-host do alike (see host_support.h).
#include "host_support.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>

#include "interfaces/chartengine.h"
#include "platform/interrupt.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/olectl.h"
#include "platform/windows.h"

namespace host {

// A negative height makes the DIB top-down, so row 0 is the top row in memory; 40 is the size of
// BITMAPINFOHEADER. The section is selected into the memory DC, and the object it replaces is kept
// in old_ so the destructor can put it back.
Surface::Surface(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(0);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, 0, 0);
    old_ = SelectObject(dc_, bitmap_);
}

// The original object is selected back first, because GDI does not delete a bitmap that is still
// selected into a DC.
Surface::~Surface() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

// Swaps row y with row height-1-y through a one-row buffer of width_ DWORDs (4 bytes each). For
// height 5, the loop runs twice: rows 0↔4 and 1↔3, and the middle row 2 stays where it is.
void Surface::FlipRows() {
    if (!bits_) return;
    auto* p = static_cast<DWORD*>(bits_);
    std::vector<DWORD> row(static_cast<size_t>(width_));
    for (int y = 0; y < height_ / 2; ++y) {
        DWORD* a = p + size_t(y) * size_t(width_);
        DWORD* b = p + size_t(height_ - 1 - y) * size_t(width_);
        std::memcpy(row.data(), a, row.size() * 4);
        std::memcpy(a, b, row.size() * 4);
        std::memcpy(b, row.data(), row.size() * 4);
    }
}

bool ParseDate(const std::string& text, double* oleDate) {
    unsigned y = 0, m = 0, d = 0;
    char tail = 0;
    // Only a date with nothing after the day gives 3: any trailing character fills tail and makes
    // the count 4. Whether the month and day are valid is left to SystemTimeToVariantTime, which
    // returns nonzero on success.
    if (std::sscanf(text.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail) != 3) return false;
    SYSTEMTIME st{};
    st.wYear = WORD(y);
    st.wMonth = WORD(m);
    st.wDay = WORD(d);
    return SystemTimeToVariantTime(&st, oleDate) != 0;
}

bool TideDateInRange(double oleDate) {
    // A day either side of the conversion's ends, for the computer's zone.
    double first = 0, last = 0;
    // Both ends are parsed from fixed strings on every call and are inclusive, so a day exactly at
    // either end passes.
    return ParseDate("1970-01-02", &first) && ParseDate("2038-01-17", &last) && oleDate >= first &&
           oleDate <= last;
}

bool ReportLoadErrors(IGeoDatabase* db) {
    ComPtr<IGeoDatabaseLoadLog> log;
    if (!db || FAILED(db->QueryInterface(IGeoDatabaseLoadLog::iid, log.put_void()))) return false;
    zl::Bstr errors;
    if (log->get_LoadErrors(errors.put()) != S_OK || errors.empty()) return false;
    // Each line is the command's, as every failure line is.
    const std::string text = errors.utf8();
    bool said = false;
    // The text is split at '\n'. The last line needs no newline, because find's npos is clamped to
    // text.size(). Empty lines are neither reported nor counted, so "a\n\nb" gives two failures
    // and true.
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) Failure("left out: " + text.substr(start, end - start));
        said = said || end > start;
        start = end + 1;
    }
    return said;
}

bool ValidTideStep(double hours) {
    constexpr double kHoursPerDay = 24;
    return hours > 0 && hours <= kHoursPerDay;  // NaN fails both
}

void PumpMessages(int limit) {
    MSG m{};
    // Stops at `limit` or when the queue is empty. A message the control takes still counts toward
    // the limit.
    for (int i = 0; i < limit && PeekMessageA(&m, 0, 0, 0, PM_REMOVE); ++i) {
        if (AtlAxPreTranslateMessage(&m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

std::string UnreadAfter(long lines) {
    return lines == 0 ? "no line had come" : "the lines after line " + std::to_string(lines) + " were not read";
}

std::string AnsweredUpTo(long answered, long lines) {
    // `answered` only chooses the zero case; the number in the text is `lines`.
    return answered == 0 ? "no line is answered"
                         : "the lines up to line " + std::to_string(lines) + " are answered above, the others are not read";
}

bool InputLines::Next(std::string* line) {
    if (!told_ && isatty(fd_))
        std::fprintf(stderr, "chart-host %s: reading %s from the terminal; end it with Ctrl-D at the start of a line "
                             "(Ctrl-C stops)\n", RunningCommand(), expects_);
    // Set after the first call whether or not fd_ is a terminal, so the hint is printed at most
    // once.
    told_ = true;
    for (;;) {
        if (zl::InterruptRequested()) return false;
        if (const size_t end = buffer_.find('\n', start_); end != std::string::npos) {
            const bool skipped = skipping_;
            skipping_ = false;
            if (skipped) {
                start_ = end + 1;
                continue;
            }
            line->assign(buffer_, start_, end - start_);
            start_ = end + 1;
            ++given_;
            return true;
        }
        // No whole line is left in the buffer, so the consumed prefix is dropped. While skipping,
        // the bytes are part of the cut line and are discarded. The cut applies only here: a long
        // line whose newline is already buffered is given whole above.
        buffer_.erase(0, start_);
        start_ = 0;
        if (skipping_) buffer_.clear();
        if (!skipping_ && buffer_.size() > longest_) {
            // The head of a line too long to keep: given, cut; the rest
            // skipped up to its end.
            line->assign(buffer_, 0, longest_ + 1);
            buffer_.clear();
            skipping_ = true;
            ++given_;
            return true;
        }
        if (ended_) {
            if (buffer_.empty() || skipping_) return false;
            line->swap(buffer_);
            buffer_.clear();
            ++given_;
            return true;
        }
        char chunk[65536];
        // A read ended by a stop (ECANCELED) loops back to the interrupt check at the top. A zero
        // read ends the input; any other error also marks it failed.
        const ssize_t got = zl::ReadUnlessStopped(fd_, chunk, sizeof chunk);
        if (got > 0) {
            if (const void* nul = std::memchr(chunk, 0, size_t(got))) {
                // No line held or read is given: its reader says the input is
                // no text, once.  The byte's line: those given, the one begun
                // (unless it is the rest of a line given cut), and the line
                // ends read before it (buffer_ holds none: a whole line there
                // would have been given before this read).
                const char* at = static_cast<const char*>(nul);
                noTextLine_ = given_ + (skipping_ ? 0 : 1) + std::count(static_cast<const char*>(chunk), at, '\n');
                buffer_.clear();
                start_ = 0;
                ended_ = true;
                return false;
            }
            buffer_.append(chunk, size_t(got));
        } else if (got == 0 || errno != ECANCELED) {
            failed_ = got < 0;
            ended_ = true;
        }
    }
}

std::string InputLines::NoTextSaid(const std::string& name) const {
    return name + " is no text (line " + std::to_string(noTextLine_) +
           " holds a NUL byte, as a picture, another binary file or a text saved as UTF-16 does); it takes " +
           expects_;
}

void RefusedLines::Add(long line, const std::string& why) {
    // Every refused line is counted, but only the first kSaid (3) are written out.
    if (count_++ < kSaid) Failure("line " + std::to_string(line) + ": " + why);
}

void RefusedLines::SayCount(const std::string& rest) const {
    // With three or fewer, each line was already said, so no count follows.
    if (count_ <= kSaid) return;
    Failure(std::to_string(count_) + " lines are refused in all (the first " + std::to_string(kSaid) +
            " said above, the others not said)" + (rest.empty() ? "" : "; " + rest));
}

}  // namespace host
