// StringBuffer: owned 8-bit text with formatting, conversion, case-folded
// comparison and a tokenizer.  See StringBuffer.h for the guarantees.
//
// Formatting walks the format itself and hands each conversion, with the
// argument read at the width its length modifier names, to a bounded
// snprintf call into a scratch block that grows when a result does not fit.
// So nothing is ever written past a block, whatever the values are, and
// the buffer's own text is replaced only once the whole result stands.
#include "toolkit/base/StringBuffer.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/base/Alloc.h"
#include "platform/codepage.h"
#include "platform/oleauto.h"
#include "platform/systime.h"

namespace toolkit::base {
namespace {

// Owns one heap block of 8-bit text with its length and capacity, plus optional delimiter and
// quote sets and a read position used by the tokenizer. Every text change goes through grow, which
// keeps the block zero-filled past the text, and replacements go through assign and replaceText,
// which cope with a source lying inside the buffer's own block. Formatting builds the whole result
// in a FormatOut before assigning it, and comparisons fold both sides through the code page.
// kMaxLength caps every length so that a length plus its terminator still fits a signed 32-bit
// int.
constexpr std::int64_t kMaxLength = INT32_MAX - 1;  // lengths are signed 32-bit

// The code page's own fold, the one the registry, file names and the
// database layer use, so that texts equal there are equal here too.
inline unsigned char Fold(char c) { return static_cast<unsigned char>(zl::AnsiToLower(c)); }

}  // namespace

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

bool isDigits(const char* text) {
    if (!text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    // The empty text reaches here too and counts as digits.
    return true;
}

// Unlike isDigits, rejects the empty text.
bool isDigitText(const char* text) { return text && *text && isDigits(text); }

int compareNoCase(const char* a, const char* b) {
    // Null sorts before any text, and two nulls are equal. Only -1, 0 or 1 is returned.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        const char ca = *a, cb = *b;
        // Characters are folded only when their raw bytes differ, so equal bytes, terminator
        // included, need no fold.
        if (ca != cb) {
            const unsigned char fa = Fold(ca), fb = Fold(cb);
            if (fa != fb) return fa < fb ? -1 : 1;
        } else if (ca == 0) {
            return 0;
        }
    }
}

// Null counts as empty. Returns 0 only when the first n characters all exist and match after
// folding; if a text ends within n, the result is -1 when a ends first or both end together, and 1
// when only b does.
int compareNoCaseN(const char* a, const char* b, int n) {
    if (!a) a = "";
    if (!b) b = "";
    for (int i = 0; i < n; ++i) {
        if (a[i] == 0) return -1;
        if (b[i] == 0) return 1;
        const unsigned char fa = Fold(a[i]), fb = Fold(b[i]);
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    return 0;
}

// Tests whether a's first n characters begin b as a whole word: b's next character must be a blank
// or the terminator, e.g. a set with n 3 gives 0 for b set x and 1 for b settle. n of zero or less
// always matches.
int compareNoCaseWord(const char* a, const char* b, int n, char terminator) {
    if (n <= 0) return 0;
    const int r = compareNoCaseN(a, b, n);
    if (r != 0) return r;
    // b[n] exists here, because a match of n characters means b holds at least n.
    const char next = b[n];
    return (next == ' ' || next == terminator) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Formatting engine
// ---------------------------------------------------------------------------
namespace {

// Growing output: a stack block first, the heap when it does not fit.
class FormatOut {
public:
    FormatOut() = default;
    FormatOut(const FormatOut&) = delete;
    FormatOut& operator=(const FormatOut&) = delete;
    // Only a heap block is freed; the stack block belongs to the object.
    ~FormatOut() {
        if (p_ != stack_) toolkit::base::Free(p_);
    }

    bool failed() const { return failed_; }
    const char* data() const { return p_; }
    std::size_t size() const { return len_; }

    // Room for `extra` more characters and a terminating zero.
    bool reserve(std::size_t extra) {
        // A failure is sticky: after it every reserve, put and item does nothing, and FormatInto
        // reports the whole result as failed.
        if (failed_) return false;
        // need counts the terminator, so a block is never filled to its last byte.
        const std::size_t need = len_ + extra + 1;
        if (extra > std::size_t(kMaxLength) || need > std::size_t(kMaxLength) + 1) return fail();
        if (need <= cap_) return true;
        // Capacity doubles, but rises at least to need and at most to kMaxLength+1, e.g. 512 with
        // need 700 becomes 1024, and with need 3000 becomes 3000.
        std::size_t cap = cap_ * 2;
        if (cap < need) cap = need;
        if (cap > std::size_t(kMaxLength) + 1) cap = std::size_t(kMaxLength) + 1;
        char* q;
        // Leaving the stack block needs a fresh allocation and a copy of the text so far; a heap
        // block goes to Realloc.
        if (p_ == stack_) {
            q = static_cast<char*>(toolkit::base::Alloc(cap));
            if (q) std::memcpy(q, p_, len_);
        } else {
            q = static_cast<char*>(toolkit::base::Realloc(p_, cap));
        }
        if (!q) return fail();
        p_ = q;
        cap_ = cap;
        return true;
    }

    // When no room can be had the text is dropped and only the failure flag records it.
    void put(const char* s, std::size_t n) {
        if (!reserve(n)) return;
        std::memcpy(p_ + len_, s, n);
        len_ += n;
    }

    // One bounded snprintf of a single conversion; grows and retries once
    // when the result did not fit.
    template <class T>
    void item(const char* spec, T value) {
        if (failed_) return;
        // At least one byte is free here, because every reserve keeps room for a terminator;
        // snprintf returns the full length it needed even when it cut the output.
        int r = std::snprintf(p_ + len_, cap_ - len_, spec, value);
        if (r < 0) return;  // the C library refused the conversion: nothing written
        // r characters need r+1 bytes, so r equal to the room left also means a cut, e.g. 10 bytes
        // left and r 10 grows to len_+11 and formats again.
        if (std::size_t(r) >= cap_ - len_) {
            if (!reserve(std::size_t(r))) return;
            r = std::snprintf(p_ + len_, cap_ - len_, spec, value);
            if (r < 0 || std::size_t(r) >= cap_ - len_) return;
        }
        len_ += std::size_t(r);
    }

private:
    bool fail() {
        failed_ = true;
        return false;
    }

    char stack_[512];
    char* p_ = stack_;
    std::size_t len_ = 0;
    std::size_t cap_ = sizeof stack_;
    bool failed_ = false;
};

// LD stands for long double with floating conversions and for a 64-bit value with integer ones.
enum class LenMod { None, HH, H, L, LL, J, Z, T, LD };

// Builds "%<flags><width>.<precision><lenmod><conv>" for one item.
void BuildSpec(char* spec, std::size_t size, const std::string& flags, long long width, long long precision,
               const char* lenmod, char conv) {
    // e.g. flags -, width 5, precision 2, modifier ll and letter d give %-5.2lld.
    char* p = spec;
    char* const end = spec + size - 8;  // room for the length modifier, letter and zero
    // Digits are gathered lowest first and copied out in reverse; the do loop makes zero still
    // yield 0.
    auto number = [&p, end](long long v) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v > 0 && n < int(sizeof digits));
        while (n > 0 && p < end) *p++ = digits[--n];
    };
    *p++ = '%';
    for (char f : flags)
        if (p < end) *p++ = f;
    // A negative width or precision means none was given.
    if (width >= 0) number(width);
    if (precision >= 0 && p < end) {
        *p++ = '.';
        number(precision);
    }
    while (*lenmod) *p++ = *lenmod++;
    *p++ = conv;
    *p = 0;
}

// Reads arguments in step with the format, so the list must match it. Returns false on a width or
// precision beyond kMaxLength or on output failure, and out may then hold partial text.
bool FormatInto(FormatOut& out, const char* fmt, va_list ap) {
    const char* s = fmt;
    while (*s) {
        if (*s != '%') {
            // A plain-text run is copied whole, up to the next percent sign.
            const char* next = std::strchr(s, '%');
            const std::size_t n = next ? std::size_t(next - s) : std::strlen(s);
            out.put(s, n);
            s += n;
            continue;
        }
        const char* start = s++;
        if (*s == '%') {
            out.put("%", 1);
            ++s;
            continue;
        }
        std::string flags;
        while (*s == '-' || *s == '+' || *s == ' ' || *s == '#' || *s == '0') flags += *s++;
        long long width = -1;
        if (*s == '*') {
            ++s;
            // A negative star width means left-justify with its absolute value, as C does.
            long long w = va_arg(ap, int);
            if (w < 0) {
                flags += '-';
                w = -w;
            }
            width = w;
        } else if (*s >= '0' && *s <= '9') {
            width = 0;
            while (*s >= '0' && *s <= '9') {
                // Accumulation stops once past kMaxLength so the value cannot overflow, and the
                // check below then rejects it.
                if (width <= kMaxLength) width = width * 10 + (*s - '0');
                ++s;
            }
        }
        long long precision = -1;
        if (*s == '.') {
            ++s;
            precision = 0;
            if (*s == '*') {
                ++s;
                const int p = va_arg(ap, int);
                // A negative star precision counts as none given.
                precision = p < 0 ? -1 : p;
            } else {
                while (*s >= '0' && *s <= '9') {
                    if (precision <= kMaxLength) precision = precision * 10 + (*s - '0');
                    ++s;
                }
            }
        }
        // A width or precision beyond what a text may hold cannot succeed.
        if (width > kMaxLength || precision > kMaxLength) return false;

        LenMod len = LenMod::None;
        bool narrow = false, wide = false;
        // Modifiers are read until a character not among them; the last one wins, except that a
        // repeated h or l becomes hh or ll.
        for (bool more = true; more;) {
            switch (*s) {
            case 'F':
            case 'N':  // far/near size prefixes: only when a conversion follows
                if ((s[1] >= 'a' && s[1] <= 'z') || (s[1] >= 'A' && s[1] <= 'Z')) {
                    ++s;
                } else {
                    more = false;
                }
                break;
            case 'h':
                ++s;
                narrow = true;
                len = (len == LenMod::H) ? LenMod::HH : LenMod::H;
                break;
            case 'l':
                ++s;
                wide = true;
                len = (len == LenMod::L) ? LenMod::LL : LenMod::L;
                break;
            case 'w':
                ++s;
                wide = true;
                break;
            case 'q':
            case 'L':
                ++s;
                len = LenMod::LD;
                break;
            case 'j':
                ++s;
                len = LenMod::J;
                break;
            case 'z':
                ++s;
                len = LenMod::Z;
                break;
            case 't':
                ++s;
                len = LenMod::T;
                break;
            case 'I':
                if (s[1] == '6' && s[2] == '4') {
                    s += 3;
                    len = LenMod::LL;
                } else if (s[1] == '3' && s[2] == '2') {
                    s += 3;
                    len = LenMod::None;
                } else {
                    ++s;
                    len = LenMod::T;
                }
                break;
            default:
                more = false;
            }
        }
        const char conv = *s;
        if (conv == 0) {  // a format that ends inside a conversion: kept as it is
            out.put(start, std::size_t(s - start));
            break;
        }
        ++s;
        char spec[96];
        switch (conv) {
        case 'd':
        case 'i': {
            long long v;
            switch (len) {
            case LenMod::HH: v = static_cast<signed char>(va_arg(ap, int)); break;
            case LenMod::H: v = static_cast<short>(va_arg(ap, int)); break;
            case LenMod::L: v = va_arg(ap, long); break;
            case LenMod::LL:
            case LenMod::LD: v = va_arg(ap, long long); break;
            case LenMod::J: v = static_cast<long long>(va_arg(ap, intmax_t)); break;
            case LenMod::Z:
            case LenMod::T: v = static_cast<long long>(va_arg(ap, std::ptrdiff_t)); break;
            default: v = va_arg(ap, int);
            }
            // Each signed value is narrowed to its declared type, then widened to long long, so a
            // single ll spec serves every modifier, e.g. %hhd with 300 prints 44.
            BuildSpec(spec, sizeof spec, flags, width, precision, "ll", conv);
            out.item(spec, v);
            break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long v;
            switch (len) {
            case LenMod::HH: v = static_cast<unsigned char>(va_arg(ap, unsigned)); break;
            case LenMod::H: v = static_cast<unsigned short>(va_arg(ap, unsigned)); break;
            case LenMod::L: v = va_arg(ap, unsigned long); break;
            case LenMod::LL:
            case LenMod::LD: v = va_arg(ap, unsigned long long); break;
            case LenMod::J: v = static_cast<unsigned long long>(va_arg(ap, uintmax_t)); break;
            case LenMod::Z:
            case LenMod::T: v = static_cast<unsigned long long>(va_arg(ap, std::size_t)); break;
            default: v = va_arg(ap, unsigned);
            }
            // The same for unsigned values, e.g. %hx with 0x12345 prints 2345.
            BuildSpec(spec, sizeof spec, flags, width, precision, "ll", conv);
            out.item(spec, v);
            break;
        }
        case 'c':
        case 'C': {
            const int raw = va_arg(ap, int);
            char c;
            // C is wide unless h is given, and c is wide only with l or w. A wide character
            // becomes its code-page byte, or '?' when the conversion yields nothing.
            if ((conv == 'C' && !narrow) || (conv == 'c' && wide)) {
                const std::u16string w(1, static_cast<char16_t>(raw));
                const std::string a = zl::Utf16ToAnsi(w);
                c = a.empty() ? '?' : a[0];
            } else {
                c = static_cast<char>(raw);
            }
            BuildSpec(spec, sizeof spec, flags, width, -1, "", 'c');
            // Passed as the int value of an unsigned char, so bytes above 127 print unchanged.
            out.item(spec, static_cast<int>(static_cast<unsigned char>(c)));
            break;
        }
        case 's':
        case 'S': {
            // The same rule as for characters: S is wide unless h, s is wide only with l or w.
            const bool isWide = (conv == 'S' && !narrow) || (conv == 's' && wide);
            BuildSpec(spec, sizeof spec, flags, width, precision, "", 's');
            if (isWide) {
                const OLECHAR* w = va_arg(ap, const OLECHAR*);
                if (!w) {
                    out.item(spec, "(null)");
                } else {
                    // With a precision, no character beyond it is read.
                    std::size_t n = 0;
                    while ((precision < 0 || n < std::size_t(precision)) && w[n]) ++n;
                    const std::string a = zl::Utf16ToAnsi(std::u16string_view(w, n));
                    out.item(spec, a.c_str());
                }
            } else {
                const char* t = va_arg(ap, const char*);
                // A null narrow text prints (null) instead of being read.
                out.item(spec, t ? t : "(null)");
            }
            break;
        }
        case 'p': {
            void* p = va_arg(ap, void*);
            BuildSpec(spec, sizeof spec, flags, width, -1, "", 'p');
            out.item(spec, p);
            break;
        }
        case 'n':
            // Writing through an argument pointer is refused: nothing written.
            (void)va_arg(ap, void*);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // L or q selects long double; otherwise a double is read, which is how float arguments
            // arrive anyway.
            if (len == LenMod::LD) {
                const long double v = va_arg(ap, long double);
                BuildSpec(spec, sizeof spec, flags, width, precision, "L", conv);
                out.item(spec, v);
            } else {
                const double v = va_arg(ap, double);
                BuildSpec(spec, sizeof spec, flags, width, precision, "", conv);
                out.item(spec, v);
            }
            break;
        default:
            // Unknown conversion: no argument read, the text kept as written.
            out.put(start, std::size_t(s - start));
        }
        // Stops at the first output failure rather than formatting the rest.
        if (out.failed()) return false;
    }
    return !out.failed();
}

}  // namespace

// ---------------------------------------------------------------------------
// StringBuffer
// ---------------------------------------------------------------------------

StringBuffer::StringBuffer() = default;

StringBuffer::StringBuffer(const char* text) { assign(text); }

// Copies the text only: the copy starts with no delimiters, no quotes and position 0. A source
// with no block leaves this one with none.
StringBuffer::StringBuffer(const StringBuffer& other) {
    if (other.text_) assign(other.text_, other.length_);
}

// Takes the block and the whole tokenizer state; the source is left with no block and no sets.
StringBuffer::StringBuffer(StringBuffer&& other) noexcept
    : text_(other.text_),
      delimiters_(other.delimiters_),
      quotes_(other.quotes_),
      length_(other.length_),
      capacity_(other.capacity_),
      tokenPosition_(other.tokenPosition_) {
    other.text_ = other.delimiters_ = other.quotes_ = nullptr;
    other.length_ = other.capacity_ = other.tokenPosition_ = 0;
}

StringBuffer::StringBuffer(int value) { setInt(value); }
StringBuffer::StringBuffer(double value) { setDouble(value); }
StringBuffer::StringBuffer(const OLECHAR* wide) { assignWide(wide); }

StringBuffer::StringBuffer(DATE date, const char* datePicture, const char* timePicture) {
    setDateTime(date, datePicture, timePicture);
}

StringBuffer::StringBuffer(const FILETIME& fileTime, const char* datePicture, const char* timePicture) {
    setFileTime(fileTime, datePicture, timePicture);
}

StringBuffer::~StringBuffer() { clear(); }

void StringBuffer::clear() {
    toolkit::base::Free(text_);
    toolkit::base::Free(delimiters_);
    toolkit::base::Free(quotes_);
    text_ = delimiters_ = quotes_ = nullptr;
    length_ = capacity_ = tokenPosition_ = 0;
}

// A source with no block still leaves this buffer an allocated empty text, through
// assign(nullptr). This buffer's tokenizer sets are kept.
StringBuffer& StringBuffer::operator=(const StringBuffer& other) {
    if (this != &other) {
        if (other.text_) {
            assign(other.text_, other.length_);
        } else {
            assign(nullptr);
        }
    }
    return *this;
}

StringBuffer& StringBuffer::operator=(StringBuffer&& other) noexcept {
    if (this != &other) {
        // Only the text moves; this buffer's tokenizer sets stay its own.
        toolkit::base::Free(text_);
        text_ = other.text_;
        length_ = other.length_;
        capacity_ = other.capacity_;
        // The read position restarts because it referred to the old text.
        tokenPosition_ = 0;
        other.text_ = nullptr;
        other.length_ = other.capacity_ = 0;
    }
    return *this;
}

StringBuffer& StringBuffer::operator=(const char* text) {
    assign(text);
    return *this;
}

// n counts bytes including the terminator. A big enough block is left alone; a new block is
// zero-filled, and growth zero-fills from the text's end, so every byte past the text stays zero.
bool StringBuffer::grow(int n) {
    if (n <= capacity_ && text_) return true;
    if (n < 1) n = 1;
    if (!text_) {
        char* block = static_cast<char*>(toolkit::base::Alloc(std::size_t(n)));
        if (!block) return false;
        std::memset(block, 0, std::size_t(n));
        text_ = block;
        capacity_ = n;
        length_ = 0;
        return true;
    }
    char* block = static_cast<char*>(toolkit::base::Realloc(text_, std::size_t(n)));
    if (!block) return false;  // the old block and its text stay
    std::memset(block + length_, 0, std::size_t(n - length_));
    text_ = block;
    capacity_ = n;
    return true;
}

bool StringBuffer::replaceText(const char* src, int n) {
    // The source lies inside this block: only its offset is kept, because grow may move the block,
    // and memmove then copies within the new one.
    if (text_ && src >= text_ && src < text_ + capacity_) {
        const std::ptrdiff_t offset = src - text_;
        if (!grow(n + 1)) return false;
        std::memmove(text_, text_ + offset, std::size_t(n));
    } else {
        if (!grow(n + 1)) return false;
        if (n) std::memcpy(text_, src, std::size_t(n));
    }
    text_[n] = 0;
    length_ = n;
    return true;
}

bool StringBuffer::assign(const char* text, int n) {
    if (!text) {
        // Null still allocates, giving an empty text rather than no block.
        if (!grow(1)) return false;
        text_[0] = 0;
        length_ = 0;
        return true;
    }
    // n below zero takes the whole text; otherwise at most n characters, stopping early at a zero,
    // e.g. abcdef with 3 gives abc.
    const std::size_t len = n < 0 ? std::strlen(text) : strnlen(text, std::size_t(n));
    if (len > std::size_t(kMaxLength)) return false;
    if (!replaceText(text, int(len))) return false;
    // A new text invalidates the read position.
    tokenPosition_ = 0;
    return true;
}

void StringBuffer::setInt(int value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", value);
    assign(buf);
}

void StringBuffer::setDouble(double value) {
    char buf[64];
    // %g keeps six significant digits, e.g. 1234567.0 becomes 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%g", value);
    assign(buf);
}

// Null gives an empty text; otherwise the UTF-16 text is converted to the code page.
void StringBuffer::assignWide(const OLECHAR* wide) {
    if (!wide) {
        assign(nullptr);
        return;
    }
    const std::string a = zl::Utf16ToAnsi(std::u16string_view(wide));
    assign(a.c_str(), int(a.size()));
}

// Sets n spaces and returns the writable block, which has room for n characters and a terminator;
// after writing through it, updateLength recounts the text. Negative or oversize n returns null
// with the text unchanged.
char* StringBuffer::fill(int n) {
    if (n < 0 || n > kMaxLength || !grow(n + 1)) return nullptr;
    std::memset(text_, ' ', std::size_t(n));
    text_[n] = 0;
    length_ = n;
    tokenPosition_ = 0;
    return text_;
}

bool StringBuffer::format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const bool ok = formatV(fmt, ap);
    va_end(ap);
    return ok;
}

