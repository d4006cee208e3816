// TesselPalette: one palette of a raster chart, 256 colours indexed by the
// raster's pixel values, with its type, identifier and defined codes.  It
// reads the engine's palette cells under the engine lock and holds one use
// of its chart while it lives.
#include <string>
#include <vector>

#include "TesselLibrary.h"
#include "ComSupport.h"
#include "ChartPart.h"
#include "TesselObjects.h"
#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "rasterdb/ChartDatabaseEngine.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/MethodWrapper.h"

using namespace toolkit::base;

namespace rasterdb {

// Each instance names one palette by chart identifier and palette index, and every property asks
// the engine afresh, so nothing read is kept between calls.
class TesselPalette : public zl::ComObject<TesselPalette, zl::DispatchImpl<TesselPalette, ITesselPalette>>,
                      public ChartPart<ITesselChart> {
public:
    static const zl::TypeLibrary& TypeLib() { return TesselLibrary(); }
    TesselPalette() : ChartPart("ITesselPalette", "Palette") {}
    static zl::DispTable DispatchTable();

    // Must run before any member is called: the members pass index_ and the chart identifier set
    // by InitPart to the engine, and index_ stays -1 until then.
    void Init(const char* id, LONG index, ITesselChart* owner, ChartDatabaseEngine* engine, ErrorsCollection* errors) {
        index_ = index;
        InitPart(id, owner, engine, errors);
    }

    HRESULT get_Owner(IUnknown** ppOwner) override { return OwnerOut(ppOwner); }
    HRESULT get_PaletteType(LONG* pVal) override {
        return Locked("get_PaletteType", pVal, [&] {
            *pVal = engine_->GetPaletteType(id(), index_);
            return S_OK;
        });
    }
    HRESULT get_PaletteID(LONG* pVal) override {
        return Locked("get_PaletteID", pVal, [&] {
            *pVal = engine_->GetPaletteID(id(), index_);
            return S_OK;
        });
    }
    // The engine gives no description record for an unknown chart or palette, and that case
    // reports E_ACCESSDENIED; the one record found is returned as a single-element record array.
    HRESULT get_Description(VARIANT* pVal) override {
        return Locked("get_Description", pVal, [&]() -> HRESULT {
            const FileDescriptionRecord* d = engine_->GetPaletteDescription(id(), index_);
            if (!d) return E_ACCESSDENIED;
            return RecordsToVariant(d, sizeof *d, 1, pVal) ? S_OK : E_OUTOFMEMORY;
        });
    }
    HRESULT get_ColourCodes(VARIANT* pVal) override {
        return Locked("get_ColourCodes", pVal, [&]() -> HRESULT {
            const BitSet* bits = engine_->GetPaletteDefinedCodes(id(), index_);
            if (!bits) return E_ACCESSDENIED;
            // Lists each code whose bit is set, in ascending order, so a palette defining codes 0,
            // 5 and 9 yields the array {0, 5, 9}.
            std::vector<LONG> codes;
            for (int i = 0; i < 257; ++i)
                if (bits->test(i)) codes.push_back(i);
            return LongsToVariant(codes.data(), codes.size(), pVal) ? S_OK : E_OUTOFMEMORY;
        });
    }
    // Packs the entry with red in the low byte, then green, then blue: red 0x10, green 0x20 and
    // blue 0x30 give 0x00302010.
    HRESULT get_Colour(LONG Index, LONG* pColour) override {
        return Locked("get_Colour", pColour, [&]() -> HRESULT {
            const RecordArray* e = engine_->GetPaletteEntries(id(), index_);
            if (!e) return E_ACCESSDENIED;
            // Index is checked against the palette's own entry count, not against a fixed 256.
            if (Index < 0 || Index >= e->count()) return E_INVALIDARG;
            const auto* q = e->item<RgbQuad>(Index);
            *pColour = LONG(DWORD(q->blue) << 16 | DWORD(q->green) << 8 | DWORD(q->red));
            return S_OK;
        });
    }
    // Returns every entry as raw RgbQuad records, one element per entry, in the engine's order.
    HRESULT get_Palette(VARIANT* pVal) override {
        return Locked("get_Palette", pVal, [&]() -> HRESULT {
            const RecordArray* e = engine_->GetPaletteEntries(id(), index_);
            if (!e) return E_ACCESSDENIED;
            return RecordsToVariant(e->bytes(), sizeof(RgbQuad), size_t(e->count()), pVal) ? S_OK : E_OUTOFMEMORY;
        });
    }

private:
    // Palette index within the chart; -1 marks an object that Init has not yet set up.
    LONG index_ = -1;
};

// The type library does not describe the palette; late-bound callers find
// its members by name, numbered in the interface's order.
zl::DispTable TesselPalette::DispatchTable() {
    using P = TesselPalette;
    // Dispatch identifiers 1 to 7 follow the interface order, and Colour is the only member that
    // takes an argument, named Index.
    static const zl::DispEntry table[] = {
        {"Owner", 1, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_Owner>()},
        {"PaletteType", 2, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_PaletteType>()},
        {"PaletteID", 3, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_PaletteID>()},
        {"Description", 4, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_Description>()},
        {"ColourCodes", 5, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_ColourCodes>()},
        {"Colour", 6, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_Colour>(), "Index"},
        {"Palette", 7, DISPATCH_PROPERTYGET, zl::DispMethod<&P::get_Palette>()},
    };
    return table;
}

// A failed allocation gives E_ABORT and leaves *out unset; otherwise *out holds the single
// reference that the caller must release.
HRESULT CreatePaletteObject(const char* chartId, LONG paletteIndex, ITesselChart* owner, ChartDatabaseEngine* engine,
                            ErrorsCollection* errors, IUnknown** out) {
    auto object = TesselPalette::MakeObject();
    if (!object) return E_ABORT;
    object->Init(chartId, paletteIndex, owner, engine, errors);
    *out = static_cast<ITesselPalette*>(object.get());
    (*out)->AddRef();
    return S_OK;
}

}  // namespace rasterdb
