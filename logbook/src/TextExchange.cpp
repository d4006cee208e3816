// Text exchange: line parsing and formatting, and the recorder's
// ExportToTxt and ImportFromTxt.
#include "logbook/TextExchange.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DateRecordsetClass.h"
#include "logbook/DayFiles.h"
#include "logbook/TextFile.h"
#include "LogBookClass.h"
#include "LogBookShared.h"
#include "RecordTexts.h"
#include "toolkit/base/ErrorLog.h"
#include "toolkit/base/StringBuffer.h"
#include "platform/com_call.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

using namespace toolkit::base;

namespace logbook {

namespace {

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = line.find('|', start);
        fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return fields;
        start = bar + 1;
    }
}

// Digits and '.' only, else 0; the leading digits' value, saturated.
LONG UnsignedField(const std::string& s) {
    if (s.empty()) return 0;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.')) return 0;
    long long v = 0;
    for (char c : s) {
        if (c == '.') break;
        v = std::min<long long>(v * 10 + (c - '0'), INT_MAX);
    }
    return LONG(v);
}

// The longest leading decimal number: [sign] digits [. digits] [e [sign] digits].
double DecimalField(const std::string& s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (!digits) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const size_t expStart = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        if (j > expStart) i = j;
    }
    return std::strtod(s.substr(0, i).c_str(), nullptr);
}

// Numbers separated by sep, read as C reads them; at most 3.
int Numbers(const std::string& s, char sep, long v[3]) {
    int n = 0;
    size_t start = 0;
    while (n < 3 && start <= s.size()) {
        const size_t end = s.find(sep, start);
        const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        char* stop = nullptr;
        const long x = std::strtol(part.c_str(), &stop, 10);
        if (stop == part.c_str()) return n;
        v[n++] = x;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return n;
}

}  // namespace

bool ParseTextDate(const std::string& field, double* date) {
    if (field.size() < 19) return false;
    const size_t blank = field.find(' ');
    if (blank == std::string::npos) return false;
    long d[3], t[3];
    if (Numbers(field.substr(0, blank), '-', d) != 3 || Numbers(field.substr(blank + 1), ':', t) != 3) return false;
    if (d[0] < 100 || d[0] > 9999 || d[1] < 1 || d[1] > 12 || d[2] < 1 || d[2] > 31 || t[0] < 0 || t[0] > 23 ||
        t[1] < 0 || t[1] > 59 || t[2] < 0 || t[2] > 59)
        return false;
    SYSTEMTIME st{};
    st.wYear = WORD(d[0]);
    st.wMonth = WORD(d[1]);
    st.wDay = WORD(d[2]);
    st.wHour = WORD(t[0]);
    st.wMinute = WORD(t[1]);
    st.wSecond = WORD(t[2]);
    double v = 0;
    if (!SystemTimeToVariantTime(&st, &v)) return false;
    SYSTEMTIME back{};
    if (!VariantTimeToSystemTime(v, &back) || back.wDay != st.wDay) return false;
    *date = v;
    return true;
}

bool ParseTextLine(const std::string& line, TextRecord* out) {
    const std::vector<std::string> f = SplitFields(line);
    TextRecord r;
    // The local date files the record under its day: without it the line
    // is refused.  A UTC that cannot be read is kept as the largest double.
    if (f.size() < 5 || !ParseTextDate(f[4], &r.loc)) return false;
    if (!ParseTextDate(f[3], &r.utc)) r.utc = DBL_MAX;
    r.cls = UnsignedField(f[0]);
    r.level = UnsignedField(f[1]);
    r.type = UnsignedField(f[2]);
    for (size_t i = 0; i < 4; ++i)
        if (5 + i < f.size()) r.data[i] = DecimalField(f[5 + i]);
    if (f.size() > 9) r.remark = f[9];
    *out = r;
    return true;
}

std::string DataFieldProblem(const std::string& line) {
    const std::vector<std::string> f = SplitFields(line);
    TextRecord r;
    if (!ParseTextLine(line, &r)) return {};
    for (size_t i = 0; i < 4 && 5 + i < f.size(); ++i) {
        const std::string& text = f[5 + i];
        if (text.empty()) continue;
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The exchange's reading is the number's only when the whole field is one.
        if (*end || !std::isfinite(v) || v != DecimalField(text))
            return "Data" + std::to_string(i + 1) + " '" + text + "' is no number";
    }
    struct Range {
        int field;
        const char* what;
        double low, high;
        const char* unit;
    };
    const Range ranges[] = {{2, "the latitude", -kMaxLatitude, kMaxLatitude, "degrees"},
                            {1, "the longitude", -kMaxLongitude, kMaxLongitude, "degrees"},
                            {3, "the course", -kMaxCourse, kMaxCourse, "degrees"},
                            {4, "the speed", 0, kMaxSpeed, "knots"}};
    for (const Range& g : ranges) {
        if (!CarriesPosition(r.type) || (g.field > 2 && !CarriesCourseSpeed(r.type))) continue;
        const double v = r.data[g.field - 1];
        if (v >= g.low && v <= g.high) continue;
        char text[160];
        std::snprintf(text, sizeof text, "Data%d, %s, %s lies outside %g to %g %s", g.field, g.what,
                      f[4 + g.field].c_str(), g.low, g.high, g.unit);
        return text;
    }
    return {};
}

