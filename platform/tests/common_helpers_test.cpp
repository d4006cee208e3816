// The owners of OLE Automation values, the COM method boundary and the
// failure-injection registry.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/com_call.h"
#include "platform/faults.h"
#include "platform/owners.h"
#include "testsupport/process.h"

namespace {

// Follows one string through every owner operation. length() is 9 because it counts UTF-16 units:
// seven Cyrillic letters, a space and a digit. The UTF-8 text needs more bytes than that.
TEST(Owners, BstrConvertsAndOwnsOnce) {
    zl::Bstr a = zl::Bstr::FromUtf8("Маршрут 1");
    EXPECT_EQ(a.length(), 9u);
    EXPECT_EQ(a.utf8(), "Маршрут 1");
    EXPECT_EQ(a.ansi(), "\xCC\xE0\xF0\xF8\xF0\xF3\xF2 1");  // Windows-1251
    // Converting back from the ANSI bytes gives the same UTF-16 text, so these characters survive
    // the round trip through the ANSI code page.
    EXPECT_EQ(zl::Bstr::FromAnsi(a.ansi()).view(), a.view());

    // After the move, a holds null and b alone frees the string.
    zl::Bstr b = std::move(a);
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.utf8(), "Маршрут 1");
    // Copy allocates a separate string: the pointers differ and the text is equal.
    zl::Bstr c = b.Copy();
    EXPECT_NE(c.get(), b.get());
    EXPECT_EQ(c.view(), b.view());

    // Detach gives up ownership and leaves c null. Attach then takes the raw string over, so d
    // frees it exactly once.
    BSTR raw = c.Detach();
    EXPECT_EQ(c.get(), nullptr);
    zl::Bstr d = zl::Bstr::Attach(raw);
    *d.put() = SysAllocString(u"x");  // put frees the old value (ASan checks)
    EXPECT_EQ(d.utf8(), "x");
}

// A null BSTR reads as empty text everywhere: through the owner, through both free conversions and
// through a view of size 0.
TEST(Owners, NullBstrReadsEmpty) {
    zl::Bstr none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.utf8(), "");
    EXPECT_EQ(zl::BstrToUtf8(nullptr), "");
    EXPECT_EQ(zl::BstrToAnsi(nullptr), "");
    EXPECT_EQ(zl::BstrView(nullptr).size(), 0u);
}

TEST(Owners, VariantValuesCopiesAndMoves) {
    zl::Variant s = zl::Variant::FromUtf8("abc");
    ASSERT_EQ(s.vt(), VT_BSTR);
    // Copying a VT_BSTR variant duplicates the string rather than sharing the pointer, so both
    // owners can free their own.
    zl::Variant copy = s.Copy();
    ASSERT_EQ(copy.vt(), VT_BSTR);
    EXPECT_NE(copy.ptr()->bstrVal, s.ptr()->bstrVal);
    EXPECT_EQ(zl::BstrToUtf8(copy.ptr()->bstrVal), "abc");

    // A moved-from Variant is left VT_EMPTY, so its destructor has nothing to clear.
    zl::Variant moved = std::move(s);
    EXPECT_EQ(s.vt(), VT_EMPTY);
    EXPECT_EQ(moved.vt(), VT_BSTR);

    // The constructor chosen by the C++ type sets the matching field: LONG fills lVal, double
    // fills dblVal, and Bool(true) stores VARIANT_TRUE.
    EXPECT_EQ(zl::Variant(LONG(7)).ptr()->lVal, 7);
    EXPECT_EQ(zl::Variant(2.5).ptr()->dblVal, 2.5);
    EXPECT_EQ(zl::Variant::Bool(true).ptr()->boolVal, VARIANT_TRUE);

    // Detach returns the VARIANT by value and empties the owner. Attach also sets the caller's
    // copy to VT_EMPTY, so back is the string's only owner.
    VARIANT out = moved.Detach();
    EXPECT_EQ(moved.vt(), VT_EMPTY);
    zl::Variant back = zl::Variant::Attach(out);
    EXPECT_EQ(out.vt, VT_EMPTY);
    EXPECT_EQ(back.vt(), VT_BSTR);
    back.put()->vt = VT_I4;  // put clears the string first (ASan checks)
}

