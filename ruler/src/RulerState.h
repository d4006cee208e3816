// The state of one course ruler and its drawing, apart from COM and the
// window: the visible range of azimuths, the visir, three markers, the
// bearing sectors and the control's palette.
//
// Angles are nrm (2^31 = 180 degrees). Differences of angles are taken
// modulo 2^32 as unsigned numbers, so a range may run through north without
// a seam; every range and sector runs eastward from its first angle. All
// arithmetic on angles is done on uint32_t, so wrapping is defined.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/geo.h"
#include "platform/gdi.h"

namespace ruler {

struct Marker {
    LONG azimuth = 0;
    bool set = false;
};

// One bearing sector, eastward from `from` to `to`.
struct Sector {
    LONG from;
    LONG to;
};

// Palette entries the ruler draws with.
inline constexpr int kSectorColour = 1;  // sectors, once the host has set the colours
inline constexpr int kVisirColour = 2;   // the visir triangle
inline constexpr int kPaletteSize = 20;
using Palette = std::array<COLORREF, kPaletteSize>;
// The toolkit's default palette, which a control uses until the host sets its own.
extern const Palette kDefaultPalette;

class RulerState {
public:
    RulerState();
    ~RulerState();
    RulerState(const RulerState&) = delete;
    RulerState& operator=(const RulerState&) = delete;

    LONG visir() const { return visir_; }
    bool visirInCentre() const { return visirInCentre_; }
    LONG minimum() const { return min_; }
    LONG maximum() const { return max_; }
    // maximum - minimum, unsigned.
    uint32_t span() const { return uint32_t(max_) - uint32_t(min_); }
    bool switchedOn() const { return switchedOn_; }
    bool sectorsOn() const { return sectorsOn_; }
    bool hostColours() const { return hostColours_; }
    const Palette& palette() const { return palette_; }
    const Marker& marker(int id) const { return markers_[id]; }
    const GeoCover& sectors() const { return sectors_; }
    std::vector<Sector> sectorList() const;

    // Each setter returns true when the control must repaint.
    bool setVisir(LONG visir);
    // Stores the flag; the caller then re-applies the boundaries (which centres).
    bool setVisirInCentre(bool on);
    bool setBoundaries(LONG minAzimuth, LONG maxAzimuth);
    // id must be 0..2.
    bool setMarker(int id, LONG azimuth, bool set);
    bool setSwitchedOn(bool on);
    bool setSectorsOn(bool on);
    // Replaces the sectors; returns false (and keeps the old ones) when the
    // cover cannot be built. An empty list clears them.
    bool setSectors(const std::vector<Sector>& sectors);
    bool hasSectors() const { return sectors_.pFrst != nullptr; }
    void setPalette(const Palette& palette);

private:
    void centreOnVisir(uint32_t span);

    LONG visir_ = 0;
    bool visirInCentre_ = true;
    LONG min_ = LONG(0xC0000000u);
    LONG max_ = 0x40000000;
    bool switchedOn_ = false;
    bool sectorsOn_ = false;
    GeoCover sectors_{nullptr};
    std::array<Marker, 3> markers_{};
    Palette palette_;
    bool hostColours_ = false;
};

// Draws the whole ruler into `target` through a memory bitmap of the client
// rectangle's size, copied in one operation (no flicker). `font` is the
// control's current font.
void DrawRuler(const RulerState& state, HDC target, const RECT& client, HFONT font);

// The tick step in degrees for a range of `span` nrm shown `width` pixels
// wide with an "H" `hWidth` pixels wide: the first of 1, 2, 3, 4, 5, 10, 15,
// 20, 30, 45, 90 that covers four widths of "H", else 90.
int TickStep(uint32_t span, int hWidth, int width);

}  // namespace ruler
