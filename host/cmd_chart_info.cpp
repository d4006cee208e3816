// chart-host legend and inspect: the chart legend of a cell at a position,
// and the object inspector on one object of a cell, or on a raster chart's
// plan (its list, the shown page's rows, its descriptions, and its window
// saved as PNG once per tab: the first as given, the others beside it with
// the tab's name added).
//
//   chart-host legend --enc CELL.000 --position LAT,LON
//   chart-host inspect --enc CELL.000 --object LNAM [--out PNG]
//   chart-host inspect --volumes DIR... --chart ID [--out PNG]
#include <algorithm>
#include <cfloat>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chart_cells.h"
#include "control_site.h"
#include "geokit/geokit.h"
#include "host.h"
#include "host_support.h"
#include "raster_volumes.h"
#include "interfaces/almanac_info.h"
#include "interfaces/chartengine.h"
#include "interfaces/geoprojection.h"
#include "interfaces/tessel.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/lasterror.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace {
namespace chart_info_road {

constexpr LONG kDotsPerMetre = 3780;

int Fail(const char* what, HRESULT hr = S_OK) {
    if (hr != S_OK) std::fprintf(stderr, "chart-host %s: %s (%s)\n",
                                 host::RunningCommand(), what, host::HResultText(hr).c_str());
    else std::fprintf(stderr, "chart-host %s: %s\n", host::RunningCommand(), what);
    return 1;
}

// A cell the chart engine could not open: which one, and why.
int CellFailure(const std::string& cell, IGeoDatabase* db, HRESULT hr) {
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) && !db) return 1;  // said by OpenCell
    host::ReportLoadErrors(db);
    return Fail(("the chart engine cannot open the cell " + cell).c_str(), hr);
}

HRESULT OpenCell(const std::string& cell, ComPtr<IGeoDatabase>* db, ComPtr<IGeoDataSet>* ds) {
    if (!host::CellsThere({cell})) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    HRESULT hr = host::CreateRegistered(CLSID_GeoDatabase, "ChartEngine", db);
    if (FAILED(hr)) return hr;
    zl::Bstr label = zl::Bstr::FromUtf8(cell);
    if (FAILED(hr = (*db)->Initialize(label.get()))) return hr;
    ComPtr<IGeoDataSetIterator> sets;
    if (FAILED(hr = (*db)->CreateDataSetIterator(sets.put()))) return hr;
    if (sets->NextIGeoDataSet(1, ds->put(), nullptr) != S_OK || !*ds) return E_FAIL;
    return S_OK;
}

