/*
 * Tests of the logbook's error reporting. When a store, archiver, helper or converter call fails,
 * the thread's last error is set to 0x20000000 and an entry is pushed on the error stack. With
 * LogZLCL under HKLM\SOFTWARE\Zelmar set, the tests show either a line written to the log file
 * that LogFileZLCL (and KeyPath) names, or an Abort/Retry/Ignore box. Each test writes the
 * registry values it needs, and TearDown deletes them and restores the default box. Fault points
 * armed through zl::faults make the log file fail, to show that logging never changes a call's
 * result.
 */
#include "ErrorReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>
#include <stdexcept>

#include "ArchiveClasses.h"
#include "DateRecordsetClass.h"
#include "DayStore.h"
#include "TestSupport.h"
#include "logbook/JournalClasses.h"
#include "platform/comrt.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "platform/com_call.h"
#include "platform/faults.h"
#include "platform/lasterror.h"
#include "platform/windows.h"

using namespace toolkit::base;

using namespace journal_test;

namespace {

// Writes value as the 4-byte REG_DWORD LogZLCL; the tests use 1 to get a log line and 4 to get the
// error box. The ASSERT only returns from this helper, so the calling test goes on if the key
// cannot be made.
void SetSwitch(DWORD value) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              0);
    RegSetValueExA(key, "LogZLCL", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
}

class ErrorReport : public ::testing::Test {
protected:
    // Deletes both values whether or not the test set them, so no test sees another's switch or
    // log file. The box handler is cleared because a test's lambda captures that test's locals.
    void TearDown() override {
        HKEY key = 0;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar", 0, KEY_ALL_ACCESS, &key) == 0) {
            RegDeleteValueA(key, "LogZLCL");
            RegDeleteValueA(key, "LogFileZLCL");
            RegCloseKey(key);
        }
        logbook::SetErrorBoxHandler(nullptr);
    }
    TempFolder dir;
};

}  // namespace

// TearDown has already removed LogZLCL, so this runs with the switch off, yet the thread mark is
// still set.
TEST_F(ErrorReport, NothingWithoutTheSwitchAndTheThreadMark) {
    logbook::DayStore s;
    // Cleared first, so the check below sees the mark set by Move and not a leftover value.
    SetLastError(0);
    EXPECT_EQ(s.Move(0), E_FAIL);  // not open
    EXPECT_EQ(GetLastError(), 0x20000000u);
    // An Open that fails in a nested step reports there and again above.
    const size_t before = s.Errors().Errors().size();
    // The stack grows by exactly one entry for the whole failed Open, and that entry pairs E_FAIL
    // with 0.
    EXPECT_EQ(s.Open("select * from Logbook", dir.file("missing"), 45000), E_FAIL);
    EXPECT_EQ(s.Errors().Errors().size(), before + 1);
    EXPECT_EQ(s.Errors().Errors().back(), (std::pair<HRESULT, DWORD>(E_FAIL, 0)));
}

