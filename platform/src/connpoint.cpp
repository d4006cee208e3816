// Connection points: the sink list of one event interface, its enumerator,
// and the container's lookup over its connection points.
#include "platform/connpoint.h"

#include <algorithm>
#include <atomic>

#include "platform/enumerator.h"
#include "platform/oleauto.h"
#include "unknown_internal.h"

namespace zl {
namespace {

// A snapshot enumerator over counted items (CONNECTDATA or IConnectionPoint*).
template <class Enum, class Item>
class SnapshotEnum final : public EnumCursor<SimpleUnknown<SnapshotEnum<Enum, Item>, Enum>> {
public:
    // The items already carry one reference each, which the enumerator now owns. pos lets Clone
    // start a copy at the same cursor.
    explicit SnapshotEnum(std::vector<Item> items, size_t pos = 0)
        : SnapshotEnum::EnumCursor(pos), items_(std::move(items)) {}
    ~SnapshotEnum() {
        // Drops the one reference held per item, whatever the cursor position.
        for (Item& i : items_) Unknown(i)->Release();
    }
    HRESULT Next(ULONG n, Item* out, ULONG* fetched) override {
        // A single item may be fetched without a count pointer; more than one needs fetched.
        if (!out || (n > 1 && !fetched)) return E_POINTER;
        return this->Fetch(n, fetched, [&](ULONG k, size_t i) {
            out[k] = items_[i];
            // Each item handed out gets its own AddRef, so the caller releases what it receives
            // while the snapshot keeps its own.
            Unknown(out[k])->AddRef();
        });
    }
    HRESULT Clone(Enum** out) override {
        if (!out) return E_POINTER;
        // The clone's vector copies the same pointers, so each one is AddRef'd to give the clone
        // its own reference.
        for (Item& i : items_) Unknown(i)->AddRef();
        *out = new SnapshotEnum(items_, this->pos_);
        return S_OK;
    }

private:
    size_t Count() const override { return items_.size(); }
    static IUnknown* Unknown(const CONNECTDATA& d) { return d.pUnk; }
    static IUnknown* Unknown(IConnectionPoint* p) { return p; }
    std::vector<Item> items_;  // each holds one reference
};

}  // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid)
    : container_(container), iid_(eventIid) {}

ConnectionPoint::~ConnectionPoint() = default;

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IUnknown::iid && riid != IConnectionPoint::iid) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IConnectionPoint*>(this);
    return S_OK;
}
// The point keeps no count: its references go to the container, so holding a point keeps its
// container alive.
ULONG ConnectionPoint::AddRef() { return container_->AddRef(); }
ULONG ConnectionPoint::Release() { return container_->Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
    if (!pIID) return E_POINTER;
    *pIID = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (!ppCPC) return E_POINTER;
    container_->AddRef();
    *ppCPC = container_;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
    if (!pdwCookie) return E_POINTER;
    *pdwCookie = 0;
    if (!pUnkSink) return E_POINTER;
    ComPtr<IUnknown> sink;
    // The sink must answer either the event IID or IDispatch, and the interface found is the one
    // stored for the connection.
    if (FAILED(pUnkSink->QueryInterface(iid_, sink.put_void())) &&
        FAILED(pUnkSink->QueryInterface(IDispatch::iid, sink.put_void())))
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard g(lock_);
    const DWORD cookie = nextCookie_++;
    // Cookies count up and skip 0 when the counter wraps, because 0 is what a failed Advise leaves
    // in *pdwCookie.
    if (nextCookie_ == 0) nextCookie_ = 1;
    connections_.push_back({cookie, std::move(sink)});
    *pdwCookie = cookie;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD dwCookie) {
    ComPtr<IUnknown> gone;  // released after the lock: the sink may call back
    {
        std::lock_guard g(lock_);
        auto it = std::find_if(connections_.begin(), connections_.end(),
                               [&](const Connection& c) { return c.cookie == dwCookie; });
        // An unknown cookie gives CONNECT_E_NOCONNECTION and changes nothing.
        if (it == connections_.end()) return CONNECT_E_NOCONNECTION;
        gone = std::move(it->sink);
        connections_.erase(it);
    }
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::vector<CONNECTDATA> items;
    // Snapshot copies each ComPtr, and Detach moves that copy's reference into the CONNECTDATA the
    // enumerator owns.
    for (Connection& c : Snapshot()) items.push_back({c.sink.Detach(), c.cookie});
    *ppEnum = new SnapshotEnum<IEnumConnections, CONNECTDATA>(std::move(items));
    return S_OK;
}

size_t ConnectionPoint::SinkCount() const {
    std::lock_guard g(lock_);
    return connections_.size();
}

std::vector<ConnectionPoint::Connection> ConnectionPoint::Snapshot() const {
    std::lock_guard g(lock_);
    return connections_;
}

bool ConnectionPoint::Connected(DWORD cookie) const {
    std::lock_guard g(lock_);
    return std::any_of(connections_.begin(), connections_.end(),
                       [&](const Connection& c) { return c.cookie == cookie; });
}

void ConnectionPoint::ForEachSink(const std::function<void(IUnknown* sink)>& f) {
    // Works on a copy, so f may Advise or Unadvise without deadlock. Connected checks each cookie
    // again under the lock, so a sink removed earlier in the walk is skipped, while the copy keeps
    // every sink alive until the walk ends.
    for (const Connection& c : Snapshot())
        if (Connected(c.cookie)) f(c.sink.get());
}

size_t ConnectionPoint::FireInvoke(DISPID id, VARIANT* argsReversed, UINT count) {
    // The same walk as ForEachSink, written out: objects fire on every
    // change, mostly with no sink at all, and a std::function per event
    // would cost an allocation each time.
    size_t called = 0;
    for (const Connection& c : Snapshot()) {
        if (!Connected(c.cookie)) continue;
        ComPtr<IDispatch> disp;
        // A sink is called only if it answers IDispatch; one advised on the event interface alone
        // is skipped and not counted.
        if (FAILED(c.sink->QueryInterface(IDispatch::iid, disp.put_void())) || !disp) continue;
        // The caller's arguments are already in the reversed order DISPPARAMS uses. There are no
        // named arguments, and the same array goes to every sink.
        DISPPARAMS params{argsReversed, nullptr, count, 0};
        VARIANT result;
        VariantInit(&result);
        // Invoke's result is not checked, so every sink reached here counts as called.
        disp->Invoke(id, GUID_NULL, 0x400, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        VariantClear(&result);
        ++called;
    }
    return called;
}

void ConnectionPoint::UnadviseAll() {
    std::vector<Connection> gone;
    {
        std::lock_guard g(lock_);
        // The swap empties the list under the lock, and gone releases the sinks when it leaves
        // scope after the lock, as in Unadvise.
        gone.swap(connections_);
    }
}

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::vector<IConnectionPoint*> items;
    // Each point gets a reference for the enumerator to own; through the point's AddRef, that
    // reference lands on the container.
    for (ConnectionPoint* p : points_) {
        p->AddRef();
        items.push_back(p);
    }
    *ppEnum = new SnapshotEnum<IEnumConnectionPoints, IConnectionPoint*>(std::move(items));
    return S_OK;
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    if (!ppCP) return E_POINTER;
    *ppCP = nullptr;
    // The first point whose event IID matches is returned with a reference.
    for (ConnectionPoint* p : points_)
        if (p->EventIid() == riid) {
            p->AddRef();
            *ppCP = p;
            return S_OK;
        }
    return CONNECT_E_NOCONNECTION;
}

}  // namespace zl
