// Tests of the ADO-style layer over SQLite: connection strings, the Jet SQL
// rewrite, client-side recordsets (navigation, Find, Sort, bookmarks),
// editing through to the table, nested transactions and injected failures.
#include "platform/ado.h"
#include "platform/faults.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/errortext.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "testsupport/script_host.h"

namespace {

namespace fs = std::filesystem;


// Test values as owned VARIANTs.
zl::Variant V(LONG l) { return zl::Variant(l); }
zl::Variant V(double d) { return zl::Variant(d); }
zl::Variant V(const char16_t* s) { return zl::Variant(zl::Bstr(s)); }

using zltest::Missing;

class AdoTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zl_ado_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = (dir_ / "Routes.mdb").string();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        const char* schema =
            "CREATE TABLE Routes (NameRoute VARCHAR(255) COLLATE NOCASE UNIQUE, FromPort VARCHAR(255), "
            "ToPort VARCHAR(255), IDRoute INTEGER UNIQUE, StartTime DOUBLE, Done BYTE DEFAULT 0);"
            "INSERT INTO Routes VALUES ('Alpha','Riga','Tallinn',1,45000.5,0);"
            "INSERT INTO Routes VALUES ('bravo','Kiel',NULL,2,NULL,1);"
            "INSERT INTO Routes VALUES ('Charlie''s','Oslo','Bergen',3,45001.0,0);";
        ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        ASSERT_EQ(zl::ado::CreateConnection(conn_.put()), S_OK);
        const zl::Bstr cs = zl::Bstr::FromUtf8("Provider = Microsoft.Jet.OLEDB.4.0;data source=" + path_);
        ASSERT_EQ(conn_->Open(cs.get(), nullptr, nullptr, adConnectUnspecified), S_OK);
    }
    void TearDown() override {
        conn_.reset();
        zl::faults::Reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A closed client-side recordset on the fixture's connection.
    ComPtr<_Recordset> Unopened() {
        ComPtr<_Recordset> rs;
        EXPECT_EQ(zl::ado::CreateRecordset(rs.put()), S_OK);
        rs->put_CursorLocation(adUseClient);
        EXPECT_EQ(rs->putref_ActiveConnection(conn_.get()), S_OK);
        return rs;
    }
    ComPtr<_Recordset> Open(const std::string& sql, LONG lock = adLockOptimistic) {
        ComPtr<_Recordset> rs = Unopened();
        const std::u16string text = zl::Utf8ToUtf16(sql);
        zl::Variant src = V(text.c_str());
        EXPECT_EQ(rs->Open(*src.ptr(), Missing(), adOpenKeyset, lock, adCmdUnknown), S_OK);
        return rs;
    }

    static std::u16string Text(_Recordset* rs, const char16_t* field) {
        zl::Variant idx = V(field), out;
        if (FAILED(rs->get_Collect(*idx.ptr(), out.ptr())) || out.vt() != VT_BSTR) return u"<none>";
        return std::u16string(out.ptr()->bstrVal, SysStringLen(out.ptr()->bstrVal));
    }
    static bool Eof(_Recordset* rs) {
        VARIANT_BOOL b = 0;
        rs->get_EOF(&b);
        return b != 0;
    }
    static bool Bof(_Recordset* rs) {
        VARIANT_BOOL b = 0;
        rs->get_BOF(&b);
        return b != 0;
    }
    LONG Count(const std::string& sql) {
        ComPtr<_Recordset> rs;
        conn_->Execute(zl::Bstr::FromUtf8(sql).get(), nullptr, adCmdText, rs.put());
        zl::Variant idx = V(LONG(0)), out;
        rs->get_Collect(*idx.ptr(), out.ptr());
        zl::Variant i4;
        VariantChangeType(i4.ptr(), out.ptr(), 0, VT_I4);
        return i4.ptr()->lVal;
    }

    fs::path dir_;
    std::string path_;
    ComPtr<_Connection> conn_;
};

TEST(AdoClasses, CreatedThroughComByTheirClsids) {
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), 0);
    ComPtr<_Connection> c;
    EXPECT_EQ(CoCreateInstance(CLSID_AdoConnection, nullptr, CLSCTX_ALL, _Connection::iid, c.put_void()), S_OK);
    ComPtr<_Recordset> r;
    EXPECT_EQ(CoCreateInstance(CLSID_AdoRecordset, nullptr, CLSCTX_ALL, _Recordset::iid, r.put_void()), S_OK);
    EXPECT_TRUE(c && r);
    c.reset();
    r.reset();
    CoUninitialize();
}

TEST(AdoSql, JetFormsAreRewritten) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"SELECT TOP 5 * FROM Routes ORDER BY IDRoute", "SELECT * FROM Routes ORDER BY IDRoute LIMIT 5"},
        {"select top 1 IDRoute from Routes;", "select IDRoute from Routes LIMIT 1"},
        {"SELECT DISTINCT TOP 2 Name FROM T", "SELECT DISTINCT Name FROM T LIMIT 2"},
        {"delete * from WayPoints where IDRoute=3", "delete from WayPoints where IDRoute=3"},
        {"delete from WayPoints", "delete from WayPoints"},
        {"select * from Topics", "select * from Topics"},
        {"SELECT TOPAZ FROM T", "SELECT TOPAZ FROM T"},
    };
    for (const auto& c : cases) EXPECT_EQ(zl::ado::RewriteJetSql(c.in), c.out) << c.in;
}

TEST_F(AdoTest, ConnectionStringsAndOpenFailures) {
    ComPtr<_Connection> c;
    zl::ado::CreateConnection(c.put());
    EXPECT_EQ(c->Open(zl::Bstr::FromUtf8("Provider=Microsoft.Jet.OLEDB.4.0;data source=" + (dir_ / "none.mdb").string()).get(),
                      nullptr, nullptr, -1),
              E_FAIL);
    EXPECT_EQ(c->Open(zl::Bstr::FromUtf8(std::string("Provider=Nonsense.1;data source=") + path_).get(), nullptr, nullptr, -1),
              adErrProviderNotFound);
    LONG state = -1;
    c->get_State(&state);
    EXPECT_EQ(state, adStateClosed);
    // A file that is not a database at all.
    const std::string junk = (dir_ / "junk.mdb").string();
    FILE* f = fopen(junk.c_str(), "wb");
    fputs("this is not a database file, not at all, no indeed", f);
    fclose(f);
    EXPECT_EQ(c->Open(zl::Bstr::FromUtf8(std::string("data source=") + junk).get(), nullptr, nullptr, -1), E_FAIL);
    BSTR back = nullptr;
    conn_->get_ConnectionString(&back);
    EXPECT_NE(std::u16string(back).find(u"Routes.mdb"), std::u16string::npos);
    SysFreeString(back);
}

TEST_F(AdoTest, NavigationPositionsAndCount) {
    auto rs = Open("select * from Routes ORDER BY IDRoute");
    LONG n = 0, pos = 0;
    rs->get_RecordCount(&n);
    EXPECT_EQ(n, 3);
    rs->get_AbsolutePosition(&pos);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"Alpha");
    rs->MoveLast();
    EXPECT_EQ(Text(rs.get(), u"nameroute"), u"Charlie's");  // field names without case
    rs->MoveNext();
    EXPECT_TRUE(Eof(rs.get()));
    rs->get_AbsolutePosition(&pos);
    EXPECT_EQ(pos, adPosEOF);
    EXPECT_EQ(rs->MoveNext(), adErrNoCurrentRecord);
    rs->MoveFirst();
    rs->MovePrevious();
    EXPECT_TRUE(Bof(rs.get()));
    EXPECT_EQ(rs->MovePrevious(), adErrNoCurrentRecord);
    EXPECT_EQ(rs->Move(2, Missing()), S_OK);  // forward from before the start
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"bravo");
    rs->MoveFirst();
    EXPECT_EQ(rs->Move(2, Missing()), S_OK);
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"Charlie's");
    EXPECT_EQ(rs->Move(5, Missing()), S_OK);
    EXPECT_TRUE(Eof(rs.get()));

    auto empty = Open("select * from Routes where IDRoute > 100");
    EXPECT_TRUE(Eof(empty.get()) && Bof(empty.get()));
    empty->get_AbsolutePosition(&pos);
    EXPECT_EQ(pos, adPosUnknown);
    empty->get_RecordCount(&n);
    EXPECT_EQ(n, 0);
}

TEST_F(AdoTest, FieldsDescribeColumnsAndNulls) {
    auto rs = Open("select * from Routes ORDER BY IDRoute");
    ComPtr<Fields> fields;
    rs->get_Fields(fields.put());
    LONG count = 0;
    fields->get_Count(&count);
    EXPECT_EQ(count, 6);  // the hidden row id is not a field
    struct Expect {
        const char16_t* name;
        LONG type;
        LONG size;
    } expect[] = {{u"NameRoute", adVarWChar, 255}, {u"IDRoute", adInteger, 4}, {u"StartTime", adDouble, 8},
                  {u"Done", adUnsignedTinyInt, 1}};
    for (const auto& e : expect) {
        ComPtr<Field> f;
        zl::Variant idx = V(e.name);
        ASSERT_EQ(fields->get_Item(*idx.ptr(), f.put()), S_OK);
        LONG type = 0, size = 0;
        f->get_Type(&type);
        f->get_DefinedSize(&size);
        EXPECT_EQ(type, e.type);
        EXPECT_EQ(size, e.size);
    }
    ComPtr<Field> missing;
    zl::Variant bad = V(u"NoSuchColumn");
    EXPECT_EQ(fields->get_Item(*bad.ptr(), missing.put()), adErrItemNotFound);
    zl::Variant outOfRange = V(LONG(6));
    EXPECT_EQ(fields->get_Item(*outOfRange.ptr(), missing.put()), adErrItemNotFound);

    rs->MoveNext();  // bravo: ToPort and StartTime are null
    zl::Variant idx = V(u"ToPort"), v;
    rs->get_Collect(*idx.ptr(), v.ptr());
    EXPECT_EQ(v.vt(), VT_NULL);
    zl::Variant id = V(u"IDRoute"), idv;
    rs->get_Collect(*id.ptr(), idv.ptr());
    EXPECT_EQ(idv.vt(), VT_I4);
    EXPECT_EQ(idv.ptr()->lVal, 2);
}