// A plain decimal: no exponent, no trailing zeros.
std::string Decimal(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.6f", v);
    std::string s = b;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string DateText(double date) {
    SYSTEMTIME st{};
    if (date == 0.0 || !VariantTimeToSystemTime(date, &st)) return "unknown";
    char b[32];
    std::snprintf(b, sizeof b, "%04u-%02u-%02u", unsigned(st.wYear), unsigned(st.wMonth), unsigned(st.wDay));
    return b;
}

// The legend names the producing agency through an object inspector it
// creates, and keeps the agency's number when it cannot create one: a
// number the inspector can name means the legend could not, which its line
// does not say.  0, or 1 said on stderr.
int AgencyNamed(IXChartLegend* legend) {
    zl::Bstr shown;
    legend->get_SourceProducingAgency(shown.put());
    const std::string number = shown.utf8();
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return 0;
    ComPtr<IXObjectInspector> inspector;
    zl::Bstr name;
    HRESULT hr = CoCreateInstance(CLSID_XObjectInspector, nullptr, 23, IXObjectInspector::iid, inspector.put_void());
    if (SUCCEEDED(hr)) hr = inspector->HOCode2Name(std::stol(number), name.put(), nullptr);
    if (FAILED(hr))
        return Fail(("the producing agency " + number + " cannot be named: the object inspector cannot name it").c_str(),
                    hr);
    if (name.utf8() == number) return 0;
    return Fail(("the legend could not name the producing agency " + number + " (" + name.utf8() +
                 "): it could not create the object inspector that names it")
                    .c_str());
}

int RunLegend(const std::vector<std::string>& args) {
    std::string cell;
    double lat = NAN, lon = NAN;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        char tail = 0;
        if (args[i] == "--enc") {
            cell = args[i + 1];
        } else if (args[i] == "--position") {
            if (std::sscanf(args[i + 1].c_str(), "%lf,%lf%c", &lat, &lon, &tail) != 2 || !(std::fabs(lat) <= 90) ||
                !(std::fabs(lon) <= 180))
                return host::BadValue("legend", args[i], args[i + 1], "LAT,LON in degrees (-90..90,-180..180)");
        } else {
            return host::UsageError("legend");
        }
    }
    if (cell.empty() || args.size() % 2 || !(std::fabs(lat) <= 90) || !(std::fabs(lon) <= 180))
        return host::UsageError("legend");
    if (!host::TakeCellPaths({&cell})) return 1;
    CoInitialize(nullptr);
    ComPtr<IGeoDatabase> db;
    ComPtr<IGeoDataSet> ds;
    HRESULT hr = OpenCell(cell, &db, &ds);
    if (FAILED(hr)) return CellFailure(cell, db.get(), hr);
    ULONG scale = 0;
    if (FAILED(ds->get_Scale(&scale)) || scale < 100) scale = 50000;
    ComPtr<IGeoProjection> projection;
    if (FAILED(hr = host::CreateRegistered(CLSID_TGeoProjection, "Graticule", &projection)))
        return Fail("cannot create the projection (Graticule)", hr);
    const TGeoProjectionInit init{scale, {deg2nrm(lon), deg2nrm(lat)}, 200, 150, kDotsPerMetre, kDotsPerMetre};
    projection->putref_GeoProjectionInit(&init);
    ComPtr<IXChartLegend> legend;
    if (FAILED(hr = host::CreateRegistered(CLSID_XChartLegend, "Almanac", &legend)))
        return Fail("cannot create the chart legend (Almanac)", hr);
    legend->SetLegendData(ds.get(), projection.get(), deg2nrm(lon), deg2nrm(lat));
    // The legend holds the cell's own entries wherever the position is; what
    // it finds near the position (datums, quality, variation) only within it.
    GeoRect bounds{};
    const GeoPoint at{deg2nrm(lon), deg2nrm(lat)};
    if (ds->get_Boundaries(&bounds) == S_OK && !cross__GeoPoint_GeoRect(&at, &bounds)) {
        zl::Bstr name;
        ds->get_Name(name.put());
        std::fprintf(stderr,
                     "chart-host legend: note: the position %s,%s lies outside the cell %s (latitudes %s to %s, longitudes "
                     "%s to %s): "
                     "the legend shows the cell's own entries, and nothing of the cell lies near the position\n",
                     Decimal(lat).c_str(), Decimal(lon).c_str(), name.utf8().c_str(), Decimal(nrm2deg(bounds.SW.Fi)).c_str(),
                     Decimal(nrm2deg(bounds.NE.Fi)).c_str(), Decimal(nrm2deg(bounds.SW.La)).c_str(),
                     Decimal(nrm2deg(bounds.NE.La)).c_str());
    }

    auto text = [&](const char* name, HRESULT (IXChartLegend::*get)(BSTR*)) {
        zl::Bstr v;
        (legend.get()->*get)(v.put());
        std::printf("%s: %s\n", name, v.utf8().c_str());
    };
    auto date = [&](const char* name, HRESULT (IXChartLegend::*get)(double*)) {
        double v = 0;
        (legend.get()->*get)(&v);
        std::printf("%s: %s\n", name, DateText(v).c_str());
    };
    auto number = [&](const char* name, HRESULT (IXChartLegend::*get)(LONG*)) {
        LONG v = 0;
        (legend.get()->*get)(&v);
        std::printf("%s: %d\n", name, int(v));
    };
    text("DepthUnits", &IXChartLegend::get_DepthUnits);
    text("HeightUnits", &IXChartLegend::get_HeightUnits);
    text("SoundingDatum", &IXChartLegend::get_SoundingDatum);
    text("VerticalDatum", &IXChartLegend::get_VerticalDatum);
    text("HorizontalDatum", &IXChartLegend::get_HorizontalDatum);
    date("EditionDate", &IXChartLegend::get_EditionDate);
    date("UpdateDate", &IXChartLegend::get_UpdateDate);
    number("EditionNumber", &IXChartLegend::get_EditionNumber);
    number("UpdateNumber", &IXChartLegend::get_UpdateNumber);
    text("SourceIDCode", &IXChartLegend::get_SourceIDCode);
    text("BathymetricQuality", &IXChartLegend::get_BathymetricQuality);
    double q = 0;
    legend->get_NonBathymetricQuality(&q);
    std::printf("NonBathymetricQuality: %s\n", Decimal(q).c_str());
    number("DefaultScale", &IXChartLegend::get_DefaultScale);
    text("Projection", &IXChartLegend::get_Projection);
    double mv = 0;
    const bool known = legend->get_MagneticVariation(&mv) == S_OK;
    std::printf("MagneticVariation: %s\n", known ? Decimal(mv).c_str() : "unknown");
    text("SourceProducingAgency", &IXChartLegend::get_SourceProducingAgency);
    return AgencyNamed(legend.get());
}

