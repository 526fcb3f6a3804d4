// How mp4mux takes the signals that the system sends it. Each system has its
// own source file for these.
#pragma once

namespace orvelle {

// Writing to a pipe whose reader has gone fails with an error instead of
// ending the process: a summary that cannot be shown does not undo a
// finished file. Nothing to do where there is no such signal.
void IgnoreBrokenPipes();

} // namespace orvelle
