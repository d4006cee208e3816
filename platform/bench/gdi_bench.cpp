// Throughput of the GDI rasteriser on a 1920 x 1080 32-bit surface: polygon
// fill, line drawing and StretchDIBits, in pixels per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/gdi.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// A memory DC that draws into a 32-bit DIB section; the negative height makes the surface
// top-down.
struct Surface {
    Surface() {
        BITMAPINFO bmi{};
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -kH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(0);
        void* bits = nullptr;
        bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, 0, 0);
        old = SelectObject(dc, bmp);
    }
    // The original bitmap is selected back before the delete, since GDI does not delete a bitmap
    // that is still selected into a DC.
    ~Surface() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
};

// A 64-point star covering most of the surface (a chart-like area fill with many edges).
void PolygonFill(benchmark::State& state) {
    Surface s;
    std::vector<POINT> pts;
    for (int i = 0; i < 64; ++i) {
        // Even points lie on radius 530 and odd points on 300, with x stretched by 1.7. The outer
        // points therefore span x from 59 to 1861 and y from 10 to 1070.
        double a = i * 2 * std::numbers::pi / 64, r = (i % 2) ? 300 : 530;
        pts.push_back({LONG(kW / 2 + r * 1.7 * std::cos(a)), LONG(kH / 2 + r * std::sin(a))});
    }
    HBRUSH brush = CreateSolidBrush(RGB(30, 120, 200));
    SelectObject(s.dc, brush);
    SelectObject(s.dc, GetStockObject(NULL_PEN));
    SetPolyFillMode(s.dc, WINDING);
    // The filled area is measured once, before timing, by summing the rectangles of the polygon's
    // region; the first GetRegionData call only returns the size it needs.
    HRGN rgn = CreatePolygonRgn(pts.data(), int(pts.size()), WINDING);
    RECT box;
    GetRgnBox(rgn, &box);
    double area = 0;
    DWORD size = GetRegionData(rgn, 0, nullptr);
    std::vector<char> buf(size);
    GetRegionData(rgn, size, reinterpret_cast<RGNDATA*>(buf.data()));
    auto* data = reinterpret_cast<RGNDATA*>(buf.data());
    auto* rects = reinterpret_cast<RECT*>(data->Buffer);
    for (DWORD i = 0; i < data->rdh.nCount; ++i) area += double(rects[i].right - rects[i].left) * (rects[i].bottom - rects[i].top);
    DeleteObject(rgn);
    // Only the Polygon calls are timed.
    for (auto _ : state) Polygon(s.dc, pts.data(), int(pts.size()));
    // kIsRate divides the total by the elapsed time, giving pixels per second.
    state.counters["pixels/s"] = benchmark::Counter(area * double(state.iterations()), benchmark::Counter::kIsRate);
    // The brush is deselected before it is deleted.
    SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
}
BENCHMARK(PolygonFill)->Unit(benchmark::kMillisecond);

// 1000 one-pixel lines in all directions (route legs, grid lines).
void Lines(benchmark::State& state) {
    Surface s;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(200, 0, 0));
    SelectObject(s.dc, pen);
    std::vector<POINT> ends;
    unsigned seed = 12345;
    // A fixed-seed linear congruential generator, so every run draws the same 1000 lines; the
    // shift drops the low bits, which repeat quickly.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    double pixels = 0;
    for (int i = 0; i < 1000; ++i) {
        POINT a{LONG(next() % kW), LONG(next() % kH)}, b{LONG(next() % kW), LONG(next() % kH)};
        ends.push_back(a);
        ends.push_back(b);
        // A one-pixel line touches one pixel per step along its longer axis, so its pixel count is
        // the larger of dx and dy.
        pixels += std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
    }
    for (auto _ : state)
        for (std::size_t i = 0; i < ends.size(); i += 2) {
            MoveToEx(s.dc, ends[i].x, ends[i].y, nullptr);
            LineTo(s.dc, ends[i + 1].x, ends[i + 1].y);
        }
    state.counters["pixels/s"] = benchmark::Counter(pixels * double(state.iterations()), benchmark::Counter::kIsRate);
    SelectObject(s.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}
BENCHMARK(Lines)->Unit(benchmark::kMillisecond);

// An 8-bit palettised 960 x 540 raster chart stretched onto the whole surface.
void StretchDib(benchmark::State& state) {
    Surface s;
    constexpr int sw = 960, sh = 540;
    // The header followed by a 256-entry palette, as a BITMAPINFO with biClrUsed of 256 needs.
    std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
    auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
    // The positive height makes the source bottom-up. At 960 bytes, each row is a multiple of 4,
    // so rows need no padding and sw * sh bytes hold the whole image.
    bmi->bmiHeader = {sizeof(BITMAPINFOHEADER), sw, sh, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
    auto* colors = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < 256; ++i) colors[i] = {BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    std::vector<std::uint8_t> bits(std::size_t(sw) * sh);
    // Multiplying by 7 and truncating to a byte gives a repeating index pattern across the
    // palette.
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = std::uint8_t(i * 7);
    for (auto _ : state)
        StretchDIBits(s.dc, 0, 0, kW, kH, 0, 0, sw, sh, bits.data(), bmi, DIB_RGB_COLORS, SRCCOPY);
    // Counts destination pixels: the whole surface for each call.
    state.counters["pixels/s"] =
        benchmark::Counter(double(kW) * kH * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(StretchDib)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
