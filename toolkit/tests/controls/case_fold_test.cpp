// One fold of the code page everywhere: the grid, the database layer and the
// registry must hold the same Windows-1251 characters equal without regard
// to case, and order them the same way.  A text found by name in one of them
// is then found in the others, and a list sorted in one reads the same in
// the others.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/ado.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "TestStore.h"
#include "toolkit/grid.h"

namespace toolkit {
namespace {

// Every printable character of the code page, each a one-byte text, in
// byte order.
std::vector<std::string> Characters() {
    std::vector<std::string> out;
    for (int b = 0x20; b <= 0xFF; ++b) out.emplace_back(1, char(b));
    return out;
}

// What a store makes of the characters: for each, the first character (in
// byte order) it holds equal to it, and the order in which it lists these
// first characters.
struct Classes {
    std::map<std::string, std::string> first;
    std::vector<std::string> order;
};

// Keeps the first character of each run of equal ones in a sorted list.
std::vector<std::string> Firsts(const std::vector<std::string>& sorted, const Classes& c) {
    std::vector<std::string> out;
    for (const std::string& t : sorted) {
        const std::string& f = c.first.at(t);
        if (out.empty() || out.back() != f) out.push_back(f);
    }
    return out;
}

Classes FromGrid(const std::vector<std::string>& chars) {
    cXGrid g;
    g.addColumn("name", nullptr, kCellText, 1, nullptr, 0);
    for (const std::string& t : chars) g.appendRowText(0, t.c_str(), 0);
    Classes c;
    for (const std::string& t : chars) c.first[t] = chars[std::size_t(g.findRowByText(0, t.c_str(), false))];
    g.sortByColumn(0);
    std::vector<std::string> sorted;
    for (int r = 0; r < g.getRowCount(); ++r) sorted.emplace_back(g.getCellText(0, r).c_str());
    c.order = Firsts(sorted, c);
    return c;
}

class CaseFold : public PrivateStore {
protected:
    // Values named by the characters under one key: a name equal to one set
    // before reaches that value, whose data is the character that set it.
    Classes FromRegistry(const std::vector<std::string>& chars) {
        HKEY key = 0;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\FoldTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        Classes c;
        for (const std::string& t : chars) {
            if (Query(key, t).empty())
                RegSetValueExA(key, t.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()), 2);
            c.first[t] = Query(key, t);
        }
        for (DWORD i = 0;; ++i) {
            char name[8] = {};
            DWORD size = sizeof name;
            if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            c.order.push_back(c.first.at(name));
        }
        RegCloseKey(key);
        return c;
    }

    // A text column of the database layer, one row per character: the
    // first equal character by a self-join, the order by ORDER BY.
    Classes FromDatabase(const std::vector<std::string>& chars) {
        const std::filesystem::path file = files() / "Fold.mdb";
        std::ofstream{file};  // an empty file is an empty database
        ComPtr<_Connection> conn;
        EXPECT_EQ(zl::ado::CreateConnection(conn.put()), S_OK);
        EXPECT_EQ(conn->Open(zl::Bstr::FromUtf8("Provider=Microsoft.Jet.OLEDB.4.0;data source=" + file.string()).get(),
                             nullptr, nullptr, adConnectUnspecified),
                  S_OK);
        Execute(conn.get(), "CREATE TABLE T (Name VARCHAR(4) COLLATE NOCASE, Code INTEGER)");
        LONG level = 0;
        EXPECT_EQ(conn->BeginTrans(&level), S_OK);
        for (const std::string& t : chars) {
            const std::string quoted = t == "'" ? "''" : t;
            Execute(conn.get(), "INSERT INTO T VALUES ('" + quoted + "', " + std::to_string(Byte(t)) + ")");
        }
        EXPECT_EQ(conn->CommitTrans(), S_OK);
        Classes c;
        for (const auto& [code, first] : Rows(conn.get(), "SELECT a.Code, MIN(b.Code) FROM T a JOIN T b ON a.Name = b.Name "
                                                          "GROUP BY a.Code"))
            c.first[Text(code)] = Text(first);
        for (const auto& [code, unused] : Rows(conn.get(), "SELECT MIN(Code), 0 FROM T GROUP BY Name ORDER BY Name"))
            c.order.push_back(Text(code));
        return c;
    }

