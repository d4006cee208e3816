// The clipboard's text as a test sets and reads it (what a user copied
// before pasting, and what a cut or copy left there).
#pragma once

#include <cstring>
#include <string>

#include "platform/globalmem.h"
#include "platform/windows.h"

namespace testsupport {

// Puts `text` on the clipboard as CF_TEXT; false when the clipboard cannot be opened.
inline bool PutClipboardText(const char* text) {
    if (!OpenClipboard(0)) return false;
    EmptyClipboard();
    const size_t size = std::strlen(text) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), text, size);
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
    return true;
}

// The clipboard's CF_TEXT; empty when it holds none.
inline std::string ClipboardText() {
    std::string out;
    if (!OpenClipboard(0)) return out;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        out = static_cast<const char*>(GlobalLock(HGLOBAL(h)));
        GlobalUnlock(HGLOBAL(h));
    }
    CloseClipboard();
    return out;
}

}  // namespace testsupport
