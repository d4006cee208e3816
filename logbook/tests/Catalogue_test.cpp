/*
 * Tests Catalogue, which lists a log folder's days and removes them. A name is listed only when a
 * non-empty regular .lbk file has a .lbt file under its first eight characters, so one stem can be
 * listed twice. Stamps are whole OLE dates, 45292 for 20240101, and the sort mode changes the
 * listing order.
 */
#include "Catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "TestSupport.h"

using namespace journal_test;
using logbook::Catalogue;

TEST(Catalogue, ListsDaysWithBothFiles) {
    TempFolder dir;
    for (const char* d : {"20240102", "20240101", "20240103"}) {
        WriteAll(dir.file(std::string(d) + ".lbk"), std::string(64, 'x'));
        WriteAll(dir.file(std::string(d) + ".lbt"), "");
    }
    // Left out: an empty record file, a missing remark file, and a directory named like a record
    // file.
    WriteAll(dir.file("20240104.lbk"), "");  // empty record file
    WriteAll(dir.file("20240104.lbt"), "");
    WriteAll(dir.file("20240105.lbk"), "x");  // no remark file
    std::filesystem::create_directory(dir.file("20240106.lbk"));
    WriteAll(dir.file("202401070.x.lbk"), "x");  // long name, cut to 8
    WriteAll(dir.file("202401070.lbt"), "");
    Catalogue c;
    ASSERT_EQ(c.Open(dir.path()), S_OK);
    std::string names;
    ASSERT_EQ(c.GetDateStrings(&names), S_OK);
    EXPECT_EQ(names, "20240101|20240102|20240103|20240107");
    c.put_SortMode(2);
    c.GetDateStrings(&names);
    EXPECT_EQ(names, "20240107|20240103|20240102|20240101");
    LONG size = 0;
    c.get_Size(&size);
    EXPECT_EQ(size, 4);
    std::string name;
    // With four days listed, index 4 is out of range.
    EXPECT_EQ(c.GetDateStringByIndex(4, &name), E_INVALIDARG);
    double stamp = 0;
    ASSERT_EQ(c.GetDateStampByIndex(3, &stamp), S_OK);
    EXPECT_EQ(stamp, 45292.0);

    std::vector<LONG> progress;
    WriteAll(dir.file("keep.lbk"), "x");
    WriteAll(dir.file("keep.lbt"), "");
    // Progress rises by 100 / 2 per name.
    ASSERT_EQ(c.Delete("20240102|keep", [&](LONG p) { progress.push_back(p); }), S_OK);
    EXPECT_EQ(progress, (std::vector<LONG>{50, 100}));
    EXPECT_FALSE(std::filesystem::exists(dir.file("keep.lbk")));  // a day name need not be a date
    EXPECT_FALSE(std::filesystem::exists(dir.file("20240102.lbk")));
    c.GetDateStrings(&names);
    EXPECT_EQ(names, "20240107|20240103|20240101");
    ASSERT_EQ(c.Close(), S_OK);
    // After Close, lookups answer S_FALSE, and a second Close does too.
    EXPECT_EQ(c.GetDateStringByIndex(0, &name), S_FALSE);
    EXPECT_EQ(c.Close(), S_FALSE);
    EXPECT_EQ(c.Open(dir.file("20240101.lbk")), E_FAIL);
}

TEST(Catalogue, NamesAndStamps) {
    Catalogue c;
    std::string name;
    ASSERT_EQ(c.GenNameByDateStamp(45292.75, &name), S_OK);
    EXPECT_EQ(name, "20240101");
    double stamp = -1;
    ASSERT_EQ(c.GenDateStampByName("20240101", &stamp), S_OK);
    EXPECT_EQ(stamp, 45292.0);
    // Names must have exactly eight characters; an eight-character name that is no valid date
    // still returns S_OK but leaves stamp unchanged.
    EXPECT_EQ(c.GenDateStampByName("2024010", &stamp), E_INVALIDARG);
    EXPECT_EQ(c.GenDateStampByName("202401011", &stamp), E_INVALIDARG);
    stamp = -1;
    EXPECT_EQ(c.GenDateStampByName("20241399", &stamp), S_OK);
    EXPECT_EQ(stamp, -1);
    EXPECT_EQ(c.GenNameByDateStamp(1, nullptr), E_INVALIDARG);
}

// Deleting a day removes its own two files and nothing else: not a user's
// copy whose name starts like it, not another day whose name begins with it;
// names with path parts reach no path.
TEST(Catalogue, DeleteRemovesOnlyTheNamedDaysFiles) {
    TempFolder dir;
    std::filesystem::create_directory(dir.file("log"));
    const std::string log = dir.file("log");
    for (const char* day : {"20240108", "20240109", "20240109x", "Monday"}) {
        WriteAll(log + "/" + day + ".lbk", "x");
        WriteAll(log + "/" + day + ".lbt", "");
    }
    WriteAll(log + "/20240108.copy.lbk", "user's copy");
    WriteAll(dir.file("outside.lbk"), "x");  // beside the folder
    WriteAll(dir.file("outside.lbt"), "");
    Catalogue c;
    ASSERT_EQ(c.Open(log), S_OK);
    std::string names;
    c.GetDateStrings(&names);
    ASSERT_EQ(names, "20240108|20240108|20240109|20240109|Monday");
    std::vector<LONG> progress;
    // Five names give steps of 20 each, though the two path-like names delete nothing; "monday"
    // removes Monday, since names match without regard to case.
    ASSERT_EQ(c.Delete("..\\outside|../outside|20240108|20240109|monday", [&](LONG p) { progress.push_back(p); }),
              S_OK);
    EXPECT_EQ(progress, (std::vector<LONG>{20, 40, 60, 80, 100}));
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(log)) left.insert(e.path().filename().string());
    // Beside them only the folder's lock file, which the days' locks live in.
    EXPECT_EQ(left, (std::set<std::string>{"20240108.copy.lbk", "20240109x.lbk", "20240109x.lbt",
                                           zl::NamedLock::kFileName}));
    c.GetDateStrings(&names);
    // The listing is rebuilt after Delete, so only 20240109x is left, under its first eight
    // characters.
    EXPECT_EQ(names, "20240109");  // 20240109x, listed by its first eight characters
    EXPECT_TRUE(std::filesystem::exists(dir.file("outside.lbk")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("outside.lbt")));
}
