// The safety-contour view (bands and labels from the host's colour map,
// presentation parameters and palette) and the object picture view (TIFF
// loading, orientation and colours, zoom, shading, scrolling, damaged files).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "chartdisplay/ChartDisplay.h"
#include "contours_view.h"
#include "control_host.h"
#include "picture_view.h"
#include "platform/codepage.h"
#include "platform/sanitizers.h"
#include "tiff_fixture.h"
#include "toolkit/palette.h"
#include "testsupport/test_data.h"

using namespace chartinfo;
using ctltest::Probe;

namespace {

// ---------------------------------------------------------------------------
// Safety-contour view

struct ContoursFixture : ::testing::Test {
    void SetUp() override {
        toolkit::ResetToolkitPalette();
        palette = outside::CreateChartPalette();
        control = XContoursView::MakeObject();
        hwnd = ctltest::Activate(control.get(), host.hwnd, RECT{0, 0, 200, 100});
        control->SetFonts(nullptr, ctltest::TestFont().get(), nullptr);
        outside::CreateColorMap(IColorMap::iid, colorMap.put_void());
    }
    void TearDown() override {
        zl::faults::Reset();
        DeleteObject(palette);
    }
    HRESULT Give(const outside::PresParamsValues& values, double safety = 10) {
        ComPtr<IPresParams> params;
        outside::CreatePresParams(values, IPresParams::iid, params.put_void());
        return control->SetContoursData(params.get(), colorMap.get(), safety);
    }
    static COLORREF Band(LONG code) { return outside::ChartColour(code); }

