// The danger search.
//
// Masks are one-bit DIB sections (bottom-up: map row y is bitmap row
// 1023 - y; a set bit is white) drawn through the platform's GDI, so fills
// follow GDI's rules.  An overlap test is one pass of 32,768 word-wise ANDs
// after one flush.  The settings are read without a lock; the list is
// locked only to flush and to insert.  The geodesics of the measuring are
// solved by helper threads while the drawing goes on; a measured danger
// joins the list once they are all known, in the order the dangers were
// found, so the list is the same as when each was measured at once.
#include "danger_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "dib_projection.h"
#include "helper_threads.h"
#include "platform/com_call.h"
#include "platform/connpoint.h"
#include "platform/gdi.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/parallel.h"

namespace safety {
namespace {

constexpr size_t kMaskBytes = size_t(kMaskSize) * kMaskSize / 8;  // 131,072
constexpr LONG kNoPixel = -32768;
constexpr ULONG kChainNotBoundary = 4;
constexpr ULONG kChainShown = 8;
constexpr double kFarAway = 100000.0;  // nautical miles
constexpr unsigned kMostMeasuringThreads = 4;  // the caller and three helpers
// The last search's dangers let go of after each object once helpers work.
constexpr size_t kReleasedPerObject = 4;

bool InMask(POINT p) { return p.x >= 0 && p.x < kMaskSize && p.y >= 0 && p.y < kMaskSize; }

size_t ByteOf(POINT p) { return size_t(kMaskSize - 1 - p.y) * (kMaskSize / 8) + size_t(p.x / 8); }
BYTE BitOf(POINT p) { return BYTE(0x80 >> (p.x % 8)); }
bool Test(const BYTE* bits, POINT p) { return bits[ByteOf(p)] & BitOf(p); }
void Set(BYTE* bits, POINT p) { bits[ByteOf(p)] |= BitOf(p); }

// The map rows [lo, hi] that an object's drawing touched (within the mask);
// the object mask is zero elsewhere, so overlap tests and clearing look at
// those rows only.
struct Rows {
    LONG lo = kMaskSize, hi = -1;
    void Add(LONG y0, LONG y1) {
        // One row of margin either side, kept inside the mask (and clear of
        // overflow for points far outside it).
        lo = std::min<LONG>(lo, y0 > 0 ? y0 - 1 : 0);
        hi = std::max<LONG>(hi, y1 < kMaskSize - 1 ? y1 + 1 : kMaskSize - 1);
    }
    bool Empty() const { return hi < lo; }
    size_t FirstByte() const { return size_t(kMaskSize - 1 - hi) * (kMaskSize / 8); }
    size_t Bytes() const { return Empty() ? 0 : size_t(hi - lo + 1) * (kMaskSize / 8); }
};

// The rows of the points that a drawing ran through: fills and cosmetic
// lines stay within their points' rows, so this bounds what was drawn
// whatever box the engine gave (an engine need not fill it).
void AddPointRows(const POINT* points, size_t n, Rows* rows) {
    if (n == 0) return;
    LONG lo = points[0].y, hi = points[0].y;
    for (size_t i = 1; i < n; ++i) {
        lo = std::min(lo, points[i].y);
        hi = std::max(hi, points[i].y);
    }
    rows->Add(lo, hi);
}

bool Overlap(const BYTE* a, const BYTE* b, const Rows& rows) {
    const auto* wa = reinterpret_cast<const std::uint32_t*>(a + rows.FirstByte());
    const auto* wb = reinterpret_cast<const std::uint32_t*>(b + rows.FirstByte());
    for (size_t i = 0; i < rows.Bytes() / 4; ++i)
        if (wa[i] & wb[i]) return true;
    return false;
}

bool AnyBit(const BYTE* a) {
    const auto* w = reinterpret_cast<const std::uint32_t*>(a);
    for (size_t i = 0; i < kMaskBytes / 4; ++i)
        if (w[i]) return true;
    return false;
}

LONG WrapAdd(LONG a, LONG b) { return LONG(std::uint32_t(a) + std::uint32_t(b)); }

// A one-bit 1024 x 1024 DIB section with the colour table black, white.
HBITMAP CreateMask(HDC dc, BYTE** bits) {
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[2];
    } info{};
    info.h = {40, kMaskSize, kMaskSize, 1, 1, BI_RGB, DWORD(kMaskBytes), 1024, 1024, 2, 0};
    info.colours[0] = {0, 0, 0, 0};
    info.colours[1] = {255, 255, 255, 0};
    void* p = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &p, 0, 0);
    if (!bmp || !p) {
        if (bmp) DeleteObject(bmp);
        return 0;
    }
    *bits = static_cast<BYTE*>(p);
    std::memset(*bits, 0, kMaskBytes);
    return bmp;
}

// Masks kept from one search for the next: a new one costs the allocation
// and clearing of its DIB section, as much as a small search's drawing.
// Searches on several threads at once each take masks of their own.
class SpareMasks {
public:
    SpareMasks() = default;
    SpareMasks(const SpareMasks&) = delete;
    SpareMasks& operator=(const SpareMasks&) = delete;
    ~SpareMasks() {
        for (const Mask& m : spare_) DeleteObject(m.bitmap);
    }
    // A mask whose bits are clear (with `clear`; else as they were left),
    // or 0 when none can be made.
    HBITMAP Take(HDC dc, BYTE** bits, bool clear = true) {
        {
            std::lock_guard<std::mutex> l(lock_);
            if (!spare_.empty()) {
                const Mask m = spare_.back();
                spare_.pop_back();
                *bits = m.bits;
                if (clear) std::memset(m.bits, 0, kMaskBytes);
                return m.bitmap;
            }
        }
        return CreateMask(dc, bits);
    }
    // Takes back a mask that no DC holds selected.
    void Give(HBITMAP bitmap, BYTE* bits) {
        if (!bitmap) return;
        {
            std::lock_guard<std::mutex> l(lock_);
            if (bits && spare_.size() < kKept) {
                spare_.push_back({bitmap, bits});
                return;
            }
        }
        DeleteObject(bitmap);
    }

private:
    static constexpr size_t kKept = 8;
    struct Mask {
        HBITMAP bitmap;
        BYTE* bits;
    };
    std::mutex lock_;
    std::vector<Mask> spare_;
};

SpareMasks& Spares() {
    static SpareMasks spares;
    return spares;
}

