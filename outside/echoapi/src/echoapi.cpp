// Stand-in of the radar processor library.  One simulated radar per process:
// an antenna turning through 1024 spokes per revolution, 256 range cells per
// spoke, sweeping 64 spokes between frames; each frame holds the whole
// picture (every spoke as last swept, oldest first).  The scene is fixed to the first own
// position the library is given (or to own ship while it has none): a
// coastline with land to the north, an island to the south-west, a few
// targets that move as the frames go by, sea clutter near the antenna and
// rain speckle, thinned by the gain.  Echoes are sparse: a spoke lists only
// the cells that hold one.
//
// Frames come every Period milliseconds ([Simulator] of EchoFiles\echo.ini
// in the library's folder, else echo_demo.ini's value 40) while at least one
// EchoExec is not matched by EchoExit and an event is connected; each frame
// signals every connected event.  Each thread that fetches frames gets the
// latest frame once (a frame replaced before it was fetched is lost, as with
// a radar that turns on).  EchoSim_SetPeriod(0) stops the timing so
// that tests make frames with EchoSim_Emit.
//
// Failure points (platform/faults.h): "echoapi.exec", "echoapi.connect",
// "echoapi.setclutter", "echoapi.setview", "echoapi.rangeinfo" (E_HANDLE
// gives result 3, HRESULT_FROM_WIN32(2) gives 6, anything else 5) and
// "echoapi.getframe" (no frame), "echoapi.getframe.hang" (the call does not
// return until EchoSim_Release, or a minute at most); and two that spoil the next frame made:
// "echoapi.frame.nosweep" (sweep size 0) and "echoapi.frame.damaged" (one
// spoke more than the frame's data holds).
#include <numbers>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/echoapi.h"
#include "platform/faults.h"
#include "platform/interrupt.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "interfaces/geo.h"

#define ECHO_EXPORT extern "C" [[gnu::visibility("default")]]

namespace {

constexpr int kSpokes = 1024;
constexpr int kSpokesPerFrame = 64;
constexpr int kCells = 256;
constexpr double kPi = std::numbers::pi;
constexpr double kMetresPerDegree = 60.0 * 1852.0;

struct Range {
    double metres;
    const char* label;
};
constexpr Range kRanges[] = {{463, "0.25 NM"}, {926, "0.5 NM"}, {1852, "1 NM"},  {3704, "2 NM"},
                             {7408, "4 NM"},   {14816, "8 NM"}, {29632, "16 NM"}};

struct Target {
    double east, north;  // metres from the scene's anchor at time 0
    double ve, vn;       // metres per simulated second
};
constexpr Target kTargets[] = {
    {1500, -2000, -4, 3}, {-3000, 800, 6, 0}, {800, 1200, 0, -5}, {-1000, -3500, 3, 3}};

// The settings file: EchoFiles\echo.ini in the library's folder.
std::string EchoSettingsPath();

int ResultOf(HRESULT hr, int special, HRESULT specialHr) { return hr == specialHr ? special : 5; }

// A frame as handed out: every fetching thread gets each frame once, and
// keeps its spoke data until its EchoFreeFrame.
struct Frame {
    FrameHeader header;
    std::vector<BYTE> bytes;
    long number;
};
thread_local std::shared_ptr<const Frame> t_held;
thread_local long t_lastFetched = -1;

struct Simulator {
    std::mutex lock;
    std::condition_variable wake;
    int execCount = 0;
    std::vector<HANDLE> events;  // our own handles to the connected events
    ClutterRecord clutter{20, 40, 90};
    ViewRecord view{1, 0, 8191, 0, 0.0, 1852.0, DBL_MAX, DBL_MAX, 0.0};
    bool anchored = false;
    double anchorLat = 0, anchorLon = 0;
    int periodMs = -1;  // -1: not read from the settings yet
    int targets = 3;
    long frameNo = 0;
    int nextSpoke = 0;
    std::vector<BYTE> building;
    std::vector<std::vector<EchoCell>> picture;  // the last sweep of every spoke
    double pictureRange = 0;
    std::shared_ptr<const Frame> latest;  // the last frame made
    std::mutex tickerLock;  // starting and joining the ticker
    std::thread ticker;
    bool tickerStop = false;

    ~Simulator() { StopTicker(); }

    void ReadSettings() {
        if (periodMs >= 0) return;
        const std::string ini = EchoSettingsPath();
        periodMs = int(GetPrivateProfileIntA("Simulator", "Period", 40, ini.c_str()));
        targets = int(GetPrivateProfileIntA("Simulator", "Targets", 3, ini.c_str()));
        if (targets < 0 || targets > 4) targets = 3;
    }