// The object of that long name, searched through the cell's objects.
ComPtr<IGeoObject> FindByLnam(IGeoDataSet* ds, const std::string& lnam) {
    ComPtr<IGeoObjectIterator> it;
    if (FAILED(ds->CreateObjectIterator(it.put()))) return nullptr;
    it->Reset();
    for (;;) {
        ComPtr<IGeoObject> o;
        ULONG got = 0;
        if (it->Next(1, o.put(), &got) != S_OK || !o) return nullptr;
        zl::Variant v;
        if (SUCCEEDED(o->get_Property(GDB_OBJPROP_LNAM, v.put())) && v.vt() == VT_BSTR &&
            zl::Utf8CompareNoCase(zl::BstrToUtf8(v.ptr()->bstrVal), lnam) == 0)
            return o;
    }
}

void PrintLines(const char* heading, const std::string& s) {
    std::printf("%s\n", heading);
    if (s.empty()) return;
    size_t start = 0;
    for (;;) {
        const size_t end = s.find('\n', start);
        std::printf("  %s\n", s.substr(start, end - start).c_str());
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

struct InspectOptions {
    std::string cell, lnam, out, chartId;
    std::vector<std::string> volumes;
    bool raster = false;  // a raster chart's plan (--volumes, --chart), else a vector object (--enc, --object)
};

bool ParseInspect(const std::vector<std::string>& args, InspectOptions* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const bool value = i + 1 < args.size();
        if (args[i] == "--enc" && value) o->cell = args[++i];
        else if (args[i] == "--object" && value) o->lnam = args[++i];
        else if (args[i] == "--out" && value) o->out = args[++i];
        else if (args[i] == "--chart" && value) o->chartId = args[++i];
        else if (args[i] == "--replace") host::ReplaceOutputs();
        else if (args[i] == "--volumes")
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) o->volumes.push_back(args[++i]);
        else return false;
    }
    o->raster = !o->volumes.empty() && !o->chartId.empty() && o->cell.empty();
    return o->raster || (!o->cell.empty() && !o->lnam.empty());
}

