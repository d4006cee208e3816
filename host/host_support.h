// What several roads of chart-host do alike: creating a class whose server
// may not be registered yet, the 32-bit surface they draw on and save, and
// the reading of a date argument.
#pragma once

#include <string>

#include "host.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/gdi.h"

struct IGeoDatabase;

namespace host {

// Writes to standard error what the chart engine said of the cells it could
// not open and left out, one "left out: path: reason" line each (nothing
// when it said nothing); true when it left one out.
bool ReportLoadErrors(IGeoDatabase* db);

// CoCreateInstance of clsid; a class not registered yet, or registered to a
// library that is gone, is registered from its library (RegisterServer) and
// created again.
template <class I>
HRESULT CreateRegistered(const CLSID& clsid, const char* library, ComPtr<I>* out) {
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, out->put_void());
    if ((hr == REGDB_E_CLASSNOTREG || hr == CO_E_DLLNOTFOUND) && SUCCEEDED(RegisterServer(library)))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, out->put_void());
    return hr;
}

// A 32-bit top-down DIB section of width x height selected into a memory DC
// for as long as the surface lives.
class Surface {
public:
    Surface(int width, int height);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    void* bits() const { return bits_; }  // null when the section could not be made
    // Turns the rows upside down (map y runs north, the surface's south).
    void FlipRows();

private:
    int width_, height_;
    void* bits_ = nullptr;
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ old_ = 0;
};

// "YYYY-MM-DD" as an OLE date (midnight); false for anything else.
bool ParseDate(const std::string& text, double* oleDate);

// Whether the tide prediction can take a day (an OLE date): its local
// midnight must fall in the calendar conversion's range, 1970 to 2038; the
// range as a command names it.
bool TideDateInRange(double oleDate);
inline constexpr char kTideDates[] = "a date YYYY-MM-DD from 1970-01-02 to 2038-01-17";

// Whether a tide step in hours gives a day's curve: above 0 and at most 24
// (a step of 0, a negative one or NaN gives no points at all).
bool ValidTideStep(double hours);

// The lines of an input (standard input, or a file opened with
// zl::OpenToReadUnlessStopped: a terminal, a pipe, a FIFO) as they arrive;
// the wait for more ends when a stop is asked for, so that a command fed by
// hand, or by a pipe or FIFO that no one writes, ends at Ctrl-C as one fed
// from a file does.  A line longer than `longest` bytes comes cut to
// longest + 1 bytes (so its reader sees that it is too long), the rest of
// it skipped: no line of any length is held whole.  An input that is a
// terminal is told, on stderr before the first read, what is read from it
// (`expects`: "the JSON list of ports") and how to end it, so that a
// command started without its input piped in does not seem to hang.
// An input that holds a NUL byte is no text (a picture, another binary
// file, a text saved as UTF-16): it is read no further, and no line of the
// read that brought the byte is given, so that its reader says so once
// (NoTextSaid) rather than refusing it line by line.
class InputLines {
public:
    explicit InputLines(const char* expects, int fd = 0, size_t longest = size_t(-1))
        : expects_(expects), fd_(fd), longest_(longest) {}
    // The next line (without its "\n"); false at the end of the input, when
    // it cannot be read further (Failed), at a NUL byte (NoText), or once a
    // stop is asked for.
    bool Next(std::string* line);
    // Whether every line was read; whether a read failed (not the stop).
    bool AtEnd() const { return ended_ && !NoText() && buffer_.size() == start_; }
    bool Failed() const { return failed_; }
    // Whether the reading ended at a NUL byte.
    bool NoText() const { return noTextLine_ != 0; }
    // What a reader says of such an input, `name` ("standard input", a
    // file's name): "NAME is no text (line N holds a NUL byte, ...); it
    // takes EXPECTS".
    std::string NoTextSaid(const std::string& name) const;

private:
    const char* expects_;
    bool told_ = false;     // the terminal was told what is read
    int fd_;
    size_t longest_;
    std::string buffer_;
    size_t start_ = 0;      // where the next line begins in buffer_
    bool ended_ = false;    // no more bytes will come
    bool failed_ = false;   // a read failed
    bool skipping_ = false; // the rest of a line too long to keep is being skipped
    long given_ = 0;        // lines given (a line too long to keep counts once)
    long noTextLine_ = 0;   // the line that holds the first NUL byte; 0: none came
};

// The lines of an input that a command refuses (it cannot read or answer
// them), each said as it comes ("line N: why") up to a few, the others only
// counted: an input of other lines altogether (a log, a file of another
// kind) is refused in a few lines, not in one line for each of its lines.
class RefusedLines {
public:
    void Add(long line, const std::string& why);
    // When more lines were refused than said: how many, in one line, and
    // `rest`, when given, after it ("the other lines are answered above").
    void SayCount(const std::string& rest) const;

private:
    static constexpr long kSaid = 3;
    long count_ = 0;
};

// What a stop left unread of an input of which `lines` lines had come:
// "the lines after line N were not read", or "no line had come" when none
// had (a stop at a terminal before anything was typed).
std::string UnreadAfter(long lines);

// What an input that a command answers line by line (project, geodesy) had
// answered when its reading ended before its end, at line `lines`: "the
// lines up to line N are answered above, the others are not read", or "no
// line is answered" when none was (`answered`: the lines answered).
std::string AnsweredUpTo(long answered, long lines);

// The host's message loop: runs up to `limit` queued messages of this
// thread; each key message is first offered to the hosted control it is
// addressed to (its accelerator translation), and one the control takes is
// not dispatched.
void PumpMessages(int limit = 20000);

}  // namespace host
