// LookupText: user-visible texts by section and number from the outside text
// server, with the English default built into the caller.  Each deliverable
// names its table once at load (SetTextTable("Marlin.csv", "Marlin")) and
// holds one text server, created on first use, and one 256-byte text buffer
// that holds the last answer.  The base library's symbols are hidden, so
// each deliverable linking it has its own server and buffer.
//
// Not thread-safe by design: the callers run on the host's user-interface
// thread.  A caller that needs a text beyond the next lookup copies it.
#pragma once

#include "platform/wintypes.h"

namespace toolkit::base {
// The deliverable's table file and module name; until it is set every lookup
// gives its default text.
void SetTextTable(const char* tableFile, const char* moduleName);

// The translation of (section, number), or the default (null gives the empty
// text), cut to 255 characters.  The pointer is the module's text buffer,
// valid until the next lookup.
const char* LookupText(const char* section, LONG number, const char* defaultText);

// As LookupText for a text used as a printf format: the translation is taken
// only when its conversions match the default's one for one (so the caller's
// arguments fit it), else the default.
const char* LookupFormat(const char* section, LONG number, const char* defaultFormat);

// True when both formats hold the same conversions in the same order (flags
// and widths aside; "*" widths count); a "%n" in either never matches.
bool SameConversions(const char* a, const char* b);

// Inside a scope, each text (section, number and default) is asked of the
// server once and answered again from what that first lookup gave: a call
// that fills thousands of rows looks its few texts up once, not once a row
// (without a table every lookup creates and opens a server anew).  Scopes
// nest; the outermost one's memo serves until it ends.  Outside any scope
// every lookup asks the server.
class TextLookupScope {
public:
    TextLookupScope();
    ~TextLookupScope();
    TextLookupScope(const TextLookupScope&) = delete;
    TextLookupScope& operator=(const TextLookupScope&) = delete;

private:
    bool outermost_;
};

// Releases the cached server (library unload, DllCanUnloadNow with no live
// object); the next lookup creates a new one.
void ReleaseTextServer();
bool HoldsTextServer();

}  // namespace toolkit::base