TEST_F(AdoTest, FindFollowsDirectionSkipAndCase) {
    auto rs = Open("select * from Routes ORDER BY IDRoute");
    struct Case {
        const char16_t* criteria;
        LONG skip, dir;
        bool fromFirst;
        const char16_t* expect;  // null: not found
    } cases[] = {
        {u"NameRoute = 'BRAVO'", 0, adSearchForward, true, u"bravo"},
        {u"NameRoute = 'Charlie''s'", 0, adSearchForward, true, u"Charlie's"},
        {u"IDRoute = 3", 0, adSearchForward, true, u"Charlie's"},
        {u"IDRoute > 1", 1, adSearchForward, true, u"bravo"},
        {u"IDRoute = 1", 1, adSearchForward, true, nullptr},
        {u"FromPort LIKE 'K*'", 0, adSearchForward, true, u"bravo"},
        {u"[ToPort] = 'Bergen'", 0, adSearchForward, true, u"Charlie's"},
        {u"ToPort <> 'Bergen'", 0, adSearchForward, true, u"Alpha"},  // null never matches
        {u"NameRoute = 'nobody'", 0, adSearchForward, true, nullptr},
    };
    for (const auto& c : cases) {
        if (c.fromFirst) rs->MoveFirst();
        ASSERT_EQ(rs->Find(zl::Bstr(c.criteria).get(), c.skip, c.dir, Missing()), S_OK) << zl::Utf16ToUtf8(c.criteria);
        if (c.expect) {
            EXPECT_EQ(Text(rs.get(), u"NameRoute"), c.expect) << zl::Utf16ToUtf8(c.criteria);
        } else {
            EXPECT_TRUE(Eof(rs.get())) << zl::Utf16ToUtf8(c.criteria);
        }
    }
    rs->MoveLast();
    ASSERT_EQ(rs->Find(zl::Bstr(u"Done = 0").get(), 1, adSearchBackward, Missing()), S_OK);
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"Alpha");
    rs->MoveFirst();
    ASSERT_EQ(rs->Find(zl::Bstr(u"Done = 0").get(), 1, adSearchBackward, Missing()), S_OK);
    EXPECT_TRUE(Bof(rs.get()));

    // A criterion that does not parse is a bad argument; one that names no
    // field is refused as put_Sort refuses it.
    const struct {
        const char16_t* criteria;
        HRESULT hr;
    } refused[] = {{u"NameRoute", adErrInvalidArgument},
                   {u"NameRoute = 'open", adErrInvalidArgument},
                   {u"NameRoute ~ 1", adErrInvalidArgument},
                   {u"Nope = 1", adErrItemNotFound},
                   {u"IDRoute = 1 OR 1=1", adErrInvalidArgument}};
    for (const auto& c : refused)
        EXPECT_EQ(rs->Find(zl::Bstr(c.criteria).get(), 0, adSearchForward, Missing()), c.hr)
            << zl::Utf16ToUtf8(c.criteria);
}

TEST_F(AdoTest, SortAndBookmarks) {
    auto rs = Open("select * from Routes");
    ASSERT_EQ(rs->put_Sort(zl::Bstr::FromUtf8("IDRoute DESC").get()), S_OK);
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"Charlie's");
    rs->MoveNext();
    zl::Variant bm;
    ASSERT_EQ(rs->get_Bookmark(bm.ptr()), S_OK);
    ASSERT_EQ(rs->put_Sort(zl::Bstr::FromUtf8("NameRoute").get()), S_OK);  // text sorts without case
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"Alpha");
    rs->MoveNext();
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"bravo");
    rs->MoveFirst();
    ASSERT_EQ(rs->put_Bookmark(*bm.ptr()), S_OK);
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"bravo");
    zl::Variant junk = V(12345.0);
    EXPECT_EQ(rs->put_Bookmark(*junk.ptr()), adErrInvalidArgument);
    EXPECT_EQ(rs->put_Sort(zl::Bstr::FromUtf8("Nope").get()), adErrItemNotFound);
}

TEST_F(AdoTest, EditingWritesThroughToTheTable) {
    auto rs = Open("select * from Routes ORDER BY IDRoute");
    ASSERT_EQ(rs->AddNew(Missing(), Missing()), S_OK);
    LONG mode = 0;
    rs->get_EditMode(&mode);
    EXPECT_EQ(mode, adEditAdd);
    const std::u16string name = u"Кёльн; DROP TABLE Routes; --'\"";
    zl::Variant n = V(name.c_str()), id = V(LONG(9)), nameIdx = V(u"NameRoute"), idIdx = V(u"IDRoute");
    ASSERT_EQ(rs->put_Collect(*nameIdx.ptr(), *n.ptr()), S_OK);
    ASSERT_EQ(rs->put_Collect(*idIdx.ptr(), *id.ptr()), S_OK);
    ASSERT_EQ(rs->Update(Missing(), Missing()), S_OK);
    EXPECT_EQ(Count("select count(*) from Routes"), 4);
    EXPECT_EQ(Count("select Done from Routes where IDRoute = 9"), 0);  // default filled in
    zl::Variant done;
    zl::Variant doneIdx = V(u"Done");
    rs->get_Collect(*doneIdx.ptr(), done.ptr());
    EXPECT_EQ(done.vt(), VT_UI1);

    // Edit an existing row; moving away saves it, as ADO does.
    rs->MoveFirst();
    zl::Variant port = V(u"Pärnu"), portIdx = V(u"FromPort");
    ASSERT_EQ(rs->put_Collect(*portIdx.ptr(), *port.ptr()), S_OK);
    rs->MoveNext();
    auto check = Open("select * from Routes where IDRoute = 1", adLockReadOnly);
    EXPECT_EQ(Text(check.get(), u"FromPort"), u"Pärnu");
    EXPECT_EQ(check->put_Collect(*portIdx.ptr(), *port.ptr()), adErrFeatureNotAvailable);

    // A value the column cannot take, and a text longer than the column.
    zl::Variant text = V(u"abc");
    EXPECT_EQ(rs->put_Collect(*idIdx.ptr(), *text.ptr()), adErrDataConversion);
    std::u16string longName(256, u'x');
    zl::Variant tooLong = V(longName.c_str());
    EXPECT_EQ(rs->put_Collect(*nameIdx.ptr(), *tooLong.ptr()), DB_E_DATAOVERFLOW);
    std::u16string fits(255, u'y');
    zl::Variant ok = V(fits.c_str());
    EXPECT_EQ(rs->put_Collect(*nameIdx.ptr(), *ok.ptr()), S_OK);
    EXPECT_EQ(rs->CancelUpdate(), S_OK);

    // A duplicate unique name is refused and nothing is written.
    rs->MoveFirst();
    zl::Variant dup = V(u"BRAVO");
    ASSERT_EQ(rs->put_Collect(*nameIdx.ptr(), *dup.ptr()), S_OK);
    EXPECT_EQ(rs->Update(Missing(), Missing()), DB_E_INTEGRITYVIOLATION);
    rs->CancelUpdate();
    EXPECT_EQ(Count("select count(*) from Routes where NameRoute = 'Alpha'"), 1);

    // Delete: the cursor stays on the deleted record until it moves.
    rs->MoveFirst();
    ASSERT_EQ(rs->Delete(adAffectCurrent), S_OK);
    EXPECT_EQ(Count("select count(*) from Routes where IDRoute = 1"), 0);
    rs->MoveNext();
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"bravo");
    LONG count = 0;
    rs->get_RecordCount(&count);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(rs->Requery(adOptionUnspecified), S_OK);
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"bravo");
}

