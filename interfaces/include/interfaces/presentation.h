// The presentation host boundary: what the presentation plug-in (Glyphwork)
// and the predicate plug-in (Procset) exchange with the host chart
// application.  The plug-ins draw nothing themselves; every drawing decision
// is a PresentationCode handed to the host's renderer (ISymbolRenderer) or
// routed through the host (IPresentationHost).  IDepthQuery answers the
// isolated-danger test of the post-draw pass.
//
// 64-bit notes (the interface was 32-bit Windows):
// - HostContext: every field is pointer-sized (the renderer handle and the
//   four fields the plug-in does not touch included), so a host may keep a
//   pointer in any of them.
// - Text parameters (key 2) carry the address of a zero-terminated 8-bit
//   text as VT_UI8 (kCodeParamTextType) instead of VT_UI4: an address does
//   not fit 32 bits.
// - ZL_GPDraw returns LONG_PTR: for an object whose class has no class
//   procedure it returns the object's interface pointer value, which must
//   never be mistaken for 0 (drawn) or -1 (left out / failed); the full
//   pointer value cannot be either.
// - OptionBag, CodeParameters: pointer fields widen to 8 bytes; the field
//   order is kept.  None of these records is written to a file.
#pragma once

#include "interfaces/geo.h"
#include "platform/automation.h"
#include "platform/com.h"

struct IGeoObject;  // the chart engine's object (interfaces/chartengine.h)
struct IGeoProjection;
struct IMapViewport;

// A whole number naming a symbol, line style, area fill, text style or other
// drawing instruction of the renderer.
using PresentationCode = LONG;

// Where the draw-through of the host is called for no code.
inline constexpr PresentationCode kNoPresentationCode = -1;

// Offsets handed with a code.  Callers start from {0, 0, 0, 1, 1}.
struct CodeOffsets {
    LONG dx;     // x offset from the renderer's anchor query
    LONG dy;     // y offset
    LONG angle;  // whole degrees
    LONG unitX;  // always 1
    LONG unitY;  // always 1
};
static_assert(sizeof(CodeOffsets) == 20);

// Key/value pairs handed with a code: entry i is (keys[i], values[i]).
struct CodeParameters {
    VARIANT* values;
    LONG* keys;
    ULONG count;
};

// The host's option list, same shape; the plug-ins only read it.
struct OptionBag {
    VARIANT* values;
    LONG* keys;
    ULONG count;
};

// Parameter keys that the presentation plug-in sends.
inline constexpr LONG kParamValue = 1;    // VT_I4: text style, depth style, light colour value
inline constexpr LONG kParamText = 2;     // kCodeParamTextType: address of a zero-terminated text
inline constexpr LONG kParamLength = 4;   // VT_I4: length or radius in view units
inline constexpr LONG kParamWidth = 5;    // VT_I4: width in renderer units
inline constexpr LONG kParamBearing = 6;  // VT_R4: bearing in degrees
inline constexpr LONG kParamMarker = 7;   // VT_I4: marker value
// The VARIANT type of a text address (VT_UI4 where addresses are 32-bit).
inline constexpr VARTYPE kCodeParamTextType = VT_UI8;

struct IDepthQuery;

// The host's renderer: argument 1 of every export.  The first four
// operations after IUnknown are never called by the plug-ins.
struct ISymbolRenderer : IUnknown {
    ZL_IID(0x6A1D2C01, 0x3B7E, 0x4E52, 0x9A, 0x41, 0x5C, 0x0B, 0x7E, 0x11, 0x20, 0x01);
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT DrawCode(PresentationCode code, ULONG_PTR handle, TMapMetrics* metrics, CodeOffsets* offsets,
                             CodeParameters* params) = 0;
    virtual HRESULT DrawCodeAtPoints(PresentationCode code, ULONG_PTR handle, POINT* points, ULONG* groupSizes,
                                     ULONG groupCount, LONG reserved1, LONG reserved2) = 0;
    virtual HRESULT GetCodePriority(PresentationCode code, LONG* priority) = 0;
    // extent[0] width, extent[1] height.
    virtual HRESULT GetTextExtent(PresentationCode code, ULONG_PTR handle, LONG reserved, LONG* extent,
                                  CodeParameters* params) = 0;
    virtual HRESULT GetCodeAnchor(PresentationCode code, ULONG_PTR handle, LONG kind, CodeOffsets* in,
                                  CodeOffsets* out, CodeParameters* params) = 0;
    virtual HRESULT ConvertTextOffset(LONG x, LONG y, LONG* out) = 0;
};

// Modes of IPresentationHost::DrawThrough.
inline constexpr LONG kDrawThroughDraw = 0;      // draw the code for the object
inline constexpr LONG kDrawThroughHandOver = 1;  // keep the object for the post-draw pass

