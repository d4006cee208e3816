// Recordset.Sort: a stable sort of the snapshot by a list of fields.
#include <algorithm>

#include "ado_internal.h"

namespace zl::ado::detail {

// --- Sort -------------------------------------------------------------------
HRESULT RecordsetImpl::put_Sort(BSTR criteria) {
    if (!open_) return adErrObjectClosed;
    if (live_) return adErrFeatureNotAvailable;  // a reader holds no records to order
    // Any pending edit is saved first so the rows are reordered with it applied; if saving fails
    // the snapshot keeps its old order and sort_ is unchanged.
    HRESULT hr = SaveEdit();
    if (FAILED(hr)) return hr;
    const std::u16string text = FromBstr(criteria);
    struct Key {
        int field;
        bool descending;
    };
    std::vector<Key> keys;
    size_t startPos = 0;
    // The criteria are split on commas and empty pieces, as from "a,,b" or a trailing comma, are
    // skipped; for example "Name DESC, [Unit Price]" gives Name descending, then Unit Price
    // ascending.
    while (startPos < text.size()) {
        size_t end = text.find(u',', startPos);
        if (end == std::u16string::npos) end = text.size();
        std::string part = Trim(Utf16ToUtf8(text.substr(startPos, end - startPos)));
        startPos = end + 1;
        if (part.empty()) continue;
        bool desc = false;
        const std::string l = Lower(part);
        // The suffix test runs on a lowered copy, so "DESC" and "desc" both match, but the cut is
        // taken from the original text; the part must be longer than the suffix, so a field named
        // just "desc" is kept as a name.
        if (l.size() > 5 && l.compare(l.size() - 5, 5, " desc") == 0) {
            desc = true;
            part = Trim(part.substr(0, part.size() - 5));
        } else if (l.size() > 4 && l.compare(l.size() - 4, 4, " asc") == 0) {
            part = Trim(part.substr(0, part.size() - 4));
        }
        if (part.size() >= 2 && part.front() == '[' && part.back() == ']') part = part.substr(1, part.size() - 2);
        VARIANT idx;
        VariantInit(&idx);
        idx.vt = VT_BSTR;
        idx.bstrVal = ToBstr(Utf8ToUtf16(part));
        const int f = FieldIndex(idx);
        VariantClear(&idx);
        // An unknown field name stops the whole call before any row moves, so a bad criterion
        // never leaves a half-applied order.
        if (f < 0) return adErrItemNotFound;
        keys.push_back({f, desc});
    }
    // Cells of different kinds are ordered by the position of their alternative in the Cell
    // variant, so every value of one kind sorts before every value of a later kind.
    auto rank = [](const Cell& c) { return int(c.index()); };
    auto less = [&](const Row& a, const Row& b) {
        for (const Key& k : keys) {
            const Cell& x = a.cells[size_t(k.field)];
            const Cell& y = b.cells[size_t(k.field)];
            int cmp = 0;
            // Integers and doubles compare as doubles, so 2 and 2.0 tie and the next key decides.
            const bool xn = std::holds_alternative<std::int64_t>(x) || std::holds_alternative<double>(x);
            const bool yn = std::holds_alternative<std::int64_t>(y) || std::holds_alternative<double>(y);
            if (xn && yn) {
                const double dx = std::holds_alternative<double>(x) ? std::get<double>(x) : double(std::get<std::int64_t>(x));
                const double dy = std::holds_alternative<double>(y) ? std::get<double>(y) : double(std::get<std::int64_t>(y));
                cmp = dx < dy ? -1 : (dx > dy ? 1 : 0);
            } else if (std::holds_alternative<Text>(x) && std::holds_alternative<Text>(y)) {
                cmp = CompareNoCase(std::get<Text>(x), std::get<Text>(y));
            } else {
                cmp = rank(x) < rank(y) ? -1 : (rank(x) > rank(y) ? 1 : 0);  // nulls first
            }
            // A descending key only flips the sign of the test; rows equal on every key return
            // false, and stable_sort then keeps their previous relative order.
            if (cmp != 0) return k.descending ? cmp > 0 : cmp < 0;
        }
        return false;
    };
    std::stable_sort(rows_.begin(), rows_.end(), less);
    // The full criteria text is kept as given, including spacing and brackets.
    sort_ = text;
    // The cursor moves to the first row, or to -1 when the snapshot is empty.
    pos_ = rows_.empty() ? -1 : 0;
    currentDeleted_ = false;
    return S_OK;
}

}  // namespace zl::ado::detail