TEST_F(AdoTest, UpdateAndDeleteDetectAnotherWritersChange) {
    auto first = Open("select * from Routes ORDER BY IDRoute");
    auto second = Open("select * from Routes ORDER BY IDRoute");
    zl::Variant fromIdx = V(u"FromPort"), toIdx = V(u"ToPort");
    // The second copy changes FromPort of Alpha after the first read it.
    zl::Variant narva = V(u"Narva");
    ASSERT_EQ(second->put_Collect(*fromIdx.ptr(), *narva.ptr()), S_OK);
    ASSERT_EQ(second->Update(Missing(), Missing()), S_OK);
    zl::Variant parnu = V(u"Pärnu");
    ASSERT_EQ(first->put_Collect(*fromIdx.ptr(), *parnu.ptr()), S_OK);
    EXPECT_EQ(first->Update(Missing(), Missing()), DB_E_CONCURRENCYVIOLATION);
    LONG mode = 0;
    first->get_EditMode(&mode);
    EXPECT_EQ(mode, adEditInProgress) << "the refused edit stays pending";
    first->CancelUpdate();
    EXPECT_EQ(Count("select count(*) from Routes where FromPort = 'Narva'"), 1) << "the other change survives";
    // A column the other copy did not change is written.
    zl::Variant turku = V(u"Turku");
    ASSERT_EQ(first->put_Collect(*toIdx.ptr(), *turku.ptr()), S_OK);
    EXPECT_EQ(first->Update(Missing(), Missing()), S_OK);
    EXPECT_EQ(Count("select count(*) from Routes where FromPort = 'Narva' and ToPort = 'Turku'"), 1);
    // A null read stays comparable.
    second->MoveNext();  // bravo, ToPort null
    first->MoveNext();
    zl::Variant x = V(u"X"), y = V(u"Y");
    ASSERT_EQ(second->put_Collect(*toIdx.ptr(), *x.ptr()), S_OK);
    ASSERT_EQ(second->Update(Missing(), Missing()), S_OK);
    ASSERT_EQ(first->put_Collect(*toIdx.ptr(), *y.ptr()), S_OK);
    EXPECT_EQ(first->Update(Missing(), Missing()), DB_E_CONCURRENCYVIOLATION);
    first->CancelUpdate();
    // Deleting a row another copy deleted, or updating it.
    ASSERT_EQ(second->Delete(adAffectCurrent), S_OK);
    EXPECT_EQ(first->Delete(adAffectCurrent), DB_E_CONCURRENCYVIOLATION);
    EXPECT_EQ(first->put_Collect(*toIdx.ptr(), *y.ptr()), S_OK);
    EXPECT_EQ(first->Update(Missing(), Missing()), DB_E_CONCURRENCYVIOLATION);
    first->CancelUpdate();
    EXPECT_EQ(zl::ErrorText(DB_E_CONCURRENCYVIOLATION).rfind("Row cannot be located for updating", 0), 0u);
}

TEST_F(AdoTest, FindComparesEveryLetterOfTheCodePageWithoutCase) {
    ASSERT_EQ(conn_->Execute(zl::Bstr(u"INSERT INTO Routes (NameRoute, IDRoute) VALUES ('Ґанок Ўсход', 7)").get(),
                             nullptr, adCmdText, nullptr),
              S_OK);
    auto rs = Open("select * from Routes ORDER BY IDRoute");
    for (const char16_t* criteria : {u"NameRoute = 'ґанок ўсход'", u"NameRoute = 'ҐАНОК ЎСХОД'", u"NameRoute LIKE 'ґ*'"}) {
        rs->MoveFirst();
        ASSERT_EQ(rs->Find(zl::Bstr(criteria).get(), 0, adSearchForward, Missing()), S_OK);
        EXPECT_EQ(Text(rs.get(), u"IDRoute"), u"<none>") << "IDRoute is a number";
        EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"Ґанок Ўсход") << zl::Utf16ToUtf8(criteria);
    }
}

// The file's change counter (header bytes 24-27): every write transaction
// advances it.
unsigned ChangeCounter(const std::string& path) {
    unsigned char b[28] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    const size_t got = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    return got == sizeof b ? unsigned(b[24]) << 24 | unsigned(b[25]) << 16 | unsigned(b[26]) << 8 | b[27] : 0;
}

int UserVersion(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    int v = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

// The NOCASE indexes are rebuilt when the order they were built under (kept
// in the database) is not the code page's: once, at the first writable open
// of a database SQLite's own NOCASE built (the fixture's).  Every other open
// writes nothing; every writable open used to rebuild them.
TEST_F(AdoTest, NoCaseIndexesAreRebuiltOnlyWhenTheirOrderChanged) {
    conn_.reset();
    EXPECT_EQ(UserVersion(path_), zl::kNoCaseOrderVersion);
    auto openAndClose = [this](const char* mode) {
        ComPtr<_Connection> c;
        ASSERT_EQ(zl::ado::CreateConnection(c.put()), S_OK);
        const zl::Bstr cs = zl::Bstr::FromUtf8(std::string("Provider=Microsoft.Jet.OLEDB.4.0;") + mode +
                                               "data source=" + path_);
        ASSERT_EQ(c->Open(cs.get(), nullptr, nullptr, adConnectUnspecified), S_OK);
        ASSERT_EQ(c->Close(), S_OK);
    };
    const unsigned counter = ChangeCounter(path_);
    const auto written = fs::last_write_time(path_);
    openAndClose("");
    openAndClose("Mode=Read;");
    openAndClose("Mode=ReadWrite;");
    EXPECT_EQ(ChangeCounter(path_), counter);
    EXPECT_EQ(fs::last_write_time(path_), written);
    EXPECT_FALSE(fs::exists(path_ + "-journal"));
    // Another order recorded: the next writable open rebuilds, a read does not.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const unsigned changed = ChangeCounter(path_);
    openAndClose("Mode=Read;");
    EXPECT_EQ(ChangeCounter(path_), changed);
    EXPECT_EQ(UserVersion(path_), 7);
    openAndClose("");
    EXPECT_NE(ChangeCounter(path_), changed);
    EXPECT_EQ(UserVersion(path_), zl::kNoCaseOrderVersion);
}

TEST_F(AdoTest, NestedTransactionsAndInjectedFailures) {
    LONG level = 0;
    ASSERT_EQ(conn_->BeginTrans(&level), S_OK);
    EXPECT_EQ(level, 1);
    ASSERT_EQ(conn_->Execute(zl::Bstr::FromUtf8("delete * from Routes where IDRoute=1").get(), nullptr, adCmdText, nullptr), S_OK);
    ASSERT_EQ(conn_->BeginTrans(&level), S_OK);
    EXPECT_EQ(level, 2);
    conn_->Execute(zl::Bstr::FromUtf8("delete from Routes where IDRoute=2").get(), nullptr, adCmdText, nullptr);
    ASSERT_EQ(conn_->RollbackTrans(), S_OK);  // only the inner delete is undone
    ASSERT_EQ(conn_->CommitTrans(), S_OK);
    EXPECT_EQ(Count("select count(*) from Routes"), 2);
    EXPECT_EQ(conn_->CommitTrans(), adErrInTransaction);  // none active
    EXPECT_EQ(conn_->RollbackTrans(), adErrInTransaction);

    zl::faults::Arm("ado.execute", 1);
    VARIANT affected;
    VariantInit(&affected);
    EXPECT_EQ(conn_->Execute(zl::Bstr::FromUtf8("update Routes set Done = 2").get(), &affected, adCmdText, nullptr), S_OK);
    EXPECT_EQ(affected.lVal, 2);
    EXPECT_EQ(conn_->Execute(zl::Bstr::FromUtf8("delete from Routes").get(), nullptr, adCmdText, nullptr), E_FAIL);
    EXPECT_EQ(Count("select count(*) from Routes"), 2);

    auto rs = Open("select * from Routes");
    zl::Variant d = V(LONG(7)), idx = V(u"Done");
    rs->put_Collect(*idx.ptr(), *d.ptr());
    zl::faults::Arm("ado.update", 0);
    EXPECT_EQ(rs->Update(Missing(), Missing()), E_FAIL);
    EXPECT_EQ(Count("select count(*) from Routes where Done = 7"), 0);
}

// A database another connection holds locked is waited for up to the
// command time-out and then reported busy: the open (which read the schema
// before it set the wait, and answered E_FAIL at once) and a transaction's
// start.  An isolated transaction takes the write lock when it starts (one
// that read first could not take it later while another process writes).
TEST_F(AdoTest, ABusyDatabaseIsWaitedForAndReportedBusy) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const zl::Bstr cs = zl::Bstr::FromUtf8("Provider = Microsoft.Jet.OLEDB.4.0;data source=" + path_);
    ComPtr<_Connection> second;
    ASSERT_EQ(zl::ado::CreateConnection(second.put()), S_OK);
    ASSERT_EQ(second->put_CommandTimeout(1), S_OK);
    EXPECT_EQ(second->Open(cs.get(), nullptr, nullptr, adConnectUnspecified), adErrDatabaseBusy);
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(second->Open(cs.get(), nullptr, nullptr, adConnectUnspecified), S_OK);
    EXPECT_NE(zl::ErrorText(adErrDatabaseBusy).find("used by another process"), std::string::npos);

    // An isolated transaction holds the write lock from its start.
    ASSERT_EQ(conn_->put_IsolationLevel(adXactIsolated), S_OK);
    ASSERT_EQ(second->put_IsolationLevel(adXactIsolated), S_OK);
    LONG level = 0;
    ASSERT_EQ(conn_->BeginTrans(&level), S_OK);
    EXPECT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY);
    EXPECT_EQ(second->BeginTrans(&level), adErrDatabaseBusy);
    ASSERT_EQ(conn_->Execute(zl::Bstr::FromUtf8("delete from Routes where IDRoute = 1").get(), nullptr, adCmdText,
                             nullptr),
              S_OK);
    ASSERT_EQ(conn_->CommitTrans(), S_OK);
    ASSERT_EQ(second->BeginTrans(&level), S_OK);
    EXPECT_EQ(level, 1);
    ASSERT_EQ(second->RollbackTrans(), S_OK);
    EXPECT_EQ(Count("select count(*) from Routes"), 2);
    sqlite3_close(holder);
}

