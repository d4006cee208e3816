// Lights and isolated dangers.
#include <algorithm>
#include <gtest/gtest.h>

#include "fake_engine.h"
#include "glyph.h"
#include "platform/faults.h"

using fake::Make;
namespace attr = presentation::attr;
using Codes = std::vector<LONG>;

namespace {

// Tests light and isolated-danger presentation through a fake harness that records each emitted
// code with its offsets, parameters and priority. The light tests cover flares, sector arcs and
// legs, directional lights and the combined light description. The danger tests cover the
// obstruction and wreck tables, depth figures, the post-draw pass, danger levels and safety links.
// Codes compares the emitted code sequence, Draw returns the procedure's result, and DrawsOf keeps
// only the records of one code, in emission order. Named faults are armed to check that failed
// allocations, extent and priority queries end a procedure with -1.
std::vector<presenthost::RecordedCall> DrawsOf(const fake::Harness& h, LONG code) {
    std::vector<presenthost::RecordedCall> out;
    for (const auto& d : h.Draws())
        if (d.code == code) out.push_back(d);
    return out;
}

TEST(Lights, FlaresTurnByFortyFiveDegrees) {
    fake::Harness h;
    // A buoy with one white light slave draws the flare 518 before the buoy symbol 1.
    auto buoy = Make(17), l1 = Make(75), l2 = Make(75);
    l1->List(attr::COLOUR, {1});
    l2->List(attr::COLOUR, {1});
    buoy->AddSlave(l1.get());
    auto p = fake::Point();
    EXPECT_EQ(h.Codes(buoy.get(), p.get()), (Codes{518, 1}));
    // The first flare on the structure is turned to 135.
    EXPECT_EQ(h.Draws()[0].offsets.angle, 135);
    // A plain flare hands over the prepared list with no entry, never none.
    EXPECT_TRUE(h.Draws()[0].hasParams);
    EXPECT_TRUE(h.Draws()[0].params.empty());
    buoy->AddSlave(l2.get());
    // A second slave adds a second flare turned a further 45, to 180.
    EXPECT_EQ(h.Codes(buoy.get(), p.get()), (Codes{518, 518, 1}));
    EXPECT_EQ(h.Draws()[1].offsets.angle, 180);

    auto red = Make(75);
    red->List(attr::COLOUR, {3});
    // A red light drawn alone gives 519 at 225.
    EXPECT_EQ(h.Codes(red.get(), p.get()), (Codes{519}));
    EXPECT_EQ(h.Draws()[0].offsets.angle, 225);

    auto other = Make(75);
    other->List(attr::COLOUR, {2, 5});
    EXPECT_EQ(h.Codes(other.get(), p.get()), (Codes{521}));
    // A light whose colours are 2 and 5 draws 521 with a single parameter of value 8.
    ASSERT_EQ(h.Draws()[0].params.size(), 1u);
    EXPECT_EQ(h.Draws()[0].params[0].lVal, 8);
}

TEST(Lights, NarrowFullAndHalfGivenSectorsAreAllRound) {
    fake::Harness h;
    auto p = fake::Point();
    auto narrow = Make(75);
    // Limits 45 and 45.5 are half a degree apart and are drawn as an all-round flare 519 at 135,
    // with no arc.
    narrow->List(attr::COLOUR, {3}).Double(attr::SECTR1, 45).Double(attr::SECTR2, 45.5);
    EXPECT_EQ(h.Codes(narrow.get(), p.get()), (Codes{519}));
    EXPECT_EQ(h.Draws()[0].offsets.angle, 135);
    auto full = Make(75);
    // 10 to 370 covers the full circle and is likewise all-round.
    full->List(attr::COLOUR, {4}).Double(attr::SECTR1, 10).Double(attr::SECTR2, 370);
    EXPECT_EQ(h.Codes(full.get(), p.get()), (Codes{520}));
    // Only the first limit: treated as a light without limits, never converting DBL_MAX.
    auto half = Make(75);
    half->List(attr::COLOUR, {3}).Double(attr::SECTR1, 120);
    EXPECT_EQ(h.Codes(half.get(), p.get()), (Codes{519}));
    EXPECT_EQ(h.Draws()[0].offsets.angle, 135);
    auto otherHalf = Make(75);
    otherHalf->List(attr::COLOUR, {3}).Double(attr::SECTR2, 120);
    EXPECT_EQ(h.Codes(otherHalf.get(), p.get()), (Codes{519}));
}

TEST(Lights, SectorArcAndLegs) {
    fake::Harness h;
    auto p = fake::Point();
    auto s = Make(75);
    // 350 to 10 crosses north and gives one arc 529 and two legs 528.
    s->List(attr::COLOUR, {1}).Double(attr::SECTR1, 350).Double(attr::SECTR2, 10);
    EXPECT_EQ(h.Codes(s.get(), p.get()), (Codes{529, 528, 528}));
    const auto d = h.Draws();
    ASSERT_EQ(d[0].params.size(), 4u);
    // The arc carries four parameters, and each leg carries 300 with its own limit.
    EXPECT_EQ(d[0].params[0].lVal, 150);
    EXPECT_FLOAT_EQ(d[0].params[1].fltVal, 530.0f);
    EXPECT_FLOAT_EQ(d[0].params[2].fltVal, 550.0f);
    EXPECT_EQ(d[0].params[3].lVal, 16);
    EXPECT_EQ(d[1].params[0].lVal, 300);
    EXPECT_FLOAT_EQ(d[1].params[1].fltVal, 530.0f);
    EXPECT_FLOAT_EQ(d[2].params[1].fltVal, 550.0f);
    // The arc is drawn without offsets.
    EXPECT_FALSE(d[0].hasOffsets);

    // Faint sector: arc kind 2 and colour value 2.
    s->List(attr::LITVIS, {7});
    EXPECT_EQ(h.Codes(s.get(), p.get()), (Codes{530, 528, 528}));
    EXPECT_EQ(h.Draws()[0].params[3].lVal, 2);
}

TEST(Lights, SectorInsideAnotherLightsSpan) {
    fake::Harness h;
    // Option 12 is 0 here. The second harness sets it to 1, under which the red light's legs also
    // take 300.
    h.OptionLong(12, 0);
    auto house = Make(74), white = Make(75), red = Make(75);
    white->List(attr::COLOUR, {1}).Double(attr::SECTR1, 0).Double(attr::SECTR2, 180);
    red->List(attr::COLOUR, {3}).Double(attr::SECTR1, 45).Double(attr::SECTR2, 90);
    house->AddSlave(white.get());
    house->AddSlave(red.get());
    auto p = fake::Point();
    h.Codes(house.get(), p.get());
    const auto arcs = DrawsOf(h, 529);
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_EQ(arcs[0].params[0].lVal, 150);  // white: not inside another span
    EXPECT_EQ(arcs[1].params[0].lVal, 200);  // red: inside the white span
    const auto legs = DrawsOf(h, 528);
    ASSERT_EQ(legs.size(), 4u);
    // The white light's legs take 300. The red light inside the white span takes 350.
    EXPECT_EQ(legs[0].params[0].lVal, 300);
    EXPECT_EQ(legs[2].params[0].lVal, 350);
    // Full legs without a projection: 300.
    fake::Harness h2;
    h2.OptionLong(12, 1);
    h2.Codes(house.get(), p.get());
    EXPECT_EQ(DrawsOf(h2, 528)[2].params[0].lVal, 300);
}

// A light alone on a structure is never inside its own span, whatever its
// limits' decimals do when the sector table keeps them as 32-bit floats.
TEST(Lights, ALoneSectorLightIsNotInsideItsOwnSpan) {
    const struct {
        double s1, s2;
    } kLimits[] = {{45.0, 100.0}, {45.3, 100.3}, {10.2, 200.3}, {33.3, 100.3}, {350.7, 10.3}};
    for (const auto& limits : kLimits) {
        SCOPED_TRACE(testing::Message() << limits.s1 << " .. " << limits.s2);
        fake::Harness h;
        h.OptionLong(12, 0);
        auto landmark = Make(74), red = Make(75);
        red->List(attr::COLOUR, {3}).Double(attr::SECTR1, limits.s1).Double(attr::SECTR2, limits.s2);
        landmark->AddSlave(red.get());
        auto p = fake::Point();
        h.Codes(landmark.get(), p.get());
        const auto arcs = DrawsOf(h, 529);
        ASSERT_EQ(arcs.size(), 1u);
        EXPECT_EQ(arcs[0].params[0].lVal, 120);  // 200 would mean inside another light's span
        const auto legs = DrawsOf(h, 528);
        ASSERT_EQ(legs.size(), 2u);
        // A lone light's legs take the full 300.
        EXPECT_EQ(legs[0].params[0].lVal, 300);
    }
}

TEST(Lights, DirectionalLights) {
    fake::Harness h;
    auto p = fake::Point();
    auto dir = Make(75);
    // CATLIT 1 without ORIENT draws 522 unrotated.
    dir->List(attr::CATLIT, {1}).List(attr::COLOUR, {1});
    EXPECT_EQ(h.Codes(dir.get(), p.get()), (Codes{522}));
    EXPECT_EQ(h.Draws()[0].offsets.angle, 0);
    dir->Double(attr::ORIENT, 10);
    auto view = fake::RotatedView(30);
    h.viewport = view.get();
    EXPECT_EQ(h.Codes(dir.get(), p.get()), (Codes{528, 518}));
    const auto d = h.Draws();
    EXPECT_EQ(d[0].params[0].lVal, 250);
    EXPECT_FLOAT_EQ(d[0].params[1].fltVal, 160.0f);
    // The direction line's second parameter and the flare's angle are both 160.
    EXPECT_EQ(d[1].offsets.angle, 160);
    EXPECT_EQ(d[1].params.size(), 2u);  // the direction line's entries stay in the list
    auto floodlight = Make(75);
    floodlight->List(attr::CATLIT, {11});
    // The floodlight object (CATLIT 11) draws 516 alone.
    EXPECT_EQ(h.Codes(floodlight.get(), p.get()), (Codes{516}));
}

TEST(Lights, DescriptionOfAStructuresLights) {
    fake::Harness h;
    // With option 11 set to 1 the description text 1135 is drawn after the flares.
    h.OptionLong(11, 1);
    // The fake renderer answers anchor queries for code 100000 with (3, 4).
    h.renderer->anchors[100000] = CodeOffsets{3, 4, 0, 1, 1};
    auto buoy = Make(17), a = Make(75), b = Make(75);
    a->Enum16(attr::LITCHR, 2).Text(attr::SIGGRP, "(3)").List(attr::COLOUR, {1}).Double(attr::SIGPER, 10)
        .Double(attr::HEIGHT, 12).Double(attr::VALNMR, 15);
    b->Enum16(attr::LITCHR, 2).Text(attr::SIGGRP, "(3)").List(attr::COLOUR, {3}).Double(attr::VALNMR, 11);
    buoy->AddSlave(a.get());
    buoy->AddSlave(b.get());
    auto p = fake::Point();
    // Two lights on one buoy give a single text. It has the character and group once, colours WR,
    // the period and height of the first light, and both ranges as 15-11.
    EXPECT_EQ(h.Codes(buoy.get(), p.get()), (Codes{518, 519, 1135, 1}));
    const auto text = DrawsOf(h, 1135);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].params[1].text, "Fl(3).WR.10s12m15-11M");
    EXPECT_EQ(text[0].offsets.dx, 5);  // the buoy has no structure code: no anchor query

    auto lone = Make(75);
    // A lone directional light whose STATUS list holds 8, which appears as (priv) in the text.
    lone->Enum16(attr::LITCHR, 4).List(attr::CATLIT, {1}).Double(attr::ORIENT, 5).Double(attr::VALNMR, 14.5)
        .List(attr::STATUS, {8});
    EXPECT_EQ(h.Codes(lone.get(), p.get()), (Codes{528, 521, 1135}));
    EXPECT_EQ(DrawsOf(h, 1135)[0].params[1].text, "Dir Q.15M(priv)");
    // A light on a structure with a code is placed by that code's anchor, kind 1.
    h.renderer->anchors[462] = CodeOffsets{3, 4, 0, 1, 1};
    auto tower = Make(74);
    tower->AddSlave(lone.get());
    h.Codes(tower.get(), p.get());
    // 8 is the 5 seen for the buoy plus the tower anchor's dx of 3.
    EXPECT_EQ(DrawsOf(h, 1135)[0].offsets.dx, 8);
}

