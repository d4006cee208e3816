// ValueArray and its typed kin: growable arrays of fixed-size elements kept
// in one heap block, one class per kind of value a record-table column can
// hold, plus the text pools (StringPoolArray, WideStringPoolArray) whose
// elements are 32-bit offsets into one block of packed texts.
//
// Guarantees: nothing throws; indexes outside the documented ranges are
// refused; sizes are bounded (a block never exceeds kMaxArrayBytes, so no
// count x size product overflows and no resize loops for ever); a failed
// allocation leaves the array and its block as they were.  Arrays that own
// their elements (objects, interface pointers) never share them with a copy:
// a copy clones each object (or holds null when it cannot be cloned) and
// adds its own reference to each interface.
//
// 64-bit: elements that hold pointers (UnknownArray, ObjectArray and the
// first field of RecordArray20's records) are pointer-sized, so those
// element sizes are 8 and 24 bytes here.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/com.h"
#include "platform/wintypes.h"

namespace toolkit::base {
// The base of every object a table column may own (column types 4, 5, 11):
// deleted through its virtual destructor; clone() gives an independent copy
// for table copies (null when the object cannot be copied).
class TableObject {
public:
    virtual ~TableObject() = default;
    virtual TableObject* clone() const { return nullptr; }
};

class RowOrder;

inline constexpr std::int64_t kMaxArrayBytes = 0x3FFFFFFF;  // 1 GiB - 1

class ValueArray : public TableObject {
public:
    ValueArray();  // 4-byte elements, fill 0
    ValueArray(const ValueArray& other);
    ValueArray& operator=(const ValueArray& other);
    ~ValueArray() override;
    TableObject* clone() const override;

    // 1: takes other's fill, element size, block and count.
    virtual bool copyFrom(const ValueArray& other);
    // 2: count 0, the class's element size, a fresh 16-byte block of fill bytes.
    virtual void reset();
    // 3: appends; the new index, or -1 when it could not be added.
    virtual int add(const void* element);
    // 4: binary search over a sorted array.  Found: its index (notFound set
    // false).  Not found: -1, or with notFound the insert position.
    virtual int findSorted(const void* element, bool* notFound = nullptr) const;
    // 5: positions through a row order; -1 (not supported) here.
    virtual int findMapped(const void* element, int start, int length, const RowOrder* map) const;
    // 6: first index >= start whose bytes equal the element; -1 when none.
    virtual int find(const void* element, int start = 0) const;
    // 7: -1 (not supported) here.
    virtual int findWord(const void* element, int start, int length, char terminator, const RowOrder* map) const;
    // 8: does nothing here.
    virtual void shiftAbove(const void* element, int n);
    // 9: inserts at index (an index beyond count extends the array, the
    // elements in between get the fill bytes); the new count, the old count
    // when refused.
    virtual int insertAt(const void* element, int index);
    // 10: removes the element at 0..count-1.
    virtual void removeAt(int index);
    // 11: overwrites index < count, inserts at index >= count; returns count.
    virtual int setAt(const void* element, int index);
    // 12: the element at 0..count-1, null otherwise.
    virtual const void* at(int index) const;
    void* at(int index) { return const_cast<void*>(static_cast<const ValueArray*>(this)->at(index)); }
    // 13
    ValueArray& assign(const ValueArray& other);
    // 14
    virtual int typeCode() const { return 3; }
    // 15: at the findSorted position (also when an equal element exists).
    virtual int insertSorted(const void* element);
    // 16: 0 (not supported) here.
    virtual int loadFile(const char* path);
    // 17: the block becomes the power-of-two multiple of its size in
    // (bytes, 2 x bytes], at least 16 and never below what count needs.
    virtual bool resize(std::int64_t bytes);

    int count() const { return count_; }
    int capacity() const { return capacity_; }  // bytes
    int elementSize() const { return elementSize_; }
    BYTE fillByte() const { return fill_; }
    const BYTE* block() const { return block_; }

protected:
    ValueArray(int elementSize, BYTE fill);
    // Order used by findSorted: unsigned numbers of the element's width
    // (1, 2, 4, 8 bytes), memory order for other widths.
    virtual int compareElements(const void* key, const void* element) const;
    int searchSorted(const void* key, bool* notFound) const;
    void baseReset();

