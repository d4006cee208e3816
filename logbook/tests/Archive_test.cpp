/*
 * Tests drive logbook::Archive directly and through its COM class CLogbookArchiver, against days
 * made of a .lbk and a .lbt file in a temporary log folder. Each test gets a fresh fixture: a
 * registered crypt class object, three days written by SetUp, and an archive path that Open
 * creates. The checks cover the file layout byte by byte, the ErrorCode left by each refused call,
 * the progress values reported per name, and faults injected through zl::faults that must leave
 * the archive and the day files exactly as they were. TearDown clears faults and the class object,
 * so no test inherits state from another.
 */
#include "Archive.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ArchiveClasses.h"
#include "EventSink.h"
#include "TestSupport.h"
#include "crypt/Crypt.h"
#include "platform/comrt.h"
#include "platform/faults.h"
#include "testsupport/script_host.h"

using namespace journal_test;
using logbook::Archive;

namespace {

class ArchiveTest : public ::testing::Test {
protected:
    // The archive creates its packer through CLSID_Crypt, so the factory must be registered before
    // any Open; a failed ASSERT here keeps the test body from running.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(zl::CreateClassFactory(&outside::CreateCrypt, &zl::ThisModule(), IClassFactory::iid,
                                         factory.put_void()),
                  S_OK);
        ASSERT_EQ(zl::RegisterClassObject(CLSID_Crypt, factory.get()), S_OK);
        std::filesystem::create_directory(dir.file("log"));
        folder = dir.file("log");
        archive = dir.file("days.arc");
        // The three record files differ in length (128, 64 and 192 bytes), so extracted bytes show
        // which day came back; the second day's remark file is empty but exists.
        MakeDay("20240101", std::string(128, 'a'), "remark one");
        MakeDay("20240102", std::string(64, 'b'), "");
        MakeDay("20240103", std::string(192, 'c'), "three");
    }
    void TearDown() override {
        // Faults are cleared first, so a fault armed by a test that failed midway never reaches
        // the next test.
        zl::faults::Reset();
        zl::RevokeClassObject(CLSID_Crypt);
        CoUninitialize();
    }
    void MakeDay(const std::string& name, const std::string& lbk, const std::string& lbt) {
        WriteAll(folder + "/" + name + ".lbk", lbk);
        WriteAll(folder + "/" + name + ".lbt", lbt);
    }
    // EXPECT rather than ASSERT, so a failing GetNames still returns whatever was written and the
    // calling test goes on.
    std::string Names(Archive& a) {
        std::string s;
        EXPECT_EQ(a.GetNames(&s), S_OK);
        return s;
    }
    // Compresses with a separate crypt object to get the bytes the archive is expected to store,
    // which only works because the same input always packs to the same output; the safe array's
    // element count is the packed length.
    std::string Packed(const std::string& bytes) {
        ComPtr<ICrypt> c;
        outside::CreateCrypt(nullptr, ICrypt::iid, c.put_void());
        SAFEARRAY* sa = nullptr;
        c->Compress(reinterpret_cast<const BYTE*>(bytes.data()), LONG(bytes.size()), &sa);
        std::string out(static_cast<const char*>(sa->pvData), sa->rgsabound[0].cElements);
        SafeArrayDestroy(sa);
        return out;
    }

    TempFolder dir;
    std::string folder, archive;
};

}  // namespace

