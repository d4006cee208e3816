/*
 * Checks that the platform's Windows-named types have the expected widths, and that its HRESULT,
 * LPARAM and RGB macros build the expected values.
 */
#include "platform/com.h"
#include "platform/com_ptr.h"
#include "platform/wintypes.h"

#include <gtest/gtest.h>

TEST(WinTypes, WidthsMatchTheirWindowsMeaning) {
    static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(WORD) == 2);
    static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));
    // Handles stay four bytes even where pointers are wider.
    static_assert(sizeof(HWND) == 4 && sizeof(HDC) == 4);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), HRESULT(0x80070050u));
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    // WORD(-5) puts 0xFFFB in the low word, which must read back as -5, so x is taken as signed.
    EXPECT_EQ(GET_X_LPARAM(MAKELPARAM(WORD(-5), 7)), -5);
    EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
}