    ctltest::HostWindow host{300, 200};
    HPALETTE palette = 0;
    ComPtr<IColorMap> colorMap;
    ComPtr<XContoursView> control;
    HWND hwnd = 0;
};

TEST_F(ContoursFixture, FiveBandsWithThreeLabels) {
    ASSERT_EQ(Give({}), S_OK);
    ASSERT_TRUE(control->Valid());
    control->put_Palette(LONG(DWORD(palette)));
    const COLORREF black = toolkit::GetToolkitColor(0);
    const struct {
        int y;
        COLORREF colour;
    } probes[] = {
        {0, Band(21)},  {19, Band(21)}, {20, Band(31)}, {38, Band(31)}, {39, black},    {40, black},
        {41, Band(30)}, {58, Band(30)}, {59, black},    {60, black},    {61, Band(29)}, {80, black},
        {81, Band(28)}, {99, Band(28)},
    };
    for (const auto& p : probes) EXPECT_EQ(Probe(hwnd, 1, p.y), p.colour) << "y " << p.y;
    // The boundary below the top band carries no label.
    EXPECT_EQ(Probe(hwnd, 1, 20), Band(31));
    // The label "10.0" (4 cells of 8) is centred on y = 60, its lines stop 4 pixels short of it.
    // Lines from x 0, (200 - 32) / 2 - 4 = 80 pixels long, on both sides.
    EXPECT_EQ(Probe(hwnd, 79, 60), black) << "line end";
    EXPECT_EQ(Probe(hwnd, 81, 60), Band(29)) << "gap left of the text";
    EXPECT_EQ(Probe(hwnd, 118, 60), Band(29)) << "gap right of the text";
    EXPECT_EQ(Probe(hwnd, 120, 60), black) << "right line";
    EXPECT_EQ(Probe(hwnd, 199, 60), black) << "right line end";
    EXPECT_EQ(Probe(hwnd, 86, 57), black) << "glyph box of the text";
}

TEST_F(ContoursFixture, ThreeBandsWithTheSafetyContourOnly) {
    outside::PresParamsValues v;
    v.threeBands = 1;
    ASSERT_EQ(Give(v), S_OK);
    control->put_Palette(LONG(DWORD(palette)));
    EXPECT_TRUE(control->ThreeBands());
    const COLORREF black = toolkit::GetToolkitColor(0);
    EXPECT_EQ(Probe(hwnd, 1, 32), Band(21));
    EXPECT_EQ(Probe(hwnd, 1, 33), Band(31));
    EXPECT_EQ(Probe(hwnd, 1, 64), Band(31));
    EXPECT_EQ(Probe(hwnd, 1, 65), black);
    EXPECT_EQ(Probe(hwnd, 1, 66), black);
    EXPECT_EQ(Probe(hwnd, 1, 67), Band(28));
    EXPECT_EQ(Probe(hwnd, 1, 99), Band(28)) << "the last band reaches the bottom (34 pixels)";
}

TEST_F(ContoursFixture, PlainBackgroundWithoutPaletteOrData) {
    const COLORREF plain = toolkit::GetToolkitColor(7);
    ASSERT_EQ(Give({}), S_OK);
    control->put_Palette(0);
    EXPECT_EQ(Probe(hwnd, 1, 50), plain) << "palette 0";
    control->put_Palette(LONG(DWORD(palette)));
    EXPECT_NE(Probe(hwnd, 1, 50), plain);
    EXPECT_EQ(control->SetContoursData(nullptr, colorMap.get(), 10), S_FALSE);
    EXPECT_EQ(Probe(hwnd, 1, 50), plain) << "missing host objects";
    EXPECT_FALSE(control->Valid());
}

// A presentation-parameters object that answers one index with another type.
class OddParams : public zl::ComObject<OddParams, IPresParams> {
public:
    HRESULT GetParam(LONG index, VARIANT* v) override {
        VariantInit(v);
        if (index == 3) v->vt = VT_I2, v->iVal = 1;
        else v->vt = VT_R4, v->fltVal = 5;
        return S_OK;
    }
};

TEST_F(ContoursFixture, FailuresLeaveTheDataInvalidAndAnswerSOk) {
    ComPtr<OddParams> odd = OddParams::MakeObject();
    EXPECT_EQ(control->SetContoursData(static_cast<IPresParams*>(odd.get()), colorMap.get(), 10), S_OK);
    EXPECT_FALSE(control->Valid()) << "index 3 as VT_I2";
    ComPtr<IPresParams> params;
    outside::CreatePresParams({}, IPresParams::iid, params.put_void());
    EXPECT_EQ(control->SetContoursData(params.get(), params.get(), 10), S_OK);
    EXPECT_FALSE(control->Valid()) << "no colour map behind the second pointer";
    for (const char* point : {"presparams.getparam", "colormap.getcolorindex"}) {
        for (int nth : {0, 2}) {
            zl::faults::Arm(point, nth);
            EXPECT_EQ(Give({}), S_OK) << point;
            EXPECT_FALSE(control->Valid()) << point << " " << nth;
            zl::faults::Reset();
        }
    }
    EXPECT_EQ(Give({}), S_OK);
    EXPECT_TRUE(control->Valid());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(control->PaletteIndexOf(i), outside::kChartPaletteBase + XContoursView::kColourCodes[i]);
}

// ---------------------------------------------------------------------------
// Object picture view


struct PictureFixture : ::testing::Test {
    void SetUp() override {
        control = XPICREPView::MakeObject();
        hwnd = ctltest::Activate(control.get(), host.hwnd, RECT{0, 0, 120, 90});
    }
    HRESULT Open(const std::string& path) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        const std::u16string w = zl::Utf8ToUtf16(path);
        v.bstrVal = SysAllocStringLen(w.data(), UINT(w.size()));
        const HRESULT hr = control->put_Property(PRV_PICFILENAME, v);
        VariantClear(&v);
        return hr;
    }
    HRESULT Zoom(LONG z) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = z;
        return control->put_Property(PRV_ZOOMPERCENT, v);
    }
    SCROLLINFO Bar(int bar) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(hwnd, bar, &si);
        return si;
    }

    ctltest::TempFolder folder;
    ctltest::HostWindow host{300, 200};
    ComPtr<XPICREPView> control;
    HWND hwnd = 0;
};

