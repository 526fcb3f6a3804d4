/*
 * Turns the access units of an H.264 or HEVC byte stream into timed samples. ReadUnit calls
 * ReadPicture until the timeline has placed a picture, then pairs the oldest entry of the held
 * ring with the time the timeline gives out. Ring and timeline advance in step, so an entry added
 * to or taken from one needs its counterpart in the other. Entries store offsets rather than
 * bytes, and the reader is told to keep its window from the oldest of them.
 */
#include "tools/mp4mux/video_input.h"

#include "platform/hresult_checks.h"
#include "tools/mp4mux/stream_formats.h"

#include <algorithm>
#include <variant>

namespace orvelle {

VideoInput::VideoInput(ByteSource& source, std::string streamName, uint64_t totalBytes,
                       std::optional<FrameRate> commandLineRate, REFERENCE_TIME startTime,
                       std::optional<VideoCodec> givenCodec)
    : FramedInput(source, streamName, totalBytes, startTime), reader(source, std::move(streamName), {}, givenCodec),
      givenRate(commandLineRate)
{}

HRESULT VideoInput::Open()
{
    RETURN_IF_FAILED(ReadFirstUnit("access unit"));
    facts = reader.StreamFacts();
    chosenRate = ChooseFrameRate(givenRate, facts.timing);
    rate = chosenRate.rate;
    // A 1920x1080 8-bit 4:2:0 stream gives 120 * 68 blocks of 384 bytes plus 16384, so 3149824,
    // unless the first unit was larger still.
    expectedLargestUnit = std::max(UncompressedPictureBytes(facts), FirstUnitBytes());
    return MakeVideoType(facts, rate, type);
}

ReadStatus VideoInput::ReadUnit(ReaderUnit& unit)
{
    // A refusal is final: later calls fail here without reading on.
    if (!error.empty()) {
        return ReadStatus::Failed;
    }
    while (!timeline.HasPlaced()) {
        if (streamEnded) {
            return ReadStatus::End;
        }
        // End does not leave the loop: finishing the timeline may have placed pictures still held,
        // so HasPlaced is asked again first.
        if (const ReadStatus status = ReadPicture(); status == ReadStatus::Failed) {
            return status;
        }
    }
    const HeldPicture picture = held[heldFirst];
    heldFirst = (heldFirst + 1) % held.size();
    --heldCount;
    unit = {reader.Bytes(picture.offset, picture.size), picture.sync, timeline.TakePlaced()};
    joinedPicture.clear();
    if (picture.leadingSets) {
        joinedPicture.assign(leadingSets.begin(), leadingSets.end());
        joinedPicture.insert(joinedPicture.end(), unit.bytes.begin(), unit.bytes.end());
        unit.bytes = joinedPicture;
    }
    // The bytes handed out stay until the next read, which frees them.
    if (heldCount == 0) {
        reader.KeepNothing();
    } else {
        reader.KeepFrom(held[heldFirst].offset);
    }
    return ReadStatus::Ready;
}

ReadStatus VideoInput::ReadPicture()
{
    VideoAccessUnit accessUnit;
    const ReadStatus status = reader.ReadAccessUnit(accessUnit);
    if (status == ReadStatus::Failed) {
        return status;
    }
    if (status == ReadStatus::End) {
        streamEnded = true;
        // There is no new unit to point at here, so a refusal names the last one read.
        return timeline.Finish() ? ReadStatus::End : Refuse(lastUnitOffset);
    }
    lastUnitOffset = accessUnit.offset;
    switch (timeline.Add(accessUnit.picture)) {
    case CodedPictureTimeline::Step::Refused:
        return Refuse(accessUnit.offset);
    case CodedPictureTimeline::Step::SecondField: {
        // The fields follow one another in the stream: one span holds both.
        HeldPicture& first = held[(heldFirst + heldCount - 1) % held.size()];
        // A first field at 1000 and a second of 300 bytes at 1400 give a size of 700.
        first.size = static_cast<std::size_t>(accessUnit.offset + accessUnit.bytes.size() - first.offset);
        break;
    }
    case CodedPictureTimeline::Step::NewPicture:
        // With older pictures held, the window must stay at the oldest of them.
        if (heldCount == 0) {
            reader.KeepFrom(accessUnit.offset);
        }
        held[(heldFirst + heldCount) % held.size()] = {accessUnit.offset, accessUnit.bytes.size(), accessUnit.sync,
                                                       !accessUnit.leadingSets.empty()};
        if (!accessUnit.leadingSets.empty()) {
            leadingSets = accessUnit.leadingSets;
        }
        ++heldCount;
        std::visit(
            [this](const auto& picture) {
                if (picture.sequence != nullptr) {
                    NoteSize(picture.sequence->width, picture.sequence->height);
                }
            },
            accessUnit.picture);
        ++picturesRead;
        break;
    }
    return ReadStatus::Ready;
}

// Runs before picturesRead is incremented, so that count is this picture's index from 0, and the
// first picture has nothing to be compared with. Changes past the kept ones still raise the count.
void VideoInput::NoteSize(std::uint32_t width, std::uint32_t height)
{
    if (picturesRead > 0 && (lastWidth != width || lastHeight != height)) {
        if (sizeChanges.size() < MostSizeChangesKept) {
            sizeChanges.push_back({picturesRead, lastWidth, lastHeight, width, height});
        }
        ++sizeChangeCount;
    }
    lastWidth = width;
    lastHeight = height;
}

ReadStatus VideoInput::Refuse(uint64_t offset)
{
    error = Name() + ": the picture at byte " + std::to_string(offset) + " " + timeline.Problem();
    return ReadStatus::Failed;
}

} // namespace orvelle
