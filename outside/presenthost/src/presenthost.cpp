// The presentation host stand-in: recording, plain drawing, depth query.
#include "presenthost/presenthost.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "platform/faults.h"
#include "platform/oleauto.h"
#include "interfaces/geo.h"

namespace presenthost {

namespace {


// Returns the point that locates a metrics: a point's own point, the first vertex of the first
// piece for lines and areas, or the first 3D point. A null metrics or any other geometry gives {0,
// 0}.
POINT FirstPoint(const TMapMetrics* m) {
    if (!m) return {};
    switch (m->egt) {
        case egtPoint:
            return m->P.P;
        case egtLines:
        case egtAreas:
            return m->PC.paPoints && m->PC.nPolygones ? m->PC.paPoints[0] : POINT{};
        case egt3DPoints:
            return m->P3D.paPoints && m->P3D.nPoints ? m->P3D.paPoints[0].P : POINT{};
        default:
            return {};
    }
}

// Fills the fields that every recorded call shares. The offsets are copied by value, and the
// parameters are decoded now, so texts are stored as strings rather than as addresses.
RecordedCall Record(const char* op, PresentationCode code, const TMapMetrics* metrics, const CodeOffsets* offsets,
                    const CodeParameters* params) {
    RecordedCall r;
    r.op = op;
    r.code = code;
    r.hasOffsets = offsets != nullptr;
    if (offsets) r.offsets = *offsets;
    r.hasParams = params != nullptr;
    r.params = DecodeParams(params);
    r.egt = metrics ? metrics->egt : 0;
    r.point = FirstPoint(metrics);
    return r;
}

// Returns -1 for a null object or a failed get_ClassCode. Paint treats -1 as no class, so none of
// the class-specific colours or fills apply.
LONG ClassOf(IGeoObject* object) {
    LONG cls = -1;
    if (!object || FAILED(object->get_ClassCode(&cls))) return -1;
    return cls;
}

// Only an exact S_OK from GetAttribute counts as present. The value is read as 8 bytes into a
// double that starts at DBL_MAX, so a read that writes nothing, or a stored DBL_MAX, counts as
// absent. The attribute is released on every path, including when GetAttribute returned something
// else but still set it.
bool ReadDouble(IGeoObject* object, LONG code, double* out) {
    IGeoAttribute* a = nullptr;
    if (!object || object->GetAttribute(code, &a) != S_OK || !a) {
        if (a) a->Release();
        return false;
    }
    double v = DBL_MAX;
    const bool ok = SUCCEEDED(a->GetValue(8, reinterpret_cast<BYTE*>(&v))) && v != DBL_MAX;
    a->Release();
    if (ok) *out = v;
    return ok;
}

// Even-odd point in polygon.
bool InRing(const std::vector<POINT>& ring, POINT p) {
    bool inside = false;
    // j trails i and starts at the last vertex, so the closing edge is tested too. An edge toggles
    // the result only if it crosses the horizontal line through p, which also keeps the division's
    // denominator nonzero. Example: square (0,0),(10,0),(10,10),(0,10) with p=(5,5): only the
    // edges at x=10 and x=0 cross, and 5<10 toggles once, so p is inside.
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const POINT a = ring[i], b = ring[j];
        if ((a.y > p.y) != (b.y > p.y)) {
            const double x = a.x + (double(p.y) - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
            if (p.x < x) inside = !inside;
        }
    }
    return inside;
}

// The rings (or polylines) of a metrics as point lists.
std::vector<std::vector<POINT>> Pieces(const TMapMetrics* m) {
    std::vector<std::vector<POINT>> out;
    // The points of all pieces are stored back to back, and anPolyPoints[i] holds the length of
    // piece i. Example: counts {4,3} give points 0–3 and then 4–6. Any other geometry, or a
    // missing array, gives an empty list.
    if (!m || (m->egt != egtLines && m->egt != egtAreas) || !m->PC.paPoints || !m->PC.anPolyPoints) return out;
    ULONG start = 0;
    for (ULONG i = 0; i < m->PC.nPolygones; ++i) {
        const ULONG n = m->PC.anPolyPoints[i];
        out.emplace_back(m->PC.paPoints + start, m->PC.paPoints + start + n);
        start += n;
    }
    return out;
}

// For lines and areas, this is the centre of the cover rectangle by integer division, so left 10
// and right 21 give x 15. Other geometries use FirstPoint.
POINT CoverCentre(const TMapMetrics* m) {
    if (!m) return {};
    if (m->egt == egtLines || m->egt == egtAreas) {
        const RECT& r = m->PC.rcCover;
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    return FirstPoint(m);
}

// Owns the GDI objects created during one Paint and deletes them when it goes out of scope.
class Brushes {
public:
    ~Brushes() {
        for (HGDIOBJ o : owned_) DeleteObject(o);
    }
    HGDIOBJ Keep(HGDIOBJ o) {
        owned_.push_back(o);
        return o;
    }

private:
    std::vector<HGDIOBJ> owned_;
};

}  // namespace

// Copies the value only for VT_I4, VT_R4 and the text type; other entries keep just their key and
// vt. The text type holds a char address in ullVal, and a zero address leaves the text empty. Both
// arrays must hold count entries.
std::vector<RecordedParam> DecodeParams(const CodeParameters* params) {
    std::vector<RecordedParam> out;
    if (!params || !params->keys || !params->values) return out;
    for (ULONG i = 0; i < params->count; ++i) {
        RecordedParam p;
        p.key = params->keys[i];
        const VARIANT& v = params->values[i];
        p.vt = v.vt;
        if (v.vt == VT_I4) p.lVal = v.lVal;
        if (v.vt == VT_R4) p.fltVal = v.fltVal;
        if (v.vt == kCodeParamTextType && v.ullVal) p.text = reinterpret_cast<const char*>(v.ullVal);
        out.push_back(std::move(p));
    }
    return out;
}

// DrawThrough counts as a draw here only in mode 0, so hand-overs and other modes are left out.
std::vector<LONG> Recorder::DrawnCodes() const {
    std::vector<LONG> codes;
    for (const RecordedCall& c : calls)
        if (c.op == "DrawCode" || c.op == "DrawCodeAtPoints" || (c.op == "DrawThrough" && c.mode == 0))
            codes.push_back(c.code);
    return codes;
}

// Unlike DrawnCodes, this keeps DrawThrough calls of every mode.
std::vector<RecordedCall> Recorder::Draws() const {
    std::vector<RecordedCall> out;
    for (const RecordedCall& c : calls)
        if (c.op == "DrawCode" || c.op == "DrawCodeAtPoints" || c.op == "DrawThrough") out.push_back(c);
    return out;
}

// --- renderer ----------------------------------------------------------------

HRESULT SymbolRenderer::DrawCode(PresentationCode code, ULONG_PTR handle, TMapMetrics* metrics, CodeOffsets* offsets,
                                 CodeParameters* params) {
    // The call is recorded before the fault point and the failingCodes check, so failed draws
    // still appear in the record.
    RecordedCall r = Record("DrawCode", code, metrics, offsets, params);
    r.handle = handle;
    recorder_->calls.push_back(std::move(r));
    if (auto hr = zl::faults::Check("presenthost.draw")) return *hr;
    if (CannotDraw(code)) return E_FAIL;
    // There is no object here, so an area drawn with code 3 gets the default grey fill.
    Paint(code, metrics, offsets, params, nullptr);
    return S_OK;
}

HRESULT SymbolRenderer::DrawCodeAtPoints(PresentationCode code, ULONG_PTR handle, POINT* points, ULONG* groupSizes,
                                         ULONG groupCount, LONG, LONG) {
    RecordedCall r;
    r.op = "DrawCodeAtPoints";
    r.code = code;
    r.handle = handle;
    // Only the first point of the first group is recorded and painted, as a single point symbol.
    if (points && groupSizes && groupCount) r.point = points[0];
    recorder_->calls.push_back(std::move(r));
    if (auto hr = zl::faults::Check("presenthost.draw")) return *hr;
    if (CannotDraw(code)) return E_FAIL;
    if (points && groupSizes && groupCount && groupSizes[0]) {
        TMapMetrics m{};
        m.egt = egtPoint;
        m.P.P = points[0];
        Paint(code, &m, nullptr, nullptr, nullptr);
    }
    return S_OK;
}

HRESULT SymbolRenderer::GetCodePriority(PresentationCode code, LONG* priority) {
    RecordedCall r;
    r.op = "GetCodePriority";
    r.code = code;
    recorder_->calls.push_back(std::move(r));
    // The call is recorded even when the out pointer is null. The default priority is the code
    // modulo 100, so code 528 gives 28.
    if (!priority) return E_POINTER;
    if (auto hr = zl::faults::Check("presenthost.priority")) return *hr;
    const auto it = priorities.find(code);
    *priority = it != priorities.end() ? it->second : code % 100;
    return S_OK;
}

HRESULT SymbolRenderer::GetTextExtent(PresentationCode code, ULONG_PTR handle, LONG, LONG* extent,
                                      CodeParameters* params) {
    RecordedCall r = Record("GetTextExtent", code, nullptr, nullptr, params);
    r.handle = handle;
    // Copied rather than moved, because r.params is read below.
    recorder_->calls.push_back(r);
    if (!extent) return E_POINTER;
    if (auto hr = zl::faults::Check("presenthost.extent")) return *hr;
    size_t chars = 0;
    for (const RecordedParam& p : r.params)
        if (p.key == kParamText) chars += p.text.size();
    // The width is all text characters times charWidth, with at least one character. Texts "12"
    // and "5" give 3×7=21, and the height is textHeight (12).
    extent[0] = static_cast<LONG>(chars ? chars : 1) * charWidth;
    extent[1] = textHeight;
    return S_OK;
}

HRESULT SymbolRenderer::GetCodeAnchor(PresentationCode code, ULONG_PTR handle, LONG kind, CodeOffsets* in,
                                      CodeOffsets* out, CodeParameters* params) {
    RecordedCall r = Record("GetCodeAnchor", code, nullptr, in, params);
    r.handle = handle;
    r.kind = kind;
    recorder_->calls.push_back(std::move(r));
    if (!out) return E_POINTER;
    if (auto hr = zl::faults::Check("presenthost.anchor")) return *hr;
    // Without input offsets, this default base is used. The remaining fields, including the angle,
    // pass through unchanged; only dx and dy are replaced, from anchors or with zero.
    const CodeOffsets base = in ? *in : CodeOffsets{0, 0, 0, 1, 1};
    const auto it = anchors.find(code);
    *out = base;
    if (it != anchors.end()) {
        out->dx = it->second.dx;
        out->dy = it->second.dy;
    } else {
        out->dx = 0;
        out->dy = 0;
    }
    return S_OK;
}

HRESULT SymbolRenderer::ConvertTextOffset(LONG x, LONG y, LONG* out) {
    RecordedCall r;
    r.op = "ConvertTextOffset";
    r.point = POINT{x, y};
    recorder_->calls.push_back(std::move(r));
    if (!out) return E_POINTER;
    // Converts text cells to view units, with y negated. (2,1) gives (14,-12) with the default
    // sizes. This method has no fault point.
    out[0] = x * charWidth;
    out[1] = -y * textHeight;
    return S_OK;
}

void SymbolRenderer::Paint(PresentationCode code, TMapMetrics* metrics, const CodeOffsets* offsets,
                           const CodeParameters* params, IGeoObject* object) {
    HDC dc = canvas_.dc;
    // Without a device context or metrics nothing is painted; the callers have already recorded
    // the call.
    if (!dc || !metrics) return;
    auto toView = [&](std::vector<POINT>& pts) {
        if (canvas_.viewport && !pts.empty())
            canvas_.viewport->Map2WinPoints(pts.data(), pts.data(), static_cast<ULONG>(pts.size()));
    };
    const LONG cls = ClassOf(object);
    const std::vector<RecordedParam> ps = DecodeParams(params);
    Brushes keep;
    // All pen, brush and mode changes are undone by RestoreDC. The created objects are deleted by
    // keep's destructor, which runs after RestoreDC has selected the earlier objects back.
    const int saved = SaveDC(dc);

    // Every piece goes into one PolyPolygon with ALTERNATE filling, so inner rings become holes;
    // NULL_PEN leaves the fill without an outline.
    auto fillRings = [&](HBRUSH brush) {
        auto pieces = Pieces(metrics);
        std::vector<POINT> all;
        std::vector<INT> counts;
        for (auto& piece : pieces) {
            toView(piece);
            all.insert(all.end(), piece.begin(), piece.end());
            counts.push_back(static_cast<INT>(piece.size()));
        }
        if (all.empty()) return;
        SelectObject(dc, brush);
        SelectObject(dc, GetStockObject(NULL_PEN));
        SetPolyFillMode(dc, ALTERNATE);
        PolyPolygon(dc, all.data(), counts.data(), static_cast<int>(counts.size()));
    };

    // The anchor of a symbol or text in the view.
    std::vector<POINT> anchor{CoverCentre(metrics)};
    // The anchor is the cover centre in view coordinates; the offsets' dx and dy are then added in
    // view units.
    toView(anchor);
    POINT at = anchor[0];
    if (offsets) {
        at.x += offsets->dx;
        at.y += offsets->dy;
    }

    // Texts one after the other; a depth figure's fraction after a point.
    std::string text;
    for (const RecordedParam& p : ps)
        if (p.key == kParamText) text += (code == 1128 && !text.empty() ? "." : "") + p.text;
    std::vector<LONG> lengths;
    std::vector<FLOAT> bearings;
    LONG colour = -1;
    for (const RecordedParam& p : ps) {
        if (p.key == kParamLength && p.vt == VT_I4) lengths.push_back(p.lVal);
        if (p.key == kParamBearing && p.vt == VT_R4) bearings.push_back(p.fltVal);
        // Only the first VT_I4 value sets the colour: 14 red, 15 green, 16 yellow, and anything
        // else, including none (-1), magenta.
        if (p.key == kParamValue && p.vt == VT_I4 && colour < 0) colour = p.lVal;
    }
    const COLORREF lightColour = colour == 14 ? RGB(220, 0, 0) : colour == 15 ? RGB(0, 160, 0)
                                 : colour == 16 ? RGB(230, 200, 0) : RGB(200, 0, 200);

    // The first matching branch wins, and text comes before the light branches, so a code carrying
    // text is drawn as text even when it is 528, 529 or 530.
    if (code == 3 && metrics->egt == egtAreas) {
        COLORREF fill = RGB(225, 225, 225);
        if (cls == 71) fill = RGB(242, 221, 170);
        // Attribute 87 chooses the fill for class 42. Negative gives green; below the safety
        // contour gives blue, so with 30, a value of 10 is blue; a value of 30, or a missing one,
        // gives the pale fill.
        if (cls == 42) {
            double d1 = 0;
            const bool has = ReadDouble(object, 87, &d1);
            if (has && d1 < 0) fill = RGB(170, 205, 160);
            else if (has && d1 < canvas_.safetyContour) fill = RGB(140, 190, 235);
            else fill = RGB(235, 245, 255);
        }
        fillRings(static_cast<HBRUSH>(keep.Keep(CreateSolidBrush(fill))));
    } else if ((code == 2 || code == 605) && (metrics->egt == egtLines || metrics->egt == egtAreas)) {
        // Code 605 is magenta, then class 43 grey-blue, else dark grey; class 30 is drawn two
        // pixels wide.
        const COLORREF colourLine = code == 605 ? RGB(200, 0, 200) : cls == 43 ? RGB(110, 110, 130) : RGB(40, 40, 40);
        SelectObject(dc, keep.Keep(CreatePen(PS_SOLID, cls == 30 ? 2 : 1, colourLine)));
        for (auto& piece : Pieces(metrics)) {
            toView(piece);
            // Area rings are closed by repeating their first point, and lines stay open. A piece
            // of one point draws nothing.
            if (metrics->egt == egtAreas && !piece.empty()) piece.push_back(piece.front());
            if (piece.size() > 1) Polyline(dc, piece.data(), static_cast<int>(piece.size()));
        }
    } else if (!text.empty()) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, code == 1128 ? RGB(60, 60, 60) : RGB(0, 0, 0));
        TextOutA(dc, at.x, at.y, text.c_str(), static_cast<int>(text.size()));
    } else if (code == 528 && !lengths.empty() && !bearings.empty()) {
        SelectObject(dc, keep.Keep(CreatePen(PS_DOT, 1, RGB(0, 0, 0))));
        const double b = bearings[0] * kRadiansPerDegree;
        const double length = lengths[0] / 4.0;  // view units are fine detail; a quarter shows well
        MoveToEx(dc, at.x, at.y, nullptr);
        // Bearings run clockwise from north with y growing downward, so x adds sin and y subtracts
        // cos. A bearing of 90 with length 400 draws 100 pixels to the right.
        LineTo(dc, at.x + static_cast<int>(std::sin(b) * length), at.y - static_cast<int>(std::cos(b) * length));
    } else if ((code == 529 || code == 530) && !lengths.empty() && bearings.size() >= 2) {
        SelectObject(dc, keep.Keep(CreatePen(code == 530 ? PS_DOT : PS_SOLID, 2, lightColour)));
        // Integer division: a length of 300 gives a radius of 50.
        const int r = static_cast<int>(lengths[0] / 6);
        const double b1 = bearings[0] * kRadiansPerDegree, b2 = bearings[1] * kRadiansPerDegree;
        // Bearings run clockwise from north; the arc runs from b1 to b2.
        SetArcDirection(dc, AD_CLOCKWISE);
        Arc(dc, at.x - r, at.y - r, at.x + r, at.y + r, at.x + static_cast<int>(std::sin(b1) * r),
            at.y - static_cast<int>(std::cos(b1) * r), at.x + static_cast<int>(std::sin(b2) * r),
            at.y - static_cast<int>(std::cos(b2) * r));
    } else {
        // Class 112 areas are hatched first, and then the marker is drawn over them.
        if (cls == 112 && metrics->egt == egtAreas)
            fillRings(static_cast<HBRUSH>(keep.Keep(CreateHatchBrush(HS_DIAGCROSS, RGB(200, 0, 200)))));
        // Codes 516–522 draw a 14-pixel line at the offsets' angle when offsets are given,
        // otherwise a radius-5 circle. They never show a code number.
        const bool flare = code >= 516 && code <= 522;
        const COLORREF marker = flare ? lightColour : code == 607 ? RGB(200, 0, 200) : RGB(0, 0, 0);
        SelectObject(dc, keep.Keep(CreatePen(PS_SOLID, 1, marker)));
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        const int r = flare ? 5 : 3;
        if (flare && offsets) {
            const double b = offsets->angle * kRadiansPerDegree;
            MoveToEx(dc, at.x, at.y, nullptr);
            LineTo(dc, at.x + static_cast<int>(std::sin(b) * 14), at.y - static_cast<int>(std::cos(b) * 14));
        } else {
            // The bottom-right corner of Ellipse is exclusive, hence the +1.
            Ellipse(dc, at.x - r, at.y - r, at.x + r + 1, at.y + r + 1);
        }
        char number[16];
        std::snprintf(number, sizeof number, "%d", static_cast<int>(code));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(90, 90, 90));
        if (!flare) TextOutA(dc, at.x + r + 1, at.y - r, number, static_cast<int>(std::strlen(number)));
    }
    RestoreDC(dc, saved);
}

