// Connection points: advise checks, cookies, firing to several sinks, and a
// sink that unadvises while the event is being fired.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"
#include "platform/oleauto.h"

namespace {

// {3C1F5A22-7B44-4D1E-8A6F-0B1C2D3E4F01}
constexpr IID kDiidEvents{0x3C1F5A22, 0x7B44, 0x4D1E, {0x8A, 0x6F, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x01}};

// Method-less interface that serves as the main interface of both Source and Deaf.
struct ISource : IUnknown {
    ZL_IID(0x3C1F5A22, 0x7B44, 0x4D1E, 0x8A, 0x6F, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x02);
};

class Source : public zl::ComObject<Source, ISource, zl::ConnectionPointContainerImpl> {
public:
    // events is built before the constructor body runs, so it is already complete when added.
    Source() { AddConnectionPoint(&events); }
    zl::ConnectionPoint events{this, kDiidEvents};
};

// A dispatch sink recording (its name, DISPID, first argument).
struct Record {
    int sink;
    DISPID id;
    LONG arg;
};

class Sink : public zl::ComObject<Sink, IDispatch> {
public:
    // log is borrowed: the test's vector must outlive the sink.
    Sink(int name, std::vector<Record>* log) : name_(name), log_(log) {}
    std::function<void()> onEvent;

    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        // DISPPARAMS stores arguments in reverse order, so the first argument is the last element
        // of rgvarg; -1 marks a call without arguments.
        log_->push_back({name_, id, p->cArgs ? p->rgvarg[p->cArgs - 1].lVal : -1});
        // Runs after logging, so a test can act from inside the fire.
        if (onEvent) onEvent();
        return S_OK;
    }

private:
    int name_;
    std::vector<Record>* log_;
};

// Implements neither IDispatch nor the events interface, so Advise refuses it.
class Deaf : public zl::ComObject<Deaf, ISource> {};

TEST(ConnectionPoints, AdviseFireAndUnadvise) {
    auto source = Source::MakeObject();
    ComPtr<IConnectionPoint> cp;
    ASSERT_EQ(source->FindConnectionPoint(kDiidEvents, cp.put()), S_OK);
    ComPtr<IConnectionPoint> none;
    EXPECT_EQ(source->FindConnectionPoint(IDispatch::iid, none.put()), CONNECT_E_NOCONNECTION);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(cp->GetConnectionPointContainer(back.put()), S_OK);
    // The connection point hands back the very container it belongs to.
    EXPECT_EQ(static_cast<void*>(back.get()), static_cast<IConnectionPointContainer*>(source.get()));

    std::vector<Record> log;
    auto a = Sink::MakeObject(1, &log);
    auto b = Sink::MakeObject(2, &log);
    DWORD ca = 0, cb = 0, cd = 0;
    ASSERT_EQ(cp->Advise(static_cast<IDispatch*>(a.get()), &ca), S_OK);
    ASSERT_EQ(cp->Advise(static_cast<IDispatch*>(b.get()), &cb), S_OK);
    EXPECT_NE(ca, cb);
    EXPECT_NE(ca, 0u);
    auto deaf = Deaf::MakeObject();
    // A refused Advise leaves the cookie 0.
    EXPECT_EQ(cp->Advise(static_cast<ISource*>(deaf.get()), &cd), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cd, 0u);

    ComPtr<IEnumConnections> e;
    ASSERT_EQ(cp->EnumConnections(e.put()), S_OK);
    CONNECTDATA data[3];
    ULONG fetched = 0;
    // Asking for 3 when only 2 exist returns S_FALSE and fetches 2, in the order they were
    // advised.
    EXPECT_EQ(e->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, ca);
    // Each enumerated pUnk comes with a reference the caller must release.
    for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();

    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 77;
    // FireInvoke calls the sinks in advise order and returns how many it called.
    EXPECT_EQ(source->events.FireInvoke(1, &arg, 1), 2u);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].sink, 1);
    EXPECT_EQ(log[1].sink, 2);
    EXPECT_EQ(log[1].arg, 77);

    // A cookie works once; a second Unadvise and an unknown cookie both fail.
    EXPECT_EQ(cp->Unadvise(ca), S_OK);
    EXPECT_EQ(cp->Unadvise(ca), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(cp->Unadvise(12345), CONNECT_E_NOCONNECTION);
    log.clear();
    source->events.FireInvoke(2, nullptr, 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sink, 2);
    EXPECT_EQ(cp->Unadvise(cb), S_OK);
}