// A bare file name is joined to KeyPath: with KeyPath "<dir>\" and LogFileZLCL "journal.log" the
// path is "<dir>\journal.log".
TEST_F(ErrorReport, LogLineGoesToTheNamedFile) {
    RegistryKeyPath zelmar(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(zelmar.writeString(nullptr, "LogFileZLCL", "journal.log"));
    ASSERT_TRUE(zelmar.writeString("Pelagonv3\\Enum", "KeyPath", (dir.path() + "\\").c_str()));
    EXPECT_EQ(logbook::GetErrorLogPath(), dir.path() + "\\journal.log");
    SetSwitch(1);
    logbook::DayStore s;
    EXPECT_EQ(s.Move(0), E_FAIL);
    const std::string line = ReadAll(dir.file("journal.log"));
    // The line holds a dd.mm.yyyy hh:mm stamp, the source file, Class::Method, a line number, the
    // thread mark 20000000 in hex, the empty text and E_FAIL as 0x80004005.
    EXPECT_TRUE(std::regex_match(line, std::regex("Error: \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d file:CDateRecordset\\.cpp "
                                                  "CDateRecordset::Move line:\\d+ code:20000000 text:'' "
                                                  "hres:0x80004005\n")))
        << line;
    // A full path is taken as it is.
    ASSERT_TRUE(zelmar.writeString(nullptr, "LogFileZLCL", dir.file("other.log").c_str()));
    // A value that already has a drive and directory ignores KeyPath.
    EXPECT_EQ(logbook::GetErrorLogPath(), dir.file("other.log"));
}

// Each class's failures name its source by the name the log's readers know,
// beside the class and the method, whatever the file is called here.
TEST_F(ErrorReport, EachClassNamesItsSource) {
    RegistryKeyPath zelmar(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(zelmar.writeString(nullptr, "LogFileZLCL", dir.file("journal.log").c_str()));
    SetSwitch(1);
    const zl::Bstr missing = zl::Bstr::FromAnsi(dir.file("missing"));
    const zl::Bstr folder = zl::Bstr::FromAnsi(dir.path());
    auto store = logbook::CDateRecordset::MakeObject();
    auto archiver = logbook::CLogbookArchiver::MakeObject();
    auto helper = logbook::CLogbookHelper::MakeObject();
    auto converter = logbook::CLogbookConverter::MakeObject();
    const struct {
        std::function<HRESULT()> fail;
        const char* names;
    } cases[] = {
        {[&] { return store->Move(0); }, "file:CDateRecordset.cpp CDateRecordset::Move "},
        {[&] { return store->Open(zl::Bstr::FromAnsi("select").get(), folder.get(), 45000); },
         "file:cDateRecordsetFilter.cpp cDateRecordset::put_SQL "},
        {[&] {
             // The out pointer starts null; the call is expected to fail with E_FAIL either way.
             BSTR names = nullptr;
             return archiver->GetNames(&names);
         },
         "file:LogbookArchiver.cpp CLogbookArchiver::GetNames "},
        {[&] { return helper->Open(missing.get()); }, "file:LogbookHelper.cpp CLogbookHelper::Open "},
        {[&] { return converter->Convert(missing.get(), folder.get(), 0); },
         "file:LogbookConverter.cpp CLogbookConverter::Convert "},
    };
    // The log is deleted before each case so find() only sees that case's line; on the first pass
    // the file may not exist, and remove's failure is ignored.
    for (const auto& c : cases) {
        std::remove(dir.file("journal.log").c_str());
        EXPECT_EQ(c.fail(), E_FAIL) << c.names;
        EXPECT_NE(ReadAll(dir.file("journal.log")).find(c.names), std::string::npos)
            << c.names << "\n" << ReadAll(dir.file("journal.log"));
    }
}

// Arming "files.open" or "files.write" makes the log file fail; Move must still return E_FAIL and
// push exactly one stack entry, and the file must stay empty.
TEST_F(ErrorReport, ALogFileThatFailsStopsNothing) {
    RegistryKeyPath zelmar(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(zelmar.writeString(nullptr, "LogFileZLCL", dir.file("failing.log").c_str()));
    SetSwitch(1);
    logbook::DayStore s;
    for (const char* point : {"files.open", "files.write"}) {
        zl::faults::Arm(point, 0);
        const size_t before = s.Errors().Errors().size();
        EXPECT_EQ(s.Move(0), E_FAIL) << point;
        EXPECT_EQ(s.Errors().Errors().size(), before + 1) << point;
        EXPECT_EQ(ReadAll(dir.file("failing.log")), "") << point;
        // Reset before the next point and before the run after the loop, so that run writes a
        // non-empty line and shows the empty file came from the fault.
        zl::faults::Reset();
    }
    EXPECT_EQ(s.Move(0), E_FAIL);
    EXPECT_NE(ReadAll(dir.file("failing.log")), "");
}

// The handler hands out the answers in order, one per box, so the list must hold an answer for
// every box the call shows.
TEST_F(ErrorReport, BoxRetriesAndIgnores) {
    SetSwitch(4);
    std::vector<int> answers = {logbook::IDRETRY, logbook::IDABORT};
    std::vector<std::string> boxes;
    logbook::SetErrorBoxHandler([&](const std::string& text, const char* caption, unsigned style) {
        EXPECT_STREQ(caption, "ZLCL Error");
        EXPECT_EQ(style, 0x42012u);
        boxes.push_back(text);
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    });
    logbook::DayStore s;
    // Retry runs the failing step again, which fails and shows a second box; Abort then ends the
    // call with E_FAIL, hence two boxes.
    EXPECT_EQ(s.Move(0), E_FAIL);  // Retry runs it again, the failure persists, Abort
    ASSERT_EQ(boxes.size(), 2u);
    // rfind at position 0 tests that the box text starts with the file and method, without the
    // log's "file:" prefix.
    EXPECT_EQ(boxes[0].rfind("CDateRecordset.cpp CDateRecordset::Move line:", 0), 0u) << boxes[0];
    answers = {logbook::IDIGNORE};
    // Ignore turns the failure into S_OK.
    EXPECT_EQ(s.Move(0), S_OK);  // Ignore makes it succeed
}

// Without a replacement the error box is the window system's message box,
// with its caption, the error icon and Abort, Retry and Ignore.
TEST_F(ErrorReport, BoxIsTheWindowSystemsMessageBox) {
    SetSwitch(4);
    logbook::SetErrorBoxHandler(nullptr);
    std::vector<std::string> captions, buttons;
    // The hook reads the caption and the text of every child with a positive control id (the
    // buttons, in child order), then posts the window system's own ::IDIGNORE, not
    // logbook::IDIGNORE, to close the box.
    zl::SetMessageBoxHook([&](HWND box) {
        // Texts longer than 63 characters are cut off, which is enough for the caption and the
        // button labels.
        char text[64] = {};
        GetWindowTextA(box, text, sizeof text);
        captions.push_back(text);
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetDlgCtrlID(c) > 0) {
                GetWindowTextA(c, text, sizeof text);
                buttons.push_back(text);
            }
        EXPECT_TRUE(GetWindowLongA(box, GWL_EXSTYLE) & LONG(WS_EX_TOPMOST));
        PostMessageA(box, WM_COMMAND, ::IDIGNORE, 0);
    });
    logbook::DayStore s;
    EXPECT_EQ(s.Move(0), S_OK);  // Ignore
    // Unhooked before the checks, so a failed expectation cannot leave the hook in place for later
    // tests.
    zl::SetMessageBoxHook(nullptr);
    EXPECT_EQ(captions, std::vector<std::string>{"ZLCL Error"});
    EXPECT_EQ(buttons, (std::vector<std::string>{"&Abort", "&Retry", "&Ignore"}));
}

// Every way a body can end, through the frame: what the method returns, and
// whether and how the failure reaches the error stack and the log line.
TEST_F(ErrorReport, FrameReportsThrownFailuresOnly) {
    RegistryKeyPath zelmar(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(zelmar.writeString(nullptr, "LogFileZLCL", dir.file("frame.log").c_str()));
    SetSwitch(1);
    using Body = std::function<void(logbook::ErrorFrame&)>;
    // RunFrame gets this line as the frame's first line, so a failure reported on the next line
    // logs as line:1; the lambda must stay directly below.
    const int firstLine = __LINE__;
    // JOURNAL_FAIL stops the body at its own line; thrown exceptions carry no line and log
    // line:-1.
    const Body failAtLine = [](logbook::ErrorFrame& f) { JOURNAL_FAIL(f, E_INVALIDARG); };  // line 1
    const struct {
        const char* what;
        Body body;
        HRESULT hr;
        bool reported;
        const char* line;  // the log line's "line:… code:… text:'…'" part
    } cases[] = {
        {"failing line", failAtLine, E_INVALIDARG, true, "line:1 code:20000000 text:''"},
        {"COM error", [](logbook::ErrorFrame&) { throw zl::ComError(E_ACCESSDENIED, "denied"); }, E_ACCESSDENIED,
         true, "line:-1 code:20000000 text:'denied'"},
        {"base library error", [](logbook::ErrorFrame&) { throw cErr(ZL_E_FILE_READ); }, HRESULT(ZL_E_FILE_READ),
         true, "line:-1 code:20000000 text:''"},
        {"no memory", [](logbook::ErrorFrame&) { throw std::bad_alloc(); }, E_OUTOFMEMORY, true,
         "line:-1 code:20000000 text:''"},
        {"anything else", [](logbook::ErrorFrame&) { throw std::runtime_error("odd"); }, E_UNEXPECTED, true,
         "line:-1 code:20000000 text:''"},
        {"failure returned", [](logbook::ErrorFrame& f) { f.result = E_FAIL; }, E_FAIL, false, ""},
        {"success", [](logbook::ErrorFrame& f) { f.result = S_FALSE; }, S_FALSE, false, ""},
    };
    // One stack shared by all cases; the count is taken before each case, so only that case's
    // growth is checked.
    logbook::ErrorStack stack;
    for (const auto& c : cases) {
        std::remove(dir.file("frame.log").c_str());
        const size_t before = stack.Errors().size();
        // ComError keeps its HRESULT and text, cErr its code, bad_alloc becomes E_OUTOFMEMORY and
        // any other exception E_UNEXPECTED; a result set without throwing is returned as it is and
        // never reported.
        const HRESULT hr = logbook::RunFrame(stack, "CFrame", "Frame.cpp", "Run", firstLine, c.body);
        EXPECT_EQ(hr, c.hr) << c.what;
        EXPECT_EQ(stack.Errors().size(), before + (c.reported ? 1 : 0)) << c.what;
        const std::string line = ReadAll(dir.file("frame.log"));
        // Because the log was removed before the run, an empty read proves nothing was written for
        // an unreported case.
        if (!c.reported) {
            EXPECT_EQ(line, "") << c.what;
            continue;
        }
        EXPECT_EQ(stack.Errors().back().first, c.hr) << c.what;
        EXPECT_NE(line.find("file:Frame.cpp CFrame::Run " + std::string(c.line)), std::string::npos)
            << c.what << ": " << line;
    }
}

// Writing the log line keeps the thread's mark that the caller reads.
TEST_F(ErrorReport, TheThreadMarkOutlivesTheLogLine) {
    // Writing the file could change the thread's last error, so the mark is checked after a run
    // that really logs.
    RegistryKeyPath zelmar(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(zelmar.writeString(nullptr, "LogFileZLCL", dir.file("mark.log").c_str()));
    SetSwitch(1);
    logbook::DayStore s;
    SetLastError(0);
    EXPECT_EQ(s.Move(0), E_FAIL);
    EXPECT_EQ(GetLastError(), 0x20000000u);
    EXPECT_NE(ReadAll(dir.file("mark.log")), "");
    // The log file cannot be opened: the mark still holds.
    ASSERT_TRUE(zelmar.writeString(nullptr, "LogFileZLCL", dir.file("missing\\mark.log").c_str()));
    SetLastError(0);
    EXPECT_EQ(s.Move(0), E_FAIL);
    EXPECT_EQ(GetLastError(), 0x20000000u);
}

// Where the log goes: a drive and a directory, or a native "/" path, are
// full paths; what a value lacks of drive and directory comes from KeyPath.
TEST_F(ErrorReport, TheLogPathTakesWhatItLacksFromKeyPath) {
    // Traced examples: "x.log" with "D:\data" gets the missing separator, giving "D:\data\x.log";
    // "C:x.log" keeps its drive and takes KeyPath's directory, giving "C:\data\x.log"; an empty
    // KeyPath or an empty value gives an empty path.
    RegistryKeyPath zelmar(HKEY_LOCAL_MACHINE);
    const struct {
        const char* file;
        const char* keyPath;
        const char* path;
    } cases[] = {
        {"\\logs\\x.log", "D:\\data\\", "D:\\logs\\x.log"},  // rooted, no drive: KeyPath's drive
        {"\\logs\\x.log", "", ""},
        {"/var/log/x.log", "D:\\data\\", "/var/log/x.log"},
        {"x.log", "D:\\data", "D:\\data\\x.log"},
        {"C:x.log", "D:\\data\\", "C:\\data\\x.log"},
        {"C:\\logs\\x.log", "D:\\data\\", "C:\\logs\\x.log"},
        {"", "D:\\data\\", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(zelmar.writeString(nullptr, "LogFileZLCL", c.file));
        ASSERT_TRUE(zelmar.writeString("Pelagonv3\\Enum", "KeyPath", c.keyPath));
        EXPECT_EQ(logbook::GetErrorLogPath(), c.path) << c.file << " with " << c.keyPath;
    }
    // TearDown does not touch Pelagonv3, so the KeyPath written here is removed before other tests
    // read it.
    zelmar.deleteKeyTree("Pelagonv3");
}

// A closed catalogue's calls, made as a host makes them, still start by
// clearing the thread's mark: a caller reading it after S_FALSE must not see
// an earlier call's failure.
TEST_F(ErrorReport, AClosedCatalogueClearsTheThreadMark) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Registers the classes in this process so that CoCreateInstance below finds
    // CLSID_LogbookHelper without system registration.
    ASSERT_EQ(logbook::RegisterClassesInProcess(), S_OK);
    ComPtr<IDispatch> helper;
    ASSERT_EQ(CoCreateInstance(CLSID_LogbookHelper, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid,
                               helper.put_void()),
              S_OK);
    const zl::Bstr names = zl::Bstr::FromAnsi("20240101");
    VARIANT day;
    VariantInit(&day);
    day.vt = VT_BSTR;
    day.bstrVal = names.get();
    const struct {
        const char16_t* name;
        std::vector<VARIANT> args;  // last argument first
    } cases[] = {
        {u"Refresh", {}},
        {u"Close", {}},
        {u"GetDateStringByIndex", {I4(0)}},
        {u"GetDateStampByIndex", {I4(0)}},
        {u"GetDateStrings", {}},
        {u"Delete", {day}},
    };
    for (const auto& c : cases) {
        std::u16string name(c.name);
        LPOLESTR text[] = {name.data()};
        DISPID id = -1;
        // GUID{} is the null interface id that IDispatch lookups take.
        ASSERT_EQ(helper->GetIDsOfNames(GUID{}, text, 1, 0, &id), S_OK);
        // Copied because DISPPARAMS needs a non-const pointer to the arguments.
        std::vector<VARIANT> args = c.args;
        DISPPARAMS p{args.data(), nullptr, UINT(args.size()), 0};
        zl::Variant result;
        SetLastError(0x20000000u | 5);  // an earlier call's failure
        // The helper was never opened, so each member returns S_FALSE, and each must still have
        // reset the last error to 0.
        EXPECT_EQ(helper->Invoke(id, GUID{}, 0, DISPATCH_METHOD, &p, result.put(), nullptr, nullptr), S_FALSE)
            << std::string(name.begin(), name.end());
        EXPECT_EQ(GetLastError(), 0u) << std::string(name.begin(), name.end());
    }
    // Released before the classes are revoked and COM is shut down.
    helper.reset();
    logbook::RevokeClassesInProcess();
    CoUninitialize();
}

// As a host calls the day store: a remark that cannot be written is
// reported under Update (a record that cannot be written only fails it), and
// MoveFirst, MoveLast, MoveNext and MovePrevious report a failure under
// their own names as well as under Move.
TEST_F(ErrorReport, StoreFailuresAreReportedUnderTheMembersCalled) {
    RegistryKeyPath zelmar(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(zelmar.writeString(nullptr, "LogFileZLCL", dir.file("journal.log").c_str()));
    SetSwitch(1);
    auto store = logbook::CDateRecordset::MakeObject();
    IDispatch* d = static_cast<IDateRecordset*>(store.get());
    // Callers list arguments in call order; the reverse puts them last-first as DISPPARAMS needs,
    // so {I4(0), I4(7)} becomes rgvarg[0]=7 and rgvarg[1]=0.
    const auto call = [&](const char16_t* member, std::vector<VARIANT> args = {}) {
        std::u16string name(member);
        LPOLESTR names[] = {name.data()};
        DISPID id = -1;
        EXPECT_EQ(d->GetIDsOfNames(GUID{}, names, 1, 0, &id), S_OK);
        std::reverse(args.begin(), args.end());
        DISPPARAMS p{args.data(), nullptr, UINT(args.size()), 0};
        zl::Variant result;
        return d->Invoke(id, GUID{}, 0, DISPATCH_METHOD, &p, result.put(), nullptr, nullptr);
    };
    const zl::Variant sql(zl::Bstr::FromAnsi("select * from Logbook"));
    const zl::Variant folder(zl::Bstr::FromAnsi(dir.path()));
    const zl::Variant remark(zl::Bstr::FromAnsi("lost"));
    // A failingWrite of -1 arms nothing; otherwise that write fails during Update only, since the
    // faults are reset right after.
    const auto add = [&](const VARIANT* text, int failingWrite) {
        EXPECT_EQ(call(u"AddNew"), S_OK);
        EXPECT_EQ(call(u"PutValue", {I4(0), I4(7)}), S_OK);
        if (text) { EXPECT_EQ(call(u"PutValue", {I4(9), *text}), S_OK); }
        if (failingWrite >= 0) zl::faults::Arm("files.write", failingWrite);
        const HRESULT hr = call(u"Update");
        zl::faults::Reset();
        return hr;
    };
    // The trailing space keeps "Move" from matching "MoveNext" or "MoveFirst".
    const auto logged = [&](const std::string& names) {
        return ReadAll(dir.file("journal.log")).find("file:CDateRecordset.cpp CDateRecordset::" + names + " ") !=
               std::string::npos;
    };
    ASSERT_EQ(call(u"Open", {*sql.ptr(), *folder.ptr(), Date(39813.0)}), S_OK);
    // This first record makes the day's files, so the later Updates only write into them.
    ASSERT_EQ(add(nullptr, -1), S_OK);  // the day's files are made
    std::remove(dir.file("journal.log").c_str());
    EXPECT_EQ(add(remark.ptr(), 0), E_FAIL);  // the remark is the first write
    EXPECT_TRUE(logged("Update")) << ReadAll(dir.file("journal.log"));

    // Closing and reopening starts each scenario from a freshly opened store.
    ASSERT_EQ(call(u"Close"), S_OK);
    ASSERT_EQ(call(u"Open", {*sql.ptr(), *folder.ptr(), Date(39813.0)}), S_OK);
    std::remove(dir.file("journal.log").c_str());
    EXPECT_EQ(add(nullptr, 0), E_FAIL);  // the record itself
    EXPECT_FALSE(logged("Update")) << ReadAll(dir.file("journal.log"));

    ASSERT_EQ(call(u"Close"), S_OK);
    ASSERT_EQ(call(u"Open", {*sql.ptr(), *folder.ptr(), Date(39813.0)}), S_OK);
    // MoveNext from the last record steps one past the end and returns S_FALSE; only a second
    // MoveNext fails.
    ASSERT_EQ(call(u"MoveLast"), S_OK);
    EXPECT_EQ(call(u"MoveNext"), S_FALSE);
    std::remove(dir.file("journal.log").c_str());
    EXPECT_EQ(call(u"MoveNext"), E_FAIL);  // past the end
    EXPECT_TRUE(logged("Move")) << ReadAll(dir.file("journal.log"));
    EXPECT_TRUE(logged("MoveNext")) << ReadAll(dir.file("journal.log"));
    ASSERT_EQ(call(u"MovePrevious"), S_OK);
    ASSERT_EQ(call(u"MoveFirst"), S_OK);
    EXPECT_EQ(call(u"MovePrevious"), S_FALSE);
    std::remove(dir.file("journal.log").c_str());
    EXPECT_EQ(call(u"MovePrevious"), E_FAIL);  // before the start
    EXPECT_TRUE(logged("MovePrevious")) << ReadAll(dir.file("journal.log"));
    // After RemoveAll there is no record, so both MoveFirst and MoveLast fail and each logs under
    // its own name.
    ASSERT_EQ(call(u"RemoveAll"), S_OK);
    std::remove(dir.file("journal.log").c_str());
    EXPECT_EQ(call(u"MoveFirst"), E_FAIL);  // no record
    EXPECT_EQ(call(u"MoveLast"), E_FAIL);
    EXPECT_TRUE(logged("MoveFirst")) << ReadAll(dir.file("journal.log"));
    EXPECT_TRUE(logged("MoveLast")) << ReadAll(dir.file("journal.log"));
}
