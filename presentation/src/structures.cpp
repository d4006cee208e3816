// Structure codes (the symbol of a structure that its slaves are placed on)
// and the fog signal, radar reflector and mooring facility procedures.
#include "glyph.h"

namespace presentation {

// Returns a code and emits nothing; a geometry other than a point gives 0. Without FUNCTN the code
// is 143 when conspicuous and 122 otherwise. Otherwise the last FUNCTN value among 20–27, 33 and
// 35 decides. Example: FUNCTN {22} on a non-conspicuous object gives 123 + 4 + 1 = 128.
LONG StructBuilding(const Call& c) {
    if (Geometry(c) != egtPoint) return 0;
    const bool consp = IsConspicuous(c.object);
    AttrList functn;
    if (!ReadList(c.object, attr::FUNCTN, &functn) || functn.count == 0) return consp ? 143 : 122;
    AttrText name;
    const bool named = ReadText(c.object, attr::OBJNAM, &name);
    LONG code = 122;
    for (int i = 0; i < functn.count; ++i) {
        const int f = functn.v[i];
        if (f >= 20 && f <= 27)
            code = 123 + 2 * (f - 20) + (consp ? 0 : 1);
        else if (f == 33)
            code = named ? (consp ? 139 : 140) : 141;
        else if (f == 35)
            code = 142;
    }
    return code;
}

LONG StructDaymark(const Call& c) {
    // The variant is 1 whenever the SymbolVariant setting, read with the arguments 5 and 0, is
    // non-zero; it is added to every base below.
    const LONG v = SettingLong(c, &MarinerSettings::SymbolVariant, 5, 0) != 0 ? 1 : 0;
    switch (EnumOr0(c.object, attr::TOPSHP)) {
        case 19: return 322 + v;
        case 20: return 324 + v;
        case 21: return 326 + v;
        case 24: return 328 + v;
        case 25: return 330 + v;
        default: return 320 + v;
    }
}

// Returns a code and emits nothing; a geometry other than a point gives 0. Without CATLMK the code
// is 461 when conspicuous and 462 otherwise. CATLMK 1 returns at once; other values overwrite the
// code in list order, so the last matching value wins. Example: {4} on a conspicuous object gives
// 482.
LONG StructLandmark(const Call& c) {
    if (Geometry(c) != egtPoint) return 0;
    const bool consp = IsConspicuous(c.object);
    AttrList catlmk, functn;
    const bool hasFunctn = ReadList(c.object, attr::FUNCTN, &functn) && functn.count > 0;
    LONG code = consp ? 461 : 462;
    if (!ReadList(c.object, attr::CATLMK, &catlmk) || catlmk.count == 0) return code;
    for (int i = 0; i < catlmk.count; ++i) {
        const int v = catlmk.v[i];
        switch (v) {
            case 1:
                return consp ? 480 : 463;
            case 3: case 4: case 5: case 6: case 7:
                code = (consp ? 481 : 464) + (v - 3);
                break;
            case 8:
                // A non-conspicuous 8 keeps the code set so far.
                if (consp) code = 469;
                break;
            case 9: case 10:
                code = (consp ? 487 : 470) + (v - 9);
                break;
            case 12: case 13:
                code = (consp ? 489 : 472) + (v - 12);
                break;
            case 15:
                if (!hasFunctn) {
                    code = consp ? 491 : 474;
                } else {
                    // With FUNCTN present, only the values 20 and 21 change the code.
                    for (int k = 0; k < functn.count; ++k)
                        if (functn.v[k] == 20 || functn.v[k] == 21) code = consp ? 497 : 474;
                }
                break;
            case 16: code = consp ? 492 : 475; break;
            case 18: code = consp ? 494 : 477; break;
            case 19: code = consp ? 495 : 478; break;
            case 17:
                if (!hasFunctn) {
                    code = consp ? 493 : 476;
                } else {
                    // Each FUNCTN value overwrites the code, so the last one decides; a
                    // non-conspicuous 21 keeps the code set so far.
                    for (int k = 0; k < functn.count; ++k) {
                        const int f = functn.v[k];
                        if (consp)
                            code = f == 33 ? 501 : (f == 20 || f == 21) ? 499 : 476;
                        else if (f == 33)
                            code = 506;
                        else if (f == 20)
                            code = 507;
                        else if (f != 21)
                            code = 476;
                    }
                }
                break;
            case 20:
                if (!hasFunctn) {
                    code = consp ? 496 : 479;
                } else {
                    // Conspicuous objects change only for FUNCTN 20, 21, 26 and 27, and
                    // non-conspicuous ones only for 20.
                    for (int k = 0; k < functn.count; ++k) {
                        const int f = functn.v[k];
                        if (consp) {
                            if (f == 20 || f == 21) code = 502;
                            else if (f == 26 || f == 27) code = 504;
                        } else if (f == 20) {
                            code = 509;
                        }
                    }
                }
                break;
            default:
                break;
        }
    }
    return code;
}

// The same constant is returned whatever the object's attributes.
LONG StructLight(const Call&) { return 100000; }

LONG StructMooring(const Call& c) {
    if (Geometry(c) != egtPoint) return 0;
    // CATMOR 1, 2, 3 and 5, and 7 have their own codes; every other value gives 558.
    switch (EnumOr0(c.object, attr::CATMOR)) {
        case 1: return 559;
        case 2: return 560;
        case 3: case 5: return 561;
        case 7: return 563;
        default: return 558;
    }
}

LONG StructPlatform(const Call& c) { return Geometry(c) == egtPoint ? 622 : 0; }
LONG StructPile(const Call&) { return 629; }
LONG StructShoreline(const Call& c) { return Geometry(c) == egtPoint ? 823 : 0; }

namespace {

// A symbol placed beside the nearest structure below, or on its own.
LONG PlaceOnStructure(const Call& c, PresentationCode code, LONG kind, bool offsetsWhenAlone) {
    // With no structure below, the code is emitted on its own, with NoOffsets only when
    // offsetsWhenAlone is set. Otherwise it is anchored to the structure's code with the given
    // kind and drawn at the priority placed for that code.
    const StructureEntry* s = NearestStructureBelow();
    if (!s) {
        CodeOffsets o = NoOffsets();
        return FAILED(Emit(c, code, offsetsWhenAlone ? &o : nullptr)) ? -1 : 0;
    }
    CodeOffsets o = Anchor(c, s->structureCode, kind);
    return FAILED(Emit(c, code, &o, nullptr, PlacedPriority(c, s->structureCode))) ? -1 : 0;
}

}  // namespace

LONG ProcFogSignal(const Call& c) { return PlaceOnStructure(c, 406, 2, false); }
// Unlike the fog signal, this passes kind 4 and uses explicit NoOffsets when there is no
// structure.
LONG ProcRadarReflector(const Call& c) { return PlaceOnStructure(c, 695, 4, true); }

LONG ProcMooring(const Call& c) {
    switch (Geometry(c)) {
        case egtPoint: {
            LONG code = 0;
            // A point draws the code reported by TopLevelStructure only when that call succeeds;
            // otherwise nothing is drawn and 0 is returned.
            if (TopLevelStructure(c, &code) && FAILED(Emit(c, code))) return -1;
            return 0;
        }
        case egtLines:
            return FAILED(Emit(c, 2)) ? -1 : 0;
        case egtAreas:
            // Area code 3 is drawn before 2, and a failure of 3 skips 2.
            if (FAILED(Emit(c, 3)) || FAILED(Emit(c, 2))) return -1;
            return 0;
        default:
            return 0;
    }
}

}  // namespace presentation
