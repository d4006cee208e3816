// Tests of the chart information classes: value formatting, the producer
// list, the legend against the cells' own records read through GDAL, the
// inspector's pages on the S-58 cells, the hierarchy view and the
// description files.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "attribute_rows.h"
#include "chart_legend.h"
#include "chartengine/chartengine.h"
#include "dataset_info.h"
#include "descriptions.h"
#include "hierarchy.h"
#include "inspector_host.h"
#include "interfaces/geoprojection.h"
#include "geokit/geokit.h"
#include "object_inspector.h"
#include "platform/codepage.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "producer_list.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "value_format.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/require_test_data.h"
#include "testsupport/sweep_report.h"
#include "testsupport/test_data.h"

#include <gdal.h>  // after the platform headers: its TRUE and FALSE are macros
#include <ogr_api.h>

using namespace toolkit::base;

namespace chartinfo {
namespace {

namespace fs = std::filesystem;

// Read once at static initialisation; every cell and picture path below is built from it.
const std::string kS58 = testsupport::S58Folder();
// A cell of the set: its exchange set lies in a folder of its name, some one
// level deeper.
std::string Cell(const std::string& name) {
    // Tries the nested layout first and falls back to the flat one. For example, Cell("AA400012")
    // gives kS58/AA400012/AA400012/ENC_ROOT/AA400012.000 when that file exists, else
    // kS58/AA400012/ENC_ROOT/AA400012.000.
    const std::string nested = kS58 + "/" + name + "/" + name + "/ENC_ROOT/" + name + ".000";
    return fs::exists(nested) ? nested : kS58 + "/" + name + "/ENC_ROOT/" + name + ".000";
}
// The legend, inspector and window tests of this executable read these cells.
const bool kCellsRequired = testsupport::RequireTestData({Cell("AA400012"), Cell("AA500001")});

// The tests point the description and producer folders of the registry at
// folders of their own; each process keeps a registry of its own, so tests
// run side by side never read another's folder.
class PrivateRegistry : public ::testing::Environment {
public:
    void SetUp() override {
        // The process id in the folder name gives each test process its own store; the store path
        // is set before any test writes the Pelagonv3 keys.
        folder_ = fs::temp_directory_path() / ("info-registry-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        zl::SetRegistryStorePath(folder_.c_str());
    }
    void TearDown() override {
        // The store path is cleared before its folder is removed; the error_code overload keeps a
        // failed removal from throwing during teardown.
        zl::SetRegistryStorePath(nullptr);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

private:
    fs::path folder_;
};
::testing::Environment* const kPrivateRegistry = ::testing::AddGlobalTestEnvironment(new PrivateRegistry);

// Creates a database through the chartengine factory and initialises it with a label, which is
// either a cell path or a JSON fixture path. Failures are EXPECTs, so the test goes on and reports
// the label.
ComPtr<IGeoDatabase> OpenDatabase(const std::string& label) {
    ComPtr<IGeoDatabase> db;
    EXPECT_EQ(chartengine::CreateGeoDatabase(nullptr, IGeoDatabase::iid, db.put_void()), S_OK);
    zl::Bstr b = zl::Bstr::FromUtf8(label);
    EXPECT_EQ(db->Initialize(b.get()), S_OK) << label;
    return db;
}

// Takes only the first data set that the database's iterator yields.
ComPtr<IGeoDataSet> FirstDataSet(IGeoDatabase* db) {
    ComPtr<IGeoDataSetIterator> it;
    ComPtr<IGeoDataSet> ds;
    EXPECT_EQ(db->CreateDataSetIterator(it.put()), S_OK);
    EXPECT_EQ(it->NextIGeoDataSet(1, ds.put(), nullptr), S_OK);
    return ds;
}

// Walks every object of the data set and compares its LNAM property as UTF-8. Objects whose
// property fails or is not a BSTR are skipped. The search returns nullptr once Next answers
// anything but S_OK.
ComPtr<IGeoObject> ByLnam(IGeoDataSet* ds, const std::string& lnam) {
    ComPtr<IGeoObjectIterator> it;
    ds->CreateObjectIterator(it.put());
    it->Reset();
    for (;;) {
        ComPtr<IGeoObject> o;
        ULONG got = 0;
        if (it->Next(1, o.put(), &got) != S_OK) return nullptr;
        zl::Variant v;
        if (SUCCEEDED(o->get_Property(GDB_OBJPROP_LNAM, v.put())) && v.vt() == VT_BSTR &&
            zl::BstrToUtf8(v.ptr()->bstrVal) == lnam)
            return o;
    }
}

// mkdtemp replaces the XXXXXX with a unique suffix and creates the folder; the destructor removes
// the whole tree.
struct TempDir {
    fs::path path;
    TempDir() {
        char t[] = "/tmp/legend_testXXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { fs::remove_all(path); }
    // Creates parent folders so nested names such as "SYSTEM/HTML/hosource.txt" work. Binary mode
    // keeps CR LF pairs as written. The full path is returned.
    std::string Write(const std::string& name, const std::string& content) const {
        const fs::path p = path / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
};

// --- value formatting ----------------------------------------------------------

VARIANT V(VARTYPE vt) {
    // VariantInit clears the variant, then only vt is set; the caller fills the union member that
    // matches vt.
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

// The unit mode and the attribute together choose the text. Attribute 87 converts 10 m to 32.8 ft
// (times 3.2808) or 5.4681 fathoms (divided by 1.8288). Attribute 95 in fathoms mode shows feet
// instead.
TEST(ValueFormat, NumbersWithUnitsByAttributeAndMode) {
    struct Case {
        LONG attribute;
        int mode;
        double value;
        const char* text;
    } cases[] = {
        {87, kUnitsMetres, 10.0, "10.0 m"},          {87, kUnitsFeet, 10.0, "32.8 ft"},
        {87, kUnitsFathoms, 10.0, "5.4681 fathoms"}, {95, kUnitsFathoms, 10.0, "32.8 ft"},
        {95, kUnitsMetres, 10.0, "10.0 m"},          {84, kUnitsFeet, 2.5, "2.5 kn"},
        {178, kUnitsMetres, 12, "12.0 M"},           {106, kUnitsMetres, 3, "3.0 t"},
        {117, kUnitsMetres, 45.5, "45.50\xB0"},      {142, kUnitsMetres, 4, "4.00 s"},
        {173, kUnitsMetres, 1.5, "1.5'"},            {1, kUnitsMetres, 1.25, "1.250"},
    };
    // Every case uses the Pelagon topic; only the unit mode and the attribute change between
    // cases.
    for (const Case& c : cases) {
        ValueContext context;
        context.topic = ValueContext::kTopicPelagon;
        context.unitsMode = c.mode;
        EXPECT_EQ(FormatNumber(c.value, c.attribute, context), c.text) << c.attribute << " mode " << c.mode;
    }
    ValueContext other;
    other.topic = ValueContext::kTopicOther;
    // Under another topic no unit is added and the number gets three decimals.
    EXPECT_EQ(FormatNumber(10.0, 87, other), "10.000");
    ValueContext unknown;  // the topic cannot be asked: the table applies
    EXPECT_EQ(FormatNumber(10.0, 87, unknown), "10.0 m");
}

TEST(ValueFormat, SentinelsGiveNothingOrUnknown) {
    ValueContext c;
    struct Case {
        VARIANT v;
        bool lines;
        const char* oneLine;
    };
    // Each width's largest value counts as "no value", except VT_I4, where 32767 (not INT32_MAX)
    // is the sentinel. 2147483647 prints as a number, and VT_UI4 treats 65535 as unknown.
    VARIANT i4 = V(VT_I4); i4.lVal = 32767;
    VARIANT i4max = V(VT_I4); i4max.lVal = 2147483647;
    VARIANT i2 = V(VT_I2); i2.iVal = 32767;
    VARIANT i1 = V(VT_I1); i1.cVal = 127;
    VARIANT ui1 = V(VT_UI1); ui1.bVal = 255;
    VARIANT ui2 = V(VT_UI2); ui2.uiVal = 65535;
    VARIANT ui2five = V(VT_UI2); ui2five.uiVal = 5;
    VARIANT ui4 = V(VT_UI4); ui4.ulVal = 65535;
    VARIANT r4 = V(VT_R4); r4.fltVal = FLT_MAX;
    VARIANT r8 = V(VT_R8); r8.dblVal = DBL_MAX;
    const Case cases[] = {{i4, false, "<unknown>"},     {i4max, true, "2147483647"}, {i2, false, "<unknown>"},
                          {i1, false, "<unknown>"},     {ui1, false, "<unknown>"},    {ui2, false, "<unknown>"},
                          {ui2five, true, "5"},         {ui4, false, "<unknown>"},    {r4, false, "<unknown>"},
                          {r8, false, "<unknown>"}};
    for (const Case& k : cases) {
        // A sentinel gives no lines at all in the multi-line form, but "<unknown>" in the one-line
        // form.
        EXPECT_EQ(!FormatValueLines(k.v, 1, c).narrow.empty(), k.lines) << k.v.vt;
        EXPECT_EQ(FormatValueOneLine(k.v, 1, c), k.oneLine) << k.v.vt;
    }
}

TEST(ValueFormat, DatesCarryFlagsBelowTheSecond) {
    SYSTEMTIME st{};
    st.wYear = 2018; st.wMonth = 3; st.wDay = 19; st.wHour = 14; st.wMinute = 5; st.wSecond = 9;
    double d = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &d));
    // Flags ride below the second as milliseconds: flags / 86400000 of a day. Flags 12 add 12 ms
    // past 14:05:09, so the seconds still read 09.
    auto flagged = [&](int flags) { return d + flags / 86400000.0; };
    std::string t;
    // The cases trace the flag sets: 0 gives date and time, 8|4 gives "--.03.2018", and 16|32|2
    // gives "19.--.----".
    ASSERT_TRUE(FormatFlaggedDate(flagged(0), &t));
    EXPECT_EQ(t, "19.03.2018  14:05:09");
    ASSERT_TRUE(FormatFlaggedDate(flagged(8 | 4), &t));
    EXPECT_EQ(t, "--.03.2018");
    ASSERT_TRUE(FormatFlaggedDate(flagged(16 | 32 | 2), &t));
    EXPECT_EQ(t, "19.--.----");
    ASSERT_TRUE(FormatFlaggedDate(flagged(8 | 16 | 32), &t));
    EXPECT_EQ(t, "14:05:09");  // no date part: the time stands alone
    // Flags of half a second or more do not round the seconds up.
    ASSERT_TRUE(FormatFlaggedDate(flagged(512 | 2), &t));
    EXPECT_EQ(t, "19.03.2018");
    VARIANT v = V(VT_DATE);
    v.date = flagged(8 | 16 | 32 | 2);
    // Every date part flagged away gives no lines and "<unknown>", like the numeric sentinels.
    EXPECT_TRUE(FormatValueLines(v, 1, ValueContext{}).narrow.empty());
    EXPECT_EQ(FormatValueOneLine(v, 1, ValueContext{}), "<unknown>");
}

TEST(ValueFormat, TextSplitsAtBarsAndLineEnds) {
    EXPECT_EQ(SplitTextValue(u"a|b"), (std::vector<std::u16string>{u"a", u"b"}));
    // CR and LF are each a separator: a CR LF pair leaves an empty line between.
    EXPECT_EQ(SplitTextValue(u"X\r\nY"), (std::vector<std::u16string>{u"X", u"", u"Y"}));
    // A trailing separator adds no final empty element, both after CR and after a bar.
    EXPECT_EQ(SplitTextValue(u"a\n\rb\r"), (std::vector<std::u16string>{u"a", u"", u"b"}));
    EXPECT_EQ(SplitTextValue(u"a||b|"), (std::vector<std::u16string>{u"a", u"", u"b"}));
    zl::Bstr b(u"one\r\ntwo|");
    VARIANT v = V(VT_BSTR);
    v.bstrVal = b.get();
    // The one-line form gives "one||two|", which matches each CR and each LF becoming a bar while
    // the existing bar stays.
    EXPECT_EQ(FormatValueOneLine(v, 1, ValueContext{}), "one||two|");
}

TEST(ValueFormat, EnumeratedValuesThroughTheDictionary) {
    // The COLOUR code is looked up by its acronym from the cell's dictionary rather than written
    // as a number.
    ComPtr<IGeoDatabase> db = OpenDatabase(Cell("AA400012"));
    ComPtr<IGeoDatabaseDictionary> dict;
    ASSERT_EQ(db->QueryInterface(IGeoDatabaseDictionary::iid, dict.put_void()), S_OK);
    ValueContext c;
    c.dictionary = dict.get();
    LONG colour = 0;
    char acronym[] = "COLOUR";
    ASSERT_EQ(dict->GetAttributeCode(acronym, &colour), S_OK);
    // Attach takes ownership of the new three-byte vector, which holds the values 3, 0 and 4.
    zl::SafeArray sa = zl::SafeArray::Attach(SafeArrayCreateVector(VT_UI1, 0, 3));
    static_cast<BYTE*>(sa.get()->pvData)[0] = 3;
    static_cast<BYTE*>(sa.get()->pvData)[1] = 0;
    static_cast<BYTE*>(sa.get()->pvData)[2] = 4;
    VARIANT v = V(VT_ARRAY | VT_UI1);
    v.parray = sa.get();
    // In the list [3, 0, 4] the 0 is left out of the lines, while 3 and 4 are named. The one-line
    // form shows only the first value.
    EXPECT_EQ(FormatValueLines(v, colour, c).narrow, (std::vector<std::string>{"red", "green"}));
    EXPECT_EQ(FormatValueOneLine(v, colour, c), "red");
    VARIANT zero = V(VT_UI1);
    zero.bVal = 0;
    // 0 has no name: it shows as the number.
    EXPECT_EQ(FormatValueLines(zero, colour, c).narrow, std::vector<std::string>{"0"});
    EXPECT_EQ(FormatValueOneLine(zero, colour, c), "0");
    VARIANT red = V(VT_UI1);
    red.bVal = 3;
    EXPECT_EQ(FormatValueOneLine(red, colour, c), "red");
    VARIANT empty = V(VT_EMPTY);
    // An empty variant under an enumerated attribute reads "Unknown", not "<unknown>".
    EXPECT_EQ(FormatValueLines(empty, colour, c).narrow, std::vector<std::string>{"Unknown"});
}

// --- producer list -------------------------------------------------------------

TEST(ProducerList, LinesAndFields) {
    // Fields split at ';' or '|' and lines end at CR, LF or both. Empty fields are skipped, so the
    // following fields move up, and fields after the third are ignored.
    struct Case {
        const char* text;
        const char* name;
        const char* abbr;
    } cases[] = {
        {"550;US;National Ocean Service\r\n", "National Ocean Service", "US"},
        {"550|US|National Ocean Service\n", "National Ocean Service", "US"},
        {"550;US;National Ocean Service;extra\r", "National Ocean Service", "US"},
        {"\r\n\r\n550;;US;National Ocean Service", "National Ocean Service", "US"},
        {"550;;National Ocean Service;NOS", "NOS", "National Ocean Service"},  // the name moves up
    };
    for (const Case& c : cases) {
        ProducerList list;
        list.Parse(c.text);
        const ProducerRow* r = list.Find(550);
        ASSERT_NE(r, nullptr) << c.text;
        EXPECT_EQ(r->name, c.name);
        EXPECT_EQ(r->abbr, c.abbr);
    }
    ProducerList two;
    // Only two non-empty fields remain, so no row is made for 550.
    two.Parse("550;;National Ocean Service");  // two fields only
    EXPECT_EQ(two.Find(550), nullptr);
    // A first field that is no number reads as the number 0.
    ProducerList unnumbered;
    // "n/a" reads as the number 0, so the row is found under code 0.
    unnumbered.Parse("n/a;XX;Unknown agency\r\n");
    ASSERT_NE(unnumbered.Find(0), nullptr);
    EXPECT_EQ(unnumbered.Find(0)->name, "Unknown agency");
}

TEST(ProducerList, Utf16WithByteOrderMarkReadsAsTheCodePage) {
    const std::string ansi = "7;RU;\xC3\xF3\xED\xE8\xCE\r\n8;XX;Other\r\n";  // Cyrillic in Windows-1251
    // FF FE is the UTF-16 little-endian byte order mark; each UTF-16 unit is then written low byte
    // first.
    std::string utf16 = "\xFF\xFE";
    // AnsiToUtf16 converts through the code page, so both parses must give the same rows, field by
    // field.
    for (char16_t c : zl::AnsiToUtf16(ansi)) {
        utf16.push_back(char(c & 0xFF));
        utf16.push_back(char(c >> 8));
    }
    ProducerList a, b;
    a.Parse(ansi);
    b.Parse(utf16);
    ASSERT_EQ(a.rows().size(), 2u);
    ASSERT_EQ(b.rows().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(a.rows()[i].code, b.rows()[i].code);
        EXPECT_EQ(a.rows()[i].name, b.rows()[i].name);
        EXPECT_EQ(a.rows()[i].abbr, b.rows()[i].abbr);
    }
}

TEST(ProducerList, InstalledFileAndHOCode2Name) {
    TempDir dir;
    // The file sits under SYSTEM/HTML below the folder named by the KeyPath value.
    dir.Write("SYSTEM/HTML/hosource.txt", "550;US;National Ocean Service\r\n");
    // The value ends in '/' because the file's path is appended to it.
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "KeyPath", (dir.path.string() + "/").c_str());
    ComPtr<IXObjectInspector> inspector;
    ASSERT_EQ(ObjectInspector::CreateObject(nullptr, IXObjectInspector::iid, inspector.put_void()), S_OK);
    zl::Bstr name, abbr;
    EXPECT_EQ(inspector->HOCode2Name(550, name.put(), abbr.put()), S_OK);
    EXPECT_EQ(name.utf8(), "National Ocean Service");
    EXPECT_EQ(abbr.utf8(), "US");
    // Not in the file: the built-in list answers.
    EXPECT_EQ(inspector->HOCode2Name(1810, name.put(), nullptr), S_OK);
    EXPECT_EQ(name.utf8(), "IHO test data sets");
    // In neither: the number, the abbreviation untouched.
    zl::Bstr keep = zl::Bstr::FromUtf8("kept");
    BSTR raw = keep.get();
    // For a code in neither list the name is the decimal code, the answer is S_FALSE, and the
    // abbreviation pointer is left as the caller set it.
    EXPECT_EQ(inspector->HOCode2Name(4242, name.put(), &raw), S_FALSE);
    EXPECT_EQ(name.utf8(), "4242");
    EXPECT_EQ(raw, keep.get());
    // A null name pointer is refused even when the abbreviation pointer is null too.
    EXPECT_EQ(inspector->HOCode2Name(1, nullptr, nullptr), E_POINTER);
    // The value is emptied so later tests in this process do not read a folder that TempDir is
    // about to remove.
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "KeyPath", "");
}

// The file is read through the file layer: a failed open or read, or a
// file over the cap, leaves the list empty.
TEST(ProducerList, UnreadableOrOversizedFilesGiveAnEmptyList) {
    TempDir dir;
    const std::string file = dir.Write("SYSTEM/HTML/hosource.txt", "550;US;National Ocean Service\r\n");
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "KeyPath", (dir.path.string() + "/").c_str());
    ProducerList list;
    // Each armed point fails the load once; the list is reset after each point so later loads run
    // normally.
    for (const char* point : {"files.open", "files.read"}) {
        zl::faults::Arm(point, 0);
        list.LoadInstalled();
        zl::faults::Reset();
        // The same list object is reused, so an empty result also shows that a failed load drops
        // rows from an earlier load.
        EXPECT_TRUE(list.rows().empty()) << point;
    }
    list.LoadInstalled();
    EXPECT_EQ(list.rows().size(), 1u);
    // resize_file pads the file with zero bytes to one byte over kMaxProducerFile; the file that
    // loaded a moment ago now gives no rows.
    fs::resize_file(file, kMaxProducerFile + 1);
    list.LoadInstalled();
    EXPECT_TRUE(list.rows().empty());
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "KeyPath", "");
}

// --- legend --------------------------------------------------------------------

// The cell's DSID and DSPM records read through GDAL's own C API.
struct DsidRecord {
    // Fields default to 0 or empty, so a cell GDAL cannot open or a missing DSID feature yields
    // zeros.
    int edition = 0, update = 0, scale = 0, vdat = 0, sdat = 0;
    std::string issue, updateDate;
};

DsidRecord ReadDsid(const std::string& cell) {
    DsidRecord r;
    // Drivers are registered before GDALOpenEx; the call is repeated for each cell.
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(cell.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) return r;
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, "DSID");
    // The DSID layer carries one feature per cell with both the DSID and DSPM fields.
    OGRFeatureH f = layer ? OGR_L_GetNextFeature(layer) : nullptr;
    if (f) {
        // GetFieldIndex gives -1 for an absent field; atoi turns an empty string into 0.
        auto field = [&](const char* n) { return OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, n)); };
        r.edition = std::atoi(field("DSID_EDTN"));
        r.update = std::atoi(field("DSID_UPDN"));
        r.issue = field("DSID_ISDT");
        r.updateDate = field("DSID_UADT");
        r.scale = std::atoi(field("DSPM_CSCL"));
        r.vdat = std::atoi(field("DSPM_VDAT"));
        r.sdat = std::atoi(field("DSPM_SDAT"));
        // The feature is destroyed before its data set is closed.
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return r;
}