// An object's long name: 16 hexadecimal digits.
bool IsLnam(const std::string& lnam) {
    return lnam.size() == 16 && lnam.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The pick record {owner, id} the inspector is given: a vector object of
// its database, or a raster plan itself (id all 0xFF).
struct Pick {
    ComPtr<IGeoDatabase> db;
    ComPtr<IUnknown> owner;
    GUID id{};
    std::string picture;  // the object's picture file name (PICREP), UTF-8; "" when none
    std::string text;     // the object's text file name (TXTDSC), UTF-8; "" when none
    ComPtr<ITesselDatabase> raster;  // the raster database of a raster plan
};

// A file name of the object as its cell names it (the attribute PICREP or
// TXTDSC), "" when it has none.
std::string DescriptionName(IGeoDatabase* db, IGeoObject* object, const char* name) {
    auto dict = ComPtr<IGeoDatabase>(db).as<IGeoDatabaseDictionary>();
    LONG code = 0;
    char acronym[8] = {};
    std::snprintf(acronym, sizeof acronym, "%s", name);
    ComPtr<IGeoAttribute> attribute;
    zl::Variant value;
    if (!dict || dict->GetAttributeCode(acronym, &code) != S_OK ||
        object->GetAttribute(code, attribute.put()) != S_OK || !attribute ||
        FAILED(attribute->get_VariantValue(value.put())) || value.vt() != VT_BSTR)
        return "";
    return zl::BstrToUtf8(value.ptr()->bstrVal);
}

// The file beside the cell that the object's picture or text (`name`) is
// taken from, found by the path rule as the chart engine finds it; "" when
// there is none.
std::string BesideCell(const std::string& name, const std::string& cell) {
    namespace fs = std::filesystem;
    const std::optional<std::string> ansi = zl::Utf8ToAnsiExact(name);
    if (name.empty() || !ansi) return "";
    const std::string found = zl::ResolveBelow(fs::path(cell).parent_path().string(), *ansi);
    std::error_code ec;
    return fs::is_regular_file(found, ec) ? found : "";
}

// Whether the picture shown is the inspector's copy in the temporary folder.
bool IsTemporaryCopy(const std::string& shown) {
    namespace fs = std::filesystem;
    char temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof temp, temp);
    std::error_code ec;
    return !shown.empty() && length > 0 && length < sizeof temp &&
           fs::equivalent(fs::path(shown).parent_path(), zl::ToNativePath(temp), ec);
}

// The picture the inspector shows, as the user knows it.  A picture stored
// with the cell is shown from a temporary copy that goes when the inspector
// does: that copy is named by the cell's own file beside the cell (or by
// its name when the cell was opened by its database's name).
std::string ShownPicture(const std::string& shown, const Pick& pick, const std::string& cell) {
    if (shown.empty()) return "none";
    if (!IsTemporaryCopy(shown) || pick.picture.empty()) return shown;
    const std::string found = BesideCell(pick.picture, cell);
    return found.empty() ? pick.picture : found;
}

int PickRasterPlan(const InspectOptions& o, Pick* pick) {
    ComPtr<ITesselDatabase> database;
    const char* step = "";
    HRESULT hr = host::OpenRasterVolumes(o.volumes, &database, &step);
    if (FAILED(hr)) return step ? Fail(step, hr) : 1;
    zl::Bstr bId = zl::Bstr::FromUtf8(o.chartId);
    ComPtr<IUnknown> u;
    if (FAILED(hr = database->GetChartByID(bId.get(), u.put()))) {
        std::fprintf(stderr, "chart-host inspect: the volumes given hold no chart %s\n", o.chartId.c_str());
        return 1;
    }
    ComPtr<ITesselChart> chart;
    if (FAILED(hr = u->QueryInterface(ITesselChart::iid, chart.put_void()))) return Fail("not a chart", hr);
    if (FAILED(hr = chart->GetPlanByIndex(0, pick->owner.put()))) return Fail("the chart has no plan", hr);
    std::memset(&pick->id, 0xFF, sizeof pick->id);
    pick->raster = database;
    return 0;
}

