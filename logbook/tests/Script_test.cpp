// Every member of the log book deliverable as a script host calls it: the
// member found by its name in any case, invoked by that DISPID through
// IDispatch, with the argument types a script has (numbers as VT_I2, VT_R8
// or text, its variables passed as VT_VARIANT | VT_BYREF to [out] values).
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <deque>
#include <string>
#include <vector>

#include "ArchiveClasses.h"
#include "DateRecordsetClass.h"
#include "LogBookClass.h"
#include "LogBookGrid.h"
#include "TestSupport.h"
#include "crypt/Crypt.h"
#include "logbook/JournalClasses.h"
#include "platform/comrt.h"
#include "systime/SysTime.h"

using namespace journal_test;

namespace {

// What a script holds: its texts and its variables, alive for the test.
class Script {
public:
    // The Bstr stays in texts_ for the test's life; the VARIANT returned is a plain copy that does
    // not own the string.
    VARIANT Str(const std::string& text) {
        texts_.emplace_back(zl::Bstr::FromAnsi(text));
        return *texts_.back().ptr();
    }
    // A variable passed to an [out] value; Var(i) reads it back.
    VARIANT Out() {
        // A deque keeps earlier elements in place when one is added, so pvarVal handed out before
        // stays valid.
        vars_.emplace_back();
        VARIANT ref;
        VariantInit(&ref);
        // A by-reference VARIANT, so Invoke writes the [out] value into the element held in vars_.
        ref.vt = VT_BYREF | VT_VARIANT;
        ref.pvarVal = vars_.back().put();
        return ref;
    }
    // back counts from the newest variable: Last(2) is the third newest Out() made; back must be
    // below the count of variables.
    const VARIANT& Last(size_t back = 0) { return *vars_[vars_.size() - 1 - back].ptr(); }
    VARIANT Object(IUnknown* p) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_DISPATCH;
        // QueryInterface adds the reference kept in objects_, released by VariantClear in the
        // destructor.
        p->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&v.pdispVal));
        objects_.emplace_back(v);  // owns the reference
        return v;
    }
    ~Script() {
        for (VARIANT& v : objects_) VariantClear(&v);
    }

private:
    // deques, because the VARIANTs handed out point into their elements.
    std::deque<zl::Variant> texts_, vars_;
    std::deque<VARIANT> objects_;
};

// One dispatch call: the name looked up, the DISPID it must map to, the dispatch flag, the
// arguments, and the HRESULT Invoke must return.
struct Member {
    const char* name;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> args;  // in declaration order
    HRESULT expect;
};

// "GetNames" -> "gETnAMES": the name as a script may spell it.
std::u16string ScriptCase(const char* name) {
    std::u16string out;
    // Every letter changes case, so the lookup passes only when names are matched without regard
    // to case.
    for (const char* c = name; *c; ++c)
        out += char16_t(std::isupper(static_cast<unsigned char>(*c)) ? std::tolower(*c) : std::toupper(*c));
    return out;
}

