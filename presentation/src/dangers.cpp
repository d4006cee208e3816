// Isolated dangers: obstructions, rocks and wrecks against the safety
// contour, with their depth figures, at draw time and in the post-draw pass.
#include <cstdio>
#include <cstring>

#include "geokit/geokit.h"
#include "glyph.h"

namespace presentation {

IDepthQuery* AcquireDrawTimeQuery();  // frame.cpp: the phase's query, referenced, or null

namespace {

enum class Form { Obstruction, Wreck };

struct Evaluation {
    const Call* call;
    double contour;
    double valsou;  // as read; DBL_MAX when absent
    int watlev;
    int category;   // CATOBS or CATWRK
    LONG classCode;
    bool isolated;
};

bool HasValsou(const Evaluation& e) { return e.valsou != DBL_MAX; }

// Depth assumed when VALSOU is absent and no looked-up depth was found. Class and category rules
// are tried before water level. For example, class 159 with category 1 gives 20.0, which against a
// contour of 10 is deeper than the contour, so the safe-water test is never reached. Any other
// case falls through to watlev: 3 gives 0.01, 5 gives 0.0, and the rest give -15.0.
double DefaultDangerDepth(LONG classCode, int category, int watlev) {
    if (classCode == 86 && category == 6) return 0.01;
    if (classCode == 159) {
        if (category == 1) return 20.0;
        if (category == 2) return 0.0;
        if (category == 4 || category == 5) return -15.0;
    }
    if (watlev == 3) return 0.01;
    if (watlev == 5) return 0.0;
    return -15.0;
}

// Reads the category from the attribute of the object's own class. Every other class, class 153
// included, gets 0, a value DefaultDangerDepth never matches.
int CategoryOf(const Call& c) {
    if (c.classCode == 86) return EnumOr0(c.object, attr::CATOBS);
    if (c.classCode == 159) return EnumOr0(c.object, attr::CATWRK);
    return 0;
}

// Hands the object back to the host's DrawThrough with no presentation code. A failed HRESULT
// becomes -1 and any success becomes 0, the return convention of every procedure here.
LONG HandOver(const Call& c) {
    const HRESULT hr = c.context->Host->DrawThrough(kDrawThroughHandOver, c.object, -1, c.renderer,
                                                    kNoPresentationCode, c.metrics, nullptr, nullptr, c.cookie);
    return FAILED(hr) ? -1 : 0;
}

// The object whose GUID is the danger's own with Data1 replaced by the link.
ComPtr<IGeoObject> LinkedObject(IGeoObject* object, ULONG link) {
    // 0xFFFFFFFF marks an unset link, so no lookup is made.
    if (link == 0xFFFFFFFFu) return nullptr;
    GUID guid{};
    if (FAILED(object->get_GUID(&guid))) return nullptr;
    guid.Data1 = link;
    IGeoDataSet* rawSet = nullptr;
    if (FAILED(object->get_Owner(&rawSet)) || !rawSet) return nullptr;
    // Attach takes over the reference get_Owner returned, so it is released when set goes out of
    // scope.
    ComPtr<IGeoDataSet> set = ComPtr<IGeoDataSet>::Attach(rawSet);
    IGeoObject* linked = nullptr;
    // Any result other than S_OK, S_FALSE included, counts as not found. A pointer handed back
    // with such a result is released so its reference is not kept.
    if (set->GetObjectByGUID(&guid, &linked) != S_OK || !linked) {
        if (linked) linked->Release();
        return nullptr;
    }
    return ComPtr<IGeoObject>::Attach(linked);
}

// --- symbolizers -------------------------------------------------------------------

BYTE PointQuality(const Call& c) { return c.metrics && c.metrics->egt == egtPoint ? c.metrics->P.abReserved[0] : 0; }

// Symbolizes point obstructions and rocks; rocks are told apart by class code 153 rather than by
// Form.
LONG SymbolizeObstructionPoint(const Evaluation& e) {
    const Call& c = *e.call;
    const bool low = IsLowQualityPosition(PointQuality(c));
    // An isolated danger gets 607 alone, with no depth figure whatever VALSOU holds, followed by
    // 606 for a low-quality position.
    if (e.isolated) {
        if (!EmitCodes(c, {607})) return -1;
        if (low && !EmitCodes(c, {606})) return -1;
        return 0;
    }
    const bool rock = e.classCode == 153;
    PresentationCode code;
    bool figure = false;
    // Without VALSOU, only the water level picks the code. VALSOU above 20 gives 608 and no
    // figure. Otherwise, for example, an obstruction with VALSOU 5 and watlev 3 gives 592 plus a
    // figure, while a rock with watlev 4 gives 1012 without one.
    if (!HasValsou(e)) {
        if (rock)
            code = e.watlev == 3 ? 1015 : 1016;
        else
            code = (e.watlev == 1 || e.watlev == 2) ? 597 : e.watlev == 3 ? 598 : (e.watlev == 4 || e.watlev == 5) ? 599 : 596;
    } else if (e.valsou > 20.0) {
        code = 608;
    } else if (rock) {
        switch (e.watlev) {
            case 3: code = 1011; figure = true; break;
            case 4: code = 1012; break;
            case 5: code = 1013; break;
            default: code = 1014; figure = true; break;
        }
    } else {
        switch (e.watlev) {
            case 1: case 2: code = 591; break;
            case 3: code = 592; figure = true; break;
            case 4: code = 593; figure = true; break;
            case 5: code = 594; figure = true; break;
            default: code = 595; figure = true; break;
        }
    }
    if (!EmitCodes(c, {code})) return -1;
    // The figure uses the call's own metrics and point quality, and is emitted after the symbol
    // and before the 606 mark.
    if (figure && DrawDangerDepth(c, c.metrics, e.valsou, e.contour, PointQuality(c), false) < 0) return -1;
    if (low && !EmitCodes(c, {606})) return -1;
    return 0;
}

// Draws every chain as a line of its own; `keep` chooses the chains drawn.
// Returns -1 when a chain's metrics cannot be made or a draw failed (an
// outline drawn in part is a failed drawing); `lastQuality` is the last chain's
// quality byte.
template <class Keep>
LONG DrawChainsApart(const Call& c, Keep keep, BYTE* lastQuality) {
    // Stays 0 when keep rejects every chain, so nothing drawn still counts as success.
    LONG result = 0;
    ForEachChain(c.metrics, [&](ULONG p, ULONG k, const POINT* first, ULONG count) {
        const BYTE quality = c.metrics->PC.aPolygons[p].aChains[k].abReserved[0];
        *lastQuality = quality;
        // Skipped chains have already updated lastQuality, so it reflects the last chain visited,
        // whether drawn or not.
        if (!keep(quality)) return true;
        // Each chain is copied into metrics of its own so it is emitted as a separate line with
        // code 2. The copy is released straight after the emit.
        TMapMetrics* one = ChainAsMetrics(c.metrics, p, k, first, count);
        if (!one) {
            result = -1;
            // Returning false stops ForEachChain at the first failure.
            return false;
        }
        const HRESULT hr = Emit(c, 2, nullptr, nullptr, -1, one);
        TMapMetrics__Release(one);
        if (FAILED(hr)) {
            result = -1;
            return false;
        }
        return true;
    });
    return result;
}

LONG SymbolizeObstructionLine(const Evaluation& e) {
    const Call& c = *e.call;
    BYTE lastQuality = 0;
    // With any low-quality chain, every chain is drawn on its own, since keep accepts all of them.
    // Otherwise the whole line is one emit: 605 when isolated, 2 when not.
    if (HasLowQualityChain(c.metrics)) {
        if (DrawChainsApart(c, [](BYTE) { return true; }, &lastQuality) < 0) return -1;
    } else {
        if (!EmitCodes(c, {e.isolated ? 605 : 2})) return -1;
    }
    // No polygon, or no midpoint for polygon 0, means no marker, and the call still returns
    // success.
    if (c.metrics->PC.nPolygones < 1) return 0;
    POINT mid;
    if (!LineMidpoint(c.metrics, 0, &mid)) return 0;
    // A marker is drawn only for an isolated line or one with VALSOU of at most 20. For example, a
    // line that is not isolated with VALSOU 25 stops here.
    if (!e.isolated && !(HasValsou(e) && e.valsou <= 20.0)) return 0;
    TMapMetrics* point = new__TMapMetrics(egtPoint);
    if (!point) return 0;
    point->P.P = mid;
    LONG r;
    // An isolated line gets 607 at the midpoint. Otherwise the figure uses lastQuality, which
    // stays 0 when the chains were not drawn apart.
    if (e.isolated)
        r = FAILED(Emit(c, 607, nullptr, nullptr, -1, point)) ? -1 : 0;
    else
        r = DrawDangerDepth(c, point, e.valsou, e.contour, lastQuality, false);
    TMapMetrics__Release(point);
    return r;
}

LONG SymbolizeObstructionArea(const Evaluation& e) {
    const Call& c = *e.call;
    const bool low = HasLowQualityChain(c.metrics);
    // An isolated area gets 3, 2 and 607 and never a depth figure.
    if (e.isolated) {
        if (!EmitCodes(c, {3, 2, 607})) return -1;
        if (low && !EmitCodes(c, {606})) return -1;
        return 0;
    }
    if (HasValsou(e)) {
        if (!EmitCodes(c, {2})) return -1;
        // The figure goes on the area's own metrics, with quality 4 passed when any chain is low
        // quality.
        if (DrawDangerDepth(c, c.metrics, e.valsou, e.contour, low ? 4 : 0, false) < 0) return -1;
    } else if (e.classCode == 86) {
        if (!EmitCodes(c, {3, 2})) return -1;
    }
    if (low && !EmitCodes(c, {606})) return -1;
    return 0;
}

// A copy of a point metrics moved down the anchor's y offset (kind 4).
LONG FigureBelow(const Evaluation& e, POINT at, PresentationCode anchorCode, BYTE quality) {
    const Call& c = *e.call;
    TMapMetrics* point = new__TMapMetrics(egtPoint);
    if (!point) return -1;
    // The kind-4 anchor of the symbol just drawn supplies the y offset. For example, a point at y
    // 100 with dy 12 puts the figure at y 112. Returns -1 when the point metrics cannot be made.
    const CodeOffsets a = Anchor(c, anchorCode, 4);
    point->P.P = POINT{at.x, at.y + a.dy};
    const LONG r = DrawDangerDepth(c, point, e.valsou, e.contour, quality, false);
    TMapMetrics__Release(point);
    return r;
}

LONG SymbolizeWreckPoint(const Evaluation& e) {
    const Call& c = *e.call;
    const bool low = IsLowQualityPosition(PointQuality(c));
    if (e.isolated) {
        if (!EmitCodes(c, {607})) return -1;
        if (low && !EmitCodes(c, {606})) return -1;
        return 0;
    }
    PresentationCode code;
    bool figure = false;
    // When present, VALSOU decides alone: at most 20 gives 1052 with a figure, and anything deeper
    // gives 1053 without one. Without VALSOU, category with watlev 3 is tested before category
    // alone, then watlev alone. For example, category 4 gives 1054 whatever its watlev.
    if (HasValsou(e)) {
        figure = e.valsou <= 20.0;
        code = figure ? 1052 : 1053;
    } else if (e.category == 1 && e.watlev == 3) {
        code = 1058;
    } else if (e.category == 2 && e.watlev == 3) {
        code = 1059;
    } else if (e.category == 4) {
        code = 1054;
    } else if (e.category == 5) {
        code = 1055;
    } else {
        switch (e.watlev) {
            case 1: code = 1056; break;
            case 2: code = 1057; break;
            case 4: code = 1060; break;
            case 5: code = 1061; break;
            default: code = 1062; break;
        }
    }
    if (!EmitCodes(c, {code})) return -1;
    if (low && !EmitCodes(c, {606})) return -1;
    // The figure needs point metrics for its position; with any other metrics it is skipped
    // without error.
    if (figure && c.metrics && c.metrics->egt == egtPoint &&
        FigureBelow(e, c.metrics->P.P, code, PointQuality(c)) < 0)
        return -1;
    return 0;
}

LONG SymbolizeWreckLineArea(const Evaluation& e) {
    const Call& c = *e.call;
    // Code 3 is emitted first only when VALSOU is absent.
    if (!HasValsou(e) && !EmitCodes(c, {3})) return -1;
    const bool low = HasLowQualityChain(c.metrics);
    if (low) {
        BYTE last = 0;
        // Only chains that are not low quality are drawn apart here; the object then gets 1050
        // below when it has VALSOU.
        if (DrawChainsApart(c, [](BYTE q) { return !IsLowQualityPosition(q); }, &last) < 0) return -1;
    } else {
        if (!EmitCodes(c, {2})) return -1;
    }
    // Without VALSOU, nothing follows the outline.
    if (!HasValsou(e)) return 0;
    if (e.isolated && !EmitCodes(c, {1051})) return -1;
    if (low && !EmitCodes(c, {1050})) return -1;
    // The figure is placed below code 1051's anchor at the first point of the point array, with
    // quality 2 when any chain is low quality.
    if (e.valsou <= 20.0 && c.metrics && c.metrics->PC.paPoints && c.metrics->PC.nPolygones > 0)
        return FigureBelow(e, c.metrics->PC.paPoints[0], 1051, low ? 2 : 0);
    return 0;
}

LONG Dispatch(Form form, const Evaluation& e) {
    // Wrecks split only into point and non-point. Obstructions split into point, line and
    // everything else, which is treated as area.
    const int g = Geometry(*e.call);
    if (form == Form::Wreck) return g == egtPoint ? SymbolizeWreckPoint(e) : SymbolizeWreckLineArea(e);
    if (g == egtPoint) return SymbolizeObstructionPoint(e);
    if (g == egtLines) return SymbolizeObstructionLine(e);
    return SymbolizeObstructionArea(e);
}

Evaluation Begin(const Call& c, double contour) {
    // valsou starts at DBL_MAX, the absent marker; isolated starts false and only the evaluators
    // set it.
    Evaluation e{&c, contour, DBL_MAX, 0, 0, c.classCode, false};
    ReadDouble(c.object, attr::VALSOU, &e.valsou);
    e.watlev = EnumOr0(c.object, attr::WATLEV);
    e.category = CategoryOf(c);
    return e;
}

LONG EvaluateIsolatedDanger(const Call& c, Form form, IDepthQuery* query, double contour, LONG dangerLevel,
                            bool postDraw) {
    // Draw-time and post-draw evaluation against a depth query. query may be null, in which case
    // safe water is never tested.
    Evaluation e = Begin(c, contour);
    const int g = Geometry(c);
    // Depth is taken from VALSOU, then, for areas only, from the query's depth under the object,
    // then from DefaultDangerDepth. A DBL_MAX answer from the query counts as none.
    double depth = e.valsou;
    if (!HasValsou(e) && g == egtAreas && query) {
        double under = DBL_MAX;
        if (query->GetDepthUnder(c.metrics, c.object, &under, 0) == S_OK && under != DBL_MAX) depth = under;
    }
    if (depth == DBL_MAX) depth = DefaultDangerDepth(c.classCode, e.category, e.watlev);
    bool safeWater = false;
    // Safe water is tested only when the danger is no deeper than the contour and the query
    // accepts that contour. For example, with contour 30, depth 12, a point in safe water and
    // watlev 3, isolated becomes true; with watlev 1, safeWater is true but isolated stays false.
    if (depth <= contour && query && query->CheckContour(contour) == S_OK) {
        // For areas, IsInSafeWater is called but its result is discarded, so areas never become
        // isolated here.
        if (g == egtPoint) {
            if (query->IsInSafeWater(c.metrics, c.object) == S_OK) {
                safeWater = true;
                e.isolated = e.watlev != 1 && e.watlev != 2;
            }
        } else if (g == egtAreas) {
            (void)query->IsInSafeWater(c.metrics, c.object);
        }
    }
    // In the post-draw pass, a danger that is neither isolated nor in safe water is drawn only at
    // danger level 2 or above. At draw time every danger reaches Dispatch.
    if (postDraw && !e.isolated && dangerLevel < 2 && !safeWater) return 0;
    return Dispatch(form, e);
}

// Makes the same decision from link attributes stored on the object instead of a depth query.
LONG EvaluateDangerByLinks(const Call& c, Form form, double contour, LONG dangerLevel) {
    Evaluation e = Begin(c, contour);
    double depth = e.valsou;
    if (!HasValsou(e)) {
        if (Geometry(c) == egtAreas) {
            ComPtr<IGeoAttribute> a;
            const HRESULT hr = FetchAttribute(c.object, attr::DEPTH_AREA_LINK, &a);
            // A failed fetch hands the object back to the host. A fetch that succeeds without S_OK
            // just leaves the depth unknown.
            if (FAILED(hr)) return HandOver(c);
            ULONG link = 0xFFFFFFFFu;
            // GetValue reads 4 bytes into link, and the linked area's DRVAL1 becomes the depth.
            if (hr == S_OK && a && SUCCEEDED(a->GetValue(4, reinterpret_cast<BYTE*>(&link))) && link != 0xFFFFFFFFu)
                if (ComPtr<IGeoObject> area = LinkedObject(c.object, link)) ReadDouble(area.get(), attr::DRVAL1, &depth);
        }
        if (depth == DBL_MAX) depth = DefaultDangerDepth(c.classCode, e.category, e.watlev);
    }
    bool safeWater = false;
    if (depth <= contour) {
        ComPtr<IGeoAttribute> a;
        ULONG link = 0xFFFFFFFFu;
        // A danger no deeper than the contour needs a readable safety link; without one, the host
        // draws the object.
        if (FetchAttribute(c.object, attr::SAFETY_LINK, &a) != S_OK || !a ||
            FAILED(a->GetValue(4, reinterpret_cast<BYTE*>(&link))))
            return HandOver(c);
        if (ComPtr<IGeoObject> linked = LinkedObject(c.object, link)) {
            ULONG type = 0;
            // A linked object of class 42 with metrics type 2 is judged by DRVAL2, and any other
            // by DRVAL1. For example, DRVAL1 30 against contour 30 counts as safe water, since the
            // test is at least the contour.
            const bool contourLine = ClassOf(linked.get()) == 42 && SUCCEEDED(linked->get_MetricsType(&type)) && type == 2;
            double around;
            if (ReadDouble(linked.get(), contourLine ? attr::DRVAL2 : attr::DRVAL1, &around) && around >= contour) {
                safeWater = true;
                e.isolated = e.watlev != 1 && e.watlev != 2;
            }
        }
    }
    // Unlike the query path, this filter also applies at draw time.
    if (!e.isolated && dangerLevel < 2 && !safeWater) return 0;
    return Dispatch(form, e);
}

// The special categories drawn without evaluation; false when the object is
// to be evaluated.
bool SpecialCategory(const Call& c, LONG dangerLevel, LONG* result) {
    // Returns true with *result set when the object was fully handled here, including when nothing
    // was drawn.
    const int g = Geometry(c);
    const bool quiet = dangerLevel < 2;
    *result = 0;
    // Once *result is -1, every later emit is skipped, so a failure stops the sequence.
    auto emit = [&](PresentationCode code, LONG priority = -1) {
        if (*result == 0 && FAILED(Emit(c, code, nullptr, nullptr, priority))) *result = -1;
    };
    if (c.classCode == 86) {
        const int cat = EnumOr0(c.object, attr::CATOBS);
        if (g == egtPoint && (cat == 7 || cat == 9)) {
            // A danger level below 2 suppresses these categories entirely; they count as handled
            // with result 0.
            if (quiet) return true;
            const PresentationCode code = cat == 7 ? 615 : 616;
            LONG priority = -1;
            // With a host present, a missing renderer or failed priority lookup fails the call
            // before anything is emitted.
            if (HasHost(c)) {
                if (!c.renderer || c.renderer->GetCodePriority(code, &priority) < 0) {
                    *result = -1;
                    return true;
                }
            }
            emit(code, priority);
            return true;
        }
        // Line category 8 is drawn with code 2 even when quiet.
        if (g == egtLines && cat == 8) {
            emit(2);
            return true;
        }
        if (g == egtAreas && cat == 7) {
            if (quiet) return true;
            emit(611);
            emit(2);
            emit(615);
            return true;
        }
        return false;
    }
    // Category 3 wrecks that are lines are handled but draw nothing.
    if (c.classCode == 159 && EnumOr0(c.object, attr::CATWRK) == 3) {
        if (quiet) return true;
        if (g == egtPoint) emit(1088);
        else if (g == egtAreas) emit(2);
        return true;
    }
    return false;
}

LONG DangerProcedure(const Call& c, Form form) {
    // The safety contour comes from setting index 1 and defaults to 30 without a settings block.
    const double contour = SettingFloat(c, &MarinerSettings::SafetyContour, 1, 30.0f);
    // Without a settings block the danger level is 0 (the block's own
    // default, 2, is the one ZL_GPInit gave it).
    const LONG level = SettingLong(c, &MarinerSettings::DangerLevel, 10, 0);
    const LONG deferred = SettingLong(c, &MarinerSettings::DeferredDangers, 14, 0);
    LONG result;
    // Special categories take precedence over both evaluations.
    if (SpecialCategory(c, level, &result)) return result;
    // With a host and deferred dangers set, the decision comes from the object's stored links
    // instead of a query.
    if (HasHost(c) && deferred != 0) return EvaluateDangerByLinks(c, form, contour, level);
    // The query is referenced for this call only and released after evaluation, whatever the
    // result.
    IDepthQuery* query = AcquireDrawTimeQuery();
    const LONG r = EvaluateIsolatedDanger(c, form, query, contour, level, false);
    if (query) query->Release();
    return r;
}

}  // namespace

LONG ProcObstruction(const Call& c) { return DangerProcedure(c, Form::Obstruction); }
// Rocks share the obstruction symbolizers, which tell them apart by class code 153.
LONG ProcRock(const Call& c) { return DangerProcedure(c, Form::Obstruction); }
LONG ProcWreck(const Call& c) { return DangerProcedure(c, Form::Wreck); }

LONG PostDrawDanger(const Call& c, IDepthQuery* query, double contour, LONG dangerLevel) {
    // Every other class is ignored and reported as success.
    if (c.classCode != 86 && c.classCode != 153 && c.classCode != 159) return 0;
    // The post-draw pass evaluates every danger the host kept back: the
    // special categories are a step of the class procedures, not of it.
    return EvaluateIsolatedDanger(c, c.classCode == 159 ? Form::Wreck : Form::Obstruction, query, contour,
                                  dangerLevel, true);
}

// Draws a depth as code 1128 with text parameters, then optional swept and uncertain marks sized
// from the text's width. soundingForm only raises the swept mark's anchor by 2.
LONG DrawDangerDepth(const Call& c, TMapMetrics* at, double depth, double contour, BYTE quality, bool soundingForm) {
    LONG swept = 0, uncertain = 0;
    SoundingFlags(c.object, quality, &swept, &uncertain);
    // Style 25 is used at or above the contour depth and 24 for deeper values; both style
    // parameters carry the same value.
    const LONG style = depth <= contour ? 25 : 24;
    const bool drying = depth < 0;
    const double magnitude = drying ? -depth : depth;
    char formatted[64];
    // For example, depth -3.4 gives "3.4", whole "3", fraction "4" and the drying marker. Depth
    // 5.0 drops its zero fraction to "5", and 35.2 gives "35" because fractions are kept only up
    // to 31.
    std::snprintf(formatted, sizeof formatted, "%1.1f", magnitude);
    char whole[64] = {}, fraction[2] = {};
    const char* point = std::strchr(formatted, '.');
    const size_t wholeLength = point ? static_cast<size_t>(point - formatted) : std::strlen(formatted);
    std::memcpy(whole, formatted, wholeLength);
    if (point && point[1] && magnitude <= 31.0 && point[1] != '0') fraction[0] = point[1];

    Params<5> p;
    p.AddLong(kParamValue, style);
    p.AddLong(kParamValue, style);
    p.AddText(kParamText, whole);
    if (fraction[0]) p.AddText(kParamText, fraction);
    if (drying) p.AddLong(kParamMarker, 2);
    if (FAILED(Emit(c, 1128, nullptr, p.get(), -1, at))) return -1;

    const ULONG_PTR handle = c.context ? c.context->RendererHandle : 0;
    if (swept) {
        LONG extent[2] = {0, 0};
        // Both marks need the rendered text width. A missing renderer or a zero width fails the
        // call after the figure has already been emitted.
        if (!c.renderer || FAILED(c.renderer->GetTextExtent(1128, handle, 0, extent, p.get())) || extent[0] == 0)
            return -1;
        CodeOffsets o = NoOffsets();
        if (FAILED(c.renderer->GetCodeAnchor(1128, handle, 8, nullptr, &o, p.get()))) return -1;
        if (soundingForm) o.dy -= 2;
        Params<1> w;
        // The swept mark is 6 wider than the text and uses 1149 at or above the contour depth and
        // 1150 deeper.
        w.AddLong(kParamWidth, extent[0] + 6);
        if (FAILED(Emit(c, depth <= contour ? 1149 : 1150, &o, w.get(), -1, at))) return -1;
    }
    if (uncertain) {
        LONG extent[2] = {0, 0};
        if (!c.renderer || FAILED(c.renderer->GetTextExtent(1128, handle, 0, extent, p.get())) || extent[0] == 0)
            return -1;
        Params<2> w;
        // The uncertain mark is 2 wider than the text and always carries value 24.
        w.AddLong(kParamWidth, extent[0] + 2);
        w.AddLong(kParamValue, 24);
        if (FAILED(Emit(c, 1151, nullptr, w.get(), -1, at))) return -1;
    }
    return 0;
}

}  // namespace presentation
