// The measuring's helper threads: tasks run once each, beside the caller,
// one caller at a time, and a search measured on them gives the list that
// it gives measured on the calling thread alone, value for value.  And the
// requests for the dangers: from several threads at once, or from inside
// the search, one search fills the list once.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SafetyFixture.h"
#include "helper_threads.h"

using namespace safetytest;
using safety::HelperThreads;

// GDAL takes two of its own mutexes in either order while the chart engine
// reads its class dictionary, once and on one thread: not ours, and matched
// by its library (GDAL has no frame pointers).
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libgdal\n"; }

namespace {

// --- the helper threads ---------------------------------------------------------------

struct Counted : HelperThreads::Task {
    int runs = 0;
};

TEST(HelperThreads, EveryTaskRunsOnce) {
    const struct {
        unsigned helpers;
        size_t tasks;
    } rows[] = {{0, 0}, {0, 5}, {1, 0}, {1, 1}, {1, 300}, {3, 1}, {3, 300}};
    HelperThreads threads;  // one set for every row: sessions follow each other
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.helpers << " helpers, " << r.tasks << " tasks");
        std::vector<Counted> tasks(r.tasks);
        HelperThreads::Session session(threads, r.helpers,
                                       [](HelperThreads::Task* t) { ++static_cast<Counted*>(t)->runs; });
        for (Counted& t : tasks) {
            session.Post(&t);
            if (r.helpers == 0) {
                EXPECT_EQ(t.runs, 1);  // no helpers: run as posted
            }
        }
        const unsigned tookPart = session.Finish();
        EXPECT_GE(tookPart, 1u);
        EXPECT_LE(tookPart, r.helpers + 1);
        for (const Counted& t : tasks) EXPECT_EQ(t.runs, 1);
    }
}

// Three tasks that can only end together run on three helpers at once, while
// the caller waits outside Finish; and so again in the sessions after.
TEST(HelperThreads, HelpersRunTasksWhileTheCallerGoesOn) {
    HelperThreads threads;
    for (int session = 0; session < 3; ++session) {
        SCOPED_TRACE(session);
        std::latch together(3), passed(3);
        std::mutex lock;
        std::set<std::thread::id> ranOn;
        HelperThreads::Session s(threads, 3, [&](HelperThreads::Task*) {
            together.arrive_and_wait();
            {
                std::lock_guard<std::mutex> l(lock);
                ranOn.insert(std::this_thread::get_id());
            }
            passed.count_down();
        });
        HelperThreads::Task tasks[3];
        for (HelperThreads::Task& t : tasks) s.Post(&t);
        passed.wait();
        EXPECT_EQ(s.Finish(), 4u);
        EXPECT_EQ(ranOn.size(), 3u);
        EXPECT_FALSE(ranOn.count(std::this_thread::get_id()));
    }
}

TEST(HelperThreads, ACallerFindingTheHelpersTakenRunsItsTasksItself) {
    HelperThreads threads;
    HelperThreads::Session first(threads, 2, [](HelperThreads::Task*) {});
    std::thread other([&] {
        std::vector<std::thread::id> ranOn;
        HelperThreads::Session second(threads, 2,
                                      [&](HelperThreads::Task*) { ranOn.push_back(std::this_thread::get_id()); });
        HelperThreads::Task tasks[2];
        for (HelperThreads::Task& t : tasks) second.Post(&t);
        EXPECT_EQ(ranOn, std::vector<std::thread::id>(2, std::this_thread::get_id()));
        EXPECT_EQ(second.Finish(), 1u);
    });
    other.join();
    first.Finish();
}

// --- the search --------------------------------------------------------------------------

constexpr Deg kOwn{50.0, 10.0};

// Zigzag depth contours across the whole area, a grid of obstructions and a
// few depth areas: the more of it a zone takes in, the more pixels to measure.
std::string Chart() {
    std::string json = R"({"name": "THRD0001", "scale": 22000, "objects": [)";
    unsigned id = 1;
    char buf[512];
    for (int line = 0; line < 30; ++line) {
        std::snprintf(buf, sizeof buf, R"({"id": %u, "class": "DEPCNT", "line": [[)", id++);
        json += buf;
        for (int v = 0; v <= 75; ++v) {
            std::snprintf(buf, sizeof buf, "%s[%.6f, %.6f]", v ? ", " : "", 9.97 + 0.0008 * v,
                          49.9705 + 0.002 * line + (v % 2 ? 0.0004 : -0.0004));
            json += buf;
        }
        json += "]]},\n";
    }
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            std::snprintf(buf, sizeof buf, R"({"id": %u, "class": "OBSTRN", "point": [%.6f, %.6f]},)", id++,
                          9.9753 + 0.0051 * i, 49.9752 + 0.0049 * j);
            json += buf;
        }
    for (int k = 0; k < 4; ++k) {
        const double w = 9.976 + 0.012 * k, s = 49.978 + 0.01 * k;
        std::snprintf(buf, sizeof buf,
                      R"({"id": %u, "class": "DEPARE", "area": [[[%.6f, %.6f], [%.6f, %.6f], [%.6f, %.6f], )"
                      R"([%.6f, %.6f], [%.6f, %.6f]]]}%s)",
                      id++, w, s, w, s + 0.007, w + 0.007, s + 0.007, w + 0.007, s, w, s, k < 3 ? "," : "");
        json += buf;
    }
    return json + "]}";
}

