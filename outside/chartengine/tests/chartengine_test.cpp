// The chart engine stand-in against the real S-58 cells (read a second
// time, independently, through GDAL's C API here) and against fixtures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "enginetest/EngineFixture.h"
#include "geokit/geokit.h"
#include "platform/codepage.h"
#include "platform/comobject.h"
#include "platform/faults.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "testsupport/projection_stub.h"
#include "testsupport/require_test_data.h"

#include <gdal.h>  // after the platform headers: GDAL's TRUE and FALSE are macros
#include <ogr_api.h>
#include <cpl_error.h>

using namespace enginetest;

// These tests read the S-58 cells: without them none runs.
const bool kS58Required = testsupport::RequireTestData({testsupport::S58Folder()});

// GDAL's S-57 reader loses a copy of a file name when an update sequence is
// broken (the cell AA500010 is broken on purpose): not ours to free.  GDAL
// has no frame pointers, so the leak is matched by its library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgdal\n"; }

namespace {

// --- an independent reading of a cell -------------------------------------------

struct GdalCell {
    // Null when GDALOpenEx fails. The destructor closes only a non-null handle; ForEachFeature
    // does not check it, so callers construct this only for a cell the engine has already opened.
    GDALDatasetH ds = nullptr;
    // The primitives flag picks between the two option lists below. Each list is a null-terminated
    // string array, as GDALOpenEx expects for its open options.
    explicit GdalCell(const std::string& path, bool primitives = false) {
        GDALAllRegister();
        // A quiet handler keeps GDAL from printing errors about the damaged cells. It is
        // process-wide, so it stays in force after this object is gone.
        CPLSetErrorHandler(CPLQuietErrorHandler);  // the S-58 cells are damaged on purpose
        // With primitives, the S-57 reader also returns the node, edge and face layers and their
        // linkages, and adds no depth to soundings. UPDATES=APPLY makes GDAL read the cell with
        // its update files merged in, which is what the engine is compared against.
        const char* withPrimitives[] = {"UPDATES=APPLY", "RETURN_PRIMITIVES=ON", "RETURN_LINKAGES=ON",
                                        "LNAM_REFS=ON", "SPLIT_MULTIPOINT=OFF", "ADD_SOUNDG_DEPTH=OFF", nullptr};
        // SPLIT_MULTIPOINT=OFF keeps a multipoint feature as one feature, so a sounding group
        // counts once. This matches the engine's one object per record in the per-class counts.
        // LNAM_REFS=ON adds the LNAM_REFS and FFPT_RIND fields that the slave test reads.
        const char* plain[] = {"UPDATES=APPLY", "LNAM_REFS=ON", "SPLIT_MULTIPOINT=OFF", nullptr};
        // GDAL_OF_VECTOR restricts the open to vector drivers; the allowed-driver and sibling-file
        // arguments are left null.
        ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, primitives ? withPrimitives : plain, nullptr);
    }
    ~GdalCell() {
        if (ds) GDALClose(ds);
    }
    // Calls f once for each feature of each layer, except the identification layer and the
    // primitive layers. The feature is destroyed as soon as f returns, so f must copy out anything
    // it needs and not keep the handle.
    template <class F>
    void ForEachFeature(F&& f) const {
        for (int i = 0; i < GDALDatasetGetLayerCount(ds); ++i) {
            OGRLayerH layer = GDALDatasetGetLayer(ds, i);
            const std::string name = OGR_L_GetName(layer);
            // DSID holds the dataset identification and the other four are primitive layers.
            // Skipping them leaves only feature objects, which are what the engine hands out as
            // IGeoObjects.
            if (name == "DSID" || name == "IsolatedNode" || name == "ConnectedNode" || name == "Edge" || name == "Face")
                continue;
            // Resetting makes each call read the layer from its first feature, even if an earlier
            // pass left it at the end.
            OGR_L_ResetReading(layer);
            while (OGRFeatureH feat = OGR_L_GetNextFeature(layer)) {
                f(feat);
                OGR_F_Destroy(feat);
            }
        }
    }
};

// Reads the object's LNAM property as UTF-8. Any result that is not a BSTR gives the empty string,
// so every such object shares the key "" in the maps built from it.
std::string Lnam(IGeoObject* o) {
    zl::Variant v;
    o->get_Property(GDB_OBJPROP_LNAM, v.put());
    return v.vt() == VT_BSTR ? zl::BstrToUtf8(v.ptr()->bstrVal) : std::string();
}

// Collects every object of every data set in iterator order. Each loop ends at the first call that
// does not return S_OK, so an error stops the walk just as the end does.
std::vector<ComPtr<IGeoObject>> AllObjects(IGeoDatabase* db) {
    std::vector<ComPtr<IGeoObject>> out;
    ComPtr<IGeoDataSetIterator> sets;
    db->CreateDataSetIterator(sets.put());
    ComPtr<IGeoDataSet> ds;
    while (sets->NextIGeoDataSet(1, ds.put(), nullptr) == S_OK) {
        ComPtr<IGeoObjectIterator> it;
        ds->CreateObjectIterator(it.put());
        ComPtr<IGeoObject> o;
        while (it->Next(1, o.put(), nullptr) == S_OK) out.push_back(o);
    }
    return out;
}

// Copies the metrics SAFEARRAY into 32-bit words; cElements is taken as a count of bytes. A
// trailing part of fewer than four bytes is dropped. A failed get_Metrics gives an empty vector,
// which callers treat as "no geometry". The array belongs to the caller and is destroyed here.
std::vector<std::uint32_t> MetricsWords(IGeoObject* o) {
    SAFEARRAY* sa = nullptr;
    if (o->get_Metrics(&sa) != S_OK) return {};
    void* data = nullptr;
    SafeArrayAccessData(sa, &data);
    const UINT bytes = sa->rgsabound[0].cElements;
    std::vector<std::uint32_t> words(bytes / 4);
    std::memcpy(words.data(), data, words.size() * 4);
    SafeArrayUnaccessData(sa);
    SafeArrayDestroy(sa);
    return words;
}

// The word is reinterpreted as a signed LONG before conversion, so coordinates west of Greenwich
// or south of the equator come out negative.
double Deg(std::uint32_t nrmWord) { return nrm2deg(LONG(nrmWord)); }

// Area in square degrees of a polygon's geometry array: the largest ring
// (the exterior; some test cells list a hole first) less the others.
double RingsArea(const std::vector<std::uint32_t>& w) {
    // Layout read here: word 10 is the ring count n, words 11 to 10+n are each ring's point count,
    // and lon/lat pairs follow from word 11+n. For example, with n=2 the counts are w[11] and
    // w[12] and the first x is w[13].
    const std::uint32_t n = w[10];
    size_t at = 11 + n;
    std::vector<double> rings;
    for (std::uint32_t r = 0; r < n; ++r) {
        const std::uint32_t count = w[11 + r];
        double a = 0;
        // Shoelace sum over consecutive point pairs. No closing leg from the last point to the
        // first is added, so a ring must repeat its first point at the end. The fixtures and
        // polygon geometry list rings that way.
        for (std::uint32_t k = 0; k + 1 < count; ++k) {
            const double x0 = Deg(w[at + 2 * k]), y0 = Deg(w[at + 2 * k + 1]);
            const double x1 = Deg(w[at + 2 * k + 2]), y1 = Deg(w[at + 2 * k + 3]);
            a += x0 * y1 - x1 * y0;
        }
        // The absolute value makes the result independent of whether a ring winds clockwise or
        // counter-clockwise.
        rings.push_back(std::fabs(a / 2));
        at += 2 * count;
    }
    // 2*largest minus the sum of all rings equals largest minus the holes. With rings of 4 and 1
    // this gives 8 - 5 = 3. No rings gives 0.
    const double largest = rings.empty() ? 0 : *std::max_element(rings.begin(), rings.end());
    double total = 2 * largest;
    for (double a : rings) total -= a;
    return total;
}

