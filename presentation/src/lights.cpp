// Lights: flares, sectors with their legs, direction lines, and the light
// description of a structure's lights.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "geokit/geokit.h"
#include "glyph.h"

namespace presentation {

namespace {

// True when the list holds at least one of the values; an empty value list gives false.
bool HasAny(const AttrList& list, std::initializer_list<int> values) {
    for (int v : values)
        if (list.Contains(v)) return true;
    return false;
}

// A flare code with its colour value. The value goes out as a parameter only with code 521, and
// picks the sector radius and leg for 14, 15 and 16.
struct Flare {
    PresentationCode code;
    LONG colourValue;
};

// With one colour, 1, 6 or 11 gives 518/16, 3 gives 519/14 and 4 gives 520/15. With two colours, 1
// paired with 3 or 4 in either order gives 519 or 520 (for example {4,1} gives 520/15). No colour,
// three colours or any other set falls to 521/8.
Flare LightFlareCode(bool hasColour, const AttrList& colour) {
    if (hasColour && colour.count == 1) {
        const int v = colour.v[0];
        if (v == 1 || v == 6 || v == 11) return {518, 16};
        if (v == 3) return {519, 14};
        if (v == 4) return {520, 15};
    }
    if (hasColour && colour.count == 2) {
        const int a = colour.v[0], b = colour.v[1];
        if ((a == 1 && b == 3) || (a == 3 && b == 1)) return {519, 14};
        if ((a == 1 && b == 4) || (a == 4 && b == 1)) return {520, 15};
    }
    return {521, 8};
}

// Indexed by LITCHR 1 to 29, with entry 0 unused; out-of-range codes and empty entries give an
// empty text, which the description skips.
const char* LightCharacterText(int litchr) {
    static const char* const kTexts[] = {
        "",     "F",       "Fl",   "LFl",   "Q",    "VQ",     "UQ",    "Iso",    "Oc",     "IQ",
        "IVQ",  "IUQ",     "Mo",   "FFl",   "Fl+LFl", "AlOc Fl", "FLFl", "AlOc", "AlLFl", "AlFl",
        "Al",   "",        "",     "",      "",     "Q+LFl",  "VQ+LFl", "UQ+LFl", "Al",   "AlF Fl"};
    return litchr >= 1 && litchr <= 29 ? kTexts[litchr] : "";
}

// The sector limits of a light for the sector table: {0, 360} without a
// usable first and second limit.
SectorEntry SectorOf(IGeoObject* light) {
    // Starts as the full circle with a zero GUID; the object pointer is kept for the identity
    // fallback in IsOwnEntry.
    SectorEntry e{0.0f, 360.0f, GUID{}, light};
    // A failed GUID query leaves the zero GUID, so the entry is later matched by object pointer
    // instead.
    if (FAILED(light->get_GUID(&e.light))) e.light = GUID{};
    double s1, s2;
    if (!ReadDouble(light, attr::SECTR1, &s1) || !ReadDouble(light, attr::SECTR2, &s2)) return e;
    // A span crossing north keeps start below end: SECTR1 300 and SECTR2 60 store 300 to 420.
    if (s2 < s1) s2 += 360.0;
    e.start = static_cast<FLOAT>(s1);
    e.end = static_cast<FLOAT>(s2);
    return e;
}

// Whether the entry is the drawn light's own.  Its limits are stored as
// 32-bit floats, so comparing them with the light's own limits would find a
// light inside its own span whenever the first rounds down and the second up.
bool IsOwnEntry(const SectorEntry& e, IGeoObject* light) {
    GUID id{};
    // GUIDs decide only when both the stored and the light's own GUID are nonzero; otherwise
    // pointer identity decides.
    if (e.light != GUID{} && SUCCEEDED(light->get_GUID(&id)) && id != GUID{}) return id == e.light;
    return e.object == light;
}

// Allocates the sector table with room for `capacity` entries, owned by the draw state rather than
// freed here. It then records the parent, when its class is 75, and every class-75 slave, stopping
// once the table is full.
void BuildSectorTable(IGeoObject* parent) {
    LightDrawState& l = State().lights;
    l.sectors = static_cast<SectorEntry*>(std::calloc(static_cast<size_t>(l.capacity), sizeof(SectorEntry)));
    // On allocation failure the table stays absent, and the next sector light tries to build it
    // again.
    if (!l.sectors) return;
    l.sectorCount = 0;
    if (ClassOf(parent) == 75 && l.sectorCount < l.capacity) l.sectors[l.sectorCount++] = SectorOf(parent);
    ForEachSlave(parent, [&](IGeoObject* slave) {
        // Returning false ends the slave walk once every slot is used.
        if (l.sectorCount >= l.capacity) return false;
        if (ClassOf(slave) == 75) l.sectors[l.sectorCount++] = SectorOf(slave);
        return true;
    });
}

// Sets ok to false, and returns 0, when there is no context or viewport or the rotation query
// fails.
double ViewRotation(const Call& c, bool* ok) {
    double rotation = 0;
    *ok = c.context && c.context->Viewport && SUCCEEDED(c.context->Viewport->get_RotationDeg(&rotation));
    return *ok ? rotation : 0.0;
}

// Projects the point `range` along `course` with DirPosComputation, maps the result back and then
// to the window, and measures the pixel distance. Non-point geometry or any failing step gives
// 300.
LONG LegLength(const Call& c, double course, double range) {
    if (!c.context || !c.context->Projection) return 300;
    if (Geometry(c) != egtPoint) return 300;
    // The metrics are in map dots; the length is measured in the view.
    POINT map[2] = {c.metrics->P.P, {}};
    GeoPoint geo[2];
    if (FAILED(c.context->Projection->Map2GeoPoints(map, geo, 1))) return 300;
    if (DirPosComputation(&geo[0], &geo[1], course, range, 0) != 0) return 300;
    if (FAILED(c.context->Projection->Geo2MapPoints(&geo[1], &map[1], 1))) return 300;
    POINT view[2] = {map[0], map[1]};
    // Without a viewport the map dots themselves are measured.
    if (c.context->Viewport && FAILED(c.context->Viewport->Map2WinPoints(map, view, 2))) return 300;
    return TruncToLong(std::hypot(double(view[1].x) - view[0].x, double(view[1].y) - view[0].y));
}

// A bounded text: Append silently stops at kMaxText characters and always leaves the text
// terminated.
struct Description {
    char s[kMaxText + 1] = {};
    size_t n = 0;
    void Append(const char* t) {
        while (*t && n < static_cast<size_t>(kMaxText)) s[n++] = *t++;
        s[n] = 0;
    }
    void Format(const char* format, LONG value) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, format, static_cast<int>(value));
        Append(buffer);
    }
};

