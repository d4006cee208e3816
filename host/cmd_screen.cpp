// chart-host screen: draws a sample window through the headless window
// system and GDI (frames, scroll bars, fills, fill rules, pens, a stretched
// palette image and text in a real and in the fixed test face) and saves the
// window as a PNG, so a person can look at what the platform draws.
#include <numbers>
#include <cmath>
#include <cstdio>
#include <vector>

#include "host.h"
#include "platform/windows.h"

namespace {
namespace screen_road {

// The window class's only own message is WM_PAINT; every other message goes to the default
// handler. Each GDI object made here is deselected before it is deleted.
LRESULT SampleProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) return DefWindowProcA(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, HBRUSH(COLOR_WINDOW + 1));
    // Fill rules on a star.
    POINT star[5];
    for (int i = 0; i < 5; ++i) {
        // A step of 4π/5 (144°) visits every second point of a pentagon, so the outline crosses
        // itself; i=0 gives a=-π/2, the top point (70, 15) on a radius of 55 round (70, 70).
        double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        star[i] = {LONG(70 + 55 * std::cos(a)), LONG(70 + 55 * std::sin(a))};
    }
    HBRUSH blue = CreateSolidBrush(RGB(40, 90, 200));
    HGDIOBJ oldBrush = SelectObject(dc, blue);
    // ALTERNATE leaves the star's inner pentagon unfilled, while WINDING on the copy shifted 120
    // to the right fills it.
    SetPolyFillMode(dc, ALTERNATE);
    Polygon(dc, star, 5);
    for (POINT& p : star) p.x += 120;
    SetPolyFillMode(dc, WINDING);
    Polygon(dc, star, 5);
    // Pens.
    int styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT};
    for (int i = 0; i < 4; ++i) {
        HPEN pen = CreatePen(styles[i], 1, RGB(200, 0, 0));
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, 260, 20 + i * 12, nullptr);
        LineTo(dc, 380, 20 + i * 12);
        // The previous pen is put back first, so the pen is no longer selected when it is deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    HPEN wide = CreatePen(PS_SOLID, 5, RGB(0, 140, 0));
    HGDIOBJ oldPen = SelectObject(dc, wide);
    POINT legs[] = {{260, 120}, {300, 80}, {340, 120}, {380, 80}};
    Polyline(dc, legs, 4);
    SelectObject(dc, oldPen);
    DeleteObject(wide);
    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(120, 120, 120));
    // The hatch brush replaces blue, so both can be deleted once the original brush is back.
    SelectObject(dc, hatch);
    Ellipse(dc, 20, 140, 120, 200);
    RoundRect(dc, 140, 140, 240, 200, 20, 20);
    SelectObject(dc, oldBrush);
    DeleteObject(hatch);
    DeleteObject(blue);
    // An 8-bit palette image, stretched.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colors[16];
    } info{{sizeof(BITMAPINFOHEADER), 16, -4, 1, 8, BI_RGB, 0, 0, 0, 16, 0}, {}};
    // RGBQUAD is blue, green, red: blue rises 0..240 while green falls 255..15.
    for (int i = 0; i < 16; ++i) info.colors[i] = {BYTE(i * 16), BYTE(255 - i * 16), 128, 0};
    std::vector<BYTE> bits(16 * 4);
    // The index is (column + row) % 16, so each row shifts the ramp by one; i=17 (row 1, column 1)
    // gives 2.
    for (int i = 0; i < 64; ++i) bits[std::size_t(i)] = BYTE((i % 16 + i / 16) % 16);
    StretchDIBits(dc, 260, 140, 120, 60, 0, 0, 16, 4, bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
                  DIB_RGB_COLORS, SRCCOPY);
    // Text.
    SetBkMode(dc, TRANSPARENT);
    // A negative height asks for a character height of 16 rather than a cell height.
    HFONT arial = CreateFontA(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ oldFont = SelectObject(dc, arial);
    RECT tr{20, 215, 380, 240};
    // Without DT_NOPREFIX, the & is not drawn and the A after it is underlined.
    DrawTextA(dc, "Headless GDI: &Arial \xC0\xE1\xE2", -1, &tr, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    HFONT fixed = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "ZL Fixed Test");
    SelectObject(dc, fixed);
    TextOutA(dc, 20, 245, "fixed test face", 15);
    SelectObject(dc, oldFont);
    DeleteObject(arial);
    DeleteObject(fixed);
    EndPaint(hwnd, &ps);
    return 0;
}

int RunScreen(const std::vector<std::string>& args) {
    const std::vector<std::string> words = host::TakeReplaceOption(args);
    // Exactly one word is taken, and it must not look like an option.
    if (words.size() != 1 || words[0].rfind("--", 0) == 0) {
        return host::UsageError("screen");
    }
    std::string out = words[0];
    if (!host::TakeOutputPath(&out, host::OutputKind::kPicture)) return 1;
    WNDCLASSA wc{0, SampleProc, 0, 0, 0, 0, 0, 0, nullptr, "ChartHostSample"};
    RegisterClassA(&wc);
    HWND top = CreateWindowExA(0, "ChartHostSample", "Sample", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 420, 320, 0,
                               0, 0, nullptr);
    HWND list = CreateWindowExA(WS_EX_CLIENTEDGE, "Static", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 300, 250, 90, 24,
                                top, 0, 0, nullptr);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 20, 40, 0};
    SetScrollInfo(list, SB_VERT, &si, TRUE);
    // UpdateWindow sends WM_PAINT at once, so the drawing is finished before the window is saved.
    UpdateWindow(top);
    bool ok = host::SavePng(top, out);
    DestroyWindow(top);
    if (ok) std::printf("wrote %s\n", out.c_str());
    return ok ? 0 : 1;
}

}  // namespace screen_road
}  // namespace

CHART_HOST_COMMAND(screen, "screen", "OUT.PNG [--replace]",
                   "draw a sample window and save it as PNG", screen_road::RunScreen);
