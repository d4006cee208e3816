// ValueArray and its typed kin, the text pools, row orders, bit sets.
// See ValueArray.h for the guarantees.
#include "toolkit/base/ValueArray.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/base/Alloc.h"
#include "toolkit/base/FileEntry.h"
#include "toolkit/base/StringBuffer.h"
#include "BinarySearch.h"

namespace toolkit::base {
namespace {

// A copy of one element, so that an element taken from the array itself
// survives the block moving while it is inserted.
class ElementCopy {
public:
    // Elements up to 64 bytes are copied into small_; larger ones go into big_. Either way, p_
    // points at the copy.
    ElementCopy(const void* element, int size) {
        if (size <= int(sizeof small_)) {
            p_ = small_;
        } else {
            big_.resize(std::size_t(size));
            p_ = big_.data();
        }
        std::memcpy(p_, element, std::size_t(size));
    }
    const void* get() const { return p_; }

private:
    BYTE small_[64];
    std::vector<BYTE> big_;
    BYTE* p_;
};

// memcpy reads the value without needing the source to be aligned for T.
template <class T>
T ReadAs(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
int Cmp(T a, T b) {
    // Gives -1, 0 or 1 using only operator<; for doubles, a NaN on either side gives 0.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Both null and the all-ones pointer are skipped by every AddRef, Release, clone and delete below.
bool IsLivePointer(const void* p) { return p && p != reinterpret_cast<const void*>(~std::uintptr_t(0)); }

// The block size for a request of `bytes`: the current size doubled while
// it is not above the request, then halved while the request fits in half
// of it, so it lies in (bytes, 2 x bytes]; never below `minimum`.
std::int64_t ResizeTarget(std::int64_t current, std::int64_t bytes, std::int64_t minimum) {
    std::int64_t c = std::max(current, minimum);
    while (c <= bytes) c *= 2;
    while (bytes < c / 2) c /= 2;
    return std::max(c, minimum);
}

}  // namespace

// ---------------------------------------------------------------------------
// ValueArray
// ---------------------------------------------------------------------------

ValueArray::ValueArray(int elementSize, BYTE fill)
    : classElementSize_(elementSize), elementSize_(elementSize), fill_(fill) {}

// A plain array holds 4-byte elements with fill 0 and starts with a 16-byte block.
ValueArray::ValueArray() : ValueArray(4, 0) { baseReset(); }

// The whole capacity is copied, including the fill bytes beyond count.
ValueArray::ValueArray(const ValueArray& other)
    : TableObject(),
      classElementSize_(other.classElementSize_),
      elementSize_(other.elementSize_),
      fill_(other.fill_) {
    if (!other.block_) {
        baseReset();
        return;
    }
    block_ = static_cast<BYTE*>(toolkit::base::Alloc(std::size_t(other.capacity_)));
    if (!block_) return;  // no block: every later operation does nothing
    std::memcpy(block_, other.block_, std::size_t(other.capacity_));
    capacity_ = other.capacity_;
    count_ = other.count_;
}

ValueArray& ValueArray::operator=(const ValueArray& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

ValueArray::~ValueArray() { toolkit::base::Free(block_); }

TableObject* ValueArray::clone() const { return new ValueArray(*this); }

// The new 16-byte block is filled with fill_; if Alloc fails, block_ stays null, capacity_ is 0
// and insertAt refuses every element.
void ValueArray::baseReset() {
    count_ = 0;
    elementSize_ = classElementSize_;
    toolkit::base::Free(block_);
    block_ = static_cast<BYTE*>(toolkit::base::Alloc(16));
    capacity_ = block_ ? 16 : 0;
    if (block_) std::memset(block_, fill_, 16);
}

void ValueArray::reset() { baseReset(); }

// A block that is already large enough is reused and capacity_ is kept. Only other.capacity_ bytes
// are overwritten, so any bytes beyond them keep their old values.
bool ValueArray::copyFrom(const ValueArray& other) {
    if (this == &other) return true;
    if (!other.block_) return false;
    BYTE* block = block_;
    if (!block || capacity_ < other.capacity_) {
        block = static_cast<BYTE*>(block ? toolkit::base::Realloc(block_, std::size_t(other.capacity_))
                                         : toolkit::base::Alloc(std::size_t(other.capacity_)));
        if (!block) return false;  // this array stays as it was
        block_ = block;
        capacity_ = other.capacity_;
    }
    std::memcpy(block_, other.block_, std::size_t(other.capacity_));
    fill_ = other.fill_;
    elementSize_ = other.elementSize_;
    count_ = other.count_;
    return true;
}

ValueArray& ValueArray::assign(const ValueArray& other) {
    copyFrom(other);
    return *this;
}

// Returns the index of the new last element, or -1 when insertAt added nothing.
int ValueArray::add(const void* element) {
    const int before = count_;
    insertAt(element, count_);
    return count_ > before ? count_ - 1 : -1;
}

// Sizes 1, 2, 4 and 8 compare as unsigned integers, so a 4-byte -1 sorts after 1. Any other size
// compares byte by byte.
int ValueArray::compareElements(const void* key, const void* element) const {
    switch (elementSize_) {
    case 1: return Cmp(ReadAs<std::uint8_t>(key), ReadAs<std::uint8_t>(element));
    case 2: return Cmp(ReadAs<std::uint16_t>(key), ReadAs<std::uint16_t>(element));
    case 4: return Cmp(ReadAs<std::uint32_t>(key), ReadAs<std::uint32_t>(element));
    case 8: return Cmp(ReadAs<std::uint64_t>(key), ReadAs<std::uint64_t>(element));
    default: {
        const int r = std::memcmp(key, element, std::size_t(elementSize_));
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    }
}

int ValueArray::searchSorted(const void* key, bool* notFound) const {
    // A null key reports position 0; an array without a block is searched as if it were empty.
    if (!key) return 0;
    return toolkit::base::FindSortedIndex(block_ ? count_ : 0, [&](int i) { return compareElements(key, at(i)); }, notFound);
}

int ValueArray::findSorted(const void* element, bool* notFound) const { return searchSorted(element, notFound); }

// The base array has no mapped, word or shift operations; LongArray and StringPoolArray supply
// them.
int ValueArray::findMapped(const void*, int, int, const RowOrder*) const { return -1; }

// Matching is exact byte equality; a negative start counts as 0.
int ValueArray::find(const void* element, int start) const {
    if (!element || !block_) return -1;
    for (int i = std::max(start, 0); i < count_; ++i)
        if (std::memcmp(block_ + std::size_t(i) * elementSize_, element, std::size_t(elementSize_)) == 0) return i;
    return -1;
}

int ValueArray::findWord(const void*, int, int, char, const RowOrder*) const { return -1; }

void ValueArray::shiftAbove(const void*, int) {}

// The request is raised to the bytes in use, then rounded by ResizeTarget. Bytes gained past the
// old capacity are set to fill_, so slots that are exposed later read as fill.
bool ValueArray::resize(std::int64_t bytes) {
    if (bytes < 0 || bytes > kMaxArrayBytes) return false;
    const std::int64_t needed = std::int64_t(count_) * elementSize_;
    if (bytes < needed) bytes = needed;  // never cut off elements in use
    const std::int64_t c = ResizeTarget(capacity_, bytes, 16);
    if (c == capacity_ && block_) return true;
    BYTE* block = static_cast<BYTE*>(block_ ? toolkit::base::Realloc(block_, std::size_t(c)) : toolkit::base::Alloc(std::size_t(c)));
    if (!block) return false;  // the old block stays
    const int old = block_ ? capacity_ : 0;
    if (c > old) std::memset(block + old, fill_, std::size_t(c - old));
    block_ = block;
    capacity_ = int(c);
    return true;
}

int ValueArray::insertAt(const void* element, int index) {
    if (index < 0 || !block_ || !element) return count_;
    // Inserting past the end pads the gap. For example, count 3 at index 5 gives n = 3: slots 3
    // and 4 take fill, slot 5 takes the element, and count becomes 6.
    const std::int64_t n = index <= count_ ? 1 : std::int64_t(index) - count_ + 1;
    const std::int64_t needBytes = (std::int64_t(count_) + n) * elementSize_;
    if (needBytes > kMaxArrayBytes) return count_;
    // The copy is taken before resize, because element may point into block_, which Realloc can
    // move.
    const ElementCopy copy(element, elementSize_);
    // The block grows when the highest new slot, count_ + n - 1, lies at or beyond the capacity in
    // elements.
    if (std::int64_t(count_) + n - 1 >= capacity_ / elementSize_) {
        if (!resize(std::int64_t(capacity_) + n * elementSize_)) return count_;
    }
    const std::size_t es = std::size_t(elementSize_);
    if (index < count_) {
        std::memmove(block_ + (std::size_t(index) + 1) * es, block_ + std::size_t(index) * es,
                     std::size_t(count_ - index) * es);
    } else if (index > count_) {
        // The elements between the old end and index read as the fill value.
        std::memset(block_ + std::size_t(count_) * es, fill_, std::size_t(index - count_) * es);
    }
    std::memcpy(block_ + std::size_t(index) * es, copy.get(), es);
    count_ += int(n);
    // Callers detect failure by comparing the returned count with the count before the call.
    return count_;
}

void ValueArray::removeAt(int index) {
    if (!block_ || index < 0 || index >= count_) return;
    const std::size_t es = std::size_t(elementSize_);
    std::memmove(block_ + std::size_t(index) * es, block_ + (std::size_t(index) + 1) * es,
                 std::size_t(count_ - index - 1) * es);
    --count_;
}

// memmove allows element to overlap its own slot. An index at or past the end goes through
// insertAt, with its padding.
int ValueArray::setAt(const void* element, int index) {
    if (index < 0 || !element) return count_;
    if (index >= count_) return insertAt(element, index);
    std::memmove(block_ + std::size_t(index) * elementSize_, element, std::size_t(elementSize_));
    return count_;
}

const void* ValueArray::at(int index) const {
    if (!block_ || index < 0 || index >= count_) return nullptr;
    return block_ + std::size_t(index) * elementSize_;
}

int ValueArray::insertSorted(const void* element) {
    bool notFound = false;
    int pos = findSorted(element, &notFound);
    if (pos < 0) pos = 0;
    insertAt(element, pos);
    return pos;
}

// The base array reads no file and reports 0 elements.
int ValueArray::loadFile(const char*) { return 0; }

// ---------------------------------------------------------------------------
// Typed arrays
// ---------------------------------------------------------------------------

int LongArray::findMapped(const void* element, int start, int, const RowOrder* map) const {
    if (!map) return find(element, start);
    if (!element) return -1;
    const LONG v = ReadAs<LONG>(element);
    for (int p = std::max(start, 0); p < count_; ++p) {
        const void* e = at(map->rowAt(p));
        if (e && ReadAs<LONG>(e) == v) return p;
    }
    return -1;
}

int LongArray::find(const void* element, int start) const {
    if (!element || !block_) return -1;
    const LONG v = ReadAs<LONG>(element);
    const LONG* values = reinterpret_cast<const LONG*>(block_);
    for (int i = std::max(start, 0); i < count_; ++i)
        if (values[i] == v) return i;
    return -1;
}

// Lowers by n every value greater than the given one; RowOrder::removeRow uses this to renumber
// the rows that follow a removed row.
void LongArray::shiftAbove(const void* element, int n) {
    if (!element || !block_) return;
    const LONG v = ReadAs<LONG>(element);
    LONG* values = reinterpret_cast<LONG*>(block_);
    for (int i = 0; i < count_; ++i)
        if (values[i] > v) values[i] -= n;
}

// An out-of-range index reads as 0, the same as a stored 0.
LONG LongArray::getInt(int index) const {
    const void* p = at(index);
    return p ? ReadAs<LONG>(p) : 0;
}

BYTE ByteArray::getByte(int index) const {
    const void* p = at(index);
    return p ? *static_cast<const BYTE*>(p) : 0;
}

// The file's bytes become the elements, one byte each. FileEntry failures arrive as cErr and give
// 0, with the array unchanged.
int ByteArray::loadFile(const char* path) {
    if (!path || !block_) return 0;
    try {
        FileEntry file(path);
        file.Open(GENERIC_READ);
        const DWORD size = file.GetSize();
        // An empty file, or one too large once the spare element is added, leaves the array as it
        // was.
        if (size == 0 || std::int64_t(size) + elementSize_ > kMaxArrayBytes) return 0;
        // Read into a block of its own first, so that a failing read leaves the array as it was.
        ByteArray scratch;
        if (!scratch.resize(std::int64_t(size) + elementSize_)) return 0;
        const DWORD read = file.Read(scratch.block_, size);
        if (read == 0) return 0;
        // After the swaps, scratch holds the old block, and its destructor frees it.
        std::swap(block_, scratch.block_);
        std::swap(capacity_, scratch.capacity_);
        // count_ is the number of bytes actually read, which can be fewer than size.
        count_ = int(read);
        return int(read);
    } catch (const cErr&) {
        return 0;
    }
}

SHORT ShortArray::getShort(int index) const {
    const void* p = at(index);
    return p ? ReadAs<SHORT>(p) : SHORT(0);
}

POINT PointArray::getPoint(int index) const {
    const void* p = at(index);
    return p ? ReadAs<POINT>(p) : POINT{0, 0};
}

int GuidArray::compareElements(const void* key, const void* element) const {
    const int r = std::memcmp(key, element, 16);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Binary-searches on bytes 8 to 15 of each 16-byte element against the key's 8 bytes; the result
// means something only if the array is ordered by those bytes.
int GuidArray::findSortedByTail(const void* key8, bool* notFound) const {
    if (!key8) return 0;
    return toolkit::base::FindSortedIndex(
        block_ ? count_ : 0,
        [&](int i) { return Cmp(std::memcmp(key8, static_cast<const BYTE*>(at(i)) + 8, 8), 0); }, notFound);
}

int DoubleArray::compareElements(const void* key, const void* element) const {
    return Cmp(ReadAs<double>(key), ReadAs<double>(element));
}

double DoubleArray::getDouble(int index) const {
    const void* p = at(index);
    return p ? ReadAs<double>(p) : 0.0;
}

// ---------------------------------------------------------------------------
// InterfaceArray: elements that begin with an interface pointer
// ---------------------------------------------------------------------------

namespace {
// Reads a pointer from the element's first bytes.
IUnknown* PointerOf(const void* element) { return element ? ReadAs<IUnknown*>(element) : nullptr; }

void AddRefAll(const ValueArray& a) {
    for (int i = 0; i < a.count(); ++i) {
        IUnknown* p = PointerOf(a.at(i));
        if (IsLivePointer(p)) p->AddRef();
    }
}
void ReleaseAll(const ValueArray& a) {
    for (int i = 0; i < a.count(); ++i) {
        IUnknown* p = PointerOf(a.at(i));
        if (IsLivePointer(p)) p->Release();
    }
}
}  // namespace

// The byte copy shares the pointers, so each live one gets its own AddRef to balance the Release
// in each array's destructor.
InterfaceArray::InterfaceArray(const InterfaceArray& other) : ValueArray(other) { AddRefAll(*this); }

InterfaceArray::~InterfaceArray() { ReleaseAll(*this); }

bool InterfaceArray::copyFrom(const ValueArray& other) {
    // An array of another type code is refused with false, while copying from itself counts as
    // success.
    if (this == &other || other.typeCode() != typeCode()) return this == &other;
    ReleaseAll(*this);
    // References are dropped and count_ is zeroed first, so a failed base copy leaves this array
    // empty rather than holding released pointers.
    count_ = 0;
    if (!ValueArray::copyFrom(other)) return false;
    AddRefAll(*this);
    return true;
}

void InterfaceArray::reset() { removeAt(-1); }

// An index of -1 releases every pointer and starts over with a fresh block. For any other index,
// the slot is removed before its pointer is released.
void InterfaceArray::removeAt(int index) {
    if (index == -1) {
        ReleaseAll(*this);
        baseReset();
        return;
    }
    if (index < 0 || index >= count_) return;
    IUnknown* p = PointerOf(at(index));
    ValueArray::removeAt(index);
    if (IsLivePointer(p)) p->Release();
}

// No AddRef is done on the stored pointer; the array later releases the reference the caller
// passed in. The old pointer is released unless the same one is stored again.
int InterfaceArray::setAt(const void* element, int index) {
    if (index >= 0 && index < count_ && element) {
        IUnknown* old = PointerOf(at(index));
        ValueArray::setAt(element, index);
        if (IsLivePointer(old) && old != PointerOf(element)) old->Release();
        return count_;
    }
    return ValueArray::setAt(element, index);
}

TableObject* UnknownArray::clone() const { return new UnknownArray(*this); }

IUnknown* UnknownArray::getValue(int index) const { return PointerOf(at(index)); }

TableObject* RecordArray20::clone() const { return new RecordArray20(*this); }

// ---------------------------------------------------------------------------
// ObjectArray
// ---------------------------------------------------------------------------

ObjectArray::ObjectArray(const ObjectArray& other) : ValueArray(other), kind_(other.kind_) {
    for (int i = 0; i < count_; ++i) {
        TableObject* o = getObject(i);
        TableObject* c = IsLivePointer(o) ? o->clone() : nullptr;
        std::memcpy(block_ + std::size_t(i) * elementSize_, &c, sizeof c);
    }
}

ObjectArray::~ObjectArray() { deleteAll(); }

TableObject* ObjectArray::clone() const { return new ObjectArray(*this); }

// Deletes the owned objects but keeps the block; count_ becomes 0.
void ObjectArray::deleteAll() {
    for (int i = 0; i < count_; ++i) {
        TableObject* o = getObject(i);
        if (IsLivePointer(o)) delete o;
    }
    count_ = 0;
}

bool ObjectArray::copyFrom(const ValueArray& other) {
    if (this == &other) return true;
    const ObjectArray* src = dynamic_cast<const ObjectArray*>(&other);
    if (!src) return false;
    // Owned objects are deleted before the copy, so a failed base copy leaves this array empty.
    deleteAll();
    if (!ValueArray::copyFrom(other)) return false;
    kind_ = src->kind_;
    for (int i = 0; i < count_; ++i) {
        TableObject* o = getObject(i);
        TableObject* c = IsLivePointer(o) ? o->clone() : nullptr;
        std::memcpy(block_ + std::size_t(i) * elementSize_, &c, sizeof c);
    }
    return true;
}

void ObjectArray::reset() { removeAt(-1); }

void ObjectArray::removeAt(int index) {
    if (index == -1) {
        deleteAll();
        baseReset();
        return;
    }
    if (index < 0 || index >= count_) return;
    TableObject* o = getObject(index);
    ValueArray::removeAt(index);
    if (IsLivePointer(o)) delete o;
}

// The array owns stored objects: the one replaced is deleted unless the same pointer is stored
// again.
int ObjectArray::setAt(const void* element, int index) {
    if (index >= 0 && index < count_ && element) {
        TableObject* old = getObject(index);
        ValueArray::setAt(element, index);
        if (IsLivePointer(old) && old != ReadAs<TableObject*>(element)) delete old;
        return count_;
    }
    return ValueArray::setAt(element, index);
}

TableObject* ObjectArray::getObject(int index) const {
    const void* p = at(index);
    return p ? ReadAs<TableObject*>(p) : nullptr;
}

// ---------------------------------------------------------------------------
// Text pools
// ---------------------------------------------------------------------------

namespace {
// Counts the terminator. For example, "abc" gives 4 bytes as char, and 8 bytes with a two-byte
// character type.
template <class CharT>
std::size_t TextBytes(const CharT* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    return (n + 1) * sizeof(CharT);
}
}  // namespace

template <class CharT>
TextPoolArray<CharT>::TextPoolArray() : ValueArray(4, 0xFF) {
    reset();
}

template <class CharT>
TextPoolArray<CharT>::TextPoolArray(const TextPoolArray& other) : ValueArray(other) {
    if (!other.pool_) {
        resizePool(256);
        return;
    }
    pool_ = static_cast<BYTE*>(toolkit::base::Alloc(std::size_t(other.poolCapacity_)));
    if (!pool_) {  // no pool: the copy holds no texts
        count_ = 0;
        return;
    }
    std::memcpy(pool_, other.pool_, std::size_t(other.poolCapacity_));
    poolCapacity_ = other.poolCapacity_;
    poolUsed_ = other.poolUsed_;
}

template <class CharT>
TextPoolArray<CharT>& TextPoolArray<CharT>::operator=(const TextPoolArray& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

template <class CharT>
TextPoolArray<CharT>::~TextPoolArray() {
    toolkit::base::Free(pool_);
}

// Never shrinks below the bytes in use; the smallest pool is 256 bytes.
template <class CharT>
bool TextPoolArray<CharT>::resizePool(std::int64_t bytes) {
    if (bytes < 0 || bytes > kMaxArrayBytes) return false;
    if (bytes < poolUsed_) bytes = poolUsed_;
    const std::int64_t c = ResizeTarget(poolCapacity_, bytes, 256);
    if (c == poolCapacity_ && pool_) return true;
    BYTE* p = static_cast<BYTE*>(pool_ ? toolkit::base::Realloc(pool_, std::size_t(c)) : toolkit::base::Alloc(std::size_t(c)));
    if (!p) return false;
    pool_ = p;
    poolCapacity_ = int(c);
    return true;
}

template <class CharT>
void TextPoolArray<CharT>::reset() {
    toolkit::base::Free(pool_);
    pool_ = static_cast<BYTE*>(toolkit::base::Alloc(256));
    poolCapacity_ = pool_ ? 256 : 0;
    poolUsed_ = 0;
    if (pool_) std::memset(pool_, 0, 256);
    // fill_ is set before baseReset, so the new offset block is filled with 0xFF.
    fill_ = 0xFF;
    baseReset();
}

template <class CharT>
bool TextPoolArray<CharT>::copyFrom(const ValueArray& other) {
    if (this == &other) return true;
    const auto* src = dynamic_cast<const TextPoolArray<CharT>*>(&other);
    if (!src || !src->pool_) return false;
    // The new pool is allocated before anything changes; if the base copy fails it is freed, and
    // this array keeps its pool.
    BYTE* pool = static_cast<BYTE*>(toolkit::base::Alloc(std::size_t(src->poolCapacity_)));
    if (!pool) return false;
    if (!ValueArray::copyFrom(other)) {
        toolkit::base::Free(pool);
        return false;
    }
    std::memcpy(pool, src->pool_, std::size_t(src->poolCapacity_));
    toolkit::base::Free(pool_);
    pool_ = pool;
    poolCapacity_ = src->poolCapacity_;
    poolUsed_ = src->poolUsed_;
    return true;
}

template <class CharT>
LONG TextPoolArray<CharT>::offsetAt(int index) const {
    const void* p = ValueArray::at(index);
    return p ? ReadAs<LONG>(p) : -1;
}

template <class CharT>
int TextPoolArray<CharT>::insertAt(const void* element, int index) {
    if (index < 0 || !block_ || !pool_) return count_;
    static const CharT kEmpty[1] = {0};
    // A null element inserts an empty text. New text always goes to the end of the pool, at
    // poolUsed_.
    const CharT* text = element ? static_cast<const CharT*>(element) : kEmpty;
    const std::size_t bytes = TextBytes(text);
    if (std::int64_t(poolUsed_) + std::int64_t(bytes) > kMaxArrayBytes) return count_;
    // A text from this pool is copied first: growing the pool would move it.
    std::basic_string<CharT> copy;
    if (reinterpret_cast<const BYTE*>(text) >= pool_ && reinterpret_cast<const BYTE*>(text) < pool_ + poolCapacity_) {
        copy.assign(text);
        text = copy.c_str();
    }
    if (std::int64_t(poolUsed_) + std::int64_t(bytes) > poolCapacity_ &&
        !resizePool(std::int64_t(poolUsed_) + std::int64_t(bytes))) {
        return count_;
    }
    const LONG offset = poolUsed_;
    const int before = count_;
    ValueArray::insertAt(&offset, index);
    // The pool may already have grown, but poolUsed_ is not moved, so the used texts are
    // untouched.
    if (count_ == before) return count_;  // nothing inserted: the pool stays as it was
    std::memcpy(pool_ + offset, text, bytes);
    poolUsed_ += int(bytes);
    return count_;
}

// Closes the gap in the pool and lowers by the text's size every offset beyond it. For example,
// with offsets {0, 4, 9}, removing index 0 ("abc", 4 bytes) leaves {0, 5}.
template <class CharT>
void TextPoolArray<CharT>::removeAt(int index) {
    if (index < 0 || index >= count_) return;
    const LONG offset = offsetAt(index);
    ValueArray::removeAt(index);
    // A padded slot with offset -1 owns no pool bytes.
    if (offset < 0 || offset >= poolUsed_) return;
    const std::size_t bytes = TextBytes(reinterpret_cast<const CharT*>(pool_ + offset));
    std::memmove(pool_ + offset, pool_ + offset + bytes, std::size_t(poolUsed_) - offset - bytes);
    poolUsed_ -= int(bytes);
    LONG* offsets = reinterpret_cast<LONG*>(block_);
    for (int i = 0; i < count_; ++i)
        if (offsets[i] > offset) offsets[i] -= LONG(bytes);
}

template <class CharT>
int TextPoolArray<CharT>::setAt(const void* element, int index) {
    if (index < 0) return count_;
    // The text is copied first, because element may point into the pool that removeAt compacts.
    std::basic_string<CharT> copy;
    if (element) copy.assign(static_cast<const CharT*>(element));
    removeAt(index);
    return insertAt(copy.c_str(), index);
}

template <class CharT>
const void* TextPoolArray<CharT>::at(int index) const {
    const LONG offset = offsetAt(index);
    if (offset < 0 || offset >= poolUsed_ || !pool_) return nullptr;
    return pool_ + offset;
}

template class TextPoolArray<char>;
template class TextPoolArray<OLECHAR>;

// The search ignores case; a slot without text compares as "".
int StringPoolArray::findSorted(const void* element, bool* notFound) const {
    if (!element) return 0;
    const char* key = static_cast<const char*>(element);
    return toolkit::base::FindSortedIndex(
        count_, [&](int i) { return compareNoCase(key, getAt(i) ? getAt(i) : ""); }, notFound);
}

int StringPoolArray::find(const void* element, int start) const {
    if (!element) return -1;
    const char* key = static_cast<const char*>(element);
    for (int i = std::max(start, 0); i < count_; ++i) {
        const char* t = getAt(i);
        if (t && compareNoCase(key, t) == 0) return i;
    }
    return -1;
}

namespace {
// The first position >= start, through the map when there is one, whose text
// matches the key's first length characters (-1: all of them) by `match`.
template <class Match>
int ScanTexts(const StringPoolArray& a, const void* element, int start, int length, const RowOrder* map,
              Match match) {
    if (!element) return -1;
    const char* key = static_cast<const char*>(element);
    // A negative length compares the whole key; the match is a case-insensitive prefix test of n
    // characters.
    const int n = length < 0 ? int(std::strlen(key)) : length;
    // Positions beyond the order (rows added after it was made) are rows.
    const int end = a.count();
    for (int p = std::max(start, 0); p < end; ++p) {
        const char* t = a.getAt(map ? map->rowAt(p) : p);
        if (t && match(key, t, n)) return p;
    }
    return -1;
}
}  // namespace

int StringPoolArray::findMapped(const void* element, int start, int length, const RowOrder* map) const {
    return ScanTexts(*this, element, start, length, map,
                     [](const char* key, const char* t, int n) { return compareNoCaseN(key, t, n) == 0; });
}

int StringPoolArray::findWord(const void* element, int start, int length, char terminator,
                              const RowOrder* map) const {
    return ScanTexts(*this, element, start, length, map, [terminator](const char* key, const char* t, int n) {
        return compareNoCaseWord(key, t, n, terminator) == 0;
    });
}

// ---------------------------------------------------------------------------
// RowOrder
// ---------------------------------------------------------------------------

int RowOrder::rowAt(int position) const {
    if (position < 0 || position >= rows.count()) return position;
    return rows.getInt(position);
}

int RowOrder::positionOf(int row) const {
    const int p = rows.findLong(row);
    return p < 0 ? row : p;
}

// For example, rows {0, 3, 5} with row 3 removed become {0, 5}, then {0, 4} once the rows above 3
// are shifted down.
void RowOrder::removeRow(int row) {
    const int p = rows.findLong(row);
    if (p >= 0) rows.removeAt(p);
    const LONG r = row;
    rows.shiftAbove(&r, 1);
}

// ---------------------------------------------------------------------------
// BitSet
// ---------------------------------------------------------------------------

BitSet::BitSet(const BitSet& other) : TableObject() { *this = other; }

// clear drops the old bits and resets cursor_. If resize fails, the set ends empty.
BitSet& BitSet::operator=(const BitSet& other) {
    if (this == &other) return *this;
    clear();
    if (other.buffer_ && resize(other.bits_)) std::memcpy(buffer_, other.buffer_, std::size_t((bits_ + 7) / 8));
    return *this;
}

BitSet::~BitSet() { toolkit::base::Free(buffer_); }

TableObject* BitSet::clone() const { return new BitSet(*this); }

// New bytes are zeroed, and a size of 0 frees the buffer.
bool BitSet::resize(int n) {
    if (n < 0 || n / 8 > kMaxArrayBytes) return false;
    const std::size_t oldBytes = std::size_t((bits_ + 7) / 8);
    const std::size_t newBytes = std::size_t((std::int64_t(n) + 7) / 8);
    if (newBytes == 0) {
        clear();
        return true;
    }
    BYTE* p = static_cast<BYTE*>(buffer_ ? toolkit::base::Realloc(buffer_, newBytes) : toolkit::base::Alloc(newBytes));
    if (!p) return false;
    if (newBytes > oldBytes) std::memset(p + oldBytes, 0, newBytes - oldBytes);
    buffer_ = p;
    // Bits beyond n in the last byte are cleared so that a later growth shows them clear.
    if (n % 8) buffer_[newBytes - 1] &= BYTE((1u << (n % 8)) - 1);
    bits_ = n;
    return true;
}

void BitSet::set(int i, bool value) {
    if (!buffer_ || i < 0 || i >= bits_) return;
    if (value) {
        buffer_[i / 8] |= BYTE(1u << (i % 8));
    } else {
        buffer_[i / 8] &= BYTE(~(1u << (i % 8)));
    }
}

bool BitSet::test(int i) const { return buffer_ && i >= 0 && i < bits_ && (buffer_[i / 8] >> (i % 8)) & 1; }

// With no buffer, bits_ is 0 and the loop does not run.
int BitSet::count() const {
    int n = 0;
    for (int i = 0; i < (bits_ + 7) / 8; ++i) n += __builtin_popcount(buffer_[i]);
    return n;
}

void BitSet::clear() {
    toolkit::base::Free(buffer_);
    buffer_ = nullptr;
    bits_ = 0;
    cursor_ = -1;
}

// Walks forward from cursor_. For example, with bits 2 and 5 set, the calls return 2, then 5, then
// -1. Once exhausted, cursor_ stays at bits_ and the call keeps returning -1 until clear.
int BitSet::nextSetBit() {
    if (!buffer_) return -1;
    for (int i = cursor_ + 1; i < bits_; ++i) {
        if (test(i)) {
            cursor_ = i;
            return i;
        }
    }
    cursor_ = bits_;
    return -1;
}

}  // namespace toolkit::base
