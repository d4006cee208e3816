// The tide curve and port list controls: curve geometry, bands, grid and
// labels against the heights, the mouse read-out, properties, and the port
// list's rows, selection and events.
#include <gtest/gtest.h>

#include <cmath>

#include "control_host.h"
#include "platform/codepage.h"
#include "tides_port_list.h"
#include "tides_window.h"
#include "toolkit/grid.h"
#include "toolkit/palette.h"

using namespace chartinfo;
using ctltest::FakePort;
using ctltest::Probe;

namespace {

// Packs x into the low word and y into the high word, as a mouse message carries them. Going
// through short and WORD keeps negatives: -20 travels as 0xFFEC and reads back as -20.
LPARAM Point(int x, int y) { return LPARAM(DWORD(WORD(short(x))) | (DWORD(WORD(short(y))) << 16)); }

// Builds an integer VARIANT of type I4, I2 or UI1; the member matching `vt` receives `v`, narrowed
// to that width.
VARIANT Long(VARTYPE vt, LONG v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = vt;
    if (vt == VT_I4) r.lVal = v;
    if (vt == VT_I2) r.iVal = SHORT(v);
    if (vt == VT_UI1) r.bVal = BYTE(v);
    return r;
}

// Reads a BSTR result as UTF-8. Any other type gives a marker that no expected text equals, so a
// wrong type fails the comparison.
std::string Text(const VARIANT& v) {
    return v.vt == VT_BSTR ? zl::Utf16ToUtf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) : "<not text>";
}

// A 256 x 116 curve control without labels: margins 8, a plot of 240 x 100
// pixels, an hour of 10 pixels and a value division of 20.
struct CurveFixture : ::testing::Test {
    // Resetting the palette first keeps the probed colours independent of earlier tests. Heights
    // 0.0, 0.1 … 2.4 make 25 points one hour apart, so the plot runs from 0 m on the bottom line
    // to 2.4 m at the top.
    void SetUp() override {
        toolkit::ResetToolkitPalette();
        port = FakePort::MakeObject();
        for (int i = 0; i <= 24; ++i) port->heights.push_back(0.1 * i);
        control = TidesWindow::MakeObject();
        hwnd = ctltest::Activate(control.get(), host.hwnd, RECT{0, 0, 256, 116});
        VARIANT off = Long(VT_I4, 0);
        // Labels are turned off before the port is set, so the margins stay 8 and the plot
        // geometry matches the fixture's comment.
        control->put_Property(TW_DRAWTEXT, off);
        ASSERT_EQ(control->SetPort(static_cast<ITidesPort*>(port.get())), S_OK);
        // The first paint happens here; tests that change the port's data repaint again before
        // probing.
        control->Repaint();
    }
    void TearDown() override { zl::faults::Reset(); }
    COLORREF Colour(int index) const { return toolkit::GetToolkitColor(index); }

    ctltest::HostWindow host{400, 300};
    ComPtr<FakePort> port;
    ComPtr<TidesWindow> control;
    HWND hwnd = 0;
};

// The probes follow x = 8 + 10 per hour and y = 108 - 100 * height / 2.4. Example: 12:00 at 1.2 m
// is x 128, y 58; 20:00 at 2.0 m is x 208, y about 25.
TEST_F(CurveFixture, FrameBandsGridAndCurveFollowTheDay) {
    ASSERT_NE(hwnd, HWND(0));
    EXPECT_EQ(control->LeftMargin(), 8);
    EXPECT_EQ(control->BottomMargin(), 8);
    // Colours are palette indices. As the descriptions say, 0 is the frame, 7 the margins and grid
    // lines, 17 the plot, 12 twilight, 5 day and 10 the curve.
    const struct {
        int x, y, colour;
        const char* what;
    } probes[] = {
        {0, 0, 0, "frame"},
        {255, 115, 0, "frame, bottom right"},
        {3, 50, 7, "left margin"},
        {30, 20, 17, "plot before twilight"},
        {62, 20, 12, "twilight from 05:00 (x 58)"},
        {70, 20, 5, "day from 06:00 (x 68)"},
        {186, 20, 5, "day to 18:00 (x 188)"},
        {192, 20, 12, "twilight to 19:00 (x 198)"},
        {200, 20, 17, "plot after twilight"},
        {18, 30, 7, "hour line 1"},
        {19, 30, 7, "hour line 1, second pixel"},
        {245, 30, 17, "no hour line 24: 23 is the last"},
        {100, 88, 7, "value line 1"},
        {100, 89, 7, "value line 1, second pixel"},
        {128, 58, 10, "curve at 12:00 (1.2 m)"},
        {8, 108, 10, "curve start"},
        {208, 25, 10, "curve at 20:00 (2.0 m)"},
    };
    // Grid lines are two pixels wide: x 18 and 19 for hour 1, and y 88 and 89 for the first value
    // line, 20 pixels above the bottom line at 108.
    for (const auto& p : probes) {
        EXPECT_EQ(Probe(hwnd, p.x, p.y), Colour(p.colour)) << p.what << " at " << p.x << "," << p.y;
    }
}

