#include "tools/mp4mux/audio_input.h"

#include "platform/hresult_checks.h"
#include "tools/mp4mux/stream_formats.h"

namespace orvelle {

AudioInput::AudioInput(ByteSource& source, std::string streamName, uint64_t totalBytes, REFERENCE_TIME startTime)
    : FramedInput(source, streamName, totalBytes, startTime), reader(source, std::move(streamName))
{}

HRESULT AudioInput::Open()
{
    RETURN_IF_FAILED(ReadFirstUnit("AAC frame"));
    rate = {reader.Configuration().sampleRate, AacFrameSamples};
    return MakeAudioType(reader.Configuration(), type);
}

ReadStatus AudioInput::ReadUnit(ReaderUnit& unit)
{
    AacFrame frame;
    const ReadStatus status = reader.ReadFrame(frame);
    unit = {frame.bytes, true, framesRead};
    framesRead += status == ReadStatus::Ready ? 1 : 0;
    return status;
}

} // namespace orvelle
