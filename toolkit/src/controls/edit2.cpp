// The masked editor: its text and picture logic, keys, clipboard, mouse
// selection and painting.
//
// The text lives in value_; the caret and the signed selection (counted
// from the caret, negative backward) always stay inside it.  Pictured text,
// coordinates and dates keep their length: typing overwrites, Backspace and
// Delete put the blank of the position back.  Coordinates are checked as a
// whole after every change (range and minute/second fields), so the editor
// never holds a position the grid would refuse.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/base/StringBuffer.h"
#include "platform/globalmem.h"
#include "platform/oleauto.h"
#include "platform/systime.h"
#include "toolkit/edit2.h"
#include "toolkit/palette.h"

using namespace toolkit::base;

namespace toolkit {

namespace {

// Formats and reads latitude, longitude and date text against a picture, then implements cXEdit2,
// a single-line editor window whose text, caret and signed selection change through typing, keys,
// the clipboard and the mouse, and which paint draws. The free functions turn numbers into
// fixed-length text and back: formatCoordinate, parseCoordinate and coordinateTextValid handle
// degrees, and formatDatePicture and parseDatePicture handle OLE variant times. Each editing step
// changes value_ and then calls setCaret, which snaps the caret, clamps the selection, scrolls
// through firstVisible_, moves the system caret and repaints. Pixel positions come from a table of
// character widths that is measured again with the current font on every call.
constexpr const char* kLatitudeShort = "DD\xB0MM'.mm $";
constexpr const char* kLongitudeShort = "DDD\xB0MM'.mm $";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The placeholders are D, M and S for whole degrees, minutes and seconds, d, m and s for their
// decimal fractions, and $ for the hemisphere letter. The c != 0 test is needed because strchr
// finds the terminator of its own string when asked for 0.
bool IsCoordinatePlaceholder(char c) { return std::strchr("DMSdms$", c) != nullptr && c != 0; }

// Decimal text of n, padded with leading '0' to `width` and cut to its first `width` characters.
std::string Field(long long n, int width) {
    std::string s = std::to_string(n);
    // Example: Field(7, 3) is "007", and Field(12345, 3) is "123", so a value too wide for its run
    // keeps its high digits and loses its low ones.
    if (int(s.size()) < width) s.insert(0, std::size_t(width) - s.size(), '0');
    return s.substr(0, std::size_t(width));
}

// Degrees of one unit of the last digit a picture shows.
double LastDigit(const char* picture) {
    // In the fixed long pictures the last digit is a thousandth of a minute, the same 1/60000
    // degree that formatCoordinate rounds to.
    if (std::strcmp(picture, kLatitudePicture) == 0 || std::strcmp(picture, kLongitudePicture) == 0) return 1.0 / 60000;
    // In the short pictures the last digit is a hundredth of a minute, or 1/6000 degree.
    if (std::strcmp(picture, kLatitudeShort) == 0 || std::strcmp(picture, kLongitudeShort) == 0) return 1.0 / 6000;
    // Other pictures start from one whole degree and keep the smallest unit of any run. A D run or
    // a fixed character leaves the unit unchanged.
    double unit = 1.0;
    for (const char* p = picture; *p != 0;) {
        const char c = *p;
        // n counts the run of equal characters starting at p, so each run is weighed once whatever
        // its length.
        int n = 0;
        while (p[n] == c) ++n;
        p += n;
        // A run of n fraction places shows 10^-n of its unit. For "DD MM.mmm", M gives 1/60 and
        // mmm gives 0.001/60, so the result is 1/60000.
        const double fraction = std::pow(10.0, -double(std::min(n, 18)));
        double u = unit;
        switch (c) {
            case 'M': u = 1.0 / 60; break;
            case 'S': u = 1.0 / 3600; break;
            case 'd': u = fraction; break;
            case 'm': u = fraction / 60; break;
            case 's': u = fraction / 3600; break;
            default: break;
        }
        unit = std::min(unit, u);
    }
    return unit;
}

}  // namespace

// 90 for latitude, 180 for longitude and 0 for any other kind; the range checks below compare
// unsigned degrees against this.
double coordinateLimit(int kind) { return kind == kEditLatitude ? 90.0 : kind == kEditLongitude ? 180.0 : 0.0; }

StringBuffer formatCoordinate(const char* picture, int kind, double degrees) {
    // A null or empty picture, or a kind that is not a coordinate, gives empty text.
    if (picture == nullptr || *picture == 0 || (kind != kEditLatitude && kind != kEditLongitude)) return StringBuffer("");
    // A value that is no coordinate shows as empty: the integer conversions
    // below are defined only for finite values of coordinate size.  One
    // beyond the limit by less than half the picture's last digit is the
    // limit, as the text rounds it.
    if (!std::isfinite(degrees)) return StringBuffer("");
    const double limit = coordinateLimit(kind);
    if (std::fabs(degrees) > limit) {
        // Example: with a short picture the last digit is 1/6000, so the tolerance is about
        // 0.0000833. 90.00005 is therefore shown as 90, while 90.0001 gives empty text.
        if (std::fabs(degrees) - limit >= LastDigit(picture) / 2) return StringBuffer("");
        degrees = degrees < 0 ? -limit : limit;
    }
    const bool latitude = kind == kEditLatitude;
    // The letter comes from the sign before the magnitude is taken, so zero reads N or E.
    const char letter = latitude ? (degrees >= 0 ? 'N' : 'S') : (degrees >= 0 ? 'E' : 'W');
    const double magnitude = std::fabs(degrees);
    char out[128];
    if (std::strcmp(picture, kLatitudePicture) == 0 || std::strcmp(picture, kLongitudePicture) == 0) {
        // t counts rounded units of 1/60000 degree. Because the whole value is rounded before it
        // is split, a carry moves into minutes and degrees, and the text never shows 60 minutes.
        // Example: 12.5 gives t = 750000, which is 12 degrees, 30 minutes and 000 thousandths.
        const long long t = (long long)(magnitude * 60000 + 0.5);
        std::snprintf(out, sizeof out, latitude ? "%02lld\xB0%02lld.%03lld'%c" : "%03lld\xB0%02lld.%03lld'%c",
                      t / 60000, (t % 60000) / 1000, t % 1000, letter);
        return StringBuffer(out);
    }
    if (std::strcmp(picture, kLatitudeShort) == 0 || std::strcmp(picture, kLongitudeShort) == 0) {
        // This works like the long form at 1/6000 degree. Example: 45.25 gives t = 271500, which
        // is 45 degrees, 15 minutes and .00, followed by a space and the letter.
        const long long t = (long long)(magnitude * 6000 + 0.5);
        std::snprintf(out, sizeof out, latitude ? "%02lld\xB0%02lld'.%02lld %c" : "%03lld\xB0%02lld'.%02lld %c",
                      t / 6000, (t % 6000) / 100, t % 100, letter);
        return StringBuffer(out);
    }
    // Truncating fields; a hair added so that values such as 12.5 are not
    // read as 12.4999999 minutes.
    const double m = magnitude + 1e-10;
    // Custom pictures truncate each field instead of rounding. Example: 12.5 gives 12 whole
    // degrees, 30.000000006 minutes, 30 whole minutes and 0 whole seconds.
    const double wholeDegrees = std::floor(m);
    const double minutes = (m - wholeDegrees) * 60.0;
    const double wholeMinutes = std::floor(minutes);
    const double seconds = (minutes - wholeMinutes) * 60.0;
    const double wholeSeconds = std::floor(seconds);
    std::string text;
    for (const char* p = picture; *p != 0;) {
        const char c = *p;
        // Characters that are not placeholders, such as separators and marks, are copied as they
        // stand, one at a time.
        if (!IsCoordinatePlaceholder(c)) {
            text.push_back(c);
            ++p;
            continue;
        }
        int n = 0;
        while (p[n] == c) ++n;
        p += n;
        // A fraction in [0, 1) scaled by 10^18 still fits a long long; longer
        // runs of a placeholder only add zeros a double could not fill anyway.
        const double scale = std::pow(10.0, std::min(n, 18));
        switch (c) {
            case '$': text.push_back(letter); break;
            case 'D': text += Field((long long)wholeDegrees, n); break;
            case 'M': text += Field((long long)wholeMinutes, n); break;
            case 'S': text += Field((long long)wholeSeconds, n); break;
            // Fraction runs take the leftover part of their unit, scaled to n digits and
            // truncated. Example: picture "DD.dd" and 12.5 give floor(0.5000000001 * 100) = 50, so
            // the text is "12.50".
            case 'd': text += Field((long long)std::floor((m - wholeDegrees) * scale), n); break;
            case 'm': text += Field((long long)std::floor((minutes - wholeMinutes) * scale), n); break;
            case 's': text += Field((long long)std::floor((seconds - wholeSeconds) * scale), n); break;
            default: break;
        }
    }
    return StringBuffer(text.c_str());
}

namespace {

// Reads each placeholder run of the picture from the text.  False for a
// null argument, another kind, an empty text or another length.
struct CoordinateFields {
    // Unsigned degrees added up from every placeholder run.
    double sum = 0.0;
    // Starts at +1, and a $ run sets it.
    int sign = 1;
    // Cleared when a whole-minutes or whole-seconds field reads 60 or more; the field still adds
    // to sum.
    bool minutesOk = true;
};

bool ReadCoordinate(const char* picture, int kind, const char* text, CoordinateFields* out) {
    if (picture == nullptr || text == nullptr || (kind != kEditLatitude && kind != kEditLongitude)) return false;
    const std::size_t length = std::strlen(text);
    // Fields are read by their position in the picture, so the text must have exactly the
    // picture's length.
    if (length == 0 || length != std::strlen(picture)) return false;
    for (std::size_t i = 0; i < length;) {
        const char c = picture[i];
        if (!IsCoordinatePlaceholder(c)) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        while (picture[i + n] == c) ++n;
        const std::string field(text + i, n);
        i += n;
        if (c == '$') {
            // Only N or E reads as positive; S, W or any other character at the letter place reads
            // as negative.
            out->sign = (field[0] == 'N' || field[0] == 'E') ? 1 : -1;
            continue;
        }
        const double v = StringBuffer(field.c_str()).toInt();
        // A fraction run of n digits is divided by 10^n. Example: an mmm run reading 250 adds
        // 0.25/60 degree.
        const double scale = std::pow(10.0, double(n));
        switch (c) {
            case 'D': out->sum += v; break;
            case 'M':
                out->sum += v / 60.0;
                // The value is kept in the sum; only the validity flag records that minutes have
                // overflowed.
                if (v >= 60) out->minutesOk = false;
                break;
            case 'S':
                out->sum += v / 3600.0;
                if (v >= 60) out->minutesOk = false;
                break;
            case 'd': out->sum += v / scale; break;
            case 'm': out->sum += v / scale / 60.0; break;
            case 's': out->sum += v / scale / 3600.0; break;
            default: break;
        }
    }
    return true;
}

}  // namespace

// Gives signed degrees. Unreadable text gives 0.0, the same as a true zero position.
double parseCoordinate(const char* picture, int kind, const char* text) {
    CoordinateFields f;
    if (!ReadCoordinate(picture, kind, text, &f)) return 0.0;
    return f.sign * f.sum;
}

bool coordinateTextValid(const char* picture, int kind, const char* text) {
    CoordinateFields f;
    if (!ReadCoordinate(picture, kind, text, &f)) return false;
    // Valid text is readable, has minutes and seconds below 60 and an unsigned total within the
    // limit plus 1e-12. Example with the short latitude picture: "90\xB000'.01 N" sums to 90 +
    // 0.01/60, so it is refused.
    return f.minutesOk && f.sum <= coordinateLimit(kind) + 1e-12;
}

StringBuffer formatDatePicture(double date, const char* picture) {
    SYSTEMTIME st{};
    // Gives empty text when the picture is null or the variant time cannot be converted.
    if (picture == nullptr || !VariantTimeToSystemTime(date, &st)) return StringBuffer("");
    char out[257];
    toolkit::base::FormatPicture(st, picture, false, out, int(sizeof out));
    return StringBuffer(out);
}

// Reads each digit field at the offset it has in the picture. Fields the picture lacks keep the
// values of base, and date is written only when the whole text checks out.
bool parseDatePicture(const char* picture, const char* text, double base, double* date) {
    if (picture == nullptr || text == nullptr || date == nullptr) return false;
    const std::size_t length = std::strlen(picture);
    // Fields are located by offset, so a text of another length cannot be lined up with the
    // picture.
    if (std::strlen(text) != length) return false;
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(base, &st)) {
        // When base cannot be converted, the defaults are 30 December 1899 at midnight, the zero
        // of variant time.
        st = SYSTEMTIME{1899, 12, 0, 30, 0, 0, 0, 0};
    }
    bool pm = false, hour12 = false;
    for (std::size_t i = 0; i < length;) {
        const char c = picture[i];
        if (c == '\'') {  // quoted text is copied as it stands
            ++i;
            while (i < length && picture[i] != '\'') ++i;
            ++i;
            continue;
        }
        std::size_t n = 0;
        while (picture[i + n] == c) ++n;
        // Characters that are not field letters are separators; their whole run is skipped without
        // being checked against the text.
        if (std::strchr("dMyHhmst", c) == nullptr) {
            i += n;
            continue;
        }
        const std::string field(text + i, n);
        i += n;
        if (c == 't') {
            // AM or PM is judged by the first letter of the field alone, and it matters only when
            // an h field is present.
            pm = field[0] == 'P' || field[0] == 'p';
            continue;
        }
        if ((c == 'd' || c == 'M') && n > 2) return false;  // names have no fixed width
        // Every numeric field must pass isDigitText before it is converted.
        if (!isDigitText(field.c_str())) return false;
        const int v = std::atoi(field.c_str());
        switch (c) {
            case 'd': st.wDay = WORD(v); break;
            case 'M': st.wMonth = WORD(v); break;
            // A two-digit year pivots at 50. "07" reads as 2007 and "63" reads as 1963, while
            // longer runs are taken as written.
            case 'y': st.wYear = WORD(n <= 2 ? (v < 50 ? 2000 + v : 1900 + v) : v); break;
            case 'H': st.wHour = WORD(v); break;
            case 'h':
                st.wHour = WORD(v);
                hour12 = true;
                break;
            case 'm': st.wMinute = WORD(v); break;
            case 's': st.wSecond = WORD(v); break;
            default: break;
        }
    }
    if (hour12) {
        if (st.wHour < 1 || st.wHour > 12) return false;
        // Example: 12 AM becomes hour 0, 12 PM stays 12, and 3 PM becomes 15.
        st.wHour = WORD(st.wHour % 12 + (pm ? 12 : 0));
    }
    // The year is not range-checked here; SystemTimeToVariantTime below decides whether it can be
    // converted.
    if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59) {
        return false;
    }
    // February is listed with 29 days so that one table serves every year; the leap test on the
    // next line refuses 29 February in other years.
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Under the Gregorian rule, 1900 is not a leap year and 2000 is.
    const bool leap = (st.wYear % 4 == 0 && st.wYear % 100 != 0) || st.wYear % 400 == 0;
    if (st.wDay > kDays[st.wMonth - 1] || (st.wMonth == 2 && st.wDay == 29 && !leap)) return false;
    st.wMilliseconds = 0;
    return SystemTimeToVariantTime(&st, date) != 0;
}