// With an empty day every port getter fails, so only the frame and the plot colour are drawn, with
// no bands, grid or curve.
TEST_F(CurveFixture, WithoutPointsOnlyTheFrameAndPlotAreDrawn) {
    port->heights.clear();
    control->Repaint();
    EXPECT_EQ(Probe(hwnd, 0, 0), Colour(0));
    for (int x : {30, 70, 128, 200}) EXPECT_EQ(Probe(hwnd, x, 58), Colour(17)) << x;
    EXPECT_EQ(Probe(hwnd, 18, 30), Colour(17)) << "no hour lines";
    // No port at all: the same.
    control->SetPort(nullptr);
    control->Repaint();
    EXPECT_EQ(Probe(hwnd, 70, 20), Colour(17));
}

// Twilight and sun times at 0 and 1439 minutes give a day band over the whole plot; all four at 0
// leave no band at all.
TEST_F(CurveFixture, PolarDayFillsThePlotAndPolarNightShowsNoBand) {
    port->twilight0 = port->rise = 0;
    port->set = port->twilight1 = 1439;
    control->Repaint();
    // y 13 lies 5 pixels below the plot top at y 8. x 9 and x 246 are one and two pixels inside
    // the left and right plot edges.
    EXPECT_EQ(Probe(hwnd, 9, 5 + 8), Colour(5));
    EXPECT_EQ(Probe(hwnd, 246, 13), Colour(5));
    port->twilight0 = port->rise = port->set = port->twilight1 = 0;
    control->Repaint();
    EXPECT_EQ(Probe(hwnd, 9, 13), Colour(17));
    EXPECT_EQ(Probe(hwnd, 100, 13), Colour(17));
}

// A northern midsummer night: twilight begins at 00:36 and ends at 00:07,
// after midnight, so the only darkness is 00:07 to 00:36 and the band covers
// both ends of the day round the day band (03:44 to 20:59).
TEST_F(CurveFixture, TwilightAcrossMidnightCoversBothEndsOfTheDay) {
    port->twilight0 = 36;
    port->rise = 224;
    port->set = 1259;
    port->twilight1 = 7;
    control->Repaint();
    const struct {
        int x, colour;
        const char* what;
    } probes[] = {
        {8, 12, "00:00 to 00:07: twilight"},
        {11, 17, "00:18: dark"},
        {13, 17, "00:30: dark"},
        {24, 12, "01:36: twilight again"},
        {33, 12, "03:30: twilight"},
        {124, 5, "11:36: day"},
        {223, 12, "21:30: twilight"},
        {245, 12, "23:42: twilight to the end of the day"},
    };
    // Each pixel column is 6 minutes. x 11 is three columns after the plot's left edge, 00:18, and
    // x 24 is sixteen columns, 01:36.
    for (const auto& p : probes) EXPECT_EQ(Probe(hwnd, p.x, 20), Colour(p.colour)) << p.what << " at " << p.x;
}