// The dangers as text, every value in full.
std::string Text(const std::vector<Found>& list) {
    std::string text;
    for (const Found& f : list) {
        char line[160];
        std::snprintf(line, sizeof line, "%s %d %a %a", f.lnam.c_str(), int(f.measured), f.distance, f.course);
        text += line;
        for (LONG v : f.sectors) text += " " + std::to_string(v);
        text += "\n";
    }
    return text;
}

// The list as text.
std::string Text(safety::DangerList& list) {
    std::vector<Found> found;
    for (TMDLink* l = list.Links().First(); l; l = l->pNext) found.push_back(Read(static_cast<safety::CDangerObject*>(l->pItem)));
    return Text(found);
}

TEST(ThreadedMeasuring, GivesTheListOfTheCallingThreadAlone) {
    ComPtr<IGeoDatabase> db = enginetest::OpenDatabase(enginetest::WriteFixture("threaded", Chart()));
    ASSERT_TRUE(db);
    safety::SearchSettings settings;
    settings.database = db;
    settings.position = Nrm(kOwn);
    // Zones on either side of the cut-off and one far above it.
    const size_t cut = safety::kPixelsForHelpers;
    bool justBelow = false, justAbove = false, far = false;
    // Half the zone's side in degrees: from a zone that meets a few objects
    // to one that takes in the whole chart.
    for (double half : {0.0003, 0.004, 0.006, 0.007, 0.01, 0.03}) {
        SCOPED_TRACE(half);
        settings.zone = Zone({{kOwn.lat + half, kOwn.lon - half}, {kOwn.lat + half, kOwn.lon + half},
                              {kOwn.lat - half, kOwn.lon + half}, {kOwn.lat - half, kOwn.lon - half},
                              {kOwn.lat + half, kOwn.lon - half}});
        safety::DangerList alone, helped;
        safety::MeasuringStats aloneStats, helpedStats;
        ASSERT_EQ(safety::FindDangers(settings, alone, 1, &aloneStats), S_OK);
        ASSERT_EQ(safety::FindDangers(settings, helped, 4, &helpedStats), S_OK);
        EXPECT_EQ(aloneStats.threads, 1u);
        EXPECT_GT(aloneStats.pixels, 0u);
        EXPECT_EQ(helpedStats.pixels, aloneStats.pixels);
        if (aloneStats.pixels < cut) {
            EXPECT_EQ(helpedStats.threads, 1u);
        }
        justBelow = justBelow || (aloneStats.pixels < cut && aloneStats.pixels + 32 >= cut);
        justAbove = justAbove || (aloneStats.pixels >= cut && aloneStats.pixels < cut + 32);
        far = far || aloneStats.pixels >= 8 * cut;
        EXPECT_EQ(Text(helped), Text(alone));
    }
    EXPECT_TRUE(justBelow);
    EXPECT_TRUE(justAbove);
    EXPECT_TRUE(far);
}

