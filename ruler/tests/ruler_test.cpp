// The course ruler: its properties, the drawing probed pixel by pixel with
// the fixed-metric test face, IHostedControl, and the registered control
// hosted by a host window.
#include <gtest/gtest.h>

#include <numbers>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RulerState.h"
#include "geokit/geokit.h"
#include "ZelmarProtractor.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/activex.h"
#include "platform/comrt.h"
#include "platform/connpoint.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "platform/typelib.h"
#include "testsupport/script_host.h"

namespace {

// Lets the tables write angles above 0x7FFFFFFF, such as 0xC0000000 for -90 degrees, as unsigned
// hex where a LONG is needed; the cast keeps the 32-bit pattern, so the value turns negative.
constexpr LONG N(uint32_t v) { return LONG(v); }

// The ruler drawn into a 32-bit memory surface.
class Canvas {
public:
    // Selects a 32-bit bitmap into a memory DC so DrawRuler writes exact pixel values that
    // GetPixel can read back; the client rectangle covers the whole surface, so the inner
    // coordinates match the constants below.
    Canvas(int w, int h) : dc_(CreateCompatibleDC(0)), bitmap_(CreateBitmap(w, h, 1, 32, nullptr)) {
        // The DC's original object is kept so the destructor can select it back, because a bitmap
        // still selected into a DC must not be deleted.
        old_ = SelectObject(dc_, bitmap_);
        LOGFONTA lf{};
        lf.lfHeight = 20;  // "H" is 10 x 20: a = 10, g = 1
        std::strcpy(lf.lfFaceName, "ZL Fixed Test");
        // The fixed-metric test face gives glyph cells of known size, so the text areas the tests
        // probe can be predicted to the pixel.
        font_ = CreateFontIndirectA(&lf);
        client_ = {0, 0, w, h};
    }
    // Order matters: the old object goes back first, which frees the bitmap for DeleteObject, and
    // the DC is deleted last.
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteObject(font_);
        DeleteDC(dc_);
    }
    // Always draws over the full surface with this Canvas's own font, so every test sees the same
    // metrics.
    void Draw(const ruler::RulerState& s) { ruler::DrawRuler(s, dc_, client_, font_); }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
    // Counts pixels equal to c in the half-open box x0 <= x < x1, y0 <= y < y1; the tests compare
    // it with thresholds, since glyph shapes are not pinned down exactly.
    int Count(COLORREF c, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += At(x, y) == c;
        return n;
    }
    // The Canvas keeps ownership and its destructor deletes this font; the window test hands it to
    // the control to check that the control leaves it alone.
    HFONT font() const { return font_; }

private:
    HDC dc_;
    HBITMAP bitmap_;
    // Whatever the DC had selected before bitmap_, put back by the destructor.
    HGDIOBJ old_;
    HFONT font_;
    // Spans 0,0 to w,h; the ruler draws its sunken edge on the outermost pixels, leaving the inner
    // rectangle described below.
    RECT client_;
};

// 202 x 60: inner rectangle x 1..201 (w = 200), y 1..59; the sector band
// ends at 59 - (1 + 20 + 10) = 28. Range -90..+90: column(z) = 1 + (z + 90 deg) * 200 / 180 deg.
constexpr int kW = 202, kH = 60, kScaleTop = 28;

// Each case starts from a fresh state and applies centring, visir and boundaries in that order, so
// with centring on the given range keeps its span but moves to sit about the visir. The expected
// values follow min = visir - span / 2 (rounded down) and max = min + span, modulo 2^32: in the
// first row the span 0x80000000 about 0x10000000 gives 0xD0000000..0x50000000, and in the last the
// span 0 - 1 = 0xFFFFFFFF gives 0 - 0x7FFFFFFF = 0x80000001 and, wrapping, 0x80000000.
TEST(RulerState, CentringAndBoundariesFollowTheVisir) {
    struct Case {
        const char* name;
        bool centred;
        LONG visir;
        LONG min, max;  // put_Boundaries arguments (after the visir)
        uint32_t wantMin, wantMax;
    };
    const Case cases[] = {
        {"visir 22.5 recentres", true, 0x10000000, N(0xC0000000), 0x40000000, 0xD0000000, 0x50000000},
        {"narrow range about north", true, 0, 0, 0x20000000, 0xF0000000, 0x10000000},
        {"not centred keeps values", false, 0, 0, 0x20000000, 0x00000000, 0x20000000},
        {"range through north as given", false, 0, N(0xF0000000), 0x10000000, 0xF0000000, 0x10000000},
        {"full turn less one nrm", true, 0, 1, 0, 0x80000001, 0x80000000},
    };
    for (const Case& c : cases) {
        ruler::RulerState s;
        s.setVisirInCentre(c.centred);
        s.setVisir(c.visir);
        s.setBoundaries(c.min, c.max);
        EXPECT_EQ(uint32_t(s.minimum()), c.wantMin) << c.name;
        EXPECT_EQ(uint32_t(s.maximum()), c.wantMax) << c.name;
    }
    // A default state spans -90..+90 degrees with centring on, so moving the visir alone recentres
    // the range.
    ruler::RulerState s;
    EXPECT_EQ(uint32_t(s.minimum()), 0xC0000000u);
    // The setters return true only when the state actually changed.
    EXPECT_TRUE(s.setVisir(0x10000000));
    EXPECT_EQ(uint32_t(s.minimum()), 0xD0000000u);
    EXPECT_EQ(uint32_t(s.maximum()), 0x50000000u);
    EXPECT_FALSE(s.setVisir(0x10000000));  // unchanged: no repaint
    // Setting the boundaries to the values already held is no change either, even with centring
    // on.
    EXPECT_FALSE(s.setBoundaries(s.minimum(), s.maximum()));
}