TEST_F(ArchiveTest, OpenCreatesAndChecksTheHeader) {
    Archive a;
    std::string text;
    // A new Archive reports "Ok" before any call.
    a.get_ErrorString(&text);
    EXPECT_EQ(text, "Ok");
    ASSERT_EQ(a.Open(archive, folder), S_OK);
    a.Close();
    // The last two header bytes count the entries, low byte first, so an archive with no entries
    // is the header alone.
    EXPECT_EQ(ReadAll(archive), std::string("\x4C\x42\x41\x02\x00\x00", 6));
    WriteAll(archive, "");
    ASSERT_EQ(a.Open(archive, folder), S_OK);  // an empty file gets the header
    a.Close();
    EXPECT_EQ(ReadAll(archive).size(), 6u);

    // Each damaged header must fail Open, set the listed code and leave the archive closed: a
    // different fourth byte or a header cut to three bytes gives 4, and a count of one with no
    // entry bytes gives 5.
    struct {
        std::string bytes;
        LONG error;
    } bad[] = {
        {std::string("\x4C\x42\x41\x03\x00\x00", 6), 4},
        {std::string("\x4C\x42\x41", 3), 4},
        {std::string("\x4C\x42\x41\x02\x01\x00", 6), 5},  // counts an entry that is not there
    };
    for (const auto& b : bad) {
        WriteAll(archive, b.bytes);
        EXPECT_EQ(a.Open(archive, folder), E_FAIL);
        EXPECT_EQ(a.ErrorCode(), b.error);
        LONG open = 1;
        a.get_IsOpen(&open);
        EXPECT_EQ(open, 0);
    }
    // A missing log folder fails Open with 3 even though the archive file has already been
    // created; get_Size then fails with 7.
    EXPECT_EQ(a.Open(dir.file("new.arc"), dir.file("nowhere")), E_FAIL);
    EXPECT_EQ(a.ErrorCode(), 3);
    EXPECT_TRUE(std::filesystem::exists(dir.file("new.arc")));
    LONG size = 0;
    EXPECT_EQ(a.get_Size(&size), E_FAIL);
    EXPECT_EQ(a.ErrorCode(), 7);
}

TEST_F(ArchiveTest, AddListExtractDelete) {
    Archive a;
    ASSERT_EQ(a.Open(archive, folder), S_OK);
    std::vector<LONG> progress;
    auto record = [&](LONG p) { progress.push_back(p); };
    // Empty names between bars are skipped, so two days give two progress steps: 100 * 1 / 2 = 50,
    // then 100.
    ASSERT_EQ(a.Add("|20240102||20240101|", false, record), S_OK);
    EXPECT_EQ(progress, (std::vector<LONG>{50, 100}));
    // Listed in ascending order by default, although 20240102 was appended first.
    EXPECT_EQ(Names(a), "20240101|20240102");
    // The file: header, then the entries in the order they were appended.
    const std::string file = ReadAll(archive);
    // The expected entry is built by hand: marker 0xAE, each file's unpacked and packed size, the
    // eight name bytes, then the packed record bytes followed by the packed remark bytes, which
    // are present even for an empty remark.
    const std::string p2k = Packed(std::string(64, 'b')), p2t = Packed("");
    logbook::ArchiveEntryHeader h{};
    h.marker = 0xAE;
    h.lbkSize = 64;
    h.lbkPacked = std::uint32_t(p2k.size());
    h.lbtSize = 0;
    h.lbtPacked = std::uint32_t(p2t.size());
    std::memcpy(h.name, "20240102", 8);
    const std::string entry2 = std::string(reinterpret_cast<const char*>(&h), 26) + p2k + p2t;
    EXPECT_EQ(file.substr(0, 6), std::string("\x4C\x42\x41\x02\x02\x00", 6));
    // 20240102 was appended first, so its entry starts right after the six-byte header.
    EXPECT_EQ(file.substr(6, entry2.size()), entry2);

    // The same day twice: packed once, its files deleted (twice) without error.
    progress.clear();
    // The repeated name is stored once, yet progress still takes two steps and the size goes from
    // 2 to 3.
    ASSERT_EQ(a.Add("20240103|20240103", true, record), S_OK);
    EXPECT_EQ(progress, (std::vector<LONG>{50, 100}));
    LONG size = 0;
    a.get_Size(&size);
    EXPECT_EQ(size, 3);
    EXPECT_FALSE(std::filesystem::exists(folder + "/20240103.lbk"));
    // Names that are no day names never reach a path.
    EXPECT_EQ(a.Add("../days", false, nullptr), E_FAIL);
    EXPECT_EQ(a.ErrorCode(), 9);
    EXPECT_EQ(a.Add("20240104", false, nullptr), E_FAIL);  // no such files
    EXPECT_EQ(a.ErrorCode(), 9);

    // Sort mode 0 lists newest first; with three entries, index 3 is out of range and index 0
    // follows the current order.
    a.put_SortMode(0);
    EXPECT_EQ(Names(a), "20240103|20240102|20240101");
    std::string name;
    EXPECT_EQ(a.GetNameByIndex(&name, 3), E_INVALIDARG);
    ASSERT_EQ(a.GetNameByIndex(&name, 0), S_OK);
    EXPECT_EQ(name, "20240103");

    // Extract restores the bytes, with removal from the archive.
    ASSERT_EQ(a.Extract("20240103", true, record), S_OK);
    EXPECT_EQ(ReadAll(folder + "/20240103.lbk"), std::string(192, 'c'));
    EXPECT_EQ(ReadAll(folder + "/20240103.lbt"), "three");
    EXPECT_EQ(Names(a), "20240102|20240101");
    // With the entry gone, a second Extract fails with 17.
    EXPECT_EQ(a.Extract("20240103", false, nullptr), E_FAIL);
    EXPECT_EQ(a.ErrorCode(), 17);

    // Removing the first entry moves the rest down by its length.
    const std::uint32_t before = a.Entries()[1].offset;  // 20240101, appended second
    ASSERT_EQ(a.Delete("20240102", nullptr), S_OK);
    ASSERT_EQ(a.Entries().size(), 1u);
    // Deleting the entry at offset 6 moves 20240101 down by entry2's length, which brings it to 6,
    // right after the header.
    EXPECT_EQ(a.Entries()[0].offset, before - entry2.size());
    EXPECT_EQ(a.Entries()[0].offset, 6u);
    // After reopening, the archive lists what it holds, and extracts it.
    a.Close();
    // The live record file is removed before reopening, so the listing must come from the archive
    // file and Extract must recreate the file.
    std::filesystem::remove(folder + "/20240101.lbk");
    ASSERT_EQ(a.Open(archive, folder), S_OK);
    EXPECT_EQ(Names(a), "20240101");
    ASSERT_EQ(a.Extract("20240101", false, nullptr), S_OK);
    EXPECT_EQ(ReadAll(folder + "/20240101.lbk"), std::string(128, 'a'));
    ASSERT_EQ(a.Delete("20240101", nullptr), S_OK);  // the last entry: nothing moves
    // Only the header is left.
    EXPECT_EQ(std::filesystem::file_size(archive), 6u);
}

