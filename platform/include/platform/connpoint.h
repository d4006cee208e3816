// Connection points: IConnectionPointContainer with one IConnectionPoint per
// event interface, and synchronous firing to every connected sink.
//
// Use inside a zl::ComObject:
//     class Route : public zl::ComObject<Route, zl::DispatchImpl<Route, IRoute>,
//                                        zl::ConnectionPointContainerImpl> {
//     public:
//         Route() { AddConnectionPoint(&events_); }
//         void Changed(LONG code) {
//             VARIANT arg; arg.vt = VT_I4; arg.lVal = code;
//             events_.FireInvoke(1, &arg, 1);
//         }
//     private:
//         zl::ConnectionPoint events_{this, DIID__IRouteEvents};
//     };
// The connection point lives inside its container and counts on it: its
// AddRef/Release go to the container.  Advise accepts a sink that answers the
// event IID or IDispatch (CONNECT_E_CANNOTCONNECT otherwise) and returns
// cookies 1, 2, …; Unadvise of an unknown cookie answers
// CONNECT_E_NOCONNECTION.  A fire calls the sinks connected when it starts,
// in the order they connected, skipping a sink unadvised meanwhile; a sink
// may unadvise itself or others during the fire.  Safe to use from several
// threads; the sinks are called on the firing thread (marshal the sink, see
// comrt.h, to reach another thread).
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/com.h"
#include "platform/com_ptr.h"

namespace zl {

class ConnectionPoint : public IConnectionPoint {
public:
    // container: the container's interface (its AddRef/Release are used).
    ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID* pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    HRESULT Unadvise(DWORD dwCookie) override;
    HRESULT EnumConnections(IEnumConnections** ppEnum) override;

    const IID& EventIid() const { return iid_; }
    size_t SinkCount() const;
    // Calls f with each sink's event interface (as the sink answered the event
    // IID, else its IDispatch).
    void ForEachSink(const std::function<void(IUnknown* sink)>& f);
    // Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD) on each sink's
    // IDispatch with the arguments last-first; results and failures of single
    // sinks are ignored.  Returns the number of sinks called.
    size_t FireInvoke(DISPID id, VARIANT* argsReversed, UINT count);
    // Drops every connection (the container is going away).
    void UnadviseAll();

private:
    struct Connection {
        DWORD cookie;
        ComPtr<IUnknown> sink;
    };
    std::vector<Connection> Snapshot() const;
    bool Connected(DWORD cookie) const;

    IConnectionPointContainer* container_;
    IID iid_;
    mutable std::mutex lock_;
    std::vector<Connection> connections_;
    DWORD nextCookie_ = 1;
};

// IConnectionPointContainer over the ConnectionPoint members of an object.
class ConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

protected:
    void AddConnectionPoint(ConnectionPoint* cp) { points_.push_back(cp); }

private:
    std::vector<ConnectionPoint*> points_;
};

// One sink advised on one connection point: the guard holds the point and
// the cookie and unadvises when it goes, so no early return, failure or
// exception leaves a sink connected (and its object kept alive by the
// source).  Move-only: one connection has one owner.
//     zl::AdviseGuard events;
//     if (FAILED(events.Advise(source, DIID__IEvents, sink))) ...
class AdviseGuard {
public:
    AdviseGuard() = default;
    ~AdviseGuard() { Unadvise(); }
    AdviseGuard(AdviseGuard&& o) noexcept;
    AdviseGuard& operator=(AdviseGuard&& o) noexcept;
    AdviseGuard(const AdviseGuard&) = delete;
    AdviseGuard& operator=(const AdviseGuard&) = delete;

    // Unadvises what the guard held, then advises sink on point; the point's
    // answer.  On failure the guard holds nothing.
    HRESULT Advise(IConnectionPoint* point, IUnknown* sink);
    // The same on the connection point of the events interface that source
    // offers as an IConnectionPointContainer (E_NOINTERFACE when it is none;
    // FindConnectionPoint's answer when it lacks that interface).
    HRESULT Advise(IUnknown* source, REFIID events, IUnknown* sink);
    // Unadvises now: the point's answer, S_FALSE when nothing was held.
    HRESULT Unadvise();

    bool connected() const { return cookie_ != 0; }
    DWORD cookie() const { return cookie_; }
    IConnectionPoint* point() const { return point_.get(); }

private:
    ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

}  // namespace zl
