/*
 * Recovers an MP4 file into a partial file and moves that over the destination on success. Run
 * checks both names, creates the partial file, gives the two paths and StopRequested to
 * RecoverMp4File, and turns the outcome into an exit code and a console line. The PartialOutput
 * member cleans up on early returns.
 */
#include "tools/mp4mux/recovery_job.h"

#include "mp4/recovery.h"
#include "tools/mp4mux/output_target.h"
#include "tools/mp4mux/process_signals.h"
#include "tools/mp4mux/wide_text.h"

#include <cstdio>
#include <optional>

namespace orvelle {
namespace {

// The system's text, UTF-16 on the way, as the MP4 library takes paths.
std::optional<std::string> Utf8Path(const std::string& path)
{
    // Text that Widen cannot convert gives nullopt, which Run reports as a name that is not valid
    // text.
    const std::optional<WideString> wide = Widen(path);
    return wide ? ToUtf8(*wide) : std::nullopt;
}

// Passed to RecoverMp4File as its stop check. CatchInterrupts must have run before, or the code
// stays 0 and this stays false.
bool StopRequested()
{
    return InterruptExitCode() != 0;
}

const char* CodecName(RecoveredCodec codec)
{
    switch (codec) {
    case RecoveredCodec::H264:
        return "H.264";
    case RecoveredCodec::H265:
        return "HEVC";
    case RecoveredCodec::Aac:
        break;
    }
    return "AAC";
}

std::string Counted(uint64_t count, const char* one, const char* many)
{
    // Only 1 takes the singular, so 0 gives "0 frames".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "out.mp4: recovered 2 tracks (H.264, 250 frames, 10.00 s; AAC, 469 frames,
// 10.01 s) from the 10 complete fragments of in.partial; what followed the
// last was incomplete and is left out".
std::string SummaryLine(const CommandLine& options, const RecoveryResult& result)
{
    std::string tracks;
    for (const RecoveredTrack& track : result.tracks) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f s", track.seconds);
        // Semicolons part the tracks because commas already part the fields within one.
        tracks += (tracks.empty() ? "" : "; ") + std::string(CodecName(track.codec)) + ", " +
                  Counted(track.samples, "frame", "frames") + ", " + seconds;
    }
    std::string line = options.outputPath + ": recovered " + Counted(result.tracks.size(), "track", "tracks") + " (" +
                       tracks + ") from ";
    line += result.from == RecoveredFrom::Index
                ? "the index of " + options.recoverPath
                : "the " + Counted(result.fragments, "complete fragment", "complete fragments") + " of " +
                      options.recoverPath;
    if (result.cutShort) {
        line += result.from == RecoveredFrom::Index ? "; the samples past its end are left out"
                                                    : "; what followed the last was incomplete and is left out";
    }
    return line;
}

class RecoveryJob {
public:
    RecoveryJob(const CommandLine& options, JobConsole& console) : options(options), console(console) {}

    ExitCode Run()
    {
        // The links are followed first, since RefuseAnInput compares the resolved path with the
        // input. Both checks come before any file is created.
        OutputDestination destination = ResolveDestination(options.outputPath);
        RefuseAnInput(destination, options.outputPath, {&options.recoverPath});
        if (!destination.problem.empty()) {
            return Fail(ExitCode::Usage, destination.problem);
        }
        const std::optional<std::string> source = Utf8Path(options.recoverPath);
        if (!source) {
            return Fail(ExitCode::BadInput, options.recoverPath + ": the name is not valid text");
        }
        std::string problem;
        if (!partial.Create(destination.path, problem)) {
            return Fail(ExitCode::OutputFailed, options.outputPath + ": the output file cannot be created: " + problem);
        }
        // Checked apart from the source: this name derives from the output's. On failure the
        // destructor removes the file just created.
        const std::optional<std::string> written = Utf8Path(partial.Path());
        if (!written) {
            return Fail(ExitCode::OutputFailed, partial.Path() + ": the name is not valid text");
        }
        const RecoveryResult result = RecoverMp4File(source->c_str(), written->c_str(), StopRequested);
        if (result.outcome != RecoveryOutcome::Recovered) {
            // Removed before the report, so that "nothing was written" holds by the time it is
            // shown.
            partial.Remove();
            return Refused(result);
        }
        if (!partial.MoveOverDestination(problem)) {
            // The recovery itself is complete here. Without Keep the destructor would delete the
            // very file the message points the user to.
            partial.Keep();
            return Fail(ExitCode::OutputFailed, options.outputPath + ": the recovered file cannot take its place (" +
                                                    problem + "); it is kept as " + partial.Path());
        }
        // Quiet drops the summary alone; errors still reach the console through Fail and Refused.
        if (!options.quiet) {
            console.Summary(SummaryLine(options, result));
        }
        return ExitCode::Success;
    }

private:
    ExitCode Fail(ExitCode code, const std::string& message)
    {
        console.Error(message);
        return code;
    }

    ExitCode Refused(const RecoveryResult& result)
    {
        switch (result.outcome) {
        case RecoveryOutcome::Stopped:
            console.Error("interrupted by " + InterruptName() +
                          " before the recovered file was finished: nothing "
                          "was written");
            return ExitCode::Interrupted;
        case RecoveryOutcome::WriteFailed:
            return Fail(ExitCode::OutputFailed,
                        options.outputPath + ": the recovered file cannot be written: " + result.reason);
        // Outcomes other than a stop or a failed write are put down to the input, so the message
        // names the file being recovered.
        default:
            return Fail(ExitCode::BadInput, options.recoverPath + ": " + result.reason);
        }
    }

    // Held by reference: both must outlive the job, which lives only for the length of
    // RunRecoveryJob.
    const CommandLine& options;
    JobConsole& console;
    PartialOutput partial;
};

} // namespace

ExitCode RunRecoveryJob(const CommandLine& options, JobConsole& console)
{
    // The job is destroyed on return, so an unfinished partial file has been dealt with before the
    // caller acts on the exit code.
    RecoveryJob job(options, console);
    return job.Run();
}

} // namespace orvelle
