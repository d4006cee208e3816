// A keyset recordset re-read (Requery) shows the rows as they are now: what
// another connection of this process, or another process writing the file,
// committed since the recordset was opened.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/ado.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "testsupport/script_host.h"

namespace {

namespace fs = std::filesystem;

using zltest::Missing;

// Each test gets its own folder, named by process id and test name, holding a SQLite file with an
// .mdb name and two rows. Two independent ADO connections to that file let one write while a
// recordset on the other is re-read.
class AdoRefresh : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zl_ado_refresh_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = (dir_ / "Routes.mdb").string();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE Routes (NameRoute VARCHAR(255), FromPort VARCHAR(255), IDRoute INTEGER);"
                               "INSERT INTO Routes VALUES ('Alpha','Riga',1);"
                               "INSERT INTO Routes VALUES ('Bravo','Kiel',2);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        for (auto* c : {&first_, &second_}) {
            ASSERT_EQ(zl::ado::CreateConnection(c->put()), S_OK);
            const zl::Bstr cs = zl::Bstr::FromUtf8("Provider=Microsoft.Jet.OLEDB.4.0;data source=" + path_);
            ASSERT_EQ((*c)->Open(cs.get(), nullptr, nullptr, adConnectUnspecified), S_OK);
        }
    }
    // The connections are released before the folder is removed, so no open handle remains on the
    // file. Removal errors go into the error_code and are ignored.
    void TearDown() override {
        first_.reset();
        second_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Opens a keyset recordset with optimistic locking at the cursor location under test. Failures
    // are only EXPECTs, so the caller still gets the recordset, even if it did not open.
    ComPtr<_Recordset> OpenKeyset(_Connection* c, LONG location) {
        ComPtr<_Recordset> rs;
        EXPECT_EQ(zl::ado::CreateRecordset(rs.put()), S_OK);
        rs->put_CursorLocation(location);
        EXPECT_EQ(rs->putref_ActiveConnection(c), S_OK);
        zl::Variant src{zl::Bstr(u"select * from Routes order by IDRoute")};
        EXPECT_EQ(rs->Open(*src.ptr(), Missing(), adOpenKeyset, adLockOptimistic, adCmdUnknown), S_OK);
        return rs;
    }
    // Every row as "name|port", rows joined by ';', from the first.
    static std::string Rows(_Recordset* rs) {
        std::string out;
        rs->MoveFirst();
        for (VARIANT_BOOL eof = 0; rs->get_EOF(&eof) == S_OK && !eof; rs->MoveNext()) {
            // The name is followed by '|' and the port by ';', with the separator chosen by the
            // field name's first letter. A null becomes the word null, giving for example
            // Alpha|Riga;Bravo|Kiel;.
            for (const char16_t* f : {u"NameRoute", u"FromPort"}) {
                zl::Variant idx{zl::Bstr(f)}, v;
                rs->get_Collect(*idx.ptr(), v.ptr());
                out += v.vt() == VT_BSTR ? zl::BstrToUtf8(v.ptr()->bstrVal) : "null";
                out += f[0] == u'N' ? "|" : ";";
            }
        }
        return out;
    }
    // Runs a statement through an ADO connection of this process and discards any rows it returns.
    void ExecOn(_Connection* c, const char* sql) {
        ComPtr<_Recordset> none;
        ASSERT_EQ(c->Execute(zl::Bstr::FromUtf8(sql).get(), nullptr, adCmdText, none.put()), S_OK) << sql;
    }
    // Opens its own raw SQLite handle around the statement and closes it afterwards, writing the
    // file as another program would.
    void ExecElsewhere(const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    }

    fs::path dir_;
    std::string path_;
    ComPtr<_Connection> first_, second_;
};