// ---------------------------------------------------------------------------
// cXEdit2
// ---------------------------------------------------------------------------
cXEdit2::cXEdit2(int maxLength) : maxLength_(maxLength) {
    background_ = 15;
    value_ = "";
}

cXEdit2::~cXEdit2() {
    // Bit 2 of caretState_ is set by updateCaret after CreateCaret, so the system caret is
    // destroyed only when this editor made one.
    if (caretState_ & 2) DestroyCaret();
}

int cXEdit2::create(HWND parentWindow) {
    // Without a live parent window nothing is created and the result is 0.
    if (parentWindow == 0 || !IsWindow(parentWindow)) return 0;
    return createWindow(parentWindow, WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP);
}

void cXEdit2::setText(const char* text) {
    value_ = text != nullptr ? text : "";
    // The caret keeps its place unless the new text is shorter. It is not snapped, and the kind
    // and picture are left as they are.
    caret_ = std::min(caret_, value_.length());
    selection_ = 0;
    repaint();
}

StringBuffer cXEdit2::getText() const { return value_; }

bool cXEdit2::setFontFace(const char* face, int points, int bold, int italic) {
    const bool ok = cXComponent::setFontFace(face, points, bold, italic);
    // Clearing measured_ makes getPreferredSize measure again with the new font, and updateCaret
    // resizes the caret for it.
    measured_ = SIZE{0, 0};
    updateCaret();
    return ok;
}