TEST_F(PictureFixture, PicturesShowNorthUpInTheirColoursAtTheirZoom) {
    const std::string path = folder.file("pic.tif");
    ASSERT_TRUE(ctltest::WriteRgbTiff(path, 5, 3));
    ASSERT_EQ(Open(path), S_OK);
    ASSERT_NE(control->Picture(), nullptr);
    EXPECT_EQ(control->Picture()->width(), 5);
    EXPECT_EQ(control->Picture()->paddedWidth(), 8);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(control->Picture()->Pixel(x, y), ctltest::TestPixel(x, y)) << x << "," << y;
            EXPECT_EQ(Probe(hwnd, x, y), ctltest::TestPixel(x, y)) << "screen " << x << "," << y;
        }
    }
    ASSERT_EQ(Zoom(200), S_OK);
    EXPECT_EQ(control->Content().cx, 10);
    EXPECT_EQ(control->Content().cy, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(Probe(hwnd, x, y), ctltest::TestPixel(x / 2, y / 2)) << x << "," << y;
    VARIANT out;
    ASSERT_EQ(control->get_Property(PRV_ZOOMPERCENT, &out), S_OK);
    EXPECT_EQ(out.lVal, 200);
    ASSERT_EQ(control->get_Property(PRV_PICFILENAME, &out), S_OK);
    EXPECT_EQ(zl::Utf16ToUtf8(std::u16string_view(out.bstrVal, SysStringLen(out.bstrVal))), path);
    VariantClear(&out);
}

// Outside the picture the view shows its background: after zooming out,
// after a smaller picture and after a failed load nothing of the old
// picture stays on screen.
TEST_F(PictureFixture, TheBackgroundIsPaintedOutsideThePicture) {
    const COLORREF red = RGB(200, 0, 0), background = GetSysColor(COLOR_WINDOW);
    const std::string big = folder.file("big.tif"), small = folder.file("small.tif");
    ASSERT_TRUE(ctltest::WriteRgbTiff(big, 100, 80, [=](int, int) { return red; }));
    ASSERT_TRUE(ctltest::WriteRgbTiff(small, 10, 10, [=](int, int) { return red; }));
    ASSERT_EQ(Open(big), S_OK);
    ASSERT_EQ(Probe(hwnd, 60, 50), red);
    ASSERT_EQ(Zoom(50), S_OK);  // 50 x 40 now
    EXPECT_EQ(Probe(hwnd, 40, 30), red);
    EXPECT_EQ(Probe(hwnd, 60, 20), background) << "beside the picture";
    EXPECT_EQ(Probe(hwnd, 20, 50), background) << "below the picture";
    EXPECT_EQ(Probe(hwnd, 60, 50), background);
    ASSERT_EQ(Zoom(100), S_OK);
    ASSERT_EQ(Probe(hwnd, 60, 50), red);
    ASSERT_EQ(Open(small), S_OK);
    EXPECT_EQ(Probe(hwnd, 5, 5), red);
    EXPECT_EQ(Probe(hwnd, 60, 50), background) << "a smaller picture";
    ASSERT_EQ(Open(big), S_OK);
    ASSERT_EQ(Probe(hwnd, 5, 45), red);
    EXPECT_NE(Open(folder.file("missing.tif")), S_OK);
    EXPECT_EQ(Probe(hwnd, 5, 5), background) << "a failed load";
    EXPECT_EQ(Probe(hwnd, 5, 45), background);
}

// Bounds the process's address space for a scope, so that a paint sizing its
// work by the whole unclipped stretch fails here instead of taking the
// machine's memory. Not under the sanitizers, which reserve their shadow
// memory up front (and answer such a size with an error of their own).
class AddressSpaceBound {
public:
    explicit AddressSpaceBound(rlim_t extra) {
        if constexpr (zl::kSanitized) return;
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        if (pages > 0 && getrlimit(RLIMIT_AS, &old_) == 0) {
            rlimit bound = old_;
            bound.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + extra;
            set_ = setrlimit(RLIMIT_AS, &bound) == 0;
        }
    }
    ~AddressSpaceBound() {
        if (set_) setrlimit(RLIMIT_AS, &old_);
    }

private:
    rlimit old_{};
    bool set_ = false;
};