int PickObject(const InspectOptions& o, Pick* pick) {
    ComPtr<IGeoDataSet> ds;
    if (HRESULT hr = OpenCell(o.cell, &pick->db, &ds); FAILED(hr)) return CellFailure(o.cell, pick->db.get(), hr);
    ComPtr<IGeoObject> object = FindByLnam(ds.get(), o.lnam);
    if (!object) return Fail("no object of that LNAM in the cell");
    object->get_GUID(&pick->id);
    pick->owner = ComPtr<IUnknown>(pick->db.get());
    pick->picture = DescriptionName(pick->db.get(), object.get(), "PICREP");
    pick->text = DescriptionName(pick->db.get(), object.get(), "TXTDSC");
    return 0;
}

// Hands the pick record over as bytes, as the host application does.
HRESULT ShowPick(IXObjectInspector* inspector, const Pick& pick) {
    struct Record {
        IUnknown* owner;
        GUID id;
    } record{pick.owner.get(), pick.id};
    zl::SafeArray bytes = zl::SafeArray::Attach(SafeArrayCreateVector(VT_UI1, 0, sizeof record));
    if (!bytes.get()) return E_OUTOFMEMORY;
    std::memcpy(bytes.get()->pvData, &record, sizeof record);
    zl::Variant value;
    value.put()->vt = VT_ARRAY | VT_UI1;
    value.ptr()->parray = bytes.Detach();
    return inspector->SetInfo(*value.ptr());
}

// The inspector names a data set by its database's label in the code page,
// where a folder the code page cannot hold goes by its alias: the rows show
// that path as the user knows it.
std::string UserLabel(std::string rows, IGeoDatabase* db) {
    zl::Bstr name;
    if (!db || FAILED(db->get_Name(name.put())) || name.empty()) return rows;
    return host::ShowPath(std::move(rows), name.ansi());
}

// Prints the inspector's list, tabs, attribute rows and descriptions; the
// tab names go to *tabs, the inspector's temporary copy of the picture
// shown (when it shows one) to *copy.  Non-zero, said on stderr, when the
// object's text or picture is there but the inspector shows none: it could
// not be read, or (a picture) not copied into the temporary folder to be
// shown.
int ReportPages(IXObjectInspectorPages* pages, IGeoDatabase* db, const Pick& pick, const std::string& cell,
                std::vector<std::string>* tabNames, std::string* copy) {
    const bool raster = !db;
    // The list starts with the data set row; the object's own row follows.
    LONG rowCount = 0;
    pages->get_RowCount(&rowCount);
    if (rowCount > 1 && !raster) pages->ChooseRow(1, 0);
    zl::Bstr list, tabs, rows, text, picture;
    pages->get_ListRows(list.put());
    pages->get_Tabs(tabs.put());
    pages->get_PageRows(rows.put());
    pages->get_Descriptions(text.put(), picture.put());
    PrintLines("Objects:", UserLabel(list.utf8(), db));
    PrintLines("Tabs:", tabs.utf8());
    PrintLines("Attributes:", rows.utf8());
    PrintLines("Textual description:", text.utf8());
    std::printf("Pictorial description: %s\n", ShownPicture(picture.utf8(), pick, cell).c_str());
    if (IsTemporaryCopy(picture.utf8())) *copy = picture.utf8();
    const std::string t = tabs.utf8();
    for (size_t start = 0; !t.empty() && start <= t.size();) {
        const size_t end = std::min(t.find('\n', start), t.size());
        tabNames->push_back(t.substr(start, end - start));
        start = end + 1;
    }
    if (raster) return 0;
    const bool textShown = std::find(tabNames->begin(), tabNames->end(), "Textual description") != tabNames->end();
    if (const std::string found = BesideCell(pick.text, cell); !textShown && !found.empty())
        return Fail(("the object's text " + found + " is there but cannot be shown: the inspector could not read it")
                        .c_str());
    if (const std::string found = BesideCell(pick.picture, cell); picture.empty() && !found.empty())
        return Fail(("the object's picture " + found +
                     " is there but cannot be shown: the inspector could not read it, or not copy it into the "
                     "temporary folder")
                        .c_str());
    return 0;
}

