// Tests of the value arrays, text pools, row orders and bit sets: growth,
// insertion beyond the end, sorted search, ownership and bounds.
#include "toolkit/base/ValueArray.h"

#include <gtest/gtest.h>

#include "TestObjects.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "toolkit/base/Alloc.h"
#include "platform/faults.h"

using namespace toolkit::base;

namespace {

// capacity() counts bytes. A new array holds 16 bytes, four LONGs. The fifth LONG doubles this to
// 32 bytes, and 17 LONGs (68 bytes) take it through 64 to 128.
TEST(ValueArray, GrowthDoublesFromSixteenBytes) {
    LongArray a;
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity(), 16);
    for (int i = 0; i < 5; ++i) a.addLong(i);
    EXPECT_EQ(a.capacity(), 32);
    for (int i = 5; i < 17; ++i) a.addLong(i);
    EXPECT_EQ(a.capacity(), 128);
    EXPECT_EQ(a.getInt(16), 16);
    // Reading past the count gives 0, and a negative index gives a null pointer.
    EXPECT_EQ(a.getInt(17), 0);
    EXPECT_EQ(a.at(-1), nullptr);
}

TEST(ValueArray, InsertBeyondEndFillsTheGap) {
    LongArray a;
    a.addLong(7);
    a.addLong(8);
    // removeAt only lowers the count and does not clear the freed slot.
    a.removeAt(1);  // leaves a stale 8 beyond the count
    a.removeAt(0);
    LONG v = 42;
    // Inserting at 5 into an empty array sets the count to 6 and zero-fills cells 0 to 4,
    // including the slot still holding the stale 8. A negative index then leaves the count at 6.
    EXPECT_EQ(a.insertAt(&v, 5), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.getInt(i), 0) << i;
    EXPECT_EQ(a.getInt(5), 42);
    EXPECT_EQ(a.insertAt(&v, -1), 6);

    StringPoolArray t;
    t.insertAt("x", 5);
    EXPECT_EQ(t.count(), 6);
    // In a text pool, gap cells read as null, not as an empty text.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.getAt(i), nullptr) << i;
    EXPECT_STREQ(t.getAt(5), "x");
}

TEST(ValueArray, SizesAreBounded) {
    LongArray a;
    LONG v = 1;
    // 0x7FFFFFFF LONGs of four bytes each exceed the bound, so nothing is inserted and the count
    // stays 0. Resizing to 2^40 bytes or to a negative size is refused in the same way.
    EXPECT_EQ(a.insertAt(&v, 0x7FFFFFFF), 0);  // would need 8 GiB: refused
    EXPECT_FALSE(a.resize(std::int64_t(1) << 40));
    EXPECT_EQ(a.count(), 0);
    ValueArray big;
    EXPECT_FALSE(big.resize(-5));
}

TEST(ValueArray, ResizeNeverDropsElementsInUse) {
    LongArray a;
    for (int i = 0; i < 100; ++i) a.addLong(i);
    // resize(0) keeps the 400 bytes that the 100 LONGs occupy, so no element is lost.
    EXPECT_TRUE(a.resize(0));
    EXPECT_GE(a.capacity(), 400);
    EXPECT_EQ(a.getInt(99), 99);
}

