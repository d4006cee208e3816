// The plug-in frame (exports, options, scale filter, traversal, host or
// renderer routing, post-draw phase) and the predicate plug-in.
#include <gtest/gtest.h>

#include "fake_engine.h"
#include "glyph.h"
#include "platform/oleauto.h"
#include "testsupport/projection_stub.h"

using fake::Make;
namespace attr = presentation::attr;
using Codes = std::vector<LONG>;

namespace {

class ScaleProjection final : public zl::ComObject<ScaleProjection, testsupport::ProjectionStub> {
public:
    explicit ScaleProjection(ULONG scale) : scale_(scale) {}
    HRESULT get_Scale(ULONG* s) override {
        *s = scale_;
        return S_OK;
    }

private:
    ULONG scale_;
};

// The view scale is 50000, and a zero in a case leaves that attribute unset, so no row tests a
// literal zero limit. The rows show these results: a SCAMIN equal to the scale still draws, and
// SCAMIN 49999 hides the object. With SCAMIN at 0xFFFFFFFF, a SCAMAX of 50001 hides it but a
// SCAMAX of 0xFFFFFFFF draws it. Class 43 draws despite limits that hide class 30, and the
// inverted pair 60000/40000 draws.
TEST(Frame, ScaleFilter) {
    fake::Harness h;
    auto proj = ScaleProjection::MakeObject(50000);
    h.projection = proj.get();
    auto p = fake::Point();
    struct Case {
        LONG cls;
        ULONG scamin, scamax;
        bool drawn;
    };
    const Case cases[] = {
        {30, 50000, 50000, true},  {30, 49999, 0, false},       {30, 0xFFFFFFFF, 50001, false},
        {30, 0xFFFFFFFF, 0xFFFFFFFF, true}, {43, 49999, 50001, true}, {30, 60000, 40000, true},
    };
    for (const Case& c : cases) {
        auto o = Make(c.cls);
        if (c.scamin) o->U32(attr::SCAMIN, c.scamin);
        if (c.scamax) o->U32(attr::SCAMAX, c.scamax);
        // Clearing first makes DrawnCodes reflect this case alone rather than every earlier case
        // drawn through the same harness.
        h.recorder.Clear();
        const LONG_PTR r = h.Draw(o.get(), p.get());
        // Only -1 marks a filtered object; any other return counts as drawn, and a hidden object
        // must also leave no recorded codes.
        EXPECT_EQ(r == -1, !c.drawn) << c.scamin << " " << c.scamax;
        EXPECT_EQ(h.recorder.DrawnCodes().empty(), !c.drawn);
    }
    // An attribute that cannot be read is not given.
    auto o = Make(30);
    // The failed SCAMIN read is treated as absent, so nothing filters the object and Draw returns
    // 0 rather than -1.
    o->Failing(attr::SCAMIN);
    EXPECT_EQ(h.Draw(o.get(), p.get()), 0);
}

// Class 24 has no class procedure (Lookups expects a null entry for it), yet its slave buoy is
// still traversed and draws code 1.
TEST(Frame, ClassWithoutProcedureReturnsThePointerAndDrawsItsSlaves) {
    fake::Harness h;
    auto bank = Make(24), buoy = Make(17);
    bank->AddSlave(buoy.get());
    auto p = fake::Point();
    h.recorder.Clear();
    const LONG_PTR r = h.Draw(bank.get(), p.get());
    // The expected value goes through IGeoObject* first, because the result is that interface
    // pointer, and under multiple inheritance it need not share the address of the fake object.
    EXPECT_EQ(r, reinterpret_cast<LONG_PTR>(static_cast<IGeoObject*>(bank.get())));
    EXPECT_NE(r, 0);
    EXPECT_NE(r, -1);
    EXPECT_EQ(h.recorder.DrawnCodes(), (Codes{1}));
    // A slave's failure never reaches the result.
    h.renderer->failingCodes = {1};
    EXPECT_NE(h.Draw(bank.get(), p.get()), -1);
    EXPECT_EQ(h.Draw(buoy.get(), p.get()), -1);
    // A failed slave enumeration still draws the object.
    h.renderer->failingCodes.clear();
    auto lonely = Make(17);
    // The slave enumeration fails, yet the object's own code 1 is still drawn.
    lonely->failSlaves = true;
    EXPECT_EQ(h.Codes(lonely.get(), p.get()), (Codes{1}));
}

TEST(Frame, Lookups) {
    using presentation::FindClassProcedure;
    using presentation::FindStructureProcedure;
    // Outside the table: 0, 161 and 53356 have no procedure, nor does 24 inside the 1..160 range,
    // while 53355 and the listed codes from 306 to 504 do.
    EXPECT_EQ(FindClassProcedure(24), nullptr);
    EXPECT_EQ(FindClassProcedure(0), nullptr);
    EXPECT_EQ(FindClassProcedure(161), nullptr);
    EXPECT_EQ(FindClassProcedure(53356), nullptr);
    EXPECT_NE(FindClassProcedure(53355), nullptr);
    for (LONG c = 1; c <= 160; ++c) {
        if (c != 24) {
            EXPECT_NE(FindClassProcedure(c), nullptr) << c;
        }
    }
    for (LONG c : {306, 308, 500, 501, 502, 504}) EXPECT_NE(FindClassProcedure(c), nullptr) << c;
    // Only 75 of these four classes has a structure procedure.
    EXPECT_EQ(FindStructureProcedure(4), nullptr);
    EXPECT_EQ(FindStructureProcedure(145), nullptr);
    EXPECT_EQ(FindStructureProcedure(17), nullptr);
    EXPECT_NE(FindStructureProcedure(75), nullptr);

    presenthost::Recorder rec;
    auto r = presenthost::SymbolRenderer::MakeObject(&rec);
    // The priority table is keyed by symbol code: the test expects class 121 to read the entry at
    // 837 and class 122 the one at 822. A class with no mapped entry, such as 300, yields -1.
    r->priorities[837] = 55;
    r->priorities[822] = 56;
    EXPECT_EQ(presentation::GetClassPriority(r.get(), 121), 55);
    EXPECT_EQ(presentation::GetClassPriority(r.get(), 122), 56);
    EXPECT_EQ(presentation::GetClassPriority(r.get(), 300), -1);
    // An armed E_FAIL on the renderer's priority query is turned into -1 rather than an error. The
    // reset keeps the fault from leaking into later tests.
    zl::faults::Arm("presenthost.priority", 0, E_FAIL, 100);
    EXPECT_EQ(presentation::GetClassPriority(r.get(), 121), -1);
    zl::faults::Reset();
}

// Options are typed: option 13 must be a double, and option 11 given as a float leaves
// LightDescription at 0. Of the two entries for key 9, the first sets ShowTexts to 1. Contours
// that are never given keep their defaults of 30 and 2.
TEST(Frame, SettingsFromOptions) {
    fake::Harness h;
    h.OptionDouble(13, 2.5);
    h.OptionLong(9, 1);
    h.OptionLong(9, 0);  // the first of two entries wins
    h.OptionLong(10, 0);
    h.OptionFloat(7, 12.5f);
    h.OptionLong(5, 3);
    h.OptionFloat(11, 1.0f);  // wrong type: default stays
    h.MakeSettings();
    ASSERT_NE(h.settings, nullptr);
    EXPECT_DOUBLE_EQ(h.settings->Option13, 2.5);
    EXPECT_EQ(h.settings->ShowTexts, 1);
    EXPECT_EQ(h.settings->DangerLevel, 0);
    EXPECT_FLOAT_EQ(h.settings->SafetyDepth, 12.5f);
    EXPECT_EQ(h.settings->SymbolVariant, 3);
    EXPECT_EQ(h.settings->LightDescription, 0);
    EXPECT_FLOAT_EQ(h.settings->SafetyContour, 30.0f);
    EXPECT_FLOAT_EQ(h.settings->ShallowContour, 2.0f);

    // Option 13 given as a float is not taken, so Option13 stays 0.0. Without option 10,
    // DangerLevel keeps its default of 2.
    fake::Harness r4;
    r4.OptionFloat(13, 2.5f);
    r4.MakeSettings();
    EXPECT_DOUBLE_EQ(r4.settings->Option13, 0.0);
    EXPECT_EQ(r4.settings->DangerLevel, 2);

    // With all arguments null, the init entry point returns 0 and the exit entry point returns 1.
    EXPECT_EQ(ZL_GPInit(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZL_GPExit(nullptr, nullptr, nullptr, nullptr), 1);

    VARIANT v;
    VariantInit(&v);
    // A null output is refused before the bag is looked at. A null bag, like a missing key such as
    // 99, is just "not found" (S_FALSE).
    EXPECT_EQ(presentation::LookupOption(nullptr, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(presentation::LookupOption(nullptr, 1, &v), S_FALSE);
    EXPECT_EQ(presentation::LookupOption(&h.options, 99, &v), S_FALSE);
}

// Building the settings while a host is in use makes exactly one DrawThrough call: priority 21,
// code -1, no object and cookie 0.
TEST(Frame, InitDrawsThroughTheHost) {
    fake::Harness h;
    h.UseHost();
    h.MakeSettings();
    ASSERT_EQ(h.recorder.calls.size(), 1u);
    const auto& c = h.recorder.calls[0];
    EXPECT_EQ(c.op, "DrawThrough");
    EXPECT_EQ(c.priority, 21);
    EXPECT_EQ(c.code, -1);
    EXPECT_EQ(c.object, nullptr);
    EXPECT_EQ(c.cookie, 0u);
}

// Without a host a code goes to the renderer as DrawCode with handle 0x5151. With a host no
// DrawCode is made; the object goes through DrawThrough with cookie 7 and priority -1.
TEST(Frame, RendererOrHost) {
    fake::Harness h;
    auto o = Make(21, 2);
    auto m = fake::Line({{0, 0}, {1, 1}});
    h.Codes(o.get(), m.get());
    ASSERT_EQ(h.Draws().size(), 1u);
    EXPECT_EQ(h.Draws()[0].op, "DrawCode");
    EXPECT_EQ(h.Draws()[0].handle, 0x5151u);
    h.UseHost();
    h.Codes(o.get(), m.get());
    for (const auto& c : h.recorder.calls) EXPECT_NE(c.op, "DrawCode");
    EXPECT_EQ(h.Draws()[0].op, "DrawThrough");
    EXPECT_EQ(h.Draws()[0].cookie, 7u);
    EXPECT_EQ(h.Draws()[0].object, static_cast<IGeoObject*>(o.get()));
    EXPECT_EQ(h.Draws()[0].priority, -1);
}

// The record capacity counts the light and its two direct slaves, three in all. The slave nested
// under s1 adds nothing.
TEST(Frame, LightCountAndRecords) {
    fake::Harness h;
    auto light = Make(75), s1 = Make(75), s2 = Make(75), deep = Make(75);
    s1->AddSlave(deep.get());  // slaves of slaves are not counted
    light->AddSlave(s1.get());
    light->AddSlave(s2.get());
    auto p = fake::Point();
    h.Draw(light.get(), p.get());
    EXPECT_EQ(presentation::State().lights.capacity, 3);
    EXPECT_EQ(presentation::State().lights.records, nullptr);  // freed after the draw
}

// The 300-entry COLOUR list is read through a buffer, and the armed buffer fault makes the draw
// throw. The frame catches the exception, returns -1 and still frees the light records.
TEST(Frame, AnExceptionInsideADrawGivesTheFailureValue) {
    fake::Harness h;
    auto light = Make(75);
    // Longer than the list kept: read whole through a buffer of the chart's size.
    light->List(attr::COLOUR, std::vector<int>(300, 1));
    auto p = fake::Point();
    zl::faults::Arm("presentation.value.buffer", 0);
    EXPECT_EQ(h.Draw(light.get(), p.get()), -1);
    EXPECT_EQ(presentation::State().lights.records, nullptr);
    EXPECT_EQ(h.Draw(light.get(), p.get()), 0);  // nothing stays held
}

// Each nesting level takes one stack slot, so of the 30 chained buoys only 20 draw code 1. The
// depth counter must unwind to 0 afterwards or the next draw would start short.
TEST(Frame, TraversalStackAndBounds) {
    fake::Harness h;
    auto p = fake::Point();
    // A chain of 30 nested buoys: the stack holds 20; deeper slaves are left out.
    std::vector<ComPtr<fake::Object>> chain;
    for (int i = 0; i < 30; ++i) chain.push_back(Make(17));
    for (int i = 0; i + 1 < 30; ++i) chain[i]->AddSlave(chain[i + 1].get());
    EXPECT_EQ(h.Codes(chain[0].get(), p.get()).size(), 20u);
    EXPECT_EQ(presentation::State().depth, 0);
    // An object listed among its own slaves does not loop.
    auto self = Make(17);
    // The object is already on the traversal stack when it meets itself as a slave, so it draws
    // once instead of recursing.
    self->AddSlave(self.get());
    EXPECT_EQ(h.Codes(self.get(), p.get()), (Codes{1}));
    self->ClearSlaves();  // the test's own reference cycle
}

// --- predicate plug-in --------------------------------------------------------------

TEST(Predicates, CountsAndCodes) {
    // Kind 0 has 4 predicate codes, kind 1 has 16 and kind 2 has none. A null count pointer gives
    // E_POINTER.
    USHORT n = 0;
    EXPECT_EQ(ProcessDFPCount(0, &n), S_OK);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(ProcessDFPCount(1, &n), S_OK);
    EXPECT_EQ(n, 16);
    EXPECT_EQ(ProcessDFPCount(2, &n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ProcessDFPCount(0, nullptr), E_POINTER);
    USHORT codes[16] = {};
    EXPECT_EQ(ProcessDFPCodes(1, 16, codes), S_OK);
    const USHORT expected[] = {2, 12, 22, 35, 52, 59, 61, 74, 84, 86, 97, 117, 125, 126, 151, 302};
    EXPECT_EQ(std::vector<USHORT>(codes, codes + 16), std::vector<USHORT>(expected, expected + 16));
    // The count must match the kind's total: 15 is refused for kind 1, and so is 0x10000 + 15,
    // which reduces to 15. Kind 2 and a null buffer are refused as well.
    EXPECT_EQ(ProcessDFPCodes(1, 15, codes), E_INVALIDARG);
    EXPECT_EQ(ProcessDFPCodes(1, 0x10000 + 15, codes), E_INVALIDARG);  // only the low 16 bits count
    EXPECT_EQ(ProcessDFPCodes(2, 10, codes), E_INVALIDARG);
    EXPECT_EQ(ProcessDFPCodes(0, 4, nullptr), E_INVALIDARG);
    EXPECT_EQ(ProcessDFPCodes(0, 4, codes), S_OK);
    EXPECT_EQ(std::vector<USHORT>(codes, codes + 4), (std::vector<USHORT>{38, 84, 86, 302}));
}

// A class outside the kind's code list gives E_INVALIDARG, as for 12 under kind 0, 505 under kind
// 1, class 0, and any class under kind 2. Otherwise attributes decide: class 12 with CONVIS 2
// answers S_OK only when it has a light slave. For class 151 an absent BURDEP gives S_OK but an
// unreadable one gives S_FALSE.
TEST(Predicates, Answers) {
    struct Case {
        LONG kind;
        LONG cls;
        ULONG geometry;
        std::function<void(fake::Object&)> setup;
        HRESULT hr;
    };
    auto light = Make(75);
    const Case cases[] = {
        {0, 12, 1, [](auto&) {}, E_INVALIDARG},
        {1, 86, 1, [](auto&) {}, S_OK},
        {1, 12, 1, [&](auto& o) { o.Enum16(attr::CONVIS, 2); o.AddSlave(light.get()); }, S_OK},
        {1, 12, 1, [](auto& o) { o.Enum16(attr::CONVIS, 2); }, S_FALSE},
        {1, 84, 1, [](auto& o) { o.Enum16(attr::CATMOR, 3); }, S_FALSE},
        {1, 84, 2, [](auto& o) { o.Enum16(attr::CATMOR, 6); }, S_OK},
        {0, 84, 3, [](auto&) {}, S_OK},
        {1, 505, 1, [](auto&) {}, E_INVALIDARG},
        {0, 0, 1, [](auto&) {}, E_INVALIDARG},
        {2, 86, 1, [](auto&) {}, E_INVALIDARG},
        {0, 38, 3, [](auto& o) { o.Enum16(attr::CATDAM, 3); }, S_OK},
        {1, 61, 1, [](auto&) {}, S_OK},
        {1, 61, 1, [](auto& o) { o.Enum16(attr::CATGAT, 3); }, S_FALSE},
        {1, 151, 2, [](auto& o) { o.Absent(attr::BURDEP); }, S_OK},
        {1, 151, 2, [](auto& o) { o.Failing(attr::BURDEP); }, S_FALSE},
        {1, 126, 2, [](auto& o) { o.Enum16(attr::CATSLO, 6).Enum16(attr::CONVIS, 1); }, S_OK},
        {1, 97, 3, [](auto& o) { o.Enum16(attr::CATPRA, 8).Enum16(attr::CONVIS, 1); }, S_OK},
        {1, 22, 2, [](auto& o) { o.Enum16(attr::CATCBL, 6); }, S_OK},
        {1, 302, 3, [](auto&) {}, S_OK},
    };
    for (const Case& c : cases) {
        auto o = Make(c.cls, c.geometry);
        c.setup(*o.get());
        EXPECT_EQ(ProcessDFPFunction(c.kind, o.get(), 0), c.hr) << c.kind << " " << c.cls;
    }
    auto broken = Make(86);
    // A failing class query is refused as invalid input, while a null object is a pointer error.
    broken->failClass = true;
    EXPECT_EQ(ProcessDFPFunction(1, broken.get(), 0), E_INVALIDARG);
    EXPECT_EQ(ProcessDFPFunction(1, nullptr, 0), E_POINTER);
}

}  // namespace