TEST(Lights, FailedDrawEndsTheLight) {
    fake::Harness h;
    h.OptionLong(11, 1);
    // Failing the arc 529 stops the light: -1, with no legs and no description text after it.
    h.renderer->failingCodes = {529};
    auto s = Make(75);
    s->List(attr::COLOUR, {1}).Double(attr::SECTR1, 10).Double(attr::SECTR2, 100).Enum16(attr::LITCHR, 1);
    auto p = fake::Point();
    EXPECT_EQ(h.Draw(s.get(), p.get()), -1);
    EXPECT_EQ(h.recorder.DrawnCodes(), (Codes{529}));
}

// --- dangers ------------------------------------------------------------------------

// A harness whose depth query knows one area (0..1000) of the given DRVAL1,
// with a post-draw phase open so the draw-time evaluation can use it.
struct DangerHarness : fake::Harness {
    // drval1 becomes the DRVAL1 of the single known area. contour is stored as option 1.
    explicit DangerHarness(double drval1, FLOAT contour = 10.0f) {
        UseHost();
        auto area = fake::Area({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}});
        depth->AddArea(area.get(), drval1);
        OptionFloat(1, contour);
        // The bag is rebuilt from the current keys and values, so the post-init sees the options
        // added just above.
        options = OptionBag{optionValues.data(), optionKeys.data(), static_cast<ULONG>(optionKeys.size())};
        // Opened here and closed in the destructor, so each harness brackets one post-draw phase.
        ZL_GPPostInit(nullptr, &context, &options);
    }
    ~DangerHarness() { ZL_GPPostExit(); }
};