TEST_F(AdoRefresh, RequeryShowsWhatOthersCommitted) {
    for (LONG location : {adUseClient, adUseServer}) {
        SCOPED_TRACE(location);
        // Puts the table back to its two starting rows, undoing the Narva, Turku and Charlie
        // changes of the previous pass. Each cursor location therefore starts from the same state.
        ExecElsewhere("update Routes set FromPort = 'Riga' where IDRoute = 1; update Routes set FromPort = 'Kiel' where "
                      "IDRoute = 2; delete from Routes where IDRoute > 2");
        auto rs = OpenKeyset(first_.get(), location);
        ASSERT_EQ(Rows(rs.get()), "Alpha|Riga;Bravo|Kiel;");
        // The second connection commits this change before the Requery, and the recordset on the
        // first connection must show it.
        ExecOn(second_.get(), "update Routes set FromPort = 'Narva' where IDRoute = 1");
        ASSERT_EQ(rs->Requery(adOptionUnspecified), S_OK);
        EXPECT_EQ(Rows(rs.get()), "Alpha|Narva;Bravo|Kiel;") << "another connection";
        ExecElsewhere("update Routes set FromPort = 'Turku' where IDRoute = 2; insert into Routes values ('Charlie','Oslo',3)");
        ASSERT_EQ(rs->Requery(adOptionUnspecified), S_OK);
        EXPECT_EQ(Rows(rs.get()), "Alpha|Narva;Bravo|Turku;Charlie|Oslo;") << "another process";
        // Inside a transaction of its own connection too.
        ASSERT_EQ(first_->BeginTrans(nullptr), S_OK);
        // Even with a transaction open on the reading connection, a commit made elsewhere shows on
        // Requery. The rollback afterwards touches only the first connection's own transaction.
        ExecElsewhere("update Routes set FromPort = 'Pori' where IDRoute = 3");
        ASSERT_EQ(rs->Requery(adOptionUnspecified), S_OK);
        EXPECT_EQ(Rows(rs.get()), "Alpha|Narva;Bravo|Turku;Charlie|Pori;");
        first_->RollbackTrans();
    }
}

// Resync reads the values of the same records again: changes committed by
// another connection or process show, the set of records and the position
// stay, a record deleted meanwhile keeps its last values.
TEST_F(AdoRefresh, ResyncShowsTheSameRecordsAsTheyAreNow) {
    auto rs = OpenKeyset(first_.get(), adUseClient);
    ASSERT_EQ(Rows(rs.get()), "Alpha|Riga;Bravo|Kiel;");
    ExecOn(second_.get(), "update Routes set FromPort = 'Narva' where IDRoute = 1");
    ExecElsewhere("update Routes set FromPort = 'Turku' where IDRoute = 2; insert into Routes values ('Charlie','Oslo',3)");
    // Stands on Bravo, the last of the two rows the recordset holds. Charlie was inserted after
    // the recordset was opened, so it is not among them.
    rs->MoveLast();
    // Re-reads only the current record, so Bravo's port becomes Turku.
    ASSERT_EQ(rs->Resync(adAffectCurrent, 2), S_OK);
    zl::Variant port{zl::Bstr(u"FromPort")}, v;
    rs->get_Collect(*port.ptr(), v.ptr());
    EXPECT_EQ(zl::BstrToUtf8(v.ptr()->bstrVal), "Turku");
    // Re-reading every record brings in Alpha's Narva but keeps the cursor on the second record.
    // Charlie stays outside the set.
    ASSERT_EQ(rs->Resync(adAffectAll, 2), S_OK);
    LONG at = -1;
    rs->get_AbsolutePosition(&at);
    EXPECT_EQ(at, 2) << "the position stays";
    EXPECT_EQ(Rows(rs.get()), "Alpha|Narva;Bravo|Turku;") << "the same records";
    ExecElsewhere("delete from Routes where IDRoute = 1");
    // Alpha's row is now deleted elsewhere, yet Resync still succeeds and Alpha keeps Narva, its
    // last values.
    ASSERT_EQ(rs->Resync(adAffectAll, 2), S_OK);
    EXPECT_EQ(Rows(rs.get()), "Alpha|Narva;Bravo|Turku;");
    EXPECT_EQ(rs->Resync(7, 2), adErrInvalidArgument);
    // Records that are no rows of one table cannot be read again one by one.
    ComPtr<_Recordset> computed;
    ASSERT_EQ(zl::ado::CreateRecordset(computed.put()), S_OK);
    computed->put_CursorLocation(adUseClient);
    computed->putref_ActiveConnection(first_.get());
    zl::Variant src{zl::Bstr(u"select count(*) as n from Routes")};
    ASSERT_EQ(computed->Open(*src.ptr(), Missing(), adOpenKeyset, adLockReadOnly, adCmdUnknown), S_OK);
    // A count(*) row has no table row behind it to read again, so Resync answers E_NOTIMPL.
    EXPECT_EQ(computed->Resync(adAffectAll, 2), E_NOTIMPL);
}

}  // namespace
