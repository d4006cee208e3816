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
//
// A name ending in ".*" arms a group: every point whose name starts with
// what comes before the "*" ("files.*": files.open, files.write, …) counts
// towards it, so the N-th step of an operation, of whatever kind, can be
// made to fail. A point that is armed by itself and through a group fails
// when either says so.
//
// Kill mode: ArmKill makes the N-th check raise SIGKILL in the process
// that makes it, before the step is done, as a crash or a power cut there
// would; tests run the operation in a child process (testsupport's
// fault_sweep.h) and then read what it left.
//
// Stop mode: ArmStop makes the N-th check raise SIGSTOP before the step is
// done, so that a test holding the process there (its parent sees it with
// waitpid(WUNTRACED)) can run a second process into that window, then let
// the first go on with SIGCONT. The step itself is done as usual.
//
// A program started as a host or user starts it is armed through the
// environment: ZL_FAULTS, read before the first check, holds entries
// separated by ';', each "fail:POINT:N[:HRESULT in hex]", "kill:POINT:N" or
// "stop:POINT:N" (ZL_FAULTS='stop:files.rename:0;fail:files.write:3:80070070').
// "list:POINT:0" fails nothing and says each check of the point (or group)
// on stderr as "ZL_FAULTS step N NAME", N as a "fail" entry would count it:
// one run lists the steps of a road, and a test walks those it needs.
// A child the program starts inherits the variable and is armed alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace zl::faults {

// The call numbered `nth` (0 = the next one) from now on checking `point`
// fails with `hr`, and so do the `times - 1` calls after it.
void Arm(std::string_view point, int nth, HRESULT hr = E_FAIL, int times = 1);
// The call numbered `nth` from now on checking `point` (or a point of the
// group) kills the process with SIGKILL.
void ArmKill(std::string_view point, int nth);
// The call numbered `nth` from now on checking `point` (or a point of the
// group) stops the process with SIGSTOP; once continued, the step goes on.
void ArmStop(std::string_view point, int nth);
// Arms the entries of a ZL_FAULTS text (above); false, with nothing armed,
// when an entry cannot be read.
bool ArmFromText(std::string_view text);
// Counts the checks of `point` (or of the group) from now on without ever
// failing one: how many steps an operation takes.
void Watch(std::string_view point);
// Disarms one point / every point.
void Disarm(std::string_view point);
void Reset();
// Called at the failure point: the HRESULT to fail with, or nothing.
std::optional<HRESULT> Check(std::string_view point);
// How many times `point` (or the points of the group) has been checked
// since it was last armed, watched or reset (for tests that walk a failure
// through every step of an operation).
int Calls(std::string_view point);

}  // namespace zl::faults
