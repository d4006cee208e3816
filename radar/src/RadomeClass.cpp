// The radar overlay's COM class.  See RadomeClass.h.
#include "RadomeClass.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <string>

#include "RadarDraw.h"
#include "Settings.h"
#include "toolkit/base/ErrorLog.h"
#include "geokit/geokit.h"
#include "platform/com_call.h"
#include "platform/comrt.h"
#include "platform/lasterror.h"
#include "platform/messages.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "interfaces/geo.h"

using namespace toolkit::base;

namespace radar {

// The worker's way to the thread that started the overlay: an IDispatch
// that answers only _Fire and passes it on while the overlay is attached.
class FireRelay : public zl::ComObject<FireRelay, IDispatch> {
public:
    // The owner pointer is a raw pointer; Detach clears it atomically, so an Invoke that arrives
    // after StopWorker returns S_FALSE instead of reaching the overlay.
    explicit FireRelay(CRadome* owner) : owner_(owner) {}
    void Detach() { owner_.store(nullptr); }

    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (pctinfo) *pctinfo = 0;
        return pctinfo ? S_OK : E_POINTER;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo) *ppTInfo = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Only _Fire with exactly one VT_I4 argument passes; the owner is loaded once, so the null
    // test and the call use the same pointer.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id != DISPID_RadomeFire) return DISP_E_MEMBERNOTFOUND;
        if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        if (params->rgvarg[0].vt != VT_I4) return DISP_E_TYPEMISMATCH;
        CRadome* owner = owner_.load();
        return owner ? owner->_Fire(params->rgvarg[0].lVal) : S_FALSE;
    }

private:
    std::atomic<CRadome*> owner_;
};

namespace {

constexpr LONG kStopWaitMs = 10000;

// Waits for the handle while running the calling thread's messages and the
// calls sent to it; true when it was signalled within `timeout`.
bool WaitDispatching(HANDLE handle, DWORD timeout) {
    // The tick difference is unsigned, so it stays right across the counter's wrap: start
    // 0xFFFFFF00 and now 0x100 give 0x200 ms spent.
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= timeout) return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
        // WAIT_OBJECT_0 + 1 means input is queued. Pumping it lets calls marshalled to this thread
        // run, such as the worker's _Fire through its proxy, which would otherwise block the
        // worker and turn this wait into a time-out.
        const DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, timeout - spent, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return true;
        // Any other result, such as a failure, ends the wait as not signalled.
        if (r != WAIT_OBJECT_0 + 1) return false;
        MSG msg;
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

// newVal converted to vt into *out; false when it does not convert.
bool Convert(const VARIANT& in, VARTYPE vt, zl::Variant* out) {
    return SUCCEEDED(VariantChangeType(out->put(), &in, 0, vt));
}

// A vector of n elements filled by `fill` into *out; the array is owned
// until it is handed over, so a fill that throws leaves nothing behind.
HRESULT PutVector(VARIANT* out, VARTYPE vt, ULONG n, const std::function<void(void* data, ULONG i)>& fill) {
    // The wrapper owns the array until Detach, so every early return frees it.
    zl::SafeArray array = zl::SafeArray::Attach(SafeArrayCreateVector(vt, 0, n));
    if (!array.get()) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array.get(), &data))) return E_OUTOFMEMORY;
    // The data is unaccessed before the rethrow, so the wrapper does not meet a still-locked array
    // when it destroys it.
    try {
        for (ULONG i = 0; i < n; ++i) fill(data, i);
    } catch (...) {
        SafeArrayUnaccessData(array.get());
        throw;
    }
    SafeArrayUnaccessData(array.get());
    // The caller's VARIANT is written only on success; get_Property has already run VariantInit on
    // it.
    out->vt = VARTYPE(VT_ARRAY | vt);
    out->parray = array.Detach();
    return S_OK;
}

}  // namespace

