// TesselDatabase: lifecycle, volumes, events, catalogue, dictionary and chart lookup.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <set>

#include "TesselDatabase.h"
#include "TesselFixture.h"
#include "TesselObjects.h"
#include "TesselStorage.h"
#include "rasterdb/Enumerators.h"

namespace {

// An event sink that records (DISPID, arguments) in order.
class EventSink final : public IDispatch {
public:
    struct Event {
        DISPID id;
        std::vector<LONG> args;
    };
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IUnknown::iid || riid == IDispatch::iid || riid == DIID__ITesselDatabaseEvents) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        Event e{id, {}};
        for (UINT i = p ? p->cArgs : 0; i > 0; --i) e.args.push_back(p->rgvarg[i - 1].lVal);
        events.push_back(e);
        return S_OK;
    }
    ULONG refs = 1;
    std::vector<Event> events;
};

class DatabaseTest : public ::testing::Test, public TesselFixture {
protected:
    void SetUp() override {
        database = MakeDatabase({"A"}, false);
        ASSERT_TRUE(database);
    }
    void Open() {
        Bstr s(kStorage), db("DB");
        ASSERT_EQ(database->Initialize(s, db, nullptr), S_OK);
    }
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

TEST_F(DatabaseTest, InitializeNeedsRegisteredNamesAndHappensOnce) {
    Bstr s(kStorage), wrong("Other"), db("DB"), name;
    EXPECT_EQ(database->get_Name(name.out()), E_ACCESSDENIED);
    EXPECT_EQ(database->get_Name(nullptr), E_POINTER);
    EXPECT_EQ(database->Initialize(s, wrong, nullptr), E_INVALIDARG);
    EXPECT_EQ(database->Initialize(s, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(database->Initialize(s, db, nullptr), S_OK);
    EXPECT_EQ(database->Initialize(s, db, nullptr), S_FALSE);
    ASSERT_EQ(database->get_Name(name.out()), S_OK);
    EXPECT_EQ(name.str(), "DB");
    EXPECT_EQ(database->InstallVolumeEntry(nullptr, nullptr, 1), E_NOTIMPL);
    EXPECT_EQ(database->UninstallVolumeEntry(nullptr, nullptr, 7), E_NOTIMPL);
}

TEST_F(DatabaseTest, EventsReachTheSinkInOrder) {
    Open();
    EventSink sink;
    Advise(&sink);
    Bstr b(Win("B")), name, unknown("HCRF_A;19990101;NONE");
    ASSERT_EQ(database->AttachVolumeByPath(b, 0, name.out()), S_OK);
    EXPECT_EQ(name.str(), "HCRF_B;20040115;UPDATE01");
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events.back().id, 2);  // Changed, once
    size_t changed = 0;
    for (auto& e : sink.events) changed += e.id == 2;
    EXPECT_EQ(changed, 1u);

    sink.events.clear();
    EXPECT_EQ(database->DetachVolume(unknown), E_INVALIDARG);
    EXPECT_TRUE(sink.events.empty());

    ComPtr<IUnknown> ids;
    ASSERT_EQ(database->EnumCharts(ids.put()), S_OK);
    ASSERT_EQ(sink.events.size(), 2u);  // two charts: Progress(2, 1), Progress(2, 2)
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sink.events[i].id, 3);
        EXPECT_EQ(sink.events[i].args, (std::vector<LONG>{2, LONG(i + 1)}));
    }
    sink.events.clear();
    EXPECT_EQ(database->EnumCharts(nullptr), S_FALSE);
    EXPECT_EQ(sink.events.size(), 2u);

    // An error added by a reader reaches the sink as Error(index), and clearing as Error(-1).
    sink.events.clear();
    auto errors = As<ITesselErrorsCollection>(database.get());
    ASSERT_EQ(errors->ClearErrors(), S_OK);
    ComPtr<IUnknown> chart;
    Bstr bad("NOPE");
    EXPECT_EQ(database->GetChartByID(bad, chart.put()), E_ACCESSDENIED);
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events[0].id, 1);
    EXPECT_EQ(sink.events[0].args, std::vector<LONG>{-1});

    // A reader's error during AttachVolumeByPath reaches the sink before the call returns.
    sink.events.clear();
    Bstr damaged(Win("D"));
    EXPECT_EQ(database->AttachVolumeByPath(damaged, 1, name.out()), E_ACCESSDENIED);  // no plan catalogue
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events[0].id, 1);
    ASSERT_EQ(sink.events[0].args.size(), 1u);
    EXPECT_GE(sink.events[0].args[0], 0);
    database = nullptr;  // before the sink goes
}

