// System texts of HRESULTs and Win32 codes.
#include <gtest/gtest.h>

#include "platform/errortext.h"
#include "platform/lasterror.h"

namespace {
// A code no table knows.
constexpr HRESULT kUnknownCode = HRESULT(0x80041234u);
}  // namespace

// Each case pairs a code with the exact text zl::ErrorText must return, with no trailing CR LF.
// The last case shows that a code without a system text becomes "Unknown error " followed by its
// eight hex digits.
TEST(ErrorText, KnownCodes) {
    struct Case {
        HRESULT hr;
        const char* text;
    } cases[] = {
        {S_OK, "The operation completed successfully."},
        {E_FAIL, "Unspecified error"},
        {E_INVALIDARG, "The parameter is incorrect."},
        {E_POINTER, "Invalid pointer"},
        {E_NOTIMPL, "Not implemented"},
        {E_ACCESSDENIED, "Access is denied."},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_NOINTERFACE, "No such interface supported"},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {DISP_E_TYPEMISMATCH, "Type mismatch."},
        {DISP_E_OVERFLOW, "Out of present range."},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified."},
        {HRESULT(ERROR_PATH_NOT_FOUND), "The system cannot find the path specified."},
        {kUnknownCode, "Unknown error 0x80041234"},
    };
    // EXPECT_EQ does not stop the test when it fails, so each mismatch is reported and the loop
    // goes on through the remaining cases.
    for (const Case& c : cases) EXPECT_EQ(zl::ErrorText(c.hr), c.text);
}

TEST(FormatMessage, SystemTextsEndWithCrLf) {
    constexpr DWORD kFlags =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and stores its address
    // through the buffer argument, hence &text cast to LPSTR. The returned count leaves out the
    // terminating NUL, as the strlen check confirms.
    DWORD n = FormatMessageA(kFlags, nullptr, DWORD(E_OUTOFMEMORY), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "Not enough memory resources are available to complete this operation.\r\n");
    EXPECT_EQ(n, std::strlen(text));
    // LocalFree returns null when it succeeds.
    EXPECT_EQ(LocalFree(text), nullptr);

    char buf[8];
    // "Access is denied.\r\n" needs 19 characters plus the NUL, so an 8-byte buffer makes the call
    // return 0.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buf, sizeof buf, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char big[128];
    n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, big, sizeof big, nullptr);
    // The text is built from the returned count of n characters rather than read up to its
    // terminator.
    EXPECT_EQ(std::string(big, n), "Access is denied.\r\n");

    EXPECT_EQ(FormatMessageA(kFlags, nullptr, DWORD(kUnknownCode), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "x", 0, 0, big, sizeof big, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
