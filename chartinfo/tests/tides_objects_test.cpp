// The tide COM classes: state rules, arguments, the ports of a rectangle,
// a day's calculation with its event, automation callers, registration.
#include "tides_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/codepage.h"
#include "platform/comrt.h"
#include "platform/module.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "interfaces/almanac_controls.h"
#include "script_call.h"
#include "tide_test_util.h"
#include "interfaces/almanac_controls.h"
#include "interfaces/almanac_info.h"
#include "testsupport/type_library.h"

using namespace chartinfo;

namespace {

// Counts Calculated events.
struct Sink : IDispatch {
    // Counts the Calculated events that reached this sink; the event test compares it after each
    // Calculate to show that exactly one event comes per call, whether the calculation worked or
    // not.
    int calls = 0;
    // Starts at 1 for the test's own reference; the connection point adds and drops references
    // around Advise and Unadvise.
    LONG refs = 1;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // Answers IUnknown, IDispatch and the port events dispinterface, so the connection point
        // accepts the sink by whichever of them it asks for; any other interface clears *ppv and
        // gets E_NOINTERFACE.
        if (riid == IUnknown::iid || riid == IDispatch::iid || riid == DIID__ITidesPortEvents) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    // Release only counts down and never deletes: the Sink is a local of the test, and deleting it
    // would free stack memory.
    ULONG Release() override { return ULONG(--refs); }
    // No type information is offered; the port's connection point reaches the sink through Invoke
    // with a DISPID, so these three members can all answer E_NOTIMPL.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        // Only the Calculated DISPID with no arguments is counted; every other call still answers
        // S_OK so that the event source sees no failure from the sink.
        if (id == DISPID_TidesPortCalculated && params && params->cArgs == 0) ++calls;
        return S_OK;
    }
};

// Ports of the tests: the sample ports, one in the Arctic, and one flat.
std::vector<tidegen::Port> Ports() {
    // Indexes 0 to 2 are the sample ports, 3 is Arctic Bay and 4 is Still Water, five ports in
    // all. Arctic Bay at 70 degrees north gives a day without sunset in June, and Still Water
    // lists only constituent 0, the mean level, so its curve is flat.
    auto ports = tidetest::SamplePorts();
    ports.push_back({"Arctic Bay", 70, 25, -2, {{0, 1.0, 0}, {29, 0.5, 10}}});
    ports.push_back({"Still Water", 5, 5, 0, {{0, 0.8, 0}}});
    return ports;
}

class TidesObjectsTest : public ::testing::Test {
protected:
    // The tide files are opened once for the whole process and then serve every
    // later object: each test starts from a process that has opened none, and
    // lets go of its own folder before the folder goes.
    void SetUp() override {
        // Clearing the process-wide files and engine first makes this test's Initialize open this
        // fixture's folder, instead of finding the folder of an earlier test already open and
        // keeping it.
        ForgetProcessTideFiles();
        tidegen::WriteTideFiles(dir.path(), Ports());
        db = TidesDatabase::MakeObject();
        ASSERT_TRUE(db);
    }
    // Run again after the test so that the process holds nothing of `dir` by the time the TempDir
    // removes the folder.
    void TearDown() override { ForgetProcessTideFiles(); }
    static void ForgetProcessTideFiles() {
        ProcessTideFiles().Close();
        ProcessTideEngine().Reset();
    }
    void Open() {
        // The folder reaches Initialize as a BSTR converted from the UTF-8 path.
        const zl::Bstr folder = zl::Bstr::FromUtf8(dir.path());
        ASSERT_EQ(db->Initialize(folder.get()), S_OK);
    }
    // GetPort answers with an IUnknown that is queried for ITidesPort; an index outside the ports
    // still answers S_OK with no object (see PortInfoAndPortObjects), so the result can be empty.
    ComPtr<ITidesPort> Port(LONG index) {
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(db->GetPort(index, unknown.put()), S_OK);
        return unknown.as<ITidesPort>();
    }

    tidetest::TempDir dir;
    ComPtr<TidesDatabase> db;
};

TEST_F(TidesObjectsTest, FirstSuccessfulInitializeServesTheProcess) {
    LONG n = -1;
    // Before any Initialize succeeds in the process, the database refuses its members with
    // E_ACCESSDENIED.
    EXPECT_EQ(db->get_NumPorts(&n), E_ACCESSDENIED);
    const zl::Bstr wrong = zl::Bstr::FromUtf8(dir.path() + "/missing");
    // A folder without the tide files is refused and leaves the database unopened, as the next
    // line checks.
    EXPECT_EQ(db->Initialize(wrong.get()), E_INVALIDARG);
    EXPECT_EQ(db->get_NumPorts(&n), E_ACCESSDENIED);
    // 241 characters is the same length that TideFiles::Open refuses in the file tests, and it
    // comes back here as E_INVALIDARG.
    const zl::Bstr tooLong = zl::Bstr::FromUtf8(std::string(241, 'x'));
    EXPECT_EQ(db->Initialize(tooLong.get()), E_INVALIDARG);
    Open();
    ASSERT_EQ(db->get_NumPorts(&n), S_OK);
    // Five ports: the three sample ports and the two that Ports() adds.
    EXPECT_EQ(n, 5);
    EXPECT_EQ(db->get_NumPorts(nullptr), E_POINTER);

    // Any later Initialize of any database object succeeds and keeps the first folder.
    auto other = TidesDatabase::MakeObject();
    // This second object shares the files the process opened: a wrong folder and even a null BSTR
    // both answer S_OK and change nothing, as the count of 5 below shows.
    EXPECT_EQ(other->Initialize(wrong.get()), S_OK);
    EXPECT_EQ(other->Initialize(nullptr), S_OK);
    ASSERT_EQ(other->get_NumPorts(&n), S_OK);
    EXPECT_EQ(n, 5);
    // A folder that does not convert to the code page is refused.
    const zl::Bstr greek = zl::Bstr::FromUtf8("\xCE\xB1\xCE\xB2");
    // The conversion to the code page is checked before the shortcut for files already open,
    // because the missing folder on the other object succeeded while this one is refused.
    EXPECT_EQ(other->Initialize(greek.get()), E_INVALIDARG);
}