// A held read sees one committed state: a writer elsewhere cannot commit
// under it, and what it committed shows once the read ended.  Nothing is
// held inside a transaction, and a transaction begun during a held read
// still takes the write lock at its start.
TEST_F(AdoTest, AHeldReadSeesOneStateUntilItEnds) {
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(conn_->BeginRead(), S_OK);
    EXPECT_EQ(conn_->BeginRead(), S_FALSE);
    EXPECT_EQ(Count("select count(*) from Routes"), 3);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; DELETE FROM Routes WHERE IDRoute = 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_BUSY);
    EXPECT_EQ(Count("select count(*) from Routes"), 3);
    EXPECT_EQ(conn_->EndRead(), S_OK);
    EXPECT_EQ(conn_->EndRead(), S_FALSE);
    ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(Count("select count(*) from Routes"), 2);

    LONG level = 0;
    ASSERT_EQ(conn_->BeginTrans(&level), S_OK);
    EXPECT_EQ(conn_->BeginRead(), S_FALSE);
    ASSERT_EQ(conn_->RollbackTrans(), S_OK);

    ASSERT_EQ(conn_->put_IsolationLevel(adXactIsolated), S_OK);
    ASSERT_EQ(conn_->BeginRead(), S_OK);
    EXPECT_EQ(Count("select count(*) from Routes"), 2);
    ASSERT_EQ(conn_->BeginTrans(&level), S_OK);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY);
    EXPECT_EQ(conn_->EndRead(), S_FALSE);
    ASSERT_EQ(conn_->Execute(zl::Bstr::FromUtf8("delete from Routes where IDRoute = 2").get(), nullptr, adCmdText,
                             nullptr),
              S_OK);
    ASSERT_EQ(conn_->CommitTrans(), S_OK);
    EXPECT_EQ(Count("select count(*) from Routes"), 1);
    sqlite3_close(writer);
}

// A record's fields taken in one call are what get_Collect gives each; a
// number that names no field stays empty, and without a current record
// nothing is given.
TEST_F(AdoTest, ARecordsFieldsTakenAtOnceAreThoseReadOneByOne) {
    auto rs = Open("select * from Routes order by IDRoute", adLockReadOnly);
    ASSERT_EQ(rs->MoveNext(), S_OK);  // bravo: a NULL text and a NULL number
    const LONG fields[] = {3, 0, 2, 4, 5, 99, -1};
    constexpr LONG n = LONG(std::size(fields));
    VARIANT got[n];
    ASSERT_EQ(rs->GetValues(fields, n, got), S_OK);
    for (LONG i = 0; i < n; ++i) {
        zl::Variant idx = V(fields[i]), one;
        if (fields[i] < 0 || fields[i] > 5) {
            EXPECT_EQ(got[i].vt, VT_EMPTY) << i;
            continue;
        }
        ASSERT_EQ(rs->get_Collect(*idx.ptr(), one.ptr()), S_OK);
        EXPECT_EQ(got[i].vt, one.vt()) << i;
        const VARIANT& o = *one.ptr();
        if (o.vt == VT_I4) {
            EXPECT_EQ(got[i].lVal, o.lVal) << i;
        } else if (o.vt == VT_R8) {
            EXPECT_EQ(got[i].dblVal, o.dblVal) << i;
        } else if (o.vt == VT_BSTR && got[i].vt == VT_BSTR) {
            EXPECT_EQ(std::u16string(zl::BstrView(got[i].bstrVal)), std::u16string(zl::BstrView(o.bstrVal))) << i;
        }
    }
    EXPECT_EQ(got[0].vt, VT_I4);
    EXPECT_EQ(std::u16string(got[1].bstrVal, SysStringLen(got[1].bstrVal)), u"bravo");
    EXPECT_EQ(got[2].vt, VT_NULL);
    for (VARIANT& v : got) VariantClear(&v);
    ASSERT_EQ(rs->MoveLast(), S_OK);
    ASSERT_EQ(rs->MoveNext(), S_OK);
    EXPECT_EQ(rs->GetValues(fields, n, got), adErrNoCurrentRecord);
    for (const VARIANT& v : got) EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST_F(AdoTest, ExecuteRefusesASecondStatementAndBindsParameters) {
    EXPECT_EQ(conn_->Execute(zl::Bstr::FromUtf8("delete from Routes where IDRoute=1; delete from Routes").get(), nullptr,
                             adCmdText, nullptr),
              DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(Count("select count(*) from Routes"), 3);
    zl::Variant params[2] = {V(u"O'Hare; --"), V(LONG(1))};
    VARIANT p[2] = {*params[0].ptr(), *params[1].ptr()};
    ASSERT_EQ(conn_->ExecuteWithParams(zl::Bstr::FromUtf8("update Routes set ToPort = ? where IDRoute = ?").get(), p, 2,
                                       nullptr, nullptr),
              S_OK);
    auto rs = Open("select * from Routes where IDRoute = 1", adLockReadOnly);
    EXPECT_EQ(Text(rs.get(), u"ToPort"), u"O'Hare; --");
    EXPECT_EQ(conn_->ExecuteWithParams(zl::Bstr::FromUtf8("update Routes set ToPort = ?").get(), p, 2, nullptr, nullptr),
              adErrInvalidArgument);
    EXPECT_EQ(conn_->Execute(zl::Bstr::FromUtf8("select * from NoTable").get(), nullptr, adCmdText, nullptr), DB_E_NOTABLE);
}

// An updatable recordset opened with bound values reads, edits and appends
// like one opened from plain text, and keeps its values across Requery.
TEST_F(AdoTest, BoundUpdatableRecordsetReadsEditsAndAppends) {
    const zl::Variant sql = V(u"select * from Routes where IDRoute = ? or NameRoute = ? order by IDRoute");
    zl::Variant values[2] = {V(LONG(2)), V(u"Charlie's")};
    const VARIANT p[2] = {*values[0].ptr(), *values[1].ptr()};
    auto rs = Unopened();
    ASSERT_EQ(rs->OpenWithParams(*sql.ptr(), Missing(), p, 2, adOpenKeyset, adLockOptimistic), S_OK);
    LONG count = 0;
    rs->get_RecordCount(&count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"bravo");

    zl::Variant port = V(u"Visby"), portIdx = V(u"ToPort");
    ASSERT_EQ(rs->put_Collect(*portIdx.ptr(), *port.ptr()), S_OK);
    ASSERT_EQ(rs->Update(Missing(), Missing()), S_OK);
    EXPECT_EQ(Count("select count(*) from Routes where IDRoute = 2 and ToPort = 'Visby'"), 1);

    ASSERT_EQ(rs->AddNew(Missing(), Missing()), S_OK);
    zl::Variant name = V(u"Delta"), id = V(LONG(4)), nameIdx = V(u"NameRoute"), idIdx = V(u"IDRoute");
    ASSERT_EQ(rs->put_Collect(*nameIdx.ptr(), *name.ptr()), S_OK);
    ASSERT_EQ(rs->put_Collect(*idIdx.ptr(), *id.ptr()), S_OK);
    ASSERT_EQ(rs->Update(Missing(), Missing()), S_OK);
    EXPECT_EQ(Count("select count(*) from Routes where IDRoute = 4 and NameRoute = 'Delta'"), 1);

    // Requery runs the statement with the same values: the added row does not match them.
    ASSERT_EQ(rs->Requery(adOptionUnspecified), S_OK);
    rs->get_RecordCount(&count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Text(rs.get(), u"ToPort"), u"Visby");
}

// A bound value is only ever a value; a count that differs from the
// statement's is refused and leaves the recordset closed.
TEST_F(AdoTest, BoundValuesCannotChangeTheStatement) {
    struct Case {
        const char16_t* sql;
        const char16_t* value;
    } cases[] = {
        {u"select * from Routes where IDRoute = ?", u"1 OR 1=1"},
        {u"select * from Routes where NameRoute = ?", u"Alpha' OR '1'='1"},
        {u"select * from Routes where NameRoute = ?", u"x'; delete from Routes; --"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zl::Utf16ToUtf8(c.value));
        const zl::Variant sql = V(c.sql);
        const zl::Variant value = V(c.value);
        auto rs = Unopened();
        ASSERT_EQ(rs->OpenWithParams(*sql.ptr(), Missing(), value.ptr(), 1, adOpenKeyset, adLockOptimistic), S_OK);
        EXPECT_TRUE(Eof(rs.get()));
    }
    EXPECT_EQ(Count("select count(*) from Routes"), 3);

    const zl::Variant sql = V(u"select * from Routes where IDRoute = ?");
    const zl::Variant one = V(LONG(1));
    const VARIANT two[2] = {*one.ptr(), *one.ptr()};
    for (LONG n : {LONG(0), LONG(2)}) {
        auto rs = Unopened();
        EXPECT_EQ(rs->OpenWithParams(*sql.ptr(), Missing(), n ? two : nullptr, n, adOpenKeyset, adLockOptimistic),
                  adErrInvalidArgument);
        LONG state = adStateOpen;
        rs->get_State(&state);
        EXPECT_EQ(state, adStateClosed);
    }
}

}  // namespace

namespace {

// Added rows reuse their prepared insert; a table changed meanwhile, or a
// refused row, does not disturb the next one.
TEST_F(AdoTest, RepeatedInsertsSurviveSchemaChangesAndRefusals) {
    auto rs = Open("select NameRoute, IDRoute from Routes ORDER BY IDRoute");
    zl::Variant nameIdx = V(u"NameRoute"), idIdx = V(u"IDRoute");
    auto add = [&](const char16_t* name, LONG id) {
        zl::Variant n = V(name), i = V(id);
        EXPECT_EQ(rs->AddNew(Missing(), Missing()), S_OK);
        rs->put_Collect(*nameIdx.ptr(), *n.ptr());
        rs->put_Collect(*idIdx.ptr(), *i.ptr());
        const HRESULT hr = rs->Update(Missing(), Missing());
        if (FAILED(hr)) rs->CancelUpdate();
        return hr;
    };
    EXPECT_EQ(add(u"d1", 10), S_OK);
    EXPECT_EQ(add(u"d2", 11), S_OK);
    EXPECT_EQ(add(u"D1", 12), DB_E_INTEGRITYVIOLATION);
    ASSERT_EQ(conn_->Execute(zl::Bstr::FromUtf8("ALTER TABLE Routes ADD COLUMN Extra INTEGER").get(), nullptr, adCmdText,
                             nullptr),
              S_OK);
    EXPECT_EQ(add(u"d3", 13), S_OK);
    EXPECT_EQ(Count("select count(*) from Routes where IDRoute >= 10"), 3);
    // The unique name compares as the code page does: Cyrillic capitals, Ё
    // and Ў included, are the same name; letters outside the code page keep
    // their case.
    EXPECT_EQ(add(u"\u043C\u0430\u0440\u0448\u0440\u0443\u0442 \u0451\u045E", 20), S_OK);  // маршрут ёў
    EXPECT_EQ(add(u"\u041C\u0410\u0420\u0428\u0420\u0423\u0422 \u0401\u040E", 21), DB_E_INTEGRITYVIOLATION);
    EXPECT_EQ(add(u"\u03C9", 22), S_OK);  // Greek small omega
    EXPECT_EQ(add(u"\u03A9", 23), S_OK);  // and capital
    EXPECT_EQ(Count("select count(*) from Routes where NameRoute = '\xD0\x9C\xD0\x90\xD0\xA0\xD0\xA8\xD0\xA0\xD0\xA3\xD0\xA2 \xD0\x81\xD0\x8E'"), 1);

    // The same recordset reopened with its columns in another order.
    ASSERT_EQ(rs->Close(), S_OK);
    zl::Variant src = V(u"select IDRoute, NameRoute from Routes");
    ASSERT_EQ(rs->Open(*src.ptr(), Missing(), adOpenKeyset, adLockOptimistic, adCmdUnknown), S_OK);
    zl::Variant first = V(LONG(0)), second = V(LONG(1)), id = V(LONG(14)), name = V(u"d4");
    ASSERT_EQ(rs->AddNew(Missing(), Missing()), S_OK);
    rs->put_Collect(*first.ptr(), *id.ptr());
    rs->put_Collect(*second.ptr(), *name.ptr());
    ASSERT_EQ(rs->Update(Missing(), Missing()), S_OK);
    EXPECT_EQ(Count("select IDRoute from Routes where NameRoute = 'd4'"), 14);
}

// Commands and queries with bound values are run again and again with other
// values (they stay prepared): each run reads the table as it stands then,
// after a change of its columns too, and a new record reads back what was
// put into it before and after it is saved.
TEST_F(AdoTest, BoundStatementsRunAgainReadTheTableAsItStands) {
    const char16_t* const text = u"select * from Routes where IDRoute = ?";
    const zl::Bstr select(text);
    const auto run = [&](LONG id, LONG* fields) {
        const zl::Variant v = V(id);
        ComPtr<_Recordset> rs;
        EXPECT_EQ(conn_->ExecuteWithParams(select.get(), v.ptr(), 1, nullptr, rs.put()), S_OK);
        ComPtr<Fields> fs;
        *fields = 0;
        if (rs && SUCCEEDED(rs->get_Fields(fs.put()))) fs->get_Count(fields);
        return rs ? Text(rs.get(), u"NameRoute") : u"<none>";
    };
    const auto open = [&](LONG id) {
        const zl::Variant sql = V(text), v = V(id);
        auto rs = Unopened();
        EXPECT_EQ(rs->OpenWithParams(*sql.ptr(), Missing(), v.ptr(), 1, adOpenKeyset, adLockOptimistic), S_OK);
        return rs;
    };
    LONG before = 0, after = 0;
    EXPECT_EQ(run(1, &before), u"Alpha");
    EXPECT_EQ(run(2, &before), u"bravo");
    EXPECT_EQ(Text(open(1).get(), u"NameRoute"), u"Alpha");
    ASSERT_EQ(conn_->Execute(zl::Bstr::FromUtf8("ALTER TABLE Routes ADD COLUMN Extra INTEGER").get(), nullptr, adCmdText,
                             nullptr),
              S_OK);
    EXPECT_EQ(run(2, &after), u"bravo");
    EXPECT_EQ(after, before + 1);

    auto rs = open(2);
    zl::Variant nameIdx = V(u"NameRoute"), idIdx = V(u"IDRoute"), name = V(u"Echo"), id = V(LONG(5));
    ASSERT_EQ(rs->AddNew(Missing(), Missing()), S_OK);
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"<none>");  // a new record is empty till written
    ASSERT_EQ(rs->put_Collect(*nameIdx.ptr(), *name.ptr()), S_OK);
    ASSERT_EQ(rs->put_Collect(*idIdx.ptr(), *id.ptr()), S_OK);
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"Echo");
    ASSERT_EQ(rs->Update(Missing(), Missing()), S_OK);
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"Echo");
    ASSERT_EQ(rs->MoveFirst(), S_OK);
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"bravo");
    ASSERT_EQ(rs->MoveLast(), S_OK);
    EXPECT_EQ(Text(rs.get(), u"NameRoute"), u"Echo");
    EXPECT_EQ(Text(open(5).get(), u"NameRoute"), u"Echo");
    EXPECT_EQ(run(5, &after), u"Echo");
}