TEST(Dangers, IsolatedDangerInSafeWater) {
    DangerHarness h(20.0);
    auto o = Make(86);
    // VALSOU 5 inside a DRVAL1 20 area, with contour 10.
    o->Double(attr::VALSOU, 5.0).Enum16(attr::WATLEV, 3);
    auto p = fake::Point(100, 100);
    EXPECT_EQ(h.Codes(o.get(), p.get()), (Codes{607}));
    auto low = fake::Point(100, 100, 5);
    // The third Point argument of 5 adds 606 after 607.
    EXPECT_EQ(h.Codes(o.get(), low.get()), (Codes{607, 606}));
    o->Enum16(attr::WATLEV, 2);
    // WATLEV 2 draws 591 instead.
    EXPECT_EQ(h.Codes(o.get(), p.get()), (Codes{591}));
    // Equal to the contour counts as shallower.
    o->Double(attr::VALSOU, 10.0).Enum16(attr::WATLEV, 3);
    EXPECT_EQ(h.Codes(o.get(), p.get()), (Codes{607}));
    // Outside the deep area: an ordinary obstruction with its figure.
    auto outside = fake::Point(5000, 5000);
    EXPECT_EQ(h.Codes(o.get(), outside.get()), (Codes{592, 1128}));
}

TEST(Dangers, ObstructionPointTable) {
    struct Case {
        LONG cls;
        double valsou;
        int watlev;
        Codes codes;
    };
    // DBL_MAX in a row means VALSOU is left unset by the loop. For example, class 86 with 20.0 and
    // WATLEV 3 draws 592 and the figure 1128, while 20.5 draws 608 alone.
    const Case cases[] = {
        {86, 20.0, 3, {592, 1128}}, {86, 20.5, 3, {608}},      {86, DBL_MAX, 1, {597}},   {86, DBL_MAX, 3, {598}},
        {86, DBL_MAX, 5, {599}},    {86, DBL_MAX, 0, {596}},   {86, 3.0, 4, {593, 1128}}, {86, 3.0, 7, {595, 1128}},
        {153, DBL_MAX, 3, {1015}},  {153, DBL_MAX, 2, {1016}}, {153, 3.0, 3, {1011, 1128}}, {153, 3.0, 4, {1012}},
        {153, 3.0, 5, {1013}},      {153, 3.0, 0, {1014, 1128}},
    };
    fake::Harness h;
    for (const Case& c : cases) {
        auto o = Make(c.cls);
        if (c.valsou != DBL_MAX) o->Double(attr::VALSOU, c.valsou);
        o->Enum16(attr::WATLEV, c.watlev);
        auto p = fake::Point();
        // A failing case prints its class, VALSOU and WATLEV.
        EXPECT_EQ(h.Codes(o.get(), p.get()), c.codes) << c.cls << " " << c.valsou << " " << c.watlev;
    }
}

