// Date and time pictures: a SYSTEMTIME written by a picture such as
// "dd.MM.yyyy HH:mm" into a bounded buffer.
#include <cstdio>

#include "toolkit/base/StringBuffer.h"
#include "platform/systime.h"

// ---------------------------------------------------------------------------
// Date and time pictures
// ---------------------------------------------------------------------------
namespace toolkit::base {

namespace {
const char* const kDayShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDayLong[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};

class PictureOut {
public:
    PictureOut(char* out, int max) : out_(out), max_(max) {
        if (max_ > 0) out_[0] = 0;
    }
    void put(const char* s) {
        while (*s) putc(*s++);
    }
    void putc(char c) {
        // Chars past max - 1 are dropped without notice and the text stays terminated; the count
        // returned covers only the chars written.
        if (n_ + 1 < max_) {
            out_[n_++] = c;
            out_[n_] = 0;
        }
    }
    void num(int v, int digits) {
        char buf[16];
        // Digits is a minimum width, so 5 with 2 gives 05 and 123 with 2 gives 123.
        std::snprintf(buf, sizeof buf, "%0*d", digits, v);
        put(buf);
    }
    int count() const { return n_; }

private:
    char* out_;
    int max_;
    int n_ = 0;
};
}  // namespace

int FormatPicture(const SYSTEMTIME& st, const char* picture, bool hour24, char* out, int max) {
    PictureOut o(out, max);
    if (!picture || max <= 0) return 0;
    const char* p = picture;
    while (*p) {
        const char c = *p;
        // Quoted text is copied as it stands; two quotes inside it give one quote, and an unclosed
        // quote runs to the end of the picture.
        if (c == '\'') {
            ++p;
            while (*p) {
                if (*p == '\'') {
                    if (p[1] == '\'') {
                        o.putc('\'');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                o.putc(*p++);
            }
            continue;
        }
        // The length of a run of one letter picks the form: d 5, dd 05, ddd Sun, four or more
        // Sunday.
        int run = 1;
        while (p[run] == c) ++run;
        // The day of week is taken mod 7 and an invalid month takes January's names, so the name
        // tables stay in range; numeric months print the stored value.
        const int dow = st.wDayOfWeek % 7;
        const int month = (st.wMonth >= 1 && st.wMonth <= 12) ? st.wMonth - 1 : 0;
        switch (c) {
        case 'd':
            if (run <= 2) o.num(st.wDay, run);
            else o.put(run == 3 ? kDayShort[dow] : kDayLong[dow]);
            break;
        case 'M':
            if (run <= 2) o.num(st.wMonth, run);
            else o.put(run == 3 ? kMonthShort[month] : kMonthLong[month]);
            break;
        case 'y':
            // For 2005, y gives 5 and yy gives 05; three or more y give at least four digits.
            if (run == 1) o.num(st.wYear % 100, 1);
            else if (run == 2) o.num(st.wYear % 100, 2);
            else o.num(st.wYear, 4);  // "yyyy": four digits, padded before the year 1000
            break;
        case 'g':
            o.put("A.D.");
            break;
        case 'h': {
            int h = st.wHour;
            if (!hour24) {
                // Without hour24, hour 0 shows as 12 and hour 13 as 1.
                h %= 12;
                if (h == 0) h = 12;
            }
            o.num(h, run >= 2 ? 2 : 1);
            break;
        }
        case 'H':
            o.num(st.wHour, run >= 2 ? 2 : 1);
            break;
        case 'm':
            o.num(st.wMinute, run >= 2 ? 2 : 1);
            break;
        case 's':
            o.num(st.wSecond, run >= 2 ? 2 : 1);
            break;
        case 't':
            // t gives A or P, and tt or longer gives AM or PM, by whether the hour is before 12.
            o.put(st.wHour < 12 ? (run >= 2 ? "AM" : "A") : (run >= 2 ? "PM" : "P"));
            break;
        default:
            // Any other char, separators included, is copied as many times as its run is long.
            for (int i = 0; i < run; ++i) o.putc(c);
        }
        p += run;
    }
    return o.count();
}

}  // namespace toolkit::base