// Maps the name to a DISPID, checks it against the expected one, then invokes with the arguments
// reversed, since IDispatch takes them last-first; failed checks are recorded and the call still
// goes on, so the result returns whatever Invoke left there.
zl::Variant CallAsScript(IDispatch* d, const char* what, const Member& m) {
    std::u16string name = ScriptCase(m.name);
    LPOLESTR names[] = {name.data()};
    DISPID id = -1;
    // GUID{} is the null IID and 0 the locale that IDispatch calls are given.
    EXPECT_EQ(d->GetIDsOfNames(GUID{}, names, 1, 0, &id), S_OK) << what << "." << m.name;
    EXPECT_EQ(id, m.id) << what << "." << m.name;
    std::vector<VARIANT> reversed(m.args.rbegin(), m.args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    const bool isPut = m.flags == DISPATCH_PROPERTYPUT;
    // A property put must name its value argument DISPID_PROPERTYPUT, so that single name is
    // passed only then.
    DISPPARAMS p{reversed.data(), isPut ? &put : nullptr, UINT(reversed.size()), isPut ? 1u : 0u};
    zl::Variant result;
    // 99 is never a valid argument index, so the message shows whether Invoke reported a bad
    // argument.
    UINT argErr = 99;
    EXPECT_EQ(d->Invoke(id, GUID{}, 0, m.flags, &p, result.put(), nullptr, &argErr), m.expect)
        << what << "." << m.name << " (argument " << argErr << ")";
    return result;
}

class ScriptHost : public ::testing::Test {
protected:
    // COM starts apartment-threaded, the log book classes are registered in this process, and a
    // class factory for the crypt class is registered so the archive can create its packer;
    // TearDown undoes these in reverse order.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(logbook::RegisterClassesInProcess(), S_OK);
        logbook::SetRecorderWaits(5000, 10000, 0);
        ComPtr<IClassFactory> packer;  // the archive's outside packer
        ASSERT_EQ(zl::CreateClassFactory(&outside::CreateCrypt, &zl::ThisModule(), IClassFactory::iid,
                                         packer.put_void()),
                  S_OK);
        ASSERT_EQ(zl::RegisterClassObject(CLSID_Crypt, packer.get()), S_OK);
    }
    void TearDown() override {
        zl::RevokeClassObject(CLSID_Crypt);
        logbook::RevokeClassesInProcess();
        CoUninitialize();
    }
    TempFolder dir;
    Script s;
};

}  // namespace