TEST(Dangers, AreasWithoutDepth) {
    fake::Harness h;
    auto ob = Make(86, 3), rock = Make(153, 3);
    ob->Enum16(attr::WATLEV, 4);
    rock->Enum16(attr::WATLEV, 4);
    auto a = fake::Area();
    // Without VALSOU, an obstruction area with WATLEV 4 draws 3 and 2, and the rock area draws
    // nothing.
    EXPECT_EQ(h.Codes(ob.get(), a.get()), (Codes{3, 2}));
    EXPECT_EQ(h.Codes(rock.get(), a.get()), (Codes{}));
    auto low = fake::Area({{0, 0}, {9, 0}, {9, 9}}, 6);
    // The area built with the extra argument 6 draws 606 for the rock.
    EXPECT_EQ(h.Codes(rock.get(), low.get()), (Codes{606}));
    ob->Double(attr::VALSOU, 40.0);
    // VALSOU 40 on that area gives the outline, the figure 1128, 1151 and 606.
    EXPECT_EQ(h.Codes(ob.get(), low.get()), (Codes{2, 1128, 1151, 606}));
}

TEST(Dangers, LinesAndWrecks) {
    fake::Harness h;
    auto line = fake::Line({{0, 0}, {10, 0}});
    auto ob = Make(86, 2);
    ob->Double(attr::VALSOU, 4.0);
    EXPECT_EQ(h.Codes(ob.get(), line.get()), (Codes{2, 1128}));
    // The figure is placed at the line's midpoint, x 5.
    EXPECT_EQ(h.Draws()[1].point.x, 5);
    auto split = fake::Lines(egtLines, {{{0, 0}, {4, 0}, {4, 0}, {10, 0}}}, {2, 2}, {0, 3});
    // Two chains of two points each: one 2 per chain, then a single figure and 1151.
    EXPECT_EQ(h.Codes(ob.get(), split.get()), (Codes{2, 2, 1128, 1151}));

    auto wreck = Make(159);
    auto p = fake::Point(50, 50);
    wreck->Double(attr::VALSOU, 12.0);
    h.renderer->anchors[1052] = CodeOffsets{0, 9, 0, 1, 1};
    EXPECT_EQ(h.Codes(wreck.get(), p.get()), (Codes{1052, 1128}));
    // The figure sits at the point's y 50 plus the wreck anchor's dy of 9.
    EXPECT_EQ(h.Draws()[1].point.y, 59);
    auto w2 = Make(159);
    w2->Enum16(attr::CATWRK, 1).Enum16(attr::WATLEV, 3);
    // CATWRK 1 with WATLEV 3 draws 1058. CATWRK 2 with WATLEV 4 draws 1060.
    EXPECT_EQ(h.Codes(w2.get(), p.get()), (Codes{1058}));
    auto w3 = Make(159);
    w3->Enum16(attr::CATWRK, 2).Enum16(attr::WATLEV, 4);
    EXPECT_EQ(h.Codes(w3.get(), p.get()), (Codes{1060}));
    auto wa = Make(159, 3);
    auto area = fake::Area();
    EXPECT_EQ(h.Codes(wa.get(), area.get()), (Codes{3, 2}));
    wa->Double(attr::VALSOU, 8.0);
    // With VALSOU 8 the wreck area draws 2 and the figure instead of 3 and 2.
    EXPECT_EQ(h.Codes(wa.get(), area.get()), (Codes{2, 1128}));
}

