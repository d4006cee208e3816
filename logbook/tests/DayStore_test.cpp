#include "DayStore.h"

#include <gtest/gtest.h>

#include <cstring>

#include "LogBookClass.h"
#include "TestSupport.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/handles.h"

using logbook::DayStore;
using namespace journal_test;

namespace {

constexpr double kDay = 39813.0;  // 31 December 2008
const char* kAll = "select * from Logbook";

HRESULT AddRecord(DayStore& s, LONG cls, double utc, const char* remark = nullptr, LONG type = 0) {
    if (HRESULT hr = s.AddNew(); FAILED(hr)) return hr;
    const zl::Variant klass(zl::Bstr::FromAnsi("class"));
    s.PutValue(*klass.ptr(), I4(cls));
    s.PutValue(I4(2), I4(type));
    s.PutValue(I4(3), Date(utc));
    s.PutValue(I4(4), R8(utc + 1.0 / 24));
    s.PutValue(I4(5), R8(10.5));
    if (remark) {
        const zl::Variant r(zl::Bstr::FromAnsi(remark));
        s.PutValue(I4(9), *r.ptr());
    }
    return s.Update();
}

LONG ClassAt(DayStore& s) {
    zl::Variant v;
    EXPECT_EQ(s.GetValue(I4(0), v.put()), S_OK);
    return v.ptr()->lVal;
}

}  // namespace

TEST(DayFiles, NamesAndRemarkEntries) {
    char name[9] = "xxxxxxxx";
    ASSERT_TRUE(logbook::DayNameFromDate(39813.75, name));
    EXPECT_STREQ(name, "20081231");
    EXPECT_EQ(logbook::WholeDay(39813.75), 39813.0);
    struct {
        const char* name;
        bool valid;
    } names[] = {{"20081231", true}, {"20240229", true}, {"20230229", false}, {"2008123", false},
                 {"200812311", false}, {"2008123a", false}, {"../../x1", false}, {"20081301", false},
                 {"20080431", false}, {"00000000", false}};
    for (const auto& n : names) EXPECT_EQ(logbook::IsValidDayName(n.name), n.valid) << n.name;
    const std::string e = logbook::EncodeRemark("ab");
    EXPECT_EQ(e, std::string("\x06\0\0\0a\0b\0\0\0", 10));
}

TEST(DayFiles, DamagedRemarkOffsetsAreRefusedBeforeAnyRead) {
    TempFolder dir;
    const std::string path = dir.file("20081231.lbt");
    // One sound entry, then a length that runs past the end of the file.
    WriteAll(path, logbook::EncodeRemark("ab") + std::string("\xF0\xFF\xFF\xFF", 4));
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const struct {
        DWORD offset;
        bool readable;
        int reads;  // of the file, each after its bounds were checked
    } cases[] = {
        {0, true, 2},            {10, false, 1},          {11, false, 0}, {14, false, 0},
        {0xFFFFFFFDu, false, 0},  // offset + 4 wraps in 32 bits
        {0x7FFFFFFFu, false, 0},
    };
    for (const auto& c : cases) {
        zl::faults::Arm("files.read", 1000);  // only to count the reads
        std::string text;
        EXPECT_EQ(logbook::ReadRemark(file, c.offset, &text), c.readable) << c.offset;
        EXPECT_EQ(zl::faults::Calls("files.read"), c.reads) << c.offset;
        if (c.readable) {
            EXPECT_EQ(text, "ab");
        }
    }
    zl::faults::Reset();
    CloseHandle(file);
}

