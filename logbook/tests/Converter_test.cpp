/*
 * Drives the Converter over small SQLite log books built on the fly, then checks through DayStore
 * what lands in the per-day output folder. SetUp starts a COM apartment and registers the journal
 * classes in process before any store is made; TearDown undoes both in reverse order. MakeSource
 * writes rows with fixed values so that the counts per UTC day, the progress sequence, the result
 * codes and the last record number can be checked exactly.
 */
#include "Converter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DayStore.h"
#include "logbook/JournalClasses.h"
#include "TestSupport.h"
#include "platform/comrt.h"
#include "testsupport/test_data.h"

using namespace journal_test;
using logbook::Converter;

namespace {

// The day serial as a whole number: CountDay(kJan1 + 1) asks for 2 January.
constexpr double kJan1 = 45292.0;  // 1 January 2024

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Apartment-threaded COM must be up before the classes are registered; TearDown revokes
        // them before uninitializing.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(logbook::RegisterClassesInProcess(), S_OK);
        std::filesystem::create_directory(dir.file("out"));
        out = dir.file("out");
    }
    void TearDown() override {
        logbook::RevokeClassesInProcess();
        CoUninitialize();
    }
    // An older log book: an SQLite file with a "Logbook" table.
    std::string MakeSource(const std::string& name, const std::string& table, int rows, bool nullRemarkLast = false) {
        const std::string path = dir.file(name);
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, table.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        // Row i gets ID 100 + i and a LOC two hours after its UTC. Row 0's LOC therefore falls at
        // 01:30 on 2 January while its UTC stays on 1 January, and the tests find it under 1
        // January.
        for (int i = 0; i < rows; ++i) {
            // Row 0 at 1 January 23:30 UTC, the others from 2 January 00:10 on.
            const double utc = i == 0 ? kJan1 + 23.5 / 24 : kJan1 + 1 + (10.0 + i) / 1440;
            char sql[256];
            // Only the last row gets a NULL Remark when nullRemarkLast is set; the Failures test
            // uses this to make the conversion stop at ID 102 of three rows.
            std::snprintf(sql, sizeof sql,
                          "INSERT INTO Logbook VALUES (%d, 4, 0, 29, %.10f, %.10f, 1.5, 2.5, 3.5, 4.5, %s)", 100 + i,
                          utc, utc + 2.0 / 24, nullRemarkLast && i == rows - 1 ? "NULL" : "'row'");
            EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        }
        sqlite3_close(db);
        return path;
    }
    LONG CountDay(double day) {
        logbook::DayStore s;
        LONG n = 0;
        // -1 tells a failed Open apart from an empty day, which gives 0.
        if (s.Open("select * from Logbook", out, day) != S_OK) return -1;
        s.get_RecordsCount(&n);
        return n;
    }

    TempFolder dir;
    std::string out;
    // The column list the converter accepts; the Failures cases change it by one column name or by
    // one extra column.
    const std::string table_ =
        "CREATE TABLE Logbook (ID INTEGER, Class INTEGER, Level INTEGER, Type INTEGER, UTC DATETIME, LOC DATETIME, "
        "Data1 DOUBLE, Data2 DOUBLE, Data3 DOUBLE, Data4 DOUBLE, Remark TEXT)";
};

}  // namespace

TEST_F(ConverterTest, RowsGoToTheirUtcDays) {
    const std::string src = MakeSource("old.mdb", table_, 3);
    Converter c;
    std::vector<LONG> progress;
    // For three rows the expected progress is (i + 1) * 100 / 3, which gives 33, 66 and 100.
    ASSERT_EQ(c.Convert(src, out, false, [&](LONG p) { progress.push_back(p); }), S_OK);
    EXPECT_EQ(progress, (std::vector<LONG>{33, 66, 100}));
    EXPECT_EQ(CountDay(kJan1), 1);
    EXPECT_EQ(CountDay(kJan1 + 1), 2);
    LONG id = 0;
    // After a run that succeeds, the error record number holds the ID of the last row read, 100 +
    // 2.
    c.get_ErrorRecordNumber(&id);
    EXPECT_EQ(id, 102);
    std::string text;
    c.get_ErrorString(&text);
    EXPECT_EQ(text, "Success");
    // Again without overwriting doubles every day; with it, one copy stays.
    ASSERT_EQ(c.Convert(src, out, false, nullptr), S_OK);
    // After two runs of three rows, day 2 holds its two rows twice.
    EXPECT_EQ(CountDay(kJan1 + 1), 4);
    ASSERT_EQ(c.Convert(src, out, true, nullptr), S_OK);
    EXPECT_EQ(CountDay(kJan1), 1);
    EXPECT_EQ(CountDay(kJan1 + 1), 2);
    // The values arrive as they were.
    logbook::DayStore s;
    ASSERT_EQ(s.Open("select * from Logbook", out, kJan1), S_OK);
    zl::Variant remark, data4, type;
    // DayStore numbers its fields without the source's ID column, so Remark (source column 10) is
    // 9, Data4 is 8 and Type is 2.
    s.GetValue(I4(9), remark.put());
    s.GetValue(I4(8), data4.put());
    s.GetValue(I4(2), type.put());
    EXPECT_EQ(zl::BstrToAnsi(remark.ptr()->bstrVal), "row");
    EXPECT_EQ(data4.ptr()->dblVal, 4.5);
    EXPECT_EQ(type.ptr()->lVal, 29);
}