// A pixel that a drawing of the points certainly sets and that is set in the
// mask: the start of every segment that moves (a cosmetic pen plots the first
// pixel of each segment and leaves the last out), within the mask. Finding
// one decides an overlap test without drawing: a polyline sets these pixels,
// and so does the outline that a polygon fill draws with the white pen.
bool SegmentStartIn(const BYTE* mask, const POINT* pts, size_t n, bool closed) {
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i + 1 < n ? i + 1 : 0;
        if (j == 0 && !closed) break;
        const POINT a = pts[i], b = pts[j];
        if ((a.x != b.x || a.y != b.y) && InMask(a) && Test(mask, a)) return true;
    }
    return false;
}

// Whether a mask has a set pixel in map row y among columns [x0, x1).
bool AnyInRow(const BYTE* mask, LONG y, LONG x0, LONG x1) {
    x0 = std::max<LONG>(x0, 0);
    x1 = std::min<LONG>(x1, kMaskSize);
    if (x0 >= x1) return false;
    const BYTE* row = mask + size_t(kMaskSize - 1 - y) * (kMaskSize / 8);
    for (LONG x = x0; x < x1;) {
        if (x % 8 == 0 && x + 8 <= x1) {
            if (row[x / 8]) return true;
            x += 8;
            continue;
        }
        if (row[x / 8] & (0x80 >> (x % 8))) return true;
        ++x;
    }
    return false;
}

// Whether the alternate fill of the rings sets a pixel of map row y that is
// set in the mask. The row's crossings are found as the platform's polygon
// fill finds them (an edge counts from its upper end's row centre on, up to
// but not at its lower end's; a pixel is in when its centre lies in
// [x, x')), so a true answer is the fill's own.
bool FillMeetsRow(const BYTE* mask, const TMapMetrics& mm, LONG y, std::vector<LONG>* xs) {
    const TMapMetrics_TPC& pc = mm.PC;
    const double yc = y + 0.5;
    xs->clear();
    const POINT* at = pc.paPoints;
    for (ULONG r = 0; r < pc.nPolygones; at += pc.anPolyPoints[r], ++r) {
        const size_t n = pc.anPolyPoints[r];
        for (size_t i = 0; i < n; ++i) {
            POINT p = at[i], q = at[(i + 1) % n];
            if (p.y == q.y) continue;
            if (p.y > q.y) std::swap(p, q);
            const double x0 = p.x, y0 = p.y, dx = double(q.x) - double(p.x), dy = double(q.y) - double(p.y);
            if (!(y0 <= yc && yc < double(q.y))) continue;
            const double x = std::clamp(x0 + (yc - y0) * dx / dy, -4.0, double(kMaskSize) + 4.0);
            xs->push_back(LONG(std::ceil(x - 0.5)));
        }
    }
    std::sort(xs->begin(), xs->end());
    for (size_t i = 0; i + 1 < xs->size(); i += 2)
        if (AnyInRow(mask, y, (*xs)[i], (*xs)[i + 1])) return true;
    return false;
}

// Fills every ring of lines/areas metrics at once; `counts` is the caller's
// to keep from one fill to the next.
void FillRings(HDC dc, const TMapMetrics& mm, std::vector<INT>* counts) {
    const TMapMetrics_TPC& pc = mm.PC;
    if (!pc.paPoints || !pc.anPolyPoints || pc.nPolygones == 0) return;
    counts->assign(pc.anPolyPoints, pc.anPolyPoints + pc.nPolygones);
    PolyPolygon(dc, pc.paPoints, counts->data(), int(counts->size()));
}

// The last zone's mask, by the zone's pixels: searches that follow own ship
// with one zone shape draw the same zone into the same square each time,
// and its fill is the dearest drawing of a search.
class ZoneMaskCache {
public:
    // Copies the mask of `zone` into `bits` when it is the one kept.
    bool Take(const std::vector<POINT>& zone, BYTE* bits) {
        std::lock_guard<std::mutex> l(lock_);
        if (bits_.empty() || !Same(zone)) return false;
        std::memcpy(bits, bits_.data(), kMaskBytes);
        return true;
    }
    void Keep(const std::vector<POINT>& zone, const BYTE* bits) {
        std::lock_guard<std::mutex> l(lock_);
        zone_ = zone;
        bits_.assign(bits, bits + kMaskBytes);
    }

private:
    bool Same(const std::vector<POINT>& zone) const {
        return zone.size() == zone_.size() && std::equal(zone.begin(), zone.end(), zone_.begin(), [](POINT a, POINT b) {
                   return a.x == b.x && a.y == b.y;
               });
    }
    std::mutex lock_;
    std::vector<POINT> zone_;
    std::vector<BYTE> bits_;
};

ZoneMaskCache& ZoneMasks() {
    static ZoneMaskCache cache;
    return cache;
}

// --- the drawing-stream sink ----------------------------------------------------

class DrawStreamSink final : public IGeoDrawStream {
public:
    DrawStreamSink(HDC dc, BYTE* zoneBits) : dc_(dc), zone_(zoneBits), current_(zoneBits) {}
    ~DrawStreamSink() {
        for (Entry& e : entries_) Spares().Give(e.bitmap, e.bits);
    }

