// What this build runs under: the address sanitizer (with its leak checker,
// which stops every thread of the process at exit to scan them) or the
// thread sanitizer.  Code that must behave differently under them, and tests
// that cannot run there, ask here rather than each testing the compiler's
// macros.
#pragma once

namespace zl {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
inline constexpr bool kLeakChecked = true;
#else
inline constexpr bool kLeakChecked = false;
#endif
#else
inline constexpr bool kLeakChecked = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadChecked = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadChecked = true;
#else
inline constexpr bool kThreadChecked = false;
#endif
#else
inline constexpr bool kThreadChecked = false;
#endif

// Either sanitizer: memory and time cost several times a normal build's.
inline constexpr bool kSanitized = kLeakChecked || kThreadChecked;

}  // namespace zl
