// Textual and pictorial descriptions of chart objects: a file name from an
// object's attribute resolved through the chart engine's picture store,
// the database's volume folder or the common bases folder, and loaded as
// text or as a picture file for the picture view.
#pragma once

#include <string>

#include "interfaces/chartengine.h"

namespace chartinfo {

inline constexpr HRESULT kDescrNotFound = static_cast<HRESULT>(0x80040321);
inline constexpr HRESULT kDescrNoTempCopy = static_cast<HRESULT>(0x80040322);
inline constexpr HRESULT kDescrUnreadable = static_cast<HRESULT>(0x80040323);

// The name as it may touch a folder: its base name only (no folder parts,
// no "." or ".."); empty when nothing is left.
std::string DescriptionBaseName(const std::string& name);

// Searches a folder (native path) for the name without regard to case:
// first its files, then each subfolder the same way; links to folders are
// not followed, so a link loop cannot hold the walk.  Empty when not found.
std::string FindInFolder(const std::string& folder, const std::string& name);

// The text of the file (system code page).  kDescrNotFound, kDescrUnreadable,
// E_OUTOFMEMORY, or the stream's failure.
HRESULT LoadDescriptionText(const std::string& name, IGeoDatabase* database, std::string* text);
// The native path of the picture file: a stored picture is copied into the
// temporary folder first.  kDescrNotFound or kDescrNoTempCopy.
HRESULT LoadDescriptionPicture(const std::string& name, IGeoDatabase* database, std::string* path);

}  // namespace chartinfo
