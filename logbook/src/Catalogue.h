// The day-file catalogue (logic of the COM class LogbookHelper): the sorted
// list of days whose ".lbk" (not empty) and ".lbt" files a folder holds,
// conversion between day names and date stamps, and deletion of days.
//
// Guarantees: no file stays open between calls; a name with path parts never
// reaches a file path; every day the list shows can be deleted by its name;
// a day is deleted record file first, as one change of its pair, and a day
// that cannot be deleted stays whole and fails the call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ErrorReport.h"
#include "platform/wintypes.h"

namespace logbook {

using ProgressFn = std::function<void(LONG percent)>;

// Splits "a|b||c|" into its non-empty names.
std::vector<std::string> SplitNames(const std::string& names);
// Sorted insert position under a sort mode (bit 0 set: ascending), case ignored.
bool NameBefore(const std::string& a, const std::string& b, LONG sortMode);

class Catalogue {
public:
    HRESULT Open(const std::string& folder);
    HRESULT GenNameByDateStamp(double stamp, std::string* name);
    HRESULT GenDateStampByName(const std::string& name, double* stamp);
    HRESULT GetDateStringByIndex(LONG index, std::string* name);
    HRESULT GetDateStampByIndex(LONG index, double* stamp);
    HRESULT GetDateStrings(std::string* names);
    HRESULT Refresh();
    HRESULT Close();
    HRESULT get_Size(LONG* size);
    HRESULT get_SortMode(LONG* mode);
    HRESULT put_SortMode(LONG mode);
    HRESULT Delete(const std::string& names, const ProgressFn& progress);
    // Delete of names with letters the code page cannot hold: refused with
    // the code page's own error, nothing deleted.
    HRESULT RefuseNames();

    const std::vector<std::string>& Days() const { return days_; }

private:
    HRESULT RefreshInt();
    void Sort();

    bool open_ = false;
    std::string folder_;
    std::vector<std::string> days_;
    LONG sortMode_ = 1;
    ErrorStack errors_;
};

}  // namespace logbook
