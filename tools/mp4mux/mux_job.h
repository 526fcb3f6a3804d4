// The main job of mp4mux: the elementary streams named on the command line
// into one MP4 file, through the muxer filter, the way a recording
// application drives it.
#pragma once

#include "tools/mp4mux/command_line.h"
#include "tools/mp4mux/filter_module.h"

#include <string>

namespace orvelle {

enum class ExitCode : int {
    Success = 0,
    Failure = 1,   // the muxer could not be set up or refused the streams (no module, no memory)
    Usage = 2,     // the command line is not usable
    BadInput = 3,  // an input file is missing or is not what it should be
    MuxerAbort = 4 // the muxer reported EC_ERRORABORT
};

// Where the job's lines go.
class JobConsole {
public:
    // Whether a person watches: progress lines are shown only then.
    virtual bool ShowsProgress() const = 0;
    // Replaces the progress line shown before, if any.
    virtual void Progress(const std::string& line) = 0;
    // Takes the progress line away again.
    virtual void EndProgress() = 0;
    virtual void Summary(const std::string& line) = 0;
    virtual void Error(const std::string& line) = 0;

protected:
    ~JobConsole() = default;
};

// Runs the job on the calling thread (the application thread, inside a COM
// apartment). `module` is loaded from MuxerModulePath() unless the caller
// loaded it already; everything the module made is released on return, so
// the caller may then unload it. After a bad input, or a failure to write
// the output, a partly written output file is removed.
ExitCode RunMuxJob(const CommandLine& options, FilterModule& module, JobConsole& console);

// The exit code's meaning, for messages.
std::string DescribeAbort(HRESULT code);

} // namespace orvelle
