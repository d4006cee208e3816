// Speed of the Almanac controls: painting the tide curve control (a day of
// 97 points with its bands, grid and labels), and loading and zooming a
// 2,000 x 2,000 TIFF in the object picture view side by side with
// libtiff's own RGBA read of the same file.  After the runs the picture
// view's time is printed as a ratio of libtiff's (goal: 1.5 or less).
#include <benchmark/benchmark.h>

#include "testsupport/bench_summary.h"
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_port.h"
#include "picture_view.h"
#include "platform/owners.h"
#include "platform/windows.h"
#include "tides_window.h"

namespace {

constexpr int kSide = 2000;

LRESULT FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

HWND Frame() {
    static const HWND frame = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &FrameProc;
        wc.lpszClassName = "AlmanacBenchFrame";
        RegisterClassA(&wc);
        return CreateWindowExA(0, "AlmanacBenchFrame", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, 0, 0, 0, nullptr);
    }();
    return frame;
}

// The 2,000 x 2,000 RGB picture (uncompressed strips of 16 rows), written once.
const std::string& PictureFile() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "almanac-bench-2000.tif").string();
        TIFF* tif = TIFFOpen(p.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(kSide));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(kSide));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<std::uint8_t> row(kSide * 3);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                row[std::size_t(x) * 3] = std::uint8_t(x);
                row[std::size_t(x) * 3 + 1] = std::uint8_t(y);
                row[std::size_t(x) * 3 + 2] = std::uint8_t(x ^ y);
            }
            TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
        }
        TIFFClose(tif);
        return p;
    }();
    return path;
}

void BM_LibtiffReadRGBA(benchmark::State& state) {
    const std::string& path = PictureFile();
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        std::uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        std::vector<std::uint32_t> raster(std::size_t(w) * h);
        TIFFReadRGBAImage(tif, w, h, raster.data(), 0);
        TIFFClose(tif);
        benchmark::DoNotOptimize(raster.data());
    }
}
BENCHMARK(BM_LibtiffReadRGBA)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PictureViewLoadAndZoom(benchmark::State& state) {
    const std::string& path = PictureFile();
    ComPtr<chartinfo::XPICREPView> view = chartinfo::XPICREPView::MakeObject();
    RECT rc{0, 0, 640, 480};
    view->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, Frame(), &rc);
    zl::Variant name = zl::Variant::FromUtf8(path);
    LONG zoom = 100;
    for (auto _ : state) {
        // The file name loads the picture and paints it at the last zoom;
        // the zoom then changes between 50 and 100 % and paints it again.
        if (view->put_Property(PRV_PICFILENAME, *name.ptr()) != S_OK) state.SkipWithError("load failed");
        zoom = zoom == 100 ? 50 : 100;
        view->put_Property(PRV_ZOOMPERCENT, *zl::Variant(zoom).ptr());
    }
    view->Close(0);
}
BENCHMARK(BM_PictureViewLoadAndZoom)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaintTideCurve(benchmark::State& state) {
    ComPtr<ctltest::FakePort> port = ctltest::FakePort::MakeObject();
    for (int i = 0; i <= 96; ++i) port->heights.push_back(2.5 + 1.4 * std::sin(i * 0.13) + 0.3 * std::cos(i * 0.31));
    ComPtr<chartinfo::TidesWindow> curve = chartinfo::TidesWindow::MakeObject();
    RECT rc{0, 0, 640, 360};
    curve->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, Frame(), &rc);
    curve->SetPort(static_cast<ITidesPort*>(port.get()));
    for (auto _ : state) curve->Repaint();
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    curve->Close(0);
}
BENCHMARK(BM_PaintTideCurve)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_PictureViewLoadAndZoom/real_time");
    const double ref = reporter.Time("BM_LibtiffReadRGBA/real_time");
    if (ours > 0 && ref > 0) {
        const double ratio = ours / ref;
        std::printf("ratio, picture view load and zoom / libtiff RGBA read: %.2fx (goal 1.5x or less) %s\n", ratio,
                    ratio <= 1.5 ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    std::filesystem::remove(PictureFile());
    return 0;
}