// Gives the YYYYMMDD form of DSID_ISDT and DSID_UADT, so 19 March 2018 becomes "20180319"; a date
// that does not convert gives "".
std::string Ymd(double date) {
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(date, &st)) return "";
    char b[16];
    std::snprintf(b, sizeof b, "%04u%02u%02u", unsigned(st.wYear), unsigned(st.wMonth), unsigned(st.wDay));
    return b;
}

ComPtr<IGeoProjection> Projection(double lat, double lon, ULONG scale) {
    // Loads the Graticule module and its Mercator factory by name; the projection is null when the
    // module, the symbol or the creation fails.
    const HMODULE graticule = LoadLibraryA("Graticule");
    auto create = graticule ? reinterpret_cast<PFN_ProjectionCreateInstance>(
                                  GetProcAddress(graticule, "MercatorWGS84_TGeoProjection_CreateInstance"))
                            : nullptr;
    IUnknown* unknown = nullptr;
    if (!create || FAILED(create(&unknown, nullptr))) return nullptr;
    ComPtr<IGeoProjection> p = ComPtr<IUnknown>::Attach(unknown).as<IGeoProjection>();
    // The centre is given longitude first, then latitude, both in normalised units.
    const TGeoProjectionInit init{scale, {deg2nrm(lon), deg2nrm(lat)}, 200, 150, 3780, 3780};
    if (p) p->putref_GeoProjectionInit(&init);
    return p;
}