TEST_F(CurveFixture, OnePointAndAFlatDayAreDrawnFlatOnTheirLine) {
    // One point spreads over no width and a flat day has no height: the
    // curve lies on the bottom line instead of going through an infinite step.
    port->heights.assign(1, 0.7);
    control->Repaint();
    EXPECT_EQ(Probe(hwnd, 8, 107), Colour(10));
    EXPECT_EQ(Probe(hwnd, 200, 107), Colour(10));
    port->heights.assign(25, 0.7);
    control->Repaint();
    EXPECT_EQ(Probe(hwnd, 128, 108), Colour(10));
    EXPECT_EQ(Probe(hwnd, 247, 108), Colour(10));
    // The lowest label of a flat day is its only height, in the default "%.2f".
    EXPECT_EQ(control->ValueLabels().front(), "0.70");
    // A format text with no conversion is printed as it stands.
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"metres");
    // A format with no conversion is accepted and becomes each label's whole text.
    EXPECT_EQ(control->put_Property(TW_FORMATTEXT, text), S_OK);
    VariantClear(&text);
    EXPECT_EQ(control->ValueLabels().front(), "metres");
}

TEST_F(CurveFixture, FixedScaleMovesTheCurve) {
    control->SetScale(4.8, 0);  // twice the day's range: 12:00 (1.2 m) at a quarter height
    control->Repaint();
    // 1.2 m on a 0–4.8 scale is a quarter of the 100-pixel plot, so the curve at 12:00 sits at y
    // 108 - 25 = 83.
    EXPECT_EQ(Probe(hwnd, 128, 108 - 25), Colour(10));
    EXPECT_EQ(control->ValueLabels()[5], "4.80");
    // A maximum of 0 also ignores the minimum given; the labels go back to the port's 0–2.4 m.
    control->SetScale(0, -3);  // maximum 0: the port's own extremes
    EXPECT_EQ(control->ValueLabels()[5], "2.40");
}

// The read-out maps x to minutes as (x - 8) * 6, clamped to 0 and 1440, and reports a point's
// height without interpolating. x 43 is 3.5 hours: the time is 210 minutes, but the height is
// point 3's 0.3, not 0.35.
TEST_F(CurveFixture, MouseReadsTimeAndHeightUnderTheCursor) {
    ComPtr<ctltest::Sink> sink = ctltest::Sink::MakeObject();
    ctltest::Advise(static_cast<ITidesWindow*>(control.get()), static_cast<IDispatch*>(sink.get()),
                    DIID__ITidesWindowEvents);
    const struct {
        int x;
        double minutes;
        double height;
    } cases[] = {
        {8, 0, 0.0},          // the plot's left edge: 00:00 and the first height
        {-20, 0, 0.0},        // left of the plot
        {43, 210, 0.3},       // 03:30, point 3
        {128, 720, 1.2},      // 12:00, point 12
        {250, 1440, 2.4},     // between the plot's and the window's right edge: the day's end
        {300, 1440, 2.4},     // beyond the window: 24:00 and the last height
    };
    // Each move raises exactly one event with two doubles, the OLE date of the time and then the
    // height, even when the cursor lies outside the plot.
    for (const auto& c : cases) {
        sink->calls.clear();
        SendMessageA(hwnd, WM_MOUSEMOVE, 0, Point(c.x, 50));
        ASSERT_EQ(sink->calls.size(), 1u) << c.x;
        ASSERT_EQ(sink->calls[0].numbers.size(), 2u);
        EXPECT_EQ(sink->calls[0].id, DISPID_TidesWindowMouseAction);
        // A tolerance of 1e-6 of a day is under a tenth of a second.
        EXPECT_NEAR(sink->calls[0].numbers[0], port->day + c.minutes / 1440.0, 1e-6) << c.x;
        EXPECT_NEAR(sink->calls[0].numbers[1], c.height, 1e-9) << c.x;
    }
    // Without points there is nothing to read out, so no event is raised.
    port->heights.clear();
    sink->calls.clear();
    SendMessageA(hwnd, WM_MOUSEMOVE, 0, Point(100, 50));
    EXPECT_TRUE(sink->calls.empty()) << "no points, no event";
}

