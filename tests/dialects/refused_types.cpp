/*
 * Holds a constant table of media types for the muxer to refuse, each a set of GUIDs with a
 * ready-made format block. Small helpers build a block in the usual layout, then a bad argument or
 * a cut at the end spoils it. The table is filled once during static initialization and handed out
 * as a read-only view.
 */
#include "tests/dialects/refused_types.h"

#include "tests/core/format_headers.h"

namespace orvelle::test {
namespace {

// The GUID pattern shared by wave format tags: the tag fills the first field and the rest is
// fixed, so tag 0x0001 gives 00000001-0000-0010-8000-00AA00389B71.
constexpr GUID WaveFormatSubtype(WORD tag)
{
    return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

constexpr WORD PcmTag = 0x0001;
constexpr WORD LatmTag = 0x01FF;
constexpr WORD LoasTag = 0x1602;
// Object type 2, rate index 3 (48000) and 2 channels. It must stay above the table, whose
// initializers read it, since objects in one file are initialized in order of definition.
const std::vector<std::uint8_t> Lc48000 = {0x11, 0x90};

std::vector<std::uint8_t> RawAac(DWORD rate, WORD channels, const std::vector<std::uint8_t>& configuration = {})
{
    return WaveFormatBytes(WAVE_FORMAT_RAW_AAC1, rate, channels, configuration);
}

// Works on its own copy after cbSize was written: with Lc48000, cbSize still says 2 while one byte
// follows. The block must not be empty.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> block)
{
    block.pop_back();
    return block;
}

std::vector<std::uint8_t> HeAac(WORD payload)
{
    return WaveFormatBytes(WAVE_FORMAT_MPEG_HEAAC, 48000, 2, HeAacExtraBytes(payload, Lc48000));
}

std::vector<std::uint8_t> Mpeg2Video(DWORD flags, const std::vector<std::uint8_t>& sequenceHeader)
{
    return Mpeg2VideoInfoBytes(320, 240, 400000, flags, sequenceHeader);
}

// The header counts six bytes when its size is written; shortening the block afterwards leaves
// that size reaching past the end.
std::vector<std::uint8_t> ClaimingMoreSequenceHeader()
{
    std::vector<std::uint8_t> block = Mpeg2Video(0, {0x00, 0x00, 0x00, 0x01, 0x67, 0x42});
    block.resize(block.size() - 2);
    return block;
}

// UnreadableSequenceHeader has no start code, and read as a two-byte length its 0x0009 exceeds the
// two bytes that follow. The 70000 of the last row is over 65535, the most that the 16 integer
// bits of a track's width hold.
const std::vector<RefusedType> Refused = {
    {"RawAacWithoutFormatBlock", MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_None, {}},
    {"RawAacOfNoRate", MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, RawAac(0, 2)},
    {"RawAacOfSevenChannels", MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, RawAac(48000, 7)},
    {"RawAacBlockShorterThanItsCbSize", MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx,
     Cut(RawAac(48000, 2, Lc48000))},
    {"HeAacAdif", MEDIATYPE_Audio, MEDIASUBTYPE_MPEG_HEAAC, FORMAT_WaveFormatEx, HeAac(2)},
    {"HeAacLoas", MEDIATYPE_Audio, MEDIASUBTYPE_MPEG_HEAAC, FORMAT_WaveFormatEx, HeAac(3)},
    {"HeAacWithoutHeAacWaveInfo", MEDIATYPE_Audio, MEDIASUBTYPE_MPEG_HEAAC, FORMAT_WaveFormatEx,
     WaveFormatBytes(WAVE_FORMAT_MPEG_HEAAC, 48000, 2, Lc48000)},
    {"Latm", MEDIATYPE_Audio, WaveFormatSubtype(LatmTag), FORMAT_WaveFormatEx,
     WaveFormatBytes(LatmTag, 48000, 2, Lc48000)},
    {"Loas", MEDIATYPE_Audio, WaveFormatSubtype(LoasTag), FORMAT_WaveFormatEx,
     WaveFormatBytes(LoasTag, 48000, 2, Lc48000)},
    {"Pcm", MEDIATYPE_Audio, WaveFormatSubtype(PcmTag), FORMAT_WaveFormatEx, WaveFormatBytes(PcmTag, 48000, 2, {})},
    {"Avc1WithThreeByteLengths", MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video, Mpeg2Video(3, {})},
    {"SequenceHeaderPastTheBlock", MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_MPEG2Video, ClaimingMoreSequenceHeader()},
    {"UnreadableSequenceHeader", MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video,
     Mpeg2Video(4, {0x00, 0x09, 0x67, 0x42})},
    {"PictureWiderThanATrackHolds", MEDIATYPE_Video, MEDIASUBTYPE_x264, FORMAT_VideoInfo,
     BytesOf(VideoHeader<VIDEOINFOHEADER>(70000, 240, 400000))},
};

} // namespace

std::span<const RefusedType> RefusedTypes()
{
    return Refused;
}

} // namespace orvelle::test
