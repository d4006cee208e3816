// A scratch route database, a private registry store, the route object
// stand-ins in the class table, a recording canvas and a name-addressed
// administrator that records its events.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "NamedRouteAdmin.h"
#include "platform/ado.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "routeobjects/routeobjects.h"

namespace marlextest {

// Events as text: "<action> <name>" and "info <old> <new>".
class Recorder : public marl::RouteAdminEvents {
public:
    // The action number is written in decimal before the name, so an event with action 3 and the
    // name "R1" logs as "3 R1".
    void Action(LONG action, const std::u16string& name) override {
        log.push_back(std::to_string(action) + " " + zl::Utf16ToUtf8(name));
    }
    // Both names are written as they were passed. An empty name leaves two spaces side by side,
    // e.g. "info  R2".
    void RouteInfoChanged(const std::u16string& o, const std::u16string& n) override {
        log.push_back("info " + zl::Utf16ToUtf8(o) + " " + zl::Utf16ToUtf8(n));
    }
    // Entries are kept in the order the administrator raised them, so a test can compare the whole
    // sequence.
    std::vector<std::string> log;
};

// An owned BSTR from UTF-8 (null for a null text).
struct B {
    BSTR b = nullptr;
    B() = default;
    // A null pointer leaves b null, which callers see as a null BSTR. The empty text "" gives an
    // allocated BSTR of length 0, which is a different value.
    explicit B(const char* utf8) {
        if (!utf8) return;
        const std::u16string s = zl::Utf8ToUtf16(utf8);
        b = SysAllocStringLen(s.data(), UINT(s.size()));
    }
    explicit B(const std::string& utf8) : B(utf8.c_str()) {}
    ~B() { SysFreeString(b); }
    // Copying is deleted because two copies would each free the same BSTR in their destructors.
    B(const B&) = delete;
    // The conversion hands out the pointer and keeps ownership, so the B must outlive the call it
    // is passed to.
    operator BSTR() const { return b; }
};

// The length comes from SysStringLen, so the whole BSTR is read, including any embedded nulls. A
// null BSTR reads as "(null)".
inline std::string S(BSTR b) { return b ? zl::Utf16ToUtf8(std::u16string(b, SysStringLen(b))) : "(null)"; }

// An owned VARIANT.
struct V : VARIANT {
    V() { VariantInit(this); }
    explicit V(LONG v) {
        VariantInit(this);
        vt = VT_I4;
        lVal = v;
    }
    explicit V(const char* utf8) {
        VariantInit(this);
        vt = VT_BSTR;
        const std::u16string s = zl::Utf8ToUtf16(utf8);
        bstrVal = SysAllocStringLen(s.data(), UINT(s.size()));
    }
    // VariantClear frees the bstrVal of the text constructor.
    ~V() { VariantClear(this); }
    // Copying is deleted for the same reason as in B: a copy would clear the same string a second
    // time.
    V(const V&) = delete;
};

class NamedAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart, and the static counter keeps the
        // tests of one process apart. For example, process 4711's second test uses marlex_4711_1.
        static std::atomic<int> serial{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("marlex_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(dir_ / "registry");
        // The registry store is pointed into the scratch directory, so whatever is written there
        // is removed with the directory in TearDown.
        zl::SetRegistryStorePath((dir_ / "registry").c_str());
        // COM is started before the class registration and the canvas creation below, both of
        // which need it.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // A failed ASSERT here ends SetUp, so gtest skips the test body. TearDown still runs.
        ASSERT_EQ(routeobjects::RegisterRouteObjectClasses(), S_OK);
        db_ = (dir_ / "Routes.mdb").string();
        ASSERT_EQ(marl::CreateRouteDatabase(db_.c_str()), S_OK);
        ASSERT_EQ(routeobjects::CreateRecordingCanvas(canvas_.put()), S_OK);
        admin_ = std::make_unique<marl::NamedRouteAdmin>(&events_);
    }
    void TearDown() override {
        // The administrator and the canvas are released before the classes are revoked and COM is
        // shut down, because they hold COM objects.
        admin_.reset();
        canvas_.reset();
        routeobjects::ResetFailures();
        // Each injected failure is reset to 0 so that it cannot carry over into the next test.
        zl::ado::InjectFailure(zl::ado::FailPoint::Execute, 0);
        zl::ado::InjectFailure(zl::ado::FailPoint::Update, 0);
        zl::ado::InjectFailure(zl::ado::FailPoint::Commit, 0);
        routeobjects::RevokeRouteObjectClasses();
        CoUninitialize();
        zl::SetRegistryStorePath(nullptr);
        // With the error_code overload, a removal that fails is ignored instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The defaults (radius 100, deviation 50, speed 18, ort 0) go straight to Initialize. Its
    // HRESULT is returned so that tests can check failures.
    HRESULT Open(double rad = 100.0, double dev = 50.0, double speed = 18.0, LONG ort = 0) {
        B path(db_);
        return admin_->Initialize(path, rad, dev, speed, ort);
    }
    void Exec(const std::string& sql) {
        // Each call opens a connection of its own, separate from the administrator's connection.
        marl::RouteConnection c;
        ASSERT_EQ(c.connect((u"Provider=Microsoft.Jet.OLEDB.4.0;data source=" + zl::Utf8ToUtf16(db_)).c_str()), S_OK);
        ASSERT_EQ(c.execute(sql.c_str()), S_OK) << sql;
    }
    // Rows of a query: cells joined by '|', rows by ';'; nulls as "null".
    std::string Query(const std::string& sql) {
        marl::RouteConnection c;
        c.connect((u"Provider=Microsoft.Jet.OLEDB.4.0;data source=" + zl::Utf8ToUtf16(db_)).c_str());
        marl::RouteRecordsetWrapper rs;
        // A connection that failed goes unchecked here, but the open then fails and the result is
        // "error".
        if (FAILED(rs.openOnConnection(sql.c_str(), &c, adOpenKeyset))) return "error";
        std::string out;
        const LONG fields = rs.fieldCount();
        // The loop runs while move answers S_OK, so a query with no rows gives the empty text.
        for (HRESULT mv = rs.move(-1); mv == S_OK; mv = rs.move(-2)) {
            if (!out.empty()) out += ";";
            for (LONG f = 0; f < fields; ++f) {
                marl::Var v, t;
                rs.getValueAt(f, &v);
                if (f) out += "|";
                // A cell that cannot be converted to text adds nothing, so it shows as an empty
                // cell between the separators. For example, rows (1,'A') and (2,null) give
                // "1|A;2|null".
                if (v.vt == VT_NULL) out += "null";
                else if (SUCCEEDED(VariantChangeType(&t, &v, 0, VT_BSTR)))
                    out += zl::Utf16ToUtf8(std::u16string(t.bstrVal, SysStringLen(t.bstrVal)));
            }
        }
        return out;
    }
    // A route record with waypoints (lat, lon, speed, stop each) and no
    // critical points, written straight into the database.
    struct Wp {
        double lat, lon;
        int speed = 12, stop = 0, pass = 0, dev = 50, rturn = 200, rhumb = 0;
        const char* name = "W";
    };
    void AddRoute(int id, const char* name, const std::vector<Wp>& points, const char* from = "A",
                  const char* to = "B", double start = 45000.5) {
        char sql[512];
        std::snprintf(sql, sizeof sql,
                      "insert into Routes (IDRoute, NameRoute, FromPort, ToPort, StartTime) values (%d, '%s', '%s', "
                      "'%s', %.6f)",
                      id, name, from, to, start);
        Exec(sql);
        // IndexWP is the point's position in the vector, counted from 0.
        for (size_t i = 0; i < points.size(); ++i) {
            const Wp& p = points[i];
            std::snprintf(sql, sizeof sql,
                          "insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Dev, Pass, Rturn, Name, Speed, "
                          "RhumbLine, StopDuration) values (%d, %d, %.6f, %.6f, %d, %d, %d, '%s', %d, %d, %d)",
                          id, int(i), p.lat, p.lon, p.dev, p.pass, p.rturn, p.name, p.speed, p.rhumb, p.stop);
            Exec(sql);
        }
    }
    void AddCriticalPoint(int id, int index, double lat, double lon, double dot, const char* name) {
        char sql[256];
        std::snprintf(sql, sizeof sql,
                      "insert into CriticalPoints (IDRoute, IndexCP, Lat, Lon, DistanceOrTime, Name) values (%d, %d, "
                      "%.6f, %.6f, %.3f, '%s')",
                      id, index, lat, lon, dot, name);
        Exec(sql);
    }
    // Paths are built inside the scratch directory, so these files are deleted in TearDown.
    std::string File(const char* name) const { return (dir_ / name).string(); }
    static std::string ReadFile(const std::string& path) {
        // The file is read in binary mode, so its bytes arrive unchanged. A file that does not
        // exist gives the empty string.
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    std::filesystem::path dir_;
    std::string db_;
    ComPtr<IXCanvas> canvas_;
    Recorder events_;
    std::unique_ptr<marl::NamedRouteAdmin> admin_;
};

}  // namespace marlextest
