// XMarlinEx through COM: registration in libMarl under its ProgIDs, the
// interface map, events to every sink in the order of the members, IDispatch
// with Initialize's optional defaults, and the stock interfaces of a control
// that is invisible at run time.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "Fixture.h"
#include "RouteExchange.h"
#include "../ScriptHost.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "platform/activex.h"
#include "platform/comobject.h"
#include "platform/gdi.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "platform/typelib.h"
#include "testsupport/script_host.h"

using namespace toolkit::base;

namespace marlextest {
namespace {

class Sink final : public zl::ComObject<Sink, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        if (flags != DISPATCH_METHOD || p->cArgs != 2) return E_INVALIDARG;
        if (id == DISPID_XMarlinAction) log.push_back(std::to_string(p->rgvarg[1].lVal) + " " + S(p->rgvarg[0].bstrVal));
        if (id == DISPID_XMarlinRouteInfoChanged)
            log.push_back("info " + S(p->rgvarg[1].bstrVal) + " " + S(p->rgvarg[0].bstrVal));
        return E_FAIL;  // ignored by the firing member
    }
    std::vector<std::string> log;
};

// Holds the route database locked in a process of its own, as another
// process committing a save does, until release(): "BEGIN EXCLUSIVE" keeps
// every other connection from reading it meanwhile.
class LockHolder {
public:
    explicit LockHolder(const std::string& db) {
        int locked[2], release[2];
        if (::pipe(locked) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            routes::RouteConnection c;
            const std::u16string cs = u"Provider=Microsoft.Jet.OLEDB.4.0;data source=" + zl::Utf8ToUtf16(db);
            const bool ok = c.connect(cs.c_str()) == S_OK && c.execute("BEGIN EXCLUSIVE") == S_OK;
            char byte = ok ? 'L' : 'F';
            (void)!::write(locked[1], &byte, 1);
            (void)!::read(release[0], &byte, 1);
            _exit(ok && c.execute("COMMIT") == S_OK ? 0 : 1);
        }
        ::close(locked[1]);
        ::close(release[0]);
        char byte = 0;
        locked_ = ::read(locked[0], &byte, 1) == 1 && byte == 'L';
        ::close(locked[0]);
        release_ = release[1];
    }
    ~LockHolder() { EXPECT_TRUE(finish()); }
    bool locked() const { return locked_; }
    void release() {
        if (release_ < 0) return;
        (void)!::write(release_, "R", 1);
        ::close(release_);
        release_ = -1;
    }
    // Releases the lock and waits for the holder: true when it held and
    // gave back the lock without a fault.
    bool finish() {
        release();
        if (pid_ <= 0) return false;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// Runs `call` on this thread and lets the lock go once the call waits for it
// (the thread sleeps in the database's lock wait), or once it returned.
template <class Call>
HRESULT CallWhileLocked(LockHolder& holder, Call&& call) {
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    std::atomic<bool> returned{false};
    std::thread watcher([&] {
        const std::string file = "/proc/self/task/" + std::to_string(self) + "/syscall";
        while (!returned.load()) {
            std::ifstream in(file);
            long number = -1;
            in >> number;
            if (number == SYS_nanosleep || number == SYS_clock_nanosleep) break;
            std::this_thread::yield();
        }
        holder.release();
    });
    const HRESULT hr = call();
    returned = true;
    watcher.join();
    return hr;
}

class XMarlinExCom : public NamedAdminTest {
protected:
    void SetUp() override {
        NamedAdminTest::SetUp();
        lib_ = marltest::LoadAndRegisterMarl();
        ASSERT_NE(lib_, 0u);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"ZLCL.XMarlinEx", &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_XMarlinEx);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IXMarlinEx::iid, x_.put_void()), S_OK);
        for (auto& sink : sinks_) {
            sink = Sink::MakeObject();
            ComPtr<IConnectionPoint> cp;
            ASSERT_EQ(x_.as<IConnectionPointContainer>()->FindConnectionPoint(DIID__IXMarlinEvents, cp.put()), S_OK);
            DWORD cookie = 0;
            ASSERT_EQ(cp->Advise(static_cast<IDispatch*>(sink.get()), &cookie), S_OK);
            cookies_.emplace_back(cp, cookie);
        }
    }
    void TearDown() override {
        for (auto& [cp, cookie] : cookies_) cp->Unadvise(cookie);
        cookies_.clear();
        x_.reset();
        FreeLibrary(lib_);
        NamedAdminTest::TearDown();
    }
    // Arguments last first, as DISPPARAMS holds them (shallow copies).
    HRESULT Invoke(DISPID id, WORD flags, std::initializer_list<const VARIANT*> argsLastFirst,
                   VARIANT* result = nullptr) {
        std::vector<VARIANT> args;
        for (const VARIANT* a : argsLastFirst) args.push_back(*a);
        DISPPARAMS p{args.data(), nullptr, UINT(args.size()), 0};
        DISPID put = DISPID_PROPERTYPUT;
        if (flags == DISPATCH_PROPERTYPUT) p.rgdispidNamedArgs = &put, p.cNamedArgs = 1;
        return x_.as<IDispatch>()->Invoke(id, GUID_NULL, 0, flags, &p, result, nullptr, nullptr);
    }

    HMODULE lib_ = 0;
    ComPtr<IXMarlinEx> x_;
    ComPtr<Sink> sinks_[2];
    std::vector<std::pair<ComPtr<IConnectionPoint>, DWORD>> cookies_;
};