// Builds one line from the merged state. For example, category 1, LITCHR 2 with group "(2)",
// colour bits 1|2, period 10, height 15, ranges 5 and 12, and status 2 give "Dir
// Fl(2).WR.10s15m12-5M(occas)".
LONG ComposeLightDescription(const Call& c, LONG structureCode) {
    LightDrawState& l = State().lights;
    Description d;
    if (l.category == 1) d.Append("Dir ");
    if (l.category == 6) d.Append("Aero ");
    // Bit n-1 of charMask stands for LITCHR n; bits whose text is empty (n above 29, or 21 to 24)
    // add nothing.
    for (int n = 1; n <= 32; ++n) {
        if (!(l.charMask & (1u << (n - 1)))) continue;
        const char* abbreviation = LightCharacterText(n);
        if (!*abbreviation) continue;
        d.Append(abbreviation);
        // Only the first record of a LITCHR is ever stored, so at most one group follows each
        // abbreviation.
        for (LONG i = 0; i < l.recordsUsed; ++i)
            if (l.records[i].litchr == n && l.records[i].siggrp[0]) d.Append(l.records[i].siggrp);
        d.Append(".");
    }
    if (l.colourBits) {
        if (l.colourBits & 1) d.Append("W");
        if (l.colourBits & 2) d.Append("R");
        if (l.colourBits & 4) d.Append("G");
        d.Append(".");
    }
    if (l.period) d.Format("%ds", l.period);
    if (l.height) d.Format("%dm", l.height);
    if (l.greatestRange) {
        d.Format("%d", l.greatestRange);
        // A range span prints as "greatest-leastM"; equal or inverted ranges print the greatest
        // alone.
        if (l.greatestRange > l.leastRange)
            d.Format("-%dM", l.leastRange);
        else
            d.Append("M");
    }
    if (l.status == 2 || l.status == 7) d.Append("(occas)");
    else if (l.status == 8) d.Append("(priv)");
    else if (l.status == 11) d.Append("(exting)");
    // Nothing collected means nothing is drawn.
    if (d.n == 0) return 0;
    // A light without a structure is placed without an anchor query.
    CodeOffsets anchor = structureCode ? Anchor(c, structureCode, 1) : NoOffsets();
    CodeOffsets o{anchor.dx + 5, anchor.dy, 0, 1, 1};
    // Drawn as code 1135 with value 2, five units right of the structure's kind-1 anchor.
    return DrawTextCode(nullptr, c, &o, 1135, -1, 2, d.s);
}