    BYTE* Current() const { return current_; }
    // The mask of the data set's entry: found (with its mask, which may be null) or not.
    bool EntryMask(const GUID& g, BYTE** mask) const {
        for (const Entry& e : entries_)
            if (e.guid == g) {
                *mask = e.mask;
                return true;
            }
        return false;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IUnknown::iid || riid == IGeoDrawStream::iid) {
            *ppv = static_cast<IGeoDrawStream*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Reserved1(LPARAM, LPARAM) override { return S_OK; }
    HRESULT Reserved2(LPARAM, LPARAM) override { return S_OK; }
    HRESULT Reserved3(LPARAM, LPARAM, LPARAM) override { return S_OK; }
    HRESULT Reserved4(LPARAM, LPARAM, LPARAM) override { return S_OK; }
    HRESULT SetDataSet(IUnknown*, IGeoDataSet* ds) override {
        return zl::ComCall([&]() -> HRESULT {
            GUID g{};
            if (!ds || FAILED(ds->get_GUID(&g))) {
                current_ = zone_;
                return S_OK;
            }
            BYTE* mask = nullptr;
            current_ = EntryMask(g, &mask) ? mask : zone_;
            return S_OK;
        });
    }
    HRESULT Reserved6(LPARAM, LPARAM) override { return S_OK; }
    HRESULT DrawBoundaries(IGeoDatabaseQuery* query, IGeoProjection* projection, RECT* region, void* zoneBits,
                           IMapViewport* viewport) override;

private:
    struct Entry {
        GUID guid;
        HBITMAP bitmap;
        BYTE* mask;  // null when the set keeps nothing of the zone
        BYTE* bits;  // the bitmap's, whatever mask says
    };
    Entry* Find(const GUID& g) {
        for (Entry& e : entries_)
            if (e.guid == g) return &e;
        return nullptr;
    }
    void PaintBoundaries(IGeoDataSet* ds, const GUID& g, IGeoProjection* projection, RECT* region,
                         IMapViewport* viewport);
    void RemoveOverlaps();

    HDC dc_;
    BYTE* zone_;
    BYTE* current_;
    std::vector<Entry> entries_;
    std::vector<INT> counts_;  // of one fill's rings
};

void DrawStreamSink::PaintBoundaries(IGeoDataSet* ds, const GUID& g, IGeoProjection* projection, RECT* region,
                                     IMapViewport* viewport) {
    ComPtr<IGeoObjectIterator> boundaries;
    const HRESULT hr = ds->EnumBoundaries(boundaries.put());
    if (hr == E_NOINTERFACE) {
        if (!Find(g)) entries_.push_back({g, 0, zone_, nullptr});
        return;
    }
    if (FAILED(hr) || !boundaries) return;
    HGDIOBJ replaced = 0;
    bool selected = false;
    ComPtr<IGeoObject> object;
    while (boundaries->Next(1, object.put(), nullptr) == S_OK) {
        TMapMetrics mm;
        TMapMetrics__init(&mm, 0);
        const HRESULT projected = object->CreateProjection(projection, region, &mm);
        if (SUCCEEDED(projected)) {
            Entry* e = Find(g);
            if (!e) {
                BYTE* bits = nullptr;
                HBITMAP bmp = Spares().Take(dc_, &bits);
                entries_.push_back({g, bmp, bmp ? bits : nullptr, bmp ? bits : nullptr});
                e = &entries_.back();
            }
            if (e->bitmap && !selected) {
                replaced = SelectObject(dc_, e->bitmap);
                selected = true;
            }
            if (e->bitmap && projected == S_OK && mm.egt == egtAreas) {
                if (viewport && mm.PC.paPoints) {
                    viewport->Map2WinRects(&mm.PC.rcCover, &mm.PC.rcCover, 1);
                    ULONG total = 0;
                    for (ULONG i = 0; i < mm.PC.nPolygones; ++i) total += mm.PC.anPolyPoints[i];
                    viewport->Map2WinPoints(mm.PC.paPoints, mm.PC.paPoints, total);
                }
                FillRings(dc_, mm, &counts_);
            }
        }
        TMapMetrics__clear(&mm);
    }
    if (selected) SelectObject(dc_, replaced);
}

void DrawStreamSink::RemoveOverlaps() {
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (!e.bitmap || !e.mask) continue;
        auto* w = reinterpret_cast<std::uint32_t*>(e.mask);
        for (size_t j = i + 1; j < entries_.size() && e.mask; ++j) {
            const Entry& later = entries_[j];
            if (!later.bitmap || !later.mask) continue;
            const auto* lw = reinterpret_cast<const std::uint32_t*>(later.mask);
            for (size_t k = 0; k < kMaskBytes / 4; ++k) w[k] &= ~lw[k];
            if (!AnyBit(e.mask)) e.mask = nullptr;
        }
    }
    const auto* zw = reinterpret_cast<const std::uint32_t*>(zone_);
    for (Entry& e : entries_) {
        if (!e.bitmap || !e.mask) continue;
        auto* w = reinterpret_cast<std::uint32_t*>(e.mask);
        for (size_t k = 0; k < kMaskBytes / 4; ++k) w[k] &= zw[k];
        if (!AnyBit(e.mask)) e.mask = nullptr;
    }
}

HRESULT DrawStreamSink::DrawBoundaries(IGeoDatabaseQuery* query, IGeoProjection* projection, RECT* region,
                                       void* zoneBits, IMapViewport* viewport) {
    return zl::ComCall([&]() -> HRESULT {
        zone_ = current_ = static_cast<BYTE*>(zoneBits);
        ComPtr<IGeoDataSetIterator> sets;
        if (query && SUCCEEDED(query->EnumDataSets(sets.put())) && sets) {
            ComPtr<IGeoDataSet> ds;
            while (sets->NextIGeoDataSet(1, ds.put(), nullptr) == S_OK) {
                GUID g{};
                if (FAILED(ds->get_GUID(&g))) continue;
                PaintBoundaries(ds.get(), g, projection, region, viewport);
            }
        }
        GdiFlush();
        RemoveOverlaps();
        return S_OK;
    });
}

// --- measuring ------------------------------------------------------------------------

// The pixels that dangers are measured from, each kept once for the whole
// search: neighbouring objects share their boundaries, and the geodesic is
// the costly part of measuring.
class PixelIndex {
public:
    PixelIndex() : slots_(kFirstSlots) {}
    // The pixel's place in Pixels(), given at its first sight.
    std::uint32_t Of(POINT pixel) {
        // Open addressing over the pixel's two coordinates: one probe for most
        // pixels and no allocation per pixel.
        const std::uint64_t key = (std::uint64_t(std::uint32_t(pixel.x)) << 32) | std::uint32_t(pixel.y);
        Slot* slot = Find(key);
        if (!slot->used) {
            if (2 * (pixels_.size() + 1) > slots_.size()) {
                Grow();
                slot = Find(key);
            }
            pixels_.push_back(pixel);
            slot->used = true;
            slot->key = key;
            slot->index = std::uint32_t(pixels_.size() - 1);
        }
        return slot->index;
    }
    const std::vector<POINT>& Pixels() const { return pixels_; }

private:
    static constexpr size_t kFirstSlots = 1024;  // a power of two
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t index = 0;
        bool used = false;
    };
    Slot* Find(std::uint64_t key) {
        const size_t mask = slots_.size() - 1;
        size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
        return &slots_[i];
    }
    void Grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.used) *Find(s.key) = s;
    }

    std::vector<Slot> slots_;
    std::vector<POINT> pixels_;
};

// Distance (nautical miles) and course (radians) from own ship.
// The course's bearing (nrm) is kept beside it: a pixel is the end of two
// pieces or more, and the helper that solved it has the time.
struct Polar {
    double distance = 0, course = 0;
    LONG bearing = 0;
};

// The search's geodesics: the distance and course from own ship to each
// pixel that a danger is measured from. Once there are enough pixels to be
// worth it, they go in batches to helper threads as the search finds them,
// so most are solved while the search goes on drawing; the rest at the end.
// Every answer is the geodesic's own, whichever thread solved it.
class Measuring {
public:
    // On at most `threads` threads, the calling one among them.
    Measuring(const GeoPoint& from, const DibProjection& projection, unsigned threads)
        : solver_{from, projection}, threads_(threads) {}
    Measuring(const Measuring&) = delete;
    Measuring& operator=(const Measuring&) = delete;