TEST(DayStore, EmptyDayAndFirstRecord) {
    TempFolder dir;
    DayStore s;
    ASSERT_EQ(s.Open(kAll, dir.path(), kDay + 0.5), S_OK);
    // Opening makes no files: the first record does.
    EXPECT_FALSE(std::filesystem::exists(dir.file("20081231.lbk")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("20081231.lbt")));
    LONG n = -1, bof = 0, eof = 0;
    EXPECT_EQ(s.get_RecordsCount(&n), S_OK);
    EXPECT_EQ(n, 0);
    s.GetBOF(&bof);
    s.GetEOF(&eof);
    EXPECT_EQ(bof, 1);
    EXPECT_EQ(eof, 2);
    zl::Variant v;
    EXPECT_EQ(s.GetValue(I4(0), v.put()), E_FAIL);
    double stamp = 0;
    s.get_DateStamp(&stamp);
    EXPECT_EQ(stamp, kDay);

    // Insert into the empty day: counted, but no current record until a move.
    ASSERT_EQ(s.AddNew(), S_OK);
    const zl::Variant klass(zl::Bstr::FromAnsi("cLaSs"));
    ASSERT_EQ(s.PutValue(*klass.ptr(), I4(5)), S_OK);
    ASSERT_EQ(s.Update(), S_OK);
    s.get_RecordsCount(&n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(s.GetValue(I4(0), v.put()), E_FAIL);
    // MoveNext from "no record" goes to the first record, never past the index.
    ASSERT_EQ(s.Move(-2), S_OK);
    EXPECT_EQ(ClassAt(s), 5);
    zl::Variant utc, remark, beyond;
    EXPECT_EQ(s.GetValue(I4(3), utc.put()), S_OK);
    EXPECT_EQ(utc.vt(), VT_DATE);
    EXPECT_EQ(utc.ptr()->date, 0.0);
    EXPECT_EQ(s.GetValue(I4(9), remark.put()), S_OK);
    EXPECT_EQ(remark.vt(), VT_BSTR);
    EXPECT_EQ(SysStringLen(remark.ptr()->bstrVal), 0u);
    EXPECT_EQ(s.GetValue(I4(10), beyond.put()), S_OK);
    EXPECT_EQ(beyond.vt(), VT_EMPTY);
    // The record as stored: 64 bytes, no remark.
    const std::string bytes = ReadAll(dir.file("20081231.lbk"));
    ASSERT_EQ(bytes.size(), 64u);
    logbook::DayRecord r;
    std::memcpy(&r, bytes.data(), 64);
    EXPECT_EQ(r.Class, 5);
    EXPECT_EQ(r.RemarkOffset, logbook::kNoRemark);
    EXPECT_EQ(ReadAll(dir.file("20081231.lbt")), "");
}

TEST(DayStore, ByteExactFilesWithRemarks) {
    TempFolder dir;
    {
        DayStore s;
        ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
        ASSERT_EQ(AddRecord(s, 1, kDay + 0.25, "Hi"), S_OK);
        ASSERT_EQ(AddRecord(s, 2, kDay + 0.5), S_OK);
        ASSERT_EQ(AddRecord(s, 3, kDay + 0.75, "\xC0"), S_OK);  // Cyrillic A in the ANSI code page
    }
    logbook::DayRecord want[3];
    for (int i = 0; i < 3; ++i) {
        want[i] = logbook::ClearedRecord();
        want[i].Class = i + 1;
        want[i].UTC = kDay + 0.25 * (i + 1);
        want[i].LOC = want[i].UTC + 1.0 / 24;
        want[i].Data1 = 10.5;
    }
    want[0].RemarkOffset = 0;
    want[2].RemarkOffset = 10;
    EXPECT_EQ(ReadAll(dir.file("20081231.lbk")), std::string(reinterpret_cast<const char*>(want), sizeof want));
    EXPECT_EQ(ReadAll(dir.file("20081231.lbt")), std::string("\x06\0\0\0H\0i\0\0\0\x04\0\0\0\x10\x04\0\0", 18));

    DayStore s;
    ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
    zl::Variant remark;
    ASSERT_EQ(s.Move(2), S_OK);
    ASSERT_EQ(s.GetValue(I4(9), remark.put()), S_OK);
    EXPECT_EQ(zl::BstrToAnsi(remark.ptr()->bstrVal), "\xC0");
    zl::Variant byName;
    const zl::Variant data1(zl::Bstr::FromAnsi("DATA1"));
    ASSERT_EQ(s.GetValue(*data1.ptr(), byName.put()), S_OK);
    EXPECT_EQ(byName.vt(), VT_R8);
    EXPECT_EQ(byName.ptr()->dblVal, 10.5);
}

TEST(DayStore, PutValueTypes) {
    TempFolder dir;
    DayStore s;
    ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
    ASSERT_EQ(s.AddNew(), S_OK);
    const zl::Variant text(zl::Bstr::FromAnsi("x"));
    const zl::Variant unknown(zl::Bstr::FromAnsi("Nope"));
    struct {
        VARIANT field;
        VARIANT value;
        HRESULT hr;
    } cases[] = {
        {I4(12), I4(1), S_OK},         {I4(5), I4(1), E_FAIL},   {I4(3), R8(1.5), S_OK},
        {I4(3), Date(1.5), S_OK},      {I4(0), I2(-3), S_OK},    {I2(1), I4(2), S_OK},
        {I4(0), R8(1), E_FAIL},        {I4(9), I4(1), E_FAIL},   {R8(1), I4(1), E_FAIL},
        {*unknown.ptr(), I4(1), E_FAIL},      {I4(9), *text.ptr(), S_OK},      {I4(-1), I4(1), S_OK},
    };
    for (auto& c : cases) EXPECT_EQ(s.PutValue(c.field, c.value), c.hr);
    ASSERT_EQ(s.Update(), S_OK);
    ASSERT_EQ(s.Move(-1), S_OK);
    EXPECT_EQ(ClassAt(s), -3);
    zl::Variant bad;
    EXPECT_EQ(s.GetValue(R8(1), bad.put()), E_INVALIDARG);
    EXPECT_EQ(s.GetValue(I4(0), nullptr), E_INVALIDARG);
}

TEST(DayStore, CursorMoves) {
    TempFolder dir;
    DayStore s;
    ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(AddRecord(s, i, kDay + 0.1 * (i + 1)), S_OK);
    ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);  // on record 0 after opening
    EXPECT_EQ(s.CursorState(), 4);
    LONG bof = 0, eof = 0;
    EXPECT_EQ(s.Move(-4), S_FALSE);  // previous from record 0
    s.GetBOF(&bof);
    EXPECT_EQ(bof, 1);
    EXPECT_EQ(s.Move(-4), E_FAIL);
    EXPECT_EQ(s.Move(-2), S_OK);  // next from BOF: record 0
    EXPECT_EQ(ClassAt(s), 0);
    EXPECT_EQ(s.Move(-3), S_OK);
    EXPECT_EQ(s.Move(-2), S_FALSE);
    s.GetEOF(&eof);
    EXPECT_EQ(eof, 2);
    zl::Variant none;
    EXPECT_EQ(s.GetValue(I4(0), none.put()), E_FAIL);  // no current record at EOF
    EXPECT_EQ(s.Move(-2), E_FAIL);
    EXPECT_EQ(s.Move(-4), S_OK);  // previous from EOF: the last record
    EXPECT_EQ(ClassAt(s), 2);
    EXPECT_EQ(s.Move(-5), E_INVALIDARG);
    EXPECT_EQ(s.Move(3), S_FALSE);
    EXPECT_EQ(s.Move(1), S_OK);
    EXPECT_EQ(ClassAt(s), 1);
    // Moves are refused while editing.
    ASSERT_EQ(s.AddNew(), S_OK);
    EXPECT_EQ(s.Move(0), E_FAIL);
    EXPECT_EQ(s.AddNew(), E_FAIL);
    EXPECT_EQ(s.CancelUpdate(), S_OK);
    EXPECT_EQ(s.CancelUpdate(), E_FAIL);
}

