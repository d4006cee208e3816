// Tests of cErr's file helpers (FileEntry, FilePath) and ElementArray.
#include "toolkit/base/FileEntry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "TestStore.h"
#include "toolkit/base/Alloc.h"
#include "platform/faults.h"

using namespace toolkit::base;

namespace {

using FileEntryTest = PrivateStore;

// Returns the code of a thrown cErr, or 0 when f returns normally; other exception types propagate
// to the test.
DWORD CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const cErr& e) {
        return e.code;
    }
    return 0;
}

// Binary mode writes the body bytes exactly, so sizes match the string lengths.
void Write(const std::filesystem::path& p, const std::string& body) {
    std::ofstream f(p, std::ios::binary);
    f << body;
}

TEST_F(FileEntryTest, OpenSizeRead) {
    Write(files() / "a.txt", "abcdef");
    const std::string path = folder() + "A.TXT";  // names match without regard to case
    FileEntry e(path.c_str());
    EXPECT_EQ(e.GetSize(), 6u);  // not open: looked up by name
    e.Open(GENERIC_READ);
    EXPECT_EQ(e.GetSize(), 6u);
    char buf[8] = {};
    // A zero-length read returns 0 without failing.
    EXPECT_EQ(e.Read(buf, 0), 0u);
    EXPECT_EQ(e.Read(buf, 4), 4u);
    EXPECT_STREQ(buf, "abcd");
    // Only the 2 bytes "ef" remain after the earlier 4, so asking for 8 returns 2.
    EXPECT_EQ(e.Read(buf, 8), 2u);

    struct Case {
        std::string path;
        DWORD code;
    } cases[] = {{folder(), ZL_E_FILE_MISSING}, {folder() + "missing.txt", ZL_E_FILE_MISSING}};
    for (const auto& c : cases) {
        FileEntry m(c.path.c_str());
        EXPECT_EQ(CodeOf([&] { m.GetSize(); }), c.code) << c.path;
    }
    FileEntry missing((folder() + "missing.txt").c_str());
    // Open fails with its own code, and a read on the unopened entry with another.
    EXPECT_EQ(CodeOf([&] { missing.Open(GENERIC_READ); }), ZL_E_FILE_OPEN);
    EXPECT_EQ(CodeOf([&] { missing.Read(buf, 1); }), ZL_E_FILE_READ);
}

// A path longer than MAX_PATH is refused as a missing file is, never cut to
// the file its first MAX_PATH characters name.
TEST_F(FileEntryTest, PathsThatDoNotFitAreMissing) {
    const std::string base = folder();
    // Keeps the file name longer than 20 characters, and at most 255 as one name allows.
    ASSERT_LT(base.size(), std::size_t(MAX_PATH - 20));
    // The name fills exactly the rest: with a 60-character folder it is 200 characters long.
    const std::string name(std::size_t(MAX_PATH) - base.size(), 'f');
    ASSERT_LE(name.size(), 255u);
    Write(files() / name, "cut");
    const std::string fits = base + name;  // exactly MAX_PATH characters
    ASSERT_EQ(fits.size(), std::size_t(MAX_PATH));
    FileEntry whole(fits.c_str());
    EXPECT_EQ(whole.GetSize(), 3u);
    for (const std::string& longer : {fits + ".long", fits + "\\sub\\file.txt"}) {
        FileEntry e(longer.c_str());
        EXPECT_EQ(CodeOf([&] { e.GetSize(); }), ZL_E_FILE_MISSING) << longer.size();
        EXPECT_EQ(CodeOf([&] { e.Open(GENERIC_READ); }), ZL_E_FILE_OPEN);
        char buf[4] = {};
        EXPECT_EQ(CodeOf([&] { e.Read(buf, 1); }), ZL_E_FILE_READ);
        // The entry still holds its long path, so it is not empty although it lists nothing.
        EXPECT_TRUE(e.NextFile().IsEmpty());
        EXPECT_FALSE(e.IsEmpty());
    }
}

TEST_F(FileEntryTest, FileNameParts) {
    FileEntry e("C:\\Charts\\Pictures\\buoy.tif");
    EXPECT_STREQ(e.GetFileName(), "buoy.tif");
    EXPECT_STREQ(e.Drive(), "C:");
    EXPECT_STREQ(e.Folder(), "\\Charts\\Pictures\\");
    EXPECT_STREQ(e.Name(), "buoy");
    EXPECT_STREQ(e.Extension(), ".tif");
    // An entry with no path, or a path ending in a separator, has no file name and gives nullptr.
    EXPECT_EQ(FileEntry().GetFileName(), nullptr);
    EXPECT_EQ(FileEntry("C:\\folder\\").GetFileName(), nullptr);
    EXPECT_TRUE(FileEntry().IsEmpty());
}

