// The one binary search of the base library's sorted arrays.
#pragma once

namespace toolkit::base {

struct SearchResult {
    int index;   // the equal element, else the insert position
    bool found;
};

// compare(i) answers -1, 0 or 1 for the key against element i of count.
template <class Compare>
SearchResult BinarySearch(int count, Compare compare) {
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = compare(mid);
        if (c < 0) {
            hi = mid;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            return {mid, true};
        }
    }
    return {hi, false};
}

// The ValueArray form: found -> index (notFound false); not found -> -1, or
// with notFound the insert position.
template <class Compare>
int FindSortedIndex(int count, Compare compare, bool* notFound) {
    const SearchResult r = BinarySearch(count, compare);
    if (r.found) {
        if (notFound) *notFound = false;
        return r.index;
    }
    if (!notFound) return -1;
    *notFound = true;
    return r.index;
}

}  // namespace toolkit::base
