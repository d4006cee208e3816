// The ADO layer over a real Jet file: read-only, through mdbtools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ado.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/oleauto.h"
#include "testsupport/test_data.h"

namespace {


// Allocates a new BSTR from the UTF-8 text, with its UTF-16 length passed explicitly. The caller
// owns it: the test frees each one through VariantClear or SysFreeString.
BSTR B(const std::string& s) {
    const std::u16string w = zl::Utf8ToUtf16(s);
    return SysAllocStringLen(w.data(), UINT(w.size()));
}

}  // namespace

TEST(AdoJet, ReadsTheTablesOfARealJetFile) {
    const std::string path = testsupport::JetTestDatabase();
    ASSERT_TRUE(std::filesystem::exists(path)) << "missing test data file " << path;
    ComPtr<_Recordset> rs;
    ASSERT_EQ(zl::ado::CreateRecordset(rs.put()), S_OK);
    VARIANT source, conn;
    VariantInit(&source);
    VariantInit(&conn);
    source.vt = VT_BSTR;
    source.bstrVal = B("select * from DateTest order by IDCol ASC");
    conn.vt = VT_BSTR;
    // Names the Jet provider and the file. The same BSTR is reused below to open a separate
    // connection.
    conn.bstrVal = B("Provider = Microsoft.Jet.OLEDB.4.0; data source=" + path);
    ASSERT_EQ(rs->Open(source, conn, adOpenStatic, adLockOptimistic, adCmdText), S_OK);
    LONG count = 0;
    ASSERT_EQ(rs->get_RecordCount(&count), S_OK);
    EXPECT_GT(count, 0);
    ComPtr<Fields> fields;
    ASSERT_EQ(rs->get_Fields(fields.put()), S_OK);
    LONG n = 0;
    fields->get_Count(&n);
    EXPECT_EQ(n, 6);
    // Dates arrive as OLE dates, integers as 32-bit values.
    VARIANT name, value;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = B("DateTimeCol");
    bool sawDate = false;
    // Walks every record up to EOF. Each value is cleared before the next get_Collect writes into
    // it, so nothing a row's value owns is kept across rows.
    for (VARIANT_BOOL eof = 0; rs->get_EOF(&eof) == S_OK && !eof; rs->MoveNext()) {
        ASSERT_EQ(rs->get_Collect(name, &value), S_OK);
        EXPECT_TRUE(value.vt == VT_DATE || value.vt == VT_NULL);
        sawDate |= value.vt == VT_DATE;
        VariantClear(&value);
    }
    EXPECT_TRUE(sawDate);
    // The file is never written.
    ComPtr<_Connection> c;
    ASSERT_EQ(zl::ado::CreateConnection(c.put()), S_OK);
    ASSERT_EQ(c->Open(conn.bstrVal, nullptr, nullptr, -1), S_OK);
    BSTR del = B("delete * from DateTest");
    // A delete through a fresh connection must be refused with DB_E_READONLY, which shows the
    // layer does not write the Jet file.
    EXPECT_EQ(c->Execute(del, nullptr, adExecuteNoRecords, nullptr), DB_E_READONLY);
    SysFreeString(del);
    VariantClear(&name);
    VariantClear(&source);
    VariantClear(&conn);
}