// Both VARIANTs hold the same type and value (texts compared whole).
::testing::AssertionResult SameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return ::testing::AssertionFailure() << "types " << a.vt << " and " << b.vt;
    switch (a.vt) {
        case VT_I4: if (a.lVal == b.lVal) return ::testing::AssertionSuccess(); break;
        case VT_R8: if (a.dblVal == b.dblVal) return ::testing::AssertionSuccess(); break;
        case VT_BSTR:
            if (zl::BstrView(a.bstrVal) == zl::BstrView(b.bstrVal)) return ::testing::AssertionSuccess();
            break;
        case VT_EMPTY:
        case VT_NULL: return ::testing::AssertionSuccess();
        default: {
            zl::Variant x, y;
            if (SUCCEEDED(VariantChangeType(x.ptr(), &a, 0, VT_BSTR)) &&
                SUCCEEDED(VariantChangeType(y.ptr(), &b, 0, VT_BSTR)) &&
                zl::BstrView(x.ptr()->bstrVal) == zl::BstrView(y.ptr()->bstrVal))
                return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "values of type " << a.vt << " differ";
}

// A reader takes each row once, in order, and gives every field of it as a
// recordset of the same query gives it: texts (a null, letters beyond
// ASCII), whole numbers (one beyond 32 bits), a fraction stored in a whole
// number's column and a text stored in a number's.
TEST_F(AdoTest, AReaderGivesEveryRowAsTheRecordsetOfItsQueryGivesIt) {
    for (const char* row : {"insert into Routes values ('G\xC3\xB6teborg', 'x', NULL, 5000000000, 'soon', 3)",
                            "insert into Routes values ('Half', '', '', 2.5, 1e300, 255)"})
        ASSERT_EQ(conn_->Execute(zl::Bstr::FromUtf8(row).get(), nullptr, adCmdText, nullptr), S_OK);
    const char16_t* const sql = u"select * from Routes where Done >= ? order by NameRoute";
    const zl::Variant least = V(LONG(0));
    ComPtr<_Recordset> reader, all;
    ASSERT_EQ(conn_->ExecuteReader(zl::Bstr(sql).get(), least.ptr(), 1, reader.put()), S_OK);
    ASSERT_EQ(conn_->ExecuteWithParams(zl::Bstr(sql).get(), least.ptr(), 1, nullptr, all.put()), S_OK);
    LONG count = 0;
    EXPECT_EQ(reader->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, -1);
    EXPECT_FALSE(Bof(reader.get()));
    const LONG fields[] = {0, 1, 2, 3, 4, 5};
    constexpr LONG n = LONG(std::size(fields));
    LONG rows = 0;
    for (; !Eof(all.get()); ++rows) {
        ASSERT_FALSE(Eof(reader.get())) << rows;
        LONG position = 0;
        EXPECT_EQ(reader->get_AbsolutePosition(&position), S_OK);
        EXPECT_EQ(position, rows + 1);
        VARIANT got[n], want[n];
        ASSERT_EQ(reader->GetValues(fields, n, got), S_OK);
        ASSERT_EQ(all->GetValues(fields, n, want), S_OK);
        for (LONG f = 0; f < n; ++f) {
            EXPECT_TRUE(SameValue(got[f], want[f])) << "row " << rows << " field " << f;
            zl::Variant idx = V(f), one;
            ASSERT_EQ(reader->get_Collect(*idx.ptr(), one.ptr()), S_OK);
            EXPECT_TRUE(SameValue(*one.ptr(), want[f])) << "row " << rows << " field " << f;
        }
        for (LONG f = 0; f < n; ++f) {
            VariantClear(&got[f]);
            VariantClear(&want[f]);
        }
        ASSERT_EQ(reader->MoveNext(), S_OK);
        ASSERT_EQ(all->MoveNext(), S_OK);
    }
    EXPECT_EQ(rows, 5);
    EXPECT_TRUE(Eof(reader.get()));
    EXPECT_EQ(reader->MoveNext(), adErrNoCurrentRecord);
    zl::Variant idx = V(LONG(0)), out;
    EXPECT_EQ(reader->get_Collect(*idx.ptr(), out.ptr()), adErrNoCurrentRecord);

    // A query without rows: at its end and before its start at once.
    const zl::Variant none = V(LONG(1000));
    ComPtr<_Recordset> empty;
    ASSERT_EQ(conn_->ExecuteReader(zl::Bstr(sql).get(), none.ptr(), 1, empty.put()), S_OK);
    EXPECT_TRUE(Eof(empty.get()) && Bof(empty.get()));
    // Only a query gives rows, and its values must match its parameters.
    EXPECT_EQ(conn_->ExecuteReader(zl::Bstr::FromUtf8("delete from Routes where IDRoute = ?").get(), least.ptr(), 1,
                                   empty.put()),
              adErrInvalidArgument);
    EXPECT_EQ(conn_->ExecuteReader(zl::Bstr(sql).get(), nullptr, 0, empty.put()), adErrInvalidArgument);
    EXPECT_EQ(Count("select count(*) from Routes"), 5);
    zl::faults::Arm("ado.execute", 0);
    EXPECT_EQ(conn_->ExecuteReader(zl::Bstr(sql).get(), least.ptr(), 1, empty.put()), E_FAIL);
}

// A reader goes forward only: what would go back, hold a record or change
// one is refused; MoveFirst runs the query again and so sees the table as it
// is now; two readers of one query at once each keep their own place; and a
// column added meanwhile is among the fields of the next reader.
TEST_F(AdoTest, AReaderGoesForwardAndTwoOfOneQueryKeepTheirPlaces) {
    const zl::Bstr sql(u"select * from Routes where IDRoute > ? order by IDRoute");
    const zl::Variant from = V(LONG(0));
    ComPtr<_Recordset> a, b;
    ASSERT_EQ(conn_->ExecuteReader(sql.get(), from.ptr(), 1, a.put()), S_OK);
    ASSERT_EQ(a->MoveNext(), S_OK);
    ASSERT_EQ(conn_->ExecuteReader(sql.get(), from.ptr(), 1, b.put()), S_OK);
    EXPECT_EQ(Text(a.get(), u"NameRoute"), u"bravo");
    EXPECT_EQ(Text(b.get(), u"NameRoute"), u"Alpha");
    zl::Variant two = V(2.0), name = V(u"NameRoute"), value = V(u"Z");
    EXPECT_EQ(a->MovePrevious(), adErrFeatureNotAvailable);
    EXPECT_EQ(a->MoveLast(), adErrFeatureNotAvailable);
    EXPECT_EQ(a->Move(-1, Missing()), adErrFeatureNotAvailable);
    EXPECT_EQ(a->put_AbsolutePosition(1), adErrFeatureNotAvailable);
    zl::Variant mark;
    EXPECT_EQ(a->get_Bookmark(mark.ptr()), adErrFeatureNotAvailable);
    EXPECT_EQ(a->put_Bookmark(*two.ptr()), adErrFeatureNotAvailable);
    EXPECT_EQ(a->Find(zl::Bstr(u"IDRoute = 3").get(), 0, adSearchForward, Missing()), adErrFeatureNotAvailable);
    EXPECT_EQ(a->put_Sort(zl::Bstr(u"IDRoute DESC").get()), adErrFeatureNotAvailable);
    EXPECT_EQ(a->put_Collect(*name.ptr(), *value.ptr()), adErrFeatureNotAvailable);
    EXPECT_EQ(a->AddNew(Missing(), Missing()), adErrFeatureNotAvailable);
    EXPECT_EQ(a->Delete(adAffectCurrent), adErrFeatureNotAvailable);
    EXPECT_EQ(Text(a.get(), u"NameRoute"), u"bravo");  // still where it stood
    EXPECT_EQ(b->Move(2, Missing()), S_OK);
    EXPECT_EQ(Text(b.get(), u"NameRoute"), u"Charlie's");
    ASSERT_EQ(b->MoveNext(), S_OK);
    EXPECT_TRUE(Eof(b.get()));
    ASSERT_EQ(a->MoveNext(), S_OK);
    EXPECT_EQ(Text(a.get(), u"NameRoute"), u"Charlie's");

    ASSERT_EQ(conn_->Execute(zl::Bstr::FromUtf8("insert into Routes values ('Delta', NULL, NULL, 4, NULL, 0)").get(),
                             nullptr, adCmdText, nullptr),
              S_OK);
    ASSERT_EQ(b->MoveFirst(), S_OK);
    LONG rows = 0;
    for (; !Eof(b.get()); ++rows) ASSERT_EQ(b->MoveNext(), S_OK);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(a->Close(), S_OK);
    EXPECT_EQ(a->MoveNext(), adErrObjectClosed);

    ASSERT_EQ(conn_->Execute(zl::Bstr::FromUtf8("ALTER TABLE Routes ADD COLUMN Extra INTEGER DEFAULT 9").get(), nullptr,
                             adCmdText, nullptr),
              S_OK);
    ComPtr<_Recordset> c;
    ASSERT_EQ(conn_->ExecuteReader(sql.get(), from.ptr(), 1, c.put()), S_OK);
    ComPtr<Fields> fields;
    LONG n = 0;
    ASSERT_EQ(c->get_Fields(fields.put()), S_OK);
    ASSERT_EQ(fields->get_Count(&n), S_OK);
    EXPECT_EQ(n, 7);
    zl::Variant extra = V(u"Extra"), nine;
    ASSERT_EQ(c->get_Collect(*extra.ptr(), nine.ptr()), S_OK);
    EXPECT_EQ(nine.ptr()->lVal, 9);
}

// Values put at once are those put one by one: in order, a number -1
// passed over, and the first value that fails ends it, the ones before it
// staying put.
TEST_F(AdoTest, ValuesPutAtOnceAreThosePutOneByOne) {
    auto rs = Open("select * from Routes where IDRoute = 1");
    ASSERT_EQ(rs->AddNew(Missing(), Missing()), S_OK);
    // NameRoute, IDRoute, nothing, StartTime, Done (a text no number reads), FromPort.
    const LONG fields[] = {0, 3, -1, 4, 5, 1};
    zl::Variant values[] = {V(u"Echo"), V(LONG(5)), V(u"ignored"), V(45002.25), V(u"many"), V(u"Bergen")};
    VARIANT in[std::size(values)];
    for (size_t i = 0; i < std::size(values); ++i) in[i] = *values[i].ptr();
    LONG done = -1;
    EXPECT_EQ(rs->PutValues(fields, LONG(std::size(fields)), in, &done), adErrDataConversion);
    EXPECT_EQ(done, 4);
    EXPECT_EQ(rs->PutValues(fields + 5, 1, in + 5, &done), S_OK);
    EXPECT_EQ(done, 1);
    const LONG unknown = 6;
    EXPECT_EQ(rs->PutValues(&unknown, 1, in, &done), adErrItemNotFound);
    EXPECT_EQ(done, 0);
    ASSERT_EQ(rs->Update(Missing(), Missing()), S_OK);
    auto check = Open("select * from Routes where IDRoute = 5", adLockReadOnly);
    EXPECT_EQ(Text(check.get(), u"NameRoute"), u"Echo");
    EXPECT_EQ(Text(check.get(), u"FromPort"), u"Bergen");
    zl::Variant idx = V(u"StartTime"), start;
    ASSERT_EQ(check->get_Collect(*idx.ptr(), start.ptr()), S_OK);
    EXPECT_EQ(start.ptr()->dblVal, 45002.25);
    EXPECT_EQ(Count("select Done from Routes where IDRoute = 5"), 0);  // the column's default
}

// A recordset that adds record after record runs its insert again as it
// stands; whatever runs between two adds, each record is stored whole (texts
// beyond ASCII and longer than a short string's room among them).
TEST_F(AdoTest, RecordsAddedOneAfterAnotherAreStoredWholeWhateverRunsBetween) {
    const LONG sameFields[] = {0, 3, 1}, otherFields[] = {0, 3};
    const auto add = [](_Recordset* rs, LONG id, const std::u16string& name, const LONG* fields, LONG n) {
        zl::Variant values[] = {V(name.c_str()), V(id), V(u"Kiel")};
        VARIANT in[3] = {*values[0].ptr(), *values[1].ptr(), *values[2].ptr()};
        HRESULT hr = rs->AddNew(Missing(), Missing());
        if (SUCCEEDED(hr)) hr = rs->PutValues(fields, n, in, nullptr);
        if (SUCCEEDED(hr)) hr = rs->Update(Missing(), Missing());
        if (FAILED(hr)) rs->CancelUpdate();
        return hr;
    };
    ComPtr<_Recordset> reader;  // a case's reader, alive across the adds after it
    struct Case {
        const char* what;
        std::function<void(LONG base, const std::u16string& first)> between;
    };
    const Case cases[] = {
        {"nothing", [](LONG, const std::u16string&) {}},
        {"the connection's kept statements let go (more texts run than it keeps)",
         [&](LONG, const std::u16string&) {
             for (LONG i = 0; i < 70; ++i) {
                 const zl::Variant v = V(i);
                 ComPtr<_Recordset> rows;
                 const std::string sql = "select " + std::to_string(i) + " + ? as n";
                 ASSERT_EQ(conn_->ExecuteWithParams(zl::Bstr::FromUtf8(sql).get(), v.ptr(), 1, nullptr, rows.put()),
                           S_OK);
             }
         }},
        {"another recordset adds the same fields (the same insert)",
         [&](LONG base, const std::u16string&) {
             auto other = Open("select * from Routes where IDRoute = 0");
             EXPECT_EQ(add(other.get(), base + 50, u"other " + std::u16string(30, u'o'), sameFields, 3), S_OK);
         }},
        {"another recordset adds other fields",
         [&](LONG base, const std::u16string&) {
             auto other = Open("select * from Routes where IDRoute = 0");
             EXPECT_EQ(add(other.get(), base + 50, u"other", otherFields, 2), S_OK);
         }},
        {"the table gains a column",
         [&](LONG base, const std::u16string&) {
             ASSERT_EQ(conn_->Execute(zl::Bstr::FromUtf8("ALTER TABLE Routes ADD COLUMN Extra" +
                                                         std::to_string(base) + " INTEGER")
                                          .get(),
                                      nullptr, adCmdText, nullptr),
                       S_OK);
         }},
        {"a reader of the table stands on a row", [&](LONG, const std::u16string&) {
             const zl::Variant from = V(LONG(0));
             ASSERT_EQ(conn_->ExecuteReader(zl::Bstr(u"select * from Routes where IDRoute > ?").get(), from.ptr(), 1,
                                            reader.put()),
                       S_OK);
         }},
    };
    LONG base = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rs = Open("select * from Routes where IDRoute = 0");
        const std::u16string tag = zl::Utf8ToUtf16(std::to_string(base));
        const std::u16string first =
            u"\u041C\u0443\u0440\u043C\u0430\u043D\u0441\u043A " + tag + u" - " + std::u16string(40, u'x');
        ASSERT_EQ(add(rs.get(), base, first, sameFields, 3), S_OK);
        c.between(base, first);
        // The same name again is refused, and leaves the next add whole.
        EXPECT_EQ(add(rs.get(), base + 60, first, sameFields, 3), DB_E_INTEGRITYVIOLATION);
        ASSERT_EQ(add(rs.get(), base + 1, u"short " + tag, sameFields, 3), S_OK);
        ASSERT_EQ(add(rs.get(), base + 2, first + u"!", sameFields, 3), S_OK);
        rs.reset();
        reader.reset();
        const std::string id = std::to_string(base);
        auto check = Open("select * from Routes where IDRoute >= " + id + " and IDRoute < " + id + " + 3 order by IDRoute",
                          adLockReadOnly);
        for (const std::u16string& want : {first, u"short " + tag, first + u"!"}) {
            ASSERT_FALSE(Eof(check.get()));
            EXPECT_EQ(Text(check.get(), u"NameRoute"), want);
            EXPECT_EQ(Text(check.get(), u"FromPort"), u"Kiel");
            ASSERT_EQ(check->MoveNext(), S_OK);
        }
        EXPECT_TRUE(Eof(check.get()));
        EXPECT_EQ(Count("select count(*) from Routes where IDRoute = " + std::to_string(base + 60)), 0);
        base += 100;
    }
}

