// The radar overlay as a host meets it: libRadome.so loaded by name and
// registered in a private registry store, the object created through COM,
// the stand-in radar library making frames on request.  The worker thread's
// start, frames, time-outs and stop (also by the last release) run here,
// so this executable also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "geokit/geokit.h"
#include "interfaces/echoapi.h"
#include "interfaces/geoprojection.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/guid.h"
#include "platform/messages.h"
#include "platform/module.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "platform/threads.h"
#include "platform/typelib.h"
#include "platform/windows.h"
#include "radar/Radome.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/sweep_report.h"
#include "testsupport/message_pump.h"
#include "testsupport/script_host.h"

namespace {

// Runs this thread's messages (and the worker's calls) until a condition holds.
using testsupport::PumpUntil;

// The echo library's failures as the overlay reports them: Win32 error 1168
// (ERROR_NOT_FOUND) for a failed call, error 2 for missing range information.
constexpr HRESULT kEchoFailure = HRESULT_FROM_WIN32(1168);
constexpr HRESULT kNoRangeInfo = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Counts the overlay's events and notes the thread they arrive on.
class EventSink : public zl::ComObject<EventSink, IDispatch> {
public:
    std::atomic<int> newFrames{0}, timeOuts{0};
    std::atomic<DWORD> thread{0};
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        thread = GetCurrentThreadId();
        if (id == radar::DISPID_RadomeNewFrame) ++newFrames;
        if (id == radar::DISPID_RadomeTimeOut) ++timeOuts;
        return S_OK;
    }
};

struct Library {
    HMODULE radome = 0, echo = 0;
    PFN_DllCanUnloadNow canUnloadNow = nullptr;
    PFN_EchoSim_SetPeriod setPeriod = nullptr;
    PFN_EchoSim_Emit emit = nullptr;
    PFN_EchoSim_Release release = nullptr;
};
Library g_lib;

LRESULT WindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

