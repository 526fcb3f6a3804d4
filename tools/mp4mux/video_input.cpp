#include "tools/mp4mux/video_input.h"

#include "platform/hresult_checks.h"
#include "tools/mp4mux/stream_formats.h"

#include <algorithm>

namespace orvelle {
namespace {

// Room for a picture coded without compression (PCM macroblocks: 8-bit
// samples, luma and both chroma planes), the most an encoder should ever
// need, plus slice and parameter set headers.
std::size_t UncompressedPictureBytes(const H264Sequence& sequence)
{
    constexpr std::size_t chromaBytesPerMacroblock[] = {0, 128, 256, 512};
    const std::size_t macroblocks =
        ((std::size_t{sequence.width} + 15) / 16) * ((std::size_t{sequence.height} + 15) / 16);
    const std::size_t chroma = chromaBytesPerMacroblock[std::min<uint32_t>(sequence.chromaFormatIdc, 3)];
    return macroblocks * (256 + chroma) + (std::size_t{16} << 10);
}

} // namespace

VideoInput::VideoInput(ByteSource& source, std::string streamName, uint64_t totalBytes,
                       std::optional<FrameRate> commandLineRate, REFERENCE_TIME startTime)
    : FramedInput(source, streamName, totalBytes, startTime), reader(source, std::move(streamName)),
      givenRate(commandLineRate)
{}

HRESULT VideoInput::Open()
{
    RETURN_IF_FAILED(ReadFirstUnit("access unit"));
    chosenRate = ChooseFrameRate(givenRate, reader.Sequence());
    rate = chosenRate.rate;
    expectedLargestUnit = std::max(UncompressedPictureBytes(reader.Sequence()), FirstUnitBytes());
    return MakeVideoType(reader.Sequence(), rate, type);
}

ReadStatus VideoInput::ReadUnit(ReaderUnit& unit)
{
    if (!error.empty()) {
        return ReadStatus::Failed;
    }
    while (!timeline.HasPlaced()) {
        if (streamEnded) {
            return ReadStatus::End;
        }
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
    H264AccessUnit accessUnit;
    const ReadStatus status = reader.ReadAccessUnit(accessUnit);
    if (status == ReadStatus::Failed) {
        return status;
    }
    if (status == ReadStatus::End) {
        streamEnded = true;
        return timeline.Finish() ? ReadStatus::End : Refuse(lastUnitOffset);
    }
    lastUnitOffset = accessUnit.offset;
    const PictureTimeline::Step step =
        accessUnit.firstSlice ? timeline.Add(*accessUnit.firstSlice, *accessUnit.sequence) : timeline.AddCut();
    switch (step) {
    case PictureTimeline::Step::Refused:
        return Refuse(accessUnit.offset);
    case PictureTimeline::Step::SecondField: {
        // The fields follow one another in the stream: one span holds both.
        HeldPicture& first = held[(heldFirst + heldCount - 1) % held.size()];
        first.size = static_cast<std::size_t>(accessUnit.offset + accessUnit.bytes.size() - first.offset);
        break;
    }
    case PictureTimeline::Step::NewPicture:
        if (heldCount == 0) {
            reader.KeepFrom(accessUnit.offset);
        }
        held[(heldFirst + heldCount) % held.size()] = {accessUnit.offset, accessUnit.bytes.size(), accessUnit.idr,
                                                       !accessUnit.leadingSets.empty()};
        if (!accessUnit.leadingSets.empty()) {
            leadingSets = accessUnit.leadingSets;
        }
        ++heldCount;
        if (accessUnit.sequence != nullptr) {
            NoteSize(*accessUnit.sequence);
        }
        ++picturesRead;
        break;
    }
    return ReadStatus::Ready;
}

void VideoInput::NoteSize(const H264Sequence& sequence)
{
    if (picturesRead > 0 && (lastWidth != sequence.width || lastHeight != sequence.height)) {
        if (sizeChanges.size() < MostSizeChangesKept) {
            sizeChanges.push_back({picturesRead, lastWidth, lastHeight, sequence.width, sequence.height});
        }
        ++sizeChangeCount;
    }
    lastWidth = sequence.width;
    lastHeight = sequence.height;
}

ReadStatus VideoInput::Refuse(uint64_t offset)
{
    error = Name() + ": the picture at byte " + std::to_string(offset) + " " + timeline.Problem();
    return ReadStatus::Failed;
}

} // namespace orvelle