// Zoomed far in, one picture pixel covers the window: a paint costs what the
// window shows, whatever the size of the whole zoomed picture.
TEST_F(PictureFixture, AZoomFarInPaintsOnlyWhatTheWindowShows) {
    const std::string path = folder.file("pic.tif");
    ASSERT_TRUE(ctltest::WriteRgbTiff(path, 5, 3));
    ASSERT_EQ(Open(path), S_OK);
    AddressSpaceBound bound(rlim_t(256) << 20);
    for (LONG zoom : {10000000, 2147483647}) {
        const HDC dc = GetDC(hwnd);  // what an earlier paint left goes
        PatBlt(dc, 0, 0, 120, 90, BLACKNESS);
        ReleaseDC(hwnd, dc);
        ASSERT_EQ(Zoom(zoom), S_OK);
        RedrawWindow(hwnd, nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW);
        RECT client{};
        GetClientRect(hwnd, &client);  // within the scroll bars
        ASSERT_GT(client.right, 60);
        ASSERT_GT(client.bottom, 40);
        for (int y = 0; y < client.bottom; y += 7)
            for (int x = 0; x < client.right; x += 9) EXPECT_EQ(Probe(hwnd, x, y), ctltest::TestPixel(0, 0)) << zoom << " " << x << "," << y;
    }
}

TEST_F(PictureFixture, ShrunkPicturesKeepTheirColours) {
    // Red and green columns at 50 %: each screen pixel is one of the two,
    // never the two ANDed together (black).
    const std::string path = folder.file("stripes.tif");
    ASSERT_TRUE(ctltest::WriteRgbTiff(path, 8, 8, [](int x, int) { return x % 2 ? RGB(0, 255, 0) : RGB(255, 0, 0); }));
    ASSERT_EQ(Zoom(50), S_OK);
    ASSERT_EQ(Open(path), S_OK);
    for (int x = 0; x < 4; ++x) {
        const COLORREF c = Probe(hwnd, x, 1);
        EXPECT_TRUE(c == RGB(255, 0, 0) || c == RGB(0, 255, 0)) << x << ": " << std::hex << c;
    }
    EXPECT_NE(Probe(hwnd, 4, 1), RGB(255, 0, 0)) << "nothing beyond the 4 x 4 content";
}

TEST_F(PictureFixture, ShadingOfThePaletteIndexDarkensOrLightens) {
    const std::string path = folder.file("grey.tif");
    ASSERT_TRUE(ctltest::WriteRgbTiff(path, 4, 4, [](int, int) { return RGB(100, 150, 201); }));
    const struct {
        LONG shading;
        COLORREF expected;
    } cases[] = {
        {100, RGB(0, 0, 0)},       {-100, RGB(255, 255, 255)}, {50, RGB(50, 75, 100)},
        {-50, RGB(177, 202, 228)}, {0, RGB(100, 150, 201)},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Open(path), S_OK);  // a fresh picture counts as shading 0
        ASSERT_EQ(control->SetPalIdxShading(3, c.shading), S_OK);
        VARIANT scheme;
        VariantInit(&scheme);
        scheme.vt = VT_UI4;
        scheme.ulVal = 3;
        ASSERT_EQ(control->SetColors(scheme), S_OK);
        control->Repaint();
        EXPECT_EQ(Probe(hwnd, 1, 1), c.expected) << c.shading;
    }
    // Another palette index with its own shading (0 here) gives the picture back.
    VARIANT scheme;
    VariantInit(&scheme);
    scheme.vt = VT_UI4;
    scheme.ulVal = 0;
    control->SetColors(scheme);
    control->Repaint();
    EXPECT_EQ(Probe(hwnd, 1, 1), RGB(100, 150, 201));
}