TEST_F(FileEntryTest, WalkFilesAndFolders) {
    Write(files() / "a.txt", "1");
    Write(files() / "b.txt", "2");
    Write(files() / "c.dat", "3");
    std::filesystem::create_directories(files() / "sub");
    std::filesystem::create_directories(files() / ".hidden");
    ::chmod((files() / "b.txt").c_str(), 0444);  // read-only

    FileEntry walk(folder().c_str());
    // A default-constructed entry has no folder to walk, so NextFile throws.
    EXPECT_EQ(CodeOf([] { FileEntry().NextFile(); }), ZL_E_WALK_NO_PATH);
    // Files must have every required bit and not every excluded bit.
    walk.required = 0;
    walk.excluded = FILE_ATTRIBUTE_READONLY;
    std::vector<std::string> names;
    for (FileEntry f = walk.NextFile(); !f.IsEmpty(); f = walk.NextFile()) names.push_back(f.GetFileName());
    // Directories are not listed, b.txt is dropped as read-only, and the expected list also fixes
    // the order NextFile returns.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "c.dat"}));

    FileEntry onlyReadOnly(folder().c_str());
    onlyReadOnly.required = FILE_ATTRIBUTE_READONLY;
    onlyReadOnly.excluded = 0;  // nothing excluded
    FileEntry ro = onlyReadOnly.NextFile();
    EXPECT_STREQ(ro.GetFileName(), "b.txt");
    EXPECT_TRUE(onlyReadOnly.NextFile().IsEmpty());

    FileEntry txt(folder().c_str());
    txt.required = 0;
    txt.SetPattern("*.TXT");
    int n = 0;
    while (!txt.NextFile().IsEmpty()) ++n;
    // The pattern matches a.txt and b.txt without regard to case; a count of 2 shows the default
    // excluded bits let the read-only b.txt through.
    EXPECT_EQ(n, 2);

    FileEntry dirs(folder().c_str());
    FileEntry d = dirs.NextSubdirectory();
    EXPECT_STREQ(d.GetFileName(), "sub");
    // Only "sub" is returned; ".hidden" is never reached.
    EXPECT_TRUE(dirs.NextSubdirectory().IsEmpty());
}

TEST_F(FileEntryTest, PathExists) {
    Write(files() / "x.bin", "");
    EXPECT_TRUE(FilePath(folder().c_str()).Exists());
    EXPECT_TRUE(FilePath((folder() + "x.bin").c_str()).Exists());
    std::string slash = folder();
    // The folder string ends with a separator; replacing it with a forward slash checks the static
    // form accepts either one.
    slash.back() = '/';
    EXPECT_TRUE(FilePath::exists(slash.c_str()));
    EXPECT_FALSE(FilePath((folder() + "y.bin").c_str()).Exists());
    EXPECT_FALSE(FilePath("").Exists());
}

struct Rec {
    int key;
    int value;
};