TEST_F(XMarlinExCom, RegisteredUnderItsProgIdsBesideXMarlin) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"ZLCL.XMarlinEx.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_XMarlinEx);
    EXPECT_EQ(CLSIDFromProgID(u"Marl.XMarlin", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_XMarlin);
    const RegistryKeyPath classes(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes");
    EXPECT_STREQ(classes.readString("CLSID\\{DB233BEB-DF10-4FCE-9EAA-D2E2491C3317}", nullptr, "").c_str(),
                 "XMarlinEx Class");
    EXPECT_STREQ(classes.readString("CLSID\\{DB233BEB-DF10-4FCE-9EAA-D2E2491C3317}\\InprocServer32",
                                    "ThreadingModel", "")
                     .c_str(),
                 "Apartment");
    EXPECT_STREQ(classes.readString("ZLCL.XMarlinEx\\CurVer", nullptr, "").c_str(), "ZLCL.XMarlinEx.1");
    // The control keys of a control a form holds without showing it.
    const std::string key = "CLSID\\{DB233BEB-DF10-4FCE-9EAA-D2E2491C3317}";
    for (const std::string& sub : {key + "\\Programmable", key + "\\Control", key + "\\Insertable",
                                  std::string("ZLCL.XMarlinEx.1\\Insertable")}) {
        HKEY h = 0;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_READ, &h), ERROR_SUCCESS) << sub;
        if (h) RegCloseKey(h);
    }
    const auto text = [&](const std::string& sub) {
        return std::string(classes.readString((key + sub).c_str(), nullptr, "").c_str());
    };
    const std::string module = text("\\InprocServer32");
    EXPECT_FALSE(module.empty());
    EXPECT_EQ(text("\\ToolboxBitmap32"), module + ", 111");
    EXPECT_EQ(text("\\MiscStatus"), "0");
    EXPECT_EQ(text("\\MiscStatus\\1"), "132497") << "among its bits: invisible at run time";
    EXPECT_TRUE(x_.as<IDispatch>());
    EXPECT_TRUE(x_.as<IConnectionPointContainer>());
    EXPECT_FALSE(x_.as<IXMarlin>());
}

// A reload that fails on a record keeps the routes read before it, which
// a host can still ask about, and leaves the object uninitialised.
TEST_F(XMarlinExCom, AFailedReloadKeepsTheRoutesReadBeforeIt) {
    AddRoute(0, "First", {});
    Exec("insert into Routes (IDRoute, NameRoute, FromPort, ToPort, StartTime) values (1, 'Bad', 'A', 'B', 'soon')");
    AddRoute(2, "Last", {});
    B path(db_);
    EXPECT_TRUE(FAILED(x_->Initialize(path, 100.0, 50.0, 18.0, 0)));
    LONG count = -1, loaded = -1;
    EXPECT_EQ(x_->GetRoutesCount(&count), E_ACCESSDENIED);
    EXPECT_EQ(x_->IsRouteLoaded(B("first"), &loaded), S_OK);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(x_->IsRouteLoaded(B("Last"), &loaded), E_INVALIDARG);
    // Opened again after the record is mended, all three are there.
    Exec("update Routes set StartTime = 45000.0 where IDRoute = 1");
    ASSERT_EQ(x_->Initialize(path, 100.0, 50.0, 18.0, 0), S_OK);
    EXPECT_EQ(x_->GetRoutesCount(&count), S_OK);
    EXPECT_EQ(count, 3);
}

// A voyage reloaded from a database whose waypoints cannot be read keeps
// the points it held: nothing is taken from it before the read opens.
TEST_F(XMarlinExCom, AReloadThatCannotReadTheWaypointsLeavesTheVoyageAsItWas) {
    AddRoute(0, "R", {{1, 2}, {3, 4}});
    B path(db_);
    ASSERT_EQ(x_->Initialize(path, 100.0, 50.0, 18.0, 0), S_OK);
    ComPtr<IUnknown> voyage, events;
    ASSERT_EQ(x_->LoadVoyage(B("R"), canvas_.get(), 0, voyage.put(), events.put()), S_OK);
    ComPtr<IXRoute> route = voyage.as<IXRoute>();
    ASSERT_TRUE(route);
    Exec("drop table WayPoints");
    EXPECT_EQ(x_->ReloadVoyage(voyage.get(), nullptr, B("R"), canvas_.get(), 0), E_FAIL);
    LONG n = 0;
    route->GetCount(&n);
    EXPECT_EQ(n, 2);
}

