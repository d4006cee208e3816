// The classes of the Journal deliverable, as its server lists them.
#pragma once

#include <span>

#include "platform/comobject.h"
#include "platform/typelib.h"

namespace logbook {

std::span<const zl::ServerClass> ServerClasses();
// The type library JOURNALLib.
const zl::TypeLibrary& TypeLibrary();

// Puts every class of the deliverable into the process-local class table
// (for a host or a test that links the classes in); S_OK when all went in.
HRESULT RegisterClassesInProcess();
void RevokeClassesInProcess();

}  // namespace logbook
