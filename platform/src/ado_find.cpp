// Recordset.Find: the criterion parser and the match of a cell against it.
#include <cstdlib>

#include "ado_internal.h"

namespace zl::ado::detail {

// --- Find -------------------------------------------------------------------
namespace {

// A parsed criterion: `field` is the column index (-1 until the name resolves), `op` one of the
// seven spellings, and `literal` a Text for a quoted literal or a double for a date or a number.
struct Criterion {
    int field = -1;
    std::string op;
    Cell literal;
    bool isDate = false;
};

// Parses "column op literal": op is =, <>, <, >, <=, >= or LIKE; the literal
// is a quoted text ('' inside stands for '), a #date#, or a number.
HRESULT ParseCriterion(const RecordsetImpl& rs, const std::u16string& text, Criterion& out) {
    // The parser walks `text` once with `i`. For example, "[Unit Price] <= 12.5" gives name "Unit
    // Price", op "<=" and the double 12.5.
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    };
    skip();
    std::u16string name;
    if (i < text.size() && text[i] == u'[') {
        const size_t close = text.find(u']', i);
        if (close == std::u16string::npos) return adErrInvalidArgument;
        name = text.substr(i + 1, close - i - 1);
        i = close + 1;
    } else {
        // A bare name stops at a space or at an operator character, so "Qty>3" splits into "Qty"
        // and ">".
        while (i < text.size() && text[i] != u' ' && text[i] != u'=' && text[i] != u'<' && text[i] != u'>')
            name += text[i++];
    }
    skip();
    std::string op;
    while (i < text.size() && (text[i] == u'=' || text[i] == u'<' || text[i] == u'>')) op += char(text[i++]);
    if (op.empty() && text.size() >= i + 4) {
        if (zl::CompareNoCase(text.substr(i, 4), u"like") == 0) {
            op = "like";
            i += 4;
        }
    }
    if (op != "=" && op != "<>" && op != "<" && op != ">" && op != "<=" && op != ">=" && op != "like")
        return adErrInvalidArgument;
    skip();
    if (i >= text.size()) return adErrInvalidArgument;
    // A doubled quote inside the literal stands for one quote, so 'O''Brien' gives O'Brien. A
    // literal with no closing quote is invalid.
    if (text[i] == u'\'' || text[i] == u'"') {
        const char16_t q = text[i++];
        std::u16string lit;
        for (;;) {
            if (i >= text.size()) return adErrInvalidArgument;
            if (text[i] == q) {
                if (i + 1 < text.size() && text[i + 1] == q) {
                    lit += q;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            lit += text[i++];
        }
        out.literal.emplace<Text>(std::u16string_view(lit));
    } else if (text[i] == u'#') {
        const size_t close = text.find(u'#', i + 1);
        if (close == std::u16string::npos) return adErrInvalidArgument;
        const std::u16string lit = text.substr(i + 1, close - i - 1);
        // The text between the #s is converted to VT_DATE, and its double is kept as the literal,
        // so a date is later compared as a number. Clearing `s` frees its BSTR.
        VARIANT s, d;
        VariantInit(&s);
        VariantInit(&d);
        s.vt = VT_BSTR;
        s.bstrVal = ToBstr(lit);
        HRESULT hr = VariantChangeType(&d, &s, 0, VT_DATE);
        VariantClear(&s);
        if (FAILED(hr)) return adErrInvalidArgument;
        out.literal = d.date;
        out.isDate = true;
        i = close + 1;
    } else {
        // The number runs to the next space, and strtod must consume all of it: "1e3" gives 1000,
        // while "12abc" is invalid.
        std::u16string lit;
        while (i < text.size() && text[i] != u' ') lit += text[i++];
        const std::string n = Utf16ToUtf8(lit);
        char* end = nullptr;
        const double v = std::strtod(n.c_str(), &end);
        if (end == n.c_str() || *end) return adErrInvalidArgument;
        out.literal = v;
    }
    skip();
    if (i != text.size()) return adErrInvalidArgument;
    // The name is resolved only after the whole syntax checks out, through the same FieldIndex
    // lookup used for names passed in a VARIANT.
    VARIANT idx;
    VariantInit(&idx);
    idx.vt = VT_BSTR;
    idx.bstrVal = ToBstr(name);
    out.field = rs.FieldIndex(idx);
    VariantClear(&idx);
    if (out.field < 0) return adErrItemNotFound;
    out.op = op;
    return S_OK;
}

// A * or % matches any run, the empty one included, tried shortest first. A ? or _ matches one
// letter, and any other letter matches case-insensitively. The whole value must be covered: "J_n*"
// matches "Jones", but "J_n" does not.
bool LikeMatch(std::u16string_view s, size_t si, std::u16string_view p, size_t pi) {
    for (; pi < p.size(); ++pi, ++si) {
        const char16_t c = p[pi];
        if (c == u'*' || c == u'%') {
            // `k` reaches s.size() so that a star can match an empty tail.
            for (size_t k = si; k <= s.size(); ++k)
                if (LikeMatch(s, k, p, pi + 1)) return true;
            return false;
        }
        if (si >= s.size()) return false;
        if (c != u'?' && c != u'_' && zl::CompareNoCase(std::u16string_view(&c, 1), std::u16string_view(&s[si], 1)) != 0) return false;
    }
    return si == s.size();
}

// Compares a stored cell with a criterion; null never matches.
bool Matches(const Cell& cell, const Criterion& c) {
    // A null cell fails even with <>.
    if (std::holds_alternative<std::monostate>(cell)) return false;
    int cmp;
    // Against a quoted literal, an integer cell is compared as its decimal text; double and blob
    // cells never match.
    if (auto* lit = std::get_if<Text>(&c.literal)) {
        std::u16string value;
        if (auto* s = std::get_if<Text>(&cell)) value.assign(s->data(), s->size());
        else if (auto* i = std::get_if<std::int64_t>(&cell)) value = Utf8ToUtf16(std::to_string(*i));
        else return false;
        if (c.op == "like") return LikeMatch(value, 0, *lit, 0);
        cmp = CompareNoCase(value, *lit);
    } else {
        // A text cell only needs a leading number here, unlike a literal: "12kg" reads as 12.
        double value;
        if (auto* i = std::get_if<std::int64_t>(&cell)) value = double(*i);
        else if (auto* d = std::get_if<double>(&cell)) value = *d;
        else if (auto* s = std::get_if<Text>(&cell)) {
            const std::string t = Utf16ToUtf8(*s);
            char* end = nullptr;
            value = std::strtod(t.c_str(), &end);
            if (end == t.c_str()) return false;
        } else return false;
        const double literal = std::get<double>(c.literal);
        cmp = value < literal ? -1 : (value > literal ? 1 : 0);
        // LIKE against a number or a date means equality.
        if (c.op == "like") return cmp == 0;
    }
    if (c.op == "=") return cmp == 0;
    if (c.op == "<>") return cmp != 0;
    if (c.op == "<") return cmp < 0;
    if (c.op == ">") return cmp > 0;
    if (c.op == "<=") return cmp <= 0;
    // Only ">=" is left, since the parser admits no other operator.
    return cmp >= 0;
}

}  // namespace

// The criterion is parsed before the pending edit is saved, so a malformed one leaves the edit
// alone. `skip` offsets the start: with pos_ 3 and skip 1, a forward search tests rows 4, 5, and
// so on.
HRESULT RecordsetImpl::Find(BSTR criteria, LONG skip, LONG direction, VARIANT start) {
    if (!open_) return adErrObjectClosed;
    if (live_) return adErrFeatureNotAvailable;  // a reader holds no records to search
    if (!criteria) return adErrInvalidArgument;
    if (direction != adSearchForward && direction != adSearchBackward) return adErrInvalidArgument;
    if (skip < 0) return adErrInvalidArgument;
    Criterion c;
    HRESULT hr = ParseCriterion(*this, FromBstr(criteria), c);
    if (FAILED(hr)) return hr;
    hr = SaveEdit();
    if (FAILED(hr)) return hr;
    LONG from = pos_;
    if (!IsMissing(start)) {
        from = FindBookmark(start);
        if (from < 0) return adErrInvalidArgument;
    } else if (!HasCurrent() && !currentDeleted_) {
        return adErrNoCurrentRecord;
    }
    const LONG n = LONG(rows_.size());
    currentDeleted_ = false;
    if (direction == adSearchForward) {
        // The sum is formed in long long so that a large skip cannot overflow, and a negative
        // start is stepped past.
        for (long long i = static_cast<long long>(from) + skip; i < n; ++i)
            if (i >= 0 && Matches(rows_[size_t(i)].cells[size_t(c.field)], c)) {
                pos_ = LONG(i);
                return S_OK;
            }
        // A miss still returns S_OK; the caller sees EOF here, or BOF after a backward search.
        pos_ = n;  // not found: at the end
    } else {
        for (long long i = static_cast<long long>(from) - skip; i >= 0; --i)
            if (i < n && Matches(rows_[size_t(i)].cells[size_t(c.field)], c)) {
                pos_ = LONG(i);
                return S_OK;
            }
        pos_ = -1;  // not found: before the start
    }
    return S_OK;
}

}  // namespace zl::ado::detail
