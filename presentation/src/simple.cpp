// The short class procedures: a table of classes with the codes each
// geometry draws, and for the classes whose codes depend on attributes or
// on the host, the procedure that draws those after the fixed ones.
#include <cctype>
#include <cstring>

#include "geokit/geokit.h"
#include "glyph.h"

namespace presentation {

namespace {

struct Seq {
    int n;
    // Only the first n entries of c are drawn, in order.
    PresentationCode c[3];
};
constexpr Seq kNone{0, {}};

constexpr Seq S(PresentationCode a) { return Seq{1, {a}}; }
constexpr Seq S(PresentationCode a, PresentationCode b) { return Seq{2, {a, b}}; }
constexpr Seq S(PresentationCode a, PresentationCode b, PresentationCode c) { return Seq{3, {a, b, c}}; }

// Returns 0 when EmitCodes reports success and -1 otherwise; an empty Seq is passed through with a
// count of 0.
LONG DrawSeq(const Call& c, const Seq& s) { return EmitCodes(c, s.c, s.n) ? 0 : -1; }

LONG Rotated(const Call& c, PresentationCode code, double orient) {
    // Every offset except the angle keeps its NoOffsets value.
    CodeOffsets o = NoOffsets();
    o.angle = ViewAngle(c, orient);
    return FAILED(Emit(c, code, &o)) ? -1 : 0;
}

// ORIENT for the procedures that leave the symbol out only when the
// attribute is there but unusable, or cannot be fetched at all: 0 means
// draw unrotated, 1 rotated, -1 leave out.
int OrientState(const Call& c, double* orient) {
    ComPtr<IGeoAttribute> a;
    const HRESULT hr = FetchAttribute(c.object, attr::ORIENT, &a);
    // A failed fetch or a null attribute leaves the symbol out.
    if (FAILED(hr) || !a) return -1;
    if (hr != S_OK) return 0;  // absent: drawn without rotation
    // DBL_MAX acts as a sentinel: if GetValue leaves it untouched, the value counts as unusable.
    double v = DBL_MAX;
    if (FAILED(a->GetValue(8, reinterpret_cast<BYTE*>(&v))) || v == DBL_MAX) return -1;
    *orient = v;
    return 1;
}

// 1 gives 1090, 2 gives 1091, and any other value, 0 included, gives 1092.
PresentationCode MarsysCode(int marsys) { return marsys == 1 ? 1090 : marsys == 2 ? 1091 : 1092; }

// --- codes chosen by attributes or by the host, drawn after the fixed ones ---

bool IsPoint(const Call& c) { return Geometry(c) == egtPoint; }
bool IsLine(const Call& c) { return Geometry(c) == egtLines; }
bool IsArea(const Call& c) { return Geometry(c) == egtAreas; }

LONG DamconPoint(const Call& c) {
    // Only points with CATDAM 3 add 313; everything else adds nothing and returns 0.
    return IsPoint(c) && EnumOr0(c.object, attr::CATDAM) == 3 ? DrawSeq(c, S(313)) : 0;
}

LONG ConveyorRadar(const Call& c) {
    if (!IsArea(c)) return 0;
    const int conrad = EnumOr0(c.object, attr::CONRAD);
    // CONRAD 1 gives 299 and 3 gives 301; other values add nothing.
    return conrad == 1 ? DrawSeq(c, S(299)) : conrad == 3 ? DrawSeq(c, S(301)) : 0;
}

LONG FerryCategory(const Call& c) {
    int catfry = 0;
    // An unreadable CATFRY adds nothing; a read value of 1 gives 384 and any other read value
    // gives 385.
    if (!IsArea(c) || !ReadEnum(c.object, attr::CATFRY, &catfry)) return 0;
    return DrawSeq(c, S(catfry == 1 ? 384 : 385));
}

// Points draw the facility's code; every geometry but lines draws the edge
// and then the code.
LONG FishingFacility(const Call& c) {
    const int catfif = EnumOr0(c.object, attr::CATFIF);
    // CATFIF 1 gives 390, 2–4 give 391, and anything else gives 389.
    const PresentationCode code = catfif == 1 ? 390 : (catfif >= 2 && catfif <= 4) ? 391 : 389;
    if (IsPoint(c)) return DrawSeq(c, S(code));
    // Lines already got code 2 from the FSHFAC table row, so nothing is added here.
    if (IsLine(c)) return 0;
    return DrawSeq(c, S(2, code));
}

LONG FortifiedPoint(const Call& c) {
    return IsPoint(c) ? DrawSeq(c, S(IsConspicuous(c.object) ? 409 : 408)) : 0;
}

LONG GatePoint(const Call& c) {
    if (!IsPoint(c)) return 0;
    const int cat = EnumOr0(c.object, attr::CATGAT);
    // CATGAT 2, 3 and 4 give 419, 420 and 421; any other value gives 418.
    return DrawSeq(c, S(cat == 2 ? 419 : cat == 3 ? 420 : cat == 4 ? 421 : 418));
}

LONG HarbourFacility(const Call& c) {
    AttrList list;
    PresentationCode code = 429;
    // The first CATHAF value among 1, 4 and 5 decides, giving 430, 431 or 432; with none of them,
    // or an unreadable list, 429 is drawn for every geometry.
    if (ReadList(c.object, attr::CATHAF, &list))
        for (int i = 0; i < list.count; ++i) {
            const int v = list.v[i];
            if (v == 1 || v == 4 || v == 5) {
                code = v == 1 ? 430 : v == 4 ? 431 : 432;
                break;
            }
        }
    return DrawSeq(c, S(code));
}

// A land point of low position quality adds its mark at the land symbol's
// priority, which a host must give.
LONG LandPointQuality(const Call& c) {
    // Any non-zero reserved byte adds the mark; the IsLowQualityPosition range is not applied
    // here.
    if (!IsPoint(c) || c.metrics->P.abReserved[0] == 0) return 0;
    // Without a host the priority stays -1.
    LONG priority = -1;
    // Only a failed query fails: S_FALSE still gives a priority.
    if (HasHost(c) && (!c.renderer || FAILED(c.renderer->GetCodePriority(448, &priority)))) return -1;
    return FAILED(Emit(c, 449, nullptr, nullptr, priority)) ? -1 : 0;
}

LONG OverheadPipeRadar(const Call& c) {
    const int conrad = EnumOr0(c.object, attr::CONRAD);
    const TMapMetrics_TPC& pc = c.metrics->PC;
    // Requires CONRAD 1 or 3, a line or area geometry, and a first polyline that has at least one
    // point.
    if (!(conrad == 1 || conrad == 3) || !(IsLine(c) || IsArea(c)) || !pc.paPoints || pc.nPolygones == 0 ||
        !pc.anPolyPoints || pc.anPolyPoints[0] == 0)
        return 0;
    // A temporary point metrics carries the first point of the first polyline and is released
    // right after the emit, whatever its result.
    TMapMetrics* point = new__TMapMetrics(egtPoint);
    if (!point) return -1;
    point->P.P = pc.paPoints[0];
    const LONG priority = PlacedPriority(c, 646);
    const HRESULT hr = Emit(c, 645, nullptr, nullptr, priority, point);
    TMapMetrics__Release(point);
    return FAILED(hr) ? -1 : 0;
}

LONG ProductionArea(const Call& c) {
    const int cat = EnumOr0(c.object, attr::CATPRA);
    const bool consp = IsConspicuous(c.object);
    PresentationCode point = 0, area = 0;
    // Only CATPRA 1, 5, 6, 8 and 9 have codes, and for 5, 8 and 9 conspicuousness changes them.
    // Points and lines draw the point code, areas the area code after the table's 2, and other
    // categories add nothing.
    switch (cat) {
        case 1: point = 666; area = 679; break;
        case 5: point = consp ? 663 : 667; area = consp ? 673 : 681; break;
        case 6: point = 668; area = 683; break;
        case 8: point = consp ? 664 : 669; area = consp ? 675 : 685; break;
        case 9: point = consp ? 665 : 670; area = consp ? 677 : 687; break;
        default: break;
    }
    if ((IsPoint(c) || IsLine(c)) && point) return DrawSeq(c, S(point));
    if (IsArea(c) && area) return DrawSeq(c, S(area));
    return 0;
}

LONG RunwayConspicuous(const Call& c) { return IsArea(c) && IsConspicuous(c.object) ? DrawSeq(c, S(2)) : 0; }

LONG SiloPoint(const Call& c) {
    if (!IsPoint(c)) return 0;
    const int cat = EnumOr0(c.object, attr::CATSIL);
    const bool consp = IsConspicuous(c.object);
    PresentationCode code = 856;
    // Example: category 3 gives 848 + 4 = 852 when conspicuous and 853 otherwise. Category 0 gives
    // 857 or 856, and any other category gives 856.
    if (cat >= 1 && cat <= 4) code = 848 + 2 * (cat - 1) + (consp ? 0 : 1);
    else if (cat == 0) code = consp ? 857 : 856;
    return DrawSeq(c, S(code));
}

// Along a line the host repeats the symbol itself; a renderer is asked to
// draw it at the line's first point.
LONG WaterTurbulenceLine(const Call& c) {
    if (!IsLine(c)) return 0;
    if (HasHost(c)) return DrawSeq(c, S(1041));
    if (!c.renderer || !c.metrics->PC.paPoints || c.metrics->PC.nPolygones == 0) return 0;
    // The point array is passed with a single group count of 1, and the renderer handle is 0 when
    // there is no context.
    ULONG group = 1;
    return FAILED(c.renderer->DrawCodeAtPoints(1041, c.context ? c.context->RendererHandle : 0,
                                               c.metrics->PC.paPoints, &group, 1, 0, 0))
               ? -1
               : 0;
}

LONG VegetationArea(const Call& c) {
    if (!IsArea(c)) return 0;
    AttrList list;
    PresentationCode code = 1023;
    if (ReadList(c.object, attr::CATVEG, &list))
        for (int i = 0; i < list.count; ++i) {
            const int v = list.v[i];
            // The first CATVEG value in either range decides: 3–7 map to 1024–1028 and 13–22 to
            // 1029–1038, so 15 gives 1031. Otherwise the code is 1023.
            if (v >= 3 && v <= 7) { code = 1024 + (v - 3); break; }
            if (v >= 13 && v <= 22) { code = 1029 + (v - 13); break; }
        }
    // The priority is the one placed for 1039.
    return FAILED(Emit(c, code, nullptr, nullptr, PlacedPriority(c, 1039))) ? -1 : 0;
}

LONG CurrentArrow(const Call& c) {
    double orient;
    // Without a readable orientation nothing is drawn.
    return ReadOrient(c, &orient) ? Rotated(c, 309, orient) : 0;
}

LONG RecommendedTrackArea(const Call& c) {
    if (!IsArea(c)) return 0;
    const int cattrk = EnumOr0(c.object, attr::CATTRK);
    const int trafic = EnumOr0(c.object, attr::TRAFIC);
    // With neither CATTRK nor TRAFIC set, the unrotated 740 is drawn and no orientation is needed.
    if (cattrk == 0 && trafic == 0) return DrawSeq(c, S(740));
    double orient;
    if (!ReadOrient(c, &orient)) return 0;
    static constexpr PresentationCode kTrack[3][4] = {{745, 748, 751, 754}, {757, 760, 760, 765}, {768, 771, 774, 777}};
    if (trafic < 1 || trafic > 4) return 0;
    // CATTRK 1 selects row 0, 2 selects row 1, and any other value row 2. Example: CATTRK 2 with
    // TRAFIC 3 gives kTrack[1][2] = 760.
    const int row = cattrk == 1 ? 0 : cattrk == 2 ? 1 : 2;
    return Rotated(c, kTrack[row][trafic - 1], orient);
}

LONG RecommendedTrackPoint(const Call& c) {
    double orient;
    // With an orientation the rotated 779 is drawn; without one, the unrotated 778.
    if (ReadOrient(c, &orient)) return Rotated(c, 779, orient);
    return DrawSeq(c, S(778));
}

LONG TwoWayRoutePart(const Call& c) {
    double orient = 0;
    const int state = OrientState(c, &orient);
    if (state < 0) return 0;
    // TRAFIC 4 gives 1010 and anything else 1009; an absent ORIENT draws at angle 0.
    const PresentationCode code = EnumOr0(c.object, attr::TRAFIC) == 4 ? 1010 : 1009;
    return Rotated(c, code, state == 1 ? orient : 0.0);
}

LONG NavigationSystem(const Call& c) {
    int marsys = 0, own = 0;
    // The data set's MARSYS is the default, and a non-zero value on the object itself overrides
    // it.
    ReadDataSetEnum(c.object, attr::MARSYS, &marsys);
    if (ReadEnum(c.object, attr::MARSYS, &own) && own != 0) marsys = own;
    double orient = 0;
    const int state = OrientState(c, &orient);
    if (state < 0) return 0;
    return Rotated(c, MarsysCode(marsys), state == 1 ? orient : 0.0);
}

LONG SymbolByName(const Call& c) {
    AttrText text;
    if (!ReadText(c.object, attr::SCODE, &text)) return 0;
    // SCODE is uppercased in place, so the matches below ignore case.
    for (char* p = text.s; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    PresentationCode code;
    if (std::strcmp(text.s, "IQ130.2") == 0) {
        int marsys = 0;
        // Unlike NavigationSystem, this case reads MARSYS from the data set only.
        ReadDataSetEnum(c.object, attr::MARSYS, &marsys);
        code = MarsysCode(marsys);
    } else if (std::strcmp(text.s, "IM10") == 0) {
        code = 1170;
    } else {
        return 0;
    }
    double orient;
    // A missing orientation draws the symbol at angle 0.
    if (!ReadOrient(c, &orient)) orient = 0;
    return Rotated(c, code, orient);
}

// --- the table ------------------------------------------------------------------

using Chosen = LONG (*)(const Call&);

// A class's codes: `any` for every geometry when set, else those of the
// object's geometry (`other` for a geometry that is no point, line or area);
// then, when given, the codes chosen by `chosen`.
struct FixedRow {
    // The acronym is carried with the row; FindFixed matches on classCode alone.
    const char* acronym;
    LONG classCode;
    Seq any, point, line, area, other;
    // When true, `any` is used and the geometry-specific sequences are ignored.
    bool useAny;
    // May be null; when set, it runs only after the fixed codes have drawn without failure.
    Chosen chosen;
};

constexpr FixedRow Any(const char* acr, LONG cls, Seq s, Chosen chosen = nullptr) {
    // All geometry-specific sequences stay empty because useAny is set.
    return FixedRow{acr, cls, s, kNone, kNone, kNone, kNone, true, chosen};
}
constexpr FixedRow Geo(const char* acr, LONG cls, Seq p, Seq l, Seq a, Chosen chosen = nullptr) {
    return FixedRow{acr, cls, kNone, p, l, a, kNone, false, chosen};
}
// The tide and tidal stream classes: their code alone, after 2 for an area.
constexpr FixedRow Tidal(const char* acr, LONG cls, PresentationCode code) {
    // Also fills `other`, so a geometry that is no point, line or area still draws the code.
    return FixedRow{acr, cls, kNone, S(code), S(code), S(2, code), S(code), false, nullptr};
}

// In class order.
constexpr FixedRow kFixed[] = {
    Geo("AIRARE", 2, S(7), kNone, S(3, 2)),
    Any("BCNCAR", 5, S(1)), Any("BCNISD", 6, S(1)), Any("BCNLAT", 7, S(1)), Any("BCNSAW", 8, S(1)),
    Any("BCNSPP", 9, S(1)),
    Geo("BRIDGE", 11, kNone, S(2), S(2, 118)),
    Any("BOYCAR", 14, S(1)), Any("BOYINB", 15, S(1)), Any("BOYISD", 16, S(1)), Any("BOYLAT", 17, S(1)),
    Any("BOYSAW", 18, S(1)), Any("BOYSPP", 19, S(1)),
    Any("CBLOHD", 21, S(2)), Any("CBLSUB", 22, S(2)),
    Geo("CANALS", 23, S(2), S(2), S(3, 2)),
    Geo("CTSARE", 25, S(251), kNone, S(2, 252)),
    Geo("CAUSWY", 26, kNone, S(2), S(3, 2)),
    Geo("CTNARE", 27, S(263), kNone, S(2, 264)),
    Any("CHKPNT", 28, S(267)), Any("CGUSTA", 29, S(268)), Any("COALNE", 30, S(2)), Any("CONZNE", 31, S(2)),
    Any("COSARE", 32, S(2)), Any("CTRPNT", 33, S(281)),
    Geo("CONVYR", 34, kNone, S(2), S(2), ConveyorRadar),
    Geo("CRANES", 35, S(304), kNone, S(3, 2)),
    Any("CURENT", 36, kNone, CurrentArrow),
    Any("CUSZNE", 37, S(2)),
    Geo("DAMCON", 38, kNone, S(2), S(3, 2), DamconPoint),
    Any("DWRTCL", 40, S(2)),
    Geo("DEPARE", 42, S(2), S(2), S(3)),
    Any("DEPCNT", 43, S(2)), Any("DOCARE", 45, S(3, 2)), Any("DRYDOC", 47, S(3, 2)),
    Geo("DYKCON", 49, kNone, kNone, S(3, 2)),
    Any("EXEZNE", 50, S(2)), Any("FNCLNE", 52, S(2)),
    Geo("FERYRT", 53, kNone, S(2), S(2), FerryCategory),
    Any("FSHZNE", 54, S(3)),
    Geo("FSHFAC", 55, kNone, S(2), kNone, FishingFacility),
    Any("FSHGRD", 56, S(2, 401)),
    Geo("FLODOC", 57, kNone, S(2), S(3, 2)),
    Geo("FORSTC", 59, kNone, S(2), S(3, 2), FortifiedPoint),
    Any("FRPARE", 60, S(2)),
    Geo("GATCON", 61, kNone, S(2), S(3, 2), GatePoint),
    Geo("GRIDRN", 62, kNone, kNone, S(2)), Geo("HRBARE", 63, kNone, kNone, S(2)),
    Any("HRBFAC", 64, kNone, HarbourFacility),
    Geo("HULKES", 65, S(434), kNone, S(3, 2)),
    Any("ICEARE", 66, S(3, 2)), Any("LAKARE", 69, S(3, 2)), Any("LAKSHR", 70, kNone),
    Geo("LNDARE", 71, S(448), S(2), S(3), LandPointQuality),
    Any("LITFLT", 76, S(1)), Any("LITVES", 77, S(1)),
    Geo("LOCMAG", 78, S(536), S(2), S(2, 536)),
    Any("LOKBSN", 79, S(3, 2)),
    Geo("LOGPON", 80, kNone, kNone, S(2)),
    Any("NAVLNE", 85, S(2)), Any("OILBAR", 89, S(2)), Any("PILPNT", 90, S(629)),
    Geo("PILBOP", 91, S(631), kNone, S(2, 631)),
    Any("PIPOHD", 93, S(2), OverheadPipeRadar),
    Geo("PIPSOL", 94, kNone, S(2), kNone),
    Geo("PONTON", 95, kNone, S(2), S(3, 2)),
    Geo("PRDARE", 97, kNone, kNone, S(2), ProductionArea),
    Geo("PYLONS", 98, S(689), kNone, S(3, 2)),
    Any("RADLNE", 99, S(2)), Any("RADRNG", 100, S(2)), Any("RTPBCN", 103, S(698)), Any("RDOSTA", 105, S(709)),
    Any("RAILWY", 106, S(2)),
    Geo("RAPIDS", 107, kNone, S(2), S(3)),
    Any("RCRTCL", 108, S(2)),
    Geo("RECTRC", 109, kNone, S(2), S(2), RecommendedTrackArea),
    Any("RCTLPT", 110, kNone, RecommendedTrackPoint),
    Any("RSCSTA", 111, S(780)), Any("RETRFL", 113, S(799)),
    Geo("RIVERS", 114, kNone, S(2), S(3, 2)),
    Any("RIVBNK", 115, kNone),
    Geo("ROADWY", 116, kNone, S(2), S(3, 2)),
    Geo("RUNWAY", 117, kNone, S(2), S(3), RunwayConspicuous),
    Geo("SNDWAV", 118, S(812), S(2), S(814, 2)),
    Any("SISTAT", 123, S(835)), Any("SISTAW", 124, S(836)),
    Geo("SILTNK", 125, kNone, kNone, S(3, 2), SiloPoint),
    Any("SLOTOP", 126, S(2)),
    Geo("SLOGRD", 127, S(867), kNone, S(3, 2)),
    Geo("SMCFAC", 128, S(871), kNone, S(3, 2, 871)),
    Any("SPRING", 130, S(874)), Any("SQUARE", 131, kNone), Any("STSLNE", 132, S(2)), Any("SWPARE", 134, S(2, 883)),
    Tidal("TS_PRH", 136, 889), Tidal("TS_PNH", 137, 893), Tidal("TS_PAD", 138, 897), Tidal("TS_TIS", 139, 901),
    Any("T_HMON", 140, S(905)),
    Tidal("T_NHMN", 141, 909), Tidal("T_TIMS", 142, 913),
    Geo("TIDEWY", 143, kNone, S(2), kNone),
    Any("TSELNE", 145, S(2)), Any("TSSBND", 146, S(2)), Any("TSEZNE", 150, kNone),
    Geo("TUNNEL", 151, kNone, S(2), S(3, 2)),
    Any("TWRTPT", 152, S(2), TwoWayRoutePart),
    Any("UNSARE", 154, S(3, 2)),
    Geo("VEGATN", 155, kNone, S(2), S(2), VegetationArea),
    Geo("WATTUR", 156, S(1041), S(2), S(2, 1041), WaterTurbulenceLine),
    Geo("WATFAL", 157, kNone, S(2), kNone),
    Geo("WEDKLP", 158, S(1047), kNone, S(2, 1047)),
    Any("M_NSYS", 306, kNone, NavigationSystem),
    Any("M_QUAL", 308, S(2)), Any("$AREAS", 500, kNone), Any("$LINES", 501, S(2)),
    Any("$CSYMB", 502, kNone, SymbolByName),
    Any("", 53355, S(1127)),  // no S-57 acronym
};

// A linear search returning the first row whose classCode matches; an unlisted class gives null,
// and ProcFixed then draws nothing.
const FixedRow* FindFixed(LONG cls) {
    for (const FixedRow& r : kFixed)
        if (r.classCode == cls) return &r;
    return nullptr;
}

const Seq& CodesOf(const FixedRow& row, int geometry) {
    if (row.useAny) return row.any;
    switch (geometry) {
        case egtPoint: return row.point;
        case egtLines: return row.line;
        case egtAreas: return row.area;
        default: return row.other;
    }
}

}  // namespace

LONG ProcFixed(const Call& c) {
    const FixedRow* row = FindFixed(c.classCode);
    if (!row) return 0;
    // A failure in the fixed codes returns -1 before the chosen procedure runs.
    if (DrawSeq(c, CodesOf(*row, Geometry(c))) != 0) return -1;
    // Otherwise the result is the chosen procedure's, or 0 when the row has none.
    return row->chosen ? row->chosen(c) : 0;
}

}  // namespace presentation