class RadomeObject : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_lib.radome = LoadLibraryA("Radome");
        ASSERT_NE(g_lib.radome, 0u) << "libRadome.so not found";
        g_lib.echo = LoadLibraryA("echoapi");
        ASSERT_NE(g_lib.echo, 0u);
        g_lib.canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(g_lib.radome, "DllCanUnloadNow"));
        g_lib.setPeriod = reinterpret_cast<PFN_EchoSim_SetPeriod>(GetProcAddress(g_lib.echo, "EchoSim_SetPeriod"));
        g_lib.emit = reinterpret_cast<PFN_EchoSim_Emit>(GetProcAddress(g_lib.echo, "EchoSim_Emit"));
        g_lib.release = reinterpret_cast<PFN_EchoSim_Release>(GetProcAddress(g_lib.echo, "EchoSim_Release"));
        g_lib.setPeriod(0);  // frames only when a test asks
        WNDCLASSA wc{};
        wc.lpfnWndProc = WindowProc;
        wc.lpszClassName = "RadarTestWindow";
        RegisterClassA(&wc);
    }
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        store_ = std::filesystem::temp_directory_path() /
                 ("radome-reg-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(store_);
        std::filesystem::create_directories(store_);
        zl::SetRegistryStorePath(store_.c_str());
        // The diagnostic log goes to the test's folder.
        const std::string folder = zl::FromNativePath(store_.c_str());
        SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar\\Pelagonv3\\Enum", "KeyPath", folder.c_str());
        auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(g_lib.radome, "DllRegisterServer"));
        ASSERT_EQ(reg(), S_OK);
        zl::faults::Reset();
        window_ = CreateWindowExA(0, "RadarTestWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 0, nullptr);
    }
    void TearDown() override {
        zl::faults::Reset();
        DestroyWindow(window_);
        CoUninitialize();
        std::filesystem::remove_all(store_);
    }

    static void SetString(HKEY root, const char* path, const char* name, const char* value) {
        HKEY key = 0;
        RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
        RegCloseKey(key);
    }
    static void SetDword(HKEY root, const char* path, const char* name, DWORD value) {
        HKEY key = 0;
        RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        RegCloseKey(key);
    }
    // The value's type and bytes ("" type 0 when missing).
    static std::pair<DWORD, std::string> Value(const char* path, const char* name) {
        HKEY key = 0;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != 0) return {0, ""};
        BYTE data[64];
        DWORD type = 0, size = sizeof data;
        const LONG rc = RegQueryValueExA(key, name, nullptr, &type, data, &size);
        RegCloseKey(key);
        if (rc != 0) return {0, ""};
        return {type, std::string(reinterpret_cast<char*>(data), size)};
    }
    static DWORD DwordValue(const char* path, const char* name) {
        auto v = Value(path, name);
        DWORD d = 0xFFFFFFFF;
        if (v.first == REG_DWORD && v.second.size() == 4) std::memcpy(&d, v.second.data(), 4);
        return d;
    }
    static double DoubleValue(const char* path, const char* name) {
        auto v = Value(path, name);
        double d = NAN;
        if (v.first == REG_BINARY && v.second.size() == 8) std::memcpy(&d, v.second.data(), 8);
        return d;
    }

    ComPtr<IRadome> Create() {
        ComPtr<IRadome> r;
        EXPECT_EQ(CoCreateInstance(CLSID_Radome, nullptr, CLSCTX_INPROC_SERVER, IRadome::iid, r.put_void()), S_OK);
        return r;
    }
    static ComPtr<EventSink> Advise(IRadome* r, DWORD* cookie) {
        ComPtr<EventSink> sink = EventSink::MakeObject();
        ComPtr<IConnectionPointContainer> cpc;
        r->QueryInterface(IConnectionPointContainer::iid, cpc.put_void());
        ComPtr<IConnectionPoint> cp;
        cpc->FindConnectionPoint(DIID__IRadomeEvents, cp.put());
        EXPECT_EQ(cp->Advise(static_cast<IDispatch*>(sink.get()), cookie), S_OK);
        return sink;
    }
    // Makes frames until n more NewFrame events came, one at a time: the
    // frame-ready event is auto-reset (frames made together wake the worker
    // once) and the worker resets it when it starts, so a frame is made
    // again while none has arrived.
    static bool Frames(EventSink* sink, int n) {
        for (int i = 0; i < n; ++i) {
            const int before = sink->newFrames;
            DWORD last = GetTickCount() - 1000;
            if (!PumpUntil([&] {
                    if (GetTickCount() - last >= 200) {
                        if (g_lib.emit(1) != 1) return true;
                        last = GetTickCount();
                    }
                    return sink->newFrames > before;
                }))
                return false;
            if (sink->newFrames <= before) return false;
        }
        return true;
    }
    // A new overlay at 10 N 10 E, its events advised, started and showing a frame.
    bool StartShowingAFrame(ComPtr<IRadome>& r, ComPtr<EventSink>& sink) {
        r = Create();
        DWORD cookie = 0;
        sink = Advise(r.get(), &cookie);
        r->PutOwnPosition(10, 10, 0);
        return r->Start(LONG(window_)) == S_OK && Frames(sink.get(), 1);
    }
    static HRESULT Put(IRadome* r, LONG id, zl::Variant v) { return r->put_Property(id, *v.ptr()); }
    static zl::Variant Get(IRadome* r, LONG id, HRESULT* hr = nullptr) {
        zl::Variant v;
        const HRESULT h = r->get_Property(id, v.put());
        if (hr) *hr = h;
        return v;
    }
    std::string Log() const {
        std::ifstream in(store_ / "error.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path store_;
    HWND window_ = 0;
};

zl::Variant UI4(ULONG v) {
    zl::Variant r;
    r.put()->vt = VT_UI4;
    r.ptr()->ulVal = v;
    return r;
}

TEST_F(RadomeObject, SettingsAreReadAndWritten) {
    SetDword(HKEY_CURRENT_USER, "SOFTWARE\\Zelmar\\Radar\\Clutter", "Sea", 5);
    SetDword(HKEY_CURRENT_USER, "SOFTWARE\\Zelmar\\Radar", "Adjustment", 7);  // not a double: reads as 0
    ComPtr<IRadome> r = Create();
    EXPECT_EQ(Get(r.get(), 6).ptr()->ulVal, 5u + 40 * 256 + 90 * 65536);
    EXPECT_EQ(Get(r.get(), 8).ptr()->dblVal, 0.0);
    // The process-wide settings are written back at construction.
    EXPECT_EQ(DwordValue("SOFTWARE\\Zelmar\\Radar", "Visibility Limit"), 20u);
    EXPECT_EQ(DwordValue("SOFTWARE\\Zelmar\\Radar", "Visibility Check"), 1u);
    EXPECT_EQ(DwordValue("SOFTWARE\\Zelmar\\Radar", "Range Changed Restart"), 0u);

    // Clutter: sea, rain and gain bytes; not sent while the library is
    // stopped is no failure here (the stand-in takes it at any time).
    EXPECT_EQ(Put(r.get(), 6, UI4(20 + 40 * 256 + 90 * 65536)), S_OK);
    EXPECT_EQ(Get(r.get(), 6).ptr()->ulVal, 20u + 40 * 256 + 90 * 65536);
    EXPECT_EQ(DwordValue("SOFTWARE\\Zelmar\\Radar\\Clutter", "Rain"), 40u);
    EXPECT_EQ(DwordValue("SOFTWARE\\Zelmar\\Radar\\Clutter", "Gain"), 90u);
    zl::faults::Arm("echoapi.setclutter", 0);
    EXPECT_EQ(Put(r.get(), 6, UI4(1)), kEchoFailure);

    // Palette 7 becomes 0; palette set 5 is refused.
    EXPECT_EQ(Put(r.get(), 18, zl::Variant(LONG(2))), S_OK);
    EXPECT_EQ(DwordValue("SOFTWARE\\Zelmar\\Radar", "Palette"), 2u);
    EXPECT_EQ(Put(r.get(), 18, zl::Variant(LONG(7))), S_OK);
    EXPECT_EQ(Get(r.get(), 18).ptr()->lVal, 0);
    EXPECT_EQ(DwordValue("SOFTWARE\\Zelmar\\Radar", "Palette"), 0u);
    EXPECT_EQ(Put(r.get(), 24, zl::Variant(LONG(5))), E_INVALIDARG);
    EXPECT_EQ(Get(r.get(), 24).ptr()->lVal, 0);
    EXPECT_EQ(Put(r.get(), 24, zl::Variant(LONG(3))), S_OK);

    // Adjustments: limits, and doubles stored as 8 binary bytes.
    const struct {
        LONG id;
        double value;
        HRESULT hr;
        const char* name;
    } cases[] = {{8, 180, S_OK, "Adjustment"},          {8, 180.5, E_INVALIDARG, "Adjustment"},
                 {9, 9.5, S_OK, "Adjustment Range"},    {9, 10, E_INVALIDARG, "Adjustment Range"},
                 {9, -10, E_INVALIDARG, "Adjustment Range"}, {16, -9.9, S_OK, "Adjustment Position X"},
                 {17, 3.25, S_OK, "Adjustment Position Y"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Put(r.get(), c.id, zl::Variant(c.value)), c.hr) << c.id << " " << c.value;
        if (c.hr == S_OK) {
            EXPECT_EQ(Get(r.get(), c.id).ptr()->dblVal, c.value);
            EXPECT_EQ(DoubleValue("SOFTWARE\\Zelmar\\Radar", c.name), c.value);
        }
    }
    // A text that converts is taken; one that does not is refused.
    EXPECT_EQ(Put(r.get(), 8, zl::Variant::FromUtf8("12.5")), S_OK);
    EXPECT_EQ(Put(r.get(), 8, zl::Variant::FromUtf8("east")), E_INVALIDARG);
    EXPECT_EQ(Put(r.get(), 20, zl::Variant(LONG(0))), S_OK);
    EXPECT_EQ(DwordValue("SOFTWARE\\Zelmar\\Radar", "Draw Max Range"), 0u);
    // Any time-out is stored (-1: wait without end) but 0, which would fire
    // time-outs without a pause; a refused one keeps the last.
    const struct {
        LONG value;
        HRESULT hr;
        LONG stored;
    } timeOuts[] = {{500, S_OK, 500}, {0, E_INVALIDARG, 500}, {-1, S_OK, -1}, {-5, S_OK, -5}, {LONG(0x7FFFFFFF), S_OK, 0x7FFFFFFF}};
    for (const auto& t : timeOuts) {
        EXPECT_EQ(Put(r.get(), 23, zl::Variant(t.value)), t.hr) << t.value;
        EXPECT_EQ(Get(r.get(), 23).ptr()->lVal, t.stored) << t.value;
    }
    // Read-only and unknown properties.
    for (LONG id : {3, 4, 7, 21, 22, 99}) EXPECT_EQ(Put(r.get(), id, zl::Variant(LONG(1))), E_INVALIDARG) << id;
    for (LONG id : {1, 2, 0, 99}) {
        HRESULT hr;
        Get(r.get(), id, &hr);
        EXPECT_EQ(hr, E_INVALIDARG) << id;
    }
    EXPECT_EQ(r->get_Property(5, nullptr), E_INVALIDARG);
}

// The clutter's three levels are one setting, put as a script puts it: a
// registry step failing at any step of the put leaves the stored levels all
// as they were or all new.  A put whose levels could not be stored answers
// the failure and keeps the levels the object had.
TEST_F(RadomeObject, ClutterLevelsAreStoredWholeOrNotAtAll) {
    using namespace zltest;
    const char* const key = "SOFTWARE\\Zelmar\\Radar\\Clutter";
    using Levels = std::array<DWORD, 3>;
    const Levels before{1, 2, 3}, after{20, 40, 90};
    const auto packed = [](const Levels& l) { return ULONG(l[0] + l[1] * 256 + l[2] * 65536); };
    const auto stored = [&] {
        return Levels{DwordValue(key, "Sea"), DwordValue(key, "Rain"), DwordValue(key, "Gain")};
    };
    ComPtr<IRadome> r;
    ComPtr<IDispatch> d;
    const auto setup = [&] {
        SetDword(HKEY_CURRENT_USER, key, "Sea", before[0]);
        SetDword(HKEY_CURRENT_USER, key, "Rain", before[1]);
        SetDword(HKEY_CURRENT_USER, key, "Gain", before[2]);
        r = Create();
        d = r.as<IDispatch>();
    };
    ScriptOutcome put;
    const auto op = [&] {
        put = ScriptCall(d.get(), IdOf(d.get(), "Property"), DISPATCH_PROPERTYPUT, {I2(6), I4(LONG(packed(after)))});
    };
    testsupport::SweepReport report("radar clutter levels put");
    const auto steps = testsupport::SweepFailures("registry.*", E_FAIL, setup, op, [&](int step) {
        report.Step(step, [&] {
            const ULONG held = Get(r.get(), 6).ptr()->ulVal;
            if (stored() == after) {
                EXPECT_EQ(put.hr, S_OK) << "step " << step;
                EXPECT_EQ(held, packed(after)) << "step " << step;
                return;
            }
            EXPECT_EQ(stored(), before) << "step " << step << ": levels of both puts";
            EXPECT_EQ(put.hr, DISP_E_EXCEPTION) << "step " << step;
            EXPECT_TRUE(FAILED(put.scode)) << "step " << step;
            EXPECT_EQ(held, packed(before)) << "step " << step;
        });
    });
    EXPECT_GT(steps.count, 0);
    EXPECT_TRUE(steps.unreached.empty());
    // Killed at any step, the store holds one put's levels whole, and a new
    // object takes them.
    report.KillAt("registry.*", steps.count, 12, setup, op, [&](int step) {
        r = nullptr;
        d = nullptr;
        const Levels now = stored();
        EXPECT_TRUE(now == before || now == after) << "killed at step " << step << ": a mixture";
        ComPtr<IRadome> fresh = Create();
        EXPECT_EQ(Get(fresh.get(), 6).ptr()->ulVal, packed(now)) << "killed at step " << step;
    });
    report.Print(steps.count);
}

// The three process-wide numbers written back at each construction are one
// setting too: a registry step failing at any step of a construction leaves
// them all as they were stored or all as the process holds them.
TEST_F(RadomeObject, ProcessWideNumbersAreWrittenBackWholeOrNotAtAll) {
    const char* const key = "SOFTWARE\\Zelmar\\Radar";
    using Numbers = std::array<DWORD, 3>;
    const auto store = [&](const Numbers& n) {
        SetDword(HKEY_CURRENT_USER, key, "Range Changed Restart", n[0]);
        SetDword(HKEY_CURRENT_USER, key, "Visibility Limit", n[1]);
        SetDword(HKEY_CURRENT_USER, key, "Visibility Check", n[2]);
    };
    const auto stored = [&] {
        return Numbers{DwordValue(key, "Range Changed Restart"), DwordValue(key, "Visibility Limit"),
                       DwordValue(key, "Visibility Check")};
    };
    // The process takes the stored numbers again at a range change.
    const auto takeStored = [&](const Numbers& n) {
        ComPtr<IRadome> r = Create();
        store(n);
        ASSERT_EQ(Put(r.get(), 5, zl::Variant(2000.0)), S_OK);
    };
    const Numbers held{5, 30, 0}, other{7, 40, 1};
    takeStored(held);
    // A construction whose class cannot be looked up is no construction.
    const auto construct = [] {
        ComPtr<IRadome> r;
        CoCreateInstance(CLSID_Radome, nullptr, CLSCTX_INPROC_SERVER, IRadome::iid, r.put_void());
    };
    testsupport::SweepReport report("radar numbers written back");
    const auto steps = testsupport::SweepFailures("registry.*", E_FAIL, [&] { store(other); }, construct, [&](int step) {
        report.Step(step, [&] {
            EXPECT_TRUE(stored() == other || stored() == held) << "step " << step << ": a mixture";
        });
    });
    EXPECT_GT(steps.count, 0);
    report.KillAt("registry.*", steps.count, 12, [&] { store(other); }, construct, [&](int step) {
        EXPECT_TRUE(stored() == other || stored() == held) << "killed at step " << step << ": a mixture";
    });
    report.Print(steps.count);
    takeStored({0, 20, 1});
}

// A setting put as a script puts it is stored or refused: a registry step
// failing at any step of the put answers the store's failure, the object
// keeps what it held and the store what it had; a put that answers S_OK
// left its value for the next session.  Killed, the store holds the old
// value or the new one.
TEST_F(RadomeObject, SettingsPutAreStoredOrTheFailureAnswered) {
    using namespace zltest;
    const char* const key = "SOFTWARE\\Zelmar\\Radar";
    struct Case {
        LONG id;
        const char* value;
        double before, after;
        bool dword;
    };
    const Case cases[] = {
        {8, "Adjustment", 12.5, -30, false},
        {9, "Adjustment Range", 1.5, -2.25, false},
        {16, "Adjustment Position X", 0.5, 3, false},
        {17, "Adjustment Position Y", -0.5, -3, false},
        {18, "Palette", 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto stored = [&] { return c.dword ? double(DwordValue(key, c.value)) : DoubleValue(key, c.value); };
        const auto held = [&](IRadome* r) {
            const zl::Variant v = Get(r, c.id);
            return c.dword ? double(v.ptr()->lVal) : v.ptr()->dblVal;
        };
        ComPtr<IRadome> r;
        ComPtr<IDispatch> d;
        const auto setup = [&] {
            r = nullptr;
            d = nullptr;
            if (c.dword) SetDword(HKEY_CURRENT_USER, key, c.value, DWORD(c.before));
            else ASSERT_EQ(Put(Create().get(), c.id, zl::Variant(c.before)), S_OK);
            r = Create();
            d = r.as<IDispatch>();
            ASSERT_EQ(held(r.get()), c.before);
        };
        ScriptOutcome put;
        const auto op = [&] {
            put = ScriptCall(d.get(), IdOf(d.get(), "Property"), DISPATCH_PROPERTYPUT,
                             {I2(SHORT(c.id)), c.dword ? I4(LONG(c.after)) : R8(c.after)});
        };
        testsupport::SweepReport report(std::string("radar put ") + c.value);
        const auto steps = testsupport::SweepFailures("registry.*", E_FAIL, setup, op, [&](int step) {
            report.Step(step, [&] {
                if (put.hr == S_OK) {
                    EXPECT_EQ(stored(), c.after) << "step " << step << ": S_OK with nothing stored";
                    EXPECT_EQ(held(r.get()), c.after) << "step " << step;
                    return;
                }
                EXPECT_EQ(put.hr, DISP_E_EXCEPTION) << "step " << step;
                // The store's own error (it cannot be read or written), never a bare E_FAIL.
                EXPECT_TRUE(put.scode == HRESULT_FROM_WIN32(ERROR_CANTWRITE) ||
                            put.scode == HRESULT_FROM_WIN32(ERROR_BADDB))
                    << "step " << step << ": " << std::hex << put.scode;
                EXPECT_EQ(stored(), c.before) << "step " << step;
                EXPECT_EQ(held(r.get()), c.before) << "step " << step;
            });
            report.Step(step, [&] {
                const auto left = testsupport::LeftBehind({store_.string()});
                EXPECT_TRUE(left.empty()) << "step " << step << " left " << left.front();
            });
        });
        EXPECT_GT(steps.count, 0);
        report.KillAt("registry.*", steps.count, 6, setup, op, [&](int step) {
            r = nullptr;
            d = nullptr;
            const double now = stored();
            EXPECT_TRUE(now == c.before || now == c.after) << "killed at step " << step << ": " << now;
            EXPECT_EQ(held(Create().get()), now) << "killed at step " << step;
        });
        report.Print(steps.count);
    }
}

// The construction writes the palette and the process-wide numbers back in
// one change: a construction whose write-back failed is refused with the
// store's error and leaves none of it,
// so an object that exists has its settings where the next session reads
// them.
TEST_F(RadomeObject, ConstructionRefusedWhenItsSettingsCannotBeWrittenBack) {
    const char* const key = "SOFTWARE\\Zelmar\\Radar";
    const auto setup = [&] {
        SetDword(HKEY_CURRENT_USER, key, "Palette", 7);  // out of range: becomes 0, written back
        SetDword(HKEY_CURRENT_USER, key, "Visibility Limit", 12345);  // the process holds another
    };
    HRESULT created = E_UNEXPECTED;
    const auto construct = [&] {
        ComPtr<IRadome> r;
        created = CoCreateInstance(CLSID_Radome, nullptr, CLSCTX_INPROC_SERVER, IRadome::iid, r.put_void());
    };
    testsupport::SweepReport report("radar construction write-back");
    int refused = 0;
    const auto steps = testsupport::SweepFailures("registry.*", E_FAIL, setup, construct, [&](int step) {
        report.Step(step, [&] {
            if (SUCCEEDED(created)) {
                EXPECT_EQ(DwordValue(key, "Palette"), 0u) << "step " << step << ": created, palette not written";
                EXPECT_NE(DwordValue(key, "Visibility Limit"), 12345u) << "step " << step << ": created, numbers not written";
            } else {
                ++refused;
                EXPECT_NE(created, E_UNEXPECTED) << "step " << step;
                // The write-back is one change: a refused construction left none of it.
                EXPECT_EQ(DwordValue(key, "Palette"), 7u) << "step " << step << ": refused, palette written";
                EXPECT_EQ(DwordValue(key, "Visibility Limit"), 12345u) << "step " << step << ": refused, numbers written";
            }
        });
    });
    EXPECT_GT(steps.count, 0);
    EXPECT_GT(refused, 0);
    report.Print(steps.count);
}

TEST_F(RadomeObject, RangesAndRangeSelection) {
    ComPtr<IRadome> r = Create();
    HRESULT hr;
    zl::Variant ranges = Get(r.get(), 3, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(ranges.vt(), VT_ARRAY | VT_R8);
    EXPECT_EQ(ranges.ptr()->parray->rgsabound[0].cElements, 7u);
    zl::Variant labels = Get(r.get(), 4, &hr);
    ASSERT_EQ(labels.vt(), VT_ARRAY | VT_BSTR);
    BSTR* texts = static_cast<BSTR*>(labels.ptr()->parray->pvData);
    EXPECT_EQ(zl::BstrToUtf8(texts[2]), "1 NM");

    EXPECT_EQ(Put(r.get(), 5, zl::Variant(2000.0)), S_OK);
    EXPECT_EQ(Get(r.get(), 5).ptr()->dblVal, 1852.0);
    EXPECT_EQ(DoubleValue("SOFTWARE\\Zelmar\\Radar", "DistanceMax"), 2000.0);
    EXPECT_EQ(Put(r.get(), 5, zl::Variant(100.0)), S_OK);
    EXPECT_EQ(Get(r.get(), 5).ptr()->dblVal, 463.0);
    EXPECT_EQ(Put(r.get(), 5, zl::Variant(1e9)), S_OK);
    EXPECT_EQ(Get(r.get(), 5).ptr()->dblVal, 29632.0);

    zl::faults::Arm("echoapi.rangeinfo", 0);
    EXPECT_EQ(Put(r.get(), 5, zl::Variant(2000.0)), OLE_E_BLANK);
    zl::faults::Arm("echoapi.setview", 0);
    EXPECT_EQ(Put(r.get(), 5, zl::Variant(2000.0)), kEchoFailure);
    zl::faults::Arm("echoapi.rangeinfo", 0, HRESULT_FROM_WIN32(2));
    Get(r.get(), 3, &hr);
    EXPECT_EQ(hr, kNoRangeInfo);
    zl::faults::Arm("echoapi.rangeinfo", 0);
    Get(r.get(), 4, &hr);
    EXPECT_EQ(hr, E_POINTER);
}

TEST_F(RadomeObject, StartTwiceAndLibraryFailures) {
    ComPtr<IRadome> r = Create();
    zl::faults::Arm("echoapi.exec", 0, E_HANDLE);
    EXPECT_EQ(r->Start(LONG(window_)), E_HANDLE);
    zl::faults::Arm("echoapi.connect", 0);
    EXPECT_EQ(r->Start(LONG(window_)), kEchoFailure);
    EXPECT_EQ(Get(r.get(), 7).ptr()->lVal, 0);
    zl::faults::Arm("echoapi.exec", 1000);  // counts the calls
    EXPECT_EQ(r->Start(LONG(window_)), S_OK);
    EXPECT_EQ(r->Start(LONG(window_)), S_OK);
    EXPECT_EQ(zl::faults::Calls("echoapi.exec"), 1);  // the second Start left the library alone
    EXPECT_EQ(Get(r.get(), 7).ptr()->lVal, 1);
    EXPECT_EQ(r->Stop(), S_OK);
    EXPECT_EQ(Get(r.get(), 7).ptr()->lVal, 0);
    EXPECT_EQ(r->Stop(), S_OK);
    // The failed Start left the processor started once (EchoExec without
    // EchoExit): balance it so that later tests start from a stopped library.
    reinterpret_cast<PFN_EchoExit>(GetProcAddress(g_lib.echo, "EchoExit"))();
}

TEST_F(RadomeObject, FramesReachTheStartingThreadAndDraw) {
    ComPtr<IRadome> r = Create();
    DWORD cookie = 0;
    ComPtr<EventSink> sink = Advise(r.get(), &cookie);
    double lat = 0, lon = 0, crs = 0;
    EXPECT_EQ(r->GetOwnPosition(&lat, &lon, &crs), S_FALSE);
    EXPECT_EQ(lat, DBL_MAX);
    EXPECT_EQ(lon, DBL_MAX);
    EXPECT_EQ(r->PutOwnPosition(91, 0, 0), E_INVALIDARG);
    EXPECT_EQ(r->PutOwnPosition(0, 0, 361), E_INVALIDARG);
    ASSERT_EQ(r->PutOwnPosition(54.5, 10.25, 45), S_OK);
    EXPECT_EQ(r->GetOwnPosition(&lat, &lon, &crs), S_FALSE);
    EXPECT_EQ(lat, 54.5);
    EXPECT_EQ(crs, 45.0);
    EXPECT_EQ(Put(r.get(), 16, zl::Variant(10.0)), E_INVALIDARG);  // the limits exclude 10
    EXPECT_EQ(Put(r.get(), 16, zl::Variant(9.5)), S_OK);
    EXPECT_EQ(Put(r.get(), 5, zl::Variant(3704.0)), S_OK);
    ASSERT_EQ(r->Start(LONG(window_)), S_OK);
    ASSERT_TRUE(Frames(sink.get(), 3));
    EXPECT_EQ(sink->thread.load(), GetCurrentThreadId());

    // The antenna 9.5 m east of own ship, the course in degrees.
    EXPECT_EQ(r->GetOwnPosition(&lat, &lon, &crs), S_OK);
    EXPECT_NEAR(lat, 54.5, 1e-6);
    EXPECT_NEAR(lon, 10.25 + 9.5 * 0.000539999979082495 / (60 * std::cos(54.5 * M_PI / 180)), 1e-6);
    EXPECT_NEAR(crs, 45.0, 1e-9);
    EXPECT_EQ(Get(r.get(), 22).ptr()->lVal, 1);  // the pulse of a 2-mile range
    EXPECT_EQ(DwordValue("SOFTWARE\\Zelmar\\Radar", "Pulse"), 1u);
    HRESULT hr;
    zl::Variant coverage = Get(r.get(), 21, &hr);
    ASSERT_EQ(hr, S_OK);
    const double* c = static_cast<const double*>(coverage.ptr()->parray->pvData);
    EXPECT_NEAR(c[2] - c[0], 2 * 3704 * 0.000539999979082495 / 60, 1e-6);  // north minus south
    EXPECT_LT(c[1], c[3]);

    // Drawing through the projection server.
    HMODULE graticule = LoadLibraryA("Graticule");
    ASSERT_NE(graticule, 0u);
    auto create = reinterpret_cast<PFN_ProjectionCreateInstance>(
        GetProcAddress(graticule, "MercatorWGS84_TGeoProjection_CreateInstance"));
    ComPtr<IUnknown> unk;
    ASSERT_EQ(create(unk.put(), nullptr), S_OK);
    ComPtr<IGeoProjection> projection;
    unk->QueryInterface(IGeoProjection::iid, projection.put_void());
    const TGeoProjectionInit init{50000, {deg2nrm(10.25), deg2nrm(54.5)}, 200, 200, 4000, 4000};
    projection->putref_GeoProjectionInit(&init);
    zl::Variant punk;
    punk.put()->vt = VT_UNKNOWN;
    punk.ptr()->punkVal = projection.get();
    projection->AddRef();
    EXPECT_EQ(r->put_Property(1, *punk.ptr()), S_OK);
    BITMAPINFO info{};
    info.bmiHeader = {40, 400, -400, 1, 32, 0, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
    SelectObject(dc, bitmap);
    SetViewportOrgEx(dc, 200, 200, nullptr);
    EXPECT_EQ(r->Draw(LONG(dc)), S_OK);
    int coloured = 0;
    for (int i = 0; i < 400 * 400; ++i) coloured += static_cast<const DWORD*>(bits)[i] != 0;
    EXPECT_GT(coloured, 100);
    EXPECT_EQ(r->Draw(0), E_INVALIDARG);
    DeleteDC(dc);
    DeleteObject(bitmap);

    EXPECT_EQ(r->Stop(), S_OK);
    EXPECT_EQ(r->GetOwnPosition(&lat, &lon, &crs), S_FALSE);  // Stop empties the cells
    Get(r.get(), 21, &hr);
    EXPECT_EQ(hr, OLE_E_BLANK);
    // Graticule stays loaded: the overlay still holds its projection.
}

TEST_F(RadomeObject, TimeOutEmptiesTheDisplayAndTraces) {
    SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar", "Trace", 1);
    ComPtr<IRadome> r;
    ComPtr<EventSink> sink;
    ASSERT_TRUE(StartShowingAFrame(r, sink));
    double lat, lon, crs;
    EXPECT_EQ(r->GetOwnPosition(&lat, &lon, &crs), S_OK);
    EXPECT_EQ(Put(r.get(), 23, zl::Variant(LONG(30))), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return sink->timeOuts >= 1; }));
    EXPECT_EQ(sink->thread.load(), GetCurrentThreadId());
    EXPECT_TRUE(PumpUntil([&] { return r->GetOwnPosition(&lat, &lon, &crs) == S_FALSE; }));
    EXPECT_EQ(r->Stop(), S_OK);
    const std::string log = Log();
    EXPECT_NE(log.find(" Radome::ThreadProc TIMEOUT\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" CRadome::Stop EchoExit\r\n"), std::string::npos) << log;
}

// A frame without a sweep is shown as empty (and logged while tracing); a
// damaged frame is refused with a trace line and no event.
TEST_F(RadomeObject, FramesWithoutASweepAndDamagedFrames) {
    SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar", "Trace", 1);
    ComPtr<IRadome> r;
    ComPtr<EventSink> sink;
    ASSERT_TRUE(StartShowingAFrame(r, sink));
    double lat, lon, crs;
    EXPECT_EQ(r->GetOwnPosition(&lat, &lon, &crs), S_OK);
    zl::faults::Arm("echoapi.frame.nosweep", 0);
    ASSERT_TRUE(Frames(sink.get(), 1));
    EXPECT_EQ(r->GetOwnPosition(&lat, &lon, &crs), S_FALSE);
    EXPECT_EQ(lat, 10.0);
    zl::faults::Arm("echoapi.frame.damaged", 0);
    const int before = sink->newFrames;
    ASSERT_EQ(g_lib.emit(1), 1);
    EXPECT_TRUE(PumpUntil([&] { return Log().find(" CRadome::ThreadProc\r\n") != std::string::npos; }));
    EXPECT_EQ(sink->newFrames, before);
    ASSERT_TRUE(Frames(sink.get(), 1));
    EXPECT_EQ(r->GetOwnPosition(&lat, &lon, &crs), S_OK);
    EXPECT_EQ(r->Stop(), S_OK);
    EXPECT_NE(Log().find(" Sweep size is 0\r\n"), std::string::npos) << Log();
}

// The last release of a running overlay stops it: the worker ends, the
// processor is stopped and the object is gone (the server may unload).
TEST_F(RadomeObject, ReleaseWithoutStopEndsTheWorker) {
    {
        ComPtr<IRadome> r = Create();
        DWORD cookie = 0;
        ComPtr<EventSink> sink = Advise(r.get(), &cookie);
        r->PutOwnPosition(10, 10, 0);
        ASSERT_EQ(r->Start(LONG(window_)), S_OK);
        ASSERT_TRUE(Frames(sink.get(), 2));
        sink.reset();
    }
    EXPECT_EQ(g_lib.canUnloadNow(), S_OK);
    EXPECT_EQ(g_lib.emit(1), 0);  // no processor running, no event connected
}

// A worker held up inside the radar library: Stop waits 10 s once, traces
// it once and goes on; the worker, let go after the overlay is gone, ends
// on its own without touching it, and only then may the server unload.
TEST_F(RadomeObject, StopGivesUpAWorkerHeldInTheLibrary) {
    SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar", "Trace", 1);
    // Lets the library go on by itself a while after Stop should have
    // returned (an unbounded Stop then returns late and traces twice).
    std::mutex lock;
    std::condition_variable stopped;
    bool done = false;
    std::thread releaser([&] {
        std::unique_lock<std::mutex> l(lock);
        stopped.wait_for(l, std::chrono::seconds(25), [&] { return done; });
        g_lib.release();
    });
    {
        ComPtr<IRadome> r;
        ComPtr<EventSink> sink;
        ASSERT_TRUE(StartShowingAFrame(r, sink));
        zl::faults::Arm("echoapi.getframe.hang", 0);
        ASSERT_EQ(g_lib.emit(1), 1);
        ASSERT_TRUE(PumpUntil([] { return zl::faults::Calls("echoapi.getframe.hang") > 0; }));
        const DWORD start = GetTickCount();
        EXPECT_EQ(r->Stop(), S_OK);
        const DWORD spent = GetTickCount() - start;
        EXPECT_GE(spent, 9500u);
        EXPECT_LT(spent, 15000u);
        EXPECT_EQ(Get(r.get(), 7).ptr()->lVal, 0);
        double lat, lon, crs;
        EXPECT_EQ(r->GetOwnPosition(&lat, &lon, &crs), S_FALSE);
        sink.reset();
    }
    // The overlay is gone; the worker still holds the server.
    EXPECT_EQ(g_lib.canUnloadNow(), S_FALSE);
    {
        std::lock_guard<std::mutex> l(lock);
        done = true;
    }
    stopped.notify_all();
    releaser.join();
    EXPECT_TRUE(PumpUntil([] { return g_lib.canUnloadNow() == S_OK; }));
    const std::string log = Log();
    const std::string line = " CRadome::Stop Radar Thread Terminate Timeout - 10 sec elapsed\r\n";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

// Two overlays in one process each wait on an event of their own.
TEST_F(RadomeObject, TwoOverlaysBothReceiveFrames) {
    ComPtr<IRadome> a = Create(), b = Create();
    DWORD ca = 0, cb = 0;
    ComPtr<EventSink> sa = Advise(a.get(), &ca), sb = Advise(b.get(), &cb);
    a->PutOwnPosition(10, 10, 0);
    b->PutOwnPosition(10, 10, 0);
    ASSERT_EQ(a->Start(LONG(window_)), S_OK);
    ASSERT_EQ(b->Start(LONG(window_)), S_OK);
    ASSERT_TRUE(Frames(sa.get(), 1));
    EXPECT_TRUE(PumpUntil([&] {
        if (sb->newFrames == 0) g_lib.emit(1);
        return sb->newFrames >= 1;
    }));
    EXPECT_EQ(a->Stop(), S_OK);
    EXPECT_EQ(b->Stop(), S_OK);
}

// The frame-ready event has the library's name whenever no other overlay
// holds it, also when an overlay starts again; one started beside it takes
// the name with a number.
TEST_F(RadomeObject, TheFrameReadyEventHasTheLibrarysNameWhileItIsFree) {
    const std::string name = kEchoFrameReadyEventName;
    auto exists = [](const std::string& n) {
        const HANDLE h = OpenEventA(EVENT_ALL_ACCESS, FALSE, n.c_str());
        if (h) CloseHandle(h);
        return h != 0;
    };
    ComPtr<IRadome> a = Create(), b = Create();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(a->Start(LONG(window_)), S_OK);
        ASSERT_EQ(b->Start(LONG(window_)), S_OK);
        EXPECT_TRUE(exists(name));
        EXPECT_TRUE(exists(name + ".2"));
        EXPECT_FALSE(exists(name + ".3"));
        EXPECT_EQ(b->Stop(), S_OK);
        EXPECT_EQ(a->Stop(), S_OK);
        EXPECT_FALSE(exists(name));
    }
}

// A script's variables (VT_VARIANT | VT_BYREF) receive the position as well as
// by-reference doubles do; a null or mistyped reference is refused and named.
TEST_F(RadomeObject, OwnPositionThroughIDispatchTakesAScriptsVariables) {
    ComPtr<IRadome> r = Create();
    ASSERT_EQ(r->PutOwnPosition(54.5, 10.25, 45), S_OK);
    ComPtr<IDispatch> d = r.as<IDispatch>();
    ASSERT_TRUE(d);
    VARIANT lat, lon;
    VariantInit(&lat);
    VariantInit(&lon);
    double crs = 0, nowhere = 0;
    VARIANT byVariant[2], toCourse, toNull, toLong, byValue;
    byVariant[0].vt = byVariant[1].vt = VT_BYREF | VT_VARIANT;
    byVariant[0].pvarVal = &lat;
    byVariant[1].pvarVal = &lon;
    toCourse.vt = VT_BYREF | VT_R8;
    toCourse.pdblVal = &crs;
    toNull.vt = VT_BYREF | VT_R8;
    toNull.pdblVal = nullptr;
    LONG wrong = 0;
    toLong.vt = VT_BYREF | VT_I4;
    toLong.plVal = &wrong;
    byValue.vt = VT_R8;
    byValue.dblVal = nowhere;
    VARIANT args[3] = {toCourse, byVariant[1], byVariant[0]};  // last-first
    DISPPARAMS dp{args, nullptr, 3, 0};
    EXPECT_EQ(d->Invoke(radar::DISPID_RadomeGetOwnPosition, GUID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr),
              S_FALSE);
    EXPECT_EQ(lat.vt, VT_R8);
    EXPECT_EQ(lat.dblVal, 54.5);
    EXPECT_EQ(lon.vt, VT_R8);
    EXPECT_EQ(lon.dblVal, 10.25);
    EXPECT_EQ(crs, 45.0);
    const struct {
        const char* what;
        VARIANT course;
    } bad[] = {{"null reference", toNull}, {"LONG reference", toLong}, {"by value", byValue}};
    for (const auto& c : bad) {
        VARIANT given[3] = {c.course, byVariant[1], byVariant[0]};
        DISPPARAMS p{given, nullptr, 3, 0};
        UINT argErr = 99;
        EXPECT_EQ(d->Invoke(radar::DISPID_RadomeGetOwnPosition, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, &argErr),
                  DISP_E_TYPEMISMATCH)
            << c.what;
        EXPECT_EQ(argErr, 0u) << c.what;
    }
    EXPECT_EQ(wrong, 0);
}

// The library is registered under its own identifier, and the class names it.
TEST_F(RadomeObject, TypeLibraryIsRegisteredUnderItsIdentifier) {
    const char* const kLibrary = "{0471F0B4-B975-48C0-946F-D7A21A75371C}";
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string("TypeLib\\") + kLibrary + "\\1.0").c_str(), 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + zl::GuidToString(CLSID_Radome) + "\\TypeLib").c_str(), 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    char text[64] = {};
    DWORD size = sizeof text - 1;
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_STRCASEEQ(text, kLibrary);
    GUID id{};
    ASSERT_TRUE(zl::GuidFromString(kLibrary, &id));
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(id, 1, 0, 0, lib.put()), S_OK);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(CLSID_Radome, info.put()), S_OK);
}

