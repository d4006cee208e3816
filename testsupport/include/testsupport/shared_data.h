// Where the shared test data lies: the folder shared/data beside the source
// tree (a checkout), two levels up (a work tree below a checkout), or at the
// build machines' fixed place (a clone made elsewhere).  When none exists,
// the path beside the source tree is named, so that a test reports the file
// it could not find there.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

inline std::string SharedDataFolder() {
    const std::filesystem::path root = ZL_SOURCE_ROOT;
    const std::filesystem::path beside = root / ".." / "shared" / "data";
    for (const auto& folder :
         {beside, root / ".." / ".." / "shared" / "data", std::filesystem::path("/work/shared/data")})
        if (std::filesystem::is_directory(folder)) return std::filesystem::weakly_canonical(folder).string();
    return beside.lexically_normal().string();
}

// The S-58 test cells (folders of ENC_ROOT exchange sets).
inline std::string S58Folder() { return SharedDataFolder() + "/s57-iho-s58"; }

}  // namespace testsupport
