/*
 * Reduces the end of a run to one exit code and one message by testing the possible endings in a
 * fixed order and returning at the first that matches. The streams are searched in the order
 * given, so of two with the same ending the earlier is named. Success is what remains when no test
 * matches.
 */
#include "tools/mp4mux/job_verdict.h"

#include "orvelle/abort_codes.h"

#include <cstdio>

namespace orvelle {
namespace {

// The result points into the caller's reports and lasts only as long as they do.
const StreamReport* FirstEndingIn(std::span<const StreamReport> streams, DeliveryEnd end)
{
    for (const StreamReport& stream : streams) {
        if (stream.outcome.end == end) {
            return &stream;
        }
    }
    return nullptr;
}

// The stream that an abort for a stream without a track names; null for
// the other aborts.
const StreamReport* StreamWithoutTrack(HRESULT abort, std::span<const StreamReport> streams)
{
    if (abort != VideoStreamWithoutTrack && abort != AudioStreamWithoutTrack) {
        return nullptr;
    }
    for (const StreamReport& stream : streams) {
        // Compares both ways: for the audio code the right side is false, so the first stream that
        // is not video matches.
        if (stream.video == (abort == VideoStreamWithoutTrack)) {
            return &stream;
        }
    }
    return nullptr;
}

} // namespace

RunVerdict JudgeRun(const GraphEvents& events, std::span<const StreamReport> streams, const std::string& outputPath,
                    bool diskFull)
{
    // The abort code is looked at only after an abort. If no stream of the kind it names was
    // reported, the result is null and the next test blames the output instead.
    if (const StreamReport* stream = events.aborted ? StreamWithoutTrack(events.abortResult, streams) : nullptr) {
        return {ExitCode::BadInput,
                stream->path + ": " + DescribeAbort(events.abortResult) + " (" + HexCode(events.abortResult) + ")"};
    }
    if (events.aborted) {
        std::string message =
            outputPath + ": " + DescribeAbort(events.abortResult) + " (" + HexCode(events.abortResult) + ")";
        // A full disk only adds to the text; the exit code stays the same.
        if (diskFull) {
            message += ": no space left on device";
        }
        return {ExitCode::OutputFailed, message};
    }
    if (const StreamReport* failed = FirstEndingIn(streams, DeliveryEnd::InputFailed)) {
        // Running out of memory says nothing against the input, so it is not reported as bad
        // input. The stream's error is the whole message; no path is added here.
        return {failed->outOfMemory ? ExitCode::Failure : ExitCode::BadInput, failed->error};
    }
    if (const StreamReport* refused = FirstEndingIn(streams, DeliveryEnd::Refused)) {
        return {ExitCode::Failure,
                "the muxer refuses a sample of " + refused->path + " (" + HexCode(refused->outcome.result) + ")"};
    }
    if (const StreamReport* stopped = FirstEndingIn(streams, DeliveryEnd::Stopped)) {
        return {ExitCode::Failure, "the delivery of " + stopped->path + " was stopped before its end"};
    }
    // Streams that ended well do not show that the recording was finished; that takes the muxer's
    // own report.
    if (!events.complete) {
        return {ExitCode::Failure, "the muxer did not report the end of the recording"};
    }
    return {};
}

std::string DescribeAbort(HRESULT code)
{
    switch (code) {
    case FileCreateError:
        return "the output file cannot be created";
    case FileWriteError:
        return "a track or sample cannot be written";
    case VideoStreamWithoutTrack:
        return "the muxer made no track of this stream: no parameter sets (an SPS and a PPS, for HEVC a VPS too) "
               "reached it";
    case AudioStreamWithoutTrack:
        return "the muxer made no track of this stream: no decoder configuration reached it";
    // Codes without a text of their own share this one, which is why JudgeRun adds the number to
    // each abort message.
    default:
        return "the muxer stopped with an error";
    }
}

std::string HexCode(HRESULT code)
{
    char text[16];
    // HRESULT is signed and failures are negative, hence the cast: -2147220734 prints as
    // 0x80040302. Ten characters and the terminator fit the buffer.
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(code));
    return text;
}

} // namespace orvelle
