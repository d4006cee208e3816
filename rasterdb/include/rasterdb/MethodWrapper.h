// The method-wrapper convention of the raster chart database's public
// methods: the implementation's HRESULT passes through unchanged; an
// exception of any kind becomes a line in "tessel.log" naming the interface
// and the member, an error (topic of the object, code 18) in the object's
// errors collection when it has one, and the result E_UNEXPECTED.
#pragma once

#include <string>

#include "toolkit/base/ErrorLog.h"
#include "platform/wintypes.h"
#include "rasterdb/ErrorsCollection.h"

namespace rasterdb {

inline constexpr LONG kErrorException = 18;
inline constexpr const char* kTesselLog = "tessel.log";

// Logs and records one caught exception; returns E_UNEXPECTED.
HRESULT ReportMethodException(const char* interfaceName, const char* method, IErrorsCollectionInternal* errors,
                              const char* topic);

template <class F>
HRESULT TesselCall(const char* interfaceName, const char* method, IErrorsCollectionInternal* errors,
                   const char* topic, F&& implementation) {
    try {
        return implementation();
    } catch (...) {
        return ReportMethodException(interfaceName, method, errors, topic);
    }
}

}  // namespace rasterdb