    int classElementSize_;
    BYTE* block_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
    int elementSize_;
    BYTE fill_;
};

class LongArray : public ValueArray {
public:
    LongArray() : ValueArray(4, 0) { baseReset(); }
    LongArray(const LongArray& other) : ValueArray(other) {}
    TableObject* clone() const override { return new LongArray(*this); }
    int findMapped(const void* element, int start, int length, const RowOrder* map) const override;
    int find(const void* element, int start = 0) const override;
    // Subtracts n from every element greater than value.
    void shiftAbove(const void* element, int n) override;
    LONG getInt(int index) const;
    // Convenience forms taking the value itself.
    int addLong(LONG v) { return add(&v); }
    int findLong(LONG v, int start = 0) const { return find(&v, start); }
    int insertSortedLong(LONG v) { return insertSorted(&v); }
};

class ByteArray : public ValueArray {
public:
    ByteArray() : ValueArray(1, 0) { baseReset(); }
    ByteArray(const ByteArray& other) : ValueArray(other) {}
    TableObject* clone() const override { return new ByteArray(*this); }
    int typeCode() const override { return 1; }
    // Reads a whole file into the array; the number of bytes read, 0 for a
    // missing, empty or unreadable file (the array then unchanged).
    int loadFile(const char* path) override;
    BYTE getByte(int index) const;
};

class ShortArray : public ValueArray {
public:
    ShortArray() : ValueArray(2, 0) { baseReset(); }
    ShortArray(const ShortArray& other) : ValueArray(other) {}
    TableObject* clone() const override { return new ShortArray(*this); }
    int typeCode() const override { return 2; }
    SHORT getShort(int index) const;
};

class PointArray : public ValueArray {
public:
    PointArray() : ValueArray(8, 0) { baseReset(); }
    PointArray(const PointArray& other) : ValueArray(other) {}
    TableObject* clone() const override { return new PointArray(*this); }
    int typeCode() const override { return 6; }
    POINT getPoint(int index) const;
};

class GuidArray : public ValueArray {
public:
    GuidArray() : ValueArray(16, 0) { baseReset(); }
    GuidArray(const GuidArray& other) : ValueArray(other) {}
    TableObject* clone() const override { return new GuidArray(*this); }
    int typeCode() const override { return 8; }
    // The binary search comparing an 8-byte key with each GUID's last 8 bytes.
    int findSortedByTail(const void* key8, bool* notFound = nullptr) const;

protected:
    int compareElements(const void* key, const void* element) const override;
};

class DoubleArray : public ValueArray {
public:
    DoubleArray() : ValueArray(8, 0) { baseReset(); }
    DoubleArray(const DoubleArray& other) : ValueArray(other) {}
    TableObject* clone() const override { return new DoubleArray(*this); }
    int typeCode() const override { return 9; }
    double getDouble(int index) const;

protected:
    int compareElements(const void* key, const void* element) const override;
};

class IndexArray : public ValueArray {
public:
    IndexArray() : ValueArray(4, 0) { baseReset(); }
    IndexArray(const IndexArray& other) : ValueArray(other) {}
    TableObject* clone() const override { return new IndexArray(*this); }
    int typeCode() const override { return 11; }
};

// Elements that begin with a COM interface pointer.  The array takes over
// the reference of an element it is given (it adds none) and releases it
// when the element is removed, replaced or the array goes; a copy adds a
// reference of its own.
class InterfaceArray : public ValueArray {
public:
    InterfaceArray(const InterfaceArray& other);
    ~InterfaceArray() override;
    bool copyFrom(const ValueArray& other) override;
    void reset() override;
    void removeAt(int index) override;  // -1: every element, then reset
    int setAt(const void* element, int index) override;

protected:
    explicit InterfaceArray(int elementSize) : ValueArray(elementSize, 0) { baseReset(); }
};

// COM interface pointers.
class UnknownArray : public InterfaceArray {
public:
    UnknownArray() : InterfaceArray(sizeof(void*)) {}
    UnknownArray(const UnknownArray& other) = default;
    TableObject* clone() const override;
    int typeCode() const override { return 10; }
    IUnknown* getValue(int index) const;
};

// Owned objects (TableObject), deleted when removed, replaced or with the
// array; null elements and elements equal to -1 are skipped.  Ownership
// passes to the array only when an insertion succeeds.
class ObjectArray : public ValueArray {
public:
    explicit ObjectArray(int kind = 4) : ValueArray(sizeof(void*), 0), kind_(kind) { baseReset(); }
    ObjectArray(const ObjectArray& other);
    ~ObjectArray() override;
    TableObject* clone() const override;
    int typeCode() const override { return kind_; }
    bool copyFrom(const ValueArray& other) override;
    void reset() override;
    void removeAt(int index) override;  // -1: every object, then reset
    int setAt(const void* element, int index) override;
    TableObject* getObject(int index) const;

private:
    void deleteAll();
    int kind_;
};

// Records whose first field is a COM interface pointer, released when the
// record is removed or replaced.  20 bytes on 32-bit Windows: here the
// pointer is 8 bytes and the record 24.
struct Record20 {
    IUnknown* unknown;
    BYTE rest[16];
};
static_assert(sizeof(Record20) == 24);

class RecordArray20 : public InterfaceArray {
public:
    RecordArray20() : InterfaceArray(sizeof(Record20)) {}
    RecordArray20(const RecordArray20& other) = default;
    TableObject* clone() const override;
    int typeCode() const override { return 14; }
};

// Texts kept packed in one pool; elements are 32-bit byte offsets, -1 = no
// text (the fill byte is 0xFF).  Pointers from at() are valid until the next
// change of the array.
template <class CharT>
class TextPoolArray : public ValueArray {
public:
    TextPoolArray();
    TextPoolArray(const TextPoolArray& other);
    TextPoolArray& operator=(const TextPoolArray& other);
    ~TextPoolArray() override;
    bool copyFrom(const ValueArray& other) override;
    void reset() override;
    // element: a zero-terminated text (null stores the empty text).
    int insertAt(const void* element, int index) override;
    void removeAt(int index) override;
    int setAt(const void* element, int index) override;
    const void* at(int index) const override;  // the text, null when none
    const CharT* getAt(int index) const { return static_cast<const CharT*>(at(index)); }
    int poolUsed() const { return poolUsed_; }
    int poolCapacity() const { return poolCapacity_; }

protected:
    bool resizePool(std::int64_t bytes);
    LONG offsetAt(int index) const;