bool cXEdit2::setFontHandle(HFONT font) {
    const bool ok = cXComponent::setFontHandle(font);
    measured_ = SIZE{0, 0};
    updateCaret();
    return ok;
}

void cXEdit2::setFrame(int style) {
    borderStyle_ = style;
    repaint();
}

void cXEdit2::changed() {
    // Used after value_ has been changed from outside, so that the caret again lies within the
    // text.
    caret_ = std::clamp(caret_, 0, value_.length());
    repaint();
}

// ---- kinds and values -------------------------------------------------------
void cXEdit2::setKind(int kind, const char* picture) {
    // Each kind sets its own default text and layout flags. The caret is then placed on the first
    // editable place.
    kind_ = kind;
    switch (kind) {
        case kEditText:
            value_ = picture != nullptr ? picture : "";
            picture_ = picture != nullptr ? picture : "";
            // An empty picture gives free text in insert mode. With a picture the editor
            // overwrites, so the text keeps its length.
            insertMode_ = picture_.isEmpty() ? 1 : 0;
            fixedLayout_ = false;
            maxLength_ = 0;
            break;
        case kEditInteger:
            value_ = "0";
            fixedLayout_ = false;
            break;
        case kEditDecimal:
            value_ = "0.0";
            fixedLayout_ = false;
            break;
        case kEditLatitude:
        case kEditLongitude:
            picture_ = picture != nullptr && *picture != 0 ? picture
                       : kind == kEditLatitude               ? kLatitudePicture
                                                             : kLongitudePicture;
            // The text starts as the zero position in the chosen picture, with hemisphere N or E.
            value_ = formatCoordinate(picture_.c_str(), kind, 0.0);
            insertMode_ = 0;
            caret_ = 0;
            fixedLayout_ = false;
            maxLength_ = 0;
            break;
        case kEditDate: {
            picture_ = picture != nullptr && *picture != 0 ? picture : kDatePicture;
            SYSTEMTIME now{};
            GetLocalTime(&now);
            double today = 0;
            SystemTimeToVariantTime(&now, &today);
            value_ = formatDatePicture(today, picture_.c_str());
            // Today's date becomes the base, so date parts missing from the picture are later read
            // back from today.
            dateBase_ = today;
            insertMode_ = 0;
            // fixedLayout_ makes keyDown ignore Delete and Shift+Insert.
            fixedLayout_ = true;
            maxLength_ = 0;
            break;
        }
        // An unknown kind is stored in kind_, but the text, picture and caret are left as they
        // were.
        default: return;
    }
    selection_ = 0;
    // Offset 0 is snapped to the first placeholder or digit place, and the view scrolls back to
    // the start.
    setCaret(0, 0);
}

void cXEdit2::setValue(double value) {
    switch (kind_) {
        case kEditDecimal: {
            // As many digits as the value has: a large number is never cut.
            const int n = std::snprintf(nullptr, 0, "%.4f", value);
            std::string text(std::size_t(std::max(n, 0)) + 1, '\0');
            // Example: 3.14159 becomes "3.1416". The first snprintf call with a null buffer only
            // counts the characters, and one more byte is added for the terminator.
            std::snprintf(text.data(), text.size(), "%.4f", value);
            value_ = text.c_str();
            break;
        }
        case kEditLatitude:
        // A value out of range gives empty text; typeChar later restarts such an editor from the
        // zero position.
        case kEditLongitude: value_ = formatCoordinate(picture_.c_str(), kind_, value); break;
        case kEditDate:
            value_ = formatDatePicture(value, picture_.c_str());
            // The date set becomes the base for fields the picture does not show.
            dateBase_ = value;
            break;
        // Integer and text kinds ignore setValue; they use setIntValue and setTextValue.
        default: return;
    }
    selection_ = 0;
    setCaret(0, 0);
}