// --- depth query -------------------------------------------------------------------

void DepthQuery::AddArea(const TMapMetrics* metrics, double drval1) {
    // Only area metrics are kept, and an area without pieces is dropped.
    if (!metrics || metrics->egt != egtAreas) return;
    Area a{Pieces(metrics), metrics->PC.rcCover, drval1};
    if (!a.rings.empty()) areas_.push_back(std::move(a));
}

bool DepthQuery::DepthAt(POINT p, double* depth) const {
    bool found = false;
    for (const Area& a : areas_) {
        // Quick reject against the cover rectangle; its bounds are inclusive.
        if (p.x < a.cover.left || p.x > a.cover.right || p.y < a.cover.top || p.y > a.cover.bottom) continue;
        bool inside = false;
        // The rings toggle the result, so a point inside an inner ring lies outside the area.
        // Rings of fewer than three points are ignored.
        for (const auto& ring : a.rings)
            if (ring.size() >= 3 && InRing(ring, p)) inside = !inside;
        // Overlapping areas: the shallowest answers.
        if (inside && (!found || a.drval1 < *depth)) {
            *depth = a.drval1;
            found = true;
        }
    }
    return found;
}

HRESULT DepthQuery::CheckContour(double safetyContour) {
    if (std::isnan(safetyContour)) return E_INVALIDARG;
    contour_ = safetyContour;
    contourSet_ = true;
    // The contour is stored either way; S_FALSE only reports that no areas exist yet.
    return areas_.empty() ? S_FALSE : S_OK;
}

