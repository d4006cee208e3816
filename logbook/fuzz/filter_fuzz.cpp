// The restricted query filter on arbitrary SQL texts: parse, then match a
// record built from the same bytes.
#include <cstring>
#include <string>

#include "QueryFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    logbook::QueryFilter filter;
    filter.put_SQL(std::string(reinterpret_cast<const char*>(data), size));
    logbook::DayRecord r = logbook::ClearedRecord();
    std::memcpy(&r, data, size < sizeof r ? size : sizeof r);
    LONG m = 0;
    filter.Matches(&r, &m);
    return 0;
}
