// TesselDatabase: lifecycle, volumes, events, catalogue, dictionary and chart lookup.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "TesselDatabase.h"
#include "TesselFixture.h"
#include "TesselObjects.h"
#include "TesselStorage.h"
#include "rasterdb/Enumerators.h"
#include "rasterdb/MethodWrapper.h"
#include "platform/registry.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/sweep_report.h"
#include "toolkit/base/ErrorLog.h"
#include "toolkit/base/RegistryKeyPath.h"

namespace {

// An event sink that records (DISPID, arguments) in order.
class EventSink final : public IDispatch {
public:
    // One recorded call: the DISPID the source invoked and the lVal of each argument, in call
    // order.
    struct Event {
        DISPID id;
        std::vector<LONG> args;
    };
    // Answers IUnknown, IDispatch and the database's events dispinterface with itself, so the
    // connection point's Advise accepts it. Any other IID gets E_NOINTERFACE with *ppv cleared.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IUnknown::iid || riid == IDispatch::iid || riid == DIID__ITesselDatabaseEvents) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count is only tracked: Release never deletes, because the sink lives on the test's
    // stack. A test must therefore drop the database before the sink goes out of scope.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        Event e{id, {}};
        // DISPPARAMS holds arguments last-first, so walking from cArgs down to 1 records them in
        // call order. For example, Progress(2, 1) arrives as rgvarg {1, 2`}`: i=2 records 2, then
        // i=1 records 1, giving {2, 1}. Only lVal is read, and a null p records an event with no
        // arguments.
        for (UINT i = p ? p->cArgs : 0; i > 0; --i) e.args.push_back(p->rgvarg[i - 1].lVal);
        events.push_back(e);
        return S_OK;
    }
    // Starts at 1 for the stack frame that owns the sink.
    ULONG refs = 1;
    std::vector<Event> events;
};

