// The recordset wrapper, the connection holder, the field maps and the SQL
// quoting of route names.
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "Fixture.h"

namespace marltest {
namespace {

using routes::RouteRecordsetWrapper;

// Fixture whose SetUp connects conn_ to the fixture's database file through the Jet OLE DB
// provider, so every test can open recordsets on it and still write rows through Exec.
class Wrapper : public RouteDbTest {
protected:
    void SetUp() override {
        RouteDbTest::SetUp();
        // ASSERT inside SetUp stops the test before its body runs, so no test works on a
        // connection that failed to open.
        ASSERT_EQ(conn_.connect((u"Provider=Microsoft.Jet.OLEDB.4.0;data source=" + zl::Utf8ToUtf16(db_)).c_str()), S_OK);
    }
    // Route i gets the name "R" followed by i and IDRoute i, so with ORDER BY IDRoute record i
    // holds route i; for n = 3 the routes are R0, R1 and R2.
    void AddRoutes(int n) {
        for (int i = 0; i < n; ++i)
            Exec("insert into Routes (NameRoute, IDRoute) values ('R" + std::to_string(i) + "', " + std::to_string(i) +
                 ")");
    }
    // Built with true, unlike the default-constructed holder in EmptyWrapperAnswers, which has no
    // connection and answers E_FAIL.
    routes::RouteConnection conn_{true};
};

// The recordset is opened while Routes is empty and reports 0 records; rows inserted later through
// Exec show up only after requery, which then reports 5 and sits on record 0.
TEST_F(Wrapper, CountAndMove) {
    RouteRecordsetWrapper rs;
    ASSERT_EQ(rs.openOnConnection("select * from Routes ORDER BY IDRoute", &conn_, adOpenKeyset), S_OK);
    EXPECT_EQ(rs.recordCount(), 0);
    AddRoutes(5);
    ASSERT_EQ(rs.requery(), S_OK);
    EXPECT_EQ(rs.recordCount(), 5);
    EXPECT_EQ(rs.currentRecord(), 0);
    // Non-negative codes act as absolute positions: {0, 2} and {4, 2} both end on record 2. Code 7
    // lies past the five records and answers S_FALSE. From record 1, code -1 lands on 0 and code
    // -3 lands on 4, the last record. From record 4, code -2 answers S_FALSE. Where at is -1, the
    // position is not checked.
    struct Case {
        LONG from, code;
        HRESULT result;
        LONG at;  // record afterwards, -1 for "at the end"
    } cases[] = {
        {4, -2, S_FALSE, -1}, {0, -4, S_OK, -1}, {0, 2, S_OK, 2}, {4, 2, S_OK, 2}, {3, 7, S_FALSE, -1},
        {1, -1, S_OK, 0},     {1, -3, S_OK, 4},  {2, 2, S_OK, 2},
    };
    for (const auto& c : cases) {
        // Every case starts with an absolute move that must succeed, so no case depends on where
        // the one before it stopped.
        ASSERT_EQ(rs.move(c.from), S_OK);
        EXPECT_EQ(rs.move(c.code), c.result) << c.from << " " << c.code;
        if (c.at >= 0) {
            EXPECT_EQ(rs.currentRecord(), c.at) << c.from << " " << c.code;
        }
    }
}

// Per these cases, modes 1 and -1 accept the current record and modes 2 and -2 start one record
// further in their direction. From 0, mode 2 skips 'B' and lands on 2. From 2, mode -2 lands on 0.
// A mode outside these four and a null criterion are both refused with E_INVALIDARG.
TEST_F(Wrapper, FindModes) {
    RouteRecordsetWrapper rs;
    ASSERT_EQ(rs.openOnConnection("select * from Routes ORDER BY IDRoute", &conn_, adOpenKeyset), S_OK);
    EXPECT_EQ(rs.find(u"NameRoute = 'R1'", 1), S_FALSE);  // empty: no Find at all
    Exec("insert into Routes (NameRoute, FromPort, IDRoute) values ('A', 'Kiel', 0)");
    Exec("insert into Routes (NameRoute, FromPort, IDRoute) values ('B', 'Riga', 1)");
    Exec("insert into Routes (NameRoute, FromPort, IDRoute) values ('C', 'Kiel', 2)");
    rs.requery();
    EXPECT_EQ(rs.find(u"FromPort = 'kiel'", 3), E_INVALIDARG);
    EXPECT_EQ(rs.find(nullptr, 1), E_INVALIDARG);
    // The criterion 'kiel' matches the stored 'Kiel', so the comparison here ignores case.
    EXPECT_EQ(rs.find(u"FromPort = 'kiel'", 1), S_OK);
    EXPECT_EQ(rs.currentRecord(), 0);
    EXPECT_EQ(rs.find(u"FromPort = 'Kiel'", 2), S_OK);
    EXPECT_EQ(rs.currentRecord(), 2);
    EXPECT_EQ(rs.find(u"FromPort = 'Kiel'", 2), S_FALSE);
    rs.move(2);
    EXPECT_EQ(rs.find(u"FromPort = 'Kiel'", -1), S_OK);
    EXPECT_EQ(rs.currentRecord(), 2);
    EXPECT_EQ(rs.find(u"FromPort = 'Kiel'", -2), S_OK);
    EXPECT_EQ(rs.currentRecord(), 0);
    // A criterion naming a column the recordset lacks answers adErrItemNotFound, not S_FALSE.
    EXPECT_EQ(rs.find(u"Nonesuch = 1", 1), adErrItemNotFound);
}

// A wrapper that was never opened answers E_NOINTERFACE to record operations, E_FAIL to checkOpen
// and S_OK to close. Its counts and lookups return neutral values: 0 records, field index -1,
// current record -1.
TEST_F(Wrapper, EmptyWrapperAnswers) {
    RouteRecordsetWrapper rs;
    VARIANT v;
    VariantInit(&v);
    EXPECT_FALSE(rs.attach(nullptr));
    EXPECT_FALSE(rs.isOpen());
    EXPECT_EQ(rs.checkOpen(), E_FAIL);
    EXPECT_EQ(rs.close(), S_OK);
    EXPECT_EQ(rs.addNew(), E_NOINTERFACE);
    EXPECT_EQ(rs.update(), E_NOINTERFACE);
    EXPECT_EQ(rs.move(-1), E_NOINTERFACE);
    EXPECT_EQ(rs.getValueAt(LONG(0), &v), E_NOINTERFACE);
    EXPECT_EQ(rs.restoreBookmark(), E_NOINTERFACE);
    EXPECT_EQ(rs.recordCount(), 0);
    EXPECT_EQ(rs.fieldIndex(u"Lat"), -1);
    EXPECT_EQ(rs.currentRecord(), -1);
    EXPECT_FALSE(rs.fieldIsRowId(0));
    // A holder without a connection keeps the recordset held before.
    ASSERT_EQ(rs.openOnConnection("select * from Routes", &conn_, adOpenKeyset), S_OK);
    routes::RouteConnection none;
    // Both a holder without a connection and a null holder are refused before the open recordset
    // is touched, so the NameRoute lookup below still finds column 0 of Routes.
    EXPECT_EQ(rs.openOnConnection("select * from WayPoints", &none, adOpenKeyset), E_INVALIDARG);
    EXPECT_EQ(rs.openOnConnection("select * from WayPoints", nullptr, adOpenKeyset), E_INVALIDARG);
    EXPECT_EQ(rs.fieldIndex(u"NameRoute"), 0);
    EXPECT_EQ(none.execute("delete from Routes"), E_FAIL);
    EXPECT_EQ(none.beginTrans(), E_FAIL);
    EXPECT_EQ(none.commitTrans(), E_FAIL);
    EXPECT_EQ(none.rollbackTrans(), E_FAIL);
}

// Routes has 13 columns. fieldName accepts indices 0 to n-1 only, requires an output pointer, and
// hands the caller a BSTR to free with SysFreeString.
TEST_F(Wrapper, FieldsAndBookmarks) {
    AddRoutes(3);
    RouteRecordsetWrapper rs;
    ASSERT_EQ(rs.openOnConnection("select * from Routes ORDER BY IDRoute", &conn_, adOpenKeyset), S_OK);
    const LONG n = rs.fieldCount();
    EXPECT_EQ(n, 13);
    BSTR name = nullptr;
    EXPECT_EQ(rs.fieldName(-1, &name), E_INVALIDARG);
    EXPECT_EQ(rs.fieldName(n, &name), E_INVALIDARG);
    EXPECT_EQ(rs.fieldName(0, nullptr), E_INVALIDARG);
    ASSERT_EQ(rs.fieldName(2, &name), S_OK);
    EXPECT_EQ(std::u16string(name), u"ToPort");
    SysFreeString(name);
    EXPECT_EQ(rs.fieldIndex(u"IDRoute"), 3);
    // Lookup by name is exact, so a different case gives -1, although find ignores case in the
    // values it compares.
    EXPECT_EQ(rs.fieldIndex(u"idroute"), -1);  // exact names only
    VARTYPE vt = 0;
    EXPECT_EQ(rs.fieldVarType(3, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
    vt = 99;
    // A refused index leaves the output untouched, which is why the 99 written before the call
    // survives.
    EXPECT_EQ(rs.fieldVarType(n, &vt), E_INVALIDARG);
    EXPECT_EQ(vt, 99);
    rs.move(1);
    EXPECT_EQ(rs.saveBookmark(), S_OK);
    // Per CountAndMove, -3 goes to the last record, here record 2 of 3. The restore then brings
    // back record 1.
    rs.move(-3);
    EXPECT_EQ(rs.restoreBookmark(), S_OK);
    EXPECT_EQ(rs.currentRecord(), 1);
}

// The mapping is not uniform. adDate and adSingle give VT_BSTR, adDecimal gives VT_R8 and
// adNumeric gives VT_I4. With the array flag, the element comes back as VT_BSTR under VT_ARRAY,
// not as VT_I4.
TEST(AdoTypes, VarTypeOfEachAdoType) {
    const struct {
        LONG ado;
        VARTYPE vt;
    } cases[] = {
        {adSmallInt, VT_I2},     {adInteger, VT_I4},  {adDouble, VT_R8},          {adBoolean, VT_BOOL},
        {adUnsignedBigInt, 21},  {adDecimal, VT_R8},  {adNumeric, VT_I4},         {adDBDate, VT_DATE},
        {adDate, VT_BSTR},       {adSingle, VT_BSTR}, {adVarWChar, VT_BSTR},      {adArray | adInteger, VT_BSTR | VT_ARRAY},
    };
    // Streaming the ADO type names the failing row, since the cases are not labelled.
    for (const auto& c : cases) EXPECT_EQ(routes::AdoTypeToVarType(c.ado), c.vt) << c.ado;
}

// Columns stored as null (Name, Speed) and the map entry wpf_Unnamed all read back as VT_EMPTY.
// Asking for record 5 of a one-row recordset answers S_FALSE.
TEST_F(Wrapper, ReadRecordByMapNullsAndMissingColumns) {
    Exec("insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Name, Speed) "
         "values (0, 0, 10.25, 59.5, 1, 100, 2, null, null)");
    RouteRecordsetWrapper rs;
    ASSERT_EQ(rs.openOnConnection("select * from WayPoints", &conn_, adOpenKeyset), S_OK);
    // One VARIANT slot per map entry, indexed by the wpf_ constants.
    routes::VariantArray v(routes::kWayPointFieldCount);
    ASSERT_EQ(routes::readRecordByMap(v.data(), 0, &rs, routes::WayPointFieldMap, routes::kWayPointFieldCount), S_OK);
    EXPECT_EQ(v[routes::wpf_Lat].vt, VT_R8);
    EXPECT_EQ(v[routes::wpf_Lat].dblVal, 10.25);
    EXPECT_EQ(v[routes::wpf_Pass].vt, VT_I4);
    EXPECT_EQ(v[routes::wpf_Name].vt, VT_EMPTY);
    EXPECT_EQ(v[routes::wpf_Speed].vt, VT_EMPTY);
    EXPECT_EQ(v[routes::wpf_Unnamed].vt, VT_EMPTY);
    EXPECT_EQ(routes::readRecordByMap(v.data(), 5, &rs, routes::WayPointFieldMap, routes::kWayPointFieldCount), S_FALSE);

    RouteRecordsetWrapper noLat;
    ASSERT_EQ(noLat.openOnConnection("select IDRoute, Lon from WayPoints", &conn_, adOpenKeyset), S_OK);
    v.clear();
    v[1] = routes::MakeI4(77);
    // The map needs Lat, which this recordset does not select, so the read fails with a negative
    // HRESULT before it reaches the marker set in element 1.
    EXPECT_LT(routes::readRecordByMap(v.data(), 0, &noLat, routes::WayPointFieldMap, routes::kWayPointFieldCount), 0);
    EXPECT_EQ(v[1].vt, VT_I4);  // later elements stay as they were
}

// Fields are looked up by name on each call, not cached from the first open. The same wrapper
// therefore serves two maps, and after it is reopened on four columns in another order, both Lon
// and Lat still land in the right slots.
TEST_F(Wrapper, ReadRecordByMapFollowsEachOpenAndEachMap) {
    Exec("insert into WayPoints (IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Name) "
         "values (0, 0, 10.25, 59.5, 1, 100, 2, 'A')");
    using routes::readRecordByMap;
    RouteRecordsetWrapper rs;
    routes::VariantArray wp(routes::kWayPointFieldCount), cp(routes::kCriticalPointFieldCount);
    ASSERT_EQ(rs.openOnConnection("select * from WayPoints", &conn_, adOpenKeyset), S_OK);
    ASSERT_EQ(readRecordByMap(wp.data(), 0, &rs, routes::WayPointFieldMap, routes::kWayPointFieldCount), S_OK);
    ASSERT_EQ(readRecordByMap(cp.data(), 0, &rs, routes::CriticalPointFieldMap, routes::kCriticalPointFieldCount), S_OK);
    EXPECT_EQ(wp[routes::wpf_Dev].lVal, 2);
    EXPECT_EQ(cp[routes::cpf_Lon].dblVal, 59.5);
    EXPECT_EQ(cp[routes::cpf_Lat].dblVal, 10.25);

    // The same wrapper opened again on other columns in another order.
    ASSERT_EQ(rs.openOnConnection("select Name, Dev, Lon, Lat from WayPoints", &conn_, adOpenKeyset), S_OK);
    ASSERT_EQ(readRecordByMap(cp.data(), 0, &rs, routes::CriticalPointFieldMap, routes::kCriticalPointFieldCount), S_OK);
    ASSERT_EQ(cp[routes::cpf_Lon].vt, VT_R8);
    EXPECT_EQ(cp[routes::cpf_Lon].dblVal, 59.5);
    EXPECT_EQ(cp[routes::cpf_Lat].dblVal, 10.25);
    ASSERT_EQ(cp[routes::cpf_Name].vt, VT_BSTR);
    EXPECT_EQ(std::u16string(cp[routes::cpf_Name].bstrVal), u"A");
    // DistanceOrTime is not selected; the map treats it as optional and leaves the slot VT_EMPTY
    // instead of failing.
    EXPECT_EQ(cp[routes::cpf_DistanceOrTime].vt, VT_EMPTY);
    // Pass is required and not among these columns.
    EXPECT_LT(readRecordByMap(wp.data(), 0, &rs, routes::WayPointFieldMap, routes::kWayPointFieldCount), 0);
}

// A record stored by a map: a value an optional column cannot take leaves
// that column null and the record stored; one a required column cannot
// take (or a required column the recordset lacks) stores nothing.  The same
// whether the recordset has every column of the map or not.
TEST_F(Wrapper, StoreRecordByMapRequiredAndOptionalRows) {
    using routes::MakeI4;
    using routes::MakeR8;
    // The text "many" converts to no number. A required column given it fails the whole store with
    // adErrDataConversion; an optional one is stored as null.
    const struct Case {
        const char* what;
        const char* select;
        routes::WayPointField bad;  // the row given a text no number reads
        HRESULT result;
        const char* stored;  // Pass|Speed|StopDuration|TideDelta of the record, "" for none
    } cases[] = {
        {"every column, all good", "select * from WayPoints", routes::wpf_Unnamed, S_OK, "1|12|7|0.5"},
        {"every column, optional Speed bad", "select * from WayPoints", routes::wpf_Speed, S_OK, "1|null|7|0.5"},
        {"every column, required Pass bad", "select * from WayPoints", routes::wpf_Pass, adErrDataConversion, ""},
        {"no TideDelta, all good",
         "select IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Name, Speed, StopDuration from WayPoints",
         routes::wpf_Unnamed, S_OK, "1|12|7|null"},
        {"no TideDelta, optional Speed bad",
         "select IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Dev, Name, Speed, StopDuration from WayPoints",
         routes::wpf_Speed, S_OK, "1|null|7|null"},
        {"no Dev (required)", "select IDRoute, IndexWP, Lat, Lon, Pass, Rturn, Name, Speed from WayPoints",
         routes::wpf_Unnamed, adErrItemNotFound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is cleared first so the query below sees only this case's record.
        Exec("delete from WayPoints");
        RouteRecordsetWrapper rs;
        ASSERT_EQ(rs.openOnConnection(c.select, &conn_, adOpenKeyset), S_OK);
        routes::VariantArray v(routes::kWayPointFieldCount);
        v[routes::wpf_Lat] = MakeR8(10.25);
        v[routes::wpf_Lon] = MakeR8(59.5);
        v[routes::wpf_Pass] = MakeI4(1);
        v[routes::wpf_Rturn] = MakeI4(100);
        v[routes::wpf_Dev] = MakeI4(2);
        v[routes::wpf_Name] = routes::MakeBstr(u"Waypoint");
        v[routes::wpf_Speed] = MakeI4(12);
        v[routes::wpf_StopDuration] = MakeI4(7);
        v[routes::wpf_TideDelta] = MakeR8(0.5);
        if (c.bad != routes::wpf_Unnamed) {
            // Emptying the slot releases whatever it held before the text replaces it.
            routes::VariantArray::Empty(v[c.bad]);
            v[c.bad] = routes::MakeBstr(u"many");
        }
        // The store is given 3 and 4, which the check below reads back as IDRoute and IndexWP of
        // the stored record.
        EXPECT_EQ(routes::storeRecordByMap(v.data(), 3, 4, &rs, routes::WayPointFieldMap, routes::kWayPointFieldCount),
                  c.result);
        rs.release();  // a record left pending goes with the recordset
        EXPECT_EQ(Query("select Pass, Speed, StopDuration, TideDelta from WayPoints where IDRoute = 3 and IndexWP = 4"),
                  c.stored);
    }
}

// Each single quote is doubled and the whole text is wrapped in quotes. O'Brien's becomes
// 'O''Brien''s', the injection text ends up as one literal, and the empty name becomes ''.
TEST(SqlQuoting, NamesBecomeLiterals) {
    const struct {
        std::u16string name, literal;
    } cases[] = {
        {u"North Sea", u"'North Sea'"},
        {u"O'Brien's", u"'O''Brien''s'"},
        {u"'; drop table Routes; --", u"'''; drop table Routes; --'"},
        {u"", u"''"},
    };
    for (const auto& c : cases) EXPECT_EQ(routes::QuoteSqlText(c.name), c.literal);
    EXPECT_EQ(routes::RouteNameCriterion(u"a'b"), u"NameRoute = 'a''b'");
}

// A second connection shows the schema itself refuses both 'ALPHA' next to 'Alpha' and a repeated
// IDRoute 0. Creating a database over the existing file answers ERROR_FILE_EXISTS.
TEST_F(Wrapper, SchemaKeepsNamesUniqueWithoutCase) {
    Exec("insert into Routes (NameRoute, IDRoute) values ('Alpha', 0)");
    routes::RouteConnection c;
    c.connect((u"Provider=Microsoft.Jet.OLEDB.4.0;data source=" + zl::Utf8ToUtf16(db_)).c_str());
    EXPECT_EQ(c.execute("insert into Routes (NameRoute, IDRoute) values ('ALPHA', 1)"), DB_E_INTEGRITYVIOLATION);
    EXPECT_EQ(c.execute("insert into Routes (NameRoute, IDRoute) values ('Beta', 0)"), DB_E_INTEGRITYVIOLATION);
    EXPECT_EQ(routes::CreateRouteDatabase(db_.c_str()), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
}

// A creation stopped by a write error (here a file-size limit) leaves no
// file behind and says why; it used to leave a file of 0 bytes and report
// "The file exists.".  An existing file, a database or not, is left as it is.
TEST_F(RouteDbTest, CreationStoppedByAWriteErrorLeavesNothing) {
    const std::string fresh = File("Fresh.mdb");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // A limit of 4096 bytes stops the creation partway through writing the file.
    small.rlim_cur = 4096;
    // With SIGXFSZ ignored, an oversize write fails with an error instead of ending the test
    // process.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const HRESULT hr = routes::CreateRouteDatabase(fresh.c_str());
    // The limit and the handler are put back before any check, so a failed expectation cannot
    // leave them set for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(hr == HRESULT_FROM_WIN32(ERROR_WRITE_FAULT) || hr == HRESULT_FROM_WIN32(ERROR_DISK_FULL))
        << std::hex << hr;
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_FALSE(std::filesystem::exists(fresh + "-journal"));
    // With the limit restored, the same path can be created, so the failed attempt left nothing
    // that blocks it.
    ASSERT_EQ(routes::CreateRouteDatabase(fresh.c_str()), S_OK);

    const std::string text = File("notes.txt");
    { std::ofstream(text) << "not a database"; }
    EXPECT_EQ(routes::CreateRouteDatabase(text.c_str()), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    // "not a database" is 14 bytes, so the refused creation did not truncate or rewrite the file.
    EXPECT_EQ(std::filesystem::file_size(text), 14u);
}

}  // namespace
}  // namespace marltest
