// Class procedures whose codes depend on attributes, settings or the
// object's structure, and those that add texts.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "geokit/geokit.h"
#include "glyph.h"

namespace presentation {

namespace {

// Draws one object's presentation codes for classes whose output depends on attributes, settings,
// geometry or the draw-state structure stack, and places name and value texts beside the symbols.
// ProcTextDriven is the entry point. It first scans kMarkRows, then switches on the class code to
// a dedicated procedure, and otherwise falls through to ProcCodesWithText, which returns 0 for
// classes it does not list. The procedures return -1 when an emit fails and 0 when they succeed or
// nothing applies. Text positions come from the anchors and text extents the renderer reports, and
// most texts are drawn only when the ShowTexts setting is non-zero. ProcSoundings and ProcTexts
// are separate entry points, for 3D sounding points and for free text points.
bool ShowTexts(const Call& c, LONG fallback = 0) {
    return SettingLong(c, &MarinerSettings::ShowTexts, 9, fallback) != 0;
}

// The second value of the extent of a text code asked without parameters.
LONG ExtentHeight(const Call& c, PresentationCode code) {
    // Both values stay 0 when there is no renderer or the query fails, so a text offset by this
    // height then sits on its anchor.
    LONG extent[2] = {0, 0};
    if (!c.renderer || FAILED(c.renderer->GetTextExtent(code, c.context ? c.context->RendererHandle : 0, 0, extent,
                                                        nullptr)))
        return 0;
    return extent[1];
}

// Same query as ExtentHeight but returns the first value, the width. It is 0 without a renderer or
// when the query fails.
LONG ExtentWidth(const Call& c, PresentationCode code) {
    LONG extent[2] = {0, 0};
    if (!c.renderer || FAILED(c.renderer->GetTextExtent(code, c.context ? c.context->RendererHandle : 0, 0, extent,
                                                        nullptr)))
        return 0;
    return extent[0];
}

// A restriction mark anchored on a code (kind 2).
LONG MarkAnchored(const Call& c, PresentationCode on) {
    // A class without a restriction code (0) draws no mark, and this is not an error.
    const PresentationCode m = RestrictionCode(c.object);
    if (m == 0) return 0;
    // The offsets come from anchor kind 2 of the code the mark sits on. The mark is emitted with
    // that code's placed priority rather than its own.
    CodeOffsets o = Anchor(c, on, 2);
    return FAILED(Emit(c, m, &o, nullptr, PlacedPriority(c, on))) ? -1 : 0;
}

LONG MarkPlain(const Call& c) {
    // Emitted with no offsets and no priority. Returns 0 when the object has no restriction code.
    const PresentationCode m = RestrictionCode(c.object);
    if (m == 0) return 0;
    return FAILED(Emit(c, m)) ? -1 : 0;
}

// A name text drawn when ShowTexts is on and the text is present.
LONG NameText(const Call& c, const char* prefix, LONG attribute, PresentationCode code, CodeOffsets* offsets,
              bool show) {
    // The caller evaluates show, so the ShowTexts setting is read even when the object turns out
    // to have no text.
    if (!show) return 0;
    AttrText text;
    // A missing attribute text is not an error: nothing is drawn and 0 is returned.
    if (!ReadText(c.object, attribute, &text)) return 0;
    // DrawTextCode's result becomes the caller's result unchanged.
    return DrawTextCode(prefix, c, offsets, code, -1, 2, text.s);
}

LONG OwnStructureCode(const Call& c) {
    // Returns the structure code only when the first stack entry is this same object, that is,
    // when the object is drawn as its own structure. It returns 0 on an empty stack or when
    // another object heads it.
    const DrawState& s = State();
    return s.depth > 0 && s.stack[0].object == c.object ? s.stack[0].structureCode : 0;
}

LONG Oriented(const Call& c, PresentationCode code, double orient, CodeOffsets* out = nullptr) {
    // The emitted offsets are copied to out, so callers can query anchors of the rotated code in
    // the same frame.
    CodeOffsets o = NoOffsets();
    o.angle = ViewAngle(c, orient);
    if (out) *out = o;
    return FAILED(Emit(c, code, &o)) ? -1 : 0;
}

// Fixed codes by geometry with a restriction mark.
struct MarkRow {
    // Matched against Call::classCode in ProcTextDriven.
    LONG classCode;
    // Up to three codes per geometry, emitted in order until the first 0. Entries left out of an
    // initializer are zero, so {} emits nothing.
    PresentationCode point[3], line[3], area[3];
    PresentationCode markOn;  // 0: plain mark
    // Whether that geometry also gets the restriction mark after its codes.
    bool pointMark, lineMark, areaMark;
};

// Scanned linearly before the class switch, so a class listed here never reaches a dedicated
// procedure. For example, class 48 as a point emits 359 and no mark; as a line it emits 2 and then
// the plain restriction mark, because markOn is 0.
constexpr MarkRow kMarkRows[] = {
    {20, {2, 232}, {2, 232}, {2, 232}, 232, true, true, true},
    {46, {3, 354, 2}, {3, 354, 2}, {3, 354, 2}, 0, true, true, true},
    {48, {359}, {2}, {2}, 0, false, true, true},
    {67, {442}, {}, {2, 442}, 442, false, false, true},
    {68, {2, 445}, {2, 445}, {2, 445}, 445, true, true, true},
    {82, {547}, {2}, {2}, 0, false, false, true},
    {83, {553}, {}, {2, 554}, 554, false, false, true},
    {88, {2, 626}, {2, 626}, {2, 626}, 626, true, true, true},
    {92, {635}, {}, {2, 636}, 636, false, false, true},
    {96, {657}, {}, {2, 660}, 660, false, false, true},
    {120, {818}, {}, {2, 819}, 819, false, false, true},
    {133, {2, 879}, {2, 879}, {2, 879}, 879, true, true, true},
    {135, {2}, {2}, {2}, 0, true, true, true},
    {147, {993}, {993}, {993}, 993, true, true, true},
    {149, {998}, {998}, {998}, 998, true, true, true},
};

LONG ProcMarkRow(const Call& c, const MarkRow& r) {
    // Geometries other than point, lines and areas draw nothing and return 0.
    const int g = Geometry(c);
    const PresentationCode* codes = g == egtPoint ? r.point : g == egtLines ? r.line : g == egtAreas ? r.area : nullptr;
    if (!codes) return 0;
    // Stops at the first 0, so {3, 354, 2} emits three codes and {2} emits one. Any failed emit
    // returns -1 before the mark is tried.
    for (int i = 0; i < 3 && codes[i]; ++i)
        if (!EmitCodes(c, {codes[i]})) return -1;
    // Here g is one of the three geometries, so the last branch can only be areas.
    const bool mark = g == egtPoint ? r.pointMark : g == egtLines ? r.lineMark : r.areaMark;
    if (!mark) return 0;
    return r.markOn ? MarkAnchored(c, r.markOn) : MarkPlain(c);
}

LONG ProcAnchorage(const Call& c) {  // ACHARE
    const int g = Geometry(c);
    if (g == egtPoint) {
        // A point emits 17 alone, with no restriction mark.
        if (!EmitCodes(c, {17})) return -1;
        return 0;
    }
    if (g != egtAreas) return 0;
    if (!EmitCodes(c, {2})) return -1;
    AttrList list;
    // The result is 17 when CATACH contains 8, and 18 otherwise, including when the list cannot be
    // read. The mark is then anchored on whichever code was chosen.
    const PresentationCode code = ReadList(c.object, attr::CATACH, &list) && list.Contains(8) ? 17 : 18;
    if (!EmitCodes(c, {code})) return -1;
    return MarkAnchored(c, code);
}

LONG ProcBuilding(const Call& c) {  // BUISGL
    const int g = Geometry(c);
    bool allowText = false;
    PresentationCode code = 0;
    (void)IsConspicuous(c.object);
    if (g == egtPoint) {
        // A point draws only when it is its own structure, and the structure code chosen upstream
        // is the symbol itself.
        code = OwnStructureCode(c);
        if (code == 0) return 0;
        if (!EmitCodes(c, {code})) return -1;
        // Only these three structure codes take the name text.
        allowText = code == 139 || code == 140 || code == 141;
    } else if (g == egtAreas) {
        if (!EmitCodes(c, {3, 2})) return -1;
        AttrList functn;
        // An area takes the name only when FUNCTN contains 33.
        allowText = ReadList(c.object, attr::FUNCTN, &functn) && functn.Contains(33);
    } else {
        return 0;
    }
    if (!allowText) return 0;
    if (g == egtPoint) {
        // Point text is anchored at kind 1 of the structure symbol. The area text below has no
        // offsets.
        CodeOffsets o = Anchor(c, code, 1);
        return NameText(c, nullptr, attr::OBJNAM, 1133, &o, ShowTexts(c));
    }
    return NameText(c, nullptr, attr::OBJNAM, 1136, nullptr, ShowTexts(c));
}

LONG ProcDaymark(const Call& c) {  // DAYMAR
    // Only a daymark that is itself the structure draws: as the slave of a
    // beacon it is the beacon's symbol that stands for both.
    const LONG code = OwnStructureCode(c);
    if (code == 0) return 0;
    if (!EmitCodes(c, {code})) return -1;
    if (!ShowTexts(c)) return 0;
    // The text is moved from anchor kind 8 by one height of 1134 in both directions. For example,
    // anchor (10, 20) with height 6 gives (4, 14).
    const CodeOffsets a = Anchor(c, code, 8);
    const LONG h = ExtentHeight(c, 1134);
    CodeOffsets o{a.dx - h, a.dy - h, 0, 1, 1};
    // show is passed as true because ShowTexts was already checked above.
    return NameText(c, "bn ", attr::OBJNAM, 1134, &o, true);
}

LONG ProcLandmark(const Call& c) {  // LNDMRK
    const int g = Geometry(c);
    if (g == egtPoint) {
        const DrawState& s = State();
        // When this object heads the stack it uses its own structure code, which may be 0 and then
        // draws nothing. Otherwise it falls back to 462.
        const bool top = s.depth > 0 && s.stack[0].object == c.object;
        const LONG code = top ? s.stack[0].structureCode : 462;
        if (code == 0) return 0;
        if (!EmitCodes(c, {code})) return -1;
        // Only structure codes 501 and 506 carry the name text, anchored at kind 1.
        if ((code == 501 || code == 506) && ShowTexts(c)) {
            CodeOffsets o = Anchor(c, code, 1);
            return NameText(c, nullptr, attr::OBJNAM, 1133, &o, true);
        }
        return 0;
    }
    if (g == egtLines) {
        // Lines draw only 2 and no text.
        if (!EmitCodes(c, {2})) return -1;
        return 0;
    }
    if (g != egtAreas) return 0;
    AttrList catlmk, functn;
    const bool hasCat = ReadList(c.object, attr::CATLMK, &catlmk);
    const bool hasFun = ReadList(c.object, attr::FUNCTN, &functn);
    BYTE convis = 0;
    {
        ComPtr<IGeoAttribute> a;
        // CONVIS stays 0 when the attribute is absent or cannot be read.
        if (FetchAttribute(c.object, attr::CONVIS, &a) == S_OK && a) a->GetValue(1, &convis);
    }
    bool outline = false, text = false;
    // Outline and text both need CATLMK to contain 17 and FUNCTN's first value to be 33.
    if (hasCat && catlmk.Contains(17) && hasFun && functn.count > 0 && functn.v[0] == 33) outline = text = true;
    // Without CATLMK, a CONVIS of 1 still gives the outline but never the text.
    if (!hasCat && convis == 1) outline = true;
    LONG result = 0;
    // Failures are recorded and the later steps still run, so a failed 3 does not stop the outline
    // or the text. The result is -1 if any step failed.
    if (FAILED(Emit(c, 3))) result = -1;
    if (outline && FAILED(Emit(c, 2))) result = -1;
    if (text && NameText(c, nullptr, attr::OBJNAM, 1136, nullptr, true) < 0) result = -1;
    return result;
}

// The structure a topmark sits on: the nearest structure below, or the
// direct master when that is a buoy, beacon, light float or light vessel,
// which carry no structure code; their anchor is their class symbol (1).
LONG ProcTopmark(const Call& c) {  // TOPMAR
    // Any non-zero symbol variant setting suppresses topmarks entirely.
    if (SettingLong(c, &MarinerSettings::SymbolVariant, 5, 0) != 0) return 0;
    const DrawState& s = State();
    IGeoObject* structure = nullptr;
    PresentationCode anchorCode = 0;
    if (s.depth >= 2) {
        // The entry just below the top of the stack is taken as the direct master. It is used only
        // when it has no structure code and its class is 5..9, 14..19, 76 or 77.
        const StructureEntry& master = s.stack[s.depth - 2];
        const LONG cls = ClassOf(master.object);
        if (master.structureCode == 0 && ((cls >= 5 && cls <= 9) || (cls >= 14 && cls <= 19) || cls == 76 || cls == 77)) {
            structure = master.object;
            anchorCode = 1;
        }
    }
    // Otherwise the nearest structure below supplies both the object and the anchor code. Without
    // such a structure nothing is drawn.
    if (!structure) {
        const StructureEntry* e = NearestStructureBelow();
        if (!e) return 0;
        structure = e->object;
        anchorCode = e->structureCode;
    }
    const PresentationCode code = TopmarkCode(structure, c.object);
    if (code == 0) return 0;
    // The offsets are anchor kind 4 of the structure's code, or of 1 for the master case, and the
    // topmark takes that code's placed priority.
    CodeOffsets o = Anchor(c, anchorCode, 4);
    return FAILED(Emit(c, code, &o, nullptr, PlacedPriority(c, anchorCode))) ? -1 : 0;
}

LONG ProcDeepWaterRoutePart(const Call& c) {  // DWRTPT
    const PresentationCode m = RestrictionCode(c.object);
    double orient;
    // With an orientation, an oriented symbol and 341 are placed by extents. Without one, a fixed
    // layout of 340 is used.
    if (ReadOrient(c, &orient)) {
        const int trafic = EnumOr0(c.object, attr::TRAFIC);
        // TRAFIC 1..3 gives 342 and 4 gives 343. Anything else, including an absent value read as
        // 0, gives 340.
        const PresentationCode code = (trafic >= 1 && trafic <= 3) ? 342 : trafic == 4 ? 343 : 340;
        if (!EmitCodes(c, {2})) return -1;
        CodeOffsets oriented;
        if (Oriented(c, code, orient, &oriented) < 0) return -1;
        LONG extent[2] = {0, 0}, extent341[2] = {0, 0};
        const ULONG_PTR handle = c.context ? c.context->RendererHandle : 0;
        if (c.renderer) {
            // A failed extent query zeroes that extent, so the offset below only shrinks.
            if (FAILED(c.renderer->GetTextExtent(code, handle, 0, extent, nullptr))) extent[0] = extent[1] = 0;
            if (FAILED(c.renderer->GetTextExtent(341, handle, 0, extent341, nullptr))) extent341[1] = 0;
        }
        const LONG larger = extent[0] > extent[1] ? extent[0] : extent[1];
        // dy is three quarters of the symbol's larger extent plus half of 341's height. For
        // example, extents 20 and 12 with a 341 height of 8 give 15 + 4 = 19.
        CodeOffsets o{0, larger * 3 / 4 + extent341[1] / 2, 0, 1, 1};
        if (FAILED(Emit(c, 341, &o))) return -1;
        if (m != 0) {
            // The mark is anchored in the rotated frame of the symbol, then its own angle is
            // cleared so it is drawn unrotated.
            CodeOffsets a = Anchor(c, code, 2, &oriented);
            a.angle = 0;
            if (FAILED(Emit(c, m, &a))) return -1;
        }
        return 0;
    }
    // Without an orientation: outline 2 and 340, then 341 at anchor kind 4 and the mark at anchor
    // kind 2 of 340.
    if (!EmitCodes(c, {2, 340})) return -1;
    CodeOffsets a = Anchor(c, 340, 4);
    if (FAILED(Emit(c, 341, &a))) return -1;
    if (m != 0) {
        CodeOffsets b = Anchor(c, 340, 2);
        if (FAILED(Emit(c, m, &b))) return -1;
    }
    return 0;
}

LONG ProcFairway(const Call& c) {  // FAIRWY
    if (!EmitCodes(c, {2})) return -1;
    double orient;
    if (ReadOrient(c, &orient)) {
        BYTE trafic = 0;
        ComPtr<IGeoAttribute> a;
        // An absent or unreadable TRAFIC leaves 0 and so 373. Only 4 selects 374.
        if (FetchAttribute(c.object, attr::TRAFIC, &a) == S_OK && a) a->GetValue(1, &trafic);
        if (Oriented(c, trafic == 4 ? 374 : 373, orient) < 0) return -1;
    }
    // The plain mark is drawn whether or not the fairway has an orientation.
    return MarkPlain(c);
}

LONG ProcRadioCallingIn(const Call& c) {  // RDOCAL
    const int g = Geometry(c);
    const int trafic = EnumOr0(c.object, attr::TRAFIC);
    double orient;
    const bool hasOrient = ReadOrient(c, &orient);
    PresentationCode code = 0;
    CodeOffsets oriented = NoOffsets();
    if (g == egtPoint) {
        if (hasOrient) {
            // TRAFIC 2, 3 and 4 pick 701, 702 and 703. Any other value, 0 or 1 included, gives
            // 700.
            code = trafic == 2 ? 701 : trafic == 3 ? 702 : trafic == 4 ? 703 : 700;
            if (Oriented(c, code, orient, &oriented) < 0) return -1;
        } else {
            code = 699;
            if (!EmitCodes(c, {code})) return -1;
        }
    } else if (g == egtLines) {
        const PresentationCode line = trafic == 2 ? 706 : trafic == 3 ? 707 : trafic == 4 ? 708 : 705;
        // A line uses the traffic code only when it has an orientation or a non-zero TRAFIC.
        // Otherwise it draws the plain 2.
        if (!EmitCodes(c, {hasOrient || trafic != 0 ? line : 2})) return -1;
    } else {
        return 0;
    }
    // No text when TRAFIC is 0, even with the setting on.
    if (trafic == 0 || !ShowTexts(c)) return 0;
    const LONG h = ExtentHeight(c, 1134);
    CodeOffsets o;
    if (g == egtPoint) {
        // The record goes in and comes back out.
        CodeOffsets a = oriented;
        if (!c.renderer || FAILED(c.renderer->GetCodeAnchor(code, c.context ? c.context->RendererHandle : 0, 2, &a,
                                                            &a, nullptr))) {
            // Without a renderer, or when the query fails, the anchor falls back to the origin and
            // the text sits at (h, -h).
            a.dx = 0;
            a.dy = 0;
        }
        // For example, anchor (12, 30) and height 5 give the text offsets (17, 25).
        o = CodeOffsets{a.dx + h, a.dy - h, 0, 1, 1};
    } else {
        // Lines have no symbol anchor and are offset by the height alone.
        o = CodeOffsets{h, -h, 0, 1, 1};
    }
    return NameText(c, "No", attr::OBJNAM, 1134, &o, true);
}

LONG ProcTrafficLanePart(const Call& c) {  // TSSLPT
    double orient;
    if (ReadOrient(c, &orient)) {
        CodeOffsets oriented;
        if (Oriented(c, 996, orient, &oriented) < 0) return -1;
        const PresentationCode m = RestrictionCode(c.object);
        if (m != 0) {
            CodeOffsets a = Anchor(c, 996, 2, &oriented);
            // Unlike the deep water route part, the mark keeps the symbol's rotation and takes
            // 996's placed priority.
            a.angle = oriented.angle;
            if (FAILED(Emit(c, m, &a, nullptr, PlacedPriority(c, 996)))) return -1;
        }
        return 0;
    }
    if (!EmitCodes(c, {995})) return -1;
    // Without an orientation the lane draws 995 and labels it with INFORM, not OBJNAM.
    return NameText(c, nullptr, attr::INFORM, 1136, nullptr, ShowTexts(c));
}

LONG ProcTidalStreamPanel(const Call& c) {  // TS_FEB
    double orient;
    if (ReadOrient(c, &orient)) {
        const int cat = EnumOr0(c.object, attr::CAT_TS);
        // CAT_TS 1 picks 915 and 2 picks 916. Anything else, absent included, picks 917.
        const PresentationCode code = cat == 1 ? 915 : cat == 2 ? 916 : 917;
        if (Oriented(c, code, orient) < 0) return -1;
        double curvel;
        if (ShowTexts(c) && ReadDouble(c.object, attr::CURVEL, &curvel)) {
            char text[64];
            // %4.1f pads to four characters, so 2.5 becomes " 2.5" and 12.0 becomes "12.0".
            std::snprintf(text, sizeof text, "%4.1f", curvel);
            const CodeOffsets a = Anchor(c, code, 1);
            const LONG h = ExtentHeight(c, 1133);
            // The speed text sits right of and above anchor kind 1 by one height of 1133.
            CodeOffsets o{a.dx + h, a.dy - h, 0, 1, 1};
            if (DrawTextCode("kn ", c, &o, 1133, -1, 2, text) < 0) return -1;
        }
        return 0;
    }
    // Without an orientation, areas add the outline first, then every geometry draws 919.
    if (Geometry(c) == egtAreas && !EmitCodes(c, {2})) return -1;
    if (!EmitCodes(c, {919})) return -1;
    return 0;
}

LONG ProcCodesWithText(const Call& c) {
    const int g = Geometry(c);
    // Each case checks these flags itself. Geometries a case does not handle draw nothing and
    // return 0.
    const bool P = g == egtPoint, L = g == egtLines, A = g == egtAreas;
    switch (c.classCode) {
        case 3: {  // ACHBRT
            if (P && !EmitCodes(c, {14})) return -1;
            if (A && !EmitCodes(c, {14, 2})) return -1;
            if (!P && !A) return 0;
            // The text is anchored on 14 for both points and areas.
            CodeOffsets o = Anchor(c, 14, 1);
            return NameText(c, "No ", attr::OBJNAM, 1133, &o, ShowTexts(c));
        }
        case 10: {  // BERTHS
            if ((P || A) && !EmitCodes(c, {115})) return -1;
            if (L && !EmitCodes(c, {2})) return -1;
            if (!P && !A && !L) return 0;
            // The anchor is queried for code 14 although 115 is drawn. ShowTexts falls back to 1
            // here, so the name shows unless the setting holds 0.
            CodeOffsets o = Anchor(c, 14, 1);
            return NameText(c, "No ", attr::OBJNAM, 1133, &o, ShowTexts(c, 1));
        }
        case 13:  // BUAARE
            if (P && !EmitCodes(c, {228})) return -1;
            if (A) {
                if (!EmitCodes(c, {3, 2})) return -1;
                return NameText(c, nullptr, attr::OBJNAM, 1136, nullptr, ShowTexts(c));
            }
            return 0;
        case 44: {  // DISMAR
            // CATDIS 1 gives 345. Any other value, absent included, gives 344.
            const PresentationCode code = EnumOr0(c.object, attr::CATDIS) == 1 ? 345 : 344;
            if (!EmitCodes(c, {code})) return -1;
            if (!ShowTexts(c)) return 0;
            AttrText text;
            if (!ReadText(c.object, attr::INFORM, &text)) return 0;
            CodeOffsets o = Anchor(c, code, 2);
            // The INFORM text is anchored at kind 2 of the symbol and drawn with the symbol's
            // placed priority.
            return DrawTextCode(nullptr, c, &o, 1133, PlacedPriority(c, code), 2, text.s);
        }
        case 72: {  // LNDELV
            if (L && !EmitCodes(c, {2})) return -1;
            if (!P) return 0;
            if (!EmitCodes(c, {456})) return -1;
            double elevat;
            // The elevation needs both the setting and ELEVAT. For example, 12.5 formats as " 12.5
            // ", with spaces on both sides.
            if (!ShowTexts(c) || !ReadDouble(c.object, attr::ELEVAT, &elevat)) return 0;
            char text[64];
            std::snprintf(text, sizeof text, " %.1f ", elevat);
            CodeOffsets o = Anchor(c, 456, 1);
            return DrawTextCode(nullptr, c, &o, 1133, -1, 2, text);
        }
        case 73: {  // LNDRGN
            AttrList catlnd;
            // marsh is true when CATLND contains 2 or 12. The name is drawn on points, on lines,
            // and only on marsh areas.
            const bool marsh = ReadList(c.object, attr::CATLND, &catlnd) && (catlnd.Contains(2) || catlnd.Contains(12));
            if (P) {
                if (!EmitCodes(c, {458})) return -1;
                CodeOffsets o = Anchor(c, 458, 2);
                return NameText(c, nullptr, attr::OBJNAM, 1133, &o, ShowTexts(c));
            }
            if ((A && marsh) && !EmitCodes(c, {3})) return -1;
            if (L || (A && marsh)) {
                CodeOffsets o = NoOffsets();
                return NameText(c, nullptr, attr::OBJNAM, 1133, &o, ShowTexts(c));
            }
            return 0;
        }
        case 81: {  // MAGVAR
            double valmag;
            char unused[64];
            if (ReadDouble(c.object, attr::VALMAG, &valmag)) std::snprintf(unused, sizeof unused, "%.1f", valmag);
            if (P) {
                if (!EmitCodes(c, {544})) return -1;
                const CodeOffsets a = Anchor(c, 544, 1);
                // The name sits right of anchor kind 1 by one height of 1134, with dy set to 0
                // rather than taken from the anchor.
                CodeOffsets o{a.dx + ExtentHeight(c, 1134), 0, 0, 1, 1};
                return NameText(c, nullptr, attr::OBJNAM, 1133, &o, ShowTexts(c));
            }
            if (L && !EmitCodes(c, {2})) return -1;
            if (A) {
                if (!EmitCodes(c, {544})) return -1;
                return NameText(c, nullptr, attr::OBJNAM, 1136, nullptr, ShowTexts(c));
            }
            return 0;
        }
        case 87: {  // OFSPLF
            if (P) {
                if (!EmitCodes(c, {622})) return -1;
                const CodeOffsets a = Anchor(c, 622, 1);
                // Same placement as MAGVAR's point text, with the "Prod " prefix.
                CodeOffsets o{a.dx + ExtentHeight(c, 1134), 0, 0, 1, 1};
                return NameText(c, "Prod ", attr::OBJNAM, 1133, &o, ShowTexts(c));
            }
            if (A) {
                if (!EmitCodes(c, {3, 2})) return -1;
                return NameText(c, "Prod ", attr::OBJNAM, 1136, nullptr, ShowTexts(c));
            }
            return 0;
        }
        case 102: {  // RADSTA
            const int catras = EnumOr0(c.object, attr::CATRAS);
            if (!EmitCodes(c, {catras == 1 ? 697 : 696})) return -1;
            // Only CATRAS 2 gets the channel text, and only when Option8 is non-zero. ShowTexts is
            // not consulted, so COMCHA shows with texts off.
            if (catras != 2 || SettingLong(c, &MarinerSettings::Option8, 8, 0) == 0) return 0;
            // The anchor is queried for 697 while CATRAS 2 draws 696.
            CodeOffsets o = Anchor(c, 697, 1);
            return NameText(c, "ch ", attr::COMCHA, 1133, &o, true);
        }
        case 119:  // SEAARE
            // No codes, only the name with no offsets, for every geometry.
            return NameText(c, nullptr, attr::OBJNAM, 1136, nullptr, ShowTexts(c));
        default:
            return 0;
    }
}

}  // namespace

LONG ProcTextDriven(const Call& c) {
    // A class present in kMarkRows is handled there even if the switch below also names it.
    for (const MarkRow& r : kMarkRows)
        if (r.classCode == c.classCode) return ProcMarkRow(c, r);
    switch (c.classCode) {
        case 4: return ProcAnchorage(c);
        case 12: return ProcBuilding(c);
        case 39: return ProcDaymark(c);
        case 74: return ProcLandmark(c);
        case 144: return ProcTopmark(c);
        case 41: return ProcDeepWaterRoutePart(c);
        case 51: return ProcFairway(c);
        case 104: return ProcRadioCallingIn(c);
        case 148: return ProcTrafficLanePart(c);
        case 160: return ProcTidalStreamPanel(c);
        default: return ProcCodesWithText(c);
    }
}

LONG ProcSoundings(const Call& c) {
    // Only 3D point sets are accepted. Any other geometry returns -1.
    if (Geometry(c) != egt3DPoints) return -1;
    LONG swept = 0, low = 0;
    SoundingFlags(c.object, c.metrics->P3D.abReserved[0], &swept, &low);
    (void)swept;
    (void)low;
    // Safety depth setting, defaulting to 30 when absent.
    const double safetyDepth = SettingFloat(c, &MarinerSettings::SafetyDepth, 7, 30.0f);
    // Each sounding is drawn through a temporary point metrics holding its position and the shared
    // reserved byte, with Z as the depth. A null point array draws nothing and returns 0.
    for (ULONG i = 0; i < c.metrics->P3D.nPoints && c.metrics->P3D.paPoints; ++i) {
        TMapMetrics* point = new__TMapMetrics(egtPoint);
        if (!point) return -1;
        point->P.P = c.metrics->P3D.paPoints[i].P;
        point->P.abReserved[0] = c.metrics->P3D.abReserved[0];
        const LONG r = DrawDangerDepth(c, point, c.metrics->P3D.paPoints[i].Z, safetyDepth,
                                       c.metrics->P3D.abReserved[0], true);
        // Released before the result is checked, so a failing point does not keep its metrics.
        TMapMetrics__Release(point);
        if (r < 0) return -1;
    }
    return 0;
}

LONG ProcTexts(const Call& c) {
    // Only points are accepted. Other geometries return -1.
    if (Geometry(c) != egtPoint) return -1;
    AttrText text;
    // Without TXSTR nothing is drawn and 0 is returned.
    if (!ReadText(c.object, attr::TXSTR, &text)) return 0;
    AttrText inform;
    PresentationCode code;
    LONG colourValue = 2;
    bool with1141 = false;
    CodeOffsets offsets = NoOffsets();
    // An INFORM text starting with 0x switches to the flag-driven style. Anything else uses CHARS,
    // JUSTH and COLOUR.
    const bool hex = ReadText(c.object, attr::INFORM, &inform) && inform.s[0] == '0' && inform.s[1] == 'x';
    if (hex) {
        // The pairs may be missing from a short text: absent characters read as
        // zero, which are not hex digits and give 0.
        auto at = [&](size_t i) { return i < std::strlen(inform.s) ? inform.s[i] : '\0'; };
        // f is the flag byte. v and u are read as signed bytes from the next two pairs.
        const BYTE f = HexPairValue(at(2), at(3));
        const auto v = static_cast<signed char>(HexPairValue(at(4), at(5)));
        const auto u = static_cast<signed char>(HexPairValue(at(6), at(7)));
        // Flag bit 0x08 suppresses the text entirely.
        if (f & 0x08) return 0;
        if (!(f & 0x80)) {
            // Without 0x80 only bit 0x10 matters, choosing 1131 or 1129.
            code = (f & 0x10) ? 1131 : 1129;
        } else {
            // With 0x80 the code follows the sign of u, in two families chosen by 0x10. For
            // example, f = 0x90 with u = -3 gives 1144.
            if (f & 0x10)
                code = u > 0 ? 1145 : u == 0 ? 1147 : 1144;
            else
                code = u > 0 ? 1143 : u == 0 ? 1146 : 1142;
            // Non-zero offsets are converted by the renderer (0 on failure) and shifted right by
            // 1141's width. 1141 is then emitted after the text.
            if (v != 0 || u != 0) {
                LONG xy[2] = {0, 0};
                if (c.renderer && FAILED(c.renderer->ConvertTextOffset(v, u, xy))) xy[0] = xy[1] = 0;
                offsets = CodeOffsets{xy[0] + ExtentWidth(c, 1141), xy[1], 0, 1, 1};
                with1141 = true;
            }
        }
        // Low three bits equal to 4 give colour value 5. Anything else gives 2.
        colourValue = (f & 7) == 4 ? 5 : 2;
    } else {
        AttrText chars;
        ReadText(c.object, attr::CHARS, &chars);
        // Uppercased so the U6 search below ignores case.
        for (char* p = chars.s; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        // flag is 0 when CHARS contains U6, and 1 otherwise.
        const LONG flag = std::strstr(chars.s, "U6") ? 0 : 1;
        code = TextStyleCode(flag, EnumOr0(c.object, attr::JUSTH));
        static constexpr LONG kColour[14] = {2, 11, 2, 5, 6, 31, 7, 3, 10, 7, 8, 44, 8, 4};
        AttrList colour;
        // Only a first COLOUR value in 1..13 indexes the table. Otherwise the colour value stays
        // 2.
        if (ReadList(c.object, attr::COLOUR, &colour) && colour.count > 0 && colour.v[0] >= 1 && colour.v[0] <= 13)
            colourValue = kColour[colour.v[0]];
    }
    Params<2> p;
    // The colour value and the text string travel as parameters of the text code.
    p.AddLong(kParamValue, colourValue);
    p.AddText(kParamText, text.s);
    LONG result = 0;
    // Both emits are attempted even when the first fails. 1141 is emitted only in the offset case
    // and always after the text.
    if (FAILED(Emit(c, code, with1141 ? &offsets : nullptr, p.get()))) result = -1;
    if (with1141 && FAILED(Emit(c, 1141))) result = -1;
    return result;
}

}  // namespace presentation
