// The diagnostic log: dated lines appended to a text file (by default
// "error.log") in the data folder named by the registry value "KeyPath" of
// HKLM "SOFTWARE\Zelmar\Pelagonv3\Enum" (default "C:\").  Trace lines are
// gated by the DWORD "Trace" of HKLM "SOFTWARE\Zelmar" (signed; a line of
// level n is written when Trace >= n).  With trimming, a file longer than
// 524,288 bytes is cut to its last 262,144 bytes when it is opened.
//
// Every call opens the file, writes one line with one write, and closes it;
// nothing is kept between calls, so registry changes take effect at once.
// Failures are silent: the result says whether a line was written.
#pragma once

#include <cstdio>

#include "toolkit/base/StringBuffer.h"
#include "platform/wintypes.h"

namespace toolkit::base {
inline constexpr long kErrorLogTrimAbove = 524288;  // 0x80000
inline constexpr long kErrorLogKeep = 262144;       // 0x40000

// Opens the log (fileName null = "error.log") for appending in binary mode;
// null when it cannot be opened.  The caller writes and closes the stream.
std::FILE* OpenErrorLog(const char* fileName = nullptr, bool trim = true);

// "dd.MM.yyyy HH:mm:ss " + the formatted message (at most 1021 characters)
// + CR LF, when Trace allows the level.  1 when a line was written.  Texts
// not built by the caller go in as an argument of "%s", never as the format.
int WriteTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "<stamp> <text> HRESULT=0x<hr> <system text of hr>\r\n", or
// "<stamp> <text>\r\n" for hr 0; the stamp "dd.MM.yyyy HH:mm:ss" or, with
// timestamp false, empty (the line then begins with a blank).
int WriteErrorLog(const char* text, HRESULT hr, bool timestamp, const char* fileName, bool trim);

// The system's message text for an HRESULT without its line end; empty when
// the system has none.
StringBuffer HResultText(HRESULT hr);

}  // namespace toolkit::base