// Moving a SafeArray owner nulls the source. Replacing the array through put leaves b holding the
// VT_R8 vector, whose element size is 8.
TEST(Owners, SafeArrayDestroyedOnce) {
    zl::SafeArray a = zl::SafeArray::Attach(SafeArrayCreateVector(VT_I4, 0, 4));
    ASSERT_NE(a.get(), nullptr);
    zl::SafeArray b = std::move(a);
    EXPECT_EQ(a.get(), nullptr);
    *b.put() = SafeArrayCreateVector(VT_R8, 0, 2);
    EXPECT_EQ(SafeArrayGetElemsize(b.get()), 8u);
}

// Each case gives a body and the HRESULT ComCall must turn it into. Returned codes pass through
// whether they succeed or fail. A thrown ComError gives its own code, except that a success code
// becomes E_UNEXPECTED, so a throw never reads as success. bad_alloc becomes E_OUTOFMEMORY, and
// every other exception becomes E_UNEXPECTED. ThrowIfFailed throws on E_POINTER, and that code
// comes back out.
TEST(ComCall, EveryOutcomeBecomesAnHresult) {
    struct Case {
        const char* name;
        std::function<HRESULT()> body;
        HRESULT expected;
    };
    const std::vector<Case> cases = {
        {"returned success", [] { return S_FALSE; }, S_FALSE},
        {"returned failure", [] { return E_INVALIDARG; }, E_INVALIDARG},
        {"ComError", []() -> HRESULT { throw zl::ComError(E_ACCESSDENIED, "no"); }, E_ACCESSDENIED},
        {"ComError with success code", []() -> HRESULT { throw zl::ComError(S_OK, "odd"); }, E_UNEXPECTED},
        {"bad_alloc", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"std exception", []() -> HRESULT { throw std::runtime_error("x"); }, E_UNEXPECTED},
        {"anything else", []() -> HRESULT { throw 42; }, E_UNEXPECTED},
        {"ThrowIfFailed", [] { return zl::ThrowIfFailed(E_POINTER); }, E_POINTER},
    };
    for (const Case& c : cases) EXPECT_EQ(zl::ComCall(c.body), c.expected) << c.name;
    // A body that returns nothing counts as S_OK.
    EXPECT_EQ(zl::ComCall([] {}), S_OK);
}

// Only failures reach the sink. S_OK is not reported, a returned E_FAIL is reported with empty
// text, and a ComError is reported with its message.
TEST(ComCall, SinkSeesFailuresOnly) {
    std::vector<std::pair<HRESULT, std::string>> seen;
    zl::ErrorSink sink = [&](HRESULT hr, std::string_view text) { seen.emplace_back(hr, std::string(text)); };
    EXPECT_EQ(zl::ComCall(sink, [] { return S_OK; }), S_OK);
    EXPECT_EQ(zl::ComCall(sink, [] { return E_FAIL; }), E_FAIL);
    EXPECT_EQ(zl::ComCall(sink, []() -> HRESULT { throw zl::ComError(E_INVALIDARG, "bad name"); }), E_INVALIDARG);
    // A sink that throws neither escapes ComCall nor changes the HRESULT it returns. Its call is
    // not added to seen, which is why the count below is 2.
    zl::ErrorSink throwing = [](HRESULT, std::string_view) { throw std::runtime_error("log full"); };
    EXPECT_EQ(zl::ComCall(throwing, [] { return E_ABORT; }), E_ABORT);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(E_FAIL, std::string()));
    EXPECT_EQ(seen[1], std::make_pair(E_INVALIDARG, std::string("bad name")));
}