    void StartTicker() {
        std::lock_guard<std::mutex> t(tickerLock);
        {
            std::lock_guard<std::mutex> l(lock);
            if (ticker.joinable() || periodMs <= 0) return;
            tickerStop = false;
        }
        const zl::ThreadsStartedHereTakeNoStop noStops;
        ticker = std::thread([this] {
            std::unique_lock<std::mutex> l(lock);
            while (!tickerStop) {
                if (periodMs <= 0) {
                    wake.wait(l);
                    continue;
                }
                if (wake.wait_for(l, std::chrono::milliseconds(periodMs)) == std::cv_status::timeout && !tickerStop)
                    EmitLocked();
            }
        });
    }
    void StopTicker() {
        std::lock_guard<std::mutex> t(tickerLock);
        {
            std::lock_guard<std::mutex> l(lock);
            tickerStop = true;
        }
        wake.notify_all();
        if (ticker.joinable()) ticker.join();
    }

    // Own ship in metres east and north of the scene's anchor.
    void OwnOffset(double* east, double* north) {
        *east = *north = 0;
        if (view.latitude == DBL_MAX || view.longitude == DBL_MAX) return;
        if (!anchored) {
            anchored = true;
            anchorLat = view.latitude;
            anchorLon = view.longitude;
        }
        *north = (view.latitude - anchorLat) * kMetresPerDegree;
        *east = (view.longitude - anchorLon) * kMetresPerDegree * std::cos(anchorLat * kRadiansPerDegree);
    }

    static bool Land(double e, double n) {
        const double coast = 2500 + 700 * std::sin(e / 1800) + 300 * std::sin(e / 530);
        const double ie = e + 2500, in = n + 1500;
        return n > coast || ie * ie + in * in < 600.0 * 600.0;
    }
    static unsigned Hash(unsigned a, unsigned b, unsigned c) {
        unsigned h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        return h;
    }

    // Makes the next frame (replacing one not fetched) and signals the events.
    // The cells of one spoke at the current time and position.
    void Sweep(int spoke, double cellLength, double ownE, double ownN, double t, double course) {
        const LONG bearing = LONG(spoke * (kEchoBearingUnits / kSpokes));
        const double theta = bearing * 2 * kPi / kEchoBearingUnits + course;
        const double se = std::sin(theta), cn = std::cos(theta);
        std::vector<EchoCell>& cells = picture[size_t(spoke)];
        cells.clear();
        int landRun = -1;  // cells since the coast edge on this spoke
        for (int i = 0; i < kCells; ++i) {
            const double d = (i + 0.5) * cellLength;
            const double e = ownE + d * se, n = ownN + d * cn;
            BYTE cls = 0;
            for (int k = 0; k < targets && !cls; ++k) {
                const double te = kTargets[k].east + kTargets[k].ve * t - e;
                const double tn = kTargets[k].north + kTargets[k].vn * t - n;
                const double reach = 40 + cellLength;
                if (te * te + tn * tn < reach * reach) cls = 0x60;
            }
            if (!cls && Land(e, n)) {
                landRun = landRun < 0 ? 0 : landRun + 1;
                if (landRun == 0) cls = 0x60;
                else if (landRun < 24) cls = 0x40;
            } else if (landRun >= 0 && !cls) {
                landRun = 24;  // behind the land the radar sees no sea
            }
            if (!cls && landRun < 0) {
                const unsigned h = Hash(unsigned(spoke), unsigned(i), unsigned(frameNo));
                if (d < 150 + clutter.sea * 4 && int(h % 256) < clutter.sea) cls = 0x20;
                else if (int((h >> 8) % 8192) < clutter.rain) cls = 0x20;
            }
            if (cls == 0x20 && clutter.gain < 40) cls = 0;
            if (cls && clutter.gain < 10) cls = 0;
            if (cls) cells.push_back(EchoCell{WORD(i), cls, 0});
        }
    }