// A projection onto dots of 64 nrm units, y growing northward.
struct DotsProjection : zl::ComObject<DotsProjection, testsupport::ProjectionStub> {
    // Integer division truncates toward zero. x comes from longitude and y from latitude, so y
    // grows northward, unlike screen coordinates.
    HRESULT Geo2MapPoints(const GeoPoint* g, POINT* p, ULONG n) override {
        for (ULONG i = 0; i < n; ++i) p[i] = {g[i].La / 64, g[i].Fi / 64};
        return S_OK;
    }
};

// The GUID of feature `id` of a fixture data set (names of eight characters or fewer).
GUID FixtureObjectGuid(const char* dataSet, ULONG id) {
    // g{} zeroes the GUID, so a name shorter than eight characters leaves zero bytes in Data4.
    // Data3 stays zero. The same layout is built by hand in LinksBoundariesAndGuidsOfAFixture.
    GUID g{};
    std::memcpy(g.Data4, dataSet, std::min<size_t>(std::strlen(dataSet), 8));
    g.Data1 = id;
    g.Data2 = GDB_RCNM_FEATURE;
    return g;
}

class EngineTest : public ::testing::Test {
protected:
    // Clears any armed fault after each test, so a fault that never fired cannot fail a call in
    // the next test.
    void TearDown() override { zl::faults::Reset(); }
};

// --- S-58 cells --------------------------------------------------------------------------

TEST_F(EngineTest, EveryS58CellOpensOrIsReportedAndHoldsWhatGdalReads) {
    // Counts only the cells that must open; the other two are checked for E_FAIL and skipped.
    int opened = 0;
    for (const std::string& cell : S58Cells()) {
        const std::string name = std::filesystem::path(cell).stem().string();
        HRESULT hr = S_OK;
        ComPtr<IGeoDatabase> db = OpenDatabase(cell, &hr);
        if (name == "AA500004" || name == "AA500010") {
            EXPECT_EQ(hr, E_FAIL) << cell;  // arcs unknown to the driver; a broken update sequence
            continue;
        }
        ASSERT_TRUE(db) << cell;
        ++opened;
        GdalCell ref(cell);
        // Counts per class code on each side. Equal maps mean every class has exactly as many
        // objects as GDAL's OBJL values, whatever order they come in.
        std::map<LONG, int> expected, actual;
        ref.ForEachFeature([&](OGRFeatureH f) { ++expected[OGR_F_GetFieldAsInteger(f, OGR_F_GetFieldIndex(f, "OBJL"))]; });
        for (auto& o : AllObjects(db.get())) {
            LONG code = 0;
            o->get_ClassCode(&code);
            ++actual[code];
        }
        EXPECT_EQ(actual, expected) << cell;
    }
    // The total number of S-58 cells in the folder that must open.
    EXPECT_EQ(opened, 34);
}

TEST_F(EngineTest, AFolderOpensTheCellsItCanAndListsTheOthers) {
    HRESULT hr = S_OK;
    // A folder opens even though two of its cells fail. Their file names must then appear in the
    // load log.
    ComPtr<IGeoDatabase> db = OpenDatabase(S58Folder(), &hr);
    ASSERT_TRUE(db);
    zl::Bstr errors;
    db.as<IGeoDatabaseLoadLog>()->get_LoadErrors(errors.put());
    const std::string text = errors.utf8();
    EXPECT_NE(text.find("AA500004.000"), std::string::npos);
    EXPECT_NE(text.find("AA500010.000"), std::string::npos);
    ComPtr<IGeoDataSetIterator> it;
    db->CreateDataSetIterator(it.put());
    // previous starts at the largest ULONG, so the first scale always passes the ordering check.
    ULONG count = 0, scale = 0, previous = 0xFFFFFFFFu;
    GUID g{};
    ComPtr<IGeoDataSet> ds;
    while (it->NextIGeoDataSet(1, ds.put(), nullptr) == S_OK) {
        ds->get_Scale(&scale);
        EXPECT_LE(scale, previous);  // smallest compilation scale first
        previous = scale;
        ++count;
    }
    // After Reset, walking the same iterator by GUID must yield as many data sets as the walk by
    // interface.
    it->Reset();
    ULONG again = 0;
    while (it->Next(1, &g, nullptr) == S_OK) ++again;
    EXPECT_EQ(count, again);
    EXPECT_GE(count, 30u);
}

// Compares each area object's assembled rings with GDAL's polygon for the same LNAM. Only polygons
// GDAL itself finds valid are used.
TEST_F(EngineTest, AreasAssembledFromEdgesCoverWhatGdalAssembles) {
    int compared = 0;
    for (const std::string& cell : S58Cells()) {
        ComPtr<IGeoDatabase> db = OpenDatabase(cell);
        // Cells that fail to open (the two broken ones) are skipped here without a check.
        if (!db) continue;
        std::map<std::string, double> gdalArea;
        GdalCell ref(cell);
        ref.ForEachFeature([&](OGRFeatureH f) {
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            if (g && wkbFlatten(OGR_G_GetGeometryType(g)) == wkbPolygon && OGR_G_IsValid(g))
                gdalArea[OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "LNAM"))] = OGR_G_Area(g);
        });
        for (auto& o : AllObjects(db.get())) {
            ULONG type = 0;
            o->get_MetricsType(&type);
            auto it = gdalArea.find(Lnam(o.get()));
            // Skips non-area objects and objects without a valid GDAL polygon; objects with no
            // LNAM fall here too.
            if (type != egtAreas || it == gdalArea.end()) continue;
            // Tolerance is 1e-9 absolute plus 1e-5 relative. For example, an area of 0.01 square
            // degrees may differ by about 1.01e-7.
            EXPECT_NEAR(RingsArea(MetricsWords(o.get())), it->second, 1e-9 + it->second * 1e-5)
                << cell << " " << Lnam(o.get());
            ++compared;
        }
    }
    EXPECT_GT(compared, 500);
}

