// Volume-access objects and the chart database engine over the generated
// standard set: two base volumes sharing a chart, an update volume, a
// third-kind volume and damaged media.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "geokit/geokit.h"

#include "TestVolumes.h"
#include "rasterdb/ChartDatabaseEngine.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/TileDecoder.h"
#include "rasterdb/VolumeAccess.h"

using namespace toolkit::base;

using namespace rasterdb;

namespace {

// Collects the error codes in the order they were recorded, so a test can compare the whole
// sequence at once.
std::vector<LONG> Codes(ErrorsCollection* e) {
    std::vector<LONG> v;
    for (const auto& x : e->Snapshot()) v.push_back(x.code);
    return v;
}

// Each case opens a standard-set volume under an entry name. The cases show that matching ignores
// case and that an empty entry is accepted. A wrong product gives 0x02000023, while a wrong date,
// a wrong name or a short date gives 0x01000023. A two-part entry or the third-kind product gives
// 0x23.
TEST(VolumeAccessTest, EntryNamesAndOpenResults) {
    struct Case {
        const char* volume;
        const char* entry;
        HRESULT result;
        std::vector<LONG> codes;
    } cases[] = {
        {"A1", "HCRF_A;20030115;VOLUME01", S_OK, {}},
        {"A1", "hcrf_a;20030115;volume01", S_OK, {}},
        {"A1", "", S_OK, {}},
        {"A1", "HCRF_B;20030115;VOLUME01", E_INVALIDARG, {0x02000023}},
        {"A1", "HCRF_A;20030116;VOLUME01", E_INVALIDARG, {0x01000023}},
        {"A1", "HCRF_A;20030115;VOLUME02", E_INVALIDARG, {0x01000023}},
        {"A1", "HCRF_A;2003011;VOLUME01", E_INVALIDARG, {0x01000023}},
        {"A1", "HCRF_A;20030115", E_INVALIDARG, {0x23}},
        {"A1", "HCRF_Z;20030115;VOLUME01", E_INVALIDARG, {0x23}},
        {"Z", "", E_INVALIDARG, {0x23}},
        {"missing", "", E_ACCESSDENIED, {3, 0x23}},
        {"A1-noplancat", "", E_ACCESSDENIED, {0x01000003, 0x01000023}},
        {"A1-negoffset", "", E_ACCESSDENIED, {0x01000003, 0x01000003, 0x01000023}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.volume) + " " + c.entry);
        auto* errors = ErrorsCollection::Create();
        auto* v = VolumeAccess::Create();
        v->SetEntry(c.entry, errors);
        // The root is passed with a trailing backslash, so opening must accept that form.
        EXPECT_EQ(v->OpenVolume((StandardSet().sub(c.volume) + "\\").c_str()), c.result);
        EXPECT_EQ(Codes(errors), c.codes);
        // IsOpen is true exactly when OpenVolume returned S_OK, including after every failed case.
        EXPECT_EQ(v->IsOpen(), c.result == S_OK);
        v->Release();
        errors->Release();
    }
}