// A copy of the argument list is formatted, so the caller's list stays usable. On any failure the
// old text stays.
bool StringBuffer::formatV(const char* fmt, va_list args) {
    if (!fmt) return false;
    FormatOut out;
    va_list ap;
    va_copy(ap, args);
    const bool ok = FormatInto(out, fmt, ap);
    va_end(ap);
    if (!ok) return false;
    return assign(out.size() ? out.data() : "", int(out.size()));
}

namespace {
// Step 2 and 3 of the date text: date by its picture, then a blank and the
// time by its picture (24-hour); null pictures skip their part.
void FormatSystemTime(StringBuffer& sb, const SYSTEMTIME& st, const char* datePicture, const char* timePicture) {
    if (datePicture) {
        char buf[33];
        toolkit::base::FormatPicture(st, datePicture, false, buf, sizeof buf);
        sb.assign(buf);
    }
    if (timePicture) {
        char buf[33];
        toolkit::base::FormatPicture(st, timePicture, true, buf, sizeof buf);
        // The blank goes in only when the date part produced text.
        if (datePicture && sb.length() > 0) sb.appendChar(' ');
        sb.append(buf);
    }
}
}  // namespace

// A file time that cannot be converted empties the text and returns false.
bool StringBuffer::setFileTime(const FILETIME& fileTime, const char* datePicture, const char* timePicture) {
    SYSTEMTIME st{};
    if (!FileTimeToSystemTime(&fileTime, &st)) {
        assign("");
        return false;
    }
    FormatSystemTime(*this, st, datePicture, timePicture);
    return true;
}

