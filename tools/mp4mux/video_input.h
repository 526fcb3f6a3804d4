// An H.264 Annex B stream as mp4mux delivers it: one sample per access unit,
// timed at a constant frame rate, described by the first SPS.
#pragma once

#include "framework/media_type_record.h"
#include "tools/mp4mux/annexb_reader.h"
#include "tools/mp4mux/elementary_stream.h"
#include "tools/mp4mux/frame_rate.h"

#include <optional>

namespace orvelle {

class VideoInput final : public ElementaryStream {
public:
    // `name` (the file's path) names the stream in messages; `totalBytes` is
    // the source's length, for progress.
    VideoInput(ByteSource& source, std::string name, uint64_t totalBytes, FrameRate rate);

    // Reads the first access unit and builds the media type from its SPS.
    // S_OK; E_FAIL with Error() set for a stream that is unusable from the
    // start; E_OUTOFMEMORY.
    HRESULT Open();

    ReadStatus NextUnit(StreamUnit& unit) override;
    const std::string& Error() const override;
    uint64_t BytesRead() const override { return reader.BytesRead(); }
    uint64_t TotalBytes() const override { return totalBytes; }
    const AM_MEDIA_TYPE& MediaType() const override { return type; }
    std::size_t ExpectedLargestUnit() const override { return expectedLargestUnit; }
    uint64_t UnitCount() const override { return unitCount; }
    REFERENCE_TIME Duration() const override { return FrameStartTime(rate, unitCount); }

    const H264Sequence& Sequence() const { return reader.Sequence(); }

private:
    AnnexBReader reader;
    uint64_t totalBytes;
    FrameRate rate;
    MediaTypeRecord type;
    std::optional<H264AccessUnit> firstUnit; // read by Open, not yet handed out
    std::size_t expectedLargestUnit = 0;
    uint64_t unitCount = 0;
    std::string name;
    std::string openError; // when the stream ended before its first unit
};

} // namespace orvelle