// A route east of 90 degrees goes out and comes back in: the key Lat<n>
// carries the waypoint's longitude, so it may reach 180.
TEST_F(XMarlinExCom, ARouteFarEastRoundTripsThroughTheExchangeFile) {
    AddRoute(0, "East", {{10.5, 120.25}, {-33.75, -170.5}});
    B path(db_);
    ASSERT_EQ(x_->Initialize(path, 100.0, 50.0, 18.0, 0), S_OK);
    B file(File("east.ini"));
    ASSERT_EQ(x_->Export(B("East"), file), S_OK);
    EXPECT_NE(ReadFile(File("east.ini")).find("Lat1=120.250000"), std::string::npos);
    VARIANT untouched;
    VariantInit(&untouched);
    ASSERT_EQ(x_->Import(B("Back"), B("East"), file, 0, &untouched), S_OK);
    EXPECT_EQ(Query("select Lat, Lon from WayPoints w, Routes r where r.IDRoute = w.IDRoute and r.NameRoute = 'Back' "
                    "order by IndexWP"),
              "10.5|120.25;-33.75|-170.5");
}

// Big routes come back whole through an exchange file: the import reads
// the section whatever its size.  The first waypoint's name is lengthened
// so that the section's first lines fill the reader's first buffer to one
// byte short, the case where the profile reader's list copy used to write
// before its buffer and abort the process.
TEST_F(XMarlinExCom, BigRoutesRoundTripThroughTheExchangeFile) {
    const int counts[] = {1500, 10000};
    for (int count : counts) {
        const std::string id = std::to_string(count);
        AddRoute(count, ("Big" + id).c_str(), {});
        Exec("insert into WayPoints with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
             std::to_string(count - 1) + ") select " + id +
             ", i, (i % 3600) / 20.0 - 90, i / 100.0 - 50, i % 2, 200, 5, 'W' || i, i % 30, 0, i % 2, "
             "0, 0, 0, 0, 0, 0 from n");
    }
    B path(db_);
    ASSERT_EQ(x_->Initialize(path, 100.0, 50.0, 18.0, 0), S_OK);
    B file(File("big.ini"));
    // The exchange keeps six decimals of a coordinate.
    const std::string points = "select w.IndexWP, round(w.Lat, 6), round(w.Lon, 6), w.Pass, w.Dev, w.Rturn, w.Name, w.Speed, "
                               "w.RhumbLine from WayPoints w join Routes r on w.IDRoute = r.IDRoute "
                               "where r.NameRoute = ";
    for (int count : counts) {
        const std::string name = "Big" + std::to_string(count);
        SCOPED_TRACE(name);
        ASSERT_EQ(x_->Export(B(name), file), S_OK);
        std::vector<char> lines(8 << 20);
        const DWORD size = GetPrivateProfileSectionA(name.c_str(), lines.data(), DWORD(lines.size()),
                                                     File("big.ini").c_str());
        size_t used = 0, longer = 0;  // the whole lines that fit the first buffer, one byte short
        for (size_t at = 0; at < size; at += std::strlen(&lines[at]) + 1) {
            const size_t next = at + std::strlen(&lines[at]) + 1;
            if (next > routes::kExchangeSectionBytes - 1) break;
            used = next;
        }
        longer = routes::kExchangeSectionBytes - 1 - used;
        ASSERT_LT(longer, 200u);
        Exec("update WayPoints set Name = 'W0" + std::string(longer, 'n') + "' where IDRoute = " +
             std::to_string(count) + " and IndexWP = 0");
        ASSERT_EQ(x_->Export(B(name), file), S_OK);
        VARIANT untouched;
        VariantInit(&untouched);
        ASSERT_EQ(x_->Import(B(name + "Copy"), B(name), file, 0, &untouched), S_OK);
        const std::string copy = Query(points + "'" + name + "Copy' order by w.IndexWP");
        EXPECT_EQ(std::count(copy.begin(), copy.end(), ';') + 1, count);
        EXPECT_TRUE(copy == Query(points + "'" + name + "' order by w.IndexWP")) << "the copy differs";
    }
}