TEST(ValueArray, FindSorted) {
    struct Case {
        LONG key;
        bool withFlag;
        int expect;
        bool notFound;
    } cases[] = {{7, true, 2, true}, {5, true, 1, false}, {7, false, -1, false}, {1, true, 0, true}, {10, true, 3, true}};
    LongArray a;
    for (LONG v : {2, 5, 9}) a.addLong(v);
    for (const auto& c : cases) {
        // The flag starts opposite to its expected value, which proves that findSorted writes it.
        bool nf = !c.notFound;
        EXPECT_EQ(a.findSorted(&c.key, c.withFlag ? &nf : nullptr), c.expect) << c.key;
        if (c.withFlag) {
            EXPECT_EQ(nf, c.notFound) << c.key;
        }
    }
    // A null key gives position 0.
    EXPECT_EQ(a.findSorted(nullptr), 0);
    // Unsigned order: -1 sorts after every positive value.
    LONG minus = -1;
    bool nf = false;
    // -1, read as 0xFFFFFFFF, goes after 9, at position 3.
    EXPECT_EQ(a.findSorted(&minus, &nf), 3);

    LONG five = 5;
    // A duplicate is inserted at the position where it was found, before the existing 5, so both
    // cells 1 and 2 hold 5.
    EXPECT_EQ(a.insertSorted(&five), 1);
    EXPECT_EQ(a.count(), 4);
    EXPECT_EQ(a.getInt(1), 5);
    EXPECT_EQ(a.getInt(2), 5);

    DoubleArray d;
    for (double x : {-2.5, 0.0, 3.25}) d.add(&x);
    double key = -1.0;
    // Doubles are compared as signed values, so -1.0 goes between -2.5 and 0.0, at 1.
    EXPECT_EQ(d.findSorted(&key, &nf), 1);
    EXPECT_TRUE(nf);

    StringPoolArray s;
    for (const char* x : {"apple", "Banana", "cherry"}) s.addText(x);
    // Texts are compared without regard to case. "blue" sorts after "Banana" and before "cherry",
    // so it belongs at 2.
    EXPECT_EQ(s.findSorted("BANANA"), 1);
    EXPECT_EQ(s.findSorted("blue", &nf), 2);
}

TEST(ValueArray, GuidSearchByTail) {
    GuidArray g;
    GUID a{1, 2, 3, {0, 0, 0, 0, 0, 0, 0, 1}};
    GUID b{1, 2, 3, {0, 0, 0, 0, 0, 0, 0, 5}};
    g.add(&a);
    g.add(&b);
    const BYTE key[8] = {0, 0, 0, 0, 0, 0, 0, 5};
    // findSortedByTail compares only the last eight bytes of each GUID, so the key finds b.
    EXPECT_EQ(g.findSortedByTail(key), 1);
    EXPECT_EQ(g.findSorted(&b), 1);
}

TEST(ValueArray, ResetKeepsTheClassElementSize) {
    RecordArray20 r;
    ByteArray b;
    r.reset();
    b.reset();
    // reset empties the array but keeps the element size and the type code of its class.
    EXPECT_EQ(r.elementSize(), int(sizeof(Record20)));
    EXPECT_EQ(b.elementSize(), 1);
    EXPECT_EQ(r.typeCode(), 14);
    EXPECT_EQ(b.typeCode(), 1);
}

TEST(ValueArray, TextPoolRemovalCompactsThePool) {
    StringPoolArray t;
    t.addText("a");
    t.addText("bb");
    t.addText("ccc");
    const int used = t.poolUsed();
    t.removeAt(1);
    // Removing "bb" frees its two characters and its NUL, three bytes, and the later texts move
    // down.
    EXPECT_EQ(t.poolUsed(), used - 3);
    EXPECT_STREQ(t.getAt(0), "a");
    EXPECT_STREQ(t.getAt(1), "ccc");
    // Setting a cell from a text of the same pool.
    t.setAt(t.getAt(1), 0);
    EXPECT_STREQ(t.getAt(0), "ccc");
    EXPECT_STREQ(t.getAt(1), "ccc");
    t.insertAt(nullptr, 0);
    // Unlike a gap cell, a null inserted on purpose reads back as "".
    EXPECT_STREQ(t.getAt(0), "");
    // The cells are now "", "ccc", "ccc". find ignores case and starts at 2.
    EXPECT_EQ(t.find("CCC", 2), 2);
    // findMapped matches a prefix, so "cc" first matches "ccc" at cell 1. An empty key matches at
    // the first cell.
    EXPECT_EQ(t.findMapped("cc", 0, -1, nullptr), 1);
    EXPECT_EQ(t.findMapped("", 0, -1, nullptr), 0);

    // The copy holds its own pool, so removals from t do not change it.
    StringPoolArray copy(t);
    t.removeAt(0);
    EXPECT_EQ(copy.count(), 3);
    EXPECT_STREQ(copy.getAt(2), "ccc");

    WideStringPoolArray w;
    w.add(u"\u0416abc");
    w.add(u"de");
    w.removeAt(0);
    EXPECT_EQ(std::u16string(w.getAt(0)), u"de");
    EXPECT_EQ(w.typeCode(), 7);
}