// Calls a BSTR getter through a member pointer, expects S_OK and returns the text as UTF-8.
std::string Text(IXChartLegend* l, HRESULT (IXChartLegend::*get)(BSTR*)) {
    zl::Bstr b;
    EXPECT_EQ((l->*get)(b.put()), S_OK);
    return b.utf8();
}

TEST(ChartLegend, ValuesMatchTheCellsOwnRecords) {
    // Each cell's legend is compared with the same cell's records as GDAL reads them.
    for (const char* name : {"AA400012", "AA500001", "AA400001", "AA3MSPAN"}) {
        const std::string cell = Cell(name);
        ASSERT_TRUE(fs::exists(cell)) << "missing test data file " << cell;
        const DsidRecord want = ReadDsid(cell);
        ComPtr<IGeoDatabase> db = OpenDatabase(cell);
        ComPtr<IGeoDataSet> ds = FirstDataSet(db.get());
        ComPtr<IGeoDatabaseDictionary> dict;
        db->QueryInterface(IGeoDatabaseDictionary::iid, dict.put_void());
        GeoRect bounds{};
        ds->get_Boundaries(&bounds);
        // The projection is centred on the middle of the data set's boundaries.
        const double lat = nrm2deg((bounds.SW.Fi + bounds.NE.Fi) / 2), lon = nrm2deg((bounds.SW.La + bounds.NE.La) / 2);
        // A cell whose DSPM_CSCL reads 0 gets a 50000 scale so the projection can still be built.
        ComPtr<IGeoProjection> projection = Projection(lat, lon, ULONG(want.scale ? want.scale : 50000));
        ASSERT_TRUE(projection);
        ComPtr<IXChartLegend> legend;
        ASSERT_EQ(ChartLegend::CreateObject(nullptr, IXChartLegend::iid, legend.put_void()), S_OK);
        ASSERT_EQ(legend->SetLegendData(ds.get(), projection.get(), deg2nrm(lon), deg2nrm(lat)), S_OK);
        LONG n = 0;
        legend->get_EditionNumber(&n);
        EXPECT_EQ(n, want.edition) << name;
        legend->get_UpdateNumber(&n);
        EXPECT_EQ(n, want.update) << name;
        legend->get_DefaultScale(&n);
        EXPECT_EQ(n, want.scale) << name;
        double d = 0;
        legend->get_EditionDate(&d);
        EXPECT_EQ(Ymd(d), want.issue) << name;
        legend->get_UpdateDate(&d);
        EXPECT_EQ(Ymd(d), want.updateDate) << name;
        std::string vdat, sdat;
        LONG verdat = 0;
        char acronym[] = "VERDAT";
        ASSERT_EQ(dict->GetAttributeCode(acronym, &verdat), S_OK);
        // Both datums are named through the VERDAT attribute code. A datum is compared only when
        // the cell carries a non-zero code and the dictionary has a name for it.
        if (want.vdat && DictionaryValueName(dict.get(), verdat, want.vdat, &vdat)) {
            EXPECT_EQ(Text(legend.get(), &IXChartLegend::get_VerticalDatum), vdat) << name;
        }
        if (want.sdat && DictionaryValueName(dict.get(), verdat, want.sdat, &sdat)) {
            EXPECT_EQ(Text(legend.get(), &IXChartLegend::get_SoundingDatum), sdat) << name;
        }
        EXPECT_EQ(Text(legend.get(), &IXChartLegend::get_HorizontalDatum), "WGS-84");
        EXPECT_EQ(Text(legend.get(), &IXChartLegend::get_Projection), "MERCATOR");
    }
}