// The expected step is derived in the test itself: t is the span scaled by 4 * hWidth over the
// width in pixels, converted from nrm to whole degrees with 0x40000000 as 90, and the first step
// in the list that is at least t wins. In the first row, 180 degrees over 200 px with hWidth 10
// gives t = 35 and so step 45; a zero span gives t = 0 and so step 1.
TEST(RulerState, TickStepTable) {
    struct Case {
        uint32_t span;
        int hWidth, width, step;
    };
    const Case cases[] = {
        {0x80000000u, 10, 200, 45},   // t = 35
        {0x80000000u, 10, 2000, 4},   // t = 3.6 -> 3 -> step 3? see below
        {0x04000000u, 10, 200, 1},    // 5.6 degrees over 200 px
        {0xFFFFFFFFu, 30, 100, 90},   // nothing covers it
        {0, 10, 200, 1},
    };
    for (const Case& c : cases) {
        const DWORD t = dwMulDiv(dwMulDiv(c.span, DWORD(4 * c.hWidth), DWORD(c.width)), 90, 0x40000000u);
        int expected = 90;
        // The list is searched in order; a t above 90 leaves expected at 90, which is what the
        // 0xFFFFFFFF row relies on.
        for (int step : {1, 2, 3, 4, 5, 10, 15, 20, 30, 45, 90})
            if (DWORD(step) >= t) {
                expected = step;
                break;
            }
        EXPECT_EQ(ruler::TickStep(c.span, c.hWidth, c.width), expected) << c.span;
    }
    // Pins the first row's value directly, so an error shared by the loop's derivation and
    // TickStep would still fail here.
    EXPECT_EQ(ruler::TickStep(0x80000000u, 10, 200), 45);
}

