// INI route exchange file (see RouteExchange.h).
#include "RouteExchange.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "toolkit/base/ErrorLog.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/profile.h"
#include "platform/workfolder.h"

namespace routes {
namespace {

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

HRESULT LastErrorResult() {
    const DWORD e = GetLastError();
    return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
}

// An export its file's lock refused: the diagnostic log says why (another
// program holds the file, or which lock file cannot be used), the caller
// gets the lock's code.
HRESULT LockRefused(const std::string& fileName, const zl::FileNameLock& lock, DWORD error) {
    const HRESULT hr = HRESULT_FROM_WIN32(error);
    const std::string line = "Route exchange file " + fileName + " not written: " + lock.Failure();
    toolkit::base::WriteErrorLog(line.c_str(), hr, true, nullptr, true);
    SetLastError(error);
    return hr;
}

}  // namespace

std::string FormatExchangeValue(const VARIANT& value, const FieldMapEntry& row) {
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return std::string();
    zl::Variant v;
    if (FAILED(VariantChangeType(v.ptr(), &value, 0, row.valueType))) return std::string();
    char buf[64];
    switch (row.valueType) {
        case VT_R8: std::snprintf(buf, sizeof buf, row.formatText, v.ptr()->dblVal); return buf;
        case VT_I4: std::snprintf(buf, sizeof buf, row.formatText, int(v.ptr()->lVal)); return buf;
        case VT_BSTR: return zl::BstrToAnsi(v.ptr()->bstrVal);
        default: return std::string();
    }
}

HRESULT BuildExchangeSection(RouteRecordsetWrapper& record, RouteConnection& connection, LONG id,
                             std::vector<ExchangeEntry>* out) {
    out->clear();
    zl::Variant from, to, start, ellipsoid, period;
    if (FAILED(record.getValueAt("FromPort", from.put())) || FAILED(record.getValueAt("ToPort", to.put())))
        return E_INVALIDARG;
    record.getValueAt("StartTime", start.put());
    record.getValueAt("Ellipsoid", ellipsoid.put());
    record.getValueAt("Period", period.put());
    std::u16string text;
    if (VarToText(*from.ptr(), &text) && !text.empty()) out->push_back({"FromPort", Utf16ToAnsi(text)});
    if (VarToText(*to.ptr(), &text) && !text.empty()) out->push_back({"ToPort", Utf16ToAnsi(text)});
    if (start.vt() == VT_R8) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.16f", start.ptr()->dblVal);
        out->push_back({"Departure", buf});
    }
    {
        zl::Variant e;
        std::string value;
        if (ellipsoid.vt() != VT_NULL && ellipsoid.vt() != VT_EMPTY &&
            SUCCEEDED(VariantChangeType(e.ptr(), ellipsoid.ptr(), 0, VT_I2)))
            value = std::to_string(int(e.ptr()->iVal));
        out->push_back({"Ellipsoid", value});
    }
    out->push_back({"Period", VarToText(*period.ptr(), &text) ? Utf16ToAnsi(text) : std::string()});

    RouteRecordsetWrapper wp, cp;
    const VARIANT route = MakeI4(id);
    HRESULT hr = connection.execute("SELECT * FROM WayPoints WHERE IDRoute = ? ORDER BY IndexWP", &route, 1, &wp);
    if (FAILED(hr)) return hr;
    hr = connection.execute("SELECT * FROM CriticalPoints WHERE IDRoute = ? ORDER BY IndexCP", &route, 1, &cp);
    if (FAILED(hr)) return hr;
    return AppendExchangePoints(wp, cp, WayPointFieldMap, kWayPointFieldCount, CriticalPointFieldMap,
                                kCriticalPointFieldCount, out);
}

