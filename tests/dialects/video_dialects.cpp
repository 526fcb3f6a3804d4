#include "tests/dialects/video_dialects.h"

#include "core/h264/annexb_scanner.h"
#include "core/h264/nal_unit_type.h"
#include "tests/core/format_headers.h"
#include "tests/dialects/named.h"

namespace orvelle::test {
namespace {

using Units = std::vector<std::span<const std::uint8_t>>;

const VideoDialect Dialects[] = {
    {"H264InVideoInfo", &MEDIASUBTYPE_H264, &FORMAT_VideoInfo, 0, 0, SequenceHeaderForm::None, true},
    {"H264WithoutFormatBlock", &MEDIASUBTYPE_H264, &FORMAT_None, 0, 0, SequenceHeaderForm::None, true},
    {"LowerCaseH264", &MEDIASUBTYPE_h264, &FORMAT_VideoInfo, 0, 0, SequenceHeaderForm::None, true},
    {"X264", &MEDIASUBTYPE_X264, &FORMAT_VideoInfo, 0, 0, SequenceHeaderForm::None, true},
    {"LowerCaseX264", &MEDIASUBTYPE_x264, &FORMAT_VideoInfo, 0, 0, SequenceHeaderForm::None, true},
    {"H264SetsOnlyInAnAnnexBSequenceHeader", &MEDIASUBTYPE_H264, &FORMAT_MPEG2Video, 0, 0, SequenceHeaderForm::AnnexB,
     false},
    {"H264SetsOnlyInALengthSequenceHeader", &MEDIASUBTYPE_H264, &FORMAT_MPEG2Video, 0, 0,
     SequenceHeaderForm::TwoByteLengths, false},
    {"AVC1FourByteLengths", &MEDIASUBTYPE_AVC1, &FORMAT_MPEG2Video, 4, 4, SequenceHeaderForm::TwoByteLengths, false},
    {"LowerCaseAvc1TwoByteLengths", &MEDIASUBTYPE_avc1, &FORMAT_MPEG2Video, 2, 2, SequenceHeaderForm::TwoByteLengths,
     false},
    {"AVC1OneByteLengths", &MEDIASUBTYPE_AVC1, &FORMAT_MPEG2Video, 1, 1, SequenceHeaderForm::TwoByteLengths, false},
    {"AVC1FlagsSayingNothing", &MEDIASUBTYPE_AVC1, &FORMAT_MPEG2Video, 4, 0, SequenceHeaderForm::TwoByteLengths, false},
    {"AVC1SetsInTheSamples", &MEDIASUBTYPE_AVC1, &FORMAT_VideoInfo, 4, 0, SequenceHeaderForm::None, true},
};

bool IsParameterSet(std::span<const std::uint8_t> unit)
{
    const NalUnitType type = NalUnitTypeOf(unit[0]);
    return type == NalUnitType::SequenceParameterSet || type == NalUnitType::PictureParameterSet;
}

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
    const Units sets = {shape.sps, shape.pps};
    switch (dialect.sequenceHeader) {
    case SequenceHeaderForm::AnnexB:
        return WithStartCodes(sets);
    case SequenceHeaderForm::TwoByteLengths:
        return WithLengths(sets, 2);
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
    if (IsEqualGUID(*dialect.formatType, FORMAT_VideoInfo)) {
        return BytesOf(VideoHeader<VIDEOINFOHEADER>(shape.width, shape.height, shape.frameDuration));
    }
    return {};
}

std::vector<std::uint8_t> RepackAccessUnit(const VideoDialect& dialect, std::span<const std::uint8_t> annexB)
{
    if (dialect.lengthSize == 0 && dialect.parameterSetsInSamples) {
        return {annexB.begin(), annexB.end()};
    }
    Units units = UnitsOf(annexB);
    if (!dialect.parameterSetsInSamples) {
        std::erase_if(units, IsParameterSet);
    }
    return dialect.lengthSize == 0 ? WithStartCodes(units) : WithLengths(units, dialect.lengthSize);
}

FirstParameterSets FindFirstParameterSets(std::span<const std::uint8_t> annexB)
{
    FirstParameterSets sets;
    for (const std::span<const std::uint8_t> unit : UnitsOf(annexB)) {
        const NalUnitType type = NalUnitTypeOf(unit[0]);
        if (type == NalUnitType::SequenceParameterSet && sets.sps.empty()) {
            sets.sps = unit;
        } else if (type == NalUnitType::PictureParameterSet && sets.pps.empty()) {
            sets.pps = unit;
        }
        if (!sets.sps.empty() && !sets.pps.empty()) {
            break;
        }
    }
    return sets;
}

} // namespace orvelle::test
