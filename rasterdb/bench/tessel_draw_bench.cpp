// Benchmarks of the raster drawing road: Draw of a 1920 x 1080 window at
// the scales 1/1, 1/2 and 2/1, and its parts: decoding (GetRaster of the
// visible rectangle), stretching (StretchDIBits of that many pixels) and
// regions (the plan's clip region).  Goal: Draw at 1/1 within 5 times a plain
// memcpy of the same 32-bit frame (BM_DrawToMemcpyRatio prints the ratio).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "TesselDatabase.h"
#include "TesselMapViewport.h"
#include "TesselPresentation.h"
#include "TesselStorage.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "testsupport/hcrfgen.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/registry.h"

using namespace toolkit::base;

namespace {

// The window size, shared by the DIB section, every Draw and the frame copies.
constexpr int kWidth = 1920, kHeight = 1080;

// Queries u for I. A null u or a refused interface gives an empty pointer.
template <class I>
ComPtr<I> As(IUnknown* u) {
    ComPtr<I> p;
    if (u) u->QueryInterface(I::iid, p.put_void());
    return p;
}

// One database with one large geo-referenced chart (32 x 18 tiles), opened once.
struct Scene {
    // The order matters. The registry store is redirected before any registry write. COM is
    // initialised and the storage class object is registered before storage objects are made. The
    // volume is on disk before its entry is created.
    Scene() {
        std::random_device rd;
        // A random suffix keeps concurrent runs in separate folders.
        dir = std::filesystem::temp_directory_path() / ("tessel-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(dir / "store");
        zl::SetRegistryStorePath((dir / "registry").string().c_str());
        CoInitialize(nullptr);
        ComPtr<IClassFactory> factory;
        zl::CreateClassFactory(&rasterdb::TesselStorage::CreateObject, &zl::ThisModule(), IClassFactory::iid,
                               factory.put_void());
        // Registered so that COM requests for CLSID_TesselStorage reach this module's factory.
        zl::RegisterClassObject(CLSID_TesselStorage, factory.get());
        hcrfgen::Volume v;
        v.name = "BENCH01";
        hcrfgen::DefaultCodes(&v);
        hcrfgen::Chart c = hcrfgen::SampleChart("GB9999", "BENCH01", 1);
        // 32 × 18 tiles; View's centre arithmetic uses the same 32 and 18.
        c.across = 32;
        c.down = 18;
        c.lowAcross = 6;
        c.lowDown = 3;
        hcrfgen::GeoReference(&c);
        v.charts.push_back(c);
        hcrfgen::WriteVolume((dir / "V").string(), v);
        // Stores the store folder under the "Bench" name, the same name passed as s below.
        RegistryKeyPath(HKEY_LOCAL_MACHINE, rasterdb::kStorageBaseKey)
            .writeString("Bench", "", zl::FromNativePath((dir / "store").string().c_str()).c_str());
        ComPtr<ITesselStorage> storage;
        rasterdb::TesselStorage::CreateObject(nullptr, ITesselStorage::iid, storage.put_void());
        const zl::Bstr s = zl::Bstr::FromAnsi("Bench"), db = zl::Bstr::FromAnsi("DB"),
                       path = zl::Bstr::FromAnsi(zl::FromNativePath((dir / "V").string().c_str()));
        zl::Bstr name;
        storage->CreateDbEntry(s.get(), db.get());
        // Enters volume V under Bench/DB; the name returned is not used here.
        storage->CreateVolumeEntry(s.get(), db.get(), path.get(), 1, name.put());
        rasterdb::TesselDatabase::CreateObject(nullptr, ITesselDatabase::iid, database.put_void());
        database->Initialize(s.get(), db.get(), nullptr);
        ComPtr<IUnknown> u;
        database->GetChartByID(zl::Bstr::FromAnsi("GB9999").get(), u.put());
        // u is reused for each lookup, and put() on it before each new result.
        chart = As<ITesselChart>(u.get());
        chart->GetPlanByIndex(0, u.put());
        plan = As<ITesselPlan>(u.get());
        chart->GetPaletteByIndex(0, u.put());
        palette = As<ITesselPalette>(u.get());
        rasterdb::TesselMapViewport::CreateObject(nullptr, ITesselMapViewport::iid, viewport.put_void());
        rasterdb::TesselPresentation::CreateObject(nullptr, ITesselPresentation::iid, presentation.put_void());
        // The presentation needs chart, plan, palette and viewport set before Draw.
        presentation->put_Interface(Tessel_PRES_INTERFACE_CHART, chart.get());
        presentation->put_Interface(Tessel_PRES_INTERFACE_PLAN, plan.get());
        presentation->put_Interface(Tessel_PRES_INTERFACE_PALETTE, palette.get());
        presentation->put_Interface(Tessel_PRES_INTERFACE_MAPVIEWPORT, viewport.get());
        presentation->put_Property(Tessel_PRES_PROPERTY_OUTSIDE, 1);
        BITMAPINFO info{};
        // 40 is the size of the header. The negative height makes a top-down 32-bit DIB.
        info.bmiHeader = {40, kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        dc = CreateCompatibleDC(0);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
        // Selecting the bitmap into dc makes drawing on dc land in the DIB section.
        SelectObject(dc, bitmap);
        // COLORONCOLOR drops rows and columns when shrinking instead of blending them.
        SetStretchBltMode(dc, COLORONCOLOR);
    }
    // The COM pointers are released before CoUninitialize. Folder removal errors go into ec and
    // are ignored.
    ~Scene() {
        presentation = nullptr;
        viewport = nullptr;
        palette = nullptr;
        plan = nullptr;
        chart = nullptr;
        database = nullptr;
        DeleteDC(dc);
        DeleteObject(bitmap);
        CoUninitialize();
        zl::SetRegistryStorePath(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Centre the view on the raster's middle at mul/div.
    void View(LONG mul, LONG div) {
        viewport->SetScaleFactor(mul, div);
        // At 1/1 the centre is (2048 − 960, 1152 + 540) = (1088, 1692). At 2/1 it is (2048 − 480,
        // 1152 + 270) = (1568, 1422).
        viewport->SetCentre(32 * 64 - kWidth / 2 * div / mul, 18 * 64 + kHeight / 2 * div / mul);
    }
    std::filesystem::path dir;
    ComPtr<ITesselDatabase> database;
    ComPtr<ITesselChart> chart;
    ComPtr<ITesselPlan> plan;
    ComPtr<ITesselPalette> palette;
    ComPtr<ITesselMapViewport> viewport;
    ComPtr<ITesselPresentation> presentation;
    HDC dc = 0;
    HBITMAP bitmap = 0;
};

// Built on first use and shared by every benchmark. Each benchmark sets the view it needs before
// timing.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_Draw(benchmark::State& state) {
    Scene& s = TheScene();
    s.View(LONG(state.range(0)), LONG(state.range(1)));
    // The device context is passed as a LONG because that is Draw's parameter type.
    for (auto _ : state) benchmark::DoNotOptimize(s.presentation->Draw(LONG(s.dc), 0, 0, kWidth, kHeight));
}
BENCHMARK(BM_Draw)->Args({1, 1})->Args({1, 2})->Args({2, 1})->Unit(benchmark::kMillisecond);

// The reference: a plain copy of one 1920 x 1080 32-bit frame.
void BM_FrameMemcpy(benchmark::State& state) {
    // 1920 × 1080 × 4 = 8,294,400 bytes per copy.
    std::vector<std::uint32_t> from(size_t(kWidth) * kHeight, 0x123456), to(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

// The calling thread's CPU time in milliseconds, so time the thread spends waiting is not counted.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Draw at 1/1 and the frame copy side by side, each timed in the thread's CPU
// time so that a loaded machine slows both alike.  Goal: ratio <= 5.
void BM_DrawToMemcpyRatio(benchmark::State& state) {
    Scene& s = TheScene();
    s.View(1, 1);
    std::vector<std::uint32_t> from(size_t(kWidth) * kHeight, 0x123456), to(size_t(kWidth) * kHeight);
    double drawMs = 0, copyMs = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuMs();
        benchmark::DoNotOptimize(s.presentation->Draw(LONG(s.dc), 0, 0, kWidth, kHeight));
        const double t1 = ThreadCpuMs();
        std::memcpy(to.data(), from.data(), to.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const double t2 = ThreadCpuMs();
        // Summed separately over all iterations and averaged once the loop ends.
        drawMs += t1 - t0;
        copyMs += t2 - t1;
    }
    const double n = double(state.iterations());
    state.counters["draw_ms"] = drawMs / n;
    state.counters["memcpy_ms"] = copyMs / n;
    // The ratio of the sums equals the ratio of the averages. A zero copy time gives 0 instead of
    // a division by zero.
    state.counters["ratio"] = copyMs > 0 ? drawMs / copyMs : 0;
}
BENCHMARK(BM_DrawToMemcpyRatio)->Unit(benchmark::kMillisecond);

// Decoding: the raster rectangle Draw fetches (the view clipped to the raster).
void BM_DrawDecoding(benchmark::State& state) {
    Scene& s = TheScene();
    const LONG mul = LONG(state.range(0)), div = LONG(state.range(1));
    // The window measured in raster pixels, capped at the raster's 4096 × 2304. At 1/2 this gives
    // 3840 × 2160, and at 2/1 it gives 960 × 540.
    const LONG w = std::min<LONG>(kWidth * div / mul, 32 * 128), h = std::min<LONG>(kHeight * div / mul, 18 * 128);
    for (auto _ : state) {
        zl::Variant v;
        // The width passed is (w + 4) & ~3: 1920 gives 1924, and 960 gives 964.
        benchmark::DoNotOptimize(s.chart->GetRaster(0, 0, (w + 4) & ~3, h, 0, 0, v.put()));
    }
}
BENCHMARK(BM_DrawDecoding)->Args({1, 1})->Args({1, 2})->Args({2, 1})->Unit(benchmark::kMillisecond);

// Stretching: one 8-bit bitmap of the decoded size into the window.
void BM_DrawStretching(benchmark::State& state) {
    Scene& s = TheScene();
    const LONG mul = LONG(state.range(0)), div = LONG(state.range(1));
    const LONG w = std::min<LONG>(kWidth * div / mul, 32 * 128), h = std::min<LONG>(kHeight * div / mul, 18 * 128);
    // Every pixel holds index 3 of an all-zero colour table.
    std::vector<BYTE> pixels(size_t(w) * size_t(h), 3);
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    // An 8-bit top-down header for w × h pixels.
    info.header = {40, w, -h, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(StretchDIBits(s.dc, 0, 1, LONG(w * mul / div), LONG(h * mul / div), 0, 0, w, h,
                                               pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                               SRCCOPY));
}
BENCHMARK(BM_DrawStretching)->Args({1, 1})->Args({1, 2})->Args({2, 1})->Unit(benchmark::kMillisecond);

// Regions: the plan's clip region for the window (built anew each time).
void BM_DrawRegions(benchmark::State& state) {
    Scene& s = TheScene();
    s.View(1, 1);
    // BuildPlanClipRegion belongs to the concrete class, not the interface. The cast holds because
    // the object came from TesselPresentation::CreateObject.
    auto* presentation = static_cast<rasterdb::TesselPresentation*>(s.presentation.get());
    const RECT dest{0, 0, kWidth, kHeight};
    for (auto _ : state) {
        HRGN region = 0;
        benchmark::DoNotOptimize(presentation->BuildPlanClipRegion(s.chart.get(), s.plan.get(), dest, s.dc, &region));
        // The region is deleted in each iteration so GDI objects do not pile up over the run.
        if (region) DeleteObject(region);
    }
}
BENCHMARK(BM_DrawRegions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