bool StringBuffer::setDateTime(DATE date, const char* datePicture, const char* timePicture) {
    SYSTEMTIME st{};
    // A zero date means the current local time.
    if (date == 0) {
        GetLocalTime(&st);
    } else if (!VariantTimeToSystemTime(date, &st)) {
        assign("");
        return false;
    }
    FormatSystemTime(*this, st, datePicture, timePicture);
    return true;
}

StringBuffer& StringBuffer::append(const char* text) {
    if (!text) return *this;
    // An empty or unallocated buffer takes the text through assign, which also resets the read
    // position.
    if (!text_ || length_ == 0) {
        assign(text);
        return *this;
    }
    const std::size_t add = std::strlen(text);
    if (add == 0) return *this;
    // Text that would pass kMaxLength is dropped whole, with nothing reported.
    if (std::int64_t(length_) + std::int64_t(add) > kMaxLength) return *this;
    // For part of this buffer's own text, the offset survives the grow below even if the block
    // moves, e.g. ab appended to itself gives abab.
    const bool inside = text >= text_ && text < text_ + capacity_;
    const std::ptrdiff_t offset = inside ? text - text_ : 0;
    if (!grow(length_ + int(add) + 1)) return *this;
    std::memmove(text_ + length_, inside ? text_ + offset : text, add);
    length_ += int(add);
    text_[length_] = 0;
    return *this;
}