// Merges this light's attributes into the state shared by all lights of the structure, and draws
// the description only when the counter has reached 0.
LONG CollectLightDescription(const Call& c, LONG structureCode) {
    LightDrawState& l = State().lights;
    double valnmr;
    if (ReadDouble(c.object, attr::VALNMR, &valnmr)) {
        // Compared before rounding: a VALNMR of 4.6 becomes 5.
        if (valnmr < l.leastRange) l.leastRange = RoundHalfUp(valnmr);
        if (valnmr > l.greatestRange) l.greatestRange = RoundHalfUp(valnmr);
    }
    AttrList list;
    // The first light carrying CATLIT 1 or 6 fixes the category; later lights cannot change it.
    if (l.category == 0 && ReadList(c.object, attr::CATLIT, &list))
        for (int i = 0; i < list.count; ++i)
            if (list.v[i] == 1 || list.v[i] == 6) {
                l.category = list.v[i];
                break;
            }
    // Colours accumulate as bits: 1 or 6 set bit 1 (W), 3 or 11 set bit 2 (R), and 4 sets bit 4
    // (G).
    if (ReadList(c.object, attr::COLOUR, &list)) {
        if (HasAny(list, {1, 6})) l.colourBits |= 1;
        if (HasAny(list, {3, 11})) l.colourBits |= 2;
        if (list.Contains(4)) l.colourBits |= 4;
    }
    const int litchr = EnumOr0(c.object, attr::LITCHR);
    if (litchr != 0) {
        // The modulo keeps the shift below 32 bits.
        l.charMask |= 1u << ((litchr - 1) % 32);
        AttrText group;
        // A failed read leaves the text empty, and the record is still stored with an empty group.
        ReadText(c.object, attr::SIGGRP, &group);
        bool known = false;
        for (LONG i = 0; i < l.recordsUsed; ++i)
            if (l.records[i].litchr == static_cast<BYTE>(litchr)) known = true;
        // A group longer than 15 characters cannot fit siggrp with its terminator, so no record is
        // made for it.
        if (!known && std::strlen(group.s) <= 15 && l.records && l.recordsUsed < l.capacity) {
            LightRecord& r = l.records[l.recordsUsed++];
            r.litchr = static_cast<BYTE>(litchr);
            std::memcpy(r.siggrp, group.s, std::strlen(group.s) + 1);
        }
    }
    double value;
    // For period, height and status, the first light that has a value wins.
    if (l.period == 0 && ReadDouble(c.object, attr::SIGPER, &value)) l.period = RoundHalfUp(value);
    if (l.height == 0 && ReadDouble(c.object, attr::HEIGHT, &value)) l.height = RoundHalfUp(value);
    // Only statuses 2, 7, 8 and 11 are kept, the ones the description prints.
    if (l.status == 0 && ReadList(c.object, attr::STATUS, &list) && list.count > 0) {
        const int s = list.v[0];
        if (s == 2 || s == 7 || s == 8 || s == 11) l.status = s;
    }
    if (l.counter > 0) return 0;
    return ComposeLightDescription(c, structureCode);
}

}  // namespace