    BYTE* pool_ = nullptr;
    int poolUsed_ = 0;
    int poolCapacity_ = 0;
};

class StringPoolArray : public TextPoolArray<char> {
public:
    StringPoolArray() = default;
    StringPoolArray(const StringPoolArray& other) = default;
    StringPoolArray& operator=(const StringPoolArray& other) = default;
    TableObject* clone() const override { return new StringPoolArray(*this); }
    int typeCode() const override { return 0; }
    // Binary search under compareNoCase.
    int findSorted(const void* element, bool* notFound = nullptr) const override;
    // First position >= start whose text equals the text (compareNoCase).
    int find(const void* element, int start = 0) const override;
    // First position >= start whose text begins with the first length
    // characters of the text (-1: all of them); texts missing are skipped.
    int findMapped(const void* element, int start, int length, const RowOrder* map) const override;
    // As findMapped; the element's text must go on with a blank or terminator.
    int findWord(const void* element, int start, int length, char terminator, const RowOrder* map) const override;
    int addText(const char* text) { return add(text); }
};

class WideStringPoolArray : public TextPoolArray<OLECHAR> {
public:
    WideStringPoolArray() = default;
    WideStringPoolArray(const WideStringPoolArray& other) = default;
    WideStringPoolArray& operator=(const WideStringPoolArray& other) = default;
    TableObject* clone() const override { return new WideStringPoolArray(*this); }
    int typeCode() const override { return 7; }
};

// A row order: table row indexes in the order of positions.
class RowOrder {
public:
    // The row at a position (the position itself outside the order).
    int rowAt(int position) const;
    // The position of a row (the row itself when it is not in the order).
    int positionOf(int row) const;
    int size() const { return rows.count(); }
    // Drops a deleted row and moves the later rows down by one.
    void removeRow(int row);

    LongArray rows;
};

// Bits over a heap buffer; the lowest bit of a byte is its first index.
class BitSet : public TableObject {
public:
    BitSet() = default;
    BitSet(const BitSet& other);
    BitSet& operator=(const BitSet& other);
    ~BitSet() override;
    TableObject* clone() const override;
    // Holds n bits afterwards, new bits clear; false when memory runs out.
    bool resize(int n);
    void set(int i, bool value);
    bool test(int i) const;
    int count() const;
    int size() const { return bits_; }
    void clear();
    // nextSetBit gives the set bits in ascending order after startOver, -1 after the last.
    void startOver() { cursor_ = -1; }
    int nextSetBit();

private:
    BYTE* buffer_ = nullptr;
    int bits_ = 0;
    int cursor_ = -1;
};

// A re-entrant lock (a critical section) and its scope guard.
class CriticalLock {
public:
    void enter() { m_.lock(); }
    void leave() { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

class ScopedLock {
public:
    explicit ScopedLock(CriticalLock& lock) : lock_(lock) { lock_.enter(); }
    ~ScopedLock() { lock_.leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalLock& lock_;
};

}  // namespace toolkit::base