    // Sweeps the next sector (the whole turn after a range change) and hands
    // out the whole picture, oldest spoke first, as the frame.
    int EmitLocked() {
        if (execCount <= 0 || events.empty()) return 0;
        double range = view.distanceMax > 0 ? view.distanceMax : 1852.0;
        const double cellLength = range / kCells;
        double ownE, ownN;
        OwnOffset(&ownE, &ownN);
        const double t = double(frameNo) * 2.0;
        const double course = (view.course == DBL_MAX ? 0.0 : view.course) * kRadiansPerDegree;
        if (picture.size() != size_t(kSpokes) || pictureRange != range) {
            picture.assign(size_t(kSpokes), {});
            pictureRange = range;
            for (int s = 0; s < kSpokes; ++s) Sweep(s, cellLength, ownE, ownN, t, course);
        } else {
            for (int s = 0; s < kSpokesPerFrame; ++s) Sweep((nextSpoke + s) % kSpokes, cellLength, ownE, ownN, t, course);
        }
        std::vector<BYTE>& pending = building;
        pending.clear();
        for (int k = 0; k < kSpokes; ++k) {
            const int spoke = (nextSpoke + kSpokesPerFrame + k) % kSpokes;
            const std::vector<EchoCell>& cells = picture[size_t(spoke)];
            const SpokeHeader sh{LONG(cells.size()), LONG(spoke * (kEchoBearingUnits / kSpokes))};
            const size_t at = pending.size();
            pending.resize(at + sizeof sh + cells.size() * sizeof(EchoCell));
            std::memcpy(pending.data() + at, &sh, sizeof sh);
            if (!cells.empty()) std::memcpy(pending.data() + at + sizeof sh, cells.data(), cells.size() * sizeof(EchoCell));
        }
        nextSpoke = (nextSpoke + kSpokesPerFrame) % kSpokes;
        auto frame = std::make_shared<Frame>();
        FrameHeader& h = frame->header;
        std::memset(&h, 0, sizeof h);
        h.cellLength = cellLength;
        h.range = range;
        h.spokesPerRevolution = kSpokes;
        h.spokeBytes = DWORD(pending.size());
        h.sweepSize = kCells;
        h.spokeCount = kSpokes;
        h.pulse = range <= 1852 ? 0 : range <= 7408 ? 1 : 2;
        if (zl::faults::Check("echoapi.frame.nosweep")) h.sweepSize = 0;
        if (zl::faults::Check("echoapi.frame.damaged")) h.spokeCount = kSpokes + 1;
        frame->bytes = pending;
        frame->number = frameNo;
        latest = std::move(frame);
        ++frameNo;
        for (HANDLE e : events) SetEvent(e);
        return 1;
    }

    void DropEvents() {
        for (HANDLE e : events) CloseHandle(e);
        events.clear();
    }
};

std::string EchoSettingsPath() {
    char path[1024] = {};
    GetModuleFileNameA(zl::ModuleFromAddress(reinterpret_cast<const void*>(&EchoSettingsPath)), path, sizeof path);
    std::string ini(path);
    const size_t slash = ini.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : ini.substr(0, slash + 1)) + "EchoFiles\\echo.ini";
}

Simulator& Sim() {
    static Simulator sim;
    return sim;
}

// Calls held by "echoapi.getframe.hang": released together by EchoSim_Release.
struct Hang {
    static constexpr auto kLongest = std::chrono::minutes(1);
    std::mutex lock;
    std::condition_variable released;
    long generation = 0;

    void Hold() {
        std::unique_lock<std::mutex> l(lock);
        const long mine = generation;
        released.wait_for(l, kLongest, [&] { return generation != mine; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> l(lock);
            ++generation;
        }
        released.notify_all();
    }
};

Hang& Hanging() {
    static Hang hang;
    return hang;
}

}  // namespace

ECHO_EXPORT int EchoExec(HWND window) {
    if (auto hr = zl::faults::Check("echoapi.exec")) return ResultOf(*hr, ECHO_BAD_HANDLE, E_HANDLE);
    if (!IsWindow(window)) return ECHO_BAD_HANDLE;
    Simulator& s = Sim();
    {
        std::lock_guard<std::mutex> l(s.lock);
        s.ReadSettings();
        ++s.execCount;
    }
    s.StartTicker();
    return 0;
}

ECHO_EXPORT int EchoConnect(HANDLE frameReady) {
    if (auto hr = zl::faults::Check("echoapi.connect")) return ResultOf(*hr, ECHO_BAD_HANDLE, E_HANDLE);
    // Our own handle to the caller's event, so that a caller closing its
    // handle never leaves us signalling a handle that names something else.
    std::shared_ptr<zl::KernelObject> object = zl::LookupHandle(frameReady);
    if (!object) return ECHO_BAD_HANDLE;
    Simulator& s = Sim();
    std::lock_guard<std::mutex> l(s.lock);
    for (HANDLE e : s.events)
        if (zl::LookupHandle(e) == object) return 0;
    s.events.push_back(zl::InsertHandle(object));
    return 0;
}