// Stored settings are read with defaults before the entry points are bound. A failing store is
// kept in constructed_, because a constructor cannot return an HRESULT, and FinalConstruct reports
// it.
CRadome::CRadome() {
    AddConnectionPoint(&events_);
    PrepareEchoSettings(DeliverableFolder());
    clutter_.sea = LONG(ReadDwordSetting(kClutterKey, "Sea", 20));
    clutter_.rain = LONG(ReadDwordSetting(kClutterKey, "Rain", 40));
    clutter_.gain = LONG(ReadDwordSetting(kClutterKey, "Gain", 90));
    adjustment_ = ReadDoubleSetting(kRadarKey, "Adjustment", 0);
    adjustmentRange_ = ReadDoubleSetting(kRadarKey, "Adjustment Range", 0);
    offsetX_ = ReadDoubleSetting(kRadarKey, "Adjustment Position X", 0);
    offsetY_ = ReadDoubleSetting(kRadarKey, "Adjustment Position Y", 0);
    drawMaxRange_ = ReadDwordSetting(kRadarKey, "Draw Max Range", 1);
    DWORD pulse = 0;
    // pulseWritten_ is set only when a stored pulse exists, so RememberPulse writes the first
    // frame's pulse even when it equals the default 0.
    if (TryReadDwordSetting(kRadarKey, "Pulse", &pulse)) pulseWritten_ = LONG(pulse);
    frames_.Header().pulse = LONG(pulse);
    // A stored palette outside 0..2 is taken as 0.
    const LONG palette = PaletteIndex(LONG(ReadDwordSetting(kRadarKey, "Palette", 0)));
    view_.distanceMin = ReadDoubleSetting(kRadarKey, "DistanceMin", 0);
    view_.distanceMax = ReadDoubleSetting(kRadarKey, "DistanceMax", 0);
    echo_.Bind(EchoModule());
    // The palette applied and the process-wide numbers are written back as
    // one change: a store that fails midway keeps none of them.
    if (const LONG e = Shared().Write({"Palette", DWORD(palette)}); e != ERROR_SUCCESS)
        constructed_ = HRESULT_FROM_WIN32(e);
    else
        UsePalette(palette);
}

// Settings the construction could not write back would be lost to the next
// session without a word: the object is refused with the store's error.
HRESULT CRadome::FinalConstruct() { return constructed_; }

CRadome::~CRadome() {
    TracePrintf("Radome::~Radome");
    StopWorker();
    projection_.reset();
    viewport_.reset();
}

// The destructor calls StopWorker again; by then thread_ is 0 and it returns at once.
void CRadome::FinalRelease() { StopWorker(); }

// Both Property entries share one DISPID, split by get and put; GetOwnPosition uses its own thunk
// because its three arguments are doubles by reference.
zl::DispTable CRadome::DispatchTable() {
    static const zl::DispEntry table[] = {
        {"Start", DISPID_RadomeStart, DISPATCH_METHOD, zl::DispMethod<&CRadome::Start>(), "hWnd"},
        {"Stop", DISPID_RadomeStop, DISPATCH_METHOD, zl::DispMethod<&CRadome::Stop>()},
        {"Property", DISPID_RadomeProperty, DISPATCH_PROPERTYGET, zl::DispMethod<&CRadome::get_Property>(),
         "lProperty"},
        {"Property", DISPID_RadomeProperty, DISPATCH_PROPERTYPUT, zl::DispMethod<&CRadome::put_Property>()},
        {"GetOwnPosition", DISPID_RadomeGetOwnPosition, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_R8 | VT_BYREF, VT_R8 | VT_BYREF, VT_R8 | VT_BYREF>(
             &CRadome::GetOwnPositionThunk),
         "pLat,pLon,pCrs"},
        {"PutOwnPosition", DISPID_RadomePutOwnPosition, DISPATCH_METHOD, zl::DispMethod<&CRadome::PutOwnPosition>(),
         "Lat,Lon,Crs"},
        {"Draw", DISPID_RadomeDraw, DISPATCH_METHOD, zl::DispMethod<&CRadome::Draw>(), "hDC"},
        {"_Fire", DISPID_RadomeFire, DISPATCH_METHOD, zl::DispMethod<&CRadome::_Fire>(), "state"},
    };
    return table;
}

// GetOwnPosition through IDispatch: three [out] doubles.
HRESULT CRadome::GetOwnPositionThunk(void* self, zl::DispCall& call) {
    // Every variable is checked first: a call refused for one writes none.
    HRESULT check = call.Expect(3);
    // Checking stops at the first argument that fails, and nothing is written before every one has
    // passed.
    for (UINT i = 0; i < 3 && SUCCEEDED(check); ++i) check = call.CheckOut(i, VT_R8);
    if (FAILED(check)) return check;
    double lat = 0, lon = 0, crs = 0;
    // An S_FALSE from GetOwnPosition (own ship, not a frame's antenna) is passed back after the
    // three values are written.
    const HRESULT hr = static_cast<CRadome*>(self)->GetOwnPosition(&lat, &lon, &crs);
    if (FAILED(hr)) return hr;
    const double values[3] = {lat, lon, crs};
    for (UINT i = 0; i < 3; ++i) {
        if (HRESULT put = call.PutOut(i, values[i]); FAILED(put)) return put;
    }
    return hr;
}