TEST_F(EngineTest, ChainsCarryEdgesQualityAndBoundaryFlags) {
    ComPtr<IGeoDatabase> db = OpenDatabase(S58Cell("AA400002"));
    ASSERT_TRUE(db);
    // Projects every area and line object with no clipping rectangle, so each call returns its
    // full chains.
    auto projection = DotsProjection::MakeObject();
    int limitChains = 0, qualityChains = 0, sharedUsers = 0;
    for (auto& o : AllObjects(db.get())) {
        TMapMetrics mm;
        TMapMetrics__init(&mm, 0);
        // mm is initialised for every object and cleared on each path, including the skipped ones,
        // so no projection result leaks between iterations.
        if (o->CreateProjection(projection.get(), nullptr, &mm) != S_OK || (mm.egt != egtAreas && mm.egt != egtLines)) {
            TMapMetrics__clear(&mm);
            continue;
        }
        ULONG total = 0;
        // For each polygon, the point counts of its chains must add up to the polygon's point
        // total in anPolyPoints.
        for (ULONG p = 0; p < mm.PC.nPolygones; ++p) {
            ULONG chainPoints = 0;
            for (ULONG c = 0; c < mm.PC.aPolygons[p].nChains; ++c) {
                const TMapMetrics_TPC_Chain& ch = mm.PC.aPolygons[p].aChains[c];
                chainPoints += ch.nPoints;
                // Every chain of every area or line must carry the shared-edge flag.
                EXPECT_TRUE(ch.dwFlags & TMM_CHAIN_SHARED_EDGE);
                limitChains += (ch.dwFlags & GDB_CHAIN_NOT_BOUNDARY) ? 1 : 0;
                qualityChains += ch.abReserved[0] ? 1 : 0;
                GUID id;
                // The chain's 16-byte id is copied into a GUID to look the edge up through the
                // object.
                std::memcpy(&id, ch.id, 16);
                ComPtr<IUnknown> edge;
                // Only the first five edges that resolve are checked. For each, the objects that
                // use the edge must include the object being projected.
                if (sharedUsers < 5 && o->GetGeoMetricsByGUID(&id, edge.put()) == S_OK) {
                    ComPtr<IEnumGeoObjectRelations> users;
                    ASSERT_EQ(edge.as<IGeoMetrics>()->EnumObjects(users.put()), S_OK);
                    ComPtr<IGeoObject> u;
                    bool self = false;
                    GUID mine, theirs;
                    o->get_GUID(&mine);
                    while (users->Next(1, u.put(), nullptr) == S_OK) {
                        u->get_GUID(&theirs);
                        self = self || theirs == mine;
                    }
                    EXPECT_TRUE(self);
                    ++sharedUsers;
                }
            }
            EXPECT_EQ(chainPoints, mm.PC.anPolyPoints[p]);
            total += mm.PC.anPolyPoints[p];
        }
        // A projected area or line must hold at least two points in all.
        EXPECT_GT(total, 1u);
        TMapMetrics__clear(&mm);
    }
    EXPECT_GT(limitChains, 0);   // coverage and depth areas meet the data limit
    EXPECT_GT(qualityChains, 0);  // a few edges carry QUAPOS
    // Exactly five, because the lookups stop once five edges have been checked.
    EXPECT_EQ(sharedUsers, 5);
}

TEST_F(EngineTest, SlavesFollowTheMastersReferences) {
    const std::string cell = S58Cell("AA400002");
    ComPtr<IGeoDatabase> db = OpenDatabase(cell);
    ASSERT_TRUE(db);
    std::map<std::string, std::set<std::string>> expected;
    GdalCell ref(cell);
    ref.ForEachFeature([&](OGRFeatureH f) {
        // The field indexes are looked up on each feature: features of different layers carry
        // different fields.
        const int refs = OGR_F_GetFieldIndex(f, "LNAM_REFS"), rind = OGR_F_GetFieldIndex(f, "FFPT_RIND");
        // Features without LNAM_REFS, or with the field null, expect no slaves and add nothing to
        // the map.
        if (refs < 0 || !OGR_F_IsFieldSetAndNotNull(f, refs)) return;
        char** lnams = OGR_F_GetFieldAsStringList(f, refs);
        int n = 0;
        const int* roles = OGR_F_GetFieldAsIntegerList(f, rind, &n);
        const std::string self = OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "LNAM"));
        for (int k = 0; lnams && lnams[k]; ++k)
            if (k < n && roles[k] == 2) expected[self].insert(lnams[k]);
    });
    ASSERT_FALSE(expected.empty());
    int masters = 0;
    for (auto& o : AllObjects(db.get())) {
        ComPtr<IEnumGeoObjectRelations> slaves;
        // Every object must answer EnumSlaves with S_OK, even when it has no slaves.
        ASSERT_EQ(o->EnumSlaves(slaves.put()), S_OK);
        std::set<std::string> actual;
        ComPtr<IGeoObject> s;
        while (slaves->Next(1, s.put(), nullptr) == S_OK) {
            actual.insert(Lnam(s.get()));
            ComPtr<IGeoObject> master;
            // Each slave must be able to reach a master back through get_Master.
            ASSERT_EQ(s->get_Master(master.put()), S_OK);
        }
        auto it = expected.find(Lnam(o.get()));
        // Objects GDAL lists no slaves for must enumerate none.
        EXPECT_EQ(actual, it == expected.end() ? std::set<std::string>{} : it->second) << Lnam(o.get());
        masters += actual.empty() ? 0 : 1;
    }
    // The number of objects with at least one slave must equal the number of masters GDAL lists,
    // so no master is missed and none is invented.
    EXPECT_EQ(masters, int(expected.size()));
}

TEST_F(EngineTest, AttributesAreTypedAsTheCallersReadThem) {
    const std::string cell = S58Cell("AA400002");
    ComPtr<IGeoDatabase> db = OpenDatabase(cell);
    ASSERT_TRUE(db);
    std::map<std::string, OGRFeatureH> byLnam;
    GdalCell ref(cell);
    int checked = 0;
    auto objects = AllObjects(db.get());
    std::map<std::string, IGeoObject*> engine;
    // Indexes the engine's objects by LNAM so that GDAL's features can be matched to them.
    for (auto& o : objects) engine[Lnam(o.get())] = o.get();
    ref.ForEachFeature([&](OGRFeatureH f) {
        // operator[] yields null for an LNAM the engine lacks. The ASSERT below then returns only
        // from this lambda, skipping the rest of that feature while the test goes on.
        IGeoObject* o = engine[OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "LNAM"))];
        ASSERT_TRUE(o);
        for (const char* acronym : {"VALSOU", "DRVAL1", "SCAMIN", "COLOUR", "OBJNAM", "CATLIT", "BOYSHP"}) {
            const int i = OGR_F_GetFieldIndex(f, acronym);
            LONG code = 0;
            // Acronyms are turned into codes through the dictionary. The const_cast is there only
            // because the interface takes a non-const char*.
            ASSERT_EQ(db.as<IGeoDatabaseDictionary>()->GetAttributeCode(const_cast<char*>(acronym), &code), S_OK);
            ComPtr<IGeoAttribute> a;
            const HRESULT hr = o->GetAttribute(code, a.put());
            ASSERT_TRUE(a);
            // An attribute that is absent, or null in GDAL, must give S_FALSE from GetAttribute.
            // An attribute object must still be handed out.
            if (i < 0 || !OGR_F_IsFieldSetAndNotNull(f, i)) {
                EXPECT_EQ(hr, S_FALSE);
                continue;
            }
            ASSERT_EQ(hr, S_OK);
            ULONG size = 0;
            // GetValueSize first, then GetValue with exactly that size.
            a->GetValueSize(&size);
            std::vector<BYTE> bytes(size);
            ASSERT_EQ(a->GetValue(size, bytes.data()), S_OK);
            zl::Variant v;
            a->get_VariantValue(v.put());
            const std::string name = acronym;
            // Depths are stored as an 8-byte double equal to GDAL's value, while the variant form
            // is reported as VT_R4.
            if (name == "VALSOU" || name == "DRVAL1") {
                double d = 0;
                std::memcpy(&d, bytes.data(), 8);
                EXPECT_EQ(d, OGR_F_GetFieldAsDouble(f, i));
                EXPECT_EQ(v.vt(), VT_R4);
            } else if (name == "SCAMIN") {
                LONG s = 0;
                std::memcpy(&s, bytes.data(), 4);
                EXPECT_EQ(s, OGR_F_GetFieldAsInteger(f, i));
                EXPECT_EQ(v.vt(), VT_I4);
            } else if (name == "COLOUR" || name == "CATLIT") {
                char** items = OGR_F_GetFieldAsStringList(f, i);
                std::vector<WORD> words(bytes.size() / 2);
                std::memcpy(words.data(), bytes.data(), words.size() * 2);
                ASSERT_FALSE(words.empty());
                EXPECT_EQ(words[0], words.size() - 1);
                for (size_t k = 1; k < words.size(); ++k) EXPECT_EQ(words[k], std::atoi(items[k - 1]));
                EXPECT_EQ(v.vt(), VT_ARRAY | VT_UI1);
            } else if (name == "OBJNAM") {
                EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), OGR_F_GetFieldAsString(f, i));
                EXPECT_EQ(v.vt(), VT_BSTR);
            } else {
                WORD e = 0;
                ASSERT_EQ(a->GetValue(2, reinterpret_cast<BYTE*>(&e)), S_OK);
                EXPECT_EQ(e, OGR_F_GetFieldAsInteger(f, i));
                EXPECT_EQ(v.vt(), VT_UI1);
            }
            ++checked;
        }
    });
    // More than 50 attribute values must have been compared in all, so the test cannot pass by
    // finding almost nothing.
    EXPECT_GT(checked, 50);
}