// The user's mouse: moves posted through the message loop set the control's
// own cursor (its resource 203) and read the curve out.
TEST_F(CurveFixture, TheUsersMouseSetsTheCursorAndReadsTheCurve) {
    ComPtr<ctltest::Sink> sink = ctltest::Sink::MakeObject();
    ctltest::Advise(static_cast<ITidesWindow*>(control.get()), static_cast<IDispatch*>(sink.get()),
                    DIID__ITidesWindowEvents);
    // The move goes through system input to the host at (128, 50). The control sits at the host's
    // origin, so this is 12:00 in the control as well.
    zl::input::MoveTo(host.hwnd, 128, 50);
    ctltest::Pump();
    EXPECT_EQ(GetCursor(), LoadCursorA(0, MAKEINTRESOURCEA(203)));
    ASSERT_EQ(sink->calls.size(), 1u);
    ASSERT_EQ(sink->calls[0].numbers.size(), 2u);
    EXPECT_NEAR(sink->calls[0].numbers[0], port->day + 720 / 1440.0, 1e-6) << "12:00";
    EXPECT_NEAR(sink->calls[0].numbers[1], 1.2, 1e-9);
    // (350, 250) lies inside the host but beyond the 256 x 116 control, so the control sees no
    // move and the event count stays at one.
    zl::input::MoveTo(host.hwnd, 350, 250);
    ctltest::Pump();
    EXPECT_EQ(sink->calls.size(), 1u) << "outside the control";
}

// With heights of 0 and 1 m, the six labels step by 0.2 m, and each is multiplied by 3.2808 in
// feet mode: 0.2 m reads 0.66 and 1.0 m reads 3.28.
TEST_F(CurveFixture, LabelsInFeetAndMarginsFromTheFont) {
    port->heights = {0.0, 1.0};
    ComPtr<IFont> font = ctltest::TestFont();
    control->SetFonts(nullptr, font.get(), nullptr);
    VARIANT on = Long(VT_I4, 1);
    control->put_Property(TW_DRAWTEXT, on);
    VARIANT feet = Long(VT_I4, 1);
    EXPECT_EQ(control->SetOption(feet), S_OK);
    const std::vector<std::string> expected{"0.00", "0.66", "1.31", "1.97", "2.62", "3.28"};
    EXPECT_EQ(control->ValueLabels(), expected);
    // Margins from the metre values "1.00" / "0.00": 4 cells of 8 plus one average character.
    EXPECT_EQ(control->LeftMargin(), 40);
    // The bottom margin is the cell height 16 plus the descent 4.
    EXPECT_EQ(control->BottomMargin(), 16 + 4);
    // The hour label "%2d" of 3 sits at (left margin + 3 hours, plot bottom): its glyph boxes are frame colour.
    const int sx = (256 - 40 - 8) / 24;
    // "%2d" of 3 is " 3". The probe skips the blank first cell of 8 pixels and reads 2 pixels into
    // the digit, at x 74, y 104.
    EXPECT_EQ(Probe(hwnd, 40 + 3 * sx + 8 + 2, 116 - 20 + 8), toolkit::GetToolkitColor(0));
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = VT_BSTR;
    bad.bstrVal = SysAllocString(u"x");
    // The option must be numeric; a text variant is refused.
    EXPECT_EQ(control->SetOption(bad), E_INVALIDARG);
    VariantClear(&bad);
}

// Each row puts a value, then reads TW_DRAWTEXT back. Accepted integer types read back as VT_I4
// with their value. A refused put (a double, or the unknown code 7) leaves the last good value,
// 200.
TEST(TidesWindowProperties, PutAndGetFollowTheirTypes) {
    ComPtr<TidesWindow> control = TidesWindow::MakeObject();
    const struct {
        LONG code;
        VARTYPE vt;
        LONG value;
        HRESULT hr;
        LONG readBack;
    } flags[] = {
        {TW_DRAWTEXT, VT_I4, 0, S_OK, 0}, {TW_DRAWTEXT, VT_I2, 1, S_OK, 1},  {TW_DRAWTEXT, VT_UI1, 200, S_OK, 200},
        {TW_DRAWTEXT, VT_R8, 0, E_INVALIDARG, 200}, {7, VT_I4, 0, E_INVALIDARG, 200},
    };
    for (const auto& f : flags) {
        EXPECT_EQ(control->put_Property(f.code, Long(f.vt, f.value)), f.hr) << f.vt;
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(control->get_Property(TW_DRAWTEXT, &out), S_OK);
        EXPECT_EQ(out.vt, VT_I4);
        EXPECT_EQ(out.lVal, f.readBack);
    }
    // A format must hold exactly one floating conversion, with flags, width and precision but no
    // "*", or no conversion at all. "%%" counts as a literal, a lone trailing "%" is refused, and
    // empty text restores "%.2f". A refused format keeps the previous one.
    const struct {
        const char16_t* format;
        HRESULT hr;
        const char* readBack;
    } formats[] = {
        {u"%.1f m", S_OK, "%.1f m"}, {u"", S_OK, "%.2f"},         {u"%s", E_INVALIDARG, "%.2f"},
        {u"%n", E_INVALIDARG, "%.2f"}, {u"%d", E_INVALIDARG, "%.2f"}, {u"%f %f", E_INVALIDARG, "%.2f"},
        {u"%*f", E_INVALIDARG, "%.2f"}, {u"%8.3e", S_OK, "%8.3e"},
        // A text with no conversion at all is a label of its own.
        {u"metres", S_OK, "metres"}, {u"%s m", E_INVALIDARG, "metres"}, {u"100%% m", S_OK, "100%% m"},
        {u"ends in %", E_INVALIDARG, "100%% m"}, {u"%.1f%%", S_OK, "%.1f%%"},
    };
    for (const auto& f : formats) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(f.format);
        EXPECT_EQ(control->put_Property(TW_FORMATTEXT, v), f.hr);
        VariantClear(&v);
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(control->get_Property(TW_FORMATTEXT, &out), S_OK);
        EXPECT_EQ(Text(out), f.readBack);
        VariantClear(&out);
    }
    // A non-text format is refused. A null out pointer and the unknown code 3 also give
    // E_INVALIDARG.
    EXPECT_EQ(control->put_Property(TW_FORMATTEXT, Long(VT_I4, 1)), E_INVALIDARG);
    EXPECT_EQ(control->get_Property(TW_DRAWTEXT, nullptr), E_INVALIDARG);
    VARIANT out;
    EXPECT_EQ(control->get_Property(3, &out), E_INVALIDARG);
}