// Every member of IRadome called as a script calls it: names in any case,
// script-typed numbers, its variables for the [out] values.
TEST_F(RadomeObject, EveryMemberAsAScriptCallsIt) {
    using namespace zltest;
    ComPtr<IRadome> r = Create();
    ComPtr<IDispatch> d = r.as<IDispatch>();
    ASSERT_TRUE(d);
    VARIANT lat, lon, crs;
    for (VARIANT* v : {&lat, &lon, &crs}) VariantInit(v);
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 64, 64);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    const WORD get = DISPATCH_PROPERTYGET | DISPATCH_METHOD, put = DISPATCH_PROPERTYPUT, call = DISPATCH_METHOD;
    struct Step {
        const char* name;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
        HRESULT hr;
        VARTYPE result;
    };
    std::vector<Step> steps;
    steps.push_back({"putownposition", 5, call, {Str("54.5"), I2(10), R8(45)}, S_OK, VT_EMPTY});
    steps.push_back({"GETOWNPOSITION", 4, call, {Ref(&lat), Ref(&lon), Ref(&crs)}, S_FALSE, VT_EMPTY});
    steps.push_back({"Property", 3, put, {I2(23), Str("500")}, S_OK, VT_EMPTY});
    steps.push_back({"property", 3, get, {I2(23)}, S_OK, VT_I4});
    steps.push_back({"Start", 1, call, {I4(LONG(window_))}, S_OK, VT_EMPTY});
    steps.push_back({"PROPERTY", 3, get, {Str("7")}, S_OK, VT_I4});
    // Reached: without the host's projection and viewport the member itself refuses.
    steps.push_back({"draw", 6, call, {I4(LONG(dc))}, DISP_E_EXCEPTION, VT_EMPTY});
    steps.push_back({"_fire", 0x60020007, call, {I2(0)}, S_OK, VT_EMPTY});
    steps.push_back({"stop", 2, call, {}, S_OK, VT_EMPTY});
    for (Step& s : steps) {
        ASSERT_EQ(zltest::IdOf(d.get(), s.name), s.id) << s.name;
        ScriptOutcome o = ScriptCall(d.get(), s.id, s.flags, std::move(s.args));
        EXPECT_EQ(o.hr, s.hr) << s.name;
        EXPECT_EQ(o.result.vt(), s.result) << s.name;
    }
    EXPECT_EQ(lat.vt, VT_R8);
    EXPECT_EQ(lat.dblVal, 54.5);
    EXPECT_EQ(lon.dblVal, 10.0);
    EXPECT_EQ(crs.dblVal, 45.0);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// The own position by named arguments, in any order, and its three [out]
