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
        zl::Bstr s = zl::Bstr::FromAnsi(kStorage), db = zl::Bstr::FromAnsi("DB");
        ASSERT_EQ(database->Initialize(s.get(), db.get(), nullptr), S_OK);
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
    zl::Bstr s = zl::Bstr::FromAnsi(kStorage), wrong = zl::Bstr::FromAnsi("Other"), db = zl::Bstr::FromAnsi("DB"), name;
    EXPECT_EQ(database->get_Name(name.put()), E_ACCESSDENIED);
    EXPECT_EQ(database->get_Name(nullptr), E_POINTER);
    EXPECT_EQ(database->Initialize(s.get(), wrong.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(database->Initialize(s.get(), nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(database->Initialize(s.get(), db.get(), nullptr), S_OK);
    EXPECT_EQ(database->Initialize(s.get(), db.get(), nullptr), S_FALSE);
    ASSERT_EQ(database->get_Name(name.put()), S_OK);
    EXPECT_EQ(name.ansi(), "DB");
    EXPECT_EQ(database->InstallVolumeEntry(nullptr, nullptr, 1), E_NOTIMPL);
    EXPECT_EQ(database->UninstallVolumeEntry(nullptr, nullptr, 7), E_NOTIMPL);
}

// The database makes its storage through COM by the storage's class: with
// the class not served, volumes cannot be attached or detached.
TEST_F(DatabaseTest, TheStorageComesThroughComByItsClass) {
    zl::RevokeClassObject(CLSID_TesselStorage);
    ComPtr<ITesselDatabase> orphan;
    ASSERT_EQ(rasterdb::TesselDatabase::CreateObject(nullptr, ITesselDatabase::iid, orphan.put_void()), S_OK);
    zl::Bstr s = zl::Bstr::FromAnsi(kStorage), db = zl::Bstr::FromAnsi("DB"), b = zl::Bstr::FromAnsi(Win("B")), name;
    ASSERT_EQ(orphan->Initialize(s.get(), db.get(), nullptr), S_OK);
    EXPECT_EQ(orphan->AttachVolumeByPath(b.get(), 0, name.put()), E_ACCESSDENIED);
    ServeStorageClass();
    Open();
    EXPECT_EQ(database->AttachVolumeByPath(b.get(), 0, name.put()), S_OK);
}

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
    zl::Bstr bad = zl::Bstr::FromAnsi("NOPE");
    EXPECT_EQ(database->GetChartByID(bad.get(), chart.put()), E_ACCESSDENIED);
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events[0].id, 1);
    EXPECT_EQ(sink.events[0].args, std::vector<LONG>{-1});

    // A reader's error during AttachVolumeByPath reaches the sink before the call returns.
    sink.events.clear();
    zl::Bstr damaged = zl::Bstr::FromAnsi(Win("D"));
    EXPECT_EQ(database->AttachVolumeByPath(damaged.get(), 1, name.put()), E_ACCESSDENIED);  // no plan catalogue
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events[0].id, 1);
    ASSERT_EQ(sink.events[0].args.size(), 1u);
    EXPECT_GE(sink.events[0].args[0], 0);
    database = nullptr;  // before the sink goes
}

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
        ASSERT_EQ(As<ITesselVolume>(v.get())->get_VolumeName(n.put()), S_OK);
        names.push_back(n.ansi());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"HCRF_B;20040115;UPDATE01", "HCRF_A;20030115;VOLUME01"}));

    ComPtr<IUnknown> volume;
    zl::Bstr volumeName = zl::Bstr::FromAnsi("HCRF_A;20030115;VOLUME01");
    ASSERT_EQ(database->GetVolumeByName(volumeName.get(), volume.put()), S_OK);
    zl::Bstr path = zl::Bstr::FromAnsi(Win("Z"));
    EXPECT_EQ(As<ITesselVolume>(volume.get())->put_CDPath(path.get()), E_ACCESSDENIED);
    zl::Bstr text;
    EXPECT_EQ(As<ITesselDictionary>(volume.get())->get_DisplayString(1, 0x4247, text.put()), S_OK);  // "GB"
    EXPECT_EQ(text.ansi(), "United Kingdom");
    EXPECT_EQ(As<ITesselDictionary>(volume.get())->get_DisplayString(1, 0x5858, text.put()), E_INVALIDARG);
    zl::Variant codes;
    EXPECT_EQ(As<ITesselDictionary>(volume.get())->get_Codes(1, codes.put()), E_NOTIMPL);

    ASSERT_EQ(database->DetachVolume(volumeName.get()), S_OK);
    EXPECT_EQ(database->GetVolumeByName(volumeName.get(), volume.put()), E_INVALIDARG);
}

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
    EXPECT_EQ(ArrayElementSize(d), sizeof(rasterdb::VolumeDescriptorRecord));
}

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
    EXPECT_EQ(catalogue->get_CatPlanDescription(id.get(), 0, plan.put()), E_ACCESSDENIED);
    ASSERT_EQ(catalogue->get_CatPlanDescription(id.get(), 1, plan.put()), S_OK);
    EXPECT_EQ(ArrayElementSize(plan), 134u);
    zl::Variant border;
    ASSERT_EQ(catalogue->get_CatChartMetrics(id.get(), border.put()), S_OK);
    EXPECT_EQ(border.vt(), VT_ARRAY | VT_R8);
    EXPECT_EQ(ArrayData<double>(border)[0], 50.0);
    EXPECT_EQ(catalogue->get_CatNtoMFileName(id.get(), 1999, 7, path.put()), E_ACCESSDENIED);  // no update volume yet
    zl::Bstr b = zl::Bstr::FromAnsi(Win("B")), name;
    ASSERT_EQ(database->AttachVolumeByPath(b.get(), 0, name.put()), S_OK);
    ASSERT_EQ(catalogue->get_CatNtoMFileName(id.get(), 1999, 7, path.put()), S_OK);
    EXPECT_EQ(path.ansi(), Win("B") + "\\TEMP_NM\\99_00007.txt");

    zl::Variant codes;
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
TEST_F(DatabaseTest, PositionLookupKeepsBeatenPlansInTheList) {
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
    zl::Bstr id;
    LONG p;
    EXPECT_EQ(As<rasterdb::IEnumTesselCharts>(e.get())->Next(id.put(), &p), S_FALSE);
}

}  // namespace
