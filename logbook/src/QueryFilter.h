// The restricted query filter of the day record store: accepts exactly
//   select * from Logbook [where <cond> {AND <cond>}] [order by UTC|LOC ASC|DESC ...]
// with conditions "<field> <op> <literal>" on Class, Level, Type, Remark
// (unsigned integer literals) and UTC, LOC (#MM/dd/yyyy HH:mm:ss# date
// literals), and turns it into a list of conditions (all must hold) and a
// sort direction.  Tokens are separated by spaces only; keywords and field
// names compare without regard to case.  Anything else is refused.
//
// Guarantees: parsing reads only the text it is given; a refused text
// leaves no conditions and ascending order; matching never reads beyond the
// record.
#pragma once

#include <string>
#include <vector>

#include "logbook/DayFiles.h"
#include "ErrorReport.h"
#include "platform/automation.h"

namespace logbook {

class QueryFilter {
public:
    enum class Field { Class, Level, Type, UTC, LOC, Remark };
    enum Op { Eq = 0, Ne, Gt, Ge, Lt, Le };
    struct Condition {
        std::string fieldName;  // as written
        Field field;
        int op;
        VARTYPE vt;  // VT_I4 or VT_R8 (an OLE date)
        LONG intValue;
        double dateValue;
    };

    // Takes the text (ANSI) and parses it: S_OK when accepted, E_FAIL
    // (reported) when refused.
    HRESULT put_SQL(const std::string& sql);
    // Parses the text held; true when accepted.
    bool ProcessSQL();
    void ClearFilter() { conditions_.clear(); }
    HRESULT get_SortDirection(LONG* direction);
    // *matches = 1 when every condition holds (also without conditions).
    HRESULT Matches(const DayRecord* record, LONG* matches);
    bool Matches(const DayRecord& record) const;

    LONG SortDirection() const { return sortDirection_; }
    const std::vector<Condition>& Conditions() const { return conditions_; }
    const ErrorStack& Errors() const { return errors_; }

private:
    std::string sql_;
    std::vector<Condition> conditions_;
    LONG sortDirection_ = 0;
    ErrorStack errors_;
};

// The OLE date of a "#MM/dd/yyyy HH:mm:ss#" literal (exactly 21 characters);
// false when it is malformed or names no valid date and time.
bool ParseDateLiteral(const std::string& literal, double* date);

}  // namespace logbook