TEST(ChartLegend, NullArgumentsGiveTheDefaults) {
    ComPtr<IXChartLegend> legend;
    ASSERT_EQ(ChartLegend::CreateObject(nullptr, IXChartLegend::iid, legend.put_void()), S_OK);
    // A legend given no data set and no projection still answers S_OK and keeps its defaults.
    EXPECT_EQ(legend->SetLegendData(nullptr, nullptr, 0, 0), S_OK);
    double mv = 0, date = 1;
    // With no magnetic variation the answer is S_FALSE and the value is DBL_MAX.
    EXPECT_EQ(legend->get_MagneticVariation(&mv), S_FALSE);
    EXPECT_EQ(mv, DBL_MAX);
    EXPECT_EQ(legend->get_EditionDate(&date), S_OK);
    EXPECT_EQ(date, 0.0);
    EXPECT_EQ(Text(legend.get(), &IXChartLegend::get_SoundingDatum), "Not defined");
    EXPECT_EQ(Text(legend.get(), &IXChartLegend::get_DepthUnits), "Meters");
    // A null out-pointer gives E_POINTER for the text getter as well as the number getter.
    EXPECT_EQ(legend->get_DepthUnits(nullptr), E_POINTER);
    EXPECT_EQ(legend->get_MagneticVariation(nullptr), E_POINTER);
}

TEST(ChartLegend, ObjectsNearThePointAndTheSecondCallForgetsTheFirst) {
    TempDir dir;
    // Two accuracy objects at the point (the first wins), a magnetic
    // variation far off, a sounding datum at the point; no datums in the header.
    const std::string fixture = dir.Write("FIX00001.json", R"({
      "name": "FIX00001", "scale": 22000, "edition": 3, "update": 1, "issue": "20240102", "agency": 4242,
      "objects": [
        {"id": 1, "class": "M_ACCY", "point": [10.0, 50.0], "attributes": {"POSACC": 2.5}},
        {"id": 2, "class": "M_ACCY", "point": [10.0, 50.0], "attributes": {"POSACC": 7.5}},
        {"id": 3, "class": "M_SDAT", "point": [10.0, 50.0], "attributes": {"VERDAT": 2}},
        {"id": 4, "class": "MAGVAR", "point": [10.5, 50.5], "attributes": {"VALMAG": -3.25}}
      ]})");
    // The fixture's JSON is opened like a cell; its first data set holds the four objects.
    ComPtr<IGeoDatabase> db = OpenDatabase(fixture);
    ComPtr<IGeoDataSet> ds = FirstDataSet(db.get());
    ComPtr<IGeoProjection> projection = Projection(50.0, 10.0, 22000);
    ComPtr<IXChartLegend> legend;
    ASSERT_EQ(ChartLegend::CreateObject(nullptr, IXChartLegend::iid, legend.put_void()), S_OK);
    legend->SetLegendData(ds.get(), projection.get(), deg2nrm(10.0), deg2nrm(50.0));
    double q = 0, mv = 0;
    legend->get_NonBathymetricQuality(&q);
    // Of the two accuracy objects at the point, the value of the first one, 2.5, is taken.
    EXPECT_DOUBLE_EQ(q, 2.5);
    EXPECT_EQ(legend->get_MagneticVariation(&mv), S_FALSE);  // far away and far from the map origin
    // Agency 4242 is in neither producer list, so its number is shown.
    EXPECT_EQ(Text(legend.get(), &IXChartLegend::get_SourceProducingAgency), "4242");
    ComPtr<IGeoDatabaseDictionary> dict;
    db->QueryInterface(IGeoDatabaseDictionary::iid, dict.put_void());
    std::string name;
    // 185 is used here as the attribute code under which the value 2 is named.
    ASSERT_TRUE(DictionaryValueName(dict.get(), 185, 2, &name));
    EXPECT_EQ(Text(legend.get(), &IXChartLegend::get_SoundingDatum), name);  // the header had none

    // The second call on another cell at 0, 0 replaces everything the first call found: the
    // quality falls back to 0 and the agency changes.
    legend->SetLegendData(FirstDataSet(OpenDatabase(Cell("AA400012")).get()).get(), projection.get(), 0, 0);
    legend->get_NonBathymetricQuality(&q);
    EXPECT_EQ(q, 0.0);
    EXPECT_NE(Text(legend.get(), &IXChartLegend::get_SourceProducingAgency), "4242");

    // Without the data set's description the agency keeps its empty default
    // (neither "0" nor producer 0's name), as the description's entries do.
    zl::faults::Arm("chartengine.dataset.description", 0);
    legend->SetLegendData(ds.get(), projection.get(), deg2nrm(10.0), deg2nrm(50.0));
    zl::faults::Reset();
    EXPECT_EQ(Text(legend.get(), &IXChartLegend::get_SourceProducingAgency), "");
    LONG edition = -1;
    EXPECT_EQ(legend->get_EditionNumber(&edition), S_OK);
    EXPECT_EQ(edition, 0);
}

// --- inspector on the S-58 cells ------------------------------------------------------

ComPtr<ObjectInspector> InspectorOn(IGeoDatabase* db, IGeoObject* object) {
    // Packs an InspectorEntry, made of the owning database and the object's GUID, into a byte
    // array three bytes longer than the record. SetInfo then replaces the inspector's rows with
    // this one object.
    ComPtr<ObjectInspector> inspector = ActiveInspector();
    InspectorEntry record{db, {}};
    object->get_GUID(&record.id);
    zl::SafeArray sa = zl::SafeArray::Attach(SafeArrayCreateVector(VT_UI1, 0, sizeof record + 3));  // a remainder is ignored
    std::memcpy(sa.get()->pvData, &record, sizeof record);
    VARIANT v = V(VT_ARRAY | VT_UI1);
    v.parray = sa.get();
    EXPECT_EQ(inspector->SetInfo(v), S_OK);
    return inspector;
}

TEST(ObjectInspector, DescriptionsAndPicturesOfTheS58Cell) {
    ComPtr<IGeoDatabase> db = OpenDatabase(Cell("AA400012"));
    ComPtr<IGeoDataSet> ds = FirstDataSet(db.get());
    // A dredged area with a text file of 0 bytes: shown, empty.
    ComPtr<ObjectInspector> inspector = InspectorOn(db.get(), ByLnam(ds.get(), "071200000D6B0001").get());
    // Row 0 is always the data set row and row 1 the object. The tabs follow whichever row is
    // chosen; Choose(1, false) picks the object.
    ASSERT_EQ(inspector->listRows().size(), 2u);
    EXPECT_EQ(inspector->listRows()[0].word, kDataSetRowWord);
    EXPECT_EQ(inspector->listRows()[0].text.rfind("DataSet AA400012   ", 0), 0u);
    EXPECT_EQ(inspector->tabs(), std::vector<std::string>{"Attributes"});  // the data set row
    inspector->Choose(1, false);
    EXPECT_TRUE(inspector->hasText());
    // A text file of 0 bytes still counts as text, so its tab appears with an empty body.
    EXPECT_TRUE(inspector->text().empty());
    EXPECT_EQ(inspector->tabs(), (std::vector<std::string>{"Attributes", "Textual description"}));
    // A buoy with a picture: copied into the temporary folder.
    inspector = InspectorOn(db.get(), ByLnam(ds.get(), "071200000E090001").get());
    inspector->Choose(1, false);
    ASSERT_TRUE(inspector->hasPicture());
    // The copy in the temporary folder must have the same size as the cell's picture.
    EXPECT_EQ(fs::file_size(inspector->picturePath()),
              fs::file_size(kS58 + "/AA400012/AA400012/ENC_ROOT/AA400B.TIF"));
    EXPECT_EQ(inspector->tabs(), (std::vector<std::string>{"Attributes", "Pictorial description"}));
    // The picture view hosts it at 100%; the zoom stops at 200% and 20%.
    ASSERT_NE(inspector->pictureView(), nullptr);
    zl::Variant shown;
    ASSERT_EQ(inspector->pictureView()->get_Property(PRV_PICFILENAME, shown.put()), S_OK);
    // The picture view's file name, converted to a native path, must be the copy the inspector
    // made.
    EXPECT_EQ(zl::ToNativePath(zl::BstrToAnsi(shown.ptr()->bstrVal).c_str()), inspector->picturePath());
    EXPECT_EQ(inspector->zoomStep(), 3);
    // Zoom(true) lowers the step and stops at 0, so five calls from step 3 end at 0, not -2.
    for (int i = 0; i < 5; ++i) inspector->Zoom(true);
    EXPECT_EQ(inspector->zoomStep(), 0);
    inspector->Zoom(false);
    EXPECT_EQ(inspector->zoomStep(), 1);
    bool colour = false;
    // The attribute rows are filled when the object row is chosen; the buoy's colour must be among
    // them.
    for (const ModelRow& r : inspector->attributes().rows) colour |= r.master == "Colour: yellow";
    EXPECT_TRUE(colour);
    // A picture the cell lacks leaves its tab out.
    inspector = InspectorOn(db.get(), ByLnam(ds.get(), "071200000DA00001").get());
    inspector->Choose(1, false);
    EXPECT_FALSE(inspector->hasPicture());
}

