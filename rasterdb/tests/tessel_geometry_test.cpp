// The best-plan rule, the plan polynomials and the map viewport.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <vector>

#include "PlanSearch.h"
#include "PlanTransform.h"
#include "TesselMapViewport.h"
#include "TesselProjection.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "testsupport/script_host.h"
#include "testsupport/type_library.h"

namespace {

using rasterdb::PlanCandidate;
using rasterdb::PlanSearch;

// Collects the plan indexes in the order List() returns them, so a case can compare the whole
// ranking (best first, then the others) in one vector comparison.
std::vector<LONG> Plans(const PlanSearch& s) {
    std::vector<LONG> out;
    for (const PlanCandidate& c : s.List()) out.push_back(c.planIndex);
    return out;
}

// Each case offers plans in order and checks both the winner and who is still listed. For example,
// without a vessel, plan 1 (50000) is best and plan 2 (100000) is kept as an also-ran. Plan 3
// (20000) is strictly smaller, so it becomes best and drops plan 1, giving {3, 2}. With a vessel,
// a plan that contains it outranks any that does not, whatever the scale.
TEST(PlanSearch, BestPlanRule) {
    struct Offer {
        LONG plan;
        uint32_t scale;
        bool contains;
    };
    const struct {
        const char* name;
        bool vessel;
        std::vector<Offer> offers;
        std::vector<LONG> expected;  // best first, then the others met; a beaten best is gone
    } cases[] = {
        {"smaller scale wins, beaten plan leaves", false, {{1, 50000, false}, {2, 100000, false}, {3, 20000, false}}, {3, 2}},
        {"equal scales: first stays best", false, {{1, 50000, false}, {2, 50000, false}}, {1, 2}},
        {"vessel inside keeps its plan", true, {{1, 100000, true}, {2, 25000, false}}, {1, 2}},
        {"vessel inside beats a finer plan", true, {{1, 25000, false}, {2, 100000, true}}, {2}},
        {"before the vessel: equal scale, later wins", true, {{1, 50000, false}, {2, 50000, false}}, {2}},
        {"inside: only finer inside plans replace", true, {{1, 100000, true}, {2, 50000, true}, {3, 10000, false}}, {2, 3}},
    };
    // A fresh PlanSearch per case, because the ranking depends on every earlier Offer.
    for (const auto& c : cases) {
        PlanSearch s(c.vessel);
        // Each offer is a chart id and plan index, the plan's scale, and whether it contains the
        // vessel.
        for (const Offer& o : c.offers) s.Offer({"C", o.plan}, o.scale, o.contains);
        // Every case has at least one scale below the start value, so something is always found.
        EXPECT_TRUE(s.Found()) << c.name;
        EXPECT_EQ(Plans(s), c.expected) << c.name;
    }
    // A scale of 0xFFFFFFFF never beats the start value: Found() stays false although the plan
    // still appears in the list.
    PlanSearch none(false);
    none.Offer({"C", 1}, 0xFFFFFFFFu, false);  // never better than the start value
    EXPECT_FALSE(none.Found());
    EXPECT_EQ(Plans(none), std::vector<LONG>{1});
}

// Latitude and longitude are normalised differently from the same input. For example, 190 gives
// latitude 10 but longitude -170, and 100 gives latitude -80 while longitude stays 100.
TEST(PlanTransform, AngleNormalisation) {
    const struct {
        double in, latitude, longitude;
    } cases[] = {
        {100, -80, 100},     {-100, 80, -100},   {190, 10, -170},  {730.5, 10.5, 10.5},
        {-730.5, -10.5, -10.5}, {720, 0, 0},     {-720, 0, 0},     {90, 90, 90},
        {-90, -90, -90},     {180, 0, 180},      {-180, 0, -180},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(rasterdb::NormaliseLatitude(c.in), c.latitude) << c.in;
        EXPECT_DOUBLE_EQ(rasterdb::NormaliseLongitude(c.in), c.longitude) << c.in;
    }
    // 720 itself is kept, not folded to 0.
    EXPECT_DOUBLE_EQ(rasterdb::ReduceAngle720(720), 720);
    // 1e12 / 720 leaves 640, so 1e12 + 0.25 reduces to 640.25 even though the angle is far past
    // any 32-bit count.
    EXPECT_DOUBLE_EQ(rasterdb::ReduceAngle720(1e12 + 0.25), 640.25);  // beyond 32 bits: reduced all the same
}

// With only c[5] and c[16] set, the polynomials reduce to X = a and Y = b, so each check isolates
// one step: the offset, the truncation, a shift, or a higher term.
TEST(PlanTransform, PolynomialsTruncateAndShift) {
    double c[26] = {};
    c[5] = 1.0;   // X = a
    c[16] = 1.0;  // Y = b
    LONG x, y;
    // a = 10 arc seconds minus 13.7: -3.7 truncates to -3.
    c[0] = 13.7;
    // DBL_MAX in both shift slots means no shift.
    rasterdb::PlanGeo2Map(c, DBL_MAX, DBL_MAX, 10.0 / 3600, 0, &x, &y);
    // Truncation is toward zero: -3.7 becomes -3, where a floor would give -4.
    EXPECT_EQ(x, -3);
    // 10 - 6.3 = 3.7, which truncates to 3, the mirror of the negative case.
    c[0] = 6.3;
    rasterdb::PlanGeo2Map(c, DBL_MAX, DBL_MAX, 10.0 / 3600, 0, &x, &y);
    EXPECT_EQ(x, 3);
    // Shifts are minutes: one minute north moves b by -60 arc seconds.
    c[0] = 0;
    // The second argument is the latitude shift in minutes. 1 minute is 60 arc seconds, subtracted
    // from b, so y = -60.
    rasterdb::PlanGeo2Map(c, 1.0, DBL_MAX, 0, 0, &x, &y);
    EXPECT_EQ(y, -60);
    // The third argument shifts longitude: -2 minutes subtracted adds 120 arc seconds to a, so x =
    // 120.
    rasterdb::PlanGeo2Map(c, DBL_MAX, -2.0, 0, 0, &x, &y);
    EXPECT_EQ(x, 120);
    // Higher terms: Y's b^5 term.
    double d[26] = {};
    // d[25] weights b^5. A latitude of 2 arc seconds gives 2^5 = 32.
    d[25] = 1.0;
    rasterdb::PlanGeo2Map(d, DBL_MAX, DBL_MAX, 0, 2.0 / 3600, &x, &y);
    EXPECT_EQ(y, 32);
    // Beyond the 32-bit range the pixel saturates instead of overflowing.
    d[25] = 1e30;
    rasterdb::PlanGeo2Map(d, DBL_MAX, DBL_MAX, 0, 80, &x, &y);
    EXPECT_EQ(y, 0x7FFFFFFF);
    // Map to geo: P and Q in arc seconds, shifted back.
    double m[26] = {};
    m[2] = 3600;  // 1 degree east
    m[3] = 7200;  // 2 degrees north
    double lon, lat;
    // Map2Geo adds the shift back: the 60-minute latitude shift is 1 degree, turning 2 degrees
    // north into 3. Longitude has no shift (DBL_MAX), so it stays at 1.
    rasterdb::PlanMap2Geo(m, 60.0, DBL_MAX, 5, 5, &lon, &lat);
    EXPECT_DOUBLE_EQ(lon, 1.0);
    EXPECT_DOUBLE_EQ(lat, 3.0);
}

// A new viewport starts at centre (0, 0) with scale 1/1.
TEST(TesselMapViewport, ConversionsFollowTheirArithmetic) {
    ComPtr<ITesselMapViewport> v;
    ASSERT_EQ(rasterdb::TesselMapViewport::CreateObject(nullptr, ITesselMapViewport::iid, v.put_void()), S_OK);
    LONG x, y;
    // Window y runs down and map y runs up, so y changes sign in both directions.
    ASSERT_EQ(v->Win2Map(10, 20, &x, &y), S_OK);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, -20);
    ASSERT_EQ(v->Map2Win(10, 20, &x, &y), S_OK);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, -20);
    v->SetScaleFactor(2, 3);
    // Scale 2/3: 5 × 3 / 2 = 7.5 comes out as 7 in map units.
    v->Win2Map(5, 5, &x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, -7);
    // 7 × 2 / 3 = 4.67 comes back as 5, so this direction does not simply truncate. A round trip
    // can therefore land within one pixel rather than exactly.
    v->Map2Win(7, -7, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
    // A zero divisor is still accepted by Map2Win, and yields (-1, -1) rather than an error.
    v->SetScaleFactor(1, 0);
    ASSERT_EQ(v->Map2Win(7, -7, &x, &y), S_OK);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    // A zero multiplier makes Win2Map refuse with E_INVALIDARG. A null out pointer is E_POINTER.
    v->SetScaleFactor(0, 1);
    EXPECT_EQ(v->Win2Map(1, 1, &x, &y), E_INVALIDARG);
    EXPECT_EQ(v->Win2Map(1, 1, nullptr, &y), E_POINTER);
    v->SetCentre(100, 200);
    LONG cx, cy;
    ASSERT_EQ(v->GetCentre(&cx, &cy), S_OK);
    EXPECT_EQ(cx, 100);
    EXPECT_EQ(cy, 200);
}

