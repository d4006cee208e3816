// TesselVolume: the COM face of one raster chart volume (a VolumeAccess
// object): its name, root path and descriptor, its catalogue and its code
// tables.  Volumes of a database share the database's VolumeAccess object;
// a volume the host creates opens its own with put_CDPath.  Reading
// members hold the volume's lock and answer E_ACCESSDENIED while it is not
// open.
#include <string>

#include "ComSupport.h"
#include "TesselObjects.h"
#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "rasterdb/Enumerators.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/MethodWrapper.h"
#include "rasterdb/VolumeAccess.h"

namespace rasterdb {

class TesselVolume : public zl::ComObject<TesselVolume, zl::DispatchImpl<TesselVolume, ITesselVolume>,
                                          ITesselCatalogue, ITesselDictionary> {
public:
    ~TesselVolume() override {
        if (owner_) owner_->Release();
        if (errors_) errors_->Release();
        if (volume_) volume_->Release();
    }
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

    void Init(IUnknown* owner, VolumeAccess* volume, ErrorsCollection* errors) {
        if (owner) owner->AddRef();
        if (owner_) owner_->Release();
        owner_ = owner;
        if (volume) volume->AddRef();
        if (volume_) volume_->Release();
        volume_ = volume;
        if (errors) errors->AddRef();
        if (errors_) errors_->Release();
        errors_ = errors;
    }

    // ITesselVolume
    HRESULT get_Owner(IUnknown** ppOwner) override {
        return Wrap("get_Owner", [&]() -> HRESULT {
            if (!ppOwner) return E_POINTER;
            *ppOwner = owner_;
            if (owner_) owner_->AddRef();
            return S_OK;
        });
    }
    HRESULT get_VolumeName(BSTR* pVal) override {
        return Read("get_VolumeName", pVal, [&] {
            *pVal = NewBstr(volume_->GetEntryName());
            return S_OK;
        });
    }
    HRESULT get_CDPath(BSTR* pVal) override {
        return Read("get_CDPath", pVal, [&] {
            *pVal = NewBstr(volume_->GetRootPath());
            return S_OK;
        });
    }
    HRESULT put_CDPath(BSTR newVal) override {
        return Wrap("put_CDPath", [&]() -> HRESULT {
            if (owner_) return E_ACCESSDENIED;
            if (!volume_) volume_ = VolumeAccess::Create();
            if (!volume_) return E_OUTOFMEMORY;
            const std::string path = AnsiOf(newVal);
            if (path.empty()) return E_INVALIDARG;
            ScopedLock lock(volume_->GetVolumeLock());
            return volume_->OpenVolume(path.c_str());
        });
    }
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
            const CatChartDescription* d = volume_->GetCatChartDescription(AnsiOf(ChartID).c_str(), -1);
            if (!d) return E_ACCESSDENIED;
            return RecordsToVariant(d, sizeof *d, 1, pVal) ? S_OK : E_OUTOFMEMORY;
        });
    }
    HRESULT get_CatChartMetrics(BSTR ChartID, VARIANT* pVal) override {
        return Read("get_CatChartMetrics", pVal, [&]() -> HRESULT {
            const DoubleArray* v = volume_->GetCatChartVertices(AnsiOf(ChartID).c_str());
            if (!v) return E_ACCESSDENIED;
            return DoublesToVariant(static_cast<const double*>(v->at(0)), size_t(v->count()), pVal) ? S_OK
                                                                                                  : E_OUTOFMEMORY;
        });
    }
    HRESULT get_CatNtoMNumbers(BSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_CatPlanDescription(BSTR ChartID, LONG PlanIndex, VARIANT* pVal) override {
        return Read("get_CatPlanDescription", pVal, [&]() -> HRESULT {
            const CatPlanDescription* d = volume_->GetCatPlanDescription(AnsiOf(ChartID).c_str(), PlanIndex);
            if (!d) return E_ACCESSDENIED;
            return RecordsToVariant(d, sizeof *d, 1, pVal) ? S_OK : E_OUTOFMEMORY;
        });
    }
    HRESULT get_CatPlanMetrics(BSTR ChartID, LONG PlanIndex, VARIANT* pVal) override {
        return Read("get_CatPlanMetrics", pVal, [&]() -> HRESULT {
            const DoubleArray* v = volume_->GetCatPlanVertices(AnsiOf(ChartID).c_str(), PlanIndex);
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
            const std::string text = volume_->GetTopicDisplayString(Topic, uint32_t(Code));
            if (text.empty()) return E_INVALIDARG;
            *pVal = NewBstr(text);
            return S_OK;
        });
    }
    HRESULT get_ShortcutString(LONG Topic, LONG Code, BSTR* pVal) override {
        return Read("get_ShortcutString", pVal, [&]() -> HRESULT {
            const std::string text = volume_->GetTopicShortcutString(Topic, uint32_t(Code));
            if (text.empty()) return E_INVALIDARG;
            *pVal = NewBstr(text);
            return S_OK;
        });
    }

private:
    template <class F>
    HRESULT Wrap(const char* method, F&& f) {
        return TesselCall("ITesselVolume", method, errors_, kTopicVolume, f);
    }
    // The common steps of the reading members.
    template <class P, class F>
    HRESULT Read(const char* method, P* out, F&& f) {
        return Wrap(method, [&]() -> HRESULT {
            if (!out) return E_POINTER;
            if (!volume_) return E_NOINTERFACE;
            ScopedLock lock(volume_->GetVolumeLock());
            if (!volume_->IsOpen()) return E_ACCESSDENIED;
            return f();
        });
    }

    IUnknown* owner_ = nullptr;
    ErrorsCollection* errors_ = nullptr;
    VolumeAccess* volume_ = nullptr;
};

HRESULT CreateVolumeObject(IUnknown* owner, VolumeAccess* volume, ErrorsCollection* errors, IUnknown** out) {
    auto object = TesselVolume::MakeObject();
    if (!object) return E_OUTOFMEMORY;
    object->Init(owner, volume, errors);
    *out = static_cast<ITesselVolume*>(object.get());
    (*out)->AddRef();
    return S_OK;
}

HRESULT CreateTesselVolumeClass(IUnknown* outer, REFIID riid, void** ppv) {
    return TesselVolume::CreateObject(outer, riid, ppv);
}

}  // namespace rasterdb