// A buoy names its own text and picture; its topmark names files that are
// missing. The buoy's descriptions are shown all the same.
TEST(ObjectInspector, EachObjectsOwnDescriptionStandsByItself) {
    // The picture is copied into the bases folder under the name the buoy's attribute 120 gives.
    const std::string picture = kS58 + "/AA400012/AA400012/ENC_ROOT/AA400B.TIF";
    if (!fs::exists(picture)) GTEST_SKIP() << "no chart data";
    TempDir dir;
    dir.Write("bases/buoy.txt", "the buoy's own note");
    fs::copy_file(picture, dir.path / "bases/buoy.tif");
    // BasesStore points description lookups at the temporary bases folder; the trailing '/' is
    // needed because names are appended to it.
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "BasesStore", (dir.path.string() + "/bases/").c_str());
    const std::string fixture = dir.Write("FIX00002.json", R"({
      "name": "FIX00002", "scale": 22000,
      "objects": [
        {"id": 1, "class": "BOYLAT", "point": [10.0, 50.0], "attributes": {"158": "buoy.txt", "120": "buoy.tif"}, "slaves": [2]},
        {"id": 2, "class": "TOPMAR", "point": [10.0, 50.0], "attributes": {"158": "gone.txt", "120": "gone.tif"}}
      ]})");
    ComPtr<IGeoDatabase> db = OpenDatabase(fixture);
    // The fixture's GUIDs carry the object id in Data1, GDB_RCNM_FEATURE in Data2 and the eight
    // fixture-name characters in Data4.
    GUID id = {1, GDB_RCNM_FEATURE, 0, {'F', 'I', 'X', '0', '0', '0', '0', '2'}};
    ComPtr<IGeoObject> buoy;
    ASSERT_EQ(db->GetObjectByGUID(&id, buoy.put()), S_OK);
    ComPtr<ObjectInspector> inspector = InspectorOn(db.get(), buoy.get());
    inspector->Choose(1, false);
    EXPECT_TRUE(inspector->hasText());
    EXPECT_EQ(inspector->text(), "the buoy's own note");
    EXPECT_TRUE(inspector->hasPicture());
    EXPECT_EQ(fs::path(inspector->picturePath()).filename(), "buoy.tif");
    // With both files present the tabs are ordered Attributes, Pictorial, Textual.
    EXPECT_EQ(inspector->tabs(), (std::vector<std::string>{"Attributes", "Pictorial description", "Textual description"}));
    ASSERT_NE(inspector->pictureView(), nullptr);
    zl::Variant shown;
    ASSERT_EQ(inspector->pictureView()->get_Property(PRV_PICFILENAME, shown.put()), S_OK);
    EXPECT_EQ(zl::ToNativePath(zl::BstrToAnsi(shown.ptr()->bstrVal).c_str()), inspector->picturePath());
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "BasesStore", "");
}

// A stored text that reads short is no text: no "has text", no empty tab.
TEST(ObjectInspector, AStoredTextThatReadsShortIsNoText) {
    TempDir dir;
    // The cell is copied so that text files can be written beside it without touching the shared
    // test data.
    fs::copy_file(Cell("AA400012"), dir.path / "AA400012.000");
    for (const char* name : {"AA400D.TXT", "AA400E.TXT"}) dir.Write(name, "a stored note");
    ComPtr<IGeoDatabase> db = OpenDatabase((dir.path / "AA400012.000").string());
    ComPtr<IGeoObject> dredged = ByLnam(FirstDataSet(db.get()).get(), "071200000D6B0001");
    ComPtr<ObjectInspector> inspector = InspectorOn(db.get(), dredged.get());
    inspector->Choose(1, false);
    ASSERT_TRUE(inspector->hasText());
    EXPECT_EQ(inspector->text(), "a stored note");

    std::string text = "before";
    // The third argument makes the armed read answer S_FALSE, a short read; the text keeps its old
    // value.
    zl::faults::Arm("stream.read", 0, S_FALSE);
    EXPECT_EQ(LoadDescriptionText("AA400D.TXT", db.get(), &text), S_FALSE);
    EXPECT_EQ(text, "before");
    zl::faults::Arm("stream.read", 0, S_FALSE);
    // The same short read during Choose leaves the inspector with no text and only the Attributes
    // tab.
    inspector->Choose(1, false);
    zl::faults::Reset();
    EXPECT_FALSE(inspector->hasText());
    EXPECT_TRUE(inspector->text().empty());
    EXPECT_EQ(inspector->tabs(), std::vector<std::string>{"Attributes"});
}

TEST(ObjectInspector, DataSetRowsAndFormatAttributes) {
    ComPtr<IGeoDatabase> db = OpenDatabase(Cell("AA400012"));
    ComPtr<IGeoDataSet> ds = FirstDataSet(db.get());
    ComPtr<IGeoObject> object = ByLnam(ds.get(), "071200000E090001");
    ComPtr<ObjectInspector> inspector = InspectorOn(db.get(), object.get());
    std::vector<std::string> rows;
    for (const ModelRow& r : inspector->attributes().rows) rows.push_back(r.master);
    ASSERT_FALSE(rows.empty());
    // The data set's rows lead the object's attribute rows, with the file name first.
    EXPECT_EQ(rows[0], "DataSet filename: AA400012.000");
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Edition number: 2"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Compilation Scale Of Data: 45000"), rows.end());
    // The agency is named through the producer lists rather than shown as its number.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Source producing agency: IHO test data sets"), rows.end());
    // The data set row's GUID names the data set.
    zl::Bstr guid;
    ComPtr<IUnknown> owner;
    // With the data set row selected, GetSelectedObject returns the data set's GUID as text.
    EXPECT_EQ(inspector->GetSelectedObject(guid.put(), owner.put()), S_OK);
    EXPECT_EQ(guid.utf8().substr(0, 21), "{00000000-0000-0000-4");
    zl::Bstr text;
    EXPECT_EQ(inspector->FormatAttributes(db.get(), guid.get(), text.put()), S_OK);
    EXPECT_EQ(text.utf8().rfind("DataSet filename\rAA400012.000\rSource identification code\r", 0), 0u);
    size_t pairs = 0;
    for (char c : text.utf8()) pairs += c == '\r';
    // Each label and each value ends in CR, so 22 CRs mean 11 label and value pairs.
    EXPECT_EQ(pairs, 22u);
    // An object's text: label CR value CR.
    GUID id{};
    object->get_GUID(&id);
    zl::Bstr objectGuid(reinterpret_cast<const char16_t*>(zl::AnsiToUtf16(zl::GuidToString(id)).c_str()));
    EXPECT_EQ(inspector->FormatAttributes(db.get(), objectGuid.get(), text.put()), S_OK);
    EXPECT_NE(text.utf8().find("Colour\ryellow\r"), std::string::npos);
    zl::Bstr bad = zl::Bstr::FromUtf8("not a guid");
    // A string that is not a GUID, or a null database, gives E_INVALIDARG.
    EXPECT_EQ(inspector->FormatAttributes(db.get(), bad.get(), text.put()), E_INVALIDARG);
    EXPECT_EQ(inspector->FormatAttributes(nullptr, guid.get(), text.put()), E_INVALIDARG);
}

