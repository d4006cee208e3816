// The outside text server as its callers see it: the class LocalizedTextServer
// and its dual interface ILocalizedTextServer.  Callers use two members:
// Open (vtable slot 10) and GetText (slot 11).
//
// The stand-in (outside/textserver) reads a module's text table, a CSV file
// named by Open (for example "Marlin.csv"), from the folder named by the
// environment variable ZL_TEXT_FOLDER or, without it, by the REG_SZ value
// "Folder" of HKLM "SOFTWARE\Zelmar\LocalizedTextServer".  Table layout:
// UTF-8 text, one text per line, "section;number;text" (the text is the
// rest of the line and may hold ";"; "\n", "\t" and "\\" stand for a line
// feed, a tab and a backslash); blank lines and lines starting with "#" are
// skipped; a line that does not parse is skipped.  A table that holds a
// NUL byte is no text (a spreadsheet's workbook, a table saved as UTF-16,
// another binary file): Open refuses it with LocalizedTextServer_E_NOTTEXT,
// as it refuses a table it cannot read, and no text of it is given.
//
// Failure points (platform/faults.h): "textserver.open" makes Open fail,
// "textserver.gettext" makes GetText answer the armed HRESULT and no text.
#pragma once

#include "platform/com.h"

// {EAA164D5-EB9A-42ED-8D4D-877C786060C8}
inline constexpr CLSID CLSID_LocalizedTextServer{
    0xEAA164D5, 0xEB9A, 0x42ED, {0x8D, 0x4D, 0x87, 0x7C, 0x78, 0x60, 0x60, 0xC8}};

// Open's answer for a table that is no text:
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA).
inline constexpr HRESULT LocalizedTextServer_E_NOTTEXT = static_cast<HRESULT>(0x8007000D);

struct ILocalizedTextServer : IDispatch {
    ZL_IID(0x33D893AC, 0xEAA9, 0x4EE9, 0x9B, 0x51, 0x45, 0x7C, 0x79, 0xCA, 0xFC, 0x80);
    // Slots 7 to 9: members the system never calls (E_NOTIMPL here).
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    // Slot 10: opens the table; 0 on success.  reserved is 0.
    virtual HRESULT Open(LONG reserved, BSTR tableFile, BSTR moduleName) = 0;
    // Slot 11: the text for (section, number) as a new BSTR, or null when the
    // table has none (S_FALSE) or no table is open.
    virtual HRESULT GetText(BSTR section, LONG number, BSTR* text) = 0;
};