// Orders by key alone, with comparisons rather than subtraction so large keys cannot overflow;
// value takes no part.
int CompareRec(const void* a, const void* b) {
    const int x = static_cast<const Rec*>(a)->key, y = static_cast<const Rec*>(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(ElementArray, AppendAndStrings) {
    ElementArray a(sizeof(Rec), 0, 256);
    Rec r{1, 2};
    EXPECT_EQ(a.Append(&r), 0);
    // Appending with the check set skips a record equal to the last one.
    EXPECT_EQ(a.Append(&r, true), 1);  // equal to the last: not added
    EXPECT_EQ(a.Count(), 1);
    // Appending from the array's own element must copy it before any growth moves the storage.
    EXPECT_EQ(a.Append(a.GetAt(0)), 1);
    EXPECT_EQ(a.ByteSize(), 2 * int(sizeof(Rec)));
    EXPECT_EQ(a.GetAt(2), nullptr);
    // Strings are accepted only when elements are 1 byte; with 8-byte Rec elements the call fails
    // with -1.
    EXPECT_EQ(a.AppendString("ab"), -1);

    ElementArray pool(1, 0, 4);
    EXPECT_EQ(pool.AppendString("ab"), 0);
    // "ab" takes 3 bytes with its terminator, so "cd" starts at index 3.
    EXPECT_EQ(pool.AppendString("cd"), 3);
    EXPECT_STREQ(static_cast<const char*>(pool.GetAt(3)), "cd");

    ElementArray blanks(sizeof(Rec), 0, 2);
    Rec tmpl{7, 7};
    blanks.SetTemplate(&tmpl);
    int first = -1;
    // Three blanks filled from the template; first receives the index of the first one.
    Rec* p = static_cast<Rec*>(blanks.AppendBlank(3, &first, true));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(p[2].key, 7);
    EXPECT_EQ(blanks.AppendBlank(0), nullptr);
    // Reset keeps the storage, so capacity stays at least 3; Clear below releases it.
    blanks.Reset();
    EXPECT_EQ(blanks.Count(), 0);
    EXPECT_GE(blanks.Capacity(), 3);
    blanks.Clear();
    EXPECT_EQ(blanks.Capacity(), 0);

    // Growth adds the larger of the growth and n to the capacity, not to the count.
    ElementArray grown(4, 0, 256);
    grown.AppendBlank(1);
    EXPECT_EQ(grown.Capacity(), 256);
    grown.AppendBlank(300);
    EXPECT_EQ(grown.Capacity(), 556);
    EXPECT_EQ(grown.Count(), 301);
    grown.AppendBlank(100);  // 401 < 556: no growth
    EXPECT_EQ(grown.Capacity(), 556);
    // 401 + 155 = 556 reaches the capacity, which counts as full.
    grown.AppendBlank(155);  // 556 >= 556: grows by 256
    EXPECT_EQ(grown.Capacity(), 812);
}

TEST(ElementArray, InsertRemoveSortFind) {
    ElementArray a(sizeof(Rec), 0, 2);
    for (int k : {5, 1, 4}) {
        Rec r{k, k * 10};
        a.Append(&r);
    }
    // Without a comparator passed or set, sorting fails with E_INVALIDARG.
    EXPECT_EQ(CodeOf([&] { a.Sort(0, 3); }), DWORD(E_INVALIDARG));
    // A count past the end is cut to the elements present, so all three are sorted to 1, 4, 5.
    a.Sort(0, 99, CompareRec);
    EXPECT_EQ(static_cast<Rec*>(a.GetAt(0))->key, 1);
    EXPECT_EQ(static_cast<Rec*>(a.GetAt(2))->key, 5);
    a.SetComparator(CompareRec);
    int found = -1;
    Rec key{4, 0};
    // The return is the index where the key is or would be inserted, and found tells whether it is
    // there: 4 is at 1, 3 would go at 1, 9 at 3.
    EXPECT_EQ(a.FindSorted(&key, &found), 1);
    EXPECT_EQ(found, 1);
    key.key = 3;
    EXPECT_EQ(a.FindSorted(&key, &found), 1);
    EXPECT_EQ(found, 0);
    key.key = 9;
    EXPECT_EQ(a.FindSorted(&key, &found), 3);

    // Two zeroed slots open at index 1, so the old key 4 moves from index 1 to 3.
    Rec* slot = static_cast<Rec*>(a.InsertAt(1, 2, true));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot[0].key, 0);
    EXPECT_EQ(a.Count(), 5);
    EXPECT_EQ(static_cast<Rec*>(a.GetAt(3))->key, 4);
    // Index 6 lies past the end of the 5 elements, so nothing is inserted.
    EXPECT_EQ(a.InsertAt(6, 1), nullptr);
    a.RemoveAt(1, 2);
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(static_cast<Rec*>(a.GetAt(1))->key, 4);
    // The request is cut to the one element left at index 1 and beyond.
    a.RemoveAt(1, 50);  // reaches the end: cut at the index
    EXPECT_EQ(a.Count(), 1);
    // An index past the end removes nothing.
    a.RemoveAt(5);
    EXPECT_EQ(a.Count(), 1);

    ElementArray empty(4, 0, 4);
    // An empty array places any key at 0.
    EXPECT_EQ(empty.FindSorted(&key, &found, CompareRec), 0);
}

TEST(ElementArray, OutOfMemoryKeepsStorage) {
    ElementArray a(sizeof(Rec), 0, 1);
    Rec r{1, 1};
    a.Append(&r);
    // Arms the allocation fault point, so the growth the second append needs fails.
    zl::faults::Arm("toolkit.alloc", 0);
    EXPECT_EQ(CodeOf([&] { a.Append(&r); }), DWORD(E_OUTOFMEMORY));
    zl::faults::Disarm("toolkit.alloc");
    // The failed growth leaves the count and the first element as they were.
    EXPECT_EQ(a.Count(), 1);
    ASSERT_NE(a.GetAt(0), nullptr);
    EXPECT_EQ(static_cast<Rec*>(a.GetAt(0))->key, 1);
    // That many 8-byte Rec elements do not fit in a 32-bit byte size, and this is reported as out
    // of memory.
    EXPECT_EQ(CodeOf([&] { a.AppendBlank(0x7FFFFFF0); }), DWORD(E_OUTOFMEMORY));
}

}  // namespace
