// An AAC stream in ADTS framing as mp4mux delivers it: one sample per raw
// frame of 1024 samples, described by the first header.
#pragma once

#include "tools/mp4mux/adts_reader.h"
#include "tools/mp4mux/framed_input.h"

namespace orvelle {

// Samples in one AAC frame.
inline constexpr uint32_t AacFrameSamples = 1024;

class AudioInput final : public FramedInput {
public:
    // `name` (the file's path) names the stream in messages; `totalBytes` is
    // the source's length, for progress; `startTime` is when the first frame
    // starts.
    AudioInput(ByteSource& source, std::string name, uint64_t totalBytes, REFERENCE_TIME startTime);

    // Reads the first frame and builds the media type from its header; the
    // frames are timed at the sample rate over 1024. S_OK; E_FAIL with
    // Error() set for a stream that is unusable from the start; E_OUTOFMEMORY.
    HRESULT Open() override;

    uint64_t BytesRead() const override { return reader.BytesRead(); }
    // An ADTS frame, header included, is at most 8191 bytes (13-bit length).
    std::size_t ExpectedLargestUnit() const override { return 8192; }

    const AacConfiguration& Configuration() const { return reader.Configuration(); }
    const AdtsReader& Reader() const { return reader; }

private:
    ReadStatus ReadUnit(ReaderUnit& unit) override;
    const std::string& ReaderError() const override { return reader.Error(); }
    bool ReaderOutOfMemory() const override { return reader.OutOfMemory(); }

    AdtsReader reader;
    uint64_t framesRead = 0;
};

} // namespace orvelle