// Called only under the frames lock, so the position, course and adjustments form one snapshot.
ConversionInput CRadome::Input() const {
    ConversionInput in;
    in.latitude = view_.latitude;
    in.longitude = view_.longitude;
    in.course = view_.course;
    in.adjustment = adjustment_;
    in.adjustmentRange = adjustmentRange_;
    in.offsetX = offsetX_;
    in.offsetY = offsetY_;
    return in;
}

// The module stays locked for the link's whole life, which the worker shares and which can outlast
// the overlay.
WorkerLink::WorkerLink(const EchoEntryPoints& entryPoints, LONG timeoutMs) : echo(entryPoints), timeout(timeoutMs) {
    zl::ThisModule().Lock();
}

WorkerLink::~WorkerLink() {
    if (stream) stream->Release();  // the worker never took it
    if (frameReady) CloseHandle(frameReady);
    if (wake) CloseHandle(wake);
    zl::ThisModule().Unlock();
}

// owner_ changes only under ownerLock_.
void WorkerLink::Attach(CRadome* owner) {
    std::lock_guard<std::mutex> l(ownerLock_);
    owner_ = owner;
}

void WorkerLink::GiveUp() { Attach(nullptr); }

// An existing link is kept; StopWorker resets link_, so each Start after a Stop builds a new one
// with fresh events.
HRESULT CRadome::CreateWorkerLink() {
    if (link_) return S_OK;
    auto link = std::make_shared<WorkerLink>(echo_, timeout_.load());
    // The event takes the radar library's name while no other event of the
    // process holds it; an overlay running beside another one (or beside a
    // worker that Stop gave up) takes that name with a number, so that two
    // overlays never take each other's frames from one auto-reset event.
    link->frameReady = CreateEventA(nullptr, FALSE, FALSE, kEchoFrameReadyEventName);
    // A valid handle with ERROR_ALREADY_EXISTS means the name is taken; it is closed and the next
    // is tried: the base name, then ".2", ".3" and so on, keeping the first free one.
    for (int n = 2; link->frameReady && GetLastError() == ERROR_ALREADY_EXISTS; ++n) {
        CloseHandle(link->frameReady);
        const std::string name = std::string(kEchoFrameReadyEventName) + "." + std::to_string(n);
        link->frameReady = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
    }
    link->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // On failure the link is dropped unattached, and its destructor closes whichever event was
    // made.
    if (!link->frameReady || !link->wake) return E_OUTOFMEMORY;
    link->Attach(this);
    link_ = std::move(link);
    return S_OK;
}

// The order is exec with the window, the link, connect with the frame event, clutter and view, the
// relay and its stream, then the thread. A second Start while running only updates window_.
HRESULT CRadome::Start(LONG hWnd) {
    return zl::ComCall([&]() -> HRESULT {
        if (!echo_.exec || !echo_.connect) return kNotBound;
        window_ = hWnd ? HWND(hWnd) : GetActiveWindow();
        if (thread_) return S_OK;
        if (HRESULT hr = MapStartResult(echo_.exec(window_)); FAILED(hr)) return hr;
        if (HRESULT hr = CreateWorkerLink(); FAILED(hr)) return hr;
        if (HRESULT hr = MapStartResult(echo_.connect(link_->frameReady)); FAILED(hr)) return hr;
        if (echo_.setClutter) echo_.setClutter(&clutter_);
        if (echo_.setView) {
            ViewRecord view;
            {
                std::lock_guard<std::mutex> l(frames_.Lock());
                // SelectRange writes view_, so it runs under the lock; setView gets a copy outside
                // it.
                SelectRange(view_.distanceMax);
                view = view_;
            }
            echo_.setView(&view);
        }
        relay_ = FireRelay::MakeObject(this);
        if (!relay_) return E_OUTOFMEMORY;
        // The stream carries the relay to the worker's apartment, so its Invoke runs on this
        // thread.
        if (HRESULT hr = CoMarshalInterThreadInterfaceInStream(IDispatch::iid, static_cast<IDispatch*>(relay_.get()),
                                                               &link_->stream);
            FAILED(hr)) {
            relay_.reset();
            return hr;
        }
        link_->running = true;
        DWORD id = 0;
        // The worker's own reference keeps the link and its events alive after StopWorker resets
        // link_; WorkerMain frees it.
        auto* held = new std::shared_ptr<WorkerLink>(link_);  // the worker's own hold
        // The thread is created suspended so its priority is lowered before it runs any code.
        thread_ = CreateThread(nullptr, 0, &CRadome::WorkerMain, held, CREATE_SUSPENDED, &id);
        if (!thread_) {
            delete held;
            link_->running = false;
            link_->stream->Release();
            link_->stream = nullptr;
            relay_->Detach();
            relay_.reset();
            // Relay and stream are undone, while link_ is kept for the next Start.
            return E_NOINTERFACE;
        }
        SetThreadPriority(thread_, THREAD_PRIORITY_LOWEST);
        ResumeThread(thread_);
        return S_OK;
    });
}

