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

VideoInput::VideoInput(ByteSource& source, std::string streamName, uint64_t totalBytes, FrameRate frameRate)
    : FramedInput(source, streamName, totalBytes), reader(source, std::move(streamName))
{
    rate = frameRate;
}

HRESULT VideoInput::Open()
{
    RETURN_IF_FAILED(ReadFirstUnit("access unit"));
    expectedLargestUnit = std::max(UncompressedPictureBytes(reader.Sequence()), FirstUnitBytes());
    return MakeVideoType(reader.Sequence(), rate, type);
}

ReadStatus VideoInput::ReadUnit(ReaderUnit& unit)
{
    H264AccessUnit accessUnit;
    const ReadStatus status = reader.ReadAccessUnit(accessUnit);
    unit = {accessUnit.bytes, accessUnit.idr};
    return status;
}

} // namespace orvelle
