// StringBuffer: the base library's owned, growable, zero-terminated 8-bit
// text (Windows-1251), with printf-style formatting, number, wide-text and
// date conversion, case-folded comparison through one fixed table, and a
// tokenizer with a delimiter set and a quote set.
//
// Guarantees: no operation throws; when text() is not null, text()[length()]
// is 0 and capacity() >= length() + 1; a failed allocation leaves the text
// as it was; out-of-range positions are refused as documented per member.
// Growth is exact (to the size asked for), the block never shrinks.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/automation.h"
#include "platform/wintypes.h"

namespace toolkit::base {
// Every character is '0'-'9' (an empty text counts; null does not).
bool isDigits(const char* text);
// As isDigits, and the text is not empty.
bool isDigitText(const char* text);
// -1, 0 or 1; bytes folded through the code page's fold (zl::AnsiToLower,
// the registry's and the database layer's too) only where they differ, so
// "[\]^_" sort before the letters.
// A null text sorts before every text.
int compareNoCase(const char* a, const char* b);
// Over the first n positions: a ending gives -1 (also when b ends there),
// b ending gives 1; 0 after n equal positions.  So 0 means "b begins with
// the first n characters of a".
int compareNoCaseN(const char* a, const char* b, int n);
// As compareNoCaseN; after n equal positions the next character of b must
// be a blank or the terminator, else 1.  n = 0 gives 0.
int compareNoCaseWord(const char* a, const char* b, int n, char terminator);

class StringBuffer {
public:
    StringBuffer();
    StringBuffer(const char* text);  // NOLINT: implicit, as texts pass freely
    StringBuffer(const StringBuffer& other);
    StringBuffer(StringBuffer&& other) noexcept;
    explicit StringBuffer(int value);
    explicit StringBuffer(double value);
    explicit StringBuffer(const OLECHAR* wide);
    StringBuffer(DATE date, const char* datePicture, const char* timePicture);
    StringBuffer(const FILETIME& fileTime, const char* datePicture, const char* timePicture);
    virtual ~StringBuffer();

    StringBuffer& operator=(const StringBuffer& other);
    StringBuffer& operator=(StringBuffer&& other) noexcept;
    StringBuffer& operator=(const char* text);

    // --- setting -----------------------------------------------------------
    // n = -1: the whole zero-terminated text; else exactly n bytes (a zero
    // byte among them ends the text early).  Resets the token position.  A
    // null text makes the text empty and keeps the token position.
    bool assign(const char* text, int n = -1);
    void setInt(int value);
    void setDouble(double value);
    // UTF-16 to the ANSI code page; null gives the empty text.
    void assignWide(const OLECHAR* wide);
    // The text becomes n blanks; the text pointer, null when it cannot grow.
    char* fill(int n);
    // printf-style.  Conversions follow the C library with these additions:
    // %S, %ls, %ws take a UTF-16 (OLECHAR) text and %C, %lc a UTF-16
    // character, converted to the ANSI code page; %n writes nothing.  Length
    // modifiers (hh h l ll j z t L q I I32 I64) read arguments of their own
    // width.  The result is built beside the old text, so arguments may
    // point into this buffer, and the old text stays when memory runs out.
    // A null format leaves the buffer unchanged.
    bool format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool formatV(const char* fmt, va_list args);
    // date 0 = now (local).  Date picture ("dd.MM.yyyy"), then one blank and
    // the time picture ("HH:mm:ss", 24-hour); a null picture skips its part,
    // so a null date picture appends the time to the current text.  A date
    // that cannot be converted gives the empty text.
    bool setDateTime(DATE date, const char* datePicture, const char* timePicture);
    bool setFileTime(const FILETIME& fileTime, const char* datePicture, const char* timePicture);

    // --- editing -----------------------------------------------------------
    StringBuffer& append(const char* text);
    StringBuffer& operator+=(const StringBuffer& other);
    StringBuffer& operator+=(const char* text);
    void appendChar(char c);
    void insert(int position, const char* text);
    void insertChar(int position, char c);
    // Removes [from, to) when from < to, from < length and to <= length.
    void remove(int from, int to);
    // Cuts at position 0..length; other positions do nothing.
    void truncate(int position);
    // mode 0 with drop: cut at the first c, c and what follows go.  mode 1:
    // cut at the last c, dropping c when drop is true, keeping it otherwise.
    void cutAtChar(char c, int mode, bool drop);
    StringBuffer& trimLeft(char c);
    StringBuffer& trimRight(char c);
    // index 0..length-1; writing 0 shortens the text to index.
    bool setCharAt(int index, char c);
    // After a caller wrote into data() directly.
    void updateLength();
    // The block holds at least n bytes afterwards; true when a block exists.
    bool grow(int n);

    // --- reading -----------------------------------------------------------
    const char* text() const { return text_; }                 // null until first assigned
    const char* c_str() const { return text_ ? text_ : ""; }   // never null
    char* data() { return text_; }
    int length() const { return length_; }
    int capacity() const { return capacity_; }
    int tokenPosition() const { return tokenPosition_; }
    bool isEmpty() const { return length_ == 0; }
    char charAt(int index) const;
    int find(char c) const;
    int findLast(char c) const;
    bool equals(const char* other) const;
    int compareN(const char* other, int n) const;
    bool isNumeric() const;
    int toInt() const;

    static StringBuffer concat(const StringBuffer& a, const StringBuffer& b);
    static StringBuffer concat(const StringBuffer& a, const char* b);
    // The text after the last "\" or "/" of a path (the whole text when none).
    static StringBuffer fileName(const char* path);

    // --- tokenizer ---------------------------------------------------------
    // Copies both sets, token position 0.  A null or empty delimiter set
    // changes nothing; a null or empty quote set keeps the old quote set.
    void setDelimiters(const char* delimiters, const char* quotes = nullptr);
    // The n-th token from the token position (n = 1: the next one); the
    // position moves to its end.  Empty text when the text runs out (the
    // position then stays).
    StringBuffer nextToken(int n = 1);
    // Non-empty tokens of the whole text; 0 without a delimiter set.
    int countTokens() const;

private:
    void clear();
    bool replaceText(const char* text, int n);  // copy [text, text+n) in, aliasing allowed
    int scanToken(int position, int* start) const;
    bool isDelimiter(char c) const;
    bool isQuote(char c) const;

    char* text_ = nullptr;
    char* delimiters_ = nullptr;
    char* quotes_ = nullptr;
    std::int32_t length_ = 0;
    std::int32_t capacity_ = 0;
    std::int32_t tokenPosition_ = 0;
};

StringBuffer operator+(const StringBuffer& a, const StringBuffer& b);
StringBuffer operator+(const StringBuffer& a, const char* b);

// Formats a SYSTEMTIME with a date or time picture (d dd ddd dddd M MM MMM
// MMMM y yy yyyy g gg; h hh H HH m mm s ss t tt; 'quoted' text).  hour24
// forces the 24-hour clock for h and hh.  Writes at most max - 1 characters
// and a zero; returns the number written.
int FormatPicture(const SYSTEMTIME& st, const char* picture, bool hour24, char* out, int max);

}  // namespace toolkit::base
