// The fixture of the name-addressed administrator: the route planning
// fixture with a NamedRouteAdmin that records its events as text.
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

#include "../Fixture.h"
#include "routes/NamedRouteAdmin.h"
#include "platform/ado.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "routeobjects/routeobjects.h"

namespace marlextest {

// Events as text: "<action> <name>" and "info <old> <new>".
class Recorder : public routes::RouteAdminEvents {
public:
    void Action(LONG action, const std::u16string& name) override {
        log.push_back(std::to_string(action) + " " + zl::Utf16ToUtf8(name));
    }
    void RouteInfoChanged(const std::u16string& o, const std::u16string& n) override {
        log.push_back("info " + zl::Utf16ToUtf8(o) + " " + zl::Utf16ToUtf8(n));
    }
    std::vector<std::string> log;
};

// An owned BSTR from UTF-8 (null for a null text).
struct B {
    BSTR b = nullptr;
    B() = default;
    explicit B(const char* utf8) {
        if (!utf8) return;
        const std::u16string s = zl::Utf8ToUtf16(utf8);
        b = SysAllocStringLen(s.data(), UINT(s.size()));
    }
    explicit B(const std::string& utf8) : B(utf8.c_str()) {}
    ~B() { SysFreeString(b); }
    B(const B&) = delete;
    operator BSTR() const { return b; }
};

inline std::string S(BSTR b) { return b ? zl::Utf16ToUtf8(std::u16string(b, SysStringLen(b))) : "(null)"; }

using marltest::V;

// The route administrators' scratch database, registry store, route object
// stand-ins and canvas, with a name-addressed administrator beside the index
// one of the base fixture.
class NamedAdminTest : public marltest::RouteDbTest {
protected:
    void SetUp() override {
        RouteDbTest::SetUp();
        admin_ = std::make_unique<routes::NamedRouteAdmin>(&events_);
    }
    void TearDown() override {
        admin_.reset();
        RouteDbTest::TearDown();
    }

    HRESULT Open(double rad = 100.0, double dev = 50.0, double speed = 18.0, LONG ort = 0) {
        B path(db_);
        return admin_->Initialize(path, rad, dev, speed, ort);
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
    static std::string ReadFile(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    Recorder events_;
    std::unique_ptr<routes::NamedRouteAdmin> admin_;
};

}  // namespace marlextest
