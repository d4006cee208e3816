// The short class procedures: fixed codes by geometry, codes chosen by one
// or two attributes, and codes rotated by the object's orientation.
#include <cctype>
#include <cstring>

#include "geokit/geokit.h"
#include "glyph.h"

namespace presentation {

namespace {

struct Seq {
    int n;
    PresentationCode c[3];
};
constexpr Seq kNone{0, {}};

struct FixedRow {
    LONG classCode;
    Seq any;  // drawn for every geometry when set
    Seq point, line, area;
    bool useAny;
};

constexpr Seq S(PresentationCode a) { return Seq{1, {a}}; }
constexpr Seq S(PresentationCode a, PresentationCode b) { return Seq{2, {a, b}}; }
constexpr Seq S(PresentationCode a, PresentationCode b, PresentationCode c) { return Seq{3, {a, b, c}}; }
constexpr FixedRow Any(LONG cls, Seq s) { return FixedRow{cls, s, kNone, kNone, kNone, true}; }
constexpr FixedRow Geo(LONG cls, Seq p, Seq l, Seq a) { return FixedRow{cls, kNone, p, l, a, false}; }

// Classes whose codes depend on nothing but the geometry, in class order.
constexpr FixedRow kFixed[] = {
    Geo(2, S(7), kNone, S(3, 2)),
    Any(5, S(1)), Any(6, S(1)), Any(7, S(1)), Any(8, S(1)), Any(9, S(1)),
    Geo(11, kNone, S(2), S(2, 118)),
    Any(14, S(1)), Any(15, S(1)), Any(16, S(1)), Any(17, S(1)), Any(18, S(1)), Any(19, S(1)),
    Any(21, S(2)), Any(22, S(2)),
    Geo(23, S(2), S(2), S(3, 2)),
    Geo(25, S(251), kNone, S(2, 252)),
    Geo(26, kNone, S(2), S(3, 2)),
    Geo(27, S(263), kNone, S(2, 264)),
    Any(28, S(267)), Any(29, S(268)), Any(30, S(2)), Any(31, S(2)), Any(32, S(2)), Any(33, S(281)),
    Geo(35, S(304), kNone, S(3, 2)),
    Any(37, S(2)), Any(40, S(2)),
    Geo(42, S(2), S(2), S(3)),
    Any(43, S(2)), Any(45, S(3, 2)), Any(47, S(3, 2)),
    Geo(49, kNone, kNone, S(3, 2)),
    Any(50, S(2)), Any(52, S(2)), Any(54, S(3)), Any(56, S(2, 401)),
    Geo(57, kNone, S(2), S(3, 2)),
    Any(60, S(2)),
    Geo(62, kNone, kNone, S(2)), Geo(63, kNone, kNone, S(2)),
    Geo(65, S(434), kNone, S(3, 2)),
    Any(66, S(3, 2)), Any(69, S(3, 2)), Any(70, kNone),
    Any(76, S(1)), Any(77, S(1)),
    Geo(78, S(536), S(2), S(2, 536)),
    Any(79, S(3, 2)),
    Geo(80, kNone, kNone, S(2)),
    Any(85, S(2)), Any(89, S(2)), Any(90, S(629)),
    Geo(91, S(631), kNone, S(2, 631)),
    Geo(94, kNone, S(2), kNone),
    Geo(95, kNone, S(2), S(3, 2)),
    Geo(98, S(689), kNone, S(3, 2)),
    Any(99, S(2)), Any(100, S(2)), Any(103, S(698)), Any(105, S(709)), Any(106, S(2)),
    Geo(107, kNone, S(2), S(3)),
    Any(108, S(2)), Any(111, S(780)), Any(113, S(799)),
    Geo(114, kNone, S(2), S(3, 2)),
    Any(115, kNone),
    Geo(116, kNone, S(2), S(3, 2)),
    Geo(118, S(812), S(2), S(814, 2)),
    Any(123, S(835)), Any(124, S(836)), Any(126, S(2)),
    Geo(127, S(867), kNone, S(3, 2)),
    Geo(128, S(871), kNone, S(3, 2, 871)),
    Any(130, S(874)), Any(131, kNone), Any(132, S(2)), Any(134, S(2, 883)), Any(140, S(905)),
    Geo(143, kNone, S(2), kNone),
    Any(145, S(2)), Any(146, S(2)), Any(150, kNone),
    Geo(151, kNone, S(2), S(3, 2)),
    Any(154, S(3, 2)),
    Geo(157, kNone, S(2), kNone),
    Geo(158, S(1047), kNone, S(2, 1047)),
    Any(308, S(2)), Any(500, kNone), Any(501, S(2)), Any(53355, S(1127)),
};

const FixedRow* FindFixed(LONG cls) {
    for (const FixedRow& r : kFixed)
        if (r.classCode == cls) return &r;
    return nullptr;
}

LONG DrawSeq(const Call& c, const Seq& s) {
    for (int i = 0; i < s.n; ++i)
        if (FAILED(Emit(c, s.c[i]))) return -1;
    return 0;
}

#define EMIT(code)                                  \
    do {                                            \
        if (FAILED(Emit(c, (code)))) return -1;     \
    } while (0)

LONG Rotated(const Call& c, PresentationCode code, double orient) {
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
    if (FAILED(hr) || !a) return -1;
    if (hr != S_OK) return 0;  // absent: drawn without rotation
    double v = DBL_MAX;
    if (FAILED(a->GetValue(8, reinterpret_cast<BYTE*>(&v))) || v == DBL_MAX) return -1;
    *orient = v;
    return 1;
}

PresentationCode MarsysCode(int marsys) { return marsys == 1 ? 1090 : marsys == 2 ? 1091 : 1092; }

}  // namespace

LONG ProcFixed(const Call& c) {
    const int g = Geometry(c);
    const bool P = g == egtPoint, L = g == egtLines, A = g == egtAreas;
    switch (c.classCode) {
        case 136: case 137: case 138: case 139: case 141: case 142: {  // traffic separation parts, tidal streams
            static constexpr PresentationCode kCodes[] = {889, 893, 897, 901, 0, 909, 913};
            const PresentationCode code = kCodes[c.classCode - 136];
            if (A) EMIT(2);
            EMIT(code);
            return 0;
        }
        case 38:  // DAMCON
            if (P && EnumOr0(c.object, attr::CATDAM) == 3) EMIT(313);
            if (L) EMIT(2);
            if (A) { EMIT(3); EMIT(2); }
            return 0;
        case 34:  // CONVYR
            if (L) EMIT(2);
            if (A) {
                EMIT(2);
                const int conrad = EnumOr0(c.object, attr::CONRAD);
                if (conrad == 1) EMIT(299);
                else if (conrad == 3) EMIT(301);
            }
            return 0;
        case 53:  // FERYRT
            if (L) EMIT(2);
            if (A) {
                EMIT(2);
                int catfry = 0;
                if (ReadEnum(c.object, attr::CATFRY, &catfry)) EMIT(catfry == 1 ? 384 : 385);
            }
            return 0;
        case 55: {  // FSHFAC
            const int catfif = EnumOr0(c.object, attr::CATFIF);
            const PresentationCode code = catfif == 1 ? 390 : (catfif >= 2 && catfif <= 4) ? 391 : 389;
            if (P) EMIT(code);
            else if (L) EMIT(2);
            else { EMIT(2); EMIT(code); }
            return 0;
        }
        case 59:  // FORSTC
            if (P) EMIT(IsConspicuous(c.object) ? 409 : 408);
            if (L) EMIT(2);
            if (A) { EMIT(3); EMIT(2); }
            return 0;
        case 61: {  // GATCON
            if (P) {
                const int cat = EnumOr0(c.object, attr::CATGAT);
                EMIT(cat == 2 ? 419 : cat == 3 ? 420 : cat == 4 ? 421 : 418);
            }
            if (L) EMIT(2);
            if (A) { EMIT(3); EMIT(2); }
            return 0;
        }
        case 64: {  // HRBFAC
            AttrList list;
            PresentationCode code = 429;
            if (ReadList(c.object, attr::CATHAF, &list))
                for (int i = 0; i < list.count; ++i) {
                    const int v = list.v[i];
                    if (v == 1 || v == 4 || v == 5) {
                        code = v == 1 ? 430 : v == 4 ? 431 : 432;
                        break;
                    }
                }
            EMIT(code);
            return 0;
        }
        case 71:  // LNDARE
            if (P) {
                EMIT(448);
                if (c.metrics->P.abReserved[0] != 0) {
                    LONG priority = -1;
                    if (HasHost(c)) {
                        if (!c.renderer || c.renderer->GetCodePriority(448, &priority) != S_OK) return -1;
                    }
                    if (FAILED(Emit(c, 449, nullptr, nullptr, priority))) return -1;
                }
            }
            if (L) EMIT(2);
            if (A) EMIT(3);
            return 0;
        case 93: {  // PIPOHD
            EMIT(2);
            const int conrad = EnumOr0(c.object, attr::CONRAD);
            if ((conrad == 1 || conrad == 3) && (L || A) && c.metrics->PC.paPoints &&
                c.metrics->PC.nPolygones > 0 && c.metrics->PC.anPolyPoints && c.metrics->PC.anPolyPoints[0] > 0) {
                TMapMetrics* point = new__TMapMetrics(egtPoint);
                if (!point) return -1;
                point->P.P = c.metrics->PC.paPoints[0];
                const LONG priority = PlacedPriority(c, 646);
                const HRESULT hr = Emit(c, 645, nullptr, nullptr, priority, point);
                TMapMetrics__Release(point);
                if (FAILED(hr)) return -1;
            }
            return 0;
        }
        case 97: {  // PRDARE
            const int cat = EnumOr0(c.object, attr::CATPRA);
            const bool consp = IsConspicuous(c.object);
            PresentationCode point = 0, area = 0;
            switch (cat) {
                case 1: point = 666; area = 679; break;
                case 5: point = consp ? 663 : 667; area = consp ? 673 : 681; break;
                case 6: point = 668; area = 683; break;
                case 8: point = consp ? 664 : 669; area = consp ? 675 : 685; break;
                case 9: point = consp ? 665 : 670; area = consp ? 677 : 687; break;
                default: break;
            }
            if ((P || L) && point) EMIT(point);
            if (A) {
                EMIT(2);
                if (area) EMIT(area);
            }
            return 0;
        }
        case 117:  // RUNWAY
            if (L) EMIT(2);
            if (A) {
                EMIT(3);
                if (IsConspicuous(c.object)) EMIT(2);
            }
            return 0;
        case 125: {  // SILTNK
            if (P) {
                const int cat = EnumOr0(c.object, attr::CATSIL);
                const bool consp = IsConspicuous(c.object);
                PresentationCode code = 856;
                if (cat >= 1 && cat <= 4) code = 848 + 2 * (cat - 1) + (consp ? 0 : 1);
                else if (cat == 0) code = consp ? 857 : 856;
                EMIT(code);
            }
            if (A) { EMIT(3); EMIT(2); }
            return 0;
        }
        case 156:  // WATTUR
            if (P) EMIT(1041);
            if (L) {
                EMIT(2);
                if (HasHost(c)) {
                    EMIT(1041);
                } else if (c.renderer && c.metrics->PC.paPoints && c.metrics->PC.nPolygones > 0) {
                    ULONG group = 1;
                    if (FAILED(c.renderer->DrawCodeAtPoints(1041, c.context ? c.context->RendererHandle : 0,
                                                            c.metrics->PC.paPoints, &group, 1, 0, 0)))
                        return -1;
                }
            }
            if (A) { EMIT(2); EMIT(1041); }
            return 0;
        case 155: {  // VEGATN
            if (L) EMIT(2);
            if (A) {
                EMIT(2);
                AttrList list;
                PresentationCode code = 1023;
                if (ReadList(c.object, attr::CATVEG, &list))
                    for (int i = 0; i < list.count; ++i) {
                        const int v = list.v[i];
                        if (v >= 3 && v <= 7) { code = 1024 + (v - 3); break; }
                        if (v >= 13 && v <= 22) { code = 1029 + (v - 13); break; }
                    }
                if (FAILED(Emit(c, code, nullptr, nullptr, PlacedPriority(c, 1039)))) return -1;
            }
            return 0;
        }
        case 36: {  // CURENT
            double orient;
            if (!ReadOrient(c, &orient)) return 0;
            return Rotated(c, 309, orient);
        }
        case 109: {  // RECTRC
            if (L) EMIT(2);
            if (A) {
                const int cattrk = EnumOr0(c.object, attr::CATTRK);
                const int trafic = EnumOr0(c.object, attr::TRAFIC);
                if (cattrk == 0 && trafic == 0) {
                    EMIT(2);
                    EMIT(740);
                    return 0;
                }
                EMIT(2);
                double orient;
                if (!ReadOrient(c, &orient)) return 0;
                static constexpr PresentationCode kTrack[3][4] = {
                    {745, 748, 751, 754}, {757, 760, 760, 765}, {768, 771, 774, 777}};
                if (trafic < 1 || trafic > 4) return 0;
                const int row = cattrk == 1 ? 0 : cattrk == 2 ? 1 : 2;
                return Rotated(c, kTrack[row][trafic - 1], orient);
            }
            return 0;
        }
        case 110: {  // RCTLPT
            double orient;
            if (ReadOrient(c, &orient)) return Rotated(c, 779, orient);
            EMIT(778);
            return 0;
        }
        case 152: {  // TWRTPT
            EMIT(2);
            double orient = 0;
            const int state = OrientState(c, &orient);
            if (state < 0) return 0;
            const PresentationCode code = EnumOr0(c.object, attr::TRAFIC) == 4 ? 1010 : 1009;
            return Rotated(c, code, state == 1 ? orient : 0.0);
        }
        case 306: {  // M_NSYS
            int marsys = 0, own = 0;
            ReadDataSetEnum(c.object, attr::MARSYS, &marsys);
            if (ReadEnum(c.object, attr::MARSYS, &own) && own != 0) marsys = own;
            double orient = 0;
            const int state = OrientState(c, &orient);
            if (state < 0) return 0;
            return Rotated(c, MarsysCode(marsys), state == 1 ? orient : 0.0);
        }
        case 502: {  // $CSYMB
            AttrText text;
            if (!ReadText(c.object, attr::SCODE, &text)) return 0;
            for (char* p = text.s; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
            PresentationCode code;
            if (std::strcmp(text.s, "IQ130.2") == 0) {
                int marsys = 0;
                ReadDataSetEnum(c.object, attr::MARSYS, &marsys);
                code = MarsysCode(marsys);
            } else if (std::strcmp(text.s, "IM10") == 0) {
                code = 1170;
            } else {
                return 0;
            }
            double orient;
            if (!ReadOrient(c, &orient)) orient = 0;
            return Rotated(c, code, orient);
        }
        default:
            break;
    }
    const FixedRow* row = FindFixed(c.classCode);
    if (!row) return 0;
    if (row->useAny) return DrawSeq(c, row->any);
    if (P) return DrawSeq(c, row->point);
    if (L) return DrawSeq(c, row->line);
    if (A) return DrawSeq(c, row->area);
    return 0;
}

}  // namespace presentation