// Each test gets a fresh database that the fixture makes over the "A" volume folder. It is left
// uninitialized, so tests can check calls made before Initialize, and Open initializes it when
// needed.
class DatabaseTest : public ::testing::Test, public TesselFixture {
protected:
    void SetUp() override {
        database = MakeDatabase({"A"}, false);
        ASSERT_TRUE(database);
    }
    // Initializes with the fixture's storage and the name "DB". The ASSERT inside this void helper
    // ends only the helper, so the calling test goes on after a failure.
    void Open() {
        zl::Bstr s = zl::Bstr::FromAnsi(kStorage), db = zl::Bstr::FromAnsi("DB");
        ASSERT_EQ(database->Initialize(s.get(), db.get(), nullptr), S_OK);
    }
    // Finds the events connection point and subscribes the sink. It uses EXPECT because gtest's
    // fatal ASSERT macros need a void function, and this one returns the cookie. No caller ever
    // calls Unadvise.
    DWORD Advise(EventSink* sink) {
        auto cpc = As<IConnectionPointContainer>(database.get());
        ComPtr<IConnectionPoint> cp;
        EXPECT_EQ(cpc->FindConnectionPoint(DIID__ITesselDatabaseEvents, cp.put()), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(cp->Advise(sink, &cookie), S_OK);
        return cookie;
    }
    ComPtr<ITesselDatabase> database;
};

// Before Initialize, get_Name refuses with E_ACCESSDENIED, but a null out-pointer is reported as
// E_POINTER regardless of state. Initialize rejects an unregistered or null name, succeeds once
// and then answers S_FALSE while keeping the name "DB".
TEST_F(DatabaseTest, InitializeNeedsRegisteredNamesAndHappensOnce) {
    zl::Bstr s = zl::Bstr::FromAnsi(kStorage), wrong = zl::Bstr::FromAnsi("Other"), db = zl::Bstr::FromAnsi("DB"), name;
    EXPECT_EQ(database->get_Name(name.put()), E_ACCESSDENIED);
    EXPECT_EQ(database->get_Name(nullptr), E_POINTER);
    EXPECT_EQ(database->Initialize(s.get(), wrong.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(database->Initialize(s.get(), nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(database->Initialize(s.get(), db.get(), nullptr), S_OK);
    EXPECT_EQ(database->Initialize(s.get(), db.get(), nullptr), S_FALSE);
    ASSERT_EQ(database->get_Name(name.put()), S_OK);
    EXPECT_EQ(name.ansi(), "DB");
    // Installing and uninstalling volume entries are not implemented, whatever the arguments.
    EXPECT_EQ(database->InstallVolumeEntry(nullptr, nullptr, 1), E_NOTIMPL);
    EXPECT_EQ(database->UninstallVolumeEntry(nullptr, nullptr, 7), E_NOTIMPL);
}

// The database makes its storage through COM by the storage's class: with
// the class not served, volumes cannot be attached or detached.
TEST_F(DatabaseTest, TheStorageComesThroughComByItsClass) {
    // Withdraws the storage class so the next database cannot create its storage through COM.
    zl::RevokeClassObject(CLSID_TesselStorage);
    ComPtr<ITesselDatabase> orphan;
    // Made directly by its factory, bypassing the fixture's MakeDatabase.
    ASSERT_EQ(rasterdb::TesselDatabase::CreateObject(nullptr, ITesselDatabase::iid, orphan.put_void()), S_OK);
    zl::Bstr s = zl::Bstr::FromAnsi(kStorage), db = zl::Bstr::FromAnsi("DB"), b = zl::Bstr::FromAnsi(Win("B")), name;
    // Initialize still succeeds without a storage; the missing storage shows only when a volume is
    // attached, as E_ACCESSDENIED.
    ASSERT_EQ(orphan->Initialize(s.get(), db.get(), nullptr), S_OK);
    EXPECT_EQ(orphan->AttachVolumeByPath(b.get(), 0, name.put()), E_ACCESSDENIED);
    // Serving the class again lets the fixture's database attach the same volume.
    ServeStorageClass();
    Open();
    EXPECT_EQ(database->AttachVolumeByPath(b.get(), 0, name.put()), S_OK);
}

// DISPIDs as seen here: 1 is Error(index), 2 is Changed and 3 is Progress(total, done). Attaching
// fires Changed exactly once, as its last event. A failed detach fires nothing.
TEST_F(DatabaseTest, EventsReachTheSinkInOrder) {
    Open();
    EventSink sink;
    Advise(&sink);
    zl::Bstr b = zl::Bstr::FromAnsi(Win("B")), name, unknown = zl::Bstr::FromAnsi("HCRF_A;19990101;NONE");
    ASSERT_EQ(database->AttachVolumeByPath(b.get(), 0, name.put()), S_OK);
    EXPECT_EQ(name.ansi(), "HCRF_B;20040115;UPDATE01");
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events.back().id, 2);  // Changed, once
    size_t changed = 0;
    for (auto& e : sink.events) changed += e.id == 2;
    EXPECT_EQ(changed, 1u);

    sink.events.clear();
    EXPECT_EQ(database->DetachVolume(unknown.get()), E_INVALIDARG);
    EXPECT_TRUE(sink.events.empty());

    ComPtr<IUnknown> ids;
    ASSERT_EQ(database->EnumCharts(ids.put()), S_OK);
    // Each Progress event carries the total first, then a 1-based count: (2, 1), then (2, 2).
    ASSERT_EQ(sink.events.size(), 2u);  // two charts: Progress(2, 1), Progress(2, 2)
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sink.events[i].id, 3);
        EXPECT_EQ(sink.events[i].args, (std::vector<LONG>{2, LONG(i + 1)}));
    }
    sink.events.clear();
    // With no place for the result the call answers S_FALSE, yet the charts are still walked and
    // both Progress events still fire.
    EXPECT_EQ(database->EnumCharts(nullptr), S_FALSE);
    EXPECT_EQ(sink.events.size(), 2u);

    // An error added by a reader reaches the sink as Error(index), and clearing as Error(-1).
    sink.events.clear();
    auto errors = As<ITesselErrorsCollection>(database.get());
    // ClearErrors fires Error(-1), and that is what the sink receives first. The failed lookup
    // after it must not come ahead of it.
    ASSERT_EQ(errors->ClearErrors(), S_OK);
    ComPtr<IUnknown> chart;
    zl::Bstr bad = zl::Bstr::FromAnsi("NOPE");
    EXPECT_EQ(database->GetChartByID(bad.get(), chart.put()), E_ACCESSDENIED);
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events[0].id, 1);
    EXPECT_EQ(sink.events[0].args, std::vector<LONG>{-1});

    // A reader's error during AttachVolumeByPath reaches the sink before the call returns.
    sink.events.clear();
    zl::Bstr damaged = zl::Bstr::FromAnsi(Win("D"));
    // Flag 1 on the damaged volume "D" fails, and the reader's error arrives as Error with a
    // non-negative index as the first event of the call.
    EXPECT_EQ(database->AttachVolumeByPath(damaged.get(), 1, name.put()), E_ACCESSDENIED);  // no plan catalogue
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events[0].id, 1);
    ASSERT_EQ(sink.events[0].args.size(), 1u);
    EXPECT_GE(sink.events[0].args[0], 0);
    // The connection point still holds the raw sink; releasing the database first keeps it from
    // calling a destroyed object.
    database = nullptr;  // before the sink goes
}