// Damage stays with its port: a port index record off the earth makes that
// port unknown, a port header whose own position is off the earth leaves
// the port whole but for its sun times; the folder opens and the other
// ports work.
TEST_F(TidesObjectsTest, DamageStaysWithItsPort) {
    std::string num = tidetest::ReadBytes(dir.file("td_num.ntx"));
    // Records of td_num.ntx are 10 bytes long with the latitude at byte 2, so port 4's latitude is
    // bytes 42 and 43, little-endian.
    num[4 * 10 + 2] = char(0x7F);  // port 4's latitude: 0x..7F.. minutes, far beyond the pole
    num[4 * 10 + 3] = char(0x7F);
    tidetest::WriteBytes(dir.file("td_num.ntx"), num);
    std::string pnt = tidetest::ReadBytes(dir.file("td_pnt.dat"));
    // Port 0's header starts at offset 0 of td_pnt.dat, and its latitude follows the 40-byte name.
    // 91 * 60 = 5460 = 0x1554 minutes gives the low byte 0x54 at 40 and the high byte 0x15 at 41.
    pnt[40] = char((91 * 60) & 0xFF);  // port 0's header latitude: 91 degrees
    pnt[41] = char((91 * 60) >> 8);
    tidetest::WriteBytes(dir.file("td_pnt.dat"), pnt);
    Open();
    LONG n = 0;
    ASSERT_EQ(db->get_NumPorts(&n), S_OK);
    // A damaged index record does not drop its port from the count: the ports stay at five, and
    // only the damaged one fails to load.
    EXPECT_EQ(n, 5);

    double lat = 0, lon = 0;
    zl::Bstr name;
    // GetPortInfo still answers S_OK for the port that cannot be found, and reports it through an
    // empty name.
    EXPECT_EQ(db->GetPortInfo(4, &lat, &lon, name.put()), S_OK);
    EXPECT_EQ(name.utf8(), "") << "the damaged port is not found";
    EXPECT_EQ(db->GetPortInfo(3, &lat, &lon, name.put()), S_OK);
    EXPECT_EQ(name.utf8(), "Arctic Bay");

    auto header = Port(0);
    ASSERT_TRUE(header);
    header->get_PortName(name.put());
    EXPECT_EQ(name.utf8(), "Alpha Harbour");
    // A step of 1 hour over the day gives 24 / 1 + 1 = 25 points; the tide curve does not need the
    // header's position.
    ASSERT_EQ(header->Calculate(1, 45292), S_OK);
    ASSERT_EQ(header->get_NumPoints(&n), S_OK);
    EXPECT_EQ(n, 25);
    double value = 0;
    EXPECT_EQ(header->get_WavePoint(3, &value), S_OK);
    EXPECT_EQ(header->get_TimeZone(&n), S_OK);
    // The sun times need the header's own position, so with a latitude beyond the pole all four of
    // them answer E_FAIL while the curve and the zone still answer.
    EXPECT_EQ(header->get_SunRise(&value), E_FAIL);
    EXPECT_EQ(header->get_SunSet(&value), E_FAIL);
    EXPECT_EQ(header->get_BeginTwilight(&value), E_FAIL);
    EXPECT_EQ(header->get_EndTwilight(&value), E_FAIL);

    auto whole = Port(1);
    ASSERT_EQ(whole->Calculate(1, 45292), S_OK);
    // An undamaged port in the same folder keeps its sun times.
    EXPECT_EQ(whole->get_SunRise(&value), S_OK);
}

