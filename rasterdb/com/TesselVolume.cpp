// TesselVolume: the COM face of one raster chart volume (a VolumeAccess
// object): its name, root path and descriptor, its catalogue and its code
// tables.  Volumes of a database share the database's VolumeAccess object;
// a volume the host creates opens its own with put_CDPath.  Reading
// members hold the volume's lock and answer E_ACCESSDENIED while it is not
// open.
#include <string>

#include "TesselLibrary.h"
#include "ComSupport.h"
#include "platform/owners.h"
#include "TesselObjects.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "rasterdb/Enumerators.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/MethodWrapper.h"
#include "rasterdb/VolumeAccess.h"

using namespace toolkit::base;

namespace rasterdb {

// One COM object serves ITesselVolume, ITesselCatalogue and ITesselDictionary over a single
// VolumeAccess. A non-null owner_ marks a volume handed out by a database, and that volume's path
// can't be changed. Without an owner, the volume starts empty, and put_CDPath creates and opens
// its VolumeAccess.
class TesselVolume : public zl::ComObject<TesselVolume, zl::DispatchImpl<TesselVolume, ITesselVolume>,
                                          ITesselCatalogue, ITesselDictionary> {
public:
    static const zl::TypeLibrary& TypeLib() { return TesselLibrary(); }
    // Only ITesselVolume members are in the dispatch table, so catalogue and dictionary members
    // are reached only through their vtables. "CDPath" appears twice under ID 3, and the get and
    // put entries are told apart by their DISPATCH flags.
    static zl::DispTable DispatchTable() {
        static const zl::DispEntry table[] = {
            {"Owner", 1, DISPATCH_PROPERTYGET, zl::DispMethod<&TesselVolume::get_Owner>()},
            {"VolumeName", 2, DISPATCH_PROPERTYGET, zl::DispMethod<&TesselVolume::get_VolumeName>()},
            {"CDPath", 3, DISPATCH_PROPERTYGET, zl::DispMethod<&TesselVolume::get_CDPath>()},
            {"CDPath", 3, DISPATCH_PROPERTYPUT, zl::DispMethod<&TesselVolume::put_CDPath>()},
            {"Description", 4, DISPATCH_PROPERTYGET, zl::DispMethod<&TesselVolume::get_Description>()},
            {"EnumVolumeEntries", 5, DISPATCH_METHOD, zl::DispMethod<&TesselVolume::EnumVolumeEntries>()},
        };
        return table;
    }

    // CreateVolumeObject calls this right after construction. Objects made by the class factory
    // never get Init, so all three pointers start null there.
    void Init(IUnknown* owner, VolumeAccess* volume, ErrorsCollection* errors) {
        owner_ = ComPtr<IUnknown>(owner);
        volume_ = ComPtr<VolumeAccess>(volume);
        errors_ = ComPtr<ErrorsCollection>(errors);
    }

    // ITesselVolume
    HRESULT get_Owner(IUnknown** ppOwner) override {
        // A host-created volume has no owner, so it returns a null *ppOwner with S_OK rather than
        // an error.
        return Wrap("get_Owner", [&]() -> HRESULT {
            if (!ppOwner) return E_POINTER;
            *ppOwner = ComPtr<IUnknown>(owner_).Detach();
            return S_OK;
        });
    }
    // The name is GetEntryName converted from ANSI, and Detach hands the new BSTR to the caller to
    // free.
    HRESULT get_VolumeName(BSTR* pVal) override {
        return Read("get_VolumeName", pVal, [&] {
            *pVal = zl::Bstr::FromAnsi(volume_->GetEntryName()).Detach();
            return S_OK;
        });
    }
    HRESULT get_CDPath(BSTR* pVal) override {
        return Read("get_CDPath", pVal, [&] {
            *pVal = zl::Bstr::FromAnsi(volume_->GetRootPath()).Detach();
            return S_OK;
        });
    }
    // This member doesn't use Read, so it works while the volume is closed or not yet created.
    // That is how a host-created volume gets opened at all.
    HRESULT put_CDPath(BSTR newVal) override {
        return Wrap("put_CDPath", [&]() -> HRESULT {
            // A database-owned volume shares its VolumeAccess with the database, so reopening it
            // here is refused.
            if (owner_) return E_ACCESSDENIED;
            // The first call creates the VolumeAccess and adopts the reference Create returns.
            // Later calls reopen that same object at the new path.
            if (!volume_) volume_ = ComPtr<VolumeAccess>::Attach(VolumeAccess::Create());
            if (!volume_) return E_OUTOFMEMORY;
            const std::string path = zl::BstrPathToAnsi(newVal);
            // The empty check runs on the converted path, so a null or empty BSTR gives
            // E_INVALIDARG before anything is locked or opened.
            if (path.empty()) return E_INVALIDARG;
            ScopedLock lock(volume_->GetVolumeLock());
            // The volume lock is held across the open so that no reader sees it half-opened. The
            // result is OpenVolume's own HRESULT.
            return volume_->OpenVolume(path.c_str());
        });
    }
    // The descriptor goes out as a one-record VARIANT. An open volume without a descriptor answers
    // E_ACCESSDENIED, the same as a closed one.
    HRESULT get_Description(VARIANT* pVal) override {
        return Read("get_Description", pVal, [&]() -> HRESULT {
            const VolumeDescriptorRecord* d = volume_->GetDescriptor();
            if (!d) return E_ACCESSDENIED;
            return RecordsToVariant(d, sizeof *d, 1, pVal) ? S_OK : E_OUTOFMEMORY;
        });
    }
    HRESULT EnumVolumeEntries(IUnknown**) override { return E_NOTIMPL; }

    // ITesselCatalogue
    HRESULT EnumCatalogueEntries(IUnknown** ppIEnumString) override {
        // The enumerator is built from the IDs listed at the time of the call, so catalogue
        // changes made later don't reach it.
        return Read("EnumCatalogueEntries", ppIEnumString, [&] {
            StringPoolArray ids;
            volume_->ListCatalogueIDs(&ids);
            auto* e = StringEnumerator::Create(ids);
            if (!e) return E_OUTOFMEMORY;
            *ppIEnumString = e;
            return S_OK;
        });
    }
    HRESULT get_CatChartDescription(BSTR ChartID, VARIANT* pVal) override {
        return Read("get_CatChartDescription", pVal, [&]() -> HRESULT {
            // Row -1 makes the volume find the chart by its ID.
            const CatChartDescription* d = volume_->GetCatChartDescription(zl::BstrToAnsi(ChartID).c_str(), -1);
            if (!d) return E_ACCESSDENIED;
            return RecordsToVariant(d, sizeof *d, 1, pVal) ? S_OK : E_OUTOFMEMORY;
        });
    }
    HRESULT get_CatChartMetrics(BSTR ChartID, VARIANT* pVal) override {
        return Read("get_CatChartMetrics", pVal, [&]() -> HRESULT {
            const DoubleArray* v = volume_->GetCatChartVertices(zl::BstrToAnsi(ChartID).c_str());
            if (!v) return E_ACCESSDENIED;
            // The vertices are handed on as one flat run of count() doubles, starting at element
            // 0.
            return DoublesToVariant(static_cast<const double*>(v->at(0)), size_t(v->count()), pVal) ? S_OK
                                                                                                  : E_OUTOFMEMORY;
        });
    }
    HRESULT get_CatNtoMNumbers(BSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_CatPlanDescription(BSTR ChartID, LONG PlanIndex, VARIANT* pVal) override {
        return Read("get_CatPlanDescription", pVal, [&]() -> HRESULT {
            // PlanIndex is passed on unchanged, so its base is whatever GetCatPlanDescription
            // expects.
            const CatPlanDescription* d = volume_->GetCatPlanDescription(zl::BstrToAnsi(ChartID).c_str(), PlanIndex);
            if (!d) return E_ACCESSDENIED;
            return RecordsToVariant(d, sizeof *d, 1, pVal) ? S_OK : E_OUTOFMEMORY;
        });
    }
    HRESULT get_CatPlanMetrics(BSTR ChartID, LONG PlanIndex, VARIANT* pVal) override {
        return Read("get_CatPlanMetrics", pVal, [&]() -> HRESULT {
            const DoubleArray* v = volume_->GetCatPlanVertices(zl::BstrToAnsi(ChartID).c_str(), PlanIndex);
            if (!v) return E_ACCESSDENIED;
            return DoublesToVariant(static_cast<const double*>(v->at(0)), size_t(v->count()), pVal) ? S_OK
                                                                                                  : E_OUTOFMEMORY;
        });
    }
    HRESULT get_CatNtoMFileName(BSTR, LONG, LONG, BSTR*) override { return E_NOTIMPL; }

    // ITesselDictionary
    HRESULT get_Codes(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_DisplayString(LONG Topic, LONG Code, BSTR* pVal) override {
        return Read("get_DisplayString", pVal, [&]() -> HRESULT {
            // A negative Code wraps in the cast, so -1 becomes 4294967295.
            const std::string text = volume_->GetTopicDisplayString(Topic, uint32_t(Code));
            // An empty text counts as an unknown code, so a code whose text really is empty also
            // answers E_INVALIDARG.
            if (text.empty()) return E_INVALIDARG;
            *pVal = zl::Bstr::FromAnsi(text).Detach();
            return S_OK;
        });
    }
    HRESULT get_ShortcutString(LONG Topic, LONG Code, BSTR* pVal) override {
        return Read("get_ShortcutString", pVal, [&]() -> HRESULT {
            const std::string text = volume_->GetTopicShortcutString(Topic, uint32_t(Code));
            if (text.empty()) return E_INVALIDARG;
            *pVal = zl::Bstr::FromAnsi(text).Detach();
            return S_OK;
        });
    }

private:
    // Every member runs inside ComCall. Its error context names the interface, the method and
    // kTopicVolume, and errors_ may be null for a volume made by the class factory.
    template <class F>
    HRESULT Wrap(const char* method, F&& f) {
        return zl::ComCall(MethodErrors("ITesselVolume", method, errors_.get(), kTopicVolume), f);
    }
    // The common steps of the reading members.
    template <class P, class F>
    HRESULT Read(const char* method, P* out, F&& f) {
        // The order matters. The out pointer is checked first. A missing volume (a factory-made
        // object before put_CDPath) gives E_NOINTERFACE. The lock is taken before the open test
        // and held while f runs, so the volume can't close between the test and the read.
        return Wrap(method, [&]() -> HRESULT {
            if (!out) return E_POINTER;
            if (!volume_) return E_NOINTERFACE;
            ScopedLock lock(volume_->GetVolumeLock());
            if (!volume_->IsOpen()) return E_ACCESSDENIED;
            return f();
        });
    }

    // Set only by Init. Non-null means the volume belongs to a database.
    ComPtr<IUnknown> owner_;
    ComPtr<ErrorsCollection> errors_;
    // Shared with the owning database's objects, or created by put_CDPath.
    ComPtr<VolumeAccess> volume_;
};

// Returns the object as ITesselVolume with one reference added for the caller. The caller must
// pass a valid out pointer, because it is written without a check.
HRESULT CreateVolumeObject(IUnknown* owner, VolumeAccess* volume, ErrorsCollection* errors, IUnknown** out) {
    auto object = TesselVolume::MakeObject();
    if (!object) return E_OUTOFMEMORY;
    object->Init(owner, volume, errors);
    *out = static_cast<ITesselVolume*>(object.get());
    (*out)->AddRef();
    return S_OK;
}

// The class-factory path gives a volume with no owner, volume or error collection. The host then
// opens it through put_CDPath.
HRESULT CreateTesselVolumeClass(IUnknown* outer, REFIID riid, void** ppv) {
    return TesselVolume::CreateObject(outer, riid, ppv);
}

// Gives code outside the class the same table that DispatchTable builds.
zl::DispTable TesselVolumeDispatchTable() { return TesselVolume::DispatchTable(); }

}  // namespace rasterdb
