#include "tools/mp4mux/adts_reader.h"

#include "core/h264/bit_reader.h"

#include <algorithm>
#include <utility>

namespace orvelle {
namespace {

constexpr size_t kHeaderBytes = 7;
constexpr size_t kCrcBytes = 2;

constexpr std::array<uint32_t, 13> kSampleRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                   22050, 16000, 12000, 11025, 8000,  7350};

// The 12 sync bits and layer 00, as far as `bytes` reaches.
bool StartsWithSync(std::span<const uint8_t> bytes)
{
    return !bytes.empty() && bytes[0] == 0xFF && (bytes.size() < 2 || (bytes[1] & 0xF6) == 0xF0);
}

std::string AtByte(uint64_t offset)
{
    return " at byte " + std::to_string(offset);
}

std::string Describe(const AacConfiguration& configuration)
{
    return "object type " + std::to_string(configuration.objectType) + ", " + std::to_string(configuration.sampleRate) +
           " Hz, " + std::to_string(configuration.channels) + (configuration.channels == 1 ? " channel" : " channels");
}

bool SameConfiguration(const AacConfiguration& a, const AacConfiguration& b)
{
    return a.objectType == b.objectType && a.samplingFrequencyIndex == b.samplingFrequencyIndex &&
           a.channelConfiguration == b.channelConfiguration;
}

} // namespace

AdtsReader::AdtsReader(ByteSource& source, std::string name, WindowLimits limits)
    : window(source, limits), name(std::move(name))
{}

ReadStatus AdtsReader::Fail(const std::string& problem)
{
    failed = true;
    error = name + ": " + problem;
    return ReadStatus::Failed;
}

ReadStatus AdtsReader::FailWindow(WindowFill fill)
{
    switch (fill) {
    case WindowFill::ReadFailed:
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
    window.Release(position);
    WindowFill fill = window.Require(position, kHeaderBytes);
    if (fill != WindowFill::Ready && fill != WindowFill::EndOfStream) {
        return FailWindow(fill);
    }
    const auto available = static_cast<size_t>(window.End() - position);
    if (available == 0) {
        return position == 0 && !window.Cancelled() ? Fail("the file is empty") : ReadStatus::End;
    }
    const std::span<const uint8_t> start(window.Data(position), std::min(available, kHeaderBytes));
    if (!StartsWithSync(start)) {
        return Fail(position == 0 ? "not an AAC ADTS stream: it does not begin with an ADTS sync word"
                                  : "lost sync" + AtByte(position) + ": no ADTS header where the previous frame ends");
    }
    if (start.size() < kHeaderBytes) {
        return EndInsideFrame(0, "truncated frame" + AtByte(position) + ": the stream ends inside its ADTS header");
    }

    BitReader header(start);
    header.Bits(12); // syncword
    header.Bits(1);  // ID: MPEG-4 or MPEG-2, the same frames either way
    header.Bits(2);  // layer
    const bool protectionAbsent = header.Flag();
    AacConfiguration parsed;
    parsed.objectType = static_cast<uint8_t>(header.Bits(2) + 1);
    parsed.samplingFrequencyIndex = static_cast<uint8_t>(header.Bits(4));
    header.Bits(1); // private_bit
    parsed.channelConfiguration = static_cast<uint8_t>(header.Bits(3));
    header.Bits(4); // original_copy, home, copyright identification bit and start
    const size_t frameLength = header.Bits(13);
    header.Bits(11); // adts_buffer_fullness
    const uint32_t rawDataBlocks = header.Bits(2) + 1;
    const size_t headerLength = protectionAbsent ? kHeaderBytes : kHeaderBytes + kCrcBytes;

    if (parsed.samplingFrequencyIndex >= kSampleRates.size()) {
        return Fail("the ADTS header" + AtByte(position) + " has the reserved sampling frequency index " +
                    std::to_string(parsed.samplingFrequencyIndex));
    }
    if (parsed.channelConfiguration == 0) {
        return Fail("the ADTS header" + AtByte(position) +
                    " has channel configuration 0 (channels given in the stream), which is not supported");
    }
    if (rawDataBlocks > 1) {
        return Fail("the ADTS frame" + AtByte(position) + " holds " + std::to_string(rawDataBlocks) +
                    " raw data blocks; only frames with one are supported");
    }
    if (frameLength <= headerLength) {
        return Fail("the ADTS header" + AtByte(position) + " gives a frame length of " + std::to_string(frameLength) +
                    " bytes, no more than the header itself (lost sync)");
    }
    parsed.sampleRate = kSampleRates[parsed.samplingFrequencyIndex];
    parsed.channels = parsed.channelConfiguration == 7 ? 8 : parsed.channelConfiguration;
    parsed.audioSpecificConfig = {
        static_cast<uint8_t>((parsed.objectType << 3) | (parsed.samplingFrequencyIndex >> 1)),
        static_cast<uint8_t>(((parsed.samplingFrequencyIndex & 1) << 7) | (parsed.channelConfiguration << 3))};
    if (configuration && !SameConfiguration(*configuration, parsed)) {
        return Fail("the configuration changes" + AtByte(position) + " from " + Describe(*configuration) + " to " +
                    Describe(parsed) + "; a stream must keep one configuration");
    }

    fill = window.Require(position, frameLength);
    if (fill == WindowFill::EndOfStream) {
        return EndInsideFrame(frameLength, "truncated frame" + AtByte(position) + ": its header gives " +
                                               std::to_string(frameLength) + " bytes but the stream ends after " +
                                               std::to_string(window.End() - position));
    }
    if (fill != WindowFill::Ready) {
        return FailWindow(fill);
    }
    if (!configuration) {
        configuration = parsed;
    }
    frame.bytes = std::span<const uint8_t>(window.Data(position) + headerLength, frameLength - headerLength);
    frame.offset = position;
    position += frameLength;
    return ReadStatus::Ready;
}

} // namespace orvelle