StringBuffer& StringBuffer::operator+=(const StringBuffer& other) { return append(other.text_); }
StringBuffer& StringBuffer::operator+=(const char* text) { return append(text); }

void StringBuffer::appendChar(char c) {
    // A zero character would end the text early, so it is ignored.
    if (c == 0 || length_ >= kMaxLength) return;
    if (!grow(length_ + 2)) return;
    text_[length_++] = c;
    text_[length_] = 0;
}

void StringBuffer::insert(int position, const char* text) {
    if (!text || position < 0 || position > length_) return;
    if (!text_ || length_ == 0) {
        assign(text);
        return;
    }
    const std::size_t add = std::strlen(text);
    if (add == 0 || std::int64_t(length_) + std::int64_t(add) > kMaxLength) return;
    // A text from inside this buffer is copied first: the move below would change it.
    std::string copy;
    if (text >= text_ && text < text_ + capacity_) {
        copy.assign(text, add);
        text = copy.c_str();
    }
    if (!grow(length_ + int(add) + 1)) return;
    // Shifts the tail with its terminator right by the inserted length, e.g. XY inserted at 1 in
    // abc gives aXYbc.
    std::memmove(text_ + position + add, text_ + position, std::size_t(length_ - position) + 1);
    std::memcpy(text_ + position, text, add);
    length_ += int(add);
}

