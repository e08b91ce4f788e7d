#pragma once
// The fatal-error path: AbortWithError (base/log.h) shows the message in a task-modal
// box, logs it, runs the shell's shutdown and ends the process with kFatalExitStatus.
//
// Where nobody can see a box (test runs, headless servers), setting the environment
// variable VORLANE_NO_ERROR_BOX to anything but "" or "0" leaves the box out; the
// message still goes to the system log.

/// Ends the server: closes the clients, tears the server state down, stops the trace and
/// the listener, closes the windows and ends the process with the given status.
using ShutdownProcedure = void (*)(int exitStatus);

/// Installed by the shell once it can shut down; until then a fatal error ends the
/// process directly.
void InstallShutdownProcedure(ShutdownProcedure procedure);

constexpr int kFatalExitStatus = 1;
inline constexpr char kNoErrorBoxVariable[] = "VORLANE_NO_ERROR_BOX";