// "A" is already attached by the fixture, so attaching it again with flag 0 answers kEntryExists,
// while flag 1 replaces it. The enumeration then lists the replaced A after B.
TEST_F(DatabaseTest, VolumesAreEnumeratedAndReplacedByName) {
    Open();
    zl::Bstr a = zl::Bstr::FromAnsi(Win("A")), b = zl::Bstr::FromAnsi(Win("B")), name;
    ASSERT_EQ(database->AttachVolumeByPath(b.get(), 0, name.put()), S_OK);
    EXPECT_EQ(database->AttachVolumeByPath(a.get(), 0, name.put()), rasterdb::kEntryExists);
    ASSERT_EQ(database->AttachVolumeByPath(a.get(), 1, name.put()), S_OK);
    ComPtr<IUnknown> e;
    ASSERT_EQ(database->EnumVolumes(e.put()), S_OK);
    auto objects = As<rasterdb::IEnumTesselObjects>(e.get());
    std::vector<std::string> names;
    for (;;) {
        ComPtr<IUnknown> v;
        if (objects->Next(v.put()) != S_OK) break;
        zl::Bstr n;
        // Every enumerated element answers ITesselVolume; its name is what the list compares.
        ASSERT_EQ(As<ITesselVolume>(v.get())->get_VolumeName(n.put()), S_OK);
        names.push_back(n.ansi());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"HCRF_B;20040115;UPDATE01", "HCRF_A;20030115;VOLUME01"}));

    ComPtr<IUnknown> volume;
    zl::Bstr volumeName = zl::Bstr::FromAnsi("HCRF_A;20030115;VOLUME01");
    ASSERT_EQ(database->GetVolumeByName(volumeName.get(), volume.put()), S_OK);
    zl::Bstr path = zl::Bstr::FromAnsi(Win("Z"));
    // A volume the database made keeps its folder, so a new CD path is refused.
    EXPECT_EQ(As<ITesselVolume>(volume.get())->put_CDPath(path.get()), E_ACCESSDENIED);
    zl::Bstr text;
    // Category 1 maps codes to display strings on the volume. An unknown code gives E_INVALIDARG,
    // and get_Codes is not implemented here, unlike on the database (see the catalogue test).
    EXPECT_EQ(As<ITesselDictionary>(volume.get())->get_DisplayString(1, 0x4247, text.put()), S_OK);  // "GB"
    EXPECT_EQ(text.ansi(), "United Kingdom");
    EXPECT_EQ(As<ITesselDictionary>(volume.get())->get_DisplayString(1, 0x5858, text.put()), E_INVALIDARG);
    zl::Variant codes;
    EXPECT_EQ(As<ITesselDictionary>(volume.get())->get_Codes(1, codes.put()), E_NOTIMPL);

    // After detaching, the same name is unknown: E_INVALIDARG.
    ASSERT_EQ(database->DetachVolume(volumeName.get()), S_OK);
    EXPECT_EQ(database->GetVolumeByName(volumeName.get(), volume.put()), E_INVALIDARG);
}

// A volume made by its class has no folder. Before any path, get_VolumeName answers E_NOINTERFACE,
// but after a rejected path it answers E_ACCESSDENIED, so a failed put_CDPath changes its state.
// An empty path is an argument error.
TEST(HostVolume, OpensAnyFolderItself) {
    TesselFixture f;
    ComPtr<ITesselVolume> volume;
    ASSERT_EQ(rasterdb::CreateTesselVolumeClass(nullptr, ITesselVolume::iid, volume.put_void()), S_OK);
    zl::Bstr name, empty = zl::Bstr::FromAnsi(""), bad = zl::Bstr::FromAnsi(f.Win("store")),
                   good = zl::Bstr::FromAnsi(f.Win("A"));
    EXPECT_EQ(volume->get_VolumeName(name.put()), E_NOINTERFACE);
    EXPECT_EQ(volume->put_CDPath(empty.get()), E_INVALIDARG);
    EXPECT_EQ(volume->put_CDPath(bad.get()), E_ACCESSDENIED);  // no volume descriptor there
    EXPECT_EQ(volume->get_VolumeName(name.put()), E_ACCESSDENIED);
    EXPECT_EQ(volume->put_CDPath(good.get()), S_OK);
    zl::Variant d;
    ASSERT_EQ(volume->get_Description(d.put()), S_OK);
    // The description is an array whose element size is that of one volume descriptor record.
    EXPECT_EQ(ArrayElementSize(d), sizeof(rasterdb::VolumeDescriptorRecord));
}