// Searches keep the last zone's mask and give their masks back for the next:
// searches on several threads at once, each alternating between zones of
// two shapes (and so between masks kept and masks drawn), each find what a
// search of its zone finds alone.
TEST(ThreadedMeasuring, SearchesAtOnceWithZonesOfTwoShapesFindWhatEachFindsAlone) {
    ComPtr<IGeoDatabase> db = enginetest::OpenDatabase(enginetest::WriteFixture("shapes", Chart()));
    ASSERT_TRUE(db);
    const double h = 0.0075;
    const std::vector<GeoPoint> zones[2] = {
        Zone({{kOwn.lat + h, kOwn.lon - h}, {kOwn.lat + h, kOwn.lon + h}, {kOwn.lat - h, kOwn.lon + h},
              {kOwn.lat - h, kOwn.lon - h}, {kOwn.lat + h, kOwn.lon - h}}),
        Zone({{kOwn.lat + h, kOwn.lon}, {kOwn.lat, kOwn.lon + h}, {kOwn.lat - h, kOwn.lon}, {kOwn.lat, kOwn.lon - h},
              {kOwn.lat + h, kOwn.lon}}),
    };
    // The obstructions of the chart's grid inside each zone, none near its edge.
    auto inside = [&](int z, double dLat, double dLon) {
        const double edge = z == 0 ? std::max(std::abs(dLat), std::abs(dLon)) : std::abs(dLat) + std::abs(dLon);
        EXPECT_GT(std::abs(edge - h), 0.0002) << dLat << " " << dLon;
        return edge < h;
    };
    size_t obstructions[2] = {0, 0};
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j)
                obstructions[z] += inside(z, 49.9752 + 0.0049 * j - kOwn.lat, 9.9753 + 0.0051 * i - kOwn.lon);
    ASSERT_LT(obstructions[1], obstructions[0]);
    LONG obstruction = 0;
    auto dictionary = db.as<IGeoDatabaseDictionary>();
    ASSERT_TRUE(dictionary);
    ASSERT_EQ(dictionary->GetClassCode(const_cast<char*>("OBSTRN"), &obstruction), S_OK);
    safety::SearchSettings settings[2];
    std::string alone[2];
    for (int z = 0; z < 2; ++z) {
        settings[z].database = db;
        settings[z].position = Nrm(kOwn);
        settings[z].zone = zones[z];
        safety::DangerList list;
        ASSERT_EQ(safety::FindDangers(settings[z], list), S_OK);
        alone[z] = Text(list);
        size_t found = 0;
        for (TMDLink* l = list.Links().First(); l; l = l->pNext)
            found += Read(static_cast<safety::CDangerObject*>(l->pItem)).classCode == obstruction;
        EXPECT_EQ(found, obstructions[z]) << "zone " << z;
    }
    constexpr int kThreads = 3, kRounds = 6;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const int z = (t + r) % 2;
                safety::DangerList list;
                safety::FindDangers(settings[z], list);
                if (Text(list) != alone[z]) ++wrong[size_t(t)];
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
}

// A search lets go of the last search's dangers by the time it returns, on
// every way through it: measured with helpers or on the caller alone, with
// nothing found, with a zone it refuses, and without an own position.
TEST(ThreadedMeasuring, ASearchLetsGoOfTheLastSearchsDangersByItsEnd) {
    ComPtr<IGeoDatabase> db = enginetest::OpenDatabase(enginetest::WriteFixture("letgo", Chart()));
    ASSERT_TRUE(db);
    auto square = [](Deg c, double half) {
        return Zone({{c.lat + half, c.lon - half}, {c.lat + half, c.lon + half}, {c.lat - half, c.lon + half},
                     {c.lat - half, c.lon - half}, {c.lat + half, c.lon - half}});
    };
    safety::SearchSettings first;
    first.database = db;
    first.position = Nrm(kOwn);
    first.zone = square(kOwn, 0.03);
    const GeoPoint nowhere{LONG(0x80000000u), LONG(0x80000000u)};
    const struct {
        const char* what;
        std::vector<GeoPoint> zone;
        GeoPoint position;
        unsigned threads;
        HRESULT result;
    } rows[] = {
        {"helped", square(kOwn, 0.01), Nrm(kOwn), 4, S_OK},
        {"alone", square(kOwn, 0.01), Nrm(kOwn), 1, S_OK},
        {"nothing found", square({kOwn.lat + 0.5, kOwn.lon + 0.5}, 0.01), Nrm(kOwn), 4, S_FALSE},
        {"refused zone", Zone({{kOwn.lat, kOwn.lon}, {kOwn.lat + 0.01, kOwn.lon}}), Nrm(kOwn), 4, S_FALSE},
        {"no position", square(kOwn, 0.01), nowhere, 4, S_OK},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        safety::DangerList list;
        ASSERT_EQ(safety::FindDangers(first, list, 4, nullptr), S_OK);
        std::vector<safety::CDangerObject*> held;
        for (TMDLink* l = list.Links().First(); l; l = l->pNext) {
            held.push_back(static_cast<safety::CDangerObject*>(l->pItem));
            held.back()->AddRef();
        }
        ASSERT_GT(held.size(), 100u);
        safety::SearchSettings next = first;
        next.zone = r.zone;
        next.position = r.position;
        EXPECT_EQ(safety::FindDangers(next, list, r.threads, nullptr), r.result);
        size_t stillHeld = 0;
        for (safety::CDangerObject* d : held) stillHeld += d->Release() != 0;
        EXPECT_EQ(stillHeld, 0u);
    }
}

// --- requests for the dangers --------------------------------------------------------------

std::vector<GeoPoint> Square(double half) {
    return Zone({{kOwn.lat + half, kOwn.lon - half}, {kOwn.lat + half, kOwn.lon + half},
                 {kOwn.lat - half, kOwn.lon + half}, {kOwn.lat - half, kOwn.lon - half}});
}

