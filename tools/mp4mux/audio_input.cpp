/*
 * Feeds raw AAC frames from the ADTS reader to the framed-input base, taking the sample rate and
 * media type from the first header.
 */
#include "tools/mp4mux/audio_input.h"

#include "platform/hresult_checks.h"
#include "tools/mp4mux/stream_formats.h"

namespace orvelle {

AudioInput::AudioInput(ByteSource& source, std::string streamName, uint64_t totalBytes)
    : FramedInput(source, streamName, totalBytes), reader(source, std::move(streamName))
{}

HRESULT AudioInput::Open()
{
    // Has to come first: Configuration() dereferences an optional that is set only once a frame
    // has been read.
    RETURN_IF_FAILED(ReadFirstUnit("AAC frame"));
    rate = {reader.Configuration().sampleRate, AacFrameSamples};
    return MakeAudioType(reader.Configuration(), type);
}

ReadStatus AudioInput::ReadUnit(ReaderUnit& unit)
{
    AacFrame frame;
    const ReadStatus status = reader.ReadFrame(frame);
    unit = {frame.bytes, true};
    return status;
}

} // namespace orvelle
