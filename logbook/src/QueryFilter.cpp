// The restricted query filter: tokenizer, grammar and record matching.
#include "QueryFilter.h"

#include <climits>

#include "toolkit/base/StringBuffer.h"
#include "platform/oleauto.h"

using namespace toolkit::base;

namespace logbook {

namespace {

// The class name under which every error frame in this file is reported, next to the source name
// below.
constexpr const char* kClass = "cDateRecordset";
// The error log names each class's source by its long-standing name, the one
// that readers of the log (and the tools that sift it) know it by.
constexpr const char* kSource = "cDateRecordsetFilter.cpp";

// Case-insensitive comparison of a whole token, so "SELECT", "Select" and "select" all match the
// keyword "select".
bool Is(const std::string& token, const char* keyword) { return compareNoCase(token.c_str(), keyword) == 0; }

// Splits at ' ' only: a run of spaces yields no empty tokens, and a tab or line break stays inside
// its token, so "a  b" gives {"a", "b"} but "a\tb" is a single token.
std::vector<std::string> SplitAtSpaces(const std::string& text) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

// Reads s[at] and s[at + 1] unchecked; the caller must already have proved the length, as
// ParseDateLiteral does with its size test. For example, "07" gives 7.
bool TwoDigits(const std::string& s, size_t at, int* v) {
    if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
    *v = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}

// Digits and '.' only, at least one character; the leading digits' value.
bool ParseIntegerLiteral(const std::string& token, LONG* value) {
    // Only the digits before the first '.' count, so "12.9" gives 12 and "." gives 0; a sign is
    // refused, so no literal is negative.
    if (token.empty()) return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    long long v = 0;
    for (char c : token) {
        if (c == '.') break;
        v = v * 10 + (c - '0');
        if (v > INT_MAX) v = INT_MAX;  // saturate: no overflow on long digit runs
    }
    *value = LONG(v);
    return true;
}

// True for the six filterable fields, with isDate set for UTC and LOC. Data1 to Data4 only set
// isNumber and still return false, so ProcessSQL refuses a condition on them.
bool FieldOf(const std::string& name, QueryFilter::Field* field, bool* isDate, bool* isNumber) {
    static const struct {
        const char* name;
        QueryFilter::Field field;
        bool date;
    } kFields[] = {
        {"Class", QueryFilter::Field::Class, false}, {"Level", QueryFilter::Field::Level, false},
        {"Type", QueryFilter::Field::Type, false},   {"UTC", QueryFilter::Field::UTC, true},
        {"LOC", QueryFilter::Field::LOC, true},      {"Remark", QueryFilter::Field::Remark, false},
    };
    *isNumber = false;
    for (const auto& f : kFields)
        if (Is(name, f.name)) {
            *field = f.field;
            *isDate = f.date;
            return true;
        }
    for (const char* n : {"Data1", "Data2", "Data3", "Data4"})
        if (Is(name, n)) *isNumber = true;
    return false;
}

// The index follows the Op enum (Eq = 0 … Le = 5). The token must match exactly, so "=>" gives -1.
int OpOf(const std::string& token) {
    static const char* kOps[] = {"=", "<>", ">", ">=", "<", "<="};
    for (int i = 0; i < 6; ++i)
        if (token == kOps[i]) return i;
    return -1;
}

// An op outside the six gives false, which makes Matches refuse the record.
template <class T>
bool Compare(T field, int op, T value) {
    switch (op) {
        case QueryFilter::Eq: return field == value;
        case QueryFilter::Ne: return field != value;
        case QueryFilter::Gt: return field > value;
        case QueryFilter::Ge: return field >= value;
        case QueryFilter::Lt: return field < value;
        case QueryFilter::Le: return field <= value;
    }
    return false;
}

}  // namespace

bool ParseDateLiteral(const std::string& s, double* date) {
    // Checks the fixed layout "#MM/dd/yyyy HH:mm:ss#" by position before reading any digit, which
    // keeps the TwoDigits reads inside the string.
    if (s.size() != 21 || s[0] != '#' || s[3] != '/' || s[6] != '/' || s[11] != ' ' || s[14] != ':' ||
        s[17] != ':' || s[20] != '#')
        return false;
    int month, day, y1, y2, hour, minute, second;
    if (!TwoDigits(s, 1, &month) || !TwoDigits(s, 4, &day) || !TwoDigits(s, 7, &y1) || !TwoDigits(s, 9, &y2) ||
        !TwoDigits(s, 12, &hour) || !TwoDigits(s, 15, &minute) || !TwoDigits(s, 18, &second))
        return false;
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
    SYSTEMTIME st{};
    // The year arrives as two digit pairs, so "2024" is read as 20 and 24 and gives 20 * 100 + 24.
    st.wYear = WORD(y1 * 100 + y2);
    st.wMonth = WORD(month);
    st.wDay = WORD(day);
    st.wHour = WORD(hour);
    st.wMinute = WORD(minute);
    st.wSecond = WORD(second);
    double d = 0;
    if (!SystemTimeToVariantTime(&st, &d)) return false;
    SYSTEMTIME back{};
    // The range test above sets no upper bound on the day. A date whose day and month do not come
    // back unchanged from the round trip is refused here.
    if (!VariantTimeToSystemTime(d, &back) || back.wDay != st.wDay || back.wMonth != st.wMonth) return false;
    *date = d;
    return true;
}

HRESULT QueryFilter::put_SQL(const std::string& sql) {
    return RunFrame(errors_, kClass, kSource, "put_SQL", __LINE__, [&](ErrorFrame& frame) {
        // Clearing the filter first means a refused text leaves no conditions behind.
        ClearFilter();
        sql_ = sql;
        if (!ProcessSQL()) JOURNAL_FAIL(frame, E_FAIL);
    });
}

bool QueryFilter::ProcessSQL() {
    // Stays false when the frame ends the lambda early, so a failure inside counts as refused.
    bool accepted = false;
    RunFrame(errors_, kClass, kSource, "ProcessSQL", __LINE__, [&](ErrorFrame&) {
        sortDirection_ = 0;
        conditions_.clear();
        const std::vector<std::string> t = SplitAtSpaces(sql_);
        size_t i = 0;
        auto next = [&](std::string* out) {
            if (i >= t.size()) return false;
            *out = t[i++];
            return true;
        };
        // Every refusal goes through here: it resets the conditions and the order to ascending and
        // leaves accepted false. "return refuse();" also leaves the lambda.
        auto refuse = [&] {
            conditions_.clear();
            sortDirection_ = 0;
            accepted = false;
        };
        std::string tok;
        // The four leading tokens are fixed; a missing or different token refuses the whole text.
        for (const char* kw : {"select", "*", "from", "Logbook"})
            if (!next(&tok) || !Is(tok, kw)) return refuse();
        // The bare "select * from Logbook" is accepted with no conditions, which match every
        // record, in ascending order.
        if (!next(&tok)) {
            accepted = true;
            return;
        }
        if (Is(tok, "where")) {
            for (;;) {
                Condition c{};
                bool isDate = false, isNumber = false;
                if (!next(&c.fieldName) || !FieldOf(c.fieldName, &c.field, &isDate, &isNumber)) return refuse();
                std::string op;
                if (!next(&op) || (c.op = OpOf(op)) < 0) return refuse();
                if (isDate) {
                    std::string d, tm;
                    // SplitAtSpaces cut the date literal at its inner space, so its two halves are
                    // joined again here. "#01/02/2024" and "10:00:00#" become the 21-character
                    // literal.
                    if (!next(&d) || !next(&tm) || !ParseDateLiteral(d + " " + tm, &c.dateValue)) return refuse();
                    c.vt = VT_R8;
                } else {
                    std::string v;
                    if (!next(&v) || !ParseIntegerLiteral(v, &c.intValue)) return refuse();
                    c.vt = VT_I4;
                }
                conditions_.push_back(c);
                // Ending right after a condition is accepted; otherwise the next token must be
                // AND, to read another condition, or order.
                if (!next(&tok)) {
                    accepted = true;
                    return;
                }
                if (Is(tok, "AND")) continue;
                if (Is(tok, "order")) break;
                return refuse();
            }
        } else if (!Is(tok, "order")) {
            return refuse();
        }
        // The order part: by UTC|LOC ASC|DESC; what follows is ignored.
        if (!next(&tok) || !Is(tok, "by")) return refuse();
        // Only the direction is kept: naming UTC or LOC leads to the same result.
        if (!next(&tok) || !(Is(tok, "UTC") || Is(tok, "LOC"))) return refuse();
        if (!next(&tok)) return refuse();
        if (Is(tok, "ASC")) {
            sortDirection_ = 0;
        } else if (Is(tok, "DESC")) {
            sortDirection_ = 1;
        } else {
            return refuse();
        }
        // Tokens after ASC or DESC are never read.
        accepted = true;
    });
    return accepted;
}

HRESULT QueryFilter::get_SortDirection(LONG* direction) {
    return RunFrame(errors_, kClass, kSource, "get_SortDirection", __LINE__, [&](ErrorFrame& frame) {
        // A null out pointer is reported as E_FAIL.
        if (!direction) JOURNAL_FAIL(frame, E_FAIL);
        *direction = sortDirection_;
    });
}

bool QueryFilter::Matches(const DayRecord& r) const {
    // All conditions must hold, and the loop stops at the first that fails; with no conditions
    // every record matches.
    for (const Condition& c : conditions_) {
        bool holds = false;
        if (c.vt == VT_I4) {
            LONG v = 0;
            switch (c.field) {
                case Field::Class: v = r.Class; break;
                case Field::Level: v = r.Level; break;
                case Field::Type: v = r.Type; break;
                // Remark is compared through the record's RemarkOffset value, not its text.
                case Field::Remark: v = LONG(r.RemarkOffset); break;
                // A numeric condition on a date field refuses the record. So does a condition of
                // any other vt, because holds stays false.
                default: return false;
            }
            holds = Compare<LONG>(v, c.op, c.intValue);
        } else if (c.vt == VT_R8) {
            double v = 0;
            if (c.field == Field::UTC) {
                v = r.UTC;
            } else if (c.field == Field::LOC) {
                v = r.LOC;
            } else {
                return false;
            }
            holds = Compare<double>(v, c.op, c.dateValue);
        }
        if (!holds) return false;
    }
    return true;
}

HRESULT QueryFilter::Matches(const DayRecord* record, LONG* matches) {
    return RunFrame(errors_, kClass, kSource, "Matches", __LINE__, [&](ErrorFrame& frame) {
        // Both pointers are required; the answer is 1 or 0.
        if (!record || !matches) JOURNAL_FAIL(frame, E_INVALIDARG);
        *matches = Matches(*record) ? 1 : 0;
    });
}

}  // namespace logbook