DWORD CRadome::WorkerMain(void* link) {
    // Deleting the heap shared_ptr on return drops the worker's hold on the link.
    const std::unique_ptr<std::shared_ptr<WorkerLink>> held(static_cast<std::shared_ptr<WorkerLink>*>(link));
    Worker(**held);
    return 0;
}

// Input is copied under the lock; the conversion runs outside it, and Convert takes the lock again
// only for the swap.
FrameOutcome CRadome::ConvertFrame(const FrameHeader& header) {
    ConversionInput in;
    {
        std::lock_guard<std::mutex> l(frames_.Lock());
        in = Input();
    }
    const FrameOutcome outcome = frames_.Convert(header, in);
    if (outcome == FrameOutcome::NoSweep && TraceOn()) WriteErrorLog("Sweep size is 0", 0, true, nullptr, true);
    return outcome;
}

// The store is written only when the pulse differs from the last one stored successfully.
void CRadome::RememberPulse(LONG pulse) {
    if (pulse == pulseWritten_.load()) return;
    // Not stored: the next frame tries again.
    if (WriteDwordSetting(kRadarKey, "Pulse", DWORD(pulse)) == ERROR_SUCCESS) pulseWritten_ = pulse;
}

// The worker touches the overlay only through the link, so that it never
// reaches an overlay that Stop has given it up for (and that may be gone).
void CRadome::Worker(WorkerLink& link) {
    // Signals left over from before this thread ran are dropped.
    ResetEvent(link.frameReady);
    ResetEvent(link.wake);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ComPtr<IDispatch> fire;
    // The exchange takes the stream so the link's destructor does not release it again;
    // CoGetInterfaceAndReleaseStream releases it.
    if (IStream* stream = std::exchange(link.stream, nullptr))
        CoGetInterfaceAndReleaseStream(stream, IDispatch::iid, fire.put_void());
    const HANDLE waits[2] = {link.frameReady, link.wake};
    // Without a proxy Fire does nothing; with one, Invoke blocks until the starting thread runs
    // _Fire, which is why StopWorker pumps messages while it waits.
    auto Fire = [&](LONG state) {
        if (!fire) return;
        VARIANT arg;
        arg.vt = VT_I4;
        arg.lVal = state;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        fire->Invoke(DISPID_RadomeFire, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    };
    while (link.running) {
        // A time-out of -1 becomes 0xFFFFFFFF, an endless wait; the wake event ends a wait early
        // so a new time-out takes effect.
        const DWORD r = WaitForMultipleObjects(2, waits, FALSE, DWORD(link.timeout.load()));
        // Checked after the wait, so StopWorker's SetEvent on frameReady ends the loop without
        // reading a frame.
        if (!link.running) break;
        if (r == WAIT_TIMEOUT) {
            Fire(kRadomeFireTimeOut);
            TracePrintf("Radome::ThreadProc TIMEOUT");
            link.WithOwner([](CRadome& o) {
                std::lock_guard<std::mutex> l(o.frames_.Lock());
                // ClearAll empties the building arrays too; that holds because only this thread
                // converts.
                o.frames_.ClearAll();
            });
        } else if (r == WAIT_OBJECT_0) {
            try {
                FrameHeader header{};
                // The library may hold this call for any time: Stop does not wait for it for ever.
                const int got = link.echo.getFrame ? link.echo.getFrame(&header) : -1;
                FrameOutcome outcome = FrameOutcome::NoPosition;
                // outcome stays NoPosition when getFrame fails or the link has no owner.
                if (got == 0) link.WithOwner([&](CRadome& o) { outcome = o.ConvertFrame(header); });
                // freeFrame runs whenever it is bound, whatever getFrame returned; Convert has
                // already dropped its copy of the spoke pointer.
                if (link.echo.freeFrame) link.echo.freeFrame();
                // A damaged frame is traced and not announced; after a successful getFrame every
                // other outcome fires a new-frame event while running.
                if (outcome == FrameOutcome::Damaged) {
                    TracePrintfAlways("CRadome::ThreadProc");
                } else if (got == 0 && link.running) {
                    Fire(0);
                    link.WithOwner([&](CRadome& o) { o.RememberPulse(header.pulse); });
                }
            } catch (...) {
                TracePrintfAlways("CRadome::ThreadProc");
            }
        } else if (r != WAIT_OBJECT_0 + 1) {
            break;  // the handles are gone: nothing left to wait for
        }
    }
    fire.reset();
    CoUninitialize();
}

HRESULT CRadome::Stop() {
    return zl::ComCall([&] { return StopWorker(); });
}

HRESULT CRadome::StopWorker() {
    if (!thread_) return S_OK;
    // running goes false before the event is set, so the woken worker leaves its loop at once.
    link_->running = false;
    SetEvent(link_->frameReady);
    // One bounded wait: a worker held up in the radar library is given up
    // and ends on its own later, keeping the events it waits on (the link).
    if (!WaitDispatching(thread_, kStopWaitMs)) {
        TracePrintf("CRadome::Stop Radar Thread Terminate Timeout - 10 sec elapsed");
        link_->GiveUp();
    }
    // The handle is closed either way; a given-up thread keeps running on its own link.
    CloseHandle(thread_);
    thread_ = 0;
    link_.reset();
    // Detaching makes late _Fire calls from a given-up worker return S_FALSE.
    if (relay_) relay_->Detach();
    relay_.reset();
    if (echo_.exit) {
        echo_.exit();
        TracePrintf("CRadome::Stop EchoExit");
    }
    std::lock_guard<std::mutex> l(frames_.Lock());
    frames_.Header() = FrameHeader{};
    // The pulse shown after a stop is reread from the store.
    frames_.Header().pulse = LONG(ReadDwordSetting(kRadarKey, "Pulse", 0));
    frames_.ClearAll();
    return S_OK;
}

// Runs on the starting thread through the relay; kRadomeFireTimeOut raises the time-out event, any
// other state the new-frame event.
HRESULT CRadome::_Fire(LONG state) {
    return zl::ComCall([&] {
        events_.FireInvoke(state == kRadomeFireTimeOut ? DISPID_RadomeTimeOut : DISPID_RadomeNewFrame, nullptr, 0);
    });
}

// Scanning from the last entry picks the highest index whose range is at most the request, else
// the first. E.g. ranges 500, 1000, 2000: a request of 1500 gives 1000, 100 gives 500. The caller
// holds the frames lock, since view_ changes.
HRESULT CRadome::SelectRange(double request) {
    if (!echo_.rangeInfo) return kNotBound;
    int count = 0;
    RangeInfoRecord ranges[kEchoMaxRanges] = {};
    if (echo_.rangeInfo(&count, ranges) != 0 || count < 1) return kNotBound;
    // Counts above the local array are clipped to its size.
    if (count > kEchoMaxRanges) count = kEchoMaxRanges;
    double selected = ranges[0].metres;
    for (int i = count - 1; i >= 0; --i) {
        if (ranges[i].metres <= request) {
            selected = ranges[i].metres;
            break;
        }
    }
    if (selected < ranges[0].metres) selected = ranges[0].metres;
    view_.distanceMax = selected;
    return S_OK;
}

// A palette that cannot be stored is not taken either: the object, the
// drawing and the next session keep agreeing, and the caller hears why.
LONG CRadome::PaletteIndex(LONG index) { return index < 0 || index > 2 ? 0 : index; }

// The clamped index is stored before it is used, so a store failure changes nothing.
HRESULT CRadome::ApplyPalette(LONG index) {
    index = PaletteIndex(index);
    // A non-zero Win32 code from the store becomes the returned HRESULT.
    if (const LONG e = WriteDwordSetting(kRadarKey, "Palette", DWORD(index))) return HRESULT_FROM_WIN32(e);
    UsePalette(index);
    return S_OK;
}

// The colour triple goes into the shared state that Draw copies into its parameters.
void CRadome::UsePalette(LONG index) {
    paletteIndex_ = index;
    COLORREF triple[3];
    PaletteColours(int(paletteSet_), int(index), triple);
    for (int i = 0; i < 3; ++i) Shared().triple[i] = triple[i];
}

HRESULT CRadome::PutRange(const VARIANT& v) {
    if (!echo_.setView) return kNotBound;
    zl::Variant value;
    if (!Convert(v, VT_R8, &value)) return E_INVALIDARG;
    return TracedCall("CRadome::put_Property Echo_RANGE", [&]() -> HRESULT {
        const double asked = value.ptr()->dblVal;
        ViewRecord view;
        double had = 0;
        {
            std::lock_guard<std::mutex> l(frames_.Lock());
            had = view_.distanceMax;
            if (HRESULT hr = SelectRange(asked); FAILED(hr)) return hr;
            view = view_;
        }
        // A range the next session would not find is not taken.
        if (const LONG e = WriteDoubleSetting(kRadarKey, "DistanceMax", asked)) {
            std::lock_guard<std::mutex> l(frames_.Lock());
            view_.distanceMax = had;
            return HRESULT_FROM_WIN32(e);
        }
        const HRESULT result = MapSetResult(echo_.setView(&view));
        Shared().Read();
        std::lock_guard<std::mutex> l(frames_.Lock());
        // A sweep size of 0 makes the frame count as absent for FrameOnDisplay and DrawFrames
        // until the next frame arrives.
        frames_.Header().sweepSize = 0;
        frames_.ClearDisplay();
        return result;
    });
}

HRESULT CRadome::GetRanges(VARIANT* out, bool labels) {
    if (!echo_.rangeInfo) return kNotBound;
    int count = 0;
    RangeInfoRecord ranges[kEchoMaxRanges] = {};
    if (HRESULT hr = MapRangeInfoResult(echo_.rangeInfo(&count, ranges)); FAILED(hr)) return hr;
    // A count of 0 returns S_FALSE with the VARIANT left empty.
    if (count <= 0) return S_FALSE;
    if (count > kEchoMaxRanges) count = kEchoMaxRanges;
    if (!labels)
        return PutVector(out, VT_R8, ULONG(count),
                         [&](void* d, ULONG i) { static_cast<double*>(d)[i] = ranges[i].metres; });
    return PutVector(out, VT_BSTR, ULONG(count), [&](void* d, ULONG i) {
        const char* text = ranges[i].label;
        // strnlen stops at the field's size, so a label that fills its field without a terminator
        // is still read within bounds.
        static_cast<BSTR*>(d)[i] = zl::Bstr::FromAnsi(std::string_view(text, strnlen(text, sizeof ranges[i].label))).Detach();
    });
}

// The result is [south latitude, west longitude, north latitude, east longitude] in degrees, from
// steps at bearings π, 3π/2, 0 and π/2. It needs a running worker and a non-zero frame range.
HRESULT CRadome::GetCoverage(VARIANT* out) {
    if (!thread_) return kNotBound;
    double degrees[4];
    {
        std::lock_guard<std::mutex> l(frames_.Lock());
        const double range = frames_.Header().range;
        if (range == 0) return kNotBound;
        const double d = range * kNmPerMetre;
        const GeoPoint a = frames_.Antenna();
        degrees[0] = nrm2deg(PlaneSailing(a, kPi, d).Fi);
        degrees[1] = nrm2deg(PlaneSailing(a, 3 * kPi / 2, d).La);
        degrees[2] = nrm2deg(PlaneSailing(a, 0, d).Fi);
        degrees[3] = nrm2deg(PlaneSailing(a, kPi / 2, d).La);
    }
    return PutVector(out, VT_R8, 4, [&](void* d, ULONG i) { static_cast<double*>(d)[i] = degrees[i]; });
}

HRESULT CRadome::get_Property(LONG lProperty, VARIANT* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pVal) return E_INVALIDARG;
        VariantInit(pVal);
        // The lock is taken only for the fields the worker path reads or writes: the range, the
        // adjustments and the header.
        std::unique_lock<std::mutex> l(frames_.Lock(), std::defer_lock);
        switch (lProperty) {
            case kPropRanges:
            case kPropRangeLabels:
                return GetRanges(pVal, lProperty == kPropRangeLabels);
            case kPropRange:
                l.lock();
                pVal->vt = VT_R8;
                pVal->dblVal = view_.distanceMax;
                return S_OK;
            case kPropClutter:
                pVal->vt = VT_UI4;
                // Sea in bits 0–7, rain in 8–15, gain in 16–23; e.g. 20, 40, 90 give 0x5A2814.
                pVal->ulVal = ULONG(clutter_.sea & 0xFF) | ULONG(clutter_.rain & 0xFF) << 8 |
                              ULONG(clutter_.gain & 0xFF) << 16;
                return S_OK;
            case kPropRunning:
                pVal->vt = VT_I4;
                pVal->lVal = thread_ ? 1 : 0;
                return S_OK;
            case kPropAdjustment:
            case kPropAdjustmentRange:
            case kPropAdjustmentX:
            case kPropAdjustmentY:
                l.lock();
                pVal->vt = VT_R8;
                pVal->dblVal = lProperty == kPropAdjustment        ? adjustment_
                               : lProperty == kPropAdjustmentRange ? adjustmentRange_
                               : lProperty == kPropAdjustmentX     ? offsetX_
                                                                   : offsetY_;
                return S_OK;
            case kPropPalette:
                pVal->vt = VT_I4;
                pVal->lVal = paletteIndex_;
                return S_OK;
            case kPropDrawMaxRange:
                pVal->vt = VT_I4;
                pVal->lVal = LONG(drawMaxRange_);
                return S_OK;
            case kPropCoverage:
                return GetCoverage(pVal);
            case kPropPulse:
                l.lock();
                pVal->vt = VT_I4;
                pVal->lVal = frames_.Header().pulse;
                return S_OK;
            case kPropTimeOut:
                pVal->vt = VT_I4;
                pVal->lVal = timeout_;
                return S_OK;
            case kPropPaletteSet:
                pVal->vt = VT_I4;
                pVal->lVal = paletteSet_;
                return S_OK;
            default:
                return E_INVALIDARG;
        }
    });
}

