// Owners of the OLE Automation values that cross COM boundaries: a BSTR, a
// VARIANT and a SAFEARRAY each have exactly one owner that frees them once.
// They are move-only on purpose: a copy of a raw BSTR or VARIANT that frees
// on destruction is the classic double free. Copies are explicit (`Copy`).
//
// Text: BSTRs are UTF-16; `ansi()` and `FromAnsi` convert through the
// system's 8-bit code page (Windows-1251), `utf8()` and `FromUtf8` are for
// text that meets Linux (terminals, file names). A null BSTR reads as "".
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/automation.h"
#include "platform/oleauto.h"

namespace zl {

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text);
    static Bstr FromUtf8(std::string_view utf8);
    static Bstr FromAnsi(std::string_view ansi);
    // Takes over a BSTR already allocated by SysAllocString*.
    static Bstr Attach(BSTR b) {
        Bstr r;
        r.b_ = b;
        return r;
    }

    Bstr(Bstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
    Bstr& operator=(Bstr&& o) noexcept {
        if (this != &o) {
            reset();
            b_ = std::exchange(o.b_, nullptr);
        }
        return *this;
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { reset(); }

    BSTR get() const { return b_; }
    // Out-parameter address; frees what was held first.
    BSTR* put() {
        reset();
        return &b_;
    }
    BSTR Detach() { return std::exchange(b_, nullptr); }
    void reset() {
        if (BSTR b = std::exchange(b_, nullptr)) SysFreeString(b);
    }
    Bstr Copy() const { return Bstr(view()); }

    UINT length() const { return b_ ? SysStringLen(b_) : 0; }
    bool empty() const { return length() == 0; }
    std::u16string_view view() const { return {b_ ? b_ : u"", length()}; }
    std::string utf8() const;
    std::string ansi() const;

private:
    BSTR b_ = nullptr;
};

// Null-safe readings of a BSTR the caller does not own.
std::string BstrToUtf8(BSTR b);
std::string BstrToAnsi(BSTR b);
std::u16string_view BstrView(BSTR b);
// A path in the code page's form, its names the code page cannot hold given
// by their aliases (zl::Utf16PathToAnsi); empty when such a name does not
// exist, since the code page cannot make it.
std::string BstrPathToAnsi(BSTR b);

class Variant {
public:
    Variant() { VariantInit(&v_); }
    explicit Variant(LONG value) : Variant() {
        v_.vt = VT_I4;
        v_.lVal = value;
    }
    explicit Variant(double value) : Variant() {
        v_.vt = VT_R8;
        v_.dblVal = value;
    }
    explicit Variant(Bstr&& text) : Variant() {
        v_.vt = VT_BSTR;
        v_.bstrVal = text.Detach();
    }
    static Variant Bool(bool value) {
        Variant r;
        r.v_.vt = VT_BOOL;
        r.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return r;
    }
    static Variant FromUtf8(std::string_view utf8) { return Variant(Bstr::FromUtf8(utf8)); }
    // Takes over a VARIANT (the source is left VT_EMPTY).
    static Variant Attach(VARIANT& v) {
        Variant r;
        r.v_ = v;
        VariantInit(&v);
        return r;
    }

    Variant(Variant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
    Variant& operator=(Variant&& o) noexcept {
        if (this != &o) {
            VariantClear(&v_);
            v_ = o.v_;
            VariantInit(&o.v_);
        }
        return *this;
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&v_); }

    VARIANT* ptr() { return &v_; }
    const VARIANT* ptr() const { return &v_; }
    // Out-parameter address; clears what was held first.
    VARIANT* put() {
        VariantClear(&v_);
        return &v_;
    }
    VARIANT Detach() {
        VARIANT r = v_;
        VariantInit(&v_);
        return r;
    }
    // A deep copy (VariantCopy); VT_EMPTY when the value cannot be copied.
    Variant Copy() const;
    VARTYPE vt() const { return v_.vt; }

private:
    VARIANT v_;
};

class SafeArray {
public:
    SafeArray() = default;
    static SafeArray Attach(SAFEARRAY* a) {
        SafeArray r;
        r.a_ = a;
        return r;
    }
    SafeArray(SafeArray&& o) noexcept : a_(std::exchange(o.a_, nullptr)) {}
    SafeArray& operator=(SafeArray&& o) noexcept {
        if (this != &o) {
            reset();
            a_ = std::exchange(o.a_, nullptr);
        }
        return *this;
    }
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;
    ~SafeArray() { reset(); }

    SAFEARRAY* get() const { return a_; }
    SAFEARRAY** put() {
        reset();
        return &a_;
    }
    SAFEARRAY* Detach() { return std::exchange(a_, nullptr); }
    void reset() {
        if (SAFEARRAY* a = std::exchange(a_, nullptr)) SafeArrayDestroy(a);
    }

private:
    SAFEARRAY* a_ = nullptr;
};

}  // namespace zl
