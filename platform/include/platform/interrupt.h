// A stop the user asks for (Ctrl-C, SIGINT, or SIGTERM): a program that
// catches it goes on to its next safe point, where it checks
// InterruptRequested() and ends there with its stores whole, instead of
// dying inside a step.  Long steps of the components that a user can cancel
// on Windows (the shell's file copy) check it between their parts and end
// as cancelled.
//
// Only the first signal of each kind is caught: a second Ctrl-C ends the
// process at once, as it would without this, for a user whose program waits
// where it cannot check.
#pragma once

namespace zl {

// Installs the handlers; a process calls it once, before it starts work.
// Without it InterruptRequested() stays false.
void CatchInterrupts();
// Whether SIGINT or SIGTERM came since CatchInterrupts (safe from any thread).
bool InterruptRequested();
// The signal that asked for the stop (SIGINT, SIGTERM), 0 when none did.
int InterruptSignal();

}  // namespace zl