// A navigation filter that keeps every candidate and counts the searches
// (each ends with one Flush).  Given its safety check object, it asks it for
// the dangers from inside CheckGeoObject, once per candidate, as a host's
// filter may; never from a request of its own (an older object searched
// again inside and would recurse without end).
struct RequestFilter : zl::ComObject<RequestFilter, ISafetyNavigationFilter> {
    std::atomic<int> searches{0};
    ISafetyNavigation* asks = nullptr;  // not held: the object holds the filter
    bool inside = false;
    std::vector<size_t> sizes;  // what each request found
    bool sawMeasured = false;
    HRESULT CheckPosition(GeoPoint*, IGeoDataSet*, IGeoProjection*) override { return S_OK; }
    HRESULT CheckGeoObject(IGeoObject*, TMapMetrics*, IGeoProjection*, GeoCover*, RECT) override {
        if (!asks || inside) return S_OK;
        inside = true;
        const std::vector<Found> now = Dangers(asks);
        sizes.push_back(now.size());
        for (const Found& f : now) sawMeasured = sawMeasured || f.measured;
        inside = false;
        return S_OK;
    }
    HRESULT Flush() override {
        ++searches;
        return S_OK;
    }
};

// Host threads asking one safety check object for its dangers at once (it is
// registered "Both") all get the one list of one search.
TEST(SafetyRequests, ThreadsAskingAtOnceShareOneSearch) {
    ComPtr<IGeoDatabase> db = enginetest::OpenDatabase(enginetest::WriteFixture("requests", Chart()));
    ASSERT_TRUE(db);
    const GeoPoint own = Nrm(kOwn);
    auto s = MakeSafety(db.get(), &own, Square(0.03));
    auto counter = RequestFilter::MakeObject();
    s->put_pISafetyNavigationFilter(counter.get());
    const std::vector<Found> alone = Dangers(s.get());
    ASSERT_GT(alone.size(), 100u);
    const std::string expected = Text(alone);
    ASSERT_EQ(counter->searches.load(), 1);
    constexpr int kThreads = 4;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        s->Flush();
        counter->searches = 0;
        std::latch start(kThreads);
        std::vector<std::string> seen(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                // Half of them ask through the dual interface, as a script does.
                if (t % 2 == 0) {
                    seen[size_t(t)] = Text(Dangers(s.get()));
                    return;
                }
                zl::Variant v;
                if (s.as<DISafetyNavigation>()->get_DangerObjects(v.put()) != S_OK) return;
                std::vector<Found> list;
                const SAFEARRAY* sa = v.ptr()->parray;
                for (ULONG i = 0; i < sa->rgsabound[0].cElements; ++i) {
                    ComPtr<IDangerObject> d;
                    static_cast<IUnknown**>(sa->pvData)[i]->QueryInterface(IDangerObject::iid, d.put_void());
                    list.push_back(Read(d.get()));
                }
                seen[size_t(t)] = Text(list);
            });
        for (std::thread& t : threads) t.join();
        // Compared whole; the failure names the number of lines each saw.
        auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
        for (int t = 0; t < kThreads; ++t)
            EXPECT_TRUE(seen[size_t(t)] == expected)
                << "thread " << t << " saw " << lines(seen[size_t(t)]) << " dangers of " << lines(expected);
        EXPECT_EQ(counter->searches.load(), 1);
    }
}

TEST(SafetyRequests, ARequestFromInsideTheSearchSeesTheDangersKeptSoFar) {
    ComPtr<IGeoDatabase> db = enginetest::OpenDatabase(enginetest::WriteFixture("requests", Chart()));
    ASSERT_TRUE(db);
    const GeoPoint own = Nrm(kOwn);
    auto plain = MakeSafety(db.get(), &own, Square(0.03));
    const std::string expected = Text(Dangers(plain.get()));
    auto s = MakeSafety(db.get(), &own, Square(0.03));
    auto filter = RequestFilter::MakeObject();
    filter->asks = s.get();
    s->put_pISafetyNavigationFilter(filter.get());
    const std::vector<Found> list = Dangers(s.get());
    EXPECT_TRUE(Text(list) == expected) << list.size() << " dangers where one search finds "
                                        << std::count(expected.begin(), expected.end(), '\n');
    EXPECT_EQ(filter->searches.load(), 1);
    ASSERT_GT(filter->sizes.size(), 100u);
    // The first request comes before anything is kept; each sees what was
    // kept before it (never more than the candidates before it), measured
    // dangers among them.
    EXPECT_EQ(filter->sizes.front(), 0u);
    for (size_t i = 0; i < filter->sizes.size(); ++i) {
        EXPECT_LE(filter->sizes[i], i);
        if (i > 0) {
            EXPECT_GE(filter->sizes[i], filter->sizes[i - 1]);
        }
    }
    EXPECT_GT(filter->sizes.back(), list.size() / 2);
    EXPECT_TRUE(filter->sawMeasured);
}

}  // namespace