void cXEdit2::setIntValue(int value) {
    if (kind_ != kEditInteger) return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    value_ = text;
    // %d needs at most 11 characters, so 16 bytes are enough. Cutting to maxLength_ drops low
    // digits: -12345 with a limit of 3 becomes "-12".
    if (maxLength_ > 0 && value_.length() > maxLength_) value_.truncate(maxLength_);
    selection_ = 0;
    setCaret(0, 0);
}

void cXEdit2::setTextValue(const char* text) {
    kind_ = kEditText;
    fixedLayout_ = false;
    value_ = text != nullptr ? text : "";
    // The picture is kept only when its length matches the new text; otherwise the text becomes
    // free text.
    if (picture_.length() != value_.length()) picture_ = "";
    if (maxLength_ > 0 && value_.length() > maxLength_) value_.truncate(maxLength_);
    selection_ = 0;
    setCaret(0, 0);
}

int cXEdit2::getIntValue() const {
    // The sign that setIntValue writes is read back; a text that is not a
    // whole number reads 0, as before.
    const char* p = value_.c_str();
    const bool negative = *p == '-';
    if (negative) ++p;
    if (*p < '0' || *p > '9') return 0;
    long long n = 0;
    // The running value is capped at 2^31, so a long run of digits cannot overflow. That cap still
    // allows "-2147483648" exactly.
    for (; *p >= '0' && *p <= '9'; ++p) n = std::min(n * 10 + (*p - '0'), 2147483648LL);
    // Digits may be followed by a fraction, which is ignored, so "12.7" reads 12. Any other
    // trailing character makes the result 0.
    if (*p != 0 && *p != '.') return 0;
    if (negative) n = -n;
    // Example: "99999999999" is capped at 2147483648 and then clamped to 2147483647.
    return int(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

double cXEdit2::getValue() const {
    switch (kind_) {
        // strtod reads the leading number of the text.
        case kEditDecimal: return std::strtod(value_.c_str(), nullptr);
        case kEditLatitude:
        case kEditLongitude: return parseCoordinate(picture_.c_str(), kind_, value_.c_str());
        case kEditDate: {
            double date = 0.0;
            // A date that does not parse reads 0.0, which is also the variant time of the 1899
            // zero date.
            return parseDatePicture(picture_.c_str(), value_.c_str(), dateBase_, &date) ? date : 0.0;
        }
        // Text and integer kinds read 0.0 here; getIntValue gives the integer.
        default: return 0.0;
    }
}

bool cXEdit2::dateValid() const {
    double date = 0.0;
    return kind_ == kEditDate && parseDatePicture(picture_.c_str(), value_.c_str(), dateBase_, &date);
}

void cXEdit2::setInsertMode(int flag) {
    if (pictured() || fixedKind()) return;
    insertMode_ = flag != 0 ? 1 : 0;
    // With the focus, the caret is rebuilt at once so that its width shows the mode: one pixel
    // when inserting, the width of the character under it when overwriting.
    if (GetFocus() == getWindow() && getWindow() != 0) {
        caretState_ &= ~2;
        updateCaret();
    }
}

void cXEdit2::setMaxLength(int n) {
    // A maximum of 0 means no limit, since the checks elsewhere test maxLength_ > 0.
    if (pictured() || fixedKind() || n < 0) return;
    maxLength_ = n;
    // Text longer than the new limit is cut and the caret goes back to the start.
    if (n > 0 && n < value_.length()) {
        value_.truncate(n);
        selection_ = 0;
        setCaret(0, 0);
    }
}

void cXEdit2::setCentred(int flag) {
    centred_ = flag;
    // Centring changes where the text starts, so the caret is placed again and the view scrolled.
    setCaret(0, 0);
}

// ---- caret and selection ------------------------------------------------------
bool cXEdit2::isPlaceholder(char c) const { return IsCoordinatePlaceholder(c); }

// Moves a caret target onto a place that can be edited. It searches in the direction of the move:
// backward when the target lies before the current caret, otherwise forward.
int cXEdit2::snapCaret(int position) const {
    const int old = caret_;
    const int length = value_.length();
    position = std::clamp(position, 0, length);
    if (coordinate() && length > 0) {
        // A coordinate caret never rests at the end; it moves onto the last character, the
        // hemisphere letter.
        if (position == length) --position;
        const int step = position < old ? -1 : 1;
        while (position >= 0 && position < length && !isPlaceholder(picture_.charAt(position))) position += step;
        // Running off either end sends a coordinate caret to offset 0.
        if (position < 0 || position >= length) position = 0;
    } else if (pictured()) {
        if (position >= picture_.length()) position = picture_.length() - 1;
        const int step = position < old ? -1 : 1;
        while (position >= 0 && position < picture_.length() && !digitPlace(position)) position += step;
        // When no digit place lies in that direction, a pictured caret stays where it was.
        if (position < 0 || position >= picture_.length()) position = old >= 0 && old <= length ? old : 0;
    }
    return std::clamp(position, 0, length);
}

void cXEdit2::setCaret(int position, int selection) {
    const int length = value_.length();
    // Fixed kinds never hold a selection.
    if (fixedKind()) selection = 0;
    caret_ = snapCaret(position);
    // The far end of the selection must stay inside the text. Example: caret 3 in a text of length
    // 5 clamps a selection of 10 to 2 and one of -10 to -3.
    selection_ = std::clamp(selection, -caret_, length - caret_);
    // Horizontal scrolling keeps the caret inside the margins.  The widths
    // are measured once and the first visible character found in one pass,
    // so a long text scrolls at once.
    const RECT client = getClientRect();
    const std::array<int, 256> widths = widthTable();
    auto width = [&](int i) { return widths[static_cast<unsigned char>(value_.charAt(i))]; };
    if (centred_ && isCreated()) {
        int total = 0;
        for (int i = 0; i < length; ++i) total += width(i);
        // Centred text that fits in the room is shown whole from its first character.
        if (total <= client.right - margins_.left - margins_.right) firstVisible_ = 0;
    }
    if (client.right > margins_.left + margins_.right) {
        firstVisible_ = std::min(firstVisible_, caret_);
        // x is the caret's pixel position measured from the first visible character.
        int x = textLeft(widths);
        for (int i = firstVisible_; i < caret_; ++i) x += width(i);
        while (firstVisible_ > 0 && x < margins_.left) x += width(--firstVisible_);
        while (firstVisible_ < caret_ && x > client.right - margins_.right) x -= width(firstVisible_++);
    } else {
        // With no room between the margins, the caret's own character is shown first.
        firstVisible_ = caret_;
    }
    updateCaret();
    repaint();
}

void cXEdit2::selectTo(int caret, int anchor) {
    // The caret of a pictured text stands on a digit place, except at the
    // end of a selection that reaches the end.
    caret_ = std::clamp(caret, 0, value_.length());
    // The anchor stays fixed and the selection is counted from the caret. Example: caret 10 and
    // anchor 4 give a selection of -6. Unlike setCaret, nothing is snapped or scrolled.
    selection_ = std::clamp(anchor, 0, value_.length()) - caret_;
    updateCaret();
    repaint();
}

void cXEdit2::setSelection(int length) {
    if (fixedKind()) return;
    // The caret stays where it is; fixed kinds ignore the call.
    selection_ = std::clamp(length, -caret_, value_.length() - caret_);
    repaint();
}

// ---- editing ---------------------------------------------------------------------
void cXEdit2::deleteSelection() {
    if (selection_ == 0) return;
    // The selected characters go from their lower end, whichever way the selection points, and the
    // caret is left where they began. Nothing happens when there is no selection.
    const int start = selectionStart();
    value_.remove(start, start + selectionLength());
    caret_ = start;
    selection_ = 0;
}

void cXEdit2::insertAt(const char* text) {
    // The caret ends after the inserted text. No length limit is checked here; callers check
    // maxLength_ first.
    value_.insert(caret_, text);
    caret_ += int(std::strlen(text));
}

// Decides whether a key may land at a position; for a hemisphere place it may also rewrite *c to
// upper case.
bool cXEdit2::acceptsAt(int position, char* c) const {
    const unsigned char u = static_cast<unsigned char>(*c);
    switch (kind_) {
        case kEditText:
            // Free text takes any byte from 32 upward except 127, including bytes above 127.
            if (!pictured()) return u >= 32 && u != 127;
            if (position < 0 || position >= picture_.length()) return false;
            if (picture_.charAt(position) == '9') return u >= '0' && u <= '9';
            // A '-' in the first place of the picture is a sign place, which takes '-' or a blank.
            // Other fixed characters take nothing.
            if (position == 0 && picture_.charAt(0) == '-') return *c == '-' || *c == ' ';
            return false;
        case kEditInteger: return u >= '0' && u <= '9';
        // Integer keys are digits only, so a sign cannot be typed. Decimal text takes one point at
        // most.
        case kEditDecimal: return (u >= '0' && u <= '9') || (*c == '.' && value_.find('.') < 0);
        case kEditLatitude:
        case kEditLongitude: {
            if (position < 0 || position >= picture_.length()) return false;
            const char p = picture_.charAt(position);
            if (p == '$') {
                const char upper = char(std::toupper(u));
                const bool ok = kind_ == kEditLatitude ? (upper == 'N' || upper == 'S') : (upper == 'E' || upper == 'W');
                if (ok) *c = upper;
                return ok;
            }
            if (!isPlaceholder(p) || !(u >= '0' && u <= '9')) return false;
            // The result must stay a valid position.
            StringBuffer candidate = value_;
            candidate.setCharAt(position, *c);
            // Example with the short latitude picture: typing 9 over the 8 of "89\xB000'.00 N"
            // makes 99 degrees, and typing 6 over the minutes' tens makes 60 minutes. Both are
            // refused.
            return coordinateTextValid(picture_.c_str(), kind_, candidate.c_str());
        }
        case kEditDate:
            // A date digit may only replace a digit, so separators are never overwritten.
            return u >= '0' && u <= '9' && position < value_.length() && value_.charAt(position) >= '0' &&
                   value_.charAt(position) <= '9';
        default: return false;
    }
}

bool cXEdit2::typeChar(char c) {
    if (coordinate() && !picture_.isEmpty() && value_.length() != picture_.length()) {
        // A coordinate editor showing no value (one it could not show was
        // given) starts again from the zero position so that keys work.
        value_ = formatCoordinate(picture_.c_str(), kind_, 0.0);
        selection_ = 0;
        caret_ = snapCaret(caret_);
    }
    const int length = value_.length();
    if (pictured() && selection_ != 0) {
        // Typing over a selection of a pictured text blanks its digit places
        // and keeps its fixed characters; the key fills the first place of
        // the selection that takes it (a digit passes over a sign place).
        int at = -1;
        // The first place in the selection that accepts the key is taken. When none does, the text
        // is left unchanged and the key is refused.
        for (int i = selectionStart(); i < selectionStart() + selectionLength() && at < 0; ++i)
            if (digitPlace(i) && acceptsAt(i, &c)) at = i;
        if (at < 0) return false;
        clearPicturedSelection();
        value_.setCharAt(at, c);
        caret_ = at + 1;
        // The caret lands after the typed place and is snapped onto the next digit place.
        setCaret(caret_, 0);
        return true;
    }
    if (kind_ == kEditDate && selection_ == 0 && caret_ < length && !IsDigit(value_.charAt(caret_))) {
        // A date is typed straight through: its separator, typed or not, is
        // stepped over.
        if (c == value_.charAt(caret_)) {
            setCaret(caret_ + 1, 0);
            return true;
        }
        int next = caret_;
        while (next < length && !IsDigit(value_.charAt(next))) ++next;
        // Example with "12/05/2024" and the caret on the first '/': typing '0' moves the caret to
        // offset 3 and overwrites the 0 there. Any key other than a digit or the separator is
        // refused.
        if (next >= length || !IsDigit(c)) return false;
        caret_ = next;
    }
    const int at = selection_ != 0 ? selectionStart() : caret_;
    if (!acceptsAt(at, &c)) return false;
    // At the maximum length, insert mode refuses the key, while overwrite mode may still replace a
    // character inside the text.
    if (maxLength_ > 0 && length >= maxLength_ && selection_ == 0) {
        if (insertMode_ || caret_ >= length) return false;
    }
    // In overwrite mode the character under the caret becomes a one-character selection, which the
    // key then replaces. This keeps fixed-length text at its length.
    if (!insertMode_ && selection_ == 0 && caret_ < length) selection_ = 1;
    deleteSelection();
    const char text[2] = {c, 0};
    insertAt(text);
    setCaret(caret_, 0);
    return true;
}

bool cXEdit2::digitPlace(int position) const {
    if (position < 0 || position >= picture_.length()) return false;
    const char p = picture_.charAt(position);
    // Digit places are every '9' of the picture and a '-' in its first place.
    return p == '9' || (position == 0 && p == '-');
}

int cXEdit2::firstDigitPlace(int from, int to) const {
    // Returns -1 when no digit place lies in [from, to).
    for (int i = std::max(from, 0); i < to && i < value_.length(); ++i)
        if (digitPlace(i)) return i;
    return -1;
}

void cXEdit2::clearPicturedSelection() {
    const int start = selectionStart(), end = start + selectionLength();
    for (int i = start; i < end && i < value_.length(); ++i) {
        if (!digitPlace(i)) continue;
        // Digit places get their blank: '0', or a space for the sign. Fixed characters stay, so
        // the text keeps its length. The caret may end on a fixed character until the caller snaps
        // it.
        value_.setCharAt(i, picture_.charAt(i) == '9' ? '0' : ' ');
    }
    caret_ = start;
    selection_ = 0;
}

void cXEdit2::removeSelection() {
    if (pictured()) clearPicturedSelection();
    else deleteSelection();
}

void cXEdit2::blankUnderCaret() {
    if (caret_ >= value_.length()) return;
    if (pictured()) {
        const char p = picture_.charAt(caret_);
        if (p == '9') value_.setCharAt(caret_, '0');
        else if (caret_ == 0 && p == '-') value_.setCharAt(caret_, ' ');
    } else if (coordinate()) {
        const char c = value_.charAt(caret_);
        // Zeroing a digit only lowers its own field, so the text stays within the range and minute
        // checks; hemisphere letters and fixed characters are left as they are.
        if (c >= '0' && c <= '9') value_.setCharAt(caret_, '0');
    }
}

bool cXEdit2::copy() {
    if (!canCopy() || selection_ == 0) return false;
    const int start = selectionStart(), n = selectionLength();
    // The block holds the selected bytes and a terminator. Once SetClipboardData succeeds the
    // clipboard owns it; on every failure path it is freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(n + 16));
    if (block == 0) return false;
    char* p = static_cast<char*>(GlobalLock(block));
    if (p == nullptr) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(p, value_.c_str() + start, std::size_t(n));
    p[n] = 0;
    GlobalUnlock(block);
    if (!OpenClipboard(getWindow())) {
        GlobalFree(block);
        return false;
    }
    EmptyClipboard();
    const bool ok = SetClipboardData(CF_TEXT, block) != 0;
    if (!ok) GlobalFree(block);
    CloseClipboard();
    return ok;
}

bool cXEdit2::cut() {
    // The text is copied first, so if the clipboard fails nothing is removed. Pictured text is
    // blanked rather than shortened.
    if (fixedKind() || !copy()) return false;
    removeSelection();
    setCaret(caret_, 0);
    return true;
}

bool cXEdit2::paste() {
    // Only text and integer kinds take a paste.
    if (kind_ != kEditText && kind_ != kEditInteger) return false;
    std::string text;
    if (!OpenClipboard(getWindow())) return false;
    HANDLE data = GetClipboardData(CF_TEXT);
    if (data != 0) {
        const char* p = static_cast<const char*>(GlobalLock(HGLOBAL(data)));
        if (p != nullptr) {
            const SIZE_T size = GlobalSize(HGLOBAL(data));
            // strnlen is bounded by the block's size, so clipboard data without a terminator is
            // not read past its end.
            text.assign(p, strnlen(p, std::size_t(size)));
            GlobalUnlock(HGLOBAL(data));
        }
    }
    CloseClipboard();
    // One line only.
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    if (text.empty()) return false;
    // Integer text must pass isDigits as a whole.
    if (kind_ == kEditInteger && !isDigits(text.c_str())) return false;
    // A text holding a control character (a tab of a copied table row, say)
    // is refused as a whole before anything of the editor's text goes.
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
    }
    if (pictured()) {
        // Each character must fit the picture where it lands; a selection
        // is blanked first and the paste starts at its first digit place.
        const StringBuffer before = value_;
        const int caretBefore = caret_, selectionBefore = selection_;
        if (selection_ != 0) {
            const int at = firstDigitPlace(selectionStart(), selectionStart() + selectionLength());
            clearPicturedSelection();
            if (at >= 0) caret_ = at;
        }
        // A pasted fixed character that matches the picture where it lands is
        // stepped over, so the editor's own copy pastes back.
        int at = caret_;
        for (char c : text) {
            while (at < picture_.length() && !digitPlace(at) && c != picture_.charAt(at)) ++at;
            if (at < picture_.length() && !digitPlace(at)) {
                ++at;
                continue;
            }
            char typed = c;
            // Running past the end of the picture also refuses the whole paste.
            if (at >= picture_.length() || !acceptsAt(at, &typed)) {
                value_ = before;
                caret_ = caretBefore;
                selection_ = selectionBefore;
                repaint();
                return false;
            }
            value_.setCharAt(at++, typed);
        }
        setCaret(at, 0);
        return true;
    }
    // In overwrite mode the character under the caret is replaced and the rest of the text is
    // inserted.
    if (!insertMode_ && selection_ == 0 && caret_ < value_.length()) selection_ = 1;
    deleteSelection();
    // Only what fits below the maximum length goes in; nothing already typed is lost.
    if (maxLength_ > 0) {
        const int room = std::max(maxLength_ - value_.length(), 0);
        // Example: with a limit of 10 and 8 characters left after the deletion, pasting "12345"
        // inserts only "12".
        if (int(text.size()) > room) text.resize(std::size_t(room));
    }
    insertAt(text.c_str());
    setCaret(caret_, 0);
    // Returns false when none of the pasted text fit.
    return !text.empty();
}

// ---- keys ---------------------------------------------------------------------------
int cXEdit2::keyChar(ToolkitEvent* event, char c) {
    if (GetKeyState(VK_CONTROL) < 0) {
        switch (c) {
            // With Ctrl held, codes 1, 3, 22 and 24 are Ctrl+A, C, V and X. Ctrl+A places the
            // caret at the start and selects forward to the end.
            case 1: setCaret(0, value_.length()); break;
            case 3: copy(); break;
            case 22: paste(); break;
            case 24: cut(); break;
            default: break;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        // Any other control code with Ctrl held is swallowed rather than typed. A printable
        // character with Ctrl held goes on to typing.
        if (u < 32 || u > 126) {
            if (event != nullptr) event->consumed = 1;
            return 1;
        }
    }
    // A refused key returns 0 and leaves the event unconsumed.
    if (!typeChar(c)) return 0;
    if (event != nullptr) event->consumed = 1;
    return 1;
}

int cXEdit2::keyDown(ToolkitEvent* event, int key) {
    // A created but hidden editor ignores keys.
    if (isCreated() && !isVisible()) return 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const int length = value_.length();
    switch (key) {
        case VK_BACK:
            // Backspace does nothing in a date.
            if (kind_ == kEditDate) break;
            if (pictured() && selection_ != 0) {
                clearPicturedSelection();
                setCaret(caret_, 0);
                break;
            }
            if (pictured() || coordinate()) {
                // Pictured and coordinate text blank the place under the caret, then move one
                // editable place back; the length never changes.
                blankUnderCaret();
                setCaret(caret_ - 1, 0);
                break;
            }
            // In free text Backspace removes the character before the caret.
            if (selection_ == 0 && caret_ > 0) selection_ = -1;
            deleteSelection();
            setCaret(caret_, 0);
            break;
        case VK_DELETE:
            // Dates and fixed layouts ignore Delete.
            if (fixedLayout_ || kind_ == kEditDate) break;
            if (pictured() && selection_ != 0) {
                if (shift) {
                    cut();
                } else {
                    clearPicturedSelection();
                    setCaret(caret_, 0);
                }
                break;
            }
            if (pictured() || coordinate()) {
                blankUnderCaret();
                repaint();
                break;
            }
            if (shift) {
                cut();
                break;
            }
            // Ctrl+Delete with no selection removes nothing.
            if (!ctrl && selection_ == 0 && caret_ < length) selection_ = 1;
            deleteSelection();
            setCaret(caret_, 0);
            break;
        case VK_HOME: {
            const int old = caret_;
            // Shift+Home selects from the start back to the old caret.
            setCaret(0, shift ? old : 0);
            break;
        }
        case VK_END: {
            const int old = caret_;
            // Example with picture "999" and the caret at 0: setCaret snaps to offset 2 and
            // selects offsets 0 and 1. selectTo then moves the caret to 3 with a selection of -3,
            // so the last place is included.
            setCaret(length, shift ? old - length : 0);
            // A selection to the end of a pictured text takes its last place too.
            if (shift && pictured() && caret_ < length && old < length) selectTo(length, old);
            break;
        }
        case VK_LEFT:
        case VK_RIGHT: {
            const int step = key == int(VK_LEFT) ? -1 : 1;
            if (shift) {
                // The far end stays where it is, also when the caret skips
                // a fixed character of the picture.
                const int far = caret_ + selection_;
                // With Shift, moving right from the last place puts the caret at the very end so
                // that the last place is selected. Snapping cannot reach that end.
                if (pictured() && step > 0 && caret_ + 1 >= length && caret_ < length) {
                    selectTo(length, far);
                    break;
                }
                const int next = snapCaret(caret_ + step);
                // The selection is measured from the new caret back to the fixed far end.
                setCaret(next, far - next);
            } else {
                setCaret(caret_ + step, 0);
            }
            break;
        }
        case VK_INSERT:
            // Ctrl+Insert copies, Shift+Insert pastes except in a fixed layout, and Insert alone
            // toggles the insert mode of free text.
            if (ctrl) copy();
            else if (shift) {
                if (!fixedLayout_) paste();
            } else if (!pictured() && !fixedKind()) {
                setInsertMode(insertMode_ ? 0 : 1);
            }
            break;
        // Tab is consumed without any other effect.
        case VK_TAB: break;
        // Keys not listed are left for others with 0.
        default: return 0;
    }
    if (event != nullptr) event->consumed = 1;
    return 1;
}

// ---- measuring ------------------------------------------------------------------------
int cXEdit2::textHeight() {
    // Measured on the screen DC with the editor's font; 0 when no DC is available.
    HDC dc = GetDC(0);
    if (dc == 0) return 0;
    HGDIOBJ old = SelectObject(dc, getFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    return tm.tmHeight;
}

int cXEdit2::charWidth(char c) {
    HDC dc = GetDC(0);
    if (dc == 0) return 0;
    HGDIOBJ old = SelectObject(dc, getFont());
    // In password mode every character is measured as '*', the character paint shows.
    const char shown = passwordMode_ ? '*' : c;
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, &shown, 1, &size);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    return size.cx;
}

std::array<int, 256> cXEdit2::widthTable() {
    // Widths are indexed by byte value. Without a DC every width is 0, and all text then starts at
    // textLeft.
    std::array<int, 256> widths{};
    HDC dc = GetDC(0);
    if (dc == 0) return widths;
    HGDIOBJ old = SelectObject(dc, getFont());
    for (int c = 0; c < 256; ++c) {
        const char shown = passwordMode_ ? '*' : char(c);
        SIZE size{0, 0};
        GetTextExtentPoint32A(dc, &shown, 1, &size);
        widths[std::size_t(c)] = size.cx;
    }
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    return widths;
}

int cXEdit2::textLeft(const std::array<int, 256>& widths) {
    int x = margins_.left;
    if (centred_) {
        int width = 0;
        for (int i = 0; i < value_.length(); ++i) width += widths[static_cast<unsigned char>(value_.charAt(i))];
        const RECT client = getClientRect();
        const int room = client.right - margins_.left - margins_.right;
        // Centred text that fits starts half the spare room in. Example: 100 pixels of room and 60
        // of text start 20 pixels past the left margin. Wider text starts at the left margin.
        if (width <= room) x += (room - width) / 2;
    }
    return x;
}

int cXEdit2::caretX() {
    const std::array<int, 256> widths = widthTable();
    int x = textLeft(widths);
    // A caret before firstVisible_ gets the text's left edge.
    for (int i = firstVisible_; i < caret_ && i < value_.length(); ++i)
        x += widths[static_cast<unsigned char>(value_.charAt(i))];
    return x;
}

int cXEdit2::positionAt(int x) {
    const std::array<int, 256> widths = widthTable();
    int left = textLeft(widths);
    int i = firstVisible_;
    for (; i < value_.length(); ++i) {
        const int w = widths[static_cast<unsigned char>(value_.charAt(i))];
        // A click left of a character's middle lands before it. Example: with 8-pixel characters
        // starting at x = 2, x = 5 gives 0 and x = 6 gives 1. A click past the end gives the
        // length.
        if (x < left + w / 2) break;
        left += w;
    }
    return i;
}

void cXEdit2::updateCaret() {
    const HWND w = getWindow();
    // The system caret exists only while the editor has the focus.
    if (w == 0 || GetFocus() != w) return;
    caretHeight_ = textHeight();
    // The caret is one pixel wide when inserting, selecting or at the end. Otherwise it is a block
    // as wide as the character it will overwrite.
    const int width = (insertMode_ || selection_ != 0 || caret_ >= value_.length()) ? 1 : charWidth(value_.charAt(caret_));
    if (caretState_ & 1) HideCaret(w);
    CreateCaret(w, 0, width, caretHeight_);
    caretState_ |= 2;
    const RECT client = getClientRect();
    const int x = caretX();
    // A caret scrolled outside the client area is created but not shown. y centres it between the
    // top and bottom margins.
    if (x >= 0 && x <= client.right) {
        const int y = margins_.top + (client.bottom - margins_.top - margins_.bottom - caretHeight_) / 2;
        SetCaretPos(x, y);
        ShowCaret(w);
        caretState_ |= 1;
    }
}

SIZE cXEdit2::getPreferredSize(int, int, int, int) {
    // The size is cached until the font changes, and the arguments are ignored.
    if (measured_.cx != 0) return measured_;
    HDC dc = GetDC(0);
    // The fallback size used without a DC is not cached.
    if (dc == 0) return SIZE{40, 20};
    HGDIOBJ old = SelectObject(dc, getFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    // Ten average characters wide and ten pixels taller than a line of text.
    measured_ = SIZE{10 * tm.tmAveCharWidth, tm.tmHeight + 10};
    return measured_;
}

SIZE cXEdit2::getMinimumSize() { return getPreferredSize(0, 0, 0, 0); }

// ---- mouse and focus ------------------------------------------------------------------
int cXEdit2::mouseDown(ToolkitEvent* event, int x, int y) {
    // Events from other components and clicks outside the client area are ignored.
    if (event == nullptr || event->source != this) return 0;
    const RECT client = getClientRect();
    if (x < 0 || y < 0 || x >= client.right || y >= client.bottom) return 0;
    const int position = positionAt(x);
    setCaret(position, 0);
    // Only free text, integers and decimals select by dragging. The other kinds place the caret
    // where the mouse is pressed.
    if (kind_ == kEditInteger || kind_ == kEditDecimal || (kind_ == kEditText && !pictured())) {
        setCapture();
        dragging_ = true;
        dragAnchor_ = caret_;
    }
    event->consumed = 1;
    return 1;
}

int cXEdit2::mouseDrag(ToolkitEvent* event, int x, int) {
    if (event == nullptr || event->source != this || !dragging_) return 0;
    const RECT client = getClientRect();
    // x is clamped to the text area, so dragging beyond an edge selects up to the visible edge and
    // setCaret scrolls. The max keeps the upper bound from falling below the lower one, as
    // std::clamp requires.
    x = std::clamp(x, int(margins_.left), std::max(int(client.right - margins_.right), int(margins_.left)));
    const int position = positionAt(x);
    // The selection runs from the new caret back to where the drag began.
    setCaret(position, dragAnchor_ - position);
    event->consumed = 1;
    return 1;
}

int cXEdit2::mouseUp(ToolkitEvent* event, int, int) {
    if (event == nullptr || event->source != this) return 0;
    if (dragging_) {
        dragging_ = false;
        // Releases the capture that mouseDown took.
        ReleaseCapture();
    }
    return 1;
}

int cXEdit2::gotFocus(ToolkitEvent* event) {
    if (event == nullptr || event->source != this) return 0;
    caretState_ &= ~2;
    // A nonzero detail1 right after this editor's own lostFocus marks the focus as given back.
    const bool givenBack = event->detail1 != 0 && focusLeft_;
    focusLeft_ = false;
    if (givenBack) {
        // Given back after a box: the user goes on where he was (with what
        // he typed meanwhile), so that his next key neither replaces the
        // text nor lands at its start.
        updateCaret();
        repaint();
        return 0;
    }
    // Otherwise free text is selected whole, and pictured or fixed kinds start at their first
    // editable place.
    if (pictured() || fixedKind()) setCaret(0, 0);
    else setCaret(0, value_.length());
    return 0;
}

int cXEdit2::lostFocus(ToolkitEvent* event) {
    if (event == nullptr || event->source != this) return 0;
    if (caretState_ & 1) HideCaret(getWindow());
    if (caretState_ & 2) DestroyCaret();
    // Both caret bits are cleared, so the next gotFocus and updateCaret start without a caret.
    caretState_ = 0;
    // The selection stays, unseen, as typing reaches it: keys typed for the
    // editor before a box took the focus act on it as if the box had not been.
    focusLeft_ = true;
    // Repainting without the focus hides the selection, since paint shows it only when focused.
    repaint();
    return 0;
}

int cXEdit2::resized(ToolkitEvent* event) {
    if (event == nullptr || event->source != this) return 0;
    // A new size can move the caret's centre line, so the caret is placed again.
    updateCaret();
    return 0;
}

int cXEdit2::setCursor(ToolkitEvent* event) {
    if (event == nullptr || event->source != this) return 0;
    // The I-beam cursor is set for every cursor request that comes from this editor.
    SetCursor(LoadCursorA(0, IDC_IBEAM));
    event->consumed = 1;
    return 1;
}

// ---- painting -----------------------------------------------------------------------------
int cXEdit2::paint(HDC hdc) {
    const RECT client = getClientRect();
    // An empty client area is left undrawn.
    if (client.right <= 0 || client.bottom <= 0) return 1;
    // Everything is drawn into a memory bitmap and then copied to the window at once, so no
    // half-drawn state appears.
    HDC memory = CreateCompatibleDC(hdc);
    HBITMAP bitmap = CreateCompatibleBitmap(hdc, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    FillSolidRect(memory, client, GetSysColor(COLOR_WINDOW));
    // Style 1 draws two nested two-tone frames for a sunken edge, and style 4 draws a single
    // frame. Other styles draw no border.
    if (borderStyle_ == 1) {
        Frame3D(memory, client, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        RECT inner = client;
        InflateRect(&inner, -1, -1);
        Frame3D(memory, inner, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
    } else if (borderStyle_ == 4) {
        FrameBox(memory, 0, 0, client.right, client.bottom, GetSysColor(COLOR_WINDOWFRAME));
    }
    HGDIOBJ oldFont = SelectObject(memory, getFont());
    SetBkMode(memory, TRANSPARENT);
    std::string shown(value_.c_str());
    if (passwordMode_) shown.assign(shown.size(), '*');
    const int savedCaret = caret_;
    // With caret_ set to firstVisible_, caretX gives the x where the first visible character
    // starts. The caret is restored at once.
    caret_ = firstVisible_;
    int x = caretX();
    caret_ = savedCaret;
    const int height = textHeight();
    const int y = margins_.top + (client.bottom - margins_.top - margins_.bottom - height) / 2;
    // A selection shows only while the editor has the focus.
    const bool focused = GetFocus() == getWindow() && getWindow() != 0;
    // Without the focus the selection has no length, so nothing is highlighted.
    const int selStart = selectionStart(), selEnd = focused ? selStart + selectionLength() : selStart;
    // Text is clipped to the area inside the margins.
    IntersectClipRect(memory, margins_.left, margins_.top, client.right - margins_.right,
                      client.bottom - margins_.bottom);
    // Drawing stops once x passes the right edge.
    for (int i = firstVisible_; i < int(shown.size()) && x < client.right; ++i) {
        SIZE size{0, 0};
        GetTextExtentPoint32A(memory, &shown[std::size_t(i)], 1, &size);
        const bool selected = i >= selStart && i < selEnd;
        // Selected characters are drawn in inverse colours.
        if (selected) FillSolidRect(memory, RECT{x, y, x + size.cx, y + height}, GetSysColor(COLOR_WINDOWTEXT));
        SetTextColor(memory, GetSysColor(selected ? COLOR_WINDOW : COLOR_WINDOWTEXT));
        TextOutA(memory, x, y, &shown[std::size_t(i)], 1);
        x += size.cx;
    }
    // The clip is removed before the bitmap is copied to the window.
    SelectClipRgn(memory, 0);
    BitBlt(hdc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // The old font and bitmap are restored before the bitmap and DC are freed, so no GDI object is
    // deleted while selected.
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return 1;
}

}  // namespace toolkit