// A default state is switched off, so only the sunken frame and the "NO COURSE" caption are drawn:
// shadow on the top and left lines, highlight on the right and bottom, button face inside.
TEST(RulerDrawing, SwitchedOffShowsNoCourseInASunkenEdge) {
    ruler::RulerState s;
    Canvas c(kW, kH);
    c.Draw(s);
    EXPECT_EQ(c.At(0, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(c.At(0, 30), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(c.At(kW - 1, 0), GetSysColor(COLOR_BTNHIGHLIGHT));  // corner belongs to the right line
    EXPECT_EQ(c.At(0, kH - 1), GetSysColor(COLOR_BTNHIGHLIGHT));  // and to the bottom line
    EXPECT_EQ(c.At(5, 5), GetSysColor(COLOR_BTNFACE));
    // "NO COURSE": 9 cells of 10 x 20 centred: x 56..146, y 20..40.
    EXPECT_GT(c.Count(GetSysColor(COLOR_WINDOWTEXT), 56, 20, 146, 40), 500);
    // The columns left of the caption hold no text at all, which rules out a left-aligned caption.
    EXPECT_EQ(c.Count(GetSysColor(COLOR_WINDOWTEXT), 1, 1, 50, 59), 0);
}

// Switched on with the default -90..+90 range, 180 degrees over 200 px with a 10 px "H" gives step
// 45, as in TickStep's first row. From the column formula, -45 gives 1 + 45 * 200 / 180 = 51, 0
// gives 101 and 45 gives 151; row kScaleTop + 2 crosses the ticks just below the sector band.
TEST(RulerDrawing, ScaleTicksNumbersAndVisir) {
    ruler::RulerState s;
    s.setSwitchedOn(true);
    Canvas c(kW, kH);
    c.Draw(s);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT), face = GetSysColor(COLOR_BTNFACE);
    // Step 45: ticks at 270 (column 1), 315 (51), 0 (101), 45 (151), 90 (201).
    for (int x : {51, 151}) EXPECT_EQ(c.At(x, kScaleTop + 2), text) << x;
    // Columns ten pixels either side of a tick are face coloured, so ticks are narrow and none
    // fall between steps.
    for (int x : {40, 60, 140, 160}) EXPECT_EQ(c.At(x, kScaleTop + 2), face) << x;
    // Numbers only where two "H" widths fit: "315" and "45" are drawn, "270" and "90" are not.
    EXPECT_GT(c.Count(text, 36, kScaleTop + 11, 66, kScaleTop + 31), 100);    // "315" centred on 51
    // "45" takes two 10 px cells, 141..161, so its threshold is lower than the three-digit one
    // above.
    EXPECT_GT(c.Count(text, 141, kScaleTop + 11, 161, kScaleTop + 31), 60);   // "45" centred on 151
    // The "90" at column 201 would run past the right edge, so its box holds no text.
    EXPECT_EQ(c.Count(text, 181, kScaleTop + 11, 201, kScaleTop + 31), 0);
    // The visir at 0: a triangle pointing up at column 101, filled with palette entry 2.
    EXPECT_EQ(c.At(101, kScaleTop + 7), ruler::kDefaultPalette[ruler::kVisirColour]);
    // Eleven columns left of the tip the row is still face, so the triangle is narrower than 22 px
    // at kScaleTop + 7.
    EXPECT_EQ(c.At(90, kScaleTop + 7), face);
}

// Sectors are start/end nrm pairs. 0x01000000 is 90 / 64 = 1.40625 degrees, so the first sector
// ends near column 1 + 136.40625 * 200 / 180, about 152.6; the second, -45..0, fills 51 up to but
// not including 101. Row 15 lies inside the sector band, whose background is the window colour.
TEST(RulerDrawing, SectorsAndMarkers) {
    ruler::RulerState s;
    s.setSwitchedOn(true);
    s.setSectorsOn(true);
    // 45 deg to 45 + 1.41 deg: columns 151 and 152, one pixel wide, drawn as 150..152.
    ASSERT_TRUE(s.setSectors({{0x20000000, 0x21000000}, {N(0xE0000000), 0}}));
    Canvas c(kW, kH);
    c.Draw(s);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT), window = GetSysColor(COLOR_WINDOW);
    const int y = 15;
    EXPECT_EQ(c.At(149, y), window);
    for (int x = 150; x <= 152; ++x) EXPECT_EQ(c.At(x, y), text) << x;
    EXPECT_EQ(c.At(153, y), window);
    // -45..0 deg: columns 51..101.
    EXPECT_EQ(c.At(50, y), window);
    EXPECT_EQ(c.At(51, y), text);
    EXPECT_EQ(c.At(100, y), text);
    EXPECT_EQ(c.At(101, y), window);
    // The band's three frames: highlight, face, shadow.
    EXPECT_EQ(c.At(30, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(c.At(30, 2), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(c.At(30, 3), GetSysColor(COLOR_BTNSHADOW));

    // Host colours: sectors in palette entry 1.
    ruler::Palette p = ruler::kDefaultPalette;
    // Entry 1 is the sector fill once a palette is set; before this the sectors above were drawn
    // in the window text colour.
    p[1] = RGB(200, 10, 10);
    s.setPalette(p);
    // With sectors off the band shows button face and the marker still draws, so its outline can
    // be probed with no sector fill around it.
    s.setSectorsOn(false);
    s.setMarker(1, N(0xE0000000), true);  // -45 deg: column 51, outline rows 3..13
    c.Draw(s);
    EXPECT_EQ(c.At(151, y), GetSysColor(COLOR_BTNFACE));
    // Text pixels appear around column 51 and none around 151, so the marker follows its azimuth
    // and the old sector leaves no trace.
    EXPECT_GT(c.Count(text, 44, 5, 58, 13), 6);
    EXPECT_EQ(c.Count(text, 140, 5, 160, 13), 0);
    s.setSectorsOn(true);
    c.Draw(s);
    // Turned back on, the same sector is filled from palette entry 1.
    EXPECT_EQ(c.At(151, y), RGB(200, 10, 10));
}

// ---------------------------------------------------------------------------
// The COM class

class ProtractorTest : public ::testing::Test {
protected:
    // The control is made directly inside an apartment opened per test; ruler_ and hosted_ are raw
    // views of the one object held by control_ and take no references of their own.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        control_ = ruler::ZelmarProtractor::MakeObject();
        ASSERT_TRUE(control_);
        ruler_ = static_cast<IZelmarProtractor*>(control_.get());
        hosted_ = static_cast<IHostedControl*>(control_.get());
    }
    // Raw pointers are cleared before the last reference goes, and CoUninitialize comes only after
    // the object is released.
    void TearDown() override {
        ruler_ = nullptr;
        hosted_ = nullptr;
        control_ = nullptr;
        CoUninitialize();
    }
    // Builds a one-dimensional SAFEARRAY of vt with the given lower bound. Doubles are truncated
    // to LONG for VT_I4, narrowed to FLOAT for VT_R4 and stored as double for any other vt, which
    // the tests use only with VT_R8; an empty list gives a zero-element array.
    static zl::Variant Array(VARTYPE vt, std::vector<double> values, LONG lbound = 0) {
        zl::Variant v;
        SAFEARRAY* a = SafeArrayCreateVector(vt, lbound, ULONG(values.size()));
        for (LONG i = 0; i < LONG(values.size()); ++i) {
            LONG index = lbound + i;
            if (vt == VT_I4) {
                LONG x = LONG(values[size_t(i)]);
                SafeArrayPutElement(a, &index, &x);
            } else if (vt == VT_R4) {
                FLOAT x = FLOAT(values[size_t(i)]);
                SafeArrayPutElement(a, &index, &x);
            } else {
                double x = values[size_t(i)];
                SafeArrayPutElement(a, &index, &x);
            }
        }
        // The array is attached by setting vt and parray by hand.
        v.ptr()->vt = VT_ARRAY | vt;
        v.ptr()->parray = a;
        return v;
    }
    // Activates the control in place in a new parent window; its window in *window.
    HWND Activate(HWND* window) {
        // A visible 300 x 100 popup gives the control real screen pixels to paint; *window is
        // zeroed before GetWindow so a failure leaves 0, which callers assert against. The caller
        // destroys the returned parent.
        HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, 0, 0, 0, nullptr);
        RECT pos{0, 0, kW, kH};
        EXPECT_EQ(static_cast<IOleObject*>(control_.get())->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0,
                                                                  parent, &pos),
                  S_OK);
        *window = 0;
        EXPECT_EQ(static_cast<IOleInPlaceObject*>(control_.get())->GetWindow(window), S_OK);
        return parent;
    }
    // The fixture's only owning reference to the control.
    ComPtr<ruler::ZelmarProtractor> control_;
    IZelmarProtractor* ruler_ = nullptr;
    IHostedControl* hosted_ = nullptr;
};

// Starts from the defaults: switched off, centring on. With centring on put_Visir moves the
// -90..+90 range about 22.5 degrees; with it off put_Boundaries is kept as given. Turning it back
// on recentres the 0x20000000 span about the visir 0x10000000: 0x10000000 - 0x10000000 = 0 and 0 +
// 0x20000000, which happen to equal the values given.
TEST_F(ProtractorTest, PropertiesAndTheirErrors) {
    LONG min = 0, max = 0, azimuth = 5;
    VARIANT_BOOL flag = 1;
    EXPECT_EQ(ruler_->get_blSwitchOn(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(ruler_->get_VisirInCentre(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(ruler_->get_Visir(nullptr), E_POINTER);
    EXPECT_EQ(ruler_->get_Boundaries(&min, nullptr), E_POINTER);
    EXPECT_EQ(ruler_->put_Visir(0x10000000), S_OK);
    EXPECT_EQ(ruler_->get_Boundaries(&min, &max), S_OK);
    EXPECT_EQ(uint32_t(min), 0xD0000000u);
    EXPECT_EQ(uint32_t(max), 0x50000000u);

    EXPECT_EQ(ruler_->put_VisirInCentre(VARIANT_FALSE), S_OK);
    EXPECT_EQ(ruler_->put_Boundaries(0, 0x20000000), S_OK);
    EXPECT_EQ(ruler_->get_Boundaries(&min, &max), S_OK);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0x20000000);
    EXPECT_EQ(ruler_->put_VisirInCentre(2), S_OK);  // any non-zero is true; centres again
    EXPECT_EQ(ruler_->get_Boundaries(&min, &max), S_OK);
    EXPECT_EQ(uint32_t(min), 0x00000000u);
    EXPECT_EQ(uint32_t(max), 0x20000000u);

    // Marker indices 0 and 2 are accepted and 3 and -1 refused; the azimuth out-pointer may be
    // null when only the flag is wanted, but the flag pointer may not.
    EXPECT_EQ(ruler_->put_Marker(3, 0, VARIANT_TRUE), E_INVALIDARG);
    EXPECT_EQ(ruler_->get_Marker(-1, &azimuth, &flag), E_INVALIDARG);
    EXPECT_EQ(ruler_->get_Marker(0, &azimuth, nullptr), E_POINTER);
    // 7 counts as set, and get_Marker hands back VARIANT_TRUE.
    EXPECT_EQ(ruler_->put_Marker(2, 0x1234, 7), S_OK);
    flag = 0;
    EXPECT_EQ(ruler_->get_Marker(2, nullptr, &flag), S_OK);  // the flag alone
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(ruler_->get_Marker(2, &azimuth, &flag), S_OK);
    EXPECT_EQ(azimuth, 0x1234);
}

// Every member of the dual interface called as a script calls it: names in
// any case, script-typed values, its variables for [out] parameters.
TEST_F(ProtractorTest, EveryMemberAsAScriptCallsIt) {
    ComPtr<IDispatch> d = control_.as<IDispatch>();
    ASSERT_TRUE(d);
    using namespace zltest;
    // The [out] variables start VT_EMPTY, so the checks after the loop see only what the control
    // wrote through the references.
    VARIANT minimum, maximum, azimuth;
    for (VARIANT* v : {&minimum, &maximum, &azimuth}) VariantInit(v);
    // Matchers for a call's result: an exact VT_I4, an exact VT_BOOL, or no result at all.
    auto i4 = [](LONG want) {
        return [want](const VARIANT& v) { return v.vt == VT_I4 && v.lVal == want; };
    };
    auto boolean = [](bool want) {
        return [want](const VARIANT& v) { return v.vt == VT_BOOL && v.boolVal == (want ? VARIANT_TRUE : VARIANT_FALSE); };
    };
    auto none = [](const VARIANT& v) { return v.vt == VT_EMPTY; };
    struct Step {
        const char* name;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
        HRESULT hr;
        std::function<bool(const VARIANT&)> result;
    };
    // Scripts read a property with both get and method flags, so get steps pass the two together,
    // while put and call go alone.
    const WORD get = DISPATCH_PROPERTYGET | DISPATCH_METHOD, put = DISPATCH_PROPERTYPUT, call = DISPATCH_METHOD;
    std::vector<Step> steps;
    // The control converts script types: an I2 for a LONG property, an R8 and numeric strings for
    // LONG arguments, "True" for a boolean; each name, in whatever case, must resolve to its fixed
    // DISPID.
    steps.push_back({"VISIR", 1, put, {I2(90)}, S_OK, none});
    steps.push_back({"visir", 1, get, {}, S_OK, i4(90)});
    // Centring goes off before PUT_BOUNDARIES so 10 and 536870912 (0x20000000) are kept as given
    // and not recentred about the visir 90.
    steps.push_back({"VisirInCentre", 2, put, {Bool(false)}, S_OK, none});
    steps.push_back({"visirincentre", 2, get, {}, S_OK, boolean(false)});
    steps.push_back({"PUT_BOUNDARIES", 3, call, {R8(10), Str("536870912")}, S_OK, none});
    steps.push_back({"get_boundaries", 4, call, {Ref(&minimum), Ref(&maximum)}, S_OK, none});
    steps.push_back({"put_Marker", 5, call, {I2(1), Str("77"), Bool(true)}, S_OK, none});
    // get_Marker returns the flag as the call's result and the azimuth through the reference;
    // index 3 is out of range and comes back as DISP_E_EXCEPTION.
    steps.push_back({"Get_Marker", 6, call, {I2(1), Ref(&azimuth)}, S_OK, boolean(true)});
    steps.push_back({"get_Marker", 6, call, {I2(3), Ref(&azimuth)}, DISP_E_EXCEPTION, none});
    // A string is not an array of angles, so the put fails; the get that follows still succeeds
    // and, with no sectors held, returns nothing.
    steps.push_back({"sectors", 7, put, {Str("")}, DISP_E_EXCEPTION, none});
    steps.push_back({"Sectors", 7, get, {}, S_OK, none});
    steps.push_back({"BLSWITCHON", 8, put, {Bool(true)}, S_OK, none});
    steps.push_back({"blSwitchOn", 8, get, {}, S_OK, boolean(true)});
    steps.push_back({"blSwitchOn", 8, put, {I2(0)}, S_OK, none});
    steps.push_back({"blSwitchOn", 8, get, {}, S_OK, boolean(false)});
    steps.push_back({"SectorsOn", 9, put, {Str("True")}, S_OK, none});
    steps.push_back({"sectorson", 9, get, {}, S_OK, boolean(true)});
    // ASSERT stops at the first name that does not resolve, since calling a wrong DISPID would
    // make the later checks meaningless; arguments are moved into ScriptCall, so each step's list
    // is used once.
    for (Step& s : steps) {
        ASSERT_EQ(IdOf(d.get(), s.name), s.id) << s.name;
        ScriptOutcome o = ScriptCall(d.get(), s.id, s.flags, std::move(s.args));
        EXPECT_EQ(o.hr, s.hr) << s.name;
        EXPECT_TRUE(s.result(*o.result.ptr())) << s.name << " gave type " << o.result.vt();
    }
    // The referenced variables now hold the VT_I4 values written by get_Boundaries and get_Marker:
    // 10, 0x20000000 and 77.
    EXPECT_EQ(minimum.vt, VT_I4);
    EXPECT_EQ(minimum.lVal, 10);
    EXPECT_EQ(maximum.vt, VT_I4);
    EXPECT_EQ(maximum.lVal, 0x20000000);
    EXPECT_EQ(azimuth.vt, VT_I4);
    EXPECT_EQ(azimuth.lVal, 77);
}

// No sectors by default, so get_Sectors yields VT_EMPTY. Sectors given as radians in doubles come
// back as nrm in a VT_I4 array: pi/4 becomes 0x20000000, -pi/2 becomes 0xC0000000 and -pi/4
// becomes 0xE0000000, two start/end pairs in four elements.
TEST_F(ProtractorTest, SectorsAreCheckedClearedAndReturnedAsNrm) {
    zl::Variant out;
    EXPECT_EQ(ruler_->get_Sectors(out.put()), S_OK);
    EXPECT_EQ(out.vt(), VT_EMPTY);
    EXPECT_EQ(ruler_->get_Sectors(nullptr), E_POINTER);

    const double pi = std::numbers::pi;
    zl::Variant r8 = Array(VT_R8, {0, pi / 4, -pi / 2, -pi / 4});
    EXPECT_EQ(ruler_->put_Sectors(*r8.ptr()), S_OK);
    EXPECT_EQ(ruler_->get_Sectors(out.put()), S_OK);
    ASSERT_EQ(out.vt(), VT_ARRAY | VT_I4);
    LONG* values = nullptr;
    ASSERT_EQ(SafeArrayAccessData(out.ptr()->parray, reinterpret_cast<void**>(&values)), S_OK);
    EXPECT_EQ(out.ptr()->parray->rgsabound[0].cElements, 4u);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 0x20000000);
    EXPECT_EQ(uint32_t(values[2]), 0xC0000000u);
    EXPECT_EQ(uint32_t(values[3]), 0xE0000000u);
    SafeArrayUnaccessData(out.ptr()->parray);

    // Refused: odd count, wrong element type, by reference, two dimensions. Nothing changes.
    zl::Variant odd = Array(VT_I4, {1, 2, 3});
    zl::Variant text = zl::Variant::FromUtf8("x");
    // An array of two BSTRs: the count is even, so only the element type is wrong.
    zl::Variant strings = zl::Variant(LONG(0));
    strings.put()->vt = VT_ARRAY | VT_BSTR;
    strings.ptr()->parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    // The by-reference case points at the valid R8 array, so only VT_BYREF makes it refused.
    SAFEARRAY* inner = r8.ptr()->parray;
    VARIANT byRef;
    byRef.vt = VT_ARRAY | VT_R8 | VT_BYREF;
    byRef.pparray = &inner;
    // A 2 x 2 array holds four I4 values, an even count, so only the shape is wrong.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    zl::Variant twoDims;
    twoDims.put()->vt = VT_ARRAY | VT_I4;
    twoDims.ptr()->parray = SafeArrayCreate(VT_I4, 2, bounds);
    for (const VARIANT* v : {odd.ptr(), text.ptr(), strings.ptr(), &byRef, twoDims.ptr()})
        EXPECT_EQ(ruler_->put_Sectors(*v), E_INVALIDARG) << v->vt;
    // The two sectors set earlier survive every refused put.
    EXPECT_EQ(control_->State().sectorList().size(), 2u);

    // An empty array, a two-element VT_R4 array and an empty VARIANT are all accepted: empty input
    // clears the sectors and one pair makes one sector.
    zl::Variant empty = Array(VT_I4, {});
    EXPECT_EQ(ruler_->put_Sectors(*empty.ptr()), S_OK);
    EXPECT_FALSE(control_->State().hasSectors());
    EXPECT_EQ(ruler_->put_Sectors(*Array(VT_R4, {0.0, 0.5}).ptr()), S_OK);
    EXPECT_EQ(control_->State().sectorList().size(), 1u);
    EXPECT_EQ(ruler_->put_Sectors(*zl::Variant().ptr()), S_OK);
    EXPECT_FALSE(control_->State().hasSectors());
}

// The host palette must be exactly 20 VT_I4 colours with lower bound 0; 19 elements, lower bound
// 1, doubles and a scalar are each refused, and afterwards the palette is still the default and
// hostColours still false, so nothing partial is kept. Each bad VARIANT is heap allocated and
// deleted inside the loop.
TEST_F(ProtractorTest, HostColoursAreCheckedWhole) {
    std::vector<double> colours(20, double(RGB(1, 2, 3)));
    for (zl::Variant* bad : {new zl::Variant(Array(VT_I4, std::vector<double>(19, 0))),
                             new zl::Variant(Array(VT_I4, colours, 1)), new zl::Variant(Array(VT_R8, colours)),
                             new zl::Variant(LONG(5))}) {
        EXPECT_EQ(hosted_->SetColors(*bad->ptr()), E_INVALIDARG);
        delete bad;
    }
    EXPECT_FALSE(control_->State().hostColours());
    EXPECT_EQ(control_->State().palette(), ruler::kDefaultPalette);
    zl::Variant good = Array(VT_I4, colours);
    // The by-reference VARIANT points at the accepted array's pointer while good keeps the array.
    SAFEARRAY* a = good.ptr()->parray;
    VARIANT byRef;
    byRef.vt = VT_ARRAY | VT_I4 | VT_BYREF;
    byRef.pparray = &a;
    EXPECT_EQ(hosted_->SetColors(byRef), S_OK);  // a reference is followed
    EXPECT_TRUE(control_->State().hostColours());
    EXPECT_EQ(control_->State().palette()[7], RGB(1, 2, 3));
}

// Checks the control's window class by name, then its default font, made once and handed out again
// on a second WM_GETFONT; 700 is the bold weight. After WM_SETFONT the preferred size is measured
// with the test face: 20 + 130 = 150 across and 10 + 1 + 40 + 2 = 53 down.
TEST_F(ProtractorTest, WindowFontsAndPreferredSize) {
    HWND window = 0;
    HWND parent = Activate(&window);
    ASSERT_NE(window, HWND(0));
    auto* ole = static_cast<IOleObject*>(control_.get());
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    EXPECT_STREQ(name, "Protractor::CProtractor");

    // The default font: "Arial Narrow", 22 high, bold, made once.
    HFONT def = HFONT(SendMessageA(window, WM_GETFONT, 0, 0));
    ASSERT_NE(def, HFONT(0));
    EXPECT_EQ(HFONT(SendMessageA(window, WM_GETFONT, 0, 0)), def);
    LOGFONTA lf{};
    GetObjectA(def, sizeof lf, &lf);
    EXPECT_STREQ(lf.lfFaceName, "Arial Narrow");
    EXPECT_EQ(lf.lfHeight, 22);
    EXPECT_EQ(lf.lfWeight, 700);

    Canvas canvas(kW, kH);  // owns the test font
    SendMessageA(window, WM_SETFONT, WPARAM(canvas.font()), 0);
    EXPECT_EQ(HFONT(SendMessageA(window, WM_GETFONT, 0, 0)), canvas.font());
    LONG cx = 0, cy = 0;
    EXPECT_EQ(hosted_->GetPreferredSize(&cx, &cy), S_OK);
    EXPECT_EQ(cx, 20 + 11 * 10);       // tmHeight + width of "NO POSITION"
    EXPECT_EQ(cy, 10 + 1 + 2 * 20 + 2);  // a + a/8 + 2 tmHeight + 2

    // Painted through the window: the same pixels as drawn directly.
    ruler_->put_blSwitchOn(VARIANT_TRUE);
    UpdateWindow(window);
    HDC dc = GetDC(window);
    EXPECT_EQ(GetPixel(dc, 101, kScaleTop + 7), ruler::kDefaultPalette[ruler::kVisirColour]);
    ReleaseDC(window, dc);

    // Closing without saving destroys the control's window.
    EXPECT_EQ(ole->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_NE(GetObjectType(canvas.font()), DWORD(0));  // the sender's font is never deleted
    DestroyWindow(parent);
}

// Counts the pixels of two surfaces of the same size that differ.
// A ruler squeezed to a few pixels, drawn by its own window as it paints:
// with sectors, a marker and the visir to place, it paints its frame and no
// column arithmetic runs past the 32-bit range.
TEST_F(ProtractorTest, PaintsWhenNarrowerThanItsScale) {
    // The ruler gets everything that places columns before it is shown. Each width reactivates the
    // control in the same parent; SetObjectRects resizes it and InvalidateRect with UpdateWindow
    // forces a paint at that width. Row kH - 2 sits just above the bottom line, where at 2 and 3
    // px only the left shadow, any face and the right highlight remain; at 1 px nothing is probed
    // beyond painting finishing.
    ruler_->put_blSwitchOn(VARIANT_TRUE);
    ruler_->put_SectorsOn(VARIANT_TRUE);
    ruler_->put_Marker(1, LONG(0xE0000000), VARIANT_TRUE);
    HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, 0, 0, 0, nullptr);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    struct Case {
        int width;
        std::vector<COLORREF> columns;  // near the bottom, from the left (1 pixel: the bands overlap the frame)
    };
    for (const Case& c : {Case{1, {}}, Case{2, {shadow, light}}, Case{3, {shadow, GetSysColor(COLOR_BTNFACE), light}}}) {
        RECT pos{0, 0, c.width, kH};
        ASSERT_EQ(static_cast<IOleObject*>(control_.get())->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0,
                                                                  parent, &pos),
                  S_OK);
        HWND window = 0;
        ASSERT_EQ(static_cast<IOleInPlaceObject*>(control_.get())->SetObjectRects(&pos, &pos), S_OK);
        ASSERT_EQ(static_cast<IOleInPlaceObject*>(control_.get())->GetWindow(&window), S_OK);
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
        HDC painted = GetDC(window);
        for (size_t x = 0; x < c.columns.size(); ++x) EXPECT_EQ(GetPixel(painted, int(x), kH - 2), c.columns[x]) << c.width << " " << x;
        ReleaseDC(window, painted);
    }
    DestroyWindow(parent);
}

// Compares two DCs one pixel at a time with GetPixel, width times height calls per use.
int DifferentPixels(HDC a, HDC b, int width, int height) {
    int differ = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) differ += GetPixel(a, x, y) != GetPixel(b, x, y);
    return differ;
}

// The ruler's drawing reaches the host through the view and data objects as
// its window paints it, and its class is described from its library.
TEST_F(ProtractorTest, DrawsAndRendersItsPaintingAndDescribesItsClass) {
    // Every interface below is asked for from this IUnknown, so they all belong to one object.
    ComPtr<IUnknown> identity = ComPtr<IUnknown>(static_cast<IZelmarProtractor*>(ruler_)).as<IUnknown>();

    // IViewObject::Draw into a host's DC gives the pixels WM_PAINT gives.
    HWND window = 0;
    HWND parent = Activate(&window);
    ASSERT_NE(window, HWND(0));
    auto* ole = static_cast<IOleObject*>(control_.get());
    ruler_->put_blSwitchOn(VARIANT_TRUE);
    ruler_->put_Marker(1, LONG(0xE0000000), VARIANT_TRUE);
    UpdateWindow(window);
    HDC painted = GetDC(window);
    HDC screen = GetDC(0);
    HDC host = CreateCompatibleDC(screen);
    HBITMAP surface = CreateCompatibleBitmap(screen, kW, kH);
    ReleaseDC(0, screen);
    HGDIOBJ old = SelectObject(host, surface);
    // The host surface starts black, so any pixel Draw leaves unpainted would differ from the
    // window's own painting.
    PatBlt(host, 0, 0, kW, kH, BLACKNESS);
    ComPtr<IViewObject> view = identity.as<IViewObject>();
    const RECT bounds{0, 0, kW, kH};
    // Only DVASPECT_CONTENT is drawn; the icon aspect gets DV_E_DVASPECT.
    EXPECT_EQ(view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, 0, host, &bounds, nullptr, nullptr, 0), DV_E_DVASPECT);
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, 0, host, &bounds, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(DifferentPixels(host, painted, kW, kH), 0);
    EXPECT_EQ(GetPixel(host, 101, kScaleTop + 7), ruler::kDefaultPalette[ruler::kVisirColour]);

    // IDataObject: a bitmap of the same drawing.
    SIZEL extent{kW * 2540 / 96, kH * 2540 / 96};
    // The extent is kW x kH in HIMETRIC at 96 pixels per inch, 202 * 2540 / 96 = 5344 across, so
    // the rendered bitmap can be compared with the painted window pixel for pixel.
    ASSERT_EQ(ole->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    ComPtr<IDataObject> data = identity.as<IDataObject>();
    FORMATETC bitmapFormat{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
    STGMEDIUM medium{};
    // The bitmap is asked for as CF_BITMAP on TYMED_GDI; ReleaseStgMedium frees it below.
    ASSERT_EQ(data->GetData(&bitmapFormat, &medium), S_OK);
    ASSERT_EQ(medium.tymed, TYMED_GDI);
    HDC rendered = CreateCompatibleDC(host);
    HGDIOBJ oldRendered = SelectObject(rendered, medium.hBitmap);
    EXPECT_EQ(DifferentPixels(rendered, painted, kW, kH), 0);
    // Selected objects are put back before each DC is deleted, and the window DC is released only
    // after both comparisons.
    SelectObject(rendered, oldRendered);
    DeleteDC(rendered);
    ReleaseStgMedium(&medium);
    ReleaseDC(window, painted);
    SelectObject(host, old);
    DeleteObject(surface);
    DeleteDC(host);

    // The class and its default source interface.
    ComPtr<IProvideClassInfo2> classInfo = identity.as<IProvideClassInfo2>();
    GUID source{};
    // The default source is the events dispinterface, the one a host connects its event sink to.
    EXPECT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, DIID__IZelmarProtractorEvents);
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(classInfo->GetClassInfo(coclass.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, CLSID_ZelmarProtractor);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    coclass->ReleaseTypeAttr(attr);

    DestroyWindow(parent);
}

// A null BSTR becomes "(null)", so a missing name fails with a readable message instead of a
// failed conversion.
std::string Text(BSTR b) { return b ? zl::Utf16ToAnsi(b) : std::string("(null)"); }

// The registered type library as a host reads it: found from the class's
// TypeLib value, with the coclass, the dual interface's members and their
// parameters, and the same type info through IDispatch.
void ExpectRegisteredLibrary() {
    // The buffer is zeroed and one byte is kept out of size, so the registry string stays
    // terminated even if stored without a terminator.
    char text[128] = {};
    DWORD size = sizeof text - 1;
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + zl::GuidToString(CLSID_ZelmarProtractor) + "\\TypeLib").c_str(),
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    GUID named{};
    ASSERT_TRUE(zl::GuidFromString(text, &named));
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(named, 1, 0, 0, lib.put()), S_OK);
    // Only version 1.0 is registered; 1.1 and 2.0 fail with TYPE_E_LIBNOTREGISTERED.
    EXPECT_EQ(LoadRegTypeLib(named, 1, 1, 0, ComPtr<ITypeLib>().put()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(LoadRegTypeLib(named, 2, 0, 0, ComPtr<ITypeLib>().put()), TYPE_E_LIBNOTREGISTERED);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_PROTRACTORLib);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    lib->ReleaseTLibAttr(attr);
    BSTR name = nullptr, help = nullptr;
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name) + "|" + Text(help), "PROTRACTORLib|Protractor 1.0 Type Library");
    SysFreeString(name);
    SysFreeString(help);

    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_ZelmarProtractor, coclass.put()), S_OK);
    ASSERT_EQ(coclass->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name) + "|" + Text(help), "ZelmarProtractor|Protractor Class");
    SysFreeString(name);
    SysFreeString(help);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_COCLASS);
    // Two implemented types: the dual interface as default and the events dispinterface as default
    // source.
    EXPECT_EQ(ta->cImplTypes, 2);
    coclass->ReleaseTypeAttr(ta);
    const std::pair<const IID*, INT> impls[] = {{&IZelmarProtractor::iid, IMPLTYPEFLAG_FDEFAULT},
                                                {&DIID__IZelmarProtractorEvents,
                                                 IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    for (UINT i = 0; i < 2; ++i) {
        HREFTYPE ref = 0;
        INT flags = 0;
        ComPtr<ITypeInfo> impl;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
        ASSERT_EQ(coclass->GetRefTypeInfo(ref, impl.put()), S_OK);
        ASSERT_EQ(impl->GetTypeAttr(&ta), S_OK);
        EXPECT_EQ(ta->guid, *impls[i].first) << i;
        impl->ReleaseTypeAttr(ta);
        EXPECT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, impls[i].second) << i;
    }

    // IDispatch hands out the interface's type info of the same library.
    ComPtr<IDispatch> disp;
    // ITypeInfo::CreateInstance on a coclass creates an object of that class, so this IDispatch
    // comes through the registration.
    ASSERT_EQ(coclass->CreateInstance(nullptr, IDispatch::iid, disp.put_void()), S_OK);
    UINT count = 0;
    EXPECT_EQ(disp->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(disp->GetTypeInfo(0, 0, info.put()), S_OK);
    // There is one type info only; index 1 gives DISP_E_BADINDEX.
    EXPECT_EQ(disp->GetTypeInfo(1, 0, ComPtr<ITypeInfo>().put()), DISP_E_BADINDEX);
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->guid, IZelmarProtractor::iid);
    EXPECT_EQ(ta->typekind, TKIND_DISPATCH);
    EXPECT_EQ(ta->wTypeFlags & TYPEFLAG_FDUAL, TYPEFLAG_FDUAL);
    // Fourteen FUNCDESCs, indices 0..13, which GetFuncDesc(14) below confirms as the end.
    EXPECT_EQ(ta->cFuncs, 14);
    info->ReleaseTypeAttr(ta);
    ComPtr<ITypeLib> containing;
    ASSERT_EQ(info->GetContainingTypeLib(containing.put(), nullptr), S_OK);
    ASSERT_EQ(containing->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_PROTRACTORLib);
    containing->ReleaseTLibAttr(attr);

    // Members: DISPID, kind, the retval type and the parameters' types.
    struct Member {
        UINT index;
        MEMBERID id;
        INVOKEKIND kind;
        VARTYPE result;
        std::vector<VARTYPE> params;
    };
    // Each row gives a FUNCDESC index and the DISPID it must carry: get and put of Visir share
    // DISPID 1 at indices 0 and 1, put_Boundaries at 4 takes two I4 inputs, get_Boundaries at 5
    // two I4 outputs by reference, get_Marker at 7 returns a BOOL, and Sectors is a VARIANT
    // property at 8 and 9.
    const Member members[] = {
        {0, 1, INVOKE_PROPERTYGET, VT_I4, {}},
        {1, 1, INVOKE_PROPERTYPUT, VT_VOID, {VT_I4}},
        {4, 3, INVOKE_FUNC, VT_VOID, {VT_I4, VT_I4}},
        {5, 4, INVOKE_FUNC, VT_VOID, {VT_I4 | VT_BYREF, VT_I4 | VT_BYREF}},
        {7, 6, INVOKE_FUNC, VT_BOOL, {VT_I4, VT_I4 | VT_BYREF}},
        {8, 7, INVOKE_PROPERTYGET, VT_VARIANT, {}},
        {9, 7, INVOKE_PROPERTYPUT, VT_VOID, {VT_VARIANT}},
    };
    for (const Member& m : members) {
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(info->GetFuncDesc(m.index, &fd), S_OK) << m.index;
        EXPECT_EQ(fd->memid, m.id) << m.index;
        EXPECT_EQ(fd->invkind, m.kind) << m.index;
        EXPECT_EQ(fd->funckind, FUNC_DISPATCH);
        EXPECT_EQ(fd->elemdescFunc.tdesc.vt, m.result) << m.index;
        ASSERT_EQ(size_t(fd->cParams), m.params.size()) << m.index;
        // By-reference parameters must be flagged out and all others in.
        for (size_t i = 0; i < m.params.size(); ++i) {
            EXPECT_EQ(fd->lprgelemdescParam[i].tdesc.vt, m.params[i]) << m.index << " " << i;
            EXPECT_EQ(fd->lprgelemdescParam[i].paramdesc.wParamFlags,
                      (m.params[i] & VT_BYREF) ? PARAMFLAG_FOUT : PARAMFLAG_FIN);
        }
        info->ReleaseFuncDesc(fd);
    }
    FUNCDESC* fd = nullptr;
    EXPECT_EQ(info->GetFuncDesc(14, &fd), TYPE_E_ELEMENTNOTFOUND);

    // Names and parameter names, through the type info and through IDispatch.
    BSTR names[4] = {};
    UINT got = 0;
    // GetNames on DISPID 5 returns the member name followed by its three parameter names.
    ASSERT_EQ(info->GetNames(5, names, 4, &got), S_OK);
    ASSERT_EQ(got, 4u);
    EXPECT_EQ(Text(names[0]) + " " + Text(names[1]) + " " + Text(names[2]) + " " + Text(names[3]),
              "put_Marker idMarker lAzimuth blSet");
    for (BSTR b : names) SysFreeString(b);
    OLECHAR member[] = u"put_marker", param[] = u"BLSET", unknown[] = u"nothing";
    LPOLESTR asked[] = {member, param};
    DISPID ids[2] = {};
    // Names match in any case; a parameter's id is its position, so blSet, third of put_Marker's
    // parameters, gets 2.
    EXPECT_EQ(info->GetIDsOfNames(asked, 2, ids), S_OK);
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], 2);
    asked[1] = unknown;
    // With one unknown name the call fails as a whole, yet the known member's id is still filled
    // in and the unknown slot gets DISPID_UNKNOWN.
    EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, asked, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

