// Cells opened from several threads at once, as host threads each opening a
// database do: every database holds what it holds when opened alone.  Run
// under ThreadSanitizer too; nothing here prepares GDAL before the threads
// start, so the first reads race for its set-up as a host's threads would.
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "enginetest/EngineFixture.h"

using namespace enginetest;

// GDAL takes two of its own mutexes in either order while the chart engine
// reads its class dictionary, once and on one thread: not ours, and matched
// by its library (GDAL has no frame pointers).
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libgdal\n"; }

namespace {

// The objects of every data set of the database, counted.
size_t CountObjects(IGeoDatabase* db) {
    size_t n = 0;
    ComPtr<IGeoDataSetIterator> sets;
    if (!db || db->CreateDataSetIterator(sets.put()) != S_OK) return 0;
    ComPtr<IGeoDataSet> ds;
    while (sets->NextIGeoDataSet(1, ds.put(), nullptr) == S_OK) {
        ComPtr<IGeoObjectIterator> it;
        if (ds->CreateObjectIterator(it.put()) != S_OK) continue;
        ComPtr<IGeoObject> o;
        while (it->Next(1, o.put(), nullptr) == S_OK) ++n;
    }
    return n;
}

TEST(EngineThreads, CellsOpenFromSeveralThreadsAtOnce) {
    const std::vector<std::string> cells = {S58Cell("AA400002"), S58Cell("AA400012"), S58Cell("AA500011"),
                                            S58Cell("AA400002"), S58Cell("AA400012"), S58Cell("AA500011")};
    for (const std::string& c : cells) ASSERT_FALSE(c.empty());
    std::vector<size_t> counts(cells.size());
    std::vector<HRESULT> results(cells.size(), E_FAIL);
    std::latch start(std::ptrdiff_t(cells.size()));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cells.size(); ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            ComPtr<IGeoDatabase> db = OpenDatabase(cells[i], &results[i]);
            counts[i] = CountObjects(db.get());
        });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(cells[i]);
        EXPECT_EQ(results[i], S_OK);
        EXPECT_GT(counts[i], 0u);
        // Opened alone, afterwards, the cell holds the same.
        EXPECT_EQ(counts[i], CountObjects(OpenDatabase(cells[i]).get()));
    }
}

}  // namespace