// A route name the code page cannot hold whole would come back from the
// routes list as another name: it is refused, with its own code, wherever a
// route is made or renamed, and nothing is stored or announced; a Cyrillic
// name is taken whole.
TEST_F(XMarlinExCom, RouteNamesTheCodePageCannotHoldAreRefused) {
    AddRoute(0, "Keep", {{10.5, 20.25}, {11, 21}});
    B path(db_);
    ASSERT_EQ(x_->Initialize(path, 100.0, 50.0, 18.0, 0), S_OK);
    B file(File("names.ini"));
    ASSERT_EQ(x_->Export(B("Keep"), file), S_OK);
    ComPtr<IUnknown> route, points;
    ASSERT_EQ(x_->LoadRoute(B("Keep"), canvas_.get(), route.put(), points.put()), S_OK);
    const HRESULT refused = routes::E_ROUTE_NAME_NOT_IN_CODE_PAGE;
    const struct {
        const char* name;
        HRESULT hr;
    } cases[] = {
        {"\u00C5bo", refused}, {"\u00D6bo", refused}, {"\u5317\u6D77", refused}, {"\u041F\u0443\u0442\u044C", S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& sink : sinks_) sink->log.clear();
        const std::string before = Query("select NameRoute from Routes order by IDRoute");
        const std::string name = c.name;
        EXPECT_EQ(x_->CreateRoute(B(name)), c.hr);
        VARIANT untouched;
        VariantInit(&untouched);
        EXPECT_EQ(x_->Import(B(name + "I"), B("Keep"), file, 0, &untouched), c.hr);
        EXPECT_EQ(x_->SaveRoute(B("Keep"), B(name + "S")), c.hr);
        V index(std::u16string(u"Keep"));
        EXPECT_EQ(x_->PutRouteInfo(index, B(name + "R"), nullptr, nullptr, 0.0), c.hr);
        if (c.hr == S_OK) {
            LONG count = 0;
            EXPECT_EQ(x_->GetRoutesCount(&count), S_OK);
            EXPECT_EQ(count, 4);  // Keep renamed, and the route made, imported and saved under a new name
            for (const std::string& shown : {name, name + "I", name + "S", name + "R"}) {
                V index{std::u16string(zl::Utf8ToUtf16(shown))};
                BSTR got = nullptr;
                EXPECT_EQ(x_->GetRouteInfo(index, &got, nullptr, nullptr, nullptr), S_OK) << shown;
                EXPECT_EQ(S(got), shown);
                SysFreeString(got);
            }
            continue;
        }
        EXPECT_EQ(Query("select NameRoute from Routes order by IDRoute"), before);
        EXPECT_TRUE(sinks_[0]->log.empty());
    }
}

// A route database that another process is writing is waited for, up to
// the command time-out, by both administrators' Initialize; a busy database
// was answered at once with E_INVALIDARG (classic) or E_FAIL.
TEST_F(XMarlinExCom, InitializeWaitsForADatabaseAnotherProcessWrites) {
    AddRoute(0, "Kept", {{10.5, 20.25}});
    B path(db_);
    {
        LockHolder holder(db_);
        ASSERT_TRUE(holder.locked());
        EXPECT_EQ(CallWhileLocked(holder, [&] { return x_->Initialize(path, 100.0, 50.0, 18.0, 0); }), S_OK);
    }
    LONG count = 0;
    EXPECT_EQ(x_->GetRoutesCount(&count), S_OK);
    EXPECT_EQ(count, 1);

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Marl.XMarlin", &clsid), S_OK);
    ComPtr<IXMarlin> classic;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IXMarlin::iid, classic.put_void()), S_OK);
    {
        LockHolder holder(db_);
        ASSERT_TRUE(holder.locked());
        EXPECT_EQ(CallWhileLocked(holder, [&] { return classic->Initialize(path, canvas_.get(), 500, 5, 12); }), S_OK);
    }
    EXPECT_EQ(classic->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);  // none loaded
    EXPECT_EQ(classic->get_OverallCount(&count), S_OK);
    EXPECT_EQ(count, 1);
}

