// The log book converter (logic of the COM class LogbookConverter): copies
// the rows of an older log book, a database with a table "Logbook" of the
// eleven fields ID, Class, Level, Type, UTC, LOC, Data1..Data4, Remark, read
// through the ADO layer in UTC order, into day files of the current form,
// one day file per UTC day, through a DateRecordset.
#pragma once

#include <string>

#include "Catalogue.h"
#include "ErrorReport.h"

namespace logbook {

class Converter {
public:
    // S_OK when every row was converted (also for an empty table); E_FAIL
    // with the result code set otherwise.
    HRESULT Convert(const std::string& source, const std::string& folder, bool overwrite, const ProgressFn& progress);
    HRESULT get_ErrorString(std::string* text);
    HRESULT get_ErrorRecordNumber(LONG* v);

    LONG ResultCode() const { return code_; }
    // The (translated) text of a result code.
    static std::string CodeText(LONG code);

private:
    LONG code_ = 0;
    LONG errorRecord_ = -1;
    ErrorStack errors_;
};

}  // namespace logbook
