// SafetyNavigation: the COM class through which the host asks for the
// dangers around own ship.  It keeps the search settings and the dangers of
// its last search; it searches only when dangers are asked for and its list
// is empty, and each setter that changes a setting discards the list.
// Registered "Both": every accessor of a setting takes the list's lock; a
// search reads the settings without it (the caller must not change them
// from another thread meanwhile).  One search runs at a time: a request on
// another thread waits for it and is answered with its list, and a request
// from inside it (a navigation filter asking from CheckGeoObject) is
// answered with the dangers kept so far.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "danger_search.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"

namespace safety {

// The type library the server registers and its class names.
const zl::TypeLibrary& WardenLibrary();

class SafetyNavigation : public zl::ComObject<SafetyNavigation, ISafetyNavigation,
                                              zl::DispatchImpl<SafetyNavigation, DISafetyNavigation>,
                                              zl::ConnectionPointContainerImpl> {
public:
    static const zl::TypeLibrary& TypeLib() { return WardenLibrary(); }
    SafetyNavigation() = default;
    ~SafetyNavigation() override;
    static zl::DispTable DispatchTable();

    // ISafetyNavigation
    HRESULT get_pIGeoDatabase(IGeoDatabase** pVal) override;
    HRESULT put_pIGeoDatabase(IGeoDatabase* newVal) override;
    HRESULT put_hObjectPriorityIndex(LONG newVal) override;
    HRESULT put_bstrFilter(BSTR newVal) override;
    HRESULT put_dsppFilter(DISPPARAMS newVal) override;
    HRESULT put_pIGeoDatabaseQueryFilter(IGeoDatabaseQueryFilter* newVal) override;
    HRESULT put_pISafetyNavigationFilter(ISafetyNavigationFilter* newVal) override;
    HRESULT put_ScaleRange(ULONG ulScaleMin, ULONG ulScaleMax) override;
    HRESULT get_gptPosition(GeoPoint* gptPos) override;
    HRESULT put_gptPosition(GeoPoint* gptPos) override;
    HRESULT get_gpgZone(TGeoPolygone* gpgZone) override;
    HRESULT put_gpgZone(TGeoPolygone* gpgZone) override;
    HRESULT EnumDangerObjects(IEnumDangerObjects** pp) override;
    HRESULT Flush() override;

    // DISafetyNavigation
    HRESULT get_pIGeoDatabase(IUnknown** pVal) override;
    HRESULT put_pIGeoDatabase(IUnknown* newVal) override;
    HRESULT put_varFilter(VARIANT newVal) override;
    HRESULT put_pIGeoDatabaseQueryFilter(IUnknown* newVal) override;
    HRESULT put_pISafetyNavigationFilter(IUnknown* newVal) override;
    HRESULT put_ScaleRange(LONG lScaleMin, LONG lScaleMax) override;
    HRESULT get_gptPosition(LONG* plFi, LONG* plLa) override;
    HRESULT put_gptPosition(LONG lFi, LONG lLa) override;
    HRESULT get_gpgZone(VARIANT* pVal) override;
    HRESULT put_gpgZone(VARIANT newVal) override;
    HRESULT get_DangerObjects(VARIANT* pVal) override;

    // Dispatch thunks of the members with two out values or by-value records.
    static HRESULT GetPositionThunk(void* self, zl::DispCall& call);

private:
    class Locked;
    // Every flush of a setter (or Flush) is counted: a request that waited
    // for a search takes its list only when no setting changed after it.
    void FlushList() {
        ++flushes_;
        list_.Flush();
    }
    void ClearVariantFilter();
    // The zone check and replacement shared by both setters; points not yet closed.
    HRESULT SetZone(std::vector<GeoPoint> points);
    // Searches when the list is empty (see the class's comment), then calls
    // `use` with whether there are dangers, while no other search can
    // replace the list.
    HRESULT WithDangers(const std::function<HRESULT(bool found)>& use);

    SearchSettings settings_;
    DangerList list_;
    std::mutex searchLock_;                       // held by the one search and its requester
    std::atomic<std::thread::id> searchThread_{};  // the thread searching, or none
    RunningSearch* running_ = nullptr;            // set and read on searchThread_ only
    std::atomic<std::uint64_t> searches_{0};      // searches ended
    std::atomic<std::uint64_t> flushes_{0};
    std::uint64_t flushesAtLastSearch_ = 0;       // under searchLock_
};

}  // namespace safety