// Two processes making and saving their own routes at the same moment:
// every call succeeds (each waits for the other's commit); a few in a
// hundred failed with E_FAIL when a transaction that had read could not
// take the write lock, or took an identifier the other had just taken.
// A wait is bounded (ten seconds) and the database's waiting is not fair:
// one process saving back to back may hold the other off until it is done.
// So each process's whole work stays well inside one bound even on a
// loaded machine under the sanitizers; past it "busy" is the right answer.
TEST_F(XMarlinExCom, TwoProcessesSavingAtOnceLoseNoSave) {
    constexpr int kProcesses = 2, kRoutes = 12, kPoints = 60, kSaves = 2;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kRoutes; ++i) {
            const int id = p * kRoutes + i;
            AddRoute(id, ("P" + std::to_string(p) + "_" + std::to_string(i)).c_str(), {});
            Exec("insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Dev, Pass, Rturn, Name, Speed, RhumbLine, "
                 "StopDuration) with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
                 std::to_string(kPoints - 1) + ") select " + std::to_string(id) +
                 ", i, i / 100.0, i / 50.0, 50, 0, 200, 'W' || i, 12, 0, 0 from n");
        }
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(start[1]);
            char byte = 0;
            (void)!::read(start[0], &byte, 1);  // ends when the parent closes its end
            CLSID clsid{};
            ComPtr<IXMarlinEx> admin;
            B path(db_);
            if (CLSIDFromProgID(u"ZLCL.XMarlinEx", &clsid) != S_OK ||
                CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IXMarlinEx::iid, admin.put_void()) != S_OK ||
                admin->Initialize(path, 100.0, 50.0, 18.0, 0) != S_OK)
                _exit(255);
            int failed = 0;
            for (int i = 0; i < kRoutes; ++i) {
                const B name("P" + std::to_string(p) + "_" + std::to_string(i));
                const B made("N" + std::to_string(p) + "_" + std::to_string(i));
                ComPtr<IUnknown> route, points;
                if (admin->CreateRoute(made) != S_OK ||
                    admin->LoadRoute(name, canvas_.get(), route.put(), points.put()) != S_OK)
                    ++failed;
                for (int s = 0; s < kSaves; ++s)
                    if (admin->SaveRoute(name, nullptr) != S_OK) ++failed;
            }
            admin.reset();
            _exit(failed);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);  // both start together
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed calls in one process";
    }
    EXPECT_EQ(Query("select count(*) from Routes"), std::to_string(2 * kProcesses * kRoutes));
    EXPECT_EQ(Query("select count(*) from WayPoints"), std::to_string(kProcesses * kRoutes * kPoints));
}

TEST_F(XMarlinExCom, InitializeThroughDispatchTakesTheDefaults) {
    AddRoute(0, "R", {{1, 2, 0}});
    V path(db_.c_str());
    ASSERT_EQ(Invoke(1, DISPATCH_METHOD, {&path}), S_OK);
    V count;
    ASSERT_EQ(Invoke(4, DISPATCH_METHOD, {}, &count), S_OK);
    EXPECT_EQ(count.vt, VT_I4);
    EXPECT_EQ(count.lVal, 1);
    // The default speed 18 reaches a waypoint stored with speed 0.
    IUnknown* unk = nullptr;
    ASSERT_EQ(x_->LoadRoute(B("R"), canvas_.get(), &unk, nullptr), S_OK);
    ComPtr<IXRoute> route;
    unk->QueryInterface(IXRoute::iid, route.put_void());
    unk->Release();
    LONG speed = 0;
    route->GetSpeed(0, &speed);
    EXPECT_EQ(speed, 18);
    routeobjects::RouteProbe probe;
    ASSERT_TRUE(routeobjects::ProbeRoute(route.get(), &probe));
    EXPECT_EQ(probe.propertyWrites[1], (std::pair<LONG, double>{2, 100.0}));
    EXPECT_EQ(probe.propertyWrites[2], (std::pair<LONG, double>{1, 50.0}));
    EXPECT_EQ(probe.propertyWrites[5], (std::pair<LONG, double>{17, 0.0}));
    ASSERT_EQ(x_->CloseRoute(B("R")), S_OK);

    V value(LONG{30}), property(LONG{rap_Speed});
    const HRESULT put = Invoke(3, DISPATCH_PROPERTYPUT, {&value, &property});
    EXPECT_EQ(put, S_OK);
    V name("R"), loaded;
    ASSERT_EQ(Invoke(9, DISPATCH_METHOD, {&name}, &loaded), S_OK);
    EXPECT_EQ(loaded.lVal, 0);
    EXPECT_EQ(Invoke(1, DISPATCH_METHOD, {}), DISP_E_BADPARAMCOUNT);
}

