// Programs that use the route administrators beside one stopped inside its
// save of the same database (Ctrl-Z, a debugger: it holds the database's
// own lock), at each step of the save.  Each other save waits the bound of
// the administrators' wait and no longer, and then answers the database
// busy (never "Unspecified error"); once the stopped one goes on, every
// save answered S_OK, its own too, is in the database, and a save that was
// answered busy goes through when tried again.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "Fixture.h"
#include "RouteExchange.h"
#include "XMarlin.h"
#include "XMarlinEx.h"
#include "interfaces/marlinex.h"
#include "platform/faults.h"
#include "testsupport/process.h"

namespace {

using namespace marltest;

TEST_F(RouteDbTest, SavesBesideAProgramStoppedInsideItsSaveWaitTheBoundAndLoseNothing) {
    // The bound, shortened for the test (the administrators' own is ten seconds).
    constexpr LONG kSeconds = 1;
    routes::SetRouteCommandTimeout(kSeconds);
    // The steps of a save that hold the database: before its commit, at its
    // first write (the journal), at the flush of its commit.
    const struct {
        const char* point;
        int step;
    } holders[] = {{"ado.commit", 0}, {"dbfile.write", 0}, {"dbfile.sync", 0}};
    const B path(zl::Utf8ToUtf16(db_));
    int round = 0;
    for (const auto& h : holders) {
        SCOPED_TRACE(h.point);
        const std::string tag = std::to_string(round++);
        testsupport::Process holder;
        holder.pid = ::fork();
        ASSERT_GE(holder.pid, 0);
        if (holder.pid == 0) {
            ComPtr<IXMarlinEx> admin;
            if (routes::CreateXMarlinEx(nullptr, IXMarlinEx::iid, admin.put_void()) != S_OK ||
                admin->Initialize(path, 100.0, 50.0, 18.0, 0) != S_OK)
                _exit(2);
            zl::faults::ArmStop(h.point, h.step);
            _exit(admin->CreateRoute(B(U(("Held " + tag).c_str()))) == S_OK ? 0 : 1);
        }
        ASSERT_TRUE(testsupport::WaitStopped(holder, 20000));
        // Two programs' saves beside it, each from its opening of the
        // database (which a commit under way holds up too): XMarlin's and
        // XMarlinEx's own roads.
        ComPtr<IXMarlin> marlin;
        ComPtr<IXMarlinEx> named;
        ASSERT_EQ(routes::CreateXMarlin(nullptr, IXMarlin::iid, marlin.put_void()), S_OK);
        ASSERT_EQ(routes::CreateXMarlinEx(nullptr, IXMarlinEx::iid, named.put_void()), S_OK);
        const B a(U(("Marlin " + tag).c_str())), b(U(("Named " + tag).c_str()));
        zl::Bstr made;
        const auto saveA = [&] {
            const HRESULT hr = marlin->Initialize(path, canvas_.get(), 500, 5, 12);
            return FAILED(hr) ? hr : marlin->CreateRoute(a, crt_CreateRoute, 0, made.put());
        };
        const auto saveB = [&] {
            const HRESULT hr = named->Initialize(path, 100.0, 50.0, 18.0, 0);
            return FAILED(hr) ? hr : named->CreateRoute(b);
        };
        const auto timed = [&](auto&& call) {
            const auto start = std::chrono::steady_clock::now();
            const HRESULT hr = call();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_TRUE(hr == S_OK || hr == adErrDatabaseBusy) << std::hex << hr;
            // One wait of the bound, not one per step of the member.
            EXPECT_LT(s, 2.0 * kSeconds + 0.5) << "waited past the bound";
            return hr;
        };
        const HRESULT first = timed(saveA);
        const HRESULT second = timed(saveB);
        testsupport::Continue(holder);
        EXPECT_EQ(testsupport::WaitExit(holder, 20000), 0) << "the stopped save, let go on, failed";
        // Tried again once the holder is done: through.
        if (first != S_OK) { EXPECT_EQ(saveA(), S_OK); }
        if (second != S_OK) { EXPECT_EQ(saveB(), S_OK); }
        EXPECT_EQ(Query("select count(*) from Routes where NameRoute in ('Held " + tag + "', 'Marlin " + tag +
                        "', 'Named " + tag + "')"),
                  "3");
    }
    routes::SetRouteCommandTimeout(0);
}

// A route database and a route exchange file in a folder on a share (the
// failure point "locks.remote" stands in for one): a change of either is
// refused, nothing changes, and both are still read.
TEST_F(RouteDbTest, ChangesOnAShareAreRefusedAndReadersRead) {
    Exec("insert into Routes (NameRoute, IDRoute) values ('Kept', 1)");
    const std::string ini = File("routes.ini");
    ASSERT_EQ(routes::WriteExchangeSection(ini, "Kept", {{"FromPort", "Riga"}}), S_OK);
    const auto bytes = [&] {
        std::ifstream in(ini, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes();
    zl::faults::Arm("locks.remote", 0, E_FAIL, 1000);
    EXPECT_EQ(routes::WriteExchangeSection(ini, "New", {{"FromPort", "Kiel"}}), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(bytes(), before);
    ComPtr<IXMarlinEx> named;
    ASSERT_EQ(routes::CreateXMarlinEx(nullptr, IXMarlinEx::iid, named.put_void()), S_OK);
    const B path(zl::Utf8ToUtf16(db_));
    ASSERT_EQ(named->Initialize(path, 100.0, 50.0, 18.0, 0), S_OK);
    LONG count = 0;
    EXPECT_EQ(named->GetRoutesCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(named->CreateRoute(B(u"New")), DB_E_READONLY);
    ASSERT_EQ(Open(), S_OK);
    zl::Bstr made;
    EXPECT_EQ(admin_->CreateRoute(B(u"New"), crt_CreateRoute, 0, made.put()), DB_E_READONLY);
    zl::faults::Reset();
    EXPECT_EQ(Query("select NameRoute from Routes"), "Kept");
}

}  // namespace
