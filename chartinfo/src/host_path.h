// Turns a Windows-form path of the system's single-byte text into the path
// handed to Linux.  The platform layer owns the rule; this is the one place
// the tide code calls it.  An empty result means the path was refused.
#pragma once

#include <string>

namespace chartinfo {

std::string HostPath(const std::string& ansiPath);

}  // namespace chartinfo
