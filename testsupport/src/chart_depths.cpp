// Soundings and land areas of a chart database (see chart_depths.h).
#include "testsupport/chart_depths.h"

#include <cmath>
#include <cstring>

#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace testsupport {

namespace {

// The unit splits half a turn into 2^31 steps, so the whole LONG range spans minus pi to pi; for
// example 1073741824 (2^30) becomes pi/2, that is 90 degrees.
constexpr double kRadiansPerNrm = M_PI / 2147483648.0;

double Rad(LONG nrm) { return nrm * kRadiansPerNrm; }

// The metrics words of an object (see chartengine.h); empty when there are none.
std::vector<uint8_t> MetricsBytes(IGeoObject* object) {
    SAFEARRAY* sa = nullptr;
    if (FAILED(object->get_Metrics(&sa)) || !sa) return {};
    zl::SafeArray owner = zl::SafeArray::Attach(sa);
    LONG upper = -1;
    void* data = nullptr;
    // An upper bound left at -1 gives the empty result, whether the call failed or the array holds
    // no elements.
    SafeArrayGetUBound(sa, 1, &upper);
    if (upper < 0 || FAILED(SafeArrayAccessData(sa, &data))) return {};
    // upper + 1 elements are copied as bytes from the start of the data.
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + upper + 1);
    SafeArrayUnaccessData(sa);
    return bytes;
}

// Reads the 32-bit word at `index` in host byte order. A word that would pass the end reads as 0
// rather than outside the buffer; word 10, for example, needs at least 44 bytes.
uint32_t Word(const std::vector<uint8_t>& b, size_t index) {
    uint32_t w = 0;
    if ((index + 1) * 4 <= b.size()) std::memcpy(&w, b.data() + index * 4, 4);
    return w;
}

void AddSoundings(const std::vector<uint8_t>& b, ChartDepths& out) {
    // Word 1 holds the geometry type and word 10 the point count. Each point after the header
    // takes 16 bytes: La (4), Fi (4), then the depth as a double (8). The loop ends at the count
    // or at the last whole point, whichever comes first, so a count larger than the data is cut
    // short.
    if (Word(b, 1) != uint32_t(egt3DPoints)) return;
    const size_t n = Word(b, 10), first = GDB_METRICS_HEADER_WORDS * 4;
    for (size_t k = 0; k < n && first + (k + 1) * 16 <= b.size(); ++k) {
        LONG la = 0, fi = 0;
        double z = 0;
        std::memcpy(&la, b.data() + first + k * 16, 4);
        std::memcpy(&fi, b.data() + first + k * 16 + 4, 4);
        std::memcpy(&z, b.data() + first + k * 16 + 8, 8);
        // Fi is the latitude and La the longitude, as Widen also takes them, so the stored order
        // is swapped to put latitude first.
        out.soundings.push_back({{Rad(fi), Rad(la)}, z, 0});
    }
}

// After the header come one count word per ring, then every ring's points as word pairs (La, Fi),
// one ring after another. With 2 rings of 3 and 4 points, the points start at word H + 2, and the
// second ring begins at word H + 8.
void AddLand(const std::vector<uint8_t>& b, ChartDepths& out) {
    if (Word(b, 1) != uint32_t(egtAreas)) return;
    const size_t rings = Word(b, 10);
    size_t point = GDB_METRICS_HEADER_WORDS + rings;  // word index of the first point
    for (size_t r = 0; r < rings; ++r) {
        const size_t count = Word(b, GDB_METRICS_HEADER_WORDS + r);
        // A ring that would run past the data ends the gathering before its count is pushed, so
        // landCounts always adds up to the number of landPoints.
        if ((point + 2 * count) * 4 > b.size()) return;
        out.landCounts.push_back(int32_t(count));
        for (size_t k = 0; k < count; ++k, point += 2)
            out.landPoints.push_back({Rad(LONG(Word(b, point + 1))), Rad(LONG(Word(b, point)))});
    }
}

