#include "tools/mp4mux/video_input.h"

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

VideoInput::VideoInput(ByteSource& source, std::string streamName, uint64_t totalBytes, FrameRate rate)
    : reader(source, streamName), totalBytes(totalBytes), rate(rate), name(std::move(streamName))
{}

HRESULT VideoInput::Open()
{
    H264AccessUnit unit;
    const ReadStatus status = reader.ReadAccessUnit(unit);
    if (status == ReadStatus::Failed) {
        return E_FAIL;
    }
    if (status == ReadStatus::End) {
        openError = name + ": the stream holds no access unit";
        return E_FAIL;
    }
    firstUnit = unit;
    expectedLargestUnit = std::max(UncompressedPictureBytes(reader.Sequence()), unit.bytes.size());
    return MakeVideoType(reader.Sequence(), rate, type);
}

ReadStatus VideoInput::NextUnit(StreamUnit& unit)
{
    H264AccessUnit accessUnit;
    if (firstUnit) {
        accessUnit = *firstUnit;
        firstUnit.reset();
    } else if (!openError.empty()) {
        return ReadStatus::Failed;
    } else {
        const ReadStatus status = reader.ReadAccessUnit(accessUnit);
        if (status != ReadStatus::Ready) {
            return status;
        }
    }
    unit.bytes = accessUnit.bytes;
    unit.start = FrameStartTime(rate, unitCount);
    unit.stop = FrameStartTime(rate, unitCount + 1);
    unit.sync = accessUnit.idr;
    ++unitCount;
    return ReadStatus::Ready;
}

const std::string& VideoInput::Error() const
{
    return openError.empty() ? reader.Error() : openError;
}

} // namespace orvelle
