#include "tools/mp4mux/audio_input.h"

#include "tools/mp4mux/stream_formats.h"

namespace orvelle {

AudioInput::AudioInput(ByteSource& source, std::string streamName, uint64_t totalBytes)
    : reader(source, streamName), totalBytes(totalBytes), name(std::move(streamName))
{}

HRESULT AudioInput::Open()
{
    AacFrame frame;
    const ReadStatus status = reader.ReadFrame(frame);
    if (status == ReadStatus::Failed) {
        return E_FAIL;
    }
    if (status == ReadStatus::End) {
        openError = name + ": the stream holds no AAC frame";
        return E_FAIL;
    }
    firstFrame = frame;
    frameRate = {reader.Configuration().sampleRate, AacFrameSamples};
    return MakeAudioType(reader.Configuration(), type);
}

// An ADTS frame, header included, is at most 8191 bytes (13-bit length).
std::size_t AudioInput::ExpectedLargestUnit() const
{
    return 8192;
}

ReadStatus AudioInput::NextUnit(StreamUnit& unit)
{
    AacFrame frame;
    if (firstFrame) {
        frame = *firstFrame;
        firstFrame.reset();
    } else if (!openError.empty()) {
        return ReadStatus::Failed;
    } else {
        const ReadStatus status = reader.ReadFrame(frame);
        if (status != ReadStatus::Ready) {
            return status;
        }
    }
    unit.bytes = frame.bytes;
    unit.start = FrameStartTime(frameRate, unitCount);
    unit.stop = FrameStartTime(frameRate, unitCount + 1);
    unit.sync = true;
    ++unitCount;
    return ReadStatus::Ready;
}

const std::string& AudioInput::Error() const
{
    return openError.empty() ? reader.Error() : openError;
}

} // namespace orvelle