TEST_F(EngineTest, DescriptionAndHeaderComeFromTheCellsIdentification) {
    ComPtr<IGeoDatabase> db = OpenDatabase(S58Cell("AA400002"));
    ASSERT_TRUE(db);
    GUID g{};
    // A data set GUID holds only the cell name in Data4; Data1 and Data2 stay zero.
    std::memcpy(g.Data4, "AA400002", 8);
    ComPtr<IGeoDataSet> ds;
    ASSERT_EQ(db->GetDataSetByGUID(&g, ds.put()), S_OK);
    SAFEARRAY* sa = nullptr;
    ASSERT_EQ(ds->get_Description(&sa), S_OK);
    // The description must be 576 bytes. Fields are read at fixed offsets: the name at 8, a LONG
    // at 16, a WORD at 24, a LONG at 48 and the file name as a C string at 316.
    ASSERT_EQ(sa->rgsabound[0].cElements, 576u);
    const BYTE* d = static_cast<const BYTE*>(sa->pvData);
    LONG scale = 0, agency = 0;
    std::memcpy(&scale, d + 16, 4);
    std::memcpy(&agency, d + 48, 4);
    EXPECT_EQ(scale, 45000);
    EXPECT_EQ(agency, 1810);
    EXPECT_EQ(std::memcmp(d + 8, "AA400002", 8), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(d + 316), "AA400002.000");
    WORD edition = 0;
    std::memcpy(&edition, d + 24, 2);
    EXPECT_EQ(edition, 2);
    SafeArrayDestroy(sa);
    zl::Variant header;
    ASSERT_EQ(ds->get_Header(header.put()), S_OK);
    // The header is a 34-entry VARIANT array indexed by the GDB_DSHDR_ constants, each with its
    // own variant type.
    ASSERT_EQ(header.vt(), VT_ARRAY | VT_VARIANT);
    const VARIANT* h = static_cast<const VARIANT*>(header.ptr()->parray->pvData);
    EXPECT_EQ(header.ptr()->parray->rgsabound[0].cElements, 34u);
    EXPECT_EQ(h[GDB_DSHDR_VDAT].vt, VT_UI1);
    EXPECT_EQ(h[GDB_DSHDR_VDAT].bVal, 17);
    EXPECT_EQ(h[GDB_DSHDR_SDAT].bVal, 10);
    EXPECT_EQ(h[GDB_DSHDR_CSCL].lVal, 45000);
    EXPECT_EQ(h[GDB_DSHDR_ISDT].vt, VT_DATE);
    // The legend's two-step dictionary read of the vertical datum's name.
    ComPtr<IGeoDatabaseDictionary> dict = db.as<IGeoDatabaseDictionary>();
    LONG verdat = 0;
    ASSERT_EQ(dict->GetAttributeCode(const_cast<char*>("VERDAT"), &verdat), S_OK);
    ULONG len = 0;
    // First the length of the value name, without its terminator.
    ASSERT_EQ(dict->GetValueNameLength(verdat, h[GDB_DSHDR_SDAT].bVal, &len), S_OK);
    // The buffer holds len characters plus the terminating NUL.
    std::string name(len + 1, '\0');
    ASSERT_EQ(dict->GetValueName(verdat, h[GDB_DSHDR_SDAT].bVal, len + 1, name.data()), S_OK);
    EXPECT_EQ(name.c_str(), std::string("Approximate lowest astronomical tide"));
    // A buffer with no room for the terminator must be refused with E_INVALIDARG.
    EXPECT_EQ(dict->GetValueName(verdat, h[GDB_DSHDR_SDAT].bVal, len, name.data()), E_INVALIDARG);
}

TEST_F(EngineTest, QueryOverAZoneFindsWhatAWalkOfAllObjectsFinds) {
    ComPtr<IGeoDatabase> db = OpenDatabase(S58Cell("AA400002"));
    ASSERT_TRUE(db);
    auto all = AllObjects(db.get());
    // Four zones: a small box, a larger one, a point-sized rectangle whose corners are equal, and
    // a box away from the cell that must find nothing.
    const GeoRect zones[] = {
        {{deg2nrm(60.93), deg2nrm(-32.37)}, {deg2nrm(60.95), deg2nrm(-32.35)}},
        {{deg2nrm(60.90), deg2nrm(-32.40)}, {deg2nrm(61.10), deg2nrm(-32.30)}},
        {{deg2nrm(60.9412896), deg2nrm(-32.3333333)}, {deg2nrm(60.9412896), deg2nrm(-32.3333333)}},
        {{deg2nrm(10.0), deg2nrm(10.0)}, {deg2nrm(10.1), deg2nrm(10.1)}},
    };
    for (const GeoRect& zone : zones) {
        std::set<std::string> expected, actual;
        for (auto& o : all) {
            auto w = MetricsWords(o.get());
            // Objects whose metrics are shorter than eleven words are left out of the expected
            // set.
            if (w.size() < 11) continue;
            // Metrics words 2 to 5 are read as the object's south-west and north-east corners.
            const GeoRect b{{LONG(w[2]), LONG(w[3])}, {LONG(w[4]), LONG(w[5])}};
            // The overlap test includes the boundaries, so a box that only touches the zone still
            // counts. This is why the point-sized zone can find objects.
            if (b.SW.La <= zone.NE.La && zone.SW.La <= b.NE.La && b.SW.Fi <= zone.NE.Fi && zone.SW.Fi <= b.NE.Fi)
                expected.insert(Lnam(o.get()));
        }
        GeoCover cover{};
        GeoCover__asn_GeoRect(&cover, &zone);
        ComPtr<IGeoDatabaseQuery> q;
        ASSERT_EQ(db->CreateQuery(q.put()), S_OK);
        // The same filter arguments are used by every query in these tests; only the cover
        // changes.
        ASSERT_EQ(q->SetMetricsFilter(&cover, 1, 1, 0xFFFFFFFFu), S_OK);
        ASSERT_EQ(q->Open(), S_OK);
        ComPtr<IGeoObject> o;
        while (q->Next(o.put()) == S_OK) actual.insert(Lnam(o.get()));
        q->Close();
        GeoCover__clear(&cover);
        EXPECT_EQ(actual, expected);
    }
}