// A null port detaches with S_FALSE, and an object without the port interface gives E_INVALIDARG.
// Calculate is forwarded to the port once; without a port it still answers S_OK.
TEST(TidesWindowPort, SetPortCalculateAndHostedControl) {
    ComPtr<TidesWindow> control = TidesWindow::MakeObject();
    ComPtr<FakePort> port = FakePort::MakeObject();
    EXPECT_EQ(control->SetPort(nullptr), S_FALSE);
    EXPECT_EQ(control->Calculate(1, 45000), S_OK) << "no port: nothing to calculate";
    ComPtr<ctltest::Sink> notAPort = ctltest::Sink::MakeObject();
    EXPECT_EQ(control->SetPort(static_cast<IDispatch*>(notAPort.get())), E_INVALIDARG);
    EXPECT_EQ(control->SetPort(static_cast<ITidesPort*>(port.get())), S_OK);
    EXPECT_EQ(control->Calculate(0.5, 45000.75), S_OK);
    EXPECT_EQ(port->calculations, 1);
    LONG cx = 0, cy = 0;
    // The preferred size is 300 x 200 pixels whatever the port.
    EXPECT_EQ(control->GetPreferredSize(&cx, &cy), S_OK);
    EXPECT_EQ(cx, 300);
    EXPECT_EQ(cy, 200);
    VARIANT notArray = Long(VT_I4, 3);
    // SetColors answers S_OK even when the variant is not an array.
    EXPECT_EQ(control->SetColors(notArray), S_OK) << "a refused palette still answers S_OK";
    EXPECT_EQ(control->SetHostParams(1, 2), S_OK);
    EXPECT_EQ(control->SetOrientation(1), S_OK);
}

// ---------------------------------------------------------------------------
// Port list