TEST(ValueArray, TextPoolWordSearch) {
    StringPoolArray t;
    for (const char* x : {"Newark", "New York", "new;x"}) t.addText(x);
    // Searching from 0, "Newark" is passed over because its "new" is not a whole word. "New York"
    // at 1 matches. From 2, "new;x" matches because ';' is given as the separator.
    EXPECT_EQ(t.findWord("new", 0, -1, ';', nullptr), 1);
    EXPECT_EQ(t.findWord("new", 2, -1, ';', nullptr), 2);
    RowOrder order;
    // The order maps positions to rows in reverse. Position 0 is row 2 ("new;x"), and results are
    // positions, not rows.
    for (LONG r : {2, 1, 0}) order.rows.addLong(r);
    EXPECT_EQ(t.findMapped("NEW", 0, -1, &order), 0);  // position 0 is row 2
    EXPECT_EQ(t.findWord("new", 0, -1, ';', &order), 0);
    // From position 1, the row is 1, "New York".
    EXPECT_EQ(t.findWord("new", 1, -1, ';', &order), 1);
}

TEST(ValueArray, ObjectArrayOwnsAndClones) {
    int deaths = 0;
    {
        ObjectArray a;
        TableObject* o1 = new Tracked(&deaths, 1);
        TableObject* o2 = new Tracked(&deaths, 2);
        TableObject* nothing = nullptr;
        // The array takes ownership of the objects. A null entry is allowed and is copied as null.
        a.add(&o1);
        a.add(&nothing);
        a.add(&o2);
        // Copying clones each object, so the copy never holds the originals.
        ObjectArray copy(a);
        EXPECT_NE(copy.getObject(0), o1);
        EXPECT_EQ(static_cast<Tracked*>(copy.getObject(2))->value, 2);
        EXPECT_EQ(copy.getObject(1), nullptr);
        TableObject* o3 = new Tracked(&deaths, 3);
        a.setAt(&o3, 0);  // deletes o1
        EXPECT_EQ(deaths, 1);
        // For an object array, a negative index removes and deletes every element: o3 and o2 here,
        // bringing the deaths from 1 to 3.
        a.removeAt(-1);
        EXPECT_EQ(deaths, 3);
        EXPECT_EQ(a.count(), 0);
    }
    // Five deaths: o1, o3 and o2, plus the copy's two clones.
    EXPECT_EQ(deaths, 5);  // the copy's two clones went with it

    ValueArray plain;
    LONG v = 3;
    plain.add(&v);
    // A plain array ignores the negative index, so its one element stays.
    plain.removeAt(-1);
    EXPECT_EQ(plain.count(), 1);
}

TEST(ValueArray, UnknownArrayCountsReferences) {
    CountedUnknown u;
    {
        UnknownArray a;
        IUnknown* p = &u;
        a.add(&p);  // takes over the caller's reference
        EXPECT_EQ(u.refs, 1);
        {
            // Copying adds a reference for each element, and destroying the copy releases it.
            UnknownArray copy(a);
            EXPECT_EQ(u.refs, 2);
        }
        EXPECT_EQ(u.refs, 1);
        EXPECT_EQ(a.getValue(0), &u);
        // A negative index reads as null.
        EXPECT_EQ(a.getValue(-1), nullptr);
        u.AddRef();
        // Index 1 is at the count. With the reference the caller added by hand, u stays at 2, so
        // setAt takes over that reference without adding one.
        a.setAt(&p, 1);
        EXPECT_EQ(u.refs, 2);
        // Removing an element releases its reference.
        a.removeAt(0);
        EXPECT_EQ(u.refs, 1);
    }
    // Destroying the array releases the last reference.
    EXPECT_EQ(u.refs, 0);

    CountedUnknown r;
    RecordArray20 recs;
    // The record's first field holds r, and copying the record array adds a reference to it. reset
    // and removeAt each release one.
    Record20 rec{&r, {}};
    recs.add(&rec);
    RecordArray20 recCopy(recs);
    EXPECT_EQ(r.refs, 2);
    recs.reset();
    recCopy.removeAt(0);
    EXPECT_EQ(r.refs, 0);
}