// A cell astride the 180-degree meridian: its bounds, each object's, the
// query's regions and the coverage all run eastward across it, as Geokit's
// rectangles do.
TEST_F(EngineTest, RectanglesAcrossTheDateLineMeetWhatTheyCover) {
    // Four objects on both sides of the 180-degree meridian: points at 179.995 and -179.995, a
    // line between 179.998 and -179.998, and a point at -179.9.
    ComPtr<IGeoDatabase> db = OpenDatabase(WriteFixture("dateline", R"({"name": "DATELINE", "scale": 22000, "objects": [
        {"id": 1, "class": "OBSTRN", "point": [179.995, 10.0]},
        {"id": 2, "class": "WRECKS", "point": [-179.995, 10.0]},
        {"id": 3, "class": "DEPCNT", "line": [[[179.998, 10.01], [-179.998, 10.01]]]},
        {"id": 4, "class": "UWTROC", "point": [-179.9, 10.05]}]})"));
    ASSERT_TRUE(db);
    auto rect = [](double w, double s, double e, double n) {
        return GeoRect{{deg2nrm(w), deg2nrm(s)}, {deg2nrm(e), deg2nrm(n)}};
    };
    ComPtr<IGeoDataSetIterator> sets;
    ASSERT_EQ(db->CreateDataSetIterator(sets.put()), S_OK);
    ComPtr<IGeoDataSet> ds;
    ASSERT_EQ(sets->NextIGeoDataSet(1, ds.put(), nullptr), S_OK);
    GeoRect bounds{};
    ASSERT_EQ(ds->get_Boundaries(&bounds), S_OK);
    // SW.La is greater than NE.La, which marks a rectangle that runs eastward across the meridian.
    EXPECT_EQ(bounds.SW.La, deg2nrm(179.995));  // the short way round, not around the globe
    EXPECT_EQ(bounds.NE.La, deg2nrm(-179.9));
    struct Row {
        GeoRect region;
        std::set<std::string> found;
    } rows[] = {
        {rect(179.99, 9.99, -179.99, 10.02), {"0226000000010001", "0226000000020001", "0226000000030001"}},
        {rect(179.999, 10.005, -179.999, 10.02), {"0226000000030001"}},  // the line's middle only
        {rect(-179.999, 9.99, -179.99, 10.02), {"0226000000020001", "0226000000030001"}},
        {rect(179.99, 9.99, 179.996, 10.0), {"0226000000010001"}},
        {rect(-179.95, 10.04, 179.0, 10.06), {"0226000000040001"}},  // nearly the whole globe
        {rect(0.0, 9.0, 10.0, 11.0), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << nrm2deg(r.region.SW.La) << ".." << nrm2deg(r.region.NE.La));
        GeoCover cover{};
        GeoCover__asn_GeoRect(&cover, &r.region);
        ComPtr<IGeoDatabaseQuery> q;
        ASSERT_EQ(db->CreateQuery(q.put()), S_OK);
        ASSERT_EQ(q->SetMetricsFilter(&cover, 1, 1, 0xFFFFFFFFu), S_OK);
        ASSERT_EQ(q->Open(), S_OK);
        std::set<std::string> found;
        ComPtr<IGeoObject> o;
        while (q->Next(o.put()) == S_OK) found.insert(Lnam(o.get()));
        EXPECT_EQ(found, r.found);
        GeoCover fetched{};
        // GetCoverage must return S_OK for a region that holds objects and S_FALSE for one that
        // holds none. fetched is cleared either way.
        EXPECT_EQ(db->GetCoverage(&cover, 1, 0xFFFFFFFFu, &fetched), r.found.empty() ? S_FALSE : S_OK);
        GeoCover__clear(&fetched);
        GeoCover__clear(&cover);
    }
}

// Objects whose legs run far round the globe: each object's bounds hold
// every leg as it is drawn (the shorter way round from point to point, an
// area's ring closing from its last point to its first), not the shortest
// run that holds the points alone.
TEST_F(EngineTest, BoundsHoldEveryLegAsDrawn) {
    // Each object is built so that its legs or its closing leg take it far from the span its
    // points alone would give.
    const std::string fixture = R"({"name": "ROUNDGLB", "scale": 22000, "objects": [
        {"id": 1, "class": "DEPCNT", "line": [[[-180, 10], [-135, 10], [-90, 10], [-45, 10], [0, 10], [45, 10],
                                               [90, 10], [135, 10], [180, 10]]]},
        {"id": 2, "class": "DEPARE", "area": [[[0, 40], [100, 40], [-160, 41]]]},
        {"id": 3, "class": "DEPCNT", "line": [[[0, 50], [100, 50], [-160, 50]]]},
        {"id": 4, "class": "DEPCNT", "line": [[[170, 60], [-170, 60], [175, 60.5]]]},
        {"id": 5, "class": "DEPCNT", "line": [[[0, 70], [180, 70]]]}]})";
    ComPtr<IGeoDatabase> db = OpenDatabase(WriteFixture("roundglobe", fixture.c_str()));
    ASSERT_TRUE(db);
    auto rect = [](double w, double s, double e, double n) {
        return GeoRect{{deg2nrm(w), deg2nrm(s)}, {deg2nrm(e), deg2nrm(n)}};
    };
    ComPtr<IGeoDataSetIterator> sets;
    ASSERT_EQ(db->CreateDataSetIterator(sets.put()), S_OK);
    ComPtr<IGeoDataSet> ds;
    ASSERT_EQ(sets->NextIGeoDataSet(1, ds.put(), nullptr), S_OK);
    GeoRect bounds{};
    ASSERT_EQ(ds->get_Boundaries(&bounds), S_OK);
    // The unsigned difference wraps across the sign change. 0xFFFFFFFF means the bounds span the
    // whole circle, as the eight 45-degree legs of object 1 do.
    EXPECT_EQ(std::uint32_t(bounds.NE.La) - std::uint32_t(bounds.SW.La), 0xFFFFFFFFu) << "the whole circle";
    const std::string line = "0226000000010001", area = "0226000000020001", open = "0226000000030001",
                      back = "0226000000040001", half = "0226000000050001";
    struct Row {
        GeoRect region;
        std::set<std::string> found;
    } rows[] = {
        {rect(150, 9, 170, 11), {line}},               // the last leg, 135 to 180
        {rect(-175, 9, -170, 11), {line}},             // and the first
        {rect(-100, 39, -10, 42), {area}},             // the area's closing leg, -160 to 0
        {rect(-100, 49, -10, 51), {}},                 // the same line left open has no such leg
        {rect(110, 49, 150, 51), {open}},              // its second leg, 100 to -160 eastward
        {rect(-179, 59, -171, 61), {back}},            // out across the meridian and back
        {rect(90, 69, 100, 71), {half}},               // half a turn: eastward from 0
        {rect(-100, 69, -90, 71), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << nrm2deg(r.region.SW.La) << ".." << nrm2deg(r.region.NE.La) << " "
                                        << nrm2deg(r.region.SW.Fi));
        GeoCover cover{};
        GeoCover__asn_GeoRect(&cover, &r.region);
        ComPtr<IGeoDatabaseQuery> q;
        ASSERT_EQ(db->CreateQuery(q.put()), S_OK);
        ASSERT_EQ(q->SetMetricsFilter(&cover, 1, 1, 0xFFFFFFFFu), S_OK);
        ASSERT_EQ(q->Open(), S_OK);
        std::set<std::string> found;
        ComPtr<IGeoObject> o;
        while (q->Next(o.put()) == S_OK) found.insert(Lnam(o.get()));
        EXPECT_EQ(found, r.found);
        q->Close();
        GeoCover__clear(&cover);
    }
}

// --- fixtures -----------------------------------------------------------------------------------

