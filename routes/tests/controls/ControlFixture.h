// A scratch route database with the administrator XMarlin from libMarl, a
// host window, the route controls made in this process and activated in it,
// and the means to drive them as a user would (clicks on cells, keys) and
// to record their events.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Fixture.h"
#include "RouteControls.h"
#include "ScheduleModel.h"
#include "WaypointFormats.h"
#include "interfaces/routecontrols.h"
#include "platform/owners.h"
#include "platform/windows.h"
#include "toolkit/tooltip.h"
#include "testsupport/message_pump.h"
#include "toolkit/grid.h"

namespace routestest {

using marltest::B;
using marltest::U;

using testsupport::Pump;

// Events of one control as text: "#<dispid> arg arg ...".
struct EventLog {
    std::vector<std::string> events;
    ComPtr<IDispatch> sink;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    void connect(IUnknown* source, const IID& iid) {
        routeobjects::CreateEventSink(
            [this](DISPID id, DISPPARAMS* p) {
                std::string line = "#" + std::to_string(id);
                for (UINT i = p ? p->cArgs : 0; i-- > 0;) {
                    const VARIANT& v = p->rgvarg[i];
                    if (v.vt == VT_BSTR) line += " " + zl::BstrToUtf8(v.bstrVal);
                    else if (v.vt == VT_I4) line += " " + std::to_string(v.lVal);
                }
                events.push_back(line);
                return S_OK;
            },
            sink.put());
        ComPtr<IConnectionPointContainer> cpc;
        source->QueryInterface(IConnectionPointContainer::iid, cpc.put_void());
        cpc->FindConnectionPoint(iid, point.put());
        point->Advise(sink.get(), &cookie);
    }
    ~EventLog() {
        if (point) point->Unadvise(cookie);
    }
};

struct Wp {
    const char* name;
    double lat, lon;
    LONG rhumb = 0, speed = 10, stop = 0;
};

class ControlTest : public marltest::RouteDbTest {
protected:
    void SetUp() override {
        RouteDbTest::SetUp();
        ASSERT_NE(marltest::LoadAndRegisterMarl(), HMODULE(0));
        ASSERT_EQ(CoCreateInstance(CLSID_XMarlin, nullptr, CLSCTX_ALL, IXMarlin::iid, xmarlin.put_void()), S_OK);
        B path(U(db_.c_str()));
        ASSERT_EQ(xmarlin->Initialize(path, canvas_.get(), 100.0, 5.0, 12.0), S_OK);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "RouteControlTestHost";
        RegisterClassExA(&wc);
        host = CreateWindowExA(0, "RouteControlTestHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 800, 0, 0, 0, nullptr);
        ASSERT_NE(host, HWND(0));
        zl::input::Reset();
    }
    void TearDown() override {
        CloseControls();
        DestroyWindow(host);
        Pump();
        xmarlin.reset();
        RouteDbTest::TearDown();
    }

    // A control made in this process; activated in the host window at `rc` unless told not to.
    template <class I>
    ComPtr<I> Make(HRESULT (*create)(IUnknown*, REFIID, void**), RECT rc, bool activate = true) {
        ComPtr<I> c;
        EXPECT_EQ(create(nullptr, I::iid, c.put_void()), S_OK);
        return Hold(std::move(c), rc, activate);
    }
    // A control of libMarl made as a host makes it, by its class id, in place in the host window.
    template <class I>
    ComPtr<I> MakeByClass(const CLSID& clsid, RECT rc) {
        ComPtr<I> c;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::iid, c.put_void()), S_OK);
        return Hold(std::move(c), rc, true);
    }
    // The same by its ProgID.
    template <class I>
    ComPtr<I> MakeByProgId(const char16_t* progId, RECT rc) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        return MakeByClass<I>(clsid, rc);
    }
    static toolkit::cXGrid* Grid(IUnknown* control) { return routes::ControlGridOf(control); }
    // Closes every control made and lets it go.
    void CloseControls() {
        for (auto& c : controls) {
            ComPtr<IOleObject> ole;
            if (SUCCEEDED(c->QueryInterface(IOleObject::iid, ole.put_void()))) ole->Close(OLECLOSE_NOSAVE);
        }
        controls.clear();
    }

private:
    // Closed at tear-down; activated in the host window at `rc` when asked.
    template <class I>
    ComPtr<I> Hold(ComPtr<I> c, RECT rc, bool activate) {
        if (!c) return c;
        controls.emplace_back(c.get());
        if (activate) {
            ComPtr<IOleObject> ole;
            c->QueryInterface(IOleObject::iid, ole.put_void());
            EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, host, &rc), S_OK);
            Pump();
        }
        return c;
    }

