// What mp4mux's exit code says.
#pragma once

namespace orvelle {

enum class ExitCode : int {
    Success = 0,
    Failure = 1,      // the muxer could not be set up or refused the streams (no module, no memory)
    Usage = 2,        // the command line is not usable, nor the output it names
    BadInput = 3,     // an input file is missing or is not what it should be
    OutputFailed = 4, // the output file cannot be created or written (the muxer's EC_ERRORABORT among them)
    // An interrupt ended the run; the process exits with the code the
    // interrupt asks for (128 + the signal's number).
    Interrupted = 128,
};

} // namespace orvelle
