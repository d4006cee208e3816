// Programs that use the route administrators beside one stopped inside its
// save of the same database (Ctrl-Z, a debugger: it holds the database's
// own lock), at each step of the save.  Each other save waits the bound of
// the administrators' wait and no longer, and then answers the database
// busy (never "Unspecified error"); once the stopped one goes on, every
// save answered S_OK, its own too, is in the database, and a save that was
// answered busy goes through when tried again.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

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
#include "platform/profile.h"
#include "testsupport/lock_wait.h"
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

// The section of a route exchange file that `exporter` writes in a round.
std::vector<routes::ExchangeEntry> SectionOf(int exporter, int round) {
    const std::string tag = std::to_string(exporter) + "/" + std::to_string(round);
    return {{"FromPort", "P" + tag}, {"Lat1", "1." + tag}, {"Name1", "wp" + tag}};
}

std::string Lines(const std::string& file, const std::string& section) {
    std::vector<char> buf(1 << 12);
    const DWORD n = GetPrivateProfileSectionA(section.c_str(), buf.data(), DWORD(buf.size()), file.c_str());
    return std::string(buf.data(), n);
}

std::string Expected(const std::vector<routes::ExchangeEntry>& entries) {
    std::string lines;
    for (const auto& e : entries) lines += e.key + "=" + e.value + '\0';
    return lines;
}