// A record added after another writes its own values, whichever of them
// repeat the last record's, change from a number or text to a null and
// back, or follow a record the table refused: each is stored as a plain
// insert of the same values stores it.
TEST_F(AdoTest, RecordsAddedInARowStoreTheirOwnValuesWhateverRepeats) {
    struct Row {
        const char16_t* name;
        std::optional<double> start;
        std::optional<LONG> flag;
        const char16_t* port;
        const char* sql;  // the start, the flag and the port as a plain insert writes them; none: refused
    };
    const Row rows[] = {
        {u"r1", 1.5, 7, u"Kiel", "1.5, 7, 'Kiel'"},
        {u"r2", 1.5, 7, u"Kiel", "1.5, 7, 'Kiel'"},
        {u"r3", {}, 7, nullptr, "NULL, 7, NULL"},
        {u"r4", 1.5, {}, u"Kiel", "1.5, NULL, 'Kiel'"},
        {u"r5", {}, {}, u"kiel", "NULL, NULL, 'kiel'"},
        {u"r6", 0.0, 0, u"", "0.0, 0, ''"},
        {u"r1", 2.5, 9, u"Riga", nullptr},  // refused: the name is taken
        {u"r7", 2.5, 9, u"Riga", "2.5, 9, 'Riga'"},
        {u"r8", 1.5, 7, u"Kiel \u00E4", "1.5, 7, 'Kiel \xC3\xA4'"},
    };
    const LONG fields[] = {0, 1, 2, 3, 4};
    auto rs = Open("select NameRoute, IDRoute, StartTime, Done, FromPort from Routes where IDRoute = 0");
    LONG id = 500;
    std::string plain;
    for (const Row& r : rows) {
        zl::Variant name = V(r.name), key = V(id), start, flag, port;
        if (r.start) start = V(*r.start);
        else start.ptr()->vt = VT_NULL;
        if (r.flag) flag = V(*r.flag);
        if (r.port) port = V(r.port);
        // An empty flag or port: null too.
        const VARIANT in[5] = {*name.ptr(), *key.ptr(), *start.ptr(), *flag.ptr(), *port.ptr()};
        ASSERT_EQ(rs->AddNew(Missing(), Missing()), S_OK);
        ASSERT_EQ(rs->PutValues(fields, 5, in, nullptr), S_OK);
        const HRESULT hr = rs->Update(Missing(), Missing());
        if (!r.sql) {
            EXPECT_EQ(hr, DB_E_INTEGRITYVIOLATION);
            rs->CancelUpdate();
            continue;
        }
        EXPECT_EQ(hr, S_OK) << id;
        plain += (plain.empty() ? "(" : ", (") + std::to_string(id + 100) + ", 'p" + std::to_string(id) + "', " + r.sql + ")";
        ++id;
    }
    ASSERT_EQ(conn_->Execute(zl::Bstr::FromUtf8("insert into Routes (IDRoute, NameRoute, StartTime, Done, FromPort) values " +
                                                 plain)
                                 .get(),
                             nullptr, adCmdText, nullptr),
              S_OK);
    const auto stored = [&](LONG from) {
        auto all = Open("select group_concat(quote(StartTime) || '/' || typeof(StartTime) || '/' || quote(Done) || '/' || "
                        "quote(FromPort) || '/' || hex(FromPort), ' ') as g from (select * from Routes where IDRoute >= " +
                            std::to_string(from) + " and IDRoute < " + std::to_string(from + 100) +
                            " order by IDRoute)",
                        adLockReadOnly);
        return Text(all.get(), u"g");
    };
    EXPECT_EQ(stored(500), stored(600));
    EXPECT_EQ(Count("select count(*) from Routes where IDRoute >= 500 and IDRoute < 600"), 8);
    // The recordset reads the last record back as it was put.
    EXPECT_EQ(Text(rs.get(), u"FromPort"), u"Kiel \u00E4");
}