HRESULT DepthQuery::IsInSafeWater(TMapMetrics* metrics, IGeoObject*) {
    // Answers S_FALSE until CheckContour has run. This method tests the first point, whereas
    // GetDepthUnder tests the cover centre.
    if (!metrics || !contourSet_) return S_FALSE;
    double depth = 0;
    if (!DepthAt(FirstPoint(metrics), &depth)) return S_FALSE;
    // Strictly deeper: with contour 30, a depth of exactly 30 gives S_FALSE.
    return depth > contour_ ? S_OK : S_FALSE;
}

HRESULT DepthQuery::GetDepthUnder(TMapMetrics* metrics, IGeoObject*, double* depth, LONG) {
    if (!depth) return E_POINTER;
    *depth = DBL_MAX;
    if (!metrics) return S_FALSE;
    double d = 0;
    if (!DepthAt(CoverCentre(metrics), &d)) return S_FALSE;
    *depth = d;
    return S_OK;
}

// --- host ----------------------------------------------------------------------

PresentationHost::~PresentationHost() {
    // Releases the references taken by hand-overs that TakeHandedOver never collected.
    for (HandedOver& h : handedOver_) h.object->Release();
}

std::vector<PresentationHost::HandedOver> PresentationHost::TakeHandedOver() {
    std::vector<HandedOver> out;
    // The swap hands the references to the caller and leaves the host's list empty.
    out.swap(handedOver_);
    return out;
}

