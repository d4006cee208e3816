// The day-file catalogue.
#include "Catalogue.h"

#include <algorithm>
#include <cstdlib>

#include "DayChange.h"
#include "logbook/DayFiles.h"
#include "toolkit/base/StringBuffer.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/oleauto.h"

using namespace toolkit::base;

namespace logbook {

namespace {
// This is reported as the class in each frame's error record, the COM class's name rather than
// Catalogue's.
constexpr const char* kClass = "CLogbookHelper";
// The error log names each class's source by its long-standing name, the one
// that readers of the log (and the tools that sift it) know it by.
constexpr const char* kSource = "LogbookHelper.cpp";
}  // namespace

// Splits at '|' and drops empty pieces. "a||b|" gives {"a","b"}, and "" gives none, since end ==
// start is never pushed.
std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= names.size()) {
        const size_t bar = names.find('|', start);
        const size_t end = bar == std::string::npos ? names.size() : bar;
        if (end > start) out.push_back(names.substr(start, end - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

// The comparison ignores case. An odd sortMode sorts ascending; an even one, 0 included, sorts
// descending. With mode 1, "20240101" comes before "20240102", and mode 2 reverses that. Equal
// names are never before each other.
bool NameBefore(const std::string& a, const std::string& b, LONG sortMode) {
    const int c = compareNoCase(a.c_str(), b.c_str());
    return (sortMode & 1) ? c < 0 : c > 0;
}

void Catalogue::Sort() {
    // The sort is stable, so names that compare equal keep their existing order.
    std::stable_sort(days_.begin(), days_.end(),
                     [&](const std::string& a, const std::string& b) { return NameBefore(a, b, sortMode_); });
}

HRESULT Catalogue::Open(const std::string& folder) {
    return RunFrame(errors_, kClass, kSource, "Open", __LINE__, [&](ErrorFrame& f) {
        // A reopen closes first, and open_ becomes true only after a successful listing. A missing
        // folder or a failed listing therefore leaves the catalogue closed.
        if (open_) Close();
        folder_ = folder;
        if (!DirectoryExists(folder_.c_str())) JOURNAL_FAIL(f, E_FAIL);
        const HRESULT hr = RefreshInt();
        if (FAILED(hr)) {
            f.result = hr;
            return;
        }
        open_ = true;
    });
}

HRESULT Catalogue::RefreshInt() {
    return RunFrame(errors_, kClass, kSource, "RefreshInt", __LINE__, [&](ErrorFrame&) {
        days_.clear();
        WIN32_FIND_DATAA fd;
        // Changes a failure or a kill left are finished first, so the list
        // shows each day as its change meant it to be.
        FinishFolderChanges(folder_);
        HANDLE h = FindFirstFileA((folder_ + "\\*.lbk").c_str(), &fd);
        // No matching file, or an unreadable folder, leaves an empty list and success.
        if (h == INVALID_HANDLE_VALUE) return;
        do {
            // A record file with a zero low size word is not listed.
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || fd.nFileSizeLow == 0) continue;
            std::string stem(fd.cFileName);
            // The stem is cut at the first dot, and the day is listed only if stem + ".lbt"
            // exists. "20240108.copy.lbk" lists as "20240108" when "20240108.lbt" exists, and
            // "20240108x.lbk" with its ".lbt" also lists as "20240108"; duplicates are kept.
            stem = stem.substr(0, stem.find('.'));
            if (!FileExists((folder_ + "\\" + stem + ".lbt").c_str())) continue;
            const std::string name = stem.substr(0, 8);
            // Inserting at upper_bound keeps the list sorted in the current mode as it is read. An
            // equal name goes after those already in it, as the stable sort would place it.
            days_.insert(std::upper_bound(days_.begin(), days_.end(), name,
                                          [&](const std::string& a, const std::string& b) {
                                              return NameBefore(a, b, sortMode_);
                                          }),
                         name);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    });
}

HRESULT Catalogue::Refresh() {
    return RunFrame(errors_, kClass, kSource, "Refresh", __LINE__, [&](ErrorFrame& f) {
        if (!open_) {
            f.result = S_FALSE;
            return;
        }
        f.result = RefreshInt();
    });
}

HRESULT Catalogue::Close() {
    return RunFrame(errors_, kClass, kSource, "Close", __LINE__, [&](ErrorFrame& f) {
        if (!open_) {
            f.result = S_FALSE;
            return;
        }
        open_ = false;
        days_.clear();
    });
}

HRESULT Catalogue::GenNameByDateStamp(double stamp, std::string* name) {
    return RunFrame(errors_, kClass, kSource, "GenNameByDateStamp", __LINE__, [&](ErrorFrame& f) {
        if (!name) JOURNAL_FAIL(f, E_INVALIDARG);
        char buf[9];
        // Nine bytes hold the eight digits plus the terminator.
        if (!DayNameFromDate(stamp, buf)) JOURNAL_FAIL(f, E_INVALIDARG);
        *name = buf;
    });
}

HRESULT Catalogue::GenDateStampByName(const std::string& name, double* stamp) {
    return RunFrame(errors_, kClass, kSource, "GenDateStampByName", __LINE__, [&](ErrorFrame& f) {
        if (!stamp || name.size() != 8) JOURNAL_FAIL(f, E_INVALIDARG);
        // Each field is parsed with strtol, and a field with no leading digits reads as 0.
        // "20240603" gives 2024, 6, 3. In "2024ab08" the month reads as 0, so the check below
        // returns S_OK and leaves *stamp unchanged.
        const long year = std::strtol(name.substr(0, 4).c_str(), nullptr, 10);
        const long month = std::strtol(name.substr(4, 2).c_str(), nullptr, 10);
        const long day = std::strtol(name.substr(6, 2).c_str(), nullptr, 10);
        if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) return;  // no date: output unchanged
        SYSTEMTIME st{};
        st.wYear = WORD(year);
        st.wMonth = WORD(month);
        st.wDay = WORD(day);
        double d = 0;
        // *stamp is written only when the conversion succeeds. The check above lets day 31 through
        // for any month.
        if (SystemTimeToVariantTime(&st, &d)) *stamp = d;
    });
}

HRESULT Catalogue::GetDateStringByIndex(LONG index, std::string* name) {
    return RunFrame(errors_, kClass, kSource, "GetDateStringByIndex", __LINE__, [&](ErrorFrame& f) {
        if (!open_) {
            f.result = S_FALSE;  // the output untouched
            return;
        }
        // Valid indexes run from 0 to size-1. Anything else, or a null out, is E_INVALIDARG.
        if (!name || index < 0 || size_t(index) >= days_.size()) JOURNAL_FAIL(f, E_INVALIDARG);
        *name = days_[size_t(index)];
    });
}

HRESULT Catalogue::GetDateStampByIndex(LONG index, double* stamp) {
    return RunFrame(errors_, kClass, kSource, "GetDateStampByIndex", __LINE__, [&](ErrorFrame& f) {
        if (!open_) {
            f.result = S_FALSE;  // the output untouched
            return;
        }
        if (!stamp || index < 0 || size_t(index) >= days_.size()) JOURNAL_FAIL(f, E_INVALIDARG);
        // GenDateStampByName's HRESULT is not passed on. A listed name that is not a date, for
        // example shorter than eight characters, leaves *stamp unchanged and this still answers
        // S_OK.
        GenDateStampByName(days_[size_t(index)], stamp);
    });
}

HRESULT Catalogue::GetDateStrings(std::string* names) {
    return RunFrame(errors_, kClass, kSource, "GetDateStrings", __LINE__, [&](ErrorFrame& f) {
        if (!open_) {
            f.result = S_FALSE;  // the output untouched
            return;
        }
        if (!names) JOURNAL_FAIL(f, E_INVALIDARG);
        names->clear();
        // The names are joined with '|' and no trailing bar, so {"a","b"} becomes "a|b", which
        // SplitNames reads back as the same list.
        for (size_t i = 0; i < days_.size(); ++i) *names += (i ? "|" : "") + days_[i];
    });
}

HRESULT Catalogue::get_Size(LONG* size) {
    // This runs outside RunFrame, so a closed catalogue or a null pointer records no error frame.
    if (!open_) return S_FALSE;
    if (!size) return E_INVALIDARG;
    *size = LONG(days_.size());
    return S_OK;
}

HRESULT Catalogue::get_SortMode(LONG* mode) {
    if (!mode) return E_INVALIDARG;
    *mode = sortMode_;
    return S_OK;
}

HRESULT Catalogue::put_SortMode(LONG mode) {
    sortMode_ = mode;
    // The new mode is kept even when the list has fewer than two names. Those are sorted by it on
    // the next RefreshInt insertion.
    if (days_.size() >= 2) Sort();
    return S_OK;
}

HRESULT Catalogue::RefuseNames() {
    // The refusal is framed under "Delete", the only method that reaches it.
    return RunFrame(errors_, kClass, kSource, "Delete", __LINE__, [&](ErrorFrame& f) {
        JOURNAL_FAIL(f, HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
    });
}

HRESULT Catalogue::Delete(const std::string& names, const ProgressFn& progress) {
    return RunFrame(errors_, kClass, kSource, "Delete", __LINE__, [&](ErrorFrame& f) {
        if (!open_) {
            f.result = S_FALSE;
            return;
        }
        const std::vector<std::string> list = SplitNames(names);
        for (size_t i = 0; i < list.size(); ++i) {
            // A name with path parts never reaches a path.  Only the named
            // day's own two files go: "20240108.copy.lbk" or the day
            // "20240108x" are other files, whatever the list shows them as.
            // The record file goes first and the remark file after it; a day
            // whose record file cannot be deleted (another program has it
            // open) stays whole, and the deletion stops there.
            if (IsPlainDayName(list[i].c_str())) {
                DayChange day(folder_, list[i]);
                DWORD why = 0;
                // The failure's system reason is used, with ERROR_ACCESS_DENIED when none was
                // given. Days already deleted stay deleted. The list is refreshed before the
                // failure so it matches the folder.
                if (!day.Take(&why) || !day.Delete(&why)) {
                    RefreshInt();
                    JOURNAL_FAIL(f, HRESULT_FROM_WIN32(why ? why : ERROR_ACCESS_DENIED));
                }
            }
            // Every name counts toward progress, skipped ones included. With three names the
            // integer division gives 33, 66, then 100.
            if (progress) progress(LONG((i + 1) * 100 / list.size()));
        }
        // A final refresh drops the deleted days from the list.
        RefreshInt();
    });
}

}  // namespace logbook
