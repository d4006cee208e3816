// The COM method boundary. Every member a deliverable exposes through COM
// runs its body through ComCall, so no exception ever crosses into a caller
// that cannot catch it, and every failure leaves as an HRESULT:
//   - a body returning HRESULT passes it through; a void body gives S_OK;
//   - zl::ComError{hr, text} thrown inside gives hr;
//   - std::bad_alloc gives E_OUTOFMEMORY;
//   - anything else gives E_UNEXPECTED (never S_OK).
// The overload with an ErrorSink also hands every failure, thrown or
// returned, to the subsystem's own recorder (its log, its errors
// collection): that is where each subsystem keeps its errors.
#pragma once

#include <exception>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/wintypes.h"

namespace zl {

// A failure with its HRESULT, thrown by a body that cannot go on.
struct ComError : std::exception {
    HRESULT hr;
    std::string text;
    explicit ComError(HRESULT h, std::string t = {}) : hr(h), text(std::move(t)) {}
    const char* what() const noexcept override { return text.c_str(); }
};

// Throws ComError(hr) when hr is a failure; returns hr otherwise.
inline HRESULT ThrowIfFailed(HRESULT hr, std::string_view text = {}) {
    if (FAILED(hr)) throw ComError(hr, std::string(text));
    return hr;
}

using ErrorSink = std::function<void(HRESULT, std::string_view)>;

// One call into a component, on the calling thread, for as long as the
// object lives (ComCall makes one; calls within it belong to it).  Within
// one call a plain read of the registry checks both hives for another
// process's changes once, together, at its first read, so what the call
// reads of them belongs to one commit; its transactions and changes always
// check (platform/registry.h).
class CallScope {
public:
    CallScope() noexcept;
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

namespace detail {
template <class F>
HRESULT RunBody(F& body) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        body();
        return S_OK;
    } else {
        return static_cast<HRESULT>(body());
    }
}
}  // namespace detail

template <class F>
HRESULT ComCall(const ErrorSink& sink, F&& body) noexcept {
    const CallScope call;
    HRESULT hr = E_UNEXPECTED;
    std::string text;
    try {
        hr = detail::RunBody(body);
    } catch (const ComError& e) {
        hr = e.hr;
        text = e.text;
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
        text = "out of memory";
    } catch (const std::exception& e) {
        hr = E_UNEXPECTED;
        text = e.what();
    } catch (...) {
        hr = E_UNEXPECTED;
        text = "unknown exception";
    }
    // A thrown success code is still a failure of the member.
    if (!text.empty() && SUCCEEDED(hr)) hr = E_UNEXPECTED;
    if (FAILED(hr) && sink) {
        try {
            sink(hr, text);
        } catch (...) {
            // A failing recorder must not turn the result into an exception.
        }
    }
    return hr;
}

template <class F>
HRESULT ComCall(F&& body) noexcept {
    return ComCall(ErrorSink{}, std::forward<F>(body));
}

}  // namespace zl
