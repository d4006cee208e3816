// Inside the presentation plug-in: the per-call record of a class procedure,
// attribute readers over the chart engine, code emission through the host or
// its renderer, the module-wide draw state, and the class procedures.
#pragma once

#include <algorithm>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "interfaces/chartengine.h"
#include "interfaces/geoprojection.h"
#include "interfaces/presentation.h"
#include "platform/com_ptr.h"

namespace presentation {

// S-57 attribute codes read by the procedures.
namespace attr {
inline constexpr LONG BURDEP = 5, CATACH = 8, CATCBL = 11, CATDAM = 20, CATDIS = 21, CATFRY = 25, CATFIF = 26,
                      CATGAT = 29, CATHAF = 30, CATLND = 34, CATLMK = 35, CATLIT = 37, CATMOR = 40, CATOBS = 42,
                      CATPRA = 48, CATRAS = 51, CATTRK = 54, CATREA = 56, CATSIL = 63, CATSLO = 64, CATVEG = 68,
                      CATWRK = 71, CHARS = 74, COLOUR = 75, COMCHA = 77, CONRAD = 82, CONVIS = 83, CURVEL = 84,
                      DRVAL1 = 87, DRVAL2 = 88, ELEVAT = 90, FUNCTN = 94, HEIGHT = 95, INFORM = 102, JUSTH = 104,
                      LITCHR = 107, LITVIS = 108, MARSYS = 109, NATSUR = 113, NATQUA = 114, OBJNAM = 116,
                      ORIENT = 117, QUASOU = 125, RESTRN = 131, SCAMAX = 132, SCAMIN = 133, SECTR1 = 136,
                      SECTR2 = 137, SIGGRP = 141, SIGPER = 142, STATUS = 149, SCODE = 155, TECSOU = 156,
                      TXSTR = 157, TOPSHP = 171, TRAFIC = 172, VALMAG = 176, VALNMR = 178, VALSOU = 179,
                      WATLEV = 187, CAT_TS = 188, DEPTH_AREA_LINK = 32000, SAFETY_LINK = 32001;
}  // namespace attr

// The per-call record every class procedure receives: the seven arguments of
// the draw export, and the class code that the traversal read.
struct Call {
    ISymbolRenderer* renderer;
    IGeoObject* object;
    TMapMetrics* metrics;
    HostContext* context;
    OptionBag* options;
    ULONG cookie;
    MarinerSettings* settings;
    LONG classCode;
};

using ClassProcedure = LONG (*)(const Call&);
using StructureProcedure = LONG (*)(const Call&);

// --- attributes ------------------------------------------------------------
// Lists are the engine's count-prefixed 16-bit values; at most kMaxList
// values are kept (a longer list is cut, never read past its value size).
inline constexpr int kMaxList = 255;
struct AttrList {
    int count = 0;
    USHORT v[kMaxList];
    bool Contains(int value) const;
};
// Texts are kept up to kMaxText characters.
inline constexpr int kMaxText = 255;
struct AttrText {
    char s[kMaxText + 1] = {};
    bool Empty() const { return s[0] == 0; }
};

// The exports' boundary: no exception leaves the plug-in (a host in C
// cannot catch it); any exception in the body gives the export's failure
// value.
template <class R, class F>
R Guarded(R failure, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// GetAttribute's result with the attribute (released by the owner).
HRESULT FetchAttribute(IGeoObject* object, LONG code, ComPtr<IGeoAttribute>* out);
// A 2-byte value when GetAttribute answers S_OK; else 0 (and false).
bool ReadEnum(IGeoObject* object, LONG code, int* value);
int EnumOr0(IGeoObject* object, LONG code);
// A 2-byte value whenever GetAttribute does not fail ("loose" reading).
int EnumLoose(IGeoObject* object, LONG code);
// 4 bytes when GetAttribute answers S_OK.
bool ReadU32(IGeoObject* object, LONG code, ULONG* value);
// 8-byte double when S_OK; DBL_MAX counts as absent (false).
bool ReadDouble(IGeoObject* object, LONG code, double* value);
// The count-prefixed list value of an attribute, cut at kMaxList values;
// false when its size or value cannot be read or it has no bytes.
bool ListFromAttribute(IGeoAttribute* a, AttrList* list);
// A list read with S_OK, a value size above 0 and a readable value.
bool ReadList(IGeoObject* object, LONG code, AttrList* list);
// A text read with S_OK; an empty text counts as absent.
bool ReadText(IGeoObject* object, LONG code, AttrText* text);
bool ReadDataSetEnum(IGeoObject* object, LONG code, int* value);
bool IsConspicuous(IGeoObject* object);
LONG ClassOf(IGeoObject* object);  // -1 when unreadable

// Slaves one at a time; `visit` returns false to stop.  False when the
// enumeration could not be made.
template <class F>
bool ForEachSlave(IGeoObject* object, F&& visit) {
    IEnumGeoObjectRelations* raw = nullptr;
    if (!object || FAILED(object->EnumSlaves(&raw)) || !raw) return false;
    ComPtr<IEnumGeoObjectRelations> e = ComPtr<IEnumGeoObjectRelations>::Attach(raw);
    for (;;) {
        IGeoObject* slave = nullptr;
        ULONG fetched = 0;
        const HRESULT hr = e->Next(1, &slave, &fetched);
        if (FAILED(hr) || hr == S_FALSE) {
            if (slave) slave->Release();
            break;
        }
        if (!slave) continue;
        ComPtr<IGeoObject> held = ComPtr<IGeoObject>::Attach(slave);
        if (!visit(slave)) break;
    }
    return true;
}

// --- settings ----------------------------------------------------------------
HRESULT LookupOption(OptionBag* bag, LONG key, VARIANT* destination);
LONG OptionLong(OptionBag* bag, LONG key, LONG fallback);
FLOAT OptionFloat(OptionBag* bag, LONG key, FLOAT fallback);
// A settings field, or without a settings block the option of the same key.
LONG SettingLong(const Call& c, LONG MarinerSettings::*field, LONG key, LONG fallback);
FLOAT SettingFloat(const Call& c, FLOAT MarinerSettings::*field, LONG key, FLOAT fallback);

// --- emission ----------------------------------------------------------------
inline CodeOffsets NoOffsets() { return CodeOffsets{0, 0, 0, 1, 1}; }
int Geometry(const Call& c);  // the metrics' egt, 0 without metrics
bool HasHost(const Call& c);
// Draws one code for the call's object (through the host when there is one).
HRESULT Emit(const Call& c, PresentationCode code, CodeOffsets* offsets = nullptr, CodeParameters* params = nullptr,
             LONG priority = -1, TMapMetrics* metrics = nullptr);
// Draws codes in order, each plainly (no offsets, parameters or priority);
// false at the first that fails, leaving the rest undrawn.  The class
// procedures' one way to draw a run of codes.
bool EmitCodes(const Call& c, const PresentationCode* codes, int count);
inline bool EmitCodes(const Call& c, std::initializer_list<PresentationCode> codes) {
    return EmitCodes(c, codes.begin(), static_cast<int>(codes.size()));
}
// The renderer's anchor of a code; zero offsets when the query fails.
CodeOffsets Anchor(const Call& c, PresentationCode code, LONG kind, CodeOffsets* in = nullptr,
                   CodeParameters* params = nullptr);
// The priority of a code as the renderer reports it, -1 when it fails.
LONG RendererPriority(const Call& c, PresentationCode code);
// The priority for a symbol placed on `anchorCode`: asked only with a host.
LONG PlacedPriority(const Call& c, PresentationCode anchorCode);
// ORIENT (or any angle) minus the view's rotation, as whole degrees.
LONG ViewAngle(const Call& c, double degrees);
// Reads ORIENT; false when absent, unreadable or DBL_MAX.
bool ReadOrient(const Call& c, double* degrees);
// A double as a 32-bit integer, truncated toward zero; out-of-range values
// saturate and NaN gives 0 (never an undefined conversion).
LONG TruncToLong(double value);
LONG RoundHalfUp(double value);

// A parameter list built on the stack.
template <int N>
struct Params {
    VARIANT values[N];
    LONG keys[N];
    ULONG count = 0;
    CodeParameters list{values, keys, 0};
    Params();
    ~Params();
    void Clear();
    void AddLong(LONG key, LONG value);
    void AddFloat(LONG key, FLOAT value);
    void AddText(LONG key, const char* text);
    void SetFloat(ULONG index, FLOAT value);
    CodeParameters* get() {
        list.count = count;
        return &list;
    }
};

// --- draw state ----------------------------------------------------------------
inline constexpr int kStructureStackSize = 20;
struct StructureEntry {
    IGeoObject* object;  // not referenced
    LONG structureCode;  // 0 = none
};

#pragma pack(push, 1)
struct LightRecord {
    BYTE litchr;
    char siggrp[16];
};
#pragma pack(pop)
static_assert(sizeof(LightRecord) == 17 && offsetof(LightRecord, siggrp) == 1);

// One light's span in the sector table, with what tells that light apart
// from the others: its engine GUID, or (where the engine gives none) the
// object it was read from, which lives as long as the draw.
struct SectorEntry {
    FLOAT start;
    FLOAT end;
    GUID light;
    const IGeoObject* object;
};

struct LightDrawState {
    LONG counter;
    LONG capacity;
    LightRecord* records;
    LONG recordsUsed;
    SectorEntry* sectors;
    LONG sectorCount;
    LONG flareCounter;
    LONG category;
    LONG colourBits;
    ULONG charMask;
    LONG leastRange;
    LONG greatestRange;
    LONG period;
    LONG height;
    LONG status;
};

struct DrawState {
    LONG depth;
    StructureEntry stack[kStructureStackSize];
    LightDrawState lights;
};
DrawState& State();
void ResetDrawState();

// Reading the structure stack.
// From the entry under the top down to entry 0: the first with a structure code.
const StructureEntry* NearestStructureBelow();
// Entry 0 is the call's object and has a structure code.
bool TopLevelStructure(const Call& c, LONG* code);

// --- dispatch ------------------------------------------------------------------
ClassProcedure FindClassProcedure(LONG classCode);
StructureProcedure FindStructureProcedure(LONG classCode);
LONG GetClassPriority(ISymbolRenderer* renderer, LONG classCode);
// The result of the object's class procedure, or, when its class has none,
// the object's interface pointer value.
LONG_PTR TraverseObject(const Call& c);

// --- shared routines -------------------------------------------------------------
LONG DrawTextCode(const char* prefix, const Call& c, CodeOffsets* offsets, PresentationCode code, LONG priority,
                  LONG value, const char* text);
PresentationCode TextStyleCode(LONG flag, LONG justH);
void SoundingFlags(IGeoObject* object, BYTE quality, LONG* swept, LONG* lowAccuracy);
int IsLowQualityPosition(BYTE quality);
int HasLowQualityChain(const TMapMetrics* metrics);
bool LineMidpoint(const TMapMetrics* metrics, ULONG polyline, POINT* out);
int IsHexDigit(char ch);
BYTE HexPairValue(char first, char second);
PresentationCode RestrictionCode(IGeoObject* object);
int RestrictedAreaGroup(const AttrList* list);
PresentationCode TopmarkCode(IGeoObject* structure, IGeoObject* topmark);
// A chain of a line or area metrics as a metrics of its own (geometry 2),
// holding `pointCount` points from `firstPoint` (the chain record is copied
// whole, its point count set to what was copied).
TMapMetrics* ChainAsMetrics(const TMapMetrics* metrics, ULONG polygon, ULONG chain, const POINT* firstPoint,
                            ULONG pointCount);
// Calls visit(polygon, chain, firstPoint, pointCount) for every chain in
// order.  A chain's points are bounded by its polyline's own point count: a
// chain that claims more gets what the polyline holds (possibly none), so a
// visitor never reads past the point array.
template <class F>
void ForEachChain(const TMapMetrics* m, F&& visit) {
    if (!m || (m->egt != egtLines && m->egt != egtAreas) || !m->PC.aPolygons) return;
    const POINT* points = m->PC.paPoints;
    ULONG polyStart = 0;
    for (ULONG p = 0; p < m->PC.nPolygones; ++p) {
        const TMapMetrics_TPC_Polygon& poly = m->PC.aPolygons[p];
        const ULONG available = m->PC.anPolyPoints ? m->PC.anPolyPoints[p] : 0;
        ULONG offset = 0;
        for (ULONG k = 0; k < poly.nChains && poly.aChains; ++k) {
            const ULONG claimed = poly.aChains[k].nPoints;
            const ULONG count = !points || offset >= available ? 0 : std::min(claimed, available - offset);
            if (!visit(p, k, count ? points + polyStart + offset : nullptr, count)) return;
            offset = offset >= available || claimed >= available - offset ? available : offset + claimed;
        }
        polyStart += available;
    }
}

// --- class procedures by family ---------------------------------------------------
LONG ProcFixed(const Call& c);  // the fixed and attribute-chosen codes
LONG ProcSeabed(const Call& c);
LONG ProcFogSignal(const Call& c);
LONG ProcRadarReflector(const Call& c);
LONG ProcMooring(const Call& c);
LONG StructBuilding(const Call& c);
LONG StructDaymark(const Call& c);
LONG StructLandmark(const Call& c);
LONG StructLight(const Call& c);
LONG StructMooring(const Call& c);
LONG StructPlatform(const Call& c);
LONG StructPile(const Call& c);
LONG StructShoreline(const Call& c);
LONG ProcTextDriven(const Call& c);  // attribute- and text-driven procedures, by class
LONG ProcSoundings(const Call& c);
LONG ProcTexts(const Call& c);
LONG ProcAdmArea(const Call& c);
LONG ProcRestrictedArea(const Call& c);
LONG ProcShorelineConstruction(const Call& c);
void ResolveSharedEdges(ISymbolRenderer* renderer, IGeoObject* object, TMapMetrics* metrics);
LONG ProcLights(const Call& c);
LONG ProcObstruction(const Call& c);
LONG ProcRock(const Call& c);
LONG ProcWreck(const Call& c);
LONG DrawDangerDepth(const Call& c, TMapMetrics* at, double depth, double contour, BYTE quality, bool soundingForm);
// The post-draw pass of one object (the body of ZL_GPPostDraw).
LONG PostDrawDanger(const Call& c, IDepthQuery* query, double contour, LONG dangerLevel);

}  // namespace presentation