HRESULT CRadome::put_Property(LONG lProperty, VARIANT newVal) {
    return zl::ComCall([&]() -> HRESULT {
        zl::Variant v;
        switch (lProperty) {
            case kPropProjection:
            case kPropViewport: {
                // Only VT_UNKNOWN is accepted; a null pointer or a failed QueryInterface leaves
                // the member empty. Both run under the lock that Draw holds while using them.
                if (newVal.vt != VT_UNKNOWN) return E_INVALIDARG;
                std::lock_guard<std::mutex> l(frames_.Lock());
                if (lProperty == kPropProjection) {
                    projection_.reset();
                    if (newVal.punkVal) newVal.punkVal->QueryInterface(IGeoProjection::iid, projection_.put_void());
                } else {
                    viewport_.reset();
                    if (newVal.punkVal) newVal.punkVal->QueryInterface(IMapViewport::iid, viewport_.put_void());
                }
                return S_OK;
            }
            case kPropRange:
                return PutRange(newVal);
            case kPropClutter: {
                if (!Convert(newVal, VT_UI4, &v)) return E_INVALIDARG;
                const ULONG c = v.ptr()->ulVal;
                // Unpacked in the same layout that get_Property packs.
                const ClutterRecord asked{LONG(c & 0xFF), LONG(c >> 8 & 0xFF), LONG(c >> 16 & 0xFF)};
                // The three levels are one setting: stored together or not
                // at all.  Levels that could not be stored are not taken
                // either, so the object, the radar and the next session
                // agree; the host hears why.
                if (const LONG e = WriteDwordSettings(kClutterKey, {{"Sea", DWORD(asked.sea)},
                                                                    {"Rain", DWORD(asked.rain)},
                                                                    {"Gain", DWORD(asked.gain)}}))
                    return HRESULT_FROM_WIN32(e);
                // Once stored, the levels are kept even when the library cannot take them now;
                // Start sends clutter_ on the next run.
                clutter_ = asked;
                if (!echo_.setClutter) return kNotBound;
                return MapSetResult(echo_.setClutter(&clutter_));
            }
            case kPropAdjustment:
            case kPropAdjustmentRange:
            case kPropAdjustmentX:
            case kPropAdjustmentY: {
                if (!Convert(newVal, VT_R8, &v)) return E_INVALIDARG;
                const double d = v.ptr()->dblVal;
                // The bearing adjustment allows -180 to 180 inclusive; the range and position
                // offsets must lie strictly between -10 and 10. NaN fails both tests.
                const bool ok = lProperty == kPropAdjustment ? (d >= -180 && d <= 180) : (d > -10 && d < 10);
                if (!ok) return E_INVALIDARG;
                const char* name = lProperty == kPropAdjustment        ? "Adjustment"
                                   : lProperty == kPropAdjustmentRange ? "Adjustment Range"
                                   : lProperty == kPropAdjustmentX     ? "Adjustment Position X"
                                                                       : "Adjustment Position Y";
                // Stored first: an adjustment the next session would not
                // find is not taken, and the caller hears why.
                if (const LONG e = WriteDoubleSetting(kRadarKey, name, d)) return HRESULT_FROM_WIN32(e);
                // Assigned under the lock, because Input reads these fields under it.
                std::lock_guard<std::mutex> l(frames_.Lock());
                (lProperty == kPropAdjustment        ? adjustment_
                 : lProperty == kPropAdjustmentRange ? adjustmentRange_
                 : lProperty == kPropAdjustmentX     ? offsetX_
                                                     : offsetY_) = d;
                return S_OK;
            }
            case kPropPalette:
                if (!Convert(newVal, VT_I4, &v)) return E_INVALIDARG;
                return ApplyPalette(v.ptr()->lVal);
            case kPropDrawMaxRange:
                if (!Convert(newVal, VT_I4, &v)) return E_INVALIDARG;
                if (const LONG e = WriteDwordSetting(kRadarKey, "Draw Max Range", DWORD(v.ptr()->lVal)))
                    return HRESULT_FROM_WIN32(e);
                drawMaxRange_ = DWORD(v.ptr()->lVal);
                return S_OK;
            case kPropTimeOut:
                // Any time-out is kept (-1 waits without end), except 0: the
                // worker would fire time-outs without a pause.
                if (!Convert(newVal, VT_I4, &v) || v.ptr()->lVal == 0) return E_INVALIDARG;
                // The live link is updated and woken so the worker's current wait ends and the
                // next one uses the new value.
                timeout_ = v.ptr()->lVal;
                if (link_) {
                    link_->timeout = timeout_.load();
                    SetEvent(link_->wake);
                }
                return S_OK;
            case kPropPaletteSet:
                if (!Convert(newVal, VT_I4, &v)) return E_INVALIDARG;
                if (v.ptr()->lVal < 0 || v.ptr()->lVal > 4) return E_INVALIDARG;
            {
                // paletteSet_ is rolled back when storing the palette fails, so the set and index
                // stay as last stored.
                const LONG had = paletteSet_;
                paletteSet_ = v.ptr()->lVal;
                const HRESULT hr = ApplyPalette(paletteIndex_);
                if (FAILED(hr)) paletteSet_ = had;
                return hr;
            }
            default:
                return E_INVALIDARG;
        }
    });
}