// A wreck outline split chain by chain fails as a whole when a chain's
// metrics cannot be made, as a failed drawing does.
TEST(Dangers, WreckOutlineWhoseChainCannotBeMadeFails) {
    fake::Harness h;
    auto wreck = Make(159, 2);
    auto split = fake::Lines(egtLines, {{{0, 0}, {4, 0}, {4, 0}, {10, 0}}}, {2, 2}, {0, 3});
    EXPECT_EQ(h.Draw(wreck.get(), split.get()), 0);
    // The geokit allocation fault is armed with E_OUTOFMEMORY, so a chain's metrics cannot be
    // made.
    zl::faults::Arm("geokit.alloc", 0, E_OUTOFMEMORY, 1000);
    EXPECT_EQ(h.Draw(wreck.get(), split.get()), -1);
    // Reset so the armed fault does not reach later tests.
    zl::faults::Reset();
}

// Chain point counts beyond the polyline's own points are not trusted: a
// chain gets only the points its polyline holds.
TEST(Dangers, ChainsClaimingMorePointsThanTheLineHoldsAreBounded) {
    fake::Harness h;
    auto ob = Make(86, 2);
    // The chains claim 2 and 1000 points over a four-point line.
    auto lying = fake::Lines(egtLines, {{{0, 0}, {4, 0}, {4, 1}, {10, 0}}}, {2, 1000}, {0, 3});
    // Only two outlines are drawn, and no figure because VALSOU is unset.
    EXPECT_EQ(h.Codes(ob.get(), lying.get()), (Codes{2, 2}));
    EXPECT_EQ(h.Draws()[1].point.y, 1);  // the second chain starts at the line's third point
    auto wreck = Make(159, 2);
    // The wreck outline over the same line also returns 0.
    EXPECT_EQ(h.Draw(wreck.get(), lying.get()), 0);
}

