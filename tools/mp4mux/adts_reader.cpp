/*
 * Walks a stream header by header: ReadFrame checks the header at `position`, waits for the whole
 * frame, and only then moves `position` to where the next header must be. Errors go through Fail,
 * which makes them permanent, with FailWindow wording those of the window. EndInsideFrame decides
 * whether a stream that stops within a frame is an error or an ordinary end. The first complete
 * frame fixes the configuration that later headers are compared with.
 */
#include "tools/mp4mux/adts_reader.h"

#include "core/aac/adts_header.h"

#include <algorithm>
#include <utility>

namespace orvelle {
namespace {

std::string AtByte(uint64_t offset)
{
    return " at byte " + std::to_string(offset);
}

// Gives, for example, "object type 2, 48000 Hz, 2 channels".
std::string Describe(const AacConfiguration& configuration)
{
    return "object type " + std::to_string(configuration.objectType) + ", " + std::to_string(configuration.sampleRate) +
           " Hz, " + std::to_string(configuration.channels) + (configuration.channels == 1 ? " channel" : " channels");
}

} // namespace

AdtsReader::AdtsReader(ByteSource& source, std::string name, WindowLimits limits)
    : window(source, limits), name(std::move(name))
{}

ReadStatus AdtsReader::Fail(const std::string& problem)
{
    // ReadFrame tests this flag first, so no call after a failure touches the window again.
    failed = true;
    error = name + ": " + problem;
    return ReadStatus::Failed;
}

// Meant for fills that are failures: callers sort out Ready and EndOfStream beforehand, and for
// those two nothing is recorded.
ReadStatus AdtsReader::FailWindow(WindowFill fill)
{
    switch (fill) {
    case WindowFill::ReadFailed:
        // Names the byte where reading stopped, which may lie well past the frame's start at
        // `position`.
        return Fail("reading failed" + AtByte(window.End()));
    case WindowFill::OutOfMemory:
        outOfMemory = true;
        return Fail("out of memory reading the frame" + AtByte(position));
    case WindowFill::TooLarge: // cannot happen with frames of at most 8191 bytes and a sane window
        return Fail("the frame" + AtByte(position) + " does not fit the reader's window");
    case WindowFill::Ready:
    case WindowFill::EndOfStream:
        break;
    }
    return ReadStatus::Ready;
}

ReadStatus AdtsReader::EndInsideFrame(std::size_t length, const std::string& problem)
{
    // Cancellation is tested before the first-frame rule, so a source stopped inside its very
    // first frame gives End, not an error.
    if (window.Cancelled()) {
        leftOutUnfinishedFrame = true;
        return ReadStatus::End;
    }
    if (position == 0) {
        return Fail(problem);
    }
    // Like a recording whose last picture was cut: every whole frame is kept.
    cutLastFrame = CutAacFrame{position, window.End() - position, length};
    return ReadStatus::End;
}

ReadStatus AdtsReader::ReadFrame(AacFrame& frame)
{
    if (failed) {
        return ReadStatus::Failed;
    }
    // Gives up the bytes before `position`, the previous frame's among them, which is why its span
    // lasts only until this call.
    window.Release(position);
    WindowFill fill = window.Require(position, AdtsHeaderBytes);
    // EndOfStream goes on, because some bytes may still be there: none, part of a header, or a
    // whole one.
    if (fill != WindowFill::Ready && fill != WindowFill::EndOfStream) {
        return FailWindow(fill);
    }
    const auto available = static_cast<size_t>(window.End() - position);
    // Ending exactly where a frame ends is the normal end. With nothing read at all, it is an
    // error unless the source was cancelled.
    if (available == 0) {
        return position == 0 && !window.Cancelled() ? Fail("the file is empty") : ReadStatus::End;
    }
    const std::span<const uint8_t> start(window.Data(position), std::min(available, AdtsHeaderBytes));
    // Checked before the length, so that a short tail which is not ADTS is reported as lost sync
    // instead of passing for a cut frame.
    if (!StartsWithAdtsSync(start)) {
        return Fail(position == 0 ? "not an AAC ADTS stream: it does not begin with an ADTS sync word"
                                  : "lost sync" + AtByte(position) + ": no ADTS header where the previous frame ends");
    }
    if (start.size() < AdtsHeaderBytes) {
        return EndInsideFrame(0, "truncated frame" + AtByte(position) + ": the stream ends inside its ADTS header");
    }

    // The sync word and the full header length are established above, so the result is
    // dereferenced without a test.
    const AdtsHeader header = *ParseAdtsHeader(start);
    switch (ProblemOf(header)) {
    case AdtsHeaderProblem::ReservedSamplingFrequency:
        return Fail("the ADTS header" + AtByte(position) + " has the reserved sampling frequency index " +
                    std::to_string(header.samplingFrequencyIndex));
    case AdtsHeaderProblem::ChannelsInStream:
        return Fail("the ADTS header" + AtByte(position) +
                    " has channel configuration 0 (channels given in the stream), which is not supported");
    case AdtsHeaderProblem::SeveralRawDataBlocks:
        return Fail("the ADTS frame" + AtByte(position) + " holds " + std::to_string(header.rawDataBlocks) +
                    " raw data blocks; only frames with one are supported");
    // Refusing these lengths keeps the payload size below from wrapping around and makes
    // `position` advance with each frame.
    case AdtsHeaderProblem::FrameNoLongerThanHeader:
        return Fail("the ADTS header" + AtByte(position) + " gives a frame length of " +
                    std::to_string(header.frameLength) + " bytes, no more than the header itself (lost sync)");
    case AdtsHeaderProblem::None:
        break;
    }
    AacConfiguration parsed;
    parsed.objectType = header.objectType;
    parsed.samplingFrequencyIndex = header.samplingFrequencyIndex;
    parsed.channelConfiguration = header.channelConfiguration;
    parsed.sampleRate = header.SampleRate();
    parsed.channels = header.Channels();
    parsed.audioSpecificConfig = header.AudioSpecificConfig();
    // `configuration` is set together with `firstHeader`, so it can be dereferenced here. The
    // comparison comes before the wait for the frame's body, so a changed configuration fails even
    // when that frame is cut short.
    if (firstHeader && !firstHeader->SameConfiguration(header)) {
        return Fail("the configuration changes" + AtByte(position) + " from " + Describe(*configuration) + " to " +
                    Describe(parsed) + "; a stream must keep one configuration");
    }

    const size_t frameLength = header.frameLength;
    const size_t headerLength = header.HeaderLength();
    // The length counts from the header's first byte. The header's values are already copied out
    // and the data pointer is fetched anew below, so nothing relies on `start` after this.
    fill = window.Require(position, frameLength);
    if (fill == WindowFill::EndOfStream) {
        return EndInsideFrame(frameLength, "truncated frame" + AtByte(position) + ": its header gives " +
                                               std::to_string(frameLength) + " bytes but the stream ends after " +
                                               std::to_string(window.End() - position));
    }
    if (fill != WindowFill::Ready) {
        return FailWindow(fill);
    }
    // Done only once the whole frame is there, so a first frame that fails leaves the
    // configuration unset.
    if (!configuration) {
        configuration = parsed;
        firstHeader = header;
    }
    // With `position` 1000, a frame of 400 bytes and a header of 9, the span holds the 391 bytes
    // from 1009 on, and the next header is expected at 1400.
    frame.bytes = std::span<const uint8_t>(window.Data(position) + headerLength, frameLength - headerLength);
    frame.offset = position;
    position += frameLength;
    return ReadStatus::Ready;
}

} // namespace orvelle