TEST(ObjectInspector, RecordsOfTheWrongSizeAddNothingAndListedOnesAreNotRepeated) {
    ComPtr<IGeoDatabase> db = OpenDatabase(Cell("AA400012"));
    ComPtr<IGeoObject> object = ByLnam(FirstDataSet(db.get()).get(), "071200000E090001");
    ComPtr<ObjectInspector> inspector = InspectorOn(db.get(), object.get());
    EXPECT_EQ(inspector->listRows().size(), 2u);
    InspectorEntry record{db.get(), {}};
    object->get_GUID(&record.id);
    zl::SafeArray sa = zl::SafeArray::Attach(SafeArrayCreateVector(VT_UI1, 0, sizeof record));
    std::memcpy(sa.get()->pvData, &record, sizeof record);
    VARIANT v = V(VT_ARRAY | VT_UI1);
    v.parray = sa.get();
    // AddInfo with a record already listed adds no row.
    EXPECT_EQ(inspector->AddInfo(v), S_OK);
    EXPECT_EQ(inspector->listRows().size(), 2u);
    // The same record through the database's IUnknown is the same record.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(db->QueryInterface(IUnknown::iid, identity.put_void()), S_OK);
    // The identity pointer must differ from db, so the next check compares objects through
    // IUnknown rather than raw pointers.
    ASSERT_NE(static_cast<void*>(identity.get()), static_cast<void*>(db.get()));
    record.owner = identity.get();
    std::memcpy(sa.get()->pvData, &record, sizeof record);
    EXPECT_EQ(inspector->AddInfo(v), S_OK);
    EXPECT_EQ(inspector->listRows().size(), 2u);
    zl::SafeArray eight = zl::SafeArray::Attach(SafeArrayCreateVector(VT_R8, 0, 4));
    VARIANT w = V(VT_ARRAY | VT_R8);
    w.parray = eight.get();
    // An array of doubles is no inspector record: SetInfo answers S_OK but clears every row.
    EXPECT_EQ(inspector->SetInfo(w), S_OK);
    EXPECT_TRUE(inspector->listRows().empty());
    // The windows follow: no list rows, no tabs, no attribute rows.
    EXPECT_EQ(inspector->listGrid()->getRowCount(), 0);
    EXPECT_EQ(inspector->tabContainer()->childCount(), 0);
    EXPECT_EQ(inspector->attributeGrid()->getRowCount(), 0);
    // The cleared inspector also hides the attribute grid.
    EXPECT_FALSE(IsWindowVisible(inspector->attributeGrid()->getWindow()));
}

TEST(ObjectInspector, LightsTableAndUnitsMode) {
    TempDir dir;
    const std::string fixture = dir.Write("FIX00002.json", R"js({
      "name": "FIX00002", "scale": 22000,
      "objects": [
        {"id": 1, "class": "BOYLAT", "point": [10.0, 50.0], "attributes": {"OBJNAM": "one|two"}, "slaves": [2]},
        {"id": 2, "class": "LIGHTS", "point": [10.0, 50.0],
         "attributes": {"LITCHR": 2, "COLOUR": [3, 4], "SIGPER": 4.0, "VALNMR": 5, "SIGGRP": "(2)"}},
        {"id": 3, "class": "DEPARE", "point": [10.1, 50.1], "attributes": {"DRVAL1": 10.0}}
      ]})js");
    ComPtr<IGeoDatabase> db = OpenDatabase(fixture);
    ComPtr<IGeoDataSet> ds = FirstDataSet(db.get());
    GUID id = {1, GDB_RCNM_FEATURE, 0, {'F', 'I', 'X', '0', '0', '0', '0', '2'}};
    ComPtr<IGeoObject> buoy;
    ASSERT_EQ(ds->GetObjectByGUID(&id, buoy.put()), S_OK);
    AttributeModel m;
    // The buoy's own rows are followed by those of its slave light, since the fixture lists object
    // 2 as its slave.
    m.FillObject(buoy.get(), kUnitsMetres);
    std::vector<std::pair<int, int>> kinds;
    for (const ModelRow& r : m.rows) kinds.emplace_back(r.kind, r.flags);
    // The name in two wide lines, then the lights: header, caption, RED row, GREEN row.
    const std::vector<std::pair<int, int>> want = {{1, 10}, {1, 12}, {2, 0}, {4, 1}, {4, 0}, {4, 6}};
    EXPECT_EQ(kinds, want);
    ASSERT_EQ(m.rows.size(), 6u);
    EXPECT_EQ(m.rows[2].slave, "LIGHTS");
    // The group header's data, 3, matches the three rows below it: caption, RED and GREEN.
    EXPECT_EQ(m.rows[2].data, 3);
    // The columns trace the fixture: LITCHR 2 gives "Fl", SIGGRP "(2)", colour 3 "RED", SIGPER 4.0
    // "4.0 s" and VALNMR 5 "5 M".
    EXPECT_EQ(m.rows[4].lights[0], "Fl");
    EXPECT_EQ(m.rows[4].lights[1], "(2)");
    EXPECT_EQ(m.rows[4].lights[2], "RED");
    EXPECT_EQ(m.rows[4].lights[4], "4.0 s");
    EXPECT_EQ(m.rows[4].lights[6], "5 M");
    EXPECT_EQ(m.rows[5].lights[2], "GREEN");
    // Each colour of [3, 4] gets a row; the second one leaves the character column empty.
    EXPECT_TRUE(m.rows[5].lights[0].empty());
    // ToggleGroup on the header row hides and then shows the rows of its group.
    m.ToggleGroup(2);
    EXPECT_FALSE(m.rows[3].visible);
    m.ToggleGroup(2);
    EXPECT_TRUE(m.rows[3].visible);

    // The light chosen on its own: its table alone, no attribute rows of its own.
    id.Data1 = 2;
    ComPtr<IGeoObject> light;
    ASSERT_EQ(ds->GetObjectByGUID(&id, light.put()), S_OK);
    AttributeModel lightRows;
    lightRows.FillObject(light.get(), kUnitsMetres);
    kinds.clear();
    for (const ModelRow& r : lightRows.rows) kinds.emplace_back(r.kind, r.flags);
    const std::vector<std::pair<int, int>> lightOnly = {{2, 0}, {4, 1}, {4, 0}, {4, 6}};
    EXPECT_EQ(kinds, lightOnly);

    id.Data1 = 3;
    ComPtr<IGeoObject> area;
    ASSERT_EQ(ds->GetObjectByGUID(&id, area.put()), S_OK);
    ComPtr<ObjectInspector> inspector = InspectorOn(db.get(), area.get());
    // Option 2 gives the same fathoms text as kUnitsFathoms: DRVAL1 10 m reads 5.4681 fathoms.
    zl::Variant fathoms(LONG(2));
    EXPECT_EQ(inspector->SetOption(*fathoms.ptr()), S_OK);
    inspector->Choose(1, false);
    ASSERT_FALSE(inspector->attributes().rows.empty());
    EXPECT_EQ(inspector->attributes().rows[0].master, "Depth range value 1: 5.4681 fathoms");
}

// --- hierarchy --------------------------------------------------------------------

TEST(Hierarchy, ObjectsOfTheS58CellsDoNotBelong) {
    ComPtr<IGeoDatabase> db = OpenDatabase(Cell("AA400012"));
    ComPtr<IGeoObject> object = ByLnam(FirstDataSet(db.get()).get(), "071200000E090001");
    // An S-58 object is not part of a hierarchy, so choosing it keeps the tabs.
    EXPECT_FALSE(HierarchyView::Belongs(object.get()));
    ComPtr<ObjectInspector> inspector = InspectorOn(db.get(), object.get());
    inspector->Choose(1, false);
    EXPECT_FALSE(inspector->showsHierarchy());
}

std::string CsiFixture(const TempDir& dir, const std::string& objects) {
    // The topic GUID of the fixture reappears in the hierarchy's action text after a '|'.
    return dir.Write("CSI00001.json", R"({"name": "CSI00001", "scale": 22000,
      "topic": "{00000000-0000-0000-4353-490000000000}", "objects": [)" + objects + "]}");
}

// Builds the GUID of object n in CSI00001; the result of GetObjectByGUID is not checked, so a
// missing object gives an empty pointer.
ComPtr<IGeoObject> Csi(IGeoDatabase* db, ULONG n) {
    GUID id = {n, GDB_RCNM_FEATURE, 0, {'C', 'S', 'I', '0', '0', '0', '0', '1'}};
    ComPtr<IGeoObject> o;
    db->GetObjectByGUID(&id, o.put());
    return o;
}