    // The pixel's place among the answers.
    std::uint32_t Of(POINT pixel) {
        const size_t known = index_.Pixels().size();
        const std::uint32_t i = index_.Of(pixel);
        if (index_.Pixels().size() != known && threads_ > 1 && index_.Pixels().size() >= kPixelsForHelpers)
            Post(false);
        return i;
    }
    // Every pixel's answer so far, by place; returns the threads that took
    // part.  The search may go on finding pixels afterwards and ask again.
    unsigned Solve(std::vector<Polar>* out) {
        const std::vector<POINT>& pixels = index_.Pixels();
        unsigned threads = 1;
        if (session_) {
            Post(true);
            threads = session_->Finish();
            session_.reset();  // a later pixel opens a session of its own
        }
        answers_.resize(pixels.size());
        for (const Batch& b : batches_) std::copy(b.polar, b.polar + b.n, answers_.begin() + b.first);
        batches_.clear();
        for (size_t k = batched_; k < pixels.size(); ++k) solver_.Solve(pixels[k], &answers_[k]);
        batched_ = pixels.size();
        *out = answers_;
        return threads;
    }
    size_t Pixels() const { return index_.Pixels().size(); }
    // Whether the geodesics are being handed on to helpers.
    bool Helped() const { return session_.has_value(); }

private:
    static constexpr size_t kBatch = 16;
    struct Batch : HelperThreads::Task {
        size_t first, n;
        POINT pixels[kBatch];
        Polar polar[kBatch];
    };
    // What a helper reads for every pixel, copied onto cache lines of its
    // own: a line that the caller writes as it finds pixels (the pixel
    // index, the batches) and that helpers read moves between their
    // processors each time, and searches took half as long again with
    // helpers as without on the caller's side.
    struct alignas(64) Solver {
        GeoPoint from;
        DibProjection projection;
        void Solve(POINT pixel, Polar* out) const {
            const GeoPoint g = projection.ToGeo(pixel);
            InvPosComputation(&from, &g, &out->distance, &out->course, 0);
            out->bearing = rad2nrm(out->course);
        }
    };
    // Hands on the full batches of the pixels not yet batched; with `all`,
    // the last short one too.
    void Post(bool all) {
        if (!session_)
            session_.emplace(HelperThreads::Shared(), threads_ - 1, [this](HelperThreads::Task* task) {
                Batch& b = *static_cast<Batch*>(task);
                for (size_t k = 0; k < b.n; ++k) solver_.Solve(b.pixels[k], &b.polar[k]);
            });
        const std::vector<POINT>& pixels = index_.Pixels();
        while (pixels.size() - batched_ >= kBatch || (all && pixels.size() > batched_)) {
            Batch& b = batches_.emplace_back();
            b.first = batched_;
            b.n = std::min(kBatch, pixels.size() - batched_);
            std::copy(pixels.begin() + b.first, pixels.begin() + b.first + b.n, b.pixels);
            batched_ += b.n;
            session_->Post(&b);
        }
    }

    const Solver solver_;
    // The caller's own from here on.
    alignas(64) const unsigned threads_;
    PixelIndex index_;
    std::deque<Batch> batches_;  // a helper's batch stays where it is while more are added
    size_t batched_ = 0;                     // pixels handed on or solved
    std::vector<Polar> answers_;             // of the pixels before the last Solve's end
    alignas(64) std::optional<HelperThreads::Session> session_;  // ends, waiting for the helpers, before batches_ goes
};

// The pieces of an object's outline that lie in the zone, clipped now and
// measured once the whole search's pixels are known.
struct Clip {
    const ZoneClipper& zone;
    Measuring& pixels;
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& ends;  // of each piece, by the pixels' places

    // Clips one part; true when a segment of it crossed the zone.
    bool Part(const POINT* pts, size_t n) {
        if (n < 2) return false;
        bool crossed = false;
        for (size_t i = 0; i + 1 < n; ++i) {
            POINT a, b;
            if (!zone.Clip(pts[i], pts[i + 1], &a, &b)) continue;
            crossed = true;
            const std::uint32_t ia = pixels.Of(a);
            ends.emplace_back(ia, pixels.Of(b));
        }
        return crossed;
    }

    // Lines: each polyline; areas: each chain that is a real boundary. The
    // first part that crosses the zone is the one measured.
    bool Object(const TMapMetrics& mm) {
        const TMapMetrics_TPC& pc = mm.PC;
        const POINT* at = pc.paPoints;
        for (ULONG r = 0; r < pc.nPolygones; ++r) {
            const ULONG count = pc.anPolyPoints[r];
            if (mm.egt == egtLines) {
                if (Part(at, count)) return true;
            } else if (pc.aPolygons) {
                const POINT* chainAt = at;
                const POINT* end = at + count;
                const TMapMetrics_TPC_Polygon& poly = pc.aPolygons[r];
                for (ULONG c = 0; c < poly.nChains && chainAt < end; ++c) {
                    const ULONG n = std::min<ULONG>(poly.aChains[c].nPoints, ULONG(end - chainAt));
                    if (!(poly.aChains[c].dwFlags & kChainNotBoundary) && Part(chainAt, n)) return true;
                    chainAt += n;
                }
            }
            at += count;
        }
        return false;
    }
};

// Gives a danger its sectors and nearest distance from its clipped pieces;
// false when out of memory.
bool MeasurePieces(CDangerObject* danger, const std::pair<std::uint32_t, std::uint32_t>* ends, size_t count,
                   const std::vector<Polar>& polar) {
    bool ok = true;
    double nearest = kFarAway, course = 0;
    for (size_t i = 0; i < count; ++i) {
        const Polar p0 = polar[ends[i].first], p1 = polar[ends[i].second];
        const LONG e = p0.bearing, f = p1.bearing;
        const LONG diff = LONG(std::uint32_t(f) - std::uint32_t(e));
        if (diff > 0) ok = danger->AddSector(e, f) && ok;
        else if (diff < 0) ok = danger->AddSector(f, e) && ok;
        else ok = danger->AddSector(WrapAdd(e, -1), WrapAdd(f, 1)) && ok;
        if (p0.distance < nearest) {
            nearest = p0.distance;
            course = p0.course;
        }
        if (p1.distance < nearest) {
            nearest = p1.distance;
            course = p1.course;
        }
    }
    return danger->AddDistance(nearest, course) && ok;
}

