// The log book's method frame and error reporter.  Every COM method of the
// record store, the archive, the catalogue and the converter, and every
// operation of the query filter, runs its body through RunFrame, the log
// book's use of the COM boundary zl::ComCall: a thrown failure (a failing
// line thrown with JOURNAL_FAIL, a zl::ComError, a cErr or anything else)
// goes to ReportError, the boundary's error sink, which keeps it on the
// object's error stack, marks the thread's last-error value, and, as the
// registry value "LogZLCL" of HKLM "SOFTWARE\Zelmar" says (read afresh per
// error), appends a line to the error log (bit 1) and shows the error box
// (bit 4), whose Retry runs the method again and whose Ignore makes it
// succeed.
//
// Headless: the error box goes through a replaceable handler; without one
// the box answers Abort (nothing more happens).
#pragma once

#include <functional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/base/FileEntry.h"
#include "platform/com_call.h"
#include "platform/lasterror.h"
#include "platform/wintypes.h"

namespace logbook {

using toolkit::base::FileEntry;
using toolkit::base::cErr;

struct ErrorFrame {
    const char* source = "";  // the source's name as the log gives it, e.g. "CDateRecordset.cpp"
    const char* method = "";
    std::string text;  // filled only for COM errors
    int firstLine = 0;
    int failingLine = -1;
    DWORD code = 0;
    HRESULT result = S_OK;
};

// The errors an object reported, {HRESULT, code}, kept per object as the
// log book's error reporting has it.  No interface hands it out: it is the
// record of an object's failures for in-process callers, which only the
// tests read today.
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
inline constexpr const char* kErrorBoxCaption = "ZLCL Error";
using ErrorBoxHandler = std::function<int(const std::string& text, const char* caption, unsigned style)>;
// Replaces the error box (null: the window system's message box).
void SetErrorBoxHandler(ErrorBoxHandler handler);

// True when the method should run again (Retry).
bool ReportError(const char* className, ErrorFrame& frame, ErrorStack& stack);
// The error log's full path, or empty (see the registry values above and
// "KeyPath" of "SOFTWARE\Zelmar\Pelagonv3\Enum").
std::string GetErrorLogPath();

// A body fails by setting the frame's result at the failing line and
// throwing; the frame remembers the line for the report.
#define JOURNAL_FAIL(frame, hr)                            \
    do {                                                   \
        (frame).result = (hr);                             \
        (frame).failingLine = __LINE__;                    \
        throw ::zl::ComError((frame).result);              \
    } while (0)

// The same with a description of the failure (empty: none), which the
// report carries as a COM error's text (a refusal's why, for the error log
// and box).
#define JOURNAL_FAIL_TEXT(frame, hr, description)              \
    do {                                                       \
        (frame).result = (hr);                                 \
        (frame).failingLine = __LINE__;                        \
        throw ::zl::ComError((frame).result, (description));   \
    } while (0)

// Runs body(frame) through the COM boundary (zl::ComCall) with ReportError
// as its error sink; the frame's result.  Only a thrown failure is reported:
// a body that sets a failing result and returns hands it back unreported,
// as the method pattern has it.  The text of the report is that of a thrown
// zl::ComError (a called COM object's description); a base library cErr
// gives its code.
template <class Body>
HRESULT RunFrame(ErrorStack& stack, const char* className, const char* source, const char* method, int firstLine,
                 Body&& body) {
    struct Pass {
        ErrorFrame frame;
        ErrorStack* stack;
        const char* className;
        bool returned = false;   // the body ran to its end
        bool described = false;  // a zl::ComError carried the failure
        bool reported = false;
        bool retry = false;
    };
    for (;;) {
        SetLastError(0);
        Pass pass;
        pass.frame.source = source;
        pass.frame.method = method;
        pass.frame.firstLine = firstLine;
        pass.stack = &stack;
        pass.className = className;
        // One pointer: the sink fits std::function's own storage.
        const zl::ErrorSink sink = [p = &pass](HRESULT hr, std::string_view text) {
            if (p->returned) return;
            p->reported = true;
            p->frame.result = hr;
            if (p->described) p->frame.text = std::string(text);
            p->retry = ReportError(p->className, p->frame, *p->stack);
        };
        const HRESULT hr = zl::ComCall(sink, [&]() -> HRESULT {
            try {
                body(pass.frame);
            } catch (const zl::ComError&) {
                pass.described = true;
                throw;
            } catch (const cErr& e) {
                throw zl::ComError(HRESULT(e.code));
            }
            pass.returned = true;
            return pass.frame.result;
        });
        if (pass.retry) continue;
        return pass.reported ? pass.frame.result : hr;
    }
}

}  // namespace logbook
