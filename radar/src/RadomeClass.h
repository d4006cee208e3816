// CRadome: the radar overlay's COM class.  It drives the radar processor
// library, runs one worker thread per started object that converts frames
// (FrameConversion.h), fires NewFrame and TimeOut on the thread that
// started it, keeps its settings in the registry, and draws (RadarDraw.h).
//
// The worker reaches the host through a small relay object marshalled to
// it, not through the overlay itself: the relay holds no reference on the
// overlay, so a host that releases a running overlay without Stop ends it
// (the last release stops the worker) instead of keeping it alive forever.
#pragma once

#include <atomic>
#include <cfloat>
#include <memory>
#include <mutex>

#include "EchoLibrary.h"
#include "FrameConversion.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"
#include "radar/Radome.h"
#include "interfaces/geoprojection.h"

namespace radar {

// The radar library the deliverable loaded from its folder (0 when none).
HMODULE EchoModule();
// The deliverable's folder (Windows form, trailing backslash).
const std::string& DeliverableFolder();
// The type library RADOMELib, which the server registers and the class names.
const zl::TypeLibrary& TypeLibrary();

class FireRelay;
class CRadome;

// What a worker shares with the overlay that started it.  Both hold it:
// Stop waits for the worker a bounded time only, and a worker held up in
// the radar library still waits on these events and reads these entry
// points when it comes back, so the last of the two to let go closes them.
// While a worker lives it also holds the deliverable loaded.
struct WorkerLink {
    explicit WorkerLink(const EchoEntryPoints& entryPoints, LONG timeoutMs);
    ~WorkerLink();
    WorkerLink(const WorkerLink&) = delete;
    WorkerLink& operator=(const WorkerLink&) = delete;

    const EchoEntryPoints echo;
    HANDLE frameReady = 0, wake = 0;
    IStream* stream = nullptr;  // the relay marshalled for the worker, until it takes it
    std::atomic<bool> running{false};
    std::atomic<LONG> timeout;  // milliseconds

    // Runs `body` on the overlay unless Stop has given the worker up; the
    // overlay is not destroyed while `body` runs.  False when it was given up.
    template <class F>
    bool WithOwner(F&& body) {
        std::lock_guard<std::mutex> l(ownerLock_);
        if (!owner_) return false;
        body(*owner_);
        return true;
    }
    void Attach(CRadome* owner);
    void GiveUp();

private:
    std::mutex ownerLock_;
    CRadome* owner_ = nullptr;
};

class CRadome : public zl::ComObject<CRadome, zl::DispatchImpl<CRadome, IRadome>, zl::ConnectionPointContainerImpl> {
public:
    static const zl::TypeLibrary& TypeLib() { return TypeLibrary(); }
    static constexpr bool kAggregatable = false;
    CRadome();
    ~CRadome() override;
    static zl::DispTable DispatchTable();

    HRESULT Start(LONG hWnd) override;
    HRESULT Stop() override;
    HRESULT get_Property(LONG lProperty, VARIANT* pVal) override;
    HRESULT put_Property(LONG lProperty, VARIANT newVal) override;
    HRESULT GetOwnPosition(double* pLat, double* pLon, double* pCrs) override;
    HRESULT PutOwnPosition(double Lat, double Lon, double Crs) override;
    HRESULT Draw(LONG hDC) override;
    HRESULT _Fire(LONG state) override;
    HRESULT FinalConstruct() override;

protected:
    void FinalRelease() override;

private:
    static DWORD WorkerMain(void* link);
    static void Worker(WorkerLink& link);
    static HRESULT GetOwnPositionThunk(void* self, zl::DispCall& call);
    // The worker's steps on the overlay (while it is attached).
    FrameOutcome ConvertFrame(const FrameHeader& header);
    void RememberPulse(LONG pulse);
    HRESULT CreateWorkerLink();
    HRESULT StopWorker();
    HRESULT SelectRange(double request);  // under the lock
    // A stored palette index out of 0..2 is palette 0.
    static LONG PaletteIndex(LONG index);
    // Stores the palette index and uses it; UsePalette only uses it.
    HRESULT ApplyPalette(LONG index);
    void UsePalette(LONG index);
    HRESULT PutRange(const VARIANT& v);
    HRESULT GetRanges(VARIANT* out, bool labels);
    HRESULT GetCoverage(VARIANT* out);
    ConversionInput Input() const;  // under the lock

    EchoEntryPoints echo_;
    ClutterRecord clutter_{20, 40, 90};
    ViewRecord view_{1, 0, 8191, 0, 0.0, 0.0, DBL_MAX, DBL_MAX, 0.0};
    double adjustment_ = 0, adjustmentRange_ = 0, offsetX_ = 0, offsetY_ = 0;
    LONG paletteIndex_ = 0, paletteSet_ = 0;
    HRESULT constructed_ = S_OK;  // the write-back of the construction
    DWORD drawMaxRange_ = 1;
    std::atomic<LONG> timeout_{15000};
    std::atomic<LONG> pulseWritten_{-1};

    HWND window_ = 0;
    HANDLE thread_ = 0;
    std::shared_ptr<WorkerLink> link_;  // from the first Start to Stop
    ComPtr<FireRelay> relay_;

    ComPtr<IGeoProjection> projection_;  // under the frame lock
    ComPtr<IMapViewport> viewport_;
    FrameResults frames_;
    zl::ConnectionPoint events_{this, DIID__IRadomeEvents};
};

}  // namespace radar