// Calls through Invoke directly, with DISPPARAMS built by hand, to check how by-reference [out]
// arguments are written.
TEST(TesselMapViewport, LateBoundCallsWriteTheirResultsThroughReferences) {
    ComPtr<ITesselMapViewport> v;
    ASSERT_EQ(rasterdb::TesselMapViewport::CreateObject(nullptr, ITesselMapViewport::iid, v.put_void()), S_OK);
    v->SetCentre(100, 200);
    LONG x = 0, y = 0;
    // IDispatch passes arguments last-first, so args[3] is the first parameter, WinX.
    VARIANT args[4];  // last-first: pY, pX, WinY, WinX
    args[0].vt = VT_BYREF | VT_I4;
    args[0].plVal = &y;
    args[1].vt = VT_BYREF | VT_I4;
    args[1].plVal = &x;
    args[2].vt = VT_I4;
    args[2].lVal = 20;
    // A VT_I2 where a long is declared is converted, not refused.
    args[3].vt = VT_I2;  // converted
    args[3].iVal = 10;
    DISPPARAMS params{args, nullptr, 4, 0};
    // DISPID 5 is Win2Map. At centre (100, 200) and scale 1/1, window (10, 20) maps to (100 + 10,
    // 200 - 20) = (110, 180).
    ASSERT_EQ(v->Invoke(5, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(x, 110);
    EXPECT_EQ(y, 180);
    // An [out] parameter passed by value cannot be written, so the call fails with
    // DISP_E_TYPEMISMATCH.
    args[0].vt = VT_I4;  // not a reference: refused
    EXPECT_EQ(v->Invoke(5, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), DISP_E_TYPEMISMATCH);
    // Only the first two slots are used, so the call sees them as pX then pY, the two [out]
    // parameters of GetCentre.
    DISPPARAMS two{args, nullptr, 2, 0};
    // Restores the reference that the refusal check removed.
    args[0].vt = VT_BYREF | VT_I4;
    ASSERT_EQ(v->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr), S_OK);  // GetCentre
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
}

// Every member of the viewport and of the projection called as a script calls
// it: names in any case, script-typed numbers, its variables for the [out]
// values; a value where a variable belongs is refused and named.
TEST(TesselMapViewport, EveryMemberAsAScriptCallsIt) {
    using namespace zltest;
    ComPtr<IDispatch> viewport, projection;
    ASSERT_EQ(rasterdb::TesselMapViewport::CreateObject(nullptr, IDispatch::iid, viewport.put_void()), S_OK);
    ASSERT_EQ(rasterdb::TesselProjection::CreateObject(nullptr, IDispatch::iid, projection.put_void()), S_OK);
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    // Both variables must have been turned into VT_I4 with the expected values, which proves the
    // callee wrote through the references.
    auto longs = [&](LONG x, LONG y) { return a.vt == VT_I4 && a.lVal == x && b.vt == VT_I4 && b.lVal == y; };
    auto doubles = [&](double x, double y) { return a.vt == VT_R8 && a.dblVal == x && b.vt == VT_R8 && b.dblVal == y; };
    // argErr is the index the call reports for a refused argument. 0xFFFF is used where no
    // argument is refused.
    struct Step {
        IDispatch* object;
        const char* name;
        DISPID id;
        std::vector<VARIANT> args;
        HRESULT hr;
        UINT argErr;
        std::function<bool()> written;
    };
    std::vector<Step> steps;
    auto any = [] { return true; };
    // Lower-case names resolve to the same DISPID, and the string "200" is converted to a number.
    steps.push_back({viewport.get(), "setcentre", 1, {I2(100), Str("200")}, S_OK, 0xFFFF, any});
    steps.push_back({viewport.get(), "GETCENTRE", 2, {Ref(&a), Ref(&b)}, S_OK, 0xFFFF, [&] { return longs(100, 200); }});
    // A double for ScaleMul is accepted; the next step reads the scale back as longs.
    steps.push_back({viewport.get(), "SetScaleFactor", 3, {R8(2), I2(3)}, S_OK, 0xFFFF, any});
    steps.push_back({viewport.get(), "getScaleFactor", 4, {Ref(&a), Ref(&b)}, S_OK, 0xFFFF, [&] { return longs(2, 3); }});
    // Resets the scale to 1/1 so the conversions below depend only on the centre.
    steps.push_back({viewport.get(), "SetScaleFactor", 3, {I2(1), I2(1)}, S_OK, 0xFFFF, any});
    // Window (10, 20) at centre (100, 200) maps to (110, 180), and Map2Win maps it back.
    steps.push_back({viewport.get(), "win2map", 5, {I2(10), R8(20), Ref(&a), Ref(&b)}, S_OK, 0xFFFF,
                     [&] { return longs(110, 180); }});
    steps.push_back({viewport.get(), "Map2Win", 6, {Str("110"), I2(180), Ref(&a), Ref(&b)}, S_OK, 0xFFFF,
                     [&] { return longs(10, 20); }});
    // The refused value is the last argument, and argErr 0 names it: the index counts from the
    // end, as in DISPPARAMS.
    steps.push_back({viewport.get(), "Map2Win", 6, {I2(1), I2(1), Ref(&a), I4(0)}, DISP_E_TYPEMISMATCH, 0, any});
    // Here the refused value is the first of two arguments, so argErr is 1.
    steps.push_back({viewport.get(), "GetCentre", 2, {I4(0), Ref(&b)}, DISP_E_TYPEMISMATCH, 1, any});
    // Unattached, the projection answers S_FALSE with its "no value" results.
    steps.push_back({projection.get(), "geo2map", 3, {R8(1.5), Str("50.25"), Ref(&a), Ref(&b)}, S_FALSE, 0xFFFF,
                     [&] { return longs(0x7FFFFFFF, 0x7FFFFFFF); }});
    // With no plan attached, Map2Geo reports DBL_MAX in both outputs, and Geo2Map reports
    // 0x7FFFFFFF.
    steps.push_back({projection.get(), "MAP2GEO", 4, {I2(1), I2(2), Ref(&a), Ref(&b)}, S_FALSE, 0xFFFF,
                     [&] { return doubles(DBL_MAX, DBL_MAX); }});
    for (Step& s : steps) {
        // The name lookup must land on the fixed DISPID in the table, not just on some member.
        ASSERT_EQ(IdOf(s.object, s.name), s.id) << s.name;
        const ScriptOutcome o = ScriptCall(s.object, s.id, DISPATCH_METHOD, std::move(s.args));
        EXPECT_EQ(o.hr, s.hr) << s.name;
        EXPECT_EQ(o.argErr, s.argErr) << s.name;
        EXPECT_TRUE(s.written()) << s.name;
    }
}

// The registered library names every class and interface, the chart event
// interface and the coclass that carries it included; the duals are dual.
TEST(TesselLibrary, DeclaresEveryClassAndInterface) {
    // Every library check below needs the server registered first.
    zltest::RegisteredServer server("Tessel");
    ASSERT_EQ(server.Registered(), S_OK);
    const IID chartEvents{0x84427CEE, 0xB9B1, 0x4132, {0x84, 0x41, 0x5A, 0xE1, 0x8F, 0x96, 0x1D, 0x9C}};
    using zltest::Declared;
    zltest::ExpectLibraryDeclares(
        LIBID_TesselLib,
        {{&CLSID_TesselStorage, "TesselStorage", Declared::CoClass},
         {&CLSID_TesselDatabase, "TesselDatabase", Declared::CoClass},
         {&CLSID_TesselVolume, "TesselVolume", Declared::CoClass},
         {&CLSID_TesselPresentation, "TesselPresentation", Declared::CoClass},
         {&CLSID_TesselProjection, "TesselProjection", Declared::CoClass},
         {&CLSID_TesselMapViewport, "TesselMapViewport", Declared::CoClass},
         {&ITesselStorage::iid, "ITesselStorage", Declared::Dual},
         {&ITesselDatabase::iid, "ITesselDatabase", Declared::Dual},
         {&DIID__ITesselDatabaseEvents, "_ITesselDatabaseEvents", Declared::DispInterface},
         {&ITesselErrorsCollection::iid, "ITesselErrorsCollection", Declared::Custom},
         {&ITesselCatalogue::iid, "ITesselCatalogue", Declared::Custom},
         {&ITesselDictionary::iid, "ITesselDictionary", Declared::Custom},
         {&ITesselVolume::iid, "ITesselVolume", Declared::Dual},
         {&ITesselPresentation::iid, "ITesselPresentation", Declared::Dual},
         {&ITesselProjection::iid, "ITesselProjection", Declared::Dual},
         {&ITesselMapViewport::iid, "ITesselMapViewport", Declared::Dual},
         {&chartEvents, "_ITesselChartEvents", Declared::DispInterface}},
        1);
    // The chart event interface, on the coclass Tessel_EventsTrick, has its one member.
    ComPtr<ITypeLib> lib;
    // Loads the library by its registered identity, version 1.0, neutral locale, as a host would
    // find it.
    ASSERT_EQ(LoadRegTypeLib(LIBID_TesselLib, 1, 0, 0, lib.put()), S_OK);
    ComPtr<ITypeInfo> events;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(chartEvents, events.put()), S_OK);
    BSTR name = nullptr;
    UINT found = 0;
    // Asking for memid 1 with room for one name returns just the member's own name.
    ASSERT_EQ(events->GetNames(1, &name, 1, &found), S_OK);
    EXPECT_EQ(zl::BstrToUtf8(name), "Action");
    SysFreeString(name);
    bool trick = false;
    // The coclass has no identity constant here, so it is found by scanning every type's
    // documented name.
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        BSTR n = nullptr;
        lib->GetDocumentation(INT(i), &n, nullptr, nullptr, nullptr);
        trick = trick || zl::BstrToUtf8(n) == "Tessel_EventsTrick";
        SysFreeString(n);
    }
    EXPECT_TRUE(trick);
}

