// How a run that has ended is judged: what the graph reported and how each
// stream's delivery ended give the exit code and the message.
#pragma once

#include "tools/mp4mux/exit_code.h"
#include "tools/mp4mux/mux_graph.h"
#include "tools/mp4mux/sample_delivery.h"

#include <span>
#include <string>

namespace orvelle {

struct StreamReport {
    std::string path;
    bool video = false; // the --video input, else the --audio one
    DeliveryOutcome outcome;
    std::string error;        // the stream's Error(), after InputFailed
    bool outOfMemory = false; // InputFailed because memory ran out
};

struct RunVerdict {
    ExitCode code = ExitCode::Success;
    std::string message; // empty on success
};

// The ending that explains the others comes first: the muxer's abort (one
// that names a stream without a track blames that input); then an
// input that failed, in whichever stream it was, since the other stream was
// then only stopped; then a sample the muxer refused; then a stream stopped
// short; then a run whose end the muxer did not report. `diskFull` says that
// the output's file system had no room left when the muxer aborted.
RunVerdict JudgeRun(const GraphEvents& events, std::span<const StreamReport> streams, const std::string& outputPath,
                    bool diskFull);

// The meaning of the muxer's EC_ERRORABORT codes, for messages.
std::string DescribeAbort(HRESULT code);

// "0x80040302"
std::string HexCode(HRESULT code);

} // namespace orvelle
