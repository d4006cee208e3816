// A scratch route database, a private registry store, the route object
// stand-ins in the class table and an administrator that records its events.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "routes/RouteAdmin.h"
#include "platform/codepage.h"
#include "platform/faults.h"
#include "platform/owners.h"
#include "platform/comrt.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "routeobjects/routeobjects.h"

namespace marltest {

// One call to Action as the admin reported it; the defaulted equality lets a test compare the
// whole recorded vector with an expected one.
struct Event {
    LONG action;
    std::u16string name;
    bool operator==(const Event&) const = default;
};

// Appends every event in arrival order. SetUp hands its address to RouteAdmin, and admin_ is
// declared after events_, so the admin is destroyed first and never reports into a dead recorder.
class Recorder : public routes::RouteAdminEvents {
public:
    void Action(LONG action, const std::u16string& name) override { events.push_back({action, name}); }
    void RouteInfoChanged(const std::u16string& o, const std::u16string& n) override { renames.push_back({o, n}); }
    std::vector<Event> events;
    std::vector<std::pair<std::u16string, std::u16string>> renames;
};

// An owned BSTR that passes as a BSTR argument (move-only, as zl::Bstr).
struct B : zl::Bstr {
    explicit B(const std::u16string& s) : zl::Bstr(s) {}
    // The pointer stays owned by B, so the BSTR it yields is valid only while this B lives, for
    // example for the duration of one call.
    operator BSTR() const { return get(); }
};

// An owned VARIANT.
struct V : VARIANT {
    V() { VariantInit(this); }
    explicit V(LONG v) {
        VariantInit(this);
        vt = VT_I4;
        lVal = v;
    }
    explicit V(const std::u16string& s) {
        VariantInit(this);
        vt = VT_BSTR;
        // Detach hands the string to the variant, and the destructor's VariantClear frees it.
        bstrVal = zl::Bstr(s).Detach();
    }
    explicit V(const char* utf8) : V(zl::Utf8ToUtf16(utf8)) {}
    ~V() { VariantClear(this); }
    // VariantClear leaves the variant empty, so the later destructor call frees nothing twice.
    void clear() { VariantClear(this); }
    // Without this, two copies would both clear the same BSTR.
    V(const V&) = delete;
};

inline std::u16string U(const char* utf8) { return zl::Utf8ToUtf16(utf8); }

// Loads libMarl from the build and registers it in the test's registry
// store, as a host's installer would; 0 when that failed.
inline HMODULE LoadAndRegisterMarl() {
    const char* build = std::getenv("ZL_BUILD_DIR");
    // Gives 0 when the build folder is not set, when the library does not load, when the export is
    // missing, or when registration fails.
    if (!build) return 0;
    const HMODULE lib = LoadLibraryA((std::string(build) + "/lib/libMarl.so").c_str());
    auto reg = lib ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(lib, "DllRegisterServer")) : nullptr;
    return reg && reg() == S_OK ? lib : 0;
}

class RouteDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pid plus a per-process counter gives each test its own folder, such as marl_4242_0 and
        // then marl_4242_1, so runs in parallel never share a database or registry.
        static std::atomic<int> serial{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("marl_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(dir_ / "registry");
        // Set before COM starts and before the classes are registered, so every registration lands
        // in the scratch store.
        zl::SetRegistryStorePath((dir_ / "registry").c_str());
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(routeobjects::RegisterRouteObjectClasses(), S_OK);
        db_ = (dir_ / "Routes.mdb").string();
        ASSERT_EQ(routes::CreateRouteDatabase(db_.c_str()), S_OK);
        ASSERT_EQ(routeobjects::CreateRecordingCanvas(canvas_.put()), S_OK);
        admin_ = std::make_unique<routes::RouteAdmin>(&events_);
    }
    void TearDown() override {
        // The admin goes first because Initialize handed it the canvas. Both are released before
        // the classes are revoked and COM is shut down.
        admin_.reset();
        canvas_.reset();
        // Clears any fault points a test armed, so none fires in the next test.
        zl::faults::Reset();
        routeobjects::RevokeRouteObjectClasses();
        CoUninitialize();
        zl::SetRegistryStorePath(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    HRESULT Open(double radius = 500, double dev = 5, double speed = 12.9) {
        B path(zl::Utf8ToUtf16(db_));
        return admin_->Initialize(path, canvas_.get(), radius, dev, speed);
    }
    // Runs SQL straight on the database through a second connection.
    void Exec(const std::string& sql) {
        routes::RouteConnection c;
        ASSERT_EQ(c.connect((u"Provider=Microsoft.Jet.OLEDB.4.0;data source=" + zl::Utf8ToUtf16(db_)).c_str()), S_OK);
        ASSERT_EQ(c.execute(sql.c_str()), S_OK) << sql;
    }
    // Rows of a query as text cells joined by '|', rows by ';'.
    std::string Query(const std::string& sql) {
        routes::RouteConnection c;
        c.connect((u"Provider=Microsoft.Jet.OLEDB.4.0;data source=" + zl::Utf8ToUtf16(db_)).c_str());
        routes::RouteRecordsetWrapper rs;
        if (FAILED(rs.openOnConnection(sql.c_str(), &c, adOpenKeyset))) return "error";
        std::string out;
        const LONG fields = rs.fieldCount();
        // Collects rows for as long as move answers S_OK. A cell that won't turn into text adds
        // only its separator; two rows come out like "1|null;2|x".
        for (HRESULT mv = rs.move(-1); mv == S_OK; mv = rs.move(-2)) {
            if (!out.empty()) out += ";";
            for (LONG f = 0; f < fields; ++f) {
                zl::Variant v, t;
                rs.getValueAt(f, v.put());
                if (f) out += "|";
                if (v.vt() == VT_NULL) out += "null";
                else if (SUCCEEDED(VariantChangeType(t.ptr(), v.ptr(), 0, VT_BSTR)))
                    out += zl::BstrToUtf8(t.ptr()->bstrVal);
            }
        }
        return out;
    }
    // A route object of the stand-in family with the given points (lon, lat).
    ComPtr<IXRoute> MakeRoute(const std::vector<std::pair<double, double>>& points) {
        ComPtr<IXRoute> r;
        CoCreateInstance(CLSID_XRoute, nullptr, CLSCTX_ALL, IXRoute::iid, r.put_void());
        for (size_t i = 0; i < points.size(); ++i) {
            // Points are named after their index: P0, P1, and so on.
            B name(u"P" + zl::AnsiToUtf16(std::to_string(i)));
            r->InsertPoint(LONG(i), points[i].first, points[i].second, 1, 0, 100, name);
        }
        return r;
    }
    // at() throws std::out_of_range for a row past the loaded routes. The pointer stays owned by
    // the admin's list.
    IXRoute* Loaded(size_t row) { return admin_->loadedRoutes().at(row).route.get(); }
    std::string File(const char* name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
    std::string db_;
    ComPtr<IXCanvas> canvas_;
    Recorder events_;
    std::unique_ptr<routes::RouteAdmin> admin_;
};

}  // namespace marltest