    static int Byte(const std::string& t) { return static_cast<unsigned char>(t[0]); }
    static std::string Text(LONG code) { return std::string(1, char(code)); }
    static std::string Query(HKEY key, const std::string& name) {
        char data[8] = {};
        DWORD size = sizeof data;
        if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS)
            return "";
        return data;
    }
    static void Execute(_Connection* conn, const std::string& sql) {
        ComPtr<_Recordset> unused;
        EXPECT_EQ(conn->Execute(zl::Bstr(zl::AnsiToUtf16(sql)).get(), nullptr, adCmdText, unused.put()), S_OK) << sql;
    }
    // The two integer columns of every row of a query.
    static std::vector<std::pair<LONG, LONG>> Rows(_Connection* conn, const std::string& sql) {
        ComPtr<_Recordset> rs;
        EXPECT_EQ(conn->Execute(zl::Bstr(zl::AnsiToUtf16(sql)).get(), nullptr, adCmdText, rs.put()), S_OK) << sql;
        std::vector<std::pair<LONG, LONG>> out;
        for (VARIANT_BOOL eof = 0; SUCCEEDED(rs->get_EOF(&eof)) && !eof; rs->MoveNext())
            out.emplace_back(Column(rs.get(), 0), Column(rs.get(), 1));
        return out;
    }
    static LONG Column(_Recordset* rs, LONG index) {
        zl::Variant idx(index), value, i4;
        rs->get_Collect(*idx.ptr(), value.ptr());
        VariantChangeType(i4.ptr(), value.ptr(), 0, VT_I4);
        return i4.ptr()->lVal;
    }
};

TEST_F(CaseFold, GridDatabaseAndRegistryAgreeOnEveryCharacter) {
    const std::vector<std::string> chars = Characters();
    const Classes grid = FromGrid(chars), database = FromDatabase(chars), registry = FromRegistry(chars);
    for (const std::string& t : chars) {
        const unsigned b = static_cast<unsigned char>(t[0]);
        EXPECT_EQ(grid.first.at(t), registry.first.at(t)) << "byte " << std::hex << b;
        EXPECT_EQ(database.first.at(t), registry.first.at(t)) << "byte " << std::hex << b;
    }
    EXPECT_EQ(grid.order, registry.order);
    EXPECT_EQ(database.order, registry.order);
}

// The pairs that once fell out of the grid's fold, and the punctuation
// between the two ASCII alphabets, by name.
TEST_F(CaseFold, CyrillicPairsAndAsciiPunctuationInTheGrid) {
    cXGrid g;
    g.addColumn("name", nullptr, kCellText, 1, nullptr, 0);
    for (const char* t : {"\xAA", "\xB2", "\xA1", "_", "a", "["}) g.appendRowText(0, t, 0);
    EXPECT_EQ(g.findRowByText(0, "\xBA", false), 0);  // є finds Є
    EXPECT_EQ(g.findRowByText(0, "\xB3", false), 1);  // і finds І
    EXPECT_EQ(g.findRowByText(0, "\xA2", false), 2);  // ў finds Ў
    EXPECT_EQ(g.findRowFrom(0, 0, "\xB3", false, false), 1);
    EXPECT_EQ(g.findRowFrom(0, 0, "\xA2", true, false), 2);
    g.sortByColumn(0);
    std::vector<std::string> sorted;
    for (int r = 0; r < g.getRowCount(); ++r) sorted.emplace_back(g.getCellText(0, r).c_str());
    EXPECT_EQ(sorted, (std::vector<std::string>{"[", "_", "a", "\xA1", "\xB2", "\xAA"}));
}

}  // namespace
}  // namespace toolkit
