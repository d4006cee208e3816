// Class procedures: fixed codes, attribute-chosen codes, rotation, texts,
// seabed text, structures and shared edges.
#include <gtest/gtest.h>

#include "fake_engine.h"
#include "glyph.h"

using fake::Make;
using presentation::attr::CATACH;
namespace attr = presentation::attr;
using Codes = std::vector<LONG>;

namespace {

// Any geometry other than point, lines or 3D points falls through to an area, so egtAreas and
// unknown values get the same metrics.
fake::Metrics ForGeometry(int g) {
    if (g == egtPoint) return fake::Point();
    if (g == egtLines) return fake::Line({{0, 0}, {10, 0}});
    if (g == egt3DPoints) return fake::Soundings({5.0});
    return fake::Area();
}

// The symbols each class draws for itself, by geometry, with no attribute set.
struct FixedCase {
    const char* acronym;  // names the row (the class code decides)
    LONG cls;
    int geometry;
    Codes codes;
};

// Each row draws a class with no attributes, and the expected codes are in draw order, so {814, 2}
// differs from {2, 814}. Empty lists mean nothing is drawn: for example AIRARE as a line, PIPSOL
// as an area and DEPARE as 3D points. On 3D points the TS_ and T_ classes draw their point code
// alone, while FSHFAC also draws 2.
TEST(SimpleProcedures, FixedCodesByClassAndGeometry) {
    const FixedCase cases[] = {
        {"BOYLAT", 17, egtLines, {1}},
        {"BOYLAT", 17, egtAreas, {1}},
        {"BCNCAR", 5, egtPoint, {1}},
        {"LITVES", 77, egtPoint, {1}},
        {"DEPARE", 42, egtPoint, {2}},
        {"DEPARE", 42, egtAreas, {3}},
        {"DEPARE", 42, egtLines, {2}},
        {"AIRARE", 2, egtPoint, {7}},
        {"AIRARE", 2, egtAreas, {3, 2}},
        {"AIRARE", 2, egtLines, {}},
        {"BRIDGE", 11, egtAreas, {2, 118}},
        {"CTSARE", 25, egtPoint, {251}},
        {"DOCARE", 45, egtLines, {3, 2}},
        {"FSHZNE", 54, egtAreas, {3}},
        {"FSHGRD", 56, egtPoint, {2, 401}},
        {"SWPARE", 134, egtAreas, {2, 883}},
        {"PILPNT", 90, egtAreas, {629}},
        {"", 53355, egtPoint, {1127}},
        {"LAKSHR", 70, egtAreas, {}},
        {"$AREAS", 500, egtAreas, {}},
        {"LOCMAG", 78, egtAreas, {2, 536}},
        {"SNDWAV", 118, egtAreas, {814, 2}},
        {"SMCFAC", 128, egtAreas, {3, 2, 871}},
        {"WEDKLP", 158, egtPoint, {1047}},
        {"TS_PRH", 136, egtAreas, {2, 889}},
        {"TS_PNH", 137, egtPoint, {893}},
        {"T_TIMS", 142, egtLines, {913}},
        {"T_HMON", 140, egtAreas, {905}},
        {"RAPIDS", 107, egtAreas, {3}},
        {"PIPSOL", 94, egtLines, {2}},
        {"PIPSOL", 94, egtAreas, {}},
        {"M_QUAL", 308, egtAreas, {2}},
        {"ROADWY", 116, egtLines, {2}},
        {"ROADWY", 116, egtAreas, {3, 2}},
        {"FSHFAC", 55, egtLines, {2}},
        {"FSHFAC", 55, egtPoint, {389}},
        {"PIPOHD", 93, egtPoint, {2}},
        {"T_NHMN", 141, egtAreas, {2, 909}},
        {"TS_PAD", 138, egtPoint, {897}},
        {"TSEZNE", 150, egtPoint, {}},
        {"TUNNEL", 151, egtAreas, {3, 2}},
        {"WATFAL", 157, egtLines, {2}},
        {"$LINES", 501, egtLines, {2}},
        {"DEPCNT", 43, egtLines, {2}},
        // Geometries that are no point, line or area.
        {"TS_PRH", 136, egt3DPoints, {889}},
        {"TS_PNH", 137, egt3DPoints, {893}},
        {"TS_PAD", 138, egt3DPoints, {897}},
        {"TS_TIS", 139, egt3DPoints, {901}},
        {"T_NHMN", 141, egt3DPoints, {909}},
        {"T_TIMS", 142, egt3DPoints, {913}},
        {"FSHFAC", 55, egt3DPoints, {2, 389}},
        {"DEPARE", 42, egt3DPoints, {}},
    };
    fake::Harness h;
    for (const FixedCase& c : cases) {
        auto o = Make(c.cls);
        auto m = ForGeometry(c.geometry);
        EXPECT_EQ(h.Codes(o.get(), m.get()), c.codes) << c.acronym << " (" << c.cls << ") geometry " << c.geometry;
    }
}

struct AttrCase {
    const char* name;
    LONG cls;
    int geometry;
    std::function<void(fake::Object&)> setup;
    Codes codes;
};

// Codes chosen by attributes: for PRDARE with CATPRA 5, CONVIS and geometry pick one of four
// codes, and a PRDARE line with CATPRA 8 draws the point code. ORIENT is handled by class: CURENT
// without it draws nothing, while RCTLPT, TWRTPT and M_NSYS still draw. An unreadable ORIENT drops
// TWRTPT's symbol, and DBL_MAX drops M_NSYS entirely.
TEST(SimpleProcedures, CodesChosenByAttributes) {
    const AttrCase cases[] = {
        {"PRDARE 5 not conspicuous point", 97, egtPoint, [](auto& o) { o.Enum16(attr::CATPRA, 5).Enum16(attr::CONVIS, 2); }, {667}},
        {"PRDARE 5 not conspicuous area", 97, egtAreas, [](auto& o) { o.Enum16(attr::CATPRA, 5).Enum16(attr::CONVIS, 2); }, {2, 681}},
        {"PRDARE 5 conspicuous point", 97, egtPoint, [](auto& o) { o.Enum16(attr::CATPRA, 5).Enum16(attr::CONVIS, 1); }, {663}},
        {"PRDARE 5 conspicuous area", 97, egtAreas, [](auto& o) { o.Enum16(attr::CATPRA, 5).Enum16(attr::CONVIS, 1); }, {2, 673}},
        {"PRDARE other area", 97, egtAreas, [](auto& o) { o.Enum16(attr::CATPRA, 3); }, {2}},
        {"PRDARE 8 line draws the point code", 97, egtLines, [](auto& o) { o.Enum16(attr::CATPRA, 8); }, {669}},
        {"VEGATN {19,4}", 155, egtAreas, [](auto& o) { o.List(attr::CATVEG, {19, 4}); }, {2, 1035}},
        {"VEGATN {8,21}", 155, egtAreas, [](auto& o) { o.List(attr::CATVEG, {8, 21}); }, {2, 1037}},
        {"VEGATN {8}", 155, egtAreas, [](auto& o) { o.List(attr::CATVEG, {8}); }, {2, 1023}},
        {"HRBFAC {3,5,1}", 64, egtPoint, [](auto& o) { o.List(attr::CATHAF, {3, 5, 1}); }, {432}},
        {"HRBFAC none", 64, egtAreas, [](auto&) {}, {429}},
        {"DAMCON point CATDAM 3", 38, egtPoint, [](auto& o) { o.Enum16(attr::CATDAM, 3); }, {313}},
        {"DAMCON point other", 38, egtPoint, [](auto& o) { o.Enum16(attr::CATDAM, 1); }, {}},
        {"CONVYR area CONRAD 3", 34, egtAreas, [](auto& o) { o.Enum16(attr::CONRAD, 3); }, {2, 301}},
        {"FERYRT area without CATFRY", 53, egtAreas, [](auto&) {}, {2}},
        {"FERYRT area CATFRY 2", 53, egtAreas, [](auto& o) { o.Enum16(attr::CATFRY, 2); }, {2, 385}},
        {"FSHFAC area CATFIF 3", 55, egtAreas, [](auto& o) { o.Enum16(attr::CATFIF, 3); }, {2, 391}},
        {"FORSTC conspicuous point", 59, egtPoint, [](auto& o) { o.Enum16(attr::CONVIS, 1); }, {409}},
        {"GATCON point 4", 61, egtPoint, [](auto& o) { o.Enum16(attr::CATGAT, 4); }, {421}},
        {"RUNWAY conspicuous area", 117, egtAreas, [](auto& o) { o.Enum16(attr::CONVIS, 1); }, {3, 2}},
        {"SILTNK 0 conspicuous", 125, egtPoint, [](auto& o) { o.Enum16(attr::CONVIS, 1); }, {857}},
        {"SILTNK 3 not conspicuous", 125, egtPoint, [](auto& o) { o.Enum16(attr::CATSIL, 3); }, {853}},
        {"WATTUR area", 156, egtAreas, [](auto&) {}, {2, 1041}},
        {"CURENT without ORIENT", 36, egtPoint, [](auto&) {}, {}},
        {"CURENT with ORIENT", 36, egtPoint, [](auto& o) { o.Double(attr::ORIENT, 10); }, {309}},
        {"RCTLPT without ORIENT", 110, egtPoint, [](auto&) {}, {778}},
        {"RECTRC area 0/0", 109, egtAreas, [](auto&) {}, {2, 740}},
        {"RECTRC area without ORIENT", 109, egtAreas, [](auto& o) { o.Enum16(attr::CATTRK, 1).Enum16(attr::TRAFIC, 3); }, {2}},
        {"$CSYMB im10 lower case", 502, egtPoint, [](auto& o) { o.Text(attr::SCODE, "im10"); }, {1170}},
        {"$CSYMB other text", 502, egtPoint, [](auto& o) { o.Text(attr::SCODE, "XX1"); }, {}},
        {"TWRTPT ORIENT absent still drawn", 152, egtAreas, [](auto&) {}, {2, 1009}},
        {"TWRTPT ORIENT unfetchable", 152, egtAreas, [](auto& o) { o.Failing(attr::ORIENT); }, {2}},
        {"M_NSYS ORIENT absent still drawn", 306, egtPoint, [](auto& o) { o.Enum16(attr::MARSYS, 2); }, {1091}},
        {"M_NSYS ORIENT DBL_MAX", 306, egtPoint, [](auto& o) { o.Double(attr::ORIENT, DBL_MAX); }, {}},
        {"LNDARE point with quality", 71, egtPoint, [](auto&) {}, {448}},
    };
    fake::Harness h;
    for (const AttrCase& c : cases) {
        auto o = Make(c.cls);
        c.setup(*o.get());
        auto m = ForGeometry(c.geometry);
        EXPECT_EQ(h.Codes(o.get(), m.get()), c.codes) << c.name;
    }
}

// With the view rotated by 30 and ORIENT 90, the symbol angle is 90 - 30 = 60.
TEST(SimpleProcedures, RotationSubtractsTheViewRotation) {
    fake::Harness h;
    auto view = fake::RotatedView(30);
    h.viewport = view.get();
    auto o = Make(109);
    o->Enum16(attr::CATTRK, 1).Enum16(attr::TRAFIC, 3).Double(attr::ORIENT, 90);
    auto m = fake::Area();
    EXPECT_EQ(h.Codes(o.get(), m.get()), (Codes{2, 751}));
    const auto draws = h.Draws();
    ASSERT_TRUE(draws[1].hasOffsets);
    EXPECT_EQ(draws[1].offsets.angle, 60);
    EXPECT_EQ(draws[1].offsets.unitX, 1);
    // A failed rotation query leaves the angle as ORIENT.
    auto failing = fake::RotatedView(30, true);
    h.viewport = failing.get();
    h.Codes(o.get(), m.get());
    EXPECT_EQ(h.Draws()[1].offsets.angle, 90);
    // An ORIENT far out of range saturates instead of overflowing.
    o->Double(attr::ORIENT, 1e300);
    h.Codes(o.get(), m.get());
    EXPECT_EQ(h.Draws()[1].offsets.angle, 2147483647);
}

// The data set's MARSYS of 1 gives 1090 for class 306 when the object has no value of its own, and
// the object's own MARSYS 2 switches it to 1091. Class 502 reads only the data set's value, so its
// own MARSYS 2 leaves 1090.
TEST(SimpleProcedures, MarsysFromTheDataSetUnlessTheObjectHasOne) {
    fake::Harness h;
    auto ds = fake::DataSet::MakeObject();
    USHORT one = 1;
    fake::Attr a;
    // The data-set attribute is stored as the two raw bytes of a native USHORT, the same layout
    // Enum16 values take.
    a.bytes.assign(reinterpret_cast<BYTE*>(&one), reinterpret_cast<BYTE*>(&one) + 2);
    ds->attrs[attr::MARSYS] = a;
    auto o = Make(306);
    o->SetOwner(ds.get());
    o->Double(attr::ORIENT, 0);
    auto m = fake::Point();
    EXPECT_EQ(h.Codes(o.get(), m.get()), (Codes{1090}));
    o->Enum16(attr::MARSYS, 2);
    EXPECT_EQ(h.Codes(o.get(), m.get()), (Codes{1091}));
    auto cs = Make(502);
    cs->SetOwner(ds.get());
    cs->Text(attr::SCODE, "IQ130.2").Enum16(attr::MARSYS, 2);  // the object's own value is not read
    EXPECT_EQ(h.Codes(cs.get(), m.get()), (Codes{1090}));
}

// A LNDARE point adds mark 449 at the renderer's priority for 448, here 17. When that priority
// query fails with E_FAIL, the procedure returns -1 after drawing only 448.
TEST(SimpleProcedures, LandAreaPointQualityMarkAtTheRendererPriority) {
    fake::Harness h;
    h.UseHost();
    h.renderer->priorities[448] = 17;
    auto o = Make(71);
    auto m = fake::Point(5, 5, 3);
    EXPECT_EQ(h.Codes(o.get(), m.get()), (Codes{448, 449}));
    EXPECT_EQ(h.Draws()[1].priority, 17);
    zl::faults::Arm("presenthost.priority", 0, E_FAIL, 100);
    h.recorder.Clear();
    EXPECT_EQ(h.Draw(o.get(), m.get()), -1);
    EXPECT_EQ(h.recorder.DrawnCodes(), (Codes{448}));
    // S_FALSE is no failure: the mark is still drawn.
    zl::faults::Reset();
    zl::faults::Arm("presenthost.priority", 0, S_FALSE, 100);
    h.recorder.Clear();
    EXPECT_EQ(h.Draw(o.get(), m.get()), 0);
    EXPECT_EQ(h.recorder.DrawnCodes(), (Codes{448, 449}));
    zl::faults::Reset();
}

// Without a host, 1041 is placed by DrawCodeAtPoints at the line's first point (x 3). With a host,
// the same code is routed through DrawThrough.
TEST(SimpleProcedures, WaterTurbulenceLineWithoutHostDrawsAtTheFirstPoint) {
    fake::Harness h;
    auto o = Make(156);
    auto m = fake::Line({{3, 4}, {10, 0}});
    EXPECT_EQ(h.Codes(o.get(), m.get()), (Codes{2, 1041}));
    const auto d = h.Draws();
    EXPECT_EQ(d[1].op, "DrawCodeAtPoints");
    EXPECT_EQ(d[1].point.x, 3);
    h.UseHost();
    EXPECT_EQ(h.Codes(o.get(), m.get()), (Codes{2, 1041}));
    EXPECT_EQ(h.Draws()[1].op, "DrawThrough");
}

// With CONRAD 1 the symbol 645 is drawn as a point geometry at the first vertex (x 8), not along
// the line.
TEST(SimpleProcedures, OverheadPipeSymbolAtTheFirstPointAndFailedDraws) {
    fake::Harness h;
    h.UseHost();
    auto o = Make(93);
    o->Enum16(attr::CONRAD, 1);
    auto m = fake::Line({{8, 9}, {20, 0}});
    EXPECT_EQ(h.Codes(o.get(), m.get()), (Codes{2, 645}));
    const auto d = h.Draws();
    EXPECT_EQ(d[1].egt, egtPoint);
    EXPECT_EQ(d[1].point.x, 8);
    EXPECT_EQ(d[1].priority, 46);  // the renderer's priority of 646
    // The first failing draw ends the procedure with -1.
    h.renderer->failingCodes = {2};
    h.recorder.Clear();
    EXPECT_EQ(h.Draw(o.get(), m.get()), -1);
    EXPECT_EQ(h.recorder.Draws().size(), 1u);
}

// --- shared routines ------------------------------------------------------------

TEST(Routines, RestrictionCodes) {
    // From the rows: 7 alone gives 1122, 3 with 7 or 1 gives 1123, 11 or 10 with 3 gives 1124, 10
    // with 7 gives 1125, 15 gives 1126, and an empty list gives 0.
    const std::pair<std::vector<int>, LONG> cases[] = {
        {{7, 3}, 1123}, {{7, 11}, 1124}, {{7}, 1122}, {{1, 3}, 1123}, {{3, 10}, 1124},
        {{10, 7}, 1125}, {{15}, 1126},   {{}, 0},
    };
    for (const auto& [list, code] : cases) {
        auto o = Make(20);
        o->List(attr::RESTRN, list);
        EXPECT_EQ(presentation::RestrictionCode(o.get()), code);
    }
    auto absent = Make(20);
    EXPECT_EQ(presentation::RestrictionCode(absent.get()), 0);  // S_FALSE with nothing to read
    auto failing = Make(20);
    failing->Failing(attr::RESTRN);
    EXPECT_EQ(presentation::RestrictionCode(failing.get()), 0);
    // A value with no bytes at all gives 1126, unlike the empty list above, which gives 0.
    auto sized0 = Make(20);
    fake::Attr empty;
    sized0->Set(attr::RESTRN, empty);
    EXPECT_EQ(presentation::RestrictionCode(sized0.get()), 1126);
    // A count larger than the value holds is bounded by the value.
    auto lying = Make(20);
    fake::Attr a;
    // The first USHORT is the count. It claims 200 but only one value follows, so just 7 is read
    // and the result is 1122.
    const USHORT raw[] = {200, 7};
    a.bytes.assign(reinterpret_cast<const BYTE*>(raw), reinterpret_cast<const BYTE*>(raw) + sizeof raw);
    lying->Set(attr::RESTRN, a);
    EXPECT_EQ(presentation::RestrictionCode(lying.get()), 1122);
}

TEST(Routines, RestrictedAreaGroupTopmarkAndHex) {
    // Only the first count entries are read: {3, 4, 1} gives group 2, while {3} alone gives 0, as
    // does a null list.
    presentation::AttrList l;
    l.count = 3;
    l.v[0] = 3, l.v[1] = 4, l.v[2] = 1;
    EXPECT_EQ(presentation::RestrictedAreaGroup(&l), 2);
    l.count = 1;
    EXPECT_EQ(presentation::RestrictedAreaGroup(&l), 0);
    EXPECT_EQ(presentation::RestrictedAreaGroup(nullptr), 0);

    auto top = Make(144);
    top->Enum16(attr::TOPSHP, 2);
    auto beacon = Make(7), buoy = Make(17), light = Make(75);
    // TOPSHP 2 gives 925 on a beacon and 924 on a buoy. A light master or a null master gives 0.
    EXPECT_EQ(presentation::TopmarkCode(beacon.get(), top.get()), 925);
    EXPECT_EQ(presentation::TopmarkCode(buoy.get(), top.get()), 924);
    EXPECT_EQ(presentation::TopmarkCode(light.get(), top.get()), 0);
    EXPECT_EQ(presentation::TopmarkCode(nullptr, top.get()), 0);
    auto bare = Make(144);
    // A topmark with no TOPSHP gives 988, but an unreadable TOPSHP gives 921, so absence and
    // failure are told apart.
    EXPECT_EQ(presentation::TopmarkCode(buoy.get(), bare.get()), 988);
    bare->Failing(attr::TOPSHP);
    EXPECT_EQ(presentation::TopmarkCode(buoy.get(), bare.get()), 921);

    // Hex digits are read in either case, so 'f','F' gives 255. A non-hex digit makes the whole
    // pair 0.
    EXPECT_EQ(presentation::HexPairValue('f', 'F'), 255);
    EXPECT_EQ(presentation::HexPairValue('G', '0'), 0);
    EXPECT_EQ(presentation::TextStyleCode(1, 2), 1138);
    EXPECT_EQ(presentation::TextStyleCode(0, 1), 1136);
    EXPECT_EQ(presentation::TextStyleCode(0, 0), 1133);
}

TEST(Routines, SoundingFlags) {
    LONG swept, low;
    auto o = Make(129);
    o->List(attr::STATUS, {1, 18});
    // STATUS {1, 18} sets only the low flag. TECSOU 6 sets swept, and the second argument decides
    // low: 9 sets it and 10 clears it.
    presentation::SoundingFlags(o.get(), 0, &swept, &low);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(swept, 0);
    auto p = Make(129);
    p->List(attr::TECSOU, {6});
    presentation::SoundingFlags(p.get(), 9, &swept, &low);
    EXPECT_EQ(swept, 1);
    EXPECT_EQ(low, 1);
    presentation::SoundingFlags(p.get(), 10, &swept, &low);
    EXPECT_EQ(low, 0);
}

// The midpoint lies at half the total length. A line of length 10 gives 5. For 0-4-12-20 the total
// is 20, so the point falls at 10, inside the 4-12 segment; for 0-2-10-20 it lands exactly on the
// vertex at 10.
TEST(Routines, LineMidpoint) {
    POINT p;
    auto a = fake::Line({{0, 0}, {10, 0}});
    ASSERT_TRUE(presentation::LineMidpoint(a.get(), 0, &p));
    EXPECT_EQ(p.x, 5);
    auto b = fake::Line({{0, 0}, {4, 0}, {12, 0}, {20, 0}});
    ASSERT_TRUE(presentation::LineMidpoint(b.get(), 0, &p));
    EXPECT_EQ(p.x, 10);
    auto c = fake::Line({{0, 0}, {2, 0}, {10, 0}, {20, 0}});
    ASSERT_TRUE(presentation::LineMidpoint(c.get(), 0, &p));
    EXPECT_EQ(p.x, 10);
    // Two chains: the walk continues across them.
    auto d = fake::Lines(egtLines, {{{0, 0}, {6, 0}, {6, 0}, {10, 0}}}, {2, 2});
    ASSERT_TRUE(presentation::LineMidpoint(d.get(), 0, &p));
    EXPECT_EQ(p.x, 5);
    auto single = fake::Line({{3, 3}});
    // A single point has no length, and a second argument of 1 on this line also fails.
    EXPECT_FALSE(presentation::LineMidpoint(single.get(), 0, &p));
    EXPECT_FALSE(presentation::LineMidpoint(a.get(), 1, &p));
}

TEST(Routines, DrawTextCodeJoinsThePrefix) {
    fake::Harness h;
    auto o = Make(3);
    auto m = fake::Point();
    presentation::Call c{h.renderer.get(), o.get(), m.get(), &h.context, nullptr, 1, nullptr, 3};
    // The prefix is joined directly to the text ("No " + "5"). An empty text returns -1 and draws
    // nothing, so three calls leave two draws.
    EXPECT_EQ(presentation::DrawTextCode("No ", c, nullptr, 1133, -1, 2, "5"), 0);
    EXPECT_EQ(presentation::DrawTextCode("", c, nullptr, 1133, -1, 2, "alone"), 0);
    EXPECT_EQ(presentation::DrawTextCode("x", c, nullptr, 1133, -1, 2, ""), -1);
    const auto d = h.Draws();
    ASSERT_EQ(d.size(), 2u);
    ASSERT_EQ(d[0].params.size(), 2u);
    // The first parameter is key 1 with the value 2 passed in; the second holds the joined text.
    EXPECT_EQ(d[0].params[0].key, 1);
    EXPECT_EQ(d[0].params[0].lVal, 2);
    EXPECT_EQ(d[0].params[1].vt, kCodeParamTextType);
    EXPECT_EQ(d[0].params[1].text, "No 5");
    EXPECT_EQ(d[1].params[1].text, "alone");
    // A very long prefix and text are cut at 255 characters.
    const std::string longText(400, 'x');
    EXPECT_EQ(presentation::DrawTextCode(longText.c_str(), c, nullptr, 1133, -1, 2, longText.c_str()), 0);
    EXPECT_EQ(h.Draws().back().params[1].text.size(), 255u);
}

// --- seabed ------------------------------------------------------------------------

struct SeabedCase {
    std::function<void(fake::Object&)> setup;
    int geometry;
    Codes codes;
    std::string text;
};

// Class 121 builds one text from NATSUR, NATQUA and COLOUR and draws it as 1136. With WATLEV 4,
// the first NATSUR value can add 842 or 844 before the area code, while WATLEV 3 adds nothing. As
// a line it draws 838 with no text.
TEST(Seabed, NatureTexts) {
    const SeabedCase cases[] = {
        {[](auto& o) { o.List(attr::NATSUR, {4, 31}).List(attr::NATQUA, {1, 6}); }, egtPoint, {1136}, "fS/soM"},
        {[](auto& o) { o.List(attr::NATSUR, {4, 1}).List(attr::COLOUR, {1, 8}); }, egtPoint, {1136}, "wS.brM"},
        {[](auto& o) { o.List(attr::COLOUR, {2, 6}); }, egtPoint, {1136}, "bly"},
        {[](auto& o) { o.List(attr::NATSUR, {4, 1}).List(attr::NATQUA, {1}); }, egtPoint, {1136}, "S.M"},
        {[](auto& o) { o.List(attr::NATSUR, {4, 1}).List(attr::NATQUA, {1, 2}).List(attr::COLOUR, {1}); },
         egtPoint, {1136}, "fS.mM"},
        {[](auto& o) { o.List(attr::NATSUR, {11, 4}).Enum16(attr::WATLEV, 4); }, egtAreas, {842, 2, 1136}, "S"},
        {[](auto& o) { o.List(attr::NATSUR, {9, 14}).Enum16(attr::WATLEV, 4); }, egtAreas, {844, 2, 1136}, "R.Co"},
        {[](auto& o) { o.List(attr::NATSUR, {4}).Enum16(attr::WATLEV, 3); }, egtAreas, {2, 1136}, "S"},
        {[](auto& o) { o.List(attr::NATSUR, {4}).Enum16(attr::WATLEV, 4); }, egtAreas, {2, 1136}, "S"},
        {[](auto& o) { o.List(attr::NATSUR, {4}); }, egtLines, {838}, ""},
        {[](auto& o) { o.List(attr::NATQUA, {1, 2}); }, egtPoint, {1136}, "fm"},
    };
    fake::Harness h;
    for (const SeabedCase& c : cases) {
        auto o = Make(121);
        c.setup(*o.get());
        auto m = ForGeometry(c.geometry);
        EXPECT_EQ(h.Codes(o.get(), m.get()), c.codes) << c.text;
        const auto d = h.Draws();
        // Rows with no expected text, such as the line row, skip the parameter checks.
        if (!c.text.empty()) {
            // The text travels as the single parameter under key 2, without offsets.
            ASSERT_EQ(d.back().params.size(), 1u);
            EXPECT_EQ(d.back().params[0].key, 2);
            EXPECT_EQ(d.back().params[0].text, c.text);
            EXPECT_FALSE(d.back().hasOffsets);
        }
    }
}

TEST(Seabed, LongListsAreCut) {
    fake::Harness h;
    auto o = Make(121);
    fake::Attr a;
    // The leading 400 is the count prefix, followed by 400 values of 2.
    std::vector<USHORT> v{400};
    for (int i = 0; i < 400; ++i) v.push_back(2);  // "Cy" each: far beyond 255 characters
    a.bytes.assign(reinterpret_cast<BYTE*>(v.data()), reinterpret_cast<BYTE*>(v.data() + v.size()));
    o->Set(attr::NATSUR, a);
    auto m = fake::Point();
    EXPECT_EQ(h.Codes(o.get(), m.get()), (Codes{1136}));
    EXPECT_LE(h.Draws().back().params[0].text.size(), 255u);
}

// --- structures ----------------------------------------------------------------------

TEST(Structures, BuildingLandmarkDaymarkAndMooringCodes) {
    // The structure procedure is called directly, with no renderer or context, and returns the
    // code it picks instead of drawing anything.
    auto run = [](presentation::StructureProcedure p, fake::Object* o, int geometry, MarinerSettings* s = nullptr) {
        auto m = ForGeometry(geometry);
        presentation::Call c{nullptr, o, m.get(), nullptr, nullptr, 0, s, 0};
        return p(c);
    };
    auto b = Make(12);
    b->Enum16(attr::CONVIS, 1).List(attr::FUNCTN, {20, 33}).Text(attr::OBJNAM, "Tower");
    // For buildings: CONVIS 1 with FUNCTN {20, 33} gives 139 when an OBJNAM is present and 141
    // without it. CONVIS alone gives 143, no attributes give 122, and an area gives 0.
    EXPECT_EQ(run(presentation::StructBuilding, b.get(), egtPoint), 139);
    auto b2 = Make(12);
    b2->Enum16(attr::CONVIS, 1).List(attr::FUNCTN, {20, 33});
    EXPECT_EQ(run(presentation::StructBuilding, b2.get(), egtPoint), 141);
    auto b3 = Make(12);
    b3->Enum16(attr::CONVIS, 1);
    EXPECT_EQ(run(presentation::StructBuilding, b3.get(), egtPoint), 143);
    auto b4 = Make(12);
    EXPECT_EQ(run(presentation::StructBuilding, b4.get(), egtPoint), 122);
    EXPECT_EQ(run(presentation::StructBuilding, b3.get(), egtAreas), 0);

    auto l1 = Make(74);
    l1->Enum16(attr::CONVIS, 1).List(attr::CATLMK, {3, 1});
    // For landmarks, the CATLMK values, CONVIS and FUNCTN together choose the code: for example
    // {3, 1} conspicuous gives 480, while {1, 3} plain gives 463.
    EXPECT_EQ(run(presentation::StructLandmark, l1.get(), egtPoint), 480);
    auto l2 = Make(74);
    l2->List(attr::CATLMK, {1, 3});
    EXPECT_EQ(run(presentation::StructLandmark, l2.get(), egtPoint), 463);
    auto l3 = Make(74);
    l3->Enum16(attr::CONVIS, 1).List(attr::CATLMK, {17}).List(attr::FUNCTN, {20, 99});
    EXPECT_EQ(run(presentation::StructLandmark, l3.get(), egtPoint), 476);
    auto l4 = Make(74);
    l4->List(attr::CATLMK, {17}).List(attr::FUNCTN, {33, 21});
    EXPECT_EQ(run(presentation::StructLandmark, l4.get(), egtPoint), 506);
    auto l5 = Make(74);
    l5->Enum16(attr::CONVIS, 1).List(attr::CATLMK, {20}).List(attr::FUNCTN, {26});
    EXPECT_EQ(run(presentation::StructLandmark, l5.get(), egtPoint), 504);

    auto d = Make(39);
    d->Enum16(attr::TOPSHP, 21);
    EXPECT_EQ(run(presentation::StructDaymark, d.get(), egtPoint), 326);
    MarinerSettings s{};
    s.SymbolVariant = 1;
    // SymbolVariant 1 switches the daymark from 326 to 327.
    EXPECT_EQ(run(presentation::StructDaymark, d.get(), egtPoint, &s), 327);

    auto mo = Make(84);
    mo->Enum16(attr::CATMOR, 5);
    // The mooring code 561 is given for a point only; a line gives 0.
    EXPECT_EQ(run(presentation::StructMooring, mo.get(), egtPoint), 561);
    EXPECT_EQ(run(presentation::StructMooring, mo.get(), egtLines), 0);
}

// The buoy in between has no structure code, so the fog signal takes the light's anchor entry at
// key 100000. It is drawn first as 406, with offsets 4/-6 and priority 33.
TEST(Structures, FogSignalPlacedOnTheLightOfItsBuoy) {
    fake::Harness h;
    h.UseHost();
    h.renderer->anchors[100000] = CodeOffsets{4, -6, 0, 1, 1};
    h.renderer->priorities[100000] = 33;
    // light -> buoy -> fog signal: the buoy has no structure code, the light has.
    auto light = Make(75), buoy = Make(17), fog = Make(58);
    buoy->AddSlave(fog.get());
    light->AddSlave(buoy.get());
    auto m = fake::Point();
    h.Codes(light.get(), m.get());
    const auto d = h.Draws();
    ASSERT_GE(d.size(), 1u);
    EXPECT_EQ(d[0].code, 406);
    EXPECT_EQ(d[0].offsets.dx, 4);
    EXPECT_EQ(d[0].offsets.dy, -6);
    EXPECT_EQ(d[0].priority, 33);
    // Alone: no offsets, priority -1.
    h.recorder.Clear();
    h.Draw(fog.get(), m.get());
    EXPECT_FALSE(h.Draws()[0].hasOffsets);
    EXPECT_EQ(h.Draws()[0].priority, -1);
    // A radar reflector alone still carries {0, 0, 0, 1, 1}.
    auto refl = Make(101);
    h.recorder.Clear();
    h.Draw(refl.get(), m.get());
    EXPECT_TRUE(h.Draws()[0].hasOffsets);
    // A failed anchor query places it at 0, 0.
    zl::faults::Arm("presenthost.anchor", 0, E_FAIL, 100);
    h.recorder.Clear();
    h.Draw(light.get(), m.get());
    EXPECT_EQ(h.Draws()[0].offsets.dx, 0);
}

// A mooring alone draws 559, but under a class-24 master it draws nothing.
TEST(Structures, MooringPointDrawsItsCodeOnlyAtTopLevel) {
    fake::Harness h;
    auto mo = Make(84);
    mo->Enum16(attr::CATMOR, 1);
    auto m = fake::Point();
    EXPECT_EQ(h.Codes(mo.get(), m.get()), (Codes{559}));
    auto master = Make(24);  // no class procedure of its own
    master->AddSlave(mo.get());
    EXPECT_EQ(h.Codes(master.get(), m.get()), (Codes{}));
}

// The topmark is drawn before the buoy's own code 1 and takes the anchor registered for code 1, so
// its dy is -12.
TEST(Structures, TopmarkOnABuoyAndOnABeaconAndDaymarkOnABeacon) {
    fake::Harness h;
    h.renderer->anchors[1] = CodeOffsets{0, -12, 0, 1, 1};
    auto buoy = Make(17), top = Make(144);
    top->Enum16(attr::TOPSHP, 2);
    buoy->AddSlave(top.get());
    auto m = fake::Point();
    EXPECT_EQ(h.Codes(buoy.get(), m.get()), (Codes{924, 1}));
    EXPECT_EQ(h.Draws()[0].offsets.dy, -12);
    auto beacon = Make(7), top2 = Make(144);
    top2->Enum16(attr::TOPSHP, 2);
    beacon->AddSlave(top2.get());
    EXPECT_EQ(h.Codes(beacon.get(), m.get()), (Codes{925, 1}));
    // SymbolVariant set: no topmark.
    h.OptionLong(5, 1);
    EXPECT_EQ(h.Codes(beacon.get(), m.get()), (Codes{1}));
    // A daymark slave of a beacon draws nothing of its own: the beacon's
    // symbol stands for both.  A daymark standing alone draws its code.
    fake::Harness h2;
    auto bcn = Make(5), day = Make(39);
    day->Enum16(attr::TOPSHP, 24);
    bcn->AddSlave(day.get());
    EXPECT_EQ(h2.Codes(bcn.get(), m.get()), (Codes{1}));
    auto alone = Make(39);
    alone->Enum16(attr::TOPSHP, 24);
    EXPECT_EQ(h2.Codes(alone.get(), m.get()), (Codes{328}));
}

// --- attribute- and text-driven procedures --------------------------------------------

TEST(TextProcedures, NamesPrefixesAndMarks) {
    // With option 9 set, the anchorage name gets the "No " prefix and is drawn as 1133.
    fake::Harness h;
    h.OptionLong(9, 1);
    auto ach = Make(3);
    ach->Text(attr::OBJNAM, "5");
    auto p = fake::Point();
    EXPECT_EQ(h.Codes(ach.get(), p.get()), (Codes{14, 1133}));
    EXPECT_EQ(h.Draws()[1].params[1].text, "No 5");

    // BERTHS reads its text setting as 1 from an option bag without key 9.
    fake::Harness h2;
    auto berth = Make(10);
    berth->Text(attr::OBJNAM, "12");
    EXPECT_EQ(h2.Codes(berth.get(), p.get()), (Codes{115, 1133}));
    // ...but not from a settings block whose ShowTexts is 0.
    h2.MakeSettings();
    EXPECT_EQ(h2.Codes(berth.get(), p.get()), (Codes{115}));

    // The cable's restriction code 1122 takes the anchor of its symbol 232 (dx 9).
    fake::Harness h3;
    h3.renderer->anchors[232] = CodeOffsets{9, 9, 0, 1, 1};
    auto cbl = Make(20);
    cbl->List(attr::RESTRN, {7});
    auto line = fake::Line({{0, 0}, {9, 9}});
    EXPECT_EQ(h3.Codes(cbl.get(), line.get()), (Codes{2, 232, 1122}));
    EXPECT_EQ(h3.Draws()[2].offsets.dx, 9);

    // The dredged area draws 1125 too, but without offsets, because no anchor is registered for
    // 354.
    auto drg = Make(46);
    drg->List(attr::RESTRN, {10});
    EXPECT_EQ(h3.Codes(drg.get(), line.get()), (Codes{3, 354, 2, 1125}));
    EXPECT_FALSE(h3.Draws()[3].hasOffsets);

    auto ach2 = Make(4);
    ach2->List(CATACH, {2, 8});
    auto area = fake::Area();
    EXPECT_EQ(h3.Codes(ach2.get(), area.get()), (Codes{2, 17}));
}

// The fairway arrow 374 takes ORIENT minus the view rotation: 90 - 30 = 60.
TEST(TextProcedures, OrientedRoutesAndTexts) {
    fake::Harness h;
    auto view = fake::RotatedView(30);
    h.viewport = view.get();
    auto fw = Make(51);
    fw->Double(attr::ORIENT, 90).Enum16(attr::TRAFIC, 4);
    auto area = fake::Area();
    EXPECT_EQ(h.Codes(fw.get(), area.get()), (Codes{2, 374}));
    EXPECT_EQ(h.Draws()[1].offsets.angle, 60);

    fake::Harness h2;
    h2.OptionLong(9, 1);
    h2.renderer->anchors[699] = CodeOffsets{5, 6, 0, 1, 1};
    auto rd = Make(104);
    rd->Enum16(attr::TRAFIC, 3).Text(attr::OBJNAM, "7");
    auto p = fake::Point();
    // Here the prefix joins with no space ("No7"), unlike the anchorage's "No 5".
    EXPECT_EQ(h2.Codes(rd.get(), p.get()), (Codes{699, 1134}));
    const auto d = h2.Draws();
    EXPECT_EQ(d[1].params[1].text, "No7");
    EXPECT_EQ(d[1].offsets.dx, 5 + 12);  // dx + the height of 1134
    EXPECT_EQ(d[1].offsets.dy, 6 - 12);

    // DWRTCL draws 340 by default. With ORIENT, TRAFIC 2 and RESTRN 9 it draws 342 instead, and
    // adds restriction 1125.
    fake::Harness h3;
    auto tss = Make(148);
    EXPECT_EQ(h3.Codes(tss.get(), area.get()), (Codes{995}));
    auto dw = Make(41);
    EXPECT_EQ(h3.Codes(dw.get(), area.get()), (Codes{2, 340, 341}));
    dw->Double(attr::ORIENT, 45).Enum16(attr::TRAFIC, 2).List(attr::RESTRN, {9});
    EXPECT_EQ(h3.Codes(dw.get(), area.get()), (Codes{2, 342, 341, 1125}));
    auto feb = Make(160);
    EXPECT_EQ(h3.Codes(feb.get(), area.get()), (Codes{2, 919}));
}

// Option 7 sets SafetyDepth to 5. The depth 4.26 is split into the digits "4" and "3". The
// negative depth -0.8 shows as "0" and "8" and carries an extra fifth parameter, key 7 with value
// 2. Each sounding is drawn as a point geometry.
TEST(TextProcedures, SoundingsFiguresAndFlags) {
    fake::Harness h;
    h.OptionFloat(7, 5.0f);
    auto s = Make(129);
    auto m = fake::Soundings({4.26, -0.8});
    EXPECT_EQ(h.Codes(s.get(), m.get()), (Codes{1128, 1128}));
    const auto d = h.Draws();
    ASSERT_EQ(d[0].params.size(), 4u);
    EXPECT_EQ(d[0].params[0].lVal, 25);
    EXPECT_EQ(d[0].params[2].text, "4");
    EXPECT_EQ(d[0].params[3].text, "3");
    ASSERT_EQ(d[1].params.size(), 5u);
    EXPECT_EQ(d[1].params[2].text, "0");
    EXPECT_EQ(d[1].params[3].text, "8");
    EXPECT_EQ(d[1].params[4].key, 7);
    EXPECT_EQ(d[1].params[4].lVal, 2);
    EXPECT_EQ(d[1].egt, egtPoint);
    EXPECT_EQ(d[1].point.x, 10);
    // Not 3D points: -1.
    auto p = fake::Point();
    // A sounding needs 3D point metrics; a plain point returns -1.
    EXPECT_EQ(h.Draw(s.get(), p.get()), -1);
    // Swept soundings get their bracket two units higher.
    h.renderer->anchors[1128] = CodeOffsets{1, 10, 0, 1, 1};
    s->List(attr::TECSOU, {6});
    auto one = fake::Soundings({4.0});
    // TECSOU 6 adds the bracket 1149 at the anchor's dy of 10 minus 2, which gives 8.
    EXPECT_EQ(h.Codes(s.get(), one.get()), (Codes{1128, 1149}));
    EXPECT_EQ(h.Draws()[1].offsets.dy, 8);
}

// TXSTR is the text. INFORM carries hex flags: "0x900000" gives 1147 with no offsets, "0x84FF01"
// gives 1143 with offsets plus 1141, and "0x08" hides the text. The hex "0x" has no digits and
// falls back to 1129.
TEST(TextProcedures, TextObjects) {
    fake::Harness h;
    auto t = Make(504);
    t->Text(attr::TXSTR, "Hello").Text(attr::INFORM, "0x900000");
    auto p = fake::Point();
    EXPECT_EQ(h.Codes(t.get(), p.get()), (Codes{1147}));
    auto d = h.Draws();
    EXPECT_FALSE(d[0].hasOffsets);
    EXPECT_EQ(d[0].params[0].lVal, 2);
    EXPECT_EQ(d[0].params[1].text, "Hello");

    auto t2 = Make(504);
    t2->Text(attr::TXSTR, "x").List(attr::COLOUR, {3}).Enum16(attr::JUSTH, 2).Text(attr::CHARS, "'15110");
    // COLOUR, JUSTH and CHARS select 1138 with style parameter 5.
    EXPECT_EQ(h.Codes(t2.get(), p.get()), (Codes{1138}));
    EXPECT_EQ(h.Draws()[0].params[0].lVal, 5);

    auto t3 = Make(504);
    t3->Text(attr::TXSTR, "x").Text(attr::INFORM, "0x84FF01");  // offsets: 1141 follows
    EXPECT_EQ(h.Codes(t3.get(), p.get()), (Codes{1143, 1141}));
    d = h.Draws();
    EXPECT_EQ(d[0].params[0].lVal, 5);
    EXPECT_TRUE(d[0].hasOffsets);

    auto hidden = Make(504);
    hidden->Text(attr::TXSTR, "x").Text(attr::INFORM, "0x08");
    EXPECT_EQ(h.Codes(hidden.get(), p.get()), (Codes{}));
    auto shortHex = Make(504);
    shortHex->Text(attr::TXSTR, "x").Text(attr::INFORM, "0x");
    EXPECT_EQ(h.Codes(shortHex.get(), p.get()), (Codes{1129}));
    auto area = fake::Area();
    // A text object drawn on an area returns -1.
    EXPECT_EQ(h.Draw(t.get(), area.get()), -1);
}

// --- areas and shared edges ----------------------------------------------------------

TEST(Areas, RestrictedAreaCentreCodesAndPriorities) {
    struct Case {
        std::function<void(fake::Object&)> setup;
        Codes codes;
        LONG centrePriority;
    };
    const Case cases[] = {
        {[](auto& o) { o.List(attr::RESTRN, {7}).List(attr::CATREA, {1}); }, {2, 785}, 46},
        {[](auto& o) { o.List(attr::RESTRN, {1}); }, {2, 787}, 46},
        {[](auto& o) { o.List(attr::RESTRN, {1, 4}); }, {2, 788}, 46},
        {[](auto& o) { o.List(attr::RESTRN, {1, 11}); }, {2, 789}, 46},
        {[](auto& o) { o.List(attr::RESTRN, {}); }, {}, -1},
        {[](auto& o) { o.List(attr::CATREA, {22}); }, {2, 783}, -1},
        {[](auto& o) { o.List(attr::CATREA, {9}); }, {2, 793}, -1},
        {[](auto& o) { o.List(attr::RESTRN, {5}).List(attr::CATREA, {4}); }, {2, 792}, 46},
        {[](auto& o) { o.List(attr::RESTRN, {12}); }, {2, 782}, -1},
    };
    fake::Harness h;
    h.UseHost();
    for (const Case& c : cases) {
        auto o = Make(112, 3);
        c.setup(*o.get());
        auto m = fake::Area();
        EXPECT_EQ(h.Codes(o.get(), m.get()), c.codes);
        const auto d = h.Draws();
        if (d.size() == 2) {
            EXPECT_EQ(d[0].priority, c.centrePriority < 0 ? -1 : 36);
            EXPECT_EQ(d[1].priority, c.centrePriority);
        }
    }
}

// Both boundary chains are flagged as shared edges with their own GUID ids. An edge shared with a
// coastline (class 30) loses its flag, while one shared with another class-1 area keeps it.
TEST(Areas, SharedEdgesYieldToShorelinesAndHigherPriorities) {
    fake::Harness h;
    auto adm = Make(1, 3), coast = Make(30, 2), other = Make(1, 3), river = Make(114, 3);
    auto m = fake::Lines(egtAreas, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {0, 0}}}, {3, 3});
    TMapMetrics_TPC_Chain* chains = m.get()->PC.aPolygons[0].aChains;
    GUID e1{1, 0, 0, {}}, e2{2, 0, 0, {}};
    for (int i = 0; i < 2; ++i) chains[i].dwFlags = TMM_CHAIN_SHARED_EDGE;
    // The chain id is the 16 raw bytes of the GUID that AddEdge registers for the edge.
    std::memcpy(chains[0].id, &e1, 16);
    std::memcpy(chains[1].id, &e2, 16);
    auto edge1 = fake::Edge::MakeObject(), edge2 = fake::Edge::MakeObject();
    edge1->users = {adm.get(), coast.get()};
    edge2->users = {adm.get(), other.get()};
    adm->AddEdge(e1, edge1.get());
    adm->AddEdge(e2, edge2.get());
    EXPECT_EQ(h.Codes(adm.get(), m.get()), (Codes{2}));
    EXPECT_EQ(chains[0].dwFlags & TMM_CHAIN_SHARED_EDGE, 0u);
    EXPECT_EQ(chains[1].dwFlags & TMM_CHAIN_SHARED_EDGE, TMM_CHAIN_SHARED_EDGE);
    // A user whose class priority is above the own one (ADMARE's key 4 gives 4 here) clears the flag.
    h.renderer->priorities[800] = 50;
    edge2->users = {adm.get(), river.get()};
    h.Codes(adm.get(), m.get());
    EXPECT_EQ(chains[1].dwFlags & TMM_CHAIN_SHARED_EDGE, 0u);
}

TEST(Areas, ShorelineConstructionSplitsLowAccuracyChains) {
    fake::Harness h;
    auto sl = Make(122, 2);
    // The third list gives one value per chain, and the middle chain's 5 makes the line draw in
    // three pieces. The second piece starts at x 1.
    auto m = fake::Lines(egtLines, {{{0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 0}, {3, 0}}}, {2, 2, 2}, {0, 5, 0});
    EXPECT_EQ(h.Codes(sl.get(), m.get()), (Codes{2, 2, 2}));
    const auto d = h.Draws();
    EXPECT_EQ(d[1].point.x, 1);
    auto whole = fake::Lines(egtLines, {{{0, 0}, {1, 0}}});
    EXPECT_EQ(h.Codes(sl.get(), whole.get()), (Codes{2}));
    // The same class on a point with a third argument of 4 draws 823 and 824.
    auto p = fake::Point(0, 0, 4);
    EXPECT_EQ(h.Codes(sl.get(), p.get()), (Codes{823, 824}));
}

}  // namespace