TEST_F(PictureFixture, ColoursAndShadingArguments) {
    const struct {
        VARTYPE vt;
        ULONG value;
        HRESULT hr;
        int index;
    } schemes[] = {
        {VT_UI4, 7, S_OK, 4}, {VT_UI4, 0xFFFFFFFFu, S_OK, 0}, {VT_UI4, 2, S_OK, 2}, {VT_I4, 1, E_INVALIDARG, 2},
    };
    for (const auto& s : schemes) {
        VARIANT v;
        VariantInit(&v);
        v.vt = s.vt;
        v.ulVal = s.value;
        EXPECT_EQ(control->SetColors(v), s.hr);
        EXPECT_EQ(control->PaletteIndex(), s.index);
    }
    EXPECT_EQ(control->SetPalIdxShading(5, 0), E_INVALIDARG);
    EXPECT_EQ(control->SetPalIdxShading(0, 101), E_INVALIDARG);
    EXPECT_EQ(control->SetPalIdxShading(0, -101), E_INVALIDARG);
    EXPECT_EQ(control->SetPalIdxShading(4, -100), S_OK);
    VARIANT out;
    EXPECT_EQ(control->get_Property(3, &out), E_INVALIDARG);
    VARIANT wrong;
    VariantInit(&wrong);
    wrong.vt = VT_I2;
    EXPECT_EQ(control->put_Property(PRV_PICFILENAME, wrong), E_INVALIDARG);
    EXPECT_EQ(control->put_Property(PRV_ZOOMPERCENT, wrong), E_INVALIDARG);
    EXPECT_EQ(Open(""), E_INVALIDARG);
    LONG cx = 0;
    EXPECT_EQ(control->GetPreferredSize(&cx, &cx), S_OK);
}

// The user's clicks on the bars, posted through the message loop: the arrow
// moves a line, the trough a page, a drag of the thumb to the end stops
// where the last row shows.
TEST_F(PictureFixture, TheUsersClicksOnTheBarsScroll) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const std::string big = folder.file("big.tif");
    ASSERT_TRUE(ctltest::WriteRgbTiff(big, 300, 200, [](int x, int y) { return RGB(BYTE(x), BYTE(y), 7); }));
    ASSERT_EQ(Open(big), S_OK);
    zl::input::Reset();
    const int bar = client.right + GetSystemMetrics(SM_CXVSCROLL) / 2;  // the vertical bar, in client coordinates
    const int arrow = GetSystemMetrics(SM_CYVSCROLL);
    zl::input::Click(hwnd, bar, client.bottom - arrow / 2);
    ctltest::Pump();
    EXPECT_EQ(Bar(SB_VERT).nPos, 2) << "the down arrow: a hundredth of the content";
    zl::input::Click(hwnd, bar, client.bottom - arrow - 2);
    ctltest::Pump();
    EXPECT_EQ(Bar(SB_VERT).nPos, 2 + client.bottom) << "the trough below the thumb: a page";
    zl::input::Click(hwnd, bar, client.bottom - arrow - 2);
    ctltest::Pump();
    EXPECT_EQ(Bar(SB_VERT).nPos, 200 - client.bottom) << "never past the last row";
    zl::input::Click(hwnd, bar, arrow / 2);
    ctltest::Pump();
    EXPECT_EQ(Bar(SB_VERT).nPos, 200 - client.bottom - 2) << "the up arrow";
}

