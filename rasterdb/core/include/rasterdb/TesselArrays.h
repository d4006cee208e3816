// Arrays that the chart and catalogue tables own in their cells: packed
// records of any size, raw byte blocks (tile streams), and the per-plan
// holders.  They are base-library arrays (TableObject), so the tables free
// them with their rows.  Bulk operations keep loading a tile file to one
// copy per stream.
#pragma once

#include <cstring>

#include "toolkit/base/ValueArray.h"

namespace rasterdb {

using toolkit::base::ObjectArray;
using toolkit::base::TableObject;
using toolkit::base::ValueArray;
using toolkit::base::kMaxArrayBytes;

// Fixed-size records (element size set at construction), zero fill.
class RecordArray : public ValueArray {
public:
    explicit RecordArray(int elementSize) : ValueArray(elementSize, 0) { baseReset(); }
    RecordArray(const RecordArray& other) : ValueArray(other) {}
    TableObject* clone() const override { return new RecordArray(*this); }
    int typeCode() const override { return 13; }

    // count zeroed elements; false when the size is refused.
    bool setCount(int count) {
        if (count < 0) return false;
        const std::int64_t bytes = std::int64_t(count) * elementSize_;
        if (bytes > kMaxArrayBytes) return false;
        if (!resize(bytes > 0 ? bytes : 16)) return false;
        if (bytes > 0) std::memset(block_, 0, size_t(bytes));
        count_ = count;
        return true;
    }
    // The elements become a copy of bytes (length a multiple of the element size).
    bool assignBytes(const void* data, std::int64_t length) {
        if (length < 0 || length % elementSize_ != 0 || length > kMaxArrayBytes) return false;
        if (!resize(length > 0 ? length : 16)) return false;
        if (length > 0) std::memcpy(block_, data, size_t(length));
        count_ = int(length / elementSize_);
        return true;
    }
    template <class T>
    T* item(int i) { return static_cast<T*>(at(i)); }
    template <class T>
    const T* item(int i) const { return static_cast<const T*>(at(i)); }
    const BYTE* bytes() const { return block_; }
};

// Owned objects indexed by plan or sub-plan; getAs gives an element as its class.
class OwnedArray : public ObjectArray {
public:
    OwnedArray() : ObjectArray(11) {}
    OwnedArray(const OwnedArray& other) : ObjectArray(other) {}
    TableObject* clone() const override { return new OwnedArray(*this); }
    // count empty slots (null elements).
    bool setSlots(int count) {
        reset();
        TableObject* none = nullptr;
        for (int i = 0; i < count; ++i)
            if (add(&none) < 0) return false;
        return true;
    }
    // Replaces slot i (the old object deleted); takes ownership in every case.
    bool put(int i, TableObject* object) {
        if (i < 0 || i >= count()) {
            delete object;
            return false;
        }
        setAt(&object, i);
        return true;
    }
    template <class T>
    T* getAs(int i) const { return dynamic_cast<T*>(getObject(i)); }
};

}  // namespace rasterdb