// The registry is redirected to a store in the temp directory named by process id, so registration
// writes nowhere shared; it is reset and removed at the end. The server library is loaded from
// ZL_BUILD_DIR, registered through its own DllRegisterServer export and then read back as a host
// would.
TEST(ProtractorServer, RegisteredControlIsCreatedByProgIdAndAnswersLateBoundCalls) {
    const std::string store = std::filesystem::temp_directory_path() / ("ruler-reg-" + std::to_string(getpid()));
    std::filesystem::create_directories(store);
    zl::SetRegistryStorePath(store.c_str());
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const std::string lib = std::string(getenv("ZL_BUILD_DIR")) + "/lib/libProtractor.so";
    HMODULE module = LoadLibraryA(lib.c_str());
    ASSERT_NE(module, HMODULE(0)) << lib;
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), S_OK);
    {
        CLSID clsid{};
        // The ProgID without a version number resolves to the control's CLSID.
        ASSERT_EQ(CLSIDFromProgID(u"ZLCL.ProtractorX", &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_ZelmarProtractor);
        ComPtr<IDispatch> disp;
        // Created in process through the registration; the hosting, OLE and connection point
        // interfaces must all be reachable from the same object.
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, disp.put_void()), S_OK);
        EXPECT_TRUE(disp.as<IHostedControl>());
        EXPECT_TRUE(disp.as<IOleObject>());
        EXPECT_TRUE(disp.as<IConnectionPointContainer>());

        // put_Boundaries(0, 0x20000000) with the visir centred, then get_Boundaries by reference.
        VARIANT args[2];
        // IDispatch arguments run in reverse, so args[1] is the first parameter, the minimum. With
        // the visir centred at its default 0, the 0x20000000 span comes back as
        // 0xF0000000..0x10000000.
        args[1].vt = VT_I4;
        args[1].lVal = 0;
        args[0].vt = VT_I4;
        args[0].lVal = 0x20000000;
        DISPPARAMS dp{args, nullptr, 2, 0};
        EXPECT_EQ(disp->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
        LONG min = 0, max = 0;
        // The same DISPPARAMS is reused with VT_I4 | VT_BYREF entries, so get_Boundaries writes
        // straight into min and max.
        args[1].vt = VT_I4 | VT_BYREF;
        args[1].plVal = &min;
        args[0].vt = VT_I4 | VT_BYREF;
        args[0].plVal = &max;
        EXPECT_EQ(disp->Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(uint32_t(min), 0xF0000000u);
        EXPECT_EQ(uint32_t(max), 0x10000000u);
    }
    HKEY key = 0;
    // Registration also puts an Insertable key under the versioned ProgID.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "ZLCL.ProtractorX.1\\Insertable", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ExpectRegisteredLibrary();
    auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
    // After DllUnregisterServer the type library no longer loads and its TypeLib key is gone.
    ASSERT_EQ(unreg(), S_OK);
    ComPtr<ITypeLib> gone;
    EXPECT_EQ(LoadRegTypeLib(LIBID_PROTRACTORLib, 1, 0, 0, gone.put()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, ("TypeLib\\" + zl::GuidToString(LIBID_PROTRACTORLib)).c_str(), 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    // The dispatch pointer was released at the end of the inner block, so the apartment closes
    // with no object left; the store path is reset before its directory is deleted.
    CoUninitialize();
    zl::SetRegistryStorePath(nullptr);
    std::filesystem::remove_all(store);
}

}  // namespace
