// The method-wrapper convention of the raster chart database's public
// methods, as the error recorder of zl::ComCall: the implementation's
// HRESULT passes through unchanged and is not recorded; an exception of any
// kind becomes a line in "tessel.log" naming the interface and the member,
// and an error (topic of the object, code 18) in the object's errors
// collection when it has one. The member then returns E_UNEXPECTED
// (E_OUTOFMEMORY when the exception was std::bad_alloc, as at every COM
// boundary of the system).
//
//   return zl::ComCall(MethodErrors("ITesselChart", "get_Metrics", errors, "Chart"), [&] { ... });
#pragma once

#include "platform/com_call.h"
#include "platform/wintypes.h"
#include "rasterdb/ErrorsCollection.h"

namespace rasterdb {

inline constexpr LONG kErrorException = 18;
inline constexpr const char* kTesselLog = "tessel.log";

// The recorder of one member. zl::ComCall hands over a returned failure with
// no text and a thrown one with its text, so only the latter is recorded.
// The names and the collection must outlive the call.
zl::ErrorSink MethodErrors(const char* interfaceName, const char* method, IErrorsCollectionInternal* errors,
                           const char* topic);

}  // namespace rasterdb