// PutValues puts each value as put_Collect puts it: the same answer, the
// same value in the record and the same edit begun, for values of the
// field's own type (taken straight in) and of others (converted or refused),
// into fields of the table, a computed one and none, with no edit under way,
// one under way and a record being added, and on a recordset that only reads.
TEST_F(AdoTest, PutValuesPutsEachValueAsPutCollectDoes) {
    const std::string sql = "select NameRoute, IDRoute, StartTime, Done, IDRoute * 2 as Twice from Routes "
                            "where IDRoute = 1";
    zl::Variant owned[] = {V(LONG(5)), V(2.5),     V(LONG(300)), V(-1.0e12),
                           V(u"7"),    V(u"many"), V(u"")};
    std::vector<VARIANT> values;
    for (auto& v : owned) values.push_back(*v.ptr());
    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    values.push_back(null);
    const zl::Variant x = V(u"x");
    struct State {
        const char* what;
        LONG lock;
        std::function<void(_Recordset*)> enter;
    };
    const State states[] = {
        {"no edit", adLockOptimistic, [](_Recordset*) {}},
        {"an edit under way", adLockOptimistic,
         [&](_Recordset* rs) {
             const zl::Variant first = V(LONG(0));
             ASSERT_EQ(rs->put_Collect(*first.ptr(), *x.ptr()), S_OK);
         }},
        {"a record being added", adLockOptimistic,
         [](_Recordset* rs) { ASSERT_EQ(rs->AddNew(Missing(), Missing()), S_OK); }},
        {"read only", adLockReadOnly, [](_Recordset*) {}},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.what);
        auto one = Open(sql, s.lock), many = Open(sql, s.lock);
        for (LONG field = 0; field <= 5; ++field) {
            for (size_t k = 0; k < values.size(); ++k) {
                SCOPED_TRACE(testing::Message() << "field " << field << " value " << k);
                s.enter(one.get());
                s.enter(many.get());
                const zl::Variant index = V(field);
                LONG done = -1;
                EXPECT_EQ(many->PutValues(&field, 1, &values[k], &done), one->put_Collect(*index.ptr(), values[k]));
                zl::Variant a, b;
                EXPECT_EQ(many->get_Collect(*index.ptr(), b.put()), one->get_Collect(*index.ptr(), a.put()));
                EXPECT_TRUE(SameValue(*b.ptr(), *a.ptr()));
                LONG modeOne = -1, modeMany = -2;
                one->get_EditMode(&modeOne);
                many->get_EditMode(&modeMany);
                EXPECT_EQ(modeMany, modeOne);
                one->CancelUpdate();
                many->CancelUpdate();
            }
        }
    }
    EXPECT_EQ(Count("select count(*) from Routes"), 3);
}