// Arguments by name, as a script passes them (CreateRoute RouteName:="N"),
// and Initialize's trailing parameters described as optional with their
// defaults in the type information a script host reads.
TEST_F(XMarlinExCom, NamedArgumentsAndInitializesDescribedDefaults) {
    using zltest::IdsOf;
    using zltest::ScriptCall;
    ComPtr<IDispatch> d = x_.as<IDispatch>();
    ASSERT_EQ(IdsOf(d.get(), {"initialize", "defspeed", "DBFILENAME"}), (std::vector<DISPID>{1, 3, 0}));
    ASSERT_EQ(ScriptCall(d.get(), 1, DISPATCH_METHOD, {zltest::R8(9), zltest::Str(db_.c_str())}, {3, 0}).hr, S_OK);
    ASSERT_EQ(IdsOf(d.get(), {"CreateRoute", "RouteName"}), (std::vector<DISPID>{8, 0}));
    EXPECT_EQ(ScriptCall(d.get(), 8, DISPATCH_METHOD, {zltest::Str("N")}, {0}).hr, S_OK);
    V count;
    ASSERT_EQ(Invoke(4, DISPATCH_METHOD, {}, &count), S_OK);
    EXPECT_EQ(count.lVal, 1);
    ASSERT_EQ(IdsOf(d.get(), {"deleteroute", "routename"}), (std::vector<DISPID>{13, 0}));
    EXPECT_EQ(ScriptCall(d.get(), 13, DISPATCH_METHOD, {zltest::Str("N")}, {0}).hr, S_OK);
    ASSERT_EQ(Invoke(4, DISPATCH_METHOD, {}, &count), S_OK);
    EXPECT_EQ(count.lVal, 0);

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(d->GetTypeInfo(0, 0, info.put()), S_OK);
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(0, &desc), S_OK);
    ASSERT_EQ(desc->memid, 1);
    ASSERT_EQ(desc->cParams, 5);
    EXPECT_FALSE(desc->lprgelemdescParam[0].paramdesc.wParamFlags & PARAMFLAG_FOPT);
    const struct {
        VARTYPE vt;
        double value;
    } defaults[] = {{VT_R8, 100.0}, {VT_R8, 50.0}, {VT_R8, 18.0}, {VT_I4, 0}};
    for (int i = 0; i < 4; ++i) {
        const PARAMDESC& p = desc->lprgelemdescParam[i + 1].paramdesc;
        const USHORT both = PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
        EXPECT_EQ(p.wParamFlags & both, both) << i;
        ASSERT_NE(p.pparamdescex, nullptr) << i;
        const VARIANT& v = p.pparamdescex->varDefaultValue;
        EXPECT_EQ(v.vt, defaults[i].vt) << i;
        EXPECT_EQ(v.vt == VT_R8 ? v.dblVal : double(v.lVal), defaults[i].value) << i;
    }
    info->ReleaseFuncDesc(desc);
}

// Every sink hears every event, in the order of the members' work, and what
// a sink answers changes no result.
TEST_F(XMarlinExCom, EventsReachEverySinkInOrder) {
    AddRoute(0, "A", {{1, 2}});
    B path(db_);
    ASSERT_EQ(x_->Initialize(path, 100, 50, 18, 0), S_OK);
    ASSERT_EQ(x_->CreateRoute(B("Fresh")), S_OK);
    ASSERT_EQ(x_->LoadRoute(B("A"), canvas_.get(), nullptr, nullptr), S_OK);
    ASSERT_EQ(x_->SaveRoute(B("A"), B("B")), S_OK);
    ASSERT_EQ(x_->PutRouteInfo(V("Fresh"), B("Newer"), nullptr, nullptr, 0.0), S_OK);
    ASSERT_EQ(x_->CloseRoute(B("B")), S_OK);
    ASSERT_EQ(x_->DeleteRoute(B("B")), S_OK);
    IUnknown* view = nullptr;
    ASSERT_EQ(x_->ViewRoute(B("A"), canvas_.get(), 0, &view, nullptr), S_OK);
    IUnknown* voyage = nullptr;
    ASSERT_EQ(x_->LoadVoyage(B("A"), canvas_.get(), 0, &voyage, nullptr), S_OK);
    ASSERT_EQ(x_->ReloadVoyage(voyage, nullptr, B("A"), canvas_.get(), 0), S_OK);
    view->Release();
    voyage->Release();
    const std::vector<std::string> expected = {"1 Fresh", "2 A",     "8 A",   "1 B",   "2 B",   "4 B",
                                               "info Fresh Newer",   "8 B",   "16 B",  "64 A",  "256 A", "512 A"};
    EXPECT_EQ(sinks_[0]->log, expected);
    EXPECT_EQ(sinks_[1]->log, expected);
}