bool OwnShipInside(const TMapMetrics& mm, POINT own) {
    const TMapMetrics_TPC& pc = mm.PC;
    const POINT* at = pc.paPoints;
    int inside = 0;
    for (ULONG r = 0; r < pc.nPolygones; ++r) {
        inside += InsideRing(own, at, pc.anPolyPoints[r]) ? 1 : 0;
        at += pc.anPolyPoints[r];
    }
    return inside % 2 == 1;
}

// The indices, in the object's own geometry, of the kept 3D points.
std::vector<ULONG> PointIndices(IGeoObject* object, const TMapMetrics& mm, DibProjection& projection) {
    std::vector<ULONG> indices;
    zl::SafeArray metrics;
    if (object->get_Metrics(metrics.put()) != S_OK || !metrics.get()) return indices;
    SAFEARRAY* sa = metrics.get();
    const BYTE* data = nullptr;
    const size_t bytes = SafeArrayGetDim(sa) == 1 ? size_t(sa->rgsabound[0].cElements) * SafeArrayGetElemsize(sa) : 0;
    if (bytes >= GDB_METRICS_HEADER_WORDS * 4 && SUCCEEDED(SafeArrayAccessData(sa, (void**)&data))) {
        std::uint32_t w[GDB_METRICS_HEADER_WORDS];
        std::memcpy(w, data, sizeof w);
        // The count is checked against the array before any point is read.
        const size_t available = (bytes - sizeof w) / 16;
        if ((w[0] == 0 || w[0] == 2) && w[1] == egt3DPoints) {
            const size_t n = std::min<size_t>(w[10], available);
            for (size_t i = 0; i < n && indices.size() < mm.P3D.nPoints; ++i) {
                GeoPoint g;
                double z;
                std::memcpy(&g.La, data + sizeof w + 16 * i, 4);
                std::memcpy(&g.Fi, data + sizeof w + 16 * i + 4, 4);
                std::memcpy(&z, data + sizeof w + 16 * i + 8, 8);
                // Kept points are those whose pixel lies in the mask, so the
                // pixel decides, not the box (a point less than a pixel west
                // or south of the box is kept and must be indexed too).
                const POINT p = projection.ToMap(g);
                if (!InMask(p)) continue;
                for (ULONG k = 0; k < mm.P3D.nPoints; ++k) {
                    const TMapMetrics_T3D_POINT& kept = mm.P3D.paPoints[k];
                    if (kept.P.x == p.x && kept.P.y == p.y && kept.Z == z) {
                        indices.push_back(ULONG(i));
                        break;
                    }
                }
            }
        }
        SafeArrayUnaccessData(sa);
    }
    return indices;
}

// --- the search ---------------------------------------------------------------------------

class Search final : public RunningSearch {
public:
    Search(const SearchSettings& s, DangerList& list, unsigned threads, MeasuringStats* stats)
        : s_(s), list_(list), threads_(threads), stats_(stats) {}
    ~Search() { DangerLinks::Release(std::exchange(flushed_, nullptr)); }
    HRESULT Run();
    void KeepFoundSoFar() override { MeasureRecorded(); }

private:
    HRESULT OpenQuery(const GeoCover& cover);
    bool MakeMasks();
    void ConnectSink();
    void CheckPosition();
    void ObjectLoop();
    bool Candidate(TMapMetrics& mm, Rows* rows);
    void Record(IGeoObject* object, TMapMetrics& mm);
    Measuring& Pixels();
    void MeasureRecorded();
    void Cleanup();

    // A danger that waits for its measures: a point's pixel, or the ends of
    // an outline's pieces in zone.
    struct Waiting {
        ComPtr<CDangerObject> danger;
        bool point;
        size_t first, count;  // point: its pixel; else: its pieces in ends_
    };

    const SearchSettings& s_;
    DangerList& list_;
    std::unique_ptr<DibProjection> projection_;
    std::unique_ptr<Measuring> measuring_;  // helpers may use projection_ until it ends
    unsigned threads_;
    MeasuringStats* stats_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ends_;
    std::vector<Waiting> waiting_;  // in the order found
    std::vector<std::pair<double, size_t>> kept_;  // nearest distance and place in waiting_ of those measured whole
    GeoRect box_{};
    std::vector<POINT> zone_;
    std::optional<ZoneClipper> clipper_;  // of zone_
    POINT own_{kNoPixel, kNoPixel};
    ComPtr<IGeoDatabaseQuery> query_;
    HDC dc_ = 0;
    HGDIOBJ replaced_ = 0;
    HBITMAP objectBitmap_ = 0, zoneBitmap_ = 0;
    BYTE* objectBits_ = nullptr;
    BYTE* zoneBits_ = nullptr;
    std::unique_ptr<DrawStreamSink> sink_;
    std::vector<LONG> crossings_;  // of one row of an area's fill
    std::vector<INT> counts_;      // of one fill's rings
    zl::AdviseGuard drawStream_;  // sink_ on the query's draw stream
    GeoCover cover_{};
    HRESULT lastNext_ = S_OK;
    bool found_ = false;
    // The last search's dangers: out of the list from the start, released a
    // few after each object once helpers are solving geodesics (the caller's
    // time then is not what every thread waits for), the rest at the end.
    TMDLink* flushed_ = nullptr;
};

HRESULT Search::OpenQuery(const GeoCover& cover) {
    HRESULT hr = s_.database->CreateQuery(query_.put());
    if (FAILED(hr) || !query_) return FAILED(hr) ? hr : E_UNEXPECTED;
    if (s_.priorityCookie != 0) hr = query_->SetObjectPriorityIndex(ULONG(s_.priorityCookie), 1);
    if (SUCCEEDED(hr) && !s_.semanticsFilter.empty())
        hr = query_->SetSemanticsFilter(const_cast<char*>(s_.semanticsFilter.c_str()));
    if (SUCCEEDED(hr) && !s_.variantArgs.empty()) {
        DISPPARAMS dp{const_cast<VARIANT*>(s_.variantArgs.data()),
                      s_.variantNamed.empty() ? nullptr : const_cast<DISPID*>(s_.variantNamed.data()),
                      UINT(s_.variantArgs.size()), UINT(s_.variantNamed.size())};
        hr = query_->SetVariantFilter(&dp);
    }
    if (SUCCEEDED(hr))
        hr = query_->SetMetricsFilter(const_cast<GeoCover*>(&cover), s_.scaleSmaller, s_.scaleSmaller, s_.scaleLarger);
    if (SUCCEEDED(hr)) hr = query_->Open();
    if (FAILED(hr)) query_ = nullptr;  // released without Close
    return hr;
}