struct PortListFixture : ::testing::Test {
    // Three ports whose names are not in alphabetical order, so a sorted list can be told from the
    // host's order. The sink is advised before any list is given, so every announcement is
    // counted.
    void SetUp() override {
        for (const char* name : {"Whitby", "Alnmouth", "Leith"}) {
            ports.push_back(FakePort::MakeObject());
            ports.back()->name = name;
        }
        control = TidesPortList::MakeObject();
        sink = ctltest::Sink::MakeObject();
        ctltest::Advise(static_cast<ITidesPortList*>(control.get()), static_cast<IDispatch*>(sink.get()),
                        DIID__ITidesPortListEvents);
    }
    // Builds a one-dimensional VT_UNKNOWN array of the ports, plus `extra` trailing slots left
    // null. SafeArrayPutElement adds its own reference to each element; callers free the array
    // with VariantClear.
    VARIANT Array(int extra = 0) {
        SAFEARRAY* sa = SafeArrayCreateVector(VT_UNKNOWN, 0, ULONG(ports.size() + extra));
        for (LONG i = 0; i < LONG(ports.size()); ++i)
            SafeArrayPutElement(sa, &i, static_cast<IUnknown*>(static_cast<ITidesPort*>(ports[std::size_t(i)].get())));
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_UNKNOWN;
        v.parray = sa;
        return v;
    }
    // The IDispatch pointer the list's events carry for port i, for comparison with
    // Sink::Call::dispatch.
    IDispatch* DispatchOf(int i) { return static_cast<IDispatch*>(static_cast<ITidesPort*>(ports[std::size_t(i)].get())); }
    // Reads column 0 of every grid row; the result is empty while there is no grid.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        toolkit::cXGrid* grid = control->Grid();
        for (int r = 0; grid && r < grid->getRowCount(); ++r) rows.push_back(grid->getCellText(0, r).c_str());
        return rows;
    }

    ctltest::HostWindow host{400, 300};
    std::vector<ComPtr<FakePort>> ports;
    ComPtr<TidesPortList> control;
    ComPtr<ctltest::Sink> sink;
};

// A list set before activation is kept without events. Filling the grid at activation shows the
// list and announces the first port once.
TEST_F(PortListFixture, PortsGivenBeforeTheWindowAreShownInTheirOrder) {
    VARIANT list = Array();
    EXPECT_EQ(control->SetPortList(list), S_OK);
    VariantClear(&list);
    EXPECT_TRUE(sink->calls.empty());
    // A non-null starting value shows that get_Selected writes null rather than leaving the
    // pointer as it was.
    IUnknown* selected = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(control->get_Selected(&selected), S_OK);
    EXPECT_EQ(selected, nullptr) << "no window yet";
    const HWND hwnd = ctltest::Activate(control.get(), host.hwnd, RECT{10, 10, 310, 210});
    ASSERT_NE(hwnd, HWND(0));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Whitby", "Alnmouth", "Leith"})) << "the host's order, not sorted";
    ASSERT_EQ(sink->calls.size(), 1u) << "filling announces the first port once";
    EXPECT_EQ(sink->calls[0].id, DISPID_TidesPortListSelectChanged);
    EXPECT_EQ(sink->calls[0].dispatch, DispatchOf(0));
    EXPECT_EQ(control->get_Selected(&selected), S_OK);
    EXPECT_EQ(selected, static_cast<IUnknown*>(static_cast<ITidesPort*>(ports[0].get())));
    // get_Selected hands out a reference, which is released here.
    selected->Release();
}

TEST_F(PortListFixture, ChoosingARowSelectsItsPortAndTheRowsStayInTheHostsOrder) {
    ctltest::Activate(control.get(), host.hwnd, RECT{0, 0, 300, 200});
    VARIANT list = Array();
    control->SetPortList(list);
    VariantClear(&list);
    toolkit::cXGrid* grid = control->Grid();
    ASSERT_NE(grid, nullptr);
    sink->calls.clear();
    grid->selectCell(0, 2, true);
    ASSERT_EQ(sink->calls.size(), 1u);
    EXPECT_EQ(sink->calls[0].dispatch, DispatchOf(2));
    // The list has no column of its own (and so no header to sort by): a
    // request to sort leaves row i showing port i.
    grid->sortByColumn(0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Whitby", "Alnmouth", "Leith"}));
    sink->calls.clear();
    grid->selectCell(0, 1, true);
    ASSERT_EQ(sink->calls.size(), 1u);
    EXPECT_EQ(sink->calls[0].dispatch, DispatchOf(1));
    IUnknown* selected = nullptr;
    control->get_Selected(&selected);
    EXPECT_EQ(selected, static_cast<IUnknown*>(static_cast<ITidesPort*>(ports[1].get())));
    if (selected) selected->Release();
    // A click on a row of the grid window chooses it as well.
    sink->calls.clear();
    // The current row is moved back to 0 first, so the click on row 1 is a change of row.
    grid->selectCell(0, 0, false);
    const RECT row1 = grid->getRowRect(1);
    zl::input::Reset();
    // The click lands at x 20, halfway down row 1.
    zl::input::Click(grid->getWindow(), 20, (row1.top + row1.bottom) / 2);
    ctltest::Pump();
    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.back().dispatch, DispatchOf(1));
}

