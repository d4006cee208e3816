// The folder picker control: one BSTR property, FolderPath (DISPID 1), and
// the change event (DISPID 1) fired whenever a put changes the folder.  The
// picker shows no window of its own here; a put through Invoke is the user's
// choice of a folder.
#include <string>

#include "interfaces/dbinstall.h"
#include "platform/com_call.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/faults.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace {

class FolderPicker : public zl::ComObject<FolderPicker, IDispatch, zl::ConnectionPointContainerImpl> {
public:
    static constexpr bool kAggregatable = false;
    // The point is registered in the constructor, so the container holds it before any client can
    // advise.
    FolderPicker() { AddConnectionPoint(&events_); }
    // Unadvises every sink still connected when the picker goes away.
    ~FolderPicker() { events_.UnadviseAll(); }

    // No type information is offered; names are resolved only through GetIDsOfNames.
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (!n) return E_POINTER;
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Only the exact, case-sensitive "FolderPath" is known; every other name gets DISPID_UNKNOWN,
    // and the call then answers DISP_E_UNKNOWNNAME while still filling in all the ids.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids) return E_POINTER;
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            const std::string n = zl::BstrToUtf8(names[i]);
            ids[i] = n == "FolderPath" ? DISPID_FolderPath : DISPID_UNKNOWN;
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        return zl::ComCall([&]() -> HRESULT {
            if (id != DISPID_FolderPath) return DISP_E_MEMBERNOTFOUND;
            // The fault point is reached only for FolderPath, after the member check.
            if (auto hr = zl::faults::Check("folderpicker.invoke")) return *hr;
            // Get is tested first, so flags asking for both a get and a put are answered as a get.
            if (flags & DISPATCH_PROPERTYGET) {
                if (!result) return E_POINTER;
                zl::Variant v(zl::Bstr{std::u16string_view(folder_)});
                *result = v.Detach();
                return S_OK;
            }
            if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
                if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
                zl::Variant text;
                // Any value convertible to text is accepted, so an integer 5 sets the folder to
                // "5"; a failed conversion is reported as a type mismatch.
                if (HRESULT hr = VariantChangeType(text.put(), &params->rgvarg[0], 0, VT_BSTR); FAILED(hr))
                    return DISP_E_TYPEMISMATCH;
                // Attach takes over the BSTR detached from the variant, so it is freed once
                // copied.
                const std::u16string now(zl::Bstr::Attach(text.Detach().bstrVal).view());
                // Putting the current folder again fires no change event.
                if (now == folder_) return S_OK;
                // The folder changes before the event, so a sink reading FolderPath in its handler
                // sees the new value.
                folder_ = now;
                events_.FireInvoke(DISPID_FolderChanged, nullptr, 0);
                return S_OK;
            }
            return DISP_E_MEMBERNOTFOUND;
        });
    }

private:
    std::u16string folder_;
    zl::ConnectionPoint events_{this, DIID_FolderPickerEvents};
};

}  // namespace

// The picker is always created without an outer object.
HRESULT CreateFolderPickerControl(REFIID riid, void** ppv) { return FolderPicker::CreateObject(nullptr, riid, ppv); }
