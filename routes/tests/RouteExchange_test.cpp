// The INI route exchange file: the section's exact bytes, replacement,
// reading rules, listing, coordinate arrays and failures.
#include <fstream>
#include <sstream>

#include "Fixture.h"
#include "RouteExchange.h"
#include "platform/profile.h"
#include "platform/faults.h"

namespace marltest {
namespace {

// Binary mode keeps every \r\n, so the contents can be compared byte for byte with kGolden.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fixture stores route R1 (IDRoute 3, FromPort Kiel) with two waypoints before Open. Tests
// that add routes later call admin_->Refresh() before using them.
class Exchange : public RouteDbTest {
protected:
    void SetUp() override {
        RouteDbTest::SetUp();
        file_ = File("routes.ini");
        Exec("insert into Routes (NameRoute, FromPort, IDRoute) values ('R1', 'Kiel', 3)");
        AddPoint(3, 0, 10.15, 54.33, "Start", 12, 0);
        AddPoint(3, 1, 10.3, 54.4, "End", 10, 300);
        ASSERT_EQ(Open(), S_OK);
    }
    // The insert gives values by position, so they must follow the column order of WayPoints:
    // IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Name, Speed, StopDuration, then seven zeros.
    // Lat and Lon are written with six decimals.
    void AddPoint(int id, int index, double lat, double lon, const char* name, int speed, int stop) {
        char sql[512];
        std::snprintf(sql, sizeof sql,
                      "insert into WayPoints values (%d, %d, %.6f, %.6f, 0, 1, 1, '%s', %d, %d, 0, 0, 0, 0, 0, 0, 0)",
                      id, index, lat, lon, name, speed, stop);
        Exec(sql);
    }
    std::string file_;
};

// The exact bytes Export writes for R1. Keys count from 1 while IndexWP counts from 0. The stored
// Lat 10.15 is written as Lon1 and the stored Lon 54.33 as Lat1. The second point was stored with
// StopDuration 300 but is written with StopDuration2=0.
const char kGolden[] =
    "[R1]\r\nFromPort=Kiel\r\nEllipsoid=\r\nPeriod=\r\n"
    "Lon1=10.150000\r\nLat1=54.330000\r\nPass1=0\r\nRturn1=1\r\nDev1=1\r\nName1=Start\r\nSpeed1=12\r\n"
    "StopDuration1=0\r\nRhumbLine1=0\r\nDraughtLimit1=0.000000\r\nSpeedLimit1=0\r\nFlags1=0\r\nSafeStat1=0\r\n1=0\r\n"
    "AutoDepth1=0.000000\r\nTideDelta1=0.000000\r\n"
    "Lon2=10.300000\r\nLat2=54.400000\r\nPass2=0\r\nRturn2=1\r\nDev2=1\r\nName2=End\r\nSpeed2=10\r\n"
    "StopDuration2=0\r\nRhumbLine2=0\r\nDraughtLimit2=0.000000\r\nSpeedLimit2=0\r\nFlags2=0\r\nSafeStat2=0\r\n2=0\r\n"
    "AutoDepth2=0.000000\r\nTideDelta2=0.000000\r\n";

TEST_F(Exchange, GoldenSection) {
    B route(u"R1"), file(zl::Utf8ToUtf16(file_));
    ASSERT_EQ(admin_->Export(route, file), S_OK);
    EXPECT_EQ(ReadFile(file_), kGolden);
}

// Per the checks, R2's middle point keeps its 60, while the last point's StopDuration is written
// as 0. StartTime 40000.5 becomes Departure with sixteen decimals. DistanceOrTime 12.25 becomes
// DOT1=12.2.
TEST_F(Exchange, ExportReplacesOnlyItsSection) {
    Exec("insert into Routes (NameRoute, FromPort, ToPort, IDRoute, StartTime, Ellipsoid, Period) "
         "values ('R2', '', 'Riga', 4, 40000.5, 2, 'daily')");
    for (int i = 0; i < 3; ++i) AddPoint(4, i, i, i, "p", 5, 60);
    Exec("insert into CriticalPoints values (4, 0, 1.5, 2.5, 12.25, 'cp')");
    admin_->Refresh();
    B r1(u"R1"), r2(u"R2"), file(zl::Utf8ToUtf16(file_));
    ASSERT_EQ(admin_->Export(r2, file), S_OK);
    ASSERT_EQ(admin_->Export(r1, file), S_OK);
    char value[64];
    GetPrivateProfileStringA("R2", "StopDuration2", "?", value, sizeof value, file_.c_str());
    EXPECT_STREQ(value, "60");
    GetPrivateProfileStringA("R2", "StopDuration3", "?", value, sizeof value, file_.c_str());
    EXPECT_STREQ(value, "0");
    GetPrivateProfileStringA("R2", "FromPort", "missing", value, sizeof value, file_.c_str());
    EXPECT_STREQ(value, "missing");  // an empty port writes no key
    GetPrivateProfileStringA("R2", "Departure", "", value, sizeof value, file_.c_str());
    EXPECT_STREQ(value, "40000.5000000000000000");
    GetPrivateProfileStringA("R2", "Ellipsoid", "", value, sizeof value, file_.c_str());
    EXPECT_STREQ(value, "2");
    GetPrivateProfileStringA("R2", "DOT1", "", value, sizeof value, file_.c_str());
    EXPECT_STREQ(value, "12.2");
    // A second export of a shorter route drops the old keys and keeps R1.
    Exec("delete from WayPoints where IDRoute = 4 and IndexWP > 0");
    // Re-exporting R2 with one point rewrites its section without Lat2. R1's section, written in
    // between, still appears byte for byte.
    ASSERT_EQ(admin_->Export(r2, file), S_OK);
    GetPrivateProfileStringA("R2", "Lat2", "gone", value, sizeof value, file_.c_str());
    EXPECT_STREQ(value, "gone");
    EXPECT_NE(ReadFile(file_).find(kGolden), std::string::npos);
    B unknown(u"unknown");
    EXPECT_EQ(admin_->Export(unknown, file), E_INVALIDARG);
}

TEST_F(Exchange, FailedExportLeavesTheFile) {
    B r1(u"R1"), file(zl::Utf8ToUtf16(file_));
    ASSERT_EQ(admin_->Export(r1, file), S_OK);
    const std::string before = ReadFile(file_);
    // The new file refused as it would take the old one's place.
    Exec("update WayPoints set Name = 'Changed'");
    // The export is made to fail at the step where its new file replaces the old one, and that
    // call returns the refused write's error. Reset afterwards keeps the fault from reaching later
    // tests.
    zl::faults::Arm("files.rename", 0, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), 1000);
    // The platform's error of the refused write, as an HRESULT.
    EXPECT_EQ(admin_->Export(r1, file), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    zl::faults::Reset();
    EXPECT_EQ(ReadFile(file_), before);
}

// A route name containing ']' cannot form a section header. The export refuses it before writing
// anything: the file is unchanged, no ".~wr" file is left behind, and the next export of R1 still
// works.
TEST_F(Exchange, ANameThatCannotBeASectionIsRefusedNotACrash) {
    B r1(u"R1"), file(zl::Utf8ToUtf16(file_));
    ASSERT_EQ(admin_->Export(r1, file), S_OK);
    const std::string before = ReadFile(file_);
    Exec("insert into Routes (NameRoute, FromPort, IDRoute) values ('Kiel ] Riga', 'Kiel', 5)");
    AddPoint(5, 0, 1, 2, "a", 5, 0);
    AddPoint(5, 1, 3, 4, "b", 5, 0);
    admin_->Refresh();
    B odd(u"Kiel ] Riga");
    EXPECT_EQ(admin_->Export(odd, file), E_INVALIDARG);
    EXPECT_EQ(ReadFile(file_), before) << "nothing written";
    EXPECT_FALSE(std::filesystem::exists(file_ + ".~wr"));
    ASSERT_EQ(admin_->Export(r1, file), S_OK);
}

// Each body fails the whole import, as the unchanged row counts show. It is rejected because of
// NaN, infinity, the overflowing 1e999 or an out-of-range value. Waypoint keys are checked swapped
// (Lat within ±180, Lon within ±90), while a critical point's CPLon1 is held to ±180, so 200 fails
// and 180 passes.
TEST_F(Exchange, CoordinatesThatAreNotFiniteOrOutOfRangeImportNothing) {
    B file(zl::Utf8ToUtf16(file_)), entry(u"S"), name(u"Bad");
    const char* sections[] = {
        "Lat1=1\r\nLon1=2\r\nLat2=nan\r\nLon2=3\r\n",
        "Lat1=1\r\nLon1=inf\r\n",
        "Lat1=1\r\nLon1=2\r\nLat2=1e999\r\nLon2=3\r\n",
        "Lat1=180.5\r\nLon1=2\r\n",  // a waypoint's Lat<n> is its longitude
        "Lat1=1\r\nLon1=-90.01\r\n",  // and its Lon<n> its latitude
        "Lat1=1\r\nLon1=2\r\nCPLat1=-nan\r\nCPLon1=2\r\n",
        "Lat1=1\r\nLon1=2\r\nCPLat1=1\r\nCPLon1=200\r\n",
    };
    // Row counts of both tables are compared, so a route created before the bad value was met
    // would show up.
    const std::string before = Query("select count(*) from Routes") + "/" + Query("select count(*) from WayPoints");
    for (const char* body : sections) {
        std::ofstream(file_, std::ios::binary) << "[S]\r\n" << body;
        EXPECT_EQ(admin_->Import(name, entry, file, 0, nullptr), E_INVALIDARG) << body;
        EXPECT_EQ(Query("select count(*) from Routes") + "/" + Query("select count(*) from WayPoints"), before);
    }
    std::ofstream(file_, std::ios::binary) << "[S]\r\nLat1=180\r\nLon1=-90\r\nCPLat1=-90\r\nCPLon1=180\r\n";
    EXPECT_EQ(admin_->Import(name, entry, file, 0, nullptr), S_OK) << "the limits themselves are valid";
}

// Importing under an existing name answers E_ROUTE_EXISTS. Under a new name, the import raises
// exactly one raa_CreateRoute event. The events are cleared first so only the import's events are
// compared.
TEST_F(Exchange, RoundTripUnderNewNameAndReversed) {
    B r1(u"R1"), file(zl::Utf8ToUtf16(file_)), copy(u"Copy"), back(u"Back");
    ASSERT_EQ(admin_->Export(r1, file), S_OK);
    events_.events.clear();
    EXPECT_EQ(admin_->Import(r1, r1, file, 0, nullptr), routes::E_ROUTE_EXISTS);
    ASSERT_EQ(admin_->Import(copy, r1, file, 0, nullptr), S_OK);
    EXPECT_EQ(events_.events, (std::vector<Event>{{raa_CreateRoute, u"Copy"}}));
    const char* points = "select w.IndexWP, w.Lat, w.Lon, w.Name, w.Speed from WayPoints w join Routes r "
                         "on w.IDRoute = r.IDRoute where r.NameRoute = '%s' order by w.IndexWP";
    char q1[512], q2[512];
    std::snprintf(q1, sizeof q1, points, "R1");
    std::snprintf(q2, sizeof q2, points, "Copy");
    EXPECT_EQ(Query(q2), Query(q1));
    // With the reverse argument set to 1, the waypoints come in last-first and the ports swap:
    // R1's Kiel becomes Back's ToPort, and its empty ToPort becomes Back's FromPort.
    ASSERT_EQ(admin_->Import(back, r1, file, 1, nullptr), S_OK);
    std::snprintf(q2, sizeof q2, points, "Back");
    EXPECT_EQ(Query(q2), "0|10.3|54.4|End|10;1|10.15|54.33|Start|12");
    EXPECT_EQ(Query("select FromPort, ToPort from Routes where NameRoute = 'Back'"), "|Kiel");
}

TEST_F(Exchange, ReadingRules) {
    // Waypoint 3 lacks "Lat": only 1 and 2 come in; a missing Speed reads 50,
    // an empty one 0; critical points keep file order when reversed.
    const char* text =
        "[S]\r\nFromPort=A\r\nToPort=B\r\nDeparture=40000.25\r\nEllipsoid=3x\r\n"
        "Lat1=1\r\nLon1=2\r\nName1=one\r\nSpeed1=\r\n"
        "Lat2=3\r\nLon2=4\r\nName2=two\r\n"
        "Lon3=5\r\nName3=three\r\n"
        "CPLat1=7\r\nCPLon1=8\r\nDOT1=1.5\r\nCPName1=c1\r\nCPLat2=9\r\nCPLon2=10\r\n";
    std::ofstream(file_, std::ios::binary) << text;
    B s(u"S"), file(zl::Utf8ToUtf16(file_)), fwd(u"Fwd"), rev(u"Rev");
    ASSERT_EQ(admin_->Import(fwd, s, file, 0, nullptr), S_OK);
    ASSERT_EQ(admin_->Import(rev, s, file, 1, nullptr), S_OK);
    const char* points = "select w.IndexWP, w.Lat, w.Lon, w.Name, w.Speed, w.Pass from WayPoints w join Routes r "
                         "on w.IDRoute = r.IDRoute where r.NameRoute = '%s' order by w.IndexWP";
    char q[512];
    std::snprintf(q, sizeof q, points, "Fwd");
    // The file's Lat1=1 lands in the Lon column and Lon1=2 in the Lat column. A missing Pass also
    // reads 50.
    EXPECT_EQ(Query(q), "0|2|1|one|0|50;1|4|3|two|50|50");
    std::snprintf(q, sizeof q, points, "Rev");
    EXPECT_EQ(Query(q), "0|4|3|two|50|50;1|2|1|one|0|50");
    // Ellipsoid=3x is stored as 3. In the reversed route, the ports swap to B and A.
    EXPECT_EQ(Query("select FromPort, ToPort, StartTime, Ellipsoid from Routes where NameRoute = 'Rev'"),
              "B|A|40000.25|3");
    EXPECT_EQ(Query("select c.IndexCP, c.Lon, c.Lat, c.DistanceOrTime, c.Name from CriticalPoints c join Routes r "
                    "on c.IDRoute = r.IDRoute where r.NameRoute = 'Rev' order by c.IndexCP"),
              "0|8|7|1.5|c1;1|10|9|0|");
    B none(u"None");
    std::ofstream(file_, std::ios::binary) << "[N]\r\nLat1=\r\nLon1=2\r\n";
    B n(u"N");
    // An empty Lat1 leaves the section with no waypoint, and such an import is refused with
    // E_INVALIDARG.
    EXPECT_EQ(admin_->Import(none, n, file, 0, nullptr), E_INVALIDARG);
}

// Numbers outside 32 bits read as missing (they used to be cut to their low
// 32 bits: 4294967346 became 50); a section of several MiB is read whole,
// and only a file too large to be an exchange file is refused with its own
// error, not read whole.
TEST_F(Exchange, OutOfRangeNumbersAndOversizeSections) {
    std::ofstream(file_, std::ios::binary) << "[S]\r\nLat1=1\r\nLon1=2\r\nSpeed1=4294967346\r\n"
                                              "Lat2=3\r\nLon2=4\r\nSpeed2=-2147483649\r\nEllipsoid=0x100000002\r\n";
    routes::ExchangeSection section;
    // load answers S_OK for a section it finds and S_FALSE for one it does not. integer returns
    // the given default whenever a value is out of range, including -2147483649, one below the
    // 32-bit minimum.
    ASSERT_EQ(section.load(file_, "S"), S_OK);
    EXPECT_EQ(section.integer("Speed1", 50), 50);
    EXPECT_EQ(section.integer("Speed2", 50), 50);
    EXPECT_EQ(section.integer("Ellipsoid", 0), 0);
    EXPECT_EQ(section.load(file_, "Missing"), S_FALSE);

    {
        std::ofstream out(file_, std::ios::binary);
        out << "[Big]\r\nLat1=1\r\nLon1=2\r\n";
        const std::string line = "Name" + std::string(1000, 'x') + "=" + std::string(1000, 'y') + "\r\n";
        // Lines of about 2 KB are written until just over 4 MiB plus 64 KiB. Lat2 and Lon2 come
        // after all of them, so finding Lon2 proves the whole section was read.
        for (size_t written = 0; written <= (size_t(4) << 20) + 65536; written += line.size()) out << line;
        out << "Lat2=3\r\nLon2=4\r\n";
    }
    EXPECT_EQ(section.load(file_, "Big"), S_OK);
    EXPECT_EQ(section.text("Lon2"), "4");
    B big(u"Big"), file(zl::Utf8ToUtf16(file_)), name(u"Huge");
    EXPECT_EQ(admin_->Import(name, big, file, 0, nullptr), S_OK);
    EXPECT_EQ(Query("select count(*) from WayPoints, Routes where WayPoints.IDRoute = Routes.IDRoute "
                    "and NameRoute = 'Huge'"),
              "2");
    {
        std::ofstream out(file_, std::ios::binary | std::ios::app);
        // Appending 16 MiB of ';' makes the file too large, and load refuses it with its own error
        // instead of reading it.
        out << std::string(16 << 20, ';');
    }
    EXPECT_EQ(section.load(file_, "Big"), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
}

TEST_F(Exchange, FailedImportLeavesNothing) {
    B r1(u"R1"), file(zl::Utf8ToUtf16(file_)), copy(u"Copy");
    ASSERT_EQ(admin_->Export(r1, file), S_OK);
    const std::string before = Query("select * from Routes") + Query("select * from WayPoints");
    // The second update is the second waypoint's. The route row and first waypoint written before
    // it must be undone, so both tables read exactly as before.
    zl::faults::Arm("ado.update", 2);  // the second waypoint
    EXPECT_EQ(admin_->Import(copy, r1, file, 0, nullptr), E_FAIL);
    EXPECT_EQ(Query("select * from Routes") + Query("select * from WayPoints"), before);
    zl::faults::Arm("ado.commit", 1);  // the import's own commit, after the record's
    EXPECT_EQ(admin_->Import(copy, r1, file, 0, nullptr), E_FAIL);
    EXPECT_EQ(Query("select * from Routes") + Query("select * from WayPoints"), before);
    B again(u"Copy");
    // After the two failures, the name Copy is still free and the import succeeds.
    EXPECT_EQ(admin_->Import(again, r1, file, 0, nullptr), S_OK);
}

TEST_F(Exchange, ListingSections) {
    std::ofstream(file_, std::ios::binary) << "[A]\r\nx=1\r\n[BC]\r\ny=2\r\n";
    B file(zl::Utf8ToUtf16(file_));
    V list;
    // With no route or section name and a list pointer, Import returns the section names as bytes.
    // Each name ends with a NUL and one more NUL closes the list: "A\0BC\0\0", six bytes.
    ASSERT_EQ(admin_->Import(nullptr, nullptr, file, 0, &list), S_OK);
    ASSERT_EQ(list.vt, VT_ARRAY | VT_UI1);
    const BYTE* data = static_cast<const BYTE*>(list.parray->pvData);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), list.parray->rgsabound[0].cElements),
              std::string("A\0BC\0\0", 6));
    // Asking for the list without a place to put it is refused.
    EXPECT_EQ(admin_->Import(nullptr, nullptr, file, 0, nullptr), E_INVALIDARG);
    B empty(zl::Utf8ToUtf16(File("none.ini")));
    V nothing;
    // A file that does not exist lists nothing, and the answer is S_OK with VT_EMPTY.
    EXPECT_EQ(admin_->Import(nullptr, nullptr, empty, 0, &nothing), S_OK);
    EXPECT_EQ(nothing.vt, VT_EMPTY);
}