void Widen(Garea_t& area, const GeoRect& r, bool first) {
    // NE gives the north latitude and east longitude, and SW gives the south latitude and west
    // longitude.
    const Garea_t a{{Rad(r.NE.Fi), Rad(r.SW.La)}, {Rad(r.SW.Fi), Rad(r.NE.La)}};
    // Only the first call replaces the area. Each later one grows it to the union: the north edge
    // takes the larger value, the west edge the smaller, and so on.
    if (first) {
        area = a;
        return;
    }
    area.nw.lat = std::max(double(area.nw.lat), double(a.nw.lat));  // packed: by value
    area.nw.lon = std::min(double(area.nw.lon), double(a.nw.lon));  // packed: by value
    area.se.lat = std::min(double(area.se.lat), double(a.se.lat));  // packed: by value
    area.se.lon = std::max(double(area.se.lon), double(a.se.lon));  // packed: by value
}

void GatherDataSet(IGeoDataSet* set, ChartDepths& out) {
    GeoRect bounds{};
    // The data set is counted even when it has no boundaries. The choice of `first` therefore
    // depends only on whether any set came before, not on whether one had bounds.
    if (SUCCEEDED(set->get_Boundaries(&bounds))) Widen(out.area, bounds, out.dataSets == 0);
    ++out.dataSets;
    ComPtr<IGeoObjectIterator> objects;
    if (FAILED(set->CreateObjectIterator(objects.put())) || !objects) return;
    for (;;) {
        ComPtr<IGeoObject> object;
        ULONG fetched = 0;
        // Anything other than S_OK with one object (S_FALSE at the end, or an error) ends the
        // walk.
        if (objects->Next(1, object.put(), &fetched) != S_OK || fetched == 0 || !object) break;
        LONG code = 0;
        object->get_ClassCode(&code);
        // Metrics are read only for these two classes; every other object is skipped.
        if (code == kClassSoundg) AddSoundings(MetricsBytes(object.get()), out);
        if (code == kClassLndare) AddLand(MetricsBytes(object.get()), out);
    }
}

}  // namespace

bool GatherChartDepths(IGeoDatabase* database, ChartDepths& out) {
    // `out` is reset first, so a false result leaves it empty. A database with no data sets still
    // gives true.
    out = ChartDepths{};
    ComPtr<IGeoDataSetIterator> sets;
    if (!database || FAILED(database->CreateDataSetIterator(sets.put())) || !sets) return false;
    for (;;) {
        ComPtr<IGeoDataSet> set;
        ULONG fetched = 0;
        if (sets->NextIGeoDataSet(1, set.put(), &fetched) != S_OK || fetched == 0 || !set) break;
        GatherDataSet(set.get(), out);
    }
    return true;
}

bool GatherChartDepthsFromCells(const std::string& cells, ChartDepths& out, std::string& why) {
    ComPtr<IGeoDatabase> database;
    const HRESULT created =
        CoCreateInstance(CLSID_GeoDatabase, nullptr, CLSCTX_INPROC_SERVER, IGeoDatabase::iid, database.put_void());
    // `why` is set on each false return and left as it was on success.
    if (FAILED(created) || !database) {
        why = "the chart engine class cannot be created";
        return false;
    }
    const zl::Bstr label = zl::Bstr::FromUtf8(cells);
    if (FAILED(database->Initialize(label.get()))) {
        why = "the chart engine cannot open the cells " + cells;
        // The engine's own account names each cell it refused and why.
        ComPtr<IGeoDatabaseLoadLog> log;
        zl::Bstr errors;
        // The load log is optional. Its text is added only when it answers S_OK and is non-empty,
        // with trailing line ends removed so that the message ends cleanly.
        if (SUCCEEDED(database->QueryInterface(IGeoDatabaseLoadLog::iid, log.put_void())) &&
            log->get_LoadErrors(errors.put()) == S_OK && !errors.empty()) {
            std::string text = errors.utf8();
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            why += ": " + text;
        }
        return false;
    }
    if (!GatherChartDepths(database.get(), out)) {
        why = "the data sets cannot be listed";
        return false;
    }
    return true;
}

}  // namespace testsupport
