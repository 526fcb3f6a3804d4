// How mp4mux takes the signals that the system sends it. Each system has its
// own source file for these.
#pragma once

#include <string>

namespace orvelle {

// Writing to a pipe whose reader has gone fails with an error instead of
// ending the process: a summary that cannot be shown does not undo a
// finished file. Nothing to do where there is no such signal.
void IgnoreBrokenPipes();

// From now on the first interrupt (SIGINT, SIGTERM, SIGHUP; on Windows
// Ctrl-C, Ctrl-Break, the console closing, the user logging off or the
// system shutting down) is noted for the job to act on; a second one ends
// the process at once, with that interrupt's exit code.
void CatchInterrupts();

// 0 until the first interrupt has come; then the exit code it asks for:
// 128 + the signal's number (on Windows: Ctrl-C 130 as SIGINT, Ctrl-Break
// 149 as SIGBREAK, the console closing 129 as SIGHUP, log-off and shut-down
// 143 as SIGTERM).
int InterruptExitCode();

// The interrupt's name for messages ("SIGINT", "Ctrl-C"); empty before one.
std::string InterruptName();

// The job has done what it does on an interrupt. Windows ends a process
// whose console closes once its handler returns: the handler waits for this.
void InterruptHandled();

} // namespace orvelle
