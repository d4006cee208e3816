// The 3D view's diagnostic log file "Dn.log", and the path helpers that
// locate files in the host program's folder.
//
// Process-wide state: one log mutex and one log path.  The first engine of a
// process creates the mutex and sets the path; later engines share them, and
// only the last engine's close releases the mutex (a second engine neither
// replaces nor closes the first one's log).  Nothing writes log lines: while
// an engine lives the file exists and is empty.  It lies in a work folder of
// the process's own in the temporary folder ("bathyscope-log-…",
// platform/workfolder.h), not beside the host program: the last close
// removes it with its folder, and one a killed process left goes with the
// next process's log.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace view3d {

// Above this size an existing log is recreated empty.
inline constexpr LONGLONG kDiagnosticLogLimit = 10000000;

// Creates (or shares) the log mutex and prepares the file.  Gives 1 when the
// mutex exists afterwards, else 0.
int OpenDiagnosticLog();
// Creates a missing file; recreates one above the size limit.
void PrepareDiagnosticLog(const std::string& path);
// Empties the file under the mutex.  Gives 1.
int ClearDiagnosticLog();
// Drops this engine's share; the last one closes the mutex and clears the
// path.  0, or 1 when the mutex wait fails (nothing changes).
int CloseDiagnosticLog();
// The log path in use ("" when no engine holds the log).
std::string DiagnosticLogPath();

// Origin 0 moves the file pointer to the start, 2 to the end; 0 on success,
// 1 for another origin or a failed move.
int SeekFileStartOrEnd(HANDLE file, int origin);
// Drive and folder of the host program's executable, ending in a separator.
std::string HostProgramFolder();
// Appends a backslash unless the path is empty or already ends in one.
std::string EnsureTrailingBackslash(std::string path);
// The named file in the host program's folder ("C:\Nav\host.exe" and
// "sp.dll" give "C:\Nav\sp.dll").
std::string HostProgramFilePath(const std::string& fileName);
// The same with the program's path given (the helper above uses the process's).
std::string ProgramFilePath(const std::string& programPath, const std::string& fileName);

}  // namespace view3d
