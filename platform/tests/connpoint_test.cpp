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

struct ISource : IUnknown {
    ZL_IID(0x3C1F5A22, 0x7B44, 0x4D1E, 0x8A, 0x6F, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x02);
};

class Source : public zl::ComObject<Source, ISource, zl::ConnectionPointContainerImpl> {
public:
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
    Sink(int name, std::vector<Record>* log) : name_(name), log_(log) {}
    std::function<void()> onEvent;

    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        log_->push_back({name_, id, p->cArgs ? p->rgvarg[p->cArgs - 1].lVal : -1});
        if (onEvent) onEvent();
        return S_OK;
    }

private:
    int name_;
    std::vector<Record>* log_;
};

class Deaf : public zl::ComObject<Deaf, ISource> {};

TEST(ConnectionPoints, AdviseFireAndUnadvise) {
    auto source = Source::MakeObject();
    ComPtr<IConnectionPoint> cp;
    ASSERT_EQ(source->FindConnectionPoint(kDiidEvents, cp.put()), S_OK);
    ComPtr<IConnectionPoint> none;
    EXPECT_EQ(source->FindConnectionPoint(IDispatch::iid, none.put()), CONNECT_E_NOCONNECTION);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(cp->GetConnectionPointContainer(back.put()), S_OK);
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
    EXPECT_EQ(cp->Advise(static_cast<ISource*>(deaf.get()), &cd), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cd, 0u);

    ComPtr<IEnumConnections> e;
    ASSERT_EQ(cp->EnumConnections(e.put()), S_OK);
    CONNECTDATA data[3];
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, ca);
    for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();

    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 77;
    EXPECT_EQ(source->events.FireInvoke(1, &arg, 1), 2u);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].sink, 1);
    EXPECT_EQ(log[1].sink, 2);
    EXPECT_EQ(log[1].arg, 77);

    EXPECT_EQ(cp->Unadvise(ca), S_OK);
    EXPECT_EQ(cp->Unadvise(ca), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(cp->Unadvise(12345), CONNECT_E_NOCONNECTION);
    log.clear();
    source->events.FireInvoke(2, nullptr, 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sink, 2);
    EXPECT_EQ(cp->Unadvise(cb), S_OK);
}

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
    IDispatch* raw = a.Detach();
    b.reset();
    EXPECT_EQ(source->events.FireInvoke(1, nullptr, 0), 2u);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].sink, 1);
    EXPECT_EQ(log[1].sink, 3) << "an unadvised sink is skipped";
    raw->Release();
    EXPECT_EQ(source->events.SinkCount(), 1u);
}

}  // namespace
