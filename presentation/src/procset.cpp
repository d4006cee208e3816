// The predicate plug-in: yes-or-no questions about single chart objects,
// one predicate of kind 0 and one of kind 1 per object class.
#include <array>

#include "glyph.h"
#include "platform/com_call.h"
#include "presentation/glyphwork.h"

namespace presentation {

namespace {

using Predicate = bool (*)(IGeoObject* object, LONG_PTR argument);

// A class code with its predicate for each kind; a null predicate means the class has none of that
// kind.
struct DfpRow {
    USHORT classCode;
    Predicate kind0;
    Predicate kind1;
};

// The object's metrics type, or 0 when the query fails.
ULONG Geometry(IGeoObject* o) {
    ULONG type = 0;
    return SUCCEEDED(o->get_MetricsType(&type)) ? type : 0;
}

bool Conspicuous(IGeoObject* o, LONG_PTR) { return IsConspicuous(o); }

// True for a conspicuous object or one with a slave of class 75, 123 or 124; the walk stops at the
// first such slave.
bool ConspicuousOrCarrying(IGeoObject* o, LONG_PTR) {
    if (IsConspicuous(o)) return true;
    bool carrying = false;
    ForEachSlave(o, [&](IGeoObject* slave) {
        const LONG cls = ClassOf(slave);
        carrying = cls == 75 || cls == 123 || cls == 124;
        return !carrying;
    });
    return carrying;
}

bool CableCategory(IGeoObject* o, LONG_PTR) { return EnumOr0(o, attr::CATCBL) == 6; }
bool ConspicuousArea(IGeoObject* o, LONG_PTR) { return Geometry(o) == 3 && IsConspicuous(o); }
bool DamArea(IGeoObject* o, LONG_PTR) { return Geometry(o) == 3 && EnumOr0(o, attr::CATDAM) == 3; }

// Metrics types 2 and 3 always pass; any other type needs CATGAT 2 or no CATGAT.
bool Gate(IGeoObject* o, LONG_PTR) {
    const ULONG g = Geometry(o);
    if (g == 2 || g == 3) return true;
    const int cat = EnumOr0(o, attr::CATGAT);
    return cat == 0 || cat == 2;
}

// Type 3 always passes; type 1 passes unless CATMOR is 3; type 2 passes only for CATMOR 4 or 6.
bool Mooring(IGeoObject* o, LONG_PTR) {
    const ULONG g = Geometry(o);
    const int cat = EnumOr0(o, attr::CATMOR);
    return g == 3 || (g == 1 && cat != 3) || (g == 2 && (cat == 4 || cat == 6));
}

bool Always(IGeoObject*, LONG_PTR) { return true; }

// EnumLoose also reads values when GetAttribute succeeds with a code other than S_OK.
bool ConspicuousProductionArea(IGeoObject* o, LONG_PTR) {
    const int cat = EnumLoose(o, attr::CATPRA);
    return EnumLoose(o, attr::CONVIS) == 1 && (cat == 5 || cat == 8 || cat == 9);
}

bool ConspicuousLoose(IGeoObject* o, LONG_PTR) { return EnumLoose(o, attr::CONVIS) == 1; }

bool Slope(IGeoObject* o, LONG_PTR) {
    if (Geometry(o) == 1) return IsConspicuous(o);
    const int cat = EnumOr0(o, attr::CATSLO);
    const int conrad = EnumOr0(o, attr::CONRAD);
    return (cat == 2 && conrad == 1) || (cat == 6 && (conrad == 1 || IsConspicuous(o)));
}

// Any successful fetch of BURDEP answers yes, whatever its value.
bool Buried(IGeoObject* o, LONG_PTR) {
    ComPtr<IGeoAttribute> a;
    return SUCCEEDED(FetchAttribute(o, attr::BURDEP, &a));
}

// Rows 0 to 159 hold classes 1 to 160, followed by 302, 306, 308 and 504, so the table is sorted
// ascending, as FindPredicate's binary search needs. `set` indexes cls-1, so it reaches only
// classes up to 160.
constexpr std::array<DfpRow, 164> MakeTable() {
    std::array<DfpRow, 164> t{};
    for (USHORT i = 0; i < 160; ++i) t[i] = DfpRow{static_cast<USHORT>(i + 1), nullptr, nullptr};
    t[160] = {302, Always, Always};
    t[161] = {306, nullptr, nullptr};
    t[162] = {308, nullptr, nullptr};
    t[163] = {504, nullptr, nullptr};
    auto set = [&](USHORT cls, Predicate k0, Predicate k1) { t[cls - 1] = DfpRow{cls, k0, k1}; };
    set(2, nullptr, Conspicuous);
    set(12, nullptr, ConspicuousOrCarrying);
    set(22, nullptr, CableCategory);
    set(35, nullptr, ConspicuousArea);
    set(38, DamArea, nullptr);
    set(52, nullptr, Conspicuous);
    set(59, nullptr, Conspicuous);
    set(61, nullptr, Gate);
    set(74, nullptr, ConspicuousOrCarrying);
    set(84, Mooring, Mooring);
    set(86, Always, Always);
    set(97, nullptr, ConspicuousProductionArea);
    set(117, nullptr, ConspicuousLoose);
    set(125, nullptr, ConspicuousLoose);
    set(126, nullptr, Slope);
    set(151, nullptr, Buried);
    return t;
}

const std::array<DfpRow, 164> kDfpTable = MakeTable();

// Binary search by class code. Class 306 narrows through the middle indexes 82, 123, 144, 154, 159
// and 162 before finding it at 161. Kinds other than 0 and 1 give null.
Predicate FindPredicate(LONG kind, LONG classCode) {
    if (classCode < kDfpTable.front().classCode || classCode > kDfpTable.back().classCode) return nullptr;
    USHORT low = 0, high = 164;
    while (low < high) {
        const USHORT middle = static_cast<USHORT>((low + high) / 2);
        const DfpRow& row = kDfpTable[middle];
        if (row.classCode == classCode) return kind == 0 ? row.kind0 : kind == 1 ? row.kind1 : nullptr;
        if (classCode < row.classCode)
            high = middle;
        else
            low = static_cast<USHORT>(middle + 1);
    }
    return nullptr;
}

// With this table, kind 0 counts 4 rows and kind 1 counts 16; any other kind counts 0.
USHORT CountOf(LONG kind) {
    USHORT n = 0;
    for (const DfpRow& row : kDfpTable)
        if ((kind == 0 && row.kind0) || (kind == 1 && row.kind1)) ++n;
    return n;
}

}  // namespace

}  // namespace presentation