bool Search::MakeMasks() {
    dc_ = CreateCompatibleDC(0);
    if (!dc_) return false;
    SetBkColor(dc_, RGB(0, 0, 0));
    SelectObject(dc_, GetStockObject(WHITE_PEN));
    SelectObject(dc_, GetStockObject(WHITE_BRUSH));
    objectBitmap_ = Spares().Take(dc_, &objectBits_);
    if (!objectBitmap_) return false;
    replaced_ = SelectObject(dc_, objectBitmap_);
    zoneBitmap_ = Spares().Take(dc_, &zoneBits_, false);
    if (!zoneBitmap_) return false;
    if (!ZoneMasks().Take(zone_, zoneBits_)) {
        std::memset(zoneBits_, 0, kMaskBytes);
        SelectObject(dc_, zoneBitmap_);
        SetPolyFillMode(dc_, WINDING);
        const BOOL filled = Polygon(dc_, zone_.data(), int(zone_.size()));
        GdiFlush();
        if (filled) ZoneMasks().Keep(zone_, zoneBits_);
    }
    SelectObject(dc_, objectBitmap_);
    SetPolyFillMode(dc_, ALTERNATE);
    GdiFlush();
    return true;
}

void Search::ConnectSink() {
    drawStream_.Advise(query_.get(), IID_IGeoDrawStream, static_cast<IGeoDrawStream*>(sink_.get()));
}

void Search::CheckPosition() {
    if (!s_.navigationFilter || !s_.PositionValid() || !InMask(own_)) return;
    ComPtr<IGeoDataSetIterator> sets;
    if (FAILED(query_->EnumDataSets(sets.put())) || !sets) return;
    ComPtr<IGeoDataSet> ds;
    while (sets->NextIGeoDataSet(1, ds.put(), nullptr) == S_OK) {
        GUID g{};
        if (FAILED(ds->get_GUID(&g))) continue;
        BYTE* mask = nullptr;
        if (sink_->EntryMask(g, &mask) && mask && !Test(mask, own_)) continue;
        GeoPoint position = s_.position;
        s_.navigationFilter->CheckPosition(&position, ds.get(), projection_.get());
    }
}

bool Search::Candidate(TMapMetrics& mm, Rows* rows) {
    BYTE* current = sink_->Current();
    switch (mm.egt) {
        case egtPoint:
            if (!InMask(mm.P.P) || !Test(current, mm.P.P)) return false;
            Set(objectBits_, mm.P.P);
            rows->Add(mm.P.P.y, mm.P.P.y);
            return true;
        case egtLines: {
            // The chains the drawing below would draw, tested first at the pixels
            // their drawing is sure to set.
            const POINT* first = mm.PC.paPoints;
            for (ULONG r = 0; r < mm.PC.nPolygones && first && mm.PC.aPolygons; ++r) {
                const TMapMetrics_TPC_Polygon& poly = mm.PC.aPolygons[r];
                for (ULONG c = 0; c < poly.nChains; ++c) {
                    const TMapMetrics_TPC_Chain& ch = poly.aChains[c];
                    if ((ch.dwFlags & kChainShown) && !(ch.dwFlags & kChainNotBoundary) && ch.nPoints >= 2 &&
                        SegmentStartIn(current, first, ch.nPoints, false))
                        return true;
                    first += ch.nPoints;
                }
            }
            const POINT* at = mm.PC.paPoints;
            for (ULONG r = 0; r < mm.PC.nPolygones && at && mm.PC.aPolygons; ++r) {
                const TMapMetrics_TPC_Polygon& poly = mm.PC.aPolygons[r];
                for (ULONG c = 0; c < poly.nChains; ++c) {
                    const TMapMetrics_TPC_Chain& ch = poly.aChains[c];
                    if ((ch.dwFlags & kChainShown) && !(ch.dwFlags & kChainNotBoundary)) {
                        Polyline(dc_, at, int(ch.nPoints));
                        AddPointRows(at, ch.nPoints, rows);
                    }
                    at += ch.nPoints;
                }
            }
            GdiFlush();
            return Overlap(objectBits_, current, *rows);
        }
        case egtAreas:
            // A fill draws nothing unless every ring has two points; then the
            // rings' outlines are drawn with the fill.
            if (mm.PC.paPoints && mm.PC.anPolyPoints && mm.PC.nPolygones != 0) {
                bool drawn = true;
                for (ULONG r = 0; r < mm.PC.nPolygones; ++r) drawn = drawn && mm.PC.anPolyPoints[r] >= 2;
                const POINT* at = mm.PC.paPoints;
                for (ULONG r = 0; drawn && r < mm.PC.nPolygones; at += mm.PC.anPolyPoints[r], ++r)
                    if (SegmentStartIn(current, at, mm.PC.anPolyPoints[r], true)) return true;
                // An area round the zone has no point in it: a few rows of its
                // fill answer for it before the whole fill is drawn.
                for (LONG y : {kMaskSize / 2, kMaskSize / 4, 3 * kMaskSize / 4})
                    if (drawn && FillMeetsRow(current, mm, y, &crossings_)) return true;
            }
            FillRings(dc_, mm, &counts_);
            GdiFlush();
            if (mm.PC.paPoints && mm.PC.anPolyPoints) {
                size_t total = 0;
                for (ULONG r = 0; r < mm.PC.nPolygones; ++r) total += mm.PC.anPolyPoints[r];
                AddPointRows(mm.PC.paPoints, total, rows);
            }
            return Overlap(objectBits_, current, *rows);
        case egt3DPoints: {
            ULONG kept = 0;
            for (ULONG i = 0; i < mm.P3D.nPoints; ++i) {
                const TMapMetrics_T3D_POINT p = mm.P3D.paPoints[i];
                if (!InMask(p.P) || !Test(current, p.P)) continue;
                Set(objectBits_, p.P);
                rows->Add(p.P.y, p.P.y);
                mm.P3D.paPoints[kept++] = p;
            }
            mm.P3D.nPoints = kept;
            return kept > 0;
        }
        default:
            return false;
    }
}