// Any variant that is neither an array of interface pointers nor a single pointer empties the
// list, the rows and the selection.
TEST_F(PortListFixture, OtherVariantsEmptyTheList) {
    ctltest::Activate(control.get(), host.hwnd, RECT{0, 0, 300, 200});
    VARIANT list = Array();
    control->SetPortList(list);
    VariantClear(&list);
    ASSERT_EQ(control->PortCount(), 3u);
    VARIANT empty;
    VariantInit(&empty);
    EXPECT_EQ(control->SetPortList(empty), S_OK);
    EXPECT_EQ(control->PortCount(), 0u);
    EXPECT_TRUE(Rows().empty());
    IUnknown* selected = nullptr;
    EXPECT_EQ(control->get_Selected(&selected), S_OK);
    EXPECT_EQ(selected, nullptr);
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(control->get_Selected(nullptr), E_POINTER);

    // One port as VT_UNKNOWN.
    VARIANT one;
    VariantInit(&one);
    one.vt = VT_UNKNOWN;
    one.punkVal = static_cast<ITidesPort*>(ports[2].get());
    sink->calls.clear();
    // A single VT_UNKNOWN port makes a one-row list and announces that port.
    EXPECT_EQ(control->SetPortList(one), S_OK);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Leith"});
    EXPECT_EQ(sink->calls.size(), 1u);

    // An array of elements that are not interface pointers adds nothing.
    VARIANT longs;
    VariantInit(&longs);
    longs.vt = VT_ARRAY | VT_UNKNOWN;
    // The variant claims VT_UNKNOWN but the array holds VT_I4 elements; they are not taken as
    // pointers, so the list stays empty.
    longs.parray = SafeArrayCreateVector(VT_I4, 0, 3);
    EXPECT_EQ(control->SetPortList(longs), S_OK);
    EXPECT_EQ(control->PortCount(), 0u);
    SafeArrayDestroy(longs.parray);

    // Null and non-port entries keep their rows empty and raise no event.
    VARIANT mixed = Array(1);
    ComPtr<ctltest::Sink> stranger = ctltest::Sink::MakeObject();
    LONG at = 0;
    // The sink replaces port 0 in slot 0, and slot 3 stays null.
    SafeArrayPutElement(mixed.parray, &at, static_cast<IUnknown*>(static_cast<IDispatch*>(stranger.get())));
    sink->calls.clear();
    control->SetPortList(mixed);
    VariantClear(&mixed);
    // Entries that are not ports keep their rows but show no name.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"", "Alnmouth", "Leith", ""}));
    EXPECT_EQ(sink->calls.size(), 1u) << "the stranger answers IDispatch: it is announced, nameless";
    control->Grid()->selectCell(0, 3, true);
    EXPECT_EQ(sink->calls.size(), 1u) << "an empty entry raises nothing";
}

TEST_F(PortListFixture, NavigationKeysReachTheGridBeforeTheHost) {
    ctltest::Activate(control.get(), host.hwnd, RECT{0, 0, 300, 200});
    VARIANT list = Array();
    control->SetPortList(list);
    VariantClear(&list);
    SetFocus(control->Grid()->getWindow());
    sink->calls.clear();
    // Keys go through the in-place active object's TranslateAccelerator, as a host's message loop
    // would pass them.
    ComPtr<IOleInPlaceActiveObject> active =
        ComPtr<IUnknown>(static_cast<ITidesPortList*>(control.get())).as<IOleInPlaceActiveObject>();
    ASSERT_TRUE(active);
    // Down-arrow key-down and key-up are taken with S_OK; a letter key and WM_CHAR are left to the
    // host with S_FALSE.
    const struct {
        UINT message;
        WPARAM key;
        HRESULT hr;
    } keys[] = {{WM_KEYDOWN, VK_DOWN, S_OK}, {WM_KEYUP, VK_DOWN, S_OK}, {WM_KEYDOWN, 'A', S_FALSE},
                {WM_CHAR, VK_DOWN, S_FALSE},  {WM_KEYDOWN, VK_DOWN, S_OK}};
    for (const auto& k : keys) {
        MSG m{control->Grid()->getWindow(), k.message, k.key, 0, 0, {0, 0}};
        EXPECT_EQ(active->TranslateAccelerator(&m), k.hr) << k.key;
    }
    ctltest::Pump();
    // The two key-downs move the current row from 0 to 2, and each move raises an event: first
    // port 1, last port 2.
    EXPECT_EQ(control->Grid()->getCurrentRow(), 2) << "down twice";
    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.front().dispatch, DispatchOf(1));
    EXPECT_EQ(sink->calls.back().dispatch, DispatchOf(2));
    // A null message is not translated.
    EXPECT_EQ(active->TranslateAccelerator(nullptr), S_FALSE);
    HWND hwnd = 0;
    EXPECT_EQ(active->GetWindow(&hwnd), S_OK);
    EXPECT_NE(hwnd, HWND(0));
}