TEST(VolumeAccessTest, CatalogueQueries) {
    auto* v = VolumeAccess::Create();
    ASSERT_EQ(v->OpenVolume(StandardSet().sub("A1").c_str()), S_OK);
    EXPECT_EQ(v->GetEntryName(), "HCRF_A;20030115;VOLUME01");
    StringPoolArray ids;
    v->ListCatalogueIDs(&ids);
    // Four IDs are listed, with AU77 first and US9000 last.
    ASSERT_EQ(ids.count(), 4);
    EXPECT_STREQ(ids.getAt(0), "AU77");
    EXPECT_STREQ(ids.getAt(3), "US9000");
    // Lookup matches the whole ID: the prefix "GB1234" finds no row, while GB1234A sits at row 2.
    EXPECT_EQ(v->FindCatalogueRow("GB1234A"), 2);
    EXPECT_EQ(v->FindCatalogueRow("GB1234"), -1);
    EXPECT_EQ(v->IsChartUsable("GB1234A", -1), 1);
    // US9000 has a catalogue row but is not usable, and its catalogue header below is also null.
    EXPECT_EQ(v->IsChartUsable("US9000", -1), 0);  // its data lie on another volume
    // Plans 0 and 3 have no catalogue plan description; only plan 2 has one, with scale 5000.
    EXPECT_EQ(v->GetCatPlanDescription("GB1234A", 0), nullptr);
    EXPECT_EQ(v->GetCatPlanDescription("GB1234A", 3), nullptr);
    ASSERT_NE(v->GetCatPlanDescription("GB1234A", 2), nullptr);
    // Unary plus applies integral promotion to the field, so the comparison is made against an
    // arithmetic value.
    EXPECT_EQ(+v->GetCatPlanDescription("GB1234A", 2)->scale, 5000);
    EXPECT_EQ(v->GetTopicDisplayString(1, 0x4247), "United Kingdom");
    EXPECT_EQ(v->GetTopicShortcutString(9, 0x4247), "GB");
    // The data path is the volume root, then RASCHTS, then folder 012, then the chart ID twice,
    // joined with backslashes.
    EXPECT_EQ(v->GetChartDataPath("GB1234A", -1), StandardSet().sub("A1") + "\\RASCHTS\\012\\GB1234A\\GB1234A");
    EXPECT_EQ(v->HasUpdateIndex("GB1234A", -1), 0);
    ASSERT_NE(v->GetCatalogueHeader("GB1234A", -1), nullptr);
    EXPECT_EQ(v->GetCatalogueHeader("US9000", -1), nullptr);
    v->Release();
}

TEST(VolumeAccessTest, MissingCodeTableAndUnopenedAnswers) {
    auto* v = VolumeAccess::Create();
    // Before any open, the shortcut string is already answered while the display string is empty
    // and the descriptor and code tables are null.
    EXPECT_EQ(v->GetTopicShortcutString(1, 0x4247), "GB");  // answered before opening
    EXPECT_EQ(v->GetTopicDisplayString(1, 0x4247), "");
    EXPECT_EQ(v->GetDescriptor(), nullptr);
    EXPECT_EQ(v->GetTopicCodes(1), nullptr);
    TempFolder t;
    hcrfgen::Volume vol;
    vol.name = "VOLUME01";
    hcrfgen::DefaultCodes(&vol);
    vol.charts.push_back(hcrfgen::SampleChart("GB1234A", "VOLUME01", 0));
    ASSERT_TRUE(hcrfgen::WriteVolume(t.sub("v"), vol));
    // With VerDat.tab removed, the open still succeeds. It records 0x01000003 and then 0x10, and
    // the second error carries the entry name as its info.
    hcrfgen::Remove(t.sub("v") + "/MISC/VerDat.tab");
    auto* errors = ErrorsCollection::Create();
    v->SetEntry("HCRF_A;20030115;VOLUME01", errors);
    ASSERT_EQ(v->OpenVolume(t.sub("v").c_str()), S_OK);
    EXPECT_EQ(Codes(errors), (std::vector<LONG>{0x01000003, 0x10}));
    EXPECT_EQ(errors->Snapshot()[1].info, "HCRF_A;20030115;VOLUME01");
    // Topic 5's table is present but empty, while topic 4's table has two codes.
    EXPECT_EQ(v->GetTopicCodes(5)->count(), 0);
    EXPECT_EQ(v->GetTopicCodes(4)->count(), 2);
    v->Release();
    errors->Release();
}