// Before Open, a null out-variant is E_POINTER and a valid one is E_ACCESSDENIED. Once open, chart
// descriptions are 183-byte elements, and an unknown chart is E_ACCESSDENIED rather than an
// argument error.
TEST_F(DatabaseTest, CatalogueAndDictionaryAnswerOverAllVolumes) {
    auto catalogue = As<ITesselCatalogue>(database.get());
    auto dictionary = As<ITesselDictionary>(database.get());
    zl::Variant v;
    zl::Bstr id = zl::Bstr::FromAnsi("GB1234A"), unknown = zl::Bstr::FromAnsi("XX1"), path;
    EXPECT_EQ(catalogue->get_CatChartDescription(id.get(), nullptr), E_POINTER);
    EXPECT_EQ(catalogue->get_CatChartDescription(id.get(), v.put()), E_ACCESSDENIED);
    Open();
    ASSERT_EQ(catalogue->get_CatChartDescription(id.get(), v.put()), S_OK);
    EXPECT_EQ(ArrayElementSize(v), 183u);
    EXPECT_EQ(catalogue->get_CatChartDescription(unknown.get(), v.put()), E_ACCESSDENIED);
    zl::Variant plan;
    // Plan 0 is refused while plan 1 gives a 134-byte element.
    EXPECT_EQ(catalogue->get_CatPlanDescription(id.get(), 0, plan.put()), E_ACCESSDENIED);
    ASSERT_EQ(catalogue->get_CatPlanDescription(id.get(), 1, plan.put()), S_OK);
    EXPECT_EQ(ArrayElementSize(plan), 134u);
    zl::Variant border;
    ASSERT_EQ(catalogue->get_CatChartMetrics(id.get(), border.put()), S_OK);
    EXPECT_EQ(border.vt(), VT_ARRAY | VT_R8);
    // The first metric, 50.0, matches the 50 N southern edge of GB1234A's main plan described at
    // the position test.
    EXPECT_EQ(ArrayData<double>(border)[0], 50.0);
    // The N-to-M file comes from an update volume, so it fails until B is attached. Then year 1999
    // and number 7 give B\TEMP_NM\99_00007.txt: the last two digits of the year, and the number
    // padded to five digits.
    EXPECT_EQ(catalogue->get_CatNtoMFileName(id.get(), 1999, 7, path.put()), E_ACCESSDENIED);  // no update volume yet
    zl::Bstr b = zl::Bstr::FromAnsi(Win("B")), name;
    ASSERT_EQ(database->AttachVolumeByPath(b.get(), 0, name.put()), S_OK);
    ASSERT_EQ(catalogue->get_CatNtoMFileName(id.get(), 1999, 7, path.put()), S_OK);
    EXPECT_EQ(path.ansi(), Win("B") + "\\TEMP_NM\\99_00007.txt");

    zl::Variant codes;
    // Category 2 has three codes, returned as a VT_I4 array. Category 7 is refused, an unknown
    // code is E_INVALIDARG, and so is shortcut code 0.
    ASSERT_EQ(dictionary->get_Codes(2, codes.put()), S_OK);
    EXPECT_EQ(codes.vt(), VT_ARRAY | VT_I4);
    EXPECT_EQ(ArrayCount(codes), 3u);
    EXPECT_EQ(dictionary->get_Codes(7, codes.put()), E_ACCESSDENIED);
    zl::Bstr text;
    EXPECT_EQ(dictionary->get_DisplayString(2, 0x4D, text.put()), S_OK);  // "M"
    EXPECT_EQ(text.ansi(), "Metres");
    EXPECT_EQ(dictionary->get_DisplayString(2, 0x5A5A, text.put()), E_INVALIDARG);
    EXPECT_EQ(dictionary->get_ShortcutString(2, 0, text.put()), E_INVALIDARG);
}

// Plans of GB1234A (seed 0): main 50..51N 2..0.5W (scale 25000); plan 1 near the
// south-west corner (10000); plan 2 further in (5000).  GB0002 (seed 3) lies 0.3 degrees
// further north and east, with an empty main plan.
TEST_F(DatabaseTest, PositionLookupListsTheBestPlanFirst) {
    // The box 50.4..50.6 N, 1.6..1.4 W lies inside GB1234A's main plan (50..51 N, 2..0.5 W). It
    // also lies inside GB0002's, which is 0.3 degrees further north and east: 50.3..51.3 N,
    // 1.7..0.2 W. A vessel latitude of DBL_MAX means no vessel.
    Open();
    ComPtr<IUnknown> e;
    // A box over both charts' main areas; no vessel.
    ASSERT_EQ(database->EnumChartsByPosition(0, 0, 100000, 50.4, -1.6, 50.6, -1.4, DBL_MAX, 0, e.put()), S_OK);
    auto charts = As<rasterdb::IEnumTesselCharts>(e.get());
    std::vector<std::pair<std::string, LONG>> rows;
    for (;;) {
        zl::Bstr id;
        LONG plan = -1;
        if (charts->Next(id.put(), &plan) != S_OK) break;
        rows.emplace_back(id.ansi(), plan);
    }
    // At least one row for each of the two charts.
    ASSERT_GE(rows.size(), 2u);
    // Every candidate appears once, the best first.
    std::set<std::pair<std::string, LONG>> unique(rows.begin(), rows.end());
    EXPECT_EQ(unique.size(), rows.size());

    ComPtr<IUnknown> plan;
    // The single best plan must be the first row. Only the plan index is compared, and the scale
    // is fetched without being checked.
    ASSERT_EQ(database->GetChartByPosition(0, 0, 100000, 50.4, -1.6, 50.6, -1.4, DBL_MAX, 0, plan.put()), S_OK);
    LONG scale = 0;
    ASSERT_EQ(As<ITesselPlan>(plan.get())->get_Scale(&scale), S_OK);
    LONG index = -1;
    As<ITesselPlan>(plan.get())->get_PlanIndex(&index);
    EXPECT_EQ(rows.front().second, index);

    // Outside every chart (10..11 N, 10..11 E), the single lookup answers E_NOINTERFACE, while the
    // enumeration succeeds with an empty enumerator whose first Next answers S_FALSE.
    EXPECT_EQ(database->GetChartByPosition(0, 0, 100000, 10, 10, 11, 11, DBL_MAX, 0, plan.put()), E_NOINTERFACE);
    ASSERT_EQ(database->EnumChartsByPosition(0, 0, 100000, 10, 10, 11, 11, DBL_MAX, 0, e.put()), S_OK);
    zl::Bstr id;
    LONG p;
    EXPECT_EQ(As<rasterdb::IEnumTesselCharts>(e.get())->Next(id.put(), &p), S_FALSE);
}

