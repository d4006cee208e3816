// Jet's SQL dialect: the few forms SQLite reads otherwise, rewritten.
#include <cctype>

#include "ado_internal.h"

namespace zl::ado {

using detail::Lower;
using detail::Trim;

// Searches a lowercased copy so keywords match in any case, but builds the result from the
// original text, which leaves identifiers and literals as written.
std::string RewriteJetSql(const std::string& sql) {
    const std::string l = Lower(sql);
    size_t p = l.find_first_not_of(" \t\r\n");
    if (p == std::string::npos) return sql;
    // "DELETE * FROM t" -> "DELETE FROM t"
    if (l.compare(p, 6, "delete") == 0) {
        size_t q = l.find_first_not_of(" \t\r\n", p + 6);
        if (q != std::string::npos && l[q] == '*') {
            size_t r = l.find_first_not_of(" \t\r\n", q + 1);
            // For example, "DELETE * FROM t" becomes "DELETE" + " " + "FROM t".
            if (r != std::string::npos && l.compare(r, 4, "from") == 0) return sql.substr(0, p + 6) + " " + sql.substr(r);
        }
        return sql;
    }
    // "SELECT [DISTINCT] TOP n rest" -> "SELECT [DISTINCT] rest LIMIT n"
    if (l.compare(p, 6, "select") == 0) {
        size_t q = l.find_first_not_of(" \t\r\n", p + 6);
        if (q == std::string::npos) return sql;
        // q + 8 is the space after "distinct"; the search lands on the next word.
        if (l.compare(q, 9, "distinct ") == 0) q = l.find_first_not_of(" \t\r\n", q + 8);
        if (q == std::string::npos || l.compare(q, 4, "top ") != 0) return sql;
        size_t n = l.find_first_not_of(" \t\r\n", q + 3);
        size_t e = n;
        while (e < l.size() && std::isdigit(static_cast<unsigned char>(l[e]))) ++e;
        // With no digits after TOP the text is left unchanged. For example, "SELECT TOP 5 a FROM
        // t;" gives count "5" and rest "SELECT a FROM t;", whose trailing semicolon is trimmed
        // before " LIMIT 5" is appended.
        if (e == n) return sql;
        const std::string count = sql.substr(n, e - n);
        std::string rest = sql.substr(0, q) + Trim(sql.substr(e));
        while (!rest.empty() && (rest.back() == ';' || std::isspace(static_cast<unsigned char>(rest.back()))))
            rest.pop_back();
        return rest + " LIMIT " + count;
    }
    return sql;
}

}  // namespace zl::ado