// Each test builds a volume table with a text NAME column and an interface VOLUME column, attaches
// a cursor to it and gives the engine the fixture's errors collection.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        volumes.addColumn(TCT_TEXT, "NAME");
        volumes.addColumn(TCT_UNKNOWN, "VOLUME");
        cursor.attach(&volumes);
        // `errors` is created by its member initialiser before SetUp runs, so the engine and every
        // volume report into the same collection.
        engine = ChartDatabaseEngine::Create(errors);
    }
    // The engine goes first, then the table rows, then the errors collection that both reported
    // into.
    void TearDown() override {
        engine->Release();
        cursor.removeAll();
        errors->Release();
    }
    // Appends a row named after the standard-set folder, holding a new volume object with an empty
    // entry. With `open` false the volume stays unopened, and OpenVolumes then fails with
    // E_POINTER.
    void Add(const char* name, bool open = true) {
        auto* v = VolumeAccess::Create();
        v->SetEntry("", errors);
        if (open) {
            // An ASSERT inside a void helper returns only from Add, so the calling test goes on
            // running.
            ASSERT_EQ(v->OpenVolume(StandardSet().sub(name).c_str()), S_OK);
        }
        const int r = cursor.setText(0, name);
        cursor.setInterfaceAt(1, r, v);
    }
    std::vector<std::string> Ids() {
        StringPoolArray list;
        engine->ListChartIDs(&list);
        std::vector<std::string> v;
        for (int i = 0; i < list.count(); ++i) v.push_back(list.getAt(i));
        return v;
    }

    RecordTable volumes;
    RecordCursor cursor;
    ErrorsCollection* errors = ErrorsCollection::Create();
    ChartDatabaseEngine* engine = nullptr;
};

TEST_F(EngineTest, MergesBaseAndUpdateVolumes) {
    // B is added first, yet A1 and A2 still merge before it.
    Add("B");  // update volumes merge after base volumes whatever their place
    Add("A1");
    Add("A2");
    ASSERT_EQ(engine->OpenVolumes(&cursor), S_OK);
    // The IDs come from all three volumes, and the shared GB1234A appears once.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"AU77", "FR3300", "GB0002", "GB1234A", "NZ4455"}));
    EXPECT_EQ(engine->VolumeCount(), 3);
    // Code 'GB': A1 then A2 then B merged; the last merged gives the text.
    EXPECT_EQ(engine->GetDisplayString(1, 0x4247), "United Kingdom");
    EXPECT_EQ(engine->GetDisplayString(1, 0x5A4E), "New Zealand");
    // A code that no volume defines gives an empty string.
    EXPECT_EQ(engine->GetDisplayString(1, 0x1234), "");
    EXPECT_EQ(engine->GetShortcutString(1, 0x44434241), "ABCD");
    // The shared chart comes from the first base volume, its update from B.
    ASSERT_NE(engine->GetChartHeader("GB1234A"), nullptr);
    EXPECT_EQ(engine->GetVolumeKind("GB1234A"), 1);
    EXPECT_DOUBLE_EQ(engine->GetUpdateIssue("GB1234A"), 38001.0);  // 15 January 2004
    // A chart with no update gives kNoValue for its issue and null for its update volume.
    EXPECT_EQ(engine->GetUpdateIssue("NZ4455"), kNoValue);
    EXPECT_EQ(engine->GetUpdateVolume("NZ4455"), nullptr);
    const BitSet* updated = engine->GetUpdatedTiles("GB1234A");
    ASSERT_NE(updated, nullptr);
    // Two tiles of GB1234A are marked as updated.
    EXPECT_EQ(updated->count(), 2);
    const OwnedArray* up = engine->GetUpdateTilesData("GB1234A");
    const RecordArray* lookup = engine->GetRunLengthLookup("GB1234A", false);
    ASSERT_TRUE(up && lookup);
    std::vector<uint8_t> px(16384);
    // Update tile 4 decodes with the chart's full-resolution lookup table (false).
    auto* s = up->getAs<RecordArray>(4);
    ASSERT_EQ(DecodeTile(s->bytes(), s->count(), px.data(), lookup->item<LookupEntry>(0), lookup->count()), S_OK);
    EXPECT_EQ(px[0], hcrfgen::UpdatedPixel(0, 128, 128));
    // A chart only the update volume offers, with its files there.
    EXPECT_EQ(engine->GetVolumeKind("FR3300"), 0);
    EXPECT_EQ(engine->GetPaletteCount("FR3300"), 2);
    EXPECT_NE(engine->GetTilesData("FR3300", true), nullptr);
    // Merging, the queries and the decode recorded no error at all.
    EXPECT_TRUE(errors->Snapshot().empty());
}