TEST(Dangers, DepthFigures) {
    struct Case {
        double depth;
        std::string whole, fraction;
        bool drying;
    };
    // -1.4 dries, giving whole 1, fraction 4 and a final key of 7. 30.96 rounds to 31. 1e300 is
    // checked only for a bounded text of at most 63 characters.
    const Case cases[] = {{-1.4, "1", "4", true}, {35.2, "35", "", false}, {12.0, "12", "", false},
                          {31.0, "31", "", false}, {30.96, "31", "", false}, {1e300, "", "", false}};
    fake::Harness h;
    for (const Case& c : cases) {
        auto o = Make(86);
        o->Double(attr::VALSOU, c.depth).Enum16(attr::WATLEV, 3);
        auto p = fake::Point();
        auto m = fake::Soundings({c.depth});
        auto s = Make(129);
        // Option 7 is the safety depth read by the sounding procedure, set to 30.
        h.OptionFloat(7, 30.0f);
        // Class 129 drawn on sounding metrics whose single depth is the case's value.
        h.Codes(s.get(), m.get());
        const auto d = h.Draws();
        ASSERT_EQ(d[0].code, 1128);
        if (!c.whole.empty()) {
            EXPECT_EQ(d[0].params[2].text, c.whole) << c.depth;
        } else {
            EXPECT_LE(d[0].params[2].text.size(), 63u);
        }
        // A fraction is present only as a fourth parameter with key 2.
        const bool hasFraction = d[0].params.size() > 3 && d[0].params[3].key == 2;
        EXPECT_EQ(hasFraction ? d[0].params[3].text : "", c.fraction) << c.depth;
        EXPECT_EQ(d[0].params.back().key == 7, c.drying) << c.depth;
    }
}

TEST(Dangers, SweptDryingHeightAlwaysGetsTheShallowBracket) {
    fake::Harness h;
    // Contour 0, so the drying height of -2 is shallower.
    h.OptionFloat(1, 0.0f);
    auto o = Make(86);
    o->Double(attr::VALSOU, -2.0).Enum16(attr::WATLEV, 4).List(attr::TECSOU, {6});
    auto p = fake::Point();
    // A swept (TECSOU 6) drying obstruction draws 1149 after its figure, and the figure's first
    // parameter is 25.
    EXPECT_EQ(h.Codes(o.get(), p.get()), (Codes{593, 1128, 1149}));
    EXPECT_EQ(h.Draws()[1].params[0].lVal, 25);
    // A failed width query ends the figure with -1.
    zl::faults::Arm("presenthost.extent", 0, E_FAIL, 100);
    h.recorder.Clear();
    // With the extent fault armed, the same draw returns -1.
    EXPECT_EQ(h.Draw(o.get(), p.get()), -1);
}