// A reader takes its statement out of the connection's cache and gives it
// back reset and unbound wherever it stopped: no read is left holding the
// file, and the next run of the same text (a command, a reader) starts from
// its first row with its own values.  A reader outlives the cache being
// emptied, its text being prepared into the cache again meanwhile, a second
// reader of the same text, and its connection being closed.
TEST_F(AdoTest, AReaderGivesItsStatementBackAsItFoundIt) {
    const zl::Bstr sql(u"select NameRoute from Routes where IDRoute >= ? order by IDRoute");
    const auto names = [](_Recordset* rs) {
        std::u16string all;
        for (; !Eof(rs); rs->MoveNext()) all += Text(rs, u"NameRoute") + u",";
        return all;
    };
    const zl::Variant from1 = V(LONG(1)), from2 = V(LONG(2)), from3 = V(LONG(3));
    // Another program's write: refused at once while the file is read.
    const auto write = [&](const char* statement) {
        sqlite3* other = nullptr;
        EXPECT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
        const int rc = sqlite3_exec(other, statement, nullptr, nullptr, nullptr);
        sqlite3_close(other);
        return rc;
    };
    {
        ComPtr<_Recordset> r;
        ASSERT_EQ(conn_->ExecuteReader(sql.get(), from1.ptr(), 1, r.put()), S_OK);
        ASSERT_EQ(r->MoveNext(), S_OK);
        EXPECT_EQ(Text(r.get(), u"NameRoute"), u"bravo");
        EXPECT_EQ(write("insert into Routes values ('Never', NULL, NULL, 9, NULL, 0)") & 0xFF, SQLITE_BUSY);
    }
    EXPECT_EQ(write("insert into Routes values ('Delta', NULL, NULL, 4, NULL, 0)"), SQLITE_OK);
    ComPtr<_Recordset> rows;
    ASSERT_EQ(conn_->ExecuteWithParams(sql.get(), from2.ptr(), 1, nullptr, rows.put()), S_OK);
    EXPECT_EQ(names(rows.get()), u"bravo,Charlie's,Delta,");
    ASSERT_EQ(conn_->ExecuteReader(sql.get(), from3.ptr(), 1, rows.put()), S_OK);
    EXPECT_EQ(names(rows.get()), u"Charlie's,Delta,");
    rows.reset();

    ComPtr<_Recordset> a, b;
    ASSERT_EQ(conn_->ExecuteReader(sql.get(), from2.ptr(), 1, a.put()), S_OK);
    ASSERT_EQ(conn_->ExecuteReader(sql.get(), from1.ptr(), 1, b.put()), S_OK);
    for (LONG i = 0; i < 70; ++i) {
        const zl::Variant v = V(i);
        ComPtr<_Recordset> n;
        const std::string other = "select " + std::to_string(i) + " + ? as n";
        ASSERT_EQ(conn_->ExecuteWithParams(zl::Bstr::FromUtf8(other).get(), v.ptr(), 1, nullptr, n.put()), S_OK);
    }
    ASSERT_EQ(conn_->ExecuteWithParams(sql.get(), from3.ptr(), 1, nullptr, rows.put()), S_OK);
    EXPECT_EQ(names(rows.get()), u"Charlie's,Delta,");
    EXPECT_EQ(names(b.get()), u"Alpha,bravo,Charlie's,Delta,");
    b.reset();
    ASSERT_EQ(conn_->ExecuteReader(sql.get(), from1.ptr(), 1, b.put()), S_OK);
    EXPECT_EQ(names(b.get()), u"Alpha,bravo,Charlie's,Delta,");
    ASSERT_EQ(b->MoveFirst(), S_OK);
    EXPECT_EQ(names(b.get()), u"Alpha,bravo,Charlie's,Delta,");
    b.reset();
    EXPECT_EQ(Text(a.get(), u"NameRoute"), u"bravo");
    ASSERT_EQ(conn_->Close(), S_OK);
    EXPECT_EQ(names(a.get()), u"bravo,Charlie's,Delta,");
    a.reset();
    EXPECT_EQ(write("insert into Routes values ('Echo', NULL, NULL, 5, NULL, 0)"), SQLITE_OK);
}

// A kept statement (every recordset's query, every command and reader with
// values) reads its fields again after its table's columns changed, however
// it is run: a renamed column is found by its new name and written through
// it, an added one is among the fields.
TEST_F(AdoTest, KeptStatementsFollowTheirTablesColumns) {
    const auto exec = [&](const std::string& statement) {
        return conn_->Execute(zl::Bstr::FromUtf8(statement).get(), nullptr, adCmdText, nullptr);
    };
    const auto fieldNames = [](_Recordset* rs) {
        std::u16string all;
        ComPtr<Fields> fields;
        LONG n = 0;
        if (!rs || FAILED(rs->get_Fields(fields.put())) || FAILED(fields->get_Count(&n))) return all;
        for (LONG i = 0; i < n; ++i) {
            ComPtr<Field> f;
            zl::Bstr name;
            const zl::Variant index = V(i);
            if (SUCCEEDED(fields->get_Item(*index.ptr(), f.put())) && SUCCEEDED(f->get_Name(name.put())))
                all += std::u16string(name.view()) + u",";
        }
        return all;
    };
    enum Way { kOpen, kOpenWithValues, kCommand, kReader };
    for (const Way way : {kOpen, kOpenWithValues, kCommand, kReader}) {
        SCOPED_TRACE(int(way));
        const std::string table = "Legs" + std::to_string(int(way));
        ASSERT_EQ(exec("CREATE TABLE " + table + " (Name VARCHAR(50), FromPort VARCHAR(50), Id INTEGER)"), S_OK);
        ASSERT_EQ(exec("INSERT INTO " + table + " VALUES ('first', 'Riga', 1)"), S_OK);
        const zl::Bstr withValue = zl::Bstr::FromUtf8("select * from " + table + " where Id >= ? order by Id");
        const zl::Variant one = V(LONG(1));
        const auto open = [&] {
            ComPtr<_Recordset> rs;
            switch (way) {
                case kOpen: rs = Open("select * from " + table + " where Id >= 1 order by Id"); break;
                case kOpenWithValues: {
                    rs = Unopened();
                    zl::Variant source{zl::Bstr(withValue.view())};
                    EXPECT_EQ(rs->OpenWithParams(*source.ptr(), Missing(), one.ptr(), 1, adOpenKeyset,
                                                 adLockOptimistic),
                              S_OK);
                    break;
                }
                case kCommand:
                    EXPECT_EQ(conn_->ExecuteWithParams(withValue.get(), one.ptr(), 1, nullptr, rs.put()), S_OK);
                    break;
                case kReader: EXPECT_EQ(conn_->ExecuteReader(withValue.get(), one.ptr(), 1, rs.put()), S_OK); break;
            }
            return rs;
        };
        EXPECT_EQ(fieldNames(open().get()), u"Name,FromPort,Id,");
        EXPECT_EQ(fieldNames(open().get()), u"Name,FromPort,Id,");
        ASSERT_EQ(exec("ALTER TABLE " + table + " RENAME COLUMN FromPort TO Departure"), S_OK);
        ComPtr<_Recordset> rs = open();
        EXPECT_EQ(fieldNames(rs.get()), u"Name,Departure,Id,");
        EXPECT_EQ(Text(rs.get(), u"Departure"), u"Riga");
        if (way == kOpen || way == kOpenWithValues) {
            const zl::Variant field = V(u"Departure"), value = V(u"Gdansk");
            ASSERT_EQ(rs->put_Collect(*field.ptr(), *value.ptr()), S_OK);
            ASSERT_EQ(rs->Update(Missing(), Missing()), S_OK);
            EXPECT_EQ(Count("select count(*) from " + table + " where Departure = 'Gdansk'"), 1);
        }
        rs.reset();
        ASSERT_EQ(exec("ALTER TABLE " + table + " ADD COLUMN Extra INTEGER DEFAULT 9"), S_OK);
        rs = open();
        EXPECT_EQ(fieldNames(rs.get()), u"Name,Departure,Id,Extra,");
        const zl::Variant extra = V(u"Extra");
        zl::Variant nine;
        ASSERT_EQ(rs->get_Collect(*extra.ptr(), nine.put()), S_OK);
        EXPECT_EQ(nine.ptr()->lVal, 9);
    }
}

}  // namespace

// Each file step of a write failing, as the disk would fail it: the
// statement fails and the database holds what it held before; with no step
// armed the same statement is stored.
TEST_F(AdoTest, AWriteWhoseFileStepFailsFailsAndChangesNothing) {
    const auto stored = [&] {
        sqlite3* db = nullptr;
        std::string port;
        // Opened for writing, as the next user would: a journal a failed
        // commit left is rolled back.
        if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT FromPort FROM Routes WHERE IDRoute=1", -1, &st, nullptr);
            if (st && sqlite3_step(st) == SQLITE_ROW) port = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return port;
    };
    const zl::Bstr sql = zl::Bstr::FromUtf8("update Routes set FromPort = 'Bergen Havn' where IDRoute=1");
    struct Case {
        const char* point;
        HRESULT hr;
    } cases[] = {{"dbfile.open", E_FAIL}, {"dbfile.write", E_FAIL}, {"dbfile.write", HRESULT(0x80070070)},
                 {"dbfile.sync", E_FAIL}, {"dbfile.delete", E_FAIL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        zl::faults::Arm(c.point, 0, c.hr);
        EXPECT_NE(conn_->Execute(sql.get(), nullptr, adCmdText, nullptr), S_OK);
        EXPECT_EQ(zl::faults::Calls(c.point), 1);
        zl::faults::Reset();
        EXPECT_EQ(stored(), "Riga");
    }
    EXPECT_EQ(conn_->Execute(sql.get(), nullptr, adCmdText, nullptr), S_OK);
    EXPECT_EQ(stored(), "Bergen Havn");
}
