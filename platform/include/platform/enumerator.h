// The cursor every COM enumerator (IEnumXxx) shares: a position over a list
// of items, Skip and Reset over it, and the loop of Next that hands out items
// from the position on. A class mixes it over its COM base and says how many
// items there are:
//
//     class EnumThings : public zl::EnumCursor<zl::ComObject<EnumThings, IEnumThings>> {
//     public:
//         HRESULT Next(ULONG n, IThing** out, ULONG* fetched) override {
//             if (!out || (!fetched && n != 1)) return E_POINTER;
//             return Fetch(n, fetched, [&](ULONG k, size_t i) { out[k] = MakeThing(things_[i]); });
//         }
//     private:
//         size_t Count() const override { return things_.size(); }
//     };
//
// Next's own argument rules stay with each interface; a list that shrinks
// under the cursor (a filter) sets the position back with Reset.
#pragma once

#include <algorithm>
#include <cstddef>

#include "platform/wintypes.h"

namespace zl {

template <class Base>
class EnumCursor : public Base {
public:
    HRESULT Skip(ULONG n) override {
        const size_t left = Count() - pos_;
        pos_ += std::min<size_t>(n, left);
        return n <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }

protected:
    explicit EnumCursor(size_t pos = 0) : pos_(pos) {}

    // How many items the enumerator runs over.
    virtual size_t Count() const = 0;
    // Calls give(k, index) for up to n items from the position on (k counts
    // from 0 in this call), moves past them and reports how many it gave:
    // S_OK when n, S_FALSE when the list ended first.
    template <class Give>
    HRESULT Fetch(ULONG n, ULONG* fetched, Give&& give) {
        ULONG k = 0;
        for (const size_t count = Count(); k < n && pos_ < count; ++k, ++pos_) give(k, pos_);
        if (fetched) *fetched = k;
        return k == n ? S_OK : S_FALSE;
    }

    size_t pos_;
};

}  // namespace zl