TEST_F(ArchiveTest, FailingPackerLeavesEverythingAsItWas) {
    Archive a;
    ASSERT_EQ(a.Open(archive, folder), S_OK);
    ASSERT_EQ(a.Add("20240101", false, nullptr), S_OK);
    const std::string before = ReadAll(archive);
    // Compression fails from now on, so Add with delete fails with 12 before anything is written
    // or removed.
    zl::faults::Arm("crypt.compress", 0, E_FAIL, 100);
    EXPECT_EQ(a.Add("20240102", true, nullptr), E_FAIL);
    EXPECT_EQ(a.ErrorCode(), 12);
    EXPECT_EQ(ReadAll(archive), before);
    EXPECT_EQ(Names(a), "20240101");
    EXPECT_TRUE(std::filesystem::exists(folder + "/20240102.lbk"));  // not deleted after a failure

    // A failing unpack leaves the live day files untouched.
    zl::faults::Disarm("crypt.compress");
    // A failing unpack must not overwrite the live file, even though Extract was asked to remove
    // the entry, and the entry stays listed.
    zl::faults::Arm("crypt.decompress", 0, E_FAIL, 100);
    WriteAll(folder + "/20240101.lbk", "live");
    EXPECT_EQ(a.Extract("20240101", true, nullptr), E_FAIL);
    EXPECT_EQ(a.ErrorCode(), 15);
    EXPECT_EQ(ReadAll(folder + "/20240101.lbk"), "live");
    EXPECT_EQ(Names(a), "20240101");
}

// Each case patches one field of the first entry, which begins right after the archive header.
// Sizes that run past the file, or a zero marker, fail Open with 5 because Open walks every entry;
// a wrong unpacked size (129 against the real 128) passes Open and fails only at Extract, with 15.
TEST_F(ArchiveTest, DamagedEntrySizesAreRefused) {
    Archive a;
    ASSERT_EQ(a.Open(archive, folder), S_OK);
    ASSERT_EQ(a.Add("20240101", false, nullptr), S_OK);
    a.Close();
    const std::string bytes = ReadAll(archive);
    using Entry = logbook::ArchiveEntryHeader;
    const struct {
        const char* damage;
        size_t field;  // offset in the first entry's header
        std::uint32_t value;
        size_t width;
        bool opens;   // the damage shows only when the day is unpacked
        LONG error;
    } cases[] = {
        {"packed record file size beyond the file", offsetof(Entry, lbkPacked), 0x7FFFFFF0u, 4, false, 5},
        {"packed remark file size beyond the file", offsetof(Entry, lbtPacked), 0x7FFFFFF0u, 4, false, 5},
        {"no entry marker", offsetof(Entry, marker), 0, 1, false, 5},
        {"a record file size the packed data does not give back", offsetof(Entry, lbkSize), 129, 4, true, 15},
    };
    for (const auto& c : cases) {
        std::string damaged = bytes;
        std::memcpy(&damaged[sizeof(logbook::ArchiveHeader) + c.field], &c.value, c.width);
        WriteAll(archive, damaged);
        if (c.opens) {
            ASSERT_EQ(a.Open(archive, folder), S_OK) << c.damage;
            EXPECT_EQ(a.Extract("20240101", false, nullptr), E_FAIL) << c.damage;
        } else {
            EXPECT_EQ(a.Open(archive, folder), E_FAIL) << c.damage;
        }
        EXPECT_EQ(a.ErrorCode(), c.error) << c.damage;
        // Closed after every case, so the next case's Open starts from nothing.
        a.Close();
    }
}