const char* kTwoSets[] = {
    R"({"name": "FIXSMALL", "scale": 90000, "objects": [
        {"id": 1, "class": "OBSTRN", "point": [10.0, 50.0], "attributes": {"VALSOU": 2.5}},
        {"id": 2, "class": "M_COVR", "area": [[[9.9, 49.9], [9.9, 50.1], [10.1, 50.1], [10.1, 49.9], [9.9, 49.9]]],
         "attributes": {"CATCOV": 1}}]})",
    R"({"name": "FIXLARGE", "scale": 12000, "objects": [
        {"id": 5, "class": "WRECKS", "point": [10.01, 50.01], "attributes": {"32000": 7, "SCAMIN": 20000}},
        {"id": 6, "class": "UWTROC", "point": [10.02, 50.02]},
        {"id": 7, "class": "DEPARE", "area": [[[10.0, 50.0], [10.0, 50.03], [10.03, 50.03], [10.03, 50.0], [10.0, 50.0]]],
         "attributes": {"DRVAL1": 5.0, "DRVAL2": 10.0}, "slaves": [6]}]})",
};

// A drawing stream that only records the name of each data set the query announces through
// SetDataSet. Every other method accepts the call and does nothing.
class Sink : public zl::ComObject<Sink, IGeoDrawStream> {
public:
    std::vector<std::string> sets;
    HRESULT Reserved1(LPARAM, LPARAM) override { return S_OK; }
    HRESULT Reserved2(LPARAM, LPARAM) override { return S_OK; }
    HRESULT Reserved3(LPARAM, LPARAM, LPARAM) override { return S_OK; }
    HRESULT Reserved4(LPARAM, LPARAM, LPARAM) override { return S_OK; }
    HRESULT SetDataSet(IUnknown*, IGeoDataSet* ds) override {
        zl::Bstr name;
        ds->get_Name(name.put());
        sets.push_back(name.utf8());
        return S_OK;
    }
    HRESULT Reserved6(LPARAM, LPARAM) override { return S_OK; }
    HRESULT DrawBoundaries(IGeoDatabaseQuery*, IGeoProjection*, RECT*, void*, IMapViewport*) override { return S_OK; }
};

// Two fixture paths joined by "|" are opened as one database holding both data sets.
std::string TwoSets() {
    return WriteFixture("small", kTwoSets[0]) + "|" + WriteFixture("large", kTwoSets[1]);
}

// Drains the query, returning the class code of each object in the order Next hands them out.
std::vector<LONG> QueryClasses(IGeoDatabaseQuery* q) {
    std::vector<LONG> out;
    ComPtr<IGeoObject> o;
    while (q->Next(o.put()) == S_OK) {
        LONG c = 0;
        o->get_ClassCode(&c);
        out.push_back(c);
    }
    return out;
}

TEST_F(EngineTest, QueryHandsOutDataSetsInScaleOrderAndTellsTheDrawingStream) {
    ComPtr<IGeoDatabase> db = OpenDatabase(TwoSets());
    ASSERT_TRUE(db);
    ComPtr<IGeoDatabaseQuery> q;
    ASSERT_EQ(db->CreateQuery(q.put()), S_OK);
    auto sink = Sink::MakeObject();
    ComPtr<IConnectionPoint> cp;
    ASSERT_EQ(q.as<IConnectionPointContainer>()->FindConnectionPoint(IID_IGeoDrawStream, cp.put()), S_OK);
    DWORD cookie = 0;
    // Advising before Open lets the sink see the announcement of both data sets during the walk.
    ASSERT_EQ(cp->Advise(static_cast<IGeoDrawStream*>(sink.get()), &cookie), S_OK);
    ASSERT_EQ(q->Open(), S_OK);
    // Objects of FIXSMALL (scale 90000) come before those of FIXLARGE (scale 12000), matching the
    // order in which the sink heard the data sets.
    EXPECT_EQ(QueryClasses(q.get()), (std::vector<LONG>{86, 302, 159, 153, 42}));
    EXPECT_EQ(sink->sets, (std::vector<std::string>{"FIXSMALL", "FIXLARGE"}));
    // A scale beyond SCAMIN hides the wreck; the priority index puts areas first.
    _TObjectPriorityIndexEntry entries[] = {{42, GDB_GEOMETRY_ALL, 1, nullptr}, {153, GDB_GEOMETRY_ALL, 2, nullptr}};
    ULONG pcookie = 0;
    ASSERT_EQ(db->CreateObjectPriorityIndex(2, entries, &pcookie), S_OK);
    // A display scale of 50000 with no cover removes the wreck, whose SCAMIN is 20000; every other
    // object stays.
    ASSERT_EQ(q->SetMetricsFilter(nullptr, 50000, 1, 0xFFFFFFFFu), S_OK);
    ASSERT_EQ(q->SetObjectPriorityIndex(pcookie, 1), S_OK);
    ASSERT_EQ(q->Open(), S_OK);
    EXPECT_EQ(QueryClasses(q.get()), (std::vector<LONG>{86, 302, 153, 42}));
    // Switching the priority index off before the class filter returns the objects in data set
    // order: 42 (FIXLARGE's DEPARE) and 153 (its UWTROC).
    ASSERT_EQ(q->SetObjectPriorityIndex(pcookie, 0), S_OK);
    // The class list is matched regardless of case and the space after the comma is ignored.
    ASSERT_EQ(q->SetSemanticsFilter(const_cast<char*>("UWTROC, depare")), S_OK);
    ASSERT_EQ(q->Open(), S_OK);
    EXPECT_EQ(QueryClasses(q.get()), (std::vector<LONG>{42, 153}));
    cp->Unadvise(cookie);
    EXPECT_EQ(db->DeleteObjectPriorityIndex(pcookie), S_OK);
    // A deleted index cookie is invalid: a second delete must give E_INVALIDARG.
    EXPECT_EQ(db->DeleteObjectPriorityIndex(pcookie), E_INVALIDARG);
}

TEST_F(EngineTest, LinksBoundariesAndGuidsOfAFixture) {
    ComPtr<IGeoDatabase> db = OpenDatabase(TwoSets());
    ASSERT_TRUE(db);
    GUID g{};
    std::memcpy(g.Data4, "FIXLARGE", 8);
    g.Data1 = 5;
    g.Data2 = GDB_RCNM_FEATURE;
    ComPtr<IGeoObject> wreck;
    ASSERT_EQ(db->GetObjectByGUID(&g, wreck.put()), S_OK);
    ComPtr<IGeoAttribute> link;
    // The wreck's depth area link holds, as a LONG, the id of the area it lies in. Put in Data1,
    // that id finds the area in the same data set.
    ASSERT_EQ(wreck->GetAttribute(GDB_ATTR_DEPTH_AREA_LINK, link.put()), S_OK);
    LONG value = 0;
    ASSERT_EQ(link->GetValue(4, reinterpret_cast<BYTE*>(&value)), S_OK);
    g.Data1 = ULONG(value);
    ComPtr<IGeoDataSet> owner;
    wreck->get_Owner(owner.put());
    ComPtr<IGeoObject> area;
    ASSERT_EQ(owner->GetObjectByGUID(&g, area.put()), S_OK);
    LONG code = 0;
    area->get_ClassCode(&code);
    EXPECT_EQ(code, 42);
    ComPtr<IEnumGeoObjectRelations> slaves;
    area->EnumSlaves(slaves.put());
    ComPtr<IGeoObject> rock;
    // The DEPARE area lists object 6, the UWTROC, as its slave in the fixture.
    ASSERT_EQ(slaves->Next(1, rock.put(), nullptr), S_OK);
    rock->get_ClassCode(&code);
    EXPECT_EQ(code, 153);
    ComPtr<IGeoObjectIterator> boundaries;
    // FIXLARGE has no M_COVR object and answers EnumBoundaries with E_NOINTERFACE; FIXSMALL has
    // exactly one.
    EXPECT_EQ(owner->EnumBoundaries(boundaries.put()), E_NOINTERFACE);
    std::memcpy(g.Data4, "FIXSMALL", 8);
    g.Data1 = g.Data2 = 0;
    ComPtr<IGeoDataSet> small;
    ASSERT_EQ(db->GetDataSetByGUID(&g, small.put()), S_OK);
    ASSERT_EQ(small->EnumBoundaries(boundaries.put()), S_OK);
    ComPtr<IGeoObject> cover;
    EXPECT_EQ(boundaries->Next(1, cover.put(), nullptr), S_OK);
    EXPECT_EQ(boundaries->Next(1, cover.put(), nullptr), S_FALSE);
}

