// The process-wide table of kernel-object handles (files, find handles,
// events, mutexes, threads, …).  A handle is an opaque 32-bit id; the object
// behind it lives while the table or a caller holds it, so a handle closed
// on one thread never pulls an object from under a call running on another.
// GDI objects and windows keep tables of their own.
#pragma once

#include <memory>

#include "platform/wintypes.h"

namespace zl {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Called once when the last handle to the object is closed.
    virtual void OnClose() {}
    // Called by CloseHandle after the handle is gone: a Win32 error makes
    // CloseHandle fail with it (the handle is closed all the same).
    virtual DWORD CloseResult() { return 0; }
};

// Inserts an object; returns its new handle (never 0 nor INVALID_HANDLE_VALUE).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE h) {
    return std::dynamic_pointer_cast<T>(LookupHandle(h));
}
// Removes the handle; false (ERROR_INVALID_HANDLE) when it is not open.
bool RemoveHandle(HANDLE h);

}  // namespace zl

BOOL CloseHandle(HANDLE hObject);