void Search::Record(IGeoObject* object, TMapMetrics& mm) {
    CDangerObject* danger = CDangerObject::Create(object);
    if (!danger) return;
    // Measured dangers join the list once the search's geodesics are solved,
    // in the order found; the list orders them as it would have then.
    // Unmeasured ones (never with a distance) go in at once.
    if (s_.PositionValid() && mm.egt == egtPoint) {
        waiting_.push_back({ComPtr<CDangerObject>::Attach(danger), true, Pixels().Of(mm.P.P), 0});
        return;
    }
    if (s_.PositionValid() && (mm.egt == egtLines || mm.egt == egtAreas) &&
        !(mm.egt == egtAreas && OwnShipInside(mm, own_))) {
        const size_t first = ends_.size();
        Clip clip{*clipper_, Pixels(), ends_};
        if (clip.Object(mm))
            waiting_.push_back({ComPtr<CDangerObject>::Attach(danger), false, first, ends_.size() - first});
        else
            danger->Release();
        return;
    }
    if (list_.Insert(danger)) {
        found_ = true;
        if (mm.egt == egt3DPoints) danger->SetPointIndices(PointIndices(object, mm, *projection_));
    }
    danger->Release();
}

Measuring& Search::Pixels() {
    if (!measuring_) measuring_ = std::make_unique<Measuring>(s_.position, *projection_, threads_);
    return *measuring_;
}

void Search::MeasureRecorded() {
    if (waiting_.empty()) return;
    std::vector<Polar> polar;
    const unsigned threads = measuring_->Solve(&polar);
    if (stats_) *stats_ = {measuring_->Pixels(), std::max(stats_->threads, threads)};
    kept_.clear();
    for (size_t i = 0; i < waiting_.size(); ++i) {
        const Waiting& w = waiting_[i];
        CDangerObject* danger = w.danger.get();
        bool keep;
        if (w.point) {
            const Polar p = polar[w.first];
            keep = danger->AddDistance(p.distance, p.course) &&
                   danger->AddSector(WrapAdd(p.bearing, -1), WrapAdd(p.bearing, 1));
        } else {
            danger->ReserveSectors(w.count);
            keep = MeasurePieces(danger, ends_.data() + w.first, w.count, polar);
        }
        if (keep) kept_.emplace_back(danger->Nearest(), i);
    }
    // Nearest first, equals in the order found: each joins the list at its
    // end, where the list would have placed it had they come in the order
    // found (the list's walk from its end past the farther ones stops at once).
    std::stable_sort(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    DangerLinks& links = list_.Links();
    links.Lock();
    for (const auto& k : kept_)
        if (links.InsertOrdered(waiting_[k.second].danger.get())) found_ = true;
    links.Unlock();
    waiting_.clear();
}

void Search::ObjectLoop() {
    const RECT widened{-10, -10, kMaskSize + 10, kMaskSize + 10};
    const RECT region{0, 0, kMaskSize, kMaskSize};
    ComPtr<IGeoObject> object;
    while ((lastNext_ = query_->Next(object.put())) == S_OK) {
        if (!object) continue;
        if (!sink_->Current()) continue;
        TMapMetrics mm;
        TMapMetrics__init(&mm, 0);
        RECT rc = widened;
        Rows rows;
        if (object->CreateProjection(projection_.get(), &rc, &mm) == S_OK && Candidate(mm, &rows)) {
            bool accepted = true;
            if (s_.navigationFilter)
                accepted = s_.navigationFilter->CheckGeoObject(object.get(), &mm, projection_.get(), &cover_, region) == S_OK;
            if (accepted) Record(object.get(), mm);
            // A few at a time: all at once, they held up the pixels that the
            // helpers had just begun on, and they stood idle meanwhile.
            if (flushed_ && measuring_ && measuring_->Helped())
                flushed_ = DangerLinks::Release(flushed_, kReleasedPerObject);
        }
        std::memset(objectBits_ + rows.FirstByte(), 0, rows.Bytes());
        TMapMetrics__clear(&mm);
    }
}

void Search::Cleanup() {
    drawStream_.Unadvise();
    Spares().Give(zoneBitmap_, zoneBits_);
    sink_.reset();
    if (dc_ && replaced_) SelectObject(dc_, replaced_);
    Spares().Give(objectBitmap_, objectBits_);
    if (dc_) DeleteDC(dc_);
    if (query_) {
        query_->Close();
        query_ = nullptr;
    }
    GeoCover__clear(&cover_);
}

HRESULT Search::Run() {
    flushed_ = list_.TakeAll();
    // Three corners at least: a two-point zone (closed to three points)
    // encloses nothing and gives no dangers.
    const bool closed = s_.zone.size() > 1 && s_.zone.front().La == s_.zone.back().La &&
                        s_.zone.front().Fi == s_.zone.back().Fi;
    if (!s_.database || s_.zone.size() - (closed ? 1 : 0) < 3) return S_FALSE;
    TGeoPolygone ring{};
    for (const GeoPoint& p : s_.zone) TGeoPolygone__add_GeoPoint(&ring, &p);
    const int boxFailed = TGeoPolygone__calcCover_GeoRect(&ring, &box_);
    TGeoPolygone__clear(&ring);
    if (boxFailed) return S_FALSE;
    const DWORD width = DWORD(std::uint32_t(box_.NE.La) - std::uint32_t(box_.SW.La));
    const DWORD height = DWORD(std::uint32_t(box_.NE.Fi) - std::uint32_t(box_.SW.Fi));
    // A zone without width or height encloses nothing; it is refused rather
    // than read as the whole globe.
    if (width == 0 || height == 0) return S_FALSE;
    if (GeoCover__asn_GeoRect(&cover_, &box_) != 0) return E_OUTOFMEMORY;
    const GeoPoint centre{WrapAdd(box_.SW.La, LONG(width / 2)), WrapAdd(box_.SW.Fi, LONG(height / 2))};
    projection_ = std::make_unique<DibProjection>(centre, width, height, kMaskSize - 1, kMaskSize - 1);
    const RECT widened{-10, -10, kMaskSize + 10, kMaskSize + 10};
    GeoRect region{};
    projection_->Map2GeoRects(&widened, &region, 1);
    projection_->SetMapRegion(region);
    zone_.resize(s_.zone.size());
    projection_->Geo2MapPoints(s_.zone.data(), zone_.data(), ULONG(zone_.size()));
    clipper_.emplace(zone_.data(), zone_.size());
    if (s_.PositionValid()) own_ = projection_->ToMap(s_.position);

    if (const HRESULT hr = OpenQuery(cover_); FAILED(hr)) {
        GeoCover__clear(&cover_);
        return hr;
    }
    if (MakeMasks()) {
        sink_ = std::make_unique<DrawStreamSink>(dc_, zoneBits_);
        RECT all{0, 0, kMaskSize, kMaskSize};
        sink_->DrawBoundaries(query_.get(), projection_.get(), &all, zoneBits_, nullptr);
        ConnectSink();
        query_->SetFilterInterface(s_.queryFilter.get());
        CheckPosition();
        ObjectLoop();
        MeasureRecorded();
        if (s_.navigationFilter) s_.navigationFilter->Flush();
        query_->SetFilterInterface(nullptr);
    }
    Cleanup();
    if (FAILED(lastNext_)) return lastNext_;
    return found_ ? S_OK : S_FALSE;
}

}  // namespace