// A diagonal line, a triangle and a square with a square hole: each one's
// box reaches far beyond its outline.
const char* kOutlines = R"({"name": "FIXSHAPE", "scale": 22000, "objects": [
    {"id": 1, "class": "DEPCNT", "line": [[[10.0, 50.0], [10.1, 50.1]]]},
    {"id": 2, "class": "DEPARE", "area": [[[11.0, 50.0], [11.1, 50.0], [11.0, 50.1], [11.0, 50.0]]]},
    {"id": 3, "class": "DEPARE", "area": [[[12.0, 50.0], [12.1, 50.0], [12.1, 50.1], [12.0, 50.1], [12.0, 50.0]],
                                          [[12.03, 50.03], [12.07, 50.03], [12.07, 50.07], [12.03, 50.07], [12.03, 50.03]]]}]})";

TEST_F(EngineTest, AProjectionMeetsTheRectangleOnlyWhereTheOutlineDoes) {
    ComPtr<IGeoDatabase> db = OpenDatabase(WriteFixture("shapes", kOutlines));
    ASSERT_TRUE(db);
    auto projection = DotsProjection::MakeObject();
    // Degrees go to nrm and then to dots with the same division by 64 as DotsProjection, so these
    // RECTs share the projection's units.
    auto dots = [](double deg) { return LONG(deg2nrm(deg) / 64); };
    auto square = [&](double lon0, double lat0, double lon1, double lat1) {
        return RECT{dots(lon0), dots(lat0), dots(lon1), dots(lat1)};
    };
    // The line's last vertex in dots. The rectangle below starts there and touches the line only
    // at its corner.
    const LONG endX = dots(10.1), endY = dots(50.1);
    struct Row {
        ULONG id;
        RECT rc;
        HRESULT expected;
        const char* what;
    } rows[] = {
        {1, square(10.08, 50.01, 10.09, 50.02), S_FALSE, "inside the line's box, beside the line"},
        {1, square(10.049, 50.051, 10.051, 50.053), S_OK, "the line runs through, no vertex inside"},
        {1, RECT{endX, endY, endX + 5, endY + 5}, S_OK, "the line's end touches a corner"},
        {2, square(11.08, 50.08, 11.09, 50.09), S_FALSE, "inside the triangle's box, beyond its long side"},
        {2, square(11.01, 50.01, 11.02, 50.02), S_OK, "wholly inside the triangle"},
        {2, square(10.9, 49.9, 11.2, 50.2), S_OK, "the triangle wholly inside"},
        {3, square(12.04, 50.04, 12.06, 50.06), S_FALSE, "inside the hole"},
        {3, square(12.01, 50.01, 12.02, 50.02), S_OK, "between the rings"},
        {3, square(12.06, 50.06, 12.08, 50.08), S_OK, "across the hole's corner"},
    };
    for (const Row& r : rows) {
        GUID g = FixtureObjectGuid("FIXSHAPE", r.id);
        ComPtr<IGeoObject> o;
        ASSERT_EQ(db->GetObjectByGUID(&g, o.put()), S_OK);
        TMapMetrics mm;
        TMapMetrics__init(&mm, 0);
        RECT rc = r.rc;
        // S_OK when the outline itself meets the rectangle, S_FALSE when only the object's
        // bounding box does.
        EXPECT_EQ(o->CreateProjection(projection.get(), &rc, &mm), r.expected) << r.what;
        TMapMetrics__clear(&mm);
    }
}

TEST_F(EngineTest, TextsKeepEveryCharacterAsWideStringsAndTakeTheCodePageOnlyAsBytes) {
    // A degree sign, a Cyrillic letter, a euro sign and a CJK ideograph, given as UTF-8.
    const std::string text = "bearings 017\u00B0 and 197\u00B0, \u042F, \u20AC\u4E2D";
    const std::string fixture = R"({"name": "FIXTEXT", "objects": [{"id": 1, "class": "FOGSIG", "point": [10.0, 50.0],
        "attributes": {"OBJNAM": ")" + text + R"("}}]})";
    ComPtr<IGeoDatabase> db = OpenDatabase(WriteFixture("text", fixture));
    ASSERT_TRUE(db);
    GUID g = FixtureObjectGuid("FIXTEXT", 1);
    ComPtr<IGeoObject> o;
    ASSERT_EQ(db->GetObjectByGUID(&g, o.put()), S_OK);
    LONG objnam = 0;
    ASSERT_EQ(db.as<IGeoDatabaseDictionary>()->GetAttributeCode(const_cast<char*>("OBJNAM"), &objnam), S_OK);
    ComPtr<IGeoAttribute> a;
    ASSERT_EQ(o->GetAttribute(objnam, a.put()), S_OK);
    zl::Variant v;
    ASSERT_EQ(a->get_VariantValue(v.put()), S_OK);
    ASSERT_EQ(v.vt(), VT_BSTR);
    // The wide-string form must give back every character unchanged.
    EXPECT_EQ(zl::BstrToUtf8(v.ptr()->bstrVal), text);
    // The byte form: the degree sign and the Cyrillic letter exist in the
    // 8-bit code page; the euro sign there too; the ideograph does not.
    const std::string ansi = "bearings 017\xB0 and 197\xB0, \xDF, \x88?";
    ULONG size = 0;
    ASSERT_EQ(a->GetValueSize(&size), S_OK);
    // The byte size counts the terminating NUL.
    EXPECT_EQ(size, ansi.size() + 1);
    // Filling with 'x' makes any byte that GetValue fails to write show up in the comparison.
    std::string bytes(size, 'x');
    ASSERT_EQ(a->GetValue(size, reinterpret_cast<BYTE*>(bytes.data())), S_OK);
    EXPECT_EQ(bytes, ansi + '\0');
}