void StringBuffer::insertChar(int position, char c) {
    if (c == 0 || position < 0 || position > length_ || length_ >= kMaxLength) return;
    if (!grow(length_ + 2)) return;
    std::memmove(text_ + position + 1, text_ + position, std::size_t(length_ - position) + 1);
    text_[position] = c;
    ++length_;
}

// Removes from `from` up to but not including `to`, e.g. abcdef with 1 and 3 gives adef; an empty
// or out-of-range span does nothing.
void StringBuffer::remove(int from, int to) {
    if (!text_ || from < 0 || from >= to || from >= length_ || to > length_) return;
    std::memmove(text_ + from, text_ + to, std::size_t(length_ - to) + 1);
    length_ = int(std::strlen(text_));
}

void StringBuffer::truncate(int position) {
    if (position < 0 || position > length_ || !text_) return;
    text_[position] = 0;
    length_ = position;
}

void StringBuffer::cutAtChar(char c, int mode, bool drop) {
    if (mode == 0 && drop) {
        const int i = find(c);
        if (i >= 0) truncate(i);
    } else if (mode == 1) {
        const int i = findLast(c);
        if (i >= 0) truncate(drop ? i : i + 1);
    }
}

StringBuffer& StringBuffer::trimLeft(char c) {
    if (c == 0 || !text_) return *this;
    int n = 0;
    while (n < length_ && text_[n] == c) ++n;
    if (n) {
        // Shifts the remainder and its terminator left in one move.
        std::memmove(text_, text_ + n, std::size_t(length_ - n) + 1);
        length_ -= n;
    }
    return *this;
}