HRESULT CRadome::GetOwnPosition(double* pLat, double* pLon, double* pCrs) {
    return zl::ComCall([&]() -> HRESULT {
        // pLat and pLon are required and pCrs is optional. A frame on display gives its antenna,
        // offset included, with S_OK; otherwise the view position is returned with S_FALSE.
        if (!pLat || !pLon) return E_INVALIDARG;
        std::lock_guard<std::mutex> l(frames_.Lock());
        if (frames_.FrameOnDisplay()) {
            *pLat = nrm2deg(frames_.Antenna().Fi);
            *pLon = nrm2deg(frames_.Antenna().La);
            if (pCrs) *pCrs = frames_.Course() * kDegreesPerRadian;
            return S_OK;
        }
        *pLat = view_.latitude;
        *pLon = view_.longitude;
        if (pCrs) *pCrs = view_.course;
        return S_FALSE;
    });
}

HRESULT CRadome::PutOwnPosition(double Lat, double Lon, double Crs) {
    return zl::ComCall([&]() -> HRESULT {
        // The positive form also rejects NaN; the course may be 0 or 360.
        if (!(Lat >= -90 && Lat <= 90 && Lon >= -180 && Lon <= 180 && Crs >= 0 && Crs <= 360)) return E_INVALIDARG;
        std::lock_guard<std::mutex> l(frames_.Lock());
        view_.latitude = Lat;
        view_.longitude = Lon;
        view_.course = Crs;
        return S_OK;
    });
}

