// Fuzzes the texts the route controls read from outside: a host's column
// description for the waypoint list, and the texts typed into the
// schedule's and the waypoint list's editors (stop durations, dates and
// times, distance/time values).  The first byte picks the reader; any input
// must give a result or a refusal, never a crash, and a column description
// always leaves a column table whose shown keys are distinct.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ScheduleModel.h"
#include "WaypointFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* c = text.c_str();
    switch (data[0] % 5) {
        case 0: {
            routes::WaypointColumns columns;
            columns.setColumns(c, 0);
            int shown[routes::kWaypointKeyCount] = {};
            for (int p = 0; p < routes::kWaypointKeyCount; ++p) {
                const int k = columns.keyAtPosition(p);
                if (k < 0) break;
                if (shown[k]++) std::abort();
            }
            break;
        }
        case 1: {
            LONG seconds = 0;
            if (routes::parseStopText(c, &seconds) && seconds < 0) std::abort();
            break;
        }
        case 2: {
            double date = 0;
            routes::parseDateTimeText(c, &date);
            break;
        }
        case 3: {
            double value = 0;
            if (routes::parseDTDistance(c, &value) && value < 0) std::abort();
            break;
        }
        default: {
            double value = 0;
            if (routes::parseDTTime(c, &value) && value > 0) std::abort();
            break;
        }
    }
    return 0;
}