TEST_F(TidesObjectsTest, PortInfoAndPortObjects) {
    Open();
    double lat = 0, lon = 0;
    zl::Bstr name;
    ASSERT_EQ(db->GetPortInfo(1, &lat, &lon, name.put()), S_OK);
    EXPECT_DOUBLE_EQ(lat, -33.75);
    EXPECT_DOUBLE_EQ(lon, -70.5);
    EXPECT_EQ(name.utf8(), "Bravo Point");
    // The name pointer may be null, but the latitude and longitude pointers may not.
    EXPECT_EQ(db->GetPortInfo(0, &lat, &lon, nullptr), S_OK);
    EXPECT_EQ(db->GetPortInfo(0, nullptr, &lon, nullptr), E_POINTER);
    EXPECT_EQ(db->GetPortInfo(0, &lat, nullptr, nullptr), E_POINTER);
    // Valid indexes run from 0 to 4; both 5 and -1 are refused.
    EXPECT_EQ(db->GetPortInfo(5, &lat, &lon, nullptr), E_INVALIDARG);
    EXPECT_EQ(db->GetPortInfo(-1, &lat, &lon, nullptr), E_INVALIDARG);

    auto port = Port(1);
    ASSERT_TRUE(port);
    zl::Bstr portName;
    ASSERT_EQ(port->get_PortName(portName.put()), S_OK);
    EXPECT_EQ(portName.utf8(), "Bravo Point");
    ASSERT_EQ(port->GetPortPos(&lat, &lon), S_OK);
    EXPECT_DOUBLE_EQ(lat, -33.75);
    LONG points = -1;
    ASSERT_EQ(port->get_NumPoints(&points), S_OK);
    // A port object from GetPort has no points until Calculate, and the members that describe a
    // calculation, such as Step, answer E_ACCESSDENIED until then.
    EXPECT_EQ(points, 0);
    double value;
    EXPECT_EQ(port->get_Step(&value), E_ACCESSDENIED) << "no points yet";

    ComPtr<IUnknown> none;
    // Unlike GetPortInfo, GetPort answers an index out of range with S_OK and a null object.
    EXPECT_EQ(db->GetPort(5, none.put()), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(db->GetPort(0, nullptr), E_POINTER);
}

TEST_F(TidesObjectsTest, PortMissingFromThePositionIndexHasAnEmptyName) {
    // Move Bravo Point's position in td_crd.ntx so that its key is no longer found.
    std::string crd = tidetest::ReadBytes(dir.file("td_crd.ntx"));
    const std::string num = tidetest::ReadBytes(dir.file("td_num.ntx"));
    for (std::size_t at = 0; at < crd.size(); at += 10)
        if (crd.compare(at + 2, 4, num, 12, 4) == 0) crd[at + 2] ^= 0x01;
    tidetest::WriteBytes(dir.file("td_crd.ntx"), crd);
    Open();
    double lat, lon;
    zl::Bstr name;
    ASSERT_EQ(db->GetPortInfo(1, &lat, &lon, name.put()), S_OK);
    ASSERT_NE(name.get(), nullptr);
    // The name is an empty BSTR, not a null one.
    EXPECT_EQ(SysStringLen(name.get()), 0u);
    // Its calculation fails: no points, still S_OK.
    auto port = Port(1);
    // Calculate still answers S_OK when the port's constants cannot be loaded; the failure shows
    // only as zero points.
    EXPECT_EQ(port->Calculate(1, 45000), S_OK);
    LONG points = -1;
    ASSERT_EQ(port->get_NumPoints(&points), S_OK);
    EXPECT_EQ(points, 0);
}

TEST_F(TidesObjectsTest, PortsStrictlyInsideARectangle) {
    Open();
    // Collects the names of the ports GetPorts returns: VT_EMPTY when no port lies inside,
    // otherwise a zero-based SAFEARRAY of IUnknown in which each element is queried for
    // ITidesPort.
    const auto names = [&](double a, double b, double c, double d) {
        zl::Variant v;
        EXPECT_EQ(db->GetPorts(a, b, c, d, v.put()), S_OK);
        std::vector<std::string> out;
        if (v.vt() == VT_EMPTY) return out;
        EXPECT_EQ(v.vt(), VT_ARRAY | VT_UNKNOWN);
        SAFEARRAY* ports = v.ptr()->parray;
        LONG lower = -1, upper = -1;
        SafeArrayGetLBound(ports, 1, &lower);
        SafeArrayGetUBound(ports, 1, &upper);
        EXPECT_EQ(lower, 0);
        for (LONG i = lower; i <= upper; ++i) {
            IUnknown* unknown = nullptr;
            // SafeArrayGetElement adds a reference to the IUnknown it copies out, and Attach takes
            // over that reference so that it is released exactly once.
            SafeArrayGetElement(ports, &i, &unknown);
            ComPtr<ITidesPort> port = ComPtr<IUnknown>::Attach(unknown).as<ITidesPort>();
            zl::Bstr name;
            port->get_PortName(name.put());
            out.push_back(name.utf8());
        }
        return out;
    };
    // The corners are given as latitude then longitude. Bravo Point at 33.75 S lies outside this
    // rectangle, and the others come back in file order.
    const std::vector<std::string> north = {"Alpha Harbour", "Charlie Quay", "Arctic Bay", "Still Water"};
    EXPECT_EQ(names(0, -10, 80, 30), north);
    EXPECT_EQ(names(80, 30, 0, -10), north) << "corners the wrong way round";
    // Charlie Quay sits at exactly 10 N: a port on an edge is not strictly inside, so it is left
    // out.
    EXPECT_EQ(names(10, 19, 11, 21), std::vector<std::string>{}) << "Charlie Quay lies on the edge";
    EXPECT_EQ(names(9.9, 19.9, 10.1, 20.1), std::vector<std::string>{"Charlie Quay"});
    // Still Water at 5 N 5 E lies outside a box of one degree around the origin, so nothing is
    // returned.
    EXPECT_EQ(names(-1, -1, 1, 1), std::vector<std::string>{});
    EXPECT_EQ(db->GetPorts(0, 0, 1, 1, nullptr), E_POINTER);
}

TEST_F(TidesObjectsTest, PortMadeByTheHostRefusesEverything) {
    // A port created directly, not through GetPort, has no port data behind it, so every member
    // answers E_ACCESSDENIED.
    ComPtr<TidesPort> port = TidesPort::MakeObject();
    BSTR name = nullptr;
    double d;
    LONG l;
    EXPECT_EQ(port->get_PortName(&name), E_ACCESSDENIED);
    EXPECT_EQ(port->GetPortPos(&d, &d), E_ACCESSDENIED);
    EXPECT_EQ(port->Calculate(1, 45000), E_ACCESSDENIED);
    EXPECT_EQ(port->get_NumPoints(&l), E_ACCESSDENIED);
    EXPECT_EQ(port->get_WavePoint(0, &d), E_ACCESSDENIED);
    EXPECT_EQ(port->get_TimeZone(&l), E_ACCESSDENIED);
}

TEST_F(TidesObjectsTest, CalculateFillsTheDayAndFiresCalculated) {
    Open();
    auto port = Port(1);  // Bravo Point, zone 4
    auto container = port.as<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID__ITidesPortEvents, point.put()), S_OK);
    Sink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

    const double day = 45292;  // 2024-01-01
    // The time of day in the date is dropped: PredictionDate reads back the whole day. A step of
    // 0.5 hours gives 24 / 0.5 + 1 = 49 points.
    ASSERT_EQ(port->Calculate(0.5, day + 0.75), S_OK);
    // The Calculated event is fired within Calculate, so it has already been counted when the call
    // returns.
    EXPECT_EQ(sink.calls, 1);
    LONG points = 0, zone = 0, maxIndex = -1, minIndex = -1;
    ASSERT_EQ(port->get_NumPoints(&points), S_OK);
    EXPECT_EQ(points, 49);
    double value = 0;
    ASSERT_EQ(port->get_PredictionDate(&value), S_OK);
    EXPECT_EQ(value, day);
    ASSERT_EQ(port->get_Step(&value), S_OK);
    EXPECT_EQ(value, 0.5);
    ASSERT_EQ(port->get_TimeZone(&zone), S_OK);
    EXPECT_EQ(zone, 4);

    // Heights in metres: mean level 1 m with M2 0.5 m and O1 0.2 m.
    double high = 0, low = 0, first = 0;
    ASSERT_EQ(port->get_MaxValueIndex(&maxIndex), S_OK);
    ASSERT_EQ(port->get_MinValueIndex(&minIndex), S_OK);
    ASSERT_EQ(port->get_MaxValue(&high), S_OK);
    ASSERT_EQ(port->get_MinValue(&low), S_OK);
    ASSERT_EQ(port->get_WavePoint(maxIndex, &first), S_OK);
    // The point at MaxValueIndex is exactly MaxValue.
    EXPECT_EQ(first, high);
    // At most 1 + 0.5 + 0.2 = 1.7 m above datum and at least 1 - 0.7 = 0.3 m, so the bounds are
    // set just outside those sums.
    EXPECT_GT(high, 1.3);
    EXPECT_LT(high, 1.75);
    EXPECT_LT(low, 0.7);
    EXPECT_GT(low, 0.25);
    // Valid indexes run from 0 to 48 for the 49 points.
    EXPECT_EQ(port->get_WavePoint(49, &value), E_INVALIDARG);
    EXPECT_EQ(port->get_WavePoint(-1, &value), E_INVALIDARG);
    EXPECT_EQ(port->get_WavePoint(0, nullptr), E_POINTER);

    // Sun times on the day, in the port's zone (33.75 S in January: a long day).
    double rise = 0, set = 0, dawn = 0, dusk = 0;
    ASSERT_EQ(port->get_SunRise(&rise), S_OK);
    ASSERT_EQ(port->get_SunSet(&set), S_OK);
    ASSERT_EQ(port->get_BeginTwilight(&dawn), S_OK);
    ASSERT_EQ(port->get_EndTwilight(&dusk), S_OK);
    EXPECT_LT(day, dawn);
    EXPECT_LT(dawn, rise);
    EXPECT_LT(rise, set);
    EXPECT_LT(set, dusk);
    EXPECT_LT(dusk, day + 1);
    // At 33.75 S in January, daylight lasts more than 13.5 hours.
    EXPECT_GT((set - rise) * 24, 13.5);

    // A step of 0 fails: the event still comes, the points are gone.
    ASSERT_EQ(port->Calculate(0, day), S_OK);
    EXPECT_EQ(sink.calls, 2);
    ASSERT_EQ(port->get_NumPoints(&points), S_OK);
    EXPECT_EQ(points, 0);
    EXPECT_EQ(port->get_SunRise(&rise), E_ACCESSDENIED);
    EXPECT_EQ(port->get_PredictionDate(&value), E_ACCESSDENIED);
    EXPECT_EQ(port->get_MaxValueIndex(&maxIndex), E_ACCESSDENIED);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(TidesObjectsTest, FlatCurveAndPolarDay) {
    Open();
    auto flat = Port(4);
    // Six-hour steps give 24 / 6 + 1 = 5 points, all at the same height.
    ASSERT_EQ(flat->Calculate(6, 45292), S_OK);
    LONG maxIndex = -1, minIndex = -1, points = 0;
    ASSERT_EQ(flat->get_NumPoints(&points), S_OK);
    EXPECT_EQ(points, 5);
    ASSERT_EQ(flat->get_MaxValueIndex(&maxIndex), S_OK);
    ASSERT_EQ(flat->get_MinValueIndex(&minIndex), S_OK);
    // With all heights equal, both the maximum and the minimum take the first index.
    EXPECT_EQ(maxIndex, 0) << "the first of equal highs";
    EXPECT_EQ(minIndex, 0);

    const double june21 = 45464;  // 2024-06-21
    auto arctic = Port(3);
    ASSERT_EQ(arctic->Calculate(1, june21), S_OK);
    double rise = 0, set = 0, dawn = 0, dusk = 0;
    ASSERT_EQ(arctic->get_SunRise(&rise), S_OK);
    ASSERT_EQ(arctic->get_SunSet(&set), S_OK);
    ASSERT_EQ(arctic->get_BeginTwilight(&dawn), S_OK);
    ASSERT_EQ(arctic->get_EndTwilight(&dusk), S_OK);
    // With no sunset at 70 N at midsummer, rise and dawn are clamped to the day's start and set
    // and dusk to 23:59, which is 1439 / 1440 of the day.
    EXPECT_EQ(rise, june21);
    EXPECT_EQ(dawn, june21);
    EXPECT_NEAR(set, june21 + (23 * 60 + 59) / 1440.0, 1e-9);
    EXPECT_NEAR(dusk, june21 + (23 * 60 + 59) / 1440.0, 1e-9);
}