TEST_F(ConverterTest, ProgressOncePerPercent) {
    const std::string src = MakeSource("many.mdb", table_, 200);
    Converter c;
    std::vector<LONG> progress;
    ASSERT_EQ(c.Convert(src, out, false, [&](LONG p) { progress.push_back(p); }), S_OK);
    ASSERT_EQ(progress.size(), 101u);  // the first row gives 0
    // The expected sequence matches (i + 1) * 100 / 200 with repeats dropped: row 0 gives 0, rows
    // 1 and 2 both give 1, and row 199 gives 100.
    for (size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], LONG(i));
    // Row 0 lies on 1 January, so 199 of the 200 rows land on day 2.
    EXPECT_EQ(CountDay(kJan1 + 1), 199);
}

TEST_F(ConverterTest, Failures) {
    Converter c;
    std::string text;
    struct {
        std::string source;
        std::string folder;
        LONG code;
        const char* text;
    } cases[] = {
        {dir.file("none.mdb"), out, 3, "Source file not found"},
        {MakeSource("a.mdb", table_, 1), dir.file("a.mdb"), 2, "Invalid destination path"},
        {MakeSource("b.mdb",
                    "CREATE TABLE Logbook (ID INTEGER, Class INTEGER, Level INTEGER, Type INTEGER, UTC DATETIME, "
                    "LOC DATETIME, Data1 DOUBLE, Data2 DOUBLE, Data3 DOUBLE, Data4 DOUBLE, Remarks TEXT)",
                    1),
         out, 11, "Invalid table structure"},
        {MakeSource("c.mdb",
                    "CREATE TABLE Logbook (ID INTEGER, Class INTEGER, Level INTEGER, Type INTEGER, UTC DATETIME, "
                    "LOC DATETIME, Data1 DOUBLE, Data2 DOUBLE, Data3 DOUBLE, Data4 DOUBLE, Remark TEXT, X TEXT)",
                    0),
         out, 0, "Success"},  // empty: no structure check
        {MakeSource("d.mdb", table_, 3, true), out, 9, "Unable to put a value to DateRecordset"},
    };
    // The same Converter runs every case, so each run must replace the code and text left by the
    // one before; the a.mdb case passes a file as the destination folder.
    for (const auto& k : cases) {
        const HRESULT hr = c.Convert(k.source, k.folder, false, nullptr);
        EXPECT_EQ(hr, k.code ? E_FAIL : S_OK) << k.source;
        EXPECT_EQ(c.ResultCode(), k.code) << k.source;
        c.get_ErrorString(&text);
        EXPECT_EQ(text, k.text);
    }
    // The rows before the refused one stay converted.
    EXPECT_EQ(CountDay(kJan1), 1);
    // Only d.mdb's rows reached out. a.mdb was refused for its destination, b.mdb for its
    // structure, and c.mdb had no rows; d.mdb's rows 100 and 101 were written before row 102, with
    // its NULL Remark, stopped the run.
    EXPECT_EQ(CountDay(kJan1 + 1), 1);
    LONG id = 0;
    c.get_ErrorRecordNumber(&id);
    // The error record number is the ID of the refused row.
    EXPECT_EQ(id, 102);
    // A null out pointer is refused rather than written through.
    EXPECT_EQ(c.get_ErrorRecordNumber(nullptr), E_INVALIDARG);
}

TEST_F(ConverterTest, RealJetFileWithoutLogbookTable) {
    const std::string jet = testsupport::JetTestDatabase();
    ASSERT_TRUE(std::filesystem::exists(jet)) << "missing test data file " << jet;
    Converter c;
    // The Jet file exists, so the failure comes at the query and not at the source-file check.
    EXPECT_EQ(c.Convert(jet, out, false, nullptr), E_FAIL);
    std::string text;
    c.get_ErrorString(&text);
    EXPECT_EQ(text, "Unable to open ADO recordset");  // the query names a table the source lacks
}