// A chart astride the 180-degree meridian (179.5 E to 179.5 W): areas that
// cross the meridian, lie on either side of it or go round the globe meet
// it; an area elsewhere does not.
class DateLineTest : public ::testing::Test, public TesselFixture {};

// Builds a one-volume database named DATELINE. It holds a chart with a single plan spanning the
// meridian, plus a normal chart, written to the "DL" folder.
TEST_F(DateLineTest, AreasAcrossTheDateLineFindTheChartsThere) {
    hcrfgen::Volume v;
    v.name = "DATELINE";
    hcrfgen::DefaultCodes(&v);
    hcrfgen::Chart chart = hcrfgen::SampleChart("DL0180A", "DATELINE", 5);
    // Milliminutes are degrees times 60000: 179 * 60000 + 30000 is 179.5 degrees, and 10 and 11
    // degrees give the chart's south and north edges.
    const hcrfgen::MilliMinutes east = 179 * 60000 + 30000, west = -east, south = 10 * 60000, north = 11 * 60000;
    // Corners as (latitude, longitude), going east from 179.5 E to 179.5 W: a strip one degree
    // wide and one degree tall.
    chart.outline = {{south, east}, {north, east}, {north, west}, {south, west}};
    chart.plans.resize(1);
    chart.plans[0].outline = chart.outline;
    v.charts = {chart, hcrfgen::SampleChart("GB5555A", "DATELINE", 6)};  // the second near 50 N, 1.5 W
    ASSERT_TRUE(hcrfgen::WriteVolume(folder.sub("DL"), v));
    ComPtr<ITesselDatabase> database = MakeDatabase({"DL"}, true);
    ASSERT_TRUE(database);
    const struct {
        double south, west, north, east;
        bool found;
    } areas[] = {
        {10.4, 179.9, 10.6, -179.9, true},   // across the meridian
        {10.4, -179.8, 10.6, -179.6, true},  // east of it
        {10.4, 179.6, 10.6, 179.8, true},    // west of it
        {-90, -180, 90, 180, true},          // the whole globe
        // Less than half an nrm unit short of the whole globe: its edges
        // meet on one meridian once converted, yet it goes round the globe
        // and meets the chart far from that meridian.
        {50.4, -180, 50.6, 179.99999999, true},
        {50.4, -179.99999999, 50.6, 180, true},
        {50.4, -179.99999999, 50.6, 179.99999999, true},
        {50.4, -90.00000001, 50.6, 269.99999999, true},
        {50.4, -180, 50.6, 179.9999, true},
        {50.4, 100, 50.6, 100 + 1e-9, false},  // as narrow, far from both
        {10.4, 0, 10.6, 10, false},
        {12, 179.9, 13, -179.9, false},
    };
    // Every area is tried with both lookups. The third argument is the largest LONG throughout,
    // and the vessel is absent (DBL_MAX).
    for (const auto& a : areas) {
        SCOPED_TRACE(testing::Message() << a.south << "," << a.west << " .. " << a.north << "," << a.east);
        ComPtr<IUnknown> plan;
        EXPECT_EQ(database->GetChartByPosition(0, 0, 0x7FFFFFFF, a.south, a.west, a.north, a.east, DBL_MAX, 0,
                                               plan.put()),
                  a.found ? S_OK : E_NOINTERFACE);
        ComPtr<IUnknown> e;
        ASSERT_EQ(database->EnumChartsByPosition(0, 0, 0x7FFFFFFF, a.south, a.west, a.north, a.east, DBL_MAX, 0,
                                                 e.put()),
                  S_OK);
        std::set<std::string> listed;
        for (;;) {
            zl::Bstr id;
            LONG p = -1;
            if (As<rasterdb::IEnumTesselCharts>(e.get())->Next(id.put(), &p) != S_OK) break;
            listed.insert(id.ansi());
        }
        // The enumeration is empty exactly when the single lookup finds nothing.
        EXPECT_EQ(listed.empty(), !a.found);
        if (!plan) continue;
        // The chosen plan must accept the very area as inside its cover, including areas whose
        // west edge is east of their east edge.
        EXPECT_EQ(As<ITesselPlan>(plan.get())->RectInCover(a.south, a.west, a.north, a.east), S_OK);
        // With the vessel in the chart, across the meridian from the area's west edge.
        ComPtr<IUnknown> withVessel;
        // A vessel at 10.5 N, 179.95 W lies inside the strip. Every area that found a chart must
        // still find one when the vessel is added.
        EXPECT_EQ(database->GetChartByPosition(0, 0, 0x7FFFFFFF, a.south, a.west, a.north, a.east, 10.5, -179.95,
                                               withVessel.put()),
                  S_OK);
    }
    // The whole globe holds both charts, the one far from the meridian too:
    // the vessel's position chooses.
    for (const auto& [lat, lon, chartId] : {std::tuple{10.5, -179.95, "DL0180A"}, std::tuple{50.5, -1.5, "GB5555A"}}) {
        ComPtr<IUnknown> plan, owner;
        ASSERT_EQ(database->GetChartByPosition(0, 0, 0x7FFFFFFF, -90, -180, 90, 180, lat, lon, plan.put()), S_OK);
        As<ITesselPlan>(plan.get())->get_Owner(owner.put());
        zl::Bstr id;
        As<ITesselChart>(owner.get())->get_ChartID(id.put());
        EXPECT_EQ(id.ansi(), chartId);
    }
}