TEST_F(ArchiveTest, ComClassFiresProgress) {
    auto arc = logbook::CLogbookArchiver::MakeObject();
    auto sink = EventSink::MakeObject();
    ASSERT_NE(Advise(static_cast<ILogbookArchiver*>(arc.get()), DIID__ILogbookArchiverEvents,
                     static_cast<IDispatch*>(sink.get())),
              0u);
    const zl::Bstr file = zl::Bstr::FromAnsi(archive);
    const zl::Bstr log = zl::Bstr::FromAnsi(folder);
    const zl::Bstr names = zl::Bstr::FromAnsi("20240101|20240102|20240103");
    ASSERT_EQ(arc->Open(file.get(), log.get()), S_OK);
    ASSERT_EQ(arc->Add(names.get(), 0), S_OK);
    // Three names give progress 100 * k / 3 truncated: 33, 66, 100.
    EXPECT_EQ(sink->events, (std::vector<std::string>{"1|33", "1|66", "1|100"}));
    zl::Bstr all;
    ASSERT_EQ(arc->GetNames(all.put()), S_OK);
    EXPECT_EQ(all.ansi(), "20240101|20240102|20240103");
    zl::Bstr text;
    const zl::Bstr none = zl::Bstr::FromAnsi("20240109");
    EXPECT_EQ(arc->Delete(none.get()), E_FAIL);
    ASSERT_EQ(arc->get_ErrorString(text.put()), S_OK);
    // A refused Delete leaves its message in ErrorString for the COM caller.
    EXPECT_EQ(text.ansi(), "No such file in archive");
}

TEST_F(ArchiveTest, TheEntryCountNeverWraps) {
    // An archive that holds 65535 (empty) entries takes no further day.
    std::string bytes("\x4C\x42\x41\x02\xFF\xFF", 6);
    logbook::ArchiveEntryHeader h{};
    h.marker = 0xAE;
    std::memcpy(h.name, "19990101", 8);
    for (int i = 0; i < 65535; ++i) bytes.append(reinterpret_cast<const char*>(&h), sizeof h);
    WriteAll(archive, bytes);
    Archive a;
    ASSERT_EQ(a.Open(archive, folder), S_OK);
    LONG size = 0;
    a.get_Size(&size);
    EXPECT_EQ(size, 65535);
    // One more day would need a count of 65536, so Add fails with 13 and leaves the file byte for
    // byte as it was.
    EXPECT_EQ(a.Add("20240101", false, nullptr), E_FAIL);
    EXPECT_EQ(a.ErrorCode(), 13);
    a.Close();
    EXPECT_EQ(ReadAll(archive), bytes);
}