// A sink unadvises itself and a later sink while the event is being fired; the fire must skip the
// removed one and still reach the third.
TEST(ConnectionPoints, SinksMayUnadviseDuringTheFire) {
    auto source = Source::MakeObject();
    std::vector<Record> log;
    auto a = Sink::MakeObject(1, &log);
    auto b = Sink::MakeObject(2, &log);
    auto c = Sink::MakeObject(3, &log);
    DWORD ca, cb, cc;
    source->events.Advise(static_cast<IDispatch*>(a.get()), &ca);
    source->events.Advise(static_cast<IDispatch*>(b.get()), &cb);
    source->events.Advise(static_cast<IDispatch*>(c.get()), &cc);
    // The first sink drops itself and the second; the host drops its last
    // reference to the first during the call.
    a->onEvent = [&] {
        source->events.Unadvise(ca);
        source->events.Unadvise(cb);
    };
    // raw keeps the first sink alive through the fire; it is released at the end.
    IDispatch* raw = a.Detach();
    // After this reset, the connection point holds the second sink's only reference, so unadvising
    // it during the fire can free it.
    b.reset();
    EXPECT_EQ(source->events.FireInvoke(1, nullptr, 0), 2u);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].sink, 1);
    EXPECT_EQ(log[1].sink, 3) << "an unadvised sink is skipped";
    raw->Release();
    // Only the third sink is left connected.
    EXPECT_EQ(source->events.SinkCount(), 1u);
}

// The guard unadvises when it goes, when it is moved over, and on demand;
// a failed advise leaves it holding nothing.
TEST(ConnectionPoints, AdviseGuardUnadvisesWhenItGoes) {
    auto source = Source::MakeObject();
    std::vector<Record> log;
    auto a = Sink::MakeObject(1, &log);
    auto b = Sink::MakeObject(2, &log);
    IUnknown* container = static_cast<ISource*>(source.get());
    {
        zl::AdviseGuard guard;
        EXPECT_FALSE(guard.connected());
        // A guard with no connection returns S_FALSE instead of failing.
        EXPECT_EQ(guard.Unadvise(), S_FALSE);
        ASSERT_EQ(guard.Advise(container, kDiidEvents, static_cast<IDispatch*>(a.get())), S_OK);
        EXPECT_TRUE(guard.connected());
        EXPECT_NE(guard.cookie(), 0u);
        EXPECT_EQ(source->events.SinkCount(), 1u);
        // Advising again lets go of the first sink.
        ASSERT_EQ(guard.Advise(container, kDiidEvents, static_cast<IDispatch*>(b.get())), S_OK);
        EXPECT_EQ(source->events.SinkCount(), 1u);
        source->events.FireInvoke(1, nullptr, 0);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].sink, 2);

        // The move hands the connection over without unadvising it.
        zl::AdviseGuard moved(std::move(guard));
        EXPECT_FALSE(guard.connected());
        EXPECT_EQ(guard.Unadvise(), S_FALSE);  // nothing to do: the connection moved
        EXPECT_EQ(source->events.SinkCount(), 1u);
        zl::AdviseGuard other;
        ComPtr<IConnectionPoint> cp;
        ASSERT_EQ(source->FindConnectionPoint(kDiidEvents, cp.put()), S_OK);
        // This overload takes a connection point directly, which point() then returns.
        ASSERT_EQ(other.Advise(cp.get(), static_cast<IDispatch*>(a.get())), S_OK);
        EXPECT_EQ(other.point(), cp.get());
        EXPECT_EQ(source->events.SinkCount(), 2u);
        other = std::move(moved);  // other's own connection goes
        EXPECT_EQ(source->events.SinkCount(), 1u);
    }
    // Leaving the scope destroys other, which now holds the moved connection, and the count drops
    // to 0.
    EXPECT_EQ(source->events.SinkCount(), 0u) << "the guard's end unadvises";

    auto deaf = Deaf::MakeObject();
    const struct {
        const char* what;
        IUnknown* source;
        IID events;
        IUnknown* sink;
        HRESULT hr;
    } failures[] = {
        {"no source", nullptr, kDiidEvents, static_cast<IDispatch*>(a.get()), E_POINTER},
        {"not a container", static_cast<ISource*>(deaf.get()), kDiidEvents,
         static_cast<IDispatch*>(a.get()), E_NOINTERFACE},
        {"no such events", container, IDispatch::iid, static_cast<IDispatch*>(a.get()), CONNECT_E_NOCONNECTION},
        {"no sink", container, kDiidEvents, nullptr, E_POINTER},
        {"deaf sink", container, kDiidEvents, container, CONNECT_E_CANNOTCONNECT},
    };
    // Each case starts from a live connection. A failed Advise still drops it: the guard ends
    // unconnected with no point, and the source has no sinks left.
    for (const auto& f : failures) {
        zl::AdviseGuard guard;
        ASSERT_EQ(guard.Advise(container, kDiidEvents, static_cast<IDispatch*>(a.get())), S_OK);
        // Null source or sink gives E_POINTER; a non-container gives E_NOINTERFACE; an unknown
        // events IID gives CONNECT_E_NOCONNECTION; and the container, passed as a sink without the
        // interface, gives CONNECT_E_CANNOTCONNECT.
        EXPECT_EQ(guard.Advise(f.source, f.events, f.sink), f.hr) << f.what;
        EXPECT_FALSE(guard.connected()) << f.what;
        EXPECT_EQ(guard.point(), nullptr) << f.what;
        EXPECT_EQ(source->events.SinkCount(), 0u) << f.what;
    }
}

}  // namespace