// A script creates the database and a volume by their classes and calls every
// member late-bound; objects come back as the script's object values.
using DatabaseScript = DatabaseTest;
TEST_F(DatabaseScript, EveryMemberAsAScriptCallsIt) {
    using namespace zltest;
    // The database is created through its served class and driven only through IDispatch.
    auto host = CreateServed<IDispatch>(CLSID_TesselDatabase, &rasterdb::TesselDatabase::CreateObject);
    ASSERT_TRUE(host);
    IDispatch* d = host.get();
    const std::string a = Win("A"), b = Win("B");
    const char* update = "HCRF_B;20040115;UPDATE01";
    ComPtr<IDispatch> kept;
    // Builds a step check that passes when the result is the given text.
    auto text = [](const std::string& t) { return [t](ScriptOutcome& o) { return IsText(o.result.ptr(), t); }; };
    // Builds a check that the result is an object answering the IID. The IID is captured by
    // reference, and the callers pass static iid members.
    auto is = [](const IID& iid) {
        return [&iid](ScriptOutcome& o) {
            ComPtr<IUnknown> p;
            return IsObject(o.result.ptr()) && o.result.ptr()->punkVal->QueryInterface(iid, p.put_void()) == S_OK;
        };
    };
    // Keeps the returned volume for the second script. The step fails when the result is not an
    // object.
    auto keep = [&](ScriptOutcome& o) {
        kept = As<IDispatch>(IsObject(o.result.ptr()) ? o.result.ptr()->punkVal : nullptr);
        return bool(kept);
    };
    // Arguments for the position members: the third is given as a string and both vessel
    // coordinates as DBL_MAX.
    auto area = [](double south, double west, double north, double east) {
        return std::vector<VARIANT>{I2(0), I2(0), Str("1000000"), R8(south), R8(west), R8(north), R8(east),
                                    R8(DBL_MAX), R8(DBL_MAX)};
    };
    // A null object, "x" and 1 for the three unimplemented entry members, which must answer
    // E_NOTIMPL regardless.
    auto entry = [] { return std::vector<VARIANT>{Object(nullptr), Str("x"), I2(1)}; };
    std::vector<ScriptStep> steps;
    steps.push_back({d, "name", 4, DISPATCH_PROPERTYGET, {}, E_ACCESSDENIED});
    // Names are matched whatever their case ("INITIALIZE", "attachvolumebypath"), and an empty
    // string stands in for the direct calls' null third argument.
    steps.push_back({d, "INITIALIZE", 1, DISPATCH_METHOD, {Str(kStorage), Str("DB"), Str("")}, S_OK});
    steps.push_back({d, "Initialize", 1, DISPATCH_METHOD, {Str(kStorage), Str("DB"), Str("")}, S_FALSE});
    steps.push_back({d, "Name", 4, DISPATCH_PROPERTYGET, {}, S_OK, text("DB")});
    steps.push_back({d, "storageName", 5, DISPATCH_PROPERTYGET, {}, S_OK, text(kStorage)});
    steps.push_back({d, "AttachVolumeByPath", 8, DISPATCH_METHOD, {Str(b.c_str()), I2(0)}, S_OK, text(update)});
    // The flag is converted from other types: the string "0" behaves as 0 (entry exists), and true
    // replaces the volume as 1 does.
    steps.push_back({d, "AttachVolumeByPath", 8, DISPATCH_METHOD, {Str(b.c_str()), Str("0")}, rasterdb::kEntryExists});
    steps.push_back({d, "attachvolumebypath", 8, DISPATCH_METHOD, {Str(b.c_str()), Bool(true)}, S_OK, text(update)});
    steps.push_back({d, "EnumVolumes", 6, DISPATCH_METHOD, {}, S_OK, is(rasterdb::IEnumTesselObjects::iid)});
    steps.push_back({d, "GetVolumeByName", 7, DISPATCH_METHOD, {Str(update)}, S_OK, keep});
    steps.push_back({d, "GetVolumeByName", 7, DISPATCH_METHOD, {Str("HCRF_A;1;NONE")}, E_INVALIDARG});
    steps.push_back({d, "DetachVolume", 9, DISPATCH_METHOD, {Str(update)}, S_OK});
    steps.push_back({d, "DetachVolume", 9, DISPATCH_METHOD, {Str(update)}, E_INVALIDARG});
    steps.push_back({d, "InstallVolumeEntry", 10, DISPATCH_METHOD, entry(), E_NOTIMPL});
    steps.push_back({d, "UpdateVolumeEntry", 11, DISPATCH_METHOD, entry(), E_NOTIMPL});
    steps.push_back({d, "UninstallVolumeEntry", 12, DISPATCH_METHOD, entry(), E_NOTIMPL});
    // EnumCharts comes back as a string enumerator listing exactly GB0002, then GB1234A.
    steps.push_back({d, "EnumCharts", 13, DISPATCH_METHOD, {}, S_OK, [](ScriptOutcome& o) {
                         auto e = As<IEnumString>(IsObject(o.result.ptr()) ? o.result.ptr()->punkVal : nullptr);
                         zl::Bstr s;
                         std::vector<std::string> ids;
                         while (e && e->Next(1, s.put(), nullptr) == S_OK) ids.push_back(s.ansi());
                         return ids == std::vector<std::string>{"GB0002", "GB1234A"};
                     }});
    steps.push_back({d, "GetChartByID", 14, DISPATCH_METHOD, {Str("GB1234A")}, S_OK, is(ITesselChart::iid)});
    steps.push_back({d, "GetChartByID", 14, DISPATCH_METHOD, {Str("XX0000")}, E_ACCESSDENIED});
    steps.push_back({d, "GetChartByPosition", 15, DISPATCH_METHOD, area(50.2, -1.8, 50.3, -1.7), S_OK, is(ITesselPlan::iid)});
    steps.push_back({d, "GetChartByPosition", 15, DISPATCH_METHOD, area(10, 10, 11, 11), E_NOINTERFACE});
    steps.push_back({d, "EnumChartsByPosition", 16, DISPATCH_METHOD, area(50.2, -1.8, 50.3, -1.7), S_OK,
                     is(rasterdb::IEnumTesselCharts::iid)});
    // A non-string chart ID is refused like an unknown one.
    steps.push_back({d, "GetChartByID", 14, DISPATCH_METHOD, {I2(1)}, E_ACCESSDENIED});
    RunScript(steps);

    // The volume the database made keeps its folder; one the host makes opens any.
    ASSERT_TRUE(kept);
    auto volume = CreateServed<IDispatch>(CLSID_TesselVolume, &rasterdb::CreateTesselVolumeClass);
    ASSERT_TRUE(volume);
    IDispatch* v = volume.get();
    // An owner-less volume returns VT_UNKNOWN holding null, not VT_EMPTY.
    auto none = [](ScriptOutcome& o) { return o.result.ptr()->vt == VT_UNKNOWN && !o.result.ptr()->punkVal; };
    std::vector<ScriptStep> volumeSteps;
    // The kept volume was made by the database, so its folder is fixed and its owner is the
    // database.
    volumeSteps.push_back({kept.get(), "CDPath", 3, DISPATCH_PROPERTYPUT, {Str(a.c_str())}, E_ACCESSDENIED});
    volumeSteps.push_back({kept.get(), "VolumeName", 2, DISPATCH_PROPERTYGET, {}, S_OK, text(update)});
    volumeSteps.push_back({kept.get(), "Owner", 1, DISPATCH_PROPERTYGET, {}, S_OK, is(ITesselDatabase::iid)});
    // The host-made volume behaves as in HostVolume: no name before a path, and no empty path.
    volumeSteps.push_back({v, "volumename", 2, DISPATCH_PROPERTYGET, {}, E_NOINTERFACE});
    volumeSteps.push_back({v, "CDPATH", 3, DISPATCH_PROPERTYPUT, {Str("")}, E_INVALIDARG});
    volumeSteps.push_back({v, "CDPath", 3, DISPATCH_PROPERTYPUT, {Str(a.c_str())}, S_OK});
    volumeSteps.push_back({v, "Owner", 1, DISPATCH_PROPERTYGET, {}, S_OK, none});
    volumeSteps.push_back({v, "VolumeName", 2, DISPATCH_PROPERTYGET, {}, S_OK,
                           [](ScriptOutcome& o) { return o.result.ptr()->vt == VT_BSTR; }});
    volumeSteps.push_back({v, "CDPath", 3, DISPATCH_PROPERTYGET, {}, S_OK, [&](ScriptOutcome& o) {
                               // The read-back path must start with the one given (rfind at 0 is a
                               // prefix test), so it may carry extra characters after it.
                               return o.result.ptr()->vt == VT_BSTR && zl::BstrToUtf8(o.result.ptr()->bstrVal).rfind(a, 0) == 0;
                           }});
    volumeSteps.push_back({v, "Description", 4, DISPATCH_PROPERTYGET, {}, S_OK,
                           [](ScriptOutcome& o) { return IsArray(o.result.ptr(), VT_ARRAY, 1, 534); }});
    volumeSteps.push_back({v, "EnumVolumeEntries", 5, DISPATCH_METHOD, {}, E_NOTIMPL});
    RunScript(volumeSteps);
}

}  // namespace