// A form holds the administrator as a control it never shows: the stock
// interfaces answer with the object's identity, activation needs no window,
// drawing leaves the host's surface as it was, and the extent persists.
TEST_F(XMarlinExCom, AnswersTheStockControlInterfacesWithoutAWindow) {
    const IID* list[] = {&IXMarlinEx::iid,
                         &IDispatch::iid,
                         &IViewObjectEx::iid,
                         &IViewObject2::iid,
                         &IViewObject::iid,
                         &IOleInPlaceObjectWindowless::iid,
                         &IOleInPlaceObject::iid,
                         &IOleWindow::iid,
                         &IOleInPlaceActiveObject::iid,
                         &IOleControl::iid,
                         &IOleObject::iid,
                         &IPersistStreamInit::iid,
                         &IPersist::iid,
                         &IConnectionPointContainer::iid,
                         &ISpecifyPropertyPages::iid,
                         &IQuickActivate::iid,
                         &IPersistStorage::iid,
                         &IDataObject::iid,
                         &IProvideClassInfo::iid,
                         &IProvideClassInfo2::iid};
    const ComPtr<IUnknown> identity = x_.as<IUnknown>();
    ASSERT_TRUE(identity);
    for (const IID* iid : list) {
        ComPtr<IUnknown> p;
        ASSERT_EQ(identity->QueryInterface(*iid, p.put_void()), S_OK) << zl::GuidToString(*iid);
        EXPECT_EQ(p.as<IUnknown>().get(), identity.get()) << zl::GuidToString(*iid);
    }

    GUID source{};
    ASSERT_EQ(identity.as<IProvideClassInfo2>()->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, DIID__IXMarlinEvents);

    ComPtr<IOleObject> ole = identity.as<IOleObject>();
    DWORD misc = 0;
    ASSERT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
    EXPECT_EQ(misc, 132497u);
    EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, 0, nullptr), S_OK);
    HWND window = HWND(1);
    EXPECT_EQ(identity.as<IOleWindow>()->GetWindow(&window), E_FAIL);
    EXPECT_EQ(window, HWND(0));
    EXPECT_EQ(identity.as<IOleInPlaceObject>()->InPlaceDeactivate(), S_OK);

    constexpr int kSide = 8;
    HDC screen = GetDC(0);
    HDC host = CreateCompatibleDC(screen);
    HBITMAP surface = CreateCompatibleBitmap(screen, kSide, kSide);
    ReleaseDC(0, screen);
    const HGDIOBJ old = SelectObject(host, surface);
    PatBlt(host, 0, 0, kSide, kSide, WHITENESS);
    const RECT bounds{0, 0, kSide, kSide};
    EXPECT_EQ(identity.as<IViewObject>()->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, 0, host, &bounds, nullptr,
                                               nullptr, 0),
              S_OK);
    EXPECT_EQ(GetPixel(host, kSide / 2, kSide / 2), RGB(255, 255, 255));
    SelectObject(host, old);
    DeleteObject(surface);
    DeleteDC(host);
}