TEST_F(PictureFixture, ScrollBarsFollowContentAndClient) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const std::string small = folder.file("small.tif"), big = folder.file("big.tif");
    ASSERT_TRUE(ctltest::WriteRgbTiff(small, 10, 10));
    ASSERT_TRUE(ctltest::WriteRgbTiff(big, 300, 200, [](int x, int y) { return RGB(BYTE(x), BYTE(y), 7); }));
    ASSERT_EQ(Open(small), S_OK);
    EXPECT_EQ(Bar(SB_HORZ).nPos, 0);
    EXPECT_EQ(Bar(SB_VERT).nPos, 0);
    SendMessageA(hwnd, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(Bar(SB_VERT).nPos, 0) << "nothing to scroll";

    ASSERT_EQ(Open(big), S_OK);
    const SCROLLINFO v = Bar(SB_VERT);
    EXPECT_EQ(v.nMax, 199);
    EXPECT_EQ(int(v.nPage), client.bottom);
    SendMessageA(hwnd, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(Bar(SB_VERT).nPos, 2) << "a line is a hundredth of the content";
    SendMessageA(hwnd, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(Bar(SB_VERT).nPos, 2 + client.bottom);
    SendMessageA(hwnd, WM_VSCROLL, WPARAM(SB_THUMBTRACK | (5000 << 16)), 0);
    EXPECT_EQ(Bar(SB_VERT).nPos, 200 - client.bottom) << "the last position shows the last row";
    SendMessageA(hwnd, WM_HSCROLL, WPARAM(SB_THUMBPOSITION | (40 << 16)), 0);
    EXPECT_EQ(Bar(SB_HORZ).nPos, 40);
    UpdateWindow(hwnd);
    control->Repaint();
    EXPECT_EQ(Probe(hwnd, 0, 0), RGB(40, 200 - client.bottom, 7));
    EXPECT_EQ(Probe(hwnd, client.right - 1, client.bottom - 1), RGB(BYTE(40 + client.right - 1), 199, 7));
    SendMessageA(hwnd, WM_HSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(Bar(SB_HORZ).nPos, 37);
    SendMessageA(hwnd, WM_HSCROLL, SB_PAGEUP, 0);
    EXPECT_EQ(Bar(SB_HORZ).nPos, 0);
    // Zoom 50: the content fits and both bars go back to 0.
    ASSERT_EQ(Zoom(50), S_OK);
    EXPECT_EQ(control->Content().cx, 150);
    EXPECT_EQ(Bar(SB_VERT).nPos, 0);
}

TEST_F(PictureFixture, MissingDamagedAndHugeFiles) {
    EXPECT_EQ(control->Picture(), nullptr);
    const std::string good = folder.file("good.tif");
    ASSERT_TRUE(ctltest::WriteRgbTiff(good, 64, 64));
    const std::string bytes = ctltest::ReadAll(good);
    const struct {
        const char* name;
        std::string content;
        HRESULT hr;
        bool picture;
    } cases[] = {
        {"missing.tif", "", E_FAIL, false},
        {"text.tif", "this is not a picture", E_FAIL, false},
        {"header.tif", bytes.substr(0, 8), E_FAIL, false},
        // The writer puts the directory after the strips: half a file has none.
        {"truncated.tif", bytes.substr(0, bytes.size() / 2), E_FAIL, false},
        // A directory that claims 8 x 8 pixels over a strip of 16 bytes: the
        // file opens but its pixels cannot all be read.
        {"short.tif", ctltest::TiffClaiming(8, 8), E_FAIL, false},
        // The directory is whole, its strip runs past the end of the file.
        {"cut strip.tif", ctltest::TiffClaiming(8, 2).substr(0, ctltest::TiffClaiming(8, 2).size() - 8), E_FAIL, false},
        // 3-bit samples are a layout the RGBA reader does not take: the
        // picture has its size and stays blank.
        {"odd bits.tif", ctltest::WithBitsPerSample(ctltest::TiffClaiming(8, 2), 3), S_OK, true},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file(c.name);
        if (!c.content.empty()) ctltest::WriteAll(path, c.content);
        const HRESULT hr = Open(path);
        if (c.picture) {
            EXPECT_EQ(hr, c.hr) << c.name;
            EXPECT_NE(control->Picture(), nullptr) << c.name;
            EXPECT_EQ(control->Content().cx, 8) << c.name;
        } else {
            EXPECT_EQ(hr, c.hr) << c.name;
            EXPECT_EQ(control->Picture(), nullptr) << c.name;
            EXPECT_EQ(control->Content().cx, 0);
        }
    }
    // A header that claims 100000 x 100000 pixels: refused before any memory is taken.
    const std::string huge = folder.file("huge.tif");
    ctltest::WriteAll(huge, ctltest::TiffClaiming(100000, 100000));
    EXPECT_EQ(Open(huge), E_OUTOFMEMORY);
    EXPECT_EQ(control->Picture(), nullptr);
    ctltest::WriteAll(huge, ctltest::TiffClaiming(0x10000, 0x10000));  // 2^32 x 4 bytes would wrap a 32-bit size
    EXPECT_EQ(Open(huge), E_OUTOFMEMORY);
    // The same layout at a small size reads (16 bytes of grey 0x80 in a 4 x 4 picture).
    ctltest::WriteAll(huge, ctltest::TiffClaiming(4, 4));
    ASSERT_EQ(Open(huge), S_OK);
    EXPECT_EQ(control->Picture()->Pixel(3, 3), RGB(0x80, 0x80, 0x80));
    EXPECT_EQ(Open(folder.file("missing.tif")), E_FAIL);
    // Without a picture the view writes the failure and the name in the middle.
    control->Repaint();
    bool ink = false;
    RECT client{};
    GetClientRect(hwnd, &client);
    for (int x = 0; x < client.right && !ink; ++x)
        for (int y = client.bottom / 2 - 8; y < client.bottom / 2 && !ink; ++y) ink = Probe(hwnd, x, y) == RGB(0, 0, 0);
    EXPECT_TRUE(ink) << "the failure text is drawn";
    EXPECT_FALSE(LastTiffMessage().empty()) << "libtiff's complaint is kept, not shown";
}

TEST_F(PictureFixture, TheChartDataPictureLoads) {
    const std::string path = testsupport::S58Folder() + "/AA400012/AA400012/ENC_ROOT/AA400B.TIF";
    ASSERT_TRUE(std::filesystem::exists(path)) << "missing test data file " << path;
    ASSERT_EQ(Open(path), S_OK);
    ASSERT_NE(control->Picture(), nullptr);
    EXPECT_GT(control->Picture()->width(), 0);
    EXPECT_GT(control->Picture()->height(), 0);
    // A Windows-form name with backslashes reaches the same file.
    std::string windows = path;
    for (char& c : windows)
        if (c == '/') c = '\\';
    EXPECT_EQ(Open(windows), S_OK);
    // Its directory comes first: a copy cut short still opens, but its
    // strips run past the end and the load fails like a bad header.
    const std::string bytes = ctltest::ReadAll(path);
    for (const std::size_t percent : {1, 50, 99}) {
        const std::string cut = folder.file("cut" + std::to_string(percent) + ".tif");
        ctltest::WriteAll(cut, bytes.substr(0, bytes.size() * percent / 100));
        EXPECT_EQ(Open(cut), E_FAIL) << percent << " %";
        EXPECT_EQ(control->Picture(), nullptr) << percent << " %";
    }
}

TEST(PictureLoads, LoadsOfSeveralThreadsAreSerialised) {
    ctltest::TempFolder folder;
    const std::string good = folder.file("good.tif"), bad = folder.file("bad.tif");
    ASSERT_TRUE(ctltest::WriteRgbTiff(good, 32, 32));
    ctltest::WriteAll(bad, "II*\0garbage");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                PictureBitmap picture;
                const HRESULT hr = LoadTiffPicture((i + t) % 2 ? good : bad, &picture);
                if ((i + t) % 2 ? hr != S_OK || picture.Pixel(3, 4) != ctltest::TestPixel(3, 4) : hr != E_FAIL)
                    ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