TEST_F(ArchiveTest, ANameByIndexThroughDispatchNeedsAPlaceToGo) {
    auto arc = logbook::CLogbookArchiver::MakeObject();
    const zl::Bstr file = zl::Bstr::FromAnsi(archive), path = zl::Bstr::FromAnsi(folder);
    const zl::Bstr day = zl::Bstr::FromAnsi("20240101");
    ASSERT_EQ(arc->Open(file.get(), path.get()), S_OK);
    ASSERT_EQ(arc->Add(day.get(), 0), S_OK);
    IDispatch* d = static_cast<ILogbookArchiver*>(arc.get());
    // Arguments are passed last-first, so args[1] is the first parameter, the out slot, and
    // args[0] the index 0; out is passed by value, so setting its pointer between calls changes
    // what each call gets.
    auto invoke = [&](VARIANT out) {
        VARIANT args[2] = {logbook::VarI4(0), out};  // last-first
        DISPPARAMS p{args, nullptr, 2, 0};
        return d->Invoke(7, GUID{}, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
    };
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_BYREF | VT_BSTR;  // a reference to nowhere
    // A by-reference BSTR with no pointer behind it is refused with DISP_E_TYPEMISMATCH rather
    // than written through.
    EXPECT_EQ(invoke(out), DISP_E_TYPEMISMATCH);
    BSTR name = nullptr;
    out.pbstrVal = &name;
    ASSERT_EQ(invoke(out), S_OK);
    EXPECT_EQ(zl::BstrToAnsi(name), "20240101");
    // The name written into the caller's BSTR belongs to the caller, who frees it.
    SysFreeString(name);
    zl::Variant slot;
    // A by-reference VARIANT receives a VT_BSTR.
    out.vt = VT_BYREF | VT_VARIANT;
    out.pvarVal = slot.put();
    ASSERT_EQ(invoke(out), S_OK);
    ASSERT_EQ(slot.vt(), VT_BSTR);
    EXPECT_EQ(zl::BstrToAnsi(slot.ptr()->bstrVal), "20240101");
}

// Adding with delete: a day that grew since it was archived is packed again
// before its files go; a day the archive holds as it is just goes; without
// delete the stored day stays as it was.
TEST_F(ArchiveTest, AddWithDeletePacksAGrownDayAgain) {
    Archive a;
    ASSERT_EQ(a.Open(archive, folder), S_OK);
    ASSERT_EQ(a.Add("20240101|20240102", false, nullptr), S_OK);
    const std::string grown = std::string(128, 'a') + std::string(64, 'A');
    MakeDay("20240101", grown, "remark one, remark two");
    // Without delete, a day the archive already holds is left as stored even though its files have
    // grown.
    ASSERT_EQ(a.Add("20240101", false, nullptr), S_OK);  // not deleting: nothing replaced
    const std::string unchanged = ReadAll(archive);
    // With delete, the grown 20240101 is packed again and the unchanged 20240102 is only removed,
    // so the archive bytes change.
    ASSERT_EQ(a.Add("20240101|20240102", true, nullptr), S_OK);
    EXPECT_FALSE(std::filesystem::exists(folder + "/20240101.lbk"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/20240101.lbt"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/20240102.lbk"));
    EXPECT_EQ(Names(a), "20240101|20240102");
    EXPECT_NE(ReadAll(archive), unchanged);
    // Opened again, the archive gives back the day as it was when deleted.
    a.Close();
    ASSERT_EQ(a.Open(archive, folder), S_OK);
    ASSERT_EQ(a.Extract("20240101|20240102", false, nullptr), S_OK);
    EXPECT_EQ(ReadAll(folder + "/20240101.lbk"), grown);
    EXPECT_EQ(ReadAll(folder + "/20240101.lbt"), "remark one, remark two");
    EXPECT_EQ(ReadAll(folder + "/20240102.lbk"), std::string(64, 'b'));

    // When the new copy cannot be made, the grown day's files stay.
    MakeDay("20240101", grown + std::string(64, 'B'), "three");
    const std::string before = ReadAll(archive);
    zl::faults::Arm("crypt.compress", 0, E_FAIL, 100);
    EXPECT_EQ(a.Add("20240101", true, nullptr), E_FAIL);
    // Faults are cleared before the checks so the reads below are not affected.
    zl::faults::Reset();
    EXPECT_EQ(ReadAll(folder + "/20240101.lbk"), grown + std::string(64, 'B'));
    EXPECT_EQ(ReadAll(archive), before);
}

// Day names need not be dates; a name longer than an entry keeps is
// refused, as are names with path parts.
TEST_F(ArchiveTest, DayNamesTheArchiveTakes) {
    MakeDay("202402010", std::string(64, 'n'), "nine");
    MakeDay("Monday", std::string(64, 'm'), "");
    Archive a;
    ASSERT_EQ(a.Open(archive, folder), S_OK);
    ASSERT_EQ(a.Add("Monday", true, nullptr), S_OK);
    // A nine-character name does not fit an entry's eight name bytes and fails with 18; its files
    // stay.
    EXPECT_EQ(a.Add("202402010", true, nullptr), E_FAIL);
    EXPECT_EQ(a.ErrorCode(), 18);
    EXPECT_EQ(Names(a), "Monday");
    EXPECT_EQ(ReadAll(folder + "/202402010.lbk"), std::string(64, 'n'));
    EXPECT_FALSE(std::filesystem::exists(folder + "/Monday.lbk"));
    // Names match without regard to case, and the extracted files take the spelling that was asked
    // for.
    ASSERT_EQ(a.Extract("MONDAY", false, nullptr), S_OK);
    EXPECT_EQ(ReadAll(folder + "/MONDAY.lbk"), std::string(64, 'm'));
    // Each name with path parts fails Add with 9 and Extract with 17, so none reaches a path.
    for (const char* bad : {"..", ".", "../20240101", "..\\20240101", "C:20240101", "sub/20240101"}) {
        EXPECT_EQ(a.Add(bad, false, nullptr), E_FAIL) << bad;
        EXPECT_EQ(a.ErrorCode(), 9) << bad;
        EXPECT_EQ(a.Extract(bad, false, nullptr), E_FAIL) << bad;
        EXPECT_EQ(a.ErrorCode(), 17) << bad;
    }
}

// A script adds a day with delete, then a day whose name agrees with it in
// its first eight characters or differs only in letter case: the second is
// refused and keeps its files, and the first comes back as it was stored.
TEST_F(ArchiveTest, TwoDaysNeverShareAnEntry) {
    MakeDay("20240101.old", std::string(40, 'o'), "old");
    MakeDay("Monday", std::string(64, 'm'), "first");
    MakeDay("MONDAY", std::string(32, 'M'), "second");
    auto arc = logbook::CLogbookArchiver::MakeObject();
    IDispatch* d = static_cast<ILogbookArchiver*>(arc.get());
    // A failure reaches a script as an exception carrying the member's result.
    auto call = [&](const char* member, std::vector<VARIANT> args) {
        const auto r = zltest::ScriptCall(d, zltest::IdOf(d, member), DISPATCH_METHOD, std::move(args));
        // Failures arrive as DISP_E_EXCEPTION, so the scode is taken to compare the member's own
        // HRESULT.
        return r.hr == DISP_E_EXCEPTION ? r.scode : r.hr;
    };
    auto error = [&] {
        const auto r = zltest::ScriptCall(d, zltest::IdOf(d, "ErrorCode"), DISPATCH_PROPERTYGET, {});
        return r.result.ptr()->lVal;
    };
    ASSERT_EQ(call("Open", {zltest::Str(archive.c_str()), zltest::Str(folder.c_str())}), S_OK);
    ASSERT_EQ(call("Add", {zltest::Str("20240101|Monday"), zltest::I4(1)}), S_OK);
    EXPECT_FALSE(std::filesystem::exists(folder + "/20240101.lbk"));

    // This name is longer than an entry keeps and fails with 18 before anything is deleted.
    EXPECT_EQ(call("Add", {zltest::Str("20240101.old"), zltest::I4(1)}), E_FAIL);
    EXPECT_EQ(error(), 18);
    // MONDAY differs from the stored Monday only in case and is refused with 19 whether or not
    // delete is asked.
    for (int del : {1, 0}) {
        EXPECT_EQ(call("Add", {zltest::Str("MONDAY"), zltest::I4(del)}), E_FAIL) << del;
        EXPECT_EQ(error(), 19) << del;
    }
    const auto text = zltest::ScriptCall(d, zltest::IdOf(d, "ErrorString"), DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(zl::BstrToAnsi(text.result.ptr()->bstrVal), "Another day is archived under this name.");
    EXPECT_EQ(ReadAll(folder + "/20240101.old.lbk"), std::string(40, 'o'));
    EXPECT_EQ(ReadAll(folder + "/MONDAY.lbt"), "second");

    // The stored days are the first ones.  (Paths match without regard to
    // case where the exact name is missing, so MONDAY goes before Monday
    // comes back.)
    std::filesystem::remove(folder + "/MONDAY.lbk");
    std::filesystem::remove(folder + "/MONDAY.lbt");
    ASSERT_EQ(call("Extract", {zltest::Str("20240101|Monday"), zltest::I4(0)}), S_OK);
    // The extracted day holds the bytes from SetUp, not those of 20240101.old.
    EXPECT_EQ(ReadAll(folder + "/20240101.lbk"), std::string(128, 'a'));
    EXPECT_EQ(ReadAll(folder + "/20240101.lbt"), "remark one");
    EXPECT_EQ(ReadAll(folder + "/Monday.lbt"), "first");
}