// Saves the page as shown, then each further tab selected as a click does
// ("OUT-textual-description.png" and so on).
int SaveTabs(host::ControlSite& site, IXObjectInspectorPages* pages, const std::vector<std::string>& tabNames,
             const std::string& out) {
    if (!site.Save(out)) return 1;
    const std::string stem = out.size() > 4 && out.substr(out.size() - 4) == ".png" ? out.substr(0, out.size() - 4) : out;
    for (size_t i = 1; i < tabNames.size(); ++i) {
        if (FAILED(pages->SelectTab(LONG(i)))) break;
        std::string name = tabNames[i];
        for (char& c : name) c = c == ' ' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
        if (!site.Save(stem + "-" + name + ".png")) return 1;
    }
    pages->SelectTab(0);
    return 0;
}

int Inspect(const InspectOptions& o, std::string* copy);

int RunInspect(const std::vector<std::string>& args) {
    InspectOptions o;
    if (!ParseInspect(args, &o)) return host::UsageError("inspect");
    if (!o.raster && !IsLnam(o.lnam))
        return host::BadValue("inspect", "--object", o.lnam, "an object's LNAM, 16 hexadecimal digits");
    if (!host::TakeCellPaths({&o.cell}) || !host::TakePaths(&o.volumes) ||
        !host::TakeOutputPath(&o.out, host::OutputKind::kPicture))
        return 1;
    CoInitialize(nullptr);
    std::string copy;
    int rc = Inspect(o, &copy);
    // The inspector removes its copy of the picture as it goes; one it could
    // not remove is removed here, and one that stays is no success.
    if (const std::string left = zl::FromNativePath(copy.c_str());
        !copy.empty() && GetFileAttributesA(left.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(left.c_str()) &&
        GetFileAttributesA(left.c_str()) != INVALID_FILE_ATTRIBUTES)
        rc = Fail(("the temporary copy " + copy + " of the picture cannot be removed").c_str(),
                  HRESULT_FROM_WIN32(GetLastError()));
    return rc;
}

int Inspect(const InspectOptions& o, std::string* copy) {
    Pick pick;
    if (const int rc = o.raster ? PickRasterPlan(o, &pick) : PickObject(o, &pick)) return rc;
    // The inspector is a control: it lives in a host window, as the host
    // application shows it.
    host::ControlSite site;
    if (!site.Create("Almanac.XObjectInspector", "Almanac", 900, 640)) return 1;
    ComPtr<IXObjectInspector> inspector = site.As<IXObjectInspector>();
    if (!inspector) return Fail("the control is no object inspector", E_NOINTERFACE);
    if (HRESULT hr = ShowPick(inspector.get(), pick); FAILED(hr)) return Fail("the inspector refused the object", hr);
    ComPtr<IXObjectInspectorPages> pages = inspector.as<IXObjectInspectorPages>();
    if (!pages) return Fail("the inspector shows no pages", E_NOINTERFACE);
    std::vector<std::string> tabNames;
    if (ReportPages(pages.get(), o.raster ? nullptr : pick.db.get(), pick, o.cell, &tabNames, copy)) return 1;
    if (pick.raster && !host::NoRasterErrors(pick.raster.get())) return 1;
    return o.out.empty() ? 0 : SaveTabs(site, pages.get(), tabNames, o.out);
}

}  // namespace chart_info_road
}  // namespace

CHART_HOST_COMMAND(legend, "legend", "--enc CELL.000 --position LAT,LON",
                   "the chart legend of an S-57 cell at a position", chart_info_road::RunLegend);
CHART_HOST_COMMAND(inspect, "inspect", "(--enc CELL.000 --object LNAM | --volumes DIR... --chart ID) [--out PNG [--replace]]",
                   "the object inspector on an object of a cell, or on a raster chart", chart_info_road::RunInspect);