// doubles as the registered type information describes them.
TEST_F(RadomeObject, OwnPositionByNamedArgumentsAndDescribedAsThreeOutDoubles) {
    using namespace zltest;
    ComPtr<IRadome> r = Create();
    ComPtr<IDispatch> d = r.as<IDispatch>();
    ASSERT_TRUE(d);
    const std::vector<DISPID> put = IdsOf(d.get(), {"PutOwnPosition", "crs", "LAT", "lon"});
    ASSERT_EQ(put, (std::vector<DISPID>{5, 2, 0, 1}));
    EXPECT_EQ(ScriptCall(d.get(), 5, DISPATCH_METHOD, {R8(45), R8(54.5), R8(10.25)}, {2, 0, 1}).hr, S_OK);
    VARIANT lat, lon, crs;
    for (VARIANT* v : {&lat, &lon, &crs}) VariantInit(v);
    const std::vector<DISPID> get = IdsOf(d.get(), {"getownposition", "pCrs", "pLon", "pLat"});
    ASSERT_EQ(get, (std::vector<DISPID>{4, 2, 1, 0}));
    EXPECT_EQ(ScriptCall(d.get(), 4, DISPATCH_METHOD, {Ref(&crs), Ref(&lon), Ref(&lat)}, {2, 1, 0}).hr, S_FALSE);
    EXPECT_EQ(lat.dblVal, 54.5);
    EXPECT_EQ(lon.dblVal, 10.25);
    EXPECT_EQ(crs.dblVal, 45.0);

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(d->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    const WORD count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    bool found = false;
    for (UINT f = 0; f < count; ++f) {
        FUNCDESC* desc = nullptr;
        ASSERT_EQ(info->GetFuncDesc(f, &desc), S_OK);
        if (desc->memid == 4) {
            found = true;
            ASSERT_EQ(desc->cParams, 3);
            EXPECT_EQ(desc->cParamsOpt, 0);
            for (int p = 0; p < 3; ++p) {
                EXPECT_EQ(desc->lprgelemdescParam[p].tdesc.vt, VT_R8 | VT_BYREF) << p;
                EXPECT_TRUE(desc->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FOUT) << p;
            }
        }
        info->ReleaseFuncDesc(desc);
    }
    EXPECT_TRUE(found);
}

}  // namespace