TEST(DayStore, DescendingInsertKeepsCurrentRecord) {
    TempFolder dir;
    DayStore s;
    ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
    ASSERT_EQ(AddRecord(s, 1, kDay + 0.1), S_OK);
    ASSERT_EQ(AddRecord(s, 2, kDay + 0.2), S_OK);
    ASSERT_EQ(s.Open("select * from Logbook order by LOC DESC", dir.path(), kDay), S_OK);
    EXPECT_EQ(ClassAt(s), 2);  // newest first
    ASSERT_EQ(AddRecord(s, 3, kDay + 0.3), S_OK);
    EXPECT_EQ(ClassAt(s), 2);  // still the same current record
    ASSERT_EQ(s.Move(-2), S_OK);
    EXPECT_EQ(ClassAt(s), 1);
    ASSERT_EQ(s.Move(-4), S_OK);
    ASSERT_EQ(s.Move(-4), S_OK);
    EXPECT_EQ(ClassAt(s), 3);
    // A filtered view leaves out what does not pass, also when appending.
    ASSERT_EQ(s.Open("select * from Logbook where Class > 1", dir.path(), kDay), S_OK);
    ASSERT_EQ(AddRecord(s, 0, kDay + 0.4), S_OK);
    LONG n = 0;
    s.get_RecordsCount(&n);
    EXPECT_EQ(n, 2);
}