// Exporters of one exchange file beside an exporter stopped at each of its
// file steps in turn, its lock file left or removed under it: every
// section an export answered S_OK for is in the file, whole, and so is the
// one written before them all.
TEST(RouteExchangeHolders, ExportersBesideOneStoppedAtEachStepLoseNoAnsweredSection) {
    char tmpl[] = "/tmp/zlholdersXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl, file = folder + "/routes.ini";
    ASSERT_EQ(routes::WriteExchangeSection(file, "Before", SectionOf(9, 0)), S_OK);
    const auto exportInChild = [&](int exporter, int round, const char* stopAt, int nth) {
        testsupport::Process p;
        p.pid = ::fork();
        if (p.pid == 0) {
            zl::faults::ArmStop(stopAt, nth);
            const HRESULT hr = routes::WriteExchangeSection(file, "E" + std::to_string(exporter), SectionOf(exporter, round));
            _exit(hr == S_OK ? 0 : 1);
        }
        return p;
    };
    int round = 0, steps = 0;
    for (const bool removeLockFile : {false, true}) {
        for (int nth = 0;; ++nth, ++round) {
            SCOPED_TRACE("file step " + std::to_string(nth) + (removeLockFile ? ", lock file removed" : ""));
            testsupport::Process held = exportInChild(1, round, "files.*", nth);
            ASSERT_GT(held.pid, 0);
            if (!testsupport::WaitStopped(held, 20000)) {
                // Past its last step: it ran through.
                EXPECT_EQ(held.done && WIFEXITED(held.status) ? WEXITSTATUS(held.status) : -1, 0);
                break;
            }
            ++steps;
            if (removeLockFile) std::filesystem::remove(folder + "/.zl-lock");
            // Two more, each until it has finished or come to wait for the
            // held one (then let go on into its bounded wait).
            testsupport::Process a = exportInChild(2, round, "locks.wait", 0);
            testsupport::Process b = exportInChild(3, round, "locks.wait", 0);
            ASSERT_TRUE(testsupport::WaitEndedOrStoppedToWait(a.pid, 20000));
            ASSERT_TRUE(testsupport::WaitEndedOrStoppedToWait(b.pid, 20000));
            testsupport::Continue(held);
            const int rcs[] = {testsupport::WaitExit(held, 20000), testsupport::WaitExit(a, 20000),
                               testsupport::WaitExit(b, 20000)};
            for (int e = 1; e <= 3; ++e) {
                const int rc = rcs[e - 1];
                EXPECT_TRUE(rc == 0 || rc == 1) << "exporter " << e << ": " << rc;
                if (rc == 0) { EXPECT_EQ(Lines(file, "E" + std::to_string(e)), Expected(SectionOf(e, round))) << e; }
            }
            // Without the lock file's removal nobody is refused.
            if (!removeLockFile) { EXPECT_EQ(rcs[0] + rcs[1] + rcs[2], 0); }
            EXPECT_EQ(Lines(file, "Before"), Expected(SectionOf(9, 0)));
        }
    }
    EXPECT_GT(steps, 2) << "the export has fewer file steps than the test stops at";
    std::filesystem::remove_all(folder);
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

// Every change of the route administrators, called through their COM
// classes as a host calls them, answers why the database refused it: on a
// share (the failure point "locks.remote" stands in for one) and for a file
// of two names (a hard link) that it is only read, beside a program stopped
// inside its save that it is busy, after the bound; never "Unspecified
// error" nor a reason made of a step the refusal failed (a name not found,
// a record not made).  Nothing changes.
TEST_F(RouteDbTest, EveryChangeAnswersWhyTheDatabaseRefusedIt) {
    constexpr LONG kSeconds = 1;
    routes::SetRouteCommandTimeout(kSeconds);
    Exec("insert into Routes (NameRoute, FromPort, ToPort, IDRoute, StartTime) values ('Kept', 'A', 'B', 1, 45000)");
    Exec("insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Name) values (1, 0, 10, 54, 0, 100, 50, "
         "'K')");
    const std::string ini = File("routes.ini");
    ASSERT_EQ(routes::WriteExchangeSection(ini, "Section", {{"Lat1", "10.5"}, {"Lon1", "54.5"}}), S_OK);
    const std::string stored = Query("select NameRoute, FromPort, ToPort, StartTime from Routes") + "/" +
                               Query("select IDRoute, IndexWP, Name from WayPoints");
    const B path(zl::Utf8ToUtf16(db_)), file(zl::Utf8ToUtf16(ini));
    // Import3 with four coordinates, given directly or by reference.
    const auto import3 = [](bool byReference) {
        return [byReference](IXMarlin* m, IXMarlinEx*) {
            VARIANT holder, arg;
            VariantInit(&holder);
            holder.vt = VT_ARRAY | VT_R8;
            holder.parray = SafeArrayCreateVector(VT_R8, 0, 4);
            for (LONG i = 0; i < 4; ++i) {
                double d = 10.0 + i;
                SafeArrayPutElement(holder.parray, &i, &d);
            }
            VariantInit(&arg);
            if (byReference) {
                arg.vt = VT_VARIANT | VT_BYREF;
                arg.pvarVal = &holder;
            } else {
                arg = holder;
            }
            const HRESULT hr = m->Import3(arg, V(u"New"));
            VariantClear(&holder);
            return hr;
        };
    };
    struct Member {
        const char* name;
        std::function<HRESULT(IXMarlin*, IXMarlinEx*)> call;
    };
    const Member members[] = {
        {"IXMarlin::CreateRoute",
         [](IXMarlin* m, IXMarlinEx*) {
             zl::Bstr out;
             return m->CreateRoute(B(u"New"), crt_CreateRoute, 0, out.put());
         }},
        {"IXMarlin::Import3 (direct)", import3(false)},
        {"IXMarlin::Import3 (by reference)", import3(true)},
        {"IXMarlin::Import", [&](IXMarlin* m, IXMarlinEx*) { return m->Import(B(u"New"), B(u"Section"), file, 0, nullptr); }},
        {"IXMarlin::DeleteRoute", [](IXMarlin* m, IXMarlinEx*) { return m->DeleteRoute(B(u"Kept")); }},
        {"IXMarlin::put_RouteInfo",
         [](IXMarlin* m, IXMarlinEx*) { return m->put_RouteInfo(B(u"Kept"), rif_RouteFromPort, B(u"Riga")); }},
        {"IXMarlin::SaveRoute",
         [](IXMarlin* m, IXMarlinEx*) {
             zl::Bstr out;
             const HRESULT hr = m->CreateRoute(B(u"Kept"), crt_LoadRoute, 0, out.put());
             return FAILED(hr) ? hr : m->SaveRoute(V(u"Kept"), nullptr);
         }},
        {"IZLScheduleAdmin::put_ScheduleStartTime",
         [](IXMarlin* m, IXMarlinEx*) {
             ComPtr<IZLScheduleAdmin> schedule;
             const HRESULT hr = m->QueryInterface(IZLScheduleAdmin::iid, schedule.put_void());
             return FAILED(hr) ? hr : schedule->put_ScheduleStartTime(B(u"Kept"), 46000.0);
         }},
        {"IXMarlinEx::CreateRoute", [](IXMarlin*, IXMarlinEx* e) { return e->CreateRoute(B(u"New")); }},
        {"IXMarlinEx::DeleteRoute", [](IXMarlin*, IXMarlinEx* e) { return e->DeleteRoute(B(u"Kept")); }},
        {"IXMarlinEx::Import",
         [&](IXMarlin*, IXMarlinEx* e) {
             V list;
             return e->Import(B(u"New"), B(u"Section"), file, 0, &list);
         }},
        {"IXMarlinEx::PutRouteInfo",
         [](IXMarlin*, IXMarlinEx* e) { return e->PutRouteInfo(V(u"Kept"), B(u"Renamed"), nullptr, nullptr, 0.0); }},
        {"IXMarlinEx::SaveRoute (a new name)", [](IXMarlin*, IXMarlinEx* e) { return e->SaveRoute(B(u"Kept"), B(u"Copy")); }},
    };
    enum { kShare, kTwoNames, kHeld };
    for (const int condition : {kShare, kTwoNames, kHeld}) {
        const bool shared = condition != kHeld;
        SCOPED_TRACE(condition == kShare      ? "on a share"
                     : condition == kTwoNames ? "of two names"
                                              : "beside a save stopped inside its commit");
        testsupport::Process holder;
        if (condition == kShare) {
            zl::faults::Arm("locks.remote", 0, E_FAIL, 1000);
        } else if (condition == kTwoNames) {
            ASSERT_EQ(::link(db_.c_str(), File("second name.mdb").c_str()), 0);
        } else {
            holder.pid = ::fork();
            ASSERT_GE(holder.pid, 0);
            if (holder.pid == 0) {
                ComPtr<IXMarlinEx> admin;
                if (routes::CreateXMarlinEx(nullptr, IXMarlinEx::iid, admin.put_void()) != S_OK ||
                    admin->Initialize(path, 100.0, 50.0, 18.0, 0) != S_OK)
                    _exit(2);
                zl::faults::ArmStop("ado.commit", 0);
                _exit(admin->CreateRoute(B(u"Held")) == S_OK ? 0 : 1);
            }
            ASSERT_TRUE(testsupport::WaitStopped(holder, 20000));
        }
        for (const Member& m : members) {
            ComPtr<IXMarlin> marlin;
            ComPtr<IXMarlinEx> named;
            ASSERT_EQ(routes::CreateXMarlin(nullptr, IXMarlin::iid, marlin.put_void()), S_OK);
            ASSERT_EQ(routes::CreateXMarlinEx(nullptr, IXMarlinEx::iid, named.put_void()), S_OK);
            ASSERT_EQ(marlin->Initialize(path, canvas_.get(), 500, 5, 12), S_OK) << m.name;
            ASSERT_EQ(named->Initialize(path, 100.0, 50.0, 18.0, 0), S_OK) << m.name;
            EXPECT_EQ(m.call(marlin.get(), named.get()), shared ? DB_E_READONLY : adErrDatabaseBusy) << m.name;
        }
        if (condition == kShare) {
            zl::faults::Reset();
        } else if (condition == kTwoNames) {
            std::filesystem::remove(File("second name.mdb"));
        } else {
            testsupport::Continue(holder);
            EXPECT_EQ(testsupport::WaitExit(holder, 20000), 0) << "the stopped save, let go on";
            Exec("delete from Routes where NameRoute = 'Held'");
        }
        EXPECT_EQ(Query("select NameRoute, FromPort, ToPort, StartTime from Routes") + "/" +
                      Query("select IDRoute, IndexWP, Name from WayPoints"),
                  stored);
    }
    routes::SetRouteCommandTimeout(0);
}

}  // namespace
