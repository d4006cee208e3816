// The radar processor library (echoapi): the records the radar overlay
// exchanges with it, its entry points (bound by name, C calling convention,
// signed 32-bit results, 0 = success) and the name of the frame-ready event.
//
// Records are packed and little-endian as the library lays them out.
// 64-bit note: FrameHeader carries a pointer to the spoke data.  In the
// 32-bit layout it sits at offset 156 (4 bytes); here it is widened to 8
// bytes and moved to offset 160, so the header keeps its 168 bytes and
// every other field its offset.  Bytes 156..159 are padding.
//
// Of the header bytes the overlay does not otherwise read, offset 28 holds
// the byte size of the spoke data: the overlay walks the spokes only within
// it (a frame whose counts reach past it is refused as damaged).
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

#pragma pack(push, 1)

struct ClutterRecord {
    LONG sea;   // 0..255
    LONG rain;  // 0..255
    LONG gain;  // 0..255
};

struct ViewRecord {
    LONG one;        // always 1
    LONG zero;       // always 0
    LONG top;        // always 8191
    LONG padding;
    double distanceMin;  // "DistanceMin"
    double distanceMax;  // the selected range, metres
    double latitude;     // degrees, DBL_MAX until a position is given
    double longitude;    // degrees, DBL_MAX until a position is given
    double course;       // degrees, 0 until a position is given
};

struct RangeInfoRecord {
    double metres;
    char label[56];  // ANSI, zero-terminated
};

struct FrameHeader {
    BYTE reserved0[8];
    double cellLength;         // metres per range cell
    double range;              // range of the sweep, metres
    LONG spokesPerRevolution;  // N
    DWORD spokeBytes;          // byte size of the spoke data
    BYTE reserved1[112];
    LONG sweepSize;   // cells in a full sweep; 0: the frame holds no sweep
    LONG spokeCount;  // spokes in this frame
    LONG pulse;
    LONG padding;
    const BYTE* spokes;  // the first spoke; owned by the library until EchoFreeFrame
};

// A spoke: this header, then `cellCount` EchoCells.  Spokes follow one another.
struct SpokeHeader {
    LONG cellCount;
    LONG bearing;  // 4096ths of a full turn, relative to own ship's heading
};

struct EchoCell {
    WORD rangeIndex;  // distance from the antenna in cells
    BYTE echoClass;   // 0x20, 0x40 or another value
    BYTE unused;
};

#pragma pack(pop)

static_assert(sizeof(ClutterRecord) == 12);
static_assert(sizeof(ViewRecord) == 56 && offsetof(ViewRecord, distanceMin) == 16 &&
              offsetof(ViewRecord, distanceMax) == 24 && offsetof(ViewRecord, latitude) == 32 &&
              offsetof(ViewRecord, longitude) == 40 && offsetof(ViewRecord, course) == 48);
static_assert(sizeof(RangeInfoRecord) == 64 && offsetof(RangeInfoRecord, label) == 8);
static_assert(sizeof(FrameHeader) == 168 && offsetof(FrameHeader, cellLength) == 8 &&
              offsetof(FrameHeader, range) == 16 && offsetof(FrameHeader, spokesPerRevolution) == 24 &&
              offsetof(FrameHeader, spokeBytes) == 28 && offsetof(FrameHeader, sweepSize) == 144 &&
              offsetof(FrameHeader, spokeCount) == 148 && offsetof(FrameHeader, pulse) == 152 &&
              offsetof(FrameHeader, spokes) == 160);
static_assert(sizeof(SpokeHeader) == 8 && sizeof(EchoCell) == 4);

inline constexpr int kEchoMaxRanges = 50;
inline constexpr int kEchoBearingUnits = 4096;
// Results the overlay tells apart.
inline constexpr int ECHO_BAD_HANDLE = 3;
inline constexpr int ECHO_NO_RANGE_INFO = 6;

inline constexpr const char* kEchoFrameReadyEventName = "EchoAPI_FrameReadyEvent";

extern "C" {
using PFN_EchoExec = int (*)(HWND window);
using PFN_EchoConnect = int (*)(HANDLE frameReady);
using PFN_EchoDisconnect = int (*)(HANDLE frameReady);
using PFN_EchoSetClutter = int (*)(const ClutterRecord* clutter);
using PFN_EchoSetView = int (*)(const ViewRecord* view);
using PFN_EchoGetRadarRangeInfo = int (*)(int* count, RangeInfoRecord* ranges);
using PFN_EchoGetFrame = int (*)(FrameHeader* header);
using PFN_EchoFreeFrame = int (*)();
using PFN_EchoExit = int (*)();
using PFN_EchoVoid = int (*)();  // EchoTest, EchoRestart, EchoStandBy, EchoWakeUp (bound, never called)
}

// The stand-in library's controls for tests and the demo (not part of the
// real library): frames every `periodMs` on a thread of its own (0: only on
// EchoSim_Emit), and the simulation time that places the moving targets;
// EchoSim_Release lets go every EchoGetFrame held by the failure point
// "echoapi.getframe.hang" (a library that stops answering).
extern "C" {
using PFN_EchoSim_SetPeriod = void (*)(int periodMs);
using PFN_EchoSim_Emit = int (*)(int frames);  // frames made now; 0 when not connected
using PFN_EchoSim_Release = void (*)();
}