TEST(Hierarchy, StationAndCoverageUnderTheRootGroup) {
    TempDir dir;
    // Root (level 7) -> group (level 6) -> station (1) and coverage (2); a
    // second station with attribute 112 = 0 disables the buttons.
    ComPtr<IGeoDatabase> db = OpenDatabase(CsiFixture(dir, R"(
        {"id": 1, "class": 4, "point": [10, 50], "attributes": {"103": 7}, "peers": [2]},
        {"id": 2, "class": 4, "point": [10, 50], "attributes": {"103": 6}, "peers": [1, 3, 4, 5]},
        {"id": 3, "class": 1, "point": [10, 50], "peers": [2]},
        {"id": 4, "class": 2, "point": [10, 50], "peers": [2]},
        {"id": 5, "class": 1, "point": [10, 50], "attributes": {"112": [0]}, "peers": [2]})"));
    ComPtr<IGeoObject> coverage = Csi(db.get(), 4);
    ASSERT_TRUE(coverage);
    ASSERT_TRUE(HierarchyView::Belongs(coverage.get()));
    HierarchyView view;
    ASSERT_EQ(view.Show(coverage.get()), S_OK);
    // Three rows are shown for the coverage, the first two at indents 0 and 1.
    ASSERT_EQ(view.rows().size(), 3u);
    EXPECT_EQ(view.rows()[0].indent, 0);
    EXPECT_EQ(view.rows()[1].indent, 1);
    EXPECT_TRUE(view.rows()[0].current);  // the station next to the coverage
    EXPECT_TRUE(view.rows()[1].current);
    EXPECT_TRUE(view.rows()[2].current);  // the last station: its neighbour is the coverage
    EXPECT_TRUE(view.ButtonsEnabled(0));
    // Row 2 is station 5, whose attribute 112 reads 0, so its buttons are disabled.
    EXPECT_FALSE(view.ButtonsEnabled(2));
    const std::string action = view.ActionText(1, true);
    EXPECT_NE(action.find("|{00000000-0000-0000-4353-490000000000}"), std::string::npos);
}

TEST(Hierarchy, ShownInItsPanelInsteadOfTheTabs) {
    TempDir dir;
    ComPtr<IGeoDatabase> db = OpenDatabase(CsiFixture(dir, R"(
        {"id": 1, "class": 4, "point": [10, 50], "attributes": {"103": 7}, "peers": [2]},
        {"id": 2, "class": 4, "point": [10, 50], "attributes": {"103": 6}, "peers": [1, 3, 4, 5]},
        {"id": 3, "class": 1, "point": [10, 50], "peers": [2]},
        {"id": 4, "class": 2, "point": [10, 50], "peers": [2]},
        {"id": 5, "class": 1, "point": [10, 50], "attributes": {"112": [0]}, "peers": [2]})"));
    ComPtr<ObjectInspector> inspector = InspectorOn(db.get(), Csi(db.get(), 4).get());
    ASSERT_EQ(inspector->listRows().size(), 2u);
    inspector->Choose(1, false);
    ASSERT_TRUE(inspector->showsHierarchy());
    COITVPanel* panel = inspector->hierarchyPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(IsWindowVisible(panel->getWindow()));
    EXPECT_FALSE(IsWindowVisible(inspector->tabContainer()->tabControl()));
    // Every tree row starts out selected, matching the current flags in the view.
    ASSERT_EQ(panel->tree()->getRowCount(), 3);
    for (int row = 0; row < 3; ++row) EXPECT_TRUE(panel->tree()->isRowSelected(row)) << row;
    // The first current row is picked: its attributes beside the tree, the buttons enabled.
    EXPECT_EQ(panel->attributes()->getRowCount(), int(inspector->hierarchy().rows()[0].node->attributes.size()));
    EXPECT_FALSE(panel->showStation()->state() & toolkit::kButtonDisabled);
    panel->Pick(2);  // attribute 112 reads 0
    EXPECT_TRUE(panel->showStation()->state() & toolkit::kButtonDisabled);
    EXPECT_TRUE(panel->highlightCoverage()->state() & toolkit::kButtonDisabled);
    // While the hierarchy is shown there are no tabs, so selecting one is refused.
    EXPECT_EQ(inspector->SelectTab(0), E_INVALIDARG);  // no tabs while the hierarchy is shown
    // Back on the data set row the tabs return.
    inspector->Choose(0, false);
    EXPECT_FALSE(inspector->showsHierarchy());
    EXPECT_FALSE(IsWindowVisible(panel->getWindow()));
    EXPECT_TRUE(IsWindowVisible(inspector->tabContainer()->tabControl()));
}

TEST(Hierarchy, BrokenHierarchiesShowNothing) {
    struct Case {
        const char* name;
        const char* objects;
    } cases[] = {
        {"a station whose first relation is no group", R"(
            {"id": 1, "class": 1, "point": [10, 50], "peers": [2]},
            {"id": 2, "class": 2, "point": [10, 50], "peers": [1]})"},
        {"a level-6 group related to another level-6 group", R"(
            {"id": 1, "class": 1, "point": [10, 50], "peers": [2]},
            {"id": 2, "class": 4, "point": [10, 50], "attributes": {"103": 6}, "peers": [1, 3]},
            {"id": 3, "class": 4, "point": [10, 50], "attributes": {"103": 6}, "peers": [2]})"},
        {"groups of level 5 that climb to each other", R"(
            {"id": 1, "class": 1, "point": [10, 50], "peers": [2]},
            {"id": 2, "class": 4, "point": [10, 50], "attributes": {"103": 5}, "peers": [3]},
            {"id": 3, "class": 4, "point": [10, 50], "attributes": {"103": 5}, "peers": [2]})"},
    };
    // Each broken shape must end in E_FAIL with no rows; the level-5 cycle must also finish rather
    // than climb forever.
    for (const Case& c : cases) {
        TempDir dir;
        ComPtr<IGeoDatabase> db = OpenDatabase(CsiFixture(dir, c.objects));
        HierarchyView view;
        EXPECT_EQ(view.Show(Csi(db.get(), 1).get()), E_FAIL) << c.name;
        EXPECT_TRUE(view.rows().empty()) << c.name;
    }
}

// --- description files ---------------------------------------------------------------

TEST(Descriptions, FoldersNamesAndDamagedInput) {
    TempDir dir;
    dir.Write("bases/sub/Note.TXT", "line one\r\nline two");
    dir.Write("bases/a/b/pic.tif", "picture");
    // The link from bases/sub/loop back to bases forms a cycle that the folder search must not
    // follow endlessly.
    fs::create_directory_symlink(dir.path / "bases", dir.path / "bases/sub/loop");
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "BasesStore", (dir.path.string() + "/bases/").c_str());
    std::string text, path;
    // The search goes through subfolders; "NOTE.txt" finds sub/Note.TXT.
    EXPECT_EQ(LoadDescriptionText("NOTE.txt", nullptr, &text), S_OK);  // found without regard to case
    EXPECT_EQ(text, "line one\r\nline two");
    EXPECT_EQ(LoadDescriptionPicture("PIC.TIF", nullptr, &path), S_OK);
    // The picture is answered with its path in place, not copied, when no database is given.
    EXPECT_EQ(path, (dir.path / "bases/a/b/pic.tif").string());
    EXPECT_EQ(LoadDescriptionText("missing.txt", nullptr, &text), kDescrNotFound);
    // Names from chart data keep only their base name.
    EXPECT_EQ(DescriptionBaseName("..\\..\\etc\\passwd"), "passwd");
    EXPECT_EQ(DescriptionBaseName("../x/../../y.tif"), "y.tif");
    // ".." alone has no base name and is not found.
    EXPECT_EQ(DescriptionBaseName(".."), "");
    EXPECT_EQ(LoadDescriptionText("..", nullptr, &text), kDescrNotFound);
    // A registry value of one character gives no folder.
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "BasesStore", "\\");
    EXPECT_EQ(LoadDescriptionText("Note.TXT", nullptr, &text), kDescrNotFound);
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "BasesStore", "");
}

// Points the temporary folder at a private one for the life of the object.
struct ScopedTempFolder {
    TempDir dir;
    std::string old;
    bool had = false;
    ScopedTempFolder() {
        // The old value is recorded only when TMPDIR was set, so the destructor either restores it
        // or unsets it.
        if (const char* t = std::getenv("TMPDIR")) old = t, had = true;
        setenv("TMPDIR", dir.path.c_str(), 1);
    }
    ~ScopedTempFolder() {
        if (had) setenv("TMPDIR", old.c_str(), 1);
        else unsetenv("TMPDIR");
    }
};