TEST(DayStore, OpenEdgeCases) {
    TempFolder dir;
    DayStore s;
    EXPECT_EQ(s.Open(kAll, dir.path(), 0.0), S_FALSE);  // no date at all
    ASSERT_EQ(s.put_DateStamp(39813.75), S_OK);
    double stamp = 0;
    s.get_DateStamp(&stamp);
    EXPECT_EQ(stamp, 39813.0);
    ASSERT_EQ(s.Open(kAll, dir.path(), 0.0), S_OK);
    EXPECT_EQ(s.RecordPath(), dir.path() + "\\20081231.lbk");
    EXPECT_EQ(s.put_DateStamp(40000), S_FALSE);
    // Open with date 0 on an open store: closed, stamp gone, S_FALSE.
    EXPECT_EQ(s.Open(kAll, dir.path(), 0.0), S_FALSE);
    LONG open = 1;
    s.get_IsOpened(&open);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(s.Close(), E_FAIL);
    EXPECT_EQ(s.Open("select nothing", dir.path(), kDay), E_FAIL);
    EXPECT_EQ(s.Open(kAll, dir.file("missing"), kDay), E_FAIL);
    // A record file without its remark file is refused; so is a lone
    // remark file, which keeps its remarks.
    WriteAll(dir.file("20090101.lbk"), std::string(64, '\0'));
    EXPECT_EQ(s.Open(kAll, dir.path(), 39814.0), E_FAIL);
    stamp = 1;
    s.get_DateStamp(&stamp);
    EXPECT_EQ(stamp, 0.0);
    WriteAll(dir.file("20090102.lbt"), "junk");
    EXPECT_EQ(s.Open(kAll, dir.path(), 39815.0), E_FAIL);
    EXPECT_EQ(ReadAll(dir.file("20090102.lbt")), "junk");
    EXPECT_FALSE(std::filesystem::exists(dir.file("20090102.lbk")));
    EXPECT_GE(s.Errors().Errors().size(), 3u);
}