using namespace presentation;

extern "C" {

// A null object gives E_POINTER; an unreadable class or a missing predicate gives E_INVALIDARG.
// Otherwise the predicate's answer becomes S_OK or S_FALSE, and the argument goes to the
// predicate.
HRESULT ProcessDFPFunction(LONG kind, IGeoObject* object, LONG_PTR argument) {
    if (!object) return E_POINTER;
    return zl::ComCall([&]() -> HRESULT {
        LONG cls = 0;
        if (FAILED(object->get_ClassCode(&cls))) return E_INVALIDARG;
        const Predicate p = FindPredicate(kind, cls);
        if (!p) return E_INVALIDARG;
        return p(object, argument) ? S_OK : S_FALSE;
    });
}

HRESULT ProcessDFPCount(LONG kind, USHORT* count) {
    if (!count) return E_POINTER;
    return zl::ComCall([&] { *count = CountOf(kind); });
}

HRESULT ProcessDFPCodes(LONG kind, ULONG capacity, USHORT* codes) {
    return zl::ComCall([&]() -> HRESULT {
        const USHORT n = CountOf(kind);
        // Only the low 16 bits of capacity are compared with the count, and a kind with no
        // predicates is refused.
        if (n == 0 || (capacity & 0xFFFF) < n || !codes) return E_INVALIDARG;
        USHORT i = 0;
        for (const DfpRow& row : kDfpTable)
            if ((kind == 0 && row.kind0) || (kind == 1 && row.kind1)) codes[i++] = row.classCode;
        return S_OK;
    });
}

}  // extern "C"