ECHO_EXPORT int EchoDisconnect(HANDLE frameReady) {
    std::shared_ptr<zl::KernelObject> object = zl::LookupHandle(frameReady);
    Simulator& s = Sim();
    std::lock_guard<std::mutex> l(s.lock);
    for (auto it = s.events.begin(); it != s.events.end(); ++it) {
        if (zl::LookupHandle(*it) == object) {
            CloseHandle(*it);
            s.events.erase(it);
            return 0;
        }
    }
    return 1;
}

ECHO_EXPORT int EchoSetClutter(const ClutterRecord* clutter) {
    if (zl::faults::Check("echoapi.setclutter")) return 5;
    if (!clutter) return 5;
    Simulator& s = Sim();
    std::lock_guard<std::mutex> l(s.lock);
    s.clutter = *clutter;
    return 0;
}

ECHO_EXPORT int EchoSetView(const ViewRecord* view) {
    if (zl::faults::Check("echoapi.setview")) return 5;
    if (!view) return 5;
    Simulator& s = Sim();
    std::lock_guard<std::mutex> l(s.lock);
    s.view = *view;
    return 0;
}

ECHO_EXPORT int EchoGetRadarRangeInfo(int* count, RangeInfoRecord* ranges) {
    if (auto hr = zl::faults::Check("echoapi.rangeinfo"))
        return ResultOf(*hr, ECHO_NO_RANGE_INFO, HRESULT_FROM_WIN32(2));
    if (!count || !ranges) return 5;
    int n = 0;
    for (const Range& r : kRanges) {
        RangeInfoRecord& out = ranges[n++];
        std::memset(&out, 0, sizeof out);
        out.metres = r.metres;
        std::strncpy(out.label, r.label, sizeof out.label - 1);
    }
    *count = n;
    return 0;
}

ECHO_EXPORT int EchoGetFrame(FrameHeader* header) {
    if (!header) return 5;
    if (zl::faults::Check("echoapi.getframe")) return 5;
    // Held outside the simulator's lock, so that EchoExit still answers.
    if (zl::faults::Check("echoapi.getframe.hang")) Hanging().Hold();
    Simulator& s = Sim();
    std::lock_guard<std::mutex> l(s.lock);
    if (!s.latest || s.latest->number == t_lastFetched) return 1;
    t_held = s.latest;
    t_lastFetched = t_held->number;
    *header = t_held->header;
    header->spokes = t_held->bytes.data();
    return 0;
}

ECHO_EXPORT int EchoFreeFrame() {
    t_held.reset();
    return 0;
}

ECHO_EXPORT int EchoExit() {
    Simulator& s = Sim();
    bool stop = false;
    {
        std::lock_guard<std::mutex> l(s.lock);
        if (s.execCount > 0 && --s.execCount == 0) {
            stop = true;
            s.DropEvents();
            s.latest.reset();
        }
    }
    if (stop) s.StopTicker();
    return 0;
}

ECHO_EXPORT int EchoTest() { return 0; }
ECHO_EXPORT int EchoRestart() { return 0; }
ECHO_EXPORT int EchoStandBy() { return 0; }
ECHO_EXPORT int EchoWakeUp() { return 0; }
ECHO_EXPORT int EchoSetNavData() { return 0; }
ECHO_EXPORT int EchoSetScale() { return 0; }
ECHO_EXPORT int EchoSetZone() { return 0; }

ECHO_EXPORT void EchoSim_SetPeriod(int periodMs) {
    Simulator& s = Sim();
    {
        std::lock_guard<std::mutex> l(s.lock);
        s.ReadSettings();
        s.periodMs = periodMs < 0 ? 0 : periodMs;
    }
    s.wake.notify_all();
    bool start;
    {
        std::lock_guard<std::mutex> l(s.lock);
        start = s.execCount > 0 && s.periodMs > 0;
    }
    if (start) s.StartTicker();
}

ECHO_EXPORT void EchoSim_Release() { Hanging().Release(); }

ECHO_EXPORT int EchoSim_Emit(int frames) {
    Simulator& s = Sim();
    std::lock_guard<std::mutex> l(s.lock);
    int made = 0;
    for (int i = 0; i < frames; ++i) made += s.EmitLocked();
    return made;
}
