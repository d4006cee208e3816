// Textual and pictorial descriptions of chart objects: a file name from an
// object's attribute resolved through the chart engine's picture store,
// the database's volume folder or the common bases folder, and loaded as
// text or as a picture file for the picture view.
#pragma once

#include <string>

#include "interfaces/chartengine.h"
#include "platform/files.h"

namespace chartinfo {

inline constexpr HRESULT kDescrNotFound = static_cast<HRESULT>(0x80040321);
inline constexpr HRESULT kDescrNoTempCopy = static_cast<HRESULT>(0x80040322);
inline constexpr HRESULT kDescrUnreadable = static_cast<HRESULT>(0x80040323);

// Description texts are small; a larger one is refused (E_OUTOFMEMORY,
// the code of a text buffer that cannot be had) before any memory is taken.
inline constexpr unsigned long long kMaxDescriptionText = 4ull << 20;  // bytes

// The name as it may touch a folder: its base name only (no folder parts,
// no "." or ".."); empty when nothing is left.
std::string DescriptionBaseName(const std::string& name);

// Searches a folder (a Windows-form path of the system code page) for the
// name without regard to case: first its files, then each subfolder the same
// way; links to folders are not followed, so a link loop cannot hold the
// walk.  The path found (in the same form), or empty.
std::string FindInFolder(const std::string& folder, const std::string& name);

// The text of the file (system code page).  kDescrNotFound, kDescrUnreadable,
// E_OUTOFMEMORY (no buffer, or a text over kMaxDescriptionText), or the
// stream's failure; S_FALSE when a stored text reads short, which is no text
// (`text` is left as it was): only S_OK gives one.
HRESULT LoadDescriptionText(const std::string& name, IGeoDatabase* database, std::string* text);
// The native path of the picture file: a stored
// picture is copied into the temporary folder first, into a file created new
// (under the chart's name when that is free, else under a unique name ending
// in it), so that nothing already there, a planted link included, is ever
// written through.  The copy is written aside and takes its name only
// whole.  kDescrNotFound, or kDescrNoTempCopy when the copy cannot be
// created or written (nothing of it is left).
// When the picture was copied, `copy` (when given) receives the copy's path
// in the system's (Windows) form, for its owner to delete once it is no
// longer shown; else it is cleared.  `copyIdentity` (when given) receives
// the copy's identity: the temporary folder is everyone's, and once the copy
// is gone (a cleaner, the user) its name may hold another program's file,
// which is neither shown nor deleted as the copy.
HRESULT LoadDescriptionPicture(const std::string& name, IGeoDatabase* database, std::string* path,
                               std::string* copy = nullptr, zl::FileIdentity* copyIdentity = nullptr);

}  // namespace chartinfo