TEST_F(PortListFixture, HostedControlAndDestroy) {
    const HWND hwnd = ctltest::Activate(control.get(), host.hwnd, RECT{0, 0, 300, 200});
    VARIANT list = Array();
    control->SetPortList(list);
    VariantClear(&list);
    ComPtr<IFont> font = ctltest::TestFont();
    EXPECT_EQ(control->SetFonts(nullptr, font.get(), nullptr), S_OK);
    // The row height follows the font: the cell height of 16 plus 6.
    EXPECT_EQ(control->Grid()->getStandardRowHeight(), 16 + 6) << "the font's height + 6";
    LONG cx = 0, cy = 0;
    EXPECT_EQ(control->GetPreferredSize(&cx, &cy), S_OK);
    EXPECT_EQ(cx, 300);
    // The grid fills the control (one cell, weight 100, less the spacing of 10).
    RECT grid{};
    GetWindowRect(control->Grid()->getWindow(), &grid);
    // The grid width is the control's 300 less the spacing of 10; its height is the full 200.
    EXPECT_EQ(grid.right - grid.left, 290);
    EXPECT_EQ(grid.bottom - grid.top, 200);
    // Close destroys the window and drops the ports with it.
    EXPECT_EQ(control->Close(0), S_OK);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(control->PortCount(), 0u) << "the ports go with the window";
}

}  // namespace

namespace {

// Late-bound callers reach the members through the type library's DISPIDs.
TEST(AlmanacControlsAutomation, DispatchIdsReachTheMembers) {
    ComPtr<TidesWindow> curve = TidesWindow::MakeObject();
    ComPtr<IDispatch> d = ComPtr<IUnknown>(static_cast<ITidesWindow*>(curve.get())).as<IDispatch>();
    ASSERT_TRUE(d);
    VARIANT args[2];  // last first: the value, then the code
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_I4;
    args[0].lVal = 0;
    args[1].vt = VT_I4;
    args[1].lVal = TW_DRAWTEXT;
    DISPID named = DISPID_PROPERTYPUT;
    // args[0] is also the one named argument, DISPID_PROPERTYPUT, that a property put requires.
    DISPPARAMS put{args, &named, 2, 1};
    // DISPID 4 is the Property member. The put sets TW_DRAWTEXT to 0, and the get below reads it
    // back as VT_I4 0.
    EXPECT_EQ(d->Invoke(4, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    DISPPARAMS get{&args[1], nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(d->Invoke(4, GUID_NULL, 0, DISPATCH_PROPERTYGET, &get, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 0);
    VARIANT scale[2];
    VariantInit(&scale[0]);
    VariantInit(&scale[1]);
    scale[0].vt = scale[1].vt = VT_R8;
    // As above, arguments run last first: scale[1] is Max and scale[0] is Min for DISPID 3,
    // SetScale.
    scale[1].dblVal = 3;  // Max
    scale[0].dblVal = -1; // Min
    DISPPARAMS call{scale, nullptr, 2, 0};
    EXPECT_EQ(d->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &call, nullptr, nullptr, nullptr), S_OK);

    ComPtr<TidesPortList> list = TidesPortList::MakeObject();
    ComPtr<IDispatch> ld = ComPtr<IUnknown>(static_cast<ITidesPortList*>(list.get())).as<IDispatch>();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VariantInit(&result);
    // DISPID 2 of the port list is a property get answering VT_UNKNOWN, which is null while there
    // are no ports.
    EXPECT_EQ(ld->Invoke(2, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_UNKNOWN);
    EXPECT_EQ(result.punkVal, nullptr);
}

}  // namespace
