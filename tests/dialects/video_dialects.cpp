/*
 * Recasts an Annex B H.264 or HEVC stream into the form a chosen dialect delivers. The parameter
 * sets found in the stream go into a shape, from which the format block is built, and each access
 * unit is then repacked to match that block. Splitting into NAL units and telling parameter sets
 * apart are shared by the search and the repacking. Units are handled as views, so the source
 * buffer must outlive both the sets found and the shape that holds them.
 */
#include "tests/dialects/video_dialects.h"

#include "core/h264/nal_unit_type.h"
#include "core/h265/nal_unit_type.h"
#include "core/nal/annexb_scanner.h"
#include "tests/core/format_headers.h"
#include "tests/dialects/named.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

namespace orvelle::test {
namespace {

using Units = std::vector<std::span<const std::uint8_t>>;

constexpr VideoCodec H264 = VideoCodec::H264;
constexpr VideoCodec H265 = VideoCodec::H265;

// In each row the parameter sets travel one way: rows with a sequence header drop them from the
// samples, and rows without one keep them. A row that broke this would deliver the sets twice or
// not at all. The flags repeat the length size in the length-prefixed MPEG2VIDEOINFO rows, except
// in AVC1FlagsSayingNothing, where the size has to be learned some other way.
const VideoDialect Dialects[] = {
    {"H264InVideoInfo", H264, &MEDIASUBTYPE_H264, &FORMAT_VideoInfo, 0, 0, SequenceHeaderForm::None, true},
    {"H264WithoutFormatBlock", H264, &MEDIASUBTYPE_H264, &FORMAT_None, 0, 0, SequenceHeaderForm::None, true},
    {"LowerCaseH264", H264, &MEDIASUBTYPE_h264, &FORMAT_VideoInfo, 0, 0, SequenceHeaderForm::None, true},
    {"X264", H264, &MEDIASUBTYPE_X264, &FORMAT_VideoInfo, 0, 0, SequenceHeaderForm::None, true},
    {"LowerCaseX264", H264, &MEDIASUBTYPE_x264, &FORMAT_VideoInfo, 0, 0, SequenceHeaderForm::None, true},
    {"H264SetsOnlyInAnAnnexBSequenceHeader", H264, &MEDIASUBTYPE_H264, &FORMAT_MPEG2Video, 0, 0,
     SequenceHeaderForm::AnnexB, false},
    {"H264SetsOnlyInALengthSequenceHeader", H264, &MEDIASUBTYPE_H264, &FORMAT_MPEG2Video, 0, 0,
     SequenceHeaderForm::TwoByteLengths, false},
    {"AVC1FourByteLengths", H264, &MEDIASUBTYPE_AVC1, &FORMAT_MPEG2Video, 4, 4, SequenceHeaderForm::TwoByteLengths,
     false},
    {"LowerCaseAvc1TwoByteLengths", H264, &MEDIASUBTYPE_avc1, &FORMAT_MPEG2Video, 2, 2,
     SequenceHeaderForm::TwoByteLengths, false},
    {"AVC1OneByteLengths", H264, &MEDIASUBTYPE_AVC1, &FORMAT_MPEG2Video, 1, 1, SequenceHeaderForm::TwoByteLengths,
     false},
    {"AVC1FlagsSayingNothing", H264, &MEDIASUBTYPE_AVC1, &FORMAT_MPEG2Video, 4, 0, SequenceHeaderForm::TwoByteLengths,
     false},
    {"AVC1SetsInTheSamples", H264, &MEDIASUBTYPE_AVC1, &FORMAT_VideoInfo, 4, 0, SequenceHeaderForm::None, true},
#if ORVELLE_BUNDLED_MP4_LIBRARY
    {"HevcInVideoInfo", H265, &MEDIASUBTYPE_HEVC, &FORMAT_VideoInfo, 0, 0, SequenceHeaderForm::None, true},
    {"H265WithoutFormatBlock", H265, &MEDIASUBTYPE_H265, &FORMAT_None, 0, 0, SequenceHeaderForm::None, true},
    {"HevcSetsOnlyInAnAnnexBSequenceHeader", H265, &MEDIASUBTYPE_HEVC, &FORMAT_MPEG2Video, 0, 0,
     SequenceHeaderForm::AnnexB, false},
    {"H265SetsOnlyInALengthSequenceHeader", H265, &MEDIASUBTYPE_H265, &FORMAT_MPEG2Video, 0, 0,
     SequenceHeaderForm::TwoByteLengths, false},
    {"Hvc1FourByteLengths", H265, &MEDIASUBTYPE_hvc1, &FORMAT_MPEG2Video, 4, 4, SequenceHeaderForm::TwoByteLengths,
     false},
    {"UpperCaseHvc1TwoByteLengthsAnnexBHeader", H265, &MEDIASUBTYPE_HVC1, &FORMAT_MPEG2Video, 2, 2,
     SequenceHeaderForm::AnnexB, false},
    {"Hvc1SetsInTheSamples", H265, &MEDIASUBTYPE_hvc1, &FORMAT_VideoInfo, 4, 0, SequenceHeaderForm::None, true},
#endif
};

// The kind of parameter set a unit is, if it is one.
std::optional<ParameterSetKind> SetKindOf(VideoCodec codec, std::span<const std::uint8_t> unit)
{
    // The codec has to be known first, because the two standards place the type in different bits:
    // 0x67 is an H.264 SPS (low five bits, 7), while HEVC's VPS starts with 0x40 (32 after a shift
    // by one). A unit too short for an HEVC header counts as no parameter set and so stays in the
    // sample.
    if (codec == VideoCodec::H265) {
        if (unit.size() < H265NalHeaderBytes) {
            return std::nullopt;
        }
        switch (H265NalUnitTypeOf(unit[0])) {
        case H265NalUnitType::VideoParameterSet:
            return ParameterSetKind::Video;
        case H265NalUnitType::SequenceParameterSet:
            return ParameterSetKind::Sequence;
        case H265NalUnitType::PictureParameterSet:
            return ParameterSetKind::Picture;
        default:
            return std::nullopt;
        }
    }
    // The first byte is read directly, so an H.264 unit must not be empty. H.264 has no video
    // parameter set, so that kind is not returned here.
    switch (NalUnitTypeOf(unit[0])) {
    case NalUnitType::SequenceParameterSet:
        return ParameterSetKind::Sequence;
    case NalUnitType::PictureParameterSet:
        return ParameterSetKind::Picture;
    default:
        return std::nullopt;
    }
}

// The spans view the input rather than copying it, and leave out the start codes.
Units UnitsOf(std::span<const std::uint8_t> annexB)
{
    Units units;
    AnnexBScanner scanner(annexB);
    std::span<const std::uint8_t> unit;
    while (scanner.Next(unit)) {
        units.push_back(unit);
    }
    return units;
}

// Each unit gets a four-byte start code whatever it had before: 67 42 and 68 CE become 00 00 00 01
// 67 42 00 00 00 01 68 CE.
std::vector<std::uint8_t> WithStartCodes(const Units& units)
{
    std::vector<std::uint8_t> bytes;
    for (const std::span<const std::uint8_t> unit : units) {
        AppendBigEndian(bytes, 1, 4); // the start code
        AppendBytes(bytes, unit);
    }
    return bytes;
}

std::vector<std::uint8_t> SequenceHeader(const VideoDialect& dialect, const VideoShape& shape)
{
    switch (dialect.sequenceHeader) {
    case SequenceHeaderForm::AnnexB:
        return WithStartCodes(shape.sets);
    case SequenceHeaderForm::TwoByteLengths:
        // Two bytes here whatever the dialect's lengthSize, which governs the samples alone:
        // AVC1FourByteLengths still writes a 5-byte set as 00 05 and its bytes.
        return WithLengths(shape.sets, 2);
    case SequenceHeaderForm::None:
        break;
    }
    return {};
}

} // namespace

std::span<const VideoDialect> VideoDialects()
{
    return Dialects;
}

const VideoDialect& VideoDialectNamed(const char* name)
{
    return Named<VideoDialect>(Dialects, name, "video dialect");
}

std::vector<std::uint8_t> VideoFormatBlock(const VideoDialect& dialect, const VideoShape& shape)
{
    if (IsEqualGUID(*dialect.formatType, FORMAT_MPEG2Video)) {
        return Mpeg2VideoInfoBytes(shape.width, shape.height, shape.frameDuration, dialect.mpeg2Flags,
                                   SequenceHeader(dialect, shape));
    }
    // A VIDEOINFOHEADER has no field for flags or a sequence header, so the dialect's values for
    // those are not used.
    if (IsEqualGUID(*dialect.formatType, FORMAT_VideoInfo)) {
        return BytesOf(VideoHeader<VIDEOINFOHEADER>(shape.width, shape.height, shape.frameDuration));
    }
    return {};
}

std::vector<std::uint8_t> RepackAccessUnit(const VideoDialect& dialect, std::span<const std::uint8_t> annexB)
{
    // Neither the framing nor the units change, so the bytes are copied whole, which keeps start
    // codes of three bytes as they were.
    if (dialect.lengthSize == 0 && dialect.parameterSetsInSamples) {
        return {annexB.begin(), annexB.end()};
    }
    Units units = UnitsOf(annexB);
    if (!dialect.parameterSetsInSamples) {
        // Drops repeated sets as well as the first of each kind. Only the list of views shrinks;
        // the input is untouched.
        std::erase_if(units, [&dialect](std::span<const std::uint8_t> unit) {
            return SetKindOf(dialect.codec, unit).has_value();
        });
    }
    // A unit must fit its length field, so one-byte lengths allow at most 255 bytes. An Annex B
    // unit list left empty, as from a sample of parameter sets alone, gives an empty sample.
    return dialect.lengthSize == 0 ? WithStartCodes(units) : WithLengths(units, dialect.lengthSize);
}

std::vector<std::span<const std::uint8_t>> FindFirstParameterSets(std::span<const std::uint8_t> annexB,
                                                                  VideoCodec codec)
{
    // One slot per kind, where an empty span means not found yet. The slots fix the order of the
    // result whatever the order in the stream: PPS, SPS, PPS yields the SPS, then the first PPS.
    std::array<std::span<const std::uint8_t>, ParameterSetKindCount> first;
    for (const std::span<const std::uint8_t> unit : UnitsOf(annexB)) {
        const std::optional<ParameterSetKind> kind = SetKindOf(codec, unit);
        if (kind && first[IndexOf(*kind)].empty()) {
            first[IndexOf(*kind)] = unit;
        }
    }
    std::vector<std::span<const std::uint8_t>> sets;
    // Closes the gaps left by missing kinds. For H.264 the slot for the video parameter set stays
    // empty, so at most two sets come back.
    std::ranges::copy_if(first, std::back_inserter(sets),
                         [](std::span<const std::uint8_t> set) { return !set.empty(); });
    return sets;
}

} // namespace orvelle::test