HRESULT PresentationHost::DrawThrough(LONG mode, IGeoObject* object, LONG priority, ISymbolRenderer* renderer,
                                      PresentationCode code, TMapMetrics* metrics, CodeOffsets* offsets,
                                      CodeParameters* params, ULONG cookie) {
    // Recorded before the fault point and before the mode is examined.
    RecordedCall r = Record("DrawThrough", code, metrics, offsets, params);
    r.mode = mode;
    r.priority = priority;
    r.cookie = cookie;
    r.object = object;
    recorder_->calls.push_back(std::move(r));
    if (auto hr = zl::faults::Check("presenthost.draw")) return *hr;
    // A hand-over takes a reference and keeps the cookie but paints nothing.
    if (mode == kDrawThroughHandOver) {
        if (!object) return E_POINTER;
        object->AddRef();
        handedOver_.push_back(HandedOver{object, cookie});
        return S_OK;
    }
    // A call with no code is recorded but paints nothing.
    if (code == kNoPresentationCode) return S_OK;
    // Paints only through the host's own renderer, passing the object so class colours apply. Any
    // other renderer still gets S_OK but nothing is drawn.
    if (renderer_ && renderer == static_cast<ISymbolRenderer*>(renderer_)) {
        if (renderer_->CannotDraw(code)) return E_FAIL;
        renderer_->Paint(code, metrics, offsets, params, object);
    }
    return S_OK;
}

HRESULT PresentationHost::GetDepthQuery(IDepthQuery** query) {
    if (!query) return E_POINTER;
    *query = nullptr;
    if (auto hr = zl::faults::Check("presenthost.depthquery")) return *hr;
    if (!depth_) return E_FAIL;
    // The caller receives its own reference and must release it.
    depth_->AddRef();
    *query = depth_;
    return S_OK;
}

}  // namespace presenthost
