// Field parsers of the HCRF fixed-width files.  Each parser stays inside
// [p, p + width); callers check that range against the bytes read.
#include "rasterdb/HcrfFields.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>


#include "toolkit/base/StringBuffer.h"
#include "platform/oleauto.h"

using namespace toolkit::base;

namespace rasterdb {

namespace {
// Outputs may be fields of packed records: store without assuming alignment.
template <class T, class V>
void Store(T* out, V v) {
    // Converts to T first, so exactly sizeof(T) bytes are written.
    const T t = T(v);
    std::memcpy(out, &t, sizeof t);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [begin, end) of the field without surrounding spaces.
void TrimRange(const char* p, int width, int* begin, int* end) {
    // Only spaces are trimmed. An all-space field gives begin == end.
    int b = 0, e = width;
    while (b < e && p[b] == ' ') ++b;
    while (e > b && p[e - 1] == ' ') --e;
    *begin = b;
    *end = e;
}
}  // namespace

// Returns the offset of the first three-byte kSeparator in data. It returns -1 when there is none,
// when length is under 3, or when the offset exceeds int. The memchr limit leaves two bytes after
// any hit, so the two compares that follow stay inside length.
int FindSectionEnd(const char* data, std::int64_t length) {
    if (!data || length < 3) return -1;
    const void* hit = nullptr;
    for (std::int64_t i = 0; i + 3 <= length; ++i) {
        hit = std::memchr(data + i, kSeparator[0], size_t(length - 2 - i));
        if (!hit) return -1;
        // Jumps to the hit. When the next two bytes do not match, the loop's ++i resumes the
        // search one byte after it.
        i = static_cast<const char*>(hit) - data;
        if (data[i + 1] == kSeparator[1] && data[i + 2] == kSeparator[2]) {
            return i > 0x7FFFFFFF ? -1 : int(i);
        }
    }
    return -1;
}

bool IsSeparatorAt(const char* data, std::int64_t remaining) {
    return remaining >= 3 && std::memcmp(data, kSeparator, 3) == 0;
}

// Strips only spaces, and only on the sides asked for.
std::string TrimField(const char* p, int width, bool left, bool right) {
    int b = 0, e = width;
    if (left) while (b < e && p[b] == ' ') ++b;
    if (right) while (e > b && p[e - 1] == ' ') --e;
    std::string s(p + b, size_t(e - b));
    // A zero byte inside a fixed field ends the text, as the C copy would.
    const size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    return s;
}

// Accepts exactly eight digits, read as year, month and day (four, two and two digits).
bool ParseDateField(const char* p, int width, double* date) {
    if (width != 8) return false;
    for (int i = 0; i < 8; ++i)
        if (!IsDigit(p[i])) return false;
    auto num = [&](int from, int n) {
        int v = 0;
        for (int i = from; i < from + n; ++i) v = v * 10 + (p[i] - '0');
        return v;
    };
    SYSTEMTIME st{};
    st.wYear = WORD(num(0, 4));
    st.wMonth = WORD(num(4, 2));
    st.wDay = WORD(num(6, 2));
    // The conversion accepts day overflow on some systems; insist on a real day.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wYear < 100) return false;
    const bool leap = (st.wYear % 4 == 0 && st.wYear % 100 != 0) || st.wYear % 400 == 0;
    // The 29th of month 2 passes only in a leap year. Day 31 of a 30-day month is refused.
    if (st.wDay > kDays[st.wMonth - 1] + (st.wMonth == 2 && leap ? 1 : 0)) return false;
    double v = 0;
    if (!SystemTimeToVariantTime(&st, &v)) return false;
    Store(date, v);
    return true;
}

// Packs one to three trimmed characters little-endian, with the first character in the low byte:
// "MC" gives 0x4D | 0x43 << 8 = 0x434D. Empty fields and fields longer than three characters give
// 0.
uint32_t ParseCodeField(const char* p, int width) {
    int b, e;
    TrimRange(p, width, &b, &e);
    const int n = e - b;
    if (n < 1 || n > 3) return 0;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(uint8_t(p[b + i])) << (8 * i);
    return v;
}

// Every character of the width must be a hex digit, with no trimming. A width of 8 fills 32 bits,
// and a zero width yields 0 with success.
bool ParseHexField(const char* p, int width, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        const char c = p[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
        else return false;
        v = (v << 4) | d;
    }
    Store(value, v);
    return true;
}

// A blank field reads as 0 and succeeds. A lone sign, inner spaces or any other non-digit fail.
bool ParseIntField(const char* p, int width, int32_t* value) {
    int b, e;
    TrimRange(p, width, &b, &e);
    if (b == e) {
        Store(value, 0);
        return true;
    }
    bool negative = false;
    if (p[b] == '+' || p[b] == '-') {
        negative = p[b] == '-';
        ++b;
    }
    if (b == e) return false;
    int64_t v = 0;
    for (int i = b; i < e; ++i) {
        if (!IsDigit(p[i])) return false;
        v = v * 10 + (p[i] - '0');
        // The bound lets -2147483648 through, since its magnitude is one above the largest
        // positive value. The range check after the sign then rejects +2147483648.
        if (v > 0x80000000LL) return false;  // outside 32 bits
    }
    if (negative) v = -v;
    if (v > 0x7FFFFFFF || v < -0x7FFFFFFFLL - 1) return false;
    Store(value, int32_t(v));
    return true;
}

// The characters are checked before strtod sees them. A blank field reads as 0. A sign may appear
// only at the start or right after an exponent mark. At most one dot is allowed, and none after
// the exponent. At most one exponent is allowed, and there must be at least one digit.
bool ParseRealField(const char* p, int width, double* value) {
    int b, e;
    TrimRange(p, width, &b, &e);
    if (b == e) {
        Store(value, 0);
        return true;
    }
    bool dot = false, exponent = false, digits = false;
    for (int i = b; i < e; ++i) {
        const char c = p[i];
        if (IsDigit(c)) {
            digits = true;
        } else if (c == '+' || c == '-') {
            if (!(i == b || (i > b && (p[i - 1] == 'e' || p[i - 1] == 'E')))) return false;
        } else if (c == '.') {
            if (dot || exponent) return false;
            dot = true;
        } else if (c == 'e' || c == 'E') {
            if (exponent) return false;
            exponent = true;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    char buf[64];
    const int n = e - b;
    // The field is not zero-terminated, so it is copied into a terminated buffer. A field of 64 or
    // more trimmed characters fails.
    if (n >= int(sizeof buf)) return false;
    std::memcpy(buf, p + b, size_t(n));
    buf[n] = 0;
    char* end = nullptr;
    const double v = std::strtod(buf, &end);
    // Only requires strtod to consume something: "1e" passes the checks above and yields 1.
    if (end == buf) return false;
    Store(value, v);
    return true;
}

// A sign, then digits read as degrees, two digits of minutes and three of thousandths of a minute.
// Example: "+4830500" splits into 48, 30 and 500, giving 48 + 30/60 + 500/60000 = 48.50833.
bool ParseCoordField(const char* p, int width, double* degrees) {
    if (width < 2 || (p[0] != '+' && p[0] != '-')) return false;
    // At most 3 + 2 + 3 digits of degrees, minutes and thousandths fit the files; 15 bound the value.
    if (width > 16) return false;
    int64_t v = 0;
    for (int i = 1; i < width; ++i) {
        if (!IsDigit(p[i])) return false;
        v = v * 10 + (p[i] - '0');
    }
    const int64_t deg = v / 100000, minutes = (v % 100000) / 1000, thousandths = v % 1000;
    double d = double(deg) + double(minutes) / 60.0 + double(thousandths) / 60000.0;
    Store(degrees, p[0] == '-' ? -d : d);
    return true;
}

// Four digits of year, then five of number: "000700042" gives 7 and 42.
bool ParseNtoMField(const char* p, int width, uint32_t* year, uint32_t* number) {
    if (width != 9) return false;
    uint32_t y = 0, n = 0;
    for (int i = 0; i < 9; ++i) {
        if (!IsDigit(p[i])) return false;
        if (i < 4) y = y * 10 + uint32_t(p[i] - '0');
        else n = n * 10 + uint32_t(p[i] - '0');
    }
    Store(year, y);
    Store(number, n);
    return true;
}

// Strips non-digits at both ends, and what lies between must be all digits. "AB123C" gives 123.
// "A1B2", an id without digits, or a value above 0x7FFFFFFF gives -1.
int32_t ParseNumberInId(const char* id, int length) {
    int b = 0, e = length;
    while (b < e && !IsDigit(id[b])) ++b;
    while (e > b && !IsDigit(id[e - 1])) --e;
    if (b == e) return -1;
    int64_t v = 0;
    for (int i = b; i < e; ++i) {
        if (!IsDigit(id[i])) return -1;
        v = v * 10 + (id[i] - '0');
        if (v > 0x7FFFFFFF) return -1;
    }
    return int32_t(v);
}

// The trimmed text is compared through EqualsNoCase. Any other text gives 0.
int32_t ParseProductType(const char* p, int width) {
    const std::string s = TrimField(p, width, true, true);
    if (EqualsNoCase(s.c_str(), "HCRF_A")) return 1;
    if (EqualsNoCase(s.c_str(), "HCRF_B")) return 2;
    if (EqualsNoCase(s.c_str(), "HCRF_Z")) return 3;
    return 0;
}

// Two three-digit numbers, with spaces read as zeros, each reduced modulo 256: "  5300" gives 5
// and 44.
bool ParseDigitPair(const char* p, int width, uint8_t* first, uint8_t* second) {
    if (width != 6) return false;
    int v[2] = {0, 0};
    for (int i = 0; i < 6; ++i) {
        const char c = p[i] == ' ' ? '0' : p[i];
        if (!IsDigit(c)) return false;
        v[i / 3] = v[i / 3] * 10 + (c - '0');
    }
    *first = uint8_t(v[0] % 256);
    *second = uint8_t(v[1] % 256);
    return true;
}

// Feeds zlib's crc32 in chunks of at most 0x40000000 bytes, which gives the same result as one
// call over the whole range. Pass 0 as crc to start a fresh value.
uint32_t Crc32Update(uint32_t crc, const void* data, std::size_t length) {
    const Bytef* p = static_cast<const Bytef*>(data);
    uLong c = crc;
    // zlib takes at most a uInt per call.
    while (length > 0) {
        const uInt n = length > 0x40000000u ? 0x40000000u : uInt(length);
        c = crc32(c, p, n);
        p += n;
        length -= n;
    }
    return uint32_t(c);
}

// Strips non-digits at both ends, left-pads with zeros to five characters and keeps the first
// three. "AB123C" gives "00123", then "001"; "X123456" gives "123". Inner non-digits are kept, and
// a null or digitless id gives "000".
std::string ChartFolderGroup(const char* chartId) {
    std::string id = chartId ? chartId : "";
    size_t e = id.size();
    while (e > 0 && !IsDigit(id[e - 1])) --e;
    size_t b = 0;
    while (b < e && !IsDigit(id[b])) ++b;
    std::string core = id.substr(b, e - b);
    while (core.size() < 5) core.insert(core.begin(), '0');
    return core.substr(0, 3);
}

// Rejects null, empty, "." and "..", control characters and the characters Windows forbids in file
// names, so an accepted id is a single path component.
bool IsSafeChartId(const char* chartId) {
    if (!chartId || !*chartId) return false;
    if (std::strcmp(chartId, ".") == 0 || std::strcmp(chartId, "..") == 0) return false;
    for (const char* c = chartId; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x20 || u == 0x7F || *c == '\\' || *c == '/' || *c == ':' || *c == '*' || *c == '?' ||
            *c == '"' || *c == '<' || *c == '>' || *c == '|')
            return false;
    }
    return true;
}

// A null on either side compares as an empty string. The comparison itself is the one
// StringBuffer::equals makes.
bool EqualsNoCase(const char* a, const char* b) {
    StringBuffer s(a ? a : "");
    return s.equals(b ? b : "");
}

// Inverse of ParseCodeField: bytes are read low first and stop at the first zero byte, so 0x434D
// gives "MC".
std::string CodeText(uint32_t code) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = char((code >> (8 * i)) & 0xFF);
        if (!c) break;
        s.push_back(c);
    }
    return s;
}

}  // namespace rasterdb