// The host, when it wants each draw routed through it.
struct IPresentationHost : IUnknown {
    ZL_IID(0x6A1D2C02, 0x3B7E, 0x4E52, 0x9A, 0x41, 0x5C, 0x0B, 0x7E, 0x11, 0x20, 0x01);
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT DrawThrough(LONG mode, IGeoObject* object, LONG priority, ISymbolRenderer* renderer,
                                PresentationCode code, TMapMetrics* metrics, CodeOffsets* offsets,
                                CodeParameters* params, ULONG cookie) = 0;
    virtual HRESULT Reserved6() = 0;
    // The depth query of the post-draw pass, with a reference for the caller.
    virtual HRESULT GetDepthQuery(IDepthQuery** query) = 0;
};

// The water around an object, for the isolated-danger test.
struct IDepthQuery : IUnknown {
    ZL_IID(0x6A1D2C03, 0x3B7E, 0x4E52, 0x9A, 0x41, 0x5C, 0x0B, 0x7E, 0x11, 0x20, 0x01);
    virtual HRESULT Reserved1() = 0;
    // S_OK lets the safe-water test go on.
    virtual HRESULT CheckContour(double safetyContour) = 0;
    virtual HRESULT Reserved2() = 0;
    // S_OK: the object lies in water deeper than the contour last checked.
    virtual HRESULT IsInSafeWater(TMapMetrics* metrics, IGeoObject* object) = 0;
    // S_OK with a depth other than DBL_MAX: the depth of the area under the object.
    virtual HRESULT GetDepthUnder(TMapMetrics* metrics, IGeoObject* object, double* depth, LONG reserved) = 0;
};

// The record the host lays out and passes to every export.  See the 64-bit
// note above: every field is pointer-sized.
struct HostContext {
    ULONG_PTR RendererHandle;  // handed unchanged to the renderer
    ULONG_PTR HostReserved[4]; // not touched by the plug-ins
    IPresentationHost* Host;   // null: draws go to the renderer
    IGeoProjection* Projection;
    IMapViewport* Viewport;    // may be null
};

// The mariner's settings block: made by ZL_GPInit from the options (the
// option key of each field is its order number), passed back to ZL_GPDraw,
// freed by ZL_GPExit.
struct MarinerSettings {
    FLOAT ShallowContour;   // 0, VT_R4, 2.0
    FLOAT SafetyContour;    // 1, VT_R4, 30.0
    FLOAT DeepContour;      // 2, VT_R4, 30.0
    LONG Option3;           // 3, VT_I4, 0
    LONG Option4;           // 4, VT_I4, 0
    LONG SymbolVariant;     // 5, VT_I4, 0
    LONG Option6;           // 6, VT_I4, 0
    FLOAT SafetyDepth;      // 7, VT_R4, 30.0
    LONG Option8;           // 8, VT_I4, 0
    LONG ShowTexts;         // 9, VT_I4, 0
    LONG DangerLevel;       // 10, VT_I4, 2
    LONG LightDescription;  // 11, VT_I4, 0
    LONG FullSectorLegs;    // 12, VT_I4, 0
    double Option13;        // 13, VT_R8, 0.0
    LONG DeferredDangers;   // 14, VT_I4, 0
};

// The six exports of the presentation plug-in (C linkage, found by name).
extern "C" {
using PFN_ZL_GPInit = LONG (*)(ISymbolRenderer* renderer, HostContext* context, OptionBag* options,
                               MarinerSettings** settings);
using PFN_ZL_GPExit = LONG (*)(ISymbolRenderer* renderer, HostContext* context, OptionBag* options,
                               MarinerSettings* settings);
using PFN_ZL_GPDraw = LONG_PTR (*)(ISymbolRenderer* renderer, IGeoObject* object, TMapMetrics* metrics,
                                   HostContext* context, OptionBag* options, ULONG cookie, MarinerSettings* settings);
using PFN_ZL_GPPostInit = LONG (*)(void* unused, HostContext* context, OptionBag* options);
using PFN_ZL_GPPostDraw = LONG (*)(void* unused1, ISymbolRenderer* renderer, void* unused3, IGeoObject* object,
                                   TMapMetrics* metrics, HostContext* context, void* unused7, ULONG cookie);
using PFN_ZL_GPPostExit = LONG (*)();

// The three exports of the predicate plug-in.  kind 0 or 1; the argument is
// passed through to the predicate and not used; only the low 16 bits of
// capacity count.
using PFN_ProcessDFPFunction = HRESULT (*)(LONG kind, IGeoObject* object, LONG_PTR argument);
using PFN_ProcessDFPCount = HRESULT (*)(LONG kind, USHORT* count);
using PFN_ProcessDFPCodes = HRESULT (*)(LONG kind, ULONG capacity, USHORT* codes);
}
