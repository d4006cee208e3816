// English system texts for HRESULTs and Win32 error codes.
//
// One table holds the codes the system reports; an HRESULT built from a
// Win32 code (facility 7) shares the Win32 text.  Unknown codes have no text:
// FormatMessageA fails for them as the system does, and ErrorText names the
// number instead so that a log line always says something.
#include "platform/errortext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/lasterror.h"

namespace {

// A code and its text. Both tables are scanned linearly, and the first match wins.
struct Entry {
    DWORD code;
    const char* text;
};

// Win32 codes (looked up by the low word of a facility-7 HRESULT too).
constexpr Entry kWin32[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT_ERROR, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_INVALID_ADDRESS, "Attempt to access invalid address."},
    {ERROR_ARITHMETIC_OVERFLOW, "Arithmetic result exceeded 32 bits."},
    {ERROR_OPERATION_ABORTED,
     "The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
};

// HRESULTs of the other facilities.
constexpr Entry kHresults[] = {
    {DWORD(E_NOTIMPL), "Not implemented"},
    {DWORD(E_NOINTERFACE), "No such interface supported"},
    {DWORD(E_POINTER), "Invalid pointer"},
    {DWORD(E_ABORT), "Operation aborted"},
    {DWORD(E_FAIL), "Unspecified error"},
    {DWORD(E_UNEXPECTED), "Catastrophic failure"},
    {DWORD(CLASS_E_NOAGGREGATION), "Class does not support aggregation (or class object is remote)"},
    {DWORD(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class"},
    {DWORD(REGDB_E_READREGDB), "Could not read key from registry"},
    {DWORD(REGDB_E_WRITEREGDB), "Could not write key to registry"},
    {DWORD(REGDB_E_CLASSNOTREG), "Class not registered"},
    {DWORD(CO_E_NOTINITIALIZED), "CoInitialize has not been called."},
    {DWORD(CO_E_CLASSSTRING), "Invalid class string"},
    {DWORD(CO_E_DLLNOTFOUND), "DLL for class not found"},
    {DWORD(CO_E_ERRORINDLL), "Error in the DLL"},
    {DWORD(RPC_E_CHANGED_MODE), "Cannot change thread mode after it is set."},
    {DWORD(RPC_E_DISCONNECTED), "The object invoked has disconnected from its clients."},
    {DWORD(RPC_E_WRONG_THREAD), "The application called an interface that was marshalled for a different thread."},
    {DWORD(DISP_E_UNKNOWNINTERFACE), "Unknown interface."},
    {DWORD(DISP_E_MEMBERNOTFOUND), "Member not found."},
    {DWORD(DISP_E_PARAMNOTFOUND), "Parameter not found."},
    {DWORD(DISP_E_TYPEMISMATCH), "Type mismatch."},
    {DWORD(DISP_E_UNKNOWNNAME), "Unknown name."},
    {DWORD(DISP_E_NONAMEDARGS), "No named arguments."},
    {DWORD(DISP_E_BADVARTYPE), "Bad variable type."},
    {DWORD(DISP_E_EXCEPTION), "Exception occurred."},
    {DWORD(DISP_E_OVERFLOW), "Out of present range."},
    {DWORD(DISP_E_BADINDEX), "Invalid index."},
    {DWORD(DISP_E_ARRAYISLOCKED), "Memory is locked."},
    {DWORD(DISP_E_BADPARAMCOUNT), "Invalid number of parameters."},
    {DWORD(DISP_E_PARAMNOTOPTIONAL), "Parameter not optional."},
    {DWORD(DISP_E_DIVBYZERO), "Division by zero."},
    {DWORD(TYPE_E_ELEMENTNOTFOUND), "Element not found."},
    {0x80040007u, "Uninitialized object"},  // OLE_E_BLANK
    {0x80040201u, "The classes could not be registered or unregistered in the registry"},  // SELFREG_E_CLASS
    {0x80040E38u, "Row cannot be located for updating. Some values may have been changed since it was last read."},
};

template <std::size_t N>
const char* Find(const Entry (&table)[N], DWORD code) {
    for (const Entry& e : table)
        if (e.code == code) return e.text;
    return nullptr;
}

// Win32 codes are small numbers; an HRESULT of facility 7 carries one.
const char* TextOf(DWORD code) {
    // Codes up to 0xFFFF are looked up only as Win32 codes, so 0, that is S_OK, reads "The
    // operation completed successfully."
    if (code <= 0xFFFF) return Find(kWin32, code);
    // Requires the failure bit with facility 7. For example, 0x80070005 takes low word 5 and gets
    // "Access is denied." A facility-7 code missing from kWin32 falls through to kHresults under
    // its full value.
    if ((code & 0xFFFF0000u) == 0x80070000u) {
        if (const char* t = Find(kWin32, code & 0xFFFF)) return t;
    }
    return Find(kHresults, code);
}

}  // namespace

std::string zl::ErrorText(HRESULT hr) {
    if (const char* t = TextOf(DWORD(hr))) return t;
    // "Unknown error 0x" plus eight hex digits is 24 characters, well within the buffer.
    char buf[40];
    std::snprintf(buf, sizeof buf, "Unknown error 0x%08X", unsigned(hr));
    return buf;
}

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    // Only LMEM_FIXED and LMEM_ZEROINIT are honoured. Any other flag, such as LMEM_MOVEABLE, fails
    // with ERROR_INVALID_PARAMETER.
    if (uFlags & ~LPTR) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A zero-byte request still gets one byte, so success always returns a non-null pointer. The
    // handle is a plain heap pointer that only LocalFree may release.
    void* p = (uFlags & LMEM_ZEROINIT) ? std::calloc(uBytes ? uBytes : 1, 1) : std::malloc(uBytes ? uBytes : 1);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

HLOCAL LocalFree(HLOCAL hMem) {
    // Returning null signals success, and freeing null does nothing.
    std::free(hMem);
    return nullptr;
}

DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                     DWORD nSize, void* Arguments) {
    (void)lpSource;
    (void)dwLanguageId;
    (void)Arguments;
    constexpr DWORD kSupported =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    // Only system-message lookup is supported, optionally allocating or ignoring inserts.
    // lpSource, the language and Arguments are not used, and lpBuffer must be non-null in both
    // modes.
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || (dwFlags & ~kSupported) || !lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = TextOf(dwMessageId);
    if (!text) {
        // An unknown id fails with ERROR_MR_MID_NOT_FOUND.
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::string message = std::string(text) + "\r\n";
    // The returned length excludes the terminating NUL. For example, "Access is denied." gives 17
    // characters plus CRLF, that is 19, and needs 20 bytes.
    DWORD length = DWORD(message.size());
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // In allocate mode nSize is a minimum size, and lpBuffer receives the block's address, to
        // be released with LocalFree.
        SIZE_T bytes = length + 1 > nSize ? length + 1 : nSize;
        auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
        if (!block) return 0;
        std::memcpy(block, message.c_str(), length + 1);
        *reinterpret_cast<char**>(lpBuffer) = block;
        return length;
    }
    // nSize counts characters including the NUL. When it is too small nothing is written and
    // ERROR_INSUFFICIENT_BUFFER is set.
    if (nSize < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpBuffer, message.c_str(), length + 1);
    return length;
}