TEST_F(DatabaseTest, VolumesAreEnumeratedAndReplacedByName) {
    Open();
    Bstr a(Win("A")), b(Win("B")), name;
    ASSERT_EQ(database->AttachVolumeByPath(b, 0, name.out()), S_OK);
    EXPECT_EQ(database->AttachVolumeByPath(a, 0, name.out()), rasterdb::kEntryExists);
    ASSERT_EQ(database->AttachVolumeByPath(a, 1, name.out()), S_OK);
    ComPtr<IUnknown> e;
    ASSERT_EQ(database->EnumVolumes(e.put()), S_OK);
    auto objects = As<rasterdb::IEnumTesselObjects>(e.get());
    std::vector<std::string> names;
    for (;;) {
        ComPtr<IUnknown> v;
        if (objects->Next(v.put()) != S_OK) break;
        Bstr n;
        ASSERT_EQ(As<ITesselVolume>(v.get())->get_VolumeName(n.out()), S_OK);
        names.push_back(n.str());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"HCRF_B;20040115;UPDATE01", "HCRF_A;20030115;VOLUME01"}));

    ComPtr<IUnknown> volume;
    Bstr volumeName("HCRF_A;20030115;VOLUME01");
    ASSERT_EQ(database->GetVolumeByName(volumeName, volume.put()), S_OK);
    Bstr path(Win("Z"));
    EXPECT_EQ(As<ITesselVolume>(volume.get())->put_CDPath(path), E_ACCESSDENIED);
    Bstr text;
    EXPECT_EQ(As<ITesselDictionary>(volume.get())->get_DisplayString(1, 0x4247, text.out()), S_OK);  // "GB"
    EXPECT_EQ(text.str(), "United Kingdom");
    EXPECT_EQ(As<ITesselDictionary>(volume.get())->get_DisplayString(1, 0x5858, text.out()), E_INVALIDARG);
    Var codes;
    EXPECT_EQ(As<ITesselDictionary>(volume.get())->get_Codes(1, &codes), E_NOTIMPL);

    ASSERT_EQ(database->DetachVolume(volumeName), S_OK);
    EXPECT_EQ(database->GetVolumeByName(volumeName, volume.put()), E_INVALIDARG);
}

TEST(HostVolume, OpensAnyFolderItself) {
    TesselFixture f;
    ComPtr<ITesselVolume> volume;
    ASSERT_EQ(rasterdb::CreateTesselVolumeClass(nullptr, ITesselVolume::iid, volume.put_void()), S_OK);
    Bstr name, empty(""), bad(f.Win("store")), good(f.Win("A"));
    EXPECT_EQ(volume->get_VolumeName(name.out()), E_NOINTERFACE);
    EXPECT_EQ(volume->put_CDPath(empty), E_INVALIDARG);
    EXPECT_EQ(volume->put_CDPath(bad), E_ACCESSDENIED);  // no volume descriptor there
    EXPECT_EQ(volume->get_VolumeName(name.out()), E_ACCESSDENIED);
    EXPECT_EQ(volume->put_CDPath(good), S_OK);
    Var d;
    ASSERT_EQ(volume->get_Description(&d), S_OK);
    EXPECT_EQ(d.ElementSize(), sizeof(rasterdb::VolumeDescriptorRecord));
}