TEST(Dangers, PostDrawPassSuppressesDeepDangersAtLowDangerLevel) {
    DangerHarness h(5.0);
    // Danger level 1 over a DRVAL1 5 area.
    h.OptionLong(10, 1);
    h.options = OptionBag{h.optionValues.data(), h.optionKeys.data(), static_cast<ULONG>(h.optionKeys.size())};
    ZL_GPPostInit(nullptr, &h.context, &h.options);  // the same thread again: no second hold
    auto wreck = Make(159);
    wreck->Double(attr::VALSOU, 25.0);
    auto p = fake::Point(10, 10);
    h.recorder.Clear();
    // The post-draw pass of a wreck with VALSOU 25 returns 0 and draws nothing.
    EXPECT_EQ(ZL_GPPostDraw(nullptr, h.renderer.get(), nullptr, wreck.get(), p.get(), &h.context, nullptr, 3), 0);
    EXPECT_EQ(h.recorder.DrawnCodes(), (Codes{}));
    // At draw time the same wreck is drawn.
    EXPECT_EQ(h.Codes(wreck.get(), p.get()), (Codes{1053}));
    // Other classes: 0, nothing.
    auto buoy = Make(17);
    EXPECT_EQ(ZL_GPPostDraw(nullptr, h.renderer.get(), nullptr, buoy.get(), p.get(), &h.context, nullptr, 3), 0);
    // Foul ground in the post-draw pass is evaluated as any obstruction: the
    // special categories are a step of the class procedure only.
    DangerHarness d(20.0);
    d.OptionLong(10, 2);
    d.options = OptionBag{d.optionValues.data(), d.optionKeys.data(), static_cast<ULONG>(d.optionKeys.size())};
    ZL_GPPostInit(nullptr, &d.context, &d.options);
    auto foul = Make(86), plain = Make(86);
    foul->Enum16(attr::CATOBS, 7).Double(attr::VALSOU, 5.0).Enum16(attr::WATLEV, 3);
    plain->Double(attr::VALSOU, 5.0).Enum16(attr::WATLEV, 3);
    auto at = fake::Point(100, 100);
    const auto postDrawn = [&](IGeoObject* o) {
        d.recorder.Clear();
        EXPECT_EQ(ZL_GPPostDraw(nullptr, d.renderer.get(), nullptr, o, at.get(), &d.context, nullptr, 3), 0);
        return d.recorder.DrawnCodes();
    };
    EXPECT_EQ(postDrawn(foul.get()), (Codes{607}));
    // The foul obstruction and the plain one give identical post-draw output.
    EXPECT_EQ(postDrawn(foul.get()), postDrawn(plain.get()));
    EXPECT_EQ(d.Codes(foul.get(), at.get()), (Codes{615})) << "at draw time the class procedure's special category";
}

// The danger level read without a settings block: the option when given,
// else 0; a settings block made by ZL_GPInit holds its own default 2.
TEST(Dangers, DangerLevelWithoutSettingsDefaultsToZero) {
    const struct {
        const char* what;
        LONG option;  // -1: none
        bool settings;
        Codes foul, hull;
    } cases[] = {
        {"no option, no settings", -1, false, {}, {}},
        {"option 2, no settings", 2, false, {615}, {1088}},
        {"option 1, no settings", 1, false, {}, {}},
        {"settings without the option", -1, true, {615}, {1088}},
    };
    // Each case builds a fresh harness, so no option or settings block leaks between cases.
    for (const auto& k : cases) {
        fake::Harness h;
        if (k.option >= 0) h.OptionLong(10, k.option);
        // MakeSettings supplies a settings block, which holds danger level 2 when no option is
        // given.
        if (k.settings) h.MakeSettings();
        auto foul = Make(86);
        foul->Enum16(attr::CATOBS, 7);
        auto hull = Make(159);
        hull->Enum16(attr::CATWRK, 3);
        auto p = fake::Point();
        EXPECT_EQ(h.Codes(foul.get(), p.get()), k.foul) << k.what;
        EXPECT_EQ(h.Codes(hull.get(), p.get()), k.hull) << k.what;
    }
}

TEST(Dangers, SpecialCategories) {
    fake::Harness h;
    h.UseHost();
    h.OptionLong(10, 2);
    // The fake renderer answers 61 for 615's priority, which shows up in the recorded draw.
    h.renderer->priorities[615] = 61;
    auto foul = Make(86);
    foul->Enum16(attr::CATOBS, 7);
    auto p = fake::Point();
    EXPECT_EQ(h.Codes(foul.get(), p.get()), (Codes{615}));
    EXPECT_EQ(h.Draws()[0].priority, 61);
    auto area = fake::Area();
    // On an area the foul obstruction draws 611 and 2 before 615.
    EXPECT_EQ(h.Codes(foul.get(), area.get()), (Codes{611, 2, 615}));
    auto line = fake::Line({{0, 0}, {1, 1}});
    auto boom = Make(86, 2);
    boom->Enum16(attr::CATOBS, 8);
    // The boom (CATOBS 8) on a line draws only 2.
    EXPECT_EQ(h.Codes(boom.get(), line.get()), (Codes{2}));
    auto hull = Make(159);
    hull->Enum16(attr::CATWRK, 3);
    EXPECT_EQ(h.Codes(hull.get(), p.get()), (Codes{1088}));
    // The hull (CATWRK 3) draws 1088 on a point and nothing on a line.
    EXPECT_EQ(h.Codes(hull.get(), line.get()), (Codes{}));
    // Option 10 is lowered to 1 in place. The foul obstruction then draws nothing, while the boom
    // still draws 2.
    for (size_t i = 0; i < h.optionKeys.size(); ++i)
        if (h.optionKeys[i] == 10) h.optionValues[i].lVal = 1;
    EXPECT_EQ(h.Codes(foul.get(), p.get()), (Codes{}));
    EXPECT_EQ(h.Codes(boom.get(), line.get()), (Codes{2}));
    // A failed priority query of 615 ends the procedure with -1.
    fake::Harness h2;
    h2.UseHost();
    h2.OptionLong(10, 2);
    zl::faults::Arm("presenthost.priority", 0, E_FAIL, 100);
    h2.recorder.Clear();
    EXPECT_EQ(h2.Draw(foul.get(), p.get()), -1);
}