StringBuffer& StringBuffer::trimRight(char c) {
    if (c == 0 || !text_) return *this;
    while (length_ > 0 && text_[length_ - 1] == c) text_[--length_] = 0;
    return *this;
}

bool StringBuffer::setCharAt(int index, char c) {
    if (!text_ || index < 0 || index >= length_) return false;
    text_[index] = c;
    // Writing a zero shortens the text to end there.
    if (c == 0) length_ = index;
    return true;
}

void StringBuffer::updateLength() {
    if (!text_) {
        length_ = 0;
        return;
    }
    // Scans at most capacity-1 bytes and then terminates, so text written through fill's block
    // without a zero still ends inside it.
    length_ = int(strnlen(text_, std::size_t(capacity_ > 0 ? capacity_ - 1 : 0)));
    text_[length_] = 0;
}

char StringBuffer::charAt(int index) const {
    return (text_ && index >= 0 && index < length_) ? text_[index] : 0;
}

int StringBuffer::find(char c) const {
    if (!text_ || length_ == 0) return -1;
    const void* p = std::memchr(text_, c, std::size_t(length_));
    return p ? int(static_cast<const char*>(p) - text_) : -1;
}

int StringBuffer::findLast(char c) const {
    for (int i = length_ - 1; i >= 0; --i)
        if (text_[i] == c) return i;
    return -1;
}

