// An AAC stream in ADTS framing as mp4mux delivers it: one sample per raw
// frame of 1024 samples, described by the first header.
#pragma once

#include "framework/media_type_record.h"
#include "tools/mp4mux/adts_reader.h"
#include "tools/mp4mux/elementary_stream.h"
#include "tools/mp4mux/frame_rate.h"

#include <optional>

namespace orvelle {

// Samples in one AAC frame.
inline constexpr uint32_t AacFrameSamples = 1024;

class AudioInput final : public ElementaryStream {
public:
    // `name` (the file's path) names the stream in messages; `totalBytes` is
    // the source's length, for progress.
    AudioInput(ByteSource& source, std::string name, uint64_t totalBytes);

    // Reads the first frame and builds the media type from its header.
    // S_OK; E_FAIL with Error() set for a stream that is unusable from the
    // start; E_OUTOFMEMORY.
    HRESULT Open();

    ReadStatus NextUnit(StreamUnit& unit) override;
    const std::string& Error() const override;
    uint64_t BytesRead() const override { return reader.BytesRead(); }
    uint64_t TotalBytes() const override { return totalBytes; }
    const AM_MEDIA_TYPE& MediaType() const override { return type; }
    std::size_t ExpectedLargestUnit() const override;
    uint64_t UnitCount() const override { return unitCount; }
    REFERENCE_TIME Duration() const override { return FrameStartTime(frameRate, unitCount); }

    const AacConfiguration& Configuration() const { return reader.Configuration(); }

private:
    AdtsReader reader;
    uint64_t totalBytes;
    FrameRate frameRate; // frames per second: the sample rate over 1024
    MediaTypeRecord type;
    std::optional<AacFrame> firstFrame; // read by Open, not yet handed out
    uint64_t unitCount = 0;
    std::string name;
    std::string openError; // when the stream ended before its first unit
};

} // namespace orvelle