// The registered library names every member with its parameters, as a host
// reads them to call by name or to bind its event sink; each member's
// description takes as many parameters as it names.
TEST(TesselLibrary, NamesEveryMemberAndItsParameters) {
    zltest::RegisteredServer server("Tessel");
    ASSERT_EQ(server.Registered(), S_OK);
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(LIBID_TesselLib, 1, 0, 0, lib.put()), S_OK);
    // These parameter lists are shared by two members each, so they are written once.
    const std::string position = "(Scale,ScaleMin,ScaleMax,South,West,North,East,VesselLat,VesselLon)";
    const std::string entry = "(pITesselVolume,EntryName,EntryType)";
    struct Member {
        const IID* iid;
        MEMBERID id;
        std::string names;
    };
    const Member members[] = {
        {&ITesselStorage::iid, 3, "GetVolumeDescriptionByPath(Path)"},
        {&ITesselStorage::iid, 4, "CreateDbEntry(StorageName,DbName)"},
        {&ITesselStorage::iid, 5, "RemoveDbEntry(StorageName,DbName)"},
        {&ITesselStorage::iid, 6, "EnumDatabases(StorageName)"},
        {&ITesselStorage::iid, 7, "CreateVolumeEntry(StorageName,DbName,CDPath,bForce)"},
        {&ITesselStorage::iid, 8, "RemoveVolumeEntry(StorageName,DbName,VolumeName)"},
        {&ITesselStorage::iid, 9, "EnumVolumes(StorageName,DbName)"},
        {&ITesselDatabase::iid, 1, "Initialize(StorageName,DbName,Reserved)"},
        {&ITesselDatabase::iid, 4, "Name()"},
        {&ITesselDatabase::iid, 5, "StorageName()"},
        {&ITesselDatabase::iid, 6, "EnumVolumes()"},
        {&ITesselDatabase::iid, 7, "GetVolumeByName(VolumeName)"},
        {&ITesselDatabase::iid, 8, "AttachVolumeByPath(CDPath,bForce)"},
        {&ITesselDatabase::iid, 9, "DetachVolume(VolumeName)"},
        {&ITesselDatabase::iid, 10, "InstallVolumeEntry" + entry},
        {&ITesselDatabase::iid, 11, "UpdateVolumeEntry" + entry},
        {&ITesselDatabase::iid, 12, "UninstallVolumeEntry" + entry},
        {&ITesselDatabase::iid, 13, "EnumCharts()"},
        {&ITesselDatabase::iid, 14, "GetChartByID(ChartID)"},
        {&ITesselDatabase::iid, 15, "GetChartByPosition" + position},
        {&ITesselDatabase::iid, 16, "EnumChartsByPosition" + position},
        {&DIID__ITesselDatabaseEvents, 1, "Error(Index)"},
        {&DIID__ITesselDatabaseEvents, 2, "Changed()"},
        {&DIID__ITesselDatabaseEvents, 3, "Progress(Requested,Processed)"},
        {&ITesselVolume::iid, 1, "Owner()"},
        {&ITesselVolume::iid, 5, "EnumVolumeEntries()"},
        {&ITesselPresentation::iid, 1, "Reset()"},
        {&ITesselPresentation::iid, 2, "Draw(hdc,rcLeft,rcTop,rcRight,rcBottom)"},
        {&ITesselPresentation::iid, 3, "Property(Index)"},
        {&ITesselPresentation::iid, 4, "Interface(Index)"},
        {&ITesselPresentation::iid, 5, "SetActivePlans(Indexes)"},
        {&ITesselProjection::iid, 1, "Attach(pITesselPlan,bWGS,bLocal)"},
        {&ITesselProjection::iid, 2, "ModifyTransformation(bWGS,bLocal)"},
        {&ITesselProjection::iid, 3, "Geo2Map(Lon,Lat,pX,pY)"},
        {&ITesselProjection::iid, 4, "Map2Geo(X,Y,pLon,pLat)"},
        {&ITesselMapViewport::iid, 1, "SetCentre(CentreX,CentreY)"},
        {&ITesselMapViewport::iid, 2, "GetCentre(pCentreX,pCentreY)"},
        {&ITesselMapViewport::iid, 3, "SetScaleFactor(ScaleMul,ScaleDiv)"},
        {&ITesselMapViewport::iid, 4, "GetScaleFactor(pScaleMul,pScaleDiv)"},
        {&ITesselMapViewport::iid, 5, "Win2Map(WinX,WinY,pX,pY)"},
        {&ITesselMapViewport::iid, 6, "Map2Win(X,Y,pWinX,pWinY)"},
    };
    for (const Member& m : members) {
        SCOPED_TRACE(m.names);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(*m.iid, info.put()), S_OK);
        // GetNames fills the member name first and then its parameter names. Sixteen slots cover
        // the longest list above, which has nine parameters.
        BSTR names[16] = {};
        UINT count = 0;
        ASSERT_EQ(info->GetNames(m.id, names, 16, &count), S_OK);
        std::string text;
        for (UINT i = 0; i < count; ++i) {
            // Builds "Name(p1,p2,…" with the closing parenthesis added afterwards. For example,
            // {Draw, hdc, rcLeft} gives "Draw(" + "hdc," + "rcLeft". A member with no parameters
            // has count 1 and gives "Name(" + ")".
            text += zl::BstrToUtf8(names[i]) + (i == 0 ? "(" : i + 1 < count ? "," : "");
            SysFreeString(names[i]);
        }
        EXPECT_EQ(text + ")", m.names);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        const UINT functions = attr->cFuncs;
        info->ReleaseTypeAttr(attr);
        bool described = false;
        // The function descriptions are searched by memid, because their index order need not
        // match the memids.
        for (UINT i = 0; i < functions && !described; ++i) {
            FUNCDESC* f = nullptr;
            ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
            if (f->memid == m.id) {
                described = true;
                // The description must take exactly as many parameters as names were returned
                // after the member's own.
                EXPECT_EQ(f->cParams, SHORT(count - 1));
            }
            info->ReleaseFuncDesc(f);
        }
        EXPECT_TRUE(described);
    }
}

