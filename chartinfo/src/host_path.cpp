// Windows-form paths for the tide files.  See host_path.h.
#include "host_path.h"

#include "platform/files.h"

namespace chartinfo {

std::string HostPath(const std::string& ansiPath) { return zl::ToNativePath(ansiPath.c_str()); }

}  // namespace chartinfo
