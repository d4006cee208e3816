// Puts a file's new bytes in place of the old ones as one step.
#pragma once

#include <string>

namespace logbook {

// Writes the bytes beside the file, flushes them and renames them over it;
// on failure the old file stays as it was and nothing is left aside.
bool ReplaceFileWith(const std::string& path, const std::string& bytes);

}  // namespace logbook
