// An H.264 Annex B stream as mp4mux delivers it: one sample per access unit,
// timed at a constant frame rate (the command line's, the stream's own, or
// 30), described by the first SPS.
#pragma once

#include "tools/mp4mux/annexb_reader.h"
#include "tools/mp4mux/framed_input.h"
#include "tools/mp4mux/video_frame_rate.h"

#include <optional>

namespace orvelle {

class VideoInput final : public FramedInput {
public:
    // `name` (the file's path) names the stream in messages; `totalBytes` is
    // the source's length, for progress; `givenRate` is the command line's;
    // `startTime` is when the first picture presented starts.
    VideoInput(ByteSource& source, std::string name, uint64_t totalBytes, std::optional<FrameRate> givenRate,
               REFERENCE_TIME startTime);

    // Reads the first access unit, chooses the frame rate and builds the
    // media type from its SPS.
    // S_OK; E_FAIL with Error() set for a stream that is unusable from the
    // start; E_OUTOFMEMORY.
    HRESULT Open() override;

    uint64_t BytesRead() const override { return reader.BytesRead(); }
    std::size_t ExpectedLargestUnit() const override { return expectedLargestUnit; }

    const H264Sequence& Sequence() const { return reader.Sequence(); }
    // Once open: the frame rate and where it came from.
    const VideoFrameRate& ChosenFrameRate() const { return chosenRate; }
    const AnnexBReader& Reader() const { return reader; }

private:
    ReadStatus ReadUnit(ReaderUnit& unit) override;
    const std::string& ReaderError() const override { return reader.Error(); }
    bool ReaderOutOfMemory() const override { return reader.OutOfMemory(); }

    AnnexBReader reader;
    std::optional<FrameRate> givenRate;
    VideoFrameRate chosenRate;
    std::size_t expectedLargestUnit = 0;
    uint64_t unitsRead = 0;
};

} // namespace orvelle