// Running out of memory inside a member leaves as E_OUTOFMEMORY, never as a
// general failure, and the recorder is told so.
TEST(ComCall, NoMemoryIsReportedAsSuch) {
    std::vector<std::pair<HRESULT, std::string>> seen;
    zl::ErrorSink sink = [&](HRESULT hr, std::string_view text) { seen.emplace_back(hr, std::string(text)); };
    EXPECT_EQ(zl::ComCall(sink, []() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(E_OUTOFMEMORY, std::string("out of memory")));
}

// Arming lives in the zl::faults functions, not in the test. Without this reset, one test's armed
// points would carry into the next.
struct Faults : ::testing::Test {
    void TearDown() override { zl::faults::Reset(); }
};

// Steps count from 0, so arming at 2 fails only the third check, and with the given code. The
// check made before arming is not counted: Calls reports 5, the loop's checks alone. A name that
// was never armed returns no value.
TEST_F(Faults, NthCallFailsOnceWithItsHresult) {
    EXPECT_FALSE(zl::faults::Check("test.write"));
    zl::faults::Arm("test.write", 2, E_ACCESSDENIED);
    std::vector<bool> failed;
    for (int i = 0; i < 5; ++i) {
        auto hr = zl::faults::Check("test.write");
        failed.push_back(hr.has_value());
        if (hr) {
            EXPECT_EQ(*hr, E_ACCESSDENIED);
        }
    }
    EXPECT_EQ(failed, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(zl::faults::Calls("test.write"), 5);
    EXPECT_FALSE(zl::faults::Check("test.other"));
}

TEST_F(Faults, TimesDisarmAndReset) {
    // The fourth argument makes point a fail twice, starting at step 0, and then pass. Disarm and
    // Reset each leave their points passing.
    zl::faults::Arm("a", 0, E_FAIL, 2);
    zl::faults::Arm("b", 0);
    EXPECT_TRUE(zl::faults::Check("a"));
    EXPECT_TRUE(zl::faults::Check("a"));
    EXPECT_FALSE(zl::faults::Check("a"));
    zl::faults::Disarm("b");
    EXPECT_FALSE(zl::faults::Check("b"));
    zl::faults::Arm("c", 0);
    zl::faults::Reset();
    EXPECT_FALSE(zl::faults::Check("c"));
}

// A group counts every point of its prefix as one sequence of steps; a
// watched point counts without failing; a kill ends the process at its step.
TEST_F(Faults, GroupsWatchesAndKills) {
    // A group entry numbers every check whose name has the prefix. store.open is step 0,
    // store.write is 1, other.write does not count, and the second store.write is step 2 and
    // fails. store.close brings the group's count to 4.
    zl::faults::Arm("store.*", 2, E_ACCESSDENIED);
    // Watching counts the two store.write checks without adding any failure.
    zl::faults::Watch("store.write");
    const char* sequence[] = {"store.open", "store.write", "other.write", "store.write", "store.close"};
    std::vector<bool> failed;
    for (const char* point : sequence) failed.push_back(zl::faults::Check(point).has_value());
    EXPECT_EQ(failed, (std::vector<bool>{false, false, false, true, false}));
    EXPECT_EQ(zl::faults::Calls("store.*"), 4);
    EXPECT_EQ(zl::faults::Calls("store.write"), 2);
    zl::faults::Disarm("store.*");
    // Disarming a group drops its count to 0 as well as its failures.
    EXPECT_EQ(zl::faults::Calls("store.*"), 0);
    EXPECT_FALSE(zl::faults::Check("store.open"));

    // A kill ends the whole process, so it is tried in a forked child. At step 1, store.open
    // passes as step 0 and store.write is killed, so _exit(0) is never reached and the parent sees
    // SIGKILL.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        zl::faults::ArmKill("store.*", 1);
        zl::faults::Check("store.open");
        zl::faults::Check("store.write");  // killed here
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// Entries read as kind:name:step, with an optional hex HRESULT, and are separated by semicolons; a
// trailing semicolon and empty text are accepted. The cases refuse: a missing step, an empty name,
// a negative or non-numeric step, a code on stop, a non-hex code, an unknown kind and a malformed
// later entry.
TEST_F(Faults, TextArmsOnlyWhenEveryEntryReads) {
    struct Case {
        const char* text;
        bool read;
    } cases[] = {
        {"fail:a.b:2", true},
        {"fail:a.b:0:80070070;kill:c.*:3;stop:d:1;", true},
        {"", true},
        {"fail:a.b", false},
        {"fail::1", false},
        {"fail:a:-1", false},
        {"fail:a:x", false},
        {"stop:a:1:80004005", false},
        {"fail:a:1:zz", false},
        {"pause:a:1", false},
        {"fail:a:1;bogus", false},
    };
    for (const Case& c : cases) {
        zl::faults::Reset();
        EXPECT_EQ(zl::faults::ArmFromText(c.text), c.read) << c.text;
        // A refused text arms nothing, not even its valid earlier entries: "fail:a:1;bogus" would
        // otherwise arm a.
        if (!c.read) {
            EXPECT_FALSE(zl::faults::Check("a")) << c.text << ": armed although refused";
        }
    }
    zl::faults::Reset();
    // Step 1 lets the first check pass. The second check returns the parsed hex code, which the
    // test compares to HRESULT_FROM_WIN32(ERROR_DISK_FULL).
    ASSERT_TRUE(zl::faults::ArmFromText("fail:disk.write:1:80070070"));
    EXPECT_FALSE(zl::faults::Check("disk.write"));
    EXPECT_EQ(zl::faults::Check("disk.write"), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
}

// A listing entry fails no step and says each check of its points on
// stderr, numbered as a failing entry of the same name would count it, so
// that one run names the steps a later run can fail; with a failing entry
// beside it, both hold.
TEST_F(Faults, AListingEntrySaysEachStepAndFailsNone) {
    // The list entry numbers disk.open 0 and the two disk.write checks 1 and 2; net.send is
    // outside its prefix. The fail entry counts disk.write on its own, so the second disk.write is
    // its step 1 and fails. "list:a" has no step and is refused.
    ASSERT_TRUE(zl::faults::ArmFromText("list:disk.*:0;fail:disk.write:1"));
    testing::internal::CaptureStderr();
    const bool failedFirst = zl::faults::Check("disk.open").has_value();
    zl::faults::Check("net.send");
    zl::faults::Check("disk.write");
    const auto second = zl::faults::Check("disk.write");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(failedFirst);
    EXPECT_TRUE(second.has_value());
    EXPECT_EQ(said, "ZL_FAULTS step 0 disk.open\nZL_FAULTS step 1 disk.write\nZL_FAULTS step 2 disk.write\n");
    EXPECT_EQ(zl::faults::Calls("disk.*"), 3);
    EXPECT_FALSE(zl::faults::ArmFromText("list:a"));
}

// The child of the test below, started as this test program with
// ZL_FAULTS_TEST_CHILD set: a program armed through its environment takes
// three steps before any test runs, exiting 3 when one fails.
[[maybe_unused]] const bool kEnvironmentChild = [] {
    // Runs during static initialisation, so before any test. Without the variable it does nothing.
    // Exit code 3 tells the parent that a step failed, and 0 that all three passed.
    if (!std::getenv("ZL_FAULTS_TEST_CHILD")) return false;
    for (int i = 0; i < 3; ++i)
        if (zl::faults::Check("test.step")) _exit(3);
    _exit(0);
}();

// Here stop holds the child at its second test.* check until it is continued. Exit 0 afterwards
// shows that stop fails nothing.
TEST_F(Faults, AProgramIsHeldAtANamedStepAndGoesOn) {
    testsupport::Process p = testsupport::StartProcess(
        {"/proc/self/exe"},
        {"ZL_FAULTS=stop:test.*:1", "ZL_FAULTS_TEST_CHILD=1"});
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(testsupport::WaitStopped(p, 30000)) << testsupport::Stderr(p);
    testsupport::Continue(p);
    EXPECT_EQ(testsupport::WaitExit(p, 30000), 0) << testsupport::Stderr(p);  // the step went on, unfailed

    // fail at step 2 fails the third check, so the child exits 3.
    testsupport::Process f = testsupport::StartProcess(
        {"/proc/self/exe"},
        {"ZL_FAULTS=fail:test.step:2", "ZL_FAULTS_TEST_CHILD=1"});
    EXPECT_EQ(testsupport::WaitExit(f, 30000), 3);
    testsupport::Process k = testsupport::StartProcess(
        {"/proc/self/exe"},
        {"ZL_FAULTS=kill:test.step:0", "ZL_FAULTS_TEST_CHILD=1"});
    // kill at step 0 ends the child at its first check. WaitExit reports a death by signal as the
    // negative signal number.
    EXPECT_EQ(testsupport::WaitExit(k, 30000), -SIGKILL);
}

// Four threads make 400 checks in all, and step 100 falls on exactly one of them. A single failure
// and a count of 400 show that checks counted from several threads are neither lost nor doubled.
TEST_F(Faults, ExactlyOneThreadGetsTheFailure) {
    zl::faults::Arm("test.threads", 100);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                if (zl::faults::Check("test.threads")) ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(zl::faults::Calls("test.threads"), 400);
}

}  // namespace
