// Threads, synchronisation objects, waits and the clock.
//
// Win32 names, arguments and results.  Events, mutexes, semaphores and
// threads are kernel objects in the process-wide handle table (handles.h), so
// CloseHandle releases them like files.  Named objects live within this
// process only: the same name gives the same object.
//
// Time: GetTickCount, Sleep, every wait time-out and every message-queue timer
// read one clock.  It is the steady clock, unless a test enables
// zl::TestClock; from then on time moves only when the test advances it, and a
// thread blocked in a wait or Sleep wakes as soon as the clock passes its
// deadline.  Enable the test clock before starting the waits it should drive.
//
// Thread ids are small, stable numbers (1, 2, 3, … in order of first use) and
// are never reused within a process.
#pragma once

#include "platform/handles.h"
#include "platform/wintypes.h"

// ---------------------------------------------------------------------------
// Critical sections: recursive, owned by one thread at a time.
// 64-bit note: holds a pointer to the lock, not the Windows field layout.
// ---------------------------------------------------------------------------
struct CRITICAL_SECTION {
    void* impl;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(CRITICAL_SECTION* cs);
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD spinCount);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);

// ---------------------------------------------------------------------------
// Waits
// ---------------------------------------------------------------------------
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
inline constexpr DWORD ERROR_TOO_MANY_POSTS = 298;

// WAIT_OBJECT_0 (+ index), WAIT_ABANDONED_0 (+ index) for a mutex whose owner
// ended without releasing it, WAIT_TIMEOUT, or WAIT_FAILED with the last error
// set (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER).  Waiting on an object
// acquires it: an auto-reset event resets, a mutex becomes owned, a semaphore
// count drops by one.  Wait-all acquires all objects at once or none.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// ---------------------------------------------------------------------------
// Events, mutexes, semaphores.  lpAttributes must be null or is ignored.
// A name that already exists returns a new handle to the same object and sets
// the last error to ERROR_ALREADY_EXISTS (0 otherwise); a name held by an object
// of another kind fails with ERROR_INVALID_HANDLE.
// ---------------------------------------------------------------------------
inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;
inline constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x1F0003;

HANDLE CreateEventA(const void* lpAttributes, BOOL bManualReset, BOOL bInitialState, const char* lpName);
HANDLE OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, const char* lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
// Releases the threads waiting now (all for a manual-reset event, one for an
// auto-reset event) and leaves the event non-signalled.
BOOL PulseEvent(HANDLE hEvent);

// Recursive: the owner may wait again; each wait needs one ReleaseMutex.
HANDLE CreateMutexA(const void* lpAttributes, BOOL bInitialOwner, const char* lpName);
HANDLE OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, const char* lpName);
BOOL ReleaseMutex(HANDLE hMutex);  // ERROR_NOT_OWNER from a thread that does not own it

HANDLE CreateSemaphoreA(const void* lpAttributes, LONG lInitialCount, LONG lMaximumCount, const char* lpName);
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LONG* lpPreviousCount);  // ERROR_TOO_MANY_POSTS

// ---------------------------------------------------------------------------
// Threads.  The thread handle is signalled when the routine returns; the
// routine's result is its exit code.  Priorities are stored, not applied.
// ---------------------------------------------------------------------------
using LPTHREAD_START_ROUTINE = DWORD (*)(void* lpParameter);
inline constexpr DWORD CREATE_SUSPENDED = 0x4;

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

HANDLE CreateThread(const void* lpThreadAttributes, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    void* lpParameter, DWORD dwCreationFlags, DWORD* lpThreadId);
DWORD ResumeThread(HANDLE hThread);  // previous suspend count, or 0xFFFFFFFF
BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode);  // STILL_ACTIVE while running
DWORD GetThreadId(HANDLE hThread);
// A pseudo handle meaning "the calling thread", accepted by the priority calls
// and GetThreadId; it is not in the handle table and need not be closed.
HANDLE GetCurrentThread();
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
DWORD GetCurrentThreadId();
// The pseudo-handle of this process (it needs no closing).
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();

// Milliseconds on the system clock, wrapping at 2^32.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Sleep(0) yields the rest of the time slice.
void Sleep(DWORD dwMilliseconds);

// ---------------------------------------------------------------------------
// Interlocked operations on 32-bit values (sequentially consistent).
// ---------------------------------------------------------------------------
LONG InterlockedIncrement(volatile LONG* addend);
LONG InterlockedDecrement(volatile LONG* addend);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedCompareExchange(volatile LONG* destination, LONG exchange, LONG comparand);
LONG InterlockedExchangeAdd(volatile LONG* addend, LONG value);
void* InterlockedExchangePointer(void* volatile* target, void* value);
void* InterlockedCompareExchangePointer(void* volatile* destination, void* exchange, void* comparand);

namespace zl {

// The clock that tests drive.  While enabled, GetTickCount returns the test
// time and nothing waits on real time: a wait, Sleep or timer whose deadline
// the test time passes wakes when Advance moves it there.
class TestClock {
public:
    // Starts test time at `startMs` (its 64-bit value; GetTickCount shows the
    // low 32 bits).  Enabling again only moves the time.
    static void Enable(ULONGLONG startMs = 1000000);
    static void Disable();
    static bool Enabled();
    static void Advance(ULONGLONG ms);
    // Threads blocked in a wait or sleep under the test clock: a test advances
    // the clock only once the threads it means have taken their deadlines.
    static int Waiters();
};

}  // namespace zl