TEST(DayStore, ReadingADayNeverMakesOrEmptiesAFile) {
    TempFolder dir;
    const std::string lbk = dir.file("20081231.lbk"), lbt = dir.file("20081231.lbt");
    {
        DayStore reader;
        ASSERT_EQ(reader.Open(kAll, dir.path(), kDay), S_OK);  // no such day
        LONG n = -1;
        reader.get_RecordsCount(&n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(reader.RemoveAll(), S_OK);
    }
    EXPECT_FALSE(std::filesystem::exists(lbk));
    EXPECT_FALSE(std::filesystem::exists(lbt));
    EXPECT_EQ(logbook::MissingDayFiles(dir.path(), "20081231"), "no log book for day 20081231");

    // Two openers of a day without files: the first record of either makes
    // them, and the other's record goes after it.
    DayStore a, b;
    ASSERT_EQ(a.Open(kAll, dir.path(), kDay), S_OK);
    ASSERT_EQ(b.Open(kAll, dir.path(), kDay), S_OK);
    ASSERT_EQ(AddRecord(a, 1, kDay + 0.1, "first"), S_OK);
    ASSERT_EQ(AddRecord(b, 2, kDay + 0.2, "second"), S_OK);
    EXPECT_EQ(std::filesystem::file_size(lbk), 128u);
    EXPECT_EQ(logbook::MissingDayFiles(dir.path(), "20081231"), "");
    a.Close();
    b.Close();

    // The record file gone: the remarks stay as they are and the day is damaged.
    const std::string remarks = ReadAll(lbt);
    std::filesystem::remove(lbk);
    DayStore reader;
    EXPECT_EQ(reader.Open(kAll, dir.path(), kDay), E_FAIL);
    EXPECT_EQ(ReadAll(lbt), remarks);
    EXPECT_FALSE(std::filesystem::exists(lbk));
    EXPECT_EQ(logbook::MissingDayFiles(dir.path(), "20081231"),
              "day 20081231 is damaged: its record file is missing");
}

TEST(DayStore, AFailedWriteLeavesNoGapInTheDay) {
    // A write that fails (a full disk, a size limit), or its flush when
    // every write is flushed, ends the day's appends: what the file holds
    // stays a whole beginning of what was written, and the record whose
    // flush failed is not kept as if it were stored.
    for (const char* point : {"files.write", "files.flush"})
    for (const LONG flush : {1, 0}) {
        if (std::string(point) == "files.flush" && !flush) continue;
        SCOPED_TRACE(point);
        TempFolder dir;
        DayStore s;
        ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
        ASSERT_EQ(s.put_WriteAndFlush(flush), S_OK);
        ASSERT_EQ(AddRecord(s, 1, kDay + 0.1), S_OK);
        ASSERT_EQ(s.put_WriteAndFlush(1), S_OK);
        ASSERT_EQ(s.put_WriteAndFlush(flush), S_OK);
        zl::faults::Arm(point, 0, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
        ASSERT_EQ(AddRecord(s, 2, kDay + 0.2, "lost"), E_FAIL) << flush;
        zl::faults::Reset();
        EXPECT_EQ(AddRecord(s, 3, kDay + 0.3), E_FAIL) << flush;
        EXPECT_EQ(AddRecord(s, 4, kDay + 0.4), E_FAIL) << flush;
        EXPECT_EQ(s.LostRecords(), 1);
        s.Close();
        EXPECT_EQ(std::filesystem::file_size(dir.file("20081231.lbk")), 64u) << flush;
        EXPECT_EQ(std::filesystem::file_size(dir.file("20081231.lbt")), 0u) << flush;
        // Opened again, the day takes records again, after the whole ones.
        ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
        ASSERT_EQ(AddRecord(s, 5, kDay + 0.5), S_OK);
        LONG n = 0;
        s.get_RecordsCount(&n);
        EXPECT_EQ(n, 2);
        // Switching flushing on flushes what was written without it; a
        // flush that fails there is answered so.
        ASSERT_EQ(s.put_WriteAndFlush(0), S_OK);
        zl::faults::Arm("files.flush", 0);
        EXPECT_NE(s.put_WriteAndFlush(1), S_OK);
        zl::faults::Reset();
    }
}

// A day on a file system that other computers reach (the failure point
// stands for one) is read there as anywhere, but takes no append: neither
// a record through the store nor a batch, and the recorder does not start
// on its folder.  Its files stay as they were.
TEST(DayStore, ADayOnAShareIsReadButTakesNoAppend) {
    TempFolder dir;
    {
        DayStore s;
        ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
        ASSERT_EQ(AddRecord(s, 1, kDay + 0.1, "here"), S_OK);
    }
    const std::string lbk = ReadAll(dir.file("20081231.lbk")), lbt = ReadAll(dir.file("20081231.lbt"));
    zl::faults::Arm("locks.remote", 0, E_FAIL, 1000);
    {
        DayStore s;
        ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
        LONG n = 0;
        EXPECT_EQ(s.get_RecordsCount(&n), S_OK);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(ClassAt(s), 1);
        EXPECT_EQ(AddRecord(s, 2, kDay + 0.2, "there"), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
        DayStore::NewRecord batch;
        batch.record.Class = 3;
        DWORD e = ERROR_SUCCESS;
        EXPECT_FALSE(s.AppendBatch({batch}, &e));
        EXPECT_EQ(e, DWORD(ERROR_NOT_SUPPORTED));
    }
    auto book = logbook::CLogBook::MakeObject();
    EXPECT_EQ(book->Start(zl::Bstr::FromAnsi(dir.path()).get()), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    book->Stop();
    zl::faults::Reset();
    EXPECT_EQ(ReadAll(dir.file("20081231.lbk")), lbk);
    EXPECT_EQ(ReadAll(dir.file("20081231.lbt")), lbt);
}

TEST(DayStore, CutRecordFileIsTrimmedBeforeAppending) {
    TempFolder dir;
    {
        DayStore s;
        ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
        ASSERT_EQ(AddRecord(s, 1, kDay + 0.1), S_OK);
        ASSERT_EQ(AddRecord(s, 2, kDay + 0.2), S_OK);
    }
    std::filesystem::resize_file(dir.file("20081231.lbk"), 64 + 30);  // cut mid-record
    DayStore s;
    ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
    LONG n = 0;
    s.get_RecordsCount(&n);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(AddRecord(s, 3, kDay + 0.3, "after"), S_OK);
    ASSERT_EQ(AddRecord(s, 4, kDay + 0.4), S_OK);
    EXPECT_EQ(std::filesystem::file_size(dir.file("20081231.lbk")), 3u * 64);
    DayStore again;
    ASSERT_EQ(again.Open(kAll, dir.path(), kDay), S_OK);
    again.get_RecordsCount(&n);
    ASSERT_EQ(n, 3);
    LONG classes[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(again.Move(i), S_OK);
        classes[i] = ClassAt(again);
    }
    EXPECT_EQ(classes[0], 1);
    EXPECT_EQ(classes[1], 3);
    EXPECT_EQ(classes[2], 4);
}

TEST(DayStore, RemoveAllAndBrokenRemarks) {
    TempFolder dir;
    DayStore s;
    ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
    ASSERT_EQ(AddRecord(s, 1, kDay + 0.1, "long remark"), S_OK);
    ASSERT_EQ(AddRecord(s, 2, kDay + 0.2), S_OK);
    ASSERT_EQ(s.AddNew(), S_OK);
    ASSERT_EQ(s.RemoveAll(), S_OK);  // ends the edit
    EXPECT_EQ(s.Update(), E_FAIL);
    EXPECT_EQ(std::filesystem::file_size(dir.file("20081231.lbk")), 0u);
    ASSERT_EQ(AddRecord(s, 1, kDay + 0.1, "long remark"), S_OK);
    ASSERT_EQ(AddRecord(s, 2, kDay + 0.2), S_OK);
    s.Close();
    std::filesystem::resize_file(dir.file("20081231.lbt"), 8);  // remark cut short
    // Whatever the order, the day opens: reading its index does not read
    // remarks, and only the record whose remark is cut fails to read.
    ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
    LONG count = 0;
    ASSERT_EQ(s.get_RecordsCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(s.Move(-1), E_FAIL);  // the oldest is the broken one
    EXPECT_EQ(s.Move(1), S_OK);
    EXPECT_EQ(ClassAt(s), 2);
    // Ordered newest first, the record without remark opens; the broken one fails to read.
    ASSERT_EQ(s.Open("select * from Logbook order by UTC DESC", dir.path(), kDay), S_OK);
    EXPECT_EQ(ClassAt(s), 2);
    EXPECT_EQ(s.Move(-2), E_FAIL);
    zl::Variant v;
    EXPECT_EQ(s.GetValue(I4(0), v.put()), S_OK);  // cleared record, still "on" the position
    EXPECT_EQ(v.ptr()->lVal, 0);
}

TEST(DayStore, AppendsWithoutFlushingAreWrittenAtOnce) {
    // Only the flush waits: every append is on the files when Update
    // returns, for every other reader of the day.
    TempFolder dir;
    DayStore s;
    ASSERT_EQ(s.Open(kAll, dir.path(), kDay), S_OK);
    ASSERT_EQ(s.put_WriteAndFlush(0), S_OK);
    ASSERT_EQ(AddRecord(s, 1, kDay + 0.1, "one"), S_OK);
    EXPECT_EQ(std::filesystem::file_size(dir.file("20081231.lbk")), 64u);
    ASSERT_EQ(AddRecord(s, 2, kDay + 0.2), S_OK);
    ASSERT_EQ(AddRecord(s, 3, kDay + 0.3, "three"), S_OK);
    EXPECT_EQ(std::filesystem::file_size(dir.file("20081231.lbk")), 192u);
    DayStore other;  // another reader, the writer still open and not flushed
    ASSERT_EQ(other.Open(kAll, dir.path(), kDay), S_OK);
    LONG n = 0;
    other.get_RecordsCount(&n);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(other.Move(2), S_OK);
    zl::Variant remark;
    other.GetValue(I4(9), remark.put());
    EXPECT_EQ(zl::BstrToAnsi(remark.ptr()->bstrVal), "three");
    ASSERT_EQ(s.put_WriteAndFlush(1), S_OK);
    ASSERT_EQ(s.Move(1), S_OK);
    EXPECT_EQ(ClassAt(s), 2);
    EXPECT_EQ(s.LostRecords(), 0);
}
