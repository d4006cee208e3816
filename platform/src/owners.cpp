// Conversions of the owners of OLE Automation values.
#include "platform/owners.h"

#include "platform/files.h"

#include <new>

#include "platform/codepage.h"

namespace zl {

// Throws std::bad_alloc for a text over 0x3FFFFFFF UTF-16 units or a failed allocation, so an
// object that is built always holds a string.
Bstr::Bstr(std::u16string_view text) {
    if (text.size() > 0x3FFFFFFF) throw std::bad_alloc();
    b_ = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!b_) throw std::bad_alloc();
}

Bstr Bstr::FromUtf8(std::string_view utf8) { return Bstr(Utf8ToUtf16(utf8)); }
Bstr Bstr::FromAnsi(std::string_view ansi) { return Bstr(AnsiToUtf16(ansi)); }
std::string Bstr::utf8() const { return Utf16ToUtf8(view()); }
std::string Bstr::ansi() const { return Utf16ToAnsi(view()); }

// A null BSTR reads as an empty view; the length comes from SysStringLen rather than a NUL search,
// so NULs inside the string are kept.
std::u16string_view BstrView(BSTR b) { return {b ? b : u"", b ? SysStringLen(b) : 0}; }
std::string BstrToUtf8(BSTR b) { return Utf16ToUtf8(BstrView(b)); }
std::string BstrToAnsi(BSTR b) { return Utf16ToAnsi(BstrView(b)); }
// A path that the ANSI code page cannot reach gives an empty string, never a partial path.
std::string BstrPathToAnsi(BSTR b) {
    bool unreachable = false;
    std::string path = Utf16PathToAnsi(BstrView(b), &unreachable);
    return unreachable ? std::string() : path;
}

// If VariantCopy fails, the copy is reset by VariantInit and comes back empty rather than
// throwing.
Variant Variant::Copy() const {
    Variant r;
    if (FAILED(VariantCopy(r.ptr(), &v_))) VariantInit(r.ptr());
    return r;
}

}  // namespace zl