// An empty volume table still counts as opened. Enumeration then lists nothing and fires no
// progress.
TEST_F(EngineTest, AnEmptyVolumeTableOpens) {
    ASSERT_EQ(engine->OpenVolumes(&cursor), S_OK);
    EXPECT_TRUE(engine->IsOpened());
    StringPoolArray list;
    struct Progress : ChartProgressSink {
        int calls = 0;
        void FireProgress(LONG, LONG) override { ++calls; }
    } progress;
    engine->EnumAvailableCharts(&list, &progress);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(progress.calls, 0);
    EXPECT_EQ(engine->FindChartRow("GB1234A"), -1);
    EXPECT_EQ(engine->GetShortcutString(1, 0), "");
}

TEST_F(EngineTest, QueriesAndTheirNoneValues) {
    // Before OpenVolumes, queries give null and AddRefChart gives -1.
    EXPECT_EQ(engine->GetCatChartDescription("GB1234A", -1), nullptr);  // not opened
    EXPECT_EQ(engine->AddRefChart("GB1234A"), -1);
    Add("A1");
    ASSERT_EQ(engine->OpenVolumes(&cursor), S_OK);
    EXPECT_EQ(engine->FindChartRow("AAA"), -1);
    // US9000 has no engine row either, matching its unusable state on A1.
    EXPECT_EQ(engine->FindChartRow("US9000"), -1);
    EXPECT_EQ(engine->GetCatPlanVertices("GB1234A", 0), nullptr);
    EXPECT_EQ(engine->GetCatPlanVertices("GB1234A", 3), nullptr);
    EXPECT_EQ(engine->GetCatPlanDescription("GB1234A", 0, -1), nullptr);
    ASSERT_NE(engine->GetCatPlanVertices("GB1234A", 2), nullptr);
    const PlanDescriptionRecord* p = engine->GetPlanDescription("GB1234A", 2, 1);
    ASSERT_NE(p, nullptr);
    // The record at sub-plan index 1 of plan 2 carries subPlanIndex 2, and index 2 has no record.
    EXPECT_EQ(+p->subPlanIndex, 2);
    EXPECT_EQ(engine->GetPlanDescription("GB1234A", 2, 2), nullptr);
    EXPECT_EQ(engine->GetPlanDescription("GB1234A", 3, 0), nullptr);  // arrays exist: refused quietly
    // The refusals above recorded no error.
    EXPECT_TRUE(errors->Snapshot().empty());
    // Palette 5 is out of range and gives -1, while palette 1 has type 2.
    EXPECT_EQ(engine->GetPaletteType("GB1234A", 5), -1);
    EXPECT_EQ(engine->GetPaletteType("GB1234A", 1), 2);
    // Palettes 0 and 7 give the same description pointer.
    EXPECT_EQ(engine->GetPaletteDescription("GB1234A", 0), engine->GetPaletteDescription("GB1234A", 7));
    EXPECT_EQ(engine->GetPlanGeo2MapLocal("GB1234A", 1, 0)->count(), 26);
    EXPECT_EQ(engine->GetPlanNotes("GB1234A", 1)->count(), 2);
    // Low resolution only; the full raster stays unloaded.
    ASSERT_NE(engine->GetTilesData("GB1234A", true), nullptr);
    // Coverage is available after loading only the low-resolution tiles.
    const GeoCover* cover = engine->GetCoverage("GB1234A", 0, -1);
    ASSERT_NE(cover, nullptr);
    EXPECT_NE(engine->GetCoverage("GB1234A", 2, -1), nullptr);
    EXPECT_EQ(engine->GetCoverage("GB1234A", 3, -1), nullptr);
    EXPECT_EQ(engine->GetUpdateVolume("GB1234A"), nullptr);
}

