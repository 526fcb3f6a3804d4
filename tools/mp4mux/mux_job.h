// The main job of mp4mux: the elementary streams named on the command line
// into one MP4 file, through the muxer filter, the way a recording
// application drives it.
#pragma once

#include "tools/mp4mux/command_line.h"
#include "tools/mp4mux/exit_code.h"
#include "tools/mp4mux/filter_module.h"

#include <string>

namespace orvelle {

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
    // Something the user should know about a file that was written.
    virtual void Warning(const std::string& line) = 0;
    virtual void Error(const std::string& line) = 0;

protected:
    ~JobConsole() = default;
};

// Runs the job on the calling thread (the application thread, inside a COM
// apartment). `module` is loaded from MuxerModulePath() unless the caller
// loaded it already; everything the module made is released on return, so
// the caller may then unload it.
// The muxer writes a partial file of the job's own beside the destination,
// which replaces the destination once the recording is finished; on every
// other ending the partial file is removed and the destination is left as
// it was.
ExitCode RunMuxJob(const CommandLine& options, FilterModule& module, JobConsole& console);

} // namespace orvelle