HRESULT AppendExchangePoints(RouteRecordsetWrapper& wp, RouteRecordsetWrapper& cp, const FieldMapEntry* wayPointKeys,
                             LONG wayPointKeyCount, const FieldMapEntry* criticalPointKeys, LONG criticalPointKeyCount,
                             std::vector<ExchangeEntry>* out, const std::function<void(const VARIANT*)>& onWayPoint) {
    VariantArray values{size_t(wayPointKeyCount)};
    const LONG n = wp.recordCount();
    for (LONG i = 0; i < n; ++i) {
        HRESULT hr = readRecordByMap(values.data(), i, &wp, wayPointKeys, wayPointKeyCount);
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        const std::string number = std::to_string(i + 1);
        for (LONG r = 0; r < wayPointKeyCount; ++r) {
            const FieldMapEntry& row = wayPointKeys[r];
            std::string value;
            if (!row.columnName[0]) {
                value = "0";  // the unnamed row
            } else if (std::strcmp(row.columnName, "StopDuration") == 0) {
                // A stop belongs to the inner waypoints only.
                LONG stop = 0;
                if (i > 0 && i < n - 1) VarToLong(values[size_t(r)], &stop);
                value = std::to_string(stop);
            } else {
                value = FormatExchangeValue(values[size_t(r)], row);
            }
            out->push_back({row.exchangeKey + number, std::move(value)});
        }
        if (onWayPoint) onWayPoint(values.data());
    }
    VariantArray cvalues{size_t(criticalPointKeyCount)};
    const LONG m = cp.recordCount();
    for (LONG i = 0; i < m; ++i) {
        const HRESULT hr = readRecordByMap(cvalues.data(), i, &cp, criticalPointKeys, criticalPointKeyCount);
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        const std::string number = std::to_string(i + 1);
        for (LONG r = 0; r < criticalPointKeyCount; ++r)
            out->push_back({criticalPointKeys[r].exchangeKey + number,
                            FormatExchangeValue(cvalues[size_t(r)], criticalPointKeys[r])});
    }
    return S_OK;
}