protected:

    // Offers a key message, as the host's loop does, to the control's
    // accelerator translation while a window of the host has the focus: the
    // result, and in *arrived whether that window got the message.
    HRESULT OfferKey(IUnknown* control, UINT message, WPARAM key, bool* arrived) {
        static int keys = 0;
        WNDCLASSA wc{};
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR) ++keys;
            return DefWindowProcA(h, m, w, l);
        };
        wc.lpszClassName = "RouteControlTestEditor";
        RegisterClassA(&wc);
        HWND editor = CreateWindowExA(0, wc.lpszClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, host, 0, 0, nullptr);
        SetFocus(editor);
        keys = 0;
        ComPtr<IOleInPlaceActiveObject> active;
        control->QueryInterface(IOleInPlaceActiveObject::iid, active.put_void());
        MSG m{editor, message, key, 0, 0, {}};
        const HRESULT hr = active ? active->TranslateAccelerator(&m) : E_NOINTERFACE;
        *arrived = keys == 1;
        DestroyWindow(editor);
        return hr;
    }

    void ClickCell(toolkit::cXGrid* g, int column, int row, bool twice = false) {
        g->ensureVisible(column, row);
        const RECT r = g->getCellRect(column, row);
        zl::input::Reset();
        if (twice) zl::input::DoubleClick(g->getWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        else zl::input::Click(g->getWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Pump();
    }
    // Moves the mouse to (x, y) of the window and lets it rest there long
    // enough for a hover tooltip to show.
    void RestMouse(HWND w, int x, int y) {
        zl::input::MoveTo(w, x, y);
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < toolkit::kTooltipDelayMs + 400) {
            Pump();
            Sleep(10);
        }
        // The delay has passed: what it made due is handled now, however long
        // this thread was kept from running during the rest.
        Pump();
    }
    // Types into the open editor (all of its text replaced) and presses Enter.
    void TypeEnter(const std::string& ansi) {
        zl::input::Key(VK_HOME);
        zl::input::KeyDown(VK_SHIFT);
        zl::input::Key(VK_END);
        zl::input::KeyUp(VK_SHIFT);
        zl::input::Chars(ansi);
        zl::input::Key(VK_RETURN);
        Pump();
    }
    // Types digits over a pictured editor from its first position and presses Enter.
    void TypeOver(const std::string& digits) {
        zl::input::Key(VK_HOME);
        zl::input::Chars(digits);
        zl::input::Key(VK_RETURN);
        Pump();
    }
    static std::string Cell(toolkit::cXGrid* g, int column, int row) {
        return g->getCellDisplayText(column, row).c_str();
    }

    // A route made by the administrator with these waypoints; *object its route object.
    std::u16string MakeRoute(const char* name, const std::vector<Wp>& wps, ComPtr<IXRoute>* object = nullptr) {
        B wanted(U(name));
        BSTR made = nullptr;
        EXPECT_EQ(xmarlin->CreateRoute(wanted, crt_CreateRoute, 0, &made), S_OK);
        const zl::Bstr owned = zl::Bstr::Attach(made);
        ComPtr<IXRoute> route = RouteObject(owned.view());
        for (LONG i = 0; i < LONG(wps.size()); ++i) {
            B wpName(U(wps[i].name));
            route->InsertPoint(i, wps[i].lon, wps[i].lat, 0, 0, 100, wpName);
            route->PutRhumbLine(i, wps[i].rhumb);
            route->PutSpeed(i, wps[i].speed);
            route->PutStopDuration(i, wps[i].stop);
        }
        if (object) *object = route;
        return std::u16string(owned.view());
    }
    ComPtr<IXRoute> RouteObject(std::u16string_view name) {
        marltest::V index(std::u16string{name});
        ComPtr<IUnknown> unk;
        ComPtr<IXRoute> route;
        if (SUCCEEDED(xmarlin->get_Route(index, unk.put())) && unk) unk->QueryInterface(IXRoute::iid, route.put_void());
        return route;
    }
    HRESULT Save(const std::u16string& name) {
        marltest::V index(name);
        return xmarlin->SaveRoute(index, nullptr);
    }
    HRESULT Close(const std::u16string& name) {
        marltest::V index(name);
        return xmarlin->CloseRoute(index);
    }
    // Stored routes of two points each, from the port "NAME from" to "NAME to".
    void StoreRoutes(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const std::u16string made = MakeRoute(name, {{"P", 50, 1}, {"Q", 51, 2}});
            B n(made), from(U(name) + u" from"), to(U(name) + u" to");
            xmarlin->put_RouteInfo(n, rif_RouteFromPort, from);
            xmarlin->put_RouteInfo(n, rif_RouteToPort, to);
            Save(made);
            Close(made);
        }
    }

    ComPtr<IXMarlin> xmarlin;
    HWND host = 0;
    std::vector<ComPtr<IUnknown>> controls;
};

}  // namespace routestest