namespace {

// The raster database's diagnostic log ("tessel.log") over its size limit
// when a member throws: the line the member's wrapper writes cuts the log
// first.  A file step failing (full disk, no access, device error) or the
// process killed at any step of that leaves the whole log or the cut one,
// never a shorter one and no scratch file beside it; the line lands in the
// log every reader sees.  After a failure, and after the next line written
// after a failure or a kill, no aside file is left beside the log.
TEST(TesselLog, ACutFailingOrKilledAtAnyStepLeavesTheWholeLogOrTheCutOne) {
    // The registry is redirected to a scratch folder, and the value written there places the log
    // under data.
    TempFolder t;
    const std::filesystem::path data = t.path / "data", log = data / rasterdb::kTesselLog;
    std::filesystem::create_directories(t.path / "registry");
    zl::SetRegistryStorePath((t.path / "registry").c_str());
    toolkit::base::RegistryKeyPath(HKEY_LOCAL_MACHINE)
        .writeString("Pelagonv3\\Enum", "KeyPath", (t.sub("data") + "\\").c_str());
    // Five hundred bytes over the trim limit, so the next line written must cut the log. The bytes
    // cycle through all 26 letters because 11 and 26 share no factor: i=0 gives 'a', i=1 gives
    // 'l', i=2 gives 'w'.
    std::string body(std::size_t(toolkit::base::kErrorLogTrimAbove) + 500, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i * 11 % 26);
    // The last kErrorLogKeep bytes of the body: what a cut log must begin with.
    const std::string cut = body.substr(body.size() - std::size_t(toolkit::base::kErrorLogKeep));
    const std::string line = " Throw has been generated in process of ITesselChart::get_Metrics method\r\n";
    // Each run starts from a data folder holding only the over-limit log.
    const auto setup = [&] {
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        std::ofstream(log, std::ios::binary) << body;
    };
    const auto read = [&] {
        std::ifstream f(log, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    // The log and, after a kill, a replacement's aside file: nothing else.
    const auto strays = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(data)) {
            const std::string name = e.path().filename().string();
            if (name != rasterdb::kTesselLog && !name.ends_with(".zlpart")) names.push_back(name);
        }
        return names;
    };
    HRESULT hr = S_OK;
    // The wrapped member throws. The wrapper must turn the throw into E_UNEXPECTED and append the
    // line, which triggers the cut.
    const auto op = [&] {
        hr = zl::ComCall(rasterdb::MethodErrors("ITesselChart", "get_Metrics", nullptr, nullptr),
                         []() -> HRESULT { throw std::runtime_error("x"); });
    };
    // No aside file of the cut's replacement beside the log.
    const auto nothingLeft = [&](const std::string& when) {
        EXPECT_EQ(testsupport::LeftBehind({data.string()}), std::vector<std::string>{}) << when;
    };
    // The next line written, with nothing failing, lands in a log no longer than the cut one plus two
    // lines, and leaves nothing beside it.
    const auto nextRun = [&](const std::string& when) {
        op();
        EXPECT_EQ(hr, E_UNEXPECTED) << "the next line, " << when;
        const std::string text = read();
        EXPECT_TRUE(text.ends_with(line) && text.size() < body.size()) << "the next line, " << when << ": "
                                                                        << text.size() << " bytes";
        nothingLeft("after the next line, " + when);
        EXPECT_TRUE(strays().empty()) << "after the next line, " << when;
    };
    testsupport::SweepReport report("tessel.log cut");
    const auto steps = testsupport::SweepFailures(
        "files.*", testsupport::CommonFileErrors(), setup, op, [&](int step, HRESULT error) {
            report.Step(step, [&] {
                const std::string text = read();
                EXPECT_EQ(hr, E_UNEXPECTED) << step;
                // The line begins with the time of day it was written.
                const bool whole = text.size() > body.size() && text.starts_with(body) && text.ends_with(line);
                const bool cutOne = text.size() > cut.size() && text.starts_with(cut) && text.ends_with(line) &&
                                    text.size() < body.size();
                EXPECT_TRUE(whole || cutOne) << "step " << step << ", error " << std::hex << error << ": "
                                             << std::dec << text.size() << " bytes";
                // Exactly one entry: the log, with no aside file even after a failure.
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data), {}), 1) << "step " << step;
                nothingLeft("step " + std::to_string(step));
                nextRun("step " + std::to_string(step));
            });
        });
    // A count of zero would mean the cut never touched the file layer, and the sweep would prove
    // nothing.
    ASSERT_GT(steps.count, 0) << "the cut takes the file layer's steps";
    EXPECT_TRUE(steps.unreached.empty());
    // A kill before the line lands must leave the log exactly as it was, or exactly the cut tail
    // with no line. Only ".zlpart" files may remain, and the next run must clear them.
    report.KillAt("files.*", steps.count, steps.count, setup, op, [&](int step) {
        const std::string text = read();
        EXPECT_TRUE(text == body || text == cut) << "killed at step " << step << ": " << text.size() << " bytes";
        EXPECT_TRUE(strays().empty()) << "killed at step " << step;
        nextRun("killed at step " + std::to_string(step));
    });
    report.Print(steps.count);
    // Restores the default registry store so later tests do not read the scratch folder.
    zl::SetRegistryStorePath(nullptr);
}

}  // namespace