// Reference counts are kept by chart ID across DetachVolumes and a new OpenVolumes call.
TEST_F(EngineTest, ReferenceCountsSurviveReopening) {
    Add("A1");
    Add("A2");
    ASSERT_EQ(engine->OpenVolumes(&cursor), S_OK);
    EXPECT_EQ(engine->AddRefChart("NZ4455"), 1);
    EXPECT_EQ(engine->AddRefChart("GB1234A"), 1);
    EXPECT_EQ(engine->AddRefChart("GB1234A"), 2);
    ASSERT_NE(engine->GetPlanDescription("GB1234A", 0, 0), nullptr);
    EXPECT_EQ(engine->ReleaseChart("GB1234A"), 1);
    // A known chart that holds no references releases to 0, not -1.
    EXPECT_EQ(engine->ReleaseChart("AU77"), 0);
    engine->DetachVolumes();
    // Row 1 is A2, the second volume added.
    cursor.moveTo(1);
    cursor.deleteCurrent();  // A2 goes
    ASSERT_EQ(engine->OpenVolumes(&cursor), S_OK);
    // NZ4455 no longer has a volume once A2 is gone, so releasing it gives -1. GB1234A keeps its
    // count of 1, drops to 0 and stays at 0.
    EXPECT_EQ(engine->ReleaseChart("NZ4455"), -1);
    EXPECT_EQ(engine->ReleaseChart("GB1234A"), 0);
    EXPECT_EQ(engine->ReleaseChart("GB1234A"), 0);
}

TEST_F(EngineTest, LoaderFailuresAreReportedEachTime) {
    Add("A1-tilecrc");
    ASSERT_EQ(engine->OpenVolumes(&cursor), S_OK);
    EXPECT_EQ(engine->GetTilesData("GB1234A", false), nullptr);
    EXPECT_EQ(engine->GetTilesData("GB1234A", false), nullptr);
    // A failed load is not remembered: each call reports 0x01000005 and then 0x01000022 again.
    EXPECT_EQ(Codes(errors), (std::vector<LONG>{0x01000005, 0x01000022, 0x01000005, 0x01000022}));
    // The damaged full raster does not stop the low-resolution tiles from loading, and the last
    // error names the chart.
    EXPECT_NE(engine->GetTilesData("GB1234A", true), nullptr);
    EXPECT_EQ(errors->Snapshot().back().info, "GB1234A");
}

TEST_F(EngineTest, PlanLoadFailures) {
    Add("A1-noplanfile");
    ASSERT_EQ(engine->OpenVolumes(&cursor), S_OK);
    // Before any plan is loaded the reader refuses plan 3 of a chart with plans 0 to 2.
    EXPECT_EQ(engine->GetPlanDescription("GB1234A", 3, 0), nullptr);
    // Plan 3 is refused with 0x0100001F before any plan file is read.
    EXPECT_EQ(Codes(errors), (std::vector<LONG>{0x0100001F}));
    errors->ClearErrors();
    EXPECT_EQ(engine->GetPlanDescription("GB1234A", 1, 0), nullptr);
    EXPECT_EQ(engine->GetPlanNotes("GB1234A", 1), nullptr);
    // With plan 1's file missing, the description and the notes each record 0x01000003 and then
    // 0x0100001F.
    EXPECT_EQ(Codes(errors), (std::vector<LONG>{0x01000003, 0x0100001F, 0x01000003, 0x0100001F}));
    // Plan 2 still loads after plan 1's failures.
    EXPECT_NE(engine->GetPlanDescription("GB1234A", 2, 1), nullptr);
}

TEST_F(EngineTest, UnpreparableChartsAndUnopenedVolumes) {
    Add("A1-shortheader");
    StringPoolArray list;
    struct Progress : ChartProgressSink {
        std::vector<std::pair<LONG, LONG>> calls;
        void FireProgress(LONG a, LONG b) override { calls.push_back({a, b}); }
    } progress;
    ASSERT_EQ(engine->OpenVolumes(&cursor), S_OK);
    engine->EnumAvailableCharts(&list, &progress);
    // One of the three charts is left out of the list.
    EXPECT_EQ(list.count(), 2);  // GB1234A's header is cut
    // Progress fires once per chart, including the failing one, as (total, 1-based index).
    EXPECT_EQ(progress.calls, (std::vector<std::pair<LONG, LONG>>{{3, 1}, {3, 2}, {3, 3}}));
    EXPECT_EQ(engine->PrepareChart("GB1234A", -1), 0);
    // After both enumeration and preparation, the collection holds just these two codes.
    EXPECT_EQ(Codes(errors), (std::vector<LONG>{0x01000003, 0x0100001D}));
    Add("A2", false);
    // One unopened volume in the table makes the whole open fail with E_POINTER and leaves the
    // engine unopened.
    EXPECT_EQ(engine->OpenVolumes(&cursor), E_POINTER);
    EXPECT_FALSE(engine->IsOpened());
}

