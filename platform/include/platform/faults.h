// The one failure-injection registry: "make the N-th call of X fail".
// A layer or stand-in names each place that can fail ("ado.update",
// "registry.write", "crypt.compress", …) and asks Check(point) there; a
// test arms the point beforehand. Points are counted per process and are
// safe to check from any thread.
//
//   zl::faults::Arm("ado.commit", 0);            // the next commit fails (E_FAIL)
//   zl::faults::Arm("files.write", 2, E_ACCESSDENIED);  // the third write fails
//   if (auto hr = zl::faults::Check("ado.commit")) return *hr;
//
// An armed point fires once; Arm it again (or with `times`) for more.
// Reset() disarms every point, and tests should call it in their tear-down.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace zl::faults {

// The call numbered `nth` (0 = the next one) from now on checking `point`
// fails with `hr`, and so do the `times - 1` calls after it.
void Arm(std::string_view point, int nth, HRESULT hr = E_FAIL, int times = 1);
// Disarms one point / every point.
void Disarm(std::string_view point);
void Reset();
// Called at the failure point: the HRESULT to fail with, or nothing.
std::optional<HRESULT> Check(std::string_view point);
// How many times `point` has been checked since it was last armed or reset
// (for tests that walk a failure through every step of an operation).
int Calls(std::string_view point);

}  // namespace zl::faults
