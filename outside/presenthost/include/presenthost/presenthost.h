// Stand-in for the presentation host: its renderer (ISymbolRenderer), the
// host itself (IPresentationHost) and its depth query (IDepthQuery).
//
// Every call the plug-ins make is recorded in order (code, priority,
// metrics, offsets, parameters) so tests can check them, and every drawn
// code is painted into a device context as plain geometry so a chart can be
// looked at: area fills by kind (land, depth areas by depth band against the
// safety contour, restricted areas hatched), lines, a marker with the code
// number at symbol anchors, light sectors, and texts through the platform's
// fonts.  The depth query answers from depth areas the caller adds.
//
// Failure points (platform/faults.h): "presenthost.draw" (DrawCode,
// DrawCodeAtPoints and DrawThrough), "presenthost.priority",
// "presenthost.anchor", "presenthost.extent" and "presenthost.depthquery"
// (IPresentationHost::GetDepthQuery).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "interfaces/chartengine.h"
#include "interfaces/geoprojection.h"
#include "interfaces/presentation.h"
#include "platform/comobject.h"
#include "platform/gdi.h"

namespace presenthost {

struct RecordedParam {
    LONG key = 0;
    VARTYPE vt = VT_EMPTY;
    LONG lVal = 0;
    FLOAT fltVal = 0;
    std::string text;  // for text addresses
};

struct RecordedCall {
    std::string op;  // DrawCode, DrawCodeAtPoints, DrawThrough, GetCodePriority, GetCodeAnchor, GetTextExtent, ...
    LONG code = 0;
    LONG mode = 0;       // DrawThrough
    LONG priority = -1;  // DrawThrough
    LONG kind = 0;       // GetCodeAnchor
    ULONG cookie = 0;
    ULONG_PTR handle = 0;
    bool hasOffsets = false;
    CodeOffsets offsets{};
    bool hasParams = false;  // a list was handed over (it may hold no entry)
    std::vector<RecordedParam> params;
    LONG egt = 0;       // of the metrics, 0 for none
    POINT point{};      // the metrics' first point
    IGeoObject* object = nullptr;  // not referenced
};

class Recorder {
public:
    std::vector<RecordedCall> calls;
    // The codes drawn (DrawCode, DrawCodeAtPoints and DrawThrough mode 0), in order.
    std::vector<LONG> DrawnCodes() const;
    // Only the draws (DrawCode, DrawCodeAtPoints, DrawThrough).
    std::vector<RecordedCall> Draws() const;
    void Clear() { calls.clear(); }
};

// How the drawing reaches pixels: map dots through the viewport (or as they
// are) into the device context.
struct Canvas {
    HDC dc = 0;
    IMapViewport* viewport = nullptr;  // not referenced; null: map dots are pixels
    double safetyContour = 30.0;
};

class SymbolRenderer final : public zl::ComObject<SymbolRenderer, ISymbolRenderer> {
public:
    explicit SymbolRenderer(Recorder* recorder) : recorder_(recorder) {}

    void SetCanvas(const Canvas& canvas) { canvas_ = canvas; }

    // Behaviour a test may set.
    std::map<LONG, LONG> priorities;   // default: the code's own number modulo 100
    std::map<LONG, CodeOffsets> anchors;  // default: {0, 0} with the input angle
    LONG charWidth = 7, textHeight = 12;
    std::set<LONG> failingCodes;  // codes the renderer cannot draw (their draws fail)

    // Paints a code (DrawCode without the record); object may be null.
    void Paint(PresentationCode code, TMapMetrics* metrics, const CodeOffsets* offsets, const CodeParameters* params,
               IGeoObject* object);
    bool CannotDraw(PresentationCode code) const { return failingCodes.count(code) != 0; }

    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT DrawCode(PresentationCode code, ULONG_PTR handle, TMapMetrics* metrics, CodeOffsets* offsets,
                     CodeParameters* params) override;
    HRESULT DrawCodeAtPoints(PresentationCode code, ULONG_PTR handle, POINT* points, ULONG* groupSizes,
                             ULONG groupCount, LONG reserved1, LONG reserved2) override;
    HRESULT GetCodePriority(PresentationCode code, LONG* priority) override;
    HRESULT GetTextExtent(PresentationCode code, ULONG_PTR handle, LONG reserved, LONG* extent,
                          CodeParameters* params) override;
    HRESULT GetCodeAnchor(PresentationCode code, ULONG_PTR handle, LONG kind, CodeOffsets* in, CodeOffsets* out,
                          CodeParameters* params) override;
    HRESULT ConvertTextOffset(LONG x, LONG y, LONG* out) override;

private:
    Recorder* recorder_;
    Canvas canvas_;
};

// The water around objects: depth areas (rings in map dots) with their
// shallower depth DRVAL1.
class DepthQuery final : public zl::ComObject<DepthQuery, IDepthQuery> {
public:
    // Adds the rings of an area metrics (egt 3) with its DRVAL1.
    void AddArea(const TMapMetrics* metrics, double drval1);
    size_t AreaCount() const { return areas_.size(); }
    // The DRVAL1 of the area holding the point; false when none.
    bool DepthAt(POINT p, double* depth) const;

    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT CheckContour(double safetyContour) override;
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT IsInSafeWater(TMapMetrics* metrics, IGeoObject* object) override;
    HRESULT GetDepthUnder(TMapMetrics* metrics, IGeoObject* object, double* depth, LONG reserved) override;

private:
    struct Area {
        std::vector<std::vector<POINT>> rings;
        RECT cover;
        double drval1;
    };
    std::vector<Area> areas_;
    double contour_ = 30.0;
    bool contourSet_ = false;
};

// The host: draws through its renderer (with the object, so fills can be
// chosen by class), and keeps objects handed over for the post-draw pass.
class PresentationHost final : public zl::ComObject<PresentationHost, IPresentationHost> {
public:
    PresentationHost(Recorder* recorder, SymbolRenderer* renderer, DepthQuery* depth)
        : recorder_(recorder), renderer_(renderer), depth_(depth) {}
    ~PresentationHost() override;

    struct HandedOver {
        IGeoObject* object;  // referenced
        ULONG cookie;
    };
    // The objects handed over (mode 1) since the last call; the caller
    // releases them.
    std::vector<HandedOver> TakeHandedOver();

    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT DrawThrough(LONG mode, IGeoObject* object, LONG priority, ISymbolRenderer* renderer, PresentationCode code,
                        TMapMetrics* metrics, CodeOffsets* offsets, CodeParameters* params, ULONG cookie) override;
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT GetDepthQuery(IDepthQuery** query) override;

private:
    Recorder* recorder_;
    SymbolRenderer* renderer_;  // not referenced: the host's own renderer
    DepthQuery* depth_;         // not referenced
    std::vector<HandedOver> handedOver_;
};

// Reads a recorded call's parameters (texts through their addresses).
std::vector<RecordedParam> DecodeParams(const CodeParameters* params);

}  // namespace presenthost