// Every member of IXMarlinEx called as a script calls it: names in any case,
// script-typed numbers, variables for the [out] values, optional arguments
// left out or passed empty.
TEST_F(XMarlinExCom, EveryMemberAsAScriptCallsIt) {
    using namespace scripthost;
    AddRoute(0, "R", {{1, 2, 0}, {3, 4, 0}}, "Kiel", "Riga", 45000.5);
    Script s(x_.as<IDispatch>().get());
    Var name, from, to, start, route, points, view, viewPoints, voyage, voyageEvents;
    V result;
    const std::u16string db = zl::Utf8ToUtf16(db_);
    const auto object = [](const VARIANT& v) { return v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH ? v.punkVal : nullptr; };
    // The defaults a loaded route receives: radius (2), deviation (1), leg type (17), and the speed of a
    // point stored with speed 0.
    const auto defaults = [&](const VARIANT& loaded) {
        ComPtr<IXRoute> r = ComPtr<IUnknown>(object(loaded)).as<IXRoute>();
        routeobjects::RouteProbe probe;
        if (!r || !routeobjects::ProbeRoute(r.get(), &probe)) return std::string("no route");
        std::string out;
        for (auto [id, value] : probe.propertyWrites)
            if (id == 2 || id == 1 || id == 17) out += std::to_string(id) + "=" + std::to_string(int(value)) + " ";
        LONG speed = 0;
        r->GetSpeed(0, &speed);
        return out + "speed=" + std::to_string(speed);
    };

    // Optional arguments left out, or passed as an unset variable, take their defaults 100/50/18/0.
    ASSERT_EQ(s.Call(u"INITIALIZE", 1, DISPATCH_METHOD, {Str(db), Missing(), Empty(), Missing(), Missing()}), S_OK);
    ASSERT_EQ(s.Call(u"loadroute", 10, DISPATCH_METHOD, {Str(u"R"), Obj(canvas_.get()), route.Ref(), points.Ref()}),
              S_OK);
    EXPECT_EQ(defaults(route.v), "2=100 1=50 17=0 speed=18");
    EXPECT_TRUE(ComPtr<IUnknown>(object(points.v)).as<IXObjects>());
    ASSERT_EQ(s.Call(u"CloseRoute", 12, DISPATCH_METHOD, {Str(u"R")}), S_OK);
    ASSERT_EQ(s.Call(u"Initialize", 1, DISPATCH_METHOD, {Str(db), I2(200), Str(u"60"), R8(9)}), S_OK);
    ASSERT_EQ(s.Call(u"LoadRoute", 10, DISPATCH_METHOD, {Str(u"R"), Obj(canvas_.get()), route.Ref()}), S_OK);
    EXPECT_EQ(defaults(route.v), "2=200 1=60 17=0 speed=9");
    EXPECT_EQ(s.Call(u"Initialize", 1, DISPATCH_METHOD, {Str(db), Str(u"wide")}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(s.argErr, 0u) << "the second argument, last-first";
    ASSERT_EQ(s.Call(u"initialize", 1, DISPATCH_METHOD, {Str(db)}), S_OK);

    ASSERT_EQ(s.Call(u"getrouteinfo", 5, DISPATCH_METHOD, {I4(0), name.Ref(), from.Ref(), to.Ref(), start.Ref()}),
              S_OK);
    EXPECT_EQ(name.text() + u"|" + from.text() + u"|" + to.text(), u"R|Kiel|Riga");
    EXPECT_EQ(start.v.vt == VT_R8 ? start.v.dblVal : -1, 45000.5);
    ASSERT_EQ(s.Call(u"GetRouteInfo", 5, DISPATCH_METHOD, {Str(u"r"), Missing(), Missing(), to.Ref()}), S_OK)
        << "the [out] values are optional";
    EXPECT_EQ(to.text(), u"Riga");
    EXPECT_EQ(s.Call(u"PutRouteInfo", 6, DISPATCH_METHOD, {Str(u"R"), Str(u"R"), Str(u"Kiel"), Str(u"Tallinn"), R8(45001)}),
              S_OK);
    ASSERT_EQ(s.Call(u"getroutescount", 4, DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_EQ(result.lVal, 1);
    EXPECT_EQ(s.Call(u"CreateRoute", 8, DISPATCH_METHOD, {Str(u"New")}), S_OK);
    EXPECT_EQ(s.Call(u"SetDefaultProperty", 2, DISPATCH_METHOD, {I2(150), Str(u"40"), R8(12)}), S_OK);
    EXPECT_EQ(s.Call(u"Property", 3, DISPATCH_PROPERTYPUT, {I2(rap_Speed), Str(u"14")}), S_OK);
    ASSERT_EQ(s.Call(u"LoadRoute", 10, DISPATCH_METHOD, {Str(u"R"), Obj(canvas_.get()), route.Ref(), points.Ref()}),
              S_OK);
    ASSERT_EQ(s.Call(u"isrouteloaded", 9, DISPATCH_METHOD, {Str(u"R")}, &result), S_OK);
    EXPECT_EQ(result.lVal, 1);
    ASSERT_EQ(s.Call(u"route", 14, DISPATCH_PROPERTYGET, {Str(u"R")}, &result), S_OK);
    EXPECT_EQ(object(result), object(route.v));
    ASSERT_EQ(s.Call(u"CriticalPoints", 15, DISPATCH_PROPERTYGET, {Str(u"R")}, &result), S_OK);
    EXPECT_EQ(object(result), object(points.v));
    ASSERT_EQ(s.Call(u"GetRouteRecordset", 7, DISPATCH_METHOD, {Str(u"R"), I2(0)}, &result), S_OK);
    EXPECT_TRUE(object(result));
    result.clear();
    EXPECT_EQ(s.Call(u"saveroute", 11, DISPATCH_METHOD, {Str(u"R"), Str(u"R2")}), S_OK);
    EXPECT_EQ(s.Call(u"closeroute", 12, DISPATCH_METHOD, {Str(u"R2")}), S_OK);

    ASSERT_EQ(s.Call(u"viewroute", 16, DISPATCH_METHOD,
                     {Str(u"R"), Obj(canvas_.get()), I2(1), view.Ref(), viewPoints.Ref()}),
              S_OK);
    LONG count = 0;
    ASSERT_TRUE(ComPtr<IUnknown>(object(view.v)).as<IXRoute>());
    ComPtr<IUnknown>(object(view.v)).as<IXRoute>()->GetCount(&count);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(ComPtr<IUnknown>(object(viewPoints.v)).as<IXObjects>());
    ASSERT_EQ(s.Call(u"LOADVOYAGE", 17, DISPATCH_METHOD,
                     {Str(u"R"), Obj(canvas_.get()), Str(u"0"), voyage.Ref(), voyageEvents.Ref()}),
              S_OK);
    ASSERT_TRUE(ComPtr<IUnknown>(object(voyage.v)).as<IXRoute>());
    EXPECT_EQ(s.Call(u"ReloadVoyage", 18, DISPATCH_METHOD,
                     {Obj(object(voyage.v)), Obj(object(voyageEvents.v)), Str(u"R"), Obj(canvas_.get()), I2(0)}),
              S_OK);
    const std::u16string file = zl::Utf8ToUtf16(File("script.ini"));
    EXPECT_EQ(s.Call(u"export", 19, DISPATCH_METHOD, {Str(u"R"), Str(file)}), S_OK);
    EXPECT_EQ(s.Call(u"Import", 20, DISPATCH_METHOD, {Str(u"Back"), Str(u"R"), Str(file), I2(0)}, &result), S_OK);
    EXPECT_EQ(s.Call(u"DeleteRoute", 13, DISPATCH_METHOD, {Str(u"Back")}), S_OK);
    EXPECT_EQ(Query("select NameRoute, ToPort from Routes order by NameRoute"), "New|;R|Tallinn;R2|Tallinn")
        << "R2 saved with the ports of R";
}

}  // namespace
}  // namespace marlextest