// Registration: each class by its ProgIDs (the version-independent one through
// CurVer), apartment-threaded, in the library; the classes a script drives
// are flagged Programmable, the storage and the database are not.
TEST(TesselLibrary, RegistersEveryClassByItsProgIds) {
    zltest::RegisteredServer server("Tessel");
    ASSERT_EQ(server.Registered(), S_OK);
    struct Class {
        const CLSID* clsid;
        const char* name;
        bool programmable;
    };
    const Class classes[] = {
        {&CLSID_TesselStorage, "TesselStorage", false},     {&CLSID_TesselDatabase, "TesselDatabase", false},
        {&CLSID_TesselVolume, "TesselVolume", true},        {&CLSID_TesselPresentation, "TesselPresentation", true},
        {&CLSID_TesselProjection, "TesselProjection", true}, {&CLSID_TesselMapViewport, "TesselMapViewport", true},
    };
    // Reads the machine-wide class keys directly, so a per-user registration would not satisfy
    // these checks.
    const toolkit::base::RegistryKeyPath root(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes");
    // With no value name, the key's default value is read. A missing key reads as an empty string,
    // which fails the comparison instead of throwing.
    auto text = [&](const std::string& key, const char* value = nullptr) {
        return std::string(root.readString(key.c_str(), value, "").c_str());
    };
    for (const Class& c : classes) {
        SCOPED_TRACE(c.name);
        const std::string progId = std::string("Tessel.") + c.name, key = "CLSID\\" + zl::GuidToString(*c.clsid);
        // Both the version-independent ProgID and the ".1" one must resolve to the class.
        for (const std::string& id : {progId, progId + ".1"}) {
            CLSID found{};
            EXPECT_EQ(CLSIDFromProgID(zl::Utf8ToUtf16(id).c_str(), &found), S_OK) << id;
            EXPECT_EQ(found, *c.clsid) << id;
        }
        EXPECT_EQ(text(progId + "\\CurVer"), progId + ".1");
        EXPECT_EQ(text(key), std::string(c.name) + " Class");
        EXPECT_EQ(text(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(text(key + "\\TypeLib"), zl::GuidToString(LIBID_TesselLib));
        HKEY flag = 0;
        // Only the presence of the Programmable key matters; its contents are not read. The handle
        // is closed only when the key was opened.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (key + "\\Programmable").c_str(), 0, KEY_READ, &flag) == ERROR_SUCCESS,
                  c.programmable);
        if (flag) RegCloseKey(flag);
    }
}

}  // namespace