TEST_F(EngineTest, CoverageHoldsTheOutline) {
    Add("A1");
    ASSERT_EQ(engine->OpenVolumes(&cursor), S_OK);
    ASSERT_EQ(engine->PrepareChart("GB1234A", -1), 1);
    const GeoCover* chart = engine->GetCoverage("GB1234A", 0, -1);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(engine->GetCoverage("GB1234A", 0, -1), chart);  // built once
    // The sample chart spans 50..51 N and 2..0.5 W; plan 2 is a small triangle
    // with corners 50.5 N 1.5 W, 50 40 N 1.5 W and 50 40 N 1 20 W.
    GeoPoint inside{deg2nrm(-1.5), deg2nrm(50.5)}, outside{deg2nrm(3.0), deg2nrm(50.5)};
    EXPECT_TRUE(include__GeoPoint_GeoCover(&inside, chart));
    EXPECT_FALSE(include__GeoPoint_GeoCover(&outside, chart));
    const GeoCover* plan2 = engine->GetCoverage("GB1234A", 2, -1);
    ASSERT_NE(plan2, nullptr);
    GeoPoint inPlan{deg2nrm(-1.45), deg2nrm(50.6)}, chartOnly{deg2nrm(-1.9), deg2nrm(50.1)};
    EXPECT_TRUE(include__GeoPoint_GeoCover(&inPlan, plan2));
    EXPECT_FALSE(include__GeoPoint_GeoCover(&chartOnly, plan2));
    // This point lies inside the chart but outside plan 2's triangle.
    EXPECT_TRUE(include__GeoPoint_GeoCover(&chartOnly, chart));
}

// Several threads share one engine: references, queries under the engine
// lock and the loaders run concurrently.
TEST_F(EngineTest, ThreadsShareTheEngine) {
    Add("A1");
    Add("A2");
    Add("B");
    ASSERT_EQ(engine->OpenVolumes(&cursor), S_OK);
    std::vector<std::thread> threads;
    // The counter is atomic because all four threads increment it.
    std::atomic<int> decoded{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Odd threads use GB1234A and even threads use NZ4455, so each chart is shared by two
            // threads.
            const char* id = t % 2 ? "GB1234A" : "NZ4455";
            std::vector<uint8_t> px(16384);
            for (int i = 0; i < 20; ++i) {
                engine->AddRefChart(id);
                {
                    // The tile and lookup pointers are read and decoded only while the engine lock
                    // is held.
                    ScopedLock hold(engine->GetLock());
                    // Iterations alternate between the full raster (even i) and the low-resolution
                    // raster (odd i).
                    const OwnedArray* tiles = engine->GetTilesData(id, i % 2 == 1);
                    const RecordArray* lookup = engine->GetRunLengthLookup(id, i % 2 == 1);
                    if (tiles && lookup) {
                        auto* s = tiles->getAs<RecordArray>(0);
                        if (DecodeTile(s->bytes(), s->count(), px.data(), lookup->item<LookupEntry>(0),
                                       lookup->count()) == S_OK)
                            ++decoded;
                    }
                }
                // Plans 0, 1 and 2 are requested in turn outside the lock, so plan loading runs
                // concurrently with the other threads' decoding.
                engine->GetPlanDescription(id, i % 3, 0);
                engine->ReleaseChart(id);
            }
        });
    for (auto& th : threads) th.join();
    // The expected count is 4 threads times 20 iterations, so every tile 0 must decode.
    EXPECT_EQ(decoded.load(), 80);
    // Every AddRefChart was matched by a ReleaseChart, so the count is back at 0.
    EXPECT_EQ(engine->ReleaseChart("GB1234A"), 0);
    EXPECT_TRUE(errors->Snapshot().empty());
}

}  // namespace