TEST_F(EngineTest, MalformedFixturesAreRefusedWithTheirReason) {
    struct Row {
        const char* json;
        const char* reason;
    } rows[] = {
        {"[1, 2]", "no object"},
        {R"({"objects": []})", "needs a name"},
        {R"({"name": "X", "objects": [{"id": 1, "class": "NOSUCH", "point": [0, 0]}]})", "unknown object class"},
        {R"({"name": "X", "objects": [{"id": 1, "class": "OBSTRN", "point": [0, 95]}]})", "outside the globe"},
        {R"({"name": "X", "objects": [{"id": 1, "class": "OBSTRN", "point": [0, 0], "slaves": [9]}]})", "unknown object"},
        {R"({"name": "X", "objects": [{"id": 1, "class": "OBSTRN", "area_edges": [[4]]}]})", "unknown edge"},
        {R"({"name": "X", "objects": [{"id": 1, "class": "OBSTRN", "point": [0, 0]},
                                       {"id": 1, "class": "OBSTRN", "point": [1, 0]}]})", "twice"},
        {R"({"name": "X", "objects": [{"id": 1, "class": "OBSTRN", "attributes": {"VALSOU": "deep"}}]})", "number"},
        {R"({"name": "X", "objects": [{"id": 1.5, "class": "OBSTRN"}]})", "integer"},
        {R"({"name": "X", "objects": [)", "parse"},
    };
    for (const Row& r : rows) {
        HRESULT hr = S_OK;
        const std::string path = WriteFixture("bad", r.json);
        ComPtr<IGeoDatabase> db;
        // The object is created directly rather than through OpenDatabase, so that it exists after
        // Initialize fails and its load log can be read.
        chartengine::CreateGeoDatabase(nullptr, IID_IGeoDatabase, db.put_void());
        const zl::Bstr label = zl::Bstr::FromUtf8(path);
        hr = db->Initialize(label.get());
        EXPECT_EQ(hr, E_FAIL) << r.json;
        zl::Bstr errors;
        db.as<IGeoDatabaseLoadLog>()->get_LoadErrors(errors.put());
        // Each reason is checked as a substring of the log, so the log may also hold other text.
        EXPECT_NE(errors.utf8().find(r.reason), std::string::npos) << errors.utf8();
    }
}

TEST_F(EngineTest, ARegisteredDatabaseIsFoundThroughTheRegistry) {
    // A registry store private to this process, under the temporary folder, so that runs do not
    // share keys.
    const auto store = std::filesystem::temp_directory_path() / ("zl-engine-reg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(store);
    zl::SetRegistryStorePath(store.string().c_str());
    const std::string folder = std::filesystem::path(WriteFixture("small", kTwoSets[0])).parent_path().string();
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar\\VPF\\Enum\\Fixtures", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string topic = "{B1A71F40-E933-11d3-9102-00105A1FEC4B}";
    // The key's Path names the fixture's folder and TopicID the topic; both are REG_SZ values, and
    // their sizes include the NUL.
    RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()), DWORD(folder.size() + 1));
    RegSetValueExA(key, "TopicID", 0, REG_SZ, reinterpret_cast<const BYTE*>(topic.c_str()), DWORD(topic.size() + 1));
    RegCloseKey(key);
    // A bare name is looked up under the registry's Enum key and opened from the folder stored
    // there.
    ComPtr<IGeoDatabase> db = OpenDatabase("Fixtures");
    ASSERT_TRUE(db);
    GUID t{};
    db->get_TopicID(&t);
    EXPECT_TRUE(t == GUID_VpfTopic);
    zl::Bstr name;
    db->get_Name(name.put());
    EXPECT_EQ(name.utf8(), "Fixtures");
    // A name that would address another key is never looked up.
    HRESULT hr = S_OK;
    // Because of the "..", the name is not treated as a key and is tried as a path instead, which
    // fails.
    EXPECT_FALSE(OpenDatabase("Fixtures\\..", &hr));
    EXPECT_EQ(hr, E_FAIL);  // taken as a path, which holds no data set
    std::filesystem::remove_all(store);
}

// Pictures are asked for by their code-page names and found as the path rule
// finds every file of the code page: a native name by its letters (Cyrillic
// ones too), never by its raw bytes taken for the code page's, and the name
// itself before another that differs only in case.
TEST_F(EngineTest, PicturesAreFoundByThePathRule) {
    namespace fs = std::filesystem;
    // A fresh folder holding one cell and the picture files. It is removed first, so files left by
    // an earlier run cannot answer a lookup.
    const fs::path folder = fs::temp_directory_path() / ("zl-engine-pictures-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(S58Cell("AA400012"), folder / "AA400012.000");
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    };
    write("Маяк.tif", "lighthouse");        // Cyrillic, in UTF-8 as Linux names it
    write("\xC3\x90.tif", "eth");            // "Ð": its bytes are "Гђ" in the code page
    write("\xE0" "b.tif", "invalid");        // no UTF-8: the byte of "а" in the code page
    write("AA400B.TIF", "exact");
    write("aa400b.tif", "other case");
    ComPtr<IGeoDatabase> db = OpenDatabase((folder / "AA400012.000").string());
    ASSERT_TRUE(db);
    ComPtr<IGeoPictureStorage> storage;
    ASSERT_EQ(db.as<IGeoPictureSource>()->GetPictureStorage(storage.put()), S_OK);
    // Returns up to 64 bytes of the named picture, or "(not found)" when OpenStream fails.
    const auto read = [&](const std::u16string& name) -> std::string {
        ComPtr<IStream> stream;
        if (storage->OpenStream(reinterpret_cast<LPCOLESTR>(name.c_str()), nullptr, 0, 0, stream.put()) != S_OK)
            return "(not found)";
        std::string text(64, '\0');
        ULONG got = 0;
        stream->Read(text.data(), ULONG(text.size()), &got);
        text.resize(got);
        return text;
    };
    const struct {
        std::u16string name;
        std::string expected;
    } cases[] = {
        {u"Маяк.tif", "lighthouse"},
        {u"МАЯК.TIF", "lighthouse"},
        {u"Гђ.tif", "(not found)"},
        {u"Ð.tif", "(not found)"},          // the code page cannot hold it
        {u"аb.tif", "(not found)"},
        {u"Аb.tif", "(not found)"},
        {u"AA400B.TIF", "exact"},
        {u"aa400b.tif", "other case"},
        {u"Маяк.tif/..", "(not found)"},
        {u"..", "(not found)"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.name), c.expected) << zl::Utf16ToUtf8(c.name);
    // The storage and the database are released before the folder is removed.
    storage = nullptr;
    db = nullptr;
    fs::remove_all(folder);
}

TEST_F(EngineTest, InjectedFailuresReachTheCaller) {
    ComPtr<IGeoDatabase> db = OpenDatabase(TwoSets());
    ASSERT_TRUE(db);
    ComPtr<IGeoDatabaseQuery> q;
    // The second argument picks which call fails: 0 fails the next call, 1 the one after it. Each
    // armed fault fires once, so the retry succeeds.
    zl::faults::Arm("chartengine.query.create", 0, E_OUTOFMEMORY);
    EXPECT_EQ(db->CreateQuery(q.put()), E_OUTOFMEMORY);
    ASSERT_EQ(db->CreateQuery(q.put()), S_OK);
    // With no result given, the armed fault makes the call return E_FAIL.
    zl::faults::Arm("chartengine.query.open", 0);
    EXPECT_EQ(q->Open(), E_FAIL);
    ASSERT_EQ(q->Open(), S_OK);
    zl::faults::Arm("chartengine.query.next", 1, E_UNEXPECTED);
    ComPtr<IGeoObject> o;
    EXPECT_EQ(q->Next(o.put()), S_OK);
    EXPECT_EQ(q->Next(o.put()), E_UNEXPECTED);
    // After Break, Next reports IGeoDatabaseQuery_S_BROKEN until Continue resumes the walk.
    EXPECT_EQ(q->Break(), S_OK);
    EXPECT_EQ(q->Next(o.put()), IGeoDatabaseQuery_S_BROKEN);
    EXPECT_EQ(q->Continue(), S_OK);
    EXPECT_EQ(q->Next(o.put()), S_OK);
    // A fault in reading makes opening a real cell fail with E_FAIL.
    zl::faults::Arm("chartengine.read", 0);
    HRESULT hr = S_OK;
    EXPECT_FALSE(OpenDatabase(S58Cell("AA400002"), &hr));
    EXPECT_EQ(hr, E_FAIL);
}

}  // namespace