namespace {

// Coordinates within this bound make every product and sum of the clipping
// exact in doubles (below 2^53): normals and differences below 2^26.
constexpr LONG kExactBound = 1 << 24;

bool Small(POINT p) { return p.x >= -kExactBound && p.x <= kExactBound && p.y >= -kExactBound && p.y <= kExactBound; }

}  // namespace

ZoneClipper::ZoneClipper(const POINT* ring, size_t m) {
    exact_ = true;
    for (size_t i = 0; i + 1 < m; ++i) {
        const POINT pi = ring[i], pj = ring[i + 1];
        edges_.push_back({double(pj.y) - pi.y, double(pi.x) - pj.x, double(pj.x), double(pj.y)});
        exact_ = exact_ && Small(pi) && Small(pj);
    }
}

bool ZoneClipper::Clip(POINT p0, POINT p1, POINT* a, POINT* b) const {
    const double dx = double(p1.x) - p0.x, dy = double(p1.y) - p0.y;
    const double x0 = p0.x, y0 = p0.y;
    // Most segments lie wholly on one side of the zone's outline: both ends
    // beyond one edge (outside), or both ends within every edge (inside).
    // With exact products the general rule below answers the same for them
    // (a quotient of integers under 2^52 that exceeds 1 rounds above 1, and
    // one of at least 1 rounds to 1 or more), so the divisions are spared.
    if (exact_ && Small(p0) && Small(p1)) {
        bool inside = true;
        for (const Edge& e : edges_) {
            const double g = e.nx * (x0 - e.x) + e.ny * (y0 - e.y);
            const double g1 = g + (e.nx * dx + e.ny * dy);
            if (g < 0 && g1 < 0) return false;
            inside = inside && g >= 0 && g1 >= 0;
        }
        if (inside) {
            *a = p0;
            *b = p1;
            return true;
        }
    }
    double tIn = 0, tOut = 1;
    for (const Edge& e : edges_) {
        const double nx = e.nx, ny = e.ny;
        const double g = nx * (x0 - e.x) + ny * (y0 - e.y);
        const double h = nx * dx + ny * dy;
        if (h != 0) {
            const double t = -g / h;
            if (h > 0) {
                if (t > 1) return false;
                tIn = std::max(tIn, t);
            } else {
                if (t < 0) return false;
                tOut = std::min(tOut, t);
            }
        } else if (g < 0) {
            return false;
        }
        if (tIn > tOut) return false;
    }
    if (tIn == 0 && tOut == 1) {
        *a = p0;
        *b = p1;
        return true;
    }
    *a = {p0.x + round(tIn * dx, 0), p0.y + round(tIn * dy, 0)};
    *b = {p0.x + round(tOut * dx, 0), p0.y + round(tOut * dy, 0)};
    return true;
}

bool ClipSegment(POINT p0, POINT p1, const POINT* ring, size_t m, POINT* a, POINT* b) {
    return ZoneClipper(ring, m).Clip(p0, p1, a, b);
}

bool InsideRing(POINT p, const POINT* ring, size_t n) {
    // An unclosed ring is tested as closed, as the fill closes it: an area
    // around own ship must not be lost for a missing closing point.
    const bool closed = n > 0 && ring[0].x == ring[n - 1].x && ring[0].y == ring[n - 1].y;
    if (n < 3 || (closed && n <= 3)) return false;
    // Beyond the ring's box, nothing winds round a point nor passes through it.
    LONG left = ring[0].x, right = ring[0].x, bottom = ring[0].y, top = ring[0].y;
    for (size_t i = 1; i < n; ++i) {
        left = std::min(left, ring[i].x);
        right = std::max(right, ring[i].x);
        bottom = std::min(bottom, ring[i].y);
        top = std::max(top, ring[i].y);
    }
    if (p.x < left || p.x > right || p.y < bottom || p.y > top) return false;
    // The octant test's sum of steps is eight times the ring's winding number
    // round the point (each edge turns less than half a turn as seen from
    // it), and it finds the point on an edge or a vertex: so it is counted
    // here as the winding number is, by the edges crossing the point's row,
    // with the side of the crossing exact, and most edges, wholly above or
    // below the row, cost two comparisons.  Inside: on the ring, or wound
    // round once either way.
    const size_t edges = closed ? n - 1 : n;
    long long winding = 0;
    for (size_t i = 0; i < edges; ++i) {
        const POINT vi = ring[i], vj = i + 1 < n ? ring[i + 1] : ring[0];
        if (vi.y < p.y && vj.y < p.y) continue;
        if (vi.y > p.y && vj.y > p.y) continue;
        if (vi.x == p.x && vi.y == p.y) return true;
        if (vi.y == p.y && vj.y == p.y) {
            if (std::min(vi.x, vj.x) <= p.x && p.x <= std::max(vi.x, vj.x)) return true;
            continue;
        }
        // Which side of the edge the point lies on, exactly (the
        // differences need 33 bits, their products 66).
        const __int128 cross = __int128(std::int64_t(vj.x) - vi.x) * (std::int64_t(p.y) - vi.y) -
                               __int128(std::int64_t(p.x) - vi.x) * (std::int64_t(vj.y) - vi.y);
        if (vi.y <= p.y && p.y < vj.y) {  // upward across the row
            if (cross == 0) return true;
            if (cross > 0) ++winding;
        } else if (vj.y <= p.y && p.y < vi.y) {  // downward across it
            if (cross == 0) return true;
            if (cross < 0) --winding;
        }
    }
    return winding == 1 || winding == -1;
}

HRESULT FindDangers(const SearchSettings& settings, DangerList& list, RunningSearch** running) {
    // The processors this process may run on, not the machine's: helpers
    // sharing the caller's one processor only take turns with it.
    return FindDangers(settings, list, zl::UsableProcessors(kMostMeasuringThreads), nullptr, running);
}

HRESULT FindDangers(const SearchSettings& settings, DangerList& list, unsigned threads, MeasuringStats* stats,
                    RunningSearch** running) {
    if (stats) *stats = {};
    Search search(settings, list, std::max(threads, 1u), stats);
    struct Shown {
        RunningSearch** at;
        ~Shown() {
            if (at) *at = nullptr;
        }
    } shown{running};
    if (running) *running = &search;
    return search.Run();
}

}  // namespace safety