TEST_F(TidesObjectsTest, AutomationCallersUseTheDispatchIds) {
    Open();
    ComPtr<IDispatch> disp = db.as<IDispatch>();
    ASSERT_TRUE(disp);
    std::u16string nameText = u"GetPortInfo";
    LPOLESTR names[] = {nameText.data()};
    DISPID id = 0;
    ASSERT_EQ(disp->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    // GetPortInfo has DISPID 3 on the database's dispatch interface.
    EXPECT_EQ(id, 3);

    double lat = 0, lon = 0;
    zl::Bstr name;
    VARIANT args[4];
    // DISPPARAMS holds arguments last first, so args[3] is the port index and args[0] the name.
    // Port 2 is Charlie Quay, at 10 N 20 E.
    args[3].vt = VT_I4;
    args[3].lVal = 2;
    args[2].vt = VT_BYREF | VT_R8;
    args[2].pdblVal = &lat;
    args[1].vt = VT_BYREF | VT_R8;
    args[1].pdblVal = &lon;
    args[0].vt = VT_BYREF | VT_BSTR;
    args[0].pbstrVal = name.put();
    DISPPARAMS params{args, nullptr, 4, 0};
    ASSERT_EQ(disp->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(lat, 10);
    EXPECT_DOUBLE_EQ(lon, 20);
    EXPECT_EQ(name.utf8(), "Charlie Quay");

    // GetPort (4) and, on the port, Calculate (3) and NumPoints (5).
    VARIANT index;
    index.vt = VT_I4;
    index.lVal = 0;
    DISPPARAMS one{&index, nullptr, 1, 0};
    zl::Variant result;
    // DISPID 4 is GetPort; the port comes back as VT_UNKNOWN, not VT_DISPATCH.
    ASSERT_EQ(disp->Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &one, result.put(), nullptr, nullptr), S_OK);
    ASSERT_EQ(result.vt(), VT_UNKNOWN);
    ComPtr<IDispatch> port = ComPtr<IUnknown>(result.ptr()->punkVal).as<IDispatch>();
    ASSERT_TRUE(port);
    VARIANT calc[2];
    // Calculate's step of 1 hour in calc[1] and its date in calc[0], once more last first.
    calc[1].vt = VT_R8;
    calc[1].dblVal = 1;
    calc[0].vt = VT_DATE;
    calc[0].date = 45292;
    DISPPARAMS two{calc, nullptr, 2, 0};
    ASSERT_EQ(port->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(port->Invoke(5, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt(), VT_I4);
    // An hourly step gives 25 points.
    EXPECT_EQ(result.ptr()->lVal, 25);
    double plat = 0, plon = 0;
    VARIANT pos[2];
    pos[1].vt = VT_BYREF | VT_R8;
    pos[1].pdblVal = &plat;
    pos[0].vt = VT_BYREF | VT_R8;
    pos[0].pdblVal = &plon;
    DISPPARAMS posParams{pos, nullptr, 2, 0};
    // DISPID 2 is GetPortPos; port 0 is Alpha Harbour at 50.5 N 1.25 W.
    ASSERT_EQ(port->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &posParams, nullptr, nullptr, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(plat, 50.5);
    EXPECT_DOUBLE_EQ(plon, -1.25);
}

// The ports of the tests through the registered server (which opens its
// files once for the process): the test ports, one with an empty name,
// and one listing a constituent twice beside one listing it once at the
// sum of both amplitudes.
std::vector<tidegen::Port> ScriptedPorts() {
    // The three ports added here take indexes 5, 6 and 7, eight ports in all. "Twice" and "Once"
    // should give the same curve.
    auto ports = Ports();
    ports.push_back({"", 12, 34, 0, {{0, 1.0, 0}, {29, 0.5, 30}}});
    ports.push_back({"Twice", 13, 35, 0, {{0, 1.0, 0}, {29, 0.25, 30}, {29, 0.25, 30}}});
    ports.push_back({"Once", 14, 36, 0, {{0, 1.0, 0}, {29, 0.5, 30}}});
    return ports;
}

// The deliverable registers its classes and is created by ProgID.
TEST(AlmanacServer, RegistersAndCreatesByProgId) {
    tidetest::TempDir store, data;
    // The registry store points into a temporary folder, so registration writes nothing outside
    // the test.
    zl::SetRegistryStorePath(store.path().c_str());
    tidegen::WriteTideFiles(data.path(), ScriptedPorts());
    const char* build = std::getenv("ZL_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string library = std::string(build) + "/lib/libAlmanac.so";
    HMODULE module = LoadLibraryA(library.c_str());
    ASSERT_NE(module, HMODULE(0)) << library;
    auto registerServer = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);

    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        CLSID clsid{};
        // Both the version-independent ProgID and the versioned one must lead to their class IDs.
        ASSERT_EQ(CLSIDFromProgID(u"Almanac.TidesDatabase", &clsid), S_OK);
        EXPECT_TRUE(clsid == CLSID_TidesDatabase);
        ASSERT_EQ(CLSIDFromProgID(u"Almanac.TidesPort.1", &clsid), S_OK);
        EXPECT_TRUE(clsid == CLSID_TidesPort);
        ComPtr<ITidesDatabase> db;
        ASSERT_EQ(CoCreateInstance(CLSID_TidesDatabase, nullptr, CLSCTX_INPROC_SERVER, ITidesDatabase::iid,
                                   db.put_void()),
                  S_OK);
        const zl::Bstr folder = zl::Bstr::FromUtf8(data.path());
        ASSERT_EQ(db->Initialize(folder.get()), S_OK);
        LONG n = 0;
        ASSERT_EQ(db->get_NumPorts(&n), S_OK);
        // Eight ports: those of ScriptedPorts.
        EXPECT_EQ(n, 8);
        ComPtr<ITidesPort> direct;
        ASSERT_EQ(CoCreateInstance(CLSID_TidesPort, nullptr, CLSCTX_INPROC_SERVER, ITidesPort::iid,
                                   direct.put_void()),
                  S_OK);
        // A port created by CoCreateInstance refuses like one made by the host.
        EXPECT_EQ(direct->get_NumPoints(&n), E_ACCESSDENIED);
    }
    CoUninitialize();
    auto unregisterServer = reinterpret_cast<PFN_DllUnregisterServer>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_EQ(unregisterServer(), S_OK);
    CLSID clsid{};
    // After DllUnregisterServer the ProgID no longer resolves, which shows that the registration
    // was removed.
    EXPECT_EQ(CLSIDFromProgID(u"Almanac.TidesDatabase", &clsid), CO_E_CLASSSTRING);
    // The default registry store is restored for the tests that follow.
    zl::SetRegistryStorePath(nullptr);
}

// Every member of every dual interface of the deliverable, created by ProgID
// from the registered library and called by DISPID as a script calls it.
class AlmanacScripted : public ::testing::Test {
protected:
    // Each scripted test registers the built library into its own temporary store and writes
    // ScriptedPorts into its own data folder before it creates anything by ProgID.
    void SetUp() override {
        zl::SetRegistryStorePath(store.path().c_str());
        tidegen::WriteTideFiles(data.path(), ScriptedPorts());
        const char* build = std::getenv("ZL_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        module = LoadLibraryA((std::string(build) + "/lib/libAlmanac.so").c_str());
        ASSERT_NE(module, HMODULE(0));
        auto registerServer = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        zl::SetRegistryStorePath(nullptr);
    }
    // Creates a class by ProgID and asks for IDispatch, the way a script gets its objects.
    ComPtr<IDispatch> Create(const char16_t* progId) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        ComPtr<IDispatch> d;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, d.put_void()), S_OK);
        return d;
    }
    // A database on the sample folder and its port 0, calculated.
    ComPtr<IDispatch> Port() {
        ComPtr<IDispatch> db = Create(u"Almanac.TidesDatabase");
        // DISPID 1 is Initialize and DISPID 4 is GetPort. Then DISPID 3, Calculate, runs port 0,
        // Alpha Harbour, with an hourly step on day 45292.
        EXPECT_EQ(scripttest::Invoke(db.get(), 1, DISPATCH_METHOD, {scripttest::Str(data.path())}), S_OK);
        zl::Variant port;
        EXPECT_EQ(scripttest::Invoke(db.get(), 4, DISPATCH_METHOD, {scripttest::I2(0)}, port.ptr()), S_OK);
        EXPECT_EQ(port.vt(), VT_UNKNOWN);
        ComPtr<IDispatch> d = ComPtr<IUnknown>(port.ptr()->punkVal).as<IDispatch>();
        EXPECT_EQ(scripttest::Invoke(d.get(), 3, DISPATCH_METHOD, {scripttest::I2(1), scripttest::R8(45292)}), S_OK);
        return d;
    }

    tidetest::TempDir store, data;
    HMODULE module = 0;
    // These stand for a script's variables and are passed by reference. ClearOut frees whatever
    // the members wrote, so each check starts from VT_EMPTY.
    VARIANT out[3] = {};  // a script's variables
    void ClearOut() {
        for (VARIANT& v : out) VariantClear(&v);
    }
};

using scripttest::I2;
using scripttest::I4;
using scripttest::Missing;
using scripttest::R8;
using scripttest::Ref;
using scripttest::Str;
using scripttest::Unk;

TEST_F(AlmanacScripted, TideDatabaseAndPort) {
    ComPtr<IDispatch> db = Create(u"Almanac.TidesDatabase");
    ASSERT_TRUE(db);
    // Each row gives a member name, its DISPID, how it is called, its arguments in parameter order
    // and the HRESULT expected. The callback checks a row's results by its index.
    scripttest::InvokeEach(db.get(),
                           {
                               {u"INITIALIZE", 1, DISPATCH_METHOD, {Str(data.path())}, S_OK},
                               {u"numports", 2, DISPATCH_PROPERTYGET, {}, S_OK},
                               {u"GetPortInfo", 3, DISPATCH_METHOD, {I2(2), Ref(&out[0]), Ref(&out[1]), Ref(&out[2])}, S_OK},
                               {u"getportinfo", 3, DISPATCH_METHOD, {Str("0"), Ref(&out[0]), Ref(&out[1]), Missing()}, S_OK},
                               {u"GetPort", 4, DISPATCH_METHOD, {I2(1), Ref(&out[0])}, S_OK},
                               {u"GETPORTS", 5, DISPATCH_METHOD, {I2(-90), I2(-180), R8(90), Str("180"), Ref(&out[0])}, S_OK},
                               {u"GetPorts", 5, DISPATCH_METHOD, {I2(-90), I2(-180), R8(90), R8(180)}, S_OK},
                               {u"GetPortInfo", 3, DISPATCH_METHOD, {Str("1"), Ref(&out[0]), Ref(&out[1])}, S_OK},
                               {u"GetPortInfo", 3, DISPATCH_METHOD, {I2(8), Ref(&out[0]), Ref(&out[1])}, E_INVALIDARG},
                           },
                           [&](size_t row, VARIANT* result) {
                               switch (row) {
                                   case 1:
                                       EXPECT_EQ(result->vt, VT_I4);
                                       EXPECT_EQ(result->lVal, 8);
                                       break;
                                   case 2:
                                       EXPECT_EQ(out[0].vt, VT_R8);
                                       EXPECT_EQ(out[0].dblVal, 10);
                                       EXPECT_EQ(out[1].dblVal, 20);
                                       ASSERT_EQ(out[2].vt, VT_BSTR);
                                       EXPECT_EQ(zl::BstrToUtf8(out[2].bstrVal), "Charlie Quay");
                                       break;
                                   case 3: EXPECT_EQ(out[0].dblVal, 50.5); break;
                                   case 4: {
                                       ASSERT_EQ(out[0].vt, VT_UNKNOWN);
                                       ComPtr<ITidesPort> port = ComPtr<IUnknown>(out[0].punkVal).as<ITidesPort>();
                                       ASSERT_TRUE(port);
                                       zl::Bstr name;
                                       port->get_PortName(name.put());
                                       EXPECT_EQ(name.utf8(), "Bravo Point");
                                       break;
                                   }
                                   case 5:
                                   case 6: {
                                       const VARIANT& list = row == 5 ? out[0] : *result;
                                       ASSERT_TRUE(list.vt & VT_ARRAY);
                                       LONG upper = -1;
                                       SafeArrayGetUBound(list.parray, 1, &upper);
                                       // The whole globe, corners as numbers or as a string, holds
                                       // all eight ports strictly inside; row 5 returns the list
                                       // through a variable and row 6 as the call's result.
                                       EXPECT_EQ(upper + 1, 8);
                                       break;
                                   }
                                   case 7:  // the name left out altogether
                                       EXPECT_EQ(out[0].dblVal, -33.75);
                                       EXPECT_EQ(out[1].dblVal, -70.5);
                                       EXPECT_EQ(out[2].vt, VT_EMPTY);
                                       break;
                               }
                               // Row 2 left a BSTR in out[2]. Clearing it lets row 7, which leaves
                               // the name out, show that nothing was written there.
                               if (row == 2) ClearOut();
                           });
    ClearOut();

    ComPtr<IDispatch> port = Port();
    ASSERT_TRUE(port);
    // DISPIDs 1 to 16 of the port. Row 2 recalculates with the step given as the string "0.5", so
    // row 4 reads 49 points and row 10 reads a step of 0.5.
    std::vector<scripttest::Member> members = {
        {u"portname", 1, DISPATCH_PROPERTYGET, {}, S_OK},
        {u"GetPortPos", 2, DISPATCH_METHOD, {Ref(&out[0]), Ref(&out[1])}, S_OK},
        {u"CALCULATE", 3, DISPATCH_METHOD, {Str("0.5"), R8(45292)}, S_OK},
        {u"PredictionDate", 4, DISPATCH_PROPERTYGET, {}, S_OK},
        {u"NumPoints", 5, DISPATCH_PROPERTYGET, {}, S_OK},
        {u"WavePoint", 6, DISPATCH_PROPERTYGET, {I2(3)}, S_OK},
        {u"MaxValueIndex", 7, DISPATCH_PROPERTYGET, {}, S_OK},
        {u"MinValueIndex", 8, DISPATCH_PROPERTYGET, {}, S_OK},
        {u"MaxValue", 9, DISPATCH_PROPERTYGET, {}, S_OK},
        {u"MinValue", 10, DISPATCH_PROPERTYGET, {}, S_OK},
        {u"step", 11, DISPATCH_PROPERTYGET, {}, S_OK},
        {u"SunRise", 12, DISPATCH_PROPERTYGET, {}, S_OK},
        {u"SunSet", 13, DISPATCH_PROPERTYGET, {}, S_OK},
        {u"BeginTwilight", 14, DISPATCH_PROPERTYGET, {}, S_OK},
        {u"EndTwilight", 15, DISPATCH_PROPERTYGET, {}, S_OK},
        {u"TimeZone", 16, DISPATCH_PROPERTYGET, {}, S_OK},
    };
    scripttest::InvokeEach(port.get(), std::move(members), [&](size_t row, VARIANT* result) {
        if (row == 0) { EXPECT_EQ(zl::BstrToUtf8(result->bstrVal), "Alpha Harbour"); }
        if (row == 1) { EXPECT_EQ(out[1].dblVal, -1.25); }
        if (row == 3) { EXPECT_EQ(result->dblVal, 45292); }
        if (row == 4) { EXPECT_EQ(result->lVal, 49); }  // half-hour steps over the day
        if (row == 10) { EXPECT_EQ(result->dblVal, 0.5); }
        // Once the port is calculated, every member from PredictionDate on answers with a value.
        if (row >= 3) { EXPECT_NE(result->vt, VT_EMPTY); }
    });
    ClearOut();
}

// A port with an empty name is a port: its name reads back empty and it
// calculates.  A port listing a constituent twice sums both entries, as one
// listing it once with both amplitudes together.
TEST_F(AlmanacScripted, PortsWithAnEmptyNameOrAConstituentListedTwice) {
    ComPtr<IDispatch> db = Create(u"Almanac.TidesDatabase");
    ASSERT_TRUE(db);
    ASSERT_EQ(scripttest::Invoke(db.get(), 1, DISPATCH_METHOD, {Str(data.path())}), S_OK);
    // Port 5 is the port with an empty name; its position still reads back, 12 N.
    ASSERT_EQ(scripttest::Invoke(db.get(), 3, DISPATCH_METHOD, {I2(5), Ref(&out[0]), Ref(&out[1]), Ref(&out[2])}),
              S_OK);
    EXPECT_EQ(out[0].dblVal, 12);
    ASSERT_EQ(out[2].vt, VT_BSTR);
    EXPECT_EQ(zl::BstrToUtf8(out[2].bstrVal), "");
    ClearOut();
    // Gets a port by index and calculates it hourly on day 45292; when GetPort gives no object it
    // returns an empty pointer and does not calculate.
    const auto calculated = [&](SHORT index) {
        zl::Variant unknown;
        EXPECT_EQ(scripttest::Invoke(db.get(), 4, DISPATCH_METHOD, {I2(index)}, unknown.ptr()), S_OK);
        ComPtr<IDispatch> port =
            unknown.vt() == VT_UNKNOWN ? ComPtr<IUnknown>(unknown.ptr()->punkVal).as<IDispatch>() : ComPtr<IDispatch>();
        if (port) { EXPECT_EQ(scripttest::Invoke(port.get(), 3, DISPATCH_METHOD, {I2(1), R8(45292)}), S_OK); }
        return port;
    };
    // Reads NumPoints, then each WavePoint by index; an empty port or a failed NumPoints gives an
    // empty list.
    const auto heights = [](IDispatch* port) {
        std::vector<double> out;
        zl::Variant count;
        if (!port || scripttest::Invoke(port, 5, DISPATCH_PROPERTYGET, {}, count.ptr()) != S_OK) return out;
        for (LONG i = 0; i < count.ptr()->lVal; ++i) {
            zl::Variant h;
            EXPECT_EQ(scripttest::Invoke(port, 6, DISPATCH_PROPERTYGET, {I4(i)}, h.ptr()), S_OK);
            out.push_back(h.ptr()->dblVal);
        }
        return out;
    };
    ComPtr<IDispatch> unnamed = calculated(5);
    ASSERT_TRUE(unnamed);
    zl::Variant name;
    ASSERT_EQ(scripttest::Invoke(unnamed.get(), 1, DISPATCH_PROPERTYGET, {}, name.ptr()), S_OK);
    EXPECT_EQ(name.vt(), VT_BSTR);
    EXPECT_EQ(heights(unnamed.get()).size(), 25u) << "hourly points over the day";
    const std::vector<double> twice = heights(calculated(6).get()), once = heights(calculated(7).get());
    ASSERT_EQ(twice.size(), 25u);
    ASSERT_EQ(once.size(), twice.size());
    // The two ports agree to within 0.1 mm at each of the 25 hourly points.
    for (size_t i = 0; i < once.size(); ++i) EXPECT_NEAR(twice[i], once[i], 1e-4) << i;
    // A range of more than 0.9 m comes from the 0.5 m semidiurnal constituent, so the comparison
    // above is made between real curves and not between two flat lines.
    EXPECT_GT(*std::max_element(once.begin(), once.end()) - *std::min_element(once.begin(), once.end()), 0.9);
}

// A script may name the position members' arguments, in any order.
TEST_F(AlmanacScripted, PositionMembersTakeNamedArguments) {
    ComPtr<IDispatch> db = Create(u"Almanac.TidesDatabase");
    ASSERT_TRUE(db);
    ASSERT_EQ(scripttest::Invoke(db.get(), 1, DISPATCH_METHOD, {Str(data.path())}), S_OK);
    // The member name comes first and then the argument names, in any case; each argument name
    // maps to its parameter position, PortIndex 0, Lat 1, Lon 2 and Name 3.
    std::u16string text[] = {u"getportinfo", u"NAME", u"lon", u"Lat", u"PortIndex"};
    LPOLESTR names[] = {text[0].data(), text[1].data(), text[2].data(), text[3].data(), text[4].data()};
    DISPID ids[5] = {};
    ASSERT_EQ(db->GetIDsOfNames(GUID_NULL, names, 5, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(std::vector<DISPID>(ids + 1, ids + 5), (std::vector<DISPID>{3, 2, 1, 0}));
    // The arguments are given with the positions they are named for: out[2] takes the Name, out[1]
    // the Lon, out[0] the Lat, and the index 2 picks Charlie Quay.
    zltest::ScriptOutcome info = zltest::ScriptCall(
        db.get(), 3, DISPATCH_METHOD, {Ref(&out[2]), Ref(&out[1]), Ref(&out[0]), I2(2)}, {3, 2, 1, 0});
    EXPECT_EQ(info.hr, S_OK);
    EXPECT_EQ(out[0].dblVal, 10);
    EXPECT_EQ(out[1].dblVal, 20);
    ASSERT_EQ(out[2].vt, VT_BSTR);
    EXPECT_EQ(zl::BstrToUtf8(out[2].bstrVal), "Charlie Quay");
    ClearOut();

    ComPtr<IDispatch> port = Port();
    ASSERT_TRUE(port);
    // Named out of order, Lon into out[1] and Lat into out[0], GetPortPos still places each value
    // by its name.
    zltest::ScriptOutcome pos = zltest::ScriptCall(port.get(), 2, DISPATCH_METHOD, {Ref(&out[1]), Ref(&out[0])}, {1, 0});
    EXPECT_EQ(pos.hr, S_OK);
    EXPECT_EQ(out[0].dblVal, 50.5);
    EXPECT_EQ(out[1].dblVal, -1.25);
    // A value where a variable belongs cannot take the position.
    pos = zltest::ScriptCall(port.get(), 2, DISPATCH_METHOD, {Ref(&out[0]), R8(0)});
    EXPECT_EQ(pos.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(pos.argErr, 0u) << "the last argument, Lon";
    ClearOut();
}

TEST_F(AlmanacScripted, TideCurvePortListAndViews) {
    ComPtr<IDispatch> port = Port();
    ASSERT_TRUE(port);

    ComPtr<IDispatch> curve = Create(u"Almanac.TidesWindow");
    ASSERT_TRUE(curve);
    scripttest::InvokeEach(curve.get(),
                           {
                               {u"setport", 1, DISPATCH_METHOD, {Unk(port.get())}, S_OK},
                               {u"Calculate", 2, DISPATCH_METHOD, {I2(1), R8(45293)}, S_OK},
                               {u"SETSCALE", 3, DISPATCH_METHOD, {I2(4), Str("-1")}, S_OK},
                               {u"Property", 4, DISPATCH_PROPERTYPUT, {I2(TW_FORMATTEXT), Str("%.1f m")}, S_OK},
                               {u"property", 4, DISPATCH_PROPERTYGET, {I2(TW_FORMATTEXT)}, S_OK},
                               {u"Property", 4, DISPATCH_PROPERTYPUT, {I2(TW_DRAWTEXT), I2(0)}, S_OK},
                               {u"Property", 4, DISPATCH_PROPERTYGET, {I4(TW_DRAWTEXT)}, S_OK},
                           },
                           [&](size_t row, VARIANT* result) {
                               if (row == 4) { EXPECT_EQ(zl::BstrToUtf8(result->bstrVal), "%.1f m"); }
                               if (row == 6) { EXPECT_EQ(result->lVal, 0); }
                           });

    ComPtr<IDispatch> list = Create(u"Almanac.TidesPortList");
    ASSERT_TRUE(list);
    scripttest::InvokeEach(list.get(),
                           {
                               {u"SetPortList", 1, DISPATCH_METHOD, {Unk(port.get())}, S_OK},
                               {u"selected", 2, DISPATCH_PROPERTYGET, {}, S_OK},
                           },
                           [](size_t, VARIANT*) {});

    ComPtr<IDispatch> contours = Create(u"Almanac.XContoursView");
    ASSERT_TRUE(contours);
    scripttest::InvokeEach(contours.get(),
                           {
                               {u"SetContoursData", 1, DISPATCH_METHOD, {Unk(nullptr), Unk(nullptr), I2(10)}, S_FALSE},
                               {u"palette", 2, DISPATCH_PROPERTYPUT, {I2(0)}, S_OK},
                           },
                           [](size_t, VARIANT*) {});

    ComPtr<IDispatch> picture = Create(u"Almanac.XPICREPView");
    ASSERT_TRUE(picture);
    scripttest::InvokeEach(picture.get(),
                           {
                               {u"SetPalIdxShading", 1, DISPATCH_METHOD, {I2(2), I2(-50)}, S_OK},
                               {u"Property", 2, DISPATCH_PROPERTYPUT, {I2(PRV_ZOOMPERCENT), I4(50)}, S_OK},
                               {u"PROPERTY", 2, DISPATCH_PROPERTYGET, {I2(PRV_ZOOMPERCENT)}, S_OK},
                               {u"Property", 2, DISPATCH_PROPERTYGET, {I2(PRV_PICFILENAME)}, S_OK},
                           },
                           [](size_t row, VARIANT* result) {
                               // A zoom of 50 percent reads back as 50, and the picture's file
                               // name reads back as a BSTR.
                               if (row == 2) { EXPECT_EQ(result->lVal, 50); }
                               if (row == 3) { EXPECT_EQ(result->vt, VT_BSTR); }
                           });
}

TEST_F(AlmanacScripted, LegendAndInspector) {
    // Members that need the inspector's list answer OLE_E_BLANK.
    constexpr HRESULT kNoList = OLE_E_BLANK;  // the inspector has no window
    ComPtr<IDispatch> legend = Create(u"Almanac.XChartLegend");
    ASSERT_TRUE(legend);
    std::vector<scripttest::Member> members = {
        {u"SetLegendData", 1, DISPATCH_METHOD, {Unk(nullptr), Unk(nullptr), I2(0), Str("0")}, S_OK}};
    const char16_t* properties[] = {u"DepthUnits",     u"HeightUnits",        u"SoundingDatum",
                                    u"VerticalDatum",  u"HorizontalDatum",    u"EditionDate",
                                    u"UpdateDate",     u"EditionNumber",      u"UpdateNumber",
                                    u"SourceIDCode",   u"BathymetricQuality", u"NonBathymetricQuality",
                                    u"DefaultScale",   u"Projection",         u"MagneticVariation",
                                    u"SourceProducingAgency"};
    // The legend properties are DISPIDs 2 to 17, one for each name in the array. DISPID 16,
    // MagneticVariation, answers S_FALSE, and the others answer S_OK; every one of them returns a
    // value.
    for (DISPID id = 2; id <= 17; ++id)
        members.push_back({properties[id - 2], id, DISPATCH_PROPERTYGET, {}, id == 16 ? S_FALSE : S_OK});
    scripttest::InvokeEach(legend.get(), std::move(members), [](size_t row, VARIANT* result) {
        if (row > 0) { EXPECT_NE(result->vt, VT_EMPTY); }
    });

    // Without its window the inspector has no list: the members that need
    // one say so, the others answer.
    ComPtr<IDispatch> inspector = Create(u"Almanac.XObjectInspector");
    ASSERT_TRUE(inspector);
    // The script's abbreviation variable already holds a value: an unknown
    // code leaves it as it was.
    out[1].vt = VT_BSTR;
    // The abbreviation variable is given a value beforehand, so that the unknown code's row can
    // show that it stays as it was.
    out[1].bstrVal = zl::Bstr::FromAnsi("kept").Detach();
    scripttest::InvokeEach(
        inspector.get(),
        {
            {u"SetInfo", 1, DISPATCH_METHOD, {I2(0)}, kNoList},
            {u"addinfo", 2, DISPATCH_METHOD, {I2(0)}, kNoList},
            {u"DataSet", 3, DISPATCH_PROPERTYGET, {}, E_FAIL},
            {u"hocode2name", 4, DISPATCH_METHOD, {I2(1810), Ref(&out[0]), Missing()}, S_OK},
            {u"HOCode2Name", 4, DISPATCH_METHOD, {Str("4242"), Ref(&out[0]), Ref(&out[1])}, S_FALSE},
            {u"GetSelectedObject", 5, DISPATCH_METHOD, {Ref(&out[0]), Ref(&out[1])}, E_FAIL},
            {u"FORMATATTRIBUTES", 6, DISPATCH_METHOD, {Unk(nullptr), Str("{00000000-0000-0000-0000-000000000000}"), Ref(&out[2])},
             E_INVALIDARG},
        },
        [&](size_t row, VARIANT*) {
            // Code 1810 writes its name into out[0]; the abbreviation was left out with Missing.
            if (row == 3) {
                ASSERT_EQ(out[0].vt, VT_BSTR);
                EXPECT_EQ(zl::BstrToUtf8(out[0].bstrVal), "IHO test data sets");
            }
            // Code 4242 is not known: the call answers S_FALSE, the name is the code as text, and
            // the abbreviation keeps "kept".
            if (row == 4) {
                EXPECT_EQ(zl::BstrToUtf8(out[0].bstrVal), "4242");
                ASSERT_EQ(out[1].vt, VT_BSTR);
                EXPECT_EQ(zl::BstrToUtf8(out[1].bstrVal), "kept");
            }
        });
    ClearOut();
}

// A call refused for a variable of the wrong type passed to one of its
// [out] arguments names that argument (puArgErr, the caller's DISPPARAMS
// index) and writes none of its variables.  GetPorts refused such a
// variable without naming it, HOCode2Name wrote the name and passed over a
// wrong abbreviation variable with S_OK, and GetPortInfo and GetPortPos
// wrote the variables before the wrong one.
TEST_F(AlmanacScripted, AWrongTypedOutVariableIsNamedAndNothingIsWritten) {
    ComPtr<IDispatch> db = Create(u"Almanac.TidesDatabase"), inspector = Create(u"Almanac.XObjectInspector");
    ASSERT_TRUE(db && inspector);
    ASSERT_EQ(scripttest::Invoke(db.get(), 1, DISPATCH_METHOD, {Str(data.path())}), S_OK);
    zl::Variant port;
    ASSERT_EQ(scripttest::Invoke(db.get(), 4, DISPATCH_METHOD, {I2(1)}, port.ptr()), S_OK);
    ComPtr<IDispatch> portObject = ComPtr<IUnknown>(port.ptr()->punkVal).as<IDispatch>();
    ASSERT_TRUE(portObject);
    // LongRef passes this LONG by reference where the member expects some other type; it must
    // still read 7 after the call.
    LONG number = 7;  // the wrongly typed variable
    const auto wrong = [&] { return zltest::LongRef(&number); };
    const struct {
        const char* member;
        IDispatch* object;
        DISPID id;
        std::vector<VARIANT> args;
        // The index counts from the last argument: GetPortInfo's Lon is parameter 2 of 4, so 4 - 1
        // - 2 = 1.
        UINT namedArgument;  // its DISPPARAMS index (the arguments stand last first)
    } calls[] = {
        {"GetPorts", db.get(), 5, {I2(-90), I2(-180), R8(90), R8(180), wrong()}, 0},
        {"GetPortInfo", db.get(), 3, {I2(2), Ref(&out[0]), wrong(), Ref(&out[2])}, 1},
        {"GetPortInfo", db.get(), 3, {I2(2), Ref(&out[0]), Ref(&out[1]), wrong()}, 0},
        {"GetPort", db.get(), 4, {I2(1), wrong()}, 0},
        {"GetPortPos", portObject.get(), 2, {Ref(&out[0]), wrong()}, 0},
        {"HOCode2Name", inspector.get(), 4, {I2(1810), Ref(&out[0]), wrong()}, 0},
        {"HOCode2Name", inspector.get(), 4, {I2(1810), wrong(), Ref(&out[1])}, 1},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.member);
        // Starts at UINT(-1) so that a call which never sets the index cannot pass as naming
        // argument 0.
        UINT argErr = UINT(-1);
        zl::Variant result;
        EXPECT_EQ(scripttest::Invoke(c.object, c.id, DISPATCH_METHOD, c.args, result.ptr(), &argErr),
                  DISP_E_TYPEMISMATCH);
        EXPECT_EQ(argErr, c.namedArgument);
        // All three variables must stay VT_EMPTY, even those before the wrong one, so the member
        // checks every variable before it writes any.
        for (const VARIANT& v : out) EXPECT_EQ(v.vt, VT_EMPTY) << "a variable was written";
        EXPECT_EQ(number, 7);
    }
}

}  // namespace

// The registered library lists every class and interface of the deliverable
// by name; the duals are marked dual, the event interfaces are plain.
TEST(AlmanacLibrary, DeclaresEveryClassAndInterface) {
    zltest::RegisteredServer server("Almanac");
    ASSERT_EQ(server.Registered(), S_OK);
    const GUID libid{0x98779DC3, 0x53B6, 0x11D3, {0xB1, 0xCF, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
    using zltest::Declared;
    // Each class must be declared a coclass, each dual interface dual, and each event interface a
    // plain dispinterface, all under these names.
    zltest::ExpectLibraryDeclares(
        libid,
        {{&CLSID_TidesDatabase, "TidesDatabase", Declared::CoClass},
         {&CLSID_TidesPort, "TidesPort", Declared::CoClass},
         {&CLSID_XChartLegend, "XChartLegend", Declared::CoClass},
         {&CLSID_XObjectInspector, "XObjectInspector", Declared::CoClass},
         {&CLSID_TidesPortList, "TidesPortList", Declared::CoClass},
         {&CLSID_TidesWindow, "TidesWindow", Declared::CoClass},
         {&CLSID_XContoursView, "XContoursView", Declared::CoClass},
         {&CLSID_XPICREPView, "XPICREPView", Declared::CoClass},
         {&ITidesDatabase::iid, "ITidesDatabase", Declared::Dual},
         {&DIID__ITidesDatabaseEvents, "_ITidesDatabaseEvents", Declared::DispInterface},
         {&ITidesPort::iid, "ITidesPort", Declared::Dual},
         {&DIID__ITidesPortEvents, "_ITidesPortEvents", Declared::DispInterface},
         {&IXChartLegend::iid, "IXChartLegend", Declared::Dual},
         {&DIID__IXChartLegendEvents, "_IXChartLegendEvents", Declared::DispInterface},
         {&IXObjectInspector::iid, "IXObjectInspector", Declared::Dual},
         {&DIID__IXObjectInspectorEvents, "_IXObjectInspectorEvents", Declared::DispInterface},
         {&ITidesPortList::iid, "ITidesPortList", Declared::Dual},
         {&DIID__ITidesPortListEvents, "_ITidesPortListEvents", Declared::DispInterface},
         {&ITidesWindow::iid, "ITidesWindow", Declared::Dual},
         {&DIID__ITidesWindowEvents, "_ITidesWindowEvents", Declared::DispInterface},
         {&IXContoursView::iid, "IXContoursView", Declared::Dual},
         {&IXPICREPView::iid, "IXPICREPView", Declared::Dual},
         {&DIID__IXPICREPViewEvents, "_IXPICREPViewEvents", Declared::DispInterface}});
}

// The port position members, which write through the caller's variables, are
// described with their types and parameter names like every other member.
TEST(AlmanacLibrary, DescribesThePositionMembersWithTheirOutValues) {
    zltest::RegisteredServer server("Almanac");
    ASSERT_EQ(server.Registered(), S_OK);
    const GUID libid{0x98779DC3, 0x53B6, 0x11D3, {0xB1, 0xCF, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
    ComPtr<ITypeLib> lib;
    // Loads version 1.0 of the registered library, language neutral.
    ASSERT_EQ(LoadRegTypeLib(libid, 1, 0, 0, lib.put()), S_OK);
    struct Member {
        const IID* iid;
        MEMBERID id;
        std::vector<VARTYPE> params;
        std::string names;
    };
    const Member members[] = {
        {&ITidesPort::iid, 2, {VT_R8 | VT_BYREF, VT_R8 | VT_BYREF}, "GetPortPos Lat Lon"},
        {&ITidesDatabase::iid, 3, {VT_I4, VT_R8 | VT_BYREF, VT_R8 | VT_BYREF, VT_BSTR | VT_BYREF},
         "GetPortInfo PortIndex Lat Lon Name"},
    };
    for (const Member& m : members) {
        SCOPED_TRACE(m.names);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(*m.iid, info.put()), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        // The function count is read and the TYPEATTR released before the member's functions are
        // walked.
        const UINT count = attr->cFuncs;
        info->ReleaseTypeAttr(attr);
        FUNCDESC* found = nullptr;
        // Each FUNCDESC that does not match is released at once; the one found is kept for the
        // checks below and released after them.
        for (UINT i = 0; i < count && !found; ++i) {
            FUNCDESC* fd = nullptr;
            ASSERT_EQ(info->GetFuncDesc(i, &fd), S_OK);
            if (fd->memid == m.id) found = fd;
            else info->ReleaseFuncDesc(fd);
        }
        ASSERT_NE(found, nullptr);
        // A plain method that returns nothing, with its results written through parameters passed
        // by reference.
        EXPECT_EQ(found->invkind, INVOKE_FUNC);
        EXPECT_EQ(found->elemdescFunc.tdesc.vt, VT_VOID);
        EXPECT_EQ(found->cParamsOpt, 0) << "described as taking any arguments";
        ASSERT_EQ(size_t(found->cParams), m.params.size());
        // Lat and Lon are doubles by reference; GetPortInfo's index is a LONG, and its Name is a
        // BSTR by reference.
        for (size_t i = 0; i < m.params.size(); ++i) EXPECT_EQ(found->lprgelemdescParam[i].tdesc.vt, m.params[i]);
        info->ReleaseFuncDesc(found);

        // GetNames gives the member's name followed by its parameter names; six slots hold
        // GetPortInfo's five, and each BSTR is freed once it has been joined.
        BSTR names[6] = {};
        UINT got = 0;
        ASSERT_EQ(info->GetNames(m.id, names, 6, &got), S_OK);
        std::string joined;
        for (UINT i = 0; i < got; ++i) {
            joined += (i ? " " : "") + zl::BstrToUtf8(names[i]);
            SysFreeString(names[i]);
        }
        EXPECT_EQ(joined, m.names);
    }
}