// Anchors the light to the nearest structure below it on the stack. Codes 516 and 517 come from
// CATLIT; otherwise the light is all-round, directional or a flare with the code from its colours,
// or a sector drawn as an arc and two legs. The counter is decremented only after drawing
// succeeds.
LONG ProcLights(const Call& c) {
    LightDrawState& l = State().lights;
    // The settings fall back to option keys 11 and 12, and both default to off.
    const bool description = SettingLong(c, &MarinerSettings::LightDescription, 11, 0) != 0;
    const bool fullLegs = SettingLong(c, &MarinerSettings::FullSectorLegs, 12, 0) != 0;
    Params<6> params;

    const StructureEntry* structure = NearestStructureBelow();
    IGeoObject* parent = structure ? structure->object : nullptr;
    const LONG structureCode = structure ? structure->structureCode : 0;
    CodeOffsets offsets = structureCode ? Anchor(c, structureCode, 0) : NoOffsets();

    // Classification.
    double valnmr = 9.0;
    // VALNMR defaults to 9 and serves only as the range for full legs.
    ReadDouble(c.object, attr::VALNMR, &valnmr);
    double orient = 0;
    const bool hasOrient = ReadOrient(c, &orient);
    AttrList catlit, colour;
    const bool hasCatlit = ReadList(c.object, attr::CATLIT, &catlit);
    PresentationCode code = 0;
    LONG colourValue = 0;
    bool hasOrientation = false, direction = false, sector = false;
    double orientation = 0, s1 = 0, s2 = 0;
    LONG arcKind = 1;
    PresentationCode overlap = 523;
    // The first CATLIT of 8, 11 or 9 decides, and the loop stops there.
    if (hasCatlit)
        for (int i = 0; i < catlit.count && !code; ++i) {
            if (catlit.v[i] == 8 || catlit.v[i] == 11) code = 516;
            else if (catlit.v[i] == 9) code = 517;
        }
    if (!code) {
        const bool hasColour = ReadList(c.object, attr::COLOUR, &colour) && colour.count > 0;
        const bool has1 = ReadDouble(c.object, attr::SECTR1, &s1);
        const bool has2 = ReadDouble(c.object, attr::SECTR2, &s2);
        const Flare flare = LightFlareCode(hasColour, colour);
        code = flare.code;
        colourValue = flare.colourValue;
        if (has1 || has2) {
            // A missing limit (either one) makes both limits 0: an all-round light.
            if (!has1 || !has2) s1 = s2 = 0;
            // Spans under 1 degree or exactly 360 degrees count as all-round, for example limits 0
            // and 360.
            if (std::fabs(s2 - s1) < 1.0 || std::fabs(s2 - s1) == 360.0) {
                hasOrientation = true;
                orientation = 135.0;
            } else {
                sector = true;
                // Built at most once, and only with a structure below the light and a nonzero
                // capacity.
                if (l.capacity != 0 && !l.sectors && parent) BuildSectorTable(parent);
                if (s2 < s1) s2 += 360.0;
                // The light gets 524 when another light's span strictly contains its own: this
                // 100-200 inside another's 90-270.
                for (LONG i = 0; i < l.sectorCount; ++i)
                    if (!IsOwnEntry(l.sectors[i], c.object) && l.sectors[i].start < s1 && l.sectors[i].end > s2)
                        overlap = 524;
                AttrList litvis;
                // LITVIS 3, 7 or 8 switches the arc to code 530 with colour value 2.
                if (ReadList(c.object, attr::LITVIS, &litvis) && HasAny(litvis, {3, 7, 8})) {
                    arcKind = 2;
                    colourValue = 2;
                }
            }
        } else {
            const bool wide = l.capacity > 1 || (hasColour && HasAny(colour, {1, 6, 11}));
            // For CATLIT 1, 4, 12, 13 or 16, ORIENT gives a direction line at ORIENT+180; without
            // ORIENT the light becomes code 522 with no colour.
            if (hasCatlit && HasAny(catlit, {1, 4, 12, 13, 16})) {
                double again;
                if (ReadOrient(c, &again)) {
                    orientation = again + 180.0;
                    hasOrientation = true;
                    direction = true;
                } else {
                    code = 522;
                    colourValue = 0;
                }
            } else {
                // Successive flares fan out by 45 degrees: the first at 135 (wide) or 225, the
                // second at 180 or 270.
                orientation = l.flareCounter * 45.0 + (wide ? 135.0 : 225.0);
                hasOrientation = true;
                ++l.flareCounter;
            }
        }
    }

    bool rotated = false;
    const double rotation = ViewRotation(c, &rotated);
    if (!sector) {
        if (hasOrientation) {
            // The view rotation is taken off only when the light has ORIENT; flares fanned without
            // it keep their angle.
            if (rotated && hasOrient) orientation -= rotation;
            offsets.angle = TruncToLong(orientation);
        } else {
            offsets.angle = 0;
        }
        if (hasOrientation && direction) {
            // The direction line is 250 long and is drawn before the light's own code.
            params.AddLong(kParamLength, 250);
            params.AddFloat(kParamBearing, static_cast<FLOAT>(orientation));
            if (FAILED(Emit(c, 528, nullptr, params.get()))) return -1;
        }
        if (code == 521) params.AddLong(kParamValue, colourValue);
        if (FAILED(Emit(c, code, &offsets, params.get()))) return -1;
    } else {
        // S-57 sector limits are bearings from seaward toward the light, so 180 turns them outward
        // from it.
        s1 += 180.0;
        s2 += 180.0;
        if (rotated) {
            s1 -= rotation;
            s2 -= rotation;
        }
        LONG leg;
        // Full legs follow the projected nominal range. Otherwise the leg is 350 for an overlapped
        // sector of colour value 14, 15 or 16, and 300 for any other.
        if (fullLegs)
            leg = LegLength(c, s1, valnmr);
        else
            leg = (colourValue == 14 || colourValue == 15 || colourValue == 16) && overlap == 524 ? 350 : 300;
        LONG radius;
        // An overlapped sector always gets radius 200; otherwise the radius depends on the colour
        // value.
        switch (colourValue) {
            case 14: radius = overlap == 524 ? 200 : 120; break;
            case 15: radius = overlap == 524 ? 200 : 100; break;
            case 16: radius = overlap == 524 ? 200 : 150; break;
            default: radius = 100; break;
        }
        params.AddLong(kParamLength, radius);
        params.AddFloat(kParamBearing, static_cast<FLOAT>(s1));
        params.AddFloat(kParamBearing, static_cast<FLOAT>(s2));
        params.AddLong(kParamValue, colourValue);
        if (FAILED(Emit(c, arcKind == 1 ? 529 : 530, nullptr, params.get()))) return -1;
        // The two legs share one list: length at index 0 and bearing at index 1, which the second
        // leg overwrites with s2.
        params.Clear();
        params.AddLong(kParamLength, leg);
        params.AddFloat(kParamBearing, static_cast<FLOAT>(s1));
        if (FAILED(Emit(c, 528, nullptr, params.get()))) return -1;
        params.SetFloat(1, static_cast<FLOAT>(s2));
        if (FAILED(Emit(c, 528, nullptr, params.get()))) return -1;
    }

    // Decrementing before the description lets the description be composed when this light brings
    // the counter to 0.
    --l.counter;
    return description ? CollectLightDescription(c, structureCode) : 0;
}

}  // namespace presentation