bool StringBuffer::equals(const char* other) const {
    // Case-insensitive; a null on either side, or a buffer with no block, is never equal.
    return text_ && other && compareNoCase(text_, other) == 0;
}

int StringBuffer::compareN(const char* other, int n) const { return compareNoCaseN(c_str(), other, n); }

// Digits and dots only: 1.5 and even 1.2.3 pass, while a sign or a blank fails.
bool StringBuffer::isNumeric() const {
    if (!text_ || length_ == 0) return false;
    for (int i = 0; i < length_; ++i)
        if ((text_[i] < '0' || text_[i] > '9') && text_[i] != '.') return false;
    return true;
}

int StringBuffer::toInt() const {
    if (!isNumeric()) return 0;
    errno = 0;
    // strtol stops at the first dot, so 12.9 gives 12.
    const long v = std::strtol(text_, nullptr, 10);
    // Values past INT_MAX are clamped to it.
    if (v > INT_MAX) return INT_MAX;
    return int(v);
}

StringBuffer StringBuffer::concat(const StringBuffer& a, const StringBuffer& b) { return concat(a, b.text_); }

StringBuffer StringBuffer::concat(const StringBuffer& a, const char* b) {
    StringBuffer r(a);
    r.append(b);
    return r;
}

// Keeps what follows the last backslash or slash, e.g. C:\dir/file.txt gives file.txt; a path
// ending in a separator gives an empty text.
StringBuffer StringBuffer::fileName(const char* path) {
    if (!path) return StringBuffer("");
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return StringBuffer(name);
}

