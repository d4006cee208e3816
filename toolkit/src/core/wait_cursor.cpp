// The module-wide nested wait cursor.  Only the outermost begin saves the
// cursor it replaced, and only the end that closes that period restores it,
// so nested busy periods never flicker back to the arrow in between.
#include "platform/windows.h"
#include "toolkit/class_record.h"

namespace toolkit {
namespace {

int g_waitDepth = 0;
HCURSOR g_savedCursor = 0;

}  // namespace

void SetWaitCursor(bool begin) {
    g_waitDepth += begin ? 1 : -1;
    if (g_waitDepth <= 0) {
        g_waitDepth = 0;
        SetCursor(g_savedCursor);
        return;
    }
    const HCURSOR previous = SetCursor(LoadCursorA(0, IDC_WAIT));
    if (begin && g_waitDepth == 1) g_savedCursor = previous;
}

}  // namespace toolkit
