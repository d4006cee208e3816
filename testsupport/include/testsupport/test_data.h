// Where the test data lies: the folder testdata/ of this repository (see its
// README), compiled in by the build as ZL_TEST_DATA.  Nothing outside the
// repository is consulted, so a clone needs nothing beside it.
#pragma once

#include <string>

namespace testsupport {

inline std::string TestDataFolder() { return ZL_TEST_DATA; }

// The S-58 test cells (folders of ENC_ROOT exchange sets).
inline std::string S58Folder() { return TestDataFolder() + "/s57-iho-s58"; }

// The Jet 4 test database.
inline std::string JetTestDatabase() { return TestDataFolder() + "/jet/DateTestDatabase.mdb"; }

}  // namespace testsupport
