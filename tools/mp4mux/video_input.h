// An H.264 or HEVC Annex B stream as mp4mux delivers it, as an encoder
// filter does: one sample per picture (an access unit, or the two of a
// frame's fields) in decoding order, each timed from its place in
// presentation order at a constant frame rate (the command line's, the
// stream's own, or 30), the stream described by its first SPS. A picture is
// handed out once its place is known, which takes as many pictures after it
// as the stream reorders: until then its bytes stay in the reader's window.
#pragma once

#include "tools/mp4mux/annexb_reader.h"
#include "tools/mp4mux/coded_picture_timeline.h"
#include "tools/mp4mux/framed_input.h"
#include "tools/mp4mux/video_frame_rate.h"
#include "tools/mp4mux/video_stream_facts.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace orvelle {

// A picture whose size is not that of the picture before it.
struct PictureSizeChange {
    uint64_t frame = 0; // counted from 0 in decoding order
    uint32_t fromWidth = 0;
    uint32_t fromHeight = 0;
    uint32_t toWidth = 0;
    uint32_t toHeight = 0;
};

class VideoInput final : public FramedInput {
public:
    // `name` (the file's path) names the stream in messages; `totalBytes` is
    // the source's length, for progress; `givenRate` is the command line's;
    // `startTime` is when the first picture presented starts; `givenCodec` is
    // the command line's (the stream's first parameter sets tell otherwise).
    VideoInput(ByteSource& source, std::string name, uint64_t totalBytes, std::optional<FrameRate> givenRate,
               REFERENCE_TIME startTime, std::optional<VideoCodec> givenCodec = std::nullopt);

    // Reads the first access unit, chooses the frame rate and builds the
    // media type from its SPS.
    // S_OK; E_FAIL with Error() set for a stream that is unusable from the
    // start; E_OUTOFMEMORY.
    HRESULT Open() override;

    uint64_t BytesRead() const override { return reader.BytesRead(); }
    std::size_t ExpectedLargestUnit() const override { return expectedLargestUnit; }

    // Once open: what the stream's first SPS says of it.
    const VideoStreamFacts& Facts() const { return facts; }
    // Once open: the frame rate and where it came from.
    const VideoFrameRate& ChosenFrameRate() const { return chosenRate; }
    const AnnexBReader& Reader() const { return reader; }

    // The first few changes of the picture size (a later SPS of another
    // size in force), and how many there were in all.
    static constexpr std::size_t MostSizeChangesKept = 8;
    std::span<const PictureSizeChange> SizeChanges() const { return sizeChanges; }
    uint64_t SizeChangeCount() const { return sizeChangeCount; }

private:
    struct HeldPicture {
        uint64_t offset = 0;
        std::size_t size = 0;
        bool sync = false;
        bool leadingSets = false; // the reader's leading parameter sets go in front of it
    };

    ReadStatus ReadUnit(ReaderUnit& unit) override;
    // Reads one access unit into the held pictures (or onto the last of
    // them, for a frame's second field).
    ReadStatus ReadPicture();
    void NoteSize(std::uint32_t width, std::uint32_t height);
    ReadStatus Refuse(uint64_t offset);
    const std::string& ReaderError() const override { return error.empty() ? reader.Error() : error; }
    bool ReaderOutOfMemory() const override { return reader.OutOfMemory(); }

    AnnexBReader reader;
    std::optional<FrameRate> givenRate;
    VideoStreamFacts facts;
    VideoFrameRate chosenRate;
    std::size_t expectedLargestUnit = 0;
    CodedPictureTimeline timeline;
    // In decoding order; the timeline holds at most MostHeld pictures, and
    // one field more that waits for its second field.
    std::array<HeldPicture, PresentationOrder::MostHeld + 1> held{};
    std::size_t heldFirst = 0;
    std::size_t heldCount = 0;
    bool streamEnded = false;
    uint64_t lastUnitOffset = 0;
    uint64_t picturesRead = 0;
    // Of the picture read last.
    uint32_t lastWidth = 0;
    uint32_t lastHeight = 0;
    // The first picture with the sets that came before it, while handed out.
    std::span<const uint8_t> leadingSets;
    std::vector<uint8_t> joinedPicture;
    std::vector<PictureSizeChange> sizeChanges;
    uint64_t sizeChangeCount = 0;
    std::string error; // the timeline's refusal
};

} // namespace orvelle