// Builds a zero-based VT_R8 vector filled with values in order. The test stores it in a V, which
// takes the array.
SAFEARRAY* Doubles(std::initializer_list<double> values) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_R8, 0, ULONG(values.size()));
    double* d = nullptr;
    SafeArrayAccessData(sa, reinterpret_cast<void**>(&d));
    for (double v : values) *d++ = v;
    SafeArrayUnaccessData(sa);
    return sa;
}

// Doubles are taken in pairs, first into Lon and second into Lat: {1,2,3,4,5} gives (Lat 2, Lon 1)
// and (Lat 4, Lon 3), and the odd fifth value is dropped. The points get Rturn 500, Dev 5 and
// Speed 13.
TEST_F(Exchange, Import3Forms) {
    V direct;
    direct.vt = VT_ARRAY | VT_R8;
    direct.parray = Doubles({1, 2, 3, 4, 5});
    V name1(std::u16string(u"Direct")), name2(std::u16string(u"Ref")), name3(std::u16string(u"Empty"));
    ASSERT_EQ(admin_->Import3(direct, name1), S_OK);
    EXPECT_EQ(admin_->Import3(direct, name1), routes::E_ROUTE_EXISTS);
    V notText(LONG(1));
    EXPECT_EQ(admin_->Import3(direct, notText), E_INVALIDARG);
    V inner;
    inner.vt = VT_ARRAY | VT_R8;
    inner.parray = Doubles({1, 2, 3, 4, 5, 6, 7, 8});
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_VARIANT | VT_BYREF;
    ref.pvarVal = &inner;
    // A variant held by reference is followed to the array inside it; eight values give four
    // waypoints.
    ASSERT_EQ(admin_->Import3(ref, name2), S_OK);
    V emptyInner;
    emptyInner.vt = VT_ARRAY | VT_R8;
    emptyInner.parray = Doubles({});
    ref.pvarVal = &emptyInner;
    // An empty array answers S_FALSE yet still creates the route, which the listing below shows as
    // Empty with 0 points.
    EXPECT_EQ(admin_->Import3(ref, name3), S_FALSE);
    V fileName(std::u16string(u"C:\\routes.txt")), name4(std::u16string(u"FromFile"));
    // A text source answers S_OK, but no FromFile route appears in the listing that follows.
    EXPECT_EQ(admin_->Import3(fileName, name4), S_OK);
    EXPECT_EQ(Query("select r.NameRoute, count(w.IndexWP) from Routes r left join WayPoints w on w.IDRoute = r.IDRoute "
                    "group by r.NameRoute order by r.NameRoute"),
              "Direct|2;Empty|0;R1|2;Ref|4");
    EXPECT_EQ(Query("select w.Lat, w.Lon, w.Rturn, w.Dev, w.Speed from WayPoints w join Routes r on w.IDRoute = "
                    "r.IDRoute where r.NameRoute = 'Direct' order by IndexWP"),
              "2|1|500|5|13;4|3|500|5|13");
}

}  // namespace
}  // namespace marltest
