// Restricted areas, administration areas, shoreline constructions, and the
// shared-edge rule applied before area boundaries are drawn.
#include <cstring>

#include "geokit/geokit.h"
#include "glyph.h"

namespace presentation {

// Applies to line and area metrics only. For each chain flagged as a shared edge, it looks up the
// edge by its GUID and walks every object that uses it. The flag is cleared as soon as one user
// has class 30 or 122, or a higher class priority than this object. It runs before the boundary is
// emitted, so the renderer sees the updated flags.
void ResolveSharedEdges(ISymbolRenderer* renderer, IGeoObject* object, TMapMetrics* m) {
    if (!m || (m->egt != egtLines && m->egt != egtAreas) || !object) return;
    const LONG own = GetClassPriority(renderer, ClassOf(object));
    ForEachChain(m, [&](ULONG p, ULONG k, const POINT*, ULONG) {
        TMapMetrics_TPC_Chain& chain = m->PC.aPolygons[p].aChains[k];
        static constexpr BYTE kZero[16] = {};
        if (!(chain.dwFlags & TMM_CHAIN_SHARED_EDGE) || std::memcmp(chain.id, kZero, 16) == 0) return true;
        GUID id;
        std::memcpy(&id, chain.id, sizeof id);
        IUnknown* rawEdge = nullptr;
        if (FAILED(object->GetGeoMetricsByGUID(&id, &rawEdge)) || !rawEdge) return true;
        // Attach adopts the reference the lookup returned, without adding another.
        ComPtr<IUnknown> edgeUnknown = ComPtr<IUnknown>::Attach(rawEdge);
        ComPtr<IGeoMetrics> edge = edgeUnknown.as<IGeoMetrics>();
        if (!edge) return true;
        IEnumGeoObjectRelations* rawUsers = nullptr;
        if (FAILED(edge->EnumObjects(&rawUsers)) || !rawUsers) return true;
        ComPtr<IEnumGeoObjectRelations> users = ComPtr<IEnumGeoObjectRelations>::Attach(rawUsers);
        for (;;) {
            IGeoObject* user = nullptr;
            ULONG fetched = 0;
            // Enumeration ends on any result other than S_OK or on a null user. A user handed back
            // alongside a failure is still released.
            if (users->Next(1, &user, &fetched) != S_OK || !user) {
                if (user) user->Release();
                break;
            }
            ComPtr<IGeoObject> held = ComPtr<IGeoObject>::Attach(user);
            const LONG cls = ClassOf(user);
            // The object's own class has priority equal to own, not greater. The object itself, if
            // listed, therefore leaves the flag set unless its class is 30 or 122.
            if (cls == 30 || cls == 122 || GetClassPriority(renderer, cls) > own) {
                chain.dwFlags &= ~TMM_CHAIN_SHARED_EDGE;
                break;
            }
        }
        // Returning true moves on to the next chain even when this one was skipped.
        return true;
    });
}

LONG ProcAdmArea(const Call& c) {
    ResolveSharedEdges(c.renderer, c.object, c.metrics);
    return FAILED(Emit(c, 2)) ? -1 : 0;
}

namespace {

// A centre of 0 means no centre code is drawn. A priority of -1 is the value passed when none is
// chosen.
struct RestrictedCodes {
    PresentationCode centre = 0;
    bool boundary = false;
    LONG centrePriority = -1;
    LONG boundaryPriority = -1;
};

// A list counts as present when it was read and its value has bytes.
bool ReadPresentList(IGeoObject* object, LONG code, AttrList* list) { return ReadList(object, code, list); }

// Without RESTRN, a centre code is chosen from the CATREA group and the boundary is drawn. A
// RESTRN that is present but empty draws nothing at all. Otherwise the first value decides. For
// example, RESTRN {7, 4}: the first value is 7, and the scan over 1..6 meets 4, giving class 1 and
// centre 785.
RestrictedCodes RestrictedAreaCodes(IGeoObject* object) {
    RestrictedCodes r;
    AttrList restrn, catrea;
    const bool hasRestrn = ReadPresentList(object, attr::RESTRN, &restrn);
    const bool hasCatrea = ReadPresentList(object, attr::CATREA, &catrea);
    const int group = hasCatrea ? RestrictedAreaGroup(&catrea) : 0;
    if (!hasRestrn) {
        r.centre = group == 1 ? 793 : 783;
        r.boundary = true;
        return r;
    }
    if (restrn.count == 0) return r;
    // The class of the first RESTRN value that lies in either set.
    auto restrnClass = [&](int lowFrom, int lowTo) {
        for (int i = 0; i < restrn.count; ++i) {
            const int v = restrn.v[i];
            if (v >= lowFrom && v <= lowTo) return 1;
            if (v >= 9 && v <= 13) return 2;
        }
        return 0;
    };
    const int first = restrn.v[0];
    r.boundary = true;
    if (first == 1) {
        const int cls = restrnClass(3, 6);
        // The class-1 test comes first, so class 2 with CATREA group 1 still gives 788.
        r.centre = (cls == 1 || group == 1) ? 788 : (cls == 2 || group == 2) ? 789 : 787;
        r.centrePriority = 46;
        r.boundaryPriority = 36;
    } else if (first >= 3 && first <= 6) {
        r.centre = group == 1 ? 791 : group == 2 ? 792 : 790;
        r.centrePriority = 46;
        r.boundaryPriority = 36;
    } else if (first == 7 || first == 8 || first == 14) {
        const int cls = restrnClass(1, 6);
        r.centre = (cls == 1 || group == 1) ? 785 : (cls == 2 || group == 2) ? 786 : 784;
        r.centrePriority = 46;
        r.boundaryPriority = 36;
    } else if (first >= 9 && first <= 13) {
        // For these first values, both priorities stay at -1.
        r.centre = 782;
    } else {
        r.centre = 783;
    }
    return r;
}

}  // namespace

// The boundary is emitted before the centre. If the boundary emit fails, the centre is never
// emitted.
LONG ProcRestrictedArea(const Call& c) {
    (void)SettingLong(c, &MarinerSettings::Option6, 6, 0);  // selects only an unused boundary style
    const RestrictedCodes r = RestrictedAreaCodes(c.object);
    ResolveSharedEdges(c.renderer, c.object, c.metrics);
    if (r.boundary && FAILED(Emit(c, 2, nullptr, nullptr, r.boundaryPriority))) return -1;
    if (r.centre != 0 && FAILED(Emit(c, r.centre, nullptr, nullptr, r.centrePriority))) return -1;
    return 0;
}

// A point gets code 823, plus 824 when its position quality is low. Lines and areas are drawn
// whole, unless some chain has low quality; then each chain is emitted on its own as separate
// metrics. Any other geometry draws nothing and returns 0.
LONG ProcShorelineConstruction(const Call& c) {
    const int g = Geometry(c);
    if (g == egtPoint) {
        if (FAILED(Emit(c, 823))) return -1;
        if (IsLowQualityPosition(c.metrics->P.abReserved[0]) && FAILED(Emit(c, 824))) return -1;
        return 0;
    }
    if (g != egtLines && g != egtAreas) return 0;
    if (!HasLowQualityChain(c.metrics)) return FAILED(Emit(c, 2)) ? -1 : 0;
    LONG result = 0;
    ForEachChain(c.metrics, [&](ULONG p, ULONG k, const POINT* first, ULONG count) {
        TMapMetrics* one = ChainAsMetrics(c.metrics, p, k, first, count);
        if (!one) {
            result = -1;
            return false;
        }
        const HRESULT hr = Emit(c, 2, nullptr, nullptr, -1, one);
        // The metrics are released before the result is checked, so a failed emit still frees
        // them.
        TMapMetrics__Release(one);
        if (FAILED(hr)) {
            result = -1;
            return false;
        }
        return true;
    });
    return result;
}

}  // namespace presentation