TEST_F(ScriptHost, EveryMemberOfTheDeliverableByDispid) {
    // The day store, through one day's life.
    auto store = logbook::CDateRecordset::MakeObject();
    // The order is a day's life: Open first, a DateStamp put while open answers S_FALSE, one
    // record added and updated, a second added and cancelled, navigation, then Close. Writing
    // "note" through field index 9 and reading it back as "remark" shows index and name reach the
    // same field. MoveNext after MoveLast answers S_FALSE.
    const std::vector<Member> storeMembers = {
        {"Open", 1, DISPATCH_METHOD, {s.Str("select * from Logbook"), s.Str(dir.path()), s.Str("39813.5")}, S_OK},
        {"IsOpened", 4, DISPATCH_PROPERTYGET, {}, S_OK},
        {"DateStamp", 5, DISPATCH_PROPERTYGET, {}, S_OK},
        {"DateStamp", 5, DISPATCH_PROPERTYPUT, {R8(39814)}, S_FALSE},  // open: kept
        {"RecordsCount", 6, DISPATCH_PROPERTYGET, {}, S_OK},
        {"AddNew", 7, DISPATCH_METHOD, {}, S_OK},
        {"PutValue", 8, DISPATCH_METHOD, {s.Str("Class"), I2(3)}, S_OK},
        {"PutValue", 8, DISPATCH_METHOD, {I2(9), s.Str("note")}, S_OK},
        {"Update", 9, DISPATCH_METHOD, {}, S_OK},
        {"AddNew", 7, DISPATCH_METHOD, {}, S_OK},
        {"CancelUpdate", 10, DISPATCH_METHOD, {}, S_OK},
        {"Move", 12, DISPATCH_METHOD, {s.Str("0")}, S_OK},
        {"GetValue", 11, DISPATCH_METHOD, {s.Str("remark")}, S_OK},  // the value is the call's result
        {"MoveFirst", 13, DISPATCH_METHOD, {}, S_OK},
        {"MoveLast", 14, DISPATCH_METHOD, {}, S_OK},
        {"MoveNext", 15, DISPATCH_METHOD, {}, S_FALSE},
        {"MovePrevious", 16, DISPATCH_METHOD, {}, S_OK},
        {"GetBOF", 17, DISPATCH_METHOD, {}, S_OK},
        {"GetBeginOfFile", 18, DISPATCH_METHOD, {}, S_OK},
        {"GetEOF", 19, DISPATCH_METHOD, {}, S_OK},
        {"IsEndOfFile", 20, DISPATCH_METHOD, {}, S_OK},
        {"WriteAndFlush", 22, DISPATCH_PROPERTYPUT, {I2(0)}, S_OK},
        {"WriteAndFlush", 22, DISPATCH_PROPERTYGET, {}, S_OK},
        {"Requery", 3, DISPATCH_METHOD, {}, S_OK},
        {"RemoveAll", 21, DISPATCH_METHOD, {}, S_OK},
        {"Close", 2, DISPATCH_METHOD, {}, S_OK},
    };
    std::string remark;
    for (const Member& m : storeMembers) {
        const zl::Variant result = CallAsScript(static_cast<IDateRecordset*>(store.get()), "DateRecordset", m);
        // GetValue hands back its value as the call's result rather than through an argument.
        if (m.id == 11 && result.vt() == VT_BSTR) remark = zl::BstrToAnsi(result.ptr()->bstrVal);
    }
    EXPECT_EQ(remark, "note");

    // The recorder, started on a clock of its own.
    ComPtr<ISysTime> clock;
    ASSERT_EQ(outside::CreateSysTime(nullptr, ISysTime::iid, clock.put_void()), S_OK);
    // UTC and local time are set to the same value.
    clock->SetTime(45000.5, 45000.5);
    auto book = logbook::CLogBook::MakeObject();
    // ImportFromTxt is given an empty file to read.
    WriteAll(dir.file("in.txt"), "");
    // The clock goes in before Start, and Stop comes last. Add mixes I2, R8 and text arguments
    // that the member must convert. PlayBackCommand answers S_FALSE when nothing is playing, and
    // Move2Archive answers E_NOTIMPL.
    const std::vector<Member> bookMembers = {
        {"ISysTime", 10, DISPATCH_PROPERTYPUT, {s.Object(clock.get())}, S_OK},
        {"TimeZone", 5, DISPATCH_PROPERTYPUT, {s.Str("2")}, S_OK},
        {"AdjustTime", 4, DISPATCH_PROPERTYPUT, {R8(45000.5)}, S_OK},
        {"Start", 1, DISPATCH_METHOD, {s.Str(dir.path())}, S_OK},
        {"Add", 3, DISPATCH_METHOD,
         {I2(4), I2(0), s.Str("29"), R8(1), I2(2), s.Str("3.5"), R8(4), s.Str("by script")}, S_OK},
        {"OpenRecordset", 6, DISPATCH_METHOD, {s.Str("select * from Logbook"), R8(45000)}, S_OK},
        {"DateStamp", 12, DISPATCH_PROPERTYPUT, {s.Str("45000")}, S_OK},
        {"DateStamp", 12, DISPATCH_PROPERTYGET, {}, S_OK},
        {"GetDateStamps", 13, DISPATCH_METHOD, {s.Out(), s.Out(), s.Out()}, S_OK},
        {"ExportToTxt", 14, DISPATCH_METHOD, {s.Str(dir.file("out.txt"))}, S_OK},
        {"ImportFromTxt", 15, DISPATCH_METHOD, {s.Str(dir.file("in.txt"))}, S_OK},
        {"PlayBackStart", 7, DISPATCH_METHOD, {R8(45000.1), s.Str("45000.9"), I2(0)}, S_OK},
        {"PlayBackCommand", 9, DISPATCH_METHOD, {I2(3)}, S_FALSE},  // not playing
        {"PlayBackStop", 8, DISPATCH_METHOD, {}, S_OK},
        {"Move2Archive", 11, DISPATCH_METHOD, {s.Str("")}, E_NOTIMPL},
        {"Stop", 2, DISPATCH_METHOD, {}, S_OK},
    };
    for (const Member& m : bookMembers) {
        CallAsScript(static_cast<ILogBook*>(book.get()), "LogBook", m);
        // The writer answers the commands in its time: each is let through.
        for (int i = 0; i < 50; ++i) {
            MSG msg;
            while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            Sleep(1);
        }
    }
    // Last(2) is the first of GetDateStamps' three variables, since no later Out() had been made
    // yet; it holds the 45000 put into DateStamp.
    EXPECT_EQ(s.Last(2).vt, VT_R8);  // GetDateStamps wrote the main store's day into the script's variable
    EXPECT_EQ(s.Last(2).dblVal, 45000.0);

    // The archive and the catalogue over two days.
    WriteAll(dir.file("20240101.lbk"), std::string(64, 'a'));
    WriteAll(dir.file("20240101.lbt"), "");
    const std::vector<Member> helperMembers = {
        {"Open", 1, DISPATCH_METHOD, {s.Str(dir.path())}, S_OK},
        {"GenNameByDateStamp", 2, DISPATCH_METHOD, {s.Str("45292.75")}, S_OK},
        {"GenDateStampByName", 3, DISPATCH_METHOD, {s.Str("20240101")}, S_OK},
        {"GetDateStringByIndex", 4, DISPATCH_METHOD, {I2(0)}, S_OK},
        {"GetDateStampByIndex", 5, DISPATCH_METHOD, {R8(0)}, S_OK},
        {"GetDateStrings", 6, DISPATCH_METHOD, {}, S_OK},
        {"Refresh", 7, DISPATCH_METHOD, {}, S_OK},
        {"Size", 9, DISPATCH_PROPERTYGET, {}, S_OK},
        {"SortMode", 10, DISPATCH_PROPERTYPUT, {s.Str("0")}, S_OK},
        {"SortMode", 10, DISPATCH_PROPERTYGET, {}, S_OK},
        {"Delete", 11, DISPATCH_METHOD, {s.Str("19990101")}, S_OK},
        {"Close", 8, DISPATCH_METHOD, {}, S_OK},
    };
    auto helper = logbook::CLogbookHelper::MakeObject();
    std::string days, name;
    double stamp = 0;
    for (const Member& m : helperMembers) {
        const zl::Variant r = CallAsScript(static_cast<ILogbookHelper*>(helper.get()), "LogbookHelper", m);
        if (m.id == 6 && r.vt() == VT_BSTR) days = zl::BstrToAnsi(r.ptr()->bstrVal);
        if (m.id == 2 && r.vt() == VT_BSTR) name = zl::BstrToAnsi(r.ptr()->bstrVal);
        // GenNameByDateStamp drops the .75 part of 45292.75, and turning the name back gives the
        // whole day number 45292.0.
        if (m.id == 3 && r.vt() == VT_R8) stamp = r.ptr()->dblVal;
    }
    // GetDateStrings joins the day names with "|".
    EXPECT_EQ(days, "20230315|20240101");
    EXPECT_EQ(name, "20240101");
    EXPECT_EQ(stamp, 45292.0);

    // Extract with R8(1) removes the day from the archive, so the Delete after it fails with
    // E_FAIL; the error and state properties still answer S_OK.
    const std::vector<Member> archiveMembers = {
        {"Open", 1, DISPATCH_METHOD, {s.Str(dir.file("days.arc")), s.Str(dir.path())}, S_OK},
        {"Add", 3, DISPATCH_METHOD, {s.Str("20240101"), I2(0)}, S_OK},
        {"GetNames", 6, DISPATCH_METHOD, {}, S_OK},
        {"GetNameByIndex", 7, DISPATCH_METHOD, {s.Out(), s.Str("0")}, S_OK},
        {"Size", 12, DISPATCH_PROPERTYGET, {}, S_OK},
        {"SortMode", 13, DISPATCH_PROPERTYPUT, {I2(1)}, S_OK},
        {"SortMode", 13, DISPATCH_PROPERTYGET, {}, S_OK},
        {"Flush", 8, DISPATCH_METHOD, {}, S_OK},
        {"Extract", 4, DISPATCH_METHOD, {s.Str("20240101"), R8(1)}, S_OK},
        {"Delete", 5, DISPATCH_METHOD, {s.Str("20240101")}, E_FAIL},  // extracted with removal: gone
        {"ErrorCode", 9, DISPATCH_PROPERTYGET, {}, S_OK},
        {"IsOpen", 10, DISPATCH_PROPERTYGET, {}, S_OK},
        {"ErrorString", 11, DISPATCH_PROPERTYGET, {}, S_OK},
        {"Close", 2, DISPATCH_METHOD, {}, S_OK},
    };
    auto archive = logbook::CLogbookArchiver::MakeObject();
    for (const Member& m : archiveMembers)
        CallAsScript(static_cast<ILogbookArchiver*>(archive.get()), "LogbookArchiver", m);
    // The newest variable at this point is the one GetNameByIndex filled.
    ASSERT_EQ(s.Last().vt, VT_BSTR);  // GetNameByIndex
    EXPECT_EQ(zl::BstrToAnsi(s.Last().bstrVal), "20240101");

    // Converting a file that does not exist fails, and the error properties can still be read
    // afterwards.
    const std::vector<Member> converterMembers = {
        {"Convert", 1, DISPATCH_METHOD, {s.Str(dir.file("none.mdb")), s.Str(dir.path()), I2(0)}, E_FAIL},
        {"ErrorString", 2, DISPATCH_PROPERTYGET, {}, S_OK},
        {"ErrorRecordNumber", 3, DISPATCH_PROPERTYGET, {}, S_OK},
    };
    auto converter = logbook::CLogbookConverter::MakeObject();
    for (const Member& m : converterMembers)
        CallAsScript(static_cast<ILogbookConverter*>(converter.get()), "LogbookConverter", m);

    // The grid without a window: what needs none answers.
    auto grid = logbook::CLogBookGrid::MakeObject();
    // With no window, Open fails, GetPosition answers E_NOINTERFACE and still writes its
    // variables, and the Property get returns a failure code. Initialize, Requery and the
    // RefreshInterval get and put answer S_OK, while Track answers S_FALSE.
    const std::vector<Member> gridMembers = {
        {"Initialize", 3, DISPATCH_METHOD, {s.Object(static_cast<ILogBook*>(book.get()))}, S_OK},
        {"RefreshInterval", 4, DISPATCH_PROPERTYPUT, {s.Str("-1")}, S_OK},
        {"RefreshInterval", 4, DISPATCH_PROPERTYGET, {}, S_OK},
        {"Open", 1, DISPATCH_METHOD, {s.Str("select * from Logbook"), R8(45000)}, E_FAIL},  // no grid yet
        {"Requery", 2, DISPATCH_METHOD, {}, S_OK},
        {"GetPosition", 5, DISPATCH_METHOD, {s.Out(), s.Out()}, E_NOINTERFACE},  // no grid: no position
        {"Track", 6, DISPATCH_PROPERTYGET, {}, S_FALSE},
        {"Property", 7, DISPATCH_PROPERTYPUT, {I2(1), s.Str("x")}, S_OK},
        {"Property", 7, DISPATCH_PROPERTYGET, {s.Str("1")}, HRESULT(0x80040007u)},  // no grid: blank
    };
    for (const Member& m : gridMembers) CallAsScript(static_cast<ILogBookGrid*>(grid.get()), "LogBookGrid", m);
    // The newest variable is GetPosition's second, which it sets to DBL_MAX when there is no
    // position.
    ASSERT_EQ(s.Last().vt, VT_R8);  // GetPosition's variables: the largest double, no position
    EXPECT_EQ(s.Last().dblVal, DBL_MAX);
}