HRESULT WriteExchangeSection(const std::string& fileName, const std::string& section,
                             const std::vector<ExchangeEntry>& entries) {
    std::string list;
    for (const auto& e : entries) {
        list += e.key;
        list += '=';
        list += e.value;
        list += '\0';
    }
    list += '\0';
    // Every exporter takes the file's name before it copies: the copy, the
    // change and the replacement are then one step for every other
    // exporter, so none loses another's section.  The exchange file is a
    // store that other programs read and add to: on a share whose locks
    // other computers do not see, two exporters there would lose each
    // other's sections, so it is changed only here.
    zl::FileNameLock lock;
    lock.KeepToThisComputer();
    if (const DWORD e = lock.Acquire(fileName.c_str())) return LockRefused(fileName, lock, e);
    // The section is put into a copy of the file that is this exporter's
    // alone (in a private work folder of its own, which goes with it, and
    // which a killed exporter's next run takes away): an exporter whose lock
    // file was removed under it while it was stopped may still be on its
    // way when the next has the file, and must not touch that one's work.
    const zl::WorkFolder folder("zl-exchange-", {"exchange.ini"});
    if (!folder.ok())
        return HRESULT_FROM_WIN32(folder.error() == ERROR_DISK_FULL ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    const std::string work = folder.NewFile("exchange.ini");
    if (work.empty()) return HRESULT_FROM_WIN32(errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    const std::string workName = zl::FromNativePath(work.c_str());
    if (GetFileAttributesA(fileName.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !CopyFileA(fileName.c_str(), workName.c_str(), FALSE))
        return LastErrorResult();
    WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, workName.c_str());
    if (!WritePrivateProfileSectionA(section.c_str(), list.c_str(), workName.c_str())) return LastErrorResult();
    std::string bytes;
    {
        std::ifstream in(work, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (!in.good() && !in.eof()) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    }
    // The name is still this exporter's alone (its lock file was not removed
    // meanwhile, letting another exporter in), up to the rename that puts
    // the new file in place: else the file stays as it is.
    if (const DWORD e = lock.Verify()) return LockRefused(fileName, lock, e);
    zl::ReplaceOptions options;
    options.heldLock = &lock.HeldLock();
    if (const DWORD e = zl::ReplaceFileContents(fileName.c_str(), bytes, options))
        return e == ERROR_NOT_LOCKED ? LockRefused(fileName, lock, e) : HRESULT_FROM_WIN32(e);
    return S_OK;
}

namespace {

// Reads a double-NUL list through `read` (a profile list reader taking a
// buffer and its size), with a bigger buffer until the whole list fits, as
// the profile functions expect of their callers: a list cut at nSize - 2
// would lose entries or hand back a cut one.  The file reader refuses files
// above its own limit, so the list, and the buffer, stay below it.  Empty
// with the last error set when the reader refused the file.
template <class Read>
std::vector<char> ReadWholeList(Read&& read, size_t initialBytes) {
    std::vector<char> buf(std::max<size_t>(initialBytes, 2), '\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD got = read(buf.data(), DWORD(buf.size()));
        if (got == 0 && GetLastError() == ERROR_FILE_TOO_LARGE) return {};
        if (size_t(got) + 2 < buf.size()) {
            buf.resize(size_t(got) + 2);  // the entries and the closing NUL(s)
            return buf;
        }
        if (buf.size() > std::numeric_limits<DWORD>::max() / 4) return {};
        buf.assign(buf.size() * 4, '\0');
    }
}

}  // namespace

HRESULT ListExchangeSections(const std::string& fileName, VARIANT* retVal, size_t initialBytes) {
    if (!retVal) return E_INVALIDARG;
    VariantInit(retVal);
    const std::vector<char> buf = ReadWholeList(
        [&](char* b, DWORD n) { return GetPrivateProfileSectionNamesA(b, n, fileName.c_str()); }, initialBytes);
    size_t len = 0;
    while (len < buf.size() && buf[len]) len += std::strlen(&buf[len]) + 1;
    if (len == 0) return S_OK;
    ++len;  // the closing zero byte
    zl::SafeArray sa = zl::SafeArray::Attach(SafeArrayCreateVector(VT_UI1, 0, ULONG(len)));
    if (!sa.get()) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(sa.get(), &data))) return E_OUTOFMEMORY;
    std::memcpy(data, buf.data(), len);
    SafeArrayUnaccessData(sa.get());
    retVal->vt = VT_ARRAY | VT_UI1;
    retVal->parray = sa.Detach();
    return S_OK;
}

HRESULT ExchangeSection::load(const std::string& fileName, const std::string& section, size_t initialBytes) {
    values_.clear();
    const std::vector<char> buf = ReadWholeList(
        [&](char* b, DWORD n) { return GetPrivateProfileSectionA(section.c_str(), b, n, fileName.c_str()); },
        initialBytes);
    if (buf.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    for (size_t p = 0; p < buf.size() && buf[p];) {
        const std::string line(&buf[p]);
        p += line.size() + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = AnsiFold(Trim(line.substr(0, eq)));
        std::string value = Trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        values_.emplace(key, value);  // the first of repeated keys is the one read
    }
    return values_.empty() ? S_FALSE : S_OK;
}

bool ExchangeSection::has(const std::string& key) const { return values_.count(AnsiFold(key)) != 0; }

std::string ExchangeSection::text(const std::string& key, const std::string& def) const {
    auto it = values_.find(AnsiFold(key));
    std::string v = it == values_.end() ? def : it->second;
    if (v.size() > 1022) v.resize(1022);
    return v;
}

LONG ExchangeSection::integer(const std::string& key, LONG def) const {
    auto it = values_.find(AnsiFold(key));
    if (it == values_.end()) return def;
    const std::string& v = it->second;
    const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    errno = 0;
    const long long n = std::strtoll(v.c_str(), nullptr, hex ? 16 : 10);
    if (errno == ERANGE || n < std::numeric_limits<LONG>::min() || n > std::numeric_limits<LONG>::max()) return def;
    return LONG(n);
}

double ExchangeSection::real(const std::string& key) const {
    const std::string v = text(key);
    return v.empty() ? 0.0 : std::strtod(v.c_str(), nullptr);
}

bool ExchangeCoordinatesValid(const ExchangeSection& s) {
    auto valid = [&](const std::string& key, double limit) {
        const double v = s.real(key);
        return std::isfinite(v) && std::fabs(v) <= limit;
    };
    // A waypoint's key Lat<n> carries its longitude and Lon<n> its latitude;
    // a critical point's keys are what they say.
    const struct {
        const char* prefix;
        double latKeyLimit, lonKeyLimit;
    } kinds[] = {{"", 180.0, 90.0}, {"CP", 90.0, 180.0}};
    for (const auto& kind : kinds) {
        const std::string lat = std::string(kind.prefix) + "Lat", lon = std::string(kind.prefix) + "Lon";
        for (LONG n = 1;; ++n) {
            const std::string number = std::to_string(n);
            if (!s.nonEmpty(lat + number) || !s.nonEmpty(lon + number)) break;
            if (!valid(lat + number, kind.latKeyLimit) || !valid(lon + number, kind.lonKeyLimit)) return false;
        }
    }
    return true;
}

}  // namespace routes