TEST(Descriptions, StoredPicturesAreCopiedIntoNewFilesOnly) {
    const std::string original = kS58 + "/AA400012/AA400012/ENC_ROOT/AA400B.TIF";
    if (!fs::exists(original)) GTEST_SKIP() << "no chart data";
    ComPtr<IGeoDatabase> db = OpenDatabase(Cell("AA400012"));
    ScopedTempFolder temp;
    // A link leading nowhere takes its name too.
    const fs::path nowhere = temp.dir.path / "AA400B.TIF";
    // A dangling link under the picture's name must not be written through: "none" must not
    // appear.
    fs::create_symlink(temp.dir.path / "none", nowhere);
    std::string elsewhere;
    ASSERT_EQ(LoadDescriptionPicture("AA400B.TIF", db.get(), &elsewhere), S_OK);
    // The copy then goes to a name of its own rather than to the link's path.
    EXPECT_NE(elsewhere, nowhere.string());
    EXPECT_FALSE(fs::exists(temp.dir.path / "none")) << "the link is not followed";
    EXPECT_EQ(fs::file_size(elsewhere), fs::file_size(original));
    fs::remove(elsewhere);
    fs::remove(nowhere);
    // A link planted under the chart's name in the temporary folder.
    const fs::path victim = temp.dir.path / "victim", link = temp.dir.path / "AA400B.TIF";
    // victim holds four bytes, "kept"; after the copy it must still hold four.
    std::ofstream(victim) << "kept";
    fs::create_symlink(victim, link);
    std::string first, second;
    ASSERT_EQ(LoadDescriptionPicture("AA400B.TIF", db.get(), &first), S_OK);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(victim), 4u) << "the link is not followed";
    EXPECT_NE(first, link.string());
    // The copy lies in the temporary folder beside the link, as a regular file.
    EXPECT_EQ(fs::path(first).parent_path(), temp.dir.path);
    EXPECT_FALSE(fs::is_symlink(first));
    EXPECT_EQ(fs::file_size(first), fs::file_size(original));
    // A copy already there is not written again: the next one gets its own file.
    ASSERT_EQ(LoadDescriptionPicture("aa400b.tif", db.get(), &second), S_OK);
    EXPECT_NE(second, first);
    EXPECT_EQ(fs::file_size(second), fs::file_size(original));

    // The copy's failures through the file layer: nothing is left behind.
    const auto before = std::distance(fs::directory_iterator(temp.dir.path), fs::directory_iterator());
    for (const char* point : {"files.open", "files.write"}) {
        zl::faults::Arm(point, 0);
        std::string path;
        EXPECT_EQ(LoadDescriptionPicture("AA400B.TIF", db.get(), &path), kDescrNoTempCopy) << point;
        zl::faults::Reset();
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.dir.path), fs::directory_iterator()), before) << point;
    }
}

// The stored picture's copy as the inspector makes it: a file step failing
// (full disk, no access, device error) at any step leaves no file and
// answers kDescrNoTempCopy, or gives the whole copy; killed at any step, no
// name in the temporary folder holds part of a picture (a replacement's
// aside file apart).  After a failure, and after the next copy that follows
// a failure or a kill, no aside file is left in the temporary folder.
TEST(Descriptions, APictureCopyFailingOrKilledAtAnyStepIsWholeOrNone) {
    const std::string original = kS58 + "/AA400012/AA400012/ENC_ROOT/AA400B.TIF";
    if (!fs::exists(original)) GTEST_SKIP() << "no chart data";
    ComPtr<IGeoDatabase> db = OpenDatabase(Cell("AA400012"));
    ScopedTempFolder temp;
    // Reads a whole file as bytes, so every copy is compared with the original byte by byte.
    const auto bytes = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const std::string whole = bytes(original);
    const auto setup = [&] {
        // Empties the temporary folder before each swept run, so each run starts from nothing.
        for (const auto& e : fs::directory_iterator(temp.dir.path)) fs::remove(e.path());
    };
    // The files under a name, each of which must hold the whole picture.
    const auto named = [&](const std::string& when) {
        int there = 0;
        for (const auto& e : fs::directory_iterator(temp.dir.path)) {
            // Files ending in .zlpart are aside files and are not expected to hold the whole
            // picture.
            if (e.path().extension() == ".zlpart") continue;
            ++there;
            const std::string got = bytes(e.path());
            EXPECT_TRUE(got == whole) << e.path().filename() << " holds " << got.size() << " of " << whole.size()
                                      << " bytes, " << when;
        }
        return there;
    };
    HRESULT hr = S_OK;
    std::string path, copy;
    // The fourth argument is a second out-string of LoadDescriptionPicture; only path is checked
    // here.
    const auto op = [&] { hr = LoadDescriptionPicture("AA400B.TIF", db.get(), &path, &copy); };
    // Nothing but whole pictures in the temporary folder: no aside file.
    const auto nothingLeft = [&](const std::string& when) {
        const auto left = testsupport::LeftBehind({temp.dir.path.string()});
        EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << (left.empty() ? "" : left[0]) << ", "
                                  << when;
    };
    // The next copy, with nothing failing, succeeds whole and leaves nothing
    // beside it.  A copy answered with S_OK is its caller's to remove (as the
    // inspector does); a killed caller's copy stays, whole.
    const auto nextRun = [&](const std::string& when, bool killed) {
        // A copy that answered S_OK is removed before the next run, so that run's copy is the only
        // named file. After a kill the old copy stays, so the count is not checked.
        if (!killed && hr == S_OK) fs::remove(path);
        op();
        EXPECT_EQ(hr, S_OK) << "the next copy, " << when;
        const int there = named("the next copy, " + when);
        if (!killed) {
            EXPECT_EQ(there, 1) << "the next copy, " << when;
        }
        EXPECT_TRUE(bytes(path) == whole) << "the next copy, " << when;
        nothingLeft("after the next copy, " + when);
    };
    testsupport::SweepReport report("description picture copy");
    // The copy's middle is hundreds of alike block writes: its edges, where
    // every other kind of step is, and a spread of the writes between.
    const auto steps = testsupport::SweepFailuresAt(
        "files.*", testsupport::CommonFileErrors(), [](int count) { return testsupport::EdgeSteps(count, 16, 16); },
        setup, op, [&](int step, HRESULT error) {
            report.Step(step, [&] {
                const std::string when = "step " + std::to_string(step) + ", error " + std::to_string(error);
                nothingLeft(when);
                const int there = named(when);
                // Every entry must be a named whole picture: when the two counts match, no aside
                // file is left.
                EXPECT_EQ(std::distance(fs::directory_iterator(temp.dir.path), {}), there) << when;
                if (hr == S_OK) {
                    EXPECT_EQ(there, 1) << when;
                    EXPECT_TRUE(bytes(path) == whole) << when;
                } else {
                    EXPECT_EQ(hr, kDescrNoTempCopy) << when;
                    EXPECT_EQ(there, 0) << when;
                }
                nextRun(when, false);
            });
        });
    // A copy that took no file-layer step would make the sweep test nothing.
    ASSERT_GT(steps.count, 0) << "the copy takes the file layer's steps";
    // Every chosen step must have been reached by the copy.
    EXPECT_TRUE(steps.unreached.empty());
    // KillAt stops the copy at 12 of the steps; after each kill, whatever names are left must hold
    // whole pictures, and the next copy must succeed.
    report.KillAt("files.*", steps.count, 12, setup, op, [&](int step) {
        named("killed at step " + std::to_string(step));
        nextRun("killed at step " + std::to_string(step), true);
    });
    report.Print(steps.count);
}

TEST(Descriptions, FolderTextsAreReadThroughTheFileLayerUpToTheirCap) {
    TempDir dir;
    dir.Write("bases/note.txt", "a note");
    // One byte over kMaxDescriptionText, which must be refused rather than read.
    dir.Write("bases/big.txt", std::string(std::size_t(kMaxDescriptionText) + 1, 'x'));
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "BasesStore", (dir.path.string() + "/bases/").c_str());
    std::string text = "before";
    // An oversized file gives E_OUTOFMEMORY and leaves the text untouched.
    EXPECT_EQ(LoadDescriptionText("big.txt", nullptr, &text), E_OUTOFMEMORY);
    EXPECT_EQ(text, "before");
    for (const char* point : {"files.open", "files.read"}) {
        zl::faults::Arm(point, 0);
        // A failed open or read gives kDescrUnreadable; the text still reads "before" after both.
        EXPECT_EQ(LoadDescriptionText("note.txt", nullptr, &text), kDescrUnreadable) << point;
        zl::faults::Reset();
    }
    EXPECT_EQ(text, "before");
    // Upper case finds note.txt, and the text is now replaced.
    EXPECT_EQ(LoadDescriptionText("NOTE.TXT", nullptr, &text), S_OK);
    EXPECT_EQ(text, "a note");
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "BasesStore", "");
}

TEST(Descriptions, DamagedDescriptionRecordsAreReadOnlyWhereTheyReach) {
    // A data set description shorter than its fields: only what it holds is read.
    zl::SafeArray sa = zl::SafeArray::Attach(SafeArrayCreateVector(VT_UI1, 0, 30));
    std::memset(sa.get()->pvData, 'A', 30);
    DataSetDescriptionView d;
    ASSERT_TRUE(ReadDataSetDescription(sa.get(), &d));
    LONG scale = 0;
    WORD edition = 0;
    // A LONG at 16 ends at byte 20 and a WORD at 24 ends at 26, both within 30; a LONG at 52 lies
    // outside.
    EXPECT_TRUE(d.Read(16, &scale));
    EXPECT_TRUE(d.Read(24, &edition));
    LONG agency = 0;
    EXPECT_FALSE(d.Read(52, &agency));
    EXPECT_EQ(d.Text(60, 252), "");
    // Text at 20 with no terminator stops at the record's end: 30 - 20 = 10 characters.
    EXPECT_EQ(d.Text(20, 252), std::string(10, 'A'));  // an unterminated text stops at the record's end
    // A null array gives no view.
    EXPECT_FALSE(ReadDataSetDescription(nullptr, &d));
}

}  // namespace
}  // namespace chartinfo