std::string FormatTextLine(const TextRecord& r) {
    const StringBuffer utc(r.utc, "yyyy-MM-dd", "HH:mm:ss"), loc(r.loc, "yyyy-MM-dd", "HH:mm:ss");
    StringBuffer line;
    line.format("%d|%d|%d|%s|%s|%f|%f|%f|%f|%s\n", int(r.cls), int(r.level), int(r.type), utc.c_str(), loc.c_str(),
                r.data[0], r.data[1], r.data[2], r.data[3], r.remark.c_str());
    return line.c_str();
}

HRESULT ExportText(IDateRecordset* main, std::string* text) {
    text->clear();
    // A store without records has nothing to move to; one with records
    // whose first cannot be read fails the export.
    LONG count = 0;
    if (!main || main->get_RecordsCount(&count) != S_OK || count <= 0) return S_FALSE;
    if (const HRESULT first = main->Move(-1); first != S_OK) return FAILED(first) ? E_FAIL : S_FALSE;
    static const char* kNames[] = {"Class", "Level", "Type", "Data1", "Data2", "Data3", "Data4", "Remark", "UTC", "LOC"};
    HRESULT next = S_OK;
    do {
        zl::Variant values[10];
        for (int i = 0; i < 10; ++i) {
            const zl::Variant field(zl::Bstr::FromAnsi(kNames[i]));
            if (FAILED(main->GetValue(*field.ptr(), values[i].put()))) {
                text->clear();
                return E_FAIL;
            }
        }
        auto v = [&](int i) -> const VARIANT& { return *values[i].ptr(); };
        TextRecord r;
        r.cls = v(0).lVal;
        r.level = v(1).lVal;
        r.type = v(2).lVal;
        for (int i = 0; i < 4; ++i) r.data[i] = v(3 + i).dblVal;
        const std::string stored = zl::BstrToAnsi(v(7).bstrVal);
        r.remark = FormatRecordText(r.type, r.data[0], r.data[1], r.data[2], r.data[3], stored);
        if (r.remark.empty()) r.remark = stored;
        r.utc = v(8).date;
        r.loc = v(9).date;
        *text += FormatTextLine(r);
        next = main->Move(-2);
    } while (next == S_OK);
    // The end of the records is S_FALSE; a record that cannot be read is a
    // failure, never the end of the day.
    if (SUCCEEDED(next)) return S_OK;
    text->clear();
    return E_FAIL;
}

// ---------------------------------------------------------------------------

HRESULT CLogBook::ExportToTxt(BSTR FileName) {
    return zl::ComCall([&]() -> HRESULT {
        // Every record is read before the file is touched, and the file is
        // written aside and put in place whole: a failure leaves the file
        // that was there as it was.  A store without records gives an empty
        // file.
        ComPtr<IDateRecordset> main = shared_->Get(&Shared::main);
        std::string text;
        const HRESULT read = ExportText(main.get(), &text);
        if (FAILED(read)) return read;
        zl::FileReplacement out;
        if (out.Begin(zl::BstrPathToAnsi(FileName).c_str())) return E_INVALIDARG;
        if ((out.Write(text.data(), text.size()) || out.Commit()) && !out.Replaced()) return E_FAIL;
        return read;
    });
}

HRESULT CLogBook::ImportFromTxt(BSTR FileName) {
    return zl::ComCall([&]() -> HRESULT {
        TextFile f;
        if (!f.Open(zl::BstrPathToAnsi(FileName), TextFile::Mode::kRead)) return E_INVALIDARG;
        if (!shared_->running) return S_FALSE;
        bool refused = false;
        std::string line;
        int lineNo = 0;
        while (f.ReadLine(&line)) {
            ++lineNo;
            if (f.TooLong()) {
                refused = true;
                const std::string text = "LogBook: import of " + zl::BstrToAnsi(FileName) + ": line " +
                                         std::to_string(lineNo) + " is longer than " + std::to_string(kMaxTextLine) +
                                         " bytes, which no record holds; it is left out";
                WriteErrorLog(text.c_str(), 0, true, nullptr, true);
                continue;
            }
            if (line.find_first_not_of(" \t") == std::string::npos) continue;  // a blank line ends nothing
            TextRecord r;
            if (!ParseTextLine(line, &r)) {
                refused = true;  // an unreadable date: the line is left out, and the import says so
                continue;
            }
            double stamp;
            {
                std::lock_guard<std::mutex> l(shared_->queueLock);
                stamp = shared_->dateStamp;
            }
            if (WholeDay(r.loc) != stamp) QueueCommand(0, r.loc, std::string());
            Row row;
            row.cls = r.cls;
            row.level = r.level;
            row.type = r.type;
            row.utc = r.utc;
            row.loc = r.loc;
            row.d1 = r.data[0];
            row.d2 = r.data[1];
            row.d3 = r.data[2];
            row.d4 = r.data[3];
            row.remark = r.remark;
            const zl::Bstr remark = zl::Bstr::FromAnsi(r.remark);
            if (FAILED(QueueRecord(std::move(row), remark.get()))) refused = true;
        }
        const HRESULT result = refused || f.Failed() ? E_FAIL : S_OK;
        // A grid requeries on Changed: it follows a whole import only, once
        // the writer has stored it.
        if (result == S_OK) QueueCommand(3, 0.0, std::string());
        return result;
    });
}

}  // namespace logbook