TEST(Dangers, LinkEvaluation) {
    fake::Harness h;
    h.UseHost();
    h.OptionLong(14, 1);
    h.OptionFloat(1, 10.0f);
    h.OptionLong(10, 2);  // what is not an isolated danger is drawn too
    auto ds = fake::DataSet::MakeObject();
    auto deep = Make(42, 3);
    // The first GUID field, 0x1234, is the value the SAFETY_LINK and DEPTH_AREA_LINK attributes
    // hold.
    deep->SetGuid(GUID{0x1234, 7, 8, {1, 2, 3, 4, 5, 6, 7, 8}});
    deep->Double(attr::DRVAL1, 10.0).Double(attr::DRVAL2, 20.0);
    ds->objects.push_back(deep);
    auto o = Make(86);
    o->SetOwner(ds.get());
    o->SetGuid(GUID{0x9999, 7, 8, {1, 2, 3, 4, 5, 6, 7, 8}});
    // The link names the DRVAL1 10 area of the same data set.
    o->Double(attr::VALSOU, 5.0).Enum16(attr::WATLEV, 3).U32(attr::SAFETY_LINK, 0x1234);
    auto p = fake::Point();
    EXPECT_EQ(h.Codes(o.get(), p.get()), (Codes{607}));  // DRVAL1 10 is at least the contour
    // A safety link that is not there: handed over, nothing drawn now.
    auto o2 = Make(86);
    o2->Double(attr::VALSOU, 5.0);
    h.recorder.Clear();
    EXPECT_EQ(h.Draw(o2.get(), p.get()), 0);
    ASSERT_EQ(h.recorder.calls.size(), 1u);
    EXPECT_EQ(h.recorder.calls[0].mode, 1);
    EXPECT_EQ(h.recorder.calls[0].code, -1);
    // A single recorded call with mode 1, code -1 and cookie 7, and nothing drawn.
    EXPECT_EQ(h.recorder.calls[0].cookie, 7u);
    auto handed = h.host->TakeHandedOver();
    ASSERT_EQ(handed.size(), 1u);
    // The handed-over object is released by the test.
    handed[0].object->Release();
    // An area without VALSOU whose depth-area link cannot be read: handed over.
    auto a = Make(86, 3);
    // Reading DEPTH_AREA_LINK fails for this area.
    a->Failing(attr::DEPTH_AREA_LINK);
    auto area = fake::Area();
    h.recorder.Clear();
    EXPECT_EQ(h.Draw(a.get(), area.get()), 0);
    EXPECT_EQ(h.recorder.DrawnCodes(), (Codes{}));
    for (auto& x : h.host->TakeHandedOver()) x.object->Release();
    // The depth-area link gives the depth (DRVAL1 10), deeper than the contour 8: an ordinary obstruction.
    h.optionValues[1].fltVal = 8.0f;
    auto a2 = Make(86, 3);
    a2->SetOwner(ds.get());
    a2->SetGuid(GUID{0x5555, 7, 8, {1, 2, 3, 4, 5, 6, 7, 8}});
    a2->U32(attr::DEPTH_AREA_LINK, 0x1234);
    EXPECT_EQ(h.Codes(a2.get(), area.get()), (Codes{3, 2}));
}

TEST(Dangers, FailedDrawEndsTheDanger) {
    fake::Harness h;
    // Failing 592 ends the obstruction with -1 before its figure is drawn.
    h.renderer->failingCodes = {592};
    auto o = Make(86);
    o->Double(attr::VALSOU, 5.0).Enum16(attr::WATLEV, 3);
    auto p = fake::Point();
    EXPECT_EQ(h.Draw(o.get(), p.get()), -1);
    EXPECT_EQ(h.recorder.DrawnCodes(), (Codes{592}));
}

}  // namespace