TEST(ValueArray, LongArrayShiftAndMappedSearch) {
    LongArray a;
    for (LONG v : {4, 1, 7, 3}) a.addLong(v);
    LONG pivot = 3;
    // Each value above the pivot 3 loses 1 (4 becomes 3 and 7 becomes 6), while 1 and 3 stay.
    a.shiftAbove(&pivot, 1);
    EXPECT_EQ(a.getInt(0), 3);
    EXPECT_EQ(a.getInt(1), 1);
    EXPECT_EQ(a.getInt(2), 6);
    EXPECT_EQ(a.getInt(3), 3);
    RowOrder order;
    for (LONG r : {3, 2, 1, 0}) order.rows.addLong(r);
    LONG three = 3;
    // Through the reversed order, position 0 is row 3, holding 3. From position 1, rows 2 (6) and
    // 1 (1) are passed over before position 3, row 0, holding 3.
    EXPECT_EQ(a.findMapped(&three, 0, -1, &order), 0);
    EXPECT_EQ(a.findMapped(&three, 1, -1, &order), 3);
    EXPECT_EQ(a.findMapped(&three, 0, -1, nullptr), 0);
}

TEST(ValueArray, LoadFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("zlbase_load_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto full = dir / "data.bin";
    {
        std::ofstream f(full, std::ios::binary);
        f << "hello";
    }
    std::ofstream(dir / "empty.bin").close();
    ByteArray b;
    LONG keep = 9;
    b.add(&keep);
    // A missing or empty file reads 0 bytes and leaves the array's one element in place.
    EXPECT_EQ(b.loadFile((dir / "missing.bin").c_str()), 0);
    EXPECT_EQ(b.loadFile((dir / "empty.bin").c_str()), 0);
    EXPECT_EQ(b.count(), 1);
    // A successful load returns the byte count and replaces the contents with the file's bytes.
    EXPECT_EQ(b.loadFile(full.c_str()), 5);
    EXPECT_EQ(b.count(), 5);
    EXPECT_EQ(b.getByte(4), 'o');
    // A LongArray loads nothing from the same five-byte file.
    EXPECT_EQ(LongArray().loadFile(full.c_str()), 0);
    std::filesystem::remove_all(dir);
}

TEST(ValueArray, FailedAllocationKeepsTheBlock) {
    LongArray a;
    // Four LONGs fill the first 16 bytes, so the next add must grow the block.
    for (int i = 0; i < 4; ++i) a.addLong(i);
    zl::faults::Arm("toolkit.alloc", 0);
    // With allocation failing, addLong returns -1 and keeps the old block with its four values.
    EXPECT_EQ(a.addLong(99), -1);
    zl::faults::Disarm("toolkit.alloc");
    EXPECT_EQ(a.count(), 4);
    EXPECT_EQ(a.getInt(3), 3);
    // Once allocation works again, the add succeeds and returns the new index, 4.
    EXPECT_EQ(a.addLong(4), 4);
}

TEST(BitSet, SetTestCountAndWalk) {
    BitSet b;
    // An empty set tests false, and its walk ends at once with -1.
    EXPECT_FALSE(b.test(0));
    EXPECT_EQ(b.nextSetBit(), -1);
    ASSERT_TRUE(b.resize(20));
    b.set(0, true);
    b.set(9, true);
    b.set(19, true);
    b.set(20, true);  // outside: ignored
    EXPECT_EQ(b.count(), 3);
    EXPECT_TRUE(b.test(9));
    // Indices outside the set, negative or at or beyond the size, test false, and setting them has
    // no effect.
    EXPECT_FALSE(b.test(-1));
    // startOver restarts the walk that nextSetBit carries on from call to call.
    b.startOver();
    EXPECT_EQ(b.nextSetBit(), 0);
    EXPECT_EQ(b.nextSetBit(), 9);
    EXPECT_EQ(b.nextSetBit(), 19);
    EXPECT_EQ(b.nextSetBit(), -1);
    b.resize(10);
    b.resize(20);
    EXPECT_FALSE(b.test(19));  // bits beyond a shrink come back clear
    std::unique_ptr<TableObject> c(b.clone());
    // After the shrink only bits 0 and 9 remain, and the clone has them.
    EXPECT_EQ(static_cast<BitSet*>(c.get())->count(), 2);
    b.clear();
    EXPECT_EQ(b.count(), 0);
}

}  // namespace