TEST_F(DatabaseTest, CatalogueAndDictionaryAnswerOverAllVolumes) {
    auto catalogue = As<ITesselCatalogue>(database.get());
    auto dictionary = As<ITesselDictionary>(database.get());
    Var v;
    Bstr id("GB1234A"), unknown("XX1"), path;
    EXPECT_EQ(catalogue->get_CatChartDescription(id, nullptr), E_POINTER);
    EXPECT_EQ(catalogue->get_CatChartDescription(id, &v), E_ACCESSDENIED);
    Open();
    ASSERT_EQ(catalogue->get_CatChartDescription(id, &v), S_OK);
    EXPECT_EQ(v.ElementSize(), 183u);
    EXPECT_EQ(catalogue->get_CatChartDescription(unknown, &v), E_ACCESSDENIED);
    Var plan;
    EXPECT_EQ(catalogue->get_CatPlanDescription(id, 0, &plan), E_ACCESSDENIED);
    ASSERT_EQ(catalogue->get_CatPlanDescription(id, 1, &plan), S_OK);
    EXPECT_EQ(plan.ElementSize(), 134u);
    Var border;
    ASSERT_EQ(catalogue->get_CatChartMetrics(id, &border), S_OK);
    EXPECT_EQ(border.v.vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(border.Data<double>()[0], 50.0);
    EXPECT_EQ(catalogue->get_CatNtoMFileName(id, 1999, 7, path.out()), E_ACCESSDENIED);  // no update volume yet
    Bstr b(Win("B")), name;
    ASSERT_EQ(database->AttachVolumeByPath(b, 0, name.out()), S_OK);
    ASSERT_EQ(catalogue->get_CatNtoMFileName(id, 1999, 7, path.out()), S_OK);
    EXPECT_EQ(path.str(), Win("B") + "\\TEMP_NM\\99_00007.txt");

    Var codes;
    ASSERT_EQ(dictionary->get_Codes(2, &codes), S_OK);
    EXPECT_EQ(codes.v.vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(codes.Count(), 3u);
    EXPECT_EQ(dictionary->get_Codes(7, &codes), E_ACCESSDENIED);
    Bstr text;
    EXPECT_EQ(dictionary->get_DisplayString(2, 0x4D, text.out()), S_OK);  // "M"
    EXPECT_EQ(text.str(), "Metres");
    EXPECT_EQ(dictionary->get_DisplayString(2, 0x5A5A, text.out()), E_INVALIDARG);
    EXPECT_EQ(dictionary->get_ShortcutString(2, 0, text.out()), E_INVALIDARG);
}

// Plans of GB1234A (seed 0): main 50..51N 2..0.5W (scale 25000); plan 1 near the
// south-west corner (10000); plan 2 further in (5000).  GB0002 (seed 3) lies 0.3 degrees
// further north and east, with an empty main plan.
TEST_F(DatabaseTest, PositionLookupKeepsBeatenPlansInTheList) {
    Open();
    ComPtr<IUnknown> e;
    // A box over both charts' main areas; no vessel.
    ASSERT_EQ(database->EnumChartsByPosition(0, 0, 100000, 50.4, -1.6, 50.6, -1.4, DBL_MAX, 0, e.put()), S_OK);
    auto charts = As<rasterdb::IEnumTesselCharts>(e.get());
    std::vector<std::pair<std::string, LONG>> rows;
    for (;;) {
        Bstr id;
        LONG plan = -1;
        if (charts->Next(id.out(), &plan) != S_OK) break;
        rows.emplace_back(id.str(), plan);
    }
    ASSERT_GE(rows.size(), 2u);
    // Every candidate appears once, the best first.
    std::set<std::pair<std::string, LONG>> unique(rows.begin(), rows.end());
    EXPECT_EQ(unique.size(), rows.size());

    ComPtr<IUnknown> plan;
    ASSERT_EQ(database->GetChartByPosition(0, 0, 100000, 50.4, -1.6, 50.6, -1.4, DBL_MAX, 0, plan.put()), S_OK);
    LONG scale = 0;
    ASSERT_EQ(As<ITesselPlan>(plan.get())->get_Scale(&scale), S_OK);
    LONG index = -1;
    As<ITesselPlan>(plan.get())->get_PlanIndex(&index);
    EXPECT_EQ(rows.front().second, index);

    EXPECT_EQ(database->GetChartByPosition(0, 0, 100000, 10, 10, 11, 11, DBL_MAX, 0, plan.put()), E_NOINTERFACE);
    ASSERT_EQ(database->EnumChartsByPosition(0, 0, 100000, 10, 10, 11, 11, DBL_MAX, 0, e.put()), S_OK);
    Bstr id;
    LONG p;
    EXPECT_EQ(As<rasterdb::IEnumTesselCharts>(e.get())->Next(id.out(), &p), S_FALSE);
}

}  // namespace
