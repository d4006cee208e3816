// The log book's method frame and error reporter.  Every COM method of the
// record store, the archive, the catalogue and the converter, and every
// operation of the query filter, runs its body through RunFrame: a failure
// (a failing line thrown with Fail, a ComError, a cErr or anything else)
// goes to ReportError, which keeps it on the object's error stack, marks the
// thread's last-error value, and, as the registry value "LogZLCL" of HKLM
// "SOFTWARE\Zelmar" says (read afresh per error), appends a line to the
// error log (bit 1) and shows the error box (bit 4), whose Retry runs the
// method again and whose Ignore makes it succeed.
//
// Headless: the error box goes through a replaceable handler; without one
// the box answers Abort (nothing more happens).
#pragma once

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/base/FileEntry.h"
#include "platform/lasterror.h"
#include "platform/wintypes.h"

namespace logbook {

struct ErrorFrame {
    const char* source = "";  // the source file's name, e.g. "CDateRecordset.cpp"
    const char* method = "";
    std::string text;  // filled only for COM errors
    int firstLine = 0;
    int failingLine = -1;
    DWORD code = 0;
    HRESULT result = S_OK;
};

// A failure of a called COM object, with its description.
struct ComError {
    HRESULT hr;
    std::string description;
};

// The per-object list of reported errors, {HRESULT, code}.  Nobody reads it
// back but the tests.
class ErrorStack {
public:
    void Push(HRESULT hr, DWORD code) { errors_.emplace_back(hr, code); }
    const std::vector<std::pair<HRESULT, DWORD>>& Errors() const { return errors_; }

private:
    std::vector<std::pair<HRESULT, DWORD>> errors_;
};

// Error box answers.
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr unsigned kErrorBoxStyle = 0x42012;
using ErrorBoxHandler = std::function<int(const std::string& text, const char* caption, unsigned style)>;
// Installs the error box (null: none, every box answers Abort).
void SetErrorBoxHandler(ErrorBoxHandler handler);

// True when the method should run again (Retry).
bool ReportError(const char* className, ErrorFrame& frame, ErrorStack& stack);
// The error log's full path, or empty (see the registry values above and
// "KeyPath" of "SOFTWARE\Zelmar\Pelagonv3\Enum").
std::string GetErrorLogPath();

// Thrown by a body: the frame's result is set to hr (and code) at the line.
struct FailedLine {
    int line;
};
#define JOURNAL_FAIL(frame, hr)                 \
    do {                                        \
        (frame).result = (hr);                  \
        throw ::logbook::FailedLine{__LINE__}; \
    } while (0)

// Runs body(frame) inside the method pattern; the frame's result.
template <class Body>
HRESULT RunFrame(ErrorStack& stack, const char* className, const char* source, const char* method, int firstLine,
                 Body&& body) {
    for (;;) {
        SetLastError(0);
        ErrorFrame frame;
        frame.source = source;
        frame.method = method;
        frame.firstLine = firstLine;
        try {
            body(frame);
            return frame.result;
        } catch (const FailedLine& f) {
            frame.failingLine = f.line;
        } catch (const ComError& e) {
            frame.result = e.hr;
            frame.text = e.description;
        } catch (const cErr& e) {
            frame.result = HRESULT(e.code);
        } catch (const std::bad_alloc&) {
            frame.result = E_OUTOFMEMORY;
        } catch (...) {
            // An unknown failure must not leave the method reporting success.
            if (SUCCEEDED(frame.result)) frame.result = E_UNEXPECTED;
        }
        if (!ReportError(className, frame, stack)) return frame.result;
    }
}

}  // namespace logbook
