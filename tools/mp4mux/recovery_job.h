// mp4mux --recover: a recording left unfinished (by a kill, a crash or a
// power cut) written again as a finished, indexed MP4 with every complete
// fragment's samples, through the same rules for the output as a
// recording: a partial file of the job's own beside the destination
// replaces it only once it is finished, and the file recovered is only read.
#pragma once

#include "tools/mp4mux/command_line.h"
#include "tools/mp4mux/exit_code.h"
#include "tools/mp4mux/mux_job.h"

namespace orvelle {

// Runs on the calling thread, after CatchInterrupts: an interrupt stops it
// with nothing written.
ExitCode RunRecoveryJob(const CommandLine& options, JobConsole& console);

} // namespace orvelle