StringBuffer operator+(const StringBuffer& a, const StringBuffer& b) { return StringBuffer::concat(a, b); }
StringBuffer operator+(const StringBuffer& a, const char* b) { return StringBuffer::concat(a, b); }

// --- tokenizer ---------------------------------------------------------------

void StringBuffer::setDelimiters(const char* delimiters, const char* quotes) {
    // Null or empty delimiters leave both sets unchanged. Both copies are made before either old
    // set is freed, so a failed allocation changes nothing; a null or empty quote set keeps the
    // previous one.
    if (!delimiters || !*delimiters) return;
    const std::size_t dn = std::strlen(delimiters) + 1;
    char* d = static_cast<char*>(toolkit::base::Alloc(dn));
    if (!d) return;
    std::memcpy(d, delimiters, dn);
    char* q = nullptr;
    if (quotes && *quotes) {
        const std::size_t qn = std::strlen(quotes) + 1;
        q = static_cast<char*>(toolkit::base::Alloc(qn));
        if (!q) {
            toolkit::base::Free(d);
            return;
        }
        std::memcpy(q, quotes, qn);
    }
    toolkit::base::Free(delimiters_);
    delimiters_ = d;
    if (q) {
        toolkit::base::Free(quotes_);
        quotes_ = q;
    }
    // The read position restarts because token bounds depend on the sets.
    tokenPosition_ = 0;
}

// Zero is excluded because strchr would match the terminator.
bool StringBuffer::isDelimiter(char c) const { return c != 0 && delimiters_ && std::strchr(delimiters_, c); }
bool StringBuffer::isQuote(char c) const { return c != 0 && quotes_ && std::strchr(quotes_, c); }

// Skips leading delimiters, stores where the token starts, then reads to the first delimiter
// outside quotes and returns that end. Any quote character toggles the quoted state and stays in
// the token, e.g. with delimiter , and quote " the text a,"b,c",d yields a, "b,c" and d. start
// equals the result when only delimiters remain.
int StringBuffer::scanToken(int position, int* start) const {
    int i = position;
    while (i < length_ && isDelimiter(text_[i])) ++i;
    *start = i;
    bool quoted = false;
    while (i < length_) {
        const char c = text_[i];
        if (!quoted && isDelimiter(c)) break;
        if (isQuote(c)) quoted = !quoted;
        ++i;
    }
    return i;
}

// Returns the n-th token after the read position, so 1 means the next one, and moves the position
// to its end, e.g. at 0 in a b c with a blank delimiter, 2 gives b and leaves the position after
// it. With no delimiter set, the rest of the text is one token.
StringBuffer StringBuffer::nextToken(int n) {
    StringBuffer result("");
    if (n < 1 || !text_) return result;
    // Clamped into the text so a stale position cannot index outside it.
    int pos = tokenPosition_ < 0 ? 0 : (tokenPosition_ > length_ ? length_ : tokenPosition_);
    int start = pos, end = pos;
    for (int k = 0; k < n; ++k) {
        end = scanToken(pos, &start);
        if (start == end) return result;  // the text ran out: position stays
        pos = end;
    }
    // The position moves only once the token is held: after a failed
    // allocation the same token is read again.
    if (!result.assign(text_ + start, end - start)) return StringBuffer("");
    tokenPosition_ = end;
    return result;
}

// Counts from the start of the text, independent of the read position; with no delimiter set it
// returns 0.
int StringBuffer::countTokens() const {
    if (!text_ || length_ == 0 || !delimiters_) return 0;
    int count = 0, pos = 0, start = 0;
    while (pos < length_) {
        const int end = scanToken(pos, &start);
        if (end > start) ++count;
        // Ends the loop if a scan makes no progress.
        if (end == pos) break;
        pos = end;
    }
    return count;
}

}  // namespace toolkit::base
