// The enumerators the raster chart database hands to the host: interface
// pointers (IEnumTesselObjects), chart ID and plan index pairs
// (IEnumTesselCharts), and names (IEnumString).  The two Tessel
// enumerators hand each element out once (Next removes it; there is no
// Reset or Skip).  The creator fills them and hands them out with the one
// reference Create gives.  Not locked: each is used by one caller.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <utility>

#include "toolkit/base/ValueArray.h"
#include "platform/com.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/enumerator.h"
#include "rasterdb/ErrorsCollection.h"

namespace rasterdb {

using toolkit::base::StringPoolArray;
using toolkit::base::ValueArray;

struct IEnumTesselObjects : IUnknown {
    ZL_IID(0xE138CF99, 0x8C2D, 0x452E, 0x99, 0xB2, 0xF3, 0xE6, 0x72, 0x60, 0xF9, 0xA3);
    virtual HRESULT get_Owner(IUnknown** owner) = 0;
    virtual HRESULT Next(IUnknown** object) = 0;
    virtual HRESULT Clone(IUnknown** copy) = 0;
};

struct IEnumTesselCharts : IUnknown {
    ZL_IID(0x966EA4D1, 0x6CB2, 0x4636, 0xB9, 0xCE, 0x7C, 0x9E, 0xC8, 0x82, 0x47, 0x53);
    virtual HRESULT get_Owner(IUnknown** owner) = 0;
    virtual HRESULT Next(BSTR* chartId, LONG* planIndex) = 0;
    virtual HRESULT Clone(IUnknown** copy) = 0;
};

// Owner and errors-collection references shared by the two Tessel enumerators.
class EnumeratorBase {
public:
    // Both referenced, the previous ones released; always S_OK.
    HRESULT SetOwner(IUnknown* owner, IErrorsCollectionInternal* errors);

protected:
    HRESULT GetOwnerImpl(IUnknown** owner);
    ComPtr<IUnknown> owner_;
    ComPtr<IErrorsCollectionInternal> errors_;
};

class ObjectEnumerator final : public zl::ComObject<ObjectEnumerator, IEnumTesselObjects>, public EnumeratorBase {
public:
    static constexpr bool kAggregatable = false;
    // A new, empty enumerator with one reference (null when out of memory).
    static ObjectEnumerator* Create() { return MakeObject().Detach(); }
    HRESULT get_Owner(IUnknown** owner) override;
    HRESULT Next(IUnknown** object) override;
    HRESULT Clone(IUnknown** copy) override;
    // Referenced by the enumerator.
    void AddObject(IUnknown* object);
    std::size_t Remaining() const { return items_.size(); }

private:
    std::deque<ComPtr<IUnknown>> items_;
};

class ChartEnumerator final : public zl::ComObject<ChartEnumerator, IEnumTesselCharts>, public EnumeratorBase {
public:
    static constexpr bool kAggregatable = false;
    static ChartEnumerator* Create() { return MakeObject().Detach(); }
    HRESULT get_Owner(IUnknown** owner) override;
    HRESULT Next(BSTR* chartId, LONG* planIndex) override;
    HRESULT Clone(IUnknown** copy) override;
    void AddRow(const char* chartId, LONG planIndex);

private:
    std::deque<std::pair<std::string, LONG>> rows_;
};

// Names through IEnumString: Skip and Reset are the shared cursor's (Skip
// past the end answers S_FALSE, as COM's enumerators do).
class StringEnumerator final : public zl::EnumCursor<zl::ComObject<StringEnumerator, IEnumString>> {
public:
    static constexpr bool kAggregatable = false;
    // A new enumerator over a copy of the names, with one reference.
    static StringEnumerator* Create(const StringPoolArray& names) { return MakeObject(names, 0).Detach(); }
    StringEnumerator(const StringPoolArray& names, std::size_t position);
    // One name a call: celt other than 1 gives E_NOTIMPL while names remain.
    HRESULT Next(ULONG celt, LPOLESTR* rgelt, ULONG* fetched) override;
    HRESULT Clone(IEnumString** copy) override;

private:
    std::size_t Count() const override { return std::size_t(names_.count()); }
    StringPoolArray names_;
};

}  // namespace rasterdb