HRESULT CRadome::Draw(LONG hDC) {
    return zl::ComCall([&]() -> HRESULT {
        // The whole paint runs under the lock, so a conversion waits at its swap instead of
        // replacing arrays mid-draw.
        std::lock_guard<std::mutex> l(frames_.Lock());
        DrawParams p;
        p.dc = HDC(hDC);
        p.projection = projection_.get();
        p.viewport = viewport_.get();
        p.workerRunning = thread_ != 0;
        p.selectedRange = view_.distanceMax;
        p.drawMaxRange = drawMaxRange_ != 0;
        p.paletteSet = int(paletteSet_);
        p.visibilityCheck = Shared().visibilityCheck;
        p.visibilityLimit = Shared().visibilityLimit;
        for (int i = 0; i < 3; ++i) p.triple[i] = Shared().triple[i];
        // An out-of-range view position gives no own-ship centre, so no ring is drawn before the
        // first frame.
        if (view_.latitude >= -90 && view_.latitude <= 90 && view_.longitude >= -180 && view_.longitude <= 180) {
            p.hasOwnPosition = true;
            p.ownPosition = GeoPoint{deg2nrm(view_.longitude), deg2nrm(view_.latitude)};
        }
        return DrawFrames(p, frames_);
    });
}

}  // namespace radar
