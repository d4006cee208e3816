// The course ruler control (deliverable Protractor) as a host meets it: the
// server's module and the control's ProgIDs.  Its interface and class
// identifiers are in interfaces/protractor.h, which this header brings in.
#pragma once

#include "interfaces/protractor.h"

namespace ruler {

inline constexpr const char* kServerModule = "Protractor";  // libProtractor.so
inline constexpr const char* kProgId = "ZLCL.ProtractorX";
inline constexpr const char* kVersionedProgId = "ZLCL.ProtractorX.1";

}  // namespace ruler
